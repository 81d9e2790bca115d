// The network cycle's pipelined list transfer against a drive double that
// serves the channel's frames once per network cycle and can delay, repeat
// or withhold its answers.
#include "netcyc.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/par_list.h"
#include "log_lines.h"
#include "nc_list_fixture.h"
#include "netcyc_task.h"
#include "oz/rtk.h"
#include "oz/sios.h"
#include "oz/taskclass.h"
#include "oz/vc.h"
#include "nc_par_list.h"
#include "nc_service.h"
#include "net_if.h"
#include "par_desc_fixture.h"

namespace {

constexpr uint8_t kChannel = 0;
constexpr uint32_t kNetCycleUs = 400;
constexpr uint16_t kFirstParId = 1000;  // 1000..1019: i32 values
constexpr uint16_t kWideParId = 1100;   // 8-byte value
constexpr uint16_t kDriveError = 1002;
constexpr uint32_t kDriveInfo = 0x00010203;

// A drive on the channel's frames. Each network cycle it first takes the
// request the manager sent in the previous one, then shows at most one
// answer: the oldest that is due (`delay` cycles after the request was
// sent, 1 = in the next cycle), or the answer an older echo had (`replay`).
struct Drive {
  NcModRecord* m = nullptr;
  uint32_t delay = 1;
  bool silent = false;
  std::function<bool(uint16_t)> refuses = [](uint16_t) { return false; };
  uint64_t replay_at = UINT64_MAX;  // from this cycle on, one replayed echo per cycle
  std::vector<uint8_t> replay;      // echoes shown again, as "behind the expected one"

  struct Answer {
    uint64_t due;
    CycFrameFrDrv frame;
  };
  std::deque<Answer> pending;
  std::map<uint8_t, CycFrameFrDrv> shown;  // by echo
  std::map<uint16_t, int32_t> values;      // accepted, by ParID
  std::vector<uint16_t> confirmed;         // ParIDs whose good answer was shown
  uint8_t seen_toggle = 0;
  uint8_t last_echo = 0;
  uint32_t requests = 0;
  uint64_t cycle = 0;

  void show(const CycFrameFrDrv& f) {
    m->frames[kChannel].fr_drv = f;
    last_echo = f.toggle_echo;
    if (f.par_id != man::ncCYC_ERROR_ANSWER) confirmed.push_back(f.par_id);
  }

  void step() {
    const CycFrameToDrv& to = m->frames[kChannel].to_drv;
    if (to.toggle != seen_toggle) {
      seen_toggle = to.toggle;
      ++requests;
      CycFrameFrDrv a{};
      a.command_echo = to.command;
      a.toggle_echo = to.toggle;
      if (refuses(to.par_id)) {
        a.par_id = man::ncCYC_ERROR_ANSWER;
        moviq::put_u16le(a.data, kDriveError);
        moviq::put_u32le(a.data + 2, kDriveInfo);
      } else {
        a.par_id = to.par_id;
        std::memcpy(a.data, to.data, sizeof a.data);
        values[to.par_id] = static_cast<int32_t>(moviq::get_u32le(to.data));
      }
      pending.push_back({cycle + delay - 1, a});
    }
    if (cycle >= replay_at && !replay.empty()) {
      const auto echo = static_cast<uint8_t>(last_echo + 1 - replay.front());
      replay.erase(replay.begin());
      CycFrameFrDrv old = shown[echo];
      m->frames[kChannel].fr_drv = old;
    } else if (!silent && !pending.empty() && pending.front().due <= cycle) {
      shown[pending.front().frame.toggle_echo] = pending.front().frame;
      show(pending.front().frame);
      pending.pop_front();
    }
    ++cycle;
  }
};

// One module on a POWERLINK node whose channel 0 is in the network cycle of
// the I/O-scheduler task.
class NetCyc : public ::testing::Test {
 protected:
  NetCyc() {
    std::vector<fixtures::ParDesc> d;
    for (uint16_t i = 0; i < 20; ++i) d.push_back({static_cast<uint16_t>(kFirstParId + i), 4, 0});
    d.push_back({kWideParId, 10, 8});
    table_ = fixtures::par_desc_table(d, {});
    fixtures::set_par_desc(list(), table_);
    list()->net_flags = man::ncNET_FLAG_NETCYC;
    list()->sios_tick = kNetCycleUs;
    man::NcModNetIf& net = man::net_if(m());
    net.netcyc_on = 1;
    net.netcyc_class = 0;
    net.netcyc_spacing = 1;
    net.netcyc_timeout = 20;
    m()->netcyc[kChannel].enabled = 1;
    drive_.m = m();
  }

