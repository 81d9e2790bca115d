// MC_GearIn in the default cell in complete simulation, run by an
// application program: the first drive's virtual axis runs at a constant
// velocity as master, a real axis is coupled 2:3 to it, a new edge changes
// the ratio to 1:1 on the fly, and MC_GearOut ends the coupling. The master
// and slave set positions are read every cycle: from InGear on, the slave
// moves num/den times the master's distance in drive units (within one
// unit, exactly where the master's distance is a multiple of den). The
// same with both axes on one drive, with the slave on another drive over
// the master position channel, and with the master given as a ParID.
// MC_ZK_GearIn updates its ratio and stops the slave in the automat;
// MC_GearInPos brings the slave to its sync position as the master passes
// its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cell_fixture.h"
#include "gear_cell.h"
#include "mc_gear_in.h"
#include "mc_gear_in_pos.h"
#include "mc_gear_out.h"
#include "mc_list.h"
#include "mc_zk_gear_in.h"
#include "mc_zk_master_transfer.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;
using fixtures::kVirtualSetPosition;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr float kMasterSpeed = 12000.0f;  // drive units/s

struct Sample {
  int32_t master;  // set position, drive units
  int32_t slave;
  uint8_t in_gear;
};

struct App : fixtures::GearCellAxes {
  decltype(&MC_GearIn) gear_in = nullptr;
  decltype(&MC_GearOut) gear_out = nullptr;
  decltype(&MC_ZK_GearIn) zk_gear_in = nullptr;
  decltype(&MC_GearInPos) gear_in_pos = nullptr;
  decltype(&MC_ZK_InitMasterParIDTransfer) transfer = nullptr;
  MC_ZK_InitMasterParIDTransfer_typ link{};
  MC_GearIn_typ gin{};
  MC_GearOut_typ gout{};
  MC_ZK_GearIn_typ zk{};
  MC_GearInPos_typ gip{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    bind();
    gear_in = bind_block<decltype(gear_in)>("MC_GearIn");
    gear_out = bind_block<decltype(gear_out)>("MC_GearOut");
    zk_gear_in = bind_block<decltype(zk_gear_in)>("MC_ZK_GearIn");
    gear_in_pos = bind_block<decltype(gear_in_pos)>("MC_GearInPos");
    transfer = bind_block<decltype(transfer)>("MC_ZK_InitMasterParIDTransfer");
  }
  void cyclic() {
    if (slave == nullptr || gear_in == nullptr) return;
    drive_axes();
    gin.Slave = gout.Slave = slave;
    gear_in(&gin);
    gear_out(&gout);
    zk.Slave = slave;
    zk_gear_in(&zk);
    gip.Slave = slave;
    gear_in_pos(&gip);
    link.Master = master;
    link.Slave = slave;
    transfer(&link);
    if (!reading) return;
    read_positions();
    if (recording) samples.push_back({master_pos, slave_pos, static_cast<uint8_t>(gin.InGear | zk.InGear | gip.InSync)});
  }
};

