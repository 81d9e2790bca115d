// The module object's command machine: requests handed over by the
// dispatcher, the idle messages it posts and what it does when posting
// fails, the waiting requests of a busy object, and the parallel cam
// download against a drive on the channel's mailbox.
#include "nc_mod_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/kpd_records.h"
#include "moviq/nc_idle_msg.h"
#include "nc_action.h"
#include "nc_cmd_record.h"
#include "nc_dat_block.h"
#include "nc_list_fixture.h"
#include "oz/rtk.h"
#include "oz/vc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::FixtureModule;
using fixtures::NcListFixture;

constexpr uint16_t kChannel = 1;
constexpr uint16_t kOther = man::ncOPT_NOT_MAN_CLASS;

// A drive behind the channels' mailboxes: it records each request and
// answers it with an echo, or with the error given for that request.
struct MailboxDrive {
  struct Request {
    uint8_t channel;
    uint16_t par_id;
    Bytes data;
  };
  AcycMailbox boxes[ncMOD_CHANNELS] = {};
  std::vector<Request> got;
  std::vector<std::pair<size_t, uint16_t>> errors;  // request index, error number

  void attach(NcModRecord* m) {
    for (uint32_t c = 0; c < ncMOD_CHANNELS; ++c) m->frames[c].mailbox = &boxes[c];
    m->acyc.virtual_if = 1;
    m->acyc.timeout = 50;
  }
  void serve() {
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
      AcycRequest& r = boxes[c].request;
      if (r.pending == 0) continue;
      const uint16_t par_id = moviq::get_u16le(r.message + 2);
      got.push_back({c, par_id, Bytes(r.message + 4, r.message + r.length)});
      AcycResponse& a = boxes[c].response;
      std::memset(a.message, 0, sizeof a.message);
      a.message[0] = r.message[0];
      a.message[1] = r.message[1];
      moviq::put_u16le(a.message + 2, par_id);
      for (const auto& [index, error] : errors) {
        if (index == got.size() - 1) {
          moviq::put_u16le(a.message + 2, 0xFFFF);
          moviq::put_u16le(a.message + 4, error);
        }
      }
      a.length = 10;
      a.valid = 1;
      r.pending = 0;
    }
  }
  std::vector<uint16_t> par_ids() const {
    std::vector<uint16_t> p;
    for (const Request& r : got) p.push_back(r.par_id);
    return p;
  }
};

class ModuleObject : public ::testing::Test {
 protected:
  ModuleObject() {
    module()->cycle_time_us = 1000;
    module()->timeout_us = 4000;
    static_cast<NcRequestRecord*>(axis()->request)->data = record_;
    static_cast<NcRequestRecord*>(vaxis()->request)->data = record_;
  }
  NcModRecord* module() { return fx_.module(0); }
  NcObjRecord* axis() { return fx_.object(0, ncAXIS, kChannel); }
  NcObjRecord* vaxis() { return fx_.object(0, ncV_AXIS, kChannel); }
  NcObjRecord* mod() { return fx_.object(0, ncMODULE, kChannel); }
  NcModuleObj* user() { return static_cast<NcModuleObj*>(mod()->user); }
  uint16_t act(NcObjRecord* o, uint16_t subject, uint16_t action) {
    return man::ncaction_hw_execute(o, subject, action, kOther);
  }
  void step() { man::mod_command_execute(module(), mod()); }
  // A cam profile of `length` bytes for a parallel download.
  void cam(const Bytes& data, uint16_t index = 5) {
    module()->own_output_class = 1;
    moviq::put_u32le(record_ + man::ncDBL_DATA,
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())));
    moviq::put_u32le(record_ + man::ncDBL_LENGTH, static_cast<uint32_t>(data.size()));
    moviq::put_u16le(record_ + man::ncDBL_INDEX, index);
  }
  bool slot_free() {
    return mod()->hprio.pending == 0 && mod()->hprio.semaphore == 0 && mod()->hprio.step == 0 &&
           user()->nc_obj368 == mod();
  }

  NcListFixture fx_{{FixtureModule{}}};
  uint8_t record_[40] = {};
};

// ---- the parallel cam download ----

