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

// MC_ZK_TouchProbe: the continuous probe. While Enable is TRUE it keeps
// latching the position ParID on the edges of the trigger ParID that pass
// its pulse-width filter, relates each latch to a period (Period, the axis
// period or none) and reports the latest position within the period, the
// raw value, the latch block's second value and two counters. A drive bit
// block packs the latch block's event and latch counters into one cyclic
// word: a changed latch counter makes the block read the latched values.
// Positions, widths and periods are drive units.
struct MC_ZK_TouchProbe_typ {  // FB 60, 188 bytes
  MOVIQAXIS_typ* Axis;        // 0
  uint16_t TriggerParID;      // 4
  uint16_t PositionParID;     // 6
  uint8_t Mode;               // 8: edge mode 0, 1 or 5
  uint8_t reserved9[3];
  float MinWidth;             // 12: 0 none
  float MaxWidth;             // 16: 0 none
  int32_t Parameter10;        // 20
  uint8_t CodeOffset16;       // 24
  uint8_t reserved25[3];
  float Period;               // 28
  float WindowOffset;         // 32
  float ExpectedPosition;     // 36
  float Parameter16;          // 40
  float Parameter17;          // 44
  uint16_t Flags;             // 48
  uint16_t ErrorID;           // 50
  float RecordedPosition;     // 52
  int32_t RecordedRaw;        // 56
  float RecordedSecond;       // 60
  int32_t LatchCount;         // 64
  int32_t EventCount;         // 68
  MOVIQAXIS_typ* LatchedAxis;  // 72
  uint8_t LatchedInputs[24];  // 76: offsets 4..27 at the start
  int32_t PeriodUnits;        // 100
  int32_t WindowOffsetUnits;  // 104
  int32_t ExpectedUnits;      // 108
  uint8_t reserved112[8];
  uint16_t LatchedFlags;      // 120
  uint16_t InternalErrorID;   // 122
  float RunPosition;          // 124: the outputs while running
  int32_t RunRaw;             // 128
  float RunSecond;            // 132
  int32_t RunLatchCount;      // 136
  int32_t RunEventCount;      // 140
  int32_t PeriodBase;         // 144
  int32_t LatchedValue;       // 148: latch parameter 12 read back
  int32_t SecondValue;        // 152: latch parameter 13 read back
  uint8_t State;              // 156
  uint8_t NextState;          // 157
  uint16_t SourceType;        // 158
  uint8_t ParListToken;       // 160
  uint8_t CyclicToken;        // 161
  uint8_t reserved162[2];
  int32_t SourceValue;        // 164
  uint16_t LatchIndex;        // 168
  uint16_t BitIndex;          // 170
  uint16_t ImageOffset;       // 172
  uint8_t reserved174;
  uint8_t OwnerTag;           // 175
  uint8_t Enable;             // 176
  uint8_t Valid;              // 177
  uint8_t Busy;               // 178
  uint8_t Error;              // 179
  uint8_t ValidFlag;          // 180
  uint8_t BusyFlag;           // 181
  uint8_t ErrorFlag;          // 182
  uint8_t ReadPending;        // 183
  uint8_t TrackPeriod;        // 184
  uint8_t AxisPeriod;         // 185
  uint8_t reserved186[2];
};
static_assert(sizeof(MC_ZK_TouchProbe_typ) == 188);
static_assert(offsetof(MC_ZK_TouchProbe_typ, MinWidth) == 12);
static_assert(offsetof(MC_ZK_TouchProbe_typ, Period) == 28);
static_assert(offsetof(MC_ZK_TouchProbe_typ, Flags) == 48);
static_assert(offsetof(MC_ZK_TouchProbe_typ, RecordedPosition) == 52);
static_assert(offsetof(MC_ZK_TouchProbe_typ, EventCount) == 68);
static_assert(offsetof(MC_ZK_TouchProbe_typ, LatchedInputs) == 76);
static_assert(offsetof(MC_ZK_TouchProbe_typ, PeriodUnits) == 100);
static_assert(offsetof(MC_ZK_TouchProbe_typ, LatchedFlags) == 120);
static_assert(offsetof(MC_ZK_TouchProbe_typ, RunPosition) == 124);
static_assert(offsetof(MC_ZK_TouchProbe_typ, PeriodBase) == 144);
static_assert(offsetof(MC_ZK_TouchProbe_typ, State) == 156);
static_assert(offsetof(MC_ZK_TouchProbe_typ, SourceValue) == 164);
static_assert(offsetof(MC_ZK_TouchProbe_typ, ImageOffset) == 172);
static_assert(offsetof(MC_ZK_TouchProbe_typ, OwnerTag) == 175);
static_assert(offsetof(MC_ZK_TouchProbe_typ, Enable) == 176);
static_assert(offsetof(MC_ZK_TouchProbe_typ, AxisPeriod) == 185);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_TouchProbe(MC_ZK_TouchProbe_typ* instance);
__attribute__((visibility("default"))) void MC_TouchProbe(MC_TouchProbe_typ* instance);
__attribute__((visibility("default"))) void MC_AbortTrigger(MC_AbortTrigger_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_ABORT_TRIGGER = 2;
inline constexpr uint16_t mcFB_TOUCH_PROBE = 50;
inline constexpr uint16_t mcFB_ZK_TOUCH_PROBE = 60;

// Besides mcERR_TRIGGER_INPUT (29237) of the basis moves.
enum McTouchProbeError : uint16_t {
  mcERR_PROBE_WINDOW = 29246,    // "Invalid TouchProbe window "
  mcERR_PROBE_NOT_ENABLED = 29271,  // "The selected function block with the type MC_TouchProbe is not enabled"
  mcERR_PROBE_OUTPUT = 29279,     // "Output value cannot be calculated"
};

enum McZkTouchProbeState : uint8_t {
  mcZTP_IDLE = 0,
  mcZTP_BLOCKS = 2,
  mcZTP_CHANNEL = 6,  // 6, 7, 8
  mcZTP_TYPE = 10,
  mcZTP_READ = 20,
  mcZTP_READ_WAIT = 30,
  mcZTP_START = 40,
  mcZTP_RUNNING = 50,
  mcZTP_READ_LATCH = 60,
  mcZTP_PERIOD = 70,
  mcZTP_LIST_WAIT = 150,
  mcZTP_ERROR = 255,
};

// MC_ZK_TouchProbe's Flags.
inline constexpr uint16_t mcZTP_TRACK_PERIOD = 0x8000;
inline constexpr uint16_t mcZTP_AXIS_PERIOD = 0x4000;
inline constexpr uint16_t mcZTP_NO_EXPECTED = 0x40;
inline constexpr uint16_t mcZTP_NO_WINDOW = 0x4;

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
