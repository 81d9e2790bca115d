// The braking resistor's first-order temperature model, once per drive
// module and stepped on its first axis, with its selection between the
// power stage's resistor and an external one and its ParIDs.
#include <algorithm>
#include <cfloat>
#include <cstddef>

#include "drive/control/dc_bus.h"
#include "drive/control/temp_model.h"
#include "drive/control/udc_ctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kSmall = 1.1920929e-7f;
constexpr float kStartTemp = 30.0f;  // °C
constexpr uint16_t kErrNoHardware = 1027;  // "Function is not available for this hardware"
constexpr uint16_t kErrMissing = 67;       // "Necessary parameter is missing or is invalid"

// The simulated power stage's internal resistor.
constexpr float kInternalR = 50.0f;      // ohm
constexpr float kInternalTmax = 120.0f;  // °C
constexpr float kInternalRth = 2.0f;     // K/W
constexpr float kInternalCth = 200.0f;   // Ws/K

// Stage flags.
constexpr uint16_t kStageWarn = 1;
constexpr uint16_t kStageLimit = 2;
constexpr uint16_t kStageError = 4;

struct Bleeder {
  float r;           // ohm
  float inv_r;       // 1/ohm
  float rth;         // K/W
  float cth;         // Ws/K
  float tmax;        // °C, ParID 843
  float ext_r;       // ohm, ParID 10
  float ext_tmax;    // °C, ParID 11
  float ext_rth;     // K/W, ParID 12
  float ext_cth;     // Ws/K, ParID 13
  int32_t selector;  // ParID 398: 0 internal, 1 external
  float power_loss;  // W, ParID 876
  float energy;      // Ws/4 per power-sum unit
  float temp;        // °C, ParID 383
  float temp_max;    // °C, ParID 387
  float temp_pred;   // °C, ParID 835
  float warn_temp, reset_temp, error_temp;  // °C
  float f, one_minus_f, gain;
  float power_sum;   // written by the chopper
  float period_power;  // W: the power of the last model period
  uint16_t flags;    // kStage*
  uint8_t selector_u8;  // ParID 398 as the table shows it
  uint8_t unused;
};
static_assert(sizeof(Bleeder) % 4 == 0);

Bleeder bleeder{};

bool has_model() { return (udc_module().ps_flags & kPowerStageChopper) != 0; }

void bleeder_temp_init() {
  Bleeder& b = bleeder;
  b.warn_temp = 0.95f * b.tmax;
  b.reset_temp = 0.9f * b.tmax;
  b.error_temp = 1.15f * b.tmax;
  if (b.rth > kSmall && b.cth > kSmall) {
    // Clamped to 0..1: a time constant shorter than the model period must
    // not make the filter oscillate or diverge.
    b.f = std::clamp(1.0f - 8.0f * tc_cycle_time / (b.rth * b.cth), 0.0f, 1.0f);
    b.one_minus_f = 1.0f - b.f;
    b.gain = b.rth * 0.25f * b.one_minus_f;
  } else {
    b.f = b.one_minus_f = b.gain = 0.0f;
  }
  b.temp = kStartTemp;
}

// 0, or the error answered (67 with the first missing external ParID).
uint16_t selector_init(int32_t s) {
  Bleeder& b = bleeder;
  if (s == 1) {
    const struct {
      float value;
      uint16_t parid;
    } ext[] = {{b.ext_r, id::bleeder_ext_resistance},
               {b.ext_tmax, id::bleeder_ext_limit_temp},
               {b.ext_rth, id::bleeder_ext_thermal_resistance},
               {b.ext_cth, id::bleeder_ext_thermal_capacity}};
    for (const auto& e : ext) {
      if (e.value == 0.0f) {
        const uint32_t info = e.parid;
        pmod_write_error_resp(kErrMissing, &info);
        return kErrMissing;
      }
    }
    b.r = b.ext_r;
    b.tmax = b.ext_tmax;
    b.rth = b.ext_rth;
    b.cth = b.ext_cth;
  } else {
    b.r = kInternalR;
    b.tmax = kInternalTmax;
    b.rth = kInternalRth;
    b.cth = kInternalCth;
  }
  b.selector = s;
  b.selector_u8 = static_cast<uint8_t>(s);
  b.inv_r = b.r > kSmall ? 1.0f / b.r : 0.0f;
  if (has_model()) bleeder_temp_init();
  return 0;
}

