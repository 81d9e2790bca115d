// The set value generator's commands and parameters on a started drive,
// through its cyclic parameter channel: movement commands, a new command
// during a movement, halts, overrides, limits and their range checks, move
// configurations, the position period with its period targets, cyclic set
// values and the event start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "drive/control/torque.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/parid_tab.h"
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

class SgenCmd : public drvtest::FrameDrive {
 protected:
  void SetUp() override {
    FrameDrive::SetUp();
    axis->pctrl.state = 4;
    axis->enc.pos_enc->home_valid = 1;
  }
  drv::SgenRecord& g() { return axis->sgen; }
  drv::SpfProfile& spf() { return axis->sgen.spf; }

  // Each write is served at the start of a drive cycle, which then steps the
  // generator once.
  Answer w(uint16_t parid, const Bytes& data = {}) { return cwrite(parid, data); }
  // A parameter that is not writable while the loop runs is written as
  // with the position controller off: these tests look at the generator.
  uint16_t err(uint16_t parid, const Bytes& data = {}) {
    if (parid >= drv::kFirstFctBlkParId || (drv::parid_tab[parid].attr & drv::ParIdAttr::write_on) != 0)
      return w(parid, data).error();
    const uint16_t state = axis->pctrl.state;
    axis->pctrl.state = drv::kPctrlOff;
    const uint16_t e = w(parid, data).error();
    axis->pctrl.state = state;
    return e;
  }
  // A read value: the answer's 1, 2 or 4 bytes, little endian.
  int32_t read_i32(uint16_t parid) {
    const Answer a = cread(parid);
    EXPECT_EQ(a.parid, parid);
    uint32_t v = 0;
    for (unsigned k = 0; k < a.data.size() && k < 4; ++k) v |= uint32_t{a.data[k]} << (8 * k);
    return static_cast<int32_t>(v);
  }
  float read_f32(uint16_t parid) {
    const auto bits = static_cast<uint32_t>(read_i32(parid));
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Cycles until the generator is stopped, -1 after `limit`.
  int run_until_stopped(int limit = 100000) {
    for (int i = 1; i <= limit; ++i) {
      cycle();
      if (g().state == drv::kSgenStopped) return i;
    }
    return -1;
  }
  void run(int cycles) {
    for (int i = 0; i < cycles; ++i) cycle();
  }
  Bytes move(int32_t value, uint16_t mode = 0) { return cat(i32le(value), u16le(mode)); }
  Bytes speed(float v) { return cat(f32le(v), u16le(0)); }
  std::vector<uint16_t> fifo_numbers() const {
    const drv::ErrorFifo& f = axis->msgs.error_fifo;
    std::vector<uint16_t> out;
    for (unsigned i = 0; i < f.error_count + f.warning_count; ++i)
      out.push_back(f.entry[(f.read_index + i) % drv::kErrorFifoEntries].number);
    return out;
  }
};

TEST_F(SgenCmd, AbsoluteAndRelativeMovesReachTheirTargets) {
  ASSERT_EQ(err(115, move(5000)), 0);
  EXPECT_EQ(read_i32(159), 5000);
  EXPECT_EQ(read_i32(468), drv::kMoveActiveWord);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 5000);
  EXPECT_EQ(read_i32(467), drv::kTargetReachedWord);
  EXPECT_EQ(read_i32(468), 0);
  // Relative from a standstill: from the set position.
  ASSERT_EQ(err(168, move(-1500)), 0);
  EXPECT_EQ(read_i32(160), -1500);
  EXPECT_EQ(read_i32(1417), 3500);
  EXPECT_EQ(read_i32(467), 0);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 3500);
  // Relative during a position move: from the running target.
  ASSERT_EQ(err(115, move(10000)), 0);
  run(20);
  ASSERT_EQ(err(168, move(2000)), 0);
  EXPECT_EQ(read_i32(1417), 12000);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 12000);
}

