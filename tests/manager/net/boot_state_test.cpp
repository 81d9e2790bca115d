// The boot states of drives on POWERLINK nodes, against a drive double on
// the stack's acyclic channel: the read with its node waits, time-outs and
// retry pause, the reset and the operating-system start of one drive and of
// all drives (last module first), drives that reset before they answer or
// never reach the state asked for, and the checks that follow. Every wait
// runs in simulated time.
#include "boot_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "net_phase.h"
#include "oz/plk.h"
#include "oz/vc.h"
#include "plk_acyc_drive.h"
#include "plk_binding.h"
#include "trace_entries.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;

constexpr uint32_t kAcycTimeoutTicks = 30;

uint16_t node_info(const char* /*name*/, PlNodeInfo* /*info*/) { return 0; }

// Fixture with three modules, each with its own drive double, so that order and exclusion can be
// checked across modules. The accessors default to module 0, which the tests of a single drive
// use.
class BootState : public ::testing::Test {
 protected:
  BootState() {
    for (uint32_t i = 0; i < 3; ++i) {
      NcModRecord* m = fx_.module(i);
      m->acyc.timeout = kAcycTimeoutTicks;
      m->startup.plk_protocol = 2;
      // Errors are read back from the axis objects, so each axis gets its entry before the first
      // test step.
      fx_.add_depl(fx_.object(i, ncAXIS, 0), "");
    }
    // infos() and the checks for untraced polls evaluate the trace, which has to be recording from
    // the start.
    reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16)->enabled = 1;
  }
  NcModRecord* module(uint32_t i = 0) { return fx_.module(i); }
  fixtures::PlkDrive& drive(uint32_t i = 0) { return drives_.drive(i); }
  std::vector<uint16_t> par_ids(uint32_t i = 0) { return drive(i).par_ids(); }
  std::vector<NcErrRecord> errors(uint32_t i = 0) {
    return fixtures::error_list(fx_.object(i, ncAXIS, 0));
  }
  // Information entries of module i with id `id`: their first values.
  std::vector<uint16_t> infos(uint16_t id, uint32_t i = 0) {
    std::vector<uint16_t> out;
    for (const fixtures::TraceEntry& t : fixtures::trace_entries(fx_.list())) {
      if (t.tag == module(i)->trace_ids[ncTRID_INFO] && moviq::get_u16le(t.data.data()) == id) {
        out.push_back(moviq::get_u16le(t.data.data() + 2));
      }
    }
    return out;
  }
  uint32_t ticks_since(uint32_t start) { return man::nc_ticks_now() - start; }

  oz::Controller vc_;  // the simulated clock
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}, FixtureModule{0x8001, 3, 0},
                     FixtureModule{0x8001, 4, 0}}};
  // Built from the list, so it has to be declared after the fixture that owns it.
  fixtures::PlkDrives drives_{fx_.list()};
  NcErrRecord error_{};
};

// ---- reading ----

TEST_F(BootState, TheReadTracesTheNodeAndStoresTheBootState) {
  drive().boot_state = 16;
  EXPECT_EQ(man::ReadBootState_WithLoop(module(), &error_, man::ncBOOT_TIMEOUT_TICKS), 0);
  EXPECT_EQ(module()->boot_state, 16);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{1052}));
  EXPECT_EQ(infos(0xFFB9), (std::vector<uint16_t>{5}));
  // Comparing the whole vector also proves that the node was traced no second time.
  EXPECT_EQ(infos(0xFFB0), (std::vector<uint16_t>{0x0203}));  // the node value, once
}

TEST_F(BootState, ANodeTheLibraryDoesNotKnowFailsAtOnce) {
  drive().state_before = drive().state_after = PLK_STATE_NOT_EXISTING;
  // With the lookup available the missing node is an immediate error, 32225, and no request is
  // sent. Without it the same node state is waited on until 32280, as the next test shows.
  fx_.list()->plk_functions[man::ncPLK_GET_NODE_INFO] = reinterpret_cast<void*>(&node_info);
  const uint32_t start = man::nc_ticks_now();
  EXPECT_EQ(man::ReadBootStateStepFunction(module(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32225, 0}));
  EXPECT_EQ(ticks_since(start), 0u);
  EXPECT_TRUE(drive().requests.empty());
}

