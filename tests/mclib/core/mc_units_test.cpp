// Application values into drive units: rounding of positions, scaling of
// rates, and the values that have no drive-unit form.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "mc_list.h"
#include "mc_units.h"

namespace {

// The half inverse factor is half a drive unit in application units: 0.05 for factor 10. The
// factor must not be 0, as it is the divisor.
mc::McModuloData modulo(uint32_t factor) {
  mc::McModuloData m{};
  m.factor = factor;
  m.half_inv_factor = 0.5f / static_cast<float>(factor);
  return m;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct PositionCase {
  float value;
  uint32_t factor;
  bool ok;
  int32_t drive;
};

// The limits follow from the i32 range: 2^31 is refused, -2^31 still fits, and the next f32 below
// it, 256 further down, is refused. The range applies after scaling, so 3.0e8 with factor 10 fails
// as 3e9.
TEST(Units, PositionsRoundHalvesAwayFromZeroAndRefuseWhatHasNoI32Form) {
  const PositionCase cases[] = {
      {0.0f, 1, true, 0},
      {2.5f, 1, true, 3},
      {-2.5f, 1, true, -3},
      {2.4f, 1, true, 2},
      {1.25f, 10, true, 13},        // 12.5 drive units
      {-1.25f, 10, true, -13},
      {2147483520.0f, 1, true, 2147483520},  // the largest f32 below 2^31
      {2147483648.0f, 1, false, 0},
      {-2147483648.0f, 1, true, INT32_MIN},
      {-2147483904.0f, 1, false, 0},
      {3.0e8f, 10, false, 0},       // 3e9 drive units
      {1.0e12f, 1, false, 0},
      {kNaN, 1, false, 0},
      {kInf, 1, false, 0},
      {-kInf, 1, false, 0},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " x " << c.factor);
    // 77 is no expected result, so it shows whether a refused call wrote to the output.
    int32_t out = 77;
    EXPECT_EQ(mc::position_to_drive(c.value, modulo(c.factor), &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.drive : 77);  // nothing written when refused
  }
}

TEST(Units, RatesScaleUnroundedAndRefuseNonFiniteResults) {
  float out = 7.0f;
  EXPECT_TRUE(mc::rate_to_drive(1.25f, modulo(10), &out));
  EXPECT_EQ(out, 12.5f);
  // 3.0e38 is itself finite, but times 10 it exceeds the f32 range of about 3.4e38, so the result
  // has to be checked and not only the input.
  for (const float bad : {kNaN, kInf, -kInf, 3.0e38f}) {
    out = 7.0f;
    EXPECT_FALSE(mc::rate_to_drive(bad, modulo(10), &out)) << bad;
    EXPECT_EQ(out, 7.0f);
  }
}

// Unlike the positions above, out-of-range values are clamped here: 3.0e9 becomes INT32_MAX as i32
// but fits u32 unchanged, and negative values become 0 as u32.
TEST(Units, TheSaturatingConversionTruncatesAndGivesNaNAsZero) {
  EXPECT_EQ(mc::f32_to_i32(2.9f), 2);
  EXPECT_EQ(mc::f32_to_i32(-2.9f), -2);
  EXPECT_EQ(mc::f32_to_i32(kNaN), 0);
  EXPECT_EQ(mc::f32_to_i32(kInf), INT32_MAX);
  EXPECT_EQ(mc::f32_to_i32(-kInf), INT32_MIN);
  EXPECT_EQ(mc::f32_to_i32(3.0e9f), INT32_MAX);
  EXPECT_EQ(mc::f32_to_u32(3.0e9f), 3000000000u);
  EXPECT_EQ(mc::f32_to_u32(2.9f), 2u);
  EXPECT_EQ(mc::f32_to_u32(-2.9f), 0u);
  EXPECT_EQ(mc::f32_to_u32(kNaN), 0u);
  EXPECT_EQ(mc::f32_to_u32(kInf), UINT32_MAX);
  EXPECT_EQ(mc::f32_to_u32(5.0e9f), UINT32_MAX);
}

}  // namespace
