// The start-up lists on the drives' cyclic parameter channels, against a
// scripted drive: entries one after the other with reads into their
// targets, the compare that stops a list, the three error states; the
// default values of phase 60 for simulated and POWERLINK modules; and the
// waits for synchronisation and parameter enable that poll ParID 178, with
// their time-outs in simulated time.
#include "boot_cyc_par.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/net_trace.h"
#include "nc_list_fixture.h"
#include "net_phase.h"
#include "oz/vc.h"
#include "plk_acyc_drive.h"
#include "plk_binding.h"
#include "scripted_drive.h"
#include "trace_entries.h"

namespace {

using fixtures::DriveAnswer;
using fixtures::FixtureModule;
using fixtures::NcListFixture;

// In manager cycles, not ticks: at 400 us a cycle the time-out reports 20 * 400 = 8000 us as its
// additional info.
constexpr uint16_t kTimeoutCycles = 20;
constexpr uint32_t kSync = man::ncSTATUS_SYNCHRONOUS;

// The answer has room for six data bytes; the value fills the first four in little-endian order
// and the last two stay 0.
std::array<uint8_t, 6> u32_answer(uint32_t v) {
  std::array<uint8_t, 6> a{};
  moviq::put_u32le(a.data(), v);
  return a;
}

// Everything not passed in is zero, so an entry writes the value 0 and compares nothing unless the
// test fills in value, expected or compare afterwards.
BootCycParEntry entry(uint16_t par_id, uint8_t write, uint8_t length, uint8_t channel = 0,
                      uint8_t* target = nullptr) {
  BootCycParEntry e{};
  e.par_id = par_id;
  e.write = write;
  e.length = length;
  e.channel = channel;
  e.target = target;
  return e;
}

// Fixture with one module and a scripted drive in place of the real one. Time has two sources
// here: the cycle counter, which the tests advance themselves, and the simulated ticks of the
// controller.
class BootCycPar : public ::testing::Test {
 protected:
  BootCycPar() {
    NcModRecord* m = module();
    m->cycle_time_us = 400;
    m->acyc.cyc_timeout = kTimeoutCycles;
    m->acyc.answer_delay = 2;
    // Trace entries are evaluated by some of the tests, so recording has to be switched on before
    // the first call.
    reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16)->enabled = 1;
  }
  NcModRecord* module() { return fx_.module(0); }
  BootCycParList& list() { return module()->startup.cyc_list; }
  // Calls the transfer once per manager cycle until it stops: the calls made.
  uint32_t transfer() {
    uint32_t calls = 1;
    // The limit of 1000 calls makes a list that never stops fail its test instead of hanging it.
    // Time-outs count in cycles, so without the counter's advance a silent drive would never time
    // out.
    while (man::BootCycParTransfer(module(), &list(), &error_) != 0 && calls < 1000) {
      ++fx_.list()->cycle_counter;
      ++calls;
    }
    return calls;
  }
  // Channel and ParID of the requests in the order they were sent, which is what most sequence
  // checks compare.
  std::vector<std::pair<uint8_t, uint16_t>> sent() {
    std::vector<std::pair<uint8_t, uint16_t>> out;
    for (const fixtures::SentRequest& r : drive_.sent()) out.emplace_back(r.channel, r.par_id);
    return out;
  }

  // Declared first, so the clock exists before the other members are constructed and outlives
  // them.
  oz::Controller vc_;  // the simulated clock of the waits
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}}};
  fixtures::ScriptedDrive drive_;
  NcErrRecord error_{};
};

// With no entry to send, the first call already reports the end and leaves the state at done, so a
// caller needs no special case for an empty list.
TEST_F(BootCycPar, AnEmptyListEndsAtOnce) {
  man::boot_cyc_par_clear(&list());
  EXPECT_EQ(man::BootCycParTransfer(module(), &list(), &error_), 0);
  EXPECT_EQ(list().state, bcpDONE);
  EXPECT_TRUE(drive_.sent().empty());
}

