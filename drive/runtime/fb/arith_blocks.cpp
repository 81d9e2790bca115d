// The arithmetic, vector arithmetic and interpolation blocks (see
// arith_blocks.h).
#include "drive/runtime/fb/arith_blocks.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

// Implements three function block types that run cyclically on values picked by ParID: scalar
// arithmetic, vector sum and dot product, and an interpolator that spreads coarse input steps over
// drive cycles. Parameter write handlers check a value, resolve sources to pointers and choose the
// cyclic function; the cyclic functions then only follow those pointers and write results into the
// block's own parameter words. R4 values are kept there as bit patterns, hence these conversions.
// Positions travel as an integer plus a float fraction, so large positions keep their resolution.
// Each init function must run before the handlers, as it points the sources at constant zeros and
// enters the cyclic element whose function the mode handlers later swap.
uint32_t f32_word(float v) { return std::bit_cast<uint32_t>(v); }
float word_f32(uint32_t w) { return std::bit_cast<float>(w); }

// ---- arith ----

inline constexpr unsigned kArithParameters = 8;

enum ArithPar : unsigned {
  kArithMode = 0,
  kArithIn1 = 1,
  kArithIn2 = 2,
  kArithResultI4 = 3,
  kArithResultFrac = 4,
  kArithResultR4 = 5,
  kArithFactor1 = 6,
  kArithFactor2 = 7,
};

enum ArithMode : uint32_t {
  kArithOff = 0,
  kArithAdd = 1,
  kArithSub = 2,
  kArithMul = 3,
  kArithMulAdd = 4,
  kArithDiv = 5,
};

// The smallest denominator magnitude of a division (2^-23).
constexpr float kDivGuard = 1.1920929e-7f;

struct ArithBlock {
  uint32_t par[kArithParameters];
  CycFctEl el;
  IntFloSource in1;
  IntFloSource in2;
};

ArithBlock* arith_of(ParIdWrRec* rec) { return static_cast<ArithBlock*>(rec->fb_instance); }

// The position result of an integer part `s` and a real part `x`: the I4
// result takes s plus x truncated toward zero, the fraction the rest, the
// R4 result s + x.
void arith_put(ArithBlock* b, int32_t s, float x) {
  // The fraction takes the sign of x: s = 5 and x = -1.25 give whole -1, so the I4 result is 4,
  // the fraction -0.25 and the R4 result 3.75.
  const int32_t whole = f32_to_i32_sat(x);
  b->par[kArithResultI4] = static_cast<uint32_t>(i32_wrap_add(s, whole));
  b->par[kArithResultFrac] = f32_word(x - static_cast<float>(whole));
  b->par[kArithResultR4] = f32_word(static_cast<float>(s) + x);
}

float total(const IntFloSource& in) { return static_cast<float>(in.integer.value()) + *in.fraction; }

void arith_add_fct(void* argument) {
  auto* b = static_cast<ArithBlock*>(argument);
  // Integers and fractions are added apart, so the integer sum stays exact where a float of the
  // whole position would lose its low digits. The integer part wraps on overflow.
  arith_put(b, i32_wrap_add(b->in1.integer.value(), b->in2.integer.value()), *b->in1.fraction + *b->in2.fraction);
}

void arith_sub_fct(void* argument) {
  auto* b = static_cast<ArithBlock*>(argument);
  arith_put(b, i32_wrap_sub(b->in1.integer.value(), b->in2.integer.value()), *b->in1.fraction - *b->in2.fraction);
}

// (i1 + f1)(i2 + f2) = i1 i2 + (i2 f1 + i1 f2 + f1 f2).
void arith_mul_fct(void* argument) {
  auto* b = static_cast<ArithBlock*>(argument);
  const int32_t i1 = b->in1.integer.value();
  const int32_t i2 = b->in2.integer.value();
  const float f1 = *b->in1.fraction;
  const float f2 = *b->in2.fraction;
  // For 3.5 x 2.5 the integer product is 6 and x = 2 x 0.5 + 3 x 0.5 + 0.25 = 2.75, which
  // arith_put turns into 8 and 0.75.
  const float x = static_cast<float>(i2) * f1 + static_cast<float>(i1) * f2 + f1 * f2;
  arith_put(b, i32_wrap_mul(i1, i2), x);
}

