// The cam profile download blocks and the save block (see
// mc_zk_cam_download.h).
#include "mc_zk_cam_download.h"

#include <cstring>

#include "mc_cam_profile.h"
#include "mc_command.h"
#include "mc_save_datmod.h"
#include "moviq/cam_poly_data.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

// Moves a cam profile into a drive slot with a state machine that is called again and again:
// DownloadCam takes a record through idle, send, wait and done or error, as far as one call
// allows. The two download blocks copy their instance into that record, run it and copy the state
// back, so the record lives for one call only. The axis's shared request is locked in the send
// step and stays locked while the transfer runs. The slot record is written only after a confirmed
// transfer. The save block just maps its instance onto SaveDatModFun.
constexpr uint16_t kIndexMask = 0x7FFF;  // bit 15 of the memory variant's index is ignored
constexpr uint32_t kNameChars = mcCAM_SLOT_NAME_SIZE - 1;  // what the slot record holds
constexpr uint32_t kNameInput = 14;
// The longest chain, idle to send to wait, takes three passes, so this bound is only a backstop.
constexpr int kMaxPasses = 6;

// The context of one DownloadCam call. Both flags stop the pass loop, so that a result reaches the
// outputs before another step can clear it; raised also has the error traced.
struct Call {
  DownloadCamRecord& r;
  bool from_memory;
  uint16_t fb;
  bool raised = false;
  bool shown = false;  // a result to show in this call before the next step runs
};

CamDownloadRequest* request_of(const MOVIQAXIS_typ* axis) {
  McObj* obj = mc_obj_of(axis);
  return obj != nullptr ? &obj->cam_download : nullptr;
}

// Gives DownloadLock back through LatchedAxis, the axis it was taken on. A Token of 0 means
// nothing is held, so error paths may call this without knowing whether the send step got the
// lock.
void release(DownloadCamRecord& r) {
  if (r.Token == 0) return;
  if (CamDownloadRequest* q = request_of(r.LatchedAxis); q != nullptr) {
    UnlockSemaphore(q->DownloadLock, r.Token);
  }
  r.Token = 0;
}

void raise(Call& c, uint16_t error) {
  release(c.r);
  c.r.ErrorNumber = error;
  c.r.ErrorLatch = 1;
  c.r.Busy = 0;
  c.r.Step = mcDLC_ERROR;
  c.raised = true;
}

// The polynomial count of a profile in memory, read without assuming its
// alignment; 0 when it is outside 1..128.
uint32_t poly_count_of(const void* profile) {
  int32_t count = 0;
  std::memcpy(&count, static_cast<const uint8_t*>(profile) + offsetof(CamPolyData, poly_count),
              sizeof count);
  // A count of 128 is returned as it is; 0, 129 or a negative value becomes 0, which the callers
  // turn into an error.
  return count >= kCamPolyMin && count <= kCamPolyMax ? static_cast<uint32_t>(count) : 0;
}

void step_idle(Call& c) {
  DownloadCamRecord& r = c.r;
  r.ErrorNumber = 0;
  r.ErrorLatch = 0;
  if (r.Execute == 0) return;
  uint16_t error = 0;
  // This error bypasses raise and leaves Step at idle, so the axis is checked again in each call
  // while Execute is set, and the download starts once the axis is valid.
  if (axisValid(r.Axis, r.LatchedAxis, &error) == 0) {
    r.ErrorNumber = error;  // shown in this call, not traced
    return;
  }
  r.LatchedAxis = r.Axis;
  size_t name_length = 0;
  if (c.from_memory) {
    if (r.DataAddress == nullptr) return raise(c, mcERR_DATA_ADDRESS);
  } else {
    // A null pointer and an empty name end in the same error. The scan stops at 14, so a full
    // field without a terminator counts as 14 characters and fails the length check.
    name_length = r.Name != nullptr ? strnlen(r.Name, kNameInput) : 0;
    if (name_length == 0) return raise(c, mcERR_NO_CAM_NAME);
    // A name that the slot record cannot hold whole is refused, never cut.
    if (name_length > kNameChars) return raise(c, mcERR_INVALID_INPUT);
  }
  // 0x8005 means slot 5 for a profile from memory, but for a named object it stays 32773 and is
  // refused.
  const uint16_t slot = c.from_memory ? static_cast<uint16_t>(r.Index & kIndexMask) : r.Index;
  if (slot < 1 || slot > mcCAM_SLOTS) return raise(c, mcERR_CAM_SLOT_INDEX);
  if (c.from_memory) {
    if (poly_count_of(r.DataAddress) == 0) return raise(c, mcERR_CAM_POLY_COUNT);
    r.LatchedDataAddress = r.DataAddress;
  } else {
    // Cleared in full first, so that a name shorter than the last one keeps no old characters
    // behind it.
    std::memset(r.LatchedName, 0, sizeof r.LatchedName);
    std::memcpy(r.LatchedName, r.Name, name_length);
  }
  r.Busy = 1;
  // Latched with bit 15 as given, so the send and wait steps have to mask it before use.
  r.LatchedIndex = r.Index;
  r.LatchedMode = r.Mode;
  r.Step = mcDLC_SEND;
}

