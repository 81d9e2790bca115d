// What the example programs share: a block (or any function) found by its
// exported name in the controller's symbol table, as an application finds
// it, and the name of a PLCopen axis state for the logbook.
#pragma once

#include <cstdint>

#include "oz/anchor.h"

namespace example {

// The function exported under `name`: false while no loaded module exports it.
template <class F>
bool bind(const char* name, F* function) {
  void* address = nullptr;
  if (sysSymFindByName(name, &address) != 0 || address == nullptr) return false;
  *function = reinterpret_cast<F>(address);
  return true;
}

inline const char* state_name(uint16_t s) {
  switch (s) {
    case 0: return "not started";
    case 256: return "Disabled";
    case 512: return "Standstill";
    case 768: return "Homing";
    case 1024: return "Errorstop";
    case 1280: return "Stopping";
    case 1536: case 1537: case 1538: return "DiscreteMotion";
    case 1792: case 1793: case 1794: case 1795: return "ContinuousMotion";
    default: return s >= 2048 && s < 2560 ? "SynchronizedMotion" : "?";
  }
}

}  // namespace example
