// The set-current filters: the step functions of the stage types, the
// coefficient designers, the configuration of a stage by its type and the
// ParIDs of both configuration interfaces.
#include "drive/control/isq_filter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "drive/control/torque.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/fctblk.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kEps = 1.1920929e-7f;
constexpr float kLowpassMin = 10.0f;     // Hz
constexpr float kFreqMax = 2500.0f;      // Hz
constexpr float kDampingMax = 5.0f;
constexpr float kOverloadMax = 1.0f;     // s, and the fraction
// The current scaling factor of the current loop: the simulated drive does
// not scale its currents.
constexpr float kCurrentScale = 1.0f;

IsqFilters& filters() { return glax->isq_filters; }
float ipk() { return glax->ctrl.max_current; }
float sample_time() { return glax->ctrl.sctrl_cycle_time; }

// The coefficient ParIDs of stage i.
uint16_t a0_parid(unsigned i) { return static_cast<uint16_t>(id::isq_filter1_a0 + i); }
uint16_t a1_parid(unsigned i) { return static_cast<uint16_t>(id::isq_filter1_a1 + i); }
uint16_t b0_parid(unsigned i) { return static_cast<uint16_t>(id::isq_filter1_b0 + i); }
uint16_t b1_parid(unsigned i) { return static_cast<uint16_t>(id::isq_filter1_b1 + i); }
uint16_t b2_parid(unsigned i) { return static_cast<uint16_t>(id::isq_filter1_b2 + i); }
uint16_t c0_row(unsigned i) { return static_cast<uint16_t>(id::isq_filter1_parid_c0 + i); }
uint16_t c1_row(unsigned i) { return static_cast<uint16_t>(id::isq_filter1_parid_c1 + i); }

float source_value(const IsqFilterSource& s) { return static_cast<float>(*s.integer) + *s.fraction; }

void clear_state(IsqFilterStage& s) { s.x1 = s.x2 = s.y1 = s.y2 = 0.0f; }

void disable(IsqFilterStage& s) {
  s.enabled = 0;
  clear_state(s);
  s.fn = &isq_filter_fct_disable;
}

// The polynomial z² + p1 z + e² of a pole (or zero) pair with frequency f
// and damping d: its p1, and e = exp(-d w).
float pair_p1(float f, float d, float ts, float* e_out) {
  const float w = kTwoPi * f * ts;
  const float e = std::exp(-d * w);
  *e_out = e;
  if (d <= 1.0f) return -2.0f * e * std::cos(w * std::sqrt(1.0f - d * d));
  const float h = w * std::sqrt(d * d - 1.0f);
  return -e * (std::exp(h) + std::exp(-h));
}

// ---- the checks of a configuration ----

// A value that must lie in [lo, hi]: false after the error answer (70 / 71
// / 73 with the ParID), which ends the configuration.
bool in_range(uint16_t parid, float value, float lo, float hi) {
  return check_range_fl_par(parid, value, lo, hi) == 0;
}
// A coefficient that should be 0: a non-zero value is answered (70 / 71
// with its ParID) but does not stop the configuration.
void should_be_zero(uint16_t parid, float value) { check_range_fl_par(parid, value, 0.0f, 0.0f); }
void source_should_be_zero(uint16_t row, uint16_t parid) { check_range_ui4_par(row, parid, 0, 0); }
void b_should_be_zero(const IsqFilterStage& s, unsigned i) {
  should_be_zero(b0_parid(i), s.b0);
  should_be_zero(b1_parid(i), s.b1);
  should_be_zero(b2_parid(i), s.b2);
}
void c_should_be_zero(const IsqFilterStage& s, unsigned i) {
  source_should_be_zero(c0_row(i), s.c0_parid);
  source_should_be_zero(c1_row(i), s.c1_parid);
}

// Resolves a source ParID (0 meaning `own`): false after the lookup's error.
bool resolve(uint16_t parid, uint16_t own, IsqFilterSource* out) {
  const int32_t* integer = nullptr;
  const float* fraction = nullptr;
  if (get_intflo_ptr(&integer, &fraction, parid != 0 ? parid : own) != 0) return false;
  out->integer = integer;
  out->fraction = fraction;
  return true;
}

