// The drive trace of a move on the default cell's closed loop in complete
// simulation: the recorder runs after every sub-cycle (a base time of one
// eighth of the 400 us cycle), is triggered by the set position rising
// above a threshold, and its upload matches what the axis did.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/runtime/drv_trace.h"
#include "parid/catalogue.h"

namespace {

namespace id = parid::id;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;

class TraceClosedLoop : public drvtest::ClosedLoopDrive {};

TEST_F(TraceClosedLoop, AMoveTriggeredByTheSetPositionCrossingAThreshold) {
  constexpr float kThreshold = 5000.0f;
  EXPECT_EQ(axis->trace.base_us, drvtest::cell::kCycleUs / 8);
  ASSERT_EQ(err(140, u16le(0)), 0);
  ASSERT_EQ(err(135, u16le(id::pctrl_set_pos)), 0);
  ASSERT_EQ(err(140, u16le(1)), 0);
  ASSERT_EQ(err(135, u16le(id::enc1_act_pos)), 0);
  ASSERT_EQ(err(142, f32le(0.0004f)), 0);   // one sample per cycle
  ASSERT_EQ(err(141, f32le(0.02f)), 0);     // 50 samples
  ASSERT_EQ(err(143, f32le(-0.004f)), 0);   // 10 of them before the trigger
  ASSERT_EQ(err(131, u16le(id::pctrl_set_pos)), 0);
  ASSERT_EQ(err(132, drvtest::Bytes{drv::kTraceEventRise}), 0);
  ASSERT_EQ(err(133, f32le(kThreshold)), 0);
  ASSERT_EQ(err(137, u16le(drv::kTraceCmdStart)), 0);
  ASSERT_EQ(err(id::basis_start_absolute, drvtest::cat(i32le(20000), u16le(0))), 0);

  // The set position and the actual position after each cycle, by the
  // cycle's system time.
  std::map<uint32_t, std::pair<int32_t, int32_t>> after;
  for (int i = 0; i < 2000 && axis->trace.state != drv::kTraceIdle; ++i) {
    config->system_time_us += drvtest::cell::kCycleUs;
    cycle();
    after[config->system_time_us] = {axis->pctrl.set_int, enc(0).act_int};
  }
  ASSERT_EQ(axis->trace.state, drv::kTraceIdle);

  const auto [error, b] = upload_block(1100);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(b.size(), (50u * 2 + 15) * 4);
  const uint32_t count = moviq::get_u32le(b.data());
  EXPECT_EQ(count, 50u);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(moviq::get_u32le(b.data() + 4)), 0.0004f);
  EXPECT_NEAR(std::bit_cast<float>(moviq::get_u32le(b.data() + 8)), -0.004f, 1e-7f);
  const uint32_t stamp = moviq::get_u32le(b.data() + 12);
  EXPECT_EQ(moviq::get_u32le(b.data() + 16), 10u * 2 * 4);
  EXPECT_EQ(moviq::get_u16le(b.data() + 20), id::pctrl_set_pos);
  EXPECT_EQ(moviq::get_u16le(b.data() + 24), id::enc1_act_pos);

  // The start was served at the beginning of a cycle, so every sample is
  // taken after the first sub-cycle, before the position sub-cycle: it holds
  // the positions of the cycle before the one running at its time stamp.
  // The set position rose above the threshold at sample 10.
  for (uint32_t s = 0; s < count; ++s) {
    SCOPED_TRACE(s);
    const uint32_t t = stamp + s * 400;
    auto cycle_of = after.upper_bound(t);  // the cycle after the one running at t
    ASSERT_NE(cycle_of, after.begin());
    --cycle_of;
    EXPECT_EQ(t - cycle_of->first, 0u);  // after sub-cycle 0
    ASSERT_NE(cycle_of, after.begin());
    --cycle_of;
    const auto set = static_cast<int32_t>(moviq::get_u32le(b.data() + 60 + 8 * s));
    const auto act = static_cast<int32_t>(moviq::get_u32le(b.data() + 64 + 8 * s));
    EXPECT_EQ(set, cycle_of->second.first);
    EXPECT_EQ(act, cycle_of->second.second);
    if (s < 10) {
      EXPECT_LE(static_cast<float>(set), kThreshold);
    } else if (s == 10) {
      EXPECT_GT(static_cast<float>(set), kThreshold);
    }
  }
}

}  // namespace
