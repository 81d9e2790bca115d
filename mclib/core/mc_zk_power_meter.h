// MC_ZK_PowerMeter (FB 89): the drive's power meter measures the electrical
// power of the axis over an observation period; in the modes with cyclic
// results the block places the meter's results in the drive channel's read
// telegram and shows one consistent set of them after every period.
//
// The block configures the meter through a parameter list: a drive block
// that restarts the measurement (a variable block that receives Trigger, or
// a comparator that watches TriggerParID), the observation period and the
// drive's mode; Enable FALSE switches the meter off again. One meter per
// drive channel: the channel's power-meter lock is held from the
// configuration to the stop. The read telegram's entries stay after a
// regular stop; a later start finds them and takes them over.
//
// The free functions below are the block's work on the read telegram: the
// placement of the results and of the copies of the cycle counter, the
// take-over of a set already in place, the read-back of a consistent set,
// the rotation check and the freeing of the entries. The callers hold the
// channel's cyclic-data lock while they place or free entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"
#include "moviq/moviq_axis.h"

// The meter's ParIDs on the drive.
enum McPowerMeterParId : uint16_t {
  mcPM_MODE = 1139,           // 0 off, 1 or 2
  mcPM_PERIOD = 1140,         // observation period, µs
  mcPM_TRIGGER = 1141,        // ParID whose change restarts a measurement
  mcPM_CYCLE_TIME = 1142,     // i32, µs
  mcPM_COUNTER = 1143,        // u16, counts the periods
  mcPM_MEAN_ACTIVE = 1144,    // f32
  mcPM_MIN_ACTIVE = 1145,     // f32
  mcPM_MAX_ACTIVE = 1146,     // f32
  mcPM_MEAN_REACTIVE = 1147,  // f32
  mcPM_CONSUMED = 1148,       // f32
  mcPM_PRODUCED = 1149,       // f32
};

inline constexpr uint8_t mcPM_RESULTS = 7;         // 1142 and 1144..1149
inline constexpr uint8_t mcPM_COUNTER_COPIES = 8;  // at most one per read record

