// The shift blocks' state machine (see mc_zk_shift.h).
#include "mc_zk_shift.h"

#include <cmath>

#include "mc_shift_frame.h"
#include "mc_units.h"

namespace mc {

namespace {

using Block = MC_ZK_Shift_typ;
using namespace shift_frame;

// 2^31 is exact as a float, while INT32_MAX is not. A strict comparison against it leaves
// 2147483520 as the largest distance accepted, so the later cast to int32_t can't overflow.
constexpr float kTwoPow31 = 2147483648.0f;

constexpr uint8_t kReady = 10;
constexpr uint8_t kSend = 20;
constexpr uint8_t kVelocity = 30;

// A latched speed, acceleration or distance must be a finite number; a
// distance must also fit the drive's 32-bit positions once cut.
bool latchable(const Block* b) {
  return finite_input(b->Velocity) && finite_input(b->Acceleration) &&
         finite_input(b->MasterMaxVelocity) && finite_input(b->MasterDistance) &&
         std::fabs(std::trunc(b->MasterDistance)) < kTwoPow31;
}

// Fills in only the slots, the profile and the set-value ParID. step_send adds speeds, limits and
// master values itself, while the stop and decoupled states use the record as it is.
ShiftSend send_of(const Block* b) {
  ShiftSend q;
  q.slot = static_cast<uint8_t>(b->ProfileSlot);
  q.var_slot = static_cast<uint8_t>(b->VarSlot);
  q.profile = static_cast<uint8_t>(b->ProfileMode);
  q.set_value_par_id = b->LatchedSetValueParID;
  return q;
}

// The Mode as latched: the profile mode, for an offset with its master
// source.
uint16_t latched_mode(const Block* b, uint16_t fb) {
  // Rebuilt from the latched fields, not read from the Mode input. An offset latched with source
  // 256 and profile 3 gives 259; a phase shift gives just 3.
  return shift_is_phase(fb) ? b->ProfileMode : b->MasterSource + b->ProfileMode;
}

// The units factor and rounding term of the shift: the slave's for an
// offset, the master's for a phase shift, 1 and 0.5 under a master ParID or
// a set-value ParID. False for a phase shift without a valid master axis.
bool units_of(Block* b, const McObj* s, bool phase) {
  // Works in drive units per user unit. A set-value ParID or a master ParID under a phase shift
  // has no axis units to convert, so the factor becomes 1.
  uint32_t f = s->units_factor;
  if (b->LatchedSetValueParID != 0 || (phase && s->cam_master.MasterParID != 0)) {
    f = 1;
  } else if (phase) {
    const MOVIQAXIS_typ* m = master_axis(s);
    if (m == nullptr) return false;
    f = mc_obj_of(m)->units_factor;
  }
  // A factor of 0 would make the division below infinite, so it counts as 1. With a factor of 1000
  // the rounding term is 0.0005 user units, half a drive unit.
  if (f == 0) f = 1;
  b->UnitsFactor = f;
  b->RoundingTerm = 0.5f / static_cast<float>(f);
  return true;
}

// State 10: the shift is ready; it follows the coupling and starts a shift
// on a StartShift edge, or a velocity shift on a RunVelocity edge.
Next step_ready(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, latched_mode(b, fb), &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  const bool phase = shift_is_phase(fb);
  // Dropping Enable goes through the stop state before idle. The start latch is released only if
  // StartShift is already low, so an input still held high is not freed here.
  if (b->Enable == 0) {
    if (b->StartShift == 0) b->StartLatch = 0;
    b->NextState = mcSHIFT_IDLE;
    b->State = kStop;
    return Next::kRun;
  }
  const uint8_t status = block_status(b, s);
  if (!coupled(s)) {
    b->ValidInternal = b->DoneInternal = 0;
    b->UnitsFactor = 1;
    b->RoundingTerm = 0.5f;
    // Inputs that are high while uncoupled are marked as already seen. Without this, a StartShift
    // or RunVelocity held through the coupling would look like a fresh edge once the slave
    // couples.
    if (b->StartShift != 0) b->StartLatch = 1;
    if (b->RunVelocity != 0) b->VelocityLatch = 1;
    return decoupling(b, s) ? Next::kRun : Next::kEnd;
  }
  b->LatchedAxisState = s->PLCopenAxisState;
  if (!units_of(b, s, phase)) return stop_for(b, mcERR_INVALID_INPUT);
  // The drive block has not been initialised yet, so one send goes out without any start edge.
  // StartPending stays clear, and step_send tests the same two conditions to recognise the first
  // start.
  if (status == 0 && b->BlockStarted == 0) {
    b->NextState = kReady;
    b->State = kSend;
    return Next::kRun;
  }
  b->ValidInternal = 1;
  if (status == kStatusRunning) {
    b->BlockStarted = 2;
    // A target read from a ParID can move again after it was reached, so done is withdrawn as soon
    // as the block runs.
    if (b->LatchedSetValueParID != 0) b->DoneInternal = 0;
  } else if (status == kStatusAtTarget && b->BlockStarted == 2 &&
             (block_output(b, s) == b->Target || b->LatchedSetValueParID != 0 ||
              b->ProfileMode == mcSHIFT_PROFILE_VELOCITY)) {
    b->DoneInternal = 1;
    b->BlockStarted = 1;
    return Next::kEnd;
  }
  // Refreshed on every pass that gets this far, so the next send uses the present inputs. A NaN or
  // infinite value therefore stops the block even when no shift is requested.
  b->LatchedVelocity = b->Velocity;
  b->LatchedAcceleration = b->Acceleration;
  if (!finite_input(b->LatchedVelocity) || !finite_input(b->LatchedAcceleration)) {
    return stop_for(b, mcERR_INVALID_INPUT);
  }
  const bool start_edge = b->StartShift != 0 && b->StartLatch == 0;
  if (b->LatchedSetValueParID != 0) {
    if (start_edge) {
      b->StartLatch = b->StartPending = 1;
      b->NextState = kReady;
      b->State = kSend;
      return Next::kRun;
    }
  } else if (start_edge && b->ProfileMode != mcSHIFT_PROFILE_VELOCITY) {
    int32_t amount = 0;
    if (shift_drive_units(b->Shift, b->UnitsFactor, b->RoundingTerm, &amount) != 0) {
      return stop_for(b, mcERR_INVALID_INPUT);
    }
    // A relative shift adds to the last commanded Target, not to the present output: 1000 plus 500
    // gives 1500 even if the first shift is still running. The sum is made in 64 bits so that
    // 2000000000 + 500000000 is refused here and does not overflow.
    const int64_t target = (b->ShiftMode & 1) != 0 ? int64_t{b->Target} + amount : amount;
    if (target < INT32_MIN || target > INT32_MAX) return stop_for(b, mcERR_INVALID_INPUT);
    // The master values over the source's units.
    uint32_t f = s->units_factor;
    // The master's factor can differ from UnitsFactor, which for an offset belongs to the slave.
    // It is therefore looked up separately for the master speed and distance.
    if (b->MasterSource == mcSHIFT_SOURCE_MASTER) {
      if (s->cam_master.MasterParID != 0) {
        f = 1;
      } else {
        const MOVIQAXIS_typ* m = master_axis(s);
        if (m == nullptr) return stop_for(b, mcERR_INVALID_INPUT);
        f = mc_obj_of(m)->units_factor;
      }
    }
    if (f == 0) f = 1;
    int32_t distance = 0;
    const float speed = b->MasterMaxVelocity * static_cast<float>(f);
    // Two finite numbers can still multiply to infinity, so the product is tested again. With a
    // factor of 1000, a speed of 2.5 becomes 2500.
    if (!finite_input(speed) ||
        shift_drive_units(b->MasterDistance, f, 0.5f / static_cast<float>(f), &distance) != 0) {
      return stop_for(b, mcERR_INVALID_INPUT);
    }
    // Nothing of the new shift is stored until every check above has passed, so a refused start
    // leaves the former Target in place.
    b->DoneInternal = 0;
    b->StartLatch = b->StartPending = 1;
    b->Target = static_cast<int32_t>(target);
    b->MasterSpeed = speed;
    b->LatchedMasterDistance = distance;
    b->NextState = kReady;
    b->State = kSend;
    return Next::kRun;
  } else if (b->RunVelocity != 0 && b->VelocityLatch == 0 &&
             b->ProfileMode == mcSHIFT_PROFILE_VELOCITY) {
    b->VelocityLatch = 1;
    b->DoneInternal = 0;
    // After the send the machine waits in state 30, not here, because a velocity shift ends when
    // RunVelocity falls and not at a target.
    b->NextState = kVelocity;
    b->State = kSend;
    return Next::kRun;
  }
  // A new start needs StartShift to be seen low first; the same holds for RunVelocity and its
  // latch.
  if (b->StartShift == 0) b->StartLatch = b->StartedInternal = 0;
  if (b->RunVelocity == 0) b->VelocityLatch = 0;
  return Next::kEnd;
}

// State 20: the limits, the new target or speed and, at the first start,
// the profile block's initial target, master ParID and mode.
Next step_send(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, latched_mode(b, fb), &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_list(b, s)) return Next::kEnd;
  const bool phase = shift_is_phase(fb);
  const float f = static_cast<float>(b->UnitsFactor);
  ShiftSend q = send_of(b);
  const bool master_based = q.profile == 2 || q.profile == 3;
  // Once take_list has succeeded, an early exit must come through here, so that the object lock
  // and the parameter list are both given back before the block stops.
  auto refuse = [&](uint16_t error) {
    unlockMcObj(s);
    release_list(b, s);
    return stop_for(b, error);
  };
  if (master_based) {
    // Only profiles 2 and 3 need a master speed. If the input gives none above the default, a
    // ParID master supplies its MasterVmax; otherwise the axis's present speed is used, as a
    // magnitude so that reverse travel counts too, and never below the default.
    if (b->MasterSpeed > kDefaultMasterSpeed) {
      q.master_speed = b->MasterSpeed;
    } else if (b->MasterSource == mcSHIFT_SOURCE_MASTER) {
      if (s->cam_master.MasterParID != 0) {
        q.master_speed = s->cam_master.MasterVmax;
      } else {
        const MOVIQAXIS_typ* m = master_axis(s);
        if (m == nullptr) return refuse(kNoMaster);
        q.master_speed = std::fmax(kDefaultMasterSpeed, std::fabs(axis_f32(m, mcAX_ACT_VELOCITY)));
      }
    } else {
      q.master_speed =
          std::fmax(kDefaultMasterSpeed, std::fabs(axis_f32(b->LatchedAxis, mcAX_ACT_VELOCITY)));
    }
  }
  q.max_acc = b->LatchedAcceleration * f;
  q.max_speed = b->LatchedVelocity * f;
  q.speed = b->LatchedVelocity * f;
  q.master_distance = b->LatchedMasterDistance;
  q.start_latch = b->StartLatch != 0;
  q.velocity_latch = b->VelocityLatch != 0;
  q.first_start = block_status(b, s) == 0 && b->BlockStarted == 0;
  q.output = block_output(b, s);
  if (q.first_start && master_based) {
    if (b->MasterSource == mcSHIFT_SOURCE_MASTER) {
      // The ParID is used directly only if it lies on the slave itself. For a master elsewhere the
      // block takes the coupling's MasterSource, and only with a valid master axis.
      if (s->cam_master.MasterParID != 0 && s->cam_master.MasterAxis == b->LatchedAxis) {
        q.master_par_id = s->cam_master.MasterParID;
      } else {
        if (master_axis(s) == nullptr) return refuse(mcERR_INVALID_INPUT);
        q.master_par_id = s->cam_master.MasterSource;
      }
    } else {
      q.master_par_id = s->par_id_table[kRoleSlavePosition];
    }
  }
  uint16_t count = 0;
  shift_send_entries(s, fb, q, &b->Target, &b->BlockStarted,
                     phase ? &s->phase_reset : &s->offset_reset, &count);
  // NextState was chosen by step_ready: back to 10 after an initialisation or a target, on to 30
  // for a velocity shift.
  return hand_over(b, s, count, mcPARLIST_FORMAT_SHADOW, 1, fb, b->NextState);
}

// State 30: a velocity shift runs until RunVelocity falls; then its speed
// goes to 0 and the output comes to rest.
Next step_velocity(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, latched_mode(b, fb), &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (b->Enable == 0) {
    b->NextState = mcSHIFT_IDLE;
    b->State = kStop;
    return Next::kRun;
  }
  if (!coupled(s)) {
    b->ValidInternal = b->DoneInternal = 0;
    if (decoupling(b, s)) return Next::kRun;
  }
  // While RunVelocity stays high this state sends nothing, so a changed Velocity input is not
  // passed on from here.
  if (b->RunVelocity != 0 || b->VelocityLatch == 0) return Next::kEnd;
  if (!take_list(b, s)) return Next::kEnd;
  uint16_t count = 0;
  const float zero = 0.0f;
  enterParListCommand(s, &count, &zero, sizeof zero,
                      VklParID(mcVKL_VAR, static_cast<uint8_t>(b->VarSlot), mcSHIFT_VAR_SPEED));
  // Back in state 10 the velocity profile is reported done once the block is at target, whatever
  // its output, and the low RunVelocity clears the latch.
  return hand_over(b, s, count, mcPARLIST_FORMAT_NO_SHADOW, 1, fb, kReady);
}

// State 0: the checks, the claim of the axis's shift record and the latched
// inputs.
Next step_idle(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!idle_start(b, &next)) return next;
  if (b->ShiftMode > kShiftModeMax) return fail(b, mcERR_INVALID_INPUT);
  McObj* s = mc_obj_of(b->LatchedAxis);
  // If the lock is taken, the state stays 0 and the claim is tried again on the next step.
  if (lockMcObj(s) == 0) return Next::kEnd;
  const uint16_t error = shift_claim(s, fb, b->ShiftMode, b->SetValueParID, b->Mode, &b->ShiftToken);
  // Unlocked before the error is looked at, so that a refused claim does not leave the object
  // locked.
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
  // latchable has already bounded the value, so the cast is defined. The fraction is cut, not
  // rounded: 12.9 gives 12.
  b->LatchedMasterDistance = static_cast<int32_t>(std::trunc(b->MasterDistance));
  b->BusyInternal = 1;
  b->State = mcSHIFT_CREATE;
  return Next::kRun;
}

