// MC_DigitalCamSwitch on the block bench: master (virtual axis) and output
// (real axis) on one drive channel. Enabling configures the drive blocks and
// works; updates of switches, track options and enable mask; switching off
// at disable and before an error is reported; bad inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "block_bench.h"
#include "mc_cam_switch.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_digital_cam_switch.h"
#include "mc_frame.h"
#include "mc_vkl.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;
using fixtures::par_ids;
using mc::camcon_par;

// Steps MC_DigitalCamSwitch through its states by calling it and answering for the manager and the
// drive between calls. Enable leads through a configuration list and the set-up of the cyclic read
// to mcDCS_WORKING, from where updates send further lists; a disable, or an error once
// configuration has begun, goes through a switch-off list first. done() ends the list under way,
// while drive_echoes() and active() write what the drive would send back. The lists share the
// output axis's one parameter list, so a test completes one before it expects the next.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class DigitalCamSwitchTest : public ::testing::Test {
 protected:
  // One switch, on from 10 to 20 within a period of 100, drives channel 3 of module 1.
  // expect_switch_off relies on that module and channel, and the mask test on EnableMask starting
  // at 1.
  DigitalCamSwitchTest() {
    fixtures::plk_telegram_up(b_, entry_);
    b_.real()->hw_kind = 12;  // module 1, channels 1..10
    s_.Axis = b_.virt();
    s_.Outputs = {b_.real(), 1, 3, {}};
    s_.Switches.Period = 100.0f;
    s_.Switches.FirstOnPosition[0] = 10.0f;
    s_.Switches.LastOnPosition[0] = 20.0f;
    s_.TrackOptions = {5, 7, 0.5f, };
    s_.EnableMask = 1;
  }
  std::vector<BenchAction> lists() { return b_.actions(567, mc::mcACTION_PAR_LIST_LIB); }
  mc::McObj* out() { return BlockBench::obj(b_.real()); }
  void call() { MC_DigitalCamSwitch(&s_); }
  void done() { b_.complete_list(b_.real(), ListOutcome::kDone); }
  void drive_echoes() {
    mc::McMod* m = out()->mc_mod;
    // The cast keeps the counter in eight bits, so 240 + 16 wraps to 0 instead of leaving the
    // range.
    m->last_counter_echoed = static_cast<uint8_t>(m->last_counter_echoed + 16);
  }
  // The drive's active record as the cyclic read shows it.
  void active(uint8_t r) { out()->mc_mod->read_image[s_.ReadOffset] = r; }
  // The parameter number depends on the slot the block was given, so ask for it only after the
  // enabling call.
  uint16_t camcon(uint8_t p) const { return camcon_par(s_.CamconSlot, p); }
  // The configuration taken: the read set-up of the active record.
  void read_setup() {
    // The limit of four rounds lets a set-up that never finishes fail the caller's assertion
    // instead of hanging the test. A list is completed only in the step that waits for one.
    for (int i = 0; i < 4 && s_.Step != mc::mcDCS_WORKING; ++i) {
      call();
      if (s_.Step == mc::mcCYC_STEP_READ_WAIT_LIST) done();
      drive_echoes();
    }
    call();
  }
  // Enable, the configuration and the read set-up: the switch works.
  void enable() {
    // The order matters: the configuration must be answered before the read set-up can begin, and
    // active(0) uses ReadOffset, which belongs to that set-up. Clearing the actions lets the tests
    // count their own lists from zero. A failed ASSERT here leaves only this helper, and the
    // calling test runs on.
    s_.Enable = 1;
    call();
    ASSERT_EQ(s_.Step, mc::mcDCS_CONFIGURE_WAIT) << s_.ErrorID;
    done();
    read_setup();
    active(0);
    ASSERT_EQ(s_.Step, mc::mcDCS_WORKING) << s_.ErrorID;
    b_.clear_actions();
  }
  void expect_switch_off(const BenchAction& l) {
    const std::vector<uint16_t> ids = par_ids(l);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], camcon(mc::kCamconMode));
    EXPECT_EQ(ids[1], camcon(mc::kCamconValue));
    EXPECT_EQ(ids[2], mc::cam_switch_output_par(1, 3));
    // Puts the 16-bit value together with the low byte first: bytes 0x34, 0x12 give 0x1234. The
    // output is off because its source is now the constant zero.
    EXPECT_EQ(l.entries[2].value[0] | l.entries[2].value[1] << 8, mc::mcPARID_CONSTANT_ZERO);
  }

  BlockBench b_;
  mc::McModEntry entry_{};
  MC_DigitalCamSwitch_typ s_{};
};

