// The signal generator: its ParIDs, its step and its waveforms.
#include "drive/ident/siggen.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "drive/ident/pident.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

namespace id = parid::id;

// The figures at the standard cycle of 400 us with two steps per cycle:
// steps per second, the lowest frequency that still gives a period of at
// most 2^23 steps, and pi and 2 pi times the step time per Hz.
constexpr uint32_t kStandardCycleUs = 400;
constexpr float kStepRate = 5000.0f;
constexpr float kFreqMin = 0.00059604645f;
constexpr float kPiStep = 0.00062831852f;
constexpr float kTwoPiStep = 0.00125663704f;
constexpr float kTwoPi = 6.2831855f;

// Frequencies of ParIDs 814, 1117 and 1118, in Hz.
constexpr float kFreqMax = 5000.0f;
// Amplitude and offset.
constexpr float kLevelMax = 1.7014117e38f;

constexpr float kChirpStartFreq = 10.0f;
constexpr float kChirpStopFreq = 100.0f;

// The PRBS feedback taps per order, indexed by order - 2: tap 1, tap 2,
// tap 3 and the mask that lets taps 2 and 3 take part. Each order gives a
// sequence of maximal length, 2^order - 1 bits.
constexpr size_t kPrbsRows = kSigGenPrbsOrderMax - kSigGenPrbsOrderMin + 1;
constexpr std::array<uint32_t, kPrbsRows> ORDER_PSNRD2 = {0, 0, 2, 2, 4, 3, 6, 4, 6, 8, 10, 11, 12, 13, 14};
constexpr std::array<uint32_t, kPrbsRows> ORDER_PSNRD3 = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 10, 11, 0, 12};
constexpr std::array<uint32_t, kPrbsRows> ORDER_PSNRD4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 7, 1, 0, 3};
constexpr std::array<uint32_t, kPrbsRows> ORDER_PSNRD5 = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1};

SigGenState& sg() { return glax->siggen; }

// The drive cycle against the standard one: 1 at 400 us (and while the
// module has no cycle time).
float cycle_scale() {
  return tc_cycle_time_us != 0 ? static_cast<float>(tc_cycle_time_us) / static_cast<float>(kStandardCycleUs)
                               : 1.0f;
}

bool hook_is(void (*fn)()) { return glax->sched.ident_tune == fn; }

uint32_t bit(uint32_t word, int32_t n) { return (word >> static_cast<uint32_t>(n)) & 1u; }

// Output bit and first tap from the order as the field holds it.
void derive_out_bit(SigGenState& g) {
  const auto order = static_cast<int32_t>(g.sg_prbs_order);
  size_t row = 0;
  if (order == 1) {
    g.sg_lfsr_out_bit = 0;
  } else {
    g.sg_lfsr_out_bit = order - 1;
    if (order - 1 > 1 && static_cast<size_t>(order - 2) < kPrbsRows) row = static_cast<size_t>(order - 2);
  }
  g.sg_lfsr_tap1 = static_cast<int32_t>(ORDER_PSNRD2[row]);
}

bool prbs_order_valid(const SigGenState& g) {
  return g.sg_prbs_order >= kSigGenPrbsOrderMin && g.sg_prbs_order <= kSigGenPrbsOrderMax;
}

void set_period(SigGenState& g, float f) {
  const float scale = cycle_scale();
  int32_t n = kSigGenPeriodMax;
  float frac = kSigGenPeriodMaxFrac;
  if (f > kFreqMin / scale) {
    n = f32_to_i32_sat(kStepRate / scale / f);
    // Below the step rate (a slower cycle) a period is at least one step.
    if (n < 1) n = 1;
    frac = 1.0f / static_cast<float>(n);
  }
  g.sg_period = n;
  g.sg_period_frac = frac;
  g.sg_saw_slope = g.sg_amplitude * g.sg_period_frac;
}

void set_chirp_start(SigGenState& g, float f) {
  const float scale = cycle_scale();
  g.sg_chirp_f_start = f;
  g.sg_chirp_c0 = f * (kPiStep * scale);
  g.sg_chirp_c1 = f * (kTwoPiStep * scale);
}

