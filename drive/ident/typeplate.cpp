// Motor data from type-plate values: the type-plate ParIDs and their
// given-bits, the check for missing values, the calculation for induction
// and synchronous motors, and the runs that use it.
#include "drive/ident/typeplate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "drive/ident/pident.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

namespace id = parid::id;

// Collects motor values one write at a time and turns them into the active motor data of the
// current axis. pimo_para_wr stores a value and marks it in the given mask; the calculation reads
// that mask to choose between a stored value and a derived one. A stand-alone run goes through
// pimot_calc_init, which checks for missing values, saves the old motor data and then takes the
// axis' one background slot, or waits for it. pimot_calculation later fills the record in place,
// so a failed run depends on that saved copy. An identification enters at pimot_calc instead,
// which restores nothing.
constexpr float kEps = 1.1920929e-7f;  // 2^-23: the smallest value that counts as given
constexpr float kSqrt2 = 1.4142135f;
constexpr float kSqrt3 = 1.7320508f;
constexpr float kInvSqrt2 = 0.7071068f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPhaseAmplitude = 0.8164966f;   // sqrt(2/3): phase voltage amplitude per rated voltage
constexpr float kKeFromKt = 60.46f;             // V per 1000 rpm per Nm/A
constexpr float kCrossSectionFactor = 0.05266169f;  // mm^2 per A per sqrt(s)
constexpr float kFreqAllowance = 1.05f;         // rated frequency above the synchronous one of n
constexpr float kReducedCurrentDefault = 50.0f;  // %
constexpr uint32_t kMotorTypeMax = 2;
constexpr uint32_t kPhaseMax = 3;
constexpr uint32_t kPolePairsMax = 255;
constexpr float kQualityDone = 100.0f;

// Resolved through glax at each call, so whatever uses it must run while the intended axis is the
// current one.
PimotTypePlate& tp() { return glax->pimot; }
MotorData& active() { return glax->motor.active; }

bool given(uint32_t bit) { return (tp().given & bit) != 0; }

// A float of range min.. : stored with its bit, or refused.
void wr_float(float* field, float v, float min, uint32_t bit) {
  // The lower bound also protects the calculation: values written with min = kEps, such as rated
  // speed and current, are used there as divisors.
  if (check_range_fl(v, min, FLT_MAX) != 0) return;
  *field = v;
  tp().given |= bit;
}

// A float whose bit stands only for a value above 2^-23: a smaller one is
// stored and counts as not given.
void wr_float_above_eps(float* field, float v, float max, uint32_t bit) {
  if (check_range_fl(v, 0.0f, max) != 0) return;
  *field = v;
  // Writing 0 therefore withdraws a power factor or rated frequency given earlier, and the
  // calculation goes back to deriving it.
  if (v > kEps) {
    tp().given |= bit;
  } else {
    tp().given &= ~bit;
  }
}

// ---- the calculation ----

bool fail() {
  // Records the failure for both readers, the motor identification's status and the run's error
  // bits, and returns false so that a calculation can leave with `return fail()`.
  tp().status |= kPimotMethodFailed;
  glax->pident.error_bits |= kPidentErrTypePlate;
  return false;
}

// NaN fails here too, so a calculation that went wrong midway cannot pass as a motor value.
bool finite_positive(float v) { return std::isfinite(v) && v > 0.0f; }

// Values every motor type gets.
void common_values(MotorData& m) {
  // Maximum speed falls back to twice the rated speed and stall current to the rated current, so
  // 1430 rpm alone gives 2860 rpm.
  const PimotTypePlate& t = tp();
  m.type = t.motor_type;
  m.kind = t.motor_type == kMotorTypeIm ? kMotorKindInduction : kMotorKindSynchronous;
  m.rated_volt = t.rated_volt;
  m.rated_current = t.rated_current;
  m.rated_speed = t.rated_speed;
  m.max_speed = given(kTpMaxSpeed) ? t.max_speed : 2.0f * t.rated_speed;
  m.stall_current = given(kTpStallCurrent) ? t.stall_current : t.rated_current;
}

