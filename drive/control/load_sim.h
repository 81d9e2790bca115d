// The load simulation of an axis: in complete simulation the drive has no
// motor shaft, so a load model closes the loop. Each sample of the
// simulated speed encoder the active model (ParID 660, `LoadSimModel`) takes
// the motor torque of the simulated current loop, integrates the mechanics
// of motor and load over the sample and turns the movement into encoder
// increments, exactly (fractional carry and integer gear remainders), for
// the speed encoder and, where ParID 1622 names another one, the load
// encoder.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

struct EncoderInterface;

// `LoadSimModel` values (ParID 660).
inline constexpr uint16_t kLoadSimDefault = 0;       // single mass, parameters from the motor
inline constexpr uint16_t kLoadSimSingleMass = 1;
inline constexpr uint16_t kLoadSimTwoMass = 2;
inline constexpr uint16_t kLoadSimSingleMassGear = 3;
inline constexpr uint16_t kLoadSimTwoMassGear = 4;
inline constexpr uint16_t kLoadSimTwoMassBacklash = 0x8000;
inline constexpr uint16_t kLoadSimSingleMassOld = 0x8001;
inline constexpr uint16_t kLoadSimMaxwell = 0x8002;
inline constexpr uint16_t kLoadSimExternal = 0xFFFF;

// `LoadSimState` values (ParID 1499).
inline constexpr uint32_t kLoadSimStateNone = 0;
inline constexpr uint32_t kLoadSimStateTwoMassRequested = 1;
inline constexpr uint32_t kLoadSimStateTwoMassBuilding = 2;
inline constexpr uint32_t kLoadSimStateTwoMass = 4;
inline constexpr uint32_t kLoadSimStateTwoMassBacklash = 5;
inline constexpr uint32_t kLoadSimStateOld = 3;
inline constexpr uint32_t kLoadSimStateExternal = 6;
inline constexpr uint32_t kLoadSimStateSingleMass = 7;
inline constexpr uint32_t kLoadSimStateMaxwell = 8;
inline constexpr uint32_t kLoadSimStateInitFailed = 20;

inline constexpr uint16_t kErrLoadSimInitFailed = 6075;  // "Initialization of load simulation failed"

// The simulation fields of one simulated encoder.
struct LoadSimEncSim {
  float incr_per_sample;  // increments of the current sample
  int32_t acc;            // accumulated increments; external model: last source position
  float carry;            // fractional carry
  int32_t acc_prev;       // accumulated increments of the previous sample
  float carry_copy;
};

using LoadSimFct = void (*)();

// The discrete two-mass system of one coupling state, row by row: the state
// x = (θ, ω2, ω1) advances as x' = Ad x + Bd u with u = (motor torque, load
// torque); Y gives the revolutions of the motor (row 0) and the coupling
// torque (row 1); E is its feed-through (0).
struct TwoMassMatrices {
  float ad[9];
  float bd[6];
  float y[6];
  float e[2];
};

