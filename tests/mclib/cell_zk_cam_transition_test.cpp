// MC_ZK_CamTransition in the default cell in complete simulation: the
// slave on the second drive channel runs the project's profile "camS"
// repeatedly behind the first drive's virtual axis. Enable loads the
// program and leaves the slave standing; EnterCam enters the cam at a
// cycle start; over several cycles the slave advances SlaveInterval per
// MasterInterval of master travel, with the gap compensation between the
// cams; ExitCam leaves at the end of the cycle into standstill, and the
// next EnterCam enters again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cam_cell.h"
#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_list.h"
#include "mc_zk_cam_transition.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

struct Sample {
  int32_t master;
  int32_t slave;
  uint8_t in_cam, in_compensation, in_lead_out;
};

struct App : fixtures::CamCellAxes {
  decltype(&MC_ZK_CamTransition) transition = nullptr;
  MC_ZK_CamTransition_typ zt{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    bind_cam();
    transition = bind_block<decltype(transition)>("MC_ZK_CamTransition");
  }
  void cyclic() {
    if (slave == nullptr || transition == nullptr) return;
    drive_axes();
    select_cam();
    zt.Master = master;
    zt.Slave = slave;
    transition(&zt);
    keep_link();
    if (!reading) return;
    read_positions();
    if (recording) samples.push_back({master_pos, slave_pos, zt.InCam, zt.InCompensation, zt.InLeadOut});
  }
};

class CellZkCamTransition : public fixtures::CamCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cam_cell("ZkCamTransition", app_, [this] { app_.init(); },
                                          [this] { app_.cyclic(); }));
    ASSERT_NE(app_.transition, nullptr);
  }
  const mc::McObj* slave_obj() const {
    return static_cast<const mc::McObj*>(app_.slave->nc_obj->mc_obj);
  }
  void edge(uint8_t MC_ZK_CamTransition_typ::*input) {
    app_.zt.*input = 1;
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
    app_.zt.*input = 0;
  }

  static constexpr int32_t kMasterFactor = 2;  // the cam over 2000 master units
  static constexpr int32_t kSlaveFactor = 1;   // lifting the slave 400
  static constexpr int64_t kMasterInterval = 2500;
  static constexpr int64_t kSlaveInterval = 600;
  App app_;
};

TEST_F(CellZkCamTransition, TheSlaveAdvancesItsIntervalPerMasterIntervalAndEntersAgain) {
  const uint8_t id = select_smooth(app_, 1);
  ASSERT_GE(id, 1);
  MC_ZK_CamTransition_typ& z = app_.zt;
  z.CamTableID = id;
  z.MasterFactor = kMasterFactor;
  z.SlaveFactor = kSlaveFactor;
  z.MasterInterval = static_cast<float>(kMasterInterval);
  z.SlaveInterval = static_cast<float>(kSlaveInterval);
  z.MasterStartPosition = 0.0f;
  z.TransitionOptions = 1;
  z.Enable = 1;
  ASSERT_TRUE(run_until([&z] { return z.Active != 0 || z.Error != 0; }, 3000000))
      << "state " << int{z.State};
  ASSERT_EQ(z.ErrorID, 0) << "state " << int{z.State};
  const int32_t standing = app_.slave_pos;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
  EXPECT_EQ(app_.slave_pos, standing) << "Enable alone leaves the slave standing";

  app_.recording = true;
  for (int entry = 0; entry < 2; ++entry) {
    SCOPED_TRACE(entry == 0 ? "first entry" : "entry again");
    app_.samples.clear();
    edge(&MC_ZK_CamTransition_typ::EnterCam);
    ASSERT_TRUE(run_until([&z] { return z.InCam != 0 || z.Error != 0; }, 3000000))
        << "state " << int{z.State};
    ASSERT_EQ(z.ErrorID, 0);
    EXPECT_EQ(slave_obj()->PLCopenAxisState, 2050);
    // The cams start at whole master intervals of the master's period; the
    // gap compensation runs between them.
    const std::vector<Sample>& s = app_.samples;
    ASSERT_FALSE(s.empty());
    const int64_t base = s.front().slave;
    size_t first = 0;
    while (first < s.size() && s[first].in_cam == 0) ++first;
    ASSERT_LT(first, s.size());
    const int64_t step = static_cast<int64_t>(fixtures::kCamCellMasterSpeed / 100.0f);
    const int64_t start = s[first].master / kMasterInterval * kMasterInterval;
    EXPECT_LE(s[first].master - start, step) << "the cam starts at a cycle start";
    ASSERT_TRUE(run_until(
        [&] { return app_.master_pos >= start + 3 * kMasterInterval + 2 * step; }, 3000000));
    bool compensated = false;
    for (const Sample& x : s) compensated = compensated || x.in_compensation != 0;
    EXPECT_TRUE(compensated);
    // In the cam of each cycle k the slave is at k x SlaveInterval plus the
    // profile's value, within one drive unit: the gap compensations make up
    // exactly the difference between the cycles.
    const auto profile = [](int64_t d) {
      const double t = static_cast<double>(d) / (kMasterFactor * fixtures::kSmoothMaster);
      return kSlaveFactor * fixtures::kSmoothSlave * (3 * t * t - 2 * t * t * t);
    };
    const int64_t cam_length = int64_t{kMasterFactor} * fixtures::kSmoothMaster;
    int in_cam[3] = {0, 0, 0};
    for (const Sample& x : s) {
      const int64_t k = (x.master - start) / kMasterInterval;
      const int64_t d = (x.master - start) % kMasterInterval;
      if (x.master < start || k > 2 || x.in_cam == 0) continue;
      ASSERT_LT(d, cam_length) << "in the cam only for its length";
      ++in_cam[k];
      EXPECT_NEAR(x.slave - base, k * kSlaveInterval + profile(d), 1.0) << "master " << x.master;
    }
    for (int n : in_cam) EXPECT_GT(n, 10);
    // ExitCam: the slave leaves at the end of its cycle and stands.
    edge(&MC_ZK_CamTransition_typ::ExitCam);
    ASSERT_TRUE(run_until([&z] { return z.InSync == 0 || z.Error != 0; }, 3000000));
    ASSERT_EQ(z.ErrorID, 0);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    // Without a lead-out the exit returns to the start state at the end of
    // the cam: whole cycles and the cam's lift.
    const int64_t left = s.back().slave - base;
    EXPECT_EQ((left - kSlaveFactor * fixtures::kSmoothSlave) % kSlaveInterval, 0) << left;
    EXPECT_EQ(s.back().slave, s[s.size() - 2].slave) << "standing";
    EXPECT_EQ(z.Active, 1);
  }
  z.Enable = 0;
  ASSERT_TRUE(run_until([&z] { return z.Busy == 0 || z.Error != 0; }, 3000000))
      << "state " << int{z.State};
  EXPECT_EQ(z.ErrorID, 0);
  EXPECT_EQ(z.State, 0);
  EXPECT_EQ(slave_obj()->PLCopenAxisState, 512);
  app_.recording = false;
}

