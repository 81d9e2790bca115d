// The network trace: one ring of 20-byte entries in the NcList into which
// every part of the manager, and through the two handed-out entries the
// function-block library, writes parameter requests and answers, NC
// actions, manager error records and start-up and state events, each with
// a µs time stamp and the identifier (tag) of its module and kind.
//
// All writers of the ring are serialised by the critical section
// "MoviqNetTrCritS", held only for the copy of one entry. Entries are
// written byte by byte, little-endian, so the ring may lie at any address.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "moviq/net_trace.h"

namespace man {

// Which identifier of the module tags an information entry.
enum NetTraceKind : uint8_t {
  ntKIND_NODE = 0,       // B + 6000 + node (also every value other than 1 and 2)
  ntKIND_INTERFACE = 1,  // B + 6000
  ntKIND_GLOBAL = 2,     // 6000
};

// The pseudo ParID of manager error entries (the drive's error-record ParID).
inline constexpr uint16_t ntERR_PAR_ID = 183;

// Appends one entry to the ring while the trace is enabled: the time stamp
// ("_siosGetTimeStamp" when bound, else the OS µs counter), `tag`, the 8
// bytes at `data` (zeros when null) and bytes 16..19. After the last entry
// the next one goes to the kept start index and the ring counts as wrapped.
void wr_net_trace(NcModRecord* module, uint32_t tag, const uint8_t* data, uint8_t byte16,
                  uint8_t byte17, uint8_t byte18, uint8_t byte19);

// Information entries: u16 id, then the values; tagged by the module's node
// information identifier, bytes 16..19 = 0, 0, object type, channel.
void write_info_net_trace(NcModRecord* module, uint8_t obj_type, uint8_t channel, uint16_t id,
                          uint16_t value1, uint16_t value2, uint16_t value3);
// The same with 1, 4 or 6 value bytes and the tag chosen by `kind`.
void write_info_net_trace_pardat1B(NcModRecord* module, uint8_t kind, uint8_t obj_type,
                                   uint8_t channel, uint16_t id, uint8_t value);
void write_info_net_trace_pardat4B(NcModRecord* module, uint8_t kind, uint8_t obj_type,
                                   uint8_t channel, uint16_t id, const uint8_t* value);
void write_info_net_trace_pardat6B(NcModRecord* module, uint8_t kind, uint8_t obj_type,
                                   uint8_t channel, uint16_t id, const uint8_t* value);
// A status entry: u16 id and 4 bytes under the module's status identifier.
void write_status4B_net_trace(NcModRecord* module, uint8_t obj_type, uint8_t channel, uint16_t id,
                              const uint8_t* value);
// A manager-wide information entry on `module` (the global module record
// when null): kind 2 under the manager's identifier, any other kind under
// the interface's; bytes 16..19 all 0.
void write_global_info_net_trace(NcList* list, NcModRecord* module, uint8_t kind, uint16_t id,
                                 uint16_t value1, uint16_t value2, uint16_t value3);
// A manager-wide entry of 1 or 4 value bytes (little-endian) on the global
// module record.
void write_global_info_net_trace_1B(NcList* list, uint16_t id, uint8_t value);
void write_global_info_net_trace_4B(NcList* list, uint16_t id, uint32_t value);

// A manager error record as a drive error answer {183, error number,
// information} under the module's manager-error identifier; only numbers
// 32000..32767 and 64000..64499, and not while the module's error trace is
// inhibited or a record is being entered into all its objects. With an
// error-report channel the same 12 bytes also go out with plAcycWrite.
void write_ncman_err_net_trace(NcModRecord* module, const NcErrRecord* record, uint8_t obj_type,
                               uint8_t channel);
// The same on the global module record, object type and channel 0.
void write_global_ncman_err_net_trace(NcList* list, const NcErrRecord* record);

// Handed out to other deliverables (ncalloc 0xFFF4): a six-byte entry. With
// the handle of a manager object and a kind other than 2 it goes to that
// object's module with the object's type and channel; otherwise to the
// global module record with kind 2 and the object's type and channel (the
// given ones without an object). A handle whose self pointer is wrong
// counts as no object.
void NetTraceInfo_pardat6B(NcObjRecord* const* handle, uint8_t kind, uint8_t obj_type,
                           uint8_t channel, uint16_t id, const uint8_t* value);

// Handed out to the function-block library (ncalloc 0xFFF7): an entry
// {event, FB number, information} while the NcList's function-block trace
// is switched on. Kind 0 in the object's module with its type and channel,
// kind 1 a global entry on the object's module, kind 2 a global entry on the
// global module record (no object needed); other kinds nothing.
void NetTraceInfo_MC_FB(NcList* list, NcObjRecord* const* handle, uint8_t kind, uint16_t event,
                        uint16_t fb_number, uint32_t info, uint32_t reserved);

}  // namespace man
