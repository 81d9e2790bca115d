// The web diagnostics' request path, task and dispatcher (see dgx_motion.h).
#include "dgx_motion.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "anchor_element.h"
#include "dgx_actions.h"
#include "dgx_answers.h"
#include "dgx_xml.h"
#include "moviq/byte_access.h"
#include "nc_errors.h"
#include "nc_msg_text.h"
#include "nc_services.h"
#include "net_trace.h"
#include "oz/logger.h"
#include "oz/rtk.h"

namespace man {

namespace {

DgxMotionState g_state{};

constexpr uint32_t kNoTimeout = 0xFFFFFFFF;
constexpr uint32_t kLines = 3;

struct DgxMsg {
  uint32_t code;
  uint32_t ident;
  uint32_t action;
  uint32_t request;
};
static_assert(sizeof(DgxMsg) == 16);

using Installer = uint16_t (*)();
using Sender = uint16_t (*)(uint32_t, uint32_t, void*);

void put_word(uint8_t* request, uint32_t at, uint32_t value) { moviq::put_u32le(request + at, value); }

void set_status(uint8_t* request, int32_t status) {
  put_word(request, ncDGX_REQ_STATUS, static_cast<uint32_t>(status));
}

void clear_answer_fields(uint8_t* request) {
  std::memset(request + ncDGX_REQ_ANSWER, 0, ncDGX_REQ_SIZE - ncDGX_REQ_ANSWER);
}

// A network-trace entry of a request: on the object of the list entry
// `ident` names (when its record is one of the manager's), else on the
// manager's module with kind 2.
void DgxMotionAction_NetTrace(NcList* list, uint32_t ident, uint16_t id, const uint8_t* value) {
  const DgxNcObjEntry* e = ident != 0 ? DgxMotion_NcObjIdent_of_Axis(g_state, ident) : nullptr;
  NcObjRecord* o = e != nullptr && e->depl != nullptr ? e->depl->object : nullptr;
  if (o != nullptr && o->self == o && o->owner == ncOWNER_MOTION && o->module != nullptr) {
    write_info_net_trace_pardat6B(o->module, ntKIND_NODE, static_cast<uint8_t>(o->type),
                                  static_cast<uint8_t>(o->channel), id, value);
    return;
  }
  write_info_net_trace_pardat6B(&list->global_module, ntKIND_GLOBAL, 0, 0, id, value);
}

void trace_request(NcList* list, uint32_t ident, uint16_t id, uint32_t action, uint16_t error) {
  uint8_t value[6];
  moviq::put_u32le(value, action);
  moviq::put_u16le(value + 4, error);
  DgxMotionAction_NetTrace(list, ident, id, value);
}

bool tracing(const NcList* list) { return (list->trace_cfg_word & ncDGX_TRACE_CFG_BIT) != 0; }

// The failed request's entries: 65453 {action, error}, then 183 {error, info}.
void trace_failure(NcList* list, uint32_t ident, uint32_t action, const NcErrRecord& error) {
  trace_request(list, ident, ncDGX_TRACE_FAILED, action, error.error);
  uint8_t value[6];
  moviq::put_u16le(value, error.error);
  moviq::put_u32le(value + 2, error.info);
  DgxMotionAction_NetTrace(list, ident, ncDGX_TRACE_ERROR, value);
}

// The error answer of `error` into `out`, placed in the request record with
// status -1. `timed`: with the clock's time.
void answer_error(NcList* list, uint32_t action, const NcErrRecord& error, bool timed, char* out,
                  uint8_t* request) {
  char texts[3][ncDGX_TEXT_SIZE] = {};
  DgxMotion_CreateErrorText(list, error, texts);
  if (texts[2][0] == 0) {
    std::snprintf(texts[2], sizeof texts[2], "actionID: 0x%08lX", static_cast<unsigned long>(action));
  }
  char time[ncDGX_TIME_SIZE] = "";
  if (timed) {
    SIOS_CLOCK_TIME t{};
    if (list->oz.siosClockGetTime == nullptr || list->oz.siosClockGetTime(&t) != 0) t = {};
    DgxMotion_TimeText(list, t.seconds, t.nanoseconds, time);
  }
  const uint32_t length =
      DgxMotion_CreateXmlErrorAnswer(error, texts[0], texts[1], texts[2], "", time, out);
  put_word(request, ncDGX_REQ_ERROR, moviq::address_word(out));
  put_word(request, ncDGX_REQ_ERROR_LENGTH, length);
  set_status(request, -1);
}

// In the caller's task: an error found before the request reached the
// diagnostics task (the initialisation error, a FIFO that could not be
// written) answered at once.
void answer_at_once(NcList* list, uint32_t ident, uint32_t action, uint16_t number,
                    uint8_t* request) {
  NcErrRecord error = list->empty_error;
  error.error = number;
  trace_failure(list, ident, action, error);
  answer_error(list, action, error, false, g_state.entry_error_answer, request);
}

void set_init_error(uint16_t number, const char* first, const char* second) {
  g_state.init_error = number;
  std::snprintf(g_state.log_text[0], sizeof g_state.log_text[0], "%s", first);
  std::snprintf(g_state.log_text[1], sizeof g_state.log_text[1], "%s", second);
}

void set_os_error(uint16_t number, const char* call, uint16_t status, const char* what) {
  char first[32];
  std::snprintf(first, sizeof first, "Error of %s(): %lu", call, static_cast<unsigned long>(status));
  set_init_error(number, first, what);
}

// The diagnostics' own multi-axis trace object: a copy of the application's
// (with the working state behind it) and of its record, the copy's record
// pointing to the copy and to itself, with its own error section, and the
// channel one above the application object's.
void create_trace_copy(NcList* list) {
  list->trace_user2 = nullptr;
  if (list->trace_user == nullptr || list->trace_obj == nullptr) return;
  void* memory = nullptr;
  if (RtkAllocateMemory(ncTRACE_OBJ_BLOCK + sizeof(NcObjRecord), RTK_MEM_ZEROED, &memory) != 0 ||
      memory == nullptr) {
    return;
  }
  auto* block = static_cast<uint8_t*>(memory);
  auto* record = reinterpret_cast<NcObjRecord*>(block + ncTRACE_OBJ_BLOCK);
  std::memcpy(block, list->trace_user, ncTRACE_OBJ_BLOCK);
  std::memcpy(record, list->trace_obj, sizeof(NcObjRecord));
  auto* copy = reinterpret_cast<NcMultiAxTraceObj*>(block);
  record->user = copy;
  record->self = record;
  record->next = nullptr;
  record->err_section = &copy->err;
  record->channel = static_cast<uint16_t>(list->trace_obj->channel + 1);
  copy->head.nc_obj = record;
  copy->head.channel = record->channel;
  moviq::put_u32le(block + ncTRACE_OBJ_RECORD_AT, moviq::address_word(record));
  list->trace_user2 = copy;
}

}  // namespace

bool DgxMotion_CreateErrorText(NcList* list, const NcErrRecord& record,
                               char (&texts)[3][ncDGX_TEXT_SIZE]) {
  char lines[kLines * ncDGX_TEXT_SIZE] = {};
  NcMsgTextRequest r{};
  r.external = &record;
  r.format = ncMSG_FMT_TERMINATED;
  r.columns = static_cast<uint16_t>(ncDGX_TEXT_SIZE);
  r.buffer_length = static_cast<uint16_t>(sizeof lines);
  r.buffer = lines;
  std::memcpy(r.element, ncETX_BUILTIN_NAME, sizeof ncETX_BUILTIN_NAME - 1);
  message_text(list, &r);
  if (r.lines == 0) return false;
  auto line = [&](uint32_t i, char* out) {
    if (i < r.lines && i < kLines) {
      std::snprintf(out, ncDGX_TEXT_SIZE, "%.*s", static_cast<int>(ncDGX_TEXT_SIZE - 1),
                    lines + i * ncDGX_TEXT_SIZE);
    } else {
      out[0] = 0;
    }
  };
  const uint32_t first = record.par_id != 0 ? 0 : 1;
  if (record.par_id != 0) {
    line(0, texts[0]);
  } else {
    texts[0][0] = 0;
  }
  line(1 - first, texts[1]);
  line(2 - first, texts[2]);
  return true;
}

void DgxMotion_TimeText(const NcList* list, uint32_t seconds, uint32_t nanoseconds,
                        char (&out)[ncDGX_TIME_SIZE]) {
  out[0] = 0;
  DTStructure dt{};
  if (list->oz.DT_TO_DTStructure_fn == nullptr ||
      list->oz.DT_TO_DTStructure_fn(seconds, &dt) == nullptr) {
    return;
  }
  std::snprintf(out, sizeof out, "%04u-%02u-%02uT%02u:%02u:%02u.%06lu", unsigned{dt.year},
                unsigned{dt.month}, unsigned{dt.day}, unsigned{dt.hour}, unsigned{dt.minute},
                unsigned{dt.second}, static_cast<unsigned long>(nanoseconds / 1000));
}

DgxMotionState& dgx_motion_state() { return g_state; }

uint32_t DgxMotion_CreateXmlErrorAnswer(const NcErrRecord& record, const char* par_text,
                                        const char* error_text, const char* info_text,
                                        const char* acknowledged, const char* time, char* out) {
  const char* texts[3] = {par_text, error_text, info_text};
  size_t n[3];
  for (uint32_t i = 0; i < 3; ++i) n[i] = std::strlen(texts[i]);
  auto compose = [&](DgxXml& x) {
    x.raw("<DGX_Motion_ErrorList");
    x.attr("Name", "");
    x.raw("> <ErrorRecord");
    x.attr_f("ParID", "%u", unsigned{record.par_id});
    x.attr_f("Number", "%u", unsigned{record.error});
    x.attr("Text_ParID", texts[0], n[0]);
    x.attr("Text_Number", texts[1], n[1]);
    x.attr("Text_Info", texts[2], n[2]);
    x.attr("Acknowledged", acknowledged);
    x.attr("Time", time);
    x.raw(" /> </DGX_Motion_ErrorList>");
  };
  // Texts that would not fit are shortened, the longest (escaped) first,
  // by whole characters, so that the answer stays well-formed.
  for (;;) {
    DgxXml measure;
    compose(measure);
    if (measure.length() < ncDGX_RECORD_SIZE) break;
    uint32_t longest = 0;
    uint32_t longest_length = 0;
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t l = DgxXml::escaped_length(texts[i], n[i]);
      if (l > longest_length) {
        longest = i;
        longest_length = l;
      }
    }
    if (longest_length == 0) break;
    --n[longest];
  }
  DgxXml x(out, ncDGX_RECORD_SIZE);
  compose(x);
  return x.length() < ncDGX_RECORD_SIZE ? x.length() : ncDGX_RECORD_SIZE - 1;
}

