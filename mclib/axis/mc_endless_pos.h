// Endless-position records: the small records in the application's
// remanent memory from which the library rebuilds the endless position of
// an axis (EndlessPosRecord) or of a drive encoder (EndlessPosExtEncRecord)
// after a power cycle, when an absolute multiturn encoder alone cannot give
// it. Each record holds its words twice, each copy with its own CRC-32, and
// every write completes copy 1 with its CRC before it copies it over copy
// 2, so that a power failure in the middle of a write always leaves one
// intact copy.
//
// The application owns the memory and registers its address with
// MC_ZK_InitEndlessPosition (axis record) or MC_ZK_InitEndlessPosVtrEnc
// (drive encoder record); the library rewrites the records every cycle
// while the axis or encoder is homed, and after each homing.
// MC_ZK_CheckEndlessPosition tells the application whether a record holds a
// valid copy. The records are little-endian byte layouts and are read and
// written byte by byte, wherever the application places them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// EndlessPosRecord (40 bytes): copy 1 = words 0..3 and its CRC, copy 2 the same.
inline constexpr uint32_t mcENDLESS_RECORD_SIZE = 40;
inline constexpr uint32_t mcENDLESS_COPY_SIZE = 20;
inline constexpr uint32_t mcENDLESS_DATA_SIZE = 16;  // the four words of a copy
// EndlessPosExtEncRecord (64 bytes): copy 1 = PosLow, PosHigh, Frac, Offset,
// Spare1..3 and its CRC, copy 2 the same.
inline constexpr uint32_t mcEXT_ENC_RECORD_SIZE = 64;
inline constexpr uint32_t mcEXT_ENC_COPY_SIZE = 32;
inline constexpr uint32_t mcEXT_ENC_DATA_SIZE = 28;

// The instances as the application declares them.
struct MC_ZK_InitEndlessPosition_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint32_t DataAddress;        // 4: address of the EndlessPosRecord
  uint16_t ErrorID;            // 8: output
  uint8_t reserved10[2];
  MOVIQAXIS_typ* LatchedAxis;  // 12
  uint16_t InternalErrorID;    // 16
  uint8_t State;               // 18
  uint8_t Execute;             // 19
  uint8_t Done;                // 20: output
  uint8_t Busy;                // 21: output
  uint8_t Error;               // 22: output
  uint8_t ErrorFlag;           // 23
};
static_assert(sizeof(MC_ZK_InitEndlessPosition_typ) == 24);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, DataAddress) == 4);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, ErrorID) == 8);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, InternalErrorID) == 16);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, State) == 18);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, Execute) == 19);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, Done) == 20);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, Busy) == 21);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, Error) == 22);
static_assert(offsetof(MC_ZK_InitEndlessPosition_typ, ErrorFlag) == 23);

struct MC_ZK_InitEndlessPosVtrEnc_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint8_t Encoder;             // 4: 0 the virtual encoder, 1..4 by the drive's hardware type
  uint8_t reserved5[3];
  uint32_t DataAddress;        // 8: address of the EndlessPosExtEncRecord
  uint16_t ErrorID;            // 12: output
  uint8_t reserved14[2];
  MOVIQAXIS_typ* LatchedAxis;  // 16
  uint16_t InternalErrorID;    // 20
  uint8_t ErrorFlag;           // 22
  uint8_t Slot;                // 23: the encoder's slot 0..3
  uint8_t State;               // 24
  uint8_t ValidFlag;           // 25
  uint8_t BusyFlag;            // 26
  uint8_t DoneFlag;            // 27
  uint8_t Execute;             // 28
  uint8_t Done;                // 29: output
  uint8_t Busy;                // 30: output
  uint8_t Error;               // 31: output
  uint8_t DataValid;           // 32: output
  uint8_t reserved33[3];
};
static_assert(sizeof(MC_ZK_InitEndlessPosVtrEnc_typ) == 36);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, Encoder) == 4);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, DataAddress) == 8);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, ErrorID) == 12);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, LatchedAxis) == 16);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, InternalErrorID) == 20);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, ErrorFlag) == 22);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, Slot) == 23);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, State) == 24);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, ValidFlag) == 25);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, BusyFlag) == 26);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, DoneFlag) == 27);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, Execute) == 28);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, Done) == 29);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, Busy) == 30);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, Error) == 31);
static_assert(offsetof(MC_ZK_InitEndlessPosVtrEnc_typ, DataValid) == 32);

