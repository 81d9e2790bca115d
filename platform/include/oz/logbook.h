/* Named OS logbooks ("$safety" ...) with entries of up to 1024 bytes, and the
 * profiling events. All bound by name. */
#pragma once
#include <stdint.h>
#include "oz/status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { LOG_ERR_NOT_FOUND = 3301, LOG_ERR_NO_ENTRY = 3302, LOG_ERR_PARAM = 3303 };
#define OZ_LOG_ENTRY_MAX 1024u

/* "_OzLogGetInfo": the logbook's identifier and its current index (the index
 * of its newest entry; entries are numbered from 1, 0 when empty). */
uint16_t oz_OzLogGetInfo(const char* name, uint32_t* ident, uint32_t* current_index);
/* "_OzLogRead": copies entry `index` (at most `length` bytes) into `buffer`;
 * LOG_ERR_NO_ENTRY for an index not held. `flags` and the result words are
 * accepted for the record (the result words get 0; each may be NULL). */
uint16_t oz_OzLogRead(uint32_t ident, uint32_t index, void* buffer, uint32_t length,
                      uint32_t flags, uint32_t* result1, uint32_t* result2, uint32_t* result3);
/* "_OzLogWrite": appends an entry of `length` bytes (1..1024). */
uint16_t oz_OzLogWrite(uint32_t ident, const void* entry, uint32_t length);
/* "_UserLogEvent": records a profiling event. */
uint16_t oz_UserLogEvent(uint32_t kind, uint32_t event, uint32_t argument1, uint32_t argument2);

#ifdef __cplusplus
}
#endif
