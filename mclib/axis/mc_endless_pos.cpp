// Endless-position records (see mc_endless_pos.h).
#include "mc_endless_pos.h"

#include <array>
#include <cstring>

#include "mc_axis_startup.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_modulo.h"
#include "moviq/byte_access.h"

namespace mc {

namespace {

constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // reflected IEEE 802.3

// Built at compile time. Entry i is the CRC of the single byte i after eight right shifts, so
// CalculateChecksum needs one lookup per byte. Example: for i = 128 seven shifts bring the set bit
// down to 1 and the eighth turns it into the polynomial, so t[128] is 0xEDB88320.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? kCrcPolynomial ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

// Address 0 becomes a null pointer, which the callers take as "no record registered".
uint8_t* address(uint32_t a) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a)); }

// Copy `at` of a record whose copies are `copy` bytes long, the CRC behind
// its `data` bytes: intact when the CRC matches.
bool copy_intact(const uint8_t* record, uint32_t at, uint32_t data) {
  // The stored CRC is read as a little-endian value directly behind the data, matching what
  // seal_copy writes.
  return CalculateChecksum(record + at, data) == moviq::get_u32le(record + at + data);
}

// Copy 1 or 2 intact: that copy over the other one.
bool select_copy(uint8_t* record, uint32_t copy, uint32_t data) {
  // Copy 1 has priority: when both copies are intact but differ, copy 1 wins and copy 2 is
  // overwritten. The move covers the CRC too, because it takes `copy` bytes.
  if (copy_intact(record, 0, data)) {
    std::memmove(record + copy, record, copy);
    return true;
  }
  if (copy_intact(record, copy, data)) {
    std::memmove(record, record + copy, copy);
    return true;
  }
  // With both copies damaged the record is left as it was.
  return false;
}

// Copy 1 complete with its CRC, then copy 1 over copy 2.
void seal_copy(uint8_t* record, uint32_t copy, uint32_t data) {
  // The order matters: copy 2 is touched only once copy 1 is complete with its CRC. If writing
  // stops part way through copy 1, an intact copy 2 still holds the previous state and select_copy
  // can restore it.
  moviq::put_u32le(record + data, CalculateChecksum(record, data));
  std::memmove(record + copy, record, copy);
}

void trace_overwritten(const MOVIQAXIS_typ* axis) {
  writeNetTraceInfo(McTraceFbError | (uint32_t{mcFB_INIT_FUNCTION} << 16), axis,
                    mcERR_ENDLESS_OVERWRITTEN);
}

// The position is assembled from bytes at a byte offset into the axis structure.
int32_t actual_position(const MOVIQAXIS_typ* axis) {
  return static_cast<int32_t>(
      moviq::get_u32le(reinterpret_cast<const uint8_t*>(axis) + mcAX_MON_POSITION));
}

bool simulated(const MOVIQAXIS_typ* axis) { return axis->sim_on != 0 || axis->sim_kind != 0; }

// The three blocks' end of a call: errors traced with their FB number.
void trace_error(uint16_t fb, const MOVIQAXIS_typ* axis, uint16_t error_id) {
  writeNetTraceInfo(McTraceFbError | (uint32_t{fb} << 16), axis, error_id);
}
void trace_executed(uint16_t fb, const MOVIQAXIS_typ* axis) {
  writeNetTraceInfo(McTraceFbExecuted | (uint32_t{fb} << 16), axis, 0);
}

