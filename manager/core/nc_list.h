// The list build: lays the NcList out behind its header and fills it with
// the module records, the object records, the user structures and data
// records of the objects, the NC object directory, the network-trace area,
// the interface records and areas and the drive-module configuration
// records; then the simulation configuration record, and the start values
// that follow the init-parameter modules.
#pragma once

#include <cstdint>

#include "moviq/nc_cfg.h"
#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncLIST_REVISION = 2;
inline constexpr uint16_t ncAXIS_DATA_SIZE = 228;      // data record of an axis or virtual axis
inline constexpr uint16_t ncMODULE_OBJ_DATA_SIZE = 4;  // data record of a module object
inline constexpr uint32_t ncHPRIO_ENTRY_SIZE = 16;
inline constexpr uint32_t ncHPRIO_ENTRIES_PER_MODULE = 3;
inline constexpr uint32_t ncPLK_IF_RECORD = 44;
inline constexpr uint32_t ncIF_AREA = 244;
inline constexpr uint32_t ncKPD_NODE_RECORD = 72;  // the record behind each node descriptor
inline constexpr uint8_t ncIF_KIND_SIMULATED = 2;  // NcModRecord byte 4708

// Where each area lies, as offsets from the start of the NcList.
struct NcListLayout {
  uint32_t hprio_fifo;
  uint32_t modules;
  uint32_t objects;
  uint32_t action_tables;
  uint32_t safety_areas;  // three NcChanSafety per module
  uint32_t netcyc_images;    // one NcNetCycImages per module
  uint32_t netcyc_channels;  // three NcNetCycChannel per module
  uint32_t directory;
  uint32_t trace;
  uint32_t if_records;
  uint32_t plk_if_records;
  uint32_t plk_area1;
  uint32_t kpd_area;
  uint32_t plk_area2;
  uint32_t area9;
  uint32_t kpd_ifs;
  uint32_t kpd_nodes;       // node descriptors, then their records, then their mailboxes
  uint32_t kpd_broadcast;   // the broadcast areas of the drive-over-I/O interfaces
  uint32_t object_data;     // user structures and data records
  uint32_t end;             // bytes laid out
  uint32_t size;            // end rounded up to a multiple of 4
};

// The layout for the configuration `cfg` and its summary. The NcList's size
// is layout.size; the list build lays the block out with the same layout.
NcListLayout nc_list_layout(const uint8_t* cfg, const NcCfgSummary* summary);
// The bytes to allocate for the NcList.
uint32_t nc_list_size(const uint8_t* cfg, const NcCfgSummary* summary);

// Results of nc_list_init.
inline constexpr uint16_t ncLIST_OK = 0;
inline constexpr uint16_t ncLIST_TOO_SMALL = 1;  // the block at `list` is smaller than the layout

// Builds the NcList in the zeroed block `list` of `list->size` bytes (the
// caller writes the size at byte 3588 first): 0, or 1 when the layout does
// not fit into the block, which is then left untouched.
uint16_t nc_list_init(NcList* list, const uint8_t* cfg, const NcCfgSummary* summary);

// The three f32 start values of every axis (not the virtual axes).
void nc_obj_init_after_read_initpar_mod(NcList* list);

// Simulation bookkeeping of one object named by a deployment record whose
// simulation flag is set.
void Init_SIM_NcObjDepl(NcList* list, NcModRecord* module, NcObjRecord* object,
                        const NcDeplRecord* record);
// 1 with the object's simulation kind when the object is simulated, else 0.
uint16_t Test_SIM_NcObj(const NcModRecord* module, const NcObjRecord* object, uint8_t* kind);
// Checks the simulated modules and builds the simulation configuration
// record and its block: 0, or 10530 when the block cannot be allocated.
uint16_t Init_SIM_NcCfg(NcList* list);
inline constexpr uint16_t ncERR_SIM_NO_KIND = 32494;
inline constexpr uint16_t ncERR_SIM_KIND_DIFFERS = 32495;
inline constexpr uint16_t ncERR_SIM_MEMORY = 10530;
inline constexpr uint32_t ncSIM_NODE_BLOCK = 672;  // node descriptor, record and mailbox
inline constexpr uint32_t ncSIM_IF_BLOCK = 1520;   // interface descriptor and broadcast area

// Fills the descriptor of one drive-over-I/O interface of `kpd_cfg` from its
// configuration record: broadcast area from *area_cursor, node descriptors
// from *node_cursor (both advanced), node numbers and count; the record's
// interface count and node total grow.
void KPD_NCCFG_IF_Init(KpdNcCfg* kpd_cfg, KpdIfDesc* desc, KpdNodeDesc** node_cursor,
                       const uint8_t* if_record, uint8_t if_index, NcIfRecord* record,
                       uint8_t** area_cursor);

}  // namespace man
