// MC_ZK_GetParIDTransferInfo (see mc_zk_transfer_info.h).
#include "mc_zk_transfer_info.h"

#include <cstring>

#include "mc_block_frame.h"
#include "mc_block_kept.h"
#include "mc_frame.h"
#include "mc_master_send.h"

namespace mc {

namespace {

using Instance = MC_ZK_GetParIDTransferInfo_typ;
// Loop bound and base of the free count in one: it must equal the length of SendChannels (3), and
// kReceiveChannels that of ReceiveChannels (5), or list writes past the arrays.
constexpr uint8_t kSendChannels = 3;
constexpr uint8_t kReceiveChannels = 5;

void clear_listing(Instance* b) {
  b->FreeSendChannels = b->FreeReceiveChannels = 0;
  std::memset(b->SendChannels, 0, sizeof b->SendChannels);
  std::memset(b->ReceiveChannels, 0, sizeof b->ReceiveChannels);
}

// A token of 0 means the lock is not held. Zeroing both tokens makes a second call do nothing, so
// step, leave and the error path may each call this.
void release_locks(Instance* b) {
  if (b->SendLockToken != 0) unlockPositionSend(b->LatchedAxis, b->SendLockToken);
  if (b->ReceiveLockToken != 0) unlockPositionReceive(b->LatchedAxis, b->ReceiveLockToken);
  b->SendLockToken = b->ReceiveLockToken = 0;
}

// Clears the old listing first because list writes only the entries in use; the rest must already
// be 0.
uint16_t start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  clear_listing(b);
  *f.busy = 1;
  *f.state = mcGTI_LIST;
  f.event = McTraceFbExecuted;
  return 0;
}

// Needs both channel locks held and obj->mc_mod not null, which step ensures. Entries keep their
// channel's index, so a free channel leaves a zeroed gap.
void list(Instance* b, const McObj* obj) {
  const MOVIQAXIS_typ* axis = b->LatchedAxis;
  uint8_t used = 0;
  if (axis->network_type == 0) {
    // Without a channel table nothing is counted, and all 3 channels are reported free.
    const CanSendChannel* ch = can_send_channels(axis);
    for (uint8_t i = 0; ch != nullptr && i < kSendChannels; ++i) {
      if (ch[i].par_id == 0) continue;
      b->SendChannels[i].used = 1;
      b->SendChannels[i].ParID = ch[i].par_id;
      ++used;
    }
  } else {
    for (uint8_t i = 0; i < kSendChannels; ++i) {
      const MasterSendChannel& c = obj->mc_mod->master_send[i];
      if (c.active == 0) continue;
      b->SendChannels[i] = {1, 0, c.par_id, c.chosen, 0};
      ++used;
    }
  }
  b->FreeSendChannels = static_cast<uint8_t>(kSendChannels - used);
  uint8_t configured = 0;
  for (uint8_t i = 0; i < kReceiveChannels; ++i) {
    const MasterReceiveChannel& c = obj->mc_mod->master_receive[i];
    if (c.configured == 0) continue;
    ++configured;
    McTransferReceiveInfo& e = b->ReceiveChannels[i];
    e.used = 1;
    e.ParID = c.par_id;
    e.chosen = c.chosen;
    e.mode = c.mode;
    // A channel with a ParID but no master matches neither branch: its master and network fields
    // stay 0.
    if (c.par_id != 0 && c.master != nullptr) {
      const MOVIQAXIS_typ* m = c.master;
      e.Master = c.master;
      e.station = static_cast<uint8_t>(m->node);
      std::memcpy(e.MasterName, m->name, sizeof e.MasterName);
      // The copy fills all 48 bytes, so the last is overwritten to terminate a name of full
      // length.
      e.MasterName[sizeof e.MasterName - 1] = 0;
      e.MasterChannel = static_cast<uint8_t>(m->channel + 1);
      e.NetworkType = m->network_type;
      e.NetworkIndex = m->if_index;
    } else if (c.par_id == 0) {
      e.station = c.station;
      e.BitOffset = c.bit_offset;
      e.DataType = c.data_type;
    }
  }
  // With 2 channels configured, 5 - 2 = 3 are free.
  b->FreeReceiveChannels = static_cast<uint8_t>(kReceiveChannels - configured);
}

McStep step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  if (b->State != mcGTI_LIST) return block_fail(f, mcERR_INVALID_INPUT);
  *f.busy = 1;
  const McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr || obj->mc_mod == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  const uint16_t init = initDone(b->LatchedAxis);
  if (init >= mcERR_FB_FIRST) return block_fail(f, init);
  // 0 means the initialisation is not finished; values from mcERR_FB_FIRST up were taken as errors
  // above.
  if (init == 0) return McStep::kWait;
  if (lockPositionSend(b->LatchedAxis, &b->SendLockToken) == 0) return McStep::kWait;
  // While this waits, the send lock's token stays in the instance, so leave or the error path can
  // still return it.
  if (lockPositionReceive(b->LatchedAxis, &b->ReceiveLockToken) == 0) return McStep::kWait;
  list(b, obj);
  release_locks(b);
  return block_finish(f);
}

void leave(McBlockFrame& /*f*/, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  release_locks(b);
  clear_listing(b);
}

constexpr McBlockOps kOps{start, step, leave};

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_GetParIDTransferInfo(MC_ZK_GetParIDTransferInfo_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind_kept_fields(f, b, mc::mcFB_TRANSFER_INFO, mc::mcGTI_DONE);
  f.axis = b->Axis;
  f.latched = &b->LatchedAxis;
  mc::run_block_frame(f, mc::kOps, b);
  // The network check may end the listing while it waits for a lock.
  if (b->State == mc::mcFB_ERROR) mc::release_locks(b);
  // Copied after the frame and the release, so it holds the Busy this call ends with.
  b->BusyKept = b->Busy;
}
