// The ParID blocks: single, acyclic access to any drive parameter of an
// axis, and the data type and length of a ParID.
//
// - MC_ZK_ReadParID (FB 21) and MC_ZK_WriteParID (FB 22) move the value
//   between the variable at DataAddress and the drive in the ParID's own
//   format. DataType is the expected ParIdDataType code (for fixed-length
//   bytes, code 10, the length x 256 + 10); the ParID's type is checked
//   before anything is sent (29241 when it differs), unless DataType is
//   0xFFFF or 0xFFFE (no check; 0xFFFE also keeps a read out of the
//   network trace). The manager writes or reads the ParID's full length at
//   DataAddress.
// - MC_ZK_ReadParIDText (FB 90) and MC_ZK_WriteParIDText (FB 91) do the same
//   with the value as text of up to 32 characters, converted by the
//   manager. DataText of the read block holds the text while Execute stays
//   TRUE after Done, and is empty again when Execute falls.
// - MC_ZK_GetParIDInfo (FB 107) takes no axis: the data type and length of
//   a ParID from the manager's ParID descriptor table.
//
// Writes to the ParIDs reserved for the library (0x8400..0xF7FF) are refused
// by the manager: the block ends with 29226 and the axis's error list holds
// 32191. Reads of them are served.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

// MC_ZK_ReadParID and MC_ZK_WriteParID (44 bytes).
struct MC_ZK_ReadParID_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  uint16_t ParID;               // 4: input
  uint8_t reserved6[2];
  void* DataAddress;            // 8: input: the application variable
  uint16_t DataType;            // 12: input
  uint16_t ErrorID;             // 14: output
  MOVIQAXIS_typ* LatchedAxis;   // 16
  uint16_t LatchedParID;        // 20
  uint8_t ParListToken;         // 22
  uint8_t reserved23;
  void* LatchedDataAddress;     // 24
  uint32_t reserved28;          // 28
  uint16_t LatchedDataType;     // 32
  uint16_t ErrorNumber;         // 34
  uint8_t Step;                 // 36
  uint8_t Execute;              // 37: input
  uint8_t Done;                 // 38: output
  uint8_t Busy;                 // 39: output
  uint8_t Error;                // 40: output
  uint8_t ExecuteLatch;         // 41
  uint8_t DoneInternal;         // 42
  uint8_t ErrorInternal;        // 43
};
static_assert(sizeof(MC_ZK_ReadParID_typ) == 44);
static_assert(offsetof(MC_ZK_ReadParID_typ, ParID) == 4);
static_assert(offsetof(MC_ZK_ReadParID_typ, DataAddress) == 8);
static_assert(offsetof(MC_ZK_ReadParID_typ, DataType) == 12);
static_assert(offsetof(MC_ZK_ReadParID_typ, ErrorID) == 14);
static_assert(offsetof(MC_ZK_ReadParID_typ, LatchedAxis) == 16);
static_assert(offsetof(MC_ZK_ReadParID_typ, LatchedParID) == 20);
static_assert(offsetof(MC_ZK_ReadParID_typ, ParListToken) == 22);
static_assert(offsetof(MC_ZK_ReadParID_typ, LatchedDataAddress) == 24);
static_assert(offsetof(MC_ZK_ReadParID_typ, LatchedDataType) == 32);
static_assert(offsetof(MC_ZK_ReadParID_typ, ErrorNumber) == 34);
static_assert(offsetof(MC_ZK_ReadParID_typ, Step) == 36);
static_assert(offsetof(MC_ZK_ReadParID_typ, Execute) == 37);
static_assert(offsetof(MC_ZK_ReadParID_typ, Done) == 38);
static_assert(offsetof(MC_ZK_ReadParID_typ, Busy) == 39);
static_assert(offsetof(MC_ZK_ReadParID_typ, Error) == 40);
static_assert(offsetof(MC_ZK_ReadParID_typ, ExecuteLatch) == 41);
static_assert(offsetof(MC_ZK_ReadParID_typ, DoneInternal) == 42);
static_assert(offsetof(MC_ZK_ReadParID_typ, ErrorInternal) == 43);
using MC_ZK_WriteParID_typ = MC_ZK_ReadParID_typ;

// The text blocks' instances are 62 bytes with addresses at 0 and 44: the
// records are packed and 2-aligned, so that nothing is read or written behind
// them.

