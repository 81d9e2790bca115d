// MC_ZK_AutCommand (see mc_zk_autcommand.h).
#include "mc_zk_autcommand.h"

#include <cstring>

#include "mc_aut_block.h"
#include "mc_camaut.h"
#include "mc_block_list.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_move_list.h"
#include "mc_shift_reset.h"
#include "mc_units.h"
#include "mc_vkl.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

using Block = MC_ZK_AutCommand_typ;

constexpr uint16_t kFb = mcFB_AUT_COMMAND;
constexpr uint16_t kStateAutomat = 2051;
constexpr uint16_t kStateStopping = 1280;
constexpr uint16_t kStateTorque = 1795;
// The type of these three commands matters: CamAutList::put sends sizeof of its argument, so each
// one goes out as a 2-byte entry.
constexpr uint16_t kCmdStart = 260;
constexpr uint16_t kCmdEnd = 261;
constexpr uint16_t kCmdRestart = 273;
constexpr uint8_t kMaxParLock = 2;
constexpr uint8_t kRoleHalt = 25;
constexpr uint8_t kRoleSetSignals = 61;
constexpr uint8_t kRoleResetSignals = 62;
constexpr uint8_t kRoleStatus = 78;
constexpr uint8_t kRoleActualState = 79;
constexpr uint8_t kRoleCamType = 80;
constexpr uint8_t kRoleCamData = 81;
// The automat status byte: 1 active without driving the slave, 3 active
// and driving it.
constexpr uint8_t kStatusStandBy = 1;
constexpr uint8_t kStatusRunning = 3;

// The bit block's parameters: mode, masks 1..3, shift counts 1..3, input
// ParIDs 1..3 and the 32-bit output.
constexpr uint8_t kBitMode = 0;
// The mask, shift and input numbers are each the first of three consecutive parameters, to which
// status_block_list adds 0..2.
constexpr uint8_t kBitMask1 = 1;
constexpr uint8_t kBitShift1 = 9;
constexpr uint8_t kBitInput1 = 17;
constexpr uint8_t kBitOutput = 27;
constexpr uint16_t kBitModePack = 4;

// "Multiple simultaneous commands not possible"
constexpr uint16_t kErrMultiple = 29256;
// "Cam Profile Automat data not initialized"
constexpr uint16_t kErrNoData = 29272;

// The command inputs in input order, and their request indexes.
enum Input : uint8_t {
  kStart = 0,
  kStop = 1,
  kRestart = 2,
  kEnd = 3,
  // The four set and the four reset signals must stay consecutive, because any_signal, signal_mask
  // and conflicting reach them as first + 0..3.
  kSet1 = 4,    // 4..7
  kReset1 = 8,  // 8..11
  kLock = 12,
  kInputs = 13,
};
// The order must match Input: one index selects the input field here, its edge memory in Previous
// and its pending command in Request.
constexpr uint8_t Block::* kInputField[kInputs] = {
    &Block::Start,        &Block::Stop,         &Block::Restart,      &Block::EndAutomat,
    &Block::SetSignal1,   &Block::SetSignal2,   &Block::SetSignal3,   &Block::SetSignal4,
    &Block::ResetSignal1, &Block::ResetSignal2, &Block::ResetSignal3, &Block::ResetSignal4,
    &Block::SetParLock};

enum Step : uint8_t {
  kIdle = 0,
  kCreate = 1,
  kCreateWait = 2,
  // block_cyclic_read gets a pointer to Step and moves it itself, so run_step sends all three
  // values to step_cyclic.
  kCyclic = 6,  // 6..8: the read set-up's own steps
  kValid = 10,
  kCommand = 11,
  kCommandWait = 12,
  kStopPath = 20,
  kHaltWait = 21,
  kHaltEnd = 22,
  kAborted = 200,
  kError = 255,
};

// kRun lets the next step follow within the same call, provided that Step changed. kEnd gives
// control back to the caller, for example to wait for a lock or a list.
enum class Next { kRun, kEnd };

bool req(const Block* b, uint8_t i) { return b->Request[i] != 0; }

bool any_signal(const Block* b, uint8_t first) {
  for (uint8_t i = 0; i < 4; ++i) {
    if (req(b, static_cast<uint8_t>(first + i))) return true;
  }
  return false;
}

bool virtual_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncV_AXIS; }

