// MC_ZK_GearIn on the block bench, the slave the bench's real axis and the
// master its virtual axis on the same drive channel: the automat program
// of four states, the PLCopen outputs through the start, in gear, an
// Update with and without changes, the end by Execute FALSE with the halt
// or the automat's own stop state, a takeover, an error during an update
// stopping the coupling first, a start abandoned before its list, and the
// inputs refused before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gear_bench.h"
#include "mc_zk_gear_in.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;
using fixtures::entry_f32;
using fixtures::entry_i32;
using fixtures::ListOutcome;

constexpr uint16_t kGear = 2049;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class ZkGearInTest : public ::testing::Test,
                     public fixtures::GearBench<MC_ZK_GearIn_typ, MC_ZK_GearIn> {
 protected:
  ZkGearInTest() {
    g_.RatioNumerator = 2;
    g_.RatioDenominator = 3;
    g_.Acceleration = 5000.0f;
    g_.Deceleration = 7000.0f;
  }
  // The start up to the automat program's list (state 12).
  void to_transfer() { run_to(12); }
  void to_in_gear() {
    to_transfer();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    ASSERT_EQ(g_.State, 14);
    automat(2);
    call();
    ASSERT_EQ(g_.InGear, 1) << "state " << int{g_.State} << " error " << g_.ErrorID;
  }
  // In gear, the master moves on and an Update brings a new ratio: the
  // update list ends with its signal.
  void update_with_moving_master(uint8_t options) {
    g_.CouplingOptions = options;
    to_in_gear();
    BlockBench::drive_velocity(b_.virt(), 1000.0f);
    b_.clear_actions();
    g_.RatioNumerator = 1;
    g_.Update = 1;
    call();
    ASSERT_FALSE(last_list().entries.empty());
    EXPECT_EQ(last_list().entries.back().par_id, par(61));
  }
  // A fresh instance with `options` on the standing slave, which another
  // block's automat list left.
  void fresh(uint8_t options) {
    g_ = MC_ZK_GearIn_typ{};
    g_.Master = b_.virt();
    g_.Slave = b_.real();
    g_.RatioNumerator = 2;
    g_.RatioDenominator = 3;
    g_.Deceleration = 7000.0f;
    g_.CouplingOptions = options;
    slave()->PLCopenAxisState = 512;
    slave()->CamAutDataFB = 0;
  }
  // The block's own stop list: signal 3 into the automat's stop state with
  // option bit 2, else the halt with the deceleration.
  void expect_stop_list(uint8_t options) {
    const BenchAction l = last_list();
    EXPECT_EQ(l.format, 254);
    EXPECT_EQ(l.action, 2560);
    ASSERT_EQ(l.entries.size(), 1u);
    if (options == 4) {
      EXPECT_EQ(ids(l)[0], par(61));
      EXPECT_EQ(l.entries[0].value[0], 4);
    } else {
      EXPECT_EQ(l.entries[0].par_id, par(25));
      EXPECT_EQ(entry_f32(l.entries[0]), 7000.0f);
    }
  }
  // The stop's end: the automat ended (its stop state), or the slave
  // stands (the halt).
  void stop_ends(uint8_t options) {
    if (options == 4) {
      automat(255);  // the slave's move status not yet 0
    } else {
      b_.real()->move_subject = 0;
    }
  }
  struct Out {
    uint8_t active, in_gear, busy, aborted, error, update_done;
    uint16_t id;
  };
  void expect(const Out& o, int line) {
    SCOPED_TRACE(line);
    EXPECT_EQ(g_.Active, o.active);
    EXPECT_EQ(g_.InGear, o.in_gear);
    EXPECT_EQ(g_.Busy, o.busy);
    EXPECT_EQ(g_.CommandAborted, o.aborted);
    EXPECT_EQ(g_.Error, o.error);
    EXPECT_EQ(g_.UpdateDone, o.update_done);
    EXPECT_EQ(g_.ErrorID, o.id);
  }
};

