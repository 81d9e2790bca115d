// The manager's reader of the NC configuration ("moviqcfg" section 2) on any
// bytes, with the default cell's deployment table behind it: the
// configuration is read or refused with its error, as at start-up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cell_config.h"
#include "manager_read.h"
#include "oz/vc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::CellConfig& cell = fuzz::cell_config();
  oz::Controller controller(fuzz::any_cpu());
  std::string error;
  if (!controller.install_module(cfgtool::nc_cfg_image(fuzz::Bytes(data, data + size)), &error) ||
      !controller.install_module(cfgtool::depl_image("MOVIQMAP", cell.deployment), &error)) {
    return 0;
  }
  cfgtool::ConfigReading reading;
  cfgtool::read_configuration(true, true, cfgtool::kManagerVersion, &reading);
  return 0;
}
