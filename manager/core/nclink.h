// The NC-test link: the link block inside the NcList through which an
// outside NC-test tool finds the manager (its address is in bytes 40..43 of
// the anchor element), and the link data that list every NC object with its
// user structure. The link block and the link data are byte formats read and
// written by the tool: little-endian, 32-bit fields that are not aligned
// written byte by byte, low byte first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"

namespace man {

// Link-block bytes of the link (beside those of moviq/nc_list.h).
inline constexpr uint32_t ncTLB_LIST_BUILT = 0;   // u8 1 once the NcList is built
inline constexpr uint32_t ncTLB_VERSION = 2;      // u16 manager version
inline constexpr uint32_t ncTLB_CFG_DATA = 30;    // u32 address of the NC configuration data
inline constexpr uint32_t ncTLB_CFG_LENGTH = 34;  // u32 their length
inline constexpr uint32_t ncTLB_ERROR = 6;      // u16 link error
inline constexpr uint32_t ncTLB_OS_STATUS = 8;  // u16 OS status of the failed allocation or post
inline constexpr uint32_t ncTLB_DATA = 10;      // u32 address of the link data
inline constexpr uint32_t ncTLB_MARK1 = 14;     // u16 0xBA98 once the link data are published
inline constexpr uint32_t ncTLB_MARK2 = 16;     // u16 0xFEDC likewise
inline constexpr uint32_t ncTLB_CTRL = 68;      // ptr the control block inside the link data
inline constexpr uint16_t ncTLB_MARK1_VALUE = 0xBA98;
inline constexpr uint16_t ncTLB_MARK2_VALUE = 0xFEDC;

// Link errors.
inline constexpr uint16_t ncTL_ERR_NO_OBJECTS = 10652;
inline constexpr uint16_t ncTL_ERR_NO_MEMORY = 10901;
inline constexpr uint16_t ncTL_ERR_POST = 10906;
// An entry's or the link data's mark of a configuration or manager error.
inline constexpr uint16_t ncTL_CFG_ERROR = 10600;

// Link-data bytes: a header, one entry per NC object, the control block.
inline constexpr uint32_t ncTLD_POST_ERROR = 0;   // u16 10906 when idle message 2 failed
inline constexpr uint32_t ncTLD_POST_STATUS = 2;  // u16 OS status of the last post
inline constexpr uint32_t ncTLD_VERSION = 4;      // u16 manager version
inline constexpr uint32_t ncTLD_MAN_ERROR = 6;    // u16 10600 when the manager had an error
inline constexpr uint32_t ncTLD_COUNT = 8;        // u16 n
inline constexpr uint32_t ncTLD_ENTRIES = 10;     // n entries
inline constexpr uint32_t ncTLD_ENTRY_SIZE = 24;
inline constexpr uint32_t ncTLD_HEAD_AND_CTRL = 12332;  // link data = 24 n + this

// Entry bytes.
inline constexpr uint32_t ncTLE_TYPE = 0;       // u16 NcObjType
inline constexpr uint32_t ncTLE_NODE = 2;       // u8 node number of the module
inline constexpr uint32_t ncTLE_CHANNEL = 3;    // u8 channel, low byte
inline constexpr uint32_t ncTLE_IF_INDEX = 4;   // u8 interface index of the module
inline constexpr uint32_t ncTLE_IF_CODE = 6;    // u16 interface code of the module
inline constexpr uint32_t ncTLE_CFG_ERROR = 8;  // u16 10600 when the module has a configuration error
inline constexpr uint32_t ncTLE_USER = 10;      // u32 address of the user structure
inline constexpr uint32_t ncTLE_NAME = 14;      // 10 bytes of the init-parameter module's name
inline constexpr uint32_t ncTLE_NAME_SIZE = 10;

inline constexpr uint32_t ncTL_SLOTS = 10;

// The control block of the link, at the first 4-byte boundary after the
// entries: the scan's state and the ten slots for copies of axis structures
// in exclusive mode.
struct NcTestLinkCtrl {
  NcObjRecord* cursor;   // 0: the object the next scan starts with
  NcObjRecord* current;  // 4: the object whose request is being served
  NcObjRecord* first;    // 8: first object of the list
  NcObjRecord* last;     // 12: last object of the list
  uint8_t posted;        // 16: idle message 2 posted and not yet served
  uint8_t reserved17[3];
  uint16_t slot_used[ncTL_SLOTS];                      // 20: 1 in use, 0 free
  uint8_t slots[ncTL_SLOTS][ncAXIS_STRUCT_SIZE];       // 40: copies of axis structures
};
static_assert(sizeof(NcTestLinkCtrl) == 12320);
static_assert(offsetof(NcTestLinkCtrl, cursor) == 0);
static_assert(offsetof(NcTestLinkCtrl, current) == 4);
static_assert(offsetof(NcTestLinkCtrl, first) == 8);
static_assert(offsetof(NcTestLinkCtrl, last) == 12);
static_assert(offsetof(NcTestLinkCtrl, posted) == 16);
static_assert(offsetof(NcTestLinkCtrl, slot_used) == 20);
static_assert(offsetof(NcTestLinkCtrl, slots) == 40);

// Initialises the link once: allocates and fills the link data and
// publishes them in the link block. Nothing when the link data exist or a
// link error is kept (an initialisation that failed is not retried). The
// errors go into the link block: 10652 no NC objects, 10901 (with the OS
// status) no memory for the link data.
void nclink_init(NcList* list);

// 1 when the link data are published.
uint8_t nclink_data_present(const NcList* list);

// The link data and their control block, or null before the link exists.
uint8_t* nclink_data(const NcList* list);
NcTestLinkCtrl* nclink_ctrl(const NcList* list);

// One scan of the link task: from the cursor on, in list order and round
// the list, the first axis, virtual axis, module object or multi-axis trace
// object whose test area holds a request becomes the current object and the
// cursor moves past it. Below the operating state the link task serves it
// itself; then the idle task does (idle message 2, at most one posted; a
// failed post leaves 10906 in the link data and is tried again by a later
// scan). Nothing while a message is posted.
void nclink_cmd_tst(NcList* list);
// The idle task's service of the current object (idle message 2), and the
// link task's reduced service before the operating state (axes only).
void nclink_cmd_exe(NcList* list);
void nclink_cmd_exe_during_BasisInit(NcList* list);
// The NC action of a module object or multi-axis trace object: the answer
// into the response; the request cleared, or 0xFFFF for a busy answer so
// that a later scan runs it again.
void exec_mod_cmd(NcTestLinkCtrl* ctrl);
void exec_mutrc_cmd(NcTestLinkCtrl* ctrl);
// The service of an axis or virtual axis: the exclusive-mode switch, then
// its NC action (10910 into the response while the axis is in neither form
// of exclusive mode). Before the operating state only the switching runs.
void exec_ax_cmd(NcTestLinkCtrl* ctrl);
void exec_ax_cmd_during_BasisInit(NcTestLinkCtrl* ctrl);
// The cycle hook's swap of the application's structure and the slot copy
// for the module's axes and virtual axes with a waiting switch request;
// nothing while a NetworkInit of the module runs. An object whose command
// runs is passed over and swapped in a later cycle.
void NcLink_switch(NcModRecord* module);
// The stop of a moving axis at switch-off (subject 3, action 261): 0 with
// the no-stop option or when the axis does not move, else the answer.
uint16_t nc_test_off_move_abort(NcObjRecord* object, uint8_t no_stop, uint8_t moving);
// The status fields (drive status, movement, initialised bytes, error
// section, test area) that the application's axis structure takes back from
// the copy at the end of the exclusive mode.
void copy_ax_status(MOVIQAXIS_typ* destination, const MOVIQAXIS_typ* source);
// The logbook line "<name>: NC Test Exclusive Mode <mode>" (10561): the
// object's name, or one formed from the module's interface, node and
// channel ("IF1.ST3_Axis2", "IF1.ST3_VAxis2").
void write_log_nc_test_exclusive_state(const NcModRecord* module, const MOVIQAXIS_typ* axis,
                                       const char* mode);
// The test area of an object's user structure, or null for a type without one.
NcTestArea* nclink_test_area(const NcObjRecord* object);

// The command reset of a module before its network is initialised again,
// and the test whether any of its commands still runs (1) or none (0); both
// under "MoviqGlVarCritS". The reset marks the taken records of the objects
// that answer busy; the test counts a record that is only reset-marked as
// running and enters a running record into the network trace (0xFFB5
// ordinary, 0xFFB6 high priority) once per change of its pending flags and
// command number.
void ResetCommandNcMod(NcModRecord* module);
uint8_t TestCommandNcMod(NcModRecord* module);

// The same per command record: of an axis or virtual axis, of a module object.
void ResetCommand(NcCmdRecord* record);
void ResetCommandModObj(NcCmdRecord* record);
uint8_t TestCommand(NcCmdRecord* record);
uint8_t TestCommandModObj(NcCmdRecord* record);

}  // namespace man