struct CheckCase {
  const char* name;
  std::function<void(uint8_t* record)> spoil;
  uint16_t error;
};

class ParallelChecks : public ModuleObject, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ParallelChecks, EndTheDownloadWithTheErrorByteAndNothingSent) {
  const Bytes data(100, 1);
  MailboxDrive drive;
  drive.attach(module());
  cam(data);
  ASSERT_EQ(act(axis(), 282, 339), 0);
  ASSERT_EQ(man::axis_data(axis())->dbl.parallel, 1);
  GetParam().spoil(record_);
  step();
  drive.serve();
  EXPECT_TRUE(drive.got.empty());
  const std::vector<NcErrRecord> errors = fixtures::error_list(axis());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, GetParam().error);
  EXPECT_EQ(record_[man::ncDBL_ERROR], 1);
  EXPECT_EQ(record_[man::ncDBL_DONE], 0);
  EXPECT_EQ(man::axis_data(axis())->dbl.kind, 0);
  EXPECT_TRUE(slot_free());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParallelChecks,
    ::testing::Values(
        CheckCase{"IndexZero", [](uint8_t* r) { moviq::put_u16le(r + 32, 0); }, 32171},
        CheckCase{"DataModuleName", [](uint8_t* r) { r[20] = 'c'; }, 32241},
        CheckCase{"NoData", [](uint8_t* r) { moviq::put_u32le(r + 16, 0); }, 32138},
        CheckCase{"NoLength", [](uint8_t* r) { moviq::put_u32le(r + 12, 0); }, 32139}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ModuleObject, ParallelDownloadWithoutDataRecordFailsWith32137) {
  const Bytes data(10, 1);
  cam(data);
  ASSERT_EQ(act(axis(), 282, 339), 0);
  man::axis_data(axis())->dbl.data = nullptr;
  step();
  ASSERT_EQ(fixtures::error_list(axis()).size(), 1u);
  EXPECT_EQ(fixtures::error_list(axis())[0].error, 32137);
  EXPECT_TRUE(slot_free());
}

struct SegmentCase {
  const char* name;
  uint32_t length;
  std::vector<uint16_t> par_ids;
  std::vector<uint32_t> data_bytes;  // data bytes of each request, behind the head of the first
};

