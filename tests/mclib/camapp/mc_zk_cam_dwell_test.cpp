// MC_ZK_CamDwell on the block bench: the start and its checks, the drive
// blocks and the program on the slave's list, the coupled state with its
// requests, Update and Enable FALSE, and the ends by takeover, Errorstop
// and network loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "coupling_bench.h"
#include "gear_bench.h"
#include "mc_camaut.h"
#include "mc_vkl.h"
#include "mc_zk_auto_cam_dwell.h"
#include "mc_zk_cam_dwell.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Dwell = MC_ZK_CamDwell_typ;
using AutoDwell = MC_ZK_AutoCamDwell_typ;

// The gear blocks' bench with a dwell block: the slave on the real axis,
// the master on the virtual axis of the same drive; master 10 drive units
// per unit, slave 100.
template <class Block, void (*Run)(Block*)>
class DwellBench : public fixtures::GearBench<Block, Run> {
 public:
  using Base = fixtures::GearBench<Block, Run>;
  using Base::b_;
  using Base::call;
  using Base::g_;
  using Base::last_list;
  using Base::mod;
  using Base::obj;
  DwellBench() {
    fixtures::set_units(b_.virt(), 10);
    fixtures::set_units(b_.real(), 100);
    g_.LeadInMasterDistance = 10.0f;
    g_.LeadInSlaveDistance = 2.0f;
    g_.LeadOutMasterDistance = 20.0f;
    g_.LeadOutSlaveDistance = -1.0f;
    g_.MasterStartPosition = 100.0f;
    g_.DwellDistance = 50.0f;
    g_.MasterMaxVelocity = 1000.0f;
    g_.Enable = 1;
  }
  // The value of the first entry of ParID `id` in a list (4 bytes), or
  // -99999 when the list has none.
  static int32_t value_of(const fixtures::BenchAction& l, uint16_t id) {
    for (const ParListEntry& e : l.entries) {
      if (e.par_id == id) return fixtures::entry_i32(e);
    }
    return -99999;
  }
  static size_t count_of(const fixtures::BenchAction& l, uint16_t id) {
    return static_cast<size_t>(std::count_if(l.entries.begin(), l.entries.end(),
                                             [id](const ParListEntry& e) { return e.par_id == id; }));
  }
  // The drive takes the list the block sent last.
  void list_done() { b_.complete_list(b_.real(), fixtures::ListOutcome::kDone); }
  // Runs the start until the block waits for the list of `state`, or an
  // error ends it.
  void run_until(uint8_t state) {
    for (int i = 0; i < 12 && g_.State != state && g_.Error == 0; ++i) {
      call();
      if (g_.State == 7) list_done();
      if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
    }
    ASSERT_EQ(g_.State, state) << "error " << g_.ErrorID;
  }
  // The start up to the coupled state: the drive-block list and the
  // program taken by the drive.
  void couple() {
    run_until(10);
    drive_blocks_ = last_list();
    list_done();
    call();
    ASSERT_EQ(g_.State, 16);
    program_ = last_list();
    list_done();
    call();
    ASSERT_EQ(g_.State, 12) << "error " << g_.ErrorID;
  }
  // Enable FALSE, the halt taken, the slave at standstill: back at the
  // start.
  void decouple() {
    g_.Enable = 0;
    call();
    list_done();
    b_.drive_at_target(b_.real());
    call();
    ASSERT_EQ(g_.State, 0);
  }
  uint16_t var(uint8_t p) { return mc::VklParID(mc::mcVKL_VAR, static_cast<uint8_t>(g_.VarSlot), p); }

  fixtures::BenchAction drive_blocks_;
  fixtures::BenchAction program_;
};

class ZkCamDwellTest : public ::testing::Test, public DwellBench<Dwell, MC_ZK_CamDwell> {
 public:
  ZkCamDwellTest() {
    g_.CamTableID = 1;
    g_.MasterFactor = 2.0f;
    g_.SlaveFactor = -1.4f;
    g_.LeadInEntryDistance = 5.0f;
    g_.ExitPosition = 30.0f;
  }
};

