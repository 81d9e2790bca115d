// One entry of a module's network trace, written by every part of the
// manager and by the function-block library.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetTraceEntry {
  uint32_t time_us;  // 0: time stamp in µs
  uint32_t id;       // 4: data identifier (NC object directory)
  uint8_t data[8];   // 8
  uint8_t marks[4];  // 16: kind and object or channel bytes, as the writer gives them
};
static_assert(sizeof(NetTraceEntry) == 20);
static_assert(offsetof(NetTraceEntry, time_us) == 0);
static_assert(offsetof(NetTraceEntry, id) == 4);
static_assert(offsetof(NetTraceEntry, data) == 8);
static_assert(offsetof(NetTraceEntry, marks) == 16);

// The control in front of the network-trace ring, in one of two forms. Up to
// 65535 entries the 16-byte form with a u16 write index; above that the
// 28-byte form with a u32 write index at byte 16. Both keep the enabled byte
// at 4 and the kept start index at 8. The entries follow the control.
struct NetTraceHeader16 {
  uint16_t wr_index;  // 0: next entry to write
  uint8_t reserved2[2];
  uint8_t enabled;  // 4: entries are written only while not 0
  uint8_t reserved5[3];
  uint32_t kept_start;  // 8: entries below it are never overwritten
  uint8_t reserved12[4];
};
static_assert(sizeof(NetTraceHeader16) == 16);
static_assert(offsetof(NetTraceHeader16, wr_index) == 0);
static_assert(offsetof(NetTraceHeader16, enabled) == 4);
static_assert(offsetof(NetTraceHeader16, kept_start) == 8);

struct NetTraceHeader32 {
  uint8_t reserved0[4];
  uint8_t enabled;  // 4
  uint8_t reserved5[3];
  uint32_t kept_start;  // 8
  uint8_t reserved12[4];
  uint32_t wr_index;  // 16: next entry to write
  uint8_t reserved20[8];
};
static_assert(sizeof(NetTraceHeader32) == 28);
static_assert(offsetof(NetTraceHeader32, enabled) == 4);
static_assert(offsetof(NetTraceHeader32, kept_start) == 8);
static_assert(offsetof(NetTraceHeader32, wr_index) == 16);

// The identifiers of information entries (data bytes 0..1); besides them the
// ParIDs 1010 and 1011 name module version and date entries.
enum NetTraceInfoId : uint16_t {
  ntiFIRST_ENTRY = 0xFF95,        // first entry after start
  ntiMANAGER_START = 0xFF9A,
  ntiOS_TRANSFER_STEP = 0xFFA4,   // drive operating-system transfer step
  ntiOUTPUT_SYNC_A = 0xFFA5,      // output synchronisation of task class 1
  ntiOUTPUT_SYNC_B = 0xFFA6,
  ntiCOUPLING_FLAG = 0xFFA7,      // network-coupling flag of an interface
  ntiCYCLE_OVERRUN = 0xFFA8,      // manager cycle over-run
  ntiNET_PHASE = 0xFFA9,          // network phase change
  ntiWEB_ACTION = 0xFFAF,         // NC action from the web diagnostics
  ntiBOOT_STATE = 0xFFB0,         // drive boot state
  ntiHW_INFO_1 = 0xFFB1,          // drive hardware information
  ntiHW_INFO_2 = 0xFFB2,
  ntiTASK_CLASS = 0xFFB3,         // task class of a network output or cyclic data
  ntiHW_INFO_4 = 0xFFB4,
  ntiTEST_CMD = 0xFFB5,           // NC-test command, ordinary record
  ntiTEST_CMD_HPRIO = 0xFFB6,     // NC-test command, high-priority record
  ntiNET_INIT_STEP = 0xFFB7,      // network initialisation step
  ntiHW_INFO_8 = 0xFFB8,
  ntiPLK_STATE = 0xFFB9,          // POWERLINK interface state change
  ntiPLK_CYCLIC_START = 0xFFBA,   // start of cyclic POWERLINK operation
  ntiIF_INIT_A = 0xFFBB,          // interface initialisation values
  ntiSYS_MODULE_A = 0xFFC0,       // drive system-module data
  ntiSYS_MODULE_B = 0xFFC1,
  ntiDRIVE_ID_A = 0xFFC2,         // drive identification data
  ntiDRIVE_ID_B = 0xFFC3,
  ntiSYS_INIT_A = 0xFFC4,         // system-module initialisation
  ntiBASIS_INIT_A = 0xFFC5,       // basis initialisation values
  ntiIF_INIT_B = 0xFFC6,
  ntiIF_INIT_C = 0xFFC7,
  ntiIF_INIT_D = 0xFFC8,
  ntiBASIS_INIT_B = 0xFFC9,
  ntiBASIS_INIT_C = 0xFFCA,
  ntiKEPT_START = 0xFFCB,         // trace start index
  ntiKPD_TOLERANCE = 0xFFCC,      // drive-module configuration: tolerance
  ntiKPD_CYCLE_TIME = 0xFFCD,     // ... cycle time
  ntiKPD_TASK_CLASS = 0xFFCE,     // ... task class
  ntiPLCOPEN_STATE = 0xFFCF,      // PLCopen axis state
  ntiACTION_CNC = 0xFFD0,         // NC action from the CNC
  ntiACTION_MOTION_COMP = 0xFFD1, // ... from the motion compensation
  ntiACTION_IEC = 0xFFD2,         // ... from IEC programs
  ntiACTION_FB = 0xFFD3,          // ... from function blocks
  ntiACTION_RESULT = 0xFFD4,      // result of an NC action
  ntiSYS_INIT_B = 0xFFF0,
  ntiMODULE_VERSION = 1010,
  ntiMODULE_DATE = 1011,
};
