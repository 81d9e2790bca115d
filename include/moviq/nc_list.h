// The NcList, the manager's one block of NC data, the NcModRecord, the
// record of one NC module (a drive node) inside it, and the other records
// the list build lays out: the NC object directory, the interface records
// and the user structures of module objects, the multi-axis trace object and
// the network-global object.
//
// The list build (manager/core/nc_list.h) lays the block out; the areas
// behind the 14796-byte header follow each other in a fixed order. Fields
// that the manager's own parts use and that the layout does not place sit in
// unused ranges and are marked "placed here". Byte ranges shown as reserved
// belong to parts of the manager that fill them later.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/kpd_records.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_cfg.h"
#include "moviq/nc_depl.h"
#include "moviq/nc_etx.h"
#include "moviq/nc_object.h"
#include "moviq/nc_oz_funct.h"
#include "moviq/nc_startup.h"
#include "moviq/nc_task.h"

// The copy of the first init-parameter module entered into an axis, and of
// the first entered into a virtual axis (20 bytes): a template for saving
// init parameters of objects that have no module of their own.
struct NcInitParTemplate {
  uint8_t flags;   // 0: NcInitParTemplateFlags
  uint8_t status;  // 1
  uint8_t reserved2[2];
  uint32_t length;          // 4: bytes of the copy (module start to the end of section 2)
  uint8_t* module;          // 8: the copy
  uint32_t section_length;  // 12: length of section 2
  uint32_t data_offset;     // 16: section 2 counted from the start of the copy
};
static_assert(sizeof(NcInitParTemplate) == 20);
static_assert(offsetof(NcInitParTemplate, flags) == 0);
static_assert(offsetof(NcInitParTemplate, status) == 1);
static_assert(offsetof(NcInitParTemplate, length) == 4);
static_assert(offsetof(NcInitParTemplate, module) == 8);
static_assert(offsetof(NcInitParTemplate, section_length) == 12);
static_assert(offsetof(NcInitParTemplate, data_offset) == 16);

enum NcInitParTemplateFlags : uint8_t {
  ncIPAR_TPL_ENTERED = 0x01,    // a module was entered into an object of the type
  ncIPAR_TPL_COPY = 0x02,       // the copy is made
  ncIPAR_TPL_NO_MEMORY = 0x80,  // the copy could not be allocated
};
inline constexpr uint32_t ncIPAR_TPL_AXIS = 0;
inline constexpr uint32_t ncIPAR_TPL_VAXIS = 1;

// NetworkInit parameters (8 bytes): the NcList's defaults and each module's
// own, set from the configuration and the deployment's "NetworkInit" texts.
struct NcNetworkInitPar {
  uint8_t basis_off;      // 0: basis initialisation off
  uint8_t automatic_off;  // 1: automatic initialisation off
  uint8_t mode2;          // 2: 1 with network-initialisation mode 2
  uint8_t cfg[2];         // 3, 4: configuration bytes
  uint8_t reserved5;
  uint16_t flags;  // 6: NcNetworkInitFlags
};
static_assert(sizeof(NcNetworkInitPar) == 8);
static_assert(offsetof(NcNetworkInitPar, basis_off) == 0);
static_assert(offsetof(NcNetworkInitPar, automatic_off) == 1);
static_assert(offsetof(NcNetworkInitPar, mode2) == 2);
static_assert(offsetof(NcNetworkInitPar, cfg) == 3);
static_assert(offsetof(NcNetworkInitPar, flags) == 6);

enum NcNetworkInitFlags : uint16_t {
  ncNETINIT_GLOBAL = 0x40,  // a "NetworkInit" of the manager record was given
  ncNETINIT_OBJECT = 0x80,  // an object's own "NetworkInit" was given
};

// Bits of the manager control word NcManCtrl (deployment attribute of the
// manager record, hexadecimal).
enum NcManCtrlBits : uint32_t {
  ncMANCTRL_NO_CYCLIC_TIMEOUT = 0x00000100,     // no cyclic-data time-out
  ncMANCTRL_NO_AUTO_ERROR_READ = 0x00000200,    // automatic error reading off
  ncMANCTRL_NO_AUTO_OVERRIDE = 0x00001000,      // automatic override off
  ncMANCTRL_TEST_NO_STOP = 0x00010000,          // NC test: no movement stop at switch-off
  ncMANCTRL_TEST_NO_COPY = 0x00020000,          // NC test: exclusive mode without structure copy
  ncMANCTRL_PROFILING = 0x00400000,             // profiling events of the cycle hook
  ncMANCTRL_SIOS_IMAGE_COUNT = 0x07000000,      // scheduler image count (bits 24..26)
  ncMANCTRL_NO_SIOS_BINDING = 0x40000000,       // no scheduler binding
  ncMANCTRL_SIOS_NET_CYCLE = 0x80000000,        // scheduler network cycle wanted
};
inline constexpr uint32_t ncMANCTRL_SIOS_IMAGE_SHIFT = 24;

struct NcList;

// The cyclic parameter request of a channel (24 bytes, channel area byte 20,
// placed here): the ParID and data a command step puts on the channel's
// cyclic parameter channel, and the drive's answer to it. An error answer has
// the answer ParID 0xFFFF, the u16 error number in answer bytes 0..1 and the
// u32 information in bytes 2..5.
struct NcCycParRequest {
  uint16_t par_id;         // 0
  uint8_t data[6];         // 2
  uint8_t outstanding;     // 8: an answer is awaited
  uint8_t follow_up;       // 9
  uint16_t answer_word2;   // 10: second answer word
  uint16_t answer_par_id;  // 12: ParID the drive echoed, 0xFFFF on error
  uint8_t answer[6];       // 14
  uint8_t length;          // 20: data bytes to send (0..6)
  uint8_t access;          // 21: 1 write, 0 read
  uint16_t wait_cycles;    // 22: manager cycles the answer has been awaited
};
static_assert(sizeof(NcCycParRequest) == 24);
static_assert(offsetof(NcCycParRequest, data) == 2);
static_assert(offsetof(NcCycParRequest, outstanding) == 8);
static_assert(offsetof(NcCycParRequest, follow_up) == 9);
static_assert(offsetof(NcCycParRequest, answer_word2) == 10);
static_assert(offsetof(NcCycParRequest, answer_par_id) == 12);
static_assert(offsetof(NcCycParRequest, answer) == 14);
static_assert(offsetof(NcCycParRequest, length) == 20);
static_assert(offsetof(NcCycParRequest, access) == 21);
static_assert(offsetof(NcCycParRequest, wait_cycles) == 22);

// One entry of a channel's initialisation list (12 bytes): the value to
// send (or the answer read), its ParID and length, and where it comes from
// or goes to in the user structure.
struct NcInitListEntry {
  uint8_t value[4];  // 0
  uint16_t par_id;   // 4
  uint8_t length;    // 6: 1, 2 or 4
  uint8_t raw;       // 7: 1 sends the length bytes as they stand, once
  uint8_t* target;   // 8: source or target of the value
};
static_assert(sizeof(NcInitListEntry) == 12);
static_assert(offsetof(NcInitListEntry, par_id) == 4);
static_assert(offsetof(NcInitListEntry, length) == 6);
static_assert(offsetof(NcInitListEntry, raw) == 7);
static_assert(offsetof(NcInitListEntry, target) == 8);

inline constexpr uint32_t ncINIT_LIST_ENTRIES = 60;

// The initialisation list of a channel: a list of ParIDs sent or read one
// after the other by the parameter-group commands.
struct NcInitList {
  uint16_t count;        // 0: entries
  uint16_t index;        // 2: current entry
  uint8_t step;          // 4: 0 send the current entry, 1 awaiting its answer, 2 finished
  uint8_t result;        // 5: 1 good, 0 failed (1 when the list is started)
  uint16_t group;        // 6: group code
  uint8_t* result_byte;  // 8: the group's initialised byte, or 0
  NcInitListEntry entries[ncINIT_LIST_ENTRIES];  // 12
};
static_assert(sizeof(NcInitList) == 12 + 12 * ncINIT_LIST_ENTRIES);
static_assert(offsetof(NcInitList, index) == 2);
static_assert(offsetof(NcInitList, step) == 4);
static_assert(offsetof(NcInitList, result) == 5);
static_assert(offsetof(NcInitList, group) == 6);
static_assert(offsetof(NcInitList, result_byte) == 8);
static_assert(offsetof(NcInitList, entries) == 12);

// The cursor of the parameter list a channel is sending or reading back
// (20 bytes, channel area byte 812, placed here).
struct NcParListCursor {
  uint16_t entries_done;  // 0
  uint8_t step;           // 2: 0 send the current entry, 1 awaiting its answer
  uint8_t result;         // 3: 1 good, 0 failed
  uint8_t* done_byte;     // 4: the list's done byte
  uint8_t* current;       // 8: the current entry
  uint8_t* last;          // 12: the last entry to be sent
  uint16_t entry_size;    // 16
  uint8_t reserved_ok;    // 18: the library's reserved ParIDs are allowed
  uint8_t reserved19;
};
static_assert(sizeof(NcParListCursor) == 20);
static_assert(offsetof(NcParListCursor, step) == 2);
static_assert(offsetof(NcParListCursor, result) == 3);
static_assert(offsetof(NcParListCursor, done_byte) == 4);
static_assert(offsetof(NcParListCursor, current) == 8);
static_assert(offsetof(NcParListCursor, last) == 12);
static_assert(offsetof(NcParListCursor, entry_size) == 16);
static_assert(offsetof(NcParListCursor, reserved_ok) == 18);

// Channel area c of a module record (832 bytes at 5076 + 832 c).
struct NcModChannelArea {
  uint8_t active;               // 0: 1
  uint8_t vaxis_not_simulated;  // 1
  uint8_t vaxis_init_par;       // 2 (placed here): 2 when an init-parameter module was entered
  uint8_t cyc_data_ext;         // 3 (placed here): the channel has extended cyclic data
  const uint8_t* vtr_par_list;  // 4 (placed here): the channel's drive-parameter list, or 0
  uint16_t channel8;            // 8: c
  uint16_t channel10;           // 10: c
  NcErrRecord cmd_error;        // 12 (placed here): the channel's command error record, 0 = none
  NcCycParRequest cyc_request;  // 20 (placed here): the channel's cyclic parameter request
  // 44, 45 (placed here): the setup movement masks, one bit per object of
  // the channel (its channel mask): setup stop requested, setup start pending
  uint8_t setup_stop_requested;
  uint8_t setup_start_pending;
  uint8_t reserved46[2];
  NcInitList init_list;  // 48 (placed here): the channel's initialisation list
  // 780..789 (placed here): the channel's command area, served by the
  // dispatcher and the cycle hook; the counts change only inside
  // "MoviqGlVarCritS". Whether a drive is mapped is byte 805.
  uint8_t cmd_in_progress;  // 780: an ordinary command is in progress
  uint8_t cmd_active;       // 781: an ordinary command is active
  uint16_t cmd_queued;      // 782: ordinary commands queued
  uint16_t hprio_queued;    // 784: high-priority commands queued
  uint16_t cmd_next;        // 786: index of the object whose ordinary command runs next
  uint16_t hprio_next;      // 788: index of the object whose high-priority command runs next
  uint8_t reserved790[2];
  // 792..801 (placed here): the segment state of the ParID service: bytes
  // still to transfer, where the next segment goes to or comes from, and
  // the segment length (6).
  uint32_t svc_remaining;    // 792
  uint8_t* svc_data;         // 796
  uint16_t svc_segment;      // 800
  uint8_t reserved802[3];
  uint8_t mapped;        // 805: the channel is mapped
  uint8_t sim_marked;    // 806: a deployment record of the channel asks for simulation
  uint8_t sim_kind;      // 807: the channel's simulation kind (NcSimKind)
  uint8_t sim_counted;   // 808: the channel is counted as a simulated node
  uint8_t reserved809[3];
  NcParListCursor par_list;  // 812 (placed here): the parameter list being worked through
};
static_assert(sizeof(NcModChannelArea) == 832);
static_assert(offsetof(NcModChannelArea, active) == 0);
static_assert(offsetof(NcModChannelArea, vaxis_not_simulated) == 1);
static_assert(offsetof(NcModChannelArea, vaxis_init_par) == 2);
static_assert(offsetof(NcModChannelArea, vtr_par_list) == 4);
static_assert(offsetof(NcModChannelArea, channel8) == 8);
static_assert(offsetof(NcModChannelArea, channel10) == 10);
static_assert(offsetof(NcModChannelArea, cmd_error) == 12);
static_assert(offsetof(NcModChannelArea, cyc_request) == 20);
static_assert(offsetof(NcModChannelArea, setup_stop_requested) == 44);
static_assert(offsetof(NcModChannelArea, setup_start_pending) == 45);
static_assert(offsetof(NcModChannelArea, init_list) == 48);
static_assert(offsetof(NcModChannelArea, cmd_in_progress) == 780);
static_assert(offsetof(NcModChannelArea, cmd_active) == 781);
static_assert(offsetof(NcModChannelArea, cmd_queued) == 782);
static_assert(offsetof(NcModChannelArea, hprio_queued) == 784);
static_assert(offsetof(NcModChannelArea, cmd_next) == 786);
static_assert(offsetof(NcModChannelArea, hprio_next) == 788);
static_assert(offsetof(NcModChannelArea, svc_remaining) == 792);
static_assert(offsetof(NcModChannelArea, svc_data) == 796);
static_assert(offsetof(NcModChannelArea, svc_segment) == 800);
static_assert(offsetof(NcModChannelArea, mapped) == 805);
static_assert(offsetof(NcModChannelArea, sim_marked) == 806);
static_assert(offsetof(NcModChannelArea, sim_kind) == 807);
static_assert(offsetof(NcModChannelArea, sim_counted) == 808);
static_assert(offsetof(NcModChannelArea, par_list) == 812);

