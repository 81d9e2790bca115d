// What an application program of a cell test uses: a block bound by its
// exported name from the loaded library (as an application finds it in the
// OS symbol table), and values of the axis structure read by offset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "moviq/moviq_axis.h"
#include "oz/anchor.h"

namespace fixtures {

// The function the loaded modules export under `name`, null when none does.
template <class F>
F bind_block(const char* name) {
  void* address = nullptr;
  EXPECT_EQ(sysSymFindByName(name, &address), 0) << name;
  return reinterpret_cast<F>(address);
}

inline float axis_f32(const MOVIQAXIS_typ* a, uint32_t offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

inline int32_t axis_i32(const MOVIQAXIS_typ* a, uint32_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

}  // namespace fixtures
