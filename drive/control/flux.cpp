// Flux control and field weakening (see flux.h).
#include "drive/control/flux.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/ireg.h"
#include "drive/control/sctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"

namespace drv {

namespace {

constexpr float kEps = 1.1920929e-7f;
// This is `kEps` squared. Law 5 divides by the square of the speed, and at this bound that square
// is about 2e-28, still well inside the normal range of a float.
constexpr float kTinySpeed = 1.4210855e-14f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kReserveDefault = 0.83f;
constexpr float kBuildUpDone = 0.99f;
constexpr float kRampUf = 0.2f;
constexpr float kRampVector = 0.5f;
constexpr float kFreqFilterTime = 0.04f;  // s
constexpr uint16_t kMotorTypeInduction = 1;
constexpr uint16_t kSetSourceDefault = 257;
constexpr uint32_t kFluxModeUpperBit = kFluxModeSpeedUpper;

FluxCtrlData& fx() { return glax->flux; }
CtrlRecord& ctrl() { return glax->ctrl; }

// Read from the ParID row on each call, so a changed motor type takes effect at the next call. The
// data in the flux record match the new type only after `flux_motor_init` has run again.
bool induction_motor() { return parid_row_u16(parid::id::motor_type) == kMotorTypeInduction; }

// The speed-loop cycle time: the time between two flux steps.
float step_time() { return glax->ctrl.sctrl_cycle_time; }

// The upper bound is applied last, so it wins if the bounds are crossed: a value of 3 with the
// bounds 5 and 2 gives 2. A NaN passes through unchanged.
float clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// a / b, or 0 when b is (near) zero or the quotient is not finite.
float div_or_zero(float a, float b) {
  // The bound is absolute, not relative to `a`: a divisor of 1e-7 already gives 0. A NaN divisor
  // passes this test and is caught by the finite check below.
  if (std::fabs(b) <= kEps) return 0.0f;
  const float q = a / b;
  return std::isfinite(q) ? q : 0.0f;
}

// A rate 1/t per second, 0 for a time at or below the smallest one.
float rate_of(float t) { return t <= kEps ? 0.0f : 1.0f / t; }

// The voltage reserve the field weakening keeps, squared with the voltage
// utilisation factor.
void update_reserve_sq() {
  // `reserve_sq` is a cached product, so a change of the reserve or of the voltage utilisation
  // takes effect only when this runs again. With a reserve of 0.8 and a utilisation of 0.5 it is
  // 0.4 squared, 0.16.
  FluxCtrlData& f = fx();
  const float ru = f.reserve * glax->ireg.volt_util;
  f.reserve_sq = ru * ru;
}

// The lower limit of a synchronous motor from its demagnetising current and
// the field-weakening limit speed.
void sm_lower_limit() {
  // The demagnetising current is negative, and so is the limit derived from it: -10 A with a start
  // speed of 60 and a limit speed of 100 gives -4 A. A limit speed of zero gives 0, which permits
  // no negative d current.
  FluxCtrlData& f = fx();
  f.lower = f.limit_speed > kEps ? f.demag * (1.0f - f.start_speed / f.limit_speed) : 0.0f;
}

// The field-weakening voltage error (V^2) of law 1 and the induction motor.
float voltage_reserve_error(float udc) {
  // Positive while voltage is left, negative once the set voltage exceeds the reserve. With
  // `reserve_sq` 0.25 and 600 V the allowance is 90000; a q voltage of 310 V alone takes 96100, so
  // the error is -6100 and the integrators move down. Comparing squares avoids a root. Law 3 uses
  // this too, but passes the unfiltered bus voltage.
  const CurrentCtrlData& r = glax->ireg;
  return fx().reserve_sq * udc * udc - r.usd * r.usd - r.usq * r.usq;
}

// The induction motor's model limits and PI design.
void fobs_init() {
  // Needs `f.rr` from `flux_motor_init`. The model range runs from a tenth of the nominal
  // magnetising current to 1.2 times it, and the floor of 0.001 A keeps the divisor in
  // `get_flux_im` above zero even for a nominal current of zero.
  FluxCtrlData& f = fx();
  const CtrlRecord& c = ctrl();
  f.i0 = c.magnetizing_current;
  f.upper = f.i0;
  f.i0_model_max = 1.2f * f.i0;
  f.lower = 0.2f * f.i0;
  f.min_imr = std::max(0.1f * f.i0, 0.001f);
  const float rated = parid_row_f32(parid::id::motor_rated_current);
  const float stall = parid_row_f32(parid::id::motor_stall_current);
  f.c1 = 0.8f * std::min(rated, stall) * kSqrt2;
  const float tau_r = div_or_zero(c.lr_total, f.rr);
  // Together with `c1` this describes a line over the flux frequency, used in `get_flux_im`. With
  // `i0` 10 A, `c1` 8 A and a time constant of 0.2 s, `c2` is 0.4, so the full 10 A is allowed
  // from a frequency of 5 upward. If `c1` is already above `i0`, the slope is 0.
  f.c2 = std::max((f.i0 - f.c1) * tau_r, 0.0f);
  // Without a valid time constant this is 0: the magnetising-current model then stands still and
  // the slip frequency is 0.
  f.inv_tau_r = rate_of(tau_r);
  const PiDesign pi = fkl_pt1(1.0f, tau_r, step_time(), 0.0f, 10.0f);
  f.kp = std::isfinite(pi.kv) ? pi.kv : 0.0f;
  f.tn = std::isfinite(pi.tn) ? pi.tn : 0.0f;
  f.tn_rate = rate_of(f.tn);
}

void fwctrl_init() {
  FluxCtrlData& f = fx();
  const CtrlRecord& c = ctrl();
  f.fw_tn = div_or_zero(f.ls, f.rr);
  f.fw_rate = f.fw_rate_start = rate_of(f.fw_tn);
  const float rated_speed = parid_row_f32(parid::id::motor_rated_speed);
  // A missing inductance, speed or pole-pair number gives a gain of 0, which stops the voltage
  // integrator instead of letting it run away.
  f.fw_gain = div_or_zero(9.549296f, f.ls * rated_speed * c.pole_pairs * glax->ireg.volt_util);
  // A reserve written through its ParID is replaced by the default at each motor initialisation,
  // so it has to be written again afterwards.
  f.reserve = kReserveDefault;
  update_reserve_sq();
}

void fwctrl_sm_init() {
  FluxCtrlData& f = fx();
  const CtrlRecord& c = ctrl();
  CurrentCtrlData& r = glax->ireg;
  f.id_fw = 0.0f;
  // An upper limit of 0 lets the limited laws command negative d current only.
  f.upper = 0.0f;
  const float resistance = c.plant_r;
  f.fw_tn = 1.75f * div_or_zero(f.inductance, resistance);
  const float rated_speed = parid_row_f32(parid::id::motor_rated_speed);
  f.fw_gain = div_or_zero(16.323568f, f.inductance * rated_speed * c.pole_pairs * r.volt_util);
  f.fw_rate = f.fw_rate_start = rate_of(f.fw_tn);
  f.law3_int = f.law3_kp = 0.0f;
  f.law5_scale = f.law5_inv_scale = 1.0f;
  f.reserve = kReserveDefault;
  update_reserve_sq();
  f.uq_limit = r.umax;
  // The peak voltage drop across the stator at rated current: 0.5 ohm and 4 A RMS give 2.83 V. It
  // serves as the base of the q-voltage floor in `sm_outputs`.
  f.offset_volt = parid_row_f32(parid::id::motor_stator_res) * kSqrt2 *
                  parid_row_f32(parid::id::motor_rated_current);
  // Runs last because it derives its limits from the inductance and the flux linkage, which the
  // caller has stored before.
  fwctrl_sm_udc_init();
}

// The d-current set value, the EMF factor and the two limits every law of a
// synchronous motor ends with.
void sm_outputs(float speed) {
  FluxCtrlData& f = fx();
  CtrlRecord& c = ctrl();
  CurrentCtrlData& r = glax->ireg;
  const float udc = glax->udc.filtered;
  // The offset is the encoderless d set current as far as the virtual
  // encoder hands it on (0 outside its reference-position modes).
  f.offset = glax->enc.venc.flux_obs_add;
  const float isd = f.id_fw + f.offset;
  c.flux_output = isd;
  // The EMF constant falls linearly with negative d current: -5 A against a demagnetising current
  // of -10 A halves it. Positive d current does not raise it above the motor's flux constant, and
  // an `inv_demag` of 0 leaves it at the full value.
  const float k = clamp(1.0f - isd * f.inv_demag, 0.0f, 1.0f);
  r.emf_const = k * c.flux;
  const float u = r.volt_util * udc;
  const float lv = (f.mode & kFluxModeOffsetVolt) != 0 ? f.offset_volt + r.emf_const * std::fabs(speed)
                                                       : 0.2f * udc;
  // The q axis gets what the d axis leaves of the voltage circle: with 300 V in total and 180 V on
  // d, 240 V remain. `kEps` keeps the root real when d takes everything, and the floor `lv` then
  // still leaves the q axis some voltage, 120 V on a 600 V bus in the plain case.
  f.uq_limit = std::max(std::sqrt(std::max(u * u - r.usd * r.usd, kEps)), lv);
  // The same split for the current: a peak of 10 A with -6 A on d leaves 8 A for q, and nothing is
  // left once d reaches the peak.
  const float q2 = c.max_current * c.max_current - isd * isd;
  c.q_current_limit = q2 > 0.0f ? std::sqrt(q2) : 0.0f;
}

// ---- ParIDs ----

uint16_t finite(float v) { return check_range_fl(v, -FLT_MAX, FLT_MAX); }

void freg_wr_set_imr(ParIdWrRec* rec) {
  // For an induction motor `get_flux_im` computes this value anew in each step, so a write is
  // ignored without an error.
  if (induction_motor()) return;
  const float v = rec_f32(rec);
  const float peak = ctrl().max_current;
  if (check_range_fl(v, -peak, peak) != 0) return;
  fx().set_imr = v;
}

void freg_wr_kp(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (finite(v) != 0) return;
  fx().kp = v;
}

void freg_wr_tn(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  // The controller uses only the rate, so both are stored together. A time of 0 gives a rate of 0,
  // which switches the integral action off.
  fx().tn = v;
  fx().tn_rate = rate_of(v);
}

void freg_wr_upper(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  FluxCtrlData& f = fx();
  // This check and the one in `freg_wr_lower` keep the limits in order. To move both upward, the
  // upper limit must be written first; to move both down, the lower one.
  if (check_range_fl(v, f.lower, f.i0) != 0) return;
  f.upper = v;
}

void freg_wr_fw_tn(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  fx().fw_tn = v;
  // `fw_rate_start` is left alone and keeps the rate from the motor initialisation.
  fx().fw_rate = rate_of(v);
}

void freg_wr_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  // For the induction motor the mode is just an option bit that `get_flux_im` reads. For other
  // motors it selects a law, which also means exchanging the cyclic function and the voltage
  // limits.
  if (!induction_motor()) {
    freg_switch_mode(v);
    return;
  }
  if (v != 0 && v != kFluxModeUpperBit) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  fx().mode = v;
}

void freg_wr_lower(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  FluxCtrlData& f = fx();
  // An induction motor needs some magnetisation, so the least value is one percent of the rated
  // peak current, 0.141 A for 10 A RMS. A synchronous motor may go down to its negative
  // demagnetising current.
  const float min = induction_motor() ? 0.01f * parid_row_f32(parid::id::motor_rated_current) * kSqrt2 : f.demag;
  if (check_range_fl(v, min, f.upper) != 0) return;
  f.lower = v;
  // The model's floor stays at half the lower limit, the ratio `fobs_init` also sets, and never
  // reaches 0, as the slip calculation divides by a current held above it.
  f.min_imr = std::max(0.5f * v, 0.001f);
}

void freg_wr_demag(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, -kEps) != 0) return;
  FluxCtrlData& f = fx();
  f.demag = v;
  // The EMF factor divides by it: keep its reciprocal with it.
  f.inv_demag = 1.0f / v;
}

