// The per-call frame of the cam application blocks (MC_ZK_CamIn first):
// the early return of an idle block, the network check, the master
// position channel, the end states of an error and a takeover, the edge
// memories of the command inputs, the network trace and the copy of the
// working outputs to the outputs at the end of every call. The blocks compute on
// their working copies only; the application sees a whole call's result.
#pragma once

#include <cstdint>

#include "mc_axis_startup.h"
#include "mc_cam_in_values.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_gear_automat.h"
#include "mc_master_send.h"
#include "mc_units.h"

namespace mc::camapp {

constexpr uint8_t kStepIdle = 0;
constexpr uint8_t kStepAborted = 25;
constexpr uint8_t kStepError = 255;

// Nothing to do: not enabled and no status to show.
template <class Block>
bool idle(const Block* b) {
  return b->Enable == 0 && b->Busy == 0 && b->CommandAborted == 0 && b->Error == 0;
}

// The network of the latched axes: a lost one ends the block with 29265.
// False when it did.
template <class Block>
bool network_up(Block* b) {
  if (b->AbortedInternal != 0) return true;
  return checkNWStatus(b->LatchedSlave, b->LatchedMaster, &b->BusyInternal, &b->ErrorInternal,
                       &b->InternalErrorID, &b->State, &b->ActiveInternal) != 0;
}

// The master position channel on the block's own fields (its steps 2..5
// in the state byte). The blocks start it once per Enable, so a new
// command never restarts it; a send list the drive refused is a takeover.
template <class Block>
CamAutMasterChannel master_channel_of(Block* b) {
  CamAutMasterChannel c{&b->State,           &b->SendChannelIndex, &b->ReceiveChannelIndex,
                        &b->MasterParListToken, &b->SlaveParListToken, &b->SendLockToken,
                        &b->ReceiveLockToken};
  c.refusal_aborts = true;
  return c;
}

// One step of the master position channel: the engine's answer (mcMSI_*),
// its error into *error. Done and same channel name the ParID of the
// master position on the slave's drive in MasterSourceParID: the receive
// channel's position, or on the same drive the MasterParID or the master
// axis's own position.
template <class Block>
uint16_t master_channel_step(Block* b, uint16_t fb, uint16_t* error) {
  const uint16_t r = camaut_master_channel(b->LatchedMaster, b->LatchedSlave,
                                           b->LatchedMasterParID, 1, 1, master_channel_of(b),
                                           fb, error);
  if (r == mcMSI_DONE) {
    b->MasterSourceParID = camaut_master_source(b->LatchedMaster, b->LatchedSlave,
                                                b->LatchedMasterParID, b->ReceiveChannelIndex);
  } else if (r == mcMSI_SAME_CHANNEL) {
    b->MasterSourceParID = b->LatchedMasterParID != 0
                               ? b->LatchedMasterParID
                               : mc_obj_of(b->LatchedMaster)->par_id_table[0];
  }
  return r;
}

// The locks the master position channel may still hold go back.
template <class Block>
void release_master_channel(Block* b) {
  camaut_master_release(b->LatchedMaster, b->LatchedSlave, master_channel_of(b));
}

// States 255 and 25: the slave's list lock goes back, a kept error shows,
// and Enable FALSE returns to the start.
template <class Block>
void ended(Block* b) {
  uint16_t error = 0;
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s != nullptr && axisValid(b->LatchedSlave, b->LatchedSlave, &error) != 0) {
    gear::release_list(b, s);
  }
  if (b->InternalErrorID == 0) b->InternalErrorID = b->PendingErrorID;
  b->BusyInternal = 0;
  if (b->Enable == 0) b->State = kStepIdle;
}

// The edge memories of the command inputs: while Active they follow their
// inputs; otherwise, while enabled, a FALSE input clears its memory. A
// FALSE Update clears UpdateDone in both cases, so that each Update shows
// its own UpdateDone.
template <class Block>
void keep_edges(Block* b) {
  if (b->ActiveInternal != 0) {
    b->EnterCamLatch = b->EnterCam;
    b->ExitCamLatch = b->ExitCam;
    b->RestartLatch = b->Restart;
    b->UpdateLatch = b->Update;
    if (b->Update == 0) b->UpdateDoneInternal = 0;
    return;
  }
  if (b->Enable == 0) return;
  if (b->EnterCam == 0) b->EnterCamLatch = 0;
  if (b->ExitCam == 0) b->ExitCamLatch = 0;
  if (b->Restart == 0) b->RestartLatch = 0;
  if (b->Update == 0) b->UpdateLatch = b->UpdateDoneInternal = 0;
}

