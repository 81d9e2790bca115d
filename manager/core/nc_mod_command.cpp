// The module object's command machine and the parallel cam download (see
// nc_mod_command.h).
#include "nc_mod_command.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_idle_msg.h"
#include "nc_command.h"
#include "nc_crit_section.h"
#include "nc_err_rec.h"
#include "nc_idle_task.h"
#include "acyc_par_channel.h"
#include "drive_ident.h"
#include "nc_dbl_module.h"
#include "oz/rtk.h"

namespace man {

namespace {

// Gate of both slots: mod_command_execute serves a slot only while this bit is set, and free_slot
// clears it together with the other pending flags.
constexpr uint8_t kPendingQueued = 0x01;
constexpr uint8_t kPendingKeepSemaphore = 0x04;
// Errors with this bit set are warnings. 32508 is 0x7EFC, so a refused idle post counts as a real
// error.
constexpr uint16_t kWarningBit = 0x8000;
constexpr uint8_t kParallelBit = 0x80;
constexpr uint8_t kAcycWrite = 1;
constexpr uint8_t kRequester = 0;
// Added to the channel number for object_at: channel 1 has its axis at index 1 and its virtual
// axis at index 4.
constexpr uint32_t kVaxisIndexOffset = 3;  // object index of the channel's virtual axis
// Index of the transfer counters by the module's interface kind.
constexpr uint32_t kCountPowerlink = 0;
constexpr uint32_t kCountInManagerCycle = 1;

// Profiling ids of the parallel download.
constexpr uint32_t kProfAnswer = 32817;
constexpr uint32_t kProfLastSent = 32818;
constexpr uint32_t kProfControlBegin = 32784;
constexpr uint32_t kProfControlWake = 32785;
constexpr uint32_t kProfControlEnd = 32786;
constexpr uint32_t kProfStepBegin = 32800;
constexpr uint32_t kProfStepEnd = 32801;

NcModuleObj* user_of(NcObjRecord* module_object) {
  return static_cast<NcModuleObj*>(module_object->user);
}

// Null when the current command has no data block: start_waiting_requests points it at the
// requester's own record for command 606 and sets null for a setup save.
NcDataBlockRequest* request_of(NcObjRecord* module_object) {
  return static_cast<NcDataBlockRequest*>(user_of(module_object)->dbl_request);
}

void profile(const NcList* list, uint32_t id) {
  if (list != nullptr && list->oz.UserLogEvent != nullptr) list->oz.UserLogEvent(1, id, 0, 0);
}

uint32_t cmd_sema(const NcList* list) {
  return list != nullptr ? list->crit_sections[ncCRIT_CMD_SEMA] : 0;
}

// A module whose parallel downloads run in the cam-transfer task.
bool in_cam_task(const NcModRecord* m) { return m->acyc.virtual_if == 0; }

// Index 0 is the first object; a list shorter than the index gives null, which the callers have to
// test.
NcObjRecord* object_at(NcModRecord* m, uint32_t index) {
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; o != nullptr && i < index; ++i) o = o->next;
  return o;
}

// The slot is free again: the requester or error object is the module
// object, step and pending flags cleared, the semaphore too unless the
// command asked to keep it.
void free_slot(NcCmdRecord& slot) {
  // Read before pending is cleared, because the keep flag is itself one of the pending bits.
  const bool keep = (slot.pending & kPendingKeepSemaphore) != 0;
  slot.step = modSTEP_POST;
  slot.pending = 0;
  if (!keep) slot.semaphore = 0;
}

// ---- the high-priority slot ----

void mark_requester_failure(NcObjRecord* requester, uint16_t command, NcDataBlockRequest* q) {
  // Needs a requester with axis data, which hprio_done checks first. The setup-save branch returns
  // early and leaves the sequence flags alone.
  NcAxisData* d = axis_data(requester);
  if (command == ncMODCMD_SETUP_SAVE) {
    uint8_t* section = d->setup_section != nullptr ? d->setup_section
                                                   : static_cast<uint8_t*>(requester->user);
    if (section != nullptr) section[ncSETUP_ERROR1] = 1;
    return;
  }
  // Only one place gets the error: with par_sequ set, the data record of the request stays
  // unmarked.
  if (d->par_sequ != nullptr) {
    d->par_sequ[ncSEQU_ERROR] = 1;
  } else if (q != nullptr && q->data != nullptr) {
    q->data[ncDBL_ERROR] = 1;
  }
  // The sequence will not be processed: nothing to wait for.
  d->sequ_waiting = 0;
  d->sequ_busy = 0;
}

// Ends the command in a fixed order: report the error, mark the failure, release the requester's
// own flags, then free the slot. The error and the request kind are read before they are cleared.
void hprio_done(NcObjRecord* M) {
  NcModuleObj* u = user_of(M);
  NcCmdRecord& h = M->hprio;
  NcObjRecord* requester = u->nc_obj368;
  auto* q = static_cast<NcDataBlockRequest*>(u->dbl_request);
  // nc_obj368 equal to M means that no other object waits for the result, so there is nobody to
  // inform.
  if (requester != nullptr && requester != M && requester->data != nullptr) {
    if (u->hprio_error.error != 0) {
      write_err_rec(requester, &u->hprio_error);
      // A warning normally leaves the command successful; for the two parameter-table kinds it
      // marks the requester as failed too.
      const bool warning = (u->hprio_error.error & kWarningBit) != 0;
      const bool table = q != nullptr && (q->kind == ncDBLK_PAR_DOWNLOAD || q->kind == ncDBLK_PAR_UPLOAD);
      if (!warning || (h.command == ncMODCMD_DATA_BLOCK && table)) {
        mark_requester_failure(requester, h.command, h.command == ncMODCMD_DATA_BLOCK ? q : nullptr);
      }
    }
    // Runs after success as well as failure, since the requester's busy marks must go in both
    // cases. setup_section is dropped only here because mark_requester_failure still needs it to
    // find the section.
    NcAxisData* d = axis_data(requester);
    if (h.command == ncMODCMD_SETUP_SAVE) {
      uint8_t* section = d->setup_section != nullptr ? d->setup_section
                                                     : static_cast<uint8_t*>(requester->user);
      if (section != nullptr) {
        section[ncSETUP_CMD_ACTIVE] = 0;
        moviq::put_u16le(section + ncSETUP_KIND, 0);
      }
      d->setup_save = 0;
      d->setup_running = 0;
      d->setup_kind = 0;
      d->setup_section = nullptr;
    } else if (h.command == ncMODCMD_DATA_BLOCK && q != nullptr) {
      q->kind = 0;
    }
  }
  // Cleared even without a requester, otherwise the next command of the slot would end with this
  // old error.
  u->hprio_error = NcErrRecord{};
  u->nc_obj368 = M;
  free_slot(h);
}

// Step 0: the command goes to the idle task, uploads as idle message 15
// directly, everything else through the high-priority FIFO and message 6.
void transfer_hprio_mod_cmd_to_nc_idle_task(NcModRecord* m, NcObjRecord* M) {
  NcList* list = m->nc_list;
  NcModuleObj* u = user_of(M);
  NcCmdRecord& h = M->hprio;
  const NcDataBlockRequest* q = request_of(M);
  // The message carries addresses as 32-bit words, so the objects must lie where 32 bits reach
  // them; repost_after_pause turns a1 back into a module pointer.
  const auto addr = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  if (h.command == ncMODCMD_DATA_BLOCK && q != nullptr && (q->kind == ncDBLK_UPLOAD || q->kind == ncDBLK_READ)) {
    const uint16_t result =
        nc_idle_msg_post(list, NcIdleMsg{ncIDLE_HPRIO_MODULE_CMD, addr(m), addr(M), addr(u)});
    if (result != 0) {
      // Step 2 instead of a retry: hprio_slot tests for it right after this call, so the refusal
      // is reported in the same cycle.
      u->hprio_error = NcErrRecord{0, ncERR_IDLE_TIME_POST, result};
      h.step = modSTEP_DONE;
      return;
    }
    h.step = modSTEP_WAIT;
    return;
  }
  NcFifo* fifo = list->hprio_fifo;
  uint8_t* entry = nullptr;
  uint16_t next = 0;
  // Saved before the write position is requested, so that a refused post can restore the FIFO
  // exactly as it was before this command.
  const uint16_t state_before = fifo != nullptr ? fifo->state : 0;
  if (fifo == nullptr || nc_fifo_get_p_wr_data(fifo, &entry, &next) != 0) {
    u->hprio_error = NcErrRecord{0, ncERR_HPRIO_FIFO_FULL, 0};
    h.step = modSTEP_DONE;
    return;
  }
  const NcIdleMsg message{ncIDLE_HPRIO_MODULE_CMDS, addr(m), addr(M), addr(u)};
  std::memcpy(entry, &message, sizeof message);
  // The old offset is kept for the rollback. The record is already copied in at this point, and
  // only moving wr_offset on makes it part of the queue.
  const uint16_t before = fifo->wr_offset;
  fifo->wr_offset = next;
  h.step = modSTEP_WAIT;
  // A message 6 is already under way and drains the whole queue, so this record needs no message
  // of its own.
  if (list->hprio_posted != 0) return;
  list->hprio_posted = 1;
  const uint16_t result = nc_idle_msg_post(list, message);
  if (result == 0) return;
  // Nobody will serve the record: take it back, so that a later message 6
  // does not run a command that has been reported as failed.
  list->hprio_posted = 0;
  fifo->wr_offset = before;
  fifo->state = state_before;
  u->hprio_error = NcErrRecord{0, ncERR_IDLE_TIME_POST, result};
  h.step = modSTEP_DONE;
}

// ---- the parallel cam download ----

void count_transfer(NcList* list, NcModRecord* m, NcDataBlockRequest* q) {
  // The totals count every started download, also one whose checks failed. The active counts and
  // parallel bits below are kept only for modules served by the cam-transfer task.
  ++list->cam_transfers[in_cam_task(m) ? kCountPowerlink : kCountInManagerCycle];
  ++m->cam_transfers;
  if (!in_cam_task(m)) return;
  q->counted = 1;
  m->cam_parallel = static_cast<uint8_t>(m->cam_parallel | kParallelBit);
  ++m->cam_parallel_count;
  list->cam_parallel = static_cast<uint8_t>(list->cam_parallel | kParallelBit);
  ++list->cam_parallel_count;
}

// The counted flag makes this harmless for downloads that were never counted as active. The bits
// fall only with the last transfer: a count going from 2 to 1 keeps the bit, from 1 to 0 clears
// it.
void uncount_transfer(NcList* list, NcModRecord* m, NcDataBlockRequest* q) {
  if (q->counted == 0) return;
  q->counted = 0;
  if (m->cam_parallel_count != 0 && --m->cam_parallel_count == 0) {
    m->cam_parallel = static_cast<uint8_t>(m->cam_parallel & ~kParallelBit);
  }
  if (list->cam_parallel_count != 0 && --list->cam_parallel_count == 0) {
    list->cam_parallel = static_cast<uint8_t>(list->cam_parallel & ~kParallelBit);
  }
}

// The null test comes first because the other checks read the record. The result is 0 or an error
// number below 0x8000, so a failed check is never taken for a warning.
uint16_t check_parallel(const NcDataBlockRequest* q) {
  const uint8_t* d = q->data;
  if (d == nullptr) return ncERR_DBL_NO_RECORD;
  if (moviq::get_u16le(d + ncDBL_INDEX) == 0) return ncERR_DBL_INDEX_ZERO;
  if (d[ncDBL_NAME] != 0) return ncERR_DBL_NAME_SET;
  if (moviq::get_u32le(d + ncDBL_DATA) == 0) return ncERR_DBL_NO_DATA;
  if (moviq::get_u32le(d + ncDBL_LENGTH) == 0) return ncERR_DBL_NO_LENGTH;
  return 0;
}

// States 10 to 13: the error is entered, the data record tells the end, the
// request and the slot are freed.
void cam_finish(NcList* list, NcModRecord* m, NcObjRecord* M, NcDataBlockRequest* q) {
  // The tests follow the order of the states, so one call runs through to the end: 10 to 11 to 13
  // for an error, 10 to 12 to 13 for a warning.
  NcModuleObj* u = user_of(M);
  if (q->state == camERROR) {
    const bool warning = (u->hprio_error.error & kWarningBit) != 0;
    if (u->nc_obj368 != nullptr) write_err_rec(u->nc_obj368, &u->hprio_error);
    u->hprio_error = NcErrRecord{};
    q->state = warning ? camDONE_BYTE : camERROR_BYTE;
  }
  if (q->state == camERROR_BYTE) {
    // The record is null here when check_parallel refused the request for that reason. The done
    // branch needs no such test, as it is reached only by requests that passed the checks.
    if (q->data != nullptr) q->data[ncDBL_ERROR] = 1;
    q->state = camEND;  // an error is never also reported as done
  }
  if (q->state == camDONE_BYTE) {
    q->data[ncDBL_DONE] = 1;
    // The result field holds only the low 16 bits of the length: 70000 bytes are reported as 4464.
    moviq::put_u16le(q->data + ncDBL_RESULT,
                     static_cast<uint16_t>(moviq::get_u32le(q->data + ncDBL_LENGTH)));
    q->state = camEND;
  }
  // Everything goes back to the idle values, with the state at camCHECK, so that the next download
  // in this record starts with its checks again.
  q->kind = 0;
  q->parallel = 0;
  q->state = camCHECK;
  uncount_transfer(list, m, q);
  u->nc_obj368 = M;
  free_slot(M->hprio);
}

void transfer_cam_parallel(NcList* list, NcModRecord* m, NcObjRecord* M, NcDataBlockRequest* q) {
  NcModuleObj* u = user_of(M);
  if (q->state == camCHECK) {
    const uint16_t error = check_parallel(q);
    // Counted before the error is looked at, so that uncount_transfer in cam_finish finds a
    // matching count in both cases.
    count_transfer(list, m, q);
    if (error != 0) {
      u->hprio_error = NcErrRecord{0, error, 0};
      q->state = camERROR;
    } else {
      q->remaining = moviq::get_u32le(q->data + ncDBL_LENGTH);
      q->next = reinterpret_cast<const uint8_t*>(
          static_cast<uintptr_t>(moviq::get_u32le(q->data + ncDBL_DATA)));
      q->state = camSEND_FIRST;
    }
  }
  // A POWERLINK module's segments go out in the cam-transfer task; the
  // answer to the last one is read here.
  const uint8_t last_here = in_cam_task(m) ? camWAIT_LAST : camSEND_FIRST;
  // For a cam-task module only state 8 passes, so the manager and the task do not step the same
  // state. Other modules pass from 1 to 8, and their first segment can go out in the same cycle as
  // the check.
  if (q->state >= last_here && q->state <= camWAIT_LAST) {
    transfer_cam_parallel_data_transfer(list, m, M, q);
  }
  // Also picks up the end states that the cam-transfer task left behind, so errors are entered and
  // slots freed only in the manager's cycle.
  if (q->state >= camERROR) cam_finish(list, m, M, q);
}

// ---- the ordinary slot ----

void ordinary_slot(NcModRecord* m, NcObjRecord* M) {
  NcModuleObj* u = user_of(M);
  const auto addr = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  // The error goes to nc_obj364 when a requester is entered there, else to the module object.
  // While the idle task is working, the result is false and the slot stays as it is.
  if (!idle_slot_step(m->nc_list, M->cmd, &u->cmd_error, u->nc_obj364 != nullptr ? u->nc_obj364 : M,
                      NcIdleMsg{ncIDLE_MODULE_CMD, addr(m), addr(M), addr(u)})) {
    return;
  }
  u->nc_obj364 = M;
  free_slot(M->cmd);
}

// ---- waiting requests ----

void start_waiting_requests(NcModRecord* m, NcObjRecord* M) {
  NcModuleObj* u = user_of(M);
  constexpr uint16_t kBits = ncMODOBJ_REQ_DBL_AXIS | ncMODOBJ_REQ_DBL_VAXIS | ncMODOBJ_REQ_SETUP_SAVE;
  if ((u->request & kBits) == 0) return;
  // When the semaphore is taken, the request bits remain set and the next cycle tries again.
  if (sem_alloc(&M->hprio.semaphore, cmd_sema(m->nc_list)) == 0) return;
  const uint32_t channel = M->channel % ncMOD_CHANNELS;
  NcObjRecord* requester = nullptr;
  // One request is taken per call, in the order axis, virtual axis, setup save; the bits of the
  // others stay set until the slot is free again.
  if ((u->request & (ncMODOBJ_REQ_DBL_AXIS | ncMODOBJ_REQ_DBL_VAXIS)) != 0) {
    const bool axis = (u->request & ncMODOBJ_REQ_DBL_AXIS) != 0;
    requester = object_at(m, axis ? channel : channel + kVaxisIndexOffset);
    u->request = static_cast<uint16_t>(
        u->request & ~(axis ? ncMODOBJ_REQ_DBL_AXIS : ncMODOBJ_REQ_DBL_VAXIS));
    M->hprio.command = ncMODCMD_DATA_BLOCK;
  } else {
    requester = object_at(m, channel);
    u->request = static_cast<uint16_t>(u->request & ~ncMODOBJ_REQ_SETUP_SAVE);
    M->hprio.command = ncMODCMD_SETUP_SAVE;
  }
  // The request bit is already cleared, so a request for a missing object is dropped and not
  // repeated every cycle. The semaphore has to be returned here because the slot is never queued.
  if (requester == nullptr || requester->data == nullptr) {
    M->hprio.semaphore = 0;  // no such object: nothing to carry out
    M->hprio.command = 0;
    return;
  }
  u->nc_obj368 = requester;
  u->dbl_request = M->hprio.command == ncMODCMD_DATA_BLOCK ? &axis_data(requester)->dbl : nullptr;
  M->hprio.step = modSTEP_POST;
  // Set last, once requester, request and step are complete. The plain assignment also drops an
  // old keep flag, so free_slot will release the semaphore.
  M->hprio.pending = kPendingQueued;
}

// Must match the condition in transfer_hprio_mod_cmd_to_nc_idle_task that sends uploads directly;
// a command outside the FIFO has no reason to repost message 6.
bool in_fifo(NcObjRecord* M) {
  const NcDataBlockRequest* q = request_of(M);
  return !(M->hprio.command == ncMODCMD_DATA_BLOCK && q != nullptr &&
           (q->kind == ncDBLK_UPLOAD || q->kind == ncDBLK_READ));
}

// The idle task stops draining the FIFO at a record whose module pauses its
// cyclic data; the records it leaves are served by a new message 6 once
// none is posted and the module of the first record left no longer pauses.
void repost_after_pause(NcModRecord* m, NcObjRecord* M) {
  NcList* list = m->nc_list;
  NcFifo* fifo = list->hprio_fifo;
  uint8_t* entry = nullptr;
  uint16_t next = 0;
  if (list->hprio_posted != 0 || fifo == nullptr || !in_fifo(M) ||
      nc_fifo_get_p_rd_data(fifo, &entry, &next) != 0) {
    return;
  }
  NcIdleMsg first{};
  std::memcpy(&first, entry, sizeof first);
  // The module tested is that of the oldest record, not m: whichever object is waiting can restart
  // the draining for another module's record.
  if (hprio_paused(list, reinterpret_cast<NcModRecord*>(static_cast<uintptr_t>(first.a1)))) return;
  const auto addr = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  list->hprio_posted = 1;
  const NcIdleMsg message{ncIDLE_HPRIO_MODULE_CMDS, addr(m), addr(M), addr(user_of(M))};
  if (nc_idle_msg_post(list, message) != 0) list->hprio_posted = 0;  // again next cycle
}

void hprio_slot(NcModRecord* m, NcObjRecord* M) {
  NcCmdRecord& h = M->hprio;
  NcDataBlockRequest* q = request_of(M);
  // Parallel downloads use the request's state instead of the slot's step, so they must branch off
  // before the step tests.
  if (h.command == ncMODCMD_DATA_BLOCK && q != nullptr && q->kind == ncDBLK_DOWNLOAD && q->parallel != 0) {
    transfer_cam_parallel(m->nc_list, m, M, q);
    return;
  }
  // Separate tests, not else-if, let a refused post finish in the same cycle. After a successful
  // FIFO post the repost check returns at once, because hprio_posted is set.
  if (h.step == modSTEP_POST) transfer_hprio_mod_cmd_to_nc_idle_task(m, M);
  if (h.step == modSTEP_WAIT) repost_after_pause(m, M);
  if (h.step == modSTEP_DONE) hprio_done(M);
}

}  // namespace

