// The readers of the project's readable sources (see sources.h).
#include "sources.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "moviq/byte_access.h"
#include "moviq/cam_poly_data.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_cfg.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_vtr_par.h"
#include "oz/store.h"

namespace cfgtool {

int Source::line_at(const char* p) const {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (p < begin) p = begin;
  if (p > end) p = end;
  int line = 1;
  for (const char* q = begin; q < p; ++q) {
    if (*q == '\n') ++line;
  }
  return line;
}

bool Faults::fail(const std::string& path, int line, const std::string& what) {
  if (!error_.empty()) return false;
  error_ = oz::printable(line > 0 ? path + ":" + std::to_string(line) + ": " + what
                                  : path + ": " + what);
  return false;
}

void Faults::set(const std::string& message) {
  if (error_.empty()) error_ = oz::printable(message);
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line.substr(0, line.find('#')));
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

bool parse_number(const std::string& text, uint32_t max, uint32_t* value) {
  uint64_t v = 0;
  size_t i = 0;
  uint32_t base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    v = v * base + digit;
    if (v > max) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool open_root(const Source& src, const std::string& root, man::NcXmlState* state, int* root_line,
               std::vector<XmlAttr>* attrs, Faults& f) {
  man::NcXmlState* s = man::nc_xmlMemOpen(src.text.data(), static_cast<uint32_t>(src.text.size()),
                                          state, sizeof *state);
  std::string first;
  *root_line = 1;
  if (s == nullptr || next_element(src, s, &first, root_line, f) != 1) {
    return f.fail(src, 1, "no element " + root);
  }
  if (first != root) {
    return f.fail(src, *root_line, "the first element is " + first + ", not " + root);
  }
  return read_attrs(src, s, attrs, f);
}

int next_child(const Source& src, man::NcXmlState* s, const std::string& parent,
               const std::string& child, int* line, std::vector<XmlAttr>* attrs, Faults& f) {
  std::string name;
  const int r = next_element(src, s, &name, line, f);
  if (r <= 0) return r;
  if (name != child) {
    f.fail(src, *line, "element " + name + " inside " + parent + " (expected " + child + ")");
    return -1;
  }
  attrs->clear();
  return read_attrs(src, s, attrs, f) ? 1 : -1;
}

bool number_attr(const Source& src, const XmlAttr& a, uint32_t max, uint32_t* value, Faults& f) {
  if (!parse_number(a.value, max, value)) {
    return f.fail(src, a.line,
                  a.name + "=\"" + a.value + "\" is not a number 0.." + std::to_string(max));
  }
  return true;
}

// Reads the attributes of the element just opened: true, or false with the
// fault of the first one that is not name="value".
bool read_attrs(const Source& src, man::NcXmlState* s, std::vector<XmlAttr>* attrs, Faults& f) {
  for (;;) {
    const char* name = nullptr;
    const int32_t n = man::nc_xmlAttrNext(s, &name);
    if (n == 0) return true;
    const int line = src.line_at(s->pos);
    if (n < 0) return f.fail(src, line, "the text ends inside a start tag");
    const char* value = nullptr;
    const int32_t v = man::nc_xmlAttrText(s, &value);
    const std::string attr(name, static_cast<size_t>(n));
    if (v < 0) return f.fail(src, line, "attribute " + attr + " has no quoted value");
    for (const XmlAttr& earlier : *attrs) {
      if (earlier.name == attr) return f.fail(src, line, "attribute " + attr + " given twice");
    }
    attrs->push_back({attr, std::string(value, static_cast<size_t>(v)), line});
  }
}

// Closes the element `name` just read; its end tag, when it has one, must
// name it.
bool close_element(const Source& src, man::NcXmlState* s, const std::string& name, int line,
                   Faults& f) {
  if (man::nc_xmlElClose(s) != 0) return f.fail(src, line, "element " + name + " does not end");
  const char* slash = s->pos - 1;
  if (slash > s->start && slash[-1] == '<') {
    const char* p = s->pos;
    while (p < s->end && *p != '>' && !man::nc_xml_is_blank(*p)) ++p;
    const std::string closing(s->pos, static_cast<size_t>(p - s->pos));
    if (closing != name) {
      return f.fail(src, src.line_at(s->pos),
                    "end tag </" + closing + "> does not close <" + name + ">");
    }
  }
  return true;
}

// The next child element: 1 opened (name and line given), 0 the enclosing
// element ends, -1 after a fault.
int next_element(const Source& src, man::NcXmlState* s, std::string* name, int* line, Faults& f) {
  const char* n = nullptr;
  const int32_t length = man::nc_xmlElOpenNext(s, &n);
  if (length == 0) return 0;
  if (length < 0) {
    f.fail(src, src.line_at(s->end), "the text ends inside an element name");
    return -1;
  }
  *name = std::string(n, static_cast<size_t>(length));
  *line = src.line_at(n);
  return 1;
}

namespace {

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Hexadecimal bytes, two digits each.
bool hex_bytes(const std::vector<std::string>& words, size_t from, Bytes* out) {
  for (size_t k = from; k < words.size(); ++k) {
    uint32_t v = 0;
    if (words[k].size() != 2 || !parse_number("0x" + words[k], 255, &v)) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

}  // namespace

namespace {

// A node number as the manager's reader takes it without changing it:
// decimal digits, 1 up to the highest node number of any interface.
bool node_number_as_written(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const size_t first = text.find_first_not_of('0');
  if (first == std::string::npos || text.size() - first > 3) return false;
  const unsigned long v = std::stoul(text.substr(first));
  return v >= 1 && v <= ncCFG_PLK_IF.max_nodes;
}

}  // namespace

bool check_deployment(const Source& src, std::vector<int>* object_lines, Faults& f) {
  man::NcXmlState state;
  man::NcXmlState* s = &state;
  int root_line = 1;
  std::vector<XmlAttr> attrs;
  if (!open_root(src, "NcDeployment", s, &root_line, &attrs, f)) return false;
  for (;;) {
    int line = 0;
    std::vector<XmlAttr> object;
    const int r = next_child(src, s, "NcDeployment", "NcObject", &line, &object, f);
    if (r < 0) return false;
    if (r == 0) break;
    // The manager reports the node number it read, which for a sign, letters
    // or too many digits is not the one written: such a value is refused here.
    for (const XmlAttr& a : object) {
      if (a.name == "NodeNumber" && !node_number_as_written(a.value)) {
        return f.fail(src, a.line,
                      "NodeNumber=\"" + a.value + "\" is not a number 1.." +
                          std::to_string(ncCFG_PLK_IF.max_nodes));
      }
    }
    std::string inner;
    int inner_line = 0;
    if (next_element(src, s, &inner, &inner_line, f) == 1) {
      return f.fail(src, inner_line, "element " + inner + " inside NcObject");
    }
    if (!close_element(src, s, "NcObject", line, f)) return false;
    object_lines->push_back(line);
  }
  return close_element(src, s, "NcDeployment", root_line, f);
}

bool check_vtr_par_table(const Source& src, Faults& f) {
  man::NcVtrParTable table;
  NcErrRecord e{};
  if (man::init_xml_vtr_par(&table, src.text.data(), static_cast<uint32_t>(src.text.size()), &e) !=
      0) {
    return f.fail(src, 1,
                  "no element VantorParameters or VantorParameterTable (error " +
                      std::to_string(e.error) + ")");
  }
  for (;;) {
    const int32_t r = man::rd_next_xml_vtr_par(&table, &e);
    if (r == 0) return true;
    if (r < 0) {
      // The reader stands inside or just behind the element at fault.
      const int line = src.line_at(table.reader.pos);
      switch (e.error) {
        case 32155:
          return f.fail(src, line, "groups nest deeper than 10");
        case 32158:
          return f.fail(src, line, "Parameter without ID");
        case 32159:
          return f.fail(src, line, "Parameter without Value");
        default:
          return f.fail(src, line, "the table ends inside an element");
      }
    }
    if (table.value_length > man::ncVTR_PAR_VALUE_MAX) {
      return f.fail(
          src, src.line_at(table.text + table.value_position),
          "Value longer than " + std::to_string(man::ncVTR_PAR_VALUE_MAX) + " characters");
    }
  }
}

namespace {

// A field of the axis structure that an init-parameter module may set.
enum class FieldKind : uint8_t { u8, u16, u32, i32, f32, bytes };
struct AxisField {
  const char* name;
  uint32_t offset;
  uint32_t size;
  FieldKind kind;
};
constexpr AxisField kAxisFields[] = {
    {"drive_ready", offsetof(MOVIQAXIS_typ, drive_ready), 1, FieldKind::u8},
    {"ctrl_mode", offsetof(MOVIQAXIS_typ, ctrl_mode), 1, FieldKind::u8},
    {"limits", offsetof(MOVIQAXIS_typ, limits), sizeof(MOVIQAXIS_typ::limits), FieldKind::bytes},
    {"override_a", offsetof(MOVIQAXIS_typ, override_a), 2, FieldKind::u16},
    {"override_b", offsetof(MOVIQAXIS_typ, override_b), 2, FieldKind::u16},
    {"basis_move", offsetof(MOVIQAXIS_typ, basis_move), sizeof(MOVIQAXIS_typ::basis_move),
     FieldKind::bytes},
    {"value1004", offsetof(MOVIQAXIS_typ, value1004), 2, FieldKind::u16},
    {"start_value1024", offsetof(MOVIQAXIS_typ, start_value1024), 4, FieldKind::f32},
    {"start_value1028", offsetof(MOVIQAXIS_typ, start_value1028), 4, FieldKind::f32},
    {"start_value1036", offsetof(MOVIQAXIS_typ, start_value1036), 4, FieldKind::f32},
    {"test_excl_no_copy", offsetof(MOVIQAXIS_typ, test_excl_no_copy), 1, FieldKind::u8},
    {"test_no_stop", offsetof(MOVIQAXIS_typ, test_no_stop), 1, FieldKind::u8},
};

// A float written as in C (the whole word must be used).
bool parse_float(const std::string& text, float* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool field_value(const AxisField& field, const std::vector<std::string>& words, Bytes* data) {
  if (field.kind == FieldKind::bytes) {
    return words.size() >= 3 && hex_bytes(words, 2, data) && data->size() <= field.size;
  }
  if (words.size() != 3) return false;
  if (field.kind == FieldKind::f32) {
    float v = 0;
    if (!parse_float(words[2], &v)) return false;
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (uint32_t k = 0; k < 4; ++k) data->push_back(static_cast<uint8_t>(bits >> (8 * k)));
    return true;
  }
  uint32_t v = 0;
  if (field.kind == FieldKind::i32) {
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(words[2].c_str(), &end, 0);
    if (words[2].empty() || end != words[2].c_str() + words[2].size() || errno != 0 ||
        n < INT32_MIN || n > INT32_MAX) {
      return false;
    }
    v = static_cast<uint32_t>(static_cast<int32_t>(n));
  } else {
    const uint32_t max = field.size == 1 ? 0xFFu : field.size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    if (!parse_number(words[2], max, &v)) return false;
  }
  for (uint32_t k = 0; k < field.size; ++k) data->push_back(static_cast<uint8_t>(v >> (8 * k)));
  return true;
}

// A field addressed by its byte offset in the axis structure:
// `<kind> <offset> = <value>` with kind u8, u16, u32, i32, f32 or bytes.
struct OffsetKind {
  const char* name;
  uint32_t size;
  FieldKind kind;
};
constexpr OffsetKind kOffsetKinds[] = {{"u8", 1, FieldKind::u8},   {"u16", 2, FieldKind::u16},
                                       {"u32", 4, FieldKind::u32}, {"i32", 4, FieldKind::i32},
                                       {"f32", 4, FieldKind::f32}, {"bytes", 0, FieldKind::bytes}};

bool is_offset_kind(const std::string& word) {
  for (const OffsetKind& k : kOffsetKinds) {
    if (word == k.name) return true;
  }
  return false;
}

bool offset_field(const std::vector<std::string>& w, AxisField* field) {
  for (const OffsetKind& k : kOffsetKinds) {
    if (w[0] != k.name) continue;
    uint32_t offset = 0;
    if (w.size() < 2 || !parse_number(w[1], sizeof(MOVIQAXIS_typ) - 1, &offset)) return false;
    *field = {k.name, offset,
              k.kind == FieldKind::bytes ? static_cast<uint32_t>(sizeof(MOVIQAXIS_typ)) - offset
                                         : k.size,
              k.kind};
    return offset + field->size <= sizeof(MOVIQAXIS_typ);
  }
  return false;
}

}  // namespace

bool parse_init_par(const Source& src, const ProjectInterfaces& names, InitParSpec* plan,
                    Faults& f) {
  *plan = InitParSpec{};
  bool typed = false;
  bool addressed = false;
  std::set<std::string> set_fields;
  const std::vector<std::string> lines = lines_of(src.text);
  for (size_t k = 0; k < lines.size(); ++k) {
    const int line = static_cast<int>(k + 1);
    const std::vector<std::string> w = words_of(lines[k]);
    if (w.empty()) continue;
    if (w[0] == "type") {
      if (typed) return f.fail(src, line, "type given twice");
      if (w.size() != 2 || (w[1] != "axis" && w[1] != "vaxis")) {
        return f.fail(src, line, "type is axis or vaxis");
      }
      plan->obj_type = static_cast<uint8_t>(w[1] == "axis" ? ncAXIS : ncV_AXIS);
      typed = true;
    } else if (w[0] == "at") {
      // at <interface> node <n> channel <c>
      if (addressed) return f.fail(src, line, "at given twice");
      if (w.size() != 6 || w[2] != "node" || w[4] != "channel") {
        return f.fail(src, line, "expected: at <interface> node <n> channel <1..3>");
      }
      bool found = false;
      for (const auto& [if_type, list] : names.by_type) {
        for (size_t i = 0; i < list.size(); ++i) {
          if (!list[i].empty() && list[i] == w[1]) {
            plan->if_code = static_cast<uint16_t>(ncIF_CODE_BASE + if_type);
            plan->if_index = static_cast<uint8_t>(i);
            found = true;
          }
        }
      }
      if (!found) return f.fail(src, line, "interface " + w[1] + " is not in the NC configuration");
      uint32_t node = 0;
      uint32_t channel = 0;
      if (!parse_number(w[3], 253, &node) || node == 0) {
        return f.fail(src, line, "node " + w[3] + " is not 1..253");
      }
      if (!parse_number(w[5], 3, &channel) || channel == 0) {
        return f.fail(src, line, "channel " + w[5] + " is not 1..3");
      }
      plan->node = static_cast<uint8_t>(node);
      plan->channel = static_cast<uint8_t>(channel - 1);
      addressed = true;
    } else {
      const AxisField* field = nullptr;
      for (const AxisField& a : kAxisFields) {
        if (w[0] == a.name) field = &a;
      }
      AxisField by_offset{};
      std::vector<std::string> value_words = w;
      std::string key = w[0];
      if (field == nullptr && is_offset_kind(w[0])) {
        if (!offset_field(w, &by_offset)) {
          return f.fail(src, line,
                        "expected: " + w[0] + " <offset> = <value>, inside the axis structure (" +
                            std::to_string(sizeof(MOVIQAXIS_typ)) + " bytes)");
        }
        field = &by_offset;
        key = "byte " + w[1];
        value_words.erase(value_words.begin());  // <offset> = <value> reads as a named field
      }
      if (field == nullptr) {
        return f.fail(src, line, w[0] + " is not a field of the axis structure");
      }
      if (value_words.size() < 2 || value_words[1] != "=") {
        return f.fail(src, line, "expected: " + w[0] + " = <value>");
      }
      if (!set_fields.insert(key).second) return f.fail(src, line, key + " set twice");
      Bytes data;
      if (!field_value(*field, value_words, &data)) {
        const char* what = field->kind == FieldKind::bytes ? "hexadecimal bytes"
                           : field->kind == FieldKind::f32 ? "a finite number"
                                                           : "a number";
        return f.fail(
            src, line,
            key + " takes " + std::string(what) + " (" + std::to_string(field->size) + " bytes)");
      }
      plan->blocks.push_back({static_cast<uint16_t>(field->offset), data});
    }
  }
  if (!typed) return f.fail(src, 1, "no type line (axis or vaxis)");
  if (plan->blocks.empty()) return f.fail(src, 1, "no field is set");
  return true;
}

bool parse_error_texts(const Source& src, std::vector<TextEntry>* errors,
                       std::vector<TextEntry>* params, Faults& f) {
  std::vector<TextEntry>* table = nullptr;
  const std::vector<std::string> lines = lines_of(src.text);
  int section_line[2] = {0, 0};
  int last_line[2] = {0, 0};
  for (size_t k = 0; k < lines.size(); ++k) {
    const int line = static_cast<int>(k + 1);
    const std::string& text = lines[k];
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    if (text == "[errors]" || text == "[parameters]") {
      const int which = text == "[errors]" ? 0 : 1;
      if (section_line[which] != 0) return f.fail(src, line, text + " given twice");
      section_line[which] = line;
      table = which == 0 ? errors : params;
      continue;
    }
    if (table == nullptr) return f.fail(src, line, "text before [errors] or [parameters]");
    const int which = table == errors ? 0 : 1;
    const size_t gap = text.find_first_of(" \t", first);
    uint32_t key = 0;
    if (gap == std::string::npos || !parse_number(text.substr(first, gap - first), 0xFFFF, &key)) {
      return f.fail(src, line, "expected: <key 0..65535> <text> [| <info text>]");
    }
    const size_t start = text.find_first_not_of(" \t", gap);
    if (start == std::string::npos)
      return f.fail(src, line, "key " + std::to_string(key) + " has no text");
    std::string rest = text.substr(start);
    std::string info;
    const size_t bar = rest.find(" | ");
    if (bar != std::string::npos) {
      info = rest.substr(bar + 3);
      rest = rest.substr(0, bar);
    }
    if (rest.empty()) return f.fail(src, line, "key " + std::to_string(key) + " has no text");
    if (!info.empty() && rest.size() + 1 > 255) {
      return f.fail(src, line, "a text with an info text has at most 254 characters");
    }
    if (!table->empty() && key <= table->back().key) {
      return f.fail(src, line, "key " + std::to_string(key) + " does not ascend");
    }
    if (table->size() >= 0xFFFF) return f.fail(src, line, "more than 65535 texts");
    table->push_back({static_cast<uint16_t>(key), rest, info});
    last_line[which] = line;
  }
  const char* names[2] = {"[errors]", "[parameters]"};
  const std::vector<TextEntry>* tables[2] = {errors, params};
  for (int which = 0; which < 2; ++which) {
    if (section_line[which] == 0)
      return f.fail(src, 1, std::string("no ") + names[which] + " table");
    if (tables[which]->empty() || tables[which]->back().key != 0xFFFF) {
      return f.fail(src, last_line[which] != 0 ? last_line[which] : section_line[which],
                    std::string("the last key of ") + names[which] + " is not 65535");
    }
    uint64_t pool = 0;
    for (const TextEntry& e : *tables[which])
      pool += e.text.size() + 1 + (e.info.empty() ? 0 : e.info.size() + 1);
    if (pool >= (1u << 24)) return f.fail(src, section_line[which], "the texts exceed 16 MiB");
  }
  return true;
}

bool parse_data_block(const Source& src, DataBlockPlan* plan, Faults& f) {
  *plan = DataBlockPlan{};
  bool has_node = false;
  bool has_par_id = false;
  const std::vector<std::string> lines = lines_of(src.text);
  for (size_t k = 0; k < lines.size(); ++k) {
    const int line = static_cast<int>(k + 1);
    const std::vector<std::string> w = words_of(lines[k]);
    if (w.empty()) continue;
    uint32_t v = 0;
    if (w[0] == "node") {
      if (has_node) return f.fail(src, line, "node given twice");
      if (w.size() != 2 || !parse_number(w[1], 253, &v) || v == 0) {
        return f.fail(src, line, "node is 1..253");
      }
      plan->node = static_cast<uint8_t>(v);
      has_node = true;
    } else if (w[0] == "par-id") {
      if (has_par_id) return f.fail(src, line, "par-id given twice");
      if (w.size() != 2 || !parse_number(w[1], 0xFFFF, &v)) {
        return f.fail(src, line, "par-id is 0..65535");
      }
      plan->par_id = static_cast<uint16_t>(v);
      has_par_id = true;
    } else if (w[0] == "data") {
      if (w.size() < 2 || !hex_bytes(w, 1, &plan->data)) {
        return f.fail(src, line, "data takes hexadecimal bytes (two digits each)");
      }
    } else {
      return f.fail(src, line, w[0] + " is not node, par-id or data");
    }
  }
  if (!has_node) return f.fail(src, 1, "no node line");
  if (!has_par_id) return f.fail(src, 1, "no par-id line");
  if (plan->data.empty()) return f.fail(src, 1, "no data");
  return true;
}

bool parse_cam_profile(const Source& src, Bytes* profile, Faults& f) {
  profile->clear();
  int32_t periods[2] = {0, 0};
  int period_line[2] = {0, 0};
  const char* period_names[2] = {"master-period", "slave-period"};
  std::vector<std::array<float, 8>> polys;
  int last_line = 1;
  const std::vector<std::string> lines = lines_of(src.text);
  for (size_t k = 0; k < lines.size(); ++k) {
    const int line = static_cast<int>(k + 1);
    const std::vector<std::string> w = words_of(lines[k]);
    if (w.empty()) continue;
    const int which = w[0] == period_names[0] ? 0 : w[0] == period_names[1] ? 1 : -1;
    if (which >= 0) {
      if (period_line[which] != 0) return f.fail(src, line, w[0] + " given twice");
      char* end = nullptr;
      errno = 0;
      const long long v = w.size() == 2 ? std::strtoll(w[1].c_str(), &end, 0) : 0;
      const long long lowest = which == 0 ? 1 : INT32_MIN;
      if (w.size() != 2 || end != w[1].c_str() + w[1].size() || errno != 0 || v < lowest ||
          v > INT32_MAX) {
        return f.fail(src, line, w[0] + (which == 0 ? " is 1..2147483647" : " is a 32-bit integer"));
      }
      periods[which] = static_cast<int32_t>(v);
      period_line[which] = line;
    } else if (w[0] == "poly") {
      std::array<float, 8> p{};
      bool ok = w.size() == 9;
      for (size_t i = 0; ok && i < 8; ++i) ok = parse_float(w[i + 1], &p[i]);
      if (!ok) return f.fail(src, line, "poly takes a0 .. a6 and the end master position (numbers)");
      if (polys.size() == static_cast<size_t>(kCamPolyMax)) {
        return f.fail(src, line, "more than 128 polynomials");
      }
      const float start = polys.empty() ? 0.0f : polys.back()[7];
      if (p[7] < start) return f.fail(src, line, "the end master position falls below the one before");
      polys.push_back(p);
      last_line = line;
    } else {
      return f.fail(src, line, w[0] + " is not master-period, slave-period or poly");
    }
  }
  for (int which = 0; which < 2; ++which) {
    if (period_line[which] == 0) return f.fail(src, 1, std::string("no ") + period_names[which] + " line");
  }
  if (polys.empty()) return f.fail(src, 1, "no poly line");
  if (polys.back()[7] != static_cast<float>(periods[0])) {
    return f.fail(src, last_line, "the last polynomial does not end at the master period");
  }
  profile->assign(cam_poly_data_size(static_cast<uint32_t>(polys.size())), 0);
  uint8_t* out = profile->data();
  moviq::put_u32le(out, static_cast<uint32_t>(periods[0]));
  moviq::put_u32le(out + 4, static_cast<uint32_t>(periods[1]));
  moviq::put_u32le(out + 8, static_cast<uint32_t>(polys.size()));
  for (size_t k = 0; k < polys.size(); ++k) {
    uint8_t* poly = out + kCamPolyHeaderSize + sizeof(CamPoly) * k;
    for (size_t i = 0; i < 8; ++i) std::memcpy(poly + 4 * i, &polys[k][i], 4);  // the reserved word stays 0
  }
  return true;
}

bool parse_os_module(const Source& src, OsModulePlan* plan, Faults& f) {
  *plan = OsModulePlan{};
  const std::vector<std::string> lines = lines_of(src.text);
  bool has_version = false;
  // A module's lines follow its "module" line.
  const auto need_module = [&](int line, const std::string& key) {
    if (!plan->contents.modules.empty()) return true;
    return f.fail(src, line, key + " belongs to a module (a module line first)");
  };
  for (size_t k = 0; k < lines.size(); ++k) {
    const int line = static_cast<int>(k + 1);
    const std::vector<std::string> w = words_of(lines[k]);
    if (w.empty()) continue;
    uint32_t a = 0;
    uint32_t b = 0;
    if (w[0] == "version") {
      if (has_version) return f.fail(src, line, "version given twice");
      if (w.size() != 2 || !parse_number(w[1], 0xFFFF, &a)) {
        return f.fail(src, line, "version is 0..65535");
      }
      plan->contents.version = static_cast<uint16_t>(a);
      has_version = true;
    } else if (w[0] == "container") {
      if (w.size() != 2 || (w[1] != "yes" && w[1] != "no")) {
        return f.fail(src, line, "container is yes or no");
      }
      plan->contents.container = w[1] == "yes";
    } else if (w[0] == "module") {
      if (w.size() != 3 || !parse_number(w[1], 0xFFFF, &a) || (a != 1001 && a != 1002) ||
          !parse_number(w[2], 0xFFFF, &b)) {
        return f.fail(src, line, "expected: module <1001|1002> <version>");
      }
      if (plan->contents.modules.size() >= 254) return f.fail(src, line, "more than 254 modules");
      OsModulePart m;
      m.par_id = static_cast<uint16_t>(a);
      m.version = static_cast<uint16_t>(b);
      plan->contents.modules.push_back(m);
      plan->payloads.emplace_back("", line);
    } else if (w[0] == "date") {
      if (!need_module(line, w[0])) return false;
      Bytes date;
      if (w.size() != 6 || !hex_bytes(w, 1, &date)) {
        return f.fail(src, line, "date takes five hexadecimal bytes");
      }
      std::copy(date.begin(), date.end(), plan->contents.modules.back().date.begin());
    } else if (w[0] == "vantor" || w[0] == "hw") {
      if (!need_module(line, w[0])) return false;
      OsModulePart& m = plan->contents.modules.back();
      const bool vantor = w[0] == "vantor";
      // "vantor <id>" names exactly one VANTOR ID (1..254).
      if (vantor && w.size() == 2 && parse_number(w[1], 254, &a) && a > 0) {
        m.hw_type = 255;
        m.vantor_id = static_cast<uint8_t>(a);
        continue;
      }
      if (w.size() != 3 || !parse_number(w[1], 15, &a) || !parse_number(w[2], 15, &b) || a > b) {
        return f.fail(src, line, w[0] + " takes the lowest and the highest, 0..15" +
                                     (vantor ? ", or one VANTOR ID 1..254" : ""));
      }
      (vantor ? m.hw_type : m.hw_version) = static_cast<uint8_t>(a << 4 | b);
    } else if (w[0] == "payload") {
      if (!need_module(line, w[0])) return false;
      if (w.size() != 2) return f.fail(src, line, "expected: payload <file>");
      plan->payloads.back() = {w[1], line};
    } else {
      return f.fail(src, line,
                    w[0] + " is not version, container, module, date, vantor, hw or payload");
    }
  }
  if (plan->contents.modules.empty()) return f.fail(src, 1, "no module line");
  for (size_t i = 0; i < plan->payloads.size(); ++i) {
    if (plan->payloads[i].first.empty()) {
      return f.fail(src, plan->payloads[i].second, "the module has no payload line");
    }
  }
  plan->contents.list = true;
  return true;
}

}  // namespace cfgtool