class ParallelSegments : public ModuleObject, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(ParallelSegments, GoOneAnswerAtATimeInTheManagersCycle) {
  const SegmentCase& c = GetParam();
  Bytes data(c.length);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + 1);
  MailboxDrive drive;
  drive.attach(module());
  cam(data);
  ASSERT_EQ(act(axis(), 282, 339), 0);
  for (int cycle = 0; cycle < 20 && man::axis_data(axis())->dbl.kind != 0; ++cycle) {
    step();
    drive.serve();
    EXPECT_LE(drive.got.size(), static_cast<size_t>(cycle / 2 + 1));  // one request per answer
  }
  ASSERT_EQ(drive.par_ids(), c.par_ids);
  Bytes sent;
  for (size_t i = 0; i < drive.got.size(); ++i) {
    const Bytes& d = drive.got[i].data;
    ASSERT_EQ(d.size(), 252u);
    EXPECT_EQ(drive.got[i].channel, kChannel);
    const size_t head = i == 0 ? 12 : 0;
    if (i == 0) {
      EXPECT_EQ(Bytes(d.begin(), d.begin() + 12), (Bytes{5, 0, static_cast<uint8_t>(c.length),
                                                        static_cast<uint8_t>(c.length >> 8), 0, 0,
                                                        0, 0, 0, 0, 0, 0}));
    }
    sent.insert(sent.end(), d.begin() + head, d.begin() + head + c.data_bytes[i]);
    EXPECT_EQ(Bytes(d.begin() + head + c.data_bytes[i], d.end()),
              Bytes(252 - head - c.data_bytes[i], 0));
  }
  EXPECT_EQ(sent, data);
  EXPECT_EQ(record_[man::ncDBL_DONE], 1);
  EXPECT_EQ(record_[man::ncDBL_ERROR], 0);
  EXPECT_EQ(moviq::get_u16le(record_), c.length);
  EXPECT_TRUE(fixtures::error_list(axis()).empty());
  EXPECT_TRUE(slot_free());
  EXPECT_EQ(module()->acyc.lock, 0);
  EXPECT_EQ(fx_.list()->cam_transfers[1], 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ParallelSegments,
    ::testing::Values(SegmentCase{"OneFrame", 200, {432}, {200}},
                      SegmentCase{"Exactly240", 240, {432}, {240}},
                      SegmentCase{"Cam500", 500, {432, 1070, 1071}, {240, 252, 8}},
                      SegmentCase{"Cam492", 492, {432, 1071}, {240, 252}},
                      SegmentCase{"Cam493", 493, {432, 1070, 1071}, {240, 252, 1}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ModuleObject, ParallelDownloadRidesOverWarningsAndStopsAtErrors) {
  const Bytes data(500, 3);
  MailboxDrive drive;
  drive.attach(module());
  drive.errors = {{1, 0x8000 | 5}};
  cam(data);
  ASSERT_EQ(act(axis(), 282, 339), 0);
  for (int i = 0; i < 20 && man::axis_data(axis())->dbl.kind != 0; ++i) {
    step();
    drive.serve();
  }
  EXPECT_EQ(drive.par_ids(), (std::vector<uint16_t>{432, 1070, 1071}));
  EXPECT_EQ(record_[man::ncDBL_DONE], 1);
  // An error answer ends it with the error byte, never also done.
  std::memset(record_ + 4, 0, 3);
  drive.got.clear();
  drive.errors = {{1, 12}};
  ASSERT_EQ(act(axis(), 282, 339), 0);
  for (int i = 0; i < 20 && man::axis_data(axis())->dbl.kind != 0; ++i) {
    step();
    drive.serve();
  }
  EXPECT_EQ(drive.par_ids(), (std::vector<uint16_t>{432, 1070}));
  EXPECT_EQ(record_[man::ncDBL_ERROR], 1);
  EXPECT_EQ(record_[man::ncDBL_DONE], 0);
  ASSERT_EQ(fixtures::error_list(axis()).size(), 1u);
  EXPECT_EQ(fixtures::error_list(axis())[0].error, 12);
  EXPECT_TRUE(slot_free());
  EXPECT_EQ(module()->acyc.lock, 0);
}

TEST_F(ModuleObject, PowerlinkModuleSendsInTheCamTaskAndEndsInTheManagersStep) {
  const Bytes data(300, 9);
  MailboxDrive drive;
  drive.attach(module());
  module()->acyc.virtual_if = 0;  // counted as a POWERLINK module
  cam(data);
  ASSERT_EQ(act(axis(), 282, 339), 0);
  step();
  NcList* list = fx_.list();
  EXPECT_EQ(list->cam_parallel, 0x80);
  EXPECT_EQ(module()->cam_parallel, 0x80);
  EXPECT_EQ(list->cam_transfers[0], 1u);
  step();  // the manager's step leaves the segments to the task
  EXPECT_TRUE(drive.got.empty());
  EXPECT_EQ(man::axis_data(axis())->dbl.state, man::camSEND_FIRST);
}

// ---- the machine ----

TEST_F(ModuleObject, FullHighPriorityFifoGives32076) {
  fx_.list()->hprio_fifo->state |= 1;  // full
  ASSERT_EQ(act(axis(), 565, 339), 0);
  step();
  const std::vector<NcErrRecord> errors = fixtures::error_list(axis());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], (NcErrRecord{0, 32076, 0}));
  EXPECT_EQ(record_[man::ncDBL_ERROR], 1);
  EXPECT_EQ(man::axis_data(axis())->dbl.kind, 0);
  EXPECT_TRUE(slot_free());
}

