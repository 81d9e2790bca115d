// The list build (see nc_list.h).
#include "nc_list.h"

#include <cstdio>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "nc_action.h"
#include "nc_deployment.h"
#include "nc_err_rec.h"
#include "nc_errors.h"
#include "nc_safety.h"
#include "oz/logger.h"
#include "oz/memory.h"
#include "oz_binding.h"
#include "text_utils.h"

namespace man {

namespace {

constexpr uint32_t kTraceObjUserSize = sizeof(NcMultiAxTraceObj);
constexpr uint32_t kNetGlobalBlock = sizeof(ncNET_GLOBAL) + ncNET_GLOBAL_SAVE_AREA;
constexpr uint16_t kOverride100 = 10000;  // 100.00 %
constexpr uint16_t kAxisValue1004 = 34;
constexpr uint16_t kRequestAnswerStart = 0xFFFE;
constexpr uint8_t kChannelMaskAxis = 128;
constexpr uint8_t kChannelMaskVAxis = 64;
constexpr uint8_t kOwnerCnc = 144;
constexpr uint8_t kNetInitModeNone = 3;
constexpr uint8_t kNetInitMode2 = 2;
constexpr uint16_t kNetInitBasisOn = 0x0001;      // module NetworkInit flag: byte 0 clear
constexpr uint16_t kNetInitAutomaticOn = 0x0002;  // byte 1 clear
constexpr uint8_t kKpdIfKind = 129;
constexpr uint8_t kPlkIfKind = 1;
constexpr uint32_t kKpdNodesMax = 253;
constexpr NcAxisStartPair kAxisPairs{20, 1, {}};
constexpr NcAxisStartPair kVAxisPairs{10, 0, {}};
// Object data record of an axis or virtual axis: the fields the list build sets.
constexpr uint32_t kDataPeriod = 0;       // u32 from the units text
constexpr uint32_t kDataFactor = 4;       // u32 from the units text
constexpr uint32_t kDataByte35 = 35;      // 1
constexpr uint32_t kDataAutoErrRead = 40;  // NcManCtrl bit 0x200
constexpr uint32_t kDataAutoOverride = 41;  // NcManCtrl bit 0x1000
constexpr uint32_t kDataRequestCopy = 44;  // 44-byte latched request record
constexpr uint32_t kDataWord136 = 136;     // 0xFFFFFFFF
// Area 9: w at its byte 8.
constexpr uint32_t kArea9Width = 8;
constexpr uint32_t kArea9Ptr10 = 10;
constexpr uint32_t kArea9Ptr14 = 14;
// Directory entry kinds.
constexpr uint8_t kDirIfOwn = 1;
constexpr uint8_t kDirInfo = 7;
constexpr uint8_t kDirNode = 6;
constexpr uint8_t kDirNodeInfo2 = 8;
constexpr uint32_t kNodeIdGeneral = 253;
constexpr uint32_t kNodeId1282 = 1282;
constexpr uint32_t kNodeId2410 = 2410;
constexpr uint32_t kNodeIdInfo = 6000;
constexpr uint32_t kNodeIdInfo1 = 6254;
constexpr uint32_t kNodeIdInfo2 = 6508;

constexpr uint32_t round4(uint32_t v) { return (v + 3u) & ~3u; }

// The interface tables of the configuration in their order (CAN, POWERLINK,
// drive over I/O) with the interface kind of each.
struct IfTableRef {
  const NcCfgIfLayout* layout;
  const uint8_t* records;
  uint32_t count;
  uint16_t if_type;  // NcInterfaceType
};

void if_tables(const NcCfgSummary* s, IfTableRef (&t)[3]) {
  t[0] = {&ncCFG_CAN_IF, s->interfaces.can_table, s->interfaces.can_count, ncIF_CAN};
  t[1] = {&ncCFG_PLK_IF, s->interfaces.plk_table, s->interfaces.plk_count, ncIF_POWERLINK};
  t[2] = {&ncCFG_KPD_IF, s->interfaces.kpd_table, s->interfaces.kpd_count, ncIF_KPD};
}

const uint8_t* if_record(const IfTableRef& t, uint32_t i) {
  return t.records + i * t.layout->record_size;
}

// Node count of a drive-over-I/O interface: numbers up to the first 0, at
// most 253.
uint32_t kpd_node_count(const uint8_t* record) {
  uint32_t n = 0;
  const uint32_t max = nc_cfg_if_node_count(record, ncCFG_KPD_IF);
  while (n < max && n < kKpdNodesMax && nc_cfg_if_node(record, ncCFG_KPD_IF, n) != 0) ++n;
  return n;
}

uint32_t kpd_nodes_total(const NcCfgSummary* s) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < s->interfaces.kpd_count; ++i) {
    n += kpd_node_count(s->interfaces.kpd_table + i * ncCFG_KPD_IF.record_size);
  }
  return n;
}

uint32_t kpd_broadcast_total(const NcCfgSummary* s) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < s->interfaces.kpd_count; ++i) {
    const uint8_t* r = s->interfaces.kpd_table + i * ncCFG_KPD_IF.record_size;
    n += round4(moviq::get_u16le(r + ncCFG_KPD_BROADCAST_SIZE));
  }
  return n;
}

uint32_t area9_size(const uint8_t* cfg) {
  uint32_t w = moviq::get_u16le(cfg + ncCFG_AREA9_SIZE);
  if (w < ncCFG_AREA9_MIN) w = ncCFG_AREA9_MIN;
  return (2 * w + 21) & ~3u;
}

