// Motor data of an axis: the motor ParIDs, the precedence of the drive's own
// record over the selected motor table, the missing-parameter list and the
// switch-on check, the dataset selection, and the binary motor table.
#include "drive/control/motor/motor_data.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/ireg.h"
#include "drive/control/motor/phasing.h"
#include "drive/control/temp_model.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"

namespace drv {

// Byte sizes of the old and the new table format, both 0 until init_motor_mod_first() has run. The
// writer and the reader compare against them, so that call has to come before any table transfer.
MotorTabBinSize mot_tab_bin_size{};

namespace {

namespace id = parid::id;

// 2^-23, the lower bound for values that must be greater than zero, and the number stored in place
// of a 0 inductance or voltage constant.
constexpr float kEps = 1.1920929e-7f;
constexpr uint16_t kCompatMin = 512;
constexpr uint16_t kCompatThermalOld = 0x201;   // up to here no thermal time constant
constexpr uint16_t kCompatThermal75 = 0x202;    // the thermal time constant is ParID 75
constexpr uint16_t kCompatNewest = 0x208;       // the newest compatibility the motor command knows
constexpr uint16_t kMotorCmdCheck = 340;        // ParID 81: check the motor data
constexpr uint16_t kDatasetIdxMax = 3;
constexpr uint16_t kAutoconfTorque = 4;         // ParID 1166 value that uses the torque data
// Marks a u16 value as not set. The i16 brake type -1 has the same bits, so its check compares
// with this constant too. As a missing count it means that no real count has been made yet.
constexpr uint16_t kNoneU16 = 0xFFFF;
constexpr float kCommutOffsetTolerance = 0.1f;
constexpr float kCommutOffsetMinOld = -134217728.0f;     // -2^27 rad
constexpr float kCommutOffsetMaxOld = 32767.0f * 4096.0f;  // rad
constexpr float kLimitTempAboveAmbient = 10.0f;

// ---- the binary-table order ----

// Binary types of an entry.
constexpr uint8_t kBinPlaceholder = 0;
constexpr uint8_t kBinI32 = 4;
constexpr uint8_t kBinU16a = 5;
constexpr uint8_t kBinU16b = 6;
constexpr uint8_t kBinU32 = 7;
constexpr uint8_t kBinF32 = 8;
constexpr uint8_t kBinBytesA = 10;
constexpr uint8_t kBinBytesB = 11;
constexpr uint8_t kBinFixS16 = 14;
constexpr uint8_t kBinFixU16 = 15;

// The format word: bits 0-5 the binary exponent, 6-11 the type of the old
// format, 12-17 the type of the new one, bit 18 required for induction
// motors, bit 19 for synchronous motors, bit 20 the calibration parameter.
constexpr uint32_t kReqIm = 1u << 18;
// set_required_missing() tests one of these two bits, picked by the motor kind. An entry with
// neither bit, such as the test date, is not put on the missing list by a type write.
constexpr uint32_t kReqSm = 1u << 19;
constexpr uint32_t kReqBoth = kReqIm | kReqSm;
constexpr uint32_t kCalib = 1u << 20;
// Packs one format word. The exponent and both types must stay below 64 or they run into the next
// field. fmt(8, 15, 8, kReqBoth) gives 8 | 15 << 6 | 8 << 12 | 0xC0000 = 0xC83C8: scaled by 2^8 as
// unsigned fixed point in the old format, a plain f32 in the new one.
constexpr uint32_t fmt(uint32_t e, uint32_t old_type, uint32_t new_type, uint32_t flags) {
  return e | old_type << 6 | new_type << 12 | flags;
}
constexpr uint32_t fmt_exp(uint32_t f) { return f & 0x3F; }
// Picks the type for the chosen table format. The same entry can differ in width between the two:
// the pole pairs take one word as type 5 in the old format and two words as type 7 in the new one.
constexpr uint8_t fmt_type(uint32_t f, bool new_format) {
  return static_cast<uint8_t>(new_format ? (f >> 12) & 0x3F : (f >> 6) & 0x3F);
}

// One position of the binary table. The position in the array is also the bit number in the
// missing list, so inserting or moving an entry changes both the table layout and the meaning of
// the stored bits.
struct OemPar {
  uint16_t parid;   // 1: a placeholder; 0: the end entry
  uint32_t format;
  uint16_t version;  // the compatibility from which the parameter exists
};

constexpr uint16_t kPlaceholder = 1;
// Holds a place in the table: its type is 0 in both formats, so it is written as one zero word and
// skipped on reading.
constexpr OemPar kPh{kPlaceholder, 0, 0};

// The motor parameters in binary-table order, closed by the end entry.
constexpr OemPar kOemParTab[kMotorParEntries + 1] = {
    {id::motor_type, fmt(0, 6, 6, kReqBoth), 0},
    {id::motor_sw_compatibility, fmt(0, 6, 6, kReqBoth), 0},
    {id::motor_test_date, fmt(0, 7, 7, 0), 0},
    {id::motor_vendor_id, fmt(0, 6, 6, kReqBoth), 0x204},
    kPh, kPh, kPh, kPh, kPh, kPh,
    {id::motor_order_text, fmt(0, 10, 10, 0), 0},
    {id::motor_serial_num, fmt(0, 10, 10, 0), 0},
    {id::brake_rated_current, fmt(8, 15, 8, kReqBoth), 0},
    {id::brake_rated_torque, fmt(6, 15, 8, kReqBoth), 0},
    {id::brake_release_delay, fmt(16, 15, 8, kReqBoth), 0},
    {id::brake_engaging_delay, fmt(16, 15, 8, kReqBoth), 0},
    {id::motor_winding_connection, fmt(0, 5, 7, kReqBoth), 0},
    {id::motor_pole_pairs, fmt(0, 5, 7, kReqBoth), 0},
    {id::motor_rated_volt, fmt(4, 15, 8, kReqBoth), 0},
    {id::motor_volt_constant, fmt(4, 15, 8, kReqSm), 0},
    {id::motor_rated_speed, fmt(0, 15, 8, kReqBoth), 0},
    {id::motor_max_speed, fmt(0, 15, 8, kReqBoth), 0},
    {id::motor_stall_torque, fmt(6, 15, 8, kReqBoth), 0},
    {id::motor_rated_torque, fmt(6, 15, 8, kReqBoth), 0},
    {id::motor_peak_torque, fmt(6, 15, 8, kReqBoth), 0},
    {id::motor_torque_constant, fmt(12, 15, 8, kReqSm), 0},
    {id::motor_stall_current, fmt(6, 15, 8, kReqBoth), 0},
    {id::motor_rated_current, fmt(6, 15, 8, kReqBoth), 0},
    {id::motor_peak_current, fmt(6, 15, 8, kReqBoth), 0},
    {id::motor_phase_cross_section, fmt(10, 15, 8, kReqBoth), 0},
    {id::motor_stator_res, fmt(0, 8, 8, kReqBoth), 0},
    {id::motor_stator_ind, fmt(0, 8, 8, kReqBoth), 0},
    {id::motor_inertia, fmt(0, 8, 8, kReqBoth), 0},
    {id::motor_commutation_offset, fmt(12, 14, 8, kReqSm | kCalib), 0},
    {id::tempsens_par1, fmt(0, 15, 8, kReqBoth), 0},
    {id::tempsens_par2, fmt(0, 15, 8, kReqBoth), 0},
    {id::tempsens_par3, fmt(6, 14, 8, kReqBoth), 0},
    {id::tempsens_par4, fmt(6, 14, 8, kReqBoth), 0},
    {id::tempsens_par5, fmt(6, 14, 8, kReqBoth), 0},
    {id::tempsens_par6, fmt(6, 14, 8, kReqBoth), 0},
    {id::tempsens_par7, fmt(6, 14, 8, kReqBoth), 0},
    {id::tempsens_par8, fmt(6, 14, 8, kReqBoth), 0},
    {id::tempsens_par9, fmt(6, 14, 8, kReqBoth), 0},
    {id::tempsens_par10, fmt(6, 14, 8, kReqBoth), 0},
    {id::motor_limit_temp, fmt(0, 15, 8, kReqBoth), 0},
    {id::motor_thermal_tc_compat, fmt(8, 15, 8, 0), 0},
    {id::motor_rotor_res, fmt(10, 15, 8, kReqIm), 0},
    {id::motor_rotor_ind, fmt(0, 8, 8, kReqIm), 0},
    {id::motor_mutual_ind, fmt(0, 8, 8, kReqIm), 0},
    {id::motor_magnetizing_current, fmt(10, 15, 8, kReqIm), 0},
    {id::motor_thermal_tc, fmt(0, 8, 8, kReqBoth), 0x203},
    {id::motor_nominal_ambient_temp, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::motor_enc_attribute, fmt(0, 6, 6, kReqBoth), 0x204},
    {id::motor_enc_limit_temp, fmt(0, 6, 6, kReqBoth), 0x204},
    {id::motor_temp_model_mode, fmt(0, 6, 6, kReqBoth), 0x205},
    {id::motor_ref_sensor_parid, fmt(0, 6, 6, kReqBoth), 0x205},
    {id::motor_thermal_res1, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::motor_thermal_capacity1, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::motor_thermal_res2, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::motor_thermal_capacity2, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::tempsens_type, fmt(0, 6, 6, kReqBoth), 0x205},
    {id::tempsens_limit_temp, fmt(0, 6, 6, kReqBoth), 0x205},
    {id::brake_type, fmt(0, 6, 6, kReqBoth), 0x205},
    kPh,
    {id::brake_res, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::brake_ind, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::brake_release_volt, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::brake_hold_volt, fmt(0, 8, 8, kReqBoth), 0x205},
    {id::motor_power_loss_linear, fmt(0, 8, 8, kReqBoth), 0x206},
    {id::motor_power_loss_quadratic, fmt(0, 8, 8, kReqBoth), 0x206},
    {id::brake_overvolt_limit, fmt(0, 8, 8, kReqBoth), 0x207},
    {id::motor_max_dcbus_volt, fmt(0, 8, 8, kReqBoth), 0x208},
    {0, 0, 0},
};
constexpr unsigned kTypeEntry = 0;
constexpr unsigned kCalibEntry = 33;
// Ties the fixed index to the table order: the precedence rule treats this entry differently from
// the others, so a shifted table must not compile.
static_assert(kOemParTab[kCalibEntry].parid == id::motor_commutation_offset);
static_assert(kOemParTab[63].parid == kPlaceholder && kOemParTab[71].parid == id::motor_max_dcbus_volt);

// ---- where each motor parameter lives in a record ----

enum class Field : uint8_t { u8, u16, i16, u32, f32, bytes };

// Describes a value by position and width in MotorData, so that reading, storing and copying work
// on raw bytes without a case per parameter. The length has to equal the size of the member, as
// the copies rely on it alone.
struct MotorPar {
  uint16_t parid;
  uint16_t offset;  // in MotorData
  Field field;
  uint8_t length;   // bytes
};

#define MD(member) static_cast<uint16_t>(offsetof(MotorData, member))
// The lookup is by ParID, so the order here is free, unlike in kOemParTab. The rotation direction,
// the number of phases and the saliency ratio appear here but not in the binary table;
// oem_wr_mot_tab() handles them separately.
constexpr MotorPar kMotorPars[] = {
    {id::motor_type, MD(type), Field::u16, 2},
    {id::motor_sw_compatibility, MD(compatibility), Field::u16, 2},
    {id::motor_test_date, MD(test_date), Field::u32, 4},
    {id::motor_order_text, MD(order_text), Field::bytes, 32},
    {id::motor_serial_num, MD(serial_number), Field::bytes, 16},
    {id::brake_rated_current, MD(brake_rated_current), Field::f32, 4},
    {id::brake_rated_torque, MD(brake_rated_torque), Field::f32, 4},
    {id::brake_engaging_delay, MD(brake_engaging_delay), Field::f32, 4},
    {id::brake_release_delay, MD(brake_release_delay), Field::f32, 4},
    {id::motor_winding_connection, MD(winding_connection), Field::u8, 1},
    {id::motor_pole_pairs, MD(pole_pairs), Field::u8, 1},
    {id::motor_rated_volt, MD(rated_volt), Field::f32, 4},
    {id::motor_volt_constant, MD(volt_constant), Field::f32, 4},
    {id::motor_rated_speed, MD(rated_speed), Field::f32, 4},
    {id::motor_max_speed, MD(max_speed), Field::f32, 4},
    {id::motor_stall_torque, MD(stall_torque), Field::f32, 4},
    {id::motor_rated_torque, MD(rated_torque), Field::f32, 4},
    {id::motor_peak_torque, MD(peak_torque), Field::f32, 4},
    {id::motor_torque_constant, MD(torque_constant), Field::f32, 4},
    {id::motor_stall_current, MD(stall_current), Field::f32, 4},
    {id::motor_rated_current, MD(rated_current), Field::f32, 4},
    {id::motor_peak_current, MD(peak_current), Field::f32, 4},
    {id::motor_phase_cross_section, MD(phase_cross_section), Field::f32, 4},
    {id::motor_stator_res, MD(stator_res), Field::f32, 4},
    {id::motor_stator_ind, MD(stator_ind), Field::f32, 4},
    {id::motor_inertia, MD(inertia), Field::f32, 4},
    {id::motor_commutation_offset, MD(commutation_offset), Field::f32, 4},
    {id::tempsens_par1, MD(tempsens_par[0]), Field::f32, 4},
    {id::tempsens_par2, MD(tempsens_par[1]), Field::f32, 4},
    {id::tempsens_par3, MD(tempsens_par[2]), Field::f32, 4},
    {id::tempsens_par4, MD(tempsens_par[3]), Field::f32, 4},
    {id::tempsens_par5, MD(tempsens_par[4]), Field::f32, 4},
    {id::tempsens_par6, MD(tempsens_par[5]), Field::f32, 4},
    {id::tempsens_par7, MD(tempsens_par[6]), Field::f32, 4},
    {id::tempsens_par8, MD(tempsens_par[7]), Field::f32, 4},
    {id::tempsens_par9, MD(tempsens_par[8]), Field::f32, 4},
    {id::tempsens_par10, MD(tempsens_par[9]), Field::f32, 4},
    {id::motor_limit_temp, MD(limit_temp), Field::f32, 4},
    {id::motor_thermal_tc_compat, MD(thermal_tc_compat), Field::f32, 4},
    {id::motor_rotor_res, MD(rotor_res), Field::f32, 4},
    {id::motor_rotor_ind, MD(rotor_ind), Field::f32, 4},
    {id::motor_mutual_ind, MD(mutual_ind), Field::f32, 4},
    {id::motor_magnetizing_current, MD(magnetizing_current), Field::f32, 4},
    {id::motor_enc_attribute, MD(enc_attribute), Field::u16, 2},
    {id::motor_thermal_tc, MD(thermal_tc), Field::f32, 4},
    {id::motor_nominal_ambient_temp, MD(nominal_ambient_temp), Field::f32, 4},
    {id::motor_rot_dir_current, MD(rot_dir_current), Field::u8, 1},
    {id::motor_num_phases, MD(num_phases), Field::u8, 1},
    {id::motor_enc_limit_temp, MD(enc_limit_temp), Field::u16, 2},
    {id::motor_ref_sensor_parid, MD(ref_sensor_parid), Field::u16, 2},
    {id::motor_thermal_res1, MD(thermal_res1), Field::f32, 4},
    {id::motor_thermal_capacity1, MD(thermal_capacity1), Field::f32, 4},
    {id::motor_thermal_res2, MD(thermal_res2), Field::f32, 4},
    {id::motor_thermal_capacity2, MD(thermal_capacity2), Field::f32, 4},
    {id::tempsens_type, MD(tempsens_type), Field::u16, 2},
    {id::tempsens_limit_temp, MD(tempsens_limit_temp), Field::u16, 2},
    {id::motor_vendor_id, MD(vendor_id), Field::u16, 2},
    {id::brake_type, MD(brake_type), Field::i16, 2},
    {id::brake_res, MD(brake_res), Field::f32, 4},
    {id::brake_ind, MD(brake_ind), Field::f32, 4},
    {id::motor_magnetic_saliency_ratio, MD(saliency_ratio), Field::f32, 4},
    {id::motor_power_loss_linear, MD(power_loss_linear), Field::f32, 4},
    {id::motor_power_loss_quadratic, MD(power_loss_quadratic), Field::f32, 4},
    {id::motor_temp_model_mode, MD(temp_model_mode), Field::u16, 2},
    {id::brake_release_volt, MD(brake_release_volt), Field::f32, 4},
    {id::brake_hold_volt, MD(brake_hold_volt), Field::f32, 4},
    {id::brake_overvolt_limit, MD(brake_overvolt_limit), Field::f32, 4},
    {id::motor_max_dcbus_volt, MD(max_dcbus_volt), Field::f32, 4},
};
#undef MD

// Null for a ParID that is not a motor parameter, which includes the placeholder 1 and the end
// entry 0. The binary-table code uses that to recognise positions without a value.
const MotorPar* motor_par(uint16_t parid) {
  for (const MotorPar& p : kMotorPars)
    if (p.parid == parid) return &p;
  return nullptr;
}

// The entry of a ParID in the binary-table order, or kMotorParEntries.
unsigned entry_of(uint16_t parid) {
  // The end entry is outside the search, so the result kMotorParEntries means "not in the binary
  // table" and is not a valid bit number for the missing list.
  for (unsigned i = 0; i < kMotorParEntries; ++i)
    if (kOemParTab[i].parid == parid) return i;
  return kMotorParEntries;
}

MotorRecord& mot() { return glax->motor; }

uint8_t* field_ptr(MotorData& m, const MotorPar& p) { return reinterpret_cast<uint8_t*>(&m) + p.offset; }
const uint8_t* field_ptr(const MotorData& m, const MotorPar& p) {
  return reinterpret_cast<const uint8_t*>(&m) + p.offset;
}

// The value bits of a scalar field, zero-extended (0 for a text).
uint32_t field_raw(const MotorData& m, const MotorPar& p) {
  // Starting from 0 and copying just the field's length puts a short value in the low bytes, which
  // relies on a little-endian processor. A brake type of -1 therefore reads as 0x0000FFFF and not
  // as 0xFFFFFFFF, and passes the 16-bit check in encode().
  uint32_t v = 0;
  if (p.field != Field::bytes) std::memcpy(&v, field_ptr(m, p), p.length);
  return v;
}

void store_field(MotorData& m, const MotorPar& p, const MotorValue& v) {
  if (p.field == Field::bytes) {
    std::memcpy(field_ptr(m, p), v.bytes, p.length);
  } else {
    // Takes the low bytes of the raw word, the counterpart of field_raw(). The value check must
    // have run before, since higher bytes are dropped without notice: 300 in a one-byte field
    // would become 44.
    std::memcpy(field_ptr(m, p), &v.raw, p.length);
  }
}

void copy_field(MotorData& to, const MotorData& from, const MotorPar& p) {
  std::memcpy(field_ptr(to, p), field_ptr(from, p), p.length);
}

// ---- missing parameters ----

bool is_missing(const MotorData& m, unsigned entry) { return ((m.missing[entry / 32] >> (entry % 32)) & 1u) != 0; }

// The bit is tested first so that writing the same parameter twice lowers the count once.
void clear_missing(MotorData& m, unsigned entry) {
  if (!is_missing(m, entry)) return;
  m.missing[entry / 32] &= ~(1u << (entry % 32));
  if (m.missing_count != 0) --m.missing_count;
}

void set_all_missing(MotorData& m) {
  m.missing[0] = m.missing[1] = ~0u;
  // The third word covers the entries from 64 on. Bits past the last entry stay 0, so they cannot
  // be mistaken for missing parameters.
  m.missing[2] = (1u << (kMotorParEntries - 64)) - 1u;
  // Not the number of set bits. Clearing entries one by one counts down from 65535 and does not
  // reach 0; a type write replaces it with a real count through set_required_missing().
  m.missing_count = kNoneU16;
}

// Rebuilds the list from the motor kind, so `kind` must be set before the call. Parameters already
// written are marked missing again, which is why the type has to be written ahead of the others.
void set_required_missing(MotorData& m) {
  const uint32_t flag = m.kind == kMotorKindInduction ? kReqIm : kReqSm;
  m.missing[0] = m.missing[1] = m.missing[2] = 0;
  uint16_t count = 0;
  for (unsigned i = 0; i < kMotorParEntries; ++i) {
    if ((kOemParTab[i].format & flag) == 0) continue;
    m.missing[i / 32] |= 1u << (i % 32);
    ++count;
  }
  m.missing_count = count;
}

// Drops the requirement for parameters that the given compatibility does not know yet: with 0x204
// the entries from 0x205 on are cleared. It only clears, so raising the compatibility later does
// not bring a requirement back; a new type write does.
void clear_newer_missing(MotorData& m, uint16_t compatibility) {
  for (unsigned i = 0; i < kMotorParEntries; ++i)
    if (kOemParTab[i].version > compatibility) clear_missing(m, i);
}

// ---- start values ----

void preset_para(MotorData& m) {
  // These values stand for parameters a record may not supply, such as those newer than its
  // compatibility. Both the start values and a type write go through here, so a type write also
  // resets what was stored in these fields before.
  m.saliency_ratio = 1.0f;
  m.num_phases = 3;
  m.thermal_tc = 0.0f;
  m.thermal_res1 = m.thermal_capacity1 = m.thermal_res2 = m.thermal_capacity2 = 0.0f;
  m.brake_res = m.brake_ind = 0.0f;
  m.brake_release_volt = m.brake_hold_volt = m.brake_overvolt_limit = 0.0f;
  m.power_loss_linear = m.power_loss_quadratic = 0.0f;
  // Ends the simulation state of the record: after a type write into the active data,
  // sim_data_enable() and sim_data_disable() return without effect.
  m.simulation = 0;
  m.rot_dir_current = 0;
  m.limit_temp_writes = 0;
  m.vendor_id = m.enc_attribute = m.enc_limit_temp = m.tempsens_limit_temp = m.ref_sensor_parid = 0;
  m.nominal_ambient_temp = 40.0f;
  m.tempsens_type = kNoneU16;
  m.temp_model_mode = kNoneU16;
  m.brake_type = -1;
  m.rotor_res = m.rotor_ind = m.mutual_ind = kEps;
  m.max_dcbus_volt = 1000.0f;
}

void start_values(MotorData& m) {
  std::memset(&m, 0, sizeof m);
  // Has to come before the assignments below, which override some of its results: the rotor values
  // go from the small positive preset back to 0, and `simulation` from 0 to 1.
  preset_para(m);
  m.type = 2;
  m.kind = kMotorKindSynchronous;
  m.compatibility = kCompatThermalOld;
  m.winding_connection = 1;
  m.pole_pairs = 3;
  m.rated_volt = 330.0f;
  m.volt_constant = 65.0f;
  m.rated_speed = 5000.0f;
  m.max_speed = 12000.0f;
  m.stall_torque = 5.0f;
  m.rated_torque = 4.0f;
  m.peak_torque = 15.0f;
  m.torque_constant = 1.0f;
  m.stall_current = 5.0f;
  m.rated_current = 4.0f;
  m.peak_current = 18.0f;
  m.phase_cross_section = 0.5f;
  m.stator_res = 20.0f;
  m.stator_ind = 0.01f;
  m.inertia = 0.002f;
  m.limit_temp = 140.0f;
  m.commutation_offset = kCommutOffsetUnknown;
  m.rotor_res = m.rotor_ind = m.mutual_ind = m.magnetizing_current = 0.0f;
  // The numbers above describe a plausible motor, but they count as missing until they are
  // written, so they do not make the motor data complete.
  set_all_missing(m);
  m.simulation = 1;
}

// ---- the value checks ----

bool synchronous(const MotorData& m) { return m.kind == kMotorKindSynchronous; }

// Reports the error and returns it, so that a check can answer the request and leave in one
// expression.
uint16_t refuse(uint16_t error) {
  pmod_write_error_resp(error, nullptr);
  return error;
}

// These three turn the range checks' nonzero result into the error number found in
// `resp_error_no`, and give 0 when the value is accepted.
uint16_t fl_at_least(float v, float min) { return check_range_fl(v, min, FLT_MAX) != 0 ? resp_error_no : 0; }
uint16_t fl_within(float v, float min, float max) { return check_range_fl(v, min, max) != 0 ? resp_error_no : 0; }
uint16_t ui_within(uint32_t v, uint32_t min, uint32_t max) {
  return check_range_ui4(v, min, max) != 0 ? resp_error_no : 0;
}

// What a check decides besides refusing.
struct Checked {
  // Nonzero means the request has already been answered with this error; the caller just passes it
  // on.
  uint16_t error;
  bool ignored;  // accepted but not stored (a synchronous-motor value of an induction motor)
  float value;   // the f32 to store
};

// The value check of every motor parameter against the target record `r`.
Checked check_value(const MotorValue& v, const MotorData& r) {
  // The same 32 bits seen as a float and as an integer. Each case uses the view that fits its
  // field; for a text neither has a meaning, and its case accepts without looking at them.
  const float f = std::bit_cast<float>(v.raw);
  const uint32_t u = v.raw;
  Checked c{0, false, f};
  switch (v.parid) {
    case id::motor_type:
      if (u < 1 || u > 4) c.error = refuse(kErrOutsideRange);
      break;
    case id::motor_sw_compatibility:
      if (u < kCompatMin) c.error = refuse(kErrOutsideRange);
      break;
    case id::motor_test_date:
    case id::motor_enc_limit_temp:
    case id::tempsens_limit_temp:
    case id::motor_vendor_id:
    case id::motor_order_text:
    case id::motor_serial_num:
      break;
    case id::tempsens_type:
      // Asks the temperature-sensor code which types it knows, so a new sensor type needs no
      // change here.
      if (check_motor_tempsens_type_ok(static_cast<uint16_t>(u)) == 0) c.error = refuse(kErrOutsideRange);
      break;
    case id::brake_rated_current:
    case id::brake_rated_torque:
    case id::motor_rated_volt:
    case id::motor_phase_cross_section:
    case id::motor_inertia:
    case id::motor_thermal_tc_compat:
    case id::motor_magnetizing_current:
    case id::motor_thermal_res1:
    case id::motor_thermal_capacity1:
    case id::motor_thermal_res2:
    case id::motor_thermal_capacity2:
    case id::motor_power_loss_linear:
    case id::motor_power_loss_quadratic:
    case id::brake_release_volt:
    case id::brake_hold_volt:
    case id::brake_overvolt_limit:
    case id::motor_max_dcbus_volt:
      c.error = fl_at_least(f, 0.0f);
      break;
    case id::brake_engaging_delay:
    case id::brake_release_delay:
      c.error = fl_within(f, 0.0f, 1.0f);
      break;
    case id::motor_winding_connection:
    case id::motor_num_phases:
      c.error = ui_within(u, 1, 3);
      break;
    case id::motor_rated_speed:
    case id::motor_max_speed:
    case id::motor_stall_torque:
    case id::motor_rated_torque:
    case id::motor_peak_torque:
    case id::motor_stall_current:
    case id::motor_rated_current:
    case id::motor_stator_res:
    case id::motor_nominal_ambient_temp:
      c.error = fl_at_least(f, kEps);
      break;
    case id::motor_peak_current:
      c.error = fl_at_least(f, 0.001f);
      break;
    case id::motor_stator_ind:
      c.error = fl_at_least(f, 0.0f);
      // An accepted 0 is stored as kEps, so the stored inductance is greater than zero.
      c.value = std::max(f, kEps);
      break;
    case id::motor_volt_constant:
      // For an induction motor the value is neither checked nor stored, yet the write succeeds.
      // That lets a binary table carry a number in this position for either motor kind.
      c.ignored = !synchronous(r);
      if (!c.ignored) c.error = fl_at_least(f, 0.0f);
      c.value = std::max(f, kEps);
      break;
    case id::motor_torque_constant:
      c.ignored = !synchronous(r);
      if (!c.ignored) c.error = fl_at_least(f, kEps);
      break;
    case id::motor_pole_pairs:
      // Zero is answered with kErrOutsideRange directly, while a number above 255 gets the error
      // of the range check. 255 is the largest value the one-byte field holds.
      if (u == 0) {
        c.error = refuse(kErrOutsideRange);
      } else {
        c.error = ui_within(u, 1, 255);
      }
      break;
    case id::motor_commutation_offset:
      // The limits depend on the type stored in the target record: types 1 and 2 have the narrower
      // range, types 3 and 4 the whole finite f32 range.
      c.error = r.type < 3 ? fl_within(f, kCommutOffsetMinOld, kCommutOffsetMaxOld) : fl_within(f, -FLT_MAX, FLT_MAX);
      break;
    case id::tempsens_par1:
    case id::tempsens_par2:
    case id::tempsens_par3:
    case id::tempsens_par4:
    case id::tempsens_par5:
    case id::tempsens_par6:
    case id::tempsens_par7:
    case id::tempsens_par8:
    case id::tempsens_par9:
    case id::tempsens_par10:
      c.error = fl_within(f, -FLT_MAX, FLT_MAX);
      break;
    case id::motor_limit_temp:
      // Compared with the ambient temperature stored at this moment. While a binary table loads,
      // the limit comes before the ambient temperature, and the type write has just preset that to
      // 40, so the lowest accepted limit is 40 + 10 = 50.
      c.error = fl_at_least(f, r.nominal_ambient_temp + kLimitTempAboveAmbient);
      break;
    case id::motor_rotor_res:
    case id::motor_rotor_ind:
    case id::motor_mutual_ind:
      // Zero is allowed for a synchronous motor, which has no use for these values; an induction
      // motor needs them greater than zero.
      c.error = fl_at_least(f, r.kind == kMotorKindInduction ? kEps : 0.0f);
      break;
    case id::motor_enc_attribute:
      c.error = ui_within(u, 0, 1);
      break;
    case id::motor_thermal_tc:
      // Exactly 0 is accepted and means that there is no time constant; the modes 2 and 3 of the
      // temperature model are then refused.
      if (f != 0.0f) c.error = fl_at_least(f, kEps);
      break;
    case id::motor_rot_dir_current:
      if (u != 0 && u != 255) c.error = refuse(kErrOutsideRange);
      break;
    case id::motor_ref_sensor_parid:
      c.error = ui_within(u, 0, 3);
      break;
    case id::brake_type:
      if (u != kNoneU16 && u > 1) c.error = refuse(kErrOutsideRange);
      break;
    case id::brake_res:
    case id::brake_ind:
      c.error = fl_within(f, 0.0f, 0.0f);
      break;
    case id::motor_magnetic_saliency_ratio:
      c.error = fl_within(f, 0.2f, 1.0f);
      break;
    case id::motor_temp_model_mode:
      // Modes 2 and 3 need a thermal time constant, so that has to be written first. The binary
      // table keeps this order. 0xFFFF, the preset, is accepted as "not set".
      if (u != kNoneU16 && (u > 4 || ((u == 2 || u == 3) && r.thermal_tc == 0.0f)))
        c.error = refuse(kErrOutsideRange);
      break;
    default:
      c.error = refuse(kErrInvalidParId);
      break;
  }
  return c;
}

// ---- precedence ----

// After a value was stored into `r` (entry `entry` of the binary-table
// order): which record the active data takes it from. The drive's own
// record wins; the selected table fills in while the drive's record has no
// type, and for the commutation offset while the drive's is not determined.
// True when the active data took the value.
bool flag_update_and_mot_tab_select(MotorData& r, const MotorPar& p, unsigned entry) {
  MotorRecord& m = mot();
  // Done before the choice of the source: a value just written into the drive's own record must no
  // longer count as missing there, or the selected table would be preferred to it.
  clear_missing(r, entry);
  MotorData& d = m.own;
  MotorData* s = m.selected;
  // A table that is not selected can be filled without touching the active data; its values take
  // effect when set_motor_data_idx_ok() selects it.
  if (&r != &d && &r != s) return false;
  const MotorData* from = nullptr;
  if (is_missing(d, entry)) {
    // Without a type of its own the drive's record supplies nothing for this entry, so the table
    // does. Once it has a type, a missing entry stays missing instead of being mixed in from
    // another motor, except for the commutation offset.
    if (is_missing(d, kTypeEntry) || entry == kCalibEntry) from = s;
  } else if (entry == kCalibEntry && std::fabs(d.commutation_offset - kCommutOffsetUnknown) <= kCommutOffsetTolerance &&
             s != nullptr && !is_missing(*s, entry)) {
    from = s;
  } else {
    // The drive's own value wins even if the write went to the selected table: the active data is
    // then refreshed from the drive's record and the result is true as well.
    from = &d;
  }
  // Also covers the case that the table was chosen while none is selected.
  if (from == nullptr) return false;
  copy_field(m.active, *from, p);
  clear_missing(m.active, entry);
  return true;
}

// Keeps a copy of serial number and order text outside the active data. It is refreshed on
// motor_init() and when a text arrives during a table load, not on a single ParID write of a text.
void copy_hw_info(const MotorData& a) {
  MotorRecord& m = mot();
  std::memcpy(m.hw_serial_number, a.serial_number, sizeof m.hw_serial_number);
  std::memcpy(m.hw_order_text, a.order_text, sizeof m.hw_order_text);
}

// Makes one time constant out of three generations of motor data: up to 0x201 it is 0, at exactly
// 0x202 it comes from the older parameter, and from 0x203 on the value stored in the record stays.
void thermal_tc_by_compatibility(MotorData& a) {
  if (a.compatibility <= kCompatThermalOld) {
    a.thermal_tc = 0.0f;
  } else if (a.compatibility == kCompatThermal75) {
    a.thermal_tc = a.thermal_tc_compat;
  }
}

// What depends on a motor parameter, derived again with the value in the
// active data. The brake circuit simulation that some parameters also feed
// is not part of this drive yet.
void follow_up(uint16_t parid) {
  // Three depths of recalculation: nothing for the first group, the motor-dependent set-up for
  // most parameters, and in addition the automatic current-controller gains where the electrical
  // data they rest on changed.
  switch (parid) {
    case id::motor_test_date:
    case id::motor_order_text:
    case id::motor_serial_num:
    case id::motor_winding_connection:
    case id::motor_vendor_id:
    case id::brake_res:
    case id::brake_ind:
    case id::brake_release_volt:
    case id::brake_hold_volt:
    case id::brake_overvolt_limit:
    case id::motor_max_dcbus_volt:
      return;
    case id::motor_stall_torque:
    case id::motor_peak_torque:
    case id::motor_stall_current:
    case id::motor_peak_current:
      motor_init_red();
      // The torque and current ratings influence the gains just in the one automatic mode that
      // uses torque data, so in the other modes the gains are left as they are.
      if (glax->ireg.autoconf == kAutoconfTorque) ireg_autopar();
      return;
    case id::motor_stator_res:
    case id::motor_stator_ind:
    case id::motor_rotor_ind:
    case id::motor_num_phases:
      motor_init_red();
      ireg_autopar();
      return;
    case id::motor_thermal_tc_compat:
      // The time constant has to be renewed before motor_init_red(), because the temperature
      // models take it from the active data there.
      thermal_tc_by_compatibility(mot().active);
      motor_init_red();
      return;
    default:
      motor_init_red();
      return;
  }
}

void write_type(MotorData& r, const MotorPar& p, uint16_t type) {
  r.type = type;
  // Types 2 and 4 are synchronous, 1 and 3 induction. The kind is set first because the missing
  // list on the next line is chosen by it.
  r.kind = type == 2 || type == 4 ? kMotorKindSynchronous : kMotorKindInduction;
  set_required_missing(r);
  preset_para(r);
  // This also clears the type's own bit in `r`, so the list copied below already shows the type as
  // present. When the active data did not take the type, nothing more may change there.
  if (!flag_update_and_mot_tab_select(r, p, kTypeEntry)) return;
  MotorData& a = mot().active;
  std::memcpy(a.missing, r.missing, sizeof a.missing);
  a.missing_count = r.missing_count;
  a.kind = r.kind;
  a.type = r.type;
  // The active data starts anew with the new type, so values left over from the previous motor do
  // not stay in the preset fields.
  preset_para(a);
}

void write_compatibility(MotorData& r, const MotorPar& p, uint16_t compatibility) {
  r.compatibility = compatibility;
  // Must precede the copy into the active data below, which takes over the shortened list.
  clear_newer_missing(r, compatibility);
  if (!flag_update_and_mot_tab_select(r, p, entry_of(p.parid))) return;
  MotorData& a = mot().active;
  std::memcpy(a.missing, r.missing, sizeof a.missing);
  a.missing_count = r.missing_count;
  a.compatibility = compatibility;
}

// ---- ParID handlers ----

void oem_wr_para(ParIdWrRec* rec) {
  // Reads of these ParIDs show the active data, but the write goes to the drive's own record;
  // oem_wr_mot_tab() then decides whether the active data follows.
  if (rec == nullptr) return;
  MotorValue v{rec->parid, rec_u32(rec), nullptr};
  if (rec->parid == id::motor_order_text || rec->parid == id::motor_serial_num) {
    // The text arrives as a data block: its length needs no check, its
    // bytes are taken once the block is complete.
    if (blk_download_stage() != kDownloadComplete) return;
    v.bytes = blk_download_data();
  }
  oem_wr_mot_tab(v, mot().own);
}

void oem_wr_dataset_idx(ParIdWrRec* rec) {
  // The index is stored after the switch has succeeded. A refused switch reports the stored index
  // of the dataset still being loaded, so it must not be overwritten earlier.
  const uint16_t idx = rec_u16(rec);
  if (check_range_ui4(idx, 0, kDatasetIdxMax) != 0) return;
  if (set_motor_data_idx_ok(idx) == 0) mot().dataset_idx = idx;
}

void oem_wr_motor_cmd(ParIdWrRec* rec) {
  const uint16_t cmd = rec_u16(rec);
  // The check command is a gate: it reaches the encoder when the motor data is complete, the
  // commutation offset is accepted and the compatibility is known. Other commands go to the
  // encoder without this check.
  if (cmd == kMotorCmdCheck) {
    if (motor_check_initpara() != 0) return;
    if (mot().active.compatibility > kCompatNewest) {
      const uint32_t info = id::motor_sw_compatibility;
      pmod_write_error_resp(kErrMotorData, &info);
      return;
    }
  }
  EncoderInterface* e = glax->enc.motor_enc;
  // With no motor encoder, or one without a command function, the command is dropped without an
  // error.
  if (e != nullptr && e->enc_command != nullptr) e->enc_command(e, cmd);
}

// The motor ParIDs read the active data; each writes the drive's own record.
constexpr size_t kBindingCount = std::size(kMotorPars) + 2;

// Wraps the array so that make_bindings() can return it by value.
struct Bindings {
  ParIdBinding row[kBindingCount];
};

// Derives the ParID rows from kMotorPars, so a parameter added there gets its binding by itself.
// The row count leaves room for exactly the two extra rows at the end.
constexpr Bindings make_bindings() {
  Bindings b{};
  unsigned n = 0;
  for (const MotorPar& p : kMotorPars)
    b.row[n++] = {p.parid, offsetof(DrvAxisRecord, motor.active) + p.offset, &oem_wr_para};
  b.row[n++] = {id::motor_dataset_idx, offsetof(DrvAxisRecord, motor.dataset_idx), &oem_wr_dataset_idx};
  b.row[n++] = {id::motor_cmd, 0, &oem_wr_motor_cmd};
  return b;
}

const Bindings kBindings = make_bindings();

// ---- binary table ----

uint16_t bin_bytes(uint8_t type, const OemPar& e) {
  // The binary width depends on the type and not on the field in the record: a one-byte field
  // takes two or four bytes. Texts use their full field length, 32 bytes for the order text and 16
  // for the serial number. Fixed-point numbers, u16 and placeholders take one word.
  switch (type) {
    case kBinI32:
    case kBinU32:
    case kBinF32:
      return 4;
    case kBinBytesA:
    case kBinBytesB: {
      const MotorPar* p = motor_par(e.parid);
      return p != nullptr ? p->length : 0;
    }
    default:
      return 2;
  }
}

uint16_t table_size(bool new_format) {
  uint32_t bytes = 2;  // the size word
  // The loop includes the end entry, which adds one zero word. The writer and the reader step
  // through it as well, so the three must agree on it.
  for (const OemPar& e : kOemParTab) bytes += bin_bytes(fmt_type(e.format, new_format), e);
  return static_cast<uint16_t>(bytes);
}

// Types 1 and 2 use the old format, 3 and 4 the new one.
bool new_format_of(uint16_t type) { return type > 2; }

// 2^e as f32.
float scale(uint32_t e) { return std::ldexp(1.0f, static_cast<int>(e)); }

// The binary words of an entry's value; false when it does not fit its type.
bool encode(const OemPar& e, uint8_t type, const MotorData& a, uint16_t* out) {
  const MotorPar* p = motor_par(e.parid);
  // Placeholders and the end entry leave here with one zero word, so `p` can be used below without
  // a further check.
  if (type == kBinPlaceholder || p == nullptr) {
    out[0] = 0;
    return true;
  }
  const uint32_t raw = field_raw(a, *p);
  switch (type) {
    case kBinU16a:
    case kBinU16b:
      if (raw > 0xFFFF) return false;
      out[0] = static_cast<uint16_t>(raw);
      return true;
    case kBinFixS16:
    case kBinFixU16: {
      // Scaled, then cut towards zero: 1.5 A with exponent 8 becomes 384 exactly, while an offset
      // of 0.1 with exponent 12 gives 409.6, is stored as 409 and comes back as about 0.09985.
      // Fixed point therefore loses digits that the f32 of the new format keeps.
      const float x = std::trunc(std::bit_cast<float>(raw) * scale(fmt_exp(e.format)));
      const float lo = type == kBinFixS16 ? -32768.0f : 0.0f;
      const float hi = type == kBinFixS16 ? 32767.0f : 65535.0f;
      // Written as a negated range so that a NaN is refused too. With exponent 12 and a signed
      // word the largest offset that fits is 32767 / 4096, just under 8.
      if (!(x >= lo && x <= hi)) return false;
      out[0] = static_cast<uint16_t>(f32_to_i32_sat(x));
      return true;
    }
    case kBinBytesA:
    case kBinBytesB: {
      const uint8_t* b = field_ptr(a, *p);
      // Two characters per word, the first one in the low byte: 0x41, 0x42 becomes 0x4241. The
      // reader undoes it in the same order.
      for (unsigned k = 0; k < p->length / 2u; ++k)
        out[k] = static_cast<uint16_t>(b[2 * k] | b[2 * k + 1] << 8);
      return true;
    }
    default:
      // 32-bit values go out low word first, u32 and f32 alike.
      out[0] = static_cast<uint16_t>(raw);
      out[1] = static_cast<uint16_t>(raw >> 16);
      return true;
  }
}

}  // namespace

std::span<const ParIdBinding> motor_bindings() { return kBindings.row; }

uint16_t mot_tab_bin_size_of(uint16_t type) {
  return new_format_of(type) ? mot_tab_bin_size.new_format : mot_tab_bin_size.old_format;
}

// Computes both sizes once from the entry table, so they follow any change of it.
void init_motor_mod_first() { mot_tab_bin_size = {table_size(false), table_size(true)}; }

void init_motor_first() {
  MotorRecord& m = mot();
  // Clears `selected` too. The dataset selection at the end therefore finds no old table and does
  // not write the active data back into one.
  std::memset(&m, 0, sizeof m);
  start_values(m.own);
  for (MotorData& t : m.table) t = m.own;
  m.active = m.own;
  // Selects the table of the interface that holds the motor encoder, or the first one if none
  // matches, and derives the control data through motor_init(). The axis pointer must already be
  // set.
  set_motor_data_idx_ok(0);
}

// The single way in for a motor value, for ParID writes and binary tables alike: find the field,
// check, store in `r`, let the precedence rule update the active data, then derive what depends on
// it. Returns 0 or the error already reported; on an error nothing has been stored.
uint16_t oem_wr_mot_tab(const MotorValue& v, MotorData& r) {
  const MotorPar* p = motor_par(v.parid);
  if (p == nullptr || (p->field == Field::bytes && v.bytes == nullptr)) return refuse(kErrInvalidParId);
  const Checked c = check_value(v, r);
  // An ignored value ends here with 0: success for the caller, but no change in the record or its
  // missing list.
  if (c.error != 0 || c.ignored) return c.error;
  MotorRecord& m = mot();
  MotorData& a = m.active;
  switch (v.parid) {
    case id::motor_type:
      // Type and compatibility change the missing list as a whole, so they have their own paths,
      // and follow_up() is not run for them.
      write_type(r, *p, static_cast<uint16_t>(v.raw));
      return 0;
    case id::motor_sw_compatibility:
      write_compatibility(r, *p, static_cast<uint16_t>(v.raw));
      return 0;
    default:
      break;
  }
  MotorValue stored = v;
  // For an f32 the checked value is stored, which may have been raised from 0 to kEps; integers
  // and texts go in as received.
  if (p->field == Field::f32) stored.raw = std::bit_cast<uint32_t>(c.value);
  store_field(r, *p, stored);
  if (v.parid == id::motor_limit_temp) {
    // Counts the writes in the target and in the active data, so a reader of either can notice a
    // write even if the value is unchanged. The comparison avoids counting twice when both are the
    // same record.
    ++r.limit_temp_writes;
    if (&r != &a) ++a.limit_temp_writes;
  }
  const unsigned entry = entry_of(v.parid);
  if (entry == kMotorParEntries) {
    // Not part of the binary table: straight into the active data as well.
    store_field(a, *p, stored);
  } else if (flag_update_and_mot_tab_select(r, *p, entry) && p->field == Field::bytes && r.bin_loading != 0) {
    copy_hw_info(a);
  }
  // Runs whether or not the active data took the value; the results are derived from the active
  // data as it stands.
  follow_up(v.parid);
  return 0;
}

void set_motor(const MotorData& table) {
  // Replaces the active data completely, including its missing list and simulation flag, and
  // derives everything from it.
  mot().active = table;
  motor_init();
}

// Switches the dataset: 0 follows the motor encoder, 1 and up name the encoder interface. Returns
// 0 on success or if the table is selected already; on an error the selection and the active data
// are unchanged.
uint16_t set_motor_data_idx_ok(uint16_t idx) {
  MotorRecord& m = mot();
  DrvEncoders& e = glax->enc;
  unsigned itf = idx - 1u;
  if (idx == 0) {
    itf = 0;
    for (unsigned k = 0; k < kEncInterfaces; ++k)
      if (e.motor_enc == &e.itf[k]) itf = k;
  }
  MotorData* next = &m.table[itf];
  MotorData* old = m.selected;
  // Selecting the same table again is no switch: changes in the active data and the drive's own
  // record are kept.
  if (next == old) return 0;
  // A table still being filled would give an incomplete motor, so it cannot be selected until its
  // load has ended.
  if (next->bin_loading != 0) {
    const uint32_t info = idx;
    pmod_write_error_resp(kErrEncDataTransfer, &info);
    return kErrEncDataTransfer;
  }
  if (old != nullptr) {
    if (old->bin_loading != 0) {
      // Leaving a table in the middle of its load is refused unless the drive's own record is
      // still marked as simulation. In that case the switch goes on, but the active data is not
      // copied over the partly loaded table.
      if (m.own.simulation == 0) {
        const uint32_t info = m.dataset_idx;
        pmod_write_error_resp(kErrEncDataTransfer, &info);
        return kErrEncDataTransfer;
      }
    } else {
      *old = m.active;
    }
  }
  m.selected = next;
  set_motor(*next);
  // Makes the drive's own record give way: with its type marked missing, the new table supplies
  // the values until a type is written to the drive's record again. The own values stay in memory
  // but no longer count.
  set_all_missing(m.own);
  return 0;
}

// Passes the active motor data on to its users. The automatic current-controller gains are not
// part of it; callers that need them call ireg_autopar() afterwards.
void motor_init_red() {
  ctrl_motor_init();
  ireg_motor_init();
  // The temperature models configure from the motor data.
  temp_motor_init();
  load_motor_init();
}

void motor_init() {
  MotorData& a = mot().active;
  copy_hw_info(a);
  // Before motor_init_red(), so that the temperature models see the time constant that belongs to
  // the compatibility.
  thermal_tc_by_compatibility(a);
  motor_init_red();
  ireg_autopar();
}

// Returns 0 when the motor may be switched on. Complete data passes the decision to the
// commutation offset check; otherwise one missing parameter is reported, the first in table order.
uint16_t motor_check_initpara() {
  const MotorData& a = mot().active;
  if (motor_data_complete(a)) return phasing_commut_offset_ok();
  // A missing type is named before anything else, since it decides which other parameters are
  // required.
  unsigned entry = kTypeEntry;
  if (!is_missing(a, kTypeEntry)) {
    entry = 1;
    while (entry < kMotorParEntries && !is_missing(a, entry)) ++entry;
  }
  // If no bit is set although the data is not complete, the search stops at the end entry and
  // ParID 0 is reported; the extra entry keeps the access inside the array.
  const uint32_t info = kOemParTab[entry].parid;
  pmod_write_error_resp(kErrMotorData, &info);
  return 1;
}

// Lets the start values pass as complete by emptying the missing list, and gives the commutation
// offset a definite 0. It has no effect on active data with a real motor, whose type write cleared
// the flag.
void sim_data_enable() {
  MotorData& a = mot().active;
  if (a.simulation == 0) return;
  a.missing[0] = a.missing[1] = a.missing[2] = 0;
  a.missing_count = 0;
  a.commutation_offset = 0.0f;
}

// Takes back sim_data_enable(): the start values count as missing again and the offset is
// undetermined.
void sim_data_disable() {
  MotorData& a = mot().active;
  if (a.simulation == 0) return;
  set_all_missing(a);
  a.commutation_offset = kCommutOffsetUnknown;
}

// ---- binary table ----

void oem2bin_init(MotorBinWriter& w, std::span<uint16_t> words) {
  MotorRecord& m = mot();
  // Brings the selected table up to date with the active data, from which the words are then
  // encoded.
  if (m.selected != nullptr) *m.selected = m.active;
  w.words = words;
  // Word 0 is reserved for the size, which is filled in last, so a table that was broken off does
  // not get a new size word.
  w.index = 1;
  w.entry = 0;
  w.new_format = new_format_of(m.active.type) ? 1 : 0;
}

// Writes one entry per call to keep each step short. Returns 0 to be called again, 1 when the
// table is complete and 2 after an error. oem2bin_init() must have run before.
uint16_t oem2bin_iter(MotorBinWriter& w) {
  const MotorData& a = mot().active;
  if (w.entry <= kMotorParEntries) {
    const OemPar& e = kOemParTab[w.entry];
    const uint8_t type = fmt_type(e.format, w.new_format != 0);
    const uint32_t words = bin_bytes(type, e) / 2u;
    // Checked before encoding, as a text writes up to 16 words at once.
    if (w.index + words > w.words.size()) {
      refuse(kErrOutsideRange);
      return 2;
    }
    if (!encode(e, type, a, &w.words[w.index])) {
      const uint32_t info = e.parid;
      pmod_write_error_resp(kErrMotorData, &info);
      return 2;
    }
    w.index += words;
    ++w.entry;
    // The end entry is written like the others; after it the entry number is past the table and
    // the same call goes on to the final check.
    if (w.entry <= kMotorParEntries) return 0;
  }
  const uint32_t bytes = 2 * w.index;
  const uint16_t expected = w.new_format != 0 ? mot_tab_bin_size.new_format : mot_tab_bin_size.old_format;
  // The written length must equal the size computed at start-up, and it has to fit into the 16-bit
  // size word.
  if (bytes != expected || bytes >= 0x10000) {
    refuse(kErrOutsideRange);
    return 2;
  }
  w.words[0] = static_cast<uint16_t>(bytes);
  return 1;
}

// Prepares a table load into `target` and marks it as loading, which keeps it from being selected
// meanwhile. Returns 0 when bin2oem_iter() may start, or 2 after reporting an error, with the mark
// left off.
uint16_t bin2oem_init(MotorBinReader& r, std::span<const uint16_t> words, MotorData& target) {
  r.words = words;
  r.target = &target;
  r.index = 1;
  r.entry = 0;
  target.bin_loading = 0;
  uint32_t info = id::motor_type;
  if (words.size() >= 2) {
    // The type is the first entry and has one word in both formats, so it can be read before the
    // format is known, and it decides the format.
    const uint16_t type = words[1];
    r.new_format = new_format_of(type) ? 1 : 0;
    const uint16_t expected = mot_tab_bin_size_of(type);
    // The size word must match the format exactly; the buffer itself may be longer than the table.
    if (words[0] == expected && words.size() * 2 >= expected) {
      target.bin_loading = 1;
      return 0;
    }
    // A table shorter than its format: the first entry it does not hold.
    if (words[0] == expected) {
      uint32_t end = 1;
      for (const OemPar& e : kOemParTab) {
        // Adds up the entry widths from word 1 on; the first entry whose end lies past the buffer
        // is the one named in the error. A wrong size word names the motor type instead.
        end += bin_bytes(fmt_type(e.format, r.new_format != 0), e) / 2u;
        if (end > words.size()) {
          info = e.parid;
          break;
        }
      }
    }
  }
  pmod_write_error_resp(kErrMotorData, &info);
  return 2;
}

// Takes over one entry per call: 0 means call again, 1 loaded, 2 failed or not loading. Values
// pass the same checks as a ParID write, so the table order matters: type first, then
// compatibility, then the rest.
uint16_t bin2oem_iter(MotorBinReader& r) {
  MotorData& t = *r.target;
  if (t.bin_loading == 0) return 2;
  const OemPar& e = kOemParTab[r.entry];
  const uint8_t type = fmt_type(e.format, r.new_format != 0);
  const uint16_t* w = &r.words[r.index];
  // Advanced before the entry is looked at, so that placeholders and entries that are skipped
  // below still use up their words.
  r.index += bin_bytes(type, e) / 2u;
  ++r.entry;
  const MotorPar* p = motor_par(e.parid);
  // Entries newer than the table's compatibility hold no valid value and are passed over. The
  // compatibility is the second entry, so it is known before the first entry that carries a
  // version.
  if (type != kBinPlaceholder && p != nullptr && t.compatibility >= e.version) {
    MotorValue v{e.parid, 0, nullptr};
    // Room for the longest text, the order text with 32 bytes. It lives until the end of this
    // block, which is enough because the write below copies the bytes.
    uint8_t bytes[32];
    switch (type) {
      case kBinU16a:
      case kBinU16b:
        v.raw = w[0];
        break;
      case kBinFixS16:
        // Through int16_t first, to keep the sign: 0xF000 is -4096 and with exponent 12 gives
        // -1.0, where an unsigned reading would give 15.0.
        v.raw = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int16_t>(w[0])) / scale(fmt_exp(e.format)));
        break;
      case kBinFixU16:
        v.raw = std::bit_cast<uint32_t>(static_cast<float>(w[0]) / scale(fmt_exp(e.format)));
        break;
      case kBinBytesA:
      case kBinBytesB:
        for (unsigned k = 0; k < p->length / 2u; ++k) {
          bytes[2 * k] = static_cast<uint8_t>(w[k]);
          bytes[2 * k + 1] = static_cast<uint8_t>(w[k] >> 8);
        }
        v.bytes = bytes;
        break;
      default:
        v.raw = w[0] | uint32_t{w[1]} << 16;
        break;
    }
    if (oem_wr_mot_tab(v, t) != 0) {
      // One refused value ends the load. Entries taken over before stay in the target, and further
      // calls return 2 until bin2oem_init() starts again.
      t.bin_loading = 0;
      return 2;
    }
  }
  if (r.entry <= kMotorParEntries) return 0;
  // The end entry has been passed, so the table can be selected from now on.
  t.bin_loading = 0;
  return 1;
}

}  // namespace drv
