// MC_GearOut and MC_CamOut on the block bench: each admits only its own kind
// of coupling, ends it with a start at the current speed, shows Done until
// Execute falls, and reports a slave that another block took, or a list
// the manager refused, as error 29268 (they have no CommandAborted).
#include <gtest/gtest.h>

#include <vector>

#include "block_bench.h"
#include "mc_basis_move.h"
#include "mc_gear_out.h"
#include "mc_power.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::entry_i32;
using fixtures::ListOutcome;
using fixtures::par_ids;

constexpr uint16_t kGearCoupled = 2049;
constexpr uint16_t kCamCoupled = 2050;

class DecoupleTest : public ::testing::Test {
 protected:
  DecoupleTest() {
    for (MOVIQAXIS_typ* a : {b_.real(), b_.virt()}) {
      MC_Power_typ& p = a == b_.real() ? power_real_ : power_virt_;
      p.Axis = a;
      p.Enable = 1;
      MC_Power(&p);
      EXPECT_EQ(p.Status, 1);
    }
    b_.clear_actions();
  }
  mc::McObj* obj(MOVIQAXIS_typ* a) { return BlockBench::obj(a); }
  std::vector<BenchAction> lists() { return b_.actions(567, 512); }
  // The slave coupled by a block of FB number `fb`.
  void couple(MOVIQAXIS_typ* a, uint16_t state, uint16_t fb = 27) {
    obj(a)->PLCopenAxisState = state;
    obj(a)->owner_fb = fb;
  }

  BlockBench b_;
  MC_Power_typ power_real_{};
  MC_Power_typ power_virt_{};
};

MC_GearOut_typ decouple(MOVIQAXIS_typ* slave) {
  MC_GearOut_typ g{};
  g.Slave = slave;
  g.Execute = 1;
  return g;
}

