// The cyclic data blocks (see mc_zk_cyclic.h).
#include "mc_zk_cyclic.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "mc_block_frame.h"
#include "mc_channel_setup.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_cyclic_slots.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_list.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr uint16_t kNetCan = 0;
constexpr uint32_t kUserDataStart = 2;  // the telegram counter and one further byte
// The Enable blocks work in states of their own; the frame's finished state
// is not used by them.
constexpr uint8_t kNoFinishedState = 254;

bool entry_size(uint32_t size) { return size == 1 || size == 2 || size == 4; }

bool channel_running(const McObj* obj) {
  return obj->mc_mod->channel_setup_state == mcCHAN_RUNNING;
}

// In the error state, a cyclic-data lock the instance may still hold (a
// set-up that the network loss interrupted) is given back; a token that
// does not match releases nothing.
void release_cycl_in_error(MOVIQAXIS_typ* latched, uint8_t state, uint8_t* token) {
  if (state != mcFB_ERROR || *token == 0) return;
  if (McObj* obj = cyclic_channel_obj(latched); obj != nullptr) unlockCyclData(obj->mc_mod, *token);
  *token = 0;
}

// A parked block shows no output, so the frame's quiet return would keep it
// parked for ever: it goes back to idle as soon as its input is FALSE, and
// the next rising input starts it again.
void leave_park(uint8_t* state, uint8_t error_kept, uint8_t trigger, uint8_t* latched_trigger) {
  if (*state != mcFB_ERROR || error_kept != 0 || trigger != 0) return;
  *state = mcFB_IDLE;
  *latched_trigger = 0;
}

uint16_t check_read_inputs(const MOVIQAXIS_typ* axis, const void* data, uint16_t mode) {
  if (data == nullptr) return mcERR_DATA_ADDRESS;
  if (mode > mcCYC_EVERY_RECORD) return mcERR_INVALID_INPUT;
  if (mode == mcCYC_EVERY_RECORD && axis->network_type == kNetCan) return mcERR_NOT_ON_CAN;
  return 0;
}

// A refused set-up parks the block in its error state without an error:
// Busy, Done and Error stay FALSE and it waits for its input to fall.
McStep park(McBlockFrame& f) {
  *f.busy = 0;
  *f.state = mcFB_ERROR;
  return McStep::kNext;
}

// The channel of the latched axis takes a new non-zero data address.
void follow_data_address(void* input, void** latched) {
  if (input != nullptr && input != *latched) *latched = input;
}

// What the Execute blocks and the Enable blocks do with a set-up's answer;
// `ready` is the state a finished set-up goes to.
McStep setup_answer(McBlockFrame& f, uint16_t answer, uint8_t ready) {
  switch (answer) {
    case mcCYC_READY:
      if (f.kind == mcFRAME_EXECUTE) return block_finish(f, McTraceFbExecuted);
      *f.state = ready;
      f.event = McTraceFbExecuted;
      return McStep::kNext;
    case mcCYC_ERROR:
      return block_fail(f, *f.error_id_copy);
    case mcCYC_RESTART:
      *f.state = mcFB_IDLE;
      return McStep::kNext;
    case mcCYC_RELEASED:
      return block_disable(f);
    case mcCYC_REFUSED:
      return park(f);
    default:
      return McStep::kWait;
  }
}

// The fields that a block hands to a set-up of either kind: the latched
// axis, error number, expected type, its state as the step, its lock tokens
// and its one ParID.
template <class Request, class Block>
Request setup_request(const Block& b) {
  Request q{};
  q.axis = b.LatchedAxis;
  q.ErrorID = b.ErrorNumber;
  q.expected_type = b.LatchedDataType;
  q.step = b.State;
  q.cycl_token = b.CyclToken;
  q.par_list_token = b.ParListToken;
  q.entries[0].par_id = b.LatchedParID;
  return q;
}

// ---- The read set-ups ----