// MC_ZK_ReadParIDText (62 bytes).
struct __attribute__((packed, aligned(2))) MC_ZK_ReadParIDText_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  uint16_t ParID;               // 4: input
  uint16_t ErrorID;             // 6: output
  char DataText[33];            // 8: output: the value as text, terminated
  uint8_t reserved41[3];
  MOVIQAXIS_typ* LatchedAxis;   // 44
  uint16_t LatchedParID;        // 48
  uint8_t ParListToken;         // 50
  uint8_t reserved51;
  uint16_t ErrorNumber;         // 52
  uint8_t Step;                 // 54
  uint8_t Execute;              // 55: input
  uint8_t Done;                 // 56: output
  uint8_t Busy;                 // 57: output
  uint8_t Error;                // 58: output
  uint8_t ExecuteLatch;         // 59
  uint8_t DoneInternal;         // 60
  uint8_t ErrorInternal;        // 61
};
static_assert(sizeof(MC_ZK_ReadParIDText_typ) == 62);
static_assert(alignof(MC_ZK_ReadParIDText_typ) == 2);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, ErrorID) == 6);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, DataText) == 8);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, LatchedAxis) == 44);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, LatchedParID) == 48);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, ParListToken) == 50);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, ErrorNumber) == 52);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, Step) == 54);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, Execute) == 55);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, Done) == 56);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, Error) == 58);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, ExecuteLatch) == 59);
static_assert(offsetof(MC_ZK_ReadParIDText_typ, ErrorInternal) == 61);

// MC_ZK_WriteParIDText (62 bytes).
struct __attribute__((packed, aligned(2))) MC_ZK_WriteParIDText_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  uint16_t ParID;               // 4: input
  char DataText[33];            // 6: input: the value as text
  uint8_t reserved39;
  uint16_t ErrorID;             // 40: output
  uint8_t reserved42[2];
  MOVIQAXIS_typ* LatchedAxis;   // 44
  uint16_t LatchedParID;        // 48
  uint8_t ParListToken;         // 50
  uint8_t reserved51;
  uint16_t ErrorNumber;         // 52
  uint8_t Step;                 // 54
  uint8_t Execute;              // 55: input
  uint8_t Done;                 // 56: output
  uint8_t Busy;                 // 57: output
  uint8_t Error;                // 58: output
  uint8_t ExecuteLatch;         // 59
  uint8_t DoneInternal;         // 60
  uint8_t ErrorInternal;        // 61
};
static_assert(sizeof(MC_ZK_WriteParIDText_typ) == 62);
static_assert(alignof(MC_ZK_WriteParIDText_typ) == 2);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, DataText) == 6);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, ErrorID) == 40);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, LatchedAxis) == 44);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, LatchedParID) == 48);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, ParListToken) == 50);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, ErrorNumber) == 52);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, Step) == 54);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, Execute) == 55);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, Done) == 56);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, Error) == 58);
static_assert(offsetof(MC_ZK_WriteParIDText_typ, ErrorInternal) == 61);

// MC_ZK_GetParIDInfo (28 bytes).
struct MC_ZK_GetParIDInfo_typ {
  uint16_t ParID;           // 0: input
  uint16_t ErrorID;         // 2: output
  uint16_t DataType;        // 4: output: type code; length x 256 + 10 for fixed-length bytes
  uint16_t DataLength;      // 6: output: bytes
  uint8_t ExecuteLatch;     // 8
  uint8_t reserved9;
  uint16_t LatchedParID;    // 10
  uint8_t DoneInternal;     // 12
  uint8_t BusyInternal;     // 13
  uint8_t ErrorInternal;    // 14
  uint8_t reserved15;
  uint16_t ErrorNumber;     // 16
  uint16_t TypeInternal;    // 18
  uint16_t LengthInternal;  // 20
  uint8_t Step;             // 22: 0 idle, 10 asking, 20 done, 255 error
  uint8_t reserved23;
  uint8_t Execute;          // 24: input
  uint8_t Done;             // 25: output
  uint8_t Busy;             // 26: output
  uint8_t Error;            // 27: output
};
static_assert(sizeof(MC_ZK_GetParIDInfo_typ) == 28);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, DataType) == 4);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, DataLength) == 6);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, ExecuteLatch) == 8);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, LatchedParID) == 10);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, DoneInternal) == 12);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, ErrorInternal) == 14);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, ErrorNumber) == 16);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, TypeInternal) == 18);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, LengthInternal) == 20);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, Step) == 22);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, Execute) == 24);
static_assert(offsetof(MC_ZK_GetParIDInfo_typ, Error) == 27);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_ReadParID(MC_ZK_ReadParID_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_WriteParID(MC_ZK_WriteParID_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_ReadParIDText(
    MC_ZK_ReadParIDText_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_WriteParIDText(
    MC_ZK_WriteParIDText_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_GetParIDInfo(MC_ZK_GetParIDInfo_typ* instance);
}

namespace mc {

// MC_ZK_GetParIDInfo's steps.
enum McParIDInfoStep : uint8_t {
  mcPARID_INFO_IDLE = 0,
  mcPARID_INFO_ASKING = 10,
  mcPARID_INFO_DONE = 20,
  mcPARID_INFO_ERROR = 255,
};

}  // namespace mc
