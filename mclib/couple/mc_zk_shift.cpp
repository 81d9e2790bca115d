// The shift blocks' state machine (see mc_zk_shift.h).
#include "mc_zk_shift.h"

#include <cmath>
#include <cstring>

#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_move_list.h"
#include "mc_shift_engine.h"
#include "mc_units.h"
#include "mc_vkl.h"

namespace mc {

namespace {

using Block = MC_ZK_Shift_typ;

constexpr uint16_t kShiftModeMax = 3;
constexpr float kTwoPow31 = 2147483648.0f;

enum class Next { kRun, kEnd };

constexpr uint8_t kCyclicRead = 6;  // 6..8: the read set-up's own steps
constexpr uint8_t kReady = 10;
constexpr uint8_t kSend = 20;
constexpr uint8_t kVelocity = 30;
constexpr uint8_t kStop = 40;
constexpr uint8_t kDecoupled = 50;
constexpr uint8_t kWaitBlock = 60;
constexpr uint16_t kCoupledFirst = 2049;
constexpr uint16_t kCoupledLast = 2051;
constexpr uint16_t kNoMaster = 29280;  // "No valid master axis defined"
constexpr float kDefaultMasterSpeed = 0.5f;
constexpr uint8_t kRoleSlavePosition = 93;
constexpr uint8_t kStatusAtTarget = 1;
constexpr uint8_t kStatusRunning = 2;
constexpr uint8_t kWaitList = 150;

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

// An error found once the block may have set up its drive blocks: the shift
// is stopped first and the error shows when the stop list is accepted.
Next stop_for(Block* b, uint16_t error) {
  const bool first = b->ErrorNumber == 0 && b->PendingError == 0;
  b->PendingError = error;
  if (first) {
    b->NextState = mcSHIFT_ERROR;
    b->State = kStop;
  }
  return Next::kRun;
}

// CheckFunctSingle before a step: the axis and the three latched inputs
// unchanged (and, in state 1, the axis's start-up done). False ends the
// step: the check waits, or the error goes through the stop.
bool checked(Block* b, uint16_t fb, Next* next) {
  McCheckSingle q{};
  q.latched = b->LatchedAxis;
  q.axis = b->Slave;
  const uint16_t mode = shift_is_phase(fb) ? b->ProfileMode : b->MasterSource + b->ProfileMode;
  q.input[0][0] = b->SetValueParID;
  q.input[0][1] = b->LatchedSetValueParID;
  q.input[1][0] = b->Mode;
  q.input[1][1] = mode;
  q.input[2][0] = b->ShiftMode;
  q.input[2][1] = b->LatchedShiftMode;
  q.flags = mcCHK_AXIS_CHANGED | mcCHK_INPUT1 | mcCHK_INPUT2 | mcCHK_INPUT3 |
            (b->State == mcSHIFT_CREATE ? uint32_t{mcCHK_STARTUP} : 0u);
  if (CheckFunctSingle(&q) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (q.result == 0) return true;
  *next = stop_for(b, q.result);
  return false;
}

// The ParList free and its lock and the McObj lock taken, or neither.
bool take_list(Block* b, McObj* s) {
  if (!par_list_free(s)) return false;
  if (lockMcObjParArray(s, &b->ParListToken) == 0) return false;
  if (lockMcObj(s) == 0) {
    unlockMcObjParArray(s, b->ParListToken);
    b->ParListToken = 0;
    return false;
  }
  return true;
}

void release_list(Block* b, McObj* s) {
  if (b->ParListToken != 0) unlockMcObjParArray(s, b->ParListToken);
  b->ParListToken = 0;
}

ShiftSend send_of(const Block* b) {
  ShiftSend q;
  q.slot = static_cast<uint8_t>(b->ProfileSlot);
  q.var_slot = static_cast<uint8_t>(b->VarSlot);
  q.profile = static_cast<uint8_t>(b->ProfileMode);
  q.set_value_par_id = b->LatchedSetValueParID;
  return q;
}

// Hands a built list over; not accepted, the ParList goes back and the step
// is repeated next call. The caller holds the McObj lock, released here.
Next hand_over(Block* b, McObj* s, uint16_t count, uint16_t format, uint16_t tail, uint16_t fb,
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

// State 1: the profile block (and without a set-value ParID the variable
// block) found or allocated, created on the drive and wired to the automat.
Next step_create(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, fb, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_list(b, s)) return Next::kEnd;
  if (s->mc_mod == nullptr || lockMcModVkl(s->mc_mod) == 0) {
    unlockMcObj(s);
    release_list(b, s);
    return Next::kEnd;
  }
  uint8_t slot = 0;
  uint8_t var_slot = 0;
  uint16_t error = VklFindAlloc(nullptr, b->LatchedAxis, fb, mcVKL_MPGEN, 1, &slot);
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
  shift_create_entries(s, fb, slot, var_slot, b->LatchedSetValueParID,
                       static_cast<uint8_t>(b->ProfileMode), &count);
  return hand_over(b, s, count, mcPARLIST_FORMAT_SHADOW, 0, fb, kCyclicRead);
}

// States 6..8: the block's status (1 byte) and output (4 bytes) in the
// drive's cyclic read image.
Next step_cyclic_read(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, fb, &next)) return next;
  CyclicChannelRequest q{};
  q.axis_input = b->Slave;
  q.axis = b->LatchedAxis;
  q.expected_type = mcCYC_ANY_TYPE;
  q.step = b->State;
  q.entries[0].par_id = VklParID(mcVKL_MPGEN, static_cast<uint8_t>(b->ProfileSlot),
                                 mcSHIFT_PAR_STATUS);
  q.entries[0].size = 1;
  q.entries[0].image_offset = &b->StatusOffset;
  q.entries[0].record = &b->CyclicRecords[0];
  q.entries[1].par_id = VklParID(mcVKL_MPGEN, static_cast<uint8_t>(b->ProfileSlot),
                                 mcSHIFT_PAR_OUTPUT);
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
      b->State = kReady;
      return Next::kRun;
    case mcCYC_RELEASED:
      unlockShiftFB(mc_obj_of(b->LatchedAxis), fb, b->ShiftToken);
      b->ShiftToken = 0;
      b->BusyInternal = 0;
      b->State = mcSHIFT_IDLE;
      return Next::kEnd;
    case mcCYC_ERROR:
      return fail(b, q.ErrorID != 0 ? q.ErrorID : uint16_t{mcERR_INVALID_INPUT});
    default:
      return Next::kEnd;
  }
}