void DgxMotionInit(NcList* list) {
  if (list == nullptr) return;
  g_state = DgxMotionState{};
  g_state.log_pending = 1;
  list->web_installer = reinterpret_cast<void*>(&DgxMotionIdleTaskInstall);
  list->web_sender = reinterpret_cast<void*>(&DgxMotionAction_SendMsg);
  if (nc_etx_install_builtin(list) != 0) list->man_error = ncERR_ETX_MEMORY;
  list->web_present = 1;
  create_trace_copy(list);
  if (list->oz.siosClockGetTime == nullptr) {
    set_init_error(ncDGX_ERR_OZ_FUNCTION, "DGX Motion: siosClockGetTime()",
                   "DGX Motion: OZ function missing");
  } else if (list->oz.DT_TO_DTStructure_fn == nullptr) {
    set_init_error(ncDGX_ERR_OZ_FUNCTION, "DGX Motion: DT_TO_DTStructure()",
                   "DGX Motion: OZ function missing");
  }
}

uint16_t dgx_motion_alloc(NcList* list, uint32_t* result) {
  for (uint32_t i = 0; list->depl != nullptr && i < list->depl_count; ++i) {
    if (DgxMotion_Axis(list->depl[i])) {
      *result = moviq::address_word(reinterpret_cast<const void*>(&DgxMotionAction_Frame));
      return 0;
    }
  }
  return ncERR_NO_OBJECT;
}