TEST_F(ModuleObject, TwoPostingFailuresInARowLeaveTheObjectFree) {
  // No idle-task FIFO: every post fails.
  NcFifo* fifo = fx_.list()->hprio_fifo;
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(act(axis(), 565, 339), 0) << i;
    step();
    const std::vector<NcErrRecord> errors = fixtures::error_list(axis());
    ASSERT_EQ(errors.size(), static_cast<size_t>(i));
    EXPECT_EQ(errors.back().error, 32508);
    EXPECT_TRUE(slot_free());
    EXPECT_EQ(fx_.list()->hprio_posted, 0);
    // The record nobody was told of is taken back.
    EXPECT_EQ(fifo->rd_offset, fifo->wr_offset);
  }
  // An upload (idle message 15) fails the same way.
  ASSERT_EQ(act(axis(), 162, 265), 0);
  step();
  EXPECT_EQ(fixtures::error_list(axis()).size(), 3u);
  EXPECT_TRUE(slot_free());
}

TEST(ModuleObjectIdle, PostsOneMessage6AndStartsAWaitingUploadLater) {
  NcListFixture fx({FixtureModule{}});
  NcList* list = fx.list();
  NcModRecord* m = fx.module(0);
  NcObjRecord* axis = fx.object(0, ncAXIS, kChannel);
  NcObjRecord* vaxis = fx.object(0, ncV_AXIS, kChannel);
  NcObjRecord* M = fx.object(0, ncMODULE, kChannel);
  NcObjRecord* M0 = fx.object(0, ncMODULE, 0);
  uint8_t record[40] = {};
  static_cast<NcRequestRecord*>(axis->request)->data = record;
  static_cast<NcRequestRecord*>(fx.object(0, ncAXIS, 0)->request)->data = record;
  std::vector<NcIdleMsg> messages;
  fixtures::with_idle_fifo(list, [&] {
    // Two downloads of two channels: one message 6 for both.
    ASSERT_EQ(man::ncaction_hw_execute(axis, 565, 339, kOther), 0);
    ASSERT_EQ(man::ncaction_hw_execute(fx.object(0, ncAXIS, 0), 565, 339, kOther), 0);
    man::mod_command_execute(m, M);
    man::mod_command_execute(m, M0);
    EXPECT_EQ(M->hprio.step, 1);
    EXPECT_EQ(M0->hprio.step, 1);
    EXPECT_EQ(list->hprio_posted, 1);
    // The virtual axis's upload while the object is busy is recorded.
    ASSERT_EQ(man::ncaction_hw_execute(vaxis, 162, 338, kOther), 0);
    EXPECT_EQ(static_cast<NcModuleObj*>(M->user)->request, 0x0200);
    man::mod_command_execute(m, M);
    EXPECT_EQ(static_cast<NcModuleObj*>(M->user)->request, 0x0200);
    // The idle task ends the download: the upload starts in that cycle
    // and goes out as message 15.
    M->hprio.step = 2;
    man::mod_command_execute(m, M);
    EXPECT_EQ(record[man::ncDBL_ERROR], 0);
    EXPECT_EQ(static_cast<NcModuleObj*>(M->user)->request, 0);
    EXPECT_EQ(static_cast<NcModuleObj*>(M->user)->nc_obj368, vaxis);
    EXPECT_EQ(M->hprio.command, 606);
    EXPECT_EQ(M->hprio.step, 1);
    NcIdleMsg msg{};
    while (RtkReadFifo(list->msg_fifo, &msg, sizeof msg, 0) == 0) messages.push_back(msg);
  });
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].code, 6u);
  EXPECT_EQ(messages[1].code, 15u);
  EXPECT_EQ(messages[1].a2, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M)));
}