void set_chirp_stop(SigGenState& g, float f) {
  g.sg_chirp_f_stop = f;
  g.sg_chirp_c2 = f * (kPiStep * cycle_scale());
}

void set_type(SigGenState& g, uint32_t type) {
  static constexpr std::array<void (*)(), 6> kWaveforms = {
      &signalgen_sinus, &signalgen_rechteck, &signalgen_psrnd,
      &signalgen_saegez, &signalgen_chirp, &signalgen_chirp_trapez};
  if (type == kSigGenPrbs && !prbs_order_valid(g)) {
    // No order written yet: the register has no output bit to send.
    const uint32_t info = id::siggen_prbs_order;
    pmod_write_error_resp(kErrParMissing, &info);
    return;
  }
  g.sg_type = type;
  if (type == kSigGenOff) {
    g.sg_output = 0.0f;
    if (hook_is(&signalgen)) glax->sched.ident_tune = &drv_empty_fct;
    return;
  }
  g.sg_wave_fn = kWaveforms[type - 1];
  // A hook that another run holds stays; that run steps the generator.
  if (hook_is(&drv_empty_fct)) glax->sched.ident_tune = &signalgen;
  g.sg_step = 0;
}

void set_prbs_order(SigGenState& g, uint32_t order) {
  const size_t row = order - kSigGenPrbsOrderMin;
  g.sg_prbs_order = order;
  g.sg_lfsr_out_bit = static_cast<int32_t>(order) - 1;
  g.sg_lfsr_tap1 = static_cast<int32_t>(ORDER_PSNRD2[row]);
  g.sg_lfsr_tap2 = static_cast<int32_t>(ORDER_PSNRD3[row]);
  g.sg_lfsr_tap3 = static_cast<int32_t>(ORDER_PSNRD4[row]);
  g.sg_lfsr_tap_mask = ORDER_PSNRD5[row];
  g.sg_lfsr = kSigGenLfsrStart;
}

// The chirp's phase at step k, and the frequency it has reached.
float chirp_phase(const SigGenState& g) {
  const int32_t k = g.sg_step;
  const float a = g.sg_period_frac;
  // k x k in 64 bits: a period of up to 2^23 steps.
  const float kk = static_cast<float>(int64_t{k} * k);
  const float fk = static_cast<float>(k);
  glax->pident.exc_f_actual = g.sg_chirp_f_start + a * (fk * (g.sg_chirp_f_stop - g.sg_chirp_f_start));
  return (g.sg_chirp_c2 - g.sg_chirp_c0) * (kk * a) + fk * g.sg_chirp_c1;
}

float clamp_unit(float x) { return x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x; }

}  // namespace

void init_signalgen() {
  SigGenState& g = sg();
  glax->sched.ident_tune = &drv_empty_fct;
  g.sg_type = kSigGenOff;
  g.sg_output = 0.0f;
  g.sg_wave_fn = &drv_empty_fct;
  g.sg_period = kSigGenPeriodMax;
  g.sg_period_frac = kSigGenPeriodMaxFrac;
  g.sg_step = 0;
  g.sg_square_sign = 1.0f;
  g.sg_saw_slope = g.sg_amplitude * g.sg_period_frac;
  g.sg_lfsr = kSigGenLfsrStart;
  derive_out_bit(g);
  set_chirp_start(g, kChirpStartFreq);
  set_chirp_stop(g, kChirpStopFreq);
}