TEST_F(BootCycPar, EntriesGoOneAfterTheOtherAndReadsLandInTheirTargets) {
  uint8_t target[4] = {};
  BootCycParEntry w = entry(1179, 1, 4, 2);
  moviq::put_u32le(w.value, 3000);
  // Shares its target with the read before it. The second answer, 0x55667788, must not arrive
  // there, so the target still holds 0x11223344 at the end.
  BootCycParEntry odd = entry(144, 0, 3, 1, target);  // a length that moves no data
  man::boot_cyc_par_clear(&list());
  ASSERT_TRUE(man::boot_cyc_par_add(&list(), w));
  ASSERT_TRUE(man::boot_cyc_par_add(&list(), entry(144, 0, 4, 1, target)));
  ASSERT_TRUE(man::boot_cyc_par_add(&list(), odd));
  drive_.answer_next(DriveAnswer::echo());
  drive_.answer_next(DriveAnswer::echo(u32_answer(0x11223344)));
  drive_.answer_next(DriveAnswer::echo(u32_answer(0x55667788)));
  // Call 1 sends the first entry, calls 2 and 3 take an answer and send the next one, and call 4
  // takes the last answer: three entries need four calls.
  EXPECT_EQ(transfer(), 4u);  // each answer is taken in the next cycle, the next entry sent at once
  EXPECT_EQ(list().state, bcpDONE);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(sent(), (std::vector<std::pair<uint8_t, uint16_t>>{{2, 1179}, {1, 144}, {1, 144}}));
  // 3000 is 0x0BB8, sent with the low byte first.
  EXPECT_EQ(drive_.sent()[0].data, (std::vector<uint8_t>{0xB8, 0x0B, 0, 0}));
  EXPECT_EQ(drive_.sent()[0].access, 1);
  EXPECT_EQ(drive_.sent()[1].access, 0);
  EXPECT_EQ(moviq::get_u32le(target), 0x11223344u);
}

// The same ParID is read twice and both reads get 499. The first has no compare and passes; the
// second expects 500 and stops the list, so the write of 189 behind it is never sent.
TEST_F(BootCycPar, AReadThatDiffersFromItsExpectedValueStopsTheList) {
  BootCycParEntry check = entry(144, 0, 4);
  check.compare = 1;
  moviq::put_u32le(check.expected, 500);
  man::boot_cyc_par_clear(&list());
  man::boot_cyc_par_add(&list(), entry(144, 0, 4));
  man::boot_cyc_par_add(&list(), check);
  man::boot_cyc_par_add(&list(), entry(189, 1, 4));
  drive_.answer_par_id(144, DriveAnswer::echo(u32_answer(499)));
  transfer();
  EXPECT_EQ(list().state, bcpMISMATCH);
  EXPECT_EQ(list().index, 1);
  // The value read stays in the entry that failed, where a caller can find what the drive really
  // answered.
  EXPECT_EQ(moviq::get_u32le(list().entries[1].value), 499u);
  EXPECT_EQ(sent(), (std::vector<std::pair<uint8_t, uint16_t>>{{0, 144}, {0, 144}}));
}

struct ListErrorCase {
  const char* name;
  DriveAnswer answer;
  bool busy;  // the slot still waits for another request's answer
  uint8_t state;
  // ParID, error number and additional info. The info is the drive's own for an error answer, the
  // waiting time in microseconds for a missing answer, and 0 for a busy slot.
  NcErrRecord error;
};

TEST_F(BootCycPar, AListStopsWithTheStateOfItsError) {
  const ListErrorCase cases[] = {
      {"error answer", DriveAnswer::fail(1002, 7), false, bcpDRIVE_ERROR, {1179, 1002, 7}},
      {"no answer", DriveAnswer::silent(), false, bcpNO_ANSWER, {1179, 32011, 20 * 400}},
      {"slot busy", DriveAnswer::echo(), true, bcpREFUSED, {1179, 32207, 0}},
  };
  for (const ListErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    error_ = {};
    // An outstanding request of someone else makes the slot busy. The list is then refused
    // although the drive would have answered.
    module()->channels[0].cyc_request.outstanding = c.busy ? 1 : 0;
    module()->channels[0].cyc_request.par_id = 1179;
    man::boot_cyc_par_clear(&list());
    man::boot_cyc_par_add(&list(), entry(1179, 1, 4));
    man::boot_cyc_par_add(&list(), entry(189, 1, 4));
    drive_.answer_par_id(1179, c.answer);
    transfer();
    EXPECT_EQ(list().state, c.state);
    EXPECT_EQ(error_, c.error);
    // The index stays on the entry that failed, so the second entry, the write of 189, was not
    // reached.
    EXPECT_EQ(list().index, 0);
    // Frees the slot again, since the module record is shared by the cases.
    module()->channels[0].cyc_request.outstanding = 0;
  }
}

