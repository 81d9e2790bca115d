// The trace blocks (see mc_zk_trace.h).
#include "mc_zk_trace.h"

#include <cstring>

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_globals.h"
#include "mc_save_datmod.h"
#include "mc_zk_axis_status.h"

namespace mc {

namespace {

// Cyclically called function blocks that start, stop, save, upload and configure two traces held
// in global objects, one for the network and one for several axes, and that report their state. A
// command block keeps its progress in Step: a rising Execute latches the inputs, a command goes to
// the trace object's header, and later passes watch the object until it shows the result.
// GetTracePointers supplies the object, its request area, error record and lock. The lock stays
// held across calls once a command is accepted, so the unlock is left to the waiting step. The
// status blocks read the state without locking.
constexpr int kMaxPasses = 16;
constexpr uint16_t kGlobalNetGlobal = 12;
constexpr uint16_t kGlobalTraceObj = 11;
// Sent in place of a block number when AckTraceErrors acknowledges errors.
constexpr uint16_t kAckFb = 0;

// kIdle, kSend, kWaitManager and the two end steps are common to the command blocks; the network
// trace goes from kIdle straight to kSend. kFinished does not imply Done: a 601 stopped before its
// upload also ends there, with Busy still set.
enum Step : uint8_t {
  kIdle = 0,
  kAcknowledge = 10,
  kSend = 20,
  kWaitManager = 30,
  kFinished = 40,
  kFailed = 255,
};
// Same number as kAcknowledge but no clash, because a status block's Step takes just the values 0,
// 10 and 255.
constexpr uint8_t kStatusValid = 10;

// The locks live in the reserved area of the global list, so blocks that reach the same list
// contend for the same bytes. Null as long as there is no list.
McTraceLocks* trace_locks() {
  McList* ml = globals().mc_list;
  return ml != nullptr ? reinterpret_cast<McTraceLocks*>(ml->reserved_area) : nullptr;
}

// Relies on the object beginning with an NcUserHead, since the untyped pointer is cast directly.
NcObjRecord* header_of(void* object) {
  return object != nullptr ? static_cast<NcUserHead*>(object)->nc_obj : nullptr;
}

// The object the block traces its events with: the trace object, as the
// library's trace entry reads an object's user structure.
const MOVIQAXIS_typ* traced_object(uint16_t fb_number) {
  return static_cast<const MOVIQAXIS_typ*>(
      GetTracePointers(fb_number, nullptr, nullptr, nullptr, nullptr));
}

// Steps look the object up again instead of keeping the pointer between calls, so they notice when
// it is not available and can fail with mcERR_GLOBAL_INIT.
NcMultiAxTraceObj* par_trace_object() {
  return static_cast<NcMultiAxTraceObj*>(
      GetTracePointers(mcFB_PAR_TRACE, nullptr, nullptr, nullptr, nullptr));
}

uint8_t* lock_of(uint16_t fb_number) {
  uint8_t* lock = nullptr;
  GetTracePointers(fb_number, nullptr, nullptr, nullptr, &lock);
  return lock;
}

// Does nothing when the object, and with it the lock, cannot be reached.
void release(uint16_t fb_number) {
  if (uint8_t* lock = lock_of(fb_number); lock != nullptr) unlockTrcObj(lock);
}

bool counters_clear(const NcErrSection* s) {
  return s->errors == 0 && s->warnings == 0 && s->fb_errors == 0;
}

// Searches mcTRC_NAME_CHARS + 1 bytes for the terminator, so a name of exactly mcTRC_NAME_CHARS
// characters still passes and one more is refused. This check has to come before copy_name, whose
// strlen depends on it.
bool name_fits(const char* name) { return std::memchr(name, 0, mcTRC_NAME_CHARS + 1) != nullptr; }

void copy_name(char (&to)[32], const char* from) {
  // Clearing the full field first keeps the tail of a longer earlier name out: "ab" written over
  // "trace1" leaves "ab" and zeros, not "ab" followed by old characters.
  std::memset(to, 0, sizeof to);
  const size_t n = std::strlen(from);  // bounded: the caller checked the terminator
  std::memcpy(to, from, n < mcTRC_NAME_CHARS ? n : mcTRC_NAME_CHARS);
}

// Name, device, format and option into the object's save request.
void write_request(McTraceRequest* r, const McTraceSave& save) {
  copy_name(r->name, save.Name);
  copy_name(r->device, save.Device);
  r->format = save.Format;
  r->option = save.Option;
}

// The object's error record into a block's ErrorRecord, with its type.
void copy_record(McErrorView* to, const NcErrRecord* from) {
  *to = McErrorView{};
  // Without a source record the view stays cleared, so no older error shows through.
  if (from == nullptr) return;
  to->par_id = from->par_id;
  to->error = from->error;
  to->info = from->info;
  GetErrorType(to);
}

// ---- the Execute frame the three command blocks share ----

template <class B>
void clear_internal(B* p) {
  p->DoneInternal = p->BusyInternal = p->ErrorInternal = 0;
  p->ErrorNumber = 0;
  p->ErrorRecordInternal = McErrorView{};
}

// Leaves ErrorRecordInternal as it is, so a record copied in beforehand still reaches the
// ErrorRecord output. The lock is not touched either: a path that holds it has to unlock
// separately. The event set here is written once by run_command_block after the step loop.
template <class B>
McStep fail(B* p, uint16_t& event, uint16_t error_id) {
  p->ErrorNumber = error_id;
  p->ErrorInternal = 1;
  p->BusyInternal = 0;
  p->DoneInternal = 0;
  p->Step = kFailed;
  event = McTraceFbError;
  return McStep::kWait;
}

template <class B>
McStep finish(B* p) {
  p->DoneInternal = 1;
  p->BusyInternal = 0;
  p->Step = kFinished;
  return McStep::kWait;
}

// A rising Execute the block has not taken yet.
template <class B>
bool new_edge(const B* p) {
  return p->Execute != 0 && p->ExecuteLatch == 0;
}

// Step 0 up to the block's own checks: true when a new Execute edge starts
// the block (the latch is set).
template <class B>
bool take_edge(B* p) {
  // Clearing comes before the edge test on purpose: when hold() drops back to step 0 after Execute
  // has fallen, this is what takes Done, Busy and Error away.
  clear_internal(p);
  if (!new_edge(p)) return false;
  // Marks the edge as taken, so an Execute that stays high does not start the block again.
  // run_command_block resets the latch when it sees Execute low.
  p->ExecuteLatch = 1;
  return true;
}

// Steps 40 and 255 hold until Execute falls.
template <class B>
McStep hold(B* p) {
  if (p->Execute != 0) return McStep::kWait;
  p->Step = kIdle;
  // kNext lets step 0 run in the same call, so the outputs clear in the call that sees Execute
  // low.
  return McStep::kNext;
}

// Shared frame of the command blocks: it maintains the Execute latch, runs steps until one returns
// kWait, traces a failure and then publishes the internal results. Steps work on the Internal
// fields, so the caller sees one consistent set of outputs per call.
template <class B>
void run_command_block(B* p, uint16_t fb_number, McStep (*step)(B*, uint16_t&)) {
  if (p == nullptr) return;
  // An idle block returns early. A low Execute alone is not enough for that: a running command
  // must be carried to its end, and a finished one needs one more call to clear its outputs. If
  // Execute falls while Busy, Done therefore still appears for one call.
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  if (p->Execute == 0) p->ExecuteLatch = 0;
  uint16_t event = 0;
  // The bound stops a step sequence that keeps returning kNext from blocking the cycle. Normal
  // runs stay far below it: a parallel trace save that gets through at once takes four passes,
  // steps 0, 10, 20 and 30.
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(p, event) == McStep::kWait) break;
  }
  if (event != 0) {
    // The low word carries the event and the high word the block number.
    writeNetTraceInfo(event | (uint32_t{fb_number} << 16), traced_object(fb_number), p->ErrorNumber);
  }
  p->ErrorID = p->ErrorNumber;
  p->ErrorRecord = p->ErrorRecordInternal;
  p->Done = p->DoneInternal;
  p->Busy = p->BusyInternal;
  p->Error = p->ErrorInternal;
}

