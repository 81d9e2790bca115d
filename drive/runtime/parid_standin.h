// Stand-in for the ParID rows that no module of the build registers (not
// scheduled): every such row of the ParID table gets its value space in a
// stand-in store (per axis for rows whose variable lies in the axis record,
// module-wide for the others; the catalogue's fixed length, eight bytes for
// a position pair) and the one generic handler below. In the simulated servo
// build these are six read-only rows: 365 (heatsink sensor raw value),
// 748 and 749 (the DC-bus limiter's current band, which the DC-bus control
// writes through the row), 1419 and 1509 (the cross-link encoders'
// positions) and 1547 (motor data for the hardware information); the
// drive-over-I/O build leaves the rows of the modules it does not have. A
// module that takes a row over moves its variable into its own record and
// registers its handler, which removes the row from this store.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/drv_variant.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// Stand-in value space in each axis record and in the module. The axis
// store only shrinks as modules take their rows over; it holds what the
// rows still without their module take, with some room (the drive's start
// fails when they do not fit, see standin_place_rows). The drive-over-I/O
// build leaves more rows to the store: the modules it does not take.
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
inline constexpr uint32_t kAxisStandinStoreSize = 4608;
#else
inline constexpr uint32_t kAxisStandinStoreSize = 1024;
#endif
inline constexpr uint32_t kModuleStandinStoreSize = 1024;

struct ParIdStandinStore {
  alignas(4) uint8_t bytes[kAxisStandinStoreSize];
};

// The generic handler of a stand-in row: checks the value by its type (an
// f32 must be a valid float, 73) and stores it in the row's variable; a
// group stores each member's value in that member's variable; a byte string
// or a data block takes its completed download (a data block keeps its
// length). A before-read call changes nothing.
void standin_wr_value(ParIdWrRec* rec);

// Places the stand-in rows into the two stores: 0, or 1 when they do not fit.
uint16_t standin_place_rows(std::span<const bool, kParIdTabSize> bound);

}  // namespace drv
