// Motor data from type-plate values on the default cell's closed loop with
// the controller off, driven through the drive's ParID protocol: the
// stand-alone run (mode 2, or 10 with sub-mode 11) for induction and
// synchronous motors against double-precision references
// (typeplate_reference.py prints them), every impossible type plate, every
// value the start finds missing, the given-bits and the ranges of the
// type-plate ParIDs, and the first method of a motor identification.
#include "drive/ident/typeplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "closed_loop_drive.h"
#include "drive/ident/pident.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

struct Value {
  uint16_t parid;
  double value;
};
using Values = std::vector<Value>;

bool has(const std::vector<uint16_t>& v, uint16_t e) { return std::find(v.begin(), v.end(), e) != v.end(); }

// The ParIDs read and written as integers; every other one is an f32.
bool integer_parid(uint16_t parid) {
  return parid == id::ident_motor_type || parid == id::ident_motor_pole_pairs || parid == id::ident_motor_phase ||
         parid == id::motor_type || parid == id::motor_pole_pairs;
}

class TypePlate : public drvtest::ClosedLoopDrive {
 protected:
  void SetUp() override {
    ClosedLoopDrive::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOff)), 0);
    for (int i = 0; i < 1000 && (read_u32(id::status_cyclic_bits) & 0x100u) != 0; ++i) cycle();
    ASSERT_EQ(read_u32(id::status_cyclic_bits) & 0x100u, 0u);
  }
  static Bytes encode(uint16_t parid, double v) {
    if (parid == id::ident_motor_type) return u16le(static_cast<uint16_t>(v));
    if (integer_parid(parid)) return Bytes{static_cast<uint8_t>(v)};
    return f32le(static_cast<float>(v));
  }
  void give(const Values& values) {
    for (const Value& v : values) ASSERT_EQ(err(v.parid, encode(v.parid, v.value)), 0) << v.parid;
  }
  drvtest::Answer start(uint8_t mode = 2, uint32_t sub = 0) {
    EXPECT_EQ(err(id::ident_mode, Bytes{mode}), 0);
    EXPECT_EQ(err(id::ident_sub_mode, u32le(sub)), 0);
    return cwrite(id::ident_cmd, u16le(drv::kPidentCmdStart));
  }
  // What the background task does once: the calculation in the slot.
  void background() {
    drv::glax = axis;
    axis->background_hook();
    drv::glax = axis;
  }
  double value(uint16_t parid) {
    const uint32_t raw = read_u32(parid);
    return integer_parid(parid) ? raw : std::bit_cast<float>(raw);
  }
  const drv::PimotTypePlate& tp() const { return axis->pimot; }
};

// ---- the stand-alone run ----