// Takes the lock and sends subject/action on the trace object, then waits
// for the manager: in the same call where the object shows the end at once
// (`watch_now`), else from the next call, once the manager's command has
// taken the start. kWait also tries a busy lock or manager again next call.
template <class B>
McStep send_locked(B* p, uint16_t& event, uint16_t fb_number, uint16_t subject,
                   void (*prepare)(B*), bool watch_now) {
  uint8_t* lock = nullptr;
  void* object = GetTracePointers(fb_number, nullptr, nullptr, nullptr, &lock);
  if (object == nullptr) return fail(p, event, mcERR_GLOBAL_INIT);
  NcObjRecord* header = header_of(object);
  // A busy lock is no error: Step stays at kSend, so the next call tries again with the same
  // latched command.
  if (lockTrcObj(lock) == 0) return McStep::kWait;
  // Request and configuration are written under the lock and before the command goes out, so the
  // manager finds them complete when it acts on it.
  if (prepare != nullptr) prepare(p);
  const uint16_t r = McNcactionHeader(header, subject, p->LatchedCommand, fb_number);
  // Accepted: the lock stays held on purpose and is given back in kWaitManager.
  if (r == 0) {
    p->Step = kWaitManager;
    return watch_now ? McStep::kNext : McStep::kWait;
  }
  // Not accepted, so nothing will be waited for and the lock must go back now. A retry then starts
  // over with locking and preparing in the next call.
  unlockTrcObj(lock);
  if (r == mcNC_RETRY) return McStep::kWait;
  return fail(p, event, mcERR_INVALID_INPUT);
}

