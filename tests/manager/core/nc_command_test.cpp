// The object command machine against a scripted drive: the request each
// command puts on the cyclic parameter channel (golden sequences from the
// command tables), controller on and off, homing, movements, a stop that
// overtakes a movement, and time-outs, refusals and error answers ending as
// error records.
#include "nc_command.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_cmd_record.h"
#include "nc_cmd_tables.h"
#include "nc_list_fixture.h"
#include "scripted_drive.h"

namespace {

using fixtures::DriveAnswer;
using fixtures::error_list;
using fixtures::FixtureModule;
using fixtures::NcListFixture;
using fixtures::ScriptedDrive;
using fixtures::SentRequest;
using Bytes = std::vector<uint8_t>;

// Cycle time in microseconds that the constructor gives the module. It is one factor of
// kTimeoutUs, so changing it also changes the info value that the time-out records are expected to
// hold.
constexpr uint32_t kCycleUs = 1000;
constexpr uint16_t kTimeoutCycles = 4;  // the cyclic channel's answer time-out
// 4 cycles of 1000 us give 4000. The tests expect this number as the info of a time-out record, so
// it has to stay the product of the two values written into the module.
constexpr uint32_t kTimeoutUs = kTimeoutCycles * kCycleUs;

// GoogleTest builds a new fixture object for every test, so a flag, scripted answer or error
// record from one test cannot reach the next. What a test needs beyond an empty axis it has to set
// itself before queueing.
class CommandMachine : public ::testing::Test {
 protected:
  CommandMachine() {
    // Both values are set before a command can run: the answer time-out is counted in cycles but
    // reported in microseconds, so the module needs the cycle time as well as the count.
    module()->cycle_time_us = kCycleUs;
    module()->acyc.cyc_timeout = kTimeoutCycles;
  }

  // The accessors all look at module 0 and channel 1. object() gives the command records, bytes()
  // the raw axis memory in which the tests check results by offset; both lead to the same axis
  // when given the same type.
  NcModRecord* module() { return fx_.module(0); }
  NcObjRecord* object(uint16_t type) { return fx_.object(0, type, kChannel); }
  uint8_t* bytes(uint16_t type) { return reinterpret_cast<uint8_t*>(fx_.axis(0, type, kChannel)); }
  NcChanStatus& status() { return module()->status[kChannel]; }

  // What the dispatcher does when it queues a command.
  void queue(NcObjRecord* o, uint16_t command, uint16_t argument, uint8_t mode = 0) {
    fixtures::queue_command(o, command, argument, mode);
  }
  void queue_hprio(NcObjRecord* o, uint16_t command) {
    // Starts from an empty record so that no step or argument of an earlier high-priority command
    // is left. The stop and live-sign tests rely on this when they queue onto a record that may
    // already have run.
    o->hprio = {};
    o->hprio.semaphore = 1;
    o->hprio.pending = 1;
    o->hprio.command = command;
  }
  // A movement start as the dispatcher queues it: the old movement subject
  // saved, the new one shown, the start pending.
  void queue_move(NcObjRecord* o, uint16_t command, uint16_t subject, uint8_t mode = 0) {
    // The steps below have an order: save the old subject, show the new one, set the channel's
    // bits, then queue. A movement queued with plain queue() would lack the start_pending bit, and
    // a movement whose bit is clear ends without sending.
    uint8_t* a = static_cast<uint8_t*>(o->user);
    NcAxisData* d = man::axis_data(o);
    // Has to be read before the overwrite below. A start that fails is expected to bring this
    // value back: with 77 shown before, the failed cases of MovementInitFails end with 77 again.
    d->saved_move_subject = moviq::get_u16le(a + man::ncAX_MOVE_SUBJECT);
    d->saved_move_detail = moviq::get_u16le(a + man::ncAX_MOVE_DETAIL);
    moviq::put_u16le(a + man::ncAX_MOVE_SUBJECT, subject);
    moviq::put_u16le(a + man::ncAX_MOVE_DETAIL, 1);
    // The bits are set by OR with the object's channel mask, so bits already set for the partner
    // object on the same channel stay as they are.
    status().move_requested |= o->channel_mask;
    status().start_pending |= o->channel_mask;
    queue(o, command, subject, mode);
  }

  // The small test loop: per cycle one ordinary step, or a high-priority
  // step while no ordinary command is queued; an ended command is cleared
  // as the channel scheduler clears it. Returns the cycles used.
  int run(NcObjRecord* o, int max_cycles = 100) {
    // The ordinary command goes first whenever both records are pending, so a queued stop is
    // stepped after the movement in front of it has ended. A command that does not end leaves the
    // loop at max_cycles with its record still pending, which callers can recognise by the
    // returned count.
    int cycles = 0;
    while ((o->cmd.pending != 0 || o->hprio.pending != 0) && cycles < max_cycles) {
      ++cycles;
      ++fx_.list()->cycle_counter;
      // Chosen anew in every cycle, because the ordinary command may have ended in the last one.
      // Comparing the address of the chosen record then picks the execute function that belongs to
      // it.
      NcCmdRecord& c = o->cmd.pending != 0 ? o->cmd : o->hprio;
      const uint8_t more = &c == &o->cmd ? man::command_execute(module(), o)
                                         : man::hprio_command_execute(module(), o);
      if (more == 0) {
        // A return value of 0 means the command has ended. Command and argument are deliberately
        // not cleared here: tests read them after the run to see that sub-commands did not change
        // the object's own command.
        c.step = 0;
        c.pending = 0;
        c.semaphore = 0;
      }
    }
    return cycles;
  }
  // One step of the ordinary command only.
  uint8_t step(NcObjRecord* o) {
    // Unlike run(), this clears nothing when the command ends; pending stays as it was. A test can
    // therefore take single steps, change the status in between, and let run() carry on from the
    // step reached.
    ++fx_.list()->cycle_counter;
    return man::command_execute(module(), o);
  }

