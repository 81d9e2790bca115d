// Scheduling, time and synchronisation of the virtual controller's kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstring>

#include "oz/logger.h"
#include "oz/memory.h"
#include "oz/rtk.h"
#include "oz/taskclass.h"
#include "oz/vc.h"

namespace {

// What happened, in order, with the simulated time of each step.
struct Trace {
  std::vector<std::string> steps;
  // The stamp is taken when the step is recorded, so a step recorded by a task that ran late
  // carries the late time, not the time it was due.
  void add(const std::string& s) { steps.push_back(s + "@" + std::to_string(RtkReadUsecCounter())); }
};

// Takes pairs of class number and cycle time in µs. A class that is not listed stays unconfigured,
// which several tests rely on for their refused calls.
oz::ControllerConfig config_with(std::initializer_list<std::pair<uint32_t, uint32_t>> classes) {
  oz::ControllerConfig c;
  for (auto [n, cycle] : classes) c.task_classes[n].cycle_us = cycle;
  return c;
}

// The Rtk calls name no controller, so a Controller has to exist before this is called. EXPECT is
// used because gtest's ASSERT macros need a function returning void; a failed creation is reported
// and the test goes on with whatever identifier is left.
RTK_IDENT create(const char* name, uint32_t prio, RtkTaskEntry entry, void* arg) {
  RTK_IDENT id = 0;
  EXPECT_EQ(RtkCreateTask(name, prio, 8192, 0, 0, entry, arg, &id), RTK_OK) << name;
  return id;
}

TEST(Kernel, TaskClassesRunAtTheirCycleTimes) {
  oz::Controller vc(config_with({{1, 1000}, {4, 10000}}));
  int fast = 0;
  int slow = 0;
  vc.add_program(1, "fast", [&] { ++fast; });
  vc.add_program(4, "slow", [&] { ++slow; });
  vc.boot();
  vc.run_for(100000);
  // A class starts at 0 and then once per cycle time, and a start that falls on the end of the run
  // is not taken: 1 ms gives 0 to 99 ms, 100 cycles, and 10 ms gives 0 to 90 ms, 10 cycles.
  EXPECT_EQ(fast, 100);
  EXPECT_EQ(slow, 10);
  EXPECT_EQ(vc.os_time_word(), 10u);  // 10 ms ticks
  // Counts cycles of class 4 instead of time, so the total goes from 10 to 13 whatever class 1
  // does meanwhile.
  EXPECT_TRUE(vc.run_cycles(4, 3));
  EXPECT_EQ(slow, 13);
  EXPECT_EQ(vc.cycle_stats(4).violations, 0u);
}

// Runs a fixed scenario and returns its logbook.
std::string scenario_logbook() {
  oz::Controller vc(config_with({{1, 2000}, {3, 5000}}));
  // Static because the reader's entry is a lambda without captures and can name only objects of
  // static storage. Each run of the scenario overwrites it with the identifier of its own
  // controller's FIFO.
  static RTK_IDENT fifo;
  int n1 = 0;
  int n3 = 0;
  vc.add_program(1, "p1", [&] {
    // With 100 cycles of 2 ms in the run, the values 7, 14 and so on up to 98 are sent, 14
    // messages in all.
    if (++n1 % 7 == 0) RtkWriteFifo(fifo, &n1, sizeof n1);
  });
  vc.add_program(3, "p3", [&] {
    ++n3;
    ER_write_string(10561, n3, 3, 0, "p3: cycle");
  });
  vc.add_module("m", [](uint32_t phase) {
    // The function is called with a phase number, and creating the objects a second time would be
    // refused because their names exist. The FIFO is made before the reader that waits on it.
    if (phase != 0) return;
    RtkCreateFifo("f", 64, 0, &fifo);
    RTK_IDENT id;
    RtkCreateTask("reader", 50, 4096, 0, 0, [](void*) {
      for (;;) {
        int v = 0;
        // Without a timeout the reader sleeps until p1 has written, so its log entries fall
        // between those of p3 at times the scheduler decides. That makes the order of entries
        // worth comparing.
        if (RtkReadFifo(fifo, &v, sizeof v, RTK_NO_TIMEOUT) == RTK_OK) {
          ER_write_string(10561, v, 3, 0, "reader: got");
        }
      }
    }, nullptr, &id);
  });
  vc.boot();
  vc.run_for(200000);
  return vc.logbook_text();
}

// Each call builds and destroys its own controller, so nothing but the static FIFO identifier
// outlives a run. The two searches at the end keep the comparison from passing on two logbooks
// that lack the entries of the reader or of p3.
TEST(Kernel, SameRunGivesSameLogbook) {
  const std::string a = scenario_logbook();
  const std::string b = scenario_logbook();
  EXPECT_EQ(a, b);
  EXPECT_NE(a.find("reader: got"), std::string::npos);
  EXPECT_NE(a.find("p3: cycle"), std::string::npos);
}

TEST(Kernel, HigherClassPreemptsAtNextWaitingCall) {
  oz::Controller vc(config_with({{1, 1000}}));
  static Trace trace;
  trace.steps.clear();
  vc.add_program(1, "tc1", [] { trace.add("tc1"); });
  create("busy", 10, [](void*) {
    trace.add("busy start");
    // Computation alone takes no simulated time: only the waiting calls let
    // the class in when it becomes due. Each yield costs the 1 µs quantum.
    for (int i = 0; i < 2500; ++i) RtkSleepTaskUsec(0);
    // The stamp follows from the costs: the loop begins at 2 µs, 2500 yields bring it to 2502, and
    // the two class cycles at 1000 and 2000 take 2 µs each, which gives 2506.
    trace.add("busy end");
    // Keeps the task alive without adding steps to the trace; one sleep is longer than the whole
    // run.
    for (;;) RtkSleepTaskUsec(1000000);
  }, nullptr);
  vc.boot();
  vc.run_for(4000);
  // Every cycle step costs a quantum too: the class's program runs 1 µs
  // after its cycle start and ends the cycle 1 µs later.
  const std::vector<std::string> expected = {"tc1@1",    "busy start@2", "tc1@1001",
                                             "tc1@2001", "busy end@2506", "tc1@3001"};
  EXPECT_EQ(trace.steps, expected);
}

TEST(Kernel, PollingLoopLetsTimeAdvance) {
  oz::Controller vc(config_with({{4, 10000}}));
  // Volatile so that the compiler reads it again on each pass of the polling loop, though nothing
  // in the loop writes it.
  static volatile int flag = 0;
  static uint32_t seen_at = 0;
  flag = 0;
  vc.add_program(4, "setter", [] {
    // The class runs each 10 ms, so the first cycle that meets the condition is the one starting
    // at 30 ms.
    if (RtkReadUsecCounter() >= 30000) flag = 1;
  });
  vc.add_module("m", [](uint32_t phase) {
    if (phase != 1) return;
    RTK_IDENT id;
    RtkCreateTask("poller", 5, 4096, 0, 0, [](void*) {
      while (flag == 0) RtkSleepTaskUsec(0);
      seen_at = RtkReadUsecCounter();
      for (;;) RtkSleepTaskUsec(1000000);
    }, nullptr, &id);
  });
  vc.boot();
  vc.run_for(50000);
  // The poller must see the flag soon after the setter's cycle at 30 ms. The loop ends only
  // because each zero sleep moves simulated time on; if it did not, the class would never become
  // due.
  EXPECT_GE(seen_at, 30000u);
  EXPECT_LT(seen_at, 31000u);
}

// A low-priority task holds a critical section when a high-priority class
// task wants it: the class task waits, the holder resumes and leaves, and the
// waiter owns the section from that moment.
TEST(Kernel, CriticalSectionPassesToWaiterWhenHolderLeaves) {
  oz::Controller vc(config_with({{1, 1000}}));
  static Trace trace;
  static RTK_IDENT cs;
  trace.steps.clear();
  ASSERT_EQ(RtkCreateCriticalSection("cs", &cs), RTK_OK);
  // The refused creation is given the same variable, which must keep the first identifier: both
  // tasks below use it.
  ASSERT_EQ(RtkCreateCriticalSection("cs", &cs), RTK_ERR_EXISTS);
  static bool hook_done = false;
  hook_done = false;
  vc.add_program(1, "tc1", [] {
    // The cycle at time 0 does nothing, so that the low-priority holder gets the section first.
    // The flag limits the contest to one pass, as later cycles would add steps to the trace.
    if (RtkReadUsecCounter() < 1000 || hook_done) return;
    trace.add("tc1 enter");
    EXPECT_EQ(RtkEnterCriticalSection(cs), RTK_OK);
    trace.add("tc1 owns");
    EXPECT_EQ(RtkLeaveCriticalSection(cs), RTK_OK);
    hook_done = true;
  });
  create("holder", 10, [](void*) {
    RtkEnterCriticalSection(cs);
    trace.add("holder owns");
    RtkSleepTaskUsec(0);  // the class becomes due meanwhile? not yet (1 µs)
    // The loop carries the holder past 1000 µs while it owns the section. The class task then
    // blocks on entering, which lets the holder run on to the end of the loop.
    for (int i = 0; i < 1500; ++i) RtkSleepTaskUsec(0);  // pre-empted at 1000
    trace.add("holder leaves");
    RtkLeaveCriticalSection(cs);
    // Ownership has already moved to the waiting class task inside the first leave, although that
    // task has not run yet. A second leave by the former holder is therefore refused.
    EXPECT_EQ(RtkLeaveCriticalSection(cs), RTK_ERR_NOT_OWNER);
    trace.add("holder after leave");
    // The first waiting call after the leave, and so the point where the class task gets to run
    // and record that it owns the section.
    RtkSleepTaskUsec(0);
    trace.add("holder resumes");
    for (;;) RtkSleepTaskUsec(1000000);
  }, nullptr);
  vc.boot();
  vc.run_for(3000);
  // Fatal, since the lines below index six entries. They compare only the text before the @
  // because the order of the steps matters here, not their exact times.
  ASSERT_EQ(trace.steps.size(), 6u);
  EXPECT_EQ(trace.steps[0].substr(0, 11), "holder owns");
  EXPECT_EQ(trace.steps[1].substr(0, 9), "tc1 enter");
  EXPECT_EQ(trace.steps[2].substr(0, 13), "holder leaves");
  EXPECT_EQ(trace.steps[3].substr(0, 18), "holder after leave");
  // The waiter runs at the holder's next waiting call, already owning it.
  EXPECT_EQ(trace.steps[4].substr(0, 8), "tc1 owns");
  EXPECT_EQ(trace.steps[5].substr(0, 14), "holder resumes");
}

// The FIFO holds 32 bytes, so two messages of 16 fill it exactly. The patterns of the three
// messages differ, which shows whether a refused write damaged what was queued or whether messages
// came out in the wrong order.
TEST(Kernel, FullFifoRefusesWriteWithoutWaitingAndKeepsContents) {
  oz::Controller vc;
  RTK_IDENT f = 0;
  ASSERT_EQ(RtkCreateFifo("MsgFifo", 32, 0, &f), RTK_OK);
  RTK_IDENT again = 0;
  EXPECT_EQ(RtkCreateFifo("MsgFifo", 32, 0, &again), RTK_ERR_EXISTS);
  EXPECT_EQ(RtkGetFifoIdent("MsgFifo", &again), RTK_OK);
  EXPECT_EQ(again, f);
  uint8_t m1[16], m2[16], m3[16];
  for (int i = 0; i < 16; ++i) {
    m1[i] = static_cast<uint8_t>(i);
    m2[i] = static_cast<uint8_t>(100 + i);
    m3[i] = 0xEE;
  }
  EXPECT_EQ(RtkWriteFifo(f, m1, 16), RTK_OK);
  EXPECT_EQ(RtkWriteFifo(f, m2, 16), RTK_OK);
  EXPECT_EQ(RtkWriteFifo(f, m3, 16), RTK_ERR_FIFO_FULL);
  EXPECT_EQ(RtkWriteFifo(f, m3, 1), RTK_ERR_FIFO_FULL);  // all or nothing
  uint8_t out[16];
  // A timeout of 0 never waits, which makes the read usable from the test itself, outside any
  // task.
  ASSERT_EQ(RtkReadFifo(f, out, 16, 0), RTK_OK);
  EXPECT_EQ(0, memcmp(out, m1, 16));
  EXPECT_EQ(RtkWriteFifo(f, m3, 16), RTK_OK);  // room again; wraps in the ring
  ASSERT_EQ(RtkReadFifo(f, out, 16, 0), RTK_OK);
  EXPECT_EQ(0, memcmp(out, m2, 16));
  ASSERT_EQ(RtkReadFifo(f, out, 16, 0), RTK_OK);
  EXPECT_EQ(0, memcmp(out, m3, 16));
  // Outside tasks a read cannot wait.
  EXPECT_EQ(RtkReadFifo(f, out, 16, RTK_NO_TIMEOUT), RTK_ERR_WOULD_BLOCK);
  // 33 bytes can never be present in a FIFO of 32, so this is an error in the parameter and not a
  // matter of waiting for more data.
  EXPECT_EQ(RtkReadFifo(f, out, 33, 0), RTK_ERR_PARAM);
}

TEST(Kernel, WaitsTimeOutInTicksAndDeletedObjectsWakeTheirWaiters) {
  oz::Controller vc;
  static RTK_IDENT fifo, sema;
  static uint16_t fifo_result, sema_result, event_result;
  static uint32_t fifo_at, sema_at, event_at;
  RtkCreateFifo("f", 16, 0, &fifo);
  RtkCreateSemaphore("s", 0, &sema);
  create("fifo-reader", 10, [](void*) {
    uint8_t b[4];
    // Nothing is ever written to this FIFO, so the task stays here until the FIFO is deleted
    // below.
    fifo_result = RtkReadFifo(fifo, b, 4, RTK_NO_TIMEOUT);
    fifo_at = RtkReadUsecCounter();
    for (;;) RtkSleepTaskUsec(1000000);
  }, nullptr);
  create("sema-taker", 10, [](void*) {
    // The semaphore starts at 0 and nobody releases it. The timeout is in ticks of 10 ms: 3 ticks
    // end the wait at 30 ms.
    sema_result = RtkAcquireSemaphore(sema, 3);
    sema_at = RtkReadUsecCounter();
    for (;;) RtkSleepTaskUsec(1000000);
  }, nullptr);
  create("event-waiter", 10, [](void*) {
    RTK_IDENT me = 0;
    RtkGetIdent("event-waiter", &me);
    // No one sends the event, so the wait of 2 ticks ends at 20 ms. The task looks up its own
    // identifier by name because the entry has no captures to receive it.
    event_result = RtkReceiveTaskEvent(me, 1, 2);
    event_at = RtkReadUsecCounter();
    for (;;) RtkSleepTaskUsec(1000000);
  }, nullptr);
  vc.boot();
  vc.run_for(100000);
  EXPECT_EQ(sema_result, RTK_ERR_TIMEOUT);
  EXPECT_GE(sema_at, 30000u);
  // The 10 µs above the tick leave room for the quanta other tasks may take at the same moment.
  EXPECT_LT(sema_at, 30010u);
  EXPECT_EQ(event_result, RTK_ERR_TIMEOUT);
  EXPECT_GE(event_at, 20000u);
  EXPECT_LT(event_at, 20010u);
  EXPECT_EQ(fifo_at, 0u);  // still waiting
  EXPECT_EQ(RtkDeleteFifo(fifo), RTK_OK);
  // Deleting only makes the waiter ready; the controller has to run a little before the task can
  // return from its read and store the result.
  vc.run_for(10);
  EXPECT_EQ(fifo_result, RTK_ERR_DELETED);
}

TEST(Kernel, SubscribedTaskRunsAtCycleStartBeforeThePrograms) {
  oz::Controller vc(config_with({{2, 5000}}));
  static Trace trace;
  trace.steps.clear();
  vc.add_program(2, "prog", [] { trace.add("prog"); });
  vc.add_module("m", [](uint32_t phase) {
    if (phase != 1) return;
    // Static because the task needs its own identifier to receive events, and the creation call
    // stores it here before the task runs.
    static RTK_IDENT hook;
    RtkCreateTask("hook", 2, 8192, 8192, 0, [](void*) {
      for (;;) {
        if (RtkReceiveTaskEvent(hook, 1, RTK_NO_TIMEOUT) == RTK_OK) trace.add("hook");
      }
    }, nullptr, &hook);
    uint32_t prio = 0;
    // Success is a result other than 0. The call also gives the priority the subscriber should
    // take, so the order is fixed: create the task, subscribe it, then raise it from 2 to that
    // priority.
    EXPECT_NE(SubscribeTaskclassOzEvent(2, 1, hook, 1, &prio), 0u);
    EXPECT_GT(prio, 10u);
    EXPECT_EQ(RtkSetTaskPriority(hook, prio), RTK_OK);
  });
  vc.boot();
  vc.run_for(10000);
  // The hook's own wait call costs a quantum before the program runs.
  const std::vector<std::string> expected = {"hook@2", "prog@3", "hook@5001", "prog@5002"};
  EXPECT_EQ(trace.steps, expected);
  EXPECT_EQ(SubscribeTaskclassOzEvent(5, 1, 1, 1, nullptr), 0u);  // class not configured
}

TEST(Kernel, DynamicProgramsKnowTheirClassAndRunBeforeApplicationPrograms) {
  oz::Controller vc(config_with({{1, 1000}, {3, 4000}}));
  static Trace trace;
  static uint32_t seen_class = 0;
  static uint32_t handle = 0;
  trace.steps.clear();
  vc.add_program(3, "app", [] { trace.add("app"); });
  vc.add_module("m", [](uint32_t phase) {
    if (phase != 1) return;
    // The init function runs outside any program, so there is no current program and the
    // identifier is 0.
    EXPECT_EQ(oz_TcGetCurrentProgramId(), 0u);  // init context
    // The dynamic program is created after "app" was added, yet the trace expects it first in each
    // cycle, so the order of creation does not decide.
    handle = oz_cypCreateDynamicProgEx([](void*) {
      trace.add("dyn");
      seen_class = oz_cypGetTcNo(oz_TcGetCurrentProgramId());
    }, nullptr, 3, 0, "dyn");
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(oz_cypCreateDynamicProg([](void*) {}, nullptr, 6, 0), 0u);  // not configured
  });
  vc.boot();
  vc.run_for(8000);
  EXPECT_EQ(seen_class, 3u);
  // Class 1 (no programs) takes its quantum first at every common start.
  const std::vector<std::string> expected = {"dyn@2", "app@3", "dyn@4002", "app@4003"};
  EXPECT_EQ(trace.steps, expected);
  EXPECT_EQ(oz_cypDeleteDynamicProg(handle), RTK_OK);
  vc.run_for(4000);
  EXPECT_EQ(trace.steps.size(), 5u);
  // Class 1 takes one quantum at 8000 and class 3 the next, so the program runs at 8002. That is
  // one earlier than its usual offset of 3, because the deleted program no longer takes its turn.
  EXPECT_EQ(trace.steps.back(), "app@8002");
}

TEST(Kernel, TaskClassInformation) {
  oz::ControllerConfig c = config_with({{1, 400}, {4, 10000}});
  c.task_classes[1].tolerance_us = 200;
  c.task_classes[1].output_displacement_us = 50;
  oz::Controller vc(c);
  uint32_t v = 0;
  EXPECT_EQ(GetTaskclassCycleTime(4, &v), RTK_OK);
  EXPECT_EQ(v, 10000u);
  EXPECT_EQ(GetTaskclassMaxCycleTime(4, &v), RTK_OK);
  EXPECT_EQ(v, 0u);  // default tolerance
  // The call returns the tolerance itself and not the cycle time plus the tolerance: 200 for class
  // 1, not 600.
  EXPECT_EQ(GetTaskclassMaxCycleTime(1, &v), RTK_OK);
  EXPECT_EQ(v, 200u);
  EXPECT_NE(GetTaskclassCycleTime(2, &v), RTK_OK);
  EXPECT_NE(GetTaskclassCycleTime(9, &v), RTK_OK);
  char name[32];
  ASSERT_NE(oz_TcNo2Name(4, name), nullptr);
  EXPECT_STREQ(name, "Cyclic #4");
  EXPECT_EQ(oz_TcNo2Name(2, name), nullptr);
  const uint32_t h1 = oz_TcGetHandle("Cyclic #1");
  const uint32_t h4 = oz_TcGetHandle("Cyclic #4");
  EXPECT_NE(h1, 0u);
  EXPECT_EQ(oz_TcGetHandle("Cyclic #2"), 0u);
  // A larger number means a higher priority, and class 1 stands above class 4.
  EXPECT_GT(oz_TcInfoGetCyclicPriority(h1), oz_TcInfoGetCyclicPriority(h4));
  EXPECT_EQ(oz_TcInfoGetCycleOutputReleaseDisplacement(h1), 50u);
}

TEST(Kernel, LateCyclesAreCountedAsViolations) {
  oz::ControllerConfig c = config_with({{2, 1000}});
  c.task_classes[2].tolerance_us = 100;
  oz::Controller vc(c);
  int n = 0;
  vc.add_program(2, "slow", [&] {
    ++n;
    // The third cycle starts at 2 ms and ends about 1050 µs later, under the 1100 µs that cycle
    // time and tolerance allow together.
    if (n == 3) RtkSleepTaskUsec(1050);  // within the tolerance
    // The sixth cycle starts at 5 ms and lasts until about 7.5 ms, far beyond 1100 µs. It counts
    // as one violation, however many starts it runs over.
    if (n == 6) RtkSleepTaskUsec(2500);  // beyond it: the start at 6 ms is lost
  });
  vc.boot();
  vc.run_for(20000);
  const oz::CycleStats s = vc.cycle_stats(2);
  EXPECT_EQ(s.violations, 1u);
  EXPECT_EQ(s.skipped, 1u);
  // The time a program sleeps inside its cycle counts as run time of that cycle.
  EXPECT_GE(s.max_run_us, 2500u);
  EXPECT_NE(vc.logbook_text().find("Cyclic #2: cycle time violation"), std::string::npos);
}

TEST(Kernel, TasksAreCreatedFoundAndDeleted) {
  oz::Controller vc;
  static int runs = 0;
  runs = 0;
  RTK_IDENT a = create("worker", 20, [](void*) {
    for (;;) {
      ++runs;
      RtkSleepTaskUsec(10000);
    }
  }, nullptr);
  RTK_IDENT dup = 0;
  EXPECT_EQ(RtkCreateTask("worker", 20, 0, 0, 0, [](void*) {}, nullptr, &dup), RTK_ERR_EXISTS);
  EXPECT_EQ(RtkCreateTask("a-name-that-is-far-too-long-for-a-task", 20, 0, 0, 0,
                          [](void*) {}, nullptr, &dup), RTK_ERR_PARAM);
  RTK_IDENT found = 0;
  EXPECT_EQ(RtkGetIdent("worker", &found), RTK_OK);
  EXPECT_EQ(found, a);
  vc.boot();
  vc.run_for(50000);
  // One pass at the start and one after each sleep of 10 ms: 0, 10, 20, 30 and 40 ms.
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(RtkDeleteTask(a), RTK_OK);
  vc.run_for(50000);
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(RtkGetIdent("worker", &found), RTK_ERR_NOT_FOUND);
  // Once a task is deleted its identifier is unknown, so a second deletion is refused and does not
  // reach another task.
  EXPECT_EQ(RtkDeleteTask(a), RTK_ERR_NOT_FOUND);
  // A task may delete itself, and its name is free again.
  create("worker", 20, [](void*) {
    ++runs;
    RTK_IDENT me = 0;
    RtkGetIdent("worker", &me);
    RtkDeleteTask(me);
    ++runs;  // never reached
  }, nullptr);
  vc.run_for(1000);
  // Only the first increment took effect, 5 to 6; a return from the deletion would have made it 7.
  EXPECT_EQ(runs, 6);
  EXPECT_EQ(RtkGetIdent("worker", &found), RTK_ERR_NOT_FOUND);
}

TEST(Kernel, ClockAndCounterFollowSimulatedTime) {
  oz::ControllerConfig c = config_with({{1, 1000}});
  c.usec_counter_start = 0xFFFFFF00u;  // wraps 256 µs after boot
  // One second before the end of a leap day, so that the 1.25 s of the run carry through minute,
  // hour, day and month to 1 March, 0:00:00.250.
  c.clock_start = {2028, 2, 29, 23, 59, 59};
  oz::Controller vc(c);
  vc.boot();
  EXPECT_EQ(RtkReadUsecCounter(), 0xFFFFFF00u);
  vc.run_for(1250000);
  // Unsigned addition wraps like the counter does: 1250000 - 256 = 1249744.
  EXPECT_EQ(RtkReadUsecCounter(), static_cast<uint32_t>(0xFFFFFF00u + 1250000u));
  RTK_TIME t{};
  ASSERT_EQ(RtkGetRealTimeClock(&t), RTK_OK);
  EXPECT_EQ(t.year, 2028);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.millisecond, 250);
}

