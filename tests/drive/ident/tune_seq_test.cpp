// The autotuning's preparation sequences on the default cell's closed loop,
// one call per drive cycle: each call writes the one ParID of its sub-step
// (the others stay as they were), a sub-step whose condition does not hold
// writes nothing but takes its call, a refused write goes into the error
// FIFO and the sequence goes on, and the call after the last sub-step ends
// the sequence with the sub-step 0 again.
#include "drive/ident/tune_seq.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/control/ireg.h"
#include "drive/control/mbctrl.h"
#include "drive/ident/siggen.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_saved.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"
#include "parid/catalogue.h"

namespace {

namespace id = parid::id;

// These three markers stand in the ParID column of an expected call. The sequence runner leaves
// them out of the rows it reads, because they say what the call does and name no parameter.
constexpr uint16_t kNone = 0;       // the call writes nothing
constexpr uint16_t kAddIn = 0xFFFE;  // the position cycle's additive input becomes the generator output
// The same for the fast position loop's additive input, which is the pointer add_lag where kAddIn
// stands for add_speed.
constexpr uint16_t kFastAddIn = 0xFFFD;

// One expected call of a sequence; its index in the list is the sub-step. A double holds each
// float and each uint32_t exactly, so one column serves both. With a marker as ParID the value is
// not looked at.
struct Write {
  uint16_t parid;
  double value;
};

// A row's value at its width, integers exactly.
double row_value(uint16_t p) {
  // The width comes from the ParID table, so a narrow row is read without the bytes of its
  // neighbours.
  const auto type = drv::ParIdAttr::type(drv::parid_tab[p].attr);
  switch (parid::scalar_width(type)) {
    case 1: return drv::parid_row_u8(p);
    case 2: return drv::parid_row_u16(p);
    default: break;
  }
  // Integers are read as unsigned at each width, so a negative value in a 4-byte integer row would
  // appear as a large positive number.
  return type == parid::ParIdDataType::f32 ? static_cast<double>(drv::parid_row_f32(p)) : drv::parid_row_u32(p);
}

// Supplies the values a tuning run would have saved and runs a sequence against a list of expected
// calls. The drive keeps its state between sequences of one test, so each test has to take back
// inputs and sub-steps that the next sequence should not inherit.
class TuneSequence : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    drvtest::ClosedLoopDrive::SetUp();
    // The sequences work on the axis glax points at, so it must be set before the first one is
    // called.
    drv::glax = axis;
    // The values before the run.
    for (uint32_t i = 0; i < drv::kTuneSavedCount; ++i) saved_.value[i] = 0;
    // The preparations that reduce the position gain are expected to write half of this, 50.
    drv::tune_set_f32(saved_, id::pctrl_prop_amp, 100.0f);
    // Below the 1.2 ms minimum, so the speed preparation is expected to write 0.0012 and not this
    // value.
    drv::tune_set_f32(saved_, id::sctrl_filter_tc, 0.0005f);
    // The saved limits lie on both sides of the 200000 used by the feed-forward test: acceleration
    // above it, deceleration below it. That lets one run show both outcomes of taking the larger
    // value.
    drv::tune_set_f32(saved_, id::lim_max_acc_pos_dir, 300000.0f);
    drv::tune_set_f32(saved_, id::lim_max_dec_pos_dir, 100000.0f);
    drv::tune_set_f32(saved_, id::lim_max_acc_neg_dir, 300000.0f);
    drv::tune_set_f32(saved_, id::lim_max_dec_neg_dir, 100000.0f);
    // The drive gets only a pointer to this member. TearDown has to take it back, because saved_
    // is destroyed before the base part of the fixture.
    tune().saved = &saved_;
    tune().data_saved = 1;
    // The expected lag limits follow from this: 800 in the preparations for measurements and
    // tests, twice that, 1600, in the load preparations.
    tune().max_lag_error = 800.0f;
    // The brake mode expected from the sequences: the present mode with bit 8 added and its other
    // bits kept. Repeating the write changes nothing, so one value serves all sequences of a test.
    brake_open_ = drv::parid_row_u16(id::brake_mode) | 8u;
  }
  void TearDown() override {
    tune().saved = nullptr;
    tune().data_saved = 0;
  }
  drv::TuneState& tune() { return axis->tune; }

  // Runs `seq` one call per cycle against `calls`.
  void expect_calls(int32_t (*seq)(), const std::vector<Write>& calls) {
    // Each ParID of the list is watched during all calls, so a write that comes too early or too
    // late shows. A ParID outside the list is not watched; a test that needs one to stay unchanged
    // has to read it itself.
    std::set<uint16_t> watched;
    for (const Write& w : calls)
      if (w.parid != kNone && w.parid != kAddIn && w.parid != kFastAddIn) watched.insert(w.parid);
    // A sub-step left over from an earlier sequence would shift each call against the list.
    ASSERT_EQ(tune().sub_step, 0u);
    for (size_t k = 0; k < calls.size(); ++k) {
      SCOPED_TRACE("call " + std::to_string(k + 1) + " (sub-step " + std::to_string(k) + ")");
      // Taken again before each call, since the drive cycle in between may change rows as well.
      // The values are in the set's order, which the index i follows below.
      std::vector<double> before;
      for (const uint16_t p : watched) before.push_back(row_value(p));
      const float* add_before = axis->pctrl.add_speed;
      const float* fast_before = axis->pctrl.add_lag;
      drv::glax = axis;
      // The call that does the last sub-step still returns 0; the end takes a call of its own
      // after the loop.
      ASSERT_EQ(seq(), 0);
      // The flag is up from the first call on. The write-back of the saved parameters does nothing
      // without it, so a sequence stopped half-way can still be undone.
      EXPECT_EQ(tune().seq_running, 1u);
      size_t i = 0;
      for (const uint16_t p : watched) {
        const double now = row_value(p);
        // Compared exactly: the row's float and the list's float literal are both widened to
        // double. A plain 0.0012 in place of 0.0012f would not match.
        if (p == calls[k].parid)
          EXPECT_EQ(now, calls[k].value) << "ParID " << p;
        else
          EXPECT_EQ(now, before[i]) << "ParID " << p << " written out of turn";
        ++i;
      }
      const float* gen = &axis->siggen.sg_output;
      // Both pointers are checked in each call, so switching an input in another sub-step fails
      // just as a missing switch does.
      EXPECT_EQ(axis->pctrl.add_speed, calls[k].parid == kAddIn ? gen : add_before);
      EXPECT_EQ(axis->pctrl.add_lag, calls[k].parid == kFastAddIn ? gen : fast_before);
      // One drive cycle between calls, as in a real run, so the drive works with each written
      // value before the next one follows.
      cycle();
      // Writing the feedback mode can start the model's set-up, and the last sub-step repeats
      // itself while this bit is set. Without running the set-up here the sequence would need more
      // calls than the list has.
      if ((drv::parid_row_u32(id::status_general_bits) & drv::kGeneralBitMbInit) != 0) run_model_set_up();
    }
    drv::glax = axis;
    EXPECT_EQ(seq(), 1);
    EXPECT_EQ(tune().sub_step, 0u);
  }
  // Expected values that depend on the drive's own limits are read with this while the list is
  // built, before the sequence runs.
  float present(uint16_t p) { return drv::parid_row_f32(p); }
  // The model-based feedback's set-up, which the sequence waits for, run to
  // its end with the drive cycle in the virtual controller beside the
  // drive's background task.
  void run_model_set_up() {
    // The program is added only once per test. A second copy would advance the system time and run
    // the cycle twice in each period.
    if (!cycle_program_) {
      vc->add_program(1, "drive cycle", [this] {
        // The program has to advance the time itself before it calls the cyclic function.
        config->system_time_us += config->cfg.cycle_time_us;
        config->cfg.cyclic();
      });
      cycle_program_ = true;
    }
    // Runs until the drive clears the bit; the last argument bounds the wait, so a set-up that
    // never ends fails the test and does not hang it.
    ASSERT_TRUE(vc->run_until(
        [] { return (drv::parid_row_u32(id::status_general_bits) & drv::kGeneralBitMbInit) == 0; }, 60000000));
    // The programs that just ran may have selected another axis, and the sequence continues on
    // this one.
    drv::glax = axis;
  }
  bool cycle_program_ = false;

  drv::TuneSavedParams saved_{};
  uint32_t brake_open_ = 0;
};