// The frames block of one channel of a module record (124 bytes at
// NcModRecord byte 204 + 124 c, placed here): the cyclic parameter slot's
// own bytes in front of the channel's node frames. The slot's ParID, data,
// outstanding flag, answer ParID and elapsed cycles are the channel's
// NcCycParRequest; the drive of a simulated or drive-over-I/O node reads the
// to-drive frame and writes the from-drive frame through its node
// descriptor, a POWERLINK drive through the channels of the cyclic images.
struct NcChanFrames {
  uint8_t requester;       // 0: identifier of the command machine that sent the request
  uint8_t command_base;    // 1: bits added to the request's command byte
  uint8_t deferred_trace;  // 2: request and answer are traced only for an error answer
  uint8_t last_129;        // 3: first data byte of the last acyclic ParID 129 answer traced
  uint32_t request_cycle;  // 4: NcList cycle counter when the request went out
  AcycMailbox* mailbox;    // 8: the node's mailbox (simulated and drive-over-I/O nodes), or 0
  uint8_t* cyc_ext;        // 12: the node's 72-byte buffer of extended cyclic data, or 0
  CycFrameToDrv to_drv;    // 16
  uint8_t to_drv_cyc[kpdCYC_DATA_IN_FRAME];  // 28: to-drive CycParData, in-frame variant
  CycFrameFrDrv fr_drv;                      // 48: 32 bytes after the to-drive frame
};
static_assert(sizeof(NcChanFrames) == 124);
static_assert(offsetof(NcChanFrames, request_cycle) == 4);
static_assert(offsetof(NcChanFrames, mailbox) == 8);
static_assert(offsetof(NcChanFrames, cyc_ext) == 12);
static_assert(offsetof(NcChanFrames, to_drv) == 16);
static_assert(offsetof(NcChanFrames, to_drv_cyc) == offsetof(NcChanFrames, to_drv) + 12);
static_assert(offsetof(NcChanFrames, fr_drv) == offsetof(NcChanFrames, to_drv) + 32);

inline constexpr uint32_t ncACYC_MSG_SIZE = 256;  // request and response message buffers
inline constexpr uint32_t ncACYC_DATA_MAX = 252;  // data bytes behind sequence, flags and ParID

// The node timing and the acyclic parameter channel of a module record
// (560 bytes at byte 1464, placed here).
struct NcAcycChannel {
  NcModRecord* self;       // 0: owner of the mailboxes (virtual interfaces), else 0
  uint32_t handle;         // 4: the POWERLINK acyclic handle; virtual: the module record
  uint32_t timeout;        // 8: virtual: manager cycles; POWERLINK: units of 10,000 µs
  uint16_t cyc_timeout;    // 12: cyclic parameter time-out, manager cycles
  uint16_t answer_delay;   // 14: manager cycles
  uint32_t request_time;   // 16: cycle counter (virtual) or OS tick (POWERLINK)
  uint16_t par_id;         // 20
  uint16_t length;         // 22: data length + 4
  uint16_t answer_par_id;  // 24
  uint16_t read_length;    // 26: expected data length + 4
  uint32_t answer_info;    // 28
  uint16_t answer_error;   // 32: 0 none
  uint16_t max_retries_seen;  // 34
  uint16_t total_retries;     // 36
  uint8_t kind;               // 38: 0 read, 1 write
  uint8_t suppress_trace;     // 39
  uint8_t requester;          // 40
  uint8_t lock;               // 41: taken with sem_alloc
  uint8_t outstanding;        // 42
  uint8_t retries;            // 43: of the current request
  uint8_t virtual_if;         // 44: non-zero for simulated and drive-over-I/O nodes
  uint8_t transfer_trace;     // 45: data-block segments are traced
  uint8_t channel;            // 46: channel of the current request
  uint8_t reserved47;
  uint8_t request[ncACYC_MSG_SIZE];   // 48: u8 sequence, u8 flags, u16 ParID, data
  uint8_t response[ncACYC_MSG_SIZE];  // 304: the latest response read
};
static_assert(sizeof(NcAcycChannel) == 560);
static_assert(offsetof(NcAcycChannel, timeout) == 8);
static_assert(offsetof(NcAcycChannel, cyc_timeout) == 12);
static_assert(offsetof(NcAcycChannel, request_time) == 16);
static_assert(offsetof(NcAcycChannel, answer_info) == 28);
static_assert(offsetof(NcAcycChannel, kind) == 38);
static_assert(offsetof(NcAcycChannel, request) == 48);
static_assert(offsetof(NcAcycChannel, response) == 304);

// One channel's request of the multi-channel acyclic form, with which the
// channels of a module have a request outstanding at the same time
// (276 bytes).
struct NcAcycMultiChannel {
  uint8_t message[ncACYC_MSG_SIZE];  // 0: u8 sequence, u8 flags, u16 ParID, data
  uint32_t request_time;             // 256
  uint16_t par_id;                   // 260
  uint16_t length;                   // 262: data length + 4
  uint16_t answer_par_id;            // 264
  uint16_t answer_error;             // 266: 0 none
  uint32_t answer_info;              // 268
  uint8_t requester;                 // 272
  uint8_t outstanding;               // 273
  uint8_t reserved274[2];
};
static_assert(sizeof(NcAcycMultiChannel) == 276);
static_assert(offsetof(NcAcycMultiChannel, request_time) == 256);
static_assert(offsetof(NcAcycMultiChannel, answer_info) == 268);
static_assert(offsetof(NcAcycMultiChannel, outstanding) == 273);

inline constexpr uint32_t ncMOD_OBJECTS = 9;   // objects per module
inline constexpr uint32_t ncMOD_CHANNELS = 3;  // channels per module
inline constexpr uint16_t ncMOD_VALUE_696 = 10020;

// Cyclic configuration of one channel of a module record (52 bytes at
// 24 + 52 c): the library byte is the list build's; the rest names the
// channel's cyclic user data and monitor data buffers, which the network
// layer fills and the library's cyclic processing reads, and the drive's
// drive-to-drive send data, which the library's send channels carry. Both user-data
// areas begin with a telegram counter and one further byte.
struct NcModCycCfg {
  uint8_t library;            // 0: the channel is served by the library (set by moviq_mc)
  uint8_t reserved1[3];
  uint8_t to_drv_configured;  // 4
  uint8_t reserved5;
  uint16_t to_drv_error;      // 6: configuration error of the to-drive data, 0 none
  uint8_t* to_drv_data;       // 8
  uint8_t reserved12;
  uint8_t to_drv_length;      // 13: to-drive user-data bytes
  uint8_t reserved14[2];
  uint8_t fr_drv_configured;  // 16
  uint8_t reserved17;
  uint16_t fr_drv_error;      // 18
  const uint8_t* fr_drv_data;  // 20
  int8_t task_class;          // 24: task class serving the cyclic data, 0 the manager's
  uint8_t fr_drv_length;      // 25: from-drive user-data bytes
  uint8_t drv2drv_created;    // 26: 1 once the drive-to-drive send data exist
  uint8_t drv2drv_length;     // 27: send data bytes, 8 per send channel
  const uint8_t* drv2drv_data;  // 28: {i32 whole part, f32 fraction} per send channel, channel 1 first
  uint8_t reserved32[8];
  uint8_t monitor_served;     // 40: the monitor data are served in that task class
  uint8_t reserved41[3];
  const uint8_t* monitor_data;  // 44: {i32 raw position, f32 velocity} of the axis, then the virtual axis
  uint8_t reserved48;
  uint8_t monitor_length;     // 49: 16
  uint8_t reserved50[2];
};
static_assert(sizeof(NcModCycCfg) == 52);
static_assert(offsetof(NcModCycCfg, to_drv_configured) == 4);
static_assert(offsetof(NcModCycCfg, to_drv_error) == 6);
static_assert(offsetof(NcModCycCfg, to_drv_data) == 8);
static_assert(offsetof(NcModCycCfg, to_drv_length) == 13);
static_assert(offsetof(NcModCycCfg, fr_drv_configured) == 16);
static_assert(offsetof(NcModCycCfg, fr_drv_error) == 18);
static_assert(offsetof(NcModCycCfg, fr_drv_data) == 20);
static_assert(offsetof(NcModCycCfg, task_class) == 24);
static_assert(offsetof(NcModCycCfg, fr_drv_length) == 25);
static_assert(offsetof(NcModCycCfg, drv2drv_created) == 26);
static_assert(offsetof(NcModCycCfg, drv2drv_length) == 27);
static_assert(offsetof(NcModCycCfg, drv2drv_data) == 28);
static_assert(offsetof(NcModCycCfg, monitor_served) == 40);
static_assert(offsetof(NcModCycCfg, monitor_data) == 44);
static_assert(offsetof(NcModCycCfg, monitor_length) == 49);

// The network-trace identifiers of a module (NcModRecord bytes 708..767), in
// this order (B the interface base, m the node number).
enum NcModTraceId : uint32_t {
  ncTRID_MANAGER = 0,   // 6000
  ncTRID_IF_INFO = 1,   // B + 6000
  ncTRID_IF_OWN = 2,    // B + 180
  ncTRID_NODE = 3,      // B + 253 + m
  ncTRID_1282 = 4,      // B + 4 m + 1282 .. 1285 (4 words)
  ncTRID_2410 = 8,      // B + 4 m + 2410 .. 2413 (4 words)
  ncTRID_INFO = 12,     // B + 6000 + m
  ncTRID_MAN_ERROR = 13,  // B + 6254 + m: manager error records
  ncTRID_INFO_2 = 14,     // B + 6508 + m
  ncTRID_COUNT = 15,
};