// Bytes of the user structures and data records: per module six axis
// structures with their data records and three module objects with theirs,
// less the structures given as application variables, then the trace block
// and the network-global object with its save area.
uint32_t object_data_size(const NcCfgSummary* s) {
  const uint32_t n = s->module_count;
  const uint32_t axis = uint32_t{ncAXIS_STRUCT_SIZE} + ncAXIS_DATA_SIZE;
  const uint32_t module_obj = uint32_t{ncMODULE_OBJ_SIZE} + ncMODULE_OBJ_DATA_SIZE;
  uint32_t size = n * (6 * axis + 3 * module_obj);
  const uint32_t app_axes = s->app_var_axes + s->app_var_vaxes;
  size -= (app_axes <= 6 * n ? app_axes : 6 * n) * ncAXIS_STRUCT_SIZE;
  const uint32_t app_modules = s->app_var_modules <= 3 * n ? s->app_var_modules : 3 * n;
  size -= app_modules * ncMODULE_OBJ_SIZE;
  return size + ncTRACE_OBJ_BLOCK + kNetGlobalBlock;
}

void dir_entry(uint8_t*& e, uint32_t id, uint8_t if_kind, uint8_t if_index, uint8_t node,
               uint8_t kind) {
  std::memset(e, 0, ncDIR_ENTRY_SIZE);
  moviq::put_u32le(e + ncDIR_E_ID, id);
  e[ncDIR_E_IF_KIND] = if_kind;
  e[ncDIR_E_IF_INDEX] = if_index;
  e[ncDIR_E_NODE] = node;
  e[ncDIR_E_KIND] = kind;
  e += ncDIR_ENTRY_SIZE;
}

uint8_t dir_if_kind(uint16_t if_type) {
  return if_type == ncIF_KPD ? kKpdIfKind : if_type == ncIF_POWERLINK ? kPlkIfKind : 0;
}

uint32_t trace_id_base(uint16_t if_type, uint32_t if_index) {
  const uint32_t kind = if_type == ncIF_KPD ? ncTRID_KPD_BASE
                        : if_type == ncIF_POWERLINK ? ncTRID_PLK_BASE
                                                    : 0;
  return kind + ncTRID_IF_STEP * if_index;
}

// The fifteen identifiers of a module and its twelve directory entries.
void module_trace_ids(NcModRecord* m, uint32_t base, uint8_t*& e) {
  const uint32_t node = m->node;
  uint32_t* id = m->trace_ids;
  id[ncTRID_MANAGER] = ncTRID_MANAGER_ID;
  id[ncTRID_IF_INFO] = base + kNodeIdInfo;
  id[ncTRID_IF_OWN] = base + ncTRID_IF_OWN_OFFSET;
  id[ncTRID_NODE] = base + kNodeIdGeneral + node;
  for (uint32_t k = 0; k < 4; ++k) {
    id[ncTRID_1282 + k] = base + 4 * node + kNodeId1282 + k;
    id[ncTRID_2410 + k] = base + 4 * node + kNodeId2410 + k;
  }
  id[ncTRID_INFO] = base + kNodeIdInfo + node;
  id[ncTRID_MAN_ERROR] = base + kNodeIdInfo1 + node;
  id[ncTRID_INFO_2] = base + kNodeIdInfo2 + node;
  m->trace_id_base = base;

  const uint8_t kind = dir_if_kind(static_cast<uint16_t>(m->if_code - ncIF_CODE_BASE));
  const uint8_t n8 = m->node;
  for (uint32_t k = 0; k < 4; ++k) {
    dir_entry(e, id[ncTRID_1282 + k], kind, m->if_index, n8, static_cast<uint8_t>(2 + k));
  }
  for (uint32_t k = 0; k < 4; ++k) {
    dir_entry(e, id[ncTRID_2410 + k], kind, m->if_index, n8, static_cast<uint8_t>(2 + k));
  }
  dir_entry(e, id[ncTRID_NODE], kind, m->if_index, n8, kDirNode);
  dir_entry(e, id[ncTRID_INFO], kind, m->if_index, n8, kDirInfo);
  dir_entry(e, id[ncTRID_MAN_ERROR], kind, m->if_index, n8, kDirInfo);
  dir_entry(e, id[ncTRID_INFO_2], kind, m->if_index, n8, kDirNodeInfo2);
}

// "a,b": two decimal numbers with one separator between them; 0 when the
// text is not of that form.
bool units_text(const NcDeplText& t, uint32_t* first, uint32_t* second) {
  if (!nc_depl_text_given(t)) return false;
  uint32_t v[2] = {0, 0};
  uint32_t part = 0;
  bool digits = false;
  for (uint32_t i = 0; i < t.length; ++i) {
    const char c = t.text[i];
    if (c >= '0' && c <= '9') {
      const uint32_t d = static_cast<uint32_t>(c - '0');
      if (v[part] > (0xFFFFFFFFu - d) / 10) return false;
      v[part] = v[part] * 10 + d;
      digits = true;
    } else if (part == 0 && digits) {
      part = 1;
      digits = false;
    } else {
      return false;
    }
  }
  if (part != 1 || !digits) return false;
  *first = v[0];
  *second = v[1];
  return true;
}

void copy_name(char* destination, uint32_t size, const NcDeplText& name) {
  if (!nc_depl_text_given(name)) return;
  copy_nc_xml_text_to_string({name.text, name.length}, destination, size);
}

