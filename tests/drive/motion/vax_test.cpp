// The virtual axis on a started drive, through its cyclic parameter channel:
// standstill after start-up, moves by ParID on its own profile, its limits
// and their range checks, stops and stop configurations, homing, the event
// start, its error FIFO and the cam automat's abort callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "drive/motion/sgen.h"
#include "drive/motion/vax.h"
#include "drive/runtime/error_fifo.h"
#include "frame_drive.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::cat;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;

// User variables of the drive: sources the tests write.
constexpr uint16_t kUserI4a = 584;
constexpr uint16_t kUserI4b = 585;
constexpr uint16_t kUserR4 = 586;

constexpr uint32_t kVaxBits = drv::kVaxStatusTargetReached | drv::kVaxStatusMoveActive |
                              drv::kVaxStatusStopEvent | drv::kVaxErrorPendingMask |
                              drv::kVaxWarningPendingMask;

class Vax : public drvtest::FrameDrive {
 protected:
  drv::VaxRecord& v() { return axis->vax; }
  drv::SpfProfile& spf() { return axis->vax.spf; }

  // Each write is served at the start of a drive cycle, which then steps
  // the virtual axis once.
  uint16_t err(uint16_t parid, const Bytes& data = {}) { return cwrite(parid, data).error(); }
  uint32_t read_u32(uint16_t parid) {
    const Answer a = cread(parid);
    EXPECT_EQ(a.parid, parid) << "error " << a.error();
    // The answer carries the row's width, the rest of the frame is not its.
    const unsigned width = parid::scalar_width(drv::ParIdAttr::type(drv::parid_tab[parid].attr));
    uint32_t value = 0;
    for (unsigned k = 0; k < a.data.size() && k < width && k < 4; ++k) value |= uint32_t{a.data[k]} << (8 * k);
    return value;
  }
  int32_t read_i32(uint16_t parid) { return static_cast<int32_t>(read_u32(parid)); }
  float read_f32(uint16_t parid) {
    const uint32_t bits = read_u32(parid);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Fast basis values: 100 units and 10 units per cycle² at 1 ms.
  void fast_basis() {
    for (uint16_t p = 404; p <= 405; ++p) ASSERT_EQ(err(p, f32le(100000.0f)), 0);
    for (uint16_t p = 406; p <= 409; ++p) ASSERT_EQ(err(p, f32le(1.0e7f)), 0);
  }
  // Cycles until the virtual axis stands, -1 after `limit`.
  int run_until_stopped(int limit = 100000) {
    for (int i = 1; i <= limit; ++i) {
      cycle();
      if (v().state == drv::kSgenStopped) return i;
    }
    return -1;
  }
  void run(int cycles) {
    for (int i = 0; i < cycles; ++i) cycle();
  }
  std::vector<uint16_t> vax_fifo() const {
    const drv::ErrorFifo& f = axis->vax.error_fifo;
    std::vector<uint16_t> out;
    for (unsigned i = 0; i < f.error_count + f.warning_count; ++i)
      out.push_back(f.entry[(f.read_index + i) % drv::kErrorFifoEntries].number);
    return out;
  }
  uint32_t gen_status() const { return axis->sgen.status; }
};

TEST_F(Vax, StandsStillAndReportsReadyAfterStartUp) {
  // What the axis start-up of a virtual axis object sends.
  ASSERT_EQ(err(799, {1}), 0);
  ASSERT_EQ(err(932, i32le(3600)), 0);
  ASSERT_EQ(err(1079, u32le(1)), 0);
  run(200);
  EXPECT_EQ(axis->vax_state_fct, &drv::vax::state_stopped_fct);
  EXPECT_EQ(v().state, drv::kSgenStopped);
  EXPECT_EQ(read_i32(412), 0);
  EXPECT_EQ(read_f32(413), 0.0f);
  EXPECT_EQ(read_i32(933), 0);
  EXPECT_EQ(read_u32(179) & kVaxBits, 0u);
  EXPECT_EQ(read_i32(1026), 0);
  EXPECT_EQ(read_i32(901), 0);
  EXPECT_EQ(read_i32(566), 255);
  // Nothing in its error FIFO.
  ASSERT_EQ(cread(632).parid, 632);
  EXPECT_EQ(read_u32(630), 0u);
  // Start-up values.
  EXPECT_EQ(read_f32(404), 200000.0f);
  EXPECT_EQ(read_f32(405), 200000.0f);
  for (uint16_t p = 406; p <= 409; ++p) EXPECT_EQ(read_f32(p), 500000.0f) << p;
  EXPECT_EQ(read_u32(783), 10000u);
  EXPECT_EQ(read_u32(784), 10000u);
  EXPECT_EQ(read_u32(799), 1u);
  EXPECT_EQ(read_u32(624), 0u);
  EXPECT_EQ(read_f32(415), 0.0f);
  EXPECT_EQ(read_u32(1079), 1u);
  // The real axis' generator stands too.
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
}

TEST_F(Vax, AbsoluteAndRelativeMovesEndOnTargetWithoutWait) {
  fast_basis();
  ASSERT_EQ(err(400, i32le(5000)), 0);
  EXPECT_EQ(read_i32(410), 5000);
  EXPECT_EQ(read_i32(1418), 5000);
  EXPECT_EQ(gen_status() & drv::kVaxStatusMoveActive, drv::kVaxStatusMoveActive);
  EXPECT_EQ(axis->vax.common.move_active, drv::kVaxMoveActiveWord);
  EXPECT_GT(read_f32(413), 0.0f);
  // It stands in the cycle in which the profile ends (the one after it
  // arrives, when its speed has come to rest): no waiting time after it.
  int on_target = 0;
  for (int cycles = 0; v().state != drv::kSgenStopped && cycles < 10000; ++cycles) {
    cycle();
    if (spf().out_pos == 5000) ++on_target;
  }
  EXPECT_EQ(on_target, 2);
  EXPECT_EQ(spf().out_pos, 5000);
  EXPECT_EQ(spf().out_frac, 0.0f);
  EXPECT_EQ(v().speed, 0.0f);
  EXPECT_EQ(axis->vax.common.move_active, 0);
  EXPECT_EQ(gen_status() & (drv::kVaxStatusMoveActive | drv::kVaxStatusTargetReached),
            drv::kVaxStatusTargetReached);
  // The real axis' generator is not touched.
  EXPECT_EQ(axis->sgen.spf.out_pos, 0);
  EXPECT_EQ(axis->sgen.status & 0xFFFFu, 0u);
  // Relative from a standstill: from the output position.
  ASSERT_EQ(err(401, i32le(-1500)), 0);
  EXPECT_EQ(read_i32(411), -1500);
  EXPECT_EQ(read_i32(1418), 3500);
  EXPECT_EQ(gen_status() & drv::kVaxStatusTargetReached, 0u);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 3500);
  // Relative during a position move: from the running target.
  ASSERT_EQ(err(400, i32le(10000)), 0);
  run(5);
  ASSERT_EQ(err(401, i32le(2000)), 0);
  EXPECT_EQ(read_i32(1418), 12000);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 12000);
}

