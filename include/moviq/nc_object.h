// NC object records: the handle of one NC object (NcObjRecord), its error
// records and error FIFO, the error section in its user structure, and the
// action table of its module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oz/anchor.h"

struct NcModRecord;  // the record of one network node (laid out by the object list)

// One error record: ParID (0 for manager errors), error number, information.
// Numbers 29200..29699 are function-block errors, numbers with bit 15 set
// warnings, every other number an error.
struct NcErrRecord {
  uint16_t par_id;  // 0
  uint16_t error;   // 2
  uint32_t info;    // 4
};
static_assert(sizeof(NcErrRecord) == 8);
static_assert(offsetof(NcErrRecord, par_id) == 0);
static_assert(offsetof(NcErrRecord, error) == 2);
static_assert(offsetof(NcErrRecord, info) == 4);

// Header of a FIFO of fixed-size records; the entries follow from byte 12 and
// every offset counts from the start of the header.
struct NcFifo {
  uint16_t state;       // 0: bit 0 full, bit 1 records were lost
  uint16_t wr_offset;   // 2
  uint16_t rd_offset;   // 4
  uint16_t end_offset;  // 6: entry size x entry count + 12
  uint16_t entry_size;  // 8
  uint8_t reserved10[2];
};
static_assert(sizeof(NcFifo) == 12);
static_assert(offsetof(NcFifo, state) == 0);
static_assert(offsetof(NcFifo, wr_offset) == 2);
static_assert(offsetof(NcFifo, rd_offset) == 4);
static_assert(offsetof(NcFifo, end_offset) == 6);
static_assert(offsetof(NcFifo, entry_size) == 8);

inline constexpr uint16_t ncFIFO_FULL = 0x0001;
inline constexpr uint16_t ncFIFO_LOST = 0x0002;

// An entry of an object's error FIFO: the record and its time stamp from the
// OS clock (both words 0 when the OS lacks the clock function).
struct NcErrFifoEntry {
  NcErrRecord record;    // 0
  uint32_t seconds;      // 8: date and time in seconds
  uint32_t nanoseconds;  // 12
};
static_assert(sizeof(NcErrFifoEntry) == 16);
static_assert(offsetof(NcErrFifoEntry, seconds) == 8);
static_assert(offsetof(NcErrFifoEntry, nanoseconds) == 12);

inline constexpr uint16_t ncERR_FIFO_ENTRIES = 20;

// The error FIFO of an object: header and 20 entries (332 bytes).
struct NcErrFifo {
  NcFifo header;                               // 0
  NcErrFifoEntry entries[ncERR_FIFO_ENTRIES];  // 12
};
static_assert(sizeof(NcErrFifo) == 332);
static_assert(offsetof(NcErrFifo, entries) == 12);

// The error section of an object's user structure (48 bytes): the counters,
// the displayed record and the text request.
struct NcErrSection {
  uint8_t errors;            // 0: errors in the list
  uint8_t warnings;          // 1
  uint8_t fb_errors;         // 2: function-block errors
  uint8_t reserved3;         // 3: cleared with the counters
  NcErrRecord displayed;     // 4..11
  uint16_t text_request;     // 12
  uint16_t text_status;      // 14: 0 posted, 1 no buffer, 2 buffer < 40 bytes, 3 posting failed
  uint8_t text_options[16];  // 16..31: read by the text service
  uint16_t text_length;      // 32: length of the text buffer
  uint8_t reserved34[2];
  char* text_buffer;          // 36
  uint8_t text_options40[4];  // 40..43: read by the text service
  uint16_t cmd_error;         // 44: command-error code
  uint8_t cmd_error_done;     // 46
  uint8_t cmd_error_error;    // 47
};
static_assert(sizeof(NcErrSection) == 48);
static_assert(offsetof(NcErrSection, errors) == 0);
static_assert(offsetof(NcErrSection, warnings) == 1);
static_assert(offsetof(NcErrSection, fb_errors) == 2);
static_assert(offsetof(NcErrSection, displayed) == 4);
static_assert(offsetof(NcErrSection, text_request) == 12);
static_assert(offsetof(NcErrSection, text_status) == 14);
static_assert(offsetof(NcErrSection, text_length) == 32);
static_assert(offsetof(NcErrSection, text_buffer) == 36);
static_assert(offsetof(NcErrSection, cmd_error) == 44);
static_assert(offsetof(NcErrSection, cmd_error_done) == 46);
static_assert(offsetof(NcErrSection, cmd_error_error) == 47);

