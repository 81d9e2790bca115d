// The hardware information of a drive in net phase 80: its identity
// (VANTOR ID, hardware version, product type, number of power stages,
// product code and serial number) in the user structures of the module's
// nine objects, and the order, serial and revision texts of the drive, its
// plug-in cards and its motors in the module's hardware-information area.
// The type plates of a drive on a POWERLINK node are read over the cyclic
// parameter channel, component after component, and every component is
// entered into the OS hardware tree under the node's "<IF>.ST<n>". A
// simulated or drive-over-I/O node is described by its VANTOR ID alone and
// its drive is not asked.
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
inline constexpr uint32_t ncHWA_REVISION_CHARS = 4;
// Four plug-in cards by slot (order, serial, revision), three motors by
// index (order 36 characters, serial, revision).
inline constexpr uint32_t ncHWA_CARD = 52;
inline constexpr uint32_t ncHWA_CARD_SIZE = 44;
inline constexpr uint32_t ncHWA_CARDS = 4;
inline constexpr uint32_t ncHWA_MOTOR = 228;
inline constexpr uint32_t ncHWA_MOTOR_SIZE = 60;
inline constexpr uint32_t ncHWA_MOTOR_ORDER = 36;
inline constexpr uint32_t ncHWA_MOTORS = 3;
static_assert(ncHWA_CARD == ncHWA_END_DATE + 4);
static_assert(ncHWA_MOTOR == ncHWA_CARD + ncHWA_CARDS * ncHWA_CARD_SIZE);
static_assert(ncHWA_MOTOR + ncHWA_MOTORS * ncHWA_MOTOR_SIZE == sizeof(NcModRecord::hw_info));

// The components, in the order they are read.
inline constexpr uint8_t ncHW_KIND_DRIVE = 0;
inline constexpr uint8_t ncHW_KIND_CARD = 1;
inline constexpr uint8_t ncHW_KIND_MOTOR = 2;

// Network-trace information ids.
inline constexpr uint16_t ncTRACE_HW_REVISION = 0xFFB1;
inline constexpr uint16_t ncTRACE_HW_SERIAL = 0xFFB2;
inline constexpr uint16_t ncTRACE_HW_SLOT = 0xFFB4;
inline constexpr uint16_t ncTRACE_HW_PRODUCT_TYPE = 0xFFB8;

// NcManCtrl: dump the OS hardware tree before and after.
inline constexpr uint32_t ncMANCTRL_HW_TREE_DUMP = 0x200000;
inline constexpr const char* ncHW_TREE_FILE_BEFORE = "C:\\OzHwTree00.txt";
inline constexpr const char* ncHW_TREE_FILE_AFTER = "C:\\OzHwTree01.txt";

// Clears and writes the identity of the nine user structures.
void delete_vtr_hw_inf_nc_mod(NcModRecord* module);
void init_vtr_hw_inf_nc_mod(NcModRecord* module);

// The texts of the current component (the hardware-information state's
// kind, slot or motor index) from what its type plate gave, into the state
// and the module's hardware-information area.
void VtrHwInfo_TreatData(NcModRecord* module);

// One step: 1 call again, 0 done.
uint16_t VtrHwInfo_NcMod_Execute(NcModRecord* module);
// One module, blocking; all modules that take part, side by side.
void VtrHwInfo_NcMod(NcModRecord* module);
void VtrHwInfo_AllNcMod(NcList* list);

// Dumps the OS hardware tree into the file `name` (nothing when the OS
// lacks the dump or the file does not open).
void VtrHwInfo_CreateHwTreeTextFile(const char* name);

}  // namespace man