TEST_F(Vax, SpeedMoveRunsThroughTheSwEnds) {
  // The real axis' SW ends, which its own profile would brake at.
  ASSERT_EQ(err(126, i32le(1000)), 0);
  ASSERT_EQ(err(127, i32le(-1000)), 0);
  fast_basis();
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(100);
  EXPECT_GT(spf().out_pos, 4000);
  EXPECT_NEAR(v().speed, 50000.0f, 1.0f);
  EXPECT_EQ(v().state, drv::kSgenActive);
  ASSERT_EQ(err(403, f32le(20000.0f)), 0);
  run(500);
  EXPECT_LT(spf().out_pos, -1000);
  EXPECT_NEAR(read_f32(413), -20000.0f, 1.0f);
  EXPECT_TRUE(vax_fifo().empty());
  EXPECT_TRUE(fifo_errors().empty());
}

TEST_F(Vax, LimitsAndBasisValuesReachTheProfile) {
  ASSERT_EQ(err(404, f32le(30000.0f)), 0);
  ASSERT_EQ(err(405, f32le(40000.0f)), 0);
  ASSERT_EQ(err(406, f32le(1.0e6f)), 0);
  ASSERT_EQ(err(407, f32le(2.0e6f)), 0);
  ASSERT_EQ(err(408, f32le(3.0e6f)), 0);
  ASSERT_EQ(err(409, f32le(4.0e6f)), 0);
  ASSERT_EQ(err(415, f32le(0.01f)), 0);
  ASSERT_EQ(err(784, u16le(5000)), 0);
  ASSERT_EQ(err(400, i32le(100000)), 0);
  // Per cycle, with the acceleration override of 50 %.
  EXPECT_FLOAT_EQ(spf().v_lim_pos, 30.0f);
  EXPECT_FLOAT_EQ(spf().v_lim_neg, -40.0f);
  EXPECT_FLOAT_EQ(spf().acc_pos, 0.5f);
  EXPECT_FLOAT_EQ(spf().dec_pos, 1.0f);
  EXPECT_FLOAT_EQ(spf().acc_neg, 1.5f);
  EXPECT_FLOAT_EQ(spf().dec_neg, 2.0f);
  // The jolt time gives the jerk filter its window.
  EXPECT_EQ(spf().n, 10);
  EXPECT_EQ(spf().filter_active, 1);
  // A speed override scales the running movement at once.
  ASSERT_EQ(err(783, u16le(5000)), 0);
  EXPECT_FLOAT_EQ(spf().v_lim_pos, 15.0f);
  run(200);
  EXPECT_NEAR(v().speed, 15000.0f, 1.0f);
  ASSERT_EQ(err(782, cat(u16le(10000), u16le(10000))), 0);
  EXPECT_EQ(read_u32(783), 10000u);
  EXPECT_EQ(read_u32(784), 10000u);
  EXPECT_FLOAT_EQ(spf().v_lim_pos, 30.0f);
  EXPECT_FLOAT_EQ(spf().acc_pos, 1.0f);
}

