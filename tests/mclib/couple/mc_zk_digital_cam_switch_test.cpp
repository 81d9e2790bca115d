// MC_ZK_DigitalCamSwitch on the block bench: master (virtual axis) and the
// switch on the real axis of one drive channel, its signal on digital
// output 1/3 and on a ParID. Enabling writes every record and wires the
// shared bit blocks; requests load and select records and take new track
// options; switching off at disable and before an error; bad inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "bench_second_channel.h"
#include "block_bench.h"
#include "mc_cam_switch.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_read.h"
#include "mc_vkl.h"
#include "mc_zk_digital_cam_switch.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::ListOutcome;
using fixtures::par_ids;
using mc::camcon_par;
using Zk = MC_ZK_DigitalCamSwitch_typ;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint16_t kTargetParID = 1234;  // an input selector of another drive block
// Upper bound on the entries of one list, checked only in the test that splits the configuration.
constexpr size_t kMaxEntries = 134;

// Joins the two low bytes of an entry, low byte first, and ignores the rest of the value: bytes
// 0x1E and 0x02 give 542. Entries compared over their full width go through fixtures::entry_i32
// instead.
uint16_t u16_of(const ParListEntry& e) { return static_cast<uint16_t>(e.value[0] | e.value[1] << 8); }

// Every record with `points` points, positions 10 apart.
void fill_records(Zk& s, int points) {
  // Fills all five records alike. Point k is on from 10k+1 to 10k+5, so point 0 covers 1 to 5 and
  // point 1 covers 11 to 15, and no two spans touch. Points past the count keep what they held, so
  // a shorter fill after a longer one does not shorten the records.
  for (int r = 0; r < 5; ++r) {
    for (int k = 0; k < points; ++k) {
      s.Records[r].FirstOnPosition[k] = static_cast<float>(10 * k + 1);
      s.Records[r].LastOnPosition[k] = static_cast<float>(10 * k + 5);
    }
  }
}