// Every refused start shows its error alone, sends nothing to a drive and
// writes nothing into the slave; Enable FALSE clears it.
TEST_F(ZkCamDwellTest, ARefusedStartShowsItsErrorAndSendsNothing) {
  using Change = std::function<void(Dwell&, ZkCamDwellTest&)>;
  struct Case {
    std::string name;
    Change change;
    uint16_t error;
  };
  std::vector<Case> cases = {
      {"no master, no MasterParID", [](auto& g, auto&) { g.Master = nullptr; }, 29200},
      {"no slave", [](auto& g, auto&) { g.Slave = nullptr; }, 29200},
      {"slave already coupled",
       [](auto&, auto& t) { t.obj(t.b_.real())->PLCopenAxisState = 2050; }, 29207},
      {"CamTableID 0", [](auto& g, auto&) { g.CamTableID = 0; }, 29250},
      {"CamTableID 15", [](auto& g, auto&) { g.CamTableID = 15; }, 29250},
      {"CamTableID 254", [](auto& g, auto&) { g.CamTableID = 254; }, 29250},
      {"CamTableID 255", [](auto& g, auto&) { g.CamTableID = 255; }, 29250},
      {"MasterFactor below 0.5", [](auto& g, auto&) { g.MasterFactor = 0.49f; }, 29217},
      {"MasterFactor negative", [](auto& g, auto&) { g.MasterFactor = -3.0f; }, 29217},
      {"MasterFactor beyond the i32 range", [](auto& g, auto&) { g.MasterFactor = 3e9f; }, 29217},
      {"SlaveFactor beyond the i32 range", [](auto& g, auto&) { g.SlaveFactor = -3e9f; }, 29217},
      {"negative DwellDistance", [](auto& g, auto&) { g.DwellDistance = -1.0f; }, 29217},
      {"negative LeadInEntryDistance", [](auto& g, auto&) { g.LeadInEntryDistance = -1.0f; }, 29217},
      {"negative LeadInMasterDistance", [](auto& g, auto&) { g.LeadInMasterDistance = -1.0f; }, 29217},
      {"negative LeadOutMasterDistance", [](auto& g, auto&) { g.LeadOutMasterDistance = -1.0f; }, 29217},
      {"start position beyond the i32 range", [](auto& g, auto&) { g.MasterStartPosition = 3e9f; }, 29217},
      {"slave distance beyond the i32 range", [](auto& g, auto&) { g.LeadOutSlaveDistance = 3e7f; }, 29217},
  };
  float Dwell::*const reals[] = {
      &Dwell::LeadInMasterDistance, &Dwell::LeadInSlaveDistance, &Dwell::LeadInEntryDistance,
      &Dwell::LeadOutMasterDistance, &Dwell::LeadOutSlaveDistance, &Dwell::ExitPosition,
      &Dwell::MasterStartPosition, &Dwell::DwellDistance, &Dwell::MasterFactor,
      &Dwell::SlaveFactor, &Dwell::MasterMaxVelocity};
  fixtures::add_non_finite_cases(cases, reals);
  const Dwell fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    k.change(g_, *this);
    b_.clear_actions();
    slave()->cam_master = {};
    const uint8_t counter = slave()->cmd_counter;
    fixtures::expect_refused_start(*this, k.error, [&] {
      EXPECT_EQ(slave()->cmd_counter, counter);
      EXPECT_EQ(slave()->cam_master.MasterVmax, 0.0f) << "the slave's master record untouched";
      EXPECT_FALSE(b_.traces().empty());
    });
    obj(b_.real())->PLCopenAxisState = 512;
  }
}