// Goes to the error step at once, without a halt. Use fail_pending where a running automat has to
// be halted first.
Next fail(Block* b, uint16_t error) {
  b->ErrorNumber = error;
  b->Step = kError;
  return Next::kRun;
}

// ErrorNumber stays untouched here, so the Error output appears only after the stop path has
// finished its halt or found that none is due.
Next fail_pending(Block* b, uint16_t error) {
  b->PendingError = error;
  b->Step = kStopPath;
  return Next::kRun;
}

// Hands the built list over and gives the object lock back: true when the
// manager took it, else the list lock is released too (retry next call).
bool hand_over(Block* b, McObj* obj, uint16_t count, uint16_t format, uint16_t flags) {
  // The caller holds both the list lock and the object lock. After a false the step is unchanged
  // and the list is built anew on the next call, so callers must change requests and ownership
  // only after a true.
  const uint16_t r = send_par_list(b->LatchedSlave, obj, count, format, flags, 0, kFb,
                                   mcACTION_PAR_LIST_LIB);
  unlockMcObj(obj);
  if (r != 0) {
    block_list_release(obj, &b->ParListToken);
    return false;
  }
  return true;
}

// The outputs made of the status word.
void clear_status(Block* b) {
  b->InternalRunning = b->InternalStandBy = 0;
  b->InternalInCam = b->InternalInComp = 0;
  b->InternalStateIndex = 0;
  b->InternalCamData = 0;
}

// The status word and the actual cam data index from the drive channel's
// read image, while the automat holds data of the automat blocks or none.
void refresh_status(Block* b) {
  const McObj* obj = mc_obj_of(b->LatchedSlave);
  if (b->InternalValid == 0 || obj == nullptr || obj->mc_mod == nullptr) return;
  // When another kind of block has put its data into the automat, the status outputs keep their
  // last values instead of following foreign data.
  if (!automat_data_usable(obj->CamAutDataFB)) return;
  const uint8_t* image = obj->mc_mod->read_image;
  // The offset comes from the cyclic read set-up. If the value would not fit into the image, the
  // previous status word is kept, while the cam data index below falls back to 0.
  if (b->StatusOffset + sizeof b->StatusWord <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&b->StatusWord, image + b->StatusOffset, sizeof b->StatusWord);
  }
  uint16_t cam_data = 0;
  if (b->CamDataOffset + sizeof cam_data <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&cam_data, image + b->CamDataOffset, sizeof cam_data);
  }
  // Undoes the packing of status_block_list. A word of 0x00010203 gives status 3, state index 2
  // and cam type 1, so the outputs show running and in compensation.
  b->StatusByte = static_cast<uint8_t>(b->StatusWord);
  b->CamType = static_cast<uint8_t>(b->StatusWord >> 16);
  if (b->StatusByte == 0) {
    clear_status(b);
    return;
  }
  b->InternalStateIndex = static_cast<uint8_t>(b->StatusWord >> 8);
  b->InternalCamData = cam_data;
  b->InternalInCam = b->CamType == 0 ? 1 : 0;
  b->InternalInComp = b->CamType != 0 ? 1 : 0;
  // A status byte other than 0, 1 and 3 leaves both flags as they were.
  if (b->StatusByte == kStatusStandBy) {
    b->InternalStandBy = 1;
    b->InternalRunning = 0;
  } else if (b->StatusByte == kStatusRunning) {
    b->InternalStandBy = 0;
    b->InternalRunning = 1;
  }
}

// ---- steps ----

