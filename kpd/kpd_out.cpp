// The drive output of a drive-over-I/O axis (see kpd_out.h).
#include "kpd/kpd_out.h"

#include <cmath>
#include <cstdlib>

#include "drive/motion/act_pos.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/kpd_module.h"
#include "kpd/kpd_brake.h"
#include "kpd/kpd_init.h"
#include "kpd/kpd_pv.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

// Start values of the output scaling.
constexpr float kServoMaxOutputStart = 100000.0f;  // ParID 64201, units/s
constexpr uint32_t kOutDelayCycles = 5;            // ParID 64238 in cycles
// The thresholds of the boost and standstill outputs, of the cycle time.
constexpr float kSpeedThresholdFactor = 0.05f;
constexpr float kAccelThresholdFactor = 0.5f;

EncoderInterface* enc1() { return &glax->enc.itf[0]; }

KpdDrvIf* drive_if(KpdNodeCom* com) { return static_cast<KpdDrvIf*>(com->if_records[kIfDrv]); }

// Adds `units` to a position, carrying whole units into its integer part.
void pos_add(KpdPos* p, float units) {
  const float f = p->fraction + units;
  const float whole = std::floor(f);
  p->integer = i32_wrap_add(p->integer, f32_to_i32_sat(whole));
  p->fraction = f - whole;
}

// a - b in units, as one float.
float pos_diff(const KpdPos& a, const KpdPos& b) {
  return static_cast<float>(i32_wrap_sub(a.integer, b.integer)) + (a.fraction - b.fraction);
}

// The end of an emergency ramp: the movement ends, the brake engages and
// the controller switches off.
void ramp_end(KpdDriveOut& o) {
  SgenRecord& g = glax->sgen;
  g.common.move_active = 0;
  g.status &= ~(kStatusLagWarning | kStatusMoveActive);
  o.RampInit = 1;
  brake_on();
  glax->pctrl.state = kPctrlSwitchingOff;
}

// The direction factor of the output: ParID 872 and encoder 1's count
// direction.
int32_t out_sign(const KpdDriveOut& o) { return o.OutDir * (enc1()->dir < 0 ? -1 : 1); }

// The boost (A) and standstill (B) outputs of a stepper drive.
void step_outputs(KpdNodeCom* com, KpdDrvIf* d) {
  const KpdDriveOut& o = com->out;
  const float speed = std::fabs(o.StepThisCycle);
  const float change = std::fabs(o.StepChange);
  int16_t state = d->stepper_state;
  switch (state) {
    case kStepStandstill:
      if (speed > o.SpeedThreshold) state = kStepAccelerating;
      break;
    case kStepAccelerating:
      if (change < o.AccelThreshold) state = kStepAccelEnding;
      break;
    case kStepAccelEnding:
      if (change > o.AccelThreshold) {
        state = kStepAccelerating;
      } else {
        state = speed > o.SpeedThreshold ? kStepConstant : kStepStandstill;
      }
      break;
    case kStepConstant:
      if (change > o.AccelThreshold) {
        state = kStepAccelerating;
      } else if (speed < o.SpeedThreshold) {
        state = kStepStandstill;
      }
      break;
    default:
      state = kStepStandstill;
      break;
  }
  d->stepper_state = state;
  const bool boost = state == kStepAccelerating || state == kStepAccelEnding;
  *d->boost = boost ? 1 : 0;
  *d->standstill = state == kStepStandstill ? 1 : 0;
}

}  // namespace

void kpd_com_none(KpdNodeCom*) {}

int32_t kpd_out_delay_default_us() {
  return static_cast<int32_t>(kOutDelayCycles * tc_cycle_time_us);
}

void kpd_set_step_scaling(KpdDriveOut* out, uint32_t steps, uint32_t units, uint32_t revs) {
  // In double: the product of two values up to 2^31 stays exact enough and
  // cannot overflow.
  const auto s = static_cast<double>(steps);
  const auto u = static_cast<double>(units);
  const auto r = static_cast<double>(revs);
  out->StepsPerUnit = static_cast<float>(s * r / u);
  out->UnitsPerRev = static_cast<float>(u / r);
  out->UnitsPerRevInt = static_cast<int32_t>(units / revs);
  out->UnitsPerRevRem = static_cast<int32_t>(units % revs);
}

