// PWM of an axis: the switching and current-sampling frequencies, the PWM
// constants, the modulation of the stator voltages with the inverter's
// voltage-error correction, the compare values of the centre-aligned PWM,
// the short-circuit pattern and the turn-on delay, and the inverter ParIDs.
#include "drive/control/pwm.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/ireg.h"
#include "drive/control/temp_model.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

constexpr float kSwitchFreqStart = 20000.0f;  // Hz
constexpr float kSwitchFreqBase = 1250.0f;    // Hz: the frequencies taken over are 1250 x 2^k
constexpr float kSwitchFreqMax = 40000.0f;    // Hz
constexpr float kOffsetCalcTime = 0.01f;      // s: the samples of one offset calculation
// One sub-cycle is an eighth of the drive cycle and spans 1000 counts, so a PWM period of N
// sub-cycles is about 1000 N counts long.
constexpr float kCountsPerSubCycle = 1000.0f;
constexpr float kTurnOnDelayMin = 40.0f;      // counts
constexpr float kSmallFloat = 1.1920929e-7f;
constexpr float kInvCharScale = 1.3333333e-7f;
constexpr float kInvCharLinear = 5.0f;        // above this |a2 x i| the correction is constant
constexpr float kInvAmpFactorMax = 40.0f;
constexpr uint32_t kGeneralBitPwmOn = 0x8;    // ParID 178
constexpr uint32_t kCurrModeDoubleSampling = 0x1;  // ParID 869
constexpr uint32_t kCurrModeNoMeasurement = 0x4;
constexpr unsigned kPsSwitchFreqMinWord = 5;  // power-stage data: the switching-frequency range
constexpr unsigned kPsSwitchFreqMaxWord = 6;

// Both accessors go through glax at each call, so the functions here act on whichever axis glax
// points to at that moment.
CurrentCtrlData& ic() { return glax->ireg; }
PwmData& pw() { return glax->ireg.pwm; }

// x limited to [0, 1]; NaN counts as 0.
float unit(float x) { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; }

// Clears before it sets, so a mask of ~0u with nothing to set zeroes the whole word. A ParID
// without a variable is skipped.
void change_row_u32(uint16_t parid, uint32_t clear, uint32_t set) {
  uint8_t* p = parid_var_ptr(parid);
  if (p != nullptr) moviq::put_u32le(p, (moviq::get_u32le(p) & ~clear) | set);
}

// Each phase owns two adjacent registers. Negative values would turn into huge unsigned counts, so
// callers must pass limited values.
void put_compare(unsigned phase, float a, float b) {
  simu_fpga[kFpgaCompareReg + 2 * phase] = static_cast<uint32_t>(f32_to_i32_sat(a));
  simu_fpga[kFpgaCompareReg + 2 * phase + 1] = static_cast<uint32_t>(f32_to_i32_sat(b));
}

// The voltage error of the inverter for the phase current i: the
// polynomial P between 0 and 5 of a2 x i, constant beyond.
float inverter_correction(float g, float a2, float i) {
  // The curve is odd in the current. At x = 5 the polynomial gives about 0.998, so it meets the
  // constant g almost without a step.
  const float x = a2 * i;
  if (x > kInvCharLinear) return g;
  if (x < -kInvCharLinear) return -g;
  const float ax = std::fabs(x);
  const float p =
      0.0149959f + ax * (0.894011f + ax * (-0.333407f + ax * (0.0576103f - 0.00376494f * ax)));
  return x > 0.0f ? g * p : -g * p;
}

float power_stage_f32(unsigned word) { return std::bit_cast<float>(glax->power_stage.word[word]); }

// ---- ParID handlers ----

