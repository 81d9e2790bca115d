// The parameter groups against a scripted drive: the ParIDs each group sends
// for an axis and a virtual axis, the error modes of a list, a list giving
// way to a high-priority command, the global initialisation (402) with its
// init-parameter load through the idle task, and the drive setup lists.
#include "nc_group_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_idle_msg.h"
#include "nc_cmd_record.h"
#include "nc_command.h"
#include "nc_idle_task.h"
#include "module_fixtures.h"
#include "nc_list_fixture.h"
#include "oz_binding.h"
#include "oz/rtk.h"
#include "oz/vc.h"
#include "scripted_drive.h"

namespace {

using fixtures::DriveAnswer;
using fixtures::error_list;
using fixtures::FixtureModule;
using fixtures::NcListFixture;
using fixtures::ScriptedDrive;
using Ids = std::vector<uint16_t>;

constexpr uint16_t kChannel = 0;
constexpr uint16_t kDriveError = 5003;
// The top bit makes the difference to kDriveError: 0x8000 | 17 is 32785, and a group whose entry
// is answered with it still counts as initialised.
constexpr uint16_t kWarning = 0x8000 | 17;

// Base of all tests here. It steps the manager by hand, either through a queued command (queue,
// then run) or directly through a parameter list (send), and the scripted drive records the
// requests and gives the answers. The lists live in the module's channel, so one test works on one
// list at a time.
class Groups : public ::testing::Test {
 protected:
  Groups() {
    module()->cycle_time_us = 1000;
    module()->acyc.cyc_timeout = 3;
  }
  // One manager cycle of the object's ordinary command.
  uint8_t execute(NcObjRecord* o) {
    // Each call stands for one manager cycle, so the counter has to move before the command is
    // stepped.
    ++fx_.list()->cycle_counter;
    return man::command_execute(module(), o);
  }
  NcModRecord* module() { return fx_.module(0); }
  NcObjRecord* object(uint16_t type) { return fx_.object(0, type, kChannel); }
  uint8_t* bytes(uint16_t type) { return static_cast<uint8_t*>(object(type)->user); }
  NcInitList& list() { return module()->channels[kChannel].init_list; }
  NcModChannelArea& chan() { return module()->channels[kChannel]; }
  NcChanStatus& status() { return module()->status[kChannel]; }

  void queue(NcObjRecord* o, uint16_t command, uint16_t argument, uint8_t mode = 0) {
    fixtures::queue_command(o, command, argument, mode);
  }
  // Steps the ordinary command until it ends; the cycles used.
  int run(NcObjRecord* o, int max_cycles = 500) {
    // command_execute returns 0 when the command has ended. Clearing the record then resets
    // pending, which ends the loop. A command that does not end uses up max_cycles, and that
    // number is returned without a failure of its own.
    int cycles = 0;
    while (o->cmd.pending != 0 && cycles < max_cycles) {
      ++cycles;
      if (execute(o) == 0) o->cmd = {};
    }
    return cycles;
  }
  // A list built by `build`, sent (or read) to its end with `error_mode`.
  uint8_t send(NcObjRecord* o, void (*build)(NcObjRecord*, NcInitList*), uint8_t error_mode,
               bool read = false) {
    // Zeroing the list also clears result, so it is preset to 1 before the entries are built. A
    // failing entry turns it to 0, and what send returns at the end is therefore 1 for good and 0
    // for failed.
    list() = {};
    list().result = 1;
    build(o, &list());
    for (int i = 0; i < 500; ++i) {
      ++fx_.list()->cycle_counter;
      const uint8_t more = read ? man::par_read_execute(module(), o, &list(), error_mode)
                                : man::par_init_execute(module(), o, &list(), error_mode);
      if (more == 0) return list().result;
    }
    // 0xFF is neither of the two results a list can end with, so a caller that compares the result
    // fails as well.
    ADD_FAILURE() << "the list did not end";
    return 0xFF;
  }
  // Sends the rest of the list already in the channel.
  uint8_t send_rest(NcObjRecord* o) {
    // Unlike send, this does not reset or rebuild the list: it goes on from the step the list has
    // reached.
    for (int i = 0; i < 500; ++i) {
      ++fx_.list()->cycle_counter;
      if (man::par_init_execute(module(), o, &list(), 0) == 0) return list().result;
    }
    return 0xFF;
  }

  NcListFixture fx_{{FixtureModule{}}};
  ScriptedDrive drive_;
};

// ---- the ParIDs of each group ----

struct GroupCase {
  const char* name;
  uint16_t type;
  uint16_t command;
  // Runs before the command is queued, because the values it sets decide which entries the list
  // gets. It may be null.
  std::function<void(uint8_t*, NcAxisData*)> prepare;
  Ids sent;
  // Byte offset of the group's "initialised" mark in the object's own structure, while group is
  // the bit expected in group_bits.
  uint16_t init_byte;
  uint16_t group;
};

class GroupSequence : public Groups, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupSequence, SendsTheGroupsParIdsAndMarksItInitialised) {
  const GroupCase& c = GetParam();
  NcObjRecord* o = object(c.type);
  if (c.prepare) c.prepare(bytes(c.type), man::axis_data(o));
  // The command number picks the group, 1 for the limits up to 7 for homing.
  queue(o, c.command, 0);
  run(o);
  EXPECT_EQ(drive_.sent_par_ids(), c.sent);
  EXPECT_EQ(bytes(c.type)[c.init_byte], 1);
  // The whole word is compared, so a group that also set the bit of another group would fail here.
  EXPECT_EQ(o->group_bits, c.group);
  EXPECT_TRUE(error_list(o).empty());
}

