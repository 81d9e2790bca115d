// The idle task: messages served in order, waiting while the manager is
// inactive, the pair installation of idle message 16, and the installation
// helpers of tasks and task classes.
#include "nc_idle_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "log_lines.h"
#include "manager_boot.h"
#include "moviq/nc_constants.h"
#include "oz/anchor.h"
#include "oz/rtk.h"

namespace {

using fixtures::LogLine;

uint32_t word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

void pair_a(uint32_t, uint32_t) {}
void pair_b(uint32_t, uint32_t) {}

// A booted manager whose idle task has run once (the FIFO is empty).
class IdleTask : public ::testing::Test {
 protected:
  IdleTask() : boot_(fixtures::default_manager_setup()) {
    boot_.boot();
    list_ = boot_.list();
  }
  // Runs until the first basis initialisation has freed the idle task.
  void finish_basis_init() {
    boot_.controller().run_until([this] { return list_->man_state == ncMAN_OPERATING; },
                                 10000000);
    ASSERT_EQ(list_->man_state, ncMAN_OPERATING);
  }
  void SetUp() override { ASSERT_NE(list_, nullptr); }
  void post(uint32_t code, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    ASSERT_EQ(man::nc_idle_msg_post(list_, NcIdleMsg{code, a1, a2, a3}), 0);
  }
  void run_ms(uint64_t ms) { boot_.controller().run_for(ms * 1000); }
  NcObjRecord* object(uint32_t i) { return &list_->first_object[i]; }

  fixtures::ManagerBoot boot_;
  NcList* list_ = nullptr;
};

TEST_F(IdleTask, ServesMessagesInTheOrderPosted) {
  NcObjRecord* a = object(0);
  NcObjRecord* b = object(1);
  a->flags = 0x05;
  post(ncIDLE_OBJECT_FLAG, word(a), ncACTION_SWITCH_ON);
  post(ncIDLE_OBJECT_FLAG, word(b), ncACTION_SWITCH_ON);
  post(0);                                                // not a message of the idle task: dropped
  post(99);                                               // the same
  post(ncIDLE_OBJECT_FLAG, word(a), ncACTION_SWITCH_ON);  // twice keeps bit 7
  post(ncIDLE_OBJECT_FLAG, word(a), ncACTION_SWITCH_OFF);
  run_ms(10);
  EXPECT_EQ(a->flags, 0x05);  // off came last; bits 0..6 kept
  EXPECT_EQ(b->flags & 0x80, 0x80);
}

TEST_F(IdleTask, BasisInitialisationMovesTheStateTo60) {
  list_->suspend = 1;  // the cycle hook would carry the state on to 'b' and 'd'
  list_->man_state = ncMAN_INIT_POSTED;
  post(ncIDLE_BASIS_INIT, ncMAN_INIT_REQUESTED);
  boot_.controller().run_until([this] { return list_->man_state == ncMAN_INIT_DONE; }, 10000000);
  EXPECT_EQ(list_->man_state, ncMAN_INIT_DONE);
}

TEST_F(IdleTask, CommandStepsOfTheHandlersThatFinishInTheIdleTask) {
  finish_basis_init();
  NcObjRecord* o = object(0);
  post(ncIDLE_LOAD_INIT_PAR, word(o->user), word(o));
  run_ms(10);
  EXPECT_EQ(o->cmd.step, 2);
  post(ncIDLE_SETUP_INIT_PAR, word(o), 0, 0);
  run_ms(10);
  EXPECT_EQ(o->cmd.step, 3);
  list_->first_module->netinit_msg_state = 1;
  post(ncIDLE_READ_BOOT_STATE, word(list_->first_module));
  run_ms(10);
  EXPECT_EQ(list_->first_module->netinit_msg_state, 2);
}

TEST_F(IdleTask, WaitsWhileTheManagerIsInactive) {
  boot_.controller().anchor_block()[OZ_ANCHOR_INACTIVE] = 1;
  // The idle task started only now: it finds the manager inactive.
  NcObjRecord* a = object(0);
  post(ncIDLE_OBJECT_FLAG, word(a), ncACTION_SWITCH_ON);
  run_ms(5000);
  EXPECT_EQ(a->flags & 0x80, 0);
  boot_.controller().anchor_block()[OZ_ANCHOR_INACTIVE] = 0;
  run_ms(10100);  // it looks again every 10 s
  EXPECT_EQ(a->flags & 0x80, 0x80);
}

TEST_F(IdleTask, OnePairSlotADifferentSecondPairIsRefused) {
  finish_basis_init();
  struct Step {
    uint8_t task_class;
    NcPairFn fn;
    uint32_t arg;
    uint16_t status;
  };
  const NcPairFn a = &pair_a;
  const NcPairFn b = &pair_b;
  const Step steps[] = {
      {1, a, 7, 0},  // the manager's class: installed
      {1, a, 7, 0},  // the same again: done, unchanged
      {1, b, 7, 1},  // a different pair: refused
      {1, a, 8, 1},  // a different argument: refused
      {3, b, 9, 1},  // another class cannot replace the one slot
      {3, a, 7, 0},  // the same pair in another class, whose MC task is created
  };
  for (const Step& s : steps) {
    man::NcPairRequest request{0xFFFF, s.task_class, 0, reinterpret_cast<const void*>(s.fn), s.arg};
    NcErrRecord error{};
    post(ncIDLE_INSTALL_PAIR, word(&request), word(&error));
    run_ms(10);
    EXPECT_EQ(request.status, s.status) << int{s.task_class} << " " << s.arg;
  }
  EXPECT_EQ(list_->idle_pair_fn, reinterpret_cast<void*>(a));
  EXPECT_EQ(list_->idle_pair_arg, 7u);
  EXPECT_EQ(list_->mc_task_recs[0].pair, &list_->idle_pair_fn);
  EXPECT_EQ(list_->mc_task_recs[2].pair, &list_->idle_pair_fn);
  EXPECT_EQ(list_->mc_task_recs[1].pair, nullptr);
  EXPECT_NE(list_->mc_task_recs[2].task.handle, 0u);  // its task or cyclic program
  EXPECT_EQ(list_->tc_times[3].cycle_time_us, 10000u);
}

TEST_F(IdleTask, APairInAClassWithoutCycleTimeIsRefused) {
  // Class 2 is not configured: its MC task cannot be installed.
  man::NcPairRequest request{0xFFFF, 2, 0, reinterpret_cast<const void*>(&pair_a), 7};
  NcErrRecord error{};
  post(ncIDLE_INSTALL_PAIR, word(&request), word(&error));
  run_ms(10);
  EXPECT_EQ(request.status, 1);
  EXPECT_EQ(error.error, 32506);
  EXPECT_EQ(list_->mc_task_recs[1].pair, nullptr);
  EXPECT_EQ(list_->idle_pair_fn, nullptr);
}

TEST_F(IdleTask, ExitDeletesTheIdleTaskAndItsFifo) {
  run_ms(10);
  man::nc_task_delete(list_, &list_->idle_task);
  RTK_IDENT ident = 0;
  EXPECT_NE(RtkGetIdent("MoviqNcIdleTask", &ident), 0);
  EXPECT_EQ(list_->idle_task.ident, 0u);
}

// --- Installation helpers ------------------------------------------------------

TEST_F(IdleTask, TaskClassInfoRanges) {
  uint32_t cycle = 0;
  uint32_t max = 0;
  EXPECT_EQ(man::nc_get_taskclass_info(1, &cycle, &max), 0);
  EXPECT_EQ(cycle, 400u);
  EXPECT_EQ(man::nc_get_taskclass_info(5, &cycle, &max), man::ncERR_TC_INVALID);
  EXPECT_EQ(man::nc_get_taskclass_info(2, &cycle, &max), man::ncERR_TC_CYCLE_TIME);
  const std::vector<LogLine> lines = fixtures::log_lines(boot_.controller());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), LogLine{10560, 0, 1, "Invalid task class number: 5"}),
      lines.end());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const LogLine& l) { return l.text == "GetTaskclassCycleTime(2)"; }),
            lines.end());
}

