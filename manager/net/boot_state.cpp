// Drive boot states (see boot_state.h).
#include "boot_state.h"

#include "acyc_par_channel.h"
#include "drive_ident.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "net_phase.h"
#include "net_trace.h"
#include "oz/plk.h"
#include "plk_binding.h"

namespace man {

namespace {

constexpr uint8_t kRead = 0;
constexpr uint8_t kWrite = 1;
constexpr uint8_t kRequester = 0;
constexpr uint8_t kChannel = 0;
constexpr uint16_t kBootStateLength = 2;
constexpr uint16_t kBurnStatusLength = 1;
constexpr uint16_t kVantorIdCycleTimeMode = 12;
constexpr uint8_t kCycleTimeModeRetries = 3;
constexpr uint16_t kTraceNodeValue = 0xFFB0;
constexpr uint32_t kLoopPollTicks = 5;
constexpr uint32_t kAllPollTicks = 20;
constexpr uint32_t kBeforeChangeTicks = 1;
constexpr uint32_t kTicksPerSecondDiv = 100;
constexpr uint8_t kProtocolV1 = 1;

// The steps of the boot-state read.
enum BootReadStep : uint8_t {
  kStart = 0,
  kWaitNode = 1,
  kSend = 4,
  kAnswer = 5,
  kPause = 6,
  kStore = 9,
  kFinished = 10,
};

bool plk_library_knows_nodes(const NcModRecord* m) {
  return m->nc_list != nullptr && m->nc_list->plk_functions[ncPLK_GET_NODE_INFO] != nullptr;
}

bool timed_out(const NcModRecord* m, uint32_t timeout_ticks) {
  return nc_ticks_since(m->startup.step_start_tick) > timeout_ticks;
}

// A POWERLINK node that the library does not have in its configuration.
bool unknown_plk_node(NcModRecord* m, uint16_t state) {
  return !virtual_node(m) && state == PLK_STATE_NOT_EXISTING && plk_library_knows_nodes(m);
}

// Traces the node value that the library offers for the node, when it changed.
void trace_node_value(NcModRecord* m) {
  uint32_t v = 0;
  if (plk_node_value(m, &v) != 0 || v == m->startup.last_node_value) return;
  m->startup.last_node_value = v;
  uint8_t value[4];
  moviq::put_u32le(value, v);
  write_info_net_trace_pardat4B(m, ntKIND_NODE, 0, 0, kTraceNodeValue, value);
}

void pause_before_retry(NcModRecord* m, NcErrRecord* error) {
  *error = m->empty_error;
  m->startup.retry_tick = nc_ticks_now();
  m->startup.boot_read_step = kPause;
}

// One step; true when the machine goes on at once.
bool boot_read_step(NcModRecord* m, NcErrRecord* error, uint32_t timeout_ticks, uint8_t mode) {
  NcModStartup& s = m->startup;
  switch (s.boot_read_step) {
    case kStart:
      if ((mode == ncBOOT_READ_ASKED && s.boot_change_requested == 0) ||
          (mode == ncBOOT_READ_NOT_ASKED && s.boot_change_requested != 0)) {
        s.boot_read_step = kFinished;
        return true;
      }
      s.last_pl_state = ncPL_STATE_NONE;
      m->boot_state = ncBOOT_STATE_NONE;
      m->ni_step_reached = 0;
      s.boot_read_step = kWaitNode;
      return true;
    case kWaitNode: {
      if (virtual_node(m)) {
        s.boot_read_step = kSend;
        return true;
      }
      const uint16_t state = get_plState_and_write_change_into_net_trace(m);
      if (pl_state_communicating(state)) {
        s.boot_read_step = kSend;
        return true;
      }
      if (unknown_plk_node(m, state)) {
        *error = {0, ncERR_NODE_UNKNOWN, 0};
        s.boot_read_step = kFinished;
        return true;
      }
      // A node that is being started is given the whole time-out again.
      if (state == PLK_STATE_STARTING || state == PLK_STATE_PRE_OPERATIONAL) {
        s.step_start_tick = nc_ticks_now();
      }
      if (!timed_out(m, timeout_ticks)) return false;
      *error = {0, ncERR_ACYC_COMM_TIMEOUT, timeout_ticks / kTicksPerSecondDiv};
      s.boot_read_step = kFinished;
      return true;
    }
    case kSend:
      if (!virtual_node(m)) trace_node_value(m);
      if (acyc_requ(m, error, ncPAR_BOOT_STATE, kRead, 0, m->acyc.handle, kRequester, kChannel) ==
          0) {
        s.boot_read_step = kAnswer;
        return true;
      }
      if (timed_out(m, timeout_ticks)) {
        s.boot_read_step = kFinished;
      } else {
        pause_before_retry(m, error);
      }
      return true;
    case kAnswer:
      if (acyc_resp(m, error, ncPAR_BOOT_STATE, kRead, kBootStateLength, kChannel) != 0) {
        return false;
      }
      if (m->acyc.answer_par_id == ncPAR_BOOT_STATE) {
        const bool up = virtual_node(m) || pl_state_communicating(get_plState_NcMod(m));
        s.boot_read_step = up ? kStore : kWaitNode;
      } else if (!timed_out(m, timeout_ticks)) {
        pause_before_retry(m, error);
      } else {
        s.boot_read_step = kFinished;
      }
      return true;
    case kPause:
      if (!virtual_node(m) && get_plState_NcMod(m) != s.last_pl_state) {
        s.boot_read_step = kWaitNode;
        return true;
      }
      if (nc_ticks_since(s.retry_tick) < ncBOOT_RETRY_PAUSE_TICKS) return false;
      s.boot_read_step = kWaitNode;
      return true;
    case kStore:
      m->boot_state = moviq::get_u16le(acyc_response_data(m));
      s.boot_read_step = kFinished;
      return true;
    default:
      s.boot_read_step = kFinished;
      return false;
  }
}

// Sends a boot-state change and waits for its answer (no retries).
uint16_t send_change(NcModRecord* m, NcErrRecord* error, uint16_t target) {
  if (target == ncBOOT_STATE_OPERATING) {
    moviq::put_u16le(acyc_request_data(m), ncBOOT_START_OS_VALUE);
    return acyc_requ_wait_resp(m, error, ncPAR_CHANGE_BOOT_STATE, kWrite, kBootStateLength, 0,
                               kRequester, kChannel, 0);
  }
  return acyc_requ_wait_resp(m, error, ncPAR_SW_RESET, kWrite, 0, 0, kRequester, kChannel, 0);
}

uint8_t change_phase(uint16_t target) {
  return target == ncBOOT_STATE_OPERATING ? ncNET_PHASE_OS_START : ncNET_PHASE_RESET;
}

// Reads ParID 1052 untraced (no retries): true with the boot state.
bool poll_boot_state(NcModRecord* m, NcErrRecord* error, uint16_t* state) {
  m->acyc.suppress_trace = 1;
  if (acyc_requ_wait_resp(m, error, ncPAR_BOOT_STATE, kRead, 0, kBootStateLength, kRequester,
                          kChannel, 0) != 0) {
    return false;
  }
  *state = moviq::get_u16le(acyc_response_data(m));
  return true;
}

// Reads the burn status (ParID 1054): true with it.
bool read_burn_status(NcModRecord* m, NcErrRecord* error, uint8_t* status) {
  if (acyc_requ_wait_resp(m, error, ncPAR_BURN_STATUS, kRead, 0, kBurnStatusLength, kRequester,
                          kChannel, 0) != 0) {
    return false;
  }
  *status = acyc_response_data(m)[0];
  return true;
}

enum class ChangeEnd : uint8_t { kPhase, kNoPhase };

// The change of one module of ChangeBootStateAllNcMod once it is asked.
// The time-out runs from the first failed write: a failed resend does not
// start it again, so a drive that never reaches the target cannot hold the
// idle task for ever.
ChangeEnd change_one(NcModRecord* m, uint16_t target, uint8_t only_pending, uint8_t skip) {
  NcModStartup& s = m->startup;
  NcErrRecord* error = &s.init_err_rec;
  nc_wait_ticks(kBeforeChangeTicks);
  bool first_failure = true;
  uint32_t failed_at = 0;
  for (;;) {
    m->boot_state = ncBOOT_STATE_NONE;
    if (send_change(m, error, target) == 0) return ChangeEnd::kPhase;
    if (first_failure) {
      failed_at = nc_ticks_now();
      first_failure = false;
    }
    nc_wait_ticks(kLoopPollTicks);
    bool read = false;
    uint16_t state = 0;
    while (!read) {
      if (pl_state_communicating(get_plState_NcMod(m))) read = poll_boot_state(m, error, &state);
      if (read) break;
      nc_wait_ticks(kLoopPollTicks);
      if (nc_ticks_since(failed_at) > ncBOOT_TIMEOUT_TICKS) return ChangeEnd::kPhase;
    }
    m->boot_state = state;
    write_info_net_trace(m, 0, 0, ncPAR_BOOT_STATE, state, 0, 0);
    if (nc_ticks_since(failed_at) > ncBOOT_TIMEOUT_TICKS) return ChangeEnd::kPhase;
    if (state == target && (skip != 0 || only_pending == 0)) return ChangeEnd::kPhase;
    if (skip == 0 && only_pending != 0) {
      uint8_t burn = 0;
      if (read_burn_status(m, error, &burn) && burn != ncBURN_DONE) {
        *error = m->empty_error;
        return ChangeEnd::kNoPhase;
      }
    }
    if (s.plk_protocol == kProtocolV1 && m->nc_list->startup.boot_delay != 0 && only_pending == 0) {
      enter_boot_err_rec(
          m, target == ncBOOT_STATE_OPERATING ? ncERR_DELAY_OS_START : ncERR_DELAY_RESET, 0);
    }
    *error = m->empty_error;
  }
}

// The modules of the list from the last to the first.
template <typename Fn>
void for_each_module_backwards(NcList* list, Fn fn) {
  uint32_t count = 0;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) ++count;
  for (uint32_t i = count; i > 0; --i) {
    NcModRecord* m = list->first_module;
    for (uint32_t k = 1; k < i; ++k) m = m->next;
    fn(m);
  }
}

}  // namespace