  // With channel 1 instead of 0, a request or result that lands on index 0 by mistake is noticed,
  // for instance in the channel check of the golden requests or in the setup save test.
  static constexpr uint16_t kChannel = 1;
  NcListFixture fx_{{FixtureModule{}}};
  ScriptedDrive drive_;
};

// ---- golden request sequences, one row per command and object ----

struct GoldenCase {
  // Becomes the last part of the test name, so it must be unique within the table and hold
  // letters, digits or underscores, as GoogleTest demands of parameter names.
  const char* name;
  uint16_t type;
  // Chooses the record that is filled and thereby the execute function that run() calls. The
  // argument column has no effect on rows with true, since queue_hprio() takes none.
  bool hprio;
  uint16_t command;
  uint16_t argument;
  // Selects the stop request, and the same number can mean different requests for the two objects:
  // 1 gives ParID 524 without data on ncAXIS, but 1066 with the four parameter bytes on ncV_AXIS.
  uint8_t stop_variant;
  uint16_t par_id;
  Bytes data;
};

// Gives every source field its own recognisable value, so a request built from the wrong field
// shows in its bytes. The 32-bit values are stored low byte first: 0x11223344 appears in the
// homing request as 44 33 22 11.
void fill_axis_values(uint8_t* a, NcAxisData* d) {
  moviq::put_u32le(a + man::ncAX_HOMING_POSITION, 0x11223344);
  a[man::ncAX_HOMING_MODE] = 7;
  // Element i becomes bit i of the homing request's last byte. Elements 0, 2 and 4 hold 1 and give
  // 0b10101; element 3 holds 2 and leaves its bit clear.
  const uint8_t switches[5] = {1, 0, 1, 2, 1};  // only the value 1 sets a bit
  std::memcpy(a + man::ncAX_HOMING_SWITCHES, switches, 5);
  // Packed the same way into a single byte: elements 1, 2 and 4 are set, which gives the 0b10110
  // expected for ParID 185.
  const uint8_t force[5] = {0, 1, 1, 0, 1};
  std::memcpy(a + man::ncAX_DIG_IN_FORCE, force, 5);
  // Two adjacent 16-bit values that go out as one four-byte request: 5000 is 0x1388 and 10000 is
  // 0x2710, hence 88 13 10 27.
  moviq::put_u16le(a + man::ncAX_OVERRIDE, 5000);
  moviq::put_u16le(a + man::ncAX_OVERRIDE + 2, 10000);
  moviq::put_u32le(a + man::ncAX_MOVE_DISTANCE, 0xA1A2A3A4);
  moviq::put_u32le(a + man::ncAX_SPEED_POSITIVE, 0xB1B2B3B4);
  moviq::put_u32le(a + man::ncAX_SPEED_NEGATIVE, 0xC1C2C3C4);
  moviq::put_u32le(a + man::ncAX_TRIGGER_STOP_DISTANCE, 0xD1D2D3D4);
  a[man::ncAX_TRIGGER_STOP_MODE] = 3;
  // The single data byte of the plain stops, ParID 176 and 576. The variants with a parameter send
  // the four bytes of stop_param instead.
  a[man::ncAX_STOP_INDEX] = 2;
  const uint8_t param[4] = {9, 8, 7, 6};
  std::memcpy(d->stop_param, param, 4);
}

class GoldenRequest : public CommandMachine, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenRequest, SendsOneRequestWithTheTablesParIdAndBytes) {
  const GoldenCase& c = GetParam();
  NcObjRecord* o = object(c.type);
  fill_axis_values(static_cast<uint8_t*>(o->user), man::axis_data(o));
  man::axis_data(o)->stop_variant = c.stop_variant;
  // Homing and movement rows need the start bits and the saved subject that queue_move() sets up.
  // With plain queue() a movement would find no pending start and send nothing.
  if (c.hprio) {
    queue_hprio(o, c.command);
  } else if (c.command == man::ncCMD_HOMING || c.command == man::ncCMD_BASIS_MOVE) {
    queue_move(o, c.command, c.argument);
  } else {
    queue(o, c.command, c.argument);
  }
  run(o);
  // An assertion rather than an expectation, because the next line takes element 0 and must not be
  // reached with an empty list.
  ASSERT_EQ(drive_.sent().size(), 1u);
  const SentRequest& r = drive_.sent()[0];
  EXPECT_EQ(r.par_id, c.par_id);
  EXPECT_EQ(r.access, man::ncACCESS_WRITE);
  EXPECT_EQ(r.data, c.data);
  EXPECT_EQ(r.channel, kChannel);
  EXPECT_TRUE(error_list(o).empty());
}

// A 16-bit argument goes out low byte first: 258 is 0x0102 and becomes 2, 1. For movements the
// argument also carries the trigger mode: 131 is relative with mode byte 0, 8323 is 131 + 8192
// with mode byte 1, and 12419 is 131 + 12288 with mode byte 2. The distance or speed in the first
// four bytes is that of the direction, for example 0xC1C2C3C4 for the negative movements.
const GoldenCase kGolden[] = {
    {"ControllerOn", ncAXIS, false, 101, 258, 0, 93, {2, 1}},
    {"ControllerOff", ncAXIS, false, 101, 259, 0, 93, {3, 1}},
    {"Simulation", ncAXIS, false, 100, 1282, 0, 110, {0x02, 0x05}},
    {"DigitalInputForce", ncAXIS, false, 102, 0, 0, 185, {0b10110}},
    {"OverrideAxis", ncAXIS, false, 103, 0, 0, 116, {0x88, 0x13, 0x10, 0x27}},
    {"OverrideVAxis", ncV_AXIS, false, 103, 0, 0, 782, {0x88, 0x13, 0x10, 0x27}},
    {"StopAfterTrigger", ncAXIS, false, 105, 0, 0, 416, {0xD4, 0xD3, 0xD2, 0xD1, 3, 0}},
    {"CommandErrorAxis", ncAXIS, false, 106, 0x1234, 0, 1501, {0x34, 0x12}},
    {"CommandErrorVAxis", ncV_AXIS, false, 106, 0x1234, 0, 1502, {0x34, 0x12}},
    {"ControllerSetup", ncAXIS, false, 417, 0, 0, 997, {26, 1}},
    {"HomingAxis", ncAXIS, false, 300, 0, 0, 167, {0x44, 0x33, 0x22, 0x11, 7, 0b10101}},
    {"HomingVAxis", ncV_AXIS, false, 300, 0, 0, 577, {0x44, 0x33, 0x22, 0x11}},
    {"Relative", ncAXIS, false, 301, 131, 0, 168, {0xA4, 0xA3, 0xA2, 0xA1, 0, 0}},
    {"RelativeTrigger", ncAXIS, false, 301, 8323, 0, 168, {0xA4, 0xA3, 0xA2, 0xA1, 1, 0}},
    {"RelativeTrigger2", ncAXIS, false, 301, 12419, 0, 168, {0xA4, 0xA3, 0xA2, 0xA1, 2, 0}},
    {"Absolute", ncAXIS, false, 301, 132, 0, 115, {0xA4, 0xA3, 0xA2, 0xA1, 0, 0}},
    {"AbsoluteTrigger2", ncAXIS, false, 301, 12420, 0, 115, {0xA4, 0xA3, 0xA2, 0xA1, 2, 0}},
    {"Negative", ncAXIS, false, 301, 133, 0, 170, {0xC4, 0xC3, 0xC2, 0xC1, 0, 0}},
    {"NegativeTrigger", ncAXIS, false, 301, 8325, 0, 170, {0xC4, 0xC3, 0xC2, 0xC1, 1, 0}},
    {"Positive", ncAXIS, false, 301, 134, 0, 169, {0xB4, 0xB3, 0xB2, 0xB1, 0, 0}},
    {"PositiveTrigger", ncAXIS, false, 301, 8326, 0, 169, {0xB4, 0xB3, 0xB2, 0xB1, 1, 0}},
    {"VRelative", ncV_AXIS, false, 301, 131, 0, 401, {0xA4, 0xA3, 0xA2, 0xA1, 0, 0}},
    {"VAbsolute", ncV_AXIS, false, 301, 132, 0, 400, {0xA4, 0xA3, 0xA2, 0xA1, 0, 0}},
    {"VNegative", ncV_AXIS, false, 301, 133, 0, 403, {0xC4, 0xC3, 0xC2, 0xC1, 0, 0}},
    {"VPositive", ncV_AXIS, false, 301, 134, 0, 402, {0xB4, 0xB3, 0xB2, 0xB1, 0, 0}},
    {"Stop", ncAXIS, true, 500, 0, 0, 176, {2}},
    {"Quickstop", ncAXIS, true, 500, 0, 1, 524, {}},
    {"StopWithParameter", ncAXIS, true, 500, 0, 2, 1065, {9, 8, 7, 6}},
    {"VStop", ncV_AXIS, true, 500, 0, 0, 576, {2}},
    {"VStopWithParameter", ncV_AXIS, true, 500, 0, 1, 1066, {9, 8, 7, 6}},
    {"Halt", ncAXIS, true, 501, 0, 0, 191, {}},
    {"SetupStop", ncAXIS, true, 503, 0, 0, 997, {5, 1}},
    {"LiveSign", ncAXIS, true, 502, 0, 0, 189, {255, 255, 255, 255}},
};
INSTANTIATE_TEST_SUITE_P(Tables, GoldenRequest, ::testing::ValuesIn(kGolden),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- controller on and off ----

TEST_F(CommandMachine, ControllerOnInitialisesTheGroupThenSwitchesOn) {
  NcObjRecord* o = object(ncAXIS);
  queue(o, man::ncCMD_CONTR_INIT_SW_ON, 0);
  // The larger limit leaves room for the whole initialisation group, which is sent request by
  // request before the switch-on.
  run(o, 200);
  const std::vector<uint16_t> ids = drive_.sent_par_ids();
  // Guards the index below: with fewer than two entries, size() - 2 would wrap around, as the size
  // is unsigned.
  ASSERT_GE(ids.size(), 2u);
  // The group's lists, the poll of the drive's general bits, then the switch.
  EXPECT_EQ(ids.front(), 328);
  // Counted from the end, so the test fixes the first and the last two requests but not the length
  // of the group between them.
  EXPECT_EQ(ids[ids.size() - 2], 178);
  EXPECT_EQ(ids.back(), 93);
  EXPECT_EQ(drive_.sent().back().data, (Bytes{2, 1}));
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_CTRL_INITIALISED], 1);
  // The sub-command left the object's own command as it was.
  EXPECT_EQ(o->cmd.command, man::ncCMD_CONTR_INIT_SW_ON);
  EXPECT_TRUE(error_list(o).empty());

  // Empties the log so that the switch-off can be checked from index 0. Switching off is expected
  // to send 93 alone, without going through the group again.
  drive_.clear_sent();
  queue(o, man::ncCMD_CONTROLLER, man::ncCTRL_OFF);
  run(o);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{93}));
  EXPECT_EQ(drive_.sent()[0].data, (Bytes{3, 1}));
}

