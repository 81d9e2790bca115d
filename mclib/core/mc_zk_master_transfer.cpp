// MC_ZK_InitMasterParIDTransfer and MC_ZK_InitReceiveParID (see
// mc_zk_master_transfer.h).
#include "mc_zk_master_transfer.h"

#include "mc_block_frame.h"
#include "mc_block_kept.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_master_send.h"
#include "mc_parid_service.h"

namespace mc {

namespace {

constexpr uint8_t kSendChannels = 3;
constexpr uint8_t kReceiveChannels = 5;
constexpr uint8_t kInterpolationModes = 4;  // highest mode
constexpr uint16_t kCan = 0;
// The drive's cyclic-position ParIDs of the receive channels 1 to 5.
constexpr uint16_t kCyclicPosition[kReceiveChannels] = {542, 543, 548, 902, 903};

uint16_t cyclic_position(uint8_t index) {
  return index < kReceiveChannels ? kCyclicPosition[index] : 0;
}

// ---- MC_ZK_InitMasterParIDTransfer ----

using Transfer = MC_ZK_InitMasterParIDTransfer_typ;

// The locks the engine keeps between calls go back when the block leaves a
// set-up it does not finish.
void release_transfer_locks(Transfer* b) {
  if (b->MasterParListToken != 0) {
    if (McObj* m = mc_obj_of(b->LatchedMaster)) unlockMcObjParArray(m, b->MasterParListToken);
  }
  if (b->SlaveParListToken != 0) {
    if (McObj* s = mc_obj_of(b->LatchedSlave)) unlockMcObjParArray(s, b->SlaveParListToken);
  }
  if (b->SendLockToken != 0) unlockPositionSend(b->LatchedMaster, b->SendLockToken);
  if (b->ReceiveLockToken != 0) unlockPositionReceive(b->LatchedSlave, b->ReceiveLockToken);
  b->MasterParListToken = b->SlaveParListToken = b->SendLockToken = b->ReceiveLockToken = 0;
}

uint16_t transfer_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Transfer*>(instance);
  uint16_t error_id = 0;
  if (axisValid(b->Master, nullptr, &error_id) == 0) return error_id;
  if (axesLinkable(b->Master, b->Slave) == 0) return mcERR_AXIS_INVALID;
  // A channel number the drive does not have is refused at once, and so is
  // the ParID of the drive's error answer, which is never a parameter.
  if (b->SlaveChannel > kReceiveChannels || b->MasterParID == mcPARID_FAILED) {
    return mcERR_INVALID_INPUT;
  }
  b->LatchedMaster = b->Master;
  b->LatchedMasterParID = b->MasterParID;
  b->SlaveParIDKept = 0;
  b->SendIndex = b->ReceiveIndex = 0;
  b->MasterParListToken = b->SlaveParListToken = b->SendLockToken = b->ReceiveLockToken = 0;
  *f.busy = 1;
  *f.state = mcMSI_STEP_SEND;
  return 0;
}

void transfer_leave(McBlockFrame& /*f*/, void* instance) {
  release_transfer_locks(static_cast<Transfer*>(instance));
}

McStep transfer_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Transfer*>(instance);
  *f.busy = 1;
  if (b->State < mcMSI_STEP_SEND || b->State > mcMSI_STEP_WAIT_RECEIVE) {
    release_transfer_locks(b);
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  McCheckMulti c{};
  c.latched_slave = b->LatchedSlave;
  c.slave = b->Slave;
  c.latched_master = b->LatchedMaster;
  c.master = b->Master;
  c.master_par_id = b->MasterParID;
  c.latched_master_par_id = b->LatchedMasterParID;
  c.flags = mcCHK_MASTER | mcCHK_SLAVE | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP;
  if (CheckFunctMulti(&c) == 0) return McStep::kWait;
  if (c.result != 0) {
    release_transfer_locks(b);
    return block_fail(f, c.result);
  }
  MasterSendRequest r{};
  r.receive_channel = b->SlaveChannel;
  r.master = b->LatchedMaster;
  r.slave = b->LatchedSlave;
  r.par_id = b->LatchedMasterParID;
  r.send_index = b->SendIndex;
  r.receive_index = b->ReceiveIndex;
  r.step = b->State;
  r.master_list_token = b->MasterParListToken;
  r.slave_list_token = b->SlaveParListToken;
  r.send_token = b->SendLockToken;
  r.receive_token = b->ReceiveLockToken;
  r.command = b->Execute;
  r.latched_command = b->LatchedExecute;
  const uint16_t result = MasterSendInit(&r, mcFB_INIT_MASTER_TRANSFER);
  b->SendIndex = r.send_index;
  b->ReceiveIndex = r.receive_index;
  b->State = r.step;
  b->MasterParListToken = r.master_list_token;
  b->SlaveParListToken = r.slave_list_token;
  b->SendLockToken = r.send_token;
  b->ReceiveLockToken = r.receive_token;
  switch (result) {
    case mcMSI_DONE:
      // A CAN slave reads the value on the send channel's index.
      b->SlaveParIDKept = cyclic_position(b->LatchedMaster->network_type == kCan ? r.send_index
                                                                                 : r.receive_index);
      return block_finish(f, McTraceFbExecuted);
    case mcMSI_SAME_CHANNEL: {
      // No list goes to the drive, so nothing else would find out that the
      // slave is handed a ParID no drive has: the manager's ParID table is
      // asked for it.
      if (b->LatchedMasterParID != 0) {
        ParIDInfoRecord info{b->LatchedMasterParID, 0, 0, 0};
        const uint16_t known = GetParIDInfo(globals().nc_list, &info, 0);
        if (known == mcNC_RETRY) return McStep::kWait;
        if (known != 0 || info.DataType == mcPARID_UNKNOWN || info.Length == mcPARID_UNKNOWN) {
          release_transfer_locks(b);
          return block_fail(f, mcERR_INVALID_INPUT);
        }
      }
      const McObj* m = mc_obj_of(b->LatchedMaster);
      b->SlaveParIDKept = b->LatchedMasterParID != 0 ? b->LatchedMasterParID
                          : m != nullptr             ? m->par_id_table[0]
                                                     : 0;
      return block_finish(f, McTraceFbExecuted);
    }
    case mcMSI_FAILED:
      return block_fail(f, r.error_id);
    case mcMSI_RESTART:
      release_transfer_locks(b);
      b->State = mcFB_IDLE;
      return McStep::kNext;
    case mcMSI_BUSY:
      return McStep::kWait;
    default:
      // The drive's parameter list for the send channel was refused; the
      // block has no aborted output, so it reports the failed transfer.
      release_transfer_locks(b);
      return block_fail(f, mcERR_PAR_LIST_TRANSFER);
  }
}

constexpr McBlockOps kTransferOps{transfer_start, transfer_step, transfer_leave};

// ---- MC_ZK_InitReceiveParID ----

using Receive = MC_ZK_InitReceiveParID_typ;

void release_receive_locks(Receive* b) {
  if (b->ReceiveLockToken != 0) unlockPositionReceive(b->LatchedAxis, b->ReceiveLockToken);
  b->ReceiveLockToken = 0;
}

uint16_t receive_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Receive*>(instance);
  if (b->ParID == 0 && b->SendChannel == 0) return mcERR_INVALID_INPUT;
  if (b->InterpolationMode > kInterpolationModes || b->SendChannel > kSendChannels ||
      b->ReceiveChannel > kReceiveChannels) {
    return mcERR_INVALID_INPUT;
  }
  b->LatchedParID = b->ParID;
  b->LatchedInterpolationMode = b->InterpolationMode;
  b->SendChannelNumber = b->SendChannel;
  b->ReceiveChannelNumber = b->ReceiveChannel;
  b->LatchedMaster = nullptr;
  b->ReceiveParIDKept = 0;
  b->SendIndex = b->ReceiveIndex = 0;
  b->ParListToken = b->ReceiveLockToken = 0;
  *f.busy = 1;
  *f.state = mcIRP_MASTER;
  return 0;
}