Next step_idle(Block* b) {
  // Each new start begins from cleared results and requests. This also runs with Enable off, which
  // is how Busy and Valid finally drop after a stop.
  b->InternalValid = b->InternalBusy = b->InternalAborted = b->InternalError = 0;
  b->ErrorNumber = b->PendingError = 0;
  clear_status(b);
  b->InternalParLockDone = 0;
  b->OwnMotion = b->StartPending = b->LockPending = 0;
  std::memset(b->Request, 0, sizeof b->Request);
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->InternalBusy = 1;
  // From here on the steps work with the latched axis, so a later change of the Slave input cannot
  // redirect a running command. valid_frame detects the difference.
  b->LatchedSlave = b->Slave;
  McCheckSingle r{};
  r.latched = b->LatchedSlave;
  r.axis = b->Slave;
  r.flags = mcCHK_STARTUP;
  // The check has not finished. Step is still kIdle, so the whole step runs again on the next
  // call.
  if (CheckFunctSingle(&r) == 0) return Next::kEnd;
  if (r.result != 0) return fail(b, r.result);
  const McObj* obj = mc_obj_of(b->LatchedSlave);
  if (obj == nullptr) return fail(b, mcERR_AXIS_INVALID);
  // A deceleration that is no number is refused; a small one takes the
  // axis's default and a large one its limit.
  float d = b->Deceleration * static_cast<float>(obj->units_factor);
  // The product is tested as well as the input, because a finite deceleration can still overflow
  // to infinity when it is scaled.
  if (!finite_input(b->Deceleration) || !finite_input(d)) return fail(b, mcERR_INVALID_INPUT);
  CopyDecelLimit(b->LatchedSlave, &d);
  b->ScaledDeceleration = d;
  b->Step = kCreate;
  return Next::kRun;
}

// Builds the list that creates a bit block in the drive and lets it pack three status bytes into
// one word. Input i is masked to 8 bits and shifted by 8 * i, so the actual state (i = 1) lands in
// bits 8..15. The creation entry comes first, because the later ones address parameters of the
// block it creates. The mode is written last, after the inputs, masks and shifts.
void status_block_list(McObj* obj, uint16_t* count, uint8_t slot) {
  auto u16 = [&](uint16_t par_id, uint16_t v) { enterParListCommand(obj, count, &v, sizeof v, par_id); };
  auto u32 = [&](uint8_t parameter, uint32_t v) {
    enterParListCommand(obj, count, &v, sizeof v, VklParID(mcVKL_BIT, slot, parameter));
  };
  u16(mcPARID_FB_CREATE, VklParID(mcVKL_BIT, slot, kBitMode));
  const uint8_t roles[3] = {kRoleStatus, kRoleActualState, kRoleCamType};
  for (uint8_t i = 0; i < 3; ++i) {
    u16(VklParID(mcVKL_BIT, slot, static_cast<uint8_t>(kBitInput1 + i)), obj->par_id_table[roles[i]]);
  }
  for (uint8_t i = 0; i < 3; ++i) {
    u32(static_cast<uint8_t>(kBitMask1 + i), 255);
    u32(static_cast<uint8_t>(kBitShift1 + i), 8u * i);
  }
  u16(VklParID(mcVKL_BIT, slot, kBitMode), kBitModePack);
}

Next step_create(Block* b, McObj* obj) {
  if (b->Enable == 0) {
    b->Step = kIdle;
    return Next::kRun;
  }
  if (!block_list_take(obj, &b->ParListToken)) return Next::kEnd;
  // The third lock is taken only for the slot search. If it is busy, the two locks already held go
  // back, so that nothing stays blocked until the retry.
  if (lockMcModVkl(obj->mc_mod) == 0) {
    unlockMcObj(obj);
    block_list_release(obj, &b->ParListToken);
    return Next::kEnd;
  }
  uint8_t slot = 0;
  const uint16_t e = VklFindAlloc(nullptr, b->LatchedSlave, kFb, mcVKL_BIT, 1, &slot);
  unlockMcModVkl(obj->mc_mod);
  if (e != 0) {
    b->BitSlot = 0;
    unlockMcObj(obj);
    block_list_release(obj, &b->ParListToken);
    return fail(b, e);
  }
  // The slot is needed again in step_cyclic, where it forms the ParID of the packed output.
  b->BitSlot = slot;
  uint16_t count = 0;
  status_block_list(obj, &count, slot);
  if (!hand_over(b, obj, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL)) return Next::kEnd;
  b->Step = kCreateWait;
  return Next::kEnd;
}

Next step_create_wait(Block* b, McObj* obj) {
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return Next::kEnd;
  // The list lock is held from the hand-over until the list ends and must go back before the
  // result is looked at, since every outcome leaves this step.
  block_list_release(obj, &b->ParListToken);
  if (end != BlockListEnd::kDone) return fail(b, mcERR_INVALID_INPUT);
  b->Step = kCyclic;
  return Next::kRun;
}

