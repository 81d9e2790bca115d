// MC_GearIn on the block bench, the slave the bench's real axis and the
// master its virtual axis on the same drive channel: the automat program of
// a first and a second coupling, with the master standing or moving and a
// slave in torque control; the PLCopen outputs through the start, in gear,
// with Execute FALSE, an online ratio change and a refused one, takeovers
// (also during the transfer), Errorstop, an error while coupled with its
// coupling stop, the network loss; and the inputs refused before anything
// is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gear_bench.h"
#include "mc_gear_in.h"
#include "mc_gear_out.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::entry_i32;
using fixtures::ListOutcome;

constexpr uint16_t kGear = 2049;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class GearInTest : public ::testing::Test,
                   public fixtures::GearBench<MC_GearIn_typ, MC_GearIn> {
 protected:
  GearInTest() {
    g_.RatioNumerator = 2;
    g_.RatioDenominator = 3;
    g_.Acceleration = 5000.0f;
    g_.Deceleration = 7000.0f;
  }
  void to_transfer() { run_to(19); }
  void to_in_gear() {
    to_transfer();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    ASSERT_EQ(g_.State, 20);
    automat(2);
    call();
    ASSERT_EQ(g_.InGear, 1) << "state " << int{g_.State} << " error " << g_.ErrorID;
  }
  // With Execute FALSE in gear, another block takes the slave to
  // Standstill: CommandAborted for one call, then idle.
  void ended_by_another_block() {
    g_.Execute = 0;
    call();
    slave()->owner_fb = 29;
    ++slave()->owner_counter;
    slave()->PLCopenAxisState = 512;
    call();
    EXPECT_EQ(g_.CommandAborted, 1);
    call();
    EXPECT_EQ(g_.CommandAborted, 0);
    EXPECT_EQ(g_.State, 0);
  }
  struct Out {
    uint8_t in_gear, busy, aborted, error;
    uint16_t id;
  };
  void expect(const Out& o) {
    EXPECT_EQ(g_.InGear, o.in_gear);
    EXPECT_EQ(g_.Busy, o.busy);
    EXPECT_EQ(g_.CommandAborted, o.aborted);
    EXPECT_EQ(g_.Error, o.error);
    EXPECT_EQ(g_.ErrorID, o.id);
  }
};

TEST_F(GearInTest, AFirstCouplingResetsAndProgramsTheAutomatAndShowsInGear) {
  to_transfer();
  EXPECT_EQ(g_.Busy, 1);
  EXPECT_EQ(g_.InGear, 0);
  EXPECT_EQ(slave()->pending_state, kGear);
  EXPECT_EQ(slave()->last_cmd_fb, 27);
  EXPECT_EQ(slave()->CamAutDataFB, 27);
  const BenchAction l = last_list();
  EXPECT_EQ(l.fb, 27);
  EXPECT_EQ(l.action, 2560);
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.flags, 0x4000);
  // Master and slave stand: no start distance, signal 2 straight into the
  // gear state.
  const std::vector<uint16_t> expected = {
      par(95), par(95), par(95), par(95), par(96),  // reset: global, states 0..2; function mode
      par(43), par(54),                             // master source, maximum master speed
      par(63), par(64), par(65), par(68),           // state 0, event 0: signal 2 -> 2
      par(64), par(65), par(68),                    // event 1: interval end -> 1
      par(63), par(69), par(70), par(71), par(74), par(83), par(84), par(88),  // state 1
      par(64), par(65), par(66), par(68),           // its event 0
      par(63), par(69), par(70), par(71),           // state 2
      par(64), par(65), par(67), par(68),           // event 0: signal 1
      par(64), par(65), par(68),                    // event 1: back out of the interval
      par(64), par(65), par(67), par(68),           // event 2: signal 2
      par(62), par(61), par(77)};
  ASSERT_EQ(ids(l), expected);
  EXPECT_EQ(l.entries[0].value[0], 255);
  EXPECT_EQ(entry_i32(l.entries[4]), 2);
  EXPECT_EQ(l.entries[5].value[0] | l.entries[5].value[1] << 8, obj(b_.virt())->par_id_table[0]);
  EXPECT_EQ(entry_f32(l.entries[6]), 0.5f);
  // Factors 2 x e and 3 x e with e = ceil(2 x v x T / 3), T the slave's
  // drive cycle (none on the bench: e = 1).
  EXPECT_EQ(entry_i32(l.entries[16]), 3);
  EXPECT_EQ(entry_i32(l.entries[17]), 2);
  EXPECT_EQ(l.entries[15].value[0] | l.entries[15].value[1] << 8, 0xFFFE);
  EXPECT_EQ(l.entries[18].value[0], 39);
  EXPECT_EQ(entry_f32(l.entries[20]), 5000.0f);
  EXPECT_EQ(l.entries[27].value[0] | l.entries[27].value[1] << 8, 0xFFFF);
  EXPECT_EQ(entry_f32(l.entries[19]), 0.02f);
  EXPECT_EQ(l.entries[41].value[0], 15);
  EXPECT_EQ(l.entries[42].value[0], 2);
  EXPECT_EQ(l.entries[43].value[0] | l.entries[43].value[1] << 8, 260);

  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  EXPECT_EQ(slave()->PLCopenAxisState, kGear);
  EXPECT_EQ(slave()->owner_fb, 27);
  EXPECT_EQ(slave()->owner_counter, g_.CommandCounter);
  // The automat in its gear state, but the image not yet newer than the
  // list's end: not in gear yet.
  mod()->read_image[g_.StateSlotOffset] = 2;
  call();
  expect({0, 1, 0, 0, 0});
  automat(2);
  call();
  expect({1, 1, 0, 0, 0});
  EXPECT_EQ(g_.State, 100);
}

