// The message of the manager's idle task, posted into "MoviqMsgFifo" by the
// manager's cyclic code, its NC action dispatcher and its command machine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_constants.h"

struct NcIdleMsg {
  uint32_t code;  // 0: NcIdleMsgCode
  uint32_t a1;    // 4: arguments, by code
  uint32_t a2;    // 8
  uint32_t a3;    // 12
};
static_assert(sizeof(NcIdleMsg) == 16);
static_assert(offsetof(NcIdleMsg, code) == 0);
static_assert(offsetof(NcIdleMsg, a1) == 4);
static_assert(offsetof(NcIdleMsg, a2) == 8);
static_assert(offsetof(NcIdleMsg, a3) == 12);

// Room in "MoviqMsgFifo" per NC module: ten messages.
inline constexpr uint32_t ncIDLE_FIFO_BYTES_PER_MODULE = 10 * sizeof(NcIdleMsg);