// The tests play the drive by hand. A call of the block may leave a parameter list on the bench,
// done() answers it, and the block can act on that answer only in its next call. Most tests
// therefore repeat call, inspect the list, done, call. The helpers that name ParIDs or switch-off
// entries read s_, so tests with their own instance compute the ParIDs themselves.
class ZkDigitalCamSwitchTest : public ::testing::Test {
 protected:
  ZkDigitalCamSwitchTest() {
    fixtures::plk_telegram_up(b_, entry_);
    b_.real()->hw_kind = 12;  // module 1, channels 1..10
    setup(*s_);
  }
  // Gives a configuration the block accepts, so that a case changes one thing and owes its result
  // to that. RecordIndex and IntervalStart are not written here; they are 0 only because the tests
  // pass a freshly zeroed instance, and the refusal of loading the active record relies on index
  // 0.
  void setup(Zk& s) {
    s.Master = b_.virt();
    s.Slave = b_.real();
    s.Period = 100.0f;
    s.Module = 1;
    s.Channel = 3;
    s.OutputParID = kTargetParID;
    s.OnCompensation = 0.002f;
    s.OffCompensation = 0.001f;
    s.FilterTime = 0.01f;
    s.Hysteresis = 0.5f;
    s.EnableOutput = s.EnableParIDOutput = 1;
    fill_records(s, 1);
  }
  // Returns the lists sent since the last clear_actions(), answered ones included. The counts in
  // the tests are therefore running totals: a second list shows as size 2, not 1.
  std::vector<BenchAction> lists() { return b_.actions(567, mc::mcACTION_PAR_LIST_LIB); }
  mc::McObj* out() { return BlockBench::obj(b_.real()); }
  void call(Zk& s) { MC_ZK_DigitalCamSwitch(&s); }
  void call() { call(*s_); }
  void done() { b_.complete_list(b_.real(), ListOutcome::kDone); }
  // Moves the echoed counter on by 16, wrapping at 256 (250 becomes 10), so that a block waiting
  // for a newer cyclic image finds one at its next call.
  void drive_echoes() {
    mc::McMod* m = out()->mc_mod;
    m->last_counter_echoed = static_cast<uint8_t>(m->last_counter_echoed + 16);
  }
  // Valid only once s_ has taken its cam controller, because the ParID is computed from
  // CamconSlot. The tests call the block first and form the expected ParIDs afterwards.
  uint16_t camcon(uint8_t p) const { return camcon_par(s_->CamconSlot, p); }
  // The block index follows the wiring: 0 packs the signals, 1 gates the ParID output, 2 gates the
  // digital output. The slot comes from the instance, so this too needs a first call.
  uint16_t bit(uint8_t block, uint8_t p) const {
    return mc::VklParID(mc::mcVKL_BIT, static_cast<uint8_t>(s_->BitBlockSlot[block]), p);
  }
  // Calls, accepting every list, until the switch works.
  void run_to_working() {
    // Answers a list only in the two steps that wait for one, while the counter moves in every
    // pass. The limit of 40 passes ends a block that never gets there; the loop itself reports
    // nothing, so the caller has to check Step.
    for (int i = 0; i < 40 && s_->Step != mc::mcZDCS_WORKING; ++i) {
      call();
      if (s_->Step == mc::mcZDCS_SEND_WAIT || s_->Step == mc::mcCYC_STEP_READ_WAIT_LIST) done();
      drive_echoes();
    }
    // The loop stops right after the call that reached the working step. This further call runs
    // the block once in that step before the callers read Valid.
    call();
  }
  // Brings s_ to work and then empties the action log, so that lists().size() counts from 0 for
  // the request under test. A failed ASSERT here returns only from this helper: the test goes on,
  // with the log not cleared.
  void enable() {
    s_->Enable = 1;
    run_to_working();
    ASSERT_EQ(s_->Step, mc::mcZDCS_WORKING) << s_->ErrorID;
    ASSERT_EQ(s_->Valid, 1);
    b_.clear_actions();
  }
  // The switch-off list: the track off, both outputs on the constant zero.
  void expect_switch_off(const BenchAction& l) {
    // The entries are compared by position, so their order in the switch-off list is part of the
    // check. The last one is expected for module 1, channel 3, which ties this helper to the
    // values of setup().
    const std::vector<uint16_t> ids = par_ids(l);
    // Must stay an ASSERT, because the lines below index four entries.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], camcon(mc::kCamconMode));
    EXPECT_EQ(ids[1], camcon(mc::kCamconValue));
    EXPECT_EQ(ids[2], kTargetParID);
    EXPECT_EQ(ids[3], mc::cam_switch_output_par(1, 3));
    EXPECT_EQ(u16_of(l.entries[2]), mc::mcPARID_CONSTANT_ZERO);
    EXPECT_EQ(u16_of(l.entries[3]), mc::mcPARID_CONSTANT_ZERO);
  }
  // Switch-off list accepted: the error the test expects (0 = none).
  void expect_switched_off_then(uint16_t error) {
    // Looks at the last list only, so a test may have sent others before it. Error has to be 0
    // while that list is unanswered and may rise only in the call after done(). An argument of 0
    // checks the plain disable, where Error stays 0 afterwards too.
    const std::vector<BenchAction> l = lists();
    ASSERT_FALSE(l.empty());
    expect_switch_off(l.back());
    EXPECT_EQ(s_->Error, 0) << "not before the output is off";
    done();
    call();
    EXPECT_EQ(s_->ErrorID, error);
    EXPECT_EQ(s_->Error, error != 0);
  }
  // The entries of all lists sent so far, in order.
  std::vector<ParListEntry> all_entries() {
    // Joins the lists in sending order, so a sequence cut by a list boundary can be checked as one
    // run.
    std::vector<ParListEntry> e;
    for (const BenchAction& l : lists()) e.insert(e.end(), l.entries.begin(), l.entries.end());
    return e;
  }

  BlockBench b_;
  mc::McModEntry entry_{};
  std::unique_ptr<Zk> s_ = std::make_unique<Zk>();
};