// An acceleration of 0.1 or less takes the slave's limit (limit mode 1) or
// its basis-move acceleration (mode 2) as the compensation's acceleration.
TEST_F(GearInTest, ASmallAccelerationTakesTheSlavesLimitByTheLimitMode) {
  constexpr uint32_t kLimitAcc = 384;  // the axis's positive acceleration limit
  constexpr uint32_t kBasisAcc = 768;  // its basis-move acceleration
  const float limit = 90000.0f;
  const float basis = 70000.0f;
  std::memcpy(reinterpret_cast<uint8_t*>(b_.real()) + kLimitAcc, &limit, sizeof limit);
  std::memcpy(reinterpret_cast<uint8_t*>(b_.real()) + kBasisAcc, &basis, sizeof basis);
  for (const auto& [mode, expected] : {std::pair{uint8_t{1}, limit}, std::pair{uint8_t{2}, basis}}) {
    SCOPED_TRACE(int{mode});
    slave()->limit_subst_mode = mode;
    g_.Acceleration = 0.0f;
    g_.Execute = 0;
    call();
    b_.clear_actions();
    to_transfer();
    EXPECT_EQ(g_.CompAcceleration, expected);
    g_.Execute = 0;
    b_.complete_list(b_.real(), ListOutcome::kRefused);
    call();
    call();
  }
}

TEST_F(GearInTest, ASecondCouplingSendsOnlyWhatChangedAfterTheAutomatStop) {
  to_in_gear();
  // Another block ends the coupling; a second MC_GearIn follows.
  ASSERT_NO_FATAL_FAILURE(ended_by_another_block());
  b_.clear_actions();
  to_transfer();
  EXPECT_EQ(ids(last_list()),
            (std::vector<uint16_t>{par(77), par(62), par(61), par(77)}));
  EXPECT_EQ(entry_i32(last_list().entries[0]) & 0xFFFF, 261);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  // A new ratio and a moving master: only the factors and the start.
  call();
  ASSERT_NO_FATAL_FAILURE(ended_by_another_block());
  b_.clear_actions();
  g_.RatioNumerator = -1;
  BlockBench::drive_velocity(b_.virt(), 1000.0f);
  to_transfer();
  const BenchAction l = last_list();
  // The master factor stays 3: only the slave factor of states 1 and 2.
  EXPECT_EQ(ids(l), (std::vector<uint16_t>{par(77), par(54), par(53), par(52), par(63), par(71),
                                           par(63), par(71), par(62), par(77)}));
  EXPECT_EQ(entry_f32(l.entries[1]), 1000.0f);
  EXPECT_EQ(entry_i32(l.entries[2]), -1);
  EXPECT_EQ(l.entries[3].value[0], 1);
  EXPECT_EQ(entry_i32(l.entries[5]), -1);
  EXPECT_EQ(entry_i32(l.entries[7]), -1);
}