bool idle_slot_step(NcList* list, NcCmdRecord& slot, NcErrRecord* error, NcObjRecord* receiver,
                    const NcIdleMsg& message) {
  if (slot.step == modSTEP_POST) {
    const uint16_t result = nc_idle_msg_post(list, message);
    if (result != 0) {
      *error = NcErrRecord{0, ncERR_IDLE_TIME_POST, result};
      slot.step = modSTEP_DONE;
    } else {
      slot.step = modSTEP_WAIT;
    }
  }
  // Reached directly after a refused post too, so that error is entered in the same call. In step
  // 1 the function just returns false until the idle task sets step 2.
  if (slot.step != modSTEP_DONE) return false;
  if (error->error != 0) write_err_rec(receiver, error);
  *error = NcErrRecord{};
  return true;
}

bool hprio_paused(const NcList* list, const NcModRecord* module) {
  if (module == nullptr) return false;
  if (in_cam_task(module)) return list != nullptr && list->hprio_pause != 0;
  return module->hprio_pause != 0;
}

uint8_t mod_command_execute(NcModRecord* module, NcObjRecord* module_object) {
  if (module == nullptr || module_object == nullptr || module_object->user == nullptr ||
      module->nc_list == nullptr) {
    return 0;
  }
  // Running commands come first, so a slot freed here can take a waiting request in the same
  // cycle.
  if ((module_object->hprio.pending & kPendingQueued) != 0) hprio_slot(module, module_object);
  if ((module_object->cmd.pending & kPendingQueued) != 0) ordinary_slot(module, module_object);
  if ((module_object->hprio.pending & kPendingQueued) == 0) {
    start_waiting_requests(module, module_object);
    // Starts the new command at once. If it also ends here, the next waiting request is taken in
    // the following cycle.
    if ((module_object->hprio.pending & kPendingQueued) != 0) hprio_slot(module, module_object);
  }
  return 0;
}

