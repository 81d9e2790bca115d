// The manager's cyclic work (see nc_hook.h).
#include "nc_hook.h"

#include <cstddef>
#include <cstring>

#include "basis_init.h"
#include "cyc_par_channel.h"
#include "moviq/byte_access.h"
#include "moviq/nc_depl.h"
#include "moviq/net_trace.h"
#include "nc_cmd_record.h"
#include "nc_command.h"
#include "nc_crit_section.h"
#include "nc_err_rec.h"
#include "nc_idle_task.h"
#include "nc_list.h"
#include "nc_mod_command.h"
#include "nc_mutrc_command.h"
#include "nclink.h"
#include "kpd_extra_task.h"
#include "netcyc.h"
#include "net_phase.h"
#include "net_trace.h"
#include "nw_coupling_if.h"
#include "oz/rtk.h"

namespace man {

namespace {

// task_loop waits for this event bit without a timeout, so a task does work only when something
// signals its cycle; kNoTimeout keeps the receive from returning merely because time passed.
constexpr uint32_t kCycleEvent = 1;
constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

// Bytes of the axis structure the hook writes that carry no name there.
constexpr uint16_t kAxStatusBit0 = 328;  // 328..333: status bits 0..5
// status_into_axes writes this byte before set_PLCopen_AxState reads it in the same cycle, so a
// new error shows in the PLCopen state without a cycle of delay.
constexpr uint16_t kAxErrorPending = 1112;
constexpr uint16_t kAxWarningPending = 1113;
constexpr uint16_t kAxStatusBit18 = 1114;
// The initialised bytes of a user structure that a network initialisation
// clears.
constexpr uint16_t kAxInitBytes[] = {148, 324, 356, 372, 440, 652, 688, 744};
// Module-object bytes of the network-initialisation copy.
constexpr uint16_t kModObjNetInit = 92;
constexpr uint16_t kModObjNetInitStarted = 93;

// The two masks select the axis and the virtual axis in the request bytes of NcChanStatus. A
// move_requested of 0xC0 therefore means that both have an open movement request.
constexpr uint8_t kMaskAxis = 0x80;
constexpr uint8_t kMaskVAxis = 0x40;

// Drive status bits the hook maps (axis; the virtual axis's in brackets).
constexpr uint32_t kStCtrlOn = 1u << 8;
constexpr uint32_t kStHomed = 1u << 9;
constexpr uint32_t kStInPos = 1u << 10;            // (22)
constexpr uint32_t kStMoving = 1u << 11;           // (23)
constexpr uint32_t kStStopping = 1u << 12;         // (24)
constexpr uint32_t kStTriggerStop = 1u << 13;      // (7)
constexpr uint32_t kStBit18 = 1u << 18;
constexpr uint32_t kStDriveReady = 1u << 19;
constexpr uint32_t kStSimulation = 1u << 25;
constexpr uint32_t kStVInPos = 1u << 22;
constexpr uint32_t kStVMoving = 1u << 23;
constexpr uint32_t kStVStopping = 1u << 24;
constexpr uint32_t kStVTriggerStop = 1u << 7;
constexpr uint32_t kStVParSequDone = 1u << 7;  // shared with the stop after trigger

// Movement subjects of the axis structure.
constexpr uint16_t kMoveStop = 261;
constexpr uint16_t kMoveStopDetail = 136;
constexpr uint16_t kMoveRunning = 1;

// The homing byte of the data record.
constexpr uint8_t kHomingIdle = 0;
constexpr uint8_t kHomingResults = 1;
constexpr uint8_t kHomingReading = 2;

// Network-initialisation request codes and steps.
constexpr uint16_t kNetInitNoBootCheck = 832;
constexpr uint8_t kRestartRequested = 1;
constexpr uint8_t kRestartTaken = 2;
constexpr uint8_t kMsgPosted = 1;
constexpr uint8_t kMsgAnswered = 2;
constexpr uint16_t kBootState16 = 16;
constexpr uint16_t kBootState32 = 32;

// The normal round is 0, 100, 110, 200, 300, 310 and back to 0. Step 200 can branch to 400, which
// waits for the node to go away and returns to 100. Steps 1000 and 1100 lead to 1200, which holds
// until a restart request sets the step back to 0. The numbers also matter for tracing:
// TK_begin_net_init compares their distance.
enum NetInitStep : uint16_t {
  kNiStart = 0,
  kNiNodeState = 100,
  kNiBootState = 110,
  kNiStartStep = 200,
  kNiPost = 300,
  kNiRunning = 310,
  kNiNodeDown = 400,
  kNiReset = 1000,
  kNiResetWait = 1100,
  kNiHeld = 1200,
};
// Start steps of NetworkInit.
constexpr uint32_t kStartZero = 0;
// These values travel as the third word of the idle message and tell the network initialisation
// where to begin. TcNetInitFunction picks them from the boot state and from ni_step_reached.
constexpr uint32_t kStartFromBoot = 100;
constexpr uint32_t kStartBoot = 200;
constexpr uint32_t kStartAfterBoot = 500;
constexpr uint32_t kStartRestart = 800;
constexpr uint32_t kStartResume = 900;
constexpr uint16_t kNiTraceStepDistance = 10;

// The log function is optional. Without it the profile marks are simply dropped, so callers need
// no check of their own.
void profile(const NcList* list, uint32_t event) {
  if (list->oz.UserLogEvent != nullptr) list->oz.UserLogEvent(1, event, 0, 0);
}

// The reading is compared with trace_reset_time in trace_age_check, so both must come from the
// same clock, either the SIOS stamp or the microsecond counter used when that pointer is null.
uint32_t time_stamp(const NcList* list) {
  return list->oz.siosGetTimeStamp != nullptr ? list->oz.siosGetTimeStamp()
                                              : RtkReadUsecCounter();
}

// Runs `cycle` once per event 1 of the task the record names.
void task_loop(void* argument, const NcTaskRec& record, void (*cycle)(void*)) {
  // The ident is looked up by the task's own name once, before the loop. If the name is unknown
  // the function returns and the task ends; otherwise the loop has no exit. A receive that reports
  // an error skips the cycle and waits again.
  RTK_IDENT self = 0;
  if (RtkGetIdent(record.name, &self) != 0) return;
  for (;;) {
    if (RtkReceiveTaskEvent(self, kCycleEvent, kNoTimeout) == 0) cycle(argument);
  }
}

// The NcList that holds the MC task record `rec`: the tasks run only the
// records of the list's table (one per class 1..8), so the list lies in
// front of the record of class 1.
NcList* list_of(NcMcTaskRec* rec) {
  // The subtraction is valid only because the records lie in one table ordered by class. For class
  // 3 the code steps back two records to class 1, then takes off the offset of mc_task_recs to
  // reach the list. A class outside 1..8 would step to a wrong address, hence the null result.
  const uint8_t c = rec->task.task_class;
  if (c < 1 || c > 8) return nullptr;
  auto* first = reinterpret_cast<uint8_t*>(rec - (c - 1));
  return reinterpret_cast<NcList*>(first - offsetof(NcList, mc_task_recs));
}

// Both an absent slot and a slot without a function count as "nothing to call", so callers pass
// their pointers unchecked. The function must have the NcPairFn signature, since the cast cannot
// verify it.
void call_pair(const void* slot, uint8_t task_class) {
  if (slot == nullptr) return;
  const auto* pair = static_cast<const NcPairSlot*>(slot);
  if (pair->function == nullptr) return;
  reinterpret_cast<NcPairFn>(pair->function)(task_class, pair->argument);
}

bool is_axis_obj(const NcObjRecord* o) { return o->type == ncAXIS || o->type == ncV_AXIS; }

// The table is laid out in blocks of ncMOD_CHANNELS: index c is the axis of channel c, c +
// ncMOD_CHANNELS its virtual axis and c + 2 * ncMOD_CHANNELS its module object. A missing table or
// an index past ncMOD_OBJECTS gives null.
NcObjRecord* module_object(NcModRecord* m, uint32_t index) {
  if (m->first_object == nullptr || index >= ncMOD_OBJECTS) return nullptr;
  return &m->first_object[index];
}

uint8_t* user_bytes(NcObjRecord* o) { return static_cast<uint8_t*>(o->user); }

// The object the channel's next index names; an index that does not name
// an axis or virtual axis of this channel (the counts start at 0 for every
// channel) starts with the channel's axis.
NcObjRecord* next_object(NcModRecord* m, uint8_t c, uint16_t index) {
  NcObjRecord* o = module_object(m, index);
  // Falling back to the channel's axis also repairs an index left at 0 on a channel other than 0:
  // on channel 1, index 0 names an object of channel 0 and is replaced by index 1. The result can
  // still be null when the module has no object table.
  if (o == nullptr || !is_axis_obj(o) || o->channel != c) o = module_object(m, c);
  return o;
}

// ---- the state step ----

void state_init_requested(NcList* list) {
  // The state moves to ncMAN_INIT_POSTED before the post. state_step has no case for that value,
  // so later cycles do not post again, and a state set while the message is handled is not
  // overwritten here. If the post is refused the old state returns and the next cycle retries. The
  // old state goes along as the message's first argument.
  const uint8_t old = list->man_state;
  list->man_state = ncMAN_INIT_POSTED;
  if (nc_idle_msg_post(list, NcIdleMsg{ncIDLE_BASIS_INIT, old, 0, 0}) != 0) list->man_state = old;
}

// Error 0 means the module's basis initialisation went well. The value 0xFFFF skips the record for
// the objects, but the general failure entry still goes into the trace. Both records are then
// reset from empty_error, so a failure is reported once and scratch_error is left clean for its
// next user.
void state_init_done(NcList* list) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->basis_init_error.error == 0) continue;
    if (m->netinit_started != 0) set_net_phase(m, ncNET_PHASE_DOWN);
    if (m->basis_init_error.error != 0xFFFF) {
      write_err_rec_into_NcObjects_and_NetTrace(m, &m->basis_init_error, nullptr);
    }
    m->scratch_error.error = ncERR_BASIS_INIT_FAILED;
    write_ncman_err_net_trace(m, &m->scratch_error, 0, 0);
    m->scratch_error = m->empty_error;
    m->basis_init_error = m->empty_error;
  }
  list->man_state = ncMAN_CHECKS;
}

