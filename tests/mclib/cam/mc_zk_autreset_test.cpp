// MC_ZK_ResetAutPar and MC_ZK_ReadAutPosition on the block bench: the reset
// entries for each combination of global and state index and the ones
// refused, the axis states it refuses, the shadow set to the default image
// before the transfer, CamAutDataFB; the set position read in user units on
// a linear and on a modulo axis, and a refused read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_bench.h"
#include "mc_camaut.h"
#include "mc_zk_autreset.h"

namespace {

using fixtures::BlockBench;
using fixtures::ListOutcome;

// Subject and action under which the bench records a parameter list; lists() filters by this pair.
constexpr uint16_t kParList = 567;
constexpr uint16_t kLibWrite = 2560;
constexpr uint16_t kReset = 194;  // role 95 of the real axis

// The default indexes reset the global part alone: 0 selects it, and 253 as the state index means
// no state. Tests that need another combination set it before raising Execute.
class ResetAutPar : public ::testing::Test {
 protected:
  ResetAutPar() {
    p_.Axis = b_.real();
    p_.GlobalIndex = 0;
    p_.StateIndex = 253;
  }
  mc::McObj* obj() { return BlockBench::obj(b_.real()); }
  void call() { MC_ZK_ResetAutPar(&p_); }
  std::vector<fixtures::BenchAction> lists() const { return b_.actions(kParList, kLibWrite); }
  BlockBench b_;
  MC_ZK_ResetAutPar_typ p_{};
};

// One combination of indexes with the reset values expected in the list, in sending order.
struct IndexCase {
  uint8_t global;
  uint8_t state;
  std::vector<uint8_t> entries;  // values of role 95; empty: refused with 29217
};

class ResetAutParIndexes : public ResetAutPar, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(ResetAutParIndexes, SendTheirResetEntriesOrAreRefused) {
  const IndexCase& c = GetParam();
  p_.GlobalIndex = c.global;
  p_.StateIndex = c.state;
  p_.Execute = 1;
  call();
  // A refused combination must end in the same call and leave no action of any kind on the bench,
  // so the rest of the test does not apply to it.
  if (c.entries.empty()) {
    EXPECT_EQ(p_.Error, 1);
    EXPECT_EQ(p_.ErrorID, 29217);
    EXPECT_TRUE(b_.actions().empty());
    return;
  }
  ASSERT_EQ(lists().size(), 1u);
  const fixtures::BenchAction l = lists()[0];
  EXPECT_EQ(l.format, 254);
  EXPECT_EQ(l.flags, 0x8000);
  EXPECT_EQ(l.fb, 136);
  ASSERT_EQ(l.entries.size(), c.entries.size());
  for (size_t i = 0; i < c.entries.size(); ++i) {
    EXPECT_EQ(l.entries[i].par_id, kReset);
    EXPECT_EQ(l.entries[i].value[0], c.entries[i]) << i;
  }
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.Done, 1);
  EXPECT_EQ(p_.Busy, 0);
  EXPECT_EQ(p_.Step, 30);
}

// The global part as 255, followed by states 0 to 14, which makes 16 entries in one list.
std::vector<uint8_t> all_states_after_global() {
  std::vector<uint8_t> v{255};
  for (uint8_t s = 0; s < 15; ++s) v.push_back(s);
  return v;
}

// Value 255 in an entry resets the global part, a value up to 14 that state. As an input, 253
// leaves a part out, and 255 as StateIndex selects every state. So {0, 14} sends 255 and 14, while
// {253, 253} selects nothing and is refused, as are 15, 252 and 254 as a state.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResetAutParIndexes,
    ::testing::Values(IndexCase{0, 253, {255}}, IndexCase{0, 255, all_states_after_global()},
                      IndexCase{253, 4, {4}}, IndexCase{0, 14, {255, 14}},
                      IndexCase{253, 253, {}}, IndexCase{1, 253, {}}, IndexCase{0, 15, {}},
                      IndexCase{253, 252, {}}, IndexCase{0, 254, {}}),
    [](const auto& c) {
      return "G" + std::to_string(c.param.global) + "S" + std::to_string(c.param.state);
    });

