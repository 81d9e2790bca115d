// The brake and power-stage check blocks on the block bench: the lists they
// write and read, the axis kinds and states they need, the test parameters'
// bounds, and the brake test from its start list to the end the drive
// reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_axis_startup.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_zk_brake.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;

// Action number, under subject 567, of the lists that MC_ZK_BrakeControl and
// MC_ZK_ConfigPowerStageCheck write. MC_ZK_BrakeOperation sends its list with action 512, so its
// tests do not use this constant.
constexpr uint16_t kWrite = 2560;
constexpr uint16_t kRead = 2313;
constexpr uint32_t kUnitsPerRev = 1000;  // axis byte 364
constexpr uint32_t kEncRevs = 2;         // axis byte 368

// Copies the value bytewise, so the offset needs no alignment and the axis needs no named field
// there.
void put_u32(MOVIQAXIS_typ* a, uint32_t offset, uint32_t v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}

// Reads a list entry's value as T. T must have the width of the parameter, such as uint16_t for 86
// and 90, or the copy takes in bytes that do not belong to it.
template <class T>
T value_of(const ParListEntry& e) {
  T v;
  std::memcpy(&v, e.value, sizeof v);
  return v;
}

class BrakeTest : public ::testing::Test {
 protected:
  // The options have to be ready before the bench is built; the body then gives the real axis what
  // the blocks ask for. A hw_byte of 1 is the value that the admission test finds accepted, and
  // the two scaling values must not be 0.
  BrakeTest() : b_(options()) {
    axis_->hw_byte = 1;
    put_u32(axis_, 364, kUnitsPerRev);
    put_u32(axis_, 368, kEncRevs);
    bc_.Axis = axis_;
  }
  // Static, because it is called while the base members are still being built. The factor 10
  // enters the conversion of the position error in both directions.
  static fixtures::BenchOptions options() {
    fixtures::BenchOptions o;
    o.factor = 10;
    return o;
  }
  mc::McObj* obj() { return BlockBench::obj(axis_); }
  // Puts the state straight into the axis object, without a transition, so a test can start from
  // whichever state it needs.
  void state(uint16_t s) { obj()->PLCopenAxisState = s; }
  // The manager's answer to the axis's outstanding read list.
  void answer_reads(uint32_t status, float max_error = 0.0f, uint16_t mode = 0) {
    // Values are offered for all three parameters, whichever list is waiting: the mode read asks
    // for 90, the status command for 8 and the running test for 8 and 323. They must be in place
    // before the list is completed below.
    b_.answer_list_read(axis_, 8, &status, 4);
    b_.answer_list_read(axis_, 323, &max_error, 4);
    b_.answer_list_read(axis_, 90, &mode, 2);
    b_.complete_list(axis_, ListOutcome::kDone);
  }
  // Returns the error after one call, since a refusal shows in the call that sees Execute rise.
  // Execute must have been seen at 0 before, which reset() takes care of.
  uint16_t start(uint8_t command) {
    bc_.Command = command;
    bc_.Execute = 1;
    MC_ZK_BrakeControl(&bc_);
    return bc_.ErrorID;
  }
  // The block is brought to its end (every list done, a test that has
  // ended) and Execute falls.
  void reset() {
    // Status 0 ends a running brake test without a failure, and completing the list also finishes
    // a write. The limit of ten rounds keeps a block that stays busy from hanging the test.
    for (int i = 0; i < 10 && bc_.Busy != 0; ++i) {
      answer_reads(0);
      MC_ZK_BrakeControl(&bc_);
    }
    bc_.Execute = 0;
    // The block notices the falling Execute only when it is called, so this call is needed before
    // the next start.
    MC_ZK_BrakeControl(&bc_);
    // With the record emptied, the next run finds its first action at index 0 again.
    b_.clear_actions();
  }

  // Must stay ahead of axis_: members are initialised in the order they are declared, and axis_ is
  // fetched from the bench.
  BlockBench b_;
  MOVIQAXIS_typ* axis_ = b_.real();
  MC_ZK_BrakeControl_typ bc_{};
};