// Each case lists all 27 calls, sub-steps 0 to 26. A condition that does not hold turns its row
// into kNone and does not remove it, because the sub-step still takes a call.
TEST_F(TuneSequence, SpeedPreparation) {
  struct Case {
    const char* name;
    uint32_t word;
    // The sign selects the direction: -1000 writes 1000 to the negative direction and 0 to the
    // positive one, in calls 18 and 19, and leaves calls 16 and 17 empty. With 0 all four are
    // empty.
    float v;
    // With 0 the four acceleration limits of the drive are used, each for its own direction and
    // ramp.
    float acc;  // ParID 1120
  };
  // The model-based case last: its feedback set-up, once started, refuses
  // another write of ParID 1630 until it has run.
  const Case cases[] = {{"positive, limits as accelerations", 0x1001, 1000.0f, 0.0f},
                        {"no test speed", 0x1001, 0.0f, 200000.0f},
                        {"negative, filters kept, model based", 0x1421, -1000.0f, 200000.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tune().mode_word = c.word;
    tune().speed = c.v;
    tune().acceleration = c.acc;
    // The third word, 0x1421, is 0x1001 with both options added: 0x20 keeps the set-current
    // filters and 0x400 selects the model-based controller.
    const bool keep = (c.word & 0x20) != 0;
    const bool mb = (c.word & 0x400) != 0;
    if (mb) {
      // The mixing ratio is calculated from the two inertias: 0.0001 x 0.7 / (0.0003 + 0.0001) =
      // 0.175. They have to be in the drive before the sequence reaches that sub-step.
      ASSERT_EQ(drv::prdwr_r4(id::mb_inertia1, 0.0003f), 0);
      ASSERT_EQ(drv::prdwr_r4(id::mb_inertia2, 0.0001f), 0);
      ASSERT_EQ(drv::prdwr_r4(id::mb_stiffness_coupling, 1000.0f), 0);
    }
    // Uses the saved filter time from SetUp. The same gain is expected as the speed loop's and,
    // when model based, as mb_prop_amp_speed.
    const float kp = drv::tune_speed_gain_preset(0.0005f);
    // Set-current filters in use, so that switching them off shows.
    for (const uint16_t n : {0, 1, 2}) {
      ASSERT_EQ(drv::prdwr_r4(static_cast<uint16_t>(id::isq_filter1_a0 + n), 500.0f), 0) << n;  // Hz
      ASSERT_EQ(drv::prdwr_ui2(static_cast<uint16_t>(id::isq_filter1_type + n), 1), 0) << n;  // low-pass
    }
    // The speed preparation does not write the limits themselves, so reading them while the list
    // is built gives the values the sequence will find.
    auto acc = [&](uint16_t limit) { return c.acc != 0.0f ? c.acc : present(limit); };
    std::vector<Write> calls = {
        {id::lim_lag_err_stop_move, 800.0f},
        {id::lim_lag_err_warning, 800.0f},
        {id::cctrl_additive_set_val_parid, id::siggen_output},
        {keep ? kNone : id::isq_filter1_type, 0},
        {keep ? kNone : id::isq_filter2_type, 0},
        {keep ? kNone : id::isq_filter3_type, 0},
        {id::ff_mode, 0},
        {id::ctrl_mode, 1},
        {id::pctrl_prop_amp, 50.0f},
        {id::pctrl_int_action_time, 0.0f},
        {id::pctrl_max_prop_action, FLT_MAX},
        {id::pctrl_max_int_action, 0.0f},
        {id::sctrl_prop_amp, kp},
        {id::sctrl_int_action_time, 0.0f},
        {id::sctrl_filter_tc, 0.0012f},
        {c.v > 0 ? id::basis_speed_pos_dir : kNone, std::fabs(c.v)},
        {c.v > 0 ? id::basis_speed_neg_dir : kNone, 0.0f},
        {c.v < 0 ? id::basis_speed_neg_dir : kNone, std::fabs(c.v)},
        {c.v < 0 ? id::basis_speed_pos_dir : kNone, 0.0f},
        {id::basis_acc_pos_dir, acc(id::lim_max_acc_pos_dir)},
        {id::basis_dec_pos_dir, acc(id::lim_max_dec_pos_dir)},
        {id::basis_acc_neg_dir, acc(id::lim_max_acc_neg_dir)},
        {id::basis_dec_neg_dir, acc(id::lim_max_dec_neg_dir)},
        {mb ? id::mb_prop_amp_speed : kNone, kp},
        {id::mb_mixing_ratio_speed, mb ? 0.0001f * 0.7f / (0.0003f + 0.0001f) : 0.0f},
        {id::mb_feedback_mode, mb ? 3.0 : 0.0},
        {kNone, 0},
    };
    expect_calls(&drv::tune_prep_speed, calls);
    EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{});
    // With the filters kept, their rows in the list are kNone and so not watched. This read shows
    // that the type is still 1, and that it is 0 in the other cases.
    EXPECT_EQ(drv::parid_row_u16(id::isq_filter2_type), keep ? 1u : 0u);
  }
}