// The status copy of one channel (24 bytes at NcModRecord byte 768 + 24 c):
// the drive's status word and the four movement masks, one bit per object of
// the channel (its channel mask: 0x80 axis, 0x40 virtual axis).
struct NcChanStatus {
  uint32_t status;            // 0: current status word of the drive
  uint32_t previous;          // 4: previous status word
  uint8_t move_requested;     // 8
  uint8_t move_acknowledged;  // 9
  uint8_t stop_requested;     // 10
  uint8_t start_pending;      // 11: movement start pending
  uint8_t trace_entry[12];    // 12: network-trace entry of a changed status word
};
static_assert(sizeof(NcChanStatus) == 24);
static_assert(offsetof(NcChanStatus, previous) == 4);
static_assert(offsetof(NcChanStatus, move_requested) == 8);
static_assert(offsetof(NcChanStatus, move_acknowledged) == 9);
static_assert(offsetof(NcChanStatus, stop_requested) == 10);
static_assert(offsetof(NcChanStatus, start_pending) == 11);
static_assert(offsetof(NcChanStatus, trace_entry) == 12);

// Drive status bits of a channel's status word.
inline constexpr uint32_t ncSTAT_AXIS_ERROR = 0x10000;    // error pending on the axis
inline constexpr uint32_t ncSTAT_AXIS_WARNING = 0x20000;  // warning pending on the axis
inline constexpr uint32_t ncSTAT_VAXIS_ERROR = 0x4000;    // error pending on the virtual axis
inline constexpr uint32_t ncSTAT_VAXIS_WARNING = 0x8000;  // warning pending on the virtual axis
inline constexpr uint32_t ncSTAT_HOMING_DONE = 0x200;
inline constexpr uint32_t ncSTAT_PAR_SEQU_DONE = 0x2000;  // parameter sequence processed

// The library's entry of the dispatcher: object, subject, action and the
// calling function block's number.
using NcMcActionHw = uint16_t (*)(void* object, uint16_t subject, uint16_t action,
                                  uint16_t fb_number);

// The safety area of one drive channel (96 bytes, three per module, laid
// out by the list build at the end of the list): the safety product's
// view of the channel. The network start-up's safety mapping writes the
// data point's name and each block's sub-kind, error and length; the
// block's cyclic entry copies its data bytes to or from the node's image;
// the safety action entry hands the area's address to its caller and
// answers the data bytes bit by bit. Offsets are part of that interface.
struct NcChanSafety {
  char text[48];           // 0: the safety data point's name, then the axis name
  uint8_t out_created;     // 48: SekOUT: cyclic entry created
  uint8_t out_sub_kind;    // 49: 0 the channel's own data point, 2 or 3 the module's
  uint16_t out_error;      // 50: mapping or entry error, 0 none
  uint8_t out_data[4];     // 52
  uint16_t out_length;     // 56: data bytes, 0 no such block
  uint8_t reserved58[14];
  uint8_t in_created;      // 72: SekIN: cyclic entry created
  uint8_t in_sub_kind;     // 73
  uint16_t in_error;       // 74
  uint8_t in_data[12];     // 76
  uint16_t in_length;      // 88
  uint8_t reserved90[6];
};
static_assert(sizeof(NcChanSafety) == 96);
static_assert(offsetof(NcChanSafety, out_created) == 48);
static_assert(offsetof(NcChanSafety, out_sub_kind) == 49);
static_assert(offsetof(NcChanSafety, out_error) == 50);
static_assert(offsetof(NcChanSafety, out_data) == 52);
static_assert(offsetof(NcChanSafety, out_length) == 56);
static_assert(offsetof(NcChanSafety, in_created) == 72);
static_assert(offsetof(NcChanSafety, in_sub_kind) == 73);
static_assert(offsetof(NcChanSafety, in_error) == 74);
static_assert(offsetof(NcChanSafety, in_data) == 76);
static_assert(offsetof(NcChanSafety, in_length) == 88);
// One toggle slot of a channel's network cycle: the ParID sent with that
// toggle and, for a format-255 entry, the entry whose shadow takes the value
// the drive confirms.
struct NcNetCycSlot {
  uint16_t par_id;      // 0
  uint8_t reserved2[2];
  uint8_t* entry;       // 4: the list entry (format 255 only), else 0
};
static_assert(sizeof(NcNetCycSlot) == 8);

inline constexpr uint32_t ncNETCYC_SLOTS = 16;

// Flags of a channel's network cycle.
enum NcNetCycFlags : uint8_t {
  ncNETCYC_OUTSTANDING = 0x01,  // requests are unanswered
  ncNETCYC_STREAM = 0x02,       // the answer stream has started
  ncNETCYC_LAST_SENT = 0x04,    // the last entry is sent
  ncNETCYC_UNEXPECTED = 0x10,   // an answer with an unexpected echo ended the list
  ncNETCYC_ERROR = 0x20,        // the drive answered an entry with an error
  ncNETCYC_DISABLED = 0x80,     // a stop disabled the channel
};

// The network cycle of one channel (176 bytes): the pipelined list transfer
// with up to 15 requests unanswered, told apart by the toggle byte.
struct NcNetCycChannel {
  uint8_t flags;          // 0: NcNetCycFlags
  uint8_t active;         // 1: a list is being sent
  int16_t spacing;        // 2: network cycles until the next entry may go
  uint8_t toggle;         // 4: toggle of the last request
  uint8_t echo_seen;      // 5: toggle echo last seen
  uint8_t echo_expected;  // 6: toggle echo of the next answer
  uint8_t last_toggle;    // 7: toggle of the last entry
  uint16_t since_answer;  // 8: network cycles since the last answer
  uint16_t index;         // 10: index of the next entry to send
  uint8_t* current;       // 12: the next entry to send
  uint8_t* last;          // 16: the last entry of the list
  uint16_t entry_size;    // 20
  uint16_t format;        // 22: ParListFormat
  uint8_t reserved_ok;    // 24: the library's reserved ParIDs are allowed
  uint8_t enabled;        // 25: the channel takes part in the network cycle
  uint8_t stop;           // 26: stop requested by the command machine
  uint8_t unanswered;     // 27: requests sent and not answered yet
  uint16_t confirmed;     // 28: entries the drive accepted
  uint8_t reserved30[2];
  NcErrRecord error;      // 32: the list's error, 0 none
  NcNetCycSlot slots[ncNETCYC_SLOTS];  // 40
  NcObjRecord* object;    // 168: the object that receives the list's error, or 0
  uint8_t reserved172[4];
};
static_assert(sizeof(NcNetCycChannel) == 176);
static_assert(offsetof(NcNetCycChannel, spacing) == 2);
static_assert(offsetof(NcNetCycChannel, since_answer) == 8);
static_assert(offsetof(NcNetCycChannel, current) == 12);
static_assert(offsetof(NcNetCycChannel, error) == 32);
static_assert(offsetof(NcNetCycChannel, slots) == 40);
static_assert(offsetof(NcNetCycChannel, object) == 168);

// A module's node images as the network-cycle task reaches them (16 bytes).
struct NcNetCycImages {
  uint8_t* input;        // 0: from the node, 0 when not reached
  uint32_t input_size;   // 4
  uint8_t* output;       // 8: to the node
  uint32_t output_size;  // 12
};
static_assert(sizeof(NcNetCycImages) == 16);