uint16_t ReadBootStateNcMod(NcModRecord* module, NcErrRecord* error, uint32_t timeout_ticks,
                            uint8_t mode) {
  while (module->startup.boot_read_step != kFinished) {
    if (!boot_read_step(module, error, timeout_ticks, mode)) return 0;
  }
  return 1;
}

void ReadBootStateAllNcMod(NcList* list, uint32_t timeout_ticks, uint8_t mode) {
  nc_wait_ticks(kAllPollTicks);
  list->startup.boot_answer_any = 0;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (module_left_out(m)) {
      m->startup.boot_read_step = kFinished;
    } else {
      m->startup.boot_read_step = kStart;
      m->startup.step_start_tick = nc_ticks_now();
    }
  }
  for (;;) {
    bool all_finished = true;
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      NcModStartup& s = m->startup;
      if (s.init_excluded != 0) s.boot_read_step = kFinished;
      if (s.boot_read_step == kFinished) continue;
      if (ReadBootStateNcMod(m, &s.init_err_rec, timeout_ticks, mode) == 0) {
        all_finished = false;
      } else if (s.init_err_rec.error != 0) {
        s.boot_retry = 1;
      } else {
        list->startup.boot_answer_any = 1;
      }
    }
    if (all_finished) return;
    nc_wait_ticks(kAllPollTicks);
  }
}