// Derives a T-type equivalent circuit with equal stator and rotor values from one operating point.
// Worked example used below: 400 V, 5 A, magnetising current 3 A, 50 Hz, 1430 rpm. Fields are
// written as they are found, so a failure halfway leaves a mixed record that the caller has to
// deal with.
bool induction_motor(MotorData& m) {
  PimotTypePlate& t = tp();
  const float n = t.rated_speed;
  const float i = t.rated_current;
  const float u = t.rated_volt;
  // Power factor; without it from the magnetising current. Written back
  // without its given-bit.
  const float cos_phi = given(kTpPowerFactor) ? t.power_factor : 1.0f - (t.magnetizing_current / i) * (t.magnetizing_current / i);
  // With 3 A of 5 A the result is 1 - 0.36 = 0.64. Leaving the bit clear makes the next
  // calculation derive it afresh instead of taking this result for an entered value.
  t.power_factor = cos_phi;
  // The negated form also refuses NaN. A power factor of exactly 1 passes the write handler but
  // fails here, because it leaves no magnetising current to divide by.
  if (!(cos_phi >= kEps && cos_phi < 1.0f)) return fail();
  const float sin_phi = std::sin(std::acos(cos_phi));
  // Rated frequency, written back; pole pairs from it when not given.
  const float f = given(kTpRatedFreq) ? t.rated_freq : kFreqAllowance * n * static_cast<float>(t.pole_pairs) / 60.0f;
  // For 1430 rpm and two pole pairs this gives 1.05 * 1430 * 2 / 60 = 50.05 Hz, which leaves a
  // slip of about 5 % of the speed's frequency.
  t.rated_freq = f;
  uint32_t p = t.pole_pairs;
  if (!given(kTpPolePairs)) {
    // More pole pairs than the motor data hold fail as none do.
    const float q = 60.0f * f / n;
    // Truncation removes the slip: 60 * 50 / 1430 = 2.098 gives 2 pole pairs. The range is tested
    // before the cast, so an oversized or NaN quotient becomes 0 and fails below.
    p = q >= 1.0f && q < static_cast<float>(kPolePairsMax + 1) ? static_cast<uint32_t>(q) : 0;
  }
  if (p == 0 || p > kPolePairsMax) return fail();
  m.pole_pairs = static_cast<uint8_t>(p);
  const float pf = static_cast<float>(p);
  // Magnetising current.
  const float j = i * kSqrt2 * std::sqrt(1.0f - cos_phi);
  // j is an amplitude, im an rms value: 5 * 1.414 * 0.6 = 4.24 A and 3 A. When both power factor
  // and magnetising current are given, the circuit below still uses j from the power factor, while
  // peak current and torque use the given im.
  const float im = given(kTpMagnetizing) ? t.magnetizing_current : j * kInvSqrt2;
  m.magnetizing_current = im;
  if (!given(kTpReducedCurrent)) t.reduced_current = kReducedCurrentDefault;
  // The torque-forming amplitude is what remains of the rated amplitude: sqrt(50 - 18) = 5.66 A in
  // the example. The max() keeps a negative radicand out of the root, and the test after it keeps
  // 0 out of the divisions.
  const float iq = std::sqrt(std::max(0.0f, 2.0f * i * i - j * j));
  if (iq < kEps) return fail();
  // Slip.
  const float ws = kTwoPi * (f - n * pf / 60.0f);
  // A rated speed at or above the synchronous speed has no slip, and with it no rotor resistance.
  // The example has 50 - 47.67 = 2.33 Hz, or 14.7 rad/s.
  if (!(ws >= kEps)) return fail();
  const float w = kTwoPi * f;
  // Equivalent circuit.
  const float x1 = u * (sin_phi - cos_phi * j / iq) / (i * kSqrt3);
  // In the example x1 is 13.3 ohm and g 63.7 ohm, so sigma becomes 0.209 and r 2.23 ohm.
  const float g = u * kSqrt2 / (j * kSqrt3) - x1;
  const float sigma = x1 / g;
  const float r = ws * j * g / (w * iq);
  m.rotor_res = r;
  m.stator_res = r;
  // A leakage coefficient outside (0, 1) gives no inductances: at 1 they
  // would be infinite, below 0 negative.
  if (!(sigma > 0.0f && sigma < 1.0f)) return fail();
  m.leakage = sigma;
  const float lm = g / w;
  // Chosen so that 1 - lm^2 / (lm + ls)^2 gives sigma again with equal stator and rotor leakage.
  // The example yields lm = 0.203 H and ls = 0.025 H.
  const float ls = lm / std::sqrt(1.0f - sigma) - lm;
  m.mutual_ind = lm;
  m.stator_ind = ls;
  m.rotor_ind = ls;
  // Peak current and torques.
  const float ipk = given(kTpPeakCurrent) ? t.peak_current : im * std::sqrt(1.0f + 1.0f / (sigma * sigma));
  m.peak_current = ipk;
  const float k = 3.0f * pf * lm * lm * im / (lm + ls);
  // A magnetising current above the rated or peak current leaves no torque.
  const float rated_sq = i * i - im * im;
  const float peak_sq = ipk * ipk - im * im;
  // Tested before the roots, and just for the torques that have to be derived: a given torque
  // makes its current relation irrelevant.
  if ((!given(kTpRatedTorque) && rated_sq < 0.0f) || (!given(kTpPeakTorque) && peak_sq < 0.0f)) return fail();
  m.rated_torque = given(kTpRatedTorque) ? t.rated_torque : std::sqrt(rated_sq) * k;
  m.peak_torque = given(kTpPeakTorque) ? t.peak_torque : std::sqrt(peak_sq) * k;
  m.volt_constant = given(kTpVoltConstant) ? t.volt_constant : 0.0f;
  m.torque_constant = given(kTpTorqueConstant) ? t.torque_constant : 0.0f;
  // An induction motor has no magnet position to align to; the synchronous branch leaves this
  // field as it was.
  m.commutation_offset = 0.0f;
  // A value that did not come out finite and positive is no motor.
  for (const float v : {r, lm, ls, ipk, m.rated_torque, m.peak_torque})
    if (!finite_positive(v)) return fail();
  return true;
}

