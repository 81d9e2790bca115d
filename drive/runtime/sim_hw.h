// The simulated drive's hardware identity and support routines: the
// identity and power-stage data derived from the controller-board and
// power-stage records, the status LEDs of the simulated power-stage
// registers, the entry points of the real hardware that do nothing here,
// and the small numeric and text routines the firmware uses.
#pragma once

#include <cstdint>

namespace drv {

struct ParIdWrRec;

inline constexpr uint16_t kErrEpromData = 8011;        // "EPROM: Data not valid"
inline constexpr uint32_t kCtrlErrPowerStage = 0x8000;  // controller error bit: no identity

// A decoded EEPROM record: 4-byte fields numbered from 1 as the EEPROM
// reader fills them (field[0] is unused); each holds a u32 or an f32.
inline constexpr unsigned kEpromRecordFields = 66;
struct EpromRecord {
  uint32_t field[kEpromRecordFields];
};
// Power-stage record fields that the EEPROM image gives: rated current (A
// rms) and peak current (A amplitude).
inline constexpr unsigned kFieldRatedCurrent = 10;
inline constexpr unsigned kFieldPeakCurrent = 11;
// f32 fields of a record.
float eprom_field_f32(const EpromRecord& rec, unsigned n);
void eprom_put_f32(EpromRecord& rec, unsigned n, float value);

// The power-stage data of an axis, for the power-stage and motor models and
// the PWM, in this order (`word` holds u32 or f32 values as the record's
// fields do).
inline constexpr unsigned kPowerStageWords = 37;
inline constexpr unsigned kJunctionCoefficients = 17;
struct DrvPowerStageData {
  uint8_t kind[3];  // 1, 2, 1
  uint8_t unused3;
  // 0: field 62; 1: field 10 (rated current); 2: field 11 (peak current);
  // 3: field 12; 4: field 9; 5, 6: the switching-frequency range 1250 Hz and
  // 20000 Hz; 7: 2.0e-6; 8..17: fields 14..23; 18: 103.0; 19: field 13;
  // 20..36: the junction-model coefficients.
  uint32_t word[kPowerStageWords];
};

// ---- identity (module-wide) ----
extern uint32_t vantor_ctl_id;    // controller board: a*1000000 + b*10000 + c*100 + d
extern uint32_t vantor_lst_id;    // power stage, formed the same way
extern uint32_t vantor_id;        // drive model id from the power-stage table, 0 = none
extern uint8_t power_stage_no;    // ParID 1162
extern uint8_t slot_no;           // ParID 1170
extern EpromRecord ctl;           // controller-board record
extern EpromRecord dcd;           // power-stage record
extern uint32_t dcd_eprom_error;  // non-zero: the power-stage EEPROM data were invalid
extern uint8_t brake_relay_state; // ParID 335; no drive function reads it

// One row of the power-stage table.
struct LstDataRow {
  uint32_t model_id;
  int16_t min_version1;  // against the power stage's second identity field
  int16_t min_version2;  // against its third
  uint32_t data[4];      // power-stage fields 59..62
  float udc_limit;       // V: field 63
  uint32_t extra;        // field 64
  uint32_t slots;        // field 65: module slots
};
inline constexpr unsigned kLstDataRows = 17;
extern const LstDataRow lst_data_tab[kLstDataRows];

// One row of the junction-model table (row 0 is all zero).
struct JuncModelRow {
  uint32_t model_id;
  float coefficient[kJunctionCoefficients];
};
inline constexpr unsigned kJuncModelRows = 7;
extern const JuncModelRow junc_model_tab[kJuncModelRows];

// Start-up steps: the identity and power-stage data of the current axis;
// the LED registers of the simulated power stage.
void dcd_init();
void lca_init();
// LEDs: both off; error on and ready off; error off and ready on.
void lca_error_ready_off();
void lca_error_on_ready_off();
void lca_error_off_ready_on();

// Handler of ParID 335: 0..1.
void brak_wr_relay_state(ParIdWrRec* rec);

// Entry points of the real hardware, which do nothing in the simulation.
void fep_erase();
uint32_t fep_erase_ok();  // 1: success
uint32_t fep_rd_byte();
uint32_t fep_wr_word();
uint32_t fep_rd_long();
void fep_decode_block();
void start_boot_loader();
uint32_t lca_config();
void lca_sync();
void init_svcon_waitstate();
void cs_on();
void cs_off();
uint32_t get_conf_done_pin();  // 1
void lca_ssi_deselect();
void set_nconfig_pin();
void clr_nconfig_pin();
void init_nconfig_pin();
void svcon_config();
void waitus(uint32_t us);
void can_error_info();

// ---- numeric and text routines ----

// Sine and cosine of `angle` (rad) from 32 quadratic segments of one turn;
// valid while |angle| * 667544.19 fits 32 bits.
void sincos_fast(float angle, float* sin_out, float* cos_out);
void cos_fast(float angle, float* cos_out);
// Arctangent of y / x in -pi/2 .. pi/2 (rational approximation).
float atan_fast(float y, float x);
// Index of the highest set bit, -1 for 0.
int32_t fast_log2(uint32_t value);
// count * size bytes from the drive heap, zeroed up to the next multiple of
// 4; null when the heap is exhausted or the size overflows.
void* safe_calloc(uint32_t count, uint32_t size);
// The value of a hexadecimal digit, -1 for any other character.
int32_t ishex(char c);
// A decimal number, or failing that a hexadecimal one, from at most
// `max_chars` characters of `text`; 0 for anything else.
uint32_t str2dec(const char* text, uint32_t max_chars);
// The hexadecimal nibbles of `value` read as decimal digits (BCD); 0 for a
// nibble above 9 or a value <= 0.
int32_t dec2hex(int32_t value);

}  // namespace drv
