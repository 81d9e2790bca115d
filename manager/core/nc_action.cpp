// The NC action dispatcher: decoding in a fixed order of subjects, then by
// object type; requests on the object's commands are entered into its
// command fields under "MoviqGlVarCritS" and queued on its channel.
#include "nc_action.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_idle_msg.h"
#include "moviq/net_trace.h"
#include "nc_cmd_record.h"
#include "nc_cmd_tables.h"
#include "nc_command.h"
#include "nc_crit_section.h"
#include "nc_err_rec.h"
#include "nc_idle_task.h"
#include "nc_mod_command.h"
#include "nc_par_list.h"
#include "nc_parval.h"
#include "net_trace.h"

namespace man {
namespace {

// Axis-structure bytes the dispatcher writes (besides those of the command
// tables).
constexpr uint16_t kAxGlobalInit = 148;
constexpr uint16_t kAxNetInit = 172;
constexpr uint16_t kAxNetInitStarted = 173;
constexpr uint16_t kAxNetInitStatus = 174;
constexpr uint16_t kAxNetRestart = 175;
constexpr uint16_t kAxServiceParId = 216;
constexpr uint16_t kAxServiceAnswer = 220;
constexpr uint16_t kAxDigInInit = 324;
constexpr uint16_t kAxEncoderInit = 356;
constexpr uint16_t kAxLimitsInit = 372;
constexpr uint16_t kAxStopConfInit = 652;
constexpr uint16_t kAxInPosition = 748;
constexpr uint16_t kAxCmdErrorCode = 1160;

// Parameter groups: the object's group bit and the axis structure's
// initialised byte.
struct NcGroup {
  // Cleared by group_init when a new initialisation is requested; the virtual axis tests a set of
  // these bits before it reports the global initialisation.
  uint16_t bit;
  uint16_t init_byte;
};
constexpr NcGroup kLimits{0x01, kAxLimitsInit};
constexpr NcGroup kController{0x02, ncAX_CTRL_INITIALISED};
constexpr NcGroup kEncoder{0x04, kAxEncoderInit};
constexpr NcGroup kDigIn{0x08, kAxDigInInit};
constexpr NcGroup kStopConf{0x10, kAxStopConfInit};
constexpr NcGroup kHoming{0x20, ncAX_HOMING_INITIALISED};
constexpr NcGroup kBasis{0x40, ncAX_BASIS_INITIALISED};
constexpr NcGroup kAllGroups[] = {kLimits, kController, kEncoder, kDigIn,
                                  kStopConf, kHoming, kBasis};

// Actions and subjects that only the dispatcher decodes.
constexpr uint16_t kActInitSwitchOn = 770;    // 512 + 258
constexpr uint16_t kActInitStart = 772;       // 512 + 260
constexpr uint16_t kActInitLoad = 788;        // 512 + 276
constexpr uint16_t kActHalt = 219;
constexpr uint16_t kActErrorText = 271;
constexpr uint16_t kActCmdError = 281;
constexpr uint16_t kActForce = 288;
constexpr uint16_t kActCtrlSetup = 279;
constexpr uint16_t kActErrReadOff = 523;
constexpr uint16_t kActErrReadOn = 524;
constexpr uint16_t kActSimText = 1282;
constexpr uint16_t kActReadNoTrace = 33033;  // 265 + 0x8000
constexpr uint16_t kActWriteText = 1288;     // 264 + 0x400
constexpr uint16_t kActReadText = 1289;      // 265 + 0x400
constexpr uint16_t kActLibWrite = 2312;      // 264 + 0x800
constexpr uint16_t kActLibRead = 2313;       // 265 + 0x800
constexpr uint16_t kActLibWriteText = 3336;  // 2312 + 0x400
constexpr uint16_t kActLibReadText = 3337;   // 2313 + 0x400
constexpr uint16_t kActLibReadNoTrace = 35081;  // 2313 + 0x8000
constexpr uint16_t kSubjTriggerStop = 137;
constexpr uint16_t kSubjStopAfterTrigger = 0x2000;  // in basis-movement subjects

// The ordinary command a request queues: number, argument and mode.
struct NcQueued {
  uint16_t command;
  uint16_t argument;
  uint8_t mode;
};

// What a decoding branch decided: queue the command, or answer at once
// (the command semaphore released).
struct NcDecision {
  // When this is true, answer is unused and the object's command semaphore stays taken for the
  // queued command; when false, cmd is unused and ncaction_hw_execute releases the semaphore.
  bool queue;
  NcQueued cmd;
  uint16_t answer;
};

NcDecision answer(uint16_t r) { return {false, {}, r}; }
NcDecision queue(uint16_t command, uint16_t argument, uint8_t mode) {
  return {true, {command, argument, mode}, 0};
}

// Filled once per call in ncaction_hw_execute and passed on as const. The axis pointer is the
// object's user structure whatever its type, so the axis offsets may be applied to it only after
// the type has been settled.
struct NcRequestCtx {
  NcObjRecord* object;
  NcModRecord* module;
  NcList* list;
  uint8_t* axis;  // the user structure as bytes
  uint16_t subject;
  uint16_t action;
  uint16_t options;
  uint8_t caller_class;
};

// The remainder folds the object's channel number into the module's array, which keeps the index
// in range for a larger number too.
NcModChannelArea& channel_area(const NcRequestCtx& r) {
  return r.module->channels[r.object->channel % ncMOD_CHANNELS];
}
NcChanStatus& channel_status(const NcRequestCtx& r) {
  return r.module->status[r.object->channel % ncMOD_CHANNELS];
}

bool is_axis_type(uint16_t type) { return type == ncAXIS || type == ncV_AXIS; }

// The answer for a busy semaphore.
uint16_t busy_answer(const NcRequestCtx& r) {
  // An object that asks for retries is told to come again, whatever the channel's state. Otherwise
  // the answer tells a busy command on a mapped channel from a channel that has no drive behind
  // it.
  if (r.object->retry_on_busy != 0) return ncACT_BUSY;
  return channel_area(r).mapped != 0 ? ncERR_ACT_SEMA_BUSY : ncERR_ACT_NO_DRIVE;
}

// Idle-task messages carry addresses as 32-bit words, so the objects they refer to need addresses
// that fit into 32 bits.
uint32_t address_word(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

void enter_error(NcObjRecord* object, uint16_t error) {
  const NcErrRecord record{0, error, 0};
  write_err_rec(object, &record);
}

// ---- subject 1: error records ----

// The save area of an object's error-text request.
void* text_save_area(NcObjRecord* o) {
  auto* user = static_cast<uint8_t*>(o->user);
  switch (o->type) {
    case ncAXIS:
    case ncV_AXIS:
      return &axis_data(o)->text_copy;
    case ncMODULE:
      return static_cast<NcModuleObj*>(o->user)->text_copy;
    case ncMULTI_AX_TRACE:
      return user + 2388;
    case ncNET_GLOBAL_OBJ:
      return user + 232;
    default:
      return nullptr;
  }
}

// Apart from the first test the answer is ncACT_OK and the outcome is found in text_status: 1
// without a buffer, 2 for a buffer under 40 bytes, 3 when the idle task could not be given the
// message. The request and status are cleared before these tests, so an old outcome cannot be
// taken for the new one.
uint16_t error_text_request(const NcRequestCtx& r) {
  NcErrSection* s = r.object->err_section;
  if (s->text_request == 0 && s->text_status == 0) return ncACT_BUSY;  // nothing displayed
  s->text_request = 0;
  s->text_status = 0;
  if (s->text_buffer == nullptr) {
    s->text_status = 1;
    return ncACT_OK;
  }
  // The minimum also covers the two texts written below: the longer, "NcIdleTask ID zero: Text not
  // possible", needs 38 bytes with its terminator.
  if (s->text_length < 40) {
    s->text_status = 2;
    return ncACT_OK;
  }
  void* save = text_save_area(r.object);
  // The copy is made before the message is posted, because the message hands the idle task both
  // addresses. An object type without a save area sends address 0 instead.
  if (save != nullptr) std::memcpy(save, s, sizeof(NcErrSection));
  const NcIdleMsg message{ncIDLE_MESSAGE_TEXT, address_word(s), address_word(save), 0};
  const uint16_t posted = nc_idle_msg_post(r.list, message);
  if (posted != 0) {
    s->text_status = posted;
    if (r.list->msg_fifo == 0) {
      std::snprintf(s->text_buffer, s->text_length, "NcIdleTask ID zero: Text not possible");
    } else {
      std::snprintf(s->text_buffer, s->text_length, "NcIdleTask message error: %u",
                    static_cast<unsigned>(posted));
    }
    s->text_status = 3;
  }
  return ncACT_OK;
}

// Subject 1: 0 or an answer; `go_on` is set for action 281, which is queued.
uint16_t message_request(const NcRequestCtx& r, bool* go_on) {
  NcObjRecord* o = r.object;
  if (o->err_section == nullptr) return ncERR_ACT_SUBJECT;
  switch (r.action) {
    case ncACKNOWLEDGE:
      nc_err_rec_acknowledge(o);
      return ncACT_OK;
    case kActErrorText:
      return error_text_request(r);
    case kActErrReadOn:
    case kActErrReadOff:
      if (!is_axis_type(o->type)) return ncERR_ACT_ACTION;
      axis_data(o)->no_auto_error_read = r.action == kActErrReadOn ? 1 : 0;
      return ncACT_OK;
    case kActCmdError:
      *go_on = true;
      return ncACT_OK;
    default:
      return ncERR_ACT_ACTION;
  }
}

// ---- the common queuing step ----

uint16_t queue_command(const NcRequestCtx& r, const NcQueued& q) {
  // The caller must hold the object's command semaphore. Queuing leaves it taken, so a further
  // ordinary request on the object meets a busy semaphore until the command has ended.
  NcObjRecord* o = r.object;
  NcCritGuard guard(r.list, ncCRIT_GLVAR);
  o->cmd.command = q.command;
  o->cmd.argument = q.argument;
  o->cmd.mode = q.mode;
  // The bit is added and not assigned, so other bits of the byte stay as they are.
  o->cmd.pending = static_cast<uint8_t>(o->cmd.pending | 0x01);
  if (o->type == ncMODULE || o->type == ncMULTI_AX_TRACE) return ncACT_OK;  // found by their flag
  NcModChannelArea& ch = channel_area(r);
  ++ch.cmd_queued;
  // The command starts within this call only if it is the channel's sole ordinary command, no
  // high-priority one is waiting and the caller runs in the manager's task class. In the other
  // cases it stays pending and counted.
  if (ch.cmd_queued == 1 && ch.hprio_queued == 0 && r.caller_class == r.list->man_class) {
    // A non-zero result means that the command goes on, so the channel is marked occupied and
    // remembers the object. Zero means that nothing is left to do.
    if (command_execute(r.module, o) != 0) {
      ch.cmd_in_progress = 1;
      ch.cmd_active = 1;
      ch.cmd_next = o->index;
    } else {
      // Undoes the entry made above: step, pending flag, semaphore and count all go back,
      // otherwise the object would stay busy with a command that nobody continues.
      o->cmd.step = 0;
      o->cmd.pending = 0;
      o->cmd.semaphore = 0;
      --ch.cmd_queued;
    }
  }
  return ncACT_OK;
}

// ---- high-priority requests: stop, halt, setup stop ----

bool is_hprio_request(uint16_t subject, uint16_t action) {
  // These pairs of subject and action use the object's hprio fields with a semaphore of their own,
  // so a stop is accepted while an ordinary command still holds cmd.semaphore.
  return (subject == ncSUBJECT_MOVE_STOP && action == ncACTION_STOP) ||
         (subject == ncSUBJECT_BASIS_MOVE && action == kActHalt) ||
         (subject == ncSUBJECT_SETUP && action == ncACTION_STOP);
}

// Follows two pointers: the handle at byte 1216, or 1220 with ncOPT_SECOND_SETUP, and then the
// first word of the record it names. Null at either step gives null, which the callers turn into
// ncERR_ACT_TYPE.
uint8_t* setup_structure(const NcRequestCtx& r) {
  const uint16_t at = (r.options & ncOPT_SECOND_SETUP) != 0 ? 1220 : 1216;
  void* handle = nullptr;
  // The structure is handled as plain bytes, so the pointer is copied out instead of being read
  // through a cast.
  std::memcpy(&handle, r.axis + at, sizeof handle);
  if (handle == nullptr) return nullptr;
  // The handle is an NcObjRecord-like record whose word 0 is the structure.
  void* structure = nullptr;
  std::memcpy(&structure, handle, sizeof structure);
  return static_cast<uint8_t*>(structure);
}

// Refusals for type, action or a missing setup section come before the semaphore is taken. Past
// that point there is no refusing path, and hence none that would have to give the semaphore back.
uint16_t hprio_request(const NcRequestCtx& r) {
  NcObjRecord* o = r.object;
  if (o->type == ncMODULE) return ncERR_ACT_SUBJECT;
  // A virtual axis accepts just the movement stop. A halt is refused as an unknown action and a
  // setup stop as a wrong object type.
  if (o->type == ncV_AXIS && r.subject != ncSUBJECT_MOVE_STOP) {
    return r.subject == ncSUBJECT_BASIS_MOVE ? ncERR_ACT_ACTION : ncERR_ACT_TYPE;
  }
  if (!is_axis_type(o->type)) return ncERR_ACT_TYPE;
  uint8_t* setup = nullptr;
  if (r.subject == ncSUBJECT_SETUP) {
    setup = setup_structure(r);
    if (setup == nullptr) return ncERR_ACT_TYPE;  // no setup section to stop
  }
  if (sem_alloc(&o->hprio.semaphore, r.list->crit_sections[ncCRIT_CMD_SEMA]) == 0) {
    return busy_answer(r);
  }
  NcAxisData* d = axis_data(o);
  // The present movement subject and detail are saved before the stop or halt writes its own over
  // them; the setup branch leaves the two axis fields alone.
  d->saved_move_subject = moviq::get_u16le(r.axis + ncAX_MOVE_SUBJECT);
  d->saved_move_detail = moviq::get_u16le(r.axis + ncAX_MOVE_DETAIL);
  NcChanStatus& st = channel_status(r);
  uint16_t command = ncCMD_STOP;
  {
    NcCritGuard guard(r.list, ncCRIT_GLVAR);
    if (r.subject == ncSUBJECT_SETUP) {
      command = ncCMD_SETUP_STOP;
      d->setup_section = setup;
      setup[ncSETUP_CMD_ACTIVE] = 1;
      d->setup_argument = ncACTION_STOP;
      d->drive_cycles = r.module->drive_cycles;
      d->drive_cycles2 = r.module->drive_cycles;
      d->setup_stop = 1;
      // Not every setup kind has a mode word: an unknown kind gives null and offset 0 stands for
      // none, and in both cases nothing is written.
      if (const NcSetupKind* k = nc_setup_kind(d->setup_kind); k != nullptr && k->mode != 0) {
        moviq::put_u16le(setup + k->mode, ncACTION_STOP);
      }
      channel_area(r).setup_stop_requested |= o->channel_mask;
    } else {
      command = r.subject == ncSUBJECT_MOVE_STOP ? ncCMD_STOP : ncCMD_HALT;
      moviq::put_u16le(r.axis + ncAX_MOVE_SUBJECT, r.subject == ncSUBJECT_MOVE_STOP ? 261 : 130);
      moviq::put_u16le(r.axis + ncAX_MOVE_DETAIL, r.action);
      st.stop_requested |= o->channel_mask;
      // movement_check tests the same bit, so a new movement is answered with ncACT_BUSY from here
      // until the bit is cleared again.
      st.move_requested |= o->channel_mask;
      // Marked for a real axis and for the stop only; a halt or a virtual axis leaves the mark as
      // it is.
      if (o->type == ncAXIS && command == ncCMD_STOP) d->commanded_stop = 1;
    }
    o->hprio.command = command;
    o->hprio.argument = r.subject;
    o->hprio.pending = static_cast<uint8_t>(o->hprio.pending | 0x01);
    NcModChannelArea& ch = channel_area(r);
    ++ch.hprio_queued;
    // Unlike the ordinary queue, which looks at waiting high-priority commands, this one looks at
    // cmd_active: a stop does not cut into a command step that the channel is working on, but
    // waits as the next one.
    if (ch.hprio_queued == 1 && ch.cmd_active == 0 && r.caller_class == r.list->man_class) {
      if (hprio_command_execute(r.module, o) != 0) {
        ch.hprio_next = o->index;
      } else {
        // The command ended within the call, so the entry is taken back in full, as in
        // queue_command; a count left standing would hold up the ordinary commands of the channel.
        o->hprio.step = 0;
        o->hprio.pending = 0;
        o->hprio.semaphore = 0;
        --ch.hprio_queued;
      }
    }
  }
  return ncACT_OK;
}

// ---- ordinary requests on an axis or virtual axis ----

void group_init(const NcRequestCtx& r, const NcGroup& g) {
  // One group without valid data is enough to make the whole axis count as not initialised, so the
  // global byte falls together with the group's own.
  r.axis[kAxGlobalInit] = 0;
  r.axis[g.init_byte] = 0;
  axis_data(r.object)->init_error = 0;
  // Removes the one bit and keeps the rest: group bits 0x47 with the encoder group 0x04 become
  // 0x43.
  r.object->group_bits = static_cast<uint16_t>(r.object->group_bits & ~g.bit);
}

// Movement check: false when the previous movement request is still being
// started.
bool movement_check(const NcRequestCtx& r) {
  // Call this after the other refusals. On success it has set the channel's start and movement
  // bits, and the dispatcher does not take them back, so a command has to be queued afterwards.
  NcChanStatus& st = channel_status(r);
  const uint8_t bit = r.object->channel_mask;
  if ((st.move_requested & bit) != 0) return false;
  NcAxisData* d = axis_data(r.object);
  {
    // Both bytes hold bits of several objects and are changed by read and write back, which must
    // not be interrupted by another request on the module.
    NcCritGuard guard(r.list, ncCRIT_GLVAR);
    st.start_pending |= bit;
    st.move_requested |= bit;
  }
  // Must run before the caller enters its new subject and detail, otherwise the previous movement
  // would be lost.
  d->saved_move_subject = moviq::get_u16le(r.axis + ncAX_MOVE_SUBJECT);
  d->saved_move_detail = moviq::get_u16le(r.axis + ncAX_MOVE_DETAIL);
  return true;
}

void clear_init_par_request(NcObjRecord* o) {
  auto* p = static_cast<NcInitParRequest*>(o->init_par_request);
  // The record is optional; an object without one has no result to reset.
  if (p == nullptr) return;
  p->done = 0;
  p->error = 0;
  p->ident = 0;
}

// The request record and its data pointer of a request that hands over a
// record: 10724 without request record, 10729 without data.
uint16_t request_data(const NcRequestCtx& r, uint8_t** data) {
  auto* request = static_cast<NcRequestRecord*>(r.object->request);
  if (request == nullptr) return ncERR_ACT_TYPE;
  *data = static_cast<uint8_t*>(request->data);
  return *data == nullptr ? ncERR_ACT_NO_DATA : ncACT_OK;
}

// 165/322: the drive's hardware information, copied into the request's
// buffer, its first byte marking it present.
constexpr uint16_t kActHwInfo = 322;

uint16_t hardware_info_request(const NcRequestCtx& r) {
  uint8_t* buffer = nullptr;
  const uint16_t missing = request_data(r, &buffer);
  if (missing != 0) return missing;
  // The caller's buffer must have room for the whole hw_info block, as no length is passed. The
  // marker in the first byte is written after the copy, which would overwrite it.
  std::memcpy(buffer, r.module->hw_info, sizeof r.module->hw_info);
  buffer[0] = 1;
  return ncACT_OK;
}

// 567: a parameter list to write (512, 2560) or to read back (265, 2313).
constexpr uint16_t kActListWriteLib = 2560;  // 512 + 0x800
constexpr uint16_t kMoveSubjectParList = 0x4000;  // movement subject of a movement list

NcDecision par_list_request(const NcRequestCtx& r) {
  const uint16_t a = r.action;
  // Both read actions are accepted and queued in the library form, so 265 and 2313 lead to the
  // same command.
  const bool read = a == ncACTION_READ || a == kActLibRead;
  if (!read && a != ncACTION_INIT && a != kActListWriteLib) return answer(ncERR_ACT_ACTION);
  uint8_t* list = nullptr;
  const uint16_t missing = request_data(r, &list);
  if (missing != 0 || r.object->request_copy == nullptr) {
    return answer(missing != 0 ? missing : ncERR_ACT_TYPE);
  }
  if (read) {
    // The request record is latched at the time of the call: what the caller changes in the
    // original afterwards does not reach the copy. The list itself is not copied, so it has to
    // stay in place.
    std::memcpy(r.object->request_copy, r.object->request, sizeof(NcRequestRecord));
    std::memset(list, 0, 8);
    return queue(ncCMD_PAR_LIST_READ, kActLibRead, 0);
  }
  const bool movement = (moviq::get_u16le(list + ncPARLIST_FLAGS) & ncPARLIST_MOVEMENT) != 0;
  // Comes after the tests for missing records, because a successful check marks the channel as
  // having a movement request.
  if (movement && !movement_check(r)) return answer(ncACT_BUSY);
  std::memcpy(r.object->request_copy, r.object->request, sizeof(NcRequestRecord));
  // The transfer count and the result bytes are reset before the command is queued, so a caller
  // who polls them does not see the outcome of the previous list.
  moviq::put_u32le(list + ncPARLIST_TRANSFERRED, 0);
  list[ncPARLIST_DONE] = 0;
  list[ncPARLIST_ERROR] = 0;
  list[ncPARLIST_REFUSED] = 0;
  // Only now does the list count as the axis's movement; a list without the movement flag leaves
  // the subject, the detail and the in-position byte untouched.
  if (movement) {
    moviq::put_u16le(r.axis + ncAX_MOVE_SUBJECT, kMoveSubjectParList);
    moviq::put_u16le(r.axis + ncAX_MOVE_DETAIL, 0);
    r.axis[kAxInPosition] = 0;
  }
  return queue(ncCMD_PAR_LIST_INIT, a, 0);
}

// 568: network coupling of a drive (352, 353) or a broadcast data point (354).
constexpr uint16_t kActCouplingFirst = 352;
constexpr uint16_t kActCouplingSecond = 353;
constexpr uint16_t kActBroadcast = 354;
constexpr uint32_t kBrcKeepByte = 3;     // u8 kept
constexpr uint32_t kBrcAddress = 4;      // u32 kept
constexpr uint32_t kBrcLength = 8;       // u16 kept while the address is set
constexpr uint32_t kBrcTaskClass = 12;   // u8 kept, 0 becomes the caller's class
constexpr uint32_t kBrcCleared = 24;     // bytes of the record prepared here

NcDecision coupling_request(const NcRequestCtx& r) {
  const uint16_t a = r.action;
  if (a != kActCouplingFirst && a != kActCouplingSecond && a != kActBroadcast) {
    return answer(ncERR_ACT_ACTION);
  }
  uint8_t* record = nullptr;
  const uint16_t missing = request_data(r, &record);
  if (missing != 0) return answer(missing);
  // The two coupling actions need no more than a reset of the first four bytes; what follows
  // belongs to the broadcast record.
  if (a != kActBroadcast) {
    record[0] = 0;
    record[1] = 0;
    moviq::put_u16le(record + 2, 0);
    return queue(ncCMD_NW_COUPLING, a, 0);
  }
  // The caller's settings are read out first, then 24 bytes are cleared and the settings put back.
  // A further field to be kept within those bytes needs the same treatment.
  const uint8_t keep3 = record[kBrcKeepByte];
  const uint32_t address = moviq::get_u32le(record + kBrcAddress);
  const uint16_t length = moviq::get_u16le(record + kBrcLength);
  const uint8_t task_class = record[kBrcTaskClass];
  std::memset(record, 0, kBrcCleared);
  record[kBrcKeepByte] = keep3;
  moviq::put_u32le(record + kBrcAddress, address);
  // Without an address the length stays 0 from the clearing, so a leftover length cannot go with a
  // null address.
  if (address != 0) moviq::put_u16le(record + kBrcLength, length);
  // A class of 0 means that the caller left it open: with a caller in class 4, 0 becomes 4, while
  // an entered 2 stays 2.
  record[kBrcTaskClass] = task_class != 0 ? task_class : r.caller_class;
  return queue(ncCMD_BROADCAST_DP, a, 0);
}

// 165: the ParID service, with the action rewritten for the service
// command: reads always carry the library bit, text actions go to 401.
NcDecision service_request(const NcRequestCtx& r) {
  if (r.action == kActHwInfo) return answer(hardware_info_request(r));
  uint16_t command = ncCMD_SERVICE;
  uint16_t argument = 0;
  switch (r.action) {
    case ncACTION_WRITE:
    case kActLibWrite:
    case kActLibRead:
      argument = r.action;
      break;
    case ncACTION_READ:
      argument = kActLibRead;
      break;
    case kActReadNoTrace:
      argument = kActLibReadNoTrace;
      break;
    case kActWriteText:
    case kActLibWriteText:
    case kActLibReadText:
      command = ncCMD_SERVICE_TEXT;
      // Only the text part is taken off, the library bit stays if the caller had set it.
      argument = static_cast<uint16_t>(r.action - ncDATA_TEXT);
      break;
    case kActReadText:
      command = ncCMD_SERVICE_TEXT;
      // Taking off the text part would leave a plain read here, so the library form is entered
      // directly: 1289 goes out as 2313.
      argument = kActLibRead;
      break;
    default:
      return answer(ncERR_ACT_ACTION);
  }
  auto* request = static_cast<NcRequestRecord*>(r.object->request);
  if (request == nullptr || r.object->request_copy == nullptr) return answer(ncERR_ACT_TYPE);
  // Cleared before the copy, so that the original and the latched record both start with status 0.
  request->status = 0;
  std::memcpy(r.object->request_copy, request, sizeof(NcRequestRecord));
  return queue(command, argument, 0);
}

// ---- data-block requests, carried out by the channel's module object ----

constexpr uint16_t kActSequDownload = 851;
constexpr uint16_t kSubjParDownload = 563;
constexpr uint16_t kBlockCam = 500;
constexpr uint16_t kBlockSequence = 750;
constexpr uint16_t kTextFormatAxis = 752;
constexpr uint16_t kTextFormatVaxis = 636;
// Transfer fields of the structure behind the setup handle.
constexpr uint32_t kSetupTransferBytes = 224;  // u8 224 and 225
constexpr uint32_t kSetupTransferWords = 228;  // u32 228, 232 and 236

// Decides ahead of the subject switch in axis_request. The parameter sequence is split by its
// action: ncACTION_INIT stays with the ordinary commands, the other actions go to the module
// object.
bool is_data_block_subject(uint16_t subject, uint16_t action) {
  return subject == ncSUBJECT_DATA_BLOCK || subject == ncSUBJECT_CAM_PROFILE ||
         subject == kSubjParDownload || subject == ncSUBJECT_PAR_TABLE ||
         (subject == ncSUBJECT_PAR_SEQU && action != ncACTION_INIT);
}

// Where a data-block request takes its data from.
enum class NcDblSource : uint8_t { kSetup, kRecord };

struct NcDblKind {
  uint16_t subject;
  uint16_t action;
  uint8_t kind;
  uint16_t block_kind;
  bool library;  // always a library request
  NcDblSource source;
};

// The pairs of subject and action must be unique, as the search does not stop at its first match.
// Actions are entered without the library bit, which data_block_request removes before comparing;
// a pair that is not listed is answered with ncERR_ACT_ACTION.
constexpr NcDblKind kDblKinds[] = {
    {ncSUBJECT_DATA_BLOCK, ncACTION_DOWNLOAD, 1, 0, false, NcDblSource::kSetup},
    {ncSUBJECT_DATA_BLOCK, ncACTION_UPLOAD, 6, 0, false, NcDblSource::kSetup},
    {ncSUBJECT_DATA_BLOCK, ncACTION_READ, 7, 0, false, NcDblSource::kSetup},
    {ncSUBJECT_CAM_PROFILE, ncACTION_DOWNLOAD, 1, kBlockCam, false, NcDblSource::kRecord},
    {kSubjParDownload, ncACTION_DOWNLOAD, 4, 0, false, NcDblSource::kSetup},
    {kSubjParDownload, ncACTION_UPLOAD, 5, 0, true, NcDblSource::kSetup},
    {ncSUBJECT_PAR_SEQU, ncACTION_DOWNLOAD, 1, kBlockSequence, false, NcDblSource::kRecord},
    {ncSUBJECT_PAR_SEQU, kActSequDownload, 1, kBlockSequence, false, NcDblSource::kRecord},
    {ncSUBJECT_PAR_TABLE, ncACTION_DOWNLOAD, 4, 0, false, NcDblSource::kRecord},
    {ncSUBJECT_PAR_TABLE, ncACTION_UPLOAD, 5, 0, true, NcDblSource::kRecord},
};

// Takes the request's data record as the parameter-sequence record (565):
// false while the previous sequence is still being processed.
bool take_sequence_record(const NcRequestCtx& r) {
  NcAxisData* d = axis_data(r.object);
  // This flag, and not the command semaphore, covers the time in which the sequence is processed,
  // since a data-block request gives the semaphore back at once.
  if (d->sequ_busy != 0) return false;
  d->sequ_done = 0;
  auto* request = static_cast<NcRequestRecord*>(r.object->request);
  d->par_sequ = request != nullptr ? static_cast<uint8_t*>(request->data) : nullptr;
  // A request without data is accepted with a null record. It does not set the busy flag, so it
  // does not block the next sequence.
  if (d->par_sequ != nullptr) {
    d->par_sequ[ncSEQU_DONE] = 0;
    d->par_sequ[ncSEQU_ERROR] = 0;
    d->sequ_busy = 1;
  }
  return true;
}

// Hands the request to the channel's module object as its high-priority
// command 606, or records it there when the module object is busy.
void hand_to_module_object(const NcRequestCtx& r) {
  NcObjRecord* o = r.object;
  // The module objects stand behind two blocks of ncMOD_CHANNELS records in the same array, so the
  // channel's own one is found by its position.
  NcObjRecord* mod = &r.module->first_object[2 * ncMOD_CHANNELS + o->channel % ncMOD_CHANNELS];
  auto* user = static_cast<NcModuleObj*>(mod->user);
  NcCritGuard guard(r.list, ncCRIT_GLVAR);
  // If the module object is occupied, just a request bit for the axis or virtual axis is left
  // there. The details are not lost: they already stand in the axis's own dbl record, which the
  // caller filled before this call.
  if (sem_alloc(&mod->hprio.semaphore, r.list->crit_sections[ncCRIT_CMD_SEMA]) == 0) {
    const uint16_t bit = o->type == ncAXIS ? ncMODOBJ_REQ_DBL_AXIS : ncMODOBJ_REQ_DBL_VAXIS;
    user->request = static_cast<uint16_t>(user->request | bit);
    return;
  }
  user->dbl_request = &axis_data(o)->dbl;
  user->nc_obj368 = o;
  mod->hprio.command = ncMODCMD_DATA_BLOCK;
  mod->hprio.pending = static_cast<uint8_t>(mod->hprio.pending | 0x01);
  // In another task class the command is not executed here; the pending bit set above marks it as
  // waiting.
  if (r.caller_class == r.list->man_class) mod_command_execute(r.module, mod);
}

NcDecision data_block_request(const NcRequestCtx& r) {
  NcAxisData* d = axis_data(r.object);
  // A non-zero kind doubles as the busy mark. It is therefore written only after the last refusal
  // below; set earlier, a refused request would block the axis.
  if (d->dbl.kind != 0) return answer(ncACT_BUSY);  // the previous one still runs
  // A library request comes about in three ways: by the bit in the action, by the module's
  // reserved ParIDs, or by the table entry that is added further down.
  const bool library = (r.action & ncACTION_OPT_LIBRARY) != 0 || r.module->reserved_par_ids != 0;
  const auto action = static_cast<uint16_t>(r.action & ~ncACTION_OPT_LIBRARY);
  const NcDblKind* k = nullptr;
  for (const NcDblKind& c : kDblKinds) {
    if (c.subject == r.subject && c.action == action) k = &c;
  }
  if (k == nullptr) return answer(ncERR_ACT_ACTION);
  auto* request = static_cast<NcRequestRecord*>(r.object->request);
  uint8_t* setup = k->source == NcDblSource::kSetup ? setup_structure(r) : nullptr;
  if ((k->source == NcDblSource::kSetup && setup == nullptr) ||
      (k->source == NcDblSource::kRecord && request == nullptr)) {
    return answer(ncERR_ACT_TYPE);  // nothing to take the data from
  }
  // Placed behind the other tests because it marks the sequence as busy. The request record is
  // known to be there, as the table lists this action with the record source.
  if (action == kActSequDownload && !take_sequence_record(r)) return answer(ncACT_BUSY);
  NcDataBlockRequest& q = d->dbl;
  q.data = nullptr;
  q.text_format = 0;
  q.library = library || k->library ? 1 : 0;
  q.parallel = 0;
  q.kind = k->kind;
  q.block_kind = k->block_kind;
  if (action == kActSequDownload) {
    q.text_format = r.object->type == ncAXIS ? kTextFormatAxis : kTextFormatVaxis;
  }
  q.setup = setup;
  if (setup != nullptr) {
    setup[kSetupTransferBytes] = 0;
    setup[kSetupTransferBytes + 1] = 0;
    for (uint32_t i = 0; i < 3; ++i) moviq::put_u32le(setup + kSetupTransferWords + 4 * i, 0);
  }
  if (k->source == NcDblSource::kRecord) {
    q.data = static_cast<uint8_t*>(request->data);
    if (q.data != nullptr) {
      moviq::put_u16le(q.data + ncDBL_RESULT, 0);
      moviq::put_u16le(q.data + ncDBL_WORD2, 0);
      std::memset(q.data + ncDBL_RESULT_BYTES, 0, 3);
      const bool own_class = r.module->own_output_class == 1 || r.list->parallel_cam != 0;
      // The parallel way is taken only for the download of a cam block whose name is empty, and
      // only if the module has its own output class or the manager allows it in general. A named
      // block does not qualify.
      if (q.block_kind == kBlockCam && q.kind == 1 && q.data[ncDBL_NAME] == 0 && own_class) {
        q.parallel = 1;
      }
    }
  }
  // The request must be complete at this point, because the module object may start on it within
  // the call.
  hand_to_module_object(r);
  // Giving this answer releases the axis's command semaphore, so other commands can be queued
  // while the transfer runs; dbl.kind keeps out a second transfer.
  return answer(ncACT_OK);
}

// ---- setup requests (subjects 0x4000 + setup kind) ----

constexpr uint16_t kActCtrlSetupStep = 282;
constexpr uint16_t kSetupDriveArgument = 1;    // the drive's own setup (kind 0)
constexpr uint16_t kSetupKindController = 105;
constexpr uint16_t kCtrlSetupModeBits = 0x04 | 0x20;  // mode of a controller setup that takes 282
constexpr uint32_t kSetupResult = 808;         // u32 result of the setup section

bool is_setup_subject(uint16_t s) {
  return s == ncSUBJECT_SETUP || s == ncSUBJECT_SETUP + 3 || s == ncSUBJECT_SETUP + 105 ||
         (s >= ncSUBJECT_SETUP + 141 && s <= ncSUBJECT_SETUP + 144);
}

// The result fields common to all kinds: the result word and the done and
// error bytes.
void clear_setup_result(uint8_t* section) {
  moviq::put_u32le(section + kSetupResult, 0);
  section[ncSETUP_DONE1] = 0;
  section[ncSETUP_ERROR1] = 0;
}

NcDecision setup_request(const NcRequestCtx& r) {
  // The virtual axis has no drive setups: the command reports it.
  if (r.object->type == ncV_AXIS) return queue(ncCMD_ACTION_ERROR, ncERR_NOT_FOR_TYPE, 0);
  // The subject carries the kind as its offset: ncSUBJECT_SETUP + 105 gives 105, the bare subject
  // gives 0.
  const auto kind = static_cast<uint16_t>(r.subject - ncSUBJECT_SETUP);
  if (r.action != ncACTION_START && r.action != ncACTION_SAVE && r.action != kActCtrlSetupStep) {
    return answer(ncERR_ACT_ACTION);
  }
  uint8_t* section = setup_structure(r);
  if (section == nullptr) return answer(ncERR_ACT_TYPE);  // no setup section to work on
  NcAxisData* d = axis_data(r.object);
  if (r.action == kActCtrlSetupStep) {
    if (kind != kSetupKindController) return answer(ncERR_ACT_ACTION);
    const NcSetupKind* k = nc_setup_kind(kSetupKindController);
    // The step is taken only into a controller setup that was started before and has both mode
    // bits: a mode of 0x24 passes, 0x04 or 0x20 alone does not.
    if (d->setup_kind != kSetupKindController ||
        (moviq::get_u16le(section + k->mode) & kCtrlSetupModeBits) != kCtrlSetupModeBits) {
      return answer(ncERR_ACT_CTRL_SETUP);
    }
    d->setup_section = section;
    return queue(ncCMD_CTRL_SETUP, kind, 0);
  }
  d->setup_section = section;
  // Kind 0 is passed on as 1, both as the command's argument and in the section's kind field, so 0
  // does not appear there.
  const uint16_t argument = kind == 0 ? kSetupDriveArgument : kind;
  if (r.action == ncACTION_SAVE) {
    clear_setup_result(section);
    section[ncSETUP_CMD_ACTIVE] = 1;
    return queue(ncCMD_AX_SETUP_SAVE, argument, 0);
  }
  uint8_t mode = 0;
  if (kind == 0) {
    mode = ncCMD_MODE_IDLE_FIRST;
    clear_setup_result(section);
  } else if (const NcSetupKind* k = nc_setup_kind(kind); k != nullptr) {
    // These kinds keep their done and error bytes at offsets of their own, taken from the kind
    // table; a result offset of 0 means that the kind has no result word.
    section[k->done] = 0;
    section[k->error] = 0;
    if (k->result32 != 0) moviq::put_u32le(section + k->result32, 0);
  }
  section[ncSETUP_CMD_ACTIVE] = 1;
  section[ncSETUP_SAVED] = 0;
  moviq::put_u16le(section + ncSETUP_KIND, argument);
  {
    NcCritGuard guard(r.list, ncCRIT_GLVAR);
    // The byte is shared by the channel's objects with one bit each, so adding a bit needs the
    // critical section.
    channel_area(r).setup_start_pending |= r.object->channel_mask;
  }
  return queue(ncCMD_AX_SETUP, argument, mode);
}

NcDecision basis_move_request(const NcRequestCtx& r) {
  // The trigger variants are the plain subjects with this bit added: 131 + 0x2000 = 8323. Subject
  // 12419 contains the bit as well and is treated alike.
  const bool trigger = (r.subject & kSubjStopAfterTrigger) != 0;
  if (trigger && r.object->type == ncV_AXIS) return answer(ncERR_ACT_SUBJECT);
  if (r.action != ncACTION_START && r.action != kActInitStart) return answer(ncERR_ACT_ACTION);
  // The last test that can refuse: from here on the channel is marked and the command must be
  // queued.
  if (!movement_check(r)) return answer(ncACT_BUSY);
  moviq::put_u16le(r.axis + ncAX_MOVE_SUBJECT, ncSUBJECT_BASIS_MOVE);
  // The movement subject is the same for the whole family; which movement was asked for is kept in
  // the detail.
  moviq::put_u16le(r.axis + ncAX_MOVE_DETAIL, r.subject);
  r.axis[kAxInPosition] = 0;
  uint8_t mode = ncCMD_MODE_PLAIN;
  if (r.action == kActInitStart) {
    mode = ncCMD_MODE_INIT_FIRST;
    // With initialisation first, the groups concerned count as not initialised until the command
    // has transferred them, so the caller does not go on seeing the old state.
    r.axis[kAxGlobalInit] = 0;
    r.axis[ncAX_BASIS_INITIALISED] = 0;
    if (trigger) r.axis[ncAX_TRIGGER_STOP_INITIALISED] = 0;
  }
  return queue(ncCMD_BASIS_MOVE, r.subject, mode);
}

bool is_basis_move_subject(uint16_t s) {
  return (s >= 131 && s <= 134) || (s >= 8323 && s <= 8326) || s == 12419 || s == 12420;
}

NcDecision axis_request(const NcRequestCtx& r) {
  NcObjRecord* o = r.object;
  NcAxisData* d = axis_data(o);
  const bool vaxis = o->type == ncV_AXIS;
  const uint16_t a = r.action;
  // These three tests cover ranges and combinations of subject and action which the switch below
  // cannot express. They must come first, since the switch takes a data-block action on the
  // parameter sequence for its initialisation.
  if (is_basis_move_subject(r.subject)) return basis_move_request(r);
  if (is_setup_subject(r.subject)) return setup_request(r);
  if (is_data_block_subject(r.subject, a)) return data_block_request(r);
  switch (r.subject) {
    case 0:
      if (a != ncACTION_SWITCH_ON && a != ncACTION_SWITCH_OFF) return answer(ncERR_ACT_ACTION);
      // No command is queued: the result of posting the message is the answer, and the semaphore
      // is released at once.
      return answer(nc_idle_msg_post(
          r.list, NcIdleMsg{ncIDLE_OBJECT_FLAG, address_word(o), a, 0}));
    case ncSUBJECT_MESSAGE:  // 281, the others were answered before
      r.axis[ncAX_CMD_ERROR_DONE] = 0;
      r.axis[ncAX_CMD_ERROR_ERROR] = 0;
      // The command's argument is not the action here but the error code that the user has put
      // into the axis structure.
      return queue(ncCMD_COMMAND_ERROR, moviq::get_u16le(r.axis + kAxCmdErrorCode), 0);
    case ncSUBJECT_LIMITS:
      if (a != ncACTION_INIT) return answer(ncERR_ACT_ACTION);
      group_init(r, kLimits);
      return queue(ncCMD_INIT_LIMITS, a, 0);
    case ncSUBJECT_GLOBAL:
      switch (a) {
        case ncACTION_SAVE:
          clear_init_par_request(o);
          return queue(ncCMD_GLOBAL_SAVE, a, 0);
        case ncACTION_INIT:
        case kActInitLoad:
          // A global initialisation covers the groups together, so the bytes and bits of all of
          // them fall now and not one by one as the commands proceed.
          for (const NcGroup& g : kAllGroups) r.axis[g.init_byte] = 0;
          r.axis[kAxGlobalInit] = 0;
          o->group_bits = 0;
          d->init_error = 0;
          if (a == kActInitLoad) clear_init_par_request(o);
          return queue(ncCMD_GLOBAL_INIT, a,
                       a == ncACTION_INIT ? ncCMD_MODE_INIT_FIRST : ncCMD_MODE_IDLE_FIRST);
        case ncACTION_LOAD:
          clear_init_par_request(o);
          // A plain load leaves the initialised bytes and group bits as they are; only the result
          // of the last parameter request is reset.
          return queue(ncCMD_GLOBAL_INIT, a, ncCMD_MODE_IDLE_FIRST);
        default:
          return answer(ncERR_ACT_ACTION);
      }
    case ncSUBJECT_DIG_IN:
      if (a == kActForce && !vaxis) return queue(ncCMD_DIG_IN_FORCE, a, 0);
      if (a != ncACTION_INIT) return answer(ncERR_ACT_ACTION);
      group_init(r, kDigIn);
      return queue(4, a, 0);
    case ncSUBJECT_ENCODER_IF:
      if (a != ncACTION_INIT) return answer(ncERR_ACT_ACTION);
      group_init(r, kEncoder);
      return queue(3, a, 0);
    case ncSUBJECT_CONTROLLER:
      // A virtual axis has its controller state kept in the structure alone, so switching and
      // initialising are finished here without a command.
      if (vaxis) {
        if (a == ncACTION_SWITCH_ON || a == ncACTION_SWITCH_OFF) {
          r.axis[ncAX_CTRL_ON] = a == ncACTION_SWITCH_ON ? 1 : 0;
          return answer(ncACT_OK);
        }
        if (a != ncACTION_INIT && a != kActInitSwitchOn) return answer(ncERR_ACT_ACTION);
        d->init_error = 0;
        if (a == kActInitSwitchOn) r.axis[ncAX_CTRL_ON] = 1;
        r.axis[ncAX_CTRL_INITIALISED] = 1;
        o->group_bits = static_cast<uint16_t>(o->group_bits | kController.bit);
        constexpr uint16_t kGlobalNeeds = kLimits.bit | kStopConf.bit | kBasis.bit;
        // The three bits make up 0x51. Group bits of 0x53 satisfy the test, 0x43 lacks the stop
        // configuration and leaves the global byte at 0. The controller bit itself is not among
        // the needs.
        if ((o->group_bits & kGlobalNeeds) == kGlobalNeeds) r.axis[kAxGlobalInit] = 1;
        return answer(ncACT_OK);
      }
      switch (a) {
        case ncACTION_SWITCH_ON:
        case ncACTION_SWITCH_OFF:
        case kActCtrlSetup:
          return queue(ncCMD_CONTROLLER, a, 0);
        case ncACTION_INIT:
          group_init(r, kController);
          return queue(ncCMD_INIT_CONTROLLER, a, 0);
        case kActInitSwitchOn:
          group_init(r, kController);
          return queue(ncCMD_CONTR_INIT_SW_ON, a, ncCMD_MODE_PLAIN);
        default:
          return answer(ncERR_ACT_ACTION);
      }
    case ncSUBJECT_HOMING:
      if (a == ncACTION_INIT) {
        group_init(r, kHoming);
        return queue(ncCMD_INIT_HOMING, a, 0);
      }
      if (a != ncACTION_START && a != kActInitStart) return answer(ncERR_ACT_ACTION);
      if (!movement_check(r)) return answer(ncACT_BUSY);
      d->homing_status = 10;
      moviq::put_u16le(r.axis + ncAX_MOVE_SUBJECT, ncSUBJECT_HOMING);
      // The old reference is given up when the request is accepted, not when the movement starts,
      // so the axis does not appear homed in between.
      r.axis[ncAX_HOMED] = 0;
      if (a == kActInitStart) {
        r.axis[kAxGlobalInit] = 0;
        r.axis[ncAX_HOMING_INITIALISED] = 0;
      }
      return queue(ncCMD_HOMING, a,
                   a == ncACTION_START ? ncCMD_MODE_PLAIN : ncCMD_MODE_INIT_FIRST);
    case ncSUBJECT_BASIS_MOVE:
      if (a != ncACTION_INIT) return answer(ncERR_ACT_ACTION);
      group_init(r, kBasis);
      return queue(ncCMD_INIT_BASIS_MOVE, a, 0);
    case kSubjTriggerStop:
      if (vaxis) return answer(ncERR_ACT_SUBJECT);
      if (a != ncACTION_INIT) return answer(ncERR_ACT_ACTION);
      // This byte is not in the group list, so group_init is not used; the axis's global
      // initialisation stays valid.
      r.axis[ncAX_TRIGGER_STOP_INITIALISED] = 0;
      d->init_error = 0;
      return queue(ncCMD_STOP_AFTER_TRIGGER, a, 0);
    case ncSUBJECT_SIMULATION:
      if (a == ncACTION_SWITCH_ON || a == ncACTION_SWITCH_OFF || a == kActSimText) {
        d->init_error = 0;
        d->sim_done = 0;
        return queue(ncCMD_SIMULATION, a, 0);
      }
      if (a == ncACTION_READ || a == ncACTION_INIT || a == kActInitSwitchOn) {
        if (vaxis) return answer(ncERR_ACT_ACTION);
        d->init_error = 0;
        d->sim_done = 0;
        r.axis[ncAX_SIM_INITIALISED] = 0;
        return queue(ncCMD_SIMULATION_INIT, a, ncCMD_MODE_PLAIN);
      }
      return answer(ncERR_ACT_ACTION);
    case ncSUBJECT_SERVICE:
      return service_request(r);
    case ncSUBJECT_PAR_SEQU:  // 512; the other actions are data-block requests
      if (!take_sequence_record(r)) return answer(ncACT_BUSY);
      return queue(ncCMD_PAR_SEQU_INIT, a, 0);
    case ncSUBJECT_STOP_CONF:
      if (a != ncACTION_INIT) return answer(ncERR_ACT_ACTION);
      group_init(r, kStopConf);
      return queue(6, a, 0);
    case ncSUBJECT_PAR_LIST:
      return par_list_request(r);
    case ncSUBJECT_NW_COUPLING:
      return coupling_request(r);
    default:
      return answer(ncERR_ACT_SUBJECT);
  }
}


// ---- ordinary requests on a module object: the module's trace ----

constexpr uint16_t kErrTraceActive = 32049;   // not allowed while a trace is active
constexpr uint16_t kErrUploadActive = 32050;  // a trace data upload is already active
constexpr uint16_t kCmdTraceStart = 600;
constexpr uint16_t kCmdTraceStop = 601;
constexpr uint16_t kCmdTraceUpload = 602;
constexpr uint16_t kCmdTraceError = 604;
constexpr uint8_t kTraceStarted = 20;

NcDecision module_request(const NcRequestCtx& r) {
  if (r.subject != ncSUBJECT_TRACE) return answer(ncERR_ACT_SUBJECT);
  auto* user = static_cast<NcModuleObj*>(r.object->user);
  switch (r.action) {
    case ncACTION_START:
      // The refusal is queued as a command that carries the error number, so the call itself is
      // accepted and the error comes by way of the command.
      if (user->trace_state > 1) return queue(kCmdTraceError, kErrTraceActive, 0);
      user->trace_state = kTraceStarted;
      return queue(kCmdTraceStart, r.action, 0);
    case ncACTION_STOP:
      return queue(kCmdTraceStop, r.action, 0);
    case ncACTION_UPLOAD: {
      uint8_t* upload = user->area9;
      if (upload == nullptr) return answer(ncERR_ACT_TYPE);  // no upload record to take
      // The second byte is a lock around the test and the taking of the first one, because the
      // record can be reached by several requests. It is free again on both ways out below.
      if (sem_alloc(&upload[1], r.list->crit_sections[ncCRIT_CMD_SEMA]) == 0) {
        return answer(ncACT_BUSY);
      }
      NcDecision d = queue(kCmdTraceUpload, r.action, 0);
      if (upload[0] != 0) {
        d = queue(kCmdTraceError, kErrUploadActive, 0);
      } else {
        std::memset(upload + 2, 0, 6);
        // The node number marks the record as taken; a later request that finds it non-zero queues
        // the upload error instead.
        upload[0] = r.module->node;
      }
      upload[1] = 0;
      return d;
    }
    default:
      return answer(ncERR_ACT_ACTION);
  }
}

// ---- ordinary requests on the multi-axis trace object ----

constexpr uint16_t kCmdTraceUploadSave = 609;
constexpr uint16_t kCmdTraceConfigLoad = 610;
constexpr uint16_t kCmdTraceConfigSave = 611;
constexpr uint16_t kActTraceUpload = 679;
constexpr uint16_t kActTraceStartUpload = 601;  // start, and upload the data at the end
constexpr uint8_t kTraceHeld = 21;  // held while the other trace object's trace runs

void clear_trace_upload(NcMultiAxTraceObj* t) {
  t->save_request = 0;
  t->save_done = 0;
  t->save_error = 0;
}

// Called inside "MoviqGlVarCritS": the owner bytes of the running trace
// are shared by both trace objects.
NcDecision trace_obj_request(const NcRequestCtx& r) {
  auto* t = static_cast<NcMultiAxTraceObj*>(r.object->user);
  NcList* l = r.list;
  if (r.subject == ncSUBJECT_TRACE_CONFIG) {
    switch (r.action) {
      case ncACTION_LOAD:
        // A held trace object has state 21, which is above 1 but does not count as active, so its
        // configuration may still be loaded. State 20 is refused.
        if (t->trace_state != kTraceHeld && t->trace_state > 1) {
          return queue(kCmdTraceError, kErrTraceActive, 0);
        }
        clear_trace_upload(t);
        return queue(kCmdTraceConfigLoad, r.action, 0);
      case ncACTION_SAVE:
        clear_trace_upload(t);
        return queue(kCmdTraceConfigSave, r.action, 0);
      default:
        return answer(ncERR_ACT_ACTION);
    }
  }
  if (r.subject != ncSUBJECT_TRACE) return answer(ncERR_ACT_SUBJECT);
  switch (r.action) {
    case ncACTION_START:
    case kActTraceStartUpload: {
      if (l->mtrace_owner != 0) return queue(kCmdTraceError, kErrTraceActive, 0);
      t->trace_state = kTraceStarted;
      // The channel is stored raised by one, since 0 means that no trace is running: channel 0
      // becomes owner 1.
      l->mtrace_owner = static_cast<uint8_t>(r.object->channel + 1);
      l->mtrace_stop = 0;
      if (r.action == kActTraceStartUpload) clear_trace_upload(t);
      l->mtrace_upload_at_end = r.action == kActTraceStartUpload ? 1 : 0;
      // When the first trace object starts, the second is put into the held state, in which it
      // still accepts a configuration.
      if (t == l->trace_user && l->trace_user2 != nullptr) {
        static_cast<NcMultiAxTraceObj*>(l->trace_user2)->trace_state = kTraceHeld;
      }
      return queue(kCmdTraceStart, r.action, 0);
    }
    case ncACTION_STOP:
      // The stop flag is raised only while a trace has an owner. The upload at the end is dropped
      // in any case, so a trace that was stopped is not followed by one.
      if (l->mtrace_owner != 0) l->mtrace_stop = 1;
      l->mtrace_upload_at_end = 0;
      return queue(kCmdTraceStop, r.action, 0);
    case ncACTION_SAVE:
    case kActTraceUpload:
      clear_trace_upload(t);
      return queue(kCmdTraceUploadSave, r.action, 0);
    default:
      return answer(ncERR_ACT_ACTION);
  }
}

// ---- subject 466: saving a data module in the idle task ----

// The data record of a data-module request: result, done and error bytes,
// error record.
constexpr uint32_t kDatmoResult = 0;  // u32
constexpr uint32_t kDatmoDone = 4;
constexpr uint32_t kDatmoError = 5;
constexpr uint32_t kDatmoRecord = 8;  // NcErrRecord

uint16_t data_module_save(const NcRequestCtx& r) {
  auto* request = static_cast<NcRequestRecord*>(r.object->request);
  auto* latched = static_cast<NcRequestRecord*>(r.object->request_copy);
  if (request == nullptr || latched == nullptr) return ncERR_ACT_TYPE;
  // The record is latched before its data pointer is used, so the address checked, cleared and
  // posted is one and the same even if the caller changes the original meanwhile.
  std::memcpy(latched, request, sizeof(NcRequestRecord));
  auto* data = static_cast<uint8_t*>(latched->data);
  if (data == nullptr) return ncERR_ACT_NO_DATA;
  moviq::put_u32le(data + kDatmoResult, 0);
  data[kDatmoDone] = 0;
  data[kDatmoError] = 0;
  std::memset(data + kDatmoRecord, 0, sizeof(NcErrRecord));
  // The idle task receives the address of the caller's data and not a copy, so that record has to
  // stay valid until done or error is set.
  return nc_idle_msg_post(r.list, NcIdleMsg{ncIDLE_CREATE_DATA_MODULE, address_word(data),
                                            address_word(r.object), 0});
}

// ---- subject 403: the network ----

constexpr uint16_t kNetBasisInit = 682;
constexpr uint16_t kNetHwInfo = 322;
constexpr uint16_t kNetReleaseSema = 335;
constexpr uint16_t kNetParTraceOn = 2306;
constexpr uint16_t kNetParTraceOff = 2307;
constexpr uint16_t kNetExclude = 773;
constexpr uint16_t kNetIfName = 1457;
constexpr uint16_t kNetOutputClass = 0xFFFF;
constexpr uint16_t kNetCyclicClass = 0xFFFE;

constexpr uint16_t kErrNetInitActive = 32166;  // not allowed during an active network init
constexpr uint16_t kNetInitRepeat = 832;

// Network initialisation of every module, from the network-global object.
uint16_t network_init_all(const NcRequestCtx& r) {
  NcList* list = r.list;
  const uint32_t sema = list->crit_sections[ncCRIT_CMD_SEMA];
  // Gives back the locks of the modules before `end`, or of the whole list for null. If the third
  // module refuses, the first two are released and the third keeps its lock, which belongs to
  // another initialisation.
  const auto release_until = [list](const NcModRecord* end) {
    for (NcModRecord* m = list->first_module; m != nullptr && m != end; m = m->next) {
      m->netinit_lock = 0;
    }
  };
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    // All modules or none: the state changes further down are made only when every lock has been
    // obtained.
    if (sem_alloc(&m->netinit_lock, sema) == 0) {
      release_until(m);
      enter_error(r.object, kErrNetInitActive);
      return ncERR_ACT_REFUSED;
    }
  }
  auto* g = static_cast<ncNET_GLOBAL*>(list->net_global);
  if (list->man_state == ncMAN_NO_AUTO_INIT) {
    g->basis_init_requested = 1;
    g->net_phase = 1;
    list->man_state = ncMAN_INIT_REQUESTED;
  } else if (list->man_state == ncMAN_OPERATING) {
    g->net_phase = 1;
    g->init_done = 0;
    list->repeat_target = r.action == ncACTION_INIT ? ncMAN_REPEAT_INIT_8 : ncMAN_REPEAT_INIT_9;
    list->man_state = ncMAN_REPEAT_PROLOGUE;
  } else {
    // No initialisation will run to release them: give back what this call took.
    release_until(nullptr);
    return ncERR_ACT_REFUSED;
  }
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    // Must be copied before the next call, which sets netinit_done to 0.
    m->netinit_saved_done = m->netinit_done;
    SetAxObjectUserStatus_NETPHASE_INIT_STARTED(m);
  }
  return ncACT_OK;
}

// Network initialisation of the axis's module.
uint16_t network_init_module(const NcRequestCtx& r) {
  NcModRecord* m = r.module;
  // Tested before the lock is taken, so this refusal has nothing to release. On success the lock
  // stays with the initialisation that has been requested.
  if (m->cfg_error != 0 || r.list->man_state == ncMAN_NO_AUTO_INIT) return ncERR_ACT_SEMA_BUSY;
  if (sem_alloc(&m->netinit_lock, r.list->crit_sections[ncCRIT_CMD_SEMA]) == 0) {
    enter_error(r.object, kErrNetInitActive);
    return ncERR_ACT_REFUSED;
  }
  m->netinit_kind = 1;
  m->netinit_action = r.action;
  m->net_phase = 1;
  SetAxObjectUserStatus_NETPHASE_INIT_STARTED(m);
  return ncACT_OK;
}

// 773: the module takes no part in the network initialisation.
uint16_t network_exclude(const NcRequestCtx& r) {
  NcModRecord* m = r.module;
  if (r.object->type != ncAXIS) return ncERR_ACT_SUBJECT;
  // A repeated request is accepted without effect, so the trace entry below is not written a
  // second time.
  if (m->netinit_excluded == 1) return ncACT_OK;
  m->netinit_excluded = 1;
  m->netinit_excluded_seen = 1;
  m->boot_request = 0;
  const auto* g = static_cast<const ncNET_GLOBAL*>(r.list->net_global);
  const bool init_done = g != nullptr && g->init_done != 0;
  // While the network is still coming up and the module has not passed the boot phase, the axis
  // gives up its started mark, as no initialisation will follow for it. Later than that the mark
  // is left alone.
  if (!init_done && m->net_phase <= ncNET_PHASE_BOOT) {
    r.axis[kAxNetInitStarted] = 0;
    write_info_net_trace(m, static_cast<uint8_t>(r.object->type),
                         static_cast<uint8_t>(r.object->channel), ntiNET_PHASE, 0, 0, 0);
  }
  return ncACT_OK;
}

// 1457: the name of the module's network interface, into the request
// record's text (cut to its size, always terminated).
uint16_t network_interface_name(const NcRequestCtx& r) {
  if (!is_axis_type(r.object->type)) return ncERR_ACT_SUBJECT;
  auto* request = static_cast<NcRequestRecord*>(r.object->request);
  if (request == nullptr) return ncERR_ACT_TYPE;
  const NcCfgIfSummary& ifs = r.list->interfaces;
  // The interface type selects the table, its record count and its layout together; mixing them
  // would lead to a wrong record size.
  const bool plk = r.module->if_code == ncIF_CODE_BASE + ncIF_POWERLINK;
  const uint8_t* table = plk ? ifs.plk_table : ifs.kpd_table;
  const uint32_t count = plk ? ifs.plk_count : ifs.kpd_count;
  const NcCfgIfLayout& layout = plk ? ncCFG_PLK_IF : ncCFG_KPD_IF;
  if (table == nullptr || r.module->if_index >= count) return ncERR_ACT_TYPE;
  const auto* name = reinterpret_cast<const char*>(table + r.module->if_index * layout.record_size);
  // The search for the end is bounded by the name field, which may be filled without a terminator,
  // and the copy by the caller's text less one byte for the terminator.
  const size_t length = std::min<size_t>(strnlen(name, layout.name_size), sizeof request->text - 1);
  std::memcpy(request->text, name, length);
  request->text[length] = '\0';
  return ncACT_OK;
}

// 0xFFFF and 0xFFFE: the task classes of the module's network data.
uint16_t network_output_class(const NcRequestCtx& r) {
  if (!is_axis_type(r.object->type)) return ncERR_ACT_TYPE;
  // The class is handed back as the return value itself, in the place of a status.
  return r.module->own_output_class == 1 ? r.module->output_class : r.list->man_class;
}
uint16_t network_cyclic_class(const NcRequestCtx& r) {
  if (!is_axis_type(r.object->type)) return ncERR_ACT_TYPE;
  return r.module->own_output_class != 0 ? 0xFFFF : r.module->plk_cyc_class;
}

uint16_t network_request(const NcRequestCtx& r) {
  // Runs before the command semaphore is taken, so these requests also work while a command is
  // pending on the object.
  switch (r.action) {
    case kNetExclude:
      return network_exclude(r);
    case kNetIfName:
      return network_interface_name(r);
    case kNetOutputClass:
      return network_output_class(r);
    case kNetCyclicClass:
      return network_cyclic_class(r);
    case ncACTION_INIT:
    case kNetInitRepeat:
      if (r.object->type == ncNET_GLOBAL_OBJ && r.list->net_global != nullptr) {
        return network_init_all(r);
      }
      if (r.object->type == ncAXIS) return network_init_module(r);
      return ncERR_ACT_SUBJECT;
    case kNetBasisInit:
      // Starts the initialisation only if the manager is waiting for it; in another state the
      // request is accepted and does nothing.
      if (r.list->man_state == ncMAN_NO_AUTO_INIT && r.list->net_global != nullptr) {
        auto* g = static_cast<ncNET_GLOBAL*>(r.list->net_global);
        g->basis_init_requested = 1;
        g->net_phase = 1;
        r.list->man_state = ncMAN_INIT_REQUESTED;
      }
      return ncACT_OK;
    case kNetHwInfo:
      return nc_idle_msg_post(r.list, NcIdleMsg{ncIDLE_DRIVE_HW_INFO, 0, 0, 0});
    case kNetReleaseSema:
      // Can free a semaphore that another request has taken, which is possible because the network
      // subject is decoded ahead of sem_alloc.
      r.object->cmd.semaphore = 0;
      return ncACT_OK;
    case kNetParTraceOn:
    case kNetParTraceOff:
      r.module->par_trace = r.action == kNetParTraceOn ? 1 : 0;
      return ncACT_OK;
    default:
      return ncERR_ACT_ACTION;
  }
}

// ---- subject 404: the network trace ----

constexpr uint16_t kTraceReset = 320;
constexpr uint16_t kTraceClearKept = 4416;
constexpr uint16_t kTraceKeepStart = 4437;

// The control of the network-trace ring. The trace writer puts its entries
// into the long form when the list build laid that out, else into the
// short one; switching the trace and keeping its start act on that same
// control, so that they govern the ring the entries actually go to.
struct NcTraceControl {
  uint8_t* header;
  bool wide;
};

NcTraceControl trace_control(const NcList* list) {
  // The long form takes precedence if it exists. The short one may be null too, so users of the
  // header test it before they write.
  if (list->trace32 != nullptr) return {list->trace32, true};
  return {list->trace16, false};
}

uint32_t trace_write_index(const NcTraceControl& t) {
  // The two forms keep the write index in different widths, so it has to be read by the form's own
  // offset and size.
  return t.wide ? moviq::get_u32le(t.header + offsetof(NetTraceHeader32, wr_index))
                : moviq::get_u16le(t.header + offsetof(NetTraceHeader16, wr_index));
}

void set_trace_enabled(const NcTraceControl& t, uint8_t on) {
  // The offset of the short header is used for both forms, so `enabled` must stay at the same
  // place in the two structures.
  if (t.header != nullptr) t.header[offsetof(NetTraceHeader16, enabled)] = on;
}

// The kept start index: in the ring's control, in the NcList (which the
// writer wraps to) and as an information entry on the first module.
void set_kept_start(const NcRequestCtx& r, const NcTraceControl& t, uint32_t index) {
  static_assert(offsetof(NetTraceHeader16, kept_start) == offsetof(NetTraceHeader32, kept_start));
  if (t.header != nullptr) moviq::put_u32le(t.header + offsetof(NetTraceHeader16, kept_start), index);
  r.list->trace_kept_start = index;
  if (r.list->first_module == nullptr) return;
  uint8_t value[4];
  moviq::put_u32le(value, index);
  write_info_net_trace_pardat4B(r.list->first_module, ntKIND_NODE,
                                static_cast<uint8_t>(r.object->type),
                                static_cast<uint8_t>(r.object->channel), ntiKEPT_START, value);
}

uint16_t net_trace_request(const NcRequestCtx& r) {
  auto* g = static_cast<ncNET_GLOBAL*>(r.object->user);
  const NcTraceControl t = trace_control(r.list);
  switch (r.action) {
    case ncACTION_SWITCH_ON:
    case ncACTION_SWITCH_OFF: {
      const uint8_t on = r.action == ncACTION_SWITCH_ON ? 1 : 0;
      set_trace_enabled(t, on);
      g->trace_state = on;
      return ncACT_OK;
    }
    case kTraceReset: {
      // Set before posting, as the idle task may run before this function goes on; it is taken
      // back if the message could not be posted.
      g->trace_reset_requested = 1;
      const uint16_t posted = nc_idle_msg_post(
          r.list, NcIdleMsg{ncIDLE_RESET_NET_TRACE, address_word(r.module), address_word(g), 0});
      if (posted != 0) g->trace_reset_requested = 0;
      return posted;
    }
    case ncACTION_SAVE:
      g->save_request = 0;
      g->save_done = 0;
      g->save_error = 0;
      return nc_idle_msg_post(r.list, NcIdleMsg{ncIDLE_SAVE_NET_TRACE, address_word(r.module),
                                                address_word(r.object),
                                                address_word(&g->trace_state)});
    case kTraceClearKept:
      set_kept_start(r, t, 0);
      // With the mark gone, a later keep request can set a new start.
      r.list->trace_kept = 0;
      g->kept_start_index_set = 0;
      g->trace_start_kept = 0;
      return ncACT_OK;
    case kTraceKeepStart:
      if (r.list->trace_kept != 0) return ncACT_OK;  // the first kept start stays
      // The kept start lies one behind the present write index: at index 41 it becomes 42. Without
      // a ring it is 0.
      set_kept_start(r, t, t.header != nullptr ? trace_write_index(t) + 1 : 0);
      r.list->trace_kept = 1;
      g->kept_start_index_set = 1;
      return ncACT_OK;
    default:
      return ncERR_ACT_ACTION;
  }
}

}  // namespace

