// Encoder interfaces of an axis: Encoder1..3, one per encoder slot of the
// drive, and the virtual encoder, which shares the record layout.
//
// An interface holds everything about one encoder: its raw position within
// the revolution, the increment scaling, the actual position in units (see
// drive/motion/act_pos.h), the error state, the reference-pulse supervision,
// the distance-coded reference marks, the encoder emulation and a table of
// function slots through which the module behind the interface (or the
// simulation) supplies positions and handles parameters. A slot without a
// module function does nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

struct EncoderInterface;

using EncFct = void (*)(EncoderInterface* enc);
// A parameter slot: 0 accepted, else the error already answered.
using EncParFct = uint16_t (*)(EncoderInterface* enc, uint32_t value);
// The error-report slot (two values handed on).
using EncReportFct = void (*)(EncoderInterface* enc, uint32_t a, uint32_t b);
// The warning check: 1 when the encoder is not usable.
using EncWarnFct = uint16_t (*)(EncoderInterface* enc, uint32_t a, uint32_t b);
// A module hook that receives a value.
using EncHookFct = void (*)(EncoderInterface* enc, uint32_t value);

// Drive errors of the encoder interfaces.
inline constexpr uint16_t kErrEncIfIdInvalid = 7036;   // "Encoder: Interface ID invalid (Check slot and Interface EEPROM data)"
inline constexpr uint16_t kErrEncDcmDistance = 7047;   // "Invalid distance of reference marks"
inline constexpr uint16_t kWarnEncErrorFilter = 7069;  // "Encoder: encoder error filter activ"
inline constexpr uint16_t kErrEncNotSupported = 7100;  // "Parameter function not supported. (Module ?)"

// Status bits (ParID 82 for Encoder1).
inline constexpr uint32_t kEncStatusRefError = 0x20000;       // reference pulse missing or off
inline constexpr uint32_t kEncStatusErrorFilter = 0x8000000;  // an error waits out its delay

inline constexpr unsigned kEncInterfaces = 3;  // Encoder1..3
inline constexpr unsigned kEncDiagEntries = 17;
inline constexpr uint32_t kEncDefaultIncrements = 67108864;  // 2^26 per revolution
inline constexpr int32_t kEncMaxIncrements = 2147483647;

// The tracking filter of an interface's actual position (a second-order
// speed estimate and position tracker).
struct EncPosFilter {
  int32_t out_int;  // output pair
  float out_frac;
  int32_t last_int;  // last input pair
  float last_frac;
  float speed;       // speed estimate, units per cycle
  float speed_prev;  // its previous value
  float k1, k2;
  float te;   // extrapolation time, s (ParID 774 for Encoder1)
  float t10;  // time constant, s (ParID 755)
  float a, b;  // tracker states
  float k3, k4, k5;
  uint8_t active;
  uint8_t unused61[3];
};
static_assert(sizeof(EncPosFilter) == 64);

// Reference-pulse supervision of an incremental encoder (mode ParID 675).
struct EncRefCheck {
  uint32_t window;     // increments, ParID 678
  uint16_t mode;       // ParID 675: 0 off, 1 check, 2 check and correct
  uint8_t error;       // error latch
  uint8_t unused7;
  int32_t correction_step;  // increments moved into the position this step: -1, 0, +1
  int32_t pending;          // correction still to be moved in
  int32_t interval_err;     // deviation, ParID 665
  int32_t deviation;        // accumulated deviation
  EncFct check;             // the present check step (none, start, check)
  int32_t last_mark_count;  // mark counter of the last step
  int32_t running;          // running position: the counter's 16-bit steps summed
  int32_t mark_pos;         // running position at the last mark
  int32_t prev_mark_pos;    // and at the mark before it
  int32_t prev_counter;     // counter value of the last step
  uint32_t width;           // pulse width in increments, ParID 681
  uint32_t interval;        // increments between marks, ParID 684
  uint32_t half_interval;
};

// Distance-coded reference marks.
struct EncDcm {
  uint16_t mode;  // ParID 1400: 0..3
  uint8_t unused2[2];
  uint32_t basic_distance;  // lines, ParID 739
  int32_t distance_diff;    // lines, ParID 21
  int32_t ref_raw;          // raw position at the reference
  int32_t ref_mark_count;   // mark count at the reference
};

// The homing record of an interface (the group of ParID 1414: position,
// mode, bits).
struct EncHoming {
  int32_t position;  // units
  uint8_t bits;      // bit 3: wait for a reference pulse
  uint8_t unused5[3];
};

