// The manager's cycle hook on a small NcList: the status word of the drive
// in the axis structures every cycle, the automatic error reading while the
// drive reports an error, the channel scheduler of ordinary and
// high-priority commands, the PLCopen state, the manager state machine, and
// the MC task-class task body installed in a task class.
#include "nc_hook.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "basis_init.h"
#include "cyc_par_channel.h"
#include "manager_boot.h"
#include "moviq/byte_access.h"
#include "moviq/nc_depl.h"
#include "moviq/nc_constants.h"
#include "moviq/net_trace.h"
#include "nc_cmd_record.h"
#include "nc_command.h"
#include "nc_idle_task.h"
#include "nc_list.h"
#include "nc_list_fixture.h"
#include "scripted_drive.h"

namespace {

using fixtures::DriveAnswer;
using fixtures::error_list;
using fixtures::FixtureModule;
using fixtures::NcListFixture;
using fixtures::ScriptedDrive;

constexpr uint8_t kChannel = 0;

class Hook : public ::testing::Test {
 protected:
  Hook() {
    list()->man_state = ncMAN_OPERATING;
    NcModRecord* m = module();
    m->net_phase = ncNET_PHASE_OPERATIONAL;
    m->channels_cyclic = 1;
    m->channels[kChannel].mapped = 1;
    m->netinit_done = 1;
    m->cycle_time_us = 1000;
    m->timeout_us = 4000;
    m->cyc_allowed_missed = 100;
    // The override is sent automatically only where a test asks for it.
    man::axis_data(object(ncAXIS))->no_auto_override = 1;
    man::axis_data(object(ncV_AXIS))->no_auto_override = 1;
    m->acyc.cyc_timeout = 4;
  }

  NcList* list() { return fx_.list(); }
  NcModRecord* module() { return fx_.module(0); }
  NcObjRecord* object(uint16_t type) { return fx_.object(0, type, kChannel); }
  MOVIQAXIS_typ* axis(uint16_t type) { return fx_.axis(0, type, kChannel); }
  uint8_t* bytes(uint16_t type) { return reinterpret_cast<uint8_t*>(axis(type)); }
  NcModChannelArea& channel() { return module()->channels[kChannel]; }

  // One manager cycle with the drive's status word `status` (a new frame).
  void cycle(uint32_t status) {
    frame().status = status;
    ++module()->cyc_frames_in;
    man::nc_appl_task_TK_begin_funct(list());
  }
  void cycle() { cycle(frame().status); }
  CycFrameFrDrv& frame() { return module()->frames[kChannel].fr_drv; }

  // What the dispatcher does when it queues an ordinary or a high-priority
  // command on the channel.
  void queue(NcObjRecord* o, uint16_t command, uint16_t argument = 0) {
    fixtures::queue_command(o, command, argument);
    ++channel().cmd_queued;
  }
  void queue_hprio(NcObjRecord* o, uint16_t command) {
    o->hprio = {};
    o->hprio.semaphore = 1;
    o->hprio.pending = 1;
    o->hprio.command = command;
    ++channel().hprio_queued;
  }