template <class Block>
CyclicChannelRequest read_request(const Block& b) {
  CyclicChannelRequest q = setup_request<CyclicChannelRequest>(b);
  q.axis_input = b.Axis;
  q.mode = b.LatchedMode;
  q.busy = b.Busy;
  q.error = b.ErrorKept;
  q.entries[0].size = 1;  // replaced by the drive's length
  return q;
}

template <class Block>
void take_back(Block* b, const CyclicChannelRequest& q) {
  b->ErrorNumber = q.ErrorID;
  b->State = q.step;
  b->CyclToken = q.cycl_token;
  b->ParListToken = q.par_list_token;
  b->Busy = q.busy;
  b->ErrorKept = q.error;
}

using InitRead = MC_ZK_InitCyclicRead_typ;

uint16_t init_read_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<InitRead*>(instance);
  const uint16_t e = check_read_inputs(b->LatchedAxis, b->DataAddress, b->Mode);
  if (e != 0) return e;
  b->LatchedParID = b->ParID;
  b->LatchedDataAddress = b->DataAddress;
  b->LatchedDataType = b->DataType;
  b->LatchedMode = b->Mode;
  b->Busy = 1;
  *f.state = mcCYC_STEP_READ_CONFIGURE;
  return 0;
}

McStep init_read_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<InitRead*>(instance);
  if (b->State < mcCYC_STEP_READ_CONFIGURE || b->State > mcCYC_STEP_READ_WAIT_TELEGRAM) {
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  switch (block_admit(f, mcCHK_AXIS_CHANGED | mcCHK_STARTUP)) {
    case McAdmit::kStay:
      b->Busy = 1;
      return McStep::kWait;
    case McAdmit::kRefused:
      return McStep::kNext;
    case McAdmit::kAdmitted:
      break;
  }
  CyclicChannelRequest q = read_request(*b);
  q.command = b->Execute;
  q.latched_command = b->LatchedExecute;
  q.entries[0].destination = b->LatchedDataAddress;
  q.entries[0].image_offset = &b->ImageOffset;
  q.entries[0].record = &b->Record;
  const uint16_t answer = CyclicReadInit(&q, mcFB_INIT_CYCLIC_READ);
  take_back(b, q);
  b->LatchedExecute = q.latched_command;
  return setup_answer(f, answer, mcCYCB_READY);
}

constexpr McBlockOps kInitReadOps{init_read_start, init_read_step};

using CycRead = MC_ZK_CyclicRead_typ;

// Moves to the set-up once the axis start-up is done.
McStep after_startup(McBlockFrame& f, uint8_t next, uint8_t waiting) {
  const uint16_t done = initDone(*f.latched);
  if (done > 1) return block_fail(f, done);
  *f.busy = 1;
  if (done == 0) {
    *f.state = waiting;
    return McStep::kWait;
  }
  *f.state = next;
  return McStep::kNext;
}

uint16_t cyc_read_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<CycRead*>(instance);
  const uint16_t e = check_read_inputs(b->LatchedAxis, b->DataAddress, b->Mode);
  if (e != 0) return e;
  b->LatchedParID = b->ParID;
  b->LatchedDataAddress = b->DataAddress;
  b->LatchedDataType = b->DataType;
  b->LatchedMode = b->Mode;
  b->Busy = 1;
  *f.state = mcCYCB_WAIT_INIT;
  return 0;
}

// The admission of a working Enable block: its axis and the inputs that
// name its channel (ParID, DataType, Mode) must be those it set up while
// Enable stays TRUE (29208, 29275); otherwise it would go on showing Valid
// for another ParID than the one asked for.
template <class Block>
McAdmit admit_channel(McBlockFrame& f, const Block& b) {
  McCheckSingle r{};
  r.latched = b.LatchedAxis;
  r.axis = b.Axis;
  r.input[0][0] = b.ParID;
  r.input[0][1] = b.LatchedParID;
  r.input[1][0] = b.DataType;
  r.input[1][1] = b.LatchedDataType;
  r.input[2][0] = b.Mode;
  r.input[2][1] = b.LatchedMode;
  r.flags = mcCHK_AXIS_CHANGED | mcCHK_INPUT1 | mcCHK_INPUT2 | mcCHK_INPUT3;
  return block_admit(f, r);
}

