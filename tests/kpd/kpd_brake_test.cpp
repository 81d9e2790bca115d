// The holding brake of a drive-over-I/O axis: its ParIDs, its timing in the
// cycle, the controller's switching and waits, and bit 4 of the status word.
#include "kpd/kpd_brake.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <ostream>
#include <string>

#include "drive/motion/pctrl.h"
#include "started_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;

constexpr uint16_t kMode = 90;
constexpr uint16_t kCommand = 86;
constexpr uint16_t kEngagingDelay = 44;
constexpr uint16_t kReleaseDelay = 45;
constexpr uint16_t kStopRamp = 197;
constexpr uint16_t kStatusBits = 178;
// Set in the four-byte status word while the brake has settled engaged, and clear once it has
// settled released.
constexpr uint32_t kBrakeBit = 0x10;

// The tests reach the brake two ways: through ParID messages, as a user would, and through direct
// calls such as drv::brake_off(), as the controller would. Time passes only when a test calls
// cycle().
class KpdBrake : public drvtest::StartedDrive {
 protected:
  drv::KpdBrakeRecord& brake() { return axis->kpd.brake; }
  void cycle(int n = 1) {
    for (int i = 0; i < n; ++i) config->cfg.cyclic();
    // The drv calls in the tests name no axis, so the current-axis pointer is set to this axis
    // again after the cycles.
    drv::glax = axis;
  }
  uint32_t status_bits() {
    const drvtest::Answer a = read(kStatusBits);
    // The bytes arrive lowest first, so 10 00 00 00 reads as 0x10. Widening before the shift keeps
    // a top byte of 0x80 or more from being shifted into the sign of an int.
    return uint32_t{a.data[0]} | uint32_t{a.data[1]} << 8 | uint32_t{a.data[2]} << 16 |
           uint32_t{a.data[3]} << 24;
  }
  // The position controller active, as its switch-on leaves it.
  void controller_active() {
    // The state is set by hand, without a switch-on, so a test can check the brake's rules without
    // running the controller's sequence.
    axis->pctrl.state = drv::kPctrlActive;
    axis->sgen.ctrl_status = 1;
  }
};

// One write and its expected answer; info is compared only when an error is expected.
struct WriteCase {
  const char* name;
  uint16_t parid;
  Bytes value;
  uint16_t error;  // 0: accepted
  uint32_t info;
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// bytes of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class KpdBrakeWrites : public KpdBrake, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(KpdBrakeWrites, AnswerTheirErrors) {
  const WriteCase& c = GetParam();
  const drvtest::Answer a = write(c.parid, c.value);
  EXPECT_EQ(a.error(), c.error);
  if (c.error != 0) {
    EXPECT_EQ(a.info(), c.info);
  }
}