// The slot of a drive encoder from the drive's hardware-type code and the
// Encoder input; 29235 when the hardware keeps no encoder records, 29217 for
// an Encoder the hardware does not have.
uint16_t encoder_slot(uint8_t hw_code, uint8_t encoder, uint8_t* slot) {
  // Encoders 2 to 4 use slots 1 to 3, so Encoder 3 gives slot 2. On every error return *slot stays
  // unchanged.
  const bool encoders_2_to_4 = encoder >= 2 && encoder <= 4;
  switch (hw_code) {
    case 0: case 1:
      if (!encoders_2_to_4) return mcERR_INVALID_INPUT;
      *slot = static_cast<uint8_t>(encoder - 1);
      return 0;
    case 4: case 128:
      return mcERR_AXIS_TYPE;
    // These drives accept Encoder 1 only, and its record is in slot 1, not 0.
    case 5: case 6: case 7: case 9:
      if (encoder != 1) return mcERR_INVALID_INPUT;
      *slot = 1;
      return 0;
    case 12:
      if (encoder != 1) return mcERR_INVALID_INPUT;
      *slot = 2;
      return 0;
    // Encoder 1 is accepted here as well and uses slot 1, the same slot as Encoder 2; Encoders 3
    // and 4 get slots 2 and 3.
    case 129:
      if (encoder == 1) {
        *slot = 1;
        return 0;
      }
      if (!encoders_2_to_4) return mcERR_INVALID_INPUT;
      *slot = static_cast<uint8_t>(encoder - 1);
      return 0;
    default:
      // The slot is the Encoder input; only slots 0..3 exist.
      if (encoder > 3) return mcERR_INVALID_INPUT;
      *slot = encoder;
      return 0;
  }
}

// The error state holds Error and ErrorID until Execute falls, then clears
// them and returns to idle.
void leave_error_state(uint8_t execute, uint8_t* state, uint16_t* error_id, uint8_t* error) {
  if (execute != 0) return;
  *error_id = 0;
  *error = 0;
  *state = mcEP_IDLE;
}

}  // namespace

// Standard CRC-32: start with all ones, process bytes in ascending order, invert at the end. The
// text "123456789" gives 0xCBF43926. Length 0 returns 0 without reading data, the same value the
// formula would give.
uint32_t CalculateChecksum(const void* data, uint32_t length) {
  if (length == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) c = kCrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// Besides testing, this repairs: on true both copies are identical afterwards, so the record
// memory must be writable.
bool select_endless_pos_copy(uint8_t* record) {
  return select_copy(record, mcENDLESS_COPY_SIZE, mcENDLESS_DATA_SIZE);
}

// The read-only counterpart of select_endless_pos_copy: one intact copy is enough and nothing is
// repaired.
bool endless_pos_copy_valid(const uint8_t* record) {
  return copy_intact(record, 0, mcENDLESS_DATA_SIZE) ||
         copy_intact(record, mcENDLESS_COPY_SIZE, mcENDLESS_DATA_SIZE);
}

// Stores the four working words in copy 1 and lets seal_copy add the CRC and the second copy.
// Without a registered record nothing happens. Afterwards both copies agree, so the record counts
// as valid.
void write_endless_pos_record(McObj* obj) {
  McModuloData& m = obj->modulo;
  auto* record = static_cast<uint8_t*>(m.endless_record);
  if (record == nullptr) return;
  // The words lie at offsets 0, 4, 8 and 12; refresh_endless_position reads the one at offset 12
  // back from the record.
  for (uint32_t i = 0; i < 4; ++i) {
    moviq::put_u32le(record + 4 * i, static_cast<uint32_t>(m.words[i]));
  }
  seal_copy(record, mcENDLESS_COPY_SIZE, mcENDLESS_DATA_SIZE);
  m.endless_valid = 1;
}

// A slot without a record address gets Valid 0. Otherwise Valid tells whether an intact copy was
// found, which then also replaced the other one.
void ValidateChecksumEndlessPosExtEnc(EndlessPosExtEncSlot* slot) {
  uint8_t* record = address(slot->RecordAddress);
  slot->Valid =
      record != nullptr && select_copy(record, mcEXT_ENC_COPY_SIZE, mcEXT_ENC_DATA_SIZE) ? 1 : 0;
}

// The data of copy 1 must already be in place, because only the CRC and copy 2 are produced here.
void CalculateChecksumEndlessPosExtEnc(EndlessPosExtEncSlot* slot) {
  uint8_t* record = address(slot->RecordAddress);
  if (record == nullptr) return;
  seal_copy(record, mcEXT_ENC_COPY_SIZE, mcEXT_ENC_DATA_SIZE);
  slot->Valid = 1;
}

// Brings word 0 up to date from the axis position and writes the record again. It acts only with a
// registered, valid record on a homed axis that is not homing at the moment; otherwise the stored
// record stays as it is.
void refresh_endless_position(McObj* obj, const MOVIQAXIS_typ* axis) {
  McModuloData& m = obj->modulo;
  const auto* record = static_cast<const uint8_t*>(m.endless_record);
  if (record == nullptr || m.endless_valid == 0 || axis->homed != 1 ||
      obj->PLCopenAxisState == mcAXSTATE_HOMING) {
    return;
  }
  // A damaged copy 1 is reported; the write below repairs it.
  if (!copy_intact(record, 0, mcENDLESS_DATA_SIZE)) trace_overwritten(axis);
  const int32_t x = actual_position(axis);
  // Subtraction in unsigned arithmetic wraps instead of overflowing, which would be undefined for
  // signed values. Example: -2147483648 minus 1 gives 2147483647.
  auto minus = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  };
  // A virtual or simulated axis takes its position in the period directly, without subtracting an
  // encoder offset.
  if (axis->obj_type == ncV_AXIS || simulated(axis)) {
    m.words[0] = m.act_pos_in_period;
  } else if (m.period != 0) {
    // Word 0 must be set before ModuloMT runs. With position 1500 and offset 1000 it becomes 500.
    m.words[0] = minus(x, m.endless_offset);
    ModuloMT(obj);
  } else if (m.enc_range_wide == 0) {
    // The offset comes from the stored record, not from m.words[3].
    m.words[0] = minus(x, static_cast<int32_t>(moviq::get_u32le(record + 12)));
    HandleEncoderOverflow(obj);
  }
  // Reached even when none of the branches above applied; the unchanged words are then written
  // again, which renews both copies.
  write_endless_pos_record(obj);
}

