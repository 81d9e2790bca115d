// The steps the dwell couplings (MC_ZK_CamDwell, MC_ZK_AutoCamDwell)
// share: the start, the command registration, the master position and the
// read of the automat's state, the drive blocks' list, the program and its
// answer, the coupled state with its entry and exit requests and the online
// change, the halt, and the end states. Templates over the block's
// instance and its kind, which gives the FB number and what differs: the
// input check, the drive-block network, the program's states and the
// status outputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mc_camapp_frame.h"
#include "mc_gear_automat.h"
#include "mc_gear_steps.h"
#include "mc_vkl.h"

namespace mc::dwell {

enum class Next { kRun, kEnd };

constexpr uint8_t kIdle = 0;
constexpr uint8_t kRegister = 1;
constexpr uint8_t kMasterChannel = 2;  // 2..5: the master send engine's own steps
constexpr uint8_t kMasterChannelLast = 5;
constexpr uint8_t kCyclicRead = 6;     // 6..8: the read set-up's own steps
constexpr uint8_t kCyclicReadLast = 8;
constexpr uint8_t kDriveBlocks = 9;
constexpr uint8_t kDriveBlocksWait = 10;
constexpr uint8_t kProgram = 11;
constexpr uint8_t kCoupled = 12;
constexpr uint8_t kRequest = 13;
constexpr uint8_t kRequestWait = 14;
constexpr uint8_t kAborted = 15;
constexpr uint8_t kProgramWait = 16;
constexpr uint8_t kOnlineChange = 20;
constexpr uint8_t kHalt = 211;
constexpr uint8_t kHaltWait = 212;
constexpr uint8_t kStandstillWait = 213;
constexpr uint8_t kError = 255;

// PLCopen axis states.
constexpr uint16_t kStandstill = 512;
constexpr uint16_t kErrorstop = 1024;
constexpr uint16_t kStopping = 1280;
constexpr uint16_t kCam = 2050;

// ErrorIDs.
constexpr uint16_t kErrAxis = 29200;
constexpr uint16_t kErrNotAllowed = 29207;
constexpr uint16_t kErrInput = 29217;
constexpr uint16_t kErrDriveError = 29226;
constexpr uint16_t kErrSync = 29229;
constexpr uint16_t kErrCamTable = 29250;
constexpr uint16_t kErrCouplingActive = 29255;

// The axes checks of the steps.
constexpr uint32_t kChkUnchanged = mcCHK_MASTER | mcCHK_SLAVE;
constexpr uint32_t kChkSetUp = kChkUnchanged | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP |
                               mcCHK_SLAVE_CONTROLLER_ON | mcCHK_SLAVE_HOMED;
constexpr uint32_t kChkReady = kChkUnchanged | mcCHK_SLAVE_CONTROLLER_ON | mcCHK_SLAVE_HOMED;
constexpr uint32_t kChkChannel = kChkUnchanged | mcCHK_SEND_CHANNEL;
constexpr uint32_t kChkReadyChannel = kChkReady | mcCHK_SEND_CHANNEL;
static_assert(kChkUnchanged == 0x30000 && kChkSetUp == 0x3F0000 && kChkReady == 0x330000 &&
              kChkChannel == 0x30100 && kChkReadyChannel == 0x330100);

// Drive ParIDs the drive blocks are wired to.
constexpr uint16_t kConstantOne = 310;
constexpr uint16_t kConstantZero = 292;

// Automat roles and values of the dwell programs.
constexpr uint8_t kRoleHalt = 25;
constexpr uint8_t kRoleCamType = 80;
constexpr uint8_t kRoleCamOffset = 82;
constexpr uint8_t kCompGear = 30;
constexpr uint8_t kEventBoth = 15;
constexpr uint8_t kEventPar1 = 16;
constexpr uint8_t kEventPar2 = 17;
constexpr uint8_t kEventPar3 = 18;
constexpr uint8_t kEventStart = 10;
constexpr uint8_t kAtEnd = 12;
constexpr uint32_t kTakeChange = 1;
constexpr uint8_t kLockAtStateChange = 1;
constexpr uint8_t kLockAtAction = 2;
constexpr uint8_t kStartMode = 1;

inline bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

// The ParID of parameter p of slot `slot` + i of a kind.
inline uint16_t block_par(uint16_t kind, uint16_t slot, uint8_t i, uint8_t p) {
  return VklParID(kind, static_cast<uint8_t>(slot + i), p);
}

// A drive-block list entry: a u16 (a ParID or a mode), or an f32.
inline void put_u16(McObj* s, uint16_t* count, uint16_t id, uint16_t v) {
  enterParListCommand(s, count, &v, sizeof v, id);
}
inline void put_f32(McObj* s, uint16_t* count, uint16_t id, float v) {
  enterParListCommand(s, count, &v, sizeof v, id);
}
// The creation of a drive block by one of its ParIDs.
inline void create(McObj* s, uint16_t* count, uint16_t id) {
  put_u16(s, count, mcPARID_FB_CREATE, id);
}

// The entry at `index` of the slave's list taken out (an opening entry
// that nothing followed).
inline void drop_entry(McObj* s, uint16_t* count, uint16_t index) {
  ParListEntry* e = s->par_list.entries;
  for (uint16_t i = index; i + 1 < *count; ++i) e[i] = e[i + 1];
  --*count;
}

// Parameters of the drive blocks of the networks.
constexpr uint8_t kCmpIn = 0, kCmpThreshold = 1, kCmpMode = 4, kCmpOut = 5;
constexpr uint16_t kCmpAtOrAbove = 6, kCmpAbove = 4;
constexpr uint8_t kMuxMode = 0, kMuxSelector = 1, kMuxMax = 2, kMuxOut = 3, kMuxIn1 = 8,
                  kMuxIn3 = 10;
constexpr uint16_t kMuxSelect = 1, kMuxLimit = 3;
constexpr uint8_t kEvwrEvent = 0, kEvwrInput = 1, kEvwrTarget = 3, kEvwrMode = 4;
constexpr uint16_t kEvwrWhileLevel = 2;
constexpr uint8_t kLogicTable = 0, kLogicIn1 = 1, kLogicIn2 = 2, kLogicOut = 3, kLogicIn3 = 4,
                  kLogicIn4 = 5;
constexpr uint8_t kVarExit = 0, kVarExitPar = 1, kVarZero = 2, kVarEnter = 8;
// The entry request: input 1 (the EnterCamParID) or V.8.
constexpr uint16_t kTableEither = 14;

// One drive block of a network: its kind and its slot within the kind's
// reserved run.
struct BlockRef {
  uint16_t kind;
  uint8_t index;
};
// A run of slots of one kind to reserve.
struct BlockRun {
  uint16_t kind;
  uint16_t count;
};

// The block's field with the first slot of a kind (the arith block only
// in the networks that have one).
template <class Block>
uint16_t* slot_of(Block* b, uint16_t kind) {
  switch (kind) {
    case mcVKL_ARITH:
      if constexpr (requires { b->ArithSlot; }) return &b->ArithSlot;
      return nullptr;
    case mcVKL_CMP: return &b->CmpSlot;
    case mcVKL_MUX: return &b->MuxSlot;
    case mcVKL_EVWR: return &b->EvwrSlot;
    case mcVKL_VAR: return &b->VarSlot;
    case mcVKL_LOGIC: return &b->LogicSlot;
    default: return nullptr;
  }
}

// The ParIDs of the blocks of a network, from the block's first slots.
template <class Block>
uint16_t par(Block* b, uint16_t kind, uint8_t index, uint8_t p) {
  return block_par(kind, *slot_of(b, kind), index, p);
}
template <class Block>
uint16_t var(Block* b, uint8_t p) { return par(b, mcVKL_VAR, 0, p); }
template <class Block>
uint16_t arith(Block* b, uint8_t p) { return par(b, mcVKL_ARITH, 0, p); }
template <class Block>
uint16_t cmp(Block* b, uint8_t i, uint8_t p) { return par(b, mcVKL_CMP, i, p); }
template <class Block>
uint16_t mux(Block* b, uint8_t p) { return par(b, mcVKL_MUX, 0, p); }
template <class Block>
uint16_t logic(Block* b, uint8_t i, uint8_t p) { return par(b, mcVKL_LOGIC, i, p); }

// The runs of slots of the kind's network, reserved in their order under
// the drive's block lock: 0, or the reservation's error.
template <class Kind, class Block>
uint16_t reserve(Block* b) {
  for (const BlockRun& r : Kind::kRuns) {
    uint8_t first = 0;
    const uint16_t error = VklFindAlloc(nullptr, b->LatchedSlave, Kind::kFb, r.kind, r.count, &first);
    if (error != 0) return error;
    *slot_of(b, r.kind) = first;
  }
  return 0;
}

template <class Kind, class Block>
bool created(Block* b, const BlockRef& r) {
  return VklCreated(b->LatchedSlave, r.kind, static_cast<uint16_t>(*slot_of(b, r.kind) + r.index));
}

// The blocks of the network not created yet, each created and wired.
template <class Kind, class Block>
void create_missing(Block* b, McObj* s, uint16_t* n) {
  for (const BlockRef& r : Kind::kBlocks) {
    if (!created<Kind>(b, r)) Kind::block_entries(b, s, n, r);
  }
}

// The drive took the list: every block of the network is marked created.
template <class Kind, class Block>
void mark_created(Block* b) {
  for (const BlockRef& r : Kind::kBlocks) {
    if (!created<Kind>(b, r)) {
      VklMarkCreated(b->LatchedSlave, r.kind, static_cast<uint16_t>(*slot_of(b, r.kind) + r.index));
    }
  }
}

// The multiplexer M: 1 for the automat's actual state 1, 3 or above.
template <class Kind, class Block>
void state_mux(Block* b, McObj* s, uint16_t* n) {
  const auto m = [b](uint8_t p) { return par(b, mcVKL_MUX, 0, p); };
  create(s, n, m(kMuxMode));
  put_u16(s, n, m(kMuxSelector), s->par_id_table[gear::kRoleActualState]);
  put_u16(s, n, m(kMuxMax), kMuxLimit);
  put_u16(s, n, m(kMuxIn1), kConstantOne);
  put_u16(s, n, m(kMuxIn3), kConstantOne);
  put_u16(s, n, m(kMuxMode), kMuxSelect);
}

// A comparator that is 1 while its input (0: not given here) is above 0.
template <class Kind, class Block>
void above_zero(Block* b, McObj* s, uint16_t* n, uint8_t index, uint16_t input) {
  const auto c = [b, index](uint8_t p) { return par(b, mcVKL_CMP, index, p); };
  create(s, n, c(kCmpMode));
  if (input != 0) put_u16(s, n, c(kCmpIn), input);
  put_f32(s, n, c(kCmpThreshold), 0.0f);
  put_u16(s, n, c(kCmpMode), kCmpAbove);
}

// The event writers: E0 latches the ParID exit request (the comparator
// `exit_par`) in V.1, E1 and E2 clear both exit requests when `exit_now`
// fires, E3 keeps V.8 at 0 while `outside` (the automat outside state 0).
template <class Kind, class Block>
void event_writer(Block* b, McObj* s, uint16_t* n, uint8_t i, uint16_t exit_par, uint16_t exit_now,
                  uint16_t outside) {
  const auto e = [b, i](uint8_t p) { return par(b, mcVKL_EVWR, i, p); };
  const auto v = [b](uint8_t p) { return par(b, mcVKL_VAR, 0, p); };
  const uint16_t events[] = {exit_par, exit_now, exit_now, outside};
  const uint16_t inputs[] = {kConstantOne, kConstantZero, kConstantZero, kConstantZero};
  const uint16_t targets[] = {v(kVarExitPar), v(kVarExit), v(kVarExitPar), v(kVarEnter)};
  create(s, n, e(kEvwrMode));
  put_u16(s, n, e(kEvwrEvent), events[i]);
  put_u16(s, n, e(kEvwrInput), inputs[i]);
  put_u16(s, n, e(kEvwrTarget), targets[i]);
  if (i == 3) put_u16(s, n, e(kEvwrMode), kEvwrWhileLevel);
}

// The logic block of the entry request.
template <class Kind, class Block>
void entry_logic(Block* b, McObj* s, uint16_t* n, uint8_t i) {
  const auto l = [b, i](uint8_t p) { return par(b, mcVKL_LOGIC, i, p); };
  create(s, n, l(kLogicTable));
  put_u16(s, n, l(kLogicIn2), par(b, mcVKL_VAR, 0, kVarEnter));
  put_u16(s, n, l(kLogicTable), kTableEither);
}

// The per-start inputs of a network: the ExitCamParID into the comparator
// of the ParID exit, the EnterCamParID into the entry logic; V.2 (never
// written, 0) for either that is not given. The drive keeps no copy of the
// blocks' parameters that the library could compare with (another instance
// of the block kind may have set them since), so they go with every start.
template <class Kind, class Block>
void request_inputs(Block* b, McObj* s, uint16_t* n, uint8_t exit_cmp, uint8_t entry_logic_index) {
  const uint16_t zero = par(b, mcVKL_VAR, 0, kVarZero);
  put_u16(s, n, par(b, mcVKL_CMP, exit_cmp, kCmpIn),
          b->LatchedExitCamParID != 0 ? b->LatchedExitCamParID : zero);
  put_u16(s, n, par(b, mcVKL_LOGIC, entry_logic_index, kLogicIn1),
          b->LatchedEnterCamParID != 0 ? b->LatchedEnterCamParID : zero);
}

template <class Block>
bool in_master_channel(const Block* b) {
  return b->State >= kMasterChannel && b->State <= kMasterChannelLast;
}
template <class Block>
bool coupled_state(const Block* b) {
  return b->State == kCoupled || b->State == kRequestWait || b->State == kProgramWait ||
         b->State == kOnlineChange;
}

template <class Block>
Next fail(Block* b, uint16_t error) {
  b->InternalErrorID = error;
  b->BusyInternal = 0;
  b->State = kError;
  return Next::kRun;
}

// An error while the coupling may run: the slave is halted first, the
// error shows afterwards.
template <class Block>
Next fail_coupled(Block* b, uint16_t error) {
  b->PendingErrorID = error;
  b->State = kHalt;
  return Next::kRun;
}

// Another block took the slave: CommandAborted; the call ends.
template <class Block>
Next aborted(Block* b) {
  b->AbortedInternal = 1;
  b->BusyInternal = b->ActiveInternal = b->InSyncInternal = 0;
  b->State = kAborted;
  return Next::kEnd;
}

template <class Block>
McObj* slave_of(const Block* b) {
  return mc_obj_of(b->LatchedSlave);
}

// The slave's last command is still this block's.
template <class Block>
bool ours_claimed(const Block* b, const McObj* s, uint16_t fb) {
  return s->last_cmd_fb == fb && s->cmd_counter == b->CommandCounter;
}

// The axes check of a step with its flag word. False ends the step in
// *next: an axis still initialising waits; a failed check is the block's
// error, or while coupled the halt's.
template <class Block>
bool axes_fine(Block* b, uint32_t flags, Next* next) {
  McCheckMulti r = gear::check_request(b, flags);
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kEnd;
    return false;
  }
  if (r.result == 0) return true;
  if (in_master_channel(b)) camapp::release_master_channel(b);
  *next = coupled_state(b) ? fail_coupled(b, r.result) : fail(b, r.result);
  return false;
}