TEST(ModuleObjectIdle, APauseOfTheModulesCyclicDataHoldsTheFifoUntilItEnds) {
  // Module 0 pauses; module 1's record waits behind its record.
  NcListFixture fx({FixtureModule{}, FixtureModule{0x8001, 2, 0}});
  NcList* list = fx.list();
  NcModRecord* m = fx.module(0);
  NcModRecord* m2 = fx.module(1);
  NcObjRecord* M = fx.object(0, ncMODULE, kChannel);
  NcObjRecord* M2 = fx.object(1, ncMODULE, kChannel);
  uint8_t record[2][40] = {};  // no data: the downloads end in their checks
  static_cast<NcRequestRecord*>(fx.object(0, ncAXIS, kChannel)->request)->data = record[0];
  static_cast<NcRequestRecord*>(fx.object(1, ncAXIS, kChannel)->request)->data = record[1];
  std::vector<uint32_t> posted;
  fixtures::with_idle_fifo(list, [&] {
    auto drain_messages = [&] {
      NcIdleMsg msg{};
      while (RtkReadFifo(list->msg_fifo, &msg, sizeof msg, 0) == 0) posted.push_back(msg.code);
    };
    auto cycle = [&] {
      man::mod_command_execute(m, M);
      man::mod_command_execute(m2, M2);
    };
    NcFifo* fifo = list->hprio_fifo;
    // Which request pauses a module: the NcList's for a POWERLINK module,
    // its own for a simulated or drive-over-I/O module.
    struct Case {
      uint8_t virtual_if, list_flag, own_flag;
      bool paused;
    };
    for (const Case& c : {Case{0, 1, 0, true}, Case{0, 0, 1, false}, Case{1, 1, 0, false},
                          Case{1, 0, 1, true}}) {
      m->acyc.virtual_if = c.virtual_if;
      list->hprio_pause = c.list_flag;
      m->hprio_pause = c.own_flag;
      EXPECT_EQ(man::hprio_paused(list, m), c.paused) << int(c.virtual_if) << int(c.list_flag);
    }
    m->acyc.virtual_if = 1;
    m2->acyc.virtual_if = 1;
    m->hprio_pause = 1;
    list->hprio_pause = 0;
    ASSERT_EQ(man::ncaction_hw_execute(fx.object(0, ncAXIS, kChannel), 565, 339, kOther), 0);
    ASSERT_EQ(man::ncaction_hw_execute(fx.object(1, ncAXIS, kChannel), 565, 339, kOther), 0);
    cycle();
    ASSERT_EQ(M->hprio.step, 1);
    ASSERT_EQ(M2->hprio.step, 1);
    drain_messages();
    ASSERT_EQ(posted, (std::vector<uint32_t>{6}));
    // The idle task serves message 6 while module 0 pauses: both records
    // stay queued, and nothing is posted while the first one's module pauses.
    list->hprio_posted = 0;
    man::rzt_hprio_command_execute(list);
    EXPECT_NE(fifo->rd_offset, fifo->wr_offset);
    EXPECT_EQ(M->hprio.step, 1);
    EXPECT_EQ(M2->hprio.step, 1);
    cycle();
    cycle();
    drain_messages();
    EXPECT_EQ(posted.size(), 1u);
    // After the pause message 6 is posted again, once.
    m->hprio_pause = 0;
    cycle();
    cycle();
    drain_messages();
    EXPECT_EQ(posted, (std::vector<uint32_t>{6, 6}));
    list->hprio_posted = 0;
    man::rzt_hprio_command_execute(list);
    EXPECT_EQ(fifo->rd_offset, fifo->wr_offset);
    cycle();
    for (NcObjRecord* o : {M, M2}) EXPECT_EQ(o->hprio.pending, 0);
    EXPECT_EQ(record[0][man::ncDBL_ERROR], 1);  // the downloads' own error (no data)
    EXPECT_EQ(record[1][man::ncDBL_ERROR], 1);
  });
}

TEST_F(ModuleObject, IdleErrorIsEnteredIntoTheRequesterAndMarksItsRecord) {
  ASSERT_EQ(act(axis(), 565, 339), 0);
  mod()->hprio.step = 2;  // as the idle task leaves it
  user()->hprio_error = {544, 7402, 3};
  step();
  EXPECT_EQ(fixtures::error_list(axis()), (std::vector<NcErrRecord>{{544, 7402, 3}}));
  EXPECT_EQ(record_[man::ncDBL_ERROR], 1);
  EXPECT_EQ(user()->hprio_error, NcErrRecord{});
  EXPECT_TRUE(slot_free());
  // A warning is entered but marks nothing.
  std::memset(record_ + 4, 0, 3);
  ASSERT_EQ(act(axis(), 565, 339), 0);
  mod()->hprio.step = 2;
  user()->hprio_error = {544, 0x8000 | 3, 0};
  step();
  EXPECT_EQ(fixtures::error_list(axis()).size(), 2u);
  EXPECT_EQ(record_[man::ncDBL_ERROR], 0);
}

}  // namespace