// Enable: the command registered, the drive blocks created and wired in
// one list, the program loaded with the start; Active once the drive took
// it, the automat waiting in state 0. InCam and InDwell follow the
// automat's state and cam type as the drive sends them.
TEST_F(ZkCamDwellTest, EnableCreatesTheNetworkAndLoadsTheProgram) {
  couple();
  EXPECT_EQ(g_.Active, 1);
  EXPECT_EQ(g_.Busy, 1);
  EXPECT_EQ(slave()->PLCopenAxisState, 2050);
  EXPECT_EQ(slave()->owner_fb, 64);
  EXPECT_EQ(slave()->CamAutDataFB, 64);
  // The drive-block list: thirteen creations, then the per-start values.
  EXPECT_EQ(count_of(drive_blocks_, mc::mcPARID_FB_CREATE), 13u);
  EXPECT_EQ(drive_blocks_.entries.front().par_id, mc::mcPARID_FB_CREATE);
  EXPECT_EQ(drive_blocks_.fb, 64);
  const uint16_t c0 = mc::VklParID(mc::mcVKL_CMP, static_cast<uint8_t>(g_.CmpSlot), 1);
  const ParListEntry& threshold = drive_blocks_.entries[drive_blocks_.entries.size() - 3];
  EXPECT_EQ(threshold.par_id, c0);
  EXPECT_EQ(fixtures::entry_f32(threshold), 300.0f) << "ExitPosition in master drive units";
  const uint16_t l2in1 = mc::VklParID(mc::mcVKL_LOGIC, static_cast<uint8_t>(g_.LogicSlot + 2), 1);
  EXPECT_EQ(drive_blocks_.entries.back().par_id, l2in1);
  EXPECT_EQ(value_of(drive_blocks_, l2in1) & 0xFFFF, var(2)) << "no EnterCamParID: V.2";
  for (uint16_t kind : {mc::mcVKL_ARITH, mc::mcVKL_CMP, mc::mcVKL_MUX, mc::mcVKL_EVWR,
                        mc::mcVKL_VAR, mc::mcVKL_LOGIC}) {
    EXPECT_TRUE(mc::VklCreated(b_.real(), kind, 7)) << kind;
  }
  // The program: the resets, the values, the start last.
  const auto role = [&](uint8_t r) { return par(r); };
  EXPECT_EQ(program_.entries.front().par_id, role(mc::mcROLE_CA_RESET));
  EXPECT_EQ(program_.entries.back().par_id, role(mc::mcROLE_CA_COMMAND));
  EXPECT_EQ(value_of(program_, role(mc::mcROLE_CA_COMMAND)), 260);
  EXPECT_EQ(count_of(program_, role(mc::mcROLE_CA_RESET)), 6u);
  EXPECT_EQ(value_of(program_, role(mc::mcROLE_CA_START_POS)), 1000 - 100)
      << "MasterStartPosition less the lead-in, master drive units";
  EXPECT_EQ(value_of(program_, role(mc::mcROLE_CA_REL_ENTRY)), 50);
  EXPECT_EQ(value_of(program_, role(mc::mcROLE_CA_SLAVE_COMP)), 200);
  // Status: the cam in state 1 with cam type 0, the dwell in state 2.
  struct Row {
    uint8_t state, type;
    uint8_t in_cam, in_dwell;
  };
  const Row rows[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {2, 0, 0, 1},
                      {3, 0, 1, 0}, {4, 0, 0, 0}, {255, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(int{r.state});
    mod()->read_image[g_.StateSlotOffset] = r.state;
    mod()->read_image[g_.CamTypeSlotOffset] = r.type;
    call();
    EXPECT_EQ(g_.InCam, r.in_cam);
    EXPECT_EQ(g_.InDwell, r.in_dwell);
    EXPECT_EQ(g_.InSync, r.in_cam | r.in_dwell);
    EXPECT_EQ(g_.State, 12);
  }
}

// With a MasterParID and no master the slave's own drive gives the master
// position: the automat and the drive blocks read the ParID itself, master
// distances are whole ParID units, and the recorded master speed is at
// least 0.5.
TEST_F(ZkCamDwellTest, AMasterParIDIsReadOnTheSlavesDrive) {
  g_.Master = nullptr;
  g_.MasterParID = 1000;
  g_.MasterMaxVelocity = 0.2f;
  couple();
  EXPECT_EQ(g_.LatchedMaster, b_.real());
  EXPECT_EQ(value_of(program_, par(mc::mcROLE_CA_MASTER)) & 0xFFFF, 1000);
  const uint16_t a1 = mc::VklParID(mc::mcVKL_ARITH, static_cast<uint8_t>(g_.ArithSlot), 1);
  EXPECT_EQ(value_of(drive_blocks_, a1) & 0xFFFF, 1000);
  EXPECT_EQ(value_of(program_, par(mc::mcROLE_CA_START_POS)), 100 - 10);
  EXPECT_EQ(slave()->cam_master.MasterParID, 1000);
  EXPECT_EQ(slave()->cam_master.MasterVmax, 0.5f);
  EXPECT_EQ(slave()->cam_shadow.global.max_master_vel, 0.5f) << "role 54 at least 0.5";
}

// A second Enable of the same block: the blocks are not created again, the
// automat is not reset; a real slave's automat is stopped first and only
// what changed is sent.
TEST_F(ZkCamDwellTest, ASecondEnableFindsTheBlocksAndTheProgram) {
  couple();
  g_.Enable = 0;
  call();
  ASSERT_EQ(g_.State, 212);
  list_done();
  b_.drive_at_target(b_.real());
  call();
  EXPECT_EQ(g_.State, 0);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  g_.Enable = 1;
  g_.DwellDistance = 20.0f;
  b_.clear_actions();
  couple();
  EXPECT_EQ(count_of(drive_blocks_, mc::mcPARID_FB_CREATE), 0u);
  EXPECT_EQ(drive_blocks_.entries.size(), 4u) << "the per-start values alone";
  EXPECT_EQ(count_of(program_, par(mc::mcROLE_CA_RESET)), 0u);
  EXPECT_EQ(program_.entries.front().par_id, par(mc::mcROLE_CA_COMMAND));
  EXPECT_EQ(value_of(program_, par(mc::mcROLE_CA_COMMAND)), 261);
  EXPECT_EQ(value_of(program_, par(mc::mcROLE_CA_MASTER_FACTOR)), 200) << "the dwell, changed";
  EXPECT_EQ(value_of(program_, par(mc::mcROLE_CA_REL_ENTRY)), -99999) << "unchanged";
}

// Without a dwell, a pass leads into the next one (state 3) and the dwell
// state still holds master factor 1: the program as the drive took it
// (the shadows of the accepted list).
TEST_F(ZkCamDwellTest, WithoutADwellPassFollowsPass) {
  for (float dwell : {50.0f, 0.0f}) {
    SCOPED_TRACE(dwell);
    g_.DwellDistance = dwell;
    couple();
    const mc::CamAutParShadow& sh = slave()->cam_shadow;
    const uint8_t d = dwell != 0.0f ? 2 : 3;
    struct Ev {
      uint8_t state, slot, type, attribute, next;
      uint32_t action;
    };
    const Ev events[] = {{0, 0, 15, 0, 1, 1},  {0, 1, 10, 0, 0, 0},  {0, 2, 16, 12, 0, 0},
                         {1, 0, 18, 12, 4, 0}, {1, 1, 17, 0, 4, 0},  {1, 2, 12, 12, d, 0},
                         {2, 0, 12, 12, 3, 1}, {2, 1, 13, 0, 3, 0},  {3, 0, 18, 12, 4, 0},
                         {3, 1, 17, 0, 4, 0},  {3, 2, 12, 12, d, 0}, {3, 3, 13, 0, d, 0},
                         {4, 0, 12, 12, 0, 0}};
    for (const Ev& e : events) {
      SCOPED_TRACE(std::to_string(e.state) + "/" + std::to_string(e.slot));
      const mc::CamAutShadowEvent& x = sh.state[e.state].event[e.slot];
      EXPECT_EQ(x.type, e.type);
      EXPECT_EQ(x.attribute, e.attribute);
      EXPECT_EQ(x.next_state, e.next);
      EXPECT_EQ(x.action, e.action);
    }
    EXPECT_EQ(sh.state[1].cam_data_index, 1);
    EXPECT_EQ(sh.state[1].master_factor, 2);
    EXPECT_EQ(sh.state[1].slave_factor, -1);
    EXPECT_EQ(sh.state[1].comp_mode, 30);
    EXPECT_EQ(sh.state[2].cam_data_index, 0xFFFF);
    EXPECT_EQ(sh.state[2].master_factor, dwell != 0.0f ? 500 : 1);
    EXPECT_EQ(sh.state[2].slave_factor, 0);
    EXPECT_EQ(sh.state[3].cam_data_index, 1);
    EXPECT_EQ(sh.state[4].cam_data_index, 0xFFFE);
    EXPECT_EQ(sh.state[4].master_comp, 200);
    EXPECT_EQ(sh.state[4].slave_comp, -100);
    EXPECT_EQ(sh.global.event_par_id[0],
              mc::VklParID(mc::mcVKL_LOGIC, static_cast<uint8_t>(g_.LogicSlot + 2), 3));
    decouple();
    g_.Enable = 1;
  }
}

// The entry and exit requests: one list per edge; EnterCam and ExitCam in
// one call share a list, and only the entry counts as sent.
TEST_F(ZkCamDwellTest, RequestsWriteTheVariables) {
  couple();
  b_.clear_actions();
  g_.EnterCam = 1;
  g_.ExitCam = 1;
  call();
  ASSERT_EQ(g_.State, 14);
  fixtures::BenchAction l = last_list();
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[0].par_id, var(8));
  EXPECT_EQ(l.entries[0].length, 2);
  EXPECT_EQ(l.entries[1].par_id, var(0));
  EXPECT_EQ(l.entries[1].length, 4);
  EXPECT_EQ(l.format, 254);
  EXPECT_EQ(g_.EnterCamSent, 1);
  EXPECT_EQ(g_.ExitCamSent, 0);
  list_done();
  call();
  EXPECT_EQ(g_.State, 12);
  EXPECT_EQ(g_.Active, 1);
  // A new EnterCam edge writes the exit again while ExitCam stays TRUE.
  g_.EnterCam = 0;
  call();
  g_.EnterCam = 1;
  call();
  l = last_list();
  EXPECT_EQ(l.entries.size(), 2u);
  list_done();
  call();
  // An ExitCam edge alone.
  g_.ExitCam = 0;
  call();
  g_.ExitCam = 1;
  call();
  l = last_list();
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.entries[0].par_id, var(0));
  EXPECT_EQ(fixtures::entry_i32(l.entries[0]), 1);
}