TEST(Kernel, MemoryIsAccountedAndChecked) {
  oz::ControllerConfig c;
  c.memory_limit = 4096;
  oz::Controller vc(c);
  void* zeroed = nullptr;
  ASSERT_EQ(RtkAllocateMemory(64, 0x8003, &zeroed), RTK_OK);
  EXPECT_EQ(static_cast<uint8_t*>(zeroed)[63], 0);
  void* sm = nullptr;
  ASSERT_EQ(SM_malloc(1, 100, &sm), RTK_OK);
  // Memory from this allocator comes filled with a pattern and not zeroed, so a caller must
  // initialise it.
  EXPECT_EQ(static_cast<uint8_t*>(sm)[0], 0xA5);
  // The size given back must equal the size allocated. A refused free leaves the block allocated,
  // which is why the correct call below still succeeds.
  EXPECT_EQ(SM_free(1, sm, 99), RTK_ERR_BAD_FREE);  // wrong size
  EXPECT_EQ(TMP_free(sm), RTK_ERR_BAD_FREE);        // wrong allocator
  EXPECT_EQ(SM_free(1, sm, 100), RTK_OK);
  EXPECT_EQ(SM_free(1, sm, 100), RTK_ERR_BAD_FREE);  // twice
  void* big = nullptr;
  // More than the whole limit of 4096 bytes; the pointer stays null.
  EXPECT_EQ(TMP_alloc(5000, &big), RTK_ERR_NO_MEMORY);
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(TMP_alloc(0, &big), RTK_ERR_PARAM);
}

