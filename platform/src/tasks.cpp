// Task services: create, delete, priority, look-up, events and sleeping.
#include "kernel.h"

using oz::Kernel;
using oz::KernelGuard;
using oz::Task;
using oz::WaitKind;

extern "C" {

uint16_t RtkCreateTask(const char* name, uint32_t priority, uint32_t /*stack_size*/,
                       uint32_t /*second_stack_size*/, uint32_t /*options*/, RtkTaskEntry entry,
                       void* argument, RTK_IDENT* ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return k->create_task_locked(name, priority, entry, argument, nullptr, ident);
}

uint16_t RtkDeleteTask(RTK_IDENT ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  return k->delete_task(ident);
}

uint16_t RtkSetTaskPriority(RTK_IDENT ident, uint32_t priority) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (priority == 0 || priority > 255) return RTK_ERR_PARAM;
  KernelGuard g(k);
  Task* t = k->find_task_locked(ident);
  if (t == nullptr) return RTK_ERR_NOT_FOUND;
  if (t->own_class != nullptr) return RTK_ERR_PARAM;
  t->priority = priority;
  return RTK_OK;
}

uint16_t RtkGetIdent(const char* name, RTK_IDENT* ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (!oz::valid_name(name) || ident == nullptr) return RTK_ERR_PARAM;
  KernelGuard g(k);
  Task* t = k->find_task_by_name_locked(name);
  if (t == nullptr) return RTK_ERR_NOT_FOUND;
  *ident = t->ident;
  return RTK_OK;
}

uint16_t RtkReceiveTaskEvent(RTK_IDENT ident, uint32_t events, uint32_t timeout_ticks) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  k->lock();
  Task* me = k->self();
  if (me == nullptr || me->ident != ident || events == 0) {
    k->unlock();
    return me == nullptr ? RTK_ERR_WOULD_BLOCK : RTK_ERR_PARAM;
  }
  const uint64_t deadline = k->deadline_locked(timeout_ticks);
  k->switch_point_locked(false);
  uint16_t result = RTK_OK;
  for (;;) {
    if ((me->events & events) != 0) {
      me->events &= ~events;
      result = RTK_OK;
      break;
    }
    if (timeout_ticks == 0) {
      result = RTK_ERR_TIMEOUT;
      break;
    }
    result = k->block_locked(me, WaitKind::event, events, deadline);
    if (result != RTK_OK) break;
  }
  k->unlock();
  return result;
}

void RtkSleepTaskUsec(uint32_t usec) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return;
  k->lock();
  Task* me = k->self();
  if (me == nullptr) {
    // Outside tasks nothing else can run: the time simply passes.
    k->set_now_locked(k->now() + usec);
    k->unlock();
    return;
  }
  const uint64_t wake = k->now() + usec;
  if (usec <= k->config().quantum_us) {
    k->switch_point_locked(true);  // 0 µs (or less than the call costs): a yield
  } else {
    k->charge_quantum_locked();
    k->block_locked(me, WaitKind::sleep, 0, wake);
  }
  k->unlock();
}

}  // extern "C"