void pwm_wr_switch_freq(ParIdWrRec* rec) {
  const float f = rec_f32(rec);
  const float ps_min = power_stage_f32(kPsSwitchFreqMinWord);
  const float ps_max = power_stage_f32(kPsSwitchFreqMaxWord);
  // A power-stage limit that is not positive counts as absent. A limit that is present can only
  // narrow the range of 1250 to 40000 Hz.
  const float lo = std::max(ps_min > 0.0f ? ps_min : kSwitchFreqBase, kSwitchFreqBase);
  const float hi = std::min(ps_max > 0.0f ? ps_max : kSwitchFreqMax, kSwitchFreqMax);
  if (check_range_fl(f, lo, hi) != 0) return;
  CurrentCtrlData& r = ic();
  // With double sampling a switching period may span two speed-loop cycles: a cycle of 100 µs then
  // accepts 5000 Hz. The small tolerance in the comparison absorbs f32 rounding at exactly that
  // limit.
  const float cycle = glax->ctrl.sctrl_cycle_time * ((r.mode & kCurrModeDoubleSampling) != 0 ? 2.0f : 1.0f);
  if (1.0f / f > cycle + kSmallFloat) {
    pmod_write_error_resp(kErrIregCycleTime, nullptr);
    return;
  }
  // Rounds down to the 1250 Hz series: 12000 / 1250 = 9.6, whose log2 is about 3.26, so 1250 x 2^3
  // = 10000 Hz is taken.
  const float taken = kSwitchFreqBase * std::exp2(std::floor(std::log2(f / kSwitchFreqBase)));
  pwm_init(taken);
  ireg_autopar();
  // The junction model's switching losses follow the switching frequency.
  temp_junc_pv_init();
}

void pwm_wr_amp_factor(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kInvAmpFactorMax) != 0) return;
  pw().inv_amp_factor = v;
}

