// The OS allocators. Every block is owned by the controller and freed with it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kernel.h"
#include "oz/memory.h"

namespace oz {

uint16_t Kernel::allocate_locked(uint32_t size, MemorySource source, bool zeroed, void** memory) {
  if (memory == nullptr || size == 0) return RTK_ERR_PARAM;
  *memory = nullptr;
  if (allocated_bytes_ + size > config_.memory_limit || fault_locked("memory")) {
    return RTK_ERR_NO_MEMORY;
  }
  void* p = std::malloc(size);
  if (p == nullptr) return RTK_ERR_NO_MEMORY;
  std::memset(p, zeroed ? 0x00 : 0xA5, size);
  allocations_[reinterpret_cast<uintptr_t>(p)] = Allocation{size, source};
  allocated_bytes_ += size;
  *memory = p;
  return RTK_OK;
}

uint16_t Kernel::free_locked(void* memory, MemorySource source, uint32_t size, bool check_size) {
  auto it = allocations_.find(reinterpret_cast<uintptr_t>(memory));
  if (it == allocations_.end() || it->second.source != source ||
      (check_size && it->second.size != size)) {
    return RTK_ERR_BAD_FREE;
  }
  allocated_bytes_ -= it->second.size;
  std::free(memory);
  allocations_.erase(it);
  return RTK_OK;
}

}  // namespace oz

using oz::Kernel;
using oz::KernelGuard;
using oz::MemorySource;

extern "C" {

uint16_t RtkAllocateMemory(uint32_t size, uint32_t flags, void** memory) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return k->allocate_locked(size, MemorySource::rtk, (flags & RTK_MEM_ZEROED) != 0, memory);
}

uint16_t RtkFreeMemory(void* memory) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return k->free_locked(memory, MemorySource::rtk, 0, false);
}

uint16_t SM_malloc(uint32_t kind, uint32_t size, void** memory) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (kind != 1) return RTK_ERR_PARAM;
  KernelGuard g(k);
  return k->allocate_locked(size, MemorySource::sm, false, memory);
}

uint16_t SM_free(uint32_t kind, void* memory, uint32_t size) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (kind != 1) return RTK_ERR_PARAM;
  KernelGuard g(k);
  return k->free_locked(memory, MemorySource::sm, size, true);
}

uint16_t TMP_alloc(uint32_t size, void** memory) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return k->allocate_locked(size, MemorySource::tmp, false, memory);
}

uint16_t TMP_free(void* memory) {
  Kernel* k = Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  KernelGuard g(k);
  return k->free_locked(memory, MemorySource::tmp, 0, false);
}

// The bytes are handed to the kernel to copy into a pipe of the process's
// own: the kernel answers an address that cannot be read with an error
// instead of a fault. Whatever was copied is read back at once.
uint8_t SM_readable(const void* memory, uint32_t size) {
  if (memory == nullptr) return 0;
  static std::mutex lock;
  static int pipe_ends[2] = {-1, -1};
  const std::lock_guard<std::mutex> guard(lock);
  if (pipe_ends[0] < 0 && pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) != 0) return 0;
  const auto* p = static_cast<const unsigned char*>(memory);
  unsigned char drain[256];
  while (size > 0) {
    const uint32_t n = size < sizeof drain ? size : static_cast<uint32_t>(sizeof drain);
    ssize_t w;
    do {
      w = write(pipe_ends[1], p, n);
    } while (w < 0 && errno == EINTR);
    if (w <= 0) return 0;
    ssize_t r;
    do {
      r = read(pipe_ends[0], drain, static_cast<size_t>(w));
    } while (r < 0 && errno == EINTR);
    if (r != w) return 0;
    p += w;
    size -= static_cast<uint32_t>(w);
  }
  return 1;
}

}  // extern "C"
