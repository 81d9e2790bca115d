// MC_ZK_CrossCutterControl (see mc_zk_cross_cutter.h).
#include "mc_zk_cross_cutter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mc_camapp_frame.h"
#include "mc_camaut.h"
#include "mc_gear_steps.h"
#include "mc_units.h"
#include "mc_vkl.h"

namespace mc {

namespace {

using Block = MC_ZK_CrossCutterControl_typ;

constexpr uint16_t kFb = mcFB_ZK_CROSS_CUTTER;

// The block's states.
constexpr uint8_t kStepIdle = 0;
constexpr uint8_t kStepCommand = 1;
constexpr uint8_t kStepMasterChannel = 2;  // 2..5: the master send engine's own steps
constexpr uint8_t kStepMasterChannelLast = 5;
constexpr uint8_t kStepReadChannels = 6;   // 6..8: the read set-up's own steps
constexpr uint8_t kStepReadChannelsLast = 8;
constexpr uint8_t kStepWriteChannel = 9;   // 9..10: the write set-up's own steps
constexpr uint8_t kStepWriteChannelLast = 10;
constexpr uint8_t kStepDriveBlocks = 20;
constexpr uint8_t kStepValues = 30;
constexpr uint8_t kStepProgram = 40;
constexpr uint8_t kStepCutEnable = 90;
constexpr uint8_t kStepRunning = 100;
constexpr uint8_t kStepRelease = 111;
constexpr uint8_t kStepStop = 110;
constexpr uint8_t kStepListWait = 200;
constexpr uint8_t kStepError = 255;

constexpr uint8_t kNoSignalState = 222;
constexpr uint16_t kGapBit = 0x8000;
constexpr uint8_t kBuiltInProfile = 253;
constexpr uint8_t kLastSlot = 14;
constexpr int16_t kLeastVelocityOffset = -50;
constexpr uint16_t kNetCan = 0;

constexpr uint16_t kPlcStandstill = 512;
constexpr uint16_t kPlcErrorstop = 0x400;
constexpr uint16_t kPlcCoupled = 2050;
constexpr uint16_t kPlcStopping = 1280;
// "This movement type is currently not allowed"
constexpr uint16_t kErrMoveNotAllowed = 29207;
// "No period for Axis, Master, Slave or function block input defined"
constexpr uint16_t kErrNoPeriod = 29278;

// The start's axes check: both initialised, the slave's controller on and
// the slave homed.
constexpr uint32_t kChkStart =
    mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP | mcCHK_SLAVE_CONTROLLER_ON | mcCHK_SLAVE_HOMED;
static_assert(kChkStart == 0x3C0000);
// While the cutter is built and runs: master, slave and MasterParID
// unchanged, the master's send channel alive.
constexpr uint32_t kChkRunning = mcCHK_MASTER | mcCHK_SLAVE | mcCHK_SEND_CHANNEL;
static_assert(kChkRunning == 0x30100);

enum class Next { kRun, kEnd };

Next fail(Block* b, uint16_t error) {
  b->InternalErrorID = error;
  b->ErrorInternal = 1;
  b->BusyInternal = 0;
  b->State = kStepError;
  return Next::kRun;
}

// Another block took the slave.
Next taken_over(Block* b, uint16_t* trace) {
  b->AbortedInternal = 1;
  b->BusyInternal = 0;
  b->State = kStepError;
  *trace = McTraceFbAborted;
  return Next::kEnd;
}

McObj* slave_obj(const Block* b) { return mc_obj_of(b->LatchedSlave); }

bool mode_known(uint16_t mode) {
  switch (mode & ~kGapBit) {
    case 0: case 0x100: case 0x111:
      return true;
    default:
      return false;
  }
}

// The slave's period in slave user units.
float slave_period_units(const McObj* s) {
  return static_cast<float>(s->modulo.period) * s->modulo.inv_factor;
}

// The rules of the input check, NaN and infinite values among them, and
// every value the block sends kept within the drive's ranges.
bool inputs_valid(const Block* b) {
  const McObj* s = slave_obj(b);
  if (s == nullptr || s->modulo.period <= 0) return false;
  const float reals[] = {b->CamMasterLength,      b->CamSlaveLength,  b->ProductLength,
                         b->AdditionalLength,     b->KnifeRadius,     b->CutPosition,
                         b->MasterStartPosition,  b->MasterInterval,  b->LeadInMasterDistance,
                         b->MasterMaxVelocity};
  for (float v : reals) {
    if (!finite_input(v)) return false;
  }
  const float p = slave_period_units(s);
  if (b->CamSlaveLength <= 0.0f || b->CamSlaveLength >= p) return false;
  if (b->CamMasterLength < 0.0f || b->ProductLength <= 0.0f ||
      b->ProductLength <= b->CamMasterLength) {
    return false;
  }
  if (b->CutVelocityOffset < kLeastVelocityOffset) return false;
  if (!mode_known(b->CutterMode)) return false;
  if (b->CamMasterLength == 0.0f && (b->KnifeRadius == 0.0f || b->KnifeCount == 0)) return false;
  if (b->CutPosition < -p || b->CutPosition > p) return false;
  if (b->MasterInterval < 0.0f || b->LeadInMasterDistance < 0.0f) return false;
  if (b->CamTableID > kLastSlot && b->CamTableID != kBuiltInProfile) return false;
  return true;
}

// The master's units: factor 1 under a MasterParID, else the master's.
const McModuloData& master_units(const Block* b) {
  static const McModuloData kParIDUnits = [] {
    McModuloData m{};
    m.factor = 1;
    m.inv_factor = 1.0f;
    m.half_inv_factor = 0.5f;
    return m;
  }();
  if (b->LatchedMasterParID != 0 || b->LatchedMaster == nullptr) return kParIDUnits;
  return mc_obj_of(b->LatchedMaster)->modulo;
}

// The length on which the cam's master factor rests (master drive units):
// the cam master length, or the arc of the knife tip over the cam's slave
// length when the slave period is one knife pitch.
double cam_master_basis(const Block* b, int32_t cam_master, int32_t cam_slave) {
  if (cam_master > 0) return cam_master;
  const float q = static_cast<float>(cam_slave) /
                  (static_cast<float>(slave_obj(b)->modulo.period) *
                   static_cast<float>(b->KnifeCount));
  constexpr double kPi = 3.141592653589793;
  const double arc = 2.0 * static_cast<double>(b->KnifeRadius) * kPi * static_cast<double>(q) *
                     static_cast<double>(master_units(b).factor);
  return std::trunc(0.5 + arc);
}

// The values the block derives and sends (master drive units): the inputs
// pass only when each fits the drive's range and the cam's master factor
// is at least 1.
struct Derived {
  int32_t cam_master = 0, cam_slave = 0, product = 0, additional = 0, cut_position = 0;
  int32_t start_raw = 0, interval = 0, lead_in = 0, factor = 0;
  float vmax = 0.0f;
};

bool derive(const Block* b, Derived* d) {
  const McModuloData& m = master_units(b);
  const McModuloData& s = slave_obj(b)->modulo;
  if (!position_to_drive(b->CamMasterLength, m, &d->cam_master) ||
      !position_to_drive(b->CamSlaveLength, s, &d->cam_slave) ||
      !position_to_drive(b->ProductLength, m, &d->product) ||
      !position_to_drive(b->AdditionalLength, m, &d->additional) ||
      !position_to_drive(b->CutPosition, s, &d->cut_position) ||
      !position_to_drive(b->MasterStartPosition, m, &d->start_raw) ||
      !position_to_drive(b->MasterInterval, m, &d->interval) ||
      !position_to_drive(b->LeadInMasterDistance, m, &d->lead_in) ||
      !rate_to_drive(b->MasterMaxVelocity, m, &d->vmax)) {
    return false;
  }
  const double factor = cam_master_basis(b, d->cam_master, d->cam_slave) *
                        (100.0 / (100.0 + static_cast<double>(b->CutVelocityOffset)));
  if (!(factor >= 1.0 && factor < 2147483648.0)) return false;
  d->factor = static_cast<int32_t>(factor);
  const int64_t cycle = int64_t{d->product} + ((b->CutterMode & kGapBit) != 0 ? 0 : d->additional);
  if (cycle <= 0 || cycle > INT32_MAX) return false;
  if ((b->CutterMode & kGapBit) != 0 && d->additional < 0) return false;
  return true;
}

// The end state of a refused check: a running cutter is stopped first.
void refuse_inputs(Block* b) {
  if (b->ActiveInternal != 0) {
    b->PendingErrorID = mcERR_INVALID_INPUT;
    b->State = kStepStop;
  } else {
    fail(b, mcERR_INVALID_INPUT);
  }
}

}  // namespace

uint8_t ErrorInputsValid114(MC_ZK_CrossCutterControl_typ* b) {
  Derived d;
  if (inputs_valid(b) && derive(b, &d)) return 0;
  refuse_inputs(b);
  return 1;
}

namespace {

// ---- the drive blocks ----

// The blocks in the order of their list, with their resource kind and
// the offset of their slot from the kind's first slot.
enum Fb : uint8_t { kBit, kVar, kCount, kDelay, kE3, kE2, kE1, kE0, kM1, kM0, kLogic, kArith, kLatch, kBlocks };

struct FbPlace {
  uint16_t kind;
  uint16_t Block::*first;
  uint8_t offset;
};
constexpr FbPlace kPlace[kBlocks] = {
    {mcVKL_BIT, &Block::BitSlot, 0},         {mcVKL_VAR, &Block::VarSlot, 0},
    {mcVKL_COUNT_KIND, &Block::CountSlot, 0}, {mcVKL_DELAY, &Block::DelaySlot, 0},
    {mcVKL_EVWR, &Block::EvwrSlot, 3},        {mcVKL_EVWR, &Block::EvwrSlot, 2},
    {mcVKL_EVWR, &Block::EvwrSlot, 1},        {mcVKL_EVWR, &Block::EvwrSlot, 0},
    {mcVKL_MUX, &Block::MuxSlot, 1},          {mcVKL_MUX, &Block::MuxSlot, 0},
    {mcVKL_LOGIC, &Block::LogicSlot, 0},      {mcVKL_ARITH, &Block::ArithSlot, 0},
    {mcVKL_LATCH, &Block::LatchSlot, 0},
};

uint16_t slot_of(const Block* b, Fb f) {
  return static_cast<uint16_t>(b->*kPlace[f].first + kPlace[f].offset);
}
uint16_t fb_par(const Block* b, Fb f, uint8_t parameter) {
  return VklParID(kPlace[f].kind, static_cast<uint8_t>(slot_of(b, f)), parameter);
}

// The reservations in their order: kind, count, the instance's first slot.
struct Reservation {
  uint16_t kind;
  uint16_t count;
  uint16_t Block::*first;
};
constexpr Reservation kReservations[] = {
    {mcVKL_BIT, 1, &Block::BitSlot},     {mcVKL_MUX, 2, &Block::MuxSlot},
    {mcVKL_LOGIC, 1, &Block::LogicSlot}, {mcVKL_LATCH, 1, &Block::LatchSlot},
    {mcVKL_VAR, 1, &Block::VarSlot},     {mcVKL_DELAY, 1, &Block::DelaySlot},
    {mcVKL_COUNT_KIND, 1, &Block::CountSlot}, {mcVKL_EVWR, 4, &Block::EvwrSlot},
    {mcVKL_ARITH, 1, &Block::ArithSlot},
};

// Drive ParIDs of the automat by role (the slave's numbers).
constexpr uint8_t kRoleCamType = 80;    // 529: 1 while the compensation gear runs
constexpr uint8_t kRoleStatus = 78;     // 900
constexpr uint8_t kRoleCamOffset = 82;  // 619
constexpr uint16_t kConstZero = 292;
constexpr uint16_t kConstOne = 310;

// The entries of one block's list, added as they come (no shadows).
class FbList {
 public:
  FbList(McObj* s, uint16_t* count) : s_(s), count_(count) {}
  void par(uint16_t id, uint16_t v) { enterParListCommand(s_, count_, &v, sizeof v, id); }
  void u8(uint16_t id, uint8_t v) { enterParListCommand(s_, count_, &v, sizeof v, id); }
  void u32(uint16_t id, uint32_t v) { enterParListCommand(s_, count_, &v, sizeof v, id); }
  uint16_t role(uint8_t r) const { return s_->par_id_table[r]; }

