// The call frame and the start steps the coupling blocks with the coupling
// stop (MC_GearIn, MC_GearInPos, MC_CamIn) share: the errors and the
// takeover, the opening of a step with its axes check, the claim of the
// slave, the master position channel, the cyclic read of the automat's
// state, and for the gear blocks the master and its speed and the gear
// factors. The blocks keep their own step numbers for everything else;
// these steps use the numbers all have in common (MC_CamIn's aborted step
// is its own, given in the call frame).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mc_gear_automat.h"
#include "mc_gear_factors.h"
#include "mc_master_send.h"

namespace mc::gear {

enum class Next { kRun, kEnd };

// The steps the blocks number alike.
constexpr uint8_t kStepIdle = 0;
constexpr uint8_t kStepMasterChannel = 2;  // 2..5: the master send engine's own steps
constexpr uint8_t kStepCyclicRead = 6;     // 6..8: the read set-up's own steps
constexpr uint8_t kStepAborted = 120;
constexpr uint8_t kStepCouplingStop = 200;  // 200..202: the coupling stop's own steps
constexpr uint8_t kStepError = 255;

// The call's events: the trace to write at its end. `aborted_step` is the
// block's step after another command took the slave.
template <class Block>
struct CallOf {
  Block* b;
  uint16_t trace = 0;
  uint8_t aborted_step = kStepAborted;
};

// The CheckFunctMulti flag words of the coupling blocks' steps: axes unchanged,
// both coupled (slave on and homed), and the start (both also past start-up).
constexpr uint32_t kChkUnchanged = mcCHK_MASTER | mcCHK_SLAVE;
constexpr uint32_t kChkCoupled =
    kChkUnchanged | mcCHK_SLAVE_CONTROLLER_ON | mcCHK_SLAVE_HOMED;  // 0x330000
constexpr uint32_t kChkStart = kChkCoupled | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP;
static_assert(kChkCoupled == 0x330000);

constexpr uint16_t kPlcGear = 2049;  // the slave's PLCopen state while coupled
// "This movement type is currently not allowed"
constexpr uint16_t kErrMoveNotAllowed = 29207;

template <class Block>
bool new_edge(const Block* b) {
  return b->Execute != 0 && b->ExecuteLatch == 0;
}

template <class Block>
Next fail(Block* b, uint16_t error) {
  b->InternalErrorID = error;
  b->ErrorInternal = 1;
  b->Busy = 0;
  b->State = kStepError;
  return Next::kRun;
}

// An error while the coupling may run: the coupling is stopped first.
template <class Block>
Next fail_coupled(Block* b, uint16_t error) {
  b->PendingErrorID = error;
  b->State = kStepCouplingStop;
  return Next::kRun;
}

template <class Block>
Next fail_releasing_channel(Block* b, uint16_t error) {
  release_position_locks(b);
  return fail(b, error);
}

template <class Block>
Next aborted(CallOf<Block>& c) {
  Block* b = c.b;
  b->CommandAborted = b->AbortedInternal = 1;
  b->Busy = 0;
  b->State = c.aborted_step;
  c.trace = McTraceFbAborted;
  return Next::kEnd;
}

// The opening of a step: Busy, then CheckFunctMulti with the step's flag
// word. False ends the handler with *next: an axis still initialising waits,
// a failed check goes to `on_fail` with its error.
template <class Block>
bool opened(Block* b, uint32_t flags, Next (*on_fail)(Block*, uint16_t), Next* next) {
  b->Busy = 1;
  McCheckMulti r = check_request(b, flags);
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (r.result == 0) return true;
  *next = on_fail(b, r.result);
  return false;
}

// The slave's last command is still this block's.
template <class Block>
bool ours_claimed(const Block* b, const McObj* s, uint16_t fb) {
  return s->last_cmd_fb == fb && s->cmd_counter == b->CommandCounter;
}
// The slave's movement is still this block's.
template <class Block>
bool ours_owned(const Block* b, const McObj* s, uint16_t fb) {
  return s->owner_fb == fb && s->owner_counter == b->CommandCounter;
}

inline bool master_reverses(const MOVIQAXIS_typ* m) {
  return (m->ctrl_on != 0 || !real_axis(m)) && speed_of(m) < -kStandstill;
}

// The master: the given axis, or with a master ParID and no axis the
// slave's own drive. False with the axis check's error in *error. The
// slave (latched before) as its own master without a master ParID is
// refused with 29217: the slave would follow its own set position, and any
// ratio but 1 or any shift would feed back on itself.
template <class Block>
bool latch_master(Block* b, uint16_t* error) {
  if (axisValid(b->Master, b->LatchedMaster, error) != 0) {
    if (b->Master == b->LatchedSlave && b->MasterParID == 0) {
      *error = mcERR_INVALID_INPUT;
      return false;
    }
    b->LatchedMaster = b->Master;
    return true;
  }
  if (b->MasterParID == 0 || b->Master != nullptr) return false;
  // The ParID is read on the slave's own drive.
  b->LatchedMaster = b->LatchedSlave;
  return true;
}

// The master speed the gear factors are scaled by. A master ParID takes
// MasterMaxVelocity as it is; a master axis the block's MasterVelocityLimit
// (in drive units, set by the block) and the speed limit of the axis. An
// error number, or 0. The slave's automat master record is written by
// record_master once the start has passed all its checks.
template <class Block>
uint16_t master_record(Block* b, const McObj*, float* velocity) {
  if (b->MasterParID != 0) {
    b->MasterVelocityLimit = b->MasterMaxVelocity;
    *velocity = b->MasterVelocityLimit;
    return 0;
  }
  if (master_reverses(b->LatchedMaster)) return mcERR_MASTER_VELOCITY;
  *velocity = axis_f32(b->LatchedMaster, real_axis(b->LatchedMaster) ? mcAX_LIMIT_VALUES.v_pos
                                                                     : mcAX_BASIS_VALUES.v_pos);
  return 0;
}

// The slave's automat master record of the start: its master ParID and the
// master speed limit. Written only once the block has the slave (or its
// online change was taken), so that a refused start leaves a running
// coupling's record alone.
template <class Block>
void record_master(const Block* b, McObj* s) {
  s->cam_master.MasterParID = b->LatchedMasterParID;
  s->cam_master.MasterVmax = b->LatchedMasterParID != 0
                                 ? std::fmax(kStandstill, b->MasterVelocityLimit)
                                 : b->MasterVelocityLimit;
}

// The axes linked and the gear factors of the ratio at `velocity`: an
// error number, or 0.
template <class Block>
uint16_t gear_factors(Block* b, float velocity) {
  if (axesLinkable(b->LatchedMaster, b->LatchedSlave) == 0) return mcERR_AXIS_INVALID;
  if (b->RatioDenominator == 0) return mcERR_INVALID_INPUT;
  return CalculateGearFactors(b->LatchedSlave, velocity, b->RatioDenominator, b->RatioNumerator,
                              &b->MasterFactor, &b->SlaveFactor);
}

// The claim of the slave under the McObj lock, from a PLCopen state that
// `admitted` takes, else 29207; a new Execute edge starts again. The slave's
// pending PLCopen state becomes `pending`, and `claimed` (when given) writes
// what the block keeps in the slave's records.
template <class Block>
Next claim_step(Block* b, McObj* s, uint16_t fb, bool (*admitted)(uint16_t),
                uint16_t pending = kPlcGear, void (*claimed)(const Block*, McObj*) = nullptr) {
  b->Busy = 1;
  if (new_edge(b)) {
    b->State = kStepIdle;
    return Next::kRun;
  }
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (!admitted(s->PLCopenAxisState)) {
    unlockMcObj(s);
    return fail(b, kErrMoveNotAllowed);
  }
  s->pending_state = pending;
  s->last_cmd_fb = fb;
  ++s->cmd_counter;
  b->CommandCounter = s->cmd_counter;
  if (claimed != nullptr) claimed(b, s);
  b->State = kStepMasterChannel;
  unlockMcObj(s);
  return Next::kRun;
}

// States 2..5: the master position channel, checked with `flags`.
template <class Block>
Next master_channel_state(CallOf<Block>& c, uint16_t fb, uint32_t flags) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, flags, fail_releasing_channel<Block>, &next)) return next;
  uint16_t error = 0;
  switch (master_channel_step(b, fb, &error)) {
    case mcMSI_RESTART:
      b->State = kStepIdle;
      return Next::kRun;
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->State = kStepCyclicRead;
      return Next::kRun;
    case mcMSI_ABORTED:
      return aborted(c);
    case mcMSI_FAILED:
      fail(b, error != 0 ? error : mcERR_PAR_LIST_TRANSFER);
      return Next::kEnd;
    default:
      return Next::kEnd;
  }
}