// Does the same for the external encoder slots of a channel. The axis is needed for the simulation
// check and the trace, so without one no slot is refreshed.
void refresh_ext_encoder_records(McMod* mod) {
  const MOVIQAXIS_typ* axis =
      mod->axis != nullptr ? static_cast<const MOVIQAXIS_typ*>(mod->axis->nc_obj->user) : nullptr;
  if (axis == nullptr) return;
  for (EndlessPosExtEncSlot& s : mod->ext_enc_slots) {
    uint8_t* record = address(s.RecordAddress);
    if (record == nullptr || s.Active == 0) continue;
    // Only a slot whose encoder position the channel reads is refreshed (the
    // virtual encoder's has none), and the position must lie inside the
    // channel's read image.
    if (s.PositionRead == 0 || uint32_t{s.ImageOffset} + 4 > mcREAD_IMAGE_SIZE) continue;
    // Only a slot already marked valid is reported. The write at the end of the loop body seals
    // the record in either case and sets Valid.
    if (s.Valid == 1 && !copy_intact(record, 0, mcEXT_ENC_DATA_SIZE)) trace_overwritten(axis);
    const auto raw = static_cast<int32_t>(moviq::get_u32le(mod->read_image + s.ImageOffset));
    if (axis->sim_kind != 0) {
      s.Position = raw;
    } else {
      // The wrapping difference keeps the step right when the raw value rolls over: from
      // 2147483647 to -2147483648 it is +1. This holds while the encoder moves less than half the
      // 32-bit range between two calls.
      const auto step = static_cast<int32_t>(static_cast<uint32_t>(raw) -
                                             static_cast<uint32_t>(s.PreviousRaw));
      s.Position += step;
      // Updated only after the step was formed, so that the next call measures from this reading.
      s.PreviousRaw = raw;
      HandleEncoderOverflowExtEncoder(&s);
    }
    s.Spare[0] = s.Spare[1] = s.Spare[2] = 0;
    write_ext_enc_record(&s);
  }
}