// Update: nothing changed is done at once; a changed dwell goes with the
// online lock (2 with a dwell at the start, 1 without); an Update edge
// with a request edge leaves the Update undone.
TEST_F(ZkCamDwellTest, UpdateChangesTheProgramOnline) {
  couple();
  b_.clear_actions();
  g_.Update = 1;
  g_.MasterMaxVelocity = 2000.0f;  // alone: not sent
  call();
  EXPECT_EQ(g_.UpdateDone, 1);
  EXPECT_EQ(g_.State, 12);
  EXPECT_TRUE(lists().empty());
  g_.Update = 0;
  call();
  EXPECT_EQ(g_.UpdateDone, 0);
  g_.DwellDistance = 70.0f;
  g_.ExitPosition = 31.0f;
  g_.Update = 1;
  call();
  ASSERT_EQ(g_.State, 16);
  fixtures::BenchAction l = last_list();
  ASSERT_GE(l.entries.size(), 3u);
  EXPECT_EQ(l.entries.front().par_id, par(mc::mcROLE_CA_LOCK));
  EXPECT_EQ(l.entries.front().value[0], 2);
  EXPECT_EQ(value_of(l, par(mc::mcROLE_CA_MASTER_FACTOR)), 700);
  const uint16_t c0 = mc::VklParID(mc::mcVKL_CMP, static_cast<uint8_t>(g_.CmpSlot), 1);
  EXPECT_EQ(l.entries.back().par_id, c0);
  EXPECT_EQ(fixtures::entry_f32(l.entries.back()), 310.0f);
  EXPECT_EQ(l.entries[l.entries.size() - 2].par_id, par(mc::mcROLE_CA_LOCK));
  EXPECT_EQ(l.entries[l.entries.size() - 2].value[0], 0);
  EXPECT_EQ(g_.Active, 1);
  list_done();
  call();
  EXPECT_EQ(g_.UpdateDone, 1);
  EXPECT_EQ(g_.State, 12);
  // Update and EnterCam in one call: the request wins.
  g_.Update = 0;
  call();
  g_.Update = 1;
  g_.EnterCam = 1;
  g_.DwellDistance = 0.0f;
  call();
  EXPECT_EQ(g_.State, 14);
  list_done();
  call();
  call();
  EXPECT_EQ(g_.State, 12);
  EXPECT_EQ(g_.UpdateDone, 0) << "the change waits for a new Update edge";
}

