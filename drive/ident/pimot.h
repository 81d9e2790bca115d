// The motor identification's step machine, shared by three runs: the motor
// identification (mode 1, or 10 with sub-mode 10), the motor data check
// (10 with sub-mode 12) and the inverter characteristic (3, or 20 with
// sub-mode 10).
//
// A run saves the settings it is going to change, puts the inverter into
// its open-loop test set-up (steps 1..8), works through the selected
// methods in a fixed order (steps 10..39), each a background calculation
// around a measurement, then puts every saved setting back through the
// ParIDs' own handlers and ends (steps 101..116). An abort, a drive error
// or a failed measurement goes straight to step 101, so the restore always
// runs.
//
// The working variables are module-wide: one such run in the module at a
// time (the start refuses a second axis).
#pragma once

#include <cstdint>

#include "drive/ident/matrix.h"
#include "drive/runtime/fb/cycfct_list.h"

namespace drv {

// Error of a refused controller switch-on at the start.
inline constexpr uint16_t kErrBothLimitSwitches = 4010;  // "Controller cannot be switched on: Both limit switches are closed"

// Method bits of ParID 1280.
inline constexpr uint32_t kPimotMaskUser = 0x1;        // the mask was given: no defaults
inline constexpr uint32_t kPimotMethodTau = 0x4;       // stator resistance and time constant
inline constexpr uint32_t kPimotMethodUmax = 0x8;      // voltage limit
inline constexpr uint32_t kPimotMethodInverter = 0x10; // inverter characteristic
inline constexpr uint32_t kPimotMethodModels = 0x3E0;  // the motor-model methods
inline constexpr uint32_t kPimotMethodImModel = 0x20;  // output-error model of an induction motor
inline constexpr uint32_t kPimotMethodImLm = 0x40;     // mutual inductance of an induction motor
inline constexpr uint32_t kPimotMethodImLmu = 0x80;    // and at the reduced current
inline constexpr uint32_t kPimotMethodSmModel = 0x100; // output-error model of a synchronous motor's d axis
inline constexpr uint32_t kPimotMethodSmQ = 0x200;     // q-axis inductance of a synchronous motor

// Error bits (ParID 965) of the sequence and its methods.
inline constexpr uint32_t kPidentErrAborted = 0x1;
inline constexpr uint32_t kPidentErrCtrlLost = 0x4;         // the controller went off during a measurement
inline constexpr uint32_t kPidentErrStartCheck = 0x8;
inline constexpr uint32_t kPidentErrInverterFit = 0x10;     // inverter characteristic not usable
inline constexpr uint32_t kPidentErrVoltageLimit = 0x40;    // the test voltage would exceed its limit
inline constexpr uint32_t kPidentErrTauTimeout = 0x80;      // the time-constant step did not settle
inline constexpr uint32_t kPidentErrNoResistance = 0x100;   // no usable resistance points
inline constexpr uint32_t kPidentErrSmallStep = 0x400;      // the model step is too small (a warning)
inline constexpr uint32_t kPidentErrImplausible = 0x800;    // the model's motor values are implausible
inline constexpr uint32_t kPidentErrOptimSecond = 0x1000;   // the model fit's second pass was used
inline constexpr uint32_t kPidentErrModelFit = 0x2000;      // least squares or stabilisation failed
inline constexpr uint32_t kPidentErrPoles = 0x4000;         // poles not real and non-negative
inline constexpr uint32_t kPidentErrSineFit = 0x8000;       // the mutual inductance's sine fit failed
inline constexpr uint32_t kPidentErrInductance = 0x10000;   // the mutual inductance is implausible
inline constexpr uint32_t kPidentErrQFit = 0x20000;         // the q-axis sine fit failed

// What the run saved at its start and puts back at its end (the motor data
// copy is the type-plate record's `saved`).
struct PimotSaved {
  float switch_freq;       // ParID 347, Hz
  uint8_t ctrl_mode;       // ParID 328
  uint8_t unused5;
  uint16_t isd_set_parid;  // ParID 725
  float inv_amp;           // ParID 817
  float inv_exp;           // ParID 818
  float vobs_inv_amp;      // ParID 1298
  float vobs_inv_exp;      // ParID 1299
  uint32_t obs_mode_bits;  // ParID 1354
};

// Points of the resistance ramp (the last three levels) and the most
// points of the inverter characteristic.
inline constexpr int32_t kPimotRampPoints = 3;
inline constexpr int32_t kPimotInverterPoints = 16;

// The motor-model methods' working matrices: the recorded input and
// output, the residuals and the model parameters (null rows while not
// allocated; every evaluation frees them, the next pass allocates them
// again).
struct PimotMatrices {
  Matrix uk, yk, ek, pk;
};

// The module-wide working variables the built methods use.
struct PimotWork {
  CycFctEl el;              // the step machine's element of the cyclic list
  PimotSaved saved;
  float f_switch;           // Hz, the run's switching frequency
  int32_t wait_cnt_init;    // settling counter of step 8
  uint32_t tau;             // settling time, drive cycles (five time constants)
  float us_stall;           // V, stall voltage
  float us_max;             // V, voltage limit
  const float* current;     // the measured phase's current (by ParID 991)
  const float* voltage;     // and its voltage
  float rho;                // rad, electrical angle of the measured phase
  // The measurement.
  uint32_t sub_step[2];     // the sub-step, and the one to return to
  uint32_t dtime;           // wait counter, cycles
  uint32_t timer;           // cycles of the time-constant step
  uint32_t hold;            // cycles a voltage-limit level is still applied
  uint32_t timeout;         // cool-down counter, cycles
  bool ctrl_on;             // switched on for the measurement: it must stay on
  bool level_on;            // a level of the ramp or of the inverter points is applied
  float us_ref;             // V, the present voltage set value
  float delta_us_ref;       // V, its increment
  float is_act;             // A, the last current reached
  float is_max;             // A, the current limit
  float tmp_jct_min;        // degC, cool-down thresholds of the junction temperature
  float load_mot_min;       // %, and of the motor load
  float udc_filt;           // V, sum of the DC bus samples of the inverter points
  float pk_inv[3];          // the inverter model {R ohm, a1 V, a2 1/A}
  int32_t cnt_getdata;      // point or sample index, or trip count of the voltage limit
  int32_t points;           // points of the measurement in uk, yk
  float uk[kPimotInverterPoints];  // V, the measured voltages
  float yk[kPimotInverterPoints];  // A, the measured currents
  float ek[kPimotInverterPoints];  // V, the residuals of the inverter model
  float pk[3];              // the fitted inverter model [R, a1, a2]
  float p0[3];              // the fit's last parameters, gradient and
  float g0[3];              // inverse-curvature estimate
  float h0[3][3];
  // The motor-model methods.
  PimotMatrices mat;
  int32_t mult_ta;          // hook calls per recorded sample
  int32_t fctcall;          // hook calls since the last sample
  int32_t rank_num;         // orders of the model's numerator
  int32_t rank_denum;       // and denominator
  float oe_us_01;           // V, the step's start and end voltages
  float oe_us_02;
  float i_ident;            // A, the mutual inductance's sine current amplitude
  float freq;               // Hz, and its frequency
  // The output-error model's motor values (written into the motor data
  // only by a method that passed).
  struct {
    float rs, rr, ls, lr, lm;
  } oe;
  // The passed runs of the present model method and the sums of their
  // values (Rs, Rr, Ls, Lm, quality), kept from pass to pass.
  int32_t passes;
  float sums[5];
};
extern PimotWork pimot_work;

// The step machine, once per drive cycle (in the cyclic list).
void pi_motor_cycle(void* argument);
// The run's sub-cycle hook: the excitation slot, then the recording slot.
void pi_fct_irq();
// The recording slot of a model method's measurement: every `mult_ta`-th
// call the phase current and voltage into `yk`, `uk` (and the trace
// variables); the last sample ends the measurement (sub-step 28).
void pi_trace();
// Start of a run: the settings the run changes, into `pimot_work.saved`
// and the motor data copy.
void pimot_old_states();
// The measured phase from ParID 991.
void pimot_phase_dir();
// 0 when the controller may be switched on for the run, else 1 after 4010
// or 4005 went into the error FIFO.
int32_t pi_check_controller();
// Background: the settling time and the stall voltage (always run; sets
// step 12).
void pimot_post_init();
// Background: the end of the run (sets step 116).
void pi_motor_end();
// One sub-step of the running measurement: 1 when it has ended and the
// controller is off again, else 0.
int32_t pi_motor_getdat();
// Background: the methods' initialisations and evaluations.
void pimot_tau_init();
void pimot_tau_check();
void pimot_umax_init();
void pimot_umax_check();
void pimot_invcl_init();
void pimot_invcl_check();
void pimot_im_oe_init();
void pimot_sm_d_oe_init();
void pimot_im_oe_check();
void pimot_sm_d_oe_check();
// The q-axis inductance: the initialisation (the recording of the d and
// q currents under a 500 Hz sine on both voltage axes) and the evaluation
// (Ls = the d-axis inductance x the ratio of the d to the q current's
// amplitude).
void pimot_sm_q_init();
void pimot_sm_q_check();
// The mutual inductance of an induction motor, at the magnetising current
// (lm) and at ParID 972 % of it (lmu): the initialisations (the sine
// current on the d axis and the recording of the measured phase's current
// and voltage) and the evaluations (three good results averaged into Lm,
// resp. ParID 971).
void pimot_im_lm_init();
void pimot_im_lmu_init();
void pimot_im_lm_check();
void pimot_im_lmu_check();
// The excitation frequency of the mutual inductance from the motor data
// into `pimot_work.freq` and `.mult_ta`.
void pimot_lm_frequency();
// Lm of the equivalent circuit (the present Rs, Ls, Lr, Rr) whose impedance
// the recorded sine measurement shows, NaN for an impedance it cannot have;
// a failed fit sets the method-failed status and 0x8000 and gives the
// present Lm.
float pimot_lm_meth();
// The output-error estimation of the recorded step response into
// `pimot_work.oe`; a failure sets the method-failed status and its error bit.
void pimot_oe_meth();
// Its cost function (`pi_optim`'s contract): the output error of the model
// theta = [b0 .. b_nb, a1 .. a_na] over the recording, with the gradient
// flag also the Gauss-Newton step.
void pimot_oe_gns(float* q, Matrix h, Matrix g, Matrix theta, int32_t flag, int32_t* ok);
// Frees every working matrix that is allocated (background only).
void pimot_free_matrices();

}  // namespace drv