// The save through SaveTrace.
template <class B>
McStep send_save(B* p, uint16_t& event, const McTraceSave& save, uint16_t fb_number) {
  // SaveTrace keeps the lock when it returns mcTRC_OK; await_transfer gives it back through
  // GetTraceDatObjStatus. In its other results this call leaves no lock behind.
  const uint16_t r = SaveTrace(&save, fb_number);
  if (r == mcTRC_WAIT) return McStep::kWait;
  if (r != mcTRC_OK) return fail(p, event, mcERR_INVALID_INPUT);
  p->Step = kWaitManager;
  return McStep::kNext;
}

// The end of a save, upload or configuration transfer; GetTraceDatObjStatus
// has released the lock when it reports one.
template <class B>
McStep await_transfer(B* p, uint16_t& event, uint16_t fb_number) {
  const uint16_t r = GetTraceDatObjStatus(&p->ErrorRecordInternal, fb_number);
  if (r == mcTRC_OK) return finish(p);
  if (r == mcTRC_FAILED) return fail(p, event, mcERR_SEE_ERROR_RECORD);
  return McStep::kWait;
}

// ---- MC_ZK_NetTrace ----

using NT = MC_ZK_NetTrace_typ;

// The network-global object shows the state a command asks for.
bool net_shows(const ncNET_GLOBAL* g, uint16_t command) {
  switch (command) {
    case mcTRC_NET_START: return g->trace_state == 1;
    case mcTRC_NET_STOP: return g->trace_state == 0;
    case mcTRC_NET_RESET: return g->trace_reset_requested == 0;
    case mcTRC_NET_KEEP_START: return g->kept_start_index_set == 1;
    case mcTRC_NET_CLEAR_KEPT: return g->kept_start_index_set == 0;
    default: return true;  // nothing to watch: done once accepted
  }
}

McStep nt_step(NT* p, uint16_t& event) {
  switch (p->Step) {
    case kIdle: {
      if (!take_edge(p)) return McStep::kWait;
      if (GetTracePointers(mcFB_NET_TRACE, nullptr, nullptr, nullptr, nullptr) == nullptr) {
        return fail(p, event, mcERR_GLOBAL_INIT);
      }
      // The Zero field has to be 0 for the command to be accepted.
      if (p->Parameters.Zero != 0) return fail(p, event, mcERR_INVALID_INPUT);
      if (p->Command == mcTRC_SAVE && !trace_save_valid(p->Parameters.Save)) {
        return fail(p, event, mcERR_INVALID_INPUT);
      }
      // From here on the steps use the latched copies, so the caller may change Command and
      // Parameters while the block is Busy. The command number itself is not checked here; a
      // refusal comes back through McNcactionHeader as mcERR_INVALID_INPUT.
      p->LatchedCommand = p->Command;
      p->LatchedParameters = p->Parameters;
      p->BusyInternal = 1;
      p->Step = kSend;
      return McStep::kNext;
    }
    case kSend:
      if (p->LatchedCommand == mcTRC_SAVE) {
        return send_save(p, event, p->LatchedParameters.Save, mcFB_NET_TRACE);
      }
      return send_locked<NT>(p, event, mcFB_NET_TRACE, mcSUBJECT_NET_TRACE, nullptr, true);
    case kWaitManager: {
      if (p->LatchedCommand == mcTRC_SAVE) return await_transfer(p, event, mcFB_NET_TRACE);
      const auto* g = static_cast<const ncNET_GLOBAL*>(
          GetTracePointers(mcFB_NET_TRACE, nullptr, nullptr, nullptr, nullptr));
      if (g == nullptr) return fail(p, event, mcERR_GLOBAL_INIT);
      if (!net_shows(g, p->LatchedCommand)) return McStep::kWait;
      // The end is visible in the object, so the lock can be released before Done is reported.
      release(mcFB_NET_TRACE);
      return finish(p);
    }
    default:
      return hold(p);
  }
}

