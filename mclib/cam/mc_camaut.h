// What every block that programs a drive's cam automat shares: the ParID
// roles of the automat, the configuration record an application fills in
// (CamAutConfig), the conversion of its values into drive units, the master
// source, and the building of automat entries in the axis's parameter list
// against the axis's CamAutParShadow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

namespace mc {

// ParID roles of the cam automat in the McParIDTable.
enum CamAutRole : uint8_t {
  mcROLE_CA_MASTER = 43,
  mcROLE_CA_ADD_MASTER = 44,
  mcROLE_CA_ADD_SLAVE = 45,
  mcROLE_CA_STATE_MASTER_PARID = 46,
  mcROLE_CA_START_POS = 47,
  mcROLE_CA_START_MODE = 48,
  mcROLE_CA_START_INTERVAL = 49,
  mcROLE_CA_REL_START_INDEX = 50,
  mcROLE_CA_REL_START_POS = 51,
  mcROLE_CA_START_STATE = 52,
  mcROLE_CA_REL_START_DIST = 53,
  mcROLE_CA_MAX_MASTER_VEL = 54,
  mcROLE_CA_FACTOR_PARID = 55,
  mcROLE_CA_LATCH_PARID = 56,
  mcROLE_CA_EVENT_PARID1 = 57,  // 57..60: event inputs 1..4
  mcROLE_CA_STATE_SELECT = 63,
  mcROLE_CA_EVENT_SELECT = 64,
  mcROLE_CA_EVENT_TYPE = 65,
  mcROLE_CA_EVENT_ATTR = 66,
  mcROLE_CA_EVENT_ACTION = 67,
  mcROLE_CA_NEXT_STATE = 68,
  mcROLE_CA_CAM_INDEX = 69,
  mcROLE_CA_MASTER_FACTOR = 70,
  mcROLE_CA_SLAVE_FACTOR = 71,
  mcROLE_CA_MASTER_COMP = 72,
  mcROLE_CA_SLAVE_COMP = 73,
  mcROLE_CA_COMP_MODE = 74,
  mcROLE_CA_REL_ENTRY = 75,
  mcROLE_CA_LOCK = 76,
  mcROLE_CA_COMMAND = 77,
  mcROLE_CA_JOLT_TIME = 83,
  mcROLE_CA_MAX_ACC1 = 84,
  mcROLE_CA_MAX_ACC2 = 85,
  mcROLE_CA_MIN_VEL = 86,
  mcROLE_CA_MAX_VEL = 87,
  mcROLE_CA_MIN_MASTER_COMP = 88,
  mcROLE_CA_MIN_SLAVE_COMP = 89,
  mcROLE_CA_MAX_SLAVE_COMP = 90,
  mcROLE_CA_REPEAT_INIT = 91,
  mcROLE_CA_REPEAT = 92,
  mcROLE_CA_RESET = 95,
};

// Values of the reset role 95: the global parameters, or a state 0..14.
inline constexpr uint8_t mcCA_RESET_GLOBAL = 255;
// The one limit the Reserved field may stray from 0.0.
inline constexpr float mcCA_RESERVED_LIMIT = 1.1920929e-7f;
// StartMode bit 7: the start position is StartPositionDrive, in drive units.
inline constexpr uint8_t mcCA_START_DRIVE_UNITS = 0x80;
// "Drive unable to transmit additional master positions on network"

// One event of a state (12 bytes).
struct CamAutConfigEvent {
  uint8_t Type;       // 0: 0 = event not used
  uint8_t Attribute;  // 1
  uint8_t reserved2[2];
  uint32_t Action;    // 4
  uint8_t NextState;  // 8: 0..14
  uint8_t reserved9[3];
};
static_assert(sizeof(CamAutConfigEvent) == 12);
static_assert(offsetof(CamAutConfigEvent, Attribute) == 1);
static_assert(offsetof(CamAutConfigEvent, Action) == 4);
static_assert(offsetof(CamAutConfigEvent, NextState) == 8);

// One state (132 bytes). Distances in user units of the master (M) or of the
// slave (S), speeds in slave user units/s, accelerations in slave user
// units/s^2.
struct CamAutConfigState {
  uint8_t Skip;                 // 0: left out of a load
  uint8_t reserved1;
  uint16_t CamDataIndex;        // 2: 0 = state unused
  int32_t MasterFactor;         // 4
  int32_t SlaveFactor;          // 8
  uint8_t CompMode;             // 12
  uint8_t reserved13[3];
  float MasterCompDistance;     // 16: M
  float SlaveCompDistance;      // 20: S
  uint16_t RepeatCountInit;     // 24
  uint16_t RepeatCount;         // 26
  float RelEntryDistance;       // 28: M
  uint16_t CompLimitsUsed;      // 32: non-zero: the eight limits below are sent
  uint8_t reserved34[2];
  float MinMasterCompDistance;  // 36: M
  float MinSlaveCompDistance;   // 40: S
  float MaxSlaveCompDistance;   // 44: S
  float MinSlaveCompVelocity;   // 48
  float MaxSlaveCompVelocity;   // 52
  float MaxSlaveCompAccel1;     // 56
  float MaxSlaveCompAccel2;     // 60
  float CompJoltTime;           // 64: s, sent unconverted
  uint16_t StateMasterParID;    // 68: non-zero: master quantities unconverted
  uint8_t reserved70[2];
  CamAutConfigEvent Event[5];   // 72
};
static_assert(sizeof(CamAutConfigState) == 132);
static_assert(offsetof(CamAutConfigState, CamDataIndex) == 2);
static_assert(offsetof(CamAutConfigState, MasterFactor) == 4);
static_assert(offsetof(CamAutConfigState, CompMode) == 12);
static_assert(offsetof(CamAutConfigState, MasterCompDistance) == 16);
static_assert(offsetof(CamAutConfigState, RepeatCountInit) == 24);
static_assert(offsetof(CamAutConfigState, RelEntryDistance) == 28);
static_assert(offsetof(CamAutConfigState, CompLimitsUsed) == 32);
static_assert(offsetof(CamAutConfigState, MinMasterCompDistance) == 36);
static_assert(offsetof(CamAutConfigState, MaxSlaveCompAccel2) == 60);
static_assert(offsetof(CamAutConfigState, CompJoltTime) == 64);
static_assert(offsetof(CamAutConfigState, StateMasterParID) == 68);
static_assert(offsetof(CamAutConfigState, Event) == 72);

// The configuration of an automat (2052 bytes): the global part (72 bytes)
// and 15 states. Master quantities in master user units.
struct CamAutConfig {
  MOVIQAXIS_typ* Master;       // 0: may be 0 with a MasterParID
  float StartPosition;         // 4: M, with the period handling
  int32_t StartPositionDrive;  // 8: master drive units, with StartMode bit 7
  float StartInterval;         // 12: M; below 1.0 raised to 1.0
  float Reserved;              // 16: must be 0.0
  float RelStartPosition[4];   // 20: indexes 1..4, M
  uint8_t StartState;          // 36: 0..14
  uint8_t reserved37[3];
  float RelStartDistance;      // 40: M
  uint8_t StartMode;           // 44: bits 0..6 start mode, bit 7 StartPositionDrive
  uint8_t reserved45[3];
  float MaxMasterVelocity;     // 48: master user units/s
  uint16_t MasterParID;        // 52: non-zero: the master position is this ParID
  uint16_t AddMasterParID;     // 54
  uint16_t AddSlaveParID;      // 56
  uint16_t FactorParID;        // 58
  uint16_t EventParID[4];      // 60: event inputs 1..4
  uint16_t LatchParID;         // 68
  uint8_t reserved70[2];
  CamAutConfigState State[15];  // 72
};
static_assert(sizeof(CamAutConfig) == 2052);
static_assert(offsetof(CamAutConfig, StartPosition) == 4);
static_assert(offsetof(CamAutConfig, StartPositionDrive) == 8);
static_assert(offsetof(CamAutConfig, StartInterval) == 12);
static_assert(offsetof(CamAutConfig, Reserved) == 16);
static_assert(offsetof(CamAutConfig, RelStartPosition) == 20);
static_assert(offsetof(CamAutConfig, StartState) == 36);
static_assert(offsetof(CamAutConfig, RelStartDistance) == 40);
static_assert(offsetof(CamAutConfig, StartMode) == 44);
static_assert(offsetof(CamAutConfig, MaxMasterVelocity) == 48);
static_assert(offsetof(CamAutConfig, MasterParID) == 52);
static_assert(offsetof(CamAutConfig, AddMasterParID) == 54);
static_assert(offsetof(CamAutConfig, EventParID) == 60);
static_assert(offsetof(CamAutConfig, LatchParID) == 68);
static_assert(offsetof(CamAutConfig, State) == 72);

// The attribute, action and next state of an event record as the drive's
// automat takes them: attribute 0 (at once) or 12 (with the end of the
// state's interval), action 0 or 1, next state 0..14 or 255 (the automat
// ends). The drive refuses any other value, after it took the entries of
// the list before it: a loader checks them before the list.
inline bool camaut_event_valid(uint8_t attribute, uint32_t action, uint8_t next_state) {
  constexpr uint8_t kAttributeAtOnce = 0;
  constexpr uint8_t kAttributeAtEnd = 12;
  constexpr uint8_t kNextStateEnd = 255;
  return (attribute == kAttributeAtOnce || attribute == kAttributeAtEnd) && action <= 1 &&
         (next_state < mcCAMAUT_STATES || next_state == kNextStateEnd);
}

// An event type the drive's automat has for event slot `slot` (0 = event
// not used); the AND of two events (15) only in slots 0..2, so that the two
// slots after it exist.
inline bool camaut_event_type_valid(uint8_t type, uint32_t slot) {
  if (type == 15) return slot <= 2;
  return type == 0 || (type >= 10 && type <= 13) || (type >= 16 && type <= 23) ||
         (type >= 41 && type <= 44) || (type >= 91 && type <= 94);
}

// A state's values in drive units as its list sends them. The drive's
// automat refuses a cam data index other than 0, a slot 1..14 or the
// linear (0xFFFF) and zero (0xFFFE) profiles, a master factor below 1, a
// compensation mode other than 0 and 30..40, a negative lead-in or minimum
// master compensation distance, a compensation speed beyond the drive's
// range, an acceleration below its least value and a jolt time beyond
// 0..10 s, after it took the entries of the list before it: a loader checks
// them before the list.
struct CamAutStateDrive {
  uint16_t cam_index = 0;
  int32_t master_factor = 1;
  uint8_t comp_mode = 0;
  int32_t rel_entry = 0;
  bool limits = false;  // the limits below are sent
  int32_t min_master_comp = 0;
  float vmin = 0.0f;
  float vmax = 0.0f;
  float acc1 = 1.0f;
  float acc2 = 1.0f;
  float jolt = 0.0f;
};
bool camaut_state_drive_valid(const CamAutStateDrive& v);
// A configuration's state (not state 0, which sends no values) as a load
// converts and sends it: the compensation distances and the lead-in with
// `comp_sent`, the limits with it and CompLimitsUsed. False also for a sent
// value that is not finite.
bool camaut_config_state_valid(const CamAutConfigState& s, const McObj* master,
                               const McObj* slave, bool unconverted, bool comp_sent);

// Conversions into drive units. Each answers false (nothing written) for a
// value that is NaN or infinite; the block refuses it with 29217. Values
// beyond the drive unit's range saturate.
//
// A master (or, with the slave's object, slave) quantity: rounded half away
// from zero with the axis's factor; unconverted under a master ParID.
bool camaut_distance(float v, const McObj* axis, bool unconverted, int32_t* out);
// The start interval, rounded up by half a unit like a positive distance.
bool camaut_interval(float v, const McObj* master, bool unconverted, uint32_t* out);
// A speed or acceleration: scaled by the axis's factor, not rounded.
bool camaut_rate(float v, const McObj* axis, bool unconverted, float* out);
// The start position (role 47): StartPosition as a master distance, or
// StartPositionDrive with StartMode bit 7. Without a master ParID on a
// master with a period, the master's whole-period base is added and then
// whole periods until the value lies at or above the master's actual
// position.
bool camaut_start_position(const CamAutConfig& c, const McObj* master,
                           const MOVIQAXIS_typ* master_axis, bool unconverted, int32_t* out);

// The period handling of a start position already in master drive units.
int32_t camaut_period_start(int32_t pos, const McObj* master, const MOVIQAXIS_typ* master_axis,
                            bool unconverted);

// Master and slave are served by the same drive channel.
bool same_drive_channel(const MOVIQAXIS_typ* a, const MOVIQAXIS_typ* b);
// The ParID from which the automat reads its master position (role 43): on
// the same drive channel the master ParID or the master's position role 0;
// otherwise the cyclic position master of the receive channel 0..4.
uint16_t camaut_master_source(const MOVIQAXIS_typ* master, const MOVIQAXIS_typ* slave,
                              uint16_t master_par_id, uint8_t receive_channel);

// The master position channel of an automat block: the send channel on
// the master's drive and the receive channel on the slave's, set up by the
// master send engine whose step, channel indices and tokens the block keeps
// in its own fields. Results as the engine's (mc_master_send.h): 0 ready
// (receive channel in *receive_index), 2 master on the slave's drive
// channel, 1 a new Execute, 0xFFFE busy, 0xFFFF error (*error); every other
// result is an error too. A movement block gives its command counter: the
// engine then also answers 3 when another command took the slave. A block
// that takes a refused send list as an abort sets `refusal_aborts`: it then
// gets the 3 as well, with the engine's locks already back.
struct CamAutMasterChannel {
  uint8_t* step;
  uint8_t* send_index;
  uint8_t* receive_index;
  uint8_t* master_list_token;
  uint8_t* slave_list_token;
  uint8_t* send_token;
  uint8_t* receive_token;
  const uint8_t* command_counter = nullptr;
  bool refusal_aborts = false;
};
uint16_t camaut_master_channel(MOVIQAXIS_typ* master, MOVIQAXIS_typ* slave, uint16_t par_id,
                               uint8_t execute, uint8_t latched_execute,
                               const CamAutMasterChannel& c, uint16_t fb_number, uint16_t* error);
// The locks the engine holds for the block go back (a block that ends
// without the engine finishing).
void camaut_master_release(MOVIQAXIS_typ* master, MOVIQAXIS_typ* slave,
                           const CamAutMasterChannel& c);

// An additive-axis ParID of the drive's shift profile blocks: a load does
// not disconnect a running phase or offset shift.
inline bool is_shift_output(uint16_t par_id) { return par_id >= 35856 && par_id <= 35863; }

// The automat entries of one list, built from entry 0 of the axis's ParList.
// Values go to the ParID of their role in the axis's McParIDTable.
class CamAutList {
 public:
  CamAutList(McObj* obj, uint16_t* count, uint8_t force) : obj_(obj), count_(count), force_(force) {}
  // A changed-value entry (a forced one with the force flag); true when added.
  bool value(uint8_t role, const void* v, uint8_t length, void* shadow);
  template <typename T>
  bool value(uint8_t role, const T& v, T* shadow) {
    return value(role, &v, sizeof v, shadow);
  }
  // A changed-value entry that is forced with `forced` alone.
  bool value_forced(uint8_t role, const void* v, uint8_t length, void* shadow, bool forced);
  // A direct entry (no shadow).
  void direct(uint8_t role, uint8_t v);
  void direct_value(uint8_t role, const void* v, uint8_t length);
  template <typename T>
  void put(uint8_t role, const T& v) {
    direct_value(role, &v, sizeof v);
  }
  // Takes back the last entry (a selector that nothing followed).
  void drop() { --*count_; }
  uint16_t count() const { return *count_; }
  McObj* obj() const { return obj_; }

