// The multi-axis trace's commands over several drives, seen through a
// recording acyclic request: the collection of the channel traces and its
// errors, the taking of each channel's module object, the configuration
// lists and start commands each drive gets, a start that fails part way,
// the status poll, the stop and an unknown command.
#include "nc_mutrc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "acyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "manager_boot.h"
#include "nc_datmod.h"
#include "nc_list_fixture.h"
#include "oz/fileio.h"
#include "oz/modstore.h"
#include "nc_mutrc_command.h"

namespace {

using namespace man;
using Bytes = std::vector<uint8_t>;

// One recorded request. The data bytes are copied out of the module's request buffer, so a later
// request through the same module cannot change what a test inspects.
struct Sent {
  uint8_t node;
  uint8_t channel;
  uint16_t par_id;
  Bytes data;
};

// The recorder's state lives in globals because the command code receives the recorder as a plain
// function address, which can carry no test object. The fixtures' constructors clear the request
// list and the failure hook, so nothing recorded in one test counts in the next.
std::vector<Sent> g_sent;
std::function<bool(const Sent&)> g_fail;       // answers an error when true
std::function<uint8_t(uint8_t node)> g_status;  // ParID 129 by node
uint32_t g_length[8] = {};                       // ParID 1100 by node
uint32_t g_offset[8] = {};                       // read position of the node's data block
Bytes g_block[8];                                // a node's data block; else data_byte

// Test pattern for block data, cut to eight bits: node 1 gives 37, 42, 47 and so on, node 2 starts
// at 74. Neighbouring bytes and the two nodes differ, so a lost, repeated or swapped segment shows
// up in a comparison.
uint8_t data_byte(uint8_t node, uint32_t at) { return static_cast<uint8_t>(node * 37 + at * 5); }

// Plays the drive for the acyclic requests of the code under test: it records the request, fills
// the response buffer and returns 0, or 1 with the error record filled in. A kind of 0 is treated
// as a read; other kinds get a cleared answer.
uint16_t drive(NcModRecord* module, NcErrRecord* error, uint16_t par_id, uint8_t kind,
               uint16_t length, uint16_t response_length, uint8_t, uint8_t channel, uint8_t) {
  const uint8_t* d = man::acyc_request_data(module);
  g_sent.push_back({module->node, channel, par_id, Bytes(d, d + length)});
  auto* answer = const_cast<uint8_t*>(man::acyc_response_data(module));
  // A read the recorder has no value for therefore answers 0, not what the previous request left
  // in the buffer.
  std::memset(answer, 0, 8);
  if (kind == 0 && par_id == 129 && g_status) answer[0] = g_status(module->node);
  // Keeps the index inside the eight-element arrays. The tests use nodes 1 to 6, so no two of them
  // share a slot.
  const uint8_t node = module->node & 7;
  if (kind == 0 && par_id == 1100) {
    moviq::put_u32le(answer, g_block[node].empty() ? g_length[node] : g_block[node].size());
    // Reading the length rewinds the block, which lets one test upload the same data twice and get
    // the same bytes.
    g_offset[node] = 0;
  }
  if (kind == 0 && (par_id == 1060 || par_id == 1061)) {
    // The read position outlives the call, so successive segments continue where the last one
    // ended, whichever of the two ParIDs fetches them. A 420-byte block comes as bytes 0 to 251
    // and then 252 to 419.
    for (uint32_t i = 0; i < response_length; ++i, ++g_offset[node]) {
      answer[i] = g_block[node].empty() ? data_byte(node, g_offset[node]) : g_block[node][g_offset[node]];
    }
  }
  // The hook is asked after the request is recorded, so a refused request still appears in the
  // list. Tests rely on this to see that a failing drive was addressed at all.
  if (g_fail && g_fail(g_sent.back())) {
    *error = NcErrRecord{par_id, 0x1234, 0};
    return 1;
  }
  return 0;
}

// Reads the float a drive was sent. The request must hold at least four bytes.
float f32(const Bytes& b) {
  float v = 0;
  std::memcpy(&v, b.data(), 4);
  return v;
}

// Node numbers start at 1 while the tests count modules from 0, so module index 2 is the drive
// recorded as node 3.
std::vector<fixtures::FixtureModule> drives(uint8_t n) {
  std::vector<fixtures::FixtureModule> m;
  for (uint8_t i = 1; i <= n; ++i) m.push_back({0x8001, i, 0});
  return m;
}

// Runs single trace commands against a list of drives without booting a manager. A test writes the
// trace's parameters straight into the user block, calls run() and then looks at the recorded
// requests, the work area and the module objects.
class TraceRun : public ::testing::Test {
 public:
  explicit TraceRun(uint8_t modules = 6) : fx_(drives(modules)), modules_(modules) {
    g_sent.clear();
    g_fail = nullptr;
    g_status = nullptr;
    obj_ = fx_.list()->trace_obj;
    t_ = static_cast<uint8_t*>(obj_->user);
    for (uint8_t m = 0; m < modules_; ++m) {
      // Marks three channels of each module as usable. A start refuses a channel whose module
      // object lacks this, as the test of channels that cannot be taken shows.
      for (uint16_t c = 0; c < 3; ++c) fx_.object(m, ncMODULE, c)->channel_exists = 1;
    }
    set_f32(ncMTRC_REC_TIME_AT, 0.5f);
    set_f32(ncMTRC_SAMPLE_TIME_AT, 0.001f);
  }
  void set_f32(uint32_t at, float v) { std::memcpy(t_ + at, &v, 4); }
  // Writes one data point entry. Entries are 8 bytes apart, with the object's address word first
  // and the ParID at byte 4, so point 3 lies 24 bytes after the first.
  void point(uint32_t i, const void* object, uint16_t par_id) {
    moviq::put_u32le(t_ + ncMTRC_POINTS_AT + 8 * i, moviq::address_word(object));
    moviq::put_u16le(t_ + ncMTRC_POINTS_AT + 8 * i + 4, par_id);
  }
  void trigger(const void* object, uint16_t par_id, uint8_t event, float threshold) {
    moviq::put_u32le(t_ + ncMTRC_TRIGGER_OBJ_AT, moviq::address_word(object));
    moviq::put_u16le(t_ + ncMTRC_TRIGGER_PAR_AT, par_id);
    t_[ncMTRC_TRIGGER_EVENT_AT] = event;
    set_f32(ncTRACE_THRESHOLD_AT, threshold);
  }
  MOVIQAXIS_typ* axis(size_t m, uint16_t channel = 0) { return fx_.axis(m, ncAXIS, channel); }
  NcObjRecord* module_obj(size_t m, uint16_t channel = 0) { return fx_.object(m, ncMODULE, channel); }
  NcModuleObj* mod_user(size_t m, uint16_t channel = 0) {
    return static_cast<NcModuleObj*>(module_obj(m, channel)->user);
  }
  // A channel counts as taken when its module object carries the multi-axis flag and its command
  // semaphore is held. Either one alone is not enough, so a semaphore held by someone else does
  // not count.
  bool taken(size_t m, uint16_t channel = 0) {
    return (mod_user(m, channel)->trace_flags & ncMTF_MULTI_AXIS) != 0 &&
           module_obj(m, channel)->cmd.semaphore != 0;
  }
  NcMultiAxTraceWork* work() { return trace_work(obj_->user); }
  // Executes one command to its end and returns the error it left. Step 1 marks the command as
  // pending, and the check for step 2 proves that the command was finished, also when it failed.
  NcErrRecord run(uint16_t command) {
    fixtures::queue_command(obj_, command, 0);
    obj_->cmd.step = 1;
    // Cleared first, so that the returned error can only come from this command.
    work()->cmd_error = {};
    man::rzt_mutrc_command_execute(fx_.list(), moviq::address_word(obj_),
                                   moviq::address_word(obj_->user), &drive);
    EXPECT_EQ(obj_->cmd.step, 2) << command;
    return work()->cmd_error;
  }
  // The requests node `node` got, as ParIDs.
  std::vector<uint16_t> par_ids(uint8_t node) const {
    std::vector<uint16_t> p;
    for (const Sent& s : g_sent) {
      if (s.node == node) p.push_back(s.par_id);
    }
    return p;
  }
  // Collects the data of one ParID in sending order over all channels of the node. With two traced
  // channels on a drive, index 0 belongs to the channel configured first.
  std::vector<Bytes> data_of(uint8_t node, uint16_t par_id) const {
    std::vector<Bytes> d;
    for (const Sent& s : g_sent) {
      if (s.node == node && s.par_id == par_id) d.push_back(s.data);
    }
    return d;
  }
  // Value of the last ParID 137 request to the node, 0 if there was none. The configuration writes
  // this ParID too, with 261, so a result of 261 after a start means configured but not started.
  uint16_t start_command(uint8_t node) const {
    const auto d = data_of(node, 137);
    return d.empty() ? 0 : moviq::get_u16le(d.back().data());
  }
  // Stricter than the negation of taken(): the trace state must be 0 as well, so a channel
  // released with a leftover state is noticed.
  bool none_taken() {
    for (uint8_t m = 0; m < modules_; ++m) {
      for (uint16_t c = 0; c < 3; ++c) {
        if (taken(m, c) || mod_user(m, c)->trace_state != 0) return false;
      }
    }
    return true;
  }

