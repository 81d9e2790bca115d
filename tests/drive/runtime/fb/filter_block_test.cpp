// The filter block of a started drive, through its ParIDs: each kind against
// its difference equation on the drive's fast sine and cosine, the checks of
// the mode write, and position inputs beyond the resolution of an R4. The
// input is a position pair from a feeder arith block over a var block's I4
// and R4 variables.
#include "drive/runtime/fb/filter_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "block_drive.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/sim_hw.h"

namespace {

using drvtest::u16le;
using drv::kFbTypeFilter;

constexpr float kPi = std::numbers::pi_v<float>;

uint16_t filter(unsigned p, unsigned instance = 0) { return parid::FctBlkParId(kFbTypeFilter, p, instance); }

enum : unsigned { kMode = 0, kA0 = 1, kA1 = 2, kB0 = 3, kB1 = 4, kB2 = 5, kIn = 6, kC = 7, kI4 = 8, kFrac = 9, kR4 = 10 };

// The meaning depends on the kind. For kinds 1 to 4, a0 is a frequency in Hz; a1 is a gain factor
// for kind 3 and the damping for kind 4. For kind 5, a0 multiplies the source frequency, a1 is the
// damping and b0 the drift gain. Kind 6 uses all five directly as polynomial coefficients.
struct Coefficients {
  float a0, a1, b0, b1, b2;
};

// The filter as its difference equations state it.
struct FilterModel {
  unsigned kind;
  Coefficients p;
  float freq_source;  // Hz, kind 5
  float tc;
  // a1, a2 and b are derived from p; the rest is history from earlier cycles. Kinds 1 to 5 work on
  // the input's change (dx1), kind 6 on the input itself (u1, u2).
  float a1 = 0, a2 = 0, b = 0, y1 = 0, y2 = 0, integral = 0, dx1 = 0, u1 = 0, u2 = 0;
  int32_t prev_i = 0, o_i = 0;
  float prev_f = 0, o_f = 0, o_r4 = 0;

