// MC_ZK_InitAutData on the block bench: the lists it sends for a
// configuration (the reset list first after another block's programming,
// only the changes with Force off, lists split within 134 entries, the
// online-change lock around the load, StatesPerCall) and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_second_channel.h"
#include "block_bench.h"
#include "mc_camaut.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_zk_initautdata.h"

namespace {

using fixtures::BlockBench;
using fixtures::ListOutcome;

// Loads cam automat configurations through MC_ZK_InitAutData and checks the parameter lists that
// reach the bench. The block compares the configuration in cfg_ with the slave's cam_shadow, the
// record of what was last programmed, and sends the differences; a reset list goes first while
// CamAutDataFB is not 76. The tests complete each list by hand before the block can go on, mostly
// through load(), which also drops Execute so that the next load sees a new start. Tests that are
// not about the reset set CamAutDataFB to 76 beforehand.
constexpr uint16_t kParList = 567;
constexpr uint16_t kWrite = 512;
constexpr uint16_t kErrorEvent = 65470;

// Real-axis and virtual-axis ParIDs of the roles the tests look at.
struct Ids {
  // The tables below are filled by position, so both must follow this order of fields. A wrong
  // order would still compile, as all are uint16_t.
  uint16_t reset, state_sel, event_sel, lock, master, start_mode, cam_index, master_factor,
      comp_mode, state_master_parid, event_type, event_attr, add_master;
};
constexpr Ids kReal{194, 507, 508, 527, 503, 926, 509, 519, 510, 637, 513, 514, 579};
constexpr Ids kVirt{195, 556, 557, 573, 552, 927, 558, 568, 559, 638, 562, 563, 580};

// The members are public because the setup functions of the error cases reach into the fixture
// from outside the class.
class InitAutData : public ::testing::Test {
 public:
  InitAutData() {
    fixtures::BenchOptions o;
    // Large enough to tell a converted position from an unconverted one: -2.5 would become -2500,
    // not -3.
    o.factor = 1000;
    b_ = std::make_unique<BlockBench>(o);
    slave_ = b_->real();
    p_.Slave = slave_;
    // 255 for both indexes selects all states with all their events. GlobalIndex stays 0, which
    // includes the global parameters.
    p_.StateIndex = 255;
    p_.EventIndex = 255;
    // The block reads the configuration through this pointer, so a test can edit cfg_ between two
    // loads without setting the address again.
    p_.DataAddress = &cfg_;
    cfg_.Master = b_->virt();
  }
  mc::McObj* obj() { return BlockBench::obj(slave_); }
  void call() { MC_ZK_InitAutData(&p_); }
  // A configuration of `states` used states 1..states, each with two events.
  void fill(uint8_t states) {
    for (uint8_t s = 1; s <= states; ++s) {
      mc::CamAutConfigState& st = cfg_.State[s];
      st.CamDataIndex = s;
      st.MasterFactor = 1000;
      // Differs from state to state, so a value stored under the wrong state shows: state 2 has
      // 2002.
      st.SlaveFactor = 2000 + s;
      for (uint8_t e = 0; e < 2; ++e) {
        st.Event[e].Type = 12;
        st.Event[e].Action = e;
        // Links the used states in a ring: with three states 1 leads to 2, 2 to 3 and 3 to 1, and
        // a single state leads to itself.
        st.Event[e].NextState = static_cast<uint8_t>(s % states + 1);
      }
    }
    // State 0 gets one event, which leads into state 1.
    cfg_.State[0].Event[0].Type = 10;
    cfg_.State[0].Event[0].NextState = 1;
  }
  // Calls the block, completing every list it sends, until it is Done or in
  // Error; the lists sent.
  std::vector<fixtures::BenchAction> load(uint32_t max_calls = 50) {
    b_->clear_actions();
    p_.Execute = 1;
    // The limit on the calls keeps a block that reaches neither Done nor Error from hanging the
    // test.
    for (uint32_t i = 0; i < max_calls && p_.Done == 0 && p_.Error == 0; ++i) {
      const size_t before = b_->actions(kParList, kWrite).size();
      call();
      // A list is completed only if this call sent it; calls that merely prepare entries or wait
      // leave the count unchanged.
      if (b_->actions(kParList, kWrite).size() != before) b_->complete_list(slave_, ListOutcome::kDone);
    }
    std::vector<fixtures::BenchAction> lists = b_->actions(kParList, kWrite);
    // The lists are copied before this. The extra call with Execute at 0 clears the outputs, so
    // another load() starts cleanly on a rising edge.
    p_.Execute = 0;
    call();
    return lists;
  }
  std::unique_ptr<BlockBench> b_;
  MOVIQAXIS_typ* slave_ = nullptr;
  MC_ZK_InitAutData_typ p_{};
  mc::CamAutConfig cfg_{};
};

TEST_F(InitAutData, FirstLoadResetsTheAutomatThenARepeatSendsNothing) {
  fill(2);
  std::vector<fixtures::BenchAction> lists = load();
  ASSERT_EQ(p_.ErrorID, 0);
  // Two lists, because the automat was not yet programmed by this block: the reset, then the
  // program.
  ASSERT_EQ(lists.size(), 2u);
  // The reset list: 255, then every state.
  ASSERT_EQ(lists[0].entries.size(), 16u);
  EXPECT_EQ(lists[0].entries[0].par_id, kReal.reset);
  EXPECT_EQ(lists[0].entries[0].value[0], 255);
  for (uint8_t s = 0; s < 15; ++s) EXPECT_EQ(lists[0].entries[1 + s].value[0], s);
  EXPECT_EQ(lists[0].format, 255);
  EXPECT_EQ(lists[0].flags, 0x8000);
  // Then the program: the master source first (the virtual axis' position).
  const fixtures::BenchAction& prog = lists[1];
  EXPECT_EQ(prog.entries[0].par_id, kReal.master);
  // The source ParID sits in the low 16 bits of the entry, so the upper half is masked off.
  EXPECT_EQ(fixtures::entry_i32(prog.entries[0]) & 0xFFFF, 412);
  EXPECT_EQ(obj()->CamAutDataFB, 76);
  EXPECT_EQ(obj()->cam_master.MasterAxis, b_->virt());
  EXPECT_EQ(obj()->cam_master.MasterSource, 412);
  // The shadow now holds what was sent, and the next load is compared with it. State 1's second
  // event leads to state 2 through the ring in fill().
  EXPECT_EQ(obj()->cam_shadow.state[2].slave_factor, 2002);
  EXPECT_EQ(obj()->cam_shadow.state[1].event[1].next_state, 2);

  // The same configuration again: nothing sent, Done after one call.
  b_->clear_actions();
  p_.Execute = 1;
  call();
  // With no difference to send there is no list to wait for, so Done comes in the starting call
  // itself.
  EXPECT_EQ(p_.Done, 1);
  EXPECT_TRUE(b_->actions(kParList, kWrite).empty());
  EXPECT_EQ(b_->traces().back().event, 65495);
}

// A master on another drive: the master send engine sets up the first
// drive's send channel and a receive channel on the slave's drive, and the
// automat reads its master on that receive channel's ParID (here the second
// channel, 543, the first receives another value).
TEST_F(InitAutData, AMasterOnAnotherDriveIsReadOnItsReceiveChannel) {
  fixtures::SecondChannel other{*b_};
  other.send_data_up();
  // Occupies receive channel 0 with ParID 1111. The new coupling therefore lands at index 1, whose
  // ParID is 543.
  obj()->mc_mod->master_receive[0] = {1111, {}, b_->virt(), 0, 0, 0, 1, 0, 1, 0};
  cfg_.Master = other.real();
  fill(1);
  p_.Execute = 1;
  for (int i = 0; i < 50 && p_.Done == 0 && p_.Error == 0; ++i) {
    const size_t before = b_->actions(kParList, kWrite).size();
    call();
    // The test reports the coupling requests of both drives as done after each call; without that
    // the block would keep waiting for the send and receive channels.
    for (mc::McObj* o : {BlockBench::obj(other.real()), obj()}) mc::nw_coupling_request(o)->done = 1;
    if (b_->actions(kParList, kWrite).size() != before) b_->complete_list(slave_, ListOutcome::kDone);
  }
  ASSERT_EQ(p_.Done, 1) << p_.ErrorID;
  const auto sent = b_->actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND);
  const auto received = b_->actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_RECEIVE);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(sent[0].axis, other.real());
  EXPECT_EQ(sent[0].fb, mcFB_INIT_AUT_DATA);
  EXPECT_EQ(received[0].axis, slave_);
  EXPECT_EQ(obj()->mc_mod->master_receive[1].master, other.real());
  EXPECT_EQ(obj()->cam_master.MasterSource, 543);
  const auto lists = b_->actions(kParList, kWrite);
  ASSERT_FALSE(lists.empty());
  const fixtures::BenchAction& prog = lists.back();
  EXPECT_EQ(prog.entries[0].par_id, kReal.master);
  EXPECT_EQ(fixtures::entry_i32(prog.entries[0]) & 0xFFFF, 543);
  // Every lock of the engine is back.
  uint8_t send_lock = 0, receive_lock = 0;
  // A non-zero return means the lock was obtained, so the block can no longer be holding it. The
  // values filled in here are needed to unlock again below.
  EXPECT_NE(mc::lockPositionSend(other.real(), &send_lock), 0);
  EXPECT_NE(mc::lockPositionReceive(slave_, &receive_lock), 0);
  mc::unlockPositionSend(other.real(), send_lock);
  mc::unlockPositionReceive(slave_, receive_lock);
  EXPECT_EQ(BlockBench::obj(other.real())->par_list_lock, 0);
}