// Axis 1 only, and only with the model: 0, or the error answered.
uint16_t check_writable() {
  if (check_glax_is_not_ax0() != 0) return 1;
  if (!has_model()) {
    pmod_write_error_resp(kErrNoHardware, nullptr);
    return 1;
  }
  return 0;
}

template <float Bleeder::*Field>
void wr_external(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_writable() != 0) return;
  if (check_range_fl(v, kSmall, FLT_MAX) != 0) return;
  bleeder.*Field = v;
}

void wr_selector(ParIdWrRec* rec) {
  const uint32_t v = rec_u8(rec);
  if (check_writable() != 0) return;
  if (check_range_ui4(v, 0, 1) != 0) return;
  if (selector_init(static_cast<int32_t>(v)) != 0) return;
  udc_limiter_init();
}

void wr_temp(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_glax_is_not_ax0() != 0) return;
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  bleeder.temp = v;
}

void wr_temp_max(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_glax_is_not_ax0() != 0) return;
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  bleeder.temp_max = v;
}

// The limit temperature is security controlled: only its present value is
// accepted, which restarts the model.
void wr_limit(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_glax_is_not_ax0() != 0) return;
  if (check_range_fl(v, bleeder.tmax, bleeder.tmax) != 0) return;
  bleeder.tmax = v;
  if (has_model()) bleeder_temp_init();
}

#define MOD(member) reinterpret_cast<uintptr_t>(&bleeder.member)
const ParIdBinding kBindings[] = {
    {id::bleeder_ext_resistance, MOD(ext_r), &wr_external<&Bleeder::ext_r>},
    {id::bleeder_ext_limit_temp, MOD(ext_tmax), &wr_external<&Bleeder::ext_tmax>},
    {id::bleeder_ext_thermal_resistance, MOD(ext_rth), &wr_external<&Bleeder::ext_rth>},
    {id::bleeder_ext_thermal_capacity, MOD(ext_cth), &wr_external<&Bleeder::ext_cth>},
    {id::bleeder_selector, MOD(selector_u8), &wr_selector},
    {id::bleeder_temp_model_temp, MOD(temp), &wr_temp},
    {id::bleeder_temp_model_max_temp, MOD(temp_max), &wr_temp_max},
    {id::bleeder_temp_model_limit_temp, MOD(tmax), &wr_limit},
    {id::bleeder_predicted_temp, MOD(temp_pred), nullptr},
    {id::bleeder_power_loss, MOD(power_loss), nullptr},
};
#undef MOD

}  // namespace

std::span<const ParIdBinding> bleeder_bindings() { return kBindings; }

void bleeder_selector_init() { selector_init(bleeder.selector); }
void bleeder_external_on() {}
void bleeder_external_off() {}

float bleeder_off_temp() { return bleeder.error_temp; }
float bleeder_temp() { return bleeder.temp; }
float bleeder_period_power() { return has_model() ? bleeder.period_power : 0.0f; }
void bleeder_predict(float ambient, float avg_power) { bleeder.temp_pred = ambient + bleeder.rth * avg_power; }

void temp_bleeder_cycle() {
  if (!has_model()) return;
  Bleeder& b = bleeder;
  uint32_t& st = glax->temp.status;
  constexpr uint32_t kBits = kTempBleederWarn | kTempBleederStop | kTempBleederOff;
  if (glax == glob_ax) {
    b.temp = b.gain * b.power_sum + b.f * b.temp + b.one_minus_f * glax->temp.heatsink_temp;
    b.temp_max = std::max(b.temp_max, b.temp);
    b.energy += b.power_sum * 0.25f;
    b.period_power = b.power_sum * 0.25f;
    b.power_sum = 0.0f;
    if (b.temp < b.reset_temp) {
      b.flags = 0;
      st &= ~kBits;
      return;
    }
    if (b.temp > b.warn_temp) b.flags |= kStageWarn;
    if (b.temp > b.tmax) b.flags |= kStageLimit;
    if (b.temp > b.error_temp) b.flags |= kStageError;
  }
  if (b.flags == 0) {
    st &= ~kBits;
    return;
  }
  if ((b.flags & kStageWarn) != 0) st |= kTempBleederWarn;
  if ((b.flags & kStageLimit) != 0) st |= kTempBleederStop;
  if ((b.flags & kStageError) != 0) st |= kTempBleederOff;
}

}  // namespace drv
