// The NC action dispatcher against the command machine and the scripted
// drive: one table of requests and what each turns into (queued command,
// high-priority command, immediate answer), the option bits carried into
// the command arguments, busy answers, the caller's task class and the
// immediate first step.
#include "nc_action.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_idle_msg.h"
#include "moviq/net_trace.h"
#include "nc_cmd_record.h"
#include "nc_cmd_tables.h"
#include "nc_command.h"
#include "nc_err_rec.h"
#include "nc_list_fixture.h"
#include "oz/rtk.h"
#include "oz/vc.h"
#include "scripted_drive.h"

namespace {

using fixtures::error_list;
using fixtures::FixtureModule;
using fixtures::NcListFixture;
using fixtures::ScriptedDrive;
using Bytes = std::vector<uint8_t>;

// Tests built on Dispatcher work on channel 1, not 0, so code that falls back to the first channel
// shows up as a wrong count. The multi-axis trace cases check both channels for that reason.
constexpr uint16_t kChannel = 1;
constexpr uint16_t kOther = man::ncOPT_NOT_MAN_CLASS;  // never runs a step at once
constexpr uint16_t kMan = man::ncOPT_MAN_CLASS;

// Base fixture with one module and a scripted drive that records what is sent. Its tests call
// ncaction_hw_execute directly, below the entry functions, and then read the outcome from the
// object's command record, the channel's counters and the raw axis bytes. googletest builds a new
// fixture for each test, so semaphores and counts start afresh.
class Dispatcher : public ::testing::Test {
 protected:
  // The members are constructed before this body runs, so module() already refers to a complete
  // record here. The timeout is four times the cycle time: 4000 / 1000.
  Dispatcher() {
    module()->cycle_time_us = 1000;
    module()->timeout_us = 4000;
  }
  NcModRecord* module() { return fx_.module(0); }
  NcObjRecord* object(uint16_t type) { return fx_.object(0, type, kChannel); }
  // Gives the axis structure as plain bytes. The bare indices in the tests, such as a[148] or
  // a[175], are byte offsets into this structure, so a change of its layout moves them.
  uint8_t* bytes(uint16_t type) { return reinterpret_cast<uint8_t*>(fx_.axis(0, type, kChannel)); }
  NcModChannelArea& channel() { return module()->channels[kChannel]; }
  NcChanStatus& status() { return module()->status[kChannel]; }
  // The default option keeps the first step for the manager's cycle, so a test sees the queued
  // state untouched. Pass kMan to have the first step run inside the call.
  uint16_t act(NcObjRecord* o, uint16_t subject, uint16_t action, uint16_t options = kOther) {
    return man::ncaction_hw_execute(o, subject, action, options);
  }

  NcListFixture fx_{{FixtureModule{}}};
  ScriptedDrive drive_;
};

// ---- the decision table ----

struct Case {
  // Becomes the suffix of the test's name, so it must be unique within the table and hold just
  // letters, digits and underscores. googletest rejects other names.
  const char* name;
  uint16_t type;
  // From 0x4000 up the setup rows carry the setup kind in the low part: 16489 - 16384 = 105 is
  // queued as argument 105, and 16528 gives 144. Subject 0x4000 itself has kind 0 and is queued as
  // argument 1. Kind 6 (16390) is refused.
  uint16_t subject;
  // Carries option bits beside the base action. A read, 265, is queued as 265 + 2048 = 2313. The
  // text bit 1024 selects command 401 and is removed: 1288 = 264 + 1024 is queued as 264, and 3336
  // = 264 + 1024 + 2048 as 2312. Bit 32768 stays in the argument: 33033 becomes 33033 + 2048 =
  // 35081.
  uint16_t action;
  uint16_t answer;
  // With 0 here the test doesn't look at argument and mode, so those columns mean nothing in rows
  // for refusals and high-priority requests.
  uint16_t command;   // ordinary command queued, 0 none
  // For many commands this is the action, but a movement carries its subject (131, 8323) and a
  // setup its kind. A setup start or save on the virtual axis carries 32194, the error number that
  // the queued command 404 later reports.
  uint16_t argument;  // its argument
  uint8_t mode;
  uint16_t hprio;  // high-priority command queued, 0 none
};

// Rows are independent of each other, so their order doesn't matter. A new branch in the
// dispatcher needs a row for the accepted case and, where the object types differ, one for each
// type: subject 102 with action 288 is queued for ncAXIS but answered 10723 for ncV_AXIS.
const Case kCases[] = {
    // subjects and actions to commands
    {"LimitsInit", ncAXIS, 2, 512, 0, 1, 512, 0, 0},
    {"GlobalInit", ncAXIS, 4, 512, 0, 402, 512, 1, 0},
    {"GlobalInitLoad", ncV_AXIS, 4, 788, 0, 402, 788, 255, 0},
    {"GlobalLoad", ncAXIS, 4, 276, 0, 402, 276, 255, 0},
    {"GlobalSave", ncAXIS, 4, 341, 0, 407, 341, 0, 0},
    {"DigInForce", ncAXIS, 102, 288, 0, 102, 288, 0, 0},
    {"DigInForceVaxis", ncV_AXIS, 102, 288, 10723, 0, 0, 0, 0},
    {"DigInInit", ncV_AXIS, 102, 512, 0, 4, 512, 0, 0},
    {"EncoderInit", ncAXIS, 103, 512, 0, 3, 512, 0, 0},
    {"ControllerOn", ncAXIS, 105, 258, 0, 101, 258, 0, 0},
    {"ControllerSetupVaxis", ncV_AXIS, 105, 279, 10723, 0, 0, 0, 0},
    {"ControllerInitOn", ncAXIS, 105, 770, 0, 411, 770, 0, 0},
    {"HomingInit", ncAXIS, 106, 512, 0, 7, 512, 0, 0},
    {"HomingStart", ncAXIS, 106, 260, 0, 300, 260, 0, 0},
    {"HomingInitStart", ncV_AXIS, 106, 772, 0, 300, 772, 1, 0},
    {"BasisInit", ncAXIS, 130, 512, 0, 5, 512, 0, 0},
    {"RelativeMove", ncAXIS, 131, 260, 0, 301, 131, 0, 0},
    {"TriggerMove", ncAXIS, 8323, 772, 0, 301, 8323, 1, 0},
    {"TriggerMoveAbsolute", ncAXIS, 12420, 260, 0, 301, 12420, 0, 0},
    {"TriggerMoveVaxis", ncV_AXIS, 8323, 260, 10722, 0, 0, 0, 0},
    {"MoveBadAction", ncAXIS, 132, 259, 10723, 0, 0, 0, 0},
    {"TriggerConfig", ncAXIS, 137, 512, 0, 105, 512, 0, 0},
    {"TriggerConfigVaxis", ncV_AXIS, 137, 512, 10722, 0, 0, 0, 0},
    {"SimulationOn", ncV_AXIS, 150, 258, 0, 100, 258, 0, 0},
    {"SimulationInit", ncAXIS, 150, 512, 0, 8, 512, 0, 0},
    {"SimulationInitVaxis", ncV_AXIS, 150, 265, 10723, 0, 0, 0, 0},
    {"StopConfInit", ncAXIS, 261, 512, 0, 6, 512, 0, 0},
    {"CommandError", ncAXIS, 1, 281, 0, 106, 0, 0, 0},
    {"MessageOther", ncAXIS, 1, 999, 10723, 0, 0, 0, 0},
    {"SubjectZeroStart", ncAXIS, 0, 260, 10723, 0, 0, 0, 0},
    {"UnknownSubject", ncAXIS, 999, 260, 10722, 0, 0, 0, 0},
    {"RestartOtherAction", ncAXIS, 33171, 258, 10722, 0, 0, 0, 0},
    // the option bits: reads carry the library bit, text goes to 401
    {"Write", ncAXIS, 165, 264, 0, 400, 264, 0, 0},
    {"LibraryWrite", ncAXIS, 165, 2312, 0, 400, 2312, 0, 0},
    {"Read", ncAXIS, 165, 265, 0, 400, 2313, 0, 0},
    {"ReadNoTrace", ncAXIS, 165, 33033, 0, 400, 35081, 0, 0},
    {"WriteText", ncAXIS, 165, 1288, 0, 401, 264, 0, 0},
    {"LibraryWriteText", ncAXIS, 165, 3336, 0, 401, 2312, 0, 0},
    {"LibraryReadText", ncAXIS, 165, 3337, 0, 401, 2313, 0, 0},
    {"ReadText", ncV_AXIS, 165, 1289, 0, 401, 2313, 0, 0},
    {"ServiceOther", ncAXIS, 165, 999, 10723, 0, 0, 0, 0},
    // high-priority requests
    {"Stop", ncAXIS, 3, 261, 0, 0, 0, 0, 500},
    {"StopVaxis", ncV_AXIS, 3, 261, 0, 0, 0, 0, 500},
    {"Halt", ncAXIS, 130, 219, 0, 0, 0, 0, 501},
    {"HaltVaxis", ncV_AXIS, 130, 219, 10723, 0, 0, 0, 0},
    {"SetupStopVaxis", ncV_AXIS, 0x4000, 261, 10724, 0, 0, 0, 0},
    {"StopModule", ncMODULE, 3, 261, 10722, 0, 0, 0, 0},
    // the module object's trace
    {"ModuleTraceStart", ncMODULE, 304, 260, 0, 600, 260, 0, 0},
    {"ModuleTraceStop", ncMODULE, 304, 261, 0, 601, 261, 0, 0},
    {"ModuleTraceOther", ncMODULE, 304, 999, 10723, 0, 0, 0, 0},
    {"ModuleSubjectZero", ncMODULE, 0, 260, 10722, 0, 0, 0, 0},
    // network requests
    {"NetworkOther", ncAXIS, 403, 999, 10723, 0, 0, 0, 0},
    // setup requests: the kind is the argument, kind 0 the drive's own setup
    {"SetupStartDrive", ncAXIS, 0x4000, 260, 0, 412, 1, 255, 0},
    {"SetupStartController", ncAXIS, 16489, 260, 0, 412, 105, 0, 0},
    {"SetupStartIsqRipple", ncAXIS, 16528, 260, 0, 412, 144, 0, 0},
    {"SetupSave", ncAXIS, 16387, 341, 0, 413, 3, 0, 0},
    {"SetupSaveDrive", ncAXIS, 0x4000, 341, 0, 413, 1, 0, 0},
    {"SetupVaxis", ncV_AXIS, 16525, 260, 0, 404, 32194, 0, 0},
    {"SetupVaxisSave", ncV_AXIS, 0x4000, 341, 0, 404, 32194, 0, 0},
    {"SetupOtherAction", ncAXIS, 16526, 999, 10723, 0, 0, 0, 0},
    {"SetupNoSuchKind", ncAXIS, 16390, 260, 10722, 0, 0, 0, 0},
    {"ControllerStepOtherKind", ncAXIS, 16387, 282, 10723, 0, 0, 0, 0},
    {"ControllerStepNotRunning", ncAXIS, 16489, 282, 10737, 0, 0, 0, 0},
};

class Decision : public Dispatcher, public ::testing::WithParamInterface<Case> {};

// Checks the answer together with its side effects, because a refused request must leave no trace:
// semaphore free, nothing pending, channel counters at 0. An accepted one must show in exactly one
// of the two command records.
TEST_P(Decision, TurnsTheRequestIntoItsCommandOrAnswer) {
  const Case& c = GetParam();
  NcObjRecord* o = object(c.type);
  EXPECT_EQ(act(o, c.subject, c.action), c.answer);
  const bool ordinary = c.command != 0;
  // The semaphore stays taken while the queued command is outstanding. A refusal, or a request
  // that goes to the high-priority record, must leave it at 0, or the object's next ordinary
  // request would be answered as busy.
  EXPECT_EQ(o->cmd.semaphore, ordinary ? 1 : 0);
  EXPECT_EQ(o->cmd.pending & 1, ordinary ? 1 : 0);
  // A module object's command isn't counted in the channel. It is found by its pending flag, so
  // counting it would leave the channel with a command that none of its axes has.
  EXPECT_EQ(channel().cmd_queued, ordinary && c.type != ncMODULE ? 1 : 0);
  if (ordinary) {
    EXPECT_EQ(o->cmd.command, c.command);
    EXPECT_EQ(o->cmd.argument, c.argument);
    EXPECT_EQ(o->cmd.mode, c.mode);
  }
  EXPECT_EQ(o->hprio.pending & 1, c.hprio != 0 ? 1 : 0);
  EXPECT_EQ(channel().hprio_queued, c.hprio != 0 ? 1 : 0);
  if (c.hprio != 0) {
    EXPECT_EQ(o->hprio.command, c.hprio);
    // The high-priority argument is the subject, not the action: 3 for the stop rows and 130 for
    // the halt.
    EXPECT_EQ(o->hprio.argument, c.subject);
    // The status words hold one bit per object, so the test masks with the object's own
    // channel_mask. A stop or halt sets its bit in both words at the request, before a step has
    // run.
    EXPECT_NE(status().stop_requested & o->channel_mask, 0);
    EXPECT_NE(status().move_requested & o->channel_mask, 0);
  }
  // Nothing was sent: the caller runs in another task class.
  EXPECT_TRUE(drive_.sent().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Decision, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A type that no branch serves takes the semaphore and gives it back.
TEST_F(Dispatcher, NetworkInterfaceElementRequestAnswersTypeNotValid) {
  NcObjRecord* o = object(ncAXIS);
  // The record is looked up as an axis first and given the unserved type afterwards. The semaphore
  // check below then proves that the refusal gives back what it took.
  o->type = 255;
  EXPECT_EQ(act(o, 320, 368), man::ncERR_ACT_TYPE);
  EXPECT_EQ(o->cmd.semaphore, 0);
}

// ---- immediate answers ----

TEST_F(Dispatcher, RestartAcknowledgementNeedsTheNetworkInitialised) {
  NcObjRecord* o = object(ncV_AXIS);
  uint8_t* a = bytes(ncV_AXIS);
  a[175] = 1;
  // Byte 172 is still 0, so the acknowledgement is refused with error 32161 and byte 175 keeps its
  // value. The restart therefore stays visible and can be acknowledged once byte 172 is set.
  EXPECT_EQ(act(o, ncNC_SYS_RESTART, ncACKNOWLEDGE), man::ncERR_ACT_REFUSED);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{0, 32161, 0}}));
  EXPECT_EQ(a[175], 1);
  a[172] = 1;
  // Both the axis's byte 175 and the module's restart field are set before the accepted call, as
  // one acknowledgement has to clear the two together.
  module()->restart = 1;
  EXPECT_EQ(act(o, ncNC_SYS_RESTART, ncACKNOWLEDGE), 0);
  EXPECT_EQ(a[175], 0);
  EXPECT_EQ(module()->restart, 0);
  EXPECT_EQ(act(object(ncMODULE), ncNC_SYS_RESTART, ncACKNOWLEDGE), man::ncERR_ACT_SUBJECT);
}

