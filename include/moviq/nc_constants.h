// Constants shared by the motion manager, the function-block library and the
// drive modules: NC object types, NC action subjects and actions, the
// manager state, network phases and idle-task message codes.
#pragma once

#include <cstdint>

// NC object type (u16 in every NcObjRecord and deployment record).
enum NcObjType : uint16_t {
  ncAXIS = 1,
  ncCNCSYS = 2,  // CNC system; the manager core builds no object of this type
  ncMODULE = 3,
  ncV_AXIS = 4,
  ncMULTI_AX_TRACE = 11,  // multi-axis trace object
  ncNET_GLOBAL_OBJ = 12,  // network-global object (its user structure is ncNET_GLOBAL)
  ncMANAGER = 254,        // deployment records only
};

// NC action subjects.
enum NcSubject : uint16_t {
  ncSUBJECT_MESSAGE = 1,  // error records
  ncSUBJECT_LIMITS = 2,
  ncSUBJECT_MOVE_STOP = 3,
  ncSUBJECT_GLOBAL = 4,
  ncSUBJECT_DIG_IN = 102,
  ncSUBJECT_ENCODER_IF = 103,
  ncSUBJECT_CONTROLLER = 105,
  ncSUBJECT_HOMING = 106,
  ncSUBJECT_BASIS_MOVE = 130,
  ncSUBJECT_SIMULATION = 150,
  ncSUBJECT_DATA_BLOCK = 162,
  ncSUBJECT_SERVICE = 165,  // ParID service
  ncSUBJECT_STOP_CONF = 261,
  ncSUBJECT_CAM_PROFILE = 282,
  ncSUBJECT_TRACE = 304,
  ncSUBJECT_TRACE_CONFIG = 305,
  ncSUBJECT_NETWORK = 403,
  ncSUBJECT_NET_TRACE = 404,
  ncSUBJECT_DATA_MODULE = 466,
  ncSUBJECT_PAR_SEQU = 565,
  ncSUBJECT_PAR_TABLE = 566,
  ncSUBJECT_PAR_LIST = 567,
  ncSUBJECT_NW_COUPLING = 568,
  ncSUBJECT_SETUP = 0x4000,
  ncNC_SYS_RESTART = 33171,
};

// NC action actions.
enum NcAction : uint16_t {
  ncACKNOWLEDGE = 257,
  ncACTION_SWITCH_ON = 258,
  ncACTION_SWITCH_OFF = 259,
  ncACTION_START = 260,
  ncACTION_STOP = 261,
  ncACTION_WRITE = 264,
  ncACTION_READ = 265,
  ncACTION_INFO = 268,
  ncACTION_LOAD = 276,
  ncACTION_UPLOAD = 338,
  ncACTION_DOWNLOAD = 339,
  ncACTION_SAVE = 341,
  ncACTION_INIT = 512,
};

// Option bits carried inside actions.
inline constexpr uint16_t ncACTION_OPT_LIBRARY = 0x800;    // request of the function-block library
inline constexpr uint16_t ncDATA_TEXT = 0x400;             // value given or wanted as text
inline constexpr uint16_t ncACTION_OPT_NO_TRACE = 0x8000;  // read kept out of the network trace

// Manager state byte of the NcList.
enum NcManState : uint8_t {
  ncMAN_NO_AUTO_INIT = 0,   // network-initialisation mode 3
  ncMAN_REPEAT_INIT_8 = 8,  // repeated basis initialisation requested
  ncMAN_REPEAT_INIT_9 = 9,
  ncMAN_INIT_REQUESTED = 10,    // first basis initialisation requested
  ncMAN_INIT_POSTED = 11,       // idle message 5 posted
  ncMAN_INIT_RUNNING = 12,      // basis initialisation running in the idle task
  ncMAN_INIT_DONE = '<',        // 60
  ncMAN_CHECKS = 'b',           // 98
  ncMAN_REPEAT_PROLOGUE = 'c',  // 99
  ncMAN_OPERATING = 'd',        // 100
};

