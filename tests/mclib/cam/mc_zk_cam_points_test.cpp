// The points calculation blocks and the two evaluation blocks on the block
// bench: MC_ZK_CalcCamFromPoints computing in the call or waiting Busy for
// the equation-system lock, MC_ZK_CalcPointsFromCam and the way back to the
// profile, the evaluations with and without axes, and every block's errors
// held until Execute falls and traced once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "block_bench.h"
#include "cam_profile_checks.h"
#include "mc_equ_sys.h"
#include "mc_frame.h"
#include "mc_zk_cam_calc.h"
#include "named_profile.h"
#include "oz/vc.h"

namespace {

using cam_checks::eval;
using cam_checks::eval_at;
using fixtures::BlockBench;

// Every ordered comparison with NaN is false, so a range check written as "below or above the
// limit" lets it through. The NaN cases cover this.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Base of the fixtures below. The bench options are passed on so that a derived fixture can choose
// the axes' unit factor before the bench is built.
class CamBlocks : public ::testing::Test {
 protected:
  explicit CamBlocks(const fixtures::BenchOptions& o = {}) : bench_(o) {}
  template <size_t N>
  void store(const char* name, const CamPolyDataN<N>& p) {
    cam_checks::store_named(vc_, name, p);
  }
  // A profile over 360 from 10 to 110: a modified sine, then a quintic into
  // a line.
  static CamPolyData sections_profile() {
    // The points not set below stay zero. The line from (240, 70) to (360, 110) climbs 40 over
    // 120, and this slope 0.3333333 stands at both of its ends so that the quintic runs into it
    // without a step.
    std::vector<mc::CamSectionPoint> pts(130);
    auto set = [&](int i, float x, float y, uint16_t law, float v = 0) {
      pts[i].MasterPos = x;
      pts[i].SlavePos = y;
      pts[i].Law = law;
      pts[i].FirstDerivative = v;
    };
    set(0, 0, 10, mc::camLAW_MOD_SINE);
    set(1, 120, 60, mc::camLAW_QUINTIC);
    set(2, 240, 70, mc::camLAW_LINE, 0.3333333f);
    set(3, 360, 110, 0, 0.3333333f);
    CamPolyData p{};
    mc::CamCalcResult r{};
    mc::CalculateCamFromSections(pts.data(), &p, &r);
    // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(r.ErrorNumber, 0);
    return p;
  }
  size_t traces() const { return bench_.traces().size(); }

  oz::Controller vc_;
  BlockBench bench_;
};

// The tables and the profile belong to the fixture and the block only points at them. The tables
// are valid as they stand, so each test changes just what it is about.
class CalcCamFromPointsBench : public CamBlocks {
 protected:
  CalcCamFromPointsBench() {
    fb_.MasterPositions = x_.data();
    fb_.SlavePositions = y_.data();
    fb_.PointCount = 5;
    fb_.CamData = &profile_;
    fb_.Options.InterpolationMode = mc::camIP_SLOPE;
    // No calculation yields this count, so a value still at -1 proves that the block has not
    // written the profile.
    profile_.poly_count = -1;
  }
  void call() { MC_ZK_CalcCamFromPoints(&fb_); }

