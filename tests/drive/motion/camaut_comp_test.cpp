// The cam automat's entries through a compensation gear (modes 30..40),
// programmed through its ParIDs on a scripted master: where each mode puts
// the new cam, the slave continuous in position and slope across the state
// change and across the hand-over from the compensation to the cam, the
// clamping and warnings of the distances, the master switch, the latches
// and the lead-in.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "camaut_fixture.h"
#include "drive/motion/cam/camaut.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/error_fifo.h"

namespace {

using drvtest::CamAut;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr int32_t kStep = 10;  // master units per cycle

double pos(const drv::CamPos& p) { return p.integer + static_cast<double>(p.fraction); }

class CamAutComp : public CamAut {
 public:
  void SetUp() override {
    CamAut::SetUp();
    drv::init_error_fifo(&axis->msgs.error_fifo, drv::kErrorPendingMask, drv::kWarningPendingMask,
                         &axis->msgs.error_status_word);
    // The master's real speed as the compensation's master speed.
    ok(id::camaut_max_speed_master, f32le(kStep * drv::inv_tc_cycle_time));
    // State 1: slope 0.5 over 1000; state 2: slope 1 over 2000.
    state(1, 0xFFFF, 1000, 500);
    limits();
    state(2, 0xFFFF, 2000, 2000);
    limits();
  }
  // Limits of the selected state: a slave speed of 10 times the master's,
  // an acceleration of 0.2 units per cycle squared.
  void limits() {
    const float inv_tc = drv::inv_tc_cycle_time;
    ok(id::camaut_max_speed_slave_comp, f32le(10.0f * kStep * inv_tc));
    ok(id::camaut_max_acc_slave_comp_phase1, f32le(kAcc * inv_tc * inv_tc));
    ok(id::camaut_max_acc_slave_comp_phase2, f32le(kAcc * inv_tc * inv_tc));
  }
  static constexpr float kAcc = 0.2f;
  // State 2 entered by mode `mode` with the distances, from state 1 at its
  // end (event 12) or by signal 1 (event 91).
  void program(uint8_t mode, int32_t cm, int32_t cs, bool inside) {
    ok8(id::camaut_idx_par_rec_one_state, 2);
    ok8(id::camaut_comp_mode, mode);
    ok(id::camaut_comp_distance_master, i32le(cm));
    ok(id::camaut_comp_distance_slave, i32le(cs));
    ok8(id::camaut_idx_par_rec_one_state, 1);
    event(0, inside ? 91 : 12, 2);
  }