Next step_cyclic(Block* b, McObj* obj) {
  // Asks for two values in the cyclic image: the packed status word (4 bytes) and the cam data
  // index (2 bytes). The offsets stored through these entries are the ones refresh_status reads
  // from.
  CyclicChannelEntry e[2] = {};
  e[0].par_id = VklParID(mcVKL_BIT, static_cast<uint8_t>(b->BitSlot), kBitOutput);
  e[0].size = 4;
  e[0].image_offset = &b->StatusOffset;
  e[0].record = &b->StatusRecord;
  e[0].position = &b->StatusPosition;
  e[1].par_id = obj->par_id_table[kRoleCamData];
  e[1].size = 2;
  e[1].image_offset = &b->CamDataOffset;
  e[1].record = &b->CamDataRecord;
  e[1].position = &b->CamDataPosition;
  const BlockCyclicRead r{b->Slave,         b->LatchedSlave, &b->Step,       &b->CyclicToken,
                          &b->ParListToken, b->Enable,       b->InternalBusy};
  uint16_t error = 0;
  switch (block_cyclic_read(r, e, 2, kFb, &error)) {
    case mcCYC_READY:
      b->InternalValid = 1;
      b->Step = kValid;
      return Next::kRun;
    case mcCYC_RELEASED:
      b->Step = kIdle;
      return Next::kRun;
    case mcCYC_ERROR:
    case mcCYC_REFUSED:
      return fail(b, error);
    default:
      return Next::kEnd;
  }
}

// Disabled while valid: the outputs of a valid block go, the stop path
// decides whether a halt is due.
Next disabled(Block* b) {
  b->InternalValid = b->InternalParLockDone = 0;
  clear_status(b);
  b->Step = kStopPath;
  return Next::kRun;
}

Next step_valid(Block* b, McObj* obj) {
  if (b->Enable == 0) return disabled(b);
  if (b->OwnMotion != 0) {
    if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(b, mcERR_DRIVE_ERRORSTOP);
    // step_command_wait set owner_counter to this block's counter. A different value means that
    // another command has taken the axis since, so the block reports an abort and does not touch
    // the motion.
    if (obj->owner_counter != b->CommandCounter) {
      b->InternalAborted = 1;
      b->Step = kAborted;
      return Next::kRun;
    }
  }
  // Previous holds the input as of the last call, so ParLockDone stays set until SetParLock has
  // been seen low.
  if (b->Previous[kLock] == 0) b->InternalParLockDone = 0;
  return Next::kEnd;
}

// The conflicting pairs of requests, in the order they are checked.
bool conflicting(const Block* b) {
  // Start, Restart, Stop and End exclude one another, and so do setting and resetting the same
  // signal. SetSignal1 with ResetSignal2 is allowed, as is a lock together with any other request.
  if (req(b, kStart) && (req(b, kEnd) || req(b, kRestart))) return true;
  if (req(b, kStart) && req(b, kStop)) return true;
  if (req(b, kRestart) && (req(b, kEnd) || req(b, kStop))) return true;
  if (req(b, kStop) && req(b, kEnd)) return true;
  for (uint8_t i = 0; i < 4; ++i) {
    if (req(b, static_cast<uint8_t>(kSet1 + i)) && req(b, static_cast<uint8_t>(kReset1 + i))) {
      return true;
    }
  }
  return false;
}

// Signal n sets bit n - 1: requests for signals 1 and 3 give 1 + 4 = 5.
uint8_t signal_mask(const Block* b, uint8_t first) {
  uint8_t mask = 0;
  for (uint8_t i = 0; i < 4; ++i) {
    if (req(b, static_cast<uint8_t>(first + i))) mask = static_cast<uint8_t>(mask | 1u << i);
  }
  return mask;
}