// MC_ZK_PowerMeter (285 bytes used; the compiler pads the type to 288).
// The results and their telegram places are kept in output order: cycle
// time, mean active, mean reactive, maximum, minimum, consumed, produced.
struct MC_ZK_PowerMeter_typ {
  MOVIQAXIS_typ* Axis;               // 0
  uint8_t Mode;                      // 4: 1, 2, 4, 5, 9, 10, 12 or 13
  uint8_t reserved5;
  uint16_t IntervalTime;             // 6: ms, 20..60000 (modes 1, 2, 4, 5)
  uint16_t TriggerParID;             // 8: 0 = triggered by Trigger
  uint8_t TriggerEdge;               // 10: with TriggerParID: 0 comparator mode 4, else 2
  uint8_t reserved11;
  uint16_t ErrorID;                  // 12: output
  uint8_t reserved14[2];
  uint32_t CycleCounter;             // 16: output, ParID 1143 at the last update
  int32_t CycleTime;                 // 20: output, ms
  int32_t MeanActivePower;           // 24: output
  int32_t MeanReactivePower;         // 28: output
  int32_t MaxActivePower;            // 32: output
  int32_t MinActivePower;            // 36: output
  float ConsumedEnergy;              // 40: output
  float ProducedEnergy;              // 44: output
  float Energy;                      // 48: output, consumed - produced
  uint8_t reserved52[20];
  uint16_t LostCycles;               // 72: output
  uint8_t reserved74[2];
  MOVIQAXIS_typ* LatchedAxis;        // 76
  uint8_t LatchedMode;               // 80
  uint8_t reserved81;
  uint16_t LatchedIntervalTime;      // 82
  uint8_t TriggerSent;               // 84: trigger value last sent to the drive
  uint8_t reserved85;
  uint16_t LatchedTriggerParID;      // 86
  uint8_t LatchedTriggerEdge;        // 88
  uint8_t reserved89;
  uint8_t ValidKept;                 // 90
  uint8_t BusyKept;                  // 91
  uint8_t ErrorKept;                 // 92
  uint8_t reserved93;
  uint16_t ErrorNumber;              // 94
  uint16_t CleanupErrorNumber;       // 96: kept until the clean-up is done
  uint8_t reserved98[2];
  uint32_t KeptCounter;              // 100: the results of the last update
  int32_t KeptCycleTime;             // 104
  int32_t KeptMeanActive;            // 108
  int32_t KeptMeanReactive;          // 112
  int32_t KeptMaxActive;             // 116
  int32_t KeptMinActive;             // 120
  float KeptConsumed;                // 124
  float KeptProduced;                // 128
  float KeptEnergy;                  // 132
  uint8_t reserved136[20];
  uint16_t LostCyclesKept;           // 156
  uint8_t reserved158;
  uint8_t ParListToken;              // 159
  uint16_t ResultOffset[mcPM_RESULTS];  // 160: image offsets, output order
  uint8_t ResultRecord[mcPM_RESULTS];   // 174: read records, output order
  uint8_t reserved181[6];
  uint8_t PowerMeterToken;           // 187
  uint8_t CyclToken;                 // 188
  uint8_t reserved189[7];
  uint32_t RotationTime;             // 196: µs
  uint8_t PlacingIndex;              // 200: index of the result being placed
  uint8_t CopyCount;                 // 201: copies of 1143 placed or found
  uint16_t ParListCount;             // 202: parameter-list entries written
  uint16_t CopyOffset[mcPM_COUNTER_COPIES];  // 204: image offsets of the copies of 1143
  uint8_t CopyRecord[mcPM_COUNTER_COPIES];   // 220: their read records
  uint8_t ResultsPlaced;             // 228: 7 when the set is complete
  uint8_t FirstSlot;                 // 229
  uint8_t LastSlot;                  // 230
  uint8_t TakenOver;                 // 231: 1 when the entries were found in place
  uint8_t reserved232[2];
  uint16_t VarBlockSlot;             // 234
  uint16_t CmpBlockSlot;             // 236
  uint8_t StateAfterList;            // 238
  uint8_t reserved239[29];
  uint32_t TaskCycleTime;            // 268: µs, the channel's cyclic-data task class
  uint8_t reserved272[4];
  uint8_t State;                     // 276
  uint8_t reserved277[3];
  uint8_t Enable;                    // 280
  uint8_t Trigger;                   // 281
  uint8_t Valid;                     // 282: output
  uint8_t Busy;                      // 283: output
  uint8_t Error;                     // 284: output
};
static_assert(sizeof(MC_ZK_PowerMeter_typ) == 288);
static_assert(offsetof(MC_ZK_PowerMeter_typ, IntervalTime) == 6);
static_assert(offsetof(MC_ZK_PowerMeter_typ, TriggerEdge) == 10);
static_assert(offsetof(MC_ZK_PowerMeter_typ, ErrorID) == 12);
static_assert(offsetof(MC_ZK_PowerMeter_typ, CycleCounter) == 16);
static_assert(offsetof(MC_ZK_PowerMeter_typ, Energy) == 48);
static_assert(offsetof(MC_ZK_PowerMeter_typ, LostCycles) == 72);
static_assert(offsetof(MC_ZK_PowerMeter_typ, LatchedAxis) == 76);
static_assert(offsetof(MC_ZK_PowerMeter_typ, TriggerSent) == 84);
static_assert(offsetof(MC_ZK_PowerMeter_typ, LatchedTriggerParID) == 86);
static_assert(offsetof(MC_ZK_PowerMeter_typ, ValidKept) == 90);
static_assert(offsetof(MC_ZK_PowerMeter_typ, ErrorNumber) == 94);
static_assert(offsetof(MC_ZK_PowerMeter_typ, CleanupErrorNumber) == 96);
static_assert(offsetof(MC_ZK_PowerMeter_typ, KeptCounter) == 100);
static_assert(offsetof(MC_ZK_PowerMeter_typ, KeptEnergy) == 132);
static_assert(offsetof(MC_ZK_PowerMeter_typ, LostCyclesKept) == 156);
static_assert(offsetof(MC_ZK_PowerMeter_typ, ParListToken) == 159);
static_assert(offsetof(MC_ZK_PowerMeter_typ, ResultOffset) == 160);
static_assert(offsetof(MC_ZK_PowerMeter_typ, PowerMeterToken) == 187);
static_assert(offsetof(MC_ZK_PowerMeter_typ, CyclToken) == 188);
static_assert(offsetof(MC_ZK_PowerMeter_typ, RotationTime) == 196);
static_assert(offsetof(MC_ZK_PowerMeter_typ, PlacingIndex) == 200);
static_assert(offsetof(MC_ZK_PowerMeter_typ, ParListCount) == 202);
static_assert(offsetof(MC_ZK_PowerMeter_typ, CopyOffset) == 204);
static_assert(offsetof(MC_ZK_PowerMeter_typ, CopyRecord) == 220);
static_assert(offsetof(MC_ZK_PowerMeter_typ, ResultsPlaced) == 228);
static_assert(offsetof(MC_ZK_PowerMeter_typ, TakenOver) == 231);
static_assert(offsetof(MC_ZK_PowerMeter_typ, VarBlockSlot) == 234);
static_assert(offsetof(MC_ZK_PowerMeter_typ, CmpBlockSlot) == 236);
static_assert(offsetof(MC_ZK_PowerMeter_typ, StateAfterList) == 238);
static_assert(offsetof(MC_ZK_PowerMeter_typ, TaskCycleTime) == 268);
static_assert(offsetof(MC_ZK_PowerMeter_typ, State) == 276);
static_assert(offsetof(MC_ZK_PowerMeter_typ, Enable) == 280);
static_assert(offsetof(MC_ZK_PowerMeter_typ, Error) == 284);