TEST_F(CommandMachine, ControllerOnStopsWhenTheGroupStaysUninitialised) {
  NcObjRecord* o = object(ncAXIS);
  // The answer is bound to the ParID and not to the next request, because the group's other
  // requests come before the poll and have to be echoed normally.
  drive_.answer_par_id(178, DriveAnswer::echo({0x01, 0x02}));  // the drive refused the parameters
  queue(o, man::ncCMD_CONTR_INIT_SW_ON, 0);
  run(o, 200);
  // With 178 as the last request, the switch-on by ParID 93 was not sent. The refusal shows in the
  // initialised byte, which stays 0, and not as an error record.
  EXPECT_EQ(drive_.sent_par_ids().back(), 178);
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_CTRL_INITIALISED], 0);
  EXPECT_TRUE(error_list(o).empty());
}

TEST_F(CommandMachine, VirtualAxisControllerAndSimulationAreKeptWithoutRequest) {
  NcObjRecord* o = object(ncV_AXIS);
  uint8_t* a = bytes(ncV_AXIS);
  queue(o, man::ncCMD_CONTROLLER, man::ncCTRL_ON);
  // A single step has to return 0, since there is no answer to wait for: the virtual axis keeps
  // the state in its own bytes. Off is checked after on, so that the 0 is really written and not
  // just the starting value.
  EXPECT_EQ(step(o), 0);
  EXPECT_EQ(a[man::ncAX_CTRL_ON], 1);
  queue(o, man::ncCMD_CONTROLLER, man::ncCTRL_OFF);
  EXPECT_EQ(step(o), 0);
  EXPECT_EQ(a[man::ncAX_CTRL_ON], 0);
  queue(o, man::ncCMD_SIMULATION, 258);
  EXPECT_EQ(step(o), 0);
  EXPECT_EQ(a[man::ncAX_SIM_ON], 1);
  EXPECT_TRUE(drive_.sent().empty());
}

// ---- homing ----

TEST_F(CommandMachine, HomingStartWaitsForTheDoneBitAndIsAcknowledged) {
  NcObjRecord* o = object(ncAXIS);
  // 140 becomes both the command's argument and the movement subject shown on the axis.
  queue_move(o, man::ncCMD_HOMING, 140);
  run(o);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{167}));
  // The answer to 167 confirms that homing was started, not that it has finished. The start is
  // therefore acknowledged while the status waits for the done bit and subject 140 stays shown.
  EXPECT_EQ(man::axis_data(o)->homing_status, man::ncHOMING_WAIT_DONE_BIT);
  EXPECT_NE(status().move_acknowledged & o->channel_mask, 0);
  EXPECT_EQ(status().start_pending & o->channel_mask, 0);
  EXPECT_EQ(moviq::get_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT), 140);
}

TEST_F(CommandMachine, VirtualAxisHomingIsDoneWithTheAnswer) {
  NcObjRecord* o = object(ncV_AXIS);
  queue_move(o, man::ncCMD_HOMING, 140);
  run(o);
  // The virtual axis has no done bit to wait for. The answer to its request sets the homed byte
  // and takes the subject back to 0 in the same run, where the real axis still shows 140.
  EXPECT_EQ(bytes(ncV_AXIS)[man::ncAX_HOMED], 1);
  EXPECT_EQ(moviq::get_u16le(bytes(ncV_AXIS) + man::ncAX_MOVE_SUBJECT), 0);
}

TEST_F(CommandMachine, HomingResultsAreReadInOrderIntoTheAxis) {
  NcObjRecord* o = object(ncAXIS);
  // Set to a value other than 0 so that the reset at the end of the command can be seen.
  man::axis_data(o)->homing_status = 2;
  // The first four bytes hold the value, low byte first: 1, 2, 3, 4 is read as 0x04030201.
  // Different bytes for 151 and 172 show whether the two results end up in each other's field.
  drive_.answer_par_id(151, DriveAnswer::echo({1, 2, 3, 4, 0, 0}));
  drive_.answer_par_id(172, DriveAnswer::echo({5, 6, 7, 8, 0, 0}));
  queue(o, man::ncCMD_HOMING_STATUS, 0);
  run(o);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{151, 172}));
  EXPECT_EQ(drive_.sent()[0].access, man::ncACCESS_READ);
  EXPECT_EQ(moviq::get_u32le(bytes(ncAXIS) + man::ncAX_REF_PULSE_DISTANCE), 0x04030201u);
  EXPECT_EQ(moviq::get_u32le(bytes(ncAXIS) + man::ncAX_HOMING_OFFSET), 0x08070605u);
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_HOMED], 1);
  EXPECT_EQ(man::axis_data(o)->homing_status, 0);
}

TEST_F(CommandMachine, HomingResultErrorEndsAfterTheFirstRead) {
  NcObjRecord* o = object(ncAXIS);
  drive_.answer_par_id(151, DriveAnswer::fail(5100, 3));
  queue(o, man::ncCMD_HOMING_STATUS, 0);
  run(o);
  // The failed first read ends the command, so 172 is not asked for and the axis does not count as
  // homed. The error record takes the ParID of the request, then the number and info from the
  // drive's answer.
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{151}));
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{151, 5100, 3}}));
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_HOMED], 0);
}

// ---- movements ----

TEST_F(CommandMachine, MovementWithTriggerInitialisesFirstThenStarts) {
  NcObjRecord* o = object(ncAXIS);
  // The group counts as initialised already, yet its requests 161 to 166 are expected again: the
  // init-first mode sends them regardless of this byte.
  bytes(ncAXIS)[man::ncAX_BASIS_INITIALISED] = 1;
  // 8324 is 132 + 8192, an absolute movement with trigger, so the trigger stop (416) has to be
  // written ahead of the group and the movement itself uses ParID 115.
  queue_move(o, man::ncCMD_BASIS_MOVE, 8324, man::ncCMD_MODE_INIT_FIRST);
  run(o);
  // The trigger stop, the basis-movement group, then the movement.
  EXPECT_EQ(drive_.sent_par_ids(),
            (std::vector<uint16_t>{416, 161, 162, 163, 164, 165, 166, 115}));
  EXPECT_EQ(drive_.sent().back().data[4], 1);  // the mode byte of a trigger movement
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_TRIGGER_STOP_INITIALISED], 1);
  EXPECT_NE(status().move_acknowledged & o->channel_mask, 0);
  EXPECT_EQ(status().start_pending & o->channel_mask, 0);
  // The initialisations run as sub-commands within the same object. Command and argument must be
  // back afterwards, or the movement step would start something else.
  EXPECT_EQ(o->cmd.command, man::ncCMD_BASIS_MOVE);
  EXPECT_EQ(o->cmd.argument, 8324);
}

