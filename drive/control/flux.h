// Flux control and field weakening: the d-current set value of vector
// control (ParID 222) and the voltage limits that go with it.
//
// An induction motor runs with a magnetising-current model (which also gives
// the slip frequency of the rotor-flux angle), a PI flux controller, flux
// build-up at switch-on and field weakening on the voltage reserve. A
// synchronous motor runs above its base speed with one of the field-weakening
// laws of ParID 870, which also scale the EMF feed-forward constant and set
// the q-voltage and q-current limits. The flux step runs once per speed-loop
// cycle (it follows every run of the speed path), so its integration step is
// the speed-loop cycle time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/parid_tab.h"

namespace drv {

// Bits of the flux mode (ParID 870).
inline constexpr uint32_t kFluxModeLawMask = 0x1F;
inline constexpr uint32_t kFluxModeOffsetVolt = 0x20;    // q-voltage limit by the offset voltage
inline constexpr uint32_t kFluxModeSpeedUpper = 0x100;   // induction motor: speed-dependent upper limit
inline constexpr uint32_t kFluxModeMtpc = 6;             // only while maximum torque per current is active

// Flux states of the induction motor.
inline constexpr int32_t kFluxStateOff = 0;
inline constexpr int32_t kFluxStateBuildUp = 1;
inline constexpr int32_t kFluxStateBuilt = 2;

// What flux control keeps per axis (currents in A amplitude, voltages in V).
struct FluxCtrlData {
  const float* src;        // the set-value source (ParID 1156)
  uint32_t mode;           // ParID 870
  float set_imr;           // A, ParID 257
  float internal[3];       // ParIDs 1253, 1254, 1255
  float limit_speed;       // rev/s
  float act_imr;           // A, ParID 258 (model value)
  float lower;             // A, ParID 871
  float kp;                // ParID 259
  float tn;                // s, ParID 260
  float slip;              // rad/s, ParID 354
  float upper;             // A, ParID 312
  float fw_tn;             // s, ParID 848
  float demag;             // A, ParID 954 (negative)
  float start_speed;       // rev/s, ParID 959
  float fw_udc;            // V, ParID 962
  float offset_volt;       // V, ParID 1340
  uint16_t src_parid;      // ParID 1156
  uint8_t unused_src[2];
  float reserve;           // ParID 1250
  float law3_kp;           // ParID 1251
  float law5_scale;        // ParID 1256
  float law5_inv_scale;
  float law5_lq;           // ParID 1257
  // Rates per second; the flux step multiplies them by the speed-loop cycle
  // time, so that its integration step is the time between its calls.
  float inv_tau_r;         // 1/s
  float tn_rate;           // 1/Tn
  float fw_rate;           // field-weakening integration rate, 1/s
  float fw_rate_start;
  float fw_gain;
  float integral;          // flux controller's integral part, A
  int32_t state;           // kFluxState*
  float ramp;              // ramp factor of the build-up
  float min_imr;           // A, divisor limit of the model
  float upper_used;        // A
  float c1, c2;            // speed-dependent upper limit
  float freq_filt;         // rad/s
  float flux_freq;         // rad/s, rotor-flux frequency of the speed path
  float inv_demag;         // 1/A, 0 without a demagnetising current
  float uq_limit;          // V, the current loop's q-voltage limit
  float law3_int;          // A
  float offset;            // A, added to the d current
  float reserve_sq;        // (reserve x utilisation factor)^2
  float id_fw;             // A, d current of the law
  int32_t fw_configured;
  // Motor-derived values.
  float i0;                // A, nominal magnetising current
  float i0_model_max;      // A, 1.2 x I0
  float ls, rr;            // induction motor: H, ohm
  float inductance;        // synchronous motor: H
  float psi;               // Vs, flux linkage
};
static_assert(offsetof(FluxCtrlData, src) == 0);
static_assert(offsetof(FluxCtrlData, mode) == sizeof(void*));
static_assert(sizeof(FluxCtrlData) % sizeof(void*) == 0);

// Module start values of the axis.
void init_flux_var();
// After a motor data change: the motor-derived values, the induction motor's
// model and field weakening or the synchronous motor's field weakening.
void flux_motor_init();
// The magnetising current of an induction motor from its rated point (ParID
// 79 is 0): stored in ParID 79, returned in A rms.
float calc_i0_nom(float ls_total, float sigma);

// Flux functions (one per speed-loop cycle); nothing happens at controller
// state 8 or below.
void get_flux_im();
void get_flux_sm();
// The induction motor's torque (ParID 277) and powers.
void t_ctrl_im();

// The flux state at switch-on (induction motors).
void freg_init_state();
// Flux build-up of an induction motor at switch-on: 1 while it goes on,
// then 0.
uint16_t wait_flux_ok();
// The slip frequency (rad/s) of the rotor-flux angle of an induction motor.
float flux_slip_frequency();
// After a new DC-bus nominal voltage or limiter threshold: the field
// weakening of a synchronous motor.
void fwctrl_sm_udc_init();
// The q-voltage limits and the flux function by the field-weakening
// configuration of a synchronous motor.
void struct_fweak();
// ParID 870 on a synchronous motor: 0, or 1002 after its error answer.
uint16_t freg_switch_mode(uint32_t mode);

// Maximum torque per current: whether the reference generator applies it,
// and the start of its field-weakening tables after a DC-bus change.
bool mtpc_active();
void mtpc_udc_init();

std::span<const ParIdBinding> flux_bindings();

}  // namespace drv
