// The shift blocks in the default cell in complete simulation, run by an
// application program: the first drive's virtual axis runs at a constant
// velocity as master and the real axis is gear-coupled 2:3 to it. The
// master and slave set positions are read every cycle; the slave's
// deviation from the coupling, d = 3 x slave distance - 2 x master
// distance (from the moment of coupling on), shows the shifts: an offset
// moves d by 3 x the offset in slave drive units, a phase shift by 2 x the
// phase in master drive units (the phase times the ratio). In each of the
// profile modes the block is enabled, shifts relative to what is applied,
// and is disabled again: d ramps to its new value, holds it from
// ShiftDone on, and keeps it while the block is off. MC_Phasing then moves
// the phase on from there with a profile block of its own, up to Done.
// MC_ZK_OffsetZone and MC_ZK_OffsetVelocity move the offset within a zone
// of the master's intervals and at a commanded speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "cell_fixture.h"
#include "gear_cell.h"
#include "mc_frame.h"
#include "mc_gear_in.h"
#include "mc_list.h"
#include "mc_phasing.h"
#include "mc_zk_offset_velocity.h"
#include "mc_zk_offset_zone.h"
#include "mc_zk_shift.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr float kMasterSpeed = 12000.0f;  // drive units/s
constexpr int64_t kMasterStep = 120;      // drive units per cycle of the program
// The maximum master speed of the coupling and of the shifts over a travel,
// drive units/s: the master speed with the phase shifts' speed on top.
constexpr float kCouplingMasterSpeed = 40000.0f;
constexpr float kShiftMasterSpeed = 15000.0f;
constexpr int64_t kNum = 2;
constexpr int64_t kDen = 3;

struct Sample {
  int32_t master;  // set position, drive units
  int32_t slave;
  uint8_t done;    // ShiftDone or Done of the block under test
};

struct App : fixtures::GearCellAxes {
  decltype(&MC_GearIn) gear_in = nullptr;
  decltype(&MC_ZK_Offset) zk_offset = nullptr;
  decltype(&MC_ZK_Phasing) zk_phasing = nullptr;
  decltype(&MC_Phasing) phasing = nullptr;
  decltype(&MC_ZK_OffsetZone) zk_zone = nullptr;
  decltype(&MC_ZK_OffsetVelocity) zk_velocity = nullptr;
  MC_GearIn_typ gin{};
  MC_ZK_Offset_typ offset{};
  MC_ZK_Phasing_typ phase{};
  MC_Phasing_typ ph{};
  MC_ZK_OffsetZone_typ zone{};
  MC_ZK_OffsetVelocity_typ velocity{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    bind();
    gear_in = bind_block<decltype(gear_in)>("MC_GearIn");
    zk_offset = bind_block<decltype(zk_offset)>("MC_ZK_Offset");
    zk_phasing = bind_block<decltype(zk_phasing)>("MC_ZK_Phasing");
    phasing = bind_block<decltype(phasing)>("MC_Phasing");
    zk_zone = bind_block<decltype(zk_zone)>("MC_ZK_OffsetZone");
    zk_velocity = bind_block<decltype(zk_velocity)>("MC_ZK_OffsetVelocity");
  }
  void cyclic() {
    if (slave == nullptr || phasing == nullptr || zk_zone == nullptr || zk_velocity == nullptr) {
      return;
    }
    drive_axes();
    gin.Master = ph.Master = master;
    gin.Slave = offset.Slave = phase.Slave = ph.Slave = zone.Slave = velocity.Slave = slave;
    gear_in(&gin);
    zk_offset(&offset);
    zk_phasing(&phase);
    phasing(&ph);
    zk_zone(&zone);
    zk_velocity(&velocity);
    if (!reading) return;
    read_positions();
    if (recording) {
      const uint8_t done = offset.ShiftDone | phase.ShiftDone | ph.Done | zone.ShiftDone;
      samples.push_back({master_pos, slave_pos, done});
    }
  }
};

