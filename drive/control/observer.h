// Position and flux observers for encoderless control: two observer slots
// that estimate the electrical flux angle and speed from the terminal
// quantities (a flux observer for synchronous motors, the same with a flux
// reference and an additive angle from ParIDs, a flux model and an adaptive
// full-order observer for induction motors), the voltage observer that
// reconstructs the phase voltages with a dead-time correction, the stall
// detection of a synchronous motor, the parameters of the transition between
// encoder-based and observer-based operation, and the fields of the slip
// compensation that share the observers' area of the axis record. The
// observers integrate with a fixed step of 2e-4 s, twice per drive cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

// Slip compensation of U/f control (induction motor).
struct SlipCompensation {
  float slip_factor;  // ParID 957: 0 = off
  float slip_out;     // rev/s, ParID 958 (also the filter state)
  float id_flt;       // A, ParID 956: filtered flux-producing current
  float iq_rot;       // A: torque-producing current
  float id_rot;       // A: flux-producing current before filtering
  float slip_angle;   // rad
  float slip_gain;    // Rr / (2 pi p Lr)
  float slip_max;     // 0.9 slip_gain / sigma
  float slip_a;       // current-loop sample time Rr / Lr
  float slip_1ma;     // 1 - slip_a
  float slip_nmin;    // rev/s
};
static_assert(sizeof(SlipCompensation) == 44);

// The encoderless control's transition between encoder and observer (its
// state, ParID 1334, is the virtual encoder's blend factor).
struct ElcTransition {
  float level;        // ParID 805
  float zone;         // ParID 806
  float zone_inv;     // 1 / zone (8388608 for a zone of 0)
  float time;         // s, ParID 1335
  float rate;         // per half drive cycle
  float weight[2];    // the two transition weights
  float stop_time;    // s, ParID 1333: whole drive cycles
  uint32_t stop_cycles;
  uint32_t stop_count;
};
static_assert(sizeof(ElcTransition) == 40);

// Observer types (ParIDs 1345, 1346).
inline constexpr uint16_t kObsOff = 0;
inline constexpr uint16_t kObsSmFlux = 10;      // flux observer, synchronous motor
inline constexpr uint16_t kObsSmFluxRef = 19;   // the same with reference and additive angle from ParIDs
inline constexpr uint16_t kObsImFlux = 110;     // flux model, induction motor
inline constexpr uint16_t kObsImLuenberger = 120;  // adaptive full-order observer, induction motor
inline constexpr unsigned kObsSlots = 2;
// The observers' fixed integration step.
inline constexpr float kObsStep = 2e-4f;  // s
// ParID 1354 bits.
inline constexpr uint32_t kObsBitVoltageObserver = 0x1;
inline constexpr uint32_t kObsBitStallDetection = 0x2;
// The encoderless control's enable word: the stall bit.
inline constexpr uint32_t kElcBitStall = 0x4;
// The additional information of 1002 for a stall detection on a motor that
// is not synchronous.
inline constexpr uint32_t kInfoStallNotSynchronous = 30;

// One observer slot. The states are alpha/beta pairs: rotor flux (x1, x2)
// and stator flux (x3, x4) of the flux types, stator current (x1, x2) and
// rotor flux (x3, x4) estimates of the full-order observer.
struct ObserverSlot {
  float angle;       // rad: ParID 1347 (slot 1), 1348 (slot 2)
  float angle_prev;  // rad
  float speed;       // rad/s, electrical: ParID 1349, 1350
  float par_a0;      // ParIDs 1351..1353 (slot 1), 801..803 (slot 2)
  float par_a1;
  float par_a2;
  const float* ref_src;  // flux reference (type 19), ParID 1357 for slot 2
  uint32_t ref_parid;
  const float* add_src;  // additive angle (type 19), ParID 1358 for slot 2
  uint32_t add_parid;
  float x1, x2, x3, x4;
  float m11, m13, m14, m22;  // full-order model coefficients
  uint32_t enabled;          // 1: stepped by the observer hook
  void (*cyc_fn)(unsigned slot);
  void (*init_b_fn)(unsigned slot);
};
static_assert(offsetof(ObserverSlot, x1) == 40);
static_assert(sizeof(ObserverSlot) == 84);

// What the observers share.
struct ObserverCommon {
  uint16_t mode[kObsSlots];  // ParIDs 1345, 1346
  uint32_t mode_bits;        // ParID 1354
  float flux_ref;            // Vs, ParID 1336
  float flux_act;            // Vs, ParID 1339
  float lu_o;                // full-order observer: sigma Lt Lr / Lm
  float lu_gain;             // its speed adaptation gain
  // The phase and alpha/beta voltages the observers and the flux
  // estimation use: the current controller's set voltages, or the voltage
  // observer's outputs.
  const float* u_src_u;
  const float* u_src_v;
  const float* u_src_w;
  const float* u_src_alpha;
  const float* u_src_beta;
  uint32_t vo_on;
  float vo_gain;   // ParID 1298, in units of 1/7.5 MHz
  float vo_scale;  // 1/A, ParID 1299
  float u_u;       // V, ParIDs 1295..1297
  float u_v;
  float u_w;
  float u_beta;    // V
  float emf2_flt;  // stall detection: filtered squared back-EMF
  float n2_flt;    // and squared set speed
  float stall_k;   // Ls pi p
  CycFctEl stall_el;
  uint32_t elc_bits;       // the encoderless control's enable word (kElcBit*)
  float isd_elc;           // A, ParID 1338
  uint32_t isd_elc_parid;  // ParID 1337
  const float* isd_elc_src;
  uint32_t trans_parid;    // ParID 1318
  I4Source trans_src;
  float internal960;
  float internal961;
};

// The observer area of the axis record.
struct ObserverArea {
  SlipCompensation slip;
  ElcTransition elc;
  ObserverSlot slot[kObsSlots];
  ObserverCommon com;
};

// Start values of the observers (axis start-up): both slots and the hook
// idle, the voltage sources at the current controller's set voltages, the
// transition parameters at rest, the slip compensation off.
void init_slfoc_first();
// The motor set-up's part: the encoderless d set current from the stall
// current.
void slfoc_init();
// The hook of current-loop sub-cycles 0 and 4: slot 1, slot 2, then the
// voltage observer, each while it is on.
void observer_fct();
// The stall detection's step (cyclic list, synchronous motor).
void obs_stall_detection_cyc(void* argument);
// The voltage observer's step.
void vobs_cyc();

std::span<const ParIdBinding> observer_bindings();

}  // namespace drv
