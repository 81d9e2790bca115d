// The holding-brake and power-stage check blocks (see mc_zk_brake.h).
#include "mc_zk_brake.h"

#include <cmath>
#include <cstring>

#include "mc_axis_startup.h"
#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr uint16_t kNetDriveIo = 129;
// Drive hardware bytes (axis byte 80) without access to the brake.
constexpr uint8_t kHwNone = 0;
constexpr uint8_t kHwNoBrake = 2;
constexpr uint8_t kHwSimulated = 129;
// Axis-structure values of the brake's position scaling: the encoder's
// units per load revolution and encoder revolutions per load revolution.
constexpr uint32_t kAxUnitsPerLoadRev = 364;
constexpr uint32_t kAxEncRevsPerLoadRev = 368;
constexpr float kDefaultTestDuration = 0.1f;  // s, what the drive takes for 0
constexpr uint16_t kModeBit9 = 0x200;

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

uint32_t ax_u32(const MOVIQAXIS_typ* a, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

// ---- the list of a block: taken, sent and watched ----

// Takes the axis's list for this block (kept when the block holds it
// already) and the object lock; false, with nothing new held, while the
// list or a lock is busy. `*took` tells whether the list was taken now.
bool take_list(McObj* obj, uint8_t* token, bool* took) {
  *took = false;
  if (*token == 0) {
    if (!par_list_free(obj) || lockMcObjParArray(obj, token) == 0) return false;
    *took = true;
  }
  if (lockMcObj(obj) == 0) {
    if (*took) {
      unlockMcObjParArray(obj, *token);
      *token = 0;
    }
    return false;
  }
  return true;
}

void release_list(McObj* obj, uint8_t* token) {
  if (*token == 0) return;
  unlockMcObjParArray(obj, *token);
  *token = 0;
}

// Hands the list to the manager and gives the object lock back; a list the
// manager does not take gives back the list lock taken for it.
bool sent(uint16_t result, McObj* obj, uint8_t* token, bool took) {
  unlockMcObj(obj);
  if (result == 0) return true;
  if (took) release_list(obj, token);
  return false;
}

enum class Outcome : uint8_t { kWait, kDone, kFailed };

Outcome outcome(McObj* obj) {
  if (lockMcObj(obj) == 0) return Outcome::kWait;
  const ParList& l = obj->par_list;
  Outcome r = Outcome::kWait;
  if (l.done == 1) {
    r = Outcome::kDone;
  } else if (l.error == 1 || l.refused == 1) {
    r = Outcome::kFailed;
  }
  unlockMcObj(obj);
  return r;
}

// A one-entry configuration list of the axis (format 254), written with
// the library's action; the step to return with.
McStep send_one(McBlockFrame& f, McObj* obj, uint16_t par_id, const void* value, uint8_t length,
                uint16_t action, uint8_t next_state) {
  bool took = false;
  if (!take_list(obj, f.par_list_token, &took)) return McStep::kWait;
  uint16_t count = 0;
  enterParListCommand(obj, &count, value, length, par_id);
  const uint16_t r = send_par_list(*f.latched, obj, count, mcPARLIST_FORMAT_NO_SHADOW,
                                   mcPARLIST_TAIL, 1, f.fb_number, action);
  if (sent(r, obj, f.par_list_token, took)) *f.state = next_state;
  return McStep::kWait;
}

// The end of a configuration list: Done, or `error_id` when the drive or
// the manager refused it; the list lock is given back in both cases.
McStep list_end(McBlockFrame& f, McObj* obj, uint16_t error_id) {
  switch (outcome(obj)) {
    case Outcome::kWait:
      return McStep::kWait;
    case Outcome::kDone:
      release_list(obj, f.par_list_token);
      return block_finish(f);
    case Outcome::kFailed:
      release_list(obj, f.par_list_token);
      return block_fail(f, error_id);
  }
  return McStep::kWait;
}

// ---- MC_ZK_BrakeOperation ----

using BO = MC_ZK_BrakeOperation_typ;

enum : uint8_t { kBoSend = 1, kBoWait = 2, kBoDone = 5 };

uint16_t bo_start(McBlockFrame& f, void* instance) {
  auto* p = static_cast<BO*>(instance);
  const MOVIQAXIS_typ* a = p->LatchedAxis;
  if (!real_axis(a)) return mcERR_AXIS_TYPE;
  if (p->Command > 1) return mcERR_INVALID_INPUT;
  const uint16_t state = mc_obj_of(a)->PLCopenAxisState;
  if (state != mcSTATE_ERRORSTOP && state > mcSTATE_DISABLED) return mcERR_AXIS_STATE;
  if (a->ctrl_on != 0) return mcERR_BRAKE_CONTROLLER_ON;
  p->LatchedCommand = p->Command;
  p->Busy = 1;
  *f.state = kBoSend;
  return 0;
}

McStep bo_step(McBlockFrame& f, void* instance) {
  auto* p = static_cast<BO*>(instance);
  McObj* obj = mc_obj_of(p->LatchedAxis);
  p->Busy = 1;
  if (p->State == kBoSend && block_restart_on_edge(f)) return McStep::kNext;
  switch (block_admit(f, mcCHK_AXIS_CHANGED | mcCHK_STARTUP)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  if (p->State == kBoSend) {
    const auto value = static_cast<uint16_t>(mcBRAKE_ENGAGE + p->LatchedCommand);
    return send_one(f, obj, mcPAR_BRAKE_COMMAND, &value, sizeof value, mcACTION_PAR_LIST, kBoWait);
  }
  return list_end(f, obj, mcERR_PAR_LIST_TRANSFER);
}

constexpr McBlockOps kBoOps{bo_start, bo_step};

// ---- MC_ZK_BrakeControl ----

using BC = MC_ZK_BrakeControl_typ;

bool allowed_command(uint8_t c) {
  switch (c) {
    case 0: case 1: case 2: case 4: case 6: case 8: case 10: case 16:
      return true;
    default:
      return false;
  }
}

// The position error limit in drive units: limit x units factor x encoder
// revolutions / units per load revolution; false for a zero divisor or a
// value that has no finite drive-unit form.
bool limit_to_drive(const McObj* obj, const MOVIQAXIS_typ* a, float limit, float* out) {
  const uint32_t units = ax_u32(a, kAxUnitsPerLoadRev);
  const uint32_t revs = ax_u32(a, kAxEncRevsPerLoadRev);
  float scaled = 0.0f;
  if (units == 0 || !rate_to_drive(limit, obj->modulo, &scaled)) return false;
  const float v = scaled * static_cast<float>(revs) / static_cast<float>(units);
  if (!finite_input(v)) return false;
  *out = v;
  return true;
}

// The largest position error of the test, ParID 323 in drive units, back in
// axis units; 0 without a scaling to divide by.
float max_error_to_axis(const McObj* obj, const MOVIQAXIS_typ* a, float drive_value) {
  const uint32_t units = ax_u32(a, kAxUnitsPerLoadRev);
  const float divisor = static_cast<float>(ax_u32(a, kAxEncRevsPerLoadRev)) *
                        static_cast<float>(obj->modulo.factor);
  if (divisor == 0.0f) return 0.0f;
  const float v = drive_value * static_cast<float>(units) / divisor;
  return finite_input(v) ? v : 0.0f;
}

uint16_t bc_check(const BC* p) {
  const MOVIQAXIS_typ* a = p->LatchedAxis;
  const McObj* obj = mc_obj_of(a);
  const uint8_t hw = a->hw_byte;
  if (hw == kHwNone || hw == kHwNoBrake || hw == kHwSimulated || !real_axis(a)) {
    return mcERR_AXIS_TYPE;
  }
  const uint8_t c = p->Command;
  if (!allowed_command(c)) return mcERR_INVALID_INPUT;
  const bool io = a->network_type == kNetDriveIo;
  if (io && (c & (mcBRAKE_CMD_PARAMETERS | mcBRAKE_CMD_TEST)) != 0) return mcERR_INVALID_INPUT;
  if ((c & mcBRAKE_CMD_PARAMETERS) != 0) {
    // The f32 duration widened to double: the f32 nearest 0.0008 lies below.
    const float d = p->TestDuration;
    float limit = 0.0f;
    if (!finite_input(p->TestTorque) || p->TestTorque < 0.0f || !finite_input(d) ||
        (d != 0.0f && static_cast<double>(d) < mcBRAKE_TEST_MIN_S) ||
        !finite_input(p->PositionErrorLimit) || p->PositionErrorLimit < 0.0f ||
        !limit_to_drive(obj, a, p->PositionErrorLimit, &limit)) {
      return mcERR_INVALID_INPUT;
    }
  }
  // The test's largest position error comes back through the encoder
  // revolutions per load revolution: they must not be 0.
  if ((c & mcBRAKE_CMD_TEST) != 0 && ax_u32(a, kAxEncRevsPerLoadRev) == 0) {
    return mcERR_INVALID_INPUT;
  }
  const uint16_t state = obj->PLCopenAxisState;
  bool state_ok = true;
  if (c == 0 || c == 1) state_ok = state <= mcSTATE_STANDSTILL;
  if ((c & mcBRAKE_CMD_TEST) != 0) state_ok = state == mcSTATE_STANDSTILL;
  if ((c & mcBRAKE_CMD_MONITORING) != 0) state_ok = state == mcSTATE_DISABLED;
  return state_ok ? 0 : uint16_t{mcERR_AXIS_STATE};
}

uint16_t bc_start(McBlockFrame& f, void* instance) {
  auto* p = static_cast<BC*>(instance);
  if (const uint16_t e = bc_check(p); e != 0) return e;
  static_assert(offsetof(BC, ModeHighByte) + 4 - offsetof(BC, TestTorque) == sizeof(McBrakeInputs));
  std::memcpy(&p->Latched, &p->TestTorque, sizeof p->Latched);
  p->LatchedCommand = p->Command;
  p->ModeWord = 0;
  p->ReturnState = 0;
  p->Busy = 1;
  *f.state = mcBC_START;
  return 0;
}

// The monitoring configuration's mode word: bits 0..7 from the mode inputs
// (some inverted), bits 8..15 the high byte, bit 9 also from the mode word
// the block keeps. A drive over I/O has no inputs 2..7.
uint16_t monitoring_mode(const BC* p, uint16_t bit9) {
  uint8_t m[8];
  std::memcpy(m, p->Latched.ModeInput, sizeof m);
  if (p->LatchedAxis->network_type == kNetDriveIo) std::memset(m + 2, 0, 6);
  auto on = [](uint8_t b) { return b != 0; };
  uint16_t w = 0;
  if (on(m[0])) w |= 0x01;
  if (!on(m[1])) w |= 0x02;
  if (!on(m[2])) w |= 0x04;
  if (!on(m[3])) w |= 0x08;
  if (on(m[6])) w |= 0x10;
  if (on(m[7])) w |= 0x20;
  if (!on(m[4])) w |= 0x40;
  if (on(m[5])) w |= 0x80;
  return static_cast<uint16_t>(w | (p->Latched.ModeHighByte << 8) | bit9);
}

// The write list, in its order: the test parameters, the monitoring
// configuration, the brake command. False when the limit has no
// drive-unit form (the axis's scaling changed since the start).
bool build_write_list(BC* p, McObj* obj, uint16_t* count) {
  const uint8_t c = p->LatchedCommand;
  const McBrakeInputs& in = p->Latched;
  const uint16_t test_bit9 = in.TestModeBit9 != 0 ? kModeBit9 : 0;
  if ((c & mcBRAKE_CMD_PARAMETERS) != 0) {
    float limit = 0.0f;
    if (!limit_to_drive(obj, p->LatchedAxis, in.PositionErrorLimit, &limit)) return false;
    const float duration = in.TestDuration != 0.0f ? in.TestDuration : kDefaultTestDuration;
    enterParListCommand(obj, count, &in.TestTorque, 4, mcPAR_BRAKE_TEST_TORQUE);
    enterParListCommand(obj, count, &limit, 4, mcPAR_BRAKE_POS_ERR_LIMIT);
    enterParListCommand(obj, count, &duration, 4, mcPAR_BRAKE_TEST_DURATION);
    if ((c & mcBRAKE_CMD_MONITORING) == 0) {
      const auto mode = static_cast<uint16_t>((p->ModeWord & ~kModeBit9) | test_bit9);
      enterParListCommand(obj, count, &mode, 2, mcPAR_BRAKE_MODE);
    }
  }
  if ((c & mcBRAKE_CMD_MONITORING) != 0) {
    if (p->LatchedAxis->network_type != kNetDriveIo) {
      enterParListCommand(obj, count, &in.FilterTime, 4, mcPAR_BRAKE_FILTER_TIME);
    }
    const uint16_t bit9 =
        (c & mcBRAKE_CMD_PARAMETERS) != 0 ? test_bit9 : static_cast<uint16_t>(p->ModeWord & kModeBit9);
    const uint16_t mode = monitoring_mode(p, bit9);
    enterParListCommand(obj, count, &mode, 2, mcPAR_BRAKE_MODE);
  }
  uint16_t command = 0;
  if (c == 0) command = mcBRAKE_ENGAGE;
  if (c == 1) command = mcBRAKE_RELEASE;
  if ((c & mcBRAKE_CMD_TEST) != 0) command = mcBRAKE_TEST;
  if (command != 0) enterParListCommand(obj, count, &command, 2, mcPAR_BRAKE_COMMAND);
  return true;
}

// The axis gets its state back after the brake test.
void end_test(BC* p, McObj* obj) {
  if (p->ReturnState == mcSTATE_STANDSTILL && obj->PLCopenAxisState == mcSTATE_BRAKE_TEST) {
    obj->PLCopenAxisState = mcSTATE_STANDSTILL;
  }
  p->ReturnState = 0;
}

McStep bc_fail(McBlockFrame& f, BC* p, McObj* obj, uint16_t error_id) {
  release_list(obj, &p->ParListToken);
  end_test(p, obj);
  return block_fail(f, error_id);
}

McStep bc_finish(McBlockFrame& f, BC* p, McObj* obj) {
  release_list(obj, &p->ParListToken);
  end_test(p, obj);
  p->MaxPositionError = max_error_to_axis(obj, p->LatchedAxis, p->MaxPosErrorRead);
  return block_finish(f);
}

// The block's outstanding list has been done; otherwise *step is the wait,
// or the failure with `error_id`.
bool bc_list_done(McBlockFrame& f, BC* p, McObj* obj, uint16_t error_id, McStep* step) {
  switch (outcome(obj)) {
    case Outcome::kWait:
      *step = McStep::kWait;
      return false;
    case Outcome::kFailed:
      *step = bc_fail(f, p, obj, error_id);
      return false;
    case Outcome::kDone:
      break;
  }
  return true;
}

McStep bc_read(BC* p, McObj* obj, const McReadRequest* reads, uint16_t count, uint8_t next) {
  bool took = false;
  if (!take_list(obj, &p->ParListToken, &took)) return McStep::kWait;
  const uint16_t r = send_read_list(p->LatchedAxis, obj, reads, count, mcFB_BRAKE_CONTROL);
  if (sent(r, obj, &p->ParListToken, took)) p->State = next;
  return McStep::kWait;
}

McStep bc_write(McBlockFrame& f, BC* p, McObj* obj) {
  bool took = false;
  if (!take_list(obj, &p->ParListToken, &took)) return McStep::kWait;
  uint16_t count = 0;
  if (!build_write_list(p, obj, &count)) {
    unlockMcObj(obj);
    return bc_fail(f, p, obj, mcERR_INVALID_INPUT);
  }
  const uint16_t r = send_par_list(p->LatchedAxis, obj, count, mcPARLIST_FORMAT_NO_SHADOW,
                                   mcPARLIST_TAIL, 0, mcFB_BRAKE_CONTROL, mcACTION_PAR_LIST_LIB);
  if (r == 0 && (p->LatchedCommand & mcBRAKE_CMD_TEST) != 0) {
    obj->last_cmd_fb = mcFB_BRAKE_CONTROL;
    obj->pending_state = mcSTATE_BRAKE_TEST;
  }
  if (sent(r, obj, &p->ParListToken, took)) p->State = mcBC_WRITE_WAIT;
  return McStep::kWait;
}

McStep bc_written(McBlockFrame& f, BC* p, McObj* obj) {
  McStep s = McStep::kWait;
  if (!bc_list_done(f, p, obj, mcERR_DRIVE_ERRORSTOP, &s)) return s;
  if (obj->PLCopenAxisState == mcAXSTATE_STOPPING) return bc_fail(f, p, obj, mcERR_ABORTED);
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) return bc_fail(f, p, obj, mcERR_DRIVE_ERRORSTOP);
  if ((p->LatchedCommand & mcBRAKE_CMD_TEST) == 0) return bc_finish(f, p, obj);
  obj->PLCopenAxisState = mcSTATE_BRAKE_TEST;
  obj->owner_fb = mcFB_BRAKE_CONTROL;
  p->ReturnState = mcSTATE_STANDSTILL;
  p->State = mcBC_STATUS_READ;
  return McStep::kNext;
}

McStep bc_status(McBlockFrame& f, BC* p, McObj* obj) {
  McStep s = McStep::kWait;
  if (!bc_list_done(f, p, obj, mcERR_PAR_LIST_TRANSFER, &s)) return s;
  uint32_t status;
  std::memcpy(&status, p->BrakeStatusRead, sizeof status);
  if (p->LatchedCommand == mcBRAKE_CMD_STATUS) {
    p->BrakeStatus = (status & mcBRAKE_STATUS_SHOWN) != 0 ? 1 : 0;
    return bc_finish(f, p, obj);
  }
  if ((status & mcBRAKE_STATUS_TESTING) != 0) {
    p->WaitStart = globals().nc_list->cycle_counter;
    p->State = mcBC_TEST_PAUSE;
    return McStep::kWait;
  }
  if ((status & mcBRAKE_STATUS_TEST_FAILED) != 0) return bc_fail(f, p, obj, mcERR_BRAKE_TEST);
  return bc_finish(f, p, obj);
}

// The 50 ms pause of a running test, counted in manager cycles.
bool pause_over(const BC* p) {
  const NcList* l = globals().nc_list;
  const uint32_t cycles = l->cycle_counter - p->WaitStart;
  const uint32_t cycle_us = l->tc_times[0].cycle_time_us;
  if (cycles == 0) return false;
  return cycle_us == 0 || uint64_t{cycles} * cycle_us >= mcBRAKE_POLL_US;
}

McStep bc_step(McBlockFrame& f, void* instance) {
  auto* p = static_cast<BC*>(instance);
  McObj* obj = mc_obj_of(p->LatchedAxis);
  p->Busy = 1;
  switch (p->State) {
    case mcBC_START:
      if (block_restart_on_edge(f)) return McStep::kNext;
      switch (block_admit(f, mcCHK_AXIS_CHANGED | mcCHK_STARTUP)) {
        case McAdmit::kStay: return McStep::kWait;
        case McAdmit::kRefused: return McStep::kNext;
        case McAdmit::kAdmitted: break;
      }
      if (p->LatchedCommand == mcBRAKE_CMD_STATUS) {
        p->State = mcBC_STATUS_READ;
      } else if (p->LatchedCommand == 2 || p->LatchedCommand == 6 || p->LatchedCommand == 8) {
        p->State = mcBC_MODE_READ;
      } else {
        p->State = mcBC_WRITE;
      }
      return McStep::kNext;
    case mcBC_MODE_READ: {
      const McReadRequest read{mcPAR_BRAKE_MODE, &p->ModeWord};
      return bc_read(p, obj, &read, 1, mcBC_MODE_WAIT);
    }
    case mcBC_MODE_WAIT: {
      McStep s = McStep::kWait;
      if (!bc_list_done(f, p, obj, mcERR_PAR_LIST_TRANSFER, &s)) return s;
      p->State = mcBC_WRITE;
      return McStep::kNext;
    }
    case mcBC_WRITE:
      return bc_write(f, p, obj);
    case mcBC_WRITE_WAIT:
      return bc_written(f, p, obj);
    case mcBC_STATUS_READ: {
      const McReadRequest reads[2] = {{mcPAR_BRAKE_STATUS, p->BrakeStatusRead},
                                      {mcPAR_BRAKE_MAX_POS_ERR, &p->MaxPosErrorRead}};
      const uint16_t n = p->LatchedCommand == mcBRAKE_CMD_STATUS ? 1 : 2;
      return bc_read(p, obj, reads, n, mcBC_STATUS_WAIT);
    }
    case mcBC_STATUS_WAIT:
      return bc_status(f, p, obj);
    case mcBC_TEST_PAUSE:
      if (!pause_over(p)) return McStep::kWait;
      p->State = mcBC_STATUS_READ;
      return McStep::kNext;
    default:
      return bc_fail(f, p, obj, mcERR_INVALID_INPUT);
  }
}

// A test the block left unfinished (its network was lost) gives the axis
// its state back when the block is reset.
void bc_leave(McBlockFrame& /*f*/, void* instance) {
  auto* p = static_cast<BC*>(instance);
  if (McObj* obj = mc_obj_of(p->LatchedAxis); obj != nullptr) end_test(p, obj);
}

constexpr McBlockOps kBcOps{bc_start, bc_step, bc_leave};

// ---- MC_ZK_ConfigPowerStageCheck ----

using PSC = MC_ZK_ConfigPowerStageCheck_typ;

enum : uint8_t { kPscInitWait = 1, kPscSend = 2, kPscWait = 3, kPscDone = 200 };

uint16_t psc_start(McBlockFrame& f, void* instance) {
  auto* p = static_cast<PSC*>(instance);
  const MOVIQAXIS_typ* a = p->LatchedAxis;
  if (a->network_type == kNetDriveIo || !real_axis(a)) return mcERR_AXIS_TYPE;
  if (mc_obj_of(a)->PLCopenAxisState != mcSTATE_DISABLED) return mcERR_AXIS_STATE;
  std::memcpy(p->LatchedInput, p->Input, sizeof p->LatchedInput);
  p->Busy = 1;
  *f.state = kPscInitWait;
  return 0;
}

McStep psc_step(McBlockFrame& f, void* instance) {
  auto* p = static_cast<PSC*>(instance);
  McObj* obj = mc_obj_of(p->LatchedAxis);
  p->Busy = 1;
  switch (p->State) {
    case kPscInitWait: {
      if (block_restart_on_edge(f)) return McStep::kNext;
      const uint16_t ready = initDone(p->LatchedAxis);
      if (ready == 0) return McStep::kWait;
      if (ready >= mcERR_FB_FIRST) return block_fail(f, ready);
      p->State = kPscSend;
      return McStep::kNext;
    }
    case kPscSend: {
      if (block_restart_on_edge(f)) return McStep::kNext;
      uint32_t mask = 0;
      for (uint32_t i = 0; i < sizeof p->LatchedInput; ++i) {
        if (p->LatchedInput[i] != 0) mask |= 1u << i;
      }
      p->Mask = mask;
      return send_one(f, obj, mcPAR_MOTOR_TEST_MODE, &p->Mask, sizeof p->Mask,
                      mcACTION_PAR_LIST_LIB, kPscWait);
    }
    case kPscWait:
      return list_end(f, obj, mcERR_PAR_LIST_TRANSFER);
    default:
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

constexpr McBlockOps kPscOps{psc_start, psc_step};

// The frame of the three blocks, which hold the axis's list across calls.
template <class Instance>
void run(Instance* b, uint16_t fb, uint8_t finished, const McBlockOps& ops) {
  McBlockFrame f;
  bind_execute_fields(f, b, fb, finished);
  f.par_list_token = &b->ParListToken;
  run_block_frame(f, ops, b);
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_BrakeOperation(MC_ZK_BrakeOperation_typ* b) {
  mc::run(b, mc::mcFB_BRAKE_OPERATION, mc::kBoDone, mc::kBoOps);
}

extern "C" void MC_ZK_BrakeControl(MC_ZK_BrakeControl_typ* b) {
  mc::run(b, mc::mcFB_BRAKE_CONTROL, mc::mcBC_DONE, mc::kBcOps);
}

extern "C" void MC_ZK_ConfigPowerStageCheck(MC_ZK_ConfigPowerStageCheck_typ* b) {
  mc::run(b, mc::mcFB_CONFIG_POWER_STAGE_CHECK, mc::kPscDone, mc::kPscOps);
}