class CellGearCoupling : public fixtures::GearCellTest {
 protected:
  // Boots the cell; the slave is gAxis01, or with `other_drive` gAxis02 on
  // a drive channel of its own (each simulated node is an interface of its
  // own and a drive reads its own interface only, so the second axis moves
  // to channel 2 of node 1).
  void boot(bool other_drive) {
    std::vector<cfgtest::CellEdit> edits;
    if (other_drive) {
      edits = {{"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
               {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""}};
    }
    ASSERT_NO_FATAL_FAILURE(boot_gear_cell(
        cfgtest::complete_sim_store(other_drive ? "gear_network" : "gear_one_drive", kPeriod,
                                    edits),
        "GearCoupling", app_, [this] { app_.init(); }, [this] { app_.cyclic(); },
        other_drive ? "gAxis02" : nullptr));
    ASSERT_NE(app_.gear_in, nullptr);
    ASSERT_NE(app_.gear_out, nullptr);
  }
  void start_master() { ASSERT_NO_FATAL_FAILURE(GearCellTest::start_master(app_, kMasterSpeed)); }
  // Couples (or changes the ratio) and records until `cycles` cycles after
  // InGear; the samples from InGear on.
  std::vector<Sample> couple(int16_t num, uint16_t den, uint32_t cycles) {
    MC_GearIn_typ& g = app_.gin;
    g.RatioNumerator = num;
    g.RatioDenominator = den;
    g.Acceleration = 200000.0f;
    g.Execute = 1;
    app_.samples.clear();
    app_.recording = true;
    EXPECT_TRUE(run_until([&g] { return g.InGear != 0 || g.Error != 0; }, 3000000))
        << "state " << int{g.State};
    EXPECT_EQ(g.ErrorID, 0) << "slave error " << app_.slave->err.displayed.error << " ("
                            << app_.slave->err.displayed.info << ")";
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, cycles));
    app_.recording = false;
    std::vector<Sample> in_gear;
    for (const Sample& s : app_.samples) {
      if (s.in_gear != 0 || !in_gear.empty()) in_gear.push_back(s);
    }
    return in_gear;
  }
  // Records until `cycles` cycles after `done`; the samples from InGear on.
  template <typename Done>
  std::vector<Sample> record(Done done, uint32_t cycles) {
    app_.samples.clear();
    app_.recording = true;
    EXPECT_TRUE(run_until(done, 3000000)) << "state " << int{app_.zk.State};
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, cycles));
    app_.recording = false;
    std::vector<Sample> in_gear;
    for (const Sample& s : app_.samples) {
      if (s.in_gear != 0 || !in_gear.empty()) in_gear.push_back(s);
    }
    return in_gear;
  }
  // From the first sample on, the slave's distance times den is the
  // master's times num within den (one slave unit), and equal where the
  // master's distance is a multiple of den.
  static void expect_ratio(const std::vector<Sample>& s, int num, int den) {
    ASSERT_GT(s.size(), 50u);
    unsigned exact = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      const int64_t dm = int64_t{s[i].master} - s[0].master;
      const int64_t ds = int64_t{s[i].slave} - s[0].slave;
      ASSERT_LE(std::llabs(ds * den - dm * num), den) << "sample " << i;
      if (dm % den == 0) {
        ASSERT_EQ(ds * den, dm * num) << "sample " << i;
        ++exact;
      }
    }
    EXPECT_GT(s.back().master - s.front().master, 1000);
    EXPECT_GT(exact, 0u);
  }

  App app_;
};

TEST_F(CellGearCoupling, BothAxesOnOneDriveFollowTheRatioThroughTheChangeAndGearOutKeepsTheSpeed) {
  ASSERT_NO_FATAL_FAILURE(boot(false));
  ASSERT_NO_FATAL_FAILURE(start_master());
  app_.gin.Master = app_.master;
  const std::vector<Sample> first = couple(2, 3, 200);
  ASSERT_NO_FATAL_FAILURE(expect_ratio(first, 2, 3));
  EXPECT_EQ(app_.gin.Busy, 1);

  // A new edge changes the ratio while the slave moves.
  app_.gin.Execute = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  EXPECT_EQ(app_.gin.InGear, 0);
  EXPECT_EQ(app_.gin.Busy, 1);
  const std::vector<Sample> second = couple(1, 1, 200);
  ASSERT_NO_FATAL_FAILURE(expect_ratio(second, 1, 1));

  // MC_GearOut: the slave goes on at its speed, MC_GearIn is aborted.
  app_.gout.Execute = 1;
  app_.samples.clear();
  app_.recording = true;
  ASSERT_TRUE(run_until([this] { return app_.gout.Done != 0 || app_.gout.Error != 0; }));
  ASSERT_EQ(app_.gout.ErrorID, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 100));
  app_.recording = false;
  EXPECT_EQ(app_.gin.CommandAborted, 1);
  EXPECT_EQ(app_.gin.InGear, 0);
  const std::vector<Sample>& s = app_.samples;
  ASSERT_GT(s.size(), 50u);
  const int32_t step = s[s.size() - 1].slave - s[s.size() - 2].slave;
  const int32_t master_step = s[s.size() - 1].master - s[s.size() - 2].master;
  EXPECT_NEAR(step, master_step, 2);
  EXPECT_GT(step, 0);
}