struct NcModRecord {
  uint16_t if_code;    // 0: 0x8000 + NcInterfaceType
  uint8_t node;        // 2
  uint8_t if_index;    // 3
  uint16_t obj_count;  // 4: 9
  uint8_t reserved6;
  uint8_t used_channels;      // 7: highest channel of a mapped axis or virtual axis + 1
  NcList* nc_list;            // 8
  NcObjRecord* first_object;  // 12: the first of its nine objects
  NcModRecord* next;          // 16: 0 for the last
  NcMcActionHw mc_ncaction_hw;  // 20: MC_ncaction_hw
  NcModCycCfg cyc_cfg[ncMOD_CHANNELS];  // 24: channel c at 24 + 52 c
  // 180 + 8 c + (k - 1): 1 when the drive reported error 1008 for master k
  // (1..8) of channel c (read by the network coupling, cleared by the library).
  uint8_t master_error[ncMOD_CHANNELS][8];
  NcChanFrames frames[ncMOD_CHANNELS];  // 204 + 124 c (placed here): channel c's frames block
  uint32_t cyc_frames_in;  // 576 (placed here): cyclic frames received from the network
  uint8_t reserved580[44];
  uint8_t channels_cyclic;   // 624: channels in cyclic operation
  uint8_t objects_waiting;   // 625: objects waiting for their channel check
  uint8_t task_class;        // 626: manager task class
  uint8_t task_priority;     // 627: 9 - class for classes 1..8, else 0
  uint16_t cfg_error;        // 628: configuration error number, 0 none
  uint16_t cfg_error_info;   // 630
  uint16_t cfg_error_par_id;  // 632
  uint8_t reserved634[2];
  NcErrRecord basis_init_error;   // 636
  NcNetworkInitPar network_init;  // 644
  uint8_t netinit_running;  // 652: a NetworkInit of the module runs
  uint8_t reserved653;
  uint8_t net_phase;  // 654: NcNetPhase
  uint8_t reserved655[3];
  // 658 (placed here): state of the module's NetworkInit messages of the idle
  // task (0 none, 1 posted, 2 boot state read)
  uint8_t netinit_msg_state;
  uint8_t hw_info_skip;  // 659 (placed here): the idle task's hardware-information read skips the module
  uint16_t boot_state;  // 660 (placed here): as read from ParID 1052
  uint16_t in_use;      // 662 (placed here): objects handed out that no deployment record names
  uint8_t reserved664[32];
  uint16_t value696;        // 696: 10020
  uint8_t reserved698[2];
  uint8_t* data_area;       // 700: the module's user structures and data records
  NcActionTable* action_table;  // 704
  uint32_t trace_ids[ncTRID_COUNT];  // 708..767
  NcChanStatus status[ncMOD_CHANNELS];  // 768 + 24 c: status copy of channel c
  // 840..849: the cycle hook's watch of the module's cyclic data
  uint8_t cyc_missed;          // 840: cycles without a new frame
  uint8_t cyc_timeout_done;    // 841: the time-out was reported
  uint8_t cyc_new_data;        // 842: a new frame arrived this cycle
  uint8_t cyc_status_valid;    // 843: the status word is valid this cycle
  uint32_t cyc_frames_seen;    // 844: counter of received frames last seen
  uint16_t cyc_allowed_missed;  // 848: cycles without a frame that are tolerated
  uint8_t reserved850[2];
  uint16_t drive_cycles;  // 852 (placed here): drive cycles between two polls of a drive setup
  uint8_t action_seen;       // 854 (placed here): an NC action on the module's commands was seen
  uint8_t reserved_par_ids;  // 855 (placed here): the library's reserved ParIDs are allowed to all
  uint8_t restart;           // 856 (placed here): the module's network restart flag
  uint8_t par_trace;         // 857 (placed here): 1 enters parameter requests into the trace
  // 858..865 (placed here): the module's network-initialisation request
  uint8_t netinit_lock;        // 858: taken while a network initialisation of the module runs
  uint8_t netinit_kind;        // 859: init-request kind, 1 the module alone
  uint16_t netinit_action;     // 860: 512 or 832
  uint8_t netinit_started;     // 862
  uint8_t netinit_done;        // 863
  uint8_t netinit_status;      // 864
  uint8_t netinit_saved_done;  // 865: init-done byte when the request was accepted
  uint8_t api_trace;           // 866 (placed here): 1 enters NC actions into the network trace
  // 867..869 (placed here): the task classes of the module's network data
  uint8_t own_output_class;  // 867: 1 when the network output runs in its own task class
  uint8_t output_class;      // 868: that task class
  uint8_t plk_cyc_class;     // 869: task class of the module's POWERLINK cyclic data
  // 870..873 (placed here): the module's exclusion from the network initialisation
  uint8_t netinit_excluded;       // 870
  uint8_t netinit_excluded_seen;  // 871
  uint16_t boot_request;          // 872: boot-request word
  uint8_t reserved874[2];
  // 876..907 (placed here, 668..695 cannot hold them): the step machine of
  // the module's automatic network initialisation, run by the cycle hook
  uint16_t ni_step;          // 876
  uint8_t ni_restart;        // 878: 1 restart requested, 2 taken
  uint8_t reserved879;
  uint16_t ni_request_code;  // 880: action of the request (832 start without boot-state check)
  uint16_t ni_last_traced;   // 882: step last entered in the trace
  uint32_t ni_msg[4];        // 884: idle message {code, module, start step, 0}
  uint32_t ni_wait;          // 900: cycles still to wait
  uint16_t ni_step_reached;  // 904: NetworkInit step reached
  // 906..908 (placed here): the module's part in a repeated basis initialisation
  uint8_t keep_operational;  // 906: stays operational while the others are initialised
  uint8_t was_operational;   // 907: operational when the repetition was requested
  uint8_t prologue_state;    // 908: 0 idle, 1 takes part in the prologue, 128 does not
  uint8_t reserved909[3];
  // 912..920 (placed here): the timing of the module's cyclic operation as the
  // function-block library reads it, set by the network initialisation
  uint32_t lib_cycle_us;        // 912: cycle time of the module's cyclic operation, µs
  uint32_t lib_cycle_multiple;  // 916: 1 unless the network multiplexes the node
  uint8_t lib_timing_kind;      // 920: 0 none, 1 a drive data cycle of 0.0005 s
  // 921 (placed here): the module's task-class operation byte; while it is 0
  // the library's task-class work skips the module
  uint8_t cyc_task_byte;
  uint8_t reserved922[50];
  uint16_t nc_link_switch_waiting;  // 972: NC-test switch requests waiting for the cycle hook
  uint8_t reserved974[5];
  uint8_t nw_ctrl_request;  // 979: request for the network live-sign command 502
  uint8_t reserved980[12];
  uint32_t trace_id_base;  // 992: identifier base of its interface
  uint8_t reserved996[8];
  NcErrRecord scratch_error;  // 1004: scratch error record
  NcErrRecord empty_error;    // 1012: the empty record {0, 0, 0} that resets the others
  // Timing of the manager's task class, given at start-up.
  uint32_t cycle_time_us;      // 1020: µs
  uint32_t max_cycle_time_us;  // 1024: µs, the class's tolerance
  uint32_t timeout_us;         // 1028: maximum + 2 cycle times
  uint16_t cycles_100ms;       // 1032: cycles in 100 ms, plus one
  uint8_t reserved1034;
  uint8_t net_timeout_to_objects;  // 1035: enter network time-outs into the objects
  uint8_t cfg_byte16;   // 1036: configuration byte 16
  uint8_t cfg_byte17;   // 1037: configuration byte 17
  // 1038 (placed here): PLCopen mode: parameter lists stop at their first
  // error and a failing initialisation sets the command record's flag
  uint8_t plcopen_mode;
  uint8_t library_present;  // 1039: moviq_mc present
  // Entering one record into all objects of the module (placed here).
  uint32_t err_done_mask;   // 1040: bit = object index, the object took the record
  uint32_t err_tried_mask;  // 1044: bit = object index, the object was tried
  uint8_t err_distributing;  // 1048: 1 while the record goes to all objects
  // 1049: not 0 keeps manager error records out of the network trace
  uint8_t err_trace_inhibit;
  uint8_t acyc_sequence;      // 1050: sequence counter of the module's acyclic frames
  uint8_t reserved1051;
  uint32_t err_report_handle;  // 1052: acyclic channel that mirrors manager errors, 0 none
  // 1056 (placed here): the drive's hardware information: present byte, 3
  // spare bytes, 12 u32 words, 4 records of 44 bytes and 3 of 60 bytes
  uint8_t hw_info[408];
  NcAcycChannel acyc;  // 1464 (placed here): node timing and acyclic parameter channel
  // 2024 (placed here): the multi-channel acyclic requests, one per channel,
  // and how many are outstanding
  NcAcycMultiChannel acyc_multi[ncMOD_CHANNELS];
  uint8_t acyc_multi_outstanding;  // 2852
  uint8_t reserved2853[3];
  NcModStartup startup;  // 2856 (placed here): the module's start-up state
  uint8_t reserved3420[8];
  // 3428 (placed here): the drive identification, the drive-parameter transfer
  // of the channels and the hardware-information state (laid out by the
  // manager's drive start-up)
  uint8_t drive_init[1280];
  uint8_t if_kind;     // 4708: 2 when the module's drives are simulated, 0 for a POWERLINK node
  uint8_t sim_class;   // 4709: task class of the simulation
  uint8_t reserved4710[6];
  uint32_t man_ctrl;   // 4716: copy of NcManCtrl
  // 4720 (placed here): the module's network interface, channel images and
  // cyclic channels (laid out by the manager's network interfaces)
  uint8_t net_if[356];
  NcModChannelArea channels[ncMOD_CHANNELS];  // 5076
  uint8_t reserved7572[40];
  uint8_t sim_channels;  // 7612: the module has simulated channels
  uint8_t sim_kind;      // 7613: its simulation kind
  // 7614 (placed here): bit 7 while parallel cam downloads of the module run
  // in the cam-transfer task, how many, and the transfers counted
  uint8_t cam_parallel;         // 7614
  // 7615 (placed here): a cyclic-data pause of this simulated or
  // drive-over-I/O module is requested (POWERLINK modules: the NcList's)
  uint8_t hprio_pause;
  uint16_t cam_parallel_count;  // 7616
  uint8_t reserved7618[2];
  uint32_t cam_transfers;       // 7620
  // 7624 (placed here): the network coupling (laid out by it): the
  // broadcast records of the interface this module is the first module of,
  // the records of the module's own interface (0: it has none), and the
  // coupling request of each of the module's nine objects' commands
  uint8_t nwc_if_records[128];      // 7624
  void* nwc_if;                     // 7752
  uint8_t nwc_request[ncMOD_OBJECTS][32];  // 7756
  NcChanSafety* safety;  // 8044 (placed here): the channels' safety areas, laid out by the list build
  // 8048 (placed here): the network cycle of the module, laid out by the
  // list build: its node's images as the I/O-scheduler task reaches them,
  // and each channel's list transfer (three)
  NcNetCycImages* netcyc_images;  // 8048
  NcNetCycChannel* netcyc;        // 8052
  // 8056 (placed here): the module's part in an operating-system transfer
  // (laid out by the manager's transfer)
  uint8_t ncsys_transfer[24];
  uint8_t reserved8080[188];
};
static_assert(sizeof(NcModRecord) == 8268);
static_assert(offsetof(NcModRecord, if_code) == 0);
static_assert(offsetof(NcModRecord, node) == 2);
static_assert(offsetof(NcModRecord, if_index) == 3);
static_assert(offsetof(NcModRecord, obj_count) == 4);
static_assert(offsetof(NcModRecord, used_channels) == 7);
static_assert(offsetof(NcModRecord, nc_list) == 8);
static_assert(offsetof(NcModRecord, first_object) == 12);
static_assert(offsetof(NcModRecord, next) == 16);
static_assert(offsetof(NcModRecord, mc_ncaction_hw) == 20);
static_assert(offsetof(NcModRecord, cyc_cfg) == 24);
static_assert(offsetof(NcModRecord, channels_cyclic) == 624);
static_assert(offsetof(NcModRecord, objects_waiting) == 625);
static_assert(offsetof(NcModRecord, task_class) == 626);
static_assert(offsetof(NcModRecord, task_priority) == 627);
static_assert(offsetof(NcModRecord, cfg_error) == 628);
static_assert(offsetof(NcModRecord, cfg_error_info) == 630);
static_assert(offsetof(NcModRecord, cfg_error_par_id) == 632);
static_assert(offsetof(NcModRecord, basis_init_error) == 636);
static_assert(offsetof(NcModRecord, network_init) == 644);
static_assert(offsetof(NcModRecord, network_init) + offsetof(NcNetworkInitPar, flags) == 650);
static_assert(offsetof(NcModRecord, net_phase) == 654);
static_assert(offsetof(NcModRecord, netinit_msg_state) == 658);
static_assert(offsetof(NcModRecord, boot_state) == 660);
static_assert(offsetof(NcModRecord, hw_info_skip) == 659);
static_assert(offsetof(NcModRecord, in_use) == 662);
static_assert(offsetof(NcModRecord, value696) == 696);
static_assert(offsetof(NcModRecord, lib_cycle_us) == 912);
static_assert(offsetof(NcModRecord, lib_cycle_multiple) == 916);
static_assert(offsetof(NcModRecord, lib_timing_kind) == 920);
static_assert(offsetof(NcModRecord, nc_link_switch_waiting) == 972);
static_assert(offsetof(NcModRecord, nw_ctrl_request) == 979);
static_assert(offsetof(NcModRecord, cycle_time_us) == 1020);
static_assert(offsetof(NcModRecord, max_cycle_time_us) == 1024);
static_assert(offsetof(NcModRecord, timeout_us) == 1028);
static_assert(offsetof(NcModRecord, cycles_100ms) == 1032);
static_assert(offsetof(NcModRecord, data_area) == 700);
static_assert(offsetof(NcModRecord, action_table) == 704);
static_assert(offsetof(NcModRecord, trace_ids) == 708);
static_assert(offsetof(NcModRecord, trace_ids) + 4 * ncTRID_INFO_2 == 764);
static_assert(offsetof(NcModRecord, trace_id_base) == 992);
static_assert(offsetof(NcModRecord, status) == 768);
static_assert(offsetof(NcModRecord, status) + 3 * sizeof(NcChanStatus) == 840);
static_assert(offsetof(NcModRecord, nw_ctrl_request) == 979);
static_assert(offsetof(NcModRecord, cyc_missed) == 840);
static_assert(offsetof(NcModRecord, cyc_timeout_done) == 841);
static_assert(offsetof(NcModRecord, cyc_new_data) == 842);
static_assert(offsetof(NcModRecord, cyc_status_valid) == 843);
static_assert(offsetof(NcModRecord, cyc_frames_seen) == 844);
static_assert(offsetof(NcModRecord, cyc_allowed_missed) == 848);
static_assert(offsetof(NcModRecord, net_timeout_to_objects) == 1035);
static_assert(offsetof(NcModRecord, netinit_running) == 652);
static_assert(offsetof(NcModRecord, ni_step) == 876);
static_assert(offsetof(NcModRecord, ni_restart) == 878);
static_assert(offsetof(NcModRecord, ni_request_code) == 880);
static_assert(offsetof(NcModRecord, ni_last_traced) == 882);
static_assert(offsetof(NcModRecord, ni_msg) == 884);
static_assert(offsetof(NcModRecord, ni_wait) == 900);
static_assert(offsetof(NcModRecord, ni_step_reached) == 904);
static_assert(offsetof(NcModRecord, keep_operational) == 906);
static_assert(offsetof(NcModRecord, prologue_state) == 908);
static_assert(offsetof(NcModRecord, action_seen) == 854);
static_assert(offsetof(NcModRecord, reserved_par_ids) == 855);
static_assert(offsetof(NcModRecord, restart) == 856);
static_assert(offsetof(NcModRecord, par_trace) == 857);
static_assert(offsetof(NcModRecord, netinit_lock) == 858);
static_assert(offsetof(NcModRecord, netinit_action) == 860);
static_assert(offsetof(NcModRecord, netinit_saved_done) == 865);
static_assert(offsetof(NcModRecord, api_trace) == 866);
static_assert(offsetof(NcModRecord, own_output_class) == 867);
static_assert(offsetof(NcModRecord, output_class) == 868);
static_assert(offsetof(NcModRecord, plk_cyc_class) == 869);
static_assert(offsetof(NcModRecord, netinit_excluded) == 870);
static_assert(offsetof(NcModRecord, netinit_excluded_seen) == 871);
static_assert(offsetof(NcModRecord, boot_request) == 872);
static_assert(offsetof(NcModRecord, drive_cycles) == 852);
static_assert(offsetof(NcModRecord, plcopen_mode) == 1038);
static_assert(offsetof(NcModRecord, cfg_byte16) == 1036);
static_assert(offsetof(NcModRecord, cfg_byte17) == 1037);
static_assert(offsetof(NcModRecord, library_present) == 1039);
static_assert(offsetof(NcModRecord, master_error) == 180);
static_assert(offsetof(NcModRecord, scratch_error) == 1004);
static_assert(offsetof(NcModRecord, empty_error) == 1012);
static_assert(offsetof(NcModRecord, err_done_mask) == 1040);
static_assert(offsetof(NcModRecord, err_tried_mask) == 1044);
static_assert(offsetof(NcModRecord, err_distributing) == 1048);
static_assert(offsetof(NcModRecord, err_trace_inhibit) == 1049);
static_assert(offsetof(NcModRecord, acyc_sequence) == 1050);
static_assert(offsetof(NcModRecord, err_report_handle) == 1052);
static_assert(offsetof(NcModRecord, hw_info) == 1056);
static_assert(offsetof(NcModRecord, frames) == 204);
static_assert(offsetof(NcModRecord, cyc_task_byte) == 921);
static_assert(offsetof(NcModRecord, cyc_frames_in) == 576);
static_assert(offsetof(NcModRecord, acyc) == 1464);
static_assert(offsetof(NcModRecord, acyc_multi) == 2024);
static_assert(offsetof(NcModRecord, acyc_multi_outstanding) == 2852);
static_assert(offsetof(NcModRecord, startup) == 2856);
static_assert(offsetof(NcModRecord, drive_init) == 3428);
static_assert(offsetof(NcModRecord, if_kind) == 4708);
static_assert(offsetof(NcModRecord, sim_class) == 4709);
static_assert(offsetof(NcModRecord, man_ctrl) == 4716);
static_assert(offsetof(NcModRecord, net_if) == 4720);
static_assert(offsetof(NcModRecord, channels) == 5076);
static_assert(offsetof(NcModRecord, channels) + sizeof(NcModChannelArea) == 5908);
static_assert(offsetof(NcModRecord, sim_channels) == 7612);
static_assert(offsetof(NcModRecord, sim_kind) == 7613);
static_assert(offsetof(NcModRecord, cam_parallel) == 7614);
static_assert(offsetof(NcModRecord, nwc_if_records) == 7624);
static_assert(offsetof(NcModRecord, nwc_if) == 7752);
static_assert(offsetof(NcModRecord, nwc_request) == 7756);
static_assert(offsetof(NcModRecord, netcyc_images) == 8048);
static_assert(offsetof(NcModRecord, netcyc) == 8052);
static_assert(offsetof(NcModRecord, cam_parallel_count) == 7616);
static_assert(offsetof(NcModRecord, hprio_pause) == 7615);
static_assert(offsetof(NcModRecord, cam_transfers) == 7620);
static_assert(offsetof(NcModRecord, safety) == 8044);
static_assert(offsetof(NcModRecord, ncsys_transfer) == 8056);

