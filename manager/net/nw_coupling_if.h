// The broadcast side of the network coupling: per network interface the
// records that hand out the slots of its broadcast frame (copy slots from
// the front for positions copied from a drive of another interface,
// application data points from the back), the copy records the manager's
// cycle runs, and the copy itself.
//
// A POWERLINK interface's frame is the buffer of its broadcast data point
// "MOVIQ_MC_BROADCAST"; a simulated or drive-over-I/O interface's frame is
// the broadcast area of its KpdIfDesc, which its drives read directly. The
// records of an interface lie in the module record of its first module
// (NcModRecord::nwc_if_records); every module of the interface points to
// them (NcModRecord::nwc_if).
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/kpd_records.h"
#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_NWC_FULL = 32277;       // no slot left in the broadcast frame
inline constexpr uint16_t ncERR_NWC_CYCLE = 32286;      // incompatible cycle times
inline constexpr uint16_t ncERR_NWC_VIRT_CLASS = 32289;  // simulated/drive-over-I/O sender and receiver in different classes

// The interface kinds of a broadcast record.
enum NcNwcIfKind : uint8_t {
  ncNWC_IF_NONE = 0,
  ncNWC_IF_PLK = 1,  // a POWERLINK interface
  ncNWC_IF_KPD = 2,  // a drive-over-I/O interface
  ncNWC_IF_SIM = 3,  // a simulated interface
};

// Bit of NcList::coupling_flags[2]: the manager's cycle stamps the groups
// of its class with its time.
inline constexpr uint8_t ncNWC_STAMP_MAN_CLASS = 0x01;

// The coupling bits of a copy (NcList coupling flags, 5309 for copies in
// the manager's class, 5310 for the other class).
inline constexpr uint8_t ncNWC_PLK_TO_NODE = 0x01;  // POWERLINK sender, receiver not simulated
inline constexpr uint8_t ncNWC_OTHER = 0x02;        // sender of another network type
inline constexpr uint8_t ncNWC_PLK_TO_SIM = 0x04;   // POWERLINK sender, simulated receiver

// One copy record (20 bytes): the 8-byte value at `source` goes to
// `destination`; with `source4` its 4 bytes go to destination + 8; with
// `watched` only when that word changed since the last copy.
struct NcNwcCopyRecord {
  const uint8_t* source;    // 0
  uint8_t* destination;     // 4
  const uint8_t* source4;   // 8: 0 none
  const uint32_t* watched;  // 12: 0 none
  uint32_t last_watched;    // 16
};
static_assert(sizeof(NcNwcCopyRecord) == 20);
static_assert(offsetof(NcNwcCopyRecord, destination) == 4);
static_assert(offsetof(NcNwcCopyRecord, source4) == 8);
static_assert(offsetof(NcNwcCopyRecord, watched) == 12);
static_assert(offsetof(NcNwcCopyRecord, last_watched) == 16);

// A coupling group (16 bytes): the copy records of one broadcast record.
struct NcNwcGroup {
  uint8_t task_class;  // 0
  uint8_t own_memory;  // 1: the records are system memory of a virtual interface's record
  uint16_t count;             // 2: records in use
  NcNwcCopyRecord* records;   // 4
  uint32_t time_offset;       // 8: µs
  uint32_t time_stamp;        // 12: µs
};
static_assert(sizeof(NcNwcGroup) == 16);
static_assert(offsetof(NcNwcGroup, count) == 2);
static_assert(offsetof(NcNwcGroup, records) == 4);
static_assert(offsetof(NcNwcGroup, time_stamp) == 12);

// The broadcast record of an interface for one task class (64 bytes).
struct NcNwcIfRecord {
  uint32_t brc_cycle_us;  // 0: broadcast cycle
  uint8_t multi_cycle;    // 4: copies run over several cycles
  uint8_t node;           // 5: node of a receiver's configure entry
  uint16_t data_offset;   // 6: offset of the slots within the frame's data field
  uint32_t frame_offset;  // 8: offset of the slots in `frame`
  uint16_t used;          // 12: copy slots taken (from the front)
  uint16_t top;           // 14: data points are taken below it (starts at the capacity)
  uint8_t task_class;     // 16
  uint8_t slot_size;      // 17: 8 bytes
  uint8_t kind;           // 18: NcNwcIfKind, 0 no record
  uint8_t flags;          // 19: coupling bits of the copies it holds
  NcErrRecord error;      // 20: of its initialisation, error 0 none
  uint32_t cycle_value;   // 28: µs, the cycle of multi-cycle copies
  uint8_t* frame;         // 32
  uint16_t capacity;      // 36: slots
  uint8_t bus;            // 38: POWERLINK bus
  uint8_t code;           // 39: data type of its slots (64)
  NcNwcGroup group;       // 40
  uint16_t init_error;    // 56: of its data points (command 354), 0 none
  uint8_t from_end;       // 58: copy slots are taken from the back, below the data points
                          //     of the record in front of it that shares its frame
  uint8_t reserved59;
  uint32_t init_info;     // 60
};
static_assert(sizeof(NcNwcIfRecord) == 64);
static_assert(offsetof(NcNwcIfRecord, used) == 12);
static_assert(offsetof(NcNwcIfRecord, top) == 14);
static_assert(offsetof(NcNwcIfRecord, error) == 20);
static_assert(offsetof(NcNwcIfRecord, frame) == 32);
static_assert(offsetof(NcNwcIfRecord, group) == 40);
static_assert(offsetof(NcNwcIfRecord, init_error) == 56);
static_assert(offsetof(NcNwcIfRecord, init_info) == 60);

// The records of one interface: its own class's and the other class's.
struct NcNwcIf {
  NcNwcIfRecord rec[2];
};
static_assert(sizeof(NcNwcIf) == sizeof(NcModRecord::nwc_if_records));

inline NcNwcIf* nwc_if(NcModRecord* module) {
  return module != nullptr ? static_cast<NcNwcIf*>(module->nwc_if) : nullptr;
}

// The records of the simulated or drive-over-I/O interface `desc`, whose
// modules are `modules` (the first one holds them): its frame is the
// descriptor's broadcast area, in `task_class` with `cycle_us`. The copy
// records come from system memory (32245 in the record's error when there
// is none).
void nc_virt_if_init_MN_PRes(NcModRecord* const* modules, size_t count, const KpdIfDesc* desc,
                             NcNwcIfKind kind, uint8_t task_class, uint32_t cycle_us);

// The records of the modules of POWERLINK interface `if_index`: from its
// broadcast element when that was set up without error, else each record
// carries the element's error (32274 when the interface has no broadcast
// channel).
void nc_plk_if_init_nw_coupling(NcList* list, uint16_t if_index);

// Copies the records of every broadcast record of `task_class` that holds
// copies of one of the bits in `flags`, under "MoviqNwcCritS".
void nw_coupling_copy_function(NcList* list, uint8_t task_class, uint8_t flags);
void nw_coupling_copy_records(NcNwcGroup* group);
// Stamps the groups of `task_class` of every POWERLINK interface with
// `*time` plus the group's time offset (µs).
void nw_coupling_timestamp_function(NcList* list, uint8_t task_class, const uint32_t* time);

}  // namespace man
