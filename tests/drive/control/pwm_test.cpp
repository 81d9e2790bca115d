// The PWM of a started drive at tc = 400 us: the sampling and PWM constants
// of each switching frequency and of each speed-loop cycle, the modulation
// of the stator voltages, the compare values with the limits of the
// simulated power stage, the inverter characteristic, the short-circuit
// pattern and turn-on delay, PWM on and off, the inverter ParIDs, and the
// read-back of the output register.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/ireg.h"
#include "drive/control/pwm.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/sim_hw.h"
#include "encoder_drive.h"

namespace {

using drvtest::f32le;
namespace id = parid::id;

// Registers are addressed by byte offset while the simulated array holds one element for every
// four bytes, so offset 52 reads element 13. The signed result can be compared directly with
// truncated compare values.
int32_t reg(unsigned byte_offset) { return static_cast<int32_t>(drv::simu_fpga[byte_offset / 4]); }

class Pwm : public drvtest::EncoderDrive {
 protected:
  drv::CurrentCtrlData& ir() { return axis->ireg; }
  const drv::PwmData& pw() { return axis->ireg.pwm; }
  void SetUp() override {
    EncoderDrive::SetUp();
    // The three cycle-time variables describe the same 400 us and must change together. They are
    // set after the base set-up and before pwm_init, so that the PWM starts from this cycle at 20
    // kHz.
    drv::tc_cycle_time_us = 400;
    drv::tc_cycle_time = 400e-6f;
    drv::inv_tc_cycle_time = 1.0f / drv::tc_cycle_time;
    drv::pwm_init(20000.0f);
  }
  void TearDown() override {
    // The cycle time lives in namespace-level variables that outlast the fixture, so the 1 ms
    // values are put back for tests that run later in the same process.
    drv::tc_cycle_time_us = 1000;
    drv::tc_cycle_time = 1e-3f;
    drv::inv_tc_cycle_time = 1000.0f;
  }
  // Writes the cycle time straight into the axis, past any ParID check, and then has the current
  // controller choose its frequency and sampling for it.
  void speed_loop_cycle(float seconds) {
    axis->ctrl.sctrl_cycle_time = seconds;
    drv::set_ictrl_cycle_time();
  }
};

// ---- constants ----

struct Constants {
  float switch_freq;  // Hz, at tc = 400 us
  // Sub-cycles of 50 us per sample. The other columns follow from it: period = 1000 n - 2, h is
  // half of that and q is half of h rounded down. For n = 2 this gives 1998, 999 and 499.
  int n;
  uint32_t period, h, q;
  uint32_t pwm_ctrl;  // register 52
};
// GoogleTest finds this overload by argument-dependent lookup and names the case by its frequency
// instead of dumping the bytes of the struct.
void PrintTo(const Constants& c, std::ostream* os) { *os << c.switch_freq << " Hz"; }

class PwmConstants : public Pwm, public ::testing::WithParamInterface<Constants> {};

TEST_P(PwmConstants, FollowTheSubCyclesPerSample) {
  const Constants& c = GetParam();
  drv::pwm_init(c.switch_freq);
  EXPECT_EQ(ir().n, c.n);
  // n is a power of two in each row, so n - 1 works as a bit mask for counting sub-cycles: n = 8
  // gives mask 7.
  EXPECT_EQ(ir().mask, c.n - 1);
  EXPECT_FLOAT_EQ(ir().sample_freq, 20000.0f / static_cast<float>(c.n));
  EXPECT_EQ(pw().period, c.period);
  EXPECT_EQ(pw().h, static_cast<float>(c.h));
  EXPECT_EQ(pw().q, static_cast<float>(c.q));
  // The largest compare value is one count below the period: 997 of 998 for n = 1, and 7997 of
  // 7998 for n = 8.
  EXPECT_EQ(pw().max_compare, 1000.0f * static_cast<float>(c.n) - 3.0f);
  EXPECT_EQ(pw().d_max, 0.5f * static_cast<float>(c.n) * 997.0f - 3.0f);
  // The gain turns volts into compare counts. A reference equal to the whole bus voltage
  // corresponds to half a period, which is 499 counts for n = 1.
  EXPECT_FLOAT_EQ(pw().gain, 0.5f * static_cast<float>(c.period) / drv::udc_voltage());
  EXPECT_EQ(static_cast<uint32_t>(reg(52)), c.pwm_ctrl);
  // 10 ms of samples for an offset calculation.
  EXPECT_EQ(ir().offset_samples, static_cast<uint16_t>(200 / c.n));
}

INSTANTIATE_TEST_SUITE_P(Frequencies, PwmConstants,
                         ::testing::Values(Constants{20000.0f, 1, 998, 499, 249, 0x40},
                                           Constants{10000.0f, 2, 1998, 999, 499, 0x41},
                                           Constants{5000.0f, 4, 3998, 1999, 999, 0x42},
                                           Constants{2500.0f, 8, 7998, 3999, 1999, 0x43}));

// In each row the current is sampled once per speed-loop cycle, so n = cycle_us / 50. The factor
// is the number of samples per switching period, hence switch_freq * factor * n = 20000: the 400
// us row gives 1250 * 2 * 8.
struct CycleRow {
  uint32_t cycle_us;
  float switch_freq;
  float factor;
  int n;
  uint32_t mode_bits;  // ParID 869 bits 0 and 2
};
void PrintTo(const CycleRow& r, std::ostream* os) { *os << r.cycle_us << " us"; }

class PwmSpeedLoopCycle : public Pwm, public ::testing::WithParamInterface<CycleRow> {};

TEST_P(PwmSpeedLoopCycle, PicksFrequencyAndSampling) {
  const CycleRow& r = GetParam();
  speed_loop_cycle(static_cast<float>(r.cycle_us) * 1e-6f);
  EXPECT_EQ(ir().switch_freq, r.switch_freq);
  EXPECT_EQ(ir().double_factor, r.factor);
  EXPECT_EQ(ir().n, r.n);
  EXPECT_EQ(ir().mode & 0x5u, r.mode_bits);
}

INSTANTIATE_TEST_SUITE_P(Cycles, PwmSpeedLoopCycle,
                         ::testing::Values(CycleRow{50, 10000.0f, 2.0f, 1, 0x1}, CycleRow{100, 5000.0f, 2.0f, 2, 0x1},
                                           CycleRow{200, 5000.0f, 1.0f, 4, 0x0},
                                           CycleRow{400, 1250.0f, 2.0f, 8, 0x5}));

TEST_F(Pwm, AnotherSpeedLoopCycleKeepsTheFrequencyAndNoMeasurementStays) {
  speed_loop_cycle(400e-6f);
  ASSERT_EQ(ir().mode & 0x5u, 0x5u);
  speed_loop_cycle(200e-6f);
  EXPECT_EQ(ir().mode & 0x5u, 0x4u);  // only bit 0 is cleared again
  // 300 us matches none of the cycles in the table above, so the 5000 Hz and n = 4 chosen for 200
  // us are expected to remain.
  speed_loop_cycle(300e-6f);
  EXPECT_EQ(ir().switch_freq, 5000.0f);
  EXPECT_EQ(ir().n, 4);
}

// ---- modulation and compare values ----

struct ModCase {
  const char* name;
  float usd, usq;   // V
  float angle;      // rad, of the modulation rotation
  uint8_t phases;
  bool reversed;    // rotational direction of current
  // Expected references after the zero sequence, which centres the largest and smallest phase
  // around zero. In d_only the plain phase voltages are 100, -50 and -50 V; their mid-point of 25
  // V is subtracted, leaving 75, -75 and -75 V.
  float ref[3];     // V
};
void PrintTo(const ModCase& c, std::ostream* os) { *os << c.name; }

class PwmModulation : public Pwm, public ::testing::WithParamInterface<ModCase> {};

TEST_P(PwmModulation, InjectsTheMinMaxZeroSequence) {
  const ModCase& m = GetParam();
  axis->motor.active.num_phases = m.phases;
  axis->motor.active.rot_dir_current = m.reversed ? 255 : 0;
  drv::ctrl_motor_init();
  // Sine and cosine are set directly, so the rotation depends on the case's angle and not on an
  // encoder position. At 90 degrees a pure d voltage must give the same phases as a pure q voltage
  // at 0 degrees.
  axis->ctrl.sin_rho = std::sin(m.angle);
  axis->ctrl.cos_rho = std::cos(m.angle);
  ir().usd = m.usd;
  ir().usq = m.usq;
  drv::get_phases_stator_voltage();
  for (unsigned k = 0; k < 3; ++k) EXPECT_NEAR(ir().phase[k].voltage_ref, m.ref[k], 1e-3f) << "phase " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Voltages, PwmModulation,
    ::testing::Values(ModCase{"d_only", 100.0f, 0.0f, 0.0f, 3, false, {75.0f, -75.0f, -75.0f}},
                      ModCase{"q_only", 0.0f, 100.0f, 0.0f, 3, false, {0.0f, 86.60254f, -86.60254f}},
                      ModCase{"q_reversed", 0.0f, 100.0f, 0.0f, 3, true, {0.0f, -86.60254f, 86.60254f}},
                      ModCase{"d_rotated_90", 100.0f, 0.0f, 1.5707964f, 3, false, {0.0f, 86.60254f, -86.60254f}},
                      ModCase{"two_phase", 0.0f, 40.0f, 0.0f, 2, false, {-20.0f, 20.0f, -20.0f}}),
    [](const auto& p) { return std::string(p.param.name); });

struct CompareCase {
  const char* name;
  float volts_as_counts;  // the voltage reference in compare counts (N = 1)
  float a, b;
};
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class PwmCompare : public Pwm, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(PwmCompare, StayInsideThePeriod) {
  const CompareCase& c = GetParam();
  // Dividing by the gain turns counts back into volts, which keeps the expected values independent
  // of the bus voltage. A reference of v counts moves A to 249 - v and B to 747 + v before the
  // limits: v = 100 gives 149 and 847, while v = 400 would give -151 and 1147 and ends at 1 and
  // 997.
  for (drv::InverterPhase& p : ir().phase) p.voltage_ref = c.volts_as_counts / pw().gain;
  drv::pwm_cyc();
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_NEAR(ir().phase[k].compare_a, c.a, 1e-2f) << "phase " << k + 1;
    EXPECT_NEAR(ir().phase[k].compare_b, c.b, 1e-2f) << "phase " << k + 1;
    // The phase keeps the fractional value and the register takes it truncated: in just_below_one
    // B is 995.5 and the register holds 995. Each phase has its pair of registers 8 bytes after
    // the previous one.
    EXPECT_EQ(reg(12 + 8 * k), static_cast<int32_t>(ir().phase[k].compare_a)) << "phase " << k + 1;
    EXPECT_EQ(reg(16 + 8 * k), static_cast<int32_t>(ir().phase[k].compare_b)) << "phase " << k + 1;
  }
}