  NcList* list() { return fx_.list(); }
  NcModRecord* m() { return fx_.module(0); }
  NcObjRecord* axis() { return fx_.object(0, ncAXIS, kChannel); }
  NcNetCycChannel& chan() { return m()->netcyc[kChannel]; }

  // A format-255 list of `n` entries, ParIDs from 1000, values 100 i + 7.
  void shadow_list(size_t n) {
    entries_.assign(n, ParListEntry{});
    shadows_.assign(n, ParShadow{});
    for (size_t i = 0; i < n; ++i) {
      ParListEntry& e = entries_[i];
      e.par_id = static_cast<uint16_t>(kFirstParId + i);
      moviq::put_u32le(e.value, static_cast<uint32_t>(100 * i + 7));
      e.shadow = &shadows_[i];
      e.length = 4;
    }
  }
  uint16_t start(uint8_t* first, size_t count, uint16_t entry_size, uint16_t format) {
    return man::NcNetCyc_StartList(m(), kChannel, axis(), first, first + entry_size * (count - 1),
                                   format, 0);
  }
  uint16_t start_shadow_list() {
    return start(reinterpret_cast<uint8_t*>(entries_.data()), entries_.size(), 20,
                 ncPARLIST_F_SHADOW);
  }

  // One network cycle: the drive, then the network cycle of class `tc`.
  void cycle(uint8_t tc = 0) {
    drive_.step();
    man::NcNetCyc_Global_Funct(list(), tc);
    if (chan().unanswered > max_unanswered_) max_unanswered_ = chan().unanswered;
  }
  // Cycles until the list has ended; the cycles it took.
  uint32_t run(uint32_t limit = 400, uint8_t tc = 0) {
    uint32_t n = 0;
    while (chan().active != 0 && n < limit) {
      cycle(tc);
      ++n;
    }
    return n;
  }
  bool confirmed_by_drive(size_t i) const {
    for (uint16_t id : drive_.confirmed) {
      if (id == entries_[i].par_id) return true;
    }
    return false;
  }
  bool shadow_is_value(size_t i) const {
    return std::memcmp(shadows_[i].value, entries_[i].value, 4) == 0;
  }

