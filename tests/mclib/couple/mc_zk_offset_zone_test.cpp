// The zone of MC_ZK_OffsetZone in the master's drive units: the zone's
// master by the master source (on the block bench, the slave its real axis
// and the master its virtual axis), the interval from its input or the
// master's period, the zone's start and end, the end wrapped over the
// interval's boundary, and the zones the drive cannot run.
#include <gtest/gtest.h>

#include <limits>

#include "block_bench.h"
#include "mc_zk_offset_zone.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(OffsetZone, TheZoneInTheMastersDriveUnits) {
  struct Case {
    const char* name;
    float start, end, interval;
    mc::OffsetZoneMaster master;
    uint16_t result;
    mc::OffsetZone zone;
  };
  const mc::OffsetZoneMaster unit{1, 0.5f, 0};
  const mc::OffsetZoneMaster modulo{1, 0.5f, 8000};
  const mc::OffsetZoneMaster tenths{10, 0.05f, 0};
  const Case cases[] = {
      {"inside the interval", 10.0f, 200.0f, 360.0f, unit, 0, {360, 10.0f, 200.0f}},
      {"over the boundary: the end one interval on", 350.0f, 10.0f, 360.0f, unit, 0,
       {360, 350.0f, 370.0f}},
      {"start and end equal: the whole interval", 5.0f, 5.0f, 360.0f, unit, 0, {360, 5.0f, 365.0f}},
      {"in tenths, rounded interval, unrounded zone", 35.0f, 1.05f, 36.0f, tenths, 0,
       {360, 350.0f, 370.5f}},
      {"interval 0: the master's period", 100.0f, 7900.0f, 0.0f, modulo, 0, {8000, 100.0f, 7900.0f}},
      {"a given interval before the period", 10.0f, 20.0f, 360.0f, modulo, 0, {360, 10.0f, 20.0f}},
      {"ZoneStart beyond the interval", 400.0f, 10.0f, 360.0f, unit, 29217, {}},
      {"a zone longer than the interval", 10.0f, 400.0f, 360.0f, unit, 29217, {}},
      {"interval 0 without a period", 0.1f, 0.4f, 0.0f, {1000, 0.0005f, 0}, 29217, {}},
      {"negative interval", 0.0f, 10.0f, -360.0f, unit, 29217, {}},
      {"interval beyond the drive's", 0.0f, 10.0f, 3.0e9f, unit, 29217, {}},
      {"negative ZoneStart", -10.0f, 10.0f, 360.0f, unit, 29217, {}},
      {"negative ZoneEnd: one interval on", 10.0f, -10.0f, 360.0f, unit, 0, {360, 10.0f, 350.0f}},
      {"ZoneEnd more than an interval back", 10.0f, -400.0f, 360.0f, unit, 29217, {}},
      {"wrapped end beyond 2^31", 2.0e9f, 1.0e9f, 2.1e9f, unit, 29217, {}},
      {"NaN ZoneStart", kNaN, 10.0f, 360.0f, unit, 29217, {}},
      {"infinite ZoneEnd", 10.0f, kInf, 360.0f, unit, 29217, {}},
      {"NaN interval", 10.0f, 20.0f, kNaN, modulo, 29217, {}},
      {"infinite interval", 10.0f, 20.0f, -kInf, modulo, 29217, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    mc::OffsetZone zone{-7, -7.0f, -7.0f};
    EXPECT_EQ(mc::offset_zone_of(k.start, k.end, k.interval, k.master, &zone), k.result);
    const mc::OffsetZone want = k.result == 0 ? k.zone : mc::OffsetZone{-7, -7.0f, -7.0f};
    EXPECT_EQ(zone.interval, want.interval);
    EXPECT_FLOAT_EQ(zone.start, want.start);
    EXPECT_FLOAT_EQ(zone.end, want.end);
  }
}

TEST(OffsetZone, TheZonesMasterByItsSource) {
  struct Case {
    const char* name;
    uint16_t source;
    uint16_t set_value_par_id;
    bool master_par_id;
    bool master_axis;
    uint16_t result;
    mc::OffsetZoneMaster want;
  };
  const Case cases[] = {
      {"the slave's automat position", 0, 0, false, true, 0, {10, 0.05f, 3600}},
      {"the same under a set-value ParID: no period", 0, 0x2345, false, true, 0, {10, 0.05f, 0}},
      {"the coupling's master axis", 256, 0x2345, false, true, 0, {100, 0.005f, 36000}},
      {"a master given as ParID", 256, 0, true, true, 0, {1, 0.5f, 0}},
      {"no master axis", 256, 0, false, false, 29217, {7, 7.0f, 7}},
      {"no master axis needed over the slave", 0, 0, false, false, 0, {10, 0.05f, 3600}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixtures::BlockBench b;
    mc::McObj* slave = fixtures::BlockBench::obj(b.real());
    mc::McObj* master = fixtures::BlockBench::obj(b.virt());
    slave->units_factor = 10;
    slave->period = 3600;
    master->units_factor = 100;
    master->period = 36000;
    slave->cam_master.MasterAxis = k.master_axis ? b.virt() : nullptr;
    slave->cam_master.MasterParID = k.master_par_id ? 1500 : 0;
    mc::OffsetZoneMaster got{7, 7.0f, 7};
    EXPECT_EQ(mc::offset_zone_master(slave, k.source, k.set_value_par_id, &got), k.result);
    EXPECT_EQ(got.factor, k.want.factor);
    EXPECT_FLOAT_EQ(got.rounding, k.want.rounding);
    EXPECT_EQ(got.period, k.want.period);
  }
}

}  // namespace