  fixtures::NcListFixture fx_;
  uint8_t modules_;
  NcObjRecord* obj_ = nullptr;
  uint8_t* t_ = nullptr;
};

TEST_F(TraceRun, CollectionErrorsComeBeforeAnyDriveIsTouchedAndGiveEverythingBack) {
  struct Case {
    const char* what;
    std::function<void(TraceRun&)> setup;
    NcErrRecord error;
  };
  // Valid memory that belongs to no object in the list, so its address has to be rejected by
  // lookup.
  uint8_t stray[16] = {};
  const Case cases[] = {
      {"eleven points on one channel",
       [](TraceRun& f) {
         f.trigger(f.axis(1), 111, 40, 1.0f);
         // Points 0 to 10 fall on one channel, which holds ten. The error's info is the index of
         // the first point that no longer fits, 10.
         for (uint32_t i = 0; i < 11; ++i) f.point(i, f.axis(0), static_cast<uint16_t>(200 + i));
       },
       {0, 32269, 10}},
      {"a trigger object that is no object",
       [&](TraceRun& f) {
         f.trigger(stray, 111, 40, 1.0f);
         f.point(0, f.axis(0), 200);
       },
       {0, 32261, 0}},
      {"a data point that is no object",
       [&](TraceRun& f) {
         f.point(0, f.axis(0), 200);
         f.point(3, stray, 0);  // invalid even without a ParID
       },
       {0, 32262, 3}},
      {"no data point", [](TraceRun& f) { f.trigger(f.axis(1), 111, 40, 1.0f); }, {0, 32260, 0}},
      {"points without ParID", [](TraceRun& f) { f.point(5, f.axis(0), 0); }, {0, 32260, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so the trigger and the points of the previous case have to go
    // before the next one is set up.
    std::memset(t_ + ncMTRC_TRIGGER_OBJ_AT, 0, 16);
    std::memset(t_ + ncMTRC_POINTS_AT, 0, 8 * ncMTRC_POINTS);
    g_sent.clear();
    c.setup(*this);
    const NcErrRecord e = run(man::ncMTRCCMD_START);
    EXPECT_EQ(e.error, c.error.error);
    EXPECT_EQ(e.info, c.error.info);
    // An error found while collecting must come before the first request, so no drive is left half
    // configured.
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(none_taken());
    EXPECT_EQ(work()->request & ncMTRC_REQ_POLL, 0);
  }
}

TEST_F(TraceRun, AChannelThatCannotBeTakenFailsWithTheTriggersOrThePointsError) {
  struct Case {
    const char* what;
    std::function<void(NcObjRecord*)> block;
    // Each reason has a pair of error numbers. A channel that is not usable gives 32263 when it is
    // the trigger's and 32264 when it is a point's.
    uint16_t trigger_error;  // the point's is one higher
  };
  const Case cases[] = {
      {"channel not usable", [](NcObjRecord* M) { M->channel_exists = 0; }, 32263},
      {"trace already active", [](NcObjRecord* M) { static_cast<NcModuleObj*>(M->user)->trace_state = 2; }, 32265},
      {"command semaphore held", [](NcObjRecord* M) { M->cmd.semaphore = 1; }, 32267},
  };
  for (const Case& c : cases) {
    for (const bool on_trigger : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (on_trigger ? " (trigger)" : " (point)"));
      std::memset(t_ + ncMTRC_POINTS_AT, 0, 8 * ncMTRC_POINTS);
      // The trigger, on module 2, and point 0, on module 0, use channels of their own, so a
      // refusal of one channel can leave others already taken. That is what the last check of the
      // loop is about.
      trigger(axis(2), 111, 40, 1.0f);
      point(0, axis(0), 200);
      point(4, axis(1, 1), 201);  // the blocked channel for a point
      NcObjRecord* M = on_trigger ? module_obj(2) : module_obj(1, 1);
      c.block(M);
      g_sent.clear();
      const NcErrRecord e = run(man::ncMTRCCMD_START);
      EXPECT_EQ(e.error, on_trigger ? c.trigger_error : c.trigger_error + 1);
      // For a point the info names its index in the point list, here 4, not its position among the
      // points in use.
      EXPECT_EQ(e.info, on_trigger ? 0u : 4u);
      EXPECT_TRUE(g_sent.empty());
      // Undo the block; what was taken before the failure is free again.
      M->channel_exists = 1;
      M->cmd.semaphore = 0;
      // none_taken() also demands a trace state of 0, so the 2 planted by the second case must be
      // removed before the check.
      static_cast<NcModuleObj*>(M->user)->trace_state = 0;
      EXPECT_TRUE(none_taken());
    }
  }
}

TEST_F(TraceRun, PointsOnTheTriggersObjectAloneGiveOneEntryStartedWith280) {
  trigger(axis(0), 111, 44, 2.5f);
  point(0, axis(0), 200);
  // An axis object and the module object of the same channel lead to one channel entry, so both
  // points end up in one list.
  point(7, module_obj(0), 201);  // the module object of the same channel
  ASSERT_EQ(run(man::ncMTRCCMD_START).error, 0);
  // The trigger's channel is kept apart from the entries. With no other channel traced the entry
  // count is 0, although a drive is configured and started.
  EXPECT_EQ(work()->entry_count, 0);
  EXPECT_EQ(work()->trigger.point_count, 2);
  EXPECT_EQ(work()->trigger.first_point, 0);
  // The full sequence for one channel with two points: ParIDs 140 and 135 go out once per point
  // and a third time to close the list. The 137 at the front belongs to the configuration, the one
  // at the end is the start.
  const std::vector<uint16_t> expected = {137, 140, 135, 140, 135, 140, 135, 131, 132,
                                          133, 134, 141, 142, 143, 1062, 137};
  EXPECT_EQ(par_ids(1), expected);
  EXPECT_EQ(start_command(1), 280);
  EXPECT_EQ(moviq::get_u16le(data_of(1, 131)[0].data()), 111);
  EXPECT_EQ(data_of(1, 132)[0], Bytes{44});
  EXPECT_EQ(f32(data_of(1, 133)[0]), 2.5f);
  EXPECT_TRUE(taken(0));
  EXPECT_EQ(mod_user(0)->trace_state, 20);
  EXPECT_NE(work()->request & ncMTRC_REQ_POLL, 0);
  EXPECT_EQ(work()->net_command, man::ncMTRC_NET_START);
}

TEST_F(TraceRun, ConfigurationListsDelaysAndStartCommandsPerDrive) {
  set_f32(ncMTRC_DELAY_AT, 0.01f);
  // A negative network delay is added to the delay of the drives without the trigger: 0.01 +
  // (-0.002) gives them 0.008, while the trigger's drive keeps 0.01.
  set_f32(ncMTRC_NET_DELAY_AT, -0.002f);
  trigger(axis(1), 111, 40, 1.0f);
  point(0, axis(0), 200);
  point(1, axis(1), 300);  // the trigger's channel
  // Another channel of the same drive forms an entry of its own. Point 3 returns to channel 0 and
  // must join point 0 there, although other points lie between them.
  point(2, axis(0, 2), 202);
  point(3, axis(0), 201);
  ASSERT_EQ(run(man::ncMTRCCMD_START).error, 0);
  ASSERT_EQ(work()->entry_count, 2);
  // Blocks in entry order, the trigger's last.
  std::vector<uint8_t> order;
  for (const Sent& s : g_sent) {
    // Folds consecutive requests to one channel into a single number, node times ten plus channel,
    // so node 1 channel 2 becomes 12.
    if (order.empty() || order.back() != s.channel + 10 * s.node) order.push_back(s.channel + 10 * s.node);
  }
  // The sequence appears twice because the channels are first all configured and then all started.
  // The trigger's channel comes last in both rounds, so the other drives are already running when
  // it is started.
  EXPECT_EQ(order, (std::vector<uint8_t>{10, 12, 20, 10, 12, 20}));
  // Node 1 channel 0: its two points, then count and 0.
  std::vector<Bytes> par135, index140;
  for (const Sent& s : g_sent) {
    if (s.node != 1 || s.channel != 0) continue;
    if (s.par_id == 135) par135.push_back(s.data);
    if (s.par_id == 140) index140.push_back(s.data);
  }
  ASSERT_EQ(par135.size(), 3u);
  EXPECT_EQ(moviq::get_u16le(par135[0].data()), 200);
  EXPECT_EQ(moviq::get_u16le(par135[1].data()), 201);
  EXPECT_EQ(moviq::get_u16le(par135[2].data()), 0);
  // In the closing pair ParID 140 carries the number of points, 2, and ParID 135 carries 0.
  EXPECT_EQ(moviq::get_u16le(index140[2].data()), 2);
  // Delays: the trigger's drive the delay, the others with the network delay.
  EXPECT_FLOAT_EQ(f32(data_of(2, 143)[0]), 0.01f);
  EXPECT_FLOAT_EQ(f32(data_of(1, 143)[0]), 0.008f);
  // The second value is the one sent to channel 2 of the same drive.
  EXPECT_FLOAT_EQ(f32(data_of(1, 143)[1]), 0.008f);
  // Only the trigger's drive triggers on its own.
  EXPECT_EQ(moviq::get_u16le(data_of(1, 131)[0].data()), 0);
  // The drives without the trigger get neither trigger ParID nor trigger event. They are started
  // with 289, where the trigger's drive gets 280.
  EXPECT_EQ(data_of(1, 132)[0], Bytes{0});
  EXPECT_EQ(moviq::get_u16le(data_of(2, 131)[0].data()), 111);
  EXPECT_EQ(start_command(1), 289);
  EXPECT_EQ(start_command(2), 280);
  EXPECT_TRUE(taken(0) && taken(0, 2) && taken(1));
}

TEST_F(TraceRun, APositiveNetworkDelayLeavesTheDelaysAndStartsTheTriggerWith289) {
  set_f32(ncMTRC_DELAY_AT, 0.01f);
  // Unlike a negative one, a positive network delay is not added: node 1 is sent 0.01, not 0.012.
  // The difference shows in the trigger's start command, which becomes 289 like that of the
  // others.
  set_f32(ncMTRC_NET_DELAY_AT, 0.002f);
  trigger(axis(1), 111, 40, 1.0f);
  point(0, axis(0), 200);
  ASSERT_EQ(run(man::ncMTRCCMD_START).error, 0);
  EXPECT_FLOAT_EQ(f32(data_of(1, 143)[0]), 0.01f);
  EXPECT_EQ(start_command(1), 289);
  EXPECT_EQ(start_command(2), 289);
}

TEST_F(TraceRun, AFailedConfigurationGivesEveryChannelBack) {
  trigger(axis(2), 111, 40, 1.0f);
  point(0, axis(0), 200);
  point(1, axis(1), 201);
  // Fails late in the configuration of the second drive, when the first is fully configured and
  // the trigger's has not had its turn.
  g_fail = [](const Sent& s) { return s.node == 2 && s.par_id == 142; };
  EXPECT_EQ(run(man::ncMTRCCMD_START).error, 0x1234);
  EXPECT_TRUE(none_taken());
  EXPECT_EQ(start_command(1), 261);  // configured, never started
  EXPECT_EQ(work()->request & ncMTRC_REQ_POLL, 0);
}

TEST_F(TraceRun, AStartFailingOnTheThirdDriveKeepsTheFirstTwoPolledUntilTheyFinish) {
  trigger(axis(5), 111, 40, 1.0f);
  for (uint8_t m = 0; m < 5; ++m) point(m, axis(m), static_cast<uint16_t>(200 + m));
  // Matches the start value as well as the ParID. The configuration also writes 137, and failing
  // there would end the command before any drive is started.
  g_fail = [](const Sent& s) {
    return s.node == 3 && s.par_id == 137 && moviq::get_u16le(s.data.data()) == 289;
  };
  EXPECT_EQ(run(man::ncMTRCCMD_START).error, 0x1234);
  // Two drives are already recording when the third refuses. They stay taken and polled, because
  // their channels may be given back only once their status says they have finished.
  EXPECT_TRUE(taken(0));
  EXPECT_TRUE(taken(1));
  // Module 2 is the drive that refused, modules 3 to 5 were configured but not reached by the
  // start round. None of them records, so they are released at once.
  for (uint8_t m = 2; m < 6; ++m) {
    EXPECT_FALSE(taken(m)) << int(m);
    EXPECT_EQ(mod_user(m)->trace_state, 0) << int(m);
  }
  EXPECT_EQ(start_command(4), 261);  // never started
  EXPECT_EQ(start_command(6), 261);
  EXPECT_NE(work()->request & ncMTRC_REQ_POLL, 0);
  EXPECT_EQ(work()->poll_countdown, ncMTRC_POLL_CYCLES);

  // The poll reads only the started drives; a finished one is given back
  // with its status kept.
  g_fail = nullptr;
  // Status 1 means finished and gives the channel back. Node 1 reports 5, which keeps its channel
  // taken.
  g_status = [](uint8_t node) { return node == 1 ? 5 : 1; };
  g_sent.clear();
  EXPECT_EQ(run(man::ncMTRCCMD_STATUS).error, 0);
  EXPECT_EQ(par_ids(1), std::vector<uint16_t>{129});
  EXPECT_EQ(par_ids(2), std::vector<uint16_t>{129});
  EXPECT_TRUE(par_ids(3).empty());
  EXPECT_TRUE(taken(0));
  EXPECT_FALSE(taken(1));
  EXPECT_EQ(mod_user(1)->trace_state, 1);
  // The trace as a whole shows the state of the drive still taken, not that of the one just
  // finished.
  EXPECT_EQ(static_cast<NcMultiAxTraceObj*>(obj_->user)->trace_state, 5);
  EXPECT_NE(work()->request & ncMTRC_REQ_POLL, 0);

  // A failed read gives the channel back too; with none left the poll ends.
  g_fail = [](const Sent&) { return true; };
  run(man::ncMTRCCMD_STATUS);
  EXPECT_FALSE(taken(0));
  EXPECT_EQ(static_cast<NcMultiAxTraceObj*>(obj_->user)->trace_state, 0);
  EXPECT_EQ(work()->request & ncMTRC_REQ_POLL, 0);
  EXPECT_EQ(work()->net_command, man::ncMTRC_NET_RESET);
}

TEST_F(TraceRun, StopWritesToEveryTakenChannelAndGivesBackThoseThatFail) {
  trigger(axis(2), 111, 40, 1.0f);
  point(0, axis(0), 200);
  point(1, axis(1), 201);
  ASSERT_EQ(run(man::ncMTRCCMD_START).error, 0);
  g_sent.clear();
  // Node 2 is addressed between the other two, so the test would notice a stop that ends at the
  // first error.
  g_fail = [](const Sent& s) { return s.node == 2; };
  run(man::ncMTRCCMD_STOP);
  for (uint8_t node : {1, 2, 3}) EXPECT_EQ(start_command(node), 261) << int(node);
  // A successful stop does not release the channel. It stays taken after the command, as does the
  // trigger's.
  EXPECT_TRUE(taken(0));
  EXPECT_FALSE(taken(1));
  EXPECT_TRUE(taken(2));
}

TEST_F(TraceRun, AnUnknownCommandIsRefusedAndARefusalEntersItsNumber) {
  for (uint16_t c : {602, 612}) EXPECT_EQ(run(c), (NcErrRecord{0, 10723, c})) << c;
  // Queued by hand because run() passes 0 as the argument, and this command takes the error number
  // to enter, 32049, from there.
  fixtures::queue_command(obj_, man::ncMTRCCMD_REFUSED, 32049);
  man::rzt_mutrc_command_execute(fx_.list(), moviq::address_word(obj_),
                                 moviq::address_word(obj_->user), &drive);
  EXPECT_EQ(work()->cmd_error.error, 32049);
  EXPECT_TRUE(g_sent.empty());
}

// The upload in a booted controller (two drives on "IF1"), its data read
// from the recording drive and saved as a data module or a ".bin" file.
class TraceUpload : public ::testing::Test {
 public:
  // Boots a whole manager, since saving needs its data modules and file functions, and prepares a
  // trace over both drives that a test can upload directly or start first.
  TraceUpload() : boot_(fixtures::default_manager_setup()) {
    boot_.boot();
    g_sent.clear();
    g_fail = nullptr;
    // A drive with length 0 adds no block to the save, so each test sets just the lengths it
    // needs.
    std::memset(g_length, 0, sizeof g_length);
    for (Bytes& b : g_block) b.clear();
    obj_ = list()->trace_obj;
    t_ = static_cast<NcMultiAxTraceObj*>(obj_->user);
    // Three points on node 1, the trigger and one point on node 2.
    auto* b = reinterpret_cast<uint8_t*>(t_);
    for (uint32_t i = 0; i < 3; ++i) set_point(b, i, axis(0), static_cast<uint16_t>(200 + i));
    set_point(b, 3, axis(1), 300);
    moviq::put_u32le(b + ncMTRC_TRIGGER_OBJ_AT, moviq::address_word(axis(1)));
    moviq::put_u16le(b + ncMTRC_TRIGGER_PAR_AT, 111);
    b[ncMTRC_TRIGGER_EVENT_AT] = 40;
    std::strcpy(t_->save_name, "mtrc");
    std::strcpy(t_->save_device, "C:");
  }
  static void set_point(uint8_t* b, uint32_t i, const void* object, uint16_t par_id) {
    moviq::put_u32le(b + ncMTRC_POINTS_AT + 8 * i, moviq::address_word(object));
    moviq::put_u16le(b + ncMTRC_POINTS_AT + 8 * i + 4, par_id);
  }
  NcList* list() { return boot_.list(); }
  void* axis(size_t module) {
    NcModRecord* m = list()->first_module;
    for (size_t i = 0; i < module; ++i) m = m->next;
    // The first object of a module record is its axis on channel 0. The trace's points take the
    // address of the user data, not that of the object record.
    return m->first_object[0].user;
  }
  // The channel module objects can be taken (no drive answers the boot here).
  void channels_ready() {
    for (NcModRecord* m = list()->first_module; m != nullptr; m = m->next) {
      // Entry 6 of a module's objects is the module object, the one a start takes.
      m->first_object[6].channel_exists = 1;
      m->first_object[6].cmd.semaphore = 0;
    }
  }
  // Runs a command and returns just its error number, for tests that go through start and status
  // polls before the upload.
  uint16_t command(uint16_t c) {
    fixtures::queue_command(obj_, c, 0);
    man::rzt_mutrc_command_execute(list(), moviq::address_word(obj_), moviq::address_word(t_),
                                   &drive);
    return trace_work(t_)->cmd_error.error;
  }
  NcErrRecord upload() {
    fixtures::queue_command(obj_, man::ncMTRCCMD_UPLOAD, 0);
    man::rzt_mutrc_command_execute(list(), moviq::address_word(obj_), moviq::address_word(t_),
                                   &drive);
    EXPECT_EQ(obj_->cmd.step, 2);
    return trace_work(t_)->cmd_error;
  }
  // The saved image of the two blocks as the drives sent them.
  static Bytes expected_blocks() {
    Bytes d;
    for (uint8_t node : {1, 2}) {
      // Regenerates the recorder's pattern from the lengths, so it matches only while no explicit
      // block is set for the node.
      for (uint32_t i = 0; i < g_length[node]; ++i) d.push_back(data_byte(node, i));
    }
    return d;
  }
  struct Module {
    uint16_t result;
    NcErrRecord error;
    const uint8_t* module;
    Bytes data;
  };
  // Looks a data module up by name and type and copies its data. On failure the result is not 0,
  // the error is filled in and the data stay empty.
  Module module_named(const char* name, uint8_t type) {
    Module m{};
    uint32_t memory_type = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    m.result = man::nc_get_datobj_data(list(), &m.error, name, man::ncDATOBJ_MODULE, nullptr,
                                       nullptr, type, &m.module, &memory_type, &data, &length);
    if (m.result == 0) m.data.assign(data, data + length);
    return m;
  }

  fixtures::ManagerBoot boot_;
  NcObjRecord* obj_ = nullptr;
  NcMultiAxTraceObj* t_ = nullptr;
};

TEST_F(TraceUpload, TwoDrivesGiveTheHeaderTheirNamesAndTheirBlocksInOrder) {
  ASSERT_NE(list(), nullptr);
  g_length[1] = 60 + 3 * 4 * 30;  // 420 bytes: a 252-byte segment and the rest
  // A block that fits one segment exactly is read with the closing ParID 1061 alone. No 1060 comes
  // before it and no empty segment after it.
  g_length[2] = 60 + 4 * 48;      // 252 bytes: one last segment
  ASSERT_EQ(upload().error, 0);
  // Lengths of every block first, then the segments, the trigger's last.
  std::vector<std::pair<uint8_t, uint16_t>> seen;
  for (const Sent& s : g_sent) seen.emplace_back(s.node, s.par_id);
  const std::vector<std::pair<uint8_t, uint16_t>> order = {
      {1, 1062}, {1, 1100}, {2, 1062}, {2, 1100}, {1, 1060}, {1, 1061}, {2, 1061}};
  EXPECT_EQ(seen, order);
  EXPECT_EQ(t_->save_done, 1);
  EXPECT_EQ(t_->save_error, 0);
  EXPECT_NE(t_->save_request, 0u);

  const Module m = module_named("mtrc", 31);
  ASSERT_EQ(m.result, 0) << m.error.error;
  // The header takes 48 bytes plus 48 for the name of each drive, 48 + 2 * 48 = 144, which is also
  // the value stored at byte 18. The blocks follow without gaps.
  ASSERT_EQ(m.data.size(), 144u + 420u + 252u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data.data())), "MTrcBinDat01");
  EXPECT_EQ(moviq::get_u16le(m.data.data() + 16), 0x8000);
  EXPECT_EQ(moviq::get_u16le(m.data.data() + 18), 144);
  EXPECT_EQ(moviq::get_u16le(m.data.data() + 20), list()->man_version);
  EXPECT_EQ(moviq::get_u16le(m.data.data() + 22), 2);
  EXPECT_EQ(moviq::get_u16le(m.data.data() + 24), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data.data() + 48)), "IF1.ST1_Axis1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data.data() + 96)), "IF1.ST2_Axis1");
  EXPECT_EQ(Bytes(m.data.begin() + 144, m.data.end()), expected_blocks());
  EXPECT_EQ(m.module[man::ncDATMOD_INFO], 31);
  EXPECT_EQ(m.module[man::ncDATMOD_INFO + 1], 0x80);
  // The version is stored high byte first in the module's info part, but low byte first in the
  // data header checked above.
  EXPECT_EQ(moviq::get_u16be(m.module + man::ncDATMOD_INFO + 8), list()->man_version);

  // The same as a ".bin" file.
  t_->save_kind = 1;
  // The upload reads the drives again. The length request has rewound their blocks, so the file
  // can be compared with the module byte for byte.
  ASSERT_EQ(upload().error, 0);
  std::ifstream in(oz::file_device_folder("C:") + "/mtrc.bin", std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(file, m.data);
}

