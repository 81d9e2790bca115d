// MC_ZK_CamIn on the block bench: the start, the input check, the master
// position channel, the exit detector's drive blocks and the cyclic reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "bench_second_channel.h"
#include "camapp_bench.h"
#include "coupling_bench.h"
#include "gear_bench.h"
#include "mc_cam_profile.h"
#include "mc_master_send.h"
#include "mc_vkl.h"
#include "mc_zk_cam_in.h"

namespace {

using namespace camapp_bench;

// The gear blocks' bench: the slave on the real axis, the master on the
// virtual axis of the same drive.
class ZkCamInTest : public ::testing::Test,
                    public fixtures::GearBench<MC_ZK_CamIn_typ, MC_ZK_CamIn> {
 public:
  ZkCamInTest() {
    // Master: 10 drive units per unit; slave: 100.
    fixtures::set_units(b_.virt(), 10);
    fixtures::set_units(b_.real(), 100);
    // Slot 1 holds a profile over 3600 master units.
    mc::CamTableSlot& slot = mod()->cam_table_slots[0];
    slot.Name[0] = static_cast<char>(mc::mcCAM_SLOT_FROM_MEMORY);
    slot.MasterPeriod = 3600;
    slot.SlavePeriod = 1000;
    g_.CamTableID = 1;
    g_.MasterFactor = 2;
    g_.SlaveFactor = 1;
    g_.CouplingMode = 6;
    g_.Enable = 1;
  }
  // Calls the block until it reaches `step` (or fails), the drive taking
  // every list and the cyclic data following on the way.
  void start_to(uint8_t step) {
    for (int i = 0; i < 16 && g_.State != step && g_.Error == 0 && g_.CommandAborted == 0; ++i) {
      drive_follows();
      call();
    }
  }
  // The drive takes the list the block waits for; the cyclic data follow.
  void drive_follows() {
    for (uint8_t waits : {7, 11, 13, 19, 23}) {
      if (g_.State == waits) b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
    }
    if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
  }
  // The slave drive's automat as the status word, the master's cam offset
  // and the actual cam data index show it in the cyclic data.
  void automat(uint8_t state, uint8_t cam_type, uint8_t status, int32_t cam_offset = 0,
               uint16_t cam_data = 1) {
    const uint16_t w = static_cast<uint16_t>(cam_type | (status << 6) | (state << 8));
    std::memcpy(&mod()->read_image[g_.StatusSlotOffset], &w, sizeof w);
    std::memcpy(&mod()->read_image[g_.CamOffsetSlotOffset], &cam_offset, sizeof cam_offset);
    std::memcpy(&mod()->read_image[g_.CamDataSlotOffset], &cam_data, sizeof cam_data);
  }
  // The start up to the waiting coupling, then EnterCam taken by the drive
  // and the automat running the cam.
  void enter_cam() {
    start_to(14);
    ASSERT_EQ(g_.State, 14) << "error " << g_.ErrorID;
    automat(255, 0, 0);
    edge(&MC_ZK_CamIn_typ::EnterCam);
    b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
    automat(2, 0, 3);
    call();
  }
  // A rising edge of one command input for one call.
  void edge(uint8_t MC_ZK_CamIn_typ::*input) {
    g_.*input = 1;
    call();
    g_.*input = 0;
  }
  // The values of a list's entries by ParID (the last one of each).
  static int32_t value(const fixtures::BenchAction& l, uint16_t id) {
    int32_t v = 0x7FFFFFFF;
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == id) v = fixtures::entry_i32(e);
    }
    return v;
  }
  static std::vector<int32_t> values(const fixtures::BenchAction& l, uint16_t id) {
    std::vector<int32_t> v;
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == id) v.push_back(fixtures::entry_i32(e));
    }
    return v;
  }
  // Enable FALSE, and the calls until the block is back at its start.
  void stop() {
    g_.Enable = 0;
    for (int i = 0; i < 16 && g_.State != 0; ++i) {
      drive_follows();
      call();
    }
  }
};

// Every refused start shows its error with no other status, sends nothing
// to a drive, and clears when Enable falls.
TEST_F(ZkCamInTest, ARefusedStartShowsItsErrorAndSendsNothing) {
  using Change = std::function<void(MC_ZK_CamIn_typ&, ZkCamInTest&)>;
  struct Case {
    std::string name;
    Change change;
    uint16_t error;
  };
  std::vector<Case> cases = {
      {"no master, no MasterParID", [](auto& g, auto&) { g.Master = nullptr; }, 29200},
      {"no slave", [](auto& g, auto&) { g.Slave = nullptr; }, 29200},
      {"slave already coupled",
       [](auto&, auto& t) { t.obj(t.b_.real())->PLCopenAxisState = 2050; }, 29238},
      {"CamTableID 0", [](auto& g, auto&) { g.CamTableID = 0; }, 29250},
      {"CamTableID 15", [](auto& g, auto&) { g.CamTableID = 15; }, 29250},
      {"CamTableID 254", [](auto& g, auto&) { g.CamTableID = 254; }, 29250},
      {"CamTableID of an unused slot", [](auto& g, auto&) { g.CamTableID = 3; }, 29250},
      {"LeadInCamTableID 15", [](auto& g, auto&) { g.LeadInCamTableID = 15; }, 29250},
      {"LeadOutCamTableID 252", [](auto& g, auto&) { g.LeadOutCamTableID = 252; }, 29250},
      {"MasterFactor 0", [](auto& g, auto&) { g.MasterFactor = 0; }, 29217},
      {"MasterFactor -1", [](auto& g, auto&) { g.MasterFactor = -1; }, 29217},
      {"lead-in cam with master factor 0",
       [](auto& g, auto&) { g.LeadInCamTableID = 253; g.LeadInMasterFactor = 0; }, 29217},
      {"lead-out cam with master factor 0",
       [](auto& g, auto&) { g.LeadOutCamTableID = 1; g.LeadOutMasterFactor = 0; }, 29217},
      {"master interval beyond the i32 range",
       [](auto& g, auto&) { g.MasterFactor = 1000000; }, 29217},
      {"start position beyond the i32 range of drive units",
       [](auto& g, auto&) { g.MasterStartPosition = 3e9f; }, 29217},
      {"slave distance beyond the i32 range of drive units",
       [](auto& g, auto&) { g.LeadOutSlaveDistance = -3e7f; }, 29217},
  };
  for (uint16_t mode : {1, 3, 5, 8, 9, 10, 12, 0xFFFF}) {
    cases.push_back({"CouplingMode " + std::to_string(mode),
                     [mode](auto& g, auto&) { g.CouplingMode = mode; }, 29217});
  }
  // Each REAL input, NaN and infinite, with the master axis and with a
  // MasterParID.
  float MC_ZK_CamIn_typ::*const reals[] = {
      &MC_ZK_CamIn_typ::MasterStartPosition,   &MC_ZK_CamIn_typ::LeadInEntryDistance,
      &MC_ZK_CamIn_typ::ExitPosition,          &MC_ZK_CamIn_typ::LeadInMasterDistance,
      &MC_ZK_CamIn_typ::LeadInSlaveDistance,   &MC_ZK_CamIn_typ::LeadOutMasterDistance,
      &MC_ZK_CamIn_typ::LeadOutSlaveDistance,  &MC_ZK_CamIn_typ::MasterMaxVelocity};
  fixtures::add_non_finite_cases(cases, reals);
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    k.change(g_, *this);
    b_.clear_actions();
    fixtures::expect_refused_start(*this, k.error);
    obj(b_.real())->PLCopenAxisState = 512;
  }
}