// State 40: the profile block to mode 0; its output keeps its value, so a
// stopped shift stays applied.
Next step_stop(Block* b, uint16_t fb) {
  b->ValidInternal = b->ErrorInternal = b->DoneInternal = b->StartedInternal = 0;
  b->ErrorNumber = 0;
  b->ActualShift = 0.0f;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_list(b, s)) return Next::kEnd;
  uint16_t count = 0;
  shift_stop_entries(s, send_of(b), false, &b->Target, &count);
  const uint8_t after = b->NextState;
  return hand_over(b, s, count, mcPARLIST_FORMAT_NO_SHADOW, 1, fb, after);
}

// State 150: the answer to the list handed over.
Next step_wait_list(Block* b, uint16_t fb) {
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (lockMcObj(s) == 0) return Next::kEnd;
  const ParList& pl = s->par_list;
  Next next = Next::kEnd;
  if (pl.done != 0) {
    b->State = b->NextState;
    if (b->StartLatch != 0 && b->Enable != 0 && b->StartPending != 0) {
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

uint8_t block_status(const Block* b, const McObj* s) {
  if (s->mc_mod == nullptr || b->StatusOffset >= mcREAD_IMAGE_SIZE) return 0;
  return s->mc_mod->read_image[b->StatusOffset];
}

int32_t block_output(const Block* b, const McObj* s) {
  int32_t v = 0;
  if (s->mc_mod != nullptr && b->OutputOffset + sizeof v <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&v, &s->mc_mod->read_image[b->OutputOffset], sizeof v);
  }
  return v;
}

bool coupled(const McObj* s) {
  return s->PLCopenAxisState >= kCoupledFirst && s->PLCopenAxisState <= kCoupledLast;
}

// The master of the slave's automat, or null when it is not a valid axis.
MOVIQAXIS_typ* master_axis(const McObj* s) {
  MOVIQAXIS_typ* m = s->cam_master.MasterAxis;
  uint16_t error = 0;
  if (m == nullptr || axisValid(m, m, &error) == 0) return nullptr;
  return m;
}

// The units factor and rounding term of the shift: the slave's for an
// offset, the master's for a phase shift, 1 and 0.5 under a master ParID or
// a set-value ParID. False for a phase shift without a valid master axis.
bool units_of(Block* b, const McObj* s, bool phase) {
  uint32_t f = s->units_factor;
  if (b->LatchedSetValueParID != 0 || (phase && s->cam_master.MasterParID != 0)) {
    f = 1;
  } else if (phase) {
    const MOVIQAXIS_typ* m = master_axis(s);
    if (m == nullptr) return false;
    f = mc_obj_of(m)->units_factor;
  }
  if (f == 0) f = 1;
  b->UnitsFactor = f;
  b->RoundingTerm = 0.5f / static_cast<float>(f);
  return true;
}

// The coupling ended while the block was ready or ran a velocity shift.
bool decoupling(Block* b, const McObj* s) {
  if (s->PLCopenAxisState > 2048 || b->LatchedAxisState <= 2048) return false;
  b->LatchedAxisState = 0;
  b->NextState = kWaitBlock;
  b->State = kDecoupled;
  return true;
}

// State 10: the shift is ready; it follows the coupling and starts a shift
// on a StartShift edge, or a velocity shift on a RunVelocity edge.
Next step_ready(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, fb, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  const bool phase = shift_is_phase(fb);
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
    if (b->StartShift != 0) b->StartLatch = 1;
    if (b->RunVelocity != 0) b->VelocityLatch = 1;
    return decoupling(b, s) ? Next::kRun : Next::kEnd;
  }
  b->LatchedAxisState = s->PLCopenAxisState;
  if (!units_of(b, s, phase)) return stop_for(b, mcERR_INVALID_INPUT);
  if (status == 0 && b->BlockStarted == 0) {
    b->NextState = kReady;
    b->State = kSend;
    return Next::kRun;
  }
  b->ValidInternal = 1;
  if (status == kStatusRunning) {
    b->BlockStarted = 2;
    if (b->LatchedSetValueParID != 0) b->DoneInternal = 0;
  } else if (status == kStatusAtTarget && b->BlockStarted == 2 &&
             (block_output(b, s) == b->Target || b->LatchedSetValueParID != 0 ||
              b->ProfileMode == mcSHIFT_PROFILE_VELOCITY)) {
    b->DoneInternal = 1;
    b->BlockStarted = 1;
    return Next::kEnd;
  }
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
    const int64_t target = (b->ShiftMode & 1) != 0 ? int64_t{b->Target} + amount : amount;
    if (target < INT32_MIN || target > INT32_MAX) return stop_for(b, mcERR_INVALID_INPUT);
    // The master values over the source's units.
    uint32_t f = s->units_factor;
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
    if (!finite_input(speed) ||
        shift_drive_units(b->MasterDistance, f, 0.5f / static_cast<float>(f), &distance) != 0) {
      return stop_for(b, mcERR_INVALID_INPUT);
    }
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
    b->NextState = kVelocity;
    b->State = kSend;
    return Next::kRun;
  }
  if (b->StartShift == 0) b->StartLatch = b->StartedInternal = 0;
  if (b->RunVelocity == 0) b->VelocityLatch = 0;
  return Next::kEnd;
}

