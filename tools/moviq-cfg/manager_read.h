// The manager's configuration reader run as its start-up runs it, over the
// modules of the controller that exists now: how the tool checks a project
// and how it lists a store.
#pragma once

#include <cstdint>

#include "moviq/nc_cfg.h"
#include "nc_config.h"

namespace cfgtool {

// Result of read_nc_cfg when the OS functions could not be bound.
inline constexpr uint16_t kNoOsFunctions = 0xFFFF;

struct ConfigReading {
  uint16_t result = kNoOsFunctions;  // read_nc_cfg's result
  man::NcCfgError error{};
  NcCfgSummary summary{};
};

// Reads the configuration and deployment the way a manager of
// `manager_version` does on a controller that is a simulation target or not
// and that holds the function-block library or not.
void read_configuration(bool simulation, bool library, uint16_t manager_version,
                        ConfigReading* reading);

}  // namespace cfgtool
