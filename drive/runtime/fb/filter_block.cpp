// The filter block (see filter_block.h).
#include "drive/runtime/fb/filter_block.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

namespace {

inline constexpr unsigned kFilterParameters = 11;

enum FilterPar : unsigned {
  kFilterMode = 0,
  kFilterA0 = 1,
  kFilterA1 = 2,
  kFilterB0 = 3,
  kFilterB1 = 4,
  kFilterB2 = 5,
  kFilterIn = 6,
  kFilterC = 7,
  kFilterResultI4 = 8,
  kFilterResultFrac = 9,
  kFilterResultR4 = 10,
};

enum FilterKind : uint32_t {
  kFilterOff = 0,
  kFilterLowPass = 1,
  kFilterHighPass = 2,
  kFilterDt1 = 3,
  kFilterBandStop = 4,
  kFilterVarBandStop = 5,
  kFilterTransferFct = 6,
};

// The coefficients' ParIDs of instance 0: the information of their checks,
// whichever instance is written.
constexpr uint16_t kParIdA0 = 14856;
constexpr uint16_t kParIdA1 = 14864;
constexpr uint16_t kParIdB0 = 14872;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kFreqMin = 1.1920929e-7f;  // Hz
constexpr float kFreqMarginHz = 0.001f;    // below half the drive cycle frequency
constexpr float kDampingMax = 10.0f;
constexpr float kDriftGainMax = 100.0f;    // 1/s
constexpr float kGainMax = 1e30f;
constexpr float kStabilityMargin = 0.001f;
constexpr float kTfA0Max = 0.999f;
constexpr float kVarFreqMin = 0.1f;        // Hz

struct FilterBlock {
  uint32_t par[kFilterParameters];
  CycFctEl el;
  IntFloSource in;
  int32_t prev_int;  // previous input
  float prev_frac;
  const float* freq;  // centre frequency source (kind 5)
  float y;            // output of the filter part
  float y1;           // its previous value
  float y2;           // and the one before
  float integral;     // drift integral (kind 5)
  float dx1;          // previous input change (kinds 4, 5)
  float u1;           // previous input (kind 6)
  float u2;           // and the one before
  float a1;
  float a2;
  float b;
  float freq_factor;  // kind 5: factor on the frequency source
};

FilterBlock* filter_of(ParIdWrRec* rec) { return static_cast<FilterBlock*>(rec->fb_instance); }
float word_f32(uint32_t w) { return std::bit_cast<float>(w); }
uint32_t f32_word(float v) { return std::bit_cast<uint32_t>(v); }
float par_f32(const FilterBlock* f, unsigned p) { return word_f32(f->par[p]); }

// Half the drive cycle frequency.
float nyquist() { return 0.5f / tc_cycle_time; }

// cot(pi f TC), the pre-warped frequency of the bilinear transform, from
// the fast sine and cosine; false for an infinite cotangent. The table's
// error (up to 6.3e-5) makes its sine non-positive for the lowest
// frequencies and its cosine negative just below half the drive cycle
// frequency, where the coefficients would give an unstable or undefined
// filter: there the frequency is taken as the end of the band, 0 Hz (an
// infinite cotangent) or half the drive cycle frequency (0).
bool cot_prewarp(float freq, float* k) {
  float s = 0.0f;
  float c = 0.0f;
  sincos_fast(kPi * freq * tc_cycle_time, &s, &c);
  if (!(s > 0.0f)) return false;
  const float q = c / s;
  *k = q > 0.0f ? q : 0.0f;
  return true;
}

// First order: K = cot(pi f TC); e = 1/(K + 1); a1 = (1 - K) e; b = K e
// (a1 = -1, b = 1 for an infinite K).
void calc_coeff_hp(FilterBlock* f, float freq) {
  float k = 0.0f;
  if (!cot_prewarp(freq, &k)) {
    f->a1 = -1.0f;
    f->b = 1.0f;
    return;
  }
  const float e = 1.0f / (k + 1.0f);
  f->a1 = (1.0f - k) * e;
  f->b = k * e;
}

// Band stop at `freq` with damping d: c = 2 d K; e = 1/(c + 1 + K^2);
// a1 = 2 (1 - K^2) e; a2 = (1 - c + K^2) e; b = c e (a1 = -2, a2 = 1, b = 0
// for an infinite K).
void calc_coeff_bs(FilterBlock* f, float freq, float d) {
  float k = 0.0f;
  if (!cot_prewarp(freq, &k)) {
    f->a1 = -2.0f;
    f->a2 = 1.0f;
    f->b = 0.0f;
    return;
  }
  const float c = 2.0f * d * k;
  const float k2 = k * k;
  const float e = 1.0f / (c + 1.0f + k2);
  f->a1 = 2.0f * (1.0f - k2) * e;
  f->a2 = (1.0f - c + k2) * e;
  f->b = c * e;
}

// The input's change since the previous cycle, the integers first.
float input_change(FilterBlock* f, int32_t i, float x) {
  const float dx = static_cast<float>(i32_wrap_sub(i, f->prev_int)) + (x - f->prev_frac);
  f->prev_int = i;
  f->prev_frac = x;
  return dx;
}

void shift_outputs(FilterBlock* f, float y) {
  f->y2 = f->y1;
  f->y1 = y;
  f->y = y;
}

// Input minus the filter part: the input's integer part stays exact, only
// the filtered deviation passes through the fraction.
void put_input_minus(FilterBlock* f, int32_t i, float x, float y) {
  const float rest = x - y;
  const int32_t whole = f32_to_i32_sat(rest);
  const int32_t out_int = i32_wrap_add(i, whole);
  const float out_frac = rest - static_cast<float>(whole);
  f->par[kFilterResultI4] = static_cast<uint32_t>(out_int);
  f->par[kFilterResultFrac] = f32_word(out_frac);
  f->par[kFilterResultR4] = f32_word(static_cast<float>(out_int) + out_frac);
}

void put_pair(FilterBlock* f, float y) {
  const int32_t whole = f32_to_i32_sat(y);
  const float rest = y - static_cast<float>(whole);
  f->par[kFilterResultI4] = static_cast<uint32_t>(whole);
  f->par[kFilterResultFrac] = f32_word(rest);
  f->par[kFilterResultR4] = f32_word(static_cast<float>(whole) + rest);
}

// Low pass and high pass: y = b dx - a1 y(previous), the high-pass part of
// the input.
void filter_lp_hp_fct(void* argument) {
  auto* f = static_cast<FilterBlock*>(argument);
  const int32_t i = f->in.integer.value();
  const float x = *f->in.fraction;
  const float y = f->b * input_change(f, i, x) - f->a1 * f->y1;
  shift_outputs(f, y);
  if (f->par[kFilterMode] == kFilterHighPass) {
    put_pair(f, y);
  } else {
    put_input_minus(f, i, x, y);
  }
}

// A1 s / (1 + s / (2 pi f)): the R4 result only.
void filter_dt1_fct(void* argument) {
  auto* f = static_cast<FilterBlock*>(argument);
  const float y = f->b * input_change(f, f->in.integer.value(), *f->in.fraction) - f->a1 * f->y1;
  shift_outputs(f, y);
  f->par[kFilterResultR4] = f32_word(y);
}

// y = b (dx + dx(previous)) - a1 y(previous) - a2 y(second previous): the
// band-pass part, taken off the input.
void filter_bs_fct(void* argument) {
  auto* f = static_cast<FilterBlock*>(argument);
  const int32_t i = f->in.integer.value();
  const float x = *f->in.fraction;
  const float dx = input_change(f, i, x);
  const float y = f->b * (dx + f->dx1) - f->a1 * f->y1 - f->a2 * f->y2;
  f->dx1 = dx;
  shift_outputs(f, y);
  put_input_minus(f, i, x, y);
}

// The band stop at the frequency of its source times the factor (at most
// half the drive cycle frequency, at least 0.1 Hz), with a drift integral.
void filter_bs_var_fct(void* argument) {
  auto* f = static_cast<FilterBlock*>(argument);
  float freq = *f->freq * f->freq_factor;
  if (freq > nyquist()) freq = nyquist();
  if (!(freq > kVarFreqMin)) freq = kVarFreqMin;
  calc_coeff_bs(f, freq, par_f32(f, kFilterA1));
  const int32_t i = f->in.integer.value();
  const float x = *f->in.fraction;
  const float dx = input_change(f, i, x);
  const float y = f->b * (dx + f->dx1) - f->a1 * f->y1 - f->a2 * f->y2 - f->integral;
  f->integral += y * par_f32(f, kFilterB0) * tc_cycle_time;
  f->dx1 = dx;
  shift_outputs(f, y);
  put_input_minus(f, i, x, y);
}

// y = b2 u + b1 u(previous) + b0 u(second previous) - a1 y(previous)
//     - a0 y(second previous): the R4 result only.
void filter_bs_tf_fct(void* argument) {
  auto* f = static_cast<FilterBlock*>(argument);
  const float u = static_cast<float>(f->in.integer.value()) + *f->in.fraction;
  const float y = par_f32(f, kFilterB2) * u + par_f32(f, kFilterB1) * f->u1 + par_f32(f, kFilterB0) * f->u2 -
                  par_f32(f, kFilterA1) * f->y1 - par_f32(f, kFilterA0) * f->y2;
  f->u2 = f->u1;
  f->u1 = u;
  shift_outputs(f, y);
  f->par[kFilterResultR4] = f32_word(y);
}

// The checks of the coefficients a kind needs: 0, or 1 after the error
// answer (73, 70, 71 with the coefficient's ParID).
uint16_t check_frequency(const FilterBlock* f) {
  return check_range_fl_par(kParIdA0, par_f32(f, kFilterA0), kFreqMin, nyquist() - kFreqMarginHz);
}
uint16_t check_damping(const FilterBlock* f) {
  return check_range_fl_par(kParIdA1, par_f32(f, kFilterA1), kFreqMin, kDampingMax);
}

// Checks and prepares a kind: its cyclic function, or null after the error.
CycFct prepare_kind(FilterBlock* f, uint32_t kind) {
  const float a0 = par_f32(f, kFilterA0);
  const float a1 = par_f32(f, kFilterA1);
  switch (kind) {
    case kFilterOff: return &dummy_fct;
    case kFilterLowPass:
    case kFilterHighPass:
      if (check_frequency(f) != 0) return nullptr;
      calc_coeff_hp(f, a0);
      return &filter_lp_hp_fct;
    case kFilterDt1:
      if (check_frequency(f) != 0 || check_range_fl_par(kParIdA1, a1, -kGainMax, kGainMax) != 0) return nullptr;
      calc_coeff_hp(f, a0);
      f->b = f->b * kTwoPi * a0 * a1;
      return &filter_dt1_fct;
    case kFilterBandStop:
      if (check_frequency(f) != 0 || check_damping(f) != 0) return nullptr;
      calc_coeff_bs(f, a0, a1);
      return &filter_bs_fct;
    case kFilterVarBandStop:
      if (check_damping(f) != 0 ||
          check_range_fl_par(kParIdB0, par_f32(f, kFilterB0), 0.0f, kDriftGainMax) != 0)
        return nullptr;
      return &filter_bs_var_fct;
    case kFilterTransferFct:
      // The stability triangle of z^2 + a1 z + a0.
      if (check_range_fl_par(kParIdA0, a0, -kTfA0Max, kTfA0Max) != 0 ||
          check_range_fl_par(kParIdA1, a1, -a0 - 1.0f + kStabilityMargin, a0 + 1.0f - kStabilityMargin) != 0)
        return nullptr;
      return &filter_bs_tf_fct;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return nullptr;
  }
}

// Settings wait for mode 0.
bool filter_running(const FilterBlock* f) {
  if (f->par[kFilterMode] == kFilterOff) return false;
  pmod_write_error_resp(kErrFbActive, nullptr);
  return true;
}

void filter_wr_mode(ParIdWrRec* rec) {
  FilterBlock* f = filter_of(rec);
  const uint32_t kind = rec_u16(rec);
  if (kind != kFilterOff && filter_running(f)) return;
  const CycFct fct = prepare_kind(f, kind);
  if (fct == nullptr) return;
  // A new start: states cleared, the present input as the previous one.
  f->y = f->y1 = f->y2 = 0.0f;
  f->integral = 0.0f;
  f->dx1 = 0.0f;
  f->u1 = f->u2 = 0.0f;
  f->prev_int = f->in.integer.value();
  f->prev_frac = *f->in.fraction;
  f->par[kFilterMode] = kind;
  f->el.function = fct;
}

// Coefficients are stored as they come; the mode checks them.
void filter_wr_coeff(ParIdWrRec* rec) {
  FilterBlock* f = filter_of(rec);
  if (filter_running(f)) return;
  f->par[rec->fb_par_index] = rec_u32(rec);
  if (rec->fb_par_index == kFilterA0) f->freq_factor = rec_f32(rec);
}

void filter_wr_in_parid(ParIdWrRec* rec) {
  FilterBlock* f = filter_of(rec);
  if (filter_running(f)) return;
  const uint16_t parid = rec_u16(rec);
  IntFloSource source{};
  if (get_intflo_ptr(&source, parid) != 0) return;
  f->in = source;
  f->par[kFilterIn] = parid;
}

void filter_wr_c_parid(ParIdWrRec* rec) {
  FilterBlock* f = filter_of(rec);
  if (filter_running(f)) return;
  const uint16_t parid = rec_u16(rec);
  const float* source = nullptr;
  if (get_r4_ptr_rd(&source, parid) != 0) return;
  f->freq = source;
  f->par[kFilterC] = parid;
}

void filter_init_fct(void* instance) {
  auto* f = static_cast<FilterBlock*>(instance);
  f->in = {kI4SourceZero, &dummy_r4_zero};
  f->freq = &dummy_r4_zero;
  f->freq_factor = 1.0f;
  enter_cycfct_el(&f->el, &dummy_fct, f);
}

ParIdWrHandler filter_handler(unsigned p) {
  if (p == kFilterMode) return &filter_wr_mode;
  if (p <= kFilterB2) return &filter_wr_coeff;
  if (p == kFilterIn) return &filter_wr_in_parid;
  if (p == kFilterC) return &filter_wr_c_parid;
  return nullptr;
}

FctBlkParInfo filter_parinfo[kFilterParameters];

constexpr FctBlkInfo kFilterInfo{filter_parinfo, &filter_init_fct,
                                 fctblk_type_attr(kFilterParameters, sizeof(FilterBlock))};

}  // namespace

void filter_block_place_types() {
  fctblk_fill_parinfo(filter_parinfo, kFilterParameters, kFbTypeFilter, &filter_handler);
  fctblk_info_tab[kFbTypeFilter] = &kFilterInfo;
}

}  // namespace drv
