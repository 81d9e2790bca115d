// The identification's common part on a started drive, driven through the
// drive's ParID message protocol: the start dispatcher's answers for the
// modes, sub-modes and controller states (every run the firmware does not
// build yet refuses its start with 7100), the abort while idle, the ranges
// of the identification ParIDs, the start values, and the internal ParID
// writes of a run.
#include "drive/ident/pident.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/ident/siggen.h"
#include "drive/ident/typeplate.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint32_t kNone = 0xFFFFFFFF;  // the mode is not written

bool has(const std::vector<uint16_t>& v, uint16_t e) { return std::find(v.begin(), v.end(), e) != v.end(); }

// The default cell's closed loop with the controller on; the cases that
// need it off switch it off.
class IdentStart : public drvtest::ClosedLoopDrive {
 protected:
  const drv::PidentState& pi() const { return axis->pident; }
  void select(uint32_t mode, uint32_t sub) {
    if (mode != kNone) {
      ASSERT_EQ(err(id::ident_mode, Bytes{static_cast<uint8_t>(mode)}), 0);
    }
    ASSERT_EQ(err(id::ident_sub_mode, u32le(sub)), 0);
  }
  drvtest::Answer command(uint16_t c) { return cwrite(id::ident_cmd, u16le(c)); }
  void controller_off() {
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOff)), 0);
    for (int i = 0; i < 1000 && (read_u32(id::status_cyclic_bits) & 0x100u) != 0; ++i) cycle();
    ASSERT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  }
};

