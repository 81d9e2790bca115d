// MC_ZK_CamTransition on the block bench: the start and the input check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <functional>
#include <limits>
#include <string>

#include "camapp_bench.h"
#include "coupling_bench.h"
#include "gear_bench.h"
#include "mc_cam_profile.h"
#include "mc_vkl.h"
#include "mc_zk_cam_transition.h"

namespace {

using namespace camapp_bench;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
using Zt = MC_ZK_CamTransition_typ;

// The gear blocks' bench: the slave on the real axis, the master on the
// virtual axis of the same drive.
class ZkCamTransitionTest : public ::testing::Test,
                            public fixtures::GearBench<Zt, MC_ZK_CamTransition> {
 public:
  ZkCamTransitionTest() {
    // Master: 10 drive units per unit; slave: 100.
    fixtures::set_units(b_.virt(), 10);
    fixtures::set_units(b_.real(), 100);
    obj(b_.real())->mod_cycle_us = 1000;
    // Slot 1 holds a profile over 3600 master and 1000 slave units.
    mc::CamTableSlot& slot = mod()->cam_table_slots[0];
    slot.Name[0] = static_cast<char>(mc::mcCAM_SLOT_FROM_MEMORY);
    slot.MasterPeriod = 3600;
    slot.SlavePeriod = 1000;
    g_.CamTableID = 1;
    g_.MasterFactor = 2.0f;
    g_.SlaveFactor = 1.0f;
    g_.MasterInterval = 800.0f;  // 8000 master drive units
    g_.SlaveInterval = 25.0f;    // 2500 slave drive units
    g_.Enable = 1;
  }
  // The drive takes the list the block waits for; the cyclic data follow.
  void drive_follows() {
    for (uint8_t waits : {7, 10, 15, 23, 212}) {
      if (g_.State == waits) b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
    }
    if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
  }
  // Calls the block until it reaches `step` (or fails), the drive taking
  // every list and the cyclic data following on the way.
  void start_to(uint8_t step) {
    for (int i = 0; i < 16 && g_.State != step && g_.Error == 0 && g_.CommandAborted == 0; ++i) {
      drive_follows();
      call();
    }
  }
  // Enable FALSE, and the calls until the block is back at its start.
  void stop() {
    g_.Enable = 0;
    for (int i = 0; i < 16 && g_.State != 0; ++i) {
      drive_follows();
      call();
    }
  }
  // The slave drive's automat as the cyclic data show it.
  void automat(uint8_t state, uint8_t cam_type) {
    mod()->read_image[g_.StateSlotOffset] = state;
    mod()->read_image[g_.CamTypeSlotOffset] = cam_type;
  }
  // A rising edge of one command input for one call.
  void edge(uint8_t Zt::*input) {
    g_.*input = 1;
    call();
    g_.*input = 0;
  }
  // The values of a list's entries by ParID, in their order.
  static std::vector<int32_t> values(const fixtures::BenchAction& l, uint16_t id) {
    std::vector<int32_t> v;
    for (const ParListEntry& e : l.entries) {
      if (e.par_id != id) continue;
      int32_t x = 0;
      std::memcpy(&x, e.value, e.length < 4 ? e.length : 4);
      v.push_back(x);
    }
    return v;
  }
  void master_speed(float drive_units_per_s) {
    std::memcpy(reinterpret_cast<uint8_t*>(b_.virt()) + 1108, &drive_units_per_s,
                sizeof drive_units_per_s);
  }
};

// Every refused start shows its error with no other status, sends nothing
// to a drive, leaves the slave's state alone and clears when Enable falls.
TEST_F(ZkCamTransitionTest, ARefusedStartShowsItsErrorAndSendsNothing) {
  using Change = std::function<void(Zt&, ZkCamTransitionTest&)>;
  struct Case {
    std::string name;
    Change change;
    uint16_t error;
  };
  static MOVIQAXIS_typ stray{};
  std::vector<Case> cases = {
      {"no slave", [](auto& g, auto&) { g.Slave = nullptr; }, 29200},
      {"no master, no MasterParID", [](auto& g, auto&) { g.Master = nullptr; }, 29200},
      {"a stray master with a MasterParID",
       [](auto& g, auto&) { g.Master = &stray; g.MasterParID = 1000; }, 29200},
      {"axes on two CAN networks",
       [](auto&, auto& t) {
         t.b_.virt()->network_type = 0;
         t.b_.real()->network_type = 0;
         t.b_.virt()->if_index = 1;
         t.b_.real()->if_index = 2;
       },
       29200},
      {"slave already coupled",
       [](auto&, auto& t) { t.obj(t.b_.real())->PLCopenAxisState = 2050; }, 29207},
      {"slave moving", [](auto&, auto& t) { t.obj(t.b_.real())->PLCopenAxisState = 2048; }, 29207},
      {"TransitionOptions 8", [](auto& g, auto&) { g.TransitionOptions = 8; }, 29217},
      {"TransitionOptions 0xFFFF", [](auto& g, auto&) { g.TransitionOptions = 0xFFFF; }, 29217},
      {"AdaptMasterFactor 2", [](auto& g, auto&) { g.AdaptMasterFactor = 2; }, 29217},
      {"CamTableID 0", [](auto& g, auto&) { g.CamTableID = 0; }, 29250},
      {"CamTableID 15", [](auto& g, auto&) { g.CamTableID = 15; }, 29250},
      {"CamTableID 254", [](auto& g, auto&) { g.CamTableID = 254; }, 29250},
      {"CamTableID of an unused slot", [](auto& g, auto&) { g.CamTableID = 3; }, 29250},
      {"MasterFactor rounding to 0", [](auto& g, auto&) { g.MasterFactor = 0.49f; }, 29217},
      {"MasterFactor -1", [](auto& g, auto&) { g.MasterFactor = -1.0f; }, 29217},
      {"MasterFactor 3e9", [](auto& g, auto&) { g.MasterFactor = 3e9f; }, 29217},
      {"SlaveFactor -3e9", [](auto& g, auto&) { g.SlaveFactor = -3e9f; }, 29217},
      // Five cycles of the slave's 1 ms library task.
      {"AdaptTime below five cycles",
       [](auto& g, auto&) { g.AdaptMasterFactor = 1; g.AdaptTime = 0.0049f; }, 29217},
      {"MasterInterval below one master drive unit",
       [](auto& g, auto&) { g.MasterInterval = 0.09f; }, 29217},
      {"MasterInterval 0", [](auto& g, auto&) { g.MasterInterval = 0.0f; }, 29217},
      {"MasterInterval below one unit under a MasterParID",
       [](auto& g, auto&) { g.MasterParID = 1000; g.MasterInterval = 0.9f; }, 29217},
      {"cam master length beyond the i32 range",
       [](auto& g, auto&) { g.MasterFactor = 600000.0f; }, 29217},
      {"SlaveInterval beyond the i32 range of drive units",
       [](auto& g, auto&) { g.SlaveInterval = 3e7f; }, 29217},
      {"lead-in slave distance beyond the i32 range",
       [](auto& g, auto&) { g.TransitionOptions = 2; g.LeadInSlaveDistance = -3e7f; }, 29217},
      {"exit position beyond the i32 range",
       [](auto& g, auto&) { g.TransitionOptions = 4; g.ExitPosition = 3e9f; }, 29217},
  };
  // Each REAL input, NaN and infinite, with the master axis and with a
  // MasterParID, whatever the options use.
  float Zt::*const reals[] = {
      &Zt::LeadInMasterDistance,  &Zt::LeadInSlaveDistance, &Zt::LeadInEntryDistance,
      &Zt::LeadOutMasterDistance, &Zt::LeadOutSlaveDistance, &Zt::ExitPosition,
      &Zt::SlaveTailDistance,     &Zt::MasterInterval,       &Zt::SlaveInterval,
      &Zt::MasterStartPosition,   &Zt::MasterFactor,         &Zt::SlaveFactor,
      &Zt::MasterMaxVelocity,     &Zt::AdaptTime};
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
  const Zt fresh = g_;
  const uint16_t network = b_.real()->network_type;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    k.change(g_, *this);
    const uint16_t axis_state = obj(b_.real())->PLCopenAxisState;
    b_.clear_actions();
    call();
    EXPECT_EQ(g_.ErrorID, k.error);
    EXPECT_EQ(g_.Error, 1);
    EXPECT_EQ(g_.State, 255);
    EXPECT_EQ(g_.Busy + g_.Active + g_.CommandAborted + g_.InSync + g_.UpdateDone, 0);
    EXPECT_TRUE(b_.actions().empty());
    EXPECT_EQ(obj(b_.real())->PLCopenAxisState, axis_state);
    call();
    EXPECT_EQ(g_.ErrorID, k.error) << "the error stays while Enable is TRUE";
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.Error, 0);
    EXPECT_EQ(g_.ErrorID, 0);
    EXPECT_EQ(g_.State, 0);
    call();
    EXPECT_EQ(g_.State, 0) << "an idle block stays idle";
    obj(b_.real())->PLCopenAxisState = 512;
    b_.virt()->network_type = b_.real()->network_type = network;
  }
}

