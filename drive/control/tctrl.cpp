// The torque control mode: its start and switch-off, the cyclic function
// with the torque ramp, the ramped speed window and the end-switch
// supervision, and the mode's ParIDs.
#include <cfloat>
#include <cstddef>

#include "drive/control/ctrl_state.h"
#include "drive/control/sctrl.h"
#include "drive/control/torque.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = 1.1920929e-7f;
// The current scaling factor of the current loop: the simulated drive does
// not scale its currents.
constexpr float kCurrentScale = 1.0f;

TorqueControl& tq() { return glax->tctrl; }

bool listed(const TorqueControl& t) { return t.cyc_el.function != nullptr; }

// `x` moved toward `target` by at most `step`, never past it.
float step_toward(float x, float target, float step) {
  if (x < target) return x + step < target ? x + step : target;
  if (x > target) return x - step > target ? x - step : target;
  return x;
}

// An enable input bound again to the ParID its controller keeps (a constant
// one for 0). The ParID was checked when it was written; should it no
// longer resolve, the controller is enabled rather than held for ever.
I4Source enable_source(uint16_t parid) {
  I4Source input = i4_word_source(&dummy_one);
  if (parid != 0 && get_i4_ptr_rd(&input, parid) != 0) input = i4_word_source(&dummy_one);
  return input;
}

void tctrl_start() {
  TorqueControl& t = tq();
  if (listed(t)) return;  // running or still switching off
  t.state = kTctrlActive;
  t.flags = kTctrlFlagActive;
  // The ramps start from the present torque and speed.
  t.isq_out = glax->ireg.isq;
  t.trq_ramped = tctrans_trq(t.isq_out);
  t.vmax_ramped = t.vmin_ramped = glax->sctrl.act_speed;
  CtrlRecord& c = glax->ctrl;
  c.isq_src_int = &dummy_zero;
  c.isq_src_frac = &t.isq_out;
  glax->sctrl.enable = kI4SourceZero;
  glax->pctrl.enable_input = kI4SourceZero;
  enter_cycsysfct_front(&t.cyc_el, &tctrl_cycle, nullptr);
}

// The end switch that the axis runs into (4008, 4009), or 0.
uint16_t end_switch_error() {
  const SgenRecord& g = glax->sgen;
  if (g.ignore_limit_switch != 0) return 0;
  const float v = glax->pctrl.act_speed;  // units/s
  if (g.pos_limit_switch != 0 && v > kEps) return kErrPosLimitSwitch;
  if (g.neg_limit_switch != 0 && v < -kEps) return kErrNegLimitSwitch;
  return 0;
}

// One cycle of the running mode: the next state.
uint16_t active_step(TorqueControl& t) {
  uint16_t next = kTctrlActive;
  if (glax->sgen.ctrl_status == 0) {
    next = kTctrlRestoreSpeedCtrl;  // the controller went off; the step still runs
  } else if (const uint16_t error = end_switch_error(); error != 0) {
    pmod_write_error_fifo(error, nullptr);
    init_abort_drive_event_bit(&glax->sgen.common);
    next = kTctrlRestoreSpeedCtrl;
  }
  const float dt = tc_cycle_time;
  const float set = *t.set_src;
  uint32_t flags = t.flags & kTctrlFlagActive;
  if (t.trq_ramped == set) flags |= kTctrlFlagTorqueReached;
  t.trq_ramped = step_toward(t.trq_ramped, set, t.trq_ramp * dt);
  t.vmax_ramped = step_toward(t.vmax_ramped, t.vlim_max, t.vlim_ramp * dt);
  t.vmin_ramped = step_toward(t.vmin_ramped, t.vlim_min, t.vlim_ramp * dt);
  float isq = tctrans_isq(t.trq_ramped) * kCurrentScale;
  const float n = glax->sctrl.act_speed;
  const float kv = glax->sctrl.kp_eff;
  if (n >= t.vmax_ramped) {
    isq += (t.vmax_ramped - n) * kv;
    flags |= kTctrlFlagSpeedLimit;
  } else if (n <= t.vmin_ramped) {
    isq += (t.vmin_ramped - n) * kv;
    flags |= kTctrlFlagSpeedLimit;
  }
  t.isq_out = isq;
  t.flags = flags;
  return next;
}