// The network trace's header and write index (the long form when the list
// build laid it out).
uint8_t* trace_header(const NcList* list, bool* wide) {
  *wide = list->trace32 != nullptr;
  return *wide ? list->trace32 : list->trace16;
}

void keep_trace_start(NcList* list) {
  auto* g = static_cast<ncNET_GLOBAL*>(list->net_global);
  if (list->keep_trace_start == 0 || list->trace_kept != 0 || g == nullptr ||
      g->kept_start_index_set != 0) {
    return;
  }
  bool wide = false;
  uint8_t* header = trace_header(list, &wide);
  if (header == nullptr) return;
  // The index is taken before the info entry below is written, so that entry does not shift the
  // value being kept. It is one past the write index, read as 32 or 16 bits according to the
  // header in use.
  const uint32_t index =
      (wide ? moviq::get_u32le(header + offsetof(NetTraceHeader32, wr_index))
            : moviq::get_u16le(header + offsetof(NetTraceHeader16, wr_index))) +
      1;
  // The start is kept only while it lies in the first half of the trace. With 1000 entries an
  // index of 500 is accepted and 501 is not.
  if (index > list->trace_entries / 2) return;
  if (list->first_module != nullptr) {
    uint8_t value[4];
    moviq::put_u32le(value, index);
    write_info_net_trace_pardat4B(list->first_module, ntKIND_NODE, 0, 0, ntiKEPT_START, value);
  }
  moviq::put_u32le(header + offsetof(NetTraceHeader16, kept_start), index);
  list->trace_kept_start = index;
  list->trace_kept = 1;
  g->trace_start_kept = 1;
}

// The first pointer-sized field of a user structure must point back to its object record. It is
// read with memcpy because the user memory is untyped here. A mismatch is recorded on the object
// but does not hold up the change to ncMAN_OPERATING.
void state_checks(NcList* list) {
  const NcErrRecord record{list->empty_error.par_id, ncERR_AXIS_VAR_WORD0, list->empty_error.info};
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    for (uint32_t k = 0; k < ncMOD_OBJECTS; ++k) {
      NcObjRecord* o = module_object(m, k);
      if (o == nullptr || o->user == nullptr) continue;
      NcObjRecord* word0 = nullptr;
      std::memcpy(&word0, o->user, sizeof word0);
      if (word0 != o) write_err_rec(o, &record);
    }
  }
  keep_trace_start(list);
  if (auto* g = static_cast<ncNET_GLOBAL*>(list->net_global); g != nullptr) {
    g->net_phase = ncNET_PHASE_OPERATIONAL;
    g->operating = 1;
  }
  list->man_state = ncMAN_OPERATING;
}

void state_repeat_prologue(NcList* list) {
  // The flag starts at 1 in every pass and one failing module clears it, yet the loop goes on so
  // that each module gets its prologue call. The state changes to repeat_target only after a pass
  // in which no module failed; until then the whole round is repeated in the next cycle.
  list->prologue_ok = 1;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (BasisInitPrologue(m, list->repeat_target) != 0) list->prologue_ok = 0;
  }
  if (list->prologue_ok != 0) list->man_state = list->repeat_target;
}

// A module without an output class of its own is served by the manager. One with its own class is
// served here only if that class is the manager's.
bool output_in_manager_class(const NcList* list, const NcModRecord* m) {
  return m->own_output_class == 0 || m->output_class == list->man_class;
}

// The coupling copy and the pair of the manager's class run before the modules, so these work on
// data copied in the same cycle. Command 'mutrc' work comes last, after every module has been
// stepped.
void state_operating(NcList* list) {
  if (list->coupling_flags[0] != 0) {
    nw_coupling_copy_function(list, list->man_class, list->coupling_flags[0]);
  }
  if (list->idle_pair_fn != nullptr && list->man_class >= 1 && list->man_class <= 8) {
    call_pair(list->mc_task_recs[list->man_class - 1].pair, list->man_class);
  }
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (output_in_manager_class(list, m)) NcNetCyc_NcMod_Funct(list, m);
    if (m->nc_link_switch_waiting != 0) NcLink_switch(m);
    // While the network is down or configured, the initialisation takes one step and the cyclic
    // part runs as well. In the operational phase only the cyclic part runs. In other phases
    // neither does. TK_begin_net_init may change the phase, but the branch already chosen still
    // calls TK_begin.
    if (m->net_phase == ncNET_PHASE_DOWN || m->net_phase == ncNET_PHASE_CONFIGURED) {
      TK_begin_net_init(list, m);
      TK_begin(list, m);
    } else if (m->net_phase == ncNET_PHASE_OPERATIONAL) {
      TK_begin(list, m);
    }
  }
  mutrc_command_execute(list);
}