TEST_F(BootState, ANodeThatNeverCommunicatesTimesOutWith32280) {
  drive().state_before = drive().state_after = PLK_STATE_NOT_EXISTING;  // no plGetNodeInfo
  const uint32_t start = man::nc_ticks_now();
  EXPECT_EQ(man::ReadBootStateStepFunction(module(), &error_), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32280, 45}));
  // The limit has to be exceeded, not just reached; the five ticks above it leave room for the
  // interval at which the node state is polled.
  EXPECT_GT(ticks_since(start), man::ncBOOT_TIMEOUT_TICKS);
  EXPECT_LE(ticks_since(start), man::ncBOOT_TIMEOUT_TICKS + 5);
}

TEST_F(BootState, WhileTheNodeIsStartingTheReadWaitsWithoutTimeOut) {
  for (const uint16_t starting : {PLK_STATE_STARTING, PLK_STATE_PRE_OPERATIONAL}) {
    SCOPED_TRACE(starting);
    error_ = {};
    drive().state_before = starting;
    // The node leaves its starting state after three full time-outs. If the limit counted from the
    // start of the read, it would have failed long before.
    drive().state_until = man::nc_ticks_now() + 3 * man::ncBOOT_TIMEOUT_TICKS;
    const uint32_t start = man::nc_ticks_now();
    EXPECT_EQ(man::ReadBootState_WithLoop(module(), &error_, man::ncBOOT_TIMEOUT_TICKS), 0);
    EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
    EXPECT_GE(ticks_since(start), 3 * man::ncBOOT_TIMEOUT_TICKS);
    EXPECT_EQ(module()->boot_state, 32);
  }
}

TEST_F(BootState, AnErrorAnswerIsRetriedAfter3Seconds) {
  // Only the first read fails. The retry succeeds and must also clear the error the first one
  // left, or the caller would see a failure that is over.
  drive().failed_reads = 1;
  const uint32_t start = man::nc_ticks_now();
  EXPECT_EQ(man::ReadBootState_WithLoop(module(), &error_, man::ncBOOT_TIMEOUT_TICKS), 0);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{1052, 1052}));
  EXPECT_GE(ticks_since(start), man::ncBOOT_RETRY_PAUSE_TICKS);
  // The upper bound shows that one pause was made and not two.
  EXPECT_LT(ticks_since(start), man::ncBOOT_RETRY_PAUSE_TICKS + 10);
}

// Modules with an error record or an exclusion are not asked at all. The second half lifts both
// and lets drive 1 fail, to show that its failure stays in its own record and module 2 is still
// read.
TEST_F(BootState, TheReadOfAllModulesLeavesOutModulesInErrorAndTellsWhoAnswered) {
  module(1)->startup.init_err_rec = {0, 32017, 16};
  module(2)->startup.init_excluded = 1;
  drive(0).boot_state = 16;
  man::ReadBootStateAllNcMod(fx_.list(), man::ncBOOT_TIMEOUT_TICKS, man::ncBOOT_READ_ALL);
  EXPECT_EQ(module(0)->boot_state, 16);
  EXPECT_EQ(fx_.list()->startup.boot_answer_any, 1);
  EXPECT_TRUE(drive(1).requests.empty());
  EXPECT_TRUE(drive(2).requests.empty());
  // A drive that fails is marked for another try.
  module(1)->startup.init_err_rec = {};
  module(2)->startup.init_excluded = 0;
  drive(1).state_before = drive(1).state_after = PLK_STATE_NOT_EXISTING;
  man::ReadBootStateAllNcMod(fx_.list(), 100, man::ncBOOT_READ_ALL);
  // The info is 1 for the limit of 100 ticks passed here, as it is 45 for the regular limit.
  EXPECT_EQ(module(1)->startup.init_err_rec, (NcErrRecord{0, 32280, 1}));
  EXPECT_EQ(module(1)->startup.boot_retry, 1);
  EXPECT_EQ(module(2)->boot_state, 32);
}

// ---- changing ----

TEST_F(BootState, DrivesAreResetFromTheLastModuleToTheFirst) {
  man::ChangeBootStateAllNcMod(fx_.list(), man::ncBOOT_STATE_LOADER, 0, 1);
  // The numbers are 100 plus the module's index, so 102 is the last module.
  EXPECT_EQ(drives_.order(), (std::vector<uint32_t>{102, 101, 100}));
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(par_ids(i), (std::vector<uint16_t>{1050}));
    EXPECT_EQ(module(i)->net_phase, ncNET_PHASE_RESET);
    EXPECT_EQ(module(i)->startup.boot_change_requested, 1);
  }
  EXPECT_EQ(fx_.list()->startup.boot_change_any, 1);
  // The boot state is judged afterwards.
  man::ReadBootStateAllNcMod(fx_.list(), man::ncBOOT_TIMEOUT_TICKS, man::ncBOOT_READ_ASKED);
  man::TestBootStateAllNcMod(fx_.list(), man::ncBOOT_STATE_LOADER);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(module(i)->startup.boot_state_at_init, 16);
    EXPECT_EQ(module(i)->startup.init_err_rec, (NcErrRecord{0, 0, 0}));
  }
}

