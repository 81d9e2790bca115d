#include "table_writer.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace parid::gen {
namespace {

constexpr unsigned kDriveTableSize = 1801;
constexpr unsigned kKpdFirst = 64200;
constexpr unsigned kKpdTableSize = 51;
constexpr unsigned kFctBlkTypeCount = 30;
constexpr std::uint16_t kLastTextKey = 65535;
constexpr const char* kLastText = "Messages: Error response";

// Attribute word bits (the drive's ParIdAttr).
std::uint32_t attr_word(const Entry& e) {
  std::uint32_t w = 0;
  if (e.flags & kFlagRead) w |= 1u << 0;
  if (e.flags & kFlagWrite) w |= 1u << 1;
  w |= static_cast<std::uint32_t>(e.type) << 2;
  if (e.type == 10 || e.type == 11) w |= static_cast<std::uint32_t>(e.length) << 8;
  if (e.flags & kFlagReadHandler) w |= 1u << 14;
  if (e.flags & kFlagWriteOn) w |= 1u << 15;
  if (e.flags & kFlagCyclic) w |= 1u << 16;
  if (e.flags & kFlagBit17) w |= 1u << 17;
  if (e.flags & kFlagPosPair) w |= 1u << 18;
  if (e.flags & kFlagAxisRel) w |= 1u << 19;
  return w;
}

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%05X", static_cast<unsigned>(v));
  return buf;
}

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::drive: return "Kind::drive";
    case Kind::fctblk: return "Kind::fctblk";
    case Kind::kpd: return "Kind::kpd";
    case Kind::network: return "Kind::network";
  }
  return "Kind::drive";
}