// Other tests count on these positions: 121 is the third entry, where the error cases let the
// drive refuse, 98 stands at index 11, and the full list has 15 entries.
const Ids kLimits = {119, 120, 121, 122, 123, 124, 125, 150, 126, 127, 99, 98, 635, 1150, 1163};
// What follows 328 when the controller mode is not 7. In mode 7 the entries 653 to 957 come
// between 283 and 746, so those cases write the list out in full.
const Ids kCtrlFirstTail = {100, 101, 102, 103, 104, 105, 253, 255, 283,
                            746, 87,  89,  24,  301, 747};
Ids concat(std::initializer_list<Ids> parts) {
  Ids all;
  for (const Ids& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// Makes the wanted mode equal to the one the drive has accepted. Both the value and the known flag
// are set, and the list then leaves 328 out.
void known_mode(uint8_t* a, NcAxisData* d, uint8_t mode) {
  a[443] = mode;
  d->ctrl_mode_accepted = mode;
  d->ctrl_mode_known = 1;
}

// A virtual axis often has an empty list, yet the group is still marked as initialised when its
// command is given on its own. The seven group bits are distinct and together make 0x7F, the value
// the global initialisation is checked against. Note that basis is command 5 but bit 0x40, while
// stop and homing have 0x10 and 0x20.
const GroupCase kGroups[] = {
    {"LimitsAxis", ncAXIS, 1, nullptr, kLimits, 372, 0x01},
    {"LimitsVirtualAxisOnlyJoltTime", ncV_AXIS, 1, nullptr, {415}, 372, 0x01},
    {"ControllerFirstTime", ncAXIS, 2, nullptr,
     concat({{328}, kCtrlFirstTail, {1030, 1031, 1032, 1393, 1630, 178}}), 440, 0x02},
    {"ControllerModeUnchangedOmits328", ncAXIS, 2,
     [](uint8_t* a, NcAxisData* d) { known_mode(a, d, 4); },
     concat({kCtrlFirstTail, {1030, 1031, 1032, 1393, 1630, 178}}), 440, 0x02},
    {"ControllerUfManual", ncAXIS, 2, [](uint8_t* a, NcAxisData* d) { known_mode(a, d, 7); },
     concat({{100, 101, 102, 103, 104, 105, 253, 255, 283, 653, 654, 655, 656, 657, 957},
             {746, 87, 89, 24, 301, 747, 1030, 1031, 1032, 1393, 1630, 178}}),
     440, 0x02},
    {"ControllerUfAutomatic", ncAXIS, 2,
     [](uint8_t* a, NcAxisData* d) {
       known_mode(a, d, 7);
       // With this byte set the entries 655, 656 and 657 drop out, and 653, 654 and 957 remain.
       a[565] = 1;
     },
     concat({{100, 101, 102, 103, 104, 105, 253, 255, 283, 653, 654, 957},
             {746, 87, 89, 24, 301, 747, 1030, 1031, 1032, 1393, 1630, 178}}),
     440, 0x02},
    {"ControllerFilterAndModelFeedback", ncAXIS, 2,
     [](uint8_t* a, NcAxisData* d) {
       known_mode(a, d, 0);
       // Brings in 1034, 1037, 1040, 1043, 1046, 825 and 828, which are sent between 1030 and 1031
       // and not after 1032.
       moviq::put_u16le(a + 480 + 28, 2);  // filter 2 active
       moviq::put_u16le(a + 612, 3);       // model-based feedback
     },
     concat({kCtrlFirstTail,
             {1030, 1034, 1037, 1040, 1043, 1046, 825, 828, 1031, 1032, 1600, 1626, 1601, 1627,
              1602, 1603, 1628, 1585, 1393, 1630, 178}}),
     440, 0x02},
    {"ControllerHardware128EndsAfterFilters", ncAXIS, 2,
     [](uint8_t* a, NcAxisData* d) {
       known_mode(a, d, 0);
       // The feedback word is set to 3 as in the case before, but on this hardware neither the
       // model entries nor 1393 and 1630 are sent. The closing 178 stays.
       a[78] = 128;
       moviq::put_u16le(a + 612, 3);
     },
     concat({kCtrlFirstTail, {1030, 1031, 1032, 178}}), 440, 0x02},
    {"ControllerVirtualAxisEmpty", ncV_AXIS, 2, nullptr, {}, 440, 0x02},
    {"EncoderAxis", ncAXIS, 3, nullptr, {672, 673, 674}, 356, 0x04},
    {"EncoderVirtualAxisEmpty", ncV_AXIS, 3, nullptr, {}, 356, 0x04},
    {"DigitalInputsAxis", ncAXIS, 4, nullptr, {186, 184, 583}, 324, 0x08},
    {"DigitalInputsVirtualAxisEmpty", ncV_AXIS, 4, nullptr, {}, 324, 0x08},
    {"BasisAxis", ncAXIS, 5, nullptr, {161, 162, 163, 164, 165, 166}, 744, 0x40},
    {"BasisVirtualAxis", ncV_AXIS, 5, nullptr, {404, 405, 406, 407, 408, 409}, 744, 0x40},
    {"StopAxis", ncAXIS, 6, nullptr,
     {173, 174, 175, 173, 174, 175, 173, 174, 175, 173, 174, 175, 1193, 1618, 197}, 652, 0x10},
    {"StopVirtualAxis", ncV_AXIS, 6, nullptr, {624, 625, 624, 625, 624, 625, 624, 625}, 652,
     0x10},
    {"HomingAxis", ncAXIS, 7, nullptr, {153, 154, 155, 158, 1189, 1188, 1182}, 688, 0x20},
    {"HomingHardware128OmitsTorqueLimit", ncAXIS, 7, [](uint8_t* a, NcAxisData*) { a[78] = 128; },
     {153, 154, 155, 158, 1188, 1182}, 688, 0x20},
    {"HomingVirtualAxisEmpty", ncV_AXIS, 7, nullptr, {}, 688, 0x20},
};
INSTANTIATE_TEST_SUITE_P(Tables, GroupSequence, ::testing::ValuesIn(kGroups),
                         [](const auto& p) { return std::string(p.param.name); });

// The values go as the axis structure holds them.
TEST_F(Groups, EntriesCarryTheAxisValues) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* a = bytes(ncAXIS);
  moviq::put_u32le(a + 424, 0x01020304);  // lag error for a stop
  a[661 + 8] = 5;                         // stop record 2: controller state after the stop
  // The value at index k decides bit k of each of the three bytes sent. Bit 0 is set in 0x121
  // (index 0) and 0x001 (index 4), which gives the level byte 0x11.
  const uint16_t inputs[5] = {0x121, 0x002, 0x120, 0x100, 0x001};
  for (int k = 0; k < 5; ++k) moviq::put_u16le(a + 336 + 2 * k, inputs[k]);
  send(o, man::axlim_par_init, 0);
  EXPECT_EQ(drive_.sent()[11].par_id, 98);
  EXPECT_EQ(drive_.sent()[11].data, (std::vector<uint8_t>{4, 3, 2, 1}));
  drive_.clear_sent();
  send(o, man::stop_conf_par_init, 0);
  // Each stop record takes three requests (173, 174, 175), so record 2 starts at position 6 and
  // its 175 stands at position 8.
  EXPECT_EQ(drive_.sent()[6].data, (std::vector<uint8_t>{2}));  // 173 = record index 2
  EXPECT_EQ(drive_.sent()[8].data, (std::vector<uint8_t>{5}));
  drive_.clear_sent();
  send(o, man::dig_in_par_init, 0);
  // Level bits: bit 0 of each setting; force: 0x20 and 0x100; quickstop: bit 1.
  EXPECT_EQ(drive_.sent()[0].data, (std::vector<uint8_t>{0x11}));
  // Both force bits are needed: 0x121 and 0x120 have them and give bits 0 and 2, while 0x100 at
  // index 3 has just one of them and gives nothing.
  EXPECT_EQ(drive_.sent()[1].data, (std::vector<uint8_t>{0x05}));
  EXPECT_EQ(drive_.sent()[2].data, (std::vector<uint8_t>{0x02}));
}

TEST_F(Groups, ControllerModeIsSentAgainOnlyWhenItChanged) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* a = bytes(ncAXIS);
  a[443] = 4;
  // Runs the whole controller group once and tells whether 328 was among its requests. The record
  // is cleared first so that an earlier run does not count.
  const auto sends_mode = [&] {
    drive_.clear_sent();
    queue(o, 2, 0);
    run(o);
    const Ids ids = drive_.sent_par_ids();
    return std::find(ids.begin(), ids.end(), 328) != ids.end();
  };
  // No mode has been accepted yet, so 4 is sent. The drive's answer makes it the accepted one, and
  // the next run leaves 328 out.
  EXPECT_TRUE(sends_mode());
  EXPECT_FALSE(sends_mode());
  a[443] = 5;
  drive_.answer_par_id(328, DriveAnswer::fail(kDriveError, 0));
  EXPECT_TRUE(sends_mode());
  drive_.answer_par_id(328, DriveAnswer::echo());
  EXPECT_TRUE(sends_mode());  // the refused mode was not taken as accepted
  EXPECT_FALSE(sends_mode());
}

