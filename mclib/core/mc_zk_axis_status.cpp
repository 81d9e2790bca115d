// The status and command blocks of an axis's drive (see mc_zk_axis_status.h).
#include "mc_zk_axis_status.h"

#include <cstring>

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_zk_axis_error.h"
#include "mc_zk_cyclic.h"
#include "moviq/nc_list.h"

namespace mc {

namespace {

constexpr int kMaxPasses = 16;
constexpr uint16_t kStateHoming = 768;
// Axis-structure bytes the status record takes that carry no name there.
constexpr uint32_t kAxStatusBits = 328;  // 328..333: drive status bits 0..5
constexpr uint32_t kAxStatusBit18 = 1114;
constexpr uint32_t kStatusBit26 = 0x4000000;
constexpr uint32_t kHwPresent = 0;   // the module's hardware-information area: present byte,
constexpr uint32_t kHwFirst = 4;     // then the information

const uint8_t* axis_bytes(const MOVIQAXIS_typ* a) { return reinterpret_cast<const uint8_t*>(a); }

// ---- MC_ZK_ReadDriveStatus ----

using RDS = MC_ZK_ReadDriveStatus_typ;

void fill_status(const MOVIQAXIS_typ* a, uint8_t (&r)[mcDS_SIZE]) {
  const McObj* obj = mc_obj_of(a);
  const uint8_t* b = axis_bytes(a);
  r[mcDS_SIMULATION] = a->sim_on;
  r[mcDS_NET_INITIALISED] = a->net_initialised;
  std::memcpy(&r[mcDS_STATUS_BITS], b + kAxStatusBits, 6);
  r[mcDS_DRIVE_READY] = a->drive_ready;
  r[mcDS_CONTROLLER_ON] = a->ctrl_on;
  r[mcDS_HOMED] = obj != nullptr && obj->PLCopenAxisState == kStateHoming ? 0 : a->homed;
  r[mcDS_ERRORS] = a->err.errors != 0 || a->err.warnings != 0 ? 1 : 0;
  r[mcDS_STATUS_BIT18] = b[kAxStatusBit18];
  r[mcDS_NET_RESTART] = obj != nullptr ? obj->restart_copy : 0;
  const NcModRecord* m = a->nc_obj->module;
  const uint32_t status = m != nullptr ? m->status[a->channel % ncMOD_CHANNELS].status : 0;
  r[mcDS_STATUS_BIT26] = (status & kStatusBit26) != 0 ? 1 : 0;
}

McStep rds_fail(RDS* p, uint16_t& event, uint16_t e) {
  p->InternalErrorID = e;
  p->ErrorFlag = 1;
  p->Valid = 0;
  p->ParametersInitialized = 0;
  p->State = 255;
  event = McTraceFbError;
  return McStep::kNext;
}

McStep rds_step(RDS* p, uint16_t& event) {
  switch (p->State) {
    case 0: {
      p->Valid = p->ParametersInitialized = p->ErrorFlag = 0;
      p->InternalErrorID = 0;
      if (p->Enable == 0) return McStep::kWait;
      uint16_t e = 0;
      if (axisValid(p->Axis, p->LatchedAxis, &e) == 0) return rds_fail(p, event, e);
      p->LatchedAxis = p->Axis;
      if (p->DataAddress == nullptr) return rds_fail(p, event, mcERR_DATA_ADDRESS);
      p->LatchedAddress = p->DataAddress;
      p->State = 1;
      event = McTraceFbExecuted;
      return McStep::kNext;
    }
    case 1: {
      if (p->Enable == 0) {
        std::memset(p->LatchedAddress, 0, mcDS_SIZE);
        p->State = 0;
        return McStep::kNext;
      }
      if (p->Axis != p->LatchedAxis) return rds_fail(p, event, mcERR_AXIS_CHANGED);
      if (p->DataAddress != nullptr) p->LatchedAddress = p->DataAddress;
      const MOVIQAXIS_typ* a = p->LatchedAxis;
      uint8_t record[mcDS_SIZE];
      fill_status(a, record);
      std::memcpy(p->LatchedAddress, record, sizeof record);
      p->ParametersInitialized = a->net_initialised == 1 && a->global_initialised == 1 ? 1 : 0;
      p->Valid = 1;
      return McStep::kWait;
    }
    default:
      if (p->Enable != 0) return McStep::kWait;
      p->State = 0;
      return McStep::kNext;
  }
}

// ---- MC_ZK_GetHardwareInfo ----

using GHI = MC_ZK_GetHardwareInfo_typ;

enum : uint8_t { kGhiWait = 10, kGhiDone = 20 };

uint16_t ghi_start(McBlockFrame& f, void* instance) {
  auto* p = static_cast<GHI*>(instance);
  constexpr uint16_t kCan = 0;
  if (p->LatchedAxis->network_type == kCan) return mcERR_NOT_ON_CAN;
  std::memset(p->HardwareInfo, 0, sizeof p->HardwareInfo);
  p->Busy = 1;
  f.event = McTraceFbExecuted;
  *f.state = kGhiWait;
  return 0;
}

McStep ghi_step(McBlockFrame& f, void* instance) {
  auto* p = static_cast<GHI*>(instance);
  p->Busy = 1;
  const uint16_t ready = initDone(p->LatchedAxis);
  if (ready == 0) return McStep::kWait;
  if (ready >= mcERR_FB_FIRST) return block_fail(f, ready);
  const NcModRecord* m = p->LatchedAxis->nc_obj->module;
  if (m == nullptr || m->hw_info[kHwPresent] == 0) return McStep::kWait;
  static_assert(kHwFirst + mcHW_INFO_SIZE == sizeof m->hw_info);
  std::memcpy(p->HardwareInfo, m->hw_info + kHwFirst, mcHW_INFO_SIZE);
  return block_finish(f);
}

void ghi_leave(McBlockFrame& /*f*/, void* instance) {
  auto* p = static_cast<GHI*>(instance);
  std::memset(p->HardwareInfo, 0, sizeof p->HardwareInfo);
}

constexpr McBlockOps kGhiOps{ghi_start, ghi_step, ghi_leave};

// ---- MC_ZK_CommandError ----

using CE = MC_ZK_CommandError_typ;

uint16_t ce_start(McBlockFrame& f, void* instance) {
  auto* p = static_cast<CE*>(instance);
  p->LatchedCommand = p->Command;
  p->Busy = 1;
  *f.state = mcCE_INIT_WAIT;
  return 0;
}

McStep ce_step(McBlockFrame& f, void* instance) {
  auto* p = static_cast<CE*>(instance);
  MOVIQAXIS_typ* a = p->LatchedAxis;
  p->Busy = 1;
  switch (p->State) {
    case mcCE_INIT_WAIT: {
      if (block_restart_on_edge(f)) return McStep::kNext;
      const uint16_t ready = initDone(a);
      if (ready == 0) return McStep::kWait;
      if (ready >= mcERR_FB_FIRST) return block_fail(f, ready);
      p->State = mcCE_SEND;
      return McStep::kNext;
    }
    case mcCE_SEND:
      if (block_restart_on_edge(f)) return McStep::kNext;
      a->err.cmd_error = p->LatchedCommand;
      if (McNcaction(a, mcSUBJECT_ERROR, mcACTION_COMMAND_ERROR, mcFB_COMMAND_ERROR) != 0) {
        return McStep::kWait;  // the manager takes it in a later call
      }
      p->State = mcCE_WAIT;
      return McStep::kWait;
    case mcCE_WAIT:
      if (a->err.cmd_error_done == 1) return block_finish(f);
      if (a->err.cmd_error_error == 1) return block_fail(f, mcERR_INVALID_INPUT);
      return McStep::kWait;
    default:
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

constexpr McBlockOps kCeOps{ce_start, ce_step};

// ---- MC_ZK_NetworkInit ----

using NI = MC_ZK_NetworkInit_typ;

enum : uint8_t { kNiIdle = 0, kNiDone = 7, kNiSend = 10, kNiWait = 20, kNiError = 255 };

bool all_drives(const NI* p) { return p->LatchedAxis == mcAXIS_NET_GLOBAL; }

McStep ni_fail(NI* p, uint16_t& event, uint16_t e) {
  p->InternalErrorID = e;
  p->ErrorFlag = 1;
  p->BusyFlag = 0;
  p->State = kNiError;
  event = McTraceFbError;
  return McStep::kNext;
}

// The command's check against the object kind: 0 or the ErrorID.
uint16_t ni_check(NI* p) {
  const bool all = p->Axis == mcAXIS_NET_GLOBAL;
  if (all) {
    if (net_global_object() == nullptr) return mcERR_GLOBAL_INIT;
  } else {
    uint16_t e = 0;
    if (axisValid(p->Axis, p->LatchedAxis, &e) == 0) return e;
    if (p->Axis->obj_type != ncAXIS) return mcERR_AXIS_TYPE;
  }
  p->LatchedAxis = p->Axis;
  switch (p->Command) {
    case mcNETINIT_START:
      return 0;
    case mcNETINIT_STOP:
      return all ? uint16_t{mcERR_INVALID_INPUT} : uint16_t{0};
    case mcNETINIT_BASIS:
      return all ? uint16_t{0} : uint16_t{mcERR_INVALID_INPUT};
    default:
      return mcERR_INVALID_INPUT;
  }
}

uint16_t ni_send(const NI* p) {
  uint16_t action = mcACTION_NET_INIT;
  if (p->LatchedCommand == mcNETINIT_STOP) action = mcACTION_NET_INIT_STOP;
  if (p->LatchedCommand == mcNETINIT_BASIS) action = mcACTION_NET_BASIS_INIT;
  if (!all_drives(p)) return McNcaction(p->LatchedAxis, mcSUBJECT_NETWORK, action, mcFB_NETWORK_INIT);
  ncNET_GLOBAL* g = net_global_object();
  return McNcactionHeader(g != nullptr ? g->head.nc_obj : nullptr, mcSUBJECT_NETWORK, action,
                          mcFB_NETWORK_INIT);
}

// The end of the initialisation: 1 done, 0 wait, else the ErrorID.
uint16_t ni_outcome(const NI* p) {
  const ncNET_GLOBAL* g = net_global_object();
  const bool operating = g != nullptr && g->operating == 1;
  const MOVIQAXIS_typ* a = all_drives(p) ? nullptr : p->LatchedAxis;
  switch (p->LatchedCommand) {
    case mcNETINIT_START:
      if (a == nullptr) {
        if (operating) return 1;
        return g == nullptr || g->net_phase == 0 ? uint16_t{mcERR_DRIVE_ERRORSTOP} : uint16_t{0};
      }
      if (a->net_restart == 1 || a->net_initialised == 1) return 1;
      return a->net_init_started == 0 ? uint16_t{mcERR_DRIVE_ERRORSTOP} : uint16_t{0};
    case mcNETINIT_STOP:
      if (a->net_init_started == 0) return 1;
      return a->net_initialised == 1 || operating ? uint16_t{mcERR_COMMAND_NOT_NOW} : uint16_t{0};
    default:
      return operating ? 1 : 0;
  }
}

McStep ni_step(NI* p, uint16_t& event) {
  switch (p->State) {
    case kNiIdle: {
      if (p->edge == 0) return McStep::kWait;
      p->edge = 0;
      p->ExecuteSeen = 1;
      p->DoneFlag = p->ErrorFlag = 0;
      p->InternalErrorID = 0;
      if (const uint16_t e = ni_check(p); e != 0) return ni_fail(p, event, e);
      p->LatchedCommand = p->Command;
      p->BusyFlag = 1;
      p->State = kNiSend;
      return McStep::kNext;
    }
    case kNiSend: {
      if (p->edge != 0) {
        p->State = kNiIdle;
        return McStep::kNext;
      }
      const uint16_t r = ni_send(p);
      if (r == mcNC_RETRY) return McStep::kWait;
      if (r != 0) return ni_fail(p, event, mcERR_INVALID_INPUT);
      p->State = kNiWait;
      return McStep::kWait;
    }
    case kNiWait: {
      const uint16_t r = ni_outcome(p);
      if (r == 0) return McStep::kWait;
      if (r != 1) return ni_fail(p, event, r);
      p->BusyFlag = 0;
      p->DoneFlag = 1;
      p->State = kNiDone;
      return McStep::kWait;
    }
    default:  // done or error: held while Execute stays TRUE
      if (p->Execute != 0 && p->edge == 0) return McStep::kWait;
      p->DoneFlag = p->ErrorFlag = 0;
      p->InternalErrorID = 0;
      p->State = kNiIdle;
      return McStep::kNext;
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_ReadDriveStatus(MC_ZK_ReadDriveStatus_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  if (p->Enable == 0 && p->Valid == 0 && p->Error == 0) return;
  uint16_t event = 0;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (rds_step(p, event) == McStep::kWait) break;
  }
  if (event != 0) {
    writeNetTraceInfo(event | (uint32_t{mcFB_READ_DRIVE_STATUS} << 16), p->LatchedAxis,
                      p->InternalErrorID);
  }
  p->ErrorID = p->InternalErrorID;
  p->Error = p->ErrorFlag;
}

extern "C" void MC_ZK_GetHardwareInfo(MC_ZK_GetHardwareInfo_typ* b) {
  mc::McBlockFrame f;
  mc::bind_execute_fields(f, b, mc::mcFB_GET_HARDWARE_INFO, mc::kGhiDone);
  mc::run_block_frame(f, mc::kGhiOps, b);
}

extern "C" void MC_ZK_CommandError(MC_ZK_CommandError_typ* b) {
  mc::McBlockFrame f;
  mc::bind_execute_fields(f, b, mc::mcFB_COMMAND_ERROR, mc::mcCE_DONE);
  mc::run_block_frame(f, mc::kCeOps, b);
}

// The block checks no network loss: an initialisation takes the network
// down on purpose.
extern "C" void MC_ZK_NetworkInit(MC_ZK_NetworkInit_typ* p) {
  if (p == nullptr) return;
  mc::run_own_states(p, mc::mcFB_NETWORK_INIT, &p->LatchedAxis, mc::ni_step);
}
