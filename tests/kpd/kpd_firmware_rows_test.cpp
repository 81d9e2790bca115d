// The shared firmware's ParIDs and functions as the drive-over-I/O build
// answers them: what it has not got is refused or accepted without effect,
// its stops and homing modes are its own, and its encoders are two.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "drive/control/encoder/encoder.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/parid_msg.h"
#include "started_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::cat;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

// Table rows write one value to one ParID of a started axis, compare the answer's error code, and
// then run an effect function on the axis record, bypassing the parameter channel. The fixture
// starts two nodes and creates the I/O blocks before the write under test. Two further tests stand
// outside the table: one looks up encoders by position ParID before and after a cross-link to node
// 3, the other calls the position calculation directly on a hand-filled encoder, without a started
// drive.
constexpr uint16_t kFbPar(unsigned type, unsigned p, unsigned instance) {
  return static_cast<uint16_t>(type * 512u + p * 8u + instance);
}
// Instance 1 is the block that SetUp creates. A parameter step is 8 ParIDs, so kDio(47) lies 47 *
// 8 = 376 above kDio(0); an instance above 7 would run into the next parameter.
constexpr uint16_t kDio(unsigned p) { return kFbPar(drv::kFbTypeDio, p, 1); }
constexpr uint16_t kAio(unsigned p) { return kFbPar(drv::kFbTypeAio, p, 1); }
// Parameter 1 of instance 0, which the rows use without a create write in SetUp.
constexpr uint16_t kEpromBlockIndex = kFbPar(drv::kFbTypeEprom, 1, 0);
constexpr uint16_t kBrakeMode = 90;
constexpr uint16_t kErrModeNotWithHw = 31240;
constexpr uint16_t kErrHoldingBrake = 1025;
constexpr uint16_t kErrNoAxis = 1013;

Bytes u8(uint8_t v) { return {v}; }
// The start command takes six bytes: a 32-bit zero, the mode byte and a closing zero byte. The
// mode therefore sits at offset 4.
Bytes homing(uint8_t mode) { return cat(i32le(0), Bytes{mode, 0}); }

using Effect = bool (*)(const drv::DrvAxisRecord&);
// For rows in which only the error code is checked; it passes whatever the axis record holds.
bool none(const drv::DrvAxisRecord&) { return true; }
// Tests the one status bit, so other status bits may be set without failing a row that expects a
// refused homing command.
bool no_homing(const drv::DrvAxisRecord& a) { return (a.sgen.gen_status & drv::kStatusHomingActive) == 0; }
bool err_ramp_50(const drv::DrvAxisRecord& a) { return a.stop_ramp.err_code == 50; }
// No row writes 20. It is the value in place before the write, so finding it afterwards shows that
// a refused ramp was not stored.
bool err_ramp_20(const drv::DrvAxisRecord& a) { return a.stop_ramp.err_code == 20; }
bool quickstop_22(const drv::DrvAxisRecord& a) { return a.stop_ramp.quickstop_code == 22; }
bool loop_on_set_pos(const drv::DrvAxisRecord& a) { return a.enc.pctrl_act_parid == id::pctrl_set_pos; }
// Also serves the refused rows: the loop is on encoder 1 before the write and must still be there
// after it.
bool loop_on_enc1(const drv::DrvAxisRecord& a) { return a.enc.pctrl_act_parid == id::enc1_act_pos; }
bool no_loop_value(const drv::DrvAxisRecord& a) { return a.kpd.no_loop_value == 0; }
// Node number 3 is stored as index 2, not as 3. Index 0 means that there is no cross-link, as
// no_crosslink expects.
bool crosslink_node3(const drv::DrvAxisRecord& a) { return a.svc.crosslink.axis_index == 2; }
bool no_crosslink(const drv::DrvAxisRecord& a) { return a.svc.crosslink.axis_index == 0; }

struct Write {
  uint16_t parid;
  Bytes value;
};

