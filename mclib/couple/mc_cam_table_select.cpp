// MC_CamTableSelect (see mc_cam_table_select.h).
#include "mc_cam_table_select.h"

#include <cstring>

#include "mc_cam_profile.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "moviq/nc_constants.h"

namespace {

using namespace mc;

constexpr uint8_t kIdle = 0;
constexpr uint8_t kSend = 1;
constexpr uint8_t kWait = 2;
constexpr uint8_t kDone = 3;
constexpr uint8_t kFailed = 255;
constexpr size_t kNameChars = mcCAM_SLOT_NAME_SIZE - 1;  // what the slot record holds
constexpr int kMaxPasses = 6;

struct Call {
  MC_CamTableSelect_typ& b;
  bool raised = false;
  bool sent = false;   // an NC action went out in this call
  bool shown = false;  // Done to show for this call before the next state runs
};

CamDownloadRequest* request_of(const MOVIQAXIS_typ* axis) {
  McObj* obj = mc_obj_of(axis);
  return obj != nullptr ? &obj->cam_download : nullptr;
}

void release(MC_CamTableSelect_typ& b) {
  if (b.Token == 0) return;
  if (CamDownloadRequest* q = request_of(b.LatchedSlave); q != nullptr) {
    UnlockSemaphore(q->DownloadLock, b.Token);
  }
  b.Token = 0;
}

// The error state: DownloadLock goes at once, so that no other user of the
// request waits for the application to take Execute back.
void raise(Call& c, uint16_t error) {
  release(c.b);
  c.b.InternalErrorID = error;
  c.b.State = kFailed;
  c.raised = true;
}

bool check_slave(Call& c, uint32_t flags, bool& stay) {
  McCheckSingle q{};
  q.latched = c.b.LatchedSlave;
  q.axis = c.b.Slave;
  q.flags = flags;
  stay = CheckFunctSingle(&q) == 0;
  if (stay) return false;
  if (q.result != 0) {
    raise(c, q.result);
    return false;
  }
  return true;
}

// The first slot of 1..14 that is empty or holds this name in this mode; a
// slot loaded from controller memory (marker 1) never matches. 0: none.
uint16_t choose_slot(const CamTableSlot* slots, const char* name, uint8_t periodic) {
  for (uint16_t n = 1; n <= mcCAM_TABLE_SELECT_SLOTS; ++n) {
    const CamTableSlot& s = slots[n - 1];
    if (s.Name[0] == 0) return n;
    if (static_cast<uint8_t>(s.Name[0]) == mcCAM_SLOT_FROM_MEMORY) continue;
    if (std::strncmp(s.Name, name, mcCAM_SLOT_NAME_SIZE) == 0 && s.Mode == periodic) return n;
  }
  return 0;
}

void state_idle(Call& c) {
  MC_CamTableSelect_typ& b = c.b;
  b.ErrorLatch = 0;
  b.InternalErrorID = 0;
  if (b.Execute == 0) return;
  uint16_t error = 0;
  if (axisValid(b.Slave, b.LatchedSlave, &error) == 0) return raise(c, error);
  b.LatchedSlave = b.Slave;
  b.LatchedMaster = b.Master;
  b.LatchedPeriodic = b.Periodic != 0 ? 1 : 0;
  std::memcpy(b.LatchedName, b.CamTable, sizeof b.LatchedName);
  b.State = kSend;
}

void state_send(Call& c) {
  MC_CamTableSelect_typ& b = c.b;
  b.Busy = 1;
  bool stay = false;
  if (!check_slave(c, mcCHK_AXIS_CHANGED | mcCHK_STARTUP, stay)) return;
  // A name without its terminator counts as too long.
  const size_t length = strnlen(b.LatchedName, sizeof b.LatchedName);
  if (length == 0) return raise(c, mcERR_NO_CAM_NAME);
  if (length > kNameChars) return raise(c, mcERR_INVALID_INPUT);
  McObj* obj = mc_obj_of(b.LatchedSlave);
  CamDownloadRequest* req = &obj->cam_download;
  if (LockSemaphore(req->DownloadLock, &b.Token) == 0) return;
  if (lockMcObj(obj) == 0) return release(b);
  const uint16_t slot = choose_slot(obj->mc_mod->cam_table_slots, b.LatchedName, b.LatchedPeriodic);
  if (slot == 0) {
    unlockMcObj(obj);
    return raise(c, mcERR_CAM_DOWNLOAD);
  }
  req->DataAddress = nullptr;
  req->DataLength = 0;
  req->Flags = 0;
  std::memset(req->ObjectName, 0, sizeof req->ObjectName);
  std::memcpy(req->ObjectName, b.LatchedName, kNameChars);
  req->SlotIndex = slot;
  // No answer of an earlier transfer may be read as this one's.
  req->TransferredLength = 0;
  req->DoneFlag = 0;
  req->ErrorFlag = 0;
  b.LatchedSlave->request.data = req;
  c.sent = true;
  if (McNcaction(b.LatchedSlave, ncSUBJECT_CAM_PROFILE, ncACTION_DOWNLOAD,
                 mcFB_CAM_TABLE_SELECT) == 0) {
    b.State = kWait;
  } else {
    release(b);  // the slot search and the action run again in the next call
  }
  unlockMcObj(obj);
}

void state_wait(Call& c) {
  MC_CamTableSelect_typ& b = c.b;
  bool stay = false;
  if (!check_slave(c, mcCHK_AXIS_CHANGED, stay)) {
    if (stay) b.Busy = b.ErrorLatch == 0 ? 1 : 0;
    return;
  }
  McObj* obj = mc_obj_of(b.LatchedSlave);
  if (lockMcObj(obj) == 0) {
    b.Busy = b.ErrorLatch == 0 ? 1 : 0;
    return;
  }
  CamDownloadRequest* req = &obj->cam_download;
  // A failure flag wins over a byte count: a transfer that broke off after
  // some bytes is no success.
  if (req->ErrorFlag != 0) {
    raise(c, mcERR_CAM_DOWNLOAD);
  } else if (req->SlotIndex < 1 || req->SlotIndex > mcCAM_TABLE_SELECT_SLOTS) {
    raise(c, mcERR_CAM_DOWNLOAD);
  } else if (req->DoneFlag != 0 || req->TransferredLength != 0) {
    release(b);
    CamTableSlot& s = obj->mc_mod->cam_table_slots[req->SlotIndex - 1];
    std::memset(s.Name, 0, sizeof s.Name);
    std::memcpy(s.Name, b.LatchedName, kNameChars);
    s.Mode = b.Periodic != 0 ? 1 : 0;  // as it stands now, not as latched
    b.Done = 1;
    b.CamTableID = static_cast<uint8_t>(req->SlotIndex);
    b.State = kDone;
    // Done and CamTableID show for this call even when Execute has fallen.
    c.shown = true;
  } else {
    b.Busy = b.ErrorLatch == 0 ? 1 : 0;
  }
  unlockMcObj(obj);
}

void state_done(Call& c) {
  MC_CamTableSelect_typ& b = c.b;
  if (b.Execute != 0) {
    b.Done = 1;
    return;
  }
  b.Done = 0;
  b.CamTableID = 0;
  b.State = kIdle;
}

void state_failed(Call& c) {
  MC_CamTableSelect_typ& b = c.b;
  release(b);  // a token no longer held releases nothing
  b.CamTableID = 0;
  if (b.Execute != 0) return;
  b.InternalErrorID = 0;
  b.ErrorLatch = 0;
  b.State = kIdle;
}

}  // namespace