// The checks and working values of one type on a copy of the stage: false
// when the configuration ends with an error.
bool configure(IsqFilterStage& s, unsigned i, uint32_t type, float ts) {
  switch (type) {
    case kIsqFilterOff:
      s.fn = &isq_filter_fct_disable;
      return true;
    case kIsqFilterLowpass:
      if (!in_range(a0_parid(i), s.a0, kLowpassMin, kFreqMax)) return false;
      c_should_be_zero(s, i);
      isq_filter_lowpass_init(&s, ts);
      return true;
    case kIsqFilterNotch: {
      if (!in_range(a0_parid(i), s.a0, kEps, kFreqMax) || !in_range(a1_parid(i), s.a1, kEps, kFreqMax)) return false;
      // A centre frequency on a multiple of the sample rate has no notch:
      // its gain would divide by zero.
      if (1.0f - std::cos(kTwoPi * s.a0 * ts) <= kEps) {
        pmod_write_error_resp(kErrNeededTooHigh, &s.a0);
        return false;
      }
      c_should_be_zero(s, i);
      isq_filter_bandstop_init(&s, s.a0, 0.5f * s.a1, false, ts);
      return true;
    }
    case kIsqFilterFree:
      c_should_be_zero(s, i);
      s.den2 = s.a0;
      s.den1 = s.a1;
      s.num2 = s.b0;
      s.num1 = s.b1;
      s.num0 = s.b2;
      clear_state(s);
      s.fn = &isq_filter_fct_std;
      return true;
    case kIsqFilterOverload: {
      if (!in_range(a0_parid(i), s.a0, kEps, kOverloadMax) || !in_range(a1_parid(i), s.a1, kEps, kOverloadMax))
        return false;
      // B0 and B1 show L and R once the stage is configured; configuring it
      // again does not count them as values written there.
      const bool own_lr = s.type == kIsqFilterOverload && s.b0 == s.num2 && s.b1 == s.num1;
      if (!own_lr) {
        should_be_zero(b0_parid(i), s.b0);
        should_be_zero(b1_parid(i), s.b1);
      }
      should_be_zero(b2_parid(i), s.b2);
      c_should_be_zero(s, i);
      s.num2 = s.a1 * ipk();
      s.num1 = (1.0f - s.a1) * ipk() / s.a0 * ts;
      s.b0 = s.num2;
      s.b1 = s.num1;
      s.y1 = 0.0f;
      s.fn = &isq_filter_fct_lim3;
      return true;
    }
    case kIsqFilterLimiter:
      if (!resolve(s.c0_parid, a0_parid(i), &s.c0_src) || !resolve(s.c1_parid, a1_parid(i), &s.c1_src)) return false;
      b_should_be_zero(s, i);
      s.fn = &isq_filter_fct_lim;
      return true;
    case kIsqFilterMultAdd:
      if (s.c0_parid == 0 || s.c1_parid == 0) {
        const uint32_t missing = s.c0_parid == 0 ? c0_row(i) : c1_row(i);
        pmod_write_error_resp(kErrParMissing, &missing);
        return false;
      }
      if (!resolve(s.c0_parid, 0, &s.c0_src) || !resolve(s.c1_parid, 0, &s.c1_src)) return false;
      should_be_zero(a0_parid(i), s.a0);
      should_be_zero(a1_parid(i), s.a1);
      b_should_be_zero(s, i);
      s.fn = &isq_filter_fct_mult_add;
      return true;
    case kIsqFilterSpeedLimiter:
      if (!in_range(a0_parid(i), s.a0, 0.0f, FLT_MAX) || !in_range(a1_parid(i), s.a1, 0.0f, FLT_MAX)) return false;
      if (!resolve(s.c0_parid, 0, &s.c0_src)) return false;
      b_should_be_zero(s, i);
      source_should_be_zero(c1_row(i), s.c1_parid);
      s.den2 = s.a0;
      s.den1 = s.a1;
      s.fn = &isq_filter_fct_lim2;
      return true;
    case kIsqFilterTorqueAdd:
      // The limit coefficient A1 is the one checked (and reported): A0 is
      // the default source of the additive torque, which may be negative.
      if (!in_range(a1_parid(i), s.a1, 0.0f, FLT_MAX)) return false;
      if (!resolve(s.c0_parid, a0_parid(i), &s.c0_src) || !resolve(s.c1_parid, a1_parid(i), &s.c1_src)) return false;
      b_should_be_zero(s, i);
      s.fn = &isq_filter_fct_torqaddlim;
      return true;
    case kIsqFilterBiquad:
      if (!in_range(a0_parid(i), s.a0, kEps, kFreqMax) || !in_range(b0_parid(i), s.b0, kEps, kFreqMax) ||
          !in_range(a1_parid(i), s.a1, kEps, kDampingMax) || !in_range(b1_parid(i), s.b1, kEps, kDampingMax))
        return false;
      c_should_be_zero(s, i);
      isq_filter_biquad_init(&s, ts);
      return true;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return false;
  }
}

// ---- ParID handlers ----

void ctrl_wr_isq_filter_type(ParIdWrRec* rec) {
  isq_filter_type_set(rec->parid - id::isq_filter1_type, rec_u16(rec));
}

template <float IsqFilterStage::*Field, uint16_t First>
void wr_coefficient(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, -FLT_MAX, FLT_MAX) != 0) return;
  filters().stage[rec->parid - First].*Field = v;
}

