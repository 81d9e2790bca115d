// Resynchronising the set positions of a drive-over-I/O axis: ParID 93 =
// 279, the delay line refilled at switch-on and the shift of the axis's
// positions. The output position never moves with them.
#include "kpd/kpd_resync.h"

#include <gtest/gtest.h>

#include "drive/motion/act_pos.h"
#include "drive/motion/sgen.h"
#include "kpd/kpd_ctrl_state.h"
#include "kpd_ctrl_fixture.h"

namespace {

using drvtest::f32le;
using kpdtest::KpdCtrlState;

class KpdResync : public KpdCtrlState {
 protected:
  // Where the output position would go with the prediction at PredPrev.
  float output_at_pred_prev() {
    const drv::KpdDriveOut& o = com->out;
    return drv::spf_pos_diff(o.PredPrev.integer, o.PredPrev.fraction, o.PosOffset.integer, o.PosOffset.fraction) +
           o.LoopCorr.fraction + static_cast<float>(o.LoopCorr.integer);
  }
  void expect_line_restarted_at(int32_t whole, float fraction) {
    const drv::PctrlRecord& c = axis->pctrl;
    EXPECT_EQ(c.writer, 0u);
    EXPECT_EQ(c.reader1.index, 0u);
    EXPECT_EQ(c.reader2.index, static_cast<uint32_t>(c.n_predict));
    EXPECT_EQ(c.reader1.filling, 1);
    EXPECT_EQ(c.reader2.filling, 1);
    for (const drv::PosPair& held : {c.reader1.extrapolation, c.reader2.extrapolation}) {
      EXPECT_EQ(held.integer, whole);
      EXPECT_EQ(held.fraction, fraction);
    }
    EXPECT_EQ(axis->sgen.spf.out_pos, whole);
    EXPECT_EQ(axis->sgen.spf.out_frac, fraction);
    EXPECT_EQ(axis->sgen.spf.prof_pos, whole);
  }
};

TEST_F(KpdResync, SwitchingOnRefillsTheDelayLineFromTheSetPosition) {
  start_axis();
  ASSERT_EQ(cwrite(103, f32le(0.005f)).error(), 0);
  ASSERT_EQ(cwrite(102, f32le(0.002f)).error(), 0);
  axis->pctrl.writer = 3;
  axis->pctrl.reader1.filling = axis->pctrl.reader2.filling = 0;
  ASSERT_EQ(command(258).error(), 0);  // ready in its own cycle
  ASSERT_EQ(com->out.SwitchOnStep, drv::kKpdStepWaitBrake);
  expect_line_restarted_at(axis->pctrl.set_int, axis->pctrl.set_frac);
  EXPECT_EQ(axis->pctrl.reader2.index, 2u);
}

struct Refusal {
  const char* name;
  void (*setup)(drv::DrvAxisRecord* axis);
  uint16_t error;
};

class KpdResyncRefused : public KpdResync, public testing::WithParamInterface<Refusal> {};

TEST_P(KpdResyncRefused, AnswersWithoutChangingTheSetPosition) {
  start_axis();
  switch_on();
  GetParam().setup(axis);
  const int32_t set = axis->pctrl.set_int;
  EXPECT_EQ(command(279).error(), GetParam().error);
  EXPECT_EQ(axis->pctrl.set_int, set);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KpdResyncRefused,
    testing::Values(Refusal{"ControllerOff", [](drv::DrvAxisRecord* a) { a->pctrl.state = drv::kPctrlOff; }, 5005},
                    Refusal{"SwitchingOn", [](drv::DrvAxisRecord* a) { a->pctrl.state = drv::kPctrlWaitSpeedCtrl; }, 5005},
                    Refusal{"Stopping",
                            [](drv::DrvAxisRecord* a) {
                              a->stop_ramp.min_time_active = 1.0f;  // stays in state 2 for 1 s
                              drv::init_emergency_stop(20, 0);
                            },
                            1029},
                    Refusal{"Moving", [](drv::DrvAxisRecord* a) { a->sgen.state = drv::kSgenActive; }, 1005}),
    [](const testing::TestParamInfo<Refusal>& i) { return i.param.name; });

// The command's cycle runs the loop once after it: with a delay line of
// five cycles the line is one entry into its refill, and the set position
// is the held value (the actual position), not the stale entries.
TEST_F(KpdResync, TakingTheActualPositionKeepsTheOutputWhereItIs) {
  start_axis();
  ASSERT_EQ(cwrite(103, f32le(0.005f)).error(), 0);
  ASSERT_EQ(cwrite(102, f32le(0.002f)).error(), 0);
  switch_on();
  drv::KpdDriveOut& o = com->out;
  // A set position 7.25 units ahead of the actual one, with a correction
  // and an integral built up.
  drv::SpfProfile& in = axis->sgen.spf;
  const int32_t act = axis->pctrl.act_int;
  const float act_frac = axis->pctrl.act_frac;
  in.out_pos = in.prof_pos = act + 7;
  in.out_frac = in.prof_frac = act_frac + 0.25f;
  axis->pctrl.set_int = act + 7;
  o.PredPrev = {act + 7, act_frac + 0.25f};
  o.LoopCorr = {1, 0.5f};
  o.OutPos = {act + 8, 0.75f};
  o.PosOffset = {0, 0.0f};
  axis->pctrl.integrator = 3.0f;
  for (drv::PosPair& stale : axis->pctrl.ring) stale = {act + 50, 0.0f};

  EXPECT_EQ(command(279).error(), 0);
  const drv::PctrlRecord& c = axis->pctrl;
  EXPECT_EQ(c.set_int, c.act_int);
  EXPECT_EQ(c.set_frac, c.act_frac);
  EXPECT_EQ(c.integrator, 0.0f);
  EXPECT_EQ(o.LoopCorr.integer, 0);
  EXPECT_EQ(o.LoopCorr.fraction, 0.0f);
  EXPECT_NEAR(drv::spf_pos_diff(o.PredPrev.integer, o.PredPrev.fraction, act, act_frac), 0.0f, 1e-5f);
  EXPECT_EQ(o.OutPos.integer, act + 8);
  EXPECT_EQ(o.OutPos.fraction, 0.75f);
  EXPECT_NEAR(output_at_pred_prev(), drv::spf_pos_diff(o.OutPos.integer, o.OutPos.fraction, 0, 0.0f), 1e-4f);
  EXPECT_EQ(c.writer, 1u);
  EXPECT_EQ(c.reader1.index, 1u);
  EXPECT_EQ(c.reader1.filling, 1);
  EXPECT_EQ(c.reader2.index, 3u);
  EXPECT_EQ(c.reader2.filling, 1);
}

TEST_F(KpdResync, AShiftOfTheAxisPositionsMovesThePredictionAndKeepsTheOutput) {
  start_axis();
  switch_on();
  drv::KpdDriveOut& o = com->out;
  o.OutPos = {40, 0.5f};
  o.PredPrev = {40, 0.5f};
  o.LoopCorr = {0, 0.25f};
  o.PosOffset = {0, 0.25f};
  drv::lreg_delta_position({-5, 0.75f});
  EXPECT_EQ(o.PredPrev.integer + o.PredPrev.fraction, 36.25f);
  EXPECT_NEAR(output_at_pred_prev(), 40.5f, 1e-5f);
  EXPECT_EQ(o.OutPos.integer, 40);
}

}  // namespace
