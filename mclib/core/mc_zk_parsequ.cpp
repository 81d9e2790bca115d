// The parameter-sequence blocks (see mc_zk_parsequ.h).
#include "mc_zk_parsequ.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "moviq/nc_constants.h"

namespace mc {

namespace {

// What both blocks keep between calls.
struct ParSequRecord {
  MOVIQAXIS_typ* Axis;
  const void* DataAddress;
  MOVIQAXIS_typ* LatchedAxis;
  const void* LatchedDataAddress;
  uint16_t ErrorID;
  uint16_t ErrorNumber;
  uint8_t SemaphoreToken;
  uint8_t LatchedIndex;
  uint8_t Step;
  uint8_t Execute;
  uint8_t Done;
  uint8_t Busy;
  uint8_t Error;
  uint8_t DoneInternal;
  uint8_t ErrorInternal;
};

struct SequCall {
  ParSequRecord& r;
  uint16_t fb;
  bool raised = false;  // an error to trace was raised in this call
  bool ended = false;   // an error was raised in this call

  bool download() const { return fb == mcFB_DOWNLOAD_PAR_SEQU; }
  CamDownloadRequest* request() const {
    McObj* obj = mc_obj_of(r.LatchedAxis);
    return obj != nullptr ? &obj->cam_download : nullptr;
  }
  // Gives back the data-block request and forgets the token.
  void release() {
    if (r.SemaphoreToken == 0) return;
    if (CamDownloadRequest* q = request(); q != nullptr) UnlockSemaphore(q->DownloadLock, r.SemaphoreToken);
    r.SemaphoreToken = 0;
  }
  void fail(uint16_t error, bool trace = true) {
    release();
    r.ErrorInternal = 1;
    r.ErrorNumber = error;
    r.Busy = 0;
    r.Step = mcPSQ_ERROR;
    ended = true;
    raised = raised || trace;
  }
  void network_check() {
    if (checkNWStatus(r.LatchedAxis, r.LatchedAxis, &r.Busy, &r.ErrorInternal, &r.ErrorNumber,
                      &r.Step, nullptr) == 0) {
      release();
      raised = true;
      ended = true;
    }
  }
};

void step_idle(SequCall& c) {
  ParSequRecord& r = c.r;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  r.DoneInternal = 0;
  if (r.Execute == 0) return;
  uint16_t error = 0;
  if (axisValid(r.Axis, r.LatchedAxis, &error) == 0) return c.fail(error);
  r.LatchedAxis = r.Axis;
  if (r.DataAddress == nullptr) return c.fail(mcERR_DATA_ADDRESS);
  r.LatchedDataAddress = r.DataAddress;
  r.Busy = 1;
  r.Step = mcPSQ_START;
}

// The descriptor into the axis object's data-block request, and the
// download or the initialisation handed to the manager.
void step_start(SequCall& c) {
  ParSequRecord& r = c.r;
  uint16_t error = 0;
  if (axisValid(r.Axis, r.LatchedAxis, &error) == 0) return c.fail(error);
  r.Busy = 1;
  const uint16_t init = initDone(r.LatchedAxis);
  if (init == 0) return;
  if (init != 1) return c.fail(init, false);
  MOVIQAXIS_typ* axis = r.LatchedAxis;
  McObj* obj = mc_obj_of(axis);
  CamDownloadRequest& q = obj->cam_download;
  if (LockSemaphore(q.DownloadLock, &r.SemaphoreToken) == 0) return;
  if (lockMcObj(obj) == 0) return c.release();
  // The descriptor is read from the application once; what is checked is
  // what the manager gets.
  std::memcpy(reinterpret_cast<uint8_t*>(&q) + mcDBL_DESCRIPTOR_FIRST,
              static_cast<const uint8_t*>(r.LatchedDataAddress) + mcDBL_DESCRIPTOR_FIRST,
              mcDBL_DESCRIPTOR_BYTES);
  const uint16_t number = q.SlotIndex;
  const bool known = number >= 1 && number <= mcPAR_SEQUENCES &&
                     (c.download() || obj->mc_mod->par_sequ_table[number - 1] != 0);
  if (!known) {
    unlockMcObj(obj);
    return c.fail(mcERR_DATA_OBJECT_INDEX);
  }
  r.LatchedIndex = static_cast<uint8_t>(number - 1);
  q.Flags = 0;
  if (!c.download()) q.Format = 0;
  axis->request.data = &q;
  const uint16_t result = McNcaction(axis, ncSUBJECT_PAR_SEQU,
                                     c.download() ? uint16_t{ncACTION_DOWNLOAD} : uint16_t{ncACTION_INIT}, c.fb);
  unlockMcObj(obj);
  if (result != 0) return c.release();
  r.Step = mcPSQ_WAIT;
}

void step_wait(SequCall& c) {
  ParSequRecord& r = c.r;
  if (r.Axis != r.LatchedAxis) return c.fail(mcERR_AXIS_CHANGED);
  McObj* obj = mc_obj_of(r.LatchedAxis);
  CamDownloadRequest& q = obj->cam_download;
  r.Busy = 1;
  if (c.download() && q.DoneFlag == 1) {
    if (lockMcObj(obj) == 0) return;
    c.release();
    obj->mc_mod->par_sequ_table[r.LatchedIndex] =
        static_cast<uint16_t>(q.TransferredLength / mcPAR_SEQU_ENTRY_BYTES);
    unlockMcObj(obj);
  } else if (!c.download() && q.InitDoneFlag == 1) {
    c.release();
  } else {
    if (q.ErrorFlag != 0) c.fail(c.download() ? mcERR_PAR_SEQU_DOWNLOAD : mcERR_PAR_SEQU_INIT);
    return;
  }
  r.Busy = 0;
  r.DoneInternal = 1;
  r.Step = mcPSQ_DONE;
}

void step_done(SequCall& c) {
  ParSequRecord& r = c.r;
  r.Busy = 0;
  if (r.Execute != 0) return;
  r.DoneInternal = 0;
  r.Step = mcPSQ_IDLE;
}

void step_error(SequCall& c) {
  ParSequRecord& r = c.r;
  r.Busy = 0;
  c.release();
  if (r.Execute != 0) return;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  r.Step = mcPSQ_IDLE;
}

void one_step(SequCall& c) {
  switch (c.r.Step) {
    case mcPSQ_IDLE: step_idle(c); break;
    case mcPSQ_START: step_start(c); break;
    case mcPSQ_WAIT: step_wait(c); break;
    case mcPSQ_DONE: step_done(c); break;
    case mcPSQ_ERROR: step_error(c); break;
    default: c.fail(mcERR_INVALID_INPUT); break;
  }
}

void run(ParSequRecord& r, uint16_t fb) {
  if (r.Execute == 0 && r.Done == 0 && r.Busy == 0 && r.Error == 0) return;
  SequCall c{r, fb};
  r.Done = 0;
  r.Busy = 0;
  if (!c.download()) c.network_check();
  constexpr int kMaxPasses = 8;
  for (int pass = 0; pass < kMaxPasses && !c.ended; ++pass) {
    const uint8_t before = r.Step;
    one_step(c);
    if (r.Step == before) break;
  }
  if (c.download()) c.network_check();
  if (c.raised) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{fb} << 16), r.LatchedAxis, r.ErrorNumber);
  }
  r.ErrorID = r.ErrorNumber;
  if (r.ErrorNumber != 0) {
    r.Error = 1;
    r.Done = 0;
    r.Busy = 0;
  } else {
    r.Done = r.DoneInternal;
    r.Error = r.ErrorInternal;
  }
}