 private:
  McObj* s_;
  uint16_t* count_;
};

void bit_entries(const Block* b, FbList& l) {
  auto p = [&](uint8_t n) { return fb_par(b, kBit, n); };
  l.u32(p(0), 0);
  l.par(p(17), l.role(kRoleCamType));
  l.par(p(18), l.role(kRoleStatus));
  l.par(p(19), l.role(gear::kRoleActualState));
  l.u32(p(1), 1);
  l.u32(p(2), 3);
  l.u32(p(3), 255);
  l.u32(p(9), 0);
  l.u32(p(10), 6);
  l.u32(p(11), 8);
  l.par(p(0), 4);
}

void evwr_entries(const Block* b, FbList& l, Fb e, uint16_t input, uint16_t target) {
  auto p = [&](uint8_t n) { return fb_par(b, e, n); };
  l.par(p(1), input);
  l.par(p(3), target);
  l.par(p(0), fb_par(b, kCount, 9));
  l.u32(p(2), 1);
  l.par(p(4), 2);
}

void mux_entries(const Block* b, FbList& l, Fb m, const uint16_t (&inputs)[7]) {
  auto p = [&](uint8_t n) { return fb_par(b, m, n); };
  l.par(p(0), 0);
  l.par(p(1), l.role(gear::kRoleActualState));
  l.u32(p(2), 6);
  for (uint8_t i = 0; i < 7; ++i) l.par(p(static_cast<uint8_t>(7 + i)), inputs[i]);
  l.par(p(0), 1);
}

void config_entries(const Block* b, FbList& l, Fb f) {
  const uint16_t v0 = fb_par(b, kVar, 0);  // the product length
  switch (f) {
    case kBit:
      bit_entries(b, l);
      break;
    case kVar:
      l.u8(fb_par(b, kVar, 12), 2);
      l.u8(fb_par(b, kVar, 13), 5);
      break;
    case kCount:
      l.par(fb_par(b, kCount, 2), v0);
      l.par(fb_par(b, kCount, 0), 5);
      break;
    case kDelay:
      l.par(fb_par(b, kCount, 1), fb_par(b, kDelay, 2));
      l.u32(fb_par(b, kDelay, 1), 0);
      l.par(fb_par(b, kDelay, 0), v0);
      break;
    case kE3:
      evwr_entries(b, l, kE3, fb_par(b, kVar, 12), l.role(mcROLE_CA_STATE_SELECT));
      break;
    case kE2:
      evwr_entries(b, l, kE2, v0, l.role(mcROLE_CA_MASTER_COMP));
      break;
    case kE1:
      evwr_entries(b, l, kE1, fb_par(b, kVar, 13), l.role(mcROLE_CA_STATE_SELECT));
      break;
    case kE0:
      evwr_entries(b, l, kE0, v0, l.role(mcROLE_CA_MASTER_COMP));
      break;
    case kM1:
      mux_entries(b, l, kM1,
                  {kConstZero, kConstOne, kConstOne, kConstZero, kConstZero, kConstOne, kConstZero});
      break;
    case kM0:
      mux_entries(b, l, kM0,
                  {kConstZero, fb_par(b, kVar, 1), v0, kConstZero, kConstZero, v0, kConstZero});
      break;
    case kLogic:
      l.par(fb_par(b, kLogic, 1), l.role(kRoleCamType));
      l.par(fb_par(b, kLogic, 2), fb_par(b, kM1, 3));
      l.par(fb_par(b, kLogic, 0), 8);
      break;
    case kArith:
      l.par(fb_par(b, kArith, 0), 0);
      l.par(fb_par(b, kArith, 1), l.role(kRoleCamOffset));
      l.par(fb_par(b, kArith, 2), fb_par(b, kM0, 3));
      l.par(fb_par(b, kArith, 0), 1);
      break;
    case kLatch:
      l.par(fb_par(b, kLatch, 0), 0);
      l.par(fb_par(b, kLatch, 1), fb_par(b, kArith, 3));
      l.par(fb_par(b, kLatch, 2), fb_par(b, kLogic, 3));
      l.par(fb_par(b, kLatch, 3), 0);
      l.par(fb_par(b, kLatch, 0), 4);
      break;
    default:
      break;
  }
}

// The parameter of a block whose ParID creates it.
uint8_t creation_parameter(Fb f) {
  if (f == kVar) return 12;
  if (f == kE3 || f == kE2 || f == kE1 || f == kE0) return 4;
  return 0;
}

// The slots of the thirteen blocks under the drive's VKL lock: 0, or the
// reservation's error.
uint16_t reserve_blocks(Block* b) {
  for (const Reservation& r : kReservations) {
    uint8_t first = 0;
    const uint16_t error = VklFindAlloc(nullptr, b->LatchedSlave, kFb, r.kind, r.count, &first);
    if (error != 0) return error;
    b->*r.first = first;
  }
  return 0;
}

// The creation and configuration of every block the drive has not created.
uint16_t drive_block_list(const Block* b, McObj* s) {
  uint16_t count = 0;
  FbList l(s, &count);
  for (uint8_t i = 0; i < kBlocks; ++i) {
    const auto f = static_cast<Fb>(i);
    if (VklCreated(b->LatchedSlave, kPlace[f].kind, slot_of(b, f))) continue;
    l.par(mcPARID_FB_CREATE, fb_par(b, f, creation_parameter(f)));
    config_entries(b, l, f);
  }
  return count;
}

void mark_blocks_created(const Block* b) {
  for (uint8_t i = 0; i < kBlocks; ++i) {
    const auto f = static_cast<Fb>(i);
    VklMarkCreated(b->LatchedSlave, kPlace[f].kind, slot_of(b, f));
  }
}

// ---- the states ----

// The outputs of a running cutter, cleared when it stops or ends.
void clear_running_outputs(Block* b) {
  b->ActiveInternal = b->UpdateDoneInternal = 0;
  b->InCompensationInternal = b->InCamInternal = 0;
  b->CutCountInternal = 0;
  b->CutMasterPositionInternal = 0;
}

// Clears what state 0 and the end of an error clear.
void reset(Block* b) {
  b->ActiveInternal = b->BusyInternal = b->AbortedInternal = b->ErrorInternal = 0;
  b->InternalErrorID = b->PendingErrorID = 0;
  b->UpdateDoneInternal = b->InterruptedInternal = 0;
  b->InCompensationInternal = b->InCamInternal = b->PreviousInCam = 0;
  b->UpdateLatch = b->TakenCutEnable = 0;
  b->CutCountInternal = 0;
  b->CutMasterPositionInternal = 0;
  b->ReturnState = b->NextState = 0;
  b->CutPositionChange = 0;
  b->LatchedMasterParID = 0;
  b->AdditionalDrive = 0;
  b->GapMode = 0;
  b->VariableShadow = 0;
  b->OneShotCount = 0;
  b->SignalState = kNoSignalState;
}

// State 0: with Enable the axes, the inputs and the start's axes check.
Next step_idle(Block* b) {
  reset(b);
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Slave, b->LatchedSlave, &error) == 0) return fail(b, error);
  b->LatchedSlave = b->Slave;
  b->BusyInternal = 1;
  b->LatchedMasterParID = b->MasterParID;
  if (!gear::latch_master(b, &error)) {
    return fail(b, b->Master == nullptr ? uint16_t{mcERR_AXIS_INVALID} : error);
  }
  if (axesLinkable(b->LatchedMaster, b->LatchedSlave) == 0) return fail(b, mcERR_AXIS_INVALID);
  if (b->LatchedSlave->network_type == kNetCan) return fail(b, mcERR_NOT_ON_CAN);
  if (slave_obj(b)->modulo.period == 0) return fail(b, kErrNoPeriod);
  if (ErrorInputsValid114(b) != 0) return Next::kRun;
  b->GapMode = (b->CutterMode & kGapBit) != 0 ? 1 : 0;
  b->LatchedMode = static_cast<uint16_t>(b->CutterMode & ~kGapBit);
  McCheckMulti r = gear::check_request(b, kChkStart);
  if (CheckFunctMulti(&r) == 0) return Next::kEnd;
  if (r.result != 0) return fail(b, r.result);
  b->TakenCutEnable = b->CutEnable;
  b->State = kStepCommand;
  return Next::kRun;
}

