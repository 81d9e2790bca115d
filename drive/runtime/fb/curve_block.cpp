// The curve block (see curve_block.h).
#include "drive/runtime/fb/curve_block.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "drive/motion/cam/cam_data.h"
#include "drive/motion/cam/compgear.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

inline constexpr unsigned kCurveParameters = 26;

enum CurvePar : unsigned {
  kCurveMode = 0,
  kCurveIn = 1,
  kCurveCamIndex = 2,
  kCurveAbsI4 = 3,
  kCurveAbsFrac = 4,
  kCurveAbsR4 = 5,
  kCurveRelI4 = 6,
  kCurveRelFrac = 7,
  kCurveRelR4 = 8,
  kCurveOffset = 9,
  kCurveXFactor = 10,
  kCurveYFactor = 11,
  kCurveCompCmd = 12,
  kCurveCompSx = 13,        // master distance, input units
  kCurveCompSy = 14,        // slave distance, output units
  kCurveCompGradIn = 15,    // output units per input unit
  kCurveCompGradOut = 16,
  kCurveCompVm = 17,        // master speed, input units/s
  kCurveCompVmax = 18,      // output units/s
  kCurveCompVmin = 19,      // output units/s
  kCurveCompA1 = 20,        // output units/s²
  kCurveCompA2 = 21,        // output units/s²
  kCurveCompStatus = 22,
  kCurveCompResult = 23,
  kCurveAddIn = 24,
  kCurveAddOut = 25,
};

enum CurveMode : uint32_t {
  kModeOff = 0,
  kModeNonCyclic = 1,
  kModeCyclic = 2,
  kModeOdd = 3,
  kModeEven = 4,
  kModePeriodic = 5,
};

enum CompCommand : uint32_t {
  kCmdCheck = 1,
  kCmdSxMin = 2,
  kCmdSyPosMax = 3,
  kCmdSyNegMax = 4,
};

enum CompStatus : uint32_t {
  kCompDone = 0,
  kCompBusy = 1,
  kCompSearchFailed = 2,
  kCompCheckFailed = 3,
};

// ParIDs of instance 0: the information of the mode's refusals, whichever
// instance is written.
constexpr uint32_t kParIdXFactor = 8272;
constexpr uint32_t kParIdYFactor = 8280;
constexpr uint32_t kParIdAddIn = 8384;
constexpr uint32_t kParIdAddOut = 8392;

constexpr float kEps = 1.1920929e-7f;
// Added to the minimum master distance before it is cut to whole units.
constexpr float kSxMinMargin = 1.1f;

struct CurveBlock {
  uint32_t par[kCurveParameters];
  CycFctEl el;
  IntFloSource in;
  const CamPolyData* profile;
  float entry_slope;     // output units per input unit below 0 (mode 1)
  float exit_slope;      // and above the input interval
  float inv_x_factor;
  int32_t x_start;       // input interval start
  int32_t y_interval;    // Y of the current interval
  int32_t x_interval;    // X of the current interval
  float start_value;     // y factor x a0 of a non-cyclic profile
  int32_t y_factor_iv;   // the y factor and 1/x factor the current interval started with
  float inv_x_iv;
  float last_input;      // periodic mode
  int32_t offset;        // output offset of the current interval
  CamAutCompData comp;   // the compensation record (jolt time unused)
  CamPolyDataN<kCompSections> own;
  uint32_t comp_step;
};
static_assert(sizeof(CurveBlock) <= 0x7FF, "the instance size fits the type's attribute word");