void sige_para_wr(ParIdWrRec* rec) {
  SigGenState& g = sg();
  switch (rec->parid) {
    case id::siggen_type: {
      const uint32_t type = rec_u8(rec);
      if (check_range_ui4(type, kSigGenOff, kSigGenTrapezoidChirp) == 0) set_type(g, type);
      break;
    }
    case id::siggen_amplitude: {
      const float v = rec_f32(rec);
      if (check_range_fl(v, -kLevelMax, kLevelMax) != 0) break;
      g.sg_amplitude = v;
      g.sg_saw_slope = v * g.sg_period_frac;
      break;
    }
    case id::siggen_offset: {
      const float v = rec_f32(rec);
      if (check_range_fl(v, -kLevelMax, kLevelMax) == 0) g.sg_offset = v;
      break;
    }
    case id::siggen_freq: {
      const float f = rec_f32(rec);
      if (check_range_fl(f, 0.0f, kFreqMax) != 0) break;
      g.sg_frequency = f;
      set_period(g, f);
      g.sg_step = 0;
      break;
    }
    case id::siggen_prbs_order: {
      const uint32_t order = rec_u8(rec);
      if (check_range_ui4(order, kSigGenPrbsOrderMin, kSigGenPrbsOrderMax) == 0) set_prbs_order(g, order);
      break;
    }
    case id::siggen_chirp_start_freq: {
      const float f = rec_f32(rec);
      if (check_range_fl(f, 0.0f, kFreqMax) == 0) set_chirp_start(g, f);
      break;
    }
    case id::siggen_chirp_stop_freq: {
      const float f = rec_f32(rec);
      if (check_range_fl(f, 0.0f, kFreqMax) == 0) set_chirp_stop(g, f);
      break;
    }
    default:
      pmod_write_error_resp(kErrInvalidParId, nullptr);
      break;
  }
}

void signalgen() {
  SigGenState& g = sg();
  int32_t k = g.sg_step + 1;
  if (k >= g.sg_period) k = 0;
  g.sg_step = k;
  g.sg_wave_fn();
}

void signalgen_sinus() {
  SigGenState& g = sg();
  g.sg_output = g.sg_offset + g.sg_amplitude * std::sin(static_cast<float>(g.sg_step) * kTwoPi * g.sg_period_frac);
}

void signalgen_rechteck() {
  SigGenState& g = sg();
  if (g.sg_step == 0 || g.sg_step == g.sg_period / 2) g.sg_square_sign = -g.sg_square_sign;
  g.sg_output = g.sg_offset + g.sg_square_sign * g.sg_amplitude;
}

void signalgen_psrnd() {
  SigGenState& g = sg();
  if (g.sg_step != 0) return;  // one bit per period
  const uint32_t r = g.sg_lfsr;
  const uint32_t b = bit(r, g.sg_lfsr_out_bit);
  g.sg_output = g.sg_offset + (2.0f * static_cast<float>(b) - 1.0f) * g.sg_amplitude;
  const uint32_t feedback =
      b ^ bit(r, g.sg_lfsr_tap1) ^ ((bit(r, g.sg_lfsr_tap2) ^ bit(r, g.sg_lfsr_tap3)) & g.sg_lfsr_tap_mask);
  // Bits above the order shift along unread.
  g.sg_lfsr = (r << 1) | feedback;
}

void signalgen_saegez() {
  SigGenState& g = sg();
  g.sg_output = g.sg_offset + static_cast<float>(g.sg_step) * g.sg_saw_slope;
}

void signalgen_chirp() {
  SigGenState& g = sg();
  g.sg_output = g.sg_offset + g.sg_amplitude * std::sin(chirp_phase(g));
}

// The envelope rises over the first tenth of the period, is 1 in between
// and falls over the last tenth.
void signalgen_chirp_trapez() {
  SigGenState& g = sg();
  const float phase = chirp_phase(g);
  const float r = 10.0f * static_cast<float>(g.sg_step) * g.sg_period_frac;
  const float envelope = clamp_unit(r) * clamp_unit(10.0f - r);
  g.sg_output = g.sg_offset + std::sin(phase) * envelope * g.sg_amplitude;
}

namespace {

#define AX(member) offsetof(DrvAxisRecord, siggen.member)
const ParIdBinding kBindings[] = {
    {id::siggen_type, AX(sg_type), &sige_para_wr},
    {id::siggen_amplitude, AX(sg_amplitude), &sige_para_wr},
    {id::siggen_offset, AX(sg_offset), &sige_para_wr},
    {id::siggen_freq, AX(sg_frequency), &sige_para_wr},
    {id::siggen_output, AX(sg_output), nullptr},
    {id::siggen_prbs_order, AX(sg_prbs_order), &sige_para_wr},
    {id::siggen_chirp_start_freq, AX(sg_chirp_f_start), &sige_para_wr},
    {id::siggen_chirp_stop_freq, AX(sg_chirp_f_stop), &sige_para_wr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> siggen_bindings() { return kBindings; }

}  // namespace drv
