// MC_CamIn (see mc_cam_in.h).
#include "mc_cam_in.h"

#include <cstring>

#include "mc_axis_startup.h"
#include "mc_cam_in_values.h"
#include "mc_cam_profile.h"
#include "mc_cam_table_select.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_gear_automat.h"
#include "mc_master_send.h"
#include "mc_units.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

using Block = MC_CamIn_typ;
using namespace gear;

constexpr uint16_t kFb = mcFB_CAM_IN;
constexpr uint16_t kStateCam = 2050;
constexpr uint16_t kStateCamCommanded = 2052;
// "This movement type is currently not allowed"
constexpr uint16_t kErrNotAllowed = 29207;

// Automat roles read cyclically besides the actual state (79).
constexpr uint8_t kRoleActualCamData = 81;
constexpr uint8_t kRoleMasterCamOffset = 82;

constexpr uint16_t kStateErrorstop = 1024;
// "Synchronized movement not possible"
constexpr uint16_t kErrNoSync = 29229;

// The data types of a master ParID.
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeSignedByte = 2;
constexpr uint16_t kTypeInt = 3;
constexpr uint16_t kTypeDint = 4;
constexpr uint16_t kTypeUint = 6;
constexpr uint16_t kTypeUdint = 7;
constexpr uint16_t kTypeReal = 8;

constexpr uint8_t kStartAbsolute = 0;
constexpr uint8_t kStartRelative = 1;
constexpr uint8_t kStartDirect = 7;
constexpr uint8_t kSingleLinear = 254;
constexpr uint8_t kPeriodicLinear = 255;
constexpr uint8_t kSlotPeriodic = 1;

// The steps of the block.
enum Step : uint8_t {
  kIdle = 0,
  kClaim = 1,
  kMasterChannel = 2,  // 2..5: the master send engine's own steps
  kCyclicRead = 6,     // 6..8: the read set-up's own steps
  kPosition = 10,
  kMasterValue = 40,
  kMasterRead = 50,
  kMasterAnswer = 60,
  kProgram = 70,
  kOnlineChange = 90,
  kAborted = 160,
  kError = 255,
};

// The CheckFunctMulti flag words of the steps.
constexpr uint32_t kChkUnchanged = mcCHK_MASTER | mcCHK_SLAVE;
constexpr uint32_t kChkCoupled =
    kChkUnchanged | mcCHK_SLAVE_CONTROLLER_ON | mcCHK_SLAVE_HOMED;  // 0x330000
constexpr uint32_t kChkStart = kChkCoupled | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP;

enum class Next { kRun, kEnd };

// The call's events: the trace to write at its end.
struct Call {
  Block* b;
  uint16_t trace = 0;
};

bool new_edge(const Block* b) { return b->Execute != 0 && b->ExecuteLatch == 0; }

Next fail(Block* b, uint16_t error) {
  b->InternalErrorID = error;
  b->ErrorInternal = 1;
  b->Busy = 0;
  b->State = kError;
  return Next::kRun;
}

Next aborted(Call& c) {
  Block* b = c.b;
  b->CommandAborted = b->AbortedInternal = 1;
  b->Busy = 0;
  b->State = kAborted;
  c.trace = McTraceFbAborted;
  return Next::kEnd;
}