CurveBlock* curve_of(ParIdWrRec* rec) { return static_cast<CurveBlock*>(rec->fb_instance); }
float par_f32(const CurveBlock* b, unsigned p) { return std::bit_cast<float>(b->par[p]); }
int32_t par_i32(const CurveBlock* b, unsigned p) { return static_cast<int32_t>(b->par[p]); }
void put_f32(CurveBlock* b, unsigned p, float v) { b->par[p] = std::bit_cast<uint32_t>(v); }
void answer_u32(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

bool linear(const CurveBlock* b) { return b->profile == as_cam_poly_data(one_mod_curve); }

// factor x period as an interval, when it fits an i32.
bool interval_of(int32_t factor, int32_t period, int32_t* out) {
  const int64_t v = int64_t{factor} * period;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The input with the additive input: the integer parts added as integers,
// then the fraction.
struct PosPair {
  int32_t i;
  float f;
};
PosPair input_sum(const CurveBlock* b) {
  return {i32_wrap_add(par_i32(b, kCurveAddIn), b->in.integer.value()), *b->in.fraction};
}
double pair_value(PosPair p) { return static_cast<double>(p.i) + static_cast<double>(p.f); }

// The outputs: the relative result r, the absolute result `base` + `value`
// (base the integer part: output offset and additive output).
void put_outputs(CurveBlock* b, float relative, int32_t base, float value) {
  const int32_t rel_i = f32_to_i32_sat(relative);
  b->par[kCurveRelI4] = static_cast<uint32_t>(rel_i);
  put_f32(b, kCurveRelFrac, relative - static_cast<float>(rel_i));
  put_f32(b, kCurveRelR4, relative);
  const int32_t abs_i = f32_to_i32_sat(value);
  b->par[kCurveAbsI4] = static_cast<uint32_t>(i32_wrap_add(base, abs_i));
  put_f32(b, kCurveAbsFrac, value - static_cast<float>(abs_i));
  put_f32(b, kCurveAbsR4, static_cast<float>(base) + value);
  b->par[kCurveOffset] = static_cast<uint32_t>(b->offset);
}

// The factors and intervals of a new interval, from the parameters and the
// profile (the writes keep their products within an i32).
void take_factors(CurveBlock* b) {
  b->y_factor_iv = par_i32(b, kCurveYFactor);
  b->inv_x_iv = b->inv_x_factor;
  b->x_interval = i32_wrap_mul(par_i32(b, kCurveXFactor), b->profile->x_period);
  b->y_interval = i32_wrap_mul(b->y_factor_iv, b->profile->y_period);
}

float profile_at(const CurveBlock* b, float x) { return polynom_function(x, b->profile); }

// Cyclic mode: at most one interval per cycle; the input is clipped to the
// interval it lands in.
void curve_cyclic_fct(void* argument) {
  auto* b = static_cast<CurveBlock*>(argument);
  const PosPair u = input_sum(b);
  float c = static_cast<float>(i32_wrap_sub(u.i, b->x_start)) + u.f;
  if (c >= static_cast<float>(b->x_interval)) {
    b->x_start = i32_wrap_add(b->x_start, b->x_interval);
    b->offset = i32_wrap_add(b->offset, b->y_interval);
    take_factors(b);
    c = std::fmin(static_cast<float>(i32_wrap_sub(u.i, b->x_start)) + u.f,
                  static_cast<float>(b->x_interval));
  } else if (c < 0.0f) {
    take_factors(b);
    b->x_start = i32_wrap_sub(b->x_start, b->x_interval);
    b->offset = i32_wrap_sub(b->offset, b->y_interval);
    c = std::fmax(static_cast<float>(i32_wrap_sub(u.i, b->x_start)) + u.f, 0.0f);
  }
  const float r = static_cast<float>(b->y_factor_iv) * profile_at(b, c * b->inv_x_iv);
  put_outputs(b, r, i32_wrap_add(b->offset, par_i32(b, kCurveAddOut)), r);
}

// Non-cyclic modes over a profile: straight lines with the end slopes
// outside the input interval (below 0 only in mode 1; modes 3 and 4 mirror
// the curve at 0).
void curve_noncyclic_fct(void* argument) {
  auto* b = static_cast<CurveBlock*>(argument);
  const uint32_t mode = b->par[kCurveMode];
  const double u = pair_value(input_sum(b));
  const double v = mode == kModeNonCyclic ? u : std::fabs(u);
  float relative = 0.0f;
  float absolute = 0.0f;
  if (v >= b->x_interval) {
    relative = static_cast<float>(b->y_interval) + b->start_value;
    absolute = relative + static_cast<float>(v - b->x_interval) * b->exit_slope;
  } else if (v < 0.0) {
    relative = b->start_value;
    absolute = b->start_value + static_cast<float>(v) * b->entry_slope;
  } else {
    relative = static_cast<float>(par_i32(b, kCurveYFactor)) * profile_at(b, static_cast<float>(v) * b->inv_x_factor);
    absolute = relative;
  }
  if (mode == kModeOdd && u < 0.0) {
    relative = -relative;
    absolute = -absolute;
  }
  put_outputs(b, relative, par_i32(b, kCurveAddOut), absolute);
}

// Non-cyclic modes over the linear profile: y factor / x factor times the
// input, the relative result clamped to the output interval.
void curve_lin_noncyclic_fct(void* argument) {
  auto* b = static_cast<CurveBlock*>(argument);
  const uint32_t mode = b->par[kCurveMode];
  const double u = pair_value(input_sum(b));
  const float v = static_cast<float>(mode == kModeEven ? std::fabs(u) : u);
  const float e = v * static_cast<float>(par_i32(b, kCurveYFactor)) / static_cast<float>(par_i32(b, kCurveXFactor));
  const float y = static_cast<float>(b->y_interval);
  float lo = 0.0f;
  float hi = y;
  if (mode == kModeOdd) {
    hi = std::fabs(y);
    lo = -hi;
  } else if (y < 0.0f) {
    lo = y;
    hi = 0.0f;
  }
  put_outputs(b, std::fmin(std::fmax(e, lo), hi), par_i32(b, kCurveAddOut), e);
}

// Periodic input: a jump of more than half an input interval is the input's
// wrap, and moves the output by one output interval.
void curve_periodic_in_fct(void* argument) {
  auto* b = static_cast<CurveBlock*>(argument);
  const float c = static_cast<float>(b->in.integer.value()) + *b->in.fraction;
  const float jump = c - b->last_input;
  if (jump < static_cast<float>(b->x_interval / -2)) {
    b->offset = i32_wrap_add(b->offset, b->y_interval);
  } else if (jump > static_cast<float>(b->x_interval / 2)) {
    b->offset = i32_wrap_sub(b->offset, b->y_interval);
  }
  b->last_input = c;
  const float r = static_cast<float>(b->y_factor_iv) * profile_at(b, c * b->inv_x_iv);
  put_outputs(b, r, b->offset, r);
}

// ---- compensation commands ----

bool finite_profile(const CamPoly* polys) {
  for (unsigned k = 0; k < kCompSections; ++k) {
    if (!std::isfinite(polys[k].x_end)) return false;
    for (const float a : polys[k].a)
      if (!std::isfinite(a)) return false;
  }
  return true;
}

// Computes the compensation of record `d` as the block's own profile with
// the given periods: false when it violates a limit. A calculation that
// gives no finite profile (values beyond the R4 range) counts as violated
// and leaves the own profile as it was.
bool compute_own(CurveBlock* b, const CamAutCompData& d, int32_t x_period, int32_t y_period) {
  CamPoly sections[kCompSections] = {};
  const uint16_t code = init_compgear(&d, sections);
  if (!finite_profile(sections)) return false;
  for (unsigned k = 0; k < kCompSections; ++k) b->own.poly[k] = sections[k];
  b->own.x_period = x_period;
  b->own.y_period = y_period;
  b->own.poly_count = kCompSections;
  return code == kCompOk;
}

void comp_end(CurveBlock* b, uint32_t status) {
  b->par[kCurveCompStatus] = status;
  b->el.function = &dummy_fct;
}

// The first cycle after the command only counts; true from the second on.
bool comp_step(CurveBlock* b) { return b->comp_step++ != 0; }

void curve_comp_check_fct(void* argument) {
  auto* b = static_cast<CurveBlock*>(argument);
  if (!comp_step(b)) return;
  const bool ok = compute_own(b, b->comp, par_i32(b, kCurveCompSx), par_i32(b, kCurveCompSy));
  comp_end(b, ok ? kCompDone : kCompSearchFailed);
}

// Step 1 searches the minimum master distance, step 2 computes the profile
// over it, cut to whole units with a margin.
void curve_comp_sx_min_fct(void* argument) {
  auto* b = static_cast<CurveBlock*>(argument);
  if (!comp_step(b)) return;
  if (b->comp_step == 2) {
    float sx = 0.0f;
    // A distance beyond the master distance's range is no result.
    if (sx_min_compgear(&b->comp, &sx) != 0 || !(sx + kSxMinMargin >= 1.0f && sx + kSxMinMargin < 2147483648.0f)) {
      put_f32(b, kCurveCompResult, 0.0f);
      comp_end(b, kCompSearchFailed);
      return;
    }
    put_f32(b, kCurveCompResult, sx);
    return;
  }
  const float sx = std::trunc(par_f32(b, kCurveCompResult) + kSxMinMargin);
  put_f32(b, kCurveCompResult, sx);
  CamAutCompData d = b->comp;
  d.sx = sx;
  const bool ok = compute_own(b, d, f32_to_i32_sat(sx), par_i32(b, kCurveCompSy));
  comp_end(b, ok ? kCompDone : kCompCheckFailed);
}

// Step 1 searches the largest slave distance in the command's direction,
// step 2 computes the profile over it, cut to whole units.
void curve_comp_sy_posneg_max_fct(void* argument) {
  auto* b = static_cast<CurveBlock*>(argument);
  if (!comp_step(b)) return;
  if (b->comp_step == 2) {
    float sy = 0.0f;
    const uint16_t failed = b->par[kCurveCompCmd] == kCmdSyPosMax ? sy_pos_max_compgear(&b->comp, &sy)
                                                                   : sy_neg_max_compgear(&b->comp, &sy);
    if (failed != 0 || !(std::fabs(sy) < 2147483648.0f)) {
      put_f32(b, kCurveCompResult, 0.0f);
      comp_end(b, kCompSearchFailed);
      return;
    }
    put_f32(b, kCurveCompResult, sy);
    return;
  }
  const float sy = std::trunc(par_f32(b, kCurveCompResult));
  put_f32(b, kCurveCompResult, sy);
  CamAutCompData d = b->comp;
  d.sy = sy;
  const bool ok = compute_own(b, d, par_i32(b, kCurveCompSx), f32_to_i32_sat(sy));
  comp_end(b, ok ? kCompDone : kCompCheckFailed);
}

bool comp_busy(const CurveBlock* b) { return b->par[kCurveCompStatus] == kCompBusy; }

// ---- writes ----

// Settings that wait for mode 0: true after the refusal.
bool refused_unless_off(const CurveBlock* b) {
  if (b->par[kCurveMode] == kModeOff) return false;
  pmod_write_error_resp(kErrFbActive, nullptr);
  return true;
}

// The intervals of a mode start: false after error answer 70 (the factor
// whose product with the profile's period leaves the i32 range).
bool mode_intervals(const CurveBlock* b, int32_t* x, int32_t* y) {
  if (!interval_of(par_i32(b, kCurveXFactor), b->profile->x_period, x)) {
    answer_u32(kErrNeededTooHigh, kParIdXFactor);
    return false;
  }
  if (!interval_of(par_i32(b, kCurveYFactor), b->profile->y_period, y)) {
    answer_u32(kErrNeededTooHigh, kParIdYFactor);
    return false;
  }
  return true;
}

// Mode 5 needs no additive values and an input below the input interval
// `x`: false after the refusal.
bool periodic_allowed(const CurveBlock* b, int32_t x) {
  if (par_i32(b, kCurveAddIn) != 0) {
    answer_u32(kErrFbParMissing, kParIdAddIn);
    return false;
  }
  if (par_i32(b, kCurveAddOut) != 0) {
    answer_u32(kErrFbParMissing, kParIdAddOut);
    return false;
  }
  if (static_cast<double>(b->in.integer.value()) + static_cast<double>(*b->in.fraction) >= x) {
    answer_u32(kErrNeededTooLow, kParIdXFactor);
    return false;
  }
  return true;
}

// Modes 1, 3 and 4: the end slopes and start value of the profile.
CycFct start_noncyclic(CurveBlock* b) {
  b->offset = 0;
  b->x_start = 0;
  if (linear(b)) return &curve_lin_noncyclic_fct;
  const float yf = static_cast<float>(par_i32(b, kCurveYFactor));
  const float xf = static_cast<float>(par_i32(b, kCurveXFactor));
  const CamPoly* polys = b->profile->poly;
  b->entry_slope = polys[0].a[1] * yf / xf;
  b->exit_slope = diff_polynom_xe(b->profile->poly_count, polys) * yf / xf;
  b->start_value = yf * polys[0].a[0];
  return &curve_noncyclic_fct;
}

// Mode 2: the interval the input lies in (below 0 the one below).
CycFct start_cyclic(CurveBlock* b) {
  const double u = pair_value(input_sum(b));
  const double n = std::trunc(u / b->x_interval) - (u < 0.0 ? 1.0 : 0.0);
  // Interval start and offset wrap as positions do.
  const auto k = static_cast<int32_t>(static_cast<int64_t>(n));
  b->x_start = i32_wrap_mul(b->x_interval, k);
  b->offset = i32_wrap_mul(b->y_interval, k);
  return &curve_cyclic_fct;
}

CycFct start_periodic(CurveBlock* b) {
  b->offset = 0;
  b->x_start = 0;
  b->last_input = static_cast<float>(b->in.integer.value()) + *b->in.fraction;
  return &curve_periodic_in_fct;
}

void curve_wr_mode(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  if (comp_busy(b)) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  const uint32_t mode = rec_u16(rec);
  if (mode > kModePeriodic) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  CycFct fct = &dummy_fct;
  if (mode != kModeOff) {
    int32_t x = 0;
    int32_t y = 0;
    if (!mode_intervals(b, &x, &y)) return;
    if (mode == kModePeriodic && !periodic_allowed(b, x)) return;
    take_factors(b);
    switch (mode) {
      case kModeCyclic: fct = start_cyclic(b); break;
      case kModePeriodic: fct = start_periodic(b); break;
      default: fct = start_noncyclic(b); break;
    }
  }
  b->par[kCurveMode] = mode;
  b->el.function = fct;
}

void curve_wr_in_parid(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  if (refused_unless_off(b)) return;
  fctblk_wr_pos_input(rec, &b->in);
}

void curve_wr_cam_index(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  if (refused_unless_off(b)) return;
  const uint16_t index = rec_u16(rec);
  const CamPolyData* p = get_curve_fb_data_ptr(static_cast<uint16_t>(b->par[kCurveCamIndex]), b->profile, index);
  if (p == nullptr) return;
  b->profile = index == kCamIndexCurveOwn ? as_cam_poly_data(b->own) : p;
  b->par[kCurveCamIndex] = index;
}

void curve_wr_add(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  if (refused_unless_off(b)) return;
  b->par[rec->fb_par_index] = rec_u32(rec);
}

// The factors whose product with `period` fits an i32.
void factor_range(int32_t period, int32_t* lo, int32_t* hi) {
  *lo = INT32_MIN;
  *hi = INT32_MAX;
  if (period == 0) return;
  const int64_t a = INT32_MIN / int64_t{period};
  const int64_t c = INT32_MAX / int64_t{period};
  *lo = static_cast<int32_t>(period > 0 ? a : c);
  *hi = static_cast<int32_t>(period > 0 ? c : a);
}

// In mode 2 a factor waits for the next interval, whose interval it must
// then fit (42 / 54 with the largest / smallest factor that does).
void curve_wr_x_factor(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  const uint32_t mode = b->par[kCurveMode];
  if (mode != kModeOff && mode != kModeCyclic) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  int32_t lo = 1;
  int32_t hi = INT32_MAX;
  if (mode == kModeCyclic) factor_range(b->profile->x_period, &lo, &hi);
  const int32_t f = rec_i32(rec);
  if (check_range_i4(f, 1, hi) != 0) return;
  b->par[kCurveXFactor] = static_cast<uint32_t>(f);
  b->inv_x_factor = 1.0f / static_cast<float>(f);
}

void curve_wr_y_factor(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  const uint32_t mode = b->par[kCurveMode];
  if (mode != kModeOff && !(mode == kModeCyclic && b->profile->poly[0].a[0] == 0.0f)) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  int32_t lo = INT32_MIN;
  int32_t hi = INT32_MAX;
  if (mode == kModeCyclic) factor_range(b->profile->y_period, &lo, &hi);
  const int32_t f = rec_i32(rec);
  if (check_range_i4(f, lo, hi) != 0) return;
  b->par[kCurveYFactor] = static_cast<uint32_t>(f);
}

// ---- compensation parameters ----

// The slopes at the ends as slave speeds.
void comp_speeds(CurveBlock* b) {
  const float vm = par_f32(b, kCurveCompVm);
  b->comp.vm = vm;
  b->comp.vs = par_f32(b, kCurveCompGradIn) * vm;
  b->comp.ve = par_f32(b, kCurveCompGradOut) * vm;
}

void comp_accelerations(CurveBlock* b) {
  b->comp.a1 = par_f32(b, kCurveCompA1);
  b->comp.a2 = par_f32(b, kCurveCompA2);
  b->comp.inv_a1 = 1.0f / b->comp.a1;
  b->comp.r = b->comp.a1 / b->comp.a2;
}

void curve_wr_comp_sx(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, 1, INT32_MAX) != 0) return;
  b->par[kCurveCompSx] = static_cast<uint32_t>(v);
  b->comp.sx = static_cast<float>(v);
}