// Execute falls after each refusal, which clears the error and gives the next state a new edge.
// State 2053 lies inside the refused range from 2048 to 2303 and still passes, so the exception
// cannot be reduced to a simple limit.
TEST_F(ResetAutPar, RefusedInSynchronizedMotionExceptCyclicPositionMode) {
  for (const uint16_t state : {2048, 2049, 2050, 2051, 2303}) {
    SCOPED_TRACE(state);
    obj()->PLCopenAxisState = state;
    p_.Execute = 1;
    call();
    EXPECT_EQ(p_.ErrorID, 29238);
    EXPECT_EQ(b_.traces().back().event, 65470);
    EXPECT_EQ(b_.traces().back().fb, 136);
    p_.Execute = 0;
    call();
    EXPECT_EQ(p_.Error, 0);
  }
  EXPECT_TRUE(b_.actions().empty());
  obj()->PLCopenAxisState = 2053;
  p_.Execute = 1;
  call();
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(lists().size(), 1u);
}

// Every shadow field checked starts with a value that differs from the default, so the comparison
// can only succeed if the block wrote it. State 4 is not selected and keeps its 98.
TEST_F(ResetAutPar, SetsTheShadowBeforeTheTransferWithoutTheAxisLimits) {
  const mc::CamAutParShadow image = mc::camaut_default_image();
  mc::CamAutParShadow& sh = obj()->cam_shadow;
  sh.state[3].max_slave_vel = 5000.0f;  // an axis limit
  sh.global.start_state = 7;
  sh.state[3].slave_factor = 99;
  sh.state[4].slave_factor = 98;
  // Another block's number, to show that the reset takes over the origin of the data as soon as
  // the list is sent.
  obj()->CamAutDataFB = 76;
  p_.StateIndex = 3;
  p_.Execute = 1;
  call();
  ASSERT_EQ(lists().size(), 1u);
  // Before the drive answered.
  EXPECT_EQ(std::memcmp(&sh.global, &image.global, sizeof sh.global), 0);
  EXPECT_EQ(std::memcmp(&sh.state[3], &image.state[3], sizeof sh.state[3]), 0);
  EXPECT_EQ(sh.state[3].max_slave_vel, 0.0f);
  EXPECT_EQ(sh.state[4].slave_factor, 98);  // not reset
  EXPECT_EQ(obj()->CamAutDataFB, 136);
  b_.complete_list(b_.real(), ListOutcome::kDone);
  call();
  EXPECT_EQ(p_.Done, 1);
  EXPECT_EQ(obj()->CamAutDataFB, 136);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

// The shadow is not rolled back: start_state was 7, becomes 0 when the list is sent and stays 0
// although the drive reports an error.
TEST_F(ResetAutPar, AResetTheDriveRefusesEndsIn29217AndKeepsTheDefaults) {
  obj()->cam_shadow.global.start_state = 7;
  p_.Execute = 1;
  call();
  ASSERT_EQ(lists().size(), 1u);
  b_.complete_list(b_.real(), ListOutcome::kError);
  call();
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, 29217);
  EXPECT_EQ(obj()->cam_shadow.global.start_state, 0);
  EXPECT_EQ(obj()->par_list_lock, 0);
}

// Two reasons to wait, neither of them an error. Before the start-up is done nothing is sent. When
// the manager cannot take the list, both locks are given back and the next call sends it again, so
// two lists are recorded and the second has result 0.
TEST_F(ResetAutPar, WaitsForTheAxisStartUpAndAFreeList) {
  obj()->startup_done = 0;
  p_.Execute = 1;
  call();
  call();
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_TRUE(b_.actions().empty());
  obj()->startup_done = 1;
  b_.answer(kParList, kLibWrite, 1);  // the manager cannot take the list yet
  call();
  EXPECT_EQ(obj()->par_list_lock, 0);
  EXPECT_EQ(obj()->obj_lock, 0);
  call();
  ASSERT_EQ(lists().size(), 2u);
  EXPECT_EQ(lists()[1].result, 0);
  EXPECT_EQ(p_.Busy, 1);
}

// Needs no fixture, since the value-initialized parameters already hold a null axis.
TEST(ResetAutParNoAxis, ANullAxisIsRefused) {
  BlockBench b;
  MC_ZK_ResetAutPar_typ p{};
  p.Execute = 1;
  MC_ZK_ResetAutPar(&p);
  EXPECT_EQ(p.ErrorID, 29200);
}

// ---- MC_ZK_ReadAutPosition ----

constexpr uint16_t kService = 165;

