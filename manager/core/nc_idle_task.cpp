// The idle task and the installation of tasks and cyclic programs.
#include "nc_idle_task.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "anchor_element.h"
#include "basis_init.h"
#include "nc_mutrc.h"
#include "nc_dat_block.h"
#include "nc_datmod.h"
#include "nc_msg_text.h"
#include "nc_drive_hw_trace.h"
#include "nc_init_par_save.h"
#include "nc_mod_trace.h"
#include "nc_par_table.h"
#include "nc_net_trace_save.h"
#include "moviq/byte_access.h"
#include "nc_err_rec.h"
#include "nc_errors.h"
#include "nclink.h"
#include "mc_taskclass.h"
#include "net_phase.h"
#include "net_init.h"
#include "acyc_par_channel.h"
#include "net_trace.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/rtk.h"
#include "oz/taskclass.h"
#include "nc_safety.h"

namespace man {

namespace {

// Takes the manager's blocking or long work off the cyclic tasks, and installs and removes the
// tasks and cyclic programs themselves. A poster puts a 16-byte message into the FIFO through
// nc_idle_msg_post, nc_man reads it, and nc_idle_msg_execute picks the handler by code and runs it
// to its end before the next message is read. Handlers return nothing to the poster; outcomes show
// in state fields of the list, the module, the object or the request. The install functions fill
// an NcTaskRec, and nc_task_delete later reads that record to undo the right kind of installation.
constexpr uint32_t kInactiveWaitTicks = 1000;  // 10 s
constexpr uint32_t kNoTimeout = 0xFFFFFFFF;
constexpr uint8_t kFlagBit7 = 0x80;
constexpr uint8_t kStepLoaded = 2;
constexpr uint8_t kStepSetup = 3;
constexpr uint16_t kParBootState = 1052;
constexpr uint8_t kAcycRead = 0;
constexpr uint16_t kBootStateLength = 2;  // bytes of the boot-state answer
constexpr uint16_t kPairDone = 0;
constexpr uint16_t kPairFailed = 1;
constexpr uint32_t kMaxInfoClass = 4;

// Task creation: priority 2 until the subscription gives the class's own.
constexpr uint32_t kTaskPriority = 2;
constexpr uint32_t kTaskStack = 8192;
constexpr uint32_t kEventCycle = 1;

// Messages carry addresses as 32-bit words, so this holds only where pointers fit in 32 bits. Word
// 0 becomes a null pointer, which is why handlers test for null.
template <typename T>
T* as(uint32_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// `info` carries the status of the failed system call, or 0 where the failure has no status of its
// own.
void log_error(uint32_t info, const char* text) {
  ER_write_string(ncEV_ERROR, info, ncSEV_ERROR, 0, text);
}

// Reads the anchor anew at each call, so the waiting loop in nc_man notices when the byte turns to
// 0.
bool manager_active() {
  const uint8_t* anchor = *GetRpsAnchorAddress(0);
  return anchor[OZ_ANCHOR_INACTIVE] == 0;
}

// Code 5: the basis initialisation, from the state it was posted in.
void basis_init(NcList* list, uint32_t from) {
  // RUNNING is set before any work and DONE only after the epilogue has returned, so DONE marks
  // the end of the whole run.
  list->man_state = ncMAN_INIT_RUNNING;
  BasisInitExecute(list, from);
  BasisInitEpilogue(list, from);
  list->man_state = ncMAN_INIT_DONE;
}

// Code 8: the NetworkInit of one module.
void network_init(NcModRecord* module, uint32_t start_step) {
  // Starts as the module's empty record; after a failure the error is reported only when
  // NetworkInit left a nonzero number in it, but the network phase goes down in either case.
  NcErrRecord error = module->empty_error;
  if (NetworkInit(module->nc_list, module, &error, start_step) != 0) {
    if (error.error != 0) write_err_rec_all(module, &error, 0, 1);
    set_net_phase(module, ncNET_PHASE_DOWN);
  }
  // Cleared last and on both outcomes, so the phase is already settled when the message state
  // returns to 0.
  module->netinit_msg_state = 0;
}

// Code 9: the boot state of one module's drive.
void read_boot_state(NcModRecord* module) {
  NcErrRecord error = module->empty_error;
  // When the read fails, boot_state keeps its earlier value and the local error record is dropped
  // without a report.
  if (acyc_requ_wait_resp(module, &error, kParBootState, kAcycRead, 0, kBootStateLength, 0, 0,
                          0) == 0) {
    module->boot_state = moviq::get_u16le(acyc_response_data(module));
  }
  // Set on success and on failure alike: 2 says that the attempt is over, not that boot_state is
  // new.
  module->netinit_msg_state = 2;
}

// Code 12: saving the network trace. The request is the network-global
// object's from its trace-state byte on: done at byte 8, error at byte 9 and
// the error record at byte 80.
void save_network_trace(NcList* list, NcObjRecord* object, uint8_t* request) {
  constexpr uint32_t kDone = offsetof(ncNET_GLOBAL, save_done) - offsetof(ncNET_GLOBAL, trace_state);
  constexpr uint32_t kError = offsetof(ncNET_GLOBAL, save_error) - offsetof(ncNET_GLOBAL, trace_state);
  constexpr uint32_t kRecord =
      offsetof(ncNET_GLOBAL, save_error_record) - offsetof(ncNET_GLOBAL, trace_state);
  NcErrRecord error = list->empty_error;
  if (rzt_cmd_save_network_trace(list, object, &error) == 0) {
    if (request != nullptr) request[kDone] = 1;
    return;
  }
  // A failure goes to up to three places: the object's error record, the global network trace and
  // the request, the first and last only when given.
  if (object != nullptr) write_err_rec(object, &error);
  write_global_ncman_err_net_trace(list, &error);
  if (request != nullptr) {
    // The record is copied before the error byte is raised, so whoever waits for that byte finds
    // the record filled.
    std::memcpy(request + kRecord, &error, sizeof error);
    request[kError] = 1;
  }
}

// Code 13: creating a data module; the request is {u32 result, u8 done, u8
// error, 2 bytes, NcErrRecord}.
void create_data_module(NcList* list, uint8_t* request, NcObjRecord* object) {
  if (request == nullptr) return;
  NcErrRecord error = list->empty_error;
  // The request's address goes on as a 32-bit word. Only a nonzero return together with a nonzero
  // error number is treated as a failure below; otherwise this function leaves the request as the
  // call left it.
  if (rzt_cmd_create_datmo(list, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request)),
                           object, &error) == 0 ||
      error.error == 0) {
    return;
  }
  request[5] = 1;
  std::memcpy(request + 8, &error, sizeof error);
  // The error goes to the network trace of the object's module when there is one, else to the
  // global trace.
  if (object != nullptr && object->module != nullptr) {
    write_ncman_err_net_trace(object->module, &error, static_cast<uint8_t>(object->type),
                              static_cast<uint8_t>(object->channel));
  } else {
    write_global_ncman_err_net_trace(list, &error);
  }
}

// Code 16: the one pair slot of the NcList serves every class. A class whose
// record points to the slot already is done; a different pair is refused
// rather than written over the pair that other classes call.
void install_pair(NcList* list, NcPairRequest* request, NcErrRecord* error) {
  if (request == nullptr) return;
  const uint8_t c = request->task_class;
  // The range test must come before the record is looked up: class 1 uses element 0 of
  // mc_task_recs and class 0 would index before the array.
  if (c < 1 || c > OZ_TASKCLASS_COUNT) {
    request->status = kPairFailed;
    return;
  }
  NcMcTaskRec& rec = list->mc_task_recs[c - 1];
  // Both function and argument must match. After class 2 has installed {f, 5}, class 3 may ask for
  // {f, 5} and shares the slot, while {f, 6} is refused.
  const bool same =
      list->idle_pair_fn == request->function && list->idle_pair_arg == request->argument;
  if (rec.pair != nullptr) {
    request->status = same ? kPairDone : kPairFailed;
    return;
  }
  if (list->idle_pair_fn != nullptr && !same) {
    request->status = kPairFailed;
    return;
  }
  // The manager's own class gets no further function. For another class the installation comes
  // first, so when it fails the slot and the class's record stay as they were.
  if (c != list->man_class) {
    NcErrRecord failure = list->empty_error;
    if (install_mc_taskclass_function(list, c, &failure) != 0) {
      write_global_ncman_err_net_trace(list, &failure);
      if (error != nullptr) *error = failure;
      request->status = kPairFailed;
      return;
    }
  }
  list->idle_pair_fn = const_cast<void*>(request->function);
  list->idle_pair_arg = request->argument;
  // The slot is filled before the record points to it, because a non-null pair marks the class as
  // installed and makes the pair reachable.
  rec.pair = &list->idle_pair_fn;
  // Written last, since the poster waits for the status and may go on as soon as it changes.
  request->status = kPairDone;
}

}  // namespace