std::size_t power_of_two_at_least(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

GeneratedSources write_tables(const Catalogue& cat) {
  const auto& entries = cat.entries;

  // Groups in ascending ParID order; owners in first-seen order.
  std::vector<const Entry*> groups;
  std::map<unsigned, unsigned> group_index;
  std::vector<std::string> owners;
  std::map<std::string, unsigned> owner_index;
  std::map<unsigned, unsigned> entry_index;  // ParID -> catalogue (and descriptor) index
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    entry_index[e.number] = static_cast<unsigned>(i);
    if (e.type == 12) {
      group_index[e.number] = static_cast<unsigned>(groups.size());
      groups.push_back(&e);
    }
    if (!owner_index.count(e.owner)) {
      owner_index[e.owner] = static_cast<unsigned>(owners.size());
      owners.push_back(e.owner);
    }
  }

  // Function-block parameters, flat, by type and parameter.
  std::map<unsigned, const FctBlkType*> fb_types;
  for (const auto& t : cat.fctblk_types) fb_types[t.type] = &t;
  std::vector<const Entry*> fb_params;
  for (const auto& e : entries) {
    if (e.kind == Kind::fctblk) fb_params.push_back(&e);
  }
  std::sort(fb_params.begin(), fb_params.end(), [](const Entry* a, const Entry* b) { return a->number < b->number; });

  const std::size_t text_count = entries.size() + 1;  // and the closing key 65535
  const std::size_t desc_count = power_of_two_at_least(text_count);
  std::size_t pool_length = 0;
  for (const auto& e : entries) pool_length += e.text.size() + 1;
  pool_length += std::string(kLastText).size() + 1;

  GeneratedSources out;
  std::string& h = out.header;
  h += "// Generated from parids/parids.txt by parid_gen; do not edit.\n#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n";
  h += "namespace parid::detail {\n";
  h += "inline constexpr std::size_t kRowCount = " + std::to_string(entries.size()) + ";\n";
  h += "inline constexpr std::size_t kGroupCount = " + std::to_string(groups.size()) + ";\n";
  h += "inline constexpr std::size_t kOwnerCount = " + std::to_string(owners.size()) + ";\n";
  h += "inline constexpr std::size_t kFctBlkParCount = " + std::to_string(fb_params.size()) + ";\n";
  h += "}  // namespace parid::detail\n\n";
  h += "namespace man {\n";
  h += "inline constexpr std::size_t kNcParDescCount = " + std::to_string(desc_count) + ";\n";
  h += "inline constexpr std::size_t kNcParGroupCount = " + std::to_string(groups.size()) + ";\n";
  h += "inline constexpr std::size_t kNcParTextCount = " + std::to_string(text_count) + ";\n";
  h += "inline constexpr std::size_t kNcParTextPoolLength = " + std::to_string(pool_length) + ";\n";
  h += "}  // namespace man\n\n";
  h += "// Every catalogued ParID by its name (function-block parameters: instance 0).\n";
  h += "namespace parid::id {\n";
  for (const auto& e : entries) {
    h += "inline constexpr std::uint16_t " + e.name + " = " + std::to_string(e.number) + ";\n";
  }
  h += "}  // namespace parid::id\n";

  std::string& s = out.source;
  s += "// Generated from parids/parids.txt by parid_gen; do not edit.\n";
  s += "#include \"parid/manager_tables.h\"\n#include \"tables.h\"\n\n";

  s += "namespace parid::detail {\n\n";
  s += "const char* const kOwners[kOwnerCount] = {\n";
  for (const auto& o : owners) s += "    " + quoted(o) + ",\n";
  s += "};\n\n";

  s += "const Row kRows[kRowCount] = {\n";
  for (const auto& e : entries) {
    const auto g = group_index.count(e.number) ? std::to_string(group_index[e.number]) : std::string("kNoGroup");
    s += "    {" + std::to_string(e.number) + ", " + kind_name(e.kind) + ", ParIdDataType{" + std::to_string(e.type) +
         "}, " + std::to_string(e.length) + ", " + g + ", " + std::to_string(owner_index[e.owner]) + ", " +
         hex(attr_word(e)) + ", " + quoted(e.name) + ", " + quoted(e.text) + "},\n";
  }
  s += "};\n\n";

  s += "const Group kGroups[kGroupCount] = {\n";
  for (const auto* g : groups) {
    s += "    {" + std::to_string(g->number) + ", " + std::to_string(g->members.size()) + ", {";
    for (std::size_t i = 0; i < 4; ++i) {
      s += (i ? ", " : "") + std::to_string(i < g->members.size() ? g->members[i] : 0);
    }
    s += "}},\n";
  }
  s += "};\n\n";

  s += "const drv::ParIdGroup kIdGrpTab[kGroupCount] = {\n";
  for (const auto* g : groups) {
    s += "    {{";
    for (std::size_t i = 0; i < 5; ++i) {
      s += (i ? ", " : "") + std::to_string(i < g->members.size() ? g->members[i] : 0);
    }
    s += "}},\n";
  }
  s += "};\n\n";

  s += "const FctBlkTypeRow kFctBlkTypes[kFctBlkTypeCount] = {\n";
  {
    unsigned first = 0;
    for (unsigned t = 0; t < kFctBlkTypeCount; ++t) {
      auto it = fb_types.find(t);
      if (it == fb_types.end()) {
        s += "    {0, 0, \"\", \"\"},\n";
        continue;
      }
      s += "    {" + std::to_string(first) + ", " + std::to_string(it->second->parameters) + ", " +
           quoted(it->second->name) + ", " + quoted(it->second->prefix) + "},\n";
      first += it->second->parameters;
    }
  }
  s += "};\n\n";

  s += "const std::uint32_t kFctBlkParAttr[kFctBlkParCount] = {\n";
  for (const auto* e : fb_params) s += "    " + hex(attr_word(*e)) + ",  // " + std::to_string(e->number) + " " + e->name + "\n";
  s += "};\n\n";

  std::vector<std::uint32_t> drive_rows(kDriveTableSize, 0);
  std::vector<std::uint32_t> kpd_rows(kKpdTableSize, 0);
  for (const auto& e : entries) {
    if (e.kind == Kind::drive) drive_rows[e.number] = attr_word(e);
    if (e.kind == Kind::kpd) kpd_rows[e.number - kKpdFirst] = attr_word(e);
  }
  auto word_table = [&s](const char* decl, const std::vector<std::uint32_t>& rows, unsigned first_parid) {
    s += std::string(decl) + " = {\n";
    for (std::size_t i = 0; i < rows.size(); i += 8) {
      s += "    ";
      for (std::size_t j = i; j < std::min(rows.size(), i + 8); ++j) s += hex(rows[j]) + ", ";
      s += " // " + std::to_string(first_parid + i) + "\n";
    }
    s += "};\n\n";
  };
  word_table("const std::uint32_t kParIdAttrRows[drv::kParIdTabSize]", drive_rows, 0);
  word_table("const std::uint32_t kKpdParIdAttrRows[drv::kKpdParIdTabSize]", kpd_rows, kKpdFirst);
  s += "}  // namespace parid::detail\n\n";

  // Manager tables.
  s += "namespace man {\n\n";
  s += "const NcParDescTable kNcParDescTable = {\n    " + std::to_string(desc_count) + ",\n    {\n";
  for (std::size_t i = 0; i < desc_count; ++i) {
    if (i < entries.size()) {
      const auto& e = entries[i];
      unsigned further = 0;
      if (e.type == 10 || e.type == 11) further = e.length;
      if (e.type == 12) further = group_index[e.number];
      s += "        {" + std::to_string(e.number) + ", " + std::to_string(e.type) + ", " + std::to_string(further) + "},\n";
    } else {
      s += "        {kNcParDescPadKey, 0, 0},\n";
    }
  }
  s += "    },\n    {\n";
  for (const auto* g : groups) {
    s += "        {";
    for (std::size_t i = 0; i < 4; ++i) {
      s += (i ? ", " : "") + std::to_string(i < g->members.size() ? entry_index[g->members[i]] : 0);
    }
    s += "},  // " + std::to_string(g->number) + "\n";
  }
  s += "    },\n};\n\n";

  auto bytes = [](std::uint32_t v, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += (i ? ", " : "") + std::to_string((v >> (8 * i)) & 0xFFu);
    return r;
  };
  s += "const NcParTextTable kNcParTextTable = {\n";
  s += "    {{" + bytes(static_cast<std::uint32_t>(text_count), 2) + "}, {" +
       bytes(static_cast<std::uint32_t>(pool_length), 4) + "}},\n    {\n";
  std::size_t offset = 0;
  for (std::size_t i = 0; i < text_count; ++i) {
    const bool last = i == entries.size();
    const std::uint16_t key = last ? kLastTextKey : entries[i].number;
    s += "        {{" + bytes(key, 2) + "}, {" + bytes(static_cast<std::uint32_t>(offset), 3) + "}, 0},\n";
    offset += (last ? std::string(kLastText).size() : entries[i].text.size()) + 1;
  }
  s += "    },\n    // The pool: every text with its terminating zero; the last\n    // terminator is the literal's own.\n";
  for (const auto& e : entries) {
    std::string lit = quoted(e.text);
    lit.insert(lit.size() - 1, "\\0");
    s += "    " + lit + "\n";
  }
  s += "    " + quoted(kLastText) + ",\n};\n\n";
  s += "}  // namespace man\n";
  return out;
}

}  // namespace parid::gen