uint16_t DgxMotionAction_Frame(uint32_t ident, uint32_t action, void* request) {
  NcList* list = nullptr;
  if (get_p_nc_list(&list) != 0 || list == nullptr) return ncDGX_NO_NC_LIST;
  if (list->web_installer == nullptr || list->web_sender == nullptr) return ncDGX_NO_INSTALLER;
  if (request == nullptr) return ncDGX_NO_REQUEST;
  if (g_state.init_error == 0) {
    if (list->web_task.ident == 0) reinterpret_cast<Installer>(list->web_installer)();
    if (g_state.init_error == 0) {
      return reinterpret_cast<Sender>(list->web_sender)(ident, action, request);
    }
  }
  if (g_state.log_pending != 0) {
    g_state.log_pending = 0;
    for (const char* text : g_state.log_text) ER_write_string(ncEV_ERROR, 0, 1, 0, text);
  }
  auto* r = static_cast<uint8_t*>(request);
  clear_answer_fields(r);
  answer_at_once(list, ident, action, g_state.init_error, r);
  return 0;
}

uint16_t DgxMotionAction_SendMsg(uint32_t ident, uint32_t action, void* request) {
  NcList* list = nullptr;
  if (get_p_nc_list(&list) != 0 || list == nullptr) return ncDGX_NO_NC_LIST;
  if (request == nullptr) return ncDGX_NO_REQUEST;
  auto* r = static_cast<uint8_t*>(request);
  set_status(r, 1);
  clear_answer_fields(r);
  if (tracing(list)) trace_request(list, ident, ncDGX_TRACE_QUEUED, action, 0);
  const DgxMsg m{ncDGX_MSG_CODE, ident, action, moviq::address_word(request)};
  const uint16_t status = list->web_fifo != 0 ? RtkWriteFifo(list->web_fifo, &m, sizeof m)
                                              : static_cast<uint16_t>(RTK_ERR_NOT_FOUND);
  // A request that cannot be queued is answered as failed, never as done.
  if (status != 0) answer_at_once(list, ident, action, ncDGX_ERR_FIFO_WRITE, r);
  return status;
}

