// The network cycle (see netcyc.h).
#include "netcyc.h"

#include <cstring>

#include "cyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/par_list.h"
#include "nc_err_rec.h"
#include "nc_par_list.h"
#include "nc_parval.h"
#include "nc_service.h"
#include "net_if.h"
#include "net_trace.h"
#include "oz/anchor.h"

namespace man {

namespace {

// Works through parameter lists over the cyclic frames of a module's channels, one write request
// per list entry. NcNetCyc_StartList resets a channel and arms it; the cycle functions then call
// NcNetCyc_NcChannel_Funct, which first handles an answer and then may send the next request.
// Request and answer are matched by a toggle byte, which also selects the slot that holds the
// request's ParID. The channel record carries the state from call to call, and its flags decide
// when the list ends.
constexpr uint8_t kWriteBit = 1;
// Works as a mask only while the slot count is a power of two; with 4 slots, toggle 6 would use
// slot 2.
constexpr uint8_t kSlotMask = ncNETCYC_SLOTS - 1;


uint8_t* as_pointer(uint32_t word) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(word));
}

// The module's cyclic trace tags: write request, write answer, read
// request, read answer.
uint32_t trace_tag(const NcModRecord* m, uint32_t which) {
  return m->trace_ids[ncTRID_1282 + which];
}

void trace_frame(NcModRecord* m, uint8_t channel, uint16_t par_id, const uint8_t* frame_data,
                 uint8_t command, uint8_t toggle, bool answer) {
  uint8_t data[8];
  moviq::put_u16le(data, par_id);
  std::memcpy(data + 2, frame_data, 6);
  const bool write = (command & kWriteBit) != 0;
  const uint32_t which = write ? (answer ? 1u : 0u) : (answer ? 3u : 2u);
  wr_net_trace(m, trace_tag(m, which), data, command, toggle, m->frames[channel].requester,
               channel);
}

// The list ends: nothing more is sent or awaited.
void end_list(NcNetCycChannel& n) {
  // The outcome stays readable after the end: the error, the confirmed count and the flags for
  // last sent, error and unexpected answer are kept until the next start.
  n.active = 0;
  n.flags = static_cast<uint8_t>(n.flags & ~(ncNETCYC_OUTSTANDING | ncNETCYC_STREAM));
  n.unanswered = 0;
}

// The list's error: kept in the channel and entered into its object.
void list_error(NcNetCycChannel& n, uint16_t par_id, uint16_t error, uint32_t info) {
  n.error = {par_id, error, info};
  if (n.object != nullptr) write_err_rec(n.object, &n.error);
}

// The network cycle time the module's time-out counts in, µs.
uint32_t net_cycle_us(const NcModRecord* m) {
  const NcModNetIf& net = net_if(m);
  if (net.if_element != nullptr && net.if_element->netcyc_cycle_us != 0) {
    return net.if_element->netcyc_cycle_us;
  }
  return m->nc_list != nullptr ? m->nc_list->sios_tick : 0;
}

// The entry's value in its wire form: 0 with its length, or the error.
uint16_t entry_value(const NcModRecord* m, const NcNetCycChannel& n, const NcParListFormat& f,
                     uint16_t par_id, uint8_t* value, uint16_t* length) {
  const NcList* list = m->nc_list;
  const uint8_t* e = n.current;
  if (f.text_field != 0) {
    const char* text = reinterpret_cast<const char*>(e + ncPARLIST_AT_TEXT);
    if (std::memchr(text, 0, f.text_field) == nullptr) return ncERR_PL_TEXT_LONG;
    uint8_t converted[8] = {};
    if (convert_text_to_wr_dat(list, par_id, text, f.text_field, converted, sizeof converted,
                               length) != 0) {
      return ncERR_PL_TEXT_INVALID;
    }
    if (*length > ncPAR_CHANNEL_BYTES) return ncERR_PL_TOO_LONG;
    std::memcpy(value, converted, *length);
    return 0;
  }
  const uint8_t* source = e + ncPARLIST_AT_VALUE;
  if (f.format == ncPARLIST_F_ADDRESS) {
    source = as_pointer(moviq::get_u32le(e + ncPARLIST_AT_VALUE));
    if (source == nullptr) return ncERR_PL_NO_VALUE;
  }
  // A value the frame cannot carry is refused before anything is read.
  const uint16_t known = len_par_dat(list, par_id);
  if (known != ncPAR_LEN_UNKNOWN && known > ncPAR_CHANNEL_BYTES) return ncERR_PL_TOO_LONG;
  uint8_t copied[8] = {};
  copy_service_par_dat(list, par_id, source, copied, length);
  if (*length > ncPAR_CHANNEL_BYTES) return ncERR_PL_TOO_LONG;
  std::memcpy(value, copied, *length);
  return 0;
}