// Takes the request lock, then the object lock, fills the request and starts the transfer. A
// refused lock or action leaves Step at send, and the whole step runs again in the next call with
// Busy set. Neither this step nor the wait step looks at Execute: a download under way goes on
// when it falls.
void step_send(Call& c) {
  DownloadCamRecord& r = c.r;
  r.Busy = 1;
  McCheckSingle q{};
  q.latched = r.LatchedAxis;
  q.axis = r.Axis;
  q.flags = mcCHK_AXIS_CHANGED | mcCHK_STARTUP;
  if (CheckFunctSingle(&q) == 0) return;  // the axis still starts up
  if (q.result != 0) return raise(c, q.result);
  McObj* obj = mc_obj_of(r.LatchedAxis);
  CamDownloadRequest* req = &obj->cam_download;
  // The profile is read again: the application may have changed it.
  const uint32_t count = c.from_memory ? poly_count_of(r.LatchedDataAddress) : 0;
  if (c.from_memory && count == 0) return raise(c, mcERR_CAM_POLY_COUNT);
  if (LockSemaphore(req->DownloadLock, &r.Token) == 0) return;
  // Without this release the retry in the next call would ask for a lock that this block itself
  // still holds.
  if (lockMcObj(obj) == 0) return release(r);
  req->SlotIndex = static_cast<uint16_t>(r.LatchedIndex & kIndexMask);
  req->Flags = 0;
  std::memset(req->ObjectName, 0, sizeof req->ObjectName);
  if (c.from_memory) {
    req->DataAddress = r.LatchedDataAddress;
    req->DataLength = cam_poly_data_size(count);
  } else {
    req->DataAddress = nullptr;
    req->DataLength = 0;
    std::memcpy(req->ObjectName, r.LatchedName, kNameChars);
  }
  // The action is given only the axis, so the request must be complete and attached here before
  // the call.
  r.LatchedAxis->request.data = req;
  if (McNcaction(r.LatchedAxis, ncSUBJECT_CAM_PROFILE, ncACTION_DOWNLOAD, c.fb) == 0) {
    // Token stays held from here on, because the wait step reads the flags of this same request
    // and no other user may refill it meanwhile. Only the object lock is given back below.
    r.Step = mcDLC_WAIT;
  } else {
    release(r);  // offered again in the next call, without an error
  }
  unlockMcObj(obj);
}

void step_wait(Call& c) {
  DownloadCamRecord& r = c.r;
  r.Busy = 1;
  McCheckSingle q{};
  q.latched = r.LatchedAxis;
  q.axis = r.Axis;
  q.flags = mcCHK_AXIS_CHANGED;
  if (CheckFunctSingle(&q) == 0) return;
  if (q.result != 0) return raise(c, q.result);
  McObj* obj = mc_obj_of(r.LatchedAxis);
  CamDownloadRequest* req = &obj->cam_download;
  if (req->DoneFlag == 1) {
    // Slot 5 is entry 4. The range check in the idle step keeps this index inside the table.
    CamTableSlot& s = obj->mc_mod->cam_table_slots[(r.LatchedIndex & kIndexMask) - 1];
    std::memset(s.Name, 0, sizeof s.Name);
    if (c.from_memory) {
      s.Name[0] = static_cast<char>(mcCAM_SLOT_FROM_MEMORY);
      // The periods are read from the application's memory when the transfer ends, not from a
      // copy, so that memory must stay readable until then. They lie at offsets 0 and 4 of the
      // profile.
      std::memcpy(&s.MasterPeriod, static_cast<const uint8_t*>(r.LatchedDataAddress),
                  sizeof s.MasterPeriod);
      std::memcpy(&s.SlavePeriod, static_cast<const uint8_t*>(r.LatchedDataAddress) + 4,
                  sizeof s.SlavePeriod);
    } else {
      std::memcpy(s.Name, r.LatchedName, kNameChars);
    }
    s.Mode = r.LatchedMode;
    release(r);
    if (req->TransferredLength == 0) req->TransferredLength = 1;
    r.Busy = 0;
    r.Done = 1;
    r.Step = mcDLC_DONE;
    // Done shows for this call even when Execute has already fallen.
    c.shown = true;
    return;
  }
  if (req->ErrorFlag != 0) return raise(c, mcERR_CAM_DOWNLOAD);
}