// A start that passes its checks latches the inputs in drive units, has
// the master position at once (master and slave on one drive) and sends
// the drive-block list, Busy; Enable FALSE ends it.
TEST_F(ZkCamInTest, AnAcceptedStartLatchesItsInputsInDriveUnits) {
  struct Case {
    const char* name;
    uint16_t mode;
    uint8_t cam, lead_in, lead_out;
    uint16_t par_id;
    float start, lead_in_master, lead_in_slave;
    uint16_t index, lead_in_index, lead_out_index;
    int32_t interval, start_drive, lead_in_master_drive, lead_in_slave_drive;
  };
  const Case cases[] = {
      // A slot: its master period x MasterFactor; master units x 10, slave
      // units x 100, halves away from zero.
      {"slot, lead-in by compensation", 6, 1, 0, 0, 0, 12.34f, -0.25f, 1.005f,
       1, 0, 0, 7200, 123, -3, 101},
      // 253 is the built-in profile over MasterFactor for each of the cams.
      {"built-in profile for all three cams", 0, 253, 253, 253, 0, 0.0f, 5.0f, -2.0f,
       0xFFFF, 0xFFFF, 0xFFFF, 2, 0, 50, -200},
      // Under a MasterParID master values are whole ParID units.
      {"MasterParID", 11, 1, 1, 0, 1000, 2.5f, -2.5f, 0.004f, 1, 1, 0, 7200, 3, -3, 0},
  };
  for (uint16_t mode : {0, 2, 4, 7}) {
    SCOPED_TRACE(mode);
    g_.Enable = 1;
    g_.CouplingMode = mode;
    call();
    EXPECT_EQ(g_.ErrorID, 0);
    EXPECT_EQ(g_.State, 11);
    stop();
  }
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    g_.Enable = 1;
    g_.CouplingMode = k.mode;
    g_.CamTableID = k.cam;
    g_.LeadInCamTableID = k.lead_in;
    g_.LeadInMasterFactor = 1;
    g_.LeadOutCamTableID = k.lead_out;
    g_.LeadOutMasterFactor = 1;
    g_.MasterParID = k.par_id;
    if (k.par_id != 0) g_.Master = nullptr;
    g_.MasterStartPosition = k.start;
    g_.LeadInMasterDistance = k.lead_in_master;
    g_.LeadInSlaveDistance = k.lead_in_slave;
    b_.clear_actions();
    call();
    ASSERT_EQ(g_.ErrorID, 0);
    EXPECT_EQ(g_.State, 11);
    EXPECT_EQ(g_.Busy, 1);
    EXPECT_EQ(g_.Active, 0);
    EXPECT_EQ(g_.LatchedMaster, k.par_id != 0 ? b_.real() : b_.virt());
    EXPECT_EQ(g_.LatchedMasterParID, k.par_id);
    EXPECT_EQ(g_.CamDataIndex, k.index);
    EXPECT_EQ(g_.LeadInCamIndex, k.lead_in_index);
    EXPECT_EQ(g_.LeadOutCamIndex, k.lead_out_index);
    EXPECT_EQ(g_.MasterInterval, k.interval);
    EXPECT_EQ(g_.MasterStartDrive, k.start_drive);
    EXPECT_EQ(g_.IntervalRest, k.interval - k.start_drive);
    EXPECT_EQ(g_.LeadInMasterDrive, k.lead_in_master_drive);
    EXPECT_EQ(g_.LeadInSlaveDrive, k.lead_in_slave_drive);
    EXPECT_EQ(g_.LatchedCouplingMode, k.mode);
    EXPECT_EQ(b_.actions().size(), 1u) << "the drive-block list alone";
    stop();
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(g_.Busy, 0);
  }
}

// A lost network of a latched axis ends a running start with 29265.
TEST_F(ZkCamInTest, ALostNetworkEndsTheStart) {
  call();
  ASSERT_EQ(g_.State, 11);
  b_.real()->net_initialised = 0;
  call();
  EXPECT_EQ(g_.ErrorID, 29265);
  EXPECT_EQ(g_.Error, 1);
  EXPECT_EQ(g_.Busy, 0);
  EXPECT_EQ(g_.State, 255);
}

// An Update already TRUE at the start is taken as a pending request; an
// idle block with nothing to show is left alone.
TEST_F(ZkCamInTest, AnUpdateAtTheStartIsPendingAndAnIdleBlockIsLeftAlone) {
  g_.Update = 1;
  call();
  EXPECT_EQ(g_.State, 11);
  EXPECT_EQ(g_.UpdateRequest, 1);
  stop();
  EXPECT_EQ(g_.UpdateRequest, 0);
  g_.State = 9;
  call();
  EXPECT_EQ(g_.State, 9) << "Enable, Busy, CommandAborted and Error all FALSE";
}