// State 1: the claim of the slave from Standstill.
Next step_command(Block* b) {
  McObj* s = slave_obj(b);
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (s->PLCopenAxisState != kPlcStandstill) {
    unlockMcObj(s);
    return fail(b, kErrMoveNotAllowed);
  }
  s->pending_state = kPlcCoupled;
  s->last_cmd_fb = kFb;
  ++s->cmd_counter;
  b->CommandCounter = s->cmd_counter;
  unlockMcObj(s);
  b->State = kStepDriveBlocks;
  return Next::kRun;
}

// Enable FALSE before the program runs: a running cutter is stopped first.
bool disabled(Block* b) {
  if (b->Enable != 0) return false;
  b->State = b->ActiveInternal != 0 ? kStepStop : kStepIdle;
  return true;
}

// The slave is in Errorstop (29229) or has been taken by another block.
bool lost_slave(Block* b, Next* next, uint16_t* trace) {
  const McObj* s = slave_obj(b);
  if (s->PLCopenAxisState == kPlcErrorstop) {
    *next = fail(b, mcERR_SYNC_MOVE);
    return true;
  }
  if (s->last_cmd_fb != kFb || s->cmd_counter != b->CommandCounter) {
    *next = taken_over(b, trace);
    return true;
  }
  return false;
}

