// What the movement blocks share when they build a movement's parameter
// list: the speeds, accelerations and decelerations a move sends (the
// block's values, or the axis's own where the axis replaces small ones),
// the check of those inputs, the list being built (only the values the
// drive does not have yet), the speed entries of a move and the entries
// that take the drive out of torque control first.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

// Roles of the McParIDTable that movements use.
enum McMoveRole : uint8_t {
  mcROLE_BASIS_SPEED_POS = 14,
  mcROLE_BASIS_SPEED_NEG = 15,
  mcROLE_BASIS_ACC_POS = 16,
  mcROLE_BASIS_ACC_NEG = 17,
  mcROLE_BASIS_DEC_POS = 18,
  mcROLE_BASIS_DEC_NEG = 19,
  mcROLE_START_POS = 20,            // start in positive direction, value the speed
  mcROLE_START_NEG = 21,            // start in negative direction, value the speed
  mcROLE_START_ABSOLUTE = 22,       // start with absolute target, value the target
  mcROLE_START_CURRENT_SPEED = 24,
  mcROLE_HALT = 25,                 // halt, value the deceleration
  mcROLE_CAM_ABSOLUTE = 27,
  mcROLE_PERIOD_DIRECTION = 30,     // movement direction in relation to the period
  mcROLE_START_PERIOD_TARGET = 31,  // start with target within the period
  mcROLE_ABSOLUTE_TARGET = 32,      // absolute target position (read)
};

// Byte offsets of six f32 values of the axis structure (drive units).
struct AxisValues {
  uint32_t v_pos, v_neg, a_pos, a_neg, d_pos, d_neg;
};
// The axis's limit values and its basis-move parameters.
inline constexpr AxisValues mcAX_LIMIT_VALUES{376, 380, 384, 392, 388, 396};
inline constexpr AxisValues mcAX_BASIS_VALUES{760, 764, 768, 776, 772, 780};
inline constexpr uint32_t mcAX_ACT_POSITION = 1104;  // i32 monitor value, drive units
inline constexpr uint32_t mcAX_ACT_VELOCITY = 1108;  // f32 monitor value, drive units/s

// Values of 0.5 drive units/s (speed) or 0.1 drive units/s^2 (acceleration,
// deceleration) or less are replaced by the axis's own in limit
// substitution modes 1 and 2.
inline constexpr float mcSUBST_SPEED = 0.5f;
inline constexpr float mcSUBST_ACCEL = 0.1f;

// The command entry of a move: an i32 target or an f32 speed, then the mode
// member of the command's ParID group.
inline constexpr uint8_t mcMOVE_COMMAND_BYTES = 5;

// An f32 of the axis structure at a byte offset.
float axis_f32(const MOVIQAXIS_typ* axis, uint32_t offset);

// The speed pair, acceleration pair and deceleration pair of a move
// (drive units).
struct MoveRates {
  float v_pos, v_neg, a_pos, a_neg, d_pos, d_neg;
};
MoveRates axis_rates(const MOVIQAXIS_typ* axis, const AxisValues& at);

// The axis replaces a small speed, acceleration or deceleration of a move
// with a value of its own (limit substitution modes 1 and 2).
bool substitutes(const McObj* obj);

// The values a move with speed v, acceleration acc and deceleration dec
// (drive units) sends: these, or in limit substitution modes 1 and 2 the
// axis's limit values (mode 1) or basis-move parameters (mode 2) for a
// small speed (unless keep_speed), acceleration or deceleration.
MoveRates move_rates(const McObj* obj, const MOVIQAXIS_typ* axis, float v, float acc, float dec,
                     bool keep_speed);

// The speed, acceleration and deceleration inputs of a move: never NaN or
// infinite; a move that needs a speed needs a positive one and every move
// positive ramps (with 0 it would never move, or never reach its end),
// unless the axis replaces small values with its own. 0, or 29217.
uint16_t check_move_inputs(const McObj* obj, float v, float acc, float dec, bool needs_speed);

// A movement list being built; full once an entry did not fit.
struct ListBuild {
  McObj* obj;
  uint16_t count = 0;
  bool full = false;

  // The basis-move shadow of a role 14..19.
  ParShadow* shadow(uint8_t role);
  uint16_t par_id(uint8_t role) const { return obj->par_id_table[role]; }
  // A value entry, left out when it equals its shadow (unless forced).
  void value(uint16_t id, const void* v, uint8_t length, ParShadow* s, uint8_t force = 0);
  // An f32 value of a role 14..19 with its shadow.
  void role_f32(uint8_t role, float v);
  // A command entry, always sent.
  void command(uint16_t id, const void* v, uint8_t length);
};

// Roles 14..19 of a move to a target or a jog: the speed pair (0 in a
// direction whose current speed limit is 0), then the accelerations and
// decelerations.
void move_speeds(ListBuild& l, const MoveRates& k);

// The entries that end torque control before a movement (PLCopenAxisState
// 1795): the switch-over with the deceleration (drive units/s^2, limited by
// the axis), then the drive's deceleration limits back.
void leave_torque_control(ListBuild& l, const MOVIQAXIS_typ* axis, float deceleration);

}  // namespace mc