// At most one state handler is chosen per cycle, by the state found on entry. States without a
// case, such as ncMAN_INIT_POSTED, do nothing and wait for the state to be changed elsewhere.
void state_step(NcList* list) {
  switch (list->man_state) {
    case ncMAN_REPEAT_INIT_8:
    case ncMAN_REPEAT_INIT_9:
    case ncMAN_INIT_REQUESTED:
      state_init_requested(list);
      break;
    case ncMAN_INIT_DONE:
      state_init_done(list);
      break;
    case ncMAN_CHECKS:
      state_checks(list);
      break;
    case ncMAN_REPEAT_PROLOGUE:
      state_repeat_prologue(list);
      state_operating(list);  // the modules are served as in 'd' meanwhile
      break;
    case ncMAN_OPERATING:
      state_operating(list);
      break;
    default:
      break;
  }
}

void trace_age_check(NcList* list) {
  // The unsigned subtraction gives the right age even when the stamp has wrapped since the reset:
  // a reset at 0xFFFFFFF0 and a stamp of 0x10 give 0x20.
  const uint32_t age = time_stamp(list) - list->trace_reset_time;
  if (age <= ncTRACE_AGE_LIMIT) {
    list->trace_age_reported = 0;
    return;
  }
  if (list->trace_age_reported != 0) return;  // once per crossing
  list->trace_age_reported = 1;
  // The entry carries 16-bit values, so the age is split with the low half first. An age of 70000
  // goes out as 4464 and 1.
  write_global_info_net_trace(list, nullptr, ntKIND_GLOBAL, ntiCYCLE_OVERRUN,
                              static_cast<uint16_t>(age), static_cast<uint16_t>(age >> 16), 0);
}

void safety_poll(NcList* list) {
  if (list->safety_log_available == 0 || list->man_state != ncMAN_OPERATING) return;
  profile(list, ncPROF_SAFETY);
  // One message at a time: while safety_msg_pending is set the logbook is not looked at again, so
  // a busy idle task does not collect duplicates.
  if (list->safety_msg_pending != 0 || list->oz.OzLogGetInfo == nullptr) return;
  uint32_t ident = 0;
  uint32_t index = 0;
  if (list->oz.OzLogGetInfo("$safety", &ident, &index) != 0) return;
  list->safety_log_ident = ident;
  list->safety_current_index = index;
  if (index == list->safety_last_index) return;
  if (index < list->safety_last_index) {
    // A logbook that was reset: read on from its new end.
    list->safety_last_index = index;
    return;
  }
  // The flag is set before the post, so that a handler that clears it at once is not overwritten
  // afterwards. A refused post takes the flag back, and since safety_last_index has not moved, the
  // next cycle sees the same difference and tries again.
  list->safety_msg_pending = 1;
  if (nc_idle_msg_post(list, NcIdleMsg{ncIDLE_SAFETY_LOGBOOK, 0, 0, 0}) != 0) {
    list->safety_msg_pending = 0;
  }
}

// ---- the channel ----

// Ordinary commands: at most two counted objects, alternating with the
// partner; a command that continues keeps the channel until it ends.
void run_ordinary(NcModRecord* m, NcModChannelArea& ch, uint8_t c) {
  uint32_t counted = 0;
  // Each object of the channel is looked at at most twice per cycle, so a
  // count that no pending command backs cannot keep the loop running.
  for (uint32_t looked = 0; ch.cmd_queued != 0 && looked < 2 * ncSCHED_STEPS_PER_CYCLE;
       ++looked) {
    // Waiting high-priority commands keep a new ordinary one from starting, but do not interrupt
    // one already in progress. Leaving the loop here clears cmd_active below, which lets run_hprio
    // work in this same cycle.
    if (ch.hprio_queued != 0 && ch.cmd_in_progress == 0) break;
    ch.cmd_active = 1;
    NcObjRecord* o = next_object(m, c, ch.cmd_next);
    if (o == nullptr) break;
    if ((o->cmd.pending & 0x01) != 0) {
      ++counted;
      // A result other than 0 means the command needs more cycles. cmd_next is set back to this
      // object and cmd_active stays 1, so the next cycle resumes the same command and run_hprio
      // stays locked out until it ends.
      if (command_execute(m, o) != 0) {
        ch.cmd_in_progress = 1;
        ch.cmd_next = o->index;
        return;
      }
      ch.cmd_in_progress = 0;
      ch.cmd_active = 0;
      // The semaphore is released last. Whoever takes it next finds step and pending already
      // cleared; in the other order a new command could be wiped out by these lines.
      o->cmd.step = 0;
      o->cmd.pending = 0;
      o->cmd.semaphore = 0;
      --ch.cmd_queued;
    }
    // Moving on to the partner even when this object had nothing pending is what makes axis and
    // virtual axis take turns, so one busy object cannot starve the other.
    ch.cmd_next = o->partner;
    if (counted >= ncSCHED_STEPS_PER_CYCLE) break;
  }
  if (ch.cmd_in_progress == 0) ch.cmd_active = 0;
}

void run_hprio(NcModRecord* m, NcModChannelArea& ch, uint8_t c) {
  // cmd_active is still set when run_ordinary left a command unfinished, so the two kinds of
  // command do not overlap on a channel. run_hprio must therefore run after run_ordinary.
  if (ch.hprio_queued == 0 || ch.cmd_active != 0) return;
  uint32_t counted = 0;
  for (uint32_t looked = 0; ch.hprio_queued != 0 && looked < 2 * ncSCHED_STEPS_PER_CYCLE;
       ++looked) {
    NcObjRecord* o = next_object(m, c, ch.hprio_next);
    if (o == nullptr) break;
    if ((o->hprio.pending & 0x01) != 0) {
      ++counted;
      // An unfinished high-priority command keeps hprio_queued above 0. Through the check in
      // run_ordinary this also holds back new ordinary commands until it is done.
      if (hprio_command_execute(m, o) != 0) {
        ch.hprio_next = o->index;
        return;
      }
      o->hprio.step = 0;
      o->hprio.pending = 0;
      o->hprio.semaphore = 0;
      --ch.hprio_queued;
      // The signed cast tests bit 7. Once the last high-priority command has gone, 0x81 is reset
      // to 0 while 0x01 stays as it is.
      if (ch.hprio_queued == 0 && static_cast<int8_t>(ch.setup_stop_requested) < 0) {
        ch.setup_stop_requested = 0;
      }
    }
    ch.hprio_next = o->partner;
    if (counted >= ncSCHED_STEPS_PER_CYCLE) break;
  }
}

uint8_t bit(uint32_t status, uint32_t mask) { return (status & mask) != 0 ? 1 : 0; }

// The movement fields and the in-position byte of one object from its
// status bits, unless its movement request is still open.
void movement_status(MOVIQAXIS_typ* a, uint32_t s, uint32_t in_pos, uint32_t moving,
                     uint32_t stopping) {
  a->in_position = bit(s, in_pos);
  // Stopping is tested before moving, so a status with both bits set counts as a stop.
  if ((s & stopping) != 0) {
    a->move_subject = kMoveStop;
    a->move_detail = kMoveStopDetail;
  } else if ((s & moving) != 0) {
    // A subject other than 0 was entered with more detail than the status bit can give and is
    // kept. Only a movement without a subject gets the general value 1.
    if (a->move_subject == 0) {
      a->move_subject = kMoveRunning;
      a->move_detail = 0;
    }
  } else {
    a->move_subject = 0;
    a->move_detail = 0;
  }
}