struct EncoderInterface {
  int32_t number;         // 1..3; 0 for the virtual encoder
  EncFct read[3];         // the three cyclic read functions in use
  EncFct module_read[3];  // the module's own read functions
  uint32_t status;        // ParID 82
  uint32_t status_flags;  // accumulated status
  uint8_t type;           // ParID 97: non-zero when a module is fitted
  uint8_t simulated;      // 1 while the interface is simulated
  uint16_t ignore_check;  // ParID 727
  int32_t err_state;      // ParID 336: 0 ready, 1 error or not ready
  uint32_t err_mask;      // status bits that count as errors
  uint16_t reported[2];   // 1: the interface's error has been reported
  uint8_t commut_valid;
  uint8_t line_shift;  // 2: four increments per line
  uint8_t unused62[2];
  float commut_offset;  // rad, ParID 1317

  // Increments.
  uint32_t incr_written;    // ParID 109
  int32_t incr;             // I, increments per revolution in use
  int32_t half_incr;        // I/2
  int32_t quarter_incr;     // I/4
  uint32_t lines;           // lines per revolution, ParID 1571 (203 reads its low byte)
  int32_t rev_count;        // revolutions counted by the module or the simulation
  uint32_t abs_range_revs;  // ParID 887
  int32_t abs_range_incr;
  float rad_per_incr;       // 2 pi / I
  float lines1024_per_incr; // 1024 / I
  float inv_incr;           // 1 / I
  int32_t abs_resolution;   // ParID 1401
  int32_t serial_resolution;  // per sine period, ParID 1228

  // Raw position.
  int32_t counter;   // continuous increment counter
  int32_t raw_pos;   // within the revolution, ParID 245
  int32_t pos_diff;  // per sample, ParID 1593
  int32_t* raw_ptr;  // normally &raw_pos
  int32_t saved_raw;

  // Reference marks: counter of marks seen (one count per mark), the raw
  // position and counter latched at the last mark, and the counters latched
  // at two distance-coded marks.
  EncRefCheck ref;
  int32_t mark_count;
  int32_t mark_raw;
  int32_t mark_counter;
  int32_t dcm_latch[2];
  int32_t mark_count_prev;  // kept by the cyclic input step
  uint8_t ref_state;        // ParID 369: 1 in a cycle with a new mark
  uint8_t unused_ref[3];
  EncDcm dcm;

  // Actual position in units.
  int32_t act_int;  // ParID 91
  float act_frac;
  int32_t homing_offset;  // ParID 1416
  float frac_offset;
  int32_t raw_prev;        // raw position of the previous read
  uint32_t units;          // U, units per load revolution, ParID 106
  uint32_t revs;           // R, encoder revolutions per load revolution, ParID 107
  uint8_t count_dir;       // ParID 96: 0 or 255
  uint8_t unused_dir[3];
  int32_t dir;             // +1 or -1
  float inv_units;         // 1/U
  float units_per_rev;     // U/R
  float units_per_rev2;
  float dir_per_rev;       // d/R
  float revs_per_unit;     // d R / U
  float revs_per_unit_speed;  // the same, for the speed conversion
  float incr_per_unit;     // d R I / U
  float units_per_incr;    // d U / (R I)
  float units_per_incr2;
  int32_t units_div;       // U div R
  int32_t units_mod;       // U mod R
  int32_t acc_units;       // whole units of the counted revolutions
  int32_t acc_rem;         // remainder in 1/R units, within (-R, R)
  uint32_t ref_sys_len;    // ParID 39
  float ref_sys_len_f;     // its value x 6.5536e-5
  EncHoming homing;
  uint32_t home_valid;         // ParID 1415: 1 valid
  uint32_t home_valid_status;  // 0x200 when valid (ParID 466)
  EncPosFilter filter;
  int32_t filt_int;  // filtered pair, ParID 756
  float filt_frac;
  int32_t comp_int;  // compensated pair
  float comp_frac;
  const int32_t* comp_off_int;
  const float* comp_off_frac;
  const uint8_t* comp_enable;
  CycFctEl homing_el;  // the waiting homing command

  // Encoder emulation: the source position pair and the output counter.
  const int32_t* emu_src_int;
  const float* emu_src_frac;
  uint32_t* emu_counter;
  uint32_t emu_counter_word;
  uint16_t emu_parid;  // ParID 286
  uint8_t unused_emu[2];
  int32_t emu_offset;  // ParID 1300

