// MC_ZK_Simulation (see mc_simulation.h).
#include "mc_simulation.h"

#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

namespace {

using SIM = MC_ZK_Simulation_typ;

// The manager's object data record of the axis: the command record's
// initialisation-error and simulation-done flags, which the manager sets
// when its simulation command has failed or ended.
constexpr uint32_t kAxDataInitError = 111;
constexpr uint32_t kAxDataSimDone = 112;
constexpr uint8_t kHwTypeBit7 = 0x80;
constexpr int kMaxPasses = 16;

enum class Pass : uint8_t { kWait, kNext };

struct Call {
  SIM* p;
  uint16_t event = 0;
};

const uint8_t* axis_data(const MOVIQAXIS_typ* a) {
  return a->nc_obj != nullptr ? static_cast<const uint8_t*>(a->nc_obj->data) : nullptr;
}

Pass fail(Call& c, uint16_t error_id) {
  c.p->InternalErrorID = error_id;
  c.p->ErrorFlag = 1;
  c.p->State = mcSIMB_ERROR;
  c.event = McTraceFbError;
  return Pass::kNext;
}

Pass done(Call& c) {
  c.p->DoneFlag = 1;
  c.p->State = mcSIMB_DONE;
  return Pass::kWait;
}

bool new_command(const SIM* p) { return p->Execute != 0 && p->ExecuteSeen == 0; }

uint16_t check_mode(const SIM* p) {
  const MOVIQAXIS_typ* a = p->LatchedAxis;
  switch (p->Mode) {
    case mcSIM_ON_2:
      if ((static_cast<uint8_t>(a->hw_kind) & kHwTypeBit7) != 0) return mcERR_INVALID_INPUT;
      break;
    case mcSIM_ON:
    case mcSIM_OFF:
    case mcSIM_READ:
    case mcSIM_WRITE:
    case mcSIM_WRITE_ON:
      break;
    default:
      return mcERR_INVALID_INPUT;
  }
  if (p->Mode != mcSIM_READ && mc_obj_of(a)->PLCopenAxisState != mcSTATE_DISABLED) {
    return mcERR_AXIS_STATE;
  }
  return 0;
}

Pass start(Call& c) {
  SIM* p = c.p;
  if (p->Execute == 0) return Pass::kWait;
  p->ExecuteSeen = 1;
  p->DoneFlag = p->BusyFlag = p->ErrorFlag = 0;
  p->InternalErrorID = 0;
  uint16_t error_id = 0;
  if (axisValid(p->Axis, p->LatchedAxis, &error_id) == 0) return fail(c, error_id);
  p->LatchedAxis = p->Axis;
  if (p->LatchedAxis->obj_type != ncAXIS) return fail(c, mcERR_AXIS_TYPE);
  if (const uint16_t e = check_mode(p); e != 0) return fail(c, e);
  p->LatchedMode = p->Mode;
  p->BusyFlag = 1;
  p->State = mcSIMB_SEND;
  return Pass::kNext;
}

// The admission check of states 10 and 30: false ends the call.
bool admitted(Call& c, uint32_t flags, Pass* out) {
  McCheckSingle q{};
  q.latched = c.p->LatchedAxis;
  q.axis = c.p->Axis;
  q.flags = flags;
  if (CheckFunctSingle(&q) == 0) {
    *out = Pass::kWait;
    return false;
  }
  if (q.result != 0) {
    *out = fail(c, q.result);
    return false;
  }
  return true;
}

Pass send(Call& c) {
  SIM* p = c.p;
  Pass out = Pass::kWait;
  if (!admitted(c, mcCHK_AXIS_CHANGED | mcCHK_STARTUP, &out)) return out;
  if (new_command(p)) {
    p->State = mcSIMB_IDLE;
    return Pass::kNext;
  }
  MOVIQAXIS_typ* a = p->LatchedAxis;
  McObj* obj = mc_obj_of(a);
  const uint16_t mode = p->LatchedMode;
  if ((obj->sim_mode == mode && a->sim_on == 1) || (mode == mcSIM_OFF && a->sim_on == 0)) {
    c.event = McTraceFbExecuted;  // the drive is there already
    return done(c);
  }
  if (McNcaction(a, mcSUBJECT_SIMULATION, mode, mcFB_SIMULATION) != 0) return Pass::kWait;
  obj->sim_mode = mode == mcSIM_ON || mode == mcSIM_ON_2 ? mode : 0;
  p->State = mcSIMB_WAIT_COMMAND;
  return Pass::kWait;
}

Pass wait_command(Call& c) {
  const uint8_t* d = axis_data(c.p->LatchedAxis);
  if (d == nullptr) return Pass::kWait;
  if (d[kAxDataSimDone] != 0) {
    c.p->State = mcSIMB_WAIT_FLAGS;
    return Pass::kNext;
  }
  if (d[kAxDataInitError] != 0) return fail(c, mcERR_DRIVE_ERRORSTOP);
  return Pass::kWait;
}

Pass wait_flags(Call& c) {
  SIM* p = c.p;
  Pass out = Pass::kWait;
  if (!admitted(c, mcCHK_AXIS_CHANGED, &out)) return out;
  const MOVIQAXIS_typ* a = p->LatchedAxis;
  switch (p->LatchedMode) {
    case mcSIM_WRITE:
    case mcSIM_READ:
      return a->sim_initialised == 1 ? done(c) : Pass::kWait;
    case mcSIM_OFF:
      return a->sim_on == 0 ? done(c) : Pass::kWait;
    default:  // 258, 770, 1282
      return a->sim_on == 1 ? done(c) : Pass::kWait;
  }
}

Pass step(Call& c) {
  SIM* p = c.p;
  switch (p->State) {
    case mcSIMB_IDLE: return start(c);
    case mcSIMB_SEND: return send(c);
    case mcSIMB_WAIT_COMMAND: return wait_command(c);
    case mcSIMB_WAIT_FLAGS: return wait_flags(c);
    case mcSIMB_DONE:
      if (p->Execute != 0 && !new_command(p)) return Pass::kWait;
      p->DoneFlag = p->BusyFlag = 0;
      p->State = mcSIMB_IDLE;
      return Pass::kNext;
    case mcSIMB_ERROR:
      if (p->Execute != 0) return Pass::kWait;
      p->ErrorFlag = p->BusyFlag = 0;
      p->InternalErrorID = 0;
      p->State = mcSIMB_IDLE;
      return Pass::kWait;
    default:
      p->DoneFlag = p->BusyFlag = p->ErrorFlag = 0;
      p->InternalErrorID = 0;
      p->State = mcSIMB_IDLE;
      return Pass::kWait;
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_Simulation(MC_ZK_Simulation_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  if (p->Execute == 0) p->ExecuteSeen = 0;
  p->Busy = p->Error = 0;
  p->ErrorID = 0;
  Call c{p};
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(c) == Pass::kWait) break;
  }
  const uint8_t before = p->State;
  if (checkNWStatus(p->LatchedAxis, p->LatchedAxis, &p->BusyFlag, &p->ErrorFlag,
                    &p->InternalErrorID, &p->State, &p->BusyFlag) == 0 &&
      before != mcSIMB_ERROR) {
    c.event = McTraceFbError;
  }
  if (c.event != 0) trace_block_event(c.event, mcFB_SIMULATION, p->LatchedAxis, p->InternalErrorID);
  p->ErrorID = p->InternalErrorID;
  if (p->InternalErrorID != 0) {
    p->Error = p->ErrorFlag = 1;
    p->Done = p->DoneFlag = 0;
  } else {
    p->Done = p->DoneFlag;
    p->Error = p->ErrorFlag;
  }
  if (p->DoneFlag != 0 || p->ErrorFlag != 0) {
    p->BusyFlag = p->Busy = 0;
  } else {
    p->Busy = p->BusyFlag;
  }
}
