// Reading the deployment tables: NC data modules of kind 28 ("MOVIQMAP" of
// the motion package, "TRONXMAP" of the CNC product) whose section 2 holds
// the XML "NcDeployment" with one "NcObject" element per NC object. Each
// object becomes a deployment record (moviq/nc_depl.h) behind the manager's
// copy of the configuration; the manager's own attributes go into the
// configuration summary and, at the list build, into the NcList.
#pragma once

#include <cstdint>

#include "moviq/nc_cfg.h"
#include "moviq/nc_depl.h"
#include "moviq/nc_list.h"
#include "xml_reader.h"

namespace man {

inline constexpr uint32_t ncDEPL_SECTION = 2;
inline constexpr const char* ncDEPL_ROOT = "NcDeployment";
inline constexpr const char* ncDEPL_OBJECT = "NcObject";
// Tables whose records get byte 14 set (names compared upper-cased).
inline constexpr const char* ncDEPL_MOTION_TABLE = "MOVIQMAP";
inline constexpr const char* ncDEPL_CNC_TABLE = "TRONXMAP";

// Opens the table of the module `module_name`: 0 with *state positioned
// inside the root element "NcDeployment"; 1 after logging why not.
uint16_t init_xml_nc_obj_depl(NcXmlState* reader, NcXmlState** state, const char* module_name);

// Number of "NcObject" elements of all deployment modules, or -1 after
// logging the first element that is none or does not end.
int32_t count_nc_obj_depl(NcCfgSummary* summary);

// Reads every "NcObject" of all deployment modules into summary->depl. On
// entry summary->depl_count is the room of the array (the counted number);
// on return it is the number of records kept. 0, or 1 after logging.
// Objects on nodes the configuration does not list add those nodes (and
// modules); "KPD_IF_TaskClass" and "VantorCycleTimeMode" of the manager
// record set their interfaces' bytes in the configuration copy.
uint16_t read_nc_depl(NcCfgSummary* summary);

// The node counts of the configuration's own interfaces, taken before the
// deployment appends nodes: index 0 CAN, 1 POWERLINK, 2 drive over I/O.
struct NcDeplOwnNodes {
  uint8_t count[3][256];
};
void nc_depl_own_nodes(const NcCfgSummary* summary, NcDeplOwnNodes* own);

// Parses the element the reader has just opened into `record`, checking it
// against the `count` records read before: 0 when read (a dropped record has
// name length 0), 1 after logging. `own` tells the configuration's own nodes
// from appended ones (null: every listed node is the configuration's own).
uint16_t read_nc_depl_rec(NcXmlState* reader, NcCfgSummary* summary, NcDeplRecord* record,
                          uint32_t count, uint8_t owner, const NcDeplOwnNodes* own = nullptr);

// With configuration byte 7 set: an axis or virtual axis named like an
// application variable of one element and 1228 bytes gets it as its user
// structure (counted in the summary).
void get_nc_depl_rec_PV(NcCfgSummary* summary, NcDeplRecord* record);

// The next record of `type` from index *cursor: 0 with *record and the cursor
// behind it, 1 when there is none.
uint16_t search_next_ncobj_typ_depl_rec(const NcList* list, uint16_t type, uint32_t* cursor,
                                        NcDeplRecord** record);

// Basis initialisation on, automatic initialisation off, the rest 0.
void setDefaultNetworkInitPar(NcNetworkInitPar* parameters);
// The defaults, then the record's "NetworkInit" text: 0, or 32164 for the
// manager record and 32167 for other records when the text is none of the
// known ones (compared exactly: a prefix does not match).
uint16_t read_NetworkInit(NcNetworkInitPar* parameters, const NcDeplRecord* record);

// The manager records' "NcManCtrl" into the NcList's control word and their
// "NetworkInit" into its NetworkInit defaults (flags 0x40): 0, or 1 with the
// manager error set (32093, 32094 for two different values, or the
// NetworkInit error).
uint16_t read_depl_nc_man_attr(NcList* list);

// Logger entries of the deployment reader (10560, severity 1).
// "NC object number (see info)" with the element number (when not 0) and
// "NC Mapping table: " with the module name.
void write_log_depl_objnr_and_mod(uint32_t element, const char* module_name);
// A text of the table (an element or attribute name, a value) as its own entry.
void write_log_depl_objele(const char* text, uint32_t length);
// The interface name, its type and "IF not in NC configuration".
void write_log_if_not_in_nccfg(const char* if_name, uint32_t length, uint16_t if_type);
// The node, then "NodeNr " `what` "(see info)" with the node as information.
void write_log_nodenr_error(uint16_t node, const char* what);

}  // namespace man