// The opening of a step: Busy, then CheckFunctMulti with the step's flag
// word. False ends the handler with *next: an axis still initialising waits,
// a failed check goes to `on_fail` with its error.
using Failure = Next (*)(Block*, uint16_t);
bool opened(Block* b, uint32_t flags, Failure on_fail, Next* next) {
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

// The start values of a command, converted before anything is changed.
struct Start {
  int32_t master_offset = 0;
  int32_t slave_offset = 0;
  int32_t master_factor = 0;
  int32_t slave_factor = 0;
};

// The master side of the start checks: the master, MasterOffset and
// MasterScaling. 0 or the error number.
uint16_t check_master(Block* b, Start* v) {
  uint16_t error = 0;
  if (b->MasterParID != 0) {
    if (axisValid(b->Master, b->LatchedMaster, &error) != 0) {
      b->LatchedMaster = b->Master;
    } else if (b->Master == nullptr) {
      // The ParID is read on the slave's own drive.
      b->LatchedMaster = b->LatchedSlave;
    } else {
      return mcERR_AXIS_INVALID;
    }
    if (!par_id_quantity(b->MasterOffset, &v->master_offset)) return mcERR_INVALID_INPUT;
    if (!(b->MasterScaling >= 1.0f)) return mcERR_INVALID_INPUT;
  } else {
    if (axisValid(b->Master, b->LatchedMaster, &error) == 0) return error;
    b->LatchedMaster = b->Master;
    const McObj* m = mc_obj_of(b->LatchedMaster);
    if (!position_to_drive(b->MasterOffset, m->modulo, &v->master_offset)) {
      return mcERR_INVALID_INPUT;
    }
    if (!(static_cast<double>(b->MasterScaling) * m->modulo.factor >= 1.0)) {
      return mcERR_INVALID_INPUT;
    }
  }
  // The automat divides by the master factor: one that rounds to 0 (a
  // scaling below 0.5 on a fine master) is refused as well.
  if (!cam_master_factor(b->MasterScaling, &v->master_factor)) return mcERR_INVALID_INPUT;
  return 0;
}

// State 0: the start checks; a new command claims the slave, a new edge on
// a coupling this block kind runs to the same master changes it online.
// Nothing of the slave is written before every check has passed: a refused
// start leaves a running coupling's master record alone.
Next step_idle(Block* b) {
  b->AbortedInternal = b->ErrorInternal = b->EndOfProfileInternal = 0;
  b->InternalErrorID = 0;
  if (b->Execute == 0) return Next::kEnd;
  b->ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  McObj* s = mc_obj_of(b->LatchedSlave);
  Start v;
  error = check_master(b, &v);
  if (error != 0) return fail(b, error);
  if (axesLinkable(b->LatchedMaster, b->LatchedSlave) == 0) return fail(b, mcERR_AXIS_INVALID);
  const uint8_t id = b->CamTableID;
  const bool slot = id >= 1 && id <= mcCAM_TABLE_SELECT_SLOTS;
  if (!slot && id != kSingleLinear && id != kPeriodicLinear) return fail(b, mcERR_CAM_TABLE_ID);
  if (b->StartMode != kStartAbsolute && b->StartMode != kStartRelative &&
      b->StartMode != kStartDirect) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  if (!position_to_drive(b->SlaveOffset, s->modulo, &v.slave_offset) ||
      !cam_slave_factor(b->SlaveScaling, &v.slave_factor)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  if (slot && s->mc_mod == nullptr) return fail(b, mcERR_AXIS_INVALID);
  if (s->owner_fb == kFb && s->PLCopenAxisState == kStateCam) {
    if (s->cam_master.MasterAxis != b->LatchedMaster || b->LatchedSlave->move_subject == 0 ||
        b->MasterParID != b->LatchedMasterParID) {
      return fail(b, kErrNotAllowed);
    }
    b->State = kOnlineChange;
  } else if (s->PLCopenAxisState == kStateCam) {
    return fail(b, kErrNotAllowed);
  } else {
    b->State = kClaim;
  }
  s->cam_master.MasterParID = b->MasterParID;
  s->cam_master.MasterVmax = b->MasterParID != 0 ? kStandstill : 0.0f;
  b->MasterOffsetDrive = v.master_offset;
  b->SlaveOffsetDrive = v.slave_offset;
  b->MasterFactor = v.master_factor;
  b->SlaveFactor = v.slave_factor;
  b->LatchedStartMode = b->StartMode;
  b->LatchedMasterParID = b->MasterParID;
  b->MasterParIDValue = 0;
  if (slot) {
    b->CamDataIndex = id;
    b->PeriodicProfile = s->mc_mod->cam_table_slots[id - 1].Mode == kSlotPeriodic ? 1 : 0;
  } else {
    b->CamDataIndex = kCamLinear;
    b->PeriodicProfile = id == kPeriodicLinear ? 1 : 0;
  }
  return Next::kRun;
}

bool admitted_for_claim(uint16_t state) {
  switch (state) {
    case 512: case 1536: case 1537: case 1538: case 1792: case 1793: case 1795: case 2050:
    case 2052: case 2053:
      return true;
    default:
      return false;
  }
}

Next step_claim(Block* b, McObj* s) {
  b->Busy = 1;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (!admitted_for_claim(s->PLCopenAxisState)) {
    unlockMcObj(s);
    return fail(b, kErrNotAllowed);
  }
  s->pending_state = kStateCamCommanded;
  s->last_cmd_fb = kFb;
  ++s->cmd_counter;
  b->CommandCounter = s->cmd_counter;
  b->State = kMasterChannel;
  unlockMcObj(s);
  return Next::kRun;
}

Next fail_releasing_channel(Block* b, uint16_t error) {
  release_position_locks(b);
  return fail(b, error);
}

Next step_master_channel(Call& c) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkStart, fail_releasing_channel, &next)) return next;
  uint16_t error = 0;
  const uint16_t result = master_channel_step(b, kFb, &error);
  switch (result) {
    case mcMSI_RESTART:
      b->State = kIdle;
      return Next::kRun;
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->Busy = 1;
      b->State = kCyclicRead;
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

// The cyclic reads of the automat's actual state, its cam data index and
// the master's cam offset.
Next step_cyclic_read(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened(b, kChkUnchanged, fail, &next)) return next;
  CyclicChannelRequest q{};
  q.axis_input = b->Slave;
  q.axis = b->LatchedSlave;
  q.ErrorID = b->InternalErrorID;
  q.expected_type = mcCYC_ANY_TYPE;
  q.step = b->State;
  q.cmd_counter = b->CommandCounter;
  const struct {
    uint8_t role, size;
    uint16_t* offset;
    uint8_t* record;
  } reads[] = {{kRoleActualState, 1, &b->StateSlotOffset, &b->StateSlotIndex},
               {kRoleActualCamData, 2, &b->CamDataSlotOffset, &b->CamDataSlotIndex},
               {kRoleMasterCamOffset, 4, &b->CamOffsetSlotOffset, &b->CamOffsetSlotIndex}};
  for (size_t i = 0; i < 3; ++i) {
    q.entries[i].par_id = s->par_id_table[reads[i].role];
    q.entries[i].size = reads[i].size;
    q.entries[i].image_offset = reads[i].offset;
    q.entries[i].record = reads[i].record;
  }
  q.cycl_token = b->CyclicLockToken;
  q.par_list_token = b->SlaveParListToken;
  q.command = b->Execute;
  q.busy = b->Busy;
  q.latched_command = b->ExecuteLatch;
  q.movement_list = 1;
  const uint16_t answer = CyclicReadInit(&q, kFb);
  b->State = q.step;
  b->CyclicLockToken = q.cycl_token;
  b->SlaveParListToken = q.par_list_token;
  switch (answer) {
    case mcCYC_READY:
      b->State = b->LatchedStartMode == kStartDirect ? kMasterValue : kPosition;
      return Next::kRun;
    case mcCYC_RESTART:
      b->State = kIdle;
      return Next::kRun;
    case mcCYC_REFUSED:
      return aborted(c);
    case mcCYC_ERROR:
      fail(b, q.ErrorID != 0 ? q.ErrorID : mcERR_PAR_LIST_TRANSFER);
      return Next::kEnd;
    default:
      return Next::kEnd;
  }
}

