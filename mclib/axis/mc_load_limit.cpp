// MC_LimitLoad (see mc_load_limit.h).
#include "mc_load_limit.h"

#include <cstring>

#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_move_list.h"
#include "mc_torque_values.h"
#include "mc_units.h"
#include "mc_velocity_control.h"
#include "mc_vkl.h"

namespace mc {

namespace {

using Instance = MC_LimitLoad_typ;
// Passed to the resource allocation, the channel set-ups and the parameter lists as the block
// number, and compared with the slot's owner entry in create_wait.
constexpr uint16_t kFb = mcFB_LIMIT_LOAD;
constexpr uint8_t kHwRealDrive = 1;
constexpr uint8_t kHwDriveOnController = 129;
constexpr uint8_t kVariableParameter = 4;  // R4 variable 0 of the variable block
constexpr uint8_t kVariable1Offset = 8;    // variable 1 is the next parameter
// The two masks are complements within the low four bits, so an XOR with 0xF turns 0x5 into 0xA
// and back. active relies on this for axes with an inverse count direction.
constexpr uint8_t kStatusMaskPos = 0x5;
constexpr uint8_t kStatusMaskNeg = 0xA;
// Bounds the state changes within one call, so a chain of states that keeps asking for the next
// pass still returns to the caller.
constexpr int kMaxPasses = 16;

// What a state handler tells the loop: kWait ends this call and the state is tried again in the
// next one, kNext runs the state now in State within the same call.
enum class Pass : uint8_t { kWait, kNext };

// The context of one call. event becomes non-zero when fail runs, which ended uses to tell the
// call that raised an error from the later ones.
struct Call {
  Instance* p;
  uint16_t event = 0;
};

McObj* obj_of(const Instance* p) { return mc_obj_of(p->LatchedAxis); }

void release_locks(Instance* p) { release_torque_locks(p->LatchedAxis, &p->ParListToken, &p->CyclicToken); }

// Direction 0 is positive, 1 negative and the rest both. idle refuses values above 2, so the last
// case means exactly 2 for a latched direction.
uint8_t direction_bits(uint8_t direction) {
  if (direction == 0) return mcLLU_POS;
  return direction == 1 ? mcLLU_NEG : mcLLU_BOTH;
}

uint8_t variable_bit(const Instance* p) {
  return p->VariableOffset == 0 ? uint8_t{mcLLU_VARIABLE0} : uint8_t{mcLLU_VARIABLE1};
}

// The variable that carries Load, a parameter of the shared variable block.
uint16_t variable_par_id(const Instance* p) {
  // The base is the variable block's parameter in the allocated slot. VariableOffset is 0 or 8, so
  // the second variable's ParID is the base plus 8.
  return static_cast<uint16_t>(VklParID(mcVKL_VAR, static_cast<uint8_t>(p->VarSlot), kVariableParameter) +
                               p->VariableOffset);
}

// The limiter ParIDs of the block's direction: the positive direction's
// source is 1484 and the negative's 1485, swapped for an inverse count
// direction.
struct LimiterIds {
  uint16_t pos;
  uint16_t neg;
};
LimiterIds limiter_ids(const Instance* p) {
  if (inverse_count_direction(p->LatchedAxis)) return {mcPAR_TL_T1_NEG, mcPAR_TL_T1_POS};
  return {mcPAR_TL_T1_POS, mcPAR_TL_T1_NEG};
}

// Chosen by the limiter's ParID and not by the block's direction, so the default still fits its
// limiter after limiter_ids has swapped the pair.
uint16_t default_of(uint16_t limiter) {
  return limiter == mcPAR_TL_T1_POS ? uint16_t{mcTL_DEFAULT_T1_POS} : uint16_t{mcTL_DEFAULT_T1_NEG};
}

// The variable bit goes back when the block ends without its switch-off
// list (before its limiter list was accepted): otherwise a later block would find a variable in use that
// nobody feeds, and the extended blocks would be refused, until the next
// torque-limiter reset.
void give_variable_back(Instance* p) {
  // VariableHeld makes this harmless to repeat: a second call, or a call after switch_off has
  // already cleared the bit, leaves LoadLimitUse alone and cannot take away a bit another block
  // has set since.
  if (p->VariableHeld == 0) return;
  if (McObj* obj = obj_of(p); obj != nullptr) obj->LoadLimitUse &= static_cast<uint8_t>(~variable_bit(p));
  p->VariableHeld = 0;
}

// Ends the block at once, without a switch-off list. Where the limiter may already point at the
// variable, park has to be used instead; it comes back here through switch_off_wait once the
// limits are off.
Pass fail(Call& c, uint16_t error_id) {
  Instance* p = c.p;
  release_locks(p);
  give_variable_back(p);
  p->InternalErrorID = error_id;
  p->ErrorFlag = 1;
  p->BusyFlag = 0;
  p->State = mcLL_ERROR;
  c.event = McTraceFbError;
  return Pass::kNext;
}

// For ends before the limiter list is sent: there is nothing to switch off in the drive, only the
// tokens and the variable bit go back.
Pass to_idle(Instance* p) {
  release_locks(p);
  give_variable_back(p);
  p->State = mcLL_IDLE;
  return Pass::kNext;
}

// An error while the limits may be in force: switched off first.
Pass park(Instance* p, uint16_t error_id) {
  release_locks(p);
  // The first error wins. It is kept here during the switch-off and reaches InternalErrorID only
  // when switch_off_wait calls fail.
  if (p->PendingErrorID == 0) p->PendingErrorID = error_id;
  p->State = mcLL_SWITCH_OFF;
  return Pass::kNext;
}

// ---- state 0 ----

Pass idle(Call& c) {
  Instance* p = c.p;
  p->LimitFlag = p->ActiveFlag = p->BusyFlag = p->ErrorFlag = 0;
  p->InternalErrorID = p->PendingErrorID = 0;
  p->VariableHeld = 0;
  if (p->Enable == 0) return Pass::kWait;
  // The flags were cleared above, so load_limit_admit sets BusyFlag anew in each call while the
  // answer is still to stay.
  const uint16_t admit = load_limit_admit(p->Axis, &p->LatchedAxis, &p->BusyFlag);
  if (admit == mcLL_ADMIT_STAY) return Pass::kWait;
  if (admit != 0) return fail(c, admit);
  McObj* obj = obj_of(p);
  if (p->Direction > 2) return fail(c, mcERR_INVALID_INPUT);
  // The use bits belong to the axis's object, so this refuses a second block on the same axis
  // whose direction is already limited.
  if ((obj->LoadLimitUse & direction_bits(p->Direction)) != 0) return fail(c, mcERR_INSTANCE_ACTIVE);
  // A limit that is no number is refused like a negative one.
  if (!finite_input(p->Load) || p->Load < 0.0f) return fail(c, mcERR_INVALID_INPUT);
  // Latched because the switch-off must address the same limiter as the switch-on. A change of
  // Direction while enabled has no effect until the block passes through idle again.
  p->LatchedDirection = p->Direction;
  p->State = mcLL_VARIABLE_BLOCK;
  return Pass::kNext;
}

// ---- states 1 and 2 ----

void choose_variable(Instance* p, McObj* obj) {
  // Only variable 0 is tested: if its bit is set the block takes variable 1, at parameter offset
  // 8. The bit is set at once, before the limiter list, so that the next block to choose sees it.
  if ((obj->LoadLimitUse & mcLLU_VARIABLE0) != 0) {
    obj->LoadLimitUse |= mcLLU_VARIABLE1;
    p->VariableOffset = kVariable1Offset;
  } else {
    obj->LoadLimitUse |= mcLLU_VARIABLE0;
    p->VariableOffset = 0;
  }
  p->VariableHeld = 1;
}

// Finds or allocates the axis's variable block. If it already exists in the drive the block goes
// straight on to the status channel, otherwise a list creates it and create_wait finishes the job.
Pass variable_block(Call& c) {
  Instance* p = c.p;
  if (p->Enable == 0) return to_idle(p);
  McObj* obj = obj_of(p);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  // The resource tables are reached under the module's lock, taken after the object lock. If it is
  // not free, everything taken so far is given back and the state is tried again in the next call.
  if (lockMcModVkl(obj->mc_mod) == 0) {
    unlockMcObj(obj);
    release_locks(p);
    return Pass::kWait;
  }
  uint8_t slot = 0;
  const uint16_t e = VklFindAlloc(nullptr, p->LatchedAxis, kFb, mcVKL_VAR, 1, &slot);
  VklResourceTable table{};
  // The table is read only if the allocation succeeded and the table could be selected;
  // short-circuit evaluation keeps the null owners of the empty table from being used.
  const bool created = e == 0 && SelectVklResource(p->LatchedAxis, mcVKL_VAR, &table) == 0 &&
                       table.owners->created[slot] != 0;
  unlockMcModVkl(obj->mc_mod);
  if (e != 0) {
    unlockMcObj(obj);
    p->VarSlot = 0;
    return fail(c, e);
  }
  p->VarSlot = slot;
  if (created) {
    choose_variable(p, obj);
    unlockMcObj(obj);
    // No list is sent on this path, so the ParList token must go back here; no list_end follows to
    // release it.
    release_locks(p);
    p->State = mcLL_STATUS_CHANNEL;
    return Pass::kNext;
  }
  ListBuild l{obj};
  const uint16_t create = VklParID(mcVKL_VAR, slot, kVariableParameter);
  l.command(mcPARID_FB_CREATE, &create, sizeof create);
  const uint16_t result = send_torque_list(p->LatchedAxis, l, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, kFb);
  // With the list accepted, only the object lock ends here. The token stays with the block until
  // list_end sees the outcome.
  unlockMcObj(obj);
  if (result != 0) {
    release_locks(p);
    return Pass::kWait;
  }
  p->State = mcLL_CREATE_WAIT;
  return Pass::kWait;
}

// The outcome of the block's pending list under the object lock.
enum class ListEnd : uint8_t { kPending, kDone, kFailed };
// A lock that is not free counts as pending, so the caller simply asks again in the next call. The
// tokens are released only once the list has ended; an error and a refusal both count as failed.
ListEnd list_end(Instance* p, McObj* obj) {
  if (lockMcObj(obj) == 0) return ListEnd::kPending;
  const ParList& list = obj->par_list;
  ListEnd end = ListEnd::kPending;
  if (list.done == 1) {
    end = ListEnd::kDone;
  } else if (list.error == 1 || list.refused == 1) {
    end = ListEnd::kFailed;
  }
  if (end != ListEnd::kPending) release_locks(p);
  unlockMcObj(obj);
  return end;
}

Pass create_wait(Call& c) {
  Instance* p = c.p;
  McObj* obj = obj_of(p);
  switch (list_end(p, obj)) {
    case ListEnd::kDone: {
      VklResourceTable table{};
      const uint16_t slot = p->VarSlot;
      // Calls may have passed since the slot was allocated, so it is marked as created only if it
      // still belongs to this axis and this FB. The bound on slot protects the table accesses that
      // follow it.
      if (SelectVklResource(p->LatchedAxis, mcVKL_VAR, &table) == 0 && slot < mcVKL_SLOTS &&
          table.owners->axis[slot] == p->LatchedAxis && table.use->fb[slot] == kFb &&
          table.owners->created[slot] == 0) {
        table.owners->created[slot] = 1;
      }
      choose_variable(p, obj);
      p->State = mcLL_STATUS_CHANNEL;
      return Pass::kNext;
    }
    case ListEnd::kFailed:
      return park(p, mcERR_PAR_LIST_TRANSFER);
    default:
      return Pass::kWait;
  }
}

// ---- states 6..8 ----

Pass status_channel(Call& c) {
  Instance* p = c.p;
  uint8_t aborted = 0;
  // The set-up works directly on the instance: it gets the address of State, which is why step
  // sends three consecutive state values here, and it reports its error through PendingErrorID.
  const TorqueChannel ch{p->LatchedAxis,  mcPAR_TL_STATUS, 2,
                         &p->State,       &p->PendingErrorID,
                         &p->BusyFlag,    &p->ErrorFlag,
                         &aborted,        &p->CyclicToken,
                         &p->ParListToken, &p->ImageOffset,
                         &p->SlotInfo,    0,
                         0,               1,
                         p->Enable};
  switch (torque_channel_setup(ch, kFb)) {
    case mcCYC_READY:
      // The set-up ends its own busy; the block stays busy while enabled.
      p->BusyFlag = 1;
      p->State = mcLL_WRITE_CHANNEL;
      return Pass::kNext;
    case mcCYC_RELEASED:
      return to_idle(p);
    case mcCYC_ERROR:
    case mcCYC_REFUSED: {
      // An ending without an error number is reported as a failed list transfer. PendingErrorID is
      // cleared because fail reports through InternalErrorID.
      const uint16_t e = p->PendingErrorID != 0 ? p->PendingErrorID : uint16_t{mcERR_PAR_LIST_TRANSFER};
      p->PendingErrorID = 0;
      return fail(c, e);
    }
    default:
      return Pass::kWait;
  }
}

// ---- states 9..10 ----

void store_load(const Instance* p) {
  McObj* obj = obj_of(p);
  // Copies the four bytes of the float unchanged into the cyclic write slot; without a slot
  // nothing is written.
  if (CyclicWriteSlot* slot = cyclic_write_slot(obj, p->WriteSlot); slot != nullptr) {
    std::memcpy(slot->value, &p->Load, sizeof p->Load);
  }
}

Pass write_channel(Call& c) {
  Instance* p = c.p;
  // Load is tested again because the channel set-ups may have taken several calls since idle
  // accepted it. finite_input is needed besides the comparison, as NaN < 0 is false.
  if (!finite_input(p->Load) || p->Load < 0.0f) return fail(c, mcERR_INVALID_INPUT);
  CyclicWriteRequest q{};
  q.axis = p->LatchedAxis;
  q.step = p->State;
  q.cycl_token = p->CyclicToken;
  q.par_list_token = p->ParListToken;
  q.entries[0].par_id = variable_par_id(p);
  q.entries[0].size = 4;
  q.entries[0].slot_index = &p->WriteSlot;
  const uint16_t r = CyclicWriteInit(&q, kFb);
  // The request holds copies, so step and tokens are written back whatever the result; the next
  // call then resumes at the step reached.
  p->State = q.step;
  p->CyclicToken = q.cycl_token;
  p->ParListToken = q.par_list_token;
  if (r == mcCYC_READY) {
    // The value goes into the slot before switch_on points the limiter at the variable, so that
    // the limiter does not start from an old slot value.
    store_load(p);
    p->State = mcLL_SWITCH_ON;
    return Pass::kNext;
  }
  if (r == mcCYC_ERROR) return fail(c, q.ErrorID);
  if (r == mcCYC_REFUSED) return fail(c, mcERR_PAR_LIST_TRANSFER);
  return Pass::kWait;
}

// ---- states 13 and 14 ----

Pass switch_on(Call& c) {
  Instance* p = c.p;
  // write_channel does not look at Enable, so a block disabled during the channel set-up leaves
  // here, before the limiter is touched.
  if (p->Enable == 0) return to_idle(p);
  McObj* obj = obj_of(p);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  ListBuild l{obj};
  const LimiterIds ids = limiter_ids(p);
  const uint16_t variable = variable_par_id(p);
  // Direction 0 writes only the first limiter, 1 only the second and 2 both. The value written is
  // the ParID of the variable, not the load itself, so later changes of Load need no further list.
  if (p->LatchedDirection != 1) l.command(ids.pos, &variable, sizeof variable);
  if (p->LatchedDirection != 0) l.command(ids.neg, &variable, sizeof variable);
  l.command(mcPAR_TL_MODE, &mcTL_MODE_ON, sizeof mcTL_MODE_ON);
  const uint16_t result = send_torque_list(p->LatchedAxis, l, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, kFb);
  if (result != 0) {
    unlockMcObj(obj);
    release_locks(p);
    return Pass::kWait;
  }
  // The limiter list is taken: the direction is the block's now; the
  // switch-off list gives it back with the variable bit.
  obj->LoadLimitUse |= direction_bits(p->LatchedDirection);
  unlockMcObj(obj);
  p->State = mcLL_SWITCH_ON_WAIT;
  return Pass::kWait;
}

Pass switch_on_wait(Call& c) {
  Instance* p = c.p;
  switch (list_end(p, obj_of(p))) {
    case ListEnd::kDone:
      p->State = mcLL_ACTIVE;
      return Pass::kNext;
    case ListEnd::kFailed:
      return park(p, mcERR_PAR_LIST_TRANSFER);
    default:
      return Pass::kWait;
  }
}

// ---- state 15 ----

Pass active(Call& c) {
  Instance* p = c.p;
  // PendingErrorID is still 0 on this path, so the switch-off ends in idle and not in the error
  // state.
  if (p->Enable == 0) {
    p->ActiveFlag = 0;
    p->InternalErrorID = 0;
    p->State = mcLL_SWITCH_OFF;
    return Pass::kNext;
  }
  if (!finite_input(p->Load) || p->Load < 0.0f) {
    p->ActiveFlag = 0;
    return park(p, mcERR_INVALID_INPUT);
  }
  p->ActiveFlag = 1;
  // Written in every active call, which is how a changed Load reaches the drive while the block
  // stays enabled.
  store_load(p);
  uint8_t mask = p->LatchedDirection == 0 ? kStatusMaskPos : p->LatchedDirection == 1 ? kStatusMaskNeg : 0xF;
  // Direction 2 is left out because 0xF XOR 0xF would give an empty mask and LimitFlag could never
  // be set.
  if (inverse_count_direction(p->LatchedAxis) && p->LatchedDirection != 2) mask ^= 0xF;
  const uint16_t status = status_word(obj_of(p), p->ImageOffset);
  p->LimitFlag = (status & mask) != 0 ? 1 : 0;
  return Pass::kWait;
}

// ---- states 16 and 17 ----

Pass switch_off(Call& c) {
  // Enable is not read here or in switch_off_wait: once begun, the switch-off runs to its end even
  // if Enable returns. If the list is not accepted, the state is repeated in the next call.
  Instance* p = c.p;
  p->ActiveFlag = 0;
  p->LimitFlag = 0;
  McObj* obj = obj_of(p);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  ListBuild l{obj};
  const LimiterIds ids = limiter_ids(p);
  const uint16_t pos_default = default_of(ids.pos);
  const uint16_t neg_default = default_of(ids.neg);
  if (p->LatchedDirection != 1) l.command(ids.pos, &pos_default, sizeof pos_default);
  if (p->LatchedDirection != 0) l.command(ids.neg, &neg_default, sizeof neg_default);
  const uint8_t other = p->VariableOffset == 0 ? uint8_t{mcLLU_VARIABLE1} : uint8_t{mcLLU_VARIABLE0};
  // The limiter mode is shared by the blocks on the axis, so it is switched off only if the other
  // variable is not in use; otherwise the other block would lose its limit.
  if ((obj->LoadLimitUse & other) == 0) l.command(mcPAR_TL_MODE, &mcTL_MODE_OFF, sizeof mcTL_MODE_OFF);
  const uint16_t result = send_torque_list(p->LatchedAxis, l, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, kFb);
  if (result != 0) {
    unlockMcObj(obj);
    release_locks(p);
    return Pass::kWait;
  }
  // A block that failed before it chose its variable holds none.
  const uint8_t variable = p->VariableHeld != 0 ? variable_bit(p) : uint8_t{0};
  obj->LoadLimitUse &= static_cast<uint8_t>(~(direction_bits(p->LatchedDirection) | variable));
  p->VariableHeld = 0;
  unlockMcObj(obj);
  p->State = mcLL_SWITCH_OFF_WAIT;
  return Pass::kWait;
}

// Reports the error parked before the switch-off, if there was one. A failed switch-off list
// replaces that error with the transfer error.
Pass switch_off_wait(Call& c) {
  Instance* p = c.p;
  switch (list_end(p, obj_of(p))) {
    case ListEnd::kDone:
      if (p->PendingErrorID != 0) {
        const uint16_t e = p->PendingErrorID;
        p->PendingErrorID = 0;
        return fail(c, e);
      }
      p->State = mcLL_IDLE;
      return Pass::kNext;
    case ListEnd::kFailed:
      p->PendingErrorID = 0;
      return fail(c, mcERR_PAR_LIST_TRANSFER);
    default:
      return Pass::kWait;
  }
}

// ---- state 255 ----

Pass ended(Call& c) {
  Instance* p = c.p;
  release_locks(p);
  give_variable_back(p);
  p->BusyFlag = p->ActiveFlag = p->LimitFlag = 0;
  // fail asks for another pass, so this state already runs in the call that raised the error. The
  // event test keeps ErrorFlag and its number for that call even if Enable is already FALSE.
  if (p->Enable == 0 && c.event == 0) {
    p->ErrorFlag = 0;
    p->PendingErrorID = p->InternalErrorID = 0;
    p->State = mcLL_IDLE;
  }
  return Pass::kWait;
}

// ---- the state loop ----

// The axis check of the working states: an axis changed in states 13 to
// 15 switches the limits off first (also while the switch-on list is
// pending: the limiter may already point at the variable); elsewhere the
// block ends at once.
Pass monitor(Call& c) {
  // Returns kNext only when the check is complete and without error. While it is incomplete the
  // working state does not run; after an error State has already been changed by park or fail.
  Instance* p = c.p;
  McCheckSingle q{};
  q.latched = p->LatchedAxis;
  q.axis = p->Axis;
  q.flags = mcCHK_AXIS_CHANGED;
  if (CheckFunctSingle(&q) == 0) return Pass::kWait;
  if (q.result == 0) return Pass::kNext;
  if (p->State >= mcLL_SWITCH_ON && p->State <= mcLL_ACTIVE) {
    p->ActiveFlag = 0;
    park(p, q.result);
  } else {
    fail(c, q.result);
  }
  return Pass::kWait;
}

Pass step(Call& c) {
  Instance* p = c.p;
  const uint8_t s = p->State;
  if (s >= mcLL_VARIABLE_BLOCK && s <= mcLL_ACTIVE && monitor(c) == Pass::kWait) {
    // A changed state means that monitor found an error, and its switch-off or error state is run
    // in this same call. An unchanged state means the check needs another call.
    return p->State != s ? Pass::kNext : Pass::kWait;
  }
  switch (s) {
    case mcLL_IDLE: return idle(c);
    case mcLL_VARIABLE_BLOCK: return variable_block(c);
    case mcLL_CREATE_WAIT: return create_wait(c);
    case mcLL_STATUS_CHANNEL:
    case mcLL_STATUS_CHANNEL + 1:
    case mcLL_STATUS_CHANNEL + 2: return status_channel(c);
    case mcLL_WRITE_CHANNEL:
    case mcLL_WRITE_CHANNEL + 1: return write_channel(c);
    case mcLL_SWITCH_ON: return switch_on(c);
    case mcLL_SWITCH_ON_WAIT: return switch_on_wait(c);
    case mcLL_ACTIVE: return active(c);
    case mcLL_SWITCH_OFF: return switch_off(c);
    case mcLL_SWITCH_OFF_WAIT: return switch_off_wait(c);
    case mcLL_ERROR: return ended(c);
    default:
      // A state value outside the known ones gives back what is held and starts again from idle.
      return to_idle(p);
  }
}

// Runs states until one waits. With the variable block present and both channels ready at once, a
// single call goes from idle through states 1, 6 and 9 to 13, sends the limiter list and then
// waits.
uint16_t steps(Instance* p, uint16_t event) {
  Call c{p, event};
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(c) == Pass::kWait) break;
  }
  return c.event;
}

