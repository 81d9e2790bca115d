// The PDO mapping of a drive module: which bytes of the node images belong
// to which part of each channel's frames (the basic layout, the node's own
// mapping from the stack, and the safety product's slices).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_PDO_INFO = 32243;
inline constexpr uint16_t ncERR_PDO_CHANNEL_EMPTY = 32244;
// Errors kept in a channel's safety slice.
inline constexpr uint16_t ncSAFE_ERR_PAYLOAD = 10735;    // payload not divisible into slices
inline constexpr uint16_t ncSAFE_ERR_DIRECTION = 20953;  // data point of the wrong direction
inline constexpr uint16_t ncSAFE_ERR_NO_SLICE = 20923;   // no bytes left for the channel

// Maps the module's channels: the basic layout, then the node's variable
// mapping, then the safety-product slices (into the channels' image
// layout and safety areas; the list's safety byte is set when a channel has
// safety data points), stopping at the first failure: 0, or 1 with the
// record filled.
uint16_t nc_net_Init_PDO_Mapping(NcModRecord* module, NcErrRecord* error);

}  // namespace man