// N = 1: P = 998, H = 499, Q = 249; A in 1 .. 498, B in 500 .. 997.
INSTANTIATE_TEST_SUITE_P(Counts, PwmCompare,
                         ::testing::Values(CompareCase{"zero_is_half_duty", 0.0f, 249.0f, 747.0f},
                                           CompareCase{"positive", 100.0f, 149.0f, 847.0f},
                                           CompareCase{"negative", -100.0f, 349.0f, 647.0f},
                                           CompareCase{"full_positive", 400.0f, 1.0f, 997.0f},
                                           CompareCase{"full_negative", -400.0f, 498.0f, 500.0f},
                                           CompareCase{"just_below_one", 248.5f, 1.0f, 995.5f}),
                         [](const auto& p) { return std::string(p.param.name); });

// Every ordered comparison with a NaN is false, so plain limits need not catch it. The expected
// counts are those of a 0 V reference.
TEST_F(Pwm, AnInvalidVoltageGivesHalfDuty) {
  for (drv::InverterPhase& p : ir().phase) p.voltage_ref = std::nanf("");
  drv::pwm_cyc();
  EXPECT_EQ(reg(12), 249);
  EXPECT_EQ(reg(16), 747);
}

TEST_F(Pwm, TheInverterCharacteristicNeedsItsExponent) {
  // Phase currents of 10 A, 0.5 A and -10 A, zero references, one sample.
  const auto sample = [this] {
    const float currents[3] = {10.0f, 0.5f, -10.0f};
    for (unsigned k = 0; k < 3; ++k) {
      ir().phase[k].current = currents[k];
      // pwm_cyc adds the correction to voltage_ref itself, so the reference is zeroed before each
      // sample; otherwise the second sample would start from the result of the first.
      ir().phase[k].voltage_ref = 0.0f;
    }
    drv::pwm_cyc();
  };
  ASSERT_EQ(err(id::inverter_adjustment_amp_factor, f32le(2.0f)), 0);
  sample();
  for (const drv::InverterPhase& p : ir().phase) EXPECT_EQ(p.voltage_ref, 0.0f);
  ASSERT_EQ(err(id::inverter_adjustment_exponent, f32le(1.0f)), 0);
  sample();
  // g is the full correction voltage, reached at 10 A with the sign of the current. At 0.5 A with
  // exponent 1 the polynomial is evaluated at x = 0.5 and yields about 0.386 of g.
  const float g = 2.0f * 20000.0f * drv::udc_voltage() * 1.3333333e-7f;
  const float x = 0.5f;
  const float poly = 0.0149959f + x * (0.894011f + x * (-0.333407f + x * (0.0576103f - 0.00376494f * x)));
  EXPECT_NEAR(ir().phase[0].voltage_ref, g, 1e-4f);
  EXPECT_NEAR(ir().phase[1].voltage_ref, g * poly, 1e-4f);
  EXPECT_NEAR(ir().phase[2].voltage_ref, -g, 1e-4f);
}