TEST_F(ZkGearInTest, TheStartProgramsFourAutomatStatesAndShowsActiveThenInGear) {
  g_.JoltTime = 0.05f;
  to_transfer();
  expect({0, 0, 1, 0, 0, 0, 0}, __LINE__);
  EXPECT_EQ(slave()->pending_state, kGear);
  EXPECT_EQ(slave()->last_cmd_fb, 126);
  EXPECT_EQ(slave()->CamAutDataFB, 126);
  const BenchAction l = last_list();
  EXPECT_EQ(l.fb, 126);
  EXPECT_EQ(l.action, 2560);
  EXPECT_EQ(l.format, 255);
  EXPECT_EQ(l.flags, 0x4000);
  const std::vector<uint16_t> expected = {
      par(95), par(95), par(95), par(95), par(95), par(96),  // reset: global, states 0..3
      par(43), par(54),                                      // master source, master speed
      par(63), par(64), par(65), par(68),                    // state 0, event 0: signal 2 -> 2
      par(64), par(65), par(68),                             // event 1: interval end -> 1
      par(63), par(69), par(74), par(70), par(71), par(83), par(84), par(88),  // state 1
      par(64), par(65), par(66), par(68),                    // interval end -> 2
      par(64), par(65), par(68),                             // back out of the interval -> 2
      par(64), par(65), par(66), par(67), par(68),           // signal 2 -> 2
      par(64), par(65), par(66), par(67), par(68),           // signal 1 -> 1
      par(64), par(65), par(66), par(68),                    // signal 3 -> 3
      par(63), par(69), par(70), par(71),                    // state 2
      par(64), par(65), par(66), par(67), par(68),           // signal 1 -> 1
      par(64), par(65), par(66), par(67), par(68),           // signal 2 -> 2
      par(64), par(65), par(66), par(68),                    // signal 3 -> 3
      par(64), par(65), par(68),                             // back out of the interval -> 2
      par(63), par(69), par(74), par(70), par(71), par(83), par(84), par(88),  // state 3
      par(64), par(65), par(66), par(68),                    // interval end -> 255
      par(64), par(65), par(68),                             // back out -> 255
      par(62), par(61), par(77)};
  ASSERT_EQ(ids(l), expected) << [&] {
    std::string t;
    for (uint16_t i : ids(l)) t += std::to_string(i) + " ";
    return t;
  }();
  // State 1: the factors, the jolt time of the input, the acceleration.
  EXPECT_EQ(entry_i32(l.entries[18]), 3);
  EXPECT_EQ(entry_i32(l.entries[19]), 2);
  EXPECT_EQ(entry_f32(l.entries[20]), 0.05f);
  EXPECT_EQ(entry_f32(l.entries[21]), 5000.0f);
  // State 3: slave factor 0 and the deceleration.
  const size_t s3 = 65;
  EXPECT_EQ(ids(l)[s3], par(63));
  EXPECT_EQ(l.entries[s3].value[0], 3);
  EXPECT_EQ(entry_i32(l.entries[s3 + 4]), 0);
  EXPECT_EQ(entry_f32(l.entries[s3 + 6]), 7000.0f);
  EXPECT_EQ(l.entries[s3 + 11].value[0], 255);
  // Master and slave stand: signal 2 straight into the gear.
  EXPECT_EQ(l.entries[l.entries.size() - 2].value[0], 2);
  EXPECT_EQ(entry_i32(l.entries[l.entries.size() - 1]) & 0xFFFF, 260);

  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  expect({1, 0, 1, 0, 0, 0, 0}, __LINE__);
  EXPECT_EQ(slave()->PLCopenAxisState, kGear);
  EXPECT_EQ(slave()->owner_fb, 126);
  EXPECT_EQ(slave()->owner_counter, g_.CommandCounter);
  automat(2);
  call();
  expect({1, 1, 1, 0, 0, 0, 0}, __LINE__);
}

TEST_F(ZkGearInTest, ASlaveInTorqueControlIsHandedOverWithTheDeceleration) {
  slave()->PLCopenAxisState = 1795;
  slave()->CamAutDataFB = 126;
  to_transfer();
  const BenchAction l = last_list();
  const std::vector<uint16_t> v = ids(l);
  ASSERT_GE(v.size(), 6u);
  EXPECT_EQ(v.front(), par(77));  // the automat stop of a second start
  const std::vector<uint16_t> tail(v.end() - 6, v.end());
  EXPECT_EQ(tail, (std::vector<uint16_t>{1180, 1181, 1380, 1180, 1181, par(77)}));
  const size_t n = l.entries.size();
  EXPECT_EQ(entry_f32(l.entries[n - 6]), 7000.0f);
  EXPECT_EQ(l.entries[n - 4].value[0] | l.entries[n - 4].value[1] << 8, 259);
}

