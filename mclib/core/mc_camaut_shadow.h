// The cam automat's cache in each axis object: per ParID role the value the
// drive last accepted (CamAutParShadow, the layout of the library's default
// image), and the automat's master record. A programming block sends only
// the values that differ from this cache; the manager writes an accepted
// value into it through the entry's shadow address.
#pragma once

#include <cstddef>
#include <cstdint>

struct MOVIQAXIS_typ;

namespace mc {

// One event of a state (8 bytes).
struct CamAutShadowEvent {
  uint8_t type;        // 0: role 65
  uint8_t attribute;   // 1: role 66
  uint8_t next_state;  // 2: role 68
  uint8_t reserved3;
  uint32_t action;     // 4: role 67
};
static_assert(sizeof(CamAutShadowEvent) == 8);
static_assert(offsetof(CamAutShadowEvent, attribute) == 1);
static_assert(offsetof(CamAutShadowEvent, next_state) == 2);
static_assert(offsetof(CamAutShadowEvent, action) == 4);

// One state (104 bytes). Distances in drive units of the master (72, 75,
// 88) or of the slave (73, 89, 90); speeds in slave drive units/s,
// accelerations in slave drive units/s^2, the jolt time in s.
struct CamAutShadowState {
  uint16_t cam_data_index;      // 0: role 69
  uint8_t comp_mode;            // 2: role 74
  uint8_t reserved3;
  int32_t master_factor;        // 4: role 70
  int32_t slave_factor;         // 8: role 71
  int32_t master_comp;          // 12: role 72
  int32_t slave_comp;           // 16: role 73
  uint16_t repeat_init;         // 20: role 91
  uint16_t repeat;              // 22: role 92
  int32_t rel_entry;            // 24: role 75
  uint16_t master_par_id;       // 28: role 46
  uint16_t limits_sent;         // 30: the eight compensation limits were sent
  int32_t min_master_comp;      // 32: role 88
  int32_t min_slave_comp;       // 36: role 89
  int32_t max_slave_comp;       // 40: role 90
  float min_slave_vel;          // 44: role 86
  float max_slave_vel;          // 48: role 87
  float max_slave_acc1;         // 52: role 84
  float max_slave_acc2;         // 56: role 85
  float jolt_time;              // 60: role 83, s
  CamAutShadowEvent event[5];   // 64
};
static_assert(sizeof(CamAutShadowState) == 104);
static_assert(offsetof(CamAutShadowState, comp_mode) == 2);
static_assert(offsetof(CamAutShadowState, master_factor) == 4);
static_assert(offsetof(CamAutShadowState, slave_factor) == 8);
static_assert(offsetof(CamAutShadowState, master_comp) == 12);
static_assert(offsetof(CamAutShadowState, slave_comp) == 16);
static_assert(offsetof(CamAutShadowState, repeat_init) == 20);
static_assert(offsetof(CamAutShadowState, repeat) == 22);
static_assert(offsetof(CamAutShadowState, rel_entry) == 24);
static_assert(offsetof(CamAutShadowState, master_par_id) == 28);
static_assert(offsetof(CamAutShadowState, limits_sent) == 30);
static_assert(offsetof(CamAutShadowState, min_master_comp) == 32);
static_assert(offsetof(CamAutShadowState, min_slave_comp) == 36);
static_assert(offsetof(CamAutShadowState, max_slave_comp) == 40);
static_assert(offsetof(CamAutShadowState, min_slave_vel) == 44);
static_assert(offsetof(CamAutShadowState, max_slave_vel) == 48);
static_assert(offsetof(CamAutShadowState, max_slave_acc1) == 52);
static_assert(offsetof(CamAutShadowState, max_slave_acc2) == 56);
static_assert(offsetof(CamAutShadowState, jolt_time) == 60);
static_assert(offsetof(CamAutShadowState, event) == 64);

// The global part (56 bytes). Role 51 has one slot per index 1..4 of role
// 50; slot 0 is not used, so that role 54 stays at byte 32.
struct CamAutShadowGlobal {
  int32_t start_pos;          // 0: role 47, master drive units
  uint32_t start_interval;    // 4: role 49, master drive units
  int32_t rel_start_pos[5];   // 8: role 51 by the index of role 50 (slot 0 unused)
  int32_t rel_start_dist;     // 28: role 53
  float max_master_vel;       // 32: role 54, master drive units/s
  uint8_t start_state;        // 36: role 52
  uint8_t start_mode;         // 37: role 48
  uint16_t master_source;     // 38: role 43
  uint16_t add_master;        // 40: role 44
  uint16_t add_slave;         // 42: role 45
  uint16_t factor_par_id;     // 44: role 55
  uint16_t event_par_id[4];   // 46: roles 57, 58, 59, 60
  uint16_t latch_par_id;      // 54: role 56
};
static_assert(sizeof(CamAutShadowGlobal) == 56);
static_assert(offsetof(CamAutShadowGlobal, start_interval) == 4);
static_assert(offsetof(CamAutShadowGlobal, rel_start_pos) == 8);
static_assert(offsetof(CamAutShadowGlobal, rel_start_dist) == 28);
static_assert(offsetof(CamAutShadowGlobal, max_master_vel) == 32);
static_assert(offsetof(CamAutShadowGlobal, start_state) == 36);
static_assert(offsetof(CamAutShadowGlobal, start_mode) == 37);
static_assert(offsetof(CamAutShadowGlobal, master_source) == 38);
static_assert(offsetof(CamAutShadowGlobal, add_master) == 40);
static_assert(offsetof(CamAutShadowGlobal, add_slave) == 42);
static_assert(offsetof(CamAutShadowGlobal, factor_par_id) == 44);
static_assert(offsetof(CamAutShadowGlobal, event_par_id) == 46);
static_assert(offsetof(CamAutShadowGlobal, latch_par_id) == 54);

inline constexpr uint32_t mcCAMAUT_STATES = 15;
inline constexpr uint32_t mcCAMAUT_EVENTS = 5;

// The whole cache (1616 bytes), the layout of the default image.
struct CamAutParShadow {
  CamAutShadowGlobal global;                 // 0
  CamAutShadowState state[mcCAMAUT_STATES];  // 56
};
static_assert(sizeof(CamAutParShadow) == 1616);
static_assert(offsetof(CamAutParShadow, state) == 56);

// The automat's master record of a slave axis (12 bytes).
struct CamAutMasterRecord {
  MOVIQAXIS_typ* MasterAxis;  // 0: written when a global-parameter list was accepted
  uint16_t MasterParID;       // 4: the application's master ParID, 0 none
  uint16_t MasterSource;      // 6: the ParID written to role 43
  float MasterVmax;           // 8: the application's maximum master speed under a master ParID, else 0
};
static_assert(sizeof(CamAutMasterRecord) == 12);
static_assert(offsetof(CamAutMasterRecord, MasterParID) == 4);
static_assert(offsetof(CamAutMasterRecord, MasterSource) == 6);
static_assert(offsetof(CamAutMasterRecord, MasterVmax) == 8);

// The values the drive's automat holds after a parameter reset.
CamAutParShadow camaut_default_image();

}  // namespace mc