// A start that passes its checks latches the inputs in drive units for
// the options it has: the gaps between the cams from the cam's periods,
// the exit position at the cam's end without a lead-out, and the master
// factor from the master speed with AdaptMasterFactor. The inputs stay as
// given. The slave is claimed, the master position is on its drive and
// the drive-block list goes out.
TEST_F(ZkCamTransitionTest, AnAcceptedStartLatchesItsInputsInDriveUnits) {
  struct Case {
    const char* name;
    uint16_t options, adapt;
    uint8_t cam;
    uint16_t par_id;
    float master_factor, slave_factor, speed;
    uint16_t index;
    int32_t master_period, slave_period, factor, slave_drive_factor;
    int32_t lead_in_master, lead_in_slave, lead_in_entry, lead_out_master, lead_out_slave;
    int32_t exit_position, master_interval, master_gap, slave_gap, start;
  };
  // Inputs of every case: lead-in 12.34 / 1.005 / 5.55, lead-out 30 / -2.5,
  // exit 100.05, interval 800 / 25, start -0.25 (master x10, slave x100,
  // halves away from zero; whole ParID units under a MasterParID).
  const Case cases[] = {
      {"no options: nothing of the lead-in and lead-out, exit at the cam's end", 0, 0, 1, 0,
       2.0f, 1.5f, 0, 1, 3600, 1000, 2, 2, 0, 0, 0, 0, 0, 7200, 8000, 800, 500, -3},
      {"all options", 7, 0, 1, 0, 2.49f, -1.5f, 0, 1, 3600, 1000, 2, -2, 123, 101, 56, 300,
       -250, 1001, 8000, 800, 4500, -3},
      {"gap only", 1, 0, 1, 0, 1.5f, 2.0f, 0, 1, 3600, 1000, 2, 2, 0, 0, 0, 0, 0, 7200, 8000,
       800, 500, -3},
      {"the built-in profile: periods 1 and 1", 2, 0, 253, 0, 7.0f, 3.0f, 0, 0xFFFF, 1, 1, 7, 3,
       123, 101, 56, 0, 0, 7, 8000, 7993, 2497, -3},
      {"MasterParID", 4, 0, 1, 1000, 2.0f, 1.0f, 0, 1, 3600, 1000, 2, 1, 0, 0, 0, 30, -250, 100,
       800, -6400, 1500, 0},
      // 36000 drive units/s x 0.5 s over 3600: factor 5 in place of 2.
      {"adapted to the master speed", 1, 1, 1, 0, 2.0f, 1.0f, 36000.0f, 1, 3600, 1000, 5, 1, 0, 0,
       0, 0, 0, 18000, 8000, -10000, 1500, -3},
      // A standing master still gives factor 1.
      {"adapted to a standing master", 0, 1, 1, 0, 2.0f, 1.0f, 0.0f, 1, 3600, 1000, 1, 1, 0, 0, 0,
       0, 0, 3600, 8000, 4400, 1500, -3},
  };
  const Zt fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    g_.TransitionOptions = k.options;
    g_.AdaptMasterFactor = k.adapt;
    g_.AdaptTime = 0.5f;
    g_.CamTableID = k.cam;
    g_.MasterParID = k.par_id;
    if (k.par_id != 0) g_.Master = nullptr;
    g_.MasterFactor = k.master_factor;
    g_.SlaveFactor = k.slave_factor;
    master_speed(k.speed);
    g_.LeadInMasterDistance = 12.34f;
    g_.LeadInSlaveDistance = 1.005f;
    g_.LeadInEntryDistance = 5.55f;
    g_.LeadOutMasterDistance = 30.0f;
    g_.LeadOutSlaveDistance = -2.5f;
    g_.ExitPosition = 100.05f;
    g_.SlaveTailDistance = 0.5f;
    g_.MasterStartPosition = -0.25f;
    g_.EnterParID = 8400;
    g_.ExitParID = 8401;
    b_.clear_actions();
    call();
    ASSERT_EQ(g_.ErrorID, 0);
    EXPECT_EQ(g_.State, 10);
    EXPECT_EQ(g_.Busy, 1);
    EXPECT_EQ(g_.Active + g_.Error + g_.InSync, 0);
    EXPECT_EQ(b_.actions().size(), 1u) << "the drive-block list alone";
    EXPECT_EQ(slave()->last_cmd_fb, 94);
    EXPECT_EQ(slave()->cmd_counter, g_.CommandCounter);
    EXPECT_EQ(slave()->pending_state, 2050);
    EXPECT_EQ(g_.LatchedMaster, k.par_id != 0 ? b_.real() : b_.virt());
    EXPECT_EQ(g_.LatchedMasterParID, k.par_id);
    EXPECT_EQ(g_.LatchedOptions, k.options);
    EXPECT_EQ(g_.LatchedEnterParID, 8400);
    EXPECT_EQ(g_.LatchedExitParID, 8401);
    EXPECT_EQ(g_.CamDataIndex, k.index);
    EXPECT_EQ(g_.CamMasterPeriod, k.master_period);
    EXPECT_EQ(g_.CamSlavePeriod, k.slave_period);
    EXPECT_EQ(g_.LatchedMasterFactor, k.factor);
    EXPECT_EQ(g_.LatchedSlaveFactor, k.slave_drive_factor);
    EXPECT_EQ(g_.LeadInMasterDrive, k.lead_in_master);
    EXPECT_EQ(g_.LeadInSlaveDrive, k.lead_in_slave);
    EXPECT_EQ(g_.LeadInEntryDrive, k.lead_in_entry);
    EXPECT_EQ(g_.LeadOutMasterDrive, k.lead_out_master);
    EXPECT_EQ(g_.LeadOutSlaveDrive, k.lead_out_slave);
    EXPECT_EQ(g_.LeadOutSlaveDistance, -2.5f) << "the input stays as given";
    EXPECT_EQ(g_.ExitPositionDrive, k.exit_position);
    EXPECT_EQ(g_.MasterIntervalDrive, k.master_interval);
    EXPECT_EQ(g_.SlaveIntervalDrive, 2500);
    EXPECT_EQ(g_.MasterGap, k.master_gap);
    EXPECT_EQ(g_.SlaveGap, k.slave_gap);
    EXPECT_EQ(g_.TailDrive, 50);
    EXPECT_EQ(g_.MasterStartDrive, k.start);
    stop();
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(g_.Busy, 0);
  }
}