// ---- MC_ZK_ParTrace ----

using PT = MC_ZK_ParTrace_typ;

bool running(uint8_t state) { return state >= 1 && state <= mcTRC_STATE_LAST_ACTIVE; }

// The configuration, and for 601 the save request, into the object.
void pt_prepare(PT* p) {
  // Runs as the prepare hook of send_locked, with the lock held and the object already found,
  // which is why the pointers are used without a null check.
  McTraceRequest* request = nullptr;
  auto* t = static_cast<NcMultiAxTraceObj*>(
      GetTracePointers(mcFB_PAR_TRACE, &request, nullptr, nullptr, nullptr));
  if (p->LatchedCommand == mcTRC_PAR_START_UPLOAD) {
    write_request(request, p->LatchedParameters.Params.Save);
  }
  std::memcpy(t->config, p->LatchedParameters.Configuration, mcTRC_CONFIG_SIZE);
}

// The trace ended without running: 29217 with the object's error record.
McStep pt_not_run(PT* p, uint16_t& event) {
  NcErrRecord* record = nullptr;
  GetTracePointers(mcFB_PAR_TRACE, nullptr, nullptr, &record, nullptr);
  // The record has to be copied before fail(), which sets the number and the step but does not
  // fetch the object's error.
  copy_record(&p->ErrorRecordInternal, record);
  return fail(p, event, mcERR_INVALID_INPUT);
}

// 601: the upload ends the block once the trace has run. The manager ends
// the trace (state 0) and writes the upload in one step, so the end of the
// transfer is asked for at state 0 too before the stop is concluded.
McStep pt_await_upload(PT* p, uint16_t& event, uint8_t state) {
  // Execute fell and rose again during the wait: the running wait is dropped and the block starts
  // over with the new inputs. The lock is released first because the new run may have to take it
  // again in kSend.
  if (new_edge(p)) {
    release(mcFB_PAR_TRACE);
    p->Step = kIdle;
    return McStep::kNext;
  }
  // Remembers across calls that the trace has run. State 1 in one call and state 0 in the next
  // means it was stopped; state 0 without any running state seen before means it did not start.
  if (running(state)) p->UploadSeen = 1;
  if (state > mcTRC_STATE_LAST_ACTIVE) return McStep::kWait;
  const uint16_t r = GetTraceDatObjStatus(&p->ErrorRecordInternal, mcFB_PAR_TRACE);
  if (r == mcTRC_OK) return finish(p);
  if (r == mcTRC_FAILED) return fail(p, event, mcERR_SEE_ERROR_RECORD);
  // Reaching this point means the transfer has not ended and the lock is still held. A running
  // trace keeps waiting; state 0 settles the matter below.
  if (state != 0) return McStep::kWait;
  release(mcFB_PAR_TRACE);
  if (p->UploadSeen == 0) return pt_not_run(p, event);
  // Stopped before the upload: Busy without Done or Error until Execute falls.
  p->Step = kFinished;
  return McStep::kWait;
}

