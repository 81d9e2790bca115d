// The hardware of a drive on a POWERLINK node, as the node's configuration
// gives it: what the node's own load of the firmware writes into its
// built-in EEPROM images before it starts, so that the drive reports that
// hardware through its EEPROM reader (the controller board's product code,
// serial number and order text; the power stage's model, from which the
// firmware takes its power-stage data and its number of module slots; the
// product code and serial number of the plug-in card in each of the four
// slots; the number of power stages; the kind of the first power stage,
// which decides whether it measures its output power). A field left at 0
// (an empty text) keeps the built-in value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/kpd_records.h"

namespace drv {

inline constexpr uint32_t kNodeProductCodeMax = 9999;      // four digits
inline constexpr uint32_t kNodeSerialNumberMax = 9999999;  // seven digits
inline constexpr uint32_t kNodeOrderTextSize = 32;

inline constexpr uint32_t kNodeCardSlots = 4;
inline constexpr uint32_t kNodePowerStagesMax = 3;  // one per drive channel
inline constexpr uint32_t kNodePowerStageKindMax = 2;  // 0 and 2 measure their output power

struct KpdNodeCard {
  uint16_t product_code = 0;  // 1..9999
  uint16_t reserved = 0;
  uint32_t serial_number = 0;  // 1..9999999
};
static_assert(sizeof(KpdNodeCard) == 8);

struct KpdNodeHardware {
  uint16_t power_stage_model = 0;  // a model of the firmware's power-stage table
  uint16_t product_code = 0;       // 1..9999
  uint32_t serial_number = 0;      // 1..9999999
  char order_text[kNodeOrderTextSize] = {};  // not terminated when it fills the field
  KpdNodeCard cards[kNodeCardSlots];         // by slot
  uint8_t power_stages = 0;                  // 1..3 (ParID 1162)
  // The first power stage's kind, 0..2, where `power_stage_kind_given` is
  // 1 (kind 0 is a value of its own, so it cannot mean "built-in").
  uint8_t power_stage_kind_given = 0;
  uint8_t power_stage_kind = 0;
  uint8_t reserved = 0;
};
static_assert(sizeof(KpdNodeHardware) == 76);
static_assert(offsetof(KpdNodeHardware, cards) == 40);
static_assert(offsetof(KpdNodeHardware, power_stages) == 72);
static_assert(offsetof(KpdNodeHardware, power_stage_kind) == 74);

// The start of the firmware's load for one node: the node's record and its
// hardware (null: the built-in hardware).
using KpdNodeStartFct = uint16_t (*)(KpdNcCfg* cfg, const KpdNodeHardware* hardware);

}  // namespace drv