TEST_F(TraceUpload, TheLastStatusPollOfATraceStartedWithUploadSavesIt) {
  ASSERT_NE(list(), nullptr);
  channels_ready();
  ASSERT_EQ(command(man::ncMTRCCMD_START), 0);
  // With this flag set, the status poll that finds the last drive finished runs the upload itself,
  // and the flag is cleared again.
  list()->mtrace_upload_at_end = 1;
  g_length[1] = 80;
  g_length[2] = 64;
  g_status = [](uint8_t node) { return node == 1 ? 1 : 2; };
  ASSERT_EQ(command(man::ncMTRCCMD_STATUS), 0);
  EXPECT_EQ(t_->save_done, 0);  // node 2 still records
  g_status = [](uint8_t) { return 1; };
  ASSERT_EQ(command(man::ncMTRCCMD_STATUS), 0);
  EXPECT_EQ(list()->mtrace_upload_at_end, 0);
  EXPECT_EQ(t_->save_done, 1);
  const Module m = module_named("mtrc", 31);
  ASSERT_EQ(m.result, 0) << m.error.error;
  EXPECT_EQ(Bytes(m.data.begin() + 144, m.data.end()), expected_blocks());
}

// The file library's writes and closes as the manager makes them, and
// the data-module writes; each fails from the given call on when set.
struct Writes {
  std::vector<uint32_t> file_lengths;
  std::vector<uint32_t> closed;
  uint32_t module_writes = 0;
  uint32_t fail_file_write = 0;    // 1-based call that fails, 0 none
  uint32_t fail_module_write = 0;
};
Writes g_writes;