// One table row: optional setup writes, the write under test, its expected answer and a look at
// the axis afterwards. The rows fill it by position, so a new field in the middle would shift
// their values.
struct RowCase {
  const char* name;
  std::vector<Write> before;  // accepted writes that set the case up
  uint16_t parid;
  Bytes value;
  uint16_t error;  // 0: accepted
  Effect effect;
  // Last and defaulted, so that rows can leave it out; LoopWhileOn is the one that sets it.
  bool controller_on = false;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct. It has to stay in the namespace of RowCase.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// FfKvTorque and FfLoadTorque send infinity and NaN and expect the same out-of-range answer as the
// rows with a finite nonzero value.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Two nodes on the interface, 1 and 3; the first is the axis under test,
// with a digital and an analogue I/O block.
class KpdFirmwareRows : public drvtest::StartedDrive, public ::testing::WithParamInterface<RowCase> {
 protected:
  // The value written here is itself a ParID: parameter 0 of the block instance to create.
  static constexpr uint16_t kCreateParId = 777;
  // Runs anew for every row, so a row cannot build on what another has written. A failed assertion
  // in here keeps the test body from running, since the I/O rows would mean nothing without their
  // blocks.
  void SetUp() override {
    start({{1, 3}});
    ASSERT_EQ(write(kCreateParId, u16le(kDio(0))).error(), 0);
    ASSERT_EQ(write(kCreateParId, u16le(kAio(0))).error(), 0);
  }
};

TEST_P(KpdFirmwareRows, AnswerAndEffect) {
  const RowCase& c = GetParam();
  // The setup writes run in order and must succeed, or the test ends here. ErrorRamp50WithBrake
  // shows why: ramp 50 is accepted by itself, but after brake mode 77 it is answered with 1025 and
  // the ramp stays at 20.
  for (const Write& w : c.before) ASSERT_EQ(write(w.parid, w.value).error(), 0) << w.parid;
  // Set directly in the record, and only after the setup writes, so that those do not meet a
  // controller that is already on.
  if (c.controller_on) axis->pctrl.state = 1;
  EXPECT_EQ(write(c.parid, c.value).error(), c.error);
  // Checked even if the error code was wrong, because the line above does not end the test. For a
  // refused write this is the proof that the old value still stands.
  EXPECT_TRUE(c.effect(*axis));
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores. Some rows work in groups: LoopOnEnc1 first moves the loop to the set position, as
// writing encoder 1 straight away would change nothing. With nodes 1 and 3 started, cross-link
// number 3 is found, 2 gets kErrNoAxis, and 256 is refused as out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, KpdFirmwareRows,
    ::testing::Values(
        // The drive's own digital and analogue I/O are not there.
        RowCase{"DioOutputEnable", {}, kDio(47), u16le(1), drv::kErrInvalidParId, &none},
        RowCase{"DioOutputDisable", {}, kDio(48), u16le(1), drv::kErrInvalidParId, &none},
        RowCase{"DioInputEnable", {}, kDio(50), u16le(1), drv::kErrInvalidParId, &none},
        RowCase{"DioIndex", {}, kDio(54), u16le(0), drv::kErrInvalidParId, &none},
        RowCase{"DioCountMode", {}, kDio(55), u16le(0), drv::kErrInvalidParId, &none},
        RowCase{"DioDirection", {}, kDio(36), u16le(3), 0, &none},
        RowCase{"AioCmp1Threshold", {}, kAio(2), u16le(91), drv::kErrInvalidParId, &none},
        RowCase{"AioCmp2Mode", {}, kAio(13), u16le(1), drv::kErrInvalidParId, &none},
        RowCase{"AioOutputEnable", {}, kAio(22), u16le(1), drv::kErrInvalidParId, &none},
        RowCase{"AioSlewRate", {}, kAio(33), f32le(1.0f), drv::kErrInvalidParId, &none},
        RowCase{"AioInputFilter", {}, kAio(17), f32le(1.0f), 0, &none},
        // Homing modes of other drives.
        RowCase{"HomingDistanceCoded", {}, id::homing_cmd_start, homing(7), kErrModeNotWithHw, &no_homing},
        RowCase{"HomingDistanceCodedCorr", {}, id::homing_cmd_start, homing(135), kErrModeNotWithHw,
                &no_homing},
        RowCase{"HomingBlockTorque", {}, id::homing_cmd_start, homing(9), kErrModeNotWithHw, &no_homing},
        // Stops.
        RowCase{"ErrorRamp40", {}, id::stop_dec_ramp_after_drive_err, u8(40), drv::kErrOutsideRange,
                &err_ramp_20},
        RowCase{"ErrorRamp50NoBrake", {}, id::stop_dec_ramp_after_drive_err, u8(50), 0, &err_ramp_50},
        RowCase{"ErrorRamp50WithBrake", {{kBrakeMode, u16le(77)}}, id::stop_dec_ramp_after_drive_err,
                u8(50), kErrHoldingBrake, &err_ramp_20},
        RowCase{"StopRamp21", {}, id::stop_dec_ramp, u8(21), 0, &none},
        RowCase{"StopRamp30", {}, id::stop_dec_ramp, u8(30), drv::kErrOutsideRange, &none},
        RowCase{"StopRamp40", {}, id::stop_dec_ramp, u8(40), drv::kErrOutsideRange, &none},
        RowCase{"StopState1", {}, id::stop_ctrl_state_after_stop, u8(1), 0, &none},
        RowCase{"StopState2", {}, id::stop_ctrl_state_after_stop, u8(2), drv::kErrOutsideRange, &none},
        RowCase{"QuickstopRamp22", {}, id::din_quickstop_dec_ramp, u8(22), 0, &quickstop_22},
        RowCase{"QuickstopRamp30", {}, id::din_quickstop_dec_ramp, u8(30), drv::kErrOutsideRange, &none},
        RowCase{"QuickstopRamp40", {}, id::din_quickstop_dec_ramp, u8(40), drv::kErrOutsideRange, &none},
        RowCase{"ErrorCommand5", {}, id::msg_cmd_execute_error_reaction, u16le(5), 0, &none},
        RowCase{"ErrorCommand6", {}, id::msg_cmd_execute_error_reaction, u16le(6), drv::kErrOutsideRange,
                &none},
        // Event movements without a torque controller.
        RowCase{"EventTorqueControl", {}, id::basis_event_start_cmd_parid, u16le(id::tctrl_cmd),
                drv::kErrOutsideRange, &none},
        RowCase{"EventAbsoluteMove", {}, id::basis_event_start_cmd_parid, u16le(id::basis_start_absolute), 0,
                &none},
        // Model-based feed forward, current filters, speed-error monitoring.
        RowCase{"FfInertiaParId0", {}, id::ff_parid_inertia, u16le(0), 0, &none},
        RowCase{"FfInertiaParId", {}, id::ff_parid_inertia, u16le(301), drv::kErrOutsideRange, &none},
        RowCase{"FfLoadParId", {}, id::ff_parid_load_torque, u16le(746), drv::kErrOutsideRange, &none},
        RowCase{"FfInertia0", {}, id::ff_inertia, f32le(0.0f), 0, &none},
        RowCase{"FfInertia", {}, id::ff_inertia, f32le(0.01f), drv::kErrOutsideRange, &none},
        RowCase{"FfTorquePos", {}, id::ff_torque_pos_dir, f32le(1.0f), drv::kErrOutsideRange, &none},
        RowCase{"FfTorqueNeg", {}, id::ff_torque_neg_dir, f32le(-1.0f), drv::kErrOutsideRange, &none},
        RowCase{"FfKvTorque", {}, id::ff_speed_torque_factor, f32le(kInf), drv::kErrOutsideRange, &none},
        RowCase{"FfLoadTorque", {}, id::ff_load_torque, f32le(kNaN), drv::kErrOutsideRange, &none},
        RowCase{"FfFilter", {}, id::ff_acc_filter_tc, f32le(0.001f), drv::kErrOutsideRange, &none},
        RowCase{"IsqFilter1", {}, id::isq_filter1_type, u16le(1), drv::kErrOutsideRange, &none},
        RowCase{"IsqFilter3Off", {}, id::isq_filter3_type, u16le(0), 0, &none},
        RowCase{"SpeedErrorMode", {}, id::lim_speed_err_monitoring_mode, u32le(1), drv::kErrOutsideRange,
                &none},
        // The position controller's actual position.
        RowCase{"LoopOnSetPos", {}, id::pctrl_act_enc_pos_parid, u16le(id::pctrl_set_pos), 0, &loop_on_set_pos},
        RowCase{"LoopOnEnc1", {{id::pctrl_act_enc_pos_parid, u16le(id::pctrl_set_pos)}},
                id::pctrl_act_enc_pos_parid, u16le(id::enc1_act_pos), 0, &loop_on_enc1},
        RowCase{"LoopOnEnc2", {}, id::pctrl_act_enc_pos_parid, u16le(id::enc2_act_pos), drv::kErrOutsideRange,
                &loop_on_enc1},
        RowCase{"LoopWhileOn", {}, id::pctrl_act_enc_pos_parid, u16le(id::pctrl_set_pos),
                drv::kErrControllerOn, &loop_on_enc1, true},
        // The speed loop's values are accepted and change nothing.
        RowCase{"SpeedKv", {}, id::sctrl_prop_amp, f32le(5.0f), 0, &no_loop_value},
        RowCase{"SpeedTn", {}, id::sctrl_int_action_time, f32le(0.01f), 0, &no_loop_value},
        RowCase{"SpeedFilter", {}, id::sctrl_filter_tc, f32le(0.001f), 0, &no_loop_value},
        RowCase{"SpeedErrorStop", {}, id::lim_speed_err_stop_move, f32le(100.0f), 0, &no_loop_value},
        // The cross-link axis by its node number on the interface.
        RowCase{"CrosslinkNode3", {}, id::crosslink_axis_number, u16le(3), 0, &crosslink_node3},
        RowCase{"CrosslinkNoNode", {}, id::crosslink_axis_number, u16le(2), kErrNoAxis, &no_crosslink},
        RowCase{"CrosslinkAbove255", {}, id::crosslink_axis_number, u16le(256), drv::kErrOutsideRange,
                &no_crosslink},
        // The position data of the two encoders.
        RowCase{"PosDataEncoder2", {}, id::enc_idx_pos_data_block, u16le(2), 0, &none},
        RowCase{"PosDataEncoder3", {}, id::enc_idx_pos_data_block, u16le(3), drv::kErrAboveMaxU, &none},
        // One EEPROM image of two blocks.
        RowCase{"EepromBlock1", {}, kEpromBlockIndex, u16le(1), 0, &none},
        RowCase{"EepromBlock2", {}, kEpromBlockIndex, u16le(2), drv::kErrAboveMaxU, &none}),
    [](const ::testing::TestParamInfo<RowCase>& i) { return std::string(i.param.name); });

// Encoder positions: 1 and 2 of the axis, 1 of its cross-link axis.
TEST_F(KpdFirmwareRows, EncoderPositionsSelectTheTwoEncoders) {
  // A null enc means that the ParID must select no encoder.
  struct EncCase {
    uint16_t parid;
    const drv::EncoderInterface* enc;
  };
  // Index 1 is the second entry of the node list {1, 3} given in SetUp, hence node 3. The pointer
  // is taken after the start, which sets up the nodes.
  drv::DrvAxisRecord* const node3 = drv::kpd_if_cfg.ifs[0].nodes[1].axis;
  const auto check = [](const std::vector<EncCase>& cases, const char* when) {
    for (const EncCase& c : cases) {
      drv::EncoderInterface* enc = nullptr;
      const uint16_t found = drv::get_encoder_ptr(&enc, c.parid);
      // The lookup returns 1 when it finds an encoder and 0 when it does not. The pointer is
      // compared only in the first case; after a miss its content is left unchecked.
      EXPECT_EQ(found, c.enc != nullptr ? 1 : 0) << when << " " << c.parid;
      if (c.enc != nullptr) {
        EXPECT_EQ(enc, c.enc) << when << " " << c.parid;
      }
    }
  };
  // Without a cross-link the two cross-link ParIDs select nothing, just like those of a third or
  // virtual encoder.
  check({{id::enc1_act_pos, &axis->enc.itf[0]},
         {id::enc1_filtered_act_pos, &axis->enc.itf[0]},
         {id::enc2_act_pos, &axis->enc.itf[1]},
         {id::enc2_filtered_act_pos, &axis->enc.itf[1]},
         {id::enc3_act_pos, nullptr},
         {id::venc_act_pos, nullptr},
         {id::crosslink_enc1_act_pos, nullptr},
         {id::crosslink_enc2_act_pos, nullptr}},
        "without cross-link");
  // The link has to exist before the second check, which expects node 3's own encoder and not that
  // of the axis under test.
  ASSERT_EQ(write(id::crosslink_axis_number, u16le(3)).error(), 0);
  check({{id::crosslink_enc1_act_pos, &node3->enc.itf[0]}, {id::crosslink_enc2_act_pos, nullptr}},
        "cross-linked to node 3");
}

}  // namespace