// The opening of states 40 and 50: Busy, the axes check, a new edge, the
// slave in Errorstop (29229) and, in 40, another block's command.
bool opened_master_value(Call& c, McObj* s, bool claim_check, Next* next) {
  Block* b = c.b;
  if (!opened(b, kChkCoupled, fail, next)) return false;
  if (new_edge(b)) {
    b->State = kIdle;
    *next = Next::kRun;
    return false;
  }
  if (s->PLCopenAxisState == kStateErrorstop) {
    *next = fail(b, kErrNoSync);
    return false;
  }
  if (claim_check && !(s->last_cmd_fb == kFb && s->cmd_counter == b->CommandCounter)) {
    *next = aborted(c);
    return false;
  }
  return true;
}

void release_master_list(Block* b, McObj* m) {
  if (b->MasterParListToken != 0) unlockMcObjParArray(m, b->MasterParListToken);
  b->MasterParListToken = 0;
}

// State 40: the data type of the master ParID, asked of the manager; none
// yet (answer 0) asks again next call. Without a master ParID the automat
// is programmed at once.
Next step_master_type(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened_master_value(c, s, true, &next)) return next;
  if (b->LatchedMasterParID == 0) {
    b->State = kProgram;
    return Next::kRun;
  }
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (!par_list_free(m) || lockMcObjParArray(m, &b->MasterParListToken) == 0) return Next::kEnd;
  b->LatchedMaster->request.status = 0;
  uint16_t type = 0;
  uint16_t length = 0;
  if (request_par_id_info(b->LatchedMaster, b->LatchedMasterParID, &type, &length) == 0 &&
      type != 0) {
    b->MasterParIDType = type;
    b->State = kMasterRead;
  }
  release_master_list(b, m);
  return Next::kEnd;
}