TEST_F(ZkDigitalCamSwitchTest, EnableWritesTheRecordsWiresTheBitBlocksAndDisableSwitchesOff) {
  s_->Enable = 1;
  call();
  EXPECT_EQ(s_->Busy, 1);
  EXPECT_EQ(s_->Valid, 0);
  std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 1u);  // five short records and the connections fit one list
  const std::vector<uint16_t> ids = par_ids(l[0]);
  EXPECT_EQ(ids[0], mc::mcPARID_FB_CREATE);
  // The creation entry carries as its value the ParID of the new cam controller's mode parameter,
  // which ties the creation to the slot the instance holds.
  EXPECT_EQ(u16_of(l[0].entries[0]), camcon(mc::kCamconMode));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), camcon(mc::kCamconRecordWritten)), 5);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), mc::mcPARID_FB_CREATE), 4);  // cam controller, 3 bit blocks
  EXPECT_EQ(s_->BitNumber[0], 1);
  // The signal: packed into bit 0 of block 0, gated by block 1 to the
  // ParID and by block 2 to the output.
  const auto value_of = [&](uint16_t id) {
    // Relies on par_ids() giving one id per entry, so that a position in ids is also the position
    // in entries. Only the first match is read, which suits parameters written once but not the
    // repeated creation entry. A missing id fails the expectation and returns -1, so no entry is
    // read past the end.
    const auto it = std::find(ids.begin(), ids.end(), id);
    EXPECT_NE(it, ids.end()) << id;
    return it == ids.end() ? -1 : fixtures::entry_i32(l[0].entries[it - ids.begin()]);
  };
  EXPECT_EQ(value_of(bit(0, 1)), 255);
  EXPECT_EQ(value_of(bit(0, 9)), 0);
  EXPECT_EQ(value_of(bit(0, 17)), camcon(mc::kCamconValue));
  // The target is a 16-bit ParID, so only the low half of the four-byte value is compared.
  EXPECT_EQ(value_of(kTargetParID) & 0xFFFF, bit(1, 27));
  EXPECT_EQ(value_of(mc::cam_switch_output_par(1, 3)) & 0xFFFF, bit(2, 27));
  EXPECT_EQ(value_of(camcon(mc::kCamconStart)), 0);
  EXPECT_EQ(value_of(camcon(mc::kCamconInterval)), 100);
  EXPECT_EQ(out()->par_list.tail_count, 1);
  done();
  run_to_working();
  EXPECT_EQ(s_->Valid, 1);
  EXPECT_EQ(s_->Busy, 1);
  EXPECT_EQ(s_->Error, 0);

  b_.clear_actions();
  s_->Enable = 0;
  call();
  expect_switched_off_then(0);
  EXPECT_EQ(s_->Step, mc::mcZDCS_IDLE);
  EXPECT_EQ(s_->Busy, 0);
  EXPECT_EQ(s_->Valid, 0);
}

TEST_F(ZkDigitalCamSwitchTest, SixtyFourPointsInEveryRecordSplitTheConfiguration) {
  // Five records of 64 points need 320 index entries alone. At 134 entries a list these cannot fit
  // in fewer than three lists, so the configuration has to be cut inside the records.
  fill_records(*s_, 64);
  s_->IntervalStart = 25.0f;
  s_->PositiveDirectionOnly = 1;
  s_->Enable = 1;
  run_to_working();
  ASSERT_EQ(s_->Valid, 1) << s_->ErrorID;
  std::vector<BenchAction> l = lists();
  // Drops the lists of another format that were sent on the way to the working step, so that the
  // count and the size limit apply to the configuration only.
  l.erase(std::remove_if(l.begin(), l.end(),
                         [](const BenchAction& a) { return a.format != mc::mcPARLIST_FORMAT_NO_SHADOW; }),
          l.end());
  ASSERT_GE(l.size(), 4u);
  for (const BenchAction& a : l) EXPECT_LE(a.entries.size(), kMaxEntries);
  // The records' points go in order 1..64, each record counted at its end.
  std::vector<ParListEntry> e;
  for (const BenchAction& a : l) e.insert(e.end(), a.entries.begin(), a.entries.end());
  // A record-written entry opens a record, and the index entries after it must run from 1 to 64.
  // The next such entry checks that the previous record was complete; -1 marks that none has been
  // opened yet, when the count must be 0.
  int record = -1;
  uint16_t expected_index = 0;
  for (const ParListEntry& x : e) {
    if (x.par_id == camcon(mc::kCamconRecordWritten)) {
      EXPECT_EQ(expected_index, record < 0 ? 0 : 64);
      record = x.value[0];
      expected_index = 0;
    } else if (x.par_id == camcon(mc::kCamconIndex)) {
      // The increment is inside the macro on purpose: EXPECT_EQ evaluates its arguments once, so
      // the counter moves by one per index entry.
      EXPECT_EQ(u16_of(x), ++expected_index) << "record " << record;
    }
  }
  // No further record-written entry closes the last record, so its number and its 64 points are
  // checked here.
  EXPECT_EQ(record, 4);
  EXPECT_EQ(expected_index, 64);
  const auto start = std::find_if(e.begin(), e.end(), [&](const ParListEntry& x) {
    return x.par_id == camcon(mc::kCamconStart);
  });
  ASSERT_NE(start, e.end());
  EXPECT_EQ(fixtures::entry_i32(*start), 25);
  // Searches from the back, because the mode may be written more than once and the last write is
  // the one that stands.
  const auto mode = std::find_if(e.rbegin(), e.rend(), [&](const ParListEntry& x) {
    return x.par_id == camcon(mc::kCamconMode);
  });
  EXPECT_EQ(u16_of(*mode), 18);
}

