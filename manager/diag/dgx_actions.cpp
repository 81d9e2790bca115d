// The web diagnostics' actions on the manager (see dgx_actions.h).
#include "dgx_actions.h"

#include <cstddef>
#include <cstring>

#include "dgx_answers.h"
#include "dgx_input.h"
#include "dgx_xml.h"
#include "nc_action.h"
#include "nc_datmod.h"
#include "nc_module.h"
#include "nc_mtc.h"
#include "oz/memory.h"
#include "nc_net_trace_save.h"
#include "nc_parval.h"
#include "oz/websvc.h"
#include "text_utils.h"

namespace man {

uint16_t DgxMotionAction_DefineExitFunction(NcList* list, uint32_t ident, bool release,
                                            const uint8_t* request) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  if (release) return 0;
  list->web_exit_fn = nullptr;
  list->web_exit_arg = 0;
  DgxInputAttr attrs[2];
  attrs[0].name = "PtrFunction";
  attrs[1].name = "PtrFunctionPar";
  const uint16_t e = DgxMotion_ReadInput(request, "DGX_Motion_DefineExitFunction", attrs, 2);
  if (e != 0) return e;
  const uint32_t address = attrs[0].given && !attrs[0].too_long ? nc_text_to_ulong(attrs[0].value) : 0;
  const WebSvcExitFunction function = WebSvcExitFunctionOf(address);
  if (function == nullptr) return ncDGX_ERR_EXIT_FUNCTION;
  const uint32_t argument = attrs[1].given && !attrs[1].too_long ? nc_text_to_ulong(attrs[1].value) : 0;
  if (argument == 0) return ncDGX_ERR_EXIT_ARG;
  list->web_exit_fn = reinterpret_cast<void*>(function);
  list->web_exit_arg = argument;
  return 0;
}

uint16_t DgxMotionAction_SaveNetTrace(NcList* list, uint32_t ident, bool release,
                                      NcErrRecord* error) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  if (release) return 0;
  // A save request of its own, so that the application's stays as it is.
  ncNET_GLOBAL request{};
  const auto* global = static_cast<const ncNET_GLOBAL*>(list->net_global);
  if (global != nullptr) request.trace_state = global->trace_state;
  request.save_kind = 0;
  request.save_format = 0;
  char name[sizeof request.save_name] = {};
  // "DDhhmmss_h": a '$' is no character of a module name, so the suffix
  // takes '_' in its place (as the trace's generated names do).
  nc_ZkModDefaultNameDateTimeKey(name, sizeof name, "_h");
  std::memcpy(request.save_name, name, sizeof name);
  NcObjRecord object{};
  object.user = &request;
  NcErrRecord e{};
  if (rzt_cmd_save_network_trace(list, &object, &e) == 0) return 0;
  *error = e;
  return e.error != 0 ? e.error : ncDGX_ERR_ACTION_ID;
}

namespace {

// The trace object's action that starts its trace and saves the data at
// its end.
constexpr uint16_t kActionStartAndSave = 601;

NcObjRecord* trace_record(const NcList* list) {
  if (list->trace_user2 == nullptr) return nullptr;
  return static_cast<NcMultiAxTraceObj*>(list->trace_user2)->head.nc_obj;
}

}  // namespace

uint16_t DgxMotionAction_StartParTrace(NcList* list, const DgxMotionState& s, uint32_t ident,
                                       bool release) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  if (release) return 0;
  if (s.trace_module[0] == 0) return ncDGX_ERR_NO_TRACE_CONFIG;
  NcObjRecord* record = trace_record(list);
  if (record == nullptr) return ncDGX_ERR_NC_ACTION;
  if (dgx_trace_status(list) != 0) {
    return list->mtrace_owner == record->channel + 1 ? ncDGX_ERR_OWN_TRACE : ncDGX_ERR_APP_TRACE;
  }
  static_cast<NcMultiAxTraceObj*>(list->trace_user2)->save_kind = -1;
  return DgxMotion_ncaction_hw(record, ncSUBJECT_TRACE, kActionStartAndSave) == 0
             ? 0
             : ncDGX_ERR_NC_ACTION;
}

static_assert(sizeof(DgxMotionState::trace_config) == ncMTC_CONFIG_SIZE);
static_assert(sizeof(NcMultiAxTraceObj::config) == ncMTC_CONFIG_SIZE);
static_assert(offsetof(NcMultiAxTraceObj, config) == ncMTC_CONFIG_AT);

namespace {

// "ZkModName": given, not empty, at most 10 characters.
uint16_t module_name_error(const DgxInputAttr& module) {
  if (!module.given || module.value[0] == 0) {
    return module.too_long ? ncDGX_ERR_NAME_LONG : ncDGX_ERR_NAME_MISSING;
  }
  return std::strlen(module.value) > ncDGX_MODULE_NAME_MAX ? ncDGX_ERR_NAME_LONG : 0;
}

}  // namespace