// The master position ParID on the slave's drive (role 43 and the drive
// blocks' master input).
template <class Block>
uint16_t master_source(const Block* b) {
  return camaut_master_source(b->LatchedMaster, b->LatchedSlave, b->LatchedMasterParID,
                              b->ReceiveChannelIndex);
}

// Master positions and distances in master drive units (whole ParID units
// under a MasterParID), slave distances in slave drive units; false for a
// value that is NaN, infinite or beyond the i32 range.
template <class Block>
bool master_units(const Block* b, float v, int32_t* out) {
  if (b->MasterParID != 0) return par_id_quantity(v, out);
  return position_to_drive(v, mc_obj_of(b->LatchedMaster)->modulo, out);
}
template <class Block>
bool slave_units(const Block* b, float v, int32_t* out) {
  return position_to_drive(v, slave_of(b)->modulo, out);
}
// The master speed: the input under a MasterParID, else in master drive
// units/s. False when it is NaN or infinite.
template <class Block>
bool master_speed(const Block* b, float* out) {
  if (b->MasterParID != 0) {
    *out = b->MasterMaxVelocity;
    return finite_input(b->MasterMaxVelocity);
  }
  return rate_to_drive(b->MasterMaxVelocity, mc_obj_of(b->LatchedMaster)->modulo, out);
}

