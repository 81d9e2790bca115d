// Reading a store folder: controller.cfg and the presence of the files it names.
#include "oz/store.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "oz/image.h"
#include "oz/status.h"
#include "oz/taskclass.h"
#include "plk_internal.h"

namespace oz {
namespace {

namespace fs = std::filesystem;

// The words of one line, without its comment.
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  const std::string content = line.substr(0, line.find('#'));
  size_t i = 0;
  while (i < content.size()) {
    while (i < content.size() && std::strchr(" \t\r\v\f", content[i]) != nullptr) ++i;
    const size_t start = i;
    while (i < content.size() && std::strchr(" \t\r\v\f", content[i]) == nullptr) ++i;
    if (i > start) words.push_back(content.substr(start, i - start));
  }
  return words;
}

// Collects the first fault with its place.
class Faults {
 public:
  explicit Faults(const std::string& origin) : origin_(origin) {}
  bool fail(int line, const std::string& what) {
    if (error_.empty()) error_ = printable(origin_ + ":" + std::to_string(line) + ": " + what);
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  std::string origin_;
  std::string error_;
};

// A task class number: decimal digits, 1..8.
bool parse_class(const std::string& word, int line, Faults& faults, uint32_t* task_class) {
  if (word.empty() || word.size() > 9 ||
      word.find_first_not_of("0123456789") != std::string::npos) {
    return faults.fail(line, "bad number '" + word + "' for a task class (expected 1.." +
                                 std::to_string(OZ_TASKCLASS_COUNT) + ")");
  }
  const unsigned long n = std::stoul(word);
  if (n < 1 || n > OZ_TASKCLASS_COUNT) {
    return faults.fail(line, "task class " + word + " is out of range 1.." +
                                 std::to_string(OZ_TASKCLASS_COUNT));
  }
  *task_class = static_cast<uint32_t>(n);
  return true;
}

// A time in µs that fits the 32-bit times of the task class configuration.
bool parse_time(const std::string& word, const char* what, int line, Faults& faults,
                uint32_t* us) {
  uint64_t value = 0;
  if (!oz::parse_duration(word, &value)) {
    return faults.fail(line, std::string("bad ") + what + " '" + word +
                                 "' (expected a time such as 10ms, 1.5s or 250us)");
  }
  if (value > UINT32_MAX) {
    return faults.fail(line, std::string(what) + " '" + word + "' is too long (at most " +
                                 std::to_string(UINT32_MAX) + "us)");
  }
  *us = static_cast<uint32_t>(value);
  return true;
}

// What the lines read so far have configured.
struct Reading {
  StoreDescription result;
  std::map<uint32_t, int> class_lines;       // class -> line that configures it
  std::map<std::string, int> program_lines;  // name -> line that declares it
  std::map<std::string, int> variable_lines;
  int version_line = 0;
  int mark_line = 0;
  std::vector<std::pair<uint32_t, int>> pending_classes;  // classes used, with their lines
};

std::string resolve(const std::string& folder, const std::string& file) {
  return (fs::path(folder) / file).lexically_normal().string();
}

// A decimal number within [low, high].
bool parse_number(const std::string& word, const char* what, uint32_t low, uint32_t high,
                  int line, Faults& faults, uint32_t* value) {
  if (word.empty() || word.size() > 10 ||
      word.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(word) < low || std::stoull(word) > high) {
    return faults.fail(line, std::string("bad ") + what + " '" + word + "' (expected " +
                                 std::to_string(low) + ".." + std::to_string(high) + ")");
  }
  *value = static_cast<uint32_t>(std::stoull(word));
  return true;
}

bool parse_taskclass(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  const bool shape_ok = (w.size() == 4 || w.size() == 6) && w[2] == "cycle" &&
                        (w.size() == 4 || w[4] == "tolerance");
  if (!shape_ok) {
    return faults.fail(line, "expected 'taskclass <n> cycle <TIME> [tolerance <TIME>]'");
  }
  uint32_t n = 0;
  oz::TaskClassConfig tc;
  if (!parse_class(w[1], line, faults, &n) ||
      !parse_time(w[3], "cycle time", line, faults, &tc.cycle_us) ||
      (w.size() == 6 && !parse_time(w[5], "tolerance", line, faults, &tc.tolerance_us))) {
    return false;
  }
  if (tc.cycle_us == 0) {
    return faults.fail(line, "the cycle time of task class " + w[1] + " is 0");
  }
  const auto first = r.class_lines.find(n);
  if (first != r.class_lines.end()) {
    return faults.fail(line, "task class " + w[1] + " is configured twice (first on line " +
                                 std::to_string(first->second) + ")");
  }
  r.class_lines[n] = line;
  r.result.controller.task_classes[n] = tc;
  return true;
}

bool parse_program(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  if (w.size() != 4) return faults.fail(line, "expected 'program <name> <taskclass> <file.so>'");
  StoreModule m;
  m.program = w[1];
  m.library = resolve(r.result.folder, w[3]);
  m.line = line;
  if (!image::valid_name(m.program)) {
    return faults.fail(line, "program name '" + m.program +
                                 "' is not a module name (1..10 characters a-z A-Z 0-9 _)");
  }
  const auto first = r.program_lines.find(m.program);
  if (first != r.program_lines.end()) {
    return faults.fail(line, "program '" + m.program + "' is declared twice (first on line " +
                                 std::to_string(first->second) + ")");
  }
  if (!parse_class(w[2], line, faults, &m.task_class)) return false;
  r.program_lines[m.program] = line;
  r.result.modules.push_back(std::move(m));
  return true;
}

bool parse_module(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  const bool shape_ok = w.size() == 2 || w.size() == 3 || (w.size() == 5 && w[3] == "class");
  if (!shape_ok) {
    return faults.fail(line, "expected 'module <image> [<shared object> [class <n>]]'");
  }
  StoreModule m;
  m.image = resolve(r.result.folder, w[1]);
  if (w.size() >= 3) m.library = resolve(r.result.folder, w[2]);
  if (w.size() == 5 && !parse_class(w[4], line, faults, &m.task_class)) return false;
  m.line = line;
  r.result.modules.push_back(std::move(m));
  return true;
}

bool parse_variable(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  const char* shape = "expected 'variable <name> <size> [dim <n>] [remanent]'";
  if (w.size() < 3 || w.size() > 6) return faults.fail(line, shape);
  StoreVariable v;
  v.name = w[1];
  v.line = line;
  if (v.name.size() > 63) return faults.fail(line, "variable name '" + v.name + "' is too long");
  const auto first = r.variable_lines.find(v.name);
  if (first != r.variable_lines.end()) {
    return faults.fail(line, "variable '" + v.name + "' is declared twice (first on line " +
                                 std::to_string(first->second) + ")");
  }
  if (!parse_number(w[2], "variable size", 1, 1u << 24, line, faults, &v.size)) return false;
  size_t i = 3;
  if (i < w.size() && w[i] == "dim") {
    if (i + 1 >= w.size()) return faults.fail(line, shape);
    if (!parse_number(w[i + 1], "dimension", 1, 65535, line, faults, &v.dimension)) return false;
    i += 2;
  }
  if (i < w.size() && w[i] == "remanent") {
    v.remanent = true;
    ++i;
  }
  if (i != w.size()) return faults.fail(line, shape);
  r.variable_lines[v.name] = line;
  r.result.variables.push_back(std::move(v));
  return true;
}

bool parse_os_version(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  if (w.size() != 2 || w[1].size() != 4) {
    return faults.fail(line, "expected 'os-version <4 characters>' (such as V290)");
  }
  if (r.version_line != 0) return faults.fail(line, "os-version is given twice");
  r.version_line = line;
  for (size_t i = 0; i < 4; ++i) r.result.controller.os_version[i] = w[1][i];
  return true;
}

bool parse_mark(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  if (w.size() != 2) return faults.fail(line, "expected 'simulation-mark <n>'");
  if (r.mark_line != 0) return faults.fail(line, "simulation-mark is given twice");
  r.mark_line = line;
  uint32_t mark = 0;
  if (!parse_number(w[1], "simulation mark", 0, 65535, line, faults, &mark)) return false;
  r.result.controller.simulation_mark = static_cast<uint16_t>(mark);
  return true;
}

// A state script "<s>,<s>...": one or more states 0..65535.
bool parse_states(const std::string& word, const char* shape, int line, Faults& faults,
                  std::vector<uint16_t>* script) {
  script->clear();
  std::istringstream list(word);
  for (std::string item; std::getline(list, item, ',');) {
    uint32_t state = 0;
    if (!parse_number(item, "state", 0, 0xFFFF, line, faults, &state)) return false;
    script->push_back(static_cast<uint16_t>(state));
  }
  if (script->empty()) return faults.fail(line, shape);
  return true;
}

// powerlink <name> bus <n> cycle <TIME> [version <n>] [prescale <n>]
//           [multiplexed] [no-broadcast] [states <s>,<s>...] [step <TIME>]
bool parse_powerlink(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  const char* shape =
      "expected 'powerlink <name> bus <n> cycle <TIME> [version <n>] [prescale <n>] "
      "[multiplexed] [no-broadcast] [states <s>,<s>...] [step <TIME>]'";
  if (w.size() < 6 || w[2] != "bus" || w[4] != "cycle") return faults.fail(line, shape);
  PlkInterfaceConfig p;
  p.name = w[1];
  if (!plk::valid_interface_name(p.name)) {
    return faults.fail(line, "POWERLINK interface name '" + p.name +
                                 "' is not one the stack takes (1.." +
                                 std::to_string(plk::kInterfaceNameMax) +
                                 " characters A-Z a-z 0-9 _ . not beginning with KPD.)");
  }
  for (const PlkInterfaceConfig& other : r.result.controller.powerlink) {
    if (other.name == p.name) {
      return faults.fail(line, "POWERLINK interface " + p.name + " is configured twice");
    }
  }
  if (!parse_class(w[3], line, faults, &p.bus)) return false;
  for (const PlkInterfaceConfig& other : r.result.controller.powerlink) {
    if (other.bus == p.bus) {
      return faults.fail(line, "bus " + w[3] + " is taken by POWERLINK interface " + other.name);
    }
  }
  if (!parse_time(w[5], "cycle time", line, faults, &p.cycle_us)) return false;
  if (p.cycle_us == 0) return faults.fail(line, "the POWERLINK cycle time is 0");
  for (size_t i = 6; i < w.size(); ++i) {
    const bool has_value = i + 1 < w.size();
    if (w[i] == "multiplexed") {
      p.multiplexed = true;
    } else if (w[i] == "no-broadcast") {
      p.broadcast = false;
    } else if (w[i] == "version" && has_value) {
      if (!parse_number(w[++i], "protocol version", 0, 255, line, faults, &p.protocol_version)) {
        return false;
      }
    } else if (w[i] == "prescale" && has_value) {
      if (!parse_number(w[++i], "prescale", 0, 255, line, faults, &p.mux_prescale)) return false;
    } else if (w[i] == "step" && has_value) {
      if (!parse_time(w[++i], "state step", line, faults, &p.script_step_us)) return false;
    } else if (w[i] == "states" && has_value) {
      if (!parse_states(w[++i], shape, line, faults, &p.state_script)) return false;
    } else {
      return faults.fail(line, shape);
    }
  }
  r.pending_classes.emplace_back(p.bus, line);
  r.result.controller.powerlink.push_back(std::move(p));
  return true;
}

// pdo <object>.<sub>:<bit offset>:<bits>,...: the entries of a node's PDO
// mapping (object in decimal or 0x hexadecimal, the rest decimal).
bool parse_pdo(const std::string& word, int line, Faults& faults, std::vector<PlkPdoEntry>* out) {
  const std::string shape =
      "bad PDO mapping '" + word + "' (expected <object>.<sub>:<bit offset>:<bits>,...)";
  size_t at = 0;
  while (at <= word.size()) {
    const size_t end = std::min(word.find(',', at), word.size());
    const std::string e = word.substr(at, end - at);
    unsigned long v[4] = {};
    const char* p = e.c_str();
    const char seps[4] = {'.', ':', ':', '\0'};
    for (int k = 0; k < 4; ++k) {
      char* next = nullptr;
      if (*p < '0' || *p > '9') return faults.fail(line, shape);
      v[k] = std::strtoul(p, &next, k == 0 ? 0 : 10);
      if (next == p || *next != seps[k]) return faults.fail(line, shape);
      p = next + (k < 3 ? 1 : 0);
    }
    if (v[0] > 0xFFFF || v[1] > 255 || v[2] > 8u * PLK_IMAGE_MAX || v[3] == 0 ||
        v[3] > 8u * PLK_IMAGE_MAX) {
      return faults.fail(line, shape);
    }
    PlkPdoEntry entry;
    entry.object = static_cast<uint16_t>(v[0]);
    entry.sub_index = static_cast<uint8_t>(v[1]);
    entry.bit_offset = static_cast<uint32_t>(v[2]);
    entry.bits = static_cast<uint32_t>(v[3]);
    out->push_back(entry);
    at = end + 1;
  }
  return true;
}

// plk-node <interface> <n> [input <bytes>] [output <bytes>] [states <s>,<s>...]
//          [step <TIME>] [value <n>] [flags <n>] [inactive] [pdo <entries>]
//          [device <file.so> <word>...]
bool parse_plk_node(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  const char* shape =
      "expected 'plk-node <interface> <n> [input <bytes>] [output <bytes>] "
      "[states <s>,<s>...] [step <TIME>] [value <n>] [flags <n>] [inactive] [pdo <entries>] "
      "[device <file.so> <word>...]'";
  if (w.size() < 3) return faults.fail(line, shape);
  PlkInterfaceConfig* owner = nullptr;
  for (PlkInterfaceConfig& p : r.result.controller.powerlink) {
    if (p.name == w[1]) owner = &p;
  }
  if (owner == nullptr) {
    return faults.fail(line, "POWERLINK interface " + w[1] +
                                 " is not configured (on an earlier powerlink line)");
  }
  PlkNodeConfig n;
  if (!parse_number(w[2], "node number", 1, 253, line, faults, &n.node)) return false;
  for (const PlkNodeConfig& other : owner->nodes) {
    if (other.node == n.node) {
      return faults.fail(line, "node " + w[2] + " of " + w[1] + " is configured twice");
    }
  }
  for (size_t i = 3; i < w.size(); ++i) {
    const bool has_value = i + 1 < w.size();
    if (w[i] == "inactive") {
      n.station_active = false;
    } else if (w[i] == "input" && has_value) {
      if (!parse_number(w[++i], "input size", 0, PLK_IMAGE_MAX, line, faults, &n.input_size)) {
        return false;
      }
    } else if (w[i] == "output" && has_value) {
      if (!parse_number(w[++i], "output size", 0, PLK_IMAGE_MAX, line, faults, &n.output_size)) {
        return false;
      }
    } else if (w[i] == "states" && has_value) {
      if (!parse_states(w[++i], shape, line, faults, &n.state_script)) return false;
    } else if (w[i] == "step" && has_value) {
      if (!parse_time(w[++i], "state step", line, faults, &n.script_step_us)) return false;
    } else if (w[i] == "value" && has_value) {
      if (!parse_number(w[++i], "node value", 0, UINT32_MAX, line, faults, &n.node_value)) {
        return false;
      }
    } else if (w[i] == "flags" && has_value) {
      if (!parse_number(w[++i], "station flags", 0, 255, line, faults, &n.station_flags)) {
        return false;
      }
    } else if (w[i] == "pdo" && has_value) {
      if (!parse_pdo(w[++i], line, faults, &n.pdo_mapping)) return false;
    } else if (w[i] == "device" && has_value) {
      // The rest of the line is the device module's own.
      n.device_module = resolve(r.result.folder, w[++i]);
      n.device_folder = r.result.folder;
      n.device_line = line;
      for (++i; i < w.size(); ++i) {
        if (!n.device_arguments.empty()) n.device_arguments += ' ';
        n.device_arguments += w[i];
      }
    } else {
      return faults.fail(line, shape);
    }
  }
  owner->nodes.push_back(std::move(n));
  return true;
}

// A decimal number such as 2.5 or 100000, finite and within ±1e9.
bool parse_real(const std::string& word, const char* what, int line, Faults& faults, double* value) {
  const bool shape = !word.empty() && word.size() <= 24 &&
                     word.find_first_not_of("0123456789.-") == std::string::npos;
  char* end = nullptr;
  const double v = shape ? std::strtod(word.c_str(), &end) : 0.0;
  if (!shape || end != word.c_str() + word.size() || !std::isfinite(v) || std::fabs(v) > 1.0e9) {
    return faults.fail(line, std::string("bad ") + what + " '" + word + "' (expected a number within 1e9)");
  }
  *value = v;
  return true;
}

bool parse_io_module(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  const char* shape =
      "expected 'io-module <kind> <variable> class <n> [motor <variable>] [increments <x>] "
      "[full-speed <x>] [lag <TIME>]' (kinds encoder16, encoder32, servo, stepper16, stepper32, "
      "dido, trigger)";
  if (w.size() < 5 || w.size() % 2 == 0 || w[3] != "class") return faults.fail(line, shape);
  StoreIoModule m;
  m.line = line;
  if (!io_module_kind(w[1], &m.config.kind)) return faults.fail(line, "unknown I/O module kind '" + w[1] + "'");
  m.config.variable = w[2];
  if (m.config.variable.empty() || m.config.variable.size() > 63) {
    return faults.fail(line, "bad I/O module variable name '" + m.config.variable + "'");
  }
  if (!parse_class(w[4], line, faults, &m.config.task_class)) return false;
  r.pending_classes.emplace_back(m.config.task_class, line);
  for (size_t i = 5; i + 1 < w.size(); i += 2) {
    const std::string& key = w[i];
    const std::string& value = w[i + 1];
    if (key == "motor") {
      m.config.motor = value;
    } else if (key == "increments") {
      if (!parse_real(value, "increments", line, faults, &m.config.increments_per_unit)) return false;
    } else if (key == "full-speed") {
      if (!parse_real(value, "full speed", line, faults, &m.config.full_speed)) return false;
    } else if (key == "lag") {
      if (!parse_time(value, "lag", line, faults, &m.config.lag_us)) return false;
    } else {
      return faults.fail(line, shape);
    }
  }
  r.result.io_modules.push_back(std::move(m));
  return true;
}

bool parse_logbook(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  if (w.size() != 2 || w[1].size() > 31) return faults.fail(line, "expected 'logbook <name>'");
  r.result.logbooks.push_back(w[1]);
  return true;
}

}  // namespace

bool parse_controller_cfg(const std::string& text, const std::string& origin,
                          const std::string& folder, StoreDescription* store, std::string* error) {
  Faults faults(origin);
  Reading r;
  r.result.folder = folder;
  r.result.config_file = origin;

  std::istringstream in(text);
  std::string raw;
  int line = 0;
  bool ok = true;
  while (ok && std::getline(in, raw)) {
    ++line;
    const std::vector<std::string> w = split_words(raw);
    if (w.empty()) continue;
    if (w[0] == "taskclass") {
      ok = parse_taskclass(w, line, r, faults);
    } else if (w[0] == "program") {
      ok = parse_program(w, line, r, faults);
    } else if (w[0] == "module") {
      ok = parse_module(w, line, r, faults);
    } else if (w[0] == "variable") {
      ok = parse_variable(w, line, r, faults);
    } else if (w[0] == "os-version") {
      ok = parse_os_version(w, line, r, faults);
    } else if (w[0] == "simulation-mark") {
      ok = parse_mark(w, line, r, faults);
    } else if (w[0] == "logbook") {
      ok = parse_logbook(w, line, r, faults);
    } else if (w[0] == "powerlink") {
      ok = parse_powerlink(w, line, r, faults);
    } else if (w[0] == "plk-node") {
      ok = parse_plk_node(w, line, r, faults);
    } else if (w[0] == "io-module") {
      ok = parse_io_module(w, line, r, faults);
    } else {
      ok = faults.fail(line, "unknown keyword '" + w[0] +
                                 "' (expected taskclass, module, program, variable, "
                                 "powerlink, plk-node, io-module, os-version, simulation-mark or "
                                 "logbook)");
    }
  }
  // A class line may follow the programs of its class, so this is checked last.
  for (const StoreModule& m : r.result.modules) {
    if (m.task_class != 0) r.pending_classes.emplace_back(m.task_class, m.line);
  }
  std::sort(r.pending_classes.begin(), r.pending_classes.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  for (size_t i = 0; ok && i < r.pending_classes.size(); ++i) {
    const auto [task_class, at] = r.pending_classes[i];
    if (r.class_lines.count(task_class) == 0) {
      ok = faults.fail(at, "task class " + std::to_string(task_class) + " is not configured");
    }
  }
  if (!ok) {
    *error = faults.error();
    return false;
  }
  *store = std::move(r.result);
  return true;
}

bool read_store_folder(const std::string& folder, StoreDescription* store, std::string* error) {
  std::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  if (!fs::exists(st)) {
    *error = printable(folder) + ": no such store folder";
    return false;
  }
  if (!fs::is_directory(st)) {
    *error = printable(folder) + ": not a folder (a store is a folder holding " +
             std::string(kConfigFileName) + ")";
    return false;
  }

  const std::string config = (fs::path(folder) / kConfigFileName).string();
  std::string text;
  if (!read_regular_file(config, kConfigFileMax, &text, error)) return false;

  StoreDescription parsed;
  if (!parse_controller_cfg(text, config, folder, &parsed, error)) return false;

  // Images and shared objects alike are at most as large as module memory's
  // largest block.
  for (const StoreModule& m : parsed.modules) {
    for (const std::string* file : {&m.image, &m.library}) {
      std::string why;
      if (!file->empty() && !check_regular_file(*file, kModuleImageMax, &why)) {
        *error = printable(config + ":" + std::to_string(m.line) + ": ") + why;
        return false;
      }
    }
  }
  for (const PlkInterfaceConfig& i : parsed.controller.powerlink) {
    for (const PlkNodeConfig& n : i.nodes) {
      std::string why;
      if (!n.device_module.empty() && !check_regular_file(n.device_module, kModuleImageMax, &why)) {
        *error = printable(config + ":" + std::to_string(n.device_line) + ": ") + why;
        return false;
      }
    }
  }
  *store = std::move(parsed);
  return true;
}

}  // namespace oz
