// The drive-over-I/O ParIDs 64200..64250, read and written as the manager
// sends them: through the node's cyclic request frame, answered in the
// module's cycle. An axis with a 16-bit encoder and a drive of the type the
// test names.
#include "kpd/kpd_parid.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <ostream>
#include <string>

#include "drive/motion/pctrl.h"
#include "drive/runtime/parid_msg.h"
#include "kpd/kpd_out.h"
#include "kpd_pv_fixture.h"

namespace {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u32le;

constexpr uint16_t kServoMaxOutput = 64201;
constexpr uint16_t kEnc1Range = 64225;
constexpr uint16_t kEnc2Range = 64237;
constexpr uint16_t kStepSteps = 64232;
constexpr uint16_t kStepUnits = 64233;
constexpr uint16_t kStepRevs = 64234;
constexpr uint16_t kOutDelay = 64238;
constexpr uint16_t kDriveMode = 64250;

// Base of the ParID tests. Requests, answers and time all go through one start, so a test calls
// start_axis first and then uses the read and write helpers, each of which costs one cycle of the
// axis.
class KpdParIds : public kpdtest::KpdPv {
 protected:
  // Clears the variables left from an earlier start before making its own, so it may be called
  // again. The interfaces not set here keep the defaults of HwPv. The assertion at the end leaves
  // this helper but not the calling test.
  void start_axis(uint16_t drive_type, uint32_t cycle_us = 1000) {
    pending_.clear();
    kpdtest::HwPv hw;
    hw.itf[drv::kIfEnc1] = {100, "Enc1"};
    hw.itf[drv::kIfDrv] = {drive_type, "Drv"};
    variable("Enc1", 12);
    variable("Drv", 12);
    // Kept for cyc(), which must advance the time by the same cycle the drive was started with.
    cycle_us_ = cycle_us;
    ASSERT_EQ(start_with(&hw, cycle_us), kpdSTART_OK);
  }
  // One request in the node's cyclic frame, answered in the next cycle.
  Answer cyc(bool write, uint16_t parid, const Bytes& data = {}) {
    // The request has to be in the frame before the cycle runs, because that cycle reads it and
    // puts the answer into the other half of the frame. The returned data is always the frame's 6
    // bytes, whatever the width of the value.
    cyclic_request(write, parid, data);
    now_ += cycle_us_;
    cycle(now_);
    return cyclic_answer();
  }
  Answer cwrite(uint16_t parid, const Bytes& data) { return cyc(true, parid, data); }
  Answer cread(uint16_t parid) { return cyc(false, parid); }
  // Puts the little-endian bytes together. An error answer fails the test without stopping it, and
  // the returned number is then meaningless.
  uint32_t read_u32(uint16_t parid) {
    const Answer a = cread(parid);
    EXPECT_EQ(a.error(), 0) << parid;
    return uint32_t{a.data[0]} | uint32_t{a.data[1]} << 8 | uint32_t{a.data[2]} << 16 |
           uint32_t{a.data[3]} << 24;
  }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  // An unchecked cast of an untyped record: use it only for an encoder interface that start_axis
  // has bound, which here is encoder 1.
  drv::KpdEncIf* enc_if(unsigned i) { return static_cast<drv::KpdEncIf*>(com->if_records[i]); }

