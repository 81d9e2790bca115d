// The NC action dispatcher: an NC action (subject and action on one NC
// object) is checked and turned, in the caller's task and without waiting,
// into an immediate answer, an idle message, a queued command of the
// object's command machine or a high-priority command.
//
// Answers: 0 accepted, 1 try again in a later cycle, else an error number.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Call options (fourth argument of ncaction_hw_execute).
inline constexpr uint16_t ncOPT_NOT_MAN_CLASS = 0x1000;  // never run a command step at once
inline constexpr uint16_t ncOPT_SECOND_SETUP = 0x2000;   // the second setup handle (the CNC's)
inline constexpr uint16_t ncOPT_MAN_CLASS = 0x4000;      // the caller counts as the manager's class

// Answers of the dispatcher.
inline constexpr uint16_t ncACT_OK = 0;
inline constexpr uint16_t ncACT_BUSY = 1;
inline constexpr uint16_t ncERR_ACT_NO_DRIVE = 10712;      // busy, and no drive on the channel
inline constexpr uint16_t ncERR_ACT_HANDLE = 10721;        // bad handle
inline constexpr uint16_t ncERR_ACT_NULL_HANDLE = 10731;   // null handle (CNC entry)
inline constexpr uint16_t ncERR_ACT_SUBJECT = 10722;       // subject not valid for the object
inline constexpr uint16_t ncERR_ACT_ACTION = 10723;        // action not valid for the subject
inline constexpr uint16_t ncERR_ACT_TYPE = 10724;          // object type not valid, or no request record
inline constexpr uint16_t ncERR_ACT_SEMA_BUSY = 10726;     // busy on a configured channel
inline constexpr uint16_t ncERR_ACT_NO_DATA = 10729;       // the request's data pointer is null
inline constexpr uint16_t ncERR_ACT_REFUSED = 10733;       // refused, an error record says why
inline constexpr uint16_t ncERR_ACT_CTRL_SETUP = 10737;    // controller setup not in the required state

// Error records the dispatcher enters.
inline constexpr uint16_t ncERR_RESTART_ACK = 32161;   // restart acknowledged before the network init
inline constexpr uint16_t ncERR_NOT_FOR_TYPE = 32194;  // function not implemented for the type
inline constexpr uint16_t ncERR_OBJECT_DATA_INVALID = 32240;  // NC object data invalid

// Bit 0 of the CNC entry's option word: no trace entries.
inline constexpr uint16_t ncCNC_NO_TRACE = 0x0001;

// The task class the caller runs in, as far as command steps are concerned:
// only a caller in the manager's own class runs a step itself.
uint8_t nc_caller_task_class(const NcList* list, uint16_t options);

// The one dispatcher behind every entry.
uint16_t ncaction_hw_execute(NcObjRecord* object, uint16_t subject, uint16_t action,
                             uint16_t options);

// Marks a network initialisation of the module as started: the module's
// init-started byte 1, init-done and init-status 0, and the same in the
// axis structures of its first three objects whose channel is configured.
void SetAxObjectUserStatus_NETPHASE_INIT_STARTED(NcModRecord* module);

// Spreads each source byte into eight destination bytes of 0 or 1, bit 0
// first.
void copy_bits_into_bytes(const uint8_t* source, uint8_t* destination, uint32_t byte_count);

// The entry of the OS service ncaction (slot 0 of every module's action
// table): a handle whose self pointer is wrong answers 10721.
uint16_t ncaction_hw(void* object, uint16_t subject, uint16_t action);
// The entry of the function-block library (the module record's
// MC_ncaction_hw): the same, with the block number for the trace.
uint16_t MC_ncaction_hw(void* object, uint16_t subject, uint16_t action, uint16_t fb_number);

// The CNC's entry (handed out by ncalloc): the address of the handle word
// and the CNC's option word, passed on without bit 0. 10721 for a null
// address or a wrong self pointer, 10731 for a null handle, 1 while the
// object's flag bit 0 is set.
uint16_t CNC_ncaction_hw(NcObjRecord* const* handle, uint16_t subject, uint16_t action,
                         uint16_t options);
// The NC-test link's entry: only the acknowledgement, or an object whose
// user structure points back to it, is dispatched; otherwise the object
// gets the error record 32240 and the answer is 0.
uint16_t MotionComp_ncaction_hw(NcObjRecord* object, uint16_t subject, uint16_t action);
// The web diagnostics' entry.
uint16_t DgxMotion_ncaction_hw(NcObjRecord* object, uint16_t subject, uint16_t action);

}  // namespace man