TEST_F(ZkDigitalCamSwitchTest, ALoadOfSixtyFourPointsTakesTwoListsAndIsReportedAfterTheSecond) {
  enable();
  for (int k = 0; k < 64; ++k) {
    s_->Records[2].FirstOnPosition[k] = static_cast<float>(k + 1);
    s_->Records[2].LastOnPosition[k] = static_cast<float>(k + 2);
  }
  // Record 2 is not the active one. With the index left at 0 the load would be refused.
  s_->RecordIndex = 2;
  s_->LoadRecord = 1;
  call();
  ASSERT_EQ(lists().size(), 1u);
  done();
  // This one call takes the answer to the first list and sends the second, so RecordLoaded must
  // still be 0 although a list has been accepted.
  call();
  EXPECT_EQ(s_->RecordLoaded, 0);
  ASSERT_EQ(lists().size(), 2u);
  done();
  call();
  EXPECT_EQ(s_->RecordLoaded, 1);
  EXPECT_EQ(s_->Valid, 1);
  const std::vector<ParListEntry> e = all_entries();
  // Counted over both lists: 64 index entries in total means that no point was lost or sent twice
  // at the cut.
  EXPECT_EQ(std::count_if(e.begin(), e.end(),
                          [&](const ParListEntry& x) { return x.par_id == camcon(mc::kCamconIndex); }),
            64);
  EXPECT_EQ(std::count_if(e.begin(), e.end(),
                          [&](const ParListEntry& x) {
                            return x.par_id == camcon(mc::kCamconRecordSelected);
                          }),
            0)
      << "a load selects nothing";
  call();
  EXPECT_EQ(lists().size(), 2u) << "held TRUE: one load";
  s_->LoadRecord = 0;
  call();
  EXPECT_EQ(s_->RecordLoaded, 0);
}

TEST_F(ZkDigitalCamSwitchTest, SelectAndTrackOptionsHandshakesGiveOneListEach) {
  enable();
  struct Case {
    uint8_t Zk::*input;
    uint8_t Zk::*handshake;
    std::vector<uint8_t> params;
  };
  // Each row names the request input, the output that acknowledges it, and the parameters in the
  // order in which the list must carry them.
  const Case cases[] = {
      {&Zk::SelectRecord, &Zk::RecordSelected,
       {mc::kCamconSelectionMode, mc::kCamconRecordSelected}},
      {&Zk::UpdateTrackOptions, &Zk::TrackOptionsUpdated,
       {mc::kCamconOnDelay, mc::kCamconOffDelay, mc::kCamconFilter, mc::kCamconHysteresis}},
  };
  s_->RecordIndex = 3;
  s_->OnCompensation = 0.004f;
  for (const Case& k : cases) {
    b_.clear_actions();
    (*s_).*k.input = 1;
    call();
    std::vector<BenchAction> l = lists();
    ASSERT_EQ(l.size(), 1u);
    std::vector<uint16_t> expected;
    for (uint8_t p : k.params) expected.push_back(camcon(p));
    EXPECT_EQ(par_ids(l[0]), expected);
    // The acknowledgement stays 0 while the list is on its way and rises in the call after it is
    // accepted. It falls again only with the request input, which completes the handshake.
    EXPECT_EQ((*s_).*k.handshake, 0);
    done();
    call();
    EXPECT_EQ((*s_).*k.handshake, 1);
    call();
    EXPECT_EQ(lists().size(), 1u) << "held TRUE: one list";
    (*s_).*k.input = 0;
    call();
    EXPECT_EQ((*s_).*k.handshake, 0);
  }
  b_.clear_actions();
  // The loop dropped SelectRecord again, so this is a new rising edge and must give a new list. It
  // is sent once more to compare the values, as the loop compared only ParIDs.
  s_->SelectRecord = 1;
  call();
  const BenchAction select = lists().at(0);
  EXPECT_EQ(select.entries[0].value[0], mc::mcCAMCON_SELECT_AT_BOUNDARY);
  EXPECT_EQ(select.entries[1].value[0], 3);
}

TEST_F(ZkDigitalCamSwitchTest, ADisableWithATrackOptionsUpdateCompletesItBeforeSwitchingOff) {
  enable();
  s_->UpdateTrackOptions = 1;
  call();
  ASSERT_EQ(lists().size(), 1u);
  // Enable drops while the update's list is unanswered. The next call must not send the switch-off
  // list yet; the call after the answer does both, raising TrackOptionsUpdated and sending that
  // list as the second one.
  s_->Enable = 0;
  call();
  EXPECT_EQ(lists().size(), 1u) << "the update's answer first";
  done();
  call();
  EXPECT_EQ(s_->TrackOptionsUpdated, 1);
  const std::vector<BenchAction> l = lists();
  ASSERT_EQ(l.size(), 2u);
  expect_switch_off(l[1]);
  done();
  call();
  EXPECT_EQ(s_->Busy, 0);
  EXPECT_EQ(s_->Error, 0);
}