  uint32_t cycle_us_ = 1000;
  uint32_t now_ = 0;
};

TEST_F(KpdParIds, StartValues) {
  start_axis(120, 400);
  EXPECT_FLOAT_EQ(read_f32(kServoMaxOutput), 100000.0f);
  // The output scale is 32767 divided by the ParID's value: 32767 / 100000 = 0.32767.
  EXPECT_FLOAT_EQ(com->out.OutScale, 0.32767f);
  for (uint16_t p : {kStepSteps, kStepUnits, kStepRevs}) EXPECT_EQ(read_u32(p), 1u) << p;
  EXPECT_FLOAT_EQ(com->out.StepsPerUnit, 1.0f);
  EXPECT_FLOAT_EQ(com->out.UnitsPerRev, 1.0f);
  EXPECT_EQ(com->out.UnitsPerRevInt, 1);
  // Five cycles of 400 µs, so the start value depends on the cycle time.
  EXPECT_EQ(read_u32(kOutDelay), 2000u);
  // The value read stays 0 although the range in effect is the 65536 counts of the 16-bit encoder.
  // The stored parameter and the encoder's range are two separate values.
  EXPECT_EQ(read_u32(kEnc1Range), 0u);
  EXPECT_EQ(enc_if(drv::kIfEnc1)->range, 65536);
  EXPECT_EQ(cread(kDriveMode).data[0], 0);
  EXPECT_EQ(com->out.RampInit, 1);
  EXPECT_EQ(com->out.OutDir, 1);
  // The thresholds are per cycle: speed takes the cycle time in seconds once, 0.05 * 0.0004 =
  // 2e-5, and acceleration takes it squared, 0.5 * 0.0004 * 0.0004 = 8e-8.
  EXPECT_FLOAT_EQ(com->out.SpeedThreshold, 0.05f * 0.0004f);
  EXPECT_FLOAT_EQ(com->out.AccelThreshold, 0.5f * 0.0004f * 0.0004f);
  // At start the offset pointer refers to the output's own offset. Drive mode 1 moves it to the
  // encoder.
  EXPECT_EQ(com->out.PosOffsetInt, &com->out.PosOffset.integer);
}

struct ParIdCase {
  const char* name;
  uint16_t drive_type;
  uint16_t pctrl_state;
  uint16_t parid;
  // Its length is also the number of answer bytes compared after a refusal.
  Bytes value;
  uint16_t error;  // 0: accepted
  // Compared only when an error is expected.
  uint32_t info;
};
void PrintTo(const ParIdCase& c, std::ostream* os) { *os << c.name; }

class ParIdWrites : public KpdParIds, public ::testing::WithParamInterface<ParIdCase> {};

// A refused write changes nothing: the value read before is read after.
TEST_P(ParIdWrites, AnswerTheirErrorsAndRefusalsChangeNothing) {
  const ParIdCase& c = GetParam();
  start_axis(c.drive_type);
  // Read before the controller state is changed, so that the comparison value comes from an
  // undisturbed axis. The state is then set directly, without a switch-on, just ahead of the cycle
  // that handles the write.
  const Answer before = cread(c.parid);
  axis->pctrl.state = c.pctrl_state;
  const Answer a = cwrite(c.parid, c.value);
  EXPECT_EQ(a.error(), c.error);
  if (c.error != 0) {
    EXPECT_EQ(a.info(), c.info);
    // The answer carries the value's own width; the frame's other bytes
    // are left from earlier answers.
    const Bytes after = cread(c.parid).data;
    // A one-byte value such as the drive mode compares one byte, a u32 or float compares four.
    const auto width = static_cast<long>(c.value.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + width),
              Bytes(before.data.begin(), before.data.begin() + width));
  }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint16_t kOn = drv::kPctrlActive;

// Errors 53 and 41 carry the violated limit in their info, 1 below and 0x7FFFFFFF above. The servo
// scale refuses its limit itself as well as anything smaller, and non-finite values get an error
// of their own. An active controller refuses the step, range and mode writes with 1003 but accepts
// the servo scale. Mode 1 is accepted on drive types 110 and 111 and refused on 112 and 120.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParIdWrites,
    ::testing::Values(
        ParIdCase{"Empty64210", 120, 0, 64210, u32le(1), 1, 0},
        ParIdCase{"Empty64200", 120, 0, 64200, u32le(1), 1, 0},
        ParIdCase{"Empty64249", 120, 0, 64249, u32le(1), 1, 0},
        ParIdCase{"ServoScaleZero", 120, 0, kServoMaxOutput, f32le(0.0f), 1002, 0},
        ParIdCase{"ServoScaleAtTheLimit", 120, 0, kServoMaxOutput, f32le(1.1920929e-7f), 1002, 0},
        ParIdCase{"ServoScaleNegative", 120, 0, kServoMaxOutput, f32le(-5.0f), 1002, 0},
        ParIdCase{"ServoScaleNaN", 120, 0, kServoMaxOutput, f32le(kNaN), 73, 0},
        ParIdCase{"ServoScaleInfinite", 120, 0, kServoMaxOutput, f32le(kInf), 73, 0},
        ParIdCase{"ServoScaleWhileOn", 120, kOn, kServoMaxOutput, f32le(2000.0f), 0, 0},
        ParIdCase{"StepsZero", 110, 0, kStepSteps, u32le(0), 53, 1},
        ParIdCase{"StepsAboveI32", 110, 0, kStepSteps, u32le(0x80000000u), 41, 0x7FFFFFFF},
        ParIdCase{"UnitsZero", 110, 0, kStepUnits, u32le(0), 53, 1},
        ParIdCase{"UnitsLargest", 110, 0, kStepUnits, u32le(0x7FFFFFFF), 0, 0},
        ParIdCase{"RevsAboveI32", 110, 0, kStepRevs, u32le(0xFFFFFFFFu), 41, 0x7FFFFFFF},
        ParIdCase{"StepsWhileOn", 110, kOn, kStepSteps, u32le(5), 1003, 0},
        ParIdCase{"RangeWhileOn", 110, kOn, kEnc1Range, u32le(5), 1003, 0},
        ParIdCase{"ModeTwo", 110, 0, kDriveMode, Bytes{2}, 1002, 0},
        ParIdCase{"ModeOnServo", 120, 0, kDriveMode, Bytes{1}, 31261, 0},
        ParIdCase{"ModeOnStepperWithEncoder", 112, 0, kDriveMode, Bytes{1}, 31261, 0},
        ParIdCase{"ModeOnStepper32", 111, 0, kDriveMode, Bytes{1}, 0, 0},
        ParIdCase{"ModeWhileOn", 110, kOn, kDriveMode, Bytes{1}, 1003, 0}),
    [](const ::testing::TestParamInfo<ParIdCase>& i) { return std::string(i.param.name); });