void curve_wr_comp_sy(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  const int32_t v = rec_i32(rec);
  b->par[kCurveCompSy] = static_cast<uint32_t>(v);
  b->comp.sy = static_cast<float>(v);
}

// The largest slave speed a compensation may have: 2^31 units per drive
// cycle, in units/s.
float slave_speed_max() { return 2147483648.0f * inv_tc_cycle_time; }

void curve_wr_comp_float(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  const unsigned p = rec->fb_par_index;
  const float v = rec_f32(rec);
  float min = -FLT_MAX;
  float max = FLT_MAX;
  switch (p) {
    case kCurveCompVm:
    case kCurveCompA1:
    case kCurveCompA2: min = kEps; break;
    case kCurveCompVmax: min = 0.0f; max = slave_speed_max(); break;
    case kCurveCompVmin: min = -slave_speed_max(); max = slave_speed_max(); break;
    default: break;  // the gradients: any finite value
  }
  if (check_range_fl(v, min, max) != 0) return;
  put_f32(b, p, v);
  switch (p) {
    case kCurveCompVmax: b->comp.vmax = v; break;
    case kCurveCompVmin: b->comp.vmin = v; break;
    case kCurveCompA1:
    case kCurveCompA2: comp_accelerations(b); break;
    default: comp_speeds(b); break;
  }
}