// ---- the default values ----

struct DefaultsCase {
  const char* name;
  bool simulated;
  // One flag per channel. A channel inside max_channel whose flag is 0 gets no entry, as channel 1
  // in the second case.
  std::array<uint8_t, 3> enabled;
  uint8_t max_channel;
  // With supervision on, the write of 189 is missing from the list and live_sign_off is expected
  // to be 1.
  uint8_t live_sign_check;
  uint32_t cycle_us;
  std::vector<std::pair<uint8_t, uint16_t>> sent;
  // Expected value of 1179. At 400 us it is 1200, three cycles; at 80000 us it is 200000, less
  // than the 240000 that three cycles would make.
  uint32_t stop_time;
};

// The order is part of the expectation. A simulated module first gets 110 for its channels, with
// 1051 ahead of it on channels 1 and 2; a POWERLINK module gets 626 instead. Both read 144 on the
// enabled channels before they write 189 on channel 0 and 1179 on the enabled channels.
TEST_F(BootCycPar, TheDefaultValuesFollowTheModulesChannelsAndNetwork) {
  using Sent = std::vector<std::pair<uint8_t, uint16_t>>;
  const DefaultsCase cases[] = {
      {"simulated, three channels",
       true, {1, 1, 1}, 3, 0, 400,
       Sent{{0, 110}, {1, 1051}, {1, 110}, {2, 1051}, {2, 110}, {0, 144}, {1, 144}, {2, 144},
            {0, 189}, {0, 1179}, {1, 1179}, {2, 1179}},
       1200},
      {"simulated, channel 1 absent, live sign supervised",
       true, {1, 0, 1}, 3, 1, 400,
       Sent{{0, 110}, {2, 1051}, {2, 110}, {0, 144}, {2, 144}, {0, 1179}, {2, 1179}}, 1200},
      {"POWERLINK, long cycle",
       false, {1, 1, 0}, 2, 0, 80000,
       Sent{{0, 144}, {1, 144}, {0, 626}, {0, 189}, {0, 1179}, {1, 1179}}, 200000},
  };
  for (const DefaultsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The drive and the module record live through all cases, so requests of the previous case
    // have to go before the next list is compared.
    drive_.clear_sent();
    NcModRecord* m = module();
    m->acyc.virtual_if = c.simulated ? 1 : 0;
    m->sim_channels = c.simulated ? 1 : 0;
    m->cycle_time_us = c.cycle_us;
    m->startup.max_channel = c.max_channel;
    m->startup.mux_prescale = 4;
    fx_.list()->startup.live_sign_check = c.live_sign_check;
    for (uint32_t ch = 0; ch < 3; ++ch) {
      m->startup.channel_enabled[ch] = c.enabled[ch];
      m->channels[ch].sim_marked = 1;
      m->channels[ch].sim_kind = 2;
    }
    auto* trace_object = static_cast<NcModuleObj*>(fx_.object(0, ncMODULE, 0)->user);
    // Reset for each case; otherwise the 4096 stored by the first case would satisfy the check in
    // the later ones.
    trace_object->max_trace_length = 0;
    drive_.answer_par_id(144, DriveAnswer::echo(u32_answer(4096)));
    man::BootCycPar_InitVantorDefaultValues_NcMod(m, &error_);
    EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
    EXPECT_EQ(list().state, bcpDONE);
    EXPECT_EQ(list().step, 2);
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(m->startup.live_sign_off, c.live_sign_check);
    EXPECT_EQ(trace_object->max_trace_length, 4096u);
    // The value each write carried.
    const std::map<uint16_t, std::vector<uint8_t>> values = {
        {1179, {static_cast<uint8_t>(c.stop_time), static_cast<uint8_t>(c.stop_time >> 8),
                static_cast<uint8_t>(c.stop_time >> 16), 0}},
        {1051, {24, 0}},
        {110, {2, 0}},
        {626, {4, 0, 0, 0}},
        {189, {0, 0, 0, 0}},
        {144, {}}};
    for (const fixtures::SentRequest& r : drive_.sent()) {
      // A ParID that is not in the table makes at() throw, so an unexpected write cannot slip
      // through.
      EXPECT_EQ(r.data, values.at(r.par_id)) << r.par_id;
    }
  }
}

