// The shared groundwork of the phase and offset shifts of a coupled slave.
// A shift runs in a drive profile block (Vkl kind 14) whose output the
// slave's automat adds to the master position (phase, role 44) or to the
// slave's set position (offset, role 45); without a set-value ParID a drive
// variable block (Vkl kind 17) carries the target and the target speed.
// These helpers convert the user's amounts, decode the profile mode, claim
// the axis's shift record and build the list that creates and wires the
// drive blocks; the shift blocks run their own state machines on them.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

inline constexpr uint16_t mcSHIFT_SOURCE_MASTER = 256;  // over the master's travel
inline constexpr uint8_t mcSHIFT_PROFILE_VELOCITY = 4;
inline constexpr uint8_t mcSHIFT_PROFILE_ZONE = 5;  // confined to a zone of each master interval

// The profile block's parameters the shift blocks use.
enum ShiftProfilePar : uint8_t {
  mcSHIFT_PAR_MODE = 0,
  mcSHIFT_PAR_TARGET = 1,
  mcSHIFT_PAR_OUTPUT = 2,
  mcSHIFT_PAR_STATUS = 5,
  mcSHIFT_PAR_MASTER_PARID = 6,
  mcSHIFT_PAR_MASTER_SPEED = 7,
  mcSHIFT_PAR_MAX_SPEED = 8,
  mcSHIFT_PAR_MAX_ACC = 9,
  mcSHIFT_PAR_MASTER_DISTANCE = 10,
  mcSHIFT_PAR_TARGET_PARID = 11,
  mcSHIFT_PAR_SPEED_PARID = 13,
  mcSHIFT_PAR_INTERVAL = 16,
  mcSHIFT_PAR_ZONE_START = 17,
  mcSHIFT_PAR_ZONE_END = 18,
};
// The variable block's parameters: the target (I4) and the target speed (R4).
inline constexpr uint8_t mcSHIFT_VAR_TARGET = 0;
inline constexpr uint8_t mcSHIFT_VAR_SPEED = 4;

// True for the FB numbers of the phase record (36, 59).
bool shift_is_phase(uint16_t fb_number);

// A user amount x in drive units: trunc((x + r) x f) for x > 0, else
// trunc((x - r) x f), so halves round away from zero (r is half a drive
// unit in user units). 29217 for a NaN or infinite x or a result beyond
// 32 bits, *out untouched then; else 0.
uint16_t shift_drive_units(float x, uint32_t factor, float rounding, int32_t* out);

// The block's Mode split into the profile mode and the master source: an
// offset shift takes 1..4 over its own automat position and 258, 259 (modes
// 2 and 3 over the master's travel); a phase shift 1..4, always over the
// master. 29217 for any other value, else 0.
uint16_t shift_profile_of(uint16_t fb_number, uint16_t mode, uint8_t* profile, uint16_t* source);

// The start's claim of the record of `fb_number` on the slave's object (the
// caller holds its McObj lock): a ShiftMode beyond 3 is refused with 29217
// before anything is taken; a held record with 29276 (phase) or 29277
// (offset). Claimed: *token holds the record's token, its mode word is the
// ShiftMode (2, kept across couplings, when a set-value ParID drives a
// profile outside the velocity mode) and its prepared flag is set when the
// slave is not coupled. 0 then.
uint16_t shift_claim(McObj* obj, uint16_t fb_number, uint16_t shift_mode,
                     uint16_t set_value_par_id, uint16_t mode, uint8_t* token);

// The list that creates the profile block of slot s and wires it (the caller
// holds the slave's list): the block created and stopped; its target ParID,
// or its target-speed ParID in the velocity mode, set to the set-value ParID,
// or without one the variable block of slot v created and both ParIDs
// pointed at its target and its speed (the zone mode has no target speed:
// its target ParID only); then the automat's additive input
// (phase: role 44, offset: role 45) := the block's output when it differs
// from its shadow. Entries appended at *count.
void shift_create_entries(McObj* obj, uint16_t fb_number, uint8_t slot, uint8_t var_slot,
                          uint16_t set_value_par_id, uint8_t profile, uint16_t* count);

// The additive-input entry alone (every shift list repeats it).
void shift_additive_entry(McObj* obj, uint16_t fb_number, uint8_t slot, uint16_t* count);

// What one shift list sends, in drive units (the block converted and chose
// the master values).
struct ShiftSend {
  uint8_t slot = 0;                // profile block s
  uint8_t var_slot = 0;            // variable block v (without a set-value ParID)
  uint8_t profile = 1;             // profile mode 1..4
  uint16_t set_value_par_id = 0;
  float max_speed = 0.0f;          // drive units/s; its magnitude is sent
  float max_acc = 0.0f;            // drive units/s^2
  float speed = 0.0f;              // velocity shift, with its sign
  float master_speed = 0.0f;       // modes 2 and 3
  int32_t master_distance = 0;     // mode 3
  uint16_t master_par_id = 0;      // block parameter 6 in modes 2, 3 and 5
  bool start_latch = false;        // a StartShift edge is being sent
  bool velocity_latch = false;     // a RunVelocity edge is being sent
  bool first_start = false;        // the block's status is 0 and nothing was started
  int32_t output = 0;              // the block's present output
};

// The entries of one shift list, appended at *count: the limits (the master
// speed in modes 2 and 3), the additive input, the master distance of a
// mode-3 shift, then the new target or speed in the variable block once the
// block was started (*block_started := 2). A first start (*block_started :=
// 1) sets the initial target outside the velocity mode and without a
// set-value ParID (0 when *reset is set, which it clears, else the present
// output; also into *target), the master ParID and, last, the profile mode.
void shift_send_entries(McObj* obj, uint16_t fb_number, const ShiftSend& s, int32_t* target,
                        uint8_t* block_started, uint8_t* reset, uint16_t* count);
// The same list from the additive input on, for a block that sends its
// limits itself (the zone mode's go through their shadows).
void shift_start_entries(McObj* obj, uint16_t fb_number, const ShiftSend& s, int32_t* target,
                         uint8_t* block_started, uint8_t* reset, uint16_t* count);

// The stop list: the profile block to mode 0 (its output keeps its value, so
// a stopped shift stays applied), and a velocity shift without a set-value
// ParID also its speed to 0. With `remove` (the coupling ended and the
// shift is not kept) the shift is taken away too: outside the velocity mode
// without a set-value ParID the target (also *target), the block's own
// target and the variable's target become 0.
void shift_stop_entries(McObj* obj, const ShiftSend& s, bool remove, int32_t* target,
                        uint16_t* count);

}  // namespace mc
