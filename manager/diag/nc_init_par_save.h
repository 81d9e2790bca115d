// Init parameters of an NC object saved into and loaded from init-parameter
// modules (NC data modules of type 12): idle message 10 saves the whole user
// structure, the setup save the bytes of a setup, idle message 7 loads a
// module into the object. A save copies an existing module of the name, or
// the manager's template of the object type, and fills its records from
// the object; only bytes inside both the record and the object are copied.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_IPAR_HW_ID = 32089;       // hardware identifier differs
inline constexpr uint16_t ncERR_IPAR_OBJ_TYPE = 32090;    // object type differs
inline constexpr uint16_t ncERR_DATMOD_NO_ADDRESS = 32135;  // data address unreadable
inline constexpr uint16_t ncERR_DATMOD_EMPTY = 32136;     // data section empty
inline constexpr uint16_t ncERR_IPAR_NOT_IPAR = 32192;    // not an init-parameter module
inline constexpr uint16_t ncERR_IPAR_NO_TEMPLATE = 32193;  // no template for the type
inline constexpr uint16_t ncERR_IPAR_OBJ_KIND = 32194;    // not for this object type
inline constexpr uint16_t ncERR_IPAR_TEMPLATE_MEMORY = 32239;
inline constexpr uint8_t ncMOD_KIND_INIT_PARAMS = 12;

// The overlap of a record [record, record + length) with the range
// [from, to): its start, length (0 none) and how far the range's start lies
// behind the record's start.
struct NcIparCopy {
  uint32_t start;
  uint32_t length;
  uint32_t shift;
};
NcIparCopy get_ipar_copy_shift(uint32_t record, uint32_t length, uint32_t from, uint32_t to);

// Saves bytes [from, to) of `source` (laid out as the object's structure)
// into the init-parameter module `name`: 0 with the module's identifier, or
// 1 with the error record filled.
uint16_t rzt_cmd_save_init_par_range(NcList* list, NcObjRecord* object, const char* name,
                                     const uint8_t* source, uint32_t from, uint32_t to,
                                     bool require_existing, uint32_t* ident, NcErrRecord* error);

// Idle messages 10 and 7, named by the object's init-parameter request;
// errors go into the object's idle error record.
void rzt_cmd_save_init_par(NcList* list, NcObjRecord* object);
void rzt_cmd_load_init_par(NcList* list, NcObjRecord* object);

}  // namespace man