TEST_F(Dispatcher, ParIdInfoAnswersWithoutTheSemaphoreWhileACommandRuns) {
  NcObjRecord* o = object(ncAXIS);
  // Stands for a running command. A request that needed the semaphore would come back with a busy
  // or error answer here, and one that released it by mistake would fail the last check.
  o->cmd.semaphore = 1;
  moviq::put_u16le(bytes(ncAXIS) + 216, 93);
  EXPECT_EQ(act(o, ncSUBJECT_SERVICE, ncACTION_INFO), 0);
  EXPECT_EQ(moviq::get_u16le(bytes(ncAXIS) + 220), 0xFFFF);  // no descriptor read yet
  EXPECT_EQ(o->cmd.semaphore, 1);
}

TEST_F(Dispatcher, MessageSubjectWithoutErrorSectionIsNotValid) {
  NcObjRecord* o = object(ncAXIS);
  o->err_section = nullptr;
  // The list mixes actions that are served when the section exists with action 1, and the answer
  // is the same for all five. The missing section is thus noticed before the action is judged: 281
  // queues command 106 in the table above, but here it is answered with the subject error.
  for (uint16_t action : {257, 271, 281, 523, 1}) {
    EXPECT_EQ(act(o, ncSUBJECT_MESSAGE, action), man::ncERR_ACT_SUBJECT) << action;
  }
}

TEST_F(Dispatcher, AcknowledgeShowsTheNextRecord) {
  NcObjRecord* o = object(ncAXIS);
  const NcErrRecord first{0, 5001, 0};
  const NcErrRecord second{0, 5002, 0};
  man::write_err_rec(o, &first);
  man::write_err_rec(o, &second);
  // One acknowledgement takes away one record, the oldest. The whole remaining list is compared,
  // so a call that dropped both records or the wrong one would fail.
  EXPECT_EQ(act(o, ncSUBJECT_MESSAGE, ncACKNOWLEDGE), 0);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{second}));
}

TEST_F(Dispatcher, AutomaticErrorReadingIsSwitchedPerAxis) {
  NcObjRecord* o = object(ncAXIS);
  EXPECT_EQ(act(o, ncSUBJECT_MESSAGE, 524), 0);
  EXPECT_EQ(man::axis_data(o)->no_auto_error_read, 1);
  EXPECT_EQ(act(o, ncSUBJECT_MESSAGE, 523), 0);
  EXPECT_EQ(man::axis_data(o)->no_auto_error_read, 0);
  // The flag lies in the axis data, so the same action on the module object is answered as an
  // invalid action.
  EXPECT_EQ(act(object(ncMODULE), ncSUBJECT_MESSAGE, 524), man::ncERR_ACT_ACTION);
}

struct TextCase {
  const char* name;
  uint16_t request;
  bool buffer;
  // The length the caller claims, not the real size of the test's 64-byte buffer. 39 is refused
  // with status 2, while the test with a buffer of 40 gets its text.
  uint16_t length;
  uint16_t answer;
  // Tells why no text came when the answer is 0. With nothing displayed it is the other way round:
  // the answer is 1 and the status stays 0. A caller therefore has to look at both values.
  uint16_t status;
};

class ErrorText : public Dispatcher, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ErrorText, AnswersAndSetsTheStatus) {
  const TextCase& c = GetParam();
  NcObjRecord* o = object(ncAXIS);
  char buffer[64] = {};
  NcErrSection* s = o->err_section;
  s->text_request = c.request;
  s->text_buffer = c.buffer ? buffer : nullptr;
  s->text_length = c.length;
  EXPECT_EQ(act(o, ncSUBJECT_MESSAGE, 271), c.answer);
  EXPECT_EQ(s->text_status, c.status);
}

// The fixture has no idle task FIFO, so a request that gets that far is
// answered in the buffer.
INSTANTIATE_TEST_SUITE_P(Table, ErrorText,
                         ::testing::Values(TextCase{"NothingDisplayed", 0, true, 64, 1, 0},
                                           TextCase{"NoBuffer", 1, false, 64, 0, 1},
                                           TextCase{"Buffer39", 1, true, 39, 0, 2},
                                           TextCase{"NoFifo", 1, true, 64, 0, 3}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Dispatcher, ErrorTextWithoutFifoSaysSoInTheBuffer) {
  NcObjRecord* o = object(ncV_AXIS);
  char buffer[40];
  // Filled with 'x' so that the comparison succeeds only if the dispatcher writes the terminator
  // itself. The text has 37 characters and needs 38 bytes, which fit into the 40.
  std::memset(buffer, 'x', sizeof buffer);
  o->err_section->text_request = 1;
  o->err_section->text_buffer = buffer;
  o->err_section->text_length = sizeof buffer;
  ASSERT_EQ(act(o, ncSUBJECT_MESSAGE, 271), 0);
  EXPECT_STREQ(buffer, "NcIdleTask ID zero: Text not possible");
}

// On the virtual axis the controller requests are answered without a queued command: the state
// bytes change inside the call and the semaphore is free afterwards.
TEST_F(Dispatcher, VirtualControllerInitAnswersAtOnce) {
  NcObjRecord* o = object(ncV_AXIS);
  uint8_t* a = bytes(ncV_AXIS);
  EXPECT_EQ(act(o, 105, 512), 0);
  EXPECT_EQ(a[man::ncAX_CTRL_INITIALISED], 1);
  EXPECT_EQ(a[148], 0);  // limits, stop configuration and basis movements are not
  // Sets the bits of the three other groups by hand. Byte 148 reports the axis as initialised only
  // when these are present along with the controller, so the same kind of request that left it at
  // 0 above sets it to 1 now.
  o->group_bits = 0x01 | 0x10 | 0x40;
  // 770 is 512 + 258, initialise and switch on in one request. That is why both the controller-on
  // byte and byte 148 are checked after it.
  EXPECT_EQ(act(o, 105, 770), 0);
  EXPECT_EQ(a[man::ncAX_CTRL_ON], 1);
  EXPECT_EQ(a[148], 1);
  EXPECT_EQ(o->cmd.semaphore, 0);
  EXPECT_EQ(act(o, 105, 259), 0);
  EXPECT_EQ(a[man::ncAX_CTRL_ON], 0);
}

TEST_F(Dispatcher, GroupInitClearsTheGroupAndTheGlobalByte) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* a = bytes(ncAXIS);
  a[148] = 1;
  a[372] = 1;
  // All seven group bits are set, so the test can tell which one the request clears. Subject 2
  // owns bit 0: 0x7F becomes 0x7E. Byte 148, byte 372 and init_error fall with it at the request,
  // before the queued command has run.
  o->group_bits = 0x7F;
  man::axis_data(o)->init_error = 1;
  ASSERT_EQ(act(o, 2, 512), 0);
  EXPECT_EQ(a[148], 0);
  EXPECT_EQ(a[372], 0);
  EXPECT_EQ(o->group_bits, 0x7E);
  EXPECT_EQ(man::axis_data(o)->init_error, 0);
}

// The dispatcher keeps the pointer to the caller's record instead of a copy, so the record has to
// outlive the command. It clears bytes 4 and 6 before queueing, or the caller would read the
// outcome of an earlier run as that of the new one.
TEST_F(Dispatcher, ParameterSequenceInitTakesTheRequestsRecord) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t sequence[40] = {};
  sequence[4] = 1;  // processed
  sequence[6] = 1;  // error
  static_cast<NcRequestRecord*>(o->request)->data = sequence;
  ASSERT_EQ(act(o, 565, 512), 0);
  EXPECT_EQ(o->cmd.command, 405);
  NcAxisData* d = man::axis_data(o);
  EXPECT_EQ(d->par_sequ, sequence);
  EXPECT_EQ(d->sequ_busy, 1);
  EXPECT_EQ(sequence[4], 0);
  EXPECT_EQ(sequence[6], 0);
  // While it runs a second one waits.
  o->cmd = {};
  // Clears the command record and the channel's count together, as the end of a command would.
  // What still blocks the second request is sequ_busy, which outlives the command itself.
  channel().cmd_queued = 0;
  EXPECT_EQ(act(o, 565, 512), man::ncACT_BUSY);
  EXPECT_EQ(o->cmd.semaphore, 0);
  // Without a record the command itself reports it.
  d->sequ_busy = 0;
  static_cast<NcRequestRecord*>(o->request)->data = nullptr;
  // Uses the manager's class so that the first step runs within the call. The request is accepted
  // with 0 even though its data is missing, and the failure appears as an error record. The
  // command ends there and frees the semaphore.
  ASSERT_EQ(act(o, 565, 512, kMan), 0);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{752, 32137, 0}}));
  EXPECT_EQ(o->cmd.semaphore, 0);
}

// ---- busy answers ----

TEST_F(Dispatcher, BusySemaphoreAnswersByRetryFlagAndChannel) {
  NcObjRecord* o = object(ncAXIS);
  o->cmd.semaphore = 1;
  EXPECT_EQ(act(o, 2, 512), man::ncERR_ACT_NO_DRIVE);
  channel().mapped = 1;
  EXPECT_EQ(act(o, 2, 512), man::ncERR_ACT_SEMA_BUSY);
  o->retry_on_busy = 1;
  EXPECT_EQ(act(o, 2, 512), man::ncACT_BUSY);
  EXPECT_EQ(o->cmd.semaphore, 1);
  EXPECT_EQ(channel().cmd_queued, 0);
  // The high-priority semaphore answers alike.
  o->retry_on_busy = 0;
  o->hprio.semaphore = 1;
  EXPECT_EQ(act(o, 3, 261), man::ncERR_ACT_SEMA_BUSY);
  EXPECT_EQ(channel().hprio_queued, 0);
}

// A movement start stays reserved beyond its command. With the command record emptied by hand, the
// bit in move_requested still answers the second start as busy, and that refusal must leave the
// bit standing for the first movement.
TEST_F(Dispatcher, SecondHomingStartWaitsAndLeavesTheFirst) {
  NcObjRecord* o = object(ncAXIS);
  ASSERT_EQ(act(o, 106, 260), 0);
  EXPECT_EQ(man::axis_data(o)->homing_status, 10);
  EXPECT_EQ(moviq::get_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT), 106);
  // The first command ended, but the drive has not taken the movement over.
  o->cmd = {};
  channel().cmd_queued = 0;
  EXPECT_EQ(act(o, 106, 260), man::ncACT_BUSY);
  EXPECT_EQ(o->cmd.semaphore, 0);
  EXPECT_EQ(channel().cmd_queued, 0);
  EXPECT_NE(status().move_requested & o->channel_mask, 0);
}

