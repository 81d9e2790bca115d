// The element by which the motion manager publishes itself in the OS anchor
// chain. Other NC products keep their own elements in the same chain with
// other owner bytes. Multi-byte fields are little-endian and unaligned: read
// and write them with the helpers of moviq/byte_access.h.
//
// Bytes 40..43 hold the address of the NC-test link block inside the NcList
// (through which an outside NC-test tool finds the manager), not the
// network-global object; that object is handed out by ncalloc
// (0x8000, 1, 12, 1).
#pragma once

#include <cstddef>
#include <cstdint>

struct NcAnchorElement {
  uint8_t revision;        // 0: 2
  uint8_t owner;           // 1: 0x80 motion manager, 0 after its exit
  uint8_t nc_list[4];      // 2..5: address of the NcList
  uint8_t ncalloc_hw[4];   // 6..9: entry ncalloc_hw; 0 while not published
  uint8_t next[4];         // 10..13: next element of the chain, 0 at the end
  uint8_t reserved14[4];   // 14..17: reserved pointer, cleared with the others
  uint8_t reserved18[22];  // 18..39
  uint8_t test_link[4];    // 40..43: NC-test link block inside the NcList
  uint8_t ncaccess_hw[4];  // 44..47: entry ncaccess_hw
  uint8_t reserved48[4];   // 48..51: reserved pointer, cleared with the others
  uint8_t reserved52[10];  // 52..61
};

inline constexpr uint8_t ncANCHOR_ELEMENT_REVISION = 2;

static_assert(sizeof(NcAnchorElement) == 62);
static_assert(offsetof(NcAnchorElement, revision) == 0);
static_assert(offsetof(NcAnchorElement, owner) == 1);
static_assert(offsetof(NcAnchorElement, nc_list) == 2);
static_assert(offsetof(NcAnchorElement, ncalloc_hw) == 6);
static_assert(offsetof(NcAnchorElement, next) == 10);
static_assert(offsetof(NcAnchorElement, reserved14) == 14);
static_assert(offsetof(NcAnchorElement, test_link) == 40);
static_assert(offsetof(NcAnchorElement, ncaccess_hw) == 44);
static_assert(offsetof(NcAnchorElement, reserved48) == 48);
