// MC_Home (FB number 31): homes an axis. On a rising Execute it converts the
// home position into drive units, picks the drive's homing mode from
// HomingMode, has the manager start the drive's homing procedure, follows it
// through the drive's general status bits and the homed byte to its end and
// reports Done, CommandAborted or Error.
//
// Two modes need no drive procedure of their own choosing: HomingMode 7
// moves the axis's period offset so that the actual position becomes the
// home position, and HomingMode 11 restores the position of an absolute
// multiturn encoder from the axis's endless-position record after a power
// cycle. After a homing of a real axis with a registered record the block
// reads the encoder's position data block, sets up the encoder range and
// writes a fresh record, from which a later HomingMode 11 restores.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The instance as the application declares it (48 bytes).
struct MC_Home_typ {
  MOVIQAXIS_typ* Axis;         // 0
  float Position;              // 4: home position, user units
  uint8_t HomingMode;          // 8: 0..14
  uint8_t reserved9;
  uint16_t ErrorID;            // 10: output
  MOVIQAXIS_typ* LatchedAxis;  // 12
  int32_t TargetUnits;         // 16: home position, drive units
  uint8_t LatchedMode;         // 20
  uint8_t ParListToken;        // 21
  uint16_t InternalErrorID;    // 22
  uint8_t State;               // 24
  uint8_t OwnerCount;          // 25: the owner counter this block set when it took the axis
  uint8_t reserved26[2];
  float LatchedPosition;       // 28: user units
  uint32_t StatusBits;         // 32: the drive's general status bits (ParID 178)
  uint8_t Execute;             // 36
  uint8_t Done;                // 37: output
  uint8_t Busy;                // 38: output
  uint8_t CommandAborted;      // 39: output
  uint8_t Error;               // 40: output
  uint8_t ExecuteSeen;         // 41: cleared in every call with Execute FALSE
  uint8_t DoneFlag;            // 42
  uint8_t AbortedFlag;         // 43
  uint8_t ErrorFlag;           // 44
  uint8_t reserved45[3];
};
static_assert(sizeof(MC_Home_typ) == 48);
static_assert(offsetof(MC_Home_typ, Position) == 4);
static_assert(offsetof(MC_Home_typ, HomingMode) == 8);
static_assert(offsetof(MC_Home_typ, ErrorID) == 10);
static_assert(offsetof(MC_Home_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_Home_typ, TargetUnits) == 16);
static_assert(offsetof(MC_Home_typ, LatchedMode) == 20);
static_assert(offsetof(MC_Home_typ, ParListToken) == 21);
static_assert(offsetof(MC_Home_typ, InternalErrorID) == 22);
static_assert(offsetof(MC_Home_typ, State) == 24);
static_assert(offsetof(MC_Home_typ, OwnerCount) == 25);
static_assert(offsetof(MC_Home_typ, LatchedPosition) == 28);
static_assert(offsetof(MC_Home_typ, StatusBits) == 32);
static_assert(offsetof(MC_Home_typ, Execute) == 36);
static_assert(offsetof(MC_Home_typ, Done) == 37);
static_assert(offsetof(MC_Home_typ, Busy) == 38);
static_assert(offsetof(MC_Home_typ, CommandAborted) == 39);
static_assert(offsetof(MC_Home_typ, Error) == 40);
static_assert(offsetof(MC_Home_typ, ExecuteSeen) == 41);
static_assert(offsetof(MC_Home_typ, DoneFlag) == 42);
static_assert(offsetof(MC_Home_typ, AbortedFlag) == 43);
static_assert(offsetof(MC_Home_typ, ErrorFlag) == 44);

extern "C" __attribute__((visibility("default"))) void MC_Home(MC_Home_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_HOME = 31;

// States of the block.
enum McHomeState : uint8_t {
  mcHOME_IDLE = 0,
  mcHOME_CONVERT = 1,
  mcHOME_SELECT = 2,
  mcHOME_START = 3,
  mcHOME_RUNNING = 4,
  mcHOME_ENC_SELECT = 5,
  mcHOME_ENC_SELECT_WAIT = 6,
  mcHOME_ENC_READ = 7,
  mcHOME_ENC_READ_WAIT = 8,
  mcHOME_RESTORE = 9,
  mcHOME_RESTORE_WAIT = 10,
  mcHOME_OFFSET = 11,
  mcHOME_OFFSET_WAIT = 12,
  mcHOME_FINISHED = 13,
  mcHOME_READ_STATUS = 14,
  mcHOME_EVAL_STATUS = 15,
  mcHOME_ERROR = 255,
};

// The HomingModes the library serves itself.
inline constexpr uint8_t mcHOMING_MODE_CONFIGURED = 0;
inline constexpr uint8_t mcHOMING_MODE_OFFSET = 7;
inline constexpr uint8_t mcHOMING_MODE_RESTORE = 11;
inline constexpr uint8_t mcHOMING_MODE_INIT_START = 12;
inline constexpr uint8_t mcHOMING_MODE_LAST = 14;

// What a HomingMode writes into the axis structure before the drive's
// homing starts: the homing-mode byte (ParID 156) and the fourth option
// byte (bit 3 of ParID 157), and whether the home position must lie within
// the axis period.
enum class McHomingWrite : uint8_t {
  kConfigured,  // both bytes from the axis object's configured homing
  kBoth,
  kModeOnly,    // the option byte stays as it is
  kNone,        // HomingModes 7, 11 and 12
};
struct McHomingModeRow {
  McHomingWrite write;
  uint8_t mode_byte;
  uint8_t option;
  uint8_t position_check;
};
extern const McHomingModeRow kHomingModeTable[mcHOMING_MODE_LAST + 1];

// Axis-structure fields of the homing command.
inline constexpr uint32_t mcAX_HOMING_OFFSET = 700;    // i32, ParID 172, drive units
inline constexpr uint32_t mcAX_HOMING_POSITION = 704;  // i32, ParID 152, drive units
inline constexpr uint32_t mcAX_HOMING_MODE = 720;      // u8, ParID 156
inline constexpr uint32_t mcAX_HOMING_OPTION4 = 724;   // u8, bit 3 of ParID 157

// Drive requests of the block.
inline constexpr uint16_t mcSUBJECT_HOMING = 106;
inline constexpr uint16_t mcACTION_HOMING_START = 260;
inline constexpr uint16_t mcACTION_HOMING_INIT_START = 772;
inline constexpr uint16_t mcACTION_PAR_LIST_READ = 265;
inline constexpr uint16_t mcPAR_GENERAL_STATUS = 178;       // 'Status: General bits'
inline constexpr uint32_t mcGENERAL_HOMING_ACTIVE = 0x80;
inline constexpr uint16_t mcPAR_POS_DATA_INDEX = 1219;      // 'Encoder: Index of position data block'
inline constexpr uint16_t mcPAR_POS_DATA_BLOCK = 999;       // 'Encoder: Position data block'
inline constexpr uint16_t mcPAR_READ_SEGMENT = 1060;        // 'Data block transfer: Read data block segment'
inline constexpr uint16_t mcPAR_READ_LAST_SEGMENT = 1061;   // ... 'Read last data block segment'
inline constexpr uint8_t mcROLE_PERIOD_OFFSET = 29;          // 'Basis movements: Offset of actual period'

// Fills the axis object's list area with the read list (format 0) of the
// encoder position data block that ParID 1219 selected: ParID 999, its
// answer into *answer, then the segments into *destination. The caller
// sends it with subject 567 action 265.
void build_pos_data_read_list(McObj* obj, EncPosDataBlock* destination, uint32_t* answer);

}  // namespace mc