// Zero is a valid value and turns the voltage correction off, because pwm_cyc tests only
// inv_active.
void pwm_wr_exponent(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  pw().inv_exponent = v;
  pw().inv_active = v > 0.0f ? 1 : 0;
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {parid::id::inverter_switch_freq, AX(ireg.switch_freq), &pwm_wr_switch_freq},
    {parid::id::inverter_adjustment_amp_factor, AX(ireg.pwm.inv_amp_factor), &pwm_wr_amp_factor},
    {parid::id::inverter_adjustment_exponent, AX(ireg.pwm.inv_exponent), &pwm_wr_exponent},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> pwm_bindings() { return kBindings; }

void init_pwm_var() {
  CurrentCtrlData& r = ic();
  r.switch_freq = kSwitchFreqStart;
  r.double_factor = 1.0f;
  r.sample_freq = kSwitchFreqStart;
}

void pwm_on() {
  change_row_u32(parid::id::status_general_bits, 0, kGeneralBitPwmOn);
  // The simulated drive has no power stage to enable.
  if (glax->ctrl.simulated == 0) simu_fpga[kFpgaPwmEnableReg] = glax->ctrl.pwm_on_code;
}

// The disable code is written for a simulated drive too, whereas pwm_on leaves the register alone
// there.
void pwm_off() {
  change_row_u32(parid::id::status_general_bits, kGeneralBitPwmOn, 0);
  // In PLC simulation the controller status is the simulation's own.
  if (glax->sched.plc_simulation == 0) change_row_u32(parid::id::status_controller, ~0u, 0);
  simu_fpga[kFpgaPwmEnableReg] = glax->ctrl.pwm_off_code;
}

void pwm_init(float f) {
  CurrentCtrlData& r = ic();
  PwmData& p = r.pwm;
  const float ts = tc_cycle_time * 0.125f;
  r.switch_freq = f;
  // Sampling can be no faster than one sample per sub-cycle.
  const float fs = std::min(1.0f / ts, r.double_factor * f);
  // A frequency that gives no sampling leaves the constants as they are.
  if (!(fs > 0.0f)) return;
  r.sample_freq = fs;
  r.sample_period = 1.0f / fs;
  r.switch_ratio = f / fs;
  // N is the number of sub-cycles per current sample, kept within 1 to 127 so that it fits int8_t.
  // With 160000 sub-cycles per second and 20000 samples per second, N is 8.
  const int32_t n = std::clamp(f32_to_i32_sat((1.0f / ts + 0.5f) / fs), int32_t{1}, int32_t{INT8_MAX});
  r.n = static_cast<int8_t>(n);
  r.mask = static_cast<int8_t>(n - 1);
  r.n_factor = fs * ts;
  const auto nf = static_cast<float>(n);
  // For N = 8: P = 7998, half_period = 3999, q = 1999, q3 = 5997, max_compare = 7997 and d_max =
  // 3985.
  p.period = static_cast<uint32_t>(1000 * n - 2);
  p.half_period = static_cast<float>(p.period) * 0.5f;
  p.max_compare = kCountsPerSubCycle * nf - 3.0f;
  p.h = static_cast<float>(p.period >> 1);
  p.q = static_cast<float>(p.period >> 2);
  p.h_minus_1 = p.h - 1.0f;
  p.h_plus_1 = p.h + 1.0f;
  p.h_plus_2 = p.h + 2.0f;
  p.q3 = 3.0f * p.q;
  p.d_max = 0.5f * nf * 997.0f - 3.0f;
  // Must follow half_period, from which the gain is computed.
  pwm_set_udc(udc_voltage());
  r.offset_samples = static_cast<uint16_t>(f32_to_i32_sat(0.5f + kOffsetCalcTime * fs));
  r.inv_offset_samples = r.offset_samples != 0 ? 1.0f / static_cast<float>(r.offset_samples) : 0.0f;
  // bit_width - 1 is the whole part of log2(N): N = 8 gives 3, and the register receives 0x43.
  simu_fpga[kFpgaPwmCtrlReg] = static_cast<uint32_t>(std::bit_width(static_cast<uint32_t>(n)) - 1) | kFpgaPwmCtrlBase;
  ireg_isq_filter_init();
}

void pwm_set_udc(float udc) {
  PwmData& p = pw();
  p.udc = udc;
  // Half the DC-bus voltage maps to a quarter period, which is the full stroke of each compare
  // value. Without a positive bus voltage the gain is 0, and pwm_cyc then outputs 50 % duty.
  p.gain = udc > 0.0f ? p.half_period / udc : 0.0f;
}

void set_ictrl_cycle_time() {
  CurrentCtrlData& r = ic();
  const int32_t us = f32_to_i32_sat(glax->ctrl.sctrl_cycle_time * 1e6f + 0.5f);
  // In each case switch_freq x double_factor gives one current sample per speed-loop cycle, for
  // example 5000 Hz x 2 = 10000 Hz for 100 µs. Any other cycle keeps the present frequency and
  // mode, but the constants are still recomputed.
  switch (us) {
    case 50:
      r.switch_freq = 10000.0f;
      r.double_factor = 2.0f;
      r.mode |= kCurrModeDoubleSampling;
      break;
    case 100:
      r.switch_freq = 5000.0f;
      r.double_factor = 2.0f;
      r.mode |= kCurrModeDoubleSampling;
      break;
    case 200:
      r.switch_freq = 5000.0f;
      r.double_factor = 1.0f;
      r.mode &= ~kCurrModeDoubleSampling;
      break;
    case 400:
      r.switch_freq = 1250.0f;
      r.double_factor = 2.0f;
      r.mode |= kCurrModeDoubleSampling | kCurrModeNoMeasurement;
      break;
    default:
      break;
  }
  pwm_init(r.switch_freq);
  ireg_autopar();
  set_ictrl_measure();
}

void get_phases_stator_voltage() {
  CurrentCtrlData& r = ic();
  const CtrlRecord& c = glax->ctrl;
  const float s = c.sin_rho;
  const float co = c.cos_rho;
  const float usd = *r.usd_src;
  const float usq = *r.usq_src;
  // Rotates the d/q voltages by rho into stator coordinates.
  r.u_alpha = co * usd - s * usq;
  r.u_beta = co * usq + s * usd;
  float u[3];
  u[0] = r.u_alpha;
  if (parid_row_u8(parid::id::motor_num_phases) == 3) {
    // The sign in dir_sqrt3_2 decides which of the phases 1 and 2 leads. Phase 2 is the negative
    // sum of the others, so the three add up to zero.
    u[1] = c.dir_sqrt3_2 * r.u_beta - 0.5f * r.u_alpha;
    u[2] = -r.u_alpha - u[1];
  } else {
    u[1] = c.dir_sign * r.u_beta;
    u[2] = 0.0f;
  }
  // Adding the same z to each phase leaves the voltages between phases unchanged. With zero_seq =
  // -0.5, the voltages 100, -50, -50 give z = -25 and become 75, -75, -75, centred about zero.
  const float z = r.zero_seq * (std::max({u[0], u[1], u[2]}) + std::min({u[0], u[1], u[2]}));
  for (unsigned k = 0; k < 3; ++k) r.phase[k].voltage_ref = u[k] + z;
}

// Needs fresh voltages from get_phases_stator_voltage: the correction is added to voltage_ref in
// place, so a second run on the same values would add it twice.
void pwm_cyc() {
  CurrentCtrlData& r = ic();
  const PwmData& p = r.pwm;
  float g = 0.0f;
  if (p.inv_active != 0) g = p.inv_amp_factor * r.switch_freq * p.udc * kInvCharScale;
  for (unsigned k = 0; k < 3; ++k) {
    InverterPhase& ph = r.phase[k];
    float u = ph.voltage_ref;
    if (p.inv_active != 0) {
      u += inverter_correction(g, p.inv_exponent, ph.current);
      ph.voltage_ref = u;
    }
    float v = p.gain * u;
    if (v != v) v = 0.0f;  // an invalid voltage gives 50 % duty
    // A stays in the first half of the period and B in the second, so they cannot cross. The pulse
    // B - A is 2q + 2v wide: for N = 8, v = 0 gives 1999 and 5997, half the period.
    float a = std::min(p.q - v, p.h_minus_1);
    if (!(a > 1.0f)) a = 1.0f;
    const float b = std::max(std::min(p.q3 + v, p.max_compare), p.h_plus_1);
    ph.compare_a = a;
    ph.compare_b = b;
    put_compare(k, a, b);
  }
}

// All three phases get the same pattern, so no voltage arises between them, and x sets its length
// through the turn-on delay. The compare values kept in the phases describe the equivalent centred
// pulse and differ from those in the registers. For N = 8 and x = 0.5, d is 2012.5 counts.
void pwm_sc(float x) {
  CurrentCtrlData& r = ic();
  const PwmData& p = r.pwm;
  x = unit(x);
  const float d = kTurnOnDelayMin + (p.d_max - kTurnOnDelayMin) * x;
  const float b_reg = x > 0.0f ? p.h_plus_2 : 2.0f;
  for (unsigned k = 0; k < 3; ++k) {
    put_compare(k, 1.0f, b_reg);
    r.phase[k].compare_a = 0.5f * d + p.q;
    r.phase[k].compare_b = p.q3 - 0.5f * d;
  }
  simu_fpga[kFpgaTurnOnDelayReg] = static_cast<uint32_t>(f32_to_i32_sat(d));
}

// Uses the same scale as pwm_sc, from 40 counts at x = 0 to d_max at x = 1, but leaves the compare
// values untouched.
void pwm_tondel(float x) {
  const PwmData& p = pw();
  simu_fpga[kFpgaTurnOnDelayReg] =
      static_cast<uint32_t>(f32_to_i32_sat(kTurnOnDelayMin + unit(x) * (p.d_max - kTurnOnDelayMin)));
}

}  // namespace drv
