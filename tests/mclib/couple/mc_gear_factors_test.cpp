// The gear factors: the worked case of a 400 µs network, a standing or
// backwards master, the limit of 2 x v x T, and each product's overflow
// (the master factor stays stored when only the slave factor overflows).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "block_bench.h"
#include "mc_frame.h"
#include "mc_gear_factors.h"

namespace {

using fixtures::BlockBench;

constexpr int32_t kUnset = 7777;
constexpr float kInf = std::numeric_limits<float>::infinity();

struct FactorCase {
  const char* name;
  float cycle_s;  // the drive's network cycle time
  float velocity;
  int32_t first;
  int32_t second;
  uint16_t result;
  int32_t first_scaled;   // kUnset: not stored
  int32_t second_scaled;  // kUnset: not stored
};

TEST(GearFactorsTest, ScaleBothFactorsByTheSmallestMultipleForTwiceTheCycleDistance) {
  const FactorCase cases[] = {
      // 2 x v x T = 80.0, e = ceil(26.666666) = 27.
      {"worked case", 0.0004f, 100000.0f, 3, 2, 0, 81, 54},
      {"reversed slave", 0.0004f, 100000.0f, 3, -2, 0, 81, -54},
      {"numerator 0", 0.0004f, 100000.0f, 3, 0, 0, 81, 0},
      {"master standing", 0.0004f, 0.0f, 3, 2, 0, 3, 2},
      {"master backwards", 0.0004f, -5.0e6f, 3, 2, 0, 3, 2},
      {"c below 1", 0.0004f, 1000.0f, 7, 5, 0, 7, 5},
      {"c a multiple of first", 0.5f, 90.0f, 3, 2, 0, 90, 60},
      // 2 x v x 0.5 = v exactly: the limits of c.
      {"c = 2^31", 0.5f, 2147483648.0f, 1, 1, 29231, kUnset, kUnset},
      {"v infinite", 0.0004f, kInf, 3, 2, 29231, kUnset, kUnset},
      {"v NaN", 0.0004f, std::nanf(""), 3, 2, 29231, kUnset, kUnset},
      {"master product overflows", 0.5f, 2147483520.0f, 65535, 1, 29231, kUnset, kUnset},
      {"slave product overflows", 0.5f, 2147483520.0f, 1, 2, 29231, 2147483520, kUnset},
      {"slave product underflows", 0.5f, 2147483520.0f, 1, -2, 29231, 2147483520, kUnset},
      {"largest c fits", 0.5f, 2147483520.0f, 1, -1, 0, 2147483520, -2147483520},
      {"denominator 0", 0.0004f, 100000.0f, 0, 2, 29217, kUnset, kUnset},
      {"denominator negative", 0.0004f, 100000.0f, -3, 2, 29217, kUnset, kUnset},
  };
  BlockBench b;
  mc::McModEntry entry{};
  BlockBench::obj(b.real())->mod_entry = &entry;
  for (const FactorCase& k : cases) {
    SCOPED_TRACE(k.name);
    entry.drive_cycle_s = k.cycle_s;
    int32_t first = kUnset;
    int32_t second = kUnset;
    EXPECT_EQ(mc::CalculateGearFactors(b.real(), k.velocity, k.first, k.second, &first, &second),
              k.result);
    EXPECT_EQ(first, k.first_scaled);
    EXPECT_EQ(second, k.second_scaled);
  }
}

TEST(GearFactorsTest, WithoutADriveModuleOrOutputsTheRatioOrAnError) {
  BlockBench b;
  BlockBench::obj(b.real())->mod_entry = nullptr;  // no cycle time: c = 1
  int32_t first = kUnset;
  int32_t second = kUnset;
  EXPECT_EQ(mc::CalculateGearFactors(b.real(), 1.0e9f, 3, 2, &first, &second), 0);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(mc::CalculateGearFactors(nullptr, 1.0e9f, 4, 1, &first, &second), 0);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(mc::CalculateGearFactors(b.real(), 1.0f, 3, 2, nullptr, &second),
            mc::mcERR_INVALID_INPUT);
  EXPECT_EQ(mc::CalculateGearFactors(b.real(), 1.0f, 3, 2, &first, nullptr),
            mc::mcERR_INVALID_INPUT);
}

}  // namespace
