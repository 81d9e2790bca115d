// The drive operating-system modules "moviqbsl" (boot loaders) and
// "moviqsys" (NC operating systems) that the controller carries for its
// drives: a sequence of 512-byte header blocks, all numbers big-endian.
// The top block is either a container ('A', which names where its 'O'
// block lies) or an NC system module ('O'); an 'O' block whose description
// has the hardware type code 254 lists contained modules instead of being
// one. Every contained module starts with its own header block, and the
// bytes that go into a drive are the module's whole length, header block
// included. Shared by the manager (which reads and downloads them), the
// drive node (which checks what it received before it burns it) and the
// configuration tool (which builds them).
#pragma once

#include <cstdint>

#include "moviq/byte_access.h"

namespace moviq::ncsys {

inline constexpr uint32_t kBlockSize = 512;

// Header block.
inline constexpr uint32_t kBlockType = 2;          // u8
inline constexpr uint8_t kTypeContainer = 0x41;    // 'A'
inline constexpr uint8_t kTypeModule = 0x4F;       // 'O'
inline constexpr uint32_t kContainedPlusOne = 13;  // u8: contained modules + 1 (type code 254)
inline constexpr uint32_t kModuleLength = 14;      // u32: the module's bytes, header included
inline constexpr uint32_t kDescOffset = 32;        // u32: the description within this block
inline constexpr uint32_t kNextOffset = 36;        // u32: 'O' block, or first contained module

// Module description (at the block's description offset).
inline constexpr uint32_t kDescVersionHigh = 0;
inline constexpr uint32_t kDescVersionLow = 6;
inline constexpr uint32_t kDescDate = 7;  // 5 bytes
inline constexpr uint32_t kDescDateBytes = 5;
inline constexpr uint32_t kDescHwType = 29;     // hardware type code
inline constexpr uint32_t kDescParId = 30;      // u16: download ParID
inline constexpr uint32_t kDescHwVersion = 32;  // hardware version code
inline constexpr uint32_t kDescVantorId = 33;   // the VANTOR ID of type code 255
inline constexpr uint32_t kDescSize = 34;       // bytes of the description that are read

inline constexpr uint8_t kHwTypeExact = 255;  // exactly the VANTOR ID of byte 33
inline constexpr uint8_t kHwTypeList = 254;   // the block lists contained modules

// The description's offset in `block` when the whole description lies in
// the block, else -1: a header whose offset points elsewhere cannot be read.
inline int32_t description_at(const uint8_t* block) {
  const uint32_t offset = get_u32be(block + kDescOffset);
  if (offset > kBlockSize - kDescSize) return -1;
  return static_cast<int32_t>(offset);
}

inline uint16_t desc_version(const uint8_t* desc) {
  return static_cast<uint16_t>((desc[kDescVersionHigh] << 8) | desc[kDescVersionLow]);
}

// The VANTOR ID range of a description (lowest, highest).
inline void desc_vantor_range(const uint8_t* desc, uint8_t* lowest, uint8_t* highest) {
  const uint8_t code = desc[kDescHwType];
  if (code == kHwTypeExact) {
    *lowest = *highest = desc[kDescVantorId];
  } else {
    *lowest = static_cast<uint8_t>(code >> 4);
    *highest = static_cast<uint8_t>(code & 0x0F);
  }
}

// The NC hardware version range of a description (lowest, highest).
inline void desc_hw_version_range(const uint8_t* desc, uint8_t* lowest, uint8_t* highest) {
  *lowest = static_cast<uint8_t>(desc[kDescHwVersion] >> 4);
  *highest = static_cast<uint8_t>(desc[kDescHwVersion] & 0x0F);
}

}  // namespace moviq::ncsys