// Copies the value from the read image to the data address.
void copy_read_value(CycRead* b, McObj* obj) {
  const McMod* mod = obj->mc_mod;
  const uint8_t* layout = obj->mod_entry->cyc_layout;
  const uint32_t per_record = layout[mcLAYOUT_SLOTS_PER_RECORD];
  const CyclicReadSlot* slot = nullptr;
  uint32_t offset = b->ImageOffset;
  if (b->LatchedMode == mcCYC_EVERY_RECORD) {
    // The ParID sits in every record: the one received last has it newest.
    const uint32_t r = mod->last_record_received;
    for (uint32_t k = 0; k < per_record && r * per_record + k < mcREAD_SLOTS; ++k) {
      const CyclicReadSlot& s = mod->read_slots[r * per_record + k];
      if (s.par_id == 0) continue;
      if (s.par_id == b->LatchedParID) {
        slot = &s;
        offset = s.image_offset;
        b->Position = static_cast<uint8_t>(k);
        break;
      }
    }
  } else if (uint32_t k = uint32_t{b->Record} * per_record + b->Position; k < mcREAD_SLOTS) {
    slot = &mod->read_slots[k];
  }
  if (slot == nullptr || !entry_size(slot->size) || offset + slot->size > mcREAD_IMAGE_SIZE) {
    return;
  }
  std::memcpy(b->LatchedDataAddress, &mod->read_image[offset], slot->size);
}

McStep cyc_read_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<CycRead*>(instance);
  McObj* obj = cyclic_channel_obj(b->LatchedAxis);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  switch (b->State) {
    case mcCYCB_WAIT_INIT:
      if (b->Enable == 0) return block_disable(f);
      return after_startup(f, mcCYC_STEP_READ_CONFIGURE, mcCYCB_WAIT_INIT);
    case mcCYC_STEP_READ_CONFIGURE:
    case mcCYC_STEP_READ_WAIT_LIST:
    case mcCYC_STEP_READ_WAIT_TELEGRAM: {
      if (b->Axis != b->LatchedAxis) return block_fail(f, mcERR_AXIS_CHANGED);
      b->Busy = 1;
      CyclicChannelRequest q = read_request(*b);
      q.enable = b->Enable;
      q.latched_command = 1;  // no Execute to restart on
      q.entries[0].image_offset = &b->ImageOffset;
      q.entries[0].record = &b->Record;
      q.entries[0].position = &b->Position;
      const uint16_t answer = CyclicReadInit(&q, mcFB_CYCLIC_READ);
      take_back(b, q);
      return setup_answer(f, answer, mcCYCB_READING);
    }
    case mcCYCB_READING:
      if (b->Enable == 0) return block_disable(f);
      if (admit_channel(f, *b) == McAdmit::kRefused) return McStep::kNext;
      b->Busy = 1;
      if (!channel_running(obj)) {
        b->ValidKept = 0;
        return McStep::kWait;
      }
      b->ValidKept = 1;
      follow_data_address(b->DataAddress, &b->LatchedDataAddress);
      copy_read_value(b, obj);
      b->Valid = 1;
      return McStep::kWait;
    default:
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

constexpr McBlockOps kCycReadOps{cyc_read_start, cyc_read_step};

// ---- The write set-ups ----

template <class Block>
CyclicWriteRequest write_request(const Block& b) {
  CyclicWriteRequest q = setup_request<CyclicWriteRequest>(b);
  q.entries[0].size = b.EntrySize;  // replaced by the drive's length
  return q;
}

template <class Block>
void take_back_write(Block* b, const CyclicWriteRequest& q) {
  b->ErrorNumber = q.ErrorID;
  b->State = q.step;
  b->CyclToken = q.cycl_token;
  b->ParListToken = q.par_list_token;
  b->EntrySize = q.entries[0].size;
  b->LatchedDataType = q.expected_type;
}

// One call of a write set-up (states 9 and 10).
template <class Block>
McStep write_setup(McBlockFrame& f, Block* b, uint16_t fb, void* source) {
  switch (block_admit(f, mcCHK_AXIS_CHANGED | mcCHK_STARTUP)) {
    case McAdmit::kStay:
      b->Busy = 1;
      return McStep::kWait;
    case McAdmit::kRefused:
      return McStep::kNext;
    case McAdmit::kAdmitted:
      break;
  }
  b->Busy = 1;
  CyclicWriteRequest q = write_request(*b);
  q.entries[0].source = source;
  q.entries[0].slot_index = &b->SlotIndex;
  const uint16_t answer = CyclicWriteInit(&q, fb);
  take_back_write(b, q);
  if (answer == mcCYC_ERROR) b->Busy = 0;
  return setup_answer(f, answer, mcCYCB_READY);
}

bool write_setup_state(uint8_t state) {
  return state == mcCYC_STEP_WRITE_CONFIGURE || state == mcCYC_STEP_WRITE_WAIT_LIST;
}

using InitWrite = MC_ZK_InitCyclicWrite_typ;

uint16_t init_write_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<InitWrite*>(instance);
  if (b->DataAddress == nullptr) return mcERR_DATA_ADDRESS;
  b->LatchedParID = b->ParID;
  b->LatchedDataAddress = b->DataAddress;
  b->LatchedDataType = b->DataType;
  b->EntrySize = 0;
  b->Busy = 1;
  *f.state = mcCYC_STEP_WRITE_CONFIGURE;
  return 0;
}

