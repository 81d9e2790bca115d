// The cyclic set-value moves: an application gives an axis a new position
// or speed set value every cycle and the drive follows it in its own
// cyclic-set-value mode while Enable is TRUE.
//
// This file holds the arithmetic the moves share: the set position in
// drive units (whole part and fraction), its unwrapping against the axis's
// actual position within the period, and the choice of the receive channel
// the drive reads the block's own set values on. A channel that a cyclic
// move configured stays the axis's and serves every later cyclic move of
// that axis (of any of the four kinds) without a new datapoint.
#pragma once

#include <cstdint>

#include "mc_list.h"
#include "mc_move_list.h"

namespace mc {

// FB numbers of the cyclic moves; they also tag the receive channel that a
// cyclic move configured.
enum : uint16_t {
  mcFB_MOVE_CYCLIC_POSITION = 84,
  mcFB_MOVE_CYCLIC_VELOCITY = 92,
  mcFB_MOVE_CYCLIC_POSITION_EXT = 124,
  mcFB_MOVE_CYCLIC_VELOCITY_EXT = 125,
};

// The speed, acceleration and deceleration pairs (drive units) that the
// configuration list of a cyclic move sends for its scaled inputs. The
// axis's own values replace small ones (speed at most 0.5, ramps at most
// 0.1, and values that are no number): its limit values in limit
// substitution mode 1, its basis-move parameters in mode 2, and otherwise
// (255 as set at start-up) the limit values on a real axis and the
// basis-move parameters on a virtual one. A position move sends its speed
// for both directions; a velocity move always sends the axis's maximum
// speeds (limit values on a real axis, basis-move speeds on a virtual one).
MoveRates cyclic_move_rates(const McObj* obj, const MOVIQAXIS_typ* axis, float v, float acc,
                            float dec, bool position_move);

// The deceleration of the stop that ends a cyclic move: on a real axis the
// scaled deceleration, replaced by the axis's maximum deceleration in
// positive direction when it is at most 0.1 or above that limit; on a
// virtual axis replaced by its basis-move deceleration in positive
// direction when it is at most 0.1.
float cyclic_stop_deceleration(const MOVIQAXIS_typ* axis, float dec);

// Receive channels per drive channel.
inline constexpr uint8_t kCyclicReceiveChannels = 5;

// The ParIDs of the receive channels 0..4 on the drive.
inline constexpr uint16_t kCyclicPositionParIDs[kCyclicReceiveChannels] = {542, 543, 548, 902, 903};
inline constexpr uint16_t kCyclicStationParIDs[kCyclicReceiveChannels] = {593, 594, 595, 904, 905};
inline constexpr uint16_t kCyclicInterpolationParIDs[kCyclicReceiveChannels] = {602, 603, 604, 906,
                                                                               907};
inline constexpr uint16_t kCyclicErrorStatusParIDs[kCyclicReceiveChannels] = {714, 715, 716, 948,
                                                                             949};

// A set position in drive units: whole part and the fraction left over.
struct CyclicDrivePosition {
  int32_t whole;
  float fraction;
};

// The set position CyclicPositionInt + CyclicPositionReal (user units) in
// drive units with the units factor f: whole = trunc(Real x f) + Int x f in
// wrapping 32-bit arithmetic, fraction = Real x f - trunc(Real x f).
// False (nothing written) when Real is NaN or infinite or Real x f lies
// beyond the i32 range: such a value has no drive-unit position.
bool cyclic_position_to_drive(int32_t whole_units, float real_units, uint32_t factor,
                              CyclicDrivePosition* out);

// The effective direction of a velocity move (0 positive, 1 negative) for
// its Direction input: 0 and 1 as given, 2 the direction of the axis's last
// non-zero actual velocity (negative when it is below 0), taken at the
// start and kept for the whole move. False for a Direction above 2 (29217).
bool cyclic_direction(const McObj* obj, uint8_t direction, uint8_t* out);

// The set speed in drive units/s: CyclicVelocity x f, negated for the
// negative direction. False (nothing written) when it is NaN or infinite or
// overflows.
bool cyclic_speed_to_drive(float velocity, uint32_t factor, uint8_t direction, float* out);

// The whole part as sent to the drive: unwrapped onto the actual position
// (ActPeriodOffset + ActModPos) when the axis has a period and its
// modulo-overflow flag is clear. A whole part below -1 or at or above
// period + 1 is no position within the period: it sets the flag, which
// switches the unwrapping off for good (also for later cyclic moves), and
// is sent unchanged.
int32_t cyclic_unwrap(McModuloData& m, int32_t whole);

// The receive channel a cyclic move of the axis uses.
struct CyclicReceiveChoice {
  uint8_t index;  // 0..4
  bool reuse;     // configured by an earlier cyclic move of the axis
};

// Searches the drive channel's receive channels: one that an earlier
// cyclic move of this axis configured is reused; else the first without
// owner is taken. False when all five belong to others (29228). The caller
// holds the master-position receive lock.
bool find_cyclic_receive_channel(const McMod& mod, const MOVIQAXIS_typ* axis,
                                 CyclicReceiveChoice* out);

// Registers a receive channel as configured by a cyclic move of the axis
// with the given FB number (after the drive took the configuration).
void register_cyclic_receive_channel(McMod& mod, uint8_t index, MOVIQAXIS_typ* axis,
                                     uint16_t fb_number);

// The FB number of the cyclic move that configured a receive channel, 0
// when none did.
uint16_t cyclic_receive_owner_fb(const MasterReceiveChannel& c);

}  // namespace mc