TEST_F(Pwm, ShortCircuitPatternAndTurnOnDelay) {
  // The argument is a share from 0 to 1. It moves the B register from 2 to 501, that is 2 + 499,
  // and the delay in register 44 from 40 to D_max, truncated to 495. The phase fields do not
  // mirror these registers: they hold the half-duty values 249 and 747, each shifted by 20, half
  // the minimum delay.
  drv::pwm_sc(0.0f);
  for (unsigned k = 0; k < 3; ++k) {
    EXPECT_EQ(reg(12 + 8 * k), 1);
    EXPECT_EQ(reg(16 + 8 * k), 2);
  }
  EXPECT_EQ(reg(44), 40);
  EXPECT_EQ(ir().phase[0].compare_a, 20.0f + 249.0f);
  EXPECT_EQ(ir().phase[0].compare_b, 747.0f - 20.0f);
  drv::pwm_sc(3.0f);  // limited to 1
  EXPECT_EQ(reg(16), 501);
  EXPECT_EQ(reg(44), 495);  // D_max = 495.5
  drv::pwm_tondel(0.5f);
  // Half way between the limits is 40 + 0.5 * 455.5 = 267.75, which the register holds as 267.
  // Shares below 0 are limited, so -1 gives the minimum of 40 again.
  EXPECT_EQ(reg(44), static_cast<int32_t>(40.0f + 0.5f * (495.5f - 40.0f)));
  drv::pwm_tondel(-1.0f);
  EXPECT_EQ(reg(44), 40);
}