// A coupling that started without a dwell changes with online lock 1.
TEST_F(ZkCamDwellTest, UpdateAfterAStartWithoutDwellTakesEffectAtTheNextState) {
  g_.DwellDistance = 0.0f;
  couple();
  g_.DwellDistance = 10.0f;
  g_.Update = 1;
  call();
  ASSERT_EQ(g_.State, 16);
  EXPECT_EQ(last_list().entries.front().par_id, par(mc::mcROLE_CA_LOCK));
  EXPECT_EQ(last_list().entries.front().value[0], 1);
}

// Enable FALSE while coupled halts the slave with its stop deceleration
// and clears both requests; at standstill the slave is given back.
TEST_F(ZkCamDwellTest, EnableFalseHaltsTheSlave) {
  couple();
  b_.drive_moving(b_.real());
  g_.Enable = 0;
  call();
  ASSERT_EQ(g_.State, 212);
  const fixtures::BenchAction l = last_list();
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(l.entries[0].par_id, par(25));
  EXPECT_EQ(l.entries[1].par_id, var(8));
  EXPECT_EQ(l.entries[2].par_id, var(0));
  EXPECT_EQ(g_.Active, 0);
  EXPECT_EQ(g_.Busy, 1);
  list_done();
  call();
  EXPECT_EQ(g_.State, 213);
  EXPECT_EQ(g_.Busy, 1);
  b_.drive_at_target(b_.real());
  call();
  EXPECT_EQ(g_.State, 0);
  EXPECT_EQ(g_.Busy + g_.Active + g_.Error, 0);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  EXPECT_EQ(slave()->owner_fb, 0);
}