void trigger_watch(NcAxisData* d, uint32_t s, uint32_t mask) {
  // This is a one-shot watch. The delay first lets trg_delay calls pass without looking at the
  // bit; after that each call clears trg_armed, and the first status with the bit set marks byte 4
  // of the trigger record and ends the watch.
  if (d->trg_watch == 0) return;
  if (d->trg_delay != 0) {
    --d->trg_delay;
    return;
  }
  d->trg_armed = 0;
  if ((s & mask) == 0) return;
  if (d->trg_record != nullptr) d->trg_record[4] = 1;
  d->trg_watch = 0;
}

// A parameter sequence the drive was told to run: the sequence record's
// init-done byte once the drive's status shows the sequence processed (the
// countdown lets the status of the write's own cycle pass first).
void sequence_watch(NcObjRecord* o, uint32_t s, uint32_t mask) {
  NcAxisData* d = axis_data(o);
  if (d->sequ_waiting == 0) return;
  if (d->sequ_countdown != 0) {
    --d->sequ_countdown;
    return;
  }
  if ((s & mask) == 0) return;
  // The record pointer may be null. The wait still ends and the sequence counts as done, so the
  // axis does not stay busy for lack of a record.
  if (d->par_sequ != nullptr) d->par_sequ[ncSEQU_DONE] = 1;
  d->sequ_waiting = 0;
  d->sequ_busy = 0;
  d->sequ_done = 1;
}

// Either object may be null. `changed` limits the plain status bits to cycles in which the status
// word differs from the last one; the rest is worked out every time because it also depends on
// fields that change without the status, such as the stored error counts and the request bytes.
void status_into_axes(NcModRecord* m, NcChanStatus& st, NcObjRecord* A, NcObjRecord* V,
                      bool changed) {
  const uint32_t s = st.status;
  auto* a = A != nullptr ? static_cast<MOVIQAXIS_typ*>(A->user) : nullptr;
  auto* v = V != nullptr ? static_cast<MOVIQAXIS_typ*>(V->user) : nullptr;
  if (a != nullptr) {
    auto* ab = reinterpret_cast<uint8_t*>(a);
    if (changed) {
      for (uint32_t b = 0; b < 6; ++b) ab[kAxStatusBit0 + b] = bit(s, 1u << b);
      a->ctrl_on = bit(s, kStCtrlOn);
      a->drive_ready = bit(s, kStDriveReady);
      a->sim_on = bit(s, kStSimulation);
      ab[kAxStatusBit18] = bit(s, kStBit18);
    }
    // The byte combines the drive's bit with the errors stored in the structure. It therefore
    // stays 1 after the drive's bit has dropped, for as long as err.errors is not 0.
    ab[kAxErrorPending] = (s & ncSTAT_AXIS_ERROR) != 0 || a->err.errors != 0 ? 1 : 0;
    ab[kAxWarningPending] = (s & ncSTAT_AXIS_WARNING) != 0 || a->err.warnings != 0 ? 1 : 0;
  }
  if (v != nullptr) {
    auto* vb = reinterpret_cast<uint8_t*>(v);
    vb[kAxErrorPending] = (s & ncSTAT_VAXIS_ERROR) != 0 || v->err.errors != 0 ? 1 : 0;
    vb[kAxWarningPending] = (s & ncSTAT_VAXIS_WARNING) != 0 || v->err.warnings != 0 ? 1 : 0;
  }
  // TK_begin sets this flag only in a cycle that brought a frame. Without it an old status could
  // be taken as the answer to a movement that has just been requested.
  if (m->cyc_status_valid != 0) {
    if (a != nullptr) {
      NcAxisData* d = axis_data(A);
      // The drive's homed bit counts at once only while no homing is under way. When a homing
      // waits for the bit, it leads to homing_status 1 instead; automatic_commands then enters the
      // command that fetches the result and moves on to 2. Until the status is back at 0, a homed
      // value of 0 stays 0.
      if ((s & kStHomed) == 0) {
        a->homed = 0;
      } else if (d->homing_status == kHomingIdle) {
        a->homed = 1;
      } else if (d->homing_status == ncHOMING_WAIT_DONE_BIT) {
        d->homing_status = kHomingResults;
      }
      if ((st.move_requested & kMaskAxis) == 0) {
        movement_status(a, s, kStInPos, kStMoving, kStStopping);
      }
    }
    if (v != nullptr && (st.move_requested & kMaskVAxis) == 0) {
      movement_status(v, s, kStVInPos, kStVMoving, kStVStopping);
    }
    // Requests are closed after movement_status has been decided, so the drive's movement bits
    // count again from the next valid frame on. With move_requested 0xC0, move_acknowledged 0x80
    // and no stop or start open, the axis is closed and 0x40 and 0x00 remain; the virtual axis
    // goes on waiting.
    for (const uint8_t mask : {kMaskAxis, kMaskVAxis}) {
      if ((st.move_requested & mask) != 0 && (st.move_acknowledged & mask) != 0 &&
          (st.stop_requested & mask) == 0 && (st.start_pending & mask) == 0) {
        st.move_requested = static_cast<uint8_t>(st.move_requested & ~mask);
        st.move_acknowledged = static_cast<uint8_t>(st.move_acknowledged & ~mask);
      }
    }
  }
  // The watches run in every pass, with or without a new frame, so their countdowns count passes
  // of the channel and not frames. They test the status last received.
  if (A != nullptr) trigger_watch(axis_data(A), s, kStTriggerStop);
  if (V != nullptr) trigger_watch(axis_data(V), s, kStVTriggerStop);
  if (A != nullptr) sequence_watch(A, s, ncSTAT_PAR_SEQU_DONE);
  if (V != nullptr) sequence_watch(V, s, kStVParSequDone);
}

// Enters an ordinary command for the object when its semaphore can be taken.
bool enter_command(NcList* list, NcModChannelArea& ch, NcObjRecord* o, uint16_t command) {
  // Taking the semaphore claims the object's single command slot; a false result means another
  // command holds it and nothing was changed. run_ordinary releases it when the command ends. The
  // pending bit is set after the other fields and the count is raised with it, as the scheduler
  // relies on both.
  if (sem_alloc(&o->cmd.semaphore, list->crit_sections[ncCRIT_CMD_SEMA]) == 0) return false;
  o->cmd.command = command;
  o->cmd.argument = 0;
  o->cmd.mode = ncCMD_MODE_PLAIN;
  o->cmd.pending = static_cast<uint8_t>(o->cmd.pending | 0x01);
  ++ch.cmd_queued;
  return true;
}

bool auto_error_read_off(const NcModRecord* m, NcObjRecord* o) {
  return axis_data(o)->no_auto_error_read != 0 ||
         (m->man_ctrl & ncMANCTRL_NO_AUTO_ERROR_READ) != 0;
}

