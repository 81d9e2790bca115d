// The autotuning's load and inertia identification.
#include "drive/ident/tune_load.h"

#include <algorithm>
#include <cmath>

#include "drive/ident/pident.h"
#include "drive/ident/tune_freq.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = kMathEps;
constexpr float kTwoPi = 6.28318531f;
constexpr float kSqrtHalf = 0.70710677f;

// Samples of the recording to evaluate.
int32_t samples_of(const TuneState& t) {
  const int32_t all = t.ch1.row != nullptr ? t.ch1.cols : 0;
  if (t.samples_recorded == 0) return all;
  return std::min(all, static_cast<int32_t>(t.samples_recorded));
}

// Slope per sample of channel 1 over n samples, detrended in place; the
// largest residual into `residual`.
float slope_of(const TuneState& t, int32_t n, float* residual) {
  float s = 0.0f, offset = 0.0f;
  detrend(t.ch1, 0, n, &s, &offset);
  float m = 0.0f;
  for (int32_t j = 0; j < n; ++j) m = std::max(m, std::fabs(t.ch1.row[0][j]));
  if (residual != nullptr) *residual = m;
  return s;
}

// The speed loop closed with the present gain: its averaged response from
// the sum of the set speeds to the actual speed, opened and divided by the
// speed gain, is the plant; its inertia into 1109. Frequencies come from
// the recording's own sample time (the recording may be decimated).
void speed_loop_inertia(TuneState& t) {
  TuneWork& w = tune_work;
  const int32_t p = static_cast<int32_t>(t.samples);
  const int32_t f = static_cast<int32_t>(t.freq_points);
  if (t.ch1.row == nullptr || t.ch2.row == nullptr || alloc_data(p, f) != 0) return;
  signal_average(t.num_exc_periods, t.ch1, t.ch2, w.uk, w.yk);
  remove_mean(w.uk);
  remove_mean(w.yk);
  const Matrix gain = tune_row(w.gain, 0);
  const Matrix phase = tune_row(w.phase, 0);
  if (calc_f_response(w.uk, &w.yk, gain, phase) == 0) {
    calc_deltaf(p, t.ts);
    set_index_frequency_range(1, f, glax->pident.exc_type, glax->sched.cycle_time_mode, t.exc.f_start, t.exc.f_stop);
    polar_to_cartesian(gain, phase, w.real_work, w.imag_work);
    closedloop2openloop(w.real_work, w.imag_work, w.gain_open_loop, w.phase_open_loop);
    const float kv = tune_kv_speed();
    if (std::fabs(kv) > kEps) {
      for (int32_t k = 0; k < w.gain_open_loop.cols; ++k) w.gain_open_loop.row[0][k] /= kv;
      const float kt = parid_row_f32(id::motor_torque_constant) * kSqrtHalf;
      t.estimated_inertia = calc_inertia(w.gain_open_loop, kt, t.inertia_f_low, t.inertia_f_high);
    }
  }
  pop_alloc();
}

}  // namespace

void tune_calc_ident_load() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  const int32_t n = samples_of(t);
  const float h = t.ts;
  switch (t.load_state) {
    case kLoadDrift: {
      if (n < 2 || !(h > 0.0f)) break;
      float m = 0.0f;
      const float s = slope_of(t, n, &m);
      t.load_accel = -kTwoPi * s / h;
      if (uint8_t* present = tune_load_present()) *present = m < std::fabs(s * static_cast<float>(n)) ? 1 : 0;
      break;
    }
    case kLoadConstantTorque: {
      if (n < 2 || !(h > 0.0f)) break;
      const float a1 = kTwoPi * slope_of(t, n, nullptr) / h;
      const float da = a1 + t.load_accel;
      const float t1 = t.exc.offset * parid_row_f32(id::motor_torque_constant) * kSqrtHalf;
      if (std::fabs(da) > kEps) {
        t.estimated_inertia = t1 / da;
        t.load_torque = t1 - t.estimated_inertia * a1;
      } else {
        t.estimated_inertia = 0.0f;
        t.load_torque = t1;
      }
      break;
    }
    case kLoadStandstill: {
      float sum = 0.0f;
      for (int32_t j = 0; j < n; ++j) sum += t.ch1.row[0][j];
      t.load_torque = n > 0 ? sum / static_cast<float>(n) : 0.0f;
      if (n > 0 && parid_row_f32(id::motor_rated_torque) > std::fabs(t.load_torque)) {
        ax.pident.quality = 100.0f;
      } else {
        ax.pident.quality = 0.0f;
        ax.pident.quality_info = kTuneInfoStandstillTorque;
      }
      break;
    }
    case kLoadSpeedInertia: speed_loop_inertia(t); break;
    default: break;
  }
  ax.background_hook = &drv_empty_fct;
}

void tune_end_inertia() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  if (t.saved != nullptr && t.working != nullptr) *t.working = *t.saved;
  ax.pident.quality = 100.0f;
  ax.background_hook = &drv_empty_fct;
}

}  // namespace drv