  fixtures::NcListFixture fx_{{fixtures::FixtureModule{}}};
  std::vector<uint8_t> table_;
  std::vector<ParListEntry> entries_;
  std::vector<ParShadow> shadows_;
  Drive drive_;
  uint8_t max_unanswered_ = 0;
};

// A 20-entry list in each text, address and shadow format reaches the drive
// at one entry per network cycle; the values read back by ParID; shadows
// change only once the drive confirmed their entry.
TEST_F(NetCyc, TwentyEntryListsReachTheDriveAtTheNetworkRate) {
  constexpr size_t kCount = 20;
  auto expect_values = [&](const char* what, int32_t base) {
    for (uint16_t i = 0; i < kCount; ++i) {
      ASSERT_EQ(drive_.values.count(kFirstParId + i), 1u) << what << " " << i;
      EXPECT_EQ(drive_.values[kFirstParId + i], base + 100 * i) << what << " " << i;
    }
    drive_.values.clear();
  };

  // Format 0: the values by address.
  std::vector<int32_t> by_address(kCount);
  std::vector<uint8_t> f0(8 * kCount);
  for (size_t i = 0; i < kCount; ++i) {
    by_address[i] = static_cast<int32_t>(100 * i - 5);
    moviq::put_u16le(&f0[8 * i], static_cast<uint16_t>(kFirstParId + i));
    moviq::put_u32le(&f0[8 * i + 4],
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&by_address[i])));
  }
  ASSERT_EQ(start(f0.data(), kCount, 8, ncPARLIST_F_ADDRESS), 0);
  EXPECT_LE(run(), kCount + 1);
  EXPECT_EQ(chan().error, (NcErrRecord{0, 0, 0}));
  expect_values("format 0", -5);

  // Formats 1 and 3: the values as text, 9 and 13 characters at most.
  for (const auto [format, size, base] : {std::array<int, 3>{1, 12, -12345678},
                                          std::array<int, 3>{3, 16, -1234567890}}) {
    std::vector<uint8_t> list(static_cast<size_t>(size) * kCount, 0);
    for (size_t i = 0; i < kCount; ++i) {
      uint8_t* e = &list[size * i];
      moviq::put_u16le(e, static_cast<uint16_t>(kFirstParId + i));
      std::snprintf(reinterpret_cast<char*>(e + 2), static_cast<size_t>(size - 2), "%d",
                    static_cast<int>(base + 100 * static_cast<int>(i)));
    }
    ASSERT_EQ(start(list.data(), kCount, static_cast<uint16_t>(size), static_cast<uint16_t>(format)),
              0);
    EXPECT_LE(run(), kCount + 1);
    EXPECT_EQ(chan().error, (NcErrRecord{0, 0, 0})) << format;
    expect_values(format == 1 ? "format 1" : "format 3", base);
  }

  // Format 255: a shadow changes when the drive confirms its entry, not
  // when it is sent.
  shadow_list(kCount);
  ASSERT_EQ(start_shadow_list(), 0);
  uint32_t cycles = 0;
  while (chan().active != 0 && cycles < 100) {
    cycle();
    ++cycles;
    for (size_t i = 0; i < kCount; ++i) {
      EXPECT_EQ(shadow_is_value(i), i < chan().confirmed) << "entry " << i << " cycle " << cycles;
    }
  }
  EXPECT_LE(cycles, kCount + 1);
  EXPECT_EQ(chan().confirmed, kCount);
  expect_values("format 255", 7);
}

// The same list in an MC task class: that class's cycle sends it, the
// I/O-scheduler task's does not touch it.
TEST_F(NetCyc, RunsInAnMcTaskClass) {
  man::net_if(m()).netcyc_class = 2;
  shadow_list(20);
  ASSERT_EQ(start_shadow_list(), 0);
  for (int i = 0; i < 5; ++i) cycle(0);
  EXPECT_EQ(drive_.requests, 0u);
  EXPECT_LE(run(400, 2), 21u);
  EXPECT_EQ(chan().confirmed, 20);
  for (size_t i = 0; i < 20; ++i) EXPECT_TRUE(shadow_is_value(i)) << i;
}

struct PipelineCase {
  const char* name;
  uint16_t spacing;
  std::function<void(Drive&, NcNetCycChannel&)> play;  // set up the drive's fault
  uint8_t max_unanswered;
  NcErrRecord error;  // the list's error, {0, 0, 0} none
  uint8_t flags;      // flags of the ended list (outstanding and stream bits cleared)
  uint16_t confirmed;
};

class NetCycPipeline : public NetCyc, public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(NetCycPipeline, PlaysTheCase) {
  const PipelineCase& c = GetParam();
  man::net_if(m()).netcyc_spacing = c.spacing;
  shadow_list(20);
  c.play(drive_, chan());
  ASSERT_EQ(start_shadow_list(), 0);
  run();
  EXPECT_EQ(chan().active, 0);
  EXPECT_EQ(max_unanswered_, c.max_unanswered);
  EXPECT_EQ(chan().error, c.error);
  EXPECT_EQ(chan().flags, c.flags);
  EXPECT_EQ(chan().confirmed, c.confirmed);
  // Exactly the shadows of the entries whose good answer came hold their
  // own entry's value.
  for (size_t i = 0; i < entries_.size(); ++i) {
    EXPECT_EQ(shadow_is_value(i), confirmed_by_drive(i)) << i;
  }
  const std::vector<NcErrRecord> errors = fixtures::error_list(axis());
  if (c.error.error != 0) {
    EXPECT_EQ(errors, std::vector<NcErrRecord>{c.error});
  } else {
    EXPECT_TRUE(errors.empty());
  }
}

constexpr NcErrRecord kNone{0, 0, 0};
constexpr uint8_t kDone = ncNETCYC_LAST_SENT;