TEST(Kernel, ReadabilityOfAnAddressIsCheckedWithoutFaulting) {
  const std::vector<uint8_t> bytes(1000, 7);
  EXPECT_EQ(SM_readable(bytes.data(), 1000), 1);  // longer than one pass of the check
  // A range of no bytes counts as readable.
  EXPECT_EQ(SM_readable(bytes.data(), 0), 1);
  EXPECT_EQ(SM_readable(nullptr, 4), 0);
  EXPECT_EQ(SM_readable(reinterpret_cast<const void*>(uintptr_t{0x1000}), 4), 0);
  EXPECT_EQ(SM_readable(bytes.data(), 4), 1);  // nothing of a refused check is left behind
}

TEST(Kernel, LoggerKeepsEntriesWithTimeAndCutsLongTexts) {
  oz::ControllerConfig c;
  // Four entries go into room for three, so the first is dropped and index 0 of the logbook is the
  // oldest one left, the "B" warning.
  c.log_capacity = 3;
  oz::Controller vc(c);
  ER_write_string(10560, 7, 1, 0, "A: first (see info)");
  ERRxwarning(29499, 2, "B: warning");
  ERR_warning(29498, 128);
  const std::string longtext(400, 'x');
  ERRxfatal(1, 0, longtext.c_str());
  const auto log = vc.logbook();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(vc.logbook_overwritten(), 1u);
  EXPECT_EQ(log[0].source, oz::LogSource::ERRxwarning);
  EXPECT_EQ(log[0].event, 29499);
  EXPECT_EQ(log[0].severity, 2);
  // This call carries a number instead of a text, and 128 must arrive in the info field.
  EXPECT_EQ(log[1].info, 128u);
  EXPECT_EQ(log[2].text.size(), ER_TEXT_MAX);
  EXPECT_NE(vc.logbook_text().find("(1 older entries overwritten)"), std::string::npos);
}

TEST(Kernel, DurationTexts) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t us;
  };
  // A number without a unit means seconds. Refused are an empty text, a negative value, an unknown
  // unit, a text that is no number and a unit without a number.
  const Case cases[] = {{"1", true, 1000000},  {"1.5s", true, 1500000}, {"250ms", true, 250000},
                        {"100us", true, 100},  {"0", true, 0},          {"", false, 0},
                        {"-1s", false, 0},     {"5min", false, 0},      {"nan", false, 0},
                        {"ms", false, 0}};
  for (const Case& c : cases) {
    uint64_t us = 0;
    EXPECT_EQ(oz::parse_duration(c.text, &us), c.ok) << c.text;
    // The result is compared only on success, so nothing is promised about it after a refusal.
    if (c.ok) {
      EXPECT_EQ(us, c.us) << c.text;
    }
  }
}

}  // namespace