// ---- ParID handlers ----

void tctrl_wr_tctrl_cmd(ParIdWrRec* rec) {
  switch (rec_u16(rec)) {
    case kTctrlCmdStart:
      tctrl_start();
      break;
    case kTctrlCmdStop:
      tctrl_off();
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      break;
  }
}

void tctrl_wr_tctrl_trq_set_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const float* source = nullptr;
  if (get_r4_ptr_rd(&source, parid) != 0) return;  // the previous source stays
  tq().set_src = source;
  tq().set_parid = parid;
}

// The torque set value may have either sign; a value that is not a number
// is refused.
void tctrl_wr_tctrl_trq_set(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) == 0) tq().set_value = v;
}

void tctrl_wr_tctrl_ramp(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  if (rec->parid == id::tctrl_torque_ramp) {
    tq().trq_ramp = v;
  } else {
    tq().vlim_ramp = v;
  }
}

// A limit that would cross the other one is ignored. A limit that comes
// down jumps to the present speed and ramps on from there; one that goes up
// takes effect at once while the speed is inside the window.
void tctrl_wr_tctrl_vlim_max_set(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  TorqueControl& t = tq();
  if (v < t.vlim_min) return;
  t.vlim_max = v;
  const float n = glax->sctrl.act_speed;
  if (t.vmax_ramped > n) t.vmax_ramped = v > n ? v : n;
}

void tctrl_wr_tctrl_vlim_min_set(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  TorqueControl& t = tq();
  if (v > t.vlim_max) return;
  t.vlim_min = v;
  const float n = glax->sctrl.act_speed;
  if (t.vmin_ramped < n) t.vmin_ramped = v < n ? v : n;
}

#define AX(member) offsetof(DrvAxisRecord, tctrl.member)
const ParIdBinding kBindings[] = {
    {id::tctrl_cmd, 0, &tctrl_wr_tctrl_cmd},
    {id::tctrl_parid_torque_set_val, AX(set_parid), &tctrl_wr_tctrl_trq_set_parid},
    {id::tctrl_torque_set_val, AX(set_value), &tctrl_wr_tctrl_trq_set},
    {id::tctrl_torque_ramp, AX(trq_ramp), &tctrl_wr_tctrl_ramp},
    {id::tctrl_lower_speed_limit, AX(vlim_min), &tctrl_wr_tctrl_vlim_min_set},
    {id::tctrl_upper_speed_limit, AX(vlim_max), &tctrl_wr_tctrl_vlim_max_set},
    {id::tctrl_speed_limit_ramp, AX(vlim_ramp), &tctrl_wr_tctrl_ramp},
    {id::tctrl_status, AX(flags), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> tctrl_bindings() { return kBindings; }

void init_tctrl_first() {
  TorqueControl& t = tq();
  t.set_src = &t.set_value;
  t.set_parid = id::tctrl_torque_set_val;
}

void tctrl_off() {
  TorqueControl& t = tq();
  if (t.state == kTctrlActive) t.state = kTctrlRestoreSpeedCtrl;
}

bool tctrl_active() { return (tq().flags & kTctrlFlagActive) != 0; }

void tctrl_cycle(void*) {
  TorqueControl& t = tq();
  uint16_t next = t.state;
  switch (t.state) {
    case kTctrlActive:
      next = active_step(t);
      break;
    case kTctrlRestoreSpeedCtrl:
      glax->sctrl.enable = enable_source(glax->sctrl.enable_parid);
      next = kTctrlRestoreCurrent;
      break;
    case kTctrlRestoreCurrent:
      // One cycle after the speed controller, which has taken over the
      // present q current without a step.
      glax->ctrl.isq_src_int = &dummy_zero;
      glax->ctrl.isq_src_frac = &glax->sctrl.output;
      glax->pctrl.enable_input = enable_source(glax->pctrl.enable_parid);
      t.flags = 0;
      next = kTctrlOff;
      break;
    default:
      break;
  }
  t.state = next;
  if (next == kTctrlOff) delete_cycfct_el(&t.cyc_el);
}

}  // namespace drv