// 1186 and 1187 read the profile ahead of the jerk filter: its set position
// (whole units; the fraction lies behind it) and its change per cycle.
TEST_F(SgenCmd, ProfileSetPositionAndSpeedReadTheJerkFiltersInput) {
  EXPECT_EQ(drv::parid_var_ptr(1186), reinterpret_cast<uint8_t*>(&spf().prof_pos));
  EXPECT_EQ(drv::parid_var_ptr(1186) + 4, reinterpret_cast<uint8_t*>(&spf().prof_frac));
  ASSERT_EQ(err(125, f32le(0.01f)), 0);  // jerk filter of 11 cycles
  EXPECT_EQ(read_f32(1187), 0.0f);
  ASSERT_EQ(err(115, move(5000)), 0);
  run(30);
  // Each read is served at the start of a cycle, before the generator steps.
  const int32_t pos = spf().prof_pos;
  EXPECT_EQ(read_i32(1186), pos);
  const float v = spf().prof_speed;
  EXPECT_EQ(read_f32(1187), v);
  EXPECT_GT(pos, 0);
  EXPECT_GT(v, 0.0f);
  EXPECT_GT(pos, spf().out_pos);  // the filter's output follows its input
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(read_i32(1186), 5000);
  EXPECT_EQ(read_f32(1187), 0.0f);
}

TEST_F(SgenCmd, CamAutomatTargetKeepsTheAutomatsOutputFraction) {
  axis->camaut[drv::kCamAutReal].set.fraction = 0.25f;
  ASSERT_EQ(err(623, i32le(-4000)), 0);
  EXPECT_EQ(read_i32(419), 0);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, -4000);
  EXPECT_FLOAT_EQ(spf().out_frac, 0.25f);
  EXPECT_EQ(read_i32(467), drv::kTargetReachedWord);
}

TEST_F(SgenCmd, ANewTargetDuringAMovementBlendsIntoIt) {
  ASSERT_EQ(err(125, f32le(0.01f)), 0);  // jerk filter of 11 cycles
  ASSERT_EQ(err(115, move(100000)), 0);
  run(150);
  ASSERT_EQ(g().state, drv::kSgenActive);
  const float v_before = spf().out_speed;
  ASSERT_GT(v_before, 10.0f);
  // Behind the axis' braking distance: the axis turns round.
  ASSERT_EQ(err(115, move(1000)), 0);
  EXPECT_NEAR(spf().out_speed, v_before, 0.51f);  // no jump: one cycle of acceleration at most
  float previous = spf().out_speed;
  for (int i = 0; i < 100000 && g().state != drv::kSgenStopped; ++i) {
    cycle();
    EXPECT_LE(std::fabs(spf().out_speed - previous), 0.5f * 1.01f + 1e-4f);
    previous = spf().out_speed;
  }
  EXPECT_EQ(spf().out_pos, 1000);
  EXPECT_EQ(read_i32(467), drv::kTargetReachedWord);
}

TEST_F(SgenCmd, ARefusedCommandLeavesTheRecordAndTheMovementAsTheyWere) {
  ASSERT_EQ(err(126, i32le(50000)), 0);
  ASSERT_EQ(err(115, move(20000)), 0);
  run(50);
  const Answer refused = w(115, move(60000, 1));
  EXPECT_EQ(refused.error(), drv::kErrTargetPosSw);
  EXPECT_EQ(read_i32(159), 20000);
  EXPECT_EQ(read_i32(1417), 20000);
  EXPECT_EQ(read_i32(419), 0);
  // A direction move refused above the speed limit keeps its record.
  EXPECT_EQ(err(169, speed(300000.0f)), drv::kErrSpeedLimit);
  EXPECT_FLOAT_EQ(read_f32(161), 200000.0f);
  EXPECT_FLOAT_EQ(g().par[drv::kSgenParBasis].v_pos, 200.0f);
  EXPECT_EQ(g().move_type, drv::kMoveAbsolute);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 20000);
}

TEST_F(SgenCmd, DirectionMovesRunAtTheirSpeedAndHaltEndsThem) {
  struct Case {
    uint16_t command;
    float speed;  // units/s
    uint16_t speed_parid;
    float per_cycle;
  };
  for (const Case c : {Case{169, 30000.0f, 161, 30.0f}, Case{170, 20000.0f, 162, -20.0f}}) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(err(c.command, speed(c.speed)), 0);
    EXPECT_FLOAT_EQ(read_f32(c.speed_parid), c.speed);
    run(200);
    EXPECT_FLOAT_EQ(spf().out_speed, c.per_cycle);
    EXPECT_EQ(g().move_type, c.command);
    // Halt: the profile brakes with the running decelerations (0.5 per cycle²).
    ASSERT_EQ(err(191), 0);
    EXPECT_EQ(g().move_type, drv::kMoveHalt);
    const int cycles = run_until_stopped();
    EXPECT_NEAR(cycles, std::fabs(c.per_cycle) / 0.5f, 3.0f);
    EXPECT_EQ(spf().out_speed, 0.0f);
    EXPECT_EQ(read_i32(467), 0);  // a halt does not report 'target position reached'
  }
  EXPECT_EQ(err(169, speed(-1.0f)), drv::kErrOutsideRange);
  EXPECT_EQ(err(169, speed(2147483648.0f * 1000.0f * 1.01f)), drv::kErrOutsideRange);
  EXPECT_EQ(err(191), 0);  // stopped: nothing to halt
}

