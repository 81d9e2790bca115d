// The feed-forward functions that the position controller calls while torque
// feed forward is enabled (controller mode bit 0x20).
//
// A speed part filters the speed feed forward, may move the delayed set
// position and computes the inertia torque (or takes an external torque); a
// torque part adds friction. Their sum is the set stator current feed
// forward (ParID 281), a torque in Nm. ParID 1393 chooses one of four
// combinations; mode 3 hands the speed part to the model-based feed forward.
// Speeds are in units/s of the position loop.
#pragma once

#include <cstdint>
#include <span>

#include "drive/motion/pctrl.h"

namespace drv {

// Feed-forward modes (ParID 1393).
inline constexpr uint16_t kFfModeStandard = 0;
inline constexpr uint16_t kFfModeExtTorque = 1;
inline constexpr uint16_t kFfModeMaxwell = 2;
inline constexpr uint16_t kFfModeModelBased = 3;

struct PctrlFfRecord {
  // Parameters.
  float kv_t;             // Nm per rev/s, ParID 24
  float torque_pos;       // Nm, ParID 87
  float torque_neg;       // Nm, ParID 89
  float c0, c1, c2;       // friction model, ParIDs 1595..1597
  float inertia;          // kg m², ParID 301
  float load_torque;      // Nm, ParID 746
  float acc_filter_time;  // s, ParID 747
  uint16_t inertia_parid; // ParID 285
  uint16_t load_parid;    // ParID 282
  uint16_t mode;          // ParID 1393
  uint8_t unused42[2];
  // State.
  const float* inertia_src;
  const int32_t* load_int;
  const float* load_frac;
  float v_prev;           // units/s: the previous raw speed feed forward
  float j_prev;           // kg m²: the previous inertia
  float alpha_a;          // acceleration filter factor and 1 - alpha_a
  float alpha_a_keep;
  float s1, s2;           // Nm: the two acceleration filter stages
  float v_filt;           // units/s: the filtered speed feed forward
  float torque_ff;        // Nm, ParID 281
  // Friction model of mode 2.
  float fric_c0;
  float fric_inv_c0;      // units: the spring's range 1/C0
  float fric_c1;
  float rate_time;        // s: max(C2, tc)
  float rate_f;           // tc/C2, 1 when C2 <= tc
  float rate_keep;        // 1 - rate_f
  int32_t ref_int;        // the dragged reference position
  float ref_frac;
  float e_prev;           // units: previous deflection
  float rate;             // units/s: filtered deflection rate
  // External torque of mode 1: the factors and the two previous inputs.
  float ext_c0, ext_c1;
  float x1, x2;
  // The speed feed-forward filter of the model-based mode: the factor of
  // the new value and of the previous output (filter time ParID 283 over
  // the position-control cycle).
  float spd_k1, spd_k2;
};
static_assert(sizeof(PctrlFfRecord) == 152);

// Speed parts: the raw speed feed forward v_ff (the filtered value is left
// there), the second ring pair p2 and the first ring pair p1, which they
// may move.
void lreg_ffctrl_standard(float* v_ff, PosPair* p2, PosPair* p1);
void lreg_ffctrl_ext_torque(float* v_ff, PosPair* p2, PosPair* p1);
// Torque parts, with the raw speed feed forward.
void lreg_ffctrl_fric_standard(float v);
void lreg_ffctrl_fric_maxwell(float v);
void lreg_ffctrl_no_torque(float v);
// The friction-model values after a change of C0, C1 or C2 (mode 2).
void set_params_ffctrl_fric_maxwell();
// Start values of the feed forward (from the position controller's start).
void init_ffctrl_first();
// The speed feed-forward filter of the model-based mode for filter time t.
void ffctrl_speed_filter(float t);
// Clears the filter states (switch-on take-over of the position loop).
void ffctrl_clear_states();
// The friction model's reference follows a new loop set position.
void ffctrl_set_reference(PosPair p);

std::span<const ParIdBinding> pctrl_ff_bindings();

}  // namespace drv