  std::vector<float> x_ = {0, 50, 100, 150, 200};
  std::vector<float> y_ = {0, 10, 30, 60, 100};
  CamPolyData profile_{};
  MC_ZK_CalcCamFromPoints_typ fb_{};
};

TEST_F(CalcCamFromPointsBench, ComputesInTheCallAndReleasesTheLock) {
  call();
  EXPECT_EQ(traces(), 0u);
  fb_.Execute = 1;
  call();
  EXPECT_EQ(fb_.Done, 1);
  EXPECT_EQ(fb_.Busy, 0);
  EXPECT_EQ(fb_.Error, 0);
  // Five points enclose four intervals, and in this mode each interval becomes one polynomial.
  EXPECT_EQ(profile_.poly_count, 4);
  EXPECT_EQ(profile_.x_period, 200);
  EXPECT_EQ(profile_.y_period, 100);
  ASSERT_EQ(traces(), 1u);
  EXPECT_EQ(bench_.traces()[0].event, 65495);
  EXPECT_EQ(bench_.traces()[0].fb, 93);
  EXPECT_EQ(bench_.traces()[0].axis, nullptr);
  uint8_t token = 0;
  // Taking the lock succeeds only if the block has given it back. The probe releases it at once,
  // as the lock is shared by all users of the list.
  EXPECT_EQ(mc::lockMcEquSys(mc::globals().mc_list, &token), 1);  // released
  mc::unlockMcEquSys(mc::globals().mc_list, token);
  fb_.Options.InterpolationMode = 9;  // latched at the edge: a held Done does not compute again
  call();
  EXPECT_EQ(fb_.Done, 1);
  fb_.Execute = 0;
  call();
  EXPECT_EQ(fb_.Done, 0);
  EXPECT_EQ(fb_.Step, 0);
}

TEST_F(CalcCamFromPointsBench, StaysBusyWithoutErrorWhileAnotherTaskHoldsTheLock) {
  uint8_t other = 0;
  // The test takes the part of the other task and keeps the token, without which it could not
  // release the lock further down.
  ASSERT_EQ(mc::lockMcEquSys(mc::globals().mc_list, &other), 1);
  fb_.Execute = 1;
  for (int i = 0; i < 3; ++i) {
    call();
    EXPECT_EQ(fb_.Busy, 1);
    EXPECT_EQ(fb_.Done, 0);
    EXPECT_EQ(fb_.Error, 0);
    EXPECT_EQ(fb_.ErrorID, 0);
  }
  // While waiting, the block must leave the caller's profile alone and trace nothing, since
  // neither a result nor an error exists yet.
  EXPECT_EQ(profile_.poly_count, -1);
  EXPECT_EQ(traces(), 0u);
  ASSERT_EQ(mc::unlockMcEquSys(mc::globals().mc_list, other), 1);
  // Execute was never taken back: the pending request is finished by the first call that gets the
  // lock.
  call();
  EXPECT_EQ(fb_.Done, 1);
  EXPECT_EQ(fb_.Busy, 0);
  EXPECT_EQ(profile_.poly_count, 4);
}

TEST_F(CalcCamFromPointsBench, ErrorsAreHeldTracedOnceAndFreeTheLock) {
  struct Case {
    const char* what;
    void (*edit)(MC_ZK_CalcCamFromPoints_typ&);
    uint16_t error;
  } cases[] = {
      {"no slave table", [](MC_ZK_CalcCamFromPoints_typ& b) { b.SlavePositions = nullptr; }, 29257},
      {"no profile", [](MC_ZK_CalcCamFromPoints_typ& b) { b.CamData = nullptr; }, 29257},
      {"one point", [](MC_ZK_CalcCamFromPoints_typ& b) { b.PointCount = 1; }, 29284},
      {"mode 6", [](MC_ZK_CalcCamFromPoints_typ& b) { b.Options.InterpolationMode = 6; }, 29306},
      {"129 polynomials", [](MC_ZK_CalcCamFromPoints_typ& b) { b.Options.MaxPolynomials = 129; }, 29290},
      {"an infinite end slope", [](MC_ZK_CalcCamFromPoints_typ& b) { b.Options.EndSlope = kInf; }, 29289},
      {"no table, period 0", [](MC_ZK_CalcCamFromPoints_typ& b) { b.MasterPositions = nullptr; }, 29307},
  };
  // Starting from an empty instance clears the options too. This matters for the last case:
  // without a master table the points are spread over MasterPeriod, and that is 0 here.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fb_ = {};
    fb_.MasterPositions = x_.data();
    fb_.SlavePositions = y_.data();
    fb_.PointCount = 5;
    fb_.CamData = &profile_;
    c.edit(fb_);
    const size_t traced = traces();
    fb_.Execute = 1;
    call();
    EXPECT_EQ(fb_.Error, 1);
    EXPECT_EQ(fb_.Busy, 0);
    EXPECT_EQ(fb_.ErrorID, c.error);
    ASSERT_EQ(traces(), traced + 1);
    EXPECT_EQ(bench_.traces().back().event, 65470);
    EXPECT_EQ(bench_.traces().back().info, c.error);
    call();
    EXPECT_EQ(fb_.ErrorID, c.error);
    EXPECT_EQ(traces(), traced + 1);
    fb_.Execute = 0;
    call();
    EXPECT_EQ(fb_.Error, 0);
    EXPECT_EQ(fb_.ErrorID, 0);
    uint8_t token = 0;
    // The lock must be free after every error, whether the block took it or not. If it stayed
    // taken, later calls would wait Busy forever instead of reporting.
    ASSERT_EQ(mc::lockMcEquSys(mc::globals().mc_list, &token), 1);
    mc::unlockMcEquSys(mc::globals().mc_list, token);
  }
}

