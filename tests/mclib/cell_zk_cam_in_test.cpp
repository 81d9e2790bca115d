// MC_ZK_CamIn in the default cell in complete simulation: the slave on the
// second drive channel follows the first drive's virtual axis through the
// master position channel. Enable loads the program and leaves the slave
// standing; EnterCam joins the cam through the lead-in compensation, the
// slave then follows the profile within one drive unit; ExitCam arms the
// drive's exit detector, and the lead-out starts when the master passes the
// exit position and ends with the slave standing; the next EnterCam enters
// again; Enable FALSE in the cam halts the slave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "cam_cell.h"
#include "mc_cam_table_select.h"
#include "mc_list.h"
#include "mc_zk_cam_calc.h"
#include "mc_zk_cam_in.h"
#include "mc_zk_master_transfer.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kProfileMaster = fixtures::kSmoothMaster;
constexpr int32_t kProfileSlave = fixtures::kSmoothSlave;

struct Sample {
  int32_t master;
  int32_t slave;
  uint8_t lead_in, in_cam, lead_out;
  uint8_t automat_state;
};

struct App : fixtures::CamCellAxes {
  decltype(&MC_ZK_CamIn) cam_in = nullptr;
  MC_ZK_CamIn_typ zc{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    bind_cam();
    cam_in = bind_block<decltype(cam_in)>("MC_ZK_CamIn");
  }
  void cyclic() {
    if (slave == nullptr || cam_in == nullptr) return;
    drive_axes();
    select_cam();
    zc.Master = master;
    zc.Slave = slave;
    cam_in(&zc);
    keep_link();
    if (!reading) return;
    read_positions();
    if (recording) {
      samples.push_back({master_pos, slave_pos, zc.InLeadIn, zc.InCam, zc.InLeadOut, zc.ActualState});
    }
  }
};

class CellZkCamIn : public fixtures::CamCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cam_cell("ZkCamIn", app_, [this] { app_.init(); },
                                          [this] { app_.cyclic(); }));
    ASSERT_NE(app_.cam_in, nullptr);
    evaluate_ = bind_block<decltype(evaluate_)>("MC_ZK_GetCamSlavePosition");
    ASSERT_NE(evaluate_, nullptr);
  }
  const mc::McObj* slave_obj() const {
    return static_cast<const mc::McObj*>(app_.slave->nc_obj->mc_obj);
  }
  // The profile's slave value at a master distance d into the pass.
  int64_t profile(int64_t d) const {
    MC_ZK_GetCamSlavePosition_typ e{};
    std::strcpy(e.DataObjectName, "camS");
    e.MasterPosition = static_cast<float>(d);
    e.MasterFactor = kMasterFactor;
    e.SlaveFactor = kSlaveFactor;
    e.Execute = 1;
    evaluate_(&e);
    EXPECT_EQ(e.Done, 1) << e.ErrorID;
    return std::llround(e.SlavePosition);
  }
  void edge(uint8_t MC_ZK_CamIn_typ::*input) {
    app_.zc.*input = 1;
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
    app_.zc.*input = 0;
  }

  static constexpr int32_t kMasterFactor = 2;
  static constexpr int32_t kSlaveFactor = 3;
  static constexpr int64_t kEntry = 500;  // master drive units into a pass
  static constexpr int64_t kExit = 1200;
  App app_;
  void (*evaluate_)(MC_ZK_GetCamSlavePosition_typ*) = nullptr;
};

