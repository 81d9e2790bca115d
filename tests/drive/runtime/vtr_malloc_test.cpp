// The drive module's segment heap: segment layout, first fit, splitting,
// merging while searching, and new segments.
#include "drive/runtime/vtr_malloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "kpd_test_config.h"
#include "oz/vc.h"

namespace {

uint32_t header_of(const void* p) { return static_cast<const uint32_t*>(p)[-1]; }
uint32_t size_of(const void* p) { return header_of(p) >> 11; }
bool used(const void* p) { return (header_of(p) & 1u) != 0; }

// The end marker of a segment and the next segment behind it.
const uint32_t* end_marker(const uint32_t* segment) { return segment + 1 + drv::segment_size / 4; }
const uint32_t* next_segment(const uint32_t* segment) {
  return reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(end_marker(segment)[1]));
}

class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    drvtest::reset_drive_module();
    vc = std::make_unique<oz::Controller>();
  }
  void init(uint32_t size) { ASSERT_EQ(drv::init_vtr_malloc(size), 0); }
  uint8_t* alloc(uint32_t n) { return static_cast<uint8_t*>(drv::vtr_malloc(n)); }

  std::unique_ptr<oz::Controller> vc;
};

TEST_F(Heap, ASegmentIsOneFreeChunkAnEndMarkerAndNoNextSegment) {
  struct Case {
    uint32_t size, segment;
  };
  for (const Case c : {Case{25600, 25600}, Case{2000000, 1048576}, Case{1030, 1028}}) {
    init(c.size);
    EXPECT_EQ(drv::segment_size, c.segment);
    EXPECT_EQ(drv::heap[0], c.segment << 11);  // free
    EXPECT_EQ(end_marker(drv::heap)[0], 1u);   // size 0, used
    EXPECT_EQ(next_segment(drv::heap), nullptr);
  }
}

TEST_F(Heap, RefusesZeroAndOversizeRequestsWithoutANewSegment) {
  init(64);
  for (uint32_t n : {0u, 65u, 68u, 0xFFFFFFFFu}) {
    EXPECT_EQ(drv::vtr_malloc(n), nullptr) << n;
    EXPECT_EQ(next_segment(drv::heap), nullptr) << n;
  }
  EXPECT_EQ(drv::heap[0], 64u << 11);  // the chunk is still whole and free
}

TEST_F(Heap, NothingWithoutAHeap) {
  vc->inject_fault("memory");
  EXPECT_EQ(drv::init_vtr_malloc(64), 1);
  EXPECT_EQ(drv::heap, nullptr);
  EXPECT_EQ(drv::vtr_malloc(4), nullptr);
}

TEST_F(Heap, SplitsOnlyASurplusOfMoreThanSevenBytes) {
  struct Case {
    uint32_t surplus;
    bool split;
  };
  for (const Case c : {Case{0, false}, Case{4, false}, Case{8, true}, Case{12, true}}) {
    init(64);
    uint8_t* p = alloc(64 - c.surplus);
    ASSERT_EQ(p, reinterpret_cast<uint8_t*>(drv::heap + 1));
    EXPECT_TRUE(used(p));
    if (c.split) {
      EXPECT_EQ(size_of(p), 64 - c.surplus);
      // The remainder is a free chunk directly behind the payload.
      uint8_t* rest = alloc(c.surplus - 4);
      EXPECT_EQ(rest, p + (64 - c.surplus) + 4) << c.surplus;
      EXPECT_EQ(next_segment(drv::heap), nullptr);
    } else {
      EXPECT_EQ(size_of(p), 64u) << c.surplus;  // handed out whole
    }
  }
}

TEST_F(Heap, RoundsRequestsUpToWholeWords) {
  init(64);
  uint8_t* a = alloc(5);
  uint8_t* b = alloc(1);
  EXPECT_EQ(size_of(a), 8u);
  EXPECT_EQ(b, a + 8 + 4);
}

TEST_F(Heap, ARequestThatFitsNowhereCreatesExactlyOneNewSegment) {
  init(64);
  uint8_t* a = alloc(64);
  ASSERT_NE(a, nullptr);
  uint8_t* b = alloc(16);
  const uint32_t* second = next_segment(drv::heap);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(b, reinterpret_cast<const uint8_t*>(second + 1));
  EXPECT_EQ(next_segment(second), nullptr);
  // The rest of the new segment serves the next request.
  uint8_t* c = alloc(64 - 16 - 4);
  EXPECT_EQ(c, b + 16 + 4);
  EXPECT_EQ(next_segment(second), nullptr);
  // And the first segment's chunk is found again once free.
  drv::vtr_free(a);
  EXPECT_EQ(alloc(32), a);
}

TEST_F(Heap, ANewSegmentThatTheOsRefusesGivesNull) {
  init(64);
  ASSERT_NE(alloc(64), nullptr);
  vc->inject_fault("memory");
  EXPECT_EQ(drv::vtr_malloc(4), nullptr);
  EXPECT_EQ(next_segment(drv::heap), nullptr);
}

TEST_F(Heap, MergesFreeNeighboursWhileSearching) {
  init(128);
  uint8_t* a = alloc(16);
  uint8_t* b = alloc(16);
  uint8_t* c = alloc(16);
  ASSERT_NE(c, nullptr);
  drv::vtr_free(a);
  drv::vtr_free(b);
  // Neither freed chunk holds 36 bytes alone; together with b's header they do.
  EXPECT_EQ(alloc(36), a);
  EXPECT_EQ(size_of(a), 36u);
  EXPECT_TRUE(used(c));
  EXPECT_EQ(next_segment(drv::heap), nullptr);
}

TEST_F(Heap, ASearchGoesOnPastAUsedSuccessor) {
  init(128);
  uint8_t* a = alloc(16);
  uint8_t* b = alloc(16);
  drv::vtr_free(a);
  // a is too small and b is used: the request is served behind b.
  EXPECT_EQ(alloc(20), b + 16 + 4);
  EXPECT_EQ(alloc(16), a);  // first fit
}

TEST_F(Heap, FreeIgnoresNullAndMisalignedPointers) {
  init(64);
  uint8_t* a = alloc(16);
  drv::vtr_free(nullptr);
  drv::vtr_free(a + 2);
  EXPECT_TRUE(used(a));
  drv::vtr_free(a);
  EXPECT_FALSE(used(a));
}

}  // namespace