void transfer_cam_parallel_data_transfer(NcList* list, NcModRecord* m, NcObjRecord* M,
                                         NcDataBlockRequest* q) {
  NcModuleObj* u = user_of(M);
  const auto channel = static_cast<uint8_t>(M->channel % ncMOD_CHANNELS);
  if (q->state == camSEND_FIRST || q->state == camSEND_NEXT) {
    // The lock belongs to the module, not the channel, and is held from the request until its
    // answer is read. Transfers on several channels of one module therefore take turns segment by
    // segment.
    if (sem_alloc(&m->acyc.lock, cmd_sema(list)) == 0) return;  // busy: next time
    NcAcycMultiChannel& c = m->acyc_multi[channel];
    uint8_t* data = c.message + 4;
    uint16_t par_id = 0;
    uint32_t head = 0;
    uint32_t n = 0;
    if (q->state == camSEND_FIRST) {
      par_id = ncPAR_CAM_INDEX_DATA;
      std::memset(data, 0, ncCAM_HEAD);
      data[0] = q->data[ncDBL_INDEX];
      data[1] = q->data[ncDBL_INDEX + 1];
      // On the first segment, remaining is still the full length, which is what the head has to
      // announce.
      moviq::put_u32le(data + 2, q->remaining);
      head = ncCAM_HEAD;
      // A cam of 300 bytes sends 240 here and the other 60 as the last segment; one of up to 240
      // bytes is complete with this request and goes straight to state 8.
      n = q->remaining < ncCAM_FIRST_DATA ? q->remaining : ncCAM_FIRST_DATA;
    } else {
      par_id = q->remaining > ncACYC_SEGMENT_MAX ? ncPAR_DBL_WRITE_SEGMENT : ncPAR_DBL_WRITE_LAST;
      n = q->remaining > ncACYC_SEGMENT_MAX ? ncACYC_SEGMENT_MAX : q->remaining;
    }
    // Every request carries a whole segment; behind the data it is zeros.
    std::memcpy(data + head, q->next, n);
    std::memset(data + head + n, 0, ncACYC_SEGMENT_MAX - head - n);
    moviq::put_u16le(c.message + 2, par_id);
    NcErrRecord e{};
    // A refused request gets no answer to read, so the lock has to be released here or the
    // module's later transfers would stay blocked.
    if (nc_net_AcycMultiRequ(m, &e, kAcycWrite, ncACYC_SEGMENT_MAX, kRequester, channel) != 0) {
      m->acyc.lock = 0;
      u->hprio_error = e;
      q->state = camERROR;
      return;
    }
    // Moved on only once the request is accepted; the state below then decides whether the answer
    // closes the download or calls for another segment.
    q->next += n;
    q->remaining -= n;
    if (q->remaining == 0) {
      profile(list, kProfLastSent);
      q->state = camWAIT_LAST;
    } else {
      q->state = camWAIT;
    }
    return;
  }
  if (q->state != camWAIT && q->state != camWAIT_LAST) return;
  profile(list, kProfAnswer);
  NcErrRecord e{};
  // Non-zero only means that no answer has arrived yet, so lock and state stay unchanged. A failed
  // transfer shows up in e instead.
  if (nc_net_AcycMultiResp(m, &e, kAcycWrite, channel) != 0) return;  // still waiting
  m->acyc.lock = 0;
  // A warning in the answer is dropped and the download continues.
  if (e.error != 0 && (e.error & kWarningBit) == 0) {
    u->hprio_error = e;
    q->state = camERROR;
    return;
  }
  q->state = q->state == camWAIT_LAST ? camDONE_BYTE : camSEND_NEXT;
}