 private:
  McObj* obj_;
  uint16_t* count_;
  uint8_t force_;
};

// An additive-axis entry (roles 44, 45) with its shadow: a 0 is left out
// while the shadow holds a running shift's ParID.
void camaut_additive_entry(CamAutList& l, uint8_t role, uint16_t v, uint16_t* shadow,
                           bool forced);

// One automat list of a block. camaut_take_list: once the list is free, its
// lock and then the McObj lock (false: nothing held, try next call).
// camaut_send_list: sends `count` entries with the McObj lock held, which it
// releases; accepted: CamAutDataFB := the FB number, true; else the list
// lock is released too (try next call). camaut_poll_list: the end of the
// accepted list, polled under the McObj lock; at its end the list lock is
// released.
enum class CamAutListEnd : uint8_t { kPending, kDone, kRefused };
bool camaut_take_list(McObj* obj, uint8_t* token);
void camaut_release_list(McObj* obj, uint8_t* token);
bool camaut_send_list(MOVIQAXIS_typ* axis, McObj* obj, uint8_t* token, uint16_t count,
                      uint16_t format, uint16_t fb_number, uint16_t action = 512);
CamAutListEnd camaut_poll_list(McObj* obj, uint8_t* token);

// The eight compensation limits of a state, as the whole-configuration load
// keeps them: with CompLimitsUsed from the state record (limits-sent flag
// := 1); without it, while the flag is set, their reset values (flag := 0);
// else none. The master's factor converts role 88. 29217 for a limit that is not finite, else 0.
uint16_t camaut_comp_limits(CamAutList& l, const McObj* master, const MOVIQAXIS_typ* slave_axis,
                            const CamAutConfigState& s, CamAutShadowState& sh);
// The eight compensation limits from the state record alone (roles 88, 89,
// 90, 86, 87, 84, 85, 83; the limits-sent flag is left alone); role 88
// unconverted when `unconverted`. 29217 for a limit that is not finite
// (nothing added), else 0.
uint16_t camaut_state_limits(CamAutList& l, const McObj* master, const CamAutConfigState& s,
                             CamAutShadowState& sh, bool unconverted);

}  // namespace mc
