// Network phases and communication waits (see net_phase.h).
#include "net_phase.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_err_rec.h"
#include "net_trace.h"
#include "oz/anchor.h"
#include "oz/plk.h"
#include "oz/rtk.h"
#include "plk_binding.h"

namespace man {

namespace {

constexpr uint32_t kTickUs = 10000;
constexpr uint16_t kIfCodeKpd = 0x8081;
constexpr uint8_t kIfKindSimulated = 2;  // NcModRecord::if_kind of simulated drives
constexpr uint16_t kNetInitStepOperational = 800;
constexpr uint32_t kCycInitDelayFactor = 5;  // × the module's 100-ms cycle count
constexpr uint16_t kParBootState = 1052;
constexpr uint8_t kSemaTaken = 0x01;
constexpr uint32_t kStatusTraceBytes = 7;
constexpr uint16_t kObjAxisFirst = 0;
constexpr uint16_t kObjVaxisFirst = 3;
constexpr uint16_t kObjModuleFirst = 6;

bool mapped_to_app_variable(const NcObjRecord* o) {
  const auto* d = static_cast<const NcDeplRecord*>(o->depl);
  return d != nullptr && d->app_variable != nullptr;
}

// An axis that the NC-test tool holds in exclusive mode with a copy of its
// structure keeps taking the tool's commands.
constexpr uint8_t kObjFlagTestCopy = 0x01;
bool held_by_nc_test(const NcObjRecord* o) { return (o->flags & kObjFlagTestCopy) != 0; }

void take_semaphores(NcObjRecord* o) {
  o->cmd.semaphore = static_cast<uint8_t>(o->cmd.semaphore | kSemaTaken);
  o->hprio.semaphore = static_cast<uint8_t>(o->hprio.semaphore | kSemaTaken);
}

void release_semaphores(NcObjRecord* o) {
  o->cmd.semaphore = static_cast<uint8_t>(o->cmd.semaphore & ~kSemaTaken);
  o->hprio.semaphore = static_cast<uint8_t>(o->hprio.semaphore & ~kSemaTaken);
}

void set_block(NcObjRecord* o, uint8_t bits) { o->block = static_cast<uint8_t>(o->block | bits); }

// Every object of the module: the nine records that follow its first one.
template <typename Fn>
void for_each_object(NcModRecord* m, Fn fn) {
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) fn(o);
}

void open_objects(NcModRecord* m) {
  for_each_object(m, [](NcObjRecord* o) {
    if (o->channel_exists == 0) return;
    o->retry_on_busy = 1;
    o->block = static_cast<uint8_t>(o->block & ~(ncBLOCK_NET | ncBLOCK_APPVAR));
    release_semaphores(o);
  });
}

void phase_operational(NcModRecord* m) {
  NcModStartup& s = m->startup;
  s.operational = 1;
  s.init_request_phase = ncNET_PHASE_OPERATIONAL;
  open_objects(m);
  m->ni_step_reached = kNetInitStepOperational;
  s.cmd_sema = 0;
  m->ni_step = 0;
  m->ni_restart = 0;
  m->ni_wait = kCycInitDelayFactor * m->cycles_100ms;
  s.service_ready = 1;
  m->acyc.transfer_trace = 1;
  m->netinit_kind = 0;
}

// Phase 1: the channels' parameter slots start afresh with a harmless read
// of the boot state, and every object refuses commands.
void phase_configured(NcModRecord* m) {
  m->acyc.transfer_trace = 0;
  for (uint32_t c = 0; c < ncMOD_CHANNELS; ++c) {
    NcCycParRequest& r = m->channels[c].cyc_request;
    r = NcCycParRequest{};
    r.par_id = kParBootState;
    CycFrameToDrv& to = m->frames[c].to_drv;
    to.par_id = kParBootState;
    to.command = 0;
    to.toggle = 0;
    std::memset(m->status[c].trace_entry, 0, kStatusTraceBytes);
  }
  m->startup.service_ready = 0;
  m->startup.cmd_sema = 1;
  for_each_object(m, [](NcObjRecord* o) {
    o->retry_on_busy = 0;
    set_block(o, ncBLOCK_NET);
    take_semaphores(o);
  });
}

// Phase 0: the objects that an application holds as its variable and those
// in the NC test's exclusive mode with copy stay open; every other object
// refuses commands.
void phase_down(NcModRecord* m) {
  m->startup.last_pl_state = ncPL_STATE_NONE;
  m->ni_last_traced = ncPL_STATE_NONE;
  for_each_object(m, [](NcObjRecord* o) {
    if (mapped_to_app_variable(o) || held_by_nc_test(o)) {
      o->retry_on_busy = 1;
      set_block(o, ncBLOCK_APPVAR | ncBLOCK_NET);
      release_semaphores(o);
    } else {
      o->retry_on_busy = 0;
      take_semaphores(o);
      set_block(o, ncBLOCK_NET);
    }
  });
  m->startup.cmd_sema = 0;
  m->startup.service_ready = 0;
  m->netinit_kind = 0;
}

void show_in_axis(const NcModRecord* m, NcObjRecord* o, uint8_t phase) {
  auto* u = static_cast<MOVIQAXIS_typ*>(o->user);
  const NcModStartup& s = m->startup;
  if (o->channel_exists != 0) {
    if (phase != ncNET_PHASE_OPERATIONAL) {
      u->net_init_started = phase;  // 173: the phase
      u->net_initialised = 0;       // 172
      u->net_init_status = s.service_ready;  // 174
    }
    u->net_restart = s.boot_state32_reached;  // 175
  } else {
    u->net_initialised = 0;
    u->net_init_started = 0;
    u->net_init_status = 0;
    u->net_restart = 0;
  }
  if (phase != ncNET_PHASE_DOWN) u->network_init_flags = m->network_init.flags;
  u->network_init_word = u->net_initialised == 1 ? m->own_output_class : m->ni_step_reached;
}

void show_in_vaxis(const NcModRecord* m, NcObjRecord* o, uint8_t phase) {
  auto* u = static_cast<MOVIQAXIS_typ*>(o->user);
  if (o->channel_exists != 0) {
    if (phase != ncNET_PHASE_OPERATIONAL) {
      u->net_init_started = phase;
      u->net_initialised = 0;
    }
    u->net_restart = m->startup.boot_state32_reached;
  } else {
    u->net_initialised = 0;
    u->net_init_started = 0;
    u->net_restart = 0;
  }
}

void show_in_module_obj(NcObjRecord* o, uint8_t phase) {
  auto* u = static_cast<NcModuleObj*>(o->user);
  if (o->channel_exists != 0) {
    if (phase != ncNET_PHASE_OPERATIONAL) {
      u->net_phase = phase;
      u->net_init = 0;
    }
  } else {
    u->net_phase = 0;
    u->net_init = 0;
  }
}

uint16_t (*bound_pl_state(const NcModRecord* m))(uint32_t) {
  const NcList* list = m->nc_list;
  if (list == nullptr || list->plk_functions[ncPLK_STATE] == nullptr) return nullptr;
  return reinterpret_cast<decltype(&plState)>(list->plk_functions[ncPLK_STATE]);
}

}  // namespace