void auto_override(NcList* list, NcModRecord* m, NcModChannelArea& ch, NcObjRecord* o) {
  NcAxisData* d = axis_data(o);
  if (d->no_auto_override != 0 || (m->man_ctrl & ncMANCTRL_NO_AUTO_OVERRIDE) != 0) return;
  const auto* a = static_cast<const MOVIQAXIS_typ*>(o->user);
  // Both override parts are joined so that one comparison catches a change in either. With
  // override_a 0x2000 and override_b 0x4000 the word is 0x40002000.
  const int32_t word = static_cast<int32_t>(a->override_a | (uint32_t{a->override_b} << 16));
  // While the word equals the last one sent, the delay is not touched. If the command slot is
  // taken the copy keeps its old value, so the change is noticed again in the next cycle.
  if (word == d->override_copy) return;
  if (d->override_delay != 0) {
    --d->override_delay;
    return;
  }
  // The copy is the override last sent: the command goes out once per change.
  if (enter_command(list, ch, o, ncCMD_OVERRIDE)) d->override_copy = word;
}

// A running drive setup is followed by command 414 each time its poll
// countdown has run out; the countdown runs only while the axis has no
// command in progress, so that the 414 that reloads it is not followed by a
// second one at once. Each 414 is entered after a delay of a few cycles, in
// which the axis's command slot stays free for the ParID service and the
// other commands (the module gives no drive-cycle count for the countdown,
// so without the delay the polls would take every free cycle). The delay is
// a stand-in for the module's drive-cycle count, which nothing sets (not
// scheduled).
constexpr uint8_t kSetupPollDelay = 5;

void poll_setup(NcObjRecord* A) {
  NcAxisData* d = axis_data(A);
  // The poll waits while its previous request is still to be entered or while any command holds
  // the axis's slot.
  if (d->setup_running == 0 || d->pident_request != 0 || A->cmd.semaphore != 0) return;
  if (d->poll_countdown != 0) {
    --d->poll_countdown;
    return;
  }
  d->pident_request = 1;
  d->pident_delay = kSetupPollDelay;
}

// The order of the checks is a priority. Each object has one ordinary command slot, and the first
// check that takes it wins the cycle: for the axis reading errors, then the homing status, the
// override and the setup poll. This runs after run_ordinary, so a command entered here starts in
// the next cycle at the earliest.
void automatic_commands(NcList* list, NcModRecord* m, NcModChannelArea& ch, uint8_t c,
                        NcObjRecord* A, NcObjRecord* V) {
  if (m->netinit_done == 0) return;
  const uint32_t s = m->status[c].status;
  if (A != nullptr && (s & (ncSTAT_AXIS_ERROR | ncSTAT_AXIS_WARNING)) != 0 &&
      !auto_error_read_off(m, A)) {
    // The result can be ignored. If the slot is taken, the status bits still stand in the next
    // cycle and the read is tried again.
    enter_command(list, ch, A, ncCMD_READ_ERROR);
  }
  if (V != nullptr && (s & (ncSTAT_VAXIS_ERROR | ncSTAT_VAXIS_WARNING)) != 0 &&
      !auto_error_read_off(m, V)) {
    enter_command(list, ch, V, ncCMD_READ_ERROR);
  }
  // The semaphore is taken as the last condition on purpose. Taken earlier, it would stay locked
  // without a command whenever a later condition failed. The request is cleared only once the
  // command is in, so a busy slot merely delays it. The live sign belongs to the module and goes
  // through channel 0.
  if (c == 0 && A != nullptr && m->nw_ctrl_request != 0 &&
      sem_alloc(&A->hprio.semaphore, list->crit_sections[ncCRIT_CMD_SEMA]) != 0) {
    A->hprio.command = ncCMD_NW_LIVE_SIGN;
    A->hprio.pending = static_cast<uint8_t>(A->hprio.pending | 0x01);
    ++ch.hprio_queued;
    m->nw_ctrl_request = 0;
  }
  // enter_command stands last for the same reason: it changes the slot, so it may be called only
  // when a homing result is really wanted. Moving on to kHomingReading keeps the command from
  // being entered twice.
  if (A != nullptr && axis_data(A)->homing_status == kHomingResults &&
      enter_command(list, ch, A, ncCMD_HOMING_STATUS)) {
    axis_data(A)->homing_status = kHomingReading;
  }
  if (A != nullptr) auto_override(list, m, ch, A);
  if (V != nullptr) auto_override(list, m, ch, V);
  if (A != nullptr) poll_setup(A);
  if (A != nullptr && axis_data(A)->pident_request != 0) {
    NcAxisData* d = axis_data(A);
    if (d->pident_delay != 0) {
      --d->pident_delay;
    } else if (enter_command(list, ch, A, ncCMD_PIDENT_STATE)) {
      d->pident_request = 0;
    }
  }
}

// The axis or virtual axis of the channel when it has its user structure
// and data record.
NcObjRecord* channel_axis(NcModRecord* m, uint32_t index) {
  // Objects lacking either structure are treated as absent. This lets the channel code use user
  // and data of A and V after a single null check.
  NcObjRecord* o = module_object(m, index);
  return o != nullptr && o->user != nullptr && o->data != nullptr ? o : nullptr;
}

void channel_check(NcList* list, NcModRecord* m) {
  // TK_begin calls this after its channel loop, when the guard taken inside each TK_begin_channel
  // has already been released, so the section is not entered twice.
  NcCritGuard guard(list, ncCRIT_GLVAR);
  for (uint32_t c = 0; c < ncMOD_CHANNELS && m->objects_waiting != 0; ++c) {
    for (const uint32_t index : {c, c + ncMOD_CHANNELS, c + 2 * ncMOD_CHANNELS}) {
      NcObjRecord* o = module_object(m, index);
      if (o == nullptr || o->channel_check != 1) continue;
      // channel_check goes from 1 to 2 whether or not an error is written, so each object is
      // judged once. With channels_cyclic at 1, an object of channel 1 gets the error, with 1 as
      // its info value.
      if (c >= m->channels_cyclic) {
        const NcErrRecord record{m->empty_error.par_id, ncERR_CHANNEL_NOT_CONFIGURED,
                                 m->channels_cyclic};
        write_err_rec(o, &record);
      }
      o->channel_check = 2;
      // The break leaves only the inner loop; the outer condition then ends the search. Stopping
      // at 0 also keeps the count from being decremented below it.
      if (--m->objects_waiting == 0) break;
    }
  }
}

// ---- the automatic network initialisation ----

uint32_t wait_cycles(const NcModRecord* m) { return 5u * m->cycles_100ms; }

bool post_netinit_msg(NcList* list, NcModRecord* m, uint32_t code, uint32_t start_step) {
  // The words are kept in the module as well as sent, since the start step in ni_msg[2] is read
  // again by kNiPost. The message state becomes "posted" only when the idle task has accepted the
  // message, so on a false result the caller stays in its step and tries again.
  m->ni_msg[0] = code;
  m->ni_msg[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m));
  m->ni_msg[2] = start_step;
  m->ni_msg[3] = 0;
  if (nc_idle_msg_post(list, NcIdleMsg{m->ni_msg[0], m->ni_msg[1], m->ni_msg[2], 0}) != 0) {
    return false;
  }
  m->netinit_msg_state = kMsgPosted;
  return true;
}

// Counts the module's wait down: true once it has run out.
bool waited(NcModRecord* m) {
  // A count of 3 gives false three times and true on the fourth call. At 0 it stays true, so a
  // step that has to be repeated does not wait anew.
  if (m->ni_wait == 0) return true;
  --m->ni_wait;
  return false;
}