// The name of a module's interface from the configuration (none for CAN).
void interface_name(const NcCfgSummary* s, const NcModRecord* m, char* out, uint32_t size) {
  out[0] = 0;
  IfTableRef t[3];
  if_tables(s, t);
  const uint16_t type = static_cast<uint16_t>(m->if_code - ncIF_CODE_BASE);
  for (const IfTableRef& table : t) {
    if (table.if_type != type || m->if_index >= table.count || table.layout->name_size == 0) continue;
    const char* name = reinterpret_cast<const char*>(if_record(table, m->if_index));
    uint32_t n = 0;
    while (n < table.layout->name_size && n + 1 < size && name[n] != 0) ++n;
    std::memcpy(out, name, n);
    out[n] = 0;
  }
}

// The name of an object that the deployment does not name: "%s.ST%u" for
// module objects, "%s.ST%u_Axis%u" and "%s.ST%u_VAxis%u" (channel + 1) for
// axes and virtual axes.
void default_name(const NcCfgSummary* s, const NcModRecord* m, const NcObjRecord* o, char* out,
                  uint32_t size) {
  char if_name[ncCFG_PLK_IF.name_size + 1];
  interface_name(s, m, if_name, sizeof if_name);
  const unsigned node = m->node;
  const unsigned channel = o->channel + 1u;
  if (o->type == ncAXIS) {
    std::snprintf(out, size, "%s.ST%u_Axis%u", if_name, node, channel);
  } else if (o->type == ncV_AXIS) {
    std::snprintf(out, size, "%s.ST%u_VAxis%u", if_name, node, channel);
  } else {
    std::snprintf(out, size, "%s.ST%u", if_name, node);
  }
}

void object_name(const NcCfgSummary* s, const NcModRecord* m, const NcObjRecord* o, char* out,
                 uint32_t size) {
  const auto* r = static_cast<const NcDeplRecord*>(o->depl);
  if (r != nullptr && nc_depl_text_given(r->name)) {
    copy_name(out, size, r->name);
  } else {
    default_name(s, m, o, out, size);
  }
}

bool matches(const NcDeplRecord& r, const NcObjRecord& o, const NcModRecord& m) {
  return r.if_type + ncIF_CODE_BASE == m.if_code && r.if_index == m.if_index &&
         r.node == m.node && r.obj_type == o.type && r.channel == o.channel;
}

NcDeplRecord* find_depl(NcList* list, const NcObjRecord& o, const NcModRecord& m) {
  for (uint32_t i = 0; i < list->depl_count; ++i) {
    if (matches(list->depl[i], o, m)) return &list->depl[i];
  }
  return nullptr;
}

void init_object_record(NcObjRecord* o, NcModRecord* m, NcActionTable* table, uint16_t type,
                        uint16_t channel, uint16_t index) {
  o->self = o;
  o->action_table = table;
  o->owner = ncOWNER_MOTION;
  o->module = m;
  o->type = type;
  o->channel = channel;
  o->index = index;
  nc_fifo_init(&o->err_fifo.header, sizeof(NcErrFifoEntry), ncERR_FIFO_ENTRIES);
}

void add_marked_axis(uint8_t* table, void* axis) {
  if (table == nullptr) return;
  const uint32_t count = moviq::get_u32le(table);
  moviq::put_u32le(table + 4 + 4 * count, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(axis)));
  moviq::put_u32le(table, count + 1);
}

// Step 7: an axis or virtual axis.
void init_axis(NcList* list, const NcCfgSummary* s, NcModRecord* m, NcObjRecord* o) {
  const bool axis = o->type == ncAXIS;
  o->partner = static_cast<uint16_t>(axis ? o->index + 3 : o->index - 3);
  o->channel_mask = axis ? kChannelMaskAxis : kChannelMaskVAxis;
  auto* a = static_cast<MOVIQAXIS_typ*>(o->user);
  uint8_t* data = static_cast<uint8_t*>(o->data);
  o->err_section = &a->err;
  o->init_par_request = &a->init_par_request;
  o->request = &a->request;
  o->request_copy = data + kDataRequestCopy;

  a->nc_obj = o;
  a->size = ncAXIS_STRUCT_SIZE;
  a->man_version = list->man_version;
  a->network_type = static_cast<uint16_t>(m->if_code - ncIF_CODE_BASE);
  a->if_index = m->if_index;
  a->node = m->node;
  a->obj_type = o->type;
  a->channel = o->channel;
  a->override_a = kOverride100;
  a->override_b = kOverride100;
  for (NcAxisStartPair& p : a->start_pairs) p = axis ? kAxisPairs : kVAxisPairs;
  if (axis) {
    a->ctrl_mode = 1;
  } else {
    a->drive_ready = 1;
  }
  a->value1004 = kAxisValue1004;
  a->err.text_request = 1;
  a->request.status = kRequestAnswerStart;
  a->setup_handle1 = o;
  a->test_excl_no_copy = (list->man_ctrl & ncMANCTRL_TEST_NO_COPY) != 0 ? 1 : 0;
  a->test_no_stop = (list->man_ctrl & ncMANCTRL_TEST_NO_STOP) != 0 ? 1 : 0;

  object_name(s, m, o, a->name, sizeof a->name);
  data[kDataByte35] = 1;
  data[kDataAutoErrRead] = (list->man_ctrl & ncMANCTRL_NO_AUTO_ERROR_READ) != 0 ? 1 : 0;
  data[kDataAutoOverride] = (list->man_ctrl & ncMANCTRL_NO_AUTO_OVERRIDE) != 0 ? 1 : 0;
  moviq::put_u32le(data + kDataWord136, 0xFFFFFFFFu);

  const NcDeplRecord* r = static_cast<const NcDeplRecord*>(o->depl);
  if (r == nullptr) return;
  m->channels[o->channel].mapped = 1;
  uint32_t period = 0;
  uint32_t factor = 0;
  if (units_text(r->mod_pos, &period, &factor)) {
    moviq::put_u32le(data + kDataPeriod, period);
    moviq::put_u32le(data + kDataFactor, factor);
  }
  if (r->network_init.length != ncDEPL_TEXT_NOT_GIVEN) {
    const uint16_t e = read_NetworkInit(&m->network_init, r);
    if (e != 0 && m->cfg_error == 0) m->cfg_error = e;
    m->network_init.flags |= ncNETINIT_OBJECT;
  }
  if (r->owner == kOwnerCnc) {
    o->cnc_number = 1;
    add_marked_axis(list->marked_axes, a);
  } else {
    o->cnc_number = r->cnc_enabled;
  }
  if (r->sim_given != 0) {
    Init_SIM_NcObjDepl(list, m, o, r);
    a->sim_kind = r->sim_kind;
  }
}

