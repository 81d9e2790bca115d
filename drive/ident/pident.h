// The parameter identification's common part: the ParIDs through which
// every identification and tuning run of an axis is started (ParID 997 =
// 258 or 260 with the mode 995 and the sub-mode 1125), aborted (259, 261),
// observed and ended, and the conventions all runs share.
//
// A start checks the controller state and the simulation mode, marks the
// run active (996 = 1, 1126 bit 0) and hands it to the initialiser of its
// mode. An initialiser that takes the run enters its step machine into the
// axis' cyclic function list; one that refuses it answers the error itself,
// and the start then ends as a failed start (1126 bit 1). Every run ends
// through `pi_end_fct`, which raises 10100 when the run produced no quality
// without being aborted.
//
// A run works in three contexts of its axis: its step machine, once per
// drive cycle in the cyclic function list (first `execute_memory_cycle`,
// then `pi_check_abort`); the sub-cycle hook `irq_hook` at the end of
// sub-cycles 3 and 7 and the sample hook `fast_hook` after every
// speed-controller step (the schedule's `ident_tune` and `tune_trace`
// slots); and calculations stored into the background slot
// (`background_hook`), which the background task runs and which get memory
// only through the axis' memory request. A run changes the rest of the
// firmware only through internal ParID writes (`prdwr_*`), which run the
// ParIDs' own handlers.
//
// The motor identification's working variables and the internal write
// record are module-wide: while a motor identification runs on one axis of
// the module, a start on any other axis is refused.
#pragma once

#include <cstdint>
#include <span>

#include "parid/drive_table.h"

namespace drv {

// Errors of the identification.
inline constexpr uint16_t kErrIdentSubMode = 10001;     // "Parameter identification: Invalid sub-mode"
inline constexpr uint16_t kErrIdentQuality = 10100;     // "Parameter identification: Quality factor not fulfilled"
inline constexpr uint16_t kErrIdentNotSupported = 7100; // "Parameter function not supported. (Module ?)"

// Modes (ParID 995).
inline constexpr uint32_t kPidentMotor = 1;
inline constexpr uint32_t kPidentTypePlate = 2;
inline constexpr uint32_t kPidentInverter = 3;
inline constexpr uint32_t kPidentIsqRipple = 5;
inline constexpr uint32_t kPidentMotorSub = 10;
inline constexpr uint32_t kPidentInverterSub = 20;
inline constexpr uint32_t kPidentTune = 30;
inline constexpr uint32_t kPidentMode40 = 40;
inline constexpr uint32_t kPidentTuneFf = 60;
inline constexpr uint32_t kPidentTuneTorque = 70;

// Commands (ParID 997).
inline constexpr uint16_t kPidentCmdStart = 258;
inline constexpr uint16_t kPidentCmdAbort = 259;
inline constexpr uint16_t kPidentCmdStart2 = 260;
inline constexpr uint16_t kPidentCmdAbort2 = 261;
inline constexpr uint16_t kPidentCmdContinue = 282;

// Bits of the state bits (ParID 1126).
inline constexpr uint32_t kPidentFlagActive = 0x1;
inline constexpr uint32_t kPidentFlagAbortError = 0x2;
inline constexpr uint32_t kPidentFlagAbortCmd = 0x4;

// Error bit of a run that ended with identification matrices still held
// (ParID 965).
inline constexpr uint32_t kPidentErrMatrixHeld = 0x80000000;

// Switching frequencies of the motor identification (ParID 973), in Hz.
inline constexpr float kPidentSwitchFreqStart = 5000.0f;

struct PidentState {
  uint32_t mode;            // ParID 995 (u8 value)
  uint32_t state;           // ParID 996 (u8 value): 1 while a run is active
  uint32_t step;            // ParID 964: step of the running step machine
  uint16_t command;         // the last command word (ParID 997)
  uint8_t unused14[2];
  float quality;            // ParID 998
  uint32_t error_bits;      // ParID 965
  float f_switch;           // Hz, ParID 973
  float opti_value;         // ParID 963: last optimisation cost
  uint32_t sub_mode;        // ParID 1125
  uint32_t flags;           // ParID 1126: kPidentFlag*
  uint32_t iteration;       // ParID 1138
  int32_t move_distance;    // units, ParID 1306
  float trace_var1;         // ParIDs 1343, 1344
  float trace_var2;
  uint32_t method_mask;     // ParID 1280
  float exc_f_start;        // Hz, ParID 1121
  float exc_f_stop;         // Hz, ParID 1122
  float exc_duration;       // s, ParID 1123
  uint32_t exc_type;        // ParID 1124 (u16 value)
  float exc_f_actual;       // Hz, ParID 1342
  float tune_par[7];        // ParIDs 1610..1616
  uint32_t continue_request;  // command 282 asked the run to go on
  uint16_t quality_info;      // information of 10100
  uint8_t unused114[2];
};
static_assert(sizeof(PidentState) == 116);

// Start values of the identification (with those of the autotuning).
void init_pident_first();

// Write handler of the identification's ParIDs.
struct ParIdWrRec;
void pide_para_wr(ParIdWrRec* rec);

// Ends the current axis' run: 10100 into the error FIFO when it was not
// aborted and its quality is 0, the run no longer active, and error bit 31
// when identification matrices are still held.
void pi_end_fct();
// 1 when the current run must stop (a drive error, which also sets the
// error-abort bit, or an abort), else 0.
int32_t pi_check_abort();
// Answers 10001 and ends the start as failed.
void pident_sub_mode_invalid();
// Answers 7100: the function this start asks for is not available.
void pident_not_supported();

// Internal ParID writes: the value into the module-wide record, then the
// ParID's write handler without the protocol's attribute checks. A refusal
// stands in resp_error_no / resp_error_add_info; the error number, 0 when
// accepted.
uint16_t prdwr_r4(uint16_t parid, float value);
uint16_t prdwr_ui1(uint16_t parid, uint8_t value);
uint16_t prdwr_ui2(uint16_t parid, uint16_t value);
uint16_t prdwr_ui4(uint16_t parid, uint32_t value);
uint16_t prdwr_i4ui1(uint16_t parid, int32_t value, uint8_t value2);

// The initialisers the start dispatches to, each of its own module: 1 when
// its run is under way, 0 when it refused the run after answering its error.
int32_t pimot_init();             // motor identification (modes 1, 10/10)
int32_t pimot_data_check_init();  // motor data check (10/12)
int32_t piinvcl_init();           // inverter characteristic (3, 20/10)
int32_t pimot_calc_init();        // motor data from the type plate (2, 10/11)
int32_t pitune(uint32_t argument);  // autotuning (30, 60, 70)
// Sub-mode 0 of mode 10: the type-plate values count as not given.
void pimot_typeplate_clear_given();

std::span<const ParIdBinding> pident_bindings();

}  // namespace drv
