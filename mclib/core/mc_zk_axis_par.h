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
// - MC_ZK_SaveAxisPar (FB 55) has the manager save the axis's groups into
//   an init-parameter data module of the given name (a new one from the
//   axis type's template, or the existing one of that name as its own
//   template). `DataObjectIdent` shows the module's ident while `Execute`
//   stays TRUE after Done; a save that failed ends with 29269.
// - MC_ZK_LoadAxisPar (FB 56) has the manager enter the groups of the named
//   init-parameter module into the axis structure and initialise the drive
//   with them (global initialisation); it is Done when the drive has them.
//   A load or initialisation that failed ends with 29270.
//   A load is an initialisation of all groups: afterwards the axis object's
//   copies and shadows follow the axis structure as after MC_ZK_InitAxisPar,
//   and a failed one makes the next move send its values again.
//   Both copy the name into the axis's module name for the manager. A name
//   that is empty, or does not fit the manager's 12-byte name field with
//   its terminator (12 characters or more), is refused with 29260, never
//   cut; the manager's reason of a failure is in the axis's error list.
//
// SaveLoadInitAxisPar is the engine of the four blocks.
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

// MC_ZK_LoadAxisPar (60 bytes).
struct MC_ZK_LoadAxisPar_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  char DataObjectName[14];      // 4: input: the init-parameter module
  uint16_t ErrorID;             // 18: output
  MOVIQAXIS_typ* LatchedAxis;   // 20
  char LatchedName[13];         // 24
  uint8_t Step;                 // 37
  uint8_t ParListToken;         // 38
  uint8_t reserved39;
  uint16_t ErrorNumber;         // 40
  uint8_t reserved42[2];
  const uint8_t* DoneByte;      // 44
  const uint8_t* ErrorByte;     // 48
  uint8_t Execute;              // 52: input
  uint8_t Done;                 // 53: output
  uint8_t Busy;                 // 54: output
  uint8_t Error;                // 55: output
  uint8_t ErrorInternal;        // 56
  uint8_t reserved57[3];
};
static_assert(sizeof(MC_ZK_LoadAxisPar_typ) == 60);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, DataObjectName) == 4);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, ErrorID) == 18);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, LatchedAxis) == 20);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, LatchedName) == 24);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, Step) == 37);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, ParListToken) == 38);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, ErrorNumber) == 40);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, DoneByte) == 44);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, ErrorByte) == 48);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, Execute) == 52);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, Error) == 55);
static_assert(offsetof(MC_ZK_LoadAxisPar_typ, ErrorInternal) == 56);

// MC_ZK_SaveAxisPar (64 bytes).
struct MC_ZK_SaveAxisPar_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  char DataObjectName[14];      // 4: input: the init-parameter module
  uint16_t ErrorID;             // 18: output
  uint32_t DataObjectIdent;     // 20: output: the saved module's ident
  MOVIQAXIS_typ* LatchedAxis;   // 24
  char LatchedName[13];         // 28
  uint8_t Step;                 // 41
  uint8_t ParListToken;         // 42
  uint8_t reserved43;
  uint16_t ErrorNumber;         // 44
  uint8_t reserved46[2];
  const uint8_t* DoneByte;      // 48
  const uint8_t* ErrorByte;     // 52
  uint8_t Execute;              // 56: input
  uint8_t Done;                 // 57: output
  uint8_t Busy;                 // 58: output
  uint8_t Error;                // 59: output
  uint8_t ErrorInternal;        // 60
  uint8_t reserved61[3];
};
static_assert(sizeof(MC_ZK_SaveAxisPar_typ) == 64);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, ErrorID) == 18);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, DataObjectIdent) == 20);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, LatchedAxis) == 24);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, LatchedName) == 28);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, Step) == 41);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, ParListToken) == 42);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, ErrorNumber) == 44);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, DoneByte) == 48);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, ErrorByte) == 52);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, Execute) == 56);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, Error) == 59);
static_assert(offsetof(MC_ZK_SaveAxisPar_typ, ErrorInternal) == 60);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_SaveAxisPar(MC_ZK_SaveAxisPar_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_LoadAxisPar(MC_ZK_LoadAxisPar_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_InitAxisPar(MC_ZK_InitAxisPar_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_InitAxisSubjectPar(
    MC_ZK_InitAxisSubjectPar_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_INIT_AXIS_PAR = 54;
inline constexpr uint16_t mcFB_INIT_AXIS_SUBJECT_PAR = 57;
inline constexpr uint16_t mcFB_SAVE_AXIS_PAR = 55;
inline constexpr uint16_t mcFB_LOAD_AXIS_PAR = 56;

// The load of an init-parameter module followed by the initialisation of
// all groups (512 + 276): a load alone (276) would leave the drive with its
// old values while the axis structure and the axis object's copies show the
// module's.
inline constexpr uint16_t mcACTION_LOAD_INIT = 788;

// "Error saving NC-INIT parameter module"
inline constexpr uint16_t mcERR_INIT_MODULE_SAVE = 29269;
// "Error loading NC-INIT parameter module"
inline constexpr uint16_t mcERR_INIT_MODULE_LOAD = 29270;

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
  char Name[14];               // input (FB 55, 56)
  char LatchedName[13];
  uint32_t DataObjectIdent;    // output (FB 55)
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

// One call of the engine for FB 54, 55, 56 or 57.
void SaveLoadInitAxisPar(AxisParRequest* request, uint16_t fb_number);

}  // namespace mc