void kpd_init_drive_out(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  KpdAxisBlock& k = glax->kpd;
  o.OutPos = o.SimSave = o.LoopCorr = o.PredPrev = {0, 0.0f};
  o.StepThisCycle = o.StepPrev = o.StepChange = 0.0f;
  o.SimStepSave = {};
  const KpdDrvIf* d = drive_if(com);
  const uint16_t type = d != nullptr ? d->type : kIfTypeSimulated;
  o.FeedFwdFactor = type == kDrvTypeStepperEnc16 || type == kDrvTypeStepperEnc32 ? 0.0f : 1.0f;
  o.RampInit = 1;
  o.OutDir = 1;
  k.rot_dir = 0;
  o.SpeedThreshold = kSpeedThresholdFactor * tc_cycle_time;
  o.AccelThreshold = kAccelThresholdFactor * tc_cycle_time * tc_cycle_time;
  o.EncChangeSeen = o.ScalingChangeCount = o.ScalingChangeSeen = 0;
  o.PosOffsetInt = &o.PosOffset.integer;
  o.PosOffsetFrac = &o.PosOffset.fraction;
  k.drive_mode = 0;
  k.step_steps = k.step_units = k.step_revs = 1;
  o.RefRemainder = 0;
  o.StepsPerUnit = o.UnitsPerRev = 1.0f;
  o.UnitsPerRevInt = 1;
  o.UnitsPerRevRem = 0;
  k.servo_max_output = kServoMaxOutputStart;
  o.OutScale = static_cast<float>(kServoOutMax) / kServoMaxOutputStart;
  k.setpos_out_delay_us = kpd_out_delay_default_us();
}

void kpd_set_drive_functions(KpdNodeCom* com, uint16_t type) {
  KpdDriveOut& o = com->out;
  o.OutputFn = o.EmergencyRampFn = o.PositionLawFn = &kpd_com_none;
  switch (type) {
    case kDrvTypeStepper16:
    case kDrvTypeStepper32:
      o.OutputFn = &WriteOutputSm;
      o.EmergencyRampFn = &EmergencyRampSm;
      break;
    case kDrvTypeStepperEnc16:
    case kDrvTypeStepperEnc32:
      o.OutputFn = &WriteOutputSm;
      o.EmergencyRampFn = &EmergencyRampSm;
      o.PositionLawFn = &LRegFunctionServo;
      break;
    case kDrvTypeServo:
      o.OutputFn = &WriteOutputServo;
      o.EmergencyRampFn = &EmergencyRampServo;
      o.PositionLawFn = &LRegFunctionServo;
      break;
    default: break;
  }
}

// ---- input ----

void ReadInput(KpdNodeCom* com) {
  // A simulated drive has no inputs to read.
  if (com->lreg_hook == &kpd_lreg_simulation_cycle) return;
  read_dig_input(com);
  for (unsigned i : {kIfEnc1, kIfEnc2}) {
    // Encoder 2 only when it is bound to a variable.
    if (i == kIfEnc2 && com->if_hooks[kIfEnc2] != &kpd_cyc_EncIf) continue;
    EncoderInterface* enc = &glax->enc.itf[i];
    enc->ref_state = enc->mark_count != enc->mark_count_prev ? 1 : 0;
    enc->mark_count_prev = enc->mark_count;
    if (enc->err_state == 0) read_act_position(enc);
  }
  PctrlRecord& c = glax->pctrl;
  if (c.act_src_int == nullptr || c.act_src_frac == nullptr) return;
  const KpdPos act{*c.act_src_int, *c.act_src_frac};
  KpdAxisBlock& k = glax->kpd;
  // The first step has no previous position: its speed is 0, not the
  // distance from 0.
  if (k.act_prev_set == 0) {
    k.act_prev = act;
    k.act_prev_set = 1;
  }
  c.act_speed = pos_diff(act, k.act_prev) * inv_tc_cycle_time;
  k.act_prev = act;
  // The position controller's actual position (ParIDs 111/130).
  c.act_int = act.integer;
  c.act_frac = act.fraction;
}

// ---- servo ----