// One shift of a table: the block's profile mode, the shift (in mode 4 the
// signed speed, run for `cycles` cycles) and its limits; mode 3 spreads it
// over `distance`.
struct Row {
  const char* name;
  uint16_t mode;
  float shift;
  float velocity;
  float acceleration;
  float distance = 0.0f;
  uint32_t cycles = 0;
};

class CellShift : public fixtures::GearCellTest {
 protected:
  // The cell booted, the master at its speed and the slave coupled.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_gear_cell(cfgtest::complete_sim_store("shift_cell", kPeriod),
                                           "ShiftCell", app_, [this] { app_.init(); },
                                           [this] { app_.cyclic(); }));
    ASSERT_NE(app_.phasing, nullptr);
    ASSERT_NE(app_.zk_offset, nullptr);
    ASSERT_NE(app_.zk_phasing, nullptr);
    ASSERT_NE(app_.zk_zone, nullptr);
    ASSERT_NE(app_.zk_velocity, nullptr);
    ASSERT_NO_FATAL_FAILURE(start_master(app_, kMasterSpeed));
    MC_GearIn_typ& g = app_.gin;
    g.RatioNumerator = kNum;
    g.RatioDenominator = kDen;
    g.Acceleration = 200000.0f;
    g.MasterMaxVelocity = kCouplingMasterSpeed;
    g.Execute = 1;
    ASSERT_TRUE(run_until([&g] { return g.InGear != 0 || g.Error != 0; }, 3000000));
    ASSERT_EQ(g.ErrorID, 0);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    master0_ = app_.master_pos;
    slave0_ = app_.slave_pos;
  }
  static uint32_t factor_of(const MOVIQAXIS_typ* a) {
    const uint32_t f = static_cast<const mc::McObj*>(a->nc_obj->mc_obj)->units_factor;
    return f == 0 ? 1 : f;
  }
  // The slave's deviation from the coupling (see the file's comment).
  int64_t deviation(const Sample& s) const {
    return kDen * (int64_t{s.slave} - slave0_) - kNum * (int64_t{s.master} - master0_);
  }
  int64_t deviation_now() const {
    return deviation({app_.master_pos, app_.slave_pos, 0});
  }
  // The samples of a shift from `from` to `to` (deviations): d leaves
  // `from` for `to` monotonically (within one slave drive unit) over more
  // than one cycle, and stays at `to` from the block's done flag on, once
  // the set positions of that cycle have been read.
  void expect_ramp(const std::vector<Sample>& s, int64_t from, int64_t to, bool done_flag) {
    ASSERT_GT(s.size(), 20u);
    const int64_t dir = to > from ? 1 : -1;
    ASSERT_NE(to, from);
    EXPECT_LE(std::llabs(deviation(s.front()) - from), kDen);
    EXPECT_LE(std::llabs(deviation(s.back()) - to), kDen);
    size_t between = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      const int64_t d = deviation(s[i]);
      ASSERT_GE(dir * (d - deviation(s[i - 1])), -2 * kDen) << "sample " << i;
      ASSERT_LE(dir * (d - to), kDen) << "sample " << i << ": beyond the target";
      if (dir * (d - from) > kDen && dir * (to - d) > kDen) ++between;
    }
    EXPECT_GT(between, 2u) << "no ramp between " << from << " and " << to;
    if (!done_flag) return;
    size_t done = 0;
    while (done < s.size() && s[done].done == 0) ++done;
    ASSERT_LT(done, s.size()) << "never done";
    for (size_t i = done + kReadLag; i < s.size(); ++i) {
      ASSERT_LE(std::llabs(deviation(s[i]) - to), kDen) << "sample " << i << " after done";
    }
  }
  // Enables the ZK block in `row`'s mode, shifts by the row relative to
  // what is applied, checks the ramp from `*applied` to its new value
  // (`scale` drive units of d per user unit of output) and disables it.
  void zk_shift(MC_ZK_Shift_typ& b, const Row& row, int64_t scale, float* applied) {
    SCOPED_TRACE(row.name);
    b.Mode = row.mode;
    b.ShiftMode = 1;
    b.Velocity = row.mode == 4 ? row.shift : row.velocity;
    b.Acceleration = row.acceleration;
    b.MasterDistance = row.distance;
    b.MasterMaxVelocity = kShiftMasterSpeed;
    b.Shift = row.shift;
    b.Enable = 1;
    ASSERT_TRUE(run_until([&b] { return b.Valid != 0 || b.Error != 0; }));
    ASSERT_EQ(b.ErrorID, 0);
    EXPECT_FLOAT_EQ(b.ActualShift, *applied);
    const int64_t from = deviation_now();
    EXPECT_LE(std::llabs(from - static_cast<int64_t>(*applied * scale)), kDen);
    app_.samples.clear();
    app_.recording = true;
    if (row.mode == 4) {
      b.RunVelocity = 1;
      ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, row.cycles));
      b.RunVelocity = 0;
      ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 60));
      EXPECT_GT((b.ActualShift - *applied) * row.shift, 0.0f);  // with the speed's sign
    } else {
      b.StartShift = 1;
      ASSERT_TRUE(run_until([&b] { return b.ShiftDone != 0 || b.Error != 0; }, 5000000));
      ASSERT_EQ(b.ErrorID, 0);
      ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
      b.StartShift = 0;
      EXPECT_FLOAT_EQ(b.ActualShift, *applied + row.shift);
    }
    app_.recording = false;
    ASSERT_EQ(b.ErrorID, 0);
    *applied = b.ActualShift;
    const int64_t to = static_cast<int64_t>(*applied * scale);
    ASSERT_NO_FATAL_FAILURE(expect_ramp(app_.samples, from, to, row.mode != 4));
    if ((row.mode & 0xFF) == 3) {
      // The ramp spans the distance of its source: the master's travel, or
      // for an offset without the master source the slave's automat position
      // (the coupling's share of the slave's travel).
      const bool over_slave = &b == &app_.offset && row.mode < 256;
      const std::vector<Sample>& s = app_.samples;
      size_t first = s.size(), last = 0;
      for (size_t i = 0; i < s.size(); ++i) {
        if (std::llabs(deviation(s[i]) - from) > kDen && first == s.size()) first = i;
        if (std::llabs(deviation(s[i]) - to) > kDen) last = i;
      }
      ASSERT_LT(first, last);
      int64_t travel = int64_t{s[last + 1].master} - s[first - 1].master;
      if (over_slave) travel = travel * kNum / kDen;
      const auto distance = static_cast<int64_t>(
          row.distance * static_cast<float>(factor_of(over_slave ? app_.slave : app_.master)));
      EXPECT_LE(travel, distance + 2 * kMasterStep);
      EXPECT_GE(travel, distance / 2);
    }
    // Disabled, the shift stays applied.
    b.Enable = 0;
    ASSERT_TRUE(run_until([&b] { return b.Busy == 0; }));
    ASSERT_EQ(b.ErrorID, 0);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
    EXPECT_LE(std::llabs(deviation_now() - to), kDen);
  }

  // The set positions of a cycle are read some cycles after the block saw
  // the status of that cycle.
  static constexpr size_t kReadLag = 4;

  App app_;
  int32_t master0_ = 0;
  int32_t slave0_ = 0;
};

