// The motor's thermal model (modes 1 to 4: one time constant, winding and
// housing, or a thermal network) from the phase currents' mean squares and
// the speed, and the supervision of the motor's and the encoder's
// temperature sensors, with their ParIDs.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "drive/control/ctrl_state.h"
#include "drive/control/motor/motor_data.h"
#include "drive/control/temp_model.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

// Guard for divisors and spans: a value not above it counts as zero, and a fixed fallback replaces
// the quotient.
constexpr float kSmall = 1.1920929e-7f;
constexpr float kRefTemp = 30.0f;          // °C: the mode-1 model's reference
constexpr float kDefaultLimit = 100.0f;    // °C: mode 1 without a limit temperature
constexpr float kMode1Wire = 135.98209f;   // mode-1 winding constant of the wire cross section
constexpr float kMode2Wire = 128.20514f;   // mode-2/3 winding constant
// Equals -2 / ln(1 - 0.9), so the curve in tau_from_ratio runs into this value without a step at
// kMaxRatio.
constexpr float kTauNoRatio = 0.86858904f; // s, when the rated-to-peak ratio is too large
constexpr float kMaxRatio = 0.9f;
constexpr float kTableRefSquare = 1.5625f;
constexpr float kSimSensorStart = 40.0f;   // °C: the simulated sensor before the model runs
constexpr float kSensorStopMax = 110.0f;   // °C
constexpr float kKind2Open = 7000.0f;      // ohm
constexpr float kKind2Short = 30.0f;       // ohm
constexpr float kFixedSwitchRes = 1000.0f; // ohm
constexpr float kSamplesPerPeriod = 64.0f;
constexpr float kLoadMax = 200.0f;         // %
constexpr uint16_t kCompatTableStop = 0x202;
// Thermal network: the copper's temperature coefficient (1/K) from 25 °C.
constexpr float kCopperAlpha = 0.004f;
constexpr float kCopperRef = 25.0f;
constexpr float kLinearLossFactor = 180.0f;
// The encoder temperature: warning at 0.98, clearing below 0.95 of its
// limit.
constexpr float kEncWarnShare = 0.98f;
constexpr float kEncClearShare = 0.95f;
// The resistance of a source the simulated encoders do not have.
constexpr float kNoResistance = 0.0f;

// These helpers work on the axis that glax points to at the time of the call, so the caller must
// have the intended axis selected.
MotorThermalModel& mm() { return glax->temp.motor; }
uint32_t& status() { return glax->temp.status; }
// Step time of the thermal model in seconds: a tc_cycle_time of 62.5 µs gives 0.5 ms. The decay
// factors from load_motor_init are computed for this spacing, so calling the model at another rate
// would falsify its time constants.
float tp() { return 8.0f * tc_cycle_time; }
float row(uint16_t parid) { return parid_row_f32(parid); }
bool simulated() { return glax->ctrl.simulated != 0; }
bool table_sensor() { return mm().kind == 1; }

// The winding/housing model's denominator (Tlim - Tamb) k1 - x_h k2,
// kept positive so that the load stays finite.
float load_den(const MotorThermalModel& m) {
  // k1 is the squared stall current per kelvin of permitted rise. With the ambient at its nominal
  // value and x_h at 0 the result is therefore the squared stall current, which stands for 100 %
  // load; speed takes x_h * k2 away from it.
  const float den = (m.limit_temp - m.ambient) * m.k1 - m.x_h * m.k2;
  return den > kSmall ? den : kSmall;
}

// The housing state that makes the winding/housing model show `temp` with
// the phase states at 0.
float housing_for(const MotorThermalModel& m, float temp) {
  // Solves temp = ambient + x_h * k3 for x_h. When k3 is 0 the housing state has no influence on
  // the temperature, so 0 is returned instead of dividing.
  return m.k3 > kSmall ? (temp - m.ambient) / m.k3 : 0.0f;
}

// The thermal network's reference temperature by ParID 1210: the motor
// ambient, ParID 861, the speed encoder's temperature or the sensor's.
// ParID 861 shows the power stage's heatsink temperature: the reference of a
// motor that shares the drive's heatsink.
float reference_temp() {
  MotorThermalModel& m = mm();
  switch (m.ref_source) {
    case 1:
      m.ref_value = glax->temp.heatsink_temp;
      return m.ref_value;
    case 2:
      // Without a speed encoder the reference counts as not valid: mode 4 then does not take its
      // initial states from it, and the running model uses its own housing state instead.
      return glax->enc.speed_enc != nullptr ? glax->enc.speed_enc->temperature : kTempNotValid;
    case 3:
      return m.sensor_temp;
    default:
      return m.ambient;
  }
}