struct RefusalCase {
  const char* name;
  uint16_t parid;
  Bytes value;
  uint16_t error;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class VaxRefusals : public Vax, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VaxRefusals, AnswerTheirErrorAndStoreNothing) {
  const RefusalCase& c = GetParam();
  const drv::VaxRecord before = v();
  EXPECT_EQ(err(c.parid, c.value), c.error);
  EXPECT_EQ(std::memcmp(&before, &v(), sizeof before), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, VaxRefusals,
    ::testing::Values(RefusalCase{"SwEndModeZero", 799, {0}, 1002}, RefusalCase{"SwEndModeTwo", 799, {2}, 1002},
                      RefusalCase{"SpeedNegative", 404, f32le(-1.0f), 1002},
                      RefusalCase{"AccelerationZero", 406, f32le(0.0f), 1002},
                      RefusalCase{"DecelerationInfinite", 409, f32le(INFINITY), drv::kErrInvalidFloat},
                      RefusalCase{"DirectionSpeedNegative", 402, f32le(-5.0f), 1002},
                      // Above 2^31 units per cycle a position pair cannot take the step.
                      RefusalCase{"DirectionSpeedAboveOneStep", 403, f32le(2.2e12f), 1002},
                      RefusalCase{"SpeedAboveOneStep", 405, f32le(2.2e12f), 1002},
                      RefusalCase{"SpeedOverride", 783, u16le(20001), 1002},
                      RefusalCase{"AccelerationOverrideZero", 784, u16le(0), 1002},
                      RefusalCase{"StopConfigIndex", 624, {4}, 1002},
                      RefusalCase{"StopCommandIndex", 576, {4}, 1002},
                      RefusalCase{"StopRampCode", 625, {12}, 1002},
                      RefusalCase{"CyclicPositionMode", 779, u16le(4), 1002},
                      RefusalCase{"CyclicSpeedMode", 642, u16le(1), 1002},
                      RefusalCase{"ErrorReaction", 1502, u16le(3), 1002},
                      RefusalCase{"EventCommandTorque", 1025, u16le(1380), 1002},
                      RefusalCase{"PeriodZero", 932, i32le(0), 1002},
                      RefusalCase{"PeriodDirection", 934, {4}, 1002}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Vax, NotWhileMovingAndHoming) {
  fast_basis();
  ASSERT_EQ(err(932, i32le(3600)), 0);
  ASSERT_EQ(err(402, f32le(10000.0f)), 0);
  run(3);
  EXPECT_EQ(err(415, f32le(0.01f)), drv::kErrMoveActive);
  EXPECT_EQ(err(799, {3}), drv::kErrMoveActive);
  const int32_t pos = spf().out_pos;
  EXPECT_EQ(err(577, i32le(777)), drv::kErrVaxHomingMoveActive);
  EXPECT_EQ(spf().out_pos, pos + 10);  // one more cycle of 10 units
  ASSERT_EQ(err(1027, f32le(1.0e7f)), 0);
  ASSERT_GT(run_until_stopped(), 0);
  // Homing sets the output and the period offset (the start of the period
  // that holds it, also below 0).
  struct Case {
    int32_t value;
    int32_t offset;
  };
  for (const Case& c : {Case{7300, 7200}, Case{-1, -3600}, Case{-3600, -3600}, Case{-3601, -7200}}) {
    ASSERT_EQ(err(577, i32le(c.value)), 0) << c.value;
    EXPECT_EQ(read_i32(412), c.value);
    EXPECT_EQ(spf().out_frac, 0.0f);
    EXPECT_EQ(read_i32(933), c.offset) << c.value;
  }
  // The next move starts from the homed position.
  ASSERT_EQ(err(577, i32le(100)), 0);
  ASSERT_EQ(err(401, i32le(50)), 0);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 150);
  EXPECT_EQ(gen_status() & drv::kVaxStatusTargetReached, drv::kVaxStatusTargetReached);
  ASSERT_EQ(err(577, i32le(0)), 0);
  EXPECT_EQ(gen_status() & drv::kVaxStatusTargetReached, 0u);
}

TEST_F(Vax, ErrorRecordOwnFifoAndErrorReaction) {
  ASSERT_EQ(err(1502, u16le(0)), 0);
  ASSERT_EQ(err(1502, u16le(1)), 0);
  EXPECT_EQ(vax_fifo(), (std::vector<uint16_t>{36005, 4015}));
  EXPECT_TRUE(fifo_errors().empty());
  run(1);
  EXPECT_EQ(read_u32(179) & (drv::kVaxErrorPendingMask | drv::kVaxWarningPendingMask),
            drv::kVaxErrorPendingMask | drv::kVaxWarningPendingMask);
  // ParID 632 takes the oldest entry: number and information.
  const Answer first = cread(632);
  ASSERT_EQ(first.parid, 632);
  EXPECT_EQ(first.data[0] | first.data[1] << 8, 36005);
  EXPECT_EQ(read_u32(630), 36005u);
  EXPECT_EQ(read_u32(631), 0u);
  ASSERT_EQ(cread(632).parid, 632);
  EXPECT_EQ(read_u32(630), 4015u);
  EXPECT_EQ(read_u32(631), 1u);
  ASSERT_EQ(cread(632).parid, 632);
  EXPECT_EQ(read_u32(630), 0u);
  run(1);
  EXPECT_EQ(read_u32(179) & (drv::kVaxErrorPendingMask | drv::kVaxWarningPendingMask), 0u);
  // 2 stops a running movement with ramp 10 and then reports 4015.
  fast_basis();
  ASSERT_EQ(err(415, f32le(0.01f)), 0);
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(50);
  ASSERT_EQ(spf().filter_active, 1);
  ASSERT_EQ(err(1502, u16le(2)), 0);
  EXPECT_EQ(vax_fifo(), (std::vector<uint16_t>{4015}));
  EXPECT_EQ(v().move_type, drv::kVaxMoveStop);
  EXPECT_EQ(spf().filter_active, 0);
  EXPECT_FLOAT_EQ(spf().dec_pos, 10.0f);
  EXPECT_EQ(gen_status() & drv::kVaxStatusStopEvent, drv::kVaxStatusStopEvent);
  // A start during the stop is refused.
  EXPECT_EQ(err(400, i32le(0)), drv::kErrStopRampActive);
  EXPECT_EQ(err(1027, f32le(1.0f)), drv::kErrStopRampActive);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(v().speed, 0.0f);
  run(5);
  EXPECT_EQ(gen_status() & drv::kVaxStatusStopEvent, 0u);
  EXPECT_EQ(err(400, i32le(0)), 0);
}

TEST_F(Vax, StopConfigurationsAndStopDeceleration) {
  fast_basis();
  ASSERT_EQ(err(415, f32le(0.01f)), 0);
  ASSERT_EQ(err(624, {2}), 0);
  ASSERT_EQ(err(625, {10}), 0);
  EXPECT_EQ(v().stop_ramp[2], 10);
  EXPECT_EQ(v().stop_ramp[0], 11);
  // Configuration 0 (ramp 11) keeps the jerk filter.
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(50);
  ASSERT_EQ(err(576, {0}), 0);
  EXPECT_EQ(v().move_type, drv::kVaxMoveStop);
  EXPECT_EQ(spf().filter_active, 1);
  EXPECT_EQ(gen_status() & drv::kVaxStatusStopEvent, 0u);
  ASSERT_GT(run_until_stopped(), 0);
  // Configuration 2 (ramp 10) switches it off.
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(50);
  ASSERT_EQ(err(576, {2}), 0);
  EXPECT_EQ(spf().filter_active, 0);
  EXPECT_EQ(spf().prof_pos, spf().out_pos);
  ASSERT_GT(run_until_stopped(), 0);
  // 1066 brakes with the deceleration written: 50 units/cycle at 1 per
  // cycle² stop within about 50²/2.
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(50);
  const int32_t from = spf().out_pos;
  ASSERT_EQ(err(1066, f32le(1.0e6f)), 0);
  EXPECT_FLOAT_EQ(spf().dec_pos, 1.0f);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_NEAR(spf().out_pos - from, 1275, 60);
  // Without a movement a stop does nothing.
  ASSERT_EQ(err(576, {0}), 0);
  EXPECT_EQ(v().state, drv::kSgenStopped);
}

TEST_F(Vax, HaltAndCurrentSpeedRestoreTheBasisValues) {
  fast_basis();
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(20);
  // 1029 keeps the current speed; 404 is restored afterwards.
  ASSERT_EQ(err(404, f32le(1000.0f)), 0);
  ASSERT_EQ(err(1029), 0);
  EXPECT_EQ(read_f32(404), 1000.0f);
  run(20);
  EXPECT_NEAR(v().speed, 50000.0f, 1.0f);
  // An invalid halt deceleration becomes 407.
  ASSERT_EQ(err(407, f32le(2.0e6f)), 0);
  ASSERT_EQ(err(1027, f32le(0.0f)), 0);
  EXPECT_EQ(v().move_type, drv::kMoveHaltDec);
  EXPECT_FLOAT_EQ(spf().dec_pos, 2.0f);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(v().speed, 0.0f);
  EXPECT_EQ(read_f32(407), 2.0e6f);
  EXPECT_EQ(read_f32(409), 1.0e7f);
}

TEST_F(Vax, PeriodTargetAndCyclicSpeed) {
  fast_basis();
  ASSERT_EQ(err(932, i32le(3600)), 0);
  ASSERT_EQ(err(934, {0}), 0);  // positive direction only
  ASSERT_EQ(err(577, i32le(7300)), 0);
  ASSERT_EQ(err(935, i32le(50)), 0);
  EXPECT_EQ(read_i32(1418), 10850);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 10850);
  EXPECT_EQ(read_i32(933), 10800);
  // Cyclic speed from a source, followed without the jerk filter.
  ASSERT_EQ(err(kUserR4, f32le(2000.0f)), 0);
  ASSERT_EQ(err(644, u16le(kUserR4)), 0);
  ASSERT_EQ(err(642, u16le(3)), 0);
  run(5);
  EXPECT_NEAR(v().speed, 2000.0f, 0.1f);
  ASSERT_EQ(err(kUserR4, f32le(-3000.0f)), 0);
  run(5);
  EXPECT_NEAR(v().speed, -3000.0f, 0.1f);
}