uint16_t DgxMotionIdleTaskInstall() {
  NcList* list = nullptr;
  if (get_p_nc_list(&list) != 0 || list == nullptr) return ncDGX_NO_NC_LIST;
  std::snprintf(list->web_task.name, sizeof list->web_task.name, "%s", ncDGX_TASK_NAME);
  RTK_IDENT ident = 0;
  if (RtkGetIdent(ncDGX_TASK_NAME, &ident) == 0) {
    const uint16_t s = RtkDeleteTask(ident);
    if (s != 0) {
      set_os_error(ncDGX_ERR_TASK_DELETE, "RtkDeleteTask", s, "Error deleting DGX Motion Task");
      return ncDGX_ERR_TASK_DELETE;
    }
  }
  list->web_task.ident = 0;
  if (RtkGetFifoIdent(ncDGX_FIFO_NAME, &ident) == 0) {
    const uint16_t s = RtkDeleteFifo(ident);
    if (s != 0) {
      set_os_error(ncDGX_ERR_FIFO_DELETE, "RtkDeleteFifo", s, "Error deleting DGX Motion Fifo");
      return ncDGX_ERR_FIFO_DELETE;
    }
  }
  list->web_fifo = 0;
  uint16_t s = RtkCreateFifo(ncDGX_FIFO_NAME, ncDGX_FIFO_SIZE, 0, &ident);
  if (s != 0) {
    set_os_error(ncDGX_ERR_FIFO_CREATE, "RtkCreateFifo", s, "Error creating DGX Motion Fifo");
    return ncDGX_ERR_FIFO_CREATE;
  }
  list->web_fifo = ident;
  s = RtkCreateTask(ncDGX_TASK_NAME, ncDGX_TASK_PRIORITY, ncDGX_TASK_STACK, ncDGX_TASK_STACK, 0,
                    &DgxMotionIdleTask, list, &ident);
  if (s != 0) {
    set_os_error(ncDGX_ERR_TASK_CREATE, "RtkCreateTask", s, "Error creating DGX Motion Task");
    return ncDGX_ERR_TASK_CREATE;
  }
  list->web_task.ident = ident;
  return 0;
}