struct InitFailCase {
  const char* name;
  uint16_t subject;
  // Scripted for ParID 416, which a subject without trigger does not send; the echo given in such
  // a row is then just a filler.
  DriveAnswer trigger_answer;
  DriveAnswer basis_answer;  // the answer to the group's first ParID, 161
  // The complete list of requests. The movement's own ParID, 168 for these subjects, appears in
  // none of the rows because a failed initialisation must keep the axis from starting.
  std::vector<uint16_t> sent;
  std::vector<NcErrRecord> errors;
};

class MovementInitFails : public CommandMachine,
                          public ::testing::WithParamInterface<InitFailCase> {};

TEST_P(MovementInitFails, EndsWithTheSubjectRestoredAndAcknowledged) {
  const InitFailCase& c = GetParam();
  NcObjRecord* o = object(ncAXIS);
  // A subject that no row uses. queue_move() saves it and shows the new one, so reading 77 at the
  // end proves that the saved value was put back.
  moviq::put_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT, 77);
  drive_.answer_par_id(416, c.trigger_answer);
  drive_.answer_par_id(161, c.basis_answer);
  queue_move(o, man::ncCMD_BASIS_MOVE, c.subject, man::ncCMD_MODE_INIT_FIRST);
  run(o);
  EXPECT_EQ(drive_.sent_par_ids(), c.sent);
  EXPECT_EQ(error_list(o), c.errors);
  EXPECT_EQ(moviq::get_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT), 77);
  // A failed start still has to be acknowledged and its pending bit cleared; otherwise the start
  // would stay open although the command has ended.
  EXPECT_NE(status().move_acknowledged & o->channel_mask, 0);
  EXPECT_EQ(status().start_pending & o->channel_mask, 0);
}

// Subject 8323 has a trigger and begins with 416, while 131 has none and goes straight to the
// group at 161. The third row shows that a successful trigger write does not help when the group
// fails after it.
const InitFailCase kInitFail[] = {
    {"TriggerModeRefusedByDrive", 8323, DriveAnswer::fail(5020, 1), DriveAnswer::echo(), {416},
     {{416, 5020, 1}}},
    // As a sub-command the group stops at its first error.
    {"BasisGroupUninitialised", 131, DriveAnswer::echo(), DriveAnswer::fail(5003, 2), {161},
     {{161, 5003, 2}}},
    {"TriggerDoneButGroupUninitialised", 8323, DriveAnswer::echo(), DriveAnswer::fail(5003, 2),
     {416, 161}, {{161, 5003, 2}}},
};
INSTANTIATE_TEST_SUITE_P(Cases, MovementInitFails, ::testing::ValuesIn(kInitFail),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommandMachine, MovementWhoseStartAStopTookOverSendsNothing) {
  NcObjRecord* o = object(ncAXIS);
  queue_move(o, man::ncCMD_BASIS_MOVE, 132);
  // Clearing the bit after queueing is how a stop takes the start away. The movement then ends
  // without a request and also without an acknowledgement.
  status().start_pending = 0;
  run(o);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(status().move_acknowledged & o->channel_mask, 0);
}

TEST_F(CommandMachine, StopOvertakesAMovementWaitingForItsAnswer) {
  NcObjRecord* o = object(ncAXIS);
  bytes(ncAXIS)[man::ncAX_STOP_INDEX] = 1;
  // The last field holds the echo back, so the movement is still waiting for its answer when the
  // stop is entered after the second step.
  drive_.answer_par_id(115, {DriveAnswer::kEcho, {}, 0, 0, 2});
  queue_move(o, man::ncCMD_BASIS_MOVE, 132);
  EXPECT_EQ(step(o), 1);  // request out
  EXPECT_EQ(step(o), 1);  // waiting
  // The stop arrives as the dispatcher enters it.
  status().stop_requested |= o->channel_mask;
  queue_hprio(o, man::ncCMD_STOP);
  // Both records are pending now. The movement's answer is awaited first and the stop is sent
  // afterwards, which gives the order 115, 176 and keeps a single request at a time on the
  // channel.
  run(o);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{115, 176}));
  EXPECT_EQ(drive_.sent()[1].data, (Bytes{1}));
  // The stop, not the movement, acknowledged.
  EXPECT_NE(status().move_acknowledged & o->channel_mask, 0);
  EXPECT_EQ(status().stop_requested & o->channel_mask, 0);
  EXPECT_EQ(status().start_pending & o->channel_mask, 0);
  EXPECT_TRUE(error_list(o).empty());
}

TEST_F(CommandMachine, MovementAnsweredWithoutStopIsAcknowledgedByItself) {
  NcObjRecord* o = object(ncAXIS);
  drive_.answer_par_id(115, {DriveAnswer::kEcho, {}, 0, 0, 2});
  queue_move(o, man::ncCMD_BASIS_MOVE, 132);
  EXPECT_EQ(step(o), 1);
  // After the first step the request is out but unanswered. The acknowledgement must wait for the
  // answer, so the bit is still clear here and set after the run.
  EXPECT_EQ(status().move_acknowledged & o->channel_mask, 0);
  run(o);
  EXPECT_NE(status().move_acknowledged & o->channel_mask, 0);
}

TEST_F(CommandMachine, FailedMovementUnderAStopKeepsTheStopsSubject) {
  NcObjRecord* o = object(ncAXIS);
  drive_.answer_par_id(115, DriveAnswer::fail(5005, 0));
  queue_move(o, man::ncCMD_BASIS_MOVE, 132);
  EXPECT_EQ(step(o), 1);
  // Entered after the request has gone out, so the failure arrives while the stop already owns the
  // axis. The failed movement must then neither restore its saved subject over the stop's 3 nor
  // acknowledge; it does clear its own pending start.
  status().stop_requested |= o->channel_mask;
  moviq::put_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT, 3);  // the stop's subject
  run(o);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{115, 5005, 0}}));
  EXPECT_EQ(moviq::get_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT), 3);
  EXPECT_EQ(status().move_acknowledged & o->channel_mask, 0);
  EXPECT_EQ(status().start_pending & o->channel_mask, 0);
}

TEST_F(CommandMachine, FailedStopRestoresTheSubjectAndStillEnds) {
  NcObjRecord* o = object(ncAXIS);
  NcAxisData* d = man::axis_data(o);
  // The subject the axis goes back to when the stop fails: it shows 3 for the stop and has to show
  // 132 again at the end.
  d->saved_move_subject = 132;
  // Variant 2 selects the stop with parameter on ncAXIS, which is ParID 1065, the one scripted to
  // fail below.
  d->stop_variant = 2;
  d->commanded_stop = 1;
  moviq::put_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT, 3);
  status().stop_requested |= o->channel_mask;
  drive_.answer_par_id(1065, DriveAnswer::fail(5030, 9));
  queue_hprio(o, man::ncCMD_STOP);
  run(o);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{1065, 5030, 9}}));
  EXPECT_EQ(moviq::get_u16le(bytes(ncAXIS) + man::ncAX_MOVE_SUBJECT), 132);
  // The request bit, the variant and the commanded mark are all taken back even after an error. A
  // leftover variant 2 would turn the next plain stop into one with parameter.
  EXPECT_EQ(status().stop_requested & o->channel_mask, 0);
  EXPECT_EQ(d->stop_variant, 0);
  EXPECT_EQ(d->commanded_stop, 0);
}