// The action table of a module (16 bytes), pointed to by every object record
// of the module and read by the OS service ncaction: entry count 3, then
// slot 0 ncaction_hw, slot 1 empty, slot 2 skr_action_hw.
struct NcActionTable {
  uint16_t count;  // 0: 3
  uint8_t reserved2[2];
  NcActionHw ncaction_hw;  // 4
  void* empty;             // 8: 0
  NcSkrActionHw skr_action_hw;  // 12
};
static_assert(sizeof(NcActionTable) == 16);
static_assert(offsetof(NcActionTable, count) == 0);
static_assert(offsetof(NcActionTable, ncaction_hw) == 4);
static_assert(offsetof(NcActionTable, empty) == 8);
static_assert(offsetof(NcActionTable, skr_action_hw) == 12);

// The ordinary and the high-priority command record of an object (12 bytes
// each). The mode byte serves only the ordinary record; the argument word of
// the high-priority record holds the subject of its request.
struct NcCmdRecord {
  uint8_t semaphore;         // 0
  uint8_t pending;           // 1: bit 0 queued, bit 1 reset mark, bit 2 keep the semaphore
  uint16_t command;          // 2: NcCmdNumber
  uint8_t step;              // 4
  uint8_t mode;              // 5: 0, 1 or 255 (ordinary record)
  uint16_t argument;         // 6: normally the action (high-priority record: the subject)
  uint8_t reported_pending;  // 8: as last entered in the network trace
  uint8_t reserved9;
  uint16_t reported_command;  // 10
};
static_assert(sizeof(NcCmdRecord) == 12);
static_assert(offsetof(NcCmdRecord, semaphore) == 0);
static_assert(offsetof(NcCmdRecord, pending) == 1);
static_assert(offsetof(NcCmdRecord, command) == 2);
static_assert(offsetof(NcCmdRecord, step) == 4);
static_assert(offsetof(NcCmdRecord, reported_pending) == 8);
static_assert(offsetof(NcCmdRecord, reported_command) == 10);

// The init-parameter request record of a user structure (20 bytes; axis
// byte 152; NcObjRecord byte 444 points to it): which init-parameter module
// was entered into the object, and the done and error bytes of a later load
// or save.
struct NcInitParRequest {
  uint8_t done;   // 0
  uint8_t error;  // 1
  uint8_t reserved2[2];
  uint32_t ident;  // 4: data object identifier of the module
  char name[12];   // 8: module name, zero-terminated
};
static_assert(sizeof(NcInitParRequest) == 20);
static_assert(offsetof(NcInitParRequest, done) == 0);
static_assert(offsetof(NcInitParRequest, error) == 1);
static_assert(offsetof(NcInitParRequest, ident) == 4);
static_assert(offsetof(NcInitParRequest, name) == 8);

// The enabled byte of an object record: handed out through ncalloc or
// ncaccess, and handed out to the function-block library.
enum NcObjEnabledBits : uint8_t {
  ncOBJ_ENABLED = 0x01,
  ncOBJ_ENABLED_LIBRARY = 0x02,
};