TEST_F(Dispatcher, MovementRequestShowsTheMovementAndSavesTheOld) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* a = bytes(ncAXIS);
  moviq::put_u16le(a + man::ncAX_MOVE_SUBJECT, 7);
  moviq::put_u16le(a + man::ncAX_MOVE_DETAIL, 8);
  a[748] = 1;
  // 8324 is 8192 + 132. The axis shows the common movement subject 130 and keeps the full number
  // 8324 as the detail. The values shown before, 7 and 8, go to the saved fields.
  ASSERT_EQ(act(o, 8324, 772), 0);
  EXPECT_EQ(moviq::get_u16le(a + man::ncAX_MOVE_SUBJECT), 130);
  EXPECT_EQ(moviq::get_u16le(a + man::ncAX_MOVE_DETAIL), 8324);
  EXPECT_EQ(man::axis_data(o)->saved_move_subject, 7);
  EXPECT_EQ(man::axis_data(o)->saved_move_detail, 8);
  EXPECT_EQ(a[748], 0);
  EXPECT_NE(status().start_pending & o->channel_mask, 0);
}

// ---- the caller's task class and the immediate first step ----

uint32_t g_program = 0;
// The runtime hooks below are plain function pointers and can't carry a test object, so their
// results come from these globals. A test has to set both before it asks for the class.
uint32_t g_program_class = 0;
uint32_t current_program() { return g_program; }
uint32_t class_of(uint32_t /*program*/) { return g_program_class; }

struct ClassCase {
  const char* name;
  uint16_t options;
  uint8_t cycle_begin;
  uint32_t program;
  uint32_t program_class;
  // With the manager in class 3, an expected 4 is the manager's class plus one, used where the
  // caller counts as outside the manager and no program gives a class.
  uint8_t expected;  // manager class 3
};

class CallerClass : public Dispatcher, public ::testing::WithParamInterface<ClassCase> {};

// The options decide first: 0x1000 gives 4 even with 0x4000 set beside it, and 0x4000 alone gives
// 3 although the program is in class 1. Without options, a call during the cycle begin takes the
// lower of the manager's and the program's class: 3 and 1 give 1, 3 and 5 give 3. Otherwise the
// program's own class counts.
TEST_P(CallerClass, IsDecidedByOptionsProgramAndCycleBegin) {
  const ClassCase& c = GetParam();
  NcList* list = fx_.list();
  list->man_class = 3;
  // Replaces the two runtime functions in the list, so the dispatcher's question about the current
  // program is answered by the table row and not by a real task.
  list->oz.TcGetCurrentProgramId = current_program;
  list->oz.cypGetTcNo = class_of;
  list->cycle_begin_running = c.cycle_begin;
  g_program = c.program;
  g_program_class = c.program_class;
  EXPECT_EQ(man::nc_caller_task_class(list, c.options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CallerClass,
    ::testing::Values(ClassCase{"NotManagerOption", 0x1000 | 0x4000, 1, 0, 0, 4},
                      ClassCase{"ManagerOption", 0x4000, 0, 7, 1, 3},
                      ClassCase{"CycleBeginNoProgram", 0, 1, 0, 0, 3},
                      ClassCase{"CycleBeginFasterProgram", 0, 1, 7, 1, 1},
                      ClassCase{"CycleBeginSlowerProgram", 0, 1, 7, 5, 3},
                      ClassCase{"Program", 0, 0, 7, 5, 5},
                      ClassCase{"NoProgram", 0, 0, 0, 0, 4}),
    [](const auto& p) { return std::string(p.param.name); });

// The first step has been sent but the command isn't over, so the channel counts it as queued, in
// progress and active, and the object keeps its semaphore. cmd_next points to this object as the
// one whose command is running.
TEST_F(Dispatcher, ManagerClassCallerRunsTheFirstStepAtOnce) {
  NcObjRecord* o = object(ncAXIS);
  ASSERT_EQ(act(o, 105, 258, kMan), 0);
  ASSERT_EQ(drive_.sent().size(), 1u);
  EXPECT_EQ(drive_.sent()[0].par_id, 93);
  // The value 258 with its low byte first: 258 is 0x0102, sent as 2, 1.
  EXPECT_EQ(drive_.sent()[0].data, (Bytes{2, 1}));
  EXPECT_EQ(channel().cmd_queued, 1);
  EXPECT_EQ(channel().cmd_in_progress, 1);
  EXPECT_EQ(channel().cmd_active, 1);
  EXPECT_EQ(channel().cmd_next, o->index);
  EXPECT_EQ(o->cmd.semaphore, 1);
}

// Counterpart to the test above with the same request from outside the manager's class. The call
// only queues, and the first telegram goes out when command_execute runs for the object.
TEST_F(Dispatcher, OtherClassCallerLeavesTheStepToTheManagersCycle) {
  NcObjRecord* o = object(ncAXIS);
  ASSERT_EQ(act(o, 105, 258, kOther), 0);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(channel().cmd_in_progress, 0);
  // The manager's cycle then runs it.
  EXPECT_EQ(man::command_execute(module(), o), 1);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{93}));
}

// The immediate step is allowed only when the channel is free. One ordinary command ahead of it,
// or one queued high-priority command, makes the request wait in the queue although the caller has
// the manager's class.
TEST_F(Dispatcher, NoImmediateStepBehindAnotherCommandOrAStop) {
  NcObjRecord* o = object(ncAXIS);
  channel().cmd_queued = 1;  // the virtual axis's command is queued
  ASSERT_EQ(act(o, 105, 258, kMan), 0);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(channel().cmd_queued, 2);

  // Empties the record and the count before the second half, so that the queued high-priority
  // command is the single obstacle left.
  o->cmd = {};
  channel().cmd_queued = 0;
  channel().hprio_queued = 1;
  ASSERT_EQ(act(o, 105, 258, kMan), 0);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(channel().cmd_queued, 1);
}

// A command that needs no answer from the drive can end within the request. The call must then
// undo the whole bookkeeping, pending flag, semaphore, queue count and progress flag, because no
// later cycle would do it.
TEST_F(Dispatcher, CommandFinishedInItsFirstStepFreesTheObject) {
  NcObjRecord* o = object(ncV_AXIS);
  ASSERT_EQ(act(o, 150, 258, kMan), 0);  // the virtual axis keeps its simulation itself
  EXPECT_EQ(bytes(ncV_AXIS)[man::ncAX_SIM_ON], 1);
  EXPECT_EQ(o->cmd.pending, 0);
  EXPECT_EQ(o->cmd.semaphore, 0);
  EXPECT_EQ(channel().cmd_queued, 0);
  EXPECT_EQ(channel().cmd_in_progress, 0);
}

// The stop uses its own command record and its own next-object field, so it doesn't disturb the
// ordinary ones. The movement subject shows 261 as soon as the stop has been sent.
TEST_F(Dispatcher, StopOfAManagerClassCallerIsSentAtOnce) {
  NcObjRecord* o = object(ncAXIS);
  ASSERT_EQ(act(o, 3, 261, kMan), 0);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{176}));
  EXPECT_EQ(channel().hprio_next, o->index);
  EXPECT_EQ(man::axis_data(o)->commanded_stop, 1);
  EXPECT_EQ(moviq::get_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT), 261);
}

TEST_F(Dispatcher, SetupStopMarksTheRunningSetupOfTheChosenHandle) {
  NcObjRecord* o = object(ncAXIS);
  std::vector<uint8_t> first(1228, 0);
  std::vector<uint8_t> second(1228, 0);
  // A setup handle is a pointer to a pointer: the axis structure holds the address of this
  // one-element array, and its element leads to the section of 1228 bytes. Both levels must stay
  // alive while the request uses them.
  void* first_handle[1] = {first.data()};
  void* second_handle[1] = {second.data()};
  uint8_t* a = bytes(ncAXIS);
  void* p = first_handle;
  // The two handle slots lie at 1216 and 1220, four bytes apart, so the layout takes pointers to
  // be four bytes wide. memcpy avoids any demand on the alignment of the slot.
  std::memcpy(a + 1216, &p, sizeof p);
  p = second_handle;
  std::memcpy(a + 1220, &p, sizeof p);
  // Marks the controller setup as the running one. That decides where the stop is noted: its mode
  // word at offset 1020 receives 261.
  man::axis_data(o)->setup_kind = 105;
  ASSERT_EQ(act(o, 0x4000, 261, kOther | man::ncOPT_SECOND_SETUP), 0);
  EXPECT_EQ(o->hprio.command, 503);
  EXPECT_EQ(man::axis_data(o)->setup_section, second.data());
  EXPECT_EQ(second[ncSETUP_CMD_ACTIVE], 1);
  EXPECT_EQ(moviq::get_u16le(second.data() + 1020), 261);  // mode word of the controller setup
  EXPECT_EQ(first[ncSETUP_CMD_ACTIVE], 0);
  EXPECT_NE(channel().setup_stop_requested & o->channel_mask, 0);
  // A setup stop has its own request bits in the channel. The status word for ordinary stops must
  // stay 0, or the request would also count as a stop of the axis.
  EXPECT_EQ(status().stop_requested, 0);
}

// Prepares a second setup section behind the handle at 1220. Requests without the option
// ncOPT_SECOND_SETUP use the axis structure itself as the section, which own() returns, so a test
// can tell which of the two was written.
class SetupRequest : public Dispatcher {
 protected:
  SetupRequest() {
    void* p = second_handle_;
    std::memcpy(bytes(ncAXIS) + 1220, &p, sizeof p);
  }
  uint8_t* own() { return bytes(ncAXIS); }
  std::vector<uint8_t> second_ = std::vector<uint8_t>(1228, 0);
  // Initialised from second_, so it has to be declared after it. Resizing second_ in a test would
  // leave this handle pointing to freed memory.
  void* second_handle_[1] = {second_.data()};
};

TEST_F(SetupRequest, StartMarksTheKindInTheChosenSection) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* s = second_.data();
  // Leftovers of an earlier run are planted on purpose. The start has to clear them at the
  // request, as the caller may poll done and error before the first step has run.
  s[994] = 1;  // done and error of the phasing setup from an earlier run
  s[995] = 1;
  s[805] = 1;
  // The kind is 16527 - 16384 = 143. It is queued as the command's argument and also written to
  // the section's kind word.
  ASSERT_EQ(act(o, 16527, 260, kOther | man::ncOPT_SECOND_SETUP), 0);
  EXPECT_EQ(o->cmd.command, 412);
  EXPECT_EQ(o->cmd.argument, 143);
  EXPECT_EQ(man::axis_data(o)->setup_section, s);
  EXPECT_EQ(s[994], 0);
  EXPECT_EQ(s[995], 0);
  EXPECT_EQ(s[ncSETUP_CMD_ACTIVE], 1);
  EXPECT_EQ(s[ncSETUP_SAVED], 0);
  EXPECT_EQ(moviq::get_u16le(s + ncSETUP_KIND), 143);
  EXPECT_NE(channel().setup_start_pending & o->channel_mask, 0);
  // The axis's own section must stay untouched when the second handle is chosen.
  EXPECT_EQ(own()[ncSETUP_CMD_ACTIVE], 0);
}

// The identifications without a result value of their own start with
// their status and u32 result cleared: no earlier run's value shows.
TEST_F(SetupRequest, StartClearsTheStatusAndResultOfTheMotorAndRippleKinds) {
  NcObjRecord* o = object(ncAXIS);
  struct Kind {
    uint16_t kind;
    uint16_t done;  // error byte behind it, u32 result two bytes on
  };
  // For kind 141 the bytes are 830 for done, 831 for error and 832 to 835 for the result. The
  // request's subject is 0x4000 + 141 = 16525.
  for (const Kind c : {Kind{141, 830}, Kind{142, 918}, Kind{144, 1074}}) {
    uint8_t* s = own();
    s[c.done] = 1;
    s[c.done + 1] = 1;
    moviq::put_u32le(s + c.done + 2, 0xDEADBEEF);
    // Frees the object and the channel between the kinds. Without it the second start would find
    // the semaphore taken by the first.
    o->cmd = {};
    channel().cmd_queued = 0;
    ASSERT_EQ(act(o, static_cast<uint16_t>(0x4000 + c.kind), 260), 0) << c.kind;
    EXPECT_EQ(o->cmd.argument, c.kind);
    EXPECT_EQ(s[c.done], 0) << c.kind;
    EXPECT_EQ(s[c.done + 1], 0) << c.kind;
    EXPECT_EQ(moviq::get_u32le(s + c.done + 2), 0u) << c.kind;
  }
}

