// DATE_AND_TIME seconds <-> calendar fields.
#include <cstring>

#include "calendar.h"
#include "oz/dateconv.h"

extern "C" {

DTStructure* DT_TO_DTStructure(uint32_t seconds, DTStructure* out) {
  if (out == nullptr) return nullptr;
  // The largest input, 4294967295, splits into day 49710 and second 23295, which is 2106-02-07
  // 06:28:15, so the year fits 16 bits.
  const int64_t days = seconds / 86400u;
  const uint32_t in_day = seconds % 86400u;
  int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  oz::civil_from_days(days, &y, &m, &d);
  std::memset(out, 0, sizeof *out);
  out->year = static_cast<uint16_t>(y);
  out->month = static_cast<uint8_t>(m);
  out->day = static_cast<uint8_t>(d);
  // Sunday is 0: day 0 gives 4, and day 3, the first Sunday, wraps to 0.
  out->wday = static_cast<uint8_t>((days + 4) % 7);  // 1970-01-01 was a Thursday
  out->hour = static_cast<uint8_t>(in_day / 3600u);
  out->minute = static_cast<uint8_t>(in_day / 60u % 60u);
  out->second = static_cast<uint8_t>(in_day % 60u);
  return out;
}

// Returns 0 for null, for fields out of range and for a date too late for 32 bits; 1970-01-01
// 00:00:00 also gives 0. The wday field is not read.
uint32_t DTStructure_TO_DT(const DTStructure* in) {
  if (in == nullptr) return 0;
  if (in->year < 1970 || in->hour > 23 || in->minute > 59 || in->second > 59) return 0;
  const unsigned month_days = oz::days_in_month(in->year, in->month);
  if (month_days == 0 || in->day < 1 || in->day > month_days) return 0;
  const int64_t seconds = oz::days_from_civil(in->year, in->month, in->day) * 86400 +
                          in->hour * 3600 + in->minute * 60 + in->second;
  if (seconds > static_cast<int64_t>(UINT32_MAX)) return 0;
  return static_cast<uint32_t>(seconds);
}

}  // extern "C"
