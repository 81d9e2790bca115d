// FIFOs, critical sections and counting semaphores.
#include <algorithm>
#include <cstring>

#include "kernel.h"

using oz::CriticalSection;
using oz::Fifo;
using oz::Kernel;
using oz::KernelGuard;
using oz::Semaphore;
using oz::Task;
using oz::WaitKind;

namespace {

// Every named object kind has its own name space.
template <typename Map>
uint16_t create_named(Kernel* k, Map& objects, const char* name, RTK_IDENT* ident,
                      typename Map::mapped_type object, const char* fault_point) {
  if (!oz::valid_name(name) || ident == nullptr) return RTK_ERR_PARAM;
  for (auto& [id, o] : objects) {
    if (o.name == name) return RTK_ERR_EXISTS;
  }
  if (k->fault_locked(fault_point, name)) return RTK_ERR_NO_MEMORY;
  object.name = name;
  const RTK_IDENT id = k->next_ident_locked();
  objects.emplace(id, std::move(object));
  *ident = id;
  return RTK_OK;
}

template <typename Map>
uint16_t find_named(Map& objects, const char* name, RTK_IDENT* ident) {
  if (!oz::valid_name(name) || ident == nullptr) return RTK_ERR_PARAM;
  for (auto& [id, o] : objects) {
    if (o.name == name) {
      *ident = id;
      return RTK_OK;
    }
  }
  return RTK_ERR_NOT_FOUND;
}

template <typename Map>
typename Map::mapped_type* find(Map& objects, RTK_IDENT ident) {
  auto it = objects.find(ident);
  return it == objects.end() ? nullptr : &it->second;
}

}  // namespace

extern "C" {

// ---- FIFOs ----

uint16_t RtkCreateFifo(const char* name, uint32_t size, uint32_t /*flags*/, RTK_IDENT* ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (size == 0 || size > (1u << 24)) return RTK_ERR_PARAM;
  KernelGuard g(k);
  Fifo f;
  f.ring.assign(size, 0);
  return create_named(k, k->fifos, name, ident, std::move(f), "fifo-create");
}

uint16_t RtkGetFifoIdent(const char* name, RTK_IDENT* ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return find_named(k->fifos, name, ident);
}

uint16_t RtkDeleteFifo(RTK_IDENT ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  if (k->fifos.erase(ident) == 0) return RTK_ERR_NOT_FOUND;
  k->wake_all_waiters_locked(WaitKind::fifo, ident, RTK_ERR_DELETED);
  return RTK_OK;
}

uint16_t RtkWriteFifo(RTK_IDENT ident, const void* data, uint32_t length) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (data == nullptr || length == 0) return RTK_ERR_PARAM;
  KernelGuard g(k);
  Fifo* f = find(k->fifos, ident);
  if (f == nullptr) return RTK_ERR_NOT_FOUND;
  const uint32_t size = static_cast<uint32_t>(f->ring.size());
  if (length > size - f->count || k->fault_locked("fifo-write", f->name.c_str())) {
    return RTK_ERR_FIFO_FULL;
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < length; ++i) f->ring[(f->head + f->count + i) % size] = src[i];
  f->count += length;
  // Readers check again for their length when they run.
  k->wake_all_waiters_locked(WaitKind::fifo, ident, RTK_OK);
  return RTK_OK;
}

uint16_t RtkReadFifo(RTK_IDENT ident, void* buffer, uint32_t length, uint32_t timeout_ticks) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (buffer == nullptr || length == 0) return RTK_ERR_PARAM;
  k->lock();
  Task* me = k->self();
  const uint64_t deadline = k->deadline_locked(timeout_ticks);
  k->switch_point_locked(false);
  uint16_t result = RTK_OK;
  for (;;) {
    Fifo* f = find(k->fifos, ident);
    if (f == nullptr) {
      result = RTK_ERR_NOT_FOUND;
      break;
    }
    const uint32_t size = static_cast<uint32_t>(f->ring.size());
    if (length > size) {
      result = RTK_ERR_PARAM;
      break;
    }
    if (f->count >= length) {
      uint8_t* dst = static_cast<uint8_t*>(buffer);
      for (uint32_t i = 0; i < length; ++i) dst[i] = f->ring[(f->head + i) % size];
      f->head = (f->head + length) % size;
      f->count -= length;
      result = RTK_OK;
      break;
    }
    if (timeout_ticks == 0 || me == nullptr) {
      result = timeout_ticks == 0 ? RTK_ERR_TIMEOUT : RTK_ERR_WOULD_BLOCK;
      break;
    }
    result = k->block_locked(me, WaitKind::fifo, ident, deadline);
    if (result != RTK_OK) break;
  }
  k->unlock();
  return result;
}

