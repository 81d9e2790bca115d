// Parameter lists against a scripted drive: the list check, entries sent
// one request at a time with their values converted and sized by the ParID
// descriptors, shadows refreshed from accepted entries, the done, error and
// refused outcomes, reserved ParIDs, high-priority commands that make a list
// give way, a stop that overtakes a movement list, and lists read back.
#include "nc_par_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/par_list.h"
#include "nc_cmd_record.h"
#include "nc_cmd_tables.h"
#include "nc_action.h"
#include "nc_command.h"
#include "nc_list_fixture.h"
#include "par_desc_fixture.h"
#include "scripted_drive.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::DriveAnswer;
using fixtures::ScriptedDrive;

// ParIDs the fixture's descriptor table covers. Their values travel as 1, 2 and 4 bytes, and
// kBytes12 as 12, which is more than the six bytes a request can carry.
constexpr uint16_t kU8 = 105;
constexpr uint16_t kU16 = 106;
constexpr uint16_t kF32 = 108;
constexpr uint16_t kBytes12 = 112;
// Has no entry in the descriptor table, so its value goes out unsized in all six bytes. It also
// counts as reserved, which makes its acceptance depend on the command argument or the module's
// switch.
constexpr uint16_t kLibU32 = 0x8400;
// kWriteLib is kWrite plus 2048, the library bit; kReadLib carries the same bit. Only that bit
// separates the refused run from the accepted one in the reserved ParID test.
constexpr uint16_t kWrite = 512;
constexpr uint16_t kWriteLib = 2560;
constexpr uint16_t kReadLib = 2313;
constexpr uint16_t kChannel = 1;

// Runs one axis channel against the scripted drive. A test fills list_, queues a command straight
// into the axis object, then steps the command interpreter until it reports nothing left to do.
// Results are read from the list's done, error, refused and transferred fields, from the requests
// the drive recorded and from the axis error list.
class ParLists : public ::testing::Test {
 protected:
  ParLists() {
    module()->cycle_time_us = 1000;
    module()->acyc.cyc_timeout = 4;
    // The third number is nonzero only for kBytes12, where it gives the length of 12; the other
    // three get their size from their type.
    table_ = fixtures::par_desc_table(
        {{kU8, 5, 0}, {kU16, 6, 0}, {kF32, 8, 0}, {kBytes12, 10, 12}}, {});
    fixtures::set_par_desc(fx_.list(), table_);
    // list_ has no initialiser of its own, so its flags, results and entries are indeterminate
    // until cleared here. The clearing has to come before first_entry and format are set.
    std::memset(&list_, 0, sizeof list_);
    list_.first_entry = list_.entries;
    list_.format = ncPARLIST_F_SHADOW;
  }
  NcModRecord* module() { return fx_.module(0); }
  NcObjRecord* axis() { return fx_.object(0, ncAXIS, kChannel); }
  NcChanStatus& status() { return module()->status[kChannel]; }
  NcModChannelArea& chan() { return module()->channels[kChannel]; }