struct MC_ZK_CheckEndlessPosition_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint32_t DataAddress;        // 4: record to check, 0 = the axis's registered record
  uint16_t ErrorID;            // 8: output
  uint8_t reserved10[2];
  MOVIQAXIS_typ* LatchedAxis;  // 12
  uint8_t DoneFlag;            // 16
  uint8_t BusyFlag;            // 17
  uint8_t ErrorFlag;           // 18
  uint8_t RegisteredFlag;      // 19
  uint16_t InternalErrorID;    // 20
  uint8_t ValidFlag;           // 22
  uint8_t State;               // 23
  uint8_t Execute;             // 24
  uint8_t Done;                // 25: output
  uint8_t Busy;                // 26: output
  uint8_t Error;               // 27: output
  uint8_t IsRegistered;        // 28: output
  uint8_t DataValid;           // 29: output
  uint8_t reserved30[2];
};
static_assert(sizeof(MC_ZK_CheckEndlessPosition_typ) == 32);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, DataAddress) == 4);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, ErrorID) == 8);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, DoneFlag) == 16);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, RegisteredFlag) == 19);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, InternalErrorID) == 20);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, ValidFlag) == 22);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, State) == 23);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, Execute) == 24);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, Done) == 25);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, Error) == 27);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, IsRegistered) == 28);
static_assert(offsetof(MC_ZK_CheckEndlessPosition_typ, DataValid) == 29);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_InitEndlessPosition(
    MC_ZK_InitEndlessPosition_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_InitEndlessPosVtrEnc(
    MC_ZK_InitEndlessPosVtrEnc_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_CheckEndlessPosition(
    MC_ZK_CheckEndlessPosition_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_INIT_ENDLESS_POSITION = 82;
inline constexpr uint16_t mcFB_CHECK_ENDLESS_POSITION = 130;
inline constexpr uint16_t mcFB_INIT_ENDLESS_POS_VTR_ENC = 138;
// The library's own FB number, under which the cyclic refreshes trace.
inline constexpr uint16_t mcFB_INIT_FUNCTION = 1;

// "Permanent variable for endless position was overwritten"
inline constexpr uint16_t mcERR_ENDLESS_OVERWRITTEN = 29488;
// "Problem with variable in permanent memory"
inline constexpr uint16_t mcERR_PERMANENT_VARIABLE = 29297;

// States of the three registration and check blocks.
enum McEndlessBlockState : uint8_t {
  mcEP_IDLE = 0,
  mcEP_WORK = 10,
  mcEP_DONE = 30,
  mcEP_ERROR = 255,
};

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value
// and final inversion 0xFFFFFFFF) over `length` bytes; 0 for length 0.
uint32_t CalculateChecksum(const void* data, uint32_t length);

// The axis record at `record`: when copy 1 is intact it is copied over copy
// 2, else an intact copy 2 over copy 1; true when a copy was intact. With
// neither intact nothing is written.
bool select_endless_pos_copy(uint8_t* record);
// Whether either copy of the axis record is intact; nothing is written.
bool endless_pos_copy_valid(const uint8_t* record);
// Writes the axis object's working words 0..3 into its registered record:
// copy 1 and its CRC, the valid flag, then copy 1 over copy 2.
void write_endless_pos_record(McObj* obj);

// The same selection for the drive encoder record of a slot; sets Valid.
void ValidateChecksumEndlessPosExtEnc(EndlessPosExtEncSlot* slot);
// Stores the CRC of copy 1 of the slot's record, sets Valid and copies copy
// 1 over copy 2.
void CalculateChecksumEndlessPosExtEnc(EndlessPosExtEncSlot* slot);

// Writes the slot's Position, Frac, Offset and Spare words into copy 1 of
// its registered record, then its CRC, Valid and copy 2.
void write_ext_enc_record(EndlessPosExtEncSlot* slot);

// The cyclic refresh of an axis's record, after the modulo position of the
// cycle: only while the axis is homed, not homing and its record valid.
void refresh_endless_position(McObj* obj, const MOVIQAXIS_typ* axis);
// The cyclic refresh of the drive encoders' records of a channel, after its
// cyclic input data: every active slot with a record.
void refresh_ext_encoder_records(McMod* mod);

}  // namespace mc