// ---- MC_ZK_BrakeOperation ----

TEST_F(BrakeTest, BrakeOperationSwitchesTheBrakeWithTheControllerOff) {
  MC_ZK_BrakeOperation_typ p{};
  p.Axis = axis_;
  p.Command = 1;
  p.Execute = 1;
  MC_ZK_BrakeOperation(&p);
  ASSERT_EQ(b_.actions(567, 512).size(), 1u);
  const BenchAction a = b_.actions(567, 512)[0];
  EXPECT_EQ(a.fb, mc::mcFB_BRAKE_OPERATION);
  EXPECT_EQ(a.format, 254);
  EXPECT_EQ(a.flags, 0x8000);
  ASSERT_EQ(a.entries.size(), 1u);
  EXPECT_EQ(a.entries[0].par_id, 86);
  EXPECT_EQ(value_of<uint16_t>(a.entries[0]), 259);
  // The axis's parameter list is locked from the start until the transfer ends. Success and
  // failure both have to release it, or later blocks would find it taken.
  EXPECT_EQ(obj()->par_list_lock, 1);
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_ZK_BrakeOperation(&p);
  EXPECT_EQ(p.Done, 1);
  EXPECT_EQ(obj()->par_list_lock, 0);
  p.Execute = 0;
  MC_ZK_BrakeOperation(&p);

  // Engaged again from Errorstop; a list the drive refuses ends with 29230.
  state(mc::mcSTATE_ERRORSTOP);
  p.Command = 0;
  p.Execute = 1;
  MC_ZK_BrakeOperation(&p);
  // Nothing cleared the actions, so the second run stands at index 1. Command 0 writes 258 where
  // command 1 wrote 259.
  EXPECT_EQ(value_of<uint16_t>(b_.actions(567, 512)[1].entries[0]), 258);
  b_.complete_list(axis_, ListOutcome::kError);
  MC_ZK_BrakeOperation(&p);
  EXPECT_EQ(p.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

TEST_F(BrakeTest, BrakeOperationRefusals) {
  // Each row breaks one condition and keeps the others, so the error can be traced to it:
  // "controller_on", for example, has a valid command and the accepted state 256.
  struct Case {
    const char* name;
    bool virtual_axis;
    uint8_t command;
    uint16_t state;
    uint8_t ctrl_on;
    uint16_t error;
  };
  const Case cases[] = {
      {"virtual_axis", true, 0, 512, 0, mc::mcERR_AXIS_TYPE},
      {"command_2", false, 2, 256, 0, mc::mcERR_INVALID_INPUT},
      {"command_255", false, 255, 256, 0, mc::mcERR_INVALID_INPUT},
      {"standstill", false, 0, 512, 0, mc::mcERR_AXIS_STATE},
      {"controller_on", false, 1, 256, 1, mc::mcERR_BRAKE_CONTROLLER_ON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new block instance for each row starts with Execute at 0, so no row needs a falling edge
    // after the one before.
    MC_ZK_BrakeOperation_typ p{};
    p.Axis = c.virtual_axis ? b_.virt() : axis_;
    p.Command = c.command;
    // The state and the controller flag go to the real axis in every row; the virtual row is
    // decided by the kind of axis alone.
    state(c.state);
    axis_->ctrl_on = c.ctrl_on;
    p.Execute = 1;
    MC_ZK_BrakeOperation(&p);
    EXPECT_EQ(p.ErrorID, c.error);
  }
  EXPECT_TRUE(b_.actions().empty());
}

// ---- MC_ZK_BrakeControl: admission ----

TEST_F(BrakeTest, BrakeControlNeedsARealAxisWithBrakeAccess) {
  // Only the exact value 1 will do. 2 would pass a test for nonzero, and 129, which is 0x81, would
  // pass a test of the lowest bit.
  for (uint8_t hw : {0, 2, 129}) {
    SCOPED_TRACE(hw);
    axis_->hw_byte = hw;
    EXPECT_EQ(start(0), mc::mcERR_AXIS_TYPE);
    reset();
  }
  bc_.Axis = b_.virt();
  // The virtual axis gets the accepted hw_byte, so its kind is the only reason left for the
  // refusal.
  b_.virt()->hw_byte = 1;
  EXPECT_EQ(start(0), mc::mcERR_AXIS_TYPE);
}

TEST_F(BrakeTest, BrakeControlCommandsAndTheStatesTheyNeed) {
  // Commands add up: 6 is 4 with 2, and 10 is 8 with 2, each needing the same state as its larger
  // part. Sums such as 3, 5, 12 and 17 are refused as input, which is a different error from the
  // one for a wrong state.
  struct Case {
    uint8_t command;
    uint16_t state;
    uint16_t error;
  };
  const Case cases[] = {
      {0, 256, 0},   {0, 512, 0},   {0, 1536, mc::mcERR_AXIS_STATE},
      {1, 512, 0},   {1, 1024, mc::mcERR_AXIS_STATE},
      {2, 1536, 0},  {4, 512, 0},   {4, 256, mc::mcERR_AXIS_STATE},
      {6, 512, 0},   {6, 256, mc::mcERR_AXIS_STATE},
      {8, 256, 0},   {8, 512, mc::mcERR_AXIS_STATE},
      {10, 256, 0},  {10, 512, mc::mcERR_AXIS_STATE},
      {16, 1536, 0}, {3, 256, mc::mcERR_INVALID_INPUT},
      {5, 512, mc::mcERR_INVALID_INPUT}, {12, 256, mc::mcERR_INVALID_INPUT},
      {17, 256, mc::mcERR_INVALID_INPUT}, {255, 256, mc::mcERR_INVALID_INPUT},
  };
  bc_.TestDuration = 0.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " in " + std::to_string(c.state));
    state(c.state);
    EXPECT_EQ(start(c.command), c.error);
    EXPECT_EQ(bc_.Busy, c.error == 0 ? 1 : 0);
    // An accepted row leaves a list under way, and command 4 a whole brake test. Both must be
    // finished before the next row sets its state.
    reset();
  }
}

TEST_F(BrakeTest, TestDurationsAroundTheDrivesShortest) {
  // The float nearest to 0.0008 lies slightly below the double 0.0008, and the assertion makes
  // sure of it. The row with this value is refused and the next float above is accepted, so the
  // bound has to be compared as a double; as a float, the two would be equal.
  const float nearest = 0.0008f;
  ASSERT_LT(static_cast<double>(nearest), 0.0008);
  struct Case {
    const char* name;
    float duration;
    bool accepted;
  };
  // Zero is accepted because it selects a default, which the list test below sees as 0.1. NaN
  // makes every ordered comparison false, so the check must be written so that a false result
  // refuses.
  const Case cases[] = {
      {"0.0005", 0.0005f, false},
      {"nearest_0.0008", nearest, false},
      {"next_above", std::nextafter(nearest, 1.0f), true},
      {"0.001", 0.001f, true},
      {"zero", 0.0f, true},
      {"negative", -0.5f, false},
      {"nan", std::numeric_limits<float>::quiet_NaN(), false},
      {"infinite", std::numeric_limits<float>::infinity(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bc_.TestDuration = c.duration;
    EXPECT_EQ(start(2), c.accepted ? 0 : mc::mcERR_INVALID_INPUT);
    reset();
  }
}

TEST_F(BrakeTest, TestParametersOutOfRangeOrWithoutAScaling) {
  // Each row spoils one value. 3e38 is still a finite float, but times the factor 10 it passes the
  // largest one, about 3.4e38, so looking at the input alone would not catch it. The row without
  // encoder revolutions uses command 4: it writes no limit, but the result of the test is divided
  // by the revolutions.
  struct Case {
    const char* name;
    float torque;
    float limit;
    uint32_t units;
    uint32_t revs;
    uint8_t command;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"negative_torque", -1.0f, 0.1f, kUnitsPerRev, kEncRevs, 2},
      {"nan_torque", nan, 0.1f, kUnitsPerRev, kEncRevs, 2},
      {"negative_limit", 1.0f, -0.1f, kUnitsPerRev, kEncRevs, 2},
      {"infinite_limit", 1.0f, std::numeric_limits<float>::infinity(), kUnitsPerRev, kEncRevs, 2},
      {"limit_beyond_drive_units", 1.0f, 3e38f, kUnitsPerRev, kEncRevs, 2},
      {"no_units_per_revolution", 1.0f, 0.1f, 0, kEncRevs, 2},
      {"test_without_encoder_revolutions", 1.0f, 0.1f, kUnitsPerRev, 0, 4},
  };
  // Standstill allows both commands in the table, so the state cannot be the cause of the
  // refusals.
  state(mc::mcSTATE_STANDSTILL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bc_.TestTorque = c.torque;
    bc_.PositionErrorLimit = c.limit;
    put_u32(axis_, 364, c.units);
    put_u32(axis_, 368, c.revs);
    EXPECT_EQ(start(c.command), mc::mcERR_INVALID_INPUT);
    reset();
  }
  EXPECT_TRUE(b_.actions().empty());
}

TEST_F(BrakeTest, ADriveOverIoTakesNoTestParameters) {
  // With network type 129 both the parameters and the test start are refused as input, although
  // the state would allow them.
  axis_->network_type = 129;
  state(mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(start(2), mc::mcERR_INVALID_INPUT);
  reset();
  EXPECT_EQ(start(4), mc::mcERR_INVALID_INPUT);
}

// ---- MC_ZK_BrakeControl: the lists ----

TEST_F(BrakeTest, TestParametersAndTestStartInTheirOrder) {
  state(mc::mcSTATE_STANDSTILL);
  bc_.TestTorque = 2.5f;
  bc_.PositionErrorLimit = 0.25f;
  bc_.TestDuration = 0.0f;
  bc_.TestModeBit9 = 1;
  // Command 6 writes the test parameters and starts the test with a single list.
  ASSERT_EQ(start(6), 0);
  // The drive's mode word is read first.
  ASSERT_EQ(b_.actions(567, kRead).size(), 1u);
  // Only bit 9 of the mode word belongs to the test parameters. The other bits must be taken from
  // the drive first, or the write would erase them.
  EXPECT_EQ(b_.actions(567, kRead)[0].read_par_ids, std::vector<uint16_t>{90});
  EXPECT_EQ(b_.actions(567, kRead)[0].format, 0);
  answer_reads(0, 0.0f, 0x0013);
  MC_ZK_BrakeControl(&bc_);
  ASSERT_EQ(b_.actions(567, kWrite).size(), 1u);
  const BenchAction w = b_.actions(567, kWrite)[0];
  EXPECT_EQ(w.fb, mc::mcFB_BRAKE_CONTROL);
  EXPECT_EQ(w.format, 254);
  EXPECT_EQ(w.flags, 0x8000);
  // The start through 86 stands last, behind the parameters and the mode word, so the test begins
  // with its values already in the list ahead of it.
  EXPECT_EQ(par_ids(w), (std::vector<uint16_t>{14, 15, 1266, 90, 86}));
  EXPECT_EQ(value_of<float>(w.entries[0]), 2.5f);
  // The limit is converted to drive units: 0.25 * 10 * 2 / 1000 = 0.005. The comparison is exact,
  // so the block's result must round to the same float as this expression.
  EXPECT_EQ(value_of<float>(w.entries[1]), 0.25f * 10.0f * kEncRevs / kUnitsPerRev);
  EXPECT_EQ(value_of<float>(w.entries[2]), 0.1f);
  EXPECT_EQ(value_of<uint16_t>(w.entries[3]), 0x0213);  // the drive's word with bit 9
  EXPECT_EQ(value_of<uint16_t>(w.entries[4]), 1);
  // The new state is only pending while the list is under way; the axis takes it when the list is
  // done.
  EXPECT_EQ(obj()->pending_state, mc::mcSTATE_BRAKE_TEST);
  EXPECT_EQ(obj()->last_cmd_fb, mc::mcFB_BRAKE_CONTROL);
}

TEST_F(BrakeTest, TheMonitoringConfigurationsModeWord) {
  // The expected word can be worked out from the inputs. In "drive_bit9" the TRUE inputs at
  // indexes 1 to 4 clear the inverted bits 1, 2, 3 and 6, which leaves a low byte of 0 and the
  // kept bit 9: 0x0200. Over I/O only the first two inputs count: bit 0 is set, bit 1 cleared, and
  // 2, 3 and 6 stay set, which gives 0x4D.
  struct Case {
    const char* name;
    uint8_t command;
    uint16_t network;
    uint16_t drive_mode;
    uint8_t inputs[8];
    uint8_t high;
    std::vector<uint16_t> ids;
    uint16_t mode;
  };
  const Case cases[] = {
      // Inputs 24..31 all FALSE: the inverted bits 1, 2, 3 and 6 are set.
      {"all_false", 8, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, {211, 90}, 0x004E},
      {"all_true", 8, 1, 0, {1, 1, 1, 1, 1, 1, 1, 1}, 0, {211, 90}, 0x00B1},
      {"high_byte", 8, 1, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 0x05, {211, 90}, 0x054F},
      // Bit 9 of the drive's word is kept.
      {"drive_bit9", 8, 1, 0x0200, {0, 1, 1, 1, 1, 0, 0, 0}, 0, {211, 90}, 0x0200},
      // With the test parameters bit 9 comes from input 20 (FALSE here).
      {"with_parameters", 10, 1, 0x0200, {0, 1, 1, 1, 1, 0, 0, 0}, 0, {14, 15, 1266, 211, 90},
       0x0000},
      // A drive over I/O: inputs 26..31 count as FALSE, no filter time.
      {"drive_over_io", 8, 129, 0, {1, 1, 1, 1, 1, 1, 1, 1}, 0, {90}, 0x004D},
  };
  bc_.FilterTime = 1234;
  bc_.TestDuration = 0.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    axis_->network_type = c.network;
    state(mc::mcSTATE_DISABLED);
    std::memcpy(bc_.ModeInput, c.inputs, sizeof c.inputs);
    bc_.ModeHighByte = c.high;
    ASSERT_EQ(start(c.command), 0);
    // Command 8 has to read the drive's word to keep bit 9. Command 10 sets that bit from its own
    // input and needs no read, so there is no list to answer.
    if (c.command == 8) answer_reads(0, 0.0f, c.drive_mode);
    MC_ZK_BrakeControl(&bc_);
    ASSERT_EQ(b_.actions(567, kWrite).size(), 1u);
    const BenchAction w = b_.actions(567, kWrite)[0];
    EXPECT_EQ(par_ids(w), c.ids);
    EXPECT_EQ(value_of<uint16_t>(w.entries.back()), c.mode);
    // The filter time, if sent, stands right before the mode word. The size is tested first
    // because for a list of one entry the unsigned index 1 - 2 would wrap round.
    if (c.ids.size() >= 2 && c.ids[c.ids.size() - 2] == 211) {
      EXPECT_EQ(value_of<uint32_t>(w.entries[c.ids.size() - 2]), 1234u);
    }
    b_.complete_list(axis_, ListOutcome::kDone);
    MC_ZK_BrakeControl(&bc_);
    EXPECT_EQ(bc_.Done, 1);
    reset();
  }
}

TEST_F(BrakeTest, SwitchingAndTheStatus) {
  ASSERT_EQ(start(1), 0);
  ASSERT_EQ(b_.actions(567, kWrite).size(), 1u);
  EXPECT_EQ(par_ids(b_.actions(567, kWrite)[0]), std::vector<uint16_t>{86});
  EXPECT_EQ(value_of<uint16_t>(b_.actions(567, kWrite)[0].entries[0]), 259);
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_ZK_BrakeControl(&bc_);
  EXPECT_EQ(bc_.Done, 1);
  EXPECT_EQ(obj()->par_list_lock, 0);
  reset();

  ASSERT_EQ(start(16), 0);
  ASSERT_EQ(b_.actions(567, kRead).size(), 1u);
  // The status command asks for 8 alone; 323 is added only while a brake test runs.
  EXPECT_EQ(b_.actions(567, kRead)[0].read_par_ids, std::vector<uint16_t>{8});
  // Bit 2 of the status word, 0x4, has to come out as a BrakeStatus of 1.
  answer_reads(0x4);
  MC_ZK_BrakeControl(&bc_);
  EXPECT_EQ(bc_.Done, 1);
  EXPECT_EQ(bc_.BrakeStatus, 1);
  EXPECT_TRUE(b_.actions(567, kWrite).empty());
}

// ---- MC_ZK_BrakeControl: the brake test ----

struct TestEndCase {
  const char* name;
  // Status given with the second read. 0 has neither the testing nor the failed bit, so the test
  // counts as passed.
  uint32_t final_status;
  uint16_t error;
};

// BrakeTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class BrakeTestEnd : public BrakeTest, public ::testing::WithParamInterface<TestEndCase> {};

TEST_P(BrakeTestEnd, TheTestRunsUntilTheDriveReportsItsEnd) {
  const TestEndCase& c = GetParam();
  NcList* list = b_.list();
  // With cycles of 2000 us, the 50 ms between two reads take 25 cycles.
  list->tc_times[0].cycle_time_us = 2000;
  state(mc::mcSTATE_STANDSTILL);
  ASSERT_EQ(start(4), 0);
  ASSERT_EQ(par_ids(b_.actions(567, kWrite)[0]), std::vector<uint16_t>{86});
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_ZK_BrakeControl(&bc_);
  // Completing the start list moves the axis from the pending to the actual state, makes this
  // block its owner and sends the first status read, all in one call.
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_BRAKE_TEST);
  EXPECT_EQ(obj()->owner_fb, mc::mcFB_BRAKE_CONTROL);
  EXPECT_EQ(obj()->par_list_lock, 1);  // kept for the whole test
  ASSERT_EQ(b_.actions(567, kRead).size(), 1u);
  EXPECT_EQ(b_.actions(567, kRead)[0].read_par_ids, (std::vector<uint16_t>{8, 323}));
  answer_reads(mc::mcBRAKE_STATUS_TESTING);
  MC_ZK_BrakeControl(&bc_);
  // 50 ms in 2 ms manager cycles before the next read.
  for (int i = 0; i < 24; ++i) {
    ++list->cycle_counter;
    MC_ZK_BrakeControl(&bc_);
  }
  // 24 cycles make 48 ms, so there is still only the first read. The cycle below completes the 50
  // ms and must bring the second.
  EXPECT_EQ(b_.actions(567, kRead).size(), 1u);
  ++list->cycle_counter;
  MC_ZK_BrakeControl(&bc_);
  ASSERT_EQ(b_.actions(567, kRead).size(), 2u);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_BRAKE_TEST);
  answer_reads(c.final_status, 50.0f);
  MC_ZK_BrakeControl(&bc_);
  EXPECT_EQ(bc_.ErrorID, c.error);
  EXPECT_EQ(bc_.Done, c.error == 0 ? 1 : 0);
  // The axis returns to standstill after a failed test too: the failure is the block's error, not
  // an error state of the axis.
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->par_list_lock, 0);
  if (c.error == 0) {
    // Converted back from drive units, the reverse of the limit: 50 * 1000 / (2 * 10) = 2500.
    EXPECT_EQ(bc_.MaxPositionError, 50.0f * kUnitsPerRev / (kEncRevs * 10.0f));
  }
}