struct LoadSimRecord {
  float omega;            // rad/s: motor speed of the single-mass models
  float revs_per_sample;  // motor revolutions of the current sample (the state of the older model)
  float t;                // s: sample time of the speed encoder
  float inv_t;            // 1/s
  float inertia1;         // kg m², ParID 661
  float static_friction1; // Nm, ParID 662
  float viscous_friction1;  // Nm per rev/s, ParID 663
  float eff_static;       // Nm
  float eff_viscous;      // Nm per rad/s
  // The discrete single-mass model: ω' = A ω + B τ, n = Y ω.
  float a, b, y, e;
  uint16_t model;         // ParID 660
  uint8_t unused58[2];
  uint32_t state;         // ParID 1499
  // Two-mass parameters, kept for the two-mass model.
  float inertia2;           // ParID 1492
  float static_friction2;   // ParID 1493
  float viscous_friction2;  // ParID 1494
  float damping;            // ParID 1496
  float stiffness;          // ParID 1495
  float speed2;             // rev/s, ParID 1498
  float torsion;            // ParID 1497
  const int32_t* backlash_pos_int;
  const float* backlash_pos_frac;
  const int32_t* backlash_neg_int;
  const float* backlash_neg_frac;
  const int32_t* add_load_int;  // additive load (Nm), ParID 664
  const float* add_load_frac;
  // Maxwell friction.
  float fric_k_filt;        // T/tf, 1 when tf <= T
  float fric_k_keep;        // 1 - T/tf, 0 when tf <= T
  int32_t fric_ref_int;     // reference position, units
  float fric_ref_frac;
  float last_defl;          // units
  float defl_rate;          // units/s, filtered
  float friction_torque;    // Nm, ParID 1604
  float static_friction_neg;  // Nm, ParID 1605
  float static_friction_pos;  // Nm, ParID 1606
  float friction_gradient;  // 1/units, ParID 1607
  float friction_limit;     // units: 1/k
  float friction_overshoot; // s, ParID 1608
  float friction_filter_time;  // s, ParID 1609
  float brake_torque;       // Nm while the simulated brake holds (written by the brake code)
  float old_coef;           // T² / (2π J)
  uint8_t load_enc_simulated;   // a separate load encoder is simulated
  uint8_t load_enc_configured;  // ParID 1622 names an encoder
  uint16_t load_enc_parid;      // ParID 1622
  uint16_t load_pos_parid;      // ParID 1640
  uint16_t motor_pos_parid;     // ParID 1642
  EncoderInterface* load_enc;
  const int32_t* load_pos_int;
  const float* load_pos_frac;
  const int32_t* motor_pos_int;
  const float* motor_pos_frac;
  uint32_t gear_in;   // ParID 1619
  uint32_t gear_out;  // ParID 1620
  uint32_t gear_dir;  // ParID 1621: 0 or 255
  int32_t lgear_rem;
  int32_t lgear_rem_ratio;
  int32_t lgear_int_ratio;
  float gear_ratio;   // i = ±output/input
  int32_t egear_rem_speed;
  int32_t egear_rem_ratio;
  int32_t egear_int_ratio;
  int32_t egear_motor_revs;  // ParID 331
  int32_t egear_rem_load;
  int32_t ext_motor_diff;  // increments
  int32_t ext_load_diff;
  int16_t ext_phase;
  int16_t ext_shift;
  uint16_t backlash_neg_parid;  // ParID 1523
  uint16_t backlash_pos_parid;  // ParID 1522
  uint16_t add_load_parid;      // ParID 664
  uint8_t unused_parid[2];
  LoadSimFct model_fct;         // the per-sample model; null: nothing runs
  LoadSimEncSim speed_sim;      // simulation fields of the speed encoder
  LoadSimEncSim load_sim;       // and of the load encoder
  // The two-mass models (2, 4, 0x8000), all referred to the motor side.
  float theta;              // rad: torsion of the coupling, backlash offset included
  float omega2;             // rad/s: speed of mass 2
  float omega1;             // rad/s: motor speed
  float backlash_offset;    // rad
  float coupling_torque;    // Nm
  float twomass_static1;    // Nm: static friction 1 + brake torque
  float twomass_static2;    // Nm: |i| static friction 2
  const TwoMassMatrices* active;  // the matrices of the present coupling state
  TwoMassMatrices coupled;
  TwoMassMatrices decoupled;      // masses apart in the backlash gap
  uint32_t init_result;     // of the background construction: 2 running, 4, 5, 20
  uint8_t init_dropped;     // a model change dropped the running construction
  uint8_t unused_init[3];
  CycFctEl init_el;         // `load_sim_init_steps` in the cyclic list
};
static_assert(sizeof(LoadSimRecord) % 4 == 0);

// (Re)initialises the load simulation from ParID 660 and the parameters.
void motor_load_init();
// The position read function of the simulated speed encoder (one call per
// encoder sample).
void get_sim_pos(EncoderInterface* enc);
// The model functions.
void sim_load_cyc_singlemass();
void sim_load_cyc_singlemass_old();
void sim_load_cyc_singlemass_maxwell();
void sim_load_cyc_extenc();
void load_sim_sm_initialize();
void load_sim_gear_reset();
// The two-mass models (2, 4, 0x8000): starts their initialisation (error
// 6065 until it has ended); drops one that is pending when another model is
// chosen.
void load_sim_twomass_start();
void load_sim_twomass_drop();
// The background construction of the two-mass matrices, its cyclic steps
// and the per-sample model.
void load_sim_initialize();
void load_sim_init_steps(void* argument);
void sim_load_cyc_twomass();
// The increments of one sample: n motor revolutions for the speed encoder,
// n_load (motor-side) revolutions for the load encoder when it is simulated.
void load_sim_increments(float n, float n_load);
// The simulation switch: the load encoder named by ParID 1622 into and out
// of simulation beside the speed encoder.
void load_enc_simu_on();
void load_enc_simu_off();

std::span<const ParIdBinding> load_sim_bindings();

}  // namespace drv