// A list to the slave, then state 200 until the drive has taken it (the
// command lock is released, the list lock kept).
Next send_list(Block* b, McObj* s, uint16_t count, uint16_t format, uint8_t from, uint8_t next) {
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, format, mcPARLIST_MOVEMENT, 0, kFb,
                                   mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    gear::release_list(b, s);
    return Next::kEnd;
  }
  b->ReturnState = from;
  b->NextState = next;
  b->State = kStepListWait;
  return Next::kEnd;
}

// State 20: the thirteen drive blocks reserved and those not yet created
// sent in one list.
Next step_drive_blocks(Block* b, uint16_t* trace) {
  if (disabled(b)) return Next::kRun;
  Next next = Next::kEnd;
  if (lost_slave(b, &next, trace)) return next;
  McObj* s = slave_obj(b);
  McMod* mod = s->mc_mod;
  if (mod == nullptr) return fail(b, mcERR_AXIS_INVALID);
  if (!gear::take_locks(b, s)) return Next::kEnd;
  if (lockMcModVkl(mod) == 0) {
    unlockMcObj(s);
    gear::release_list(b, s);
    return Next::kEnd;
  }
  const uint16_t error = reserve_blocks(b);
  unlockMcModVkl(mod);
  if (error != 0) {
    unlockMcObj(s);
    gear::release_list(b, s);
    return fail(b, error);
  }
  const uint16_t count = drive_block_list(b, s);
  if (count == 0) {
    unlockMcObj(s);
    gear::release_list(b, s);
    b->State = kStepMasterChannel;
    return Next::kRun;
  }
  return send_list(b, s, count, mcPARLIST_FORMAT_NO_SHADOW, kStepDriveBlocks, kStepMasterChannel);
}

// The answer of a set-up engine (the master send engine and the cyclic
// channels number theirs alike): ready goes on to `next`.
static_assert(mcMSI_DONE == mcCYC_READY && mcMSI_RELEASED == mcCYC_RELEASED &&
              mcMSI_ABORTED == mcCYC_REFUSED && mcMSI_FAILED == mcCYC_ERROR);
Next setup_answer(Block* b, uint16_t answer, uint16_t error, uint8_t next, uint16_t* trace) {
  switch (answer) {
    case mcCYC_READY:
      b->State = next;
      return Next::kRun;
    case mcCYC_RELEASED:
      b->State = kStepIdle;
      return Next::kRun;
    case mcCYC_REFUSED:
      return taken_over(b, trace);
    case mcCYC_ERROR:
      return fail(b, error != 0 ? error : uint16_t{mcERR_PAR_LIST_TRANSFER});
    default:
      return Next::kEnd;
  }
}

// States 2..5: the master position on the slave's drive.
Next step_master_channel(Block* b, uint16_t* trace) {
  uint16_t error = 0;
  uint16_t answer = camapp::master_channel_step(b, kFb, &error);
  if (answer == mcMSI_SAME_CHANNEL) answer = mcMSI_DONE;
  if (answer == mcMSI_FAILED) camapp::release_master_channel(b);
  return setup_answer(b, answer, error, kStepReadChannels, trace);
}

// The two read channels: the latched master position and the status word.
constexpr uint8_t kLatchValue = 12;  // the latch block's value
constexpr uint8_t kBitPacked = 26;   // the bit block's packed word

// States 6..8: the read channels of the latch and the status word.
Next step_read_channels(Block* b, uint16_t* trace) {
  CyclicChannelRequest q{};
  q.axis_input = b->Slave;
  q.axis = b->LatchedSlave;
  q.ErrorID = b->InternalErrorID;
  q.expected_type = mcCYC_ANY_TYPE;
  q.step = b->State;
  q.cmd_counter = b->CommandCounter;
  q.entries[0].par_id = fb_par(b, kLatch, kLatchValue);
  q.entries[0].size = 4;
  q.entries[0].image_offset = &b->LatchOffset;
  q.entries[0].record = &b->LatchSlotIndex;
  q.entries[1].par_id = fb_par(b, kBit, kBitPacked);
  q.entries[1].size = 2;
  q.entries[1].image_offset = &b->StatusOffset;
  q.entries[1].record = &b->StatusSlotIndex;
  q.cycl_token = b->CyclicLockToken;
  q.par_list_token = b->SlaveParListToken;
  q.enable = b->Enable;
  q.busy = 1;
  q.movement_list = 1;
  const uint16_t answer = CyclicReadInit(&q, kFb);
  b->State = q.step;
  b->CyclicLockToken = q.cycl_token;
  b->SlaveParListToken = q.par_list_token;
  return setup_answer(b, answer, q.ErrorID, kStepWriteChannel, trace);
}

