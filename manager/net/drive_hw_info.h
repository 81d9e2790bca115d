// The hardware information of a drive in net phase 80: its identity
// (VANTOR ID, hardware version, product type, number of power stages,
// product code and serial number) in the user structures of the module's
// nine objects, and its order, serial and revision texts in the module's
// hardware-information area. A simulated or drive-over-I/O node is
// described by its VANTOR ID alone and its drive is not asked. Reading the
// type plates of drives, cards and motors on POWERLINK nodes, and entering
// them into the OS hardware tree, are still to come (the "POWERLINK drives"
// issue of their hardware information): such a node's objects get only
// the VANTOR ID and hardware version that identified it.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// The identity in the user structures (bytes 76..91).
inline constexpr uint32_t ncHW_VALID_AT = 76;
inline constexpr uint32_t ncHW_VANTOR_ID_AT = 78;
inline constexpr uint32_t ncHW_VERSION_AT = 79;
inline constexpr uint32_t ncHW_PRODUCT_TYPE_AT = 80;
inline constexpr uint32_t ncHW_POWER_STAGES_AT = 81;
inline constexpr uint32_t ncHW_PRODUCT_CODE_AT = 84;
inline constexpr uint32_t ncHW_SERIAL_AT = 88;
inline constexpr uint32_t ncHW_IDENTITY_BYTES = 16;

// The module's hardware-information area (NcModRecord::hw_info): the drive's
// order, serial and revision texts and its mission-time end date.
inline constexpr uint32_t ncHWA_PRESENT = 0;
inline constexpr uint32_t ncHWA_ORDER = 4;     // 20 characters
inline constexpr uint32_t ncHWA_SERIAL = 24;   // 20 characters
inline constexpr uint32_t ncHWA_REVISION = 44;  // 4 characters
inline constexpr uint32_t ncHWA_END_DATE = 48;  // u32
inline constexpr uint32_t ncHWA_TEXT = 20;

// Clears and writes the identity of the nine user structures.
void delete_vtr_hw_inf_nc_mod(NcModRecord* module);
void init_vtr_hw_inf_nc_mod(NcModRecord* module);

// One step: 1 call again, 0 done.
uint16_t VtrHwInfo_NcMod_Execute(NcModRecord* module);
// One module, blocking; all modules that take part, side by side.
void VtrHwInfo_NcMod(NcModRecord* module);
void VtrHwInfo_AllNcMod(NcList* list);

}  // namespace man