// Only the R4 result; the I4 results keep their values.
void arith_muladd_fct(void* argument) {
  auto* b = static_cast<ArithBlock*>(argument);
  // Both inputs are collapsed to float here, so large integer parts are rounded before the factors
  // apply.
  const float r = total(b->in2) * word_f32(b->par[kArithFactor2]) + total(b->in1) * word_f32(b->par[kArithFactor1]);
  b->par[kArithResultR4] = f32_word(r);
}

// Only the R4 result; a denominator nearer 0 than 2^-23 divides as 2^-23
// of its sign.
void arith_div_fct(void* argument) {
  auto* b = static_cast<ArithBlock*>(argument);
  float d = total(b->in2);
  // A zero denominator counts as positive: 1 / 0 gives 8388608 instead of infinity.
  if (std::fabs(d) < kDivGuard) d = d >= 0.0f ? kDivGuard : -kDivGuard;
  b->par[kArithResultR4] = f32_word(total(b->in1) / d);
}

// A null result means an unknown mode, which is how arith_wr_mode checks the range; mode 0 gets a
// real function that leaves the results standing.
CycFct arith_mode_fct(uint32_t mode) {
  switch (mode) {
    case kArithOff: return &dummy_fct;
    case kArithAdd: return &arith_add_fct;
    case kArithSub: return &arith_sub_fct;
    case kArithMul: return &arith_mul_fct;
    case kArithMulAdd: return &arith_muladd_fct;
    case kArithDiv: return &arith_div_fct;
    default: return nullptr;
  }
}

void arith_wr_mode(ParIdWrRec* rec) {
  const uint32_t mode = rec_u16(rec);
  const CycFct fct = arith_mode_fct(mode);
  if (fct == nullptr) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  ArithBlock* b = arith_of(rec);
  b->par[kArithMode] = mode;
  b->el.function = fct;
}

void arith_wr_in_parid(ParIdWrRec* rec, IntFloSource* in) {
  const uint16_t parid = rec_u16(rec);
  // The lookup goes into a local first, so a ParID that can't be resolved leaves the running
  // source and the stored parameter as they were.
  IntFloSource source{};
  if (get_intflo_ptr(&source, parid) != 0) return;
  *in = source;
  // fb_par_index is the number of the parameter being written, which lets one function serve both
  // inputs and, in arith_wr_k, both factors.
  arith_of(rec)->par[rec->fb_par_index] = parid;
}
void arith_wr_in1_parid(ParIdWrRec* rec) { arith_wr_in_parid(rec, &arith_of(rec)->in1); }
void arith_wr_in2_parid(ParIdWrRec* rec) { arith_wr_in_parid(rec, &arith_of(rec)->in2); }

// The factors are stored as they come.
void arith_wr_k(ParIdWrRec* rec) { arith_of(rec)->par[rec->fb_par_index] = rec_u32(rec); }