TEST_F(SetupRequest, DriveSetupAndSaveClearTheCommonResult) {
  NcObjRecord* o = object(ncAXIS);
  // Both sections get the same old result, 77, with bytes 812 and 813 set. Each of the two
  // requests below then has to clear the section it was pointed at.
  for (uint8_t* s : {own(), second_.data()}) {
    moviq::put_u32le(s + 808, 77);
    s[812] = 1;
    s[813] = 1;
  }
  ASSERT_EQ(act(o, 0x4000, 260), 0);
  EXPECT_EQ(o->cmd.mode, 255);  // the idle task reads the setup's parameters first
  EXPECT_EQ(man::axis_data(o)->setup_section, own());
  EXPECT_EQ(moviq::get_u32le(own() + 808), 0u);
  EXPECT_EQ(own()[812], 0);
  EXPECT_EQ(own()[813], 0);
  // Subject 0x4000 means kind 0, but the section records it as 1, the same value that goes into
  // the command's argument.
  EXPECT_EQ(moviq::get_u16le(own() + ncSETUP_KIND), 1);
  o->cmd = {};
  channel().cmd_queued = 0;
  ASSERT_EQ(act(o, 16489, 341, kOther | man::ncOPT_SECOND_SETUP), 0);
  EXPECT_EQ(o->cmd.command, 413);
  EXPECT_EQ(moviq::get_u32le(second_.data() + 808), 0u);
  EXPECT_EQ(second_[ncSETUP_CMD_ACTIVE], 1);
}

TEST_F(SetupRequest, ControllerStepNeedsTheRunningControllerSetupAndItsMode) {
  NcObjRecord* o = object(ncAXIS);
  NcAxisData* d = man::axis_data(o);
  d->setup_kind = 105;
  // The step has two conditions, tested one at a time. 0x20 lacks bit 0x04 and is refused although
  // the controller setup is running. 0x24 has the bit, but is refused while the running kind is 3.
  // Only kind 105 together with 0x24 lets ParID 997 go out.
  moviq::put_u16le(own() + 1020, 0x20);
  EXPECT_EQ(act(o, 16489, 282), man::ncERR_ACT_CTRL_SETUP);
  EXPECT_EQ(o->cmd.semaphore, 0);
  moviq::put_u16le(own() + 1020, 0x24);
  d->setup_kind = 3;
  EXPECT_EQ(act(o, 16489, 282), man::ncERR_ACT_CTRL_SETUP);
  d->setup_kind = 105;
  ASSERT_EQ(act(o, 16489, 282, kMan), 0);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{997}));
}

TEST_F(SetupRequest, VirtualAxisReportsTheFunctionAsNotImplemented) {
  NcObjRecord* o = object(ncV_AXIS);
  // The request is accepted with 0, because the refusal is itself a queued command. Run at once in
  // the manager's class, it writes error 32194 and frees the semaphore. No start bit may remain,
  // since no setup follows that would clear it.
  ASSERT_EQ(act(o, 16489, 260, kMan), 0);
  EXPECT_EQ(error_list(o).size(), 1u);
  EXPECT_EQ(error_list(o)[0].error, 32194);
  EXPECT_EQ(o->cmd.semaphore, 0);
  EXPECT_EQ(channel().setup_start_pending, 0);
}

// The setup stop takes over the module's count of drive cycles at the moment of the request, into
// two separate fields. Without the option for the second handle, the section is the axis's own.
TEST_F(SetupRequest, SetupStopKeepsBothDriveCycleCopiesAndTheStopFlag) {
  NcObjRecord* o = object(ncAXIS);
  module()->drive_cycles = 12;
  ASSERT_EQ(act(o, 0x4000, 261), 0);
  NcAxisData* d = man::axis_data(o);
  EXPECT_EQ(d->drive_cycles, 12);
  EXPECT_EQ(d->drive_cycles2, 12);
  EXPECT_EQ(d->setup_stop, 1);
  EXPECT_EQ(d->setup_section, own());
}

TEST_F(Dispatcher, StopWaitsWhileAnOrdinaryCommandIsActive) {
  NcObjRecord* o = object(ncAXIS);
  // An ordinary command is waiting for its drive answer. Even a caller in the manager's class then
  // gets its stop only queued, and the count of 1 lets a later cycle find it.
  channel().cmd_active = 1;
  ASSERT_EQ(act(o, 3, 261, kMan), 0);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(channel().hprio_queued, 1);
}

// action_seen works as a latch: the first request for a command sets it and raises nw_ctrl_request
// once. The information request before it takes no command and must not trip it. After the
// live-sign command has cleared nw_ctrl_request, later requests leave it at 0.
TEST_F(Dispatcher, FirstCommandRequestArmsTheLiveSignOnce) {
  NcObjRecord* o = object(ncAXIS);
  EXPECT_EQ(act(o, ncSUBJECT_SERVICE, ncACTION_INFO), 0);  // no command request
  EXPECT_EQ(module()->action_seen, 0);
  ASSERT_EQ(act(o, 2, 512), 0);
  EXPECT_EQ(module()->action_seen, 1);
  EXPECT_EQ(module()->nw_ctrl_request, 1);
  module()->nw_ctrl_request = 0;  // the live-sign command ran
  o->cmd = {};
  ASSERT_EQ(act(o, 2, 512), 0);
  EXPECT_EQ(module()->nw_ctrl_request, 0);
}

// ---- the entries ----

TEST_F(Dispatcher, EntriesAreInTheActionTableAndCheckTheHandle) {
  NcObjRecord* o = object(ncAXIS);
  ASSERT_NE(o->action_table->ncaction_hw, nullptr);
  ASSERT_NE(module()->mc_ncaction_hw, nullptr);
  EXPECT_EQ(o->action_table->ncaction_hw(o, 2, 512), 0);
  EXPECT_EQ(o->cmd.command, 1);
  // The entries compare a record's stored self pointer with its address, so a byte-wise copy is
  // detected although its fields look valid. A null handle gets the same answer as the copy.
  NcObjRecord copy = *o;  // its self pointer names the real record
  EXPECT_EQ(module()->mc_ncaction_hw(&copy, 2, 512, 7), man::ncERR_ACT_HANDLE);
  EXPECT_EQ(o->action_table->ncaction_hw(nullptr, 2, 512), man::ncERR_ACT_HANDLE);
}

// This entry receives the address of a handle, not the handle. The answers differ by level: a
// missing address and a wrong record give the handle error, while an address that holds a null
// handle has an error of its own.
TEST_F(Dispatcher, CncEntryChecksItsHandleWord) {
  NcObjRecord* o = object(ncAXIS);
  NcObjRecord* handle = o;
  NcObjRecord* none = nullptr;
  NcObjRecord copy = *o;
  NcObjRecord* wrong = &copy;
  EXPECT_EQ(man::CNC_ncaction_hw(nullptr, 2, 512, 0), man::ncERR_ACT_HANDLE);
  EXPECT_EQ(man::CNC_ncaction_hw(&none, 2, 512, 0), man::ncERR_ACT_NULL_HANDLE);
  EXPECT_EQ(man::CNC_ncaction_hw(&wrong, 2, 512, 0), man::ncERR_ACT_HANDLE);
  // Bit 0 of the object's flags makes the entry answer busy before it touches the command record,
  // so the semaphore is still free afterwards.
  o->flags = 0x01;
  EXPECT_EQ(man::CNC_ncaction_hw(&handle, 2, 512, 0), man::ncACT_BUSY);
  EXPECT_EQ(o->cmd.semaphore, 0);
  o->flags = 0;
  // Bit 0 of the option word is the CNC's own; 0x1000 keeps the step for the cycle.
  EXPECT_EQ(man::CNC_ncaction_hw(&handle, 105, 258, 0x1001), 0);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(o->cmd.command, 101);
}

TEST_F(Dispatcher, TestLinkEntryRefusesAnObjectWhoseStructureDoesNotPointBack) {
  NcObjRecord* o = object(ncAXIS);
  // Erases the pointer at the start of the structure that should lead back to the object. The
  // entry then returns 0 but queues nothing, and the caller learns of it through error 32240 in
  // the object's list.
  std::memset(o->user, 0, sizeof(void*));
  EXPECT_EQ(man::MotionComp_ncaction_hw(o, 2, 512), 0);
  EXPECT_EQ(o->cmd.semaphore, 0);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{0, 32240, 0}}));
  // The acknowledgement is served anyway.
  EXPECT_EQ(man::MotionComp_ncaction_hw(o, ncSUBJECT_MESSAGE, ncACKNOWLEDGE), 0);
  EXPECT_TRUE(error_list(o).empty());
  // Restores the back pointer, after which the same entry queues the command normally.
  std::memcpy(o->user, &o, sizeof o);
  EXPECT_EQ(man::MotionComp_ncaction_hw(o, 105, 258), 0);
  EXPECT_EQ(o->cmd.command, 101);
  EXPECT_TRUE(drive_.sent().empty());  // never in the manager's class
}

TEST_F(Dispatcher, ModuleTraceUploadTakesTheUploadRecord) {
  NcObjRecord* o = object(ncMODULE);
  auto* user = static_cast<NcModuleObj*>(o->user);
  // Bytes 0 and 1 start at 0, so the record is free to take. The 9s make visible which bytes the
  // request clears: byte 2 must become 0.
  uint8_t upload[8] = {0, 0, 9, 9, 9, 9, 9, 9};
  user->area9 = upload;
  ASSERT_EQ(act(o, 304, 338), 0);
  EXPECT_EQ(o->cmd.command, 602);
  EXPECT_EQ(upload[0], module()->node);
  EXPECT_EQ(upload[1], 0);
  EXPECT_EQ(upload[2], 0);
  EXPECT_EQ(channel().cmd_queued, 0);  // found by its pending flag

  // Only the command record is emptied. The first upload's other state remains, so the next
  // request isn't refused in its answer: it is accepted and queued as command 604 with the error
  // number 32050 as its argument.
  o->cmd = {};
  ASSERT_EQ(act(o, 304, 338), 0);
  EXPECT_EQ(o->cmd.command, 604);
  EXPECT_EQ(o->cmd.argument, 32050);

  o->cmd = {};
  upload[1] = 1;  // another task holds the record
  EXPECT_EQ(act(o, 304, 338), man::ncACT_BUSY);
  EXPECT_EQ(o->cmd.semaphore, 0);

  o->cmd = {};
  // A start while the trace state is 2 follows the same pattern: the answer is 0, and command 604
  // carries 32049 as the error to report.
  user->trace_state = 2;
  ASSERT_EQ(act(o, 304, 260), 0);
  EXPECT_EQ(o->cmd.command, 604);
  EXPECT_EQ(o->cmd.argument, 32049);
}

TEST_F(Dispatcher, NetworkRequestsAnsweredAtOnce) {
  NcObjRecord* o = object(ncAXIS);
  NcList* list = fx_.list();
  list->man_state = ncMAN_NO_AUTO_INIT;
  auto* g = static_cast<ncNET_GLOBAL*>(list->net_global);
  ASSERT_NE(g, nullptr);
  // From the idle manager the request moves the state on, sets the basis flag and starts the
  // network phase at 1. Repeated in operation, it is accepted but must not restart the phase,
  // which is why 90 has to survive.
  EXPECT_EQ(act(o, 403, 682), 0);
  EXPECT_EQ(list->man_state, ncMAN_INIT_REQUESTED);
  EXPECT_EQ(g->basis_init_requested, 1);
  EXPECT_EQ(g->net_phase, 1);
  list->man_state = ncMAN_OPERATING;
  g->net_phase = 90;
  EXPECT_EQ(act(o, 403, 682), 0);
  EXPECT_EQ(g->net_phase, 90);

  // A semaphore held from elsewhere is set on purpose: action 335 doesn't wait for it but releases
  // it.
  o->cmd.semaphore = 1;
  EXPECT_EQ(act(o, 403, 335), 0);
  EXPECT_EQ(o->cmd.semaphore, 0);
  // 2306 and 2307 are 258 and 259 with 2048 added. They set and clear the module's par_trace
  // within the call, without a queued command.
  EXPECT_EQ(act(o, 403, 2306), 0);
  EXPECT_EQ(module()->par_trace, 1);
  EXPECT_EQ(act(o, 403, 2307), 0);
  EXPECT_EQ(module()->par_trace, 0);
  // Without the idle task's FIFO the hardware information is not posted.
  EXPECT_NE(act(o, 403, 322), 0);
}