TEST_F(DigitalCamSwitchTest, EnableConfiguresTheBlocksWorksAndDisableSwitchesOff) {
  s_.Enable = 1;
  call();
  std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 1u);
  const std::vector<uint16_t> ids = par_ids(l[0]);
  EXPECT_EQ(ids[0], mc::mcPARID_FB_CREATE);
  EXPECT_EQ(ids.back(), camcon(mc::kCamconMode));
  EXPECT_EQ(out()->par_list.tail_count, 1);  // the mode is the list's command
  EXPECT_EQ(s_.Busy, 1);
  EXPECT_EQ(s_.InOperation, 0);
  done();
  read_setup();
  EXPECT_EQ(s_.Step, mc::mcDCS_WORKING);
  EXPECT_EQ(s_.InOperation, 1);
  EXPECT_EQ(s_.Busy, 1);
  EXPECT_EQ(s_.Error, 0);

  b_.clear_actions();
  s_.Enable = 0;
  // The falling Enable only sends the switch-off list; the block stays busy until that list is
  // answered and turns idle in the call after.
  call();
  l = lists();
  ASSERT_EQ(l.size(), 1u);
  expect_switch_off(l[0]);
  EXPECT_EQ(s_.Busy, 1);
  done();
  call();
  EXPECT_EQ(s_.Step, mc::mcDCS_IDLE);
  EXPECT_EQ(s_.Busy, 0);
  EXPECT_EQ(s_.InOperation, 0);
  EXPECT_EQ(s_.Error, 0);
}

TEST_F(DigitalCamSwitchTest, ARefusedConfigurationSwitchesOffAndThenReportsInvalidInput) {
  // A first last-on position 0: count 0, which the drive refuses.
  s_.Switches.LastOnPosition[0] = 0.0f;
  s_.Enable = 1;
  call();
  b_.complete_list(b_.real(), ListOutcome::kError);
  b_.clear_actions();
  // This call sees the failed list and answers it with a switch-off; the error waits for the call
  // after that list is done.
  call();
  std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 1u);
  expect_switch_off(l[0]);
  EXPECT_EQ(s_.Error, 0);  // not before the output is off
  done();
  call();
  EXPECT_EQ(s_.Error, 1);
  EXPECT_EQ(s_.ErrorID, mc::mcERR_INVALID_INPUT);
  s_.Enable = 0;
  call();
  EXPECT_EQ(s_.Error, 0);
  EXPECT_EQ(s_.Step, mc::mcDCS_IDLE);
}

TEST_F(DigitalCamSwitchTest, AnErrorDuringTheReadSetUpSwitchesOffBeforeItIsReported) {
  s_.Enable = 1;
  call();
  done();
  call();  // the configuration is in the drive; the read set-up's list goes
  ASSERT_GE(s_.Step, mc::mcDCS_CYCLIC_READ);
  ASSERT_LE(s_.Step, mc::mcCYC_STEP_READ_WAIT_TELEGRAM);
  // The master changes while the read set-up's list is still under way. The block gives back its
  // locks at once, but the switch-off has to wait until that list has ended, hence the done()
  // before the next call.
  s_.Axis = b_.real();
  call();
  EXPECT_EQ(s_.Error, 0);
  EXPECT_EQ(s_.OutputListToken, 0) << "the set-up's list lock is given back";
  EXPECT_EQ(s_.CyclicToken, 0);
  done();  // the manager is through with the read set-up's list
  b_.clear_actions();
  call();
  const std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 1u);
  expect_switch_off(l[0]);
  EXPECT_EQ(s_.Error, 0);
  done();
  call();
  EXPECT_EQ(s_.Error, 1);
  EXPECT_EQ(s_.ErrorID, mc::mcERR_AXIS_CHANGED);
}