// The header of one NC object (464 bytes), the handle that ncalloc returns.
// A handle is valid only when its self pointer is the record itself.
struct NcObjRecord {
  void* user;                   // 0: user structure (MOVIQAXIS_typ, NcModuleObj, ...)
  NcObjRecord* self;            // 4
  NcActionTable* action_table;  // 8
  uint8_t owner;                // 12: 0x80
  uint8_t flags;                // 13: bit 0 NC-test copy active, bit 7 set by subject 0
  uint8_t channel_exists;       // 14: the drive has the object's channel
  uint8_t cnc_number;           // 15: 1 for deployment owner 144, or the deployment's number
  uint16_t type;                // 16: NcObjType
  uint16_t channel;             // 18: 0..2
  uint8_t mapped;               // 20: a deployment record names the object
  uint8_t not_usable;           // 21: complement of byte 14
  uint8_t enabled;              // 22 (placed here): NcObjEnabledBits, set when handed out
  uint8_t in_use;               // 23 (placed here): handed out without deployment record
  NcModRecord* module;        // 24
  NcObjRecord* next;          // 28: 0 for the last
  void* mc_obj;               // 32: the library's McObj (set and cleared by the library)
  void* data;                 // 36: object data record
  NcErrSection* err_section;  // 40: in the user structure
  NcErrFifo err_fifo;         // 44..375
  NcErrRecord idle_error;  // 376 (placed here): error the idle task left for a setup command
  NcCmdRecord cmd;         // 384: ordinary command
  NcCmdRecord hprio;       // 396: high-priority command
  uint16_t user_size;      // 408: 1228 axes and virtual axes, 424 module objects
  uint16_t data_size;      // 410: 228 axes and virtual axes, 4 module objects
  uint8_t retry_on_busy;   // 412: a busy object answers 1 instead of an error
  uint8_t block;           // 413: block reasons (bit 7 NC test)
  uint8_t channel_mask;    // 414: 128 axis, 64 virtual axis
  uint8_t test_switch;     // 415: NC-test switch request, 1 on, 2 off
  void* test_parked;       // 416: parked user structure of the NC-test exclusive mode
  uint32_t test_time;      // 420: NC-test time stamp
  char init_par_name[12];  // 424: init-parameter module entered into the object
  void* depl;              // 436: deployment record
  void* link_entry;        // 440: NC-test link entry
  void* init_par_request;  // 444: init-parameter request record in the user structure
  void* request;           // 448: request record in the user structure
  void* request_copy;      // 452: the manager's latched copy of that record
  uint16_t index;          // 456: axes 0..2, virtual axes 3..5, module objects 6..8
  uint16_t partner;        // 458: axis <-> virtual axis of the same channel
  uint16_t group_bits;     // 460: parameter-group bits
  uint8_t channel_check;   // 462: 1 waiting, 2 done
  uint8_t reserved463;
};
static_assert(sizeof(NcObjRecord) == 464);
static_assert(offsetof(NcObjRecord, user) == 0);
static_assert(offsetof(NcObjRecord, self) == 4);
static_assert(offsetof(NcObjRecord, action_table) == 8);
static_assert(offsetof(NcObjRecord, owner) == 12);
static_assert(offsetof(NcObjRecord, flags) == 13);
static_assert(offsetof(NcObjRecord, channel_exists) == 14);
static_assert(offsetof(NcObjRecord, cnc_number) == 15);
static_assert(offsetof(NcObjRecord, type) == 16);
static_assert(offsetof(NcObjRecord, channel) == 18);
static_assert(offsetof(NcObjRecord, mapped) == 20);
static_assert(offsetof(NcObjRecord, not_usable) == 21);
static_assert(offsetof(NcObjRecord, enabled) == 22);
static_assert(offsetof(NcObjRecord, in_use) == 23);
static_assert(offsetof(NcObjRecord, module) == 24);
static_assert(offsetof(NcObjRecord, next) == 28);
static_assert(offsetof(NcObjRecord, mc_obj) == 32);
static_assert(offsetof(NcObjRecord, data) == 36);
static_assert(offsetof(NcObjRecord, err_section) == 40);
static_assert(offsetof(NcObjRecord, err_fifo) == 44);
static_assert(offsetof(NcObjRecord, idle_error) == 376);
static_assert(offsetof(NcObjRecord, cmd) == 384);
static_assert(offsetof(NcObjRecord, cmd) + offsetof(NcCmdRecord, reported_pending) == 392);
static_assert(offsetof(NcObjRecord, cmd) + offsetof(NcCmdRecord, reported_command) == 394);
static_assert(offsetof(NcObjRecord, hprio) == 396);
static_assert(offsetof(NcObjRecord, hprio) + offsetof(NcCmdRecord, reported_pending) == 404);
static_assert(offsetof(NcObjRecord, hprio) + offsetof(NcCmdRecord, reported_command) == 406);
static_assert(offsetof(NcObjRecord, user_size) == 408);
static_assert(offsetof(NcObjRecord, data_size) == 410);
static_assert(offsetof(NcObjRecord, retry_on_busy) == 412);
static_assert(offsetof(NcObjRecord, block) == 413);
static_assert(offsetof(NcObjRecord, channel_mask) == 414);
static_assert(offsetof(NcObjRecord, test_switch) == 415);
static_assert(offsetof(NcObjRecord, test_parked) == 416);
static_assert(offsetof(NcObjRecord, test_time) == 420);
static_assert(offsetof(NcObjRecord, init_par_name) == 424);
static_assert(offsetof(NcObjRecord, depl) == 436);
static_assert(offsetof(NcObjRecord, link_entry) == 440);
static_assert(offsetof(NcObjRecord, init_par_request) == 444);
static_assert(offsetof(NcObjRecord, request) == 448);
static_assert(offsetof(NcObjRecord, request_copy) == 452);
static_assert(offsetof(NcObjRecord, index) == 456);
static_assert(offsetof(NcObjRecord, partner) == 458);
static_assert(offsetof(NcObjRecord, group_bits) == 460);
static_assert(offsetof(NcObjRecord, channel_check) == 462);
