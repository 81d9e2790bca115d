// Node interfaces of simulated and drive-over-I/O drives (see kpd_node_if.h).
#include "kpd_node_if.h"

#include <atomic>
#include <cstring>
#include <string>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "moviq/nc_object.h"
#include "nc_errors.h"
#include "nc_hook.h"
#include "nc_list.h"
#include "net_trace.h"
#include "nw_coupling_if.h"
#include "oz/logger.h"

namespace man {

namespace {

constexpr uint32_t kSequence = 0;  // byte of the sequence in a mailbox message

// Joins the module and channel checks in one null result, so the mailbox functions and
// init_KPD_Node_CycUsDrv need a single test before they use the frames.
NcChanFrames* frames_of(NcModRecord* module, uint8_t channel) {
  if (module == nullptr || channel >= ncMOD_CHANNELS) return nullptr;
  return &module->frames[channel];
}

// The simulated channels of the modules of interface `if_index`, in the
// order the list build numbered the nodes: each module with simulated
// channels opens an interface, except that a drive-over-I/O module joins the
// current one.
template <typename Fn>
void for_each_sim_node(NcList* list, uint8_t if_index, Fn&& fn) {
  // Starting at -1 lets the first simulated module open interface 0 even if it is a drive-over-I/O
  // module. Example: modules KPD, KPD, other, KPD, all with simulated channels, get the interfaces
  // 0, 0, 1, 1. Modules without simulated channels do not change the count.
  int32_t current = -1;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->sim_channels == 0) continue;
    if (m->if_code != ncIF_CODE_BASE + ncIF_KPD || current < 0) ++current;
    if (current != if_index) continue;
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
      if (m->channels[c].sim_marked != 0) fn(m, c);
    }
  }
}

// Network-trace identities of a drive-over-I/O interface's configuration.
constexpr uint16_t kTraceKpdClass = 0xFFCE;
constexpr uint16_t kTraceKpdCycle = 0xFFCD;
constexpr uint16_t kTraceKpdTolerance = 0xFFCC;
constexpr uint16_t kTraceKpdCoupling = 0xFFA7;

// Two length values are markers rather than character counts; they must be ruled out here because
// write_node_name passes the length on to std::string::assign.
bool text_given(const NcDeplText& t) {
  return t.text != nullptr && t.length != 0 && t.length != ncDEPL_TEXT_NOT_GIVEN &&
         t.length != ncDEPL_TEXT_EMPTY;
}

// The interface records' entry of a drive-over-I/O descriptor: the index of
// the interface among the configuration's drive-over-I/O interfaces, or -1.
int32_t kpd_table_index(const NcList* list, const KpdIfDesc* desc) {
  // The interface records end where plk_if_records begins, so their count comes from the distance
  // between the two pointers. The entry is found by the descriptor's address, hence a copy of a
  // descriptor is never found.
  if (list->if_records == nullptr || list->plk_if_records < list->if_records) return -1;
  const auto* recs = reinterpret_cast<const NcIfRecord*>(list->if_records);
  const auto count =
      static_cast<size_t>(list->plk_if_records - list->if_records) / sizeof(NcIfRecord);
  for (size_t i = 0; i < count; ++i) {
    if (recs[i].kpd_if == desc) return recs[i].if_index;
  }
  return -1;
}

// The axis object of channel 0 of a module (the object the node name and
// its error belong to), or null.
NcObjRecord* channel0_axis(NcModRecord* m) {
  for (uint32_t k = 0; k < m->obj_count && m->first_object != nullptr; ++k) {
    NcObjRecord* o = &m->first_object[k];
    if (o->type == ncAXIS && o->channel == 0) return o;
  }
  return nullptr;
}

// The node name of a drive-over-I/O module into `node`; 64016 into the
// object's errors when it does not fit.
void write_node_name(NcModRecord* m, KpdNodeDesc* node) {
  // Zeroing first means that each early return leaves an empty name, and that a shorter name
  // leaves no rest of an older one behind.
  std::memset(node->name, 0, sizeof node->name);
  NcObjRecord* o = channel0_axis(m);
  const auto* depl = o != nullptr ? static_cast<const NcDeplRecord*>(o->depl) : nullptr;
  if (depl == nullptr) return;
  std::string name;
  if (text_given(depl->kpd_hw_pv)) {
    name.assign(depl->kpd_hw_pv.text, depl->kpd_hw_pv.length);
  } else if (text_given(depl->name)) {
    name.assign(depl->name.text, depl->name.length);
    name += "_HW";
  } else {
    return;
  }
  // The limit includes the appended "_HW": an axis name of 32 characters gives 35 and fits, one of
  // 33 gives 36 and is refused.
  if (name.size() > ncKPD_NAME_MAX) {
    const NcErrRecord error{0, ncERR_KPD_PV_NAME, ncKPD_NAME_MAX};
    write_err_rec_into_NcObjects_and_NetTrace(m, &error, o);
    return;
  }
  std::memcpy(node->name, name.data(), name.size());
}

