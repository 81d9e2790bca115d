// Reading the NC configuration module "moviqcfg" (section 2) into the
// manager's copy of it and into the configuration summary.
#pragma once

#include <cstdint>

#include "moviq/nc_cfg.h"
#include "nc_module.h"

namespace man {

inline constexpr const char* ncCFG_MODULE_NAME = "moviqcfg";
inline constexpr uint32_t ncCFG_SECTION = 2;
inline constexpr uint32_t ncVTR_CFG_SECTION = 1;
// The CNC product's manager; present from this version on.
inline constexpr const char* ncCNC_MODULE_NAME = "tronxman";
inline constexpr uint16_t ncCNC_MIN_VERSION = 0x1000;
// Room kept behind the copy for a drive-over-I/O interface made from a
// "KPD." POWERLINK interface.
inline constexpr uint32_t ncCFG_KPD_RESERVE = 440;

// Results of read_nc_cfg.
inline constexpr uint16_t ncCFG_OK = 0;
inline constexpr uint16_t ncCFG_FAILED = 1;
inline constexpr uint16_t ncCFG_NO_AXIS = 2;

// What read_nc_cfg reports to the start-up.
struct NcCfgError {
  uint16_t error;
  uint16_t info;
};

// Reads the configuration of the manager `manager` (its module properties):
// 0 with the copy, its length and the summary filled; 1 with the error and
// its information (0 when the reason is in the logbook only); 2 when no
// module is configured (logged as a warning). On 1 and 2 the copy is freed
// and the summary is left as it was.
uint16_t read_nc_cfg(const NcModProperties* manager, uint8_t** copy, NcCfgError* error,
                     NcCfgSummary* summary, uint32_t* length);

// Sorts a node list ascending in place.
void sort_node_nr(uint16_t* list, uint32_t count);
// 1 when bit (node - 1) of the bit set was set already; else sets it and
// answers 0. The set holds 8 words (nodes 1..256); other nodes answer 0.
uint16_t node_nr_used(uint16_t node, uint32_t* bits);

}  // namespace man
