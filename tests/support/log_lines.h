// The logger entries (ER_write_string) of a virtual controller, in a form
// that tests compare as a whole.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "oz/vc.h"

namespace fixtures {

struct LogLine {
  uint16_t event;
  uint32_t info;
  uint8_t severity;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& e) {
  return os << "{" << e.event << ", " << e.info << ", " << int{e.severity} << ", \"" << e.text
            << "\"}";
}

inline std::vector<LogLine> log_lines(const oz::Controller& c) {
  std::vector<LogLine> out;
  for (const oz::LogEntry& e : c.logbook()) {
    if (e.source == oz::LogSource::ER_write_string)
      out.push_back({e.event, e.info, e.severity, e.text});
  }
  return out;
}

}  // namespace fixtures
