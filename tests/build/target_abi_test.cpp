// The build produces code with the controller's data model and arithmetic,
// and the two targets really differ where records must not rely on padding.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

// A record that leaves the alignment of its double to the compiler: the
// i386 ABI aligns it to 4 inside structs, the ARM EABI to 8. Records that
// cross modules state their padding instead, and their static_asserts hold
// on both targets.
struct ImplicitPadding {
  uint32_t a;
  double d;
  void* p;
};

TEST(TargetAbi, DataModelIsIlp32WithUnsignedChar) {
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(sizeof(long), 4u);
  EXPECT_EQ(CHAR_MIN, 0);
  EXPECT_EQ(FLT_EVAL_METHOD, 0);  // float and double evaluate in their own precision
}

TEST(TargetAbi, ImplicitEightByteAlignmentDiffersBetweenTargets) {
#if defined(__arm__)
  EXPECT_EQ(offsetof(ImplicitPadding, d), 8u);
  EXPECT_EQ(sizeof(ImplicitPadding), 24u);
#elif defined(__i386__)
  EXPECT_EQ(offsetof(ImplicitPadding, d), 4u);
  EXPECT_EQ(sizeof(ImplicitPadding), 16u);
#else
  FAIL() << "unexpected target";
#endif
}

TEST(TargetAbi, ArithmeticIsWrappingAndUnfused) {
  volatile int32_t big = INT32_MAX;
  EXPECT_EQ(big + 1, INT32_MIN);  // signed arithmetic wraps
  // x*x - 1 for x = 1 + 2^-30: the product rounds to 1 + 2^-29 before the
  // subtraction; a fused multiply-add would keep the 2^-60 term.
  volatile double x = 1.0 + 0x1p-30;
  const double r = x * x - 1.0;
  EXPECT_EQ(r, 0x1p-29);
}

}  // namespace