TEST_F(CalcCamFromPointsBench, WithoutTheLibraryOrItsWorkspaceGives29490) {
  // The workspace pointer is kept so that it can be put back before the second half, which then
  // fails on the failed flag alone.
  mc::McList* list = mc::globals().mc_list;
  uint8_t* workspace = list->equ_sys;
  list->equ_sys = nullptr;
  fb_.Execute = 1;
  call();
  EXPECT_EQ(fb_.ErrorID, 29490);
  list->equ_sys = workspace;
  // The first error is held until Execute falls, so without this call the second check would only
  // see the old 29490.
  fb_.Execute = 0;
  call();
  mc::globals().failed = 1;
  fb_.Execute = 1;
  call();
  EXPECT_EQ(fb_.ErrorID, 29490);
  // The state is global and not part of the fixture, so the test has to restore it itself.
  mc::globals().failed = 0;
}

class CalcPointsFromCamBench : public CamBlocks {
 protected:
  void call() { MC_ZK_CalcPointsFromCam(&fb_); }
  MC_ZK_CalcPointsFromCam_typ fb_{};
};

// Points from a profile and the calculation back from them with the
// returned options: the same periods, start value and end derivatives, and
// close to the same curve.
TEST_F(CalcPointsFromCamBench, PointsFromAProfileAndBackRebuildItsPeriodAndEnds) {
  const CamPolyData original = sections_profile();
  store("camP", original);
  // Filled with -1, a value outside the profile's range of 10 to 110, so an entry the block left
  // out would stand out.
  std::vector<float> y(1000, -1.0f);
  std::strcpy(fb_.DataObjectName, "camP");
  fb_.SlavePositions = y.data();
  fb_.PointCount = 1000;
  fb_.Execute = 1;
  call();
  ASSERT_EQ(fb_.Done, 1) << fb_.ErrorID;
  ASSERT_EQ(bench_.traces().size(), 1u);
  EXPECT_EQ(bench_.traces()[0].fb, 123);
  EXPECT_EQ(fb_.Options.InterpolationMode, 1);
  EXPECT_EQ(fb_.Options.Cyclic, 0);
  EXPECT_EQ(fb_.Options.MaxPolynomials, 0);
  // Period, slopes and curvature are returned in the form the calculation from points takes them,
  // so the options can be handed back unchanged.
  EXPECT_EQ(fb_.Options.MasterPeriod, 360);
  EXPECT_EQ(fb_.Options.StartSlope, original.poly[0].a[1]);
  EXPECT_NEAR(fb_.Options.EndSlope, 0.3333333, 1e-5);
  EXPECT_NEAR(fb_.Options.EndCurvature, 0.0, 1e-6);
  EXPECT_EQ(y[0], 10.0f);
  EXPECT_EQ(y[999], 110.0f);  // the profile's end: start plus slave period
  // Without a master table, 1000 points make 999 equal steps over the period, so entry 500 lies at
  // 500 * 360 / 999, about 180.18.
  EXPECT_NEAR(y[500], eval_at(original, 500 * 360.0 / 999).y, 1e-4);

  MC_ZK_CalcCamFromPoints_typ back{};
  CamPolyData rebuilt{};
  back.SlavePositions = y.data();
  back.PointCount = 1000;
  back.CamData = &rebuilt;
  back.Options = fb_.Options;  // no master table: equidistant over its period
  back.Execute = 1;
  MC_ZK_CalcCamFromPoints(&back);
  ASSERT_EQ(back.Done, 1) << back.ErrorID;
  EXPECT_EQ(rebuilt.x_period, original.x_period);
  EXPECT_EQ(rebuilt.y_period, original.y_period);
  EXPECT_EQ(rebuilt.poly[0].a[0], 10.0f);
  const cam_checks::Eval s0 = eval(original, 0, 0), s1 = eval(rebuilt, 0, 0);
  // The last polynomial is named by its index, so the end is evaluated from the left and not left
  // to a search at the joint.
  const cam_checks::Eval e0 = eval(original, original.poly_count - 1, 360),
                         e1 = eval(rebuilt, rebuilt.poly_count - 1, 360);
  EXPECT_NEAR(s1.v, s0.v, 1e-6);
  EXPECT_NEAR(s1.a, s0.a, 1e-6);
  EXPECT_NEAR(e1.v, e0.v, 1e-5);
  EXPECT_NEAR(e1.a, e0.a, 1e-5);
  // 7.5 is exact in binary, so the loop does reach 360. The rebuilt curve only approximates the
  // original between its points, hence a wider tolerance than at the ends.
  for (double x = 0; x <= 360; x += 7.5) EXPECT_NEAR(eval_at(rebuilt, x).y, eval_at(original, x).y, 0.02) << x;
  cam_checks::expect_drive_accepts(rebuilt);
}