// The working outputs after an error or a takeover: an error clears every
// status but Error; a takeover clears every status but CommandAborted.
template <class Block>
void settle_outputs(Block* b) {
  if (b->InternalErrorID != 0) {
    b->ErrorInternal = 1;
    b->ActiveInternal = b->BusyInternal = b->AbortedInternal = b->UpdateDoneInternal = 0;
    b->InSyncInternal = b->SlaveLimitedInternal = 0;
    b->InLeadInInternal = b->InCamInternal = b->InLeadOutInternal = 0;
  } else if (b->AbortedInternal != 0) {
    b->ActiveInternal = b->BusyInternal = b->ErrorInternal = b->UpdateDoneInternal = 0;
    b->InSyncInternal = b->SlaveLimitedInternal = b->EndOfProfileInternal = 0;
    b->InLeadInInternal = b->InCamInternal = b->InLeadOutInternal = 0;
  }
}

// The end of a call: the trace, then the working outputs to the outputs.
template <class Block>
void finish_call(Block* b, uint16_t trace, uint16_t fb) {
  gear::write_call_trace(trace, fb, b->LatchedSlave, b->InternalErrorID);
  settle_outputs(b);
  b->Active = b->ActiveInternal;
  b->Busy = b->BusyInternal;
  b->CommandAborted = b->AbortedInternal;
  b->Error = b->ErrorInternal;
  b->ErrorID = b->InternalErrorID;
  b->UpdateDone = b->UpdateDoneInternal;
  b->InSync = b->InSyncInternal;
  b->SlaveLimited = b->SlaveLimitedInternal;
  b->InLeadIn = b->InLeadInInternal;
  b->InCam = b->InCamInternal;
  b->InLeadOut = b->InLeadOutInternal;
  b->EndOfProfile = b->EndOfProfileInternal;
}

// A master position or distance in master drive units: factor 1 and
// rounding to the nearest unit under a MasterParID, else the master's
// units. False (nothing written) for a value that is NaN, infinite or
// beyond the i32 range of drive units.
template <class Block>
bool master_units(const Block* b, float v, int32_t* out) {
  if (b->MasterParID != 0) return par_id_quantity(v, out);
  return position_to_drive(v, mc_obj_of(b->LatchedMaster)->modulo, out);
}

// The step of a block, the call's next step and its way on: `run` goes on
// with the next state, `wait` ends the call.
template <class Block, class Next>
struct StepWays {
  Next run, wait;
  Next (*aborted)(Block*);            // another block took the slave
  Next (*failed)(Block*, uint16_t);   // the error state with the error
};

// States 2..5 of a block: the master position channel; done (or the same
// channel) leads to `done_state`; a failed engine gives its locks back.
template <class Block, class Next>
Next master_channel_state(Block* b, uint16_t fb, uint8_t done_state,
                          const StepWays<Block, Next>& ways) {
  uint16_t error = 0;
  switch (master_channel_step(b, fb, &error)) {
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->State = done_state;
      return ways.run;
    case mcMSI_ABORTED:
      return ways.aborted(b);
    case mcMSI_FAILED:
      release_master_channel(b);
      return ways.failed(b, error != 0 ? error : uint16_t{mcERR_PAR_LIST_TRANSFER});
    default:
      return ways.wait;
  }
}

// States 6..8 of a block: the cyclic reads of the entries in `q`, set up
// once per Enable (a new command never restarts them); ready leads to
// `ready_state`, Enable FALSE to the start.
template <class Block, class Next>
Next cyclic_reads_state(Block* b, CyclicChannelRequest& q, uint16_t fb, uint8_t ready_state,
                        const StepWays<Block, Next>& ways) {
  q.axis_input = b->Slave;
  q.axis = b->LatchedSlave;
  q.ErrorID = b->InternalErrorID;
  q.expected_type = mcCYC_ANY_TYPE;
  q.step = b->State;
  q.cmd_counter = b->CommandCounter;
  q.cycl_token = b->CyclicLockToken;
  q.par_list_token = b->SlaveParListToken;
  q.command = 1;
  q.latched_command = 1;
  q.enable = b->Enable;
  q.busy = b->BusyInternal;
  q.movement_list = 1;
  const uint16_t answer = CyclicReadInit(&q, fb);
  b->State = q.step;
  b->CyclicLockToken = q.cycl_token;
  b->SlaveParListToken = q.par_list_token;
  switch (answer) {
    case mcCYC_READY:
      b->State = ready_state;
      return ways.run;
    case mcCYC_RELEASED:
      b->State = kStepIdle;
      return ways.run;
    case mcCYC_REFUSED:
      return ways.aborted(b);
    case mcCYC_ERROR:
      return ways.failed(b, q.ErrorID != 0 ? q.ErrorID : uint16_t{mcERR_PAR_LIST_TRANSFER});
    default:
      return ways.wait;
  }
}

}  // namespace mc::camapp