// The cycle time of a task class in the NcList header (8 bytes per class at
// 44 + 8 c; class 0 is the manager's own, its byte 4 the manager's class).
struct NcListTcTime {
  uint32_t cycle_time_us;  // 0: µs
  uint8_t task_class;      // 4: the manager's class (entry 0 only)
  uint8_t reserved5[3];
};
static_assert(sizeof(NcListTcTime) == 8);

inline constexpr uint32_t ncLIST_PARDATLEN_COUNT = 3072;
inline constexpr uint32_t ncLIST_VALUE_40 = 10000;

// NC-test link block offsets the list build writes (NcList bytes 3592..3667).
inline constexpr uint32_t ncTLB_PHASE1 = 1;    // u8 1 once phase 1 has started
inline constexpr uint32_t ncTLB_REQUEST = 4;   // u16 link request of the NC-test tool
inline constexpr uint32_t ncTLB_DIRECTORY16 = 26;  // u32 NC object directory (16-bit trace indices)
inline constexpr uint32_t ncTLB_DIRECTORY32 = 38;  // u32 NC object directory (32-bit trace indices)

// The OS critical sections of the NcList (u32 identifiers at 4784 + 4 i).
enum NcCritSectionIndex : uint32_t {
  ncCRIT_CMD_SEMA = 0,   // "MoviqCmdSema": the command and channel semaphores
  ncCRIT_NWC = 1,        // "MoviqNwcCritS": the network-coupling records
  ncCRIT_NET_TRACE = 2,  // "MoviqNetTrCritS": the network-trace ring
  ncCRIT_GLVAR = 3,      // "MoviqGlVarCritS": command fields, queues, error lists
};

