// The multiplexer block (see mux_block.h).
#include "drive/runtime/fb/mux_block.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

inline constexpr unsigned kMuxParameters = 25;
inline constexpr unsigned kMuxInputs = 16;

enum MuxPar : unsigned {
  kMuxMode = 0,
  kMuxSelector = 1,
  kMuxSelectorMax = 2,
  kMuxOutI4 = 3,
  kMuxOutFrac = 4,
  kMuxOffsetI4 = 5,
  kMuxOffsetFrac = 6,
  kMuxIn0 = 7,  // ..22
  kMuxGradient = 23,  // units/s
  kMuxRampTime = 24,  // us
};

enum MuxMode : uint32_t {
  kMuxOff = 0,
  kMuxPlain = 1,     // the selected input as it is
  kMuxKeep = 2,      // the offset of a switch stays
  kMuxGradientRamp = 3,  // it ramps to 0 at the gradient
  kMuxTimeRamp = 4,  // it ramps to 0 over the ramp time
};

constexpr uint32_t kMuxSelectorLimit = 15;
constexpr float kMuxGradientMin = 1.1920929e-7f;  // units/s
constexpr float kR4Max = std::numeric_limits<float>::max();
constexpr uint32_t kMuxRampTimeMax = 0x7FFFFFFF;  // us

struct MuxBlock {
  uint32_t par[kMuxParameters];
  CycFctEl el;
  I4Source selector;
  uint32_t selected;  // input index of the last switch
  float inv_step;     // 1 / (gradient x tc): ramp cycles per unit of offset
  float dec_int;      // per-cycle step of the offset's integer part, as an R4
  float dec_frac;     // per-cycle step of its fraction
  int32_t off_int;    // remaining offset: integer part
  float acc;          // integer steps taken but not yet whole units
  float off_frac;     // remaining offset: fraction
  uint32_t cycles;    // ramp cycles remaining
  IntFloSource in[kMuxInputs];
};

MuxBlock* mux_of(ParIdWrRec* rec) { return static_cast<MuxBlock*>(rec->fb_instance); }
float word_f32(uint32_t w) { return std::bit_cast<float>(w); }
uint32_t f32_word(float v) { return std::bit_cast<uint32_t>(v); }

// The selector as an unsigned 32-bit value, at most the maximum selector
// value (a negative selector selects the maximum).
uint32_t mux_select(const MuxBlock* b) {
  const auto s = static_cast<uint32_t>(b->selector.value());
  return s < b->par[kMuxSelectorMax] ? s : b->par[kMuxSelectorMax];
}

// Output = input s + the present offset, integer part and fraction each on
// their own: an R4 input (integer 0, the whole value as its fraction) comes
// out whole in the R4 output. The ramp's integer steps not yet whole units
// are taken off the fraction.
void mux_put(MuxBlock* b, uint32_t s) {
  const IntFloSource& in = b->in[s];
  const float off_frac = b->off_frac - b->acc;
  b->par[kMuxOutI4] = static_cast<uint32_t>(i32_wrap_add(in.integer.value(), b->off_int));
  b->par[kMuxOutFrac] = f32_word(*in.fraction + off_frac);
  b->par[kMuxOffsetI4] = static_cast<uint32_t>(b->off_int);
  b->par[kMuxOffsetFrac] = f32_word(off_frac);
}

void mux_clear_offset(MuxBlock* b) {
  b->off_int = 0;
  b->off_frac = 0.0f;
  b->acc = 0.0f;
  b->cycles = 0;
  b->par[kMuxOffsetI4] = 0;
  b->par[kMuxOffsetFrac] = 0;
}

// A switch to input s: the offset that keeps the output where it is.
void mux_take_offset(MuxBlock* b, uint32_t s) {
  const IntFloSource& in = b->in[s];
  b->off_int = i32_wrap_sub(static_cast<int32_t>(b->par[kMuxOutI4]), in.integer.value());
  b->off_frac = word_f32(b->par[kMuxOutFrac]) - *in.fraction;
  b->acc = 0.0f;
  b->selected = s;
}

void mux_cycl_fct_std(void* argument) {
  auto* b = static_cast<MuxBlock*>(argument);
  mux_put(b, mux_select(b));
}

void mux_cycl_fct_komp(void* argument) {
  auto* b = static_cast<MuxBlock*>(argument);
  const uint32_t s = mux_select(b);
  if (s != b->selected) mux_take_offset(b, s);
  mux_put(b, s);
}

