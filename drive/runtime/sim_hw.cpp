// The simulated drive's hardware identity, LEDs, no-operation hardware entry
// points, and the numeric and text routines of the firmware.
#include "drive/runtime/sim_hw.h"

#include <bit>
#include <cstring>

#include "drive/control/pwm.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/vtr_malloc.h"
#include "moviq/byte_access.h"

namespace drv {

uint32_t vantor_ctl_id = 0;
uint32_t vantor_lst_id = 0;
uint32_t vantor_id = 0;
uint8_t power_stage_no = 1;
uint8_t slot_no = 0;
EpromRecord ctl{};
EpromRecord dcd{};
uint32_t dcd_eprom_error = 0;
uint8_t brake_relay_state = 0;

// Power stages, newest hardware versions first; the last row takes any
// power stage from version 0 on (a simulated drive without EEPROM data).
// Data words: rated power (W), continuous current (mA), peak current (mA),
// configuration word; DC-bus limit (V); thermal class; module slots.
const LstDataRow lst_data_tab[kLstDataRows] = {
    {1641, 16, 40, {64000, 128000, 256000, 0x0100}, 850.0f, 6, 4},
    {1632, 16, 32, {32000, 64000, 128000, 0x0100}, 850.0f, 6, 4},
    {1624, 16, 24, {24000, 48000, 96000, 0x0100}, 850.0f, 5, 4},
    {1616, 16, 16, {16000, 32000, 64000, 0x0100}, 850.0f, 5, 4},
    {1608, 16, 8, {8000, 16000, 32000, 0x0100}, 850.0f, 4, 3},
    {1604, 16, 4, {4000, 8000, 16000, 0x0100}, 850.0f, 4, 3},
    {1602, 16, 2, {2000, 4000, 8000, 0x0100}, 850.0f, 3, 3},
    {1232, 12, 32, {32000, 64000, 128000, 0x0000}, 820.0f, 6, 4},
    {1216, 12, 16, {16000, 32000, 64000, 0x0000}, 820.0f, 5, 4},
    {1208, 12, 8, {8000, 16000, 32000, 0x0000}, 820.0f, 4, 3},
    {1204, 12, 4, {4000, 8000, 16000, 0x0000}, 820.0f, 3, 3},
    {832, 8, 32, {32000, 64000, 128000, 0x0000}, 800.0f, 6, 2},
    {816, 8, 16, {16000, 32000, 64000, 0x0000}, 800.0f, 5, 2},
    {808, 8, 8, {8000, 16000, 32000, 0x0000}, 800.0f, 4, 2},
    {804, 8, 4, {4000, 8000, 16000, 0x0000}, 800.0f, 3, 2},
    {401, 4, 0, {2000, 4000, 8000, 0x0000}, 780.0f, 3, 2},
    {100, 0, 0, {4000, 8000, 16000, 0x0000}, 800.0f, 3, 4},
};

// Thermal-model coefficients of the power stages' semiconductors: per model
// junction resistances (K/W) and time constants (s) of a 4-stage chain,
// switching-loss factors and the ambient reference.
const JuncModelRow junc_model_tab[kJuncModelRows] = {
    {0, {}},
    {1641, {0.010f, 0.020f, 0.040f, 0.080f, 0.001f, 0.010f, 0.100f, 1.00f, 0.45f, 0.35f, 1.2f,
            1.1f, 0.9f, 0.02f, 0.015f, 40.0f, 150.0f}},
    {1616, {0.020f, 0.040f, 0.080f, 0.160f, 0.001f, 0.010f, 0.100f, 1.00f, 0.45f, 0.35f, 1.2f,
            1.1f, 0.9f, 0.02f, 0.015f, 40.0f, 150.0f}},
    {1604, {0.060f, 0.120f, 0.240f, 0.480f, 0.001f, 0.010f, 0.100f, 1.00f, 0.45f, 0.35f, 1.2f,
            1.1f, 0.9f, 0.02f, 0.015f, 40.0f, 150.0f}},
    {1216, {0.025f, 0.050f, 0.100f, 0.200f, 0.001f, 0.012f, 0.120f, 1.20f, 0.50f, 0.40f, 1.2f,
            1.1f, 0.9f, 0.03f, 0.020f, 40.0f, 125.0f}},
    {816, {0.030f, 0.060f, 0.120f, 0.240f, 0.001f, 0.012f, 0.120f, 1.20f, 0.55f, 0.45f, 1.3f,
           1.2f, 1.0f, 0.03f, 0.020f, 40.0f, 125.0f}},
    {100, {0.040f, 0.080f, 0.160f, 0.320f, 0.001f, 0.010f, 0.100f, 1.00f, 0.50f, 0.40f, 1.2f,
           1.1f, 0.9f, 0.02f, 0.015f, 40.0f, 150.0f}},
};

namespace {

// Fast sine/cosine: 32 segments of one turn, per segment
// {s0, s1, s2, c0, c1, c2} with sin(x0 + f) = s2 + (s1 + f s0) f and
// cos(x0 + f) = c2 + (c1 + f c0) f, least-squares fits over the segment
// (largest error about 6.3e-5).
constexpr float SICO_A[32][6] = {
    {-0.0489748f, 1.003841f, -6.27e-05f, -0.4972495f, -0.0002879f, 1.0000052f},
    {-0.145042445f, 0.984497358f, 0.195029739f, -0.478140863f, -0.196122254f, 0.980802734f},
    {-0.23553615f, 0.927318963f, 0.382627419f, -0.440657143f, -0.384419727f, 0.92390847f},
    {-0.316978333f, 0.834504221f, 0.555520941f, -0.386239216f, -0.557944164f, 0.831508921f},
    {-0.386239216f, 0.70961995f, 0.707066105f, -0.316978333f, -0.710027121f, 0.707154951f},
    {-0.440657143f, 0.557465382f, 0.831439115f, -0.23553615f, -0.834824133f, 0.555625413f},
    {-0.478140863f, 0.383887732f, 0.923860387f, -0.145042445f, -0.927539323f, 0.382743502f},
    {-0.497249897f, 0.195557492f, 0.980778221f, -0.0489748402f, -0.984609696f, 0.195152972f},
    {-0.497249897f, -0.000287913466f, 1.0000053f, 0.0489748402f, -1.00384207f, 6.28235149e-05f},
    {-0.478140863f, -0.196122254f, 0.980802734f, 0.145042445f, -0.984497358f, -0.195029739f},
    {-0.440657143f, -0.384419727f, 0.92390847f, 0.23553615f, -0.927318963f, -0.382627419f},
    {-0.386239216f, -0.557944164f, 0.831508921f, 0.316978333f, -0.834504221f, -0.555520941f},
    {-0.316978333f, -0.710027121f, 0.707154951f, 0.386239216f, -0.70961995f, -0.707066105f},
    {-0.23553615f, -0.834824133f, 0.555625413f, 0.440657143f, -0.557465382f, -0.831439115f},
    {-0.145042445f, -0.927539323f, 0.382743502f, 0.478140863f, -0.383887732f, -0.923860387f},
    {-0.0489748402f, -0.984609696f, 0.195152972f, 0.497249897f, -0.195557492f, -0.980778221f},
    {0.0489748402f, -1.00384207f, 6.28235149e-05f, 0.497249897f, 0.000287913466f, -1.0000053f},
    {0.145042445f, -0.984497358f, -0.195029739f, 0.478140863f, 0.196122254f, -0.980802734f},
    {0.23553615f, -0.927318963f, -0.382627419f, 0.440657143f, 0.384419727f, -0.92390847f},
    {0.316978333f, -0.834504221f, -0.555520941f, 0.386239216f, 0.557944164f, -0.831508921f},
    {0.386239216f, -0.70961995f, -0.707066105f, 0.316978333f, 0.710027121f, -0.707154951f},
    {0.440657143f, -0.557465382f, -0.831439115f, 0.23553615f, 0.834824133f, -0.555625413f},
    {0.478140863f, -0.383887732f, -0.923860387f, 0.145042445f, 0.927539323f, -0.382743502f},
    {0.497249897f, -0.195557492f, -0.980778221f, 0.0489748402f, 0.984609696f, -0.195152972f},
    {0.497249897f, 0.000287913466f, -1.0000053f, -0.0489748402f, 1.00384207f, -6.28235149e-05f},
    {0.478140863f, 0.196122254f, -0.980802734f, -0.145042445f, 0.984497358f, 0.195029739f},
    {0.440657143f, 0.384419727f, -0.92390847f, -0.23553615f, 0.927318963f, 0.382627419f},
    {0.386239216f, 0.557944164f, -0.831508921f, -0.316978333f, 0.834504221f, 0.555520941f},
    {0.316978333f, 0.710027121f, -0.707154951f, -0.386239216f, 0.70961995f, 0.707066105f},
    {0.23553615f, 0.834824133f, -0.555625413f, -0.440657143f, 0.557465382f, 0.831439115f},
    {0.145042445f, 0.927539323f, -0.382743502f, -0.478140863f, 0.383887732f, 0.923860387f},
    {0.0489748402f, 0.984609696f, -0.195152972f, -0.497249897f, 0.195557492f, 0.980778221f},
};
constexpr float kTurnUnitsPerRad = 667544.19f;   // 2^22 units per turn
constexpr float kRadPerSegmentUnit = 1.4980282e-6f;
constexpr unsigned kSegmentShift = 17;
constexpr int32_t kSegmentMask = 31;
constexpr int32_t kInSegmentMask = 0x1FFFF;

// Power-stage record fields.
constexpr unsigned kFieldThermalModel = 7;
constexpr unsigned kFieldJunctionFirst = 39;  // ..55
constexpr unsigned kFieldDataFirst = 59;      // ..62
constexpr unsigned kFieldUdcLimit = 63;
constexpr unsigned kFieldExtra = 64;
constexpr unsigned kFieldSlots = 65;
constexpr float kRmsOfAmplitude = 0.70710677f;

uint32_t identity_of(const EpromRecord& rec) {
  return rec.field[1] * 1000000u + rec.field[2] * 10000u + rec.field[3] * 100u + rec.field[4];
}

void put_f32_var(uint16_t parid, float value) {
  uint8_t* var = parid_var_ptr(parid);
  if (var != nullptr) moviq::put_u32le(var, std::bit_cast<uint32_t>(value));
}

void set_leds([[maybe_unused]] uint32_t on) {
  // The drive-over-I/O build has no power stage and no status LEDs.
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  fpga_write_outputs(kFpgaErrorLed | kFpgaReadyLed, on);
#endif
}

const ParIdBinding kBindings[] = {
    {parid::id::brake_relay_state, reinterpret_cast<uintptr_t>(&brake_relay_state),
     &brak_wr_relay_state},
    {parid::id::inverter_num_power_stages, reinterpret_cast<uintptr_t>(&power_stage_no), nullptr},
    {parid::id::num_module_slots, reinterpret_cast<uintptr_t>(&slot_no), nullptr},
};

}  // namespace

std::span<const ParIdBinding> sim_hw_bindings() { return kBindings; }

float eprom_field_f32(const EpromRecord& rec, unsigned n) { return std::bit_cast<float>(rec.field[n]); }
void eprom_put_f32(EpromRecord& rec, unsigned n, float value) {
  rec.field[n] = std::bit_cast<uint32_t>(value);
}

void dcd_init() {
  vantor_ctl_id = identity_of(ctl);
  vantor_lst_id = identity_of(dcd);

  const LstDataRow* row = nullptr;
  for (const LstDataRow& r : lst_data_tab) {
    if (r.min_version1 <= static_cast<int16_t>(dcd.field[2]) &&
        r.min_version2 <= static_cast<int16_t>(dcd.field[3])) {
      row = &r;
      break;
    }
  }
  vantor_id = row != nullptr ? row->model_id : 0;
  if (row != nullptr) {
    for (unsigned i = 0; i < 4; ++i) dcd.field[kFieldDataFirst + i] = row->data[i];
    eprom_put_f32(dcd, kFieldUdcLimit, row->udc_limit);
    dcd.field[kFieldExtra] = row->extra;
    dcd.field[kFieldSlots] = row->slots;
  }
  if (vantor_id == 0) ctrl_error_set(kCtrlErrPowerStage);

  const JuncModelRow* junction = &junc_model_tab[0];
  for (unsigned i = kJuncModelRows - 1; i >= 1; --i) {
    if (junc_model_tab[i].model_id == vantor_id) {
      junction = &junc_model_tab[i];
      break;
    }
  }
  for (unsigned i = 0; i < kJunctionCoefficients; ++i)
    eprom_put_f32(dcd, kFieldJunctionFirst + i, junction->coefficient[i]);

  power_stage_no = eprom_node_power_stages();
  slot_no = row != nullptr ? static_cast<uint8_t>(row->slots) : 0;

  dcd.field[kFieldThermalModel] = 9;
  eprom_put_f32(dcd, 56, 0.064f);
  eprom_put_f32(dcd, 57, 0.0f);
  eprom_put_f32(dcd, 58, 1.0f);

  DrvPowerStageData& ps = glax->power_stage;
  ps.kind[0] = eprom_node_power_stage_kind(1);
  ps.kind[1] = 2;
  ps.kind[2] = 1;
  unsigned w = 0;
  for (const unsigned field : {62u, 10u, 11u, 12u, 9u}) ps.word[w++] = dcd.field[field];
  for (const float value : {1250.0f, 20000.0f, 2.0e-6f}) ps.word[w++] = std::bit_cast<uint32_t>(value);
  for (unsigned field = 14; field <= 23; ++field) ps.word[w++] = dcd.field[field];
  ps.word[w++] = std::bit_cast<uint32_t>(103.0f);
  ps.word[w++] = dcd.field[13];
  for (unsigned i = 0; i < kJunctionCoefficients; ++i)
    ps.word[w++] = std::bit_cast<uint32_t>(junction->coefficient[i]);

  put_f32_var(parid::id::inverter_peak_current,
              eprom_field_f32(dcd, kFieldPeakCurrent) * kRmsOfAmplitude);
  put_f32_var(parid::id::inverter_rated_current, eprom_field_f32(dcd, kFieldRatedCurrent));

  if (dcd_eprom_error != 0) {
    pmod_write_error_fifo(kErrEpromData, &dcd_eprom_error);
    ctrl_error_set(kCtrlErrPowerStage);
  }
}

void lca_init() {
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  simu_fpga[kFpgaOutputReg] = kFpgaErrorLed | kFpgaReadyLed;
  simu_fpga[kFpgaInputReg] = kFpgaCtrlEnableInput;
#endif
}

void lca_error_ready_off() { set_leds(0); }
void lca_error_on_ready_off() { set_leds(kFpgaErrorLed); }
void lca_error_off_ready_on() { set_leds(kFpgaReadyLed); }

void brak_wr_relay_state(ParIdWrRec* rec) {
  const uint32_t value = rec_u8(rec);
  if (check_range_ui4(value, 0, 1) != 0) return;
  brake_relay_state = static_cast<uint8_t>(value);
}

void fep_erase() {}
uint32_t fep_erase_ok() { return 1; }
uint32_t fep_rd_byte() { return 0; }
uint32_t fep_wr_word() { return 0; }
uint32_t fep_rd_long() { return 0; }
void fep_decode_block() {}
void start_boot_loader() {}
uint32_t lca_config() { return 0; }
void lca_sync() {}
void init_svcon_waitstate() {}
void cs_on() {}
void cs_off() {}
uint32_t get_conf_done_pin() { return 1; }
void lca_ssi_deselect() {}
void set_nconfig_pin() {}
void clr_nconfig_pin() {}
void init_nconfig_pin() {}
void svcon_config() {}
void waitus(uint32_t) {}
void can_error_info() {}

void sincos_fast(float angle, float* sin_out, float* cos_out) {
  const int32_t n = f32_to_i32_sat(angle * kTurnUnitsPerRad);
  const float* c = SICO_A[(n >> kSegmentShift) & kSegmentMask];
  const float f = static_cast<float>(n & kInSegmentMask) * kRadPerSegmentUnit;
  *sin_out = c[2] + (c[1] + f * c[0]) * f;
  *cos_out = c[5] + (c[4] + f * c[3]) * f;
}

void cos_fast(float angle, float* cos_out) {
  const int32_t n = f32_to_i32_sat(angle * kTurnUnitsPerRad);
  const float* c = SICO_A[(n >> kSegmentShift) & kSegmentMask];
  const float f = static_cast<float>(n & kInSegmentMask) * kRadPerSegmentUnit;
  *cos_out = c[5] + (c[4] + f * c[3]) * f;
}

float atan_fast(float y, float x) {
  constexpr float kC4 = 0.058319379f;
  constexpr float kC2 = 0.76443946f;
  constexpr float kN2 = 0.43157974f;
  constexpr float kTiny = 1.1754944e-38f;
  constexpr float kHalfPi = 1.5707964f;
  constexpr float kPi = 3.1415927f;
  const float a = y * y;
  const float b = x * x;
  if (b >= a) {
    const float d = kC4 * a * a + (b + kC2 * a) * b;
    return d > kTiny ? y * (b + kN2 * a) * x / d : 0.0f;
  }
  const float d = kC4 * b * b + (a + kC2 * b) * a;
  const float h = d > kTiny ? kHalfPi - y * x * (a + kN2 * b) / d : kHalfPi;
  return y * x < 0.0f ? h - kPi : h;
}

int32_t fast_log2(uint32_t value) {
  return value == 0 ? -1 : 31 - std::countl_zero(value);
}

void* safe_calloc(uint32_t count, uint32_t size) {
  const uint64_t bytes = uint64_t{count} * size;
  if (bytes == 0 || bytes > 0xFFFFFFFCu) return nullptr;
  void* block = vtr_malloc(static_cast<uint32_t>(bytes));
  if (block != nullptr) std::memset(block, 0, (static_cast<uint32_t>(bytes) + 3u) & ~3u);
  return block;
}

int32_t ishex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t str2dec(const char* text, uint32_t max_chars) {
  if (text == nullptr || max_chars == 0) return 0;
  const bool decimal = text[0] >= '0' && text[0] <= '9';
  if (!decimal && ishex(text[0]) < 0) return 0;
  uint32_t value = 0;
  for (uint32_t i = 0; i < max_chars && text[i] != '\0'; ++i) {
    const int32_t digit = ishex(text[i]);
    if (digit < 0 || (decimal && digit > 9)) break;
    value = value * (decimal ? 10u : 16u) + static_cast<uint32_t>(digit);
  }
  return value;
}

int32_t dec2hex(int32_t value) {
  if (value <= 0) return 0;
  int32_t result = 0;
  int32_t scale = 1;
  for (uint32_t v = static_cast<uint32_t>(value); v != 0; v >>= 4) {
    const uint32_t nibble = v & 0xFu;
    if (nibble > 9) return 0;
    result += static_cast<int32_t>(nibble) * scale;
    if (v > 0xF) scale *= 10;
  }
  return result;
}

}  // namespace drv