TEST_F(Groups, ControllerWaitsForTheDriveToTakeOverItsParameters) {
  NcObjRecord* o = object(ncAXIS);
  // 178 answers "busy" twice, then done; bit 0 (synchronous) stays set
  // throughout and is not taken for busy.
  int polls = 0;
  // The second byte holds the busy bit: {0x01, 0x01} is the word 0x0101 and {0x01, 0x00} is
  // 0x0001, the value general_bits_last must have at the end.
  drive_.answer_par_id(178, DriveAnswer::echo({0x01, 0x01}));
  queue(o, 2, 0);
  // This is the loop of run written out, because the answer of the drive has to change between two
  // cycles. The change is made once the third 178 is on record, and the check below accepts more
  // polls than three.
  for (int i = 0; i < 300 && o->cmd.pending != 0; ++i) {
    if (execute(o) == 0) o->cmd = {};
    const Ids ids = drive_.sent_par_ids();
    polls = static_cast<int>(std::count(ids.begin(), ids.end(), 178));
    if (polls == 3) drive_.answer_par_id(178, DriveAnswer::echo({0x01, 0x00}));
  }
  EXPECT_GE(polls, 3);
  EXPECT_EQ(bytes(ncAXIS)[440], 1);
  EXPECT_EQ(man::axis_data(o)->general_bits_last, 1u);
}