// Network phase of a module.
enum NcNetPhase : uint8_t {
  ncNET_PHASE_DOWN = 0,        // not initialised or failed
  ncNET_PHASE_CONFIGURED = 1,  // initialisation requested
  ncNET_PHASE_BOOT = 9,        // drive boot
  ncNET_PHASE_BOOT_OPERATING = 10,
  ncNET_PHASE_RESET = 20,  // SW reset sent
  ncNET_PHASE_BSL_TRANSFER = 30,  // boot-loader download to this drive
  ncNET_PHASE_BSL_OTHERS = 31,  // boot-loader download to other drives
  ncNET_PHASE_SYS_TRANSFER = 40,  // operating-system download to this drive
  ncNET_PHASE_SYS_OTHERS = 41,  // operating-system download to other drives
  ncNET_PHASE_OS_START = 50,  // operating system starting
  ncNET_PHASE_CYCLIC_START = 60,
  ncNET_PHASE_PAR_TRANSFER = 70,
  ncNET_PHASE_AFTER_TRANSFER = 80,
  ncNET_PHASE_OPERATIONAL = 90,
};

// Message codes of the manager's idle task (NcIdleMsg word 0); other codes
// are ignored by the idle task.
enum NcIdleMsgCode : uint32_t {
  ncIDLE_LINK_INIT = 1,
  ncIDLE_LINK_CMD = 2,
  ncIDLE_MODULE_CMD = 3,
  ncIDLE_MESSAGE_TEXT = 4,
  ncIDLE_BASIS_INIT = 5,
  ncIDLE_HPRIO_MODULE_CMDS = 6,
  ncIDLE_LOAD_INIT_PAR = 7,
  ncIDLE_NETWORK_INIT = 8,
  ncIDLE_READ_BOOT_STATE = 9,
  ncIDLE_SAVE_INIT_PAR = 10,
  ncIDLE_MULTI_AX_TRACE_CMD = 11,
  ncIDLE_SAVE_NET_TRACE = 12,
  ncIDLE_CREATE_DATA_MODULE = 13,
  ncIDLE_RESET_NET_TRACE = 14,
  ncIDLE_HPRIO_MODULE_CMD = 15,
  ncIDLE_INSTALL_PAIR = 16,
  ncIDLE_SETUP_INIT_PAR = 17,
  ncIDLE_SAFETY_LOGBOOK = 251,
  ncIDLE_DRIVE_HW_INFO = 253,
  ncIDLE_OBJECT_FLAG = 254,
};

// Owner byte of the manager's anchor element and object records.
inline constexpr uint8_t ncOWNER_MOTION = 0x80;

// The manager services ncalloc hands out: interface 0x8000, node 0xFFFF,
// type 0xFFFF and the service's index.
inline constexpr uint16_t ncSVC_INTERFACE = 0x8000;
inline constexpr uint16_t ncSVC_NODE = 0xFFFF;
inline constexpr uint16_t ncSVC_TYPE = 0xFFFF;
enum NcServiceIndex : uint16_t {
  ncSVC_NC_LIST = 0xFFFF,
  ncSVC_VERSIONS = 0xFFFE,
  ncSVC_CNC_ACTION = 0xFFFD,
  ncSVC_PAR_STRUCT = 0xFFFC,
  ncSVC_TEST_LINK = 0xFFFB,
  ncSVC_MESSAGE_TEXT = 0xFFF8,
  ncSVC_TRACE_MC_FB = 0xFFF7,
  ncSVC_CNC_OBJECTS = 0xFFF6,
  ncSVC_ENTER_ERROR = 0xFFF5,
  ncSVC_TRACE_6B = 0xFFF4,
  ncSVC_HW_INFO = 0xFFF3,
};
inline constexpr uint16_t ncSVC_TYPE_SIM_CFG = 0xFFF1;  // index 1
inline constexpr uint16_t ncSVC_TYPE_KPD_CFG = 0xFFF0;  // index 1 or 2

// Object types found by the general search besides those of the modules.
inline constexpr uint16_t ncTYPE_TRACE_OBJ = 11;
inline constexpr uint16_t ncTYPE_NET_GLOBAL = 12;