TEST_F(GearInTest, ASecondCouplingOfAVirtualSlaveSendsNoAutomatStop) {
  MOVIQAXIS_typ* v = b_.virt();
  obj(v)->CamAutDataFB = 27;
  g_.Slave = v;
  g_.Master = b_.real();
  g_.Execute = 1;
  for (int i = 0; i < 8 && g_.State != 19 && g_.Error == 0; ++i) {
    call();
    if (g_.State == 7) b_.complete_list(v, ListOutcome::kDone);
    if (g_.State == 8) mod()->last_counter_echoed = mod()->wait_target;
  }
  ASSERT_EQ(g_.State, 19) << g_.ErrorID;
  std::vector<BenchAction> sent;
  for (const BenchAction& a : b_.actions()) {
    if (a.axis == v && a.action == 2560) sent.push_back(a);
  }
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint16_t> v_ids = fixtures::par_ids(sent[0]);
  const uint16_t command = obj(v)->par_id_table[77];
  EXPECT_EQ(std::count(v_ids.begin(), v_ids.end(), command), 1);  // the start alone
  EXPECT_EQ(v_ids.back(), command);
  EXPECT_EQ(std::count(v_ids.begin(), v_ids.end(), obj(v)->par_id_table[95]), 0);
}

TEST_F(GearInTest, AMasterOnAnotherDriveNeedsAPositionChannel) {
  // The bench's drives send no master positions: the channel's error.
  fixtures::SecondChannel other(b_);
  obj(other.virt())->PLCopenAxisState = 512;
  g_.Master = other.virt();
  g_.Execute = 1;
  call();
  call();
  EXPECT_EQ(g_.Error, 1);
  EXPECT_EQ(g_.ErrorID, 29227);
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(obj(other.virt())->par_list_lock, 0);
  EXPECT_EQ(other.mod()->send_lock, 0);
}

TEST_F(GearInTest, ASlaveInTorqueControlIsHandedOverWithTheDeceleration) {
  slave()->PLCopenAxisState = 1795;
  slave()->CamAutDataFB = 27;
  to_transfer();
  const BenchAction l = last_list();
  const std::vector<uint16_t> v = ids(l);
  ASSERT_GE(v.size(), 6u);
  const std::vector<uint16_t> tail(v.end() - 6, v.end());
  EXPECT_EQ(tail, (std::vector<uint16_t>{1180, 1181, 1380, 1180, 1181, par(77)}));
  const size_t n = l.entries.size();
  EXPECT_EQ(entry_f32(l.entries[n - 6]), 7000.0f);
  EXPECT_EQ(entry_f32(l.entries[n - 5]), 7000.0f);
  EXPECT_EQ(l.entries[n - 4].value[0] | l.entries[n - 4].value[1] << 8, 259);
  EXPECT_EQ(entry_f32(l.entries[n - 3]), 400000.0f);  // the deceleration limits back
  EXPECT_EQ(entry_f32(l.entries[n - 2]), 400000.0f);
}

TEST_F(GearInTest, ExecuteFalseInGearKeepsTheCouplingAndANewEdgeChangesTheRatioOnline) {
  to_in_gear();
  g_.Execute = 0;
  call();
  expect({0, 1, 0, 0, 0});
  EXPECT_EQ(g_.State, 100);
  EXPECT_EQ(slave()->owner_fb, 27);
  // A new ratio while the slave moves: the online change.
  BlockBench::drive_moving(b_.real());
  BlockBench::drive_velocity(b_.real(), 800.0f);
  g_.RatioNumerator = 1;
  g_.RatioDenominator = 1;
  g_.Execute = 1;
  b_.clear_actions();
  call();
  EXPECT_EQ(g_.State, 19);
  const BenchAction l = last_list();
  EXPECT_EQ(l.action, 512);
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.flags, 0x4000);
  EXPECT_EQ(ids(l), (std::vector<uint16_t>{par(76), par(63), par(70), par(71), par(63), par(70),
                                           par(71), par(76), par(61)}));
  EXPECT_EQ(l.entries[0].value[0], 2);
  EXPECT_EQ(entry_i32(l.entries[2]), 1);
  EXPECT_EQ(l.entries[7].value[0], 0);
  EXPECT_EQ(l.entries[8].value[0], 1);  // signal 1: through the compensation
  EXPECT_EQ(slave()->cmd_counter, g_.CommandCounter);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.State, 20);
  automat(2);
  call();
  expect({1, 1, 0, 0, 0});
  // The same inputs again: nothing to send, the coupling taken over as it is.
  g_.Execute = 0;
  call();
  g_.Execute = 1;
  b_.clear_actions();
  call();
  EXPECT_TRUE(lists().empty());
  expect({1, 1, 0, 0, 0});
  EXPECT_EQ(slave()->owner_counter, g_.CommandCounter);
}