namespace {

// One step of every parallel download of the modules with parallel
// transfers whose state is at most `last`.
void parallel_pass(NcList* list, uint8_t last) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if ((m->cam_parallel & kParallelBit) == 0) continue;
    for (uint32_t ch = 0; ch < ncMOD_CHANNELS; ++ch) {
      // Module objects follow two groups of ncMOD_CHANNELS objects in the module's list.
      NcObjRecord* M = object_at(m, 2 * ncMOD_CHANNELS + ch);
      if (M == nullptr || M->user == nullptr) continue;
      NcDataBlockRequest* q = request_of(M);
      // State 0 is skipped because the checks belong to the manager's cycle, and a caller passing
      // camWAIT leaves the final answer in state 8 to transfer_cam_parallel.
      if (M->hprio.command != ncMODCMD_DATA_BLOCK || q == nullptr || q->parallel == 0 ||
          q->state < camSEND_FIRST || q->state > last) {
        continue;
      }
      profile(list, kProfStepBegin);
      transfer_cam_parallel_data_transfer(list, m, M, q);
      profile(list, kProfStepEnd);
    }
  }
}

}  // namespace

void transfer_cam_parallel_task_pass(NcList* list) {
  if (list != nullptr) parallel_pass(list, camWAIT);
}

void transfer_cam_parallel_control(NcList* list) {
  if (list == nullptr || (list->cam_parallel & kParallelBit) == 0) return;
  profile(list, kProfControlBegin);
  if (list->cam_fifo != 0) {
    // One wake-up at a time: while the flag is set, later cycles write nothing more into the FIFO.
    if (list->cam_task_woken == 0) {
      list->cam_task_woken = 1;
      profile(list, kProfControlWake);
      const uint32_t wake = 1;
      // After a failed write the flag is taken back, otherwise no later cycle would try to wake
      // the task again.
      if (RtkWriteFifo(list->cam_fifo, &wake, sizeof wake) != 0) list->cam_task_woken = 0;
    }
  } else {
    parallel_pass(list, camWAIT);
  }
  profile(list, kProfControlEnd);
}

}  // namespace man