template <class Block>
ParSequRecord record_of(const Block& b) {
  ParSequRecord r{};
  r.Axis = b.Axis;
  r.DataAddress = b.DataAddress;
  r.LatchedAxis = b.LatchedAxis;
  r.LatchedDataAddress = b.LatchedDataAddress;
  r.ErrorID = b.ErrorID;
  r.ErrorNumber = b.ErrorNumber;
  r.SemaphoreToken = b.SemaphoreToken;
  r.LatchedIndex = b.LatchedIndex;
  r.Step = b.Step;
  r.Execute = b.Execute;
  r.Done = b.Done;
  r.Busy = b.Busy;
  r.Error = b.Error;
  r.ErrorInternal = b.ErrorInternal;
  return r;
}

template <class Block>
void take_back(Block* b, const ParSequRecord& r) {
  b->LatchedAxis = r.LatchedAxis;
  b->LatchedDataAddress = r.LatchedDataAddress;
  b->ErrorID = r.ErrorID;
  b->ErrorNumber = r.ErrorNumber;
  b->SemaphoreToken = r.SemaphoreToken;
  b->LatchedIndex = r.LatchedIndex;
  b->Step = r.Step;
  b->Done = r.Done;
  b->Busy = r.Busy;
  b->Error = r.Error;
  b->ErrorInternal = r.ErrorInternal;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_DownloadParSequ(MC_ZK_DownloadParSequ_typ* b) {
  if (b == nullptr) return;
  mc::ParSequRecord r = mc::record_of(*b);
  r.DoneInternal = b->DoneInternal;
  mc::run(r, mc::mcFB_DOWNLOAD_PAR_SEQU);
  mc::take_back(b, r);
  b->DoneInternal = r.DoneInternal;
}

extern "C" void MC_ZK_InitParSequ(MC_ZK_InitParSequ_typ* b) {
  if (b == nullptr) return;
  mc::ParSequRecord r = mc::record_of(*b);
  // The block keeps no done byte of its own: it is done in its done step.
  r.DoneInternal = b->Step == mc::mcPSQ_DONE ? 1 : 0;
  mc::run(r, mc::mcFB_INIT_PAR_SEQU);
  mc::take_back(b, r);
}