// Finds resistance and inductance such that the rated point uses up exactly the available phase
// voltage. Worked example used below: 400 V, 4 A, 6 Nm, 3000 rpm, 4 pole pairs. Pole pairs, rated
// and peak torque and peak current are taken without looking at their given-bits;
// pi_check_motor_para asks for them beforehand.
bool synchronous_motor(MotorData& m) {
  PimotTypePlate& t = tp();
  const float n = t.rated_speed;
  const float i = t.rated_current;
  const float p = static_cast<float>(t.pole_pairs);
  m.pole_pairs = t.pole_pairs;
  m.rated_torque = t.rated_torque;
  m.peak_torque = t.peak_torque;
  m.peak_current = t.peak_current;
  const float kt = given(kTpTorqueConstant) ? t.torque_constant : t.rated_torque / i;
  m.torque_constant = kt;
  // The example has kt = 6 / 4 = 1.5 Nm/A and so 90.7 V per 1000 rpm. A given voltage constant is
  // stored but does not enter the back-EMF below, which comes from kt.
  m.volt_constant = given(kTpVoltConstant) ? t.volt_constant : kt * kKeFromKt;
  const float f = n * p / 60.0f;
  t.rated_freq = f;  // written back without its given-bit
  const float w = kTwoPi * f;
  // The back-EMF must stay below the phase voltage.
  const float up = t.rated_volt * kPhaseAmplitude;
  const float e = kt * w * kSqrt2 / (3.0f * p);
  // In the example 326.6 V stand against a back-EMF of 222.1 V. Passing this test also makes qc
  // negative, which guarantees a real root and exactly one positive solution.
  if (!(up > e)) return fail();
  // h is the assumed ratio of resistance to reactance, here (104.5 / 326.6)^2 = 0.102. The
  // quadratic is the voltage equation (e + a R)^2 + (a w L)^2 = up^2 with a = sqrt(2) * i and R =
  // h w L, divided by w^2.
  const float h = (up - e) * (up - e) / (up * up);
  const float qa = 2.0f * i * i * (1.0f + h * h);
  const float qb = 2.0f * kSqrt2 * i * h * e / w;
  const float qc = (e * e - up * up) / (w * w);
  // Twice the positive root of qa L^2 + qb L + qc = 0.
  const float ls = 2.0f * (std::sqrt(qb * qb - 4.0f * qa * qc) - qb) / (2.0f * qa);
  const float rs = ls * h * w;
  if (!finite_positive(ls) || !finite_positive(rs)) return fail();
  m.stator_ind = ls;
  m.stator_res = rs;
  return true;
}

}  // namespace

