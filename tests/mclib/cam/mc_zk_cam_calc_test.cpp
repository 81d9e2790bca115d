// The cam calculation blocks on the block bench: the profile computed in the
// call that sees Execute, Done or the error with its index held until
// Execute falls, each traced once; a named profile described as sections
// and computed back from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_zk_cam_calc.h"
#include "module_fixtures.h"
#include "named_profile.h"
#include "oz/vc.h"

namespace {

using fixtures::BlockBench;
using mc::CamSectionPoint;

// Value-initialising leaves every field not set here at zero, the derivatives included. Law
// belongs to the section that starts at this point, so the last point of a list carries 0 and only
// marks the end.
CamSectionPoint pt(float x, float y, uint16_t law) {
  CamSectionPoint p{};
  p.MasterPos = x;
  p.SlavePos = y;
  p.Law = law;
  return p;
}

// The block works on pointers into points_ and profile_, so a test may change their contents
// between calls but must not resize points_ without setting Sections again.
class CalcCamFromSectionsBench : public ::testing::Test {
 protected:
  CalcCamFromSectionsBench() {
    // Two sections: a line from (0, 0) to (100, 50), then a modified sine up to (200, 150). The
    // third point closes the list with law 0.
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
  // The line takes one polynomial and the modified sine six.
  EXPECT_EQ(profile_.poly_count, 1 + 6);
  EXPECT_EQ(profile_.x_period, 200);
  EXPECT_EQ(profile_.y_period, 150);
  ASSERT_EQ(traces(), 1u);
  EXPECT_EQ(bench_.traces()[0].event, 65495);
  EXPECT_EQ(bench_.traces()[0].fb, 73);
  EXPECT_EQ(bench_.traces()[0].axis, nullptr);
  // Wiping the count is the probe for the held state: had the next call computed again, the count
  // would be back at 7.
  profile_.poly_count = 0;
  call();  // held, not computed again
  EXPECT_EQ(fb_.Done, 1);
  EXPECT_EQ(profile_.poly_count, 0);
  EXPECT_EQ(traces(), 1u);
  // The call with Execute FALSE brings Step back to 0. Without it the block would see no new
  // rising edge and the computation below would not run.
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
  // Each case breaks one input of an otherwise valid list. For faults inside the list the index
  // names the section's starting point: with p[2].SlavePos at 50 the modified sine from p[1] has
  // no stroke left, so the index is 1 and not 2.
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
    // The edit works on a copy, so one case's fault does not reach the next. The edits write
    // elements in place and never resize, which keeps the Sections pointer set below valid.
    std::vector<CamSectionPoint> points = points_;
    fb_ = {};
    fb_.Sections = points.data();
    fb_.CamData = &profile_;
    c.edit(fb_, points);
    // The bench lives for the whole test and its traces pile up over the cases, so each case
    // counts from here.
    const size_t traced = traces();
    fb_.Execute = 1;
    call();
    EXPECT_EQ(fb_.Error, 1);
    EXPECT_EQ(fb_.Done, 0);
    EXPECT_EQ(fb_.Busy, 0);
    EXPECT_EQ(fb_.ErrorID, c.error);
    EXPECT_EQ(fb_.ErrorIndex, c.index);
    // This has to be an ASSERT, because back() on an empty trace list would be undefined.
    ASSERT_EQ(traces(), traced + 1);
    EXPECT_EQ(bench_.traces().back().event, 65470);
    EXPECT_EQ(bench_.traces().back().info, c.error);
    // Execute is still TRUE here: error and index must stay, and no second trace may appear.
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

// Profiles go into the controller vc_ as named objects, and the block finds them by
// DataObjectName. The results land in out_, which a test can feed straight into the calculation
// from sections.
class CalcSectionsFromCamBench : public ::testing::Test {
 protected:
  template <size_t N>
  void store(const char* name, const CamPolyDataN<N>& p) {
    cam_checks::store_named(vc_, name, p);
  }
  void call() { MC_ZK_CalcSectionsFromCam(&fb_); }

  oz::Controller vc_;
  BlockBench bench_;
  // The block gets only a pointer to this buffer and no length from the tests, so it must have
  // room for every section plus the end point.
  std::vector<CamSectionPoint> out_ = std::vector<CamSectionPoint>(130);
  MC_ZK_CalcSectionsFromCam_typ fb_{};
};

TEST_F(CalcSectionsFromCamBench, TwoStraightLinesGiveTwoLineSectionsAndTheirEnd) {
  CamPolyDataN<2> p{};
  p.x_period = 1000;
  p.y_period = 400;
  p.poly_count = 2;
  // Each polynomial counts x from its own start, while x_end is measured from the start of the
  // profile. The first line therefore ends at 5 + 0.5 * 600 = 305, which is the second one's a[0],
  // and that one ends at 305 + 0.25 * 400 = 405.
  p.poly[0].a[0] = 5;
  p.poly[0].a[1] = 0.5f;
  p.poly[0].x_end = 600;
  p.poly[1].a[0] = 305;
  p.poly[1].a[1] = 0.25f;
  p.poly[1].x_end = 1000;
  store("camL", p);
  std::strcpy(fb_.DataObjectName, "camL");
  fb_.Sections = out_.data();
  fb_.Execute = 1;
  call();
  ASSERT_EQ(fb_.Done, 1) << fb_.ErrorID;
  EXPECT_EQ(out_[0].Law, 1);
  EXPECT_EQ(out_[1].Law, 1);
  EXPECT_EQ(out_[2].Law, 0);
  EXPECT_EQ(out_[1].MasterPos, 600.0f);
  EXPECT_EQ(out_[1].SlavePos, 305.0f);
  // The slope at a joint is that of the section starting there, 0.25, not the 0.5 of the line
  // ending there. The end point has no section of its own and takes the slope of the last one.
  EXPECT_EQ(out_[1].FirstDerivative, 0.25f);
  EXPECT_EQ(out_[2].MasterPos, 1000.0f);
  EXPECT_EQ(out_[2].SlavePos, 405.0f);  // start value + slave period
  EXPECT_EQ(out_[2].FirstDerivative, 0.25f);
  ASSERT_EQ(bench_.traces().size(), 1u);
  EXPECT_EQ(bench_.traces()[0].event, 65495);
  EXPECT_EQ(bench_.traces()[0].fb, 122);
  fb_.Execute = 0;
  call();
  EXPECT_EQ(fb_.Done, 0);
}

// A profile computed from sections of every kind, stored as a named object,
// described as sections and computed back: the same periods and, polynomial
// by polynomial, the same curve.
TEST_F(CalcSectionsFromCamBench, SectionsFromAProfileAndBackReproduceIt) {
  std::vector<CamSectionPoint> points = {pt(0, 10, mc::camLAW_MOD_TRAPEZOID), pt(100, 60, mc::camLAW_QUINTIC),
                                         pt(150, 60, mc::camLAW_MOD_SINE), pt(300, 20, mc::camLAW_LINE),
                                         pt(360, 100, 0)};
  // Continuous in slope where the modified sine meets the line: a list that
  // describes a profile by its polynomials' start values reproduces only a
  // profile without steps in slope or curvature.
  points[3].FirstDerivative = 80.0f / 60.0f;
  // The line climbs from (300, 20) to (360, 100), 80 over 60, so both of its ends carry that same
  // slope.
  points[4].FirstDerivative = 80.0f / 60.0f;
  // Resizing may move the storage, so it comes before data() is taken. The added points are zero,
  // law 0 like the end point.
  points.resize(130);
  CamPolyData first{};
  mc::CamCalcResult r{};
  mc::CalculateCamFromSections(points.data(), &first, &r);
  ASSERT_EQ(r.ErrorNumber, 0);
  store("camR", first);
  std::strcpy(fb_.DataObjectName, "camR");
  fb_.Sections = out_.data();
  fb_.Execute = 1;
  call();
  ASSERT_EQ(fb_.Done, 1) << fb_.ErrorID;
  CamPolyData back{};
  // The block's output goes in untouched, so every field the calculation needs must have been
  // filled by the block.
  mc::CalculateCamFromSections(out_.data(), &back, &r);
  ASSERT_EQ(r.ErrorNumber, 0) << r.ErrorIndex;
  ASSERT_EQ(back.poly_count, first.poly_count);
  EXPECT_EQ(back.x_period, first.x_period);
  EXPECT_EQ(back.y_period, first.y_period);
  for (int k = 0; k < first.poly_count; ++k) {
    EXPECT_EQ(back.poly[k].x_end, first.poly[k].x_end) << k;
    // x_end is cumulative, so the length is the difference to the previous end; the first
    // polynomial starts at 0.
    const double len = first.poly[k].x_end - (k == 0 ? 0.0 : first.poly[k - 1].x_end);
    for (int i = 0; i <= 4; ++i) {
      const double u = len * i / 4;
      double y1 = 0, y2 = 0;
      // Horner's scheme from the highest coefficient down, in double, for both profiles at the
      // same local position u.
      for (int j = 6; j >= 0; --j) {
        y1 = y1 * u + first.poly[k].a[j];
        y2 = y2 * u + back.poly[k].a[j];
      }
      EXPECT_NEAR(y2, y1, 1e-3) << "polynomial " << k << " at " << u;
    }
  }
}

TEST_F(CalcSectionsFromCamBench, ErrorsAreHeldUntilExecuteFalls) {
  // No object is stored in this test, yet the case without an output gives 29257 and not 29221:
  // the output pointer is checked before the name is looked up.
  struct Case {
    const char* what;
    const char* name;
    bool output;
    uint16_t error;
  } cases[] = {
      {"no output", "camX", false, 29257},
      {"no such object", "camX", true, 29221},
      {"no name", "", true, 29221},
      {"a name of 13 characters", "camABCDEFGHIJ", true, 29217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fb_ = {};
    std::strcpy(fb_.DataObjectName, c.name);
    fb_.Sections = c.output ? out_.data() : nullptr;
    const size_t traced = bench_.traces().size();
    fb_.Execute = 1;
    call();
    EXPECT_EQ(fb_.Error, 1);
    EXPECT_EQ(fb_.Done, 0);
    EXPECT_EQ(fb_.Busy, 0);
    EXPECT_EQ(fb_.ErrorID, c.error);
    ASSERT_EQ(bench_.traces().size(), traced + 1);
    EXPECT_EQ(bench_.traces().back().info, c.error);
    call();
    EXPECT_EQ(fb_.ErrorID, c.error);
    EXPECT_EQ(bench_.traces().size(), traced + 1);
    fb_.Execute = 0;
    call();
    EXPECT_EQ(fb_.Error, 0);
    EXPECT_EQ(fb_.ErrorID, 0);
  }
}

}  // namespace
