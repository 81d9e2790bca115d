// Building blocks of the POWERLINK stand-in's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "oz/plk.h"
#include "oz/vc.h"

namespace plk_test {

// Each pair is a class number and its cycle in µs: {{1, 400}, {2, 2000}} sets class 1 to 400 µs
// and class 2 to 2000 µs. A class listed twice keeps the last cycle.
inline oz::ControllerConfig config_with(
    std::initializer_list<std::pair<uint32_t, uint32_t>> classes) {
  oz::ControllerConfig c;
  for (auto [n, cycle] : classes) c.task_classes[n].cycle_us = cycle;
  return c;
}

inline oz::PlkInterfaceConfig interface(const std::string& name, uint32_t bus, uint32_t cycle_us) {
  oz::PlkInterfaceConfig c;
  c.name = name;
  c.bus = bus;
  c.cycle_us = cycle_us;
  return c;
}

inline oz::PlkNodeConfig node_config(uint32_t node, uint32_t input_size, uint32_t output_size,
                                     std::vector<uint16_t> script = {PLK_STATE_OPERATIONAL}) {
  oz::PlkNodeConfig n;
  n.node = node;
  n.input_size = input_size;
  n.output_size = output_size;
  n.state_script = std::move(script);
  return n;
}

// The ident goes in as well as out and is copied back whatever the status, so a caller can see
// whether a refused call changed it.
inline uint16_t get_ident(const char* name, uint32_t* ident) {
  PlActionIdent r{name, *ident};
  const uint16_t status = plAction(0, PL_ACTION_GET_IDENT, &r, sizeof r);
  *ident = r.ident;
  return status;
}

inline uint32_t ident_of(const char* name) {
  uint32_t ident = 0;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(get_ident(name, &ident), PLK_OK) << name;
  return ident;
}

}  // namespace plk_test