void pimo_para_wr(ParIdWrRec* rec) {
  PimotTypePlate& t = tp();
  // Meant for the float cases; the integer ParIDs decode the record again in their own width.
  const float v = rec_f32(rec);
  switch (rec->parid) {
    case id::ident_motor_type: {
      const uint32_t type = rec_u16(rec);
      if (check_range_ui4(type, 1, kMotorTypeMax) != 0) return;
      t.motor_type = static_cast<uint16_t>(type);
      t.given |= kTpMotorType;
      return;
    }
    case id::ident_motor_pole_pairs: {
      const uint8_t p = rec_u8(rec);
      if (p == 0) {
        pmod_write_error_resp(kErrOutsideRange, nullptr);
        return;
      }
      t.pole_pairs = p;
      t.given |= kTpPolePairs;
      return;
    }
    case id::ident_motor_phase: {
      const uint32_t phase = rec_u8(rec);
      // The phase has no given-bit, since no calculation here depends on it.
      if (check_range_ui4(phase, 1, kPhaseMax) == 0) t.phase = static_cast<uint8_t>(phase);
      return;
    }
    case id::ident_motor_rated_volt: wr_float(&t.rated_volt, v, kEps, kTpRatedVolt); return;
    case id::ident_motor_volt_constant: wr_float(&t.volt_constant, v, kEps, kTpVoltConstant); return;
    case id::ident_motor_rated_speed: wr_float(&t.rated_speed, v, kEps, kTpRatedSpeed); return;
    case id::ident_motor_max_speed: wr_float(&t.max_speed, v, kEps, kTpMaxSpeed); return;
    case id::ident_motor_stall_torque: wr_float(&t.stall_torque, v, kEps, kTpStallTorque); return;
    case id::ident_motor_rated_torque: wr_float(&t.rated_torque, v, kEps, kTpRatedTorque); return;
    case id::ident_motor_peak_torque: wr_float(&t.peak_torque, v, kEps, kTpPeakTorque); return;
    case id::ident_motor_torque_constant: wr_float(&t.torque_constant, v, kEps, kTpTorqueConstant); return;
    case id::ident_motor_stall_current: wr_float(&t.stall_current, v, kEps, kTpStallCurrent); return;
    case id::ident_motor_rated_current: wr_float(&t.rated_current, v, kEps, kTpRatedCurrent); return;
    case id::ident_motor_peak_current: wr_float(&t.peak_current, v, kEps, kTpPeakCurrent); return;
    case id::ident_motor_magnetizing_current: wr_float(&t.magnetizing_current, v, kEps, kTpMagnetizing); return;
    case id::ident_motor_active_power_factor: wr_float_above_eps(&t.power_factor, v, 1.0f, kTpPowerFactor); return;
    case id::ident_motor_rated_freq: wr_float_above_eps(&t.rated_freq, v, FLT_MAX, kTpRatedFreq); return;
    // From here on 0 is a legal entry and counts as given: a cross-section of 0 is used as it
    // stands and does not bring back the derived one.
    case id::ident_motor_line_cross_section: wr_float(&t.cross_section, v, 0.0f, kTpCrossSection); return;
    case id::ident_reduced_current_percent: wr_float(&t.reduced_current, v, 0.0f, kTpReducedCurrent); return;
    case id::ident_inverter_amp_factor: wr_float(&t.inverter_amp, v, 0.0f, kTpInverterAmp); return;
    case id::ident_inverter_exponent: wr_float(&t.inverter_exp, v, 0.0f, kTpInverterExp); return;
    case id::ident_electrical_tc: wr_float(&t.electrical_tc, v, 0.0f, kTpElectricalTc); return;
    // Bit 0 leaves the mask alone. pimot_typeplate_calc reads the tripping time without asking
    // whether it was given.
    case id::ident_tripping_time_thermal_overload: wr_float(&t.tripping_time, v, 0.0f, 0); return;
    default:
      pmod_write_error_resp(kErrInvalidParId, nullptr);
      return;
  }
}

