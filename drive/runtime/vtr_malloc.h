// The drive module's segment heap, from which drive function blocks, cam
// data, trace buffers and matrices are drawn. Only the cyclic context
// allocates; background code asks through its memory request instead.
//
// A segment is one block from the OS of `segment_size` + 12 bytes: chunks,
// each a u32 header (bit 0 used, bits 11-31 the payload size in bytes, a
// multiple of 4) followed by its payload, then an end marker (size 0, used)
// and the u32 address of the next segment (0 at the end of the list). A
// header below 2048 is an end marker. Free chunks are merged with free
// successors only while an allocation searches; segments are never returned.
#pragma once

#include <cstdint>

namespace drv {

inline constexpr uint32_t kHeapSegmentMax = 1048576;  // bytes of payload per segment
inline constexpr uint32_t kHeapSegmentOverhead = 12;  // first header, end marker, next pointer
inline constexpr uint32_t kHeapUsed = 0x1;
inline constexpr uint32_t kHeapSizeShift = 11;
inline constexpr uint32_t kHeapEndMarkerLimit = 2048;  // headers below this end a segment

extern uint32_t segment_size;  // payload bytes of a segment
extern uint32_t* heap;         // the first segment (its first chunk header)

// Sets the heap up with one segment of min(size, 1 MiB) bytes (rounded down
// to a multiple of 4): 0, or 1 when the segment could not be had.
uint16_t init_vtr_malloc(uint32_t size);
// First fit for n bytes (rounded up to a multiple of 4): the payload, or null
// for 0, for more than a segment holds and when the OS has no memory left.
void* vtr_malloc(uint32_t n);
// Marks the chunk of p free; null and misaligned pointers are ignored.
void vtr_free(void* p);

}  // namespace drv