TEST_F(Vax, FollowsACyclicPositionSource) {
  fast_basis();
  // The real axis' set position as the source; the real axis moves.
  axis->pctrl.state = 4;
  axis->enc.pos_enc->home_valid = 1;
  ASSERT_EQ(err(781, u16le(428)), 0);
  ASSERT_EQ(err(779, u16le(1)), 0);
  EXPECT_EQ(v().move_type, drv::kMoveCycPos);
  ASSERT_EQ(err(115, cat(i32le(3000), u16le(0))), 0);
  run(400);
  EXPECT_EQ(axis->sgen.spf.out_pos, 3000);
  EXPECT_EQ(spf().out_pos, 3000);
  EXPECT_NEAR(spf().out_frac, 0.0f, 0.01f);
  // It keeps following; a stop ends it.
  EXPECT_EQ(v().state, drv::kSgenActive);
  ASSERT_EQ(err(576, {0}), 0);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 3000);
}

TEST_F(Vax, EventStartRunsTheVirtualCommandsAndReportsIntoItsFifo) {
  fast_basis();
  ASSERT_EQ(err(1022, u16le(kUserI4a)), 0);
  ASSERT_EQ(err(1023, u16le(kUserI4b)), 0);
  ASSERT_EQ(err(1025, u16le(115)), 0);
  ASSERT_EQ(err(kUserI4b, i32le(7000)), 0);
  ASSERT_EQ(err(1021, u16le(1)), 0);
  EXPECT_EQ(read_i32(1026), 1);
  ASSERT_EQ(err(kUserI4a, i32le(1)), 0);
  run(1);
  EXPECT_EQ(v().move_type, drv::kMoveAbsolute);
  EXPECT_EQ(axis->sgen.state, drv::kSgenStopped);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 7000);
  // A refused event start goes into the virtual axis' FIFO.
  ASSERT_EQ(err(kUserI4a, i32le(0)), 0);
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(20);
  ASSERT_EQ(err(1066, f32le(1.0e5f)), 0);
  ASSERT_EQ(err(1021, u16le(1)), 0);
  ASSERT_EQ(err(kUserI4a, i32le(1)), 0);
  run(1);
  EXPECT_EQ(vax_fifo(), (std::vector<uint16_t>{drv::kErrStopRampActive}));
  EXPECT_TRUE(fifo_errors().empty());
  EXPECT_EQ(read_i32(1026), 0);
}