void DgxMotionIdleTask(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  for (;;) {
    DgxMsg m{};
    const uint16_t s = RtkReadFifo(list->web_fifo, &m, sizeof m, kNoTimeout);
    if (s == RTK_ERR_DELETED || s == RTK_ERR_NOT_FOUND) return;
    if (s != 0 || m.code != ncDGX_MSG_CODE) continue;
    auto* request = moviq::address_from_word<uint8_t>(m.request);
    if (request != nullptr) DgxMotionAction_Execute(list, m.ident, m.action, request);
  }
}

void DgxMotionAction_Execute(NcList* list, uint32_t ident, uint32_t action, uint8_t* request) {
  DgxMotionState& s = g_state;
  s.error = list->empty_error;
  const bool release = (action & ncDGX_RELEASE) != 0;
  DgxAnswerSlot* answer = nullptr;
  uint16_t e = 0;
  switch (action & ~ncDGX_RELEASE) {
    case dgxCREATE_NC_OBJ_LIST:
      e = DgxMotionAction_CreateNcObjList(list, s, ident, true, release, &answer);
      break;
    case dgxGET_NC_OBJ_LIST:
      e = DgxMotionAction_CreateNcObjList(list, s, ident, false, release, &answer);
      break;
    case dgxAXIS_INFO: e = DgxMotionAction_CreateAxisInfo(list, s, ident, release, &answer); break;
    case dgxBASIC_INFO: e = DgxMotionAction_GetBasicInfo(list, s, ident, release, &answer); break;
    case dgxERROR_INFO:
      e = DgxMotionAction_CreateErrorInfo(list, s, ident, release, &answer);
      break;
    case dgxDEFINE_EXIT_FUNCTION:
      e = DgxMotionAction_DefineExitFunction(list, ident, release, request);
      break;
    case dgxSAVE_NET_TRACE: e = DgxMotionAction_SaveNetTrace(list, ident, release, &s.error); break;
    case dgxSTART_PAR_TRACE: e = DgxMotionAction_StartParTrace(list, s, ident, release); break;
    case dgxSTOP_PAR_TRACE: e = DgxMotionAction_StopParTrace(list, ident, release); break;
    case dgxPAR_TRACE_INFO:
      e = DgxMotionAction_GetParTraceInfo(list, s, ident, release, &answer);
      break;
    case dgxCREATE_PAR_TRACE_CONFIG:
      e = DgxMotionAction_CreateParTraceConfig(list, ident, release, request, &s.error);
      break;
    case dgxLOAD_PAR_TRACE_CONFIG:
      e = DgxMotionAction_LoadParTraceConfig(list, s, ident, release, request, &s.error);
      break;
    default: e = ncDGX_ERR_ACTION_ID;
  }
  s.error.error = e;
  if (e == 0) {
    if (answer != nullptr) {
      put_word(request, ncDGX_REQ_ANSWER, moviq::address_word(answer->text));
      put_word(request, ncDGX_REQ_ANSWER_LENGTH, answer->length);
    }
    if (tracing(list)) trace_request(list, ident, ncDGX_TRACE_DONE, action, 0);
    set_status(request, 0);
    return;
  }
  trace_failure(list, ident, action, s.error);
  answer_error(list, action, s.error, true, s.error_answer, request);
}

}  // namespace man