// The gain preset: the motor inertia over the torque constant (as a peak
// value) and the loop's delays, the speed filter's share at least 1.2 ms.
TEST_F(TuneSequence, SpeedGainPreset) {
  // Read from the default cell's motor, so the expected gain follows the motor data. Both have to
  // be above 0, since a missing inertia leads to a gain of 0, which the end of this test covers.
  const float j = present(id::motor_inertia);
  const float kt = present(id::motor_torque_constant);
  ASSERT_GT(j, 0.0f);
  ASSERT_GT(kt, 0.0f);
  // The delay sum is this time, 0.000325 s and the filter time. A filter time of 0 counts as
  // 0.0012, which gives 0.0012 + 0.000325 + 0.0004 = 0.001925 s; one of 0.005 gives 0.005725 s and
  // a correspondingly lower gain.
  const float ti = drv::ireg_isq_filter_tc();
  EXPECT_EQ(ti, 0.0004f);
  // Below 1.2 ms of filter time the fixed delays count, above it the filter.
  EXPECT_FLOAT_EQ(drv::tune_speed_gain_preset(0.0f), j * 3.14159265f / (kt * 0.70710677f) / (ti + 0.001525f));
  // Compared within a few units in the last place, since the order of the float operations here
  // need not be that of the function.
  EXPECT_FLOAT_EQ(drv::tune_speed_gain_preset(0.005f), j * 3.14159265f / (kt * 0.70710677f) / (0.005f + 0.000325f + ti));
  // Without a motor inertia the gain is 0 and the speed filter is off.
  ASSERT_EQ(drv::prdwr_r4(id::sctrl_filter_tc, 0.002f), 0);
  // Removing the inertia makes the gain 0. The speed filter was set to 0.002 just before, so the 0
  // read below can only come from the sequence.
  ASSERT_EQ(drv::prdwr_r4(id::motor_inertia, 0.0f), 0);
  EXPECT_EQ(drv::tune_speed_gain_preset(0.0f), 0.0f);
  // Jumps straight to the sub-step that writes the speed filter time, the fifteenth call of the
  // speed preparation.
  tune().sub_step = 14;
  EXPECT_EQ(drv::tune_prep_speed(), 0);
  EXPECT_EQ(present(id::sctrl_filter_tc), 0.0f);
  // Sequences start from sub-step 0, so the jump is taken back.
  tune().sub_step = 0;
}