TEST_F(CellZkCamIn, TheSlaveEntersTheCamFollowsItLeavesAtTheExitPositionAndEntersAgain) {
  const uint8_t id = select_smooth(app_, 1);
  ASSERT_GE(id, 1);
  MC_ZK_CamIn_typ& z = app_.zc;
  z.CamTableID = id;
  z.MasterFactor = kMasterFactor;
  z.SlaveFactor = kSlaveFactor;
  z.CouplingMode = 6;
  z.LeadInMasterDistance = 2000.0f;
  z.LeadInSlaveDistance = 0.0f;
  z.LeadInEntryDistance = static_cast<float>(kEntry);
  z.ExitPosition = static_cast<float>(kExit);
  z.LeadOutMasterDistance = 2000.0f;
  z.LeadOutSlaveDistance = 300.0f;
  z.Enable = 1;
  ASSERT_TRUE(run_until([&z] { return z.Active != 0 || z.Error != 0; }, 3000000))
      << "state " << int{z.State};
  ASSERT_EQ(z.ErrorID, 0) << "state " << int{z.State};
  const int32_t standing = app_.slave_pos;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 20));
  EXPECT_EQ(app_.slave_pos, standing) << "Enable alone leaves the slave standing";

  app_.recording = true;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first entry" : "entry again");
    app_.samples.clear();
    edge(&MC_ZK_CamIn_typ::EnterCam);
    ASSERT_TRUE(run_until([&z] { return z.InCam != 0 || z.Error != 0; }, 3000000))
        << "state " << int{z.State} << " automat " << int{z.ActualState};
    ASSERT_EQ(z.ErrorID, 0);
    EXPECT_EQ(slave_obj()->PLCopenAxisState, 2050);
    // The lead-in joins the cam LeadInEntryDistance into a pass.
    const std::vector<Sample>& s = app_.samples;
    size_t first = 0;
    while (first < s.size() && s[first].in_cam == 0) ++first;
    ASSERT_LT(first, s.size());
    ASSERT_GT(first, 0u);
    EXPECT_EQ(s[first - 1].lead_in, 1);
    const int64_t pass_length = int64_t{kMasterFactor} * kProfileMaster;
    const int64_t step = static_cast<int64_t>(fixtures::kCamCellMasterSpeed / 100.0f);  // per 10 ms cycle
    const int64_t joined = s[first].master % pass_length;
    EXPECT_GE(joined, kEntry);
    EXPECT_LE(joined, kEntry + 2 * step);
    // Two passes in the cam: each sample on the profile within one unit,
    // one slave lift per pass.
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 40));
    const auto base_of = [&](const Sample& x) {
      const int64_t whole = x.master / pass_length;
      return x.slave - whole * kSlaveFactor * kProfileSlave - profile(x.master % pass_length);
    };
    const int64_t base = base_of(s[first + 1]);
    size_t in_cam = 0;
    for (size_t i = first + 1; i < s.size(); ++i) {
      if (s[i].in_cam == 0) continue;
      ++in_cam;
      EXPECT_LE(std::llabs(base_of(s[i]) - base), 1) << "master " << s[i].master;
    }
    EXPECT_GT(in_cam, 30u);

    // ExitCam early in a pass arms the exit: the lead-out starts when the
    // master passes ExitPosition in the pass, and ends with the slave
    // standing.
    ASSERT_TRUE(run_until([&] {
      const int64_t d = app_.master_pos % pass_length;
      return d >= 200 && d < 600;
    }));
    const size_t armed_at = s.size();
    edge(&MC_ZK_CamIn_typ::ExitCam);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 1));
    EXPECT_EQ(z.InCam, 1) << "armed only";
    ASSERT_TRUE(run_until([&z] { return z.InLeadOut != 0 || z.Error != 0; }, 3000000))
        << "state " << int{z.State} << " automat " << int{z.ActualState};
    ASSERT_EQ(z.ErrorID, 0);
    size_t out = armed_at;
    while (out < s.size() && s[out].lead_out == 0) ++out;
    ASSERT_LT(out, s.size());
    const int64_t left = s[out].master % pass_length;
    EXPECT_GE(left, kExit);
    EXPECT_LE(left, kExit + 2 * step);
    ASSERT_TRUE(run_until([&z] { return z.InSync == 0 || z.Error != 0; }, 3000000));
    ASSERT_EQ(z.ErrorID, 0);
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    EXPECT_EQ(s.back().slave, s[s.size() - 2].slave) << "standing";
    EXPECT_EQ(slave_obj()->PLCopenAxisState, 512);
    EXPECT_EQ(z.Active, 1);
    EXPECT_EQ(z.Busy, 1);
  }
  // Enable FALSE in the cam halts the slave and ends the block.
  edge(&MC_ZK_CamIn_typ::EnterCam);
  ASSERT_TRUE(run_until([&z] { return z.InCam != 0 || z.Error != 0; }, 3000000));
  z.Enable = 0;
  ASSERT_TRUE(run_until([&z] { return z.Busy == 0 || z.Error != 0; }, 3000000))
      << "state " << int{z.State};
  EXPECT_EQ(z.ErrorID, 0);
  EXPECT_EQ(z.State, 0);
  EXPECT_EQ(z.InSync + z.Active + z.CommandAborted, 0);
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 3));
  const std::vector<Sample>& s = app_.samples;
  EXPECT_EQ(s.back().slave, s[s.size() - 2].slave) << "standing";
  EXPECT_EQ(slave_obj()->PLCopenAxisState, 512);
  app_.recording = false;
}

}  // namespace