// The two missing pieces give different answers: a record without data is a data error, and an
// object without a request record is a type error. The record is put back before the last call, so
// that call is judged by its action alone.
TEST_F(Dispatcher, DataModuleSaveChecksTheRequestRecord) {
  NcObjRecord* o = object(ncAXIS);
  auto* request = static_cast<NcRequestRecord*>(o->request);
  request->data = nullptr;
  EXPECT_EQ(act(o, 466, 341), man::ncERR_ACT_NO_DATA);
  void* saved = o->request;
  o->request = nullptr;
  EXPECT_EQ(act(o, 466, 341), man::ncERR_ACT_TYPE);
  o->request = saved;
  EXPECT_EQ(act(o, 466, 999), man::ncERR_ACT_SUBJECT);  // other actions are ordinary requests
}

// While another task holds "MoviqGlVarCritS" the command fields and the
// channel's count stay as they are; the request lands once it is left.
TEST(DispatcherLock, CommandFieldsWaitForTheCriticalSection) {
  NcListFixture fx({FixtureModule{}});
  NcObjRecord* o = fx.object(0, ncAXIS, 0);
  const NcModChannelArea& ch = fx.module(0)->channels[0];
  // The helper returns true if the second function still held while the section was taken. The
  // request has finished by the checks below, so they show it was delayed and not lost. Without
  // the lock, another task could see the pending flag set before the command number or the count.
  EXPECT_TRUE(fixtures::unchanged_while_held(
      fx.list(), ncCRIT_GLVAR, "MoviqGlVarCritS",
      [o] { man::ncaction_hw_execute(o, 2, 512, man::ncOPT_NOT_MAN_CLASS); },
      [o, &ch] { return o->cmd.pending == 0 && o->cmd.command == 0 && ch.cmd_queued == 0; }));
  EXPECT_EQ(o->cmd.command, 1);
  EXPECT_EQ(o->cmd.pending, 1);
  EXPECT_EQ(ch.cmd_queued, 1);
}

// ---- the entries' network-trace entries ----

struct TraceCase {
  const char* name;
  // Each entry stamps the trace with its own id, so the trace shows which way a request came in.
  int entry;  // 0 ncaction_hw, 1 MC_ncaction_hw (FB 7), 2 MC_ncaction_hw (FB 0), 3 CNC, 4 CNC quiet, 5 NC test, 6 web
  uint16_t subject;
  uint16_t action;
  // Makes the dispatcher answer 10724, which then appears as the first value of the 0xFFD4 entry.
  bool fails;  // the request record is missing, so the service request fails
  std::vector<std::vector<uint16_t>> entries;  // id and three values each
};

// An accepted request writes one entry, a failed one adds 0xFFD4 with the answer. Bit 32768 in the
// action, as in 33033 = 32768 + 265, suppresses the entry unless the request fails, and then both
// are written. Block number 0 and the CNC's bit 0 keep even a failure out. The library entry puts
// its block number first: 7, 2, 512.
const TraceCase kTraceCases[] = {
    {"Ncaction", 0, 2, 512, false, {{0xFFD2, 2, 512, 0}}},
    {"NcactionFails", 0, 165, 264, true, {{0xFFD2, 165, 264, 0}, {0xFFD4, 10724, 0, 0}}},
    {"UntracedRead", 0, 165, 33033, false, {}},
    {"UntracedReadFails", 0, 165, 33033, true, {{0xFFD2, 165, 33033, 0}, {0xFFD4, 10724, 0, 0}}},
    {"Library", 1, 2, 512, false, {{0xFFD3, 7, 2, 512}}},
    {"LibraryUntracedReadFails", 1, 165, 33033, true,
     {{0xFFD3, 7, 165, 33033}, {0xFFD4, 10724, 0, 0}}},
    {"LibraryWithoutBlockNumber", 2, 165, 264, true, {}},
    {"Cnc", 3, 2, 512, false, {{0xFFD0, 2, 512, 0}}},
    {"CncQuiet", 4, 165, 264, true, {}},
    {"TestLink", 5, 2, 512, false, {{0xFFD1, 2, 512, 0}}},
    {"Web", 6, 165, 264, true, {{0xFFAF, 165, 264, 0}, {0xFFD4, 10724, 0, 0}}},
};

class EntryTrace : public Dispatcher, public ::testing::WithParamInterface<TraceCase> {};

// Calls the chosen entry once and compares the complete list of entries, so an extra or missing
// one fails as well as a wrong value.
TEST_P(EntryTrace, WritesTheEntrysRecords) {
  const TraceCase& c = GetParam();
  NcObjRecord* o = object(ncAXIS);
  std::memcpy(o->user, &o, sizeof o);  // the structure points back, as the NC test wants
  if (c.fails) o->request = nullptr;
  auto* header = reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16);
  // Two switches have to be on: the ring's enabled byte here and the module's api_trace next. With
  // just the first, the requests leave no entries, as the test after the table shows.
  header->enabled = 1;
  module()->api_trace = 1;
  NcObjRecord* handle = o;
  switch (c.entry) {
    case 0: man::ncaction_hw(o, c.subject, c.action); break;
    case 1: man::MC_ncaction_hw(o, c.subject, c.action, 7); break;
    case 2: man::MC_ncaction_hw(o, c.subject, c.action, 0); break;
    // Both CNC cases pass 0x1000 to keep the step for the cycle. They differ in bit 0 alone, which
    // makes the second one quiet.
    case 3: man::CNC_ncaction_hw(&handle, c.subject, c.action, 0x1000); break;
    case 4: man::CNC_ncaction_hw(&handle, c.subject, c.action, 0x1001); break;
    case 5: man::MotionComp_ncaction_hw(o, c.subject, c.action); break;
    default: man::DgxMotion_ncaction_hw(o, c.subject, c.action); break;
  }
  std::vector<std::vector<uint16_t>> written;
  for (uint32_t i = 0; i < header->wr_index; ++i) {
    // The ring has a 16-byte header followed by entries of 20 bytes. The id lies at offset 8 of an
    // entry and its values follow from 10. Entry 1 thus starts at 36 with its id at 44. Reading up
    // to wr_index is right as long as the ring hasn't wrapped.
    const uint8_t* e = fx_.list()->trace16 + 16 + 20 * i;
    written.push_back({moviq::get_u16le(e + 8), moviq::get_u16le(e + 10),
                       moviq::get_u16le(e + 12), moviq::get_u16le(e + 14)});
  }
  EXPECT_EQ(written, c.entries);
}

INSTANTIATE_TEST_SUITE_P(Table, EntryTrace, ::testing::ValuesIn(kTraceCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Dispatcher, EntriesWriteNothingWithoutTheModulesTraceFlag) {
  NcObjRecord* o = object(ncAXIS);
  auto* header = reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16);
  header->enabled = 1;
  man::ncaction_hw(o, 2, 512);
  EXPECT_EQ(header->wr_index, 0);
}

// ---- network initialisation ----

class NetworkInit : public ::testing::Test {
 protected:
  NcObjRecord* global() {
    NcList* l = fx_.list();
    // The global object lies one place behind the first slot that follows the modules' objects.
    // With the two modules of this fixture that is index 2 * ncMOD_OBJECTS + 1. The type check
    // catches a change of this order.
    NcObjRecord* o = &l->first_object[ncMOD_OBJECTS * l->module_count + 1];
    EXPECT_EQ(o->type, ncNET_GLOBAL_OBJ);
    return o;
  }
  NcModRecord* module(size_t i) { return fx_.module(i); }
  NcListFixture fx_{{FixtureModule{0x8001, 1, 0}, FixtureModule{0x8001, 2, 0}}};
};

// An initialisation of all modules takes all the locks or none. Module 1's lock belongs to someone
// else, so the request has to give back the one it took on module 0 and must not release the
// foreign one.
TEST_F(NetworkInit, OneHeldModuleLockRefusesAndLeavesTheOthersFree) {
  fx_.list()->man_state = ncMAN_OPERATING;
  module(1)->netinit_lock = 1;
  EXPECT_EQ(man::ncaction_hw_execute(global(), 403, 512, 0), man::ncERR_ACT_REFUSED);
  EXPECT_EQ(module(0)->netinit_lock, 0);
  EXPECT_EQ(module(1)->netinit_lock, 1);
  EXPECT_EQ(error_list(global()), (std::vector<NcErrRecord>{{0, 32166, 0}}));
  EXPECT_EQ(fx_.list()->man_state, ncMAN_OPERATING);
}

// In operation the repeat doesn't go straight to the initialisation: the state first becomes the
// prologue, and repeat_target names where it leads. The locks stay held after the call, as the
// work is still ahead.
TEST_F(NetworkInit, RepeatedInitOfAllModulesInOperation) {
  NcList* list = fx_.list();
  list->man_state = ncMAN_OPERATING;
  module(0)->channels[0].mapped = 1;
  // The old done flag is moved to netinit_saved_done and then cleared, so that a poll doesn't take
  // the earlier initialisation for the new one.
  module(1)->netinit_done = 1;
  auto* a = reinterpret_cast<uint8_t*>(fx_.axis(0, ncAXIS, 0));
  a[172] = 1;
  EXPECT_EQ(man::ncaction_hw_execute(global(), 403, 832, 0), 0);
  EXPECT_EQ(list->man_state, ncMAN_REPEAT_PROLOGUE);
  EXPECT_EQ(list->repeat_target, ncMAN_REPEAT_INIT_9);
  EXPECT_EQ(module(0)->netinit_lock, 1);
  EXPECT_EQ(module(1)->netinit_lock, 1);
  EXPECT_EQ(module(1)->netinit_saved_done, 1);
  EXPECT_EQ(module(1)->netinit_done, 0);
  EXPECT_EQ(module(0)->netinit_started, 1);
  EXPECT_EQ(a[173], 1);
  EXPECT_EQ(a[172], 0);
  // The channel of the second axis has no drive: its structure is left.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(fx_.axis(0, ncAXIS, 1))[173], 0);
}

// The first initialisation takes the path of the basis request: the manager's state becomes
// INIT_REQUESTED, with no prologue and no repeat target.
TEST_F(NetworkInit, FirstInitFromTheIdleManager) {
  NcList* list = fx_.list();
  list->man_state = ncMAN_NO_AUTO_INIT;
  EXPECT_EQ(man::ncaction_hw_execute(global(), 403, 512, 0), 0);
  EXPECT_EQ(list->man_state, ncMAN_INIT_REQUESTED);
  EXPECT_EQ(static_cast<ncNET_GLOBAL*>(list->net_global)->basis_init_requested, 1);
}

// A state in which no initialisation will run gives back the locks it took.
TEST_F(NetworkInit, RefusedInAnotherStateWithTheLocksReleased) {
  // Both module locks are free here, so the refusal comes from the manager's state alone.
  fx_.list()->man_state = ncMAN_INIT_RUNNING;
  EXPECT_EQ(man::ncaction_hw_execute(global(), 403, 512, 0), man::ncERR_ACT_REFUSED);
  EXPECT_EQ(module(0)->netinit_lock, 0);
  EXPECT_EQ(module(1)->netinit_lock, 0);
  EXPECT_EQ(fx_.list()->man_state, ncMAN_INIT_RUNNING);
}

// The request from an axis concerns its own module only and needs the manager in operation and a
// module without a configuration error. The accepted action, 832, is kept in the module, whose
// lock then refuses the next request with error 32166. Module 0 stays free throughout.
TEST_F(NetworkInit, InitOfOneModuleFromItsAxis) {
  NcList* list = fx_.list();
  NcObjRecord* axis = fx_.object(1, ncAXIS, 0);
  list->man_state = ncMAN_NO_AUTO_INIT;
  EXPECT_EQ(man::ncaction_hw_execute(axis, 403, 512, 0), man::ncERR_ACT_SEMA_BUSY);
  list->man_state = ncMAN_OPERATING;
  module(1)->cfg_error = 1;
  EXPECT_EQ(man::ncaction_hw_execute(axis, 403, 512, 0), man::ncERR_ACT_SEMA_BUSY);
  module(1)->cfg_error = 0;
  EXPECT_EQ(man::ncaction_hw_execute(axis, 403, 832, 0), 0);
  EXPECT_EQ(module(1)->netinit_kind, 1);
  EXPECT_EQ(module(1)->netinit_action, 832);
  EXPECT_EQ(module(1)->net_phase, 1);
  EXPECT_EQ(module(0)->netinit_lock, 0);
  EXPECT_EQ(man::ncaction_hw_execute(axis, 403, 512, 0), man::ncERR_ACT_REFUSED);
  EXPECT_EQ(error_list(axis), (std::vector<NcErrRecord>{{0, 32166, 0}}));
  EXPECT_EQ(man::ncaction_hw_execute(fx_.object(1, ncV_AXIS, 0), 403, 512, 0),
            man::ncERR_ACT_SUBJECT);
}

// ---- data-block requests, handed to the channel's module object ----