extern "C" __attribute__((visibility("default"))) void MC_ZK_PowerMeter(
    MC_ZK_PowerMeter_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_POWER_METER = 89;

enum McPowerMeterError : uint16_t {
  mcERR_PM_BUSY = 29302,            // "Instance of function block already active on this axis"
  mcERR_PM_INTERVAL_SMALL = 29303,  // "The specified IntervalTime is too small"
};

// The block's states.
enum McPowerMeterState : uint8_t {
  mcPMS_IDLE = 0,
  mcPMS_CONFIGURE = 1,
  mcPMS_MEASURE = 2,
  mcPMS_TRIGGER = 3,
  mcPMS_STOP = 4,
  mcPMS_PLACE = 6,
  mcPMS_CONFIGURED = 9,
  mcPMS_CLEANUP = 10,
  mcPMS_LIST_END = 11,
  mcPMS_ERROR = 255,
};

// What a Mode asks of the drive's meter.
struct McPowerMeterMode {
  uint8_t drive_mode;  // 1139: 1 or 2
  uint32_t period_us;  // 1140
  bool cyclic;         // the results come through the read telegram
};

// The drive's mode (Mode reduced by 8 above 8, then by 3 above 3), the
// observation period (IntervalTime x 1000 µs in modes 1, 2, 4, 5, else
// 600,000,000 µs) and whether the results are cyclic; 29217 for a Mode not
// listed or an IntervalTime outside 20..60000 where it is used.
uint16_t powerMeterMode(uint8_t mode, uint16_t interval_ms, McPowerMeterMode* out);

// Finds the meter's entries in the read telegram of the latched axis or
// places them. Entries already in place are taken over (TakenOver = 1, no
// list entries) when the instance's own set was complete (a regular stop of
// this instance left it) or when more than eight are found; one to eight
// found otherwise answer 29242 and nothing is noted. Else every record but
// the last gets a copy of 1143 where one fits, and the records with a copy
// take the results in turn; the last record only takes a copy. Each placed
// entry adds the list entries {234 record, 235 position, 236 ParID} at
// ParListCount. Results left over at the last record answer 29242 with
// what was placed noted, for powerMeterFree. 0 when the set is in place.
uint16_t powerMeterPlace(MC_ZK_PowerMeter_typ* b);

// Gives back every entry the instance placed or took over.
void powerMeterFree(MC_ZK_PowerMeter_typ* b);

// The read telegram's rotation (task-class cycle x records in use x
// processing divisor) into RotationTime; 29303 unless it is below the
// latched IntervalTime x 1000 µs.
uint16_t powerMeterRotationCheck(MC_ZK_PowerMeter_typ* b);

// Takes a new result set when the first copy of 1143 differs from the kept
// counter and every copy shows that value; true when one was taken.
bool powerMeterTake(MC_ZK_PowerMeter_typ* b);

}  // namespace mc