// Holds Done while Execute is set. When it falls, the idle step follows in the same call, so the
// next call with Execute set starts a new download.
void step_done(Call& c) {
  DownloadCamRecord& r = c.r;
  if (r.Execute != 0) {
    r.Done = 1;
    return;
  }
  r.Done = 0;
  r.Step = mcDLC_IDLE;
}

// Holds the error until Execute falls. Since raise ends its own call, an error that comes up with
// Execute already at 0 is still shown once.
void step_error(Call& c) {
  DownloadCamRecord& r = c.r;
  r.Busy = 0;
  release(r);  // a token no longer held releases nothing
  if (r.Execute != 0) return;
  r.ErrorNumber = 0;
  r.ErrorLatch = 0;
  r.Step = mcDLC_IDLE;
}

}  // namespace

void DownloadCam(DownloadCamRecord* record, uint16_t fb_number) {
  Call c{*record, fb_number == mcFB_DOWNLOAD_CAM_DATA, fb_number};
  DownloadCamRecord& r = c.r;
  r.Done = 0;
  r.Busy = 0;
  for (int pass = 0; pass < kMaxPasses && !c.raised && !c.shown; ++pass) {
    const uint8_t before = r.Step;
    switch (r.Step) {
      case mcDLC_IDLE: step_idle(c); break;
      case mcDLC_SEND: step_send(c); break;
      case mcDLC_WAIT: step_wait(c); break;
      case mcDLC_DONE: step_done(c); break;
      case mcDLC_ERROR: step_error(c); break;
      default: raise(c, mcERR_INVALID_INPUT); break;
    }
    // An unchanged step waits for something outside this call, so running it again now would gain
    // nothing.
    if (r.Step == before) break;
  }
  // Only a download under way is ended by a lost drive network.
  if (r.Busy != 0 &&
      checkNWStatus(r.LatchedAxis, r.LatchedAxis, &r.Busy, &r.ErrorLatch, &r.ErrorNumber, &r.Step,
                    nullptr) == 0) {
    // checkNWStatus works directly on the record's state fields, which leaves only the lock and
    // the trace to be handled here.
    release(r);
    c.raised = true;
  }
  if (c.raised) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{fb_number} << 16), r.LatchedAxis, r.ErrorNumber);
  }
  r.ErrorID = r.ErrorNumber;
  // ErrorNumber has to count by itself, because the idle step reports an invalid axis without
  // setting ErrorLatch.
  r.Error = r.ErrorNumber != 0 || r.ErrorLatch != 0 ? 1 : 0;
}

}  // namespace mc

namespace {

// True for a block at rest. The outputs count too: with Execute at 0 the block must still run to
// finish a transfer shown by Busy, or to take back Done or Error.
template <class Block>
bool idle(const Block* b) {
  return b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0;
}

template <class Block>
void copy_common(mc::DownloadCamRecord& to, const Block& from) {
  to.Axis = from.Axis;
  to.LatchedAxis = from.LatchedAxis;
  to.Index = from.Index;
  to.LatchedIndex = from.LatchedIndex;
  to.ErrorID = from.ErrorID;
  to.ErrorNumber = from.ErrorNumber;
  to.Step = from.Step;
  to.Token = from.Token;
  to.Execute = from.Execute;
  to.Mode = from.Mode;
  to.LatchedMode = from.LatchedMode;
  to.Done = from.Done;
  to.Busy = from.Busy;
  to.Error = from.Error;
  to.ErrorLatch = from.ErrorLatch;
}

// Writes back state and outputs, not the inputs. Step and Token must be among them: the record is
// gone after the call, and a lost Token would leave DownloadLock held.
template <class Block>
void copy_back(Block& to, const mc::DownloadCamRecord& from) {
  to.LatchedAxis = from.LatchedAxis;
  to.LatchedIndex = from.LatchedIndex;
  to.ErrorID = from.ErrorID;
  to.ErrorNumber = from.ErrorNumber;
  to.Step = from.Step;
  to.Token = from.Token;
  to.LatchedMode = from.LatchedMode;
  to.Done = from.Done;
  to.Busy = from.Busy;
  to.Error = from.Error;
  to.ErrorLatch = from.ErrorLatch;
}

}  // namespace

