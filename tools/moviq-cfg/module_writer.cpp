// Writers of the manager's configuration modules (see module_writer.h).
#include "module_writer.h"

#include <algorithm>
#include <cstddef>

#include "moviq/byte_access.h"
#include "moviq/ncsys_module.h"
#include "moviq/nc_cfg.h"
#include "moviq/nc_data_module.h"
#include "oz/image.h"
#include "oz/modstore.h"
#include "nc_error_texts.h"
#include "parid/manager_tables.h"

namespace cfgtool {

namespace {

// Drive-parameter tables in XML are NC data modules of this kind.
constexpr uint8_t kKindVtrParTable = 16;
// Sections of the manager's text module: 1..6, then the built-in English
// error index and pool (7, 8) and ParID index and pool (9, 10).
constexpr uint32_t kTextModuleSections = 10;

void put16(Bytes& b, uint32_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  moviq::put_u16le(b.data() + at, v);
}
void put32(Bytes& b, uint32_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  moviq::put_u32le(b.data() + at, v);
}
void append16(Bytes& b, uint16_t v) { put16(b, static_cast<uint32_t>(b.size()), v); }

// One interface record: name, node list and the kind's own fields.
Bytes interface_record(const CfgInterface& i, const NcCfgIfLayout& layout) {
  Bytes r(layout.record_size, 0);
  for (uint32_t k = 0; k + 1 < layout.name_size && k < i.name.size(); ++k)
    r[k] = static_cast<uint8_t>(i.name[k]);
  for (uint32_t k = 0; k < i.nodes.size() && k < layout.max_nodes; ++k)
    put16(r, layout.nodes_at + 2 * k, i.nodes[k]);
  return r;
}

// The safety error table: u32 count, then {u32 key, u16 offset, 2 bytes 0}.
Bytes safety_error_table() {
  const auto rows = man::nc_safety_error_table();
  Bytes b;
  put32(b, 0, static_cast<uint32_t>(rows.size()));
  for (const man::NcSafetyErrorKey& r : rows) {
    const auto at = static_cast<uint32_t>(b.size());
    put32(b, at, r.key);
    put16(b, at + 4, r.offset);
    put16(b, at + 6, 0);
  }
  return b;
}

Bytes build_image(const oz::image::ModuleSpec& plan) {
  Bytes image;
  std::string error;
  if (!oz::image::build(plan, &image, &error)) return {};
  return image;
}

}  // namespace

Bytes data_module_image(const DataModuleSpec& plan) {
  oz::image::ModuleSpec m;
  m.name = plan.name;
  m.type = ncMOD_TYPE_NC_DATA;
  m.version = static_cast<uint8_t>(plan.version >> 8);
  m.revision = static_cast<uint8_t>(plan.version);
  m.nc_info[0] = plan.kind;
  m.nc_info[1] = plan.sub_kind;
  for (size_t k = 0; k < plan.info.size() && k + 2 < m.nc_info.size(); ++k)
    m.nc_info[k + 2] = plan.info[k];
  m.sections = plan.sections;
  // The last section of an image reaches up to its 4-byte aligned end: an
  // empty last section takes that padding, so every given section keeps
  // its length.
  m.sections.emplace_back();
  return build_image(m);
}

Bytes nc_cfg_section(const NcCfgSpec& plan) {
  Bytes b(ncCFG_CAN_COUNT + 1, 0);
  put16(b, ncCFG_HEADER, plan.header);
  put16(b, ncCFG_TRACE_PER_MODULE, plan.trace_per_module);
  put16(b, ncCFG_AREA9_SIZE, plan.area9);
  b[ncCFG_MANAGER_CLASS] = plan.manager_class;
  b[ncCFG_NET_INIT_MODE] = plan.net_init_mode;
  b[ncCFG_BIG_TRACE] = plan.big_trace ? 1 : 0;
  put16(b, ncCFG_OPTIONS, plan.options);
  // Each table: its count byte, then its records; the next count byte lies
  // 3 bytes behind the end of a table.
  const struct {
    const std::vector<CfgInterface>* interfaces;
    const NcCfgIfLayout* layout;
  } tables[] = {{&plan.can, &ncCFG_CAN_IF}, {&plan.plk, &ncCFG_PLK_IF}, {&plan.kpd, &ncCFG_KPD_IF}};
  bool first = true;
  for (const auto& t : tables) {
    if (!first) b.resize(b.size() + 4, 0);
    first = false;
    b[b.size() - 1] = static_cast<uint8_t>(t.interfaces->size());
    for (const CfgInterface& i : *t.interfaces) {
      Bytes r = interface_record(i, *t.layout);
      if (t.layout == &ncCFG_PLK_IF) {
        r[ncCFG_PLK_CYCLE_TIME_MODE] = i.cycle_time_mode;
        r[ncCFG_PLK_COUPLING] = i.coupling;
        r[ncCFG_PLK_BRC_EXTENDED] = i.brc_extended;
      }
      if (t.layout == &ncCFG_KPD_IF) {
        put16(r, ncCFG_KPD_BROADCAST_SIZE, i.broadcast_size);
        r[ncCFG_KPD_TASK_CLASS] = i.task_class;
      }
      b.insert(b.end(), r.begin(), r.end());
    }
  }
  for (const auto& [at, value] : plan.bytes) {
    if (b.size() <= at) b.resize(at + 1);
    b[at] = value;
  }
  return b;
}

Bytes vtr_cfg_record(uint16_t par_id, const Bytes& data, uint16_t min_version) {
  Bytes r;
  append16(r, par_id);
  append16(r, min_version);
  append16(r, static_cast<uint16_t>(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

Bytes vtr_cfg_section(const std::vector<VtrCfgEntry>& entries) {
  const uint32_t table = static_cast<uint32_t>(ncVTR_CFG_ENTRY_SIZE * (entries.size() + 1));
  Bytes b(table, 0);
  for (size_t k = 0; k < entries.size(); ++k) {
    const VtrCfgEntry& e = entries[k];
    const uint32_t at = static_cast<uint32_t>(ncVTR_CFG_ENTRY_SIZE * k);
    b[at + ncVTR_CFG_IF_INDEX] = e.if_index;
    b[at + ncVTR_CFG_NODE] = e.node;
    b[at + ncVTR_CFG_CHANNEL] = e.channel;
    put32(b, at + ncVTR_CFG_OFFSET, static_cast<uint32_t>(b.size()));
    if (e.list.empty()) {
      append16(b, 0);
    } else {
      b.insert(b.end(), e.list.begin(), e.list.end());
    }
  }
  b.resize(b.size() + 2, 0);                             // room behind the last record
  put32(b, table - 4, static_cast<uint32_t>(b.size()));  // end marker
  return b;
}

Bytes nc_cfg_image(const Bytes& section2, uint16_t version, const Bytes& section1) {
  return data_module_image(
      {"moviqcfg", ncMOD_KIND_CONFIG, ncMOD_SUB_KIND_MOTION, version, {}, {section1, section2}});
}

Bytes init_par_data(const InitParSpec& plan) {
  Bytes b(16, 0);
  put32(b, ncIPAR_LIST_OFFSET, 12);
  b[ncIPAR_HARDWARE] = plan.hardware;
  moviq::put_u16be(b.data() + 6, plan.version);
  put16(b, 8, plan.if_code);
  b[10] = plan.if_index;
  b[12] = plan.obj_type;
  b[13] = plan.channel;
  b[14] = plan.node;
  for (const InitParBlock& block : plan.blocks) {
    append16(b, static_cast<uint16_t>(block.data.size()));
    append16(b, block.offset);
    b.insert(b.end(), block.data.begin(), block.data.end());
  }
  if (plan.terminated) append16(b, 0);
  return b;
}

Bytes init_par_image(const std::string& name, const InitParSpec& plan) {
  return data_module_image({name,
                            ncMOD_KIND_INIT_PAR,
                            ncMOD_SUB_KIND_MOTION,
                            kManagerVersion,
                            {},
                            {{0}, init_par_data(plan)}});
}

TextTable text_table(const std::vector<TextEntry>& entries) {
  TextTable t;
  t.index.resize(6, 0);
  for (const TextEntry& e : entries) {
    const auto offset = static_cast<uint32_t>(t.pool.size());
    t.pool.insert(t.pool.end(), e.text.begin(), e.text.end());
    t.pool.push_back(0);
    uint8_t info = 0;
    if (!e.info.empty()) {
      info = static_cast<uint8_t>(e.text.size() + 1);
      t.pool.insert(t.pool.end(), e.info.begin(), e.info.end());
      t.pool.push_back(0);
    }
    append16(t.index, e.key);
    t.index.push_back(static_cast<uint8_t>(offset));
    t.index.push_back(static_cast<uint8_t>(offset >> 8));
    t.index.push_back(static_cast<uint8_t>(offset >> 16));
    t.index.push_back(info);
  }
  put16(t.index, 0, static_cast<uint16_t>(entries.size()));
  put32(t.index, 2, static_cast<uint32_t>(t.pool.size()));
  return t;
}

Bytes descriptor_table(const std::vector<uint16_t>& keys, const std::vector<uint8_t>& types) {
  uint32_t count = 1;
  // More entries than keys: the search never reaches the last entry, so it
  // must be padding.
  while (count <= keys.size()) count *= 2;
  Bytes b;
  append16(b, static_cast<uint16_t>(count));
  for (uint32_t k = 0; k < count; ++k) {
    // Padding entries take the type of the last key (65535), so that
    // whichever of them the search lands on describes it alike.
    const size_t from = keys.empty() ? 0 : std::min<size_t>(k, keys.size() - 1);
    append16(b, k < keys.size() ? keys[k] : uint16_t{0xFFFF});
    b.push_back(from < types.size() ? types[from] : uint8_t{0});
    b.push_back(0);
  }
  return b;
}

Bytes descriptor_table(const std::vector<uint16_t>& keys) { return descriptor_table(keys, {}); }

Bytes error_text_image(const std::string& name, uint16_t version, const TextTable& errors,
                       const TextTable& params) {
  // Information bytes 2..11 are section 0 bytes 30..39.
  Bytes info(10, 0);
  info[ncETX_VERSION_HIGH - ncMOD_INFO - 2] = static_cast<uint8_t>(version >> 8);
  info[ncETX_VERSION_LOW - ncMOD_INFO - 2] = static_cast<uint8_t>(version);
  return data_module_image({name,
                            ncMOD_KIND_ERROR_TEXT,
                            ncMOD_SUB_KIND_MOTION,
                            version,
                            info,
                            {errors.index, errors.pool, params.index, params.pool}});
}

Bytes data_block_image(const std::string& name, uint8_t node, uint16_t par_id, const Bytes& data) {
  Bytes info(10, 0);
  moviq::put_u16be(info.data() + ncDBL_INFO_PAR_ID - 2, par_id);
  info[ncDBL_INFO_NODE - 2] = node;
  return data_module_image(
      {name, ncMOD_KIND_DATA_BLOCK, ncMOD_SUB_KIND_MOTION, kManagerVersion, info, {{0}, data}});
}

Bytes cam_profile_image(const std::string& name, const Bytes& profile) {
  constexpr uint8_t kCamProfileKind = 27;
  constexpr uint16_t kCamDataParId = 500;
  Bytes info(10, 0);
  moviq::put_u16be(info.data(), kCamDataParId);
  return data_module_image(
      {name, kCamProfileKind, ncMOD_SUB_KIND_MOTION, kManagerVersion, info, {{0}, profile}});
}

namespace {

namespace os = moviq::ncsys;

// A header block of `type` with the module length and the next offset.
Bytes os_block(uint8_t type, uint32_t length, uint32_t next) {
  Bytes b(os::kBlockSize, 0);
  b[os::kBlockType] = type;
  moviq::put_u32be(b.data() + os::kModuleLength, length);
  moviq::put_u32be(b.data() + os::kDescOffset, kOsDescAt);
  moviq::put_u32be(b.data() + os::kNextOffset, next);
  return b;
}

void os_describe(Bytes& block, const OsModulePart& m) {
  uint8_t* d = block.data() + kOsDescAt;
  d[os::kDescVersionHigh] = static_cast<uint8_t>(m.version >> 8);
  d[os::kDescVersionLow] = static_cast<uint8_t>(m.version);
  std::copy(m.date.begin(), m.date.end(), d + os::kDescDate);
  d[os::kDescHwType] = m.hw_type;
  moviq::put_u16be(d + os::kDescParId, m.par_id);
  d[os::kDescHwVersion] = m.hw_version;
  d[os::kDescVantorId] = m.vantor_id;
}

Bytes os_contained(const OsModulePart& m) {
  const uint32_t length = os::kBlockSize + static_cast<uint32_t>(m.payload.size());
  Bytes b = os_block(os::kTypeModule, length, 0);
  os_describe(b, m);
  b.insert(b.end(), m.payload.begin(), m.payload.end());
  return b;
}

}  // namespace

Bytes os_module_data(const OsModuleContents& plan) {
  Bytes top;
  if (plan.list || plan.modules.empty()) {
    Bytes body;
    for (const OsModulePart& m : plan.modules) {
      const Bytes c = os_contained(m);
      body.insert(body.end(), c.begin(), c.end());
    }
    top = os_block(os::kTypeModule, os::kBlockSize + static_cast<uint32_t>(body.size()),
                   os::kBlockSize);
    OsModulePart head;
    head.version = plan.version;
    head.hw_type = os::kHwTypeList;
    head.par_id = 0;
    os_describe(top, head);
    top[os::kContainedPlusOne] = static_cast<uint8_t>(plan.modules.size() + 1);
    top.insert(top.end(), body.begin(), body.end());
  } else {
    top = os_contained(plan.modules.front());
  }
  if (!plan.container) return top;
  Bytes out = os_block(os::kTypeContainer,
                       os::kBlockSize + static_cast<uint32_t>(top.size()), os::kBlockSize);
  out.insert(out.end(), top.begin(), top.end());
  return out;
}

Bytes os_module_image(const std::string& name, const Bytes& data) {
  oz::image::ModuleSpec m;
  m.name = name;
  m.type = MO_TYPE_SYSTEM;
  m.sections = {data, {}};
  return build_image(m);
}

Bytes depl_image(const std::string& name, const std::string& xml, uint8_t owner) {
  return data_module_image({name,
                            ncMOD_KIND_DEPLOYMENT,
                            owner,
                            kManagerVersion,
                            {},
                            {{0}, Bytes(xml.begin(), xml.end())}});
}

Bytes vtr_par_table_image(const std::string& name, const std::string& xml) {
  return data_module_image({name,
                            kKindVtrParTable,
                            ncMOD_SUB_KIND_MOTION,
                            kManagerVersion,
                            {},
                            {{0}, Bytes(xml.begin(), xml.end())}});
}

Bytes manager_text_module() {
  oz::image::ModuleSpec m;
  m.name = "moviqtxt";
  m.type = ncMOD_TYPE_NC_DATA;
  m.version = static_cast<uint8_t>(kManagerVersion >> 8);
  m.revision = static_cast<uint8_t>(kManagerVersion);
  m.sections.resize(kTextModuleSections);
  const auto* par_desc = reinterpret_cast<const uint8_t*>(&man::kNcParDescTable);
  m.sections[0] = Bytes(par_desc, par_desc + sizeof man::kNcParDescTable);  // 1: ParID descriptors
  std::vector<TextEntry> errors;
  std::vector<uint16_t> keys;
  std::vector<uint8_t> types;
  for (const man::NcErrorText& e : man::nc_error_texts()) {
    errors.push_back({e.number, e.text, e.info});
    keys.push_back(e.number);
    types.push_back(e.info_type);
  }
  m.sections[1] = descriptor_table(keys, types);  // 2: error-info descriptors
  m.sections[4] = safety_error_table();           // 5: safety error table
  TextTable error_texts = text_table(errors);
  m.sections[6] = std::move(error_texts.index);  // 7, 8: built-in error texts
  m.sections[7] = std::move(error_texts.pool);
  const auto* par = reinterpret_cast<const uint8_t*>(&man::kNcParTextTable);
  const size_t par_index = offsetof(man::NcParTextTable, pool);
  m.sections[8] = Bytes(par, par + par_index);  // 9, 10: built-in ParID texts
  m.sections[9] = Bytes(par + par_index, par + sizeof man::kNcParTextTable);
  // An empty section 7 keeps section 6 at its length (see data_module_image).
  m.sections.emplace_back();
  return build_image(m);
}

Bytes manager_image(uint16_t version) {
  oz::image::ModuleSpec m;
  m.name = "moviqman";
  m.type = MO_TYPE_SYSTEM;
  m.version = static_cast<uint8_t>(version >> 8);
  m.revision = static_cast<uint8_t>(version);
  // Sections 1 and 2 give the loaded code of a code module; the text module
  // is the last section.
  m.sections = {{}, {0}, manager_text_module()};
  return build_image(m);
}

Bytes code_module_image(const std::string& name, uint8_t type, uint16_t version) {
  oz::image::ModuleSpec m;
  m.name = name;
  m.type = type;
  m.version = static_cast<uint8_t>(version >> 8);
  m.revision = static_cast<uint8_t>(version);
  m.sections = {{}, {0}};
  return build_image(m);
}

}  // namespace cfgtool