INSTANTIATE_TEST_SUITE_P(
    Table, NetCycPipeline,
    ::testing::Values(
        PipelineCase{"AnswersInTheNextCycle", 1, [](Drive&, NcNetCycChannel&) {}, 1, kNone, kDone,
                     20},
        PipelineCase{"OneCycleLateKeepsTwoInFlight", 1,
                     [](Drive& d, NcNetCycChannel&) { d.delay = 2; }, 2, kNone, kDone, 20},
        PipelineCase{"SpacingTwo", 2, [](Drive& d, NcNetCycChannel&) { d.delay = 2; }, 1, kNone,
                     kDone, 20},
        // An answer kept back for long: never more than 15 unanswered, so
        // that no slot is used again while its answer may still come.
        PipelineCase{"AtMostFifteenUnanswered", 1,
                     [](Drive& d, NcNetCycChannel&) { d.delay = 19; }, 15, kNone, kDone, 20},
        PipelineCase{"EchoTwoThenOneBehindIgnored", 1,
                     [](Drive& d, NcNetCycChannel&) {
                       d.delay = 2;
                       d.replay_at = 5;
                       d.replay = {2, 1};
                     },
                     4, kNone, kDone, 20},
        PipelineCase{"EchoThreeBehindEndsTheList", 1,
                     [](Drive& d, NcNetCycChannel&) {
                       d.replay_at = 5;
                       d.replay = {3};
                     },
                     1, {1004, man::ncERR_NETCYC_UNEXPECTED, 2},
                     ncNETCYC_UNEXPECTED, 4},
        PipelineCase{"ErrorAnswerToTheLastEntryCarriesItsParId", 1,
                     [](Drive& d, NcNetCycChannel&) {
                       d.delay = 2;
                       d.refuses = [](uint16_t id) { return id == kFirstParId + 19; };
                     },
                     2, {kFirstParId + 19, kDriveError, kDriveInfo},
                     kDone | ncNETCYC_ERROR, 19},
        PipelineCase{"ErrorAnswerStopsSendingAndWaitsForTheOthers", 1,
                     [](Drive& d, NcNetCycChannel&) {
                       d.delay = 3;
                       d.refuses = [](uint16_t id) { return id == kFirstParId + 2; };
                     },
                     3, {kFirstParId + 2, kDriveError, kDriveInfo}, ncNETCYC_ERROR, 4},
        PipelineCase{"SilenceTimesOut", 1,
                     [](Drive& d, NcNetCycChannel&) { d.silent = true; }, 15,
                     {kFirstParId, man::ncERR_NETCYC_TIMEOUT, 20 * kNetCycleUs}, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// A stop while requests are in flight: nothing more is sent, and the channel
// is disabled in the cycle after the last answer came in.
TEST_F(NetCyc, StopTakesEffectAfterTheLastAnswer) {
  drive_.delay = 3;
  shadow_list(8);
  ASSERT_EQ(start_shadow_list(), 0);
  for (int i = 0; i < 4; ++i) cycle();
  ASSERT_EQ(chan().unanswered, 3);
  const uint32_t sent = drive_.requests + 1;  // the one sent in the last cycle is not yet seen
  chan().stop = 1;
  uint32_t cycles = 0;
  while ((chan().flags & ncNETCYC_DISABLED) == 0 && cycles < 50) {
    cycle();
    ++cycles;
    EXPECT_EQ(chan().unanswered, 3 - cycles);
  }
  EXPECT_EQ(cycles, 3u);
  EXPECT_EQ(drive_.requests, sent);
  EXPECT_EQ(chan().confirmed, sent);
  EXPECT_EQ(chan().active, 0);
  EXPECT_EQ(chan().error, kNone);
  EXPECT_EQ(man::NcNetCyc_StartList(m(), kChannel, axis(),
                                    reinterpret_cast<uint8_t*>(entries_.data()),
                                    reinterpret_cast<uint8_t*>(entries_.data()), 255, 0),
            1);  // a disabled channel takes no list
}

// Entry errors end the list before the entry goes out; the record carries
// the entry's ParID and, but for the reserved ParID, the entry's index.
struct EntryCase {
  const char* name;
  uint16_t format;
  std::function<void(uint8_t*)> third;  // shapes entry 2
  NcErrRecord error;
};

class NetCycEntryError : public NetCyc, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(NetCycEntryError, EndsTheListWithItsError) {
  const EntryCase& c = GetParam();
  const uint16_t size = c.format == 0 ? 8 : c.format == 1 ? 12 : c.format == 3 ? 16 : 20;
  std::vector<int32_t> values = {11, 22, 33};
  std::vector<uint8_t> list(3 * size, 0);
  for (uint16_t i = 0; i < 3; ++i) {
    uint8_t* e = &list[size * i];
    moviq::put_u16le(e, static_cast<uint16_t>(kFirstParId + i));
    if (c.format == 0) {
      moviq::put_u32le(e + 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&values[i])));
    } else if (c.format == 1 || c.format == 3) {
      std::strcpy(reinterpret_cast<char*>(e + 2), "11");
    }
  }
  c.third(&list[2 * size]);
  ASSERT_EQ(start(list.data(), 3, size, c.format), 0);
  run();
  EXPECT_EQ(chan().active, 0);
  EXPECT_EQ(chan().error, c.error);
  EXPECT_EQ(drive_.requests, 2u);  // only the entries before it went out
  EXPECT_EQ(fixtures::error_list(axis()), std::vector<NcErrRecord>{c.error});
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetCycEntryError,
    ::testing::Values(
        EntryCase{"ReservedParId", 255, [](uint8_t* e) { moviq::put_u16le(e, 0x8400); },
                  {0x8400, man::ncERR_SVC_RESERVED, 1}},
        EntryCase{"NoValueAddress", 0, [](uint8_t* e) { moviq::put_u32le(e + 4, 0); },
                  {kFirstParId + 2, man::ncERR_PL_NO_VALUE, 2}},
        EntryCase{"TenCharactersWithoutTerminator", 1,
                  [](uint8_t* e) { std::memcpy(e + 2, "1234567890", 10); },
                  {kFirstParId + 2, man::ncERR_PL_TEXT_LONG, 2}},
        EntryCase{"TextThatDoesNotConvert", 3,
                  [](uint8_t* e) { std::strcpy(reinterpret_cast<char*>(e + 2), "twelve"); },
                  {kFirstParId + 2, man::ncERR_PL_TEXT_INVALID, 2}},
        EntryCase{"TextOfAParIdWithoutDescriptor", 1, [](uint8_t* e) { moviq::put_u16le(e, 4321); },
                  {4321, man::ncERR_PL_TEXT_INVALID, 2}},
        EntryCase{"ValueLongerThanSixBytes", 255,
                  [](uint8_t* e) { moviq::put_u16le(e, kWideParId); },
                  {kWideParId, man::ncERR_PL_TOO_LONG, 2}}),
    [](const auto& p) { return std::string(p.param.name); });

// With the network cycle off, or the channel not in it, nothing is sent.
TEST_F(NetCyc, NothingRunsWithoutTheNetworkCycle) {
  shadow_list(3);
  ASSERT_EQ(start_shadow_list(), 0);
  list()->net_flags = 0;
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(drive_.requests, 0u);
  EXPECT_EQ(start_shadow_list(), 1);  // busy: a list is in hand
  list()->net_flags = man::ncNET_FLAG_NETCYC;
  m()->netcyc[1].enabled = 0;
  EXPECT_EQ(man::NcNetCyc_StartList(m(), 1, axis(), reinterpret_cast<uint8_t*>(entries_.data()),
                                    reinterpret_cast<uint8_t*>(entries_.data()), 255, 0),
            1);
  EXPECT_EQ(man::NcNetCyc_StartList(m(), 3, axis(), reinterpret_cast<uint8_t*>(entries_.data()),
                                    reinterpret_cast<uint8_t*>(entries_.data()), 255, 0),
            1);
  run();
  EXPECT_EQ(chan().confirmed, 3);
}


// ---- The I/O-scheduler task: binding and installation ----

namespace install {

using fixtures::LogLine;

// Each of the twelve functions missing makes the binding fail; all present
// bind into their slots.
TEST(NetCycSios, BindsTheTwelveFunctionsByName) {
  const char* const names[] = {"_siosGetTickUsec",         "_siosTakeDataTypeMutex",
                               "_siosReleaseDataTypeMutex", "_siosCheckCycleTimeOn",
                               "_siosActivateNotification", "_siosSubscribeNotification",
                               "_siosUnsubscribeNotification", "_imgConsumerAlloc",
                               "_imgConsumerAct",           "_TcNo2Name",
                               "_TcGetHandle",              "_TcInfoGetCyclicPriority"};
  for (const char* missing : names) {
    oz::Controller vc;
    vc.remove_symbol(missing, oz::SymbolTable::os_symbols);
    fixtures::NcListFixture fx({fixtures::FixtureModule{}});
    EXPECT_EQ(man::NcNetCyc_SIOS_GetOzFunct(fx.list()), 1) << missing;
  }
  oz::Controller vc;
  fixtures::NcListFixture fx({fixtures::FixtureModule{}});
  NcList* list = fx.list();
  ASSERT_EQ(man::NcNetCyc_SIOS_GetOzFunct(list), 0);
  EXPECT_EQ(list->oz.siosGetTickUsec, &oz_siosGetTickUsec);
  EXPECT_EQ(list->oz.sched_notify_release,
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&oz_siosUnsubscribeNotification)));
  EXPECT_EQ(list->oz.sched_20[man::ncSIOS_CYCLIC_PRIORITY],
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&oz_TcInfoGetCyclicPriority)));
}