TEST_F(ZkGearInTest, AnUpdateWithoutChangesIsDoneAtOnceAndOneWithANewRatioSendsItsList) {
  to_in_gear();
  b_.clear_actions();
  g_.Update = 1;
  call();
  expect({1, 1, 1, 0, 0, 1, 0}, __LINE__);
  EXPECT_EQ(g_.State, 14);
  EXPECT_TRUE(lists().empty());
  g_.Update = 0;
  call();
  expect({1, 1, 1, 0, 0, 0, 0}, __LINE__);

  g_.RatioNumerator = 1;
  g_.RatioDenominator = 1;
  g_.Update = 1;
  call();
  expect({1, 0, 1, 0, 0, 0, 0}, __LINE__);
  ASSERT_EQ(lists().size(), 1u);
  const BenchAction l = last_list();
  EXPECT_EQ(ids(l), (std::vector<uint16_t>{par(76), par(63), par(70), par(71), par(63), par(70),
                                           par(71), par(63), par(70), par(76), par(61)}));
  EXPECT_EQ(entry_i32(l.entries[2]), 1);
  EXPECT_EQ(l.entries[9].value[0], 0);
  EXPECT_EQ(l.entries[10].value[0], 2);  // the master stands: straight into the gear
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  expect({1, 0, 1, 0, 0, 1, 0}, __LINE__);
  automat(2);
  call();
  expect({1, 1, 1, 0, 0, 1, 0}, __LINE__);
  EXPECT_EQ(slave()->owner_counter, g_.CommandCounter);
}

TEST_F(ZkGearInTest, ANewRatioWithAMovingMasterResynchronises) {
  update_with_moving_master(0);
  EXPECT_EQ(last_list().entries.back().value[0], 1);
}

TEST_F(ZkGearInTest, OptionBit1ChangesTheRatioAtOnce) {
  update_with_moving_master(2);
  EXPECT_EQ(last_list().entries.back().value[0], 2);
}

// The update compares the inputs with the factors as scaled: with a drive
// cycle the factors are the ratio times e > 1, so the same ratio counts as
// changed and the update re-synchronises; unscaled it does not.
TEST_F(ZkGearInTest, AnUpdateCountsAScaledRatioAsChanged) {
  struct Case {
    float cycle_s;
    bool signal;
  };
  for (const Case k : {Case{0.0004f, true}, Case{0.0f, false}}) {
    SCOPED_TRACE(k.cycle_s);
    fresh(0);
    g_.MasterMaxVelocity = 100000.0f;
    slave()->mod_entry = &entry_;
    entry_.drive_cycle_s = k.cycle_s;
    to_in_gear();
    EXPECT_EQ(g_.MasterFactor, k.signal ? 81 : 3);
    b_.clear_actions();
    g_.Acceleration = 4000.0f;
    g_.Update = 1;
    call();
    EXPECT_EQ(g_.InGear, k.signal ? 0 : 1);
    const BenchAction l = last_list();
    ASSERT_FALSE(l.entries.empty());
    EXPECT_EQ(l.entries.back().par_id == par(61), k.signal);
    EXPECT_EQ(entry_f32(l.entries[2]), 4000.0f);
    // Back to idle for the next case.
    g_.Execute = 0;
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    call();
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    b_.real()->move_subject = 0;
    call();
    ASSERT_EQ(g_.State, 0);
    g_.Update = 0;
  }
}

TEST_F(ZkGearInTest, ASecondStartStopsTheAutomatAndSendsOnlyWhatChanged) {
  to_in_gear();
  g_.Execute = 0;
  call();
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  b_.real()->move_subject = 0;
  call();
  ASSERT_EQ(g_.State, 0);
  ASSERT_EQ(slave()->PLCopenAxisState, 512);
  // Again, the master moving and option bit 0: at once into the gear.
  BlockBench::drive_velocity(b_.virt(), 1000.0f);
  g_.CouplingOptions = 1;
  b_.clear_actions();
  to_transfer();
  const BenchAction l = last_list();
  const std::vector<uint16_t> got = ids(l);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got.front(), par(77));
  EXPECT_EQ(entry_i32(l.entries[0]) & 0xFFFF, 261);
  EXPECT_EQ(std::count(got.begin(), got.end(), par(95)), 0);
  // Start distance -1 and start state 1 for the moving master.
  const auto at = [&](uint16_t id) { return std::find(got.begin(), got.end(), id) - got.begin(); };
  ASSERT_LT(static_cast<size_t>(at(par(53))), got.size());
  EXPECT_EQ(entry_i32(l.entries[at(par(53))]), -1);
  EXPECT_EQ(l.entries[at(par(52))].value[0], 1);
  EXPECT_EQ(got[got.size() - 2], par(61));
  EXPECT_EQ(l.entries[got.size() - 2].value[0], 2);
  EXPECT_EQ(got.back(), par(77));
}

