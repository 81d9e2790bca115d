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

// Error bits (ParID 965) of the sequence.
inline constexpr uint32_t kPidentErrAborted = 0x1;
inline constexpr uint32_t kPidentErrStartCheck = 0x8;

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

// The module-wide working variables the built methods use.
struct PimotWork {
  CycFctEl el;              // the step machine's element of the cyclic list
  PimotSaved saved;
  float f_switch;           // Hz, the run's switching frequency
  int32_t wait_cnt_init;    // settling counter of step 8
  uint32_t tau;             // settling time, drive cycles (five time constants)
  float us_stall;           // V, stall voltage
  float us_max;             // V, voltage limit
  uint16_t current_parid;   // the measured phase's current (by ParID 991)
  uint16_t voltage_parid;   // and its voltage
  float rho;                // rad, electrical angle of the measured phase
};
extern PimotWork pimot_work;

// The step machine, once per drive cycle (in the cyclic list).
void pi_motor_cycle(void* argument);
// The run's sub-cycle hook: the excitation slot, then the recording slot.
void pi_fct_irq();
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

}  // namespace drv
