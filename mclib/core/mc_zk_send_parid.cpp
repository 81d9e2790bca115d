// MC_ZK_InitSendParID (see mc_zk_send_parid.h).
#include "mc_zk_send_parid.h"

#include "mc_block_frame.h"
#include "mc_block_kept.h"
#include "mc_frame.h"
#include "mc_master_send.h"

namespace mc {

namespace {

using Instance = MC_ZK_InitSendParID_typ;

uint16_t start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  // A channel number the drive does not have is refused at once, before
  // the axis start-up and the drive's channels are looked at.
  constexpr uint8_t kSendChannels = 3;
  if (b->ParID == 0 || b->SendChannel > kSendChannels) return mcERR_INVALID_INPUT;
  b->LatchedParID = b->ParID;
  b->LatchedSendChannel = b->SendChannel;
  b->ChannelKept = 0;
  *f.busy = 1;
  *f.state = mcMSI_STEP_SEND;
  return 0;
}

// The send lock the engine keeps between calls goes back when the block
// leaves a set-up it does not finish.
void release_send_lock(Instance* b) {
  if (b->SendLockToken != 0) unlockPositionSend(b->LatchedAxis, b->SendLockToken);
  b->SendLockToken = 0;
}

void leave(McBlockFrame& /*f*/, void* instance) { release_send_lock(static_cast<Instance*>(instance)); }

McStep step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  *f.busy = 1;
  if (b->State == mcMSI_STEP_SEND) {
    const uint16_t init = initDone(b->LatchedAxis);
    if (init >= mcERR_FB_FIRST) return block_fail(f, init);
    if (init == 0) return McStep::kWait;
  } else if (b->State != mcMSI_STEP_WAIT_SEND) {
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  MasterSendRequest r{};
  r.send_channel = b->LatchedSendChannel;
  r.master = b->LatchedAxis;
  r.par_id = b->LatchedParID;
  r.send_index = b->SendIndex;
  r.step = b->State;
  r.master_list_token = b->ParListToken;
  r.send_token = b->SendLockToken;
  r.command = b->Execute;
  r.latched_command = b->LatchedExecute;
  r.send_only = 1;
  const uint16_t result = MasterSendInit(&r, mcFB_INIT_SEND_PARID);
  b->SendIndex = r.send_index;
  b->State = r.step;
  b->ParListToken = r.master_list_token;
  b->SendLockToken = r.send_token;
  switch (result) {
    case mcMSI_DONE:
      b->ChannelKept = static_cast<uint8_t>(r.send_index + 1);
      return block_finish(f, McTraceFbExecuted);
    case mcMSI_FAILED:
      return block_fail(f, r.error_id);
    case mcMSI_RESTART:
      release_send_lock(b);
      b->State = mcFB_IDLE;
      return McStep::kNext;
    default:
      return McStep::kWait;
  }
}

constexpr McBlockOps kOps{start, step, leave};

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_InitSendParID(MC_ZK_InitSendParID_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind_kept_fields(f, b, mc::mcFB_INIT_SEND_PARID, mc::mcISP_DONE);
  f.axis = b->Axis;
  f.latched = &b->LatchedAxis;
  f.par_list_token = &b->ParListToken;
  mc::run_block_frame(f, mc::kOps, b);
  // A set-up that ended without the engine (the network went down) gives
  // its send lock back at once.
  if (b->State == mc::mcFB_ERROR) mc::release_send_lock(b);
  b->BusyKept = b->Busy;
  b->Channel = b->Done != 0 ? b->ChannelKept : 0;
}