  // Appends an entry and stretches the list length to match: three entries give 60 bytes. Because
  // the length is rewritten on each call, a test that wants an odd length sets it without add. A
  // length of 0 means the size of the value; another number goes into the entry as it is. Neither
  // the entry count nor the value size is checked, so both must fit the list.
  void add(uint16_t par_id, const Bytes& value, ParShadow* shadow, uint8_t length = 0) {
    ParListEntry& e = list_.entries[count_++];
    e.par_id = par_id;
    if (!value.empty()) std::memcpy(e.value, value.data(), value.size());
    e.shadow = shadow;
    e.length = length != 0 ? length : static_cast<uint8_t>(value.size());
    list_.length = 20u * count_;
  }
  // The command as the dispatcher queues it, the request latched.
  void queue(uint16_t command, uint16_t argument, void* list) {
    // Bypasses the acceptance step, so done, error and refused keep what an earlier run left;
    // tests that queue the same list again reset them by hand. The data pointer must be in the
    // request before the copy is taken, since the copy would otherwise hold the previous list.
    // Clearing cmd drops the progress of the last command.
    NcObjRecord* o = axis();
    fx_.axis(0, ncAXIS, kChannel)->request.data = list;
    std::memcpy(o->request_copy, &fx_.axis(0, ncAXIS, kChannel)->request, sizeof(NcRequestRecord));
    o->cmd = {};
    o->cmd.semaphore = 1;
    o->cmd.pending = 1;
    o->cmd.command = command;
    o->cmd.argument = argument;
  }
  // Sets up the state of a movement under way: requested and start pending for this channel, not
  // yet acknowledged. The outcome of a movement list is then read from how these bits change.
  void queue_movement(uint16_t argument = kWrite) {
    list_.flags = ncPARLIST_MOVEMENT;
    status().move_requested |= axis()->channel_mask;
    status().start_pending |= axis()->channel_mask;
    queue(man::ncCMD_PAR_LIST_INIT, argument, &list_);
  }
  // One manager cycle. The counter moves on first, so each execution sees a new cycle. The result
  // is nonzero while the command still has work and 0 once it has ended.
  uint8_t step() {
    ++fx_.list()->cycle_counter;
    return man::command_execute(module(), axis());
  }
  // Runs the command to its end; the most requests one step sent.
  int run(size_t* most_per_step = nullptr) {
    // A command that ends in its first step gives 1, which the refusal tests rely on. The limit of
    // 200 keeps a command that never ends from hanging the test; the checks after the run then
    // fail instead.
    int steps = 0;
    size_t most = 0;
    for (uint8_t more = 1; more != 0 && steps < 200; ++steps) {
      // The drive's record only grows, so the difference in its size is the number of requests
      // this step sent.
      const size_t before = drive_.sent().size();
      more = step();
      most = std::max(most, drive_.sent().size() - before);
    }
    if (most_per_step != nullptr) *most_per_step = most;
    return steps;
  }
  // Reading does not use the records up: a test may call this repeatedly and still finds the
  // records of its earlier runs in front.
  std::vector<NcErrRecord> errors() { return fixtures::error_list(axis()); }

  fixtures::NcListFixture fx_{{fixtures::FixtureModule{}}};
  ScriptedDrive drive_;
  Bytes table_;
  ParList list_;
  uint16_t count_ = 0;
};

TEST_F(ParLists, EntriesGoOneRequestAtATimeSizedByTheirDescriptorsAndRefreshTheShadows) {
  ParShadow speed{}, accel{}, mode{};
  const float f = 2.5f;
  Bytes fbytes(4);
  std::memcpy(fbytes.data(), &f, 4);
  add(kU16, {0x34, 0x12}, &speed);
  add(kF32, fbytes, &accel);
  add(kU8, {7}, &mode);
  // Without a shadow there is nothing to refresh, but the entry is still sent and counted, hence
  // four transferred with three shadows.
  add(kU16, {1, 0}, nullptr);  // the command entry
  queue(man::ncCMD_PAR_LIST_INIT, kWrite, &list_);
  size_t most = 0;
  run(&most);
  EXPECT_EQ(most, 1u);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{kU16, kF32, kU8, kU16}));
  EXPECT_EQ(drive_.sent()[0].data, (Bytes{0x34, 0x12}));
  EXPECT_EQ(drive_.sent()[1].data, fbytes);
  EXPECT_EQ(drive_.sent()[2].data, (Bytes{7}));
  EXPECT_EQ(drive_.sent()[0].access, 1);
  EXPECT_EQ(moviq::get_u16le(speed.value), 0x1234);
  EXPECT_EQ(std::memcmp(accel.value, &f, 4), 0);
  EXPECT_EQ(mode.value[0], 7);
  EXPECT_EQ(list_.done, 1);
  EXPECT_EQ(list_.error, 0);
  EXPECT_EQ(list_.transferred, 4u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ParLists, AMovementListHandedOverInOneActionIsSentAndAcknowledged) {
  ParShadow speed{};
  // The bytes are 0x41200000 in little-endian order, the float 10.0.
  add(kF32, {0, 0, 0x20, 0x41}, &speed);
  add(kU16, {0x2D, 0x01}, nullptr);  // the movement command
  list_.flags = ncPARLIST_MOVEMENT;
  fx_.axis(0, ncAXIS, kChannel)->request.data = &list_;
  list_.done = 1;  // left over from an earlier list: cleared on acceptance
  // Goes through the action entry instead of queue(), so acceptance itself is covered: it has to
  // clear the old done flag and set up the command that run() then carries out.
  ASSERT_EQ(man::ncaction_hw_execute(axis(), 567, kWrite, man::ncOPT_NOT_MAN_CLASS), 0);
  EXPECT_EQ(list_.done, 0);
  EXPECT_EQ(axis()->cmd.command, man::ncCMD_PAR_LIST_INIT);
  run();
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{kF32, kU16}));
  EXPECT_EQ(Bytes(speed.value, speed.value + 4), (Bytes{0, 0, 0x20, 0x41}));
  EXPECT_EQ(list_.done, 1);
  EXPECT_EQ(list_.transferred, 2u);
  EXPECT_NE(status().move_acknowledged & axis()->channel_mask, 0);
  EXPECT_EQ(status().start_pending & axis()->channel_mask, 0);
}