  // Cotangent of pi * f * tc, the pre-warping of the bilinear transform. It uses the drive's own
  // fast sine and cosine because the results are compared for exact equality, which the standard
  // library's functions could miss in the last bits.
  float cot(float f) const {
    float s = 0, c = 0;
    drv::sincos_fast(kPi * f * tc, &s, &c);
    return c / s;
  }
  // First-order high pass on input changes. At a quarter of the cycle frequency the cotangent is
  // about 1, so a1 is near 0 and b near 0.5; at 50 Hz and 400 us, k is about 15.9, a1 about -0.88
  // and b about 0.94.
  void hp(float f) {
    const float k = cot(f);
    const float e = 1.0f / (k + 1.0f);
    a1 = (1.0f - k) * e;
    b = k * e;
  }
  // Second-order band pass around f with damping d. The band stop comes from subtracting its
  // output from the input.
  void bs(float f, float d) {
    const float k = cot(f);
    const float c = 2.0f * d * k;
    const float e = 1.0f / (c + 1.0f + k * k);
    a1 = 2.0f * (1.0f - k * k) * e;
    a2 = (1.0f - c + k * k) * e;
    b = c * e;
  }
  // Mirrors the mode write: the present input becomes the previous one, so the first cycle sees
  // just the change since then. Kind 5 derives its coefficients in each cycle and kind 6 needs
  // none derived.
  void start(int32_t i, float f) {
    prev_i = i;
    prev_f = f;
    if (kind <= 3) hp(p.a0);
    // Needs the b that hp has just set. With 50 Hz and a1 = 0.5 the high pass is scaled by about
    // 157.
    if (kind == 3) b = b * 2.0f * kPi * p.a0 * p.a1;
    if (kind == 4) bs(p.a0, p.a1);
  }
  // Subtracts y while keeping the integer part out of float arithmetic. The cast truncates towards
  // zero, so the fraction can be negative: i = 1000, f = 0.25 and y = 3.5 give rest = -3.25, o_i =
  // 997, o_f = -0.25 and o_r4 = 996.75.
  void minus(int32_t i, float f, float y) {
    const float rest = f - y;
    o_i = i + static_cast<int32_t>(rest);
    o_f = rest - static_cast<float>(static_cast<int32_t>(rest));
    o_r4 = static_cast<float>(o_i) + o_f;
  }
  void cycle(int32_t i, float f) {
    // The integer parts are subtracted before the conversion to float, so a small move at a large
    // position stays exact: 33554433 - 33554400 gives 33.
    const float dx = static_cast<float>(i - prev_i) + (f - prev_f);
    prev_i = i;
    prev_f = f;
    float y = 0;
    if (kind <= 3) {
      y = b * dx - a1 * y1;
    } else if (kind == 4) {
      // dx + dx1 is the input's change over two cycles, the numerator of the band pass.
      y = b * (dx + dx1) - a1 * y1 - a2 * y2;
    } else if (kind == 5) {
      // The limits apply before bs, so the cotangent is taken inside the band. In the limited case
      // 1000 Hz * 2 = 2000 Hz becomes 1250 Hz at a 400 us cycle. The negated comparison also turns
      // a NaN into 0.1 Hz.
      float fr = freq_source * p.a0;
      if (fr > 0.5f / tc) fr = 0.5f / tc;
      if (!(fr > 0.1f)) fr = 0.1f;
      bs(fr, p.a1);
      // Uses the integral of the earlier cycles; this cycle's y is added afterwards. Swapping the
      // two lines would change the results.
      y = b * (dx + dx1) - a1 * y1 - a2 * y2 - integral;
      integral += y * p.b0 * tc;
    } else {
      const float u = static_cast<float>(i) + f;
      // b2 weighs the newest input and b0 the oldest, while a1 goes with the last output and a0
      // with the one before it.
      y = p.b2 * u + p.b1 * u1 + p.b0 * u2 - p.a1 * y1 - p.a0 * y2;
      u2 = u1;
      u1 = u;
    }
    dx1 = dx;
    // y2 has to take the old y1 before y1 is overwritten.
    y2 = y1;
    y1 = y;
    // Kinds 1, 4 and 5 give the input minus y: a low pass is the input less its high-pass part.
    // Kind 2 gives y itself, split into integer and fraction. Kinds 3 and 6 set just the R4
    // output.
    if (kind == 1 || kind == 4 || kind == 5) {
      minus(i, f, y);
    } else if (kind == 2) {
      o_i = static_cast<int32_t>(y);
      o_f = y - static_cast<float>(o_i);
      o_r4 = static_cast<float>(o_i) + o_f;
    } else {
      o_r4 = y;
    }
  }
};

// The filter reads its input through a chain: feed writes the variables, the feeder block joins
// them into a position, and the filter's input is bound to that. Settings are refused while a mode
// is active, so the binding and the coefficients come before the mode.
class FilterBlock : public drvtest::BlockDrive {
 protected:
  void SetUp() override {
    BlockDrive::SetUp();
    const uint16_t input = position_feeder(0);
    ASSERT_EQ(create(filter(0)), 0);
    ASSERT_EQ(put(filter(kIn), input), 0);
  }
  void feed(int32_t i, float f) { feed_position(0, i, f); }
  void coefficients(const Coefficients& c, unsigned instance = 0) {
    ASSERT_EQ(put_f32(filter(kA0, instance), c.a0), 0);
    ASSERT_EQ(put_f32(filter(kA1, instance), c.a1), 0);
    ASSERT_EQ(put_f32(filter(kB0, instance), c.b0), 0);
    ASSERT_EQ(put_f32(filter(kB1, instance), c.b1), 0);
    ASSERT_EQ(put_f32(filter(kB2, instance), c.b2), 0);
  }
  // Runs the block and the model side by side over `cycles` inputs.
  void run_against(FilterModel& m, unsigned cycles, int32_t (*in_i)(unsigned), float (*in_f)(unsigned)) {
    for (unsigned k = 0; k < cycles; ++k) {
      feed(in_i(k), in_f(k));
      step();
      m.cycle(in_i(k), in_f(k));
      // Exact equality is intended, so the model must do the same float operations in the same
      // order as the block. Regrouping a formula in the model can fail this check.
      ASSERT_EQ(get_f32(filter(kR4)), m.o_r4) << k;
      if (m.kind == 1 || m.kind == 2 || m.kind == 4 || m.kind == 5) {
        ASSERT_EQ(get_i32(filter(kI4)), m.o_i) << k;
        ASSERT_EQ(get_f32(filter(kFrac)), m.o_f) << k;
      }
    }
  }
};

// Uneven ramp that keeps the filters busy: 1050, 1037, 1074, 1161 for k = 0 to 3. The fractions
// below are multiples of 0.125, which a float holds exactly.
int32_t wavy_int(unsigned k) { return 1000 + 37 * static_cast<int32_t>(k) + (k % 3 == 0 ? 50 : 0); }
float wavy_frac(unsigned k) { return 0.125f * static_cast<float>(k % 5); }

struct KindCase {
  const char* name;
  unsigned kind;
  Coefficients c;
  float freq_source;  // Hz on the C input; 0: unbound
};

class FilterKinds : public FilterBlock, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FilterKinds, FollowTheirDifferenceEquations) {
  const KindCase& c = GetParam();
  coefficients(c.c);
  if (c.freq_source != 0) {
    ASSERT_EQ(put(filter(kC), var_r4(1)), 0);
    ASSERT_EQ(put_f32(var_r4(1), c.freq_source), 0);
  }
  // The step brings this input to the filter before the mode write takes it as the previous value.
  // The first change is then 1050 - 900 - 0.5 = 149.5 in both block and model.
  feed(900, 0.5f);
  step();
  ASSERT_EQ(put(filter(kMode), c.kind), 0);
  FilterModel m{c.kind, c.c, c.freq_source, drv::tc_cycle_time};
  m.start(900, 0.5f);
  run_against(m, 40, &wavy_int, &wavy_frac);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FilterKinds,
    ::testing::Values(KindCase{"low_pass", 1, {50.0f, 0, 0, 0, 0}, 0},
                      KindCase{"high_pass", 2, {50.0f, 0, 0, 0, 0}, 0},
                      KindCase{"dt1", 3, {50.0f, 0.5f, 0, 0, 0}, 0},
                      KindCase{"band_stop", 4, {100.0f, 0.5f, 0, 0, 0}, 0},
                      KindCase{"variable_band_stop", 5, {1.5f, 0.3f, 2.0f, 0, 0}, 80.0f},
                      // Unbound frequency source: 0.1 Hz.
                      KindCase{"variable_band_stop_unbound", 5, {1.0f, 0.7f, 0.0f, 0, 0}, 0},
                      // At most half the drive cycle frequency.
                      KindCase{"variable_band_stop_limited", 5, {2.0f, 0.2f, 1.0f, 0, 0}, 1000.0f},
                      KindCase{"transfer_function", 6, {0.5f, -1.2f, 0.1f, 0.2f, 0.3f}, 0}),
    [](const auto& row) { return std::string(row.param.name); });