// Layout of copy 1: 64-bit position at 0 with the low word first, fraction at 8, offset at 12,
// spare words at 16, 20 and 24. The final call adds the CRC, writes copy 2 and sets Valid.
void write_ext_enc_record(EndlessPosExtEncSlot* slot) {
  uint8_t* record = address(slot->RecordAddress);
  if (record == nullptr) return;
  // Sign extension fills the high word for negative positions: -1 is stored as two words of
  // 0xFFFFFFFF.
  const auto position = static_cast<uint64_t>(static_cast<int64_t>(slot->Position));
  moviq::put_u32le(record + 0, static_cast<uint32_t>(position));
  moviq::put_u32le(record + 4, static_cast<uint32_t>(position >> 32));
  moviq::put_u32le(record + 8, slot->Frac);
  moviq::put_u32le(record + 12, static_cast<uint32_t>(slot->Offset));
  for (uint32_t i = 0; i < 3; ++i) {
    moviq::put_u32le(record + 16 + 4 * i, static_cast<uint32_t>(slot->Spare[i]));
  }
  CalculateChecksumEndlessPosExtEnc(slot);
}

}  // namespace mc

// ---- MC_ZK_InitEndlessPosition ----

extern "C" void MC_ZK_InitEndlessPosition(MC_ZK_InitEndlessPosition_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // With Execute off and no output set there is nothing to do. While Done, Busy or Error is still
  // set the block keeps running, so that the falling Execute can clear them.
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  // Cleared on every call; the states that still have work set it again.
  p->Busy = 0;
  bool error_now = false;
  // Only records the error. The trace follows at the end of the call, after the lock is released,
  // and error_now limits it to the call in which the error arose.
  auto fail = [&](uint16_t error_id) {
    p->InternalErrorID = error_id;
    p->ErrorFlag = 1;
    p->Busy = 0;
    p->State = mcEP_ERROR;
    error_now = true;
  };
  switch (p->State) {
    case mcEP_IDLE: {
      if (p->Execute == 0) break;
      p->Busy = 1;
      uint16_t error_id = 0;
      if (axisValid(p->Axis, p->LatchedAxis, &error_id) == 0) {
        fail(error_id);
        break;
      }
      p->LatchedAxis = p->Axis;
      if (p->DataAddress == 0) {
        fail(mcERR_INVALID_INPUT);
        break;
      }
      // The work starts in the same call, so the block can be done in one call if the lock is
      // free.
      p->State = mcEP_WORK;
      [[fallthrough]];
    }
    case mcEP_WORK: {
      p->Busy = 1;
      McObj* obj = mc_obj_of(p->LatchedAxis);
      if (obj == nullptr) {
        fail(mcERR_AXIS_INVALID);
        break;
      }
      // When the lock is taken the state stays mcEP_WORK with Busy set, and the next call tries
      // again, even if Execute has fallen meanwhile.
      if (lockMcObj(obj) == 0) break;
      // A record may be exchanged only up to standstill; in any higher axis state the request ends
      // with mcERR_AXIS_STATE.
      if (obj->PLCopenAxisState <= mcSTATE_STANDSTILL) {
        McModuloData& m = obj->modulo;
        // Only the pointer is kept. The application's memory must stay in place, because later
        // refreshes write into it.
        m.endless_record = reinterpret_cast<void*>(static_cast<uintptr_t>(p->DataAddress));
        // Two damaged copies are no error: the block still reports Done, but with endless_valid 0
        // refresh_endless_position leaves the record alone.
        m.endless_valid = select_endless_pos_copy(static_cast<uint8_t*>(m.endless_record)) ? 1 : 0;
        p->Busy = 0;
        p->Done = 1;
        p->State = mcEP_DONE;
        trace_executed(mcFB_INIT_ENDLESS_POSITION, p->LatchedAxis);
      } else {
        fail(mcERR_AXIS_STATE);
      }
      unlockMcObj(obj);
      break;
    }
    // Done stays set for at least one call, even if Execute fell during the work, because it is
    // cleared only here.
    case mcEP_DONE:
      if (p->Execute == 0) {
        p->Done = 0;
        p->State = mcEP_IDLE;
      }
      break;
    case mcEP_ERROR:
    // An unknown state value is handled like the error state and returns to idle once Execute is
    // off.
    default:
      leave_error_state(p->Execute, &p->State, &p->InternalErrorID, &p->ErrorFlag);
      break;
  }
  p->ErrorID = p->InternalErrorID;
  p->Error = p->ErrorFlag != 0 || p->ErrorID != 0 ? 1 : 0;
  if (error_now) trace_error(mcFB_INIT_ENDLESS_POSITION, p->LatchedAxis, p->InternalErrorID);
}