TEST_F(DecoupleTest, EachBlockEndsOnlyItsOwnKindOfCoupling) {
  struct Case {
    const char* name;
    void (*block)(MC_GearOut_typ*);
    uint16_t state;
    bool admitted;
  };
  const Case cases[] = {
      {"gear out in a gear coupling", MC_GearOut, kGearCoupled, true},
      {"gear out in a cam coupling", MC_GearOut, kCamCoupled, false},
      {"gear out at standstill", MC_GearOut, 512, false},
      {"gear out in a continuous move", MC_GearOut, mc::mcSTATE_CONTINUOUS, false},
      {"cam out in a cam coupling", MC_CamOut, kCamCoupled, true},
      {"cam out in a gear coupling", MC_CamOut, kGearCoupled, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    b_.clear_actions();
    couple(b_.real(), k.state);
    MC_GearOut_typ g = decouple(b_.real());
    k.block(&g);
    EXPECT_EQ(lists().size(), k.admitted ? 1u : 0u);
    EXPECT_EQ(g.Error, k.admitted ? 0 : 1);
    EXPECT_EQ(g.ErrorID, k.admitted ? 0 : mc::mcERR_MOVE_NOT_ALLOWED);
    EXPECT_EQ(g.Busy, k.admitted ? 1 : 0);
    if (!k.admitted) continue;
    b_.complete_list(b_.real(), ListOutcome::kDone);
    k.block(&g);  // ends the command and frees the slave's list
    EXPECT_EQ(g.Done, 1);
  }
}

TEST_F(DecoupleTest, GearOutStartsTheSlaveAtItsSpeedAndIsDoneUntilExecuteFalls) {
  for (MOVIQAXIS_typ* a : {b_.real(), b_.virt()}) {
    SCOPED_TRACE(a == b_.real() ? "real slave" : "virtual slave");
    b_.clear_actions();
    couple(a, kGearCoupled);
    MC_GearOut_typ g = decouple(a);
    MC_GearOut(&g);
    ASSERT_EQ(lists().size(), 1u);
    const BenchAction l = lists().back();
    EXPECT_EQ(l.fb, mc::mcFB_GEAR_OUT);
    EXPECT_EQ(l.format, 255);
    EXPECT_EQ(l.flags, 0x4000);
    ASSERT_FALSE(l.entries.empty());
    EXPECT_EQ(l.entries.back().par_id, a == b_.real() ? 1028 : 1029);
    EXPECT_EQ(entry_i32(l.entries.back()), 0);
    MC_GearOut(&g);  // Execute held: no second list
    EXPECT_EQ(lists().size(), 1u);
    EXPECT_EQ(g.Busy, 1);
    b_.complete_list(a, ListOutcome::kDone);
    MC_GearOut(&g);
    EXPECT_EQ(g.Done, 1);
    EXPECT_EQ(g.Busy, 0);
    EXPECT_EQ(obj(a)->PLCopenAxisState, mc::mcSTATE_CONTINUOUS);
    EXPECT_EQ(obj(a)->owner_fb, 0);
    MC_GearOut(&g);
    EXPECT_EQ(g.Done, 1);  // held while Execute stays TRUE
    g.Execute = 0;
    MC_GearOut(&g);
    EXPECT_EQ(g.Done, 0);
    // A second decoupling finds no coupling any more.
    MC_GearOut_typ again = decouple(a);
    MC_GearOut(&again);
    EXPECT_EQ(again.ErrorID, mc::mcERR_MOVE_NOT_ALLOWED);
    EXPECT_EQ(lists().size(), 1u);
  }
}

TEST_F(DecoupleTest, ASlaveLostToAnotherBlockOrARefusedListIsAnError) {
  // Taken by a move before the decoupling list is monitored.
  couple(b_.real(), kGearCoupled);
  MC_GearOut_typ g = decouple(b_.real());
  MC_GearOut(&g);
  obj(b_.real())->owner_fb = mc::mcFB_MOVE_VELOCITY;
  b_.complete_list(b_.real(), ListOutcome::kDone);
  obj(b_.real())->PLCopenAxisState = mc::mcSTATE_STOPPING;  // no ownership taken
  MC_GearOut(&g);
  EXPECT_EQ(g.Error, 1);
  EXPECT_EQ(g.ErrorID, mc::mcERR_AXIS_LOST);
  EXPECT_EQ(g.Busy, 0);
  EXPECT_EQ(g.Done, 0);
  // The manager refuses the list: not silent either.
  couple(b_.virt(), kCamCoupled, 23);
  MC_GearOut_typ c = decouple(b_.virt());
  MC_CamOut(&c);
  b_.complete_list(b_.virt(), ListOutcome::kRefused);
  MC_CamOut(&c);
  EXPECT_EQ(c.Error, 1);
  EXPECT_EQ(c.ErrorID, mc::mcERR_AXIS_LOST);
  EXPECT_EQ(c.Busy, 0);
  MC_CamOut(&c);
  EXPECT_EQ(c.ErrorID, mc::mcERR_AXIS_LOST);  // visible while Execute stays TRUE
  c.Execute = 0;
  MC_CamOut(&c);
  EXPECT_EQ(c.Error, 0);
  EXPECT_EQ(c.ErrorID, 0);
}

TEST_F(DecoupleTest, BadSlaveReferencesAreRefused) {
  MC_GearOut(nullptr);
  MC_CamOut(nullptr);
  MC_GearOut_typ g = decouple(nullptr);
  MC_GearOut(&g);
  EXPECT_EQ(g.Error, 1);
  EXPECT_NE(g.ErrorID, 0);
  EXPECT_EQ(lists().size(), 0u);
  // A slave that is not an axis structure of the library.
  MOVIQAXIS_typ stranger{};
  MC_GearOut_typ s = decouple(&stranger);
  MC_CamOut(&s);
  EXPECT_EQ(s.Error, 1);
  EXPECT_NE(s.ErrorID, 0);
  EXPECT_EQ(lists().size(), 0u);
}

}  // namespace