// Until the model-based controller has initialised (ParID 178 bit 0x100)
// the speed preparation stays at its last sub-step.
TEST_F(TuneSequence, WaitsForTheModelBasedController) {
  // The last sub-step, which writes nothing and only waits.
  tune().sub_step = 26;
  uint8_t* bits = drv::parid_var_ptr(id::status_general_bits);
  // The bit is set directly in the row, the other bits kept, so the wait is tested without a real
  // set-up of the model.
  moviq::put_u32le(bits, moviq::get_u32le(bits) | 0x100u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(drv::tune_prep_speed(), 0);
    EXPECT_EQ(tune().sub_step, 26u);
    cycle();
  }
  moviq::put_u32le(bits, moviq::get_u32le(bits) & ~0x100u);
  // With the bit clear, sub-step 26 still uses this call to finish and returns 0; only the
  // following call reports the end.
  EXPECT_EQ(drv::tune_prep_speed(), 0);
  EXPECT_EQ(drv::tune_prep_speed(), 1);
  EXPECT_EQ(tune().sub_step, 0u);
}

// Unlike the speed preparation, which selects the generator by ParID, this one hands the
// generator's output to the position cycle as a pointer. The negative speed leaves the two
// sub-steps for the positive direction empty, and the acceleration of 0 brings in the drive's
// limits.
TEST_F(TuneSequence, PositionPreparation) {
  tune().mode_word = 0x2000;
  tune().speed = -500.0f;
  tune().acceleration = 0.0f;
  expect_calls(&drv::tune_prep_pos, {
                                        {id::lim_lag_err_stop_move, 800.0f},
                                        {id::lim_lag_err_warning, 800.0f},
                                        {kAddIn, 0},
                                        {id::ff_mode, 0},
                                        {id::ctrl_mode, 1},
                                        {id::pctrl_prop_amp, 50.0f},
                                        {id::pctrl_int_action_time, 0.0f},
                                        {id::pctrl_max_prop_action, FLT_MAX},
                                        {id::pctrl_max_int_action, 0.0f},
                                        {kNone, 0},
                                        {kNone, 0},
                                        {id::basis_speed_neg_dir, 500.0f},
                                        {id::basis_speed_pos_dir, 0.0f},
                                        {id::basis_acc_pos_dir, present(id::lim_max_acc_pos_dir)},
                                        {id::basis_dec_pos_dir, present(id::lim_max_dec_pos_dir)},
                                        {id::basis_acc_neg_dir, present(id::lim_max_acc_neg_dir)},
                                        {id::basis_dec_neg_dir, present(id::lim_max_dec_neg_dir)},
                                    });
  EXPECT_TRUE(fifo_errors().empty());
  // Takes the generator off the input again, which the next line confirms.
  drv::pctrl_set_add_input(nullptr);
  EXPECT_NE(axis->pctrl.add_speed, &axis->siggen.sg_output);
}

