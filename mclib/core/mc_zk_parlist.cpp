// The parameter-list blocks and their engine (see mc_zk_parlist.h).
#include "mc_zk_parlist.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_list_engine.h"
#include "moviq/par_list.h"

namespace mc {

namespace {

using Call = ListEngineCall<ParTabListRequest>;

CamDownloadRequest& request_of(const ParTabListRequest& r) {
  return mc_obj_of(r.LatchedAxis)->cam_download;
}

// Gives back the data-block request that FB 17 holds, and forgets the token.
void release_request(ParTabListRequest& r) {
  if (r.SemaphoreToken == 0) return;
  if (mc_obj_of(r.LatchedAxis) != nullptr) {
    UnlockSemaphore(request_of(r).DownloadLock, r.SemaphoreToken);
  }
  r.SemaphoreToken = 0;
}

void step_idle(Call& c) {
  ParTabListRequest& r = c.r;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  if (r.Execute == 0) return;
  uint16_t error = 0;
  if (axisValid(r.Axis, r.LatchedAxis, &error) == 0) return c.raise(error);
  r.LatchedAxis = r.Axis;
  if (c.fb == mcFB_INIT_PAR_TAB_OBJ) {
    const uint32_t n = object_name_length(r.Name);
    if (n == 0) return c.raise(mcERR_NO_OBJECT_NAME);
    std::memset(r.LatchedName, 0, sizeof r.LatchedName);
    std::memcpy(r.LatchedName, r.Name, n);
  } else {
    if (r.DataAddress == nullptr) return c.raise(mcERR_DATA_ADDRESS);
    r.LatchedDataAddress = r.DataAddress;
  }
  r.Busy = 1;
  r.Step = mcPTL_START;
}

// The table's name into the axis object's data-block request, and the
// download handed to the manager.
void step_start_table(Call& c) {
  ParTabListRequest& r = c.r;
  MOVIQAXIS_typ* axis = r.LatchedAxis;
  McObj* obj = mc_obj_of(axis);
  CamDownloadRequest& q = obj->cam_download;
  if (LockSemaphore(q.DownloadLock, &r.SemaphoreToken) == 0) return;
  if (lockMcObj(obj) == 0) return release_request(r);
  // Nothing of an earlier sequence or cam profile stays in the descriptor.
  std::memset(reinterpret_cast<uint8_t*>(&q) + mcDBL_DESCRIPTOR_FIRST, 0, mcDBL_DESCRIPTOR_BYTES);
  std::memcpy(q.ObjectName, r.LatchedName, strnlen(r.LatchedName, mcOBJECT_NAME_MAX));
  axis->request.data = &q;
  const uint16_t result = McNcaction(axis, ncSUBJECT_PAR_TABLE, ncACTION_DOWNLOAD, c.fb);
  unlockMcObj(obj);
  if (result != 0) return release_request(r);
  r.Step = mcPTL_WAIT;
}

void step_wait_table(Call& c) {
  ParTabListRequest& r = c.r;
  CamDownloadRequest& q = request_of(r);
  if (q.DoneFlag == 1) {
    release_request(r);
    if (q.TransferredLength == 0) q.TransferredLength = 1;
    r.Done = 1;
    r.Step = mcPTL_DONE;
    return;
  }
  if (q.ErrorFlag == 1) return c.raise(mcERR_PAR_TABLE_DOWNLOAD);
  r.Busy = 1;
}

// The list's header bytes 12..39 over the axis object's list header, and the
// list handed to the manager. The bytes are read from the application once,
// checked and then copied, so that what is checked is what the manager gets.
void step_start(Call& c) {
  ParTabListRequest& r = c.r;
  r.Busy = 1;
  if (!c.admitted(mcCHK_AXIS_CHANGED | mcCHK_STARTUP)) return;
  if (c.fb == mcFB_INIT_PAR_TAB_OBJ) return step_start_table(c);
  MOVIQAXIS_typ* axis = r.LatchedAxis;
  McObj* obj = mc_obj_of(axis);
  if (!par_list_free(obj)) return;
  if (lockMcObjParArray(obj, &r.ParListToken) == 0) return;
  if (lockMcObj(obj) == 0) return c.release();
  MC_ZK_ParList_typ app{};  // bytes 0..11 are the application's: not read
  std::memcpy(reinterpret_cast<uint8_t*>(&app) + mcAPP_LIST_HEADER_FIRST,
              static_cast<const uint8_t*>(r.LatchedDataAddress) + mcAPP_LIST_HEADER_FIRST,
              mcAPP_LIST_HEADER_BYTES);
  // The list holds at most the 134 entries of an axis object's list, and
  // its trailing entries (flag 0x8000) are entries of the list. A format the
  // manager does not know is its own to refuse (32184).
  const uint32_t size = par_list_entry_size(app.format);
  const uint32_t entries = size != 0 ? app.length / size : 0;
  const bool trailing = (app.flags & ncPARLIST_TAIL) != 0;
  if (size != 0 && (entries > ncPARLIST_MAX_ENTRIES || (trailing && app.tail_count > entries))) {
    unlockMcObj(obj);
    return c.raise(mcERR_INVALID_INPUT);
  }
  ParList& l = obj->par_list;
  std::memcpy(reinterpret_cast<uint8_t*>(&l) + mcAPP_LIST_HEADER_FIRST,
              reinterpret_cast<const uint8_t*>(&app) + mcAPP_LIST_HEADER_FIRST,
              mcAPP_LIST_HEADER_BYTES);
  axis->request.data = &l;
  const uint16_t action = c.fb == mcFB_READ_PAR_LIST ? uint16_t{ncACTION_READ} : mcACTION_PAR_LIST;
  const uint16_t result = McNcaction(axis, mcSUBJECT_PAR_LIST, action, c.fb);
  unlockMcObj(obj);
  if (result != 0) return c.release();
  r.ErrorNumber = 0;
  r.Step = mcPTL_WAIT;
}

void step_wait(Call& c) {
  ParTabListRequest& r = c.r;
  if (!c.admitted(mcCHK_AXIS_CHANGED)) return;
  if (c.fb == mcFB_INIT_PAR_TAB_OBJ) return step_wait_table(c);
  const ParList& l = mc_obj_of(r.LatchedAxis)->par_list;
  if (l.transferred != 0 && l.done == 1) {
    c.release();
    r.Done = 1;
    r.Step = mcPTL_DONE;
    return;
  }
  // A list that carries the movement flag can be refused when a stop
  // overtakes it: it ended without having been worked through, as a failed
  // one did.
  if (l.error == 1 || l.refused == 1) {
    return c.raise(c.fb == mcFB_INIT_PAR_LIST ? mcERR_PAR_LIST_INIT : uint16_t{mcERR_INVALID_INPUT});
  }
  r.Busy = 1;
}


void one_step(Call& c) {
  switch (c.r.Step) {
    case mcPTL_IDLE: step_idle(c); break;
    case mcPTL_START: step_start(c); break;
    case mcPTL_WAIT: step_wait(c); break;
    case mcPTL_DONE: c.finished_step(); break;
    case mcPTL_ERROR: c.error_step(); break;
    default: c.raise(mcERR_INVALID_INPUT); break;
  }
}

}  // namespace

uint32_t par_list_entry_size(uint16_t format) {
  switch (format) {
    case ncPARLIST_F_ADDRESS: return 8;
    case ncPARLIST_F_TEXT10:
    case ncPARLIST_F_VALUE: return 12;
    case ncPARLIST_F_TEXT14: return 16;
    case ncPARLIST_F_ENTRY:
    case ncPARLIST_F_SHADOW: return sizeof(ParListEntry);
    default: return 0;
  }
}

uint32_t object_name_length(const char (&name)[mcOBJECT_NAME_FIELD]) {
  const size_t n = strnlen(name, sizeof name);
  return n <= mcOBJECT_NAME_MAX ? static_cast<uint32_t>(n) : 0;
}

void InitParTabList(ParTabListRequest* request, uint16_t fb_number) {
  Call c{*request, fb_number};
  ParTabListRequest& r = c.r;
  r.Busy = 0;
  r.Done = 0;
  c.run_steps(&one_step);
  c.network_lost();
  // An engine that ended in its error state holds no request.
  if (r.Step == mcPTL_ERROR) release_request(r);
  c.end_of_call();
}

namespace {

void par_list_block(MC_ZK_InitParList_typ* b, uint16_t fb) {
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0) return;
  ParTabListRequest r{};
  copy_engine_fields(r, *b);
  r.DataAddress = b->DataAddress;
  r.LatchedDataAddress = b->LatchedDataAddress;
  InitParTabList(&r, fb);
  copy_engine_fields(*b, r);
  b->LatchedDataAddress = r.LatchedDataAddress;
}

// The fields an instance without list lock shares with the working record.
template <class To, class From>
void copy_block_fields(To& to, const From& from) {
  to.Axis = from.Axis;
  to.LatchedAxis = from.LatchedAxis;
  to.ErrorID = from.ErrorID;
  to.ErrorNumber = from.ErrorNumber;
  to.Step = from.Step;
  to.Execute = from.Execute;
  to.Done = from.Done;
  to.Busy = from.Busy;
  to.Error = from.Error;
  to.ErrorInternal = from.ErrorInternal;
}

void table_block(MC_ZK_InitParTabObj_typ* b) {
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0) return;
  ParTabListRequest r{};
  copy_block_fields(r, *b);
  std::memcpy(r.Name, b->DataObjectName, sizeof r.Name);
  std::memcpy(r.LatchedName, b->LatchedName, sizeof r.LatchedName);
  r.SemaphoreToken = b->SemaphoreToken;
  InitParTabList(&r, mcFB_INIT_PAR_TAB_OBJ);
  copy_block_fields(*b, r);
  std::memcpy(b->LatchedName, r.LatchedName, sizeof b->LatchedName);
  b->SemaphoreToken = r.SemaphoreToken;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_InitParTabObj(MC_ZK_InitParTabObj_typ* b) {
  if (b != nullptr) mc::table_block(b);
}

extern "C" void MC_ZK_InitParList(MC_ZK_InitParList_typ* b) {
  if (b != nullptr) mc::par_list_block(b, mc::mcFB_INIT_PAR_LIST);
}

extern "C" void MC_ZK_ReadParList(MC_ZK_ReadParList_typ* b) {
  if (b != nullptr) mc::par_list_block(b, mc::mcFB_READ_PAR_LIST);
}