  // Module parameters kept for the module.
  uint8_t diag_table[kEncDiagEntries];
  uint8_t diag_id;         // ParID 1167
  uint8_t selected_diag;   // ParID 1168
  uint8_t unused_diag;
  float diag_value[3];     // ParIDs 212, 893, 894
  float temperature;       // ParID 895
  uint32_t err_count;      // ParID 898
  int32_t err_delay_time;  // µs, ParID 1534
  int32_t err_delay_count; // µs elapsed
  int32_t err_delay_step;  // µs per check: 8 x tc
  uint32_t par_zero;       // the variable of parameters that no module keeps: reads 0

  // Function slots (the reference check step is ref.check).
  EncParFct set_inc;
  EncParFct set_abs_range;
  EncParFct set_type;
  EncParFct set_ignore_check;
  EncParFct set_inc_mode;
  EncParFct enc_command;
  EncParFct set_err_mode;
  EncParFct set_adc1_offset;
  EncParFct set_adc2_offset;
  EncParFct set_adc1_gain;
  EncParFct set_phase_shift;
  EncParFct set_lines;
  EncParFct set_max_freq;
  EncParFct set_baud_rate;
  EncParFct set_output_stage;
  EncWarnFct warning_check;
  EncFct error_check;
  EncReportFct error_report;
  EncFct simu_on_hook;
  EncHookFct simu_off_hook;
  EncFct after_simu_off_hook;

  float sample_time;  // s: tc/2 for the standard encoder, tc otherwise

  // Compensation parameters, kept for Encoder1 (ParIDs 1230..1233) with the
  // largest current of their identification (A amplitude, ParID 1234).
  float comp_par[4];
  float comp_id_current_max;
  // Position-error compensation over one signal period (drive/ident/pienc.h).
  uint16_t comp_mode;       // ParID 1173: bit 0 table valid and correction on, bit 2 an option
  uint8_t unused_comp[2];
  int32_t comp_idx;         // ParID 1174: the harmonic term 0..4 that 1175..1177 address
  float comp_readback[3];   // ParIDs 1175..1177 as last read
  float* comp_coef;         // 5 rows of {f, A, B}; null until an index is written
  float* comp_table;        // 1024 corrections, null while none is built
  float* comp_slope;        // 1024 slopes between them
};
static_assert(offsetof(EncoderInterface, act_frac) == offsetof(EncoderInterface, act_int) + 4);
static_assert(offsetof(EncoderInterface, filt_frac) == offsetof(EncoderInterface, filt_int) + 4);
static_assert(offsetof(EncoderInterface, comp_frac) == offsetof(EncoderInterface, comp_int) + 4);
static_assert(sizeof(EncoderInterface) % 4 == 0);

struct VencWork;

// The virtual encoder's own parameters and the axis values it works with.
struct VencRecord {
  VencWork* work;            // null until first use
  uint32_t mode;             // ParID 1320
  uint32_t run_count;        // +1 every run; odd values take the differences
  uint16_t in_parid[4];      // ParIDs 1327, 1312, 1313, 1314
  uint16_t status_parid;     // ParID 1328
  uint16_t obs_parid;        // the observer's source ParID (1347..1350)
  const int32_t* status_ptr; // the value behind the status ParID
  I4Source in_src;           // mode 10: the position input
  const int32_t* src_int;    // modes 1, 2, 20, 21, 50: the reference pair
  const float* src_frac;
  const int32_t* in_ptr[3];  // inputs 2..4
  int32_t lag_off_int;       // lag offset pair, units (taken at the transitions)
  float lag_off_frac;
  int32_t pos_off_int;       // position offset pair, units
  float pos_off_frac;
  int32_t wrap_corr_int;     // 32-bit wrap correction pair, units
  float wrap_corr_frac;
  int32_t wrap_acc_int;      // and its accumulator
  float wrap_acc_frac;
  int32_t max_cycle_time;    // µs, ParID 1311
  float limit[3];            // ParIDs 1551, 1552, 1553
  uint32_t range_low;        // ParID 1308
  uint32_t range_high;       // ParID 1309
  float in_filter_time;      // s, 0 .. 0.01
  float obs_tc;              // s, observer time constant: +0.0002 or -0.0002
  float angle_lead;          // rad per (rev/s): 2 pi p (t_ff + t_vctrl + obs_tc)
  // Encoderless transition (the blend factor b is ParID 1334).
  float blend;               // 0 .. 1
  float min_factor;
  float step;                // per run
  int32_t direction;         // +1 towards the observer, -1 back
  uint32_t stall_count;
  uint32_t stall_limit;      // 0: off
  // The position controller's reference the encoder follows and the mark
  // the loop sets each cycle while the encoder has a mode.
  int32_t ref_int;
  float ref_frac;
  uint16_t loop_active;
  uint8_t unused_la[2];
  // The observers' sources this encoder reads: the transition value of
  // mode 21 (ParID 1318: positive = observer) and the encoderless d set
  // current (ParID 1337), which it hands on to the flux control scaled by
  // the transition.
  const I4Source* obs_valid;
  const float* const* obs_value;
  float flux_obs_add;
};

