// The register block of the simulated power stage.
#include "drive/control/pwm.h"

namespace drv {

uint32_t simu_fpga[kSimuFpgaRegisters] = {};

}  // namespace drv
