// The network-coupling commands (see nc_nw_coupling.h).
#include "nc_nw_coupling.h"

#include <cstring>

#include "drive_ident.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_object.h"
#include "nc_crit_section.h"
#include "nc_err_rec.h"
#include "nc_group_init.h"
#include "net_if.h"
#include "nw_coupling_if.h"

namespace man {

namespace {

constexpr uint8_t kEnded = 0;
constexpr uint8_t kContinue = 1;
constexpr uint8_t kStepBuild = 0;
constexpr uint8_t kStepSend = 1;
constexpr uint16_t kActSend = 352;
constexpr uint16_t kActReceive = 353;

// What a master channel 1..3 sends.
constexpr uint16_t kSendParIds[3] = {484, 485, 494};
// Where a master channel's send position lies in a standard from-drive
// image: behind byte 44 of the channel's 76 bytes, 8 bytes per channel.
constexpr uint16_t kSendSlotBase = 44;
constexpr uint16_t kSendSlotSize = 8;
constexpr uint16_t kChannelImage = 76;

struct ReceiveSlot {
  uint16_t config;
  uint16_t ipl;
  uint16_t pos;
};
constexpr ReceiveSlot kReceiveSlots[5] = {
    {593, 602, 542}, {594, 603, 543}, {595, 604, 548}, {904, 906, 902}, {905, 907, 903}};

constexpr uint16_t kParDpBitOffset = 922;
constexpr uint16_t kParDpDataType = 923;
constexpr uint16_t kParDpCycle = 1183;
constexpr uint16_t kPlainDataType = 64;
constexpr uint16_t kDataPointBits = 64;

NcNwcRequest& request_of(NcModRecord* m, NcObjRecord* o) {
  return *reinterpret_cast<NcNwcRequest*>(m->nwc_request[o->index % ncMOD_OBJECTS]);
}

uint8_t* request_data(const NcObjRecord* o) {
  const auto* r = static_cast<const NcRequestRecord*>(o->request);
  return r != nullptr ? static_cast<uint8_t*>(r->data) : nullptr;
}

// An error of the command: into the object, and the record's error byte.
uint8_t refuse(NcObjRecord* o, uint8_t* record, const NcErrRecord& error) {
  write_err_rec(o, &error);
  if (record != nullptr) record[ncNWC_ERROR] = 1;
  return kEnded;
}
uint8_t refuse(NcObjRecord* o, uint8_t* record, uint16_t error, uint32_t info) {
  return refuse(o, record, NcErrRecord{0, error, info});
}

// The sender's send slot of master channel `master`: 0, or the error
// number with its information.
uint16_t apnwc_init_tx_nr_data(NcObjRecord* sender, uint8_t master, NcNwcRequest& q,
                               uint32_t* info) {
  *info = master;
  if (master < 1 || master > 3) return ncERR_NWC_SEND_CHANNEL;
  NcModRecord* m = sender->module;
  const uint16_t c = sender->channel;
  if (m == nullptr || c >= ncMOD_CHANNELS) return ncERR_NWC_NOT_SENT;
  q.send_par_id = kSendParIds[master - 1];
  q.sender = static_cast<uint16_t>(c * 256 + m->node);
  if (virtual_if(m) != ncVIRTUAL_IF_PLK) return 0;  // a node frame of the standard layout
  const NcChanImage& ch = net_if(m).chan[c];
  const NcImageSlice& slot = ch.i[ncI_SEND_POS1 + master - 1];
  if (ch.enabled == 0 || slot.length == 0) return ncERR_NWC_NOT_SENT;
  const uint32_t standard = kSendSlotBase + kSendSlotSize * master + kChannelImage * c;
  if (ch.extended == 0 && slot.offset == standard) return 0;
  q.non_standard = 1;
  q.bit_offset = static_cast<uint16_t>(8u * slot.offset);
  q.source_node = m->node;
  return 0;
}

// The object a sender's handle word names: an axis or virtual axis record
// of this list, or null.
NcObjRecord* sender_object(const NcList* list, uint32_t handle_address) {
  if (handle_address == 0 || list->first_object == nullptr) return nullptr;
  const auto* handle = reinterpret_cast<NcObjRecord* const*>(static_cast<uintptr_t>(handle_address));
  NcObjRecord* o = *handle;
  const auto* first = reinterpret_cast<const uint8_t*>(list->first_object);
  const auto* at = reinterpret_cast<const uint8_t*>(o);
  const size_t area = sizeof(NcObjRecord) * (ncMOD_OBJECTS * size_t{list->module_count} + 2);
  if (at < first || at >= first + area || (at - first) % sizeof(NcObjRecord) != 0) return nullptr;
  if (o->self != o || (o->type != ncAXIS && o->type != ncV_AXIS)) return nullptr;
  return o;
}

// The task class in which a module's send data are fresh, and its cycle
// (µs): POWERLINK drives in the manager's class, at their POWERLINK cycle
// (times the prescale of a multiplexed station); simulated and
// drive-over-I/O drives in their interface's class and cycle.
uint8_t data_class(const NcModRecord* m, const NcNwcIf* records) {
  if (virtual_if(m) == ncVIRTUAL_IF_PLK || records == nullptr) return m->nc_list->man_class;
  return records->rec[0].task_class;
}
uint32_t sender_cycle(const NcModRecord* m, const NcNwcIf* records) {
  if (virtual_if(m) == ncVIRTUAL_IF_PLK) {
    const NcModNetIf& n = net_if(m);
    const uint32_t prescale =
        n.multiplexed != 0 && n.if_element != nullptr ? n.if_element->mux_prescale : 1;
    return n.plk_cycle_us * prescale;
  }
  return records != nullptr && records->rec[0].brc_cycle_us != 0 ? records->rec[0].brc_cycle_us
                                                                 : m->cycle_time_us;
}

bool multiple(uint32_t a, uint32_t b) { return a != 0 && b != 0 && (a % b == 0 || b % a == 0); }

// The cycle check of a copy through `b`: 0, or 32286.
uint16_t cycle_check(const NcNwcIfRecord& b, uint32_t sender, uint32_t manager, NcNwcRequest& q) {
  const uint32_t brc = b.brc_cycle_us;
  if (b.multi_cycle == 0) {
    // The broadcast cycle must be the sender's or an integer multiple of it.
    if (sender == 0 || brc == 0 || brc % sender != 0) return ncERR_NWC_CYCLE;
    q.multi_cycle = 0;
    q.receive_cycle = 0;
    return 0;
  }
  if (!multiple(sender, brc) || !multiple(sender, manager)) return ncERR_NWC_CYCLE;
  q.multi_cycle = 1;
  const uint32_t longer = sender > b.cycle_value ? sender : b.cycle_value;
  q.receive_cycle = longer < brc ? 0 : longer;
  return 0;
}

// A copy slot of `b` for the sender's send position at `source`: the one
// that already copies it, else the next free one. 0, or the error (with
// the record filled for 32215).
uint16_t apnwc_init_copy_rec_data(NcModRecord* receiver, NcNwcIf& records, NcNwcIfRecord& b,
                                  const uint8_t* source, uint16_t* slot, NcErrRecord* error) {
  NcCritGuard guard(receiver->nc_list, ncCRIT_NWC);
  for (uint16_t i = 0; i < b.used && b.group.records != nullptr; ++i) {
    if (b.group.records[i].source == source) {
      *slot = static_cast<uint16_t>(
          (b.group.records[i].destination - b.frame - b.frame_offset) / b.slot_size);
      return 0;
    }
  }
  // A record filled from the end takes the slot below the data points of
  // the record whose frame it shares.
  NcNwcIfRecord& front = b.from_end != 0 ? records.rec[0] : b;
  if (b.group.records == nullptr || front.used >= front.top ||
      (b.from_end == 0 && b.used >= b.top)) {
    return ncERR_NWC_FULL;
  }
  const uint16_t s = b.from_end != 0 ? static_cast<uint16_t>(front.top - 1) : b.used;
  const uint32_t at = b.frame_offset + uint32_t{s} * b.slot_size;
  if (b.kind == ncNWC_IF_PLK) {
    uint32_t handle = 0;
    if (nc_CECreate(receiver, error, b.bus, b.node, b.task_class, 'Q',
                    static_cast<uint16_t>(b.data_offset + s * b.slot_size), b.frame,
                    static_cast<uint16_t>(at), b.slot_size, &handle) != 0) {
      return ncERR_PLK_CECREATE;
    }
  }
  b.group.records[b.used] = NcNwcCopyRecord{source, b.frame + at, nullptr, nullptr, 0};
  if (b.from_end != 0) --front.top;
  ++b.used;
  b.group.count = b.used;
  *slot = s;
  return 0;
}

// Steps 4 and 5 of a receive request: nothing for a sender on the
// receiver's interface, else the copy through the broadcast frame.
// 0, or 1 with the error record filled.
uint16_t receive_path(NcModRecord* rm, NcObjRecord* sender, uint8_t master, NcNwcRequest& q,
                      NcErrRecord* error) {
  NcModRecord* sm = sender->module;
  NcNwcIf* r = nwc_if(rm);
  NcNwcIf* s = nwc_if(sm);
  const bool plk_sender = virtual_if(sm) == ncVIRTUAL_IF_PLK;
  if (r != nullptr && r == s) {
    if (plk_sender && sm == rm) q.non_standard = 0;
    return 0;
  }
  NcList* list = rm->nc_list;
  auto fail = [error](uint16_t number, uint32_t info) {
    *error = NcErrRecord{0, number, info};
    return uint16_t{1};
  };
  if (r == nullptr) return fail(ncERR_BRC_NOT_CONFIGURED, 0);
  const uint8_t sender_class = data_class(sm, s);
  const uint8_t receiver_class = data_class(rm, r);
  const uint8_t rk = virtual_if(rm);
  if (!plk_sender && rk != ncVIRTUAL_IF_PLK && sender_class != receiver_class) {
    return fail(ncERR_NWC_VIRT_CLASS, sender_class);
  }
  NcNwcIfRecord& b = sender_class == r->rec[0].task_class ? r->rec[0] : r->rec[1];
  if (b.error.error != 0) {
    *error = b.error;
    return 1;
  }
  const uint32_t manager =
      list->tc_times[0].cycle_time_us != 0 ? list->tc_times[0].cycle_time_us : rm->cycle_time_us;
  if (cycle_check(b, sender_cycle(sm, s), manager, q) != 0) {
    return fail(ncERR_NWC_CYCLE, b.multi_cycle);
  }
  const uint8_t* source = reinterpret_cast<const uint8_t*>(
      &sm->frames[sender->channel].fr_drv.send_position[master - 1]);
  uint16_t slot = 0;
  const uint16_t st = apnwc_init_copy_rec_data(rm, *r, b, source, &slot, error);
  if (st == ncERR_PLK_CECREATE) return 1;
  if (st != 0) return fail(st, 0);
  q.bit_offset = static_cast<uint16_t>(8u * (b.data_offset + uint32_t{slot} * b.slot_size));
  const uint8_t bit = plk_sender ? (rk == ncVIRTUAL_IF_SIM ? ncNWC_PLK_TO_SIM : ncNWC_PLK_TO_NODE)
                                 : ncNWC_OTHER;
  {
    NcCritGuard guard(list, ncCRIT_NWC);
    b.flags = static_cast<uint8_t>(b.flags | bit);
    uint8_t& flags = list->coupling_flags[b.task_class == list->man_class ? 0 : 1];
    flags = static_cast<uint8_t>(flags | bit);
  }
  q.non_standard = 1;
  q.source_node = b.node;
  q.data_type = b.code;
  return 0;
}

void raw_entry(NcInitList& list, uint16_t par_id, uint16_t source, uint16_t value) {
  NcInitListEntry* e = nc_init_list_append(&list, par_id, 4);
  if (e == nullptr) return;
  moviq::put_u16le(e->value, source);
  moviq::put_u16le(e->value + 2, value);
  e->raw = 1;
}

void clear_list(NcInitList& list) {
  list.count = 0;
  list.index = 0;
  list.step = 0;
  list.result = 1;
  list.group = 0;
  list.result_byte = nullptr;
}

// Action 352: the send ParID of the master channel.
uint8_t build_send(NcModRecord* m, NcObjRecord* o, NcNwcRequest& q) {
  uint8_t* d = q.data;
  const uint16_t par_id = moviq::get_u16le(d + ncNWC_SEND_PARID);
  if (par_id == 0) return refuse(o, d, ncERR_NWC_SEND_PARID, 0);
  uint32_t info = 0;
  const uint16_t st = apnwc_init_tx_nr_data(o, d[ncNWC_MASTER], q, &info);
  if (st != 0) return refuse(o, d, st, info);
  NcInitList& list = m->channels[o->channel].init_list;
  clear_list(list);
  nc_init_list_value(&list, q.send_par_id, 2, par_id);
  return kContinue;
}

// Action 353: the receive slot's list.
uint8_t build_receive(NcModRecord* m, NcObjRecord* o, NcNwcRequest& q) {
  uint8_t* d = q.data;
  const uint8_t slot = d[ncNWC_SLOT];
  if (slot < 1 || slot > 5) return refuse(o, d, ncERR_NWC_RECV_SLOT, slot);
  const ReceiveSlot& rs = kReceiveSlots[slot - 1];
  q.config_par_id = rs.config;
  q.ipl_par_id = rs.ipl;
  q.pos_par_id = rs.pos;
  NcObjRecord* sender = sender_object(m->nc_list, moviq::get_u32le(d + ncNWC_SENDER));
  if (sender == nullptr) return refuse(o, d, ncERR_NWC_SENDER, 0);
  const uint8_t master = d[ncNWC_MASTER];
  uint32_t info = 0;
  const uint16_t st = apnwc_init_tx_nr_data(sender, master, q, &info);
  if (st != 0) return refuse(o, d, st, info);
  NcErrRecord error{};
  if (receive_path(m, sender, master, q, &error) != 0) return refuse(o, d, error);

  NcInitList& list = m->channels[o->channel].init_list;
  clear_list(list);
  const uint8_t ipl = d[ncNWC_IPL_MODE];
  if (ipl != ncNWC_IPL_UNCHANGED) nc_init_list_value(&list, q.ipl_par_id, 1, ipl);
  if (q.non_standard != 0) {
    if (q.multi_cycle != 0) {
      nc_init_list_value(&list, kParDpCycle, 4, q.receive_cycle);
      nc_init_list_value(&list, kParDpDataType, 2, q.data_type);
    } else {
      nc_init_list_value(&list, kParDpDataType, 2, kPlainDataType);
    }
    nc_init_list_value(&list, kParDpBitOffset, 2, q.bit_offset);
    raw_entry(list, q.config_par_id, q.source_node, kParDpBitOffset);
  } else {
    raw_entry(list, q.config_par_id, q.sender, q.send_par_id);
  }
  return kContinue;
}

}  // namespace

uint8_t cmd_vtr_par_nw_coupl(NcModRecord* m, NcObjRecord* o) {
  if (m == nullptr || o == nullptr || o->channel >= ncMOD_CHANNELS) return kEnded;
  NcCmdRecord& c = o->cmd;
  NcNwcRequest& q = request_of(m, o);
  switch (c.step) {
    case kStepBuild: {
      q = NcNwcRequest{};
      q.data = request_data(o);
      if (q.data == nullptr) return refuse(o, nullptr, ncERR_NWC_NO_DATA, 0);
      const uint8_t more = c.argument == kActReceive ? build_receive(m, o, q)
                           : c.argument == kActSend  ? build_send(m, o, q)
                                                     : kEnded;
      if (more == kEnded) return kEnded;
      c.step = kStepSend;
      return kContinue;
    }
    case kStepSend: {
      NcInitList& list = m->channels[o->channel].init_list;
      if (par_init_execute(m, o, &list, ncLIST_STOP_PLCOPEN) != kEnded) return kContinue;
      if (list.result != 1) {
        q.data[ncNWC_ERROR] = 1;
        return kEnded;
      }
      moviq::put_u16le(q.data + ncNWC_ANSWER, c.argument == kActReceive ? q.pos_par_id : 0);
      q.data[ncNWC_DONE] = 1;
      return kEnded;
    }
    default:
      return kEnded;
  }
}

uint8_t cmd_vtr_par_brc_dp(NcModRecord* m, NcObjRecord* o) {
  if (m == nullptr || o == nullptr) return kEnded;
  NcNwcRequest& q = request_of(m, o);
  q = NcNwcRequest{};
  uint8_t* d = request_data(o);
  q.brc_record = d;
  if (d == nullptr) return refuse(o, nullptr, ncERR_NWC_NO_DATA, 0);
  NcNwcIf* records = nwc_if(m);
  if (records == nullptr) return refuse(o, d, ncERR_BRC_NOT_CONFIGURED, 0);
  NcNwcIfRecord& b = records->rec[0];
  if (b.init_error != 0) return refuse(o, d, b.init_error, b.init_info);
  NcList* list = m->nc_list;
  const uint8_t task_class = d[ncBRC_CLASS];
  if (b.kind == ncNWC_IF_KPD && b.task_class != list->man_class) {
    if (task_class != b.task_class) return refuse(o, d, ncERR_BRC_DP_KPD_CLASS, b.task_class);
  } else if (task_class != list->man_class) {
    return refuse(o, d, ncERR_BRC_DP_CLASS, list->man_class);
  }
  moviq::put_u16le(d + ncBRC_IF_CODE, b.code);
  moviq::put_u32le(d + ncBRC_IF_FRAME, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b.frame)));
  moviq::put_u32le(d + ncBRC_IF_CYCLE, b.brc_cycle_us);
  moviq::put_u16le(d + ncBRC_BITS, kDataPointBits);
  if (moviq::get_u32le(d + ncBRC_OFFSET) != 0) {
    d[ncBRC_DONE] = 1;  // reserved already
    return kEnded;
  }
  uint16_t slot = 0;
  {
    NcCritGuard guard(list, ncCRIT_NWC);
    if (b.top <= b.used) return refuse(o, d, ncERR_NWC_FULL, 0);
    slot = --b.top;
  }
  const uint32_t at = b.frame_offset + uint32_t{slot} * b.slot_size;
  d[ncBRC_NODE] = b.node;
  moviq::put_u32le(d + ncBRC_OFFSET, at);
  moviq::put_u16le(d + ncBRC_BIT_OFFSET,
                   static_cast<uint16_t>(8u * (b.data_offset + uint32_t{slot} * b.slot_size)));
  if (b.kind == ncNWC_IF_PLK) {
    NcErrRecord error{};
    uint32_t handle = 0;
    if (nc_CECreate(m, &error, b.bus, b.node, b.task_class, 'Q',
                    static_cast<uint16_t>(b.data_offset + slot * b.slot_size), b.frame,
                    static_cast<uint16_t>(at), b.slot_size, &handle) != 0) {
      {
        NcCritGuard guard(list, ncCRIT_NWC);
        ++b.top;
      }
      d[ncBRC_NODE] = 0;
      moviq::put_u32le(d + ncBRC_OFFSET, 0);
      moviq::put_u16le(d + ncBRC_BIT_OFFSET, 0);
      return refuse(o, d, error);
    }
  }
  d[ncBRC_DONE] = 1;
  return kEnded;
}

}  // namespace man