uint32_t nc_ticks_now() {
  uint8_t** anchor = GetRpsAnchorAddress(0);
  if (anchor == nullptr || *anchor == nullptr) return 0;
  return moviq::get_u32le(*anchor + OZ_ANCHOR_TIME_WORD);
}

void nc_wait_ticks(uint32_t ticks) { RtkSleepTaskUsec(ticks * kTickUs); }

bool virtual_node(const NcModRecord* module) {
  return module->acyc.virtual_if != 0 || module->if_kind == kIfKindSimulated ||
         module->if_code == kIfCodeKpd;
}

bool module_left_out(const NcModRecord* module) {
  const NcModStartup& s = module->startup;
  return s.init_error != 0 || s.init_err_rec.error != 0 || s.init_excluded != 0;
}

bool pl_state_communicating(uint16_t state) {
  return state == PLK_STATE_ACYCLIC || state == PLK_STATE_OPERATIONAL || state == 7 || state == 8;
}

void set_global_phase(NcList* list, uint8_t phase) {
  if (list != nullptr && list->net_global != nullptr) {
    static_cast<ncNET_GLOBAL*>(list->net_global)->net_phase = phase;
  }
}

void set_net_phase(NcModRecord* module, uint8_t phase) {
  if (module == nullptr) return;
  write_info_net_trace(module, 0, 0, ncTRACE_NET_PHASE, phase, 0, 0);
  NcModStartup& s = module->startup;
  // The module's network-initialised byte, which the cycle hook copies into
  // its axes: set when the module reaches operation, else clear.
  if (phase == ncNET_PHASE_OPERATIONAL) {
    phase_operational(module);
    module->netinit_done = 1;
    module->netinit_started = 0;
  } else {
    s.operational = 0;
    module->netinit_done = 0;
    if (phase == ncNET_PHASE_DOWN || phase == ncNET_PHASE_CONFIGURED) s.init_request_phase = phase;
    if (phase == ncNET_PHASE_CONFIGURED) phase_configured(module);
    if (phase == ncNET_PHASE_DOWN) phase_down(module);
    // The steps of a new initialisation stop the library's task-class work
    // on the module until its cyclic operation runs again.
    if (phase > ncNET_PHASE_CONFIGURED) module->cyc_task_byte = 0;
  }
  module->net_phase = phase;
  s.operational_copy = s.operational;
  for_each_object(module, [&](NcObjRecord* o) {
    if (o->user == nullptr) return;
    if (o->index >= kObjModuleFirst) {
      show_in_module_obj(o, phase);
    } else if (o->index >= kObjVaxisFirst) {
      show_in_vaxis(module, o, phase);
    } else if (o->index >= kObjAxisFirst) {
      show_in_axis(module, o, phase);
    }
  });
}