McStep init_write_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<InitWrite*>(instance);
  if (!write_setup_state(b->State)) return block_fail(f, mcERR_INVALID_INPUT);
  // A new Execute before the list went out starts over.
  if (b->State == mcCYC_STEP_WRITE_CONFIGURE && block_restart_on_edge(f)) return McStep::kNext;
  const McStep s = write_setup(f, b, mcFB_INIT_CYCLIC_WRITE, b->LatchedDataAddress);
  if (*f.state != f.finished_state) return s;
  // A REAL variable that holds NaN or an infinite value is refused: the
  // channel stays without its source, so that nothing is taken from it.
  McObj* obj = cyclic_channel_obj(b->LatchedAxis);
  CyclicWriteSlot* slot = obj != nullptr ? cyclic_write_slot(obj, b->SlotIndex) : nullptr;
  if (slot != nullptr && slot->real_value != 0 && !finite_real_at(b->LatchedDataAddress)) {
    if (slot->source == b->LatchedDataAddress) slot->source = nullptr;
    *f.done_copy = 0;
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  return s;
}

constexpr McBlockOps kInitWriteOps{init_write_start, init_write_step};

using CycWrite = MC_ZK_CyclicWrite_typ;

uint16_t cyc_write_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<CycWrite*>(instance);
  if (b->DataAddress == nullptr) return mcERR_DATA_ADDRESS;
  b->LatchedParID = b->ParID;
  b->LatchedDataAddress = b->DataAddress;
  b->LatchedDataType = b->DataType;
  b->LatchedMode = b->Mode;
  b->EntrySize = 0;
  b->Busy = 1;
  *f.state = mcCYC_STEP_WRITE_CONFIGURE;
  return 0;
}