TEST_F(ZkDigitalCamSwitchTest, EnableInputsWriteTheGateMaskAloneWhenTheyChange) {
  enable();
  struct Case {
    uint8_t Zk::*input;
    uint8_t block;
  };
  for (const Case k : {Case{&Zk::EnableOutput, 2}, Case{&Zk::EnableParIDOutput, 1}}) {
    // Both inputs are 1 after setup(), so 0 has to come first. Starting with 1 would be no change,
    // no list would be sent, and the ASSERT on the count would fail.
    for (uint8_t v : {0, 1}) {
      b_.clear_actions();
      (*s_).*k.input = v;
      call();
      const std::vector<BenchAction> l = lists();
      ASSERT_EQ(l.size(), 1u);
      // The gate parameter is picked by the instance's own bit number in that block, so a change
      // by this instance leaves the bits of other instances in the shared block alone.
      EXPECT_EQ(par_ids(l[0]), std::vector<uint16_t>{bit(k.block, s_->BitNumber[k.block])});
      EXPECT_EQ(fixtures::entry_i32(l[0].entries[0]), v);
      done();
      call();
      // Two calls after the answer: with the input unchanged, no further list may follow.
      call();
      EXPECT_EQ(lists().size(), 1u);
      EXPECT_EQ(s_->Step, mc::mcZDCS_WORKING);
    }
  }
}

TEST_F(ZkDigitalCamSwitchTest, RefusedRequestsSwitchOffAndThenReport) {
  struct Case {
    const char* what;
    void (*set)(Zk&);
    uint16_t error;
  };
  // Each row spoils one thing on a working switch. The track may be on at that moment, so each
  // refusal must first send the switch-off list and show its error only once that is accepted.
  const Case cases[] = {
      {"select and load together",
       [](Zk& s) { s.SelectRecord = s.LoadRecord = 1; }, mc::mcERR_MULTIPLE_COMMANDS},
      {"load of the active record", [](Zk& s) { s.LoadRecord = 1; }, mc::mcERR_INVALID_INPUT},
      {"load of record 5",
       [](Zk& s) {
         s.RecordIndex = 5;
         s.LoadRecord = 1;
       },
       mc::mcERR_INVALID_INPUT},
      {"NaN in a loaded record",
       [](Zk& s) {
         s.RecordIndex = 1;
         s.Records[1].FirstOnPosition[0] = kNaN;
         s.LoadRecord = 1;
       },
       mc::mcERR_INVALID_INPUT},
      {"infinite on delay",
       [](Zk& s) {
         s.OnCompensation = kInf;
         s.UpdateTrackOptions = 1;
       },
       mc::mcERR_INVALID_INPUT},
      {"master changed", [](Zk& s) { s.Master = s.Slave; }, mc::mcERR_AXIS_CHANGED},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    *s_ = Zk{};
    setup(*s_);
    enable();
    k.set(*s_);
    call();
    expect_switched_off_then(k.error);
    // Dropping Enable is what ends the error, and it takes one call and no list, because the
    // output is off already.
    s_->Enable = 0;
    call();
    EXPECT_EQ(s_->Error, 0);
    b_.clear_actions();
  }
}

TEST_F(ZkDigitalCamSwitchTest, ARefusedConfigurationSwitchesOffAndThenReportsInvalidInput) {
  s_->Enable = 1;
  call();
  // The drive refuses the configuration itself. The block still sends the switch-off list, since
  // part of the configuration may have taken effect, and reports the error after it.
  b_.complete_list(b_.real(), ListOutcome::kError);
  b_.clear_actions();
  call();
  expect_switched_off_then(mc::mcERR_INVALID_INPUT);
  // A refused switch-off reports the transfer error.
  *s_ = Zk{};
  setup(*s_);
  enable();
  s_->Enable = 0;
  call();
  b_.complete_list(b_.real(), ListOutcome::kError);
  // Enable is raised again before the block reads the refusal, so the transfer error of the
  // switch-off has to show up while the input is TRUE.
  s_->Enable = 1;
  call();
  EXPECT_EQ(s_->ErrorID, mc::mcERR_PAR_LIST_TRANSFER);
}

