// MC_CamTableSelect and MC_CamIn in the default cell in complete
// simulation, run by an application program: a profile the project carries
// is selected into a cam slot of the second drive, whose axis follows the
// first drive's virtual axis (running at a constant velocity) through the
// master position channel. From InSync on, the slave's set position is the
// start position plus the profile at the master's distance from the
// profile start, times the factors, as the library's own profile evaluation
// gives it; EndOfProfile pulses once per period; MC_CamOut leaves the slave
// at its speed, a second start couples the moving slave again, and a new
// edge changes the cam online to a single profile. A single profile ends
// with the slave standing and handed back. A lost master channel stops the
// coupling before the error shows. Bad inputs end with the block's error and
// never move the slave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "cam_cell.h"
#include "mc_basis_move.h"
#include "mc_cam_in.h"
#include "mc_cam_table_select.h"
#include "mc_zk_cam_calc.h"
#include "mc_gear_out.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_master_transfer.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kProfileMaster = fixtures::kSmoothMaster;
constexpr int32_t kProfileSlave = fixtures::kSmoothSlave;

struct Sample {
  int32_t master;  // set position, drive units
  int32_t slave;
  uint8_t in_sync;
  uint8_t end_of_profile;
};

struct App : fixtures::CamCellAxes {
  decltype(&MC_CamIn) cam_in = nullptr;
  decltype(&MC_CamOut) cam_out = nullptr;
  MC_CamIn_typ cin{};
  MC_CamOut_typ cout{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    bind_cam();
    cam_in = bind_block<decltype(cam_in)>("MC_CamIn");
    cam_out = bind_block<decltype(cam_out)>("MC_CamOut");
  }
  void cyclic() {
    if (slave == nullptr || cam_in == nullptr) return;
    drive_axes();
    select_cam();
    cam_in(&cin);
    cout.Slave = slave;
    cam_out(&cout);
    keep_link();
    if (!reading) return;
    read_positions();
    if (recording) samples.push_back({master_pos, slave_pos, cin.InSync, cin.EndOfProfile});
  }
};

