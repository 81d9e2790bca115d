/* NC data objects: the NC data modules of the module store seen by NC
 * module type (info byte 0 of section 0) and name. */
#pragma once
#include <stdint.h>
#include "oz/status.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NCDA_ERR_NOT_FOUND = 3201, NCDA_ERR_RANGE = 3202, NCDA_ERR_PARAM = 3203 };

/* 0 and the identifier when an NC data module of that NC module type and
 * name exists. */
uint16_t ncda_id(uint32_t type, const char* name, uint32_t* identifier);
/* The data of an object: section 2 (section 1 for NC module type 20), its
 * length and its NC module type. Any output may be NULL. */
uint16_t ncda_inf(uint32_t identifier, void** data, uint32_t* length, uint32_t* type);
/* Writes into the data of an installed object at `offset`; the data must lie
 * inside it. Bound by name ("ncda_wr"). */
uint16_t ncda_wr(uint32_t identifier, uint32_t offset, const void* data, uint32_t length);

#ifdef __cplusplus
}
#endif