// ---- switching on and off ----

TEST_F(Pwm, OnAndOffInAndOutOfSimulation) {
  // In simulation pwm_on reports the PWM as on in the status bit, yet the enable register keeps
  // the off code, so the stage is not switched.
  axis->ctrl.simulated = 1;
  drv::pwm_off();
  drv::pwm_on();
  EXPECT_EQ(read_u32(id::status_general_bits) & 0x8u, 0x8u);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaPwmEnableReg], axis->ctrl.pwm_off_code);
  axis->ctrl.simulated = 0;
  drv::pwm_on();
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaPwmEnableReg], axis->ctrl.pwm_on_code);
  axis->sched.plc_simulation = 0;
  // The status is set to running first, so that the 0 read afterwards shows that pwm_off cleared
  // it.
  axis->sgen.ctrl_status = drv::kStatusControllerRunning;
  drv::pwm_off();
  EXPECT_EQ(read_u32(id::status_general_bits) & 0x8u, 0u);
  EXPECT_EQ(read_u32(id::status_controller), 0u);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaPwmEnableReg], axis->ctrl.pwm_off_code);
}

TEST_F(Pwm, TheOutputRegisterIsReadBackSoThatEveryWriterKeepsTheOthersBits) {
  // The first argument holds the bits to clear and the second the bits to set. The brake bit then
  // has to survive the ready LED's write, and the LED the later clearing of the brake.
  drv::fpga_write_outputs(0, drv::kFpgaBrake);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaInputReg] & drv::kFpgaBrake, drv::kFpgaBrake);
  drv::lca_error_off_ready_on();
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg] & (drv::kFpgaBrake | drv::kFpgaReadyLed),
            drv::kFpgaBrake | drv::kFpgaReadyLed);
  // The inputs stay inputs.
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaInputReg] & drv::kFpgaCtrlEnableInput, drv::kFpgaCtrlEnableInput);
  drv::fpga_write_outputs(drv::kFpgaBrake, 0);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg] & (drv::kFpgaBrake | drv::kFpgaReadyLed), drv::kFpgaReadyLed);
}