// A good answer of a format-255 entry: the value the drive took goes into
// the entry's shadow.
void update_shadow(const uint8_t* entry) {
  // The slot keeps a pointer into the list, not a copy, so the list has to stay in place until its
  // answers are in. An entry length above the shadow's value size is cut to that size.
  if (entry == nullptr) return;
  uint8_t* shadow = as_pointer(moviq::get_u32le(entry + ncPARLIST_AT_SHADOW));
  if (shadow == nullptr) return;
  const uint8_t length = entry[ncPARLIST_AT_LENGTH] < sizeof(ParShadow::value)
                             ? entry[ncPARLIST_AT_LENGTH]
                             : static_cast<uint8_t>(sizeof(ParShadow::value));
  std::memcpy(shadow, entry + ncPARLIST_AT_VALUE, length);
}

void run_module(NcModRecord* m) {
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    const NcNetCycChannel& n = m->netcyc[c];
    if (n.enabled != 0 && n.active != 0 && (n.flags & ncNETCYC_DISABLED) == 0) {
      NcNetCyc_NcChannel_Funct(m, c);
    }
  }
}

template <typename T>
uint16_t bind(const char* name, T& slot) {
  void* address = nullptr;
  if (sysSymFindByName(name, &address) != 0 || address == nullptr) return 1;
  slot = reinterpret_cast<T>(address);
  return 0;
}

uint16_t bind_word(const char* name, uint32_t& slot) {
  void* address = nullptr;
  if (sysSymFindByName(name, &address) != 0 || address == nullptr) return 1;
  slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
  return 0;
}

}  // namespace

// Stops at the first symbol that cannot be bound, and the slots filled before it stay set. Only an
// answer of 0 means that the whole set is available.
uint16_t NcNetCyc_SIOS_GetOzFunct(NcList* list) {
  if (list == nullptr) return 1;
  NcOzFunctTable& t = list->oz;
  if (bind("_siosGetTickUsec", t.siosGetTickUsec) != 0) return 1;
  if (bind_word("_siosTakeDataTypeMutex", t.sched_4[ncSIOS_TAKE_MUTEX]) != 0) return 1;
  if (bind_word("_siosReleaseDataTypeMutex", t.sched_4[ncSIOS_RELEASE_MUTEX]) != 0) return 1;
  if (bind_word("_siosCheckCycleTimeOn", t.sched_4[ncSIOS_CHECK_CYCLE_TIME]) != 0) return 1;
  if (bind_word("_siosActivateNotification", t.sched_20[ncSIOS_ACTIVATE]) != 0) return 1;
  if (bind_word("_siosSubscribeNotification", t.sched_20[ncSIOS_SUBSCRIBE]) != 0) return 1;
  if (bind_word("_siosUnsubscribeNotification", t.sched_notify_release) != 0) return 1;
  if (bind_word("_imgConsumerAlloc", t.sched_20[ncSIOS_CONSUMER_ALLOC]) != 0) return 1;
  if (bind_word("_imgConsumerAct", t.sched_20[ncSIOS_CONSUMER_ACT]) != 0) return 1;
  if (bind("_TcNo2Name", t.TcNo2Name) != 0) return 1;
  if (bind("_TcGetHandle", t.TcGetHandle) != 0) return 1;
  if (bind_word("_TcInfoGetCyclicPriority", t.sched_20[ncSIOS_CYCLIC_PRIORITY]) != 0) return 1;
  return 0;
}

void NcNetCyc_Global_Funct(NcList* list, uint8_t task_class) {
  if (list == nullptr || (list->net_flags & ncNET_FLAG_NETCYC) == 0) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    const NcModNetIf& net = net_if(m);
    if (net.netcyc_on != 0 && net.netcyc_class == task_class) run_module(m);
  }
}

void NcNetCyc_NcMod_Funct(NcList* list, NcModRecord* module) {
  // Called by the manager's cycle for the modules whose output it runs:
  // only those whose network cycle is handled by the manager's class.
  if (list == nullptr || module == nullptr || (list->net_flags & ncNET_FLAG_NETCYC) == 0) return;
  const NcModNetIf& net = net_if(module);
  if (net.netcyc_on != 0 && net.netcyc_class == list->man_class) run_module(module);
}