TEST_F(InitAutData, OneChangedFactorCostsOneSelectorAndOneEntry) {
  fill(3);
  load();
  cfg_.State[2].MasterFactor = 1500;
  std::vector<fixtures::BenchAction> lists = load();
  ASSERT_EQ(lists.size(), 1u);
  // Entries after a selector apply to the selected state, so even a single changed value needs the
  // selector in front: state 2, then the factor 1500.
  EXPECT_EQ(fixtures::par_ids(lists[0]), (std::vector<uint16_t>{kReal.state_sel, kReal.master_factor}));
  EXPECT_EQ(lists[0].entries[0].value[0], 2);
  EXPECT_EQ(fixtures::entry_i32(lists[0].entries[1]), 1500);
  // An event set back to unused sends its type 0 only.
  cfg_.State[3].Event[1].Type = 0;
  lists = load();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(fixtures::par_ids(lists[0]),
            (std::vector<uint16_t>{kReal.state_sel, kReal.event_sel, kReal.event_type}));
  // The event selector counts from 0, so 1 is the second event of state 3.
  EXPECT_EQ(lists[0].entries[1].value[0], 1);
}

TEST_F(InitAutData, ForcedWholeLoadSplitsItsListsWithin134Entries) {
  obj()->CamAutDataFB = 76;  // no reset first
  for (uint8_t s = 0; s < 15; ++s) {
    // Fills every state to its largest size: a compensation mode with its limits in use and five
    // used events. The factor and the accelerations must not be 0, or the load would be refused.
    mc::CamAutConfigState& st = cfg_.State[s];
    st.CamDataIndex = 1;
    st.MasterFactor = 1;
    st.RepeatCountInit = 1;
    st.CompMode = 30;
    st.MaxSlaveCompAccel1 = st.MaxSlaveCompAccel2 = 1.0f;
    st.CompLimitsUsed = 1;
    for (mc::CamAutConfigEvent& e : st.Event) e.Type = 10;
  }
  // Sends everything, whether or not it equals the shadow.
  p_.Force = 1;
  std::vector<fixtures::BenchAction> lists = load();
  ASSERT_EQ(p_.ErrorID, 0);
  // 665 entries in all do not fit into four lists of 134, which hold 536, so five is the least
  // possible.
  ASSERT_GE(lists.size(), 5u);
  size_t total = 0;
  for (size_t i = 0; i < lists.size(); ++i) {
    const std::vector<uint16_t> ids = fixtures::par_ids(lists[i]);
    EXPECT_LE(ids.size(), 134u);
    total += ids.size();
    if (i + 1 == lists.size()) continue;
    // A full list ends before the state or event block that might not fit.
    const size_t n = ids.size();
    const bool next_is_state = lists[i + 1].entries[0].par_id == kReal.state_sel;
    // At most 23 entries may stay unused before a state and at most 10 before an event. This
    // catches lists that are closed too early, which the limit of 134 alone would let through.
    EXPECT_GE(n, next_is_state ? 111u : 124u) << "list " << i;
  }
  // Global 23, state 0 1 + 5 x 5, states 1..14: 1 + 18 + 5 x 5.
  EXPECT_EQ(total, 23u + 26u + 14u * 44u);
}