INSTANTIATE_TEST_SUITE_P(End, BrakeTestEnd,
                         ::testing::Values(TestEndCase{"passed", 0, 0},
                                           TestEndCase{"failed", mc::mcBRAKE_STATUS_TEST_FAILED,
                                                       mc::mcERR_BRAKE_TEST}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(BrakeTest, TheStartListsOutcomeAndTheAxisMeanwhile) {
  // The axis may leave standstill while the start list is still under way. The error then follows
  // the state found, and a failed start list gives the errorstop error, not the transfer error
  // that a failed status read gives.
  struct Case {
    const char* name;
    ListOutcome outcome;
    uint16_t state_meanwhile;
    uint16_t error;
  };
  const Case cases[] = {
      {"stopping", ListOutcome::kDone, mc::mcAXSTATE_STOPPING, mc::mcERR_ABORTED},
      {"errorstop", ListOutcome::kDone, mc::mcSTATE_ERRORSTOP, mc::mcERR_DRIVE_ERRORSTOP},
      {"list_failed", ListOutcome::kError, mc::mcSTATE_STANDSTILL, mc::mcERR_DRIVE_ERRORSTOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state(mc::mcSTATE_STANDSTILL);
    ASSERT_EQ(start(4), 0);
    // Changed after the start and before the list is completed, so the block meets the new state
    // when it looks at the outcome.
    state(c.state_meanwhile);
    b_.complete_list(axis_, c.outcome);
    MC_ZK_BrakeControl(&bc_);
    EXPECT_EQ(bc_.ErrorID, c.error);
    // The block must not put the brake test state over a stop or an error that came in between.
    EXPECT_EQ(obj()->PLCopenAxisState, c.state_meanwhile);
    EXPECT_EQ(obj()->par_list_lock, 0);
    // The test never began, so there is no status to ask for.
    EXPECT_TRUE(b_.actions(567, kRead).empty());
    reset();
  }
}

TEST_F(BrakeTest, AFailedStatusReadEndsTheTestAndGivesTheAxisBack) {
  state(mc::mcSTATE_STANDSTILL);
  ASSERT_EQ(start(4), 0);
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_ZK_BrakeControl(&bc_);
  // This completes the status read, not the start list, which was done above; the test is already
  // running by now.
  b_.complete_list(axis_, ListOutcome::kError);
  MC_ZK_BrakeControl(&bc_);
  EXPECT_EQ(bc_.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
  // The state set for the test is taken back and the lock released on this path as well, or the
  // axis would stay in the brake test with no block working on it.
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

// ---- MC_ZK_ConfigPowerStageCheck ----

TEST_F(BrakeTest, PowerStageCheckMask) {
  MC_ZK_ConfigPowerStageCheck_typ p{};
  p.Axis = axis_;
  p.Input[0] = 1;
  p.Input[9] = 1;
  p.Execute = 1;
  MC_ZK_ConfigPowerStageCheck(&p);
  ASSERT_EQ(b_.actions(567, kWrite).size(), 1u);
  const BenchAction a = b_.actions(567, kWrite)[0];
  EXPECT_EQ(a.fb, mc::mcFB_CONFIG_POWER_STAGE_CHECK);
  EXPECT_EQ(par_ids(a), std::vector<uint16_t>{866});
  // The index of an input is its bit in the mask: 0 gives 0x1 and 9 gives 0x200, together 0x201.
  EXPECT_EQ(value_of<uint32_t>(a.entries[0]), 0x201u);
  b_.complete_list(axis_, ListOutcome::kDone);
  MC_ZK_ConfigPowerStageCheck(&p);
  EXPECT_EQ(p.Done, 1);
  p.Execute = 0;
  MC_ZK_ConfigPowerStageCheck(&p);

  struct Case {
    const char* name;
    MOVIQAXIS_typ* axis;
    uint16_t network;
    uint16_t state;
    uint16_t error;
  };
  const Case cases[] = {
      {"virtual_axis", b_.virt(), 1, 256, mc::mcERR_AXIS_TYPE},
      {"drive_over_io", axis_, 129, 256, mc::mcERR_AXIS_TYPE},
      {"standstill", axis_, 1, 512, mc::mcERR_AXIS_STATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MC_ZK_ConfigPowerStageCheck_typ q{};
    q.Axis = c.axis;
    // Network type and state are written in every row, because the rows share one axis and would
    // otherwise inherit the values of the row before.
    axis_->network_type = c.network;
    state(c.state);
    q.Execute = 1;
    MC_ZK_ConfigPowerStageCheck(&q);
    EXPECT_EQ(q.ErrorID, c.error);
  }
}

}  // namespace