void fill_user_head(NcUserHead* h, NcObjRecord* o, uint16_t size, uint16_t version,
                    const NcModRecord* m) {
  h->nc_obj = o;
  h->size = size;
  h->man_version = version;
  if (m != nullptr) {
    h->network_type = static_cast<uint16_t>(m->if_code - ncIF_CODE_BASE);
    h->if_index = m->if_index;
    h->node = m->node;
  }
  h->obj_type = o->type;
  h->channel = o->channel;
}

// Step 8: a module object.
void init_module_obj(NcList* list, const NcCfgSummary* s, NcModRecord* m, NcObjRecord* o,
                     uint8_t* area9) {
  auto* u = static_cast<NcModuleObj*>(o->user);
  o->err_section = &u->err;
  fill_user_head(&u->head, o, ncMODULE_OBJ_SIZE_WORD, list->man_version, m);
  u->area9 = area9;
  u->err.text_request = 1;
  u->list_block = list->module_obj_block;
  u->nc_obj364 = o;
  u->nc_obj368 = o;
  object_name(s, m, o, u->name, sizeof u->name);
  if (o->depl != nullptr) m->channels[o->channel].mapped = 1;
}

}  // namespace

NcListLayout nc_list_layout(const uint8_t* cfg, const NcCfgSummary* s) {
  NcListLayout l{};
  const uint32_t n = s->module_count;
  const uint32_t k = s->interfaces.if_count;
  const uint32_t p = s->interfaces.plk_count;
  const uint32_t d = s->interfaces.kpd_count;
  uint32_t at = sizeof(NcList);
  auto place = [&at](uint32_t* field, uint32_t size) {
    *field = at;
    at += size;
  };
  place(&l.hprio_fifo, sizeof(NcFifo) + ncHPRIO_ENTRY_SIZE * ncHPRIO_ENTRIES_PER_MODULE * n);
  place(&l.modules, sizeof(NcModRecord) * n);
  place(&l.objects, sizeof(NcObjRecord) * (ncMOD_OBJECTS * n + 2));
  place(&l.action_tables, sizeof(NcActionTable) * n);
  const uint32_t directory = ncDIR_HEADER_SIZE + ncDIR_ENTRY_SIZE * s->directory_entries;
  place(&l.directory, directory);
  place(&l.trace, s->directory_and_trace_size - directory);
  place(&l.if_records, sizeof(NcIfRecord) * k);
  place(&l.plk_if_records, ncPLK_IF_RECORD * p);
  place(&l.plk_area1, ncIF_AREA * p);
  place(&l.kpd_area, ncIF_AREA * d);
  place(&l.plk_area2, ncIF_AREA * p);
  place(&l.area9, area9_size(cfg));
  place(&l.kpd_ifs, sizeof(KpdIfDesc) * d);
  place(&l.kpd_nodes,
        (sizeof(KpdNodeDesc) + ncKPD_NODE_RECORD + sizeof(AcycMailbox)) * kpd_nodes_total(s));
  place(&l.kpd_broadcast, kpd_broadcast_total(s));
  place(&l.object_data, object_data_size(s));
  // Behind the areas every other deliverable knows: the modules' safety
  // areas and network-cycle state, which do not fit into the module record.
  at = round4(at);
  place(&l.safety_areas, sizeof(NcChanSafety) * ncMOD_CHANNELS * n);
  place(&l.netcyc_images, sizeof(NcNetCycImages) * n);
  place(&l.netcyc_channels, sizeof(NcNetCycChannel) * ncMOD_CHANNELS * n);
  l.end = at;
  l.size = round4(at);
  return l;
}

uint32_t nc_list_size(const uint8_t* cfg, const NcCfgSummary* summary) {
  return nc_list_layout(cfg, summary).size;
}

void KPD_NCCFG_IF_Init(KpdNcCfg* kpd_cfg, KpdIfDesc* desc, KpdNodeDesc** node_cursor,
                       const uint8_t* if_record, uint8_t if_index, NcIfRecord* record,
                       uint8_t** area_cursor) {
  const uint16_t broadcast = moviq::get_u16le(if_record + ncCFG_KPD_BROADCAST_SIZE);
  desc->if_number = static_cast<uint8_t>(kpd_cfg->if_count);
  desc->broadcast_size = broadcast;
  desc->broadcast = *area_cursor;
  *area_cursor += round4(broadcast);
  const uint32_t nodes = kpd_node_count(if_record);
  desc->nodes = *node_cursor;
  for (uint32_t i = 0; i < nodes; ++i) {
    (*node_cursor)[i].node_number = nc_cfg_if_node(if_record, ncCFG_KPD_IF, i);
  }
  *node_cursor += nodes;
  desc->node_count = static_cast<uint16_t>(nodes);
  if (kpd_cfg->ifs == nullptr) kpd_cfg->ifs = desc;
  ++kpd_cfg->if_count;
  kpd_cfg->node_count = static_cast<uint16_t>(kpd_cfg->node_count + nodes);
  record->id_base = ncTRID_KPD_BASE;
  record->if_kind = kKpdIfKind;
  record->if_index = if_index;
  record->node_count = static_cast<uint16_t>(nodes);
  record->kpd_if = desc;
}

