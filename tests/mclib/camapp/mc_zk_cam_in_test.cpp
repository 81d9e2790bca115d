// MC_ZK_CamIn on the block bench: the start, the input check and the
// master position channel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "bench_second_channel.h"
#include "gear_bench.h"
#include "mc_cam_profile.h"
#include "mc_master_send.h"
#include "mc_zk_cam_in.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The gear blocks' bench: the slave on the real axis, the master on the
// virtual axis of the same drive.
class ZkCamInTest : public ::testing::Test,
                    public fixtures::GearBench<MC_ZK_CamIn_typ, MC_ZK_CamIn> {
 public:
  ZkCamInTest() {
    // Master: 10 drive units per unit; slave: 100.
    units(b_.virt(), 10);
    units(b_.real(), 100);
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
  static void units(MOVIQAXIS_typ* a, uint32_t factor) {
    mc::McModuloData& m = obj(a)->modulo;
    m.factor = factor;
    m.inv_factor = 1.0f / static_cast<float>(factor);
    m.half_inv_factor = 0.5f / static_cast<float>(factor);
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
  for (size_t i = 0; i < std::size(reals); ++i) {
    for (float bad : {kNaN, kInf, -kInf}) {
      for (uint16_t par_id : {0, 1000}) {
        cases.push_back({"REAL " + std::to_string(i) + " = " + std::to_string(bad) +
                             " MasterParID " + std::to_string(par_id),
                         [f = reals[i], bad, par_id](auto& g, auto&) {
                           g.*f = bad;
                           g.MasterParID = par_id;
                         },
                         29217});
      }
    }
  }
  const MC_ZK_CamIn_typ fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    k.change(g_, *this);
    b_.clear_actions();
    call();
    EXPECT_EQ(g_.ErrorID, k.error);
    EXPECT_EQ(g_.Error, 1);
    EXPECT_EQ(g_.State, 255);
    EXPECT_EQ(g_.Busy + g_.Active + g_.CommandAborted + g_.InSync, 0);
    EXPECT_TRUE(b_.actions().empty());
    call();
    EXPECT_EQ(g_.ErrorID, k.error) << "the error stays while Enable is TRUE";
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.Error, 0);
    EXPECT_EQ(g_.ErrorID, 0);
    EXPECT_EQ(g_.State, 0);
    obj(b_.real())->PLCopenAxisState = 512;
  }
}

// A start that passes its checks latches the inputs in drive units, has
// the master position at once (master and slave on one drive) and waits,
// Busy, at the drive blocks; Enable FALSE ends it.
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
    EXPECT_EQ(g_.State, 10);
    g_.Enable = 0;
    call();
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
    EXPECT_EQ(g_.State, 10);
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
    EXPECT_TRUE(b_.actions().empty());
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(g_.Busy, 0);
  }
}

// A lost network of a latched axis ends a running start with 29265.
TEST_F(ZkCamInTest, ALostNetworkEndsTheStart) {
  call();
  ASSERT_EQ(g_.State, 10);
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
  EXPECT_EQ(g_.State, 10);
  EXPECT_EQ(g_.UpdateRequest, 1);
  g_.Enable = 0;
  call();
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
    for (int i = 0; i < 8 && g_.State != 10 && g_.Error == 0; ++i) {
      call();
      for (mc::McObj* o : {obj(m), slave()}) mc::nw_coupling_request(o)->done = 1;
    }
    ASSERT_EQ(g_.State, 10) << "error " << g_.ErrorID;
    EXPECT_EQ(g_.Busy, 1);
    EXPECT_EQ(g_.MasterSourceParID, k.source != 0 ? k.source : obj(m)->par_id_table[0]);
    EXPECT_EQ(b_.actions(mc::mcSUBJECT_NW_COUPLING, mc::mcACTION_NW_SEND).size(), k.sends);
    EXPECT_EQ(g_.SendLockToken + g_.ReceiveLockToken + g_.SlaveParListToken, 0);
    g_.MasterParID = static_cast<uint16_t>(k.par_id + 1);
    call();
    EXPECT_EQ(g_.Error, 1) << "a changed MasterParID past the channel";
    EXPECT_EQ(g_.State, 255);
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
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

}  // namespace