void nc_idle_msg_execute(NcList* list, const NcIdleMsg& m) {
  switch (m.code) {
    case ncIDLE_LINK_INIT:
      nclink_init(list);
      // The request word is cleared only after nclink_init has returned.
      moviq::put_u16le(list->test_link + ncTLB_REQUEST, 0);
      break;
    case ncIDLE_LINK_CMD:
      nclink_cmd_exe(list);
      break;
    case ncIDLE_MODULE_CMD:
      rzt_command_execute(list, m.a1, m.a2, m.a3);
      break;
    case ncIDLE_MESSAGE_TEXT:
      message_text_idle(list, m.a1, m.a2);
      break;
    case ncIDLE_BASIS_INIT:
      basis_init(list, m.a1);
      break;
    case ncIDLE_HPRIO_MODULE_CMDS:
      // Cleared before the commands run, so a poster that tests this flag can post again for a
      // command that arrives during the run. Clearing it afterwards could lose that command.
      list->hprio_posted = 0;
      rzt_hprio_command_execute(list);
      break;
    case ncIDLE_LOAD_INIT_PAR:
      // {7, module, object}: the object's init parameters are loaded.
      rzt_cmd_load_init_par(list, as<NcObjRecord>(m.a2));
      // The step moves on only after the load has returned. No result is looked at here, so the
      // step says that the load is over, not how it ended.
      if (m.a2 != 0) as<NcObjRecord>(m.a2)->cmd.step = kStepLoaded;
      break;
    case ncIDLE_NETWORK_INIT:
      if (m.a1 != 0) network_init(as<NcModRecord>(m.a1), m.a2);
      break;
    case ncIDLE_READ_BOOT_STATE:
      if (m.a1 != 0) read_boot_state(as<NcModRecord>(m.a1));
      break;
    case ncIDLE_SAVE_INIT_PAR:
      rzt_cmd_save_init_par(list, as<NcObjRecord>(m.a2));
      // Saving ends in the same step as loading, so the step alone does not tell the two apart.
      if (m.a2 != 0) as<NcObjRecord>(m.a2)->cmd.step = kStepLoaded;
      break;
    case ncIDLE_MULTI_AX_TRACE_CMD:
      rzt_mutrc_command_execute(list, m.a1, m.a2);
      break;
    case ncIDLE_SAVE_NET_TRACE:
      save_network_trace(list, as<NcObjRecord>(m.a2), as<uint8_t>(m.a3));
      break;
    case ncIDLE_CREATE_DATA_MODULE:
      create_data_module(list, as<uint8_t>(m.a1), as<NcObjRecord>(m.a2));
      break;
    case ncIDLE_RESET_NET_TRACE:
      rzt_cmd_reset_network_trace(list, as<NcModRecord>(m.a1), as<ncNET_GLOBAL>(m.a2));
      break;
    case ncIDLE_HPRIO_MODULE_CMD:
      rzt_hprio_command_not_in_fifo_execute(list, m.a1, m.a2, m.a3);
      break;
    case ncIDLE_INSTALL_PAIR:
      install_pair(list, as<NcPairRequest>(m.a1), as<NcErrRecord>(m.a2));
      break;
    case ncIDLE_SETUP_INIT_PAR:
      rzt_cmd_setup_ini_vpt_par(list, as<NcObjRecord>(m.a1), m.a2, m.a3);
      // Setup has its own end step, 3, while loading and saving end in 2.
      if (m.a1 != 0) as<NcObjRecord>(m.a1)->cmd.step = kStepSetup;
      break;
    case ncIDLE_SAFETY_LOGBOOK:
      read_safety_logger(list);
      break;
    case ncIDLE_DRIVE_HW_INFO:
      rzt_read_drive_hw_info_all_ncmod(list);
      break;
    case ncIDLE_OBJECT_FLAG: {
      auto* object = as<NcObjRecord>(m.a1);
      if (object == nullptr) break;
      // An action other than switch on or switch off leaves the flags unchanged.
      if (m.a2 == ncACTION_SWITCH_ON)
        object->flags = static_cast<uint8_t>(object->flags | kFlagBit7);
      if (m.a2 == ncACTION_SWITCH_OFF) {
        // Clears bit 7 alone: flags 0x85 become 0x05.
        object->flags = static_cast<uint8_t>(object->flags & ~kFlagBit7);
      }
      break;
    }
    default:
      break;  // not a message of the idle task
  }
}

