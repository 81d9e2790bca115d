// Process variables, named logbooks and profiling events of one controller.
//
// Everything here is plain data owned by the kernel; the functions expect the
// caller to hold the kernel mutex (or the kernel to be stopped), so that the
// content can be moved from one kernel to the next on a power cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oz {

// Longest name of a process variable or a logbook.
constexpr uint32_t kServiceNameMax = 63;
// Entries a logbook keeps; a write beyond drops its oldest entry.
constexpr uint32_t kLogbookCapacity = 1000;
// Largest logbook entry in bytes (OZ_LOG_ENTRY_MAX).
constexpr uint32_t kLogbookEntryMax = 1024;
// Profiling events kept; older ones are dropped.
constexpr uint32_t kProfilingCapacity = 100000;

struct ProcessVariable {
  std::string name;
  std::vector<uint8_t> bytes;  // the variable's memory (never reallocated after creation)
  uint32_t dimension = 1;
  bool remanent = false;
};

struct Logbook {
  uint32_t ident = 0;
  std::string name;
  uint32_t first_index = 1;                 // index of entries.front()
  std::vector<std::vector<uint8_t>> entries;

  // Index of the newest entry, 0 while empty.
  uint32_t current_index() const {
    return entries.empty() ? 0 : first_index + static_cast<uint32_t>(entries.size()) - 1;
  }
  // The entry of `index`, or null when it was dropped or is not written yet.
  const std::vector<uint8_t>* entry(uint32_t index) const {
    if (index < first_index || index - first_index >= entries.size()) return nullptr;
    return &entries[index - first_index];
  }
  // Appends a copy of `length` bytes, dropping the oldest entry when full.
  void append(const uint8_t* data, uint32_t length) {
    if (entries.size() >= kLogbookCapacity) {
      entries.erase(entries.begin());
      ++first_index;
    }
    entries.emplace_back(data, data + length);
  }
};

struct ProfilingEvent {
  uint64_t time_us;
  uint32_t kind;
  uint32_t event;
};

struct Services {
  std::vector<std::unique_ptr<ProcessVariable>> variables;
  std::vector<std::unique_ptr<Logbook>> logbooks;
  std::deque<ProfilingEvent> profiling;  // oldest first, at most kProfilingCapacity
};

// Length of `name` when it is a usable name (1..kServiceNameMax characters),
// else 0. Reads at most kServiceNameMax + 1 characters.
size_t service_name_length(const char* name);

// The variable or logbook of a name (at most kServiceNameMax characters are
// read), or null.
ProcessVariable* find_variable(Services& services, const char* name);
Logbook* find_logbook(Services& services, const char* name);
Logbook* find_logbook(Services& services, uint32_t ident);

// Name -> current bytes of every remanent variable.
std::map<std::string, std::vector<uint8_t>> remanent_bytes(const Services& services);
// Copies saved bytes into the remanent variables of the same name and size;
// every other variable, and saved bytes without such a variable, are left alone.
void restore_remanent(Services& services,
                      const std::map<std::string, std::vector<uint8_t>>& saved);

}  // namespace oz