// State 20: the limits, the new target or speed and, at the first start,
// the profile block's initial target, master ParID and mode.
Next step_send(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, fb, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_list(b, s)) return Next::kEnd;
  const bool phase = shift_is_phase(fb);
  const float f = static_cast<float>(b->UnitsFactor);
  ShiftSend q = send_of(b);
  const bool master_based = q.profile == 2 || q.profile == 3;
  auto refuse = [&](uint16_t error) {
    unlockMcObj(s);
    release_list(b, s);
    return stop_for(b, error);
  };
  if (master_based) {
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
  return hand_over(b, s, count, mcPARLIST_FORMAT_SHADOW, 1, fb, b->NextState);
}

// State 30: a velocity shift runs until RunVelocity falls; then its speed
// goes to 0 and the output comes to rest.
Next step_velocity(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, fb, &next)) return next;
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
  if (b->RunVelocity != 0 || b->VelocityLatch == 0) return Next::kEnd;
  if (!take_list(b, s)) return Next::kEnd;
  uint16_t count = 0;
  const float zero = 0.0f;
  enterParListCommand(s, &count, &zero, sizeof zero,
                      VklParID(mcVKL_VAR, static_cast<uint8_t>(b->VarSlot), mcSHIFT_VAR_SPEED));
  return hand_over(b, s, count, mcPARLIST_FORMAT_NO_SHADOW, 1, fb, kReady);
}

