// The manager's configuration reader (see manager_read.h).
#include "manager_read.h"

#include "nc_module.h"
#include "oz_binding.h"

namespace cfgtool {

void read_configuration(bool simulation, bool library, uint16_t manager_version,
                        ConfigReading* reading) {
  *reading = ConfigReading{};
  NcCfgSummary& s = reading->summary;
  if (man::InitOzFunct(&s.oz) != 0) return;
  s.simulation_target = simulation ? 1 : 0;
  s.library_present = library ? 1 : 0;
  man::NcModProperties manager{};
  manager.version = manager_version;
  uint8_t* copy = nullptr;
  uint32_t length = 0;
  reading->result = man::read_nc_cfg(&manager, &copy, &reading->error, &s, &length);
}

}  // namespace cfgtool