McStep pt_step(PT* p, uint16_t& event) {
  switch (p->Step) {
    case kIdle: {
      if (!take_edge(p)) return McStep::kWait;
      const NcMultiAxTraceObj* t = par_trace_object();
      if (t == nullptr) return fail(p, event, mcERR_GLOBAL_INIT);
      const McTraceSaveParams& in = p->Parameters.Params;
      if (in.Zero != 0) return fail(p, event, mcERR_INVALID_INPUT);
      const uint16_t c = p->Command;
      if (c != mcTRC_PAR_START && c != mcTRC_PAR_STOP && c != mcTRC_SAVE &&
          c != mcTRC_PAR_START_UPLOAD) {
        return fail(p, event, mcERR_INVALID_INPUT);
      }
      if ((c == mcTRC_SAVE || c == mcTRC_PAR_START_UPLOAD) && !trace_save_valid(in.Save)) {
        return fail(p, event, mcERR_INVALID_INPUT);
      }
      // States 0 and 1 still accept a start, and 2 or higher is refused with
      // mcERR_COMMAND_NOT_NOW. Stop and save are not limited by the state here.
      if ((c == mcTRC_PAR_START || c == mcTRC_PAR_START_UPLOAD) && t->trace_state >= 2) {
        return fail(p, event, mcERR_COMMAND_NOT_NOW);
      }
      p->LatchedCommand = c;
      p->LatchedParameters = p->Parameters;
      p->UploadSeen = 0;
      p->BusyInternal = 1;
      p->Step = kAcknowledge;
      return McStep::kNext;
    }
    case kAcknowledge:
      // The command is held back until the error counters read zero. Busy stays set meanwhile, and
      // the acknowledge is repeated in later calls if needed.
      if (AckTraceErrors(mcFB_PAR_TRACE) != 0) return McStep::kWait;
      p->Step = kSend;
      return McStep::kNext;
    case kSend: {
      const NcMultiAxTraceObj* t = par_trace_object();
      if (t == nullptr) return fail(p, event, mcERR_GLOBAL_INIT);
      switch (p->LatchedCommand) {
        case mcTRC_SAVE:
          return send_save(p, event, p->LatchedParameters.Params.Save, mcFB_PAR_TRACE);
        // Stop is sent without taking the lock. A 601 holds that lock until its upload ends, so a
        // stop that waited for it could not interrupt the trace.
        case mcTRC_PAR_STOP: {
          const uint16_t r =
              McNcactionHeader(header_of(par_trace_object()), mcSUBJECT_PAR_TRACE, mcTRC_PAR_STOP,
                               mcFB_PAR_TRACE);
          if (r == mcNC_RETRY) return McStep::kWait;
          if (r != 0) return fail(p, event, mcERR_INVALID_INPUT);
          p->Step = kWaitManager;
          return McStep::kWait;
        }
        default:
          // Another start may have come while the errors were acknowledged.
          if (t->trace_state >= 2) return fail(p, event, mcERR_COMMAND_NOT_NOW);
          // Watching starts with the next call: right after the send the state may still be 0,
          // which the waiting step would take for a trace that ended without running.
          return send_locked<PT>(p, event, mcFB_PAR_TRACE, mcSUBJECT_PAR_TRACE, pt_prepare, false);
      }
    }
    case kWaitManager: {
      const NcMultiAxTraceObj* t = par_trace_object();
      if (t == nullptr) return fail(p, event, mcERR_GLOBAL_INIT);
      const uint8_t state = t->trace_state;
      switch (p->LatchedCommand) {
        case mcTRC_SAVE:
          return await_transfer(p, event, mcFB_PAR_TRACE);
        case mcTRC_PAR_STOP:
          // State 0 or 1 counts as stopped. There is no release here because the stop took no
          // lock.
          return state <= 1 ? finish(p) : McStep::kWait;
        case mcTRC_PAR_START:
          if (running(state)) {
            release(mcFB_PAR_TRACE);
            return finish(p);
          }
          // A state above the running range is neither success nor an end, so the block keeps
          // waiting; 0 means the start led to nothing.
          if (state != 0) return McStep::kWait;
          release(mcFB_PAR_TRACE);
          return pt_not_run(p, event);
        default:
          return pt_await_upload(p, event, state);
      }
    }
    default:
      return hold(p);
  }
}

// ---- MC_ZK_ParTraceConfig ----

using PC = MC_ZK_ParTraceConfig_typ;

void pc_prepare(PC* p) {
  McTraceRequest* request = nullptr;
  auto* t = static_cast<NcMultiAxTraceObj*>(
      GetTracePointers(mcFB_PAR_TRACE_CONFIG, &request, nullptr, nullptr, nullptr));
  write_request(request, p->LatchedParameters);
  // A save puts the caller's configuration into the object. A load leaves the object's
  // configuration alone here and copies it out at the end.
  if (p->LatchedCommand == mcTRC_SAVE) {
    std::memcpy(t->config, p->LatchedRecord + mcTRC_CONFIG_IN_RECORD, mcTRC_CONFIG_SIZE);
  }
}