void WriteOutputServo(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  // To the nearest count, halves away from zero; -32768 is never output.
  int32_t v = f32_to_i32_sat(std::round(o.OutScale * o.SpeedOut));
  if (v > kServoOutMax) v = kServoOutMax;
  if (v < -kServoOutMax) v = -kServoOutMax;
  o.ServoOut = v;
  if (glax->pctrl.simulation != 0) {
    simulate_pos(static_cast<float>(v) * tc_cycle_time / o.OutScale);
    return;
  }
  KpdDrvIf* d = drive_if(com);
  if (d == nullptr || d->out16 == nullptr) return;
  moviq::put_u16le(d->out16, static_cast<uint16_t>(static_cast<int16_t>(v * out_sign(o))));
}

void LRegFunctionServo(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  PctrlRecord& c = glax->pctrl;
  float p = c.kv * c.lag_error;
  if (p > c.p_max) p = c.p_max;
  if (p < -c.p_max) p = -c.p_max;
  float headroom = c.i_max - std::fabs(p);
  if (headroom < 0.0f) headroom = 0.0f;
  float integral = c.integrator + c.kv * c.lag_error * c.tc_tn;
  if (integral > headroom) integral = headroom;
  if (integral < -headroom) integral = -headroom;
  c.integrator = integral;
  o.SpeedOut = integral + p + c.v_ff;
}

void EmergencyRampServo(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  if (o.RampInit != 0) {
    const SgenRecord& g = glax->sgen;
    const float decel = o.ServoOut >= 0 ? g.d_max_pos : g.d_max_neg;
    const int32_t step = f32_to_i32_sat(decel * tc_cycle_time * o.OutScale);
    o.RampStep = step < 1 ? 1 : step;
    o.RampInit = 0;
  }
  if (o.ServoOut == 0) {
    ramp_end(o);
    return;
  }
  if (o.ServoOut > 0) {
    o.ServoOut = o.ServoOut > o.RampStep ? o.ServoOut - o.RampStep : 0;
  } else {
    o.ServoOut = o.ServoOut < -o.RampStep ? o.ServoOut + o.RampStep : 0;
  }
  o.SpeedOut = o.ServoOut != 0 ? static_cast<float>(o.ServoOut) / o.OutScale : 0.0f;
}

// ---- stepper ----

void WriteOutputSm(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  KpdAxisBlock& k = glax->kpd;
  const auto revs = static_cast<int32_t>(k.step_revs);
  const auto steps_per_rev = static_cast<int32_t>(k.step_steps);
  float d = pos_diff(o.OutPos, o.RefPos);
  // The reference follows by at most one motor revolution per cycle; the
  // remainder of the units per revolution is carried in 1/64234 units.
  // The remainder stays within (-64234, 64234); its sum with the
  // revolution's remainder is formed in 64 bits.
  if (d >= o.UnitsPerRev) {
    int64_t rem = int64_t{o.RefRemainder} + o.UnitsPerRevRem;
    o.RefPos.integer = i32_wrap_add(o.RefPos.integer, o.UnitsPerRevInt);
    d -= o.UnitsPerRev;
    o.StepBase = i32_wrap_add(o.StepBase, steps_per_rev);
    if (rem >= revs) {
      o.RefPos.integer = i32_wrap_add(o.RefPos.integer, 1);
      rem -= revs;
    }
    o.RefRemainder = static_cast<int32_t>(rem);
  } else if (d < 0.0f) {
    int64_t rem = int64_t{o.RefRemainder} - o.UnitsPerRevRem;
    o.RefPos.integer = i32_wrap_sub(o.RefPos.integer, o.UnitsPerRevInt);
    d += o.UnitsPerRev;
    o.StepBase = i32_wrap_sub(o.StepBase, steps_per_rev);
    if (rem <= -revs) {
      o.RefPos.integer = i32_wrap_sub(o.RefPos.integer, 1);
      rem += revs;
    }
    o.RefRemainder = static_cast<int32_t>(rem);
  }
  o.RefPos.fraction = static_cast<float>(o.RefRemainder) / static_cast<float>(revs);
  const int32_t steps = i32_wrap_add(f32_to_i32_sat(d * o.StepsPerUnit), o.StepBase);
  o.StepChange = o.StepThisCycle - o.StepPrev;
  o.StepPrev = o.StepThisCycle;
  k.step_out_prev = k.step_out;
  k.step_out = steps;
  if (glax->pctrl.simulation != 0) {
    simulate_pos(static_cast<float>(i32_wrap_sub(steps, k.step_out_prev)) / o.StepsPerUnit);
    return;
  }
  KpdDrvIf* dr = drive_if(com);
  if (dr == nullptr) return;
  // The step output is a counter: it wraps at its width.
  const int32_t out = i32_wrap_mul(steps, out_sign(o));
  if (dr->out32 != nullptr) {
    moviq::put_u32le(dr->out32, static_cast<uint32_t>(out));
  } else if (dr->out16 != nullptr) {
    moviq::put_u16le(dr->out16, static_cast<uint16_t>(out));
  }
  if (dr->boost != nullptr && dr->standstill != nullptr) step_outputs(com, dr);
}