// Enable FALSE before the program was accepted returns to the start
// without a halt.
TEST_F(ZkCamDwellTest, EnableFalseBeforeTheProgramSendsNoHalt) {
  for (uint8_t stop_at : {9, 11}) {
    SCOPED_TRACE(int{stop_at});
    g_.Enable = 1;
    // The drive's block lock busy: the step waits.
    if (stop_at == 9) {
      mod()->vkl_lock = 1;
      run_until(9);
    } else {
      run_until(10);
      mod()->vkl_lock = 1;
      list_done();
      call();
      ASSERT_EQ(g_.State, 11);
    }
    mod()->vkl_lock = 0;
    b_.clear_actions();
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(g_.Busy, 0);
    EXPECT_TRUE(lists().empty());
  }
}

// The ends of a coupling: a takeover, Errorstop, a network loss (at once,
// no halt) and a failed drive-block list.
TEST_F(ZkCamDwellTest, TheCouplingEnds) {
  {
    SCOPED_TRACE("takeover");
    couple();
    slave()->owner_fb = 23;
    call();
    EXPECT_EQ(g_.State, 15);
    EXPECT_EQ(g_.CommandAborted, 1);
    EXPECT_EQ(g_.Active + g_.Busy + g_.Error, 0);
    EXPECT_EQ(b_.traces().back().event, 65471);
    g_.Enable = 0;
    call();
    EXPECT_EQ(g_.CommandAborted + g_.State, 0);
  }
  slave()->owner_fb = 0;
  slave()->PLCopenAxisState = 512;
  {
    SCOPED_TRACE("Errorstop");
    g_.Enable = 1;
    couple();
    slave()->PLCopenAxisState = 1024;
    call();
    EXPECT_EQ(g_.State, 255);
    EXPECT_EQ(g_.ErrorID, 29229);
    EXPECT_EQ(b_.traces().back().event, 65470);
    g_.Enable = 0;
    call();
  }
  slave()->PLCopenAxisState = 512;
  {
    SCOPED_TRACE("network loss");
    g_.Enable = 1;
    couple();
    b_.clear_actions();
    b_.real()->net_initialised = 0;
    call();
    EXPECT_EQ(g_.ErrorID, 29265);
    EXPECT_EQ(g_.State, 255);
    EXPECT_EQ(g_.Busy + g_.Active, 0);
    EXPECT_TRUE(lists().empty()) << "no halt";
    const size_t traces = b_.traces().size();
    call();
    EXPECT_EQ(b_.traces().size(), traces) << "one trace entry for the loss";
    b_.real()->net_initialised = 1;
    g_.Enable = 0;
    call();
  }
  slave()->PLCopenAxisState = 512;
  slave()->owner_fb = 0;
  {
    SCOPED_TRACE("drive-block list fails");
    g_.Enable = 1;
    run_until(10);
    slave()->PLCopenAxisState = 2050;
    b_.complete_list(b_.real(), fixtures::ListOutcome::kError);
    call();
    EXPECT_EQ(g_.ErrorID, 29217);
    EXPECT_EQ(slave()->PLCopenAxisState, 512);
  }
}

