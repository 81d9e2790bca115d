// MC_Home (see mc_home.h).
#include "mc_home.h"

#include <cstring>

#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_endless_pos.h"
#include "mc_frame.h"
#include "mc_modulo.h"
#include "mc_units.h"
#include "moviq/byte_access.h"

namespace mc {

// HomingMode -> what the block writes before the drive's homing starts.
const McHomingModeRow kHomingModeTable[mcHOMING_MODE_LAST + 1] = {
    {McHomingWrite::kConfigured, 0, 0, 0},  // 0: the axis's configured homing
    {McHomingWrite::kBoth, 0, 0, 1},        // 1
    {McHomingWrite::kBoth, 2, 0, 1},        // 2
    {McHomingWrite::kBoth, 4, 0, 1},        // 3
    {McHomingWrite::kBoth, 5, 0, 0},        // 4
    {McHomingWrite::kBoth, 0, 1, 1},        // 5
    {McHomingWrite::kBoth, 133, 0, 0},      // 6
    {McHomingWrite::kNone, 0, 0, 1},        // 7: the period offset, set by the library
    {McHomingWrite::kBoth, 1, 0, 1},        // 8
    {McHomingWrite::kBoth, 7, 1, 0},        // 9
    {McHomingWrite::kBoth, 135, 1, 0},      // 10
    {McHomingWrite::kNone, 0, 0, 0},        // 11: restore from the endless-position record
    {McHomingWrite::kNone, 0, 0, 0},        // 12: the drive initialises its homing and starts
    {McHomingWrite::kModeOnly, 9, 0, 1},    // 13
    {McHomingWrite::kModeOnly, 10, 0, 1},   // 14
};

namespace {

using Instance = MC_Home_typ;

// The homing-mode bytes with which a real axis may home with its
// controller off.
constexpr uint8_t kModeBytesControllerOff[] = {0, 5, 7, 133, 135};
constexpr uint8_t kModeByteDirect = 5;  // the restore sets the position directly

// The encoder position data block comes in segments of six bytes.
constexpr uint32_t kSegment = 6;
constexpr uint32_t kSegments = 5;
// One entry for ParID 999, five for the segments and one for the last segment: 1 + 5 + 1 = 7, so
// the list takes 7 x 8 = 56 bytes. The count is not derived from kSegments; change both together.
constexpr uint32_t kReadListEntries = 7;
constexpr uint32_t kReadEntrySize = 8;  // format 0: u16 ParID, 2 reserved, u32 address

// The states in which the block must still own the axis.
bool owning_state(uint8_t s) {
  // mcHOME_START and mcHOME_ENC_SELECT are left out on purpose: ownership is taken only once the
  // manager accepts the request sent there, and a restore on a real axis reaches mcHOME_ENC_SELECT
  // without ever having owned the axis. Listing them would make MC_Home abort a command that is
  // still waiting to begin.
  switch (s) {
    case mcHOME_RUNNING: case mcHOME_ENC_SELECT_WAIT: case mcHOME_ENC_READ_WAIT:
    case mcHOME_RESTORE: case mcHOME_RESTORE_WAIT: case mcHOME_READ_STATUS:
    case mcHOME_EVAL_STATUS:
      return true;
    default:
      return false;
  }
}

// Working data of a single call, rebuilt by MC_Home from the instance each time. Whatever a later
// call needs, such as the state, the tokens and the latched inputs, has to live in the instance.
struct Call {
  Instance* p;
  MOVIQAXIS_typ* a = nullptr;  // the latched axis
  McObj* obj = nullptr;
  uint16_t event = 0;          // traced at the end of the call
};

bool virtual_axis(const Call& c) { return c.a->obj_type == ncV_AXIS; }
bool simulated(const Call& c) { return c.a->sim_on != 0 || c.a->sim_kind != 0; }
uint8_t* axis_bytes(const Call& c) { return reinterpret_cast<uint8_t*>(c.a); }
int32_t actual_position(const Call& c) {
  return static_cast<int32_t>(moviq::get_u32le(axis_bytes(c) + mcAX_MON_POSITION));
}
// start sets ExecuteSeen, and MC_Home clears it when it sees Execute low. Execute high with
// ExecuteSeen still 0 therefore means a fresh rising edge, even while the previous command is
// running.
bool new_command(const Call& c) { return c.p->ExecuteSeen == 0 && c.p->Execute != 0; }
// Execute fell and rose again since the start: the command starts over.
bool restart_on_new_command(Call& c) {
  if (!new_command(c)) return false;
  // The callers return kNext on true, so start runs in the same call and latches the inputs anew.
  c.p->State = mcHOME_IDLE;
  return true;
}

void release_list(Call& c) {
  // Token 0 stands for "no list lock held", which makes repeated releases harmless; fail paths and
  // error_state may both come through here.
  if (c.p->ParListToken != 0 && c.obj != nullptr) unlockMcObjParArray(c.obj, c.p->ParListToken);
  c.p->ParListToken = 0;
}

// Ends the command with an error. Returning kNext lets error_state run in the same call, and that
// state releases the parameter list and takes the axis out of Homing, so callers need not do
// either. The object lock is not handled there: a caller holding it must unlock first.
McStep fail(Call& c, uint16_t error_id) {
  c.p->InternalErrorID = error_id;
  c.p->ErrorFlag = 1;
  c.p->Busy = 0;
  c.p->State = mcHOME_ERROR;
  c.event = McTraceFbError;
  return McStep::kNext;
}

// Another block took the axis, or it is being stopped.
McStep abort(Call& c) {
  // The axis state and the owner fields stay untouched, because they may already belong to the
  // block that took over. The list lock is this block's own and is given back here, since an abort
  // goes to mcHOME_FINISHED without passing through error_state.
  c.p->State = mcHOME_FINISHED;
  c.p->CommandAborted = 1;
  c.p->AbortedFlag = 1;
  c.p->DoneFlag = 0;
  c.p->Busy = 0;
  c.event = McTraceFbAborted;
  release_list(c);
  return McStep::kWait;
}

// Stopping aborts, Errorstop fails: the checks of the states that wait on
// the drive. True when the command ended.
bool stopped(Call& c, McStep* s) {
  // *s is written only when the result is true, so callers may read it only then. c.obj must not
  // be null, which step checks before it calls a state handler.
  const uint16_t st = c.obj->PLCopenAxisState;
  if (st == mcAXSTATE_STOPPING) {
    *s = abort(c);
    return true;
  }
  if (st == mcSTATE_ERRORSTOP) {
    *s = fail(c, mcERR_HOMING_NOT_POSSIBLE);
    return true;
  }
  return false;
}

// The block becomes the axis's owner; the caller holds the object lock.
void become_owner(Call& c) {
  c.obj->PLCopenAxisState = mcAXSTATE_HOMING;
  c.obj->owner_fb = mcFB_HOME;
  // owner_fb alone cannot tell two MC_Home instances on the same axis apart. The counter can: if
  // this block stored 3 and another instance takes the axis, the counter reads 4 and MC_Home
  // aborts this one on its next call.
  ++c.obj->owner_counter;
  c.p->OwnerCount = c.obj->owner_counter;
}

void clear_owner(McObj* obj) {
  obj->owner_fb = 0;
  obj->owner_counter = 0;
}

uint16_t rest_state(const Call& c) {
  // A virtual axis counts as enabled whatever ctrl_on says, so it rests in Standstill.
  return c.a->ctrl_on != 0 || virtual_axis(c) ? mcSTATE_STANDSTILL : mcSTATE_DISABLED;
}

// The drive reported failure: Errorstop, the owner cleared.
McStep drive_failed(Call& c) {
  // Without the lock nothing has changed yet, so the calling state is kept and the same failure is
  // evaluated again in the next call. The axis state is set before fail, because error_state only
  // replaces Homing and so leaves Errorstop standing.
  if (lockMcObj(c.obj) == 0) return McStep::kWait;
  c.obj->PLCopenAxisState = mcSTATE_ERRORSTOP;
  clear_owner(c.obj);
  unlockMcObj(c.obj);
  return fail(c, mcERR_HOMING_NOT_POSSIBLE);
}

// The homing is complete; the caller holds the object lock.
McStep finish(Call& c) {
  c.obj->PLCopenAxisState = rest_state(c);
  // Done is the output of this call, DoneFlag the memory from which finished repeats it. Setting
  // both shows Done for one call even if Execute has already fallen.
  c.p->Done = 1;
  c.p->DoneFlag = 1;
  c.p->Busy = 0;
  clear_owner(c.obj);
  // The mark is set for every homing that ends here; HomingMode 7 ends in offset_wait and leaves
  // it alone.
  c.obj->modulo.EndlessPosHomed = 1;
  c.p->State = mcHOME_FINISHED;
  return McStep::kWait;
}

// The admission check of the states that start the drive: kStay while the
// axis start-up runs, kRefused after the block failed with its ErrorID.
McAdmit admit(Call& c) {
  McCheckSingle q{};
  q.latched = c.p->LatchedAxis;
  q.axis = c.p->Axis;
  q.flags = mcCHK_AXIS_CHANGED | mcCHK_STARTUP;
  // A return of 0 means the check has no verdict yet, so q.result may be read only after a nonzero
  // return.
  if (CheckFunctSingle(&q) == 0) return McAdmit::kStay;
  if (q.result != 0) {
    fail(c, q.result);
    return McAdmit::kRefused;
  }
  return McAdmit::kAdmitted;
}

// Takes the parameter list and the object lock; false leaves both free.
bool take_both_locks(Call& c) {
  // The list comes first and is handed back if the object lock is taken, so a block that has to
  // wait never sits on the list. The token goes straight into the instance, where it survives
  // until a later call releases it.
  if (!par_list_free(c.obj) || lockMcObjParArray(c.obj, &c.p->ParListToken) == 0) return false;
  if (lockMcObj(c.obj) == 0) {
    release_list(c);
    return false;
  }
  return true;
}

// A one-entry list (format 254) of a 2- or 4-byte value; the McNcaction result.
uint16_t send_one_entry(Call& c, uint16_t par_id, const void* value, uint8_t length) {
  // The caller must hold the list lock, as the entry is built in the list area shared by the
  // blocks of the axis. The value is only sent here; the wait states watch done, error and refused
  // for the outcome.
  uint16_t count = 0;
  enterParListCommand(c.obj, &count, value, length, par_id);
  return send_par_list(c.a, c.obj, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, 0,
                       mcFB_HOME);
}

// ---- state 0 to 3 ----

McStep start(Call& c) {
  Instance* p = c.p;
  if (p->Execute == 0) return McStep::kWait;
  // Set before the axis is checked, so that a refused command also counts as seen and is not
  // started again while Execute stays high.
  p->ExecuteSeen = 1;
  uint16_t error_id = 0;
  if (axisValid(p->Axis, p->LatchedAxis, &error_id) == 0) return fail(c, error_id);
  p->Busy = 1;
  p->LatchedAxis = p->Axis;
  // MC_Home filled the call from the previously latched axis. Both pointers have to follow the new
  // one before the states that run later in this same call use them.
  c.a = p->LatchedAxis;
  c.obj = mc_obj_of(c.a);
  // The axis states are compared by number: any state above Standstill counts as busy or faulty
  // and refuses the homing.
  if (c.obj->PLCopenAxisState > mcSTATE_STANDSTILL) return fail(c, mcERR_MOVE_NOT_ALLOWED);
  // Position and mode are copied so that changes at the inputs during the homing have no effect
  // until the next rising Execute.
  p->LatchedPosition = p->Position;
  p->LatchedMode = p->HomingMode;
  p->DoneFlag = p->AbortedFlag = p->ErrorFlag = 0;
  p->InternalErrorID = 0;
  p->State = mcHOME_CONVERT;
  return McStep::kNext;
}

McStep convert(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (restart_on_new_command(c)) return McStep::kNext;
  // 0 means that the initialisation is still running, 1 that it is complete, and any other value
  // is itself the ErrorID to report. The conversion below needs the axis's modulo data and
  // therefore waits for the 1.
  const uint16_t d = initDone(c.a);
  if (d == 0) return McStep::kWait;
  if (d != 1) return fail(c, d);
  const McModuloData& m = c.obj->modulo;
  if (!position_to_drive(p->LatchedPosition, m, &p->TargetUnits)) {
    return fail(c, mcERR_INVALID_INPUT);
  }
  p->State = mcHOME_SELECT;
  return McStep::kNext;
}

// HomingMode 11: the valid copy of the record into the working words.
McStep select_restore(Call& c) {
  McModuloData& m = c.obj->modulo;
  // When the lock is taken the state stays mcHOME_SELECT and select_mode runs again from its top.
  // That is harmless, since HomingMode 11 writes nothing into the axis structure.
  if (lockMcObj(c.obj) == 0) return McStep::kWait;
  auto* record = static_cast<uint8_t*>(m.endless_record);
  const bool valid = record != nullptr && select_endless_pos_copy(record);
  if (record != nullptr) m.endless_valid = valid ? 1 : 0;
  if (!valid) {
    unlockMcObj(c.obj);
    return fail(c, mcERR_PERMANENT_VARIABLE);
  }
  // The record is a byte area, so its first four words are read as little-endian values, at
  // offsets 0, 4, 8 and 12.
  for (uint32_t i = 0; i < 4; ++i) {
    m.words[i] = static_cast<int32_t>(moviq::get_u32le(record + 4 * i));
  }
  // These axes have no encoder data to read and go straight to the restore. mcHOME_RESTORE is an
  // owning state, so ownership must be taken here; on a real axis select_encoder_data takes it.
  if (virtual_axis(c) || simulated(c)) {
    become_owner(c);
    c.p->State = mcHOME_RESTORE;
  } else {
    c.p->State = mcHOME_ENC_SELECT;
  }
  unlockMcObj(c.obj);
  return McStep::kNext;
}

McStep select_mode(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  McStep s;
  if (stopped(c, &s)) return s;
  // This check must stay ahead of the table access, which has exactly mcHOMING_MODE_LAST + 1 rows.
  if (p->LatchedMode > mcHOMING_MODE_LAST) return fail(c, mcERR_INVALID_INPUT);
  const McHomingModeRow& row = kHomingModeTable[p->LatchedMode];
  const int32_t period = c.obj->modulo.period;
  // A period of 0 means a non-modulo axis and skips the check. With a period of 36000, a target of
  // 36000 is accepted and 36001 is refused.
  if (row.position_check != 0 && period != 0 && p->TargetUnits > period) {
    return fail(c, mcERR_OUTSIDE_PERIOD);
  }
  uint8_t* b = axis_bytes(c);
  switch (row.write) {
    case McHomingWrite::kConfigured:
      b[mcAX_HOMING_MODE] = c.obj->homing_mode;
      b[mcAX_HOMING_OPTION4] = c.obj->homing_option;
      break;
    case McHomingWrite::kBoth:
      b[mcAX_HOMING_MODE] = row.mode_byte;
      b[mcAX_HOMING_OPTION4] = row.option;
      break;
    case McHomingWrite::kModeOnly:
      b[mcAX_HOMING_MODE] = row.mode_byte;
      break;
    case McHomingWrite::kNone:
      break;
  }
  // Only HomingModes 7 and 11 branch off; mode 12 also goes to mcHOME_START, where start_drive
  // picks a different action for it.
  switch (p->LatchedMode) {
    case mcHOMING_MODE_OFFSET:
      p->State = mcHOME_OFFSET;
      return McStep::kNext;
    case mcHOMING_MODE_RESTORE:
      return select_restore(c);
    default:
      p->State = mcHOME_START;
      return McStep::kNext;
  }
}

McStep start_drive(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (restart_on_new_command(c)) return McStep::kNext;
  McStep s;
  if (stopped(c, &s)) return s;
  switch (admit(c)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  const uint8_t mode = p->LatchedMode;
  if (virtual_axis(c)) {
    // HomingModes 7 and 11 never get here, so these three are the only modes a virtual axis can
    // start through this state.
    if (mode != 0 && mode != 1 && mode != mcHOMING_MODE_INIT_START) {
      return fail(c, mcERR_INVALID_INPUT);
    }
  } else if (c.a->ctrl_on == 0) {
    // The byte checked is the one select_mode has just put into the axis structure. With the
    // controller off, HomingMode 6 wrote 133 and passes, while HomingMode 2 wrote 2 and is
    // refused. For mode 0 it is the configured byte, for mode 12 whatever was there before.
    const uint8_t byte = axis_bytes(c)[mcAX_HOMING_MODE];
    bool allowed = false;
    for (uint8_t m : kModeBytesControllerOff) allowed = allowed || m == byte;
    if (!allowed) return fail(c, mcERR_CONTROLLER_OFF);
  }
  if (lockMcObj(c.obj) == 0) return McStep::kWait;
  uint16_t result;
  if (mode == mcHOMING_MODE_INIT_START) {
    result = McNcaction(c.a, mcSUBJECT_HOMING, mcACTION_HOMING_INIT_START, mcFB_HOME);
  } else {
    // The position must be in the axis structure before the start is requested. Mode 12 leaves the
    // field as it is.
    moviq::put_u32le(axis_bytes(c) + mcAX_HOMING_POSITION, static_cast<uint32_t>(p->TargetUnits));
    result = McNcaction(c.a, mcSUBJECT_HOMING, mcACTION_HOMING_START, mcFB_HOME);
  }
  // A refused request changes neither owner nor state, so the start is tried again in the next
  // call. An accepted one makes the block the owner under the same lock, so no other block can
  // slip in between.
  if (result == 0) {
    become_owner(c);
    p->State = mcHOME_RUNNING;
  }
  unlockMcObj(c.obj);
  return McStep::kWait;
}

// ---- following the drive: states 4, 14 and 15 ----

McStep running(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (p->Axis != p->LatchedAxis) return fail(c, mcERR_AXIS_CHANGED);
  if (restart_on_new_command(c)) return McStep::kNext;
  // The request is made to look answered, with the active bit set. On a real axis eval_status
  // therefore sees "still homing" and goes to mcHOME_READ_STATUS, which fetches the true bits; on
  // a virtual axis the bit is ignored and the homing can complete at once.
  if (c.a->homed == 1 || virtual_axis(c)) {
    // One real status read follows on a real axis.
    c.a->request.status = c.a->request.par_id;
    p->StatusBits |= mcGENERAL_HOMING_ACTIVE;
    p->State = mcHOME_EVAL_STATUS;
    return McStep::kNext;
  }
  // While the manager still has a request in progress there is nothing to ask the drive. Once it
  // is idle and the axis is not yet homed, the status is polled.
  if (c.a->move_subject != 0) return McStep::kWait;
  p->State = mcHOME_READ_STATUS;
  return McStep::kNext;
}

McStep read_status(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  McStep s;
  if (stopped(c, &s)) return s;
  if (!take_both_locks(c)) return McStep::kWait;
  // The answer goes directly into the instance, so the instance must stay at its address until
  // eval_status has seen the answer.
  c.a->request.data = &p->StatusBits;
  c.a->request.par_id = mcPAR_GENERAL_STATUS;
  // Cleared before the request is sent, so that the answer of an earlier read is not taken for
  // this one.
  c.a->request.status = 0;
  if (McNcaction(c.a, mcSUBJECT_READ_PARID, mcACTION_READ_PARID, mcFB_HOME) == 0) {
    p->State = mcHOME_EVAL_STATUS;
  } else {
    // The state is kept, so the read is repeated in the next call, and other blocks can use the
    // list in between.
    release_list(c);
  }
  unlockMcObj(c.obj);
  return McStep::kWait;
}

// The homing of the drive ended well: the commanded position follows the
// actual one, and an axis with a record gets it written.
McStep complete(Call& c) {
  // eval_status calls this with the object lock held and unlocks afterwards, so every path here,
  // finish included, works under that lock.
  const int32_t x = actual_position(c);
  InitCommandedOffsetAndPosition(c.obj, x);
  McModuloData& m = c.obj->modulo;
  if (m.endless_record == nullptr) return finish(c);
  if (virtual_axis(c)) {
    m.words[0] = x;
    write_endless_pos_record(c.obj);
    return finish(c);
  }
  // A real axis with a record is not done yet: Done waits until the encoder data has been read and
  // read_encoder_wait has written the record.
  c.p->State = mcHOME_ENC_SELECT;
  return McStep::kNext;
}

McStep eval_status(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (p->Axis != p->LatchedAxis) return fail(c, mcERR_AXIS_CHANGED);
  // status equal to the requested ParID means answered, 0xFFFF means failed, anything else means
  // still under way. The list lock is held until one of the first two shows up.
  const uint16_t answer = c.a->request.status;
  if (answer == 0xFFFF) {
    release_list(c);
    return drive_failed(c);
  }
  if (answer != c.a->request.par_id) return McStep::kWait;
  release_list(c);
  const bool real = !virtual_axis(c);
  // StatusBits is valid only from here on, after the answer. As long as the active bit is set,
  // this state and mcHOME_READ_STATUS alternate.
  if (real && (p->StatusBits & mcGENERAL_HOMING_ACTIVE) != 0) {
    p->State = mcHOME_READ_STATUS;
    return McStep::kNext;
  }
  const NcObjRecord* h = c.a->nc_obj;
  // Once the drive is no longer homing, the done bit of the axis's channel decides between success
  // and failure. A missing module or a channel out of range counts as not done. Virtual axes skip
  // this test.
  const bool done_bit = h->module != nullptr && h->channel < ncMOD_CHANNELS &&
                        (h->module->status[h->channel].status & ncSTAT_HOMING_DONE) != 0;
  if (real && !done_bit) return drive_failed(c);
  // Waiting here is repeatable: request.status and StatusBits keep their values, so the next call
  // arrives at the same point, and the second release_list finds token 0.
  if (c.a->homed != 1 || lockMcObj(c.obj) == 0) return McStep::kWait;
  const McStep s = complete(c);
  unlockMcObj(c.obj);
  return s;
}

// ---- the encoder position data: states 5 to 8 ----

McStep select_encoder_data(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (p->Axis != p->LatchedAxis) return fail(c, mcERR_AXIS_CHANGED);
  McStep s;
  if (stopped(c, &s)) return s;
  if (!take_both_locks(c)) return McStep::kWait;
  // Position data block 0 is selected first; the read list that follows fetches whichever block
  // ParID 1219 points to.
  const uint16_t index = 0;
  if (send_one_entry(c, mcPAR_POS_DATA_INDEX, &index, sizeof index) == 0) {
    // For a restore this is the first time the block owns the axis. After a drive homing it takes
    // ownership again, and the raised counter is stored in OwnerCount, so the check in MC_Home
    // still matches.
    become_owner(c);
    p->State = mcHOME_ENC_SELECT_WAIT;
  } else {
    release_list(c);
  }
  unlockMcObj(c.obj);
  return McStep::kWait;
}

McStep select_encoder_wait(Call& c) {
  c.p->Busy = 1;
  const ParList& l = c.obj->par_list;
  if (l.done != 0) {
    // The list lock is kept on success, because the read list is built in the same list area next.
    c.p->State = mcHOME_ENC_READ;
    return McStep::kNext;
  }
  if (l.error != 0 || l.refused != 0) {
    release_list(c);
    return fail(c, mcERR_PAR_LIST_TRANSFER);
  }
  return McStep::kWait;
}

}  // namespace

// The caller must hold the list lock, since the entries overwrite the axis's list area. The
// buffers are filled only when the transfer completes, so they must outlive this call;
// read_encoder_data passes members of the axis object for that reason.
void build_pos_data_read_list(McObj* obj, EncPosDataBlock* destination, uint32_t* answer) {
  auto* e = reinterpret_cast<uint8_t*>(obj->par_list.entries);
  auto* block = reinterpret_cast<uint8_t*>(destination);
  auto put = [&](uint32_t i, uint16_t par_id, void* target) {
    uint8_t* entry = e + i * kReadEntrySize;
    moviq::put_u16le(entry, par_id);
    moviq::put_u16le(entry + 2, 0);
    // An entry holds a 32-bit address. The cast loses nothing on the target, where the size
    // asserts on MC_Home_typ already require 4-byte pointers.
    moviq::put_u32le(entry + 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)));
  };
  put(0, mcPAR_POS_DATA_BLOCK, answer);
  // Entries 1 to 5 fill the block at offsets 0, 6, 12, 18 and 24; the last segment, entry 6, goes
  // to offset 30. The order matters, as the drive is read segment by segment.
  for (uint32_t k = 0; k < kSegments; ++k) put(1 + k, mcPAR_READ_SEGMENT, block + k * kSegment);
  put(1 + kSegments, mcPAR_READ_LAST_SEGMENT, block + kSegments * kSegment);
  ParList& l = obj->par_list;
  l.first_entry = e;
  l.length = kReadListEntries * kReadEntrySize;
  l.format = ncPARLIST_F_ADDRESS;
  l.flags = mcPARLIST_TAIL;
  l.tail_count = 0;
}