  // What a run saw.
  struct Run {
    bool entered = false;
    bool handed_over = false;
    double x_t = 0;       // master at the state change
    double y_t = 0;       // slave there
    drv::CamPos cam_master_off{};  // the cam's offsets after the hand-over
    drv::CamPos cam_slave_off{};
    double max_jump = 0;  // largest change of the slave increment
    double jump_at_change = 0;
    double jump_at_handover = 0;
    double slope_after = 0;  // slave increment / master increment in the cam
  };
  // Runs until the cam of state 2 has run a while; `at` acts before cycle i.
  Run run(const std::function<void(int)>& at = nullptr, int cycles = 1500) {
    Run r;
    double prev_slave = set_pos();
    double prev_inc = 0;
    int cam_cycles = 0;
    bool first = true;
    for (int i = 0; i < cycles && cam_cycles < 20; ++i) {
      if (at) at(i);
      const int32_t before_state = aut().act_state;
      const int32_t before_type = aut().cam_type;
      step(kStep);
      const double s = set_pos();
      const double inc = s - prev_slave;
      const double jump = first ? 0 : std::fabs(inc - prev_inc);
      first = false;
      r.max_jump = std::fmax(r.max_jump, jump);
      if (before_state == 1 && aut().act_state == 2) {
        r.entered = true;
        r.x_t = master;
        r.y_t = 0.5 * master;
        r.jump_at_change = jump;
      }
      if (r.entered && before_type == drv::kCamTypeComp && aut().cam_type == drv::kCamTypeCam) {
        r.handed_over = true;
        r.cam_master_off = aut().master_off;
        r.cam_slave_off = aut().slave_off;
        r.jump_at_handover = jump;
      }
      if (r.handed_over) {
        ++cam_cycles;
        r.slope_after = inc / kStep;
      }
      prev_slave = s;
      prev_inc = inc;
    }
    return r;
  }
  std::vector<uint16_t> fifo_numbers() {
    std::vector<uint16_t> v;
    const drv::ErrorFifo& f = axis->msgs.error_fifo;
    for (unsigned k = f.read_index; k != f.write_index; k = (k + 1) % drv::kErrorFifoEntries)
      v.push_back(f.entry[k].number);
    return v;
  }
};

// Where the new cam starts (its offsets after the hand-over) for a mode, from
// the transition point (x_t, y_t); NaN where the mode leaves it open.
struct EntryCase {
  const char* name;
  uint8_t mode;
  int32_t cm;
  int32_t cs;
  bool inside;
  double (*cam_master)(double x_t);
  double (*cam_slave)(double y_t);
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class CamAutEntry : public CamAutComp, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(CamAutEntry, TheSlaveIsContinuousAndTheCamStartsWhereTheModePutsIt) {
  const EntryCase& c = GetParam();
  program(c.mode, c.cm, c.cs, c.inside);
  ok(id::camaut_parid_latch_val_slave, u16le(drvtest::kSourceVar));
  set_var(drvtest::kSourceVar, 1000);
  start(1);
  const Run r = run([&](int i) {
    if (c.inside && i == 49) ok8(id::camaut_set_signal, 1);  // the master reaches 500 in that cycle
  });
  ASSERT_TRUE(r.entered);
  ASSERT_TRUE(r.handed_over);
  EXPECT_EQ(r.x_t, c.inside ? 500 : 1000);
  // Continuous in position and slope: a jump of the slave, or of its
  // slope by 0.1, would change the increment by 1 or more.
  EXPECT_LT(r.jump_at_change, 0.5);
  EXPECT_LT(r.jump_at_handover, 0.5);
  EXPECT_LT(r.max_jump, 1.0);
  EXPECT_NEAR(r.slope_after, 1.0, 1e-3);
  const double y_t = c.inside ? 250 : 500;
  if (c.cam_master != nullptr) {
    EXPECT_NEAR(pos(r.cam_master_off), c.cam_master(r.x_t), 1e-3);
  }
  if (c.cam_slave != nullptr) {
    EXPECT_NEAR(pos(r.cam_slave_off), c.cam_slave(y_t), 0.05);
  }
  EXPECT_EQ(axis->msgs.error_fifo.warning_count + axis->msgs.error_fifo.error_count, 0u)
      << (fifo_numbers().empty() ? 0 : fifo_numbers()[0]);
}

// Old cam: 0..1000 master, 0..500 slave; new cam: 2000 master, 2000 slave.
// Distances 3000/2500: cam middle to cam middle 31 puts the new cam at
// 500 + 3000 - 1000 = 2500 and 250 + 2500 - 1000 = 1750; 32 puts its middle
// at the latched master + 3000; 34 its middle at the slave latch 1000 +
// 2500 over the master distance 3000 - (1000 + 2000) / 2 from the old end.
INSTANTIATE_TEST_SUITE_P(
    Modes, CamAutEntry,
    ::testing::Values(
        EntryCase{"Mode30AtEnd", 30, 3000, 2500, false, [](double) { return 4000.0; },
                  [](double) { return 3000.0; }},
        EntryCase{"Mode30Inside", 30, 3000, 2500, true, [](double) { return 4000.0; },
                  [](double) { return 3000.0; }},
        EntryCase{"Mode31AtEnd", 31, 3000, 2500, false, [](double) { return 2500.0; },
                  [](double) { return 1750.0; }},
        EntryCase{"Mode31Inside", 31, 3000, 2500, true, [](double) { return 2500.0; },
                  [](double) { return 1750.0; }},
        EntryCase{"Mode32AtEnd", 32, 3000, 2500, false, [](double x) { return x + 3000 - 1000; },
                  [](double) { return 1750.0; }},
        EntryCase{"Mode32Inside", 32, 3000, 2500, true, [](double x) { return x + 3000 - 1000; },
                  [](double) { return 1750.0; }},
        EntryCase{"Mode33AtEnd", 33, 3000, 1000, false, [](double) { return 4000.0; },
                  [](double) { return 1000.0; }},
        EntryCase{"Mode33Inside", 33, 3000, 1000, true, [](double) { return 4000.0; },
                  [](double) { return 1000.0; }},
        EntryCase{"Mode34AtEnd", 34, 3000, 2500, false, [](double) { return 2500.0; },
                  [](double) { return 1000.0 + 2500 - 1000; }},
        EntryCase{"Mode34Inside", 34, 3000, 2500, true, [](double) { return 2500.0; },
                  [](double) { return 1000.0 + 2500 - 1000; }},
        EntryCase{"Mode35AtEnd", 35, 3000, 2500, false, [](double x) { return x + 3000; },
                  [](double y) { return y + 2500; }},
        EntryCase{"Mode35Inside", 35, 3000, 2500, true, [](double x) { return x + 3000; },
                  [](double y) { return y + 2500; }},
        EntryCase{"Mode36AtEnd", 36, 0, 0, false, nullptr, nullptr},
        EntryCase{"Mode36Inside", 36, 0, 0, true, nullptr, nullptr},
        EntryCase{"Mode37AtEnd", 37, 3000, 0, false, [](double x) { return x + 3000; }, nullptr},
        EntryCase{"Mode37Inside", 37, 3000, 0, true, [](double x) { return x + 3000; }, nullptr},
        EntryCase{"Mode38AtEnd", 38, 0, 2500, false, nullptr, [](double y) { return y + 2500; }},
        EntryCase{"Mode38Inside", 38, 0, 2500, true, nullptr, [](double y) { return y + 2500; }},
        EntryCase{"Mode39AtEnd", 39, 0, 0, false, nullptr, nullptr},
        EntryCase{"Mode39Inside", 39, 0, 0, true, nullptr, nullptr},
        EntryCase{"Mode40AtEnd", 40, 6000, 4000, false, [](double) { return 6000.0; },
                  [](double) { return 4000.0; }},
        EntryCase{"Mode40Inside", 40, 6000, 4000, true, [](double) { return 6000.0; },
                  [](double) { return 4000.0; }}));

// ---- clamping and warnings ----

// Mode `mode` at the end of state 1 (master 1000, slave 500), with one
// limit of state 2 set by `setup`; state 2 returns to state 1 at its end, so
// that the automat enters state 2 twice.
struct LimitCase {
  const char* name;
  uint8_t mode;
  int32_t cm;
  int32_t cs;
  void (*setup)(CamAutComp& f);
  uint16_t number;
  double cam_master;  // where the new cam starts, NaN: not checked
  double cam_slave;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class CamAutLimit : public CamAutComp, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(CamAutLimit, IsReportedOncePerStartAndClampsOnlyInTheDistanceModes) {
  const LimitCase& c = GetParam();
  program(c.mode, c.cm, c.cs, false);
  ok8(id::camaut_idx_par_rec_one_state, 2);
  event(0, 12, 1);
  c.setup(*this);
  start(1);
  const Run r = run();
  ASSERT_TRUE(r.handed_over);
  if (!std::isnan(c.cam_master)) {
    EXPECT_NEAR(pos(r.cam_master_off), c.cam_master, 1e-3);
  }
  if (!std::isnan(c.cam_slave)) {
    EXPECT_NEAR(pos(r.cam_slave_off), c.cam_slave, 0.05);
  }
  // State 2 ends and is entered again: the same kind is not reported again.
  for (int i = 0; i < 2000 && aut().transitions < 4; ++i) step(kStep);
  ASSERT_GE(aut().transitions, 4);
  EXPECT_EQ(fifo_numbers(), std::vector<uint16_t>{c.number});
  EXPECT_EQ(axis->msgs.error_fifo.entry[axis->msgs.error_fifo.read_index].info, 2u);
}

constexpr double kOpen = std::numeric_limits<double>::quiet_NaN();
// A short gear needs more acceleration.
void min_master_100(CamAutComp& f) {
  f.ok(id::camaut_min_comp_distance_master, i32le(100));
  const float a = 10.0f * kStep * drv::inv_tc_cycle_time * drv::inv_tc_cycle_time;
  f.ok(id::camaut_max_acc_slave_comp_phase1, f32le(a));
  f.ok(id::camaut_max_acc_slave_comp_phase2, f32le(a));
}
void min_slave_2000(CamAutComp& f) { f.ok(id::camaut_min_comp_distance_slave, i32le(2000)); }
void max_slave_2000(CamAutComp& f) { f.ok(id::camaut_max_comp_distance_slave, i32le(2000)); }
void no_limit(CamAutComp&) {}
void message_mode_37113(CamAutComp& f) { f.ok(id::camaut_control_bits_message_mode, i32le(2)); }
void slow_slave(CamAutComp& f) {
  f.ok(id::camaut_max_speed_slave_comp, f32le(0.7f * kStep * drv::inv_tc_cycle_time));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CamAutLimit,
    ::testing::Values(
        LimitCase{"MasterMinClamped", 30, 50, 100, min_master_100, drv::kErrCompMasterMin, 1100, 600},
        LimitCase{"MasterMinKeptInMode37", 37, 50, 0, min_master_100, drv::kErrCompMasterMin, 1050, kOpen},
        LimitCase{"SlaveMinClamped", 30, 3000, 1500, min_slave_2000, drv::kErrCompSlaveMin, 4000, 2500},
        LimitCase{"SlaveMinKeptInMode38", 38, 0, 1500, min_slave_2000, drv::kErrCompSlaveMin, kOpen, 2000},
        LimitCase{"SlaveMaxClamped", 30, 3000, 2500, max_slave_2000, drv::kErrCompSlaveMax, 4000, 2500},
        LimitCase{"SlaveMaxKeptInMode38", 38, 0, 2500, max_slave_2000, drv::kErrCompSlaveMax, kOpen, 3000},
        LimitCase{"ImpossibleGear", 30, 3000, 100000, no_limit, drv::kErrCompLimits, 4000, 100500},
        LimitCase{"ImpossibleGearMessageMode", 30, 3000, 100000, message_mode_37113, drv::kErrCompLimits2,
                  4000, 100500},
        LimitCase{"ImpossibleSpeedChange", 36, 0, 0, slow_slave, drv::kErrCompLimits, kOpen, kOpen}));

// ---- master speed, master switch, latches, lead-in ----

TEST_F(CamAutComp, TheMasterSpeedIsParId506ForTheMasterAxisAndTheIncrementForOtherSources) {
  program(30, 3000, 2500, false);
  ok(id::camaut_max_speed_master, f32le(12345.0f));
  start(1);
  run();
  EXPECT_FLOAT_EQ(aut().state[2].comp.vm, 12345.0f);
  EXPECT_FLOAT_EQ(aut().state[2].comp.vs, 0.5f * 12345.0f);
  EXPECT_FLOAT_EQ(aut().state[2].comp.ve, 12345.0f);
}

TEST_F(CamAutComp, AMasterSwitchKeepsTheRelativeDistanceScaledByTheIncrements) {
  program(30, 3000, 2500, false);
  ok8(id::camaut_idx_par_rec_one_state, 2);
  ok(id::camaut_parid_master, u16le(drvtest::kSourceVar));
  start(1);
  int32_t second = 0;
  for (int i = 0; i < 143; ++i) {
    second += 21;
    set_var(drvtest::kSourceVar, second);
    step(7);  // the end of state 1 at 1001: 1 over
  }
  ASSERT_EQ(aut().act_state, 2);
  EXPECT_EQ(aut().sec.source, 1);
  EXPECT_NEAR(aut().w, 3.0, 1e-9);  // 1 x 21 / 7
  const float inv_tc = drv::inv_tc_cycle_time;
  EXPECT_FLOAT_EQ(aut().state[2].comp.vm, 21.0f * inv_tc);
  EXPECT_FLOAT_EQ(aut().state[2].comp.vs, 0.5f * 7.0f * inv_tc);
  EXPECT_FLOAT_EQ(aut().state[2].comp.ve, 21.0f * inv_tc);
}

TEST_F(CamAutComp, AnAndOverBothTriggersStartsTheDirectGearAtTheMidwayLatch) {
  program(35, 3000, 2500, true);
  ok8(id::camaut_idx_par_rec_one_state, 1);
  event(0, 15, 2);
  event(1, 20, 2, 12);
  event(2, 22, 2, 12);
  start(1);
  for (int i = 0; i < 20; ++i) step(kStep);
  edge(drv::kEdgeTrig1Rising, static_cast<int32_t>(drv::tc_cycle_time_us));
  step(kStep);  // latch 1 at 210
  for (int i = 0; i < 9; ++i) step(kStep);
  edge(drv::kEdgeTrig2Rising, static_cast<int32_t>(drv::tc_cycle_time_us));
  step(kStep);  // latch 2 at 310
  ASSERT_EQ(aut().act_state, 2);
  EXPECT_EQ(aut().master_off.integer, 260);
  // The gear starts from the old cam's value there.
  EXPECT_NEAR(pos(aut().slave_off), 130.0, 1e-4);
}

TEST_F(CamAutComp, AnEventInputEntersMode32AtItsOwnLatchedMaster) {
  program(32, 3000, 2500, true);
  ok8(id::camaut_idx_par_rec_one_state, 1);
  ok(id::camaut_parid1_event, u16le(drvtest::kSourceVar));
  event(0, 16, 2);
  start(1);
  const Run r = run([&](int i) {
    if (i == 49) set_var(drvtest::kSourceVar, 5);
  });
  ASSERT_TRUE(r.handed_over);
  // The input latched the master of the previous cycle, 490.
  EXPECT_NEAR(pos(r.cam_master_off), 490.0 + 3000 - 1000, 1e-3);
  EXPECT_LT(r.max_jump, 1.0);
}

TEST_F(CamAutComp, ALeadInLongerThanTheCamEndsTheGearOneCamLengthIn) {
  program(30, 3000, 2500, false);
  ok8(id::camaut_idx_par_rec_one_state, 2);
  ok(id::camaut_rel_entry_distance_master_cam, i32le(5000));
  start(1);
  const Run r = run();
  ASSERT_TRUE(r.handed_over);
  // The gear covers 3000 + 2000 and 2500 + 2000; the cam then stands one
  // period in.
  EXPECT_NEAR(pos(r.cam_master_off), 4000.0, 1e-3);
  EXPECT_NEAR(pos(r.cam_slave_off), 3000.0, 0.05);
  EXPECT_LT(r.max_jump, 1.0);
  EXPECT_LT(r.jump_at_handover, 0.5);
}

TEST_F(CamAutComp, AStateChangeCutsTheOnlineRampWhereItIs) {
  program(39, 0, 0, false);
  ok8(id::camaut_idx_par_rec_one_state, 2);
  const float slow = 0.02f * drv::inv_tc_cycle_time * drv::inv_tc_cycle_time;
  ok(id::camaut_max_acc_slave_comp_phase1, f32le(slow));
  ok(id::camaut_max_acc_slave_comp_phase2, f32le(slow));
  event(0, 91, 3);
  state(3, 0xFFFF, 1000, 1000);
  limits();
  ok8(id::camaut_comp_mode, 30);
  ok(id::camaut_comp_distance_master, i32le(3000));
  ok(id::camaut_comp_distance_slave, i32le(2500));
  start(1);
  double prev = set_pos();
  double prev_inc = 5.0;
  double max_jump = 0;
  double x_cut = 0;
  double y_cut = 0;
  for (int i = 0; i < 1000 && !(aut().act_state == 3 && aut().cam_type == drv::kCamTypeCam); ++i) {
    if (i == 109) {
      ASSERT_EQ(aut().act_state, 2);
      ASSERT_EQ(aut().cam_type, drv::kCamTypeComp);  // still ramping
      ok8(id::camaut_set_signal, 1);
    }
    const double ramp_inc = aut().onl_inc;
    step(kStep);
    if (i == 109) {
      ASSERT_EQ(aut().act_state, 3);
      x_cut = master;
      y_cut = prev + ramp_inc;
    }
    const double inc = set_pos() - prev;
    max_jump = std::fmax(max_jump, std::fabs(inc - prev_inc));
    prev = set_pos();
    prev_inc = inc;
  }
  ASSERT_EQ(aut().cam_type, drv::kCamTypeCam);
  EXPECT_LT(max_jump, 1.0);
  // State 2's cam behind the cut, then the distances of state 3.
  EXPECT_NEAR(pos(aut().master_off), x_cut + 2000 + 3000, 1e-3);
  EXPECT_NEAR(pos(aut().slave_off), y_cut + 2000 + 2500, 0.05);
}

// A start inside the compensation (relative start distance -1) continues
// with the generator's speed.
class CamAutOnlineStart : public CamAutComp, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(CamAutOnlineStart, ContinuesWithTheGeneratorsSpeedIntoTheCam) {
  const uint8_t mode = GetParam();
  ok8(id::camaut_idx_par_rec_one_state, 2);
  ok8(id::camaut_comp_mode, mode);
  ok(id::camaut_comp_distance_master, i32le(3000));
  ok(id::camaut_comp_distance_slave, i32le(3050));
  ok(id::camaut_rel_start_distance_master_cam, i32le(-1));
  ok8(id::camaut_idx_start_state, 2);
  drv::SpfProfile gen{};
  gen.out_speed = 9.0f;
  aut().set = {100, 0.0f};
  ASSERT_EQ(drv::init_camaut_start(&aut(), &gen), 0);
  aut().status = drv::kCamAutRunning | drv::kCamAutDrives;
  double prev = set_pos();
  double prev_inc = 9.0;
  double max_jump = 0;
  bool handed_over = false;
  drv::CamPos off{};
  for (int i = 0; i < 600 && !handed_over; ++i) {
    const bool comp = aut().cam_type == drv::kCamTypeComp;
    step(kStep);
    const double inc = set_pos() - prev;
    max_jump = std::fmax(max_jump, std::fabs(inc - prev_inc));
    prev = set_pos();
    prev_inc = inc;
    if (comp && aut().cam_type == drv::kCamTypeCam) {
      handed_over = true;
      off = aut().slave_off;
    }
  }
  ASSERT_TRUE(handed_over);
  if (mode == drv::kCompModeMaSlAbs) {
    // Every plan starts without acceleration, so the slave lags behind
    // the first plans and the last ones, a few cycles before the target,
    // exceed the limits (reported once): its increment changes faster
    // there, though without a jump.
    EXPECT_LT(max_jump, 3.0);
    EXPECT_NEAR(pos(aut().master_off), 3000.0, 1e-3);
    EXPECT_NEAR(pos(off), 3050.0, 0.05);
    EXPECT_LE(fifo_numbers().size(), 1u);
  } else {
    EXPECT_LT(max_jump, 1.0);
    EXPECT_EQ(fifo_numbers(), std::vector<uint16_t>{});
  }
  step(kStep);
  EXPECT_NEAR(set_pos() - prev, kStep, 1e-3);  // the new cam's slope 1
}

INSTANTIATE_TEST_SUITE_P(Modes, CamAutOnlineStart, ::testing::Values(39, 40));

TEST_F(CamAutComp, AStartInsideTheCompensationNeedsAnOnlineMode) {
  for (const uint8_t mode : {uint8_t{0}, uint8_t{30}, uint8_t{38}}) {
    SCOPED_TRACE(mode);
    ok8(id::camaut_idx_par_rec_one_state, 2);
    ok8(id::camaut_comp_mode, mode);
    ok(id::camaut_rel_start_distance_master_cam, i32le(-1));
    ok8(id::camaut_idx_start_state, 2);
    EXPECT_EQ(drv::init_camaut_start(&aut()), 1);
    EXPECT_EQ(drv::resp_error_no, drv::kErrStartRange);
    EXPECT_EQ(aut().act_state, drv::kCamAutIdle);
  }
}

}  // namespace