// Uses a list of three modules of its own. The middle one already carries an initialisation error:
// its list stays empty and must not hold up the other two.
TEST_F(BootCycPar, TheDefaultsOfAllModulesRunSideBySideAndLeaveOutModulesInError) {
  NcListFixture fx{{FixtureModule{0x8001, 2, 0}, FixtureModule{0x8001, 3, 0},
                    FixtureModule{0x8001, 4, 0}}};
  for (uint32_t i = 0; i < 3; ++i) {
    NcModRecord* m = fx.module(i);
    m->acyc.cyc_timeout = kTimeoutCycles;
    m->startup.max_channel = 1;
    m->startup.channel_enabled[0] = 1;
  }
  fx.module(1)->startup.init_err_rec = {0, 32017, 16};
  const uint32_t start = man::nc_ticks_now();
  man::BootCycPar_InitVantorDefaultValues_AllNcMod(fx.list());
  EXPECT_EQ(drive_.sent().size(), 2u * 4u);  // 144, 626, 189, 1179 for two modules
  EXPECT_EQ(fx.module(0)->startup.cyc_list.state, bcpDONE);
  EXPECT_EQ(fx.module(1)->startup.cyc_list.count, 0);
  EXPECT_EQ(fx.module(2)->startup.cyc_list.state, bcpDONE);
  // Both lists progress in the same passes: one pass per entry.
  EXPECT_EQ(man::nc_ticks_now() - start, 4u);
}

// The return value is the drive's error number itself, 1001, or 0 if all reads succeed. Channel 1
// is not enabled, so the good run asks channels 0 and 2.
TEST_F(BootCycPar, TheTestOfTheCyclicChannelReadsTheTraceLengthOfEachChannel) {
  module()->startup.channel_enabled[0] = 1;
  module()->startup.channel_enabled[2] = 1;
  drive_.answer_par_id(144, DriveAnswer::fail(1001, 0));
  EXPECT_EQ(man::BootCycPar_ReadParTestCycComm(module(), &error_), 1001);
  drive_.answer_par_id(144, DriveAnswer::echo());
  error_ = {};
  // The failed run has left a request in the record as well, which would spoil the comparison
  // below.
  drive_.clear_sent();
  EXPECT_EQ(man::BootCycPar_ReadParTestCycComm(module(), &error_), 0);
  EXPECT_EQ(sent(), (std::vector<std::pair<uint8_t, uint16_t>>{{0, 144}, {2, 144}}));
}

// ---- synchronisation and parameter enable ----

class DriveSync : public BootCycPar {
 protected:
  DriveSync() {
    // The time-out is measured from this tick, so it has to be taken before the first step.
    module()->startup.step_start_tick = man::nc_ticks_now();
    list() = BootCycParList{};
  }
  void status(uint32_t word) { module()->frames[0].fr_drv.status = word; }
  uint16_t step() {
    const uint16_t r = man::BootCycPar_WaitDriveSynchron(module(), &list(), &error_);
    // Advances the cycle after the call, so an answer to a request sent in this step can be taken
    // in the next one.
    ++fx_.list()->cycle_counter;
    return r;
  }
  // Steps once per tick until the wait ends: the ticks it took.
  uint32_t wait() {
    const uint32_t start = man::nc_ticks_now();
    while (step() != 0) man::nc_wait_ticks(1);
    return man::nc_ticks_now() - start;
  }
};

TEST_F(DriveSync, ASynchronousRunningDriveEndsTheWait) {
  status(kSync);
  drive_.answer_par_id(178, DriveAnswer::echo(u32_answer(0x01)));
  // The first step asks and the second, one tick later, takes the answer 0x01.
  EXPECT_EQ(wait(), 1u);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(sent(), (std::vector<std::pair<uint8_t, uint16_t>>{{0, 178}}));
  EXPECT_EQ(drive_.sent()[0].access, 0);  // a read, whatever the command byte
  EXPECT_EQ(module()->startup.last_general_status, 0x01u);
}