// One function prepares all three tests and the mode word picks the list: 0x4000 current loop,
// 0x4001 speed loop, 0x4002 position loop.
TEST_F(TuneSequence, TestPreparations) {
  // The current-loop test.
  tune().mode_word = 0x4000;
  expect_calls(&drv::tune_prep_test, {{id::cctrl_additive_set_val_parid, id::siggen_output}});
  // The speed-loop test, with a load torque its handler refuses: error 73
  // in the FIFO, the sequence goes on.
  tune().mode_word = 0x4001;
  tune().load_torque = std::numeric_limits<float>::infinity();
  // Infinity is refused, so the row for the torque has to expect the value from before the
  // sequence.
  const float torque_before = present(id::cctrl_additive_torque);
  expect_calls(&drv::tune_prep_test, {
                                         {id::lim_lag_err_stop_move, 800.0f},
                                         {id::lim_lag_err_warning, 800.0f},
                                         {id::cctrl_additive_set_val_parid, id::cctrl_additive_torque},
                                         {id::cctrl_additive_torque, torque_before},
                                         {id::sctrl_parid_additive_set_val, id::siggen_output},
                                         {id::brake_mode, static_cast<double>(brake_open_)},
                                         {id::pctrl_prop_amp, 50.0f},
                                     });
  // Exactly one entry: the refused torque is reported once and the sub-steps after it add no
  // error.
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrInvalidFloat});
  // The speed-loop preparation left the generator selected as the speed loop's additive set value;
  // this deselects it.
  ASSERT_EQ(drv::prdwr_ui2(id::sctrl_parid_additive_set_val, 0), 0);
  // The position-loop test at the standard cycle-time mode leaves the
  // fast loop's input alone; with a fast position loop it switches it.
  tune().mode_word = 0x4002;
  // The last row is kNone because the standard cycle-time mode has no fast input to switch; the
  // sub-step takes its call all the same.
  std::vector<Write> pos = {
      {id::lim_lag_err_stop_move, 800.0f},
      {id::lim_lag_err_warning, 800.0f},
      {id::sctrl_parid_additive_set_val, 0},
      {id::cctrl_additive_torque, 0.0f},
      {id::ff_mode, 0},
      {id::ctrl_mode, 1},
      {id::pctrl_prediction_time, 0.0f},
      {id::pctrl_total_delay_time, 0.0f},
      {id::brake_mode, static_cast<double>(brake_open_)},
      {kNone, 0},
  };
  expect_calls(&drv::tune_prep_test, pos);
  // Repeats only the tenth sub-step, the one that depends on the cycle-time mode. The mode is
  // changed just around that call, so no drive cycle runs in it.
  tune().sub_step = 9;
  axis->sched.cycle_time_mode = drv::kCycleTimeModeFast4;
  EXPECT_EQ(drv::tune_prep_test(), 0);
  axis->sched.cycle_time_mode = drv::kCycleTimeModeStandard;
  EXPECT_EQ(axis->pctrl.add_lag, &axis->siggen.sg_output);
  EXPECT_EQ(drv::tune_prep_test(), 1);
  // Removes the generator from the fast input, so that the drive is left without it.
  drv::pctrl_set_fast_add_input(nullptr);
  // Any other word has nothing to prepare.
  tune().mode_word = 0x1001;
  // The very first call reports the end, without a sub-step of its own.
  EXPECT_EQ(drv::tune_prep_test(), 1);
}

