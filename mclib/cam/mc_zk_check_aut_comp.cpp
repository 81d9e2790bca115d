// MC_ZK_CheckAutCompensation (see mc_zk_check_aut_comp.h).
#include "mc_zk_check_aut_comp.h"

#include <cstring>

#include "mc_block_list.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_move_list.h"
#include "mc_units.h"
#include "mc_vkl.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

using Block = MC_ZK_CheckAutCompensation_typ;

// Has the drive work out a compensation move and returns its answer as a distance in user units.
// The block latches and scales its inputs, sends them as a parameter list to a curve slot, then
// reads status and value back, repeatedly while the drive still calculates. Each step returns kRun
// to go on in the same call or kEnd to wait for the next one. ListToken covers one parameter list
// at a time, while SemaphoreToken is held from the send until the answer is in, so that checks on
// one drive channel do not mix.
constexpr uint16_t kFb = mcFB_CHECK_AUT_COMP;
constexpr uint16_t kModeCheck = 1;
constexpr uint16_t kModeMasterMin = 2;
constexpr uint16_t kModeLast = 4;

// The curve block's compensation parameters.
constexpr uint8_t kCurveMode = 0;
constexpr uint8_t kCompCommand = 12;
constexpr uint8_t kCompMaster = 13;
constexpr uint8_t kCompSlave = 14;
constexpr uint8_t kCompStartSlope = 15;  // 15..21: the R4 values in this order
constexpr uint8_t kCompStatus = 22;
constexpr uint8_t kCompResult = 23;
constexpr uint8_t kStatusValid = 0;
constexpr uint8_t kStatusCalculating = 1;

// "Calculated compensation exceeds limit values"
constexpr uint16_t kErrExceeds = 29310;

// The scaled inputs, in input order.
enum Scaled : uint8_t {
  // These values index the Scaled array. The drive takes the numbers in another order, which
  // step_send sets up.
  kMasterSpeed = 0,
  kMasterDistance = 1,
  kSlaveDistance = 2,
  kStartSlope = 3,
  kEndSlope = 4,
  kSlaveMax = 5,
  kSlaveMin = 6,
  kAccel1 = 7,
  kAccel2 = 8,
};

enum Step : uint8_t {
  kIdle = 0,
  kSend = 1,
  kSendWait = 2,
  kRead = 3,
  kReadWait = 4,
  kScale = 5,
  kDone = 200,
  kError = 255,
};

enum class Next { kRun, kEnd };

// Records the error and ends the call, so that it is shown before step_end can clear it.
// InternalError is not set here: the entry function derives it from ErrorNumber. Tokens still held
// are given back by the error step in the next call.
Next fail(Block* b, uint16_t error) {
  b->ErrorNumber = error;
  b->Step = kError;
  return Next::kEnd;
}

McMod* mod_of(const Block* b) {
  const McObj* obj = mc_obj_of(b->LatchedSlave);
  return obj != nullptr ? obj->mc_mod : nullptr;
}

// Without a token nothing is unlocked, so any path may call this whether or not it got the
// semaphore.
void release_semaphore(Block* b) {
  McMod* mod = mod_of(b);
  if (b->SemaphoreToken != 0 && mod != nullptr) {
    UnlockSemaphore(mod->comp_check_semaphore, b->SemaphoreToken);
  }
  b->SemaphoreToken = 0;
}

void release_list(Block* b) { block_list_release(mc_obj_of(b->LatchedSlave), &b->ListToken); }

// The inputs the block copies at its start: all numbers.
bool inputs_finite(const Block* b) {
  const float v[] = {b->MasterMaxVelocity, b->MasterCompDistance, b->SlaveCompDistance,
                     b->StartSlope,        b->EndSlope,           b->SlaveMaxVelocity,
                     b->SlaveMinVelocity,  b->SlaveMaxAccel1,     b->SlaveMaxAccel2};
  for (const float x : v) {
    if (!finite_input(x)) return false;
  }
  return true;
}

