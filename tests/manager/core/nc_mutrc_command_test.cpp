// The multi-axis trace objects' command machine: the network command passed
// to the command bytes of the traced channels' frames, the ordinary command
// handed to the idle task and ended, the release of the manager's trace,
// posting failures, and the stop and status-poll requests.
#include "nc_mutrc_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nc_mutrc.h"
#include "moviq/byte_access.h"
#include "moviq/nc_idle_msg.h"
#include "nc_action.h"
#include "nc_list_fixture.h"
#include "oz/rtk.h"
#include "oz/vc.h"

namespace {

using fixtures::FixtureModule;
using fixtures::NcListFixture;

constexpr uint16_t kOther = man::ncOPT_NOT_MAN_CLASS;

class TraceObject : public ::testing::Test {
 protected:
  NcList* list() { return fx_.list(); }
  NcObjRecord* obj() { return list()->trace_obj; }
  NcMultiAxTraceObj* user() { return static_cast<NcMultiAxTraceObj*>(list()->trace_user); }
  NcMultiAxTraceWork* work() { return trace_work(user()); }
  NcChanFrames& frames(uint32_t channel) { return fx_.module(0)->frames[channel]; }
  NcObjRecord* module_object(uint16_t channel) { return fx_.object(0, ncMODULE, channel); }
  void step() { man::mutrc_command_execute(list()); }
  // Channels 0 and 2 traced, the trigger on channel 1 (when `trigger`).
  void trace_channels(bool trigger) {
    work()->entries[0].module_object = module_object(0);
    work()->entries[1].module_object = module_object(2);
    work()->entry_count = 2;
    work()->trigger.module_object = trigger ? module_object(1) : nullptr;
    for (uint32_t c = 0; c < ncMOD_CHANNELS; ++c) {
      frames(c).to_drv.command = 0x01;  // a write under way
      frames(c).command_base = 0x02;
    }
  }
  uint8_t bits(uint32_t channel) { return frames(channel).to_drv.command & 0xC0; }
  uint8_t base_bits(uint32_t channel) { return frames(channel).command_base & 0xC0; }
  void threshold(float value) {
    std::memcpy(reinterpret_cast<uint8_t*>(user()) + ncTRACE_THRESHOLD_AT, &value, sizeof value);
  }
  bool free() {
    return obj()->cmd.pending == 0 && obj()->cmd.semaphore == 0 && obj()->cmd.step == 0;
  }