void SetAxObjectUserStatus_NETPHASE_INIT_STARTED(NcModRecord* module) {
  module->netinit_started = 1;
  module->netinit_done = 0;
  module->netinit_status = 0;
  // Goes over the module's first ncMOD_CHANNELS objects and passes over channels without a drive
  // and objects without a user structure. The module's own status is set even if no object
  // qualifies.
  for (uint32_t i = 0; i < ncMOD_CHANNELS && module->first_object != nullptr; ++i) {
    NcObjRecord* o = &module->first_object[i];
    if (module->channels[o->channel % ncMOD_CHANNELS].mapped == 0 || o->user == nullptr) continue;
    auto* a = static_cast<uint8_t*>(o->user);
    a[kAxNetInitStarted] = 1;
    a[kAxNetInit] = 0;
    a[kAxNetInitStatus] = 0;
  }
}

uint8_t nc_caller_task_class(const NcList* list, uint16_t options) {
  const uint8_t man_class = list->man_class;
  // One above the manager's class serves as "not the manager's class"; the exact value matters
  // little, as starting a command compares for equality.
  const auto other_class = static_cast<uint8_t>(man_class + 1);
  // Tested first, so this option wins if a caller sets both.
  if ((options & ncOPT_NOT_MAN_CLASS) != 0) return other_class;
  if ((options & ncOPT_MAN_CLASS) != 0) return man_class;
  const uint32_t program =
      list->oz.TcGetCurrentProgramId != nullptr ? list->oz.TcGetCurrentProgramId() : 0;
  const auto program_class = static_cast<uint8_t>(
      program != 0 && list->oz.cypGetTcNo != nullptr ? list->oz.cypGetTcNo(program) : 0);
  if (list->cycle_begin_running != 0) {
    // While the manager's cycle begin runs, the class is capped at the manager's: with manager
    // class 3, a program of class 5 counts as 3 and one of class 1 stays 1. Without a program it
    // is the manager itself.
    return program == 0 ? man_class : std::min(program_class, man_class);
  }
  return program != 0 ? program_class : other_class;
}