// 0x11 differs from the accepted 0x01 by 0x10 alone, and that bit keeps the wait going. The
// time-out is entered in the error record, while the step function returns 0 as it does on
// success, so a caller must look at the record.
TEST_F(DriveSync, ADriveStillMarkedNotSynchronousIsAskedUntilTheTimeOut) {
  status(kSync);
  drive_.answer_par_id(178, DriveAnswer::echo(u32_answer(0x11)));
  // At exactly the limit the wait still goes on; it ends one tick later.
  EXPECT_EQ(wait(), man::ncSYNC_TIMEOUT_TICKS + 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 64006, 10}));
  EXPECT_GT(drive_.sent().size(), 400u);
}

TEST_F(DriveSync, EachChangeOfTheGeneralStatusIsTracedOnce) {
  status(kSync);
  for (const uint32_t v : {0x11u, 0x11u, 0x11u, 0x01u}) {
    drive_.answer_next(DriveAnswer::echo(u32_answer(v)));
  }
  EXPECT_EQ(wait(), 4u);
  std::vector<uint32_t> traced;
  for (const fixtures::TraceEntry& t : fixtures::trace_entries(fx_.list())) {
    // The first two bytes of an information entry are its id, the value follows at offset 2.
    if (t.tag == module()->trace_ids[ncTRID_INFO] && moviq::get_u16le(t.data.data()) == 178) {
      traced.push_back(moviq::get_u32le(t.data.data() + 2));
    }
  }
  // Four answers leave two entries: the first 0x11 differs from the initial value, the two repeats
  // are dropped, and 0x01 is a change again.
  EXPECT_EQ(traced, (std::vector<uint32_t>{0x11, 0x01}));
}

// While the status word lacks synchronism no request goes out, yet the time-out runs and ends in
// the same error as for a drive that answers 0x11.
TEST_F(DriveSync, ADriveThatNeverBecomesSynchronousTimesOut) {
  status(0);
  EXPECT_EQ(wait(), man::ncSYNC_TIMEOUT_TICKS + 1);
  EXPECT_EQ(error_, (NcErrRecord{0, 64006, 10}));
  EXPECT_TRUE(drive_.sent().empty());
}

TEST_F(DriveSync, ALostSynchronisationAbandonsTheRequestAndAsksAgain) {
  status(kSync);
  DriveAnswer late = DriveAnswer::echo(u32_answer(0x01));
  // Far more than the two steps below, so the request is still open when synchronisation is lost.
  late.delay = 100;
  drive_.answer_next(late);
  EXPECT_EQ(step(), 1);  // asked
  status(0);
  EXPECT_EQ(step(), 1);  // abandoned
  // The slot must be released with the request. If it stayed outstanding, the next send would be
  // refused as busy.
  EXPECT_EQ(module()->channels[0].cyc_request.outstanding, 0);
  EXPECT_EQ(list().state, bcpSEND);
  status(kSync);
  drive_.answer_next(DriveAnswer::echo(u32_answer(0x01)));
  EXPECT_EQ(step(), 1);  // asked again
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(sent(), (std::vector<std::pair<uint8_t, uint16_t>>{{0, 178}, {0, 178}}));
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
}

// The status word is 0 and no answer is scripted, so any wait that looked at either would not
// return at once. All three functions have to check for simulation first.
TEST_F(DriveSync, ASimulatedDriveIsSynchronousAtOnce) {
  module()->acyc.virtual_if = 1;
  status(0);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(man::WaitDriveSynchron(module(), man::nc_ticks_now()), 0);
  EXPECT_EQ(man::WaitNcSysParEnable(module(), &error_, man::nc_ticks_now()), 0);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
}