uint16_t counted_file_write(uint32_t ident, uint32_t offset, const void* data, uint32_t length) {
  g_writes.file_lengths.push_back(length);
  // The length was pushed just before, so the list's size is the number of this call counted from
  // 1. With 2 set, the first write passes and all from the second on fail.
  if (g_writes.fail_file_write != 0 && g_writes.file_lengths.size() >= g_writes.fail_file_write) {
    return FILE_ERR_IO;
  }
  return FileWrite(ident, offset, data, length);
}
uint16_t counted_file_close(uint32_t ident) {
  g_writes.closed.push_back(ident);
  return FileClose(ident);
}
uint16_t counted_module_write(uint32_t ident, uint32_t offset, const void* data, uint32_t length) {
  // Calls are counted only while a failure is set, because the left side ends the condition early.
  // With 3 set, two writes go through and the third fails.
  if (g_writes.fail_module_write != 0 && ++g_writes.module_writes >= g_writes.fail_module_write) {
    return NCDA_ERR_RANGE;
  }
  return ncda_wr(ident, offset, data, length);
}

// Puts the counting functions into the manager's function table and starts the counts afresh. They
// pass calls on to the real ones, so what is saved can still be read back.
void count_writes(NcList* list) {
  g_writes = Writes{};
  list->file_functions.FileWrite = &counted_file_write;
  list->file_functions.FileClose = &counted_file_close;
  list->ncda_wr = &counted_module_write;
}