TEST_F(CommandMachine, SetupStopReleasesOnlyTheSetupStopMask) {
  NcObjRecord* o = object(ncAXIS);
  // Both masks are set for the same object, so the checks can tell them apart: the setup stop
  // clears the channel's own mask and leaves the ordinary stop request standing.
  module()->channels[kChannel].setup_stop_requested = o->channel_mask;
  status().stop_requested = o->channel_mask;
  queue_hprio(o, man::ncCMD_SETUP_STOP);
  run(o);
  EXPECT_EQ(module()->channels[kChannel].setup_stop_requested, 0);
  EXPECT_EQ(status().stop_requested, o->channel_mask);
}

// ---- time-outs, refusals and error answers ----

struct FailCase {
  const char* name;
  uint16_t type;
  uint16_t command;
  uint16_t argument;
  DriveAnswer answer;
  // ParID, error number and info. On a time-out the info is the waiting time in microseconds; on
  // an error answer it is the info the drive sent.
  NcErrRecord expected;
};

class CommandFails : public CommandMachine, public ::testing::WithParamInterface<FailCase> {};

TEST_P(CommandFails, EndsWithTheErrorRecordInTheObject) {
  const FailCase& c = GetParam();
  NcObjRecord* o = object(c.type);
  // The error-read rows need these bits, since a read without its object's status bit sends
  // nothing. Both bits are set because the table has rows for either object.
  status().status = ncSTAT_AXIS_ERROR | ncSTAT_VAXIS_ERROR;
  drive_.answer_next(c.answer);
  if (c.command == man::ncCMD_BASIS_MOVE || c.command == man::ncCMD_HOMING) {
    queue_move(o, c.command, c.argument);
  } else {
    queue(o, c.command, c.argument);
  }
  const int cycles = run(o);
  // run() stops at 100 cycles by itself, so a count below that shows that the command really
  // ended.
  EXPECT_LT(cycles, 100);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{c.expected}));
  // The error has to be moved on: it stands in the object's list, the channel's own record is
  // empty again, and no request is outstanding that would block the next sender.
  EXPECT_EQ(module()->channels[kChannel].cmd_error, (NcErrRecord{}));
  EXPECT_EQ(module()->channels[kChannel].cyc_request.outstanding, 0);
}

// A write that gets no answer ends with 32011 and a read with 32010, both with 4000 as info. Error
// answers keep the drive's number and info unchanged, as in 6060 with 0x01020304.
const FailCase kFail[] = {
    {"ControllerWriteTimeout", ncAXIS, 101, 258, DriveAnswer::silent(), {93, 32011, kTimeoutUs}},
    {"ControllerErrorAnswer", ncAXIS, 101, 258, DriveAnswer::fail(6060, 0x01020304),
     {93, 6060, 0x01020304}},
    {"MovementTimeout", ncAXIS, 301, 134, DriveAnswer::silent(), {169, 32011, kTimeoutUs}},
    {"VHomingErrorAnswer", ncV_AXIS, 300, 140, DriveAnswer::fail(5100, 7), {577, 5100, 7}},
    {"ErrorReadTimeout", ncAXIS, 200, 0, DriveAnswer::silent(), {183, 32010, kTimeoutUs}},
    {"VErrorReadErrorAnswer", ncV_AXIS, 200, 0, DriveAnswer::fail(4, 632), {632, 4, 632}},
    {"OverrideVAxisTimeout", ncV_AXIS, 103, 0, DriveAnswer::silent(), {782, 32011, kTimeoutUs}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CommandFails, ::testing::ValuesIn(kFail),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommandMachine, TimeoutRunsTheModulesAnswerTimeInCycles) {
  NcObjRecord* o = object(ncAXIS);
  drive_.answer_next(DriveAnswer::silent());
  queue(o, man::ncCMD_CONTROLLER, man::ncCTRL_ON);
  // One cycle to send, four in which an answer would still count, and the
  // check after them reports the time-out.
  EXPECT_EQ(run(o), 1 + kTimeoutCycles + 1);
}

TEST_F(CommandMachine, LateAnswerInsideTheTimeoutIsNoError) {
  NcObjRecord* o = object(ncAXIS);
  // The echo is held back by 2, which is less than the 4 cycles allowed, so the wait ends with the
  // answer and no record is entered.
  drive_.answer_next({DriveAnswer::kEcho, {}, 0, 0, 2});
  queue(o, man::ncCMD_CONTROLLER, man::ncCTRL_ON);
  run(o);
  EXPECT_TRUE(error_list(o).empty());
}

TEST_F(CommandMachine, RequestWhileAnAnswerIsAwaitedIsRefused) {
  NcObjRecord* o = object(ncAXIS);
  NcObjRecord* v = object(ncV_AXIS);
  // A silent drive keeps the first request outstanding, which is what the partner's attempt has to
  // run into.
  drive_.answer_next(DriveAnswer::silent());
  queue(o, man::ncCMD_CONTROLLER, man::ncCTRL_ON);
  EXPECT_EQ(step(o), 1);
  // The partner on the same channel tries to send meanwhile.
  queue(v, man::ncCMD_COMMAND_ERROR, 5);
  EXPECT_EQ(man::command_execute(module(), v), 0);
  // The record names 93, the ParID being waited for, and not 1502, the one the refused command
  // wanted to send. The refused command ends in its first step and sets its error byte.
  EXPECT_EQ(error_list(v), (std::vector<NcErrRecord>{{93, 32207, 0}}));
  EXPECT_EQ(bytes(ncV_AXIS)[man::ncAX_CMD_ERROR_ERROR], 1);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{93}));
  // The waiting request is left as it was sent: its time-out names it.
  const NcCycParRequest& r = module()->channels[kChannel].cyc_request;
  EXPECT_EQ(r.par_id, 93);
  EXPECT_EQ(Bytes(r.data, r.data + r.length), (Bytes{2, 1}));
  // The first command carries on waiting as if nothing had happened and ends with its own
  // time-out, again naming 93.
  run(o);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{93, 32011, kTimeoutUs}}));
}

TEST_F(CommandMachine, CommandErrorWriteSetsItsDoneOrErrorByte) {
  NcObjRecord* o = object(ncAXIS);
  queue(o, man::ncCMD_COMMAND_ERROR, 10);
  run(o);
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_CMD_ERROR_DONE], 1);
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_CMD_ERROR_ERROR], 0);
  // The failure is scripted after the first run, so the first write gets the default echo and sets
  // the done byte, while the second meets the error answer and sets the error byte.
  drive_.answer_next(DriveAnswer::fail(1, 2));
  queue(o, man::ncCMD_COMMAND_ERROR, 10);
  run(o);
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_CMD_ERROR_ERROR], 1);
}

TEST_F(CommandMachine, PlcopenModeMarksFailedSimulationAndTriggerWrites) {
  NcObjRecord* o = object(ncAXIS);
  NcAxisData* d = man::axis_data(o);
  module()->plcopen_mode = 1;
  queue(o, man::ncCMD_SIMULATION, 258);
  run(o);
  EXPECT_EQ(d->sim_done, 1);
  // Checked between the two commands, so the 1 expected later can come from the failed trigger
  // write alone.
  EXPECT_EQ(d->init_error, 0);
  drive_.answer_next(DriveAnswer::fail(1, 0));
  queue(o, man::ncCMD_STOP_AFTER_TRIGGER, 0);
  run(o);
  EXPECT_EQ(d->init_error, 1);
  EXPECT_EQ(bytes(ncAXIS)[man::ncAX_TRIGGER_STOP_INITIALISED], 0);
}

// ---- reading drive errors ----

TEST_F(CommandMachine, ErrorReadWithoutStatusBitsSendsNothing) {
  NcObjRecord* o = object(ncAXIS);
  status().status = ncSTAT_VAXIS_ERROR;  // the other object's bit only
  queue(o, man::ncCMD_READ_ERROR, 0);
  // The partner's bit does not count for this object: the command ends in its first step without
  // asking the drive.
  EXPECT_EQ(step(o), 0);
  EXPECT_TRUE(drive_.sent().empty());
}