TEST_F(DigitalCamSwitchTest, AFailedSwitchOffReportsTheTransferError) {
  enable();
  s_.Enable = 0;
  call();
  // Here the failed list is the switch-off itself, so the error comes with the next call and names
  // the transfer, not the inputs.
  b_.complete_list(b_.real(), ListOutcome::kError);
  s_.Enable = 1;  // held: the error stays
  call();
  EXPECT_EQ(s_.Error, 1);
  EXPECT_EQ(s_.ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
}

TEST_F(DigitalCamSwitchTest, UpdateSwitchesHeldTrueWritesOneRecordConfirmedByTheDrive) {
  enable();
  s_.Switches.LastOnPosition[0] = 30.0f;
  // The configuration sits in record 0, so this update fills record 1 and selects it with the last
  // entry, after the data is written. The next update goes to record 2.
  s_.UpdateSwitches = 1;
  call();
  std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 1u);
  const std::vector<uint16_t> ids = par_ids(l[0]);
  EXPECT_EQ(ids.front(), camcon(mc::kCamconSelectionMode));
  EXPECT_EQ(ids[1], camcon(mc::kCamconRecordWritten));
  EXPECT_EQ(l[0].entries[1].value[0], 1);  // record 0 holds the configuration
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[ids.size() - 2], camcon(mc::kCamconSelectionMode));
  EXPECT_EQ(l[0].entries[ids.size() - 2].value[0], mc::mcCAMCON_SELECT_AT_BOUNDARY);
  EXPECT_EQ(ids.back(), camcon(mc::kCamconRecordSelected));
  EXPECT_EQ(l[0].entries.back().value[0], 1);
  done();
  // The list has succeeded, but the read image still shows record 0, so two calls pass without
  // SwitchesUpdated. The update counts as done only when the drive reports the new record active.
  call();
  call();
  EXPECT_EQ(s_.SwitchesUpdated, 0);  // record 1 not active yet
  active(1);
  call();
  EXPECT_EQ(s_.SwitchesUpdated, 1);
  EXPECT_EQ(s_.InOperation, 1);
  call();
  EXPECT_EQ(lists().size(), 1u);  // held TRUE: one update
  EXPECT_EQ(s_.SwitchesUpdated, 1);
  // Taking the input back clears the answer and arms the next update.
  s_.UpdateSwitches = 0;
  call();
  EXPECT_EQ(s_.SwitchesUpdated, 0);
  b_.clear_actions();
  s_.UpdateSwitches = 1;
  call();
  l = lists();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].entries[1].value[0], 2);
}

TEST_F(DigitalCamSwitchTest, OneUpdateDoesNotRepeatWhatTheOtherAlreadySent) {
  enable();
  s_.UpdateTrackOptions = 1;
  call();
  done();
  call();
  ASSERT_EQ(s_.TrackOptionsUpdated, 1);
  // Options are finished once their list is done, while a record also waits for the drive. Raising
  // the second input with the first still held shows that each update is tracked on its own.
  s_.UpdateSwitches = 1;  // the options' handshake still held
  call();
  std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(par_ids(l[1]).front(), camcon(mc::kCamconSelectionMode));  // no options again
  done();
  // active(1) is never called here, so the record sent in the second list is still waiting for the
  // drive when the new options update starts.
  s_.UpdateTrackOptions = 0;
  call();
  s_.UpdateTrackOptions = 1;  // a new options update while the record waits
  call();
  l = lists();
  ASSERT_EQ(l.size(), 3u);
  const std::vector<uint16_t> ids = par_ids(l[2]);
  EXPECT_EQ(ids.front(), camcon(mc::kCamconOnDelay));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), camcon(mc::kCamconRecordWritten)), 0)
      << "the record is not sent twice";
}

TEST_F(DigitalCamSwitchTest, TheEnableMaskAloneIsWrittenWhenItChanges) {
  enable();
  // The mask in force is 1, so 0 and then 1 are both changes, and neither needs an update input.
  // The two calls after the answer show that an unchanged mask is not written again.
  for (uint32_t mask : {0u, 1u}) {
    b_.clear_actions();
    s_.EnableMask = mask;
    call();
    const std::vector<BenchAction> l = lists();
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(par_ids(l[0]), std::vector<uint16_t>{mc::variable_par(s_.VariableSlot, 0)});
    EXPECT_EQ(fixtures::entry_i32(l[0].entries[0]), static_cast<int32_t>(mask));
    done();
    call();
    call();
    EXPECT_EQ(s_.Step, mc::mcDCS_WORKING);
    EXPECT_EQ(lists().size(), 1u);
  }
}

TEST_F(DigitalCamSwitchTest, ADisableWithATrackOptionsUpdateCompletesItBeforeSwitchingOff) {
  enable();
  s_.TrackOptions.OnCompensation = 9;
  s_.UpdateTrackOptions = 1;
  call();
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(par_ids(lists()[0]).front(), camcon(mc::kCamconOnDelay));
  s_.Enable = 0;
  call();
  EXPECT_EQ(lists().size(), 1u);  // the update's answer first
  done();
  // One call does both: it reports the finished options update and sends the switch-off that had
  // been waiting for the list.
  call();
  EXPECT_EQ(s_.TrackOptionsUpdated, 1);
  const std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 2u);
  expect_switch_off(l[1]);
}