template <typename F>
uint32_t word_of(F f) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f));
}

struct InstallCase {
  const char* name;
  std::function<void(oz::Controller&, NcList*)> setup;
  std::vector<LogLine> lines;  // empty: installed
};

// A controller with task class 1 and a 400 µs I/O tick, and a list whose
// scheduler functions are bound; `step` runs in the first init phase.
struct SiosCell {
  static oz::ControllerConfig config() {
    oz::ControllerConfig c;
    c.task_classes[1].cycle_us = 2000;
    c.io_tick_us = 400;
    return c;
  }
  SiosCell() { std::strcpy(list->sios_task.name, "MoviqNetCycSIOS"); }
  void boot_with(const std::function<void()>& step) {
    EXPECT_EQ(man::NcNetCyc_SIOS_GetOzFunct(list), 0);
    vc.add_module("t", [step](uint32_t phase) {
      if (phase == 0) step();
    });
    vc.boot();
  }
  fixtures::NcListFixture fx{{fixtures::FixtureModule{}}};
  NcList* list = fx.list();
  oz::Controller vc{config()};
};

class NetCycSiosInstall : public ::testing::TestWithParam<InstallCase> {};

TEST_P(NetCycSiosInstall, InstallsOrLogsTheFailedStepAndLeavesNothing) {
  const InstallCase& c = GetParam();
  SiosCell cell;
  NcList* list = cell.list;
  oz::Controller& vc = cell.vc;
  uint16_t result = 0xFFFF;
  cell.boot_with([&] {
    c.setup(vc, list);
    result = man::NcNetCyc_SIOS_TaskInstall(list);
  });
  EXPECT_EQ(fixtures::log_lines(vc), c.lines);
  const bool installed = c.lines.empty();
  EXPECT_EQ(result, installed ? 0 : 1);
  EXPECT_EQ((list->net_flags & man::ncNET_FLAG_NETCYC) != 0, installed);
  EXPECT_EQ(list->sios_notify != 0, installed);
  EXPECT_EQ(list->sios_start_sema != 0, installed);
  if (!installed) {
    // Nothing of it is left: no task of that name, and the scheduler calls
    // no one.
    RTK_IDENT t = 0;
    if (std::string(c.name) != "TaskExists") {
      EXPECT_NE(RtkGetIdent("MoviqNetCycSIOS", &t), 0);
    }
    EXPECT_EQ(list->sios_task.ident, 0u);
    vc.run_for(4000);
    EXPECT_EQ(vc.io_late_ticks(), 0u);
    return;
  }
  EXPECT_EQ(list->sios_tick, 400u);
  EXPECT_NE(list->sios_task.ident, 0u);
  // The task follows every tick: never late.
  vc.run_for(4000);
  EXPECT_GE(vc.io_ticks(), 9u);
  EXPECT_EQ(vc.io_late_ticks(), 0u);
  EXPECT_EQ(list->sios_ready, 1);
}