// A block goes from idle through creation and the cyclic read set-up to state 10, its resting
// point. From there each send passes through 20 and returns to NextState, while loss of Enable
// leads to the stop state.
Next step(Block* b, uint16_t fb) {
  switch (b->State) {
    case mcSHIFT_IDLE:
      return step_idle(b, fb);
    case mcSHIFT_CREATE:
      return step_create(b, fb, fb, static_cast<uint8_t>(b->ProfileMode), latched_mode(b, fb));
    case kCyclicRead:
    case kCyclicRead + 1:
    case kCyclicRead + 2:
      return step_cyclic_read(b, fb, latched_mode(b, fb), kReady);
    case kReady:
      return step_ready(b, fb);
    case kSend:
      return step_send(b, fb);
    case kVelocity:
      return step_velocity(b, fb);
    case kStop:
      return step_stop(b, fb, send_of(b), &b->ActualShift);
    case kDecoupled:
      return step_decoupled(b, fb, send_of(b), latched_mode(b, fb));
    case kWaitBlock:
      return step_wait_block(b, kReady);
    case kWaitList:
      return step_wait_list(b, fb);
    case mcSHIFT_ERROR:
      return step_error(b, fb);
    default:
      // The later states are not built yet: the block holds its claim.
      return Next::kEnd;
  }
}

}  // namespace

uint16_t ShiftFunction(MC_ZK_Shift_typ* b, uint16_t fb_number) {
  return shift_frame::run(b, fb_number, &b->ActualShift,
                          [fb_number](Block* x) { return step(x, fb_number); });
}

}  // namespace mc

namespace {
void run_block(MC_ZK_Shift_typ* b, uint16_t fb) {
  // Busy and Error keep the block stepping after Enable falls, so that the stop sequence and the
  // error state can still run to their end.
  if (b->Enable == 0 && b->Busy == 0 && b->Error == 0) return;
  mc::ShiftFunction(b, fb);
}
}  // namespace

extern "C" void MC_ZK_Offset(MC_ZK_Offset_typ* instance) { run_block(instance, mcFB_ZK_OFFSET); }
extern "C" void MC_ZK_Phasing(MC_ZK_Phasing_typ* instance) { run_block(instance, mcFB_ZK_PHASING); }