// The product length's place in the write image.
CyclicWriteSlot* write_slot(const Block* b) {
  return cyclic_write_slot(slave_obj(b), b->WriteSlotIndex);
}

// States 9..10: the write channel of the product length.
Next step_write_channel(Block* b, uint16_t* trace) {
  CyclicWriteRequest q{};
  q.axis = b->LatchedSlave;
  q.step = b->State;
  q.cycl_token = b->CyclicLockToken;
  q.par_list_token = b->SlaveParListToken;
  q.entries[0].par_id = fb_par(b, kVar, 0);
  q.entries[0].size = 4;
  q.entries[0].slot_index = &b->WriteSlotIndex;
  q.movement_list = 1;
  const uint16_t answer = CyclicWriteInit(&q, kFb);
  b->State = q.step;
  b->CyclicLockToken = q.cycl_token;
  b->SlaveParListToken = q.par_list_token;
  if (answer == mcCYC_READY) {
    const CyclicWriteSlot* slot = write_slot(b);
    b->WriteOffset = slot != nullptr ? static_cast<uint16_t>(slot->position) : 0;
  }
  return setup_answer(b, answer, q.ErrorID, kStepValues, trace);
}

// The product length the drive's var block gets through the write channel.
void write_product_length(const Block* b, int32_t v) {
  if (CyclicWriteSlot* slot = write_slot(b); slot != nullptr) {
    std::memcpy(slot->value, &v, sizeof v);
  }
}

// State 30: the values of the program in drive units.
Next step_values(Block* b) {
  if (disabled(b)) return Next::kRun;
  Derived d;
  if (!inputs_valid(b) || !derive(b, &d)) {
    refuse_inputs(b);
    return Next::kRun;
  }
  McObj* s = slave_obj(b);
  b->CamMasterDrive = d.cam_master;
  b->CamSlaveDrive = d.cam_slave;
  b->ProductDrive = d.product;
  b->CutPositionDrive = d.cut_position;
  b->LatchedVelocityOffset = b->CutVelocityOffset;
  b->LatchedKnifeRadius = b->KnifeRadius;
  b->LatchedKnifeCount = b->KnifeCount;
  if (b->Running == 0) {
    b->StartPositionRaw = d.start_raw;
    b->StartInterval = d.interval >= 1 ? d.interval : (b->LatchedMode == 0 ? 1 : d.product);
    b->FirstMasterDistance = d.lead_in >= 1 ? d.lead_in : d.product / 2;
  }
  b->CamMasterFactor = d.factor;
  b->CamIndex = b->CamTableID == 0 ? kBuiltInProfile : b->CamTableID;
  b->LatchedMasterParID = b->MasterParID;
  s->cam_master.MasterParID = b->MasterParID;
  b->MasterVelocityLimit = d.vmax;
  const auto period = static_cast<uint32_t>(s->modulo.period);
  b->HalfPeriod = static_cast<int32_t>(period >> 1);
  b->Period = s->modulo.period;
  if (b->CutPositionChange == 0 && b->LatchedMode != 0x111 &&
      (b->Running == 0 || b->ActualState == 4)) {
    int64_t distance = int64_t{b->Period} - s->modulo.act_pos_in_period + b->CutPositionDrive;
    if (distance > b->Period) distance -= b->Period;
    b->FirstSlaveDistance = static_cast<int32_t>(distance);
  }
  b->CycleLength = b->GapMode != 0 ? b->ProductDrive : b->ProductDrive + b->AdditionalDrive;
  if (b->LatchedMode == 0x100 && b->Running == 0) {
    const int32_t start = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{b->StartPositionRaw} - b->FirstMasterDistance, INT32_MIN,
                            INT32_MAX));
    b->StartPosition = camaut_period_start(start, mc_obj_of(b->LatchedMaster), b->LatchedMaster,
                                           b->LatchedMasterParID != 0);
  }
  write_product_length(b, b->Running != 0 ? b->CycleLength : b->ProductDrive);
  b->State = kStepProgram;
  return Next::kRun;
}

// ---- the automat program ----

constexpr uint8_t kCompWithCam = 31;
constexpr uint8_t kStates = 7;
constexpr uint8_t kRoleHalt = 25;
constexpr uint8_t kEventEnd = 12;
constexpr uint8_t kEventStartPosition = 10;
constexpr uint8_t kEventSignal2 = 92;
constexpr uint8_t kEventSignal3 = 93;
constexpr uint8_t kEventSignal4 = 94;
constexpr uint8_t kAttrAtEnd = 12;
constexpr uint8_t kSignal2 = 2;  // one gap
constexpr uint8_t kSignal3 = 4;  // one shifted cut
constexpr uint8_t kSignal4 = 8;  // park, or back from parking
constexpr uint16_t kCmdStartAt = 273;
constexpr uint8_t kLockOn = 1;
constexpr uint8_t kLockOff = 0;

uint16_t cut_cam(const Block* b) {
  return b->CamIndex == kBuiltInProfile ? gear::kCamLinear : uint16_t{b->CamIndex};
}

// A state's values: the compensation mode, the cam and its factors, the
// compensation distances (a null distance is not sent).
struct StateValues {
  uint16_t cam;
  int32_t slave_factor;
  const int32_t* master_comp;
  int32_t slave_comp;
};

// One event: type, attribute (0: the drive's is kept) and next state.
struct EventDef {
  uint8_t type, attribute, next;
};

void program_state(CamAutList& l, const Block* b, CamAutShadowState& st, uint8_t index,
                   const StateValues& v, std::initializer_list<EventDef> events) {
  gear::Selector sel(l, mcROLE_CA_STATE_SELECT, index);
  l.value(mcROLE_CA_COMP_MODE, kCompWithCam, &st.comp_mode);
  l.value(mcROLE_CA_CAM_INDEX, v.cam, &st.cam_data_index);
  l.value(mcROLE_CA_MASTER_FACTOR, b->CamMasterFactor, &st.master_factor);
  l.value(mcROLE_CA_SLAVE_FACTOR, v.slave_factor, &st.slave_factor);
  if (v.master_comp != nullptr) l.value(mcROLE_CA_MASTER_COMP, *v.master_comp, &st.master_comp);
  l.value(mcROLE_CA_SLAVE_COMP, v.slave_comp, &st.slave_comp);
  uint8_t slot = 0;
  for (const EventDef& e : events) {
    gear::event(l, st, slot++, e.type, e.next, e.attribute != 0 ? &e.attribute : nullptr);
  }
  sel.close();
}

