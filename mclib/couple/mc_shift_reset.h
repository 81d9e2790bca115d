// The shift reset that every block starting a coupling or a cam automat on
// a slave runs while it builds its own parameter list: a phase or offset
// shift that lives on in its drive profile block after its block stopped is
// zeroed, unless its holder asked to keep it across couplings.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

inline constexpr uint16_t mcFB_PHASE_SHIFT = 59;   // the phase record's profile block holder
inline constexpr uint16_t mcFB_OFFSET_SHIFT = 58;  // the offset record's (also FB 127, 128)
inline constexpr uint16_t mcSHIFT_BUSY = 0xFFFE;   // the drive channel's resource lock is held

// One shift record: when `fb_number` holds a profile block on the axis and
// the shift is not kept (mode word 0 or 1, or the shift was prepared while
// the axis was not coupled), an entry that writes 0 to the block's target
// is appended at *count, the prepared flag cleared and the reset flag set.
// A kept shift or no block clears the reset flag. Returns VklFind's result:
// 0 a block is held, 0xFFFF none, else its error.
uint16_t ResetShift(MOVIQAXIS_typ* axis, uint16_t fb_number, uint16_t mode_word,
                    uint8_t* prepared, uint8_t* reset, uint16_t* count);

// Both records of the slave, phase then offset, appended at *count of the
// axis's parameter list (the caller holds its list and object locks).
// 0 with 0, 1 or 2 entries appended; mcSHIFT_BUSY with nothing appended
// while another block holds the drive channel's resource lock: the caller
// releases its object lock and repeats its step in the next call.
uint16_t ResetPhaseAndOffsetShift(MOVIQAXIS_typ* axis, uint16_t* count);

}  // namespace mc