// The value at the data address into the write slot, and with the
// write-at-once mode also straight into the to-drive telegram.
void copy_write_value(CycWrite* b, McObj* obj) {
  CyclicWriteSlot* slot = cyclic_write_slot(obj, b->SlotIndex);
  if (slot == nullptr || !entry_size(b->EntrySize)) return;
  std::memcpy(slot->value, b->LatchedDataAddress, b->EntrySize);
  if (b->LatchedMode != mcCYC_WRITE_AT_ONCE || slot->position >= mcWRITE_POSITIONS) return;
  const McMod* mod = obj->mc_mod;
  const auto channel = static_cast<uint32_t>(mod - obj->mod_entry->first_mc_mod);
  if (channel >= ncMOD_CHANNELS || obj->mod_entry->nc_mod == nullptr) return;
  const NcModCycCfg& cfg = obj->mod_entry->nc_mod->cyc_cfg[channel];
  const uint8_t size = mod->entry_sizes[slot->position];
  const uint32_t at = kUserDataStart + slot->position;
  if (cfg.to_drv_data == nullptr || !entry_size(size) || at + size > cfg.to_drv_length) return;
  std::memcpy(cfg.to_drv_data + at, b->LatchedDataAddress, size);
}

McStep cyc_write_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<CycWrite*>(instance);
  McObj* obj = cyclic_channel_obj(b->LatchedAxis);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  if (write_setup_state(b->State)) return write_setup(f, b, mcFB_CYCLIC_WRITE, nullptr);
  if (b->State != mcCYCB_READY) return block_fail(f, mcERR_INVALID_INPUT);
  if (b->Enable == 0) {
    // The slot stays, so the drive keeps getting the last value written.
    if (CyclicWriteSlot* slot = cyclic_write_slot(obj, b->SlotIndex); slot != nullptr) {
      slot->source = nullptr;
    }
    return block_disable(f);
  }
  if (admit_channel(f, *b) == McAdmit::kRefused) return McStep::kNext;
  b->Busy = 1;
  if (!channel_running(obj)) {
    b->ValidKept = 0;
    return McStep::kWait;
  }
  b->ValidKept = 1;
  follow_data_address(b->DataAddress, &b->LatchedDataAddress);
  // A REAL that is NaN or infinite is refused; the drive keeps the last
  // value written.
  if (const CyclicWriteSlot* slot = cyclic_write_slot(obj, b->SlotIndex);
      slot != nullptr && slot->real_value != 0 && !finite_real_at(b->LatchedDataAddress)) {
    b->ValidKept = 0;
    return block_fail(f, mcERR_INVALID_INPUT);
  }
  copy_write_value(b, obj);
  b->Valid = 1;
  return McStep::kWait;
}

constexpr McBlockOps kCycWriteOps{cyc_write_start, cyc_write_step};

// ---- The read telegram's occupation ----

using DataInfo = MC_ZK_CyclicReadDataInfo_typ;

void clear_info(DataInfo* b) {
  b->NumberOfRecords = 0;
  b->NumberOfEntries = 0;
  b->RecordCycleTime = 0;
  b->RotationTime = 0;
  b->LastRecord = 0;
  std::memset(b->Records, 0, sizeof b->Records);
}

uint16_t info_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<DataInfo*>(instance);
  clear_info(b);
  b->Busy = 1;
  *f.state = mcCYCB_INFO_WAIT;
  return 0;
}

// The task class of the channel's cyclic data and its cycle time.
void latch_cycle_time(DataInfo* b, const McObj* obj) {
  uint32_t k = 0;
  if (b->LatchedAxis->network_type != kNetCan) {
    const McMod* mod = obj->mc_mod;
    const auto channel = static_cast<uint32_t>(mod - obj->mod_entry->first_mc_mod);
    if (channel < ncMOD_CHANNELS && obj->mod_entry->nc_mod != nullptr) {
      const int8_t tc = obj->mod_entry->nc_mod->cyc_cfg[channel].task_class;
      k = tc > 0 ? static_cast<uint32_t>(tc) : 0;
    }
  }
  const NcList* list = globals().nc_list;
  b->TaskClass = static_cast<uint8_t>(k);
  b->CycleTime = list != nullptr && k < std::size(list->tc_times) ? list->tc_times[k].cycle_time_us
                                                                   : 0;
}

