// The I/O scheduler: its tick drives the notifications of an image consumer
// the way the network-cycle task follows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oz/rtk.h"
#include "oz/sios.h"
#include "oz/vc.h"

namespace {

struct Follower {
  RTK_IDENT start_sema = 0;
  RTK_IDENT out_sema = 0;
  void* consumer = nullptr;
  uint32_t ready = 1;
  std::vector<std::string> steps;
} g;

void note(const char* what) { g.steps.push_back(std::string(what) + "@" + std::to_string(RtkReadUsecCounter())); }

uint32_t on_start() {
  oz_imgConsumerAct(g.consumer);
  g.ready = 0;
  note("start");
  return RtkReleaseSemaphore(g.start_sema) == RTK_OK;
}
uint32_t on_ready() { return g.ready; }
uint32_t on_release() {
  note("release");
  return RtkReleaseSemaphore(g.out_sema) == RTK_OK;
}

// A task that copies the images between the scheduler's notifications.
void follower_task(void*) {
  for (;;) {
    RtkAcquireSemaphore(g.start_sema, RTK_NO_TIMEOUT);
    note("input");
    RtkAcquireSemaphore(g.out_sema, RTK_NO_TIMEOUT);
    oz_siosTakeDataTypeMutex();
    note("output");
    oz_siosReleaseDataTypeMutex();
    g.ready = 1;
  }
}

TEST(IoScheduler, NotificationsFollowTheTick) {
  oz::ControllerConfig c;
  c.io_tick_us = 1000;
  oz::Controller vc(c);
  g = Follower{};
  EXPECT_EQ(oz_siosGetTickUsec(), 1000u);
  ASSERT_EQ(RtkCreateSemaphore("MoviqSiosStartSema", 0, &g.start_sema), RTK_OK);
  ASSERT_EQ(RtkCreateSemaphore("MoviqSiosOutRelSema", 0, &g.out_sema), RTK_OK);
  g.consumer = oz_imgConsumerAlloc("MoviqSiosImg");
  ASSERT_NE(g.consumer, nullptr);
  EXPECT_EQ(oz_siosSubscribeNotification("NoSuchImg", &on_start, &on_ready, &on_release), 0u);
  const uint32_t h = oz_siosSubscribeNotification("MoviqSiosImg", &on_start, &on_ready, &on_release);
  ASSERT_NE(h, 0u);
  RTK_IDENT task = 0;
  ASSERT_EQ(RtkCreateTask("MoviqNetCycSIOS", 204, 4096, 0, 0, &follower_task, nullptr, &task), RTK_OK);
  ASSERT_EQ(oz_siosActivateNotification(h), RTK_OK);
  vc.boot();
  vc.run_for(2999);
  // The follower runs as soon as each callback has released it; taking the
  // image lock costs it one quantum.
  const std::vector<std::string> expected = {"start@1000",   "input@1000",  "release@1500",
                                             "output@1501",  "start@2000",  "input@2000",
                                             "release@2500", "output@2501"};
  EXPECT_EQ(g.steps, expected);
  EXPECT_EQ(vc.io_ticks(), 2u);
  EXPECT_EQ(vc.io_late_ticks(), 0u);

  // A consumer that never gets ready is counted late at every later tick.
  ASSERT_EQ(RtkDeleteTask(task), RTK_OK);
  vc.run_for(3000);
  EXPECT_EQ(vc.io_late_ticks(), 2u);
  EXPECT_EQ(oz_siosUnsubscribeNotification(h), RTK_OK);
  const uint64_t ticks = vc.io_ticks();
  const size_t seen = g.steps.size();
  vc.run_for(3000);
  EXPECT_EQ(g.steps.size(), seen);  // no more notifications
  EXPECT_EQ(vc.io_ticks(), ticks + 3);
}

// A node on a 400 µs interface whose task class runs every 2 ms: the tick
// follows the POWERLINK cycle, the node answers at each tick, and a consumer
// that writes the output image after the release finds the node's answer in
// the input image at the next tick's start.
struct TickNode {
  std::vector<uint64_t> cycles_at;  // µs counter of each node cycle
} tick_node;

struct ImageFollower {
  void* consumer = nullptr;
  SIOS_NODE_IMAGE image{};
  std::vector<uint8_t> seen;  // input byte 0 at each start
  uint8_t next = 1;
} img;

uint32_t img_start() {
  oz_imgConsumerAct(img.consumer);
  img.seen.push_back(img.image.input[0]);
  return 1;
}
uint32_t img_ready() { return 1; }
uint32_t img_release() {
  oz_siosTakeDataTypeMutex();
  img.image.output[0] = img.next++;
  oz_siosReleaseDataTypeMutex();
  return 1;
}

TEST(IoScheduler, TickFollowsThePowerlinkCycleAndReachesTheNodeImages) {
  oz::ControllerConfig c;
  c.task_classes[1].cycle_us = 2000;
  oz::PlkInterfaceConfig i;
  i.name = "IF1";
  i.bus = 1;
  i.cycle_us = 400;
  oz::PlkNodeConfig n;
  n.node = 3;
  n.input_size = 8;
  n.output_size = 8;
  n.state_script = {PLK_STATE_OPERATIONAL};
  i.nodes.push_back(n);
  c.powerlink.push_back(i);
  oz::Controller vc(c);
  tick_node = TickNode{};
  img = ImageFollower{};
  EXPECT_EQ(oz_siosGetTickUsec(), 400u);

  oz::PlkDevice d;
  d.cycle = [](void*, const oz::PlkDeviceCycle& cyc) {
    tick_node.cycles_at.push_back(RtkReadUsecCounter());
    cyc.input[0] = cyc.output[0];  // echoes what the consumer sent
  };
  ASSERT_TRUE(oz::set_plk_device(1, 3, d));
  img.consumer = oz_imgConsumerAlloc("MoviqSiosImg");
  ASSERT_NE(img.consumer, nullptr);
  SIOS_NODE_IMAGE none{};
  EXPECT_EQ(oz_imgConsumerNodeImage(img.consumer, 1, 4, &none), SIOS_ERR_NOT_FOUND);
  EXPECT_EQ(oz_imgConsumerNodeImage(&none, 1, 3, &none), SIOS_ERR_NOT_FOUND);
  EXPECT_EQ(oz_imgConsumerNodeImage(img.consumer, 1, 3, nullptr), SIOS_ERR_PARAM);
  ASSERT_EQ(oz_imgConsumerNodeImage(img.consumer, 1, 3, &img.image), RTK_OK);
  EXPECT_EQ(img.image.input_size, 8u);
  EXPECT_EQ(img.image.output_size, 8u);
  const uint32_t h = oz_siosSubscribeNotification("MoviqSiosImg", &img_start, &img_ready, &img_release);
  ASSERT_EQ(oz_siosActivateNotification(h), RTK_OK);
  vc.boot();
  vc.run_for(2100);
  // One node cycle per tick (the first, at 0, with the class's first cycle
  // start), each answering the output released half a tick before.
  const std::vector<uint64_t> at = {0, 400, 800, 1200, 1600, 2000};
  EXPECT_EQ(tick_node.cycles_at, at);
  const std::vector<uint8_t> seen = {0, 1, 2, 3, 4};
  EXPECT_EQ(img.seen, seen);
}

TEST(IoScheduler, TimeAndClock) {
  oz::ControllerConfig c;
  c.io_tick_us = 0;
  c.clock_start = {2027, 1, 1, 0, 0, 0};
  c.task_classes[1].cycle_us = 1000;
  oz::Controller vc(c);
  EXPECT_EQ(oz_siosGetTickUsec(), 0u);  // no scheduler
  vc.boot();
  vc.run_for(1500250);
  EXPECT_EQ(oz_siosGetTimeStamp(), RtkReadUsecCounter());
  SIOS_CLOCK_TIME t{};
  ASSERT_EQ(oz_siosClockGetTime(&t), RTK_OK);
  EXPECT_EQ(t.seconds, 1798761600u + 1u);  // 2027-01-01T00:00:00Z + 1 s
  EXPECT_EQ(t.nanoseconds, 500250000u);
  EXPECT_NE(oz_siosClockGetTime(nullptr), RTK_OK);
}

}  // namespace