// The inputs both couplings take, in drive units.
struct DriveInputs {
  int32_t lead_in_master = 0, lead_in_slave = 0, lead_out_master = 0, lead_out_slave = 0;
  int32_t start = 0, dwell = 0;
  float speed = 0.0f;
};

// The lead-in and lead-out distances, the master start position, the
// dwell distance and the master speed converted; false for a value that
// is NaN, infinite, beyond the drive units' range, or a negative master
// distance.
template <class Block>
bool convert_inputs(const Block* b, DriveInputs* in) {
  const bool fine = master_units(b, b->LeadInMasterDistance, &in->lead_in_master) &&
                    slave_units(b, b->LeadInSlaveDistance, &in->lead_in_slave) &&
                    master_units(b, b->LeadOutMasterDistance, &in->lead_out_master) &&
                    slave_units(b, b->LeadOutSlaveDistance, &in->lead_out_slave) &&
                    master_units(b, b->MasterStartPosition, &in->start) &&
                    master_units(b, b->DwellDistance, &in->dwell) && master_speed(b, &in->speed);
  return fine && in->lead_in_master >= 0 && in->lead_out_master >= 0 && in->dwell >= 0;
}

// The converted inputs of an accepted check, with the request ParIDs.
template <class Block>
void latch_inputs(Block* b, const DriveInputs& in) {
  b->LeadInMasterDrive = in.lead_in_master;
  b->LeadInSlaveDrive = in.lead_in_slave;
  b->LeadOutMasterDrive = in.lead_out_master;
  b->LeadOutSlaveDrive = in.lead_out_slave;
  b->MasterStartDrive = in.start;
  b->DwellDrive = in.dwell;
  b->MasterVelocityLimit = in.speed;
  b->LatchedEnterCamParID = b->EnterCamParID;
  b->LatchedExitCamParID = b->ExitCamParID;
}