uint16_t pi_check_motor_para() {
  // The order decides which ParID is reported when several are missing, because the first gap ends
  // the check.
  if (!given(kTpMotorType)) return id::ident_motor_type;
  if (!given(kTpRatedCurrent)) return id::ident_motor_rated_current;
  if (!given(kTpRatedVolt)) return id::ident_motor_rated_volt;
  if (!given(kTpRatedSpeed)) return id::ident_motor_rated_speed;
  switch (tp().motor_type) {
    case kMotorKindInduction:
      // One value of each pair is enough, as induction_motor derives the other: power factor from
      // magnetising current, rated frequency from pole pairs, and the reverse.
      if (!given(kTpPowerFactor) && !given(kTpMagnetizing)) return id::ident_motor_active_power_factor;
      if (!given(kTpRatedFreq) && !given(kTpPolePairs)) return id::ident_motor_rated_freq;
      return 0;
    case kMotorKindSynchronous:
      if (!given(kTpPolePairs)) return id::ident_motor_pole_pairs;
      if (!given(kTpRatedTorque)) return id::ident_motor_rated_torque;
      if (!given(kTpPeakTorque)) return id::ident_motor_peak_torque;
      if (!given(kTpPeakCurrent)) return id::ident_motor_peak_current;
      return 0;
    default:
      return id::ident_motor_type;
  }
}

int32_t pimot_typeplate_calc() {
  MotorData& m = active();
  // Runs first because the motor-specific part may fail, and returns before the two fields below
  // are set, which rely on its rated torque.
  common_values(m);
  const bool done = tp().motor_type == kMotorTypeIm ? induction_motor(m) : synchronous_motor(m);
  if (!done) return 1;
  const PimotTypePlate& t = tp();
  m.stall_torque = given(kTpStallTorque) ? t.stall_torque : m.rated_torque;
  // Without a given value, 10 A and a tripping time of 4 s result in 10 * 0.0527 * 2 = 1.05 mm^2.
  m.phase_cross_section =
      given(kTpCrossSection) ? t.cross_section : t.rated_current * kCrossSectionFactor * std::sqrt(t.tripping_time);
  return 0;
}

// Returns 1 when the run goes on in the background and 0 when it was refused. Assigning the
// status, not or-ing into it, drops the failure bits of an earlier run.
int32_t pimot_calc_init() {
  PimotTypePlate& t = tp();
  t.status = kPimotActive;
  const uint32_t missing = pi_check_motor_para();
  if (missing != 0) {
    pmod_write_error_resp(kErrIdentParMissing, &missing);
    t.status |= kPimotMethodFailed;
    return 0;
  }
  // Must come before the hook is set, since the calculation overwrites the active data in place.
  t.saved = active();
  if (glax->background_hook == &drv_empty_fct) {
    glax->background_hook = &pimot_calculation;
  } else {
    // Another calculation of the axis holds the slot: the run waits for it
    // rather than never being calculated.
    enter_cycfct_el(&t.wait_el, &pimot_calc_wait, nullptr);
  }
  return 1;
}

void pimot_calc_wait(void*) {
  PimotTypePlate& t = tp();
  // Checked ahead of the slot, so an abort also ends a run whose slot never becomes free.
  if (pi_check_abort() != 0) {
    delete_cycfct_el(&t.wait_el);
    t.status &= ~kPimotActive;
    pi_end_fct();
    return;
  }
  if (glax->background_hook != &drv_empty_fct) return;
  // Leaving the list before taking the slot keeps this function from running again while the
  // calculation is pending.
  delete_cycfct_el(&t.wait_el);
  glax->background_hook = &pimot_calculation;
}

