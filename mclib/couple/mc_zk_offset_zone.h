// MC_ZK_OffsetZone (FB 128): offset shifts of a coupled slave that change
// the slave only while a master position lies inside a zone of each master
// interval. The offset runs in the slave's offset profile block (held under
// FB 58, as for MC_ZK_Offset) in the block's zone mode, on the automat's
// additive slave input; the zone's master is the slave's own automat
// position (Mode 0) or the coupling's master (Mode 256).
//
// The block holds the slave's offset record (FB 58), so it excludes
// MC_ZK_Offset (29277). Its profile block's limits and zone go out only when
// they differ from six shadows of its own in the slave's object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

inline constexpr uint16_t mcFB_ZK_OFFSET_ZONE = 128;

struct MC_ZK_OffsetZone_typ {        // 144 bytes
  MOVIQAXIS_typ* Slave;              // 0: input
  float Shift;                       // 4: input: slave units
  float Velocity;                    // 8: input: slave units/s
  float Acceleration;                // 12: input: slave units/s^2
  float ZoneStart;                   // 16: input: master units within the interval
  float ZoneEnd;                     // 20: input: master units within the interval
  uint16_t SetValueParID;            // 24: input: 0 or the ParID of the target
  uint8_t reserved26[2];
  float MasterMaxVelocity;           // 28: input: master units/s; 0.5 or less a default
  float MasterInterval;              // 32: input: master units; 0 the master's period
  uint16_t Mode;                     // 36: input: master source 0 or 256
  uint16_t ShiftMode;                // 38: input: bit 0 relative, bit 1 kept across couplings
  uint16_t ErrorID;                  // 40: output
  uint8_t reserved42[2];
  float ActualOffset;                // 44: output: the block's output in slave units
  MOVIQAXIS_typ* LatchedAxis;        // 48
  int32_t Target;                    // 52: slave drive units
  float LatchedVelocity;             // 56
  float LatchedAcceleration;         // 60
  float ZoneStartUnits;              // 64: master drive units
  float ZoneEndUnits;                // 68: master drive units, wrapped past the interval
  uint16_t LatchedSetValueParID;     // 72
  uint8_t reserved74[2];
  float LatchedMasterMaxVelocity;    // 76
  float LatchedMasterInterval;       // 80
  uint16_t LatchedMode;              // 84
  uint16_t LatchedShiftMode;         // 86
  uint8_t StartLatch;                // 88
  uint8_t ValidInternal;             // 89
  uint8_t BusyInternal;              // 90
  uint8_t ErrorInternal;             // 91
  uint16_t ErrorNumber;              // 92
  uint16_t PendingError;             // 94: shown once the stop list is accepted
  uint8_t DoneInternal;              // 96
  uint8_t StartedInternal;           // 97
  uint8_t ParListToken;              // 98
  uint8_t CyclicToken;               // 99
  uint8_t State;                     // 100
  uint8_t BlockStarted;              // 101: 0 none, 1 initialised, else the last running status
  uint8_t ShiftToken;                // 102
  uint8_t reserved103;
  uint16_t VarSlot;                  // 104
  uint16_t ProfileSlot;              // 106
  uint16_t LatchedAxisState;         // 108: the PLCopenAxisState last seen while coupled
  uint8_t NextState;                 // 110
  uint8_t reserved111;
  uint16_t StatusOffset;             // 112: block status in the cyclic read image
  uint8_t CyclicRecords[2];          // 114: the two read channels' bookkeeping
  uint16_t OutputOffset;             // 116: block output in the cyclic read image
  uint8_t StartPending;              // 118
  uint8_t reserved119;
  uint32_t UnitsFactor;              // 120: the slave's drive units per user unit
  float RoundingTerm;                // 124
  uint32_t MasterFactor;             // 128: the zone master's
  float MasterRoundingTerm;          // 132
  uint8_t Enable;                    // 136: input
  uint8_t StartShift;                // 137: input: a rising edge starts a shift
  uint8_t Valid;                     // 138: output
  uint8_t Busy;                      // 139: output
  uint8_t Error;                     // 140: output
  uint8_t ShiftDone;                 // 141: output
  uint8_t ShiftStarted;              // 142: output
  uint8_t reserved143;
};
static_assert(sizeof(MC_ZK_OffsetZone_typ) == 144);
static_assert(offsetof(MC_ZK_OffsetZone_typ, SetValueParID) == 24);
static_assert(offsetof(MC_ZK_OffsetZone_typ, Mode) == 36);
static_assert(offsetof(MC_ZK_OffsetZone_typ, ErrorID) == 40);
static_assert(offsetof(MC_ZK_OffsetZone_typ, ActualOffset) == 44);
static_assert(offsetof(MC_ZK_OffsetZone_typ, LatchedAxis) == 48);
static_assert(offsetof(MC_ZK_OffsetZone_typ, ZoneStartUnits) == 64);
static_assert(offsetof(MC_ZK_OffsetZone_typ, LatchedSetValueParID) == 72);
static_assert(offsetof(MC_ZK_OffsetZone_typ, StartLatch) == 88);
static_assert(offsetof(MC_ZK_OffsetZone_typ, ErrorNumber) == 92);
static_assert(offsetof(MC_ZK_OffsetZone_typ, State) == 100);
static_assert(offsetof(MC_ZK_OffsetZone_typ, VarSlot) == 104);
static_assert(offsetof(MC_ZK_OffsetZone_typ, StatusOffset) == 112);
static_assert(offsetof(MC_ZK_OffsetZone_typ, UnitsFactor) == 120);
static_assert(offsetof(MC_ZK_OffsetZone_typ, MasterFactor) == 128);
static_assert(offsetof(MC_ZK_OffsetZone_typ, Enable) == 136);
static_assert(offsetof(MC_ZK_OffsetZone_typ, ShiftStarted) == 142);