TEST_F(TuneSequence, FeedForwardPreparationAndTrialMove) {
  tune().mode_word = 0x8000;
  tune().speed = 2000.0f;
  // The feed-forward and jolt sequences take their acceleration from accel. The speed and position
  // preparations use the separate field acceleration, so setting the other one has no effect here.
  tune().accel = 200000.0f;
  const double a = 200000.0f;
  // The limits become the larger of saved and run value: 300000 against 200000 keeps 300000,
  // 100000 against 200000 gives 200000. The basis speed starts at a fifth of the run's speed, 2000
  // / 5 = 400. The friction value c0 is written as 2^-23 and not as 0 like c1 and c2.
  expect_calls(&drv::tune_prep_ff, {
                                       {id::lim_lag_err_stop_move, 800.0f},
                                       {id::lim_lag_err_warning, 800.0f},
                                       {id::ctrl_mode, 33},
                                       {id::pctrl_max_prop_action, FLT_MAX},
                                       {id::pctrl_prediction_time, 0.0004f},
                                       {id::pctrl_total_delay_time, 0.0004f},
                                       {id::ff_load_torque, 0.0f},
                                       {id::ff_torque_pos_dir, 0.0f},
                                       {id::ff_torque_neg_dir, 0.0f},
                                       {id::ff_speed_torque_factor, 0.0f},
                                       {id::ff_inertia, 0.0f},
                                       {id::ff_acc_filter_tc, 0.0f},
                                       {id::lim_jolt_time, 0.0f},
                                       {id::lim_wait_time_target_pos_reached, 0.0f},
                                       {id::lim_max_speed_pos_dir, 2000.0f},
                                       {id::lim_max_speed_neg_dir, 2000.0f},
                                       {id::lim_max_acc_pos_dir, 300000.0f},  // the saved value is larger
                                       {id::lim_max_acc_neg_dir, 300000.0f},
                                       {id::lim_max_dec_pos_dir, a},          // the run's is larger
                                       {id::lim_max_dec_neg_dir, a},
                                       {id::basis_speed_pos_dir, 400.0f},
                                       {id::basis_speed_neg_dir, 400.0f},
                                       {id::basis_acc_pos_dir, a},
                                       {id::basis_dec_pos_dir, a},
                                       {id::basis_acc_neg_dir, a},
                                       {id::basis_dec_neg_dir, a},
                                       {id::brake_mode, static_cast<double>(brake_open_)},
                                       {id::ff_friction_c0, 1.1920929e-7f},
                                       {id::ff_friction_c1, 0.0f},
                                       {id::ff_friction_c2, 0.0f},
                                   });
  EXPECT_TRUE(fifo_errors().empty());
  // Above both saved limits, 300000 and 100000, so all four limits have to rise to it.
  tune().accel = 400000.0f;
  const double b = 400000.0f;
  // The trial move goes to the full speed of 2000 in place of the 400 from the preparation. The
  // limits are written before the basis values.
  expect_calls(&drv::ff_move1, {
                                   {id::lim_max_acc_pos_dir, b},
                                   {id::lim_max_acc_neg_dir, b},
                                   {id::lim_max_dec_pos_dir, b},
                                   {id::lim_max_dec_neg_dir, b},
                                   {id::basis_speed_pos_dir, 2000.0f},
                                   {id::basis_speed_neg_dir, 2000.0f},
                                   {id::basis_acc_pos_dir, b},
                                   {id::basis_dec_pos_dir, b},
                                   {id::basis_acc_neg_dir, b},
                                   {id::basis_dec_neg_dir, b},
                               });
  EXPECT_TRUE(fifo_errors().empty());
}