constexpr uint8_t kErr = 1;

// A second installation is refused and leaves the first one running.
TEST(NetCycSios, ASecondInstallationLeavesTheFirstRunning) {
  SiosCell cell;
  NcList* list = cell.list;
  oz::Controller& vc = cell.vc;
  uint16_t first = 0xFFFF;
  uint16_t second = 0xFFFF;
  cell.boot_with([&] {
    first = man::NcNetCyc_SIOS_TaskInstall(list);
    second = man::NcNetCyc_SIOS_TaskInstall(list);
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(fixtures::log_lines(vc),
            (std::vector<LogLine>{{10560, 0, kErr, "MoviqNetCycSIOS already exists"}}));
  vc.run_for(4000);
  EXPECT_GE(vc.io_ticks(), 9u);
  EXPECT_EQ(vc.io_late_ticks(), 0u);
  EXPECT_NE(list->sios_task.ident, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetCycSiosInstall,
    ::testing::Values(
        InstallCase{"Installed", [](oz::Controller&, NcList*) {}, {}},
        InstallCase{"StartSemaphore",
                    [](oz::Controller& vc, NcList*) { vc.inject_fault("semaphore-create"); },
                    {{10560, 0, kErr, "Create MoviqSiosStartSema"}}},
        InstallCase{"OutputReleaseSemaphore",
                    [](oz::Controller& vc, NcList*) { vc.inject_fault("semaphore-create", 1, 1); },
                    {{10560, 0, kErr, "Create MoviqSiosOutRelSema"}}},
        InstallCase{"ImageConsumer",
                    [](oz::Controller&, NcList* l) {
                      l->oz.sched_20[man::ncSIOS_CONSUMER_ALLOC] =
                          word_of(+[](const char*) -> void* { return nullptr; });
                    },
                    {{10560, 0, kErr, "ImgConsumerAlloc returned NULL"}}},
        InstallCase{"Subscription",
                    [](oz::Controller&, NcList* l) {
                      l->oz.sched_20[man::ncSIOS_SUBSCRIBE] = word_of(
                          +[](const char*, SiosCallback, SiosCallback, SiosCallback) -> uint32_t {
                            return 0;
                          });
                    },
                    {{10560, 0, kErr, "SiosSubscribeNotification error"}}},
        InstallCase{"TaskClassName",
                    [](oz::Controller&, NcList* l) {
                      l->oz.TcNo2Name = [](uint32_t, char*) -> char* { return nullptr; };
                    },
                    {{10560, 0, kErr, "TcNo2Name returned NULL"}}},
        InstallCase{"TaskClassHandle",
                    [](oz::Controller&, NcList* l) {
                      l->oz.TcGetHandle = [](const char*) -> uint32_t { return 0; };
                    },
                    {{10560, 0, kErr, "TcGetHandle returned NULL"}}},
        InstallCase{"TaskExists",
                    [](oz::Controller&, NcList*) {
                      RTK_IDENT other = 0;
                      RtkCreateTask("MoviqNetCycSIOS", 10, 4096, 4096, 0, [](void*) {}, nullptr,
                                    &other);
                    },
                    {{10560, 0, kErr, "MoviqNetCycSIOS already exists"}}},
        InstallCase{"TaskCreate",
                    [](oz::Controller& vc, NcList*) {
                      vc.inject_fault("task-create:MoviqNetCycSIOS");
                    },
                    {{10560, 0, kErr, "CreateTask MoviqNetCycSIOS error"}}},
        InstallCase{"Activation",
                    [](oz::Controller&, NcList* l) {
                      l->oz.sched_20[man::ncSIOS_ACTIVATE] =
                          word_of(+[](uint32_t) -> uint16_t { return 1; });
                    },
                    {{10560, 0, kErr, "SiosActivateNotification error"}}},
        InstallCase{"TickZero",
                    [](oz::Controller&, NcList* l) {
                      l->oz.siosGetTickUsec = []() -> uint32_t { return 0; };
                    },
                    {{10560, 0, kErr, "SiosGetTickUsec returned 0"}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace install

}  // namespace
