// Task-class services and dynamic cyclic programs.
#include <cstdio>
#include <cstring>

#include "kernel.h"

using oz::Kernel;
using oz::KernelGuard;
using oz::Program;
using oz::TaskClass;

namespace {

// A class handle is its number: 1..8, 0 for none.
TaskClass* class_of_handle(Kernel* k, uint32_t handle) { return k->task_class(handle); }

}  // namespace

extern "C" {

uint16_t GetTaskclassCycleTime(uint32_t task_class, uint32_t* cycle_usec) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (cycle_usec == nullptr) return RTK_ERR_PARAM;
  KernelGuard g(k);
  TaskClass* tc = k->task_class(task_class);
  if (tc == nullptr) return RTK_ERR_NOT_CONFIGURED;
  *cycle_usec = tc->config.cycle_us;
  return RTK_OK;
}

uint16_t GetTaskclassMaxCycleTime(uint32_t task_class, uint32_t* tolerance_usec) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (tolerance_usec == nullptr) return RTK_ERR_PARAM;
  KernelGuard g(k);
  TaskClass* tc = k->task_class(task_class);
  if (tc == nullptr) return RTK_ERR_NOT_CONFIGURED;
  *tolerance_usec = tc->config.tolerance_us;
  return RTK_OK;
}

uint32_t SubscribeTaskclassOzEvent(uint32_t task_class, uint32_t event, RTK_IDENT task,
                                   uint32_t /*mode*/, uint32_t* priority) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || event == 0) return 0;
  KernelGuard g(k);
  TaskClass* tc = k->task_class(task_class);
  oz::Task* t = k->find_task_locked(task);
  if (tc == nullptr || t == nullptr || t->own_class != nullptr) return 0;
  const uint32_t handle = k->next_subscription_handle_locked();
  tc->subscriptions.push_back(oz::Subscription{handle, task, event});
  if (priority != nullptr) *priority = tc->priority;
  return handle;
}

uint16_t UnsubscribeOzEvent(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  for (uint32_t n = 1; n <= OZ_TASKCLASS_COUNT; ++n) {
    TaskClass* tc = k->task_class(n);
    if (tc == nullptr) continue;
    auto& subs = tc->subscriptions;
    for (auto it = subs.begin(); it != subs.end(); ++it) {
      if (it->handle == handle) {
        subs.erase(it);
        return RTK_OK;
      }
    }
  }
  return RTK_ERR_NOT_FOUND;
}

uint32_t oz_TcGetCurrentProgramId(void) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return 0;
  KernelGuard g(k);
  oz::Task* me = k->self();
  return me == nullptr ? 0 : me->current_program;
}

uint32_t oz_cypGetTcNo(uint32_t program_id) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return 0;
  KernelGuard g(k);
  Program* p = k->find_program_locked(program_id);
  return p == nullptr ? 0 : p->task_class;
}

uint32_t oz_cypCreateDynamicProgEx(CypProgram program, void* argument, uint32_t task_class,
                                   uint32_t /*option*/, const char* name) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || program == nullptr) return 0;
  auto p = std::make_unique<Program>();
  p->task_class = task_class;
  p->dynamic = true;
  p->function = program;
  p->argument = argument;
  if (name != nullptr) p->name.assign(name, strnlen(name, RTK_NAME_MAX));
  KernelGuard g(k);
  return k->add_program_locked(std::move(p));
}

uint32_t oz_cypCreateDynamicProg(CypProgram program, void* argument, uint32_t task_class,
                                 uint32_t option) {
  return oz_cypCreateDynamicProgEx(program, argument, task_class, option, nullptr);
}

uint16_t oz_cypDeleteDynamicProg(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  Program* p = k->find_program_locked(handle);
  if (p == nullptr || !p->dynamic) return RTK_ERR_NOT_FOUND;
  p->deleted = true;  // leaves its class's list at the next cycle
  return RTK_OK;
}

char* oz_TcNo2Name(uint32_t task_class, char* buffer) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || buffer == nullptr) return nullptr;
  KernelGuard g(k);
  if (k->task_class(task_class) == nullptr) return nullptr;
  std::snprintf(buffer, 32, "Cyclic #%u", task_class);
  return buffer;
}

uint32_t oz_TcGetHandle(const char* name) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || name == nullptr) return 0;
  KernelGuard g(k);
  for (uint32_t n = 1; n <= OZ_TASKCLASS_COUNT; ++n) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "Cyclic #%u", n);
    if (k->task_class(n) != nullptr && std::strcmp(name, expected) == 0) return n;
  }
  return 0;
}

uint32_t oz_TcInfoGetCyclicPriority(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return 0;
  KernelGuard g(k);
  TaskClass* tc = class_of_handle(k, handle);
  return tc == nullptr ? 0 : tc->priority;
}

uint32_t oz_TcInfoGetCycleOutputReleaseDisplacement(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return 0;
  KernelGuard g(k);
  TaskClass* tc = class_of_handle(k, handle);
  return tc == nullptr ? 0 : tc->config.output_displacement_us;
}

uint16_t oz_OZRegDirectGetLong(const char* key, uint32_t* value) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (key == nullptr || value == nullptr) return RTK_ERR_PARAM;
  KernelGuard g(k);
  const auto& registry = k->config().registry;
  auto it = registry.find(key);
  if (it == registry.end()) return RTK_ERR_NOT_FOUND;
  *value = it->second;
  return RTK_OK;
}

}  // extern "C"