extern "C" void MC_ZK_DownloadCamProfileObj(MC_ZK_DownloadCamProfileObj_typ* b) {
  if (b == nullptr || idle(b)) return;
  mc::DownloadCamRecord r{};
  copy_common(r, *b);
  r.Name = b->DataObjectName;
  std::memcpy(r.LatchedName, b->LatchedName, sizeof r.LatchedName);
  mc::DownloadCam(&r, mcFB_DOWNLOAD_CAM_OBJ);
  copy_back(*b, r);
  std::memcpy(b->LatchedName, r.LatchedName, sizeof b->LatchedName);
}

extern "C" void MC_ZK_DownloadCamProfileData(MC_ZK_DownloadCamProfileData_typ* b) {
  if (b == nullptr || idle(b)) return;
  mc::DownloadCamRecord r{};
  copy_common(r, *b);
  r.DataAddress = b->DataAddress;
  r.LatchedDataAddress = b->LatchedDataAddress;
  mc::DownloadCam(&r, mcFB_DOWNLOAD_CAM_DATA);
  copy_back(*b, r);
  b->LatchedDataAddress = r.LatchedDataAddress;
}

// Carries the instance to SaveDatModFun and back field by field, as names differ: Version is
// Index, BcdVersion is IndexBcd, DataLength is Length. A field that keeps state needs both copies,
// or it is lost between calls.
extern "C" void MC_ZK_SaveCamProfileObj(MC_ZK_SaveCamProfileObj_typ* b) {
  if (b == nullptr || idle(b)) return;
  mc::SaveDatModRecord r{};
  std::memcpy(r.Name, b->DataObjectName, sizeof r.Name);
  r.DataAddress = b->DataAddress;
  r.Index = b->Version;
  r.ErrorRecord = b->ErrorRecord;
  r.DataObjectIdent = b->DataObjectIdent;
  r.ErrorID = b->ErrorID;
  r.ErrorRecordInternal = b->ErrorRecordInternal;
  std::memcpy(r.LatchedName, b->LatchedName, sizeof r.LatchedName);
  r.LatchedDataAddress = b->LatchedDataAddress;
  r.Length = b->DataLength;
  r.Ident = b->Ident;
  r.LatchedIndex = b->LatchedVersion;
  r.ErrorNumber = b->ErrorNumber;
  r.Step = b->Step;
  r.Token = b->Token;
  r.IndexBcd = b->BcdVersion;
  r.Execute = b->Execute;
  r.Done = b->Done;
  r.Busy = b->Busy;
  r.Error = b->Error;
  r.ExecuteLatch = b->ExecuteLatch;
  r.DoneInternal = b->DoneInternal;
  r.BusyInternal = b->BusyInternal;
  r.ErrorInternal = b->ErrorInternal;
  mc::SaveDatModFun(&r, mc::mcFB_SAVE_CAM_PROFILE_OBJ);
  b->ErrorRecord = r.ErrorRecord;
  b->DataObjectIdent = r.DataObjectIdent;
  b->ErrorID = r.ErrorID;
  b->ErrorRecordInternal = r.ErrorRecordInternal;
  std::memcpy(b->LatchedName, r.LatchedName, sizeof b->LatchedName);
  b->LatchedDataAddress = r.LatchedDataAddress;
  b->DataLength = r.Length;
  b->Ident = r.Ident;
  b->LatchedVersion = r.LatchedIndex;
  b->ErrorNumber = r.ErrorNumber;
  b->Step = r.Step;
  b->Token = r.Token;
  b->BcdVersion = r.IndexBcd;
  b->Done = r.Done;
  b->Busy = r.Busy;
  b->Error = r.Error;
  b->ExecuteLatch = r.ExecuteLatch;
  b->DoneInternal = r.DoneInternal;
  b->BusyInternal = r.BusyInternal;
  b->ErrorInternal = r.ErrorInternal;
}