// Initial states from the sensor temperature (mode 1, mode 2 with a table
// sensor), from 30 °C or from the reference temperature (mode 4); 0 when
// the temperature is not valid.
uint16_t load_motor_init_state_ok() {
  MotorThermalModel& m = mm();
  if (m.active_mode == 4) {
    const float ref = reference_temp();
    // The negated comparison also rejects NaN, which a plain >= would let through into the states.
    if (!(ref < kTempNotValid)) return 0;
    m.x[0] = m.x[1] = m.x[2] = m.x_h = ref;
    return 1;
  }
  if (m.sensor_temp >= kTempNotValid) return 0;
  switch (m.active_mode) {
    case 1:
      // Inverse of the mode-1 output. With a limit of 130 °C rise_factor is 1.0, so a sensor at 70
      // °C starts the load at 40 %; a sensor below 30 °C starts it at 0.
      m.x[0] = std::max((m.sensor_temp - kRefTemp) / m.rise_factor, 0.0f);
      break;
    case 2:
    case 3:
      m.x[0] = m.x[1] = m.x[2] = 0.0f;
      m.x_h = housing_for(m, m.active_mode == 2 && table_sensor() ? m.sensor_temp : kRefTemp);
      break;
    default:
      m.x[0] = m.x[1] = m.x[2] = m.x_h = 0.0f;
      break;
  }
  return 1;
}

// Places the supervision limits on the rise above the nominal ambient, not on the absolute
// temperature. With 40 °C ambient and a limit of 140 °C the span is 100 K: off at 155 °C, warning
// at 135 °C and clearing below 130 °C. Must run again whenever limit_temp changes.
void model_thresholds() {
  MotorThermalModel& m = mm();
  const float amb = row(id::motor_nominal_ambient_temp);
  const float d = m.limit_temp - amb;
  m.model_off_temp = amb + 1.15f * d;
  m.model_warn_temp = amb + 0.95f * d;
  m.model_clear_temp = amb + 0.9f * d;
}

// Estimates the winding's time constant from the squared rated and peak currents when the wire
// cross section gives none. A ratio of 0.5 gives 2 / 0.693 = 2.89 s. The cap on the ratio keeps
// the logarithm away from 0 and from negative arguments, and a missing peak current takes the
// constant as well.
float tau_from_ratio(float in2, float ip2) {
  const float z = ip2 > kSmall ? in2 / ip2 : 1.0f;
  return z < kMaxRatio ? -2.0f / std::log(1.0f - z) : kTauNoRatio;
}

// Turns eight temperatures at equally spaced resistances into seven straight lines. p[0] and p[1]
// are the end resistances, and p[2] belongs to p[0] whichever of the two is larger. Ends of 1000
// and 1700 ohm give a step of 100 ohm.
void sensor_table(const float* p) {
  MotorThermalModel& m = mm();
  const float upper = std::max(p[0], p[1]);
  const float lower = std::min(p[0], p[1]);
  m.upper_res = m.open_res = upper;
  m.lower_res = m.short_res = lower;
  const float step = (upper - lower) / 7.0f;
  m.inv_step = step > kSmall ? 1.0f / step : 0.0f;
  float pts[8];
  // Points in ascending resistance order: reversed for a falling sensor.
  for (unsigned i = 0; i < 8; ++i) pts[i] = p[0] > p[1] ? p[9 - i] : p[2 + i];
  for (unsigned i = 0; i < kTempSegments; ++i) {
    m.slope[i] = step > kSmall ? (pts[i + 1] - pts[i]) / step : 0.0f;
    // The offset is the line's value at 0 ohm, so the conversion needs one multiplication and one
    // addition and no segment start.
    m.offset[i] = pts[i] - m.slope[i] * (lower + static_cast<float>(i) * step);
  }
}

// An explicit type supplies the kind in its low byte. With 0xFFFF the kind follows from which
// parameters are zero. The order of the tests matters: kind 1 accepts two positive end values,
// which the test for kind 2 must have had the chance to claim first.
uint32_t sensor_kind(const float* p) {
  const uint16_t type = parid_row_u16(id::tempsens_type);
  if (type != 0xFFFF) return type & 0xFFu;
  auto zero = [p](unsigned from, unsigned to) {
    for (unsigned i = from; i <= to; ++i)
      if (p[i] != 0.0f) return false;
    return true;
  };
  if (p[0] != 0.0f && zero(2, 9)) return 2;
  if (p[0] == 0.0f && p[1] == 0.0f && p[2] != 0.0f && zero(3, 8) && p[9] == 1.0f) return 3;
  if (p[0] == 0.0f && p[1] == 0.0f && p[2] != 0.0f && zero(3, 9)) return 4;
  return p[0] > 0.0f && p[1] > 0.0f ? 1 : 0;
}

void report_f(uint16_t number, float info) { pmod_write_error_fifo(number, &info); }

float encoder_temp() { return glax->enc.speed_enc != nullptr ? glax->enc.speed_enc->temperature : kTempNotValid; }

// ---- ParID handlers ----

void wr_model_mode(ParIdWrRec* rec) {
  const uint16_t v = rec_u16(rec);
  if (v != kMotorModelAuto && check_range_ui4(v, 0, kMotorModelMaxMode) != 0) return;
  // Modes 2 and 3 need this time constant for the housing state: without it housing_factor is 0
  // and the state would stay where it started. The automatic selection takes mode 1 in that case.
  if ((v == 2 || v == 3) && !(row(id::motor_thermal_tc) > 0.0f)) {
    pmod_write_error_resp(1002, nullptr);
    return;
  }
  mm().mode = v;
  temp_motor_model_autoconfig();
  load_motor_init();
}