  NcListFixture fx_{{FixtureModule{}}};
};

TEST_F(TraceObject, StartThenTriggerBitsGoToTheTracedChannelsOnly) {
  trace_channels(true);
  work()->net_command = man::ncMTRC_NET_START;
  step();
  EXPECT_EQ(work()->net_command, man::ncMTRC_NET_TRIGGER);
  for (uint32_t c : {0u, 1u, 2u}) {
    EXPECT_EQ(bits(c), 0x40) << c;
    EXPECT_EQ(base_bits(c), 0x40) << c;  // and every later request's command byte
    EXPECT_EQ(frames(c).to_drv.command & 0x3F, 0x01) << c;
  }
  // The trigger waits for the trigger channel's drive to report its start.
  step();
  EXPECT_EQ(work()->net_command, man::ncMTRC_NET_TRIGGER);
  EXPECT_EQ(bits(0), 0x40);
  frames(1).fr_drv.status = 0x40;
  step();
  EXPECT_EQ(work()->net_command, 0);
  EXPECT_EQ(bits(0), 0xC0);
  EXPECT_EQ(bits(2), 0xC0);
  EXPECT_EQ(bits(1), 0x40);  // threshold 0: not the trigger channel itself
  // With a threshold above 0 the trigger channel gets the bit too.
  threshold(1.5f);
  work()->net_command = man::ncMTRC_NET_TRIGGER;
  step();
  EXPECT_EQ(bits(1), 0xC0);
  // The reset clears both bits everywhere and keeps the others.
  work()->net_command = man::ncMTRC_NET_RESET;
  step();
  EXPECT_EQ(work()->net_command, 0);
  for (uint32_t c : {0u, 1u, 2u}) {
    EXPECT_EQ(frames(c).to_drv.command, 0x01) << c;
    EXPECT_EQ(frames(c).command_base, 0x02) << c;
  }
}

TEST_F(TraceObject, WithoutTriggerChannelTheTriggerBitFollowsAtOnceAndUntracedChannelsStayAlone) {
  trace_channels(false);
  work()->net_command = man::ncMTRC_NET_START;
  step();
  step();
  EXPECT_EQ(work()->net_command, 0);
  EXPECT_EQ(bits(0), 0xC0);
  EXPECT_EQ(bits(2), 0xC0);
  EXPECT_EQ(bits(1), 0);
  EXPECT_EQ(base_bits(1), 0);
}

TEST_F(TraceObject, TwoPostingFailuresInARowLeaveTheObjectFreeWithTheErrorEachTime) {
  // No idle-task FIFO: every post fails.
  for (size_t i = 1; i <= 2; ++i) {
    fixtures::queue_command(obj(), 601, 261);
    step();
    const std::vector<NcErrRecord> errors = fixtures::error_list(obj());
    ASSERT_EQ(errors.size(), i);
    EXPECT_EQ(errors.back().error, 32508);
    EXPECT_TRUE(free());
    EXPECT_EQ(work()->cmd_error, NcErrRecord{});
  }
}

TEST_F(TraceObject, StopAndStatusPollRequestsBecomeCommands) {
  work()->request = ncMTRC_REQ_STOP | ncMTRC_REQ_POLL;
  work()->poll_cycles = 2;
  obj()->cmd.semaphore = 1;  // busy: both wait
  step();
  EXPECT_EQ(work()->request, ncMTRC_REQ_STOP | ncMTRC_REQ_POLL);
  EXPECT_EQ(obj()->cmd.pending, 0);
  obj()->cmd.semaphore = 0;
  step();
  EXPECT_EQ(obj()->cmd.command, 601);
  EXPECT_EQ(obj()->cmd.pending, 1);
  EXPECT_EQ(work()->request, ncMTRC_REQ_POLL);
  obj()->cmd = {};  // as if it had ended
  std::vector<uint16_t> queued;
  for (int cycle = 0; cycle < 7; ++cycle) {
    step();
    queued.push_back(obj()->cmd.pending != 0 ? obj()->cmd.command : 0);
    obj()->cmd = {};
  }
  // At once, then after every two cycles counted down.
  EXPECT_EQ(queued, (std::vector<uint16_t>{605, 0, 0, 605, 0, 0, 605}));
}

TEST(TraceObjectIdle, CommandGoesAsMessage11AndEndingTheTraceReleasesBothSlots) {
  NcListFixture fx({FixtureModule{}});
  NcList* list = fx.list();
  NcObjRecord* obj = list->trace_obj;
  NcMultiAxTraceWork* work = trace_work(obj->user);
  // A second trace object in its own block (the web diagnostics' slot).
  std::vector<uint32_t> block2(ncTRACE_OBJ_BLOCK / 4, 0);
  auto* user2 = reinterpret_cast<uint8_t*>(block2.data());
  NcObjRecord obj2 = *obj;
  obj2.user = user2;
  obj2.cmd = {};
  moviq::put_u32le(user2 + ncTRACE_OBJ_RECORD_AT,
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&obj2)));
  list->trace_user2 = user2;
  std::vector<NcIdleMsg> messages;
  fixtures::with_idle_fifo(list, [&] {
    auto idle = [&] {
      NcIdleMsg m{};
      ASSERT_EQ(RtkReadFifo(list->msg_fifo, &m, sizeof m, 0), 0);
      messages.push_back(m);
      man::rzt_mutrc_command_execute(list, m.a1, m.a2);
    };
    ASSERT_EQ(man::ncaction_hw_execute(obj, ncSUBJECT_TRACE, ncACTION_START, kOther), 0);
    EXPECT_EQ(list->mtrace_owner, 1);
    EXPECT_EQ(static_cast<NcMultiAxTraceObj*>(list->trace_user2)->trace_state, 21);
    man::mutrc_command_execute(list);
    EXPECT_EQ(obj->cmd.step, 1);
    man::mutrc_command_execute(list);  // waits
    EXPECT_EQ(obj->cmd.step, 1);
    // The started trace is polled: it keeps the manager's trace. (This
    // trace object has no data points, so its start leaves 32260.)
    idle();
    work->request = ncMTRC_REQ_POLL;
    work->poll_countdown = 100;
    man::mutrc_command_execute(list);
    EXPECT_EQ(obj->cmd.pending, 0);
    EXPECT_EQ(obj->cmd.semaphore, 0);
    EXPECT_EQ(list->mtrace_owner, 1);
    // A second start is refused through 604 into the object's errors.
    ASSERT_EQ(man::ncaction_hw_execute(obj, ncSUBJECT_TRACE, ncACTION_START, kOther), 0);
    man::mutrc_command_execute(list);
    idle();
    man::mutrc_command_execute(list);
    EXPECT_EQ(fixtures::error_list(obj), (std::vector<NcErrRecord>{{0, 32260, 0}, {0, 32049, 0}}));
    // No longer polled: the end of the next command releases the trace.
    work->request = 0;
    ASSERT_EQ(man::ncaction_hw_execute(obj, ncSUBJECT_TRACE, ncACTION_STOP, kOther), 0);
    man::mutrc_command_execute(list);
    idle();
    man::mutrc_command_execute(list);
    EXPECT_EQ(list->mtrace_owner, 0);
    EXPECT_EQ(list->mtrace_stop, 0);
    EXPECT_EQ(static_cast<NcMultiAxTraceObj*>(list->trace_user2)->trace_state, 0);
    EXPECT_EQ(obj->cmd.pending, 0);
    // The second slot's object is served as well.
    fixtures::queue_command(&obj2, 605, 0);
    man::mutrc_command_execute(list);
    EXPECT_EQ(obj2.cmd.step, 1);
  });
  ASSERT_EQ(messages.size(), 3u);
  for (const NcIdleMsg& m : messages) {
    EXPECT_EQ(m.code, 11u);
    EXPECT_EQ(m.a1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(obj)));
    EXPECT_EQ(m.a2, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(obj->user)));
  }
}

}  // namespace
