// Idle message 253: the hardware information of every drive written into
// the network trace, read over each module's acyclic channel: the drive's
// identity (product type, product code, serial number, power stages and
// module slots), then per slot its product type, product code as text,
// serial number and hardware revision as a two-character text.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "nc_dbl_module.h"

namespace man {

inline constexpr uint16_t ncPAR_EPROM_ID = 10240;             // "FB EPROM: ID"
inline constexpr uint16_t ncPAR_EPROM_PRODUCT_TYPE = 10280;   // "FB EPROM: Product type"
inline constexpr uint16_t ncPAR_EPROM_PRODUCT_CODE = 10264;   // "FB EPROM: Product code"
inline constexpr uint16_t ncPAR_EPROM_SERIAL = 10272;         // "FB EPROM: Serial number"
inline constexpr uint16_t ncPAR_EPROM_HW_REVISION = 10288;    // "FB EPROM: Hardware revision"
inline constexpr uint16_t ncPAR_POWER_STAGES = 1162;          // "Inverter: Number of power stages"
inline constexpr uint16_t ncPAR_MODULE_SLOTS = 1170;          // "Number of modul slots"

// Every module whose drive has booted (boot state 32 and above) and whose
// skip flag is clear; a failed request ends that module.
void rzt_read_drive_hw_info_all_ncmod(NcList* list, NcAcycRequest send = &acyc_requ_wait_resp);

}  // namespace man
