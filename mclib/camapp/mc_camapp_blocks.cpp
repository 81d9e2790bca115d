// The drive blocks of the cam application blocks (see mc_camapp_blocks.h).
#include "mc_camapp_blocks.h"

namespace mc::camapp {

// Stops at the first run VklFindAlloc refuses and returns that error. By then the runs before it
// have their first slot stored through their first pointer, while the failing run and those after
// it are untouched. With n = 0 the result is 0.
uint16_t reserve_drive_blocks(const MOVIQAXIS_typ* slave, uint16_t fb, const DriveBlockRun* runs,
                              size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t first = 0;
    const uint16_t error = VklFindAlloc(nullptr, slave, fb, runs[i].kind, runs[i].count, &first);
    if (error != 0) return error;
    *runs[i].first = first;
  }
  return 0;
}

void mark_drive_blocks_created(const MOVIQAXIS_typ* slave, uint16_t fb, const DriveBlockRun* runs,
                               size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The lookup goes into a local, so the slot stored at reservation stays intact for the
    // comparison.
    uint8_t first = 0;
    // Slots given up since the list was built (a drive restart) stay unmarked.
    if (VklFind(nullptr, slave, fb, runs[i].kind, runs[i].count, &first) != 0 ||
        first != *runs[i].first) {
      continue;
    }
    // A run is consecutive slots: first 5 with count 2 marks slots 5 and 6.
    for (uint8_t k = 0; k < runs[i].count; ++k) {
      VklMarkCreated(slave, runs[i].kind, static_cast<uint16_t>(first + k));
    }
  }
}

// Takes the parameter channel, then the object, then the module's VKL lock. A failure gives back
// what was already taken, in reverse order, so false leaves neither of the first two held and the
// caller can try again.
bool take_block_list_locks(McObj* s, uint8_t* token) {
  if (s->mc_mod == nullptr || !par_list_free(s) || s->cam_download.DownloadLock[0] != 0) {
    return false;
  }
  if (lockMcObjParArray(s, token) == 0) return false;
  if (lockMcObj(s) != 0) {
    if (lockMcModVkl(s->mc_mod) != 0) return true;
    unlockMcObj(s);
  }
  unlockMcObjParArray(s, *token);
  *token = 0;
  return false;
}

// Needs the object lock to be held, since it is released unconditionally. Clearing the token keeps
// a later poll_list from unlocking the channel a second time.
void release_block_list_locks(McObj* s, uint8_t* token) {
  unlockMcObj(s);
  if (*token != 0) unlockMcObjParArray(s, *token);
  *token = 0;
}

ListEnd poll_list(McObj* s, uint8_t* token) {
  // A busy object counts as pending, so the caller just polls again.
  if (lockMcObj(s) == 0) return ListEnd::kPending;
  const ParList& pl = s->par_list;
  ListEnd end = ListEnd::kPending;
  if (pl.done != 0) {
    end = ListEnd::kDone;
  } else if (pl.refused != 0) {
    end = ListEnd::kRefused;
  } else if (pl.error != 0) {
    end = ListEnd::kError;
  }
  unlockMcObj(s);
  // Only a final result frees the channel; while pending, the token stays with the caller.
  if (end != ListEnd::kPending && *token != 0) {
    unlockMcObjParArray(s, *token);
    *token = 0;
  }
  return end;
}

// True means the block was not yet created, even if its command no longer fitted; that shows only
// in overflowed_.
bool DriveBlockList::create(uint16_t kind, uint16_t slot, uint8_t create_parameter) {
  if (VklCreated(slave_, kind, slot)) return false;
  const uint16_t id = VklParID(kind, static_cast<uint8_t>(slot), create_parameter);
  // The block's ParID is the value here, written to mcPARID_FB_CREATE; in put it is the target.
  if (enterParListCommand(s_, &count_, &id, sizeof id, mcPARID_FB_CREATE) != mcENTER_ADDED) {
    overflowed_ = true;
  }
  return true;
}

void DriveBlockList::put(uint16_t kind, uint16_t slot, uint8_t parameter, const void* v,
                         uint8_t length) {
  const uint16_t id = VklParID(kind, static_cast<uint8_t>(slot), parameter);
  // One failed entry sets the flag and later successes don't clear it, so checking once after
  // building the list is enough.
  if (enterParListCommand(s_, &count_, v, length, id) != mcENTER_ADDED) overflowed_ = true;
}

// The typed writers fix the length sent by their parameter type, here 2 bytes, whatever type the
// caller passes.
void DriveBlockList::par_id(uint16_t kind, uint16_t slot, uint8_t parameter, uint16_t value) {
  put(kind, slot, parameter, &value, sizeof value);
}
void DriveBlockList::u8(uint16_t kind, uint16_t slot, uint8_t parameter, uint8_t value) {
  put(kind, slot, parameter, &value, sizeof value);
}
void DriveBlockList::u16(uint16_t kind, uint16_t slot, uint8_t parameter, uint16_t value) {
  put(kind, slot, parameter, &value, sizeof value);
}
void DriveBlockList::u32(uint16_t kind, uint16_t slot, uint8_t parameter, uint32_t value) {
  put(kind, slot, parameter, &value, sizeof value);
}
void DriveBlockList::i32(uint16_t kind, uint16_t slot, uint8_t parameter, int32_t value) {
  put(kind, slot, parameter, &value, sizeof value);
}
void DriveBlockList::f32(uint16_t kind, uint16_t slot, uint8_t parameter, float value) {
  put(kind, slot, parameter, &value, sizeof value);
}

void DriveBlockList::f32_changed(uint16_t kind, uint16_t slot, uint8_t parameter, float value,
                                 ParShadow* shadow, bool forced) {
  const uint16_t id = VklParID(kind, static_cast<uint8_t>(slot), parameter);
  // Only mcENTER_FULL counts as overflow, unlike in put, so an entry that was not added for
  // another reason does not spoil the list.
  if (enterNewParamValueToParListForce(s_, &count_, &value, shadow, sizeof value, id,
                                       forced ? 1 : 0) == mcENTER_FULL) {
    overflowed_ = true;
  }
}

void DriveBlockList::par_id_changed(uint16_t kind, uint16_t slot, uint8_t parameter,
                                    uint16_t value, ParShadow* shadow, bool forced) {
  const uint16_t id = VklParID(kind, static_cast<uint8_t>(slot), parameter);
  if (enterNewParamValueToParListForce(s_, &count_, &value, shadow, sizeof value, id,
                                       forced ? 1 : 0) == mcENTER_FULL) {
    overflowed_ = true;
  }
}

}  // namespace mc::camapp