TEST_F(SgenCmd, CurrentSpeedMoveKeepsTheSpeedAndRestoresTheRecord) {
  ASSERT_EQ(err(170, speed(40000.0f)), 0);
  run(100);  // still accelerating: -50 per cycle
  const float v = spf().out_speed;
  ASSERT_LT(v, -10.0f);
  ASSERT_EQ(err(1028), 0);
  EXPECT_EQ(g().move_type, drv::kMoveNegative);
  run(50);
  EXPECT_NEAR(spf().out_speed, v + 0.5f, 0.5f);  // holds the speed it had
  EXPECT_FLOAT_EQ(g().par[drv::kSgenParBasis].v_neg, 40.0f);
}

TEST_F(SgenCmd, HaltWithDecelerationUsesTheHaltRecord) {
  struct Case {
    float given;        // units/s²
    uint16_t override;  // ParID 118
    float used;         // units/s², written into the halt record
  };
  // The axis limit 500000 divided by the acceleration override factor
  // replaces a value that is too small or too large.
  const Case cases[] = {{100000.0f, 10000, 100000.0f}, {0.0f, 10000, 500000.0f},
                        {0.0f, 5000, 1000000.0f}, {2.0e6f, 5000, 1000000.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_EQ(err(118, u16le(c.override)), 0);
    ASSERT_EQ(err(169, speed(20000.0f)), 0);
    run(200);
    ASSERT_FLOAT_EQ(spf().out_speed, 20.0f);
    ASSERT_EQ(err(1009, f32le(c.given)), 0);
    EXPECT_FLOAT_EQ(g().par[drv::kSgenParHalt].dec_pos, c.used * 1e-6f);
    EXPECT_EQ(g().conf_basis_index, drv::kSgenParBasis);
    const float dec_per_cycle = c.used * 1e-6f * (c.override * 1e-4f);
    EXPECT_NEAR(run_until_stopped(), 20.0f / dec_per_cycle, 3.0f);
  }
}

TEST_F(SgenCmd, HaltOfAMovementThatIsNoBasisMovementIsRefused) {
  ASSERT_EQ(err(128, {1}), 0);
  ASSERT_EQ(err(459, {1}), 0);
  ASSERT_EQ(err(147, u16le(260)), 0);
  EXPECT_EQ(err(191), drv::kErrNotBasisMove);
  EXPECT_EQ(err(117, u16le(5000)), 0);  // only stored
  EXPECT_EQ(g().move_type, drv::kMovePctrlCycPos);
}

TEST_F(SgenCmd, OverridesChangeARunningMovementWithinTheLimits) {
  ASSERT_EQ(err(162, f32le(90000.0f)), 0);  // both speeds count
  ASSERT_EQ(err(169, speed(90000.0f)), 0);
  run(300);
  ASSERT_FLOAT_EQ(spf().out_speed, 90.0f);
  // 116: speed and acceleration override together.
  ASSERT_EQ(err(116, cat(u16le(5000), u16le(5000))), 0);
  EXPECT_FLOAT_EQ(spf().v_lim_pos, 45.0f);
  EXPECT_FLOAT_EQ(spf().dec_pos, 0.25f);
  run(250);
  EXPECT_FLOAT_EQ(spf().out_speed, 45.0f);
  // Record 1 at 90000 units/s: 200 % stays below the 200000 limit.
  EXPECT_EQ(err(117, u16le(20001)), drv::kErrOutsideRange);
  EXPECT_EQ(err(117, u16le(20000)), 0);
  ASSERT_EQ(err(161, f32le(150000.0f)), 0);
  ASSERT_EQ(err(169, speed(150000.0f)), drv::kErrSpeedLimit);  // 150000 x 2 > 200000
  ASSERT_EQ(err(117, u16le(10000)), 0);
  ASSERT_EQ(err(169, speed(150000.0f)), 0);
  EXPECT_EQ(err(117, u16le(15000)), drv::kErrSpeedLimit);
  EXPECT_EQ(read_i32(117), 10000);
  // 118 = 20000 passes while record 1 x 2 stays within the axis limits.
  for (uint16_t p = 163; p <= 166; ++p) ASSERT_EQ(err(p, f32le(250000.0f)), 0);
  ASSERT_EQ(err(169, speed(150000.0f)), 0);  // takes the new record
  EXPECT_EQ(err(118, u16le(0)), drv::kErrOutsideRange);
  EXPECT_EQ(err(118, u16le(20000)), 0);
  ASSERT_EQ(err(118, u16le(10000)), 0);
  ASSERT_EQ(err(163, f32le(300000.0f)), 0);
  ASSERT_EQ(err(169, speed(150000.0f)), 0);
  EXPECT_EQ(err(118, u16le(20000)), drv::kErrAccLimit);
  // 117 = 0: the speed move no longer accelerates towards its speed.
  // The movement stays active at rest until the override comes back.
  ASSERT_EQ(err(117, u16le(0)), 0);
  EXPECT_EQ(spf().cmd_speed, 0.0f);
  run(1000);
  EXPECT_EQ(spf().out_speed, 0.0f);
  EXPECT_EQ(g().state, drv::kSgenActive);
  ASSERT_EQ(err(117, u16le(10000)), 0);
  run(600);  // at the record's 300000 units/s²
  EXPECT_FLOAT_EQ(spf().out_speed, 150.0f);
}

TEST_F(SgenCmd, LimitsAreRefusedWhileAMovementIsActive) {
  ASSERT_EQ(err(115, move(50000)), 0);
  for (const uint16_t parid : {119, 120, 121, 122, 123, 124, 125, 126, 128, 150, 600, 635, 1199}) {
    SCOPED_TRACE(parid);
    const Bytes value = parid == 128 ? Bytes{1} : (parid == 126 ? i32le(1000) : f32le(0.0f));
    EXPECT_EQ(err(parid, value), drv::kErrMoveActive);
  }
  // Basis movement parameters may change: the next start takes them.
  EXPECT_EQ(err(161, f32le(1000.0f)), 0);
  // With ParID 128 = 2 the SW ends may move during a movement.
  run_until_stopped();
  ASSERT_EQ(err(128, {2}), 0);
  ASSERT_EQ(err(115, move(0)), 0);
  EXPECT_EQ(err(126, i32le(40000)), 0);
  EXPECT_EQ(g().sw_ends.positive, 40000);
}

TEST_F(SgenCmd, OutOfRangeValuesAreRefusedWithTheirNumbers) {
  struct Case {
    uint16_t parid;
    Bytes value;
    uint16_t error;
    uint32_t info;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {119, f32le(-1.0f), 1002, 0},
      {119, f32le(nan), 73, 0},
      {121, f32le(0.0f), 1002, 0x34000000},  // the minimum 1.1920929e-7
      {128, {4}, 1002, 3},
      {150, f32le(-0.001f), 1002, 0},
      {1199, f32le(0.001f), 1002, 0},  // above half the jolt time 0
      {1179, i32le(200001), 1002, 200000},
      {459, {2}, 1002, 1},
      {600, f32le(600000.0f), 1002, 0x48F42400},  // ParID 122: 500000
      {910, {1}, 1002, 2},
      {925, {5}, 1002, 4},
      {917, {5}, 1002, 4},
      {928, i32le(0), 1002, 1},
      {928, i32le(0x40000001), 1002, 0x40000000},
      {930, {4}, 1002, 0},
      {1015, u16le(4), 1002, 0},
      {1019, u16le(116), 1002, 0},
      {641, u16le(1), 1002, 0},
      {778, u16le(0), 1002, 0},
      {147, u16le(259), 1002, 0},
      {643, u16le(kUserI4a), 1017, kUserI4a},
      {416, move(10, 24), 1006, 0},
      {913, f32le(0.0f), 1002, 0x34000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parid);
    // Parameters that are not writable while the loop runs are written with
    // the position controller off.
    const bool on = (drv::parid_tab[c.parid].attr & drv::ParIdAttr::write_on) != 0;
    axis->pctrl.state = on ? drv::kPctrlStart : drv::kPctrlOff;
    const Answer a = w(c.parid, c.value);
    axis->pctrl.state = drv::kPctrlStart;
    EXPECT_EQ(a.error(), c.error);
    if (c.info != 0) {
      EXPECT_EQ(a.info(), c.info);
    }
  }
  // The quickstop jolt time may be at most half of the jolt time.
  ASSERT_EQ(err(125, f32le(0.008f)), 0);
  EXPECT_EQ(err(1618, f32le(0.0041f)), drv::kErrAboveMaxFl);
  ASSERT_EQ(err(1618, f32le(0.004f)), 0);
  const Answer jolt = w(125, f32le(0.006f));
  EXPECT_EQ(jolt.error(), drv::kErrNeededTooHigh);
  EXPECT_EQ(jolt.info(), 1618u);
  EXPECT_EQ(err(125, f32le(0.008f)), 0);
  EXPECT_EQ(err(125, f32le(1.1f)), drv::kErrOutsideRange);  // above 1000 cycles
  EXPECT_EQ(err(1199, f32le(0.004f)), 0);
}

TEST_F(SgenCmd, LimitChangesReachTheRecordsAndTheirFollowers) {
  ASSERT_EQ(err(119, f32le(100000.0f)), 0);
  EXPECT_FLOAT_EQ(g().par[drv::kSgenParLimits].v_pos, 100.0f);
  ASSERT_EQ(err(122, f32le(400000.0f)), 0);
  EXPECT_FLOAT_EQ(g().par[drv::kSgenParLimits].dec_pos, 0.4f);
  EXPECT_FLOAT_EQ(read_f32(1180), 400000.0f);
  ASSERT_EQ(err(124, f32le(300000.0f)), 0);
  EXPECT_FLOAT_EQ(read_f32(1181), 300000.0f);
  ASSERT_EQ(err(164, f32le(200000.0f)), 0);
  EXPECT_FLOAT_EQ(read_f32(600), 200000.0f);
  EXPECT_FLOAT_EQ(g().par[drv::kSgenParBasis].dec_pos, 0.2f);
  ASSERT_EQ(err(166, f32le(100000.0f)), 0);
  EXPECT_FLOAT_EQ(read_f32(601), 100000.0f);
  ASSERT_EQ(err(150, f32le(0.0105f)), 0);
  EXPECT_EQ(g().inpos_delay, 10u);
  // The new speed limit now refuses a basis speed above it.
  EXPECT_EQ(err(169, speed(150000.0f)), drv::kErrSpeedLimit);
}

TEST_F(SgenCmd, MoveConfigurationRecordTakesOverARunningMovement) {
  ASSERT_EQ(err(910, {3}), 0);
  ASSERT_EQ(err(911, f32le(10000.0f)), 0);
  ASSERT_EQ(err(912, f32le(10000.0f)), 0);
  for (uint16_t p = 913; p <= 916; ++p) ASSERT_EQ(err(p, f32le(100000.0f)), 0);
  EXPECT_FLOAT_EQ(g().par[3].v_pos, 10.0f);
  EXPECT_FLOAT_EQ(g().par[3].dec_neg, 0.1f);
  ASSERT_EQ(err(169, speed(50000.0f)), 0);
  run(200);
  ASSERT_FLOAT_EQ(spf().out_speed, 50.0f);
  ASSERT_EQ(err(925, {3}), 0);
  EXPECT_FLOAT_EQ(spf().v_lim_pos, 10.0f);
  EXPECT_FLOAT_EQ(spf().dec_pos, 0.1f);
  run(400);
  EXPECT_FLOAT_EQ(spf().out_speed, 10.0f);
  EXPECT_EQ(read_i32(925), 3);
}

TEST_F(SgenCmd, PositionPeriodFollowsTheSetPosition) {
  spf().out_pos = -7300;
  spf().prof_pos = -7300;
  ASSERT_EQ(err(928, i32le(3600)), 0);
  EXPECT_EQ(read_i32(929), -10800);
  ASSERT_EQ(err(169, speed(100000.0f)), 0);
  for (int i = 0; i < 400; ++i) {
    // The watch runs before the generator step of its cycle.
    const float before = static_cast<float>(spf().out_pos) + spf().out_frac;
    cycle();
    const float inside = before - static_cast<float>(g().common.period_offset);
    ASSERT_GE(inside, 0.0f);
    ASSERT_LT(inside, 3600.0f);
  }
  EXPECT_GT(spf().out_pos, 0);
  // An exact negative multiple of the period starts its own period.
  run_until_stopped();
  ASSERT_EQ(err(191), 0);
  spf().out_pos = -7200;
  spf().out_frac = 0.0f;
  ASSERT_EQ(err(928, i32le(3600)), 0);
  EXPECT_EQ(g().common.period_offset, -7200);
}

TEST_F(SgenCmd, PeriodTargetChoosesThePeriodByTheDirectionMode) {
  drv::SgenCommonRecord period{};
  period.period = 1000;
  period.period_offset = 0;
  struct Case {
    uint8_t mode;
    int32_t t;
    int32_t x;   // start position, at rest
    float v;     // per cycle
    int32_t want;
  };
  const Case cases[] = {
      {0, 300, 2500, 0.0f, 3300},   // positive: the next period
      {0, 600, 2500, 0.0f, 2600},   // ahead in the same period
      {0, -1000, 2500, 0.0f, 3000}, // t = -P maps to P: the start of the next period
      {1, 300, 2500, 0.0f, 2300},
      {1, 600, 2500, 0.0f, 1600},   // negative: the previous period
      {1, 1300, 2500, 0.0f, 2300},
      {2, 300, 2500, -5.0f, 2300},  // by the direction of the speed
      {3, 1000, 2500, 0.0f, 3000},  // exactly half a period ahead: stays
      {3, 1001, 2500, 0.0f, 2001},  // more than half ahead: the previous period
      {3, 0, 2500, 0.0f, 3000},     // half a period behind: the next one
      {3, 1, 2500, 0.0f, 2001},
      {8, 700, 2500, 0.0f, 2700},
      {0, 100, 2500, 10.0f, 3100},  // braking distance 45 carries the stop position to 2545
      {0, 540, 2500, 10.0f, 3540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.mode} << " " << c.t << " " << c.v);
    period.direction_mode = c.mode;
    EXPECT_EQ(drv::init_cmd_modulo_move(&period, c.t, c.x, 0.0f, c.v, 1.0f), c.want);
  }
  // Through ParID 931 with the axis' period.
  spf().out_pos = 7250;
  spf().prof_pos = 7250;
  ASSERT_EQ(err(928, i32le(3600)), 0);
  ASSERT_EQ(err(930, {1}), 0);  // negative direction: back into the previous period
  ASSERT_EQ(err(931, move(100)), 0);
  EXPECT_EQ(read_i32(159), 100);
  EXPECT_EQ(read_i32(1417), 3700);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, 3700);
}

