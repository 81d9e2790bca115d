// The set value generator's movement state machine on a bare axis: basis
// moves started through the common start and run by sgen_cycle, the
// status bits, the check order of the start, braking at the SW ends, the
// limit-switch watch and the stop-event bit.
#include "drive/motion/sgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "motion_axis.h"

namespace {

using drvtest::MotionAxis;

// Fixture for a bare axis: a test writes the generator record, starts a movement and steps it
// itself with drv::sgen_cycle, so each call is one drive cycle and cycle counts can be checked
// exactly.
class SgenTest : public MotionAxis {
 protected:
  void SetUp() override {
    MotionAxis::SetUp();
    // Both settings are preconditions of a start. StartChecksRunInTheirOrder shows the refusals
    // for controller states 2 and 3 and for a cleared home_valid.
    axis->pctrl.state = 4;
    axis->enc.pos_enc->home_valid = 1;
  }
  // The target goes into the record before the start is checked, so a refused start still leaves
  // the new abs_target behind. Returns 0 for an accepted start and 1 for a refused one, whose
  // number is then in drv::resp_error_no.
  uint16_t start_abs(int32_t target) {
    g().abs_target = target;
    g().abs_target_frac = 0.0f;
    return drv::init_nachlauffunktion_f(drv::kMoveAbsolute, true, true);
  }
  // Cycles until the generator is in `state`, -1 after `limit`.
  int run_until(uint16_t state, int limit) {
    // Counting from 1 makes the result the number of sgen_cycle calls, including the one that
    // reached the state.
    for (int i = 1; i <= limit; ++i) {
      drv::sgen_cycle();
      if (g().state == state) return i;
      // Checked only after the return above, so the bit must be set in each cycle before the state
      // is reached. Waiting for kSgenStopped therefore also proves that it holds through the
      // in-position wait.
      EXPECT_NE(g().status & drv::kStatusMoveActive, 0u);
    }
    return -1;
  }
};

// The cases share one axis without a reset, so each starts where the one before it ended: the
// distances are 100000, 130000, 130000 and 100000 units.
TEST_F(SgenTest, AbsoluteMoveEndsOnTargetAndReportsTargetReachedAfterTheWait) {
  struct Case {
    int32_t target;
    float jolt_s;
    uint32_t inpos_delay, pctrl_delay;
  };
  // Defaults: 200 units per cycle, 0.5 units per cycle².
  const Case cases[] = {{100000, 0.0f, 0, 0}, {-30000, 0.0f, 3, 2}, {100000, 0.02f, 5, 0}, {0, 0.0f, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ASSERT_EQ(drv::init_axlim_t_jolt(&spf(), c.jolt_s), 0);
    g().inpos_delay = c.inpos_delay;
    axis->pctrl.n_total = static_cast<int32_t>(c.pctrl_delay);
    const int32_t start = spf().out_pos;
    ASSERT_EQ(start_abs(c.target), 0);
    // Masking both bits and comparing with one of them checks in one step that this one is set and
    // the other clear.
    EXPECT_EQ(g().status & (drv::kStatusMoveActive | drv::kStatusTargetReached), drv::kStatusMoveActive);
    EXPECT_EQ(g().common.move_active, drv::kMoveActiveWord);
    EXPECT_EQ(g().target_reached, 0);
    const int moving = run_until(drv::kSgenWaitInPos, 100000);
    const float d = std::fabs(static_cast<float>(c.target - start));
    const float v = 200.0f, a = 0.5f;
    // From v * v / a = 80000 units on, the move reaches full speed: 100000 units take 100000 / 200
    // + 200 / 0.5 = 900 cycles, 130000 take 1050. A shorter move would only accelerate and brake,
    // in 2 * sqrt(d / a) cycles.
    const float base = d >= v * v / a ? d / v + v / a : 2.0f * std::sqrt(d / a);
    // The jerk filter of n cycles delays the end of the profile by n - 1 cycles.
    const float want = base + static_cast<float>(spf().n - 1);
    EXPECT_NEAR(static_cast<float>(moving), std::max(want, 1.0f), 2.0f);
    EXPECT_EQ(spf().out_pos, c.target);
    EXPECT_EQ(spf().out_frac, 0.0f);
    EXPECT_EQ(g().status & drv::kStatusTargetReached, 0u);
    // The two delays add up, and one more cycle makes the change of state: 3 + 2 + 1 = 6 for the
    // second case, 1 when both are zero.
    EXPECT_EQ(run_until(drv::kSgenStopped, 1000), static_cast<int>(c.inpos_delay + c.pctrl_delay + 1));
    EXPECT_EQ(g().status & (drv::kStatusMoveActive | drv::kStatusTargetReached), drv::kStatusTargetReached);
    EXPECT_EQ(g().target_reached, drv::kTargetReachedWord);
    EXPECT_EQ(g().common.move_active, 0);
  }
}

TEST_F(SgenTest, StartChecksRunInTheirOrder) {
  using Setup = std::function<void(drv::SgenRecord&)>;
  // par[1] holds the values of the basis movement and par[0] the axis limits it is checked
  // against, so doubling the limit is certain to exceed it.
  const auto fast_acc = [](drv::SgenRecord& r) { r.par[1].acc_pos = r.par[0].acc_pos * 2.0f; };
  const auto fast_speed = [](drv::SgenRecord& r) { r.par[1].v_pos = r.par[0].v_pos * 2.0f; };
  struct Case {
    const char* name;
    Setup setup;
    int32_t target;
    uint16_t error;
  };
  // A case that breaks two rules at once proves the order, because only the number of the check
  // that runs first may be reported.
  const Case cases[] = {
      {"stop ramp", [](drv::SgenRecord&) { drv::glax->pctrl.state = 2; }, 1000, drv::kErrStopRampActive},
      {"controller off", [](drv::SgenRecord&) { drv::glax->pctrl.state = 3; }, 1000, drv::kErrPctrlInactive},
      {"homing before not referenced",
       [](drv::SgenRecord& r) {
         r.gen_status |= drv::kStatusHomingActive;
         drv::glax->enc.pos_enc->home_valid = 0;
       },
       1000, drv::kErrHomingActive},
      {"not referenced before limits",
       [&](drv::SgenRecord& r) {
         drv::glax->enc.pos_enc->home_valid = 0;
         fast_acc(r);
       },
       1000, drv::kErrNotReferenced},
      {"not referenced, SW ends ignored", [](drv::SgenRecord& r) {
         drv::glax->enc.pos_enc->home_valid = 0;
         r.sw_end_mode = 1;
       }, 1000, 0},
      {"acceleration before speed",
       [&](drv::SgenRecord& r) {
         fast_acc(r);
         fast_speed(r);
       },
       1000, drv::kErrAccLimit},
      {"speed", fast_speed, 1000, drv::kErrSpeedLimit},
      {"limits before switch",
       [&](drv::SgenRecord& r) {
         fast_speed(r);
         r.pos_limit_switch = 1;
       },
       1000, drv::kErrSpeedLimit},
      {"switch before SW end", [](drv::SgenRecord& r) { r.pos_limit_switch = 1; }, 2100000000,
       drv::kErrPosSwitchClosed},
      {"switch ignored", [](drv::SgenRecord& r) {
         r.pos_limit_switch = 1;
         r.ignore_limit_switch = 1;
       }, 1000, 0},
      {"positive SW end", [](drv::SgenRecord&) {}, 2100000000, drv::kErrTargetPosSw},
      {"negative switch", [](drv::SgenRecord& r) { r.neg_limit_switch = 1; }, -2100000000,
       drv::kErrNegSwitchClosed},
      {"negative SW end", [](drv::SgenRecord&) {}, -2100000000, drv::kErrTargetNegSw},
      {"trigger event", [](drv::SgenRecord& r) {
         r.trig_mode = 1;
         r.trig_event = 5;
       }, 1000, drv::kErrTriggerEvent},
      {"trigger mode", [](drv::SgenRecord& r) { r.trig_mode = 3; }, 1000, drv::kErrParOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the default par records as well; without that, a doubled acceleration or speed
    // would refuse the later cases that expect a start.
    drv::init_sgen_first();
    axis->pctrl.state = 4;
    // The controller state and the home flag lie outside the generator record, so they are put
    // back separately.
    axis->enc.pos_enc->home_valid = 1;
    g().pos_limit_switch = g().neg_limit_switch = g().ignore_limit_switch = 0;
    g().gen_status = 0;
    g().sw_end_mode = 0;
    g().trig_mode = 0;
    c.setup(g());
    // Cleared so that a number left by the previous case cannot pass for the result of this one.
    drv::resp_error_no = 0;
    const uint16_t result = start_abs(c.target);
    EXPECT_EQ(result, c.error == 0 ? 0 : 1);
    EXPECT_EQ(drv::resp_error_no, c.error);
    EXPECT_EQ(g().state, c.error == 0 ? drv::kSgenActive : drv::kSgenStopped);
  }
}

TEST_F(SgenTest, ARefusedStartLeavesTheRunningMovementUntouched) {
  ASSERT_EQ(start_abs(100000), 0);
  for (int i = 0; i < 100; ++i) drv::sgen_cycle();
  const drv::SgenRecord before = g();
  EXPECT_EQ(start_abs(2100000000), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrTargetPosSw);
  // start_abs itself overwrote the target before the refusal. With it put back, the byte
  // comparison shows whether the start changed anything else in the record.
  g().abs_target = before.abs_target;
  EXPECT_EQ(std::memcmp(&before, &g(), sizeof before), 0);
  EXPECT_EQ(run_until(drv::kSgenWaitInPos, 10000) > 0, true);
  EXPECT_EQ(spf().out_pos, 100000);
}

TEST_F(SgenTest, SpeedMoveBrakesAtTheSwEndWithoutTargetReached) {
  struct Case {
    uint16_t type;
    uint16_t error;
  };
  for (const Case c : {Case{drv::kMovePositive, drv::kErrPosSwLimitReached},
                       Case{drv::kMoveNegative, drv::kErrNegSwLimitReached}}) {
    SCOPED_TRACE(c.type);
    drv::init_sgen_first();
    spf().out_pos = 0;
    spf().out_speed = 0.0f;
    // An empty fifo for each direction, so that the comparison below sees only the message of this
    // movement.
    drv::init_error_fifo(&axis->msgs.error_fifo, drv::kErrorPendingMask, drv::kWarningPendingMask,
                         &axis->msgs.error_status_word);
    g().status = 0;
    g().sw_ends = {50000, -50000};
    ASSERT_EQ(drv::init_nachlauffunktion_f(c.type, true, true), 0);
    ASSERT_GT(run_until(drv::kSgenWaitInPos, 100000), 0);
    EXPECT_EQ(fifo_numbers(), std::vector<uint16_t>{c.error});
    EXPECT_NE(g().status & drv::kStatusStopEvent, 0u);
    EXPECT_LE(std::abs(spf().out_pos), 50000);
    // With the check above, this allows a stop at most one unit short of the SW end and none
    // beyond it.
    EXPECT_GE(std::abs(spf().out_pos), 49999);
    EXPECT_EQ(run_until(drv::kSgenStopped, 10), 1);
    EXPECT_EQ(g().status & drv::kStatusTargetReached, 0u);
    EXPECT_EQ(g().target_reached, 0);
  }
}

TEST_F(SgenTest, ASpeedMoveAtTheSwEndIsRefused) {
  spf().out_pos = 2000000000;
  EXPECT_EQ(drv::init_nachlauffunktion_f(drv::kMovePositive, true, true), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrTargetPosSw);
  // The same position is accepted for the opposite direction: only a move towards the end is
  // refused.
  EXPECT_EQ(drv::init_nachlauffunktion_f(drv::kMoveNegative, true, true), 0);
}

TEST_F(SgenTest, LimitSwitchStopsOnlyAMoveTowardsIt) {
  struct Case {
    uint16_t type;
    bool positive_switch;
    bool stops;
  };
  for (const Case c : {Case{drv::kMovePositive, true, true}, Case{drv::kMoveNegative, true, false},
                       Case{drv::kMoveNegative, false, true}}) {
    drv::init_sgen_first();
    spf().out_speed = 0.0f;
    // A switch left closed by the previous case would already refuse the next start towards it.
    g().pos_limit_switch = g().neg_limit_switch = 0;
    drv::init_error_fifo(&axis->msgs.error_fifo, drv::kErrorPendingMask, drv::kWarningPendingMask,
                         &axis->msgs.error_status_word);
    ASSERT_EQ(drv::init_nachlauffunktion_f(c.type, true, true), 0);
    // The switch must close after the start, which would otherwise be refused. At 0.5 units per
    // cycle² the axis has reached about 25 units per cycle by then, so the zero speed checked
    // below is a real stop.
    for (int i = 0; i < 50; ++i) drv::sgen_cycle();
    (c.positive_switch ? g().pos_limit_switch : g().neg_limit_switch) = 1;
    drv::sgen_cycle();
    if (c.stops) {
      EXPECT_EQ(g().state, drv::kSgenStopped);
      EXPECT_EQ(g().status & drv::kStatusMoveActive, 0u);
      // Nothing is under control here: the error ramp's stop only zeroes
      // the generator's speed.
      EXPECT_EQ(spf().out_speed, 0.0f);
      EXPECT_EQ(fifo_numbers(),
                std::vector<uint16_t>{c.positive_switch ? drv::kErrPosLimitSwitch : drv::kErrNegLimitSwitch});
    } else {
      EXPECT_EQ(g().state, drv::kSgenActive);
      EXPECT_TRUE(fifo_numbers().empty());
    }
  }
}

TEST_F(SgenTest, StopEventBitIsHeldForItsTimeAndWhileMoving) {
  g().stop_ev_min_time = 3000;  // three cycles
  ASSERT_EQ(start_abs(100000), 0);
  drv::init_abort_drive_event_bit(&g().common);
  // Ten cycles outlast the minimum time of three, so from the fourth on only the active movement
  // holds the bit.
  for (int i = 0; i < 10; ++i) {
    drv::execute_cycfctlist();
    EXPECT_NE(g().status & drv::kStatusStopEvent, 0u);
  }
  // The minimum time has long run out, so the next pass of the cyclic list clears the bit at once.
  drv::stop_sgen_movement();
  drv::execute_cycfctlist();
  EXPECT_EQ(g().status & drv::kStatusStopEvent, 0u);
  // Stopped: held for the minimum time only.
  drv::init_abort_drive_event_bit(&g().common);
  int cycles = 0;
  while ((g().status & drv::kStatusStopEvent) != 0 && cycles < 10) {
    drv::execute_cycfctlist();
    ++cycles;
  }
  EXPECT_EQ(cycles, 3);
}

TEST_F(SgenTest, StopAfterTriggerReplacesTheTargetByMode) {
  struct Case {
    int32_t mode;
    int32_t rest;
    bool replaced;
  };
  // Mode 1 keeps a first target that the trigger would move beyond; mode 2
  // always takes the trigger's target.
  for (const Case c : {Case{1, 5000, true}, Case{1, 200000, false}, Case{2, 200000, true}}) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.rest);
    drv::init_sgen_first();
    spf().out_pos = 0;
    spf().out_speed = 0.0f;
    // Set before the start so that the value written later is a change, which counts as the edge.
    axis->din.edge_time[drv::kEdgeTrig1Rising] = 0;
    g().trig_mode = c.mode;
    // Event 20 belongs to the rising edge whose time is written below.
    g().trig_event = 20;
    g().trig_rest = c.rest;
    ASSERT_EQ(start_abs(100000), 0);
    for (int i = 0; i < 100; ++i) drv::sgen_cycle();
    axis->pctrl.act_int = spf().out_pos;
    axis->pctrl.act_frac = 0.0f;
    // With no actual speed and no fraction, the latched position is exactly act_int, so the
    // expected target can be compared without a tolerance.
    axis->pctrl.act_speed = 0.0f;
    axis->din.edge_time[drv::kEdgeTrig1Rising] = 12345;
    const int32_t want = c.replaced ? axis->pctrl.act_int + c.rest : 100000;
    ASSERT_GT(run_until(drv::kSgenWaitInPos, 100000), 0);
    EXPECT_EQ(spf().out_pos, want);
    EXPECT_EQ(g().trig_diff, c.replaced ? 100000 - want : 0);
    EXPECT_EQ(g().trig_latch, nullptr);
  }
}

TEST_F(SgenTest, MovementActiveChecks) {
  EXPECT_EQ(drv::check_wr_move_active(), 0);
  ASSERT_EQ(start_abs(1000), 0);
  EXPECT_EQ(drv::check_wr_move_active(), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrMoveActive);
  // The movement started above is still active, yet the check below must report the homing.
  g().gen_status |= drv::kStatusHomingActive;
  EXPECT_EQ(drv::sgen_check_controller_cmd_on(), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrHomingActiveWr);
}

}  // namespace