// State 50: the coupling ended: the profile block stops, and a shift that
// is not kept (ShiftMode 0 or 1) is taken away.
Next step_decoupled(Block* b, uint16_t fb) {
  Next next = Next::kEnd;
  if (!checked(b, fb, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_list(b, s)) return Next::kEnd;
  uint16_t count = 0;
  shift_stop_entries(s, send_of(b), b->LatchedShiftMode <= 1, &b->Target, &count);
  return hand_over(b, s, count, mcPARLIST_FORMAT_NO_SHADOW, 0, fb, kWaitBlock);
}

// State 60: the block's status back at 0 before it is initialised again.
Next step_wait_block(Block* b) {
  if (block_status(b, mc_obj_of(b->LatchedAxis)) != 0) return Next::kEnd;
  b->BlockStarted = 0;
  b->State = kReady;
  return Next::kRun;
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
    case mcSHIFT_CREATE:
      return step_create(b, fb);
    case kCyclicRead:
    case kCyclicRead + 1:
    case kCyclicRead + 2:
      return step_cyclic_read(b, fb);
    case kReady:
      return step_ready(b, fb);
    case kSend:
      return step_send(b, fb);
    case kVelocity:
      return step_velocity(b, fb);
    case kStop:
      return step_stop(b, fb);
    case kDecoupled:
      return step_decoupled(b, fb);
    case kWaitBlock:
      return step_wait_block(b);
    case kWaitList:
      return step_wait_list(b, fb);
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
  if (b->ValidInternal != 0 && b->LatchedAxis != nullptr && b->UnitsFactor != 0) {
    b->ActualShift = static_cast<float>(block_output(b, mc_obj_of(b->LatchedAxis))) /
                     static_cast<float>(b->UnitsFactor);
  }
  show_outputs(b);
  return b->ErrorNumber;
}

}  // namespace mc

namespace {
void run_block(MC_ZK_Shift_typ* b, uint16_t fb) {
  if (b->Enable == 0 && b->Busy == 0 && b->Error == 0) return;
  mc::ShiftFunction(b, fb);
}
}  // namespace

extern "C" void MC_ZK_Offset(MC_ZK_Offset_typ* instance) { run_block(instance, mcFB_ZK_OFFSET); }
extern "C" void MC_ZK_Phasing(MC_ZK_Phasing_typ* instance) { run_block(instance, mcFB_ZK_PHASING); }
