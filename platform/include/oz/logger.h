/* The OS logger. Every entry is kept in the controller's logbook with the
 * simulated time of the call. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest text kept per entry; a longer text is cut. */
#define ER_TEXT_MAX 255u

/* severity: 1 error, 2 warning, 3 information. `reserved` is 0. */
uint16_t ER_write_string(uint16_t event, uint32_t info, uint8_t severity, uint32_t reserved,
                         const char* text);
/* Warnings and fatal errors of modules, by error number. */
uint16_t ERRxwarning(uint16_t number, uint32_t info, const char* text);
uint16_t ERRxfatal(uint16_t number, uint32_t info, const char* text);
uint16_t ERR_warning(uint16_t number, uint32_t info);

#ifdef __cplusplus
}
#endif
