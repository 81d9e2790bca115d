// The set value generator of the real axis: the movement state machine that
// starts, runs and ends movements, mostly by stepping the axis' jerk-limited
// profile, and reports 'target position reached' and 'movement active'.
//
// Speeds and accelerations are kept per cycle (units/cycle, units/cycle²),
// converted when their ParIDs are written, never in the cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/motion/spf_profile.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "parid/drive_table.h"

namespace drv {

// Generator states.
inline constexpr uint16_t kSgenStopped = 0;
inline constexpr uint16_t kSgenActive = 1;
inline constexpr uint16_t kSgenWaitInPos = 2;

// Move types: the ParID of the command that started the movement.
inline constexpr uint16_t kMoveAbsolute = 115;
inline constexpr uint16_t kMoveRelative = 168;
inline constexpr uint16_t kMovePositive = 169;
inline constexpr uint16_t kMoveNegative = 170;
inline constexpr uint16_t kMoveHalt = 191;
inline constexpr uint16_t kMoveHaltDec = 1009;
inline constexpr uint16_t kMoveCycSpeed = 641;
inline constexpr uint16_t kMoveCycPos = 778;
inline constexpr uint16_t kMovePctrlCycPos = 147;
inline constexpr uint16_t kMoveHomingSpeed = 167;
inline constexpr uint16_t kMoveCamAutomat = 502;
// Commands that an event start may call besides the move types above.
inline constexpr uint16_t kCmdPeriodTarget = 931;
inline constexpr uint16_t kCmdTorqueControl = 1380;

// Status bits of the generator (ORed into ParID 179).
inline constexpr uint32_t kStatusTargetReached = 0x400;
inline constexpr uint32_t kStatusMoveActive = 0x800;
inline constexpr uint32_t kStatusStopEvent = 0x1000;
// General status bit (ParID 178).
inline constexpr uint32_t kStatusHomingActive = 0x80;

inline constexpr int32_t kMoveActiveWord = 2048;
inline constexpr int32_t kTargetReachedWord = 1024;

// Errors of the generator.
inline constexpr uint16_t kErrMoveActive = 1005;         // "Parameter cannot be written while a movement is active"
inline constexpr uint16_t kErrTriggerEvent = 1006;       // "Invalid parameter for trigger event (digital input + edge)"
inline constexpr uint16_t kErrPosLimitSwitch = 4008;     // "Positive limit switch reached"
inline constexpr uint16_t kErrNegLimitSwitch = 4009;     // "Negative limit switch reached"
inline constexpr uint16_t kErrTargetPosSw = 5001;        // "Target position exceeds positive SW limit"
inline constexpr uint16_t kErrTargetNegSw = 5002;        // "Target position exceeds negative SW limit"
inline constexpr uint16_t kErrPctrlInactive = 5005;      // "Start of movement not possible: Position controller inactive"
inline constexpr uint16_t kErrNotReferenced = 5006;      // "Start of movement not possible: Axis not referenced"
inline constexpr uint16_t kErrPosSwitchClosed = 5010;    // "Move in pos. direction not possible: Pos. limit switch is closed"
inline constexpr uint16_t kErrNegSwitchClosed = 5011;    // "Move in neg. direction not possible: Neg. limit switch is closed"
inline constexpr uint16_t kErrStopRampActive = 5012;     // "Start of movement not possible: Stop ramp active"
inline constexpr uint16_t kErrHomingActive = 5015;       // "Start of movement not possible: Homing procedure active"
inline constexpr uint16_t kErrHomingActiveWr = 5016;     // "Parameter cannot be written: Homing procedure active"
inline constexpr uint16_t kErrNotBasisMove = 5028;       // "Current movement is not a basis movement"
inline constexpr uint16_t kErrParMissing = 67;           // "Necessary parameter is missing or is invalid"
inline constexpr uint16_t kErrSpeedLimit = 5026;         // "Basis movement parameters (with override) exceed speed limit value"
inline constexpr uint16_t kErrAccLimit = 5027;           // "Basis movement parameters (with override) exceed acceleration limit value"
inline constexpr uint16_t kErrAccStopLimit = 5036;      // "Acceleration stop limit exceeded"
inline constexpr uint16_t kErrTriggerIgnored = 5029;     // "Trigger ignored - remaining distance exceeds SW limit"
inline constexpr uint16_t kErrBrakePosSw = 5032;         // "Acceleration too low - braking distance exceeds positive SW limit"
inline constexpr uint16_t kErrBrakeNegSw = 5033;         // "Acceleration too low - braking distance exceeds negative SW limit"
inline constexpr uint16_t kWarnDecIncreasedPos = 36003;  // "Braking distance exceeds positive SW limit - Deceleration parameter increased"
inline constexpr uint16_t kWarnDecIncreasedNeg = 36004;  // "Braking distance exceeds negative SW limit - Deceleration parameter increased"

// Stop ramp codes of a movement stop.
enum class StopRampCode : uint16_t {
  kStopCommand = 0,
  kBasisDec = 10,
  kBasisDecJolt = 11,
  kLimitDec = 20,
  kLimitDecJolt = 21,
  kLimitDecQuickstopJolt = 22,
  kSpeedCtrlRamp = 30,
  kSpeedCtrlRamp40 = 40,
  kCtrlError = 50,
};

// Event start modes (ParID 1015).
inline constexpr uint16_t kEvMoveOff = 0;
inline constexpr uint16_t kEvMoveOnce = 1;
inline constexpr uint16_t kEvMoveOnceWhileMoving = 2;  // again only after the movement has ended
inline constexpr uint16_t kEvMoveEvery = 3;
// What the command of an event start takes from its sources.
inline constexpr uint8_t kEvKindPosition = 0;
inline constexpr uint8_t kEvKindSpeed = 1;
inline constexpr uint8_t kEvKindTorqueOn = 2;
inline constexpr uint16_t kTorqueControlOn = 258;

// The event start of a movement.
struct EvMoveRecord {
  int32_t armed;
  I4Source event_value;    // read at the source's own width
  I4Source target_source;
  const float* speed_source;
  int32_t previous;
  CycFctEl el;
  ParIdWrHandler handler;  // of the command ParID
  uint16_t parid;  // the command (ParID 1019) and its two values
  uint8_t unused46[2];
  int32_t value;
  int32_t value2;
  uint16_t mode;  // ParID 1015
  uint8_t kind;  // kEvKind*
  uint8_t fired;
  uint16_t event_parid;   // ParID 1016
  uint16_t target_parid;  // ParID 1017
  uint16_t speed_parid;   // ParID 1018
  uint8_t unused70[2];
};

// What the real and the virtual axis' generators share in form.
struct SgenCommonRecord {
  int32_t period;          // ParID 928
  int32_t period_offset;   // ParID 929
  uint8_t direction_mode;  // ParID 930
  uint8_t unused9[3];
  CycFctEl period_el;
  const int32_t* watched_pos;  // the set position (the fraction follows it)
  int32_t move_active;         // ParID 468: 2048 while a movement runs
  EvMoveRecord ev;
  CycFctEl stop_ev_el;          // the stop-event timer
  int32_t stop_ev_remaining;    // µs
  uint32_t stop_ev_mask;        // 0x1000
  uint32_t* stop_ev_status;     // the status word the bit goes into
  // Writes into the owning axis' error FIFO (errors of event-started
  // commands, which nobody asked for).
  void (*write_error)(uint16_t number, const void* info);
};

// One parameter record: per-cycle speeds (>= 0) and accelerations.
struct SgenParRecord {
  float v_pos;
  float v_neg;
  float acc_pos;
  float dec_pos;
  float acc_neg;
  float dec_neg;
};
static_assert(sizeof(SgenParRecord) == 24);
inline constexpr unsigned kSgenParLimits = 0;
inline constexpr unsigned kSgenParBasis = 1;
inline constexpr unsigned kSgenParHalt = 5;
inline constexpr unsigned kSgenParRecords = 6;

// The current move parameters, per cycle before override.
struct SgenMoveParams {
  float acc_pos;
  float acc_neg;
  float dec_pos;
  float dec_neg;
  float sw_dec_pos;
  float sw_dec_neg;
  float v_pos;
  float v_neg;  // negated speed -
};

struct SgenRecord {
  SgenCommonRecord common;
  int32_t abs_target;  // ParID 1417
  float abs_target_frac;
  uint16_t state;
  uint16_t move_type;
  uint32_t inpos_delay;  // cycles
  uint32_t status;
  int32_t v_override;  // ParID 117
  int32_t a_override;  // ParID 118
  float v_max_pos;     // ParIDs 119-124
  float v_max_neg;
  float a_max_pos;
  float d_max_pos;
  float a_max_neg;
  float d_max_neg;
  int32_t sw_end_mode;  // ParID 128
  SpfSwEnds sw_ends;    // ParIDs 126/127
  float inpos_wait;     // ParID 150, s
  int32_t target_pos;   // ParID 159
  int32_t rel_distance; // ParID 160
  float basis[6];       // ParIDs 161-166, units/s and units/s²
  uint32_t status_cyclic;  // ParID 179
  int32_t trig_rest;       // ParID 417
  int32_t trig_diff;       // ParID 1549
  int32_t trig_event;      // ParID 418
  int32_t trig_mode;       // ParID 419
  int32_t ignore_limit_switch;  // ParID 459
  int32_t ref_switch;           // ParIDs 460-464, written by the digital inputs (dig_in.h)
  int32_t pos_limit_switch;
  int32_t neg_limit_switch;
  int32_t trigger1;
  int32_t trigger2;
  int32_t ctrl_status;     // ParID 465
  int32_t target_reached;  // ParID 467
  int32_t drive_ready;     // ParID 471
  float sw_end_dec_pos;    // ParIDs 600/601, units/s²
  float sw_end_dec_neg;
  float a_stop_max;        // ParID 635
  int32_t enable_input;    // ParID 794
  uint8_t conf_write_index;  // ParID 910
  uint8_t conf_cam_index;    // ParID 917
  uint8_t conf_basis_index;  // ParID 925
  uint8_t unused_conf;
  uint32_t gen_status;       // ParID 178
  int32_t stop_ev_min_time;  // ParID 1179, µs
  float stop_jolt_time;      // ParID 1199, s
  SgenMoveParams move;
  float v_override_factor;
  float a_override_factor;
  int32_t trig_rest_copy;
  const uint32_t* trig_latch;  // null: no trigger armed
  uint32_t trig_latch_start;
  const int32_t* cyc_target_int;  // ParID 780 sources
  const float* cyc_target_frac;
  const int32_t* cyc_pctrl_int;   // ParID 146 sources
  const float* cyc_pctrl_frac;
  const float* cyc_speed;         // ParID 643 source
  void (*state_fct)();
  void (*cam_hook)(void* automat);
  SgenParRecord par[kSgenParRecords];
  uint8_t limit_check;
  uint8_t forced_following;
  uint8_t unused_flags[2];
  uint32_t inpos_counter;
  uint32_t unused_pad;
  SpfProfile spf;
};
static_assert(offsetof(SgenRecord, spf) % 8 == 0);

// Set by a command handler just before it calls the common start and reset
// after it: the cyclic position target is extrapolated (778), the cyclic
// speed movement holds the position controller in following mode (641).
extern uint8_t v_z_mode_req;
extern uint8_t cyc_v_move_vctrl_req;

// One cycle of the set value generator of the current axis.
void sgen_cycle();
// Start values of the set value generator.
void init_sgen_first();
// Fills the parameter records 0..5 from the axis limits.
void init_sgen_move_conf();

// The common start of a profile movement: 0 started, 1 refused (answered).
uint16_t init_nachlauffunktion_f(uint16_t move_type, bool use_filter, bool check_limits);
uint16_t check_start_state();
uint16_t check_move_para(unsigned record, bool check_limits);
uint16_t check_b_sw_end(float dec_pos, float dec_neg);
uint16_t check_limit_switch(int32_t direction);
uint16_t check_sw_hw_end_x_z();
uint16_t check_sw_hw_end_v(int32_t direction);
void set_move_para_basis();
// Loads the profile limits of the cam automat's record (ParID 917), without
// overrides.
void set_move_para_cam();
// A movement stop with code 20 without the stop-event bit (the cam
// automat's stop command and its end).
void camaut_movement_stop();
// Ends the current movement at once; the set position stays.
void stop_sgen_movement();
// 1 with 1005 while a movement is active.
uint16_t check_wr_move_active();
// 1 with 5016 while homing is active.
uint16_t sgen_check_controller_cmd_on();
void update_status_cyclic_bits();
// Stops a movement at a closed limit switch: 1 when it did.
uint16_t cyclic_check_limit_switch();
// A stop deceleration raised so that the axis stops before a SW end.
float check_increase_b_sw_end(float dec);
// Starts the 'stop after drive event' bit.
void init_abort_drive_event_bit(SgenCommonRecord* common);
// A homing speed move: direction ±1, speed in units/s, acceleration units/s².
void refp_v_move_rqst(int32_t direction, float speed, float acc);
// The profile's set position and every stage of its jerk filter move by
// `delta` (a homing shift of the axis position).
void sgen_shift_position(int32_t delta_int, float delta_frac);

// ---- commands and parameters (the ParID handlers) ----

// The registrations of the generator's ParIDs: commands, parameters. The
// virtual axis has its own registrations (vax.h).
std::span<const ParIdBinding> sgen_cmd_bindings();
std::span<const ParIdBinding> sgen_par_bindings();

// Overrides: 0, or 1 after the error answer (1002, 5026, 5027, 5032, 5033).
uint16_t set_v_override_f(uint16_t value);
uint16_t set_a_override_f(uint16_t value);

// The absolute target of a period target `t` (ParID 159) for a movement
// from position x and speed v (the filter input) with braking deceleration b
// (per cycle²): the target in the period that the direction mode chooses.
int32_t init_cmd_modulo_move(const SgenCommonRecord* period, int32_t t, int32_t x, float x_frac, float v,
                             float b);
// The period offset from the watched set position.
void sgen_reset_modulo_offset(SgenCommonRecord* period);
// Stores a position period (1..0x40000000) and enters the offset watch:
// 0, or 1 after 1002.
uint16_t init_modulo_fct(SgenCommonRecord* period, int32_t value);
uint16_t set_modulo_direction(SgenCommonRecord* period, uint8_t mode);
void cyclic_modulo_offset_fct(void* period);

// An event start with no sources (the zero words) and no command.
void init_evmove_record(EvMoveRecord* ev);
// Event start: the mode (0..3, else 1002) and the cyclic watch.
uint16_t set_evmove_mode(SgenCommonRecord* common, uint16_t mode);
// The integer source of the event (`event`) or of the target, and the speed
// source: 0, or 1 after the ParID access error.
uint16_t set_evmove_i4_source(EvMoveRecord* ev, bool event, uint16_t parid);
uint16_t set_evmove_speed_source(EvMoveRecord* ev, uint16_t parid);
void evmove_cyc_fct(void* common);

// State functions.
void state_stopped_fct();
void state_active_spf_fct();
void state_active_homing_fct();
void state_pctrl_cyc_set_fct();
void state_wait_inpos_fct();
void camaut_dummy_fct(void* automat);
// The cam automat drives the set position (move type 502).
void state_active_cam_fct();

}  // namespace drv
