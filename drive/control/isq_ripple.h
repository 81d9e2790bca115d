// The torque-current ripple identification and compensation.
#pragma once

#include <cstdint>

namespace drv {

// The identification's ripple measurement (mode 5, mode 10 with sub-modes
// 20, 21, 23, 24): 1 when it is under way, 0 when refused after the error
// answer.
int32_t picc_init();

}  // namespace drv