// ---- error modes ----

struct ErrorCase {
  const char* name;
  bool plcopen;
  DriveAnswer answer;  // the answer to the third limit ParID, 121
  // 15 means that the whole limit list went out, 3 that it stopped at 121.
  size_t sent;
  // Expected both in byte 372 and in bit 0x01 of group_bits, which must agree.
  uint8_t initialised;
  uint8_t init_error;
  uint16_t error;  // entered into the object, 0 none
};

class ErrorMode : public Groups, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorMode, OneFailingEntry) {
  const ErrorCase& c = GetParam();
  NcObjRecord* o = object(ncAXIS);
  // The mode is set before the command is queued, since it decides whether an error ends the list.
  module()->plcopen_mode = c.plcopen ? 1 : 0;
  drive_.answer_par_id(121, c.answer);
  queue(o, 1, 0);
  run(o);
  EXPECT_EQ(drive_.sent().size(), c.sent);
  EXPECT_EQ(bytes(ncAXIS)[372], c.initialised);
  EXPECT_EQ(o->group_bits & 0x01, c.initialised);
  EXPECT_EQ(man::axis_data(o)->init_error, c.init_error);
  const std::vector<NcErrRecord> errors = error_list(o);
  if (c.error == 0) {
    EXPECT_TRUE(errors.empty());
  } else {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].par_id, 121);
    EXPECT_EQ(errors[0].error, c.error);
  }
}

// A refused entry does not stop the list in the ordinary mode, but the group is then not marked.
// PLCopen mode stops at once and is the one case that sets init_error. A time-out stops the list
// even where a refusal would not, and leaves init_error at 0.
const ErrorCase kErrors[] = {
    {"ModeZeroSendsTheRest", false, DriveAnswer::fail(kDriveError, 9), 15, 0, 0, kDriveError},
    {"PlcopenStopsTheList", true, DriveAnswer::fail(kDriveError, 9), 3, 0, 1, kDriveError},
    {"WarningKeepsTheGroupGood", false, DriveAnswer::fail(kWarning, 0), 15, 1, 0, kWarning},
    {"TimeOutAlwaysStops", false, DriveAnswer::silent(), 3, 0, 0, man::ncERR_CYC_TIMEOUT_WRITE},
};
INSTANTIATE_TEST_SUITE_P(Cases, ErrorMode, ::testing::ValuesIn(kErrors),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Groups, SubCommandStopsAtTheFirstError) {
  NcObjRecord* o = object(ncAXIS);
  drive_.answer_par_id(121, DriveAnswer::fail(kDriveError, 0));
  // The drive refuses the third entry, so the other twelve are not sent, although plcopen_mode has
  // not been switched on.
  EXPECT_EQ(send(o, man::axlim_par_init, man::ncLIST_STOP_SUB), 0);
  EXPECT_EQ(drive_.sent_par_ids(), (Ids{119, 120, 121}));
  EXPECT_EQ(bytes(ncAXIS)[372], 0);
}

TEST_F(Groups, ReadBackStoresTheAnswersAndStopsOnATimeOut) {
  NcObjRecord* o = object(ncAXIS);
  // Without a setup section the answers are looked for in the axis structure itself: the four
  // bytes of 63 at offset 996 and the single byte of 47 at 1000.
  man::axis_data(o)->setup_section = nullptr;
  drive_.answer_par_id(63, DriveAnswer::echo({1, 2, 3, 4}));
  drive_.answer_par_id(47, DriveAnswer::echo({9}));
  EXPECT_EQ(send(o, man::init_setup_motor_phasing_read_parameter, 3, true), 1);
  EXPECT_EQ(moviq::get_u32le(bytes(ncAXIS) + 996), 0x04030201u);
  EXPECT_EQ(bytes(ncAXIS)[1000], 9);
  // Access 0 marks a read request. The drive records reads and writes in the same list.
  EXPECT_EQ(drive_.sent()[0].access, 0);
  drive_.answer_par_id(63, DriveAnswer::silent());
  drive_.clear_sent();
  // Mode 0 goes on after a refused entry when sending, but here the silent drive ends the list at
  // its first request.
  EXPECT_EQ(send(o, man::init_setup_motor_phasing_read_parameter, 0, true), 0);
  EXPECT_EQ(drive_.sent_par_ids(), (Ids{63}));
}