// Cycles of the ramp of the present offset: trunc(x + 0.5) + 1 with x the
// offset over the step per cycle (mode 3) or the ramp time in drive cycles
// (mode 4).
uint32_t mux_ramp_cycles(const MuxBlock* b) {
  if (b->par[kMuxMode] == kMuxGradientRamp) {
    const float x = std::fabs(static_cast<float>(b->off_int) + b->off_frac) * b->inv_step;
    const int32_t n = f32_to_i32_sat(x + 0.5f);
    return n < INT32_MAX ? static_cast<uint32_t>(n) + 1 : static_cast<uint32_t>(INT32_MAX);
  }
  const uint64_t tc = tc_cycle_time_us != 0 ? tc_cycle_time_us : 1;
  return static_cast<uint32_t>((2 * uint64_t{b->par[kMuxRampTime]} + tc) / (2 * tc)) + 1;
}

// One step of the ramp, the first in the cycle of the switch; the last one
// leaves the offset exactly 0.
void mux_cycl_fct_ramp(void* argument) {
  auto* b = static_cast<MuxBlock*>(argument);
  const uint32_t s = mux_select(b);
  if (s != b->selected) {
    mux_take_offset(b, s);
    b->cycles = mux_ramp_cycles(b);
    const auto n = static_cast<float>(b->cycles);
    b->dec_int = static_cast<float>(b->off_int) / n;
    b->dec_frac = b->off_frac / n;
  }
  if (b->cycles != 0) {
    b->acc += b->dec_int;
    const int32_t whole = f32_to_i32_sat(b->acc);
    b->off_int = i32_wrap_sub(b->off_int, whole);
    b->acc -= static_cast<float>(whole);
    b->off_frac -= b->dec_frac;
    if (--b->cycles == 0) mux_clear_offset(b);
  }
  mux_put(b, s);
}

void mux_wr_mode(ParIdWrRec* rec) {
  MuxBlock* b = mux_of(rec);
  const uint32_t mode = rec_u16(rec);
  CycFct fct = nullptr;
  switch (mode) {
    case kMuxOff: fct = &dummy_fct; break;
    case kMuxPlain: fct = &mux_cycl_fct_std; break;
    case kMuxKeep: fct = &mux_cycl_fct_komp; break;
    case kMuxGradientRamp:
    case kMuxTimeRamp: fct = &mux_cycl_fct_ramp; break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      return;
  }
  if (mode != kMuxOff) mux_clear_offset(b);
  if (mode >= kMuxKeep) b->selected = mux_select(b);
  b->par[kMuxMode] = mode;
  b->el.function = fct;
}

void mux_wr_selector_parid(ParIdWrRec* rec) { fctblk_wr_i4_input(rec, &mux_of(rec)->selector); }

void mux_wr_selector_max(ParIdWrRec* rec) {
  const uint32_t v = rec_u16(rec);
  if (check_range_ui4(v, 0, kMuxSelectorLimit) != 0) return;
  mux_of(rec)->par[kMuxSelectorMax] = v;
}

void mux_wr_in_parid(ParIdWrRec* rec) { fctblk_wr_pos_input(rec, &mux_of(rec)->in[rec->fb_par_index - kMuxIn0]); }

void mux_set_gradient(MuxBlock* b, float gradient) {
  b->par[kMuxGradient] = f32_word(gradient);
  b->inv_step = 1.0f / (gradient * tc_cycle_time);
}

void mux_wr_offset_k(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kMuxGradientMin, kR4Max) != 0) return;
  mux_set_gradient(mux_of(rec), v);
}

void mux_wr_offset_t(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 0, kMuxRampTimeMax) != 0) return;
  mux_of(rec)->par[kMuxRampTime] = v;
}

void mux_init_fct(void* instance) {
  auto* b = static_cast<MuxBlock*>(instance);
  b->selector = kI4SourceZero;
  for (IntFloSource& in : b->in) in = {kI4SourceZero, &dummy_r4_zero};
  mux_set_gradient(b, kR4Max);
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler mux_handler(unsigned p) {
  switch (p) {
    case kMuxMode: return &mux_wr_mode;
    case kMuxSelector: return &mux_wr_selector_parid;
    case kMuxSelectorMax: return &mux_wr_selector_max;
    case kMuxGradient: return &mux_wr_offset_k;
    case kMuxRampTime: return &mux_wr_offset_t;
    default: return p >= kMuxIn0 && p < kMuxIn0 + kMuxInputs ? &mux_wr_in_parid : nullptr;
  }
}

FctBlkParInfo mux_parinfo[kMuxParameters];

constexpr FctBlkInfo kMuxInfo{mux_parinfo, &mux_init_fct, fctblk_type_attr(kMuxParameters, sizeof(MuxBlock))};

}  // namespace

void mux_block_place_types() {
  fctblk_fill_parinfo(mux_parinfo, kMuxParameters, kFbTypeMux, &mux_handler);
  fctblk_info_tab[kFbTypeMux] = &kMuxInfo;
}

}  // namespace drv