// The master position on the slave's drive: on the same drive the
// MasterParID or the master axis's own position, with nothing sent; from
// another drive the position of the receive channel the master is sent to
// (the first channel receives another value here). Past the channel the
// master and the MasterParID must stay as latched.
TEST_F(ZkCamInTest, TheMasterPositionComesToTheSlavesDrive) {
  struct Case {
    const char* name;
    bool other_drive;
    bool with_master;
    uint16_t par_id;
    uint16_t source;  // 0: the master axis's own position
    size_t sends;
  };
  const Case cases[] = {
      {"master axis on the same drive", false, true, 0, 0, 0},
      {"MasterParID without a master", false, false, 1000, 1000, 0},
      {"MasterParID of a master on the same drive", false, true, 1000, 1000, 0},
      {"master on another drive", true, true, 0, 543, 1},
  };
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fixtures::SecondChannel other{b_};
    other.send_data_up();
    mod()->master_receive[0] = {1111, {}, b_.virt(), 0, 0, 0, 1, 0, 1, 0};
    g_ = fresh;
    MOVIQAXIS_typ* m = k.other_drive ? other.real() : b_.virt();
    g_.Master = k.with_master ? m : nullptr;
    g_.MasterParID = k.par_id;
    b_.clear_actions();
    for (int i = 0; i < 8 && g_.State != 11 && g_.Error == 0; ++i) {
      call();
      for (mc::McObj* o : {obj(m), slave()}) mc::nw_coupling_request(o)->done = 1;
    }
    ASSERT_EQ(g_.State, 11) << "error " << g_.ErrorID;
    EXPECT_EQ(g_.Busy, 1);
    EXPECT_EQ(g_.MasterSourceParID, k.source != 0 ? k.source : obj(m)->par_id_table[0]);
    EXPECT_EQ(b_.actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND).size(), k.sends);
    EXPECT_EQ(g_.SendLockToken + g_.ReceiveLockToken, 0);
    g_.MasterParID = static_cast<uint16_t>(k.par_id + 1);
    call();
    EXPECT_EQ(g_.Error, 1) << "a changed MasterParID past the channel";
    EXPECT_EQ(g_.State, 255);
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
    b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  }
}

// The master channel's failures: a refused receive configuration and an
// axis check failing while the channel is set up (with the send lock, then
// the receive lock held) end in the error state with every lock of the
// channel given back, and leave the error trace.
TEST_F(ZkCamInTest, AFailingMasterChannelGivesItsLocksBack) {
  fixtures::SecondChannel other{b_};
  other.send_data_up();
  MOVIQAXIS_typ* m = other.real();
  g_.Master = m;
  struct Case {
    const char* name;
    uint8_t step;  // the channel's step the fault meets
    std::function<void(ZkCamInTest&)> fault;
    uint16_t error;
  };
  const Case cases[] = {
      {"receive configuration refused", mc::mcMSI_STEP_WAIT_RECEIVE,
       [](ZkCamInTest& t) { mc::nw_coupling_request(t.slave())->error = 1; },
       mc::mcERR_SEND_CONFIG},
      {"slave no longer homed, send lock held", mc::mcMSI_STEP_WAIT_SEND,
       [](ZkCamInTest& t) { t.b_.real()->homed = 0; }, mc::mcERR_NOT_HOMED},
      {"slave no longer homed, receive lock held", mc::mcMSI_STEP_WAIT_RECEIVE,
       [](ZkCamInTest& t) { t.b_.real()->homed = 0; }, mc::mcERR_NOT_HOMED},
  };
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    b_.real()->homed = 1;
    for (mc::McObj* o : {obj(m), slave()}) *mc::nw_coupling_request(o) = {};
    for (auto& c : other.mod()->master_send) c = {};
    for (auto& c : mod()->master_receive) c = {};
    for (int i = 0; i < 6 && g_.State != k.step; ++i) {
      // The master's drive took the send configuration.
      if (g_.State == mc::mcMSI_STEP_WAIT_SEND) mc::nw_coupling_request(obj(m))->done = 1;
      call();
    }
    ASSERT_EQ(g_.State, k.step) << "error " << g_.ErrorID;
    ASSERT_NE(g_.SendLockToken + g_.ReceiveLockToken, 0);
    k.fault(*this);
    call();
    EXPECT_EQ(g_.State, 255);
    EXPECT_EQ(g_.Error, 1);
    EXPECT_EQ(g_.ErrorID, k.error);
    EXPECT_EQ(g_.SendLockToken + g_.ReceiveLockToken + g_.SlaveParListToken +
                  g_.MasterParListToken,
              0);
    uint8_t send = 0, receive = 0;
    EXPECT_NE(mc::lockPositionSend(m, &send), 0) << "the send lock is free again";
    EXPECT_NE(mc::lockPositionReceive(b_.real(), &receive), 0) << "the receive lock too";
    mc::unlockPositionSend(m, send);
    mc::unlockPositionReceive(b_.real(), receive);
    ASSERT_FALSE(b_.traces().empty());
    EXPECT_EQ(b_.traces().back().event, 65470);
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(g_.Error, 0);
  }
}

// A CAN drive that refuses the master's send list: another block took the
// master, which is a takeover (CommandAborted, its trace) until Enable
// falls.
TEST_F(ZkCamInTest, ARefusedSendListIsATakeover) {
  mc::McNetIfEle net{};
  for (MOVIQAXIS_typ* a : {b_.real(), b_.virt()}) a->network_type = 0;
  obj(b_.real())->mc_list->can_net_count = 1;
  obj(b_.real())->mc_list->net_if_eles = &net;
  b_.virt()->channel = 1;  // the master on another drive channel
  call();
  // (no ASSERT here: the bench must get its network back at the end)
  EXPECT_EQ(g_.State, mc::mcMSI_STEP_WAIT_SEND) << "error " << g_.ErrorID;
  b_.complete_list(b_.virt(), fixtures::ListOutcome::kRefused);
  call();
  EXPECT_EQ(g_.State, 25);
  EXPECT_EQ(g_.CommandAborted, 1);
  EXPECT_EQ(g_.Busy + g_.Error + g_.ErrorID + g_.Active, 0);
  EXPECT_EQ(g_.SendLockToken + g_.MasterParListToken, 0);
  EXPECT_TRUE(!b_.traces().empty() && b_.traces().back().event == 65471);
  call();
  EXPECT_EQ(g_.CommandAborted, 1) << "while Enable stays TRUE";
  g_.Enable = 0;
  call();
  EXPECT_EQ(g_.State, 0);
  EXPECT_EQ(g_.CommandAborted, 0);
  b_.virt()->channel = 0;
  obj(b_.real())->mc_list->net_if_eles = nullptr;
  obj(b_.real())->mc_list->can_net_count = 0;
}


