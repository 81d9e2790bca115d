// U/f control (controller mode 7): the voltage/frequency characteristic, its
// automatic configuration, the mode's angle, torque and flux functions, the
// slip compensation and the U/f torque limiter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/parid_tab.h"

namespace drv {

// Characteristic types (ParID 653); bit 0x80 marks line values.
inline constexpr uint32_t kUfLinear = 1;
inline constexpr uint32_t kUfQuadratic = 2;
inline constexpr uint32_t kUfConstCurrent = 3;
inline constexpr uint32_t kUfLineLinear = 129;
inline constexpr uint32_t kUfLineQuadratic = 130;
inline constexpr uint32_t kUfLineConstCurrent = 131;
inline constexpr uint32_t kUfLineBit = 0x80;

// The U/f record of the axis.
struct UfControl {
  uint32_t uf_type;     // ParID 653 (u8 value)
  uint32_t auto_cfg;    // ParID 654 (u8 value)
  float u_boost;        // V, ParID 655
  float u_rated;        // V, ParID 656
  float f_rated;        // Hz, ParID 657
  float i_limit;        // A, ParID 854: the current loop lowers the voltage above it
  float f_rated_inv;    // 1/Hz
  float f_rated_inv2;   // 1/Hz^2
  float kv2;            // V^2/Hz^2: (2 pi Lt I_mag)^2
  float tl_integ;       // rev/s: torque limiter integrator
  float tl_out;         // rev/s: torque limiter output
  float tl_gain;        // rev/(s N m) per cycle
  float tl_tn;          // s, ParID 1586
  uint8_t tl_on;        // 1 when the limiter runs (tl_tn not 0 at switch-on)
  uint8_t unused53[3];
  float n_min;          // rev/s, ParID 1587
  float angle;          // rad: the electrical angle integrated from the set speed
};
static_assert(offsetof(UfControl, tl_on) == 52);
static_assert(sizeof(UfControl) == 64);

// Start values of U/f control (axis start-up).
void init_ufc_var();
// The characteristic's values at switch-on, only in controller mode 7
// (6036 into the error FIFO when line-value types with automatic
// configuration find no magnetizing current; the values then stand).
void ufctrl_init_char();
// The speed step of the U/f structure: the set-speed sum plus the slip
// compensation's and the torque limiter's frequency corrections.
void calc_speed_ufctrl();
// The characteristic voltage (V amplitude) at an electrical set frequency
// (Hz); runs the slip compensation step first.
float ufctrl_char(float f);
// The mode's angle function (every speed-loop sample), torque estimate (last
// current-loop sub-cycle) and flux function (induction motor).
void get_rho_sgen();
void t_ctrl_ufctrl();
void get_flux_ufctrl();
// Slip compensation (induction motor).
void slctrl_init();
void slctrl_speed_compensation();
// The U/f torque limiter: set-up at switch-on, and its step (once per drive
// cycle in mode 7, after the torque estimate).
void uf_init_tlim();
void uf_torque_limiter();

std::span<const ParIdBinding> uf_bindings();

}  // namespace drv