struct NcList {
  uint16_t revision;      // 0: 2
  uint16_t man_version;   // 2: version of the OS module "moviqman"
  uint16_t module_count;  // 4: n
  uint16_t object_count;  // 6: 9 n + 1 (the list holds 9 n + 2 object records)
  uint8_t reserved8[4];
  NcModRecord* first_module;  // 12
  NcObjRecord* first_object;  // 16
  void* cycle_begin_fn;       // 20: library cycle-begin function (set by moviq_mc)
  uint32_t cycle_begin_arg;   // 24
  void* tc_fn;                // 28: library task-class function (set by moviq_mc)
  uint32_t tc_arg;            // 32
  uint32_t os_time_word;      // 36: copy of word 4 of the OS anchor block
  uint32_t value40;           // 40: 10000
  NcListTcTime tc_times[9];   // 44: manager's class, then classes 1..8
  uint32_t man_max_cycle_us;  // 116
  NcMcTaskRec mc_task_recs[8];  // 120: task records "MoviqMcCycTC%u"
  void* idle_pair_fn;           // 504
  uint32_t idle_pair_arg;       // 508
  uint32_t sys_time_us;         // 512
  uint8_t par_dat_len[ncLIST_PARDATLEN_COUNT];  // 516: data length of ParIDs 0..3071
  uint32_t size;                                // 3588: size of the NcList in bytes
  uint8_t test_link[72];   // 3592: NC-test link block (76 bytes with the next four)
  uint8_t drive_answered;  // 3664: a drive answered in the cycle hook
  uint8_t reserved3665[3];
  uint16_t man_error;         // 3668: manager error number, 0 none
  uint16_t man_error_info;    // 3670
  uint16_t man_error_par_id;  // 3672
  uint8_t reserved3674[9];
  uint8_t cfg_byte9;  // 3683: configuration byte 9
  uint8_t cfg_byte8;  // 3684: configuration byte 8
  uint8_t reserved3685[43];
  uint8_t module_obj_block[8];  // 3728: block referenced by every module object
  uint8_t* area9_10;            // 3736: byte 10 of area 9
  uint8_t* area9_end;           // 3740: byte 14 of area 9 plus its u16 at byte 8
  const uint8_t* par_desc;  // 3744: ParID descriptor table (section 1 of the text module)
  const uint8_t* err_desc;  // 3748: error-info descriptor table (section 2 of the text module)
  // Sections 3, 6 and 4 of the text module, each with its length.
  const uint8_t* text_section3;   // 3752
  uint32_t text_section3_length;  // 3756
  const uint8_t* text_section6;   // 3760
  uint32_t text_section6_length;  // 3764
  const uint8_t* text_section4;   // 3768
  uint32_t text_section4_length;  // 3772
  const uint8_t* cfg_module;  // 3776: the configuration module "moviqcfg"
  uint8_t reserved3780[12];
  uint32_t msg_fifo;                        // 3792: FIFO "MoviqMsgFifo"
  NcEtxEle* etx_chain;                      // 3796 (placed here): first text element
  NcInitParTemplate init_par_templates[2];  // 3800 (placed here): axes, virtual axes
  const uint8_t* vtr_par_cfg;               // 3840 (placed here): drive-parameter configuration
  uint32_t vtr_par_cfg_length;              // 3844 (placed here): its length
  // The state of the network trace common to all modules (placed here).
  uint32_t trace_kept_start;   // 3848: entries below this index survive a wrap
  uint32_t trace_last_time;    // 3852: µs time stamp of the last entry
  uint8_t* trace_marked;       // 3856: the entry remembered after the one-shot request
  uint8_t trace_wrapped;       // 3860: the ring wrapped at least once
  uint8_t trace_kept;          // 3861: a kept start index is set
  uint8_t trace_remember_next;  // 3862: one-shot: remember the address of the next entry
  uint8_t fb_trace;            // 3863: 1 enters function-block calls into the network trace
  // The built-in English texts (placed here): sections 7..10 of the text
  // module (error index, error pool, ParID index, ParID pool) with their
  // lengths, the lengths of the two descriptor tables, and whether the
  // built-in set "$$DgxEtxEn" hangs in the text-element chain.
  const uint8_t* builtin_err_index;  // 3864
  uint32_t builtin_err_index_length;  // 3868
  const uint8_t* builtin_err_pool;    // 3872
  uint32_t builtin_err_pool_length;   // 3876
  const uint8_t* builtin_par_index;   // 3880
  uint32_t builtin_par_index_length;  // 3884
  const uint8_t* builtin_par_pool;    // 3888
  uint32_t builtin_par_pool_length;   // 3892
  uint32_t par_desc_length;           // 3896: bytes of the ParID descriptor section
  uint32_t err_desc_length;           // 3900: bytes of the error-info descriptor section
  uint8_t builtin_texts_installed;    // 3904
  uint8_t reserved3905[447];
  // 4352 (placed here): the state of the drives' operating-system transfer
  // (laid out by the manager's transfer)
  uint8_t ncsys_transfer[68];
  uint8_t suspend;          // 4420
  uint8_t link_init;        // 4421
  uint8_t man_class;        // 4422: manager task class (configuration byte 6; 0 becomes 1)
  uint8_t man_state;        // 4423: NcManState
  uint8_t repeat_target;    // 4424
  uint8_t prologue_ok;      // 4425
  uint8_t reserved4426[2];
  NcTaskRec hook_task;      // 4428: "MoviqCyclicTC%u"
  NcTaskRec link_task;      // 4460: "MoviqNcLinkTask"
  uint8_t sios_mode[3];     // 4492..4494
  uint8_t cam_in_sios;      // 4495
  // 4496..4498 (placed here): the running multi-axis trace, changed only
  // inside "MoviqGlVarCritS": its owner (the starting trace object's
  // channel + 1, 0 none), the stop request, and the upload when it ends.
  uint8_t mtrace_owner;          // 4496
  uint8_t mtrace_stop;           // 4497
  uint8_t mtrace_upload_at_end;  // 4498
  uint8_t reserved4499;
  NcTaskRec sios_task;      // 4500: "MoviqNetCycSIOS"
  uint32_t sios_tick;       // 4532
  uint8_t sios_ready;       // 4536: the network-cycle task finished its tick
  uint8_t net_flags;        // 4537: bit 0 the network cycle is on
  uint8_t reserved4538[2];
  NcOzFunctTable oz;        // 4540
  uint32_t sios_start_sema;   // 4732: "MoviqSiosStartSema"
  uint32_t sios_outrel_sema;  // 4736: "MoviqSiosOutRelSema"
  void* sios_consumer;        // 4740: image consumer "MoviqSiosImg"
  uint32_t sios_notify;     // 4744
  uint8_t reserved4748[4];
  NcTaskRec idle_task;      // 4752: "MoviqNcIdleTask"
  uint32_t crit_sections[4];  // 4784: NcCritSectionIndex; 0 when not created
  uint32_t man_ctrl;        // 4800: NcManCtrl
  void* plk_functions[11];  // 4804: plConfig .. plGetNodeInfo
  NcFifo* hprio_fifo;       // 4848: high-priority module commands (3 n entries of 16 bytes)
  uint8_t hprio_posted;     // 4852
  // 4853 (placed here): a cyclic-data pause of the POWERLINK modules is
  // requested; the idle task runs no further high-priority module command
  uint8_t hprio_pause;
  uint8_t reserved4854[2];
  NcCfgIfSummary interfaces;      // 4856
  NcNetworkInitPar network_init;  // 4880: NetworkInit defaults of the modules
  uint32_t depl_count;            // 4888
  NcDeplRecord* depl;             // 4892
  NcListStartup startup;          // 4896 (placed here): start-up state and options
  NcErrRecord empty_error;        // 4904: template for manager-made records
  uint8_t cycle_begin_running;    // 4912
  uint8_t library_present;        // 4913: moviq_mc present
  uint8_t reserved4914[2];
  uint8_t* if_records;            // 4916: per-interface records (16 bytes each)
  uint8_t* if_cursor;             // 4920
  uint32_t cycle_counter;         // 4924
  uint8_t ncsys_check;  // 4928 (placed here): NcSysCheck, a module passed its SW reset
  // 4929 (placed here): repeat the first boot-state read every 5 s until a drive answers
  uint8_t wait_for_drives;
  // 4930 (placed here): task class 1's output is released in time for the I/O tick
  uint8_t tc1_output_synchron;
  uint8_t reserved4931[37];
  NcObjRecord* trace_obj;         // 4968: the multi-axis trace object
  void* net_global;               // 4972: ncNET_GLOBAL user structure
  NcFileIoFunct file_functions;   // 4976
  NcDaWrFn ncda_wr;               // 5008
  KpdNcCfg kpd_cfg[2];            // 5012, 5072: drive-over-I/O configuration records
  uint8_t kpd_class_in_manager;   // 5132
  uint8_t kpd_class_other;        // 5133
  uint8_t reserved5134[2];
  uint8_t kpd_task[60];           // 5136: extra drive-over-I/O task and its times
  KpdNcCfg sim_cfg;               // 5196: simulation configuration record
  uint8_t* plk_if_records;        // 5256: POWERLINK interface records (44 bytes each)
  uint8_t reserved5260[6];
  uint8_t cfg_byte17;             // 5266: configuration byte 17
  uint8_t keep_trace_start;       // 5267: configuration byte 18
  uint8_t* directory;             // 5268: NC object directory
  uint8_t* trace16;               // 5272: network trace header, 16-bit layout
  uint8_t* trace32;               // 5276: network trace header, 32-bit layout
  uint32_t directory_and_trace_size;  // 5280
  uint32_t trace_entries;         // 5284
  uint32_t trace_reset_time;      // 5288
  const uint8_t* man_module;      // 5292: OS module "moviqman"
  const uint8_t* man_section0;    // 5296
  uint8_t reserved5300[4];
  uint16_t prio_idle_task;        // 5304: PrioNcIdleTask
  uint8_t reserved5306[3];
  uint8_t coupling_flags[3];      // 5309..5311
  uint8_t hook_keeps_time;        // 5312
  uint8_t trace_age_reported;     // 5313 (placed here): the trace-age entry 65448 was written
  uint8_t reserved5314[2];
  uint8_t* plk_area1;             // 5316: 244 bytes per POWERLINK interface
  uint8_t* kpd_area;              // 5320: 244 bytes per drive-over-I/O interface
  uint8_t* plk_area2;             // 5324: 244 bytes per POWERLINK interface
  uint8_t* marked_axes;           // 5328: u32 count, then axis structures
  uint8_t reserved5332[4];
  NcModRecord global_module;      // 5336: module of the trace and network-global objects
  // 13604..13663 (placed here): the web diagnostics: the entries of their
  // task installer and request sender, their FIFO, the exit function the
  // service registered and its argument, the flag that they are present,
  // their task, and the trace configuration word (bit 0x100000 traces
  // their requests into the network trace).
  void* web_installer;            // 13604
  void* web_sender;               // 13608
  uint32_t web_fifo;              // 13612: FIFO "MoviqDgxFifo", 0 none
  void* web_exit_fn;              // 13616
  uint32_t web_exit_arg;          // 13620
  uint8_t web_present;            // 13624
  uint8_t reserved13625[3];
  NcTaskRec web_task;             // 13628
  uint32_t trace_cfg_word;        // 13660
  void* trace_user;               // 13664: NcMultiAxTraceObj user structure
  void* trace_user2;              // 13668 (placed here): the second trace slot (web diagnostics), or 0
  uint8_t cfg_safety;             // 13672: configuration header byte 10
  uint8_t safety_log_available;   // 13673: the safety logbook "$safety" can be read
  uint8_t safety_msg_pending;     // 13674: idle message 251 posted, not yet served
  uint8_t safety_points;          // 13675: a channel of some module has safety data points
  uint32_t safety_log_ident;      // 13676: identifier of the logbook "$safety"
  uint32_t safety_current_index;  // 13680: its current index, as the cycle hook last read it
  uint32_t safety_last_index;     // 13684: index of the last entry read
  uint8_t safety_entry[1024];     // 13688: entry buffer of the logbook reader
  const uint8_t* text_section5;   // 14712
  uint32_t text_section5_length;  // 14716
  NcTaskRec cam_task;             // 14720: "MoviqCamTrfTsk"
  uint8_t reserved14752[6];
  uint8_t parallel_cam;           // 14758: configuration byte 20
  uint8_t cfg_byte21;             // 14759: configuration byte 21
  // 14760 (placed here): the parallel cam download: bit 7 while transfers of
  // POWERLINK modules run, how many, whether the cam-transfer task was woken
  // and not yet done, the task's FIFO, and the transfers counted by the
  // module's interface kind (0 POWERLINK, 1 simulated or drive over I/O)
  uint8_t cam_parallel;         // 14760
  uint8_t cam_task_woken;       // 14761
  uint16_t cam_parallel_count;  // 14762
  uint32_t cam_fifo;            // 14764: 0 without a cam-transfer task
  uint32_t cam_transfers[2];    // 14768
  uint8_t reserved14776[20];
};
static_assert(sizeof(NcList) == 14796);
static_assert(offsetof(NcList, cam_parallel) == 14760);
static_assert(offsetof(NcList, cam_fifo) == 14764);
static_assert(offsetof(NcList, cam_transfers) == 14768);
static_assert(offsetof(NcList, revision) == 0);
static_assert(offsetof(NcList, man_version) == 2);
static_assert(offsetof(NcList, module_count) == 4);
static_assert(offsetof(NcList, object_count) == 6);
static_assert(offsetof(NcList, first_module) == 12);
static_assert(offsetof(NcList, first_object) == 16);
static_assert(offsetof(NcList, cycle_begin_fn) == 20);
static_assert(offsetof(NcList, cycle_begin_arg) == 24);
static_assert(offsetof(NcList, tc_fn) == 28);
static_assert(offsetof(NcList, tc_arg) == 32);
static_assert(offsetof(NcList, os_time_word) == 36);
static_assert(offsetof(NcList, value40) == 40);
static_assert(offsetof(NcList, tc_times) == 44);
static_assert(offsetof(NcList, tc_times) + offsetof(NcListTcTime, task_class) == 48);
static_assert(offsetof(NcList, tc_times) + 8 * 8 == 108);
static_assert(offsetof(NcList, man_max_cycle_us) == 116);
static_assert(offsetof(NcList, mc_task_recs) == 120);
static_assert(offsetof(NcList, idle_pair_fn) == 504);
static_assert(offsetof(NcList, idle_pair_arg) == 508);
static_assert(offsetof(NcList, sys_time_us) == 512);
static_assert(offsetof(NcList, par_dat_len) == 516);
static_assert(offsetof(NcList, size) == 3588);
static_assert(offsetof(NcList, test_link) == 3592);
static_assert(offsetof(NcList, drive_answered) == 3664);
static_assert(offsetof(NcList, man_error) == 3668);
static_assert(offsetof(NcList, man_error_info) == 3670);
static_assert(offsetof(NcList, man_error_par_id) == 3672);
static_assert(offsetof(NcList, cfg_byte9) == 3683);
static_assert(offsetof(NcList, cfg_byte8) == 3684);
static_assert(offsetof(NcList, module_obj_block) == 3728);
static_assert(offsetof(NcList, area9_10) == 3736);
static_assert(offsetof(NcList, area9_end) == 3740);
static_assert(offsetof(NcList, par_desc) == 3744);
static_assert(offsetof(NcList, text_section3) == 3752);
static_assert(offsetof(NcList, text_section6) == 3760);
static_assert(offsetof(NcList, text_section4_length) == 3772);
static_assert(offsetof(NcList, err_desc) == 3748);
static_assert(offsetof(NcList, cfg_module) == 3776);
static_assert(offsetof(NcList, msg_fifo) == 3792);
static_assert(offsetof(NcList, etx_chain) == 3796);
static_assert(offsetof(NcList, init_par_templates) == 3800);
static_assert(offsetof(NcList, vtr_par_cfg) == 3840);
static_assert(offsetof(NcList, vtr_par_cfg_length) == 3844);
static_assert(offsetof(NcList, suspend) == 4420);
static_assert(offsetof(NcList, link_init) == 4421);
static_assert(offsetof(NcList, man_class) == 4422);
static_assert(offsetof(NcList, man_state) == 4423);
static_assert(offsetof(NcList, repeat_target) == 4424);
static_assert(offsetof(NcList, prologue_ok) == 4425);
static_assert(offsetof(NcList, hook_task) == 4428);
static_assert(offsetof(NcList, link_task) == 4460);
static_assert(offsetof(NcList, sios_mode) == 4492);
static_assert(offsetof(NcList, cam_in_sios) == 4495);
static_assert(offsetof(NcList, sios_task) == 4500);
static_assert(offsetof(NcList, sios_tick) == 4532);
static_assert(offsetof(NcList, oz) == 4540);
static_assert(offsetof(NcList, sios_notify) == 4744);
static_assert(offsetof(NcList, sios_ready) == 4536);
static_assert(offsetof(NcList, sios_start_sema) == 4732);
static_assert(offsetof(NcList, sios_consumer) == 4740);
static_assert(offsetof(NcList, idle_task) == 4752);
static_assert(offsetof(NcList, crit_sections) == 4784);
static_assert(offsetof(NcList, trace_kept_start) == 3848);
static_assert(offsetof(NcList, trace_last_time) == 3852);
static_assert(offsetof(NcList, trace_marked) == 3856);
static_assert(offsetof(NcList, trace_wrapped) == 3860);
static_assert(offsetof(NcList, trace_kept) == 3861);
static_assert(offsetof(NcList, trace_remember_next) == 3862);
static_assert(offsetof(NcList, fb_trace) == 3863);
static_assert(offsetof(NcList, man_ctrl) == 4800);
static_assert(offsetof(NcList, plk_functions) == 4804);
static_assert(offsetof(NcList, hprio_fifo) == 4848);
static_assert(offsetof(NcList, hprio_posted) == 4852);
static_assert(offsetof(NcList, hprio_pause) == 4853);
static_assert(offsetof(NcList, interfaces) == 4856);
static_assert(offsetof(NcList, network_init) == 4880);
static_assert(offsetof(NcList, depl_count) == 4888);
static_assert(offsetof(NcList, depl) == 4892);
static_assert(offsetof(NcList, startup) == 4896);
static_assert(offsetof(NcList, empty_error) == 4904);
static_assert(offsetof(NcList, cycle_begin_running) == 4912);
static_assert(offsetof(NcList, library_present) == 4913);
static_assert(offsetof(NcList, if_records) == 4916);
static_assert(offsetof(NcList, if_cursor) == 4920);
static_assert(offsetof(NcList, cycle_counter) == 4924);
static_assert(offsetof(NcList, ncsys_check) == 4928);
static_assert(offsetof(NcList, ncsys_transfer) == 4352);
static_assert(offsetof(NcList, wait_for_drives) == 4929);
static_assert(offsetof(NcList, tc1_output_synchron) == 4930);
static_assert(offsetof(NcList, trace_obj) == 4968);
static_assert(offsetof(NcList, net_global) == 4972);
static_assert(offsetof(NcList, file_functions) == 4976);
static_assert(offsetof(NcList, file_functions) + offsetof(NcFileIoFunct, FileCreate) == 4980);
static_assert(offsetof(NcList, file_functions) + offsetof(NcFileIoFunct, FileDelete) == 5004);
static_assert(offsetof(NcList, ncda_wr) == 5008);
static_assert(offsetof(NcList, builtin_err_index) == 3864);
static_assert(offsetof(NcList, builtin_par_pool_length) == 3892);
static_assert(offsetof(NcList, err_desc_length) == 3900);
static_assert(offsetof(NcList, builtin_texts_installed) == 3904);
static_assert(offsetof(NcList, kpd_cfg) == 5012);
static_assert(offsetof(NcList, kpd_cfg) + sizeof(KpdNcCfg) == 5072);
static_assert(offsetof(NcList, kpd_class_in_manager) == 5132);
static_assert(offsetof(NcList, kpd_class_other) == 5133);
static_assert(offsetof(NcList, kpd_task) == 5136);
static_assert(offsetof(NcList, sim_cfg) == 5196);
static_assert(offsetof(NcList, plk_if_records) == 5256);
static_assert(offsetof(NcList, cfg_byte17) == 5266);
static_assert(offsetof(NcList, keep_trace_start) == 5267);
static_assert(offsetof(NcList, directory) == 5268);
static_assert(offsetof(NcList, trace16) == 5272);
static_assert(offsetof(NcList, trace32) == 5276);
static_assert(offsetof(NcList, directory_and_trace_size) == 5280);
static_assert(offsetof(NcList, trace_entries) == 5284);
static_assert(offsetof(NcList, trace_reset_time) == 5288);
static_assert(offsetof(NcList, man_module) == 5292);
static_assert(offsetof(NcList, man_section0) == 5296);
static_assert(offsetof(NcList, prio_idle_task) == 5304);
static_assert(offsetof(NcList, coupling_flags) == 5309);
static_assert(offsetof(NcList, hook_keeps_time) == 5312);
static_assert(offsetof(NcList, trace_age_reported) == 5313);
static_assert(offsetof(NcList, plk_area1) == 5316);
static_assert(offsetof(NcList, kpd_area) == 5320);
static_assert(offsetof(NcList, plk_area2) == 5324);
static_assert(offsetof(NcList, marked_axes) == 5328);
static_assert(offsetof(NcList, global_module) == 5336);
static_assert(offsetof(NcList, web_installer) == 13604);
static_assert(offsetof(NcList, web_sender) == 13608);
static_assert(offsetof(NcList, web_fifo) == 13612);
static_assert(offsetof(NcList, web_exit_fn) == 13616);
static_assert(offsetof(NcList, web_present) == 13624);
static_assert(offsetof(NcList, trace_cfg_word) == 13660);
static_assert(offsetof(NcList, web_exit_arg) == 13620);
static_assert(offsetof(NcList, web_task) == 13628);
static_assert(offsetof(NcList, trace_user) == 13664);
static_assert(offsetof(NcList, cfg_safety) == 13672);
static_assert(offsetof(NcList, trace_user2) == 13668);
static_assert(offsetof(NcList, mtrace_owner) == 4496);
static_assert(offsetof(NcList, mtrace_stop) == 4497);
static_assert(offsetof(NcList, mtrace_upload_at_end) == 4498);
static_assert(offsetof(NcList, safety_log_available) == 13673);
static_assert(offsetof(NcList, safety_points) == 13675);
static_assert(offsetof(NcList, safety_log_ident) == 13676);
static_assert(offsetof(NcList, safety_current_index) == 13680);
static_assert(offsetof(NcList, safety_last_index) == 13684);
static_assert(offsetof(NcList, safety_entry) == 13688);
static_assert(offsetof(NcList, safety_msg_pending) == 13674);
static_assert(offsetof(NcList, text_section5) == 14712);
static_assert(offsetof(NcList, text_section5_length) == 14716);
static_assert(offsetof(NcList, cam_task) == 14720);
static_assert(offsetof(NcList, parallel_cam) == 14758);
static_assert(offsetof(NcList, cfg_byte21) == 14759);