// The master position at which the lead-in starts.
template <class Block>
int32_t start_base(const Block* b) {
  const int64_t base = int64_t{b->MasterStartDrive} - b->LeadInMasterDrive;
  return static_cast<int32_t>(std::clamp<int64_t>(base, INT32_MIN, INT32_MAX));
}

// The slave's record of the coupling's master ParID and speed.
template <class Block>
void record_master(const Block* b, McObj* s) {
  s->cam_master.MasterParID = b->LatchedMasterParID;
  s->cam_master.MasterVmax = b->LatchedMasterParID != 0
                                 ? std::fmax(gear::kStandstill, b->MasterVelocityLimit)
                                 : b->MasterVelocityLimit;
}

// State 0: the working outputs, memories and marks cleared; Enable starts
// with the axes and the inputs. Nothing of the slave is written before
// every check has passed.
template <class Kind, class Block>
Next step_idle(Block* b) {
  b->ActiveInternal = b->BusyInternal = b->AbortedInternal = b->ErrorInternal = 0;
  b->InternalErrorID = b->PendingErrorID = 0;
  b->UpdateLatch = b->EnterCamLatch = b->ExitCamLatch = 0;
  b->EnterCamSent = b->ExitCamSent = 0;
  b->ChannelsReady = 0;
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  if (!gear::latch_master(b, &error)) {
    return fail(b, b->MasterParID != 0 ? kErrAxis : error);
  }
  if (axesLinkable(b->LatchedMaster, b->LatchedSlave) == 0) return fail(b, kErrAxis);
  b->LatchedMasterParID = b->MasterParID;
  error = Kind::convert(b);
  if (error != 0) return fail(b, error);
  McObj* s = slave_of(b);
  if (s->PLCopenAxisState == kCam) {
    return fail(b, kErrNotAllowed);
  }
  b->State = kRegister;
  return Next::kRun;
}

// State 1: the command registered on the slave, which must stand still.
template <class Kind, class Block>
Next step_register(Block* b) {
  b->BusyInternal = 1;
  McObj* s = slave_of(b);
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (s->PLCopenAxisState != kStandstill) {
    unlockMcObj(s);
    return fail(b, kErrNotAllowed);
  }
  s->last_cmd_fb = Kind::kFb;
  s->pending_state = kCam;
  ++s->cmd_counter;
  b->CommandCounter = s->cmd_counter;
  // Only a registered command writes the record: a refused start leaves a
  // running coupling's record alone.
  record_master(b, s);
  unlockMcObj(s);
  b->State = kMasterChannel;
  return Next::kRun;
}

// States 2..5: the master position on the slave's drive.
template <class Kind, class Block>
Next step_master_channel(Block* b) {
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkSetUp, &next)) return next;
  uint16_t error = 0;
  switch (camaut_master_channel(b->LatchedMaster, b->LatchedSlave, b->LatchedMasterParID, 1, 1,
                                camapp::master_channel_of(b), Kind::kFb, &error)) {
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->State = kCyclicRead;
      return Next::kRun;
    case mcMSI_ABORTED:
      return aborted(b);
    case mcMSI_FAILED:
      camapp::release_master_channel(b);
      return fail(b, error != 0 ? error : uint16_t{mcERR_PAR_LIST_TRANSFER});
    default:
      return Next::kEnd;
  }
}

// States 6..8: the cyclic read of the automat's actual state (and what the
// kind reads besides).
template <class Kind, class Block>
Next step_cyclic_read(Block* b) {
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkUnchanged, &next)) return next;
  uint16_t error = 0;
  const auto more = Kind::more_reads(b);
  switch (gear::read_automat_state(b, slave_of(b), Kind::kFb, 1, 1, b->Enable,
                                   b->BusyInternal, &error, more.data(), more.size())) {
    case mcCYC_READY:
      b->ChannelsReady = 1;
      b->State = kDriveBlocks;
      return Next::kRun;
    case mcCYC_RELEASED:
      b->State = kIdle;
      return Next::kRun;
    case mcCYC_REFUSED:
      return aborted(b);
    case mcCYC_ERROR:
      return fail(b, error != 0 ? error : kErrInput);
    default:
      return Next::kEnd;
  }
}