struct DblCase {
  const char* name;
  uint16_t type;
  uint16_t subject;
  uint16_t action;
  uint8_t kind;
  uint16_t block_kind;
  uint16_t text_format;
  // Set by bit 0x800 in the action. The parameter upload rows expect 1 as well, even without the
  // bit, while the matching download expects 0.
  uint8_t library;
  bool from_record;  // the data record is the request's, else the setup section is taken
};

class DataBlock : public Dispatcher {
 protected:
  // Gives both the axis and the virtual axis the same record, so a row can name either type. The
  // record starts zeroed, which means no name and no old outcome.
  DataBlock() {
    for (uint16_t type : {ncAXIS, ncV_AXIS}) {
      static_cast<NcRequestRecord*>(object(type)->request)->data = record_;
    }
  }
  NcObjRecord* module_object() { return object(ncMODULE); }
  NcModuleObj* module_user() { return static_cast<NcModuleObj*>(module_object()->user); }
  uint8_t record_[40] = {};
};

class DataBlockDecision : public DataBlock, public ::testing::WithParamInterface<DblCase> {};

// The request itself is described in the axis's dbl field, and the module object is given command
// 606 with pointers back to the axis and that field. The axis keeps its own semaphore free and its
// channel uncounted, so ordinary commands can still be requested during the transfer.
TEST_P(DataBlockDecision, RecordsTheRequestAndHandsItToTheModuleObject) {
  const DblCase& c = GetParam();
  NcObjRecord* o = object(c.type);
  uint8_t* a = bytes(c.type);
  // Old results are planted in both possible places, the setup section and the data record. The
  // branches below check that the place the request uses has been cleared.
  a[224] = 1;
  moviq::put_u32le(a + 236, 9);
  record_[5] = 1;
  record_[6] = 1;
  moviq::put_u16le(record_, 3);
  ASSERT_EQ(act(o, c.subject, c.action), 0);
  const NcDataBlockRequest& q = man::axis_data(o)->dbl;
  EXPECT_EQ(q.kind, c.kind);
  EXPECT_EQ(q.block_kind, c.block_kind);
  EXPECT_EQ(q.text_format, c.text_format);
  EXPECT_EQ(q.library, c.library);
  EXPECT_EQ(q.data, c.from_record ? record_ : nullptr);
  if (c.from_record) {
    EXPECT_EQ(record_[5], 0);
    EXPECT_EQ(record_[6], 0);
    EXPECT_EQ(moviq::get_u16le(record_), 0);
  } else {
    EXPECT_EQ(q.setup, a);
    EXPECT_EQ(a[224], 0);
    EXPECT_EQ(moviq::get_u32le(a + 236), 0u);
  }
  EXPECT_EQ(o->cmd.semaphore, 0);
  EXPECT_EQ(channel().cmd_queued, 0);
  NcObjRecord* mod = module_object();
  EXPECT_EQ(mod->hprio.command, 606);
  EXPECT_EQ(mod->hprio.pending, 1);
  EXPECT_EQ(mod->hprio.semaphore, 1);
  EXPECT_EQ(module_user()->nc_obj368, o);
  EXPECT_EQ(module_user()->dbl_request, &man::axis_data(o)->dbl);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DataBlockDecision,
    ::testing::Values(DblCase{"Download", ncAXIS, 162, 339, 1, 0, 0, 0, false},
                      DblCase{"Upload", ncV_AXIS, 162, 338, 6, 0, 0, 0, false},
                      DblCase{"Read", ncAXIS, 162, 265, 7, 0, 0, 0, false},
                      DblCase{"LibraryDownload", ncAXIS, 162, 339 + 0x800, 1, 0, 0, 1, false},
                      DblCase{"CamProfile", ncAXIS, 282, 339, 1, 500, 0, 0, true},
                      DblCase{"ParDownload", ncAXIS, 563, 339, 4, 0, 0, 0, false},
                      DblCase{"ParUpload", ncAXIS, 563, 338, 5, 0, 0, 1, false},
                      DblCase{"Sequence", ncAXIS, 565, 339, 1, 750, 0, 0, true},
                      DblCase{"SequenceText", ncAXIS, 565, 851, 1, 750, 752, 0, true},
                      DblCase{"SequenceTextVaxis", ncV_AXIS, 565, 851, 1, 750, 636, 0, true},
                      DblCase{"ParTable", ncV_AXIS, 566, 339, 4, 0, 0, 0, true},
                      DblCase{"ParTableUpload", ncAXIS, 566, 338 + 0x800, 5, 0, 0, 1, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DataBlock, OtherActionsAreNotValid) {
  for (uint16_t subject : {162, 282, 563, 565, 566}) {
    EXPECT_EQ(act(object(ncAXIS), subject, 264), man::ncERR_ACT_ACTION) << subject;
  }
  // Subject 282 has a download but no upload, so 338 is refused here although subject 162 accepts
  // it.
  EXPECT_EQ(act(object(ncAXIS), 282, 338), man::ncERR_ACT_ACTION);
  EXPECT_EQ(module_object()->hprio.command, 0);
  EXPECT_EQ(man::axis_data(object(ncAXIS))->dbl.kind, 0);
}

TEST_F(DataBlock, ARunningRequestBlocksTheNextOfTheSameObject) {
  ASSERT_EQ(act(object(ncAXIS), 162, 339), 0);
  // A nonzero dbl.kind marks the running transfer, and it blocks other data-block subjects of the
  // same object too. The second request must leave the recorded kind of the first at 1.
  EXPECT_EQ(act(object(ncAXIS), 282, 339), man::ncACT_BUSY);
  EXPECT_EQ(man::axis_data(object(ncAXIS))->dbl.kind, 1);
  EXPECT_EQ(object(ncAXIS)->cmd.semaphore, 0);
}

// When the module object's high-priority record is taken, the request isn't refused. It is
// recorded in the axis as usual and marked by one bit per object, here 0x0100 | 0x0200 = 0x0300,
// and the answer is still 0.
TEST_F(DataBlock, BusyModuleObjectRecordsTheRequestForLater) {
  module_object()->hprio.semaphore = 1;
  ASSERT_EQ(act(object(ncAXIS), 162, 339), 0);
  ASSERT_EQ(act(object(ncV_AXIS), 566, 339), 0);
  EXPECT_EQ(module_user()->request, 0x0100 | 0x0200);
  EXPECT_EQ(module_object()->hprio.command, 0);
  EXPECT_EQ(man::axis_data(object(ncV_AXIS))->dbl.kind, 4);
}

// The parallel download needs an empty name at byte 20 of the record and one of two switches: an
// output class of the module's own, or the list's parallel_cam. The steps change one condition at
// a time.
TEST_F(DataBlock, CamDownloadGoesInParallelOnlyWithoutAName) {
  NcDataBlockRequest& q = man::axis_data(object(ncAXIS))->dbl;
  ASSERT_EQ(act(object(ncAXIS), 282, 339), 0);
  EXPECT_EQ(q.parallel, 0);  // the network output runs in the manager's class
  // A nonzero kind counts as a running request, and the module object still holds the last one.
  // Both are reset before each new download, or it would be answered as busy or just recorded.
  q.kind = 0;
  module_object()->hprio = {};
  module()->own_output_class = 1;
  ASSERT_EQ(act(object(ncAXIS), 282, 339), 0);
  EXPECT_EQ(q.parallel, 1);
  q.kind = 0;
  module_object()->hprio = {};
  record_[20] = 'c';
  ASSERT_EQ(act(object(ncAXIS), 282, 339), 0);
  EXPECT_EQ(q.parallel, 0);
  q.kind = 0;
  module_object()->hprio = {};
  record_[20] = 0;
  module()->own_output_class = 0;
  fx_.list()->parallel_cam = 1;
  ASSERT_EQ(act(object(ncAXIS), 282, 339), 0);
  EXPECT_EQ(q.parallel, 1);
}

TEST_F(DataBlock, ReservedParIdSwitchMakesEveryRequestALibraryRequest) {
  module()->reserved_par_ids = 1;
  ASSERT_EQ(act(object(ncAXIS), 162, 339), 0);
  EXPECT_EQ(man::axis_data(object(ncAXIS))->dbl.library, 1);
}

// A sequence transferred as text uses the same sequ_busy and par_sequ as command 405, so the two
// exclude each other. The busy answer comes before the transfer is recorded, hence kind 0.
TEST_F(DataBlock, SequenceTextWaitsForTheRunningSequence) {
  NcAxisData* d = man::axis_data(object(ncAXIS));
  d->sequ_busy = 1;
  EXPECT_EQ(act(object(ncAXIS), 565, 851), man::ncACT_BUSY);
  EXPECT_EQ(d->dbl.kind, 0);
  d->sequ_busy = 0;
  record_[5] = 1;
  ASSERT_EQ(act(object(ncAXIS), 565, 851), 0);
  EXPECT_EQ(d->par_sequ, record_);
  EXPECT_EQ(d->sequ_busy, 1);
}

TEST_F(DataBlock, SecondSetupHandleGivesTheSetupSection) {
  std::vector<uint8_t> cnc(1228, 0);
  void* handle[1] = {cnc.data()};
  void* p = handle;
  std::memcpy(bytes(ncAXIS) + 1220, &p, sizeof p);
  cnc[225] = 1;
  // The option moves the whole transfer to the section behind the second handle: that address is
  // recorded, and the old byte 225 there is cleared.
  ASSERT_EQ(act(object(ncAXIS), 563, 339, kOther | man::ncOPT_SECOND_SETUP), 0);
  EXPECT_EQ(man::axis_data(object(ncAXIS))->dbl.setup, cnc.data());
  EXPECT_EQ(cnc[225], 0);
  // Without a handle there is nothing to take the data from.
  p = nullptr;
  std::memcpy(bytes(ncAXIS) + 1220, &p, sizeof p);
  EXPECT_EQ(act(object(ncV_AXIS), 162, 339, kOther | man::ncOPT_SECOND_SETUP), man::ncERR_ACT_TYPE);
}

// ---- records handed over with the request: hardware information,
// parameter lists, network coupling ----

class RecordRequest : public Dispatcher {
 protected:
  RecordRequest() {
    for (uint16_t type : {ncAXIS, ncV_AXIS}) request(type)->data = buffer_.data();
  }
  NcRequestRecord* request(uint16_t type) {
    return static_cast<NcRequestRecord*>(object(type)->request);
  }
  // Filled with 0xAA so that a byte the request leaves alone can be told from one it clears. 408
  // is the size of the hardware information, the largest record used here.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(408, 0xAA);
};

TEST_F(RecordRequest, HardwareInformationIsCopiedAndMarkedPresent) {
  // Source byte 0 is 0, but the caller must find 1 there: the first byte of the copy marks it as
  // present. The other 407 bytes are compared as they are.
  for (uint32_t i = 0; i < 408; ++i) module()->hw_info[i] = static_cast<uint8_t>(i);
  NcObjRecord* o = object(ncV_AXIS);
  ASSERT_EQ(act(o, 165, 322), 0);
  EXPECT_EQ(buffer_[0], 1);
  EXPECT_EQ(std::memcmp(buffer_.data() + 1, module()->hw_info + 1, 407), 0);
  EXPECT_EQ(o->cmd.semaphore, 0);
  EXPECT_EQ(o->cmd.command, 0);
  request(ncV_AXIS)->data = nullptr;
  EXPECT_EQ(act(o, 165, 322), man::ncERR_ACT_NO_DATA);
}

// The request clears the first eight bytes of the caller's list, and byte 8 proves that it stops
// there. The argument is 265 + 2048 = 2313, as for a single read. The copied request record still
// points to the caller's buffer, so that buffer must live until the command ends.
TEST_F(RecordRequest, ParameterListReadClearsTheHeadAndReadsWithTheLibraryBit) {
  NcObjRecord* o = object(ncAXIS);
  ASSERT_EQ(act(o, 567, 265), 0);
  EXPECT_EQ(o->cmd.command, 408);
  EXPECT_EQ(o->cmd.argument, 2313);
  EXPECT_EQ(buffer_[0], 0);
  EXPECT_EQ(buffer_[7], 0);
  EXPECT_EQ(buffer_[8], 0xAA);
  EXPECT_EQ(static_cast<NcRequestRecord*>(o->request_copy)->data, buffer_.data());
}

TEST_F(RecordRequest, ParameterListWriteClearsTheOutcome) {
  NcObjRecord* o = object(ncAXIS);
  // The word at 34 decides whether the list counts as a movement. With 0 it is plain parameters,
  // and move_requested must stay clear.
  moviq::put_u16le(buffer_.data() + 34, 0);
  ASSERT_EQ(act(o, 567, 2560), 0);
  EXPECT_EQ(o->cmd.command, 406);
  EXPECT_EQ(o->cmd.argument, 2560);
  EXPECT_EQ(moviq::get_u32le(buffer_.data()), 0u);
  EXPECT_EQ(buffer_[4], 0);
  EXPECT_EQ(buffer_[5], 0xAA);  // not an outcome byte
  EXPECT_EQ(buffer_[6], 0);
  EXPECT_EQ(buffer_[7], 0);
  EXPECT_EQ(status().move_requested, 0);  // no movement
}

TEST_F(RecordRequest, MovementListTakesTheMovementBookkeeping) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* a = bytes(ncAXIS);
  // A nonzero word at 34 turns the list into a movement: it becomes the shown movement subject,
  // with detail 0, and the previous subject 106 is saved.
  moviq::put_u16le(buffer_.data() + 34, 0x4000);
  moviq::put_u16le(a + man::ncAX_MOVE_SUBJECT, 106);
  a[748] = 1;
  ASSERT_EQ(act(o, 567, 512), 0);
  EXPECT_EQ(moviq::get_u16le(a + man::ncAX_MOVE_SUBJECT), 0x4000);
  EXPECT_EQ(moviq::get_u16le(a + man::ncAX_MOVE_DETAIL), 0);
  EXPECT_EQ(a[748], 0);
  EXPECT_EQ(man::axis_data(o)->saved_move_subject, 106);
  EXPECT_NE(status().move_requested & o->channel_mask, 0);
  // The next movement list waits until the drive took this one over.
  o->cmd = {};
  channel().cmd_queued = 0;
  // Marks the outcome of the list that is still waiting for its takeover. The busy answer has to
  // come before any clearing, so this byte must survive the refused request.
  buffer_[4] = 1;
  EXPECT_EQ(act(o, 567, 512), man::ncACT_BUSY);
  EXPECT_EQ(buffer_[4], 1);
  EXPECT_EQ(o->cmd.semaphore, 0);
}

// The unknown action is refused although a list is present, and the known ones are refused once
// the data pointer is gone. Neither refusal may leave the semaphore taken.
TEST_F(RecordRequest, ParameterListNeedsItsListAndAKnownAction) {
  NcObjRecord* o = object(ncAXIS);
  EXPECT_EQ(act(o, 567, 264), man::ncERR_ACT_ACTION);
  request(ncAXIS)->data = nullptr;
  EXPECT_EQ(act(o, 567, 512), man::ncERR_ACT_NO_DATA);
  EXPECT_EQ(act(o, 568, 352), man::ncERR_ACT_NO_DATA);
  EXPECT_EQ(o->cmd.semaphore, 0);
}

// Only the first four bytes, the result, are cleared here. The virtual axis has no action 355
// under this subject.
TEST_F(RecordRequest, CouplingParametersAreClearedAndQueued) {
  NcObjRecord* o = object(ncAXIS);
  ASSERT_EQ(act(o, 568, 353), 0);
  EXPECT_EQ(o->cmd.command, 415);
  EXPECT_EQ(o->cmd.argument, 353);
  EXPECT_EQ(moviq::get_u32le(buffer_.data()), 0u);
  EXPECT_EQ(buffer_[4], 0xAA);
  EXPECT_EQ(act(object(ncV_AXIS), 568, 355), man::ncERR_ACT_ACTION);
}

TEST_F(RecordRequest, BroadcastRecordKeepsItsSettingsAndTakesTheCallersClass) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* b = buffer_.data();
  moviq::put_u32le(b + 4, 0x1234);
  moviq::put_u16le(b + 8, 6);
  // 0 asks the dispatcher to fill in the caller's task class. The caller comes from outside the
  // manager's class, so the manager's class plus one is entered.
  b[12] = 0;
  ASSERT_EQ(act(o, 568, 354), 0);
  EXPECT_EQ(o->cmd.command, 416);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[3], 0xAA);
  EXPECT_EQ(moviq::get_u32le(b + 4), 0x1234u);
  EXPECT_EQ(moviq::get_u16le(b + 8), 6);
  EXPECT_EQ(b[10], 0);
  EXPECT_EQ(b[12], fx_.list()->man_class + 1);  // another task class's caller
  EXPECT_EQ(b[23], 0);
  EXPECT_EQ(b[24], 0xAA);
  // Without a data address the length goes too; a given class stays.
  o->cmd = {};
  channel().cmd_queued = 0;
  moviq::put_u32le(b + 4, 0);
  moviq::put_u16le(b + 8, 6);
  b[12] = 2;
  // With address 0 the length 6 has nothing to describe and is set to 0 too, so the later step
  // can't send from address 0. The class 2 given by the caller is kept.
  ASSERT_EQ(act(o, 568, 354), 0);
  EXPECT_EQ(moviq::get_u16le(b + 8), 0);
  EXPECT_EQ(b[12], 2);
}