TEST_F(GearInTest, ARatioChangeIsRefusedForAnotherMasterOrMasterParIDOrAStandingSlave) {
  fixtures::SecondChannel other(b_);
  obj(other.virt())->PLCopenAxisState = 512;
  to_in_gear();
  BlockBench::drive_moving(b_.real());
  // A second instance on the coupled slave.
  struct Case {
    const char* name;
    MOVIQAXIS_typ* master;
    uint16_t master_par_id;
  };
  for (const Case& k : {Case{"another master", other.virt(), 0},
                        Case{"another MasterParID", b_.virt(), 412}}) {
    SCOPED_TRACE(k.name);
    MC_GearIn_typ g2{};
    g2.Master = k.master;
    g2.Slave = b_.real();
    g2.RatioNumerator = 1;
    g2.RatioDenominator = 1;
    g2.MasterParID = k.master_par_id;
    g2.Execute = 1;
    b_.clear_actions();
    MC_GearIn(&g2);
    EXPECT_EQ(g2.Error, 1);
    EXPECT_EQ(g2.ErrorID, 29207);
    EXPECT_TRUE(lists().empty());
    call();
    expect({1, 1, 0, 0, 0});  // the running coupling is left alone
  }
  // The same instance while the slave stands.
  b_.real()->move_subject = 0;
  g_.Execute = 0;
  call();
  g_.Execute = 1;
  b_.clear_actions();
  call();
  expect({0, 0, 0, 1, 29207});
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(slave()->owner_fb, 27);
}

TEST_F(GearInTest, TakeoversShowCommandAborted) {
  // MC_GearOut ends the coupling.
  to_in_gear();
  MC_GearOut_typ out{};
  out.Slave = b_.real();
  out.Execute = 1;
  MC_GearOut(&out);
  EXPECT_EQ(out.Busy, 1);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  MC_GearOut(&out);
  call();
  expect({0, 0, 1, 0, 0});
  EXPECT_EQ(g_.State, 120);
  ASSERT_FALSE(b_.traces().empty());
  EXPECT_EQ(b_.traces().back().event, 65471);
  EXPECT_EQ(b_.traces().back().fb, 27);
  call();
  expect({0, 0, 1, 0, 0});  // held until Execute falls
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0});
}

TEST_F(GearInTest, TakeoversDuringTheTransfer) {
  struct Case {
    const char* name;
    int kind;  // 0 refused list, 1 Stopping, 2 a move claims the slave
  };
  for (const Case k : {Case{"list refused by a stop", 0}, Case{"slave stopping", 1},
                       Case{"a move before ownership", 2}}) {
    SCOPED_TRACE(k.name);
    g_.Execute = 0;
    call();
    slave()->PLCopenAxisState = 512;
    slave()->owner_fb = 0;
    to_transfer();
    if (k.kind == 0) {
      b_.complete_list(b_.real(), ListOutcome::kRefused);
    } else if (k.kind == 1) {
      slave()->PLCopenAxisState = 1280;
      b_.complete_list(b_.real(), ListOutcome::kDone);
      call();
      EXPECT_NE(slave()->owner_fb, 27);
    } else {
      b_.complete_list(b_.real(), ListOutcome::kDone);
      call();
      slave()->owner_fb = 30;
      ++slave()->owner_counter;
    }
    call();
    expect({0, 0, 1, 0, 0});
    EXPECT_EQ(slave()->par_list_lock, 0);
  }
}

TEST_F(GearInTest, ErrorstopAndAFailedListAre29229) {
  to_in_gear();
  slave()->PLCopenAxisState = 1024;
  call();
  expect({0, 0, 0, 1, 29229});
  EXPECT_EQ(slave()->owner_fb, 0);
  EXPECT_EQ(b_.traces().back().event, 65470);
  // The list fails while the slave stands: Standstill again.
  g_.Execute = 0;
  call();
  slave()->PLCopenAxisState = 512;
  to_transfer();
  slave()->PLCopenAxisState = kGear;
  b_.complete_list(b_.real(), ListOutcome::kError);
  call();
  expect({0, 0, 0, 1, 29229});
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  EXPECT_EQ(slave()->par_list_lock, 0);
}