TEST_F(TraceUpload, ASaveLargerThanTheWriteBufferGivesTheSameBytesAsDataModuleAndFile) {
  ASSERT_NE(list(), nullptr);
  count_writes(list());
  g_length[1] = 30000;
  g_length[2] = 15000;  // ends in a short segment
  const uint32_t size = 144 + 30000 + 15000;
  ASSERT_EQ(upload().error, 0);
  const Module m = module_named("mtrc", 31);
  ASSERT_EQ(m.result, 0) << m.error.error;
  ASSERT_EQ(m.data.size(), size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data.data())), "MTrcBinDat01");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data.data() + 96)), "IF1.ST2_Axis1");
  EXPECT_EQ(Bytes(m.data.begin() + 144, m.data.end()), expected_blocks());
  // Written in place, the module is still a valid image.
  EXPECT_EQ(MO_chk_checksum(const_cast<uint8_t*>(m.module), 0), RTK_OK);

  t_->save_kind = 1;
  ASSERT_EQ(upload().error, 0);
  std::ifstream in(oz::file_device_folder("C:") + "/mtrc.bin", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), m.data);
  // Gathered into pieces of at most the buffer's 20,000 bytes.
  uint32_t sum = 0;
  for (uint32_t n : g_writes.file_lengths) {
    EXPECT_LE(n, 20000u);
    sum += n;
  }
  EXPECT_EQ(sum, size);
  // 45,144 bytes need at least three pieces of 20,000, so exactly three writes prove that the
  // small segments are gathered and not written one by one.
  EXPECT_EQ(g_writes.file_lengths.size(), 3u);
  EXPECT_EQ(g_writes.closed.size(), 1u);
}