Next step_command(Block* b, McObj* obj) {
  if (b->Enable == 0) return disabled(b);
  // Contradictory requests take the stop path, so a running automat is halted before the error
  // shows. A start from an unsuitable state fails directly below and halts nothing.
  if (conflicting(b)) return fail_pending(b, kErrMultiple);
  const uint16_t state = obj->PLCopenAxisState;
  const bool start = req(b, kStart);
  const bool restart = req(b, kRestart);
  const bool end = req(b, kEnd);
  const bool lock = req(b, kLock);
  if (start && !automat_start_admitted(state)) return fail(b, mcERR_AXIS_STATE);
  if (restart && !start && state != mcSTATE_STANDSTILL) return fail_pending(b, mcERR_AXIS_STATE);
  if ((any_signal(b, kSet1) || any_signal(b, kReset1)) &&
      (state == 2049 || state == 2050 || state == 2052)) {
    return fail(b, mcERR_AXIS_STATE);
  }
  if (!block_list_take(obj, &b->ParListToken)) return Next::kEnd;
  // Refusals after this point hold two locks and must return both, whereas the checks above could
  // simply leave.
  auto refuse = [&](uint16_t error) {
    unlockMcObj(obj);
    block_list_release(obj, &b->ParListToken);
    return fail_pending(b, error);
  };
  // Checked under the object lock, immediately before the list is built, so that the test and the
  // list see the same data owner.
  if ((start || restart) && !automat_data_usable(obj->CamAutDataFB)) return refuse(kErrNoData);
  if (lock && b->LatchedParLock > kMaxParLock) return refuse(mcERR_INVALID_INPUT);
  uint16_t count = 0;
  // The entries made through put and direct bypass the shadow. Repeating a command with the same
  // value therefore still reaches the drive.
  CamAutList l(obj, &count, 1);
  if (start) {
    if (!enter_start_shift_reset(obj, b->LatchedSlave, &count, &b->ParListToken)) {
      // The requests are still set and the step is unchanged, so the start is tried again on the
      // next call.
      return Next::kEnd;
    }
    // Leaving torque control also gives the drive its configured
    // decelerations back.
    if (state == kStateTorque) enter_torque_exit(obj, b->LatchedSlave, &count, b->ScaledDeceleration);
    l.put(mcROLE_CA_COMMAND, kCmdStart);
  }
  bool end_sent = false;
  // A virtual axis gets a halt with the block's deceleration in place of the end command. Only the
  // end command makes the block give up its claim to the motion further down.
  if (end) {
    if (virtual_axis(b->LatchedSlave)) {
      l.put(kRoleHalt, b->ScaledDeceleration);
    } else {
      l.put(mcROLE_CA_COMMAND, kCmdEnd);
      end_sent = true;
    }
  }
  if (restart) l.put(mcROLE_CA_COMMAND, kCmdRestart);
  if (lock) l.direct(mcROLE_CA_LOCK, b->LatchedParLock);
  if (const uint8_t m = signal_mask(b, kSet1); m != 0) l.direct(kRoleSetSignals, m);
  if (const uint8_t m = signal_mask(b, kReset1); m != 0) l.direct(kRoleResetSignals, m);
  // A list with only signals or a parameter lock is not sent as a movement.
  const bool motion = start || restart || end;
  if (!hand_over(b, obj, count, mcPARLIST_FORMAT_SHADOW,
                 motion ? mcPARLIST_MOVEMENT : mcPARLIST_TAIL)) {
    return Next::kEnd;
  }
  if (start || restart) {
    obj->pending_state = kStateAutomat;
    // The new count identifies this start. It becomes the axis's owner_counter once the list is
    // done, and the later ownership tests compare against it.
    ++obj->cmd_counter;
    b->CommandCounter = obj->cmd_counter;
    b->StartPending = 1;
    b->OwnMotion = 1;
  }
  if (end_sent) b->OwnMotion = 0;
  b->LockPending = lock ? 1 : 0;
  // A Stop that arrived together with a signal or lock request was not part of this list. It is
  // kept, and valid_frame sends it down the stop path when the step is kValid again.
  const uint8_t stop = b->Request[kStop];
  std::memset(b->Request, 0, sizeof b->Request);
  b->Request[kStop] = stop;
  b->Step = kCommandWait;
  return Next::kEnd;
}

Next step_command_wait(Block* b, McObj* obj) {
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return Next::kEnd;
  block_list_release(obj, &b->ParListToken);
  const bool start = b->StartPending != 0;
  const bool lock = b->LockPending != 0;
  // The flags are copied and cleared before the result is evaluated, so no outcome can carry them
  // over to the next list.
  b->StartPending = b->LockPending = 0;
  switch (end) {
    case BlockListEnd::kDone:
      b->Step = kValid;
      if (lock) b->InternalParLockDone = 1;
      if (start) {
        if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
          fail(b, mcERR_DRIVE_ERRORSTOP);
        } else if (obj->PLCopenAxisState != kStateStopping) {
          obj->PLCopenAxisState = kStateAutomat;
          obj->owner_fb = kFb;
          obj->last_cmd_fb = kFb;
          obj->owner_counter = b->CommandCounter;
        }
      }
      break;
    case BlockListEnd::kError:
      fail_pending(b, mcERR_DRIVE_ERRORSTOP);
      break;
    default:
      b->InternalAborted = 1;
      b->Step = kAborted;
      break;
  }
  return Next::kEnd;
}