uint16_t ncaction_hw_execute(NcObjRecord* object, uint16_t subject, uint16_t action,
                             uint16_t options) {
  // The object, its module and the module's list are used without a test, so the entry functions
  // have to supply a valid record. The order of the steps below is binding: the early ones work
  // without the command semaphore, and stops must be recognised before it is requested.
  NcModRecord* module = object->module;
  NcRequestCtx r{object,  module, module->nc_list, static_cast<uint8_t*>(object->user),
                 subject, action, options,         nc_caller_task_class(module->nc_list, options)};

  // 1. The network subject, and the acknowledgement of a network restart.
  if ((subject & ncSUBJECT_NETWORK) == ncSUBJECT_NETWORK) {
    if (subject == ncNC_SYS_RESTART && action == ncACKNOWLEDGE) {
      if (!is_axis_type(object->type)) return ncERR_ACT_SUBJECT;
      // A restart can be acknowledged only after the network of the axis has been initialised;
      // before that the refusal is also entered as an error record.
      if (r.axis[kAxNetInit] == 0) {
        enter_error(object, ncERR_RESTART_ACK);
        return ncERR_ACT_REFUSED;
      }
      r.axis[kAxNetRestart] = 0;
      module->restart = 0;
      return ncACT_OK;
    }
    // Other subjects that contain the network bits are not finished here and go on to the steps
    // below.
    if (subject == ncSUBJECT_NETWORK) return network_request(r);
  }
  // 2. The network trace, on the network-global object only.
  if (subject == ncSUBJECT_NET_TRACE) {
    if (object->type != ncNET_GLOBAL_OBJ || object->user == nullptr) return ncERR_ACT_SUBJECT;
    return net_trace_request(r);
  }
  // 3. The data type and length of a ParID, without the command semaphore.
  if (subject == ncSUBJECT_SERVICE && action == ncACTION_INFO) {
    info_par_dat(r.list, moviq::get_u16le(r.axis + kAxServiceParId), r.axis + kAxServiceAnswer);
    return ncACT_OK;
  }
  // 4. Saving a data module.
  if (subject == ncSUBJECT_DATA_MODULE && action == ncACTION_SAVE) return data_module_save(r);
  // 5. Error records.
  if (subject == ncSUBJECT_MESSAGE) {
    bool go_on = false;
    const uint16_t result = message_request(r, &go_on);
    // Only action 281 goes on; it is queued as an ordinary command.
    if (!go_on) return result;
  }
  // 6. The first request on the module's commands arms its live-sign command.
  if (module->action_seen == 0) {
    module->action_seen = 1;
    module->nw_ctrl_request = 1;
  }
  // 7. Stop, halt and setup stop overtake the ordinary queue.
  if (is_hprio_request(subject, action)) return hprio_request(r);
  // 8. Ordinary requests, under the object's command semaphore.
  if (sem_alloc(&object->cmd.semaphore, r.list->crit_sections[ncCRIT_CMD_SEMA]) == 0) {
    return busy_answer(r);
  }
  // The answer for object types that none of the branches below takes; it passes through the
  // common release of the semaphore.
  NcDecision decision = answer(ncERR_ACT_TYPE);
  if (is_axis_type(object->type)) {
    decision = axis_request(r);
  } else if (object->type == ncMODULE) {
    decision = module_request(r);
  } else if (object->type == ncMULTI_AX_TRACE && object->user != nullptr) {
    // The owner bytes and the queuing change together.
    NcCritGuard guard(r.list, ncCRIT_GLVAR);
    decision = trace_obj_request(r);
    // Returns while the guard is still held, so no other request comes between taking the trace
    // and queuing its command. queue_command enters the same section once more, which therefore
    // has to admit its holder again.
    if (decision.queue) return queue_command(r, decision.cmd);
  }
  if (!decision.queue) {
    // An answer given at once leaves no command behind, so nobody else would release the
    // semaphore.
    object->cmd.semaphore = 0;
    return decision.answer;
  }
  return queue_command(r, decision.cmd);
}