void TcNetInitFunction(NcList* list, NcModRecord* m) {
  // The flag is read before the request is marked as taken, and is true for both values 1 and 2,
  // so every step of the round knows that it belongs to a restart.
  const bool restart = m->ni_restart != 0;
  // A request interrupts whatever step was active. It is turned into "taken" so that this reset
  // happens once, and the same call goes straight on with step 0.
  if (m->ni_restart == kRestartRequested) {
    m->ni_step = kNiStart;
    ResetCommandNcMod(m);
    set_net_phase(m, ncNET_PHASE_CONFIGURED);
    m->ni_restart = kRestartTaken;
  }
  switch (m->ni_step) {
    case kNiStart:
      if (m->net_phase != ncNET_PHASE_DOWN) {
        for (NcModChannelArea& ch : m->channels) {
          ch.cmd_queued = 0;
          ch.hprio_queued = 0;
        }
      }
      // The step is repeated until the module reports no command in work, so the initialisation
      // does not start across a running command.
      if (TestCommandNcMod(m) != 0) return;
      if (!restart) {
        // With cycles_100ms at 10 the wait is 50, so step 100 lets 50 calls pass before it looks
        // at the node.
        m->ni_wait = wait_cycles(m);
        m->ni_step = kNiNodeState;
      } else if (m->ni_request_code == kNetInitNoBootCheck) {
        m->ni_msg[2] = kStartZero;
        m->ni_step = kNiPost;
      } else if (m->netinit_done != 0) {
        m->ni_msg[2] = kStartRestart;
        m->ni_step = kNiPost;
      } else {
        m->ni_step = kNiNodeState;
      }
      return;
    case kNiNodeState:
      if (!waited(m)) return;
      // The automatic round stays in this step until the node communicates. A restart does not
      // wait for that; it goes on with start step 0.
      if (pl_state_communicating(get_plState_NcMod(m))) {
        m->boot_state = 0;
        if (post_netinit_msg(list, m, ncIDLE_READ_BOOT_STATE, 0)) m->ni_step = kNiBootState;
      } else if (restart) {
        m->boot_state = 0;
        m->ni_msg[2] = kStartZero;
        m->ni_step = kNiPost;
      }
      return;
    case kNiBootState:
      // The idle task's answer is awaited here. A boot_state still at 0 means nothing was read:
      // the automatic round waits and asks again, while a restart is posted from the beginning.
      if (m->netinit_msg_state != kMsgAnswered) return;
      m->netinit_msg_state = 0;
      if (m->boot_state == 0) {
        m->ni_wait = wait_cycles(m);
        if (restart) {
          m->ni_msg[2] = kStartZero;
          m->ni_step = kNiPost;
        } else {
          m->ni_step = kNiNodeState;
        }
        return;
      }
      if (m->netinit_running == 0) {
        m->netinit_status = 1;
        // TK_begin_channel normally copies the status into the axes, but it runs only for cyclic
        // channels. With none of them, the axes would not see the status, so it is written
        // directly.
        if (m->channels_cyclic == 0) {
          for (uint32_t c = 0; c < ncMOD_CHANNELS; ++c) {
            if (NcObjRecord* o = module_object(m, c); o != nullptr && o->user != nullptr) {
              static_cast<MOVIQAXIS_typ*>(o->user)->net_init_status = 1;
            }
          }
        }
      }
      list->drive_answered = 1;
      m->ni_step = kNiStartStep;
      return;
    case kNiStartStep: {
      // For boot state 32 the step reached earlier decides: 800 gives 900, other values from 500
      // up give 500, and lower ones such as 200 give 100. Boot state 16 gives 200 and sets the
      // reached step to 100. Any other state starts at 0 and forgets the progress.
      uint32_t start = 0;
      if (m->boot_state == kBootState32) {
        start = m->ni_step_reached == kStartRestart    ? kStartResume
                : m->ni_step_reached >= kStartAfterBoot ? kStartAfterBoot
                                                        : kStartFromBoot;
      } else if (m->boot_state == kBootState16) {
        start = kStartBoot;
        m->ni_step_reached = kStartFromBoot;
      } else {
        m->ni_step_reached = 0;
      }
      m->ni_msg[2] = start;
      // With the automatic switched off, the round is not posted and waits in step 400 for the
      // node to go away. A restart and a resume at 900 are posted all the same.
      m->ni_step = m->network_init.automatic_off != 0 && !restart && start != kStartResume
                       ? kNiNodeDown
                       : kNiPost;
      return;
    }
    case kNiPost:
      // A round of its own waits while another initialisation runs; a restart does not. If the
      // post fails, the step is simply repeated.
      if (m->netinit_running != 0 && !restart) return;
      if (!post_netinit_msg(list, m, ncIDLE_NETWORK_INIT, m->ni_msg[2])) return;
      // Start steps 800 and 900 keep the user's status bytes. With the other start steps they are
      // cleared, so old initialisation results are not taken for new ones.
      if (m->ni_msg[2] != kStartResume && m->ni_msg[2] != kStartRestart) {
        NetworkInit_ResetUserStatusNcMod(m);
      }
      set_net_phase(m, ncNET_PHASE_CONFIGURED);
      m->ni_step = kNiRunning;
      return;
    case kNiRunning:
      // The idle task clears the message state when its NetworkInit ended;
      // until then the module waits, so that the next round never starts
      // beside a NetworkInit still queued or running.
      if (m->netinit_msg_state != 0) return;
      m->netinit_running = 0;
      m->ni_step = kNiStart;
      m->ni_wait = wait_cycles(m);
      // Only a taken restart is cleared. A fresh request, value 1, is left for the next call.
      if (m->ni_restart == kRestartTaken) m->ni_restart = 0;
      return;
    case kNiNodeDown:
      // The step holds as long as the node communicates. When the node is gone, the status is
      // cleared and the wait set to 0, so its return is looked for at once.
      if (pl_state_communicating(get_plState_NcMod(m))) return;
      m->netinit_status = 0;
      m->ni_wait = 0;
      m->ni_step = kNiNodeState;
      return;
    // This branch brings the module to rest: commands are reset, the next step waits until none is
    // in work, and 1200 then holds.
    case kNiReset:
      ResetCommandNcMod(m);
      set_net_phase(m, ncNET_PHASE_CONFIGURED);
      m->ni_step = kNiResetWait;
      return;
    case kNiResetWait:
      if (TestCommandNcMod(m) == 0) m->ni_step = kNiHeld;
      return;
    default:  // 1200 holds
      return;
  }
}

}  // namespace

// ---- the hook and the tasks ----

void nc_appl_task_TK_begin_funct(void* nc_list) {
  // The order of the steps is part of the contract: time and counter are updated first so the
  // state step and the called functions see this cycle's values. suspend stops the state step and
  // the cycle-begin function, while time keeping, trace age, KPD, simulation, cam control and the
  // safety poll go on.
  auto* list = static_cast<NcList*>(nc_list);
  if (list == nullptr) return;
  if (list->hook_keeps_time != 0) {
    list->sys_time_us = list->oz.siosGetTimeUsec != nullptr ? list->oz.siosGetTimeUsec()
                                                             : RtkReadUsecCounter();
  } else if ((list->coupling_flags[2] & ncNWC_STAMP_MAN_CLASS) != 0) {
    const uint32_t now = list->oz.siosGetTimeUsec != nullptr ? list->oz.siosGetTimeUsec()
                                                              : RtkReadUsecCounter();
    nw_coupling_timestamp_function(list, list->man_class, &now);
  }
  ++list->cycle_counter;
  // The anchor is a pointer to a pointer, and both levels are checked before the time word is
  // read. If either is null, the last os_time_word stays.
  if (uint8_t* const* anchor = GetRpsAnchorAddress(0); anchor != nullptr && *anchor != nullptr) {
    list->os_time_word = moviq::get_u32le(*anchor + OZ_ANCHOR_TIME_WORD);
  }
  trace_age_check(list);
  if (list->suspend == 0) state_step(list);
  // suspend is read a second time because it may have changed during the state step.
  if (list->suspend == 0 && list->cycle_begin_fn != nullptr) {
    profile(list, ncPROF_CYCLE_BEGIN);
    // The flag is 1 exactly while the registered function runs, so it must be cleared right after
    // the return.
    list->cycle_begin_running = 1;
    reinterpret_cast<NcCycleBeginFn>(list->cycle_begin_fn)(list->cycle_begin_arg);
    list->cycle_begin_running = 0;
  }
  if (list->kpd_class_in_manager != 0 && list->kpd_cfg[0].cyclic != nullptr) {
    profile(list, ncPROF_KPD);
    list->kpd_cfg[0].cyclic();
  }
  if (list->sim_cfg.cyclic != nullptr) {
    profile(list, ncPROF_SIM);
    list->sim_cfg.cyclic();
  }
  if (list->cam_in_sios == 0) transfer_cam_parallel_control(list);
  safety_poll(list);
}