// Gives back the tokens and the variable bit without sending a list or changing State.
void lost(Instance* p) {
  release_locks(p);
  give_variable_back(p);
}

}  // namespace

// Returns 0 when the axis is admitted, mcLL_ADMIT_STAY when the caller should ask again in its
// next call, and otherwise the ErrorID. latched and busy are set as soon as the axis is valid, so
// the caller's error path already works on this axis.
uint16_t load_limit_admit(MOVIQAXIS_typ* axis, MOVIQAXIS_typ** latched, uint8_t* busy) {
  uint16_t error_id = 0;
  if (axisValid(axis, *latched, &error_id) == 0) return error_id;
  *busy = 1;
  *latched = axis;
  if (mc_obj_of(axis) == nullptr) return mcERR_AXIS_INVALID;
  McCheckSingle q{};
  q.latched = axis;
  q.axis = axis;
  q.flags = mcCHK_STARTUP;
  if (CheckFunctSingle(&q) == 0) return mcLL_ADMIT_STAY;
  if (q.result != 0) return q.result;
  // The limiter's drive hardware: a real drive (1) or a drive on the
  // controller (129).
  if (axis->obj_type != ncAXIS || (axis->hw_byte != kHwRealDrive && axis->hw_byte != kHwDriveOnController)) {
    return mcERR_AXIS_TYPE;
  }
  return 0;
}

void request_limiter_reset(const MOVIQAXIS_typ* axis) {
  McObj* obj = mc_obj_of(axis);
  // The flag is only raised from 0; one that already holds a value is left alone, so repeated
  // requests merge into one.
  if (obj != nullptr && obj->mc_mod != nullptr && obj->mc_mod->TorqueLimiterReset == 0) {
    obj->mc_mod->TorqueLimiterReset = 1;
  }
}

}  // namespace mc

// Supplies what is particular to this block, its FB number, state loop and clean-up, to the common
// run_load_limit.
extern "C" void MC_LimitLoad(MC_LimitLoad_typ* p) { mc::run_load_limit(p, mc::mcFB_LIMIT_LOAD, mc::steps, mc::lost); }