namespace {

// The absolute position from the reference: no mark counter (mark counts
// ignored) and no reduction to the absolute range; below the reference the
// revolutions round down and the increments stay within one revolution.
TEST(KpdEncoderAbsPos, IsThePositionFromTheReferenceInRevolutionsAndIncrements) {
  struct Case {
    int32_t raw, ref_raw, incr;
    drv::EncRevInc expected;
  };
  // Third row: 3000 - 4000 = -1000, which rounds down to revolution -1 and leaves 9000, since -1 *
  // 10000 + 9000 = -1000. An exact multiple such as -20000 gives -2 with nothing left. In the last
  // row the difference is 4294967295, too large for 32 bits, and the revolutions are held at
  // INT32_MAX instead of wrapping.
  const Case cases[] = {
      {25000, 0, 10000, {2, 5000}},
      {25000, 4000, 10000, {2, 1000}},
      {3000, 4000, 10000, {-1, 9000}},
      {-20000, 0, 10000, {-2, 0}},
      {7, 0, 0, {7, 0}},  // no increments yet: one per revolution
      {INT32_MAX, INT32_MIN, 1, {INT32_MAX, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.raw << " " << c.ref_raw << " " << c.incr);
    // Value-initialised, so the fields not set below are zero and do not vary between cases.
    drv::EncoderInterface enc{};
    enc.raw_pos = c.raw;
    enc.dcm.ref_raw = c.ref_raw;
    enc.incr = c.incr;
    enc.mark_count = 5;  // would add 5 revolutions with a mark counter
    // Equal to one revolution in most cases: a reduction to this range would turn 25000 into 5000
    // with 0 revolutions, whereas 2 are expected.
    enc.abs_range_incr = 10000;
    const drv::EncRevInc got = drv::encod_abs_pos2(&enc);
    EXPECT_EQ(got.revs, c.expected.revs);
    EXPECT_EQ(got.incr, c.expected.incr);
  }
}

}  // namespace