// Over the automat's slave position the profile runs slowly: that position
// is counted in whole drive units, and the profile's speed over it steps
// with each unit, so a fast profile there jerks the slave beyond the
// drive's stop acceleration.
TEST_F(CellShift, AnOffsetMovesTheSlaveByItsDriveUnitsInEveryMode) {
  const Row rows[] = {
      {"in time", 1, 1500.0f, 20000.0f, 200000.0f},
      {"over the automat's slave position", 2, -900.0f, 1000.0f, 200000.0f},
      {"within a distance of it", 3, 1200.0f, 1500.0f, 200000.0f, 16000.0f},
      {"at a speed", 4, -8000.0f, 0.0f, 200000.0f, 0.0f, 25},
      {"over the master's travel", 258, 600.0f, 20000.0f, 200000.0f},
      {"within a master distance", 259, -1500.0f, 20000.0f, 200000.0f, 3000.0f},
  };
  const int64_t scale = kDen * factor_of(app_.slave);
  float applied = 0.0f;
  for (const Row& r : rows) ASSERT_NO_FATAL_FAILURE(zk_shift(app_.offset, r, scale, &applied));
  EXPECT_NE(applied, 0.0f);
}

// A phase shift's speed adds to the master's as the slave's automat sees it;
// here it stays well below the master's own speed: the coupling's linear
// sections are sized to the master's speed limit, and a much faster phase
// ramp runs through them faster than the automat can follow.
TEST_F(CellShift, APhaseShiftMovesTheSlaveByThePhaseTimesTheRatio) {
  const Row rows[] = {
      {"in time", 1, 1500.0f, 5000.0f, 20000.0f},
      {"over the master's travel", 2, -900.0f, 5000.0f, 20000.0f},
      {"within a master distance", 3, 1200.0f, 5000.0f, 20000.0f, 30000.0f},
      {"at a speed", 4, -6000.0f, 0.0f, 20000.0f, 0.0f, 25},
  };
  const int64_t scale = kNum * factor_of(app_.master);
  float applied = 0.0f;
  for (const Row& r : rows) ASSERT_NO_FATAL_FAILURE(zk_shift(app_.phase, r, scale, &applied));
  // MC_Phasing takes over the phase with a profile block of its own: the
  // slave keeps what is applied and moves on by its absolute shift.
  const int64_t from = deviation_now();
  MC_Phasing_typ& p = app_.ph;
  p.PhaseShift = 2400.0f;
  p.Velocity = 5000.0f;
  p.Acceleration = 20000.0f;
  app_.samples.clear();
  app_.recording = true;
  p.Execute = 1;
  ASSERT_TRUE(run_until([&p] { return p.Done != 0 || p.Error != 0; }, 3000000));
  ASSERT_EQ(p.ErrorID, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
  app_.recording = false;
  ASSERT_NO_FATAL_FAILURE(expect_ramp(app_.samples, from, from + 2400 * scale, true));
  p.Execute = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
  EXPECT_EQ(p.Busy, 0);
  EXPECT_LE(std::llabs(deviation_now() - (from + 2400 * scale)), kDen);
}

// Bad inputs: each block shows its error, and the slave goes on exactly
// as coupled, without any shift. The inputs are spoiled before Enable or
// Execute, or (`at_edge`) after Enable, before the shift's edge.
TEST_F(CellShift, BadInputsShowTheirErrorAndLeaveTheSlaveAsCoupled) {
  enum Kind { kOffset, kPhase, kPhasing };
  struct Case {
    const char* name;
    Kind kind;
    bool at_edge;
    void (*spoil)(MC_ZK_Shift_typ&, MC_Phasing_typ&);
    uint16_t error;
    uint16_t mode = 1;  // the shift block's
  };
  using Z = MC_ZK_Shift_typ;
  using P = MC_Phasing_typ;
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"Mode 0", kOffset, false, [](Z& z, P&) { z.Mode = 0; }, 29217},
      {"Mode 5", kOffset, false, [](Z& z, P&) { z.Mode = 5; }, 29217},
      {"Mode 260", kOffset, false, [](Z& z, P&) { z.Mode = 260; }, 29217},
      {"an offset-only mode", kPhase, false, [](Z& z, P&) { z.Mode = 258; }, 29217},
      {"ShiftMode 4", kPhase, false, [](Z& z, P&) { z.ShiftMode = 4; }, 29217},
      {"NaN Velocity", kOffset, false, [](Z& z, P&) { z.Velocity = kNaN; }, 29217},
      {"infinite Acceleration", kPhase, false, [](Z& z, P&) { z.Acceleration = kInf; }, 29217},
      {"NaN MasterMaxVelocity", kOffset, false, [](Z& z, P&) { z.MasterMaxVelocity = kNaN; }, 29217},
      {"-inf MasterDistance", kPhase, false, [](Z& z, P&) { z.MasterDistance = -kInf; }, 29217},
      {"NaN Shift", kOffset, true, [](Z& z, P&) { z.Shift = kNaN; }, 29217},
      {"infinite Shift", kPhase, true, [](Z& z, P&) { z.Shift = kInf; }, 29217},
      {"Shift beyond 32 bits", kOffset, true, [](Z& z, P&) { z.Shift = 3.0e9f; }, 29217},
      {"NaN Velocity at the edge", kPhase, true, [](Z& z, P&) { z.Velocity = kNaN; }, 29217},
      {"infinite MasterDistance at the edge", kOffset, true,
       [](Z& z, P&) { z.MasterDistance = kInf; }, 29217},
      {"Velocity 0", kOffset, true, [](Z& z, P&) { z.Velocity = 0.0f; }, 29217},
      {"negative Acceleration", kPhase, true, [](Z& z, P&) { z.Acceleration = -1.0f; }, 29217},
      {"MasterDistance 0", kOffset, true, [](Z& z, P&) { z.MasterDistance = 0.0f; }, 29217, 259},
      {"NaN PhaseShift", kPhasing, false, [](Z&, P& p) { p.PhaseShift = kNaN; }, 29217},
      {"PhaseShift beyond 32 bits", kPhasing, false, [](Z&, P& p) { p.PhaseShift = -3.0e9f; }, 29217},
      {"infinite Velocity", kPhasing, false, [](Z&, P& p) { p.Velocity = kInf; }, 29217},
      {"Velocity 0", kPhasing, false, [](Z&, P& p) { p.Velocity = 0.0f; }, 29217},
      {"NaN Acceleration", kPhasing, false, [](Z&, P& p) { p.Acceleration = kNaN; }, 29217},
      {"negative Acceleration", kPhasing, false, [](Z&, P& p) { p.Acceleration = -5.0f; }, 29217},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MC_ZK_Shift_typ& z = k.kind == kOffset ? app_.offset : app_.phase;
    z.Mode = k.mode;
    z.ShiftMode = 1;
    z.Shift = 500.0f;
    z.Velocity = 5000.0f;
    z.Acceleration = 20000.0f;
    z.MasterDistance = 3000.0f;
    z.MasterMaxVelocity = kShiftMasterSpeed;
    MC_Phasing_typ& p = app_.ph;
    p.PhaseShift = 500.0f;
    p.Velocity = 5000.0f;
    p.Acceleration = 20000.0f;
    const int64_t before = deviation_now();
    uint16_t error = 0;
    if (k.kind == kPhasing) {
      k.spoil(z, p);
      p.Execute = 1;
      ASSERT_TRUE(run_until([&p] { return p.Error != 0 || p.Done != 0; }));
      error = p.ErrorID;
    } else {
      if (!k.at_edge) k.spoil(z, p);
      z.Enable = 1;
      ASSERT_TRUE(run_until([&z] { return z.Valid != 0 || z.Error != 0; }));
      if (k.at_edge) {
        ASSERT_EQ(z.ErrorID, 0);
        k.spoil(z, p);
        z.StartShift = 1;
        ASSERT_TRUE(run_until([&z] { return z.Error != 0 || z.ShiftDone != 0; }, 3000000));
      }
      error = z.ErrorID;
    }
    EXPECT_EQ(error, k.error);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 30));
    EXPECT_LE(std::llabs(deviation_now() - before), kDen);
    EXPECT_EQ(app_.gin.InGear, 1);
    // Off again, the error goes.
    z.Enable = z.StartShift = 0;
    p.Execute = 0;
    ASSERT_TRUE(run_until([&z, &p] { return z.Busy == 0 && z.Error == 0 && p.Busy == 0 && p.Error == 0; }));
  }
}

