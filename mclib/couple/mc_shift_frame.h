// The frame the shift blocks share (MC_ZK_Offset, MC_ZK_Phasing,
// MC_ZK_OffsetZone, MC_ZK_OffsetVelocity): the list hand-over and its answer, the cyclic read of
// the profile block's status and output, the stop, the coupling's end, the
// error state and the call frame. Templates over the block's instance, whose
// fields of the same names hold the same things in every shift block (the
// velocity block shows AtVelocity where the others show ShiftDone and
// ShiftStarted).
#pragma once

#include <cstdint>
#include <cstring>

#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_move_list.h"
#include "mc_shift_engine.h"
#include "mc_vkl.h"
#include "mc_zk_shift.h"

namespace mc::shift_frame {

enum class Next { kRun, kEnd };

inline constexpr uint8_t kCyclicRead = 6;  // 6..8: the read set-up's own steps
inline constexpr uint8_t kStop = 40;
inline constexpr uint8_t kDecoupled = 50;
inline constexpr uint8_t kWaitBlock = 60;
inline constexpr uint8_t kWaitList = 150;
inline constexpr uint16_t kCoupledFirst = 2049;
inline constexpr uint16_t kCoupledLast = 2051;
inline constexpr uint8_t kStatusAtTarget = 1;
inline constexpr uint8_t kStatusRunning = 2;
inline constexpr uint16_t kShiftModeMax = 3;
inline constexpr uint16_t kNoMaster = 29280;  // "No valid master axis defined"
inline constexpr float kDefaultMasterSpeed = 0.5f;  // master speeds up to it: a default
inline constexpr uint8_t kRoleSlavePosition = 93;   // "Cam automat: Position of slave axis"

template <typename B>
Next fail(B* b, uint16_t error) {
  b->ErrorNumber = error;
  b->ErrorInternal = 1;
  b->BusyInternal = 0;
  b->State = mcSHIFT_ERROR;
  return Next::kRun;
}

// An error found once the block may have set up its drive blocks: the shift
// is stopped first and the error shows when the stop list is accepted.
template <typename B>
Next stop_for(B* b, uint16_t error) {
  const bool first = b->ErrorNumber == 0 && b->PendingError == 0;
  b->PendingError = error;
  if (first) {
    b->NextState = mcSHIFT_ERROR;
    b->State = kStop;
  }
  return Next::kRun;
}

// The velocity block (AtVelocity in place of ShiftDone): its speed may run
// from state 1 on, so its set-up errors go through the stop too.
template <typename B>
inline constexpr bool kSpeedBlock = requires(B* b) { b->AtSpeedInternal; };

// CheckFunctSingle before a step: the axis and the latched inputs (the
// velocity block's VelocityParID; the others' set-value ParID, the mode as
// latched and ShiftMode) unchanged and, in state 1, the axis's start-up
// done. False ends the step: the check waits, or the error goes through the
// stop (the velocity block's in state 1 shows at once: nothing is on the
// drive yet).
template <typename B>
bool checked(B* b, uint16_t latched_mode, Next* next) {
  McCheckSingle q{};
  q.latched = b->LatchedAxis;
  q.axis = b->Slave;
  uint32_t inputs = mcCHK_INPUT1;
  if constexpr (kSpeedBlock<B>) {
    q.input[0][0] = b->VelocityParID;
    q.input[0][1] = b->LatchedVelocityParID;
  } else {
    q.input[0][0] = b->SetValueParID;
    q.input[0][1] = b->LatchedSetValueParID;
    q.input[1][0] = b->Mode;
    q.input[1][1] = latched_mode;
    q.input[2][0] = b->ShiftMode;
    q.input[2][1] = b->LatchedShiftMode;
    inputs |= mcCHK_INPUT2 | mcCHK_INPUT3;
  }
  q.flags = mcCHK_AXIS_CHANGED | inputs |
            (b->State == mcSHIFT_CREATE ? uint32_t{mcCHK_STARTUP} : 0u);
  if (CheckFunctSingle(&q) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (q.result == 0) return true;
  if (kSpeedBlock<B> && b->State == mcSHIFT_CREATE) {
    *next = fail(b, q.result);
  } else {
    *next = stop_for(b, q.result);
  }
  return false;
}

// The enabled start of state 0, once the block cleared its images: with
// Enable the slave checked and latched and its start-up awaited. True when
// the block's own checks and claim follow; false ends the step in *next (at
// rest, waiting, or failed into state 255).
template <typename B>
bool idle_enable(B* b, Next* next) {
  *next = Next::kEnd;
  if (b->Enable == 0) return false;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedAxis, &error) == 0) {
    *next = fail(b, error);
    return false;
  }
  b->LatchedAxis = b->Slave;
  const uint16_t init = initDone(b->LatchedAxis);
  if (init == 0) {
    b->BusyInternal = 1;
    return false;
  }
  if (init != 1) {
    *next = fail(b, init);
    return false;
  }
  return true;
}