// A lost network of a latched axis ends a running start with 29265.
TEST_F(ZkCamTransitionTest, ALostNetworkEndsTheStart) {
  call();
  ASSERT_EQ(g_.State, 10);
  b_.real()->net_initialised = 0;
  call();
  EXPECT_EQ(g_.ErrorID, 29265);
  EXPECT_EQ(g_.State, 255);
  EXPECT_EQ(g_.Busy, 0);
}


// The enter and exit logic: the first start reserves the drive blocks,
// creates each one and wires it in one list; once the drive took it, a
// second start creates nothing and writes only the master input, a third
// also a changed exit position and changed enter and exit ParIDs.
TEST_F(ZkCamTransitionTest, TheDriveBlocksAreCreatedOnceAndWiredInOneList) {
  g_.TransitionOptions = 4;
  g_.ExitPosition = 12.5f;  // 125 master drive units
  call();
  ASSERT_EQ(g_.State, 10) << "error " << g_.ErrorID;
  const fixtures::BenchAction first = last_list();
  EXPECT_EQ(first.action, 2560);
  EXPECT_EQ(first.fb, 94);
  EXPECT_EQ(first.format, 255);
  EXPECT_EQ(first.flags, 0x4000);
  const int a = g_.ArithSlot, c = g_.CmpSlot, m = g_.MuxSlot, e = g_.EvwrSlot;
  const int v = g_.VarSlot, l = g_.LogicSlot;
  const std::vector<uint16_t> wiring = {
      777,
      777, blk(kArith, a, 2), blk(kArith, a, 0),
      777, blk(kCmp, c, 0), blk(kCmp, c, 4),
      777, blk(kMux, m, 1), blk(kMux, m, 2), blk(kMux, m, 8), blk(kMux, m, 9), blk(kMux, m, 12),
      blk(kMux, m, 0),
      777, blk(kLogic, l, 1), blk(kLogic, l, 2), blk(kLogic, l, 0),
      777, blk(kCmp, c + 1, 1), blk(kCmp, c + 1, 4),
      777, blk(kEvwr, e, 0), blk(kEvwr, e, 1), blk(kEvwr, e, 3),
      777, blk(kLogic, l + 1, 1), blk(kLogic, l + 1, 2), blk(kLogic, l + 1, 4), blk(kLogic, l + 1, 5),
      blk(kLogic, l + 1, 0),
      777, blk(kLogic, l + 2, 1), blk(kLogic, l + 2, 2), blk(kLogic, l + 2, 4), blk(kLogic, l + 2, 5),
      blk(kLogic, l + 2, 0),
      777, blk(kEvwr, e + 1, 0), blk(kEvwr, e + 1, 1), blk(kEvwr, e + 1, 3),
      777, blk(kEvwr, e + 2, 0), blk(kEvwr, e + 2, 1), blk(kEvwr, e + 2, 3),
      777, blk(kLogic, l + 3, 2), blk(kLogic, l + 3, 0),
      777, blk(kCmp, c + 2, 0), blk(kCmp, c + 2, 1), blk(kCmp, c + 2, 4),
      777, blk(kEvwr, e + 3, 0), blk(kEvwr, e + 3, 1), blk(kEvwr, e + 3, 3), blk(kEvwr, e + 3, 4),
      // What every start writes.
      blk(kArith, a, 1), blk(kCmp, c, 1), blk(kCmp, c + 1, 0), blk(kLogic, l + 3, 1)};
  EXPECT_EQ(fixtures::par_ids(first), wiring);
  std::vector<uint16_t> created;
  for (const ParListEntry& x : first.entries) {
    if (x.par_id == 777) created.push_back(entry_u16(&x));
  }
  EXPECT_EQ(created, (std::vector<uint16_t>{
                         blk(kVar, v, 0), blk(kArith, a, 0), blk(kCmp, c, 4), blk(kMux, m, 0),
                         blk(kLogic, l, 0), blk(kCmp, c + 1, 4), blk(kEvwr, e, 4),
                         blk(kLogic, l + 1, 0), blk(kLogic, l + 2, 0), blk(kEvwr, e + 1, 4),
                         blk(kEvwr, e + 2, 4), blk(kLogic, l + 3, 0), blk(kCmp, c + 2, 4),
                         blk(kEvwr, e + 3, 4)}));
  // The wiring that makes the enter and the exit work.
  const uint16_t armed = blk(kVar, v, 0), triggered = blk(kVar, v, 1), fallback = blk(kVar, v, 2);
  const uint16_t past_exit = blk(kCmp, c, 5), in_cam = blk(kLogic, l, 3);
  const struct {
    uint16_t id, value;
  } links[] = {
      {blk(kArith, a, 2), par(82)},          {blk(kArith, a, 0), 2},
      {blk(kArith, a, 1), obj(b_.virt())->par_id_table[0]},
      {blk(kCmp, c, 0), blk(kArith, a, 3)},  {blk(kCmp, c, 4), 6},
      {blk(kMux, m, 1), par(79)},            {blk(kMux, m, 2), 5},
      {blk(kMux, m, 8), 310},                {blk(kMux, m, 9), 310},
      {blk(kMux, m, 12), 310},               {blk(kMux, m, 0), 1},
      {blk(kLogic, l, 1), blk(kMux, m, 3)},  {blk(kLogic, l, 2), par(80)},
      {blk(kLogic, l, 0), 2},                {blk(kCmp, c + 1, 4), 4},
      {blk(kCmp, c + 1, 0), fallback},       {blk(kEvwr, e, 0), blk(kCmp, c + 1, 5)},
      {blk(kEvwr, e, 1), 310},               {blk(kEvwr, e, 3), triggered},
      {blk(kLogic, l + 1, 1), armed},        {blk(kLogic, l + 1, 2), triggered},
      {blk(kLogic, l + 1, 4), past_exit},    {blk(kLogic, l + 1, 5), in_cam},
      {blk(kLogic, l + 1, 0), 0x0E00},       {blk(kLogic, l + 2, 1), past_exit},
      {blk(kLogic, l + 2, 2), in_cam},       {blk(kLogic, l + 2, 4), armed},
      {blk(kLogic, l + 2, 5), triggered},    {blk(kLogic, l + 2, 0), 0x8880},
      {blk(kEvwr, e + 1, 0), blk(kLogic, l + 2, 3)}, {blk(kEvwr, e + 1, 1), 292},
      {blk(kEvwr, e + 1, 3), armed},         {blk(kEvwr, e + 2, 0), blk(kLogic, l + 2, 3)},
      {blk(kEvwr, e + 2, 1), 292},           {blk(kEvwr, e + 2, 3), triggered},
      {blk(kLogic, l + 3, 2), blk(kVar, v, 8)}, {blk(kLogic, l + 3, 1), fallback},
      {blk(kLogic, l + 3, 0), 14},           {blk(kCmp, c + 2, 0), par(79)},
      {blk(kCmp, c + 2, 4), 4},              {blk(kEvwr, e + 3, 0), blk(kCmp, c + 2, 5)},
      {blk(kEvwr, e + 3, 1), 292},           {blk(kEvwr, e + 3, 3), blk(kVar, v, 8)},
      {blk(kEvwr, e + 3, 4), 2},
  };
  for (const auto& k : links) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(entry_u16(entry_of(first, k.id)), k.value);
  }
  EXPECT_EQ(par(79), 517);
  EXPECT_EQ(par(80), 529);
  EXPECT_EQ(par(82), 619);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(first, blk(kCmp, c, 1))), 125.0f);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(first, blk(kCmp, c + 1, 1))), 0.0f);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(first, blk(kCmp, c + 2, 1))), 0.0f);
  EXPECT_EQ(slave()->cam_master.MasterAxis, b_.virt());
  EXPECT_FALSE(mc::VklCreated(b_.real(), kLogic, l)) << "not before the drive took the list";

  start_to(15);
  ASSERT_EQ(g_.State, 15) << "error " << g_.ErrorID;
  EXPECT_EQ(g_.ReadsReady, 1);
  for (auto [kind, first_slot, count] :
       {std::tuple{kArith, a, 1}, {kCmp, c, 3}, {kMux, m, 1}, {kEvwr, e, 4}, {kVar, v, 1},
        {kLogic, l, 4}}) {
    for (int i = 0; i < count; ++i) {
      EXPECT_TRUE(mc::VklCreated(b_.real(), kind, static_cast<uint16_t>(first_slot + i))) << kind;
    }
  }
  stop();

  // The second start: nothing created, only the master input.
  g_.Enable = 1;
  b_.clear_actions();
  call();
  ASSERT_EQ(g_.State, 10);
  EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{blk(kArith, a, 1)}));
  start_to(15);
  stop();
  // The third: a new exit position and ParIDs of the enter and the exit.
  g_.ExitPosition = 20.0f;
  g_.EnterParID = 8400;
  g_.ExitParID = 8401;
  g_.Enable = 1;
  b_.clear_actions();
  call();
  ASSERT_EQ(g_.State, 10);
  const fixtures::BenchAction third = last_list();
  EXPECT_EQ(fixtures::par_ids(third),
            (std::vector<uint16_t>{blk(kArith, a, 1), blk(kCmp, c, 1), blk(kCmp, c + 1, 0),
                                   blk(kLogic, l + 3, 1)}));
  EXPECT_EQ(fixtures::entry_f32(*entry_of(third, blk(kCmp, c, 1))), 200.0f);
  EXPECT_EQ(entry_u16(entry_of(third, blk(kCmp, c + 1, 0))), 8401);
  EXPECT_EQ(entry_u16(entry_of(third, blk(kLogic, l + 3, 1))), 8400);
  stop();
  mc::clearVklResources(mod());
}