uint16_t ReadBootState_WithLoop(NcModRecord* module, NcErrRecord* error, uint32_t timeout_ticks) {
  if (error->error != 0 || module->startup.init_error != 0) return 1;
  module->startup.boot_read_step = kStart;
  module->startup.step_start_tick = nc_ticks_now();
  while (ReadBootStateNcMod(module, error, timeout_ticks, ncBOOT_READ_ALL) == 0) {
    nc_wait_ticks(kLoopPollTicks);
  }
  return error->error != 0 ? 1 : 0;
}

uint16_t ReadBootStateStepFunction(NcModRecord* module, NcErrRecord* error) {
  if (unknown_plk_node(module, get_plState_NcMod(module))) {
    *error = {0, ncERR_NODE_UNKNOWN, 0};
    return 1;
  }
  return ReadBootState_WithLoop(module, error, ncBOOT_TIMEOUT_TICKS);
}

void ChangeBootStateAllNcMod(NcList* list, uint16_t target, uint8_t only_pending, uint8_t skip) {
  list->startup.boot_change_any = 0;
  for_each_module_backwards(list, [&](NcModRecord* m) {
    NcModStartup& s = m->startup;
    s.boot_change_requested = 0;
    if (module_left_out(m)) return;
    if (skip != 0 && m->boot_state == target) return;
    if (only_pending != 0 && s.pending_ncsys_mod == 0) return;
    s.boot_change_requested = 1;
    list->startup.boot_change_any = 1;
    if (target == ncBOOT_STATE_OPERATING && drive_cycle_time_mode_ok(m, &s.init_err_rec) == 0) {
      return;
    }
    if (change_one(m, target, only_pending, skip) == ChangeEnd::kPhase) {
      s.init_err_rec = m->empty_error;
      if (only_pending == 0) set_net_phase(m, change_phase(target));
    }
    if (target == ncBOOT_STATE_OPERATING) s.boot_state32_reached = 1;
  });
}