TEST_F(CalcPointsFromCamBench, AMasterTableGivesTheValuesThereAndMayRepeat) {
  store("camP", sections_profile());
  // Equal neighbours are allowed here because the table only says where to read the profile; a
  // position below its predecessor is refused in the error test.
  const std::vector<float> x = {0, 60, 60, 200, 360};
  std::vector<float> y(5);
  std::strcpy(fb_.DataObjectName, "camP");
  fb_.MasterPositions = x.data();
  fb_.SlavePositions = y.data();
  fb_.PointCount = 5;
  fb_.Execute = 1;
  call();
  ASSERT_EQ(fb_.Done, 1) << fb_.ErrorID;
  const CamPolyData p = sections_profile();
  EXPECT_NEAR(y[1], eval_at(p, 60).y, 1e-4);
  EXPECT_EQ(y[1], y[2]);
  EXPECT_EQ(y[4], 110.0f);
}

TEST_F(CalcPointsFromCamBench, ErrorsClearTheOptionsAndAreHeld) {
  store("camP", sections_profile());
  std::vector<float> y(5);
  // The codes separate the kinds of fault. A wrong first or last position gives 29289, a step back
  // or a NaN in between 29288. A last position of 400 lies beyond the period of 360 and gives
  // 29217, while 359.5 falls short of it and gives 29289.
  struct Case {
    const char* what;
    const char* name;
    std::vector<float> x;
    uint16_t count;
    bool output;
    uint16_t error;
  } cases[] = {
      {"no output", "camP", {}, 5, false, 29257},
      {"two points", "camP", {}, 2, true, 29217},
      {"first master 0.5", "camP", {0.5f, 90, 180, 270, 360}, 5, true, 29289},
      {"first master NaN", "camP", {kNaN, 90, 180, 270, 360}, 5, true, 29289},
      {"last master 359.5", "camP", {0, 90, 180, 270, 359.5f}, 5, true, 29289},
      {"last master inf", "camP", {0, 90, 180, 270, kInf}, 5, true, 29289},
      {"a master below its predecessor", "camP", {0, 180, 90, 270, 360}, 5, true, 29288},
      {"a NaN master", "camP", {0, 90, kNaN, 270, 360}, 5, true, 29288},
      {"a master beyond the period", "camP", {0, 90, 180, 270, 400}, 5, true, 29217},
      {"no such object", "camQ", {}, 5, true, 29221},
      {"a name of 13 characters", "camABCDEFGHIJ", {}, 5, true, 29217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fb_ = {};
    // A value no calculation here would give, so that reading 0 afterwards proves the block
    // cleared the options.
    fb_.Options.MasterPeriod = 77;  // cleared by the error
    std::strcpy(fb_.DataObjectName, c.name);
    // An empty list in the table of cases stands for no master table, and the block then spreads
    // the points evenly.
    fb_.MasterPositions = c.x.empty() ? nullptr : c.x.data();
    fb_.SlavePositions = c.output ? y.data() : nullptr;
    fb_.PointCount = c.count;
    const size_t traced = traces();
    fb_.Execute = 1;
    call();
    EXPECT_EQ(fb_.Error, 1);
    EXPECT_EQ(fb_.ErrorID, c.error);
    EXPECT_EQ(fb_.Options.MasterPeriod, 0);
    ASSERT_EQ(traces(), traced + 1);
    EXPECT_EQ(bench_.traces().back().info, c.error);
    call();
    EXPECT_EQ(fb_.ErrorID, c.error);
    EXPECT_EQ(traces(), traced + 1);
    fb_.Execute = 0;
    call();
    EXPECT_EQ(fb_.Error, 0);
  }
}

// Four drive units per user unit on both bench axes.
class CamPositionBench : public CamBlocks {
 protected:
  // Static, because it is called for the base class argument, before any member of this fixture
  // exists.
  static fixtures::BenchOptions four() {
    fixtures::BenchOptions o;
    o.factor = 4;
    return o;
  }
  CamPositionBench() : CamBlocks(four()), profile_(sections_profile()) {}
  CamPolyData profile_;
};

TEST_F(CamPositionBench, SlavePositionWithAndWithoutAxes) {
  MC_ZK_GetCamSlavePosition_typ fb{};
  fb.DataAddress = &profile_;
  fb.MasterPosition = 100;
  fb.MasterFactor = 1;
  fb.SlaveFactor = 1;
  fb.Execute = 1;
  MC_ZK_GetCamSlavePosition(&fb);
  ASSERT_EQ(fb.Done, 1) << fb.ErrorID;
  // This plain result serves as the reference for the run with axes, where only units and factors
  // differ.
  const float direct = fb.SlavePosition;
  EXPECT_NEAR(direct, eval_at(profile_, 100).y, 1e-4);
  ASSERT_EQ(traces(), 1u);
  EXPECT_EQ(bench_.traces()[0].fb, 85);
  EXPECT_EQ(bench_.traces()[0].axis, nullptr);
  fb.Execute = 0;
  MC_ZK_GetCamSlavePosition(&fb);
  EXPECT_EQ(fb.SlavePosition, 0.0f);
  EXPECT_EQ(fb.Done, 0);

  // With axes: 25 master units are 100 drive units, the slave's drive
  // units a quarter of a slave unit; by name this time, with factors.
  store("camS", profile_);
  std::strcpy(fb.DataObjectName, "camS");
  fb.Master = bench_.virt();
  fb.Slave = bench_.real();
  fb.MasterPosition = 50;   // 200 drive units, 100 on the profile with master factor 2
  fb.MasterFactor = 2;
  fb.SlaveFactor = 3;
  fb.Execute = 1;
  MC_ZK_GetCamSlavePosition(&fb);
  ASSERT_EQ(fb.Done, 1) << fb.ErrorID;
  // 50 * 4 = 200 drive units, divided by master factor 2, is position 100 again. The profile value
  // is multiplied by slave factor 3 and then divided by 4 to get from drive units to slave units.
  EXPECT_NEAR(fb.SlavePosition, 3 * direct / 4, 1e-4);
  EXPECT_EQ(bench_.traces().back().axis, bench_.real());
}

TEST_F(CamPositionBench, MasterPositionWithAndWithoutAxes) {
  MC_ZK_GetCamMasterPosition_typ fb{};
  fb.DataAddress = &profile_;
  // The modified sine runs from 10 to 60 over 120 master units, so by symmetry its middle value 35
  // lies at 60.
  fb.SlavePosition = 35;  // the middle of the modified sine at 60
  fb.MasterFactor = 1;
  fb.SlaveFactor = 1;
  fb.Execute = 1;
  MC_ZK_GetCamMasterPosition(&fb);
  ASSERT_EQ(fb.Done, 1) << fb.ErrorID;
  const float direct = fb.MasterPosition;
  EXPECT_NEAR(direct, 59.0f, 1.0f);
  // Together the two checks enclose the crossing: the value is not yet above 35 at the returned
  // position, but it is one unit later.
  EXPECT_LE(eval_at(profile_, direct).y, 35.0);
  EXPECT_GT(eval_at(profile_, direct + 1).y, 35.0);
  EXPECT_EQ(bench_.traces().back().fb, 86);
  fb.Execute = 0;
  MC_ZK_GetCamMasterPosition(&fb);
  EXPECT_EQ(fb.MasterPosition, 0.0f);

  fb.Master = bench_.virt();
  fb.Slave = bench_.real();
  fb.SlavePosition = 8.75f;   // 35 drive units
  fb.MasterStartPosition = 5;  // 20 drive units
  fb.Execute = 1;
  MC_ZK_GetCamMasterPosition(&fb);
  ASSERT_EQ(fb.Done, 1) << fb.ErrorID;
  // The start position only says where the search begins. It lies before the crossing and is not
  // subtracted, so the result is the earlier one in user units.
  EXPECT_NEAR(fb.MasterPosition, direct / 4, 1e-4);
}

TEST_F(CamPositionBench, BadInputsAreRefused) {
  store("camS", profile_);
  // Zero-filled and never set up as an axis, so the blocks must recognise that a pointer which is
  // not null still leads to no axis.
  MOVIQAXIS_typ stranger{};
  struct Case {
    const char* what;
    const char* name;
    bool address;
    // The master value is the position for one block and the start of the search for the other.
    // The slave value goes only to the second, so the rows with a NaN slave position or with 500,
    // above the profile's highest value 110, expect 0 from the first.
    float master, slave;
    uint32_t factor;
    MOVIQAXIS_typ* axis;
    uint16_t slave_error, master_error;
  } cases[] = {
      {"a NaN position", "", true, kNaN, 10, 1, nullptr, 29217, 29217},
      {"an infinite position", "", true, kInf, 10, 1, nullptr, 29217, 29217},
      {"a NaN slave position", "", true, 0, kNaN, 1, nullptr, 0, 29217},
      {"a negative position", "", true, -1, 10, 1, nullptr, 29217, 29217},
      {"master factor 0", "", true, 0, 10, 0, nullptr, 29217, 29217},
      {"beyond the period", "", true, 400, 10, 1, nullptr, 29217, 29217},
      {"no profile", "", false, 0, 10, 1, nullptr, 29257, 29257},
      {"no such object", "camT", false, 0, 10, 1, nullptr, 29221, 29221},
      {"a name of 13 characters", "camABCDEFGHIJ", false, 0, 10, 1, nullptr, 29217, 29217},
      {"no crossing", "camS", false, 0, 500, 1, nullptr, 0, 29301},
      {"a structure that is no axis", "", true, 0, 10, 1, &stranger, 29489, 29489},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh instances in every case: Execute then is a rising edge without a call in between to
    // clear the last error.
    MC_ZK_GetCamSlavePosition_typ s{};
    std::strcpy(s.DataObjectName, c.name);
    s.DataAddress = c.address ? &profile_ : nullptr;
    s.MasterPosition = c.master;
    s.MasterFactor = c.factor;
    s.SlaveFactor = 1;
    // The foreign structure goes to the slave input here and to the master input of the other
    // block, so both inputs are covered.
    s.Slave = c.axis;
    s.Execute = 1;
    MC_ZK_GetCamSlavePosition(&s);
    EXPECT_EQ(s.ErrorID, c.slave_error);
    // Error must be set exactly when a code is expected, which also checks the rows that succeed.
    EXPECT_EQ(s.Error, c.slave_error != 0);
    MC_ZK_GetCamMasterPosition_typ m{};
    std::strcpy(m.DataObjectName, c.name);
    m.DataAddress = c.address ? &profile_ : nullptr;
    m.MasterStartPosition = c.master;
    m.SlavePosition = c.slave;
    m.MasterFactor = c.factor;
    m.SlaveFactor = 1;
    m.Master = c.axis;
    m.Execute = 1;
    MC_ZK_GetCamMasterPosition(&m);
    EXPECT_EQ(m.ErrorID, c.master_error);
    EXPECT_EQ(m.Error, c.master_error != 0);
    EXPECT_EQ(m.MasterPosition, 0.0f);
    if (c.master_error != 0) {
      // The block for the master position ran last, so the newest trace is its own and not that of
      // the slave block.
      EXPECT_EQ(bench_.traces().back().event, 65470);
      EXPECT_EQ(bench_.traces().back().info, c.master_error);
    }
  }
}

}  // namespace