TEST_F(CommandMachine, ErrorReadEntersTheDrivesRecord) {
  NcObjRecord* o = object(ncAXIS);
  status().status = ncSTAT_AXIS_WARNING;
  // The first two bytes are the error number, 0x1389 or 5001, and the next four the info,
  // 0x12345678, all low byte first. The record gets ParID 0, because the error belongs to the
  // drive and not to a request.
  drive_.answer_next(DriveAnswer::echo({0x89, 0x13, 0x78, 0x56, 0x34, 0x12}));  // 5001
  queue(o, man::ncCMD_READ_ERROR, 0);
  run(o);
  EXPECT_EQ(drive_.sent()[0].access, man::ncACCESS_READ);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{0, 5001, 0x12345678}}));
  EXPECT_EQ(status().status, ncSTAT_AXIS_WARNING);  // the hook asks again
}

TEST_F(CommandMachine, ErrorReadOfNumberZeroEntersNothing) {
  NcObjRecord* o = object(ncAXIS);
  status().status = ncSTAT_AXIS_ERROR;
  // No answer is scripted here. The read ends with error number 0, which stands for no error and
  // must not produce a record.
  queue(o, man::ncCMD_READ_ERROR, 0);
  run(o);
  EXPECT_TRUE(error_list(o).empty());
}

TEST_F(CommandMachine, ErrorReadTimeoutClearsOnlyTheObjectsBits) {
  NcObjRecord* o = object(ncAXIS);
  // Two bits belong to the axis and one to its partner. The time-out takes both of the axis's bits
  // away and must leave the partner's, whose error has not been read.
  status().status = ncSTAT_AXIS_ERROR | ncSTAT_AXIS_WARNING | ncSTAT_VAXIS_ERROR;
  drive_.answer_next(DriveAnswer::silent());
  queue(o, man::ncCMD_READ_ERROR, 0);
  run(o);
  EXPECT_EQ(status().status, ncSTAT_VAXIS_ERROR);
}

TEST_F(CommandMachine, ErrorAnswerOfTheErrorReadKeepsTheBits) {
  NcObjRecord* o = object(ncAXIS);
  status().status = ncSTAT_AXIS_ERROR;
  drive_.answer_next(DriveAnswer::fail(2, 0));
  queue(o, man::ncCMD_READ_ERROR, 0);
  run(o);
  // In contrast to the time-out, an error answer to the read leaves the status bit set.
  EXPECT_EQ(status().status, ncSTAT_AXIS_ERROR);
}

TEST_F(CommandMachine, SequenceWriteErrorCancelsTheWaitingSequence) {
  NcObjRecord* o = object(ncAXIS);
  NcAxisData* d = man::axis_data(o);
  uint8_t sequence[40] = {};
  // The axis holds a pointer to this local buffer, so the buffer has to stay alive for the whole
  // run; the command writes the error byte into it.
  d->par_sequ = sequence;
  d->sequ_busy = 1;
  d->sequ_waiting = 1;
  status().status = ncSTAT_AXIS_ERROR;
  // 0xEA, 0x1C is 0x1CEA, which is 7402, and the following four bytes give info 1. This number
  // makes the read also mark the waiting sequence as failed and drop its busy and waiting flags,
  // besides entering the record as usual.
  drive_.answer_next(DriveAnswer::echo({0xEA, 0x1C, 1, 0, 0, 0}));  // 7402
  queue(o, man::ncCMD_READ_ERROR, 0);
  run(o);
  EXPECT_EQ(sequence[ncSEQU_ERROR], 1);
  EXPECT_EQ(d->sequ_busy, 0);
  EXPECT_EQ(d->sequ_waiting, 0);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{0, 7402, 1}}));
}

// ---- parameter sequence, action error, live sign ----

TEST_F(CommandMachine, SequenceInitWithoutRecordEntersItsError) {
  NcObjRecord* o = object(ncV_AXIS);
  // Set beforehand to show that the failed command releases it; a busy flag left behind would keep
  // the sequence occupied.
  man::axis_data(o)->sequ_busy = 1;
  queue(o, man::ncCMD_PAR_SEQU_INIT, 0);
  run(o);
  EXPECT_TRUE(drive_.sent().empty());
  // The record carries 752 even though the object is the virtual axis, whose sequence request is
  // sent with 636.
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{752, 32137, 0}}));
  EXPECT_EQ(man::axis_data(o)->sequ_busy, 0);
}

TEST_F(CommandMachine, SequenceInitSendsItsIndexAndWaitsForTheDrive) {
  for (const uint16_t type : {ncAXIS, ncV_AXIS}) {
    // Both passes share one drive, so the log is emptied to let each object's request be found at
    // index 0.
    drive_.clear_sent();
    NcObjRecord* o = object(type);
    NcAxisData* d = man::axis_data(o);
    uint8_t sequence[40] = {};
    // The index goes out low byte first, 0x0102 as 2, 1, for either object; just the ParID
    // differs, 752 or 636.
    moviq::put_u16le(sequence + ncSEQU_INDEX, 0x0102);
    d->par_sequ = sequence;
    queue(o, man::ncCMD_PAR_SEQU_INIT, 0);
    run(o);
    ASSERT_EQ(drive_.sent().size(), 1u);
    EXPECT_EQ(drive_.sent()[0].par_id, type == ncAXIS ? 752 : 636);
    EXPECT_EQ(drive_.sent()[0].data, (Bytes{2, 1}));
    // The answer ends the command but not the sequence: the waiting flag and a countdown of 1
    // leave the follow-up to later cycles.
    EXPECT_EQ(d->sequ_waiting, 1);
    EXPECT_EQ(d->sequ_countdown, 1);
    // The buffer ends with this pass of the loop, so the pointer to it must not stay in the axis.
    d->par_sequ = nullptr;
  }
}

TEST_F(CommandMachine, ActionErrorEntersTheArgument) {
  NcObjRecord* o = object(ncAXIS);
  queue(o, man::ncCMD_ACTION_ERROR, 32194);
  EXPECT_EQ(step(o), 0);
  // The argument is entered as the error number, with ParID 0 and info 0 because no request is
  // involved.
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{0, 32194, 0}}));
}

TEST_F(CommandMachine, LiveSignClearsTheModuleRequestOnlyOnSuccess) {
  NcObjRecord* o = object(ncAXIS);
  module()->nw_ctrl_request = 1;
  drive_.answer_next(DriveAnswer::fail(3, 0));
  queue_hprio(o, man::ncCMD_NW_LIVE_SIGN);
  run(o);
  // After a failed live sign the module's request stays set. The second command gets the default
  // echo and clears it, which shows that success is the condition.
  EXPECT_EQ(module()->nw_ctrl_request, 1);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{189, 3, 0}}));
  queue_hprio(o, man::ncCMD_NW_LIVE_SIGN);
  run(o);
  EXPECT_EQ(module()->nw_ctrl_request, 0);
}

// ---- simulation parameters ----

struct SimListCase {
  const char* name;
  // Decides how the list is put together, while the model decides which blocks it holds. In the
  // ReadAll row the model is 0 and still every block is listed.
  uint16_t argument;
  uint8_t model;
  std::vector<uint16_t> par_ids;
};

class SimulationList : public CommandMachine, public ::testing::WithParamInterface<SimListCase> {
};

TEST_P(SimulationList, BuildsTheParIdsInOrder) {
  const SimListCase& c = GetParam();
  NcObjRecord* o = object(ncAXIS);
  bytes(ncAXIS)[man::ncAX_SIM_MODEL] = c.model;
  queue(o, man::ncCMD_SIMULATION_INIT, c.argument);
  run(o);
  const NcInitList& list = module()->channels[kChannel].init_list;
  std::vector<uint16_t> ids;
  // Looks at the list the command built in the channel and not at the drive's log, so the order is
  // checked where it is decided.
  for (uint16_t i = 0; i < list.count; ++i) ids.push_back(list.entries[i].par_id);
  EXPECT_EQ(ids, c.par_ids);
}

