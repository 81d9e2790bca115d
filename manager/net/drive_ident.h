// What a drive is and what it holds: its hardware type (VANTOR ID), the
// boot loader and NC operating system installed on it, the number of its
// channels, and whether its operating system fits the manager. The module
// data are read over the acyclic channel after the drive was reset into
// its boot loader; simulated and drive-over-I/O nodes take theirs from the
// drive module that serves them.
#pragma once

#include <cstdint>

#include "drive_init_state.h"
#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncPAR_MOD_BSL = 1001;        // "Module: BsLoader"
inline constexpr uint16_t ncPAR_MOD_NC_SYS = 1002;     // "Module: NC operating System"
inline constexpr uint16_t ncPAR_MOD_VERSION = 1010;    // version of the opened module
inline constexpr uint16_t ncPAR_MOD_DATE = 1011;       // date and time of the opened module
inline constexpr uint16_t ncPAR_BLOCK_READ_ABORT = 1062;
inline constexpr uint16_t ncPAR_BLOCK_WRITE_ABORT = 1072;

inline constexpr uint8_t ncVANTOR_ID_KPD = 128;        // drive-over-I/O node
inline constexpr uint8_t ncVANTOR_ID_SIMULATED = 129;  // simulated node
inline constexpr uint8_t ncVANTOR_ID_UNKNOWN = 255;

inline constexpr uint16_t ncERR_NCSYS_NONE = 32013;         // no operating system on the drive
inline constexpr uint16_t ncERR_NCSYS_VERSION = 32014;      // not compatible with the manager
inline constexpr uint16_t ncERR_CHANNEL_TOO_HIGH = 32178;   // axis not enabled for this VANTOR
inline constexpr uint16_t ncERR_NO_PDO_MAPPING = 32254;     // required for this VANTOR ID
inline constexpr uint16_t ncERR_NCSYS_NO_HW = 32398;        // "moviqsys" has none for this hardware
inline constexpr uint16_t ncERR_NCSYS_NO_HW_INFO = 64012;   // the same, informative
inline constexpr uint16_t ncDRV_ERR_NO_UPLOAD = 2;          // "Data block for upload is not available"

inline constexpr uint16_t ncTRACE_VANTOR_ID = 0xFFC3;
inline constexpr uint16_t ncTRACE_HW_VERSION = 0xFFC2;
inline constexpr uint16_t ncTRACE_NC_HW_TYPE = 0xFFC1;

inline constexpr uint8_t ncVIRTUAL_IF_PLK = 0;
inline constexpr uint8_t ncVIRTUAL_IF_KPD = 1;
inline constexpr uint8_t ncVIRTUAL_IF_SIM = 2;
// VirtualIf of the module: 0 POWERLINK, 1 drive over I/O, 2 simulated.
uint8_t virtual_if(const NcModRecord* module);

// The drive's channel count (MaxChannel) and which of its channels exist;
// objects beyond it that the project declares get 32178. Always 0.
uint16_t init_ncmod_max_channel(NcModRecord* module, NcErrRecord* error);
// Enters `record` into `object` when the project declares it (a deployment
// record, or a non-empty access name).
void write_err_rec_if_nc_object_in_WL_Project(NcModRecord* module, NcObjRecord* object,
                                              const NcErrRecord* record);
// 1 fine, 0 with 32254 in `error`.
uint16_t plk_PDO_Mapping_defined_ok(NcModRecord* module, NcErrRecord* error);
// The NC operating system of the drive against the manager's version: 0
// fine, 1 with 32013, 32014 or 32398 in `error`.
uint16_t ncsys_error(NcList* list, NcModRecord* module, NcErrRecord* error);
// The drive's NC-system version into byte 10 of the nine user structures.
void enter_ncsys_version_into_ncobj(NcModRecord* module);

// Aborts the drive's data-block accesses (ParIDs 1072, 1062): 0, or 1.
uint16_t abort_drv_block_access(NcModRecord* module, NcErrRecord* error);
// Reads one system module (ParID 1001 or 1002) into `target`: 0 (present,
// or absent when the drive has none), 1 with the error in `error`.
uint16_t read_drv_sysmod_dat(NcModRecord* module, uint16_t par_id, DrvSysModData* target,
                             NcErrRecord* error);
// The compact identification data of a POWERLINK drive (ParID 1438). Real
// drives on POWERLINK are not served: it always reports 1, upon which the
// module data are read one by one.
uint16_t read_vantor_ident_data(NcModRecord* module, uint16_t mode);

// The system-module data of all modules after their SW reset (pass 0 or
// pass 1, the acyclic fall-back).
void GetNcSysModDat_Acyclic_AllNcMod(NcList* list, uint8_t pass);

// The module data of a simulated or drive-over-I/O node, given by the
// drive module serving it: the result of init_ncmod_max_channel.
uint16_t KPD_Node_InitNcSysModDat(NcModRecord* module, NcErrRecord* error, uint16_t version,
                                  uint8_t vantor_id, uint32_t handle);

}  // namespace man