TEST_F(SgenCmd, AdjustedDecelerationStopsOnATargetInsideTheBrakingDistance) {
  ASSERT_EQ(err(164, f32le(100000.0f)), 0);  // basis deceleration 0.1 per cycle²
  ASSERT_EQ(err(169, speed(20000.0f)), 0);
  run(100);
  ASSERT_FLOAT_EQ(spf().out_speed, 20.0f);
  const int32_t pos = spf().out_pos;
  // Braking distance with 0.1: about 2000; with the axis' 0.5: about 400.
  ASSERT_EQ(err(1185, i32le(pos + 20 + 1000)), 0);
  EXPECT_FLOAT_EQ(g().par[drv::kSgenParBasis].dec_pos, 0.1f);  // restored
  EXPECT_GT(spf().dec_pos, 0.1f);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, pos + 20 + 1000);
  // Closer than the axis' braking distance: the axis limit, past the target
  // and back.
  ASSERT_EQ(err(169, speed(20000.0f)), 0);
  run(100);
  const int32_t pos2 = spf().out_pos;
  ASSERT_EQ(err(1185, i32le(pos2 + 100)), 0);
  EXPECT_FLOAT_EQ(spf().dec_pos, 0.5f);
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, pos2 + 100);
  // Only without an acceleration override.
  ASSERT_EQ(err(118, u16le(9000)), 0);
  const Answer a = w(1185, i32le(0));
  EXPECT_EQ(a.error(), drv::kErrParMissing);
  EXPECT_EQ(a.info(), 118u);
}

