// The engine that has the manager create a cam data object (see
// mc_save_datmod.h).
#include "mc_save_datmod.h"

#include <cstring>

#include "mc_command.h"
#include "mc_globals.h"
#include "moviq/cam_poly_data.h"

namespace mc {

namespace {

constexpr uint16_t kSubjectDataObject = 301;
constexpr uint16_t kActionCreate = 341;
constexpr int kMaxPasses = 4;

// raised ends the pass loop of the current call. Otherwise the error step would follow at once,
// and with Execute already low it would fall back to idle and wipe the error before the outputs
// show it.
struct Call {
  SaveDatModRecord& r;
  bool raised = false;
};

McDataObjRequest* request_record() {
  if (IsGlobalPointerAvailable(301) == 0) return nullptr;
  return reinterpret_cast<McDataObjRequest*>(globals().mc_list->data_obj_request);
}

// Token 0 means that this block holds no lock, so a second release does nothing.
void release(SaveDatModRecord& r) {
  if (r.Token == 0) return;
  if (McDataObjRequest* q = request_record(); q != nullptr) UnlockSemaphore(q->semaphore, r.Token);
  r.Token = 0;
}

void raise(Call& c, uint16_t error) {
  release(c.r);
  c.r.ErrorNumber = error;
  c.r.ErrorInternal = 1;
  c.r.BusyInternal = 0;
  c.r.Step = mcSDM_ERROR;
  c.raised = true;
}

void step_idle(Call& c) {
  SaveDatModRecord& r = c.r;
  r.DoneInternal = r.BusyInternal = r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  r.ErrorRecordInternal = McErrorView{};
  r.Ident = 0;
  if (r.Execute == 0) return;
  // Latched before the checks, so that a refused start stays in its error step until Execute
  // falls. With the latch at 0, step_end would go back to idle and try again.
  r.ExecuteLatch = 1;
  if (request_record() == nullptr) return raise(c, mcERR_GLOBAL_INIT);
  // A name is taken whole or not at all: one without its terminator within
  // the field would have to be cut.
  if (std::memchr(r.Name, 0, sizeof r.Name) == nullptr) return raise(c, mcERR_INVALID_INPUT);
  std::memcpy(r.LatchedName, r.Name, sizeof r.LatchedName);
  if (r.DataAddress == nullptr) return raise(c, mcERR_DATA_ADDRESS);
  if (r.Index >= mcDATOBJ_INDEX_LIMIT) return raise(c, mcERR_INVALID_INPUT);
  r.LatchedDataAddress = r.DataAddress;
  r.LatchedIndex = r.Index;
  // Four decimal digits just fill 16 bits: 1234 becomes 0x1234 and 9999 becomes 0x9999, so the
  // limit check has to come first.
  r.IndexBcd = static_cast<uint16_t>(dec2hex(r.Index));
  r.BusyInternal = 1;
  r.Step = mcSDM_LOCK;
}

// The request handed to the manager. The profile's polynomial count comes
// from the application's memory: only a count the profile can hold sizes
// what the manager copies.
void step_lock(Call& c) {
  SaveDatModRecord& r = c.r;
  McDataObjRequest* q = request_record();
  if (q == nullptr) return raise(c, mcERR_GLOBAL_INIT);
  if (LockSemaphore(q->semaphore, &r.Token) == 0) return;
  int32_t count = 0;
  // Copied bytewise, so the profile may lie at any alignment.
  std::memcpy(&count, static_cast<const uint8_t*>(r.LatchedDataAddress) +
                          offsetof(CamPolyData, poly_count), sizeof count);
  if (count < kCamPolyMin || count > kCamPolyMax) return raise(c, mcERR_INVALID_INPUT);
  // 3 polynomials give 12 + 3 x 36 = 120 bytes, the largest count of 128 gives 4620.
  r.Length = cam_poly_data_size(static_cast<uint32_t>(count));
  std::memset(q->name, 0, sizeof q->name);
  std::memcpy(q->name, r.LatchedName, std::strlen(r.LatchedName));
  q->type = mcDATOBJ_TYPE_CAM;
  q->option = mcDATOBJ_OPTION;
  q->index_bcd = r.IndexBcd;
  q->length = r.Length;
  q->data = r.LatchedDataAddress;
  const McParStructFn entry = globals().McNcaction_pParStruct;
  const uint16_t result =
      entry != nullptr ? entry(globals().nc_list, q, 0, kSubjectDataObject, kActionCreate,
                               mcFB_SAVE_CAM_PROFILE_OBJ)
                       : uint16_t{mcERR_GLOBAL_INIT};
  // A request that is not accepted raises no error: the step stays at the lock, and the next call
  // takes the semaphore and fills the record again. Releasing it lets other blocks in meanwhile.
  if (result != 0) return release(r);
  r.Step = mcSDM_WAIT;
}

void step_wait(Call& c) {
  SaveDatModRecord& r = c.r;
  McDataObjRequest* q = request_record();
  if (q == nullptr) return raise(c, mcERR_GLOBAL_INIT);
  if (q->done == 1) {
    r.DoneInternal = 1;
    r.BusyInternal = 0;
    // Copied before the release, after which the record may already serve another block.
    r.Ident = q->ident;
    r.Step = mcSDM_DONE;
    return release(r);
  }
  if (q->error == 1) {
    McErrorView& e = r.ErrorRecordInternal;
    e = McErrorView{};
    e.error = q->error_number;
    e.info = q->error_info;
    GetErrorType(&e);
    return raise(c, mcERR_SEE_ERROR_RECORD);
  }
}

// Done and Error hold while Execute stays set. An Execute that fell during the run has cleared the
// latch, so even when it is set again by now the engine goes to idle and starts the new command.
void step_end(Call& c) {
  SaveDatModRecord& r = c.r;
  if (r.Execute == 0 || r.ExecuteLatch == 0) r.Step = mcSDM_IDLE;
}

}  // namespace

void SaveDatModFun(SaveDatModRecord* record, uint16_t fb_number) {
  Call c{*record};
  SaveDatModRecord& r = c.r;
  r.Done = r.Busy = r.Error = 0;
  r.ErrorID = 0;
  r.ErrorRecord = McErrorView{};
  r.DataObjectIdent = 0;
  if (r.Execute == 0) r.ExecuteLatch = 0;
  for (int pass = 0; pass < kMaxPasses && !c.raised; ++pass) {
    const uint8_t before = r.Step;
    switch (r.Step) {
      case mcSDM_IDLE: step_idle(c); break;
      case mcSDM_LOCK: step_lock(c); break;
      case mcSDM_WAIT: step_wait(c); break;
      case mcSDM_DONE:
      case mcSDM_ERROR: step_end(c); break;
      default: raise(c, mcERR_INVALID_INPUT); break;
    }
    if (r.Step == before) break;
  }
  if (c.raised) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{fb_number} << 16), nullptr, r.ErrorNumber);
  }
  if (r.ErrorNumber != 0) {
    r.Error = 1;
    r.ErrorID = r.ErrorNumber;
  } else {
    r.Done = r.DoneInternal;
    r.Busy = r.BusyInternal;
    r.Error = r.ErrorInternal;
    r.DataObjectIdent = r.Ident;
  }
  r.ErrorRecord = r.ErrorRecordInternal;
}

}  // namespace mc