// ---- critical sections ----

uint16_t RtkCreateCriticalSection(const char* name, RTK_IDENT* ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return create_named(k, k->critical_sections, name, ident, CriticalSection{},
                      "critical-section-create");
}

uint16_t RtkGetCriticalSectionIdent(const char* name, RTK_IDENT* ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return find_named(k->critical_sections, name, ident);
}

uint16_t RtkDeleteCriticalSection(RTK_IDENT ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  if (k->critical_sections.erase(ident) == 0) return RTK_ERR_NOT_FOUND;
  k->wake_all_waiters_locked(WaitKind::critical_section, ident, RTK_ERR_DELETED);
  return RTK_OK;
}

uint16_t RtkEnterCriticalSection(RTK_IDENT ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  k->lock();
  Task* me = k->self();
  Task* caller = me != nullptr ? me : &k->init_context;
  k->switch_point_locked(false);
  uint16_t result = RTK_OK;
  CriticalSection* cs = find(k->critical_sections, ident);
  if (cs == nullptr) {
    result = RTK_ERR_NOT_FOUND;
  } else if (k->fault_locked("critical-section-enter", cs->name.c_str())) {
    result = RTK_ERR_WOULD_BLOCK;  // the section cannot be entered
  } else if (cs->owner == nullptr || cs->owner == caller) {
    cs->owner = caller;
    cs->depth++;
  } else if (me == nullptr) {
    result = RTK_ERR_WOULD_BLOCK;
  } else {
    // The leaving owner hands the section over before it wakes us.
    result = k->block_locked(me, WaitKind::critical_section, ident, oz::kNever);
  }
  k->unlock();
  return result;
}

uint16_t RtkLeaveCriticalSection(RTK_IDENT ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  Task* me = k->self();
  Task* caller = me != nullptr ? me : &k->init_context;
  CriticalSection* cs = find(k->critical_sections, ident);
  if (cs == nullptr) return RTK_ERR_NOT_FOUND;
  if (cs->owner != caller) return RTK_ERR_NOT_OWNER;
  if (--cs->depth > 0) return RTK_OK;
  Task* next = k->first_waiter_locked(WaitKind::critical_section, ident);
  cs->owner = next;
  if (next != nullptr) {
    cs->depth = 1;
    k->make_ready_locked(next, RTK_OK);
  }
  return RTK_OK;
}

// ---- counting semaphores ----

uint16_t RtkCreateSemaphore(const char* name, uint32_t initial_count, RTK_IDENT* ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  Semaphore s;
  s.count = initial_count;
  return create_named(k, k->semaphores, name, ident, std::move(s), "semaphore-create");
}

uint16_t RtkGetSemaphoreIdent(const char* name, RTK_IDENT* ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return find_named(k->semaphores, name, ident);
}

uint16_t RtkDeleteSemaphore(RTK_IDENT ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  if (k->semaphores.erase(ident) == 0) return RTK_ERR_NOT_FOUND;
  k->wake_all_waiters_locked(WaitKind::semaphore, ident, RTK_ERR_DELETED);
  return RTK_OK;
}

uint16_t RtkAcquireSemaphore(RTK_IDENT ident, uint32_t timeout_ticks) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  k->lock();
  Task* me = k->self();
  const uint64_t deadline = k->deadline_locked(timeout_ticks);
  k->switch_point_locked(false);
  uint16_t result = RTK_OK;
  Semaphore* s = find(k->semaphores, ident);
  if (s == nullptr) {
    result = RTK_ERR_NOT_FOUND;
  } else if (s->count > 0) {
    s->count--;
  } else if (timeout_ticks == 0 || me == nullptr) {
    result = timeout_ticks == 0 ? RTK_ERR_TIMEOUT : RTK_ERR_WOULD_BLOCK;
  } else {
    // A release hands its count straight to the first waiter.
    result = k->block_locked(me, WaitKind::semaphore, ident, deadline);
  }
  k->unlock();
  return result;
}

uint16_t RtkReleaseSemaphore(RTK_IDENT ident) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  Semaphore* s = find(k->semaphores, ident);
  if (s == nullptr) return RTK_ERR_NOT_FOUND;
  Task* next = k->first_waiter_locked(WaitKind::semaphore, ident);
  if (next != nullptr) {
    k->make_ready_locked(next, RTK_OK);
  } else {
    s->count++;
  }
  return RTK_OK;
}

}  // extern "C"
