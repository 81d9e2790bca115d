// Single reads and writes of any drive parameter (ParID) of an axis, and the
// data type and length of a ParID, through the manager's ParID service.
//
// ReadWriteParID is the engine of the value blocks (MC_ZK_ReadParID and
// MC_ZK_WriteParID: the value in the ParID's own format at DataAddress), of
// the text blocks (MC_ZK_ReadParIDText and MC_ZK_WriteParIDText: the
// manager converts) and of MC_ZK_ReadAutPosition (the cam automat's set
// position, read into DataAddress). It uses the ParID service area of the
// axis structure, which the McObj's parameter-list lock gives to one user at
// a time, and subject 165 through McNcaction; the manager answers in the same
// area. A request that has started is carried to its end even when Execute
// falls; Done or Error then shows for the one call in which it ends.
//
// GetParIDInfo asks the manager's parameter-structure entry (subject 16,
// action 268), which answers from its ParID descriptor table at once; no
// drive is involved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"

namespace mc {

// FB numbers of the engine's callers.
inline constexpr uint16_t mcFB_READ_PARID = 21;
inline constexpr uint16_t mcFB_WRITE_PARID = 22;
inline constexpr uint16_t mcFB_READ_AUT_POSITION = 75;
inline constexpr uint16_t mcFB_READ_PARID_TEXT = 90;
inline constexpr uint16_t mcFB_WRITE_PARID_TEXT = 91;
inline constexpr uint16_t mcFB_GET_PARID_INFO = 107;

// DataType values that switch the type check off; 0xFFFE also keeps a read
// out of the manager's network trace (scalar types).
inline constexpr uint16_t mcPARID_TYPE_ANY = 0xFFFF;
inline constexpr uint16_t mcPARID_TYPE_ANY_UNTRACED = 0xFFFE;
// The manager's answer of a failed request, and its type and length of a
// ParID it does not know.
inline constexpr uint16_t mcPARID_FAILED = 0xFFFF;
inline constexpr uint16_t mcPARID_UNKNOWN = 0xFFFF;

// The role of the cam automat's set position in the McParIDTable.
inline constexpr uint8_t mcROLE_AUT_SET_POSITION = 94;

// Value texts: 32 characters and the terminator.
inline constexpr uint32_t mcPARID_TEXT_CHARS = 32;

// Engine steps.
enum McParIDStep : uint8_t {
  mcPARID_IDLE = 0,
  mcPARID_START = 2,    // waiting to start the request
  mcPARID_ANSWER = 3,   // waiting for the manager's answer
  mcPARID_DONE = 200,
  mcPARID_ERROR = 255,
};

// The engine's working record, built by each block from its instance and
// copied back after the call.
struct ParIDRequest {
  MOVIQAXIS_typ* Axis;          // 0: input
  uint16_t ParID;               // 4: input
  uint8_t reserved6[2];
  void* DataAddress;            // 8: input: the application variable
  uint16_t DataType;            // 12: input: type code, high byte the length of type 10
  uint16_t ErrorID;             // 14: output
  MOVIQAXIS_typ* LatchedAxis;   // 16
  uint16_t LatchedParID;        // 20
  uint8_t reserved22[2];
  void* LatchedDataAddress;     // 24
  uint16_t LatchedDataType;     // 28
  uint16_t ErrorNumber;         // 30
  uint8_t Step;                 // 32
  uint8_t ParListToken;         // 33: 0 while the block holds no list lock
  char Text[mcPARID_TEXT_CHARS + 1];  // 34: the value as text, terminated
  uint8_t Execute;              // 67: input
  uint8_t Done;                 // 68: output
  uint8_t Busy;                 // 69: output
  uint8_t Error;                // 70: output
  uint8_t ExecuteLatch;         // 71: Execute of the last call (the rising edge)
  uint8_t DoneInternal;         // 72
  uint8_t ErrorInternal;        // 73
  uint8_t reserved74[2];
};
static_assert(sizeof(ParIDRequest) == 76);
static_assert(offsetof(ParIDRequest, DataAddress) == 8);
static_assert(offsetof(ParIDRequest, LatchedAxis) == 16);
static_assert(offsetof(ParIDRequest, LatchedDataAddress) == 24);
static_assert(offsetof(ParIDRequest, Step) == 32);
static_assert(offsetof(ParIDRequest, Text) == 34);
static_assert(offsetof(ParIDRequest, Execute) == 67);
static_assert(offsetof(ParIDRequest, ErrorInternal) == 73);

// One call of the engine for the block of FB number 21, 22, 75, 90 or 91.
void ReadWriteParID(ParIDRequest* request, uint16_t fb_number);

// The request of GetParIDInfo: the manager fills type and length.
struct ParIDInfoRecord {
  uint16_t ParID;     // 0
  uint16_t spare;     // 2
  uint16_t DataType;  // 4: ParIdDataType code, 0xFFFF unknown
  uint16_t Length;    // 6: bytes, 0xFFFF unknown
};
static_assert(sizeof(ParIDInfoRecord) == 8);
static_assert(offsetof(ParIDInfoRecord, DataType) == 4);
static_assert(offsetof(ParIDInfoRecord, Length) == 6);

// 0 done, 1 ask again next call, else the manager's error number (29490
// while the library is not bound to the manager). A non-zero FB number lets
// the manager trace the request.
uint16_t GetParIDInfo(NcList* list, ParIDInfoRecord* info, uint16_t fb_number);

}  // namespace mc