// The opening of states 9 and 11: Enable FALSE returns to the start, the
// slave in Errorstop is an error, another block's command an abort.
template <class Kind, class Block>
bool opened_commanded(Block* b, McObj* s, Next* next) {
  if (b->Enable == 0) {
    b->State = kIdle;
    *next = Next::kRun;
    return false;
  }
  if (s->PLCopenAxisState == kErrorstop) {
    *next = fail(b, kErrSync);
    return false;
  }
  if (!ours_claimed(b, s, Kind::kFb)) {
    *next = aborted(b);
    return false;
  }
  return true;
}

// Hands a built list over (the McObj lock held, released here): true when
// the manager took it; else the list lock goes back too.
template <class Kind, class Block>
bool hand_over(Block* b, McObj* s, uint16_t count, uint16_t format) {
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, format, mcPARLIST_MOVEMENT, 0,
                                   Kind::kFb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    gear::release_list(b, s);
    return false;
  }
  return true;
}

// State 9: the drive blocks reserved on the slave's drive, and one list
// that creates and wires those not created yet and sets the per-start
// parameters.
template <class Kind, class Block>
Next step_drive_blocks(Block* b) {
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkReady, &next)) return next;
  McObj* s = slave_of(b);
  if (!opened_commanded<Kind>(b, s, &next)) return next;
  if (!gear::take_locks(b, s)) return Next::kEnd;
  if (s->mc_mod == nullptr || lockMcModVkl(s->mc_mod) == 0) {
    unlockMcObj(s);
    gear::release_list(b, s);
    return Next::kEnd;
  }
  const uint16_t error = reserve<Kind>(b);
  unlockMcModVkl(s->mc_mod);
  if (error != 0) {
    unlockMcObj(s);
    gear::release_list(b, s);
    return fail(b, error);
  }
  uint16_t count = 0;
  Kind::drive_block_list(b, s, &count);
  if (count == 0) {
    s->pending_state = kCam;
    s->cam_master.MasterAxis = b->LatchedMaster;
    unlockMcObj(s);
    gear::release_list(b, s);
    b->State = kProgram;
    return Next::kRun;
  }
  if (!hand_over<Kind>(b, s, count, mcPARLIST_FORMAT_SHADOW)) return Next::kEnd;
  s->pending_state = kCam;
  s->cam_master.MasterAxis = b->LatchedMaster;
  b->State = kDriveBlocksWait;
  return Next::kEnd;
}

// The answer to the list handed over: 1 done, -1 refused, -2 failed, 0
// not yet. The list lock goes back with an answer.
template <class Block>
int list_answer(Block* b, McObj* s) {
  const ParList& pl = s->par_list;
  int answer = 0;
  if (pl.done != 0) {
    answer = 1;
  } else if (pl.refused != 0) {
    answer = -1;
  } else if (pl.error != 0) {
    answer = -2;
  }
  if (answer != 0) gear::release_list(b, s);
  return answer;
}

// A list sent while coupled that the drive did not take: refused, another
// block took the slave; failed, the coupling is stopped with 29217.
template <class Block>
Next coupled_failure(Block* b, int answer) {
  if (answer == -1) return aborted(b);
  if (answer == -2) return fail_coupled(b, kErrInput);
  return Next::kEnd;
}

// State 10: the drive blocks' list; done, the blocks are marked created.
template <class Kind, class Block>
Next step_drive_blocks_wait(Block* b) {
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkUnchanged, &next)) return next;
  McObj* s = slave_of(b);
  switch (list_answer(b, s)) {
    case 1:
      mark_created<Kind>(b);
      b->State = kProgram;
      return Next::kRun;
    case -1:
      return aborted(b);
    case -2:
      s->owner_fb = 0;
      if (s->PLCopenAxisState == kCam) s->PLCopenAxisState = kStandstill;
      s->cmd_vel = 0.0f;
      return fail(b, kErrInput);
    default:
      return Next::kEnd;
  }
}

// The one event slot of a state under its event selector.
inline void event(CamAutList& l, CamAutShadowState& st, uint8_t slot, uint8_t type,
                  uint8_t next, bool at_end = false, bool take_change = false) {
  const uint8_t attribute = kAtEnd;
  const uint32_t action = kTakeChange;
  gear::event(l, st, slot, type, next, at_end ? &attribute : nullptr,
              take_change ? &action : nullptr);
}

// D: the state after a pass, the dwell or, without one, the next pass.
template <class Block>
uint8_t after_pass(const Block* b) {
  return b->DwellDrive != 0 ? 2 : 3;
}
// The dwell state's master factor: the dwell distance, at least 1.
template <class Block>
int32_t dwell_factor(const Block* b) {
  return b->DwellDrive > 1 ? b->DwellDrive : 1;
}

// The dwell: the linear profile over the dwell distance with slave factor
// 0, so that the slave stands while the master travels it.
template <class Block>
void dwell_values(const Block* b, CamAutList& l, CamAutShadowState& st) {
  l.value(mcROLE_CA_CAM_INDEX, uint16_t{0xFFFF}, &st.cam_data_index);
  l.value(mcROLE_CA_MASTER_FACTOR, dwell_factor(b), &st.master_factor);
  l.value(mcROLE_CA_SLAVE_FACTOR, int32_t{0}, &st.slave_factor);
}

// The next state of a state's event `slot` under its event selector (the
// online change of D).
inline void next_state(CamAutList& l, CamAutShadowState& st, uint8_t slot, uint8_t next) {
  gear::Selector ev(l, mcROLE_CA_EVENT_SELECT, slot);
  l.value(mcROLE_CA_NEXT_STATE, next, &st.event[slot].next_state);
  ev.close();
}

