// The controller's test modes and the encoder 1 compensation parameters.
//
// For commissioning and hardware tests the controller runs without the
// speed controller in one of three test modes: torque test (controller
// mode 4), current test (5) and voltage test (6). The test reference
// generator switches the controller on in such a mode, holds its set values
// (q and d current, q voltage, electrical angle and its increment) and
// hands them to the reference generation every speed-loop sample, the q
// current optionally as a square wave around an offset (the pulse
// generator). The test torque fades out toward the speed limit. The set
// values and the pulse amplitude and offset are cleared at every switch-on;
// a pulse request takes effect at the next one. The module also keeps the
// four compensation parameters and the identification current limit of
// encoder 1, which the encoder compensation uses. Currents are A amplitude,
// speeds motor revolutions per second, angles electrical radians.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/parid_msg.h"

namespace drv {

// The pulse generator counts its calls at this rate: one per speed-loop
// sample of the standard cycle-time mode.
inline constexpr float kHwtPulseCallsPerSecond = 5000.0f;
// The shortest pulse high and low time, s.
inline constexpr float kHwtPulseTimeMin = 0.001f;
// The speed fade ends at the speed limit and starts at this share of it.
inline constexpr float kHwtFadeStartRatio = 0.9f;

// The test references of an axis.
struct HwTestRefGen {
  uint8_t pulse_req;  // pulse generator requested (ParID 319)
  uint8_t pulse_on;   // pulse generator active, taken from pulse_req at switch-on
  uint8_t unused2[2];
  float rho;        // rad, ParID 9: generated electrical angle, -pi..pi
  float rho_delta;  // rad per current-loop quarter, ParID 322
  float usq;        // V, ParID 321: q voltage of the voltage test
  float isq;        // A, ParID 324: q current set value
  float isq_amp;    // A, ParID 326: pulse amplitude
  float isq_off;    // A, ParID 327: pulse offset
  float isd;        // A, ParID 279: d current set value
  float t_on;       // s, ParID 332: pulse high time
  float t_off;      // s, ParID 333: pulse low time
  int32_t count;    // pulse generator calls
  float fade_a;     // 1 / (1 - r)
  float fade_b;     // s/rev: 1 / ((1 - r) nlim)
};
static_assert(sizeof(HwTestRefGen) == 52);
static_assert(offsetof(HwTestRefGen, rho) == 4);
static_assert(offsetof(HwTestRefGen, fade_b) == 48);

// Axis start-up: no pulse request, high and low time 0.5 s.
void hwt_refgen_init_first();
// At every controller switch-on: the pulse request taken over, every set
// value and the pulse amplitude and offset 0.
void hwt_refgen_on();
// The speed fade: full torque below r x nlim, none at nlim (rev/s).
void hwt_refgen_speed_lim(float nlim, float r);
// The references of the three test modes, one speed-loop sample each.
void hwt_refgen_torque(float* isd, float* isq);
void hwt_refgen_current(float* rho, float* isd, float* isq);
void hwt_refgen_voltage(float* rho, float* usd, float* usq);
// The angle advanced by four increments, kept in -pi..pi.
float hwt_refgen_rhogen();
// The square wave: offset + amplitude for the high time, offset - amplitude
// for the low time.
float hwt_refgen_pulsgen(float offset, float amplitude);

std::span<const ParIdBinding> hwt_refgen_bindings();

}  // namespace drv