uint16_t get_plState_NcMod(const NcModRecord* module) {
  if (module == nullptr) return PLK_STATE_NOT_EXISTING;
  if (virtual_node(module)) return PLK_STATE_OPERATIONAL;
  const auto state = bound_pl_state(module);
  if (state == nullptr) return PLK_STATE_NOT_EXISTING;
  return state(module->startup.plk_ident);
}

uint16_t get_plState_and_write_change_into_net_trace(NcModRecord* module) {
  if (module == nullptr) return PLK_STATE_NOT_EXISTING;
  if (virtual_node(module)) return PLK_STATE_OPERATIONAL;
  const uint16_t state = get_plState_NcMod(module);
  if (state != module->startup.last_pl_state) {
    write_info_net_trace(module, 0, 0, ncTRACE_PL_STATE, state, 0, 0);
    module->startup.last_pl_state = state;
  }
  return state;
}

void enter_boot_err_rec(NcModRecord* module, uint16_t error, uint32_t info) {
  NcErrRecord& r = module->startup.boot_err_rec;
  r = {0, error, info};
  write_err_rec_all(module, &r, 0, 1);
  r = module->empty_error;
}

uint16_t WaitPlkCycCommEnable(NcModRecord* module) {
  if (virtual_node(module)) return 0;
  if (get_plState_and_write_change_into_net_trace(module) == PLK_STATE_OPERATIONAL) return 0;
  if (nc_ticks_since(module->startup.step_start_tick) <= ncCYC_COMM_TIMEOUT_TICKS) return 1;
  enter_boot_err_rec(module, ncERR_CYC_COMM_TIMEOUT, ncCYC_COMM_TIMEOUT_INFO);
  return 0;
}

void WaitForState_NcMod(NcModRecord* module, NcModWaitFn fn, uint8_t delay) {
  if (module == nullptr || fn == nullptr) return;
  if (delay != 0) nc_wait_ticks(ncWAIT_PRE_DELAY_TICKS);
  NcModStartup& s = module->startup;
  s.wait_active = 1;
  s.last_pl_state = ncPL_STATE_NONE;
  s.step_start_tick = nc_ticks_now();
  while (fn(module) != 0) nc_wait_ticks(ncWAIT_POLL_TICKS);
  s.wait_active = 0;
}

void WaitForState_AllNcMod(NcList* list, NcModWaitFn fn, uint8_t delay) {
  if (list == nullptr || fn == nullptr) return;
  if (delay != 0) nc_wait_ticks(ncWAIT_PRE_DELAY_TICKS);
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    NcModStartup& s = m->startup;
    s.wait_active = 0;
    if (module_left_out(m)) continue;
    s.wait_active = 1;
    s.last_pl_state = ncPL_STATE_NONE;
    s.step_start_tick = nc_ticks_now();
  }
  for (;;) {
    bool waiting = false;
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (m->startup.wait_active == 0) continue;
      if (fn(m) == 0) {
        m->startup.wait_active = 0;
      } else {
        waiting = true;
      }
    }
    if (!waiting) return;
    nc_wait_ticks(ncWAIT_POLL_TICKS);
  }
}

}  // namespace man
