// Parameter groups of an axis initialised again from its axis structure:
//
// - MC_ZK_InitAxisPar (FB 54) has the manager send all groups to the drive
//   (global initialisation). A real axis must be Disabled; a virtual axis
//   Disabled or Standstill (29238 otherwise).
// - MC_ZK_InitAxisSubjectPar (FB 57) has it send one group, given by its
//   subject: 2 limits, 4 all groups, 102 digital inputs, 103 encoder
//   interface, 105 controller, 106 homing, 130 basis movements, 137 stop
//   after trigger, 261 stop configuration; any other subject is refused
//   with 29273. Each group has its own admission checks (the real-axis
//   groups refuse a virtual axis with 29235, the groups that need the
//   controller off or no movement refuse with 29238).
//
// The application changes the group's values in the axis structure and
// then runs the block. While the manager works, the block holds the axis's
// parameter-list lock, so that no other block sends a list meanwhile. When
// the drive took the group, the axis object's own copies follow the axis
// structure, as at the axis start-up: for the limits its limit values,
// speed limits and maximum jerk; for the basis movements its basis-move
// values and the shadows of the basis-move speeds and accelerations; for
// the stop after trigger its shadow of ParID 416. Later moves then send only
// what really differs from what the drive holds. When the drive refused the
// group (29210 global, 29274 one group; the drive's reason is in the axis's
// error list), the basis-move shadows (and for subject 137 the stop-after-
// trigger shadow) are set to values no drive holds, so that the next move
// sends them again.
//
// SaveLoadInitAxisPar is the engine of both blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

// MC_ZK_InitAxisPar (32 bytes).
struct MC_ZK_InitAxisPar_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  uint16_t ErrorID;             // 4: output
  uint8_t reserved6[2];
  MOVIQAXIS_typ* LatchedAxis;   // 8
  uint8_t Step;                 // 12
  uint8_t ParListToken;         // 13: 0 while the block holds no list lock
  uint16_t ErrorNumber;         // 14
  const uint8_t* DoneByte;      // 16: the done byte of the initialisation
  const uint8_t* ErrorByte;     // 20: the error byte of the initialisation
  uint8_t Execute;              // 24: input
  uint8_t Done;                 // 25: output
  uint8_t Busy;                 // 26: output
  uint8_t Error;                // 27: output
  uint8_t ErrorInternal;        // 28
  uint8_t reserved29[3];
};
static_assert(sizeof(MC_ZK_InitAxisPar_typ) == 32);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, ErrorID) == 4);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, Step) == 12);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, ParListToken) == 13);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, ErrorNumber) == 14);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, DoneByte) == 16);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, ErrorByte) == 20);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, Execute) == 24);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, Done) == 25);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, Error) == 27);
static_assert(offsetof(MC_ZK_InitAxisPar_typ, ErrorInternal) == 28);

// MC_ZK_InitAxisSubjectPar (40 bytes).
struct MC_ZK_InitAxisSubjectPar_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  uint16_t Subject;             // 4: input: the parameter group
  uint16_t ErrorID;             // 6: output
  MOVIQAXIS_typ* LatchedAxis;   // 8
  uint16_t LatchedSubject;      // 12
  uint16_t ErrorNumber;         // 14
  uint8_t Step;                 // 16
  uint8_t ParListToken;         // 17
  uint8_t reserved18[2];
  const uint8_t* DoneByte;      // 20
  const uint8_t* ErrorByte;     // 24
  uint32_t CheckFlags;          // 28: the group's admission checks
  uint8_t Execute;              // 32: input
  uint8_t Done;                 // 33: output
  uint8_t Busy;                 // 34: output
  uint8_t Error;                // 35: output
  uint8_t ErrorInternal;        // 36
  uint8_t reserved37[3];
};
static_assert(sizeof(MC_ZK_InitAxisSubjectPar_typ) == 40);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, Subject) == 4);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, ErrorID) == 6);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, LatchedSubject) == 12);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, ErrorNumber) == 14);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, Step) == 16);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, ParListToken) == 17);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, DoneByte) == 20);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, ErrorByte) == 24);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, CheckFlags) == 28);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, Execute) == 32);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, Done) == 33);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, Error) == 35);
static_assert(offsetof(MC_ZK_InitAxisSubjectPar_typ, ErrorInternal) == 36);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_InitAxisPar(MC_ZK_InitAxisPar_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_InitAxisSubjectPar(
    MC_ZK_InitAxisSubjectPar_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_INIT_AXIS_PAR = 54;
inline constexpr uint16_t mcFB_INIT_AXIS_SUBJECT_PAR = 57;

// "Parameter initialization (Global-init) failed"
inline constexpr uint16_t mcERR_GLOBAL_INIT_FAILED = 29210;
// "The specified 'Subject' is invalid"
inline constexpr uint16_t mcERR_SUBJECT = 29273;
// "An error has occurred while initializing the data"
inline constexpr uint16_t mcERR_GROUP_INIT_FAILED = 29274;

// The subject of the stop after trigger (ParID 416) of the basis movements.
inline constexpr uint16_t mcSUBJECT_TRIGGER_STOP = 137;

// The manager's initialisation-error byte in the object data record of an
// axis: set when an initialisation of the object fails, cleared when the
// manager accepts one.
inline constexpr uint32_t mcAXDATA_INIT_ERROR = 111;
// The trigger-stop group's values in the axis structure: the trigger source
// and edge (u8) and the rest distance (u32, drive units) of ParID 416.
inline constexpr uint32_t mcAX_TRIGGER_SOURCE = 785;
inline constexpr uint32_t mcAX_TRIGGER_REST = 788;

// A parameter group an initialisation block may have sent: where the axis
// structure shows it done, and the admission checks it adds.
struct McAxisParGroup {
  uint16_t subject;
  uint16_t done_offset;
  uint32_t checks;
};
// The group of a subject of MC_ZK_InitAxisSubjectPar, null for any other.
const McAxisParGroup* axis_par_group(uint16_t subject);

// The engine's steps.
enum McAxisParStep : uint8_t {
  mcAXP_IDLE = 0,
  mcAXP_SEND = 1,  // waiting to send the initialisation
  mcAXP_WAIT = 2,  // waiting for the manager
  mcAXP_DONE = 3,
  mcAXP_ERROR = 255,
};

// The engine's working record.
struct AxisParRequest {
  MOVIQAXIS_typ* Axis;         // input
  MOVIQAXIS_typ* LatchedAxis;
  const uint8_t* DoneByte;
  const uint8_t* ErrorByte;
  uint32_t CheckFlags;
  uint16_t Subject;            // input (FB 57)
  uint16_t LatchedSubject;
  uint16_t ErrorID;            // output
  uint16_t ErrorNumber;
  uint8_t Step;
  uint8_t ParListToken;
  uint8_t Execute;             // input
  uint8_t Done;                // output
  uint8_t Busy;                // output
  uint8_t Error;               // output
  uint8_t ErrorInternal;
};

// One call of the engine for FB 54 or 57.
void SaveLoadInitAxisPar(AxisParRequest* request, uint16_t fb_number);

}  // namespace mc