// The exit detector and the status packer: the first start reserves the
// drive blocks, creates each one and wires it in one list; once the drive took it, a second start
// creates nothing and writes only what every start writes, then a changed
// exit position and lead-in length as well.
TEST_F(ZkCamInTest, TheDriveBlocksAreCreatedOnceAndWiredInOneList) {
  g_.ExitPosition = 12.5f;         // 125 master drive units
  g_.LeadInMasterDistance = 3.0f;  // 30
  call();
  ASSERT_EQ(g_.State, 11) << "error " << g_.ErrorID;
  EXPECT_EQ(lists().size(), 1u);
  const fixtures::BenchAction first = last_list();
  EXPECT_EQ(first.action, 2560);
  EXPECT_EQ(first.fb, 146);
  EXPECT_EQ(first.format, 255);
  EXPECT_EQ(first.flags, 0x4000);
  const std::vector<uint16_t> wiring = {
      777, blk(kBit, g_.BitSlot, 17), blk(kBit, g_.BitSlot, 18), blk(kBit, g_.BitSlot, 19), blk(kBit, g_.BitSlot, 1),
      blk(kBit, g_.BitSlot, 2), blk(kBit, g_.BitSlot, 3), blk(kBit, g_.BitSlot, 9), blk(kBit, g_.BitSlot, 10), blk(kBit, g_.BitSlot, 11),
      blk(kBit, g_.BitSlot, 0),
      777,
      777, blk(kArith, g_.ArithSlot, 2), blk(kArith, g_.ArithSlot, 0),
      777, blk(kArith, g_.ArithSlot + 1, 1), blk(kArith, g_.ArithSlot + 1, 6), blk(kArith, g_.ArithSlot + 1, 2), blk(kArith, g_.ArithSlot + 1, 7),
      blk(kArith, g_.ArithSlot + 1, 0),
      777, blk(kCmp, g_.CmpSlot, 0), blk(kCmp, g_.CmpSlot, 4),
      777, blk(kMux, g_.MuxSlot, 1), blk(kMux, g_.MuxSlot, 2), blk(kMux, g_.MuxSlot, 8), blk(kMux, g_.MuxSlot, 9), blk(kMux, g_.MuxSlot, 0),
      777, blk(kLogic, g_.LogicSlot, 1), blk(kLogic, g_.LogicSlot, 2), blk(kLogic, g_.LogicSlot, 4), blk(kLogic, g_.LogicSlot, 5),
      blk(kLogic, g_.LogicSlot, 0),
      777, blk(kEvwr, g_.EvwrSlot, 0), blk(kEvwr, g_.EvwrSlot, 1), blk(kEvwr, g_.EvwrSlot, 3), blk(kEvwr, g_.EvwrSlot, 4),
      777, blk(kEvwr, g_.EvwrSlot + 1, 0), blk(kEvwr, g_.EvwrSlot + 1, 1), blk(kEvwr, g_.EvwrSlot + 1, 3), blk(kEvwr, g_.EvwrSlot + 1, 4),
      // What every start writes.
      blk(kArith, g_.ArithSlot, 1), blk(kCmp, g_.CmpSlot, 1), blk(kVar, g_.VarSlot, 12), blk(kVar, g_.VarSlot, 0)};
  EXPECT_EQ(fixtures::par_ids(first), wiring);
  // The blocks created, each by its own parameter.
  std::vector<uint16_t> created;
  for (const ParListEntry& e : first.entries) {
    if (e.par_id == 777) created.push_back(entry_u16(&e));
  }
  EXPECT_EQ(created, (std::vector<uint16_t>{blk(kBit, g_.BitSlot, 0), blk(kVar, g_.VarSlot, 0), blk(kArith, g_.ArithSlot, 0),
                                            blk(kArith, g_.ArithSlot + 1, 0), blk(kCmp, g_.CmpSlot, 4), blk(kMux, g_.MuxSlot, 0),
                                            blk(kLogic, g_.LogicSlot, 0), blk(kEvwr, g_.EvwrSlot, 4),
                                            blk(kEvwr, g_.EvwrSlot + 1, 4)}));
  // The wiring that makes the exit work.
  const struct {
    uint16_t id, value;
  } links[] = {
      {blk(kBit, g_.BitSlot, 17), par(80)},  {blk(kBit, g_.BitSlot, 18), par(78)},  {blk(kBit, g_.BitSlot, 19), par(79)},
      {blk(kBit, g_.BitSlot, 10), 6},        {blk(kBit, g_.BitSlot, 11), 8},        {blk(kBit, g_.BitSlot, 0), 4},
      {blk(kArith, g_.ArithSlot, 2), par(82)}, {blk(kArith, g_.ArithSlot, 0), 2},
      {blk(kArith, g_.ArithSlot, 1), obj(b_.virt())->par_id_table[0]},
      {blk(kArith, g_.ArithSlot + 1, 1), blk(kArith, g_.ArithSlot, 3)}, {blk(kArith, g_.ArithSlot + 1, 2), par(80)},
      {blk(kArith, g_.ArithSlot + 1, 0), 4},       {blk(kCmp, g_.CmpSlot, 0), blk(kArith, g_.ArithSlot + 1, 5)}, {blk(kCmp, g_.CmpSlot, 4), 6},
      {blk(kMux, g_.MuxSlot, 1), par(79)},   {blk(kMux, g_.MuxSlot, 2), 2},   {blk(kMux, g_.MuxSlot, 8), 310},
      {blk(kMux, g_.MuxSlot, 9), 310},       {blk(kMux, g_.MuxSlot, 0), 1},
      {blk(kLogic, g_.LogicSlot, 1), blk(kCmp, g_.CmpSlot, 5)}, {blk(kLogic, g_.LogicSlot, 2), blk(kMux, g_.MuxSlot, 3)},
      {blk(kLogic, g_.LogicSlot, 4), blk(kVar, g_.VarSlot, 0)}, {blk(kLogic, g_.LogicSlot, 5), 310},
      {blk(kLogic, g_.LogicSlot, 0), 0x8000},
      {blk(kEvwr, g_.EvwrSlot, 0), blk(kLogic, g_.LogicSlot, 3)}, {blk(kEvwr, g_.EvwrSlot, 1), blk(kVar, g_.VarSlot, 12)},
      {blk(kEvwr, g_.EvwrSlot, 3), par(61)},  {blk(kEvwr, g_.EvwrSlot, 4), 1},
      {blk(kEvwr, g_.EvwrSlot + 1, 0), blk(kLogic, g_.LogicSlot, 3)}, {blk(kEvwr, g_.EvwrSlot + 1, 1), 292},
      {blk(kEvwr, g_.EvwrSlot + 1, 3), blk(kVar, g_.VarSlot, 0)},   {blk(kEvwr, g_.EvwrSlot + 1, 4), 1},
      {blk(kVar, g_.VarSlot, 12), 4},        {blk(kVar, g_.VarSlot, 0), 0},
  };
  for (const auto& k : links) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(entry_u16(entry_of(first, k.id)), k.value);
  }
  EXPECT_EQ(entry_of(first, blk(kVar, g_.VarSlot, 12))->length, 1);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(first, blk(kArith, g_.ArithSlot + 1, 6))), 1.0f);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(first, blk(kArith, g_.ArithSlot + 1, 7))), -30.0f);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(first, blk(kCmp, g_.CmpSlot, 1))), 125.0f);
  EXPECT_EQ(slave()->cam_master.MasterAxis, b_.virt());
  EXPECT_FALSE(mc::VklCreated(b_.real(), kBit, g_.BitSlot)) << "not before the drive took the list";

  start_to(13);
  ASSERT_EQ(g_.State, 13) << "error " << g_.ErrorID;
  for (auto [kind, slot] :
       {std::pair{kBit, g_.BitSlot}, {kArith, g_.ArithSlot},
        {kArith, static_cast<uint16_t>(g_.ArithSlot + 1)}, {kCmp, g_.CmpSlot}, {kMux, g_.MuxSlot},
        {kEvwr, g_.EvwrSlot}, {kEvwr, static_cast<uint16_t>(g_.EvwrSlot + 1)}, {kVar, g_.VarSlot},
        {kLogic, g_.LogicSlot}}) {
    EXPECT_TRUE(mc::VklCreated(b_.real(), kind, slot)) << kind;
  }
  stop();

  // The second start: nothing created, only what every start writes.
  g_.Enable = 1;
  b_.clear_actions();
  call();
  ASSERT_EQ(g_.State, 11);
  EXPECT_EQ(fixtures::par_ids(last_list()),
            (std::vector<uint16_t>{blk(kArith, g_.ArithSlot, 1), blk(kVar, g_.VarSlot, 12), blk(kVar, g_.VarSlot, 0)}));
  start_to(13);
  stop();
  // The third, with a new exit position and no lead-in length.
  g_.ExitPosition = 20.0f;
  g_.LeadInMasterDistance = 0.0f;
  g_.Enable = 1;
  call();
  ASSERT_EQ(g_.State, 11);
  const fixtures::BenchAction third = last_list();
  EXPECT_EQ(fixtures::par_ids(third),
            (std::vector<uint16_t>{blk(kArith, g_.ArithSlot, 1), blk(kCmp, g_.CmpSlot, 1), blk(kArith, g_.ArithSlot + 1, 7),
                                   blk(kVar, g_.VarSlot, 12), blk(kVar, g_.VarSlot, 0)}));
  EXPECT_EQ(fixtures::entry_f32(*entry_of(third, blk(kCmp, g_.CmpSlot, 1))), 200.0f);
  EXPECT_EQ(fixtures::entry_i32(*entry_of(third, blk(kArith, g_.ArithSlot + 1, 7))), 0) << "a plain 0.0";
}

