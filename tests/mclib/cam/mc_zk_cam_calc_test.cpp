// The cam calculation blocks on the block bench: the profile computed in the
// call that sees Execute, Done or the error with its index held until
// Execute falls, each traced once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "block_bench.h"
#include "mc_zk_cam_calc.h"

namespace {

using fixtures::BlockBench;
using mc::CamSectionPoint;

CamSectionPoint pt(float x, float y, uint16_t law) {
  CamSectionPoint p{};
  p.MasterPos = x;
  p.SlavePos = y;
  p.Law = law;
  return p;
}

class CalcCamFromSectionsBench : public ::testing::Test {
 protected:
  CalcCamFromSectionsBench() {
    points_ = {pt(0, 0, mc::camLAW_LINE), pt(100, 50, mc::camLAW_MOD_SINE), pt(200, 150, 0)};
    fb_.Sections = points_.data();
    fb_.CamData = &profile_;
  }
  void call() { MC_ZK_CalcCamFromSections(&fb_); }
  size_t traces() const { return bench_.traces().size(); }

  BlockBench bench_;
  std::vector<CamSectionPoint> points_;
  CamPolyData profile_{};
  MC_ZK_CalcCamFromSections_typ fb_{};
};

TEST_F(CalcCamFromSectionsBench, ComputesInTheCallAndHoldsDoneUntilExecuteFalls) {
  call();  // quiet while Execute is FALSE
  EXPECT_EQ(traces(), 0u);
  fb_.Execute = 1;
  call();
  EXPECT_EQ(fb_.Done, 1);
  EXPECT_EQ(fb_.Busy, 0);
  EXPECT_EQ(fb_.Error, 0);
  EXPECT_EQ(profile_.poly_count, 1 + 6);
  EXPECT_EQ(profile_.x_period, 200);
  EXPECT_EQ(profile_.y_period, 150);
  ASSERT_EQ(traces(), 1u);
  EXPECT_EQ(bench_.traces()[0].event, 65495);
  EXPECT_EQ(bench_.traces()[0].fb, 73);
  EXPECT_EQ(bench_.traces()[0].axis, nullptr);
  profile_.poly_count = 0;
  call();  // held, not computed again
  EXPECT_EQ(fb_.Done, 1);
  EXPECT_EQ(profile_.poly_count, 0);
  EXPECT_EQ(traces(), 1u);
  fb_.Execute = 0;
  call();
  EXPECT_EQ(fb_.Done, 0);
  EXPECT_EQ(fb_.Step, 0);
  fb_.Execute = 1;
  call();  // a new rising edge computes again
  EXPECT_EQ(fb_.Done, 1);
  EXPECT_EQ(profile_.poly_count, 7);
}

TEST_F(CalcCamFromSectionsBench, ErrorsWithTheirIndexAreHeldAndTracedOnce) {
  struct Case {
    const char* what;
    void (*edit)(MC_ZK_CalcCamFromSections_typ&, std::vector<CamSectionPoint>&);
    uint16_t error, index;
  } cases[] = {
      {"no section list", [](MC_ZK_CalcCamFromSections_typ& f, std::vector<CamSectionPoint>&) { f.Sections = nullptr; },
       29257, 0},
      {"no output", [](MC_ZK_CalcCamFromSections_typ& f, std::vector<CamSectionPoint>&) { f.CamData = nullptr; },
       29257, 0},
      {"equal slave positions", [](MC_ZK_CalcCamFromSections_typ&, std::vector<CamSectionPoint>& p) { p[2].SlavePos = 50; },
       29292, 1},
      {"law 12", [](MC_ZK_CalcCamFromSections_typ&, std::vector<CamSectionPoint>& p) { p[1].Law = 12; }, 29285, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CamSectionPoint> points = points_;
    fb_ = {};
    fb_.Sections = points.data();
    fb_.CamData = &profile_;
    c.edit(fb_, points);
    const size_t traced = traces();
    fb_.Execute = 1;
    call();
    EXPECT_EQ(fb_.Error, 1);
    EXPECT_EQ(fb_.Done, 0);
    EXPECT_EQ(fb_.Busy, 0);
    EXPECT_EQ(fb_.ErrorID, c.error);
    EXPECT_EQ(fb_.ErrorIndex, c.index);
    ASSERT_EQ(traces(), traced + 1);
    EXPECT_EQ(bench_.traces().back().event, 65470);
    EXPECT_EQ(bench_.traces().back().info, c.error);
    call();
    EXPECT_EQ(fb_.ErrorID, c.error);
    EXPECT_EQ(fb_.ErrorIndex, c.index);
    EXPECT_EQ(traces(), traced + 1);
    fb_.Execute = 0;
    call();
    EXPECT_EQ(fb_.Error, 0);
    EXPECT_EQ(fb_.ErrorID, 0);
    EXPECT_EQ(fb_.ErrorIndex, 0);
  }
}

}  // namespace
