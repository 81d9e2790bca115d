// The model-based feed forward and feedback for a drive coupled elastically
// to its load: the mechanics as two inertias joined by a damped spring with
// viscous friction on both (ParIDs 1600..1603, 1626, 1627).
//
// Feed forward (feed-forward mode 3 of the position controller): each
// position-control cycle gives the torque and speed feed forward of the
// model and an elastically corrected set position; during a stop a rigid
// variant runs.
//
// Feedback (ParID 1630 = 3): a step machine designs a state observer of the
// two-mass model in the background; once designed, the angle functions of
// the vector control call it every speed-loop sample and subtract its speed
// correction from the measured speed, and the speed controller runs on the
// model-based gain (ParID 1585) while the controller is in state 16.
#pragma once

#include <cstdint>
#include <span>

#include "drive/motion/pctrl.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

inline constexpr uint16_t kErrDynsysDesign = 6067;  // "Error during initialization of the dynamical system"
inline constexpr uint32_t kGeneralBitMbInit = 0x100;    // ParID 178: the observer set-up runs
inline constexpr uint32_t kGeneralBitMbFailed = 0x200;  // ParID 178: its design failed

// Results of the observer design.
inline constexpr uint16_t kObsDesignRequested = 2;
inline constexpr uint16_t kObsDesignDone = 4;
inline constexpr uint16_t kObsDesignFailed = 6;

// The dynamic-system record of the observer: the copied model, the design
// settings and, once designed, the discrete observer x' = Am x + Bm u,
// y = Cm x' + Dm u with u = (q current, measured speed).
struct MbObserver {
  float stiff;         // Nm/rad
  float damp;          // Nm s/rad
  float j1, j2;        // kg m²
  float visc1, visc2;  // per rev/s
  float kt;            // Nm/A
  float am[16];
  float bm[8];
  float cm[4];
  float dm[2];
  float x[4];
  float* state;        // the state vector
  float ts;            // s, speed-loop cycle
  float inv_ts;
  float design[5];     // 0.01, 0.01, 0.01, 0.001, 10.0
  float mix;           // ParID 1628
  float p1629;         // ParID 1629
  uint8_t cfg[3];      // 2, 0, 3
  uint8_t unused_cfg;
  uint16_t mode;       // 4611
  uint16_t result;     // kObsDesign*
};

using MbHook = void (*)();

struct ModelBasedControl {
  float stiff;      // Nm/rad, ParID 1602
  float damp;       // Nm s/rad, ParID 1603
  float j1;         // kg m², ParID 1600
  float j2;         // kg m², ParID 1601
  float visc1;      // ParID 1626
  float visc2;      // ParID 1627
  float mix;        // ParID 1628, 0..1
  float p1629;      // ParID 1629, -2..2
  uint16_t fb_mode; // ParID 1630: 0 or 3
  uint8_t unused_mode[2];
  float kv_mb;      // A s/rev, ParID 1585
  float visc1_rev;  // visc1 / 2π
  float visc2_rev;
  float tc;         // s, drive cycle
  float tc_inv;
  float tc3_inv;    // 1 / (3 tc)
  float stiff_inv;
  float flt_a;      // filter state of the feed forward
  float k_f1, k_f2;
  float k_u1, k_u2, k_o1, k_o2, k_o3, k_t1, k_t2, k_t3, k_t4;
  float n_corr;     // rev/s: the observer's speed correction
  float kv_mb_inv;
  float d_pos;      // cycles: fractional delay of the set position
  float d_spd;      // cycles: fractional delay of the speed feed forward
  float spd_prev;   // units/s: speed value of the last cycle
  float x_prev2;    // units/s: set speed of two cycles ago
  PosPair pos_prev; // the incoming set position of the last cycle
  uint32_t init_state;  // set-up step machine, 1..5
  uint32_t fb_on;       // the observer hook is active
  MbHook fb_hook;
  uint8_t fb_first;     // the gain switch of state 16 has been made
  uint8_t pos_valid;    // pos_prev holds the last cycle's set position
  uint8_t unused_first[2];
  const float* isq_src; // A: the observer's current input
  CycFctEl init_el;
  MbObserver obs;
};

// 0 when ParIDs 1602, 1600 and 1601 are each at least the smallest float;
// otherwise 1 after error 71 with the first that is not (in that order).
uint16_t check_mbctrl_par();
// Start values (axis start-up).
void init_mbctrl_first();
// The feed-forward coefficients from the parameters, and the two delay
// factors of a cascade cycle-time mode (modes above 3 keep them).
void mbctrl_ff_init();
void set_delay_ffctrl_mbctrl(uint32_t cycle_time_mode);
// The speed part of feed-forward mode 3: the speed feed forward v_ff
// (units/s; the filtered value is left there), the loop's set position p1
// (elastically corrected) and the delayed set position p2. During a stop
// of the position controller the rigid variant runs.
void lreg_ffctrl_mbctrl(float* v_ff, PosPair* p2, PosPair* p1);
void lreg_ffctrl_mbctrl_stop(float* v_ff, PosPair* p2, PosPair* p1);
// The feed forward continues from speed v without a jump.
void mbctrl_init_after_stop(float v);
// The observer step of one speed-loop sample, called by the angle
// functions while the observer is on; its correction is `n_corr`.
void mbctrl_fb_cyc();
// The background design of the observer record.
void dynsys_fb_init(MbObserver* rec);

std::span<const ParIdBinding> mbctrl_bindings();

}  // namespace drv
