// What the cam application blocks' bench tests share: the ParIDs of the
// drive blocks' parameters and the entries of a list by ParID (an axis's
// units are set by coupling_bench.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "block_bench.h"
#include "mc_list.h"
#include "mc_vkl.h"

namespace camapp_bench {

// A drive block's parameter.
inline uint16_t blk(uint16_t kind, int slot, uint8_t parameter) {
  return mc::VklParID(kind, static_cast<uint8_t>(slot), parameter);
}
inline constexpr uint16_t kBit = mc::mcVKL_BIT, kArith = mc::mcVKL_ARITH, kCmp = mc::mcVKL_CMP;
inline constexpr uint16_t kMux = mc::mcVKL_MUX, kEvwr = mc::mcVKL_EVWR, kVar = mc::mcVKL_VAR;
inline constexpr uint16_t kLogic = mc::mcVKL_LOGIC, kPid = mc::mcVKL_PID;

// The first entry of a list with the ParID, or null.
inline const ParListEntry* entry_of(const fixtures::BenchAction& l, uint16_t id) {
  for (const ParListEntry& e : l.entries) {
    if (e.par_id == id) return &e;
  }
  return nullptr;
}
inline uint16_t entry_u16(const ParListEntry* e) {
  uint16_t v = 0;
  if (e != nullptr) std::memcpy(&v, e->value, sizeof v);
  return v;
}

}  // namespace camapp_bench
