// The manager's POWERLINK network interfaces and their channels: the
// binding of the stack's functions, the start of each interface (device,
// identity, cycle parameters, state), the timing constants of its drive
// modules, their identities and acyclic channels, and the cyclic channels
// that tie the node images to the module's frame buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"
#include "plk_binding.h"

namespace man {

inline constexpr uint16_t ncERR_PLK_DEV_TO_BUS = 32208;
inline constexpr uint16_t ncERR_PLK_GET_IDENT = 32209;
inline constexpr uint16_t ncERR_PLK_IF_WRONG_IDENT = 32210;
inline constexpr uint16_t ncERR_PLK_IF_NOT_EXISTING = 32211;
inline constexpr uint16_t ncERR_PLK_IF_FATAL = 32212;
inline constexpr uint16_t ncERR_PLK_IF_TIMEOUT = 32213;
inline constexpr uint16_t ncERR_PLK_ACYC_OPEN = 32214;
inline constexpr uint16_t ncERR_PLK_CECREATE = 32215;
inline constexpr uint16_t ncERR_PLK_IF_PARAMETERS = 32216;
inline constexpr uint16_t ncERR_PLK_MUXPRESCALE = 32219;
inline constexpr uint16_t ncERR_PLK_STATIONFLAG = 32222;
inline constexpr uint16_t ncERR_PLK_NODE_INFO = 32223;
inline constexpr uint16_t ncERR_PLK_PROTOCOL = 32224;
inline constexpr uint16_t ncERR_PLK_NO_DRIVE_NODE = 64009;
inline constexpr uint16_t ncERR_BRC_MEMORY = 32245;
inline constexpr uint16_t ncERR_BRC_DIRECTION = 32246;
inline constexpr uint16_t ncERR_BRC_NOT_CONFIGURED = 32274;
inline constexpr uint16_t ncERR_INIT_BRC_CYCLE = 32285;
inline constexpr uint16_t ncERR_BRC_TC_INFO = 32247;
inline constexpr uint16_t ncERR_BRC_EXT_CLASS = 32284;
inline constexpr uint16_t ncERR_BRC_EXT_OUTTIME = 32287;
inline constexpr uint16_t ncERR_BRC_EXT_TOLERANCE = 32288;
inline constexpr uint16_t ncERR_NETCYC_OUTPUT_CLASS = 32253;  // output-cycle class above the manager's
inline constexpr uint16_t ncERR_NETCYC_CLASS_CYCLE = 32506;   // its cycle time cannot be read
inline constexpr uint16_t ncERR_NETCYC_RATIO = 64014;         // POWERLINK and network cycle not integral
inline constexpr uint16_t ncERR_NETCYC_RATIO_MUX = 64015;     // the same for a multiplexed station
// Bit of the NcList's scheduler mode (sios_mode[0]): the network cycle is wanted.
inline constexpr uint8_t ncSIOS_MODE_NETCYC = 0x01;

// Frame parts of a channel in the node images.
enum NcImagePart : uint8_t {
  ncQ_REQUEST = 0,  // to the drive: parameter request (12)
  ncQ_CYC_DATA = 1,  // cyclic data (20)
  ncQ_PARTS = 2,
  ncI_ANSWER = 0,  // from the drive: parameter answer (12)
  ncI_STATUS = 1,  // status word (4)
  ncI_MONITOR = 2,  // monitor values (16)
  ncI_CYC_DATA = 3,  // cyclic data (20)
  ncI_SEND_POS1 = 4,  // master send positions 1..3 (8 each)
  ncI_PARTS = 7,
};

// Where a frame part lies in a node image (bytes); length 0: not mapped.
struct NcImageSlice {
  uint16_t offset;
  uint16_t length;
};
static_assert(sizeof(NcImageSlice) == 4);

// The cyclic channels of a drive channel (handles of plCECreate, 0 none).
enum NcChanEntry : uint8_t {
  ncCE_REQUEST = 0,
  ncCE_ANSWER = 1,
  ncCE_STATUS = 2,
  ncCE_CYC_Q = 3,
  ncCE_CYC_I = 4,
  ncCE_DRV2DRV = 5,
  ncCE_MONITOR = 6,
  ncCE_SAFE_OUT = 7,
  ncCE_SAFE_IN = 8,
  ncCE_COUNT = 9,
};

// The image layout of one drive channel (96 bytes).
struct NcChanImage {
  NcImageSlice q[ncQ_PARTS];  // 0: to-drive image
  NcImageSlice i[ncI_PARTS];  // 8: from-drive image
  uint8_t enabled;            // 36: the channel carries cyclic data
  uint8_t extended;           // 37: the layout differs from the standard one
  uint8_t plcopen_class;      // 38: class of its cyclic data (0: the manager's)
  uint8_t safe_out_letter;    // 39: 'R', 'I' or 0 (no safety output slice)
  uint8_t master_slots[8];    // 40: master-slot table, 0xFF = free
  uint32_t handles[ncCE_COUNT];  // 48: NcChanEntry
  NcImageSlice safe_out;         // 84: safety-product output slice
  NcImageSlice safe_in;          // 88: safety-product input slice
  uint8_t reserved92[2];         // 92 (the slices' errors are in the channel's safety area)
  uint8_t safe_in_letter;        // 94: 'I' or 0
  uint8_t reserved95;
};
static_assert(sizeof(NcChanImage) == 96);
static_assert(offsetof(NcChanImage, enabled) == 36);
static_assert(offsetof(NcChanImage, handles) == 48);
static_assert(offsetof(NcChanImage, safe_out) == 84);

// The total length of a channel's three send positions in its from-drive
// image; 0 when the mapping leaves them out.
inline uint16_t send_positions_length(const NcChanImage& ch) {
  uint16_t n = 0;
  for (uint8_t k = 0; k < 3; ++k) n = static_cast<uint16_t>(n + ch.i[ncI_SEND_POS1 + k].length);
  return n;
}

struct NcPlkIfElement;
struct NcPlkBrcElement;

// The network part of a module record (NcModRecord::net_if, 356 bytes).
struct NcModNetIf {
  NcChanImage chan[ncMOD_CHANNELS];  // 0
  NcPlkIfElement* if_element;        // 288: its interface element, 0 before the interface start
  NcPlkBrcElement* brc_element;      // 292: its interface's broadcast element
  uint32_t plk_cycle_us;             // 296: POWERLINK cycle of its interface
  uint32_t station_flags;            // 300: plAction 12
  uint32_t reserved304;              // 304
  uint32_t net_time_handle;          // 308
  uint32_t brc_handle;               // 312: broadcast acyclic channel of its bus, 0 none
  uint16_t netcyc_timeout;           // 316: network-cycle answer time-out, network cycles
  uint16_t netcyc_spacing;           // 318: network-cycle request spacing, network cycles
  uint8_t bus;                       // 320: bus number of its interface
  uint8_t multiplexed;               // 321: multiplexed station
  uint8_t netcyc_on;                 // 322: the network cycle serves the module
  uint8_t netcyc_class;              // 323: 0 the I/O-scheduler task, 1..3 an MC task class
  uint8_t plcopen_class;             // 324: its interface's class of cyclic PLCopen data
  uint8_t no_broadcast;              // 325: its bus has no broadcast channel
  uint8_t pdo_log;                   // 326: log the PDO mapping of the module
  uint8_t pdo_defined;               // 327: the node has a PDO mapping of its own
  uint8_t reserved328[28];
};
static_assert(sizeof(NcModNetIf) == sizeof(NcModRecord::net_if));
static_assert(offsetof(NcModNetIf, if_element) == 288);
static_assert(offsetof(NcModNetIf, bus) == 320);

inline NcModNetIf& net_if(NcModRecord* module) {
  return *reinterpret_cast<NcModNetIf*>(module->net_if);
}
inline const NcModNetIf& net_if(const NcModRecord* module) {
  return *reinterpret_cast<const NcModNetIf*>(module->net_if);
}

// The interface element (44 bytes per POWERLINK interface, NcList
// plk_if_records).
struct NcPlkIfElement {
  uint8_t valid;              // 0: 1 once the interface is started
  uint8_t bus;                // 1
  uint16_t if_index;          // 2
  uint32_t cycle_us;          // 4: POWERLINK cycle
  uint32_t mux_prescale;      // 8
  uint32_t protocol_version;  // 12
  uint32_t if_value;          // 16: plAction 6
  uint8_t output_class;       // 20: task class of the output cycle
  uint8_t reserved21[3];
  uint32_t netcyc_cycle_us;  // 24: 0 without network cycle
  uint8_t reserved28[16];
};
static_assert(sizeof(NcPlkIfElement) == 44);
static_assert(offsetof(NcPlkIfElement, netcyc_cycle_us) == 24);

// What the broadcast element holds for one task class (24 bytes): the
// format of its slots and the errors of its INIT-broadcast record (the
// data points of command 354) and of its network-coupling record.
struct NcPlkBrcClass {
  uint8_t task_class;       // 0: 0 not set up
  uint8_t code;             // 1: 64 plain, 65 extended, 66 extended in a buffer of its own
  uint8_t record_size;      // 2: 8 or 12
  uint8_t multi_cycle;      // 3: the class's outputs leave apart from the frame's output time
  uint16_t init_error;      // 4: of the INIT-broadcast record, 0 none
  uint16_t coupling_error;  // 6: of the network-coupling record, 0 none
  uint32_t cycle_us;        // 8: the class's cycle
  uint8_t* buffer;          // 12: the frame the class writes (the element's, or its own for 66)
  uint8_t tc_read;          // 16: the task-class information was read
  uint8_t synchronous;      // 17: of the task-class information
  uint8_t reserved18[2];
  int32_t output_skew_us;   // 20: of the task-class information
  uint8_t* copy_records;    // 24: the copy records of its own buffer (20 bytes each)
};
static_assert(sizeof(NcPlkBrcClass) == 28);
static_assert(offsetof(NcPlkBrcClass, cycle_us) == 8);
static_assert(offsetof(NcPlkBrcClass, buffer) == 12);

// The broadcast element (244 bytes per POWERLINK interface, NcList
// plk_area1) as far as the interface start fills it.
struct NcPlkBrcElement {
  uint32_t running_number;  // 0
  uint32_t cycle_us;        // 4
  uint8_t extended;         // 8: 12-byte records (code 65) instead of 8-byte ones (code 64)
  uint8_t coupling;         // 9: network coupling configured
  uint8_t direction;        // 10: of the broadcast data point
  uint8_t record_size;      // 11: 8 or 12
  uint16_t offset;          // 12: byte offset of the broadcast data point
  uint16_t length;          // 14
  uint8_t* buffer;          // 16: `length` bytes
  uint16_t copy_records;    // 20: length / record size
  uint8_t code;             // 22: 64 or 65
  uint8_t station;          // 23: the station whose image holds the broadcast data point
  uint8_t* copy_buffer;     // 24: copy_records records of 20 bytes
  uint16_t error;           // 28: first error of the element, 0 none
  uint16_t reserved30;
  // 32: task class 1, and the manager's class when that is another one
  NcPlkBrcClass cls[2];
  uint8_t reserved88[156];
};
static_assert(sizeof(NcPlkBrcElement) == 244);
static_assert(offsetof(NcPlkBrcElement, cls) == 32);
static_assert(offsetof(NcPlkBrcElement, buffer) == 16);
static_assert(offsetof(NcPlkBrcElement, error) == 28);

// Starts the POWERLINK interface `if_index` of the configuration: 0, or 1
// with the record filled.
uint16_t nc_net_if_init(NcList* list, uint16_t if_index, NcErrRecord* error);
// Decides the network cycle of a started interface (only when the scheduler
// mode wants it): the task class that runs it (0 the I/O-scheduler task) and
// its cycle time, kept in the element, and NetCyc on for each drive module of
// the interface. A cycle that is no integral multiple or fraction of the
// POWERLINK cycle leaves the interface without NetCyc (64014 informative in
// each module). 0, or 1 with the record filled (32253, 32506).
uint16_t nc_net_if_init_nc_net_cyc(NcList* list, NcPlkIfElement* element, const char* if_name,
                                   NcErrRecord* error);
// The broadcast element of POWERLINK interface `if_index` for the network
// coupling: its data point "MOVIQ_MC_BROADCAST", buffer and record format:
// 0, or 1 with the record (and the element's error) filled.
uint16_t nc_plk_if_init_MN_PRes(NcList* list, uint16_t if_index, NcErrRecord* error);
// The slot format of `task_class` in the element's class record `which`;
// with the extended format the task-class information decides whether
// the class may use it: 0, or the error (also in the class's records).
uint16_t nc_plk_if_init_MN_PRes_taskclass(NcList* list, NcPlkBrcElement* brc, uint8_t which,
                                          uint8_t task_class);
// The cycle checks of the INIT-broadcast record (32285) and the
// network-coupling record (32286) of class record `which`: 0, or the
// INIT-broadcast record's error.
uint16_t nc_plk_if_init_brc_dp64(NcPlkBrcElement* brc, uint8_t which);
// Timing constants of a POWERLINK drive module, with the network cycle's
// answer time-out and request spacing (a multiplexed station whose cycle is
// no integral ratio of the network cycle loses NetCyc, 64015 informative):
// 0, or 1 with the record filled.
uint16_t nc_net_properties_NcMod(NcModRecord* module, NcErrRecord* error);
// The identity of every POWERLINK module not yet in error (32209).
void nc_net_GetPlActionIdentAllNcMod(NcList* list);
// The acyclic channels of every POWERLINK module not yet in error (32214).
void nc_net_AcycOpenAllNcMod(NcList* list);

// Creates the cyclic channel of `length` bytes at `image_offset` of the
// node's image ('I' from the node, 'Q' to it) on `buffer` + `buffer_offset`
// when *handle is still 0: 0, or the stack's error (32215 in the record).
uint16_t nc_CECreate(NcModRecord* module, NcErrRecord* error, uint8_t bus, uint8_t node,
                     uint8_t task_class, char direction, uint16_t image_offset, uint8_t* buffer,
                     uint16_t buffer_offset, uint16_t length, uint32_t* handle);
// Every cyclic channel of a POWERLINK module: 0, or 1 with the record filled.
uint16_t nc_net_CECreate_NcMod(NcModRecord* module, NcErrRecord* error);

// The module name "<interface>.ST<node>".
void plk_module_name(const NcModRecord* module, char* out, size_t size);

}  // namespace man