// With AdaptMasterFactor and a MasterParID the pid block derives the
// master speed from the ParID; the drive sends it in the cyclic data.
TEST_F(ZkCamTransitionTest, ThePidBlockMeasuresTheSpeedOfAMasterParID) {
  g_.Master = nullptr;
  g_.MasterParID = 1000;
  g_.AdaptMasterFactor = 1;
  g_.AdaptTime = 0.5f;
  call();
  ASSERT_EQ(g_.State, 10) << "error " << g_.ErrorID;
  const fixtures::BenchAction list = last_list();
  const int p = g_.PidSlot;
  const std::vector<uint16_t> ids = fixtures::par_ids(list);
  const auto at = std::find(ids.begin(), ids.end(), blk(kArith, g_.ArithSlot, 1));
  ASSERT_NE(at, ids.end());
  EXPECT_EQ(std::vector<uint16_t>(at, ids.end()),
            (std::vector<uint16_t>{blk(kArith, g_.ArithSlot, 1), 777, blk(kPid, p, 0),
                                   blk(kPid, p, 1), blk(kPid, p, 5), blk(kPid, p, 4),
                                   blk(kPid, p, 7), blk(kCmp, g_.CmpSlot, 1),
                                   blk(kCmp, g_.CmpSlot + 1, 0), blk(kLogic, g_.LogicSlot + 3, 1)}));
  EXPECT_EQ(entry_u16(entry_of(list, blk(kArith, g_.ArithSlot, 1))), 1000);
  EXPECT_EQ(entry_u16(entry_of(list, blk(kPid, p, 0))), 1000);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(list, blk(kPid, p, 1))), 1.0f);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(list, blk(kPid, p, 5))), 0.0f);
  EXPECT_EQ(fixtures::entry_f32(*entry_of(list, blk(kPid, p, 4))), 1.0f);
  EXPECT_EQ(entry_u16(entry_of(list, blk(kPid, p, 7))), 310);
  b_.clear_actions();
  start_to(15);
  ASSERT_EQ(g_.State, 15) << "error " << g_.ErrorID;
  std::vector<uint16_t> read;
  for (const auto& x : lists()) {
    for (const ParListEntry& y : x.entries) {
      if (y.par_id == 236) read.push_back(entry_u16(&y));
    }
  }
  EXPECT_EQ(read, (std::vector<uint16_t>{517, 529, blk(kPid, p, 10)}));
  EXPECT_NE(g_.StateSlotOffset, g_.CamTypeSlotOffset);
  EXPECT_NE(g_.CamTypeSlotOffset, g_.PidSlotOffset);
  EXPECT_TRUE(mc::VklCreated(b_.real(), kPid, g_.PidSlot));
  stop();
  mc::clearVklResources(mod());
}