TEST_F(SgenCmd, CyclicSetValuesFollowTheirSources) {
  // Cyclic speed from an R4 source, without filter: set speed = source x tc.
  ASSERT_EQ(err(643, u16le(kUserR4)), 0);
  ASSERT_EQ(err(kUserR4, f32le(5000.0f)), 0);
  ASSERT_EQ(err(641, u16le(3)), 0);
  run(20);
  EXPECT_FLOAT_EQ(spf().out_speed, 5.0f);
  ASSERT_EQ(err(kUserR4, f32le(-2000.0f)), 0);
  run(30);
  EXPECT_FLOAT_EQ(spf().out_speed, -2.0f);
  // Mode 4 holds the position controller in following mode (its lag error
  // forced to zero) until the next start without it; without a prediction
  // time the position controller refuses it.
  const Answer refused = w(641, u16le(4));
  EXPECT_EQ(refused.error(), drv::kErrParMissing);
  EXPECT_EQ(refused.info(), static_cast<uint32_t>(parid::id::pctrl_prediction_time));
  ASSERT_EQ(err(parid::id::pctrl_prediction_time, f32le(0.002f)), 0);
  ASSERT_EQ(err(641, u16le(4)), 0);
  EXPECT_EQ(axis->pctrl.lag_mask, 0u);
  ASSERT_EQ(err(641, u16le(2)), 0);
  EXPECT_EQ(axis->pctrl.lag_mask, ~0u);
  ASSERT_EQ(err(191), 0);
  run_until_stopped();
  // Cyclic position from an integer source, extrapolated.
  ASSERT_EQ(err(780, u16le(kUserI4a)), 0);
  const int32_t start = spf().out_pos;
  ASSERT_EQ(err(kUserI4a, i32le(start)), 0);
  ASSERT_EQ(err(778, u16le(3)), 0);
  for (int i = 1; i <= 300; ++i) ASSERT_EQ(err(kUserI4a, i32le(start + 3 * i)), 0);
  EXPECT_NEAR(spf().out_pos, start + 900, 6);
  EXPECT_NEAR(spf().out_speed, 3.0f, 0.01f);
}