McStep pc_step(PC* p, uint16_t& event) {
  switch (p->Step) {
    case kIdle: {
      if (!take_edge(p)) return McStep::kWait;
      if (par_trace_object() == nullptr) return fail(p, event, mcERR_GLOBAL_INIT);
      if (p->Command != mcTRC_SAVE && p->Command != mcTRC_CONFIG_LOAD) {
        return fail(p, event, mcERR_INVALID_INPUT);
      }
      if (p->DataAddress == nullptr) return fail(p, event, mcERR_DATA_ADDRESS);
      if (!trace_save_valid(p->Parameters)) return fail(p, event, mcERR_INVALID_INPUT);
      p->LatchedCommand = p->Command;
      // The address is kept because a load writes its result there when it finishes, so the
      // caller's record must stay valid until the block is done.
      p->LatchedAddress = p->DataAddress;
      // Copies the full record for both commands, so DataAddress must point to
      // mcTRC_CONFIG_RECORD_SIZE readable bytes even for a load. A save then works from this copy,
      // whatever the caller does with the original.
      std::memcpy(p->LatchedRecord, p->DataAddress, mcTRC_CONFIG_RECORD_SIZE);
      p->LatchedParameters = p->Parameters;
      p->BusyInternal = 1;
      p->Step = kAcknowledge;
      return McStep::kNext;
    }
    case kAcknowledge:
      if (AckTraceErrors(mcFB_PAR_TRACE_CONFIG) != 0) return McStep::kWait;
      p->Step = kSend;
      return McStep::kNext;
    case kSend: {
      const NcMultiAxTraceObj* t = par_trace_object();
      if (t == nullptr) return fail(p, event, mcERR_GLOBAL_INIT);
      // A load is allowed in states 0, 1 and mcTRC_STATE_HELD. The test is made here and not in
      // step 0, since the state can change while errors are being acknowledged.
      if (p->LatchedCommand == mcTRC_CONFIG_LOAD && t->trace_state != mcTRC_STATE_HELD &&
          t->trace_state >= 2) {
        return fail(p, event, mcERR_COMMAND_NOT_NOW);
      }
      return send_locked<PC>(p, event, mcFB_PAR_TRACE_CONFIG, mcSUBJECT_TRACE_CONFIG, pc_prepare,
                             false);
    }
    case kWaitManager: {
      // As with the 601 upload, a new Execute edge abandons the wait, and the lock goes back
      // before step 0 starts the new run.
      if (new_edge(p)) {
        release(mcFB_PAR_TRACE_CONFIG);
        p->Step = kIdle;
        return McStep::kNext;
      }
      const uint16_t r = GetTraceDatObjStatus(&p->ErrorRecordInternal, mcFB_PAR_TRACE_CONFIG);
      if (r == mcTRC_FAILED) return fail(p, event, mcERR_SEE_ERROR_RECORD);
      if (r != mcTRC_OK) return McStep::kWait;
      if (p->LatchedCommand == mcTRC_CONFIG_LOAD) {
        const NcMultiAxTraceObj* t = par_trace_object();
        if (t != nullptr) {
          std::memcpy(p->LatchedAddress + mcTRC_CONFIG_IN_RECORD, t->config, mcTRC_CONFIG_SIZE);
        }
        // After a load the first four bytes of the caller's record are set to zero; the
        // configuration itself begins at mcTRC_CONFIG_IN_RECORD.
        std::memset(p->LatchedAddress, 0, sizeof(uint32_t));
      }
      return finish(p);
    }
    default:
      return hold(p);
  }
}

// ---- the status blocks ----

