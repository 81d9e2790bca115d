// The prologue and epilogue of a repeated basis initialisation on one
// module record: which modules take part and how long they are waited for,
// which stay operational, what the epilogue gives back; and a first basis
// initialisation that cannot run at all because of a manager error.
#include "basis_init.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "moviq/nc_constants.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "net_phase.h"

namespace {

using fixtures::NcListFixture;

// Values of ni_step: the prologue sets the first, and the tests write the second by hand in place
// of the cyclic network-init function.
constexpr uint16_t kStopping = 1000;
constexpr uint16_t kStopped = 1200;

class BasisInitModule : public ::testing::Test {
 protected:
  // The epilogue's restart delay of 500 ms becomes 5 * 11 = 55 cycles with this factor, which is
  // the ni_wait expected further down.
  BasisInitModule() { module()->cycles_100ms = 11; }
  NcModRecord* module() { return fx_.module(0); }
  NcListFixture fx_{{{}}};
};

struct PrologueCase {
  const char* name;
  uint8_t target;
  uint8_t operational;
  uint8_t init_error;
  uint8_t excluded;
  // Preset of keep_operational. Set together with excluded it lets the module take part, where
  // excluded alone keeps it out.
  uint8_t keep;
  // Expected after the first call.
  uint8_t answer;
  // Goes with the answer in every row: 1 for a module that takes part, 128 for one that stays out.
  uint8_t prologue_state;
  uint8_t keep_after;
};

// The first two rows differ in the target alone: an operational module is initialised anew for 9
// and kept for 8. The third shows that 8 keeps nothing that was not operational before.
const PrologueCase kPrologueCases[] = {
    {"all_modules_take_part", ncMAN_REPEAT_INIT_9, 1, 0, 0, 0, 1, 1, 0},
    {"operational_kept_for_8", ncMAN_REPEAT_INIT_8, 1, 0, 0, 0, 1, 1, 1},
    {"not_operational_reinitialised_for_8", ncMAN_REPEAT_INIT_8, 0, 0, 0, 0, 1, 1, 0},
    {"failed_module_stays_out", ncMAN_REPEAT_INIT_9, 0, 1, 0, 0, 0, 128, 0},
    {"excluded_module_stays_out", ncMAN_REPEAT_INIT_9, 0, 0, 1, 0, 0, 128, 0},
    {"excluded_but_kept_takes_part", ncMAN_REPEAT_INIT_9, 0, 0, 1, 1, 1, 1, 1},
};

class Prologue : public BasisInitModule, public ::testing::WithParamInterface<PrologueCase> {};

TEST_P(Prologue, DecidesWhetherTheModuleTakesPart) {
  const PrologueCase& c = GetParam();
  NcModRecord* m = module();
  m->startup.operational = c.operational;
  m->startup.init_error = c.init_error;
  m->startup.init_excluded = c.excluded;
  m->keep_operational = c.keep;
  // Seeded with an error so that the check for 0 below proves the prologue cleared the record.
  m->startup.init_err_rec = {0, 32014, 1};
  m->net_phase = ncNET_PHASE_OPERATIONAL;
  EXPECT_EQ(man::BasisInitPrologue(m, c.target), c.answer);
  EXPECT_EQ(m->prologue_state, c.prologue_state);
  EXPECT_EQ(m->keep_operational, c.keep_after);
  if (c.answer == 0) {
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL);  // untouched
    EXPECT_EQ(man::BasisInitPrologue(m, c.target), 0);
    return;
  }
  // Taking part: a clean working record, the commands being stopped.
  EXPECT_EQ(m->startup.init_err_rec.error, 0);
  EXPECT_EQ(m->ni_step, kStopping);
  EXPECT_EQ(m->net_phase, ncNET_PHASE_CONFIGURED);
  // A kept module is excluded from the initialisation that follows, so both flags must end up
  // equal, also where init_excluded was 0 before the call.
  EXPECT_EQ(m->startup.init_excluded, c.keep_after);
  // Waited for until the cyclic network-init function reports them stopped.
  EXPECT_EQ(man::BasisInitPrologue(m, c.target), 1);
  // Plays the part of the cyclic function. Until ni_step holds this value the prologue answers 1,
  // and the caller has to go on calling.
  m->ni_step = kStopped;
  EXPECT_EQ(man::BasisInitPrologue(m, c.target), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Prologue, ::testing::ValuesIn(kPrologueCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Target 8 and an operational module make the prologue set the keep flag and lower the phase to
// configured; the epilogue has to undo both and clear the exclusion as well.
TEST_F(BasisInitModule, EpilogueOfARepetitionReturnsTheKeptModuleToPhase90) {
  NcModRecord* m = module();
  m->startup.operational = 1;
  ASSERT_EQ(man::BasisInitPrologue(m, ncMAN_REPEAT_INIT_8), 1);
  m->ni_step = kStopped;
  man::BasisInitEpilogue(fx_.list(), ncMAN_REPEAT_INIT_8);
  EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL);
  EXPECT_EQ(m->startup.operational, 1);
  EXPECT_EQ(m->keep_operational, 0);
  EXPECT_EQ(m->startup.init_excluded, 0);
  EXPECT_EQ(m->prologue_state, man::ncPROLOGUE_IDLE);
  // The cyclic network-init function starts again after 500 ms.
  EXPECT_EQ(m->ni_step, 0);
  EXPECT_EQ(m->ni_wait, 55u);
}

TEST_F(BasisInitModule, EpilogueLeavesAModuleOutsideThePrologueAlone) {
  NcModRecord* m = module();
  m->startup.init_error = 1;
  ASSERT_EQ(man::BasisInitPrologue(m, ncMAN_REPEAT_INIT_9), 0);
  // Step and phase get values the epilogue would have to overwrite if it treated this module as a
  // participant; just the prologue state may change.
  m->ni_step = 310;
  m->net_phase = ncNET_PHASE_DOWN;
  man::BasisInitEpilogue(fx_.list(), ncMAN_REPEAT_INIT_9);
  EXPECT_EQ(m->ni_step, 310);
  EXPECT_EQ(m->net_phase, ncNET_PHASE_DOWN);
  EXPECT_EQ(m->prologue_state, man::ncPROLOGUE_IDLE);
}

// No prologue runs here. The flags and the lock are set as the action would leave them, and the
// epilogue must release them even for a first initialisation, with the phase falling from boot to
// down.
TEST_F(BasisInitModule, EpilogueReleasesAModuleSwitchedOffByTheAction) {
  NcModRecord* m = module();
  m->netinit_excluded = 1;
  m->startup.init_excluded = 1;
  m->acyc.lock = 1;
  m->net_phase = ncNET_PHASE_BOOT;
  man::BasisInitEpilogue(fx_.list(), ncMAN_INIT_REQUESTED);
  EXPECT_EQ(m->netinit_excluded, 0);
  EXPECT_EQ(m->startup.init_excluded, 0);
  EXPECT_EQ(m->acyc.lock, 0);
  EXPECT_EQ(m->net_phase, ncNET_PHASE_DOWN);
}

TEST_F(BasisInitModule, AManagerErrorStopsTheRunBeforeAnyDriveStep) {
  NcModRecord* m = module();
  // Set on the list, not on the module, so the run has to look at it before it touches a module
  // record.
  fx_.list()->man_error = 32230;
  m->net_phase = ncNET_PHASE_CONFIGURED;
  man::BasisInitExecute(fx_.list(), ncMAN_INIT_REQUESTED);
  EXPECT_EQ(m->net_phase, ncNET_PHASE_CONFIGURED);
  EXPECT_EQ(m->ni_step_reached, 0);
  // The manager error is not copied into the module's own error record.
  EXPECT_EQ(m->basis_init_error.error, 0);
}

}  // namespace