// The trace gets the value in little-endian byte order whatever the host's order is: 2000 (0x7D0)
// goes out as D0 07 00 00.
void trace_4b(NcModRecord* m, uint16_t id, uint32_t value) {
  uint8_t bytes[4];
  moviq::put_u32le(bytes, value);
  write_info_net_trace_pardat4B(m, ntKIND_INTERFACE, 0, 0, id, bytes);
}

void log_setting(uint32_t value, const char* text) {
  // Zero selects the default in the two time-out functions below, so only settings that override a
  // default are logged.
  if (value != 0) ER_write_string(ncEV_INFO, value, ncSEV_WARNING, 0, text);
}

}  // namespace

// Relies on the descriptors of all interfaces lying in one contiguous array with the buffers
// directly behind it. Interfaces without nodes are passed over to find the start of that array,
// and node_count must be the total over all interfaces.
SimNodeBuffers* sim_node_buffers(KpdNcCfg* cfg) {
  if (cfg == nullptr || cfg->ifs == nullptr || cfg->node_count == 0) return nullptr;
  KpdNodeDesc* first = nullptr;
  for (uint16_t i = 0; i < cfg->if_count && first == nullptr; ++i) first = cfg->ifs[i].nodes;
  if (first == nullptr) return nullptr;
  return reinterpret_cast<SimNodeBuffers*>(first + cfg->node_count);
}

uint16_t kpd_cyc_timeout_cycles(const KpdNcCfg* cfg, uint32_t cycle_time_us) {
  if (cfg->timeout_cyc_resp_usec == 0 || cycle_time_us == 0) return ncKPD_CYC_TIMEOUT_CYCLES;
  // Rounds down to whole cycles: 9000 µs at a cycle of 2000 µs gives 4. Results above 65535 are
  // capped, since the cast would otherwise wrap them to a short time-out.
  const uint32_t cycles = cfg->timeout_cyc_resp_usec / cycle_time_us;
  return static_cast<uint16_t>(cycles > 0xFFFF ? 0xFFFF : cycles);
}

uint32_t kpd_acyc_timeout_cycles(const KpdNcCfg* cfg, uint32_t cycle_time_us) {
  if (cycle_time_us == 0) return 0;
  // Without a setting the time-out is ten cycles, computed in 64 bits so that a long cycle time
  // cannot overflow. The time is cut to the 10 ms grid, then raised to at least 30 ms, then turned
  // into cycles. Example: 57000 µs at 2000 µs becomes 50000 µs, which is 25 cycles; the default at
  // 400 µs is 4000 µs, cut to 0, raised to 30000 µs, which is 75 cycles.
  uint64_t t = cfg->timeout_acyc_resp_usec != 0 ? cfg->timeout_acyc_resp_usec
                                                : uint64_t{10} * cycle_time_us;
  t -= t % ncKPD_ACYC_TIMEOUT_STEP_US;
  if (t < ncKPD_ACYC_TIMEOUT_MIN_US) t = ncKPD_ACYC_TIMEOUT_MIN_US;
  return static_cast<uint32_t>(t / cycle_time_us);
}

void init_KPD_Node_CycUsDrv(KpdNodeDesc* node, NcModRecord* module, uint8_t channel) {
  NcChanFrames* f = frames_of(module, channel);
  if (node == nullptr || f == nullptr) return;
  // The extended layout needs the channel's flag and the buffer pointer, so callers must set
  // cyc_ext before this call; without the buffer the node falls back to the areas in the frames.
  // The 72 bytes are split into 32 to the drive followed by 40 from it.
  if (module->channels[channel].cyc_data_ext != 0 && f->cyc_ext != nullptr) {
    node->to_drv_cyc_capacity = kpdCYC_DATA_EXT_TO_DRV;
    node->to_drv_cyc = reinterpret_cast<CycParData*>(f->cyc_ext);
    node->fr_drv_cyc_capacity = kpdCYC_DATA_EXT_FR_DRV;
    node->fr_drv_cyc = reinterpret_cast<CycParData*>(f->cyc_ext + kpdCYC_DATA_EXT_TO_DRV);
    return;
  }
  node->to_drv_cyc_capacity = kpdCYC_DATA_IN_FRAME;
  node->to_drv_cyc = reinterpret_cast<CycParData*>(f->to_drv_cyc);
  node->fr_drv_cyc_capacity = kpdCYC_DATA_IN_FRAME;
  node->fr_drv_cyc = reinterpret_cast<CycParData*>(f->fr_drv.cyc_data);
}