// A failed drive-block step ends the start: no slot, a failed or refused
// list, the slave taken or in Errorstop before the list; every lock back.
TEST_F(ZkCamTransitionTest, TheDriveBlockFailuresEndTheStart) {
  using Change = std::function<void(ZkCamTransitionTest&)>;
  struct Case {
    const char* name;
    Change before_list;  // with the list held back
    fixtures::ListOutcome outcome;
    uint16_t error;
    uint8_t state;
  };
  const Case cases[] = {
      {"every logic slot taken",
       [](auto& t) {
         uint8_t first = 0;
         ASSERT_EQ(mc::VklAlloc(nullptr, t.b_.real(), 999, kLogic, 8, &first), 0);
       },
       fixtures::ListOutcome::kDone, 29233, 255},
      {"list failed", nullptr, fixtures::ListOutcome::kError, 29217, 255},
      {"list refused", nullptr, fixtures::ListOutcome::kRefused, 0, 14},
      {"slave in Errorstop", [](auto& t) { t.slave()->PLCopenAxisState = 1024; },
       fixtures::ListOutcome::kDone, 29229, 255},
      {"slave taken by another block", [](auto& t) { t.slave()->last_cmd_fb = 33; },
       fixtures::ListOutcome::kDone, 0, 14},
  };
  const Zt fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    mc::clearVklResources(mod());
    b_.clear_actions();
    ASSERT_NE(mc::lockMcModVkl(mod()), 0);
    call();
    ASSERT_EQ(g_.State, 9) << "waits for the resource lock";
    mc::unlockMcModVkl(mod());
    if (k.before_list) k.before_list(*this);
    call();
    if (g_.State == 10) {
      EXPECT_EQ(slave()->pending_state, 2050);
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
    if (k.outcome == fixtures::ListOutcome::kError) {
      EXPECT_EQ(slave()->owner_fb, 0);
    }
    ASSERT_FALSE(b_.traces().empty());
    EXPECT_EQ(b_.traces().back().event, k.error != 0 ? 65470 : 65471);
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
    slave()->PLCopenAxisState = 512;
  }
  mc::clearVklResources(mod());
}