// The model lists start with 664 and keep 660 behind the model's blocks. Model 1 adds 661 to 663,
// model 2 the 149x block as well, model 3 the block from 1621 instead, and model 4 has both.
// Argument 770 is 512 + 258 and appends the switch 110 at the very end.
const SimListCase kSimLists[] = {
    {"Model0", 512, 0, {664, 660}},
    {"Model1", 512, 1, {664, 661, 662, 663, 660}},
    {"Model2", 512, 2, {664, 661, 662, 663, 1492, 1493, 1494, 1496, 1495, 660}},
    {"Model3", 512, 3, {664, 661, 662, 663, 1621, 1619, 1620, 660}},
    {"Model4SwitchOn", 770, 4,
     {664, 661, 662, 663, 1492, 1493, 1494, 1496, 1495, 1621, 1619, 1620, 660, 110}},
    {"ReadAll", 265, 0,
     {664, 661, 662, 663, 1492, 1493, 1494, 1496, 1495, 1621, 1619, 1620, 660}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SimulationList, ::testing::ValuesIn(kSimLists),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(CommandMachine, SimulationListCarriesTheAxisValues) {
  NcObjRecord* o = object(ncAXIS);
  uint8_t* a = bytes(ncAXIS);
  moviq::put_u16le(a + 102, 0x0A0B);
  // Model 3 with the switch gives nine entries: 664, 661, 662, 663, 1621, 1619, 1620, 660, 110.
  // Entry 4 is thus 1621, which takes its one byte from offset 136.
  a[man::ncAX_SIM_MODEL] = 3;
  a[136] = 255;
  module()->plcopen_mode = 1;
  a[man::ncAX_SIM_INITIALISED] = 1;
  queue(o, man::ncCMD_SIMULATION_INIT, 770);
  run(o);
  const NcInitList& list = module()->channels[kChannel].init_list;
  // Has to stop the test on failure: the checks below index entry 4 and entry count - 1, which
  // would wrap for an empty list.
  ASSERT_GE(list.count, 9);
  EXPECT_EQ(list.entries[0].length, 2);
  EXPECT_EQ(list.entries[0].value[0], 0x0B);
  EXPECT_EQ(list.entries[0].value[1], 0x0A);
  EXPECT_EQ(list.entries[4].length, 1);  // gearbox direction
  EXPECT_EQ(list.entries[4].value[0], 255);
  EXPECT_EQ(list.entries[list.count - 1].value[0], 2);  // 110 = 258
  EXPECT_EQ(list.entries[list.count - 1].value[1], 1);
  // One request per list entry, so nothing was skipped and nothing was sent twice.
  EXPECT_EQ(drive_.sent().size(), list.count);
  EXPECT_EQ(a[man::ncAX_SIM_INITIALISED], 1);
  EXPECT_EQ(man::axis_data(o)->sim_done, 1);
  EXPECT_EQ(man::axis_data(o)->init_error, 0);
}

// ---- setup save ----

TEST_F(CommandMachine, SetupSaveIsHandedToTheChannelsModuleObject) {
  NcObjRecord* o = object(ncAXIS);
  NcAxisData* d = man::axis_data(o);
  // The section shows kind 105 while the command names 341. The save is expected to take its kind
  // from the section and to keep the argument next to it.
  moviq::put_u16le(bytes(ncAXIS) + ncSETUP_KIND, 105);
  queue(o, man::ncCMD_AX_SETUP_SAVE, 341);
  EXPECT_EQ(step(o), 0);
  // The command just leaves a request in the module object of its own channel and ends in one step
  // without using the drive. The object of channel 0 is checked to have stayed empty.
  auto* own = static_cast<NcModuleObj*>(fx_.object(0, ncMODULE, kChannel)->user);
  auto* other = static_cast<NcModuleObj*>(fx_.object(0, ncMODULE, 0)->user);
  EXPECT_EQ(own->request, ncMODOBJ_REQ_SETUP_SAVE);
  EXPECT_EQ(other->request, 0);
  EXPECT_EQ(d->setup_save, 1);
  EXPECT_EQ(d->setup_kind, 105);
  EXPECT_EQ(d->setup_argument, 341);
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_TRUE(error_list(o).empty());
}

// Once the setup has ended its section shows no kind: the save is that of
// the kind it names, not of none (which would save nothing and never end).
TEST_F(CommandMachine, SetupSaveAfterTheSetupEndedSavesTheKindItNames) {
  NcObjRecord* o = object(ncAXIS);
  moviq::put_u16le(bytes(ncAXIS) + ncSETUP_KIND, 0);
  queue(o, man::ncCMD_AX_SETUP_SAVE, 142);
  EXPECT_EQ(step(o), 0);
  // With 0 in the section the argument serves as the kind, whereas a kind shown there would win
  // over it.
  EXPECT_EQ(man::axis_data(o)->setup_kind, 142);
  EXPECT_EQ(man::axis_data(o)->setup_save, 1);
}

TEST_F(CommandMachine, SetupSaveWhileASetupRunsEntersItsErrorAndLeavesTheSetup) {
  NcObjRecord* o = object(ncAXIS);
  NcAxisData* d = man::axis_data(o);
  uint8_t* a = bytes(ncAXIS);
  // A setup of kind 143 is running while the section shows 3. The refused save puts the running
  // kind back into the section, so 143 is read there afterwards.
  d->setup_running = 1;
  d->setup_kind = 143;
  moviq::put_u16le(a + ncSETUP_KIND, 3);
  queue(o, man::ncCMD_AX_SETUP_SAVE, 341);
  EXPECT_EQ(step(o), 0);
  EXPECT_EQ(error_list(o), (std::vector<NcErrRecord>{{0, 32302, 0}}));
  EXPECT_EQ(a[ncSETUP_CMD_ACTIVE], 1);
  EXPECT_EQ(a[ncSETUP_SAVED], 1);
  EXPECT_EQ(moviq::get_u16le(a + ncSETUP_KIND), 143);
  EXPECT_EQ(d->setup_save, 0);
  EXPECT_EQ(d->setup_running, 1);
  // The refusal comes before the hand-over: the save flag is still 0 and the module object has no
  // request.
  EXPECT_EQ(static_cast<NcModuleObj*>(fx_.object(0, ncMODULE, kChannel)->user)->request, 0);
}

// ---- drive setups ----

class DriveSetup : public CommandMachine {
 protected:
  // Short forms for the one axis the setup tests use. The plain numbers in those tests are offsets
  // into section(), while the running state is kept in data().
  NcObjRecord* axis() { return object(ncAXIS); }
  uint8_t* section() { return bytes(ncAXIS); }
  NcAxisData* data() { return man::axis_data(axis()); }
};

TEST_F(DriveSetup, StartWhileAnotherSetupRunsLeavesItUntouched) {
  data()->setup_running = 1;
  data()->setup_kind = 143;
  // The new start is for kind 105 while 143 is running. The error goes to 105's own error byte,
  // but active flag and kind in the section describe the setup that goes on running.
  queue(axis(), man::ncCMD_AX_SETUP, 105);
  EXPECT_EQ(step(axis()), 0);
  EXPECT_EQ(error_list(axis()), (std::vector<NcErrRecord>{{0, 32302, 0}}));
  EXPECT_EQ(data()->setup_running, 1);
  EXPECT_EQ(data()->setup_kind, 143);
  EXPECT_EQ(section()[ncSETUP_CMD_ACTIVE], 1);
  EXPECT_EQ(moviq::get_u16le(section() + ncSETUP_KIND), 143);
  EXPECT_EQ(section()[1019], 1);  // the controller kind's error byte
  EXPECT_TRUE(drive_.sent().empty());
}

TEST_F(DriveSetup, StartWithModeZeroIsRefused) {
  // No mode is written to the section beforehand, so kind 141 meets mode 0. It is turned down with
  // 32331 and its error byte before the setup counts as running.
  queue(axis(), man::ncCMD_AX_SETUP, 141);
  EXPECT_EQ(step(axis()), 0);
  EXPECT_EQ(error_list(axis()), (std::vector<NcErrRecord>{{0, 32331, 0}}));
  EXPECT_EQ(section()[831], 1);
  EXPECT_EQ(data()->setup_running, 0);
}

TEST_F(DriveSetup, DriveSetupListStartsTheIdentification) {
  // Set by hand, as if a start were still open; the command has to clear the bit when it has
  // started the setup.
  module()->channels[kChannel].setup_start_pending = axis()->channel_mask;
  queue(axis(), man::ncCMD_AX_SETUP, 1);
  run(axis());
  const NcInitList& list = module()->channels[kChannel].init_list;
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.entries[0].par_id, 997);
  // For this kind the list has a single entry, the command word 260 for ParID 997.
  EXPECT_EQ(moviq::get_u16le(list.entries[0].value), 260);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{997}));
  EXPECT_EQ(section()[ncSETUP_ERROR1], 0);
  EXPECT_EQ(section()[ncSETUP_SAVED], 1);
  // The command is over but the setup is not. Its progress is followed by the separate
  // ncCMD_PIDENT_STATE command.
  EXPECT_EQ(data()->setup_running, 1);
  EXPECT_EQ(module()->channels[kChannel].setup_start_pending, 0);
}