void curve_wr_comp_cmd(ParIdWrRec* rec) {
  CurveBlock* b = curve_of(rec);
  if (b->par[kCurveMode] != kModeOff || comp_busy(b)) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  const uint32_t cmd = rec_u16(rec);
  CycFct fct = nullptr;
  switch (cmd) {
    case kCmdCheck: fct = &curve_comp_check_fct; break;
    case kCmdSxMin: fct = &curve_comp_sx_min_fct; break;
    case kCmdSyPosMax:
    case kCmdSyNegMax: fct = &curve_comp_sy_posneg_max_fct; break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return;
  }
  b->par[kCurveCompCmd] = cmd;
  b->par[kCurveCompStatus] = kCompBusy;
  put_f32(b, kCurveCompResult, 0.0f);
  b->comp_step = 0;
  b->el.function = fct;
}

void curve_init_fct(void* instance) {
  auto* b = static_cast<CurveBlock*>(instance);
  b->in = {kI4SourceZero, &dummy_r4_zero};
  b->profile = as_cam_poly_data(dummy_mod);
  b->par[kCurveXFactor] = 1;
  b->par[kCurveYFactor] = 1;
  b->inv_x_factor = 1.0f;
  b->y_factor_iv = 1;
  b->inv_x_iv = 1.0f;
  b->par[kCurveCompSx] = 1;
  for (const unsigned p : {kCurveCompGradIn, kCurveCompGradOut, kCurveCompVm, kCurveCompVmax, kCurveCompA1,
                           kCurveCompA2})
    put_f32(b, p, 1.0f);
  b->comp.sx = 1.0f;
  b->comp.vmax = 1.0f;
  comp_speeds(b);
  comp_accelerations(b);
  b->own.x_period = 1;
  b->own.poly_count = kCompSections;
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler curve_handler(unsigned p) {
  switch (p) {
    case kCurveMode: return &curve_wr_mode;
    case kCurveIn: return &curve_wr_in_parid;
    case kCurveCamIndex: return &curve_wr_cam_index;
    case kCurveXFactor: return &curve_wr_x_factor;
    case kCurveYFactor: return &curve_wr_y_factor;
    case kCurveCompCmd: return &curve_wr_comp_cmd;
    case kCurveCompSx: return &curve_wr_comp_sx;
    case kCurveCompSy: return &curve_wr_comp_sy;
    case kCurveAddIn:
    case kCurveAddOut: return &curve_wr_add;
    default: return p >= kCurveCompGradIn && p <= kCurveCompA2 ? &curve_wr_comp_float : nullptr;
  }
}

FctBlkParInfo curve_parinfo[kCurveParameters];

constexpr FctBlkInfo kCurveInfo{curve_parinfo, &curve_init_fct,
                                fctblk_type_attr(kCurveParameters, sizeof(CurveBlock))};

}  // namespace

void curve_block_place_types() {
  fctblk_fill_parinfo(curve_parinfo, kCurveParameters, kFbTypeCurve, &curve_handler);
  fctblk_info_tab[kFbTypeCurve] = &kCurveInfo;
}

}  // namespace drv