struct StartCase {
  const char* name;
  bool controller_on;
  uint32_t mode;
  uint32_t sub;
  uint16_t error;  // the start's answer
  uint32_t info;
  uint32_t flags;  // ParID 1126 afterwards
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Refused before the run begins (nothing changes: 1126 stays 0), or begun
// and ended as a failed start (1126 bit 1): never with 10100, never active.
constexpr uint32_t kUnchanged = 0;
constexpr uint32_t kFailed = drv::kPidentFlagAbortError;
constexpr uint16_t kNotSupported = drv::kErrIdentNotSupported;
constexpr uint16_t kSubMode = drv::kErrIdentSubMode;

const StartCase kStartCases[] = {
    {"ModeNeverWritten", false, kNone, 0, drv::kErrOutsideRange, id::ident_mode, kFailed},
    {"Mode1ControllerOn", true, 1, 0, drv::kErrControllerOn, id::ident_cmd, kUnchanged},
    {"Mode30Sub35ControllerOn", true, 30, 35, drv::kErrControllerOn, id::ident_cmd, kUnchanged},
    {"Mode40Sub10ControllerOn", true, 40, 10, kNotSupported, 0, kFailed},
    {"Mode40Sub11ControllerOn", true, 40, 11, drv::kErrControllerOn, id::ident_cmd, kUnchanged},
    {"Mode60ControllerOnNotReferenced", true, 60, 0, drv::kErrNotReferenced, 0, kFailed},
    {"Mode70Sub1ControllerOn", true, 70, 1, drv::kErrParMissing, id::ident_sub_mode, kFailed},
    {"Mode10Sub10ControllerOn", true, 10, 10, drv::kErrControllerOn, id::ident_cmd, kUnchanged},
    {"Mode40Sub10", false, 40, 10, kNotSupported, 0, kFailed},
    {"Mode40Sub11", false, 40, 11, kNotSupported, 0, kFailed},
    {"Mode40Sub12", false, 40, 12, kSubMode, 0, kFailed},
    {"Mode10Sub13", false, 10, 13, kSubMode, 0, kFailed},
    {"Mode10Sub22", false, 10, 22, kSubMode, 0, kFailed},
    {"Mode10Sub35", false, 10, 35, kSubMode, 0, kFailed},
    {"Mode20Sub11", false, 20, 11, kSubMode, 0, kFailed},
    // The ripple measurement refuses a start without its speed (ParID 878).
    {"IsqRipple", false, 5, 0, drv::kErrOutsideRange, id::ident_speed, kFailed},
    {"Mode10Sub20", false, 10, 20, drv::kErrOutsideRange, id::ident_speed, kFailed},
    {"Mode10Sub21", false, 10, 21, drv::kErrOutsideRange, id::ident_speed, kFailed},
    {"Mode10Sub23", false, 10, 23, drv::kErrOutsideRange, id::ident_speed, kFailed},
    {"Mode10Sub24", false, 10, 24, drv::kErrOutsideRange, id::ident_speed, kFailed},
    // The runs of modules not built yet. (The inverter characteristic, modes
    // 3 and 20/10, runs: its runs are the motor identification's tests.)
    {"MotorIdentificationTypePlateNotGiven", false, 1, 0, drv::kErrIdentParMissing, id::ident_motor_type, kFailed},
    {"TypePlateNotGiven", false, 2, 0, drv::kErrIdentParMissing, id::ident_motor_type, kFailed},
    {"Mode10Sub10TypePlateNotGiven", false, 10, 10, drv::kErrIdentParMissing, id::ident_motor_type, kFailed},
    {"Mode10Sub11TypePlateNotGiven", false, 10, 11, drv::kErrIdentParMissing, id::ident_motor_type, kFailed},
    {"Mode30Sub0", false, 30, 0, drv::kErrParMissing, id::ident_sub_mode, kFailed},
    {"Mode30Sub32NotReferenced", false, 30, 32, drv::kErrNotReferenced, 0, kFailed},
    {"Mode60NotReferenced", false, 60, 0, drv::kErrNotReferenced, 0, kFailed},
    {"Mode70Sub1", false, 70, 1, drv::kErrParMissing, id::ident_sub_mode, kFailed},
};

class IdentStartCases : public IdentStart, public ::testing::WithParamInterface<StartCase> {};

TEST_P(IdentStartCases, Answer) {
  const StartCase& c = GetParam();
  if (!c.controller_on) {
    ASSERT_NO_FATAL_FAILURE(controller_off());
  }
  ASSERT_NO_FATAL_FAILURE(select(c.mode, c.sub));
  const drvtest::Answer a = command(drv::kPidentCmdStart);
  EXPECT_EQ(a.error(), c.error);
  EXPECT_EQ(a.info(), c.info);
  EXPECT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(read_u32(id::ident_state_bits), c.flags);
  EXPECT_FALSE(has(fifo_errors(), drv::kErrIdentQuality));
  EXPECT_EQ(pi().mode, c.mode == kNone ? 0 : c.mode);
  // The loop goes on as it was.
  cycle();
  EXPECT_EQ((read_u32(id::status_cyclic_bits) & 0x100u) != 0, c.controller_on);
}

INSTANTIATE_TEST_SUITE_P(Modes, IdentStartCases, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

// An abort while no run is active shows in 1126 until the next start, which
// clears it; a failed start's bit goes with the abort.
TEST_F(IdentStart, AnAbortWhileIdleShowsUntilTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(controller_off());
  ASSERT_NO_FATAL_FAILURE(select(40, 11));
  ASSERT_EQ(command(drv::kPidentCmdStart).error(), kNotSupported);
  ASSERT_EQ(read_u32(id::ident_state_bits), kFailed);
  for (const uint16_t abort : {drv::kPidentCmdAbort, drv::kPidentCmdAbort2}) {
    EXPECT_EQ(command(abort).error(), 0);
    EXPECT_EQ(read_u32(id::ident_state_bits), drv::kPidentFlagAbortCmd);
    cycle();
    EXPECT_EQ(read_u32(id::ident_state_bits), drv::kPidentFlagAbortCmd);
  }
  EXPECT_EQ(command(drv::kPidentCmdContinue).error(), 0);
  EXPECT_EQ(pi().continue_request, 1u);
  EXPECT_EQ(command(drv::kPidentCmdStart2).error(), kNotSupported);
  EXPECT_EQ(read_u32(id::ident_state_bits), kFailed);
  EXPECT_EQ(pi().continue_request, 0u);
  EXPECT_EQ(pi().command, drv::kPidentCmdStart2);
  EXPECT_EQ(read_u32(id::ident_state), 0u);
}

// The internal writes run a ParID's handler without the protocol's
// attribute checks, and a refusal reaches only resp_error_no.
TEST_F(IdentStart, InternalWritesRunTheHandlers) {
  // Not writable while the controller is on through the protocol...
  EXPECT_EQ(err(id::ident_switch_freq, f32le(10000.0f)), drv::kErrControllerOn);
  EXPECT_EQ(drv::prdwr_r4(id::ident_switch_freq, 10000.0f), 0);
  EXPECT_EQ(pi().f_switch, 10000.0f);
  // ...and refused by its handler in range.
  EXPECT_EQ(drv::prdwr_r4(id::ident_switch_freq, 15000.0f), drv::kErrOutsideRange);
  EXPECT_EQ(drv::resp_error_no, drv::kErrOutsideRange);
  EXPECT_EQ(pi().f_switch, 10000.0f);
  EXPECT_EQ(drv::prdwr_r4(id::siggen_amplitude, std::numeric_limits<float>::quiet_NaN()), drv::kErrInvalidFloat);
  EXPECT_EQ(axis->siggen.sg_amplitude, 0.0f);
  EXPECT_EQ(drv::prdwr_r4(id::siggen_output, 1.0f), drv::kErrReadOnly);
  EXPECT_EQ(drv::prdwr_r4(0x7800, 1.0f), drv::kErrInvalidParId);
  // Each width.
  EXPECT_EQ(drv::prdwr_ui1(id::siggen_prbs_order, 4), 0);
  EXPECT_EQ(axis->siggen.sg_prbs_order, 4u);
  EXPECT_EQ(drv::prdwr_ui2(id::ident_exc_type, 2), 0);
  EXPECT_EQ(pi().exc_type, 2u);
  EXPECT_EQ(drv::prdwr_ui4(id::ident_method_mask, 0x12345678), 0);
  EXPECT_EQ(pi().method_mask, 0x12345678u);
  EXPECT_EQ(drv::prdwr_ui1(id::siggen_type, drv::kSigGenPrbs), 0);
  EXPECT_EQ(axis->sched.ident_tune, &drv::signalgen);
  EXPECT_EQ(drv::prdwr_ui1(id::siggen_type, drv::kSigGenOff), 0);
  EXPECT_EQ(axis->sched.ident_tune, &drv::drv_empty_fct);
  // The two-value form: a relative move of 2000 units, mode 0.
  const float start = position();
  EXPECT_EQ(drv::prdwr_i4ui1(id::basis_start_rel, 2000, 0), 0);
  run(1.0f);
  EXPECT_NEAR(position() - start, 2000.0f, 1.0f);
  EXPECT_TRUE(fifo_errors().empty());
}

// The identification's ParIDs on a drive just started (PLC simulation,
// controller off).
class IdentPars : public drvtest::EncoderDrive {
 protected:
  const drv::PidentState& pi() const { return axis->pident; }
};

TEST_F(IdentPars, StartValues) {
  EXPECT_EQ(read_u32(id::ident_switch_freq), std::bit_cast<uint32_t>(5000.0f));
  EXPECT_EQ(read_u32(id::ident_motor_phase), 1u);
  for (const uint16_t p : {id::ident_mode, id::ident_state, id::ident_state_bits, id::ident_quality,
                           id::ident_error_bits, id::ident_step, id::ident_sub_mode, id::ident_exc_start_freq,
                           id::ident_exc_stop_freq, id::ident_exc_duration, id::ident_exc_type,
                           id::ident_exc_act_freq, id::ident_move_distance})
    EXPECT_EQ(read_u32(p), 0u) << p;
  EXPECT_EQ(axis->sched.ident_tune, &drv::drv_empty_fct);
  EXPECT_EQ(axis->sched.tune_trace, &drv::drv_empty_fct);
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
}

// A start in PLC simulation mode answers 1030 and changes nothing.
TEST_F(IdentPars, AStartInPlcSimulationIsRefused) {
  ASSERT_EQ(axis->sched.plc_simulation, 1);
  ASSERT_EQ(err(id::ident_mode, Bytes{40}), 0);
  ASSERT_EQ(err(id::ident_sub_mode, u32le(11)), 0);
  const drvtest::Answer a = cwrite(id::ident_cmd, u16le(drv::kPidentCmdStart));
  EXPECT_EQ(a.error(), drv::kErrPlcSimulation);
  EXPECT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(read_u32(id::ident_state_bits), 0u);
  EXPECT_TRUE(fifo_errors().empty());
}

// Each ParID's range: a refused value answers its error and leaves the
// value as it was; an accepted one reads back.
TEST_F(IdentPars, Ranges) {
  constexpr uint32_t kUnits = 10000;  // per load revolution: 1306 allows 50 revolutions
  ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(kUnits)), 0);
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    uint16_t parid;
    Bytes value;
    uint16_t error;  // 0: accepted
    uint32_t info;
  };
  const Case cases[] = {
      {"973 5000", id::ident_switch_freq, f32le(5000.0f), 0, 0},
      {"973 10000", id::ident_switch_freq, f32le(10000.0f), 0, 0},
      {"973 20000", id::ident_switch_freq, f32le(20000.0f), 0, 0},
      {"973 15000", id::ident_switch_freq, f32le(15000.0f), drv::kErrOutsideRange, 0},
      {"973 20000.002", id::ident_switch_freq, f32le(20000.002f), drv::kErrOutsideRange, 0},
      {"973 0", id::ident_switch_freq, f32le(0.0f), drv::kErrOutsideRange, 0},
      {"973 NaN", id::ident_switch_freq, f32le(kNaN), drv::kErrOutsideRange, 0},
      {"1306 50 revolutions", id::ident_move_distance, i32le(50 * kUnits), 0, 0},
      {"1306 one more", id::ident_move_distance, i32le(50 * kUnits + 1), drv::kErrOutsideRange, 0},
      {"1306 -50 revolutions", id::ident_move_distance, i32le(-50 * static_cast<int32_t>(kUnits)), 0, 0},
      {"1306 one less", id::ident_move_distance, i32le(-50 * static_cast<int32_t>(kUnits) - 1), drv::kErrOutsideRange, 0},
      {"1306 the smallest i32", id::ident_move_distance, i32le(std::numeric_limits<int32_t>::min()), drv::kErrOutsideRange, 0},
      {"995 70", id::ident_mode, Bytes{70}, 0, 0},
      {"995 4", id::ident_mode, Bytes{4}, drv::kErrOutsideRange, 0},
      {"995 0", id::ident_mode, Bytes{0}, drv::kErrOutsideRange, 0},
      {"995 255", id::ident_mode, Bytes{255}, drv::kErrOutsideRange, 0},
      {"997 300", id::ident_cmd, u16le(300), drv::kErrOutsideRange, 0},
      {"1124 2", id::ident_exc_type, u16le(2), 0, 0},
      {"1124 3", id::ident_exc_type, u16le(3), drv::kErrAboveMaxU, 2},
      {"1121 -3.5", id::ident_exc_start_freq, f32le(-3.5f), 0, 0},
      {"1121 NaN", id::ident_exc_start_freq, f32le(kNaN), drv::kErrInvalidFloat, 0},
      {"1122 inf", id::ident_exc_stop_freq, f32le(kInf), drv::kErrInvalidFloat, 0},
      {"1123 -inf", id::ident_exc_duration, f32le(-kInf), drv::kErrInvalidFloat, 0},
      {"1610 2.5", id::ident_tune_torque_meas_duration, f32le(2.5f), 0, 0},
      {"1610 NaN", id::ident_tune_torque_meas_duration, f32le(kNaN), drv::kErrInvalidFloat, 0},
      {"1611", id::ident_tune_result1, f32le(1.0f), drv::kErrInvalidParId, 0},
      {"1616", id::ident_tune_result6, f32le(1.0f), drv::kErrInvalidParId, 0},
      {"1125 any", id::ident_sub_mode, u32le(0xDEADBEEF), 0, 0},
      {"1280 any", id::ident_method_mask, u32le(0x3FF), 0, 0},
      {"998 read-only", id::ident_quality, f32le(100.0f), drv::kErrReadOnly, 0},
      {"1126 read-only", id::ident_state_bits, u32le(1), drv::kErrReadOnly, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = read_u32(c.parid == id::ident_cmd ? id::ident_mode : c.parid);
    const drvtest::Answer a = cwrite(c.parid, c.value);
    EXPECT_EQ(a.error(), c.error);
    if (c.error != 0) {
      EXPECT_EQ(a.info(), c.info);
    }
    if (c.parid == id::ident_cmd) continue;  // write-only
    uint32_t written = 0;
    for (size_t k = 0; k < c.value.size() && k < 4; ++k) written |= uint32_t{c.value[k]} << (8 * k);
    EXPECT_EQ(read_u32(c.parid), c.error == 0 ? written : before);
  }
  EXPECT_EQ(pi().f_switch, 20000.0f);
  EXPECT_EQ(pi().move_distance, -50 * static_cast<int32_t>(kUnits));
}

}  // namespace
