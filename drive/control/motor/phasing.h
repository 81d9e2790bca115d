// Phasing: the commutation offset of a synchronous motor.
#pragma once

#include <cstdint>

namespace drv {

// 1 while phasing runs; the current references then follow its angle.
uint32_t phasing_active();

}  // namespace drv
