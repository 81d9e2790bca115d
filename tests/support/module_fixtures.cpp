// Builders of the manager's configuration modules (see module_fixtures.h).
#include "module_fixtures.h"

#include <algorithm>

#include "moviq/byte_access.h"
#include "oz/image.h"

namespace fixtures {

namespace {

constexpr uint8_t kKindConfig = 11;
constexpr uint8_t kKindInitPar = 12;
constexpr uint8_t kKindErrorText = 13;
constexpr uint8_t kKindDataBlock = 15;
constexpr uint8_t kKindVtrParTable = 16;
constexpr uint8_t kKindDeployment = 28;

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
Bytes interface_record(const CfgInterface& i, uint32_t size, uint32_t name_size, uint32_t nodes_at,
                       uint32_t max_nodes) {
  Bytes r(size, 0);
  for (uint32_t k = 0; k + 1 < name_size && k < i.name.size(); ++k)
    r[k] = static_cast<uint8_t>(i.name[k]);
  for (uint32_t k = 0; k < i.nodes.size() && k < max_nodes; ++k)
    put16(r, nodes_at + 2 * k, i.nodes[k]);
  return r;
}

}  // namespace

Bytes data_module_image(const DataModuleSpec& plan) {
  oz::image::ModuleSpec m;
  m.name = plan.name;
  m.type = 'F';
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
  Bytes image;
  std::string error;
  if (!oz::image::build(m, &image, &error)) return {};
  return image;
}

Bytes nc_cfg_section(const NcCfgSpec& plan) {
  Bytes b(28, 0);
  put16(b, 0, plan.header);
  put16(b, 2, plan.trace_per_module);
  put16(b, 4, plan.area9);
  b[6] = plan.manager_class;
  b[12] = plan.net_init_mode;
  b[19] = plan.big_trace ? 1 : 0;
  put16(b, 24, plan.options);
  b[27] = static_cast<uint8_t>(plan.can.size());
  for (const CfgInterface& i : plan.can) {
    const Bytes r = interface_record(i, 104, 0, 40, 32);
    b.insert(b.end(), r.begin(), r.end());
  }
  b.resize(b.size() + 4, 0);
  b[b.size() - 1] = static_cast<uint8_t>(plan.plk.size());
  for (const CfgInterface& i : plan.plk) {
    Bytes r = interface_record(i, 544, 34, 38, 253);
    r[34] = i.cycle_time_mode;
    b.insert(b.end(), r.begin(), r.end());
  }
  b.resize(b.size() + 4, 0);
  b[b.size() - 1] = static_cast<uint8_t>(plan.kpd.size());
  for (const CfgInterface& i : plan.kpd) {
    Bytes r = interface_record(i, 440, 32, 40, 200);
    put16(r, 32, i.broadcast_size);
    r[35] = i.task_class;
    b.insert(b.end(), r.begin(), r.end());
  }
  for (const auto& [at, value] : plan.bytes) {
    if (b.size() <= at) b.resize(at + 1);
    b[at] = value;
  }
  return b;
}

Bytes vtr_cfg_record(uint16_t par_id, const Bytes& data) {
  Bytes r;
  append16(r, par_id);
  append16(r, static_cast<uint16_t>(data.size()));
  append16(r, 0);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

Bytes vtr_cfg_section(const std::vector<VtrCfgEntry>& entries) {
  const uint32_t table = static_cast<uint32_t>(8 * (entries.size() + 1));
  Bytes b(table, 0);
  for (size_t k = 0; k < entries.size(); ++k) {
    const VtrCfgEntry& e = entries[k];
    const uint32_t at = static_cast<uint32_t>(8 * k);
    b[at] = e.if_index;
    b[at + 2] = e.node;
    b[at + 3] = e.channel;
    put32(b, at + 4, static_cast<uint32_t>(b.size()));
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
  return data_module_image({"moviqcfg", kKindConfig, 128, version, {}, {section1, section2}});
}

Bytes init_par_data(const InitParSpec& plan) {
  Bytes b(16, 0);
  put32(b, 0, 12);
  b[4] = plan.hardware;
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
  return data_module_image({name, kKindInitPar, 128, 0x5082, {}, {{0}, init_par_data(plan)}});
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

Bytes descriptor_table(const std::vector<uint16_t>& keys) {
  uint32_t count = 1;
  while (count < keys.size()) count *= 2;
  Bytes b;
  append16(b, static_cast<uint16_t>(count));
  for (uint32_t k = 0; k < count; ++k) {
    append16(b, k < keys.size() ? keys[k] : uint16_t{0xFFFF});
    b.push_back(0);
    b.push_back(0);
  }
  return b;
}

Bytes error_text_image(const std::string& name, uint16_t version, const TextTable& errors,
                       const TextTable& params) {
  Bytes info(10, 0);
  info[6] = static_cast<uint8_t>(version >> 8);  // section 0 byte 36
  info[7] = static_cast<uint8_t>(version);       // section 0 byte 37
  return data_module_image({name,
                            kKindErrorText,
                            128,
                            version,
                            info,
                            {errors.index, errors.pool, params.index, params.pool}});
}

Bytes data_block_image(const std::string& name, uint8_t node, uint16_t par_id, const Bytes& data) {
  Bytes info(10, 0);
  moviq::put_u16be(info.data(), par_id);  // information bytes 2..3
  info[2] = node;                         // information byte 4
  return data_module_image({name, kKindDataBlock, 128, 0x5082, info, {{0}, data}});
}

std::string depl_object(const XmlAttrs& attributes) {
  std::string x = "<NcObject";
  for (const auto& [name, value] : attributes) x += " " + name + "=\"" + value + "\"";
  return x + "/>";
}

std::string depl_xml(const std::vector<XmlAttrs>& objects) {
  std::string x = "<?xml version=\"1.0\"?>\n<NcDeployment>\n";
  for (const XmlAttrs& o : objects) x += "  " + depl_object(o) + "\n";
  return x + "</NcDeployment>\n";
}

Bytes depl_image(const std::string& name, const std::string& xml, uint8_t owner) {
  return data_module_image(
      {name, kKindDeployment, owner, 0x5082, {}, {{0}, Bytes(xml.begin(), xml.end())}});
}

std::string vtr_par_xml(const std::vector<VtrParam>& params, const std::string& root) {
  std::string x = "<?xml version=\"1.0\"?>\n<" + root + ">\n";
  for (const VtrParam& p : params) {
    x += "  <Parameter ID=\"" + std::to_string(p.id) + "\" Value=\"" + p.value + "\"";
    if (!p.version_from.empty()) x += " VersionFrom=\"" + p.version_from + "\"";
    if (p.disabled) x += " Disabled=\"true\"";
    x += "/>\n";
  }
  return x + "</" + root + ">\n";
}

Bytes vtr_par_table_image(const std::string& name, const std::string& xml) {
  return data_module_image(
      {name, kKindVtrParTable, 128, 0x5082, {}, {{0}, Bytes(xml.begin(), xml.end())}});
}

}  // namespace fixtures