// ---- MC_ZK_InitEndlessPosVtrEnc ----

extern "C" void MC_ZK_InitEndlessPosVtrEnc(MC_ZK_InitEndlessPosVtrEnc_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // The test uses the outputs, which are copied from the internal flags at the end of each full
  // pass.
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  bool error_now = false;
  auto fail = [&](uint16_t error_id) {
    p->InternalErrorID = error_id;
    p->ErrorFlag = 1;
    p->BusyFlag = 0;
    p->DoneFlag = 0;
    p->ValidFlag = 0;
    p->State = mcEP_ERROR;
    error_now = true;
  };
  switch (p->State) {
    case mcEP_IDLE: {
      if (p->Execute == 0) break;
      uint16_t error_id = 0;
      if (axisValid(p->Axis, p->LatchedAxis, &error_id) == 0) {
        fail(error_id);
        break;
      }
      p->LatchedAxis = p->Axis;
      if (p->Axis->obj_type != ncAXIS) {
        fail(mcERR_AXIS_TYPE);
        break;
      }
      // The slot is worked out once at the start and kept in the instance. An encoder error takes
      // precedence over a missing data address.
      error_id = encoder_slot(static_cast<uint8_t>(p->Axis->hw_kind), p->Encoder, &p->Slot);
      if (error_id == 0 && p->DataAddress == 0) error_id = mcERR_INVALID_INPUT;
      if (error_id != 0) {
        fail(error_id);
        break;
      }
      p->BusyFlag = 1;
      p->State = mcEP_WORK;
      [[fallthrough]];
    }
    case mcEP_WORK: {
      McObj* obj = mc_obj_of(p->LatchedAxis);
      // The slot is checked again because it indexes the four-slot array and may come from an
      // earlier call's instance data.
      if (obj == nullptr || p->Slot > 3) {
        fail(mcERR_AXIS_INVALID);
        break;
      }
      if (lockMcObj(obj) == 0) break;
      EndlessPosExtEncSlot& slot = obj->mc_mod->ext_enc_slots[p->Slot];
      // The address has to be stored first, since the validation reads it from the slot. Done is
      // reported even without an intact copy; DataValid carries that result.
      slot.RecordAddress = p->DataAddress;
      ValidateChecksumEndlessPosExtEnc(&slot);
      p->ValidFlag = slot.Valid;
      p->BusyFlag = 0;
      p->DoneFlag = 1;
      p->State = mcEP_DONE;
      unlockMcObj(obj);
      trace_executed(mcFB_INIT_ENDLESS_POS_VTR_ENC, p->LatchedAxis);
      break;
    }
    case mcEP_DONE:
      if (p->Execute == 0) {
        p->DoneFlag = 0;
        p->ValidFlag = 0;
        p->State = mcEP_IDLE;
      }
      break;
    case mcEP_ERROR:
    default:
      leave_error_state(p->Execute, &p->State, &p->InternalErrorID, &p->ErrorFlag);
      break;
  }
  p->Done = p->DoneFlag;
  p->Busy = p->BusyFlag;
  p->DataValid = p->ValidFlag;
  p->ErrorID = p->InternalErrorID;
  p->Error = p->ErrorFlag != 0 || p->ErrorID != 0 ? 1 : 0;
  if (error_now) trace_error(mcFB_INIT_ENDLESS_POS_VTR_ENC, p->LatchedAxis, p->InternalErrorID);
}