// The manager's object of the axis structure, when it is one of its listed
// objects; null for an address that names none.
const NcObjRecord* listed_header(const MOVIQAXIS_typ* axis) {
  const NcList* list = globals().nc_list;
  for (const NcObjRecord* o = list != nullptr ? list->first_object : nullptr; o != nullptr;
       o = o->next) {
    if (o->user == axis) return o;
  }
  return nullptr;
}

// The master and the send channel to receive from.
McStep receive_master(McBlockFrame& f, Receive* b) {
  const uint16_t init = initDone(b->LatchedAxis);
  if (init >= mcERR_FB_FIRST) return block_fail(f, init);
  if (init == 0) return McStep::kWait;
  if (b->Master == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  const NcObjRecord* h = listed_header(b->Master);
  if (h != nullptr && h->cnc_number != 0) {
    // An axis of another owner: only the send channel it names is known.
    if (b->SendChannelNumber == 0) return block_fail(f, mcERR_INVALID_INPUT);
  } else {
    uint16_t error_id = 0;
    if (axisValid(b->Master, nullptr, &error_id) == 0) return block_fail(f, error_id);
    if (b->SendChannelNumber == 0) {
      b->SendChannelNumber = FindMasterSendChannel(b->Master, b->LatchedParID);
      if (b->SendChannelNumber == 0) return block_fail(f, mcERR_INVALID_INPUT);
    }
  }
  b->LatchedMaster = b->Master;
  b->State = mcMSI_STEP_RECEIVE;
  return McStep::kNext;
}

McStep receive_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Receive*>(instance);
  *f.busy = 1;
  if (b->State == mcIRP_MASTER) return receive_master(f, b);
  if (b->State != mcMSI_STEP_RECEIVE && b->State != mcMSI_STEP_WAIT_RECEIVE) {
    release_receive_locks(b);
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  MasterSendRequest r{};
  r.send_channel = b->SendChannelNumber;
  r.receive_channel = b->ReceiveChannelNumber;
  r.master = b->LatchedMaster;
  r.slave = b->LatchedAxis;
  r.par_id = b->LatchedParID;
  r.send_index = b->SendIndex;
  r.receive_index = b->ReceiveIndex;
  r.step = b->State;
  r.slave_list_token = b->ParListToken;
  r.receive_token = b->ReceiveLockToken;
  r.extra = b->LatchedInterpolationMode;
  r.command = b->Execute;
  r.latched_command = b->LatchedExecute;
  r.receive_only = 1;
  const uint16_t result = MasterSendInit(&r, mcFB_INIT_RECEIVE_PARID);
  b->SendIndex = r.send_index;
  b->ReceiveIndex = r.receive_index;
  b->State = r.step;
  b->ParListToken = r.slave_list_token;
  b->ReceiveLockToken = r.receive_token;
  switch (result) {
    case mcMSI_DONE:
      b->ReceiveParIDKept = cyclic_position(r.receive_index);
      return block_finish(f, McTraceFbExecuted);
    case mcMSI_BUSY:
      return McStep::kWait;
    case mcMSI_FAILED:
      return block_fail(f, r.error_id);
    default:
      // The master is served by the axis's own drive channel: there is
      // nothing to receive.
      release_receive_locks(b);
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

void receive_leave(McBlockFrame& /*f*/, void* instance) {
  release_receive_locks(static_cast<Receive*>(instance));
}

constexpr McBlockOps kReceiveOps{receive_start, receive_step, receive_leave};

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_InitMasterParIDTransfer(MC_ZK_InitMasterParIDTransfer_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind_kept_fields(f, b, mc::mcFB_INIT_MASTER_TRANSFER, mc::mcIMT_DONE);
  f.axis = b->Slave;
  f.master = b->Master;
  f.latched = &b->LatchedSlave;
  f.latched_master = &b->LatchedMaster;
  f.par_list_token = &b->SlaveParListToken;
  mc::run_block_frame(f, mc::kTransferOps, b);
  // A set-up that ended without the engine (the network went down) gives
  // its locks back at once.
  if (b->State == mc::mcFB_ERROR) mc::release_transfer_locks(b);
  b->SlaveParID = b->Done != 0 ? b->SlaveParIDKept : 0;
}

extern "C" void MC_ZK_InitReceiveParID(MC_ZK_InitReceiveParID_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind_kept_fields(f, b, mc::mcFB_INIT_RECEIVE_PARID, mc::mcIMT_DONE);
  f.axis = b->Axis;
  f.latched = &b->LatchedAxis;
  f.par_list_token = &b->ParListToken;
  mc::run_block_frame(f, mc::kReceiveOps, b);
  if (b->State == mc::mcFB_ERROR) mc::release_receive_locks(b);
  b->BusyKept = b->Busy;
  b->ReceiveParID = b->Done != 0 ? b->ReceiveParIDKept : 0;
}
