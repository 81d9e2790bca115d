// The manager's record of one of its tasks or dynamic cyclic programs, and
// the record of an MC task-class task, which extends it with the pair of
// {function, argument} that the task calls every cycle.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t ncTASK_NAME_SIZE = 16;

struct NcTaskRec {
  uint8_t task_class;  // 0
  uint8_t reserved1[3];
  uint32_t ident;   // 4: task identifier, 0 when there is no task
  uint32_t handle;  // 8: event subscription, or the dynamic cyclic program
  char name[ncTASK_NAME_SIZE];  // 12: zero-terminated
  uint8_t dyn_program;          // 28: 1 when the record holds a dynamic cyclic program
  uint8_t reserved29[3];
};
static_assert(sizeof(NcTaskRec) == 32);
static_assert(offsetof(NcTaskRec, task_class) == 0);
static_assert(offsetof(NcTaskRec, ident) == 4);
static_assert(offsetof(NcTaskRec, handle) == 8);
static_assert(offsetof(NcTaskRec, name) == 12);
static_assert(offsetof(NcTaskRec, dyn_program) == 28);

// A {function, argument} pair that a task-class task calls with its class and
// the argument.
using NcPairFn = void (*)(uint32_t task_class, uint32_t argument);

// The record of an MC task-class task "MoviqMcCycTC%u" (48 bytes): the task
// and what it calls every cycle of its class.
struct NcMcTaskRec {
  NcTaskRec task;  // 0
  // 32: the library's task-class pair in the NcList ({function, argument} at
  // NcList byte 28), 0 none
  const void* lib_pair;
  // 36: the NcList when a network's output cycle runs in this class, 0 none
  void* net_list;
  // 40: the extra drive-over-I/O record when that instance runs in this
  // class, 0 none
  void* kpd_extra;
  // 44: the pair installed by idle message 16 (the NcList's pair slot), 0 none
  const void* pair;
};
static_assert(sizeof(NcMcTaskRec) == 48);
static_assert(offsetof(NcMcTaskRec, lib_pair) == 32);
static_assert(offsetof(NcMcTaskRec, net_list) == 36);
static_assert(offsetof(NcMcTaskRec, kpd_extra) == 40);
static_assert(offsetof(NcMcTaskRec, pair) == 44);