void pimot_calculation() {
  PimotTypePlate& t = tp();
  PidentState& p = glax->pident;
  if (pimot_typeplate_calc() != 0) {
    p.quality = 0.0f;
    // Undoes everything the failed calculation had already written, such as rated values and pole
    // pairs.
    active() = t.saved;
  } else {
    p.quality = kQualityDone;
    motor_init();
    // The calculation does not set the simulation mode; it is put back after motor_init so that
    // the run ends with the mode it began with.
    active().simulation = t.saved.simulation;
  }
  t.status &= ~kPimotActive;
  pi_end_fct();
  // The slot is released last; until then, whoever waits for drv_empty_fct stays out.
  glax->background_hook = &drv_empty_fct;
}

void pimot_calc() {
  PidentState& p = glax->pident;
  if (pimot_typeplate_calc() != 0) {
    // The identification goes on at its failure step. The partly written motor data stay, unlike
    // in pimot_calculation.
    p.step = kPimotStepFailed;
  } else {
    active().simulation = 0;
    motor_init();
    p.quality = kQualityDone;
    // Clearing the bit marks this method as done for the identification.
    p.method_mask &= ~kPimotMethodTypePlate;
  }
  glax->background_hook = &drv_empty_fct;
}

// The values themselves stay readable; without their bits the check reports them as missing until
// they are written again.
void pimot_typeplate_clear_given() { tp().given = 0; }

namespace {

#define TP(member) offsetof(DrvAxisRecord, pimot.member)
// Offsets are relative to the axis record, so one table fits any axis. A row naming pimo_para_wr
// needs a case in its switch, or the write is answered with kErrInvalidParId; rows without a
// handler are results and status.
const ParIdBinding kBindings[] = {
    {id::ident_mutual_ind_reduced_current, TP(mutual_ind_reduced), nullptr},
    {id::ident_reduced_current_percent, TP(reduced_current), &pimo_para_wr},
    {id::ident_motor_line_cross_section, TP(cross_section), &pimo_para_wr},
    {id::ident_motor_type, TP(motor_type), &pimo_para_wr},
    {id::ident_motor_pole_pairs, TP(pole_pairs), &pimo_para_wr},
    {id::ident_motor_rated_volt, TP(rated_volt), &pimo_para_wr},
    {id::ident_motor_volt_constant, TP(volt_constant), &pimo_para_wr},
    {id::ident_motor_rated_speed, TP(rated_speed), &pimo_para_wr},
    {id::ident_motor_max_speed, TP(max_speed), &pimo_para_wr},
    {id::ident_motor_stall_torque, TP(stall_torque), &pimo_para_wr},
    {id::ident_motor_rated_torque, TP(rated_torque), &pimo_para_wr},
    {id::ident_motor_peak_torque, TP(peak_torque), &pimo_para_wr},
    {id::ident_motor_torque_constant, TP(torque_constant), &pimo_para_wr},
    {id::ident_motor_stall_current, TP(stall_current), &pimo_para_wr},
    {id::ident_motor_rated_current, TP(rated_current), &pimo_para_wr},
    {id::ident_motor_peak_current, TP(peak_current), &pimo_para_wr},
    {id::ident_motor_magnetizing_current, TP(magnetizing_current), &pimo_para_wr},
    {id::ident_motor_active_power_factor, TP(power_factor), &pimo_para_wr},
    {id::ident_motor_rated_freq, TP(rated_freq), &pimo_para_wr},
    {id::ident_motor_phase, TP(phase), &pimo_para_wr},
    {id::ident_inverter_amp_factor, TP(inverter_amp), &pimo_para_wr},
    {id::ident_inverter_exponent, TP(inverter_exp), &pimo_para_wr},
    {id::ident_motor_status, TP(status), nullptr},
    {id::ident_electrical_tc, TP(electrical_tc), &pimo_para_wr},
    {id::ident_d_axis_ind, TP(d_axis_ind), nullptr},
    {id::ident_tripping_time_thermal_overload, TP(tripping_time), &pimo_para_wr},
};
#undef TP

}  // namespace

std::span<const ParIdBinding> typeplate_bindings() { return kBindings; }

}  // namespace drv
