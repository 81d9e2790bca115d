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
inline constexpr uint16_t ncPAR_MOD_SECTION = 1013;    // section for read access
inline constexpr uint16_t ncPAR_BLOCK_READ_OFFSET = 1063;
inline constexpr uint16_t ncPAR_BLOCK_READ_REMAINING = 1064;
inline constexpr uint16_t ncPAR_BLOCK_READ_SEGMENT = 1060;
inline constexpr uint16_t ncPAR_BLOCK_READ_LAST = 1061;
inline constexpr uint16_t ncPAR_IDENT_DATA = 1438;     // "VANTOR identification data"
inline constexpr uint16_t ncPAR_BLOCK_READ_ABORT = 1062;
inline constexpr uint16_t ncPAR_BLOCK_WRITE_ABORT = 1072;

inline constexpr uint8_t ncVANTOR_ID_OLD = 1;          // the oldest drives
inline constexpr uint8_t ncVANTOR_ID_KPD = 128;        // drive-over-I/O node
inline constexpr uint8_t ncVANTOR_ID_SIMULATED = 129;  // simulated node
inline constexpr uint8_t ncVANTOR_ID_UNKNOWN = 255;

inline constexpr uint16_t ncERR_NCSYS_NONE = 32013;         // no operating system on the drive
inline constexpr uint16_t ncERR_NCSYS_VERSION = 32014;      // not compatible with the manager
inline constexpr uint16_t ncERR_CHANNEL_TOO_HIGH = 32178;   // axis not enabled for this VANTOR
inline constexpr uint16_t ncERR_NO_PDO_MAPPING = 32254;     // required for this VANTOR ID
inline constexpr uint16_t ncERR_NCSYS_NO_HW = 32398;        // "moviqsys" has none for this hardware
inline constexpr uint16_t ncERR_NCSYS_NO_HW_INFO = 64012;   // the same, informative
inline constexpr uint16_t ncDRV_ERR_INVALID_PARID = 1;      // "Invalid parameter ID"
inline constexpr uint16_t ncDRV_ERR_NO_UPLOAD = 2;          // "Data block for upload is not available"
inline constexpr uint16_t ncDRV_ERR_READ_OPEN = 8;          // "Data block read access already initialized"

// The part of the identification data (ParID 1438) that is kept, and the
// most data bytes of one acyclic segment.
inline constexpr uint32_t ncIDENT_DATA_SIZE = 28;
inline constexpr uint32_t ncACYC_SEGMENT_MAX = 252;

inline constexpr uint16_t ncTRACE_VANTOR_ID = 0xFFC3;
inline constexpr uint16_t ncTRACE_HW_VERSION = 0xFFC2;
inline constexpr uint16_t ncTRACE_NC_HW_TYPE = 0xFFC1;
inline constexpr uint16_t ncTRACE_NC_HW_VERSION = 0xFFC0;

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
// The hardware type and version of a POWERLINK drive from the description
// of its boot loader (VANTOR ID 1 for the oldest boot loaders and for a
// drive without description sections), and the hardware of its NC
// operating system (traced only): 0, or 1 with the error in `error`. They
// take the module's boot-loader and NC-system records as read so far.
uint16_t read_drv_sysmod_dat_bsl_nc_hw_ver(NcModRecord* module, NcErrRecord* error);
uint16_t read_drv_sysmod_dat_sys_nc_hw_ver(NcModRecord* module, NcErrRecord* error);
// The compact identification data of a POWERLINK drive (ParID 1438), of
// which the first 28 bytes are kept however long the block is: 0 read, 1
// failed (its errors are not kept; the module data are then read one by
// one). Mode 0 stores both module entries, 1001 the boot loader's and 1002
// the NC system's into the comparison record.
uint16_t read_vantor_ident_data(NcModRecord* module, uint16_t mode);

// The system-module data of all modules after their SW reset (pass 0 or
// pass 1, the acyclic fall-back).
void GetNcSysModDat_Acyclic_AllNcMod(NcList* list, uint8_t pass);

// The node value that the POWERLINK library gives for the node (plAction
// 13): 0, or the stack's status.
uint16_t plk_node_value(const NcModRecord* module, uint32_t* value);
// The node value for which the module data are not read over the cyclic
// channel (as for 0): the stack's mark of a node that cannot take it.
inline constexpr uint32_t ncNODE_VALUE_NO_CYC_READ = 4553;

// The module data over the cyclic parameter channel, for many POWERLINK
// drives side by side. Enable: prepares the drive's cyclic operation and
// marks the module for the cyclic read (CycSysModRead) unless ModuleCtrl,
// the node value or the channel forbid it: 0, or 1 with the error in
// `error`. The read builds the module's 17-entry list and runs it (Execute:
// 1 call again, 0 done); a drive that does not synchronise, or does not
// know description sections, is left to the acyclic read's second pass
// (AcycSysModRetry).
uint16_t BootCycPar_GetNcSysModDat_Enable_NcMod(NcModRecord* module, NcErrRecord* error);
void BootCycPar_GetNcSysModDat_Enable_AllNcMod(NcList* list);
void BootCycPar_GetNcSysModDat_NcMod_Init(NcModRecord* module);
uint16_t BootCycPar_GetNcSysModDat_NcMod_Execute(NcModRecord* module, NcErrRecord* error);
void BootCycPar_GetNcSysModDat_AllNcMod(NcList* list);

// The module data of a simulated or drive-over-I/O node, given by the
// drive module serving it: the result of init_ncmod_max_channel.
uint16_t KPD_Node_InitNcSysModDat(NcModRecord* module, NcErrRecord* error, uint16_t version,
                                  uint8_t vantor_id, uint32_t handle);

}  // namespace man
