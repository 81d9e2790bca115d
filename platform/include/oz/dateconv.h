/* Date conversion between DATE_AND_TIME (u32 seconds since 1970-01-01 UTC)
 * and calendar fields. Bound by name. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint16_t year;
  uint8_t month;    /* 1..12 */
  uint8_t day;      /* 1..31 */
  uint8_t wday;     /* 0 Sunday .. 6 Saturday */
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint16_t millisec;
  uint16_t microsec;
} DTStructure;

/* "DT_TO_DTStructure": fills the fields of `seconds`; returns `out`, or NULL
 * for a null output. */
DTStructure* DT_TO_DTStructure(uint32_t seconds, DTStructure* out);
/* "DTStructure_TO_DT": the seconds of the fields; 0 for fields out of range
 * (or before 1970 / after 2106). */
uint32_t DTStructure_TO_DT(const DTStructure* in);

#ifdef __cplusplus
}
#endif