// The automat motion that this block started runs: disabling halts it.
bool own_motion_runs(const Block* b, const McObj* obj) {
  return b->OwnMotion != 0 && obj->owner_counter == b->CommandCounter;
}

// Common way out for Stop, End, a disabled block, a changed slave and pending errors. It halts the
// axis only if an automat runs there; otherwise it goes straight to the result. The order of the
// tests matters: a disabled block goes idle before an error or abort is reported, and a pending
// error wins over the Stop and End requests.
Next step_stop_path(Block* b, McObj* obj) {
  // Disabled, a halt is due only for the automat motion of this block; the
  // automat motion of another block is left alone.
  const bool automat = obj->PLCopenAxisState == kStateAutomat &&
                       (b->Enable != 0 || own_motion_runs(b, obj));
  if (b->Enable == 0 && !automat) {
    b->Step = kIdle;
    return Next::kRun;
  }
  if (b->PendingError != 0 && !automat) return fail(b, b->PendingError);
  if (b->InternalAborted != 0 && !automat) {
    b->Step = kAborted;
    return Next::kRun;
  }
  if (req(b, kStop) && !automat) return fail(b, mcERR_AXIS_STATE);
  const bool real = !virtual_axis(b->LatchedSlave);
  if (req(b, kEnd) && !automat) {
    const uint16_t s = obj->PLCopenAxisState;
    // The automat state 2051 lies in this range but cannot get here, as the enclosing test has
    // excluded it. Any other state from 2048 to 2303 refuses the End.
    if (s >= 2048 && s <= 2303) return fail(b, mcERR_AXIS_STATE);
    // A real drive gets the end command even though the axis is not in the automat state. For a
    // virtual axis there is nothing to halt, so the request is dropped.
    if (real) {
      b->Step = kCommand;
      return Next::kRun;
    }
    b->Request[kEnd] = 0;
    b->Step = kValid;
    return Next::kRun;
  }
  if (!block_list_take(obj, &b->ParListToken)) return Next::kEnd;
  const bool start = req(b, kStart);
  const bool restart = req(b, kRestart);
  const bool stop = req(b, kStop);
  const bool end = req(b, kEnd);
  if ((start && (end || stop)) || (restart && (end || stop)) || (stop && end)) {
    // The conflict is only noted. The halt below is still sent, and step_halt_end reports the
    // error afterwards.
    b->PendingError = kErrMultiple;
  }
  uint16_t count = 0;
  CamAutList l(obj, &count, 1);
  l.put(kRoleHalt, b->ScaledDeceleration);
  if (end && real) l.put(mcROLE_CA_COMMAND, kCmdEnd);
  if (!hand_over(b, obj, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_MOVEMENT)) {
    return Next::kEnd;
  }
  // The block gives up its claim once the halt is accepted, so step_valid no longer takes a later
  // change of owner for an abort.
  b->OwnMotion = 0;
  b->Request[kStop] = b->Request[kEnd] = 0;
  b->Step = kHaltWait;
  return Next::kEnd;
}

Next step_halt_wait(Block* b, McObj* obj) {
  const BlockListEnd end = block_list_poll(obj);
  if (end == BlockListEnd::kPending) return Next::kEnd;
  block_list_release(obj, &b->ParListToken);
  if (end == BlockListEnd::kRefused) {
    b->InternalAborted = 1;
    b->Step = kAborted;
    return Next::kRun;
  }
  // An error that led to the halt is kept in preference to the failure of the halt itself.
  if (end == BlockListEnd::kError && b->PendingError == 0) b->PendingError = mcERR_DRIVE_ERRORSTOP;
  b->Step = kHaltEnd;
  return Next::kRun;
}