// ---- the NC object directory (a byte format, little-endian) ----

inline constexpr uint32_t ncDIR_HEADER_SIZE = 24;
inline constexpr uint32_t ncDIR_TRACE16 = 0;   // u32 network-trace header (16-bit layout), else 0
inline constexpr uint32_t ncDIR_COUNT16 = 4;   // u16 entries (16-bit layout)
inline constexpr uint32_t ncDIR_MAGIC = 8;     // u32 0x358637BD
inline constexpr uint32_t ncDIR_TRACE32 = 12;  // u32 network-trace header (32-bit layout)
inline constexpr uint32_t ncDIR_COUNT32 = 16;  // u32 entries (32-bit layout)
inline constexpr uint32_t ncDIR_MARK = 20;     // u16 0x8000
inline constexpr uint32_t ncDIR_VERSION = 22;  // u16 manager version
inline constexpr uint32_t ncDIR_MAGIC_VALUE = 0x358637BD;
inline constexpr uint16_t ncDIR_MARK_VALUE = 0x8000;

// One directory entry (12 bytes): u32 identifier at 0, u8 interface kind at
// 6, u8 interface index at 7, u8 node number at 8, u8 entry kind at 10.
inline constexpr uint32_t ncDIR_ENTRY_SIZE = 12;
inline constexpr uint32_t ncDIR_E_ID = 0;
inline constexpr uint32_t ncDIR_E_IF_KIND = 6;
inline constexpr uint32_t ncDIR_E_IF_INDEX = 7;
inline constexpr uint32_t ncDIR_E_NODE = 8;
inline constexpr uint32_t ncDIR_E_KIND = 10;
inline constexpr uint8_t ncDIR_IF_MANAGER = 0xFE;
inline constexpr uint8_t ncDIR_NODE_IF_OWN = 0xFF;  // node byte of an interface's own entry

// Identifiers of the network trace.
inline constexpr uint32_t ncTRID_MANAGER_ID = 6000;
inline constexpr uint32_t ncTRID_PLK_BASE = 1000000;
inline constexpr uint32_t ncTRID_KPD_BASE = 2000000;
inline constexpr uint32_t ncTRID_IF_STEP = 10000;
inline constexpr uint32_t ncTRID_IF_OWN_OFFSET = 180;

// Network-trace headers: 16 bytes (u16 write index at 0, enable byte at 4),
// or above 65535 entries 28 bytes (u32 write index at 16).
inline constexpr uint32_t ncTRACE_HEADER16 = 16;
inline constexpr uint32_t ncTRACE_HEADER32 = 28;
inline constexpr uint32_t ncTRACE_MAX16 = 65535;

// A per-interface record (16 bytes at NcList byte 4916): u32 identifier
// base of the interface kind, u8 interface kind, u8 interface index, u16 node
// count, and for a drive-over-I/O interface its KpdIfDesc.
struct NcIfRecord {
  uint32_t id_base;  // 0: 1000000 POWERLINK, 2000000 drive over I/O
  uint8_t if_kind;   // 4: 1 POWERLINK, 129 drive over I/O
  uint8_t if_index;  // 5
  uint16_t node_count;  // 6
  KpdIfDesc* kpd_if;    // 8
  uint8_t reserved12[4];
};
static_assert(sizeof(NcIfRecord) == 16);
static_assert(offsetof(NcIfRecord, if_kind) == 4);
static_assert(offsetof(NcIfRecord, if_index) == 5);
static_assert(offsetof(NcIfRecord, node_count) == 6);
static_assert(offsetof(NcIfRecord, kpd_if) == 8);

// ---- user structures of the objects other than axes ----

// The first 28 bytes of every user structure, as in MOVIQAXIS_typ.
struct NcUserHead {
  NcObjRecord* nc_obj;  // 0
  uint16_t size;        // 4
  uint8_t reserved6[2];
  uint16_t man_version;  // 8
  uint8_t reserved10[6];
  uint16_t network_type;  // 16: interface code - 0x8000 (0 for the global objects)
  uint16_t if_index;      // 18
  uint16_t node;          // 20
  uint16_t obj_type;      // 22: NcObjType
  uint16_t channel;       // 24
  uint8_t reserved26[2];
};
static_assert(sizeof(NcUserHead) == 28);
static_assert(offsetof(NcUserHead, size) == 4);
static_assert(offsetof(NcUserHead, man_version) == 8);
static_assert(offsetof(NcUserHead, network_type) == 16);
static_assert(offsetof(NcUserHead, if_index) == 18);
static_assert(offsetof(NcUserHead, node) == 20);
static_assert(offsetof(NcUserHead, obj_type) == 22);
static_assert(offsetof(NcUserHead, channel) == 24);