// ---- giving way to a high-priority command ----

TEST_F(Groups, ListGivesWayToAQueuedHighPriorityCommand) {
  NcObjRecord* o = object(ncAXIS);
  list() = {};
  list().result = 1;
  man::axlim_par_init(o, &list());
  // Two calls finish the first entry, one to send it and one to take its answer, so no request is
  // open when the high-priority command appears.
  ASSERT_EQ(man::par_init_execute(module(), o, &list(), 0), 1);  // 119 sent
  ASSERT_EQ(man::par_init_execute(module(), o, &list(), 0), 1);  // its answer
  chan().hprio_queued = 1;
  // Set by hand so that the test can see the list release the channel: it must be 0 after the
  // waiting calls. These still return 1, because the list has not ended.
  chan().cmd_active = 1;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(man::par_init_execute(module(), o, &list(), 0), 1);
  EXPECT_EQ(chan().cmd_active, 0);
  EXPECT_EQ(drive_.sent().size(), 1u);
  chan().hprio_queued = 0;
  EXPECT_EQ(send_rest(o), 1);
  // One request before the pause and fourteen after it: no entry is lost and 119 is not sent
  // twice.
  EXPECT_EQ(drive_.sent().size(), 15u);
}

struct YieldCase {
  const char* name;
  bool stop;
  bool setup_stop;
  bool start_pending;
  bool setup_start_pending;
  bool ends;
};

class GiveWay : public Groups, public ::testing::WithParamInterface<YieldCase> {};

TEST_P(GiveWay, EndsFailedOnlyWhenTheStopConcernsThisStart) {
  const YieldCase& c = GetParam();
  NcObjRecord* o = object(ncAXIS);
  // The stop and start words hold one bit per object, so a request counts for this axis when its
  // own bit is set.
  const uint8_t bit = o->channel_mask;
  list() = {};
  list().result = 1;
  man::basis_move_par_init(o, &list());
  chan().hprio_queued = 1;
  status().stop_requested = c.stop ? bit : 0;
  chan().setup_stop_requested = c.setup_stop ? bit : 0;
  status().start_pending = c.start_pending ? bit : 0;
  chan().setup_start_pending = c.setup_start_pending ? bit : 0;
  // The list has not sent anything yet, so ending here leaves the drive untouched. A return value
  // of 0 alone does not tell failure from success, which is why result is checked as well.
  EXPECT_EQ(man::par_init_execute(module(), o, &list(), 1), c.ends ? 0 : 1);
  EXPECT_TRUE(drive_.sent().empty());
  if (c.ends) {
    EXPECT_EQ(list().result, 0);
    EXPECT_EQ(bytes(ncAXIS)[744], 0);
    // An ended start also has to withdraw its pending bits, or the movement would still look as if
    // it were about to begin.
    EXPECT_EQ(status().start_pending | chan().setup_start_pending, 0);
  }
  // A list being read back only gives way.
  list().step = 0;
  // The call above may have cleared the start bits, so they are set again and the read meets the
  // same starts.
  status().start_pending = c.start_pending ? bit : 0;
  chan().setup_start_pending = c.setup_start_pending ? bit : 0;
  EXPECT_EQ(man::par_read_execute(module(), o, &list(), 1), 1);
}

// A plain stop ends the list if either kind of start is pending, a setup stop only if a setup
// start is pending. A stop without a matching start, or a start without a stop, just makes the
// list wait.
const YieldCase kYield[] = {
    {"StopOfThisMovement", true, false, true, false, true},
    {"StopOfThisSetupStart", true, false, false, true, true},
    {"SetupStopOfThisSetupStart", false, true, false, true, true},
    {"StopWithoutStart", true, false, false, false, false},
    {"SetupStopWithoutSetupStart", false, true, true, false, false},
    {"OtherCommand", false, false, true, true, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, GiveWay, ::testing::ValuesIn(kYield),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- global initialisation (402) ----

size_t first(const Ids& ids, uint16_t par_id) {
  return static_cast<size_t>(std::find(ids.begin(), ids.end(), par_id) - ids.begin());
}

TEST_F(Groups, GlobalInitOfAnAxisRunsAllGroupsBasisLast) {
  NcObjRecord* o = object(ncAXIS);
  queue(o, man::ncCMD_GLOBAL_INIT, 512, man::ncCMD_MODE_INIT_FIRST);
  // Seven groups with all their entries need more cycles than a single one, hence the higher
  // limit.
  run(o, 1000);
  const Ids ids = drive_.sent_par_ids();
  // limits, controller (with its poll), encoder, inputs, stop, homing, basis
  const Ids order = {119, 328, 178, 672, 186, 173, 153, 161};
  // Each group is represented by one of its ParIDs, and neighbours are compared by first
  // appearance, so entries between them do not matter.
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_LT(first(ids, order[i]), first(ids, order[i + 1])) << order[i];
  }
  EXPECT_EQ(ids.back(), 166);
  EXPECT_EQ(o->group_bits, 0x7F);
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_GLOBAL_INITIALISED], 1);
  EXPECT_EQ(o->cmd.command, 0);  // ended
}