// The start of the automat: every signal reset, the start command.
void start_entries(CamAutList& l, const Block* b) {
  l.direct(gear::kRoleResetSignal, gear::kAllSignals);
  l.put(mcROLE_CA_COMMAND, b->LatchedMode == 0x111 ? kCmdStartAt : gear::kCmdStart);
}

// The program list: only the values that differ from the drive's.
void build_program(uint16_t* count, Block* b, McObj* s) {
  CamAutList l(s, count, 0);
  MOVIQAXIS_typ* slave = b->LatchedSlave;
  CamAutParShadow& sh = s->cam_shadow;
  if (s->CamAutDataFB != kFb) {
    gear::reload_shadows(s, slave, kStates - 1);
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
    for (uint8_t i = 0; i < kStates; ++i) l.direct(mcROLE_CA_RESET, i);
    l.put(gear::kRoleFunctionMode, gear::kFunctionMode);
  }
  const bool locked = b->Running != 0;
  uint16_t lock_at = 0;
  if (locked) {
    lock_at = l.count();
    l.direct(mcROLE_CA_LOCK, kLockOn);
  }
  const uint16_t source = b->MasterSourceParID;
  s->cam_master.MasterSource = source;
  l.value(mcROLE_CA_MASTER, source, &sh.global.master_source);
  if (b->LatchedMode == 0x100) l.value(mcROLE_CA_START_POS, b->StartPosition, &sh.global.start_pos);
  const auto interval = static_cast<uint32_t>(b->StartInterval);
  l.value(mcROLE_CA_START_INTERVAL, interval, &sh.global.start_interval);
  const float vmax = gear::master_vmax(b);
  s->cam_master.MasterVmax = vmax;
  l.value(mcROLE_CA_MAX_MASTER_VEL, vmax, &sh.global.max_master_vel);

  // State 0: the start event.
  {
    CamAutShadowState& st = sh.state[0];
    const uint8_t type = b->LatchedMode == 0x100   ? kEventStartPosition
                         : b->LatchedMode == 0x111 ? st.event[0].type
                                                   : kEventEnd;
    gear::Selector sel(l, mcROLE_CA_STATE_SELECT, 0);
    gear::event(l, st, 0, type, 1);
    sel.close();
  }
  const uint16_t cam = cut_cam(b);
  const int32_t* cycle = b->Running == 0 ? &b->CycleLength : nullptr;
  const int32_t park_distance =
      b->ProductDrive - (b->ProductDrive != 0 ? b->FirstMasterDistance % b->ProductDrive : 0);
  const int32_t shifted = b->Period + b->CutPositionChange;
  const EventDef park{kEventSignal4, kAttrAtEnd, 3};
  const EventDef gap{kEventSignal2, 0, 6};
  const EventDef end_to_2{kEventEnd, kAttrAtEnd, 2};
  program_state(l, b, sh.state[1], 1,
                {cam, b->CamSlaveDrive, &b->FirstMasterDistance, b->FirstSlaveDistance},
                {park, gap, end_to_2});
  program_state(l, b, sh.state[2], 2, {cam, b->CamSlaveDrive, cycle, b->Period},
                {park, gap, {kEventSignal3, kAttrAtEnd, 5}, end_to_2});
  program_state(l, b, sh.state[3], 3, {gear::kCamZero, 0, &park_distance, b->HalfPeriod},
                {{kEventSignal4, kAttrAtEnd, 1}, {kEventEnd, kAttrAtEnd, 4}});
  program_state(l, b, sh.state[4], 4, {gear::kCamZero, 0, &b->ProductDrive, 0},
                {{kEventSignal4, kAttrAtEnd, 1}, {kEventEnd, kAttrAtEnd, 4}});
  program_state(l, b, sh.state[5], 5, {cam, b->CamSlaveDrive, cycle, shifted},
                {park, gap, end_to_2});
  program_state(l, b, sh.state[6], 6, {cam, b->CamSlaveDrive, &b->AdditionalDrive, 0},
                {park, {kEventSignal3, kAttrAtEnd, 5}, end_to_2});
  if (locked) {
    if (l.count() == lock_at + 1) {
      l.drop();
    } else {
      l.direct(mcROLE_CA_LOCK, kLockOff);
    }
  }
  if (b->Running == 0 && b->TakenCutEnable != 0) start_entries(l, b);
  if (b->GapMode != 0 && b->AdditionalDrive != 0) l.direct(gear::kRoleSetSignal, kSignal2);
  if (b->CutPositionChange != 0) l.direct(gear::kRoleSetSignal, kSignal3);
  // The distance to the cut that the drive's mux gives the latch in
  // state 1.
  const auto offset = static_cast<uint32_t>(b->FirstMasterDistance + b->CamMasterFactor / 2);
  enterNewParamValueToParList(s, count, &offset,
                              static_cast<ParShadow*>(static_cast<void*>(&b->VariableShadow)),
                              sizeof offset, fb_par(b, kVar, 1));
}

// The slave's movement is this block's (state 40's empty list, state 200
// after the program).
void own_slave(Block* b, McObj* s, uint16_t keep_state) {
  if (s->PLCopenAxisState != kPlcStopping && s->PLCopenAxisState != keep_state) {
    s->PLCopenAxisState = kPlcCoupled;
  }
  s->owner_fb = kFb;
  s->owner_counter = b->CommandCounter;
  b->ActiveInternal = 1;
  b->CutPositionReference = b->CutPositionDrive;
  // A program the automat does not run yet cuts at this position from its
  // first cut on.
  if (b->Running == 0) b->CutPositionInEffect = b->CutPositionDrive;
}