TEST_F(ZkDigitalCamSwitchTest, TrackStateShowsTheInstancesBitOnlyWhenAsked) {
  enable();
  mc::McMod* m = out()->mc_mod;
  // One image byte holds the bits of all instances sharing the block, and the instance picks its
  // own by BitNumber. With bit number 1 that is mask 0x01: 0x01 reads as on, 0x02 below belongs to
  // the next instance and reads as off. The byte at ReadOffset1 is the active record.
  m->read_image[s_->ReadOffset2] = 0x01;  // bit 0: this instance, on
  m->read_image[s_->ReadOffset1] = 0;
  call();
  EXPECT_EQ(s_->TrackState, 0);
  s_->ReadTrackState = 1;
  call();
  EXPECT_EQ(s_->TrackState, 1);
  m->read_image[s_->ReadOffset2] = 0x02;  // another instance's bit
  m->read_image[s_->ReadOffset1] = 4;
  call();
  EXPECT_EQ(s_->TrackState, 0);
  EXPECT_EQ(s_->ActiveRecord, 4);
}

TEST_F(ZkDigitalCamSwitchTest, InstancesOfOneChannelShareBitBlocksUpToEight) {
  std::vector<std::unique_ptr<Zk>> zk;
  for (int i = 0; i < 9; ++i) {
    zk.push_back(std::make_unique<Zk>());
    setup(*zk.back());
    zk.back()->Enable = 1;
  }
  // All nine are called once, with no list answered in between, so bits and slots must be given
  // out before the first instance has finished its configuration.
  for (int i = 0; i < 9; ++i) call(*zk[i]);  // each takes a user slot, the first sends
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(zk[i]->Error, 0) << i;
    EXPECT_EQ(zk[i]->BitNumber[0], i + 1) << i;
    EXPECT_EQ(zk[i]->BitBlockSlot[0], zk[0]->BitBlockSlot[0]) << i;
  }
  EXPECT_EQ(zk[8]->Error, 1);
  EXPECT_EQ(zk[8]->ErrorID, mc::mcERR_VKL_NOT_FREE);
  // Three blocks for the eight instances together, not three for each.
  EXPECT_EQ(out()->mc_mod->cam_share_bits.allocated, 3);
  // A disabled instance frees its user slot for another one.
  zk[8]->Enable = 0;
  // Ends the error of the ninth instance first, so that setting Enable again later is a new rising
  // edge.
  call(*zk[8]);
  zk[0]->Enable = 0;
  // The first instance still has its configuration unanswered when it is disabled. The list is
  // therefore answered before each call, until the switch-off has gone through as well and Busy
  // falls.
  for (int i = 0; i < 10 && zk[0]->Busy != 0; ++i) {
    done();
    drive_echoes();
    call(*zk[0]);
  }
  ASSERT_EQ(zk[0]->Busy, 0);
  zk[8]->Enable = 1;
  call(*zk[8]);
  EXPECT_EQ(zk[8]->Error, 0);
  EXPECT_EQ(zk[8]->BitNumber[0], 1) << "the first cam controller's bit again";
}

// A master on another drive: its position comes over the master channel
// (the receive channel's ParID is the cam controller's input), and a lost
// send channel switches the track off before it is reported.
TEST_F(ZkDigitalCamSwitchTest, AMasterOnAnotherDriveIsReceivedAndALostSendChannelSwitchesOff) {
  fixtures::SecondChannel other{b_};
  other.send_data_up();
  s_->Master = other.real();
  s_->Enable = 1;
  // Also stops at an error, so that the ASSERT below prints the ErrorID and not just a wrong step.
  for (int i = 0; i < 60 && s_->Step != mc::mcZDCS_WORKING && s_->Error == 0; ++i) {
    call();
    // Nothing on the bench serves the coupling requests between the two drives, so both are marked
    // done by hand in each pass.
    for (mc::McObj* o : {BlockBench::obj(other.real()), out()}) mc::nw_coupling_request(o)->done = 1;
    if (s_->Step == mc::mcZDCS_SEND_WAIT || s_->Step == mc::mcCYC_STEP_READ_WAIT_LIST) done();
    drive_echoes();
  }
  ASSERT_EQ(s_->Step, mc::mcZDCS_WORKING) << s_->ErrorID;
  EXPECT_EQ(s_->InputParID, 542);
  const std::vector<ParListEntry> e = all_entries();
  EXPECT_TRUE(std::any_of(e.begin(), e.end(), [&](const ParListEntry& x) {
    return x.par_id == camcon(mc::kCamconInput) && u16_of(x) == 542;
  }));
  b_.clear_actions();
  // Losing the channel changes no input of the block, so the block has to notice it by looking at
  // the master drive's send record while it works.
  other.mod()->master_send[s_->MasterChannel].active = 0;
  call();
  expect_switched_off_then(mc::mcERR_SEND_CHANNEL_LOST);
}