void freg_wr_start_speed(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  // Law 2 uses the new value in its next step, while the lower limit takes it up only when
  // `sm_lower_limit` runs again.
  fx().start_speed = v;
}

void freg_wr_fw_udc(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  FluxCtrlData& f = fx();
  f.fw_udc = v;
  if (induction_motor()) return;
  // The order matters: the lower limit depends on this limit speed, and the speed limitation is
  // set up anew once both are current.
  f.limit_speed = div_or_zero(v * glax->ireg.volt_util, ctrl().flux);
  sm_lower_limit();
  init_speed_limitation();
}

void freg_wr_source(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const float* source = nullptr;
  // Pointer and number change only together and only after the lookup succeeded. The pointer is
  // dereferenced in the cyclic step without a null test, so it must never be left invalid.
  if (get_r4_ptr_rd(&source, parid) != 0) return;
  FluxCtrlData& f = fx();
  f.src = source;
  f.src_parid = parid;
}

void freg_wr_reserve(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, 1.0f) != 0) return;
  fx().reserve = v;
  update_reserve_sq();
}

void freg_wr_finite(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (finite(v) != 0) return;
  FluxCtrlData& f = fx();
  // Shared by five table rows. A ParID without a case of its own lands in the offset voltage, so a
  // new row using this handler needs its own case.
  switch (rec->parid) {
    case parid::id::fw_internal_1251: f.law3_kp = v; break;
    case parid::id::fw_internal_1253: f.internal[0] = v; break;
    case parid::id::fw_internal_1254: f.internal[1] = v; break;
    case parid::id::fw_internal_1255: f.internal[2] = v; break;
    default: f.offset_volt = v; break;
  }
}