// The start position of role 47 and the interval of role 49.
template <class Kind, class Block>
void start_position(const Block* b, int32_t* start, uint32_t* interval) {
  const int32_t base = start_base(b);
  const McObj* m = mc_obj_of(b->LatchedMaster);
  if (b->LatchedMasterParID == 0 && m->modulo.period > 0) {
    *start = camaut_period_start(base, m, b->LatchedMaster, false);
    *interval = static_cast<uint32_t>(m->modulo.period);
  } else {
    *start = base;
    *interval = 1;
  }
}

// The program list: the reset of an automat another block kind programmed
// last (or the stop of this kind's running one on a real axis), the global
// values, the kind's states and the start.
template <class Kind, class Block>
void build_program(Block* b, McObj* s, uint16_t* count) {
  CamAutList l(s, count, 0);
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  CamAutParShadow& sh = s->cam_shadow;
  if (s->CamAutDataFB != Kind::kFb) {
    gear::reload_shadows(s, slave, 4);
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
    for (uint8_t i = 0; i <= 4; ++i) l.direct(mcROLE_CA_RESET, i);
    l.put(gear::kRoleFunctionMode, gear::kFunctionMode);
  } else if (real_axis(slave)) {
    l.put(mcROLE_CA_COMMAND, gear::kCmdStop);
  }
  const uint16_t source = master_source(b);
  s->cam_master.MasterSource = source;
  l.value_forced(mcROLE_CA_MASTER, &source, sizeof source, &sh.global.master_source,
                 slave->network_type == 0);
  int32_t start = 0;
  uint32_t interval = 1;
  start_position<Kind>(b, &start, &interval);
  l.value(mcROLE_CA_START_POS, start, &sh.global.start_pos);
  l.value(mcROLE_CA_START_MODE, kStartMode, &sh.global.start_mode);
  l.value(mcROLE_CA_START_INTERVAL, interval, &sh.global.start_interval);
  l.value(mcROLE_CA_MAX_MASTER_VEL, gear::master_vmax(b), &sh.global.max_master_vel);
  Kind::event_inputs(b, l, sh);
  // State 0 and its event 0 without selectors: after the reset the drive's
  // selectors stand there; after an earlier program of this kind the
  // shadows hold these values and nothing is sent.
  CamAutShadowState& s0 = sh.state[0];
  const uint32_t take = kTakeChange;
  gear::event_values(l, s0.event[0], kEventBoth, 1, nullptr, &take);
  event(l, s0, 1, kEventStart, 0);
  event(l, s0, 2, kEventPar1, 0, true);
  Kind::program_states(b, l, sh);
  l.put(mcROLE_CA_COMMAND, gear::kCmdStart);
}

// State 11: the program, with the start.
template <class Kind, class Block>
Next step_program(Block* b) {
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkReady, &next)) return next;
  McObj* s = slave_of(b);
  if (!opened_commanded<Kind>(b, s, &next)) return next;
  if (!gear::send_start_program(b, s, Kind::kFb,
                                [&](uint16_t* count) { build_program<Kind>(b, s, count); })) {
    return Next::kEnd;
  }
  s->pending_state = kCam;
  b->State = kProgramWait;
  return Next::kEnd;
}

// The slave taken by the coupling (the program or an online change
// accepted).
template <class Kind, class Block>
void take_slave(Block* b, McObj* s) {
  b->ActiveInternal = 1;
  s->owner_counter = b->CommandCounter;
  s->PLCopenAxisState = kCam;
  s->owner_fb = Kind::kFb;
}

// State 16: the answer to the program or an online change.
template <class Kind, class Block>
Next step_program_wait(Block* b) {
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkChannel, &next)) return next;
  McObj* s = slave_of(b);
  if (b->UpdateLatch != 0) b->ActiveInternal = 1;
  const ParList& pl = s->par_list;
  if (pl.done != 0) {
    if (lockMcObj(s) == 0) return Next::kEnd;
    gear::release_list(b, s);
    if (s->PLCopenAxisState == kErrorstop) {
      fail(b, kErrDriveError);
    } else {
      if (s->PLCopenAxisState != kStopping) {
        take_slave<Kind>(b, s);
        b->StartDwell = b->DwellDrive;
        if (b->UpdateLatch != 0) b->UpdateDone = 1;
      }
      b->State = kCoupled;
    }
    unlockMcObj(s);
    return Next::kEnd;
  }
  return coupled_failure(b, list_answer(b, s));
}

// State 12: coupled. Enable FALSE halts the slave; the owner is checked;
// an Update edge takes the inputs again for the online change; an edge of
// EnterCam or ExitCam writes the request (and wins over an Update edge).
template <class Kind, class Block>
Next step_coupled(Block* b) {
  b->BusyInternal = 1;
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkChannel, &next)) return next;
  if (b->Enable == 0) {
    b->UpdateDone = b->UpdateLatch = b->ActiveInternal = b->InSyncInternal = 0;
    b->State = kHalt;
    return Next::kRun;
  }
  McObj* s = slave_of(b);
  if (lockMcObj(s) != 0) {
    const bool ours = s->owner_fb == Kind::kFb;
    if (ours && s->owner_counter == b->CommandCounter) {
      if (s->PLCopenAxisState == kErrorstop) {
        s->owner_fb = 0;
        unlockMcObj(s);
        return fail(b, kErrSync);
      }
      b->ActiveInternal = 1;
    } else {
      unlockMcObj(s);
      return aborted(b);
    }
    unlockMcObj(s);
  }
  uint8_t state = kCoupled;
  if (b->Update != 0 && b->UpdateLatch == 0) {
    b->UpdateLatch = 1;
    const uint16_t error = Kind::convert(b);
    if (error != 0) return fail_coupled(b, error);
    record_master(b, s);
    state = kOnlineChange;
  }
  if (b->EnterCam != 0 && b->EnterCamLatch == 0) {
    b->EnterCamLatch = 1;
    b->EnterCamSent = 0;
    state = kRequest;
  }
  if (b->ExitCam != 0 && b->ExitCamLatch == 0) {
    b->ExitCamLatch = 1;
    b->ExitCamSent = 0;
    state = kRequest;
  }
  if (b->EnterCam == 0) b->EnterCamLatch = 0;
  if (b->ExitCam == 0) b->ExitCamLatch = 0;
  if (b->Update == 0) b->UpdateLatch = b->UpdateDone = 0;
  b->State = state;
  return Next::kRun;
}