void show_records(DataInfo* b, const McObj* obj) {
  const McMod* mod = obj->mc_mod;
  const uint8_t* layout = obj->mod_entry->cyc_layout;
  const uint32_t in_use = std::min<uint32_t>(mod->records_in_use, mcREAD_RECORDS);
  const uint32_t per_record = std::min<uint32_t>(layout[mcLAYOUT_SLOTS_PER_RECORD],
                                                 std::size(MC_ZK_CyclicRecordInfo{}.ParID));
  b->NumberOfRecords = static_cast<uint16_t>(in_use);
  b->NumberOfEntries = mod->read_slots_allocated;
  // The record requested last is the one before the record requested next;
  // right after the request wrapped to 0 it is the last record in use.
  if (mod->records_in_use == 0) {
    b->LastRecord = 0;
  } else if (mod->record_next == 0 || mod->record_next > mod->records_in_use) {
    b->LastRecord = static_cast<uint16_t>(mod->records_in_use - 1);
  } else {
    b->LastRecord = static_cast<uint16_t>(mod->record_next - 1);
  }
  std::memset(b->Records, 0, sizeof b->Records);
  for (uint32_t r = 0; r < in_use; ++r) {
    MC_ZK_CyclicRecordInfo& e = b->Records[r];
    const CyclicRecordCount& c = mod->record_counts[r];
    e.BytesUsed = c.bytes_used;
    e.OneByteEntries = c.one_byte;
    e.TwoByteEntries = c.two_byte;
    e.FourByteEntries = c.four_byte;
    for (uint32_t k = 0; k < per_record && r * per_record + k < mcREAD_SLOTS; ++k) {
      e.ParID[k] = mod->read_slots[r * per_record + k].par_id;
    }
  }
  const uint32_t per_record_time =
      b->LatchedAxis->network_type != kNetCan ? b->CycleTime * mod->divisor : b->CycleTime;
  b->RecordCycleTime = per_record_time;
  b->RotationTime = per_record_time * in_use;
}