// State 50: the read of the master ParID's value.
Next step_master_read(Call& c, McObj* s) {
  Block* b = c.b;
  Next next = Next::kEnd;
  if (!opened_master_value(c, s, false, &next)) return next;
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (!par_list_free(m) || lockMcObjParArray(m, &b->MasterParListToken) == 0) return Next::kEnd;
  if (lockMcObj(m) == 0) {
    release_master_list(b, m);
    return Next::kEnd;
  }
  if (b->MasterParIDType < kTypeByte || b->MasterParIDType > kTypeReal) {
    unlockMcObj(m);
    release_master_list(b, m);
    return fail(b, mcERR_INVALID_INPUT);
  }
  std::memset(m->read_area, 0, sizeof m->read_area);
  b->LatchedMaster->request.status = 0;
  if (request_par_id_read(b->LatchedMaster, m, b->LatchedMasterParID, kFb) == 0) {
    b->State = kMasterAnswer;
  }
  unlockMcObj(m);
  release_master_list(b, m);
  return Next::kEnd;
}

// The master ParID's value as a DINT by its data type.
int32_t master_value(const uint8_t* v, uint16_t type) {
  switch (type) {
    case kTypeSignedByte: return static_cast<int8_t>(v[0]);
    case kTypeInt: {
      int16_t x;
      std::memcpy(&x, v, sizeof x);
      return x;
    }
    case kTypeUint: {
      uint16_t x;
      std::memcpy(&x, v, sizeof x);
      return x;
    }
    case kTypeDint:
    case kTypeUdint: {
      int32_t x;
      std::memcpy(&x, v, sizeof x);
      return x;
    }
    case kTypeReal: {
      float x;
      std::memcpy(&x, v, sizeof x);
      return f32_to_i32(x);
    }
    default: return v[0];  // one byte, USINT
  }
}

// State 60: the read's answer.
Next step_master_answer(Block* b) {
  b->Busy = 1;
  const MOVIQAXIS_typ* master = b->LatchedMaster;
  if (master->request.status == 0) return Next::kEnd;
  if (master->request.status != master->request.par_id) return fail(b, mcERR_INVALID_INPUT);
  b->MasterParIDValue = master_value(mc_obj_of(b->LatchedMaster)->read_area, b->MasterParIDType);
  b->State = kProgram;
  return Next::kRun;
}

// The steps still to come (see the header): Busy, nothing sent; a new
// edge starts the new command in the same call.
Next step_pending(Block* b) {
  b->Busy = 1;
  if (new_edge(b)) {
    b->State = kIdle;
    return Next::kRun;
  }
  return Next::kEnd;
}

Next step_aborted(Block* b) {
  unlockCamInSync(&b->SyncLock);
  if (new_edge(b) || b->Execute == 0) {
    b->InSyncInternal = b->AbortedInternal = b->ErrorInternal = 0;
    b->InternalErrorID = 0;
    b->State = kIdle;
    return Next::kRun;
  }
  b->InSync = b->InSyncInternal;
  b->CommandAborted = b->AbortedInternal;
  return Next::kEnd;
}

