// The cam automat of a started drive, programmed through its ParIDs and
// stepped cycle by cycle on a scripted master (a user variable): its state
// transitions for every event type, the slave against the closed form of
// its profiles and factors, starts, restarts, jumps of the additive axes,
// the online lock, its errors, and the checks of its parameters.
#include "drive/motion/cam/camaut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "camaut_fixture.h"
#include "drive/motion/vax.h"
#include "frame_drive.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

using drvtest::CamAut;
using drvtest::kFactorVar;
using drvtest::kParabolas;
using drvtest::parabolas;
using drvtest::kMasterVar;
using drvtest::kSlaveVar;
using drvtest::kSourceVar;

// ---- the slave against closed forms ----

struct ProfileCase {
  // The name becomes the test's suffix and the text printed when a case fails, so it must be
  // unique in the table and hold only letters, digits or underscores.
  const char* name;
  uint16_t cam;        // profile index of state 1
  int32_t m;
  // May be negative, which makes the slave run down while the master runs up.
  int32_t k;
  bool factor_parid;   // the slave factor times 1.5 from ParID 586
  double (*p)(double);  // the profile in its own units
  // Length of one profile cycle and the slave travel over it, both before the factors: with m = 2
  // and x_period = 1000 the cam repeats every 2000 master units.
  double x_period;
  double y_period;
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class CamAutProfile : public CamAut, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(CamAutProfile, SlaveIsOffsetPlusFactorTimesProfileAndTheCamRepeats) {
  const ProfileCase& c = GetParam();
  // The slot must be filled before state() writes the profile index, because the index of an empty
  // slot is refused (see the case EmptySlot below). The linear cases use 0xFFFF and do not need
  // it.
  axis->cam_data.slot[3] = const_cast<CamPolyData*>(as_cam_poly_data(kParabolas));
  state(1, c.cam, c.m, c.k);
  double k = c.k;
  if (c.factor_parid) {
    // The variable gets its value before it is bound, so the first cycle already works with 1.5.
    // The expected factor k is scaled in the same way: -2 becomes -3.
    set_f32(kFactorVar, 1.5f);
    ok(id::camaut_parid_mult_factor_slave, u16le(kFactorVar));
    k *= 1.5;
  }
  start(1, 777);
  const double period = c.m * c.x_period;
  // 700 cycles of 7 units move the master to 4900, which covers at least two full periods in each
  // case.
  for (int i = 1; i <= 700; ++i) {
    step(7);
    const double x = master;
    const double n = std::floor(x / period);
    // Whole periods add k * y_period each, and the rest is looked up in the profile. For "Slot" at
    // master 4900: n = 2, the rest 900 / 2 = 450 gives p = 202.5, so the slave is 777 + 2 * 3 *
    // 500 + 3 * 202.5 = 4384.5.
    const double expected = 777 + n * k * c.y_period + k * c.p((x - n * period) / c.m);
    // The tolerance is relative for large positions, about 8.8 at 4384.5, and an absolute 0.002
    // where the expected value is within 1 of zero.
    ASSERT_NEAR(set_pos(), expected, 2e-3 * std::max(1.0, std::fabs(expected))) << "master " << master;
  }
  // No slot matches the end of the cam: the state is re-entered each period.
  EXPECT_EQ(rd(id::camaut_idx_act_state), 1u);
  // 4900 master units end the cam 2, 4, 16 and 19 times in the four cases, and each end counts as
  // a transition although the state stays 1.
  EXPECT_EQ(rd(id::camaut_state_transition_count), static_cast<uint32_t>(std::floor(4900 / period)));
  EXPECT_EQ(rd(id::camaut_cam_type_act_state), 0u);
  EXPECT_EQ(rd(id::camaut_idx_cam_data_act_state), c.cam);
  // The ParID carries the integer part alone; the fraction is kept separately in the automat.
  EXPECT_EQ(static_cast<int32_t>(rd(id::camaut_set_pos)), aut().set.integer);
}

// The start offset, the step and the cycle count are fixed in the test, so a new case needs a
// period that 4900 master units pass at least once if it is to check the repetition.
INSTANTIATE_TEST_SUITE_P(
    Profiles, CamAutProfile,
    ::testing::Values(ProfileCase{"Slot", 3, 2, 3, false, parabolas, 1000, 500},
                      ProfileCase{"SlotWithFactorParId", 3, 1, -2, true, parabolas, 1000, 500},
                      ProfileCase{"Linear", 0xFFFF, 300, 100, false, [](double x) { return x; }, 1, 1},
                      ProfileCase{"LinearWithFactorParId", 0xFFFF, 250, 40, true, [](double x) { return x; }, 1, 1}),
    [](const ::testing::TestParamInfo<ProfileCase>& i) { return std::string(i.param.name); });

// In state 0 the slave does not follow the master at all: 50 cycles of 13 units leave 1234
// exactly, which is why the comparison has no tolerance.
TEST_F(CamAut, TheBaseStateHoldsTheSlaveAndAZeroProfileStateEndsEveryCycle) {
  start(0, 1234);
  for (int i = 0; i < 50; ++i) step(13);
  EXPECT_EQ(set_pos(), 1234.0);
  EXPECT_EQ(rd(id::camaut_idx_act_state), 0u);
  EXPECT_EQ(rd(id::camaut_idx_cam_data_act_state), 0u);
  // The zero profile has no master length: the fifth consecutive section
  // end aborts the coupling with 5102, reported once with the state.
  state(2, 0xFFFE, 1, 5);
  // The automat still runs in state 0 while state 2 is programmed; profile index and factors are
  // not among the ParIDs refused during a movement. This start then replaces the running coupling.
  start(2, 10);
  // Four section ends in a row are still tolerated: the status stays running and driving (3) and
  // nothing is reported. Only the next cycle reaches the limit.
  for (int i = 0; i < 4; ++i) step();
  EXPECT_EQ(aut().status, 3);
  EXPECT_TRUE(fifo_errors().empty());
  step();
  EXPECT_EQ(aut().status, 0);
  EXPECT_EQ(aut().act_state, drv::kCamAutIdle);
  ASSERT_EQ(fifo_entries().size(), 1u);
  EXPECT_EQ(fifo_entries()[0].number, drv::kErrTooManyChanges);
  EXPECT_EQ(fifo_entries()[0].info, 2u);
}

TEST_F(CamAut, AStartAtARelativeDistanceKeepsTheSlaveStill) {
  axis->cam_data.slot[3] = const_cast<CamPolyData*>(as_cam_poly_data(kParabolas));
  state(1, 3, 1, 1);
  // The distance has to be written before start(), since the start uses it to place the master
  // inside the cam.
  ok(id::camaut_rel_start_distance_master_cam, i32le(300));
  start(1, 5000);
  // A cycle with a still master shows the start alone: entering at 300, where the profile already
  // has the value 90, must not add that 90 to the slave.
  step(0);
  EXPECT_NEAR(set_pos(), 5000.0, 1e-3);
  step(100);  // the cam continues from 300
  // Only the difference counts: 160 at 400 less 90 at 300 moves the slave by 70, to 5070.
  EXPECT_NEAR(set_pos(), 5000.0 + parabolas(400) - parabolas(300), 1e-3);
  EXPECT_NEAR(drv::parid_row_f32(id::camaut_rel_distance_master_cam), 400.0f, 1e-3f);
}

TEST_F(CamAut, ARestartReBasesAndAdditiveJumpsLeaveTheSetPosition) {
  state(1, 0xFFFF, 1000, 500);
  start(1, 0);
  for (int i = 0; i < 10; ++i) step();
  EXPECT_NEAR(set_pos(), 50.0, 1e-4);
  // The restart makes 1000 the new base at the present master of 100. The following 10 units at
  // slope 0.5 then give 1005, not 1000 plus the 50 travelled before.
  drv::init_camaut_restart(&aut(), 1000, 0.0f);
  step();
  EXPECT_NEAR(set_pos(), 1005.0, 1e-4);
  // An additive master bound at a jump of 100 and an additive slave at a
  // jump of 77: the set position does not move with them.
  set_var(kSourceVar, 100);
  // The variable already holds 100 when it is bound. Taken as a movement it would shift the slave
  // by 50, so the automat has to use the value at binding as its zero.
  ok(id::camaut_additive_master, u16le(kSourceVar));
  step(0);
  EXPECT_NEAR(set_pos(), 1005.0, 1e-4);
  set_f32(kSlaveVar, 77.0f);
  ok(id::camaut_additive_slave, u16le(kSlaveVar));
  step(0);
  EXPECT_NEAR(set_pos(), 1005.0, 1e-4);
  // Afterwards they move it as they move.
  set_var(kSourceVar, 110);
  // The additive master goes through the cam, so 10 more units give 5 at slope 0.5. The additive
  // slave is added as it is, 80 - 77 = 3, for a total of 1013.
  set_f32(kSlaveVar, 80.0f);
  step(0);
  EXPECT_NEAR(set_pos(), 1005.0 + 5 + 3, 1e-4);
}

// ---- state transitions ----

// State 1 (linear, 1000 master units, slope 0.5) leads by slot 0 to state 2
// (linear, slope 0.1); the master moves 10 per cycle from 0.
struct TransitionCase {
  const char* name;
  uint8_t type;
  uint8_t attribute;
  // May be null. It runs while state 1 and slot 0 are still selected, so ParID writes in it go
  // there unless it selects another record.
  std::function<void(CamAut&)> setup;          // after the states, before the start
  std::function<void(CamAut&, int)> action;    // before cycle i
  // Cycle 60 lies at master 600, in the middle of state 1, and cycle 110 at 1100, past its end at
  // 1000. Together they tell an event that acts at once from one that waits for the end of the
  // cam.
  uint32_t state_at_60;
  uint32_t state_at_110;
  uint32_t transitions_at_110;
  // The status bits still set at the end, which shows whether the transition used up or cleared
  // the events.
  uint32_t events_at_110;
};
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

class CamAutTransition : public CamAut, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(CamAutTransition, StateAndStatusAfterTheEvent) {
  const TransitionCase& c = GetParam();
  state(2, 0xFFFF, 1000, 100);
  // State 1 is programmed last because state() leaves its record selected, and the event writes
  // that follow go to the selected state.
  state(1, 0xFFFF, 1000, 500);
  ok8(id::camaut_idx_par_rec_one_event, 0);
  ok8(id::camaut_event_type, c.type);
  ok8(id::camaut_event_attribute, c.attribute);
  ok8(id::camaut_idx_next_state, 2);
  if (c.setup) c.setup(*this);
  start(1);
  for (int i = 1; i <= 110; ++i) {
    // The action comes before the step, so that what it sets is seen by cycle i itself and not by
    // the one after.
    if (c.action) c.action(*this, i);
    step();
    if (i == 60) {
      EXPECT_EQ(rd(id::camaut_idx_act_state), c.state_at_60);
    }
  }
  EXPECT_EQ(rd(id::camaut_idx_act_state), c.state_at_110);
  EXPECT_EQ(rd(id::camaut_cam_type_act_state), 0u);
  EXPECT_EQ(rd(id::camaut_state_transition_count), c.transitions_at_110);
  EXPECT_EQ(rd(id::camaut_event_status_bits), c.events_at_110);
}

void signal_at_30(CamAut& f, int i) {
  // Both signals are set although most cases wait for the first one only: the second must still be
  // there after the transition, hence the expected 0x2. The AND case uses both and expects 0.
  if (i == 30) f.ok8(id::camaut_set_signal, 0x3);  // signals 1 and 2
}
void rising_edge_at_30(CamAut& f, int i) {
  // The edge is placed relative to the last finished cycle, before step() advances the time, so it
  // falls between cycle 29 and cycle 30 and is taken in cycle 30.
  if (i == 30) f.edge(drv::kEdgeTrig1Rising, 500);
}
void input_at_30(CamAut& f, int i) {
  // The variable has been bound as event input by the case's setup; without that binding the write
  // would have no effect on the automat.
  if (i == 30) f.set_var(kSourceVar, 5);
}

// The values after the two functions are the state at cycles 60 and 110, the transitions and the
// remaining event bits. Attribute 12 delays an event to the end of the cam: "Signal" is in state 2
// at cycle 60, "SignalWithEnd" still in state 1, and both are in state 2 at cycle 110.
INSTANTIATE_TEST_SUITE_P(
    Events, CamAutTransition,
    ::testing::Values(
        // Only the signal bits survive a transition; the firing one is used up.
        TransitionCase{"Signal", 91, 0, nullptr, signal_at_30, 2, 2, 1, 0x2},
        TransitionCase{"SignalWithEnd", 91, 12, nullptr, signal_at_30, 1, 2, 1, 0x2},
        TransitionCase{"EndOfState", 12, 0, nullptr, nullptr, 1, 2, 1, 0},
        TransitionCase{"EndOfStateWithEnd", 12, 12, nullptr, nullptr, 1, 2, 1, 0},
        // Two repetitions: the first end re-enters state 1, the second
        // (at 2000) would count down to 0.
        TransitionCase{"Count", 11, 0,
                       [](CamAut& f) { f.ok(id::camaut_initial_state_repetitions, u16le(2)); }, nullptr, 1, 1, 1, 0},
        TransitionCase{"CountOnce", 11, 0,
                       [](CamAut& f) { f.ok(id::camaut_initial_state_repetitions, u16le(1)); }, nullptr, 1, 2, 1, 0},
        TransitionCase{"Trigger1Rising", 20, 0, nullptr, rising_edge_at_30, 2, 2, 1, 0},
        TransitionCase{"Trigger1RisingWithEnd", 20, 12, nullptr, rising_edge_at_30, 1, 2, 1, 0},
        TransitionCase{"EventInput", 16, 0,
                       [](CamAut& f) { f.ok(id::camaut_parid1_event, u16le(kSourceVar)); }, input_at_30, 2, 2, 1, 0},
        TransitionCase{"EventInputWithEnd", 16, 12,
                       [](CamAut& f) { f.ok(id::camaut_parid1_event, u16le(kSourceVar)); }, input_at_30, 1, 2, 1, 0},
        // The interval grid from 0 with 250: the first boundary at the start
        // (in the first cycle, which changes no state); state 2 begins at 0
        // and is re-entered at 1000.
        TransitionCase{"Start", 10, 0,
                       [](CamAut& f) { f.ok(id::camaut_start_interval_master, u32le(250)); }, nullptr, 2, 2, 2, 0},
        // 300 into the interval of 1000; the grid's own bit 6 comes again at
        // 1000 and stays, as no slot of state 2 uses it.
        TransitionCase{"RelativeStartPosition", 41, 0,
                       [](CamAut& f) {
                         f.ok(id::camaut_start_interval_master, u32le(1000));
                         // The index selects which of the relative positions the next write sets,
                         // so it has to come first. At 300 master units, in cycle 30, the position
                         // is reached, well before the check at cycle 60.
                         f.ok8(id::camaut_idx_rel_start_pos_master_interval, 1);
                         f.ok(id::camaut_rel_start_pos_master_interval, i32le(300));
                       },
                       nullptr, 2, 2, 1, 0x40},
        // AND over the signals of slots 1 and 2, which alone wait for the end.
        TransitionCase{"And", 15, 0,
                       [](CamAut& f) {
                         // Slots 1 and 2 only supply conditions here. Their own target, state 3,
                         // is not taken; the AND in slot 0 fires at once and leads to state 2.
                         f.event(1, 91, 3, 12);
                         f.event(2, 92, 3, 12);
                       },
                       signal_at_30, 2, 2, 1, 0}),
    [](const ::testing::TestParamInfo<TransitionCase>& i) { return std::string(i.param.name); });

TEST_F(CamAut, ATriggerEntersTheNewCamAtItsExtrapolatedLatch) {
  // Trigger 2 falling, 300 µs early with a delay of 100 µs: the latch lies
  // 200 µs (2 master units) behind the master.
  state(2, 0xFFFF, 1000, 100);
  // State 1 comes last so that the event below is stored in it and not in state 2.
  state(1, 0xFFFF, 1000, 500);
  event(0, 23, 2);
  ok(id::camaut_trigger2_delay_time, i32le(100));
  start(1);
  for (int i = 0; i < 30; ++i) step();
  // The time is that of the coming cycle less 300 µs. The master moves 10 units per 1000 µs, so
  // with the delay of 100 µs added the latch is 310 - 2 = 308.
  axis->din.edge_time[drv::kEdgeTrig2Falling] = drv::pctrl_sys_time + drv::tc_cycle_time_us - 300;
  step();  // master 310, latch 308
  EXPECT_EQ(aut().act_state, 2);
  EXPECT_EQ(aut().master_latch2, 308);
  // The old cam counts up to the latch and the new one from there: 154 + 0.2 = 154.2. Switching at
  // the cycle's master of 310 would give 155.
  EXPECT_NEAR(set_pos(), 0.5 * 308 + 0.1 * 2, 1e-4);
  for (int i = 0; i < 10; ++i) step();
  // Ten cycles later the master is at 410, 102 units past the latch, so the slave stands at 154 +
  // 10.2 = 164.2.
  EXPECT_NEAR(set_pos(), 0.5 * 308 + 0.1 * 102, 1e-4);
}

TEST_F(CamAut, AnAndOverBothTriggersLatchesMidway) {
  state(2, 0xFFFF, 1000, 100);
  state(1, 0xFFFF, 1000, 500);
  event(0, 15, 2);
  // Both triggers carry attribute 12, so that neither causes a transition by itself before the end
  // of state 1 and the AND in slot 0 decides.
  event(1, 20, 2, 12);
  event(2, 22, 2, 12);
  start(1);
  for (int i = 0; i < 20; ++i) step();
  // The edge lies exactly at the time of the coming cycle, so the latch equals that cycle's master
  // without any extrapolation.
  axis->din.edge_time[drv::kEdgeTrig1Rising] = drv::pctrl_sys_time + drv::tc_cycle_time_us;
  step();  // latch 1 at 210
  EXPECT_EQ(aut().act_state, 1);
  for (int i = 0; i < 9; ++i) step();
  axis->din.edge_time[drv::kEdgeTrig2Rising] = drv::pctrl_sys_time + drv::tc_cycle_time_us;
  step();  // latch 2 at 310
  EXPECT_EQ(aut().act_state, 2);
  // The new cam starts at the mean of the latches, (210 + 310) / 2 = 260. The 50 units since then
  // run at slope 0.1, giving 130 + 5 = 135.
  EXPECT_NEAR(set_pos(), 0.5 * 260 + 0.1 * 50, 1e-4);
  EXPECT_EQ(aut().event_status, 0u);
}

TEST_F(CamAut, LeavingBackwardsEntersTheNewCamAtItsEnd) {
  state(2, 0xFFFF, 1000, 100);
  state(1, 0xFFFF, 1000, 500);
  event(0, 13, 2);
  start(1, 0);
  for (int i = 0; i < 10; ++i) step();
  for (int i = 0; i < 10; ++i) step(-10);  // back at the start of state 1
  // Master 0 itself still belongs to state 1; the event needs the master to go below the start.
  EXPECT_EQ(aut().act_state, 1);
  step(-10);
  EXPECT_EQ(aut().act_state, 2);
  // The 10 units below the start already run with state 2's slope of 0.1. Staying in state 1 would
  // give -5.
  EXPECT_NEAR(set_pos(), -1.0, 1e-4);  // state 2's end lies at state 1's start
  EXPECT_EQ(rd(id::camaut_state_transition_count), 1u);
}

TEST_F(CamAut, ASignalWhileMovingBackwardsStartsTheCamAtItsEndUnlessFunctionBit2) {
  for (const uint32_t mode : {0u, 4u}) {
    SCOPED_TRACE(mode);
    ok(id::camaut_control_bits_function_mode, u32le(mode));
    state(2, 0xFFFF, 1000, 100);
    state(1, 0xFFFF, 1000, 500);
    event(0, 91, 2);
    // The fixture's counter and the variable the drive reads must be reset together, otherwise the
    // first step of the second pass would begin with a jump of the master.
    master = 0;
    set_var(kMasterVar, 0);
    start(1, 0);
    for (int i = 0; i < 50; ++i) step();
    step(-10);  // master 490, slave 245
    ok8(id::camaut_set_signal, 1);
    // The last 10 units backwards still run on state 1's slope, so the slave arrives at 240 in
    // both modes. They differ only from the next cycle on.
    step(-10);  // master 480
    EXPECT_EQ(aut().act_state, 2);
    EXPECT_NEAR(set_pos(), 240.0, 1e-3);
    // Bit 2: the cam starts at the master of the transition and holds its
    // start value below it; else it is entered at its end and runs back.
    step(-10);
    EXPECT_NEAR(set_pos(), mode == 4 ? 240.0 : 239.0, 1e-3);
    // Ending the automat by hand is needed for the second pass: the function mode and the event
    // type are refused while it drives the axis.
    aut().status = 0;
  }
}

TEST_F(CamAut, AnEndEventOfTheBaseStateFiresInTheFirstCheckedCycleAndState255Ends) {
  // State 0 is selected by its index alone, because state() would also write a profile index,
  // which state 0 refuses.
  ok8(id::camaut_idx_par_rec_one_state, 0);
  event(0, 12, 1);
  state(1, 0xFFFF, 100, 100);
  event(0, 12, 255);
  start(0, 50);
  step();  // the first cycle never changes the state
  EXPECT_EQ(aut().act_state, 0);
  step();
  EXPECT_EQ(aut().act_state, 1);
  // The base state's offset stays at its start: state 1 begins at master 0.
  EXPECT_NEAR(set_pos(), 70.0, 1e-4);
  // Master 90, one step short of the end of the cam at 100.
  for (int i = 0; i < 7; ++i) step();
  EXPECT_EQ(aut().act_state, 1);
  EXPECT_EQ(aut().status, 3);
  step();  // the end of state 1 leads to the end state, which ends the automat
  EXPECT_EQ(aut().status, 0);
  EXPECT_EQ(aut().act_state, drv::kCamAutIdle);
  // The slave is left at the full travel of state 1, 50 + 100, and a regular end does not report
  // an error.
  EXPECT_NEAR(set_pos(), 150.0, 1e-4);
  EXPECT_TRUE(fifo_errors().empty());
}

TEST_F(CamAut, TheOnlineLockAppliesAllChangesAtTheNextStateChange) {
  state(1, 0xFFFF, 1000, 500);
  start(1);
  for (int i = 0; i < 20; ++i) step();
  // While the lock is 1 the writes are collected. Setting it back to 0 releases them as one set,
  // so the two factors can't take effect in different cycles.
  ok8(id::camaut_online_change_lock, 1);
  ok8(id::camaut_idx_par_rec_one_state, 1);
  ok(id::camaut_mult_factor_master, i32le(500));
  ok(id::camaut_mult_factor_slave, i32le(1000));
  ok8(id::camaut_online_change_lock, 0);
  for (int i = 0; i < 80; ++i) step();  // master 1000: the old cam to its end
  EXPECT_NEAR(set_pos(), 500.0, 1e-4);
  // The new factors give 1000 / 500 = 2 slave units per master unit, so 10 units add 20. The old
  // slope would have added 5.
  step();
  EXPECT_NEAR(set_pos(), 520.0, 1e-4);  // slope 2 from here
  EXPECT_EQ(rd(id::camaut_online_change_lock), 0u);
  // Mode 2 switches only at a transition whose slot has action 1.
  ok8(id::camaut_online_change_lock, 2);
  ok(id::camaut_mult_factor_slave, i32le(250));
  ok8(id::camaut_online_change_lock, 0);
  // The cam of 500 master units ends at 1500 and is repeated with the old slope of 2: 500 + 1000 +
  // 20 = 1520. The end alone does not bring in the new factor of 250, which would have added 5
  // instead of 20.
  for (int i = 0; i < 50; ++i) step();  // master 1510: past the end at 1500
  EXPECT_NEAR(set_pos(), 500.0 + 1000.0 + 20.0, 1e-4);
  // A signal whose slot has action 1 re-enters the state with the new set.
  aut().status &= ~drv::kCamAutDrives;
  event(0, 91, 1);
  ok(id::camaut_action_at_state_transition, u32le(1));
  ok8(id::camaut_set_signal, 1);
  // The cycle that changes the state still adds 20 with the old slope; the new one, 250 / 500 =
  // 0.5, adds 5 in the cycle after.
  step();  // master 1520
  EXPECT_NEAR(set_pos(), 1540.0, 1e-4);
  step();
  EXPECT_NEAR(set_pos(), 1540.0 + 10 * 250.0 / 500.0, 1e-4);
}

TEST_F(CamAut, ALeadInEntersTheCamPartWayWithoutAJumpAndIsLimitedToOneMasterLength) {
  axis->cam_data.slot[3] = const_cast<CamPolyData*>(as_cam_poly_data(kParabolas));
  state(2, 3, 1, 2);
  // Belongs to state 2, which state() has just selected; after the next line it would go to state
  // 1.
  ok(id::camaut_rel_entry_distance_master_cam, i32le(300));
  state(1, 0xFFFF, 1000, 500);
  event(0, 12, 2);
  start(1);
  for (int i = 0; i < 100; ++i) step();  // the end of state 1 at 1000
  EXPECT_EQ(aut().act_state, 2);
  EXPECT_NEAR(set_pos(), 500.0, 1e-3);
  step();
  // The cam goes on from 300 with its factor 2: 96.1 - 90 = 6.1 gives 12.2 slave units, so 512.2.
  EXPECT_NEAR(set_pos(), 500.0 + 2 * (parabolas(310) - parabolas(300)), 1e-3);
  // The rest of the cam, 700, then it is re-entered 300 in again.
  for (int i = 0; i < 68; ++i) step();
  EXPECT_EQ(rd(id::camaut_state_transition_count), 1u);
  step();
  EXPECT_EQ(rd(id::camaut_state_transition_count), 2u);
  // A lead-in longer than the cam enters it at its end.
  ok8(id::camaut_idx_par_rec_one_state, 2);
  ok(id::camaut_rel_entry_distance_master_cam, i32le(5000));
  // Ends the first run so that the second starts from master 0 with nothing carried over.
  aut().status = 0;
  master = 0;
  set_var(kMasterVar, 0);
  start(1);
  for (int i = 0; i < 100; ++i) step();
  EXPECT_EQ(aut().act_state, 2);
  // The new cam's start lies one master length behind the transition at 1000. The full 5000 would
  // have given -4000.
  EXPECT_EQ(aut().master_off.integer, 0);  // 1000 - 1000
  EXPECT_NEAR(set_pos(), 500.0, 1e-3);
}

TEST_F(CamAut, AMasterSwitchScalesTheRelativeDistanceByTheIncrements) {
  state(2, 0xFFFF, 1000, 100);
  // Written while state 2 is selected, so state 2 alone follows the second master; state 1 stays
  // on the common one.
  ok(id::camaut_parid_master, u16le(kSourceVar));
  state(1, 0xFFFF, 1000, 500);
  event(0, 12, 2);
  start(1);
  int32_t second = 0;
  for (int i = 0; i < 143; ++i) {
    second += 21;
    // The second master is set before step() so that both masters move in the same cycle, 21
    // against 7.
    set_var(kSourceVar, second);
    step(7);  // the end of state 1 at 1001: 1 over
  }
  EXPECT_EQ(aut().act_state, 2);
  EXPECT_EQ(aut().sec.source, 1);
  // State 1 ends at 1000 and the master is at 1001. The 1 unit over is converted by the ratio 21 /
  // 7 into 3 units of the new master, which add 0.3.
  EXPECT_NEAR(set_pos(), 500.0 + 0.1 * 3, 1e-4);
  second += 21;
  set_var(kSourceVar, second);
  step(7);
  // 3 + 21 = 24 units of the new master since the transition.
  EXPECT_NEAR(set_pos(), 500.0 + 0.1 * 24, 1e-4);
}

TEST_F(CamAut, EnteringTheBaseStateReAlignsTheIntervalGridUnlessStartMode1) {
  for (const uint8_t mode : {0, 1}) {
    SCOPED_TRACE(int{mode});
    // Accepted only because the automat does not drive the axis at this point; the status is
    // cleared at the end of each pass for that reason.
    ok8(id::camaut_mode_event_type_ncs_start, mode);
    ok8(id::camaut_idx_par_rec_one_state, 0);
    event(0, 10, 1);
    state(1, 0xFFFF, 700, 700);
    // State 1 is selected by now, so this is its way back to state 0 after 700 units. Entered at
    // 300, it ends at 1000.
    event(0, 12, 0);
    ok(id::camaut_start_interval_master, u32le(1000));
    ok(id::camaut_start_pos_master, i32le(300));
    master = 0;
    set_var(kMasterVar, 0);
    start(0);
    for (int i = 1; i <= 135; ++i) {
      // The new start position is written in the middle of state 1, at master 490, so it can only
      // show once the base state is entered again at 1000.
      if (i == 50) ok(id::camaut_start_pos_master, i32le(450));
      step();
      if (i == 30) {
        EXPECT_EQ(aut().act_state, 1);
      }
      if (i == 100) {
        EXPECT_EQ(aut().act_state, 0);
      }
    }
    // Mode 0 waits for the new grid (1450), mode 1 runs on (1300).
    EXPECT_EQ(aut().act_state, mode == 0 ? 0 : 1);
    aut().status = 0;
  }
}

TEST_F(CamAut, TriggerLatchesAreExtrapolatedWithoutOverflow) {
  // A million units per cycle and a delay of -20 ms: the product does not
  // fit 32 bits.
  state(2, 0xFFFF, 1, 1);
  // The cam is far longer than the 51 million units travelled, so the trigger is the only thing
  // that can end state 1.
  state(1, 0xFFFF, 100000000, 1);
  event(0, 20, 2);
  ok(id::camaut_trigger1_delay_time, i32le(-20000));
  start(1);
  for (int i = 0; i < 50; ++i) step(1000000);
  edge(drv::kEdgeTrig1Rising, static_cast<int32_t>(drv::tc_cycle_time_us));
  step(1000000);
  // The edge lies at the cycle itself, at 51 million. The delay of -20000 µs is 20 cycles of a
  // million units each, so the latch is 31 million. The product on the way, 2 * 10^10, is beyond
  // the 32-bit range.
  EXPECT_EQ(aut().master_latch1, 51000000 - 20000000);
}

// ---- errors ----

TEST_F(CamAut, AnEncoderErrorOfTheMasterAbortsWith5111AndMissingSetPositionsWith5110) {
  for (const int32_t flag : {1, 2}) {
    SCOPED_TRACE(flag);
    // The flag tested is that of the first encoder interface, so the master has to come from this
    // encoder and not from the scripted variable.
    ok(id::camaut_master, u16le(id::enc1_act_pos));
    state(1, 0xFFFF, 10, 1);
    start(1);
    step(0);
    axis->enc.itf[0].err_state = flag;
    // Called directly and not through step(), so that nothing else of the cycle runs between
    // setting the flag and the automat's check.
    drv::camaut_cycle(&aut());
    EXPECT_EQ(aut().status, 0);
    ASSERT_FALSE(fifo_errors().empty());
    // The last entry is compared because the second pass finds the first pass's error still in the
    // FIFO.
    EXPECT_EQ(fifo_errors().back(), flag == 1 ? drv::kErrEncoder : drv::kErrSetPosMissing);
    // The next start clears the master's flag.
    start(1);
    EXPECT_EQ(axis->enc.itf[0].err_state, 0);
  }
}

TEST_F(CamAut, ARefusedStartChangesNothing) {
  state(1, 0xFFFF, 10, 1);
  // The write itself is accepted, as -1 is the lowest permitted value; it is the start that
  // refuses it here.
  ok(id::camaut_rel_start_distance_master_cam, i32le(-1));
  ok8(id::camaut_idx_start_state, 1);
  const drv::CamPos offset = aut().slave_off;
  // start() can't be used, since it asserts success and then sets the status to running.
  EXPECT_EQ(drv::init_camaut_start(&aut()), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrStartRange);
  EXPECT_EQ(drv::resp_error_add_info, id::camaut_comp_mode);
  EXPECT_EQ(aut().act_state, drv::kCamAutIdle);
  EXPECT_EQ(aut().slave_off.integer, offset.integer);
}

TEST_F(CamAut, StructureWritesAreRefusedWhileTheAutomatDrivesTheAxis) {
  start(0);
  // Each value is valid in itself. The same writes are repeated below with the drives bit cleared
  // and succeed, so the refusal can only come from the status.
  const struct {
    uint16_t parid;
    Bytes value;
  } writes[] = {{id::camaut_comp_mode, {0}},           {id::camaut_event_type, {12}},
                {id::camaut_event_attribute, {0}},     {id::camaut_parid_master, u16le(0)},
                {id::camaut_control_bits_function_mode, u32le(1)}, {id::camaut_mode_event_type_ncs_start, {1}},
                {id::camaut_reset_par, {3}}};
  for (const auto& w : writes) EXPECT_EQ(err(w.parid, w.value), drv::kErrAutActive) << w.parid;
  aut().status &= ~drv::kCamAutDrives;  // the generator stopped the movement
  for (const auto& w : writes) EXPECT_EQ(err(w.parid, w.value), 0) << w.parid;
}

TEST_F(CamAut, TheRealAutomatReportsOnlyWhileItDrivesUnlessMessageModeBit0AndTheVirtualOneAlways) {
  struct Case {
    unsigned automat;
    int32_t status;
    uint32_t message_mode;
    bool real_fifo;
    bool vax_fifo;
  };
  for (const Case c : {Case{drv::kCamAutReal, 1, 0, false, false}, Case{drv::kCamAutReal, 1, 1, true, false},
                       Case{drv::kCamAutReal, 3, 0, true, false}, Case{drv::kCamAutVirtual, 1, 0, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.automat << "/" << c.status << "/" << c.message_mode);
    // Both FIFOs are emptied for each case, so that the counts at the end belong to this case
    // alone.
    drv::init_error_fifo(&axis->msgs.error_fifo, drv::kErrorPendingMask, drv::kWarningPendingMask,
                         &axis->msgs.error_status_word);
    drv::init_error_fifo(&axis->vax.error_fifo, drv::kVaxErrorPendingMask, drv::kVaxWarningPendingMask,
                         &axis->msgs.error_status_word);
    drv::CamAutomat& a = axis->camaut[c.automat];
    a.sec.message_mode = c.message_mode;
    // The record is filled directly because the fixture's helpers program the real automat only,
    // while one case needs the virtual one.
    a.state[2].cam_index = drv::kCamIndexZero;
    a.state[2].profile = &drv::special_mod_list[0];
    a.start_state = 2;
    ASSERT_EQ(drv::init_camaut_start(&a), 0);
    // The status is set after the start, by hand, to choose between running only (1) and running
    // and driving (3).
    a.status = c.status;
    // Five cycles on a profile without master length are just enough to raise the error for too
    // many section changes.
    for (int i = 0; i < 5; ++i) drv::camaut_cycle(&a);
    if (c.automat == drv::kCamAutReal) {
      EXPECT_EQ(a.status, 0);
    }
    EXPECT_EQ(axis->msgs.error_fifo.error_count, c.real_fifo ? 1u : 0u);
    EXPECT_EQ(axis->vax.error_fifo.error_count, c.vax_fifo ? 1u : 0u);
  }
}

TEST_F(CamAut, AxisLimitWritesCopyIntoEveryStateUnlessFunctionBit1) {
  ok(id::lim_max_speed_pos_dir, f32le(12345.0f));
  ok(id::lim_max_acc_pos_dir, f32le(6789.0f));
  for (const drv::CamAutStateRec& st : aut().state) {
    EXPECT_EQ(st.comp.vmax, 12345.0f);
    EXPECT_EQ(st.comp.a1, 6789.0f);
    // The one acceleration limit is copied to both a1 and a2.
    EXPECT_EQ(st.comp.a2, 6789.0f);
    EXPECT_EQ(st.comp.r, 1.0f);
  }
  ok(id::vax_basis_speed_pos_dir, f32le(333.0f));
  EXPECT_EQ(axis->camaut[drv::kCamAutVirtual].state[7].comp.vmax, 333.0f);
  // The virtual axis' limit goes to the virtual automat; the real one keeps the value copied
  // above.
  EXPECT_EQ(aut().state[7].comp.vmax, 12345.0f);
  ok(id::camaut_control_bits_function_mode, u32le(2));
  ok(id::lim_max_speed_pos_dir, f32le(1.0f));
  // With function bit 1 set the new limit of 1 stays out of the states, and the value copied
  // earlier remains.
  EXPECT_EQ(aut().state[7].comp.vmax, 12345.0f);
}

// ---- parameter checks ----

struct CheckCase {
  const char* name;
  std::function<void(CamAut&)> setup;
  uint16_t parid;
  Bytes value;
  // 0 means that the write must be accepted; the comparison of the automat's memory is then left
  // out.
  uint16_t error;
  uint32_t info;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CamAutCheck : public CamAut, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CamAutCheck, AnswersTheErrorAndChangesNothing) {
  const CheckCase& c = GetParam();
  if (c.setup) c.setup(*this);
  // The image is taken after the setup, so that the selections and values made there count as the
  // unchanged condition.
  std::vector<uint8_t> before(sizeof(drv::CamAutomat));
  std::memcpy(before.data(), &aut(), before.size());
  const Answer a = write(c.parid, c.value);
  EXPECT_EQ(a.error(), c.error);
  // For these two errors the info value of the table is not compared.
  if (c.error != 0 && c.error != drv::kErrOutsideRange && c.error != drv::kErrInvalidFloat) {
    EXPECT_EQ(a.info(), c.info);
  }
  if (c.error != 0) {
    // Comparing the whole structure also catches side effects on fields other than the one
    // written.
    EXPECT_EQ(std::memcmp(before.data(), &aut(), before.size()), 0);
  }
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// For a violated range the info is the limit itself: start state 15 answers 14. Float limits
// appear as their bit pattern, so a jolt time of 10.5 answers 0x41200000, which is 10.0.
INSTANTIATE_TEST_SUITE_P(
    Parameters, CamAutCheck,
    ::testing::Values(
        CheckCase{"StartState15", nullptr, id::camaut_idx_start_state, {15}, 41, 14},
        CheckCase{"Interval0", nullptr, id::camaut_start_interval_master, u32le(0), 53, 1},
        CheckCase{"IntervalTooLarge", nullptr, id::camaut_start_interval_master, u32le(0x7FFFFFFF), 41, 0x7FFFFFFE},
        CheckCase{"IntervalBelowARelativeStart",
                  [](CamAut& f) {
                    f.ok8(id::camaut_idx_rel_start_pos_master_interval, 1);
                    f.ok(id::camaut_rel_start_pos_master_interval, i32le(400));
                  },
                  id::camaut_start_interval_master, u32le(399), 54, 400},
        CheckCase{"RelativeStartBelowThePrevious",
                  [](CamAut& f) {
                    f.ok8(id::camaut_idx_rel_start_pos_master_interval, 1);
                    f.ok(id::camaut_rel_start_pos_master_interval, i32le(400));
                    // Selects the second entry for the write under test. The entries must not
                    // decrease, so 399 after 400 is refused and the 400 is returned.
                    f.ok8(id::camaut_idx_rel_start_pos_master_interval, 2);
                  },
                  id::camaut_rel_start_pos_master_interval, i32le(399), 54, 400},
        CheckCase{"RelativeStartIndex5", nullptr, id::camaut_idx_rel_start_pos_master_interval, {5}, 41, 4},
        CheckCase{"MasterSpeed0", nullptr, id::camaut_max_speed_master, f32le(0.0f), 52, 0x34000000},
        CheckCase{"MasterSpeedNaN", nullptr, id::camaut_max_speed_master, f32le(kNaN), 73, 0},
        CheckCase{"StateIndex15", nullptr, id::camaut_idx_par_rec_one_state, {15}, 1002, 0},
        CheckCase{"CamDataForState0", nullptr, id::camaut_idx_cam_data_one_state, u16le(0xFFFF), 5319, 0xFFFF},
        CheckCase{"EmptySlot", [](CamAut& f) { f.ok8(id::camaut_idx_par_rec_one_state, 1); },
                  id::camaut_idx_cam_data_one_state, u16le(3), 5303, 3},
        CheckCase{"CamIndex15", [](CamAut& f) { f.ok8(id::camaut_idx_par_rec_one_state, 1); },
                  id::camaut_idx_cam_data_one_state, u16le(15), 41, 14},
        CheckCase{"CompModeOfState0", nullptr, id::camaut_comp_mode, {30}, 1002, 0},
        CheckCase{"CompMode29", [](CamAut& f) { f.ok8(id::camaut_idx_par_rec_one_state, 1); },
                  id::camaut_comp_mode, {29}, 1002, 0},
        CheckCase{"CompMode41", [](CamAut& f) { f.ok8(id::camaut_idx_par_rec_one_state, 1); },
                  id::camaut_comp_mode, {41}, 1002, 0},
        CheckCase{"EventType99", nullptr, id::camaut_event_type, {99}, 1002, 0},
        CheckCase{"AndInSlot3", [](CamAut& f) { f.ok8(id::camaut_idx_par_rec_one_event, 3); },
                  id::camaut_event_type, {15}, 1002, 0},
        CheckCase{"Attribute5", nullptr, id::camaut_event_attribute, {5}, 1002, 0},
        CheckCase{"NextState15", nullptr, id::camaut_idx_next_state, {15}, 41, 14},
        CheckCase{"Signal16", nullptr, id::camaut_set_signal, {16}, 1002, 0},
        CheckCase{"ResetSignal16", nullptr, id::camaut_reset_signal, {16}, 1002, 0},
        CheckCase{"MasterFactor0", nullptr, id::camaut_mult_factor_master, i32le(0), 54, 1},
        CheckCase{"InitialCount0", nullptr, id::camaut_initial_state_repetitions, u16le(0), 53, 1},
        CheckCase{"Lock3", nullptr, id::camaut_online_change_lock, {3}, 41, 2},
        CheckCase{"RelStartMinus2", nullptr, id::camaut_rel_start_distance_master_cam, i32le(-2), 54,
                  0xFFFFFFFF},
        CheckCase{"TriggerDelay", nullptr, id::camaut_trigger1_delay_time, i32le(20001), 42, 20000},
        CheckCase{"JoltTime", nullptr, id::camaut_jolt_time_slave_comp, f32le(10.5f), 40, 0x41200000},
        CheckCase{"MessageMode4", nullptr, id::camaut_control_bits_message_mode, u32le(4), 41, 3},
        CheckCase{"FunctionMode8", nullptr, id::camaut_control_bits_function_mode, u32le(8), 41, 7},
        CheckCase{"StartMode2", nullptr, id::camaut_mode_event_type_ncs_start, {2}, 41, 1},
        CheckCase{"LeadInNegative", nullptr, id::camaut_rel_entry_distance_master_cam, i32le(-1), 54, 0},
        CheckCase{"Reset20", nullptr, id::camaut_reset_par, {20}, 41, 14},
        CheckCase{"CheckUninitialisedState", nullptr, id::camaut_check_par_rec_one_state, {1}, 5329, 1},
        CheckCase{"CheckLeadsToUninitialisedState",
                  [](CamAut& f) {
                    // State 1 is complete in itself; the error comes from its event, whose target,
                    // state 4, has not been programmed. The info names that target.
                    f.state(1, 0xFFFF, 1, 1);
                    f.event(0, 12, 4);
                  },
                  id::camaut_check_par_rec_one_state, {1}, 5311, 4},
        CheckCase{"MasterSourceUnknown", nullptr, id::camaut_parid_master, u16le(1799), 1017, 1799},
        // A fourth master among the states is refused; the state keeps its own.
        CheckCase{"FourthMaster",
                  [](CamAut& f) {
                    const uint16_t masters[] = {kMasterVar, kSourceVar, id::vax_pos};
                    for (uint8_t n = 1; n <= 3; ++n) {
                      f.ok8(id::camaut_idx_par_rec_one_state, n);
                      f.ok(id::camaut_parid_master, u16le(masters[n - 1]));
                    }
                    // Moves on to a fourth state, so that the write would add a further master to
                    // the three already in use.
                    f.ok8(id::camaut_idx_par_rec_one_state, 4);
                  },
                  id::camaut_parid_master, u16le(kFactorVar), 1002, 0},
        // Replacing a state's own master keeps three.
        CheckCase{"ThirdMasterReplaced",
                  [](CamAut& f) {
                    const uint16_t masters[] = {kMasterVar, kSourceVar, id::vax_pos};
                    // State 3 is still selected when the loop ends, so the write under test
                    // replaces its master and the number of different masters stays at three.
                    for (uint8_t n = 1; n <= 3; ++n) {
                      f.ok8(id::camaut_idx_par_rec_one_state, n);
                      f.ok(id::camaut_parid_master, u16le(masters[n - 1]));
                    }
                  },
                  id::camaut_parid_master, u16le(kFactorVar), 0, 0},
        CheckCase{"NextState255IsTheEndState", nullptr, id::camaut_idx_next_state, {255}, 0, 0},
        CheckCase{"CheckValidState",
                  [](CamAut& f) {
                    f.state(1, 0xFFFF, 1, 1);
                    // Target 255 is the end state and has no record to be checked, unlike state 4
                    // in the failing case above.
                    f.event(0, 12, 255);
                  },
                  id::camaut_check_par_rec_one_state, {1}, 0, 0}),
    [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

TEST_F(CamAut, MasterSourcesAreSharedAndStateZerosIsTheIntervalMaster) {
  // State 2 repeats the master of state 0, and state 3 gives 0, which stands for the common
  // master.
  const uint16_t masters[] = {kSourceVar, id::vax_pos, kSourceVar, 0};
  for (uint8_t n = 0; n < 4; ++n) {
    ok8(id::camaut_idx_par_rec_one_state, n);
    ok(id::camaut_parid_master, u16le(masters[n]));
  }
  EXPECT_EQ(aut().state[0].source, 1);
  EXPECT_EQ(aut().state[1].source, 2);
  // The same index as state 0: an equal ParID reuses the entry and does not take a new one.
  EXPECT_EQ(aut().state[2].source, 1);
  EXPECT_EQ(aut().state[3].source, 0);
  // The interval grid reads the source chosen for state 0, here entry 1.
  EXPECT_EQ(aut().interval_master.integer, aut().master_src[1].src.integer);
  // Two different masters were named, so entries 1 and 2 are taken and entry 3 stays free.
  EXPECT_EQ(aut().master_src[3].parid, 0);
}

}  // namespace