void SIM_IF_Init(NcList* list, SimNodeBuffers* block, uint8_t if_index, KpdNcCfg* cfg,
                 KpdIfDesc* desc) {
  if (list == nullptr || cfg == nullptr || desc == nullptr || desc->nodes == nullptr) return;
  // Buffers are numbered over the nodes of all interfaces, so the index is measured from interface
  // 0's first descriptor. If interface 0 has 3 nodes, the first node of interface 1 uses buffer 3.
  KpdNodeDesc* first = cfg->ifs != nullptr ? cfg->ifs[0].nodes : desc->nodes;
  uint16_t n = 0;
  NcModRecord* modules[ncSIM_IF_MODULES_MAX];
  size_t module_count = 0;
  for_each_sim_node(list, if_index, [&](NcModRecord* m, uint8_t c) {
    if (n >= desc->node_count) return;
    // The callback runs once per simulated channel and a module's channels come in succession, so
    // comparing with the last entry is enough to list each module once.
    if ((module_count == 0 || modules[module_count - 1] != m) &&
        module_count < ncSIM_IF_MODULES_MAX) {
      modules[module_count++] = m;
    }
    KpdNodeDesc& node = desc->nodes[n++];
    NcAcycChannel& a = m->acyc;
    a.cyc_timeout = kpd_cyc_timeout_cycles(cfg, m->cycle_time_us);
    a.answer_delay = ncKPD_ANSWER_DELAY_CYCLES;
    a.timeout = kpd_acyc_timeout_cycles(cfg, m->cycle_time_us);
    a.self = m;
    a.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m));
    a.virtual_if = 1;
    NcChanFrames& f = m->frames[c];
    // Without a block the mailbox and cyc_ext pointers keep their earlier values, which is why the
    // mailbox is tested again before its halves are given to the node.
    if (block != nullptr) {
      SimNodeBuffers& b = block[&node - first];
      f.mailbox = &b.mailbox;
      f.cyc_ext = b.cyc_ext;
    }
    // Bytes 0..3 the module record, byte 4 the channel: the manager's own
    // note, which the drive module does not read.
    const auto record = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m));
    std::memcpy(node.name, &record, sizeof record);
    node.name[4] = static_cast<char>(c);
    node.to_drv = &f.to_drv;
    node.fr_drv = &f.fr_drv;
    node.acyc_request = f.mailbox != nullptr ? &f.mailbox->request : nullptr;
    node.acyc_response = f.mailbox != nullptr ? &f.mailbox->response : nullptr;
    init_KPD_Node_CycUsDrv(&node, m, c);
  });
  nc_virt_if_init_MN_PRes(modules, module_count, desc, ncNWC_IF_SIM, cfg->task_class,
                          cfg->cycle_time_us);
}

// Must run before KPD_IF_Init cuts the node counts, because the buffers' address is derived from
// their sum. With records of 4 and 2 nodes the buffers start at first + 6; after a cut to 3 and 2
// the same call would give first + 5, which is still a descriptor. The lowest node address is
// taken, so the order of the records' arrays does not matter.
KpdNodeBlock kpd_node_block(NcList* list) {
  if (list == nullptr) return {};
  KpdNodeDesc* first = nullptr;
  uint32_t total = 0;
  for (KpdNcCfg& cfg : list->kpd_cfg) {
    total += cfg.node_count;
    for (uint16_t i = 0; i < cfg.if_count && cfg.ifs != nullptr; ++i) {
      KpdNodeDesc* nodes = cfg.ifs[i].nodes;
      if (nodes != nullptr && cfg.ifs[i].node_count != 0 && (first == nullptr || nodes < first)) {
        first = nodes;
      }
    }
  }
  if (first == nullptr || total == 0) return {};
  return {first, reinterpret_cast<SimNodeBuffers*>(first + total)};
}

