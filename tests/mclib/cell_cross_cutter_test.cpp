// MC_ZK_CrossCutterControl in the default cell in complete simulation, run
// by an application program: the knife is the second drive's axis (a
// period of one turn), the web the first drive's virtual axis running at a
// constant velocity. The drive runs the cutter alone: the knife at the cut
// position whenever the master passes the cut position the drive latched,
// one cut per product length, each counted when its cam ends, a longer
// product written while the knife cuts taking effect with the next cycle,
// the knife parked half a turn from the cut and brought back, and halted
// and handed back on Enable FALSE.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "gear_cell.h"
#include "mc_list.h"
#include "mc_zk_cross_cutter.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kKnifePeriod = 3600;    // drive units, one turn
constexpr float kMasterSpeed = 12000.0f;  // drive units/s

struct Sample {
  int32_t master;  // set positions, drive units
  int32_t slave;
  uint32_t cuts;
  uint8_t in_cam;
  int32_t cut_master;
};

struct App : fixtures::GearCellAxes {
  decltype(&MC_ZK_CrossCutterControl) cutter = nullptr;
  MC_ZK_CrossCutterControl_typ cc{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    bind();
    cutter = bind_block<decltype(cutter)>("MC_ZK_CrossCutterControl");
  }
  void cyclic() {
    if (slave == nullptr || cutter == nullptr) return;
    drive_axes();
    cc.Master = master;
    cc.Slave = slave;
    cutter(&cc);
    if (!reading) return;
    read_positions();
    if (recording) {
      samples.push_back({master_pos, slave_pos, cc.CutCount, cc.InCam, cc.CutMasterPosition});
    }
  }
};

class CellCrossCutter : public fixtures::GearCellTest {
 protected:
  void SetUp() override {
    const std::vector<cfgtest::CellEdit> edits = {
        {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
        {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
        {"moviqmap.xml", "Name=\"gAxis02\"",
         "Name=\"gAxis02\" PLCopen_ModPos=\"" + std::to_string(kKnifePeriod) + ",1\""}};
    ASSERT_NO_FATAL_FAILURE(
        boot_gear_cell(cfgtest::complete_sim_store("cross_cutter", 8000000, edits),
                       "CrossCutter", app_, [this] { app_.init(); }, [this] { app_.cyclic(); },
                       "gAxis02"));
    ASSERT_NE(app_.cutter, nullptr);
    ASSERT_NO_FATAL_FAILURE(start_master(app_, kMasterSpeed));
  }
  App app_;
};

// The cuts in the samples: per cam run (InCam TRUE), the latched master
// position of its cut and the knife's position (within its turn) when
// the master passed it, interpolated between the two cycles around it.
struct Cut {
  int32_t master;
  double knife;
  uint32_t count_after;
};

std::vector<Cut> cuts_of(const std::vector<Sample>& s) {
  std::vector<Cut> cuts;
  for (size_t i = 1; i < s.size(); ++i) {
    const Sample& p = s[i - 1];
    const Sample& q = s[i];
    if (q.in_cam == 0 || p.master >= q.cut_master || q.master < q.cut_master) continue;
    const double f = static_cast<double>(q.cut_master - p.master) / (q.master - p.master);
    const double knife = p.slave + f * (q.slave - p.slave);
    cuts.push_back({q.cut_master, std::fmod(std::fmod(knife, kKnifePeriod) + kKnifePeriod,
                                            kKnifePeriod), 0});
    size_t j = i;
    while (j < s.size() && s[j].in_cam != 0) ++j;
    if (j < s.size()) cuts.back().count_after = s[j].cuts;
  }
  return cuts;
}

TEST_F(CellCrossCutter, TheKnifeCutsOncePerProductLength) {
  MC_ZK_CrossCutterControl_typ& c = app_.cc;
  c.CamMasterLength = 1000.0f;
  c.CamSlaveLength = 600.0f;
  c.ProductLength = 5000.0f;
  c.CutPosition = 1800.0f;
  c.CamTableID = 253;
  c.CutEnable = 1;
  c.Enable = 1;
  app_.recording = true;
  ASSERT_TRUE(run_until([&c] { return c.Active != 0 || c.Error != 0; }, 3000000))
      << "state " << int{c.State};
  ASSERT_EQ(c.ErrorID, 0);
  ASSERT_TRUE(run_until([&c] { return c.CutCount >= 4 || c.Error != 0; }, 5000000))
      << "state " << int{c.State} << " automat " << int{c.AutomatStatus} << " index "
      << int{c.ActualState};
  ASSERT_EQ(c.ErrorID, 0);
  // A longer product, written while the knife cuts.
  const size_t changed_at = app_.samples.size();
  const uint32_t cuts_before = c.CutCount;
  c.ProductLength = 6000.0f;
  c.Update = 1;
  ASSERT_TRUE(run_until([&c] { return c.UpdateDone != 0 || c.Error != 0; }, 3000000));
  ASSERT_EQ(c.ErrorID, 0);
  c.Update = 0;
  ASSERT_TRUE(run_until([&] { return c.CutCount >= cuts_before + 4 || c.Error != 0; }, 5000000));
  ASSERT_EQ(c.ErrorID, 0);
  const int32_t changed_master = app_.samples[changed_at].master;
  // Parked: the knife leaves the cut for half a turn and stands there; no
  // cut while it is parked.
  c.CutEnable = 0;
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 300));
  ASSERT_EQ(c.ErrorID, 0);
  const std::vector<Sample>& s = app_.samples;
  const uint32_t parked_cuts = c.CutCount;
  const size_t parked_at = s.size();
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 100));
  EXPECT_EQ(c.CutCount, parked_cuts);
  EXPECT_EQ(c.InCam + c.InCompensation, 0);
  for (size_t i = parked_at; i < s.size(); ++i) EXPECT_EQ(s[i].slave, s[parked_at - 1].slave) << i;
  EXPECT_EQ(((s.back().slave - 1800 - kKnifePeriod / 2) % kKnifePeriod + kKnifePeriod) %
                kKnifePeriod,
            0);
  // Back to cutting.
  c.CutEnable = 1;
  ASSERT_TRUE(run_until([&] { return c.CutCount >= parked_cuts + 2 || c.Error != 0; }, 5000000));
  ASSERT_EQ(c.ErrorID, 0);
  app_.recording = false;

  // Every cut at the cut position while the master is at the latched cut
  // position; one cut per product length, the longer one from the cycle
  // after the change; CutCount one up with each cam's end.
  const std::vector<Cut> cuts = cuts_of(s);
  ASSERT_GE(cuts.size(), 10u);
  const int32_t parked_master = s[parked_at].master;
  for (size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(cuts[i].knife, 1800.0, 1.0);
    if (i == 0) continue;
    EXPECT_EQ(cuts[i].count_after, cuts[i - 1].count_after + 1);
    const Cut& p = cuts[i - 1];
    if (p.master < parked_master && cuts[i].master > parked_master) continue;
    EXPECT_EQ(cuts[i].master - p.master, p.master < changed_master ? 5000 : 6000);
  }
  EXPECT_EQ(cuts.back().count_after, c.CutCount);

  // Enable FALSE: the knife is halted and handed back.
  c.Enable = 0;
  ASSERT_TRUE(run_until([&c] { return c.Busy == 0; }, 3000000)) << "state " << int{c.State};
  EXPECT_EQ(c.Error, 0);
  const auto* obj = static_cast<const mc::McObj*>(app_.slave->nc_obj->mc_obj);
  EXPECT_EQ(obj->PLCopenAxisState, 512);
  EXPECT_EQ(obj->owner_fb, 0);
}

}  // namespace