McStep info_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<DataInfo*>(instance);
  McObj* obj = cyclic_channel_obj(b->LatchedAxis);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  if (b->Enable == 0) {
    clear_info(b);
    return block_disable(f);
  }
  switch (b->State) {
    case mcCYCB_INFO_WAIT:
      if (after_startup(f, mcCYCB_INFO, mcCYCB_INFO_WAIT) == McStep::kWait) return McStep::kWait;
      latch_cycle_time(b, obj);
      f.event = McTraceFbExecuted;
      return McStep::kNext;
    case mcCYCB_INFO: {
      if (b->Axis != b->LatchedAxis) return block_fail(f, mcERR_AXIS_CHANGED);
      b->Busy = 1;
      if (lockCyclData(obj->mc_mod, &b->CyclToken) == 0) {
        b->ValidKept = 0;
        return McStep::kWait;
      }
      if (channel_running(obj)) {
        b->ValidKept = 1;
        show_records(b, obj);
      } else {
        b->ValidKept = 0;
      }
      unlockCyclData(obj->mc_mod, b->CyclToken);
      b->CyclToken = 0;
      b->Valid = b->ValidKept;
      return McStep::kWait;
    }
    default:
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

constexpr McBlockOps kInfoOps{info_start, info_step};

// The frame fields every cyclic block has under the same names.
template <class Block>
McBlockFrame common_frame(Block* b, uint16_t fb) {
  McBlockFrame f;
  f.fb_number = fb;
  f.axis = b->Axis;
  f.latched = &b->LatchedAxis;
  f.state = &b->State;
  f.edge_latch = &b->edge;
  f.error_id = &b->ErrorID;
  f.error = &b->Error;
  f.error_id_copy = &b->ErrorNumber;
  f.error_copy = &b->ErrorKept;
  f.busy = &b->Busy;
  return f;
}

template <class Block>
McBlockFrame enable_frame(Block* b, uint16_t fb) {
  McBlockFrame f = common_frame(b, fb);
  f.kind = mcFRAME_ENABLE;
  f.finished_state = kNoFinishedState;
  f.trigger = b->Enable;
  f.prev_trigger = &b->LatchedEnable;
  f.done = &b->Valid;
  f.done_copy = &b->ValidKept;
  return f;
}

// The kept outputs of an Enable block after its call; an error clears
// Valid.
template <class Block>
void keep_enable_outputs(Block* b) {
  if (b->ErrorNumber != 0) {
    b->Busy = 0;
    b->Valid = 0;
    b->ValidKept = 0;
  }
  b->BusyKept = b->Busy;
}

template <class Block>
McBlockFrame execute_frame(Block* b, uint16_t fb) {
  McBlockFrame f = common_frame(b, fb);
  f.kind = mcFRAME_EXECUTE;
  f.finished_state = mcCYCB_READY;
  f.trigger = b->Execute;
  f.prev_trigger = &b->LatchedExecute;
  f.done = &b->Done;
  f.done_copy = &b->DoneKept;
  f.par_list_token = &b->ParListToken;
  return f;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_InitCyclicRead(MC_ZK_InitCyclicRead_typ* b) {
  mc::release_cycl_in_error(b->LatchedAxis, b->State, &b->CyclToken);
  mc::leave_park(&b->State, b->ErrorKept, b->Execute, &b->LatchedExecute);
  mc::McBlockFrame f = mc::execute_frame(b, mc::mcFB_INIT_CYCLIC_READ);
  mc::run_block_frame(f, mc::kInitReadOps, b);
}

extern "C" void MC_ZK_InitCyclicWrite(MC_ZK_InitCyclicWrite_typ* b) {
  mc::release_cycl_in_error(b->LatchedAxis, b->State, &b->CyclToken);
  mc::leave_park(&b->State, b->ErrorKept, b->Execute, &b->LatchedExecute);
  mc::McBlockFrame f = mc::execute_frame(b, mc::mcFB_INIT_CYCLIC_WRITE);
  mc::run_block_frame(f, mc::kInitWriteOps, b);
}

extern "C" void MC_ZK_CyclicRead(MC_ZK_CyclicRead_typ* b) {
  mc::release_cycl_in_error(b->LatchedAxis, b->State, &b->CyclToken);
  mc::leave_park(&b->State, b->ErrorKept, b->Enable, &b->LatchedEnable);
  mc::McBlockFrame f = mc::enable_frame(b, mc::mcFB_CYCLIC_READ);
  f.par_list_token = &b->ParListToken;
  mc::run_block_frame(f, mc::kCycReadOps, b);
  mc::keep_enable_outputs(b);
}

extern "C" void MC_ZK_CyclicWrite(MC_ZK_CyclicWrite_typ* b) {
  mc::release_cycl_in_error(b->LatchedAxis, b->State, &b->CyclToken);
  mc::leave_park(&b->State, b->ErrorKept, b->Enable, &b->LatchedEnable);
  mc::McBlockFrame f = mc::enable_frame(b, mc::mcFB_CYCLIC_WRITE);
  f.par_list_token = &b->ParListToken;
  mc::run_block_frame(f, mc::kCycWriteOps, b);
  mc::keep_enable_outputs(b);
}

extern "C" void MC_ZK_CyclicReadDataInfo(MC_ZK_CyclicReadDataInfo_typ* b) {
  b->StateHigh = 0;
  mc::McBlockFrame f = mc::enable_frame(b, mc::mcFB_CYCLIC_READ_DATA_INFO);
  mc::run_block_frame(f, mc::kInfoOps, b);
  if (b->ErrorNumber != 0) mc::clear_info(b);
  mc::keep_enable_outputs(b);
}