// The destination needs eight bytes for each source byte, lowest bit first: 0x05 gives 1, 0, 1 and
// five zeros, and the second source byte fills positions 8 to 15.
void copy_bits_into_bytes(const uint8_t* source, uint8_t* destination, uint32_t byte_count) {
  for (uint32_t i = 0; i < byte_count; ++i) {
    for (uint32_t bit = 0; bit < 8; ++bit) {
      destination[8 * i + bit] = static_cast<uint8_t>((source[i] >> bit) & 1);
    }
  }
}

namespace {

NcObjRecord* checked_handle(void* object) {
  auto* o = static_cast<NcObjRecord*>(object);
  // A genuine record points to itself. The test reads the memory behind the handle, so the pointer
  // must at least be readable.
  if (o == nullptr || o->self != o) return nullptr;
  return o;
}

// Network-trace entries of the entries: the call's own entry and, for a
// non-zero result, 0xFFD4 with it, while the module's API-trace flag is 1.
constexpr uint16_t kTrNcaction = 0xFFD2;
constexpr uint16_t kTrMcNcaction = 0xFFD3;
constexpr uint16_t kTrCnc = 0xFFD0;
constexpr uint16_t kTrMotionComp = 0xFFD1;
constexpr uint16_t kTrDgx = 0xFFAF;
constexpr uint16_t kTrResult = 0xFFD4;

struct NcEntryTrace {
  bool wanted;  // the entry traces this call at all
  uint16_t id;
  uint16_t values[3];
  bool after_failure_only;  // a read kept out of the trace: only a failing call is entered
};

void trace_entry(NcObjRecord* o, uint16_t id, uint16_t v1, uint16_t v2, uint16_t v3) {
  write_info_net_trace(o->module, static_cast<uint8_t>(o->type), static_cast<uint8_t>(o->channel),
                       id, v1, v2, v3);
}

uint16_t traced_call(NcObjRecord* o, const NcEntryTrace& t, uint16_t subject, uint16_t action,
                     uint16_t options) {
  // The trace flag is read once, so switching it during the call does not leave a result entry
  // without its call entry.
  const bool on = t.wanted && o->module->api_trace == 1;
  if (on && !t.after_failure_only) trace_entry(o, t.id, t.values[0], t.values[1], t.values[2]);
  const uint16_t result = ncaction_hw_execute(o, subject, action, options);
  if (on && result != 0) {
    // For a read kept out of the trace the call entry is made up for here, ahead of the result, so
    // a failure appears in the usual order.
    if (t.after_failure_only) trace_entry(o, t.id, t.values[0], t.values[1], t.values[2]);
    trace_entry(o, kTrResult, result, 0, 0);
  }
  return result;
}

bool is_untraced_read(uint16_t subject, uint16_t action) {
  return subject == ncSUBJECT_SERVICE && action == kActReadNoTrace;
}

}  // namespace