class CellCamCoupling : public fixtures::CamCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cam_cell("CamCoupling", app_, [this] { app_.init(); },
                                          [this] { app_.cyclic(); }));
    ASSERT_NE(app_.cam_in, nullptr);
    ASSERT_NE(app_.cam_out, nullptr);
    evaluate_ = bind_block<decltype(evaluate_)>("MC_ZK_GetCamSlavePosition");
    ASSERT_NE(evaluate_, nullptr);
  }
  const mc::McObj* slave_obj() const {
    return static_cast<const mc::McObj*>(app_.slave->nc_obj->mc_obj);
  }
  uint8_t select(uint8_t periodic) { return select_smooth(app_, periodic); }
  // Starts MC_CamIn relative to where master and slave stand, with factors
  // 2 (master) and 3 (slave), and records until InSync.
  void start(uint8_t cam_table_id) {
    MC_CamIn_typ& c = app_.cin;
    c = MC_CamIn_typ{};
    c.Master = app_.master;
    c.Slave = app_.slave;
    c.MasterOffset = 3000.0f;  // ahead of the master, reached after the positioning
    c.SlaveOffset = 500.0f;
    c.MasterScaling = kMasterFactor;
    c.SlaveScaling = kSlaveFactor;
    c.StartMode = 1;
    c.CamTableID = cam_table_id;
    app_.samples.clear();
    app_.recording = true;
    slave_before_ = app_.slave_pos;
    c.Execute = 1;
    ASSERT_TRUE(run_until([&c] { return c.InSync != 0 || c.Error != 0; }, 5000000))
        << "state " << int{c.State};
    ASSERT_EQ(c.ErrorID, 0) << "slave error " << app_.slave->err.displayed.error << " ("
                           << app_.slave->err.displayed.info << ")";
    // The automat's start position of the master, as sent.
    master_start_ = slave_obj()->cam_shadow.global.start_pos;
  }
  // The slave's set position the profile gives at master position m: the
  // start position, one slave period per whole pass, and the profile's
  // value in the pass, from the library's evaluation.
  int64_t expected_slave(int32_t slave_start, int32_t m) const {
    const int64_t pass = int64_t{kMasterFactor} * kProfileMaster;
    const int64_t d = int64_t{m} - master_start_;
    const int64_t whole = d / pass;
    MC_ZK_GetCamSlavePosition_typ e{};
    std::strcpy(e.DataObjectName, "camS");
    e.MasterPosition = static_cast<float>(d - whole * pass);
    e.MasterFactor = kMasterFactor;
    e.SlaveFactor = kSlaveFactor;
    e.Execute = 1;
    evaluate_(&e);
    EXPECT_EQ(e.Done, 1) << e.ErrorID;
    return slave_start + whole * kSlaveFactor * kProfileSlave + std::llround(e.SlavePosition);
  }
  // From InSync on, every sample as the profile gives it, within one unit;
  // the number of samples in sync.
  size_t expect_profile(int32_t slave_start) const {
    size_t in_sync = 0;
    for (const Sample& s : app_.samples) {
      if (s.in_sync == 0) continue;
      ++in_sync;
      EXPECT_LE(std::llabs(s.slave - expected_slave(slave_start, s.master)), 1)
          << "master " << s.master - master_start_;
    }
    return in_sync;
  }
  // The slave's set position when the automat started: where it stood
  // after the positioning move.
  int32_t slave_at_start() const {
    int32_t at = 0;
    for (const Sample& s : app_.samples) {
      if (s.master < master_start_) at = s.slave;
    }
    return at;
  }

  static constexpr int32_t kMasterFactor = 2;
  static constexpr int32_t kSlaveFactor = 3;
  App app_;
  void (*evaluate_)(MC_ZK_GetCamSlavePosition_typ*) = nullptr;  // the library's evaluation
  int32_t master_start_ = 0;
  int32_t slave_before_ = 0;
};

