// The command machine of a channel's module object, called once per manager
// cycle from the cycle hook. Its two slots hand their work to the idle task
// and never wait: the high-priority slot carries out the channel's
// data-block requests (command 606) and setup saves (command 413) through
// idle messages 6 and 15, the ordinary slot its other commands through idle
// message 3; the idle task sets the step to 2 and leaves its error in the
// slot's error record. Cam downloads marked for parallel transfer do not go
// to the idle task: they are sent segment by segment over the module's
// multi-channel acyclic requests, in the manager's cycle for simulated and
// drive-over-I/O modules, in the cam-transfer task for POWERLINK modules.
#pragma once

#include <cstdint>

#include "moviq/nc_idle_msg.h"
#include "moviq/nc_list.h"
#include "nc_cmd_record.h"

namespace man {

inline constexpr uint16_t ncERR_IDLE_TIME_POST = 32508;   // error sending an idle time command
inline constexpr uint16_t ncERR_HPRIO_FIFO_FULL = 32076;  // the high-priority FIFO is full
inline constexpr uint16_t ncERR_DBL_NO_RECORD = 32137;    // data address of the structure zero
inline constexpr uint16_t ncERR_DBL_INDEX_ZERO = 32171;   // index zero is not allowed
inline constexpr uint16_t ncERR_DBL_NAME_SET = 32241;     // the data-module name must be zero
inline constexpr uint16_t ncERR_DBL_NO_DATA = 32138;      // data address zero
inline constexpr uint16_t ncERR_DBL_NO_LENGTH = 32139;    // data length zero

// ParIDs of the cam download.
inline constexpr uint16_t ncPAR_CAM_INDEX_DATA = 432;  // the first segment: head and data
inline constexpr uint32_t ncCAM_HEAD = 12;             // its head: u16 index, u32 length, 6 zeros
inline constexpr uint32_t ncCAM_FIRST_DATA = 240;      // data bytes behind the head

// Transfer states of a parallel cam download (NcDataBlockRequest::state).
enum NcCamState : uint8_t {
  camCHECK = 0,
  camSEND_FIRST = 1,
  camSEND_NEXT = 3,
  camWAIT = 7,
  camWAIT_LAST = 8,
  camERROR = 10,
  camERROR_BYTE = 11,
  camDONE_BYTE = 12,
  camEND = 13,
};

// Caller's data record of a data-block request (offsets beyond the result).
inline constexpr uint32_t ncDBL_DONE = 5;     // u8 done
inline constexpr uint32_t ncDBL_ERROR = 6;    // u8 error
inline constexpr uint32_t ncDBL_LENGTH = 12;  // u32 data length
inline constexpr uint32_t ncDBL_DATA = 16;    // data address
inline constexpr uint32_t ncDBL_INDEX = 32;   // u16 block index

// Steps of the two slots of a module object.
enum NcModCmdStep : uint8_t { modSTEP_POST = 0, modSTEP_WAIT = 1, modSTEP_DONE = 2 };

// An ordinary command slot whose work the idle task does: step 0 posts
// `message`; a refused post leaves {32508, result} in `error` and step 2.
// At step 2 (the idle task done) a non-zero error is entered into
// `receiver` and cleared; the result is then true, the slot's end.
bool idle_slot_step(NcList* list, NcCmdRecord& slot, NcErrRecord* error, NcObjRecord* receiver,
                    const NcIdleMsg& message);

// A cyclic-data pause of the module is requested (the NcList's request for
// POWERLINK modules, the module's own for simulated and drive-over-I/O
// modules): the idle task starts no high-priority module command of it.
bool hprio_paused(const NcList* list, const NcModRecord* module);

// One cycle of the module object's machine: the parallel cam download, the
// high-priority slot, the ordinary slot, then the waiting requests. Always 0
// (the machine keeps its state in the object).
uint8_t mod_command_execute(NcModRecord* module, NcObjRecord* module_object);

// One step of a parallel cam download that has passed its checks (states 1,
// 3, 7, 8): sends the next segment or reads its answer.
void transfer_cam_parallel_data_transfer(NcList* list, NcModRecord* module,
                                         NcObjRecord* module_object, NcDataBlockRequest* request);

// Drives the parallel cam downloads of POWERLINK modules: wakes the
// cam-transfer task when there is one, else steps every transfer here.
void transfer_cam_parallel_control(NcList* list);
// The cam-transfer task's pass: one step of every transfer of a module with
// parallel transfers whose state is below 8 (7 and 8 wait for an answer).
void transfer_cam_parallel_task_pass(NcList* list);

}  // namespace man