TEST_F(SgenCmd, PositionControllerSetValuesNeedTheirPrerequisites) {
  struct Case {
    uint8_t sw_mode;
    uint8_t cam_status;
    uint8_t ignore_switch;
    uint32_t missing;  // the last failing prerequisite
  };
  const Case cases[] = {{0, 0, 1, 128}, {1, 3, 1, 900}, {0, 3, 0, 459}, {1, 0, 0, 459}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    ASSERT_EQ(err(128, {c.sw_mode}), 0);
    axis->camaut[drv::kCamAutReal].status = c.cam_status;
    ASSERT_EQ(err(459, {c.ignore_switch}), 0);
    const Answer a = w(147, u16le(260));
    EXPECT_EQ(a.error(), drv::kErrParMissing);
    EXPECT_EQ(a.info(), c.missing);
  }
  axis->camaut[drv::kCamAutReal].status = 0;
  ASSERT_EQ(err(128, {1}), 0);
  ASSERT_EQ(err(459, {1}), 0);
  ASSERT_EQ(err(146, u16le(kUserI4b)), 0);
  ASSERT_EQ(err(kUserI4b, i32le(777)), 0);
  ASSERT_EQ(err(147, u16le(260)), 0);
  EXPECT_EQ(spf().out_pos, 777);
  EXPECT_EQ(err(146, u16le(kUserI4a)), drv::kErrMoveActive);
  EXPECT_EQ(err(147, u16le(260)), drv::kErrMoveActive);
}