TEST_F(Vax, CamAbortStopsAtOnceOrRamps) {
  fast_basis();
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(20);
  // Reason 0 with 799 = 1: the output stops where it is.
  const int32_t pos = spf().out_pos;
  drv::vax1_cam_abortfct(0);
  EXPECT_EQ(v().state, drv::kSgenStopped);
  EXPECT_EQ(v().speed, 0.0f);
  EXPECT_EQ(gen_status() & drv::kVaxStatusMoveActive, 0u);
  run(10);
  EXPECT_EQ(spf().out_pos, pos);
  // With 799 = 3 it ramps down with the basis decelerations.
  ASSERT_EQ(err(799, {3}), 0);
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(20);
  drv::vax1_cam_abortfct(0);
  EXPECT_EQ(v().state, drv::kSgenActive);
  EXPECT_EQ(v().move_type, drv::kVaxMoveStop);
  EXPECT_EQ(gen_status() & drv::kVaxStatusStopEvent, drv::kVaxStatusStopEvent);
  EXPECT_GT(run_until_stopped(), 3);
  // Reason 1 always ramps.
  ASSERT_EQ(err(799, {1}), 0);
  ASSERT_EQ(err(402, f32le(50000.0f)), 0);
  run(20);
  drv::vax1_cam_abortfct(1);
  EXPECT_EQ(v().move_type, drv::kVaxMoveStop);
  EXPECT_GT(run_until_stopped(), 3);
}

}  // namespace