void nc_appl_task_TK_begin(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  task_loop(list, list->hook_task, &nc_appl_task_TK_begin_funct);
}

void nc_link_task_TK_begin_funct(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  if (list == nullptr || list->suspend != 0) return;
  // Data already present are handled first, and the request for an initialisation is looked at
  // only in a cycle without them.
  if (nclink_data_present(list) != 0) {
    nclink_cmd_tst(list);
    return;
  }
  uint8_t* request = list->test_link + ncTLB_REQUEST;
  // link_init marks an initialisation already asked for. It is set before the post, so the
  // following cycles do not post the same request again.
  if (moviq::get_u16le(request) != 1 || list->link_init != 0) return;
  list->link_init = 1;
  const uint16_t status = nc_idle_msg_post(list, NcIdleMsg{ncIDLE_LINK_INIT, 0, 0, 0});
  if (status != 0) {
    // The link block keeps the failure for the tool; the request is withdrawn.
    moviq::put_u16le(list->test_link + ncTLB_OS_STATUS, status);
    moviq::put_u16le(list->test_link + ncTLB_ERROR, ncTL_ERR_POST);
    // The request is cleared after the status and the error code are written, so a reader that
    // sees it go to 0 finds both values in place.
    moviq::put_u16le(request, 0);
  }
}

void nc_link_task_TK_begin(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  task_loop(list, list->link_task, &nc_link_task_TK_begin_funct);
}

void mc_cyc_us_task_TK_begin_funct(void* mc_task_rec) {
  auto* rec = static_cast<NcMcTaskRec*>(mc_task_rec);
  if (rec == nullptr) return;
  const uint8_t c = rec->task.task_class;
  // The copies of the network coupling that run in this class (the
  // manager's class copies in its own hook).
  if (NcList* list = list_of(rec); list != nullptr && c != list->man_class &&
                                    list->coupling_flags[1] != 0) {
    nw_coupling_copy_function(list, c, list->coupling_flags[1]);
  }
  // The extra KPD task is called twice, with 1 before and 2 after the other work of the class, so
  // it brackets the pairs and the network cycle. Calls added to this function belong between the
  // two.
  if (rec->kpd_extra != nullptr) extra_KPD_task_TK_begin_funct(rec->kpd_extra, 1);
  call_pair(rec->pair, c);
  if (rec->net_list != nullptr) NcNetCyc_Global_Funct(static_cast<NcList*>(rec->net_list), c);
  call_pair(rec->lib_pair, c);
  if (rec->kpd_extra != nullptr) extra_KPD_task_TK_begin_funct(rec->kpd_extra, 2);
}

void mc_cyc_us_task_TK_begin(void* mc_task_rec) {
  auto* rec = static_cast<NcMcTaskRec*>(mc_task_rec);
  task_loop(rec, rec->task, &mc_cyc_us_task_TK_begin_funct);
}

// ---- per module ----

void TK_begin(NcList* list, NcModRecord* m) {
  // The counter is read once, so the comparison and the stored value agree even if a frame arrives
  // meanwhile. Testing for "different" rather than "greater" survives a wrap, and several frames
  // since the last call count as one.
  const uint32_t frames = m->cyc_frames_in;
  // The frames of a simulated or drive-over-I/O node are the manager's own
  // buffers, answered by the drive module in every cycle of its class: no
  // network counts them, so they count as new data every cycle.
  const bool own_buffers = m->if_kind == ncIF_KIND_SIMULATED || m->if_code == ncIF_CODE_BASE + ncIF_KPD;
  if (own_buffers || frames != m->cyc_frames_seen) {
    m->cyc_frames_seen = frames;
    m->cyc_new_data = 1;
    m->cyc_status_valid = 1;
    // New data end a time-out: the next gap is reported again.
    m->cyc_missed = 0;
    m->cyc_timeout_done = 0;
  } else if (m->cyc_timeout_done == 0 && (m->man_ctrl & ncMANCTRL_NO_CYCLIC_TIMEOUT) == 0) {
    // The count stops at 255 instead of wrapping to 0, which would make a long gap look like a
    // short one.
    if (m->cyc_missed < 0xFF) ++m->cyc_missed;
    // With cyc_allowed_missed at 2, the third cycle in a row without a frame reports the time-out.
    // At a cycle time of 1000 us the info value is then 3000. Before the network initialisation is
    // done the gaps are counted but not reported.
    if (m->cyc_missed > m->cyc_allowed_missed && m->netinit_done != 0) {
      const NcErrRecord record{m->empty_error.par_id, ncERR_CYC_DATA_TIMEOUT,
                               m->cycle_time_us * (m->cyc_allowed_missed + 1u)};
      if (m->net_timeout_to_objects != 0) {
        write_err_rec_into_NcObjects_and_NetTrace(m, &record, nullptr);
      } else {
        write_ncman_err_net_trace(m, &record, 0, 0);
      }
      // The flag keeps the error from being written in every further cycle. With the phase down,
      // state_operating steps the network initialisation again from the next cycle on.
      m->cyc_timeout_done = 1;
      set_net_phase(m, ncNET_PHASE_DOWN);
    }
  }
  // Both limits are needed: channels_cyclic says how many channels are in use, ncMOD_CHANNELS how
  // many the arrays hold.
  for (uint8_t c = 0; c < m->channels_cyclic && c < ncMOD_CHANNELS; ++c) {
    TK_begin_channel(list, m, c);
  }
  if (m->objects_waiting != 0) channel_check(list, m);
  // Both flags describe this pass alone. Cleared here, they cannot make the next pass treat the
  // same frame as new.
  m->cyc_new_data = 0;
  m->cyc_status_valid = 0;
}