// The list comes from get_p_nc_list and not from the argument, so the task may start before the
// list is published. Activity is tested only in this first wait, not again once messages are being
// served.
void nc_man(void* /*argument*/) {
  NcList* list = nullptr;
  while (!manager_active() || get_p_nc_list(&list) != 0) nc_wait_ticks(kInactiveWaitTicks);
  for (;;) {
    NcIdleMsg m{};
    // A failed read leaves nothing to run, so the loop goes straight back to waiting.
    if (RtkReadFifo(list->msg_fifo, &m, sizeof m, kNoTimeout) != 0) continue;
    nc_idle_msg_execute(list, m);
  }
}

uint16_t nc_idle_msg_post(const NcList* list, const NcIdleMsg& message) {
  // A FIFO handle of 0 counts as no FIFO and is answered without a system call. After any nonzero
  // return the poster must not wait for a result.
  if (list == nullptr || list->msg_fifo == 0) return RTK_ERR_NOT_FOUND;
  return RtkWriteFifo(list->msg_fifo, &message, sizeof message);
}

uint16_t nc_task_install(uint8_t task_class, NcTaskRec* record, void (*function)(void*),
                         void* argument) {
  RTK_IDENT existing = 0;
  // Status 0 means that the name was found. A second task of the same name is refused, and the
  // record is left untouched.
  if (RtkGetIdent(record->name, &existing) == 0) {
    log_error(0, "NC Task already exists");
    return 1;
  }
  RTK_IDENT ident = 0;
  const uint16_t status = RtkCreateTask(record->name, kTaskPriority, kTaskStack, kTaskStack, 0,
                                        function, argument, &ident);
  if (status != 0) {
    log_error(status, "Create NC Task (see info)");
    return 1;
  }
  // Entered before the subscription, so that if a later step fails the created task is still known
  // to the record and nc_task_delete can remove it.
  record->task_class = task_class;
  record->ident = ident;
  uint32_t priority = 0;
  // The subscription also delivers the priority of the class, so it has to come before the
  // priority is raised.
  const uint32_t handle = SubscribeTaskclassOzEvent(task_class, kEventCycle, ident, 1, &priority);
  if (handle == 0) {
    log_error(0, "Subscribe NC Task");
    return 1;
  }
  record->handle = handle;
  const uint16_t raised = RtkSetTaskPriority(ident, priority);
  if (raised != 0) {
    log_error(raised, "Priority NC Task (see info)");
    return 1;
  }
  return 0;
}