void arith_init_fct(void* instance) {
  auto* b = static_cast<ArithBlock*>(instance);
  // The cyclic functions dereference the sources unchecked, so a block whose mode is set before
  // its inputs must already have something to read.
  b->in1 = b->in2 = {kI4SourceZero, &dummy_r4_zero};
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler arith_handler(unsigned p) {
  switch (p) {
    case kArithMode: return &arith_wr_mode;
    case kArithIn1: return &arith_wr_in1_parid;
    case kArithIn2: return &arith_wr_in2_parid;
    case kArithFactor1:
    case kArithFactor2: return &arith_wr_k;
    default: return nullptr;
  }
}

// ---- varith ----

inline constexpr unsigned kVarithParameters = 17;
inline constexpr unsigned kVarithElements = 5;

enum VarithPar : unsigned {
  kVarithMode = 0,
  kVarithDimension = 1,
  kVarithA = 2,       // ..6
  kVarithB = 7,       // ..11
  kVarithResult = 12, // ..16
};

// Value 2 is not a mode, and varith_wr_mode refuses it.
enum VarithMode : uint32_t {
  kVarithOff = 0,
  kVarithSum = 1,
  kVarithDot = 3,
};

struct VarithBlock {
  uint32_t par[kVarithParameters];
  CycFctEl el;
  const float* a[kVarithElements];
  const float* b[kVarithElements];
};

VarithBlock* varith_of(ParIdWrRec* rec) { return static_cast<VarithBlock*>(rec->fb_instance); }

void varith_add_fct(void* argument) {
  auto* v = static_cast<VarithBlock*>(argument);
  // Only the first elements up to the dimension are written; after the dimension is lowered, the
  // results above it keep their last values.
  for (unsigned j = 0; j < v->par[kVarithDimension]; ++j)
    v->par[kVarithResult + j] = f32_word(*v->a[j] + *v->b[j]);
}

void varith_dot_fct(void* argument) {
  auto* v = static_cast<VarithBlock*>(argument);
  float sum = 0.0f;
  for (unsigned j = 0; j < v->par[kVarithDimension]; ++j) sum += *v->a[j] * *v->b[j];
  // The dot product fills the first result word only. For (1, 2) and (3, 4) it is 3 + 8 = 11.
  v->par[kVarithResult] = f32_word(sum);
}

void varith_wr_mode(ParIdWrRec* rec) {
  const uint32_t mode = rec_u16(rec);
  CycFct fct = nullptr;
  if (mode == kVarithOff) fct = &dummy_fct;
  if (mode == kVarithSum) fct = &varith_add_fct;
  if (mode == kVarithDot) fct = &varith_dot_fct;
  if (fct == nullptr) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  VarithBlock* v = varith_of(rec);
  v->par[kVarithMode] = mode;
  v->el.function = fct;
}

void varith_wr_dimension(ParIdWrRec* rec) {
  const uint32_t n = rec_u16(rec);
  // The loops use the dimension as their bound without a further check, so this limit is what
  // keeps them inside a, b and the result words.
  if (check_range_ui4(n, 1, kVarithElements) != 0) return;
  varith_of(rec)->par[kVarithDimension] = n;
}

void varith_wr_in_parid(ParIdWrRec* rec) {
  VarithBlock* v = varith_of(rec);
  const uint16_t parid = rec_u16(rec);
  const float* source = nullptr;
  if (get_r4_ptr_rd(&source, parid) != 0) return;
  // Parameters 2 to 6 select a[0] to a[4] and 7 to 11 select b[0] to b[4]; parameter 8, for
  // instance, sets b[1].
  const unsigned p = rec->fb_par_index;
  (p < kVarithB ? v->a[p - kVarithA] : v->b[p - kVarithB]) = source;
  v->par[p] = parid;
}

void varith_init_fct(void* instance) {
  auto* v = static_cast<VarithBlock*>(instance);
  v->par[kVarithDimension] = 1;
  // All five pairs are set, not just the one in use, so raising the dimension before the inputs
  // are written adds zeros rather than following null pointers.
  for (unsigned j = 0; j < kVarithElements; ++j) v->a[j] = v->b[j] = &dummy_r4_zero;
  enter_cycfct_el(&v->el, &dummy_fct, v);
}

ParIdWrHandler varith_handler(unsigned p) {
  if (p == kVarithMode) return &varith_wr_mode;
  if (p == kVarithDimension) return &varith_wr_dimension;
  // Modes and dimension are handled above, so this leaves parameters 2 to 11; the results have no
  // write handler.
  if (p < kVarithResult) return &varith_wr_in_parid;
  return nullptr;
}

// ---- ipl ----

inline constexpr unsigned kIplParameters = 8;

enum IplPar : unsigned {
  kIplMode = 0,
  kIplIn = 1,
  kIplCycleTime = 2,
  kIplExtrapolationTime = 3,
  kIplResultI4 = 4,
  kIplResultFrac = 5,
  kIplResultR4 = 6,
  kIplEventIn = 7,
};

enum IplMode : uint32_t {
  kIplOff = 0,
  kIplLinear = 1,
  kIplParabolic = 2,
  kIplThirdOrder = 4,
};

enum IplState : int32_t {
  kIplIdle = 0,
  kIplInterpolating = 1,
  kIplExtrapolating = 2,
};

constexpr uint32_t kIplTimeMax = 50000000;  // µs
constexpr float kIplLagShare = 0.2f;         // of the remaining lag taken into a new step

// n, inv_n and k belong together and are set together from the input cycle time, which can't be
// written while the block runs. The output position has no field of its own: the cyclic function
// reads it back from the result parameters.
struct IplBlock {
  uint32_t par[kIplParameters];
  CycFctEl el;
  IntFloSource in;
  int32_t last_int;  // last input
  float last_frac;
  float v;           // step per cycle
  float c;           // step change per cycle
  int32_t n;         // input cycle over drive cycle, N
  float inv_n;       // 1/N
  float k;           // (3 - 1/N) / 2
  int32_t e;         // extrapolation cycles, E
  int32_t counter;   // cycles since the last new input
  int32_t state;     // IplState
  I4Source event;
  int32_t last_event;
};

IplBlock* ipl_of(ParIdWrRec* rec) { return static_cast<IplBlock*>(rec->fb_instance); }

// trunc(0.5 + t / tc) in drive cycles, exact in integers.
int32_t drive_cycles(uint32_t t_us) {
  // A cycle time of 0 is taken as 1 µs to avoid dividing by zero. With a 2000 µs drive cycle, 5000
  // µs gives 12000 / 4000 = 3 cycles and 4900 µs gives 2.
  const uint64_t tc = tc_cycle_time_us != 0 ? tc_cycle_time_us : 1;
  return static_cast<int32_t>((2 * uint64_t{t_us} + tc) / (2 * tc));
}

void ipl_cycl_fct(void* argument) {
  auto* b = static_cast<IplBlock*>(argument);
  const int32_t i = b->in.integer.value();
  const float f = *b->in.fraction;
  const int32_t ev = b->event.value();
  const auto o_i = static_cast<int32_t>(b->par[kIplResultI4]);
  const float o_f = word_f32(b->par[kIplResultFrac]);
  const auto n = static_cast<float>(b->n);
  // Without an event ParID a new input is recognised by its change, so a repeated equal value
  // doesn't count as new. With one, any change of the event value marks the input as new, even if
  // it is equal.
  const bool fresh = b->par[kIplEventIn] == 0 ? (i != b->last_int || f != b->last_frac) : ev != b->last_event;
  float step = 0.0f;
  if (fresh) {
    // The input increment spread over N cycles, plus a fifth of the lag
    // still left; from extrapolation, the whole distance to the input.
    const float lag = static_cast<float>(i32_wrap_sub(i, o_i)) + f - o_f;
    float g = 0.0f;
    if (b->state != kIplExtrapolating) {
      const float rest = static_cast<float>(i32_wrap_sub(b->last_int, o_i)) + b->last_frac - o_f;
      // With N = 4, last input 100, new input 108 and output 99, rest is 1 and g = (8 + 0.2) / 4 =
      // 2.05 per cycle. Integers are subtracted before the conversion to float, which keeps
      // precision and lets the position wrap.
      g = (static_cast<float>(i32_wrap_sub(i, b->last_int)) + f - b->last_frac + rest * kIplLagShare) / n;
    } else {
      g = lag / n;
    }
    switch (b->par[kIplMode]) {
      // c stays at the 0 set by ipl_start in this mode, so each step equals g.
      case kIplLinear: b->v = g; break;
      // The step changes evenly and reaches g after N cycles.
      case kIplParabolic: b->c = (g - b->v) / n; break;
      // c is zero when the lag equals v x N x k, that is 5.5 steps for N = 4, where k is 1.375; a
      // larger lag raises the step and a smaller one lowers it.
      default: b->c = (lag / n - b->v * b->k) / n; break;
    }
    step = b->v + b->c;
    // The last input may only be replaced after g is computed, since rest and the increment both
    // refer to the previous one.
    b->last_int = i;
    b->last_frac = f;
    b->counter = 1;
    b->state = kIplInterpolating;
    b->last_event = ev;
  } else if (b->state != kIplIdle) {
    // Half an input cycle of delay is tolerated before the state changes: for N = 4 it does so at
    // counter 6. The output moves on either way; the state only decides how the next new input is
    // taken up.
    if (b->counter >= b->n + b->n / 2) b->state = kIplExtrapolating;
    // The new input's own cycle counts as the first, so N = 4 and E = 2 give six steps in all
    // before the output stops.
    if (b->counter < b->n + b->e) {
      b->counter = i32_wrap_add(b->counter, 1);
      step = b->v + b->c;
    } else {
      // No new input for N + E cycles: the output stands.
      b->c = 0.0f;
      b->counter = 1;
      b->state = kIplIdle;
    }
  } else {
    b->counter = i32_wrap_add(b->counter, 1);
    // In the idle state v and c are both 0, so this step is 0 and the output holds.
    step = b->v + b->c;
  }
  b->v = step;
  const float t = step + o_f;
  // Whole units move from the fraction into the integer: fraction 0.75 plus step 2.5 is 3.25,
  // which adds 3 and leaves 0.25 for the next cycle.
  const int32_t whole = f32_to_i32_sat(t);
  const int32_t out_int = i32_wrap_add(o_i, whole);
  const float out_frac = t - static_cast<float>(whole);
  b->par[kIplResultI4] = static_cast<uint32_t>(out_int);
  b->par[kIplResultFrac] = f32_word(out_frac);
  b->par[kIplResultR4] = f32_word(static_cast<float>(out_int) + out_frac);
}

// Input, timing and event settings wait for mode 0.
bool ipl_running(const IplBlock* b) {
  if (b->par[kIplMode] == kIplOff) return false;
  // The error response is written here, so callers only have to return when this gives true.
  pmod_write_error_resp(kErrFbActive, nullptr);
  return true;
}

void ipl_start(IplBlock* b) {
  const int32_t i = b->in.integer.value();
  const float f = *b->in.fraction;
  const int32_t whole = f32_to_i32_sat(f);
  b->last_int = i;
  b->last_frac = f;
  // The output starts on the input, so switching on causes no jump. The input's fraction may
  // exceed 1: 10 and 1.25 become 11 and 0.25.
  b->par[kIplResultI4] = static_cast<uint32_t>(i32_wrap_add(i, whole));
  b->par[kIplResultFrac] = f32_word(f - static_cast<float>(whole));
  b->par[kIplResultR4] = f32_word(static_cast<float>(i) + f);
  b->v = b->c = 0.0f;
  b->counter = 0;
  b->state = kIplIdle;
  // Taking the present event value as already seen keeps the first cycle from treating an old
  // event as a new input.
  b->last_event = b->event.value();
}

void ipl_wr_mode(ParIdWrRec* rec) {
  IplBlock* b = ipl_of(rec);
  const uint32_t mode = rec_u16(rec);
  // A running block changes its mode only through mode 0.
  if (b->par[kIplMode] != kIplOff) {
    if (mode != kIplOff) {
      pmod_write_error_resp(kErrFbActive, nullptr);
      return;
    }
    // Switching off leaves the results at their last values; the next start overwrites them from
    // the input.
    b->par[kIplMode] = kIplOff;
    b->el.function = &dummy_fct;
    return;
  }
  if (mode == kIplOff) return;
  if (mode != kIplLinear && mode != kIplParabolic && mode != kIplThirdOrder) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  // The state must be set up before the cyclic function is installed, or that function would
  // continue from the values of an earlier run.
  ipl_start(b);
  b->par[kIplMode] = mode;
  b->el.function = &ipl_cycl_fct;
}

void ipl_wr_in_parid(ParIdWrRec* rec) {
  IplBlock* b = ipl_of(rec);
  if (ipl_running(b)) return;
  const uint16_t parid = rec_u16(rec);
  IntFloSource source{};
  if (get_intflo_ptr(&source, parid) != 0) return;
  b->in = source;
  b->par[kIplIn] = parid;
}

void ipl_wr_cycle_time(ParIdWrRec* rec) {
  IplBlock* b = ipl_of(rec);
  if (ipl_running(b)) return;
  const uint32_t t = rec_u32(rec);
  if (check_range_ui4(t, tc_cycle_time_us, kIplTimeMax) != 0) return;
  b->par[kIplCycleTime] = t;
  // The lower limit of one drive cycle keeps N at 1 or more, which the divisions by N rely on. For
  // 8000 µs at a 2000 µs drive cycle, N is 4, inv_n 0.25 and k 1.375.
  b->n = drive_cycles(t);
  b->inv_n = 1.0f / static_cast<float>(b->n);
  b->k = (3.0f - b->inv_n) * 0.5f;
}

void ipl_wr_extrapolation_time(ParIdWrRec* rec) {
  IplBlock* b = ipl_of(rec);
  if (ipl_running(b)) return;
  const uint32_t t = rec_u32(rec);
  if (check_range_ui4(t, 0, kIplTimeMax) != 0) return;
  b->par[kIplExtrapolationTime] = t;
  // Times under half a drive cycle round to E = 0, and the output then stops N cycles after the
  // last new input.
  b->e = drive_cycles(t);
}

void ipl_wr_ev_parid(ParIdWrRec* rec) {
  IplBlock* b = ipl_of(rec);
  if (ipl_running(b)) return;
  uint16_t stored = 0;
  if (check_set_id_ptr_rd(ParIdDataType::f32, rec_u16(rec), &stored, &b->event, nullptr) == nullptr) return;
  // A stored 0 returns the block to detecting new input by its change.
  b->par[kIplEventIn] = stored;
}

void ipl_init_fct(void* instance) {
  auto* b = static_cast<IplBlock*>(instance);
  b->in = {kI4SourceZero, &dummy_r4_zero};
  b->event = kI4SourceZero;
  b->par[kIplCycleTime] = tc_cycle_time_us;
  // These match an input cycle of one drive cycle, where k = (3 - 1) / 2 = 1, so the block can run
  // before a cycle time is written.
  b->n = 1;
  b->inv_n = 1.0f;
  b->k = 1.0f;
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler ipl_handler(unsigned p) {
  switch (p) {
    case kIplMode: return &ipl_wr_mode;
    case kIplIn: return &ipl_wr_in_parid;
    case kIplCycleTime: return &ipl_wr_cycle_time;
    case kIplExtrapolationTime: return &ipl_wr_extrapolation_time;
    case kIplEventIn: return &ipl_wr_ev_parid;
    default: return nullptr;
  }
}

// ---- the type records ----

FctBlkParInfo arith_parinfo[kArithParameters];
FctBlkParInfo varith_parinfo[kVarithParameters];
FctBlkParInfo ipl_parinfo[kIplParameters];

constexpr FctBlkInfo kArithInfo{arith_parinfo, &arith_init_fct,
                                fctblk_type_attr(kArithParameters, sizeof(ArithBlock))};
constexpr FctBlkInfo kVarithInfo{varith_parinfo, &varith_init_fct,
                                 fctblk_type_attr(kVarithParameters, sizeof(VarithBlock))};
constexpr FctBlkInfo kIplInfo{ipl_parinfo, &ipl_init_fct, fctblk_type_attr(kIplParameters, sizeof(IplBlock))};

}  // namespace

void arith_blocks_place_types() {
  // The type records hold pointers to these tables, so the tables are filled before the records
  // are entered in fctblk_info_tab.
  fctblk_fill_parinfo(arith_parinfo, kArithParameters, kFbTypeArith, &arith_handler);
  fctblk_fill_parinfo(varith_parinfo, kVarithParameters, kFbTypeVarith, &varith_handler);
  fctblk_fill_parinfo(ipl_parinfo, kIplParameters, kFbTypeIpl, &ipl_handler);
  fctblk_info_tab[kFbTypeArith] = &kArithInfo;
  fctblk_info_tab[kFbTypeVarith] = &kVarithInfo;
  fctblk_info_tab[kFbTypeIpl] = &kIplInfo;
}

}  // namespace drv
