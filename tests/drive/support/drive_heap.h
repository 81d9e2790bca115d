// The drive module's segment heap as tests see it: how much of it is in use,
// and a heap with no memory left for an allocation to fail on.
#pragma once

#include <cstdint>
#include <vector>

#include "drive/runtime/vtr_malloc.h"
#include "oz/vc.h"

namespace drvtest {

// Payload bytes of the used chunks of the drive's heap.
inline uint32_t heap_used() {
  uint32_t used = 0;
  for (const uint32_t* chunk = drv::heap; chunk != nullptr;) {
    const uint32_t header = *chunk;
    if (header < drv::kHeapEndMarkerLimit) {
      chunk = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(chunk[1]));
      continue;
    }
    const uint32_t size = header >> drv::kHeapSizeShift;
    if ((header & drv::kHeapUsed) != 0) used += size;
    chunk += 1 + size / 4;
  }
  return used;
}

// While it lives the drive heap has no memory left: the OS gives it no new
// segment and every free chunk is taken. At its end all is given back.
class HeapExhausted {
 public:
  explicit HeapExhausted(oz::Controller& vc) : vc_(vc) {
    vc_.inject_fault("memory", 1000);
    for (uint32_t n = 4096; n >= 4; n /= 2)
      for (void* p = drv::vtr_malloc(n); p != nullptr; p = drv::vtr_malloc(n)) taken_.push_back(p);
  }
  ~HeapExhausted() {
    vc_.inject_fault("memory", 0);
    for (void* p : taken_) drv::vtr_free(p);
  }
  HeapExhausted(const HeapExhausted&) = delete;
  HeapExhausted& operator=(const HeapExhausted&) = delete;

 private:
  oz::Controller& vc_;
  std::vector<void*> taken_;
};

}  // namespace drvtest
