// The drive function blocks a cam application block builds on its slave's
// drive: the reservation of their resource slots, the one list that creates
// the blocks not created yet and wires them, and the end of that list with
// the created marks. The slots and the blocks stay with the drive when the
// block ends; a later start finds the same slots by FB number and slave and
// creates nothing again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_vkl.h"

namespace mc::camapp {

// One reservation: `count` slots of a resource kind, the first slot into
// the block's field.
struct DriveBlockRun {
  uint16_t kind;
  uint8_t count;
  uint16_t* first;
};

// Reserves (or finds again) every run in order under the owner FB number,
// without a tag; the caller holds the drive's resource lock. 0, or the
// first error of the reservation (nothing after it is reserved).
uint16_t reserve_drive_blocks(const MOVIQAXIS_typ* slave, uint16_t fb, const DriveBlockRun* runs,
                              size_t n);

// The created marks of every slot of the runs that is still reserved for
// the FB number on this slave (a list that created them was done).
void mark_drive_blocks_created(const MOVIQAXIS_typ* slave, uint16_t fb, const DriveBlockRun* runs,
                               size_t n);

// The entries of a drive-block list in the slave's parameter list.
// Parameters are named by kind, slot and parameter number.
class DriveBlockList {
 public:
  DriveBlockList(McObj* s, const MOVIQAXIS_typ* slave) : s_(s), slave_(slave) {}
  // Opens one block: true when its created mark is not set, the creation
  // entry (the ParID of `create_parameter`) then added; its configuration
  // entries follow only then.
  bool create(uint16_t kind, uint16_t slot, uint8_t create_parameter);
  // Direct entries of one parameter.
  void par_id(uint16_t kind, uint16_t slot, uint8_t parameter, uint16_t value);
  void u8(uint16_t kind, uint16_t slot, uint8_t parameter, uint8_t value);
  void u16(uint16_t kind, uint16_t slot, uint8_t parameter, uint16_t value);
  void u32(uint16_t kind, uint16_t slot, uint8_t parameter, uint32_t value);
  void i32(uint16_t kind, uint16_t slot, uint8_t parameter, int32_t value);
  void f32(uint16_t kind, uint16_t slot, uint8_t parameter, float value);
  // A value entry only when it differs from its shadow, or always with
  // `forced` (a block created in this list has no value yet).
  void f32_changed(uint16_t kind, uint16_t slot, uint8_t parameter, float value, ParShadow* shadow,
                   bool forced);
  // A ParID entry only when it differs from its shadow, or always with
  // `forced`.
  void par_id_changed(uint16_t kind, uint16_t slot, uint8_t parameter, uint16_t value,
                      ParShadow* shadow, bool forced);
  uint16_t count() const { return count_; }
  // An entry did not fit into the list.
  bool overflowed() const { return overflowed_; }

 private:
  void put(uint16_t kind, uint16_t slot, uint8_t parameter, const void* v, uint8_t length);
  McObj* s_;
  const MOVIQAXIS_typ* slave_;
  uint16_t count_ = 0;
  bool overflowed_ = false;
};

// The drive blocks' list step by step.
enum class BlockListStep : uint8_t {
  kWait,     // a lock or the list is busy: try again next call
  kSent,     // the list is with the manager
  kFailed,   // the reservation failed (error in *error) or the list overflowed; no lock held
};

// Takes the slave's list and command locks (waiting for the idle list and
// no cam download) and the drive's resource lock, reserves the runs, builds
// the list with `build(DriveBlockList&)` and sends it (format 255,
// movement flag, library action). *token keeps the list lock from kSent
// until the list ends.
template <class Build>
BlockListStep send_drive_blocks(MOVIQAXIS_typ* slave, McObj* s, uint16_t fb, uint8_t* token,
                                const DriveBlockRun* runs, size_t n, uint16_t* error,
                                Build build);

// The end of a list the block sent on the slave (polled under the command
// lock; its end gives the list lock back): done, refused (a stop overtook
// it) or failed.
enum class ListEnd : uint8_t { kPending, kDone, kRefused, kError };
ListEnd poll_list(McObj* s, uint8_t* token);

// ---- implementation of the template ----

bool take_block_list_locks(McObj* s, uint8_t* token);
void release_block_list_locks(McObj* s, uint8_t* token);

template <class Build>
BlockListStep send_drive_blocks(MOVIQAXIS_typ* slave, McObj* s, uint16_t fb, uint8_t* token,
                                const DriveBlockRun* runs, size_t n, uint16_t* error,
                                Build build) {
  if (!take_block_list_locks(s, token)) return BlockListStep::kWait;
  *error = reserve_drive_blocks(slave, fb, runs, n);
  if (*error != 0) {
    unlockMcModVkl(s->mc_mod);
    release_block_list_locks(s, token);
    return BlockListStep::kFailed;
  }
  DriveBlockList l(s, slave);
  build(l);
  unlockMcModVkl(s->mc_mod);
  if (l.overflowed()) {
    *error = mcERR_INVALID_INPUT;
    release_block_list_locks(s, token);
    return BlockListStep::kFailed;
  }
  const uint16_t r = send_par_list(slave, s, l.count(), mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, fb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    // The manager did not take it: the list lock goes back, the next call
    // tries again.
    unlockMcObjParArray(s, *token);
    *token = 0;
    return BlockListStep::kWait;
  }
  return BlockListStep::kSent;
}

}  // namespace mc::camapp