uint16_t ncaction_hw(void* object, uint16_t subject, uint16_t action) {
  NcObjRecord* o = checked_handle(object);
  if (o == nullptr) return ncERR_ACT_HANDLE;
  const NcEntryTrace t{true, kTrNcaction, {subject, action, 0}, is_untraced_read(subject, action)};
  return traced_call(o, t, subject, action, 0);
}

uint16_t MC_ncaction_hw(void* object, uint16_t subject, uint16_t action, uint16_t fb_number) {
  NcObjRecord* o = checked_handle(object);
  if (o == nullptr) return ncERR_ACT_HANDLE;
  // A block number of 0 switches the tracing off for this call, including the result entry of a
  // failure.
  const NcEntryTrace t{fb_number != 0, kTrMcNcaction, {fb_number, subject, action},
                       is_untraced_read(subject, action)};
  return traced_call(o, t, subject, action, 0);
}

uint16_t CNC_ncaction_hw(NcObjRecord* const* handle, uint16_t subject, uint16_t action,
                         uint16_t options) {
  // The handle is the address of a pointer: a missing address and a null pointer behind it are
  // told apart by different errors.
  if (handle == nullptr) return ncERR_ACT_HANDLE;
  NcObjRecord* o = *handle;
  if (o == nullptr) return ncERR_ACT_NULL_HANDLE;
  if (o->self != o) return ncERR_ACT_HANDLE;
  if ((o->flags & 0x01) != 0) return ncACT_BUSY;
  const NcEntryTrace t{(options & ncCNC_NO_TRACE) == 0, kTrCnc, {subject, action, 0}, false};
  // The trace option concerns this entry alone and is removed; the remaining options reach the
  // dispatcher.
  return traced_call(o, t, subject, action, static_cast<uint16_t>(options & ~ncCNC_NO_TRACE));
}