void freg_wr_law5_scale(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  FluxCtrlData& f = fx();
  f.law5_scale = v;
  // Law 5 multiplies by the inverse in every cycle. A scale of 0 is allowed and makes the inverse,
  // and with it the law's gain, 0.
  f.law5_inv_scale = v == 0.0f ? 0.0f : 1.0f / v;
}

void freg_wr_law5_lq(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  fx().law5_lq = v;
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {parid::id::flux_set_magnetizing_current, AX(flux.set_imr), &freg_wr_set_imr},
    {parid::id::flux_act_magnetizing_current, AX(flux.act_imr), nullptr},
    {parid::id::flux_prop_amp_factor, AX(flux.kp), &freg_wr_kp},
    {parid::id::flux_int_action_time, AX(flux.tn), &freg_wr_tn},
    {parid::id::flux_magnetizing_current_upper_limit, AX(flux.upper), &freg_wr_upper},
    {parid::id::flux_slip_freq, AX(flux.slip), nullptr},
    {parid::id::fw_int_action_time, AX(flux.fw_tn), &freg_wr_fw_tn},
    {parid::id::flux_mode, AX(flux.mode), &freg_wr_mode},
    {parid::id::flux_magnetizing_current_lower_limit, AX(flux.lower), &freg_wr_lower},
    {parid::id::fw_demagnetizing_current, AX(flux.demag), &freg_wr_demag},
    {parid::id::fw_start_speed, AX(flux.start_speed), &freg_wr_start_speed},
    {parid::id::fw_dcbus_volt, AX(flux.fw_udc), &freg_wr_fw_udc},
    {parid::id::flux_parid_set_magnetizing_current, AX(flux.src_parid), &freg_wr_source},
    {parid::id::fw_volt_limit_reserve, AX(flux.reserve), &freg_wr_reserve},
    {parid::id::fw_internal_1251, AX(flux.law3_kp), &freg_wr_finite},
    {parid::id::fw_internal_1253, AX(flux.internal[0]), &freg_wr_finite},
    {parid::id::fw_internal_1254, AX(flux.internal[1]), &freg_wr_finite},
    {parid::id::fw_internal_1255, AX(flux.internal[2]), &freg_wr_finite},
    {parid::id::fw_internal_1256, AX(flux.law5_scale), &freg_wr_law5_scale},
    {parid::id::fw_internal_1257, AX(flux.law5_lq), &freg_wr_law5_lq},
    {parid::id::fw_offset_volt_limitation, AX(flux.offset_volt), &freg_wr_finite},
    {parid::id::mtpc_torque_proportional_set_current, AX(mtpc.isq_in), nullptr},
    {parid::id::mtpc_input_direct_component, AX(mtpc.isd_in), nullptr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> flux_bindings() { return kBindings; }

void init_flux_var() {
  FluxCtrlData& f = fx();
  f = FluxCtrlData{};
  f.src_parid = kSetSourceDefault;
  // The default source points into the record itself, so it must be set after the reset above, and
  // a copy of the record would still refer to this one.
  f.src = &f.set_imr;
  f.reserve = kReserveDefault;
  f.law5_scale = f.law5_inv_scale = 1.0f;
  // Nonzero even before a motor is initialised, because the model current is limited to this value
  // and then used as a divisor.
  f.min_imr = 0.001f;
  update_reserve_sq();
}

float calc_i0_nom(float ls_total, float sigma) {
  const CtrlRecord& c = ctrl();
  const float in = parid_row_f32(parid::id::motor_rated_current);
  const float e = div_or_zero(parid_row_f32(parid::id::motor_rated_volt) * 5.513289f,
                              c.pole_pairs * ls_total * parid_row_f32(parid::id::motor_rated_speed));
  // `fabs` keeps the root real for inconsistent motor data. At a `sigma` of 1 the quotient is
  // taken as 0 and the result is the rated current. With a rated current of 5, `e` of 2 and
  // `sigma` of 0.2 it is the root of 25 - 21.875, about 1.77.
  const float im = std::sqrt(std::fabs(in * in - div_or_zero(e * e - in * in, sigma * sigma - 1.0f)));
  // The result is not just returned: it also overwrites the motor's magnetising-current ParID.
  parid_put_row_f32(parid::id::motor_magnetizing_current, im);
  return im;
}

void flux_motor_init() {
  FluxCtrlData& f = fx();
  const CtrlRecord& c = ctrl();
  f.offset = 0.0f;
  if (induction_motor()) {
    // Both values must be in place before the two calls below, which build the time constants from
    // them.
    f.ls = c.ls_total;
    f.rr = parid_row_f32(parid::id::motor_rotor_res);
    f.fw_configured = 0;
    fobs_init();
    fwctrl_init();
    return;
  }
  f.i0 = c.magnetizing_current;
  f.inductance = c.plant_inv_l > 0.0f ? 1.0f / c.plant_inv_l : 0.0f;
  f.psi = c.flux_per_amp;
  // A one-phase motor gets no field-weakening setup.
  if (c.one_phase == 0) fwctrl_sm_init();
}

void get_flux_im() {
  CtrlRecord& c = ctrl();
  // Before reference generation nothing is computed, and the outputs keep their last values.
  if (c.state <= kCtrlStateRefGen - 1) return;
  FluxCtrlData& f = fx();
  const CurrentCtrlData& r = glax->ireg;
  const float ts = step_time();
  // 1. The magnetising-current model and the slip frequency.
  f.act_imr = clamp(f.act_imr + (r.isd - f.act_imr) * ts * f.inv_tau_r, f.min_imr, f.i0_model_max);
  // The model current was limited just above, so the divisor is at least `min_imr`. The slip has
  // to follow the model update to belong to the same step.
  f.slip = r.isq * f.inv_tau_r / f.act_imr;
  c.flux_factor = f.i0 / f.act_imr;
  // 2. The set magnetising current by the flux state.
  float set = f.set_imr;
  switch (f.state) {
    case kFluxStateBuilt: {
      const float k = f.fw_gain * f.fw_rate * ts * glax->udc.voltage_inv;
      // A negative voltage error lowers the set current and a positive one raises it again. It
      // does not fall below the magnitude of `sigma` times the q current, unless the limits
      // applied after the switch demand it.
      set = std::max(set + k * voltage_reserve_error(glax->udc.filtered), std::fabs(c.sigma * r.isq));
      if ((f.mode & kFluxModeUpperBit) != 0) {
        // A first-order filter: a step of 0.125 ms gives a weight of 0.003125 to the new value.
        // The step must stay well below the filter time for this form to hold.
        const float a = ts / kFreqFilterTime;
        f.freq_filt = (1.0f - a) * f.freq_filt + a * std::fabs(f.flux_freq);
        f.upper_used = std::min(f.c1 + f.freq_filt * f.c2, f.upper);
      } else {
        f.upper_used = f.upper;
      }
      break;
    }
    case kFluxStateBuildUp:
      // A linear ramp whose speed is set by the rotor time constant `ls / rr`. From the default
      // lower limit of 0.2 to 0.99 of the upper limit takes about 1.6 time constants at the vector
      // ramp of 0.5, and about 4 at the U/f ramp of 0.2.
      set += f.ramp * f.upper * f.rr * ts / f.ls;
      break;
    default:
      set = f.upper_used;
      break;
  }
  // The lower limit is applied last and wins: with a lower limit of 2 A and a used upper limit of
  // 1.5 A the result is 2 A.
  f.set_imr = std::max(f.lower, std::min(f.upper_used, set));
  // 3. The PI flux controller.
  const float lim = r.amp_limit;
  // The integral is limited where it is read, so it can exceed the limit by no more than one
  // step's contribution. The sum written to `flux_output` is not limited here.
  const float i = clamp(f.integral, -lim, lim);
  // By default the source is the `set_imr` computed just above, which is why the controller comes
  // after the limits. With another source it follows that value, and `set_imr` keeps running
  // beside it.
  const float p = (*f.src - f.act_imr) * f.kp;
  c.flux_output = i + p;
  // Updated after the output, so the error of this step reaches the integral part in the next one.
  f.integral = i + p * ts * f.tn_rate;
}

void get_flux_sm() {
  const CtrlRecord& c = ctrl();
  if (c.state <= kCtrlStateRefGen - 1) return;
  FluxCtrlData& f = fx();
  const CurrentCtrlData& r = glax->ireg;
  const float speed = glax->sctrl.act_speed;
  const float n = std::fabs(speed);
  const float ts = step_time();
  const float k = f.fw_gain * f.fw_rate * ts * glax->udc.voltage_inv;
  switch (f.mode & kFluxModeLawMask) {
    case 1:
      // With `k` at 0.0001 an error of -6100 moves the d current by -0.61 A in one step. When
      // voltage is available again it climbs back, but not beyond the upper limit.
      f.id_fw = clamp(f.id_fw + k * voltage_reserve_error(glax->udc.filtered), f.lower, f.upper);
      break;
    case 2:
      // With a start speed of 100, a speed of 200 and -10 A of demagnetising current the law asks
      // for -5 A; a lower limit of -4 A cuts that to -4 A. The law is a pure function of speed and
      // keeps no state.
      f.id_fw = n > f.start_speed ? std::max((1.0f - f.start_speed / n) * f.demag, f.lower) : 0.0f;
      break;
    case 3: {
      const float e = voltage_reserve_error(glax->udc.voltage);
      // Integral and sum are limited separately, so a large proportional part cannot push the
      // integral out of its range.
      f.law3_int = clamp(f.law3_int + k * e, f.lower, f.upper);
      f.id_fw = clamp(f.law3_int + f.law3_kp * e, f.lower, f.upper);
      break;
    }
    case 4:
      // The source value is taken as it is; the lower and upper limits do not apply to this law.
      f.id_fw = *f.src;
      break;
    case 5: {
      // Start value for standstill, where the speed term cannot be formed. It exceeds `psi`
      // squared, so the result is not negative and ends at or below the upper limit.
      float F = 1.0f + f.psi * f.psi;
      if (n > kTinySpeed) {
        const float u = kReserveDefault * r.volt_util * glax->udc.filtered;
        const float l = f.inductance;
        F = (u * u * 0.025330296f * c.inv_pole_pairs * c.inv_pole_pairs) / (n * n) -
            0.25f * f.law5_lq * l * l * c.isq * c.isq;
      }
      const float g = div_or_zero(2.0f, f.inductance) * f.law5_inv_scale;
      // The current turns negative once the root of `F` drops below `psi`: with `g` 2, `psi` 3 and
      // `F` 4 it is -2 A. When `F` is used up, the root is taken as 0, which also avoids the root
      // of a negative number.
      f.id_fw = F <= kEps ? clamp(-g * f.psi, f.lower, f.upper) : clamp(g * (std::sqrt(F) - f.psi), f.lower, f.upper);
      break;
    }
    default:
      break;
  }
  sm_outputs(speed);
}

void t_ctrl_im() {
  CtrlRecord& c = ctrl();
  const CurrentCtrlData& r = glax->ireg;
  if (c.state <= kCtrlStateRefGen - 1) {
    c.inverter_power = c.motor_power = c.torque = 0.0f;
    return;
  }
  // Uses the model current from the last run of `get_flux_im`, so the torque is only as recent as
  // that step.
  c.torque = c.im_torque_factor * r.isq_filt * fx().act_imr;
  terminal_power(r.usd, r.usq, r.isd, r.isq);
}

void freg_init_state() {
  if (!induction_motor()) return;
  FluxCtrlData& f = fx();
  f.state = kFluxStateBuildUp;
  f.ramp = ctrl().requested_mode == kCtrlModeUf ? kRampUf : kRampVector;
  f.upper_used = f.upper;
  // The ramp starts from the lower limit, not from zero, and the model starts at the same value,
  // so the controller sees no initial error with the default source.
  f.set_imr = f.act_imr = f.lower;
  f.integral = 0.0f;
  f.slip = 0.0f;
}

uint16_t wait_flux_ok() {
  FluxCtrlData& f = fx();
  // Judged by the ramped set value, not by the modelled current. The ramp advances only in
  // `get_flux_im`, so that must keep running while a caller waits: with an upper limit of 10 A the
  // answer stays 1 until 9.9 A.
  if (f.set_imr < kBuildUpDone * f.upper) return 1;
  if (ctrl().active_mode == kCtrlModeUf) {
    f.act_imr = f.set_imr = 0.0f;
    f.state = kFluxStateOff;
  } else {
    f.state = kFluxStateBuilt;
  }
  return 0;
}

float flux_slip_frequency() { return fx().slip; }

void fwctrl_sm_udc_init() {
  if (induction_motor()) return;
  FluxCtrlData& f = fx();
  const CtrlRecord& c = ctrl();
  const UdcAxis& a = glax->udc;
  const float u = glax->ireg.volt_util;
  // The lower of the two voltages counts: 560 V nominal with a threshold of 400 V gives 400 V. A
  // threshold of 0 means none is set. Values written through the ParIDs for this voltage, the
  // demagnetising current and the start speed are replaced here.
  f.fw_udc = a.switch_on_thr > 0.0f ? std::min(a.nominal, a.switch_on_thr) : a.nominal;
  f.limit_speed = div_or_zero(f.fw_udc * u, c.flux);
  f.demag = -1.7094f * f.psi * (f.inductance > 0.0f ? 1.0f / f.inductance : 0.0f);
  // 0 stands for no demagnetising current and leaves the EMF constant in `sm_outputs` unreduced.
  f.inv_demag = f.demag < -kEps ? 1.0f / f.demag : 0.0f;
  const float l_i = 0.55f * f.inductance * c.max_current;
  f.start_speed = div_or_zero(u * a.nominal * c.inv_pole_pairs / kTwoPi, std::sqrt(f.psi * f.psi + l_i * l_i));
  // Must stay last, as it combines the limit speed, the demagnetising current and the start speed
  // set above.
  sm_lower_limit();
}

void struct_fweak() {
  FluxCtrlData& f = fx();
  CtrlRecord& c = ctrl();
  CurrentCtrlData& r = glax->ireg;
  // An active MTPC takes precedence even when field weakening is configured.
  if (f.fw_configured != 0 && !mtpc_active()) {
    r.uq_lim_pos = r.uq_lim_neg = &f.uq_limit;
    c.flux_fct = &get_flux_sm;
  } else {
    r.uq_lim_pos = r.uq_lim_neg = &r.umax;
    // Only the function installed by this routine is removed, so an induction motor's flux step
    // stays in place.
    if (c.flux_fct == &get_flux_sm) {
      c.flux_fct = &drv_empty_fct;
      // Without field weakening the EMF feed forward takes the full
      // constant and the q current the whole peak current.
      r.emf_const = c.flux;
      c.q_current_limit = c.max_current;
    }
  }
  // The schedule holds its own copy of the pointer, so it must be refreshed after either branch.
  glax->sched.flux = c.flux_fct;
}

uint16_t freg_switch_mode(uint32_t mode) {
  FluxCtrlData& f = fx();
  if (mode == 0) {
    // Cleared before `struct_fweak` runs, which decides by this flag whether to take the law out.
    f.fw_configured = 0;
    f.mode = 0;
    // The d current of the last law would otherwise stay in place.
    ctrl().flux_output = 0.0f;
    init_speed_limitation();
    struct_fweak();
    return 0;
  }
  // The plain values 3 and 5 are refused, while 32 to 37 are all accepted. A refused mode leaves
  // the current law running.
  const bool known = mode == 1 || mode == 2 || mode == 4 || (mode >= 32 && mode <= 37) ||
                     (mode == kFluxModeMtpc && mtpc_active());
  if (!known) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return kErrOutsideRange;
  }
  f.mode = mode;
  // In the other control modes the number is only stored: `fw_configured` and the installed
  // functions stay as they are, and the answer is still 0.
  switch (ctrl().requested_mode) {
    case kCtrlModeVector:
    case kCtrlModeVectorFf:
    case kCtrlModeTestTorque:
    case kCtrlModeTestCurrent:
    case kCtrlModeTestVoltage:
      f.fw_configured = 1;
      init_speed_limitation();
      struct_fweak();
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace drv