// The output's module and channel by the slave drive's hardware type: the
// refused ones before any list, the output configuration (ParID 97 for the
// first four channels of types 5, 6 and 9; the module's output mask except
// for type 12) in the configuration of the others.
TEST_F(ZkDigitalCamSwitchTest, ModuleAndChannelFollowTheHardwareType) {
  struct Case {
    int8_t hw;
    uint8_t module;
    uint8_t channel;
    bool valid;
    bool encoder_type;
    bool out_config;
  };
  // The rows sit on the limits: on type 9, channel 3 needs the encoder type entry, 7 does not, and
  // 9 is refused. Type 0 takes module 3 up to channel 10 but not module 1.
  const Case cases[] = {
      {12, 1, 3, true, false, false}, {12, 2, 3, false, false, false},
      {9, 1, 3, true, true, true},    {9, 1, 7, true, false, true},
      {9, 1, 9, false, false, false}, {5, 2, 1, false, false, false},
      {6, 1, 4, true, true, true},    {0, 3, 10, true, false, true},
      {0, 1, 1, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int{k.hw} << " module " << int{k.module}
                                    << " channel " << int{k.channel});
    b_.real()->hw_kind = k.hw;
    Zk s{};
    setup(s);
    s.Module = k.module;
    s.Channel = k.channel;
    s.Enable = 1;
    call(s);
    const std::vector<BenchAction> l = lists();
    if (!k.valid) {
      EXPECT_EQ(s.ErrorID, mc::mcERR_INVALID_INPUT);
      EXPECT_TRUE(l.empty());
    } else {
      ASSERT_EQ(l.size(), 1u) << s.ErrorID;
      const std::vector<uint16_t> ids = par_ids(l[0]);
      const auto has = [&](uint16_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
      EXPECT_EQ(has(mc::mcPARID_ENCODER1_TYPE), k.encoder_type);
      EXPECT_EQ(has(static_cast<uint16_t>(mc::mcPARID_DIO_SET_OUT_CONFIG + k.module)), k.out_config);
      EXPECT_TRUE(has(mc::cam_switch_output_par(k.module, k.channel)));
      done();
    }
    s.Enable = 0;
    // Serves both outcomes: a refused instance only has to lose its Error, an accepted one has to
    // run through its switch-off. The instance is local to the round, so it must be idle before
    // the next round uses the same drive.
    for (int i = 0; i < 10 && (s.Busy != 0 || s.Error != 0); ++i) {
      call(s);
      done();
      drive_echoes();
    }
    EXPECT_EQ(s.Busy, 0);
    b_.clear_actions();
  }
}

// The drive channel's cam controllers or bit blocks all held by other
// blocks: 29233 before any list, and no user slot kept.
TEST_F(ZkDigitalCamSwitchTest, ExhaustedDriveBlocksAreReported) {
  for (const uint16_t kind : {mc::mcVKL_CAMCON, mc::mcVKL_BIT}) {
    SCOPED_TRACE(kind);
    // Frees what the previous round took, so that in each round only one kind of block is
    // exhausted.
    mc::clearVklResources(out()->mc_mod);
    uint8_t first = 0;
    ASSERT_EQ(mc::VklAlloc(nullptr, b_.real(), 99, kind, 8, &first), 0);
    Zk s{};
    setup(s);
    s.Enable = 1;
    call(s);
    EXPECT_EQ(s.ErrorID, mc::mcERR_VKL_NOT_FREE);
    EXPECT_TRUE(lists().empty());
    // The user slot may be taken before the drive blocks turn out to be missing, so a failed start
    // has to leave it free.
    EXPECT_EQ(out()->mc_mod->cam_share_users.in_use[0], 0);
    s.Enable = 0;
    call(s);
    EXPECT_EQ(s.Error, 0);
  }
}

// Start position and interval in the configuration, by the master's period
// and Period, the interval start added: a period above one unit gives the
// interval, else the master's period, else none (selected at once).
TEST_F(ZkDigitalCamSwitchTest, StartAndIntervalFollowThePeriodsAndTheIntervalStart) {
  struct Case {
    int32_t master_period;
    float period;
    int32_t start;
    int32_t interval;
    uint8_t selection_mode;
  };
  constexpr int32_t kOffset = 7200;  // the master's current period offset
  // With a master period the start is that period plus its offset plus IntervalStart: 3600 + 7200
  // + 30 = 10830. Without one the start is 30, although the offset is still set to 7200. Period
  // 0.5 falls back to the interval 3600. Period 1.0 is not above one either, and with no master
  // period no interval is left.
  const Case cases[] = {
      {0, 100.0f, 30, 100, mc::mcCAMCON_SELECT_AT_BOUNDARY},
      {3600, 100.0f, 3600 + kOffset + 30, 100, mc::mcCAMCON_SELECT_AT_BOUNDARY},
      {3600, 0.5f, 3600 + kOffset + 30, 3600, mc::mcCAMCON_SELECT_AT_BOUNDARY},
      {0, 1.0f, 30, mc::mcCAMCON_NO_PERIOD, mc::mcCAMCON_SELECT_AT_ONCE},
  };
  mc::McModuloData& m = BlockBench::obj(b_.virt())->modulo;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "master period " << k.master_period << ", Period " << k.period);
    m.period = k.master_period;
    m.act_period_offset = kOffset;
    Zk s{};
    setup(s);
    s.Period = k.period;
    s.IntervalStart = 30.0f;
    s.Enable = 1;
    call(s);
    const std::vector<BenchAction> l = lists();
    ASSERT_EQ(l.size(), 1u) << s.ErrorID;
    const auto value = [&](uint8_t p) {
      for (const ParListEntry& e : l[0].entries) {
        if (e.par_id == camcon_par(s.CamconSlot, p)) return fixtures::entry_i32(e);
      }
      // Records a failure without leaving the test; the returned 0 then only keeps the comparison
      // going.
      ADD_FAILURE() << "no parameter " << int{p};
      return 0;
    };
    EXPECT_EQ(value(mc::kCamconStart), k.start);
    EXPECT_EQ(value(mc::kCamconInterval), k.interval);
    EXPECT_EQ(value(mc::kCamconSelectionMode) & 0xFF, k.selection_mode);
    done();
    s.Enable = 0;
    for (int i = 0; i < 10 && s.Busy != 0; ++i) {
      call(s);
      done();
      drive_echoes();
    }
    b_.clear_actions();
  }
}

