// The set-up of a drive channel's cyclic telegram (see mc_channel_setup.h).
#include "mc_channel_setup.h"

#include <cstring>

#include "mc_axis_startup.h"
#include "mc_command.h"
#include "mc_cyclic_data.h"
#include "mc_cyclic_slots.h"
#include "mc_endless_pos.h"
#include "mc_globals.h"
#include "mc_init.h"
#include "mc_vkl.h"
#include "oz/logger.h"

namespace mc {
namespace {

// Brings a drive channel's cyclic telegram into service, at most one state per call, and then
// serves it. channel_setup_step screens the channel and dispatches on channel_setup_state: idle
// works out the timing, a pending restore is sent and awaited, the configuration is checked, the
// record request entry is allocated and announced, and the channel runs. The sending states fill
// the same parameter list of the channel's first axis object, so request_pending is held from the
// first entry to the answer. A failed channel stays failed until net_initialised drops to 0, which
// leads back to idle.
constexpr uint16_t kFbInit = 1;
constexpr uint8_t kTimingNone = 0;
constexpr uint8_t kTimingHalfMs = 1;
constexpr float kDriveCycleHalfMs = 0.0005f;  // s
constexpr float kDriveCycleDefault = 0.0004f;  // s
constexpr float kUsPerSecond = 1000000.0f;
constexpr uint8_t kHwKindCycleFromNet1 = 128;
constexpr uint8_t kHwKindCycleFromNet2 = 129;
constexpr uint8_t kMonitorLength = 16;
constexpr uint8_t kUserDataHeader = 2;  // telegram counter and a spare byte
constexpr uint8_t kToDriveMin = 4;
// A trigger slot: u16 resource index, u8 owner tag (255 free), a spare byte.
constexpr uint32_t kTriggerOwnerTag = 2;
constexpr uint8_t kTriggerFree = 255;

// A ParID and value of a restore list.
struct ListValue {
  uint16_t par_id;
  uint32_t value;
  uint8_t length;
};

bool list_done(const McObj* a) { return a->par_list.done == 1; }
bool list_failed(const McObj* a) { return a->par_list.error != 0 || a->par_list.refused != 0; }

void add(McObj* a, uint16_t* count, const ListValue& v) {
  // The value is copied from its lowest address, so the length picks the low-order bytes only on a
  // little-endian CPU: {788, 113, 2} gives the bytes 113, 0, 0, 0, of which two are entered.
  uint8_t bytes[4] = {};
  std::memcpy(bytes, &v.value, sizeof bytes);
  enterParListCommand(a, count, bytes, v.length, v.par_id);
}

// A group of configuration warnings, the axis name first.
void warn(const McObj* a, uint32_t info, std::initializer_list<const char*> texts) {
  ERRxwarning(mcLOG_INIT_DETAIL, info, a->axis_name);
  for (const char* t : texts) ERRxwarning(mcLOG_INIT_DETAIL, info, t);
}

// The drive restarted: everything the library had set up on the channel is
// gone, its tables are cleared.
void clear_after_restart(McMod* mod) {
  std::memset(mod->par_sequ_table, 0, sizeof mod->par_sequ_table);
  std::memset(mod->cam_table_slots, 0, sizeof mod->cam_table_slots);
  clearVklResources(mod);
  std::memset(mod->event_shadow, 0, sizeof mod->event_shadow);
  auto* base = reinterpret_cast<uint8_t*>(mod);
  // Clears by layout: everything McMod declares from cycl_lock up to and including
  // write_slots_in_use becomes zero. A member inserted between the two is wiped as well, and one
  // moved out of the range is not.
  const size_t from = offsetof(McMod, cycl_lock);
  const size_t to = offsetof(McMod, write_slots_in_use) + sizeof mod->write_slots_in_use;
  std::memset(base + from, 0, to - from);
  for (MasterSendChannel& s : mod->master_send) {
    s.active = 0;
    s.chosen = 0;
  }
  for (auto& t : mod->trigger_slots) {
    std::memset(t, 0, sizeof t);
    // Zero bytes alone would leave the slot owned by tag 0, so the free tag has to follow the
    // memset.
    t[kTriggerOwnerTag] = kTriggerFree;
  }
  // Drops a pending velocity control restore, because the values it would send are zeroed just
  // below.
  mod->vel_ctrl_restore = 0;
  // A limiter reset asked for by a lost communication stays: the drive that
  // comes back restarted may still hold the block's limiter sources, and the
  // defaults sent once more do no harm.
  std::memset(mod->saved_vel_ctrl, 0, sizeof mod->saved_vel_ctrl);
  mod->saved_vel_ctrl_230 = 0;
  mod->axis->LoadLimitUse = 0;
}

// The task-class cycle time that serves the channel's cyclic data, µs.
uint32_t serving_cycle_us(const NcModCycCfg& cfg) {
  // 0 stands for unknown: no list, or a task class outside 0..8. state_idle then takes a divisor
  // of 1 instead of dividing by it.
  const NcList* nl = globals().nc_list;
  if (nl == nullptr) return 0;
  const int32_t k = cfg.task_class;
  if (k < 0 || k > 8) return 0;
  return nl->tc_times[k].cycle_time_us;
}

McChannelNext state_idle(McModEntry* e, McMod* mod, const NcModCycCfg& cfg,
                         const MOVIQAXIS_typ* axis) {
  mod->cyclic_running = 0;
  if (axis->net_initialised == 0) return McChannelNext::next;
  const NcModRecord* m = e->nc_mod;
  if (m->lib_timing_kind == kTimingHalfMs) {
    e->drive_cycle_s = kDriveCycleHalfMs;
  } else if (m->lib_timing_kind != kTimingNone) {
    mod->channel_setup_state = mcCHAN_FAILED;
    return McChannelNext::next;
  } else {
    // Only the low byte of hw_kind is compared. For the two listed kinds the cycle comes from the
    // module, so 800 µs becomes 0.0008 s; other kinds get the default.
    const auto hw = static_cast<uint8_t>(axis->hw_kind);
    e->drive_cycle_s = hw == kHwKindCycleFromNet1 || hw == kHwKindCycleFromNet2
                           ? static_cast<float>(m->lib_cycle_us) / kUsPerSecond
                           : kDriveCycleDefault;
  }
  bool sends = false;
  for (const MasterSendChannel& s : mod->master_send) sends = sends || s.par_id != 0;
  if (sends) ClearMasterInInformation(mod);
  for (MasterReceiveChannel& r : mod->master_receive) {
    r.configured = 0;
    r.chosen = 0;
  }
  const bool restarted = axis->net_restart == 1;
  if (restarted) clear_after_restart(mod);
  // The divisor is the telegram period over the serving class's cycle, rounded up. With 400 µs
  // times 5 and a class of 800 µs, t is 2000 and (2000 - 1 + 800) / 800 gives 3. The product is
  // taken in 64 bits so that large factors do not wrap, and the result is capped at 255 to fit its
  // byte.
  const uint64_t t = uint64_t{m->lib_cycle_us} * m->lib_cycle_multiple;
  const uint32_t k = serving_cycle_us(cfg);
  // A serving class without a cycle time counts every call.
  const uint64_t d = k == 0 || t <= k ? 1 : (t - 1 + k) / k;
  mod->divisor = static_cast<uint8_t>(d > 255 ? 255 : d);
  mod->divisor_counter = mod->divisor;
  mod->channel_setup_state = mcCHAN_RESTORE_SEND;
  return restarted ? McChannelNext::end_advanced : McChannelNext::next;
}

void state_restore_send(McMod* mod, MOVIQAXIS_typ* axis) {
  McObj* a = mod->axis;
  if (mod->vel_ctrl_restore != 1 && mod->TorqueLimiterReset != 1) {
    mod->channel_setup_state = mcCHAN_CHECK;
    return;
  }
  // While another request is pending the state stays as it is and the next call tries again;
  // entries built now could overwrite a list still in use.
  if (a->request_pending != 0) return;
  a->request_pending = 1;
  uint16_t count = 0;
  if (mod->vel_ctrl_restore == 1) {
    // 787 and 788 occur twice with different values, so the order of the entries matters. Both
    // blocks share count: 11 velocity and 7 torque entries make at most 18, well below the 134 the
    // list holds, which is why add can ignore the enter result.
    const ListValue vel[] = {
        {787, 0, 1}, {788, 113, 2}, {787, 1, 1}, {788, 114, 2}, {1032, 0, 2}, {826, 0, 2},
        {829, 0, 2}, {253, mod->saved_vel_ctrl[0], 4}, {255, mod->saved_vel_ctrl[1], 4},
        {102, mod->saved_vel_ctrl[2], 4}, {230, mod->saved_vel_ctrl_230, 2},
    };
    for (const ListValue& v : vel) add(a, &count, v);
  }
  if (mod->TorqueLimiterReset == 1) {
    const ListValue torque[] = {{1488, 281, 2}, {1483, 0, 2},   {1484, 248, 2}, {1485, 249, 2},
                                {1486, 348, 2}, {1487, 349, 2}, {1480, 1, 2}};
    for (const ListValue& v : torque) add(a, &count, v);
    a->LoadLimitUse = 0;
  }
  // Any nonzero result, a mere retry included, releases the request. The restore flags are still
  // set, so the next call builds the same entries again from index 0.
  if (send_par_list(axis, a, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, 0, kFbInit) != 0) {
    a->request_pending = 0;
    return;
  }
  mod->channel_setup_state = mcCHAN_RESTORE_WAIT;
}

void state_restore_wait(McMod* mod) {
  McObj* a = mod->axis;
  if (list_done(a)) {
    a->request_pending = 0;
    mod->vel_ctrl_restore = 0;
    mod->TorqueLimiterReset = 0;
    std::memset(mod->saved_vel_ctrl, 0, sizeof mod->saved_vel_ctrl);
    mod->saved_vel_ctrl_230 = 0;
    mod->channel_setup_state = mcCHAN_CHECK;
  } else if (list_failed(a)) {
    // The restore flags and saved values are kept here, unlike after success, so a channel that
    // passes through idle again without a drive restart sends the restore once more.
    a->request_pending = 0;
    mod->channel_setup_state = mcCHAN_FAILED;
  }
}

McChannelNext state_check(McMod* mod, const NcModCycCfg& cfg) {
  const McObj* a = mod->axis;
  if ((cfg.to_drv_configured == 0 && cfg.to_drv_error != 0) || cfg.to_drv_length < kToDriveMin) {
    warn(a, 0, {"POWERLINK configuration", "Cyc. data to drive < 4Byte?"});
    mod->channel_setup_state = mcCHAN_FAILED;
    return McChannelNext::end_here;
  }
  mod->write_capacity = static_cast<uint8_t>(cfg.to_drv_length - kUserDataHeader);
  if (cfg.fr_drv_configured == 0 && cfg.fr_drv_error != 0) {
    warn(a, 0, {"Cyc. data from drive error"});
    mod->channel_setup_state = mcCHAN_FAILED;
    return McChannelNext::end_here;
  }
  if (cfg.fr_drv_length > kUserDataHeader) {
    mod->read_capacity = static_cast<uint8_t>(cfg.fr_drv_length - kUserDataHeader);
  } else {
    mod->read_capacity = 0;
    warn(a, 0, {"POWERLINK configuration", "Cyc. data from drive off"});
  }
  if (cfg.monitor_length != kMonitorLength) {
    warn(a, 0, {"POWERLINK configuration", "Monitor data from drive reduced"});
    mod->channel_setup_state = mcCHAN_FAILED;
    return McChannelNext::end_here;
  }
  // The record request is set up only while telegram_setup_done is 0. A channel that returns
  // through idle with it set goes straight to running.
  if (mod->telegram_setup_done == 0) {
    mod->telegram_setup_done = 2;
    mod->channel_setup_state = mcCHAN_RECORD_REQUEST;
  } else {
    mod->channel_setup_state = mcCHAN_RUNNING;
    mod->cyclic_running = 1;
  }
  return McChannelNext::next;
}

McChannelNext state_record_request(McMod* mod, MOVIQAXIS_typ* axis) {
  McObj* a = mod->axis;
  if (a->request_pending != 0) return McChannelNext::next;
  a->request_pending = 1;
  const uint16_t code = CyclicWriteAlloc(axis, mcPARID_RECORD_REQUEST, 1, nullptr,
                                         &mod->request_slot, &mod->request_slot_confirmed);
  if (code != 0) {
    // Nothing is outstanding: the axis's own requests may go on after a retry.
    a->request_pending = 0;
    mod->channel_setup_state = mcCHAN_FAILED;
    ERRxwarning(mcLOG_INIT_DETAIL, code, "Cyc. data to drive (info=code)");
    return McChannelNext::end_here;
  }
  // The index entry must come before the ParID entry: the first selects the write entry of the
  // to-drive telegram, the second names the ParID the drive takes from it.
  uint16_t count = 0;
  add(a, &count, {mcPARID_WRITE_INDEX, mod->request_slot, 1});
  add(a, &count, {mcPARID_WRITE_PARID, mcPARID_RECORD_REQUEST, 2});
  if (send_par_list(axis, a, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, 0, kFbInit) != 0) {
    a->request_pending = 0;
    return McChannelNext::next;
  }
  mod->channel_setup_state = mcCHAN_RECORD_REQUEST_WAIT;
  return McChannelNext::next;
}

void state_record_request_wait(McMod* mod) {
  McObj* a = mod->axis;
  if (list_done(a)) {
    a->request_pending = 0;
    mod->cyclic_running = 1;
    mod->telegram_setup_done = 1;
    mod->channel_setup_state = mcCHAN_RUNNING;
  } else if (list_failed(a)) {
    a->request_pending = 0;
    mod->channel_setup_state = mcCHAN_FAILED;
  }
}

void state_running(McModEntry* e, uint16_t channel, McMod* mod, const NcModCycCfg& cfg) {
  uint8_t* errors = e->nc_mod->master_error[channel];
  for (uint32_t k = 0; k < 3; ++k) {
    // An error flag of 1 takes the matching master send channel out of use and is consumed, so a
    // channel activated later is not switched off by an old error.
    if (errors[k] != 1) continue;
    mod->master_send[k].active = 0;
    errors[k] = 0;
  }
  // A channel of the module serves its cyclic telegram: from now on the
  // task-class work may serve the module (a new network phase clears it).
  e->nc_mod->cyc_task_byte = 1;
  if (cfg.task_class != 0) return;
  ProcessCyclicPlkData(channel, e);
  refresh_ext_encoder_records(mod);
}

}  // namespace

McChannelNext channel_setup_step(McModEntry* e, uint16_t channel, McMod* mod) {
  McObj* a = mod->axis;
  NcObjRecord* header = a->nc_obj;
  if (mod->excluded != 0 || header->not_usable != 0) return McChannelNext::next;
  auto* axis = static_cast<MOVIQAXIS_typ*>(header->user);
  if (axis == nullptr || axis->nc_obj != header) {
    mod->channel_setup_state = mcCHAN_FAILED;
    return McChannelNext::next;
  }
  const NcModCycCfg& cfg = e->nc_mod->cyc_cfg[channel];
  const uint16_t state = mod->channel_setup_state;
  const bool tested = (state >= mcCHAN_RESTORE_SEND && state <= mcCHAN_RUNNING) ||
                      state == mcCHAN_FAILED;
  const bool untested_restore = state == mcCHAN_RESTORE_SEND && mod->vel_ctrl_restore != 1;
  if (tested && !untested_restore && axis->net_initialised == 0) {
    mod->channel_setup_state = mcCHAN_IDLE;
    // The wait state that would have released the request is being left, so it is released here;
    // otherwise the sending states would find it pending after the network returns.
    a->request_pending = 0;
    return McChannelNext::next;
  }
  switch (state) {
    case mcCHAN_IDLE: return state_idle(e, mod, cfg, axis);
    case mcCHAN_RESTORE_SEND: state_restore_send(mod, axis); break;
    case mcCHAN_RESTORE_WAIT: state_restore_wait(mod); break;
    case mcCHAN_CHECK: return state_check(mod, cfg);
    case mcCHAN_RECORD_REQUEST: return state_record_request(mod, axis);
    case mcCHAN_RECORD_REQUEST_WAIT: state_record_request_wait(mod); break;
    case mcCHAN_RUNNING: state_running(e, channel, mod, cfg); break;
    case mcCHAN_FAILED:
      a[0].McInitState = mcINIT_ERR_GLOBAL;
      a[1].McInitState = mcINIT_ERR_GLOBAL;
      break;
    default: break;
  }
  return McChannelNext::next;
}

}  // namespace mc