uint16_t nc_task_function_install_cyp(const NcList* list, uint8_t task_class, NcTaskRec* record,
                                      void (*function)(void*), void* argument, uint8_t option) {
  const NcOzFunctTable& oz = list->oz;
  uint32_t handle = 0;
  // The newer call also takes the program's name; the older one is used only when the newer is
  // absent.
  const bool older = oz.cypCreateDynamicProgEx == nullptr;
  if (!older) {
    handle = oz.cypCreateDynamicProgEx(function, argument, task_class, option, record->name);
  } else if (oz.cypCreateDynamicProg != nullptr) {
    handle = oz.cypCreateDynamicProg(function, argument, task_class, option);
  }
  char text[ER_TEXT_MAX + 1];
  // Handle 0 covers a refused creation as well as a system that offers neither function.
  if (handle == 0) {
    std::snprintf(text, sizeof text,
                  "Too few cyclic objects configured or task class 'Cyclic #%u' not configured",
                  unsigned{task_class});
    log_error(0, text);
    std::snprintf(text, sizeof text, "%s: installation: cypCreateDynamicProg() failed",
                  record->name);
    log_error(0, text);
    return 1;
  }
  record->task_class = task_class;
  record->handle = handle;
  // Tells nc_task_delete that `handle` belongs to a cyclic program and not to an event
  // subscription.
  record->dyn_program = 1;
  // The older call was not given the name, so this log entry ties the handle to it.
  if (older) {
    std::snprintf(text, sizeof text,
                  "NC task \"%s\" created (Cyclic_%.8lx in task class 'Cyclic #%u')", record->name,
                  static_cast<unsigned long>(handle), unsigned{task_class});
    ER_write_string(ncEV_INFO, 0, ncSEV_INFO, 0, text);
  }
  return 0;
}

