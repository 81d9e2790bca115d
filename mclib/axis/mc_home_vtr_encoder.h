// MC_ZK_HomeVtrEncoder: homes one encoder of a drive (its virtual encoder or
// its encoders 1..3) independently of the axis's own homing. The block sends
// the encoder's homing command, watches the encoder's 'home position valid'
// through a drive bit block read cyclically, optionally reads the encoder's
// homing offset back and, when the application registered an endless-
// position record for the encoder (MC_ZK_InitEndlessPosVtrEnc), reads the
// encoder's position data block, sets up the encoder's endless-position
// slot and writes the record. HomingMode 11 restores the encoder's endless
// position from that record after a power cycle.
//
// The bit block (drive block type 25) is one per drive channel, shared by
// every encoder homing of the channel (owner tag 0) and created once; it
// packs the four 'home position valid' ParIDs into bits 0..3 of its one-
// byte output. A per-slot counter in the channel record arbitrates between
// homings of one encoder: a later start aborts the running one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

struct MC_ZK_HomeVtrEncoder_typ {  // FB 68, 80 bytes
  MOVIQAXIS_typ* Axis;          // 0: a real axis
  uint8_t Encoder;              // 4: encoder number, its slot by the drive's hardware type
  uint8_t reserved5[3];
  uint8_t HomingMode;           // 8: 1, 4, 5 or 11
  uint8_t ReadOffset;           // 9: read the encoder's homing offset after homing
  uint8_t reserved10[2];
  float Position;               // 12: home position, encoder units (rounded to an integer)
  int32_t OffsetValue;          // 16: homing value of HomingMode 4, encoder units
  uint16_t ErrorID;             // 20: output
  uint8_t reserved22[2];
  int32_t HomingOffset;         // 24: output: the encoder's homing offset, encoder units
  MOVIQAXIS_typ* LatchedAxis;   // 28
  uint8_t ExecuteSeen;          // 32
  uint8_t DoneFlag;             // 33
  uint8_t BusyFlag;             // 34
  uint8_t AbortedFlag;          // 35
  uint8_t ErrorFlag;            // 36
  uint8_t CyclicToken;          // 37
  uint16_t InternalErrorID;     // 38
  int32_t OffsetBuffer;         // 40: the homing offset read
  uint8_t LatchedMode;          // 44
  uint8_t ControlBits;          // 45: 0, or 8 for HomingMode 5
  uint8_t ReadOffsetLatched;    // 46: ReadOffset for encoders 1..3, 0 for the virtual encoder
  uint8_t Slot;                 // 47: 0 the virtual encoder, 1..3 encoders 1..3
  uint8_t State;                // 48
  uint8_t ParListToken;         // 49
  uint16_t BlockIndex;          // 50: resource slot 0..7 of the bit block
  int32_t PositionUnits;        // 52: Position rounded half away from zero
  int32_t HomingValue;          // 56: value sent by HomingMode 4 and 11
  uint16_t StatusOffset;        // 60: the bit block's output in the read image
  uint8_t reserved62;
  uint8_t OwnerCount;           // 63: the slot's homing counter at this start
  uint32_t StartTicks;          // 64: manager time words when the command was taken
  uint8_t DriveMode;            // 68: homing mode sent: 0 or 5
  uint8_t reserved69[3];
  uint8_t Execute;              // 72
  uint8_t Done;                 // 73
  uint8_t Busy;                 // 74
  uint8_t CommandAborted;       // 75
  uint8_t Error;                // 76
  uint8_t reserved77[3];
};
static_assert(sizeof(MC_ZK_HomeVtrEncoder_typ) == 80);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, Encoder) == 4);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, HomingMode) == 8);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, ReadOffset) == 9);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, Position) == 12);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, OffsetValue) == 16);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, ErrorID) == 20);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, HomingOffset) == 24);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, LatchedAxis) == 28);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, ExecuteSeen) == 32);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, ErrorFlag) == 36);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, CyclicToken) == 37);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, InternalErrorID) == 38);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, OffsetBuffer) == 40);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, LatchedMode) == 44);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, Slot) == 47);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, State) == 48);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, BlockIndex) == 50);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, PositionUnits) == 52);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, HomingValue) == 56);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, StatusOffset) == 60);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, OwnerCount) == 63);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, StartTicks) == 64);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, DriveMode) == 68);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, Execute) == 72);
static_assert(offsetof(MC_ZK_HomeVtrEncoder_typ, Error) == 76);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_HomeVtrEncoder(MC_ZK_HomeVtrEncoder_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_HOME_VTR_ENCODER = 68;

enum McHomeVtrEncState : uint8_t {
  mcHVE_IDLE = 0,
  mcHVE_BIT_BLOCK = 1,
  mcHVE_BIT_BLOCK_WAIT = 2,
  mcHVE_CHANNEL = 6,  // 6, 7, 8: the cyclic reads
  mcHVE_COMMAND = 10,
  mcHVE_COMMAND_WAIT = 20,
  mcHVE_OLD_STATUS = 30,
  mcHVE_NEW_STATUS = 40,
  mcHVE_OFFSET = 50,
  mcHVE_OFFSET_WAIT = 60,
  mcHVE_FINISHED = 70,
  mcHVE_DATA_INDEX = 80,     // selects the encoder's position data block
  mcHVE_DATA_WAIT = 81,      // its read; then the slot set-up
  mcHVE_DATA_INDEX_WAIT = 82,
  mcHVE_DATA_READ = 83,
  mcHVE_ERROR = 255,
};

inline constexpr uint8_t mcHOMING_MODE_ENC_RESTORE = 11;

}  // namespace mc