// Here the limits take the run's value outright: 250000 replaces the acceleration limits although
// the saved 300000 is larger, unlike in the feed-forward preparation.
TEST_F(TuneSequence, JoltPreparation) {
  tune().speed = 3000.0f;
  tune().accel = 250000.0f;
  const double a = 250000.0f;
  expect_calls(&drv::tune_prep_jolt, {
                                         {id::lim_jolt_time, 0.0f},
                                         {id::lim_max_speed_pos_dir, 3000.0f},
                                         {id::lim_max_speed_neg_dir, 3000.0f},
                                         {id::lim_max_acc_pos_dir, a},
                                         {id::lim_max_dec_pos_dir, a},
                                         {id::lim_max_acc_neg_dir, a},
                                         {id::lim_max_dec_neg_dir, a},
                                         {id::basis_speed_pos_dir, 3000.0f},
                                         {id::basis_speed_neg_dir, 3000.0f},
                                         {id::basis_acc_pos_dir, a},
                                         {id::basis_dec_pos_dir, a},
                                         {id::basis_acc_neg_dir, a},
                                         {id::basis_dec_neg_dir, a},
                                         {id::lim_wait_time_target_pos_reached, 0.0f},
                                     });
  EXPECT_TRUE(fifo_errors().empty());
}

// The load state alone selects the list; the mode word stays the same throughout.
TEST_F(TuneSequence, LoadPreparations) {
  tune().mode_word = 0x1001;
  // Only the inertia and position-loop states write this torque. The first three states write 0 to
  // the same ParID, and standstill does not write it.
  tune().load_torque = 0.5f;
  // Drift, plant and constant-torque measurements: twice the lag limit, the
  // generator into the current loop, the speed loop open.
  for (const uint32_t state : {drv::kLoadDrift, drv::kLoadSpeedPlant, drv::kLoadConstantTorque}) {
    SCOPED_TRACE(state);
    tune().load_state = state;
    // The speed gain of 0 opens the speed loop, so the generator's signal reaches the current loop
    // alone. The two kNone rows are sub-steps without a write here, and each still takes its call.
    expect_calls(&drv::ident_load_init_par2, {
                                                 {id::lim_lag_err_stop_move, 1600.0f},
                                                 {id::lim_lag_err_warning, 1600.0f},
                                                 {id::cctrl_additive_set_val_parid, id::siggen_output},
                                                 {id::isq_filter1_type, 0},
                                                 {id::isq_filter2_type, 0},
                                                 {id::isq_filter3_type, 0},
                                                 {id::ff_mode, 0},
                                                 {id::ctrl_mode, 1},
                                                 {id::sctrl_prop_amp, 0.0f},
                                                 {id::sctrl_filter_tc, 0.0f},
                                                 {id::sctrl_parid_additive_set_val, 0},
                                                 {id::cctrl_additive_torque, 0.0f},
                                                 {id::brake_mode, static_cast<double>(brake_open_)},
                                                 {kNone, 0},
                                                 {id::mb_mixing_ratio_speed, 0.0f},
                                                 {id::mb_feedback_mode, 0},
                                                 {kNone, 0},
                                             });
  }
  tune().load_state = drv::kLoadSpeedInertia;
  // The same order as the speed-loop test's preparation, but with twice the lag limit and a finite
  // torque, which is accepted and therefore read back as 0.5.
  expect_calls(&drv::ident_load_init_par2, {
                                               {id::lim_lag_err_stop_move, 1600.0f},
                                               {id::lim_lag_err_warning, 1600.0f},
                                               {id::cctrl_additive_set_val_parid, id::cctrl_additive_torque},
                                               {id::cctrl_additive_torque, 0.5f},
                                               {id::sctrl_parid_additive_set_val, id::siggen_output},
                                               {id::brake_mode, static_cast<double>(brake_open_)},
                                               {id::pctrl_prop_amp, 50.0f},
                                           });
  // The position-loop list that follows does not write this ParID, so the generator would stay on
  // the speed loop's input as well.
  ASSERT_EQ(drv::prdwr_ui2(id::sctrl_parid_additive_set_val, 0), 0);
  tune().load_state = drv::kLoadPositionLoop;
  // The position gain goes to 0 here and not to half the saved value, so the generator's signal at
  // the additive input takes the place of the position loop's own action.
  expect_calls(&drv::ident_load_init_par2, {
                                               {id::lim_lag_err_stop_move, 1600.0f},
                                               {id::lim_lag_err_warning, 1600.0f},
                                               {kAddIn, 0},
                                               {id::cctrl_additive_set_val_parid, id::cctrl_additive_torque},
                                               {id::cctrl_additive_torque, 0.5f},
                                               {id::ff_mode, 0},
                                               {id::ctrl_mode, 1},
                                               {id::pctrl_prop_amp, 0.0f},
                                               {id::brake_mode, static_cast<double>(brake_open_)},
                                           });
  // The standstill sequence is expected to leave the input as it finds it, so the generator is
  // removed by hand first.
  drv::pctrl_set_add_input(nullptr);
  tune().load_state = drv::kLoadStandstill;
  expect_calls(&drv::ident_load_init_par2, {{id::brake_mode, static_cast<double>(brake_open_)}});
  // Covers all load states above: none of their writes was refused.
  EXPECT_TRUE(fifo_errors().empty());
}

}  // namespace