extern "C" void MC_CamTableSelect(MC_CamTableSelect_typ* b) {
  if (b == nullptr) return;
  if (b->Execute == 0 && b->Busy == 0 && b->Done == 0 && b->Error == 0) return;
  b->Done = 0;
  b->Busy = 0;
  b->Error = 0;
  b->ErrorID = 0;
  Call c{*b};
  for (int pass = 0; pass < kMaxPasses && !c.raised && !c.sent && !c.shown; ++pass) {
    const uint8_t before = b->State;
    switch (b->State) {
      case kIdle: state_idle(c); break;
      case kSend: state_send(c); break;
      case kWait: state_wait(c); break;
      case kDone: state_done(c); break;
      case kFailed: state_failed(c); break;
      default: raise(c, mcERR_INVALID_INPUT); break;
    }
    if (b->State == before) break;
  }
  if (checkNWStatus(b->LatchedSlave, b->LatchedSlave, &b->Busy, &b->ErrorLatch,
                    &b->InternalErrorID, &b->State, nullptr) == 0) {
    release(*b);
    b->CamTableID = 0;
    c.raised = true;
  }
  if (c.raised) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{mcFB_CAM_TABLE_SELECT} << 16), b->LatchedSlave,
                      b->InternalErrorID);
  }
  b->ErrorID = b->InternalErrorID;
  if (b->InternalErrorID != 0) {
    b->Busy = 0;
    b->ErrorLatch = 1;
    b->Error = 1;
  } else {
    b->Error = b->ErrorLatch;
  }
}