TEST_F(Groups, GlobalInitOfAVirtualAxisRunsLimitsStopAndBasis) {
  NcObjRecord* o = object(ncV_AXIS);
  queue(o, man::ncCMD_GLOBAL_INIT, 512, man::ncCMD_MODE_INIT_FIRST);
  run(o);
  EXPECT_EQ(drive_.sent_par_ids(),
            (Ids{415, 624, 625, 624, 625, 624, 625, 624, 625, 404, 405, 406, 407, 408, 409}));
  // 0x01 limits, 0x10 stop and 0x40 basis. The groups that are empty for a virtual axis are not
  // marked here, yet the global byte is set.
  EXPECT_EQ(o->group_bits, 0x51);
  EXPECT_EQ(bytes(ncV_AXIS)[man::ncAX_GLOBAL_INITIALISED], 1);
}

TEST_F(Groups, GlobalByteNeedsEveryGroup) {
  NcObjRecord* o = object(ncAXIS);
  drive_.answer_par_id(1182, DriveAnswer::fail(kDriveError, 0));  // homing fails
  queue(o, man::ncCMD_GLOBAL_INIT, 512, man::ncCMD_MODE_INIT_FIRST);
  run(o, 1000);
  EXPECT_EQ(drive_.sent_par_ids().back(), 166);  // the basis movements still ran
  // 0x7F without the homing bit 0x20 is 0x5F. One refused entry costs its group the mark, and the
  // missing mark keeps the global byte at 0.
  EXPECT_EQ(o->group_bits, 0x7F & ~0x20);
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_GLOBAL_INITIALISED], 0);
}

TEST_F(Groups, GlobalInitInPlcopenModeEndsAtTheFailingGroup) {
  NcObjRecord* o = object(ncV_AXIS);
  module()->plcopen_mode = 1;
  // 415 is the only limit entry of a virtual axis, so the first group fails with its first
  // request, and neither stop nor basis follows.
  drive_.answer_par_id(415, DriveAnswer::fail(kDriveError, 0));
  queue(o, man::ncCMD_GLOBAL_INIT, 512, man::ncCMD_MODE_INIT_FIRST);
  run(o);
  EXPECT_EQ(drive_.sent_par_ids(), (Ids{415}));
  EXPECT_EQ(man::axis_data(o)->init_error, 1);
  EXPECT_EQ(bytes(ncV_AXIS)[man::ncAX_GLOBAL_INITIALISED], 0);
}

// 788 loads the init parameters through the idle task, then initialises;
// 276 only loads; a post that fails ends with 32092 and the error byte.
struct LoadCase {
  const char* name;
  uint16_t argument;
  // False leaves the message queue uncreated, so the post to the idle task must fail.
  bool fifo;
  bool initialises;
};

class GlobalLoad : public Groups, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(GlobalLoad, LoadsTheInitParametersThroughTheIdleTask) {
  const LoadCase& c = GetParam();
  NcObjRecord* o = object(ncV_AXIS);
  NcList* nc_list = fx_.list();
  auto* request = static_cast<NcInitParRequest*>(o->init_par_request);
  ASSERT_NE(request, nullptr);
  // Declared outside the module function, which fills it by reference during boot, so that the
  // checks after boot can read it.
  std::vector<NcIdleMsg> messages;
  oz::Controller controller;
  // The module the idle task loads: one block of the virtual axis.
  fixtures::InitParSpec plan;
  plan.obj_type = ncV_AXIS;
  // The four bytes are meant for offset 376 of the axis structure, where they are compared after
  // the load.
  plan.blocks = {{376, {1, 2, 3, 4}}};
  std::string why;
  ASSERT_TRUE(controller.install_module(fixtures::init_par_image("ipvax", plan), &why)) << why;
  std::strcpy(request->name, "ipvax");
  // The body runs when boot calls the function, and just in phase 0. An ASSERT in it leaves this
  // function only, so the checks after boot run in any case.
  controller.add_module("t", [&](uint32_t phase) {
    if (phase != 0) return;
    ASSERT_EQ(man::InitOzFunct(&nc_list->oz), 0);
    if (c.fifo) {
      ASSERT_EQ(RtkCreateFifo("MoviqMsgFifo", 8 * sizeof(NcIdleMsg), 0, &nc_list->msg_fifo), 0);
    }
    queue(o, man::ncCMD_GLOBAL_INIT, c.argument, man::ncCMD_MODE_IDLE_FIRST);
    // One loop plays both tasks in turn: a manager cycle, then the idle task if a message is
    // waiting. The read has a waiting time of 0, so a cycle without a message does not block.
    for (int i = 0; i < 200 && o->cmd.pending != 0; ++i) {
      if (execute(o) == 0) o->cmd = {};
      NcIdleMsg m{};
      if (c.fifo && RtkReadFifo(nc_list->msg_fifo, &m, sizeof m, 0) == 0) {
        messages.push_back(m);
        man::nc_idle_msg_execute(nc_list, m);  // the idle task's turn
      }
    }
  });
  controller.boot();
  // The message carries addresses as 32-bit values. The expected pointers are cut to the same
  // width, so the comparison also holds on a host with wider pointers.
  const auto word = [](const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  };
  if (c.fifo) {
    // The command keeps being stepped while it waits, so exactly one message shows that it does
    // not post again.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, 7u);
    EXPECT_EQ(messages[0].a1, word(module()));
    EXPECT_EQ(messages[0].a2, word(o));
    EXPECT_EQ(request->done, 1);
    EXPECT_EQ(request->error, 0);
    EXPECT_NE(request->ident, 0u);
    EXPECT_EQ(std::memcmp(bytes(ncV_AXIS) + 376, "\x01\x02\x03\x04", 4), 0);
    EXPECT_TRUE(error_list(o).empty());
  } else {
    EXPECT_EQ(request->error, 1);
    const std::vector<NcErrRecord> errors = error_list(o);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error, 32092);
    // The error must stand in the object's error list and not remain in idle_error as well.
    EXPECT_EQ(o->idle_error, (NcErrRecord{}));
  }
  // 276 ends after the load and a failed post ends before any group, so in both cases the drive
  // sees no request at all.
  EXPECT_EQ(drive_.sent().empty(), !c.initialises);
  EXPECT_EQ(bytes(ncV_AXIS)[man::ncAX_GLOBAL_INITIALISED], c.initialises ? 1 : 0);
}