template <uint16_t IsqFilterStage::*Field, uint16_t First>
void wr_source_parid(ParIdWrRec* rec) {
  filters().stage[rec->parid - First].*Field = rec_u16(rec);
}

// The older interface: stage 1 as notch of ParIDs 226 (centre) and 227
// (half bandwidth).
void wr_notch(ParIdWrRec* rec, float IsqFilters::*field) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  IsqFilters& f = filters();
  if (f.filter_if == kFilterIfTypes) {
    pmod_write_error_resp(kErrFilterIfActive, nullptr);
    return;
  }
  f.*field = v;
  isq_filter_bandstop_init(&f.stage[0], f.notch_freq, 2.0f * f.notch_bw, true, sample_time());
  if (f.stage[0].enabled != 0) f.filter_if = kFilterIfNotch;
}
void ctrl_wr_sctrl_filter_f0(ParIdWrRec* rec) { wr_notch(rec, &IsqFilters::notch_freq); }
void ctrl_wr_sctrl_filter_b(ParIdWrRec* rec) { wr_notch(rec, &IsqFilters::notch_bw); }

#define ST(i, member) offsetof(DrvAxisRecord, isq_filters.stage[i].member)
#define ROW3(p1, member, handler)             \
  {id::p1, ST(0, member), handler},           \
  {static_cast<uint16_t>(id::p1 + 1), ST(1, member), handler}, \
  {static_cast<uint16_t>(id::p1 + 2), ST(2, member), handler}
const ParIdBinding kBindings[] = {
    ROW3(isq_filter1_type, type, &ctrl_wr_isq_filter_type),
    ROW3(isq_filter1_a0, a0, (&wr_coefficient<&IsqFilterStage::a0, id::isq_filter1_a0>)),
    ROW3(isq_filter1_a1, a1, (&wr_coefficient<&IsqFilterStage::a1, id::isq_filter1_a1>)),
    ROW3(isq_filter1_b0, b0, (&wr_coefficient<&IsqFilterStage::b0, id::isq_filter1_b0>)),
    ROW3(isq_filter1_b1, b1, (&wr_coefficient<&IsqFilterStage::b1, id::isq_filter1_b1>)),
    ROW3(isq_filter1_b2, b2, (&wr_coefficient<&IsqFilterStage::b2, id::isq_filter1_b2>)),
    ROW3(isq_filter1_parid_c0, c0_parid, (&wr_source_parid<&IsqFilterStage::c0_parid, id::isq_filter1_parid_c0>)),
    ROW3(isq_filter1_parid_c1, c1_parid, (&wr_source_parid<&IsqFilterStage::c1_parid, id::isq_filter1_parid_c1>)),
    {id::sctrl_notch_freq, offsetof(DrvAxisRecord, isq_filters.notch_freq), &ctrl_wr_sctrl_filter_f0},
    {id::sctrl_notch_bandwidth, offsetof(DrvAxisRecord, isq_filters.notch_bw), &ctrl_wr_sctrl_filter_b},
};
#undef ROW3
#undef ST

}  // namespace

std::span<const ParIdBinding> isq_filter_bindings() { return kBindings; }

// ---- step functions ----

float isq_filter_fct_disable(IsqFilterStage*, float x) { return x; }

float isq_filter_fct_std(IsqFilterStage* s, float x) {
  const float y = s->num0 * x + s->num1 * s->x1 + s->num2 * s->x2 - s->den1 * s->y1 - s->den2 * s->y2;
  s->x2 = s->x1;
  s->x1 = x;
  s->y2 = s->y1;
  s->y1 = y;
  return y;
}

// The overload limiter: up to L the current follows at once; beyond it the
// excess passes rising by at most R per sample, and falls back at once.
float isq_filter_fct_lim3(IsqFilterStage* s, float x) {
  const float l = s->num2;
  const float r = s->num1;
  const float b = std::clamp(x, -l, l);
  const float e = x - b;
  const float passed = e > 0.0f ? std::max(0.0f, std::min(e, s->y1 + r)) : std::min(0.0f, std::max(e, s->y1 - r));
  s->y1 = passed;
  return b + passed;
}

float isq_filter_fct_lim(IsqFilterStage* s, float x) {
  float upper = std::min(source_value(s->c0_src), ipk());
  float lower = std::min(source_value(s->c1_src), ipk());
  if (!(upper > 0.0f)) upper = 0.0f;
  if (!(lower > 0.0f)) lower = 0.0f;
  return std::clamp(x, -lower, upper);
}

float isq_filter_fct_mult_add(IsqFilterStage* s, float x) {
  return source_value(s->c0_src) * x + source_value(s->c1_src);
}