// State 13: the entry and exit requests into the drive blocks' variables.
template <class Kind, class Block>
Next step_request(Block* b) {
  b->BusyInternal = b->ActiveInternal = 1;
  McObj* s = slave_of(b);
  if (s->PLCopenAxisState == kErrorstop) return fail(b, kErrSync);
  if (!gear::take_locks(b, s)) return Next::kEnd;
  if (s->PLCopenAxisState != kCam) {
    unlockMcObj(s);
    gear::release_list(b, s);
    return fail(b, kErrCouplingActive);
  }
  uint16_t count = 0;
  const bool enter = b->EnterCamLatch != 0 && b->EnterCamSent == 0;
  const bool exit = b->ExitCamLatch != 0 && b->ExitCamSent == 0;
  if (enter) {
    const int16_t one = 1;
    enterParListCommand(s, &count, &one, sizeof one, par(b, mcVKL_VAR, 0, kVarEnter));
  }
  if (exit) {
    const int32_t one = 1;
    enterParListCommand(s, &count, &one, sizeof one, par(b, mcVKL_VAR, 0, kVarExit));
  }
  if (!hand_over<Kind>(b, s, count, mcPARLIST_FORMAT_NO_SHADOW)) return Next::kEnd;
  if (b->EnterCamLatch != 0) {
    b->EnterCamSent = 1;
  } else {
    b->ExitCamSent = 1;
  }
  b->State = kRequestWait;
  return Next::kEnd;
}

// State 14: the answer to the requests.
template <class Kind, class Block>
Next step_request_wait(Block* b) {
  b->BusyInternal = b->ActiveInternal = 1;
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkChannel, &next)) return next;
  const int answer = list_answer(b, slave_of(b));
  if (answer == 1) b->State = kCoupled;
  return coupled_failure(b, answer);
}