// The drive-block list waits, holding nothing, while the slave's list is
// in use, a cam download holds the axis, the drive's resource lock is
// taken or the manager is busy; it goes out once they are free.
TEST_F(ZkCamInTest, TheDriveBlockListWaitsForItsLocks) {
  struct Case {
    const char* name;
    std::function<void(ZkCamInTest&)> hold, free;
  };
  const Case cases[] = {
      {"another list in flight",
       [](ZkCamInTest& t) { t.slave()->par_list.transferred = 0; },
       [](ZkCamInTest& t) { t.slave()->par_list.transferred = 1; }},
      {"a cam download",
       [](ZkCamInTest& t) { t.slave()->cam_download.DownloadLock[0] = 1; },
       [](ZkCamInTest& t) { t.slave()->cam_download.DownloadLock[0] = 0; }},
      {"the resource lock taken", [](ZkCamInTest& t) { mc::lockMcModVkl(t.mod()); },
       [](ZkCamInTest& t) { mc::unlockMcModVkl(t.mod()); }},
      {"the manager busy", [](ZkCamInTest& t) { t.b_.answer(567, 2560, 1); },
       [](ZkCamInTest&) {}},
  };
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
    k.hold(*this);
    b_.clear_actions();
    call();
    EXPECT_EQ(g_.State, 10);
    EXPECT_EQ(g_.Busy, 1);
    EXPECT_EQ(g_.SlaveParListToken, 0);
    for (const auto& a : lists()) EXPECT_NE(a.result, 0) << "no list taken";
    EXPECT_NE(mc::lockMcObj(slave()), 0) << "the command lock is free";
    mc::unlockMcObj(slave());
    k.free(*this);
    call();
    EXPECT_EQ(g_.State, 11);
    EXPECT_NE(g_.SlaveParListToken, 0);
    stop();
  }
}

// The drive blocks' failures: no free slot (the reservation's error), a
// list the drive failed (29217) and a list it refused (a takeover); each
// gives every lock back.
TEST_F(ZkCamInTest, TheDriveBlockFailuresEndTheStart) {
  struct Case {
    const char* name;
    bool no_slots;
    fixtures::ListOutcome outcome;
    uint16_t error;
    uint8_t state;
  };
  const Case cases[] = {
      {"every bit block taken", true, fixtures::ListOutcome::kDone, 29233, 255},
      {"list failed", false, fixtures::ListOutcome::kError, 29217, 255},
      {"list refused", false, fixtures::ListOutcome::kRefused, 0, 25},
  };
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    mc::clearVklResources(mod());
    uint8_t first = 0;
    if (k.no_slots) {
      ASSERT_EQ(mc::VklAlloc(nullptr, b_.real(), 999, kBit, 8, &first), 0);
    }
    b_.clear_actions();
    call();
    if (!k.no_slots) {
      ASSERT_EQ(g_.State, 11);
      b_.complete_list(b_.real(), k.outcome);
      call();
    } else {
      EXPECT_TRUE(lists().empty());
    }
    EXPECT_EQ(g_.State, k.state);
    EXPECT_EQ(g_.ErrorID, k.error);
    EXPECT_EQ(g_.Error, k.error != 0 ? 1 : 0);
    EXPECT_EQ(g_.CommandAborted, k.error != 0 ? 0 : 1);
    EXPECT_EQ(g_.Busy, 0);
    EXPECT_EQ(g_.SlaveParListToken, 0);
    EXPECT_NE(mc::lockMcObj(slave()), 0);
    mc::unlockMcObj(slave());
    EXPECT_NE(mc::lockMcModVkl(mod()), 0);
    mc::unlockMcModVkl(mod());
    EXPECT_FALSE(mc::VklCreated(b_.real(), kArith, g_.ArithSlot));
    ASSERT_FALSE(b_.traces().empty());
    EXPECT_EQ(b_.traces().back().event, k.error != 0 ? 65470 : 65471);
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
  }
  mc::clearVklResources(mod());
}