TEST_F(ZkDigitalCamSwitchTest, BadInputsAreRefusedBeforeAnyList) {
  struct Case {
    const char* what;
    void (*set)(Zk&);
  };
  // Records other than the selected one are checked too, hence the NaN in record 3. The value 3e9
  // is finite but beyond a signed 32-bit position, whose limit is 2147483647. Channel 11 is
  // refused even with module 0.
  const Case cases[] = {
      {"NaN period", [](Zk& s) { s.Period = kNaN; }},
      {"infinite interval start", [](Zk& s) { s.IntervalStart = kInf; }},
      {"interval start beyond the drive range", [](Zk& s) { s.IntervalStart = 3e9f; }},
      {"NaN first-on in record 3", [](Zk& s) { s.Records[3].FirstOnPosition[0] = kNaN; }},
      {"infinite last-on", [](Zk& s) { s.Records[0].LastOnPosition[0] = kInf; }},
      {"NaN on delay", [](Zk& s) { s.OnCompensation = kNaN; }},
      {"infinite off delay", [](Zk& s) { s.OffCompensation = -kInf; }},
      {"NaN filter time", [](Zk& s) { s.FilterTime = kNaN; }},
      {"NaN hysteresis", [](Zk& s) { s.Hysteresis = kNaN; }},
      {"record index 5", [](Zk& s) { s.RecordIndex = 5; }},
      {"channel 11", [](Zk& s) { s.Channel = 11; }},
      {"channel 11 without a module", [](Zk& s) { s.Module = 0, s.Channel = 11; }},
      {"module 2 on type 12", [](Zk& s) { s.Module = 2; }},
  };
  for (const Case& k : cases) {
    Zk s{};
    setup(s);
    k.set(s);
    s.Enable = 1;
    call(s);
    // Nothing has been written to the drive yet, so the error comes in the very first call,
    // without a switch-off list before it.
    EXPECT_EQ(s.Error, 1) << k.what;
    EXPECT_EQ(s.ErrorID, mc::mcERR_INVALID_INPUT) << k.what;
    EXPECT_TRUE(lists().empty()) << k.what;
    s.Enable = 0;
    call(s);
    EXPECT_EQ(s.Error, 0) << k.what;
  }
  EXPECT_EQ(out()->mc_mod->cam_share_users.in_use[0], 0) << "no user slot kept";
}

}  // namespace