TEST_F(SgenCmd, StopAfterTriggerIsConfiguredThroughItsGroup) {
  ASSERT_EQ(err(416, move(750, 21)), 0);
  EXPECT_EQ(read_i32(417), 750);
  EXPECT_EQ(read_i32(418), 21);
  EXPECT_EQ(err(416, move(100, 25)), drv::kErrTriggerEvent);
  EXPECT_EQ(read_i32(417), 750);
  // Mode 2: the latched trigger replaces the target.
  ASSERT_EQ(err(115, move(100000, 2)), 0);
  EXPECT_EQ(read_i32(419), 2);
  run(100);
  // Event 21 latches at the actual position of an axis at rest.
  const int32_t trigger_pos = spf().out_pos;
  axis->pctrl.act_int = trigger_pos;
  axis->pctrl.act_speed = 0.0f;
  ++axis->din.edge_time[drv::kEdgeTrig1Falling];
  ASSERT_GT(run_until_stopped(), 0);
  EXPECT_EQ(spf().out_pos, trigger_pos + 750);
  EXPECT_EQ(read_i32(1549), 100000 - (trigger_pos + 750));
}

// ---- event start ----

class SgenEventStart : public SgenCmd {
 protected:
  void SetUp() override {
    SgenCmd::SetUp();
    ASSERT_EQ(err(1016, u16le(kUserI4a)), 0);
    ASSERT_EQ(err(1017, u16le(kUserI4b)), 0);
    ASSERT_EQ(err(1018, u16le(kUserR4)), 0);
  }
  // The event source's value; the watch sees it in the same cycle.
  void event(int32_t value) { ASSERT_EQ(err(kUserI4a, i32le(value)), 0); }
};