TEST_F(KpdParIds, AnEmptyEntryAnswers1ToARead) {
  start_axis(120);
  for (uint16_t p : {64200, 64210, 64249}) EXPECT_EQ(cread(p).error(), 1) << p;
}

TEST_F(KpdParIds, TheServoScaleIsItsReciprocal) {
  start_axis(120);
  ASSERT_EQ(cwrite(kServoMaxOutput, f32le(1e-6f)).error(), 0);
  // 32767 / 1e-6 = 3.2767e10, from a value just above the refused limit.
  EXPECT_FLOAT_EQ(com->out.OutScale, 3.2767e10f);
  EXPECT_FLOAT_EQ(read_f32(kServoMaxOutput), 1e-6f);
}

TEST_F(KpdParIds, ARangeOfZeroIsTwoToThe32) {
  start_axis(120);
  ASSERT_EQ(cwrite(kEnc1Range, u32le(0)).error(), 0);
  // The range is held in 64 bits, since 2^32 itself does not fit 32. The ParID still reads back
  // the 0 that was written.
  EXPECT_EQ(enc_if(drv::kIfEnc1)->range, int64_t{1} << 32);
  EXPECT_EQ(read_u32(kEnc1Range), 0u);
  // 25,000 counts: two and a half revolutions of 10,000.
  ASSERT_EQ(cwrite(kEnc1Range, u32le(25000)).error(), 0);
  EXPECT_EQ(enc_if(drv::kIfEnc1)->range, 25000);
  EXPECT_EQ(enc_if(drv::kIfEnc1)->revs_per_range, 2);
  EXPECT_EQ(enc_if(drv::kIfEnc1)->has_remainder, 1);
  // Encoder 2 has no variable: only the value is kept.
  ASSERT_EQ(cwrite(kEnc2Range, u32le(7)).error(), 0);
  EXPECT_EQ(read_u32(kEnc2Range), 7u);
}