// NaN compares false against both limits, so a range check by comparison does not catch it. Both
// non-finite values are expected to give 73, not the 40 or 52 of a finite value out of range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The modes are refused in two stages: 200 lies above the limit of 127, which comes back as info,
// while 75 and 80 are within that limit but are no accepted mode and give 1002. A delay above its
// maximum likewise returns the limit, here as the bit pattern of 1.0f.
INSTANTIATE_TEST_SUITE_P(
    Cases, KpdBrakeWrites,
    ::testing::Values(WriteCase{"Mode76", kMode, u16le(76), 0, 0},
                      WriteCase{"Mode77", kMode, u16le(77), 0, 0},
                      WriteCase{"Mode78", kMode, u16le(78), 0, 0},
                      WriteCase{"Mode79", kMode, u16le(79), 0, 0},
                      WriteCase{"Mode80", kMode, u16le(80), 1002, 0},
                      WriteCase{"Mode75", kMode, u16le(75), 1002, 0},
                      WriteCase{"Mode200", kMode, u16le(200), 41, 127},
                      WriteCase{"CommandOther", kCommand, u16le(1), 1002, 0},
                      WriteCase{"EngagingDelayMax", kEngagingDelay, f32le(1.0f), 0, 0},
                      WriteCase{"EngagingDelayAbove", kEngagingDelay, f32le(1.5f), 40,
                                std::bit_cast<uint32_t>(1.0f)},
                      WriteCase{"EngagingDelayBelow", kEngagingDelay, f32le(-0.1f), 52, 0},
                      WriteCase{"ReleaseDelayNaN", kReleaseDelay, f32le(kNaN), 73, 0},
                      WriteCase{"ReleaseDelayInfinite", kReleaseDelay, f32le(kInf), 73, 0}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST_F(KpdBrake, ARefusedDelayKeepsTheOldValue) {
  ASSERT_EQ(write(kReleaseDelay, f32le(0.5f)).error(), 0);
  ASSERT_NE(write(kReleaseDelay, f32le(kNaN)).error(), 0);
  EXPECT_FLOAT_EQ(brake().release_delay, 0.5f);
}

TEST_F(KpdBrake, AModeWithBrakeControlIsRefusedWithTheStopRampWithoutBrake) {
  // The stop ramp must be written first, because the conflict is found when the mode is written.
  // Mode 76 has no brake control and is still accepted.
  ASSERT_EQ(write(kStopRamp, Bytes{50}).error(), 0);
  EXPECT_EQ(write(kMode, u16le(77)).error(), 1025);
  EXPECT_EQ(write(kMode, u16le(76)).error(), 0);
  EXPECT_EQ(brake().mode, 76);
}

TEST_F(KpdBrake, TheModeIsRefusedWhileThePositionControllerIsOn) {
  // A controller that is merely starting already blocks the mode; it need not be active.
  axis->pctrl.state = drv::kPctrlStart;
  EXPECT_EQ(write(kMode, u16le(77)).error(), 1003);
  EXPECT_EQ(brake().mode, 76);
}

TEST_F(KpdBrake, AManualCommandIsRefusedWhileTheControllerIsActive) {
  controller_active();
  // For this ParID 258 engages and 259 releases. Both are refused here, and the empty task
  // function shows that a refused command does not enter the brake's task.
  EXPECT_EQ(write(kCommand, u16le(258)).error(), 6027);
  EXPECT_EQ(write(kCommand, u16le(259)).error(), 6027);
  EXPECT_EQ(brake().out, drv::kBrakeOutEngaged);
  EXPECT_EQ(brake().task_el.function, nullptr);
}

TEST_F(KpdBrake, Mode77TimesTheReleaseAndTheEngagement) {
  ASSERT_EQ(write(kMode, u16le(77)).error(), 0);
  ASSERT_EQ(write(kReleaseDelay, f32le(0.2f)).error(), 0);
  ASSERT_EQ(write(kEngagingDelay, f32le(0.05f)).error(), 0);
  // Accepting mode 77 enters the cyclic task, which the status changes below depend on.
  ASSERT_NE(brake().task_el.function, nullptr);
  // Engaged from the start: settled after the engaging delay.
  cycle(51);
  EXPECT_EQ(brake().status, drv::kBrakeStateEngaged);
  EXPECT_EQ(status_bits() & kBrakeBit, kBrakeBit);
  // A result of 1 means keep waiting. The brake has settled, but engaged, so a wait for its
  // release has not ended.
  EXPECT_EQ(drv::wait_brake_off(), 1);

  // The controller releases it: status 1 for 200 cycles of 1 ms, then 5.
  drv::brake_off();
  // The delay of 0.2 s is 200 cycles of 1 ms. The assertions stop at the first cycle that ends the
  // release early and print its index.
  for (int i = 0; i < 200; ++i) {
    cycle();
    ASSERT_EQ(brake().status, drv::kBrakeStateReleasing) << i;
    ASSERT_EQ(drv::wait_brake_off(), 1) << i;
  }
  // The 201st cycle is the first to find the delay over.
  cycle();
  EXPECT_EQ(brake().status, drv::kBrakeStateReleased);
  EXPECT_EQ(brake().out, drv::kBrakeOutReleased);
  EXPECT_EQ(status_bits() & kBrakeBit, 0u);
  EXPECT_EQ(drv::wait_brake_off(), 0);

  // And engages it: status 4 while engaging, then 0.
  drv::brake_on();
  cycle();
  EXPECT_EQ(brake().status, drv::kBrakeStateEngaging);
  EXPECT_EQ(drv::wait_brake_on(), 1);
  // With the cycle above this makes 51, the same count as at the start: one to begin engaging and
  // 50 for the delay of 0.05 s.
  cycle(50);
  EXPECT_EQ(brake().status, drv::kBrakeStateEngaged);
  EXPECT_EQ(drv::wait_brake_on(), 0);
  EXPECT_EQ(status_bits() & kBrakeBit, kBrakeBit);
}

TEST_F(KpdBrake, Mode78TakesManualCommandsButTheControllerNeverSwitches) {
  ASSERT_EQ(write(kMode, u16le(78)).error(), 0);
  // With no delay, a manual release is complete after a single cycle.
  ASSERT_EQ(write(kReleaseDelay, f32le(0.0f)).error(), 0);
  controller_active();
  drv::brake_off();
  cycle();
  EXPECT_EQ(brake().out, drv::kBrakeOutEngaged);
  // Both waits end at once although the brake is still engaged; otherwise a controller that may
  // not switch the brake would wait for a release that never comes.
  EXPECT_EQ(drv::wait_brake_off(), 0);
  EXPECT_EQ(drv::wait_brake_on(), 0);
  // The same command gives 6027 in mode 76 while the controller is active.
  EXPECT_EQ(write(kCommand, u16le(259)).error(), 0);
  cycle();
  EXPECT_EQ(brake().out, drv::kBrakeOutReleased);
  EXPECT_EQ(brake().status, drv::kBrakeStateReleased);
  drv::brake_on();
  EXPECT_EQ(brake().out, drv::kBrakeOutReleased);
}

// The mode is left as the drive starts with it, 76.
TEST_F(KpdBrake, WithoutBrakeControlTheWaitsEndAtOnce) {
  EXPECT_FALSE(drv::brake_is_configured());
  drv::brake_off();
  EXPECT_EQ(brake().out, drv::kBrakeOutEngaged);
  EXPECT_EQ(drv::wait_brake_off(), 0);
  EXPECT_EQ(drv::wait_brake_on(), 0);
  // A manual command with the controller off enters the task once.
  EXPECT_EQ(write(kCommand, u16le(259)).error(), 0);
  // No cycle runs between the two commands, so this one meets the task entered by the first, and
  // the output follows the later command.
  EXPECT_EQ(write(kCommand, u16le(258)).error(), 0);
  EXPECT_NE(brake().task_el.function, nullptr);
  EXPECT_EQ(brake().out, drv::kBrakeOutEngaged);
}

}  // namespace