  NcListFixture fx_{{FixtureModule{}}};
  ScriptedDrive drive_;
};

// ---- the status word in the axis structures ----

struct StatusBitCase {
  const char* name;
  uint32_t bit;
  uint16_t type;
  uint16_t at;  // byte of the axis structure
};

const StatusBitCase kStatusBits[] = {
    {"Bit0", 1u << 0, ncAXIS, 328},       {"Bit1", 1u << 1, ncAXIS, 329},
    {"Bit2", 1u << 2, ncAXIS, 330},       {"Bit3", 1u << 3, ncAXIS, 331},
    {"Bit4", 1u << 4, ncAXIS, 332},       {"Bit5", 1u << 5, ncAXIS, 333},
    {"ControllerOn", 1u << 8, ncAXIS, 442}, {"DriveReady", 1u << 19, ncAXIS, 441},
    {"Simulation", 1u << 25, ncAXIS, 94},  {"Bit18", 1u << 18, ncAXIS, 1114},
    {"AxisError", 1u << 16, ncAXIS, 1112}, {"AxisWarning", 1u << 17, ncAXIS, 1113},
    {"VAxisError", 1u << 14, ncV_AXIS, 1112}, {"VAxisWarning", 1u << 15, ncV_AXIS, 1113},
    {"InPosition", 1u << 10, ncAXIS, 748}, {"VAxisInPosition", 1u << 22, ncV_AXIS, 748},
    {"Homed", 1u << 9, ncAXIS, 692},
};

class StatusBits : public Hook, public ::testing::WithParamInterface<StatusBitCase> {};

TEST_P(StatusBits, FollowTheDriveEveryCycle) {
  const StatusBitCase& c = GetParam();
  axis(ncAXIS)->nc_obj->data = object(ncAXIS)->data;
  man::axis_data(object(ncAXIS))->no_auto_error_read = 1;  // no reads in this test
  man::axis_data(object(ncV_AXIS))->no_auto_error_read = 1;
  cycle(c.bit);
  EXPECT_EQ(bytes(c.type)[c.at], 1);
  cycle(0);
  EXPECT_EQ(bytes(c.type)[c.at], 0);
  cycle(c.bit);
  EXPECT_EQ(bytes(c.type)[c.at], 1);
}

INSTANTIATE_TEST_SUITE_P(Hook, StatusBits, ::testing::ValuesIn(kStatusBits),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Hook, MonitorBytesOfAxisAndVirtualAxisComeFromTheFrame) {
  // Monitors 1 and 2 belong to the axis, 3 and 4 to the virtual axis.
  for (uint8_t i = 0; i < 8; ++i) {
    reinterpret_cast<uint8_t*>(&frame().monitor[0])[i] = static_cast<uint8_t>(0x10 + i);
    reinterpret_cast<uint8_t*>(&frame().monitor[2])[i] = static_cast<uint8_t>(0x20 + i);
  }
  cycle(0);
  EXPECT_EQ(bytes(ncAXIS)[1104], 0x10);
  EXPECT_EQ(bytes(ncAXIS)[1111], 0x17);
  EXPECT_EQ(bytes(ncV_AXIS)[1104], 0x20);
  EXPECT_EQ(bytes(ncV_AXIS)[1111], 0x27);
}

TEST_F(Hook, PendingErrorByteAlsoFollowsTheErrorList) {
  axis(ncAXIS)->err.errors = 1;  // an unacknowledged record in the list
  cycle(0);
  EXPECT_EQ(bytes(ncAXIS)[1112], 1);
  axis(ncAXIS)->err.errors = 0;
  cycle(0);
  EXPECT_EQ(bytes(ncAXIS)[1112], 0);
}

struct MoveCase {
  const char* name;
  uint32_t status;
  uint16_t subject_before;
  uint16_t subject;
  uint16_t detail;
};

TEST_F(Hook, MovementFieldsFromTheStatusWord) {
  const MoveCase cases[] = {
      {"Stopping", 1u << 12, 0, 261, 136},
      {"Moving", 1u << 11, 0, 1, 0},
      {"MovingKeepsAnEnteredMovement", 1u << 11, 301, 301, 0},
      {"Standstill", 0, 301, 0, 0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    axis(ncAXIS)->move_subject = c.subject_before;
    axis(ncAXIS)->move_detail = 0;
    cycle(c.status);
    EXPECT_EQ(axis(ncAXIS)->move_subject, c.subject);
    EXPECT_EQ(axis(ncAXIS)->move_detail, c.detail);
  }
}

TEST_F(Hook, AnOpenMovementRequestKeepsTheMovementFields) {
  axis(ncAXIS)->move_subject = 301;
  module()->status[kChannel].move_requested = 0x80;
  module()->status[kChannel].start_pending = 0x80;
  cycle(0);
  EXPECT_EQ(axis(ncAXIS)->move_subject, 301);
  // Acknowledged and no longer starting: the request ends, the drive's
  // status counts again from the next cycle.
  module()->status[kChannel].move_acknowledged = 0x80;
  module()->status[kChannel].start_pending = 0;
  cycle(0);
  EXPECT_EQ(module()->status[kChannel].move_requested, 0);
  cycle(0);
  EXPECT_EQ(axis(ncAXIS)->move_subject, 0);
}

TEST_F(Hook, HomedBitTurnsAWaitingHomingIntoReadingItsResults) {
  NcAxisData* d = man::axis_data(object(ncAXIS));
  d->homing_status = 20;
  drive_.answer_par_id(185, DriveAnswer::echo());
  cycle(1u << 9);
  // 20 became 1 in the status step, and the automatic 403 took it to 2.
  EXPECT_EQ(d->homing_status, 2);
  EXPECT_EQ(object(ncAXIS)->cmd.command, man::ncCMD_HOMING_STATUS);
  EXPECT_EQ(channel().cmd_queued, 1);
}

// A parameter sequence the drive was told to run is processed when its
// bit shows, after the countdown: the axis's 0x2000, the virtual axis's
// 0x80; the record's processed byte is set and the sequence is free again.
TEST_F(Hook, TheSequenceBitEndsAWaitingParameterSequence) {
  for (const uint16_t type : {uint16_t{ncAXIS}, uint16_t{ncV_AXIS}}) {
    SCOPED_TRACE(type);
    NcAxisData* d = man::axis_data(object(type));
    uint8_t record[40] = {};
    d->par_sequ = record;
    d->sequ_busy = 1;
    d->sequ_waiting = 1;
    d->sequ_countdown = 1;
    const uint32_t bit = type == ncAXIS ? 0x2000u : 0x80u;
    const uint32_t other = type == ncAXIS ? 0x80u : 0x2000u;
    cycle(bit);  // the countdown: the status of the write's own cycle
    EXPECT_EQ(record[4], 0);
    cycle(other);
    EXPECT_EQ(record[4], 0);
    EXPECT_EQ(d->sequ_waiting, 1);
    cycle(bit);
    EXPECT_EQ(record[4], 1);
    EXPECT_EQ(record[5], 0);  // the download's done byte is not the sequence's
    EXPECT_EQ(d->sequ_waiting, 0);
    EXPECT_EQ(d->sequ_busy, 0);
    cycle(0);
    d->par_sequ = nullptr;
  }
}

TEST_F(Hook, NoNewFrameNoStatusCopyAndATimeOutOnce) {
  cycle(1u << 8);
  EXPECT_EQ(axis(ncAXIS)->ctrl_on, 1);
  module()->cyc_allowed_missed = 2;
  frame().status = 0;  // not delivered: the counter stays
  for (int i = 0; i < 5; ++i) man::nc_appl_task_TK_begin_funct(list());
  EXPECT_EQ(axis(ncAXIS)->ctrl_on, 1);
  EXPECT_EQ(module()->net_phase, ncNET_PHASE_DOWN);
  EXPECT_EQ(module()->cyc_timeout_done, 1);
}

// Simulated and drive-over-I/O nodes answer in the manager's own buffers,
// which no network counts: their status word is taken every cycle, and they
// never time out.
TEST_F(Hook, NodesInTheManagersOwnBuffersHaveNewDataEveryCycle) {
  // Taken before the interface code changes: the fixture finds its module
  // by it.
  NcModRecord* m = module();
  MOVIQAXIS_typ* a = axis(ncAXIS);
  CycFrameFrDrv& f = frame();
  const uint16_t network = m->if_code;
  struct Row {
    const char* name;
    uint8_t if_kind;
    uint16_t if_code;
  };
  for (const Row& r : {Row{"simulated", man::ncIF_KIND_SIMULATED, network},
                       Row{"drive over I/O", 0, ncIF_CODE_BASE + ncIF_KPD}}) {
    SCOPED_TRACE(r.name);
    m->if_kind = r.if_kind;
    m->if_code = r.if_code;
    m->cyc_allowed_missed = 2;
    for (const uint32_t status : {1u << 8, 0u, 1u << 8}) {
      f.status = status;  // the counter stays
      for (int i = 0; i < 5; ++i) man::nc_appl_task_TK_begin_funct(list());
      EXPECT_EQ(a->ctrl_on, status != 0 ? 1 : 0);
    }
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL);
    EXPECT_EQ(m->cyc_timeout_done, 0);
  }
  m->if_code = network;
}

// ---- automatic error reading ----

TEST_F(Hook, ErrorBitReadsTheDriveErrorsUntilItClears) {
  std::array<uint8_t, 6> answer{};
  moviq::put_u16le(answer.data(), 5001);
  moviq::put_u32le(answer.data() + 2, 77);
  drive_.answer_par_id(183, DriveAnswer::echo(answer));
  int reads = 0;
  for (int i = 0; i < 6; ++i) cycle(ncSTAT_AXIS_ERROR);
  for (uint16_t p : drive_.sent_par_ids()) reads += p == 183 ? 1 : 0;
  EXPECT_GE(reads, 2);  // read again while the bit stays set
  const std::vector<NcErrRecord> records = error_list(object(ncAXIS));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front(), (NcErrRecord{0, 5001, 77}));
  // The bit clears: the command in progress ends, no further read.
  cycle(0);
  cycle(0);
  drive_.clear_sent();
  for (int i = 0; i < 4; ++i) cycle(0);
  EXPECT_TRUE(drive_.sent_par_ids().empty());
  EXPECT_EQ(channel().cmd_queued, 0);
}

