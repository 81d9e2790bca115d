// Motor data of an axis: the active set the controller works with, the
// drive's own record (the target of the motor ParIDs), and the motor tables
// of the axis' three encoder interfaces, which are loaded and stored as a
// binary motor table. ParID 658 selects the table that is combined with the
// drive's own record; a value written through its ParID wins over the
// table's. Temperatures in degrees Celsius, currents in A rms, torques in
// Nm, speeds in rpm, times in s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/parid_msg.h"

namespace drv {

inline constexpr uint16_t kErrMotorData = 6036;          // "Motor parameters missing or invalid"
inline constexpr uint16_t kErrEncDataTransfer = 7076;    // "Encoder: Data transfer active"

inline constexpr uint16_t kMotorTypeIm = 1;             // ParID 30: 1 and 3 induction, 2 and 4 synchronous
inline constexpr int32_t kMotorKindInduction = 1;
inline constexpr int32_t kMotorKindSynchronous = 2;
inline constexpr float kCommutOffsetUnknown = 1000000.0f;  // rad: not determined
inline constexpr unsigned kMotorParEntries = 72;        // entries of the binary-table order
inline constexpr unsigned kMotorTables = 3;             // one per encoder interface

struct MotorData {
  uint16_t type;           // ParID 30: 1..4
  uint16_t compatibility;  // ParID 31
  int32_t kind;            // kMotorKind*
  uint8_t order_text[32];  // ParID 40
  uint8_t serial_number[16];  // ParID 41
  uint8_t pole_pairs;      // ParID 47
  uint8_t unused57[3];
  float rated_speed;       // rpm, ParID 50
  float max_speed;         // rpm, ParID 51
  float stall_torque;      // Nm, ParID 52
  float rated_torque;      // Nm, ParID 53
  float peak_torque;       // Nm, ParID 54
  float torque_constant;   // Nm/A, ParID 55
  float stall_current;     // A, ParID 56
  float rated_current;     // A, ParID 57
  float peak_current;      // A, ParID 58
  float stator_res;        // ohm, ParID 60
  float stator_ind;        // H, ParID 61
  float inertia;           // kg m^2, ParID 62
  uint32_t test_date;      // ParID 32
  uint16_t vendor_id;      // ParID 1224
  uint16_t enc_attribute;  // ParID 652
  uint16_t enc_limit_temp; // ParID 1209
  uint8_t winding_connection;  // ParID 46: 1..3
  uint8_t num_phases;      // ParID 1208: 1..3
  float rated_volt;        // V, ParID 48
  int16_t brake_type;      // ParID 1260: -1 none, 0, 1
  uint8_t unused126[2];
  float brake_rated_current;   // A, ParID 42
  float brake_rated_torque;    // Nm, ParID 43
  float brake_res;             // ohm, ParID 1261
  float brake_ind;             // H, ParID 1262
  float brake_engaging_delay;  // s, ParID 44
  float brake_release_delay;   // s, ParID 45
  float brake_release_volt;    // V, ParID 1504
  float brake_hold_volt;       // V, ParID 1505
  float brake_overvolt_limit;  // V, ParID 1506
  uint16_t tempsens_type;      // ParID 1215
  uint16_t tempsens_limit_temp;  // ParID 1216
  float tempsens_par[10];      // ParIDs 64..73
  float rotor_res;             // ohm, ParID 76
  float rotor_ind;             // H, ParID 77
  float mutual_ind;            // H, ParID 78
  float magnetizing_current;   // A, ParID 79
  float limit_temp;            // ParID 74
  float nominal_ambient_temp;  // ParID 865
  float phase_cross_section;   // mm^2, ParID 59
  float thermal_tc_compat;     // s, ParID 75 (compatibility 0x0202)
  float thermal_tc;            // s, ParID 849
  uint16_t temp_model_mode;    // ParID 1503
  uint16_t ref_sensor_parid;   // ParID 1210
  float thermal_res1;          // ParID 1211
  float thermal_capacity1;     // ParID 1212
  float thermal_res2;          // ParID 1213
  float thermal_capacity2;     // ParID 1214
  float power_loss_linear;     // ParID 1489
  float power_loss_quadratic;  // ParID 1490
  uint8_t limit_temp_writes;   // +1 at every write of ParID 74
  uint8_t unused273[3];
  float commutation_offset;    // rad, ParID 63 (kCommutOffsetUnknown: not determined)
  float volt_constant;         // V per 1000 rpm, ParID 49
  uint8_t rot_dir_current;     // ParID 872: 0 or 255
  uint8_t unused285[3];
  float saliency_ratio;        // ParID 1277: 0.2..1
  float max_dcbus_volt;        // V, ParID 1641
  uint32_t missing[3];         // bit i: entry i of the binary-table order is missing
  uint16_t missing_count;
  uint8_t bin_loading;         // a binary motor table is being loaded into this record
  uint8_t simulation;          // the record describes the simulated motor
  float leakage;               // total leakage coefficient of an induction motor (type-plate calculation)
};
static_assert(offsetof(MotorData, pole_pairs) == 56);
static_assert(offsetof(MotorData, tempsens_par) == 168);
static_assert(offsetof(MotorData, commutation_offset) == 276);
static_assert(sizeof(MotorData) == 316);

// What an axis keeps of its motor data.
struct MotorRecord {
  MotorData active;               // read by the motor ParIDs and every other module
  MotorData own;                  // the drive's own record: the target of the motor ParIDs
  MotorData table[kMotorTables];  // the motor tables of Encoder1..3
  MotorData* selected;            // the table ParID 658 selects
  uint16_t dataset_idx;           // ParID 658
  uint8_t unused_idx[2];
  uint8_t hw_serial_number[16];   // hardware-info copies
  uint8_t hw_order_text[32];
};

// True when no entry of the record is missing: its data, the thermal data
// among them, are valid (always so for simulated motor data).
inline bool motor_data_complete(const MotorData& m) { return (m.missing[0] | m.missing[1] | m.missing[2]) == 0; }

// Module start: the sizes of the binary motor table.
void init_motor_mod_first();
// Axis start: the drive's own start values, copied into the tables and the
// active data; dataset index 0 selected.
void init_motor_first();

// A value of a motor parameter: its ParID, its value bits (little endian,
// the ParID's width) and, for the texts, its bytes.
struct MotorValue {
  uint16_t parid;
  uint32_t raw;
  const uint8_t* bytes;
};
// Checks a motor parameter and stores it into `target` and, by the
// precedence of the drive's own record over the selected table, into the
// active data; then derives what depends on it. 0, or the error answered.
uint16_t oem_wr_mot_tab(const MotorValue& value, MotorData& target);

// Copies `table` into the active data and derives the motor values again.
void set_motor(const MotorData& table);
// Selects the motor table of dataset index `idx` (ParID 658): 0 or the
// error answered.
uint16_t set_motor_data_idx_ok(uint16_t idx);
// The motor-dependent follow-up of the controller, current loop and models.
void motor_init();
void motor_init_red();
// 0 when the controller may be switched on; else 6036 with the first
// missing parameter has been answered and the result is 1.
uint16_t motor_check_initpara();
// The switch into and out of simulation (only for simulated motor data).
void sim_data_enable();
void sim_data_disable();

// The byte sizes of the binary motor table in the old and the new format.
struct MotorTabBinSize {
  uint16_t old_format;
  uint16_t new_format;
};
extern MotorTabBinSize mot_tab_bin_size;
// The size of the format a motor type uses (the new one above type 2).
uint16_t mot_tab_bin_size_of(uint16_t type);

// Writing the binary table of the active data into `words`, one entry per
// step: 0 while entries remain, 1 when complete (word 0 the size), 2 on an
// error (answered: 6036 with the ParID of a value that does not fit, 1002
// when the size is wrong or the buffer too small).
struct MotorBinWriter {
  std::span<uint16_t> words;
  uint32_t index;  // next word
  uint32_t entry;
  uint8_t new_format;
};
void oem2bin_init(MotorBinWriter& w, std::span<uint16_t> words);
uint16_t oem2bin_iter(MotorBinWriter& w);

// Loading a binary table into `target`, one entry per step: 0 while entries
// remain, 1 when complete, 2 when it is refused (the load flag is then
// cleared). A table that is shorter than its size word or its format, or
// whose size word does not match the format of its motor type, is refused
// at the start with 6036, before anything is stored.
struct MotorBinReader {
  std::span<const uint16_t> words;
  MotorData* target;
  uint32_t index;
  uint32_t entry;
  uint8_t new_format;
};
uint16_t bin2oem_init(MotorBinReader& r, std::span<const uint16_t> words, MotorData& target);
uint16_t bin2oem_iter(MotorBinReader& r);

std::span<const ParIdBinding> motor_bindings();

}  // namespace drv