uint16_t DgxMotionAction_CreateParTraceConfig(NcList* list, uint32_t ident, bool release,
                                              const uint8_t* request, NcErrRecord* error) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  if (release) return 0;
  DgxInputAttr attrs[4];
  attrs[0].name = "FileName";
  attrs[1].name = "ZkModName";
  attrs[2].name = "DataLen";
  attrs[3].name = "DataAddress";
  uint16_t e = DgxMotion_ReadInput(request, "DGX_Motion_CreateParTraceConfig", attrs, 4);
  if (e != 0) return e;
  const DgxInputAttr& file_name = attrs[0];
  const DgxInputAttr& module = attrs[1];
  if (!file_name.given || file_name.too_long) return ncDGX_ERR_FILE_NAME;
  e = module_name_error(module);
  if (e != 0) return e;
  const uint32_t length = attrs[2].given && !attrs[2].too_long ? nc_text_to_ulong(attrs[2].value) : 0;
  if (length == 0) return ncDGX_ERR_DATA_LENGTH;
  const uint32_t address = attrs[3].given && !attrs[3].too_long ? nc_text_to_ulong(attrs[3].value) : 0;
  uint32_t available = 0;
  if (address == 0 || WebSvcBufferOf(address, &available) == 0) return ncDGX_ERR_DATA_ADDRESS;
  if (length > available) return ncDGX_ERR_DATA_LENGTH;
  const auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(address));

  NcXmlState state{};
  e = init_xml_mtc(text, length, &state);
  if (e != 0) return e;
  const char* behind = nc_xmlElAct_PtrAfterLineEnd(&state);
  if (behind == nullptr) return ncERR_MTC_ELEMENTS;
  const auto head = static_cast<uint32_t>(behind - text);
  auto element = [&](DgxXml& x) {
    x.raw(" <FileDescription");
    x.attr("Name", file_name.value);
    x.raw(" />");
  };
  DgxXml measure;
  element(measure);
  const uint32_t total = length + measure.length();
  void* memory = nullptr;
  if (SM_malloc(1, total + 1, &memory) != 0 || memory == nullptr) return ncDGX_ERR_MEM_ALLOC;
  auto* out = static_cast<char*>(memory);
  std::memcpy(out, text, head);
  DgxXml x(out + head, measure.length() + 1);
  element(x);
  std::memcpy(out + head + measure.length(), behind, length - head);

  NcDatObjRequest r{};
  std::memcpy(r.name, module.value, std::strlen(module.value));
  r.type = ncMTC_MODULE_TYPE;
  r.header_attribute = ncDATMOD_ATTRIBUTE;
  r.length = total;
  r.data = out;
  NcErrRecord result{};
  e = rzt_cmd_create_datmo(list, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&r)), nullptr,
                           &result);
  const uint16_t freed = SM_free(1, memory, total + 1);
  if (e != 0) {
    *error = result;
    return result.error != 0 ? result.error : ncDGX_ERR_ACTION_ID;
  }
  return freed != 0 ? ncDGX_ERR_MEM_FREE : 0;
}

uint16_t DgxMotionAction_LoadParTraceConfig(NcList* list, DgxMotionState& s, uint32_t ident,
                                            bool release, const uint8_t* request,
                                            NcErrRecord* error) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  if (release) return 0;
  DgxInputAttr module;
  module.name = "ZkModName";
  uint16_t e = DgxMotion_ReadInput(request, "DGX_Motion_LoadParTraceConfig", &module, 1);
  if (e != 0) return e;
  e = module_name_error(module);
  if (e != 0) return e;
  auto* t = static_cast<NcMultiAxTraceObj*>(list->trace_user2);
  if (t == nullptr) return ncDGX_ERR_NC_ACTION;
  // Recording (21: the slot is held by the application's trace, which
  // leaves this configuration free).
  if (t->trace_state > 1 && t->trace_state != 21) return ncDGX_ERR_OWN_TRACE;
  NcErrRecord found{};
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  NcModProperties properties{};
  if (search_nc_mod(&list->oz, module.value, ncMTC_MODULE_TYPE, &found, 2, &data, &length,
                    &properties) != 0) {
    *error = NcErrRecord{0, static_cast<uint16_t>(ncERR_DATMOD_NOT_FOUND + found.error), found.info};
    return error->error;
  }
  NcErrRecord result{};
  if (read_xml_mtc_mutrc(list, reinterpret_cast<const char*>(data), length, s.trace_config,
                         &result) != 0) {
    *error = result;
    return result.error;
  }
  std::memcpy(t->config, s.trace_config, sizeof t->config);
  std::memset(s.trace_module, 0, sizeof s.trace_module);
  std::memcpy(s.trace_module, module.value, std::strlen(module.value));
  return 0;
}

uint16_t DgxMotionAction_StopParTrace(NcList* list, uint32_t ident, bool release) {
  if (ident != 0) return ncDGX_ERR_IDENT_NOT_ZERO;
  if (release) return 0;
  NcObjRecord* record = trace_record(list);
  if (record == nullptr) return ncDGX_ERR_NC_ACTION;
  return DgxMotion_ncaction_hw(record, ncSUBJECT_TRACE, ncACTION_STOP) == 0 ? 0 : ncDGX_ERR_NC_ACTION;
}

}  // namespace man