// The start of state 0 of a position shift: the images, the error numbers,
// the latched ParID and axis state and *block started* cleared, then
// idle_enable.
template <typename B>
bool idle_start(B* b, Next* next) {
  b->ValidInternal = b->BusyInternal = b->ErrorInternal = 0;
  b->DoneInternal = b->StartedInternal = 0;
  b->ErrorNumber = b->PendingError = 0;
  b->LatchedSetValueParID = 0;
  b->LatchedAxisState = 0;
  b->BlockStarted = 0;
  return idle_enable(b, next);
}

// The offset or phase record of `fb` given back with the block at rest
// (Enable FALSE before the shift runs).
template <typename B>
Next give_back(B* b, uint16_t fb) {
  unlockShiftFB(mc_obj_of(b->LatchedAxis), fb, b->ShiftToken);
  b->ShiftToken = 0;
  b->BusyInternal = 0;
  b->State = mcSHIFT_IDLE;
  return Next::kEnd;
}

// The ParList free and its lock and the McObj lock taken, or neither.
template <typename B>
bool take_list(B* b, McObj* s) {
  if (!par_list_free(s)) return false;
  if (lockMcObjParArray(s, &b->ParListToken) == 0) return false;
  if (lockMcObj(s) == 0) {
    unlockMcObjParArray(s, b->ParListToken);
    b->ParListToken = 0;
    return false;
  }
  return true;
}

template <typename B>
void release_list(B* b, McObj* s) {
  if (b->ParListToken != 0) unlockMcObjParArray(s, b->ParListToken);
  b->ParListToken = 0;
}

// For a list that creates drive blocks: take_list and the drive channel's
// Vkl lock, or none of them.
template <typename B>
bool take_create_locks(B* b, McObj* s) {
  if (!take_list(b, s)) return false;
  if (s->mc_mod != nullptr && lockMcModVkl(s->mc_mod) != 0) return true;
  unlockMcObj(s);
  release_list(b, s);
  return false;
}

// Hands a built list over; not accepted, the ParList goes back and the step
// is repeated next call. The caller holds the McObj lock, released here.
template <typename B>
Next hand_over(B* b, McObj* s, uint16_t count, uint16_t format, uint16_t tail, uint16_t fb,
               uint8_t next_state) {
  const uint16_t r = send_par_list(b->LatchedAxis, s, count, format, mcPARLIST_TAIL, tail, fb,
                                   mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    release_list(b, s);
    return Next::kEnd;
  }
  b->NextState = next_state;
  b->State = kWaitList;
  return Next::kEnd;
}