template <class S>
void run_status_block(S* p, uint16_t fb_number, uint16_t object_fb, const uint8_t* zero_word,
                      uint8_t (*status)(const void* object)) {
  if (p == nullptr) return;
  if (p->Enable == 0 && p->Valid == 0 && p->Busy == 0 && p->Error == 0) return;
  uint16_t event = 0;
  if (p->Enable == 0) {
    p->Valid = p->Busy = 0;
    p->ErrorInternal = 0;
    p->ErrorNumber = 0;
    p->TraceStatus = 0;
    p->Step = kIdle;
  } else {
    const auto failed = [&](uint16_t e) {
      p->ErrorNumber = e;
      p->ErrorInternal = 1;
      p->Valid = p->Busy = 0;
      p->TraceStatus = 0;
      p->Step = kFailed;
      event = McTraceFbError;
    };
    if (p->Step == kIdle) {
      p->Valid = p->Busy = 0;
      p->ErrorInternal = 0;
      p->ErrorNumber = 0;
      p->TraceStatus = 0;
      uint32_t zero;
      // Copied bytewise, so the word is read without relying on the alignment or type behind the
      // pointer.
      std::memcpy(&zero, zero_word, sizeof zero);
      if (zero != 0) {
        failed(mcERR_INVALID_INPUT);
      } else {
        p->Busy = 1;
        event = McTraceFbExecuted;
        p->Step = kStatusValid;
      }
    }
    // Not an else: a block enabled in this call goes on to read the state at once. If the object
    // is missing, failed() replaces the executed event, so one call writes at most one event.
    if (p->Step == kStatusValid) {
      const void* object = GetTracePointers(object_fb, nullptr, nullptr, nullptr, nullptr);
      if (object == nullptr) {
        failed(mcERR_GLOBAL_INIT);
      } else {
        p->Valid = 1;
        p->TraceStatus = status(object);
      }
    }
  }
  if (event != 0) {
    // The event carries the status block's own number, but the object is looked up with object_fb,
    // because GetTracePointers does not know the status blocks' numbers.
    writeNetTraceInfo(event | (uint32_t{fb_number} << 16), traced_object(object_fb), p->ErrorNumber);
  }
  p->ErrorID = p->ErrorNumber;
  p->Error = p->ErrorInternal;
}

uint8_t net_status(const void* object) {
  return static_cast<const ncNET_GLOBAL*>(object)->trace_state;
}
uint8_t par_status(const void* object) {
  return static_cast<const NcMultiAxTraceObj*>(object)->trace_state;
}

}  // namespace

// Finds the object and its parts from a block number. Each out pointer may be null; those given
// are written in any case, with null if the list or object is unavailable or the number is
// unknown. Both parallel trace blocks get the same object and the same lock, so a configuration
// transfer and a trace start exclude each other.
void* GetTracePointers(uint16_t fb_number, McTraceRequest** request, NcErrSection** counters,
                       NcErrRecord** record, uint8_t** lock) {
  McTraceRequest* r = nullptr;
  NcErrSection* c = nullptr;
  NcErrRecord* e = nullptr;
  uint8_t* l = nullptr;
  void* object = nullptr;
  McTraceLocks* locks = trace_locks();
  if (locks != nullptr && fb_number == mcFB_NET_TRACE && IsGlobalPointerAvailable(kGlobalNetGlobal)) {
    auto* g = static_cast<ncNET_GLOBAL*>(globals().mc_list->net_global);
    object = g;
    r = reinterpret_cast<McTraceRequest*>(&g->save_request);
    c = &g->err;
    e = &g->save_error_record;
    l = &locks->net_trace;
  } else if (locks != nullptr &&
             (fb_number == mcFB_PAR_TRACE || fb_number == mcFB_PAR_TRACE_CONFIG) &&
             IsGlobalPointerAvailable(kGlobalTraceObj)) {
    auto* t = static_cast<NcMultiAxTraceObj*>(globals().mc_list->trace_obj);
    object = t;
    r = reinterpret_cast<McTraceRequest*>(&t->save_request);
    c = &t->err;
    e = &t->err.displayed;
    l = &locks->par_trace;
  }
  if (request != nullptr) *request = r;
  if (counters != nullptr) *counters = c;
  if (record != nullptr) *record = e;
  if (lock != nullptr) *lock = l;
  return object;
}

uint16_t AckTraceErrors(uint16_t fb_number) {
  NcErrSection* counters = nullptr;
  void* object = GetTracePointers(fb_number, nullptr, &counters, nullptr, nullptr);
  if (object == nullptr) return mcTRC_WAIT;
  if (!counters_clear(counters)) {
    McNcactionHeader(header_of(object), mcSUBJECT_ERROR, mcACTION_ACKNOWLEDGE, kAckFb);
  }
  // The counters decide, not the result of the acknowledge. If they are already zero again the
  // caller goes on in this call, otherwise it asks again later. A missing object also counts as
  // waiting.
  return counters_clear(counters) ? mcTRC_OK : mcTRC_WAIT;
}