void KPD_IF_Init(NcList* list, const KpdNodeBlock& block, uint8_t if_index, KpdNcCfg* cfg,
                 KpdIfDesc* desc) {
  (void)if_index;
  if (list == nullptr || cfg == nullptr || desc == nullptr || desc->nodes == nullptr ||
      block.buffers == nullptr) {
    return;
  }
  const int32_t table_index = kpd_table_index(list, desc);
  // A descriptor that is not in the interface records is left as it was, with its node counts
  // uncut.
  if (table_index < 0) return;
  NcModRecord* first_module = nullptr;
  uint16_t n = 0;
  NcModRecord* modules[ncSIM_IF_MODULES_MAX];
  size_t module_count = 0;
  for (NcModRecord* m = list->first_module; m != nullptr && n < desc->node_count; m = m->next) {
    // Simulated modules are passed over without using up a descriptor, so the filled descriptors
    // stay gapless from the front and the count can simply be cut to n afterwards.
    if (!is_kpd_node(m) || m->if_index != table_index) continue;
    if (module_count < ncSIM_IF_MODULES_MAX) modules[module_count++] = m;
    KpdNodeDesc& node = desc->nodes[n++];
    if (first_module == nullptr) first_module = m;
    NcAcycChannel& a = m->acyc;
    a.cyc_timeout = kpd_cyc_timeout_cycles(cfg, m->cycle_time_us);
    a.answer_delay = ncKPD_ANSWER_DELAY_CYCLES;
    a.timeout = kpd_acyc_timeout_cycles(cfg, m->cycle_time_us);
    a.self = m;
    a.handle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m));
    a.virtual_if = 1;
    NcChanFrames& f = m->frames[0];
    // The index counts from the first descriptor of the whole block, not of this interface, so
    // nodes of different interfaces and records never share a buffer.
    SimNodeBuffers& b = block.buffers[&node - block.first];
    f.mailbox = &b.mailbox;
    f.cyc_ext = b.cyc_ext;
    write_node_name(m, &node);
    node.to_drv = &f.to_drv;
    node.fr_drv = &f.fr_drv;
    node.acyc_request = &f.mailbox->request;
    node.acyc_response = &f.mailbox->response;
    init_KPD_Node_CycUsDrv(&node, m, 0);
  }
  // Nodes whose drives are simulated are served by the simulation module:
  // the drive-over-I/O module gets only the others.
  cfg->node_count = static_cast<uint16_t>(cfg->node_count - (desc->node_count - n));
  // The record's count above must be reduced while this one still holds its old value. Example: a
  // record of 6 nodes, an interface of 4 and 3 modules found give 6 - (4 - 3) = 5, and only then
  // does the interface become 3.
  desc->node_count = n;
  // With no module left the counts have already been cut to 0, but there is no module whose trace
  // could take the settings.
  if (first_module == nullptr) return;
  nc_virt_if_init_MN_PRes(modules, module_count, desc, ncNWC_IF_KPD, cfg->task_class,
                          cfg->cycle_time_us);
  write_info_net_trace_pardat1B(first_module, ntKIND_INTERFACE, 0, 0, kTraceKpdClass,
                                cfg->task_class);
  trace_4b(first_module, kTraceKpdCycle, cfg->cycle_time_us);
  trace_4b(first_module, kTraceKpdTolerance, cfg->tolerance_us);
  // The interface has no network coupling of its own.
  write_info_net_trace_pardat1B(first_module, ntKIND_INTERFACE, 0, 0, kTraceKpdCoupling, 0);
}

// One simulated channel is enough to take a module out of this group. for_each_sim_node picks up
// just the modules with a non-zero sim_channels, so no module is served by both sides.
bool is_kpd_node(const NcModRecord* m) {
  return m != nullptr && m->if_code == ncIF_CODE_BASE + ncIF_KPD && m->sim_channels == 0;
}

bool kpd_node_of(const NcList* list, const KpdNcCfg* cfg, const NcModRecord* m) {
  if (!is_kpd_node(m) || cfg->ifs == nullptr) return false;
  for (uint16_t i = 0; i < cfg->if_count; ++i) {
    if (kpd_table_index(list, &cfg->ifs[i]) == m->if_index) return true;
  }
  return false;
}