TEST_F(TraceUpload, AWriteFailingPartWayEndsTheSaveWithNothingReportedAndTheTraceFree) {
  ASSERT_NE(list(), nullptr);
  struct Case {
    const char* what;
    int16_t kind;
    uint16_t format;
    uint32_t fail_module_write;
    uint32_t fail_file_write;
    bool fail_segment;  // the drive refuses its third segment
    NcErrRecord error;
    // The data module case expects 0, since it opens no file. In the other cases the file is
    // already open when the error comes, so it must be closed once.
    size_t closes;  // of an open file
  };
  const Case cases[] = {
      {"data module", 0, 0, 3, 0, false, {0, 32417, NCDA_ERR_RANGE}, 0},
      {".bin file", 1, 0, 0, 2, false, {0, 32407, FILE_ERR_IO}, 1},
      {".csv file", 1, 1, 0, 1, false, {0, 32407, FILE_ERR_IO}, 1},
      {"drive", 1, 0, 0, 0, true, {1060, 0x1234, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    channels_ready();
    // Removes what an earlier case left behind, so each case starts without a target file.
    for (const char* file : {"/mtrc.bin", "/mtrc.csv"}) {
      std::remove((oz::file_device_folder("C:") + file).c_str());
    }
    count_writes(list());
    g_writes.fail_module_write = c.fail_module_write;
    g_writes.fail_file_write = c.fail_file_write;
    t_->save_kind = c.kind;
    t_->save_format = c.format;
    ASSERT_EQ(command(man::ncMTRCCMD_START), 0);
    // The owner is stored as channel plus one, which leaves 0 to mean that the manager's trace is
    // free.
    list()->mtrace_owner = static_cast<uint8_t>(obj_->channel + 1);
    list()->mtrace_upload_at_end = 1;
    g_length[1] = 45000;  // three buffers' worth
    g_length[2] = 64;
    int segments = 0;
    // Refuses the third segment read, in the middle of the block. The lambda refers to locals of
    // this loop pass, so it has to be removed from the global hook before the pass ends.
    g_fail = [&](const Sent& s) { return c.fail_segment && s.par_id == 1060 && ++segments == 3; };
    // Both drives report finished at once, so the single status command below runs on into the
    // upload and its failure.
    g_status = [](uint8_t) { return 1; };
    command(man::ncMTRCCMD_STATUS);
    g_fail = nullptr;
    EXPECT_EQ(trace_work(t_)->cmd_error, c.error);
    EXPECT_EQ(t_->save_error, 1);
    EXPECT_EQ(t_->save_done, 0);
    EXPECT_EQ(t_->save_request, 0u);
    EXPECT_EQ(g_writes.closed.size(), c.closes);  // an open file is closed
    // The end of the command enters the error and frees the manager's trace.
    man::mutrc_obj_command_execute(list(), obj_);
    EXPECT_EQ(list()->mtrace_owner, 0);
    EXPECT_EQ(obj_->cmd.semaphore, 0);
    const std::vector<NcErrRecord> errors = fixtures::error_list(obj_);
    ASSERT_FALSE(errors.empty());
    // The object's error list is not cleared between the cases, so the newest entry is the one to
    // compare.
    EXPECT_EQ(errors.back(), c.error);
    for (NcModRecord* m = list()->first_module; m != nullptr; m = m->next) {
      const auto* u = static_cast<NcModuleObj*>(m->first_object[6].user);
      EXPECT_EQ(u->trace_flags & ncMTF_MULTI_AXIS, 0);
    }
  }
}

// A drive's trace data block: count, sampling time, start stamp, ring
// offset, channels {ParID, type}, then the samples.
struct DriveBlock {
  uint32_t count;
  float sampling;
  uint32_t start_us;
  uint32_t ring;
  std::vector<std::pair<uint16_t, uint8_t>> channels;
  Bytes samples;
  Bytes bytes() const {
    // The header is 60 bytes, zeroed here. Channel entries of 4 bytes start at byte 20, which
    // leaves room for ten.
    Bytes b(60);
    moviq::put_u32le(b.data(), count);
    std::memcpy(b.data() + 4, &sampling, 4);
    moviq::put_u32le(b.data() + 12, start_us);
    moviq::put_u32le(b.data() + 16, ring);
    for (size_t c = 0; c < channels.size(); ++c) {
      moviq::put_u16le(b.data() + 20 + 4 * c, channels[c].first);
      b[20 + 4 * c + 2] = channels[c].second;
    }
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
  }
};

void add_u32(Bytes& b, uint32_t v) {
  uint8_t x[4];
  moviq::put_u32le(x, v);
  b.insert(b.end(), x, x + 4);
}
void add_f32(Bytes& b, float v) {
  uint32_t x = 0;
  std::memcpy(&x, &v, 4);
  add_u32(b, x);
}
void add_f64(Bytes& b, double v) {
  uint8_t x[8];
  std::memcpy(x, &v, 8);
  b.insert(b.end(), x, x + 8);
}

std::string printed16(double v) {
  // Large enough for the biggest value used: 1e300 has 301 digits before the point, and with the
  // point, 16 decimals and the terminator it needs 319 characters.
  char text[400];
  std::snprintf(text, sizeof text, "%.16f", v);
  return text;
}

// Splits at CR LF and drops the line ends. Text after the last line end is not returned but fails
// the check below. An empty text gives no lines, so callers check the count.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  EXPECT_EQ(at, text.size());  // every line ends with CR LF
  return lines;
}

// The lines of a saved file of device "C:".
std::vector<std::string> file_lines(const std::string& name) {
  std::ifstream in(oz::file_device_folder("C:") + "/" + name, std::ios::binary);
  return lines_of(std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(TraceUpload, ChartDataAlignsTheDrivesTimeAxesAndBlanksEndedBlocks) {
  ASSERT_NE(list(), nullptr);
  // Node 1: a float, a double and a signed channel, three samples (and a
  // fourth the block's length does not hold), ring offset one row.
  DriveBlock one{4, 0.001f, 1000000, 16, {{200, 8}, {201, 17}, {202, 1}}, {}};
  const double big = 1e300;  // printed with 301 digits before the point
  // Samples are stored row by row, one value per channel. A row here takes 4 + 8 + 4 = 16 bytes,
  // and the 48 bytes make three rows, whatever the count in the header says.
  for (int k = 0; k < 3; ++k) {
    add_f32(one.samples, 1.5f + k);
    add_f64(one.samples, k == 1 ? big : -0.25);
    add_u32(one.samples, static_cast<uint32_t>(-7 - k));
  }
  // Node 2 (the trigger's): an unsigned channel, two samples, ring offset
  // two rows; its start is the reference.
  DriveBlock two{2, 0.002f, 1000500, 8, {{300, 5}}, {}};
  add_u32(two.samples, 4000000000u);
  add_u32(two.samples, 1);
  g_block[1] = one.bytes();
  g_block[2] = two.bytes();
  t_->save_kind = 1;
  t_->save_format = 1;
  ASSERT_EQ(upload().error, 0);
  const std::vector<std::string> csv = file_lines("mtrc.csv");
  // One title line for each of the four channels, then as many rows as the longest block has,
  // three.
  ASSERT_EQ(csv.size(), 4u + 3u);
  const std::string title = "% TYPE=CHART-DATA-ASCII V=2.0 TITLE=\"IF1.ST1_Axis1: ParID=201, ";
  EXPECT_EQ(csv[1].substr(0, title.size()), title);
  const std::string tail = "\" XUNIT=\"time/s\" YUNIT=\" \" FORMULA=\"DO_NOT_CHANGE_ORIGINAL_DATA\" ROWS=3 COLS=2 COLSEP=\"COMMA\" ,";
  EXPECT_EQ(csv[1].substr(csv[1].size() - tail.size()), tail);
  EXPECT_NE(csv[3].find("IF1.ST2_Axis1: ParID=300, "), std::string::npos);
  EXPECT_NE(csv[3].find(" ROWS=2 COLS=2 "), std::string::npos);
  // Node 2 starts at -(2 rows x 2 ms), node 1 500 us before it.
  const std::string t1 = "-0.004500", t2 = "-0.004000";
  EXPECT_EQ(csv[4], t1 + ",1.5000000000000000," + t1 + ",-0.2500000000000000," + t1 + ",-7.0," +
                        t2 + ",4000000000.0,");
  // Each drive advances by its own sampling time: node 1 goes by 1 ms from -0.0045 to -0.0035,
  // node 2 by 2 ms from -0.004 to -0.002.
  const std::string u1 = "-0.003500", u2 = "-0.002000";
  EXPECT_EQ(csv[5], u1 + ",2.5000000000000000," + u1 + "," + printed16(big) + "," + u1 +
                        ",-8.0," + u2 + ",1.0,");
  const std::string v1 = "-0.002500";
  // Node 2 has no third sample. Its time and value are filled with blanks, so the columns stay in
  // place for a reader.
  EXPECT_EQ(csv[6], v1 + ",3.5000000000000000," + v1 + ",-0.2500000000000000," + v1 + ",-9.0," +
                        "       ,       ,");

  t_->save_format = 2;
  ASSERT_EQ(upload().error, 0);
  const std::vector<std::string> txt = file_lines("mtrc.txt");
  ASSERT_EQ(txt.size(), 7u);
  EXPECT_EQ(txt[0].substr(txt[0].size() - 7), "COLS=2 ");
  EXPECT_EQ(txt[0].find("COLSEP"), std::string::npos);
  // The text form separates with tabs instead of commas and blanks the columns of the ended block
  // in the same way.
  EXPECT_EQ(txt[6], v1 + " \t 3.5000000000000000 \t" + v1 + " \t -0.2500000000000000 \t" + v1 +
                        " \t -9.0 \t" + "       \t      ");
}

TEST_F(TraceUpload, BlocksWithoutChannelsOrShorterThanTheirCountGiveOnlyWhatTheyHold) {
  ASSERT_NE(list(), nullptr);
  // Node 1 has no channel (row size 0); node 2 claims 5 samples but holds
  // 1, with a sampling time no microsecond count holds.
  DriveBlock one{3, 0.001f, 0, 64, {}, Bytes(8, 0)};
  DriveBlock two{5, 3.0e38f, 0, 0, {{300, 3}}, {}};
  add_u32(two.samples, 12);
  g_block[1] = one.bytes();
  g_block[2] = two.bytes();
  t_->save_kind = 1;
  t_->save_format = 1;
  ASSERT_EQ(upload().error, 0);
  const std::vector<std::string> csv = file_lines("mtrc.csv");
  // One title line and one row, both from node 2. A block without channels adds no column, and its
  // leftover bytes and ring offset must not lead to a division by its row size of 0.
  ASSERT_EQ(csv.size(), 2u);
  // The 4 bytes held make one row of the five claimed, so the title must give the real number.
  EXPECT_NE(csv[0].find(" ROWS=1 "), std::string::npos);
  EXPECT_EQ(csv[1], "0.000000,12.0,");
}

TEST_F(TraceUpload, AGeneratedNameSavesADataModule) {
  ASSERT_NE(list(), nullptr);
  g_length[1] = 64;
  // With this kind an empty name is accepted and one is made up. A file save, kind 1, refuses an
  // empty name with 32401 in the next test.
  t_->save_kind = -1;
  t_->save_name[0] = 0;
  ASSERT_EQ(upload().error, 0);
  EXPECT_EQ(t_->save_done, 1);
  EXPECT_NE(t_->save_request, 0u);
}

TEST_F(TraceUpload, TargetErrorsAndAnEmptyTraceWriteNothing) {
  struct Case {
    int16_t kind;
    uint16_t format;
    const char* name;
    uint16_t error;
  };
  const Case cases[] = {
      {3, 0, "mtrc", 32410}, {0, 1, "mtrc", 32428}, {1, 3, "mtrc", 32428}, {1, 0, "", 32401},
  };
  // Gives a drive data to save, so an error below comes from the target and not from an empty
  // trace.
  g_length[1] = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    g_sent.clear();
    t_->save_kind = c.kind;
    t_->save_format = c.format;
    std::strcpy(t_->save_name, c.name);
    EXPECT_EQ(upload().error, c.error);
    // The target is checked before the first request, so a wrong setting costs no traffic to the
    // drives.
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(t_->save_error, 1);
    EXPECT_EQ(t_->save_done, 0);
  }
  // No drive has data: nothing is read or written.
  g_length[1] = 0;
  t_->save_kind = 0;
  t_->save_format = 0;
  std::strcpy(t_->save_name, "mtrc");
  EXPECT_EQ(upload().error, 32259);
  EXPECT_EQ(g_sent.size(), 4u);  // the two length reads of each drive
  EXPECT_EQ(t_->save_error, 1);
  // The lookup error shows that no module was created for the empty trace.
  EXPECT_EQ(module_named("mtrc", 31).error.error, 32131);
}

TEST_F(TraceUpload, AnExistingModuleOfAnotherTypeIsNotReplaced) {
  ASSERT_NE(list(), nullptr);
  // The first info byte is the module's type, 30 here where the trace saves as 31. The remaining
  // bytes are zero.
  uint8_t info[man::ncDATMOD_INFO_SIZE] = {30};
  uint8_t* data = nullptr;
  uint32_t ident = 0;
  NcErrRecord error{};
  ASSERT_EQ(man::ncdatmod_create(list(), info, "mtrc", 4, "abcd", 0, nullptr, &data, &ident, &error,
                                 man::ncDATMOD_ATTRIBUTE, MO_MEMTYPE_MODULE),
            0);
  g_length[1] = 100;
  const NcErrRecord e = upload();
  EXPECT_EQ(e.error, 32133);
  // The info holds the wanted type in the high byte and the type found in the low byte: 31 is
  // 0x1F, so 0x1F00 + 30 is 0x1F1E.
  EXPECT_EQ(e.info, 0x1F00u + 30);
  EXPECT_EQ(t_->save_error, 1);
  // The other module must keep its content, so the type has to be compared before anything is
  // deleted or written.
  EXPECT_EQ(module_named("mtrc", 30).data, (Bytes{'a', 'b', 'c', 'd'}));
}

}  // namespace
