// Reading the NC configuration (and the deployment behind it) of a virtual
// controller the way the manager's start-up does, for tests of the readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "moviq/nc_cfg.h"
#include "nc_config.h"
#include "oz_binding.h"

namespace fixtures {

struct CfgRead {
  uint16_t result = 0xFFFF;
  man::NcCfgError error{0xFFFF, 0xFFFF};
  NcCfgSummary summary{};
  uint8_t* copy = nullptr;
  uint32_t length = 0;
};

// read_nc_cfg by a manager of `manager_version` on the modules installed;
// `prepare` may set summary fields the start-up sets before (simulation
// target, library present).
template <typename Prepare>
CfgRead read_cfg(Prepare prepare, uint16_t manager_version = 0x5082) {
  CfgRead r;
  EXPECT_EQ(man::InitOzFunct(&r.summary.oz), 0);
  prepare(r.summary);
  man::NcModProperties manager{};
  manager.version = manager_version;
  r.result = man::read_nc_cfg(&manager, &r.copy, &r.error, &r.summary, &r.length);
  return r;
}
inline CfgRead read_cfg() {
  return read_cfg([](NcCfgSummary&) {});
}

}  // namespace fixtures