// The program per option combination: the states it writes and, once the
// drive took it, every value and event of those states as the drive holds
// them; the start waits for the start event, the slave is this block's.
TEST_F(ZkCamTransitionTest, TheProgramHasTheStatesOfItsOptions) {
  constexpr int kAny = -1;  // as the reset left it
  struct Ev {
    int type, attribute, action, next;
  };
  struct State {
    int index, cam, master, slave, comp, master_comp, slave_comp, entry;
    std::vector<Ev> events;
  };
  struct Case {
    const char* name;
    uint16_t options;
    float lead_out_master, tail;
    std::vector<State> states;  // in the program's order
  };
  // Cam slot 1 (3600 / 1000) x 2 / x 1 every 8000 master drive units with
  // 2500 slave drive units: gaps 800 and 1500. Lead-in 100 / 200, entry 50;
  // lead-out x / 100, exit 1000; tail 50.
  const Ev start_cam{15, kAny, 1, 1}, start_hold{15, kAny, 1, 6};
  const Ev restart{10, kAny, kAny, 0}, enter_stop{16, 12, kAny, 0};
  auto exits = [](int x) { return std::vector<Ev>{{18, 12, kAny, x}, {17, kAny, kAny, x}}; };
  auto with = [](std::vector<Ev> v, Ev e) {
    v.push_back(e);
    return v;
  };
  const State hold{6, 0xFFFF, kAny, 0, kAny, kAny, kAny, kAny, {{12, 12, kAny, 1}}};
  const State rest{4, 0xFFFF, 8000, 0, kAny, kAny, kAny, kAny, {{10, 0, kAny, 6}}};
  const State rest_to_cam{4, 0xFFFF, 8000, 0, kAny, kAny, kAny, kAny, {{10, 0, kAny, 1}}};
  const State no_lead_in{1, 1, 2, 1, 0, kAny, kAny, 0, with(exits(0), {12, 12, kAny, 2})};
  const State lead_in{1, 1, 2, 1, 30, 99, 200, 50, with(exits(3), {12, 12, kAny, 2})};
  const State pass{5, 1, 2, 1, 30, 800, 1500, kAny, with(exits(3), {12, 12, kAny, 2})};
  const Case cases[] = {
      {"no options: cam after cam, an exit to the start state", 0, 30.0f, 0.0f,
       {{0, kAny, kAny, kAny, kAny, kAny, kAny, kAny, {start_cam, restart, enter_stop}},
        no_lead_in,
        {2, 1, 2, 1, 0, kAny, kAny, kAny, with(exits(0), {91, 12, 1, 5})}}},
      {"gap compensation", 1, 30.0f, 0.0f,
       {{0, kAny, kAny, kAny, kAny, kAny, kAny, kAny, {start_cam, restart, enter_stop}},
        no_lead_in,
        {2, 1, 2, 1, 30, 800, 1500, kAny, with(exits(0), {91, 12, 1, 5})},
        {5, 1, 2, 1, 30, 800, 1500, kAny, with(exits(0), {12, 12, kAny, 2})}}},
      {"lead-in", 2, 30.0f, 0.0f,
       {{0, kAny, kAny, kAny, kAny, kAny, kAny, kAny, {start_hold, restart, enter_stop}},
        hold,
        {1, 1, 2, 1, 30, 99, 200, 50, with(exits(0), {12, 12, kAny, 2})},
        {2, 1, 2, 1, 0, kAny, kAny, kAny, with(exits(0), {91, 12, 1, 5})}}},
      // 300 + 7200 is no whole interval: the rest of it in state 4.
      {"lead-out", 4, 30.0f, 0.0f,
       {{0, kAny, kAny, kAny, kAny, kAny, kAny, kAny, {start_cam, restart, enter_stop}},
        {1, 1, 2, 1, 0, kAny, kAny, 0, with(exits(3), {12, 12, kAny, 2})},
        {2, 1, 2, 1, 0, kAny, kAny, kAny, with(exits(3), {91, 12, 1, 5})},
        {3, 0xFFFE, 1, 0, 30, 300, 100, kAny, {{16, 12, 1, 4}, {12, 12, kAny, 0}}},
        rest_to_cam}},
      // 800 + 7200 is one interval: straight back into the cam.
      {"lead-out ending on an interval", 4, 80.0f, 0.0f,
       {{0, kAny, kAny, kAny, kAny, kAny, kAny, kAny, {start_cam, restart, enter_stop}},
        {1, 1, 2, 1, 0, kAny, kAny, 0, with(exits(3), {12, 12, kAny, 2})},
        {2, 1, 2, 1, 0, kAny, kAny, kAny, with(exits(3), {91, 12, 1, 5})},
        {3, 0xFFFE, 1, 0, 30, 800, 100, kAny, {{16, 12, 1, 1}, {12, 12, kAny, 0}}},
        rest_to_cam}},
      // 700 + 100 + 7200 is one interval: into the lead-in's hold.
      {"lead-in and lead-out ending on an interval", 6, 70.0f, 0.0f,
       {{0, kAny, kAny, kAny, kAny, kAny, kAny, kAny, {start_hold, restart, enter_stop}},
        hold, lead_in,
        {2, 1, 2, 1, 0, kAny, kAny, kAny, with(exits(3), {91, 12, 1, 5})},
        {3, 0xFFFE, 1, 0, 30, 700, 100, kAny, {{16, 12, 1, 6}, {12, 12, kAny, 0}}},
        rest}},
      {"all options", 7, 30.0f, 0.0f,
       {{0, kAny, kAny, kAny, kAny, kAny, kAny, kAny, {start_hold, restart, enter_stop}},
        hold, lead_in,
        {2, 1, 2, 1, 30, 800, 1500, kAny, with(exits(3), {91, 12, 1, 5})},
        {3, 0xFFFE, 1, 0, 30, 300, 100, kAny, {{16, 12, 1, 4}, {12, 12, kAny, 0}}},
        rest, pass}},
      // A tail: the first cam ends in a compensation into standstill over
      // one interval, then the start state.
      {"tail distance", 0, 30.0f, 0.5f,
       {{0, kAny, kAny, kAny, kAny, kAny, kAny, kAny, {start_cam, restart, enter_stop}},
        {1, 1, 2, 1, 0, kAny, kAny, 0, with(exits(0), {12, 12, kAny, 7})},
        {2, 1, 2, 1, 0, kAny, kAny, kAny, with(exits(0), {91, 12, 1, 5})},
        {7, 0xFFFE, 1, 0, 30, 8000, 50, kAny, {{12, 12, kAny, 0}}}}},
  };
  const Zt fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    g_.TransitionOptions = k.options;
    g_.LeadInMasterDistance = 10.0f;
    g_.LeadInSlaveDistance = 2.0f;
    g_.LeadInEntryDistance = 5.0f;
    g_.LeadOutMasterDistance = k.lead_out_master;
    g_.LeadOutSlaveDistance = 1.0f;
    g_.ExitPosition = 100.0f;
    g_.SlaveTailDistance = k.tail;
    g_.MasterStartPosition = 30.0f;
    slave()->CamAutDataFB = 0;
    b_.clear_actions();
    start_to(15);
    ASSERT_EQ(g_.State, 15) << "error " << g_.ErrorID;
    const fixtures::BenchAction program = last_list();
    EXPECT_EQ(program.format, 255);
    EXPECT_EQ(program.flags, 0x4000);
    EXPECT_EQ(program.action, 2560);
    EXPECT_EQ(program.fb, 94);
    // Another block programmed the automat last: its reset first.
    EXPECT_EQ(values(program, par(95)), (std::vector<int32_t>{255, 0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(values(program, par(96)), (std::vector<int32_t>{2}));
    EXPECT_EQ(values(program, par(43)),
              (std::vector<int32_t>{obj(b_.virt())->par_id_table[0]}));
    EXPECT_EQ(values(program, par(47)), (std::vector<int32_t>{300 - (k.options & 2 ? 100 : 0)}));
    EXPECT_EQ(values(program, par(48)), (std::vector<int32_t>{1}));
    EXPECT_EQ(values(program, par(49)), (std::vector<int32_t>{8000}));
    const int l = g_.LogicSlot;
    EXPECT_EQ(values(program, par(57)), (std::vector<int32_t>{blk(kLogic, l + 3, 3)}));
    EXPECT_EQ(values(program, par(58)), (std::vector<int32_t>{blk(kLogic, l + 2, 3)}));
    EXPECT_EQ(values(program, par(59)), (std::vector<int32_t>{blk(kLogic, l + 1, 3)}));
    EXPECT_EQ(program.entries.back().par_id, par(77));
    EXPECT_EQ(values(program, par(77)), (std::vector<int32_t>{260}));
    std::vector<int32_t> order;
    for (const State& st : k.states) order.push_back(st.index);
    EXPECT_EQ(values(program, par(63)), order);
    EXPECT_EQ(slave()->CamAutDataFB, 94);
    EXPECT_EQ(slave()->pending_state, 2050);

    b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
    call();
    EXPECT_EQ(g_.State, 12);
    EXPECT_EQ(g_.Active, 1);
    EXPECT_EQ(g_.Busy, 1);
    EXPECT_EQ(slave()->PLCopenAxisState, 2050);
    EXPECT_EQ(slave()->owner_fb, 94);
    EXPECT_EQ(slave()->owner_counter, g_.CommandCounter);
    const mc::CamAutParShadow& sh = slave()->cam_shadow;
    EXPECT_EQ(sh.global.start_mode, 1);
    for (const State& st : k.states) {
      SCOPED_TRACE("state " + std::to_string(st.index));
      const mc::CamAutShadowState& d = sh.state[st.index];
      const int got[] = {d.cam_data_index, d.master_factor, d.slave_factor, d.comp_mode,
                         d.master_comp,    d.slave_comp,    d.rel_entry};
      const int want[] = {st.cam, st.master, st.slave, st.comp, st.master_comp, st.slave_comp,
                          st.entry};
      for (size_t i = 0; i < std::size(want); ++i) {
        if (want[i] != kAny) {
          EXPECT_EQ(got[i], want[i]) << "value " << i;
        }
      }
      for (size_t i = 0; i < st.events.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        const mc::CamAutShadowEvent& e = d.event[i];
        const Ev& w = st.events[i];
        EXPECT_EQ(e.type, w.type);
        if (w.attribute != kAny) {
          EXPECT_EQ(e.attribute, w.attribute);
        }
        if (w.action != kAny) {
          EXPECT_EQ(static_cast<int>(e.action), w.action);
        }
        EXPECT_EQ(e.next_state, w.next);
      }
    }
    stop();
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(slave()->PLCopenAxisState, 512) << "halted and given back";
    mc::clearVklResources(mod());
  }
}

// The running block: the status outputs from the automat's state and cam
// type; EnterCam and ExitCam each send their drive request, an exit and a
// re-entry; an Update that changes nothing reports UpdateDone at once;
// Enable FALSE halts the slave and gives it back.
TEST_F(ZkCamTransitionTest, TheCouplingRunsThroughItsStates) {
  g_.TransitionOptions = 6;
  g_.LeadInMasterDistance = 10.0f;
  g_.LeadInSlaveDistance = 2.0f;
  g_.LeadOutMasterDistance = 30.0f;
  g_.LeadOutSlaveDistance = 1.0f;
  g_.ExitPosition = 100.0f;
  start_to(12);
  ASSERT_EQ(g_.State, 12) << "error " << g_.ErrorID;
  EXPECT_EQ(g_.Active, 1);
  // The outputs by state index and cam type of the automat.
  const struct {
    uint8_t state, type;
    uint8_t in_cam, in_comp, in_lead_in, in_lead_out;
  } outputs[] = {
      {0, 0, 0, 0, 0, 0}, {6, 0, 0, 0, 1, 0}, {1, 1, 0, 0, 1, 0}, {1, 0, 1, 0, 0, 0},
      {2, 1, 0, 1, 0, 0}, {2, 0, 1, 0, 0, 0}, {5, 1, 0, 1, 0, 0}, {5, 0, 1, 0, 0, 0},
      {3, 1, 0, 0, 0, 1}, {4, 0, 0, 0, 0, 0},
  };
  for (const auto& o : outputs) {
    SCOPED_TRACE(std::to_string(o.state) + "/" + std::to_string(o.type));
    automat(o.state, o.type);
    call();
    call();
    EXPECT_EQ(g_.InCam, o.in_cam);
    EXPECT_EQ(g_.InCompensation, o.in_comp);
    EXPECT_EQ(g_.InLeadIn, o.in_lead_in);
    EXPECT_EQ(g_.InLeadOut, o.in_lead_out);
    EXPECT_EQ(g_.InSync, o.in_cam | o.in_comp);
    EXPECT_EQ(g_.SpareOutput, 0);
  }
  automat(0, 0);
  call();
  // Each request is one list with its drive variable; the block is back
  // running once the drive took it: enter, exit, enter again.
  const uint16_t enter = blk(kVar, g_.VarSlot, 8), armed = blk(kVar, g_.VarSlot, 0);
  for (auto [input, id] : {std::pair{&Zt::EnterCam, enter}, std::pair{&Zt::ExitCam, armed},
                           std::pair{&Zt::EnterCam, enter}}) {
    b_.clear_actions();
    edge(input);
    ASSERT_EQ(g_.State, 15) << "error " << g_.ErrorID;
    ASSERT_EQ(lists().size(), 1u);
    EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{id}));
    EXPECT_EQ(values(last_list(), id), (std::vector<int32_t>{1}));
    EXPECT_EQ(entry_of(last_list(), id)->length, id == enter ? 2 : 4);
    b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
    call();
    EXPECT_EQ(g_.State, 12);
    EXPECT_EQ(g_.Active, 1);
  }
  // A held input is one request.
  g_.ExitCam = 1;
  b_.clear_actions();
  call();
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  call();
  call();
  EXPECT_EQ(lists().size(), 1u);
  g_.ExitCam = 0;
  // An Update with nothing changed: no list, UpdateDone until Update falls.
  b_.clear_actions();
  g_.Update = 1;
  call();
  EXPECT_EQ(g_.State, 12);
  EXPECT_TRUE(lists().empty());
  call();
  EXPECT_EQ(g_.UpdateDone, 1);
  call();
  EXPECT_EQ(g_.UpdateDone, 1);
  g_.Update = 0;
  call();
  EXPECT_EQ(g_.UpdateDone, 0);
  // A changed exit position: the comparator's threshold alone.
  g_.ExitPosition = 120.0f;
  g_.Update = 1;
  call();
  ASSERT_EQ(g_.State, 15);
  EXPECT_EQ(fixtures::par_ids(last_list()),
            (std::vector<uint16_t>{par(76), par(76), blk(kCmp, g_.CmpSlot, 1)}));
  EXPECT_EQ(values(last_list(), par(76)), (std::vector<int32_t>{1, 0}));
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.UpdateDone, 1);
  g_.Update = 0;
  call();
  // Enable FALSE: the halt with the requests cleared, then the slave back.
  b_.clear_actions();
  g_.Enable = 0;
  call();
  ASSERT_EQ(g_.State, 212);
  EXPECT_EQ(g_.Active, 0);
  const fixtures::BenchAction halt = last_list();
  EXPECT_EQ(halt.format, 254);
  EXPECT_EQ(fixtures::par_ids(halt), (std::vector<uint16_t>{par(25), enter, armed}));
  EXPECT_EQ(values(halt, enter), (std::vector<int32_t>{0}));
  EXPECT_EQ(values(halt, armed), (std::vector<int32_t>{0}));
  b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.State, 0);
  EXPECT_EQ(g_.Busy + g_.Active + g_.Error, 0);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  EXPECT_EQ(slave()->owner_fb, 0);
  // The next Enable enters again on the blocks and the program it left.
  g_.Enable = 1;
  b_.clear_actions();
  start_to(12);
  EXPECT_EQ(g_.State, 12);
  EXPECT_EQ(values(lists().back(), par(95)), std::vector<int32_t>{})
      << "no reset: this block programmed the automat";
  stop();
  mc::clearVklResources(mod());
}