TEST_F(InitAutData, LockModeSetsTheLockFirstAndReleasesItLast) {
  fill(2);
  p_.LockMode = 1;
  std::vector<fixtures::BenchAction> lists = load();
  // The reset list of a first load stands alone; the lock brackets only the program in the second
  // list.
  ASSERT_EQ(lists.size(), 2u);
  const fixtures::BenchAction& prog = lists[1];
  EXPECT_EQ(prog.entries.front().par_id, kReal.lock);
  EXPECT_EQ(prog.entries.front().value[0], 1);
  EXPECT_EQ(prog.entries.back().par_id, kReal.lock);
  EXPECT_EQ(prog.entries.back().value[0], 0);
  // Nothing changed: the lock alone is not sent.
  lists = load();
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(p_.ErrorID, 0);
}

TEST_F(InitAutData, StatesPerCallCountsUsedStatesOnly) {
  fill(5);
  // Takes the reset and the first program out of the way, so that the calls below deal with
  // changed factors only.
  load();  // programmed once
  for (uint8_t s = 1; s <= 5; ++s) cfg_.State[s].SlaveFactor = 7;
  p_.StatesPerCall = 2;
  p_.Execute = 1;
  b_->clear_actions();
  // Looks into the list while it is still being built. Only the first EntryIndex entries belong to
  // this load; what lies behind them can be left over from an earlier one.
  auto selectors = [this] {
    std::vector<uint8_t> v;
    for (uint16_t i = 0; i < p_.EntryIndex; ++i) {
      const ParListEntry& e = obj()->par_list.entries[i];
      if (e.par_id == kReal.state_sel) v.push_back(e.value[0]);
    }
    return v;
  };
  call();
  // State 0 has no change and does not use up the quota of two, so the first call gets as far as
  // state 2.
  EXPECT_EQ(selectors(), (std::vector<uint8_t>{1, 2}));
  call();
  EXPECT_EQ(selectors(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(b_->actions(kParList, kWrite).empty());
  call();  // state 5, the unused 6..14 do not count: the list goes out
  ASSERT_EQ(b_->actions(kParList, kWrite).size(), 1u);
  b_->complete_list(slave_, ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.Done, 1);
}

TEST_F(InitAutData, RunningAutomatLeavesOutWhatMustNotChangeWhileItRuns) {
  fill(2);
  cfg_.State[1].CompMode = 32;
  cfg_.State[1].StateMasterParID = 0;
  load();
  // 2051 stands for a running automat. The load is accepted because the first load left
  // CamAutDataFB at 76; with another block's number it ends in 29255, as an error case below
  // shows.
  obj()->PLCopenAxisState = 2051;
  obj()->cam_shadow.global.add_master = 0x8C12;  // a phase shift runs
  // Without Force, unchanged values would be missing anyway and the test would prove nothing. With
  // it, a missing ParID was left out on account of the running automat.
  p_.Force = 1;
  std::vector<fixtures::BenchAction> lists = load();
  ASSERT_EQ(p_.ErrorID, 0);
  ASSERT_EQ(lists.size(), 1u);
  const std::vector<uint16_t> ids = fixtures::par_ids(lists[0]);
  for (uint16_t left_out : {kReal.state_master_parid, kReal.start_mode, kReal.event_type,
                            kReal.event_attr, kReal.comp_mode, kReal.add_master}) {
    EXPECT_EQ(std::count(ids.begin(), ids.end(), left_out), 0) << left_out;
  }
  // Makes sure the list really carries state parameters and that the exclusions above do not hold
  // merely for lack of content.
  EXPECT_GT(std::count(ids.begin(), ids.end(), kReal.master_factor), 0);
}

// A load refused by its checks, on an automat that runs under a master
// ParID, leaves the slave's master record (ParID and speed) as it was.
TEST_F(InitAutData, ARefusedLoadLeavesTheRunningAutomatsMasterRecord) {
  // Together with the running state this gets the load past the check for another block's automat,
  // so that it fails on the configuration values.
  obj()->CamAutDataFB = 76;
  obj()->PLCopenAxisState = 2051;
  obj()->cam_master.MasterParID = 1234;
  obj()->cam_master.MasterVmax = 50.0f;
  fill(2);
  cfg_.State[2].CamDataIndex = 15;  // a cam data index the automat does not have
  p_.Execute = 1;
  call();
  EXPECT_EQ(p_.ErrorID, mc::mcERR_INVALID_INPUT);
  // The configuration has MasterParID 0 and a master axis, so a record written before the checks
  // were finished would no longer read 1234 and 50.
  EXPECT_EQ(obj()->cam_master.MasterParID, 1234);
  EXPECT_EQ(obj()->cam_master.MasterVmax, 50.0f);
  EXPECT_TRUE(b_->actions(kParList, kWrite).empty());
}

TEST_F(InitAutData, StateZeroSendsOnlyItsEvents) {
  obj()->CamAutDataFB = 76;
  cfg_.State[0].CamDataIndex = 5;  // state parameters of state 0 are never sent
  cfg_.State[0].MasterFactor = 9;
  // The fields given are type 12, attribute 12, action 1 and next state 2; the empty braces are
  // filler members.
  cfg_.State[0].Event[2] = {12, 12, {}, 1, 2, {}};
  // 253 leaves out the global parameters, so the list starts with the state selector.
  p_.GlobalIndex = 253;
  std::vector<fixtures::BenchAction> lists = load();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(fixtures::par_ids(lists[0]),
            (std::vector<uint16_t>{kReal.state_sel, kReal.event_sel, kReal.event_type, 514, 528, 515}));
}

TEST_F(InitAutData, MasterParIdSendsMasterQuantitiesUnconverted) {
  obj()->CamAutDataFB = 76;
  cfg_.MasterParID = 1234;
  cfg_.StartPosition = -2.5f;
  cfg_.MaxMasterVelocity = 50.0f;
  std::vector<fixtures::BenchAction> lists = load();
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(fixtures::entry_i32(lists[0].entries[0]) & 0xFFFF, 1234);  // role 43
  bool seen = false;
  for (const ParListEntry& e : lists[0].entries) {
    if (e.par_id == 504) {
      // -2.5 is rounded to -3, half away from zero, with no factor of 1000 applied: a master given
      // by ParID has no axis to take a conversion from.
      EXPECT_EQ(fixtures::entry_i32(e), -3);
      seen = true;
    }
    if (e.par_id == 506) {
      EXPECT_EQ(fixtures::entry_f32(e), 50.0f);
    }
  }
  // Without this flag a list that lacks 504 would pass, as the check in the loop would not run.
  EXPECT_TRUE(seen);
  EXPECT_EQ(obj()->cam_master.MasterParID, 1234);
  EXPECT_EQ(obj()->cam_master.MasterVmax, 50.0f);
}

TEST(InitAutDataVirtual, AVirtualSlaveIsProgrammedThroughItsVaxParIds) {
  BlockBench b;
  MC_ZK_InitAutData_typ p{};
  mc::CamAutConfig cfg{};
  cfg.Master = b.real();
  cfg.State[1].CamDataIndex = 3;
  cfg.State[1].MasterFactor = 5;
  p.Slave = b.virt();
  p.StateIndex = 1;
  // 253 leaves out the events, so this load covers the global parameters and the parameters of
  // state 1.
  p.EventIndex = 253;
  p.DataAddress = &cfg;
  p.Execute = 1;
  for (int i = 0; i < 10 && p.Done == 0 && p.Error == 0; ++i) {
    const size_t n = b.actions(kParList, kWrite).size();
    MC_ZK_InitAutData(&p);
    if (b.actions(kParList, kWrite).size() != n) b.complete_list(b.virt(), ListOutcome::kDone);
  }
  ASSERT_EQ(p.Done, 1);
  const std::vector<fixtures::BenchAction> lists = b.actions(kParList, kWrite);
  // A virtual slave also gets its reset list first, under its own ParID 195 in place of 194.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].entries[0].par_id, kVirt.reset);
  const std::vector<uint16_t> ids = fixtures::par_ids(lists[1]);
  EXPECT_EQ(ids[0], kVirt.master);
  EXPECT_EQ(fixtures::entry_i32(lists[1].entries[0]) & 0xFFFF, 428);  // the real axis' set position
  EXPECT_NE(std::find(ids.begin(), ids.end(), kVirt.state_sel), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), kVirt.cam_index), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), kVirt.master_factor), ids.end());
}

