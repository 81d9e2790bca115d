// MC_CamIn's factor and master-ParID conversions: the rounding at the
// halves, and NaN, infinite, out-of-range values and a master factor of 0
// refused without writing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mc_cam_in_values.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Halves round away from zero: 1.5 gives 2, -1.5 gives -2, and 1000000.5 gives 1000001 where
// half-to-even would give 1000000. The master factor must also be at least 1 after rounding, so
// 0.5 passes as 1 while 0.49 and both negative rows are refused.
TEST(CamInValues, FactorsAndParIdQuantitiesRoundAtTheHalves) {
  struct Case {
    float v;
    int32_t master;  // 0: refused
    int32_t slave;
  };
  const Case cases[] = {
      {1.4f, 1, 1},   {1.5f, 2, 2},     {-1.5f, 0, -2}, {-1.4f, 0, -1},
      {0.49f, 0, 0},  {0.5f, 1, 1},     {2.0f, 2, 2},   {1000000.5f, 1000001, 1000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    // No row expects 77, so finding it afterwards proves a refused call left the output alone.
    int32_t m = 77;
    EXPECT_EQ(mc::cam_master_factor(c.v, &m), c.master != 0);
    EXPECT_EQ(m, c.master != 0 ? c.master : 77);
    int32_t s = 77;
    ASSERT_TRUE(mc::cam_slave_factor(c.v, &s));
    EXPECT_EQ(s, c.slave);
    int32_t q = 77;
    ASSERT_TRUE(mc::par_id_quantity(c.v, &q));
    EXPECT_EQ(q, c.slave);
  }
}

TEST(CamInValues, ValuesWithoutAnI32FormAreRefusedWithoutWriting) {
  // 2147483648.0f is 2^31, one above the int32_t maximum, while -2^31 below is exactly the minimum
  // and still converts.
  for (float v : {kNaN, kInf, -kInf, 3e9f, -3e9f, 2147483648.0f}) {
    SCOPED_TRACE(v);
    int32_t out = 77;
    EXPECT_FALSE(mc::cam_master_factor(v, &out));
    EXPECT_FALSE(mc::cam_slave_factor(v, &out));
    EXPECT_FALSE(mc::par_id_quantity(v, &out));
    EXPECT_EQ(out, 77);
  }
  int32_t out = 0;
  EXPECT_TRUE(mc::par_id_quantity(-2147483648.0f, &out));
  EXPECT_EQ(out, std::numeric_limits<int32_t>::min());
}

}  // namespace