// What ends a running coupling: another block taking the slave, Errorstop,
// a bad Update (halted first, reported at standstill), a request while the
// slave is no longer coupled, a lost master channel.
TEST_F(ZkCamTransitionTest, TheRunningCouplingEndsOnItsErrors) {
  using Change = std::function<void(ZkCamTransitionTest&)>;
  struct Case {
    const char* name;
    Change change;
    uint16_t error;
    uint8_t state;
    bool halted;
  };
  const Case cases[] = {
      {"another owner", [](auto& t) { t.slave()->owner_fb = 33; }, 0, 14, false},
      {"another owner counter", [](auto& t) { ++t.slave()->owner_counter; }, 0, 14, false},
      {"Errorstop", [](auto& t) { t.slave()->PLCopenAxisState = 1024; }, 29229, 255, false},
      {"Update with CamTableID 0",
       [](auto& t) {
         t.g_.CamTableID = 0;
         t.g_.Update = 1;
       },
       29250, 255, true},
      {"Update with a NaN interval",
       [](auto& t) {
         t.g_.MasterInterval = kNaN;
         t.g_.Update = 1;
       },
       29217, 255, true},
      {"EnterCam with the slave no longer coupled",
       [](auto& t) {
         t.slave()->PLCopenAxisState = 512;
         t.g_.EnterCam = 1;
       },
       29255, 255, false},
      {"ExitCam with the slave no longer coupled",
       [](auto& t) {
         t.slave()->PLCopenAxisState = 512;
         t.g_.ExitCam = 1;
       },
       29255, 255, false},
  };
  const Zt fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    start_to(12);
    ASSERT_EQ(g_.State, 12) << "error " << g_.ErrorID;
    b_.clear_actions();
    k.change(*this);
    call();
    if (k.halted) {
      ASSERT_EQ(g_.State, 212);
      EXPECT_EQ(g_.Error, 0) << "reported at standstill";
      EXPECT_EQ(last_list().format, 254);
      b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
      call();
      EXPECT_EQ(slave()->PLCopenAxisState, 512);
    } else {
      EXPECT_TRUE(lists().empty());
    }
    EXPECT_EQ(g_.State, k.state);
    EXPECT_EQ(g_.ErrorID, k.error);
    EXPECT_EQ(g_.Error, k.error != 0 ? 1 : 0);
    EXPECT_EQ(g_.CommandAborted, k.error != 0 ? 0 : 1);
    EXPECT_EQ(g_.Active + g_.Busy + g_.InSync, 0);
    ASSERT_FALSE(b_.traces().empty());
    EXPECT_EQ(b_.traces().back().event, k.error != 0 ? 65470 : 65471);
    EXPECT_EQ(g_.SlaveParListToken + g_.CyclicLockToken, 0);
    EXPECT_NE(mc::lockMcObj(slave()), 0);
    mc::unlockMcObj(slave());
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(g_.Error + g_.CommandAborted, 0);
    slave()->PLCopenAxisState = 512;
    slave()->owner_fb = 0;
  }
  mc::clearVklResources(mod());
}