namespace {

McStep read_encoder_data(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  McStep s;
  if (stopped(c, &s)) return s;
  if (lockMcObj(c.obj) == 0) return McStep::kWait;
  build_pos_data_read_list(c.obj, &c.obj->enc_data, &c.obj->enc_data_answer);
  c.a->request.data = &c.obj->par_list;
  // A refused read is sent again next call; the block keeps the list lock
  // meanwhile, so that no other list takes the list area.
  if (McNcaction(c.a, mcSUBJECT_PAR_LIST, mcACTION_PAR_LIST_READ, mcFB_HOME) == 0) {
    p->State = mcHOME_ENC_READ_WAIT;
  }
  unlockMcObj(c.obj);
  return McStep::kWait;
}

McStep read_encoder_wait(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  const ParList& l = c.obj->par_list;
  if (l.error != 0 || l.refused != 0) {
    release_list(c);
    return fail(c, mcERR_DRIVE_ERRORSTOP);
  }
  // The list lock is released only after the object lock is obtained, so a call that has to wait
  // finds done unchanged next time.
  if (l.done == 0 || lockMcObj(c.obj) == 0) return McStep::kWait;
  release_list(c);
  McModuloData& m = c.obj->modulo;
  const bool restoring = p->LatchedMode == mcHOMING_MODE_RESTORE;
  m.mt_range = c.obj->enc_data.MtRangeRevs;
  if (!virtual_axis(c)) {
    const auto offset =
        static_cast<int32_t>(moviq::get_u32le(axis_bytes(c) + mcAX_HOMING_OFFSET));
    // The last argument tells the setup whether this is a restore or a homing that has just ended.
    // The range setup must come before the record is written and before restore computes its
    // reference.
    const uint16_t error_id =
        EncoderRangeSetup(c.obj, actual_position(c), offset, restoring ? 1 : 0);
    if (error_id != 0) {
      unlockMcObj(c.obj);
      return fail(c, error_id);
    }
  }
  write_endless_pos_record(c.obj);
  McStep s = McStep::kNext;
  if (restoring) {
    // Ownership continues into the restore, which does not take it again.
    p->State = mcHOME_RESTORE;
  } else {
    s = finish(c);
  }
  unlockMcObj(c.obj);
  return s;
}

// ---- the restore: states 9 and 10 ----

McStep restore(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (restart_on_new_command(c)) return McStep::kNext;
  switch (admit(c)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  if (lockMcObj(c.obj) == 0) return McStep::kWait;
  McModuloData& m = c.obj->modulo;
  uint8_t* b = axis_bytes(c);
  if (virtual_axis(c) || simulated(c)) {
    // Without a real encoder the recorded position is simply commanded as the home position.
    b[mcAX_HOMING_MODE] = 0;
    moviq::put_u32le(b + mcAX_HOMING_POSITION, static_cast<uint32_t>(m.words[0]));
  } else {
    // The corrections start from the record's words on every attempt, so
    // that a start the manager refuses is repeated with the same reference.
    const auto* record = static_cast<const uint8_t*>(m.endless_record);
    for (uint32_t i = 0; i < 4; ++i) {
      m.words[i] = static_cast<int32_t>(moviq::get_u32le(record + 4 * i));
    }
    int32_t reference;
    // The reference depends on the kind of axis: a modulo axis goes through the multiturn
    // correction, a non-modulo axis with a wide encoder range through GetRefOffsetGTDINT, and the
    // remaining ones through the corrected offset in words[3].
    if (m.period != 0) {
      CorrectMTDiff(c.obj, m.words[0]);
      reference = MTRestoreReference(*c.obj);
    } else if (m.enc_range_wide != 0) {
      reference = GetRefOffsetGTDINT(*c.obj, m.words[0], m.words[3]);
    } else {
      CorrectRefOffset(c.obj);
      reference = m.words[3];
    }
    m.restore_ref_pos = reference;
    moviq::put_u32le(b + mcAX_HOMING_POSITION, static_cast<uint32_t>(reference));
    b[mcAX_HOMING_MODE] = kModeByteDirect;
  }
  if (McNcaction(c.a, mcSUBJECT_HOMING, mcACTION_HOMING_START, mcFB_HOME) == 0) {
    p->State = mcHOME_RESTORE_WAIT;
  }
  unlockMcObj(c.obj);
  return McStep::kWait;
}

McStep restore_wait(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (p->Axis != p->LatchedAxis) return fail(c, mcERR_AXIS_CHANGED);
  if (restart_on_new_command(c)) return McStep::kNext;
  if (c.a->homed != 1) {
    // Errorstop stays as the axis state; only the owner is cleared, so that a later command does
    // not find a stale one.
    if (c.obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
      if (lockMcObj(c.obj) == 0) return McStep::kWait;
      clear_owner(c.obj);
      unlockMcObj(c.obj);
      return fail(c, mcERR_HOMING_NOT_POSSIBLE);
    }
    return McStep::kWait;
  }
  if (lockMcObj(c.obj) == 0) return McStep::kWait;
  const int32_t x = actual_position(c);
  McModuloData& m = c.obj->modulo;
  InitCommandedOffsetAndPosition(c.obj, x);
  if (virtual_axis(c) || simulated(c)) {
    m.words[0] = x;
  } else if (m.period != 0 || m.enc_range_wide == 0) {
    // c = x - phase x s, in the wrapping arithmetic of drive positions.
    const auto phase = static_cast<uint32_t>(RecoverMTPhase(*c.obj));
    const bool negative = c.obj->enc_data.CountDir == mcCOUNT_DIR_NEGATIVE;
    // With x = 1000 and a phase of 300, a positive count direction gives endless = 700 and
    // words[0] = 300; a negative one gives endless = 1300 and words[0] = -300. The unsigned types
    // make an overflow wrap instead of being undefined.
    const uint32_t endless = static_cast<uint32_t>(x) - (negative ? 0u - phase : phase);
    m.endless_offset = static_cast<int32_t>(endless);
    m.words[0] = static_cast<int32_t>(static_cast<uint32_t>(x) - endless);
  }
  const McStep s = finish(c);
  unlockMcObj(c.obj);
  return s;
}

// ---- HomingMode 7: states 11 and 12 ----

McStep set_offset(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (lockMcObj(c.obj) == 0) return McStep::kWait;
  McModuloData& m = c.obj->modulo;
  // Computed from the present actual position on each attempt, so if the list is busy or the send
  // is refused, the next call works with a current value.
  ModuloSetOffset(&m, actual_position(c), p->TargetUnits);
  if (par_list_free(c.obj) && lockMcObjParArray(c.obj, &p->ParListToken) != 0) {
    const uint16_t par_id = c.obj->par_id_table[mcROLE_PERIOD_OFFSET];
    if (send_one_entry(c, par_id, &m.act_period_offset, sizeof m.act_period_offset) == 0) {
      p->State = mcHOME_OFFSET_WAIT;
    } else {
      release_list(c);
    }
  }
  unlockMcObj(c.obj);
  return McStep::kWait;
}

McStep offset_wait(Call& c) {
  Instance* p = c.p;
  p->Busy = 1;
  if (lockMcObj(c.obj) == 0) return McStep::kWait;
  const ParList& l = c.obj->par_list;
  McStep s = McStep::kWait;
  // finish is not used here, because HomingMode 7 never became owner and never moved the axis into
  // Homing; there is no axis state or owner to put back.
  if (l.done != 0) {
    release_list(c);
    p->Done = 1;
    p->DoneFlag = 1;
    p->Busy = 0;
    p->State = mcHOME_FINISHED;
  } else if (l.error != 0 || l.refused != 0) {
    release_list(c);
    s = fail(c, mcERR_DRIVE_ERRORSTOP);
  }
  unlockMcObj(c.obj);
  return s;
}

// ---- the end states ----

McStep finished(Call& c) {
  Instance* p = c.p;
  // Execute low ends the display of the result. A new rising edge returns kNext, so the next
  // command starts in this very call.
  if (p->Execute == 0 || new_command(c)) {
    const bool again = p->Execute != 0;
    p->DoneFlag = p->AbortedFlag = p->ErrorFlag = 0;
    p->InternalErrorID = 0;
    p->State = mcHOME_IDLE;
    return again ? McStep::kNext : McStep::kWait;
  }
  p->Done = p->DoneFlag;
  p->CommandAborted = p->AbortedFlag;
  return McStep::kWait;
}

McStep error_state(Call& c) {
  Instance* p = c.p;
  p->Busy = 0;
  uint16_t ignored = 0;
  // Only Homing is replaced, so an Errorstop or the state set by another block survives. If the
  // lock is taken, the block stays in mcHOME_ERROR and tries again, with the error still shown
  // through ErrorFlag.
  if (c.a != nullptr && axisValid(c.a, c.a, &ignored) != 0 &&
      c.obj->PLCopenAxisState == mcAXSTATE_HOMING) {
    if (lockMcObj(c.obj) == 0) return McStep::kWait;
    c.obj->PLCopenAxisState = rest_state(c);
    unlockMcObj(c.obj);
  }
  release_list(c);
  p->State = mcHOME_FINISHED;
  return McStep::kWait;
}

McStep step(Call& c) {
  // Without an axis object only the two end states can run, as they test for it or do not need it.
  // Every other handler dereferences c.obj.
  if (c.p->State != mcHOME_IDLE && c.obj == nullptr) {
    if (c.p->State == mcHOME_ERROR || c.p->State == mcHOME_FINISHED) {
      return c.p->State == mcHOME_ERROR ? error_state(c) : finished(c);
    }
    return fail(c, mcERR_AXIS_INVALID);
  }
  switch (c.p->State) {
    case mcHOME_IDLE: return start(c);
    case mcHOME_CONVERT: return convert(c);
    case mcHOME_SELECT: return select_mode(c);
    case mcHOME_START: return start_drive(c);
    case mcHOME_RUNNING: return running(c);
    case mcHOME_ENC_SELECT: return select_encoder_data(c);
    case mcHOME_ENC_SELECT_WAIT: return select_encoder_wait(c);
    case mcHOME_ENC_READ: return read_encoder_data(c);
    case mcHOME_ENC_READ_WAIT: return read_encoder_wait(c);
    case mcHOME_RESTORE: return restore(c);
    case mcHOME_RESTORE_WAIT: return restore_wait(c);
    case mcHOME_OFFSET: return set_offset(c);
    case mcHOME_OFFSET_WAIT: return offset_wait(c);
    case mcHOME_FINISHED: return finished(c);
    case mcHOME_EVAL_STATUS: return eval_status(c);
    case mcHOME_READ_STATUS: return read_status(c);
    case mcHOME_ERROR: return error_state(c);
    default: return fail(c, mcERR_INVALID_INPUT);
  }
}

// A state loop that has not settled after this many passes ends the call.
constexpr int kMaxPasses = 16;

}  // namespace

}  // namespace mc

