// MC_ZK_OffsetVelocity (see mc_zk_offset_velocity.h).
#include "mc_zk_offset_velocity.h"

#include "mc_frame.h"
#include "mc_shift_engine.h"
#include "mc_shift_frame.h"
#include "mc_units.h"

namespace mc {

namespace {

using Block = MC_ZK_OffsetVelocity_typ;
using namespace shift_frame;

// The speed and the acceleration in the slave's drive units; false, nothing
// changed, when an input or its conversion is not a finite number or the
// acceleration is negative (a maximum acceleration the drive cannot take).
bool converted(const Block* b, float* speed, float* acc) {
  const auto f = static_cast<float>(b->UnitsFactor);
  const float v = b->Velocity * f;
  const float a = b->Acceleration * f;
  if (!finite_input(b->Velocity) || !finite_input(b->Acceleration) || !finite_input(v) ||
      !finite_input(a) || a < 0.0f) {
    return false;
  }
  *speed = v;
  *acc = a;
  return true;
}

// CheckFunctSingle before a step: the axis and VelocityParID unchanged
// and, in state 1, the axis's start-up done. False ends the step: the check
// waits, or the error is set in *next.
bool checked(Block* b, Next* next) {
  McCheckSingle q{};
  q.latched = b->LatchedAxis;
  q.axis = b->Slave;
  q.input[0][0] = b->VelocityParID;
  q.input[0][1] = b->LatchedVelocityParID;
  q.flags = mcCHK_AXIS_CHANGED | mcCHK_INPUT1 |
            (b->State == mcSHIFT_CREATE ? uint32_t{mcCHK_STARTUP} : 0u);
  if (CheckFunctSingle(&q) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (q.result == 0) return true;
  // Nothing is on the drive before the blocks are created: the error shows
  // at once.
  *next = b->State == mcSHIFT_CREATE ? fail(b, q.result) : stop_for(b, q.result);
  return false;
}

// State 0: the images cleared; with Enable the checks, the claim of the
// slave's offset record (mode word 0, so a coupling start resets the
// offset), the speeds and the latched ParIDs.
Next step_idle(Block* b) {
  b->ValidInternal = b->BusyInternal = b->ErrorInternal = b->AtSpeedInternal = 0;
  b->ErrorNumber = b->PendingError = 0;
  b->SpeedUnits = b->AccelerationUnits = b->LastSpeed = 0.0f;
  b->LatchedAxisState = 0;
  b->BlockStarted = 0;
  b->Stale = 0;
  Next next = Next::kEnd;
  if (!idle_enable(b, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  b->UnitsFactor = s->units_factor == 0 ? 1 : s->units_factor;
  float speed = 0.0f;
  float acc = 0.0f;
  if (!converted(b, &speed, &acc)) return fail(b, mcERR_INVALID_INPUT);
  if (lockMcObj(s) == 0) return Next::kEnd;
  const uint16_t error = shift_claim(s, mcFB_ZK_OFFSET_VELOCITY, 0, 0, 0, &b->ShiftToken);
  unlockMcObj(s);
  if (error != 0) return fail(b, error);
  b->SpeedUnits = speed;
  b->AccelerationUnits = acc;
  b->LatchedVelocityParID = b->VelocityParID;
  b->LatchedPositiveParID = b->PositiveParID;
  b->LatchedNegativeParID = b->NegativeParID;
  b->BusyInternal = 1;
  b->State = mcSHIFT_CREATE;
  return Next::kRun;
}

// State 1: Enable FALSE gives the record back. The drive blocks' creation
// follows here.
Next step_create(Block* b) {
  if (b->Enable == 0) return give_back(b, mcFB_ZK_OFFSET_VELOCITY);
  Next next = Next::kEnd;
  if (!checked(b, &next)) return next;
  return Next::kEnd;
}

Next step(Block* b) {
  switch (b->State) {
    case mcSHIFT_IDLE:
      return step_idle(b);
    case mcSHIFT_CREATE:
      return step_create(b);
    case mcSHIFT_ERROR:
      b->BlockStarted = 0;
      return step_error(b, mcFB_ZK_OFFSET_VELOCITY);
    default:
      return Next::kEnd;
  }
}

}  // namespace

uint16_t OffsetVelocityFunction(MC_ZK_OffsetVelocity_typ* b) {
  return shift_frame::run(b, mcFB_ZK_OFFSET_VELOCITY, &b->ActualOffset, step);
}

}  // namespace mc

extern "C" void MC_ZK_OffsetVelocity(MC_ZK_OffsetVelocity_typ* instance) {
  if (instance->Enable == 0 && instance->Busy == 0 && instance->Error == 0) return;
  mc::OffsetVelocityFunction(instance);
}
