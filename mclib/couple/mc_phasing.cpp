// MC_Phasing: the edge-triggered phase shift (see mc_phasing.h).
#include "mc_phasing.h"

#include <algorithm>
#include <cmath>

#include "mc_channel_setup.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_cyclic_slots.h"
#include "mc_frame.h"
#include "mc_shift_engine.h"
#include "mc_units.h"
#include "mc_vkl.h"

namespace mc {

namespace {

using Block = MC_Phasing_typ;

enum State : uint8_t {
  kIdle = 0,
  kSend = 1,
  kAccepted = 2,
  kWaitTarget = 3,
  kDone = 7,
  kError = 255,
};

enum class Next { kRun, kEnd };

constexpr uint16_t kCoupledGear = 2049;
constexpr uint16_t kCoupledCam = 2050;
constexpr uint16_t kPhaseBusy = 29276;   // "A phase shift is already in progress"
constexpr uint16_t kNotAllowed = 29207;  // "This movement type is currently not allowed"
constexpr uint8_t kProfileTime = 1;
constexpr uint8_t kStatusAtTarget = 1;
// The drive refuses maximum speeds and accelerations of 2^-23 or less.
constexpr float kLeastLimit = 1.0f / 8388608.0f;

bool new_edge(const Block* b) { return b->Execute != 0 && b->ExecuteLatch == 0; }

Next fail(Block* b, uint16_t error) {
  b->ErrorNumber = error;
  b->ErrorInternal = 1;
  b->Busy = 0;
  b->State = kError;
  return Next::kRun;
}

uint16_t profile_par(const Block* b, uint8_t p) {
  return VklParID(mcVKL_MPGEN, static_cast<uint8_t>(b->ProfileSlot), p);
}

// Busy, then CheckFunctMulti: the axes unchanged (with `startup` both axes'
// start-up done). False ends the step: the check waits, or the error is
// taken.
bool checked(Block* b, bool startup, Next* next) {
  b->Busy = 1;
  McCheckMulti r{};
  r.latched_slave = b->LatchedSlave;
  r.slave = b->Slave;
  r.latched_master = b->LatchedMaster;
  r.master = b->Master;
  r.flags = mcCHK_MASTER | mcCHK_SLAVE |
            (startup ? uint32_t{mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP} : 0u);
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (r.result == 0) return true;
  *next = fail(b, r.result);
  return false;
}

void release_record(Block* b, McObj* s) {
  if (b->ShiftToken != 0) unlockShiftFB(s, mcFB_PHASING, b->ShiftToken);
  b->ShiftToken = 0;
}

void release_list(Block* b, McObj* s) {
  if (b->ParListToken != 0) unlockMcObjParArray(s, b->ParListToken);
  b->ParListToken = 0;
}

// State 0: the axes latched, the phase record claimed and the inputs
// converted with the master's units.
Next step_idle(Block* b) {
  b->ErrorInternal = 0;
  b->ErrorNumber = 0;
  b->StatusStale = 0;
  if (b->Execute == 0) return Next::kEnd;
  b->ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  if (axisValid(b->Master, b->LatchedMaster, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  b->LatchedMaster = b->Master;
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (lockMcObj(s) == 0) return Next::kEnd;
  const uint8_t claimed = lockShiftFB(s, mcFB_PHASING, &b->ShiftToken);
  unlockMcObj(s);
  if (claimed == 0) {
    b->ShiftToken = 0;
    return fail(b, kPhaseBusy);
  }
  // From here on an error gives the record back in state 255.
  const uint32_t f = std::max<uint32_t>(mc_obj_of(b->LatchedMaster)->units_factor, 1);
  const float ff = static_cast<float>(f);
  int32_t target = 0;
  if (shift_drive_units(b->PhaseShift, f, 0.5f / ff, &target) != 0) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  const float speed = b->Velocity * ff;
  const float acc = b->Acceleration * ff;
  if (!finite_input(speed) || !finite_input(acc) || !(speed > kLeastLimit) ||
      !(acc > kLeastLimit)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  b->ShiftTarget = target;
  b->SpeedLimit = speed;
  b->AccelerationLimit = acc;
  b->State = kSend;
  return Next::kRun;
}

// State 1: the profile block found or allocated and created in the
// time-based mode, its status read cyclically, its output fed to the
// automat's additive master input and the limits and target sent.
Next step_send(Block* b) {
  Next next = Next::kEnd;
  if (!checked(b, true, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s->PLCopenAxisState != kCoupledGear && s->PLCopenAxisState != kCoupledCam) {
    return fail(b, kNotAllowed);
  }
  McMod* mod = s->mc_mod;
  if (mod == nullptr || !par_list_free(s)) return Next::kEnd;
  if (lockMcObjParArray(s, &b->ParListToken) == 0) {
    b->ParListToken = 0;
    return Next::kEnd;
  }
  if (lockMcObj(s) == 0) {
    release_list(b, s);
    return Next::kEnd;
  }
  if (lockMcModVkl(mod) == 0) {
    unlockMcObj(s);
    release_list(b, s);
    return Next::kEnd;
  }
  uint8_t cyc_token = 0;
  if (lockCyclData(mod, &cyc_token) == 0) {
    unlockMcModVkl(mod);
    unlockMcObj(s);
    release_list(b, s);
    return Next::kEnd;
  }
  auto give_up = [&](uint16_t error) {
    unlockCyclData(mod, cyc_token);
    unlockMcObj(s);
    release_list(b, s);
    return fail(b, error);
  };
  uint8_t slot = 0;
  const uint16_t vkl = VklFindAlloc(nullptr, b->LatchedSlave, mcFB_PHASING, mcVKL_MPGEN, 1, &slot);
  unlockMcModVkl(mod);
  if (vkl != 0) return give_up(vkl);
  b->ProfileSlot = slot;
  uint16_t count = 0;
  const uint16_t block = profile_par(b, mcSHIFT_PAR_MODE);
  const uint16_t mode = kProfileTime;
  enterParListCommand(s, &count, &block, sizeof block, mcPARID_FB_CREATE);
  enterParListCommand(s, &count, &mode, sizeof mode, block);
  const uint16_t status = profile_par(b, mcSHIFT_PAR_STATUS);
  uint8_t position = 0;
  uint8_t confirmed = 0;
  if (CyclicReadAlloc(b->LatchedSlave, status, 1, nullptr, &b->StatusOffset, &b->CyclicRecord,
                      &position, &confirmed, 0) != 0) {
    return give_up(mcERR_CYC_READ_FULL);
  }
  const bool new_slot = confirmed == 0;
  if (new_slot) {
    enterParListCommand(s, &count, &b->CyclicRecord, 1, mcPARID_RECORD_REQUEST);
    enterParListCommand(s, &count, &position, 1, mcPARID_READ_ENTRY);
    enterParListCommand(s, &count, &status, sizeof status, mcPARID_READ_PARID);
  }
  shift_additive_entry(s, mcFB_PHASING, slot, &count);
  enterParListCommand(s, &count, &b->SpeedLimit, sizeof b->SpeedLimit,
                      profile_par(b, mcSHIFT_PAR_MAX_SPEED));
  enterParListCommand(s, &count, &b->AccelerationLimit, sizeof b->AccelerationLimit,
                      profile_par(b, mcSHIFT_PAR_MAX_ACC));
  enterParListCommand(s, &count, &b->ShiftTarget, sizeof b->ShiftTarget,
                      profile_par(b, mcSHIFT_PAR_TARGET));
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_TAIL, 1, mcFB_PHASING, mcACTION_PAR_LIST_LIB);
  if (r != 0) {
    if (new_slot) CyclicReadDealloc(b->LatchedSlave, status, 0);
    release_list(b, s);
  } else {
    b->State = kAccepted;
  }
  unlockCyclData(mod, cyc_token);
  unlockMcObj(s);
  return Next::kEnd;
}

// State 2: the drive's answer to the list.
Next step_accepted(Block* b) {
  Next next = Next::kEnd;
  if (!checked(b, false, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedSlave);
  const ParList& pl = s->par_list;
  if (pl.done != 0) {
    const uint16_t e = CyclicReadValid(b->LatchedSlave, profile_par(b, mcSHIFT_PAR_STATUS), 0);
    if (e != 0) return fail(b, e);
    b->StatusStale = 1;
    b->ImageCounter = s->mc_mod->last_counter_echoed;
    release_list(b, s);
    b->State = kWaitTarget;
    return Next::kRun;
  }
  if (pl.error != 0 || pl.refused != 0) {
    release_list(b, s);
    return fail(b, mcERR_INVALID_INPUT);
  }
  return Next::kEnd;
}

// State 3: Done once the drive reports the target reached in an image read
// after the list was accepted.
Next step_wait_target(Block* b) {
  Next next = Next::kEnd;
  if (!checked(b, false, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (new_edge(b)) {
    release_record(b, s);
    b->State = kIdle;
    return Next::kRun;
  }
  const McMod* mod = s->mc_mod;
  const auto age =
      static_cast<uint8_t>(mod->last_counter_echoed - mod->records_in_use - b->ImageCounter);
  if (static_cast<int8_t>(age) >= 0) b->StatusStale = 0;
  const uint8_t status =
      b->StatusOffset < mcREAD_IMAGE_SIZE ? mod->read_image[b->StatusOffset] : uint8_t{0};
  if (status == kStatusAtTarget && b->StatusStale == 0) {
    b->Busy = 0;
    b->Done = b->DoneInternal = 1;
    b->State = kDone;
  }
  return Next::kEnd;
}

// State 7: Done shows until Execute falls (or a new edge); then the phase
// record goes back.
Next step_done(Block* b) {
  if (b->Execute != 0 && !new_edge(b)) {
    b->Done = b->DoneInternal;
    b->CommandAborted = b->AbortedInternal;
    return Next::kEnd;
  }
  release_record(b, mc_obj_of(b->LatchedSlave));
  b->DoneInternal = b->AbortedInternal = b->ErrorInternal = 0;
  b->ErrorNumber = 0;
  b->State = kIdle;
  return Next::kRun;
}

// State 255: the list lock and the phase record go back while the slave is
// valid; the error stays while Execute is TRUE.
Next step_error(Block* b) {
  uint16_t error = 0;
  if (b->LatchedSlave != nullptr && axisValid(b->LatchedSlave, b->LatchedSlave, &error) != 0) {
    McObj* s = mc_obj_of(b->LatchedSlave);
    release_list(b, s);
    release_record(b, s);
  }
  if (b->Execute != 0) return Next::kEnd;
  b->ErrorNumber = 0;
  b->ErrorInternal = 0;
  b->State = kIdle;
  return Next::kRun;
}

Next step(Block* b) {
  switch (b->State) {
    case kIdle:
      return step_idle(b);
    case kSend:
      return step_send(b);
    case kAccepted:
      return step_accepted(b);
    case kWaitTarget:
      return step_wait_target(b);
    case kDone:
      return step_done(b);
    case kError:
      return step_error(b);
    default:
      return fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_Phasing(MC_Phasing_typ* b) {
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->CommandAborted == 0 &&
      b->Error == 0) {
    return;
  }
  if (b->Execute == 0) b->ExecuteLatch = 0;
  b->Done = b->Busy = b->CommandAborted = b->Error = 0;
  b->ErrorID = 0;
  const uint8_t entry_state = b->State;
  constexpr int kMaxPasses = 8;
  bool entered_error = false;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const uint8_t before = b->State;
    const mc::Next next = mc::step(b);
    if (b->State == mc::kError && before != mc::kError) entered_error = true;
    if (next == mc::Next::kEnd || b->State == before) break;
  }
  if (b->AbortedInternal == 0 && b->LatchedSlave != nullptr) {
    mc::checkNWStatus(b->LatchedSlave, b->LatchedMaster, &b->Busy, &b->ErrorInternal,
                      &b->ErrorNumber, &b->State, nullptr);
  }
  if (entered_error || (entry_state != mc::kError && b->State == mc::kError)) {
    mc::writeNetTraceInfo(mc::McTraceFbError | (uint32_t{mcFB_PHASING} << 16), b->LatchedSlave,
                          b->ErrorNumber);
  }
  b->ErrorID = b->ErrorNumber;
  b->Error = b->ErrorInternal;
}