bool trace_save_valid(const McTraceSave& save) {
  return name_fits(save.Name) && name_fits(save.Device);
}

// Validates, locks, writes the request and sends the save. mcTRC_OK means accepted, not saved: the
// lock is then still held, and the caller has to poll GetTraceDatObjStatus to the end to free it.
// mcFB_PAR_TRACE_CONFIG has no subject here and is refused.
uint16_t SaveTrace(const McTraceSave* save, uint16_t fb_number) {
  McTraceRequest* request = nullptr;
  uint8_t* lock = nullptr;
  void* object = GetTracePointers(fb_number, &request, nullptr, nullptr, &lock);
  const uint16_t subject = fb_number == mcFB_NET_TRACE   ? mcSUBJECT_NET_TRACE
                           : fb_number == mcFB_PAR_TRACE ? mcSUBJECT_PAR_TRACE
                                                         : 0;
  if (object == nullptr || save == nullptr || subject == 0 || !trace_save_valid(*save)) {
    return mcTRC_FAILED;
  }
  if (lockTrcObj(lock) == 0) return mcTRC_WAIT;
  write_request(request, *save);
  const uint16_t r = McNcactionHeader(header_of(object), subject, mcTRC_SAVE, fb_number);
  if (r == 0) return mcTRC_OK;
  unlockTrcObj(lock);
  return r == mcNC_RETRY ? mcTRC_WAIT : mcTRC_FAILED;
}

// Call it while holding the lock: it unlocks when it reports mcTRC_OK or mcTRC_FAILED and keeps
// the lock on mcTRC_WAIT. After an end has been reported the caller must not release again.
uint16_t GetTraceDatObjStatus(McErrorView* record, uint16_t fb_number) {
  McTraceRequest* request = nullptr;
  NcErrRecord* error = nullptr;
  uint8_t* lock = nullptr;
  if (GetTracePointers(fb_number, &request, nullptr, &error, &lock) == nullptr) return mcTRC_WAIT;
  if (request->done == 1) {
    unlockTrcObj(lock);
    return mcTRC_OK;
  }
  // The error flag alone is not enough; until the record holds a nonzero error the result stays
  // mcTRC_WAIT, so a failure comes with its details.
  if (request->error == 1 && error->error != 0) {
    if (record != nullptr) copy_record(record, error);
    unlockTrcObj(lock);
    return mcTRC_FAILED;
  }
  return mcTRC_WAIT;
}

}  // namespace mc

extern "C" void MC_ZK_NetTrace(MC_ZK_NetTrace_typ* p) {
  mc::run_command_block(p, mc::mcFB_NET_TRACE, mc::nt_step);
}

extern "C" void MC_ZK_ParTrace(MC_ZK_ParTrace_typ* p) {
  mc::run_command_block(p, mc::mcFB_PAR_TRACE, mc::pt_step);
}

extern "C" void MC_ZK_ParTraceConfig(MC_ZK_ParTraceConfig_typ* p) {
  mc::run_command_block(p, mc::mcFB_PAR_TRACE_CONFIG, mc::pc_step);
}

extern "C" void MC_ZK_ReadNetTraceStatus(MC_ZK_ReadNetTraceStatus_typ* p) {
  // Needed although run_status_block checks for null too: the address of the Zero field is formed
  // from p before that call.
  if (p == nullptr) return;
  mc::run_status_block(p, mc::mcFB_READ_NET_TRACE_STATUS, mc::mcFB_NET_TRACE,
                       reinterpret_cast<const uint8_t*>(&p->Parameters.Zero), mc::net_status);
}

extern "C" void MC_ZK_ReadParTraceStatus(MC_ZK_ReadParTraceStatus_typ* p) {
  if (p == nullptr) return;
  mc::run_status_block(p, mc::mcFB_READ_PAR_TRACE_STATUS, mc::mcFB_PAR_TRACE,
                       reinterpret_cast<const uint8_t*>(&p->Parameters.Params.Zero),
                       mc::par_status);
}