// ---- network requests answered from the module record ----

TEST_F(Dispatcher, ExclusionFromTheNetworkInitialisation) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* a = bytes(ncAXIS);
  auto* header = reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16);
  header->enabled = 1;
  a[173] = 1;
  module()->boot_request = 5;
  // Phase 9 is still before the end of the initialisation, so the exclusion also clears the axis's
  // byte 173. The next test uses phase 10, where the byte is left alone.
  module()->net_phase = 9;
  ASSERT_EQ(act(o, 403, 773), 0);
  EXPECT_EQ(module()->netinit_excluded, 1);
  EXPECT_EQ(module()->netinit_excluded_seen, 1);
  EXPECT_EQ(module()->boot_request, 0);
  EXPECT_EQ(a[173], 0);
  // The exclusion writes its entry although the module's api_trace was never set here, unlike the
  // entries for requests. The id of the first entry lies at 16 + 8.
  ASSERT_EQ(header->wr_index, 1);
  EXPECT_EQ(moviq::get_u16le(fx_.list()->trace16 + 16 + 8), 0xFFA9);
  // Already excluded: nothing more.
  a[173] = 1;
  // Resets the second flag by hand so that a repeated exclusion would show. The repeat is
  // accepted, but must change neither the flag nor byte 173.
  module()->netinit_excluded_seen = 0;
  ASSERT_EQ(act(o, 403, 773), 0);
  EXPECT_EQ(module()->netinit_excluded_seen, 0);
  EXPECT_EQ(a[173], 1);
  EXPECT_EQ(act(object(ncV_AXIS), 403, 773), man::ncERR_ACT_SUBJECT);
}

TEST_F(Dispatcher, ExclusionAfterTheInitialisationLeavesTheAxisStructure) {
  uint8_t* a = bytes(ncAXIS);
  a[173] = 1;
  module()->net_phase = 10;
  ASSERT_EQ(act(object(ncAXIS), 403, 773), 0);
  EXPECT_EQ(a[173], 1);
  EXPECT_EQ(module()->netinit_excluded, 1);
}

TEST_F(Dispatcher, InterfaceNameIsCopiedIntoTheRequestText) {
  auto* request = static_cast<NcRequestRecord*>(object(ncV_AXIS)->request);
  // The fill makes a missing terminator visible, since the comparison would then run into the 'x'
  // characters.
  std::memset(request->text, 'x', sizeof request->text);
  ASSERT_EQ(act(object(ncV_AXIS), 403, 1457), 0);
  EXPECT_STREQ(request->text, "IF0");
  EXPECT_EQ(act(object(ncMODULE), 403, 1457), man::ncERR_ACT_SUBJECT);
}

// A name that fills its whole field is cut to the request's text, not run
// past it.
TEST_F(Dispatcher, LongInterfaceNameIsCutToTheRequestText) {
  uint8_t* record = fx_.list()->interfaces.plk_table;
  std::memset(record, 'N', ncCFG_PLK_IF.name_size);  // no terminator inside the field
  auto* request = static_cast<NcRequestRecord*>(object(ncAXIS)->request);
  // A sentinel in the same record. A copy that ran over the text into it would change the value.
  // The expected 31 characters leave room for the terminator.
  request->par_id = 0x5A5A;
  ASSERT_EQ(act(object(ncAXIS), 403, 1457), 0);
  EXPECT_EQ(std::string(request->text), std::string(31, 'N'));
  EXPECT_EQ(request->par_id, 0x5A5A);
}

// For these two actions the answer is a task class and not an error code. With an output class of
// its own, the module reports 3 in place of the manager's 2, and the second question is answered
// with 0xFFFF instead of 4.
TEST_F(Dispatcher, TaskClassesOfTheNetworkData) {
  NcObjRecord* o = object(ncAXIS);
  fx_.list()->man_class = 2;
  module()->plk_cyc_class = 4;
  module()->output_class = 3;
  EXPECT_EQ(act(o, 403, 0xFFFF), 2);
  EXPECT_EQ(act(o, 403, 0xFFFE), 4);
  module()->own_output_class = 1;
  EXPECT_EQ(act(o, 403, 0xFFFF), 3);
  EXPECT_EQ(act(o, 403, 0xFFFE), 0xFFFF);
  EXPECT_EQ(act(object(ncMODULE), 403, 0xFFFF), man::ncERR_ACT_TYPE);
  EXPECT_EQ(act(object(ncMODULE), 403, 0xFFFE), man::ncERR_ACT_TYPE);
}

// ---- the multi-axis trace object (subjects 304 and 305) ----

class MultiAxisTrace : public Dispatcher {
 protected:
  NcObjRecord* trace() { return fx_.list()->trace_obj; }
  NcMultiAxTraceObj* structure() { return static_cast<NcMultiAxTraceObj*>(trace()->user); }
  // Resets the command and the owner by hand, as the end of a trace would, but leaves trace_state
  // as it is. A new start is accepted all the same, because it looks at the owner.
  void finished() {
    trace()->cmd = {};
    fx_.list()->mtrace_owner = 0;
  }
};

struct TraceObjCase {
  const char* name;
  uint16_t subject;
  uint16_t action;
  uint8_t state;  // trace state byte before the request
  // The owner decides about a start: 2 turns it into command 604 with 32049 although the state is
  // 0. Loading a configuration goes by the state instead: 1 and 21 are accepted, 5 is turned into
  // the error command.
  uint8_t owner;  // owner of the running trace before the request
  uint16_t answer;
  uint16_t command;
  uint16_t argument;
};

class TraceObjDecision : public MultiAxisTrace,
                         public ::testing::WithParamInterface<TraceObjCase> {};