TEST_F(IdleTask, TaskInstallRunsPerCycleAndRefusesASecondOfTheName) {
  static uint32_t runs = 0;
  runs = 0;
  NcTaskRec record{};
  std::snprintf(record.name, sizeof record.name, "TestNcTask");
  auto body = [](void*) {
    RTK_IDENT self = 0;
    RtkGetIdent("TestNcTask", &self);
    for (;;) {
      if (RtkReceiveTaskEvent(self, 1, 0xFFFFFFFF) == 0) ++runs;
    }
  };
  ASSERT_EQ(man::nc_task_install(1, &record, body, nullptr), 0);
  EXPECT_NE(record.ident, 0u);
  EXPECT_NE(record.handle, 0u);
  NcTaskRec second = record;
  EXPECT_EQ(man::nc_task_install(1, &second, body, nullptr), 1);
  run_ms(4);
  EXPECT_GE(runs, 9u);
  man::nc_task_delete(list_, &record);
  EXPECT_EQ(record.ident, 0u);
  EXPECT_EQ(record.handle, 0u);
  const std::vector<LogLine> lines = fixtures::log_lines(boot_.controller());
  EXPECT_NE(std::find(lines.begin(), lines.end(), LogLine{10560, 0, 1, "NC Task already exists"}),
            lines.end());
}

TEST_F(IdleTask, CyclicProgramInAClassThatIsNotConfigured) {
  NcTaskRec record{};
  std::snprintf(record.name, sizeof record.name, "TestNcProg");
  EXPECT_EQ(man::nc_task_function_install_cyp(
                list_, 2, &record, [](void*) {}, nullptr, 0),
            1);
  EXPECT_EQ(record.handle, 0u);
  const std::vector<LogLine> lines = fixtures::log_lines(boot_.controller());
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                LogLine{10560, 0, 1, "TestNcProg: installation: cypCreateDynamicProg() failed"}),
      lines.end());
}

}  // namespace
