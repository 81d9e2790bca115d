// The frame that every Execute-type and Enable-type function block runs on
// each call: the early return while the block is quiet, the rising-edge
// latch, the state loop with its idle, finished and error states, the
// network check after the loop, the trace of the call's event and the
// outputs taken from the internal copies.
//
// A block describes its instance to the frame with an McBlockFrame (the
// addresses of its fields, filled on each call) and supplies its own part:
// the input check that starts it and its working states. The helpers below
// are the moves a working state makes (fail, finish, lose the axis, restart
// on a new edge). Blocks whose frame differs (MC_Power runs its whole frame
// on every call) use the same pieces in their own order.
#pragma once

#include <cstdint>

#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

inline constexpr uint8_t mcFB_IDLE = 0;
inline constexpr uint8_t mcFB_FINISHED = 7;  // the finished state of most Execute blocks
inline constexpr uint8_t mcFB_ERROR = 255;

enum McFrameKind : uint8_t {
  mcFRAME_EXECUTE = 0,
  mcFRAME_ENABLE = 1,
};

// How the frame checks the network after the state loop: a lost network
// ends the block in its error state, traced (most blocks) or untraced; or
// the block checks the network itself, where and when it needs to.
enum McNetCheck : uint8_t {
  mcNET_CHECK_TRACED = 0,
  mcNET_CHECK_UNTRACED = 1,
  mcNET_CHECK_BY_BLOCK = 2,
};

// What a state did: kWait ends the state loop for this call; kNext lets the
// loop run once more because the state changed.
enum class McStep : uint8_t { kWait, kNext };

// The fields of a block instance the frame works on. Required: latched,
// state, prev_trigger, edge_latch, error_id, error, error_id_copy,
// error_copy and busy; the others are null where the block has none.
struct McBlockFrame {
  uint16_t fb_number = 0;
  uint8_t kind = mcFRAME_EXECUTE;
  uint8_t finished_state = mcFB_FINISHED;
  uint8_t clear_done = 1;  // Done describes only this call (cleared on entry)
  uint8_t net_check = mcNET_CHECK_TRACED;
  // Inputs of this call.
  MOVIQAXIS_typ* axis = nullptr;
  MOVIQAXIS_typ* master = nullptr;  // two-axis blocks: the master input
  uint8_t trigger = 0;              // Execute or Enable
  // Fields of the instance.
  MOVIQAXIS_typ** latched = nullptr;
  MOVIQAXIS_typ** latched_master = nullptr;  // two-axis blocks
  uint8_t* state = nullptr;
  uint8_t* prev_trigger = nullptr;
  uint8_t* edge_latch = nullptr;
  uint16_t* error_id = nullptr;
  uint8_t* error = nullptr;
  uint16_t* error_id_copy = nullptr;
  uint8_t* error_copy = nullptr;
  uint8_t* done = nullptr;  // Done or Valid
  uint8_t* done_copy = nullptr;
  uint8_t* busy = nullptr;
  uint8_t* active = nullptr;  // Active or InVelocity
  uint8_t* aborted = nullptr;  // CommandAborted
  uint8_t* aborted_copy = nullptr;
  uint8_t* par_list_token = nullptr;  // blocks that send parameter lists
  // Set during the call.
  uint16_t event = 0;       // the event traced after the loop, 0 none
  uint8_t aborted_now = 0;  // the block lost its axis in this call
};

// Points the frame at the fields of an Execute block that keeps them under
// these names: Axis, Execute, LatchedAxis, State, ExecuteSeen (Execute as
// the block took it), edge (a rising Execute not yet taken), ErrorID,
// Error, InternalErrorID, ErrorFlag, Done, DoneFlag and Busy.
template <class Instance>
void bind_execute_fields(McBlockFrame& f, Instance* p, uint16_t fb_number, uint8_t finished) {
  f.fb_number = fb_number;
  f.finished_state = finished;
  f.axis = p->Axis;
  f.trigger = p->Execute;
  f.latched = &p->LatchedAxis;
  f.state = &p->State;
  f.prev_trigger = &p->ExecuteSeen;
  f.edge_latch = &p->edge;
  f.error_id = &p->ErrorID;
  f.error = &p->Error;
  f.error_id_copy = &p->InternalErrorID;
  f.error_copy = &p->ErrorFlag;
  f.done = &p->Done;
  f.done_copy = &p->DoneFlag;
  f.busy = &p->Busy;
}

