// MC_ZK_SetHardwareInputs and MC_ZK_Simulation on the block bench: the
// force value written once per change (and once at the enable), Written
// for one call, a refused write; the simulation modes with their
// admissions and the axis-structure flags each one ends on.
#include <gtest/gtest.h>

#include <vector>

#include "block_bench.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_hw_inputs.h"
#include "mc_simulation.h"

namespace {

using fixtures::BenchAction;
using fixtures::BlockBench;

constexpr uint16_t kWrite = 264;
constexpr uint32_t kInitError = 111;  // the manager's command-record flags
constexpr uint32_t kSimDone = 112;

class HwInputsTest : public ::testing::Test {
 protected:
  HwInputsTest() { p_.Axis = b_.real(); }
  std::vector<BenchAction> writes() { return b_.actions(165, kWrite); }
  // The force value of the write the drive is asked for.
  uint8_t sent() { return *static_cast<uint8_t*>(b_.real()->request.data); }

  BlockBench b_;
  MC_ZK_SetHardwareInputs_typ p_{};
};

TEST_F(HwInputsTest, TheForceValueIsWrittenAtTheEnableAndOnEachChangeOnly) {
  p_.Enable = 1;
  MC_ZK_SetHardwareInputs(&p_);
  ASSERT_EQ(writes().size(), 1u);  // all inputs FALSE: 0 is written once
  EXPECT_EQ(writes()[0].requested_par_id, 185);
  EXPECT_EQ(writes()[0].fb, 108);
  EXPECT_EQ(sent(), 0);
  EXPECT_EQ(p_.Valid, 1);
  EXPECT_EQ(p_.Busy, 1);
  EXPECT_EQ(BlockBench::obj(b_.real())->par_list_lock, 1);  // held until the answer
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(p_.Written, 0);
  BlockBench::answer_write(b_.real(), true);
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(p_.Written, 1);
  EXPECT_EQ(BlockBench::obj(b_.real())->par_list_lock, 0);
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(p_.Written, 0);  // one call only
  EXPECT_EQ(writes().size(), 1u);  // unchanged inputs write nothing

  p_.Trigger2 = 1;
  MC_ZK_SetHardwareInputs(&p_);
  ASSERT_EQ(writes().size(), 2u);
  EXPECT_EQ(sent(), 16);
  BlockBench::answer_write(b_.real(), true);
  MC_ZK_SetHardwareInputs(&p_);

  // A BOOL byte other than 0 or 1 counts as TRUE and sets its own bit only.
  p_.ReferenceSwitch = 2;
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(sent(), 17);
  BlockBench::answer_write(b_.real(), true);
  MC_ZK_SetHardwareInputs(&p_);
  p_.ReferenceSwitch = 1;  // the same input state: nothing to write
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(writes().size(), 3u);

  // Disabled: the outputs go, nothing is written; enabled again: written.
  p_.Enable = 0;
  p_.Trigger1 = 1;
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(p_.Valid + p_.Busy + p_.Error + p_.Written, 0);
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(writes().size(), 3u);
  p_.Enable = 1;
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(writes().size(), 4u);
  EXPECT_EQ(sent(), 1 | 8 | 16);
}

TEST_F(HwInputsTest, ARefusedWriteIs29226AndFreesTheList) {
  p_.Enable = 1;
  MC_ZK_SetHardwareInputs(&p_);
  BlockBench::answer_write(b_.real(), false);
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(p_.Error, 1);
  EXPECT_EQ(p_.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
  EXPECT_EQ(p_.Valid, 0);
  EXPECT_EQ(BlockBench::obj(b_.real())->par_list_lock, 0);
  p_.Enable = 0;
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(p_.Error, 0);
  EXPECT_EQ(p_.ErrorID, 0);
}

TEST_F(HwInputsTest, ABusyListOrARetriedActionWaitsWithoutError) {
  BlockBench::obj(b_.real())->par_list.transferred = 0;
  p_.Enable = 1;
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_TRUE(writes().empty());
  BlockBench::obj(b_.real())->par_list.transferred = 1;
  b_.answer(165, kWrite, 1);
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(BlockBench::obj(b_.real())->par_list_lock, 0);
  MC_ZK_SetHardwareInputs(&p_);
  EXPECT_EQ(writes().size(), 2u);
  EXPECT_EQ(p_.Error, 0);
}

TEST_F(HwInputsTest, AVirtualOrInvalidAxisIsRefused) {
  MOVIQAXIS_typ foreign{};
  const struct {
    MOVIQAXIS_typ* axis;
    bool virtual_axis;
  } cases[] = {{b_.virt(), true}, {nullptr, false}, {&foreign, false}};
  for (const auto& c : cases) {
    MC_ZK_SetHardwareInputs_typ p{};
    p.Axis = c.axis;
    p.Enable = 1;
    MC_ZK_SetHardwareInputs(&p);
    EXPECT_EQ(p.Error, 1);
    if (c.virtual_axis) {
      EXPECT_EQ(p.ErrorID, mc::mcERR_AXIS_TYPE);
    }
  }
  EXPECT_TRUE(writes().empty());
}

// ---- MC_ZK_Simulation ----

class SimulationTest : public ::testing::Test {
 protected:
  SimulationTest() { s_.Axis = b_.real(); }
  void run(uint16_t mode) {
    s_.Mode = mode;
    s_.Execute = 1;
    MC_ZK_Simulation(&s_);
  }
  uint8_t* data() { return BlockBench::data(b_.real()); }

  BlockBench b_;
  MC_ZK_Simulation_typ s_{};
};

struct ModeCase {
  uint16_t mode;
  uint8_t sim_on;           // the axis structure's flags when the drive is there
  uint8_t sim_initialised;
  uint16_t obj_mode;        // the axis object's simulation mode afterwards
};

class SimulationModes : public SimulationTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SimulationModes, EndsDoneOnTheFlagsOfItsMode) {
  const ModeCase& c = GetParam();
  b_.real()->sim_on = c.sim_on == 1 ? 0 : 1;  // the drive is not there yet
  run(c.mode);
  ASSERT_EQ(b_.actions(150, c.mode).size(), 1u) << s_.ErrorID;
  EXPECT_EQ(b_.actions(150, c.mode)[0].fb, 71);
  EXPECT_EQ(BlockBench::obj(b_.real())->sim_mode, c.obj_mode);
  MC_ZK_Simulation(&s_);
  EXPECT_EQ(s_.Busy, 1);
  data()[kSimDone] = 1;  // the manager's command has ended
  MC_ZK_Simulation(&s_);
  EXPECT_EQ(s_.Done, 0);  // the axis structure does not show it yet
  b_.real()->sim_on = c.sim_on;
  b_.real()->sim_initialised = c.sim_initialised;
  MC_ZK_Simulation(&s_);
  EXPECT_EQ(s_.Done, 1);
  EXPECT_EQ(s_.Busy, 0);
  MC_ZK_Simulation(&s_);
  EXPECT_EQ(s_.Done, 1);  // held while Execute stays TRUE
  s_.Execute = 0;
  MC_ZK_Simulation(&s_);
  EXPECT_EQ(s_.Done, 0);
  EXPECT_EQ(b_.actions().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimulationModes,
                         ::testing::Values(ModeCase{258, 1, 0, 258}, ModeCase{259, 0, 0, 0},
                                           ModeCase{512, 0, 1, 0}, ModeCase{770, 1, 1, 0},
                                           ModeCase{265, 0, 1, 0}, ModeCase{1282, 1, 0, 1282}));

TEST_F(SimulationTest, SimulationOffWhenItIsOffIsDoneAtOnceWithoutAnAction) {
  b_.real()->sim_on = 0;
  run(259);
  EXPECT_EQ(s_.Done, 1);
  EXPECT_TRUE(b_.actions().empty());
  EXPECT_EQ(b_.traces().back().event, mc::McTraceFbExecuted);
}

TEST_F(SimulationTest, TheModeAndTheAxisStateAreChecked) {
  const struct {
    uint16_t mode;
    uint16_t state;
    int8_t hw_kind;
    uint16_t error;
  } cases[] = {
      {258, mc::mcSTATE_STANDSTILL, 0, mc::mcERR_AXIS_STATE},
      {265, mc::mcSTATE_STANDSTILL, 0, 0},  // any state
      {265, mc::mcSTATE_ERRORSTOP, 0, 0},
      {1000, mc::mcSTATE_DISABLED, 0, mc::mcERR_INVALID_INPUT},
      {0, mc::mcSTATE_DISABLED, 0, mc::mcERR_INVALID_INPUT},
      {1282, mc::mcSTATE_DISABLED, static_cast<int8_t>(128), mc::mcERR_INVALID_INPUT},
      {1282, mc::mcSTATE_DISABLED, 12, 0},
  };
  for (const auto& c : cases) {
    MC_ZK_Simulation_typ s{};
    s.Axis = b_.real();
    s.Mode = c.mode;
    s.Execute = 1;
    BlockBench::obj(b_.real())->PLCopenAxisState = c.state;
    b_.real()->hw_kind = c.hw_kind;
    MC_ZK_Simulation(&s);
    EXPECT_EQ(s.ErrorID, c.error) << c.mode << " in " << c.state;
    EXPECT_EQ(s.Busy, c.error == 0 ? 1 : 0);
  }
  MC_ZK_Simulation_typ v{};
  v.Axis = b_.virt();
  v.Mode = 258;
  v.Execute = 1;
  MC_ZK_Simulation(&v);
  EXPECT_EQ(v.ErrorID, mc::mcERR_AXIS_TYPE);
}

TEST_F(SimulationTest, ACommandThatTheDriveRefusedIs29226) {
  run(1282);
  data()[kInitError] = 1;
  MC_ZK_Simulation(&s_);
  EXPECT_EQ(s_.Error, 1);
  EXPECT_EQ(s_.ErrorID, mc::mcERR_DRIVE_ERRORSTOP);
  EXPECT_EQ(s_.Busy, 0);
  s_.Execute = 0;
  MC_ZK_Simulation(&s_);
  EXPECT_EQ(s_.Error, 0);
  EXPECT_EQ(s_.ErrorID, 0);
}

TEST_F(SimulationTest, ABusyManagerIsAskedAgainNextCall) {
  b_.real()->sim_on = 1;
  b_.answer(150, 259, 1);
  run(259);
  EXPECT_EQ(s_.State, mc::mcSIMB_SEND);
  MC_ZK_Simulation(&s_);
  EXPECT_EQ(s_.State, mc::mcSIMB_WAIT_COMMAND);
  EXPECT_EQ(b_.actions(150, 259).size(), 2u);
}

}  // namespace
