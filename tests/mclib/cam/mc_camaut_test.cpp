// The shared cam automat programming procedure on the block bench: the
// conversion of a configuration's values into drive units, the master
// source, the master-channel stand-in and the compensation limits kept by
// their limits-sent flag.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_axis_startup.h"
#include "mc_camaut.h"
#include "mc_master_send.h"
#include "moviq/byte_access.h"

namespace {

using fixtures::BlockBench;
using fixtures::BenchOptions;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One user unit is 1000 drive units here, so a converted value cannot be mistaken for an
// unconverted one: 2.5 becomes 2500, or 3 when it is only rounded.
BenchOptions factor_1000() {
  BenchOptions o;
  o.factor = 1000;
  return o;
}

struct DistanceCase {
  float v;
  // True leaves the factor out; the value is still rounded and limited to the int32 range.
  bool unconverted;
  int32_t expected;
};

TEST(CamAutConversion, DistancesRoundHalfAwayFromZeroAndSaturate) {
  BlockBench b(factor_1000());
  const mc::McObj* m = BlockBench::obj(b.real());
  // 0.0004 and 0.0006 become 0.4 and 0.6 drive units and so fall on either side of the rounding
  // limit. 3e9 is above 2147483647 even without the factor, which shows that the unconverted path
  // saturates as well.
  const DistanceCase cases[] = {
      {2.5f, false, 2500},       {-2.5f, false, -2500},    {0.0004f, false, 0},
      {0.0006f, false, 1},       {2.5f, true, 3},          {-2.5f, true, -3},
      {2.4f, true, 2},           {1e30f, false, INT32_MAX}, {-1e30f, false, INT32_MIN},
      {3e9f, true, INT32_MAX},
  };
  for (const DistanceCase& c : cases) {
    int32_t out = 7;
    ASSERT_TRUE(mc::camaut_distance(c.v, m, c.unconverted, &out)) << c.v;
    EXPECT_EQ(out, c.expected) << c.v << " unconverted " << c.unconverted;
  }
  // Infinity is refused where the finite 1e30 above saturates: a value that is only too large gets
  // the nearest limit, one that is not finite gets no result. The 7 put into out beforehand makes
  // any write visible.
  for (float bad : {kNaN, kInf, -kInf}) {
    int32_t out = 7;
    EXPECT_FALSE(mc::camaut_distance(bad, m, false, &out));
    EXPECT_FALSE(mc::camaut_distance(bad, m, true, &out));
    EXPECT_EQ(out, 7);  // nothing written
  }
}

TEST(CamAutConversion, StartIntervalSpeedsAndAccelerations) {
  BlockBench b(factor_1000());
  const mc::McObj* m = BlockBench::obj(b.real());
  uint32_t u = 0;
  ASSERT_TRUE(mc::camaut_interval(1.0f, m, false, &u));
  EXPECT_EQ(u, 1000u);
  ASSERT_TRUE(mc::camaut_interval(360.0f, m, true, &u));
  EXPECT_EQ(u, 360u);
  ASSERT_TRUE(mc::camaut_interval(1e30f, m, false, &u));
  EXPECT_EQ(u, UINT32_MAX);
  EXPECT_FALSE(mc::camaut_interval(kNaN, m, false, &u));

  float f = 0.0f;
  ASSERT_TRUE(mc::camaut_rate(2.25f, m, false, &f));
  EXPECT_EQ(f, 2250.0f);  // scaled, not rounded
  ASSERT_TRUE(mc::camaut_rate(2.25f, m, true, &f));
  EXPECT_EQ(f, 2.25f);  // role 54 under a master ParID
  // 3e38 still fits a float, but 1000 times as much does not. The result must then be the largest
  // finite float of the same sign, not an infinity.
  ASSERT_TRUE(mc::camaut_rate(3e38f, m, false, &f));
  EXPECT_EQ(f, FLT_MAX);
  ASSERT_TRUE(mc::camaut_rate(-3e38f, m, false, &f));
  EXPECT_EQ(f, -FLT_MAX);
  EXPECT_FALSE(mc::camaut_rate(kInf, m, false, &f));
}

// Stores the position low byte first at the offset from which the conversion takes the actual
// position. The cast to unsigned keeps the bit pattern of a negative position.
void set_actual(MOVIQAXIS_typ* axis, int32_t pos) {
  moviq::put_u32le(reinterpret_cast<uint8_t*>(axis) + mc::mcAX_MON_POSITION,
                   static_cast<uint32_t>(pos));
}

struct StartCase {
  const char* name;
  float start;
  int32_t start_drive;
  uint8_t mode;
  bool unconverted;
  int32_t expected;
};

TEST(CamAutConversion, StartPositionMovesUpByWholePeriodsOnAModuloMaster) {
  BenchOptions o;
  o.factor = 100;
  o.period = 36000;
  BlockBench b(o);
  mc::McObj* m = BlockBench::obj(b.real());
  m->modulo.act_period_offset = 72000;  // the master is in its third period
  set_actual(b.real(), 80000);
  // The expected values are start x 100 + 72000, raised by 36000 until they are no longer below
  // the actual 80000. Start 10 gives 73000 and then 109000; start 80 gives exactly 80000 and
  // stays; start -700 gives 2000 and needs three periods to reach 110000. With bit 7 the drive
  // value 5 is taken unscaled: 72005, then 108005.
  const StartCase cases[] = {
      {"BelowActualGoesUpOnePeriod", 10.0f, 0, 0, false, 109000},
      {"AboveActualStays", 90.0f, 0, 0, false, 81000},
      {"AtActualStays", 80.0f, 0, 0, false, 80000},
      {"FarBelowGoesUpSeveralPeriods", -700.0f, 0, 0, false, 110000},
      {"DriveUnitsWithBit7", 1e9f, 5, 0x81, false, 108005},
      {"UnderMasterParIdNothingAdded", 10.0f, 0, 0, true, 10},
      {"HugeSaturates", 1e30f, 0, 0, false, INT32_MAX},
  };
  for (const StartCase& c : cases) {
    mc::CamAutConfig cfg{};
    cfg.StartPosition = c.start;
    cfg.StartPositionDrive = c.start_drive;
    cfg.StartMode = c.mode;
    int32_t out = 0;
    ASSERT_TRUE(mc::camaut_start_position(cfg, m, b.real(), c.unconverted, &out)) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  mc::CamAutConfig cfg{};
  cfg.StartPosition = kNaN;
  int32_t out = 0;
  EXPECT_FALSE(mc::camaut_start_position(cfg, m, b.real(), false, &out));
  // With bit 7 set the position comes from StartPositionDrive, so the value that is not a number,
  // still in StartPosition, must not cause a refusal.
  cfg.StartMode = 0x80;  // the REAL is not used with bit 7
  EXPECT_TRUE(mc::camaut_start_position(cfg, m, b.real(), false, &out));
}

TEST(CamAutConversion, StartPositionWithoutPeriodIsOnlyConverted) {
  BlockBench b(factor_1000());
  mc::McObj* m = BlockBench::obj(b.real());
  // The actual position lies far above the converted 2500. Without a period there is nothing to
  // add, so the start position stays below it.
  set_actual(b.real(), 1000000);
  mc::CamAutConfig cfg{};
  cfg.StartPosition = 2.5f;
  int32_t out = 0;
  ASSERT_TRUE(mc::camaut_start_position(cfg, m, b.real(), false, &out));
  EXPECT_EQ(out, 2500);
}

TEST(CamAutMaster, SourceOnTheSameDriveAndOverTheNetwork) {
  BlockBench b;
  EXPECT_EQ(mc::camaut_master_source(b.real(), b.real(), 0, 0), 428);  // set position
  EXPECT_EQ(mc::camaut_master_source(b.virt(), b.real(), 0, 0), 412);  // virtual axis position
  // A third argument other than 0 replaces the 412 of the virtual master. For a master on another
  // drive, below, the same 1234 has no effect and the channel number alone selects the source.
  EXPECT_EQ(mc::camaut_master_source(b.virt(), b.real(), 1234, 0), 1234);
  // A copy of the axis with another node number is enough to count as a master on a different
  // drive.
  MOVIQAXIS_typ other = *b.real();
  other.node = static_cast<uint16_t>(other.node + 1);
  const uint16_t by_channel[] = {542, 543, 548, 902, 903};
  for (uint8_t ch = 0; ch < 5; ++ch) {
    EXPECT_EQ(mc::camaut_master_source(&other, b.real(), 1234, ch), by_channel[ch]);
  }

  // The master channel: none on one drive channel; the bench's drive has no
  // drive-to-drive data, so a master on another drive is refused.
  uint8_t step = mc::mcMSI_STEP_SEND, send = 0, receive = 0;
  uint8_t master_list = 0, slave_list = 0, send_lock = 0, receive_lock = 0;
  // The structure holds addresses only, in a fixed order, so the variables above must outlive it
  // and can be read directly after the calls.
  const mc::CamAutMasterChannel ch{&step,       &send,      &receive,    &master_list,
                                   &slave_list, &send_lock, &receive_lock};
  uint16_t error = 0;
  EXPECT_EQ(mc::camaut_master_channel(b.virt(), b.real(), 0, 1, 1, ch, 76, &error),
            mc::mcMSI_SAME_CHANNEL);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(mc::camaut_master_channel(&other, b.real(), 0, 1, 1, ch, 76, &error), mc::mcMSI_FAILED);
  EXPECT_EQ(error, mc::mcERR_SEND_FULL);
  EXPECT_EQ(master_list + send_lock, 0);
  EXPECT_TRUE(b.actions().empty());
}

// Reads the list from its first entry and keeps the order, since the order of the entries is
// compared too. The count must not exceed the entries written.
std::vector<uint16_t> list_par_ids(const mc::McObj* obj, uint16_t count) {
  std::vector<uint16_t> ids;
  for (uint16_t i = 0; i < count; ++i) ids.push_back(obj->par_list.entries[i].par_id);
  return ids;
}

TEST(CamAutCompLimits, FollowCompLimitsUsedAndTheLimitsSentFlag) {
  BenchOptions o;
  o.factor = 10;
  BlockBench b(o);
  mc::McObj* slave = BlockBench::obj(b.real());
  mc::reset_cam_shadows(slave, b.real());
  mc::CamAutShadowState& sh = slave->cam_shadow.state[3];
  const std::vector<uint16_t> all8 = {523, 607, 609, 613, 764, 766, 768, 639};

  mc::CamAutConfigState s{};
  s.CompLimitsUsed = 1;
  s.MinMasterCompDistance = 0.5f;
  s.MinSlaveCompDistance = -20.0f;
  s.MaxSlaveCompDistance = 20.0f;
  s.MinSlaveCompVelocity = 1.0f;
  s.MaxSlaveCompVelocity = 9.0f;
  s.MaxSlaveCompAccel1 = 30.0f;
  s.MaxSlaveCompAccel2 = 40.0f;
  s.CompJoltTime = 0.01f;
  uint16_t n = 0;
  // The list counts its entries through the pointer to n. Setting n back to 0 therefore restarts
  // it at entry 0, also for a list object that has been used before.
  mc::CamAutList l(slave, &n, 1);
  ASSERT_EQ(mc::camaut_comp_limits(l, slave, b.real(), s, sh), 0);
  EXPECT_EQ(list_par_ids(slave, n), all8);
  EXPECT_EQ(fixtures::entry_i32(slave->par_list.entries[0]), 5);     // master distance x 10
  EXPECT_EQ(fixtures::entry_f32(slave->par_list.entries[4]), 90.0f);  // speed x 10
  EXPECT_EQ(fixtures::entry_f32(slave->par_list.entries[7]), 0.01f);  // jolt time unconverted
  EXPECT_EQ(sh.limits_sent, 1);

  // Not used any more: the eight go back to their reset values once.
  s.CompLimitsUsed = 0;
  n = 0;
  mc::CamAutList forced(slave, &n, 1);
  ASSERT_EQ(mc::camaut_comp_limits(forced, slave, b.real(), s, sh), 0);
  ASSERT_EQ(list_par_ids(slave, n), all8);
  EXPECT_EQ(fixtures::entry_i32(slave->par_list.entries[0]), 1);
  // The lower reset value is one above INT32_MIN, which makes the two position limits symmetric
  // about 0.
  EXPECT_EQ(fixtures::entry_i32(slave->par_list.entries[1]), -2147483647);
  EXPECT_EQ(fixtures::entry_i32(slave->par_list.entries[2]), 2147483647);
  // The speed and acceleration limits have no fixed reset value; they return to the maxima
  // configured for the axis.
  EXPECT_EQ(fixtures::entry_f32(slave->par_list.entries[4]), o.max_speed);
  EXPECT_EQ(fixtures::entry_f32(slave->par_list.entries[5]), o.max_acc);
  EXPECT_EQ(fixtures::entry_f32(slave->par_list.entries[6]), o.max_acc);
  EXPECT_EQ(sh.limits_sent, 0);
  // Flag clear: none, even forced.
  n = 0;
  ASSERT_EQ(mc::camaut_comp_limits(forced, slave, b.real(), s, sh), 0);
  EXPECT_EQ(n, 0);

  // A limit that is not finite is refused and the flag left alone.
  s.CompLimitsUsed = 1;
  // Only one of the later limits is bad, yet n stays 0 below: the refusal leaves no partly filled
  // list behind.
  s.MaxSlaveCompAccel2 = kNaN;
  EXPECT_EQ(mc::camaut_comp_limits(forced, slave, b.real(), s, sh), 29217);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(sh.limits_sent, 0);
}

}  // namespace