// The slave's channel and the master's lie on one node, whose drive takes
// its send configuration only while its controller is off, and MC_GearIn
// needs the slave switched on: the channel is set up first, and MC_GearIn
// finds it set up.
TEST_F(CellGearCoupling, ASlaveOnAnotherDriveFollowsThroughTheMasterChannel) {
  ASSERT_NO_FATAL_FAILURE(boot(true));
  app_.link.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.link.Done != 0 || app_.link.Error != 0; }, 3000000));
  ASSERT_EQ(app_.link.ErrorID, 0);
  EXPECT_EQ(app_.link.SlaveParID, 542);
  ASSERT_NO_FATAL_FAILURE(start_master());
  app_.gin.Master = app_.master;
  const std::vector<Sample> s = couple(2, 3, 200);
  ASSERT_NO_FATAL_FAILURE(expect_ratio(s, 2, 3));
  const auto* o = static_cast<const mc::McObj*>(app_.slave->nc_obj->mc_obj);
  EXPECT_EQ(o->cam_shadow.global.master_source, 542);
}

TEST_F(CellGearCoupling, AMasterParIDOfTheSlavesDrive) {
  ASSERT_NO_FATAL_FAILURE(boot(false));
  ASSERT_NO_FATAL_FAILURE(start_master());
  app_.gin.Master = nullptr;
  app_.gin.MasterParID = kVirtualSetPosition;
  app_.gin.MasterMaxVelocity = kMasterSpeed;
  const std::vector<Sample> s = couple(2, 3, 200);
  ASSERT_NO_FATAL_FAILURE(expect_ratio(s, 2, 3));
  const auto* o = static_cast<const mc::McObj*>(app_.slave->nc_obj->mc_obj);
  EXPECT_EQ(o->cam_shadow.global.master_source, kVirtualSetPosition);
}