struct ErrorCase {
  // Becomes the suffix of the test name, so it has to be unique and made of letters and digits
  // only, as GoogleTest requires.
  const char* name;
  // Runs on a freshly built fixture before Execute is set and may change inputs, configuration,
  // axes or shadow.
  void (*setup)(InitAutData&);
  uint16_t error;
};

// Takes over the whole InitAutData fixture, so each case starts from a bench and configuration of
// its own.
class InitAutDataErrors : public InitAutData, public ::testing::WithParamInterface<ErrorCase> {};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each case spoils one thing in an otherwise acceptable request. Where a state value is at fault,
// fill(3) makes the states before it valid, so the fault sits in the last used state.
const ErrorCase kErrorCases[] = {
    {"GlobalIndexOther", [](InitAutData& t) { t.p_.GlobalIndex = 1; }, 29217},
    {"StateIndex15", [](InitAutData& t) { t.p_.StateIndex = 15; }, 29217},
    {"EventIndex5", [](InitAutData& t) { t.p_.EventIndex = 5; }, 29217},
    {"AllStatesOneEvent", [](InitAutData& t) { t.p_.EventIndex = 3; }, 29217},
    {"AllStatesEventsOnly", [](InitAutData& t) { t.p_.EventIndex = 254; }, 29217},
    {"LockMode3", [](InitAutData& t) { t.p_.LockMode = 3; }, 29217},
    {"StatesPerCall15", [](InitAutData& t) { t.p_.StatesPerCall = 15; }, 29217},
    {"ReservedNotZero", [](InitAutData& t) { t.cfg_.Reserved = 1e-3f; }, 29217},
    {"NaNStartPosition", [](InitAutData& t) { t.cfg_.StartPosition = kNaN; }, 29217},
    {"StartState15", [](InitAutData& t) { t.cfg_.StartState = 15; }, 29217},
    {"EventNextState15", [](InitAutData& t) {
       t.cfg_.State[2].Event[1] = {12, 0, {}, 0, 15, {}};
     }, 29217},
    {"EventAttribute3", [](InitAutData& t) {
       t.cfg_.State[2].Event[1] = {12, 3, {}, 0, 1, {}};
     }, 29217},
    {"InfiniteRelStart", [](InitAutData& t) {
       t.cfg_.RelStartPosition[2] = std::numeric_limits<float>::infinity();
     }, 29217},
    {"NaNCompLimit", [](InitAutData& t) { t.cfg_.State[4].MaxSlaveCompAccel1 = kNaN; }, 29217},
    // A value the drive's automat refuses in a later state: refused before
    // the first list, so that no state is changed.
    {"CamDataIndex15", [](InitAutData& t) {
       t.fill(3);
       t.cfg_.State[3].CamDataIndex = 15;
     }, 29217},
    {"MasterFactor0", [](InitAutData& t) {
       t.fill(3);
       t.cfg_.State[3].MasterFactor = 0;
     }, 29217},
    {"CompMode29", [](InitAutData& t) {
       t.fill(3);
       t.cfg_.State[3].CompMode = 29;
     }, 29217},
    {"NegativeLeadIn", [](InitAutData& t) {
       t.fill(3);
       t.cfg_.State[3].CompMode = 30;
       t.cfg_.State[3].RelEntryDistance = -1.0f;
     }, 29217},
    {"JoltTime11", [](InitAutData& t) {
       t.fill(3);
       t.cfg_.State[3].CompMode = 30;
       t.cfg_.State[3].CompLimitsUsed = 1;
       // Both accelerations are valid here, so the jolt time of 11 is the only reason to refuse.
       t.cfg_.State[3].MaxSlaveCompAccel1 = t.cfg_.State[3].MaxSlaveCompAccel2 = 1.0f;
       t.cfg_.State[3].CompJoltTime = 11.0f;
     }, 29217},
    {"Acceleration0", [](InitAutData& t) {
       t.fill(3);
       t.cfg_.State[3].CompMode = 30;
       t.cfg_.State[3].CompLimitsUsed = 1;
       // Only the second acceleration is set; the first stays 0 and causes the error.
       t.cfg_.State[3].MaxSlaveCompAccel2 = 1.0f;
     }, 29217},
    {"StateOfTheShadowClearedWithAFactor0", [](InitAutData& t) {
       // The configuration leaves state 5 empty, so it differs from the shadow and would have to
       // be sent, with a master factor of 0, which is refused.
       t.obj()->cam_shadow.state[5].cam_data_index = 2;  // sent to clear the state
     }, 29217},
    {"EventType14", [](InitAutData& t) {
       t.fill(3);
       t.cfg_.State[3].Event[1].Type = 14;
     }, 29217},
    {"AndEventInSlot3", [](InitAutData& t) {
       t.fill(3);
       t.cfg_.State[3].Event[3].Type = 15;
     }, 29217},
    {"NoDataAddress", [](InitAutData& t) { t.p_.DataAddress = nullptr; }, 29257},
    {"GearCoupled", [](InitAutData& t) { t.obj()->PLCopenAxisState = 2049; }, 29255},
    {"CamCoupled", [](InitAutData& t) { t.obj()->PLCopenAxisState = 2050; }, 29255},
    {"AutomatOfAnotherBlockRuns", [](InitAutData& t) {
       t.obj()->PLCopenAxisState = 2051;
       // Any number but 76 marks the automat as programmed by another block. A reset would be
       // needed, and that is not allowed while the automat runs.
       t.obj()->CamAutDataFB = 27;
     }, 29255},
    {"NoMaster", [](InitAutData& t) { t.cfg_.Master = nullptr; }, 29200},
    {"MasterNotLinkable", [](InitAutData& t) {
       t.b_->virt()->network_type = 0;  // a CAN master for a POWERLINK slave
     }, 29200},
    {"MasterOnAnotherDrive", [](InitAutData& t) { t.b_->virt()->node = 77; }, 29227},
    {"NoSlave", [](InitAutData& t) { t.p_.Slave = nullptr; }, 29200},
};