// With a lead-out: an exit armed once the master is past ExitPosition in
// the cam leaves at once through the lead-out compensation into
// standstill; the block stays active for the next entry.
TEST_F(CellZkCamTransition, AnExitPastTheExitPositionLeavesAtOnceThroughTheLeadOut) {
  const uint8_t id = select_smooth(app_, 1);
  ASSERT_GE(id, 1);
  MC_ZK_CamTransition_typ& z = app_.zt;
  z.CamTableID = id;
  z.MasterFactor = kMasterFactor;
  z.SlaveFactor = kSlaveFactor;
  z.MasterInterval = static_cast<float>(kMasterInterval);
  z.SlaveInterval = static_cast<float>(kSlaveInterval);
  z.TransitionOptions = 5;
  z.ExitPosition = 1200.0f;
  z.LeadOutMasterDistance = 1000.0f;
  z.LeadOutSlaveDistance = 100.0f;
  z.Enable = 1;
  ASSERT_TRUE(run_until([&z] { return z.Active != 0 || z.Error != 0; }, 3000000))
      << "state " << int{z.State};
  ASSERT_EQ(z.ErrorID, 0);
  app_.recording = true;
  edge(&MC_ZK_CamTransition_typ::EnterCam);
  ASSERT_TRUE(run_until([&z] { return z.InCam != 0 || z.Error != 0; }, 3000000));
  const std::vector<Sample>& s = app_.samples;
  const int64_t start = s.back().master / kMasterInterval * kMasterInterval;
  // Into the second cycle's cam, past its exit position.
  ASSERT_TRUE(run_until([&] { return app_.master_pos >= start + kMasterInterval + 1400; }, 3000000));
  const size_t armed = s.size();
  edge(&MC_ZK_CamTransition_typ::ExitCam);
  ASSERT_TRUE(run_until([&z] { return z.InLeadOut != 0 || z.Error != 0; }, 3000000))
      << "state " << int{z.State};
  ASSERT_EQ(z.ErrorID, 0);
  size_t out = armed;
  while (out < s.size() && s[out].in_lead_out == 0) ++out;
  ASSERT_LT(out, s.size());
  const int64_t step = static_cast<int64_t>(fixtures::kCamCellMasterSpeed / 100.0f);
  EXPECT_LE(s[out].master - s[armed].master, 3 * step) << "at once";
  ASSERT_TRUE(run_until([&z] { return z.InLeadOut == 0 || z.Error != 0; }, 3000000));
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  EXPECT_EQ(z.ErrorID, 0);
  EXPECT_GT(s.back().slave, s[out - 1].slave) << "the lead-out moves on";
  EXPECT_EQ(s.back().slave, s[s.size() - 2].slave) << "standing";
  EXPECT_EQ(z.Active, 1);
  app_.recording = false;
}

}  // namespace