const LoadCase kLoads[] = {
    {"LoadThenInitialise788", 788, true, true},
    {"LoadOnly276", 276, true, false},
    {"PostFails", 788, false, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, GlobalLoad, ::testing::ValuesIn(kLoads),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Groups, GlobalSaveWithoutIdleTaskEntersTheError) {
  NcObjRecord* o = object(ncAXIS);
  // As with a load that cannot be posted, the save must end with the error byte and a single
  // 32092.
  queue(o, man::ncCMD_GLOBAL_SAVE, 341);
  run(o);
  EXPECT_EQ(static_cast<NcInitParRequest*>(o->init_par_request)->error, 1);
  ASSERT_EQ(error_list(o).size(), 1u);
  EXPECT_EQ(error_list(o)[0].error, 32092);
}

// ---- drive setup lists ----

struct SetupCase {
  const char* name;
  void (*build)(NcObjRecord*, NcInitList*);
  // Sets bytes that add optional entries. May be null, which leaves the structure as the fixture
  // made it.
  std::function<void(uint8_t*)> prepare;
  Ids sent;
};

class SetupList : public Groups, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupList, BeginsWithTheModeAndEndsWithTheStart) {
  const SetupCase& c = GetParam();
  NcObjRecord* o = object(ncAXIS);
  if (c.prepare) c.prepare(bytes(ncAXIS));
  EXPECT_EQ(send(o, c.build, 3), 1);
  EXPECT_EQ(drive_.sent_par_ids(), c.sent);
  // 260 is 0x0104, sent low byte first as 4, 1.
  EXPECT_EQ(drive_.sent().back().data, (std::vector<uint8_t>{4, 1}));  // 997 = 260
}