uint16_t nc_list_init(NcList* list, const uint8_t* cfg, const NcCfgSummary* s) {
  if (list == nullptr || cfg == nullptr || s == nullptr) return ncLIST_TOO_SMALL;
  const NcListLayout l = nc_list_layout(cfg, s);
  if (list->size < l.size) return ncLIST_TOO_SMALL;
  uint8_t* const base = reinterpret_cast<uint8_t*>(list);
  const uint32_t n = s->module_count;

  // The summary's part of the header.
  list->module_count = s->module_count;
  list->object_count = s->object_count;
  list->interfaces = s->interfaces;
  list->depl_count = s->depl_count;
  list->depl = s->depl;
  list->cfg_module = s->cfg_module;
  list->marked_axes = s->marked_axes;
  list->prio_idle_task = s->prio_idle_task;
  list->library_present = s->library_present;
  list->kpd_class_in_manager = s->kpd_class_in_manager;
  list->kpd_class_other = s->kpd_class_other;
  list->cfg_safety = cfg[ncCFG_SAFETY];

  // 1. Revision, configuration bytes, NetworkInit defaults, manager attributes.
  list->revision = ncLIST_REVISION;
  list->value40 = ncLIST_VALUE_40;
  list->cfg_byte17 = cfg[ncCFG_MODULE_BYTE17];
  list->keep_trace_start = cfg[ncCFG_KEEP_TRACE_START];
  list->cfg_byte8 = cfg[ncCFG_LIST_BYTE8];
  list->cfg_byte9 = cfg[ncCFG_LIST_BYTE9];
  list->parallel_cam = cfg[ncCFG_PARALLEL_CAM];
  list->cfg_byte21 = cfg[ncCFG_LIST_BYTE21];
  list->startup.sw_reset_after_dl = cfg[ncCFG_SW_RESET_AFTER_DL] != 0 ? 1 : 0;
  list->startup.ncsys_dl_broadcast = cfg[ncCFG_NCSYS_DL_BROADCAST] != 0 ? 1 : 0;
  const uint8_t mode = cfg[ncCFG_NET_INIT_MODE];
  if (n != 0) {
    list->network_init.basis_off = mode == 0 ? 1 : 0;
    list->network_init.automatic_off = cfg[ncCFG_NET_INIT_DEFAULTS] == 0 ? 1 : 0;
    list->network_init.mode2 = mode == kNetInitMode2 ? 1 : 0;
    list->network_init.cfg[0] = cfg[ncCFG_NET_INIT_DEFAULTS + 1];
    list->network_init.cfg[1] = cfg[ncCFG_NET_INIT_DEFAULTS + 2];
    read_depl_nc_man_attr(list);
  }
  list->man_class = cfg[ncCFG_MANAGER_CLASS] == 0 ? 1 : cfg[ncCFG_MANAGER_CLASS];

  // 2. The areas.
  list->hprio_fifo = reinterpret_cast<NcFifo*>(base + l.hprio_fifo);
  nc_fifo_init(list->hprio_fifo, ncHPRIO_ENTRY_SIZE, ncHPRIO_ENTRIES_PER_MODULE * n);
  auto* modules = reinterpret_cast<NcModRecord*>(base + l.modules);
  auto* objects = reinterpret_cast<NcObjRecord*>(base + l.objects);
  auto* tables = reinterpret_cast<NcActionTable*>(base + l.action_tables);
  auto* safety_areas = reinterpret_cast<NcChanSafety*>(base + l.safety_areas);
  auto* netcyc_images = reinterpret_cast<NcNetCycImages*>(base + l.netcyc_images);
  auto* netcyc_channels = reinterpret_cast<NcNetCycChannel*>(base + l.netcyc_channels);
  uint8_t* const directory = base + l.directory;
  uint8_t* const trace = base + l.trace;
  list->first_module = n != 0 ? modules : nullptr;
  list->first_object = objects;
  list->directory = directory;
  list->directory_and_trace_size = s->directory_and_trace_size;
  list->trace_entries = s->trace_entries;
  const bool trace32 = s->trace_header_size == ncTRACE_HEADER32;
  if (trace32) {
    list->trace32 = trace;
  } else {
    list->trace16 = trace;
  }
  list->if_records = base + l.if_records;
  list->if_cursor = base + l.if_records;
  list->plk_if_records = base + l.plk_if_records;
  list->plk_area1 = base + l.plk_area1;
  list->kpd_area = base + l.kpd_area;
  list->plk_area2 = base + l.plk_area2;
  uint8_t* const area9 = base + l.area9;
  const uint16_t w = static_cast<uint16_t>(moviq::get_u16le(cfg + ncCFG_AREA9_SIZE) < ncCFG_AREA9_MIN
                                               ? ncCFG_AREA9_MIN
                                               : moviq::get_u16le(cfg + ncCFG_AREA9_SIZE));
  moviq::put_u16le(area9 + kArea9Width, w);
  list->area9_10 = area9 + kArea9Ptr10;
  list->area9_end = area9 + kArea9Ptr14 + w;

  // 3. Directory header, interface records, drive-over-I/O descriptors.
  moviq::put_u32le(directory + ncDIR_MAGIC, ncDIR_MAGIC_VALUE);
  moviq::put_u16le(directory + ncDIR_MARK, ncDIR_MARK_VALUE);
  moviq::put_u16le(directory + ncDIR_VERSION, list->man_version);
  const auto trace_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(trace));
  const auto dir_address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(directory));
  if (trace32) {
    moviq::put_u32le(directory + ncDIR_TRACE32, trace_address);
    moviq::put_u32le(directory + ncDIR_COUNT32, s->directory_entries);
    moviq::put_u32le(list->test_link + ncTLB_DIRECTORY32, dir_address);
  } else {
    moviq::put_u32le(directory + ncDIR_TRACE16, trace_address);
    moviq::put_u16le(directory + ncDIR_COUNT16, static_cast<uint16_t>(s->directory_entries));
    moviq::put_u32le(list->test_link + ncTLB_DIRECTORY16, dir_address);
  }

  IfTableRef t[3];
  if_tables(s, t);
  auto* if_recs = reinterpret_cast<NcIfRecord*>(list->if_records);
  const uint32_t kpd_first_record = t[0].count + t[1].count;
  for (uint32_t i = 0; i < t[0].count + t[1].count && i < s->interfaces.if_count; ++i) {
    const bool plk = i >= t[0].count;
    const IfTableRef& table = plk ? t[1] : t[0];
    const uint32_t index = plk ? i - t[0].count : i;
    if_recs[i].id_base = plk ? ncTRID_PLK_BASE : 0;
    if_recs[i].if_kind = plk ? kPlkIfKind : 0;
    if_recs[i].if_index = static_cast<uint8_t>(index);
    if_recs[i].node_count = nc_cfg_if_node_count(if_record(table, index), *table.layout);
  }
  auto* kpd_ifs = reinterpret_cast<KpdIfDesc*>(base + l.kpd_ifs);
  auto* node_cursor = reinterpret_cast<KpdNodeDesc*>(base + l.kpd_nodes);
  uint8_t* area_cursor = base + l.kpd_broadcast;
  uint32_t kpd_used = 0;
  for (uint32_t pass = 0; pass < 2; ++pass) {  // the manager's class first, then the other
    KpdNcCfg* kc = &list->kpd_cfg[pass];
    for (uint32_t i = 0; i < t[2].count; ++i) {
      const uint8_t* r = if_record(t[2], i);
      const uint8_t c = r[ncCFG_KPD_TASK_CLASS];
      const bool in_manager = c == 0 || c == list->man_class;
      if (in_manager != (pass == 0)) continue;
      KPD_NCCFG_IF_Init(kc, &kpd_ifs[kpd_used++], &node_cursor, r, static_cast<uint8_t>(i),
                        &if_recs[kpd_first_record + i], &area_cursor);
    }
    kc->task_class = pass == 0 ? list->man_class : list->kpd_class_other;
  }
  list->kpd_cfg[0].sys_time = &list->sys_time_us;
  list->kpd_cfg[1].sys_time = reinterpret_cast<const uint32_t*>(list->kpd_task + 32);

  // 4. Module records, their directory entries and object records.
  uint8_t* e = directory + ncDIR_HEADER_SIZE;
  dir_entry(e, ncTRID_MANAGER_ID, ncDIR_IF_MANAGER, 0, 0, kDirInfo);
  uint32_t mi = 0;
  for (const IfTableRef& table : t) {
    for (uint32_t i = 0; i < table.count; ++i) {
      const uint8_t* r = if_record(table, i);
      const uint32_t id_base = trace_id_base(table.if_type, i);
      const uint8_t kind = dir_if_kind(table.if_type);
      dir_entry(e, id_base + ncTRID_IF_OWN_OFFSET, kind, static_cast<uint8_t>(i),
                ncDIR_NODE_IF_OWN, kDirIfOwn);
      dir_entry(e, id_base + kNodeIdInfo, kind, static_cast<uint8_t>(i), 0, kDirInfo);
      const uint32_t nodes = nc_cfg_if_node_count(r, *table.layout);
      for (uint32_t j = 0; j < nodes && mi < n; ++j, ++mi) {
        NcModRecord* m = &modules[mi];
        if (mi > 0) modules[mi - 1].next = m;
        m->if_code = static_cast<uint16_t>(ncIF_CODE_BASE + table.if_type);
        m->node = static_cast<uint8_t>(nc_cfg_if_node(r, *table.layout, j));
        m->if_index = static_cast<uint8_t>(i);
        m->obj_count = ncMOD_OBJECTS;
        m->nc_list = list;
        m->first_object = &objects[ncMOD_OBJECTS * mi];
        NcActionTable* at = &tables[mi];
        at->count = 3;
        at->ncaction_hw = ncaction_hw;
        at->skr_action_hw = skr_action_hw;
        m->action_table = at;
        m->safety = &safety_areas[ncMOD_CHANNELS * mi];
        m->netcyc_images = &netcyc_images[mi];
        m->netcyc = &netcyc_channels[ncMOD_CHANNELS * mi];
        m->mc_ncaction_hw = MC_ncaction_hw;
        m->value696 = ncMOD_VALUE_696;
        m->task_class = list->man_class;
        m->task_priority = nc_taskclass_priority(list->man_class);
        m->cfg_byte16 = cfg[ncCFG_MODULE_BYTE16];
        m->cfg_byte17 = cfg[ncCFG_MODULE_BYTE17];
        m->library_present = s->library_present;
        // With the function-block library the module runs in PLCopen mode:
        // its lists stop at their first error and the command record's
        // done and error flags report initialisations and simulation
        // commands to the blocks.
        m->plcopen_mode = s->library_present;
        m->man_ctrl = list->man_ctrl;
        m->network_init = list->network_init;
        for (uint16_t c = 0; c < ncMOD_CHANNELS; ++c) {
          m->channels[c].active = 1;
          m->channels[c].channel8 = c;
          m->channels[c].channel10 = c;
        }
        module_trace_ids(m, id_base, e);
        for (uint16_t k = 0; k < ncMOD_OBJECTS; ++k) {
          const uint16_t type = k < 3 ? ncAXIS : k < 6 ? ncV_AXIS : ncMODULE;
          NcObjRecord* o = &objects[ncMOD_OBJECTS * mi + k];
          init_object_record(o, m, at, type, k % 3, k);
          o->next = o + 1;  // the trace and network-global objects follow the last module
          const bool axis = type != ncMODULE;
          o->user_size = axis ? ncAXIS_STRUCT_SIZE : ncMODULE_OBJ_SIZE;
          o->data_size = axis ? ncAXIS_DATA_SIZE : ncMODULE_OBJ_DATA_SIZE;
        }
      }
    }
  }

  // 5. Deployment records, user structures and data records.
  uint8_t* cursor = base + l.object_data;
  uint8_t* const object_end = base + l.end;
  for (uint32_t i = 0; i < n; ++i) {
    NcModRecord* m = &modules[i];
    m->data_area = cursor;
    for (uint32_t k = 0; k < ncMOD_OBJECTS; ++k) {
      NcObjRecord* o = &m->first_object[k];
      NcDeplRecord* r = find_depl(list, *o, *m);
      if (r != nullptr) {
        o->depl = r;
        o->mapped = 1;
        r->object = o;
        if (r->sim_given != 0) m->sim_channels = 1;
      }
      if (r != nullptr && r->app_variable != nullptr && o->type != ncMODULE) {
        o->user = r->app_variable;
        std::memset(o->user, 0, o->user_size);
      } else {
        if (cursor + o->user_size > object_end) return ncLIST_TOO_SMALL;
        o->user = cursor;
        cursor += o->user_size;
      }
      if (cursor + o->data_size > object_end) return ncLIST_TOO_SMALL;
      o->data = cursor;
      cursor += o->data_size;
    }
  }

  // 6. The global pseudo module record, the trace and network-global objects.
  if (n != 0) {
    list->global_module = modules[0];
    list->global_module.next = nullptr;
    list->global_module.trace_ids[ncTRID_IF_INFO] = ncTRID_MANAGER_ID;
    list->global_module.trace_ids[ncTRID_IF_OWN] = ncTRID_IF_OWN_OFFSET;
  }
  if (cursor + ncTRACE_OBJ_BLOCK + kNetGlobalBlock > object_end) return ncLIST_TOO_SMALL;
  NcActionTable* const global_table = n != 0 ? &tables[0] : nullptr;
  NcObjRecord* trace_obj = &objects[ncMOD_OBJECTS * n];
  NcObjRecord* global_obj = trace_obj + 1;
  init_object_record(trace_obj, &list->global_module, global_table, ncMULTI_AX_TRACE, 0, 0);
  init_object_record(global_obj, &list->global_module, global_table, ncNET_GLOBAL_OBJ, 0, 0);
  trace_obj->next = global_obj;
  global_obj->next = nullptr;

  auto* tu = reinterpret_cast<NcMultiAxTraceObj*>(cursor);
  moviq::put_u32le(cursor + ncTRACE_OBJ_RECORD_AT,
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(trace_obj)));
  cursor += ncTRACE_OBJ_BLOCK;
  fill_user_head(&tu->head, trace_obj, sizeof(NcMultiAxTraceObj), list->man_version, nullptr);
  tu->err.text_request = 1;
  trace_obj->user = tu;
  trace_obj->user_size = kTraceObjUserSize;
  trace_obj->err_section = &tu->err;
  list->trace_obj = trace_obj;
  list->trace_user = tu;

  auto* ng = reinterpret_cast<ncNET_GLOBAL*>(cursor);
  cursor += kNetGlobalBlock;
  fill_user_head(&ng->head, global_obj, sizeof(ncNET_GLOBAL), list->man_version, nullptr);
  ng->err.text_request = 1;
  if (trace32) ng->trace_state = 1;
  global_obj->user = ng;
  global_obj->user_size = sizeof(ncNET_GLOBAL);
  global_obj->err_section = &ng->err;
  list->net_global = ng;
  if (mode != kNetInitModeNone) {
    ng->basis_init_requested = 1;
    ng->net_phase = ncNET_PHASE_CONFIGURED;
    list->man_state = ncMAN_INIT_REQUESTED;
  }

  // 7. and 8. The objects of every module.
  for (uint32_t i = 0; i < n; ++i) {
    NcModRecord* m = &modules[i];
    for (uint32_t k = 0; k < ncMOD_OBJECTS; ++k) {
      NcObjRecord* o = &m->first_object[k];
      if (o->type == ncMODULE) {
        init_module_obj(list, s, m, o, area9);
      } else {
        init_axis(list, s, m, o);
      }
    }
  }

  // 9. NetworkInit flags and channel counts.
  for (uint32_t i = 0; i < n; ++i) {
    NcModRecord* m = &modules[i];
    if (m->network_init.basis_off == 0) m->network_init.flags |= kNetInitBasisOn;
    if (m->network_init.automatic_off == 0) m->network_init.flags |= kNetInitAutomaticOn;
    uint8_t used = 0;
    for (uint32_t k = 0; k < 6; ++k) {
      const NcObjRecord& o = m->first_object[k];
      if (k < 3) static_cast<MOVIQAXIS_typ*>(o.user)->network_init_flags = m->network_init.flags;
      if (o.mapped != 0 && o.channel + 1u > used) used = static_cast<uint8_t>(o.channel + 1);
    }
    m->used_channels = used;
  }
  return ncLIST_OK;
}

