// Reading the deployment tables: the modules, counting and reading their
// objects, the manager's own attributes and the logger entries.
#include "nc_deployment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_data_module.h"
#include "nc_errors.h"
#include "nc_module.h"
#include "oz/logger.h"
#include "oz/modstore.h"
#include "oz/pv.h"
#include "text_utils.h"

namespace man {

namespace {

constexpr uint32_t kTextSize = 80;  // texts of the table in logger entries (cut)

void log_error(const char* text, uint32_t info = 0) {
  ER_write_string(ncEV_ERROR, info, ncSEV_ERROR, 0, text);
}

bool is_name(const char* name, int32_t length, const char* wanted) {
  return length > 0 && text_string_compare(name, wanted, static_cast<uint32_t>(length)) == 0;
}

// The modules of the deployment: NC data modules of kind 28 owned by the
// motion package or the CNC; of sub-kind 128 only unless the CNC is present.
struct DeplModuleCursor {
  uint32_t index = 0;
  MO_HANDLE handle = 0;
};

bool next_depl_module(const NcCfgSummary* s, DeplModuleCursor* c, NcModProperties* module,
                      uint8_t* owner) {
  const uint8_t sub_kind = s->cnc_present != 0 ? 0 : ncMOD_SUB_KIND_MOTION;
  while (search_next_nc_mod(&s->oz, ncMOD_KIND_DEPLOYMENT, sub_kind, &c->index, &c->handle,
                            module) == 0) {
    void* header = nullptr;
    uint32_t length = 0;
    if (MO_read(module->name, 0, &header, &length) != 0 || header == nullptr ||
        length < ncMOD_INFO + 2) {
      continue;
    }
    const uint8_t o = static_cast<const uint8_t*>(header)[ncMOD_INFO + 1];
    if (o == ncMOD_SUB_KIND_MOTION || o == ncMOD_SUB_KIND_CNC) {
      *owner = o;
      return true;
    }
  }
  return false;
}

// The next child element of the root: 1 an "NcObject" is open (name and
// length given), 0 the root ends, -1 after logging the element and the table.
int next_object_element(NcXmlState* state, uint32_t element, const char* module_name) {
  const char* name = nullptr;
  const int32_t n = nc_xmlElOpenNext(state, &name);
  if (n == 0) return 0;
  if (n < 0) {
    log_error("Error nc_xmlElOpenNext");
  } else if (!is_name(name, n, ncDEPL_OBJECT)) {
    write_log_depl_objele(name, static_cast<uint32_t>(n));
    log_error("Element name not 'NcObject'");
  } else {
    return 1;
  }
  write_log_depl_objnr_and_mod(element, module_name);
  return -1;
}

// Closes the element just read: true, or false after logging.
bool close_object_element(NcXmlState* state, uint32_t element, const char* module_name) {
  if (nc_xmlElClose(state) == 0) return true;
  log_error("Error nc_xmlElClose");
  write_log_depl_objnr_and_mod(element, module_name);
  return false;
}

bool is_map_table(const char* module_name) {
  char upper[sizeof(NcModProperties::name)];
  text_string_copy(module_name, upper, static_cast<uint32_t>(std::strlen(module_name)),
                   sizeof upper);
  nc_strupr(upper);
  return std::strcmp(upper, ncDEPL_MOTION_TABLE) == 0 || std::strcmp(upper, ncDEPL_CNC_TABLE) == 0;
}

bool same_text(const NcDeplText& a, const NcDeplText& b) {
  return nc_xml_txt_compare({a.text, a.length}, {b.text, b.length}) == 0;
}

}  // namespace

void write_log_depl_objnr_and_mod(uint32_t element, const char* module_name) {
  if (element != 0) log_error("NC object number (see info)", element);
  char text[kTextSize];
  std::snprintf(text, sizeof text, "NC Mapping table: %s",
                module_name != nullptr ? module_name : "");
  log_error(text);
}

void write_log_depl_objele(const char* text, uint32_t length) {
  char buffer[kTextSize];
  text_string_copy(text, buffer, length, sizeof buffer);
  log_error(buffer);
}

void write_log_if_not_in_nccfg(const char* if_name, uint32_t length, uint16_t if_type) {
  write_log_depl_objele(if_name, length);
  char text[kTextSize];
  switch (if_type) {
    case ncIF_CAN: std::snprintf(text, sizeof text, "IF Type: CAN"); break;
    case ncIF_POWERLINK: std::snprintf(text, sizeof text, "IF Type: Powerlink"); break;
    case ncIF_KPD: std::snprintf(text, sizeof text, "IF Type: KPD"); break;
    default: std::snprintf(text, sizeof text, "IF Type: %u (invalid ?)", unsigned{if_type}); break;
  }
  log_error(text);
  log_error("IF not in NC configuration");
}

void write_log_nodenr_error(uint16_t node, const char* what) {
  char text[kTextSize];
  std::snprintf(text, sizeof text, "%u", unsigned{node});
  log_error(text);
  std::snprintf(text, sizeof text, "NodeNr %s(see info)", what);
  log_error(text, node);
}

uint16_t init_xml_nc_obj_depl(NcXmlState* reader, NcXmlState** state, const char* module_name) {
  if (state != nullptr) *state = nullptr;
  void* data = nullptr;
  uint32_t length = 0;
  const uint16_t status = MO_read(module_name, ncDEPL_SECTION, &data, &length);
  if (status != 0) {
    log_error("MO_read(DeplSection)", status);
    return 1;
  }
  if (data == nullptr || length == 0) {
    log_error("DeplSection empty");
    return 1;
  }
  NcXmlState* s = nc_xmlMemOpen(static_cast<const char*>(data), length, reader, sizeof(NcXmlState));
  if (s == nullptr) {
    log_error("Error nc_xmlMemOpen");
    return 1;
  }
  const char* name = nullptr;
  const int32_t n = nc_xmlElOpenNext(s, &name);
  if (n <= 0) {
    log_error("Error first nc_xmlElOpenNext");
    return 1;
  }
  if (!is_name(name, n, ncDEPL_ROOT)) {
    log_error("First elem. not 'NcDeployment'");
    return 1;
  }
  if (state != nullptr) *state = s;
  return 0;
}

int32_t count_nc_obj_depl(NcCfgSummary* summary) {
  if (summary == nullptr) return -1;
  int32_t total = 0;
  DeplModuleCursor cursor;
  NcModProperties module;
  uint8_t owner = 0;
  while (next_depl_module(summary, &cursor, &module, &owner)) {
    NcXmlState reader;
    NcXmlState* state = nullptr;
    if (init_xml_nc_obj_depl(&reader, &state, module.name) != 0) {
      write_log_depl_objnr_and_mod(0, module.name);
      return -1;
    }
    for (uint32_t element = 1;; ++element) {
      const int r = next_object_element(state, element, module.name);
      if (r == 0) break;
      if (r < 0 || !close_object_element(state, element, module.name)) return -1;
      ++total;
    }
  }
  return total;
}

void nc_depl_own_nodes(const NcCfgSummary* summary, NcDeplOwnNodes* own) {
  if (own == nullptr) return;
  std::memset(own, 0, sizeof *own);
  if (summary == nullptr) return;
  const NcCfgIfSummary& i = summary->interfaces;
  const struct {
    const uint8_t* table;
    uint8_t count;
    const NcCfgIfLayout* layout;
  } kinds[3] = {{i.can_table, i.can_count, &ncCFG_CAN_IF},
                {i.plk_table, i.plk_count, &ncCFG_PLK_IF},
                {i.kpd_table, i.kpd_count, &ncCFG_KPD_IF}};
  for (uint32_t k = 0; k < 3; ++k) {
    for (uint32_t n = 0; kinds[k].table != nullptr && n < kinds[k].count; ++n) {
      own->count[k][n] =
          nc_cfg_if_node_count(kinds[k].table + n * kinds[k].layout->record_size, *kinds[k].layout);
    }
  }
}

uint16_t read_nc_depl(NcCfgSummary* summary) {
  if (summary == nullptr) return 1;
  const uint32_t room = summary->depl_count;
  summary->depl_count = 0;
  if (room > 0 && summary->depl == nullptr) return 1;
  NcDeplOwnNodes own;
  nc_depl_own_nodes(summary, &own);
  uint32_t elements = 0;
  DeplModuleCursor cursor;
  NcModProperties module;
  uint8_t owner = 0;
  while (next_depl_module(summary, &cursor, &module, &owner)) {
    NcXmlState reader;
    NcXmlState* state = nullptr;
    if (init_xml_nc_obj_depl(&reader, &state, module.name) != 0) {
      write_log_depl_objnr_and_mod(0, module.name);
      return 1;
    }
    const bool map_table = is_map_table(module.name);
    for (uint32_t element = 1;; ++element) {
      const int r = next_object_element(state, element, module.name);
      if (r == 0) break;
      if (r < 0) return 1;
      // The records were counted before; a table that grew since is not
      // read past the room made for it.
      if (elements >= room) {
        log_error("CntNcObjDepl exceeded", room);
        write_log_depl_objnr_and_mod(element, module.name);
        return 1;
      }
      NcDeplRecord* record = &summary->depl[summary->depl_count];
      if (read_nc_depl_rec(state, summary, record, summary->depl_count, owner, &own) != 0) {
        write_log_depl_objnr_and_mod(element, module.name);
        return 1;
      }
      if (!close_object_element(state, element, module.name)) return 1;
      ++elements;
      if (!nc_depl_text_given(record->name)) continue;  // dropped
      if (summary->simulation_target != 0 && record->sim_given == 0 &&
          (record->obj_type == ncAXIS || record->obj_type == ncV_AXIS)) {
        record->sim_kind = ncSIM_STANDARD;
        record->sim_given = ncDEPL_SIM_BY_TARGET;
      }
      if (map_table) record->from_map_table = 1;
      ++summary->depl_count;
    }
  }
  return 0;
}

void get_nc_depl_rec_PV(NcCfgSummary* summary, NcDeplRecord* record) {
  if (summary == nullptr || record == nullptr || summary->cfg == nullptr) return;
  if (summary->cfg[ncCFG_APP_VARIABLES] != 1) return;
  if (record->obj_type != ncAXIS && record->obj_type != ncV_AXIS) return;
  if (!nc_depl_text_given(record->name)) return;
  // A name that does not fit is not looked up: a cut name could find
  // another variable.
  char name[kTextSize];
  if (record->name.length >= sizeof name) return;
  copy_nc_xml_text_to_string({record->name.text, record->name.length}, name, sizeof name);
  void* address = nullptr;
  uint32_t size = 0;
  uint32_t dimension = 0;
  if (PVx_access(name, &address, &size, &dimension) != 0 || address == nullptr) return;
  if (dimension != 1 || size != ncAXIS_STRUCT_SIZE) return;
  record->app_variable = address;
  if (record->obj_type == ncAXIS) {
    ++summary->app_var_axes;
  } else {
    ++summary->app_var_vaxes;
  }
}

uint16_t search_next_ncobj_typ_depl_rec(const NcList* list, uint16_t type, uint32_t* cursor,
                                        NcDeplRecord** record) {
  if (record != nullptr) *record = nullptr;
  if (list == nullptr || cursor == nullptr || list->depl == nullptr) return 1;
  for (uint32_t i = *cursor; i < list->depl_count; ++i) {
    if (list->depl[i].obj_type == type) {
      *cursor = i + 1;
      if (record != nullptr) *record = &list->depl[i];
      return 0;
    }
  }
  *cursor = list->depl_count;
  return 1;
}

void setDefaultNetworkInitPar(NcNetworkInitPar* parameters) {
  if (parameters == nullptr) return;
  *parameters = NcNetworkInitPar{};
  parameters->basis_off = 0;
  parameters->automatic_off = 1;
}

uint16_t read_NetworkInit(NcNetworkInitPar* parameters, const NcDeplRecord* record) {
  NcNetworkInitPar local;
  NcNetworkInitPar& p = parameters != nullptr ? *parameters : local;
  setDefaultNetworkInitPar(&p);
  if (record == nullptr) return ncERR_NETINIT_AXIS;
  const uint16_t error =
      record->obj_type == ncMANAGER ? ncERR_NETINIT_MANAGER : ncERR_NETINIT_AXIS;
  if (!nc_depl_text_given(record->network_init)) return error;
  // -1: the text leaves the byte as the default has it.
  static constexpr struct {
    const char* text;
    int8_t basis_off;
    int8_t automatic_off;
  } kTexts[] = {
      {"BasisInitOff", 1, -1},
      {"BasisInitOn", 0, -1},
      {"AutomaticInitOff", -1, 1},
      {"AutomaticInitOn", -1, 0},
      {"BasisInitOff,AutomaticInitOff", 1, 1},
      {"BasisInitOff,AutomaticInitOn", 1, 0},
      {"BasisInitOn,AutomaticInitOff", 0, 1},
      {"BasisInitOn,AutomaticInitOn", 0, 0},
  };
  for (const auto& t : kTexts) {
    if (text_string_compare(record->network_init.text, t.text, record->network_init.length) != 0)
      continue;
    if (t.basis_off >= 0) p.basis_off = static_cast<uint8_t>(t.basis_off);
    if (t.automatic_off >= 0) p.automatic_off = static_cast<uint8_t>(t.automatic_off);
    return 0;
  }
  return error;
}

uint16_t read_depl_nc_man_attr(NcList* list) {
  if (list == nullptr) return 1;
  auto fail = [list](uint16_t error) {
    list->man_error = error;
    list->man_error_info = 0;
    return uint16_t{1};
  };
  bool have_ctrl = false;
  const NcDeplRecord* net_init = nullptr;
  uint32_t cursor = 0;
  NcDeplRecord* r = nullptr;
  while (search_next_ncobj_typ_depl_rec(list, ncMANAGER, &cursor, &r) == 0) {
    if (nc_depl_text_given(r->mod_pos)) {
      char text[kTextSize];
      copy_nc_xml_text_to_string({r->mod_pos.text, r->mod_pos.length}, text, sizeof text);
      const auto value = static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
      if (have_ctrl && value != list->man_ctrl) return fail(ncERR_DEPL_MANCTRL_TWICE);
      list->man_ctrl = value;
      have_ctrl = true;
    }
    if (nc_depl_text_given(r->network_init)) {
      if (net_init != nullptr) {
        if (!same_text(net_init->network_init, r->network_init))
          return fail(ncERR_DEPL_NETINIT_TWICE);
        continue;
      }
      const uint16_t e = read_NetworkInit(&list->network_init, r);
      if (e != 0) return fail(e);
      list->network_init.flags = ncNETINIT_GLOBAL;
      net_init = r;
    }
  }
  return 0;
}

}  // namespace man