float isq_filter_fct_lim2(IsqFilterStage* s, float x) {
  const float l = std::min(ipk(), s->den1 * std::max(0.0f, s->den2 - std::fabs(source_value(s->c0_src))));
  s->y1 = l;
  return std::clamp(x, -l, l);
}

float isq_filter_fct_torqaddlim(IsqFilterStage* s, float x) {
  const float add = tctrans_isq(source_value(s->c0_src)) * kCurrentScale;
  const float lim = tctrans_isq(std::fabs(source_value(s->c1_src))) * kCurrentScale;
  s->y1 = lim;
  s->y2 = add;
  return std::clamp(x + add, -lim, lim);
}

// ---- designers ----

void isq_filter_lowpass_init(IsqFilterStage* s, float ts) {
  const float b = std::exp(-kTwoPi * s->a0 * ts);
  s->den2 = b * b;
  s->den1 = -2.0f * b;
  s->num2 = s->num1 = 0.0f;
  s->num0 = 1.0f - 2.0f * b + b * b;
  s->fn = &isq_filter_fct_std;
}

void isq_filter_bandstop_init(IsqFilterStage* s, float f0, float bw, bool unity_numerator, float ts) {
  if (!(f0 > kEps) || !(bw > kEps)) {
    disable(*s);
    return;
  }
  const float d = 0.5f * ((f0 + bw) / f0 - f0 / (f0 + bw));
  float e = 0.0f;
  const float p1 = pair_p1(f0, d, ts, &e);
  s->den2 = e * e;
  s->den1 = unity_numerator && d > 1.0f ? -2.0f * e : p1;
  const float c = std::cos(kTwoPi * f0 * ts);
  const float g = unity_numerator ? 1.0f : (1.0f + s->den1 + s->den2) / (2.0f - 2.0f * c);
  s->num0 = s->num2 = g;
  s->num1 = -2.0f * c * g;
  s->enabled = 1;
  s->fn = &isq_filter_fct_std;
}

void isq_filter_biquad_init(IsqFilterStage* s, float ts) {
  float ea = 0.0f;
  float eb = 0.0f;
  const float q1 = pair_p1(s->a0, s->a1, ts, &ea);
  s->den1 = pair_p1(s->b0, s->b1, ts, &eb);
  s->den2 = eb * eb;
  float n = 1.0f + q1 + ea * ea;
  if (std::fabs(n) < kEps) n = kEps;
  const float g = (1.0f + s->den1 + s->den2) / n;
  s->num0 = g;
  s->num1 = q1 * g;
  s->num2 = ea * ea * g;
  s->enabled = 1;
  s->fn = &isq_filter_fct_std;
}

// ---- configuration ----

void init_isq_filter_var() {
  IsqFilters& f = filters();
  for (IsqFilterStage& s : f.stage) {
    s.c0_src = s.c1_src = {&dummy_zero, &dummy_r4_zero};
    disable(s);
  }
  f.filter_if = kFilterIfNone;
}

void isq_filter_init(IsqFilterStage* stage) { clear_state(*stage); }

void isq_filter_init_all() {
  for (IsqFilterStage& s : filters().stage) isq_filter_init(&s);
}

uint16_t isq_filter_type_set(unsigned index, uint32_t type) {
  IsqFilters& f = filters();
  if (index >= kIsqFilterStages) return kErrOutsideRange;
  if (f.filter_if == kFilterIfNotch) {
    if (type == kIsqFilterOff) return 0;
    pmod_write_error_resp(kErrFilterIfActive, nullptr);
    return kErrFilterIfActive;
  }
  // The checks work on a copy: a refused configuration leaves the stage as
  // it was.
  IsqFilterStage s = f.stage[index];
  if (!configure(s, index, type, sample_time())) return resp_error_no != 0 ? resp_error_no : kErrOutsideRange;
  s.enabled = type == kIsqFilterOff ? 0 : 1;
  s.type = type;
  f.stage[index] = s;
  f.filter_if = kFilterIfTypes;
  return 0;
}

void isq_filter_cycle_time_changed() {
  IsqFilters& f = filters();
  if (f.filter_if != kFilterIfTypes) return;
  // The stages' own checks answer nothing here: the request that changed
  // the cycle time keeps its answer.
  const uint8_t answering = write_resp_error;
  const uint16_t error = resp_error_no;
  const uint32_t info = resp_error_add_info;
  write_resp_error = 0;
  for (unsigned i = 0; i < kIsqFilterStages; ++i)
    if (f.stage[i].enabled != 0) isq_filter_type_set(i, f.stage[i].type);
  write_resp_error = answering;
  resp_error_no = error;
  resp_error_add_info = info;
}

float isq_filters_run(float isq) {
  for (IsqFilterStage& s : filters().stage)
    if (s.enabled != 0) isq = s.fn(&s, isq);
  return isq;
}

}  // namespace drv