TEST_F(CellCamCoupling, APeriodicProfileFollowsTheMasterAndIsDecoupledStartedAgainAndChangedOnline) {
  const uint8_t id = select(1);
  ASSERT_GE(id, 1);
  ASSERT_LE(id, 14);
  ASSERT_NO_FATAL_FAILURE(start(id));
  const int32_t slave_start = slave_at_start();
  // The positioning move took the slave by SlaveOffset.
  EXPECT_EQ(slave_start - slave_before_, 500);
  // Five periods of the master.
  const int32_t pass = kMasterFactor * kProfileMaster;
  ASSERT_TRUE(run_until([&] { return app_.master_pos - master_start_ > 5 * pass; }, 5000000));
  MC_CamIn_typ& c = app_.cin;
  EXPECT_EQ(c.Busy, 1);
  EXPECT_EQ(c.InSync, 1);
  EXPECT_GT(expect_profile(slave_start), 50u);
  // One pulse for each profile end the master passed in sync.
  unsigned pulses = 0;
  int64_t first = -1;
  int64_t last = 0;
  for (const Sample& s : app_.samples) {
    if (s.in_sync == 0) continue;
    pulses += s.end_of_profile;
    const int64_t n = (int64_t{s.master} - master_start_) / pass;
    if (first < 0) first = n;
    last = n;
  }
  EXPECT_EQ(pulses, static_cast<unsigned>(last - first));
  EXPECT_GE(pulses, 4u);

  // MC_CamOut in the middle of a pass: the slave goes on at the speed it
  // had, MC_CamIn is aborted.
  const auto in_pass = [&] { return (app_.master_pos - master_start_) % pass; };
  ASSERT_TRUE(run_until([&] { return in_pass() >= pass * 45 / 100 && in_pass() < pass * 55 / 100; }));
  const size_t coupled = app_.samples.size();
  app_.cout.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.cout.Done != 0 || app_.cout.Error != 0; }));
  ASSERT_EQ(app_.cout.ErrorID, 0);
  const size_t decoupled = app_.samples.size();
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 50));
  app_.recording = false;
  EXPECT_EQ(c.CommandAborted, 1);
  EXPECT_EQ(c.InSync, 0);
  EXPECT_EQ(c.Busy, 0);
  const std::vector<Sample>& s = app_.samples;
  ASSERT_GT(s.size(), decoupled + 40);
  const int32_t before = s[coupled - 1].slave - s[coupled - 2].slave;
  const int32_t step = s.back().slave - s[s.size() - 2].slave;
  for (size_t i = decoupled + 1; i < s.size(); ++i) {
    EXPECT_NEAR(s[i].slave - s[i - 1].slave, step, 1) << i;
  }
  // Near the middle of the pass the profile's slope changes little: the
  // speed kept is the one of the last coupled cycles.
  EXPECT_GT(before, 0);
  EXPECT_NEAR(step, before, 15);

  // A second start from the moving slave (no parameter reset, the automat
  // stopped and started again): the positioning move brings it back to a
  // start position, and InSync comes only with the profile running.
  app_.cout.Execute = 0;
  c.Execute = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 3));
  ASSERT_NO_FATAL_FAILURE(start(id));
  const int32_t second_start = slave_at_start();
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 60));
  EXPECT_GT(expect_profile(second_start), 50u);

  // A new edge on the same master changes the cam online to the profile
  // as a single one (another slot): InSync returns on the new slot, and
  // after its pass the slave stands, handed back.
  const uint8_t single = select(0);
  ASSERT_NE(single, id);
  c.Execute = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  EXPECT_EQ(c.Busy, 1);
  app_.samples.clear();
  c.CamTableID = single;
  c.Execute = 1;
  ASSERT_TRUE(run_until([&c] { return c.InSync != 0 || c.Error != 0; }, 3000000))
      << "state " << int{c.State};
  ASSERT_EQ(c.ErrorID, 0);
  EXPECT_EQ(c.OnlineChangeCounter, c.CommandCounter);
  EXPECT_EQ(c.CommandAborted, 0);
  ASSERT_TRUE(run_until([&c] { return c.Busy == 0 || c.Error != 0; }, 3000000))
      << "state " << int{c.State};
  ASSERT_EQ(c.ErrorID, 0);
  EXPECT_EQ(c.State, 160);
  EXPECT_EQ(slave_obj()->PLCopenAxisState, 512);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 3));
  // The single pass continues the periodic ones (same profile, factors and
  // start): in sync as the profile gives it, standing at the end of a pass.
  EXPECT_GT(expect_profile(second_start), 5u);
  const std::vector<Sample>& t = app_.samples;
  EXPECT_EQ(t.back().slave, t[t.size() - 2].slave);
  EXPECT_EQ((t.back().slave - second_start) % (kSlaveFactor * kProfileSlave), 0);
}