struct CheckCase {
  const char* name;
  unsigned kind;
  Coefficients c;
  uint16_t error;
  uint32_t info;
};

class FilterChecks : public FilterBlock, public ::testing::WithParamInterface<CheckCase> {};

// The coefficient writes are accepted as they are; the check happens at the mode write, which
// names the offending coefficient. A refused mode must leave the block at mode 0.
TEST_P(FilterChecks, TheModeChecksTheCoefficientsOfItsKind) {
  const CheckCase& c = GetParam();
  // On instance 3 the information is still the ParID of instance 0.
  ASSERT_EQ(create(filter(0, 3)), 0);
  coefficients(c.c, 3);
  const drvtest::Answer a = write(filter(kMode, 3), u16le(static_cast<uint16_t>(c.kind)));
  EXPECT_EQ(a.error(), c.error);
  if (c.error != 0 && c.error != drv::kErrInvalidFloat) {
    EXPECT_EQ(a.info(), c.info);
  }
  EXPECT_EQ(get_u32(filter(kMode, 3)), c.error == 0 ? c.kind : 0u);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The information values are 14848 + 8 * p for coefficient p: 14856 for a0, 14864 for a1, 14872
// for b0. The transfer function cases probe the stability triangle, |a0| < 1 and |a1| < 1 + a0:
// with a0 = 0.999, a1 = 1.99 passes and 2.0 does not, and with a0 = 0.5, the edge value -1.5 is
// already refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterChecks,
    ::testing::Values(
        // 0.5 / 400 us - 0.001 Hz = 1249.999 Hz.
        CheckCase{"lp_below_limit", 1, {1249.998f, 0, 0, 0, 0}, 0, 0},
        CheckCase{"lp_at_half_cycle_frequency", 1, {1250.0f, 0, 0, 0, 0}, drv::kErrNeededTooHigh, 14856},
        CheckCase{"hp_too_low", 2, {1e-8f, 0, 0, 0, 0}, drv::kErrNeededTooLow, 14856},
        CheckCase{"lp_nan", 1, {kNaN, 0, 0, 0, 0}, drv::kErrInvalidFloat, 0},
        CheckCase{"dt1_gain", 3, {10.0f, 2e30f, 0, 0, 0}, drv::kErrNeededTooHigh, 14864},
        CheckCase{"bs_damping_zero", 4, {10.0f, 0.0f, 0, 0, 0}, drv::kErrNeededTooLow, 14864},
        CheckCase{"bs_damping_high", 4, {10.0f, 10.5f, 0, 0, 0}, drv::kErrNeededTooHigh, 14864},
        CheckCase{"var_bs_drift_gain", 5, {1.0f, 1.0f, 100.5f, 0, 0}, drv::kErrNeededTooHigh, 14872},
        CheckCase{"var_bs_drift_negative", 5, {1.0f, 1.0f, -1.0f, 0, 0}, drv::kErrNeededTooLow, 14872},
        CheckCase{"tf_a0_outside", 6, {1.0f, 0.0f, 0, 0, 0}, drv::kErrNeededTooHigh, 14856},
        CheckCase{"tf_outside_triangle", 6, {0.999f, 2.0f, 0, 0, 0}, drv::kErrNeededTooHigh, 14864},
        CheckCase{"tf_inside_triangle", 6, {0.999f, 1.99f, 0, 0, 0}, 0, 0},
        CheckCase{"tf_below_triangle", 6, {0.5f, -1.5f, 0, 0, 0}, drv::kErrNeededTooLow, 14864},
        CheckCase{"undefined_kind", 7, {10.0f, 1.0f, 0, 0, 0}, drv::kErrOutsideRange, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FilterBlock, SettingsWaitForModeZeroAndTheNewModeRederivesTheCoefficients) {
  coefficients({50.0f, 0, 0, 0, 0});
  feed(0, 0.0f);
  ASSERT_EQ(put(filter(kMode), 1), 0);
  for (const unsigned p : {kA0, kA1, kB0, kB1, kB2, kIn, kC}) {
    EXPECT_EQ(put(filter(p), p < kIn ? 0x40000000u : 0u), drv::kErrFbActive) << p;
  }
  // Even a change from one active mode to another is refused; the way leads through mode 0.
  EXPECT_EQ(put(filter(kMode), 2), drv::kErrFbActive);
  EXPECT_EQ(get_u32(filter(kMode)), 1u);
  ASSERT_EQ(put(filter(kMode), 0), 0);
  ASSERT_EQ(put_f32(filter(kA0), 200.0f), 0);
  ASSERT_EQ(put(filter(kMode), 1), 0);
  // The model is built for 200 Hz, so a block still using the coefficients of the first 50 Hz
  // start would differ from it.
  FilterModel m{1, {200.0f, 0, 0, 0, 0}, 0, drv::tc_cycle_time};
  m.start(0, 0.0f);
  run_against(m, 10, &wavy_int, &wavy_frac);
}

// The target is 2^25 + 1, which an R4 can't hold, so the I4 output reaches it exactly and the R4
// output can't. After 200 cycles at a factor of about 0.88, the remaining error is far below the
// 1e-3 allowed.
TEST_F(FilterBlock, ALowPassKeepsTheIntegerPartOfALargePosition) {
  constexpr int32_t kStart = 33554400;  // beyond 2^25, where an R4 steps by 4
  constexpr int32_t kTarget = 33554433;
  coefficients({50.0f, 0, 0, 0, 0});
  feed(kStart, 0.0f);
  step();
  ASSERT_EQ(put(filter(kMode), 1), 0);
  FilterModel m{1, {50.0f, 0, 0, 0, 0}, 0, drv::tc_cycle_time};
  m.start(kStart, 0.0f);
  run_against(m, 200, [](unsigned) { return kTarget; }, [](unsigned) { return 0.0f; });
  EXPECT_EQ(get_i32(filter(kI4)), kTarget);
  // The low pass approaches from below, so the fraction may be slightly negative, hence the
  // absolute value.
  EXPECT_LT(std::fabs(get_f32(filter(kFrac))), 1e-3f);
  EXPECT_NE(static_cast<int64_t>(get_f32(filter(kR4))), int64_t{kTarget});
}

// Where the fast sine or cosine of the pre-warped frequency is not positive
// (near 0 Hz and just below half the drive cycle frequency), the filter
// takes the end of the band instead of becoming unstable: its output stays
// within the input's range, for a step near 0 Hz and for an input that
// alternates at the drive cycle near half the cycle frequency.
struct BandEndCase {
  const char* name;
  unsigned kind;
  float freq;
  bool alternating;
};

class FilterBandEnds : public FilterBlock, public ::testing::WithParamInterface<BandEndCase> {};

TEST_P(FilterBandEnds, StayWithinTheInputsRange) {
  const BandEndCase& c = GetParam();
  // 0.5 is the damping for the band stop; the low pass uses just the frequency.
  coefficients({c.freq, 0.5f, 0, 0, 0});
  feed(0, 0.0f);
  step();
  ASSERT_EQ(put(filter(kMode), c.kind), 0);
  for (unsigned k = 0; k < 3000; ++k) {
    // The condition covers the step case too: without alternation the input stays at 1000. With
    // it, the sign flips each cycle, which is half the cycle frequency.
    feed(!c.alternating || k % 2 == 0 ? 1000 : -1000, 0.0f);
    step();
    const int32_t out = get_i32(filter(kI4));
    ASSERT_LE(out, 1000) << k;
    // A step from 0 to 1000 must not undershoot 0, while the alternating input itself goes down to
    // -1000.
    ASSERT_GE(out, c.alternating ? -1000 : 0) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterBandEnds,
                         ::testing::Values(BandEndCase{"lp_near_half_cycle_frequency", 1, 1249.999f, true},
                                           BandEndCase{"lp_near_zero", 1, 0.01f, false},
                                           BandEndCase{"bs_near_half_cycle_frequency", 4, 1249.99f, true},
                                           BandEndCase{"bs_near_zero", 4, 0.01f, false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
