// The I/O scheduler: time, clock, tick and the image consumers' notifications.
#include <cstring>

#include "kernel.h"

using oz::Kernel;
using oz::KernelGuard;

namespace oz {

constexpr uint32_t kSchedulerPriority = 250;  // above every task class

uint32_t io_tick_locked(Kernel* k) {
  const uint32_t configured = k->config().io_tick_us;
  if (configured == 0) return 0;
  uint32_t tick = 0;
  for (const PlkInterface& i : k->plk.interfaces) {
    if (i.config.cycle_us != 0 && (tick == 0 || i.config.cycle_us < tick)) tick = i.config.cycle_us;
  }
  return tick != 0 ? tick : configured;
}

void Kernel::io_scheduler_loop() {
  // Runs as its own task; the callbacks run in it.
  lock();
  const uint64_t tick = io_tick_locked(this);
  uint64_t next = (now_ / tick + 1) * tick;
  for (;;) {
    block_locked(self(), WaitKind::sleep, 0, next);
    io.ticks++;
    // The stations answer the outputs released at the previous tick before
    // anyone is told that the inputs are valid.
    for (uint32_t c = 1; c <= OZ_TASKCLASS_COUNT; ++c) plk_devices_cycle_locked(this, c);
    for (size_t i = 0; i < io.subscriptions.size(); ++i) {
      SiosSubscription s = io.subscriptions[i];
      if (!s.active) continue;
      unlock();
      const bool late = s.started && s.ready != nullptr && s.ready() == 0;
      if (s.start != nullptr) s.start();
      lock();
      if (late) io.late++;
      if (i < io.subscriptions.size()) io.subscriptions[i].started = true;
    }
    block_locked(self(), WaitKind::sleep, 0, next + tick / 2);
    for (size_t i = 0; i < io.subscriptions.size(); ++i) {
      const SiosSubscription s = io.subscriptions[i];
      if (!s.active || s.release_output == nullptr) continue;
      unlock();
      s.release_output();
      lock();
    }
    next += tick;
  }
}

}  // namespace oz

namespace {

void scheduler_entry(void*) { Kernel::instance()->io_scheduler_loop(); }

}  // namespace

extern "C" {

uint32_t oz_siosGetTimeStamp(void) { return RtkReadUsecCounter(); }
uint32_t oz_siosGetTimeUsec(void) { return RtkReadUsecCounter(); }

uint32_t oz_siosGetTickUsec(void) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return 0;
  KernelGuard g(k);
  return oz::io_tick_locked(k);
}

uint16_t oz_siosClockGetTime(SIOS_CLOCK_TIME* time) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (time == nullptr) return SIOS_ERR_PARAM;
  KernelGuard g(k);
  time->seconds = static_cast<uint32_t>(k->clock_seconds());
  time->nanoseconds = static_cast<uint32_t>(k->now() % 1000000 * 1000);
  return RTK_OK;
}

void* oz_imgConsumerAlloc(const char* name) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || !oz::valid_name(name)) return nullptr;
  KernelGuard g(k);
  for (auto& c : k->io.consumers) {
    if (c->name == name) return c.get();
  }
  auto c = std::make_unique<oz::ImageConsumer>();
  c->name = name;
  k->io.consumers.push_back(std::move(c));
  return k->io.consumers.back().get();
}

uint16_t oz_imgConsumerAct(void* consumer) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  for (auto& c : k->io.consumers) {
    if (c.get() == consumer) {
      c->activations++;
      c->last_tick = k->io.ticks;
      return RTK_OK;
    }
  }
  return SIOS_ERR_NOT_FOUND;
}

uint16_t oz_imgConsumerNodeImage(void* consumer, uint32_t bus, uint32_t node,
                                  SIOS_NODE_IMAGE* image) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (image == nullptr) return SIOS_ERR_PARAM;
  KernelGuard g(k);
  bool known = false;
  for (auto& c : k->io.consumers) known = known || c.get() == consumer;
  if (!known) return SIOS_ERR_NOT_FOUND;
  oz::PlkNode* n = k->plk.node(bus, node);
  if (n == nullptr) return SIOS_ERR_NOT_FOUND;
  image->input = n->input.data();
  image->input_size = static_cast<uint32_t>(n->input.size());
  image->output = n->output.data();
  image->output_size = static_cast<uint32_t>(n->output.size());
  return RTK_OK;
}

uint32_t oz_siosSubscribeNotification(const char* consumer, SiosCallback start, SiosCallback ready,
                                      SiosCallback release_output) {
  Kernel* k = Kernel::instance();
  if (k == nullptr || consumer == nullptr || start == nullptr) return 0;
  KernelGuard g(k);
  for (auto& c : k->io.consumers) {
    if (c->name != consumer) continue;
    oz::SiosSubscription s;
    s.handle = k->io.next_handle++;
    s.consumer = c.get();
    s.start = start;
    s.ready = ready;
    s.release_output = release_output;
    k->io.subscriptions.push_back(s);
    return s.handle;
  }
  return 0;
}

uint16_t oz_siosActivateNotification(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  if (oz::io_tick_locked(k) == 0) return SIOS_ERR_NOT_FOUND;
  for (auto& s : k->io.subscriptions) {
    if (s.handle != handle) continue;
    s.active = true;
    // The scheduler runs only while someone follows its ticks.
    if (k->io.task == 0) {
      const uint16_t r = k->create_task_locked("IoScheduler", oz::kSchedulerPriority,
                                               &scheduler_entry, nullptr, nullptr, &k->io.task);
      if (r != RTK_OK) return r;
    }
    return RTK_OK;
  }
  return SIOS_ERR_NOT_FOUND;
}

uint16_t oz_siosUnsubscribeNotification(uint32_t handle) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  auto& subs = k->io.subscriptions;
  for (auto it = subs.begin(); it != subs.end(); ++it) {
    if (it->handle == handle) {
      subs.erase(it);
      return RTK_OK;
    }
  }
  return SIOS_ERR_NOT_FOUND;
}

uint16_t oz_siosTakeDataTypeMutex(void) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  // Made at first use; the caller holds the baton, so no one else makes it.
  if (k->io.mutex == 0 && RtkCreateCriticalSection("SiosDataTypeMutex", &k->io.mutex) != RTK_OK) {
    return RTK_ERR_NO_MEMORY;
  }
  return RtkEnterCriticalSection(k->io.mutex);
}

uint16_t oz_siosReleaseDataTypeMutex(void) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  return k->io.mutex == 0 ? uint16_t{RTK_ERR_NOT_OWNER} : RtkLeaveCriticalSection(k->io.mutex);
}

uint16_t oz_siosCheckCycleTimeOn(void) { return RTK_OK; }

}  // extern "C"