void NcNetCyc_NcChannel_Funct(NcModRecord* m, uint8_t channel) {
  if (m == nullptr || channel >= ncMOD_CHANNELS) return;
  NcNetCycChannel& n = m->netcyc[channel];
  if (n.active == 0 || (n.flags & ncNETCYC_DISABLED) != 0) return;
  // The answer comes before a new request, since it may make room for one more, end the list or
  // report an error that stops further sending.
  if ((n.flags & ncNETCYC_OUTSTANDING) != 0 && NcNetCyc_ParResp(m, channel) == 0) {
    end_list(n);
    return;
  }
  // A stop takes effect only when no answer is awaited, so requests already sent are accounted
  // for. The disabled flag then also makes NcNetCyc_StartList refuse the channel.
  if ((n.flags & ncNETCYC_OUTSTANDING) == 0 && n.stop != 0) {
    n.flags |= ncNETCYC_DISABLED;
    end_list(n);
    return;
  }
  if ((n.flags & ncNETCYC_LAST_SENT) != 0) return;
  // A spacing of 3 sends in the first call, counts down to 2, 1 and 0, and sends again in the
  // fourth, so one request every 3 calls. Spacings of 0 and 1 both allow a request in each call.
  // The count is reloaded even when NcNetCyc_ParRequ answers 0 without sending.
  if (n.spacing <= 0) {
    if (NcNetCyc_ParRequ(m, channel) != 0) {
      end_list(n);
      return;
    }
    n.spacing = static_cast<int16_t>(net_if(m).netcyc_spacing);
  }
  --n.spacing;
}

// Answers 0 when a request was sent or has to wait, and an error number when the list must end.
uint16_t NcNetCyc_ParRequ(NcModRecord* m, uint8_t channel) {
  NcNetCycChannel& n = m->netcyc[channel];
  // Nothing new while a stop or an error answer waits for the answers still
  // to come, nor while as many requests are unanswered as a slot may be
  // used again without mixing up their answers.
  if (n.stop != 0 || (n.flags & ncNETCYC_ERROR) != 0) return 0;
  if (n.unanswered >= ncNETCYC_MAX_UNANSWERED) return 0;
  const NcParListFormat* f = par_list_format(n.format);
  if (f == nullptr || n.current == nullptr) {
    list_error(n, 0, ncERR_PL_FORMAT, n.index);
    return ncERR_PL_FORMAT;
  }
  const uint16_t par_id = moviq::get_u16le(n.current);
  if (n.reserved_ok == 0 && nc_par_id_refused(m, par_id, 0)) {
    list_error(n, par_id, ncERR_SVC_RESERVED, 1);
    return ncERR_SVC_RESERVED;
  }
  uint8_t value[ncPAR_CHANNEL_BYTES] = {};
  uint16_t length = 0;
  if (const uint16_t e = entry_value(m, n, *f, par_id, value, &length); e != 0) {
    list_error(n, par_id, e, n.index);
    return e;
  }
  NcChanFrames& fr = m->frames[channel];
  // Starting a list resets echo_seen, so without this step an echo left from earlier traffic could
  // count as a new answer.
  if ((n.flags & ncNETCYC_OUTSTANDING) == 0 && (n.flags & ncNETCYC_STREAM) == 0 && n.index == 0) {
    // The answer stream starts at the echo the drive shows now.
    n.echo_seen = fr.fr_drv.toggle_echo;
  }
  std::memset(fr.to_drv.data, 0, sizeof fr.to_drv.data);
  std::memcpy(fr.to_drv.data, value, length);
  fr.to_drv.par_id = par_id;
  fr.to_drv.command = static_cast<uint8_t>(fr.command_base + kWriteBit);
  const auto toggle = static_cast<uint8_t>(fr.to_drv.toggle + 1);
  // Written after data, ParID and command, so the new toggle appears with the rest of the request
  // in place. It wraps from 255 to 0.
  fr.to_drv.toggle = toggle;
  trace_frame(m, channel, par_id, fr.to_drv.data, fr.to_drv.command, toggle, false);
  // Filed under the toggle so that the answer's echo finds it again. The entry pointer is kept
  // only for the shadow format; update_shadow skips a null one.
  n.slots[toggle & kSlotMask] = {par_id, {}, n.format == ncPARLIST_F_SHADOW ? n.current : nullptr};
  if (n.index == 0) n.echo_expected = toggle;
  n.toggle = toggle;
  ++n.unanswered;
  n.flags |= ncNETCYC_OUTSTANDING;
  ++n.index;
  // last points at the start of the final entry, not past it, so a list with first equal to last
  // sends one request.
  if (n.current >= n.last) {
    n.flags |= ncNETCYC_LAST_SENT;
    n.last_toggle = toggle;
  } else {
    n.current += n.entry_size;
  }
  return 0;
}