// The cyclic reads: the status word from the bit block, the master's cam
// offset and the actual cam data index, each with its place in the read
// image; a read list the drive refuses is a takeover.
TEST_F(ZkCamInTest, TheAutomatStatusIsReadCyclically) {
  call();
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  for (int i = 0; i < 3 && g_.State != 7; ++i) call();
  ASSERT_EQ(g_.State, 7);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kRefused);
  call();
  EXPECT_EQ(g_.State, 25);
  EXPECT_EQ(g_.CommandAborted, 1);
  EXPECT_EQ(g_.CyclicLockToken + g_.SlaveParListToken, 0);
  stop();
  ASSERT_EQ(g_.State, 0);

  g_.Enable = 1;
  b_.clear_actions();
  start_to(13);
  ASSERT_EQ(g_.State, 13) << "error " << g_.ErrorID;
  std::vector<uint16_t> read;
  for (const auto& l : lists()) {
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == 236) read.push_back(entry_u16(&e));
    }
  }
  EXPECT_EQ(read, (std::vector<uint16_t>{blk(kBit, g_.BitSlot, 26), par(82), par(81)}));
  EXPECT_NE(g_.StatusSlotOffset, g_.CamOffsetSlotOffset);
  EXPECT_NE(g_.CamOffsetSlotOffset, g_.CamDataSlotOffset);
  EXPECT_EQ(g_.CyclicLockToken, 0);
  EXPECT_EQ(g_.Busy, 1);
  stop();
  EXPECT_EQ(g_.Busy, 0);
}

// The program list of a first start: the automat reset (another block
// programmed it last), the globals, states 0..3 and the signals reset;
// the automat is not started. A second start sends only what changed.
TEST_F(ZkCamInTest, EnableLoadsTheProgramAndLeavesTheSlaveUncoupled) {
  g_.LeadInMasterDistance = 10.0f;  // 100 master drive units
  g_.LeadInSlaveDistance = 2.0f;    // 200 slave drive units
  g_.LeadInEntryDistance = 5.0f;    // 50
  g_.LeadOutMasterDistance = 20.0f;
  g_.LeadOutSlaveDistance = 1.0f;
  g_.MasterStartPosition = 30.0f;   // 300
  slave()->CamAutDataFB = 27;
  start_to(13);
  ASSERT_EQ(g_.State, 13) << "error " << g_.ErrorID;
  const fixtures::BenchAction program = last_list();
  EXPECT_EQ(program.format, 255);
  EXPECT_EQ(program.flags, 0x4000);
  EXPECT_EQ(program.action, 2560);
  const std::vector<uint16_t> ids = fixtures::par_ids(program);
  ASSERT_GE(ids.size(), 7u);
  EXPECT_EQ(std::vector<uint16_t>(ids.begin(), ids.begin() + 5),
            (std::vector<uint16_t>(5, par(95))));
  EXPECT_EQ(ids[5], par(96));
  EXPECT_EQ(ids.back(), par(62));
  EXPECT_EQ(value(program, par(62)) & 0xFF, 15);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), par(77)), 0) << "the automat is not started";
  EXPECT_EQ(value(program, par(47)), 300 - 100) << "the start less the lead-in";
  EXPECT_EQ(value(program, par(49)), 7200);
  EXPECT_EQ(value(program, par(43)) & 0xFFFF, obj(b_.virt())->par_id_table[0]);
  // The compensations of state 1 (lead-in) and state 3 (lead-out).
  EXPECT_EQ(values(program, par(72)), (std::vector<int32_t>{100, 200}));
  EXPECT_EQ(values(program, par(73)), (std::vector<int32_t>{200, 100}));
  EXPECT_EQ(values(program, par(75)), (std::vector<int32_t>{50}));
  EXPECT_EQ(slave()->CamAutDataFB, 146);
  start_to(14);
  EXPECT_EQ(g_.Active, 1);
  EXPECT_EQ(g_.Busy, 1);
  EXPECT_EQ(g_.InSync + g_.InCam + g_.InLeadIn, 0);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  call();
  EXPECT_EQ(g_.State, 14) << "the program stays loaded";
  stop();
  EXPECT_EQ(g_.Active + g_.Busy + g_.Error, 0);

  g_.Enable = 1;
  b_.clear_actions();
  start_to(13);
  ASSERT_EQ(g_.State, 13);
  const std::vector<uint16_t> again = fixtures::par_ids(last_list());
  EXPECT_EQ(std::count(again.begin(), again.end(), par(95)), 0) << "no reset for its own program";
  EXPECT_EQ(std::count(again.begin(), again.end(), par(63)), 0) << "no state changed";
  EXPECT_EQ(again.back(), par(62));
  stop();
}