void nc_task_delete(const NcList* list, NcTaskRec* record) {
  // The same `handle` field has two meanings, and dyn_program decides which call may receive it.
  if (record->dyn_program != 0) {
    if (record->handle != 0 && list->oz.cypDeleteDynamicProg != nullptr) {
      list->oz.cypDeleteDynamicProg(record->handle);
    }
    record->handle = 0;
    record->dyn_program = 0;
    return;
  }
  // The subscription ends before the task is deleted, so no event is directed at a task that is
  // gone. Each field is zeroed after use, which makes a second call do nothing.
  if (record->handle != 0) {
    UnsubscribeOzEvent(record->handle);
    record->handle = 0;
  }
  if (record->ident != 0) {
    RtkDeleteTask(record->ident);
    record->ident = 0;
  }
}

uint16_t nc_get_taskclass_info(uint8_t task_class, uint32_t* cycle_time_us,
                               uint32_t* max_cycle_time_us) {
  char text[64];
  // Class 5, for example, returns 32059 before any query, and both outputs stay unwritten.
  if (task_class > kMaxInfoClass) {
    std::snprintf(text, sizeof text, "Invalid task class number: %u", unsigned{task_class});
    log_error(0, text);
    return ncERR_TC_INVALID;
  }
  uint16_t status = GetTaskclassCycleTime(task_class, cycle_time_us);
  if (status != 0) {
    std::snprintf(text, sizeof text, "GetTaskclassCycleTime(%u)", unsigned{task_class});
    log_error(status, text);
    return ncERR_TC_CYCLE_TIME;
  }
  // Runs only after the cycle time was read, so on 32507 the first output may already be filled;
  // use the two values only after a return of 0.
  status = GetTaskclassMaxCycleTime(task_class, max_cycle_time_us);
  if (status != 0) {
    std::snprintf(text, sizeof text, "GetTaskclassMaxCycleTime(%u)", unsigned{task_class});
    log_error(status, text);
    return ncERR_TC_MAX_CYCLE_TIME;
  }
  return 0;
}

}  // namespace man