TEST_P(InitAutDataErrors, RefusedWithItsErrorAndNothingSent) {
  const ErrorCase& c = GetParam();
  c.setup(*this);
  p_.Execute = 1;
  // Some errors may take more than one call to appear, hence up to five.
  for (int i = 0; i < 5 && p_.Error == 0; ++i) call();
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, c.error);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_TRUE(b_->actions(kParList, kWrite).empty());
  ASSERT_FALSE(b_->traces().empty());
  EXPECT_EQ(b_->traces().back().event, kErrorEvent);
  // obj() goes through slave_ and not p_.Slave, so this also works in the case that sets the
  // block's slave to null.
  EXPECT_EQ(obj()->par_list_lock, 0);
  // Execute FALSE clears the error.
  p_.Execute = 0;
  call();
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.ErrorID, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitAutDataErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(InitAutData, ARefusedListEndsIn29217AndARefusedResetInvalidatesTheShadow) {
  fill(1);
  p_.Execute = 1;
  call();  // the reset list goes out
  ASSERT_EQ(b_->actions(kParList, kWrite).size(), 1u);
  b_->complete_list(slave_, ListOutcome::kError);
  call();
  EXPECT_EQ(p_.ErrorID, 29217);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&obj()->cam_shadow);
  // 0xFF in every byte marks the shadow as unknown: after a refused reset the drive's content
  // cannot be relied on, so the next comparison finds a difference everywhere.
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof obj()->cam_shadow, [](uint8_t v) { return v == 0xFF; }));
  EXPECT_EQ(obj()->par_list_lock, 0);

  // A refused program list: the block ends in 29217, the list lock free.
  // With the shadow invalidated every state is sent, so every state gets a
  // master factor the drive takes.
  for (mc::CamAutConfigState& st : cfg_.State) st.MasterFactor = 1;
  p_.Execute = 0;
  call();
  // Skips a second reset, so that the list refused next is the program list.
  obj()->CamAutDataFB = 76;
  p_.Execute = 1;
  call();
  // The actions are not cleared in this test: the refused reset is the first list and the program
  // the second.
  ASSERT_EQ(b_->actions(kParList, kWrite).size(), 2u);
  b_->complete_list(slave_, ListOutcome::kError);
  call();
  EXPECT_EQ(p_.ErrorID, 29217);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

TEST_F(InitAutData, ChangedSlaveOrLostNetworkWhileWaiting) {
  fill(1);
  obj()->CamAutDataFB = 76;
  p_.Execute = 1;
  call();
  ASSERT_EQ(b_->actions(kParList, kWrite).size(), 1u);
  // The block notices that its slave is no longer the one it started with and ends in 29208 while
  // the list is still outstanding.
  p_.Slave = b_->virt();
  call();
  EXPECT_EQ(p_.ErrorID, 29208);
  p_.Execute = 0;
  p_.Slave = slave_;
  call();
  // The abandoned list is still open on the bench and has to be ended before the next load can
  // send one.
  b_->complete_list(slave_, ListOutcome::kDone);

  // Gives the second load a change to send, so that the block has something to wait for when the
  // network goes down.
  cfg_.State[1].SlaveFactor = 99;
  p_.Execute = 1;
  call();
  slave_->net_initialised = 0;
  call();
  EXPECT_EQ(p_.ErrorID, 29265);
}

}  // namespace
