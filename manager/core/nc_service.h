// The ParID service: one drive parameter of an NC object read or written
// on request (commands 400 binary and 401 text), over the parameter channel
// of the object's channel. Values longer than the channel's 6 data bytes go
// as a data block in 6-byte segments.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_SVC_DATA_ZERO = 32063;    // binary mode without data address
inline constexpr uint16_t ncERR_SVC_PAR_ID_ZERO = 32066;  // ParID 0
inline constexpr uint16_t ncERR_SVC_RESERVED = 32191;     // ParID reserved for the library

inline constexpr uint16_t ncSVC_ACTION_WRITE = 264;       // the action without its flag bits
inline constexpr uint16_t ncSVC_LIBRARY_BIT = 0x800;      // the library's permission bit
inline constexpr uint16_t ncSVC_NO_TRACE_BIT = 0x8000;    // a read that may skip the trace
inline constexpr uint16_t ncSVC_ANSWER_ERROR = 0xFFFF;    // answered ParID after an error

// ParIDs 0x8400..0xF7FF belong to the function-block library: a request for
// one is refused (32191) unless its command argument has the library bit or
// the module allows them to all.
inline bool nc_par_id_refused(const NcModRecord* module, uint16_t par_id, uint16_t argument) {
  return par_id >= 0x8400 && par_id <= 0xF7FF && (argument & ncSVC_LIBRARY_BIT) == 0 &&
         module->reserved_par_ids == 0;
}

// Data-block segment ParIDs.
inline constexpr uint16_t ncPAR_SEGMENT_READ = 1060;
inline constexpr uint16_t ncPAR_SEGMENT_READ_LAST = 1061;
inline constexpr uint16_t ncPAR_SEGMENT_WRITE = 1070;
inline constexpr uint16_t ncPAR_SEGMENT_WRITE_LAST = 1071;

// Steps of the command (NcCmdRecord step).
enum NcSvcStep : uint8_t {
  ncSVC_START = 0,
  ncSVC_FIRST_ANSWER = 1,
  ncSVC_NEXT_SEGMENT = 2,
  ncSVC_SEGMENT_ANSWER = 3,
};

// One step of command 400 or 401: 1 to be called again next cycle, 0 done.
// The request is the object's latched request record, the answer (the
// answered ParID and, in text mode, the text read) goes to its request
// record.
uint8_t cmd_service(NcModRecord* module, NcObjRecord* object);

}  // namespace man