void wr_model_temp(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  MotorThermalModel& m = mm();
  if (m.active_mode == 1) {
    m.x[0] = (v - kRefTemp) / m.rise_factor;
  } else if (m.active_mode == 2 || m.active_mode == 3) {
    m.x[0] = m.x[1] = m.x[2] = 0.0f;
    m.x_h = housing_for(m, v);
  }
  m.temp = v;
}

void wr_model_limit(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // The nominal ambient as lower bound keeps the span in model_thresholds from going negative,
  // which would reverse the order of the clearing, warning and off temperatures.
  if (check_range_fl(v, row(id::motor_nominal_ambient_temp), FLT_MAX) != 0) return;
  mm().limit_temp = v;
  model_thresholds();
}

void wr_model_load(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, kLoadMax) != 0) return;
  MotorThermalModel& m = mm();
  if (m.active_mode == 1) {
    m.x[0] = v;
  } else if (m.active_mode == 2 || m.active_mode == 3) {
    // Reverses load = 100 * x / load_den: with a denominator of 80, a written 50 % puts 40 into
    // the three phase states. Setting the load alone would not last, since the next model step
    // recomputes it from the states.
    const float x = v / 100.0f * load_den(m);
    m.x[0] = m.x[1] = m.x[2] = x;
  }
  m.load = v;
}

// Handler for values that need a range check but no follow-up calculation; the template argument
// selects the field that receives the value.
template <float MotorThermalModel::*Field>
void wr_stored(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  mm().*Field = v;
}

void wr_state_c(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  mm().x[2] = v;
}

// The resistance source: a readable R4 ParID.
void wr_res_parid(ParIdWrRec* rec) {
  const uint16_t v = rec_u16(rec);
  const float* src = nullptr;
  // A refused ParID leaves the former source in place. On success number and pointer change
  // together, and the routing then decides whether the pointer is used.
  if (get_r4_ptr_rd(&src, v) != 0) return;
  MotorThermalModel& m = mm();
  m.res_parid = v;
  m.res_bound = src;
  temp_motor_routing_init();
}