TEST_F(Hook, VirtualAxisErrorsAreReadThroughItsOwnParId) {
  drive_.answer_par_id(632, DriveAnswer::echo());
  cycle(ncSTAT_VAXIS_ERROR);
  cycle(ncSTAT_VAXIS_ERROR);
  const std::vector<uint16_t> sent = drive_.sent_par_ids();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), 632);
}

TEST_F(Hook, AutomaticErrorReadingOffOrModuleNotInitialised) {
  struct Case {
    const char* name;
    bool object_off;
    uint32_t man_ctrl;
    uint8_t initialised;
  };
  const Case cases[] = {{"ObjectOff", true, 0, 1},
                        {"ManCtrlBit", false, ncMANCTRL_NO_AUTO_ERROR_READ, 1},
                        {"NotInitialised", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    man::axis_data(object(ncAXIS))->no_auto_error_read = c.object_off ? 1 : 0;
    module()->man_ctrl = c.man_ctrl;
    module()->netinit_done = c.initialised;
    cycle(ncSTAT_AXIS_ERROR);
    EXPECT_EQ(object(ncAXIS)->cmd.pending, 0);
    EXPECT_EQ(channel().cmd_queued, 0);
  }
}

// ---- the channel scheduler ----

TEST_F(Hook, AtMostTwoCountedObjectsPerCycleAlternatingWithThePartner) {
  module()->netinit_done = 0;  // no automatic commands
  constexpr uint16_t kEndsAtOnce = 9999;
  queue(object(ncAXIS), kEndsAtOnce);
  queue(object(ncV_AXIS), kEndsAtOnce);
  cycle(0);
  EXPECT_EQ(object(ncAXIS)->cmd.pending, 0);
  EXPECT_EQ(object(ncV_AXIS)->cmd.pending, 0);
  EXPECT_EQ(channel().cmd_queued, 0);
  EXPECT_EQ(channel().cmd_next, object(ncAXIS)->index);  // back to the partner of V

  // Commands that take a request each: one object per cycle holds the
  // channel; the partner follows in the cycle the first one ends.
  queue(object(ncAXIS), man::ncCMD_OVERRIDE);
  queue(object(ncV_AXIS), man::ncCMD_OVERRIDE);
  drive_.answer_par_id(0, DriveAnswer::echo());
  cycle(0);
  EXPECT_EQ(drive_.sent().size(), 1u);
  EXPECT_EQ(channel().cmd_in_progress, 1);
  cycle(0);  // A ends, V sends
  EXPECT_EQ(object(ncAXIS)->cmd.pending, 0);
  EXPECT_EQ(object(ncV_AXIS)->cmd.pending, 1);
  EXPECT_EQ(drive_.sent().size(), 2u);
  cycle(0);
  EXPECT_EQ(channel().cmd_queued, 0);
  EXPECT_EQ(channel().cmd_active, 0);
}

TEST_F(Hook, ThreeQueuedCommandsTwoThisCycleTheThirdNext) {
  module()->netinit_done = 0;
  constexpr uint16_t kEndsAtOnce = 9999;
  queue(object(ncAXIS), kEndsAtOnce);
  queue(object(ncV_AXIS), kEndsAtOnce);
  // The axis's next command queued as well (count 3): it is only looked at
  // after the two counted ones.
  ++channel().cmd_queued;
  cycle(0);
  EXPECT_EQ(channel().cmd_queued, 1);
  queue(object(ncAXIS), kEndsAtOnce);
  --channel().cmd_queued;  // the third one's count was already there
  cycle(0);
  EXPECT_EQ(object(ncAXIS)->cmd.pending, 0);
  EXPECT_EQ(channel().cmd_queued, 0);
}

TEST_F(Hook, ACountWithoutPendingCommandsDoesNotHangTheCycle) {
  module()->netinit_done = 0;
  channel().cmd_queued = 3;  // nothing pending behind it
  cycle(0);
  EXPECT_EQ(channel().cmd_active, 0);
  EXPECT_EQ(channel().cmd_queued, 3);
}

TEST_F(Hook, HighPriorityWaitsWhileAnOrdinaryCommandIsActive) {
  module()->netinit_done = 0;
  constexpr uint16_t kHprioEndsAtOnce = 9999;
  DriveAnswer late = DriveAnswer::echo();
  late.delay = 3;
  drive_.answer_next(late);
  queue(object(ncAXIS), man::ncCMD_OVERRIDE);
  cycle(0);  // the ordinary command holds the channel
  queue_hprio(object(ncV_AXIS), kHprioEndsAtOnce);
  int waited = 0;
  while (object(ncAXIS)->cmd.pending != 0 && waited < 10) {
    EXPECT_EQ(object(ncV_AXIS)->hprio.pending, 1);
    cycle(0);
    ++waited;
  }
  EXPECT_GE(waited, 2);
  // It ran in the cycle the ordinary command ended.
  EXPECT_EQ(object(ncV_AXIS)->hprio.pending, 0);
  EXPECT_EQ(channel().hprio_queued, 0);
}

TEST_F(Hook, HighPriorityGoesFirstWhenNoOrdinaryCommandIsInProgress) {
  module()->netinit_done = 0;
  constexpr uint16_t kHprioEndsAtOnce = 9999;
  queue(object(ncAXIS), man::ncCMD_OVERRIDE);
  queue_hprio(object(ncV_AXIS), kHprioEndsAtOnce);
  cycle(0);
  EXPECT_EQ(object(ncV_AXIS)->hprio.pending, 0);
  EXPECT_TRUE(drive_.sent().empty());  // the ordinary one starts next cycle
  cycle(0);
  EXPECT_EQ(drive_.sent().size(), 1u);
}

TEST_F(Hook, LiveSignRequestQueuesTheHighPriorityCommandOnTheFirstAxis) {
  module()->nw_ctrl_request = 1;
  cycle(0);
  EXPECT_EQ(module()->nw_ctrl_request, 0);
  EXPECT_EQ(object(ncAXIS)->hprio.command, man::ncCMD_NW_LIVE_SIGN);
}

TEST_F(Hook, ChangedOverrideIsSentAfterItsDelay) {
  for (const uint16_t type : {ncAXIS, ncV_AXIS}) {
    NcAxisData* d = man::axis_data(object(type));
    d->no_auto_override = 0;
    d->override_copy = static_cast<int32_t>(moviq::get_u32le(bytes(type) + 752));  // as last sent
  }
  axis(ncAXIS)->override_a = 5000;
  man::axis_data(object(ncAXIS))->override_delay = 2;
  cycle(0);
  cycle(0);
  EXPECT_EQ(object(ncAXIS)->cmd.pending, 0);
  cycle(0);
  EXPECT_EQ(object(ncAXIS)->cmd.command, man::ncCMD_OVERRIDE);
  EXPECT_EQ(object(ncV_AXIS)->cmd.pending, 0);
}

TEST_F(Hook, ChannelCheckOfAnObjectOnAChannelNotInCyclicOperation) {
  NcObjRecord* far = fx_.object(0, ncAXIS, 2);
  far->channel_check = 1;
  object(ncAXIS)->channel_check = 1;
  module()->objects_waiting = 2;
  cycle(0);
  EXPECT_EQ(module()->objects_waiting, 0);
  EXPECT_EQ(far->channel_check, 2);
  ASSERT_FALSE(error_list(far).empty());
  EXPECT_EQ(error_list(far).front(), (NcErrRecord{0, 32178, 1}));
  EXPECT_TRUE(error_list(object(ncAXIS)).empty());
}

// ---- PLCopen state ----

TEST_F(Hook, PlcopenStateFromTheLibrarysRegisteredWord) {
  uint8_t word[2];
  moviq::put_u16le(word, 0x0603);  // Discrete motion, sub-state 3
  NcAxisData* d = man::axis_data(object(ncAXIS));
  d->plcopen_state = word;
  man::set_PLCopen_AxState(axis(ncAXIS), d);
  EXPECT_EQ(axis(ncAXIS)->plcopen_state, 6);
  moviq::put_u16le(word, 0x0201);
  man::set_PLCopen_AxState(axis(ncAXIS), d);
  EXPECT_EQ(axis(ncAXIS)->plcopen_state, 2);
  // The hook runs it for every axis while the library is present.
  list()->library_present = 1;
  moviq::put_u16le(word, 0x0400);
  cycle(0);
  EXPECT_EQ(axis(ncAXIS)->plcopen_state, 4);
}

struct DerivedCase {
  const char* name;
  uint16_t excl_status;
  uint8_t error_pending;
  uint8_t ctrl_on;
  uint16_t subject;
  uint16_t detail;
  uint8_t state;
};

TEST_F(Hook, PlcopenStateDerivedWithoutTheLibrary) {
  const DerivedCase cases[] = {
      {"NotExclusive", 0, 0, 1, 0, 0, 1},     {"ErrorPending", 1, 1, 1, 0, 0, 10},
      {"ControllerOff", 1, 0, 0, 0, 0, 1},    {"Standstill", 1, 0, 1, 0, 0, 2},
      {"Homing", 1, 0, 1, 106, 0, 3},         {"Discrete", 1, 0, 1, 130, 131, 6},
      {"Discrete8324", 1, 0, 1, 130, 8324, 6}, {"Continuous", 1, 0, 1, 130, 133, 7},
      {"Continuous8326", 1, 0, 1, 130, 8326, 7}, {"OtherMove", 1, 0, 1, 130, 5, 9},
      {"Errorstop", 1, 0, 1, 261, 136, 4},    {"Stopping", 1, 0, 1, 261, 261, 5},
      {"OtherSubject", 1, 0, 1, 77, 0, 9},
  };
  for (const DerivedCase& c : cases) {
    SCOPED_TRACE(c.name);
    MOVIQAXIS_typ* a = axis(ncAXIS);
    a->test_area.excl_status = c.excl_status;
    bytes(ncAXIS)[1112] = c.error_pending;
    a->ctrl_on = c.ctrl_on;
    a->move_subject = c.subject;
    a->move_detail = c.detail;
    man::set_PLCopen_AxState(a, object(ncAXIS)->data);
    EXPECT_EQ(a->plcopen_state, c.state);
  }
}

TEST_F(Hook, WithoutTheLibraryTheStopBitGivesErrorstopOnAnExclusiveAxis) {
  axis(ncAXIS)->test_area.excl_status = 1;
  cycle((1u << 8) | (1u << 12));
  EXPECT_EQ(axis(ncAXIS)->plcopen_state, 4);
  axis(ncV_AXIS)->plcopen_state = 0xEE;  // not exclusive: left alone
  cycle((1u << 8) | (1u << 12));
  EXPECT_EQ(axis(ncV_AXIS)->plcopen_state, 0xEE);
}

// ---- the state machine and the cycle ----

TEST_F(Hook, StateRequestedStaysWhenTheMessageCannotBePosted) {
  list()->man_state = ncMAN_INIT_REQUESTED;  // no FIFO in this list
  cycle(0);
  EXPECT_EQ(list()->man_state, ncMAN_INIT_REQUESTED);
}

TEST_F(Hook, DoneThenChecksThenOperating) {
  list()->man_state = ncMAN_INIT_DONE;
  module()->basis_init_error = {0, 64020, 5};
  module()->netinit_started = 1;
  object(ncAXIS)->mapped = 1;  // the record goes to the mapped axes
  cycle(0);
  EXPECT_EQ(list()->man_state, ncMAN_CHECKS);
  EXPECT_EQ(module()->net_phase, ncNET_PHASE_DOWN);
  ASSERT_EQ(error_list(object(ncAXIS)).size(), 1u);
  EXPECT_EQ(error_list(object(ncAXIS)).front(), (NcErrRecord{0, 64020, 5}));
  EXPECT_EQ(module()->basis_init_error.error, 0);
  // An axis structure whose word 0 is not its object record: 32240.
  NcObjRecord* wrong = fx_.object(0, ncV_AXIS, 1);
  static_cast<MOVIQAXIS_typ*>(wrong->user)->nc_obj = nullptr;
  cycle(0);
  EXPECT_EQ(list()->man_state, ncMAN_OPERATING);
  ASSERT_FALSE(error_list(wrong).empty());
  EXPECT_EQ(error_list(wrong).front(), (NcErrRecord{0, 32240, 0}));
  auto* g = static_cast<ncNET_GLOBAL*>(list()->net_global);
  EXPECT_EQ(g->net_phase, 90);
  EXPECT_EQ(g->operating, 1);
}

TEST_F(Hook, RepeatedInitialisationPrologueThenTargetStateAndModulesServed) {
  list()->man_state = ncMAN_REPEAT_PROLOGUE;
  list()->repeat_target = ncMAN_REPEAT_INIT_9;
  cycle(1u << 8);
  // The module takes part: its commands are stopped first.
  EXPECT_EQ(list()->man_state, ncMAN_REPEAT_PROLOGUE);
  EXPECT_EQ(module()->prologue_state, man::ncPROLOGUE_TAKES_PART);
  EXPECT_EQ(axis(ncAXIS)->ctrl_on, 1);  // served as in 'd' in the same cycle
  for (int i = 0; i < 10 && list()->man_state == ncMAN_REPEAT_PROLOGUE; ++i) cycle(1u << 8);
  EXPECT_EQ(module()->ni_step, 1200);
  EXPECT_EQ(list()->man_state, ncMAN_REPEAT_INIT_9);
}

TEST_F(Hook, OtherStatesDoNoStateWork) {
  list()->man_state = ncMAN_NO_AUTO_INIT;
  cycle(1u << 8);
  EXPECT_EQ(list()->man_state, ncMAN_NO_AUTO_INIT);
  EXPECT_EQ(axis(ncAXIS)->ctrl_on, 0);
}

int g_cycle_begin_calls = 0;
int g_sim_calls = 0;
uint8_t g_running_seen = 0;
void cycle_begin(uint32_t argument) {
  ++g_cycle_begin_calls;
  g_running_seen = reinterpret_cast<NcList*>(static_cast<uintptr_t>(argument))->cycle_begin_running;
}
void sim_cyclic() { ++g_sim_calls; }

TEST_F(Hook, SuspendStopsStateWorkAndCycleBeginButNotTheDrives) {
  g_cycle_begin_calls = 0;
  g_sim_calls = 0;
  list()->cycle_begin_fn = reinterpret_cast<void*>(&cycle_begin);
  list()->cycle_begin_arg = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list()));
  list()->sim_cfg.cyclic = &sim_cyclic;
  const uint32_t counter = list()->cycle_counter;
  cycle(1u << 8);
  EXPECT_EQ(g_cycle_begin_calls, 1);
  EXPECT_EQ(g_running_seen, 1);
  EXPECT_EQ(list()->cycle_begin_running, 0);
  list()->suspend = 1;
  axis(ncAXIS)->ctrl_on = 0;
  cycle(1u << 8);
  EXPECT_EQ(g_cycle_begin_calls, 1);
  EXPECT_EQ(g_sim_calls, 2);
  EXPECT_EQ(axis(ncAXIS)->ctrl_on, 0);
  EXPECT_EQ(list()->cycle_counter, counter + 2);
  list()->sim_cfg.cyclic = nullptr;
  list()->cycle_begin_fn = nullptr;
}

