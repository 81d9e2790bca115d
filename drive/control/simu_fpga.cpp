// The register block of the simulated power stage.
#include "drive/control/pwm.h"

namespace drv {

uint32_t simu_fpga[kSimuFpgaRegisters] = {};

void fpga_write_outputs(uint32_t clear, uint32_t set) {
  const uint32_t out = (simu_fpga[kFpgaInputReg] & ~clear) | set;
  simu_fpga[kFpgaOutputReg] = out;
  simu_fpga[kFpgaInputReg] = (simu_fpga[kFpgaInputReg] & ~kFpgaOutputBits) | (out & kFpgaOutputBits);
}

}  // namespace drv