void WriteOutputSmOhneOffset(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  KpdAxisBlock& k = glax->kpd;
  PctrlRecord& c = glax->pctrl;
  const uint16_t enc_changes = static_cast<uint16_t>(glax->enc.change_count);
  if (enc_changes != o.EncChangeSeen || o.ScalingChangeCount != o.ScalingChangeSeen) {
    // The reference re-based on the whole load revolutions that encoder 1
    // has counted since its offset.
    const EncoderInterface* e = enc1();
    const double rel = static_cast<double>(i32_wrap_sub(c.act_int, e->homing_offset)) +
                       (static_cast<double>(c.act_frac) - static_cast<double>(e->frac_offset));
    const double q = std::trunc(rel / static_cast<double>(k.step_units));
    const int64_t whole = static_cast<int64_t>(q);
    o.RefPos = {static_cast<int32_t>(static_cast<uint32_t>(whole * int64_t{k.step_units})), 0.0f};
    o.RefRemainder = 0;
    o.StepBase = static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(whole) * k.step_steps * k.step_revs));
    o.EncChangeSeen = enc_changes;
    o.ScalingChangeSeen = o.ScalingChangeCount;
  }
  if (c.state == kPctrlOff || (c.state == kPctrlWaitSpeedCtrl && o.SwitchOnStep == 1)) {
    const SpfProfile& in = glax->sgen.spf;
    o.OutPos = {i32_wrap_sub(in.out_pos, *o.PosOffsetInt), 0.0f};
    pos_add(&o.OutPos, in.out_frac - *o.PosOffsetFrac);
  }
  WriteOutputSm(com);
}

void EmergencyRampSm(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  if (o.RampInit != 0) {
    const SgenRecord& g = glax->sgen;
    o.RampDecel = o.StepPrev >= 0.0f ? -g.d_max_pos * tc_cycle_time : g.d_max_neg * tc_cycle_time;
    o.RampSpeed = o.StepPrev * inv_tc_cycle_time;
    o.RampInit = 0;
  }
  float s = o.RampSpeed + o.RampDecel;
  // The ramp runs while the speed keeps the sign of the motion.
  const bool goes_on = (o.RampSpeed > 0.0f && s > 0.0f) || (o.RampSpeed < 0.0f && s < 0.0f);
  if (!goes_on) {
    ramp_end(o);
    s = 0.0f;
  }
  o.RampSpeed = s;
  o.StepThisCycle = s * tc_cycle_time;
  pos_add(&o.OutPos, o.StepThisCycle);
}

// ---- simulated plant ----

void simulate_pos(float units) {
  // A distance that is no number would stop the accumulator for good.
  if (!std::isfinite(units)) return;
  EncoderInterface* e = enc1();
  float& acc = glax->kpd.sim_incr_frac;
  acc += units * e->incr_per_unit;
  const int32_t whole = f32_to_i32_sat(acc);
  acc -= static_cast<float>(whole);
  e->counter = i32_wrap_add(e->counter, whole);
  const int64_t incr = e->incr > 0 ? e->incr : 1;
  const int64_t pos = int64_t{e->raw_pos} + whole;
  int64_t within = pos % incr;
  if (within < 0) within += incr;
  e->raw_pos = static_cast<int32_t>(within);
  e->rev_count = static_cast<int32_t>(int64_t{e->rev_count} + (pos - within) / incr);
  e->pos_diff = whole;
}

}  // namespace drv