// State 1: the profile block (held under `profile_holder`) and without a
// set-value ParID the variable block (under `fb`) found or allocated,
// created on the drive and wired to the automat; then the cyclic read.
template <typename B>
Next step_create(B* b, uint16_t fb, uint16_t profile_holder, uint8_t profile,
                 uint16_t latched_mode) {
  Next next = Next::kEnd;
  if (!checked(b, latched_mode, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_create_locks(b, s)) return Next::kEnd;
  uint8_t slot = 0;
  uint8_t var_slot = 0;
  uint16_t error = VklFindAlloc(nullptr, b->LatchedAxis, profile_holder, mcVKL_MPGEN, 1, &slot);
  if (error == 0 && b->LatchedSetValueParID == 0) {
    error = VklFindAlloc(nullptr, b->LatchedAxis, fb, mcVKL_VAR, 1, &var_slot);
  }
  unlockMcModVkl(s->mc_mod);
  if (error != 0) {
    unlockMcObj(s);
    release_list(b, s);
    return fail(b, error);
  }
  b->ProfileSlot = slot;
  b->VarSlot = var_slot;
  uint16_t count = 0;
  shift_create_entries(s, fb, slot, var_slot, b->LatchedSetValueParID, profile, &count);
  return hand_over(b, s, count, mcPARLIST_FORMAT_SHADOW, 0, fb, kCyclicRead);
}

// States 6..8: the block's status (1 byte) and output (4 bytes) in the
// drive's cyclic read image; then `ready`.
template <typename B>
Next step_cyclic_read(B* b, uint16_t fb, uint16_t latched_mode, uint8_t ready) {
  Next next = Next::kEnd;
  if (!checked(b, latched_mode, &next)) return next;
  CyclicChannelRequest q{};
  q.axis_input = b->Slave;
  q.axis = b->LatchedAxis;
  q.expected_type = mcCYC_ANY_TYPE;
  q.step = b->State;
  const auto slot = static_cast<uint8_t>(b->ProfileSlot);
  q.entries[0].par_id = VklParID(mcVKL_MPGEN, slot, mcSHIFT_PAR_STATUS);
  q.entries[0].size = 1;
  q.entries[0].image_offset = &b->StatusOffset;
  q.entries[0].record = &b->CyclicRecords[0];
  q.entries[1].par_id = VklParID(mcVKL_MPGEN, slot, mcSHIFT_PAR_OUTPUT);
  q.entries[1].size = 4;
  q.entries[1].image_offset = &b->OutputOffset;
  q.entries[1].record = &b->CyclicRecords[1];
  q.cycl_token = b->CyclicToken;
  q.par_list_token = b->ParListToken;
  q.enable = b->Enable;
  q.busy = b->BusyInternal;
  const uint16_t answer = CyclicReadInit(&q, fb);
  b->State = q.step;
  b->CyclicToken = q.cycl_token;
  b->ParListToken = q.par_list_token;
  switch (answer) {
    case mcCYC_READY:
      b->State = ready;
      return Next::kRun;
    case mcCYC_RELEASED:
      if constexpr (kSpeedBlock<B>) {
        b->NextState = mcSHIFT_IDLE;
        b->State = kStop;
        return Next::kRun;
      }
      return give_back(b, fb);
    case mcCYC_ERROR: {
      const uint16_t error = q.ErrorID != 0 ? q.ErrorID : uint16_t{mcERR_INVALID_INPUT};
      if constexpr (kSpeedBlock<B>) return stop_for(b, error);
      return fail(b, error);
    }
    default:
      return Next::kEnd;
  }
}

// State 40: the profile block to mode 0 (the list `q` describes it); its
// output keeps its value, so a stopped shift stays applied. `actual` is the
// block's output in user units, cleared here.
template <typename B>
Next step_stop(B* b, uint16_t fb, const ShiftSend& q, float* actual) {
  b->ValidInternal = b->ErrorInternal = b->DoneInternal = b->StartedInternal = 0;
  b->ErrorNumber = 0;
  *actual = 0.0f;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_list(b, s)) return Next::kEnd;
  uint16_t count = 0;
  shift_stop_entries(s, q, false, &b->Target, &count);
  const uint8_t after = b->NextState;
  return hand_over(b, s, count, mcPARLIST_FORMAT_NO_SHADOW, 1, fb, after);
}

