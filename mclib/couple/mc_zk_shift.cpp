// The shift blocks' state machine (see mc_zk_shift.h).
#include "mc_zk_shift.h"

#include <cmath>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_shift_engine.h"
#include "mc_units.h"

namespace mc {

namespace {

using Block = MC_ZK_Shift_typ;

constexpr uint16_t kShiftModeMax = 3;
constexpr float kTwoPow31 = 2147483648.0f;

enum class Next { kRun, kEnd };

Next fail(Block* b, uint16_t error) {
  b->ErrorNumber = error;
  b->ErrorInternal = 1;
  b->BusyInternal = 0;
  b->State = mcSHIFT_ERROR;
  return Next::kRun;
}

// A latched speed, acceleration or distance must be a finite number; a
// distance must also fit the drive's 32-bit positions once cut.
bool latchable(const Block* b) {
  return finite_input(b->Velocity) && finite_input(b->Acceleration) &&
         finite_input(b->MasterMaxVelocity) && finite_input(b->MasterDistance) &&
         std::fabs(std::trunc(b->MasterDistance)) < kTwoPow31;
}

// State 0: the checks, the claim of the axis's shift record and the latched
// inputs.
Next step_idle(Block* b, uint16_t fb) {
  b->ValidInternal = b->BusyInternal = b->ErrorInternal = 0;
  b->DoneInternal = b->StartedInternal = 0;
  b->ErrorNumber = b->PendingError = 0;
  b->LatchedSetValueParID = 0;
  b->LatchedAxisState = 0;
  b->BlockStarted = 0;
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedAxis, &error) == 0) return fail(b, error);
  b->LatchedAxis = b->Slave;
  const uint16_t init = initDone(b->LatchedAxis);
  if (init == 0) {
    b->BusyInternal = 1;
    return Next::kEnd;
  }
  if (init != 1) return fail(b, init);
  if (b->ShiftMode > kShiftModeMax) return fail(b, mcERR_INVALID_INPUT);
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (lockMcObj(s) == 0) return Next::kEnd;
  error = shift_claim(s, fb, b->ShiftMode, b->SetValueParID, b->Mode, &b->ShiftToken);
  unlockMcObj(s);
  if (error != 0) return fail(b, error);
  // From here on an error releases the claimed record in state 255.
  uint8_t profile = 0;
  if (shift_profile_of(fb, b->Mode, &profile, &b->MasterSource) != 0 || !latchable(b)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  b->ProfileMode = profile;
  b->LatchedShiftMode = b->ShiftMode;
  if (b->SetValueParID != 0) b->LatchedSetValueParID = b->SetValueParID;
  b->MasterSpeed = b->MasterMaxVelocity;
  b->LatchedVelocity = b->Velocity;
  b->LatchedAcceleration = b->Acceleration;
  b->LatchedMasterDistance = static_cast<int32_t>(std::trunc(b->MasterDistance));
  b->BusyInternal = 1;
  b->State = mcSHIFT_CREATE;
  return Next::kRun;
}

// State 255: the locks and the shift record go back while the latched axis
// is still valid; the error stays until Enable falls.
Next step_error(Block* b, uint16_t fb) {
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
  if (b->StartShift == 0) b->StartLatch = 0;
  b->State = mcSHIFT_IDLE;
  return Next::kRun;
}

Next step(Block* b, uint16_t fb) {
  switch (b->State) {
    case mcSHIFT_IDLE:
      return step_idle(b, fb);
    case mcSHIFT_ERROR:
      return step_error(b, fb);
    default:
      // The later states are not built yet: the block holds its claim.
      return Next::kEnd;
  }
}

void show_outputs(Block* b) {
  if (b->ErrorNumber != 0) {
    b->ValidInternal = b->BusyInternal = b->DoneInternal = b->StartedInternal = 0;
    b->ErrorInternal = 1;
    b->ErrorID = b->ErrorNumber;
    b->ActualShift = 0.0f;
  } else {
    b->ErrorID = 0;
  }
  b->Valid = b->ValidInternal;
  b->Busy = b->BusyInternal;
  b->Error = b->ErrorInternal;
  b->ShiftDone = b->DoneInternal;
  b->ShiftStarted = b->StartedInternal;
}

}  // namespace

uint16_t ShiftFunction(MC_ZK_Shift_typ* b, uint16_t fb_number) {
  const uint8_t entry_state = b->State;
  if (b->LatchedAxis != nullptr &&
      checkNWStatus(b->LatchedAxis, b->LatchedAxis, &b->BusyInternal, &b->ErrorInternal,
                    &b->ErrorNumber, &b->State, nullptr) == 0) {
    b->State = mcSHIFT_ERROR;
  }
  b->Valid = b->Busy = b->Error = b->ShiftDone = b->ShiftStarted = 0;
  b->ErrorID = 0;
  b->ActualShift = 0.0f;
  constexpr int kMaxPasses = 8;
  bool entered_error = false;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const uint8_t before = b->State;
    const Next next = step(b, fb_number);
    if (b->State == mcSHIFT_ERROR && before != mcSHIFT_ERROR) entered_error = true;
    if (next == Next::kEnd || b->State == before) break;
  }
  if ((entered_error || (entry_state != mcSHIFT_ERROR && b->State == mcSHIFT_ERROR)) &&
      b->ErrorNumber != 0) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{fb_number} << 16), b->LatchedAxis,
                      b->ErrorNumber);
  }
  show_outputs(b);
  return b->ErrorNumber;
}

}  // namespace mc