void nc_obj_init_after_read_initpar_mod(NcList* list) {
  if (list == nullptr) return;
  constexpr float kStart1024 = 25.0f;
  constexpr float kStart1028 = 50.0f;
  constexpr float kStart1036 = 2000.0f;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    for (uint32_t k = 0; k < 3; ++k) {
      auto* a = static_cast<MOVIQAXIS_typ*>(m->first_object[k].user);
      if (a == nullptr) continue;
      a->start_value1024 = kStart1024;
      a->start_value1028 = kStart1028;
      a->start_value1036 = kStart1036;
    }
  }
}

// ---- simulation ----

void Init_SIM_NcObjDepl(NcList* list, NcModRecord* module, NcObjRecord* object,
                        const NcDeplRecord* record) {
  if (list == nullptr || module == nullptr || object == nullptr || record == nullptr) return;
  if (object->channel >= ncMOD_CHANNELS) return;
  NcModChannelArea& ch = module->channels[object->channel];
  ch.sim_marked = 1;
  if (record->sim_given == ncDEPL_SIM_BY_ATTRIBUTE || ch.sim_kind == ncSIM_OFF) {
    ch.sim_kind = record->sim_kind;
  }
  ch.sim_counted = 1;  // one simulated node per channel
  module->sim_channels = 1;
  if (module->sim_kind == ncSIM_OFF) module->sim_kind = ch.sim_kind;
}