TEST_F(DriveSetup, IdleTaskPostFailureIsEnteredAsItsError) {
  moviq::put_u16le(section() + 1096, 2);  // basis-movement setup mode
  // The idle-first mode puts a task in front of the setup. Here that step fails, and the failure
  // has to end the setup as an ordinary error record.
  queue(axis(), man::ncCMD_AX_SETUP, 3, man::ncCMD_MODE_IDLE_FIRST);
  run(axis());
  const std::vector<NcErrRecord> errors = error_list(axis());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, 32092);
  // The test asks for some info but does not fix its value.
  EXPECT_NE(errors[0].info, 0u);
  EXPECT_EQ(section()[1095], 1);
  // The error has been moved into the object's list, so the idle record must be empty or the same
  // failure could be entered again.
  EXPECT_EQ(axis()->idle_error, (NcErrRecord{}));
}

struct PidentCase {
  const char* name;
  uint16_t kind;
  // Raw answer to ParID 1126. In the table 0 leads on to the quality read, 1 means still running,
  // 2 failure and 4 cancelled.
  uint32_t state;
  // Answer to ParID 998, asked for when the state is 0. A quality of 0 turns the finished
  // identification into a failure.
  float quality;
  std::vector<uint16_t> sent;
  uint16_t mark;  // setup-section byte set to 1, 0 none
  bool still_running;
  uint16_t result32;  // u32 result that the end leaves 0, 0 none
};

class PidentState : public DriveSetup, public ::testing::WithParamInterface<PidentCase> {};

TEST_P(PidentState, FollowsTheDrivesIdentification) {
  const PidentCase& c = GetParam();
  data()->setup_running = 1;
  data()->setup_kind = c.kind;
  // While the drive is still busy the poll countdown is reloaded from this value, so 7 is expected
  // there afterwards.
  data()->drive_cycles = 7;
  section()[ncSETUP_CMD_ACTIVE] = 1;
  // A filler other than 0, so that a 0 at the end must have been written by the command.
  if (c.result32 != 0) moviq::put_u32le(section() + c.result32, 0xDEADBEEF);
  std::array<uint8_t, 6> state{};
  // The value fills the first four of six answer bytes. For the quality, memcpy passes on the
  // float's bit pattern without converting it to an integer.
  std::memcpy(state.data(), &c.state, 4);
  std::array<uint8_t, 6> quality{};
  std::memcpy(quality.data(), &c.quality, 4);
  drive_.answer_par_id(1126, DriveAnswer::echo(state));
  drive_.answer_par_id(998, DriveAnswer::echo(quality));
  queue(axis(), man::ncCMD_PIDENT_STATE, 0);
  run(axis());
  // The list shows how far the command went: 1126 alone when the state decides the outcome, 998
  // added when the quality is needed, and 328 when controller values are read back.
  EXPECT_EQ(drive_.sent_par_ids(), c.sent);
  if (c.mark != 0) {
    EXPECT_EQ(section()[c.mark], 1);
  }
  EXPECT_EQ(data()->setup_running, c.still_running ? 1 : 0);
  EXPECT_EQ(section()[ncSETUP_CMD_ACTIVE], c.still_running ? 1 : 0);
  if (c.still_running) {
    EXPECT_EQ(data()->poll_countdown, 7);
  }
  if (c.result32 != 0) {
    EXPECT_EQ(moviq::get_u32le(section() + c.result32), 0u);
  }
  // Holds for the failed rows too: a bad identification shows in the setup section's error byte
  // and does not produce an error record.
  EXPECT_TRUE(error_list(axis()).empty());
}

// For kind 141 a quality of 0.0 sets byte 831 and 0.5 sets byte 830, with the result at 832 left
// 0. The cancelled row ends the setup without setting either a done or an error byte, so its mark
// is 0.
const PidentCase kPident[] = {
    {"StillRunning", 105, 1, 1.0f, {1126}, 0, true, 0},
    {"DriveReportsFailure", 105, 2, 1.0f, {1126}, 1019, false, 0},
    {"Cancelled", 143, 4, 1.0f, {1126}, 0, false, 0},
    {"QualityZeroFails", 141, 0, 0.0f, {1126, 998}, 831, false, 0},
    {"MotorDone", 141, 0, 0.5f, {1126, 998}, 830, false, 832},
    {"RippleDone", 144, 0, 0.5f, {1126, 998}, 1074, false, 1076},
    {"DriveSetupDone", 1, 0, 0.5f, {1126, 998}, ncSETUP_DONE1, false, 0},
    // Mode word 0: only the controller mode is read back.
    {"ControllerReadBack", 105, 0, 0.5f, {1126, 998, 328}, 1018, false, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, PidentState, ::testing::ValuesIn(kPident),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- dispatch ----

TEST_F(CommandMachine, UnknownCommandsAndObjectsEndAtOnce) {
  NcObjRecord* o = object(ncAXIS);
  queue(o, 999, 0);
  EXPECT_EQ(step(o), 0);
  queue_hprio(o, 504);
  EXPECT_EQ(man::hprio_command_execute(module(), o), 0);
  // Here the command is a valid one and the object type is not: a module object has no axis
  // commands. The last call covers a null module, which must also end at once.
  NcObjRecord* m = fx_.object(0, ncMODULE, kChannel);
  queue(m, man::ncCMD_CONTROLLER, man::ncCTRL_ON);
  EXPECT_EQ(man::command_execute(module(), m), 0);
  EXPECT_EQ(man::command_execute(nullptr, o), 0);
  EXPECT_TRUE(drive_.sent().empty());
}

TEST(SemAlloc, TakesAFreeByteOnce) {
  uint8_t sem = 0;
  // Returns 1 to the caller that gets the byte. A second attempt returns 0 and leaves the byte at
  // 1, and a null pointer counts as not obtained.
  EXPECT_EQ(man::sem_alloc(&sem, 0), 1);
  EXPECT_EQ(sem, 1);
  EXPECT_EQ(man::sem_alloc(&sem, 0), 0);
  EXPECT_EQ(sem, 1);
  EXPECT_EQ(man::sem_alloc(nullptr, 0), 0);
}

}  // namespace