// The error: every lock the block may hold goes back; the error stays
// until Execute falls or rises again (not in the call that entered it).
Next step_error(Block* b, bool entered) {
  b->Busy = b->InSync = b->CommandAborted = 0;
  unlockCamInSync(&b->SyncLock);
  uint16_t error = 0;
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (m != nullptr && axisValid(b->LatchedMaster, b->LatchedMaster, &error) != 0 &&
      b->MasterParListToken != 0) {
    unlockMcObjParArray(m, b->MasterParListToken);
    b->MasterParListToken = 0;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s != nullptr && axisValid(b->LatchedSlave, b->LatchedSlave, &error) != 0) {
    release_list(b, s);
    if (b->CyclicLockToken != 0 && s->mc_mod != nullptr) {
      unlockCyclData(s->mc_mod, b->CyclicLockToken);
    }
    b->CyclicLockToken = 0;
  }
  if (entered) return Next::kEnd;
  if (b->Execute == 0 || new_edge(b)) {
    b->ErrorInternal = 0;
    b->InternalErrorID = 0;
    b->State = kIdle;
    return Next::kRun;
  }
  return Next::kEnd;
}

Next run_step(Call& c) {
  Block* b = c.b;
  const uint8_t state = b->State;
  if (state == kIdle) return step_idle(b);
  if (state == kError) return step_error(b, false);
  if (state == kAborted) return step_aborted(b);
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s == nullptr) return fail(b, mcERR_AXIS_INVALID);
  if (state >= kMasterChannel && state <= kMasterChannel + 3) return step_master_channel(c);
  if (state >= kCyclicRead && state <= kCyclicRead + 2) return step_cyclic_read(c, s);
  if (state == kClaim) return step_claim(b, s);
  if (state == kMasterValue) return step_master_type(c, s);
  if (state == kMasterRead) return step_master_read(c, s);
  if (state == kMasterAnswer) return step_master_answer(b);
  return step_pending(b);
}

// A failure in the start checks, the online change or the automat list's
// transfer while this block's command owns the slave: the library's cycle
// settles the slave's PLCopenAxisState.
void mark_update_error(const Block* b, uint8_t entry_state) {
  if (entry_state != kIdle && entry_state != kOnlineChange && entry_state != 100) return;
  uint16_t error = 0;
  if (b->LatchedSlave == nullptr || axisValid(b->LatchedSlave, b->LatchedSlave, &error) == 0) {
    return;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s != nullptr && s->owner_counter == b->CommandCounter) s->owner_failure = 1;
}

}  // namespace

}  // namespace mc

extern "C" void MC_CamIn(MC_CamIn_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  if (b->Execute == 0 && b->Busy == 0 && b->CommandAborted == 0 && b->Error == 0 &&
      b->State == kIdle) {
    return;
  }
  b->InSync = b->EndOfProfile = 0;
  if (b->Execute == 0) b->ExecuteLatch = 0;
  b->Busy = b->CommandAborted = b->Error = 0;
  b->ErrorID = 0;
  Call c{b};
  // Each step that changed the state and did not end the call is followed
  // by the next; the bound keeps a fault from looping for ever.
  for (int guard = 0; guard < 32; ++guard) {
    const uint8_t before = b->State;
    const Next next = run_step(c);
    if (b->State == kError && before != kError) {
      c.trace = McTraceFbError;
      mark_update_error(b, before);
      // The locks go back at once; the error shows at least for this call.
      step_error(b, true);
      break;
    }
    if (next == Next::kEnd || b->State == before) break;
  }
  if (b->AbortedInternal == 0) {
    const uint8_t before = b->State;
    if (checkNWStatus(b->LatchedSlave, b->LatchedMaster, &b->Busy, &b->ErrorInternal,
                      &b->InternalErrorID, &b->State, &b->Busy) == 0) {
      b->InSync = b->InSyncInternal = 0;
      if (before != kError) c.trace = McTraceFbError;
    }
  }
  if (c.trace != 0) {
    const McObj* s = mc_obj_of(b->LatchedSlave);
    const uint32_t last = s != nullptr ? s->last_cmd_fb : 0;
    writeNetTraceInfo(c.trace | (uint32_t{kFb} << 16), b->LatchedSlave,
                      b->InternalErrorID | (last << 16));
  }
  b->Error = b->ErrorInternal;
  b->ErrorID = b->InternalErrorID;
}