TEST_F(BootState, ADriveThatResetsBeforeAnsweringIsPolledUntraced) {
  // The reset is carried out but its write gets no answer. The failed write alone is therefore no
  // proof of failure; the read of 1052 that follows finds state 16 and the module counts as reset.
  drive().reset_silently = true;
  // The stored state decides, without asking the drive, so a stale value here would skip a reset
  // that is needed.
  module(1)->boot_state = 16;  // already there: skipped
  module(2)->startup.init_excluded = 1;
  man::ChangeBootStateAllNcMod(fx_.list(), man::ncBOOT_STATE_LOADER, 0, 1);
  EXPECT_EQ(par_ids(0), (std::vector<uint16_t>{1050, 1052}));
  EXPECT_TRUE(drive(1).requests.empty());
  EXPECT_EQ(module(0)->boot_state, 16);
  EXPECT_EQ(module(0)->net_phase, ncNET_PHASE_RESET);
  EXPECT_EQ(module(0)->startup.init_err_rec, (NcErrRecord{0, 0, 0}));
  // The poll is not traced as a request; its result is.
  EXPECT_EQ(infos(1052), (std::vector<uint16_t>{16}));
  uint32_t polls_traced = 0;
  for (const fixtures::TraceEntry& t : fixtures::trace_entries(fx_.list())) {
    if (t.tag == module()->trace_ids[ncTRID_2410 + 2]) ++polls_traced;
  }
  EXPECT_EQ(polls_traced, 0u);
}

// A drive that keeps failing the reset while it reports another state is
// given up 45 s after its first failed write, however often the write is
// sent again.
TEST_F(BootState, ADriveThatNeverReachesTheTargetIsGivenUpAfterTheTimeOut) {
  drive().reset_silently = true;
  // After each reset the drive reports 32 instead of 16, so every poll contradicts the target and
  // the write is sent again.
  drive().after_reset = 32;
  module()->startup.plk_protocol = 1;
  fx_.list()->startup.boot_delay = 1;
  // The other two are left out so that the elapsed time belongs to one drive.
  module(1)->startup.init_excluded = 1;
  module(2)->startup.init_excluded = 1;
  const uint32_t start = man::nc_ticks_now();
  man::ChangeBootStateAllNcMod(fx_.list(), man::ncBOOT_STATE_LOADER, 0, 1);
  EXPECT_GT(ticks_since(start), man::ncBOOT_TIMEOUT_TICKS);
  // A write and a poll begun just before the limit may each still use their 30 ticks, plus a
  // little for the pauses.
  EXPECT_LT(ticks_since(start), man::ncBOOT_TIMEOUT_TICKS + 2 * kAcycTimeoutTicks + 20);
  const std::vector<uint16_t> sent = par_ids();
  const auto resets = static_cast<uint32_t>(std::count(sent.begin(), sent.end(), 1050));
  EXPECT_GT(resets, 10u);
  // Every resend was announced as an informative entry.
  const std::vector<NcErrRecord> entered = errors();
  ASSERT_FALSE(entered.empty());
  EXPECT_EQ(entered[0], (NcErrRecord{0, 64002, 0}));
  man::TestBootStateAllNcMod(fx_.list(), man::ncBOOT_STATE_LOADER);
  // The info is the state the drive was found in, 32, not the one asked for.
  EXPECT_EQ(module()->startup.init_err_rec, (NcErrRecord{0, 32072, 32}));
}

// The start is written with 1051 and confirmed by a read of 1052. That read also updates the
// stored state, and the second call returns on it without a request: the count stays at two.
TEST_F(BootState, TheOperatingSystemStartOfOneDrive) {
  drive().boot_state = 16;
  EXPECT_EQ(man::ChangeBootState(module(), &error_, man::ncBOOT_STATE_OPERATING, 0, 1), 0);
  EXPECT_EQ(par_ids(), (std::vector<uint16_t>{1051, 1052}));
  EXPECT_EQ(drive().requests[0].data, (std::vector<uint8_t>{24, 0}));
  EXPECT_EQ(module()->net_phase, ncNET_PHASE_OS_START);
  EXPECT_EQ(module()->startup.boot_state32_reached, 1);
  // Already there: nothing is sent.
  EXPECT_EQ(man::ChangeBootState(module(), &error_, man::ncBOOT_STATE_OPERATING, 0, 1), 0);
  EXPECT_EQ(drive().requests.size(), 2u);
}