Next step_idle(Block* b) {
  b->InternalDone = b->InternalBusy = b->InternalError = 0;
  b->ErrorNumber = 0;
  b->Result = 0.0f;
  if (b->Execute == 0) return Next::kEnd;
  // The entry function clears this latch when it sees Execute at 0, which lets step_scale notice a
  // restart.
  b->ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  // The master is optional. A null here later means that master values are taken as drive units
  // already.
  b->LatchedMaster = nullptr;
  if (b->Master != nullptr) {
    if (axisValid(b->Master, b->LatchedMaster, &error) == 0) return fail(b, error);
    b->LatchedMaster = b->Master;
  }
  if (b->Mode < kModeCheck || b->Mode > kModeLast || !inputs_finite(b)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  b->LatchedMode = b->Mode;
  const float v[] = {b->MasterMaxVelocity, b->MasterCompDistance, b->SlaveCompDistance,
                     b->StartSlope,        b->EndSlope,           b->SlaveMaxVelocity,
                     b->SlaveMinVelocity,  b->SlaveMaxAccel1,     b->SlaveMaxAccel2};
  // The list above must keep the order of the Scaled enum, since scale and step_send pick values
  // by index.
  std::memcpy(b->Scaled, v, sizeof v);
  b->InternalBusy = 1;
  b->Step = kScale;
  return Next::kRun;
}

// The axis's speed or acceleration limit (the virtual axis has its basis
// values).
float axis_limit(const MOVIQAXIS_typ* a, bool speed) {
  const AxisValues& at = a->obj_type == ncAXIS ? mcAX_LIMIT_VALUES : mcAX_BASIS_VALUES;
  return axis_f32(a, speed ? at.v_pos : at.a_pos);
}

// The inputs in drive units: false for a value that does not fit them.
bool scale(Block* b) {
  const McObj* slave = mc_obj_of(b->LatchedSlave);
  const McObj* master = mc_obj_of(b->LatchedMaster);
  if (slave == nullptr) return false;
  float* s = b->Scaled;
  McModuloData unit{};
  // With a factor of 1 the master values pass through without a change of unit; step_read_wait
  // likewise leaves the result unconverted when there is no master.
  unit.factor = 1;
  unit.half_inv_factor = 0.5f;
  const McModuloData& m = master != nullptr ? master->modulo : unit;
  // Rates are converted in place inside Scaled, while distances go to their own fields. The two
  // slopes are not converted at all.
  if (!rate_to_drive(s[kMasterSpeed], m, &s[kMasterSpeed])) return false;
  if (!position_to_drive(s[kMasterDistance], m, &b->MasterDistance)) return false;
  if (!position_to_drive(s[kSlaveDistance], slave->modulo, &b->SlaveDistance)) return false;
  for (const uint8_t i : {kSlaveMax, kSlaveMin, kAccel1, kAccel2}) {
    if (!rate_to_drive(s[i], slave->modulo, &s[i])) return false;
  }
  // The thresholds are compared after the conversion, so they apply to drive units. The minimum
  // slave speed has no substitute and is sent as converted.
  if (s[kSlaveMax] < mcSUBST_SPEED) s[kSlaveMax] = axis_limit(b->LatchedSlave, true);
  if (s[kAccel1] < mcSUBST_ACCEL) s[kAccel1] = axis_limit(b->LatchedSlave, false);
  if (s[kAccel2] < mcSUBST_ACCEL) s[kAccel2] = axis_limit(b->LatchedSlave, false);
  return true;
}

Next step_scale(Block* b) {
  // Example: Execute is 1, 0, 1 in three calls while an axis still starts up. The second call
  // clears ExecuteLatch, and the third goes back to idle and latches the inputs afresh. From kSend
  // on, a fallen Execute neither stops nor restarts the run.
  if (b->Execute != 0 && b->ExecuteLatch == 0) {
    // Dropped and raised again before the drive was asked: start over.
    b->Step = kIdle;
    return Next::kRun;
  }
  const uint16_t slave_done = initDone(b->LatchedSlave);
  const uint16_t master_done = b->LatchedMaster != nullptr ? initDone(b->LatchedMaster) : 1;
  // Errors are tested before the wait, so a failed axis is reported even while the other one is
  // still starting up. If both fail, the slave's error is shown.
  if (slave_done >= mcERR_FB_FIRST) return fail(b, slave_done);
  if (master_done >= mcERR_FB_FIRST) return fail(b, master_done);
  if (slave_done == 0 || master_done == 0) return Next::kEnd;
  // Must run once per start, after the waits: a second run would convert the rates in Scaled
  // twice. A restart goes through idle, which fills Scaled again.
  if (!scale(b)) return fail(b, mcERR_INVALID_INPUT);
  b->Step = kSend;
  return Next::kRun;
}

// Takes four locks in a fixed order: parameter array, semaphore, object, curve slots. If one is
// refused, those already taken are given back and Step stays at kSend, so the next call begins
// again with none held.
Next step_send(Block* b, McObj* obj) {
  if (!par_list_free(obj) || lockMcObjParArray(obj, &b->ListToken) == 0) return Next::kEnd;
  if (LockSemaphore(obj->mc_mod->comp_check_semaphore, &b->SemaphoreToken) == 0) {
    release_list(b);
    return Next::kEnd;
  }
  auto release_all = [&](bool obj_lock) {
    if (obj_lock) unlockMcObj(obj);
    release_semaphore(b);
    release_list(b);
  };
  if (lockMcObj(obj) == 0) {
    release_all(false);
    return Next::kEnd;
  }
  if (lockMcModVkl(obj->mc_mod) == 0) {
    release_all(true);
    return Next::kEnd;
  }
  uint8_t slot = 0;
  // A slot this block already holds on the axis is used again, so a retry after a refused send
  // does not take a second one. Find and alloc share one lock, so no one can take a slot between
  // them.
  uint16_t e = VklFind(nullptr, b->LatchedSlave, kFb, mcVKL_CURVE, 1, &slot);
  if (e == mcVKL_NOT_HELD) e = VklAlloc(nullptr, b->LatchedSlave, kFb, mcVKL_CURVE, 1, &slot);
  unlockMcModVkl(obj->mc_mod);
  // Unlike a busy lock, a failed slot search is final and ends in the error step.
  if (e != 0) {
    release_all(true);
    return fail(b, e);
  }
  b->CurveSlot = slot;
  auto par = [slot](uint8_t p) { return VklParID(mcVKL_CURVE, slot, p); };
  uint16_t count = 0;
  auto put = [&](uint16_t id, const void* v, uint8_t length) {
    enterParListCommand(obj, &count, v, length, id);
  };
  const uint16_t create = par(kCurveMode);
  put(mcPARID_FB_CREATE, &create, sizeof create);
  const uint16_t mode = b->LatchedMode;
  // Mode 1 sends both distances, mode 2 only the slave distance, modes 3 and 4 only the master
  // distance. Mode 2 gets a master distance back, modes 3 and 4 a slave distance.
  if (mode != kModeMasterMin) put(par(kCompMaster), &b->MasterDistance, sizeof b->MasterDistance);
  if (mode == kModeCheck || mode == kModeMasterMin) {
    put(par(kCompSlave), &b->SlaveDistance, sizeof b->SlaveDistance);
  }
  const float values[7] = {b->Scaled[kStartSlope], b->Scaled[kEndSlope], b->Scaled[kMasterSpeed],
                           b->Scaled[kSlaveMax],   b->Scaled[kSlaveMin], b->Scaled[kAccel1],
                           b->Scaled[kAccel2]};
  // Entry 0 goes to parameter 15 and entry 6 to parameter 21, so the master speed, entry 2, lands
  // on 17. Reordering the array would send values to the wrong parameters.
  for (uint8_t i = 0; i < 7; ++i) {
    put(par(static_cast<uint8_t>(kCompStartSlope + i)), &values[i], sizeof values[i]);
  }
  put(par(kCompCommand), &mode, sizeof mode);
  // The command goes last, once the drive has all its values.
  const uint16_t r = send_par_list(b->LatchedSlave, obj, count, mcPARLIST_FORMAT_NO_SHADOW,
                                   mcPARLIST_TAIL, 1, kFb, mcACTION_PAR_LIST_LIB);
  // A list that is not accepted is no error: everything is given back and the step is tried again
  // in the next call.
  if (r != 0) {
    release_all(true);
    return Next::kEnd;
  }
  // Only the object lock ends here. The list lock lasts until list_end sees the list finished, the
  // semaphore until the answer has been read.
  unlockMcObj(obj);
  b->Step = kSendWait;
  return Next::kEnd;
}

// The end of the block's list, with the list lock given back: kEnd while
// pending; a failed list gives the channel back and is the error 29226
// (step 255, kRun); kRun when it is done.
Next list_end(Block* b, McObj* obj) {
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return Next::kEnd;
  release_list(b);
  if (end == BlockListEnd::kDone) return Next::kRun;
  // A failed list returns kEnd like a pending one, so the callers return at once and do not
  // overwrite the error step.
  release_semaphore(b);
  b->ErrorNumber = mcERR_DRIVE_ERRORSTOP;
  b->Step = kError;
  return Next::kEnd;
}

Next step_send_wait(Block* b, McObj* obj) {
  if (list_end(b, obj) == Next::kEnd) return Next::kEnd;
  b->Step = kRead;
  return Next::kRun;
}

// Asks for status and value under a new list lock, as list_end gave the last one back. A refusal
// frees only that lock; the semaphore stays held, because the calculation in the curve slot still
// belongs to this block.
Next step_read(Block* b, McObj* obj) {
  if (!par_list_idle(obj) || lockMcObjParArray(obj, &b->ListToken) == 0) return Next::kEnd;
  if (lockMcObj(obj) == 0) {
    release_list(b);
    return Next::kEnd;
  }
  const auto slot = static_cast<uint8_t>(b->CurveSlot);
  // Both are read in one list so that the value goes with its status. They arrive in the block
  // instance during a later call, so the instance must stay at its address.
  const McReadRequest reads[2] = {{VklParID(mcVKL_CURVE, slot, kCompStatus), &b->ReadStatus},
                                  {VklParID(mcVKL_CURVE, slot, kCompResult), &b->ReadValue}};
  const uint16_t r = send_read_list(b->LatchedSlave, obj, reads, 2, kFb);
  unlockMcObj(obj);
  if (r != 0) {
    release_list(b);
    return Next::kEnd;
  }
  b->Step = kReadWait;
  return Next::kEnd;
}

Next step_read_wait(Block* b, McObj* obj) {
  if (list_end(b, obj) == Next::kEnd) return Next::kEnd;
  // Still calculating: the next read waits for the next call, and the semaphore stays held across
  // the repeats.
  if (b->ReadStatus == kStatusCalculating) {
    b->Step = kRead;
    return Next::kEnd;
  }
  release_semaphore(b);
  if (b->ReadStatus != kStatusValid) return fail(b, kErrExceeds);
  const McObj* master = mc_obj_of(b->LatchedMaster);
  const McObj* slave = mc_obj_of(b->LatchedSlave);
  switch (b->LatchedMode) {
    case kModeCheck:
      b->Result = 0.0f;
      break;
    case kModeMasterMin:
      // With an inv_factor of 0.1, a drive value of 250 becomes 25 user units.
      b->Result = master != nullptr ? b->ReadValue * master->modulo.inv_factor : b->ReadValue;
      break;
    default:
      b->Result = b->ReadValue * slave->modulo.inv_factor;
      break;
  }
  b->InternalDone = 1;
  b->InternalBusy = 0;
  b->Step = kDone;
  return Next::kEnd;
}

Next step_end(Block* b) {
  if (b->Step == kError) {
    // Nothing of the drive channel is held in the error step.
    release_semaphore(b);
    release_list(b);
  }
  // Result and Done, or the error, stay while Execute is set. When it falls, step_idle runs in the
  // same call and clears them.
  if (b->Execute != 0) return Next::kEnd;
  b->Step = kIdle;
  return Next::kRun;
}

// Idle, scale, done and error are handled before the object lookup, because LatchedSlave may not
// be usable there, for example after a refused axis.
Next run_step(Block* b) {
  switch (b->Step) {
    case kIdle: return step_idle(b);
    case kScale: return step_scale(b);
    case kDone:
    case kError: return step_end(b);
    default: break;
  }
  McObj* obj = mc_obj_of(b->LatchedSlave);
  if (obj == nullptr || obj->mc_mod == nullptr) return fail(b, mcERR_AXIS_INVALID);
  switch (b->Step) {
    case kSend: return step_send(b, obj);
    case kSendWait: return step_send_wait(b, obj);
    case kRead: return step_read(b, obj);
    case kReadWait: return step_read_wait(b, obj);
    default: return fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_CheckAutCompensation(MC_ZK_CheckAutCompensation_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0) return;
  if (b->Execute == 0) b->ExecuteLatch = 0;
  b->Done = b->Busy = b->Error = 0;
  b->ErrorID = 0;
  b->ResultDistance = 0.0f;
  const uint8_t step_before = b->Step;
  // The loop ends when a step returns kEnd or does not change; 16 only bounds it.
  for (int guard = 0; guard < 16; ++guard) {
    const uint8_t before = b->Step;
    if (run_step(b) == Next::kEnd || b->Step == before) break;
  }
  // A copy, so that the block's own step changes only when the network is reported lost.
  uint8_t step = b->Step;
  if (checkNWStatus(b->LatchedSlave, b->LatchedSlave, &b->InternalBusy, &b->InternalError,
                    &b->ErrorNumber, &step, &b->InternalDone) == 0) {
    b->Step = step;
    release_semaphore(b);
    release_list(b);
  }
  // Traced only in the call that enters the error step, not in each call that holds it.
  if (b->Step == kError && step_before != kError) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{kFb} << 16), b->LatchedSlave, b->ErrorNumber);
  }
  // Turns any recorded error into the error state, and withdraws a Done, Busy or result left from
  // earlier steps.
  if (b->ErrorNumber != 0) {
    b->InternalError = 1;
    b->InternalDone = b->InternalBusy = 0;
    b->Result = 0.0f;
  }
  b->Done = b->InternalDone;
  b->Busy = b->InternalBusy;
  b->Error = b->InternalError;
  b->ErrorID = b->ErrorNumber;
  b->ResultDistance = b->Result;
}