extern "C" void MC_Home(MC_Home_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // An idle instance returns at once. If an output is still set, one more call goes through, which
  // clears the outputs and returns the block to idle.
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->CommandAborted == 0 &&
      p->Error == 0) {
    return;
  }
  if (p->Execute == 0) p->ExecuteSeen = 0;
  // Outputs are rebuilt in every call from the state handlers and the flags, so a handler that
  // keeps the command running has to set Busy again.
  p->Done = p->Busy = p->CommandAborted = p->Error = 0;
  p->ErrorID = 0;

  Call c{p};
  c.a = p->LatchedAxis;
  c.obj = mc_obj_of(c.a);
  // Checked before any state runs, so a block that has lost the axis sends no further request to
  // it.
  if (owning_state(p->State) && c.obj != nullptr &&
      (c.obj->owner_fb != mcFB_HOME || c.obj->owner_counter != p->OwnerCount)) {
    abort(c);
  }
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const uint8_t before = p->State;
    // kNext continues with the new state in the same call; kWait, or a handler that left the state
    // unchanged, ends it.
    if (step(c) == McStep::kWait || p->State == before) break;
  }

  if (c.event != 0) {
    // Read after the states have run: following an abort it names the block that now owns the
    // axis.
    const uint32_t owner = c.obj != nullptr ? c.obj->owner_fb : 0;
    writeNetTraceInfo(c.event | (uint32_t{mcFB_HOME} << 16), c.a,
                      p->InternalErrorID | (owner << 16));
  }
  if (p->AbortedFlag == 0) {
    // Gets pointers to the flags and the state and runs before the copy below, so anything it
    // reports there reaches ErrorID and Error in the same call. An aborted command skips it.
    checkNWStatus(c.a, c.a, &p->Busy, &p->ErrorFlag, &p->InternalErrorID, &p->State, nullptr);
  }
  p->ErrorID = p->InternalErrorID;
  p->Error = p->ErrorFlag;
}