// The coupling on the bench, step by step: EnterCam through the lead-in
// into the cam, the period pulses, ExitCam with an exit position (armed
// only: the drive starts the lead-out), the end of the automat, Restart,
// and a Restart while running (halt, then the error).
TEST_F(ZkCamInTest, TheCouplingRunsThroughItsStates) {
  g_.ExitPosition = 50.0f;  // 500 master drive units
  start_to(14);
  ASSERT_EQ(g_.State, 14) << "error " << g_.ErrorID;
  const uint16_t armed = blk(kVar, g_.VarSlot, 0);

  // EnterCam: the start command; the block waits until the automat has
  // left state 255.
  automat(255, 0, 0);
  b_.clear_actions();
  edge(&MC_ZK_CamIn_typ::EnterCam);
  EXPECT_EQ(g_.State, 19);
  fixtures::BenchAction enter = last_list();
  EXPECT_EQ(fixtures::par_ids(enter),
            (std::vector<uint16_t>{par(62), par(61), par(53), armed, par(77)}));
  EXPECT_EQ(value(enter, par(61)) & 0xFF, 1);
  EXPECT_EQ(value(enter, armed), 0) << "the exit disarmed";
  EXPECT_EQ(value(enter, par(77)) & 0xFFFF, 260);
  EXPECT_EQ(slave()->pending_state, 2050);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.State, 20);
  automat(1, 1, 3);  // the lead-in compensation
  call();
  EXPECT_EQ(g_.State, 14);
  EXPECT_EQ(slave()->PLCopenAxisState, 2050);
  EXPECT_EQ(slave()->owner_fb, 146);
  call();
  EXPECT_EQ(g_.InLeadIn, 1);
  EXPECT_EQ(g_.InSync, 1);
  EXPECT_EQ(g_.InCam, 0);

  // The cam: its first period is recorded without a pulse, each new one
  // pulses for one call.
  automat(1, 0, 3, 100);
  call();
  EXPECT_EQ(g_.InCam, 1);
  EXPECT_EQ(g_.InLeadIn, 0);
  EXPECT_EQ(g_.EndOfProfile, 0);
  automat(2, 0, 3, 100);
  call();
  EXPECT_EQ(g_.EndOfProfile, 0);
  automat(2, 0, 3, 7300);
  call();
  EXPECT_EQ(g_.EndOfProfile, 1);
  call();
  EXPECT_EQ(g_.EndOfProfile, 0) << "one call";

  // ExitCam with an exit position: only the arming is sent.
  b_.clear_actions();
  edge(&MC_ZK_CamIn_typ::ExitCam);
  EXPECT_EQ(g_.State, 19);
  EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{armed}));
  EXPECT_EQ(value(last_list(), armed), 1);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.State, 14);
  EXPECT_EQ(g_.ExitCamRequest, 0);
  // The drive's exit detector starts the lead-out; the automat then ends.
  automat(3, 0, 3, 7300, 0xFFFE);
  call();
  EXPECT_EQ(g_.InLeadOut, 1);
  EXPECT_EQ(g_.InCam, 0);
  automat(255, 0, 0);
  call();
  EXPECT_EQ(g_.InSync, 0);
  EXPECT_EQ(slave()->PLCopenAxisState, 512) << "the coupling ended by itself";
  EXPECT_EQ(g_.Active, 1);
  automat(255, 0, 1);
  call();
  EXPECT_EQ(g_.SlaveLimited, 1);

  // Restart from standstill.
  b_.clear_actions();
  edge(&MC_ZK_CamIn_typ::Restart);
  EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{par(77)}));
  EXPECT_EQ(value(last_list(), par(77)) & 0xFFFF, 273);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  automat(2, 0, 3, 7300);
  call();
  call();
  EXPECT_EQ(g_.State, 14);
  EXPECT_EQ(slave()->PLCopenAxisState, 2050);

  // Restart while running: the slave is halted, then the error shows.
  b_.clear_actions();
  edge(&MC_ZK_CamIn_typ::Restart);
  EXPECT_EQ(g_.State, 23);
  EXPECT_EQ(g_.Error, 0) << "not before the slave stands";
  const fixtures::BenchAction halt = last_list();
  EXPECT_EQ(halt.format, 254);
  EXPECT_EQ(fixtures::par_ids(halt), (std::vector<uint16_t>{par(25)}));
  EXPECT_GT(fixtures::entry_f32(halt.entries[0]), 0.0f);
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.State, 255);
  EXPECT_EQ(g_.ErrorID, 29238);
  EXPECT_EQ(g_.Active + g_.InSync, 0);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  g_.Enable = 0;
  call();
  EXPECT_EQ(g_.State, 0);
}

// The commands' refusals: EnterCam with Restart (halt first), ExitCam on a
// standing slave, EnterCam after another block programmed the automat.
TEST_F(ZkCamInTest, ACommandTheSlaveCannotTakeIsRefused) {
  struct Case {
    const char* name;
    std::function<void(ZkCamInTest&)> command;
    uint16_t error;
    bool halted;
  };
  const Case cases[] = {
      {"EnterCam with Restart",
       [](ZkCamInTest& t) {
         t.g_.Restart = 1;
         t.edge(&MC_ZK_CamIn_typ::EnterCam);
         t.g_.Restart = 0;
       },
       29256, true},
      {"ExitCam at standstill", [](ZkCamInTest& t) { t.edge(&MC_ZK_CamIn_typ::ExitCam); }, 29238,
       false},
      {"EnterCam on another block's program",
       [](ZkCamInTest& t) {
         t.slave()->CamAutDataFB = 27;
         t.edge(&MC_ZK_CamIn_typ::EnterCam);
       },
       29272, false},
      {"Restart in Errorstop",
       [](ZkCamInTest& t) {
         t.slave()->PLCopenAxisState = 1024;
         t.edge(&MC_ZK_CamIn_typ::Restart);
       },
       29238, false},
  };
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    slave()->PLCopenAxisState = 512;
    start_to(14);
    ASSERT_EQ(g_.State, 14) << "error " << g_.ErrorID;
    b_.clear_actions();
    k.command(*this);
    if (k.halted) {
      EXPECT_EQ(g_.Error, 0);
      EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{par(25)}));
      start_to(255);
    } else {
      EXPECT_TRUE(lists().empty()) << "nothing sent";
    }
    EXPECT_EQ(g_.State, 255);
    EXPECT_EQ(g_.ErrorID, k.error);
    EXPECT_EQ(g_.EnterCamRequest + g_.ExitCamRequest + g_.RestartRequest, 0);
    stop();
    EXPECT_EQ(g_.Error, 0);
  }
}

// While the automat runs: another block taking the slave is a takeover at
// once; Errorstop and a lost network are errors; Enable FALSE halts the
// slave and returns to the start.
TEST_F(ZkCamInTest, TheRunningCouplingWatchesItsSlave) {
  struct Case {
    const char* name;
    std::function<void(ZkCamInTest&)> event;
    uint16_t error;
    bool aborted;
  };
  const Case cases[] = {
      {"another block moves the slave", [](ZkCamInTest& t) { t.slave()->owner_fb = 23; }, 0, true},
      {"Errorstop", [](ZkCamInTest& t) { t.slave()->PLCopenAxisState = 1024; }, 29229, false},
      {"network lost", [](ZkCamInTest& t) { t.b_.real()->net_initialised = 0; }, 29265, false},
      {"Enable FALSE", [](ZkCamInTest& t) { t.g_.Enable = 0; }, 0, false},
  };
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    slave()->PLCopenAxisState = 512;
    ASSERT_NO_FATAL_FAILURE(enter_cam());
    call();
    ASSERT_EQ(g_.InCam, 1);
    k.event(*this);
    call();
    if (k.aborted) {
      EXPECT_EQ(g_.State, 25);
      EXPECT_EQ(g_.CommandAborted, 1);
      EXPECT_EQ(g_.Active + g_.InSync + g_.Error, 0);
      EXPECT_EQ(b_.traces().back().event, 65471);
    } else if (k.error != 0) {
      EXPECT_EQ(g_.State, 255);
      EXPECT_EQ(g_.ErrorID, k.error);
      EXPECT_EQ(g_.Active + g_.InSync + g_.Busy, 0);
      if (k.error == 29229) {
        EXPECT_EQ(slave()->owner_fb, 0);
      }
    } else {
      EXPECT_EQ(g_.State, 23) << "the slave is halted";
      EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{par(25)}));
      stop();
      EXPECT_EQ(g_.State, 0);
      EXPECT_EQ(g_.Active + g_.Busy + g_.Error + g_.InSync, 0);
      EXPECT_EQ(slave()->PLCopenAxisState, 512);
    }
    g_.Enable = 0;
    stop();
    slave()->owner_fb = 0;
    b_.real()->net_initialised = 1;
  }
}

