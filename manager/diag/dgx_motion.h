// The web diagnostics: the manager's side of the controller's web
// diagnostics service. The service obtains the request entry through
// ncalloc(0x8FFF, 0xFFFF, 0xFFFF, 0xE000) and sends requests {NC object
// ident, action id, request record}; the entry runs in the caller's task and
// only writes the FIFO "MoviqDgxFifo"; the task "MoviqDgxTask" (priority 9)
// runs the actions one at a time and answers in the request record with a
// single-line XML text, or with the XML error answer (an `ErrorRecord`
// inside `DGX_Motion_ErrorList`). Action id + 0x80000000 is the release
// request of an action: it frees the answer memory the action holds.
//
// Answers live in SM_malloc memory (length + 4 rounded down to 4, zero
// filled) until the next request of the same action for the same object,
// or its release. Attribute values are escaped (&, <, >, "), and every
// answer is measured before it is composed into memory of that size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "moviq/nc_list.h"
#include "moviq/nc_object.h"

namespace man {

// The ncalloc key of the request entry.
inline constexpr uint16_t ncDGX_INTERFACE = 0x8FFF;
inline constexpr uint16_t ncDGX_NODE = 0xFFFF;
inline constexpr uint16_t ncDGX_TYPE = 0xFFFF;
inline constexpr uint16_t ncDGX_INDEX = 0xE000;

inline constexpr char ncDGX_TASK_NAME[] = "MoviqDgxTask";
inline constexpr char ncDGX_FIFO_NAME[] = "MoviqDgxFifo";
inline constexpr uint32_t ncDGX_TASK_PRIORITY = 9;
inline constexpr uint32_t ncDGX_TASK_STACK = 4096;
inline constexpr uint32_t ncDGX_FIFO_SIZE = 320;
inline constexpr uint32_t ncDGX_MSG_CODE = 252;

// Results of the request entry.
inline constexpr uint16_t ncDGX_NO_NC_LIST = 10650;
inline constexpr uint16_t ncDGX_NO_INSTALLER = 10720;
inline constexpr uint16_t ncDGX_NO_REQUEST = 10729;  // no request record

// The request record (owned by the service; offsets fixed).
inline constexpr uint32_t ncDGX_REQ_STATUS = 0;        // i32: 1 queued, 0 done, -1 done with error
inline constexpr uint32_t ncDGX_REQ_INPUT = 20;        // address of the input XML text
inline constexpr uint32_t ncDGX_REQ_INPUT_LENGTH = 24;
inline constexpr uint32_t ncDGX_REQ_ANSWER = 28;       // address of the answer text
inline constexpr uint32_t ncDGX_REQ_ANSWER_LENGTH = 32;
inline constexpr uint32_t ncDGX_REQ_ERROR = 36;        // address of the error answer text
inline constexpr uint32_t ncDGX_REQ_ERROR_LENGTH = 40;
inline constexpr uint32_t ncDGX_REQ_SIZE = 44;

// Action ids.
enum DgxActionId : uint32_t {
  dgxDEFINE_EXIT_FUNCTION = 1,
  dgxCREATE_NC_OBJ_LIST = 2,
  dgxAXIS_INFO = 3,
  dgxERROR_INFO = 4,
  dgxSAVE_NET_TRACE = 5,
  dgxCREATE_PAR_TRACE_CONFIG = 6,
  dgxLOAD_PAR_TRACE_CONFIG = 7,
  dgxSTART_PAR_TRACE = 8,
  dgxSTOP_PAR_TRACE = 9,
  dgxPAR_TRACE_INFO = 10,
  dgxGET_NC_OBJ_LIST = 11,
  dgxBASIC_INFO = 12,
};
inline constexpr uint32_t ncDGX_RELEASE = 0x80000000u;

// Error numbers of the service.
inline constexpr uint16_t ncDGX_ERR_FIFO_WRITE = 32738;
inline constexpr uint16_t ncDGX_ERR_FIFO_CREATE = 32739;
inline constexpr uint16_t ncDGX_ERR_FIFO_DELETE = 32740;
inline constexpr uint16_t ncDGX_ERR_TASK_CREATE = 32741;
inline constexpr uint16_t ncDGX_ERR_TASK_DELETE = 32742;
inline constexpr uint16_t ncDGX_ERR_OZ_FUNCTION = 32752;
inline constexpr uint16_t ncDGX_ERR_NO_LIST = 32753;
inline constexpr uint16_t ncDGX_ERR_OBJ_TYPE = 32754;
inline constexpr uint16_t ncDGX_ERR_MEM_FREE = 32755;
inline constexpr uint16_t ncDGX_ERR_MEM_ALLOC = 32756;
inline constexpr uint16_t ncDGX_ERR_IDENT = 32758;
inline constexpr uint16_t ncDGX_ERR_IDENT_NOT_ZERO = 32759;
inline constexpr uint16_t ncDGX_ERR_ACTION_ID = 32767;

// Network-trace ids of the requests.
inline constexpr uint16_t ncDGX_TRACE_DONE = 65451;
inline constexpr uint16_t ncDGX_TRACE_FAILED = 65453;
inline constexpr uint16_t ncDGX_TRACE_QUEUED = 65454;
inline constexpr uint16_t ncDGX_TRACE_ERROR = 183;
// Bit of the NcList's trace configuration word that traces the requests.
inline constexpr uint32_t ncDGX_TRACE_CFG_BIT = 0x100000;

inline constexpr uint32_t ncDGX_TEXT_SIZE = 128;    // ParID, error and information texts
inline constexpr uint32_t ncDGX_RECORD_SIZE = 512;  // one ErrorRecord, and the error answer
inline constexpr uint32_t ncDGX_ERROR_LIST_LEN = 20;
inline constexpr uint32_t ncDGX_TIME_SIZE = 40;

// An answer text and its length (without terminator); null when none.
struct DgxAnswerSlot {
  char* text;
  uint32_t length;
};
static_assert(sizeof(DgxAnswerSlot) == 8);

// One entry of the NC object list (20 bytes): its address is the NC object
// ident of the axis.
struct DgxNcObjEntry {
  NcDeplRecord* depl;
  DgxAnswerSlot axis_info;
  DgxAnswerSlot error_list;
};
static_assert(sizeof(DgxNcObjEntry) == 20);
static_assert(offsetof(DgxNcObjEntry, axis_info) == 4);
static_assert(offsetof(DgxNcObjEntry, error_list) == 12);

// The NC object list: its header, the answers of the all-objects actions
// and the entries.
struct DgxNcObjList {
  uint32_t entries_size;  // bytes of the entries
  uint32_t count;
  DgxNcObjEntry* entries;
  DgxAnswerSlot obj_list;
  DgxAnswerSlot axis_info_all;
  DgxAnswerSlot error_list_all;
  DgxAnswerSlot trace_info;
  DgxAnswerSlot basic_info;
};

// One record of an error list as the answer shows it.
struct DgxErrorListRecord {
  NcErrFifoEntry entry;
  char texts[3][ncDGX_TEXT_SIZE];
  char time[ncDGX_TIME_SIZE];
  uint8_t acknowledged;
};

// The working state of the service (one block).
struct DgxMotionState {
  uint16_t init_error;  // 0: none
  uint8_t log_pending;  // the two logger texts are still to be written
  char log_text[2][32];
  DgxNcObjList objects;
  char trace_module[12];  // the loaded trace configuration module, "" none
  // The error list of one axis while its answer is composed.
  DgxErrorListRecord error_records[ncERR_FIFO_ENTRIES];
  uint32_t error_record_count;
  // A trace configuration while it is read (kept off the task's stack).
  uint8_t trace_config[832];
  NcErrRecord error;  // of the running request
  // The error answer the task makes, and the one the request entry makes
  // in the caller's task (initialisation error, FIFO write failure).
  char error_answer[ncDGX_RECORD_SIZE];
  char entry_error_answer[ncDGX_RECORD_SIZE];
};

// The service's state (for the tests that check its memory).
DgxMotionState& dgx_motion_state();

// Called once at the end of the manager's phase 0.
void DgxMotionInit(NcList* list);

// ncalloc's entry: the request entry when a deployment record is an axis or
// virtual axis of this manager, else 10703.
uint16_t dgx_motion_alloc(NcList* list, uint32_t* result);
// True when the deployment record is an axis or virtual axis of this manager.
bool DgxMotion_Axis(const NcDeplRecord& record);

// The request entry: 10650 without NcList, 10720 without installer, else the
// sender's result (0 queued, or the FIFO's failure); 0 when the request was
// answered at once with the initialisation error.
uint16_t DgxMotionAction_Frame(uint32_t ident, uint32_t action, void* request);
uint16_t DgxMotionAction_SendMsg(uint32_t ident, uint32_t action, void* request);
uint16_t DgxMotionIdleTaskInstall();
void DgxMotionIdleTask(void* nc_list);
void DgxMotionAction_Execute(NcList* list, uint32_t ident, uint32_t action, uint8_t* request);

// The error record as the three texts (ParID, error, information) through
// the built-in English set: false when no line comes back (the texts then
// stay as they are).
bool DgxMotion_CreateErrorText(NcList* list, const NcErrRecord& record,
                               char (&texts)[3][ncDGX_TEXT_SIZE]);
// "2027-01-02T03:04:05.000006" of a clock time, "" without the conversion.
void DgxMotion_TimeText(const NcList* list, uint32_t seconds, uint32_t nanoseconds,
                        char (&out)[ncDGX_TIME_SIZE]);

// The XML text of an error answer: one `ErrorRecord` {ParID, number, the
// three texts, acknowledgement text, time} inside `DGX_Motion_ErrorList`
// with an empty name, in `out` (ncDGX_RECORD_SIZE bytes). The texts are
// shortened (before escaping, never inside an entity) so that the answer
// fits; its length.
uint32_t DgxMotion_CreateXmlErrorAnswer(const NcErrRecord& record, const char* par_text,
                                        const char* error_text, const char* info_text,
                                        const char* acknowledged, const char* time, char* out);

}  // namespace man