TEST_F(CellCamCoupling, ASingleProfileEndsWithTheSlaveStandingAndHandedBack) {
  const uint8_t id = select(0);
  ASSERT_NO_FATAL_FAILURE(start(id));
  const int32_t slave_start = slave_at_start();
  MC_CamIn_typ& c = app_.cin;
  ASSERT_TRUE(run_until([&c] { return c.Busy == 0 || c.Error != 0; }, 5000000))
      << "state " << int{c.State};
  ASSERT_EQ(c.ErrorID, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
  app_.recording = false;
  EXPECT_EQ(c.State, 160);
  EXPECT_EQ(c.InSync, 0);
  EXPECT_EQ(slave_obj()->PLCopenAxisState, 512);
  EXPECT_EQ(slave_obj()->owner_fb, 0);
  // One pass: the slave stands at the start plus one slave period.
  const std::vector<Sample>& s = app_.samples;
  ASSERT_GT(s.size(), 2u);
  EXPECT_EQ(s.back().slave, s[s.size() - 2].slave);
  EXPECT_EQ(s.back().slave, slave_start + kSlaveFactor * kProfileSlave);
  // Within the pass, as the profile gives it.
  const int32_t pass = kMasterFactor * kProfileMaster;
  for (const Sample& x : s) {
    if (x.in_sync == 0 || x.master - master_start_ >= pass) continue;
    EXPECT_LE(std::llabs(x.slave - expected_slave(slave_start, x.master)), 1)
        << "master " << x.master - master_start_;
  }
  c.Execute = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
  EXPECT_EQ(c.State, 0);
}

// The master position channel lost while coupled: the coupling is stopped
// in the drive first, and the error shows once the slave stands.
TEST_F(CellCamCoupling, ALostMasterChannelStopsTheCouplingThenShowsTheError) {
  ASSERT_NO_FATAL_FAILURE(start(select(1)));
  MC_CamIn_typ& c = app_.cin;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 10));
  ASSERT_EQ(c.InSync, 1);
  auto* master = static_cast<mc::McObj*>(app_.master->nc_obj->mc_obj);
  master->mc_mod->master_send[c.SendChannelIndex].active = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 1));
  EXPECT_EQ(c.InSync, 0);
  EXPECT_EQ(c.Busy, 1);  // stopping
  EXPECT_EQ(c.Error, 0);
  ASSERT_TRUE(run_until([&c] { return c.Error != 0; }, 3000000)) << "state " << int{c.State};
  EXPECT_EQ(c.ErrorID, 29315);
  EXPECT_EQ(c.Busy, 0);
  EXPECT_EQ(app_.slave->move_subject, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 3));
  app_.recording = false;
  const std::vector<Sample>& s = app_.samples;
  EXPECT_EQ(s.back().slave, s[s.size() - 2].slave);
  EXPECT_NE(s.back().master, s[s.size() - 2].master);
}

TEST_F(CellCamCoupling, BadInputsEndWithTheBlocksErrorAndNeverMoveTheSlave) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const uint8_t id = select(1);
  const struct {
    float master_offset, slave_offset, master_scaling, slave_scaling;
    uint8_t cam_table_id;
    uint16_t error;
  } cases[] = {
      {kNaN, 0, 2, 3, id, 29217},  {0, kNaN, 2, 3, id, 29217},  {0, 0, kNaN, 3, id, 29217},
      {0, 0, 2, kNaN, id, 29217},  {kInf, 0, 2, 3, id, 29217},  {0, -kInf, 2, 3, id, 29217},
      {0, 0, kInf, 3, id, 29217},  {0, 0, 2, -kInf, id, 29217}, {0, 0, 0.25f, 3, id, 29217},
      {0, 0, 2, 3e12f, id, 29217}, {0, 0, 2, 3, 0, 29250},      {0, 0, 2, 3, 15, 29250},
  };
  MC_CamIn_typ& c = app_.cin;
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.master_offset << " " << k.slave_offset << " "
                                    << k.master_scaling << " " << k.slave_scaling << " "
                                    << int{k.cam_table_id});
    c = MC_CamIn_typ{};
    c.Master = app_.master;
    c.Slave = app_.slave;
    c.MasterOffset = k.master_offset;
    c.SlaveOffset = k.slave_offset;
    c.MasterScaling = k.master_scaling;
    c.SlaveScaling = k.slave_scaling;
    c.StartMode = 0;
    c.CamTableID = k.cam_table_id;
    const int32_t before = app_.slave_pos;
    const uint16_t state = slave_obj()->PLCopenAxisState;
    c.Execute = 1;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    EXPECT_EQ(c.Error, 1);
    EXPECT_EQ(c.ErrorID, k.error);
    EXPECT_EQ(c.Busy, 0);
    EXPECT_EQ(app_.slave_pos, before);
    EXPECT_EQ(slave_obj()->PLCopenAxisState, state);
    EXPECT_NE(slave_obj()->owner_fb, 23);
    c.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
    EXPECT_EQ(c.Error, 0);
  }
}

}  // namespace