// The table holds offsets into the axis record, not addresses, so it is not tied to one axis. A
// null handler means that the entry has no write function.
#define AX(member) offsetof(DrvAxisRecord, temp.motor.member)
const ParIdBinding kBindings[] = {
    {id::tempsens_temp, AX(sensor_temp), nullptr},
    {id::tempsens_max_temp, AX(sensor_max), &wr_stored<&MotorThermalModel::sensor_max>},
    {id::tempsens_res_copy, AX(sensor_res_copy), nullptr},
    {id::tempsens_res, AX(sensor_res), nullptr},
    {id::tempsens_parid_res, AX(res_parid), &wr_res_parid},
    {id::motor_temp_model_ref_temp_source1, AX(ref_value), nullptr},
    {id::motor_temp_model_mode_sel, AX(mode), &wr_model_mode},
    {id::motor_temp_model_temp, AX(temp), &wr_model_temp},
    {id::motor_temp_model_max_temp, AX(temp_max), &wr_stored<&MotorThermalModel::temp_max>},
    {id::motor_temp_model_load, AX(load), &wr_model_load},
    {id::motor_temp_model_max_load, AX(load_max), &wr_stored<&MotorThermalModel::load_max>},
    {id::motor_ambient_temp, AX(ambient), &wr_stored<&MotorThermalModel::ambient>},
    {id::motor_temp_model_limit_temp, AX(limit_temp), &wr_model_limit},
    {id::motor_temp_model_state_c, AX(x[2]), &wr_state_c},
    {id::motor_temp_model_state_h, AX(x_h), &wr_stored<&MotorThermalModel::x_h>},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> temp_motor_bindings() { return kBindings; }

// Checks both bytes separately: 0x1003 passes, 0x1203 fails on its high byte and 0x0005 on its low
// byte. 0xFFFF passes because sensor_kind then derives the kind from the parameters.
uint16_t check_motor_tempsens_type_ok(uint16_t type) {
  if (type == 0xFFFF) return 1;
  const uint16_t high = type >> 8;
  const bool high_ok = high == 0x00 || high == 0x10 || high == 0x11 || high == 0x20;
  return high_ok && (type & 0xFFu) < 5 ? 1 : 0;
}

// Resolves the automatic selection into active_mode, which the calculations read, and leaves mode
// as it was written, so a later change of the motor data can lead to another choice.
void temp_motor_model_autoconfig() {
  MotorThermalModel& m = mm();
  if (m.mode == kMotorModelAuto)
    m.active_mode = row(id::motor_thermal_tc) > 0.0f ? 2 : 1;
  else
    m.active_mode = m.mode;
}

// Selects the resistance that temp_motor_cycle converts. With nothing bound yet, the axis's own
// resistance value becomes the source. A simulated encoder type changes only res_src; res_bound
// survives, so the binding takes effect again once the type changes and this runs.
void temp_motor_routing_init() {
  MotorThermalModel& m = mm();
  if (m.res_bound == nullptr) {
    m.res_parid = id::tempsens_res;
    m.res_bound = &m.sensor_res;
  }
  const uint16_t high = parid_row_u16(id::tempsens_type) >> 8;
  // The simulated encoders have no temperature-sensor resistance.
  m.res_src = high == 0x10 || high == 0x11 ? &kNoResistance : m.res_bound;
}

// Evaluates the sensor parameters into resistance bounds and temperature limits, then restarts the
// sensor sequence. It sets kind, which load_motor_init reads through table_sensor, so after a
// change of sensor type this has to run first.
void temp_motor_init() {
  MotorThermalModel& m = mm();
  float p[10];
  for (unsigned i = 0; i < 10; ++i) p[i] = row(static_cast<uint16_t>(id::tempsens_par1 + i));
  m.kind = sensor_kind(p);
  temp_motor_routing_init();
  m.switch_res = 0.0f;
  float stop = FLT_MAX;
  switch (m.kind) {
    case 1:
      sensor_table(p);
      stop = std::min(row(id::motor_limit_temp), kSensorStopMax);
      break;
    case 2:
      m.upper_res = m.open_res = kKind2Open;
      m.lower_res = m.short_res = p[1] != 0.0f ? p[1] : kKind2Short;
      m.switch_res = p[0];
      stop = p[2];
      break;
    case 3:
    case 4:
      // With the bounds at the ends of the float range an ordinary resistance counts neither as
      // open nor as short; for these kinds just the comparison with switch_res matters.
      m.upper_res = m.open_res = FLT_MAX;
      m.lower_res = m.short_res = -FLT_MAX;
      m.switch_res = kFixedSwitchRes;
      stop = p[2];
      break;
    case 0:
      m.upper_res = m.open_res = FLT_MAX;
      m.lower_res = m.short_res = -FLT_MAX;
      break;
    default:
      m.upper_res = m.open_res = FLT_MAX;
      m.lower_res = m.short_res = -FLT_MAX;
      stop = 0.0f;
      break;
  }
  // A nonzero sensor limit takes precedence. Otherwise the compatibility number decides between
  // the stop value chosen by sensor kind above and the motor's limit temperature.
  const uint16_t sens_limit = parid_row_u16(id::tempsens_limit_temp);
  if (sens_limit != 0)
    m.stop_temp = static_cast<float>(sens_limit);
  else if (parid_row_u16(id::motor_sw_compatibility) < kCompatTableStop)
    m.stop_temp = stop;
  else
    m.stop_temp = row(id::motor_limit_temp);
  // The comparison keeps 1.15 * stop_temp from overflowing to infinity when no stop temperature
  // applies. For a stop at 100 °C the limits are 115 °C off, 95 °C warning and 90 °C clearing.
  m.off_temp = m.stop_temp < FLT_MAX / 1.15f ? 1.15f * m.stop_temp : FLT_MAX;
  m.warn_temp = 0.95f * m.stop_temp;
  m.clear_temp = 0.9f * m.stop_temp;
  m.seq_state = kSensStart;
  status() &= ~(kTempMotorSensorStop | kTempMotorModelStop | kTempMotorNotConnected | kTempMotorShort |
                kTempMotorSensorOff | kTempMotorModelOff | kTempMotorSensorWarn | kTempMotorModelWarn);
}

// Converts a resistance into °C and keeps it in sensor_res_copy, where the limits step of
// temp_motor_cycle looks for an open or shorted sensor. The copy is therefore stored before the
// range check can return.
float temp_motor_resi2temp_convert(float r) {
  MotorThermalModel& m = mm();
  m.sensor_res_copy = r;
  // Both bounds are exclusive, and the negated form turns NaN into a temperature that is not valid
  // as well.
  if (!(r < m.upper_res) || !(r > m.lower_res)) return kTempNotValid;
  switch (m.kind) {
    case 1: {
      // With 1000 ohm as lower end and 100 ohm steps, 1250 ohm gives 2.5 and so segment 2. The
      // clamp catches a value just below the upper end that rounds to 7, one past the last
      // segment.
      const int seg = std::clamp(static_cast<int>((r - m.lower_res) * m.inv_step), 0, 6);
      return m.offset[seg] + r * m.slope[seg];
    }
    case 2:
    case 4:
      // Switching sensors know two states, shown as 0 °C or as the stop temperature itself, so
      // that the same limit comparisons serve them as serve a measured temperature.
      return r > m.switch_res ? m.stop_temp : 0.0f;
    case 3:
      return r < m.switch_res ? m.stop_temp : 0.0f;
    default:
      return 0.0f;
  }
}

// The encoder interface of the active motor: the motor table selected.
unsigned active_interface() {
  const MotorRecord& r = glax->motor;
  for (unsigned k = 0; k < kMotorTables; ++k)
    if (r.selected == &r.table[k]) return k;
  return 0;
}

// Computes the constants of the active mode from the motor's ParIDs, so that the cyclic step is
// left with few divisions. It has to run again after a change of motor, mode or thermal data. The
// states are set last, because they depend on the new constants.
void load_motor_init() {
  MotorThermalModel& m = mm();
  // A change of the active motor: the motor that was active keeps its
  // states in its interface's record, where they decay from now on.
  const unsigned itf = active_interface();
  if (itf != m.active_itf && m.active_itf < kMotorTables) {
    MotorThermalStates& old = m.itf[m.active_itf];
    std::copy(std::begin(m.x), std::end(m.x), std::begin(old.x));
    old.x_h = m.x_h;
  }
  m.active_itf = itf;
  temp_motor_model_autoconfig();
  const float p = tp();
  const float in = row(id::motor_rated_current);
  const float is = row(id::motor_stall_current);
  const float ip = row(id::motor_peak_current);
  const float a = row(id::motor_phase_cross_section);
  const float amb_n = row(id::motor_nominal_ambient_temp);
  const float tau_m = row(id::motor_thermal_tc);
  const float nn = row(id::motor_rated_speed);
  float tlim = row(id::motor_limit_temp);
  const float in2 = in * in;
  m.ref_square = in2 * (m.active_mode == 1 && table_sensor() ? kTableRefSquare : 1.0f);
  m.ambient_corr_active = 0.0f;
  m.decay = 1.0f;
  m.winding_factor = m.housing_factor = m.ambient_corr = 0.0f;
  m.k1 = m.k2 = m.k3 = m.k4 = 0.0f;
  switch (m.active_mode) {
    case 1: {
      if (tlim <= 0.0f) tlim = kDefaultLimit;
      const float dt = tlim - kRefTemp;
      m.tau = a > 0.0f && in2 > kSmall ? a * a * dt * kMode1Wire / in2 : tau_from_ratio(in2, ip * ip);
      // A time constant below one step would make decay negative and the state would swing. At the
      // bound decay is 0 and the state follows its input at once.
      m.tau = std::max(m.tau, p);
      m.decay = 1.0f - p / m.tau;
      // A steady i2 of twice ref_square settles at 100 % load, and rise_factor maps 100 % to the
      // limit: for 130 °C, 30 + 100 * 1.0.
      m.load_factor = m.ref_square > kSmall ? 50.0f / m.ref_square : 0.0f;
      m.rise_factor = dt / 100.0f;
      m.limit_temp = tlim;
      break;
    }
    case 2:
    case 3: {
      const float is2 = is * is;
      const float dtn = tlim - amb_n;
      float tau_w = a > 0.0f && is2 > kSmall ? a * a * dtn * kMode2Wire / is2 : tau_from_ratio(in2, ip * ip);
      tau_w = std::max(tau_w, p);
      m.tau = tau_w;
      m.winding_factor = p / tau_w;
      m.decay = 1.0f - m.winding_factor;
      m.housing_factor = tau_m > kSmall ? p / tau_m : 0.0f;
      // A tenth of the winding's rate, so the ambient estimate moves much more slowly than the
      // temperature it corrects. It applies to mode 2 with a table sensor, the case that has a
      // measured temperature to compare with.
      m.ambient_corr = m.active_mode == 2 && table_sensor() ? 0.1f * p / tau_w : 0.0f;
      // The limit at the nominal ambient gives no temperature span: k1 and
      // the factors derived from it stay 0.
      m.k1 = std::fabs(dtn) > kSmall ? is2 / dtn : 0.0f;
      m.k4 = m.k1 > kSmall ? 1.0f / m.k1 : 0.0f;
      // Chosen so that stall current at standstill and rated current at rated speed both end at
      // the limit. With stall 10 A, rated 6 A and a span of 100 K, k1 and k4 are 1. At standstill
      // 10² gives 100 K. At x_h = nn / 60 the speed share is 100 - 36 = 64 K, and 6² adds the
      // other 36 K.
      m.k2 = nn > kSmall ? (is2 - in2) * 60.0f / nn : 0.0f;
      m.k3 = m.k2 * m.k4;
      m.rise_factor = 1.0f;
      m.limit_temp = tlim;
      break;
    }
    case 4: {
      m.ref_source = parid_row_u16(id::motor_ref_sensor_parid);
      const float r1 = row(id::motor_thermal_res1);
      const float c1 = row(id::motor_thermal_capacity1);
      const float r2 = row(id::motor_thermal_res2);
      const float c2 = row(id::motor_thermal_capacity2);
      // The stator resistance is raised to its value at the limit temperature: at 125 °C the
      // factor is 1 + 100 * 0.004 = 1.4.
      const float rh = (1.0f + (tlim - kCopperRef) * kCopperAlpha) * row(id::motor_stator_res);
      m.hot_res = rh;
      m.net_r1 = r1;
      m.net_r2 = r2;
      float kl = row(id::motor_power_loss_linear);
      // Without a given linear loss it is derived from the current derating. At n = nn / 60 the
      // resulting rise r2 * kl * n equals rh * (3 * r2 + r1) * (is² - in²), which is the heating
      // that falls away between stall and rated current in three equally loaded phases.
      if (kl == 0.0f && r2 * nn > kSmall)
        kl = rh * kLinearLossFactor * std::max(is * is - in2, 0.0f) * (r2 + r1 / 3.0f) / (r2 * nn);
      m.loss_linear = kl;
      m.loss_quadratic = row(id::motor_power_loss_quadratic);
      // Share of the temperature difference that is exchanged in one step. It is used just while
      // it is below 1; a time constant shorter than the step would overshoot, so the coupling is
      // then set to 0. The two factors below follow the same rule.
      m.net_a1 = r1 * c1 > p ? p / (r1 * c1) : 0.0f;
      m.net_winding = c1 > kSmall ? rh * p / c1 : 0.0f;
      m.net_a2 = p < r1 * c2 ? p / (r1 * c2) : 0.0f;
      m.net_b2 = p < r2 * c2 ? p / (r2 * c2) : 0.0f;
      // The weights of housing, three windings and reference add up to 1, so a network at one
      // common temperature without losses stays there.
      m.net_housing = 1.0f - m.net_b2 - 3.0f * m.net_a2;
      m.net_speed_lin = c2 > kSmall ? p / c2 * kl : 0.0f;
      m.net_speed_quad = c2 > kSmall ? p / c2 * m.loss_quadratic : 0.0f;
      m.limit_temp = tlim;
      m.rise_factor = 1.0f;
      break;
    }
    default:
      m.limit_temp = tlim;
      m.rise_factor = 1.0f;
      break;
  }
  // The active motor's record: its mode and decay factors.
  MotorThermalStates& rec = m.itf[itf];
  rec.mode = m.active_mode;
  rec.rise = m.rise_factor;
  if (m.active_mode == 4) {
    rec.decay = 1.0f - m.net_a1;
    rec.housing_decay = m.net_housing;
  } else {
    rec.decay = m.decay;
    rec.housing_decay = 1.0f - m.housing_factor;
  }
  m.x[0] = 0.0f;
  // The higher of model limit and sensor limit applies, and model_thresholds has to follow because
  // it reads limit_temp.
  m.limit_temp = std::max(m.limit_temp, static_cast<float>(parid_row_u16(id::tempsens_limit_temp)));
  model_thresholds();
  // Discards what the correction in mode 2 had learned, and must precede the initial states:
  // housing_for and the default reference both read ambient.
  m.ambient = amb_n;
  load_motor_init_state_ok();
}

void load_motor_model_cycle(unsigned itf) {
  MotorThermalModel& m = mm();
  if (itf >= kMotorTables) return;
  if (itf != m.active_itf) {
    // Not the active motor: its states only decay.
    MotorThermalStates& rec = m.itf[itf];
    // Mode 1 keeps its whole state in x[0], so the other states need no decay.
    if (rec.mode == 1) {
      rec.x[0] *= rec.decay;
    } else {
      for (float& x : rec.x) x *= rec.decay;
      rec.x_h *= rec.housing_decay;
    }
    return;
  }
  load_motor_model_cycle();
}

// One step of the active motor's model. It consumes the sums of squared currents and of speed
// gathered since the last call, advances the states, derives temperature and load from them and
// sets the model's status bits.
void load_motor_model_cycle() {
  MotorThermalModel& m = mm();
  CurrentCtrlData& r = glax->ireg;
  float ms[3];
  TempModel& t = glax->temp;
  if (!motor_data_complete(glax->motor.active)) {
    // The motor's data (its thermal data among them) are not valid: the
    // model has nothing to work on, its sums and states start again from 0.
    for (InverterPhase& p : r.phase) p.sum_sq = 0.0f;
    glax->sctrl.abs_speed_sum = 0.0f;
    m.i2 = 0.0f;
    m.x[0] = m.x[1] = m.x[2] = m.x_h = 0.0f;
    return;
  }
  for (unsigned k = 0; k < 3; ++k) {
    // The quotient is a mean square only if 64 samples were added since the sum was last cleared,
    // so reading and clearing belong together.
    ms[k] = r.phase[k].sum_sq / kSamplesPerPeriod;
    r.phase[k].sum_sq = 0.0f;
    t.ms_pred_sum[k] += ms[k];
  }
  // For balanced sine currents this is the squared amplitude: 10 A amplitude gives a mean square
  // of 50 per phase, and 2/3 * 150 = 100.
  m.i2 = 2.0f / 3.0f * (ms[0] + ms[1] + ms[2]);
  uint32_t& samples = glax->temp.pred_samples;
  // The counter stops at its maximum instead of wrapping to 0, which would make it useless as a
  // count of the summed steps.
  if (samples != UINT32_MAX) ++samples;
  SpeedCtrlData& s = glax->sctrl;
  // Scales the sum to a mean over the step: with a speed cycle of 125 µs and a step of 0.5 ms the
  // factor is 1/4.
  const float n = s.abs_speed_sum * glax->ctrl.sctrl_cycle_time / tp();
  s.abs_speed_sum = 0.0f;
  if (m.active_mode >= 2 && m.active_mode <= 4) m.speed_pred_sum += n;
  switch (m.active_mode) {
    case 1:
      m.x[0] = m.load_factor * (1.0f - m.decay) * m.i2 + m.decay * m.x[0];
      m.load = m.x[0];
      m.temp = kRefTemp + m.x[0] * m.rise_factor;
      break;
    case 2:
    case 3: {
      for (unsigned k = 0; k < 3; ++k) m.x[k] = m.winding_factor * ms[k] + m.decay * m.x[k];
      m.x_h = m.housing_factor * n + (1.0f - m.housing_factor) * m.x_h;
      const float xmax = std::max({m.x[0], m.x[1], m.x[2]});
      m.load = 100.0f * xmax / load_den(m);
      m.temp = m.ambient + m.x_h * m.k3 + xmax * m.k4;
      // Draws the ambient towards the value at which model and sensor agree, and just while the
      // motor turns faster than the winding's time constant demands. Until the sensor sequence has
      // a valid start value ambient_corr_active is 0 and the estimate rests.
      if (m.ambient_corr_active != 0.0f && std::fabs(s.act_speed) > 1.0f / m.tau)
        m.ambient += (m.sensor_temp - m.temp) * m.ambient_corr_active;
      break;
    }
    case 4: {
      // The windings use the housing state of the previous step, while the housing below already
      // uses the new windings; swapping the two changes the result.
      for (unsigned k = 0; k < 3; ++k)
        m.x[k] = (1.0f - m.net_a1) * m.x[k] + m.net_a1 * m.x_h + m.net_winding * ms[k];
      // Without a valid reference the housing is its own reference (its
      // state of this step): it keeps its temperature instead of drifting.
      const float ref = reference_temp();
      const float tref = ref < kTempNotValid ? ref : m.x_h;
      m.x_h = m.net_housing * m.x_h + m.net_a2 * (m.x[0] + m.x[1] + m.x[2]) + m.net_speed_lin * n +
              m.net_speed_quad * n * n + m.net_b2 * tref;
      m.temp = std::max({m.x[0], m.x[1], m.x[2]});
      break;
    }
    default:
      m.x[0] = m.x[1] = m.x[2] = m.x_h = 0.0f;
      m.temp = m.load = 0.0f;
      break;
  }
  m.load_max = std::max(m.load_max, m.load);
  m.temp_max = std::max(m.temp_max, m.temp);
  uint32_t& st = status();
  // Between the clearing and the warning temperature the bits keep their state, so a temperature
  // that hovers near a limit does not make them flicker.
  if (m.temp < m.model_clear_temp) {
    st &= ~(kTempMotorModelWarn | kTempMotorModelOff | kTempMotorModelStop);
  } else {
    if (m.temp > m.model_warn_temp) st |= kTempMotorModelWarn;
    if (m.temp > m.limit_temp) st |= kTempMotorModelStop;
    if (m.temp > m.model_off_temp) st |= kTempMotorModelOff;
  }
}

// Sensor supervision as a state sequence, one state per call: start, delay, initial value, then
// convert, limits, encoder and status in a loop. Simulation replaces convert and limits.
// next_state tells the status step whether to go on converting or to try the initial value again.
void temp_motor_cycle() {
  MotorThermalModel& m = mm();
  uint32_t& st = status();
  switch (m.seq_state) {
    case kSensStart:
      // Waiting time in calls: a tc_cycle_time of 62.5 µs gives about 1000. A count of 0 or 1 ends
      // at the first call of the delay state.
      m.delay = f32_to_i32_sat(1.0f / (16.0f * tc_cycle_time));
      m.ambient_corr_active = 0.0f;
      m.seq_state = kSensDelay;
      break;
    case kSensDelay:
      if (--m.delay <= 0) m.seq_state = kSensInitial;
      break;
    case kSensInitial:
      m.sensor_temp = simulated() ? kSimSensorStart : temp_motor_resi2temp_convert(*m.res_src);
      if (load_motor_init_state_ok() != 0) {
        m.ambient_corr_active = m.ambient_corr;
        m.next_state = m.seq_state = kSensConvert;
      } else {
        // Without initial states the limits are still checked. If the sensor itself is not valid,
        // that step restarts the sequence; if just the reference of mode 4 is missing, the round
        // finishes and returns here.
        m.next_state = kSensInitial;
        m.seq_state = kSensLimits;
      }
      break;
    case kSensConvert:
      if (simulated()) {
        m.seq_state = kSensSimulation;
      } else {
        m.sensor_temp = temp_motor_resi2temp_convert(*m.res_src);
        m.seq_state = kSensLimits;
      }
      break;
    case kSensLimits: {
      m.sensor_max = std::max(m.sensor_max, m.sensor_temp);
      const float r = m.sensor_res_copy;
      if (r >= m.open_res) st |= kTempMotorNotConnected; else st &= ~kTempMotorNotConnected;
      if (r <= m.short_res) st |= kTempMotorShort; else st &= ~kTempMotorShort;
      const float t = m.sensor_temp;
      if (t >= kTempNotValid) {
        // Not valid: start again without a report.
        m.seq_state = kSensStart;
        break;
      }
      // Flags are set at their limits but cleared together below clear_temp, which gives the
      // hysteresis for the sensor.
      if (t < m.clear_temp) m.flags &= static_cast<uint16_t>(~(kSensFlagWarn | kSensFlagStop | kSensFlagOff));
      if (t > m.warn_temp) m.flags |= kSensFlagWarn;
      if (t >= m.stop_temp) m.flags |= kSensFlagStop;
      if (t >= m.off_temp) m.flags |= kSensFlagOff;
      m.seq_state = kSensEncoder;
      break;
    }
    case kSensEncoder: {
      const float lim = static_cast<float>(parid_row_u16(id::motor_enc_limit_temp));
      constexpr auto kEncFlags = static_cast<uint16_t>(kSensFlagEncWarn | kSensFlagEncStop);
      // A limit of 0 switches the encoder supervision off, and its old flags must go too, or the
      // status step could not clear its bits.
      if (lim == 0.0f || glax->enc.speed_enc == nullptr) {
        m.flags &= static_cast<uint16_t>(~(kEncFlags | kSensFlagEncInvalid));
      } else {
        const float te = glax->enc.speed_enc->temperature;
        if (!(te < kTempNotValid)) {
          m.flags |= kSensFlagEncInvalid;
        } else {
          m.flags &= static_cast<uint16_t>(~kSensFlagEncInvalid);
          if (te < kEncClearShare * lim) m.flags &= static_cast<uint16_t>(~kEncFlags);
          if (te >= kEncWarnShare * lim) m.flags |= kSensFlagEncWarn;
          if (te >= lim) m.flags |= kSensFlagEncStop;
        }
      }
      m.seq_state = kSensStatus;
      break;
    }
    case kSensStatus:
      // Motor sensor and encoder share these status bits, so they are withdrawn just when neither
      // has a flag left.
      if (m.flags == 0) {
        st &= ~(kTempMotorSensorWarn | kTempMotorSensorOff | kTempMotorSensorStop);
      } else if ((m.flags & 0x3000) != 0) {
        st |= kTempMotorSensorStop;
      } else if ((m.flags & 0x3) != 0) {
        st |= kTempMotorSensorWarn;
        if ((m.flags & 0x30) != 0) st |= kTempMotorSensorStop;
        if ((m.flags & 0x300) != 0) st |= kTempMotorSensorOff;
      }
      m.seq_state = m.next_state;
      break;
    case kSensSimulation:
      // The simulated sensor follows the model, so both show the same temperature, and the
      // wire-break and short-circuit bits have no meaning here.
      m.sensor_temp = m.temp;
      st &= ~(kTempMotorNotConnected | kTempMotorShort);
      m.flags = 0;
      m.seq_state = kSensStatus;
      break;
    default:
      m.seq_state = kSensStart;
      break;
  }
}

// Restarting makes the sequence read the simulation state afresh and set the initial states to
// match, whether simulation was switched on or off.
void temp_motor_simu_onoff(uint32_t) { mm().seq_state = kSensStart; }

// Predicts the final temperature if the averaged load went on for ever: it solves the model's
// equations for their steady state instead of stepping them, and leaves the model states
// untouched.
void temp_motor_model_pred_fct() {
  MotorThermalModel& m = mm();
  TempModel& t = glax->temp;
  const float* f = t.ms_avg;
  const float sum = f[0] + f[1] + f[2];
  const float fmax = std::max({f[0], f[1], f[2]});
  const float n = t.speed_avg;
  switch (m.active_mode) {
    case 1:
      t.pred_motor_load = m.load_factor * 2.0f / 3.0f * sum;
      t.pred_motor_temp = kRefTemp + t.pred_motor_load * m.rise_factor;
      break;
    case 2:
    case 3: {
      // Same denominator as load_den, but with the average speed in place of x_h, which settles at
      // the mean speed.
      const float den = (m.limit_temp - m.ambient) * m.k1 - n * m.k2;
      t.pred_motor_load = 100.0f * fmax / (den > kSmall ? den : kSmall);
      t.pred_motor_temp = m.ambient + n * m.k3 + fmax * m.k4;
      break;
    }
    case 4: {
      const float ref = reference_temp();
      // Steady state of the network: losses of the three phases and of the speed pass through
      // net_r2 to the reference, and the hottest phase adds its own drop over net_r1. Without a
      // valid reference the result is the rise alone.
      t.pred_motor_temp = m.net_r2 * n * (m.loss_linear + n * m.loss_quadratic) +
                          m.hot_res * (m.net_r2 * sum + m.net_r1 * fmax) + (ref < kTempNotValid ? ref : 0.0f);
      break;
    }
    default:
      t.pred_motor_load = t.pred_motor_temp = 0.0f;
      break;
  }
}

// The three report functions read the flags and temperatures left by temp_motor_cycle and change
// none of them, so calling one again reports again.
void temp_motor_info() {
  const MotorThermalModel& m = mm();
  if ((m.flags & kSensFlagWarn) != 0) report_f(kWarnMotorSensor, m.sensor_temp);
  if ((m.flags & kSensFlagEncWarn) != 0) report_f(kWarnEncTemp, encoder_temp());
}

void temp_motor_alarm_info() {
  const MotorThermalModel& m = mm();
  if ((m.flags & kSensFlagEncInvalid) != 0) report_f(kErrEncTempInvalid, 0.0f);
  if ((m.flags & kSensFlagStop) != 0) report_f(kErrMotorSensorStop, m.stop_temp);
  if ((m.flags & kSensFlagEncStop) != 0) report_f(kErrEncTempStop, encoder_temp());
}

void temp_motor_gau_info() {
  const MotorThermalModel& m = mm();
  if ((m.flags & kSensFlagOff) != 0) report_f(kErrMotorSensorOff, m.off_temp);
}

}  // namespace drv
