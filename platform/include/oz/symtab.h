/* The virtual controller's symbol tables, for the harness: a name put in
 * as another product installed on the controller would export it. */
#pragma once

#include <stdint.h>

#include "oz/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Puts `name` into both tables of the running controller (in place of what
 * it held) until the controller ends: RTK_OK, RTK_ERR_PARAM for a null name,
 * RTK_ERR_NOT_CONFIGURED without a controller. */
uint16_t vc_add_symbol(const char* name, void* address);

#ifdef __cplusplus
}
#endif
