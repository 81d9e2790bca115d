/*
 * Finds the profile block of each shift record and, unless the shift is to be kept, appends a zero
 * target to the caller's open list. Both records are handled under one hold of the drive channel's
 * Vkl lock, and nothing is sent from here.
 */
#include "mc_shift_reset.h"

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_vkl.h"

namespace mc {

namespace {
constexpr uint8_t kParTarget = 1;  // the profile block's "Target position"
constexpr uint16_t kModeKeep = 1;  // mode words above it keep the shift
}  // namespace

uint16_t ResetShift(MOVIQAXIS_typ* axis, uint16_t fb_number, uint16_t mode_word,
                    uint8_t* prepared, uint8_t* reset, uint16_t* count) {
  uint8_t slot = 0;
  const uint16_t found = VklFind(nullptr, axis, fb_number, mcVKL_MPGEN, 1, &slot);
  if (found != 0) {
    *reset = 0;
    return found;
  }
  // Word 2 keeps the shift, but with *prepared at 1 it is zeroed once; the flag is then cleared,
  // so the next reset keeps it.
  if (mode_word > kModeKeep && *prepared != 1) {
    *reset = 0;
    return 0;
  }
  *prepared = 0;
  *reset = 1;
  const int32_t target = 0;
  enterParListCommand(mc_obj_of(axis), count, &target, sizeof target,
                      VklParID(mcVKL_MPGEN, slot, kParTarget));
  return 0;
}

uint16_t ResetPhaseAndOffsetShift(MOVIQAXIS_typ* axis, uint16_t* count) {
  McObj* obj = mc_obj_of(axis);
  // Without a drive channel no shift can have been made.
  if (obj == nullptr || obj->mc_mod == nullptr || count == nullptr) return 0;
  if (lockMcModVkl(obj->mc_mod) == 0) return mcSHIFT_BUSY;
  ResetShift(axis, mcFB_PHASE_SHIFT, obj->phase_owner, &obj->phase_prepared, &obj->phase_reset,
             count);
  ResetShift(axis, mcFB_OFFSET_SHIFT, obj->offset_owner, &obj->offset_prepared,
             &obj->offset_reset, count);
  unlockMcModVkl(obj->mc_mod);
  return 0;
}

}  // namespace mc