TEST_P(TraceObjDecision, TurnsTheRequestIntoItsCommand) {
  const TraceObjCase& c = GetParam();
  structure()->trace_state = c.state;
  fx_.list()->mtrace_owner = c.owner;
  EXPECT_EQ(act(trace(), c.subject, c.action), c.answer);
  EXPECT_EQ(trace()->cmd.semaphore, c.command != 0 ? 1 : 0);
  EXPECT_EQ(trace()->cmd.command, c.command);
  EXPECT_EQ(trace()->cmd.argument, c.argument);
  EXPECT_EQ(trace()->cmd.pending, c.command != 0 ? 1 : 0);
  EXPECT_EQ(channel().cmd_queued, 0);  // found by its pending flag
  // The trace object belongs to the list, not to a channel. Its command must not be counted in
  // channel 0 of the first module either.
  EXPECT_EQ(fx_.list()->first_module->channels[0].cmd_queued, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TraceObjDecision,
    ::testing::Values(TraceObjCase{"Start", 304, 260, 0, 0, 0, 600, 260},
                      TraceObjCase{"StartWithUpload", 304, 601, 1, 0, 0, 600, 601},
                      TraceObjCase{"StartWhileRunning", 304, 260, 0, 2, 0, 604, 32049},
                      TraceObjCase{"Stop", 304, 261, 20, 1, 0, 601, 261},
                      TraceObjCase{"Save", 304, 341, 0, 0, 0, 609, 341},
                      TraceObjCase{"Upload", 304, 679, 0, 0, 0, 609, 679},
                      TraceObjCase{"TraceOther", 304, 338, 0, 0, 10723, 0, 0},
                      TraceObjCase{"ConfigLoad", 305, 276, 1, 0, 0, 610, 276},
                      TraceObjCase{"ConfigLoadWhileHeld", 305, 276, 21, 0, 0, 610, 276},
                      TraceObjCase{"ConfigLoadWhileRecording", 305, 276, 5, 0, 0, 604, 32049},
                      TraceObjCase{"ConfigSave", 305, 341, 5, 0, 0, 611, 341},
                      TraceObjCase{"ConfigOther", 305, 260, 0, 0, 10723, 0, 0},
                      TraceObjCase{"OtherSubject", 2, 512, 0, 0, 10722, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MultiAxisTrace, StartTakesTheTraceAndHoldsTheOtherSlot) {
  NcMultiAxTraceObj other{};
  fx_.list()->trace_user2 = &other;
  NcMultiAxTraceObj* t = structure();
  t->save_request = 5;
  t->save_done = 1;
  t->save_error = 1;
  fx_.list()->mtrace_stop = 1;
  ASSERT_EQ(act(trace(), 304, 601), 0);
  EXPECT_EQ(t->trace_state, 20);
  // The owner is stored as channel plus one, so that 0 can mean that no trace runs.
  EXPECT_EQ(fx_.list()->mtrace_owner, trace()->channel + 1);
  EXPECT_EQ(fx_.list()->mtrace_stop, 0);
  EXPECT_EQ(fx_.list()->mtrace_upload_at_end, 1);
  EXPECT_EQ(t->save_request, 0u);
  EXPECT_EQ(t->save_done, 0);
  EXPECT_EQ(t->save_error, 0);
  // The second trace structure is put in state 21 while this one runs in state 20. The table row
  // with state 21 shows that a held structure can still load its configuration.
  EXPECT_EQ(other.trace_state, 21);
  // The stop asks the running trace to end without the upload.
  trace()->cmd = {};
  ASSERT_EQ(act(trace(), 304, 261), 0);
  EXPECT_EQ(fx_.list()->mtrace_stop, 1);
  EXPECT_EQ(fx_.list()->mtrace_upload_at_end, 0);
  // A plain start keeps the upload off.
  finished();
  ASSERT_EQ(act(trace(), 304, 260), 0);
  EXPECT_EQ(fx_.list()->mtrace_upload_at_end, 0);
  // The structure is local to this test while the fixture outlives it, so the list must not keep
  // the pointer.
  fx_.list()->trace_user2 = nullptr;
}

// The stop command is queued as usual, but the stop byte is only for a running trace. With owner 0
// it has to stay 0.
TEST_F(MultiAxisTrace, StopWithoutARunningTraceLeavesTheStopByte) {
  ASSERT_EQ(act(trace(), 304, 261), 0);
  EXPECT_EQ(fx_.list()->mtrace_stop, 0);
  EXPECT_EQ(trace()->cmd.command, 601);
}

TEST_F(MultiAxisTrace, OwnerBytesWaitForTheCriticalSection) {
  NcList* list = fx_.list();
  NcObjRecord* t = trace();
  EXPECT_TRUE(fixtures::unchanged_while_held(
      list, ncCRIT_GLVAR, "MoviqGlVarCritS",
      [t] { man::ncaction_hw_execute(t, 304, 260, man::ncOPT_NOT_MAN_CLASS); },
      [list] { return list->mtrace_owner == 0; }));
  EXPECT_EQ(list->mtrace_owner, 1);
}

// ---- the network trace (subject 404) ----

class NetTraceRequest : public Dispatcher {
 protected:
  NcObjRecord* global() {
    NcList* l = fx_.list();
    return &l->first_object[ncMOD_OBJECTS * l->module_count + 1];
  }
  ncNET_GLOBAL* structure() { return static_cast<ncNET_GLOBAL*>(fx_.list()->net_global); }
  NetTraceHeader16* header() { return reinterpret_cast<NetTraceHeader16*>(fx_.list()->trace16); }
  // The information entries written so far: id and the first u32 value.
  std::vector<std::pair<uint16_t, uint32_t>> entries() {
    std::vector<std::pair<uint16_t, uint32_t>> out;
    for (uint32_t i = 0; i < header()->wr_index; ++i) {
      // Same ring layout as in the entry tests, but the value is read as one u32 from offset 10
      // instead of as separate words.
      const uint8_t* e = fx_.list()->trace16 + 16 + 20 * i;
      out.emplace_back(moviq::get_u16le(e + 8), moviq::get_u32le(e + 10));
    }
    return out;
  }
};

TEST_F(NetTraceRequest, OnlyTheNetworkGlobalObjectServesIt) {
  EXPECT_EQ(act(object(ncAXIS), 404, 258), man::ncERR_ACT_SUBJECT);
  EXPECT_EQ(act(fx_.list()->trace_obj, 404, 258), man::ncERR_ACT_SUBJECT);
  EXPECT_EQ(header()->enabled, 0);
  // The global object serves the subject, so the unknown action is answered as such, while other
  // objects are refused by subject. The semaphore must be free after either.
  EXPECT_EQ(act(global(), 404, 999), man::ncERR_ACT_ACTION);
  EXPECT_EQ(global()->cmd.semaphore, 0);
}

TEST_F(NetTraceRequest, SwitchesTheRingAndTheRunningByte) {
  ASSERT_EQ(act(global(), 404, 258), 0);
  EXPECT_EQ(header()->enabled, 1);
  EXPECT_EQ(structure()->trace_state, 1);
  ASSERT_EQ(act(global(), 404, 259), 0);
  EXPECT_EQ(header()->enabled, 0);
  EXPECT_EQ(structure()->trace_state, 0);
}

// With both forms of the control present the switch acts on the one the
// writer fills, so that switching on really starts the recording.
TEST_F(NetTraceRequest, SwitchActsOnTheRingTheWriterFills) {
  // The wide form has a 28-byte header and room for four entries of 20 bytes, 108 bytes together.
  // Its enabled byte is at 4 and its write index at 16.
  std::vector<uint8_t> wide(28 + 20 * 4, 0);
  fx_.list()->trace32 = wide.data();
  ASSERT_EQ(act(global(), 404, 258), 0);
  EXPECT_EQ(wide[4], 1);
  EXPECT_EQ(header()->enabled, 0);
  module()->api_trace = 1;
  man::ncaction_hw(object(ncAXIS), 403, 2306);
  EXPECT_EQ(moviq::get_u32le(wide.data() + 16), 1u);
  // Takes the pointer out of the list again, because the vector is destroyed before the fixture.
  fx_.list()->trace32 = nullptr;
}

TEST_F(NetTraceRequest, KeptStartIsTakenOnceAndClearedAgain) {
  header()->enabled = 1;
  // Sets the next entry to index 5. The request writes its own entry there and keeps 6, the index
  // after it, as the start. That is why entries()[5] is expected to carry 6 and the kept start is
  // the same value.
  header()->wr_index = 5;
  ASSERT_EQ(act(global(), 404, 4437), 0);
  EXPECT_EQ(fx_.list()->trace_kept_start, 6u);
  EXPECT_EQ(header()->kept_start, 6u);
  EXPECT_EQ(fx_.list()->trace_kept, 1);
  EXPECT_EQ(structure()->kept_start_index_set, 1);
  // A second request keeps the first start.
  ASSERT_EQ(act(global(), 404, 4437), 0);
  EXPECT_EQ(fx_.list()->trace_kept_start, 6u);
  structure()->trace_start_kept = 1;
  // Clears the start in the list and in the header together with the flags that belong to it, and
  // records the change as one more entry with the value 0.
  ASSERT_EQ(act(global(), 404, 4416), 0);
  EXPECT_EQ(fx_.list()->trace_kept_start, 0u);
  EXPECT_EQ(header()->kept_start, 0u);
  EXPECT_EQ(fx_.list()->trace_kept, 0);
  EXPECT_EQ(structure()->kept_start_index_set, 0);
  EXPECT_EQ(structure()->trace_start_kept, 0);
  EXPECT_EQ(entries().back(), (std::pair<uint16_t, uint32_t>{0xFFCB, 0}));
  EXPECT_EQ(entries()[5], (std::pair<uint16_t, uint32_t>{0xFFCB, 6}));
}

// The fixture has no FIFO, so both requests return the failed post. The reset flag may be set only
// after a successful post, as no task would ever clear it otherwise. The save clears its old
// result fields even when the post fails.
TEST_F(NetTraceRequest, ResetAndSaveWithoutIdleTaskAnswerThePostResult) {
  structure()->save_request = 7;
  structure()->save_done = 1;
  structure()->save_error = 1;
  EXPECT_NE(act(global(), 404, 320), 0);
  EXPECT_EQ(structure()->trace_reset_requested, 0);  // not posted: no reset pending
  EXPECT_NE(act(global(), 404, 341), 0);
  EXPECT_EQ(structure()->save_request, 0u);
  EXPECT_EQ(structure()->save_done, 0);
  EXPECT_EQ(structure()->save_error, 0);
}

// Requests that post to the idle task, with its FIFO: the message as
// written, and the data module's result fields cleared first.
TEST(DispatcherIdleMessages, PostTheirMessageToTheIdleTask) {
  NcListFixture fx({FixtureModule{}});
  NcList* list = fx.list();
  NcObjRecord* o = fx.object(0, ncAXIS, 0);
  // The requests run inside a module of the simulated controller, during boot. They fill the
  // messages vector, and the message checks follow after boot() has returned.
  oz::Controller controller;
  std::vector<NcIdleMsg> messages;
  uint8_t data[16];
  std::memset(data, 0xAA, sizeof data);
  controller.add_module("t", [&](uint32_t phase) {
    if (phase != 0) return;
    // Room for eight messages, more than the six posted here, so no request can fail on a full
    // FIFO.
    ASSERT_EQ(RtkCreateFifo("MoviqMsgFifo", 8 * sizeof(NcIdleMsg), 0, &list->msg_fifo), 0);
    static_cast<NcRequestRecord*>(o->request)->data = data;
    EXPECT_EQ(man::ncaction_hw_execute(o, 466, 341, 0), 0);
    EXPECT_EQ(man::ncaction_hw_execute(o, 0, 258, 0), 0);
    EXPECT_EQ(man::ncaction_hw_execute(o, 403, 322, 0), 0);
    int library_state = 0;  // the library's record behind the data record's word 20
    man::axis_data(o)->plcopen_state = &library_state;
    o->err_section->text_request = 1;
    char buffer[48] = {};
    o->err_section->text_buffer = buffer;
    o->err_section->text_length = sizeof buffer;
    EXPECT_EQ(man::ncaction_hw_execute(o, 1, 271, 0), 0);
    EXPECT_EQ(o->err_section->text_status, 0);
    // The copy of the request goes to its own place in the command record.
    EXPECT_EQ(man::axis_data(o)->plcopen_state, &library_state);
    EXPECT_EQ(man::axis_data(o)->text_copy.text_buffer, buffer);
    NcObjRecord* global = &list->first_object[ncMOD_OBJECTS * list->module_count + 1];
    EXPECT_EQ(man::ncaction_hw_execute(global, 404, 320, 0), 0);
    // Counterpart to the case without a FIFO: after a successful post the reset is marked as
    // pending.
    EXPECT_EQ(static_cast<ncNET_GLOBAL*>(list->net_global)->trace_reset_requested, 1);
    EXPECT_EQ(man::ncaction_hw_execute(global, 404, 341, 0), 0);
    NcIdleMsg m{};
    while (RtkReadFifo(list->msg_fifo, &m, sizeof m, 0) == 0) messages.push_back(m);
  });
  controller.boot();
  // The message fields are 32 bits wide, so an address is compared in the same form.
  const auto word = [](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); };
  // An assertion that ends the test, because the lines below index the vector. The messages come
  // in the order of the requests: 13, 254, 253, 4, 14, 12.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0].code, 13u);
  EXPECT_EQ(messages[0].a1, word(data));
  EXPECT_EQ(messages[0].a2, word(o));
  EXPECT_EQ(messages[1].code, 254u);
  EXPECT_EQ(messages[1].a1, word(o));
  EXPECT_EQ(messages[1].a2, 258u);
  EXPECT_EQ(messages[2].code, 253u);
  EXPECT_EQ(messages[3].code, 4u);
  EXPECT_EQ(messages[3].a1, word(o->err_section));
  // The message points to the copy of the text request in the axis data, not to the caller's
  // original, so the caller may change its fields before the idle task has read them.
  EXPECT_EQ(messages[3].a2, word(o->data) + offsetof(NcAxisData, text_copy));
  const NcObjRecord* global = &list->first_object[ncMOD_OBJECTS * list->module_count + 1];
  EXPECT_EQ(messages[4].code, 14u);
  EXPECT_EQ(messages[4].a1, word(global->module));
  EXPECT_EQ(messages[4].a2, word(list->net_global));
  EXPECT_EQ(messages[5].code, 12u);
  EXPECT_EQ(messages[5].a1, word(global->module));
  EXPECT_EQ(messages[5].a2, word(global));
  EXPECT_EQ(messages[5].a3, word(list->net_global) + 96);
  // The record was filled with 0xAA, so a 0 in these bytes shows that the request cleared the old
  // outcome before it posted the message.
  EXPECT_EQ(data[4], 0);  // done
  EXPECT_EQ(data[5], 0);  // error
  EXPECT_EQ(data[0], 0);  // result
  EXPECT_EQ(data[8], 0);  // error record
}

}  // namespace