// A zone shift over the master's travel: the slave's offset changes only
// while the master's set position lies in the first quarter of each
// interval of 12000 master drive units (one second of the master), so a
// shift that needs more than one zone goes on over several intervals.
TEST_F(CellShift, AZoneShiftMovesTheSlaveOnlyWhileTheMasterIsInItsZone) {
  constexpr int64_t kInterval = 12000;  // master drive units
  constexpr int64_t kZoneEnd = 3000;
  constexpr float kSlaveShift = 600.0f;  // slave drive units, at 1000 per second
  const auto fm = static_cast<float>(factor_of(app_.master));
  const auto fs = static_cast<float>(factor_of(app_.slave));
  MC_ZK_OffsetZone_typ& z = app_.zone;
  z.Mode = 256;
  z.ShiftMode = 1;
  z.MasterInterval = static_cast<float>(kInterval) / fm;
  z.ZoneStart = 0.0f;
  z.ZoneEnd = static_cast<float>(kZoneEnd) / fm;
  z.MasterMaxVelocity = kShiftMasterSpeed / fm;
  z.Velocity = 1000.0f / fs;
  z.Acceleration = 200000.0f / fs;
  z.Shift = kSlaveShift / fs;
  z.Enable = 1;
  ASSERT_TRUE(run_until([&z] { return z.Valid != 0 || z.Error != 0; }));
  ASSERT_EQ(z.ErrorID, 0);
  const int64_t from = deviation_now();
  app_.samples.clear();
  app_.recording = true;
  z.StartShift = 1;
  ASSERT_TRUE(run_until([&z] { return z.ShiftDone != 0 || z.Error != 0; }, 8000000));
  ASSERT_EQ(z.ErrorID, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
  app_.recording = false;
  EXPECT_FLOAT_EQ(z.ActualOffset, kSlaveShift / fs);
  const int64_t to = from + static_cast<int64_t>(kSlaveShift) * kDen;
  ASSERT_NO_FATAL_FAILURE(expect_ramp(app_.samples, from, to, true));
  // Every step of the offset lies within the zone (a master step of
  // margin for the cycle in which the zone begins or ends).
  const std::vector<Sample>& s = app_.samples;
  std::vector<int64_t> intervals;
  for (size_t i = 1; i < s.size(); ++i) {
    if (std::llabs(deviation(s[i]) - deviation(s[i - 1])) <= kDen) continue;
    const int64_t m = s[i].master;
    const int64_t within = ((m % kInterval) + kInterval) % kInterval;
    EXPECT_TRUE(within <= kZoneEnd + kMasterStep || within >= kInterval - kMasterStep)
        << "sample " << i << ": the offset moved at " << within << " within the interval";
    const int64_t n = (m - within) / kInterval;
    if (intervals.empty() || intervals.back() != n) intervals.push_back(n);
  }
  EXPECT_GE(intervals.size(), 2u) << "the shift fits one zone";
  z.Enable = 0;
  ASSERT_TRUE(run_until([&z] { return z.Busy == 0; }));
  EXPECT_EQ(z.ErrorID, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
  EXPECT_LE(std::llabs(deviation_now() - to), kDen);
}

// An offset at a commanded speed: once AtVelocity shows, the slave's
// offset grows at Velocity in slave drive units per second, reverses with
// it and stands at 0; Enable FALSE leaves the offset where it is.
TEST_F(CellShift, AnOffsetAtASpeedMovesTheSlaveAtThatSpeed) {
  constexpr float kSpeed = 1000.0f;  // slave drive units/s
  constexpr uint32_t kCycles = 50;   // half a second of the program
  const auto fs = static_cast<float>(factor_of(app_.slave));
  MC_ZK_OffsetVelocity_typ& v = app_.velocity;
  v.Velocity = kSpeed / fs;
  v.Acceleration = 100000.0f / fs;
  v.Enable = 1;
  struct Step {
    float speed;  // slave drive units/s
    bool at_velocity;
  };
  for (const Step& step : {Step{kSpeed, true}, Step{-kSpeed, true}, Step{0.0f, false}}) {
    SCOPED_TRACE(testing::Message() << "speed " << step.speed);
    v.Velocity = step.speed / fs;
    if (step.at_velocity) {
      ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 3));
      ASSERT_TRUE(run_until([&v] { return v.AtVelocity != 0 || v.Error != 0; }))
          << "state " << int{v.State} << ", offset " << v.ActualOffset;
    } else {
      ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
    }
    ASSERT_EQ(v.ErrorID, 0);
    EXPECT_TRUE(v.Valid);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, kReadLag));
    const int64_t from = deviation_now();
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, kCycles));
    EXPECT_EQ(v.AtVelocity, step.at_velocity ? 1 : 0);
    // d moves by 3 x the offset: 3 x speed x 0.5 s, within a few units.
    const auto want = static_cast<int64_t>(step.speed) * kDen / 2;
    EXPECT_LE(std::llabs(deviation_now() - from - want), 4 * kDen)
        << "d moved " << deviation_now() - from;
  }
  const int64_t kept = deviation_now();
  v.Enable = 0;
  ASSERT_TRUE(run_until([&v] { return v.Busy == 0; }));
  EXPECT_EQ(v.ErrorID, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
  EXPECT_LE(std::llabs(deviation_now() - kept), kDen);
  EXPECT_EQ(app_.gin.InGear, 1);
}