// State 20: the online change after an Update: the changed values of the
// states under the online lock, and the kind's drive-block values; sent
// only when one of them changed.
template <class Kind, class Block>
Next step_online_change(Block* b) {
  b->BusyInternal = b->ActiveInternal = 1;
  Next next = Next::kEnd;
  if (!axes_fine(b, kChkReadyChannel, &next)) return next;
  McObj* s = slave_of(b);
  if (s->PLCopenAxisState == kErrorstop) return fail(b, kErrSync);
  if (!ours_claimed(b, s, Kind::kFb)) return aborted(b);
  if (!gear::take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  CamAutList l(s, &count, 0);
  CamAutParShadow& sh = s->cam_shadow;
  const uint16_t lock_at = count;
  l.put(mcROLE_CA_LOCK, b->StartDwell > 0 ? kLockAtAction : kLockAtStateChange);
  l.value(mcROLE_CA_MAX_MASTER_VEL, gear::master_vmax(b), &sh.global.max_master_vel);
  const uint16_t before_states = count;
  Kind::online_states(b, l, sh);
  const bool states = count != before_states;
  if (states) {
    l.put(mcROLE_CA_LOCK, gear::kLockOff);
  } else {
    drop_entry(s, &count, lock_at);
  }
  const bool blocks = Kind::online_blocks(b, s, &count);
  if (!states && !blocks) {
    gear::release_list(b, s);
    const uint16_t state = s->PLCopenAxisState;
    if (state != kErrorstop && state != kStopping) {
      take_slave<Kind>(b, s);
      b->UpdateDone = 1;
    }
    unlockMcObj(s);
    if (state == kErrorstop) return fail(b, kErrDriveError);
    b->State = kCoupled;
    return Next::kEnd;
  }
  if (!hand_over<Kind>(b, s, count, mcPARLIST_FORMAT_SHADOW)) return Next::kEnd;
  Kind::online_blocks_sent(b);
  s->cam_master.MasterAxis = b->LatchedMaster;
  b->State = kProgramWait;
  return Next::kEnd;
}

// The slave's stop deceleration from its axis structure: the axis limit of
// a real axis, the basis-move deceleration of a virtual one.
inline float stop_deceleration(const MOVIQAXIS_typ* a) {
  return axis_f32(a, real_axis(a) ? mcAX_LIMIT_VALUES.d_pos : mcAX_BASIS_VALUES.d_pos);
}

template <class Block>
Next stop_ended(Block* b) {
  b->BusyInternal = 0;
  b->State = b->PendingErrorID != 0 ? kError : kIdle;
  return Next::kRun;
}

// State 211: the halt with the slave's stop deceleration, and both request
// variables back to 0, when the slave runs the coupling.
template <class Kind, class Block>
Next step_halt(Block* b) {
  b->ActiveInternal = b->InSyncInternal = 0;
  McObj* s = slave_of(b);
  if (s->PLCopenAxisState != kCam) return stop_ended(b);
  b->BusyInternal = 1;
  if (!gear::take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  uint8_t halt[mcMOVE_COMMAND_BYTES] = {};
  const float d = stop_deceleration(b->LatchedSlave);
  std::memcpy(halt, &d, sizeof d);
  enterParListCommand(s, &count, halt, sizeof halt, s->par_id_table[kRoleHalt]);
  const int16_t zero2 = 0;
  const int32_t zero4 = 0;
  enterParListCommand(s, &count, &zero2, sizeof zero2, par(b, mcVKL_VAR, 0, kVarEnter));
  enterParListCommand(s, &count, &zero4, sizeof zero4, par(b, mcVKL_VAR, 0, kVarExit));
  if (!hand_over<Kind>(b, s, count, mcPARLIST_FORMAT_NO_SHADOW)) return Next::kEnd;
  b->State = kHaltWait;
  return Next::kEnd;
}

// State 212: the answer to the halt.
template <class Block>
Next step_halt_wait(Block* b) {
  switch (list_answer(b, slave_of(b))) {
    case 1:
      b->State = kStandstillWait;
      return Next::kRun;
    case -1:
      if (b->PendingErrorID != 0) return stop_ended(b);
      b->AbortedInternal = 1;
      b->BusyInternal = 0;
      b->State = kIdle;
      return Next::kEnd;
    case -2:
      if (b->PendingErrorID == 0) b->PendingErrorID = kErrDriveError;
      b->State = kStandstillWait;
      return Next::kRun;
    default:
      return Next::kEnd;
  }
}

// State 213: the slave comes to a standstill, or another block takes it.
template <class Block>
Next step_standstill_wait(Block* b) {
  McObj* s = slave_of(b);
  if (b->LatchedSlave->move_subject != 0) {
    if (s->owner_counter == b->CommandCounter) {
      b->BusyInternal = 1;
      return Next::kEnd;
    }
    return stop_ended(b);
  }
  if (s->PLCopenAxisState == kCam) {
    s->PLCopenAxisState = kStandstill;
    s->owner_fb = 0;
  }
  return stop_ended(b);
}

// State 15: taken over; Enable FALSE returns to the start.
template <class Block>
Next step_aborted(Block* b) {
  b->BusyInternal = b->ActiveInternal = b->InSyncInternal = 0;
  if (b->Enable != 0) return Next::kEnd;
  b->AbortedInternal = b->ErrorInternal = 0;
  b->InternalErrorID = 0;
  b->State = kIdle;
  return Next::kRun;
}

// State 255: every lock the block may hold goes back; the error stays
// until Enable is FALSE.
template <class Block>
Next step_error(Block* b) {
  b->BusyInternal = b->InSyncInternal = b->AbortedInternal = 0;
  gear::release_held_locks(b);
  b->ErrorInternal = 1;
  if (b->InternalErrorID == 0) b->InternalErrorID = b->PendingErrorID;
  if (b->InternalErrorID != 0 && b->Enable == 0) {
    b->InternalErrorID = b->PendingErrorID = 0;
    b->ErrorInternal = 0;
    b->State = kIdle;
    return Next::kRun;
  }
  return Next::kEnd;
}

template <class Kind, class Block>
Next run_step(Block* b) {
  switch (b->State) {
    case kIdle: return step_idle<Kind>(b);
    case kRegister: return step_register<Kind>(b);
    case kDriveBlocks: return step_drive_blocks<Kind>(b);
    case kDriveBlocksWait: return step_drive_blocks_wait<Kind>(b);
    case kProgram: return step_program<Kind>(b);
    case kProgramWait: return step_program_wait<Kind>(b);
    case kCoupled: return step_coupled<Kind>(b);
    case kRequest: return step_request<Kind>(b);
    case kRequestWait: return step_request_wait<Kind>(b);
    case kOnlineChange: return step_online_change<Kind>(b);
    case kHalt: return step_halt<Kind>(b);
    case kHaltWait: return step_halt_wait(b);
    case kStandstillWait: return step_standstill_wait(b);
    case kAborted: return step_aborted(b);
    case kError: return step_error(b);
    default: break;
  }
  if (in_master_channel(b)) return step_master_channel<Kind>(b);
  if (b->State >= kCyclicRead && b->State <= kCyclicReadLast) return step_cyclic_read<Kind>(b);
  return fail(b, kErrInput);
}

// One call of a dwell block: the network check, the status outputs from
// the automat's state as the drive sends it, the steps, the trace and the
// outputs.
template <class Kind, class Block>
void run(Block* b) {
  if (b == nullptr || camapp::idle(b)) return;
  uint16_t trace = 0;
  const uint8_t first = b->State;
  if (!camapp::network_up(b) && first != kError) trace = McTraceFbError;
  Kind::clear_status(b);
  if (b->ChannelsReady != 0) Kind::status(b, slave_of(b));
  for (int guard = 0; guard < 32; ++guard) {
    const uint8_t before = b->State;
    const Next next = run_step<Kind>(b);
    if (b->State == kError && before != kError) trace = McTraceFbError;
    if (b->State == kAborted && before != kAborted) trace = McTraceFbAborted;
    if (b->AbortedInternal != 0 && before == kHaltWait) trace = McTraceFbAborted;
    if (next == Next::kEnd || b->State == before) break;
  }
  gear::write_call_trace(trace, Kind::kFb, b->LatchedSlave, b->InternalErrorID);
  if (b->AbortedInternal != 0) {
    b->InSyncInternal = b->ActiveInternal = b->BusyInternal = b->ErrorInternal = 0;
    b->InternalErrorID = 0;
  } else if (b->InternalErrorID != 0) {
    b->ErrorInternal = 1;
    b->InSyncInternal = b->ActiveInternal = b->BusyInternal = b->AbortedInternal = 0;
  }
  b->Active = b->ActiveInternal;
  b->Busy = b->BusyInternal;
  b->CommandAborted = b->AbortedInternal;
  b->Error = b->ErrorInternal;
  b->InSync = b->InSyncInternal;
  Kind::copy_status(b);
  b->ErrorID = b->InternalErrorID;
}

}  // namespace mc::dwell
