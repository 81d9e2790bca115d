// The control-loop ParIDs that the drive-over-I/O build accepts and ignores.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "started_drive.h"

namespace {

using drvtest::f32le;

// Writes 5.0 to four ParIDs, reads zero back from them, and checks that a NaN is still refused.
class KpdCtrlRows : public drvtest::StartedDrive {};

TEST_F(KpdCtrlRows, SpeedLoopValuesAreAcceptedAndChangeNothing) {
  for (uint16_t parid : {253, 255, 283, 1150}) {
    SCOPED_TRACE(parid);
    EXPECT_EQ(write(parid, f32le(5.0f)).error(), 0);
    const drvtest::Answer a = read(parid);
    EXPECT_EQ(a.parid, parid);
    // The four data bytes are joined lowest first by shifting, so the result does not depend on
    // the host's byte order.
    EXPECT_EQ(std::bit_cast<float>(uint32_t{a.data[0]} | uint32_t{a.data[1]} << 8 |
                                   uint32_t{a.data[2]} << 16 | uint32_t{a.data[3]} << 24),
              0.0f);
    EXPECT_EQ(write(parid, f32le(std::numeric_limits<float>::quiet_NaN())).error(), 73);
  }
}

}  // namespace