// The scaling of the largest values: 64232 x 64234 does not fit 32 bits.
TEST_F(KpdParIds, TheStepScalingDoesNotOverflow) {
  start_axis(110);
  const uint16_t count = com->out.ScalingChangeCount;
  ASSERT_EQ(cwrite(kStepSteps, u32le(0x7FFFFFFF)).error(), 0);
  ASSERT_EQ(cwrite(kStepRevs, u32le(0x7FFFFFFF)).error(), 0);
  ASSERT_EQ(cwrite(kStepUnits, u32le(0x40000000)).error(), 0);
  // Steps times revolutions over units: about 2^31 * 2^31 / 2^30 = 2^32. A 32-bit product would
  // already have overflowed.
  EXPECT_FLOAT_EQ(com->out.StepsPerUnit, 4294967296.0f);
  EXPECT_FLOAT_EQ(com->out.UnitsPerRev, 0.5f);
  // Units per revolution are also kept as a whole part and a remainder: 2^30 / (2^31 - 1) gives 0
  // and leaves 2^30.
  EXPECT_EQ(com->out.UnitsPerRevInt, 0);
  EXPECT_EQ(com->out.UnitsPerRevRem, 0x40000000);
  // Each of the three accepted writes raises the change count by one.
  EXPECT_EQ(com->out.ScalingChangeCount, count + 3);
  ASSERT_EQ(cwrite(kStepUnits, u32le(7)).error(), 0);
  ASSERT_EQ(cwrite(kStepRevs, u32le(2)).error(), 0);
  // 7 units over 2 revolutions: 3 whole and 1 left.
  EXPECT_EQ(com->out.UnitsPerRevInt, 3);
  EXPECT_EQ(com->out.UnitsPerRevRem, 1);
}

TEST_F(KpdParIds, ANegativeOutputDelayIsFiveCycles) {
  start_axis(120, 400);
  ASSERT_EQ(cwrite(kOutDelay, i32le(123)).error(), 0);
  EXPECT_EQ(read_u32(kOutDelay), 123u);
  ASSERT_EQ(cwrite(kOutDelay, i32le(-1)).error(), 0);
  // The drive replaces the negative value by 5 * 400 µs, and that is what a read returns, not the
  // -1.
  EXPECT_EQ(read_u32(kOutDelay), 2000u);
}

// Mode 1 is taken once on a plain stepper and cannot be left.
TEST_F(KpdParIds, TheDriveModeIsTakenOnceOnAPlainStepper) {
  start_axis(110);
  ASSERT_EQ(cwrite(kDriveMode, Bytes{0}).error(), 0);
  // Taken after the write of mode 0, so that only the change to mode 1 is counted.
  const uint16_t count = com->out.ScalingChangeCount;
  ASSERT_EQ(cwrite(kDriveMode, Bytes{1}).error(), 0);
  EXPECT_EQ(com->out.OutputFn, &drv::WriteOutputSmOhneOffset);
  // In mode 1 the output takes its whole and fractional offsets straight from encoder 1's record
  // through these pointers.
  EXPECT_EQ(com->out.PosOffsetInt, &axis->enc.itf[0].homing_offset);
  EXPECT_EQ(com->out.PosOffsetFrac, &axis->enc.itf[0].frac_offset);
  EXPECT_EQ(com->out.ScalingChangeCount, count + 1);
  // Once in mode 1 even writing the same mode again is refused, and the refusals below leave the
  // change count as it is.
  EXPECT_EQ(cwrite(kDriveMode, Bytes{0}).error(), 31261);
  EXPECT_EQ(cwrite(kDriveMode, Bytes{1}).error(), 31261);
  EXPECT_EQ(cread(kDriveMode).data[0], 1);
  EXPECT_EQ(com->out.ScalingChangeCount, count + 1);
}

// Writes from inside the drive take the same table.
TEST_F(KpdParIds, AnInternalWriteReachesTheTable) {
  start_axis(120);
  drv::ParIdWrRec rec{};
  drv::rec_put_u32(&rec, 0, 777);
  // The error comes back as the return value at once, without a frame or a cycle. The call names
  // no axis; start_with has set drv::glax and drv::glob_kpd_ptr to this one.
  EXPECT_EQ(drv::internal_parid_wr(kOutDelay, &rec), 0);
  EXPECT_EQ(axis->kpd.setpos_out_delay_us, 777);
  EXPECT_EQ(drv::internal_parid_wr(64210, &rec), 1);
}

}  // namespace