TEST_F(ZkGearInTest, ExecuteFalseStopsTheSlaveByTheAutomatOrAHaltAndEndsInStandstill) {
  for (const uint8_t options : {uint8_t{4}, uint8_t{0}}) {
    SCOPED_TRACE(int{options});
    fresh(options);
    to_in_gear();
    b_.real()->move_subject = 1;
    b_.clear_actions();
    g_.Execute = 0;
    call();
    expect({1, 0, 1, 0, 0, 0, 0}, __LINE__);
    ASSERT_NO_FATAL_FAILURE(expect_stop_list(options));
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    expect({0, 0, 1, 0, 0, 0, 0}, __LINE__);
    EXPECT_EQ(g_.State, 18);
    stop_ends(options);
    call();
    expect({0, 0, 0, 0, 0, 0, 0}, __LINE__);
    EXPECT_EQ(g_.State, 0);
    EXPECT_EQ(slave()->PLCopenAxisState, 512);
  }
}

TEST_F(ZkGearInTest, ATakeoverShowsCommandAbortedUntilExecuteFalls) {
  to_in_gear();
  slave()->owner_fb = 29;
  ++slave()->owner_counter;
  call();
  expect({0, 0, 0, 1, 0, 0, 0}, __LINE__);
  call();
  expect({0, 0, 0, 1, 0, 0, 0}, __LINE__);
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0, 0, 0}, __LINE__);
  EXPECT_EQ(g_.State, 0);
}

TEST_F(ZkGearInTest, ANetworkLossShowsEvenWhenExecuteFallsInTheSameCall) {
  to_in_gear();
  b_.real()->net_initialised = 0;
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 1, 0, 29265}, __LINE__);
  b_.real()->net_initialised = 1;
  call();
  expect({0, 0, 0, 0, 0, 0, 0}, __LINE__);
  EXPECT_EQ(g_.State, 0);
}

TEST_F(ZkGearInTest, AnErrorDuringAnUpdateStopsTheCouplingFirst) {
  to_in_gear();
  b_.real()->move_subject = 1;
  b_.clear_actions();
  g_.RatioDenominator = 0;
  g_.Update = 1;
  call();
  expect({1, 0, 1, 0, 0, 0, 0}, __LINE__);
  EXPECT_EQ(last_list().entries[0].par_id, par(25));  // the halt
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  expect({0, 0, 1, 0, 0, 0, 0}, __LINE__);
  b_.real()->move_subject = 0;
  call();
  expect({0, 0, 0, 0, 1, 0, 29217}, __LINE__);
  EXPECT_EQ(slave()->PLCopenAxisState, 512);
  g_.Execute = 0;
  call();
  expect({0, 0, 0, 0, 0, 0, 0}, __LINE__);
}

// A list error: a standing slave ends at once with 29229 in Standstill; a
// moving one (move status 1) is stopped first, then 29217 shows.
TEST_F(ZkGearInTest, AFailedListEndsAtOnceOrAfterTheStop) {
  to_transfer();
  b_.real()->move_subject = 0;
  b_.complete_list(b_.real(), ListOutcome::kError);
  call();
  expect({0, 0, 0, 0, 1, 0, 29229}, __LINE__);
  EXPECT_EQ(slave()->owner_fb, 0);
  g_.Execute = 0;
  call();
  ASSERT_EQ(g_.State, 0);

  slave()->PLCopenAxisState = 512;
  to_transfer();
  b_.clear_actions();
  b_.complete_list(b_.real(), ListOutcome::kError);
  b_.real()->move_subject = 1;  // the drive still moves the slave
  call();
  expect({0, 0, 1, 0, 0, 0, 0}, __LINE__);
  EXPECT_EQ(last_list().entries[0].par_id, par(25));
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  b_.real()->move_subject = 0;
  call();
  expect({0, 0, 0, 0, 1, 0, 29217}, __LINE__);
}

