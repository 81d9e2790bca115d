// The touch probe: MC_TouchProbe latches one axis position per command on
// a trigger input of the drive, optionally only inside a window, and
// reports it in user units; MC_AbortTrigger cancels a running probe by
// freeing its trigger slot.
//
// The latching is done in the drive: the probe creates (once) and
// configures a drive latch block, presets its result to a value no latch
// gives (actual position - 0x7FFFFFFF), reads the result through a cyclic
// read channel and takes a changed value as the latch.
//
// Trigger slots: eight per drive channel (McMod), one per ProbeID 1..8,
// shared by every probe block of the channel in any task. A slot holds the
// drive instance number (8 + resource slot) of its latch block, 0 none, and
// the owner tag of the probe that owns it, 255 free. The owner tag in the
// slot decides: a probe whose tag is no longer there reports
// CommandAborted at its next call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_basis_move.h"
#include "mc_list.h"

struct McTriggerInput {
  uint8_t TriggerSource;   // 20 trigger input 1, 22 trigger input 2
  uint8_t Edge;            // 0 or 1, the latch block's event type
  uint8_t PositionSource;  // 11 actual position, 10 set position
  uint8_t ProbeID;         // trigger slot 1..8
};
static_assert(sizeof(McTriggerInput) == 4);

struct MC_TouchProbe_typ {  // FB 50, 84 bytes
  MOVIQAXIS_typ* Axis;            // 0
  McTriggerInput TriggerInput;    // 4
  float FirstPosition;            // 8: window start, units
  float LastPosition;             // 12: window end, units
  uint16_t ErrorID;               // 16
  uint8_t reserved18[2];
  float RecordedPosition;         // 20: units
  MOVIQAXIS_typ* LatchedAxis;     // 24
  McTriggerInput LatchedTrigger;  // 28: TriggerInput of the last start
  int32_t WindowStart;            // 32: drive units
  int32_t WindowEnd;              // 36
  uint16_t InternalErrorID;       // 40
  uint8_t reserved42[2];
  int32_t LatchedUnits;           // 44: latched position within the period, drive units
  uint8_t FreshCount;             // 48: sequence from which the read data are fresh
  uint8_t reserved49;
  uint8_t State;                  // 50
  uint8_t CyclicToken;            // 51
  uint8_t ParListToken;           // 52
  uint8_t reserved53[3];
  int32_t LastRaw;                // 56: last raw latch result seen
  uint8_t reserved60[4];
  uint16_t ImageOffset;           // 64: the latch result in the read image
  uint8_t ReadPhase;              // 66
  uint8_t OwnerTag;               // 67
  uint8_t Execute;                // 68
  uint8_t WindowOnly;             // 69
  uint8_t Done;                   // 70
  uint8_t Busy;                   // 71
  uint8_t CommandAborted;         // 72
  uint8_t Error;                  // 73
  uint8_t DoneFlag;               // 74
  uint8_t BusyFlag;               // 75
  uint8_t ExecuteSeen;            // 76
  uint8_t WindowOnlyLatched;      // 77
  uint8_t ErrorFlag;              // 78
  uint8_t AbortedFlag;            // 79
  uint8_t SourceChanged;          // 80
  uint8_t EdgeChanged;            // 81
  uint8_t PositionSourceChanged;  // 82
  uint8_t reserved83;
};
static_assert(sizeof(MC_TouchProbe_typ) == 84);
static_assert(offsetof(MC_TouchProbe_typ, FirstPosition) == 8);
static_assert(offsetof(MC_TouchProbe_typ, ErrorID) == 16);
static_assert(offsetof(MC_TouchProbe_typ, RecordedPosition) == 20);
static_assert(offsetof(MC_TouchProbe_typ, LatchedTrigger) == 28);
static_assert(offsetof(MC_TouchProbe_typ, InternalErrorID) == 40);
static_assert(offsetof(MC_TouchProbe_typ, LatchedUnits) == 44);
static_assert(offsetof(MC_TouchProbe_typ, FreshCount) == 48);
static_assert(offsetof(MC_TouchProbe_typ, State) == 50);
static_assert(offsetof(MC_TouchProbe_typ, LastRaw) == 56);
static_assert(offsetof(MC_TouchProbe_typ, ImageOffset) == 64);
static_assert(offsetof(MC_TouchProbe_typ, OwnerTag) == 67);
static_assert(offsetof(MC_TouchProbe_typ, Execute) == 68);
static_assert(offsetof(MC_TouchProbe_typ, DoneFlag) == 74);
static_assert(offsetof(MC_TouchProbe_typ, AbortedFlag) == 79);
static_assert(offsetof(MC_TouchProbe_typ, PositionSourceChanged) == 82);

struct MC_AbortTrigger_typ {  // FB 2, 28 bytes
  MOVIQAXIS_typ* Axis;          // 0
  McTriggerInput TriggerInput;  // 4
  uint16_t ErrorID;             // 8
  uint8_t reserved10[2];
  MOVIQAXIS_typ* LatchedAxis;   // 12
  uint8_t State;                // 16
  uint8_t reserved17;
  uint16_t InternalErrorID;     // 18
  uint8_t Execute;              // 20
  uint8_t Done;                 // 21
  uint8_t Busy;                 // 22
  uint8_t Error;                // 23
  uint8_t DoneFlag;             // 24
  uint8_t ErrorFlag;            // 25
  uint8_t reserved26[2];
};
static_assert(sizeof(MC_AbortTrigger_typ) == 28);
static_assert(offsetof(MC_AbortTrigger_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_AbortTrigger_typ, InternalErrorID) == 18);
static_assert(offsetof(MC_AbortTrigger_typ, Execute) == 20);
static_assert(offsetof(MC_AbortTrigger_typ, ErrorFlag) == 25);

extern "C" {
__attribute__((visibility("default"))) void MC_TouchProbe(MC_TouchProbe_typ* instance);
__attribute__((visibility("default"))) void MC_AbortTrigger(MC_AbortTrigger_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_ABORT_TRIGGER = 2;
inline constexpr uint16_t mcFB_TOUCH_PROBE = 50;

// Besides mcERR_TRIGGER_INPUT (29237) of the basis moves.
enum McTouchProbeError : uint16_t {
  mcERR_PROBE_WINDOW = 29246,    // "Invalid TouchProbe window "
  mcERR_PROBE_NOT_ENABLED = 29271,  // "The selected function block with the type MC_TouchProbe is not enabled"
};

enum McTouchProbeState : uint8_t {
  mcTP_IDLE = 0,
  mcTP_LATCH_BLOCK = 1,
  mcTP_WAIT_LIST = 2,
  mcTP_CHANNEL = 6,  // 6, 7, 8: the result's read channel
  mcTP_FRESH = 9,
  mcTP_WAIT_LATCH = 10,
  mcTP_WINDOW = 11,
  mcTP_FINISHED = 200,
  mcTP_ERROR = 255,
};

// A trigger slot of the McMod: {u16 latch-block instance, u8 owner tag, u8}.
inline constexpr uint8_t mcTRIGGER_FREE = 255;
inline constexpr uint32_t mcTRIGGER_OWNER = 2;

// The ParIDs of the trigger inputs' status that the latch block watches.
inline constexpr uint16_t mcPARID_TRIGGER1_STATUS = 463;
inline constexpr uint16_t mcPARID_TRIGGER2_STATUS = 464;

}  // namespace mc