TEST_F(ParLists, AShadowCopyTakesAtMostTheEightValueBytes) {
  // The guard lies directly behind the shadow, so a copy that believed the length of 200 would
  // overwrite its 0xAA bytes. The request itself is sized by the descriptor and does not depend on
  // that length.
  struct {
    ParShadow shadow;
    uint8_t guard[8];
  } area;
  std::memset(&area, 0xAA, sizeof area);
  add(kU16, {1, 2, 3, 4, 5, 6, 7, 8}, &area.shadow, 200);  // a damaged length byte
  queue(man::ncCMD_PAR_LIST_INIT, kWrite, &list_);
  run();
  EXPECT_EQ(list_.done, 1);
  EXPECT_EQ(Bytes(area.shadow.value, area.shadow.value + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Bytes(area.guard, area.guard + 8), Bytes(8, 0xAA));
}

TEST_F(ParLists, AnEntryTheDriveRefusesEndsTheListAndKeepsItsShadow) {
  ParShadow first{}, second{};
  std::memset(second.value, 0x55, 8);
  add(kU16, {1, 0}, &first);
  add(kF32, {0, 0, 0x80, 0x3F}, &second);
  add(kU8, {3}, nullptr);
  // The two numbers come back unchanged in the error record, next to the ParID of the entry that
  // failed.
  drive_.answer_par_id(kF32, DriveAnswer::fail(1002, 77));
  queue(man::ncCMD_PAR_LIST_INIT, kWrite, &list_);
  run();
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{kU16, kF32}));
  EXPECT_EQ(first.value[0], 1);
  EXPECT_EQ(Bytes(second.value, second.value + 8), Bytes(8, 0x55));
  EXPECT_EQ(list_.error, 1);
  EXPECT_EQ(list_.done, 0);
  // The count stays 0 although the first entry reached the drive and refreshed its shadow: a list
  // that fails reports no partial count.
  EXPECT_EQ(list_.transferred, 0u);
  EXPECT_EQ(errors(), (std::vector<NcErrRecord>{{kF32, 1002, 77}}));
  EXPECT_EQ(chan().cmd_error.error, 0);  // entered and cleared
}

// One way a list can be unfit. entries false removes the first-entry pointer, and list false
// queues the command with no list at all.
struct CheckCase {
  const char* name;
  uint16_t format;
  uint32_t length;
  bool entries;
  bool list;
  uint16_t error;
};

class ListCheck : public ParLists, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ListCheck, RefusesTheListWithItsErrorAndSendsNothing) {
  const CheckCase& c = GetParam();
  list_.format = c.format;
  list_.length = c.length;
  if (!c.entries) list_.first_entry = nullptr;
  // Reading and writing share the check, so each case runs through both and leaves two equal error
  // records. Their ParID is 0 because no entry was reached.
  for (uint16_t command : {man::ncCMD_PAR_LIST_INIT, man::ncCMD_PAR_LIST_READ}) {
    list_.error = 0;
    queue(command, command == man::ncCMD_PAR_LIST_INIT ? kWrite : kReadLib,
          c.list ? &list_ : nullptr);
    EXPECT_EQ(run(), 1);
    // With no list there is nowhere to set the error flag, so only the error record tells of the
    // refusal.
    EXPECT_EQ(list_.error, c.list ? 1 : 0);
    EXPECT_EQ(list_.done, 0);
  }
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(errors(), (std::vector<NcErrRecord>{{0, c.error, 0}, {0, c.error, 0}}));
}

// Lengths are judged against the entry size of the format: 19 is one short of a 20-byte entry, 7
// one short of an 8-byte one. 0xFFFFFFF0 is an exact multiple of 20, so it is not a broken last
// entry that gets it refused but its sheer size.
const CheckCase kChecks[] = {
    {"no_list", 255, 20, true, false, 32180},
    {"no_first_entry", 255, 20, false, true, 32181},
    {"length_zero", 255, 0, true, true, 32182},
    {"format_7", 7, 20, true, true, 32184},
    {"length_19_format_255", 255, 19, true, true, 32183},
    {"length_7_format_0", 0, 7, true, true, 32183},
    {"length_past_the_address_space", 255, 0xFFFFFFF0u, true, true, 32183},
};

