// Finding the manager's OS modules by name or by walking the module store,
// through whichever module-store interface the OS offers (byte 0 of the OS
// function table: the older interface).
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_object.h"
#include "moviq/nc_oz_funct.h"

namespace man {

// What the manager knows of one OS module (28 bytes, zeroed before filling).
struct NcModProperties {
  const uint8_t* address;  // 0: start of the module
  MO_HANDLE handle;        // 4: newer interface; 0 with the older one
  uint32_t data_obj_id;    // 8: data object identifier
  char name[12];           // 12: zero-terminated
  uint16_t version;        // 24: high byte version, low byte revision
  uint8_t type;            // 26: 'F' for NC data modules
  uint8_t mem_type;        // 27
};
static_assert(sizeof(NcModProperties) == 28);
static_assert(offsetof(NcModProperties, address) == 0);
static_assert(offsetof(NcModProperties, handle) == 4);
static_assert(offsetof(NcModProperties, data_obj_id) == 8);
static_assert(offsetof(NcModProperties, name) == 12);
static_assert(offsetof(NcModProperties, version) == 24);
static_assert(offsetof(NcModProperties, type) == 26);
static_assert(offsetof(NcModProperties, mem_type) == 27);

// 0, or the OS status when there is no such module. With the older
// interface a handle is the address of the module's entry in the OS module
// table; it must lie inside the table on an entry boundary.
uint16_t get_ncmod_properties_by_name(const NcOzFunctTable* functions, const char* name,
                                      NcModProperties* properties);
uint16_t get_ncmod_properties_by_handle(const NcOzFunctTable* functions, uint32_t handle,
                                        NcModProperties* properties);

// Why search_nc_mod found no usable module (u16 at byte 2 of its error
// record; the detail in the information word).
enum NcModSearchReason : uint16_t {
  ncSEARCH_NOT_FOUND = 0,
  ncSEARCH_NOT_NC_DATA = 1,    // not of type 'F'
  ncSEARCH_KIND = 2,           // detail: wanted kind x 256 + found kind
  ncSEARCH_HEADER = 3,         // section 0 not readable; detail: OS status
  ncSEARCH_SECTION = 4,        // section not readable; detail: OS status
  ncSEARCH_SECTION_EMPTY = 5,  // detail: section number
};

// Finds the NC data module `name` of `kind` and its section: 0 with the
// section's address and length and the module's properties; 1 when it is not
// usable, the error record then holding the reason and its detail.
uint16_t search_nc_mod(const NcOzFunctTable* functions, const char* name, uint8_t kind,
                       NcErrRecord* error, uint32_t section, const uint8_t** data, uint32_t* length,
                       NcModProperties* properties);

// The next NC data module of `kind` (and of `sub_kind` unless it is 0) in the
// module store: 0 and its properties, 1 when there is no further one. Both
// cursors start at 0 and are kept by the caller between calls.
uint16_t search_next_nc_mod(const NcOzFunctTable* functions, uint8_t kind, uint8_t sub_kind,
                            uint32_t* cursor, MO_HANDLE* handle_cursor,
                            NcModProperties* properties);

}  // namespace man
