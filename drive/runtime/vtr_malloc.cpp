// The drive module's segment heap (layout in vtr_malloc.h). Chunks are
// walked as 32-bit words: every header and payload starts on a multiple of 4.
#include "drive/runtime/vtr_malloc.h"

#include <cstdint>

#include "oz/rtk.h"

namespace drv {

uint32_t segment_size = 0;
uint32_t* heap = nullptr;

namespace {

// Segments come from the OS without zeroing (flags 3).
constexpr uint32_t kSegmentMemoryFlags = 3;

constexpr uint32_t chunk_size(uint32_t header) { return header >> kHeapSizeShift; }
constexpr uint32_t free_header(uint32_t size) { return size << kHeapSizeShift; }
constexpr bool is_end_marker(uint32_t header) { return header < kHeapEndMarkerLimit; }

// The header after a chunk's payload.
uint32_t* next_chunk(uint32_t* header) { return header + 1 + chunk_size(*header) / 4; }

// The next-segment word behind an end marker, as a segment.
uint32_t* segment_after(const uint32_t* end_marker) {
  return reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(end_marker[1]));
}

// A new segment: one free chunk of segment_size bytes, the end marker and no
// next segment. Null when the OS has no memory.
uint32_t* init_segment() {
  void* memory = nullptr;
  if (RtkAllocateMemory(segment_size + kHeapSegmentOverhead, kSegmentMemoryFlags, &memory) != 0 ||
      memory == nullptr) {
    return nullptr;
  }
  uint32_t* segment = static_cast<uint32_t*>(memory);
  segment[0] = free_header(segment_size);
  uint32_t* end = segment + 1 + segment_size / 4;
  end[0] = free_header(0) | kHeapUsed;
  end[1] = 0;
  return segment;
}

}  // namespace

uint16_t init_vtr_malloc(uint32_t size) {
  segment_size = (size < kHeapSegmentMax ? size : kHeapSegmentMax) & ~3u;
  heap = nullptr;
  if (segment_size == 0) return 1;
  heap = init_segment();
  return heap == nullptr ? 1 : 0;
}

void* vtr_malloc(uint32_t n) {
  if (heap == nullptr || n == 0 || n > segment_size) return nullptr;
  const uint32_t b = (n + 3) & ~3u;  // segment_size is a multiple of 4, so b fits
  uint32_t* chunk = heap;
  for (;;) {
    const uint32_t header = *chunk;
    if (is_end_marker(header)) {
      uint32_t* next = segment_after(chunk);
      if (next == nullptr) {
        next = init_segment();
        if (next == nullptr) return nullptr;
        chunk[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(next));
      }
      chunk = next;
      continue;
    }
    if ((header & kHeapUsed) != 0) {
      chunk = next_chunk(chunk);
      continue;
    }
    const uint32_t f = chunk_size(header);
    if (f >= b) {
      if (f - b > 7) {
        chunk[1 + b / 4] = free_header(f - b - 4);
        *chunk = free_header(b) | kHeapUsed;
      } else {
        *chunk = header | kHeapUsed;
      }
      return chunk + 1;
    }
    // Too small: take in a free successor and test again; past a used one
    // the search goes on; an end marker is followed to the next segment.
    uint32_t* successor = next_chunk(chunk);
    const uint32_t next_header = *successor;
    if (!is_end_marker(next_header) && (next_header & kHeapUsed) == 0) {
      *chunk = free_header(f + chunk_size(next_header) + 4);
    } else {
      chunk = successor;
    }
  }
}

void vtr_free(void* p) {
  if (p == nullptr || (reinterpret_cast<uintptr_t>(p) & 3u) != 0) return;
  static_cast<uint32_t*>(p)[-1] &= ~kHeapUsed;
}

}  // namespace drv