// The optional entries come just before the closing 997: 116 when the word at 1020 is 0x20, 976
// when byte 864 is not zero, 1134 when byte 1083 is set. The second 1125 in the two motor lists is
// a request of its own and has to stay.
const SetupCase kSetups[] = {
    {"BasisMovement", man::init_setup_bewegung_parameter, nullptr, {995, 1306, 1125, 997}},
    {"Controller", man::init_setup_regler_parameter, nullptr,
     {995, 1111, 1125, 1101, 1102, 1103, 1104, 1112, 1110, 1119, 1120, 1124, 1121, 1122, 1123,
      997}},
    {"ControllerFeedForwardOverride", man::init_setup_regler_parameter,
     [](uint8_t* s) { moviq::put_u16le(s + 1020, 0x20); },
     {995, 1111, 1125, 1101, 1102, 1103, 1104, 1112, 1110, 1119, 1120, 1124, 1121, 1122, 1123,
      116, 997}},
    {"AsynchronousMotorOptionalZero", man::init_setup_motor_asynchron_parameter, nullptr,
     {995, 1125, 1125, 975, 977, 986, 979, 990, 989, 1283, 997}},
    {"AsynchronousMotorPolePairs", man::init_setup_motor_asynchron_parameter,
     [](uint8_t* s) { s[864] = 2; },
     {995, 1125, 1125, 975, 977, 986, 979, 990, 989, 1283, 976, 997}},
    {"SynchronousMotor", man::init_setup_motor_synchron_parameter, nullptr,
     {995, 1125, 1125, 975, 976, 977, 986, 979, 982, 983, 987, 1283, 997}},
    {"MotorPhasing", man::init_setup_motor_phasing_parameters, nullptr, {995, 1125, 275, 874, 997}},
    {"IsqRipple", man::init_setup_isq_ripple_parameter, nullptr, {995, 1125, 878, 1131, 997}},
    {"IsqRipplePositionOffset", man::init_setup_isq_ripple_parameter,
     [](uint8_t* s) { s[1083] = 1; }, {995, 1125, 878, 1131, 1134, 997}},
};
INSTANTIATE_TEST_SUITE_P(Tables, SetupList, ::testing::ValuesIn(kSetups),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Groups, SetupValuesAndTheOverrideGoAsTheSectionHoldsThem) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* s = bytes(ncAXIS);
  // The word and the two option bytes end up together in 1125: 0x40 with the two low bits set is
  // 0x43, sent as four bytes.
  moviq::put_u16le(s + 1096, 0x40);
  s[1098] = 1;
  s[1099] = 1;
  send(o, man::init_setup_bewegung_parameter, 3);
  EXPECT_EQ(drive_.sent()[0].data, (std::vector<uint8_t>{60}));
  EXPECT_EQ(drive_.sent()[2].data, (std::vector<uint8_t>{0x43, 0, 0, 0}));
  drive_.clear_sent();
  // Byte 1023 brings in the override request 116 too, although the mode word at 1020 is still 0
  // here.
  s[1023] = 1;  // override option
  moviq::put_u32le(s + 1028, 0x3F800000);                   // 1102 = 1.0 as it stands
  // This one is stored as an integer but sent as a float: -250 becomes 0xC37A0000, low byte first
  // 0, 0, 0x7A, 0xC3. The value for 1102 is already a float pattern and goes out unchanged.
  moviq::put_u32le(s + 1032, static_cast<uint32_t>(-250));  // the whole distance
  send(o, man::init_setup_regler_parameter, 3);
  EXPECT_EQ(drive_.sent()[1].data, (std::vector<uint8_t>{2, 0, 0, 0}));  // 1111
  EXPECT_EQ(drive_.sent()[4].data, (std::vector<uint8_t>{0, 0, 0x80, 0x3F}));  // 1102
  ASSERT_EQ(drive_.sent()[5].par_id, 1103);
  EXPECT_EQ(drive_.sent()[5].data, (std::vector<uint8_t>{0, 0, 0x7A, 0xC3}));  // -250.0f
  const auto& override_request = drive_.sent()[drive_.sent().size() - 2];
  EXPECT_EQ(override_request.par_id, 116);
  // 16 + 39 * 256 is 10000, sent twice as a 16-bit value.
  EXPECT_EQ(override_request.data, (std::vector<uint8_t>{16, 39, 16, 39}));
}

struct ReadBackCase {
  const char* name;
  uint16_t mode;
  uint8_t hw_kind;
  Ids read;
};

// Counterpart of the setup lists: the same axis structure, but the list asks the drive for values,
// and which ones depends on the mode word and the hardware byte at offset 78.
class ControllerReadBack : public Groups, public ::testing::WithParamInterface<ReadBackCase> {};

TEST_P(ControllerReadBack, ReadsWhatTheModeWordTuned) {
  const ReadBackCase& c = GetParam();
  NcObjRecord* o = object(ncAXIS);
  moviq::put_u16le(bytes(ncAXIS) + 1020, c.mode);
  bytes(ncAXIS)[78] = c.hw_kind;
  send(o, man::init_setup_regler_read_parameter, 3, true);
  EXPECT_EQ(drive_.sent_par_ids(), c.read);
}

// The ParIDs of the first filter. Those of the second and third are each one and two higher, such
// as 1030, 1031, 1032 and 824, 825, 826.
const Ids kFilterRead0 = {1030, 1033, 1036, 1039, 1042, 1045, 824, 827};
// The mode word is not simply a set of bits: 31 contains both 0x01 and 0x02, yet reads nothing.
// 0x8000 reads the model entries without 328, which the other reading cases start with.
const ReadBackCase kReadBacks[] = {
    {"Nothing31", 31, 0, {}},
    {"FeedForward", 0x20, 0, {328, 301, 24, 746, 89, 87, 747, 102, 103}},
    {"PositionController", 0x01, 0, {328, 105, 100, 104, 103, 102, 101}},
    {"ModelWithoutControllerMode", 0x8000, 0, {1600, 1626, 1601, 1627, 1602, 1603}},
    {"SpeedHardware128", 0x02, 128,
     concat({{328, 253, 283, 255}, kFilterRead0,
             {1031, 1034, 1037, 1040, 1043, 1046, 825, 828},
             {1032, 1035, 1038, 1041, 1044, 1047, 826, 829}})},
    {"SpeedAndFirstFilter", 0x80, 0,
     concat({{328, 253, 283, 255, 1628, 1585, 1630}, kFilterRead0})},
};
INSTANTIATE_TEST_SUITE_P(Cases, ControllerReadBack, ::testing::ValuesIn(kReadBacks),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