uint16_t ChangeBootState(NcModRecord* module, NcErrRecord* error, uint16_t target,
                         uint8_t only_pending, uint8_t skip) {
  NcModStartup& s = module->startup;
  if (skip != 0 && module->boot_state == target) return 0;
  if (only_pending != 0 && s.pending_ncsys_mod == 0) return 0;
  if (target == ncBOOT_STATE_OPERATING && drive_cycle_time_mode_ok(module, error) == 0) return 1;
  if (send_change(module, error, target) != 0) {
    // The drive may reset before it answers; only a later protocol says so.
    if (virtual_node(module) || s.plk_protocol <= kProtocolV1) return 1;
    *error = module->empty_error;
  }
  if (only_pending == 0) set_net_phase(module, change_phase(target));
  if (ReadBootState_WithLoop(module, error, ncBOOT_TIMEOUT_TICKS) != 0) return 1;
  if (module->boot_state == target) {
    if (target == ncBOOT_STATE_OPERATING) s.boot_state32_reached = 1;
    return 0;
  }
  *error = {0, target == ncBOOT_STATE_OPERATING ? ncERR_BOOT_AFTER_OS : ncERR_BOOT_AFTER_RESET,
            module->boot_state};
  return 1;
}

void TestBootStateAllNcMod(NcList* list, uint16_t expected) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (module_left_out(m)) continue;
    if (m->boot_state == expected) {
      m->startup.boot_state_at_init = expected;
    } else {
      m->startup.init_err_rec = {
          0, expected == ncBOOT_STATE_OPERATING ? ncERR_BOOT_AFTER_OS : ncERR_BOOT_AFTER_RESET,
          m->boot_state};
    }
  }
}

uint16_t TestVantorResetAfterNcSysDL_NcMod(NcModRecord* module, NcErrRecord* error) {
  if (module_left_out(module) || error->error != 0 || module->boot_state != ncBOOT_STATE_LOADER) {
    return 0;
  }
  uint8_t burn = 0;
  if (!read_burn_status(module, error, &burn)) return 1;
  if (burn != ncBURN_DONE) return 0;
  *error = {0, ncERR_MANUAL_RESTART, 0};
  return 1;
}

void TestVantorResetAfterNcSysDL_AllNcMod(NcList* list) {
  if (list->startup.sw_reset_after_dl != 0) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->if_code != (ncIF_CODE_BASE + ncIF_POWERLINK) || virtual_node(m)) continue;
    TestVantorResetAfterNcSysDL_NcMod(m, &m->startup.init_err_rec);
  }
}

uint16_t drive_cycle_time_mode_ok(NcModRecord* module, NcErrRecord* error) {
  NcModStartup& s = module->startup;
  if (virtual_node(module) || module->if_code != (ncIF_CODE_BASE + ncIF_POWERLINK) ||
      s.plk_cycle_time_mode == 0) {
    return 1;
  }
  if (s.vantor_id != kVantorIdCycleTimeMode) {
    *error = {0, ncERR_CYCLE_TIME_HW, 0};
    return 0;
  }
  acyc_request_data(module)[0] = s.plk_cycle_time_mode;
  if (acyc_requ_wait_resp(module, error, ncPAR_CYCLE_TIME_MODE, kWrite, 1, 0, kRequester,
                          kChannel, kCycleTimeModeRetries) != 0) {
    return 0;
  }
  s.cycle_time_mode = s.plk_cycle_time_mode;
  return 1;
}

}  // namespace man
