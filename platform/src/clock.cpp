// The µs counter, the real-time clock and duration texts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar.h"
#include "kernel.h"

namespace oz {
bool parse_duration(const std::string& text, uint64_t* us) {
  if (text.empty() || us == nullptr) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin || !(value >= 0) || value > 1e7) return false;  // also refuses NaN
  const std::string unit(end);
  double scale = 0;
  if (unit.empty() || unit == "s") {
    scale = 1e6;
  } else if (unit == "ms") {
    scale = 1e3;
  } else if (unit == "us") {
    scale = 1;
  } else {
    return false;
  }
  *us = static_cast<uint64_t>(value * scale + 0.5);
  return true;
}

uint64_t Kernel::clock_seconds() const {
  const CalendarTime& c = config_.clock_start;
  return static_cast<uint64_t>(days_from_civil(c.year, c.month, c.day)) * 86400 + c.hour * 3600u +
         c.minute * 60u + c.second + now_ / 1000000;
}

}  // namespace oz

extern "C" {

uint32_t RtkReadUsecCounter(void) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return 0;
  return k->usec_counter_unlocked();
}

uint16_t RtkGetRealTimeClock(RTK_TIME* clock) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  if (clock == nullptr) return RTK_ERR_PARAM;
  oz::KernelGuard g(k);
  const uint64_t us = k->now();
  const uint64_t s = k->clock_seconds();
  int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  oz::civil_from_days(static_cast<int64_t>(s / 86400), &y, &m, &d);
  const uint64_t in_day = s % 86400;
  std::memset(clock, 0, sizeof *clock);
  clock->year = static_cast<uint16_t>(y);
  clock->month = static_cast<uint8_t>(m);
  clock->day = static_cast<uint8_t>(d);
  clock->hour = static_cast<uint8_t>(in_day / 3600);
  clock->minute = static_cast<uint8_t>(in_day / 60 % 60);
  clock->second = static_cast<uint8_t>(in_day % 60);
  clock->millisecond = static_cast<uint16_t>(us / 1000 % 1000);
  clock->microsecond = static_cast<uint16_t>(us % 1000);
  return RTK_OK;
}

}  // extern "C"