// An update list the drive fails while it moves the slave (move status 1):
// the block's own stop first (the automat's stop state with bit 2, else the
// halt), then 29217; with any other move status it waits for the drive.
TEST_F(ZkGearInTest, AFailedUpdateListWhileTheSlaveMovesStopsTheCouplingFirst) {
  for (const uint8_t options : {uint8_t{4}, uint8_t{0}}) {
    SCOPED_TRACE(int{options});
    fresh(options);
    BlockBench::drive_velocity(b_.virt(), 0.0f);
    ASSERT_NO_FATAL_FAILURE(update_with_moving_master(options));
    ASSERT_EQ(g_.State, 12);
    b_.complete_list(b_.real(), ListOutcome::kError);
    b_.real()->move_subject = 2;
    call();
    EXPECT_EQ(g_.State, 12);
    expect({1, 0, 1, 0, 0, 0, 0}, __LINE__);
    b_.clear_actions();
    b_.real()->move_subject = 1;
    call();
    expect({1, 0, 1, 0, 0, 0, 0}, __LINE__);
    ASSERT_NO_FATAL_FAILURE(expect_stop_list(options));
    b_.complete_list(b_.real(), ListOutcome::kDone);
    call();
    EXPECT_EQ(g_.State, 18);
    stop_ends(options);
    call();
    expect({0, 0, 0, 0, 1, 0, 29217}, __LINE__);
    EXPECT_EQ(slave()->PLCopenAxisState, 512);
    g_.Execute = 0;
    g_.Update = 0;
    call();
    expect({0, 0, 0, 0, 0, 0, 0}, __LINE__);
  }
}

TEST_F(ZkGearInTest, ExecuteFallingBeforeTheStartListAbandonsTheStart) {
  g_.Execute = 1;
  for (int i = 0; i < 8 && g_.State != 8; ++i) {
    call();
    if (g_.State == 7) b_.complete_list(b_.real(), ListOutcome::kDone);
  }
  ASSERT_EQ(g_.State, 8);
  // Another block holds the slave's list: the program waits in state 10.
  uint8_t token = 0;
  ASSERT_NE(mc::lockMcObjParArray(slave(), &token), 0);
  mod()->last_counter_echoed = mod()->wait_target;
  call();
  ASSERT_EQ(g_.State, 10);
  b_.clear_actions();
  g_.Execute = 0;
  call();
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(g_.State, 0);
  expect({0, 0, 0, 0, 0, 0, 0}, __LINE__);
}

TEST_F(ZkGearInTest, BadInputsAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    void (*set)(MC_ZK_GearIn_typ&, mc::McObj&);
    uint16_t error;
  };
  const Case cases[] = {
      {"denominator 0", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.RatioDenominator = 0; }, 29217},
      {"denominator < 0", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.RatioDenominator = -3; }, 29217},
      {"options 8", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.CouplingOptions = 8; }, 29217},
      {"jolt 10.5", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.JoltTime = 10.5f; }, 29217},
      {"jolt < 0", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.JoltTime = -0.1f; }, 29217},
      {"jolt NaN", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.JoltTime = kNaN; }, 29217},
      {"jolt inf", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.JoltTime = kInf; }, 29217},
      {"acceleration NaN", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.Acceleration = kNaN; }, 29217},
      {"deceleration inf", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.Deceleration = kInf; }, 29217},
      {"deceleration beyond the drive units",
       [](MC_ZK_GearIn_typ& g, mc::McObj& s) {
         s.units_factor = 1000;
         g.Deceleration = 3e38f;
       },
       29217},
      {"master speed NaN", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.MasterMaxVelocity = kNaN; },
       29217},
      {"master speed < 0", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.MasterMaxVelocity = -1.0f; },
       29217},
      {"no master", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.Master = nullptr; }, 29200},
      {"no slave", [](MC_ZK_GearIn_typ& g, mc::McObj&) { g.Slave = nullptr; }, 29200},
      {"slave in a gear coupling", [](MC_ZK_GearIn_typ&, mc::McObj& s) { s.PLCopenAxisState = kGear; },
       29238},
      {"slave in Errorstop", [](MC_ZK_GearIn_typ&, mc::McObj& s) { s.PLCopenAxisState = 1024; },
       29238},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    g_ = MC_ZK_GearIn_typ{};
    g_.Master = b_.virt();
    g_.Slave = b_.real();
    g_.RatioNumerator = 2;
    g_.RatioDenominator = 3;
    slave()->PLCopenAxisState = 512;
    slave()->units_factor = 1;
    k.set(g_, *slave());
    const uint16_t state = slave()->PLCopenAxisState;
    b_.clear_actions();
    g_.Execute = 1;
    call();
    expect({0, 0, 0, 0, 1, 0, k.error}, __LINE__);
    // Nothing went to a drive, and the slave does not move for it.
    EXPECT_TRUE(b_.actions().empty());
    EXPECT_EQ(slave()->PLCopenAxisState, state);
    EXPECT_EQ(slave()->owner_fb, 0);
    g_.Execute = 0;
    call();
    expect({0, 0, 0, 0, 0, 0, 0}, __LINE__);
  }
}

}  // namespace
