// A deployment record: one NC object of the deployment tables ("NcObject"
// of "MOVIQMAP", "TRONXMAP"), as the deployment reader fills it and the list
// build and the configuration readers use it. The records lie in an array
// behind the manager's copy of the configuration.
#pragma once

#include <cstddef>
#include <cstdint>

struct NcObjRecord;

// Network type of a deployment record; the module records' interface code
// is 0x8000 + the type.
enum NcInterfaceType : uint16_t {
  ncIF_CAN = 0,
  ncIF_POWERLINK = 1,
  ncIF_KPD = 129,  // drive over I/O
  ncIF_EMPTY = 0xFFFE,
  ncIF_NOT_GIVEN = 0xFFFF,
};
inline constexpr uint16_t ncIF_CODE_BASE = 0x8000;

// A text of the deployment table: a stretch of its XML, not terminated.
// Length 0xFFFF: not given; 0xFFFE: given empty.
struct NcDeplText {
  const char* text;
  uint32_t length;
};
static_assert(sizeof(NcDeplText) == 8);
inline constexpr uint32_t ncDEPL_TEXT_NOT_GIVEN = 0xFFFF;
inline constexpr uint32_t ncDEPL_TEXT_EMPTY = 0xFFFE;

// How a record's simulation was given (byte 12), and its kind (byte 13).
inline constexpr uint8_t ncDEPL_SIM_BY_ATTRIBUTE = 1;  // "VantorSimulation"
inline constexpr uint8_t ncDEPL_SIM_BY_TARGET = 2;     // every axis of a simulation target
enum NcSimKind : uint8_t {
  ncSIM_OFF = 0,
  ncSIM_STANDARD = 1,
  ncSIM_COMPLETE = 2,
};

struct NcDeplRecord {
  uint16_t if_type;        // 0: NcInterfaceType
  uint16_t if_index;       // 2: position of the named interface in the configuration
  uint16_t node;           // 4: 0xFFFF not given
  uint16_t obj_type;       // 6: NcObjType 1, 3, 4 or 254; 0xFFFF not given
  uint16_t channel;        // 8: 0..2
  uint8_t owner;           // 10: 128 motion package, 144 CNC
  uint8_t cnc_enabled;     // 11
  uint8_t sim_given;       // 12: 1 by "VantorSimulation", 2 on a simulation target
  uint8_t sim_kind;        // 13: 0 off, 1 standard, 2 complete
  uint8_t from_map_table;  // 14: 1 from "MOVIQMAP" or "TRONXMAP"
  uint8_t reserved15[5];
  NcDeplText name;             // 20: "Name" / "AccessName"
  NcDeplText if_name;          // 28: "InterfaceName"
  NcDeplText init_par_module;  // 36: "InitParameterModule"
  NcDeplText vtr_par_module;   // 44: "VantorParameterModule"
  NcDeplText mod_pos;          // 52: "PLCopen_ModPos" (axes) / "NcManCtrl" (manager)
  NcDeplText network_init;     // 60: "NetworkInit"
  NcDeplText disabled;         // 68: "PLCopen_Disabled" (axes) / "NetBasisInitNr" (manager)
  NcDeplText kpd_hw_pv;        // 76: "KPD_AX_HwPv"
  NcDeplText cyclic_class;     // 84: "PLCopen_CyclicData_TaskClass"
  NcObjRecord* object;         // 92: set by the list build
  void* app_variable;          // 96: the application variable used as user structure, or 0
};
static_assert(sizeof(NcDeplRecord) == 100);
static_assert(offsetof(NcDeplRecord, if_type) == 0);
static_assert(offsetof(NcDeplRecord, if_index) == 2);
static_assert(offsetof(NcDeplRecord, node) == 4);
static_assert(offsetof(NcDeplRecord, obj_type) == 6);
static_assert(offsetof(NcDeplRecord, channel) == 8);
static_assert(offsetof(NcDeplRecord, owner) == 10);
static_assert(offsetof(NcDeplRecord, cnc_enabled) == 11);
static_assert(offsetof(NcDeplRecord, sim_given) == 12);
static_assert(offsetof(NcDeplRecord, sim_kind) == 13);
static_assert(offsetof(NcDeplRecord, from_map_table) == 14);
static_assert(offsetof(NcDeplRecord, name) == 20);
static_assert(offsetof(NcDeplRecord, if_name) == 28);
static_assert(offsetof(NcDeplRecord, init_par_module) == 36);
static_assert(offsetof(NcDeplRecord, vtr_par_module) == 44);
static_assert(offsetof(NcDeplRecord, mod_pos) == 52);
static_assert(offsetof(NcDeplRecord, network_init) == 60);
static_assert(offsetof(NcDeplRecord, disabled) == 68);
static_assert(offsetof(NcDeplRecord, kpd_hw_pv) == 76);
static_assert(offsetof(NcDeplRecord, cyclic_class) == 84);
static_assert(offsetof(NcDeplRecord, object) == 92);
static_assert(offsetof(NcDeplRecord, app_variable) == 96);

// True when a deployment text holds characters (neither not given nor empty).
inline bool nc_depl_text_given(const NcDeplText& t) {
  return t.text != nullptr && t.length != 0 && t.length != ncDEPL_TEXT_NOT_GIVEN &&
         t.length != ncDEPL_TEXT_EMPTY;
}