// MC_ZK_GearIn: coupled 2:3, an Update to 1:1 while in gear, and the end
// by Execute FALSE through the automat's own stop state (option bit 2).
TEST_F(CellGearCoupling, TheMakersGearCouplingUpdatesItsRatioAndStopsTheSlaveInTheAutomat) {
  ASSERT_NO_FATAL_FAILURE(boot(false));
  ASSERT_NE(app_.zk_gear_in, nullptr);
  ASSERT_NO_FATAL_FAILURE(start_master());
  MC_ZK_GearIn_typ& z = app_.zk;
  z.Master = app_.master;
  z.RatioNumerator = 2;
  z.RatioDenominator = 3;
  z.Acceleration = z.Deceleration = 200000.0f;
  z.CouplingOptions = 4;
  z.Execute = 1;
  const std::vector<Sample> first = record([&z] { return z.InGear != 0 || z.Error != 0; }, 200);
  ASSERT_EQ(z.ErrorID, 0) << "slave error " << app_.slave->err.displayed.error;
  ASSERT_NO_FATAL_FAILURE(expect_ratio(first, 2, 3));

  z.RatioNumerator = z.RatioDenominator = 1;
  z.Update = 1;
  ASSERT_TRUE(run_until([&z] { return z.UpdateDone != 0 || z.Error != 0; }, 3000000));
  ASSERT_EQ(z.ErrorID, 0);
  const std::vector<Sample> second = record([&z] { return z.InGear != 0 || z.Error != 0; }, 200);
  ASSERT_EQ(z.ErrorID, 0);
  ASSERT_NO_FATAL_FAILURE(expect_ratio(second, 1, 1));
  z.Update = 0;

  z.Execute = 0;
  app_.samples.clear();
  app_.recording = true;
  ASSERT_TRUE(run_until([&z] { return z.Busy == 0 || z.Error != 0; }, 3000000))
      << "state " << int{z.State};
  ASSERT_EQ(z.ErrorID, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
  app_.recording = false;
  const auto* o = static_cast<const mc::McObj*>(app_.slave->nc_obj->mc_obj);
  EXPECT_EQ(o->PLCopenAxisState, 512);
  const std::vector<Sample>& s = app_.samples;
  ASSERT_GT(s.size(), 10u);
  EXPECT_EQ(s[s.size() - 1].slave, s[s.size() - 2].slave);
  EXPECT_NE(s[s.size() - 1].master, s[s.size() - 2].master);
}

// MC_GearInPos: the slave catches up over the master's start distance and
// is at its sync position in the cycle the master passes its own, within
// one drive unit, and in ratio from then on: each sample lies on the line
// through both sync positions with the slope num/den. Both axes on one
// drive, and the slave on another drive over the master channel.
class CellGearInPos : public CellGearCoupling, public ::testing::WithParamInterface<bool> {};

TEST_P(CellGearInPos, TheSlaveMeetsItsSyncPositionAsTheMasterPassesItsOwn) {
  const bool other_drive = GetParam();
  ASSERT_NO_FATAL_FAILURE(boot(other_drive));
  if (other_drive) {
    app_.link.Execute = 1;
    ASSERT_TRUE(
        run_until([this] { return app_.link.Done != 0 || app_.link.Error != 0; }, 3000000));
    ASSERT_EQ(app_.link.ErrorID, 0);
  }
  ASSERT_NE(app_.gear_in_pos, nullptr);
  ASSERT_NO_FATAL_FAILURE(start_master());
  MC_GearInPos_typ& g = app_.gip;
  g.Master = app_.master;
  g.RatioNumerator = 2;
  g.RatioDenominator = 3;
  const int32_t master_sync = app_.master_pos + 12000;  // 1 s ahead
  const int32_t slave_sync = app_.slave_pos + 5000;
  g.MasterSyncPosition = static_cast<float>(master_sync);
  g.SlaveSyncPosition = static_cast<float>(slave_sync);
  g.SyncMode = 4;  // the modulo slave moves forward
  g.MasterStartDistance = 6000.0f;
  g.Velocity = 40000.0f;
  g.Acceleration = 400000.0f;
  g.Execute = 1;
  app_.samples.clear();
  app_.recording = true;
  ASSERT_TRUE(run_until([&g] { return g.StartSync != 0 || g.Error != 0; }, 3000000))
      << "state " << int{g.State};
  ASSERT_EQ(g.ErrorID, 0);
  EXPECT_LT(app_.master_pos, master_sync);
  ASSERT_TRUE(run_until([&g] { return g.InSync != 0 || g.Error != 0; }, 3000000))
      << "state " << int{g.State};
  ASSERT_EQ(g.ErrorID, 0) << "slave error " << app_.slave->err.displayed.error;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 100));
  app_.recording = false;
  EXPECT_EQ(g.InSync, 1);
  EXPECT_EQ(g.Busy, 1);

  const std::vector<Sample>& s = app_.samples;
  size_t passed = 0;
  while (passed < s.size() && s[passed].master < master_sync) ++passed;
  ASSERT_GT(passed, 0u);
  ASSERT_GT(s.size() - passed, 50u);
  for (size_t i = passed; i < s.size(); ++i) {
    const int64_t dm = int64_t{s[i].master} - master_sync;
    const int64_t ds = int64_t{s[i].slave} - slave_sync;
    ASSERT_LE(std::llabs(ds * 3 - dm * 2), 3)
        << "sample " << i - passed << " after the pass: master " << s[i].master << " slave "
        << s[i].slave;
  }
  // Before the pass the slave was still catching up.
  EXPECT_LT(s[passed - 1].slave, slave_sync);
}

INSTANTIATE_TEST_SUITE_P(OneDriveAndAnother, CellGearInPos, ::testing::Bool());

}  // namespace