// States 6..8: the cyclic read of the automat's state and the `more`
// values after it, checked with `flags`; `ready` is the block's next step.
template <class Block>
Next cyclic_read_state(CallOf<Block>& c, McObj* s, uint16_t fb, uint32_t flags, uint8_t ready,
                       const AutomatRead* more = nullptr, size_t n_more = 0) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, flags, fail<Block>, &next)) return next;
  uint16_t error = 0;
  switch (read_automat_state(b, s, fb, b->Execute, b->ExecuteLatch, 0, b->Busy, &error, more,
                             n_more)) {
    case mcCYC_READY:
      b->State = ready;
      return Next::kRun;
    case mcCYC_RESTART:
      b->State = kStepIdle;
      return Next::kRun;
    case mcCYC_REFUSED:
      return aborted(c);
    case mcCYC_ERROR:
      fail(b, error != 0 ? error : mcERR_PAR_LIST_TRANSFER);
      return Next::kEnd;
    default:
      return Next::kEnd;
  }
}

// The error state: every lock the block may hold goes back; the error stays
// until Execute falls or rises again (not in the call that entered it).
template <class Block>
Next error_step(Block* b, bool entered) {
  b->Busy = b->CommandAborted = 0;
  release_held_locks(b);
  if (entered) return Next::kEnd;
  if (b->Execute == 0 || new_edge(b)) {
    b->ErrorInternal = 0;
    b->InternalErrorID = 0;
    b->State = kStepIdle;
    return Next::kRun;
  }
  return Next::kEnd;
}

// The steps of one call: each step that changed the state and did not end
// the call is followed by the next; the bound keeps a fault from looping
// for ever. Entering the error state ends the call with its trace, the
// locks given back at once (the error shows at least for this call).
// `on_failed` (if given) sees the step that failed before that.
template <class Block>
void run_steps(CallOf<Block>& c, Next (*run)(CallOf<Block>&), Next (*on_error)(Block*, bool),
               void (*on_failed)(const Block*, uint8_t) = nullptr) {
  Block* b = c.b;
  for (int guard = 0; guard < 32; ++guard) {
    const uint8_t before = b->State;
    const Next next = run(c);
    if (b->State == kStepError && before != kStepError) {
      c.trace = McTraceFbError;
      if (on_failed != nullptr) on_failed(b, before);
      on_error(b, true);
      return;
    }
    if (next == Next::kEnd || b->State == before) return;
  }
}

}  // namespace mc::gear