uint16_t MotionComp_ncaction_hw(NcObjRecord* object, uint16_t subject, uint16_t action) {
  void* back = nullptr;
  // The first word of the user structure must point back to the object. A missing structure leaves
  // the pointer null and fails the comparison below.
  if (object->user != nullptr) std::memcpy(&back, object->user, sizeof back);
  const bool acknowledge = subject == ncSUBJECT_MESSAGE && action == ncACKNOWLEDGE;
  // The acknowledgement is exempt, because otherwise the error record entered here could not be
  // acknowledged while the structure is invalid. The refusal shows in that record; the call
  // answers ncACT_OK.
  if (!acknowledge && back != object) {
    enter_error(object, ncERR_OBJECT_DATA_INVALID);
    return ncACT_OK;
  }
  const NcEntryTrace t{true, kTrMotionComp, {subject, action, 0}, false};
  return traced_call(object, t, subject, action, ncOPT_NOT_MAN_CLASS);
}

uint16_t DgxMotion_ncaction_hw(NcObjRecord* object, uint16_t subject, uint16_t action) {
  // There is no handle test on this way, so the caller must pass a valid object. The option makes
  // the command wait in the queue instead of starting within the call.
  const NcEntryTrace t{true, kTrDgx, {subject, action, 0}, false};
  return traced_call(object, t, subject, action, ncOPT_NOT_MAN_CLASS);
}

}  // namespace man
