// The multi-axis trace objects' command machine (see nc_mutrc_command.h).
#include "nc_mutrc_command.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_idle_msg.h"
#include "nc_command.h"
#include "nc_crit_section.h"
#include "nc_mod_command.h"

namespace man {

namespace {

constexpr uint8_t kPendingQueued = 0x01;
constexpr uint16_t kCmdStop = 601;
constexpr uint16_t kCmdReadStatus = 605;
constexpr uint8_t kTraceBits = ncFRAME_TRACE_START | ncFRAME_TRACE_TRIGGER;

uint32_t address_word(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// The to-drive frame of the channel a trace entry's module object serves.
NcChanFrames* frames_of(const NcMultiAxTraceEntry& e) {
  const NcObjRecord* M = e.module_object;
  if (M == nullptr || M->module == nullptr) return nullptr;
  return &M->module->frames[M->channel % ncMOD_CHANNELS];
}

// The command byte of the frame and the copy every new request starts from.
void set_bits(NcChanFrames* f, uint8_t bits) {
  if (f == nullptr) return;
  f->to_drv.command = static_cast<uint8_t>(f->to_drv.command | bits);
  f->command_base = static_cast<uint8_t>(f->command_base | bits);
}

void clear_bits(NcChanFrames* f, uint8_t bits) {
  if (f == nullptr) return;
  f->to_drv.command = static_cast<uint8_t>(f->to_drv.command & ~bits);
  f->command_base = static_cast<uint8_t>(f->command_base & ~bits);
}

uint32_t entry_count(const NcMultiAxTraceWork* w) {
  return w->entry_count < ncTRACE_ENTRIES ? w->entry_count : ncTRACE_ENTRIES;
}

void mutrc_obj_network_command_reset_bits(NcMultiAxTraceWork* w) {
  for (uint32_t i = 0; i < entry_count(w); ++i) clear_bits(frames_of(w->entries[i]), kTraceBits);
  clear_bits(frames_of(w->trigger), kTraceBits);
  w->net_command = 0;
}

void mutrc_obj_network_command_set_start_bit(NcMultiAxTraceWork* w) {
  for (uint32_t i = 0; i < entry_count(w); ++i) set_bits(frames_of(w->entries[i]), ncFRAME_TRACE_START);
  set_bits(frames_of(w->trigger), ncFRAME_TRACE_START);
  w->net_command = ncMTRC_NET_TRIGGER;
}

// The channels trigger together once the trigger channel's drive reports
// its trace started.
void mutrc_obj_network_command_set_trigger_bit(const NcMultiAxTraceObj* t, NcMultiAxTraceWork* w) {
  NcChanFrames* trigger = frames_of(w->trigger);
  if (trigger != nullptr && (trigger->fr_drv.status & ncSTATUS_TRACE_STARTED) == 0) return;
  for (uint32_t i = 0; i < entry_count(w); ++i) {
    set_bits(frames_of(w->entries[i]), ncFRAME_TRACE_TRIGGER);
  }
  float threshold = 0.0f;
  std::memcpy(&threshold, reinterpret_cast<const uint8_t*>(t) + ncTRACE_THRESHOLD_AT, sizeof threshold);
  if (threshold > 0.0f) set_bits(trigger, ncFRAME_TRACE_TRIGGER);
  w->net_command = 0;
}

void queue(NcObjRecord* o, uint16_t command) {
  o->cmd.command = command;
  o->cmd.argument = 0;
  o->cmd.step = modSTEP_POST;
  o->cmd.pending = kPendingQueued;
}

// The ordinary command: posted to the idle task, ended when it set step 2.
void ordinary_command(NcList* list, NcObjRecord* o, NcMultiAxTraceObj* t, NcMultiAxTraceWork* w) {
  NcCmdRecord& c = o->cmd;
  if (!idle_slot_step(list, c, &w->cmd_error, w->error_object != nullptr ? w->error_object : o,
                      NcIdleMsg{ncIDLE_MULTI_AX_TRACE_CMD, address_word(o), address_word(t), 0})) {
    return;
  }
  w->error_object = nullptr;
  // A trace that is no longer polled has ended: it no longer holds the
  // manager's trace, nor the other trace object.
  if ((w->request & ncMTRC_REQ_POLL) == 0 && list->mtrace_owner == o->channel + 1) {
    list->mtrace_owner = 0;
    list->mtrace_stop = 0;
    if (t == list->trace_user && list->trace_user2 != nullptr) {
      static_cast<NcMultiAxTraceObj*>(list->trace_user2)->trace_state = 0;
    }
  }
  c.step = modSTEP_POST;
  c.pending = 0;
  c.semaphore = 0;
}

void requests(NcList* list, NcObjRecord* o, NcMultiAxTraceWork* w) {
  const uint32_t sema = list->crit_sections[ncCRIT_CMD_SEMA];
  if ((w->request & ncMTRC_REQ_STOP) != 0 && sem_alloc(&o->cmd.semaphore, sema) != 0) {
    queue(o, kCmdStop);
    w->request = static_cast<uint8_t>(w->request & ~ncMTRC_REQ_STOP);
  }
  if ((w->request & ncMTRC_REQ_POLL) == 0) return;
  if (w->poll_countdown != 0) {
    --w->poll_countdown;
    return;
  }
  if (sem_alloc(&o->cmd.semaphore, sema) == 0) return;  // busy: at 0 until it is free
  queue(o, kCmdReadStatus);
  w->poll_countdown = w->poll_cycles;
}

// The record of the trace object in the second slot's block.
NcObjRecord* second_trace_object(const NcList* list) {
  if (list->trace_user2 == nullptr) return nullptr;
  const uint32_t word =
      moviq::get_u32le(static_cast<const uint8_t*>(list->trace_user2) + ncTRACE_OBJ_RECORD_AT);
  return reinterpret_cast<NcObjRecord*>(static_cast<uintptr_t>(word));
}

}  // namespace

void mutrc_obj_command_execute(NcList* list, NcObjRecord* object) {
  if (list == nullptr || object == nullptr || object->type != ncMULTI_AX_TRACE ||
      object->user == nullptr) {
    return;
  }
  auto* t = static_cast<NcMultiAxTraceObj*>(object->user);
  NcMultiAxTraceWork* w = trace_work(t);
  switch (w->net_command) {
    case ncMTRC_NET_RESET:
      mutrc_obj_network_command_reset_bits(w);
      break;
    case ncMTRC_NET_START:
      mutrc_obj_network_command_set_start_bit(w);
      break;
    case ncMTRC_NET_TRIGGER:
      mutrc_obj_network_command_set_trigger_bit(t, w);
      break;
    default:
      break;
  }
  if ((object->cmd.pending & kPendingQueued) != 0) ordinary_command(list, object, t, w);
  if ((object->cmd.pending & kPendingQueued) == 0) requests(list, object, w);
}

void mutrc_command_execute(NcList* list) {
  if (list == nullptr) return;
  NcCritGuard guard(list, ncCRIT_GLVAR);
  mutrc_obj_command_execute(list, list->trace_obj);
  mutrc_obj_command_execute(list, second_trace_object(list));
}

}  // namespace man