// A null record counts as nothing to start and returns 0. The drive module's own result code
// reaches only the logger entry; the caller and man_error see 32230 for a missing and for a failed
// start alike.
uint16_t KPD_CallStartFunction(NcList* list, KpdNcCfg* cfg, const char* name) {
  if (cfg == nullptr) return 0;
  const std::string module = name != nullptr ? name : "";
  uint16_t result = 0;
  if (cfg->start == nullptr) {
    ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, (module + " StartFunction missing").c_str());
  } else {
    result = cfg->start(cfg);
    if (result == kpdSTART_OK) return 0;
    // Clearing cyclic after this entry is what keeps extra_KPD_task_TK_begin_funct from calling a
    // module that did not start.
    ER_write_string(ncEV_ERROR, result, ncSEV_ERROR, 0, (module + " StartFunction error").c_str());
    // A failed start leaves the module uncycled.
    cfg->cyclic = nullptr;
  }
  if (list != nullptr) list->man_error = ncERR_KPD_START;
  return ncERR_KPD_START;
}

void KPD_NcCfg_SpecialPar_Info(NcList* list) {
  if (list == nullptr) return;
  log_setting(list->kpd_cfg[0].timeout_acyc_resp_usec, "KPD CFG timeout_acyc_resp_usec");
  log_setting(list->kpd_cfg[0].timeout_cyc_resp_usec, "KPD CFG timeout_cyc_resp_usec");
  log_setting(list->sim_cfg.timeout_acyc_resp_usec, "SIM CFG timeout_acyc_resp_usec");
  log_setting(list->sim_cfg.timeout_cyc_resp_usec, "SIM CFG timeout_cyc_resp_usec");
}

// The mailbox holds one request, and `pending` says who owns it: while it is non-zero the drive
// side may still be reading, so nothing in the request may be touched. The caller's message is not
// constant, as its sequence byte may be changed here.
uint16_t KPD_AcycWrite(NcModRecord* module, uint8_t channel, uint8_t* message, uint32_t length,
                       uint32_t* written) {
  NcChanFrames* f = frames_of(module, channel);
  if (f == nullptr || f->mailbox == nullptr || message == nullptr) return ncKPD_ACYC_LENGTH;
  AcycRequest& r = f->mailbox->request;
  if (std::atomic_ref<uint32_t>(r.pending).load(std::memory_order_acquire) != 0) {
    return ncKPD_ACYC_BUSY;
  }
  if (length > sizeof r.message) return ncKPD_ACYC_LENGTH;
  // The same sequence as the message still in the buffer: the drive could
  // take its old response for this request, so both move on by one.
  if (length > kSequence && message[kSequence] == r.message[kSequence]) {
    // Example: 7 is still in the buffer and the new message also carries 7, so it goes out as 8.
    // The module's counter advances too, so that it stays in step with the sequence actually sent.
    // The byte wraps from 255 to 0.
    ++message[kSequence];
    ++module->acyc_sequence;
  }
  std::memcpy(r.message, message, length);
  r.length = length;
  // Must come last: the release store makes the message and its length visible to a reader that
  // sees the flag set through an acquire load. Set earlier, it could expose a half-written
  // request.
  std::atomic_ref<uint32_t>(r.pending).store(1, std::memory_order_release);
  if (written != nullptr) *written = length;
  return 0;
}

uint16_t KPD_AcycRead(NcModRecord* module, uint8_t channel, uint8_t* buffer, uint32_t length,
                      uint32_t* read) {
  NcChanFrames* f = frames_of(module, channel);
  if (f == nullptr || f->mailbox == nullptr) return ncKPD_ACYC_EMPTY;
  AcycResponse& r = f->mailbox->response;
  if (std::atomic_ref<uint32_t>(r.valid).load(std::memory_order_acquire) == 0) {
    return ncKPD_ACYC_EMPTY;
  }
  // This is the response's own length, which can exceed what is copied. The copy below is limited
  // by the caller's buffer and not by this length, so after a 12-byte response in a larger buffer
  // only the first 12 bytes belong to it.
  if (read != nullptr) *read = r.length;
  if (buffer != nullptr) {
    std::memcpy(buffer, r.message, length < sizeof r.message ? length : sizeof r.message);
  }
  // Releasing the response only after the copy keeps the drive side from overwriting it during the
  // read. It is released with a null buffer as well, so such a call discards the response.
  std::atomic_ref<uint32_t>(r.valid).store(0, std::memory_order_release);
  return 0;
}

}  // namespace man