// State 40: the program.
Next step_program(Block* b, uint16_t* trace) {
  if (disabled(b)) return Next::kRun;
  Next next = Next::kEnd;
  if (lost_slave(b, &next, trace)) return next;
  McObj* s = slave_obj(b);
  if (!gear::take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  if (ResetPhaseAndOffsetShift(b->LatchedSlave, &count) != 0) {
    unlockMcObj(s);
    gear::release_list(b, s);
    return Next::kEnd;
  }
  build_program(&count, b, s);
  if (count != 0) {
    s->cam_master.MasterAxis = b->LatchedMaster;
    return send_list(b, s, count, mcPARLIST_FORMAT_SHADOW, kStepProgram, kStepRunning);
  }
  unlockMcObj(s);
  gear::release_list(b, s);
  own_slave(b, s, kPlcStopping);
  if (b->Update != 0) b->UpdateLatch = b->UpdateDoneInternal = 1;
  b->State = kStepRunning;
  return Next::kRun;
}

// State 90: the taken CutEnable to the automat: the start, or signal 4.
Next step_cut_enable(Block* b, uint16_t* trace) {
  Next next = Next::kEnd;
  if (lost_slave(b, &next, trace)) return next;
  McObj* s = slave_obj(b);
  if (b->Running == 0 && b->TakenCutEnable == 0) {
    // A knife that does not run stays parked: nothing to start.
    b->State = kStepRunning;
    return Next::kRun;
  }
  if (!gear::take_locks(b, s)) return Next::kEnd;
  uint16_t count = 0;
  CamAutList l(s, &count, 0);
  if (b->Running == 0) {
    start_entries(l, b);
  } else {
    if (b->TakenCutEnable == 0 && b->ActualState != 0) {
      // The knife comes back by half a turn when it returns.
      CamAutShadowState& st = s->cam_shadow.state[1];
      const uint16_t mark = l.count();
      l.direct(mcROLE_CA_LOCK, kLockOn);
      l.direct(mcROLE_CA_STATE_SELECT, 1);
      b->FirstSlaveDistance = b->Period - b->HalfPeriod;
      if (!l.value(mcROLE_CA_SLAVE_COMP, b->FirstSlaveDistance, &st.slave_comp)) {
        while (l.count() > mark) l.drop();
      }
      l.direct(mcROLE_CA_LOCK, kLockOff);
    }
    if (b->ActualState == b->SignalState) {
      l.direct(gear::kRoleResetSignal, kSignal4);
      b->SignalState = kNoSignalState;
    } else {
      l.direct(gear::kRoleSetSignal, kSignal4);
      b->SignalState = b->ActualState;
    }
  }
  return send_list(b, s, count, mcPARLIST_FORMAT_SHADOW, kStepCutEnable, kStepRunning);
}

// The cut position in slave drive units, as the values take it.
int32_t cut_position_drive(const Block* b) {
  int32_t v = 0;
  position_to_drive(b->CutPosition, slave_obj(b)->modulo, &v);
  return v;
}

// State 100: the cutter runs in the drive; the block watches it and takes
// CutEnable and Update.
Next step_running(Block* b, uint16_t* trace) {
  if (disabled(b)) return Next::kRun;
  McObj* s = slave_obj(b);
  if (s->PLCopenAxisState == kPlcErrorstop) return fail(b, mcERR_SYNC_MOVE);
  if (s->owner_fb != kFb || s->owner_counter != b->CommandCounter) return taken_over(b, trace);
  b->InterruptedInternal =
      s->CamAutDataFB == kFb && b->AutomatStatus == 1 && b->TakenCutEnable == 0 ? 1 : 0;
  if (b->GapMode == 0 && b->AdditionalDrive != 0 && b->OneShotCount == 0) {
    // The longer cycle has been cut: the product length again.
    b->AdditionalDrive = 0;
    b->CycleLength = b->ProductDrive;
    write_product_length(b, b->ProductDrive);
  }
  if (b->CutEnable != b->TakenCutEnable &&
      (b->InCompensationInternal != 0 || b->Running == 0 || b->ActualState == 4)) {
    b->TakenCutEnable = b->CutEnable;
    b->State = kStepCutEnable;
    return Next::kRun;
  }
  if (b->Update == 0) {
    b->UpdateLatch = b->UpdateDoneInternal = 0;
    return Next::kEnd;
  }
  if (b->UpdateLatch != 0) return Next::kEnd;
  if (ErrorInputsValid114(b) != 0) return Next::kRun;
  const uint8_t state = b->ActualState;
  if (state == 1 || state == 2 || state == 5 || state == 6) {
    b->CutPositionChange = cut_position_drive(b) - b->CutPositionInEffect;
  }
  int32_t additional = 0;
  position_to_drive(b->AdditionalLength, master_units(b), &additional);
  b->AdditionalDrive = additional;
  if (b->GapMode == 0) b->OneShotCount = 1;
  b->UpdateLatch = 1;
  b->State = kStepValues;
  return Next::kRun;
}

// State 110: the running knife is halted with the slave's deceleration
// limit.
Next step_stop(Block* b) {
  if (b->Running == 0) {
    b->State = kStepRelease;
    return Next::kRun;
  }
  McObj* s = slave_obj(b);
  if (!gear::take_locks(b, s)) return Next::kEnd;
  float deceleration = 0.0f;
  CopyDecelLimit(b->LatchedSlave, &deceleration);
  uint16_t count = 0;
  CamAutList l(s, &count, 0);
  l.put(kRoleHalt, deceleration);
  // The cutter no longer runs from the halt on.
  clear_running_outputs(b);
  return send_list(b, s, count, mcPARLIST_FORMAT_SHADOW, kStepStop, kStepRelease);
}

// State 111: once the knife stands, the slave back to Standstill; a kept
// error shows.
Next step_release(Block* b) {
  if (b->LatchedSlave->move_subject != 0) return Next::kEnd;
  McObj* s = slave_obj(b);
  if (lockMcObj(s) == 0) return Next::kEnd;
  if (s->PLCopenAxisState == kPlcCoupled) s->PLCopenAxisState = kPlcStandstill;
  if (s->owner_fb == kFb) s->owner_fb = 0;
  unlockMcObj(s);
  b->ActiveInternal = 0;
  if (b->PendingErrorID != 0) {
    b->InternalErrorID = b->PendingErrorID;
    b->PendingErrorID = 0;
  }
  if (b->InternalErrorID != 0) return fail(b, b->InternalErrorID);
  b->State = kStepIdle;
  return Next::kRun;
}

// The status word and the latched master position from the read image
// (from the write channel's set-up on, when both read channels are in).
void read_back(Block* b) {
  const McObj* s = slave_obj(b);
  const McMod* mod = s != nullptr ? s->mc_mod : nullptr;
  if (mod == nullptr || b->StatusOffset + 2u > mcREAD_IMAGE_SIZE ||
      b->LatchOffset + 4u > mcREAD_IMAGE_SIZE) {
    return;
  }
  uint16_t word = 0;
  std::memcpy(&word, mod->read_image + b->StatusOffset, sizeof word);
  b->StatusBit = word & 1u;
  b->AutomatStatus = (word >> 6) & 3u;
  b->ActualState = static_cast<uint8_t>(word >> 8);
  b->Running = b->AutomatStatus == 3 && s->CamAutDataFB == kFb ? 1 : 0;
  const uint8_t state = b->ActualState;
  const bool cutting = b->Running != 0 && state != 0 && state != 3 && state != 4;
  b->InCompensationInternal = cutting && b->StatusBit != 0 ? 1 : 0;
  b->InCamInternal = cutting && b->StatusBit == 0 ? 1 : 0;
  if (b->Running != 0 && (state == 1 || state == 2 || state == 5)) {
    int32_t latched = 0;
    std::memcpy(&latched, mod->read_image + b->LatchOffset, sizeof latched);
    if (latched != b->LastLatchValue) {
      b->LastLatchValue = latched;
      b->CutMasterPositionInternal = latched - b->CamMasterFactor / 2;
    }
  }
  if (state == 4) {
    b->CutPositionChange = 0;
    b->CutPositionInEffect = b->CutPositionReference;
  }
  if (b->InCamInternal == 0 && b->PreviousInCam != 0) {
    ++b->CutCountInternal;
    b->CutPositionInEffect = b->CutPositionReference;
    if (b->OneShotCount != 0) --b->OneShotCount;
  }
}

bool channels_in(uint8_t state) {
  return state >= kStepWriteChannel && state <= kStepListWait && state != kStepDriveBlocks;
}

// State 200: the end of a list sent from ReturnState.
Next step_list_wait(Block* b, uint16_t* trace) {
  McObj* s = slave_obj(b);
  if (lockMcObj(s) == 0) return Next::kEnd;
  const ParList& pl = s->par_list;
  if (pl.done != 0) {
    gear::release_list(b, s);
    if (b->ReturnState == kStepDriveBlocks) mark_blocks_created(b);
    if (b->ReturnState == kStepProgram) {
      own_slave(b, s, mcSTATE_ERRORSTOP);
      s->CamAutDataFB = kFb;
      if (b->UpdateLatch != 0) {
        b->UpdateDoneInternal = 1;
        b->CutPositionChange = 0;
      }
    }
    unlockMcObj(s);
    b->State = b->NextState;
    return Next::kRun;
  }
  if (pl.error != 0) {
    gear::release_list(b, s);
    unlockMcObj(s);
    if (b->ReturnState == kStepStop) {
      b->PendingErrorID = mcERR_PAR_LIST_TRANSFER;
      b->State = b->NextState;
      return Next::kRun;
    }
    if (b->ActiveInternal != 0) {
      b->PendingErrorID = mcERR_PAR_LIST_TRANSFER;
      b->State = kStepStop;
      return Next::kRun;
    }
    return fail(b, mcERR_PAR_LIST_TRANSFER);
  }
  if (pl.refused != 0) {
    gear::release_list(b, s);
    unlockMcObj(s);
    return taken_over(b, trace);
  }
  unlockMcObj(s);
  return Next::kEnd;
}

// State 255: the error or the takeover shows until Enable falls.
Next step_error(Block* b) {
  b->StartPosition = 0;
  b->Running = 0;
  b->StatusBit = b->AutomatStatus = b->ActualState = 0;
  camapp::ended(b);
  if (b->State == kStepIdle) reset(b);
  return Next::kEnd;
}

// The axes check of the states from the program on: false ends the step
// (an axis still initialising waits; an error stops a running cutter
// first).
bool axes_fine(Block* b, Next* next) {
  McCheckMulti r = gear::check_request(b, kChkRunning);
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kEnd;
    return false;
  }
  uint16_t error = r.result;
  if (error == 0 && slave_obj(b)->PLCopenAxisState == kPlcErrorstop) error = mcERR_SYNC_MOVE;
  if (error == 0) return true;
  gear::release_list(b, slave_obj(b));
  if (b->ActiveInternal != 0) {
    b->PendingErrorID = error;
    b->State = kStepStop;
    *next = Next::kRun;
  } else {
    *next = fail(b, error);
  }
  return false;
}