// The initialisation state is copied first, then the frame is read, then commands run and the
// status is spread to the axes. The objects get their initialisation state even in a cycle without
// a frame, which is how a user sees that the network is not ready.
void TK_begin_channel(NcList* list, NcModRecord* m, uint8_t c) {
  NcModChannelArea& ch = m->channels[c];
  if (ch.mapped == 0) return;
  NcObjRecord* A = channel_axis(m, c);
  NcObjRecord* V = channel_axis(m, c + ncMOD_CHANNELS);
  NcObjRecord* M = module_object(m, c + 2 * ncMOD_CHANNELS);
  if (A != nullptr) {
    auto* a = static_cast<MOVIQAXIS_typ*>(A->user);
    a->net_initialised = m->netinit_done;
    a->net_init_started = m->netinit_started;
    a->net_init_status = m->netinit_status;
  }
  if (V != nullptr) {
    auto* v = static_cast<MOVIQAXIS_typ*>(V->user);
    v->net_initialised = m->netinit_done;
    v->net_init_started = m->netinit_started;
  }
  if (M != nullptr && M->user != nullptr) {
    user_bytes(M)[kModObjNetInit] = m->netinit_done;
    user_bytes(M)[kModObjNetInitStarted] = m->netinit_started;
  }
  NcChanStatus& st = m->status[c];
  bool changed = false;
  if (m->cyc_new_data != 0) {
    // The from-drive frame: the status word, then monitors 1 and 2 of the
    // axis and 3 and 4 of the virtual axis.
    const CycFrameFrDrv& frame = m->frames[c].fr_drv;
    st.status = frame.status;
    // The comparison with the previous word keeps the trace to real changes; an unchanged status
    // arriving each cycle leaves no entry.
    if (st.status != st.previous) {
      changed = true;
      st.previous = st.status;
      moviq::put_u32le(st.trace_entry, st.status);
      write_status4B_net_trace(m, ncAXIS, c, 0, st.trace_entry);
    }
    if (A != nullptr) {
      // Eight bytes are two monitor values of four bytes each. The virtual axis takes the next
      // pair, starting at monitor[2].
      std::memcpy(static_cast<MOVIQAXIS_typ*>(A->user)->monitor, &frame.monitor[0], 8);
    }
    if (V != nullptr) {
      std::memcpy(static_cast<MOVIQAXIS_typ*>(V->user)->monitor, &frame.monitor[2], 8);
    }
  }
  // The guard is held to the end of the function, because command slots, queue counts and status
  // are changed by all the calls that follow.
  NcCritGuard guard(list, ncCRIT_GLVAR);
  run_ordinary(m, ch, c);
  run_hprio(m, ch, c);
  // The status is spread after the commands, so it respects the request bits they may just have
  // set. automatic_commands follows because it acts on homing_status as updated here.
  status_into_axes(m, st, A, V, changed);
  automatic_commands(list, m, ch, c, A, V);
  if (list->library_present != 0) {
    if (A != nullptr) set_PLCopen_AxState(static_cast<MOVIQAXIS_typ*>(A->user), A->data);
    if (V != nullptr) set_PLCopen_AxState(static_cast<MOVIQAXIS_typ*>(V->user), V->data);
  } else {
    // Without the library the state is worked out only for an object whose test area holds the
    // value 1 in excl_status; the others keep their plcopen_state.
    for (NcObjRecord* o : {A, V}) {
      auto* u = o != nullptr ? static_cast<MOVIQAXIS_typ*>(o->user) : nullptr;
      if (u != nullptr && u->test_area.excl_status == 1) set_PLCopen_AxState(u, o->data);
    }
  }
  if (M != nullptr) mod_command_execute(m, M);
}

void TK_begin_net_init(NcList* list, NcModRecord* m) {
  if (m->cfg_error != 0) return;
  // The step traced is the one found on entry, so a step reached during this call appears in the
  // next one. The distance is taken in both directions: 100 to 110 is 10 and leaves no entry, 110
  // to 200 and 310 to 0 do.
  const uint16_t step = m->ni_step;
  const uint16_t distance = step > m->ni_last_traced ? step - m->ni_last_traced
                                                     : m->ni_last_traced - step;
  if (distance > kNiTraceStepDistance) {
    write_info_net_trace(m, 0, 0, ntiNET_INIT_STEP, step, 0, 0);
  }
  // The last step is stored even if it was not traced, so several small moves do not add up to an
  // entry.
  m->ni_last_traced = step;
  TcNetInitFunction(list, m);
}

// ---- PLCopen state ----

void set_PLCopen_AxState(MOVIQAXIS_typ* u, void* data) {
  if (u == nullptr) return;
  auto* d = static_cast<NcAxisData*>(data);
  uint8_t state = 0;
  if (d != nullptr && d->plcopen_state != nullptr) {
    // The state is the high byte of a little-endian word: 0x0300 gives 3. This source comes before
    // the rules below, and its changes are the ones that go into the trace.
    state = static_cast<uint8_t>(moviq::get_u16le(static_cast<const uint8_t*>(d->plcopen_state)) >> 8);
    if (state != u->plcopen_state && u->nc_obj != nullptr && u->nc_obj->module != nullptr) {
      write_info_net_trace(u->nc_obj->module, static_cast<uint8_t>(u->obj_type),
                           static_cast<uint8_t>(u->channel), ntiPLCOPEN_STATE, state, 0, 0);
    }
  } else if (u->test_area.excl_status != 1) {
    state = 1;
  } else if (reinterpret_cast<const uint8_t*>(u)[kAxErrorPending] != 0) {
    state = 10;
  } else if (u->ctrl_on == 0) {
    state = 1;
  } else {
    switch (u->move_subject) {
      case 0:
        state = 2;
        break;
      case 106:
        state = 3;
        break;
      case 130:
        switch (u->move_detail) {
          case 131: case 132: case 219: case 8323: case 8324: case 12419: case 12420:
            state = 6;
            break;
          case 133: case 134: case 8325: case 8326:
            state = 7;
            break;
          default:
            state = 9;
            break;
        }
        break;
      case kMoveStop:
        // The detail 136 that movement_status writes for a stop gives state 4; only a detail of
        // 261, equal to the subject itself, gives 5.
        state = u->move_detail == kMoveStop ? 5 : 4;
        break;
      default:
        state = 9;
        break;
    }
  }
  u->plcopen_state = state;
}

// ---- error records and initialisation status ----

void write_err_rec_into_NcObjects_and_NetTrace(NcModRecord* module, const NcErrRecord* record,
                                               NcObjRecord* object) {
  if (module == nullptr || record == nullptr) return;
  // A given object receives the record alone. Without one, the record is handed to
  // write_err_rec_all for the module.
  if (object != nullptr) {
    write_err_rec(object, record);
  } else {
    write_err_rec_all(module, record, 0, 1);
  }
}

void DeleteInitStatusAxObj(NcObjRecord* object) {
  if (object == nullptr || object->user == nullptr) return;
  for (const uint16_t at : kAxInitBytes) user_bytes(object)[at] = 0;
  // Only the low seven bits are cleared and the others are kept: 0x01FF becomes 0x0180.
  object->group_bits = static_cast<uint16_t>(object->group_bits & ~0x7Fu);
}

void NetworkInit_ResetUserStatusNcMod(NcModRecord* module) {
  if (module == nullptr) return;
  // The first two blocks of the table hold the axes and virtual axes; the module objects behind
  // them are left alone.
  for (uint32_t k = 0; k < 2 * ncMOD_CHANNELS; ++k) {
    NcObjRecord* o = module_object(module, k);
    if (o == nullptr || o->user == nullptr) continue;
    DeleteInitStatusAxObj(o);
    // These two bytes are cleared here for virtual axes because status_into_axes writes them only
    // for the axis, so no later status would correct an old value.
    if (o->type == ncV_AXIS) {
      auto* v = static_cast<MOVIQAXIS_typ*>(o->user);
      v->sim_on = 0;
      v->ctrl_on = 0;
    }
  }
}

uint32_t DeleteInitStatusModObj(uint32_t argument) { return argument; }

}  // namespace man
