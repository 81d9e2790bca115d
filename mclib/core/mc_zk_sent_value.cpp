// MC_ZK_ReceiveParIDOnPLC and MC_ZK_ReadCyclicPosition (see mc_zk_sent_value.h).
#include "mc_zk_sent_value.h"

#include <cstring>

#include "mc_block_frame.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr uint8_t kSendChannels = 3;
constexpr uint16_t kNetCan = 0;
constexpr uint8_t kSentBytes = 8;  // {i32 whole, f32 fraction} per send channel

int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The 8 bytes the drive sends on send channel `index`, read from the drive
// channel's drive-to-drive send data; false (nothing read) while those data
// do not reach that far.
bool read_sent(const MOVIQAXIS_typ* axis, uint32_t index, int32_t* whole, float* fraction) {
  const NcModCycCfg* d = drv_send_cfg(mc_obj_of(axis));
  if (d == nullptr || d->drv2drv_data == nullptr || index >= kSendChannels ||
      (index + 1) * kSentBytes > d->drv2drv_length) {
    return false;
  }
  const uint8_t* p = d->drv2drv_data + index * kSentBytes;
  std::memcpy(whole, p, sizeof *whole);
  std::memcpy(fraction, p + sizeof *whole, sizeof *fraction);
  return true;
}

// ---- MC_ZK_ReceiveParIDOnPLC ----

using OnPlc = MC_ZK_ReceiveParIDOnPLC_typ;

enum : uint8_t { kOnPlcStartup = 1 };

uint16_t on_plc_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<OnPlc*>(instance);
  if (b->LatchedAxis->network_type == kNetCan) return mcERR_NOT_ON_CAN;
  if (b->ParID == 0 && b->SendChannel == 0) return mcERR_INVALID_INPUT;
  b->LatchedParID = b->ParID;
  b->LatchedMode = b->Mode;
  b->ValidKept = 0;
  *f.busy = 1;
  b->State = kOnPlcStartup;
  return 0;
}