// ---- the MC task-class task ----

std::vector<std::string> g_calls;
void idle_pair(uint32_t task_class, uint32_t argument) {
  g_calls.push_back("pair " + std::to_string(task_class) + " " + std::to_string(argument));
}
void library_pair(uint32_t task_class, uint32_t argument) {
  g_calls.push_back("library " + std::to_string(task_class) + " " + std::to_string(argument));
}

TEST(McTaskClassTask, RunsItsPairsEveryCycleOfTheClassItIsInstalledIn) {
  fixtures::ManagerSetup setup = fixtures::default_manager_setup();
  fixtures::ManagerBoot vc(setup);
  vc.boot();
  NcList* list = vc.list();
  ASSERT_NE(list, nullptr);
  constexpr uint8_t kClass = 3;
  NcMcTaskRec& rec = list->mc_task_recs[kClass - 1];
  list->idle_pair_fn = reinterpret_cast<void*>(&idle_pair);
  list->idle_pair_arg = 7;
  list->tc_fn = reinterpret_cast<void*>(&library_pair);
  list->tc_arg = 9;
  rec.pair = &list->idle_pair_fn;
  rec.lib_pair = &list->tc_fn;
  rec.net_list = list;
  g_calls.clear();
  ASSERT_STREQ(rec.task.name, "MoviqMcCycTC3");
  ASSERT_EQ(man::nc_task_install(kClass, &rec.task, &man::mc_cyc_us_task_TK_begin, &rec), 0);
  vc.controller().run_cycles(kClass, 3);
  ASSERT_GE(g_calls.size(), 4u);
  // Per cycle the installed pair first, then the library's.
  EXPECT_EQ(g_calls[0], "pair 3 7");
  EXPECT_EQ(g_calls[1], "library 3 9");
  EXPECT_EQ(g_calls[2], "pair 3 7");
  EXPECT_EQ(g_calls[3], "library 3 9");
  rec.pair = nullptr;
  rec.lib_pair = nullptr;
  vc.controller().run_cycles(kClass, 2);
  const size_t calls = g_calls.size();
  vc.controller().run_cycles(kClass, 2);
  EXPECT_EQ(g_calls.size(), calls);
}

}  // namespace