// Update while coupled: unchanged inputs send nothing and show UpdateDone
// at once, until Update falls; a changed factor goes out between the
// online locks; a refused input stops the coupling first.
TEST_F(ZkCamInTest, AnUpdateChangesTheRunningProgramOnline) {
  ASSERT_NO_FATAL_FAILURE(enter_cam());
  call();
  ASSERT_EQ(g_.InCam, 1);

  b_.clear_actions();
  g_.Update = 1;
  call();
  EXPECT_EQ(g_.UpdateDone, 1);
  EXPECT_EQ(g_.State, 14);
  EXPECT_TRUE(lists().empty()) << "nothing changed";
  call();
  EXPECT_EQ(g_.UpdateDone, 1) << "while Update stays TRUE";
  g_.Update = 0;
  call();
  EXPECT_EQ(g_.UpdateDone, 0);

  g_.SlaveFactor = 3;
  g_.Update = 1;
  call();
  EXPECT_EQ(g_.State, 13);
  EXPECT_EQ(g_.UpdateDone, 0) << "not before the drive took it";
  const fixtures::BenchAction change = last_list();
  EXPECT_EQ(fixtures::par_ids(change),
            (std::vector<uint16_t>{par(76), par(63), par(71), par(63), par(71), par(76)}));
  EXPECT_EQ(value(change, par(76)) & 0xFF, 0) << "the lock off last";
  EXPECT_EQ(values(change, par(71)), (std::vector<int32_t>{3, 3}));
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.State, 14);
  EXPECT_EQ(g_.UpdateDone, 1);
  g_.Update = 0;
  call();

  g_.CamTableID = 15;
  edge(&MC_ZK_CamIn_typ::Update);
  EXPECT_EQ(g_.State, 23) << "the slave is halted first";
  EXPECT_EQ(g_.Error, 0);
  start_to(255);
  EXPECT_EQ(g_.ErrorID, 29250);
  stop();
}

// EnterCam in mode 7 with a MasterParID: the block asks for the ParID's
// data type, reads its value and starts the automat at the master's phase
// in the cam; an unusable type or a wrong answer is 29217.
TEST_F(ZkCamInTest, EnterCamReadsTheMasterParIDFirst) {
  struct Case {
    const char* name;
    uint16_t type;
    bool wrong_echo;
    uint16_t error;
  };
  const Case cases[] = {
      {"INT", 3, false, 0},
      {"date and time", 9, false, 29217},
      {"another ParID answers", 3, true, 29217},
  };
  g_.Master = nullptr;
  g_.MasterParID = 1000;
  g_.CouplingMode = 7;
  g_.MasterStartPosition = 10.0f;  // 10 ParID units
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    b_.describe(1000, k.type, 2);
    start_to(14);
    ASSERT_EQ(g_.State, 14) << "error " << g_.ErrorID;
    b_.clear_actions();
    edge(&MC_ZK_CamIn_typ::EnterCam);
    if (k.type > 8) {
      EXPECT_EQ(g_.State, 255);
      EXPECT_EQ(g_.ErrorID, k.error);
      EXPECT_EQ(g_.MasterParListToken, 0);
      stop();
      continue;
    }
    ASSERT_EQ(g_.State, 17);
    EXPECT_EQ(b_.actions().back().subject, 165);
    EXPECT_EQ(b_.actions().back().action, 265);
    b_.answer_read(b_.real(), -5);
    if (k.wrong_echo) b_.real()->request.status = 1001;
    call();
    if (k.error != 0) {
      EXPECT_EQ(g_.State, 255);
      EXPECT_EQ(g_.ErrorID, k.error);
      EXPECT_EQ(g_.MasterParListToken, 0);
      stop();
      continue;
    }
    EXPECT_EQ(g_.State, 19);
    EXPECT_EQ(g_.MasterParListToken, 0);
    EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{par(53), par(77)}));
    EXPECT_EQ(value(last_list(), par(53)), 7200 - 15) << "(-5 - 10) within the interval";
    stop();
  }
}

// ExitCam without the drive's exit detector: the signal that ends the cam
// at the end of its interval (into the lead-out in modes 4, 6 and 11), or
// in mode 7 the one that ends the automat; the slave is commanded to
// standstill.
TEST_F(ZkCamInTest, ExitCamWithoutAnExitPositionSetsTheEndSignal) {
  struct Case {
    const char* name;
    uint16_t mode;
    float exit_position;
    uint8_t lead_out_cam;
    uint8_t reset, set;
  };
  const Case cases[] = {
      {"mode 6, no exit position", 6, 0.0f, 0, 13, 2},
      {"mode 6 with a lead-out cam", 6, 50.0f, 1, 13, 2},
      {"mode 0 with an exit position", 0, 50.0f, 0, 13, 2},
      {"mode 7", 7, 50.0f, 0, 7, 8},
  };
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    g_.CouplingMode = k.mode;
    g_.ExitPosition = k.exit_position;
    g_.LeadOutCamTableID = k.lead_out_cam;
    g_.LeadOutMasterFactor = 1;
    slave()->PLCopenAxisState = 512;
    ASSERT_NO_FATAL_FAILURE(enter_cam());
    ASSERT_EQ(slave()->PLCopenAxisState, 2050);
    b_.clear_actions();
    edge(&MC_ZK_CamIn_typ::ExitCam);
    EXPECT_EQ(g_.State, 19);
    EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{par(62), par(61)}));
    EXPECT_EQ(value(last_list(), par(62)) & 0xFF, k.reset);
    EXPECT_EQ(value(last_list(), par(61)) & 0xFF, k.set);
    EXPECT_EQ(slave()->pending_state, 512);
    stop();
  }
}

}  // namespace