// After the axis start-up: the inputs checked, the send channel found and
// the axis's period offset taken.
McStep on_plc_startup(McBlockFrame& f, OnPlc* b) {
  *f.busy = 1;
  const uint16_t init = initDone(b->LatchedAxis);
  if (init >= mcERR_FB_FIRST) return block_fail(f, init);
  if (init == 0) return McStep::kWait;
  if (b->LatchedMode > 1 || b->SendChannel > kSendChannels) {
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  // No channel sends the ParID: there is nothing to read (the block never
  // reads outside the three send channels).
  const uint8_t channel = b->SendChannel != 0
                              ? b->SendChannel
                              : FindMasterSendChannel(b->LatchedAxis, b->LatchedParID);
  if (channel == 0) return block_fail(f, mcERR_INVALID_INPUT);
  b->SendIndex = static_cast<uint8_t>(channel - 1);
  const McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  b->ReinitCount = obj->modulo.reinit_count;
  b->PeriodOffset = obj->modulo.act_period_offset;
  b->State = mcSENT_READING;
  f.event = McTraceFbExecuted;
  return McStep::kNext;
}

McStep on_plc_read(McBlockFrame& f, OnPlc* b) {
  if (b->Enable == 0) return block_disable(f);
  // The axis and the inputs that name the value must stay what the block
  // took while Enable stays TRUE (29208, 29275): it would otherwise show
  // Valid for another value than the one asked for.
  const uint8_t channel = static_cast<uint8_t>(b->SendIndex + 1);
  McCheckSingle check{};
  check.latched = b->LatchedAxis;
  check.axis = b->Axis;
  check.input[0][0] = b->ParID;
  check.input[0][1] = b->LatchedParID;
  check.input[1][0] = b->Mode;
  check.input[1][1] = b->LatchedMode;
  check.input[2][0] = b->SendChannel != 0 ? b->SendChannel : channel;
  check.input[2][1] = channel;
  check.flags = mcCHK_AXIS_CHANGED | mcCHK_INPUT1 | mcCHK_INPUT2 | mcCHK_INPUT3;
  if (block_admit(f, check) == McAdmit::kRefused) return McStep::kNext;
  const McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  *f.busy = 1;
  if (!read_sent(b->LatchedAxis, b->SendIndex, &b->RawWhole, &b->RawFraction)) {
    b->ValidKept = 0;
    return McStep::kWait;
  }
  b->ValidKept = 1;
  if (b->LatchedMode == 0) {
    b->Value = b->RawWhole;
    b->ValueFraction = b->RawFraction;
  } else {
    sent_position(obj->modulo, b->RawWhole, b->RawFraction, &b->PeriodOffset, &b->ReinitCount,
                  &b->Value, &b->ValueFraction);
  }
  return McStep::kWait;
}

McStep on_plc_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<OnPlc*>(instance);
  switch (b->State) {
    case kOnPlcStartup:
      if (b->Enable == 0) return block_disable(f);
      return on_plc_startup(f, b);
    case mcSENT_READING:
      return on_plc_read(f, b);
    default:
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

constexpr McBlockOps kOnPlcOps{on_plc_start, on_plc_step};

// ---- MC_ZK_ReadCyclicPosition ----

using ReadPos = MC_ZK_ReadCyclicPosition_typ;

enum : uint8_t { kReadStartup = 1 };

uint16_t read_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<ReadPos*>(instance);
  if (b->LatchedAxis->network_type == kNetCan) return mcERR_NOT_ON_CAN;
  b->LatchedParID = b->ParID;
  b->ValidKept = 0;
  *f.busy = 1;
  b->State = kReadStartup;
  return 0;
}

void release_send_lock(ReadPos* b) {
  if (b->SendLockToken != 0) unlockPositionSend(b->LatchedAxis, b->SendLockToken);
  b->SendLockToken = 0;
}

void read_leave(McBlockFrame& /*f*/, void* instance) {
  release_send_lock(static_cast<ReadPos*>(instance));
}

// States 2 and 4: the drive is set up to send the value.
McStep read_set_up(McBlockFrame& f, ReadPos* b) {
  MasterSendRequest r{};
  r.master = b->LatchedAxis;
  r.par_id = b->LatchedParID;
  r.send_index = static_cast<uint8_t>(b->SendIndex);
  r.step = b->State;
  r.master_list_token = b->ParListToken;
  r.send_token = b->SendLockToken;
  r.enable = b->Enable;
  r.command = b->Enable;
  r.latched_command = 1;  // no Execute to restart on
  r.send_only = 1;
  const uint16_t result = MasterSendInit(&r, mcFB_READ_CYCLIC_POSITION);
  b->SendIndex = r.send_index;
  b->State = r.step;
  b->ParListToken = r.master_list_token;
  b->SendLockToken = r.send_token;
  switch (result) {
    case mcMSI_DONE: {
      const McObj* obj = mc_obj_of(b->LatchedAxis);
      if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
      b->PeriodOffset = obj->modulo.act_period_offset;
      b->State = mcSENT_READING;
      return McStep::kNext;
    }
    case mcMSI_FAILED:
      return block_fail(f, r.error_id);
    case mcMSI_RELEASED:
      release_send_lock(b);
      return block_disable(f);
    default:
      return McStep::kWait;
  }
}

McStep read_position(McBlockFrame& f, ReadPos* b) {
  if (b->Enable == 0) return block_disable(f);
  McCheckSingle check{};
  check.latched = b->LatchedAxis;
  check.axis = b->Axis;
  // A ParID changed while Enable stays TRUE is refused (29275).
  check.input[0][0] = b->ParID;
  check.input[0][1] = b->LatchedParID;
  check.flags = mcCHK_AXIS_CHANGED | mcCHK_INPUT1 | mcCHK_SEND_CHANNEL;
  check.slot = static_cast<uint8_t>(b->SendIndex);
  const McAdmit admitted = block_admit(f, check);
  if (admitted == McAdmit::kRefused) return McStep::kNext;
  *f.busy = 1;
  if (admitted == McAdmit::kStay) return McStep::kWait;
  const McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  // A position that is not yet known is not shown as valid.
  if (obj->position_pending != 0 ||
      !read_sent(b->LatchedAxis, b->SendIndex, &b->RawWhole, &b->RawFraction)) {
    b->ValidKept = 0;
    return McStep::kWait;
  }
  b->ValidKept = 1;
  sent_position(obj->modulo, b->RawWhole, b->RawFraction, &b->PeriodOffset, &b->ReinitCount,
                &b->Position, &b->PositionFraction);
  return McStep::kWait;
}

McStep read_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<ReadPos*>(instance);
  switch (b->State) {
    case kReadStartup: {
      if (b->Enable == 0) return block_disable(f);
      *f.busy = 1;
      const uint16_t init = initDone(b->LatchedAxis);
      if (init >= mcERR_FB_FIRST) return block_fail(f, init);
      if (init == 0) return McStep::kWait;
      const McObj* obj = mc_obj_of(b->LatchedAxis);
      if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
      b->ReinitCount = obj->modulo.reinit_count;
      b->SendIndex = 0;
      b->State = mcMSI_STEP_SEND;
      return McStep::kNext;
    }
    case mcMSI_STEP_SEND:
    case mcMSI_STEP_WAIT_SEND:
      *f.busy = 1;
      return read_set_up(f, b);
    case mcSENT_READING:
      return read_position(f, b);
    default:
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

constexpr McBlockOps kReadOps{read_start, read_step, read_leave};

// The frame of both blocks: Enable, Valid and the kept copies.
template <class Block>
McBlockFrame sent_frame(Block* b, uint16_t fb) {
  McBlockFrame f;
  f.fb_number = fb;
  f.kind = mcFRAME_ENABLE;
  f.finished_state = mcFB_FINISHED;  // never reached: both read until Enable falls
  f.axis = b->Axis;
  f.trigger = b->Enable;
  f.latched = &b->LatchedAxis;
  f.state = &b->State;
  f.prev_trigger = &b->LatchedEnable;
  f.edge_latch = &b->edge;
  f.error_id = &b->ErrorID;
  f.error = &b->Error;
  f.error_id_copy = &b->ErrorNumber;
  f.error_copy = &b->ErrorKept;
  f.done = &b->Valid;
  f.done_copy = &b->ValidKept;
  f.busy = &b->Busy;
  return f;
}

// Valid after the call: the kept copy, cleared by an error.
template <class Block>
void keep_outputs(Block* b) {
  if (b->State == mcFB_ERROR) b->ValidKept = 0;
  b->Valid = b->ValidKept;
  b->BusyKept = b->Busy;
}

}  // namespace

void sent_position(const McModuloData& m, int32_t whole, float fraction, int32_t* offset,
                   uint16_t* count, int32_t* value, float* value_fraction) {
  double d = 0.0;
  if (m.period > 0) {
    if (m.reinit_count != *count) {
      *offset = m.act_period_offset;
      *count = m.reinit_count;
    }
    // The sum is formed in single precision, as the drive's value is; the
    // period corrections in double.
    d = static_cast<double>(static_cast<float>(wrap_sub(whole, *offset)) + fraction);
    const auto period = static_cast<double>(m.period);
    if (d >= period) {
      *offset = wrap_add(*offset, m.period);
      d -= period;
    } else if (d < 0.0) {
      *offset = wrap_sub(*offset, m.period);
      d += period;
    }
  } else {
    d = static_cast<double>(static_cast<float>(whole) + fraction);
  }
  const double units = d * m.inv_factor_f64;
  *value = f64_to_i32(units);
  *value_fraction = static_cast<float>(units - static_cast<double>(*value));
}

}  // namespace mc

extern "C" void MC_ZK_ReceiveParIDOnPLC(MC_ZK_ReceiveParIDOnPLC_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f = mc::sent_frame(b, mc::mcFB_RECEIVE_PARID_ON_PLC);
  mc::run_block_frame(f, mc::kOnPlcOps, b);
  mc::keep_outputs(b);
}

extern "C" void MC_ZK_ReadCyclicPosition(MC_ZK_ReadCyclicPosition_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f = mc::sent_frame(b, mc::mcFB_READ_CYCLIC_POSITION);
  f.par_list_token = &b->ParListToken;
  mc::run_block_frame(f, mc::kReadOps, b);
  // A set-up that ended without the engine (the network went down) gives
  // its send lock back at once.
  if (b->State == mc::mcFB_ERROR) mc::release_send_lock(b);
  mc::keep_outputs(b);
}
