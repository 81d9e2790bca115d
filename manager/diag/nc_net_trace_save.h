// Saving and resetting the network-trace ring (NC actions 341 and 320 on the
// network-global object, idle messages 12 and 14). The save writes the
// 48-byte trace header (kind 1, no names) and the ring's entries as they
// stand into an NC data module of type 30 or a ".bin" file; recording is
// paused meanwhile. The reset empties the ring and takes a new start time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_DATOBJ_FORMAT = 32428;  // the data object format is invalid

// Target kinds of a save (ncNET_GLOBAL::save_kind).
enum NcNetTraceTarget : uint16_t {
  ncNTSAVE_MODULE = 0,
  ncNTSAVE_FILE = 1,
  ncNTSAVE_FILE_TIME_STAMP = 2,
};

// The save request of the network-global object behind `object`: 0, or 1
// with the error record filled (32410, 32428, 32401, 32412 for a name that
// fills its field, the data-module checks 32132..32134 and the module and
// file errors).
uint16_t rzt_cmd_save_network_trace(NcList* list, NcObjRecord* object, NcErrRecord* error);
// Empties the ring; always 0.
uint16_t rzt_cmd_reset_network_trace(NcList* list, NcModRecord* module, ncNET_GLOBAL* global);

// A name field of `size` bytes as a terminated text in `out` (at least as
// large): false when the text fills its field.
bool nc_field_text(const char* field, size_t size, char* out);

}  // namespace man