// The encoders of an axis.
struct DrvEncoders {
  EncoderInterface itf[kEncInterfaces];  // Encoder1..3
  EncoderInterface virt;                 // the virtual encoder's record
  VencRecord venc;                       // and its own parameters (drive/control/encoder/venc.h)
  EncoderInterface* motor_enc;           // commutation
  EncoderInterface* speed_enc;           // speed controller
  EncoderInterface* pos_enc;             // position controller
  uint16_t pctrl_act_parid;              // actual-position ParID of the position controller
  uint16_t pctrl_act_parid_saved;
  uint16_t vctrl_act_parid;              // and of the vector controller
  uint16_t vctrl_act_parid_saved;
  uint32_t motor_units;                  // ParID 673
  uint32_t motor_revs;                   // ParID 674
  uint8_t motor_count_dir;               // ParID 672
  uint8_t unused45[3];
  uint32_t change_count;                 // +1 after every scaling change
};

// The interface's index in the axis (0..2), -1 for the virtual encoder.
int enc_index(const EncoderInterface* enc);

void init_enc_first();
void enc_init_values(EncoderInterface* enc, int32_t number);
// 1 .. 2147483647 increments per revolution (range error otherwise).
uint16_t enc_set_inc(EncoderInterface* enc, uint32_t increments);
void enc_get_std();

void encod_error_check(EncoderInterface* enc);
void encod_error_check_delay(EncoderInterface* enc);
// 1: the encoder is not usable (its error has been reported).
uint16_t enc_chk_warning(EncoderInterface* enc, uint32_t a, uint32_t b);
void fct_err_enc_interface_id_invalid(EncoderInterface* enc, uint32_t a, uint32_t b);

void enc_simu_on(EncoderInterface* enc);
void enc_simu_off(EncoderInterface* enc, uint32_t value);
void simulation_enc_mot_switch(EncoderInterface* previous, uint32_t value);

uint16_t ref_chk_mode_set(EncoderInterface* enc, uint32_t mode);
uint16_t ref_chk_interval_set(EncoderInterface* enc, uint32_t interval);
void enc_inc_ref_chk_start(EncoderInterface* enc);
void enc_inc_ref_chk(EncoderInterface* enc);

uint16_t encod_ref_dcm_mode(EncoderInterface* enc, uint32_t mode);
uint16_t encod_dcm_distance_set(EncoderInterface* enc, uint32_t distance);
uint16_t encod_dcm_diff_set(EncoderInterface* enc, int32_t difference);
// 0 valid, 1 wrong distance (modes 1..3), 2 error 7047 entered (mode 0).
uint16_t encod_dcm_check(EncoderInterface* enc);
int32_t decode_abs_pos(const EncoderInterface* enc, int32_t a);
// A position as {revolutions, increments}.
struct EncRevInc {
  int32_t revs;
  int32_t incr;
};
EncRevInc encod_dcm_abs_pos(const EncoderInterface* enc);
float encod_dcm_distance_units(const EncoderInterface* enc);
EncRevInc encod_abs_pos2(const EncoderInterface* enc);

// A position within the load revolution (units) as whole encoder
// revolutions and the increments within the revolution, [0, I).
struct EncUnitsInRev {
  int32_t revs;
  float incr;
};
EncUnitsInRev enc_units_in_rev(const EncoderInterface* enc, float units);

uint16_t enc_out_parid(EncoderInterface* enc, uint16_t parid);
uint16_t enc_out_offset(EncoderInterface* enc, int32_t offset);
void enc_emu_init_pos(EncoderInterface* enc);
uint16_t enc_set_commut_offset(EncoderInterface* enc, float offset);

// Clears the interface's error state; a recovered interface restarts its
// position.
void enc_clear_error_state(EncoderInterface* enc);

// Once per cycle, before the actual positions are read: the error-check and
// reference-check steps of Encoder1..3.
void enc_check_cycle();
// Runs the read function of the position-loop encoder's interface
// (sub-cycle 5).
void enc_pos_loop_read();

// The ParID rows of the encoder interfaces.
std::span<const ParIdBinding> enc_par_bindings();

}  // namespace drv