Next step_halt_end(Block* b, McObj* obj) {
  const bool ours = obj->owner_counter == b->CommandCounter;
  if (b->LatchedSlave->move_subject != 0) {
    // The axis is still moving under this block's command, so the step repeats on each call until
    // move_subject is 0.
    if (ours) return Next::kEnd;
    // Another block took the axis over during the halt.
    if (b->Enable == 0) {
      b->Step = kIdle;
    } else if (b->PendingError != 0) {
      fail(b, b->PendingError);
    } else {
      b->InternalAborted = 1;
      b->Step = kAborted;
    }
    return Next::kEnd;
  }
  // Standstill is set only if the block still owns the axis and the automat state still stands.
  // Otherwise the state of a newer command would be overwritten.
  if (ours && obj->PLCopenAxisState == kStateAutomat) {
    obj->PLCopenAxisState = mcSTATE_STANDSTILL;
    obj->owner_fb = 0;
  }
  if (b->Enable == 0) {
    b->InternalValid = b->InternalBusy = 0;
    b->Step = kIdle;
  } else if (b->PendingError != 0) {
    fail(b, b->PendingError);
  } else if (b->InternalAborted != 0) {
    b->Step = kAborted;
  } else {
    b->Step = kValid;
  }
  return Next::kEnd;
}

Next step_aborted(Block* b) {
  b->InternalBusy = b->InternalError = b->InternalValid = 0;
  b->ErrorNumber = 0;
  clear_status(b);
  b->InternalParLockDone = 0;
  b->OwnMotion = 0;
  // CommandAborted stays on until Enable is taken away; only then can the block start over from
  // kIdle.
  if (b->Enable != 0) return Next::kEnd;
  b->InternalAborted = 0;
  b->Step = kIdle;
  return Next::kRun;
}

Next step_error(Block* b) {
  // An error can strike while a list or the cyclic set-up is in progress, so the locks go back
  // here, even if Enable stays on.
  release_slave_locks(b->LatchedSlave, &b->ParListToken, &b->CyclicToken);
  if (b->Enable != 0) return Next::kEnd;
  b->ErrorNumber = b->PendingError = 0;
  b->InternalError = b->InternalAborted = 0;
  b->Step = kIdle;
  return Next::kRun;
}

// The set-up runs from kIdle through kCreate, kCreateWait and kCyclic to kValid. From there
// requests lead to kCommand and kCommandWait, or to kStopPath, kHaltWait and kHaltEnd, and
// normally back to kValid. The idle, error and aborted steps come before the object lookup because
// they must also work without a usable slave.
Next run_step(Block* b) {
  const uint8_t step = b->Step;
  if (step == kIdle) return step_idle(b);
  if (step == kError) return step_error(b);
  if (step == kAborted) return step_aborted(b);
  McObj* obj = mc_obj_of(b->LatchedSlave);
  if (obj == nullptr) return fail(b, mcERR_AXIS_INVALID);
  switch (step) {
    case kCreate: return step_create(b, obj);
    case kCreateWait: return step_create_wait(b, obj);
    case kCyclic:
    case kCyclic + 1:
    case kCyclic + 2: return step_cyclic(b, obj);
    case kValid: return step_valid(b, obj);
    case kCommand: return step_command(b, obj);
    case kCommandWait: return step_command_wait(b, obj);
    case kStopPath: return step_stop_path(b, obj);
    case kHaltWait: return step_halt_wait(b, obj);
    case kHaltEnd: return step_halt_end(b, obj);
    default: return fail(b, mcERR_INVALID_INPUT);
  }
}

// The frame before the steps while the block is valid: a changed Slave
// goes through the stop path, and rising edges become requests.
void valid_frame(Block* b) {
  // The halt still goes to the old slave. Its list lock is returned first, as the step that would
  // have polled the list is abandoned. The two error tests keep this from restarting the stop path
  // on every call.
  if (b->Slave != b->LatchedSlave && b->ErrorNumber == 0 && b->PendingError == 0) {
    McObj* obj = mc_obj_of(b->LatchedSlave);
    if (obj != nullptr) block_list_release(obj, &b->ParListToken);
    b->PendingError = mcERR_AXIS_CHANGED;
    b->Step = kStopPath;
  }
  for (uint8_t i = 0; i < kInputs; ++i) {
    if (b->*kInputField[i] != 0 && b->Previous[i] == 0) {
      b->Request[i] = 1;
      // The value is taken at the edge, so changing ParLock while the request waits has no effect.
      if (i == kLock) b->LatchedParLock = b->ParLock;
    }
  }
  // Edges that arrive during another step stay in Request until the step is kValid. Commands are
  // tried before the stop path, so an End that comes with a signal travels in the same list.
  if (b->Step == kValid && (req(b, kStart) || req(b, kRestart) || req(b, kLock) ||
                            any_signal(b, kSet1) || any_signal(b, kReset1))) {
    b->Step = kCommand;
  }
  if (b->Step == kValid && (req(b, kEnd) || req(b, kStop))) b->Step = kStopPath;
}

}  // namespace

}  // namespace mc