TEST_F(SgenEventStart, ModesFireOnTheirEdges) {
  struct Case {
    uint16_t mode;
    std::vector<int32_t> events;  // one per cycle
    int starts;
  };
  // 0 -> non-0 edges: mode 1 fires once, mode 3 on every edge; mode 2 again
  // only once the movement has ended (the moves here take longer).
  const Case cases[] = {{1, {1, 0, 1, 0, 1}, 1}, {3, {1, 0, 1, 2, 0, 1}, 3}, {2, {1, 0, 1, 0, 1}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(err(191), 0);
    run_until_stopped();
    event(0);
    ASSERT_EQ(err(1019, u16le(168)), 0);
    ASSERT_EQ(err(kUserI4b, i32le(5000)), 0);
    ASSERT_EQ(err(1015, u16le(c.mode)), 0);
    EXPECT_EQ(read_i32(1020), 1) << "the status shows the start armed";
    const int32_t start = spf().out_pos;
    for (const int32_t e : c.events) event(e);
    EXPECT_EQ(g().abs_target - start, 5000 * c.starts);
    EXPECT_EQ(read_i32(1020), c.mode == 1 ? 0 : 1);
  }
  // Mode 2 fires again after the movement has ended.
  run_until_stopped();
  const int32_t before = g().abs_target;
  event(0);
  event(1);
  EXPECT_EQ(g().abs_target, before + 5000);
}

TEST_F(SgenEventStart, CommandsTakeTheirValueFromTheSourceOfTheirKind) {
  ASSERT_EQ(err(kUserR4, f32le(12000.0f)), 0);
  ASSERT_EQ(err(1019, u16le(169)), 0);
  ASSERT_EQ(err(1015, u16le(1)), 0);
  event(7);
  EXPECT_EQ(g().move_type, drv::kMovePositive);
  EXPECT_FLOAT_EQ(read_f32(161), 12000.0f);
  run(100);
  EXPECT_FLOAT_EQ(spf().out_speed, 12.0f);
  // Torque control on.
  ASSERT_EQ(err(1019, u16le(1380)), 0);
  ASSERT_EQ(err(1015, u16le(1)), 0);
  event(0);
  event(3);
  EXPECT_EQ(axis->tctrl.state, drv::kTctrlActive);
  EXPECT_EQ(g().common.ev.armed, 0);
}

TEST_F(SgenEventStart, ARefusedCommandGoesIntoTheErrorFifoAndDisarms) {
  ASSERT_EQ(err(1019, u16le(115)), 0);
  ASSERT_EQ(err(1015, u16le(3)), 0);
  axis->pctrl.state = 0;
  event(1);
  EXPECT_EQ(fifo_numbers(), std::vector<uint16_t>{drv::kErrPctrlInactive});
  EXPECT_EQ(g().common.ev.armed, 0);
  axis->pctrl.state = 4;
  event(0);
  event(1);
  EXPECT_EQ(g().state, drv::kSgenStopped);
  // Mode 0 leaves the cyclic list.
  ASSERT_EQ(err(1015, u16le(0)), 0);
  EXPECT_EQ(g().common.ev.el.function, nullptr);
}

}  // namespace
