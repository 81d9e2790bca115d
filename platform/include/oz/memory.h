/* System memory (SM_*) and temporary memory (TMP_*) of the OS. */
#pragma once
#include <stdint.h>
#include "oz/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `kind` 1 is ordinary system memory, the only kind the package uses.
 * Memory is not zeroed (filled with 0xA5). SM_free checks the size. */
uint16_t SM_malloc(uint32_t kind, uint32_t size, void** memory);
uint16_t SM_free(uint32_t kind, void* memory, uint32_t size);

uint16_t TMP_alloc(uint32_t size, void** memory);
uint16_t TMP_free(void* memory);

/* 1 when the `size` bytes at `memory` can be read, else 0; the check itself
 * never faults, so a reference of unknown origin can be tested before it
 * is read through. */
uint8_t SM_readable(const void* memory, uint32_t size);

#ifdef __cplusplus
}
#endif