// The user structure of a module object (424 bytes; its u16 size word is 336).
struct NcModuleObj {
  NcUserHead head;  // 0: size 336, type 3
  char name[48];    // 28
  uint8_t reserved76[16];
  uint8_t net_init;   // 92: initialised flag, cleared by the network phases
  uint8_t net_phase;  // 93: the module's network phase
  uint8_t reserved94[2];
  uint8_t trace_state;  // 96: trace state, above 1 while a trace is active; 20 started
  // 97 (placed here): NcModTraceFlags, changed under "MoviqGlVarCritS"
  uint8_t trace_flags;
  uint8_t reserved98[2];
  uint32_t max_trace_length;  // 100: the drive's ParID 144
  uint8_t* area9;  // 104: area 9 of the NcList; its first 8 bytes are the trace upload record
  // 108..239: the channel's trace configuration
  float rec_time;         // 108: s
  float sample_time;      // 112: s
  float delay;            // 116: s, relative to the trigger
  uint16_t trigger_par_id;  // 120
  uint8_t trigger_event;    // 122
  uint8_t reserved123;
  float trigger_threshold;  // 124
  float trigger_window;     // 128
  uint16_t test_par_ids[10];  // 132
  uint8_t trigger_addr_type;  // 152: 0 trigger by ParID
  uint8_t reserved153[3];
  uint32_t trigger_address;   // 156
  struct {
    uint8_t type;  // data type, 0 = by ParID
    uint8_t reserved[3];
    uint32_t address;
  } test_addr[10];  // 160
  NcErrSection err;      // 240: text request word 252 starts as 1
  NcTestArea test_area;  // 288
  uint8_t reserved304[32];
  uint16_t request;  // 336: request bits of the module object's commands (NcModObjRequest)
  uint8_t reserved338[2];
  uint32_t trace_start_cycle;  // 340: the manager's cycle counter at the trace start
  NcErrRecord cmd_error;    // 344: error of the ordinary command
  NcErrRecord hprio_error;  // 352: error of the high-priority command
  uint8_t* list_block;       // 360: the NcList block at 3728, the trace upload's double buffer
  NcObjRecord* nc_obj364;    // 364
  NcObjRecord* nc_obj368;    // 368: the requesting object of the high-priority command
  void* dbl_request;         // 372: the data-block request in the requester's command record
  uint8_t text_copy[48];     // 376: copy of the error-text request
};
static_assert(sizeof(NcModuleObj) == 424);
static_assert(offsetof(NcModuleObj, name) == 28);
static_assert(offsetof(NcModuleObj, net_init) == 92);
static_assert(offsetof(NcModuleObj, net_phase) == 93);
static_assert(offsetof(NcModuleObj, trace_state) == 96);
static_assert(offsetof(NcModuleObj, max_trace_length) == 100);
static_assert(offsetof(NcModuleObj, area9) == 104);
static_assert(offsetof(NcModuleObj, trace_flags) == 97);
static_assert(offsetof(NcModuleObj, rec_time) == 108);
static_assert(offsetof(NcModuleObj, sample_time) == 112);
static_assert(offsetof(NcModuleObj, delay) == 116);
static_assert(offsetof(NcModuleObj, trigger_par_id) == 120);
static_assert(offsetof(NcModuleObj, trigger_event) == 122);
static_assert(offsetof(NcModuleObj, trigger_threshold) == 124);
static_assert(offsetof(NcModuleObj, trigger_window) == 128);
static_assert(offsetof(NcModuleObj, test_par_ids) == 132);
static_assert(offsetof(NcModuleObj, trigger_addr_type) == 152);
static_assert(offsetof(NcModuleObj, trigger_address) == 156);
static_assert(offsetof(NcModuleObj, test_addr) == 160);
static_assert(offsetof(NcModuleObj, trace_start_cycle) == 340);
static_assert(offsetof(NcModuleObj, err) == 240);
static_assert(offsetof(NcModuleObj, test_area) == 288);
static_assert(offsetof(NcModuleObj, request) == 336);
static_assert(offsetof(NcModuleObj, cmd_error) == 344);
static_assert(offsetof(NcModuleObj, hprio_error) == 352);
static_assert(offsetof(NcModuleObj, list_block) == 360);
static_assert(offsetof(NcModuleObj, nc_obj364) == 364);
static_assert(offsetof(NcModuleObj, nc_obj368) == 368);
static_assert(offsetof(NcModuleObj, dbl_request) == 372);
static_assert(offsetof(NcModuleObj, text_copy) == 376);
inline constexpr uint16_t ncMODULE_OBJ_SIZE = 424;
// The module object's trace flags.
enum NcModTraceFlags : uint8_t {
  ncMTF_RUNNING = 0x01,         // the trace runs
  ncMTF_DATA_AVAILABLE = 0x02,  // upload data are available
  ncMTF_OWN_START = 0x04,       // the trace was started by this object
};
// The trace upload record (area 9, bytes 0..9) and its double buffer (the
// NcList block at 3728: u32 bytes remaining, u32 index of the buffer being
// filled, the two buffer pointers); each buffer: u8 state, u8 error, u16
// length, data.
inline constexpr uint32_t ncUPL_ENABLE = 0;       // u8: the node of the upload, 0 none
inline constexpr uint32_t ncUPL_LENGTH = 2;       // u32 data length
inline constexpr uint32_t ncUPL_ERROR = 6;        // u16 error number
inline constexpr uint32_t ncUPL_BUFFER_SIZE = 8;  // u16 size of each buffer
inline constexpr uint32_t ncUPL_DB_REMAINING = 0;
inline constexpr uint32_t ncUPL_DB_INDEX = 4;
inline constexpr uint32_t ncUPL_DB_BUFFER0 = 8;   // pointer
inline constexpr uint32_t ncUPL_BUF_STATE = 0;
inline constexpr uint32_t ncUPL_BUF_ERROR = 1;
inline constexpr uint32_t ncUPL_BUF_LENGTH = 2;
inline constexpr uint32_t ncUPL_BUF_DATA = 4;
enum NcUplBufState : uint8_t { ncUPL_MORE = 1, ncUPL_LAST = 2 };
inline constexpr uint16_t ncMODULE_OBJ_SIZE_WORD = 336;

// The multi-axis trace object (1100 bytes in a block of 2436 bytes).
struct NcMultiAxTraceObj {
  NcUserHead head;  // 0: size 1100, type 11
  uint8_t reserved28[64];
  uint8_t trace_state;  // 92: 0 or 1 finished, above 1 recording; 20 started, 21 held by the other slot
  uint8_t reserved93[3];
  uint8_t config[832];  // 96: the trace configuration
  // The save or upload request: its start word (the data module written or
  // read), the done and error bytes, name and device, target kind, format.
  uint32_t save_request;  // 928
  uint8_t save_done;      // 932
  uint8_t save_error;     // 933
  uint8_t reserved934[2];
  char save_name[32];     // 936
  char save_device[32];   // 968
  int16_t save_kind;      // 1000
  uint16_t save_format;   // 1002
  NcErrSection err;      // 1004: text request word 1016 starts as 1
  NcTestArea test_area;  // 1052
  uint8_t reserved1068[32];
};
static_assert(sizeof(NcMultiAxTraceObj) == 1100);
static_assert(offsetof(NcMultiAxTraceObj, err) == 1004);
static_assert(offsetof(NcMultiAxTraceObj, trace_state) == 92);
static_assert(offsetof(NcMultiAxTraceObj, config) == 96);
static_assert(offsetof(NcMultiAxTraceObj, save_request) == 928);
static_assert(offsetof(NcMultiAxTraceObj, save_done) == 932);
static_assert(offsetof(NcMultiAxTraceObj, save_error) == 933);
static_assert(offsetof(NcMultiAxTraceObj, save_name) == 936);
static_assert(offsetof(NcMultiAxTraceObj, save_device) == 968);
static_assert(offsetof(NcMultiAxTraceObj, save_kind) == 1000);
static_assert(offsetof(NcMultiAxTraceObj, save_format) == 1002);
static_assert(offsetof(NcMultiAxTraceObj, test_area) == 1052);
inline constexpr uint32_t ncTRACE_OBJ_BLOCK = 2436;
inline constexpr uint32_t ncTRACE_OBJ_RECORD_AT = 2340;  // ptr to its NcObjRecord in the block

// A channel of a multi-axis trace: the channel's module object, which test
// data points of the trace it records and the length of its uploaded data.
struct NcMultiAxTraceEntry {
  NcObjRecord* module_object;  // 0: 0 = entry not used
  uint8_t first_point;         // 4
  uint8_t point_count;         // 5
  uint8_t reserved6[2];
  uint32_t upload_length;      // 8
};
static_assert(sizeof(NcMultiAxTraceEntry) == 12);
static_assert(offsetof(NcMultiAxTraceEntry, first_point) == 4);
static_assert(offsetof(NcMultiAxTraceEntry, upload_length) == 8);
inline constexpr uint32_t ncTRACE_ENTRIES = 100;

// The manager's working state of a trace object, in its block behind the
// 1100 bytes the application sees (placed here), as far as the object's
// command machine uses it: the network command to the traced channels, the
// request flags, the status poll, the ordinary command's error and the
// channels of the running trace.
struct NcMultiAxTraceWork {
  // 0: 1 clear the trace bits of the channels, 2 set their start bit, 3 set
  // their trigger bit once the trigger channel's drive has started; 0 none
  uint8_t net_command;
  uint8_t request;          // 1: NcMultiAxTraceRequest bits
  uint16_t poll_countdown;  // 2: cycles to the next status read
  uint16_t poll_cycles;     // 4: the countdown's reload
  uint8_t entry_count;      // 6: channel entries in use
  uint8_t reserved7;
  NcErrRecord cmd_error;       // 8: error of the ordinary command
  NcObjRecord* error_object;   // 16: receives that error; 0 the trace object itself
  NcMultiAxTraceEntry trigger;  // 20: the trigger's channel (module_object 0: none)
  NcMultiAxTraceEntry entries[ncTRACE_ENTRIES];  // 32
};
static_assert(offsetof(NcMultiAxTraceWork, poll_countdown) == 2);
static_assert(offsetof(NcMultiAxTraceWork, cmd_error) == 8);
static_assert(offsetof(NcMultiAxTraceWork, error_object) == 16);
static_assert(offsetof(NcMultiAxTraceWork, trigger) == 20);
static_assert(offsetof(NcMultiAxTraceWork, entries) == 32);
inline constexpr uint32_t ncTRACE_OBJ_WORK_AT = sizeof(NcMultiAxTraceObj);
static_assert(ncTRACE_OBJ_WORK_AT + sizeof(NcMultiAxTraceWork) <= ncTRACE_OBJ_RECORD_AT);
enum NcMultiAxTraceRequest : uint8_t {
  ncMTRC_REQ_POLL = 0x01,  // read the status (command 605) every poll_cycles cycles
  ncMTRC_REQ_STOP = 0x02,  // stop the trace (command 601)
};
inline constexpr uint32_t ncTRACE_THRESHOLD_AT = 120;  // f32 trigger threshold in the object

inline NcMultiAxTraceWork* trace_work(void* trace_user) {
  return trace_user != nullptr
             ? reinterpret_cast<NcMultiAxTraceWork*>(static_cast<uint8_t*>(trace_user) +
                                                     ncTRACE_OBJ_WORK_AT)
             : nullptr;
}

// The network-global object's user structure (232 bytes), followed in the
// NcList by its 48-byte save area.
struct ncNET_GLOBAL {
  NcUserHead head;  // 0: size 232, type 12
  uint8_t reserved28[64];
  uint8_t basis_init_requested;  // 92
  uint8_t net_phase;             // 93: NcNetPhase of the whole network
  uint8_t operating;             // 94
  uint8_t init_done;             // 95 (placed here): the network initialisation is done
  uint8_t trace_state;           // 96: 1 while the network trace runs
  uint8_t trace_reset_requested;  // 97: 1 until the idle task has reset the trace
  uint8_t trace_start_kept;      // 98
  uint8_t kept_start_index_set;  // 99
  // The save request of the network trace, filled by the caller: its start
  // word, the done and error bytes, name and device, target kind (0 NC data
  // module, 1 file, 2 file with a time stamp in its name) and format (0).
  uint32_t save_request;  // 100
  uint8_t save_done;      // 104
  uint8_t save_error;     // 105
  uint8_t reserved106[2];
  char save_name[32];     // 108
  char save_device[32];   // 140
  uint16_t save_kind;     // 172
  uint16_t save_format;   // 174
  NcErrRecord save_error_record;  // 176
  NcErrSection err;  // 184: text request word 196 starts as 1
};
static_assert(sizeof(ncNET_GLOBAL) == 232);
static_assert(offsetof(ncNET_GLOBAL, basis_init_requested) == 92);
static_assert(offsetof(ncNET_GLOBAL, net_phase) == 93);
static_assert(offsetof(ncNET_GLOBAL, operating) == 94);
static_assert(offsetof(ncNET_GLOBAL, init_done) == 95);
static_assert(offsetof(ncNET_GLOBAL, trace_state) == 96);
static_assert(offsetof(ncNET_GLOBAL, trace_start_kept) == 98);
static_assert(offsetof(ncNET_GLOBAL, kept_start_index_set) == 99);
static_assert(offsetof(ncNET_GLOBAL, trace_reset_requested) == 97);
static_assert(offsetof(ncNET_GLOBAL, save_request) == 100);
static_assert(offsetof(ncNET_GLOBAL, save_done) == 104);
static_assert(offsetof(ncNET_GLOBAL, save_error) == 105);
static_assert(offsetof(ncNET_GLOBAL, save_name) == 108);
static_assert(offsetof(ncNET_GLOBAL, save_device) == 140);
static_assert(offsetof(ncNET_GLOBAL, save_kind) == 172);
static_assert(offsetof(ncNET_GLOBAL, save_format) == 174);
static_assert(offsetof(ncNET_GLOBAL, save_error_record) == 176);
static_assert(offsetof(ncNET_GLOBAL, err) == 184);
inline constexpr uint32_t ncNET_GLOBAL_SAVE_AREA = 48;
