// Reading a store folder: controller.cfg and the presence of program files.
#include "store_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "oz/status.h"
#include "oz/taskclass.h"

namespace moviq_vc {
namespace {

namespace fs = std::filesystem;

// The words of one line, without its comment.
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  // Without a '#', find returns npos and substr keeps the whole line. A '#' inside a word also
  // starts a comment: 'a#b' leaves 'a'.
  const std::string content = line.substr(0, line.find('#'));
  size_t i = 0;
  // Each pass skips separators, then takes one word. '\r' is a separator, so files with CRLF line
  // ends read the same. A zero byte separates too, because strchr also finds the terminator of its
  // list.
  while (i < content.size()) {
    while (i < content.size() && std::strchr(" \t\r\v\f", content[i]) != nullptr) ++i;
    const size_t start = i;
    while (i < content.size() && std::strchr(" \t\r\v\f", content[i]) == nullptr) ++i;
    // Trailing blanks end the scan without a word, and this test keeps an empty one out of the
    // result.
    if (i > start) words.push_back(content.substr(start, i - start));
  }
  return words;
}

// Collects the first fault with its place.
class Faults {
 public:
  explicit Faults(const std::string& origin) : origin_(origin) {}
  // Returns false every time, so a parser can report and leave with 'return faults.fail(...)'.
  // Later faults do not replace the first.
  bool fail(int line, const std::string& what) {
    if (error_.empty()) error_ = origin_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  std::string origin_;
  std::string error_;
};

// A task class number: decimal digits, 1..8.
bool parse_class(const std::string& word, int line, Faults& faults, uint32_t* task_class) {
  // Nine digits at most keep the value below 2^32, so stoul cannot throw for overflow. Signs are
  // refused, while leading zeros pass: '007' is class 7.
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
  // Parsed in 64 bits first, so a long time is refused instead of wrapping. The limit of
  // 4294967295 us is a little over 71 minutes.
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
  // Built up here and moved to the caller once the whole text has passed.
  StoreFolder result;
  std::map<uint32_t, int> class_lines;       // class -> line that configures it
  std::map<std::string, int> program_lines;  // name -> line that declares it
};

bool parse_taskclass(const std::vector<std::string>& w, int line, Reading& r, Faults& faults) {
  // The size is tested before w[2] and w[4] are read, so short lines do not index past the end.
  // 'taskclass 1 cycle 10ms' has four words, and a tolerance adds two.
  const bool shape_ok = (w.size() == 4 || w.size() == 6) && w[2] == "cycle" &&
                        (w.size() == 4 || w[4] == "tolerance");
  if (!shape_ok) {
    return faults.fail(line, "expected 'taskclass <n> cycle <TIME> [tolerance <TIME>]'");
  }
  uint32_t n = 0;
  // Without a tolerance on the line, tolerance_us keeps the default that TaskClassConfig gives it.
  oz::TaskClassConfig tc;
  if (!parse_class(w[1], line, faults, &n) ||
      !parse_time(w[3], "cycle time", line, faults, &tc.cycle_us) ||
      (w.size() == 6 && !parse_time(w[5], "tolerance", line, faults, &tc.tolerance_us))) {
    return false;
  }
  if (tc.cycle_us == 0) {
    return faults.fail(line, "the cycle time of task class " + w[1] + " is 0");
  }
  // The map remembers the line of the first entry so that the message can name both places.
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
  ProgramSpec p;
  p.name = w[1];
  p.file = w[3];
  p.line = line;
  if (p.name.size() > RTK_NAME_MAX) {
    return faults.fail(line, "program name '" + p.name + "' is longer than " +
                                 std::to_string(RTK_NAME_MAX) + " characters");
  }
  const auto first = r.program_lines.find(p.name);
  if (first != r.program_lines.end()) {
    return faults.fail(line, "program '" + p.name + "' is declared twice (first on line " +
                                 std::to_string(first->second) + ")");
  }
  if (!parse_class(w[2], line, faults, &p.task_class)) return false;
  // A relative file is joined to the folder and tidied as text, without touching the disk: 'st'
  // and './bin/a.so' give 'st/bin/a.so'. An absolute file replaces the folder.
  p.path = (fs::path(r.result.folder) / p.file).lexically_normal().string();
  // Has to come before the move below, which takes the name out of p.
  r.program_lines[p.name] = line;
  r.result.programs.push_back(std::move(p));
  return true;
}

}  // namespace

// Works on text alone and opens no files. *store is written on success and *error on failure,
// never both.
bool parse_controller_cfg(const std::string& text, const std::string& origin,
                          const std::string& folder, StoreFolder* store, std::string* error) {
  Faults faults(origin);
  Reading r;
  r.result.folder = folder;
  r.result.config_file = origin;

  std::istringstream in(text);
  std::string raw;
  int line = 0;
  bool ok = true;
  while (ok && std::getline(in, raw)) {
    // Counts blank and comment lines too, so that reported numbers match the file as an editor
    // shows it.
    ++line;
    const std::vector<std::string> w = split_words(raw);
    if (w.empty()) continue;
    if (w[0] == "taskclass") {
      ok = parse_taskclass(w, line, r, faults);
    } else if (w[0] == "program") {
      ok = parse_program(w, line, r, faults);
    } else {
      ok = faults.fail(line, "unknown keyword '" + w[0] + "' (expected 'taskclass' or 'program')");
    }
  }
  // A class line may follow the programs of its class, so this is checked last.
  for (size_t i = 0; ok && i < r.result.programs.size(); ++i) {
    const ProgramSpec& p = r.result.programs[i];
    if (r.class_lines.count(p.task_class) == 0) {
      ok = faults.fail(p.line, "program '" + p.name + "' is in task class " +
                                   std::to_string(p.task_class) + ", which is not configured");
    }
  }
  if (!ok) {
    *error = faults.error();
    return false;
  }
  *store = std::move(r.result);
  return true;
}

// Checks from the outside in: folder, configuration file, its content, then each program file.
// *store stays untouched until the last check has passed.
bool read_store_folder(const std::string& folder, StoreFolder* store, std::string* error) {
  std::error_code ec;
  // The error_code overload reports a failed lookup through the status instead of throwing.
  const fs::file_status st = fs::status(folder, ec);
  if (!fs::exists(st)) {
    *error = folder + ": no such store folder";
    return false;
  }
  if (!fs::is_directory(st)) {
    *error = folder + ": not a folder (a store is a folder holding " +
             std::string(kConfigFileName) + ")";
    return false;
  }

  const std::string config = (fs::path(folder) / kConfigFileName).string();
  // Tested separately because opening a folder as a stream can succeed on Linux and fail only when
  // it is read.
  if (fs::is_directory(config, ec)) {
    *error = config + ": is a folder, not a file";
    return false;
  }
  std::ifstream in(config, std::ios::binary);
  if (!in) {
    *error = config + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  // An empty file sets the fail state of text, not the bad state of in, so it passes as a
  // configuration without entries.
  text << in.rdbuf();
  if (in.bad()) {
    *error = config + ": cannot read";
    return false;
  }

  StoreFolder parsed;
  if (!parse_controller_cfg(text.str(), config, folder, &parsed, error)) return false;

  for (const ProgramSpec& p : parsed.programs) {
    // status follows symbolic links, so a link to a regular file is accepted.
    const fs::file_status ps = fs::status(p.path, ec);
    if (!fs::exists(ps)) {
      *error = config + ":" + std::to_string(p.line) + ": program file '" + p.file +
               "' not found (looked for " + p.path + ")";
      return false;
    }
    if (!fs::is_regular_file(ps)) {
      *error = config + ":" + std::to_string(p.line) + ": program file '" + p.file +
               "' is not a file";
      return false;
    }
  }
  *store = std::move(parsed);
  return true;
}

}  // namespace moviq_vc
