/* Process variables of the application, found by name. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PV_ERR_NOT_FOUND 14710u

/* Address, size in bytes and number of elements of a process variable;
 * 14710 when none of that name exists. Outputs may be NULL. */
uint16_t PVx_access(const char* name, void** address, uint32_t* size, uint32_t* dimension);

#ifdef __cplusplus
}
#endif