// MC_ZK_AutoCamDwell: the dwell coupling with compensation moves.
class ZkAutoCamDwellTest : public ::testing::Test,
                           public DwellBench<AutoDwell, MC_ZK_AutoCamDwell> {
 public:
  ZkAutoCamDwellTest() {
    g_.MasterDistance = 40.0f;
    g_.SlaveDistance = -3.0f;
  }
};

// Its own checks: the shortest move of 2 master drive units (with the
// master's units and under a MasterParID), the distances' ranges and
// signs, a slave already coupled.
TEST_F(ZkAutoCamDwellTest, ARefusedStartShowsItsErrorAndSendsNothing) {
  struct Case {
    std::string name;
    std::function<void(AutoDwell&, ZkAutoCamDwellTest&)> change;
    uint16_t error;  // 0: accepted
  };
  std::vector<Case> cases = {
      {"move of 1 drive unit", [](auto& g, auto&) { g.MasterDistance = 0.1f; }, 29217},
      {"move of 2 drive units", [](auto& g, auto&) { g.MasterDistance = 0.2f; }, 0},
      {"MasterParID, move of 1", [](auto& g, auto&) { g.MasterParID = 1000; g.MasterDistance = 1.0f; }, 29217},
      {"MasterParID, move of 2", [](auto& g, auto&) { g.MasterParID = 1000; g.MasterDistance = 2.0f; }, 0},
      {"negative move", [](auto& g, auto&) { g.MasterDistance = -40.0f; }, 29217},
      {"negative DwellDistance", [](auto& g, auto&) { g.DwellDistance = -1.0f; }, 29217},
      {"negative lead-in", [](auto& g, auto&) { g.LeadInMasterDistance = -1.0f; }, 29217},
      {"first move beyond the i32 range",
       [](auto& g, auto&) { g.LeadInSlaveDistance = -2e7f; g.SlaveDistance = -2e7f; }, 29217},
      {"slave already coupled",
       [](auto&, auto& t) { t.obj(t.b_.real())->PLCopenAxisState = 2050; }, 29207},
  };
  float AutoDwell::*const reals[] = {
      &AutoDwell::LeadInMasterDistance, &AutoDwell::LeadInSlaveDistance,
      &AutoDwell::LeadOutMasterDistance, &AutoDwell::LeadOutSlaveDistance,
      &AutoDwell::MasterStartPosition, &AutoDwell::DwellDistance, &AutoDwell::MasterDistance,
      &AutoDwell::SlaveDistance, &AutoDwell::MasterMaxVelocity};
  for (size_t i = 0; i < std::size(reals); ++i) {
    for (float bad : {kNaN, kInf, -kInf}) {
      cases.push_back({"REAL " + std::to_string(i) + " = " + std::to_string(bad),
                       [f = reals[i], bad](auto& g, auto&) { g.*f = bad; }, 29217});
    }
  }
  const AutoDwell fresh = g_;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = fresh;
    k.change(g_, *this);
    if (g_.MasterParID != 0) g_.Master = nullptr;
    b_.clear_actions();
    call();
    EXPECT_EQ(g_.ErrorID, k.error);
    if (k.error != 0) {
      EXPECT_EQ(g_.State, 255);
    } else {
      EXPECT_EQ(g_.State, 7) << "past the checks: the read of the automat's state";
    }
    if (k.error != 0) {
      EXPECT_TRUE(b_.actions().empty());
    }
    g_.Enable = 0;
    if (g_.State == 7) list_done();
    for (int i = 0; i < 3 && g_.State != 0; ++i) call();
    EXPECT_EQ(g_.State, 0);
    g_.Enable = 1;
    obj(b_.real())->PLCopenAxisState = 512;
  }
}