Next run_step(Block* b, uint16_t* trace) {
  if (b->State > kStepValues && b->State <= kStepRunning) {
    Next next = Next::kEnd;
    if (!axes_fine(b, &next)) return next;
  }
  switch (b->State) {
    case kStepIdle:
      return step_idle(b);
    case kStepCommand:
      return step_command(b);
    case kStepDriveBlocks:
      return step_drive_blocks(b, trace);
    case kStepListWait:
      return step_list_wait(b, trace);
    case kStepValues:
      return step_values(b);
    case kStepProgram:
      return step_program(b, trace);
    case kStepCutEnable:
      return step_cut_enable(b, trace);
    case kStepRunning:
      return step_running(b, trace);
    case kStepStop:
      return step_stop(b);
    case kStepRelease:
      return step_release(b);
    case kStepError:
      return step_error(b);
    default:
      break;
  }
  if (b->State >= kStepMasterChannel && b->State <= kStepMasterChannelLast) {
    return step_master_channel(b, trace);
  }
  if (b->State >= kStepReadChannels && b->State <= kStepReadChannelsLast) {
    return step_read_channels(b, trace);
  }
  if (b->State >= kStepWriteChannel && b->State <= kStepWriteChannelLast) {
    return step_write_channel(b, trace);
  }
  // A state not built yet ends the block as an error.
  return fail(b, mcERR_INVALID_INPUT);
}

// The working outputs to the outputs at the end of a call.
void finish_call(Block* b, uint16_t trace) {
  gear::write_call_trace(trace, kFb, b->LatchedSlave, b->InternalErrorID);
  if (b->InternalErrorID != 0) {
    b->ErrorInternal = 1;
    b->BusyInternal = 0;
    clear_running_outputs(b);
  } else if (b->AbortedInternal != 0) {
    b->BusyInternal = b->ErrorInternal = 0;
    clear_running_outputs(b);
  }
  b->Active = b->ActiveInternal;
  b->Busy = b->BusyInternal;
  b->CommandAborted = b->AbortedInternal;
  b->Error = b->ErrorInternal;
  b->ErrorID = b->InternalErrorID;
  b->UpdateDone = b->UpdateDoneInternal;
  b->AutomatInterrupted = b->InterruptedInternal;
  b->InCompensation = b->InCompensationInternal;
  b->InCam = b->InCamInternal;
  b->CutCount = b->CutCountInternal;
  b->CutMasterPosition = b->CutMasterPositionInternal;
  b->PreviousInCam = b->InCam;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_CrossCutterControl(MC_ZK_CrossCutterControl_typ* b) {
  using namespace mc;
  if (b == nullptr || camapp::idle(b)) return;
  uint16_t trace = 0;
  const uint8_t first = b->State;
  if (!camapp::network_up(b) && first != kStepError) trace = McTraceFbError;
  if (channels_in(b->State)) read_back(b);
  // Each step that changed the state and did not end the call is followed
  // by the next; the bound keeps a fault from looping for ever.
  for (int guard = 0; guard < 32; ++guard) {
    const uint8_t before = b->State;
    const Next next = run_step(b, &trace);
    if (b->State == kStepError && before != kStepError && trace == 0) trace = McTraceFbError;
    if (next == Next::kEnd || b->State == before) break;
  }
  finish_call(b, trace);
}