// State 150: the answer to the list handed over.
template <typename B>
Next step_wait_list(B* b, uint16_t fb) {
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (lockMcObj(s) == 0) return Next::kEnd;
  const ParList& pl = s->par_list;
  Next next = Next::kEnd;
  if (pl.done != 0) {
    b->State = b->NextState;
    if constexpr (kSpeedBlock<B>) {
      s->offset_reset = 0;
      if (b->NextState == mcSHIFT_IDLE && b->Enable == 0) {
        b->ValidInternal = b->AtSpeedInternal = 0;
      }
    } else if (b->StartLatch != 0 && b->Enable != 0 && b->StartPending != 0) {
      b->StartedInternal = 1;
      b->StartPending = 0;
    }
    if (b->NextState == mcSHIFT_IDLE) {
      b->BusyInternal = b->Enable;
      unlockShiftFB(s, fb, b->ShiftToken);
      b->ShiftToken = 0;
    }
    release_list(b, s);
    b->ErrorNumber = b->PendingError;
  } else if (kSpeedBlock<B> && (pl.error != 0 || pl.refused != 0) && b->PendingError != 0) {
    // The velocity block's stop itself refused: its error shows, the block
    // does not stop again and again.
    release_list(b, s);
    next = fail(b, b->PendingError);
  } else if (pl.error != 0 || pl.refused != 0) {
    // The drive refused an entry: the shift is stopped (again) before the
    // error shows.
    release_list(b, s);
    b->PendingError = mcERR_INVALID_INPUT;
    b->NextState = mcSHIFT_ERROR;
    b->State = kStop;
    next = Next::kRun;
  }
  unlockMcObj(s);
  return next;
}

template <typename B>
uint8_t block_status(const B* b, const McObj* s) {
  if (s->mc_mod == nullptr || b->StatusOffset >= mcREAD_IMAGE_SIZE) return 0;
  return s->mc_mod->read_image[b->StatusOffset];
}

template <typename B>
int32_t block_output(const B* b, const McObj* s) {
  int32_t v = 0;
  if (s->mc_mod != nullptr && b->OutputOffset + sizeof v <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&v, &s->mc_mod->read_image[b->OutputOffset], sizeof v);
  }
  return v;
}

inline bool coupled(const McObj* s) {
  return s->PLCopenAxisState >= kCoupledFirst && s->PLCopenAxisState <= kCoupledLast;
}

// The master of the slave's automat, or null when it is not a valid axis.
inline MOVIQAXIS_typ* master_axis(const McObj* s) {
  MOVIQAXIS_typ* m = s->cam_master.MasterAxis;
  uint16_t error = 0;
  if (m == nullptr || axisValid(m, m, &error) == 0) return nullptr;
  return m;
}

// The coupling ended while the block was ready (or ran a velocity shift).
template <typename B>
bool decoupling(B* b, const McObj* s) {
  if (s->PLCopenAxisState > 2048 || b->LatchedAxisState <= 2048) return false;
  b->LatchedAxisState = 0;
  b->NextState = kWaitBlock;
  b->State = kDecoupled;
  return true;
}