// AdaptMasterFactor: a master speed that rounds to the same factor sends
// nothing; a new factor sends one change list and, with the gap
// compensation, one signal 1 for the pass through state 5.
TEST_F(ZkCamTransitionTest, TheMasterFactorFollowsTheMasterSpeed) {
  for (uint16_t options : {0, 1}) {
    SCOPED_TRACE(options);
    g_.TransitionOptions = options;
    g_.AdaptMasterFactor = 1;
    g_.AdaptTime = 1.0f;
    master_speed(7200.0f);  // x 1 s / 3600: factor 2
    g_.Enable = 1;
    b_.clear_actions();
    start_to(12);
    ASSERT_EQ(g_.State, 12) << "error " << g_.ErrorID;
    EXPECT_EQ(g_.LatchedMasterFactor, 2);
    automat(2, 0);
    b_.clear_actions();
    master_speed(8900.0f);  // 2.47: still 2
    call();
    call();
    EXPECT_TRUE(lists().empty());
    EXPECT_EQ(g_.State, 12);
    master_speed(10800.0f);  // 3
    call();
    ASSERT_EQ(g_.State, 15);
    ASSERT_EQ(lists().size(), 1u);
    const fixtures::BenchAction change = last_list();
    EXPECT_EQ(values(change, par(76)), (std::vector<int32_t>{options != 0 ? 2 : 1, 0}));
    using V = std::vector<int32_t>;
    EXPECT_EQ(values(change, par(70)), (options != 0 ? V{3, 3, 3} : V{3, 3}));
    EXPECT_EQ(values(change, par(63)), (options != 0 ? V{1, 2, 5} : V{1, 2}));
    // The new gap in state 2; state 5 keeps the one of the last accepted
    // list, which the drive has already.
    EXPECT_EQ(values(change, par(72)), (options != 0 ? V{8000 - 10800} : V{}));
    if (options != 0) {
      EXPECT_EQ(slave()->cam_shadow.state[5].master_comp, 800);
    }
    // Without a lead-out the exit is at the cam's new length.
    EXPECT_EQ(fixtures::entry_f32(*entry_of(change, blk(kCmp, g_.CmpSlot, 1))), 10800.0f);
    b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
    call();
    if (options != 0) {
      ASSERT_EQ(g_.State, 23) << "signal 1 while the automat is in its cam";
      ASSERT_EQ(lists().size(), 2u);
      EXPECT_EQ(fixtures::par_ids(last_list()), (std::vector<uint16_t>{par(61)}));
      EXPECT_EQ(values(last_list(), par(61)), (std::vector<int32_t>{1}));
      b_.complete_list(b_.real(), fixtures::ListOutcome::kDone);
      call();
    }
    EXPECT_EQ(g_.State, 12);
    EXPECT_EQ(g_.TransitionPending, 0);
    call();
    call();
    EXPECT_EQ(lists().size(), options != 0 ? 2u : 1u) << "one change for one new factor";
    stop();
    mc::clearVklResources(mod());
  }
}

}  // namespace
