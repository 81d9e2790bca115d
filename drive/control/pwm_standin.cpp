// Stand-in until "Drive firmware: motor data and PWM": switching on and off
// only writes the axis' PWM code into the enable register of the simulated
// power stage; the PWM set-up fixes only the current sampling the current
// loop needs (at the start value of 20000 Hz); no voltage is modulated and
// no compare value is computed.
#include "drive/control/pwm.h"

#include <algorithm>
#include <cmath>

#include "drive/control/ctrl_state.h"
#include "drive/control/ireg.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {
constexpr float kSwitchFreqStart = 20000.0f;  // Hz
constexpr float kOffsetCalcTime = 0.01f;      // s: the samples of one offset calculation
}  // namespace

void init_pwm_var() {
  CurrentCtrlData& r = glax->ireg;
  r.switch_freq = kSwitchFreqStart;
  r.double_factor = 1.0f;
  r.sample_freq = kSwitchFreqStart;
}

void pwm_on() { simu_fpga[kFpgaPwmEnableReg] = glax->ctrl.pwm_on_code; }
void pwm_off() { simu_fpga[kFpgaPwmEnableReg] = glax->ctrl.pwm_off_code; }

void pwm_init(float f) {
  CurrentCtrlData& r = glax->ireg;
  const float ts = tc_cycle_time * 0.125f;
  r.switch_freq = f;
  const float fs = std::min(1.0f / ts, r.double_factor * f);
  r.sample_freq = fs;
  r.sample_period = 1.0f / fs;
  r.switch_ratio = f / fs;
  r.n = static_cast<int8_t>(f32_to_i32_sat((1.0f / ts + 0.5f) / fs));
  if (r.n < 1) r.n = 1;
  r.mask = static_cast<int8_t>(r.n - 1);
  r.n_factor = fs * ts;
  r.offset_samples = static_cast<uint16_t>(f32_to_i32_sat(0.5f + kOffsetCalcTime * fs));
  r.inv_offset_samples = r.offset_samples != 0 ? 1.0f / static_cast<float>(r.offset_samples) : 0.0f;
  ireg_isq_filter_init();
}

void get_phases_stator_voltage() {}
void pwm_cyc() {}
void pwm_sc(float) {}
void pwm_tondel(float) {}

}  // namespace drv