namespace {

// ---- network trace, link task, initialisation status ----

uint32_t trace_index(const NcList* list) {
  if (list->trace32 != nullptr) {
    return moviq::get_u32le(list->trace32 + offsetof(NetTraceHeader32, wr_index));
  }
  return moviq::get_u16le(list->trace16 + offsetof(NetTraceHeader16, wr_index));
}

TEST_F(Hook, TraceAgeBeyondItsLimitIsEnteredOncePerCrossing) {
  uint8_t* header = list()->trace32 != nullptr ? list()->trace32 : list()->trace16;
  ASSERT_NE(header, nullptr);
  header[offsetof(NetTraceHeader16, enabled)] = 1;
  // A time stamp behind the last reset counts as a very old trace.
  list()->trace_reset_time = 1;
  cycle(0);
  const uint32_t after_first = trace_index(list());
  EXPECT_EQ(list()->trace_age_reported, 1);
  cycle(0);
  cycle(0);
  EXPECT_EQ(trace_index(list()), after_first);
  // A reset ends the crossing; the next one is entered again.
  list()->trace_reset_time = 0;
  cycle(0);
  EXPECT_EQ(list()->trace_age_reported, 0);
  list()->trace_reset_time = 1;
  cycle(0);
  EXPECT_EQ(trace_index(list()), after_first + 1);
}

TEST_F(Hook, LinkRequestThatCannotBePostedIsWithdrawn) {
  uint8_t* request = list()->test_link + ncTLB_REQUEST;
  moviq::put_u16le(request, 1);
  list()->link_init = 0;
  man::nc_link_task_TK_begin_funct(list());  // no FIFO in this list
  EXPECT_EQ(list()->link_init, 1);
  EXPECT_EQ(moviq::get_u16le(request), 0);
  // Suspended: nothing.
  moviq::put_u16le(request, 1);
  list()->link_init = 0;
  list()->suspend = 1;
  man::nc_link_task_TK_begin_funct(list());
  EXPECT_EQ(list()->link_init, 0);
}

// The NC-test link's waiting switch is done by the cycle, between two of
// its cycles: the copy becomes the structure the cycle works on.
TEST_F(Hook, TheCycleSwapsInTheCopyOfAWaitingNcTestSwitch) {
  NcObjRecord* o = object(ncAXIS);
  MOVIQAXIS_typ* own = axis(ncAXIS);
  MOVIQAXIS_typ copy = *own;
  o->test_parked = &copy;
  o->test_switch = 1;
  o->flags = 0x01;
  module()->nc_link_switch_waiting = 1;
  cycle(1u << 8);  // controller on
  EXPECT_EQ(o->user, &copy);
  EXPECT_EQ(o->test_parked, own);
  EXPECT_EQ(module()->nc_link_switch_waiting, 0);
  // The status of that very cycle went into the copy only.
  EXPECT_EQ(copy.ctrl_on, 1);
  EXPECT_EQ(own->ctrl_on, 0);
}

TEST_F(Hook, ResetUserStatusClearsTheInitialisedBytesOfAxesAndVirtualAxes) {
  const uint16_t init_bytes[] = {148, 324, 356, 372, 440, 652, 688, 744};
  for (const uint16_t type : {ncAXIS, ncV_AXIS}) {
    for (const uint16_t at : init_bytes) bytes(type)[at] = 1;
    bytes(type)[94] = 1;
    bytes(type)[442] = 1;
    object(type)->group_bits = 0x1FF;
  }
  man::NetworkInit_ResetUserStatusNcMod(module());
  for (const uint16_t type : {ncAXIS, ncV_AXIS}) {
    SCOPED_TRACE(type);
    for (const uint16_t at : init_bytes) EXPECT_EQ(bytes(type)[at], 0) << at;
    EXPECT_EQ(object(type)->group_bits, 0x180);
  }
  EXPECT_EQ(bytes(ncAXIS)[94], 1);  // only the virtual axis loses these two
  EXPECT_EQ(bytes(ncAXIS)[442], 1);
  EXPECT_EQ(bytes(ncV_AXIS)[94], 0);
  EXPECT_EQ(bytes(ncV_AXIS)[442], 0);
  EXPECT_EQ(man::DeleteInitStatusModObj(42), 42u);
}

int g_log_info_calls = 0;
uint16_t log_info(const char* /*name*/, uint32_t* ident, uint32_t* index) {
  ++g_log_info_calls;
  *ident = 1;
  *index = 5;
  return 0;
}

TEST_F(Hook, SafetyLogbookIsPolledOnlyWhenOperatingAndNoMessageIsPending) {
  g_log_info_calls = 0;
  list()->safety_log_available = 1;
  list()->oz.OzLogGetInfo = &log_info;
  list()->safety_last_index = 5;
  cycle(0);
  EXPECT_EQ(g_log_info_calls, 1);
  EXPECT_EQ(list()->safety_msg_pending, 0);  // same index: nothing to read
  list()->safety_last_index = 3;
  cycle(0);
  EXPECT_EQ(g_log_info_calls, 2);
  EXPECT_EQ(list()->safety_msg_pending, 0);  // the post failed (no FIFO): mark cleared
  list()->safety_msg_pending = 1;
  cycle(0);
  EXPECT_EQ(g_log_info_calls, 2);
  list()->safety_msg_pending = 0;
  list()->man_state = ncMAN_REPEAT_INIT_8;
  cycle(0);
  EXPECT_EQ(g_log_info_calls, 2);
  list()->oz.OzLogGetInfo = nullptr;
}

TEST_F(Hook, AResetSafetyLogbookIsReadOnFromItsNewEnd) {
  g_log_info_calls = 0;
  list()->safety_log_available = 1;
  list()->oz.OzLogGetInfo = &log_info;
  list()->safety_last_index = 9;  // the logbook now ends at 5
  cycle(0);
  EXPECT_EQ(list()->safety_log_ident, 1u);
  EXPECT_EQ(list()->safety_current_index, 5u);
  EXPECT_EQ(list()->safety_last_index, 5u);
  EXPECT_EQ(list()->safety_msg_pending, 0);
  cycle(0);  // no message at every cycle after it
  EXPECT_EQ(g_log_info_calls, 2);
  EXPECT_EQ(list()->safety_msg_pending, 0);
  list()->oz.OzLogGetInfo = nullptr;
}

// ---- the automatic network initialisation of a module ----

class NetInit : public Hook {
 protected:
  NetInit() {
    module()->net_phase = ncNET_PHASE_CONFIGURED;
    module()->cycles_100ms = 2;  // W = 10 cycles
  }
};

TEST_F(NetInit, WaitsThenLooksAtTheNodeStateWhichStaysDown) {
  cycle(0);
  EXPECT_EQ(module()->ni_step, 100);
  EXPECT_EQ(module()->ni_wait, 10u);
  for (int i = 0; i < 20; ++i) cycle(0);
  // No node is up: without a restart the module stays at step 100.
  EXPECT_EQ(module()->ni_step, 100);
  EXPECT_EQ(module()->netinit_msg_state, 0);
  EXPECT_EQ(module()->net_phase, ncNET_PHASE_CONFIGURED);
}

TEST_F(NetInit, RestartWithoutBootCheckPostsTheInitialisationAndRetriesAFailedPost) {
  module()->ni_restart = 1;
  module()->ni_request_code = 832;
  cycle(0);
  EXPECT_EQ(module()->ni_restart, 2);
  EXPECT_EQ(module()->ni_step, 300);
  cycle(0);
  cycle(0);
  // No FIFO: the post fails and is tried again each cycle.
  EXPECT_EQ(module()->ni_step, 300);
  EXPECT_EQ(module()->netinit_msg_state, 0);
}

TEST_F(NetInit, ResetStepsHoldAt1200) {
  module()->ni_step = 1000;
  cycle(0);
  EXPECT_EQ(module()->ni_step, 1100);
  cycle(0);
  EXPECT_EQ(module()->ni_step, 1200);
  cycle(0);
  EXPECT_EQ(module()->ni_step, 1200);
}

TEST_F(NetInit, AModuleWithAConfigurationErrorIsLeftAlone) {
  module()->cfg_error = 32099;
  cycle(0);
  EXPECT_EQ(module()->ni_step, 0);
  EXPECT_EQ(module()->ni_wait, 0u);
}

}  // namespace