INSTANTIATE_TEST_SUITE_P(ParList, ListCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ParLists, ReservedParIdsNeedTheLibraryBitOrTheModulesSwitch) {
  add(kLibU32, {1, 0, 0, 0}, nullptr);
  module()->reserved_par_ids = 0;
  queue(man::ncCMD_PAR_LIST_INIT, kWrite, &list_);
  run();
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(list_.error, 1);
  EXPECT_EQ(errors(), (std::vector<NcErrRecord>{{kLibU32, 32191, 1}}));

  // The same list with the library bit in the argument passes, though the module's switch is still
  // off.
  list_.error = 0;
  queue(man::ncCMD_PAR_LIST_INIT, kWriteLib, &list_);
  run();
  EXPECT_EQ(drive_.sent_par_ids(), std::vector<uint16_t>{kLibU32});
  // Without descriptor the value goes in the channel's six bytes.
  EXPECT_EQ(drive_.sent()[0].data, (Bytes{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(list_.done, 1);

  // Now the switch alone must do: the argument is again the one refused at first. The drive's
  // record adds up over the runs, so two requests mean one from each accepted run.
  module()->reserved_par_ids = 1;
  list_.done = 0;
  queue(man::ncCMD_PAR_LIST_INIT, kWrite, &list_);
  run();
  EXPECT_EQ(drive_.sent().size(), 2u);
  EXPECT_EQ(list_.done, 1);
}

// Entries of the other formats, each in a list of its own.
struct FormatCase {
  const char* name;
  uint16_t format;
  uint16_t entry_size;
  uint16_t par_id;
  Bytes field;     // entry bytes from byte 2 on (text or value)
  bool address;    // format 0: the value lies behind an address
  Bytes sent;      // data of the one request, when sent
  // A zero error code marks a case that must be accepted; only then is sent compared.
  NcErrRecord error;
};

class EntryFormats : public ParLists, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(EntryFormats, AreConvertedByTheParIdsTypeOrRefused) {
  const FormatCase& c = GetParam();
  alignas(4) uint8_t entries[2 * 20] = {};
  uint8_t value[8] = {0x78, 0x56, 0x34, 0x12};
  // A second, good entry: a refused first entry keeps it from being sent.
  for (int i = 0; i < 2; ++i) {
    uint8_t* e = entries + i * c.entry_size;
    moviq::put_u16le(e, c.par_id);
    if (!c.field.empty()) {
      // Clipped to the entry, so a long text cannot run into the next one. Format 2 keeps its
      // value from byte 4 on, which is why those fields start with two zeros.
      std::memcpy(e + 2, c.field.data(), std::min<size_t>(c.field.size(), c.entry_size - 2u));
    }
    if (c.address) moviq::put_u32le(e + 4, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
  }
  list_.first_entry = entries;
  list_.format = c.format;
  // The length spans one entry, so an accepted case sends exactly one request.
  list_.length = c.entry_size;
  queue(man::ncCMD_PAR_LIST_INIT, kWrite, &list_);
  run();
  if (c.error.error == 0) {
    ASSERT_EQ(drive_.sent().size(), 1u);
    EXPECT_EQ(drive_.sent()[0].par_id, c.par_id);
    EXPECT_EQ(drive_.sent()[0].data, c.sent);
    EXPECT_EQ(list_.done, 1);
    EXPECT_TRUE(errors().empty());
  } else {
    EXPECT_TRUE(drive_.sent().empty());
    EXPECT_EQ(list_.error, 1);
    EXPECT_EQ(errors(), std::vector<NcErrRecord>{c.error});
  }
}

// Adds no terminator. The zeroed entry supplies it, unless the text fills its field, as ten
// characters do in a 12-byte entry after the two ParID bytes.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The ParID's type decides the conversion: the text 0x10 becomes 16 in two bytes, 1.5 becomes the
// float 0x3FC00000, and a one-byte ParID takes 9 from the value 9, 8. A 12-byte value is refused,
// since it exceeds the six bytes of a request.
const FormatCase kFormatCases[] = {
    {"address", 0, 8, kU16, {}, true, {0x78, 0x56}, {}},
    {"address_missing", 0, 8, kU16, {}, false, {}, {kU16, 32236, 0}},
    {"text10", 1, 12, kU16, text("0x10"), false, {16, 0}, {}},
    {"text10_without_terminator", 1, 12, kU16, text("1234567890"), false, {}, {kU16, 32177, 0}},
    {"text14_not_a_number", 3, 16, kU16, text("abc"), false, {}, {kU16, 32179, 0}},
    {"text14_float", 3, 16, kF32, text("1.5"), false, {0, 0, 0xC0, 0x3F}, {}},
    {"value", 2, 12, kU8, {0, 0, 9, 8}, false, {9}, {}},
    {"value_longer_than_six", 2, 12, kBytes12, {0, 0, 1, 2}, false, {}, {kBytes12, 32185, 0}},
    {"entry_without_shadow", 254, 20, kF32, {0, 0, 1, 2, 3, 4}, false, {1, 2, 3, 4}, {}},
};

INSTANTIATE_TEST_SUITE_P(ParList, EntryFormats, ::testing::ValuesIn(kFormatCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ParLists, AQueuedHighPriorityCommandMakesTheListGiveWay) {
  add(kU16, {1, 0}, nullptr);
  add(kU16, {2, 0}, nullptr);
  queue(man::ncCMD_PAR_LIST_INIT, kWrite, &list_);
  EXPECT_EQ(step(), 1);  // first entry sent
  EXPECT_EQ(step(), 1);  // its answer
  chan().hprio_queued = 1;
  chan().cmd_active = 1;
  // Giving way is not ending: the step still reports work and frees the channel by clearing
  // cmd_active, but sends nothing. The list keeps its place, so the later run sends only the
  // second entry.
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(chan().cmd_active, 0);
  EXPECT_EQ(drive_.sent().size(), 1u);
  chan().hprio_queued = 0;
  run();
  EXPECT_EQ(drive_.sent().size(), 2u);
  EXPECT_EQ(list_.done, 1);
}

TEST_F(ParLists, AStopOvertakingAMovementListEndsItRefusedWithoutAcknowledgement) {
  add(kU16, {1, 0}, nullptr);
  add(kU16, {2, 0}, nullptr);
  add(kU16, {3, 0}, nullptr);
  queue_movement();
  EXPECT_EQ(step(), 1);
  EXPECT_EQ(step(), 1);
  // The stop (3/261) as the dispatcher queues it.
  status().stop_requested |= axis()->channel_mask;
  chan().hprio_queued = 1;
  chan().cmd_active = 1;
  // The same queued high-priority command ends the list here, because a stop is requested for a
  // movement list. Refused is an outcome of its own, with neither done nor error set, and the two
  // remaining entries are not sent.
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(list_.refused, 1);
  EXPECT_EQ(list_.done, 0);
  EXPECT_EQ(list_.error, 0);
  EXPECT_EQ(chan().cmd_active, 0);
  EXPECT_EQ(status().start_pending & axis()->channel_mask, 0);
  EXPECT_EQ(status().move_acknowledged & axis()->channel_mask, 0);
  EXPECT_EQ(drive_.sent().size(), 1u);
}

TEST_F(ParLists, AMovementListAStopTookOverBeforeItsFirstStepIsRefused) {
  add(kU16, {1, 0}, nullptr);
  queue_movement();
  // A stop that took over has already withdrawn the pending start. The list must notice this in
  // its first step, before a request goes out.
  status().start_pending = 0;
  status().stop_requested |= axis()->channel_mask;
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(list_.refused, 1);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(status().move_acknowledged, 0);
}

TEST_F(ParLists, AMovementListSentThroughIsAcknowledged) {
  add(kU16, {1, 0}, nullptr);
  queue_movement();
  run();
  EXPECT_EQ(list_.done, 1);
  EXPECT_EQ(status().move_acknowledged & axis()->channel_mask, axis()->channel_mask);
  EXPECT_EQ(status().start_pending, 0);
}

TEST_F(ParLists, ARefusedMovementListRestoresTheMovementSubject) {
  uint8_t* a = static_cast<uint8_t*>(axis()->user);
  // The subject in the axis data starts out different from the saved one, so finding 301 there
  // afterwards proves it was written back.
  man::axis_data(axis())->saved_move_subject = 301;
  moviq::put_u16le(a + man::ncAX_MOVE_SUBJECT, 0x4000);
  // Format 7 fails the list check, and so would the length of 0, as no entry was added.
  list_.format = 7;
  queue_movement();
  run();
  EXPECT_EQ(list_.error, 1);
  EXPECT_EQ(moviq::get_u16le(a + man::ncAX_MOVE_SUBJECT), 301);
  // A movement list that fails its check is still acknowledged, unlike one that a stop overtakes.
  EXPECT_EQ(status().move_acknowledged & axis()->channel_mask, axis()->channel_mask);
  EXPECT_EQ(status().start_pending, 0);
}

TEST_F(ParLists, AListIsReadBackIntoItsEntriesAndADriveWarningDoesNotStopIt) {
  add(kU16, {}, nullptr);
  add(kF32, {}, nullptr);
  add(kU8, {}, nullptr);
  // The answer fills all six bytes, but the descriptor sizes the value at two. The 0xEE bytes must
  // not reach the entry, whose rest stays zero.
  drive_.answer_par_id(kU16, DriveAnswer::echo({0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE}));
  // Bit 15 marks the answer as a warning: it is entered in the error list as 0x8005, yet the list
  // goes on and the entry counts as transferred. Error 1002 in the write test has no such bit and
  // ends its list.
  drive_.answer_par_id(kF32, DriveAnswer::fail(0x8000 | 5, 9));  // a warning answered
  drive_.answer_par_id(kU8, DriveAnswer::echo({0x33}));
  queue(man::ncCMD_PAR_LIST_READ, kReadLib, &list_);
  size_t most = 0;
  run(&most);
  EXPECT_EQ(most, 1u);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{kU16, kF32, kU8}));
  EXPECT_EQ(drive_.sent()[0].access, 0);
  EXPECT_EQ(Bytes(list_.entries[0].value, list_.entries[0].value + 4), (Bytes{0x22, 0x11, 0, 0}));
  EXPECT_EQ(list_.entries[2].value[0], 0x33);
  EXPECT_EQ(list_.done, 1);
  EXPECT_EQ(list_.error, 0);
  EXPECT_EQ(list_.transferred, 3u);
  EXPECT_EQ(errors(), (std::vector<NcErrRecord>{{kF32, 0x8005, 9}}));
}

TEST_F(ParLists, AReadThatTimesOutOrFailsEndsTheList) {
  add(kU16, {}, nullptr);
  add(kU8, {}, nullptr);
  // With no answer the command can only end through the timeout, and the second entry is then not
  // asked for.
  drive_.answer_par_id(kU16, DriveAnswer::silent());
  queue(man::ncCMD_PAR_LIST_READ, kReadLib, &list_);
  run();
  EXPECT_EQ(drive_.sent_par_ids(), std::vector<uint16_t>{kU16});
  EXPECT_EQ(list_.error, 1);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].error, 32010);

  // A value the channel cannot carry is not asked for.
  ParList other{};
  other.first_entry = other.entries;
  other.format = ncPARLIST_F_ENTRY;
  other.length = 20;
  other.entries[0].par_id = kBytes12;
  queue(man::ncCMD_PAR_LIST_READ, kReadLib, &other);
  run();
  // Still the single request of the first list: the 12-byte value was turned down before anything
  // was sent.
  EXPECT_EQ(drive_.sent().size(), 1u);
  EXPECT_EQ(other.error, 1);
  EXPECT_EQ(errors().back(), (NcErrRecord{kBytes12, 32185, 0}));
}

TEST_F(ParLists, AReadBackAsTextMustFitItsField) {
  alignas(4) uint8_t entries[24] = {};
  moviq::put_u16le(entries, kF32);
  // Entries of this format take 12 bytes, two for the ParID and ten for the text, so the second
  // text begins at byte 14.
  moviq::put_u16le(entries + 12, kU16);
  list_.first_entry = entries;
  list_.format = ncPARLIST_F_TEXT10;
  list_.length = 24;
  const float f = 1.5f;
  std::array<uint8_t, 6> answer{};
  std::memcpy(answer.data(), &f, 4);
  drive_.answer_par_id(kF32, DriveAnswer::echo(answer));
  // 0x2710 in little-endian order, which is 10000. Its five digits and the terminator fit the
  // ten-byte field.
  drive_.answer_par_id(kU16, DriveAnswer::echo({0x10, 0x27}));
  queue(man::ncCMD_PAR_LIST_READ, kReadLib, &list_);
  run();
  EXPECT_STREQ(reinterpret_cast<const char*>(entries + 2), "1.5");
  EXPECT_STREQ(reinterpret_cast<const char*>(entries + 14), "10000");
  EXPECT_EQ(list_.done, 1);
}

}  // namespace
