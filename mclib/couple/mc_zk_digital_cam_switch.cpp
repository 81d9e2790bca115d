// MC_ZK_DigitalCamSwitch (see mc_zk_digital_cam_switch.h).
#include "mc_zk_digital_cam_switch.h"

#include <cmath>
#include <cstring>

#include "mc_cam_switch.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_move_list.h"
#include "mc_read.h"
#include "mc_vkl.h"

namespace mc {

namespace {

using Block = MC_ZK_DigitalCamSwitch_typ;

constexpr uint16_t kFb = mcFB_ZK_DIGITAL_CAM_SWITCH;
constexpr uint16_t kPoints = 64;
constexpr uint16_t kRecordLimit = 126;   // before a point or a record, a fuller list is sent
constexpr uint16_t kConnectLimit = 95;   // room for the connections after the last record
constexpr uint16_t kCamconPositiveOnly = 18;
constexpr uint8_t kNoUser = 0xFF;
constexpr uint32_t kChecks = mcCHK_MASTER | mcCHK_SLAVE | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP;

// Bit-block parameters: per input b (1..8) its mask, shift and input ParID,
// the packed result as u8 and the result of input b.
constexpr uint8_t kBitMode = 0;
// For input 3 the four functions give mask 3, shift 11, input 19 and result 29. The groups 1..8,
// 9..16, 17..24 and 27..34 stay apart only while b is within 1..8.
constexpr uint8_t bit_mask(uint8_t b) { return b; }
constexpr uint8_t bit_shift(uint8_t b) { return static_cast<uint8_t>(8 + b); }
constexpr uint8_t bit_input(uint8_t b) { return static_cast<uint8_t>(16 + b); }
constexpr uint8_t kBitPacked = 25;
constexpr uint8_t bit_result(uint8_t b) { return static_cast<uint8_t>(26 + b); }
constexpr uint16_t kBitPack = 4;
constexpr uint16_t kBitMaskShift = 9;

using Next = SwitchNext;
using Call = SwitchCall<Block>;
static_assert(mcCAMSWITCH_ERROR_STEP == mcZDCS_ERROR);

McObj* slave_obj(const Block* b) { return mc_obj_of(b->LatchedSlave); }
McMod* slave_mod(const Block* b) { return slave_obj(b)->mc_mod; }
uint32_t master_factor(const Block* b) { return mc_obj_of(b->LatchedMaster)->modulo.factor; }
bool has_output(const Block* b) { return b->LatchedModule != 0 && b->LatchedChannel != 0; }
bool has_par_output(const Block* b) { return b->LatchedOutputParID != 0; }
// The bit block that gates the digital output: 2 with both outputs.
uint8_t output_block(const Block* b) { return has_par_output(b) ? 2 : 1; }

void u8_entry(ListBuild& l, uint16_t id, uint8_t v) { l.command(id, &v, sizeof v); }
void u16_entry(ListBuild& l, uint16_t id, uint16_t v) { l.command(id, &v, sizeof v); }
void u32_entry(ListBuild& l, uint16_t id, uint32_t v) { l.command(id, &v, sizeof v); }
void i32_entry(ListBuild& l, uint16_t id, int32_t v) { l.command(id, &v, sizeof v); }
void f32_entry(ListBuild& l, uint16_t id, float v) { l.command(id, &v, sizeof v); }

uint16_t camcon(const Block* b, uint8_t p) { return camcon_par(b->CamconSlot, p); }
// block counts within this instance's layout, not among the drive's slots: 0 packs the states, 1
// and where needed 2 gate the outputs. BitBlockSlot turns it into the real slot and is filled by
// step_bit_numbers.
uint16_t bit_par(const Block* b, uint8_t block, uint8_t p) {
  return VklParID(mcVKL_BIT, static_cast<uint8_t>(b->BitBlockSlot[block]), p);
}

Next fail(Call& c, uint16_t error) { return switch_fail(c, error); }

// Lists may have reached the drive: the switch goes off first.
Next fail_switched(Call& c, uint16_t error) {
  return switch_fail_after_off(c, error, mcZDCS_SWITCH_OFF);
}

// The flag mirrors the McObj lock that open_list or step_send took, so the unlock happens once and
// not after post_switch_list has already given the lock up.
void release_object(Block* b) {
  if (b->ObjectLocked != 0) unlockMcObj(slave_obj(b));
  b->ObjectLocked = 0;
}

void release_list(Block* b) {
  release_object(b);
  release_switch_list(slave_obj(b), &b->SlaveListToken);
  b->ListOpen = 0;
  b->EntryCount = 0;
}

// Each token is cleared once its lock is returned, so step_error can run this call after call
// without unlocking twice. The user slot is not a lock and goes back through free_user.
void release_locks(Block* b) {
  release_list(b);
  if (McObj* m = mc_obj_of(b->LatchedMaster); m != nullptr && b->MasterListToken != 0) {
    unlockMcObjParArray(m, b->MasterListToken);
  }
  b->MasterListToken = 0;
  if (McObj* o = slave_obj(b); o != nullptr && b->CyclicToken != 0) {
    unlockCyclData(o->mc_mod, b->CyclicToken);
  }
  b->CyclicToken = 0;
  if (b->SendToken != 0) unlockPositionSend(b->LatchedMaster, b->SendToken);
  if (b->ReceiveToken != 0) unlockPositionReceive(b->LatchedSlave, b->ReceiveToken);
  b->SendToken = b->ReceiveToken = 0;
}

// Only the in_use mark goes; camcon_slot keeps its entry, so the next instance that gets this user
// slot takes over the cam controller already allocated instead of using up another one.
void free_user(Block* b) {
  if (b->UserSlot < mcCAMSHARE_USERS && slave_obj(b) != nullptr) {
    slave_mod(b)->cam_share_users.in_use[b->UserSlot] = 0;
  }
  b->UserSlot = kNoUser;
}

void latch_options(Block* b) {
  b->LatchedOptions = McZkCamTrackOptions{b->OnCompensation, b->OffCompensation, b->FilterTime,
                                          b->Hysteresis, b->PositiveDirectionOnly};
}

// The track options as the lists carry them: finite seconds and a finite
// hysteresis in drive units.
uint16_t check_options(const McZkCamTrackOptions& t, uint32_t factor) {
  if (!std::isfinite(t.OnCompensation) || !std::isfinite(t.OffCompensation) ||
      !std::isfinite(t.FilterTime)) {
    return mcERR_INVALID_INPUT;
  }
  return check_track_options(t.Hysteresis, factor);
}

uint16_t check_record(const McZkCamRecord& r, uint32_t factor) {
  return check_switch_points(r.FirstOnPosition, r.LastOnPosition, kPoints, factor);
}

// Period, interval start, every record and the options: nothing NaN or
// beyond the drive's ranges reaches a list.
uint16_t check_inputs(const Block* b) {
  // Works on InputCopy and the latched values, so step_idle has to fill them first. The computed
  // timing and start are dropped here; step_connect computes them again and relies on this check
  // for their success.
  const McObj& m = *mc_obj_of(b->LatchedMaster);
  CamSwitchTiming timing{};
  int32_t start = 0;
  if (const uint16_t e = cam_switch_timing(m, b->InputCopy.Period, &timing); e != 0) return e;
  if (const uint16_t e = master_drive_position(m, b->InputCopy.IntervalStart, &start); e != 0) {
    return e;
  }
  for (const McZkCamRecord& r : b->InputCopy.Records) {
    if (const uint16_t e = check_record(r, m.modulo.factor); e != 0) return e;
  }
  if (b->LatchedRecordIndex >= mcCAMCON_RECORDS) return mcERR_INVALID_INPUT;
  return check_options(b->LatchedOptions, m.modulo.factor);
}

// Step 0: the axes, the outputs and the inputs latched.
Next step_idle(Call& c) {
  Block* b = c.b;
  b->ValidInternal = b->BusyInternal = b->ErrorInternal = 0;
  b->SelectedInternal = b->LoadedInternal = b->OptionsUpdatedInternal = 0;
  b->TrackStateInternal = b->ActiveRecordInternal = 0;
  b->ErrorNumber = b->PendingError = 0;
  b->SelectLatch = b->LoadLatch = b->OptionsLatch = 0;
  b->SelectRunning = b->LoadRunning = b->OptionsRunning = 0;
  b->BitBlocksNeeded = b->BitBlocksMissing = 0;
  b->RecordWriting = 0;
  b->NextPoint = 0;
  b->UserSlot = kNoUser;
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  // Without a Slave the master axis carries the cam controller too. LatchedSlaveInput keeps the
  // raw input, possibly null, and LatchedSlave the axis really used.
  MOVIQAXIS_typ* slave = b->Master;
  if (b->Slave != nullptr) {
    if (axisValid(b->Slave, b->LatchedSlaveInput, &error) == 0) return fail(c, error);
    slave = b->Slave;
  }
  if (axisValid(b->Master, b->LatchedMaster, &error) == 0) return fail(c, error);
  b->LatchedSlaveInput = b->Slave;
  b->LatchedSlave = slave;
  b->LatchedMaster = b->Master;
  for (MOVIQAXIS_typ* axis : {b->LatchedMaster, b->LatchedSlave}) {
    const uint16_t done = initDone(axis);
    if (done == 0) {
      b->BusyInternal = 1;
      return Next::kEnd;
    }
    if (done != 1) return fail(c, done);
  }
  b->BitBlocksNeeded = 1;
  // A channel or module beyond any drive's is refused even without the other.
  if (b->Channel > 10 || b->Module > 4) return fail(c, mcERR_INVALID_INPUT);
  // The digital output needs both numbers: module 1 with channel 0 passes, but without an output.
  // One block packs the states and each output adds a gate, so OutputParID plus a digital output
  // needs 3 blocks.
  if (b->Module != 0 && b->Channel != 0) {
    if (!io_reference_valid(static_cast<uint8_t>(b->LatchedSlave->hw_kind),
                            McIORef{b->Module, b->Channel}, true)) {
      return fail(c, mcERR_INVALID_INPUT);
    }
    ++b->BitBlocksNeeded;
  }
  if (b->OutputParID != 0) ++b->BitBlocksNeeded;
  // Copies the first bytes of the instance, so the members of InputCopy must mirror the instance's
  // leading inputs in order and type. A member inserted on one side alone would shift those after
  // it.
  std::memcpy(&b->InputCopy, b, sizeof b->InputCopy);
  b->LatchedRecordIndex = b->RecordIndex;
  b->LatchedOutputParID = b->OutputParID;
  b->LatchedModule = b->Module;
  b->LatchedChannel = b->Channel;
  latch_options(b);
  b->SentParIDEnable = b->EnableParIDOutput != 0;
  b->SentOutputEnable = b->EnableOutput != 0;
  b->LatchedReadTrackState = b->ReadTrackState;
  if (const uint16_t e = check_inputs(b); e != 0) return fail(c, e);
  b->BusyInternal = 1;
  b->Step = mcZDCS_MASTER_CHANNEL;
  return Next::kRun;
}

// Steps 2..5: the master position reaches the slave's drive.
Next step_master_channel(Call& c) {
  Block* b = c.b;
  uint16_t error = 0;
  const uint16_t master_par = b->InputCopy.MasterParID;
  switch (cam_switch_master_send(b, b->LatchedSlave, &b->SlaveListToken, master_par, kFb,
                                 &error)) {
    case mcMSI_RELEASED:
      b->Step = mcZDCS_IDLE;
      return Next::kRun;
    case mcMSI_DONE:
      // After a transfer the input is the ParID that camaut_master_source names, even with a
      // MasterParID given; in the same-channel case below a nonzero MasterParID is wired in
      // directly. step_connect writes the result to the cam controller.
      b->InputParID =
          camaut_master_source(b->LatchedMaster, b->LatchedSlave, 0, b->MasterChannelKind);
      b->Step = mcZDCS_CAMCON;
      return Next::kRun;
    case mcMSI_SAME_CHANNEL:
      b->InputParID = master_par != 0 ? master_par
                                      : camaut_master_source(b->LatchedMaster, b->LatchedSlave,
                                                             0, b->MasterChannelKind);
      b->Step = mcZDCS_CAMCON;
      return Next::kRun;
    case mcMSI_FAILED:
      return fail(c, error);
    default:
      return Next::kEnd;
  }
}

// Step 10: a user slot of the drive channel and its cam controller.
Next step_camcon(Call& c) {
  Block* b = c.b;
  if (b->Enable == 0) {
    b->Step = mcZDCS_IDLE;
    return Next::kRun;
  }
  McMod* mod = slave_mod(b);
  // The user table is shared by the instances on this drive channel, so the search and the claim
  // run under the Vkl lock; when it is refused, the step repeats in the next call.
  if (lockMcModVkl(mod) == 0) return Next::kEnd;
  CamSwitchShareUsers& users = mod->cam_share_users;
  uint8_t u = 0;
  while (u < mcCAMSHARE_USERS && users.in_use[u] != 0) ++u;
  uint16_t error = 0;
  if (u == mcCAMSHARE_USERS) {
    error = mcERR_VKL_NOT_FREE;
  } else if (users.camcon_slot[u] != 0) {
    // The table stores the slot plus one so that 0 can mean no cam controller yet: slot 0 is kept
    // as 1 and read back as 0.
    b->CamconSlot = static_cast<uint16_t>(users.camcon_slot[u] - 1);
  } else {
    uint8_t first = 0;
    error = VklFindAlloc(&b->OwnerTag, b->LatchedSlave, kFb, mcVKL_CAMCON, 1, &first);
    if (error == 0) {
      b->CamconSlot = first;
      users.camcon_slot[u] = static_cast<uint16_t>(first + 1);
    }
  }
  if (error == 0) {
    users.in_use[u] = 1;
    b->UserSlot = u;
  }
  unlockMcModVkl(mod);
  if (error != 0) return fail(c, error);
  b->Step = mcZDCS_BIT_NUMBERS;
  return Next::kRun;
}

// Step 12: this instance's input number in each shared bit block.
Next step_bit_numbers(Call& c) {
  Block* b = c.b;
  CamSwitchShareBits& bits = slave_mod(b)->cam_share_bits;
  if (b->BitBlocksNeeded > bits.allocated) {
    b->BitBlocksMissing = static_cast<uint8_t>(b->BitBlocksNeeded - bits.allocated);
    b->Step = mcZDCS_BIT_ALLOC;
    return Next::kRun;
  }
  const uint16_t slot = b->CamconSlot;
  for (uint8_t l = 0; l < mcCAMSHARE_BIT_BLOCKS; ++l) {
    uint8_t& number = bits.bit_number[l][slot];
    // A number is handed out once per cam controller slot and layer and stays with it, so a later
    // run on the same slot finds its old input. With 2 handed out, the next new slot gets 3; 0
    // means none yet.
    if (l < b->BitBlocksNeeded && number == 0) {
      bits.handed_out[l] = static_cast<uint8_t>(bits.handed_out[l] + 1);
      number = bits.handed_out[l];
    }
    b->BitNumber[l] = number;
    b->BitBlockSlot[l] = bits.slot[l];
  }
  b->RecordWriting = 0;
  b->NextPoint = 0;
  b->Step = mcZDCS_RECORDS;
  return Next::kRun;
}

// Step 11: the bit blocks the drive channel does not have yet.
Next step_bit_alloc(Call& c) {
  Block* b = c.b;
  McMod* mod = slave_mod(b);
  if (lockMcModVkl(mod) == 0) return Next::kEnd;
  uint8_t first = 0;
  const uint16_t error = VklAlloc(nullptr, b->LatchedSlave, kFb, mcVKL_BIT, b->BitBlocksMissing,
                                  &first);
  if (error == 0) {
    CamSwitchShareBits& bits = mod->cam_share_bits;
    for (uint8_t i = 0; i < b->BitBlocksMissing; ++i) {
      bits.slot[bits.allocated] = static_cast<uint16_t>(first + i);
      ++bits.allocated;
    }
  }
  unlockMcModVkl(mod);
  if (error != 0) return fail(c, error);
  b->BitBlocksMissing = 0;
  b->Step = mcZDCS_BIT_NUMBERS;
  return Next::kRun;
}

// A list on the slave's ParList: the one being built, or a fresh one
// (false while a lock is refused).
bool open_list(Block* b) {
  if (b->ListOpen != 0) return true;
  McObj* o = slave_obj(b);
  if (!take_switch_list(o, &b->SlaveListToken)) return false;
  b->ListOpen = b->ObjectLocked = 1;
  b->EntryCount = 0;
  return true;
}

ListBuild building(Block* b) {
  // The builder is a local with its own count, so a step has to store l.count back in EntryCount,
  // itself or through send_list, before it leaves, or the entries it added would be lost.
  ListBuild l{slave_obj(b)};
  l.count = b->EntryCount;
  return l;
}

// The built list goes out (step 16), `next` follows its acceptance.
Next send_list(Block* b, const ListBuild& l, uint8_t next) {
  b->EntryCount = l.count;
  b->NextStep = next;
  b->Step = mcZDCS_SEND;
  return Next::kRun;
}

// Step 15: the records, from the one being written up to 4, or the loaded
// record alone; lists are split where they fill up.
Next step_records(Call& c) {
  Block* b = c.b;
  if (!open_list(b)) return Next::kEnd;
  ListBuild l = building(b);
  const uint32_t factor = master_factor(b);
  const uint16_t slot = b->CamconSlot;
  // The created mark comes only with the drive's answer; until then bit 0 of CreatePending stops a
  // second create entry when the step comes round again.
  if (!VklCreated(b->LatchedSlave, mcVKL_CAMCON, slot) && (b->CreatePending & 1) == 0) {
    u16_entry(l, mcPARID_FB_CREATE, camcon(b, kCamconMode));
    b->CreatePending |= 1;
  }
  for (;;) {
    const McZkCamRecord& r = b->InputCopy.Records[b->RecordWriting];
    // A NextPoint of 0 means the record begins, so it is selected for writing and its count opened
    // to 64. When a split record goes on at, say, point 40, both are already on the drive and are
    // not sent again.
    if (b->NextPoint == 0) {
      u8_entry(l, camcon(b, kCamconRecordWritten), b->RecordWriting);
      u16_entry(l, camcon(b, kCamconCount), kPoints);
    }
    const uint16_t end = switch_point_count(r.LastOnPosition, kPoints);
    const uint16_t stop = switch_point_run(l, slot, r.FirstOnPosition, r.LastOnPosition,
                                           b->NextPoint, kPoints, factor, kRecordLimit);
    // The run stopped because the list is full. NextPoint keeps the first point not yet written,
    // and once the drive has accepted this part, step_send_wait leads back here to go on from it.
    if (stop < end) {
      b->NextPoint = stop;
      return send_list(b, l, mcZDCS_RECORDS);
    }
    b->NextPoint = 0;
    if (end > 0) u16_entry(l, camcon(b, kCamconCount), end);
    if (b->LoadRunning != 0) return send_list(b, l, mcZDCS_WORKING);
    if (b->RecordWriting == mcCAMCON_RECORDS - 1) {
      // With up to 95 entries the list stays open and step_connect appends to it, which saves a
      // transfer; with 96 it goes out first and step_connect opens a new one.
      if (l.count > kConnectLimit) return send_list(b, l, mcZDCS_CONNECT);
      b->EntryCount = l.count;
      b->Step = mcZDCS_CONNECT;
      return Next::kRun;
    }
    ++b->RecordWriting;
    if (l.count > kRecordLimit) return send_list(b, l, mcZDCS_RECORDS);
  }
}

void create_bit_blocks(Block* b, ListBuild& l) {
  for (uint8_t k = 0; k < b->BitBlocksNeeded; ++k) {
    // Bit 0 of CreatePending belongs to the cam controller, so the bit blocks 0, 1 and 2 use the
    // flags 2, 4 and 8; mark_created reads them with the same shift.
    const uint8_t flag = static_cast<uint8_t>(2u << k);
    if (!VklCreated(b->LatchedSlave, mcVKL_BIT, b->BitBlockSlot[k]) && (b->CreatePending & flag) == 0) {
      u16_entry(l, mcPARID_FB_CREATE, bit_par(b, k, kBitMode));
      b->CreatePending |= flag;
    }
  }
}

// Input b of a gating bit block: shift 0, the cam controller's value, the
// enable as its mask.
void gate_entries(Block* b, ListBuild& l, uint8_t block, uint8_t enable) {
  // Input number n belongs to this instance's cam controller, so the other inputs of the shared
  // block stay untouched. A mask of 0 holds the result at 0, and changing the enable later takes
  // just the mask entry.
  const uint8_t n = b->BitNumber[block];
  u32_entry(l, bit_par(b, block, bit_shift(n)), 0);
  u16_entry(l, bit_par(b, block, bit_input(n)), camcon(b, kCamconValue));
  u32_entry(l, bit_par(b, block, bit_mask(n)), enable != 0 ? 1u : 0u);
}

uint16_t gate_result(const Block* b, uint8_t block) {
  return bit_par(b, block, bit_result(b->BitNumber[block]));
}

// Step 14: the bit blocks created, the cam controller configured, the
// signal packed and gated to its outputs.
Next step_connect(Call& c) {
  Block* b = c.b;
  if (!open_list(b)) return Next::kEnd;
  ListBuild l = building(b);
  create_bit_blocks(b, l);
  const McObj& m = *mc_obj_of(b->LatchedMaster);
  CamSwitchTiming timing{};
  int32_t start = 0;
  cam_switch_timing(m, b->InputCopy.Period, &timing);
  master_drive_position(m, b->InputCopy.IntervalStart, &start);
  b->SelectionMode = timing.selection_mode;
  const McZkCamTrackOptions& t = b->LatchedOptions;
  // The controller is off while its parameters change and gets its working mode after the record
  // is selected, so it does not switch on a half-written set of values.
  u16_entry(l, camcon(b, kCamconMode), mcCAMCON_OFF);
  u16_entry(l, camcon(b, kCamconInput), b->InputParID);
  // Added as unsigned numbers because the sum may pass the 32-bit limit: unsigned addition wraps
  // round, while signed overflow is undefined in C++.
  i32_entry(l, camcon(b, kCamconStart),
            static_cast<int32_t>(static_cast<uint32_t>(timing.start) + static_cast<uint32_t>(start)));
  i32_entry(l, camcon(b, kCamconInterval), timing.interval);
  f32_entry(l, camcon(b, kCamconOnDelay), t.OnCompensation);
  f32_entry(l, camcon(b, kCamconOffDelay), t.OffCompensation);
  f32_entry(l, camcon(b, kCamconFilter), t.FilterTime);
  // The hysteresis is given in user units: 0.5 with a factor of 10000 is sent as 5000. The delays
  // and the filter time go out as they are.
  f32_entry(l, camcon(b, kCamconHysteresis), t.Hysteresis * static_cast<float>(m.modulo.factor));
  select_record_entries(l, b->CamconSlot, b->LatchedRecordIndex, b->SelectionMode);
  u16_entry(l, camcon(b, kCamconMode),
            t.PositiveDirectionOnly != 0 ? kCamconPositiveOnly : mcCAMCON_POSITION);
  const uint8_t n0 = b->BitNumber[0];
  u32_entry(l, bit_par(b, 0, bit_mask(n0)), 255);
  // Number 3 is shifted by 2, so this instance's state lands in bit 2 of the packed byte, where
  // MC_ZK_DigitalCamSwitch looks for it.
  u32_entry(l, bit_par(b, 0, bit_shift(n0)), static_cast<uint32_t>(n0 - 1));
  u16_entry(l, bit_par(b, 0, bit_input(n0)), camcon(b, kCamconValue));
  u16_entry(l, bit_par(b, 0, kBitMode), kBitPack);
  if (has_par_output(b)) {
    gate_entries(b, l, 1, b->SentParIDEnable);
    // What is written is the ParID of the gate's result, not its present value: the parameter is
    // connected to the gate, and step_switch_off later points it at the constant zero instead.
    u16_entry(l, b->LatchedOutputParID, gate_result(b, 1));
    u16_entry(l, bit_par(b, 1, kBitMode), kBitMaskShift);
  }
  if (has_output(b)) {
    const uint8_t k = output_block(b);
    cam_switch_output_config_entries(l, static_cast<uint8_t>(b->LatchedSlave->hw_kind),
                                     b->LatchedModule, b->LatchedChannel);
    gate_entries(b, l, k, b->SentOutputEnable);
    u16_entry(l, cam_switch_output_par(b->LatchedModule, b->LatchedChannel), gate_result(b, k));
    u16_entry(l, bit_par(b, k, kBitMode), kBitMaskShift);
  }
  // Requests held from before enabling are done with this configuration.
  if (b->SelectRecord != 0) b->SelectLatch = b->SelectRunning = 1;
  // The latch is set together with the running mark, so step_working does not take the held input
  // for a new request, and step_send_wait reports it as done once this list is accepted.
  if (b->LoadRecord != 0) b->LoadLatch = b->LoadRunning = 1;
  if (b->UpdateTrackOptions != 0) b->OptionsLatch = b->OptionsRunning = 1;
  return send_list(b, l, mcZDCS_CYCLIC_READ);
}

// Step 16: the list to the manager; a refused action is tried again.
Next step_send(Call& c) {
  Block* b = c.b;
  McObj* o = slave_obj(b);
  // The lock is gone after a refused post, which gives it up in either case; it is taken again
  // before the same list is offered once more.
  if (b->ObjectLocked == 0) {
    if (lockMcObj(o) == 0) return Next::kEnd;
    b->ObjectLocked = 1;
  }
  const uint16_t r = post_switch_list(b->LatchedSlave, o, b->EntryCount, 1, kFb);
  b->ObjectLocked = 0;
  if (r != 0) return Next::kEnd;
  b->ListOpen = 0;
  b->EntryCount = 0;
  b->Step = mcZDCS_SEND_WAIT;
  return Next::kEnd;
}

void mark_created(Block* b) {
  // Runs after the drive's acceptance; marking earlier would make later lists omit a create entry
  // that the drive never carried out.
  if (b->CreatePending & 1) VklMarkCreated(b->LatchedSlave, mcVKL_CAMCON, b->CamconSlot);
  for (uint8_t k = 0; k < mcCAMSHARE_BIT_BLOCKS; ++k) {
    if (b->CreatePending & (2u << k)) VklMarkCreated(b->LatchedSlave, mcVKL_BIT, b->BitBlockSlot[k]);
  }
  b->CreatePending = 0;
}

// Step 17: the list's answer.
Next step_send_wait(Call& c) {
  Block* b = c.b;
  const int answer = switch_list_answer(slave_obj(b), &b->SlaveListToken);
  if (answer == 0) return Next::kEnd;
  b->EntryCount = 0;
  if (answer < 0) {
    // Nothing counts as created after a refusal, so a later run sends the create entries again.
    b->CreatePending = 0;
    b->SelectRunning = b->LoadRunning = b->OptionsRunning = 0;
    if (b->PendingError != 0) return fail(c, b->PendingError);
    // A refused switch-off: the output may still switch.
    if (b->NextStep == mcZDCS_IDLE) return fail(c, mcERR_PAR_LIST_TRANSFER);
    return fail_switched(c, mcERR_INVALID_INPUT);
  }
  // The switch-off list was accepted, so the error that was held back for it can now show.
  if (b->PendingError != 0) return fail(c, b->PendingError);
  mark_created(b);
  const uint8_t next = b->NextStep;
  // A split record comes back to step 15, so RecordLoaded waits for the acceptance of its last
  // part. A selection or options in the same list are confirmed at that moment too, since their
  // flags wait for step 18 or the cyclic read.
  const bool record_done = next != mcZDCS_RECORDS;
  if (record_done && b->LoadRunning != 0) {
    b->LoadRunning = 0;
    b->LoadedInternal = 1;
  }
  if (next == mcZDCS_WORKING || next == mcZDCS_CYCLIC_READ) {
    if (b->SelectRunning != 0) b->SelectedInternal = 1;
    if (b->OptionsRunning != 0) b->OptionsUpdatedInternal = 1;
    b->SelectRunning = b->OptionsRunning = 0;
  }
  if (next == mcZDCS_IDLE) {
    b->BusyInternal = 0;
    b->ValidInternal = 0;
  }
  b->Step = next;
  return Next::kRun;
}

// Steps 6..8: the active record and the packed switch states read cyclically.
Next step_cyclic_read(Call& c) {
  Block* b = c.b;
  // The offsets found here are the ones MC_ZK_DigitalCamSwitch reads from: ReadOffset1 for the
  // active record, ReadOffset2 for the packed byte, which carries the states of the instances
  // sharing bit block 0.
  const SwitchReadItem items[] = {
      {camcon(b, kCamconActiveRecord), &b->ReadOffset1, &b->ReadRecord1},
      {bit_par(b, 0, kBitPacked), &b->ReadOffset2, &b->ReadRecord2}};
  uint16_t error = 0;
  const uint16_t answer =
      cam_switch_cyclic_read(b, b->LatchedSlave, &b->SlaveListToken, items, kFb, &error);
  const Next next = switch_read_answer(c, answer, error, mcZDCS_WORKING, mcZDCS_SWITCH_OFF,
                                       &release_locks);
  if (b->Step == mcZDCS_WORKING) b->ValidInternal = 1;
  return next;
}

// A request input: rising while its latch is clear starts it; FALSE clears
// the latch and the handshake.
bool take_request(uint8_t input, uint8_t* latch, uint8_t* done) {
  if (input == 0) {
    *latch = *done = 0;
    return false;
  }
  if (*latch != 0) return false;
  *latch = 1;
  *done = 0;
  return true;
}

// Step 18: the switch works; requests are taken here.
Next step_working(Call& c) {
  Block* b = c.b;
  if (b->Enable == 0) {
    b->NextStep = mcZDCS_IDLE;
    b->Step = mcZDCS_SWITCH_OFF;
    return Next::kRun;
  }
  bool request = false;
  if (take_request(b->LoadRecord, &b->LoadLatch, &b->LoadedInternal)) {
    b->LatchedRecordIndex = b->RecordIndex;
    b->LoadRunning = 1;
    request = true;
  }
  if (take_request(b->SelectRecord, &b->SelectLatch, &b->SelectedInternal)) {
    b->LatchedRecordIndex = b->RecordIndex;
    b->SelectRunning = 1;
    request = true;
  }
  if (take_request(b->UpdateTrackOptions, &b->OptionsLatch, &b->OptionsUpdatedInternal)) {
    latch_options(b);
    b->OptionsRunning = 1;
    request = true;
  }
  // Compares truth values, so an enable input going from 1 to 2 is no change. An output that is
  // not configured is left out, as this instance has no gate for it.
  b->ParIDMaskChanged = has_par_output(b) && (b->EnableParIDOutput != 0) != (b->SentParIDEnable != 0);
  b->OutputMaskChanged = has_output(b) && (b->EnableOutput != 0) != (b->SentOutputEnable != 0);
  if (request || b->ParIDMaskChanged != 0 || b->OutputMaskChanged != 0) {
    b->Step = mcZDCS_REQUESTS;
    return Next::kRun;
  }
  return Next::kEnd;
}

// Step 19: one list for the requests taken.
Next step_requests(Call& c) {
  Block* b = c.b;
  const uint32_t factor = master_factor(b);
  uint16_t pending = 0;
  // The order counts: the index is checked before it is used to reach into Records. Loading the
  // record that is active is refused too, judged by the number last taken from the drive's read
  // image.
  if (b->SelectRunning != 0 && b->LoadRunning != 0) {
    pending = mcERR_MULTIPLE_COMMANDS;
  } else if (b->LatchedRecordIndex >= mcCAMCON_RECORDS ||
             (b->LoadRunning != 0 && b->LatchedRecordIndex == b->ActiveRecordInternal)) {
    pending = mcERR_INVALID_INPUT;
  } else if (b->LoadRunning != 0 &&
             check_record(b->Records[b->LatchedRecordIndex], factor) != 0) {
    pending = mcERR_INVALID_INPUT;
  } else if (b->OptionsRunning != 0 && check_options(b->LatchedOptions, factor) != 0) {
    pending = mcERR_INVALID_INPUT;
  }
  if (pending != 0) {
    b->SelectRunning = b->LoadRunning = b->OptionsRunning = 0;
    // A refused request does not just fail: the whole switch goes off before the error shows.
    return fail_switched(c, pending);
  }
  // While the list is not to be had, the step repeats from its first line, so the record is
  // checked again in the same call that copies it.
  if (!open_list(b)) return Next::kEnd;
  ListBuild l = building(b);
  const uint16_t slot = b->CamconSlot;
  if (b->SelectRunning != 0) select_record_entries(l, slot, b->LatchedRecordIndex, b->SelectionMode);
  if (b->OptionsRunning != 0) {
    const McZkCamTrackOptions& t = b->LatchedOptions;
    f32_entry(l, camcon_par(slot, kCamconOnDelay), t.OnCompensation);
    f32_entry(l, camcon_par(slot, kCamconOffDelay), t.OffCompensation);
    f32_entry(l, camcon_par(slot, kCamconFilter), t.FilterTime);
    f32_entry(l, camcon_par(slot, kCamconHysteresis), t.Hysteresis * static_cast<float>(factor));
  }
  if (b->ParIDMaskChanged != 0) {
    b->SentParIDEnable = b->EnableParIDOutput != 0;
    u32_entry(l, bit_par(b, 1, bit_mask(b->BitNumber[1])), b->SentParIDEnable);
  }
  if (b->OutputMaskChanged != 0) {
    const uint8_t k = output_block(b);
    b->SentOutputEnable = b->EnableOutput != 0;
    u32_entry(l, bit_par(b, k, bit_mask(b->BitNumber[k])), b->SentOutputEnable);
  }
  b->ParIDMaskChanged = b->OutputMaskChanged = 0;
  if (b->LoadRunning != 0) {
    b->InputCopy.Records[b->LatchedRecordIndex] = b->Records[b->LatchedRecordIndex];
    b->RecordWriting = b->LatchedRecordIndex;
    b->NextPoint = 0;
    b->EntryCount = l.count;
    b->Step = mcZDCS_RECORDS;
    return Next::kRun;
  }
  return send_list(b, l, mcZDCS_WORKING);
}

// Step 20: the track off, its outputs on the constant zero, the user slot
// given back.
Next step_switch_off(Call& c) {
  Block* b = c.b;
  if (!open_list(b)) return Next::kEnd;
  b->EntryCount = 0;  // what a failed step had begun is dropped
  b->CreatePending = 0;
  ListBuild l = building(b);
  // The mode goes off before the value is zeroed, since a running controller would set it anew.
  // The packed bit and the gates read this value and therefore fall to 0 as well.
  u16_entry(l, camcon(b, kCamconMode), mcCAMCON_OFF);
  u8_entry(l, camcon(b, kCamconValue), 0);
  if (has_par_output(b)) u16_entry(l, b->LatchedOutputParID, mcPARID_CONSTANT_ZERO);
  if (has_output(b)) {
    u16_entry(l, cam_switch_output_par(b->LatchedModule, b->LatchedChannel),
              mcPARID_CONSTANT_ZERO);
  }
  free_user(b);
  b->ValidInternal = 0;
  return send_list(b, l, mcZDCS_IDLE);
}

// Comes round call after call until switch_error_step leaves the error; the tokens and the user
// slot carry their empty marks after the first pass, so nothing is released twice.
Next step_error(const Call& c) {
  Block* b = c.b;
  release_locks(b);
  free_user(b);
  b->CreatePending = 0;
  b->ValidInternal = 0;
  return switch_error_step(c);
}

// The send steps, the requests and the switch-off are left out: a check error during the
// switch-off would lead straight to the error step with the track still on.
bool checked(uint8_t step) {
  return (step >= mcZDCS_MASTER_CHANNEL && step <= mcMSI_STEP_WAIT_RECEIVE) ||
         (step >= mcZDCS_CAMCON && step <= mcZDCS_RECORDS) || step == mcZDCS_WORKING;
}

// CheckFunctMulti before the steps that need both axes: its error; the
// step's own handling follows when there is none.
bool check_axes(Call& c, Next* next) {
  Block* b = c.b;
  const uint8_t step = b->Step;
  McCheckMulti r{};
  r.latched_slave = b->LatchedSlave;
  // Repeats step_idle's choice, so an empty Slave is compared as the master axis and does not look
  // like a changed slave.
  r.slave = b->Slave != nullptr ? b->Slave : b->Master;
  r.latched_master = b->LatchedMaster;
  r.master = b->Master;
  r.master_par_id = b->MasterParID;
  r.latched_master_par_id = b->InputCopy.MasterParID;
  r.flags = step == mcZDCS_WORKING ? kChecks | mcCHK_SEND_CHANNEL : kChecks;
  r.slot = b->MasterChannel;
  if (CheckFunctMulti(&r) == 0) {
    *next = Next::kEnd;
    return true;
  }
  if (r.result == 0) return false;
  // In step 18 and during a load the output may be switching, so the track is put off first. In
  // the set-up steps nothing is connected yet, and the locks go back at once.
  if (step == mcZDCS_WORKING || (step == mcZDCS_RECORDS && b->LoadRunning != 0)) {
    b->SelectRunning = b->LoadRunning = b->OptionsRunning = 0;
    *next = fail_switched(c, r.result);
    return true;
  }
  release_locks(b);
  *next = fail(c, r.result);
  return true;
}

Next run_step(Call& c) {
  Block* b = c.b;
  const uint8_t step = b->Step;
  if (step == mcZDCS_IDLE) return step_idle(c);
  if (step == mcZDCS_ERROR) return step_error(c);
  if (Next next{}; checked(step) && check_axes(c, &next)) return next;
  if (step >= mcZDCS_MASTER_CHANNEL && step <= mcMSI_STEP_WAIT_RECEIVE) {
    return step_master_channel(c);
  }
  if (step >= mcZDCS_CYCLIC_READ && step <= mcCYC_STEP_READ_WAIT_TELEGRAM) {
    return step_cyclic_read(c);
  }
  switch (step) {
    case mcZDCS_CAMCON: return step_camcon(c);
    case mcZDCS_BIT_NUMBERS: return step_bit_numbers(c);
    case mcZDCS_BIT_ALLOC: return step_bit_alloc(c);
    case mcZDCS_RECORDS: return step_records(c);
    case mcZDCS_CONNECT: return step_connect(c);
    case mcZDCS_SEND: return step_send(c);
    case mcZDCS_SEND_WAIT: return step_send_wait(c);
    case mcZDCS_WORKING: return step_working(c);
    case mcZDCS_REQUESTS: return step_requests(c);
    case mcZDCS_SWITCH_OFF: return step_switch_off(c);
    default:
      release_locks(b);
      return fail(c, mcERR_INVALID_INPUT);
  }
}

uint8_t image_byte(const Block* b, uint16_t offset, uint8_t fallback) {
  const McMod* mod = slave_mod(b);
  return offset < mcREAD_IMAGE_SIZE ? mod->read_image[offset] : fallback;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_DigitalCamSwitch(MC_ZK_DigitalCamSwitch_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  if (!run_switch_frame(b, b->LatchedSlave, kFb, &release_locks, &run_step)) return;
  if (b->ValidInternal != 0) {
    b->ActiveRecordInternal = image_byte(b, b->ReadOffset1, b->LatchedRecordIndex);
    b->PackedStates = image_byte(b, b->ReadOffset2, 0);
    const uint8_t n = b->BitNumber[0];
    // With n = 3 and a packed byte of 4, 4 >> 2 is 1 and the track is on. An n of 0 means no
    // number yet and must not reach the shift, which would then be by -1.
    b->TrackStateInternal =
        b->ReadTrackState != 0 && n >= 1 && ((b->PackedStates >> (n - 1)) & 1u) != 0;
  }
  // The error clears the images before they are copied, so no output of the last good call shows
  // beside Error.
  if (b->ErrorNumber != 0) {
    b->ErrorInternal = 1;
    b->BusyInternal = b->ValidInternal = 0;
    b->SelectedInternal = b->LoadedInternal = b->OptionsUpdatedInternal = 0;
    b->TrackStateInternal = b->ActiveRecordInternal = 0;
  }
  b->Valid = b->ValidInternal;
  b->Busy = b->BusyInternal;
  b->Error = b->ErrorInternal;
  b->ErrorID = b->ErrorNumber;
  b->RecordSelected = b->SelectedInternal;
  b->RecordLoaded = b->LoadedInternal;
  b->TrackOptionsUpdated = b->OptionsUpdatedInternal;
  b->TrackState = b->TrackStateInternal;
  b->ActiveRecord = b->ActiveRecordInternal;
}