// State 50: the coupling ended: the profile block stops, and a shift that
// is not kept (ShiftMode 0 or 1) is taken away.
template <typename B>
Next step_decoupled(B* b, uint16_t fb, const ShiftSend& q, uint16_t latched_mode) {
  Next next = Next::kEnd;
  if (!checked(b, latched_mode, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_list(b, s)) return Next::kEnd;
  uint16_t count = 0;
  shift_stop_entries(s, q, b->LatchedShiftMode <= 1, &b->Target, &count);
  return hand_over(b, s, count, mcPARLIST_FORMAT_NO_SHADOW, 0, fb, kWaitBlock);
}

// State 60: the block's status back at 0 before it is initialised again.
template <typename B>
Next step_wait_block(B* b, uint8_t ready) {
  if (block_status(b, mc_obj_of(b->LatchedAxis)) != 0) return Next::kEnd;
  b->BlockStarted = 0;
  b->State = ready;
  return Next::kRun;
}

// State 255: the locks and the shift record go back while the latched axis
// is still valid; the error stays until Enable falls.
template <typename B>
Next step_error(B* b, uint16_t fb) {
  uint16_t error = 0;
  if (b->LatchedAxis != nullptr && axisValid(b->LatchedAxis, b->LatchedAxis, &error) != 0) {
    McObj* s = mc_obj_of(b->LatchedAxis);
    if (b->ParListToken != 0) unlockMcObjParArray(s, b->ParListToken);
    if (b->CyclicToken != 0 && s->mc_mod != nullptr) unlockCyclData(s->mc_mod, b->CyclicToken);
    if (b->ShiftToken != 0) unlockShiftFB(s, fb, b->ShiftToken);
    b->ParListToken = b->CyclicToken = b->ShiftToken = 0;
  }
  if (b->Enable != 0) return Next::kEnd;
  b->ErrorInternal = 0;
  b->ErrorNumber = 0;
  if constexpr (requires { b->StartShift; }) {
    if (b->StartShift == 0) b->StartLatch = 0;
  }
  b->State = mcSHIFT_IDLE;
  return Next::kRun;
}

// One call of a shift block: the network check, the outputs cleared, the
// state loop (`step` runs one state), the error's trace event, then the
// outputs: an error shows alone; else the images and, while valid, `*actual`
// := the block's output over the units factor.
template <typename B, typename Step>
uint16_t run(B* b, uint16_t fb, float* actual, Step step) {
  const uint8_t entry_state = b->State;
  if (b->LatchedAxis != nullptr &&
      checkNWStatus(b->LatchedAxis, b->LatchedAxis, &b->BusyInternal, &b->ErrorInternal,
                    &b->ErrorNumber, &b->State, nullptr) == 0) {
    b->State = mcSHIFT_ERROR;
  }
  b->Valid = b->Busy = b->Error = 0;
  if constexpr (requires { b->ShiftDone; }) {
    b->ShiftDone = b->ShiftStarted = 0;
  } else {
    b->AtVelocity = 0;
  }
  b->ErrorID = 0;
  *actual = 0.0f;
  constexpr int kMaxPasses = 8;
  bool entered_error = false;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const uint8_t before = b->State;
    const Next next = step(b);
    if (b->State == mcSHIFT_ERROR && before != mcSHIFT_ERROR) entered_error = true;
    if (next == Next::kEnd || b->State == before) break;
  }
  if ((entered_error || (entry_state != mcSHIFT_ERROR && b->State == mcSHIFT_ERROR)) &&
      b->ErrorNumber != 0) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{fb} << 16), b->LatchedAxis, b->ErrorNumber);
  }
  if (b->ValidInternal != 0 && b->LatchedAxis != nullptr && b->UnitsFactor != 0) {
    *actual = static_cast<float>(block_output(b, mc_obj_of(b->LatchedAxis))) /
              static_cast<float>(b->UnitsFactor);
  }
  if (b->ErrorNumber != 0) {
    b->ValidInternal = b->BusyInternal = 0;
    if constexpr (requires { b->ShiftDone; }) {
      b->DoneInternal = b->StartedInternal = 0;
    } else {
      b->AtSpeedInternal = 0;
    }
    b->ErrorInternal = 1;
    b->ErrorID = b->ErrorNumber;
    *actual = 0.0f;
  } else {
    b->ErrorID = 0;
  }
  b->Valid = b->ValidInternal;
  b->Busy = b->BusyInternal;
  b->Error = b->ErrorInternal;
  if constexpr (requires { b->ShiftDone; }) {
    b->ShiftDone = b->DoneInternal;
    b->ShiftStarted = b->StartedInternal;
  } else {
    b->AtVelocity = b->AtSpeedInternal;
  }
  return b->ErrorNumber;
}

}  // namespace mc::shift_frame