bool NcNetCyc_TestNewParResp(NcModRecord* m, uint8_t channel) {
  NcNetCycChannel& n = m->netcyc[channel];
  const CycFrameFrDrv& fr = m->frames[channel].fr_drv;
  // A new answer shows only as a changed echo, so a frame that stays the same over several cycles
  // is traced and counted once.
  if (fr.toggle_echo == n.echo_seen) return false;
  n.echo_seen = fr.toggle_echo;
  trace_frame(m, channel, fr.par_id, fr.data, fr.command_echo, fr.toggle_echo, true);
  return true;
}

// Answers 1 while the list goes on and 0 when it has ended, either by an error or after the last
// answer.
uint16_t NcNetCyc_ParResp(NcModRecord* m, uint8_t channel) {
  NcNetCycChannel& n = m->netcyc[channel];
  if (!NcNetCyc_TestNewParResp(m, channel)) {
    const uint16_t timeout = net_if(m).netcyc_timeout;
    // With a time-out of 100, the 101st call without a new echo since the last accepted answer
    // ends the list; at 2000 µs per cycle the information is 200000. Ignored older echoes do not
    // restart the count.
    if (++n.since_answer > timeout) {
      list_error(n, n.slots[n.echo_expected & kSlotMask].par_id, ncERR_NETCYC_TIMEOUT,
                 uint32_t{timeout} * net_cycle_us(m));
      return 0;
    }
    return 1;
  }
  const CycFrameFrDrv& fr = m->frames[channel].fr_drv;
  const uint8_t echo = fr.toggle_echo;
  if (echo != n.echo_expected) {
    // Before the stream has started only the first request's echo counts;
    // later an older answer up to two behind is ignored.
    const auto behind = static_cast<uint8_t>(n.echo_expected - echo);
    // The distance is taken in 8 bits and so holds across the wrap: expected 1 and echo 255 give
    // 2.
    if ((n.flags & ncNETCYC_STREAM) == 0 || (behind >= 1 && behind <= ncNETCYC_STALE_ECHOES)) {
      return 1;
    }
    n.flags |= ncNETCYC_UNEXPECTED;
    list_error(n, n.slots[n.echo_expected & kSlotMask].par_id, ncERR_NETCYC_UNEXPECTED, echo);
    return 0;
  }
  n.flags |= ncNETCYC_STREAM;
  n.since_answer = 0;
  n.echo_expected = static_cast<uint8_t>(echo + 1);
  if (n.unanswered > 0) --n.unanswered;
  const NcNetCycSlot& slot = n.slots[echo & kSlotMask];
  if (fr.par_id == ncCYC_ERROR_ANSWER) {
    // An error answer carries the error number in the first two data bytes and the information in
    // the next four. Its ParID field holds the error mark, so the slot supplies the ParID that was
    // requested.
    list_error(n, slot.par_id, moviq::get_u16le(fr.data), moviq::get_u32le(fr.data + 2));
    // Keeps NcNetCyc_ParRequ from sending more, while the answers still under way are collected.
    n.flags |= ncNETCYC_ERROR;
  } else {
    update_shadow(slot.entry);
    ++n.confirmed;
  }
  if (n.unanswered == 0) {
    n.flags = static_cast<uint8_t>(n.flags & ~ncNETCYC_OUTSTANDING);
    if ((n.flags & ncNETCYC_ERROR) != 0) return 0;
  }
  // The flag is tested as well because last_toggle has no meaning before the last entry has gone
  // out.
  if ((n.flags & ncNETCYC_LAST_SENT) != 0 && echo == n.last_toggle) return 0;
  return 1;
}

uint16_t NcNetCyc_StartList(NcModRecord* m, uint8_t channel, NcObjRecord* object, uint8_t* first,
                            uint8_t* last, uint16_t format, uint8_t reserved_ok) {
  if (m == nullptr || channel >= ncMOD_CHANNELS || first == nullptr || last < first) return 1;
  NcNetCycChannel& n = m->netcyc[channel];
  const NcParListFormat* f = par_list_format(format);
  if (n.enabled == 0 || n.active != 0 || (n.flags & ncNETCYC_DISABLED) != 0 || f == nullptr) {
    return 1;
  }
  // The reset below wipes the whole record, so the enabled mark is carried across it.
  const uint8_t enabled = n.enabled;
  n = NcNetCycChannel{};
  n.enabled = enabled;
  n.current = first;
  n.last = last;
  n.entry_size = f->entry_size;
  n.format = format;
  n.reserved_ok = reserved_ok;
  n.object = object;
  n.toggle = m->frames[channel].to_drv.toggle;
  // Set last, since the cycle passes over a channel until it is active.
  n.active = 1;
  return 0;
}

}  // namespace man
