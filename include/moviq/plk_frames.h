// Where a drive channel's frames lie in the POWERLINK images of its node:
// the parts of the to-drive frame (parameter request, cyclic data) and of
// the from-drive frame (parameter answer, status word, monitor values,
// cyclic data, three master send positions), each with its size and its
// place inside the node frames. The basic layout puts channel c's parts one
// after the other at 32 × c in the output image and at 76 × c in the input
// image; a node with a PDO mapping of its own places each part where the
// mapping says (object 0x2020 to the drive, 0x2030 from it, sub-index 1 +
// parts × c + part). The manager and the drive on the node read the
// placement from here.
#pragma once

#include <cstdint>

inline constexpr uint8_t plkTO_DRV_PARTS = 2;
inline constexpr uint8_t plkFR_DRV_PARTS = 7;
inline constexpr uint16_t plkTO_DRV_STRIDE = 32;  // output image bytes of a channel, basic layout
inline constexpr uint16_t plkFR_DRV_STRIDE = 76;  // input image bytes of a channel, basic layout
inline constexpr uint16_t plkPDO_OBJ_TO_DRV = 0x2020;
inline constexpr uint16_t plkPDO_OBJ_FR_DRV = 0x2030;

// Part sizes in bytes.
inline constexpr uint16_t plkTO_DRV_PART_SIZE[plkTO_DRV_PARTS] = {12, 20};
inline constexpr uint16_t plkFR_DRV_PART_SIZE[plkFR_DRV_PARTS] = {12, 4, 16, 20, 8, 8, 8};
// Where each part lies in the node frames: the to-drive frame with its
// cyclic data behind it (+12), the from-drive frame with its cyclic data
// inside (+32) and the send positions at its end (+52).
inline constexpr uint16_t plkTO_DRV_PART_AT[plkTO_DRV_PARTS] = {0, 12};
inline constexpr uint16_t plkFR_DRV_PART_AT[plkFR_DRV_PARTS] = {0, 12, 16, 32, 52, 60, 68};

// The basic layout's image offset of a part of channel `channel`.
constexpr uint16_t plk_basic_to_drv_offset(uint8_t channel, uint8_t part) {
  uint16_t at = static_cast<uint16_t>(plkTO_DRV_STRIDE * channel);
  for (uint8_t k = 0; k < part && k < plkTO_DRV_PARTS; ++k) at += plkTO_DRV_PART_SIZE[k];
  return at;
}
constexpr uint16_t plk_basic_fr_drv_offset(uint8_t channel, uint8_t part) {
  uint16_t at = static_cast<uint16_t>(plkFR_DRV_STRIDE * channel);
  for (uint8_t k = 0; k < part && k < plkFR_DRV_PARTS; ++k) at += plkFR_DRV_PART_SIZE[k];
  return at;
}
// The PDO sub-index of a part of channel `channel`.
constexpr uint8_t plk_pdo_sub_index(bool to_drive, uint8_t channel, uint8_t part) {
  return static_cast<uint8_t>(1 + (to_drive ? plkTO_DRV_PARTS : plkFR_DRV_PARTS) * channel + part);
}

static_assert(plk_basic_to_drv_offset(1, 0) == 32 && plk_basic_to_drv_offset(0, 1) == 12);
static_assert(plk_basic_fr_drv_offset(1, 0) == 76 && plk_basic_fr_drv_offset(0, 6) == 68);