TEST_F(DriveSync, TheBlockingWaitLooksAtNewFramesOnlyAndEntersItsTimeOut) {
  fx_.add_depl(fx_.object(0, ncAXIS, 0), "");
  // A frame arrives, but not a synchronous one.
  status(kSync);
  // With both counters equal the synchronous status word counts as old and is ignored, so the wait
  // runs into its limit of 1000 ticks.
  module()->startup.last_frames_in = module()->cyc_frames_in;  // no new frame
  uint32_t start = man::nc_ticks_now();
  EXPECT_EQ(man::WaitDriveSynchron(module(), start), 0);
  EXPECT_EQ(man::nc_ticks_now() - start, 1000u);
  // The return value is 0 with and without a time-out; the entry at the axis is the sign that
  // tells them apart.
  EXPECT_EQ(fixtures::error_list(fx_.object(0, ncAXIS, 0)),
            (std::vector<NcErrRecord>{{0, 64006, 10}}));
  // One frame more than last seen is enough, and the status word is accepted without a tick
  // passing.
  ++module()->cyc_frames_in;
  start = man::nc_ticks_now();
  EXPECT_EQ(man::WaitDriveSynchron(module(), start), 0);
  EXPECT_EQ(man::nc_ticks_now() - start, 0u);
}

// The parameter-enable wait asks the drive over the acyclic channel.
class ParEnable : public ::testing::Test {
 protected:
  ParEnable() {
    module()->acyc.timeout = 30;
    // The axis object needs this entry before the errors reported for it can be read back with
    // error_list.
    fx_.add_depl(fx_.object(0, ncAXIS, 0), "");
    reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16)->enabled = 1;
  }
  NcModRecord* module() { return fx_.module(0); }
  fixtures::PlkDrive& drive() { return drives_.drive(0); }

  oz::Controller vc_;
  NcListFixture fx_{{FixtureModule{0x8001, 2, 0}}};
  fixtures::PlkDrives drives_{fx_.list()};
  NcErrRecord error_{};
};

TEST_F(ParEnable, TheDriveIsPolledEvery20TicksUntilItsParametersAreEnabled) {
  // The answers to successive reads. 0x31 and 0x21 have 0x20 set, which keeps the wait going; 0x01
  // ends it.
  drive().values[178] = {0x31, 0x21, 0x21, 0x01};
  const uint32_t start = man::nc_ticks_now();
  EXPECT_EQ(man::WaitNcSysParEnable(module(), &error_, start), 0);
  EXPECT_EQ(error_, (NcErrRecord{0, 0, 0}));
  EXPECT_EQ(drive().par_ids(), (std::vector<uint16_t>(4, 178)));
  // Four reads have three pauses between them, 60 ticks; the reads themselves take no simulated
  // time here.
  EXPECT_EQ(man::nc_ticks_now() - start, 3u * 20u);
  EXPECT_TRUE(fixtures::error_list(fx_.object(0, ncAXIS, 0)).empty());
}

TEST_F(ParEnable, ParametersThatStayLockedAreReportedAfter150Seconds) {
  // A single value is repeated for all further reads, so the parameters stay locked until the
  // limit.
  drive().values[178] = {0x21};
  const uint32_t start = man::nc_ticks_now();
  EXPECT_EQ(man::WaitNcSysParEnable(module(), &error_, start), 0);
  EXPECT_GE(man::nc_ticks_now() - start, man::ncPAR_ENABLE_TIMEOUT_TICKS);
  EXPECT_EQ(fixtures::error_list(fx_.object(0, ncAXIS, 0)),
            (std::vector<NcErrRecord>{{0, 64005, 0x20}}));
  // The time-out goes to the axis as an entry and leaves the module's boot error alone, so the
  // start-up is not marked as failed by it.
  EXPECT_EQ(module()->startup.boot_err_rec, (NcErrRecord{0, 0, 0}));
  // The polls are not traced; the changes of the value are.
  for (const fixtures::TraceEntry& t : fixtures::trace_entries(fx_.list())) {
    EXPECT_NE(t.tag, module()->trace_ids[ncTRID_2410 + 2]);
  }
}

// Unlike the time-out, which returns 0, a failed read returns 1 and fills the caller's error
// record with the ParID.
TEST_F(ParEnable, AFailedReadEndsTheWaitWithItsError) {
  fx_.list()->plk_functions[man::ncPLK_ACYC_READ] = nullptr;  // the stack cannot read any more
  EXPECT_EQ(man::WaitNcSysParEnable(module(), &error_, man::nc_ticks_now()), 1);
  EXPECT_EQ(error_.par_id, 178);
  EXPECT_EQ(error_.error, 32202);
}

}  // namespace
