// Drive-parameter tables (XML "VantorParameterTable", NC data modules of
// type 16 or files) between the manager and a drive, in the idle task: a
// table downloaded into the drive (command 606, kind 4), the drive's current
// values uploaded into a copy of a table (kind 5, and the setup save 413), a
// table's parameters copied into a setup's list of initial ParID writes
// (idle message 17).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "nc_dat_block.h"

namespace man {

inline constexpr uint16_t ncERR_DBL_NEED_NAME = 32170;     // a data module name is needed
inline constexpr uint16_t ncERR_VTR_NO_PARAMETERS = 32154;  // the table holds no parameters
inline constexpr uint16_t ncERR_SETUP_TOO_MANY = 32329;     // more than 49 initial parameters
inline constexpr uint16_t ncERR_SETUP_VALUE_LONG = 32330;   // a value too long for its record
inline constexpr uint16_t ncPAR_RIPPLE_INDEX = 882;         // selects the values read after it
// The setup's table name in the setup section: at most 19 characters and
// its terminator. It is read whole: a name longer than a data module's name
// can be is not found, never cut to another module's name.
inline constexpr uint32_t ncSETUP_TABLE_NAME = 816;
inline constexpr uint32_t ncSETUP_TABLE_NAME_SIZE = 20;
inline constexpr uint32_t ncSETUP_SAVE_RESULT = 808;        // u32: the module written
inline constexpr uint32_t ncSETUP_INIT_RECORDS_MAX = 49;
// The longest value a setup init record takes: its ParID follows at byte 4.
inline constexpr uint32_t ncSETUP_INIT_VALUE_MAX = 4;

// Kind 4: every parameter of the table that the drive's version knows, in
// order (values above 6 bytes as data blocks). 0, or 1 with the job's error
// record filled; the source's result fields get the count.
uint16_t rzt_cmd_xml_vtr_par_download(const NcDblJob& job);
// Kind 5: the table as template, its Value texts replaced by the drive's
// values, written under the same name.
uint16_t rzt_cmd_xml_vtr_par_upload(const NcDblJob& job);

// Command 413 of the module object's high-priority queue: the setup of its
// requesting axis saved by the setup's mode (tables for modes 1, 141..144,
// init parameters for 3 and 105).
void rzt_save_setup_parameters(NcList* list, NcModRecord* module, NcObjRecord* module_object,
                               NcAcycRequest send = &acyc_requ_wait_resp);

// Idle message 17 {17, object, setup structure, init list}: the setup
// table's parameters into the init list; errors in the object's idle error.
void rzt_cmd_setup_ini_vpt_par(NcList* list, NcObjRecord* object, uint32_t section,
                               uint32_t init_list);

}  // namespace man