// Enable: ten drive blocks under FB 65 and the program of moves as the
// drive took it: each move a compensation over MasterDistance and
// SlaveDistance (the first one lengthened by the lead-in) in front of the
// standstill profile; the exit at once into the lead-out.
TEST_F(ZkAutoCamDwellTest, EnableLoadsTheMoves) {
  couple();
  EXPECT_EQ(g_.Active, 1);
  EXPECT_EQ(slave()->owner_fb, 65);
  EXPECT_EQ(slave()->CamAutDataFB, 65);
  EXPECT_EQ(drive_blocks_.fb, 65);
  EXPECT_EQ(count_of(drive_blocks_, mc::mcPARID_FB_CREATE), 10u);
  EXPECT_FALSE(mc::VklCreated(b_.real(), mc::mcVKL_ARITH, 7)) << "no arith block";
  EXPECT_EQ(value_of(program_, par(mc::mcROLE_CA_START_POS)), 1000 - 100);
  EXPECT_EQ(count_of(program_, par(mc::mcROLE_CA_EVENT_PARID1 + 2)), 0u) << "role 59 not written";
  const mc::CamAutParShadow& sh = slave()->cam_shadow;
  EXPECT_EQ(sh.global.event_par_id[0],
            mc::VklParID(mc::mcVKL_LOGIC, static_cast<uint8_t>(g_.LogicSlot + 1), 3));
  EXPECT_EQ(sh.global.event_par_id[1],
            mc::VklParID(mc::mcVKL_LOGIC, static_cast<uint8_t>(g_.LogicSlot), 3));
  struct Move {
    uint8_t state;
    int32_t master, slave;
  };
  for (const Move& m : {Move{1, 100 + 400, 200 - 300}, Move{3, 400, -300}, Move{4, 200, -100}}) {
    SCOPED_TRACE(int{m.state});
    const mc::CamAutShadowState& st = sh.state[m.state];
    EXPECT_EQ(st.cam_data_index, 0xFFFE);
    EXPECT_EQ(st.slave_factor, 0);
    EXPECT_EQ(st.comp_mode, 30);
    EXPECT_EQ(st.master_comp, m.master);
    EXPECT_EQ(st.slave_comp, m.slave);
  }
  for (uint8_t state : {1, 3}) {
    EXPECT_EQ(sh.state[state].event[0].type, 17);
    EXPECT_EQ(sh.state[state].event[0].next_state, 4);
    EXPECT_EQ(sh.state[state].event[1].type, 12);
    EXPECT_EQ(sh.state[state].event[1].next_state, 2);
  }
  EXPECT_EQ(sh.state[2].master_factor, 500);
  EXPECT_EQ(sh.state[2].event[0].action, 1u);
  EXPECT_EQ(sh.state[2].event[1].type, 0) << "no backward event in the dwell";
  // Status: a move in states 1, 3 and 4, the dwell in state 2.
  const uint8_t in_move[] = {0, 1, 0, 1, 1};
  for (uint8_t state = 0; state <= 4; ++state) {
    mod()->read_image[g_.StateSlotOffset] = state;
    call();
    EXPECT_EQ(g_.InCompensation, in_move[state]) << int{state};
    EXPECT_EQ(g_.InDwell, state == 2 ? 1 : 0) << int{state};
    EXPECT_EQ(g_.InSync, g_.InCompensation | g_.InDwell);
  }
}

// Update: the changed moves go online; a move that became too short stops
// the coupling and shows 29217 once the slave stands.
TEST_F(ZkAutoCamDwellTest, UpdateChangesTheMovesOrStops) {
  couple();
  b_.clear_actions();
  g_.SlaveDistance = -4.0f;
  g_.Update = 1;
  call();
  ASSERT_EQ(g_.State, 16);
  fixtures::BenchAction l = last_list();
  EXPECT_EQ(l.entries.front().par_id, par(mc::mcROLE_CA_LOCK));
  EXPECT_EQ(l.entries.front().value[0], 2);
  EXPECT_EQ(count_of(l, par(mc::mcROLE_CA_SLAVE_COMP)), 2u) << "the first move and the move";
  EXPECT_EQ(l.entries.back().par_id, par(mc::mcROLE_CA_LOCK));
  list_done();
  call();
  EXPECT_EQ(g_.UpdateDone, 1);
  EXPECT_EQ(slave()->cam_shadow.state[3].slave_comp, -400);
  g_.Update = 0;
  call();
  g_.MasterDistance = 0.1f;
  g_.Update = 1;
  b_.drive_moving(b_.real());
  call();
  ASSERT_EQ(g_.State, 212) << "halted";
  EXPECT_EQ(g_.Error, 0) << "the error waits for the stop";
  list_done();
  b_.drive_at_target(b_.real());
  call();
  EXPECT_EQ(g_.State, 255);
  EXPECT_EQ(g_.ErrorID, 29217);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
}

}  // namespace