TEST_F(BootState, ADriveThatStaysInItsBootLoaderFailsWith32017) {
  drive().boot_state = 16;
  // The drive accepts the start but stays at 16, so the write succeeds and the confirming read has
  // to find the failure.
  drive().after_start = 16;
  EXPECT_EQ(man::ChangeBootState(module(), &error_, man::ncBOOT_STATE_OPERATING, 0, 1), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32017, 16}));
  EXPECT_EQ(module()->startup.boot_state32_reached, 0);
  // The opposite direction: a drive that comes out of the reset with 32 fails with 32072. In both
  // errors the info names the state really found.
  drive().after_reset = 32;
  error_ = {};
  EXPECT_EQ(man::ChangeBootState(module(), &error_, man::ncBOOT_STATE_LOADER, 0, 0), 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 32072, 32}));
}

TEST_F(BootState, AFinishedBurnNeedsAManualRestartUnlessResetsAreAllowed) {
  // The drive double and the module record are set alike, because the selection goes by the stored
  // state. Module 2 gets 32 afterwards and is therefore not asked.
  for (uint32_t i = 0; i < 3; ++i) drive(i).boot_state = module(i)->boot_state = 16;
  drive(0).burn_status = 16;
  drive(1).burn_status = 0;
  module(2)->boot_state = 32;
  // With the reset allowed the burn status does not matter and no drive is read.
  fx_.list()->startup.sw_reset_after_dl = 1;
  man::TestVantorResetAfterNcSysDL_AllNcMod(fx_.list());
  EXPECT_TRUE(drive(0).requests.empty());
  fx_.list()->startup.sw_reset_after_dl = 0;
  man::TestVantorResetAfterNcSysDL_AllNcMod(fx_.list());
  // Burn status 16 asks for the manual restart and becomes an error of this module; status 0 on
  // module 1 is read through 1054 and leaves no error.
  EXPECT_EQ(module(0)->startup.init_err_rec, (NcErrRecord{0, 32399, 0}));
  EXPECT_EQ(module(1)->startup.init_err_rec, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(par_ids(1), (std::vector<uint16_t>{1054}));
  EXPECT_TRUE(drive(2).requests.empty());  // not in its boot loader
}

struct CycleTimeModeCase {
  const char* name;
  bool simulated;
  uint8_t mode;
  uint16_t vantor_id;
  // The function's answer, 1 if the start-up may go on; in the refused case it is 0 and the error
  // below names the reason.
  uint16_t ok;
  uint16_t error;
  std::vector<uint16_t> sent;
};

// A simulated node and mode 0 pass without a request, whatever the type. A mode other than 0 is
// refused with 32396 on type 5 before anything is sent, and written on type 12.
TEST_F(BootState, TheCycleTimeModeIsWrittenOnlyToDrivesOfType12) {
  const CycleTimeModeCase cases[] = {
      {"simulated node", true, 2, 5, 1, 0, {}},
      {"mode 0", false, 0, 5, 1, 0, {}},
      {"other hardware", false, 2, 5, 0, 32396, {}},
      {"type 12", false, 2, 12, 1, 0, {1583}},
  };
  for (const CycleTimeModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    drive().requests.clear();
    error_ = {};
    NcModStartup& s = module()->startup;
    module()->acyc.virtual_if = c.simulated ? 1 : 0;
    s.plk_cycle_time_mode = c.mode;
    s.vantor_id = c.vantor_id;
    // Cleared for each case, so the 2 expected at the end comes from the write of this case.
    s.cycle_time_mode = 0;
    EXPECT_EQ(man::drive_cycle_time_mode_ok(module(), &error_), c.ok);
    EXPECT_EQ(error_.error, c.error);
    EXPECT_EQ(par_ids(), c.sent);
    if (!c.sent.empty()) {
      // The mode travels as a single byte and is stored in the record once written.
      EXPECT_EQ(drive().requests[0].data, (std::vector<uint8_t>{2}));
      EXPECT_EQ(s.cycle_time_mode, 2);
    }
  }
}

}  // namespace
