// The manager's reader of a deployment table ("NcDeployment") on any text,
// behind the default cell's NC configuration: every object is read into its
// record or refused with its error, as at start-up. The first input byte
// picks the table: the motion package's MOVIQMAP (even) or the CNC's
// TRONXMAP (odd).
#include <cstddef>
#include <cstdint>
#include <string>

#include "cell_config.h"
#include "manager_read.h"
#include "moviq/nc_data_module.h"
#include "oz/vc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const fuzz::CellConfig& cell = fuzz::cell_config();
  const bool cnc = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  oz::Controller controller(fuzz::any_cpu());
  std::string error;
  if (!controller.install_module(cfgtool::nc_cfg_image(cell.section), &error) ||
      !controller.install_module(
          cfgtool::depl_image(cnc ? "TRONXMAP" : "MOVIQMAP", text,
                              cnc ? ncMOD_SUB_KIND_CNC : ncMOD_SUB_KIND_MOTION),
          &error)) {
    return 0;
  }
  cfgtool::ConfigReading reading;
  cfgtool::read_configuration(true, true, cfgtool::kManagerVersion, &reading);
  return 0;
}