TEST_F(GearInTest, AnErrorWhileCoupledStopsTheCouplingFirst) {
  to_in_gear();
  BlockBench::drive_moving(b_.real());
  g_.Slave = b_.virt();  // the slave input changed: 29208 once stopped
  b_.clear_actions();
  call();
  EXPECT_EQ(g_.State, 201);
  expect({0, 1, 0, 0, 0});
  const BenchAction stop = last_list();
  EXPECT_EQ(ids(stop), (std::vector<uint16_t>{par(62), 1009}));
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  EXPECT_EQ(g_.State, 202);
  call();
  expect({0, 1, 0, 0, 0});
  BlockBench::drive_at_target(b_.real());
  call();
  expect({0, 0, 0, 1, 29208});
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0});
}

TEST_F(GearInTest, ALostNetworkIs29265) {
  to_in_gear();
  b_.real()->net_initialised = 0;
  call();
  expect({0, 0, 0, 1, 29265});
  EXPECT_EQ(g_.State, 255);
}

TEST_F(GearInTest, BadInputsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    void (*set)(MC_GearIn_typ&, BlockBench&);
    uint16_t error;
  };
  const Case cases[] = {
      {"denominator 0", [](MC_GearIn_typ& g, BlockBench&) { g.RatioDenominator = 0; }, 29217},
      {"NaN acceleration", [](MC_GearIn_typ& g, BlockBench&) { g.Acceleration = kNaN; }, 29217},
      {"no acceleration and no limit to replace it",
       [](MC_GearIn_typ& g, BlockBench&) { g.Acceleration = 0.0f; }, 29217},
      {"infinite deceleration", [](MC_GearIn_typ& g, BlockBench&) { g.Deceleration = -kInf; },
       29217},
      {"NaN master speed", [](MC_GearIn_typ& g, BlockBench&) { g.MasterMaxVelocity = kNaN; },
       29217},
      {"master speed beyond the drive units",
       [](MC_GearIn_typ& g, BlockBench& b) {
         BlockBench::obj(b.virt())->units_factor = 1000;
         g.MasterMaxVelocity = 3.0e38f;
       },
       29217},
      {"acceleration beyond the drive units",
       [](MC_GearIn_typ& g, BlockBench& b) {
         BlockBench::obj(b.real())->units_factor = 1000;
         g.Acceleration = 3.0e38f;
       },
       29217},
      {"infinite master speed with a ParID",
       [](MC_GearIn_typ& g, BlockBench&) {
         g.MasterParID = 412;
         g.MasterMaxVelocity = kInf;
       },
       29217},
      {"no slave", [](MC_GearIn_typ& g, BlockBench&) { g.Slave = nullptr; }, 29200},
      {"no master without a ParID", [](MC_GearIn_typ& g, BlockBench&) { g.Master = nullptr; },
       29200},
      {"a stranger as master",
       [](MC_GearIn_typ& g, BlockBench&) {
         static MOVIQAXIS_typ stranger{};
         g.Master = &stranger;
       },
       29489},
      {"master running backwards",
       [](MC_GearIn_typ&, BlockBench& b) { BlockBench::drive_velocity(b.virt(), -1.0f); },
       29231},
      {"coupled by another gear block",
       [](MC_GearIn_typ&, BlockBench& b) {
         BlockBench::obj(b.real())->PLCopenAxisState = kGear;
         BlockBench::obj(b.real())->owner_fb = 126;
       },
       29207},
      {"slave in Errorstop",
       [](MC_GearIn_typ&, BlockBench& b) { BlockBench::obj(b.real())->PLCopenAxisState = 1024; },
       29207},
      {"slave disabled",
       [](MC_GearIn_typ&, BlockBench& b) { BlockBench::obj(b.real())->PLCopenAxisState = 256; },
       29207},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_ = MC_GearIn_typ{};
    g_.Master = b_.virt();
    g_.Slave = b_.real();
    g_.RatioNumerator = 2;
    g_.RatioDenominator = 3;
    g_.Acceleration = 5000.0f;
    slave()->PLCopenAxisState = 512;
    slave()->owner_fb = 0;
    slave()->units_factor = obj(b_.virt())->units_factor = 1;
    BlockBench::drive_velocity(b_.virt(), 0.0f);
    k.set(g_, b_);
    b_.clear_actions();
    g_.Execute = 1;
    call();
    expect({0, 0, 0, 1, k.error});
    EXPECT_TRUE(lists().empty());
    call();
    expect({0, 0, 0, 1, k.error});  // held while Execute stays
    g_.Execute = 0;
    call();
    expect({0, 0, 0, 0, 0});
  }
}

}  // namespace
