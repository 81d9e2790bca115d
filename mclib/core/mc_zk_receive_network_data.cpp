// MC_ZK_InitReceiveNetworkData (see mc_zk_receive_network_data.h).
#include "mc_zk_receive_network_data.h"

#include "mc_block_frame.h"
#include "mc_block_kept.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_master_send.h"

namespace mc {

namespace {

using Instance = MC_ZK_InitReceiveNetworkData_typ;

constexpr uint8_t kReceiveChannels = 5;
constexpr uint8_t kInterpolationModes = 5;  // 0..4
// The drive's cyclic-position ParIDs of the receive channels 1 to 5.
constexpr uint16_t kCyclicPosition[kReceiveChannels] = {542, 543, 548, 902, 903};

void release_locks(Instance* b) {
  if (McObj* obj = mc_obj_of(b->LatchedAxis); obj != nullptr) {
    if (b->ParListToken != 0) unlockMcObjParArray(obj, b->ParListToken);
    if (b->ReceiveLockToken != 0) unlockPositionReceive(b->LatchedAxis, b->ReceiveLockToken);
  }
  b->ParListToken = b->ReceiveLockToken = 0;
}

uint16_t start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  // A mode or channel the drive does not have is refused before anything
  // is sent to it.
  if (b->InterpolationMode >= kInterpolationModes || b->ReceiveChannel > kReceiveChannels) {
    return mcERR_INVALID_INPUT;
  }
  b->LatchedStation = b->Station;
  b->LatchedBitOffset = b->BitOffset;
  b->LatchedDataType = b->DataType;
  b->LatchedMode = b->InterpolationMode;
  b->ReceiveChannelNumber = b->ReceiveChannel;
  b->ReceiveParIDKept = 0;
  b->ReceiveIndex = 0;
  b->ParListToken = b->ReceiveLockToken = 0;
  *f.busy = 1;
  *f.state = mcMSI_STEP_RECEIVE;
  return 0;
}

void leave(McBlockFrame& /*f*/, void* instance) { release_locks(static_cast<Instance*>(instance)); }

McStep step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  *f.busy = 1;
  if (b->State == mcMSI_STEP_RECEIVE) {
    const uint16_t init = initDone(b->LatchedAxis);
    if (init >= mcERR_FB_FIRST) return block_fail(f, init);
    if (init == 0) return McStep::kWait;
  } else if (b->State != mcMSI_STEP_WAIT_RECEIVE) {
    release_locks(b);
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  ReceiveNetworkRequest r{};
  r.bit_offset = b->LatchedBitOffset;
  r.data_type = b->LatchedDataType;
  r.station = b->LatchedStation;
  r.receive_channel = b->ReceiveChannelNumber;
  r.axis = b->LatchedAxis;
  r.receive_index = b->ReceiveIndex;
  r.step = b->State;
  r.list_token = b->ParListToken;
  r.receive_token = b->ReceiveLockToken;
  r.mode = b->LatchedMode;
  const uint16_t result = ReceiveNetworkDataInit(&r, mcFB_INIT_RECEIVE_NETWORK_DATA);
  b->ReceiveIndex = r.receive_index;
  b->State = r.step;
  b->ParListToken = r.list_token;
  b->ReceiveLockToken = r.receive_token;
  switch (result) {
    case mcMSI_DONE:
      if (r.receive_index >= kReceiveChannels) return block_fail(f, mcERR_INVALID_INPUT);
      b->ReceiveParIDKept = kCyclicPosition[r.receive_index];
      return block_finish(f, McTraceFbExecuted);
    case mcMSI_FAILED:
      return block_fail(f, r.error_id);
    default:
      return McStep::kWait;
  }
}

constexpr McBlockOps kOps{start, step, leave};

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_InitReceiveNetworkData(MC_ZK_InitReceiveNetworkData_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind_kept_fields(f, b, mc::mcFB_INIT_RECEIVE_NETWORK_DATA, mc::mcIRND_DONE);
  f.axis = b->Axis;
  f.latched = &b->LatchedAxis;
  f.par_list_token = &b->ParListToken;
  mc::run_block_frame(f, mc::kOps, b);
  // A set-up that ended without the engine (the network went down) gives
  // its locks back at once.
  if (b->State == mc::mcFB_ERROR) mc::release_locks(b);
  b->BusyKept = b->Busy;
  b->ReceiveParID = b->Done != 0 ? b->ReceiveParIDKept : 0;
}