uint16_t Test_SIM_NcObj(const NcModRecord* module, const NcObjRecord* object, uint8_t* kind) {
  if (kind != nullptr) *kind = ncSIM_OFF;
  if (module == nullptr || object == nullptr || object->channel >= ncMOD_CHANNELS) return 0;
  const NcDeplRecord* r = static_cast<const NcDeplRecord*>(object->depl);
  if (r == nullptr || r->sim_given == 0) return 0;
  if (kind != nullptr) *kind = r->sim_kind;
  return 1;
}

uint16_t Init_SIM_NcCfg(NcList* list) {
  if (list == nullptr) return 0;
  // Checks, and the count of simulated interfaces and nodes. A module on a
  // drive-over-I/O interface brings no interface of its own: its nodes join
  // the current simulated interface (or open one when there is none yet).
  uint32_t ifs = 0;
  uint32_t nodes = 0;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->sim_channels == 0) continue;
    if (m->if_code != ncIF_CODE_BASE + ncIF_KPD || ifs == 0) ++ifs;
    for (uint16_t c = 0; c < ncMOD_CHANNELS; ++c) {
      const NcModChannelArea& ch = m->channels[c];
      if (ch.sim_marked == 0) continue;
      ++nodes;
      uint16_t error = 0;
      if (ch.sim_kind == ncSIM_OFF) error = ncERR_SIM_NO_KIND;
      for (const NcObjRecord* o : {&m->first_object[c], &m->first_object[c + 3]}) {
        uint8_t kind = 0;
        const auto* r = static_cast<const NcDeplRecord*>(o->depl);
        if (error == 0 && Test_SIM_NcObj(m, o, &kind) != 0 &&
            r->sim_given == ncDEPL_SIM_BY_ATTRIBUTE && kind != ch.sim_kind) {
          error = ncERR_SIM_KIND_DIFFERS;
        }
      }
      if (error != 0 && m->cfg_error == 0) {
        m->cfg_error = error;
        m->cfg_error_info = static_cast<uint16_t>(c + 1);
      }
    }
  }
  if (nodes == 0) return 0;

  const uint32_t size = ncSIM_NODE_BLOCK * nodes + ncSIM_IF_BLOCK * ifs;
  void* memory = nullptr;
  if (SM_malloc(1, size, &memory) != 0 || memory == nullptr) {
    ER_write_string(ncEV_ERROR, size, ncSEV_ERROR, 0, "SM_malloc SIM_NcCfg memory");
    return ncERR_SIM_MEMORY;
  }
  std::memset(memory, 0, size);
  auto* descs = static_cast<KpdIfDesc*>(memory);
  uint8_t* broadcast = static_cast<uint8_t*>(memory) + sizeof(KpdIfDesc) * ifs;
  auto* node_descs = reinterpret_cast<KpdNodeDesc*>(broadcast + kpdSIM_BROADCAST_SIZE * ifs);
  KpdNcCfg& sim = list->sim_cfg;
  sim.task_class = list->man_class;
  sim.sys_time = &list->sys_time_us;
  sim.ifs = descs;
  KpdIfDesc* current = nullptr;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->sim_channels == 0) continue;
    if (m->if_code != ncIF_CODE_BASE + ncIF_KPD || current == nullptr) {
      current = &descs[sim.if_count];
      current->if_number = static_cast<uint8_t>(sim.if_count);
      current->broadcast_size = kpdSIM_BROADCAST_SIZE;
      current->broadcast = broadcast + kpdSIM_BROADCAST_SIZE * sim.if_count;
      current->nodes = &node_descs[sim.node_count];
      ++sim.if_count;
    }
    m->if_kind = ncIF_KIND_SIMULATED;
    m->sim_class = list->man_class;
    for (uint16_t c = 0; c < ncMOD_CHANNELS; ++c) {
      if (m->channels[c].sim_marked == 0) continue;
      node_descs[sim.node_count].node_number = static_cast<uint16_t>(c * 256 + m->node);
      ++sim.node_count;
      ++current->node_count;
    }
  }
  return 0;
}

}  // namespace man