// The triggers select the speed in the drive: the positive alone +v, the
// negative alone -v, both or none 0 (ParID 310 is the drive's constant 1,
// 292 its constant 0). Each case is enabled anew: the triggers are latched
// at Enable.
TEST_F(CellShift, TheTriggersSelectTheOffsetsSpeed) {
  constexpr float kSpeed = 1000.0f;  // slave drive units/s
  constexpr uint32_t kCycles = 50;   // half a second of the program
  constexpr uint16_t kSet = 310;
  constexpr uint16_t kClear = 292;
  struct Case {
    const char* name;
    uint16_t positive, negative;
    float speed;  // slave drive units/s
  };
  const Case cases[] = {
      {"positive only", kSet, 0, kSpeed},
      {"negative only", kClear, kSet, -kSpeed},
      {"both", kSet, kSet, 0.0f},
      {"none", kClear, kClear, 0.0f},
  };
  const auto fs = static_cast<float>(factor_of(app_.slave));
  MC_ZK_OffsetVelocity_typ& v = app_.velocity;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    v.Velocity = kSpeed / fs;
    v.Acceleration = 100000.0f / fs;
    v.PositiveParID = k.positive;
    v.NegativeParID = k.negative;
    v.Enable = 1;
    ASSERT_TRUE(run_until([&v] { return v.Valid != 0 || v.Error != 0; }));
    ASSERT_EQ(v.ErrorID, 0);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20 + kReadLag));
    const int64_t from = deviation_now();
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, kCycles));
    EXPECT_EQ(v.AtVelocity, k.speed != 0.0f ? 1 : 0);
    const auto want = static_cast<int64_t>(k.speed) * kDen / 2;
    EXPECT_LE(std::llabs(deviation_now() - from - want), 4 * kDen)
        << "d moved " << deviation_now() - from;
    // Enable FALSE at speed: the offset ramps down and stays, the slave
    // coupled.
    v.Enable = 0;
    ASSERT_TRUE(run_until([&v] { return v.Busy == 0; }));
    ASSERT_EQ(v.ErrorID, 0);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, kReadLag));
    const int64_t kept = deviation_now();
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
    EXPECT_LE(std::llabs(deviation_now() - kept), kDen);
    ASSERT_EQ(app_.gin.InGear, 1);
  }
}

}  // namespace