// One cyclic call: edges are turned into requests, the steps run on the Internal fields, and the
// outputs are copied from those fields at the end. The block must keep being called after Enable
// drops, until Busy, CommandAborted and Error are all off; only then does it return at once.
extern "C" void MC_ZK_AutCommand(MC_ZK_AutCommand_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  if (b->Enable == 0 && b->Busy == 0 && b->CommandAborted == 0 && b->Error == 0) return;
  const uint8_t step_before = b->Step;
  const uint8_t aborted_before = b->InternalAborted;
  if (b->InternalAborted == 0 && b->Step != kIdle) {
    uint8_t state = b->Step;
    // The step is passed as a copy and taken over only when the check answers 0.
    if (checkNWStatus(b->LatchedSlave, b->LatchedSlave, &b->InternalBusy, &b->InternalError,
                      &b->ErrorNumber, &state, &b->InternalValid) == 0) {
      b->Step = state;
    }
  }
  // This is the output of the previous call. In the call that first reaches kValid it is still 0,
  // so edges are evaluated one call later.
  const bool valid = b->Valid != 0;
  if (valid && b->Step != kError) valid_frame(b);
  // Each step that changed the step byte and did not end the call is
  // followed by the next; the bound keeps a fault from looping for ever.
  for (int guard = 0; guard < 32; ++guard) {
    // Refreshed before every step, so a step that clears the status outputs has the last word.
    refresh_status(b);
    const uint8_t before = b->Step;
    if (run_step(b) == Next::kEnd || b->Step == before) break;
  }
  // While the block is valid, the inputs are simply remembered. During the set-up only low inputs
  // are recorded, so a Start raised together with Enable still counts as an edge once the block is
  // valid. An input held through an error or abort must go low first.
  if (b->Step == kAborted || b->Step == kError || valid) {
    for (uint8_t i = 0; i < kInputs; ++i) b->Previous[i] = b->*kInputField[i];
  } else if (b->Enable != 0) {
    for (uint8_t i = 0; i < kInputs; ++i) {
      if (b->*kInputField[i] == 0) b->Previous[i] = 0;
    }
  }
  const McObj* obj = mc_obj_of(b->LatchedSlave);
  const uint32_t owner = obj != nullptr ? uint32_t{obj->owner_fb} << 16 : 0;
  // Compared with the step at entry, so an error that lasts is traced once. The value carries the
  // owner in the upper 16 bits: owner 5 and error 29256 give 5 * 65536 + 29256 = 356936.
  if (b->Step == kError && step_before != kError) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{kFb} << 16), b->LatchedSlave,
                      b->ErrorNumber | owner);
  }
  if (b->InternalAborted != 0 && aborted_before == 0) {
    writeNetTraceInfo(McTraceFbAborted | (uint32_t{kFb} << 16), b->LatchedSlave, owner);
  }
  // An error overrides the other results within the same call. A PendingError does not count here,
  // so Valid can stay on during the halt.
  if (b->ErrorNumber != 0) {
    b->InternalError = 1;
    b->InternalValid = b->InternalBusy = b->InternalAborted = b->InternalParLockDone = 0;
    clear_status(b);
  }
  b->ErrorID = b->ErrorNumber;
  b->Valid = b->InternalValid;
  b->Busy = b->InternalBusy;
  b->CommandAborted = b->InternalAborted;
  b->Error = b->InternalError;
  b->Running = b->InternalRunning;
  b->StandBy = b->InternalStandBy;
  b->ParLockDone = b->InternalParLockDone;
  b->InCam = b->InternalInCam;
  b->InCompensation = b->InternalInComp;
  b->ActualStateIndex = b->InternalStateIndex;
  b->ActualCamDataIndex = b->InternalCamData;
}
