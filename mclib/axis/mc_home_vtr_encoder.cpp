// MC_ZK_HomeVtrEncoder (see mc_home_vtr_encoder.h).
#include "mc_home_vtr_encoder.h"

#include <cstring>

#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_endless_pos.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_home.h"
#include "mc_modulo.h"
#include "mc_move_list.h"
#include "mc_units.h"
#include "mc_vkl.h"
#include "moviq/byte_access.h"

namespace mc {

namespace {

using Instance = MC_ZK_HomeVtrEncoder_typ;

constexpr uint8_t kSlots = 4;
constexpr uint8_t kDriveModeDirect = 0;
constexpr uint8_t kDriveModeValue = 5;
constexpr uint8_t kControlBitsMode5 = 8;
constexpr int kMaxPasses = 16;

// The encoder-specific ParIDs by slot (slot 0, the virtual encoder, has no
// homing-offset and no actual-position ParID).
struct EncoderParIDs {
  uint16_t command;
  uint16_t valid;
  uint16_t offset;
  uint16_t position;
};
constexpr EncoderParIDs kEncoders[kSlots] = {
    {1310, 1326, 0, 0}, {1414, 1415, 1416, 91}, {1073, 427, 1058, 423}, {1074, 709, 1059, 697}};

// The bit block's parameters and values.
constexpr uint8_t kBitMode = 0;
constexpr uint8_t kBitOutput = 25;  // the packed result, one byte
constexpr uint16_t kBitModePack = 4;
constexpr uint16_t kParIDConstantZero = 292;
constexpr uint16_t kHwEncoder2Only = 128;

enum class Pass : uint8_t { kWait, kNext };

struct Call {
  Instance& p;
  bool error_now = false;  // an error arose in this call
  uint16_t event = 0;      // the event traced at the end of the call
};

McObj* obj_of(const Call& c) { return mc_obj_of(c.p.LatchedAxis); }
uint8_t hw_code(const MOVIQAXIS_typ* a) { return static_cast<uint8_t>(a->hw_kind); }
bool simulated_node(const MOVIQAXIS_typ* a) { return a->sim_kind != 0; }
EndlessPosExtEncSlot& enc_slot(const Call& c) { return obj_of(c)->mc_mod->ext_enc_slots[c.p.Slot]; }
bool has_record(const Call& c) { return enc_slot(c).RecordAddress != 0; }
bool new_command(const Instance& p) { return p.Execute != 0 && p.ExecuteSeen == 0; }
// No homing of the same encoder was started after this one.
bool latest_homing(const Call& c) { return obj_of(c)->mc_mod->ext_enc_owner[c.p.Slot] == c.p.OwnerCount; }

uint16_t bit_par(const Instance& p, uint8_t parameter) {
  return VklParID(mcVKL_BIT, static_cast<uint8_t>(p.BlockIndex), parameter);
}

void release_list(Call& c) {
  if (McObj* obj = obj_of(c); obj != nullptr && c.p.ParListToken != 0) {
    unlockMcObjParArray(obj, c.p.ParListToken);
  }
  c.p.ParListToken = 0;
}

void release_locks(Call& c) {
  release_list(c);
  if (McObj* obj = obj_of(c); obj != nullptr && c.p.CyclicToken != 0) {
    unlockCyclData(obj->mc_mod, c.p.CyclicToken);
  }
  c.p.CyclicToken = 0;
}

Pass fail(Call& c, uint16_t error_id) {
  c.p.InternalErrorID = error_id;
  c.p.ErrorFlag = 1;
  c.p.BusyFlag = 0;
  c.p.State = mcHVE_ERROR;
  c.error_now = true;
  c.event = McTraceFbError;
  return Pass::kNext;
}

// Done shows for at least the call in which it arises; the slot is the
// cyclic refresh's again.
Pass finish(Call& c) {
  c.p.DoneFlag = 1;
  c.p.State = mcHVE_FINISHED;
  if (latest_homing(c)) enc_slot(c).Active = 1;
  return Pass::kWait;
}

// Takes the ParList lock and the object lock; false: busy, nothing held.
bool take_list(Call& c, McObj* obj) {
  if (!par_list_free(obj) || lockMcObjParArray(obj, &c.p.ParListToken) == 0) return false;
  if (lockMcObj(obj) == 0) {
    release_list(c);
    return false;
  }
  return true;
}

// ---- state 0: the start ----

// The slot of the Encoder input on the drive's hardware type; 29217 for an
// encoder the hardware does not have. Only slots 0..3 exist.
uint16_t encoder_slot(uint8_t hw, uint8_t encoder, uint8_t* slot) {
  const bool encoders_2_to_4 = encoder >= 2 && encoder <= 4;
  uint8_t s = encoder;
  switch (hw) {
    case 0: case 1: case 129: {
      // Encoders 2..4 are slots 1..3; the one other number is its own slot
      // (the virtual encoder 0, or Encoder1 on 129).
      const uint8_t own = hw == 129 ? 1 : 0;
      if (encoder != own && !encoders_2_to_4) return mcERR_INVALID_INPUT;
      s = encoder == own ? own : static_cast<uint8_t>(encoder - 1);
      break;
    }
    case 4: case 5: case 6: case 7: case 8: case 9:
      if (encoder > 1) return mcERR_INVALID_INPUT;
      break;
    case 12:
      if (encoder != 1) return mcERR_INVALID_INPUT;
      s = 2;
      break;
    case 128:
      if (encoder != 2) return mcERR_INVALID_INPUT;
      s = 2;
      break;
    default:
      break;
  }
  if (s >= kSlots) return mcERR_INVALID_INPUT;
  *slot = s;
  return 0;
}

// Position rounded half away from zero; false for a value that is not
// finite or whose rounding lies outside the i32 range.
bool position_units(float x, int32_t* out) {
  if (!finite_input(x) || !(x >= -2147483648.0f && x < 2147483648.0f)) return false;
  *out = f32_to_i32(x >= 0.0f ? x + 0.5f : x - 0.5f);
  return true;
}

// Slot words from the record's valid copy (words 0..6 of copy 1).
void load_record(EndlessPosExtEncSlot& s) {
  const auto* r = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(s.RecordAddress));
  const uint64_t position = moviq::get_u32le(r) | uint64_t{moviq::get_u32le(r + 4)} << 32;
  s.Position = static_cast<int64_t>(position);
  s.Frac = moviq::get_u32le(r + 8);
  s.Offset = static_cast<int32_t>(moviq::get_u32le(r + 12));
  for (uint32_t i = 0; i < 3; ++i) s.Spare[i] = static_cast<int32_t>(moviq::get_u32le(r + 16 + 4 * i));
}

Pass start(Call& c) {
  Instance& p = c.p;
  if (p.Execute == 0 || p.ExecuteSeen != 0) return Pass::kWait;
  p.DoneFlag = p.BusyFlag = p.AbortedFlag = p.ErrorFlag = 0;
  p.InternalErrorID = 0;
  p.OffsetBuffer = 0;
  p.ExecuteSeen = 1;
  uint16_t error_id = 0;
  if (axisValid(p.Axis, p.LatchedAxis, &error_id) == 0) return fail(c, error_id);
  p.LatchedAxis = p.Axis;
  if (p.LatchedAxis->obj_type != ncAXIS) return fail(c, mcERR_AXIS_TYPE);
  if (const uint16_t e = encoder_slot(hw_code(p.LatchedAxis), p.Encoder, &p.Slot); e != 0) return fail(c, e);
  switch (p.HomingMode) {
    case 1:
      p.DriveMode = kDriveModeDirect;
      p.ControlBits = 0;
      break;
    case 4:
      p.DriveMode = kDriveModeValue;
      p.ControlBits = 0;
      break;
    case 5:
      p.DriveMode = kDriveModeDirect;
      p.ControlBits = kControlBitsMode5;
      break;
    case mcHOMING_MODE_ENC_RESTORE:
      p.DriveMode = simulated_node(p.LatchedAxis) ? kDriveModeDirect : kDriveModeValue;
      p.ControlBits = 0;
      break;
    default:
      return fail(c, mcERR_INVALID_INPUT);
  }
  if (!position_units(p.Position, &p.PositionUnits)) return fail(c, mcERR_INVALID_INPUT);
  McObj* obj = obj_of(c);
  if (lockMcObj(obj) == 0) {
    // Started again next call.
    p.ExecuteSeen = 0;
    return Pass::kWait;
  }
  EndlessPosExtEncSlot& s = enc_slot(c);
  if (p.HomingMode == mcHOMING_MODE_ENC_RESTORE) {
    if (s.RecordAddress != 0) ValidateChecksumEndlessPosExtEnc(&s);
    if (s.RecordAddress == 0 || s.Valid == 0) {
      unlockMcObj(obj);
      return fail(c, mcERR_PERMANENT_VARIABLE);
    }
    load_record(s);
  }
  p.HomingValue = p.OffsetValue;
  p.LatchedMode = p.HomingMode;
  uint8_t& counter = obj->mc_mod->ext_enc_owner[p.Slot];
  p.OwnerCount = ++counter;
  p.ReadOffsetLatched = p.Slot != 0 ? p.ReadOffset : 0;
  s.Active = 0;
  unlockMcObj(obj);
  p.BusyFlag = 1;
  p.State = mcHVE_BIT_BLOCK;
  return Pass::kNext;
}

// ---- states 1 and 2: the bit block ----

void u16_command(ListBuild& l, uint16_t id, uint16_t v) { l.command(id, &v, sizeof v); }
void i32_command(ListBuild& l, uint16_t id, int32_t v) { l.command(id, &v, sizeof v); }

// The creation list: bit i of the packed output is the 'home position
// valid' of slot i (of Encoder2 in bit 1 on hardware with only that one).
void creation_list(const Instance& p, ListBuild& l) {
  const uint8_t hw = hw_code(p.LatchedAxis);
  u16_command(l, mcPARID_FB_CREATE, bit_par(p, kBitMode));
  // Input i: mask (parameter 1 + i) 1, shift (9 + i) i, ParID (17 + i).
  i32_command(l, bit_par(p, 1), 1);
  i32_command(l, bit_par(p, 9), 0);
  i32_command(l, bit_par(p, 2), 1);
  i32_command(l, bit_par(p, 10), 1);
  const bool only_enc2 = hw == kHwEncoder2Only;
  u16_command(l, bit_par(p, 17), only_enc2 ? kParIDConstantZero : kEncoders[0].valid);
  u16_command(l, bit_par(p, 18), only_enc2 ? kEncoders[2].valid : kEncoders[1].valid);
  if (hw == 0 || hw == 1 || hw == 129) {
    i32_command(l, bit_par(p, 3), 1);
    i32_command(l, bit_par(p, 4), 1);
    i32_command(l, bit_par(p, 11), 2);
    i32_command(l, bit_par(p, 12), 3);
    u16_command(l, bit_par(p, 19), kEncoders[2].valid);
    u16_command(l, bit_par(p, 20), kEncoders[3].valid);
  } else if (hw == 12) {
    i32_command(l, bit_par(p, 3), 1);
    i32_command(l, bit_par(p, 11), 2);
    u16_command(l, bit_par(p, 19), kEncoders[2].valid);
  }
  u16_command(l, bit_par(p, kBitMode), kBitModePack);
}

Pass bit_block(Call& c) {
  Instance& p = c.p;
  McObj* obj = obj_of(c);
  if (!take_list(c, obj)) return Pass::kWait;
  if (lockMcModVkl(obj->mc_mod) == 0) {
    unlockMcObj(obj);
    release_list(c);
    return Pass::kWait;
  }
  uint8_t first = 0;
  const uint16_t err = VklFindAlloc(nullptr, p.LatchedAxis, mcFB_HOME_VTR_ENCODER, mcVKL_BIT, 1, &first);
  unlockMcModVkl(obj->mc_mod);
  if (err != 0) {
    unlockMcObj(obj);
    release_list(c);
    return fail(c, err);
  }
  p.BlockIndex = first;
  if (VklCreated(p.LatchedAxis, mcVKL_BIT, first)) {
    unlockMcObj(obj);
    release_list(c);
    p.State = mcHVE_CHANNEL;
    return Pass::kNext;
  }
  ListBuild l{obj};
  creation_list(p, l);
  const bool sent = !l.full && send_par_list(p.LatchedAxis, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL,
                                             0, mcFB_HOME_VTR_ENCODER, mcACTION_PAR_LIST_LIB) == 0;
  unlockMcObj(obj);
  if (!sent) {
    release_list(c);
    return Pass::kWait;
  }
  p.State = mcHVE_BIT_BLOCK_WAIT;
  return Pass::kWait;
}

// The outcome of the block's accepted list: 1 done, -1 failed, 0 running.
int list_outcome(const McObj* obj) {
  const ParList& l = obj->par_list;
  if (l.done != 0) return 1;
  if (l.error != 0 || l.refused != 0) return -1;
  return 0;
}

Pass bit_block_wait(Call& c) {
  Instance& p = c.p;
  McObj* obj = obj_of(c);
  const int outcome = list_outcome(obj);
  if (outcome == 0) return Pass::kWait;
  release_list(c);
  if (outcome < 0) return fail(c, mcERR_PAR_LIST_TRANSFER);
  VklMarkCreated(p.LatchedAxis, mcVKL_BIT, p.BlockIndex);
  p.State = mcHVE_CHANNEL;
  return Pass::kNext;
}

// ---- states 6 to 8: the cyclic reads ----

// The encoder's position is read with the status when the slot keeps a
// record and the encoder has a position ParID.
bool reads_position(const Call& c) { return has_record(c) && kEncoders[c.p.Slot].position != 0; }

Pass channel(Call& c) {
  Instance& p = c.p;
  EndlessPosExtEncSlot& s = enc_slot(c);
  const bool position = reads_position(c);
  CyclicChannelRequest q{};
  q.axis_input = p.Axis;
  q.axis = p.LatchedAxis;
  q.ErrorID = p.InternalErrorID;
  q.step = p.State;
  q.entries[0].par_id = bit_par(p, kBitOutput);
  q.entries[0].size = 1;
  q.entries[0].image_offset = &p.StatusOffset;
  if (position) {
    q.entries[1].par_id = kEncoders[p.Slot].position;
    q.entries[1].size = 4;
    q.entries[1].image_offset = &s.ImageOffset;
  }
  q.cycl_token = p.CyclicToken;
  q.par_list_token = p.ParListToken;
  q.command = p.Execute;
  q.latched_command = p.ExecuteSeen;
  q.busy = p.BusyFlag;
  const uint16_t answer = CyclicReadInit(&q, mcFB_HOME_VTR_ENCODER);
  p.State = q.step;
  p.CyclicToken = q.cycl_token;
  p.ParListToken = q.par_list_token;
  switch (answer) {
    case mcCYC_READY:
      s.PositionRead = position ? 1 : 0;
      p.State = p.LatchedMode == mcHOMING_MODE_ENC_RESTORE && !simulated_node(p.LatchedAxis) ? mcHVE_DATA_INDEX
                                                                                             : mcHVE_COMMAND;
      return Pass::kNext;
    case mcCYC_RESTART:
      p.State = mcHVE_IDLE;
      return Pass::kNext;
    case mcCYC_REFUSED:
      release_locks(c);
      p.BusyFlag = 0;
      p.AbortedFlag = 1;
      p.State = mcHVE_FINISHED;
      c.event = McTraceFbAborted;
      return Pass::kWait;
    case mcCYC_ERROR:
      return fail(c, q.ErrorID);
    default:
      return Pass::kWait;
  }
}

// ---- states 10 to 40: the homing command and the status ----

// Sends a one-entry list (both locks held, the object lock released here)
// and goes to `next`; a refusal releases the list lock and retries.
Pass send_one_entry(Call& c, McObj* obj, uint16_t par_id, const void* value, uint8_t length, uint8_t next) {
  ListBuild l{obj};
  l.command(par_id, value, length);
  const bool sent = send_par_list(c.p.LatchedAxis, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, 0,
                                  mcFB_HOME_VTR_ENCODER, mcACTION_PAR_LIST) == 0;
  unlockMcObj(obj);
  if (!sent) {
    release_list(c);
    return Pass::kWait;
  }
  c.p.State = next;
  return Pass::kWait;
}

int32_t value_sent(const Call& c) {
  const Instance& p = c.p;
  switch (p.LatchedMode) {
    case 4: return p.HomingValue;
    case mcHOMING_MODE_ENC_RESTORE:
      return simulated_node(p.LatchedAxis) ? static_cast<int32_t>(static_cast<int64_t>(enc_slot(c).Position))
                                           : p.HomingValue;
    default: return p.PositionUnits;
  }
}

Pass command(Call& c) {
  Instance& p = c.p;
  McObj* obj = obj_of(c);
  if (!take_list(c, obj)) return Pass::kWait;
  uint8_t value[6] = {};
  moviq::put_u32le(value, static_cast<uint32_t>(value_sent(c)));
  value[4] = p.DriveMode;
  value[5] = p.ControlBits;
  return send_one_entry(c, obj, kEncoders[p.Slot].command, value, sizeof value, mcHVE_COMMAND_WAIT);
}

uint32_t time_word() {
  const NcList* l = globals().nc_list;
  return l != nullptr ? l->os_time_word : 0;
}

Pass command_wait(Call& c) {
  Instance& p = c.p;
  McObj* obj = obj_of(c);
  const int outcome = list_outcome(obj);
  if (outcome == 0) return Pass::kWait;
  release_list(c);
  if (outcome < 0) return fail(c, mcERR_DRIVE_ERRORSTOP);
  p.StartTicks = time_word();
  if (p.LatchedMode == mcHOMING_MODE_ENC_RESTORE) {
    EndlessPosExtEncSlot& s = enc_slot(c);
    s.PreviousRaw = simulated_node(p.LatchedAxis)
                        ? p.HomingValue
                        : static_cast<int32_t>(static_cast<uint32_t>(CalculateAbsoluteEncoderPosition(s.EncData)) +
                                               static_cast<uint32_t>(p.HomingValue));
  }
  p.State = mcHVE_OLD_STATUS;
  return Pass::kNext;
}

// The slot's 'home position valid' in the bit block's output.
bool home_valid(const Call& c) {
  const Instance& p = c.p;
  const McMod* mod = obj_of(c)->mc_mod;
  const uint8_t bit = p.Slot == 0                                          ? 0
                      : p.Slot == 1 || hw_code(p.LatchedAxis) == kHwEncoder2Only ? 1
                      : p.Slot == 2                                        ? 2
                                                                           : 3;
  if (p.StatusOffset >= mcREAD_IMAGE_SIZE) return false;
  return (mod->read_image[p.StatusOffset] >> bit & 1) != 0;
}

// The status still set from before the command: it counts as gone once the
// read data have aged by a whole rotation of the channel's records.
bool status_aged(const Call& c) {
  const McObj* obj = obj_of(c);
  const NcList* l = globals().nc_list;
  const NcModRecord* nc_mod = obj->mod_entry->nc_mod;
  if (l == nullptr || l->value40 == 0 || nc_mod == nullptr) return false;
  const McMod* mod = obj->mc_mod;
  const uint64_t limit_us = uint64_t{nc_mod->cycle_time_us} * mod->divisor * mod->records_in_use;
  return time_word() - c.p.StartTicks > limit_us / l->value40;
}

Pass old_status(Call& c) {
  if (home_valid(c) && !status_aged(c)) return Pass::kWait;
  c.p.State = mcHVE_NEW_STATUS;
  return Pass::kNext;
}

Pass new_status(Call& c) {
  Instance& p = c.p;
  if (!home_valid(c)) return Pass::kWait;
  if (p.LatchedMode == mcHOMING_MODE_ENC_RESTORE) return finish(c);
  if (p.Slot == 0) {
    // The virtual encoder has no homing offset to read.
    if (has_record(c) && !simulated_node(p.LatchedAxis)) {
      p.State = mcHVE_DATA_INDEX;
      return Pass::kNext;
    }
    return finish(c);
  }
  if (p.ReadOffsetLatched != 0 || has_record(c)) {
    p.State = mcHVE_OFFSET;
    return Pass::kNext;
  }
  return finish(c);
}

// ---- states 50 and 60: the homing offset ----

Pass offset(Call& c) {
  Instance& p = c.p;
  McObj* obj = obj_of(c);
  if (!take_list(c, obj)) return Pass::kWait;
  p.LatchedAxis->request.status = 0;
  const uint16_t r = request_par_id_read(p.LatchedAxis, obj, kEncoders[p.Slot].offset, mcFB_HOME_VTR_ENCODER);
  unlockMcObj(obj);
  if (r != 0) {
    release_list(c);
    return Pass::kWait;
  }
  p.State = mcHVE_OFFSET_WAIT;
  return Pass::kWait;
}

Pass offset_wait(Call& c) {
  Instance& p = c.p;
  const uint16_t answer = p.LatchedAxis->request.status;
  if (answer == 0) return Pass::kWait;
  release_list(c);
  if (answer != kEncoders[p.Slot].offset) return fail(c, mcERR_PAR_LIST_TRANSFER);
  std::memcpy(&p.OffsetBuffer, obj_of(c)->read_area, sizeof p.OffsetBuffer);
  if (simulated_node(p.LatchedAxis) || !has_record(c)) return finish(c);
  p.State = mcHVE_DATA_INDEX;
  return Pass::kNext;
}

// ---- states 80 to 83: the encoder's position data block ----

Pass data_index(Call& c) {
  Instance& p = c.p;
  p.BusyFlag = 1;
  McObj* obj = obj_of(c);
  if (!take_list(c, obj)) return Pass::kWait;
  const uint16_t index = p.Slot;
  return send_one_entry(c, obj, mcPAR_POS_DATA_INDEX, &index, sizeof index, mcHVE_DATA_INDEX_WAIT);
}

// The index list done: the list lock is kept for the read that follows.
Pass data_index_wait(Call& c) {
  const int outcome = list_outcome(obj_of(c));
  if (outcome == 0) return Pass::kWait;
  if (outcome < 0) {
    release_list(c);
    return fail(c, mcERR_PAR_LIST_TRANSFER);
  }
  c.p.State = mcHVE_DATA_READ;
  return Pass::kNext;
}

Pass data_read(Call& c) {
  Instance& p = c.p;
  p.BusyFlag = 1;
  McObj* obj = obj_of(c);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  build_pos_data_read_list(obj, &enc_slot(c).EncData, &obj->enc_data_answer);
  p.LatchedAxis->request.data = &obj->par_list;
  if (McNcaction(p.LatchedAxis, mcSUBJECT_PAR_LIST, mcACTION_PAR_LIST_READ, mcFB_HOME_VTR_ENCODER) == 0) {
    p.State = mcHVE_DATA_WAIT;
  }
  unlockMcObj(obj);
  return Pass::kWait;
}

// The encoder's counting range from its data block; false when the data
// cannot give one (a divisor of 0 or negative values).
bool encoder_range(EndlessPosExtEncSlot& s) {
  const EncPosDataBlock& e = s.EncData;
  if (e.EncRevsPerLoadRev <= 0 || e.IncrPerEncRev <= 0 || e.UnitsPerLoadRev < 0) return false;
  const uint64_t t = uint64_t{e.MtRangeRevs} * static_cast<uint32_t>(e.UnitsPerLoadRev);
  const auto d1 = static_cast<uint64_t>(e.EncRevsPerLoadRev);
  s.Range = static_cast<int64_t>(t / d1);
  s.RangeRemainder = static_cast<uint32_t>(t % d1);
  return true;
}

Pass slot_setup(Call& c) {
  Instance& p = c.p;
  p.BusyFlag = 1;
  McObj* obj = obj_of(c);
  const int outcome = list_outcome(obj);
  if (outcome == 0) return Pass::kWait;
  release_list(c);
  EndlessPosExtEncSlot& s = enc_slot(c);
  if (outcome < 0 || !encoder_range(s)) return fail(c, mcERR_PAR_LIST_TRANSFER);
  if (p.LatchedMode == mcHOMING_MODE_ENC_RESTORE) {
    CorrectRefOffsetExtEnc(&s);
    s.Position = CalculateAbsoluteEncoderPositionLL(s.EncData);
    p.HomingValue = s.Offset;
    p.State = mcHVE_COMMAND;
  } else {
    s.PreviousRaw = s.EncData.ActPos;
    s.Frac = 0;
    s.Offset = p.OffsetBuffer;
    s.Position = CalculateAbsoluteEncoderPositionLL(s.EncData);
    p.DoneFlag = 1;
    p.State = mcHVE_FINISHED;
  }
  s.Spare[0] = s.Spare[1] = s.Spare[2] = 0;
  write_ext_enc_record(&s);
  return Pass::kNext;
}

// ---- states 70 and 255 ----

Pass finished(Call& c) {
  Instance& p = c.p;
  // An aborted homing leaves the slot to the homing that took it.
  if (latest_homing(c)) enc_slot(c).Active = 1;
  if (p.Execute != 0 && !new_command(p)) return Pass::kWait;
  p.DoneFlag = p.AbortedFlag = 0;
  p.State = mcHVE_IDLE;
  return new_command(p) ? Pass::kNext : Pass::kWait;
}

Pass error_state(Call& c) {
  Instance& p = c.p;
  // The error shows for at least the call in which it arose.
  if (c.error_now) return Pass::kWait;
  p.ErrorFlag = 1;
  if (mc_obj_of(p.LatchedAxis) != nullptr) release_locks(c);
  if (p.Execute != 0) return Pass::kWait;
  p.ErrorFlag = 0;
  p.InternalErrorID = 0;
  p.State = mcHVE_IDLE;
  return Pass::kWait;
}

// The states that wait for the drive or a lock take a new command.
bool takes_new_command(uint8_t state) {
  return state == mcHVE_BIT_BLOCK || state == mcHVE_COMMAND || state == mcHVE_NEW_STATUS || state == mcHVE_OFFSET;
}

Pass step(Call& c) {
  if (takes_new_command(c.p.State) && new_command(c.p)) {
    c.p.State = mcHVE_IDLE;
    return Pass::kNext;
  }
  switch (c.p.State) {
    case mcHVE_IDLE: return start(c);
    case mcHVE_BIT_BLOCK: return bit_block(c);
    case mcHVE_BIT_BLOCK_WAIT: return bit_block_wait(c);
    case mcCYC_STEP_READ_CONFIGURE:
    case mcCYC_STEP_READ_WAIT_LIST:
    case mcCYC_STEP_READ_WAIT_TELEGRAM: return channel(c);
    case mcHVE_COMMAND: return command(c);
    case mcHVE_COMMAND_WAIT: return command_wait(c);
    case mcHVE_OLD_STATUS: return old_status(c);
    case mcHVE_NEW_STATUS: return new_status(c);
    case mcHVE_OFFSET: return offset(c);
    case mcHVE_OFFSET_WAIT: return offset_wait(c);
    case mcHVE_FINISHED: return finished(c);
    case mcHVE_DATA_INDEX: return data_index(c);
    case mcHVE_DATA_INDEX_WAIT: return data_index_wait(c);
    case mcHVE_DATA_READ: return data_read(c);
    case mcHVE_DATA_WAIT: return slot_setup(c);
    case mcHVE_ERROR: return error_state(c);
    default:
      release_locks(c);
      c.p.State = mcHVE_IDLE;
      return Pass::kWait;
  }
}

// The frame's checks of the working states. false ends the call.
bool frame_checks(Call& c) {
  Instance& p = c.p;
  McCheckSingle chk{};
  chk.latched = p.LatchedAxis;
  chk.axis = p.Axis;
  chk.flags = p.State == mcHVE_BIT_BLOCK ? mcCHK_AXIS_CHANGED | mcCHK_STARTUP : mcCHK_AXIS_CHANGED;
  if (CheckFunctSingle(&chk) == 0) return false;
  if (chk.result != 0) {
    release_locks(c);
    if (p.InternalErrorID == 0) p.InternalErrorID = chk.result;
    fail(c, p.InternalErrorID);
    return true;
  }
  if (p.State == mcHVE_FINISHED) return true;
  // A later homing of the same encoder takes the slot.
  if (obj_of(c)->mc_mod->ext_enc_owner[p.Slot] != p.OwnerCount) {
    release_locks(c);
    p.BusyFlag = p.DoneFlag = 0;
    p.AbortedFlag = 1;
    p.State = mcHVE_FINISHED;
    c.event = McTraceFbAborted;
    return false;  // CommandAborted shows for at least this call
  }
  return true;
}

void home_vtr_encoder(Instance& p) {
  Call c{p};
  bool run = true;
  if (p.State != mcHVE_IDLE && p.State != mcHVE_OFFSET_WAIT && p.State != mcHVE_ERROR) run = frame_checks(c);
  for (int pass = 0; run && pass < kMaxPasses; ++pass) {
    if (step(c) == Pass::kWait) break;
  }
  if (p.AbortedFlag == 0 &&
      checkNWStatus(p.LatchedAxis, p.LatchedAxis, &p.BusyFlag, &p.ErrorFlag, &p.InternalErrorID, &p.State,
                    nullptr) == 0) {
    release_locks(c);
    c.event = McTraceFbError;
  }
  if (c.event != 0) trace_block_event(c.event, mcFB_HOME_VTR_ENCODER, p.LatchedAxis, p.InternalErrorID);
  if (p.InternalErrorID != 0) {
    p.DoneFlag = p.AbortedFlag = 0;
    p.ErrorFlag = 1;
  }
  if (p.DoneFlag != 0 || p.AbortedFlag != 0 || p.ErrorFlag != 0) p.BusyFlag = 0;
  p.Done = p.DoneFlag;
  p.CommandAborted = p.AbortedFlag;
  p.Error = p.ErrorFlag;
  p.ErrorID = p.InternalErrorID;
  p.HomingOffset = p.OffsetBuffer;
  p.Busy = p.BusyFlag;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_HomeVtrEncoder(MC_ZK_HomeVtrEncoder_typ* p) {
  if (p == nullptr) return;
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->CommandAborted == 0 && p->Error == 0) return;
  if (p->Execute == 0) p->ExecuteSeen = 0;
  p->Done = p->Busy = p->CommandAborted = p->Error = 0;
  p->ErrorID = 0;
  p->HomingOffset = 0;
  mc::home_vtr_encoder(*p);
}