struct RunCase {
  const char* name;
  Values given;
  Values expected;  // from typeplate_reference.py
  double sigma;     // the induction motor's leakage coefficient
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

const RunCase kRunCases[] = {
    {"InductionWithPowerFactor",
     {{975, 1}, {986, 10.0}, {977, 400.0}, {979, 1450.0}, {989, 0.82}, {976, 2}, {1283, 100.0}},
     {{30, 1}, {47, 2}, {48, 400}, {57, 10}, {50, 1450}, {51, 2900}, {56, 10}, {60, 1.11747604}, {76, 1.11747604},
      {78, 0.157076882}, {61, 0.00729236673}, {77, 0.00729236673}, {79, 4.2426408}, {58, 49.0827889},
      {53, 34.6017778}, {54, 186.849607}, {49, 0}, {63, 0}, {989, 0.82}, {990, 50.75}, {972, 50},
      {55, 3.82112714}, {52, 34.6017778}, {59, 5.266169}},
     0.0867632003},
    {"InductionWithoutPowerFactor",
     {{975, 1}, {986, 10.0}, {977, 400.0}, {979, 1450.0}, {988, 4.0}, {990, 50.0}, {976, 2}, {980, 3000.0},
      {985, 12.0}},
     {{30, 1}, {47, 2}, {48, 400}, {57, 10}, {50, 1450}, {51, 3000}, {56, 12}, {60, 0.780797213}, {76, 0.780797213},
      {78, 0.170839892}, {61, 0.00686037237}, {77, 0.00686037237}, {79, 4}, {58, 52.9757567}, {53, 36.1277893},
      {54, 208.227159}, {49, 0}, {63, 0}, {989, 0.84}, {990, 50}, {972, 50}, {55, 3.94186498}, {52, 36.1277893},
      {59, 0}},
     0.0757223987},
    {"InductionWithoutPolePairs",
     {{975, 1}, {986, 7.5}, {977, 380.0}, {979, 960.0}, {989, 0.78}, {990, 50.0}, {981, 40.0}, {974, 1.5}},
     {{30, 1}, {47, 3}, {48, 380}, {57, 7.5}, {50, 960}, {51, 1920}, {56, 7.5}, {60, 1.19342232}, {76, 1.19342232},
      {78, 0.178821715}, {61, 0.0107445112}, {77, 0.0107445112}, {79, 3.51781191}, {58, 32.1307676},
      {53, 35.3755526}, {54, 170.567839}, {49, 0}, {63, 0}, {989, 0.78}, {990, 50}, {972, 50}, {55, 5.3406568},
      {52, 40}, {59, 1.5}},
     0.110146357},
    {"SynchronousWithTorqueConstant",
     {{975, 2}, {986, 5.0}, {977, 400.0}, {979, 3000.0}, {976, 3}, {982, 6.0}, {983, 18.0}, {987, 15.0}, {984, 1.3},
      {1283, 4.0}},
     {{30, 2}, {47, 3}, {48, 400}, {57, 5}, {50, 3000}, {51, 6000}, {56, 5}, {53, 6}, {54, 18}, {58, 15}, {55, 1.3},
      {49, 78.598}, {990, 150}, {61, 0.06917687}, {60, 10.9872886}, {52, 6}, {59, 0.5266169}},
     0.0},
    {"SynchronousWithoutTorqueConstant",
     {{975, 2}, {986, 5.0}, {977, 400.0}, {979, 3000.0}, {976, 3}, {982, 6.0}, {983, 18.0}, {987, 15.0}, {978, 70.0}},
     {{30, 2}, {47, 3}, {48, 400}, {57, 5}, {50, 3000}, {51, 6000}, {56, 5}, {53, 6}, {54, 18}, {58, 15}, {55, 1.2},
      {49, 70}, {990, 150}, {61, 0.0705867907}, {60, 13.8247695}, {52, 6}, {59, 0}},
     0.0},
};

class TypePlateRun : public TypePlate, public ::testing::WithParamInterface<RunCase> {};

TEST_P(TypePlateRun, TheMotorDataAreTheTypePlatesMotor) {
  const RunCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(give(c.given));
  const uint32_t given = tp().given;
  // Mode 10 with sub-mode 11 is the same run as mode 2: the synchronous
  // motors start with it.
  const bool sub_mode = c.given[0].value == 2;
  const drvtest::Answer a = sub_mode ? start(10, 11) : start(2);
  ASSERT_EQ(a.error(), 0) << a.info();
  EXPECT_EQ(read_u32(id::ident_state), 1u);
  EXPECT_EQ(read_u32(id::ident_motor_status), drv::kPimotActive);
  ASSERT_EQ(axis->background_hook, &drv::pimot_calculation);
  cycle();
  background();
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  EXPECT_EQ(value(id::ident_quality), 100.0);
  EXPECT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(read_u32(id::ident_motor_status), 0u);
  EXPECT_EQ(read_u32(id::ident_error_bits), 0u);
  EXPECT_FALSE(has(fifo_errors(), drv::kErrIdentQuality));
  for (const Value& e : c.expected) {
    SCOPED_TRACE("ParID " + std::to_string(e.parid));
    EXPECT_NEAR(value(e.parid), e.value, 1e-4 * std::fabs(e.value) + 1e-7);
  }
  const drv::MotorData& m = axis->motor.active;
  EXPECT_EQ(m.kind, c.given[0].value == 1 ? drv::kMotorKindInduction : drv::kMotorKindSynchronous);
  if (c.sigma != 0.0) {
    EXPECT_NEAR(m.leakage, c.sigma, 1e-4 * c.sigma);
  }
  // The write-backs into 989, 990 and 972 leave the bits as the user set them.
  EXPECT_EQ(tp().given, given);
  // The simulated plant is the new motor: the controller's motor values
  // come from the new data.
  EXPECT_EQ(axis->ctrl.pole_pairs, static_cast<float>(m.pole_pairs));
  const float r = m.kind == drv::kMotorKindInduction ? m.stator_res : 0.5f * m.stator_res;
  EXPECT_FLOAT_EQ(axis->ctrl.plant_r, r);
  EXPECT_EQ(axis->motor.active.simulation, 1);
}

INSTANTIATE_TEST_SUITE_P(Motors, TypePlateRun, ::testing::ValuesIn(kRunCases),
                         [](const ::testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

// ---- impossible type plates ----

const Values kInduction = {{975, 1}, {986, 10.0}, {977, 400.0}, {979, 1450.0}, {976, 2}};
const Values kSynchronous = {{975, 2}, {986, 5.0}, {977, 400.0}, {979, 3000.0}, {976, 3}, {982, 6.0}, {983, 18.0}, {987, 15.0}};

Values with(Values base, const Values& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

struct FailCase {
  const char* name;
  Values given;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

const FailCase kFailCases[] = {
    {"PowerFactorOne", with(kInduction, {{989, 1.0}})},
    {"PowerFactorOneFromATinyMagnetisingCurrent", with(kInduction, {{988, 1e-4}})},
    {"PowerFactorZeroFromTheMagnetisingCurrent", with(kInduction, {{988, 10.0}})},
    {"NoSlip", {{975, 1}, {986, 10.0}, {977, 400.0}, {979, 1500.0}, {976, 2}, {989, 0.8}, {990, 50.0}}},
    {"NegativeSlip", with(kInduction, {{989, 0.8}, {990, 40.0}})},
    {"NoPolePairs", {{975, 1}, {986, 10.0}, {977, 400.0}, {979, 3500.0}, {989, 0.8}, {990, 50.0}}},
    {"MorePolePairsThanTheMotorDataHold", {{975, 1}, {986, 10.0}, {977, 400.0}, {979, 1.0}, {989, 0.8}, {990, 5000.0}}},
    {"LeakageAboveOne", with(kInduction, {{989, 0.2}})},
    {"PeakCurrentBelowTheMagnetisingCurrent", with(kInduction, {{989, 0.82}, {987, 2.0}})},
    {"BackEmfAbovePhaseVoltage", with(kSynchronous, {{984, 10.0}})},
    {"BackEmfFromTheRatedTorqueAbovePhaseVoltage", with(kSynchronous, {{982, 60.0}})},
};

class TypePlateFails : public TypePlate, public ::testing::WithParamInterface<FailCase> {};

TEST_P(TypePlateFails, TheOldMotorStaysAndTheRunEndsWith10100) {
  ASSERT_NO_FATAL_FAILURE(give(GetParam().given));
  std::vector<uint8_t> before(sizeof(drv::MotorData));
  std::memcpy(before.data(), &axis->motor.active, before.size());
  const float plant_r = axis->ctrl.plant_r;
  ASSERT_EQ(start().error(), 0);
  background();
  EXPECT_EQ(value(id::ident_quality), 0.0);
  EXPECT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(read_u32(id::ident_error_bits) & drv::kPidentErrTypePlate, drv::kPidentErrTypePlate);
  EXPECT_EQ(read_u32(id::ident_motor_status), drv::kPimotMethodFailed);
  EXPECT_TRUE(has(fifo_errors(), drv::kErrIdentQuality));
  EXPECT_EQ(std::memcmp(before.data(), &axis->motor.active, before.size()), 0);
  EXPECT_EQ(axis->ctrl.plant_r, plant_r);
}

INSTANTIATE_TEST_SUITE_P(Impossible, TypePlateFails, ::testing::ValuesIn(kFailCases),
                         [](const ::testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

// Another calculation holds the background slot: the run waits for it, and
// an abort ends it there.
void other_calculation() {}

TEST_F(TypePlate, ARunWaitsForTheBackgroundSlot) {
  ASSERT_NO_FATAL_FAILURE(give(kRunCases[3].given));
  axis->background_hook = &other_calculation;
  ASSERT_EQ(start().error(), 0);
  for (int i = 0; i < 5; ++i) cycle();
  EXPECT_EQ(axis->background_hook, &other_calculation);
  EXPECT_EQ(read_u32(id::ident_state), 1u);
  axis->background_hook = &drv::drv_empty_fct;
  cycle();
  ASSERT_EQ(axis->background_hook, &drv::pimot_calculation);
  background();
  EXPECT_EQ(value(id::ident_quality), 100.0);
  EXPECT_EQ(read_u32(id::ident_state), 0u);

  axis->background_hook = &other_calculation;
  ASSERT_EQ(start().error(), 0);
  cycle();
  ASSERT_EQ(err(id::ident_cmd, u16le(drv::kPidentCmdAbort)), 0);
  cycle();
  EXPECT_EQ(read_u32(id::ident_state), 0u);
  EXPECT_EQ(read_u32(id::ident_motor_status), 0u);
  EXPECT_EQ(axis->background_hook, &other_calculation);
  EXPECT_EQ(axis->pimot.wait_el.function, nullptr);
  EXPECT_FALSE(has(fifo_errors(), drv::kErrIdentQuality));
  axis->background_hook = &drv::drv_empty_fct;
}

// ---- missing values ----

// Each line gives one value more; the start names the first one missing
// (0: the run starts).
TEST_F(TypePlate, TheStartNamesTheFirstMissingValueInItsOrder) {
  struct Step {
    Value give;
    uint16_t missing;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{{986, 10.0}, 975}, {{975, 1}, 977}, {{977, 400.0}, 979}, {{979, 1450.0}, 989}, {{988, 4.0}, 990},
       {{976, 2}, 0}},
      {{{975, 1}, 986}, {{986, 10.0}, 977}, {{977, 400.0}, 979}, {{979, 1450.0}, 989}, {{989, 0.8}, 990},
       {{990, 50.0}, 0}},
      {{{975, 2}, 986}, {{986, 5.0}, 977}, {{977, 400.0}, 979}, {{979, 3000.0}, 976}, {{976, 3}, 982},
       {{982, 6.0}, 983}, {{983, 18.0}, 987}, {{987, 15.0}, 0}},
  };
  for (const std::vector<Step>& sequence : sequences) {
    ASSERT_EQ(err(id::ident_mode, Bytes{10}), 0);
    ASSERT_EQ(err(id::ident_sub_mode, u32le(0)), 0);  // nothing given
    for (const Step& s : sequence) {
      SCOPED_TRACE("after " + std::to_string(s.give.parid));
      ASSERT_NO_FATAL_FAILURE(give({s.give}));
      ASSERT_EQ(drv::pi_check_motor_para(), s.missing);
      if (s.missing == 0) continue;
      const drvtest::Answer a = start(10, 11);
      EXPECT_EQ(a.error(), drv::kErrIdentParMissing);
      EXPECT_EQ(a.info(), s.missing);
      EXPECT_EQ(read_u32(id::ident_state_bits), drv::kPidentFlagAbortError);
      EXPECT_EQ(read_u32(id::ident_motor_status), drv::kPimotActive | drv::kPimotMethodFailed);
      EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
      EXPECT_FALSE(has(fifo_errors(), drv::kErrIdentQuality));
    }
  }
}

// ---- given-bits and ranges ----

TEST_F(TypePlate, GivenBitsFollowWhatWasStored) {
  ASSERT_NO_FATAL_FAILURE(give({{976, 4}, {977, 230.0}}));
  EXPECT_EQ(tp().given, drv::kTpPolePairs | drv::kTpRatedVolt);
  // 976 = 0 answers 1002 and keeps the previous count and its bit.
  const drvtest::Answer zero = cwrite(id::ident_motor_pole_pairs, Bytes{0});
  EXPECT_EQ(zero.error(), drv::kErrOutsideRange);
  EXPECT_EQ(value(id::ident_motor_pole_pairs), 4.0);
  // A refused value is not stored and keeps its bit.
  EXPECT_EQ(err(id::ident_motor_rated_volt, f32le(std::numeric_limits<float>::quiet_NaN())), drv::kErrInvalidFloat);
  EXPECT_EQ(value(id::ident_motor_rated_volt), 230.0);
  EXPECT_EQ(tp().given, drv::kTpPolePairs | drv::kTpRatedVolt);
  // 989 and 990 take 0 .. 2^-23 and count it as not given.
  EXPECT_EQ(err(id::ident_motor_active_power_factor, f32le(0.8f)), 0);
  EXPECT_EQ(err(id::ident_motor_rated_freq, f32le(50.0f)), 0);
  EXPECT_EQ(tp().given & (drv::kTpPowerFactor | drv::kTpRatedFreq), drv::kTpPowerFactor | drv::kTpRatedFreq);
  EXPECT_EQ(err(id::ident_motor_active_power_factor, f32le(1.1920929e-7f)), 0);
  EXPECT_EQ(err(id::ident_motor_rated_freq, f32le(0.0f)), 0);
  EXPECT_EQ(value(id::ident_motor_active_power_factor), 1.1920929e-7f);
  EXPECT_EQ(tp().given & (drv::kTpPowerFactor | drv::kTpRatedFreq), 0u);
  EXPECT_EQ(err(id::ident_motor_active_power_factor, f32le(1.2e-7f)), 0);
  EXPECT_EQ(tp().given & drv::kTpPowerFactor, drv::kTpPowerFactor);
  // Sub-mode 0 clears the bits only in mode 10; the values stay.
  ASSERT_EQ(err(id::ident_mode, Bytes{2}), 0);
  ASSERT_EQ(err(id::ident_sub_mode, u32le(0)), 0);
  EXPECT_NE(tp().given, 0u);
  ASSERT_EQ(err(id::ident_mode, Bytes{10}), 0);
  ASSERT_EQ(err(id::ident_sub_mode, u32le(0)), 0);
  EXPECT_EQ(tp().given, 0u);
  EXPECT_EQ(value(id::ident_motor_rated_volt), 230.0);
  EXPECT_EQ(start(10, 11).info(), id::ident_motor_type);
}

TEST_F(TypePlate, Ranges) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    uint16_t parid;
    Bytes value;
    uint16_t error;
    uint32_t info;
  };
  const Case cases[] = {
      {975, u16le(0), drv::kErrBelowMinU, 1},
      {975, u16le(3), drv::kErrAboveMaxU, 2},
      {976, Bytes{255}, 0, 0},
      {991, Bytes{0}, drv::kErrBelowMinU, 1},
      {991, Bytes{4}, drv::kErrAboveMaxU, 3},
      {991, Bytes{3}, 0, 0},
      {977, f32le(0.0f), drv::kErrBelowMinFl, std::bit_cast<uint32_t>(1.1920929e-7f)},
      {979, f32le(-1.0f), drv::kErrBelowMinFl, std::bit_cast<uint32_t>(1.1920929e-7f)},
      {986, f32le(kInf), drv::kErrInvalidFloat, 0},
      {988, f32le(kNaN), drv::kErrInvalidFloat, 0},
      {984, f32le(1e-40f), drv::kErrInvalidFloat, 0},  // denormal
      {989, f32le(1.0000001f), drv::kErrAboveMaxFl, std::bit_cast<uint32_t>(1.0f)},
      {989, f32le(-0.5f), drv::kErrBelowMinFl, 0},
      {990, f32le(-kInf), drv::kErrInvalidFloat, 0},
      {974, f32le(0.0f), 0, 0},
      {974, f32le(-1.0f), drv::kErrBelowMinFl, 0},
      {972, f32le(kNaN), drv::kErrInvalidFloat, 0},
      {992, f32le(-2.0f), drv::kErrBelowMinFl, 0},
      {993, f32le(3.0f), 0, 0},
      {1281, f32le(-0.1f), drv::kErrBelowMinFl, 0},
      {1283, f32le(kInf), drv::kErrInvalidFloat, 0},
      {1283, f32le(30.0f), 0, 0},
      {971, f32le(1.0f), drv::kErrReadOnly, 0},
      {1282, f32le(1.0f), drv::kErrReadOnly, 0},
      {994, u32le(0), drv::kErrReadOnly, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("ParID " + std::to_string(c.parid));
    const uint32_t before = read_u32(c.parid);
    const uint32_t given = tp().given;
    const drvtest::Answer a = cwrite(c.parid, c.value);
    EXPECT_EQ(a.error(), c.error);
    if (c.error == 0) continue;
    EXPECT_EQ(a.info(), c.info);
    EXPECT_EQ(read_u32(c.parid), before);
    EXPECT_EQ(tp().given, given);
  }
  // The inverter values and the time constant are written with the
  // controller on as well.
  ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
  for (int i = 0; i < 1000 && (read_u32(id::status_cyclic_bits) & 0x100u) == 0; ++i) cycle();
  EXPECT_EQ(err(id::ident_inverter_amp_factor, f32le(1.5f)), 0);
  EXPECT_EQ(err(id::ident_electrical_tc, f32le(0.002f)), 0);
  EXPECT_EQ(err(id::ident_motor_rated_volt, f32le(400.0f)), drv::kErrControllerOn);
}

// ---- the first method of a motor identification ----

TEST_F(TypePlate, TheMotorIdentificationsFirstMethod) {
  ASSERT_NO_FATAL_FAILURE(give(kRunCases[3].given));
  drv::glax = axis;
  axis->pident.method_mask = 0x31E;
  axis->pident.step = 10;
  axis->background_hook = &drv::pimot_calc;
  background();
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
  EXPECT_EQ(axis->pident.quality, 100.0f);
  EXPECT_EQ(axis->pident.method_mask, 0x31Cu);
  EXPECT_EQ(axis->pident.step, 10u);
  EXPECT_EQ(axis->motor.active.simulation, 0);
  EXPECT_NEAR(value(id::motor_stator_ind), 0.06917687, 1e-5);

  // An impossible plate: the identification goes on with its end steps.
  ASSERT_NO_FATAL_FAILURE(give({{984, 10.0}}));
  axis->pident.quality = 0.0f;
  axis->background_hook = &drv::pimot_calc;
  background();
  EXPECT_EQ(axis->pident.step, drv::kPimotStepFailed);
  EXPECT_EQ(axis->pident.quality, 0.0f);
  EXPECT_EQ(axis->pident.error_bits & drv::kPidentErrTypePlate, drv::kPidentErrTypePlate);
  EXPECT_EQ(axis->background_hook, &drv::drv_empty_fct);
}

}  // namespace