// ---- ParIDs ----

struct FreqCase {
  const char* name;
  float value;          // Hz
  float speed_cycle;    // s
  uint32_t double_bit;  // ParID 869 bit 0
  uint16_t error;
  // After a refused write this is the 20000 Hz left by the fixture. An accepted value is rounded
  // down to the next step of 1250 times a power of two, so 19999 gives 10000.
  float taken;          // Hz
};
void PrintTo(const FreqCase& c, std::ostream* os) { *os << c.name; }

class PwmSwitchFreq : public Pwm, public ::testing::WithParamInterface<FreqCase> {};

TEST_P(PwmSwitchFreq, IsTakenAsAPowerOfTwoOf1250) {
  const FreqCase& c = GetParam();
  axis->ctrl.sctrl_cycle_time = c.speed_cycle;
  // Bit 0 lets the switching period span two speed-loop cycles. 2500 Hz has a period of 400 us: it
  // is refused at a 200 us cycle with the bit clear and accepted with it set.
  ir().mode = c.double_bit;
  EXPECT_EQ(err(id::inverter_switch_freq, f32le(c.value)), c.error);
  EXPECT_EQ(ir().switch_freq, c.taken);
  EXPECT_EQ(std::bit_cast<float>(read_u32(id::inverter_switch_freq)), c.taken);
}

INSTANTIATE_TEST_SUITE_P(
    Values, PwmSwitchFreq,
    ::testing::Values(FreqCase{"f3000_gives_2500", 3000.0f, 400e-6f, 0, 0, 2500.0f},
                      FreqCase{"f1250_stays", 1250.0f, 400e-6f, 1, 0, 1250.0f},
                      FreqCase{"f19999_gives_10000", 19999.0f, 200e-6f, 0, 0, 10000.0f},
                      FreqCase{"f40000_above_the_stage", 40000.0f, 200e-6f, 0, drv::kErrAboveMaxFl, 20000.0f},
                      FreqCase{"f1000_below", 1000.0f, 400e-6f, 1, drv::kErrBelowMinFl, 20000.0f},
                      FreqCase{"period_longer_than_the_cycle", 2500.0f, 200e-6f, 0, drv::kErrIregCycleTime, 20000.0f},
                      FreqCase{"doubled_cycle_allows_it", 2500.0f, 200e-6f, 1, 0, 2500.0f}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Pwm, InverterAdjustmentRanges) {
  EXPECT_EQ(err(id::inverter_adjustment_amp_factor, f32le(41.0f)), drv::kErrAboveMaxFl);
  EXPECT_EQ(err(id::inverter_adjustment_exponent, f32le(-1.0f)), drv::kErrBelowMinFl);
  // Both writes were refused, so the inverter characteristic must still be inactive.
  EXPECT_EQ(pw().inv_active, 0);
}

}  // namespace