// Points the frame at the fields of a block that keeps its internal copies
// under these names: Execute, Step, LatchedExecute (Execute as the block
// took it), edge, ErrorID, Error, ErrorNumber, ErrorInternal, Done,
// DoneInternal and ParListToken; its axis input, latched axis and busy
// flag are given.
template <class Instance>
void bind_internal_fields(McBlockFrame& f, Instance* p, uint16_t fb_number, uint8_t finished,
                          MOVIQAXIS_typ* axis, MOVIQAXIS_typ** latched, uint8_t* busy) {
  f.fb_number = fb_number;
  f.finished_state = finished;
  f.axis = axis;
  f.trigger = p->Execute;
  f.latched = latched;
  f.state = &p->Step;
  f.prev_trigger = &p->LatchedExecute;
  f.edge_latch = &p->edge;
  f.error_id = &p->ErrorID;
  f.error = &p->Error;
  f.error_id_copy = &p->ErrorNumber;
  f.error_copy = &p->ErrorInternal;
  f.done = &p->Done;
  f.done_copy = &p->DoneInternal;
  f.busy = busy;
  f.par_list_token = &p->ParListToken;
}

// Points the frame at the fields that an instance keeps under the usual
// names (Axis, latched, state, ErrorID, Error, error_id, error, Busy).
template <class Instance>
void bind_block_fields(McBlockFrame& frame, Instance* p) {
  frame.axis = p->Axis;
  frame.latched = &p->latched;
  frame.state = &p->state;
  frame.error_id = &p->ErrorID;
  frame.error = &p->Error;
  frame.error_id_copy = &p->error_id;
  frame.error_copy = &p->error;
  frame.busy = &p->Busy;
}

// The block's own part of the frame.
struct McBlockOps {
  // On a rising edge, after the axis input passed axisValid and was latched:
  // checks the block's inputs (a two-axis block also checks and latches its
  // master here) and sets its first working state. The ErrorID, 0 when the
  // block started; a null start goes to state 1.
  uint16_t (*start)(McBlockFrame& frame, void* instance);
  // One pass of a working state (any state but idle, finished and error).
  McStep (*step)(McBlockFrame& frame, void* instance);
  // Optional: the block leaves its finished or error state for idle (the
  // trigger fell, or a new rising edge restarts it); clears what the block
  // left for the application, such as a buffer it filled.
  void (*leave)(McBlockFrame& frame, void* instance) = nullptr;
};

// Runs one call of the block.
void run_block_frame(McBlockFrame& frame, const McBlockOps& ops, void* instance);

// One call of an Execute block whose object is not an axis the frame can
// check (none, or the network-global object) and which runs its states
// itself: the early return while it is quiet, the rising-edge latch (the
// block's idle state takes the edge and sets ExecuteSeen), the state loop,
// the trace of the call's event with the object the block latched (at
// `latched`; none when null) and the outputs from the internal copies. The
// instance names its fields as for bind_execute_fields, with BusyFlag for
// Busy.
template <class Instance>
void run_own_states(Instance* p, uint16_t fb_number, MOVIQAXIS_typ* const* latched,
                    McStep (*step)(Instance*, uint16_t&)) {
  if (p == nullptr) return;
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  if (p->Execute != 0) {
    if (p->ExecuteSeen == 0) p->edge = 1;
  } else {
    p->ExecuteSeen = 0;
  }
  uint16_t event = 0;
  constexpr int kMaxPasses = 16;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(p, event) == McStep::kWait) break;
  }
  if (event != 0) {
    writeNetTraceInfo(event | (uint32_t{fb_number} << 16), latched != nullptr ? *latched : nullptr,
                      p->InternalErrorID);
  }
  p->ErrorID = p->InternalErrorID;
  p->Done = p->DoneFlag;
  p->Busy = p->BusyFlag;
  p->Error = p->ErrorFlag;
}

// The block enters its error state with the ErrorID (traced as 65470).
McStep block_fail(McBlockFrame& frame, uint16_t error_id);
// The block reaches its finished state with Done; event 0 or the event to
// trace (65495 for blocks that trace a completed action).
McStep block_finish(McBlockFrame& frame, uint16_t event = 0);
// Another block took the axis: CommandAborted, traced as 65471, no network
// check in this call.
McStep block_abort(McBlockFrame& frame);
// Before its command was accepted, a new rising edge returns the block to
// idle, which restarts it in the same call; true when it did.
bool block_restart_on_edge(McBlockFrame& frame);
// An Enable-type block whose Enable fell: outputs and copies cleared, idle.
McStep block_disable(McBlockFrame& frame);

// The admission check of a working state: kStay while the axis start-up is
// still running (the block keeps its state), kRefused after the block
// entered its error state with the check's ErrorID, else kAdmitted.
enum class McAdmit : uint8_t { kAdmitted, kStay, kRefused };
McAdmit block_admit(McBlockFrame& frame, McCheckSingle& request);
// The same for the latched axis and the axis input with the given flags.
McAdmit block_admit(McBlockFrame& frame, uint32_t flags);
McAdmit block_admit_multi(McBlockFrame& frame, McCheckMulti& request);

}  // namespace mc