// The options are passed on to the bench, so a derived fixture can run the same read on another
// kind of axis.
class ReadAutPosition : public ::testing::Test {
 protected:
  explicit ReadAutPosition(const fixtures::BenchOptions& o = {}) : b_(o) { p_.Axis = b_.real(); }
  void call() { MC_ZK_ReadAutPosition(&p_); }
  // Executes until the read is asked for; then the drive answers.
  void read(int32_t raw) {
    // Expects exactly one read request on record, so a test that reads twice has to clear the
    // actions in between. Position must stay 0 until the drive has answered.
    p_.Execute = 1;
    call();
    ASSERT_EQ(b_.actions(kService, 265).size(), 1u);
    EXPECT_EQ(b_.actions(kService, 265)[0].requested_par_id, 771);
    EXPECT_EQ(b_.actions(kService, 265)[0].fb, 75);
    EXPECT_EQ(p_.Busy, 1);
    EXPECT_EQ(p_.Position, 0.0f);
    b_.answer_read(b_.real(), raw);
    call();
  }
  BlockBench b_;
  MC_ZK_ReadAutPosition_typ p_{};
};

// A period of 360 drive units at factor 4 is 90 user units.
fixtures::BenchOptions modulo_options() {
  fixtures::BenchOptions o;
  o.period = 360;
  o.factor = 4;
  return o;
}

class ReadAutPositionModulo : public ReadAutPosition {
 protected:
  ReadAutPositionModulo() : ReadAutPosition(modulo_options()) {}
};

// The offset 720 is two whole periods. -10 + 360 = 350 drive units, which is 87.5 in user units.
TEST_F(ReadAutPositionModulo, IsReducedToThePeriodFromTheWholePeriodBase) {
  BlockBench::obj(b_.real())->modulo.act_period_offset = 720;
  read(710);  // 710 - 720 = -10: 350 in the period
  EXPECT_EQ(p_.Done, 1);
  EXPECT_EQ(p_.RawValue, 710);
  EXPECT_FLOAT_EQ(p_.Position, 350.0f / 4.0f);
  call();
  EXPECT_EQ(p_.Done, 1);  // while Execute stays TRUE
  EXPECT_FLOAT_EQ(p_.Position, 87.5f);
  p_.Execute = 0;
  call();
  EXPECT_EQ(p_.Done, 0);
  EXPECT_EQ(p_.Position, 0.0f);
  // Beyond the next period.
  p_.Execute = 1;
  b_.clear_actions();
  // 720 + 1080 + 5 = 1805; less the offset that is 1085, and three whole periods of 360 leave 5,
  // so 1.25 in user units.
  read(720 + 3 * 360 + 5);
  EXPECT_FLOAT_EQ(p_.Position, 5.0f / 4.0f);
}

// Without a period nothing is reduced and a negative value keeps its sign. The list lock must be
// free again after the read.
TEST_F(ReadAutPosition, OnALinearAxisIsTheValueInUserUnits) {
  read(-1234);
  EXPECT_EQ(p_.Done, 1);
  EXPECT_FLOAT_EQ(p_.Position, -1234.0f);
  EXPECT_EQ(BlockBench::obj(b_.real())->par_list_lock, 0);
}

// A failed read leaves Position at 0, gives the list lock back, and keeps its error until Execute
// falls.
TEST_F(ReadAutPosition, ARefusedReadEndsIn29226WithoutAPosition) {
  p_.Execute = 1;
  call();
  b_.answer_service(b_.real(), 0xFFFF);
  call();
  EXPECT_EQ(p_.Done, 0);
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, 29226);
  EXPECT_EQ(p_.Position, 0.0f);
  EXPECT_EQ(b_.traces().back().event, 65470);
  EXPECT_EQ(b_.traces().back().fb, 75);
  EXPECT_EQ(BlockBench::obj(b_.real())->par_list_lock, 0);
  p_.Execute = 0;
  call();
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.ErrorID, 0);
}

// Without Execute a valid axis causes no action. The null axis is reported only once Execute
// rises.
TEST_F(ReadAutPosition, QuietWithoutExecuteAndRefusesANullAxis) {
  call();
  EXPECT_TRUE(b_.actions().empty());
  p_.Axis = nullptr;
  p_.Execute = 1;
  call();
  EXPECT_EQ(p_.ErrorID, 29200);
  EXPECT_EQ(p_.Position, 0.0f);
}

}  // namespace