TEST_F(DigitalCamSwitchTest, AChangedMasterDuringAnUpdateSwitchesOffAndReportsIt) {
  enable();
  s_.UpdateTrackOptions = 1;
  call();
  // The update's list is ended before the master changes, so the switch-off can go out in the very
  // next call. It is the second list because the update's own is still counted.
  done();
  s_.Axis = b_.real();
  call();
  const std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 2u);
  expect_switch_off(l[1]);
  EXPECT_EQ(s_.Error, 0);
  done();
  call();
  EXPECT_EQ(s_.ErrorID, mc::mcERR_AXIS_CHANGED);
}

// The drive channel's cam controllers, logic or variable blocks all held
// by other blocks: 29233 before any list.
TEST_F(DigitalCamSwitchTest, ExhaustedDriveBlocksAreReported) {
  for (const uint16_t kind : {mc::mcVKL_CAMCON, mc::mcVKL_LOGIC, mc::mcVKL_VAR}) {
    SCOPED_TRACE(kind);
    // Emptying all pools first makes sure that only the kind under test is used up in this round,
    // not the one claimed in the round before.
    mc::clearVklResources(out()->mc_mod);
    uint8_t first = 0;
    ASSERT_EQ(mc::VklAlloc(nullptr, b_.real(), 99, kind, 8, &first), 0);
    // A copy of the fixture's block, which is never enabled itself, gives each round a fresh
    // start.
    MC_DigitalCamSwitch_typ s = s_;
    s.Enable = 1;
    MC_DigitalCamSwitch(&s);
    EXPECT_EQ(s.ErrorID, mc::mcERR_VKL_NOT_FREE);
    EXPECT_TRUE(lists().empty());
    s.Enable = 0;
    MC_DigitalCamSwitch(&s);
    EXPECT_EQ(s.Error, 0);
  }
}

TEST_F(DigitalCamSwitchTest, BadInputsAreRefusedBeforeAnyList) {
  struct Case {
    const char* what;
    void (*set)(MC_DigitalCamSwitch_typ&);
  };
  const Case cases[] = {
      {"NaN period", [](MC_DigitalCamSwitch_typ& s) { s.Switches.Period = kNaN; }},
      {"NaN first-on", [](MC_DigitalCamSwitch_typ& s) { s.Switches.FirstOnPosition[0] = kNaN; }},
      {"infinite last-on",
       [](MC_DigitalCamSwitch_typ& s) {
         s.Switches.LastOnPosition[0] = std::numeric_limits<float>::infinity();
       }},
      {"NaN hysteresis", [](MC_DigitalCamSwitch_typ& s) { s.TrackOptions.Hysteresis = kNaN; }},
      {"channel 11", [](MC_DigitalCamSwitch_typ& s) { s.Outputs.Channel = 11; }},
      {"channel 0", [](MC_DigitalCamSwitch_typ& s) { s.Outputs.Channel = 0; }},
      {"module 2", [](MC_DigitalCamSwitch_typ& s) { s.Outputs.Module = 2; }},
  };
  // Every case gets a new block with the fixture's good inputs and one bad value. Channels 0 and
  // 11 are the nearest values outside 1 to 10, and infinity is tried beside NaN because a test for
  // NaN alone would let it through.
  for (const Case& k : cases) {
    MC_DigitalCamSwitch_typ s{};
    s.Axis = s_.Axis;
    s.Outputs = s_.Outputs;
    s.Switches = s_.Switches;
    s.TrackOptions = s_.TrackOptions;
    k.set(s);
    s.Enable = 1;
    MC_DigitalCamSwitch(&s);
    EXPECT_EQ(s.Error, 1) << k.what;
    EXPECT_EQ(s.ErrorID, mc::mcERR_INVALID_INPUT) << k.what;
    EXPECT_TRUE(lists().empty()) << k.what;
    s.Enable = 0;
    // Nothing was configured, so the error clears with Enable and no switch-off list is sent; the
    // check for empty lists in the next case would show one.
    MC_DigitalCamSwitch(&s);
    EXPECT_EQ(s.Error, 0) << k.what;
  }
}

}  // namespace