namespace mc {

// The shadows of the profile block parameters the block writes when they
// change. They sit in the slave's object at 4840..4887, in unused bytes
// behind the shift records' flags (4836..4839) and before the BRC
// data-point request (4904).
struct OffsetZoneShadows {
  ParShadow master_speed;  // 0
  ParShadow max_acc;       // 8
  ParShadow max_speed;     // 16
  ParShadow zone_start;    // 24
  ParShadow zone_end;      // 32
  ParShadow interval;      // 40
};
static_assert(sizeof(OffsetZoneShadows) == 48);
static_assert(offsetof(OffsetZoneShadows, interval) == 40);
inline constexpr uint32_t mcOBJ_OFFSET_ZONE_SHADOWS = 4840;
static_assert(offsetof(McObj, reserved4840) == mcOBJ_OFFSET_ZONE_SHADOWS);
OffsetZoneShadows* offset_zone_shadows(McObj* obj);

// The zone master's conversion: its factor and rounding term (1 and 0.5
// for a master given as ParID), and the period that an interval of 0
// stands for (0 when the master has none or it does not apply: a ParID
// master, or the slave's automat position under a set-value ParID).
struct OffsetZoneMaster {
  uint32_t factor = 1;
  float rounding = 0.5f;
  int32_t period = 0;
};

// The zone in master drive units: the interval, and the zone's start and
// end within it, the end moved one interval on when the zone wraps over the
// interval's boundary.
struct OffsetZone {
  int32_t interval = 0;
  float start = 0.0f;
  float end = 0.0f;
};

// The zone's master for the slave's object: with master source 256 the
// coupling's master (a master given as ParID counts in drive units and has
// no period; a master axis must be valid, else 29217), with source 0 the
// slave's automat position in the slave's units, its period only without a
// set-value ParID. 0 else.
uint16_t offset_zone_master(const McObj* slave, uint16_t source, uint16_t set_value_par_id,
                            OffsetZoneMaster* out);

// The zone from the block's inputs (master user units). The interval is
// the period for an interval of 0 when one applies, else
// trunc((interval + r) x f); the zone is start x f .. end x f, unrounded.
// 29217, *out untouched, for a NaN or infinite input, an interval outside
// the drive's 1..0x7FFFFFFE, a negative start, a start beyond the interval
// or a zone longer than it, or an end (wrapped) outside the drive's
// 0..2^31; else 0.
uint16_t offset_zone_of(float zone_start, float zone_end, float interval,
                        const OffsetZoneMaster& master, OffsetZone* out);

// One step of the block; returns the error number (0 none).
uint16_t OffsetZoneFunction(MC_ZK_OffsetZone_typ* b);

}  // namespace mc

// The block: nothing while Enable, Busy and Error are all FALSE, else one
// step of OffsetZoneFunction.
extern "C" __attribute__((visibility("default"))) void MC_ZK_OffsetZone(
    MC_ZK_OffsetZone_typ* instance);