// ---- MC_ZK_CheckEndlessPosition ----

extern "C" void MC_ZK_CheckEndlessPosition(MC_ZK_CheckEndlessPosition_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  bool error_now = false;
  switch (p->State) {
    case mcEP_IDLE: {
      if (p->Execute == 0) break;
      // Results of an earlier run are cleared before a new one starts.
      p->DoneFlag = p->BusyFlag = p->ErrorFlag = p->RegisteredFlag = p->ValidFlag = 0;
      p->InternalErrorID = 0;
      uint16_t error_id = 0;
      if (axisValid(p->Axis, p->LatchedAxis, &error_id) == 0) {
        p->InternalErrorID = error_id;
        p->ErrorFlag = 1;
        p->State = mcEP_ERROR;
        error_now = true;
        break;
      }
      p->LatchedAxis = p->Axis;
      const McObj* obj = mc_obj_of(p->LatchedAxis);
      // With no address given and none registered there is nothing to check: Done comes at once,
      // with IsRegistered and DataValid 0.
      if (p->DataAddress == 0 && obj->modulo.endless_record == nullptr) {
        p->DoneFlag = 1;
        p->State = mcEP_DONE;
        break;
      }
      p->BusyFlag = 1;
      p->State = mcEP_WORK;
      [[fallthrough]];
    }
    case mcEP_WORK: {
      const McObj* obj = mc_obj_of(p->LatchedAxis);
      const auto registered = reinterpret_cast<uintptr_t>(
          obj != nullptr ? obj->modulo.endless_record : nullptr);
      // Without an address any registered record counts; a given address must equal the registered
      // one.
      const bool is_registered =
          registered != 0 && (p->DataAddress == 0 || p->DataAddress == registered);
      // A given address is the one checked, even when a different record is registered, so
      // DataValid can be 1 while IsRegistered is 0.
      const uintptr_t checked = p->DataAddress != 0 ? p->DataAddress : registered;
      p->RegisteredFlag = is_registered ? 1 : 0;
      // The record is only read, so a damaged copy stays damaged; the repair belongs to
      // MC_ZK_InitEndlessPosition.
      p->ValidFlag =
          checked != 0 && endless_pos_copy_valid(reinterpret_cast<const uint8_t*>(checked)) ? 1
                                                                                           : 0;
      p->BusyFlag = 0;
      p->DoneFlag = 1;
      p->State = mcEP_DONE;
      trace_executed(mcFB_CHECK_ENDLESS_POSITION, p->LatchedAxis);
      break;
    }
    case mcEP_DONE:
      if (p->Execute == 0) {
        p->DoneFlag = p->RegisteredFlag = p->ValidFlag = 0;
        p->State = mcEP_IDLE;
      }
      break;
    case mcEP_ERROR:
    default:
      leave_error_state(p->Execute, &p->State, &p->InternalErrorID, &p->ErrorFlag);
      break;
  }
  // The outputs change together here, after the state has been processed.
  p->Done = p->DoneFlag;
  p->Busy = p->BusyFlag;
  p->IsRegistered = p->RegisteredFlag;
  p->DataValid = p->ValidFlag;
  p->ErrorID = p->InternalErrorID;
  p->Error = p->ErrorFlag;
  if (error_now) trace_error(mcFB_CHECK_ENDLESS_POSITION, p->LatchedAxis, p->InternalErrorID);
}
