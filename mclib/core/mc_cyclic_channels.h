// The set-up of cyclic data channels: the two step engines through which a
// block (of this library part or any other) has ParIDs placed in a drive
// channel's cyclic telegram and the drive configured to carry them.
//
// A read set-up (CyclicReadInit) places its entries in read slots, sends the
// drive the record layout (ParIDs 234 record, 235 entry, 236 ParID) as one
// parameter list, and then waits until the drive has answered a whole
// rotation through the records in use, before it confirms the slots; from
// then on the cyclic processing copies each value to its destination. A
// write set-up (CyclicWriteInit) places its entries in write slots and sends
// the write layout (232 index, 207 ParID); the slots are confirmed when the
// drive accepted the list. Entries whose slots are confirmed already need
// no list at all.
//
// The caller keeps the work record between its calls and calls again with
// it while the answer is mcCYC_BUSY. From a sent list to the end of the
// set-up the record holds the channel's cyclic-data lock and the axis's
// ParList lock; every error or refusal gives back the entries (slots already
// confirmed stay) and every lock the set-up holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_channel_setup.h"
#include "mc_command.h"
#include "moviq/moviq_axis.h"

namespace mc {

// Answers of the engines.
enum McCyclicSetupResult : uint16_t {
  mcCYC_READY = 0,
  mcCYC_RESTART = 1,    // a new Execute while the configure step waits: start again
  mcCYC_REFUSED = 3,    // the drive refused the list, or another command took the axis
  mcCYC_RELEASED = 4,   // the block's Enable went FALSE: the entries are given back
  mcCYC_BUSY = 0xFFFE,  // call again next cycle with the same work record
  mcCYC_ERROR = 0xFFFF, // ErrorID says why
};

// Steps of the engines.
enum McCyclicSetupStep : uint8_t {
  mcCYC_STEP_READ_CONFIGURE = 6,
  mcCYC_STEP_READ_WAIT_LIST = 7,
  mcCYC_STEP_READ_WAIT_TELEGRAM = 8,
  mcCYC_STEP_WRITE_CONFIGURE = 9,
  mcCYC_STEP_WRITE_WAIT_LIST = 10,
};

// ErrorIDs of the set-ups (besides the slot errors of mc_cyclic_slots.h).
enum McCyclicSetupError : uint16_t {
  mcERR_CYC_DATA_TYPE = mcERR_DATA_TYPE,  // "Wrong data type for specified ParID"
};

// FB numbers of the cyclic data blocks, whose set-ups check the data type
// of their one ParID.
inline constexpr uint16_t mcFB_INIT_CYCLIC_READ = 11;
inline constexpr uint16_t mcFB_INIT_CYCLIC_WRITE = 12;
inline constexpr uint16_t mcFB_CYCLIC_READ = 69;
inline constexpr uint16_t mcFB_CYCLIC_WRITE = 70;
inline constexpr uint16_t mcFB_CYCLIC_READ_DATA_INFO = 98;

// Expected data type that accepts every type.
inline constexpr uint16_t mcCYC_ANY_TYPE = 0xFFFF;
inline constexpr uint32_t mcCYC_ENTRIES = 9;

// The drive's ParIDs of the read layout: the record is named by
// mcPARID_RECORD_REQUEST (234), then the entry within it and its ParID. The
// write layout uses mcPARID_WRITE_INDEX and mcPARID_WRITE_PARID.
inline constexpr uint16_t mcPARID_READ_ENTRY = 235;
inline constexpr uint16_t mcPARID_READ_PARID = 236;

// One ParID to read (20 bytes).
struct CyclicChannelEntry {
  uint16_t par_id;          // 0: 0 ends the list
  uint8_t size;             // 2: 1, 2 or 4; the drive's length for the type-checked blocks
  uint8_t configured;       // 3: out: the slot was confirmed already
  void* destination;        // 4: filled from the image every time the entry arrives, 0 none
  uint16_t* image_offset;   // 8: out: position of the value in the read image
  uint8_t* record;          // 12: out: the read record (mode 0)
  uint8_t* position;        // 16: out: position in the record, 0 none
};
static_assert(sizeof(CyclicChannelEntry) == 20);
static_assert(offsetof(CyclicChannelEntry, size) == 2);
static_assert(offsetof(CyclicChannelEntry, configured) == 3);
static_assert(offsetof(CyclicChannelEntry, destination) == 4);
static_assert(offsetof(CyclicChannelEntry, image_offset) == 8);
static_assert(offsetof(CyclicChannelEntry, record) == 12);
static_assert(offsetof(CyclicChannelEntry, position) == 16);

// The work record of a read set-up (208 bytes). The caller zero-fills it
// once, fills it from its instance on every call and takes back what
// changed.
struct CyclicChannelRequest {
  MOVIQAXIS_typ* axis_input;  // 0: the block's Axis input (not read)
  MOVIQAXIS_typ* axis;        // 4: the axis the set-up works on
  uint16_t ErrorID;           // 8: out, with mcCYC_ERROR
  uint16_t expected_type;     // 10: low byte the type code, high byte the length of type 10
  uint8_t step;               // 12: the caller starts at mcCYC_STEP_READ_CONFIGURE
  uint8_t cmd_counter;        // 13: the axis object's command counter at the caller's command
  uint8_t reserved14[2];
  CyclicChannelEntry entries[mcCYC_ENTRIES];  // 16
  uint8_t cycl_token;         // 196
  uint8_t par_list_token;     // 197
  uint16_t mode;              // 198: 0 or 1 (every record), for all entries
  uint8_t command;            // 200: Execute
  uint8_t enable;             // 201: Enable of the Enable-type readers
  uint8_t busy;               // 202: out
  uint8_t aborted;            // 203: out: another command took the axis
  uint8_t latched_command;    // 204: the caller's latched Execute
  uint8_t error;              // 205: out
  uint8_t movement_list;      // 206: the list goes out as a movement list
  uint8_t aborted2;           // 207: out, set with aborted
};
static_assert(sizeof(CyclicChannelRequest) == 208);
static_assert(offsetof(CyclicChannelRequest, axis) == 4);
static_assert(offsetof(CyclicChannelRequest, ErrorID) == 8);
static_assert(offsetof(CyclicChannelRequest, expected_type) == 10);
static_assert(offsetof(CyclicChannelRequest, step) == 12);
static_assert(offsetof(CyclicChannelRequest, cmd_counter) == 13);
static_assert(offsetof(CyclicChannelRequest, entries) == 16);
static_assert(offsetof(CyclicChannelRequest, cycl_token) == 196);
static_assert(offsetof(CyclicChannelRequest, par_list_token) == 197);
static_assert(offsetof(CyclicChannelRequest, mode) == 198);
static_assert(offsetof(CyclicChannelRequest, command) == 200);
static_assert(offsetof(CyclicChannelRequest, enable) == 201);
static_assert(offsetof(CyclicChannelRequest, busy) == 202);
static_assert(offsetof(CyclicChannelRequest, aborted) == 203);
static_assert(offsetof(CyclicChannelRequest, latched_command) == 204);
static_assert(offsetof(CyclicChannelRequest, error) == 205);
static_assert(offsetof(CyclicChannelRequest, movement_list) == 206);
static_assert(offsetof(CyclicChannelRequest, aborted2) == 207);

// One ParID to write (20 bytes).
struct CyclicWriteEntry {
  uint16_t par_id;      // 0: 0 ends the list
  uint8_t size;         // 2: 1, 2 or 4; the drive's length for the type-checked blocks
  uint8_t configured;   // 3: out: the slot was confirmed already
  void* source;         // 4: sent every cycle, 0 none
  void* unused[2];      // 8
  uint8_t* slot_index;  // 16: out: the write slot
};
static_assert(sizeof(CyclicWriteEntry) == 20);
static_assert(offsetof(CyclicWriteEntry, source) == 4);
static_assert(offsetof(CyclicWriteEntry, slot_index) == 16);

// The work record of a write set-up (192 bytes).
struct CyclicWriteRequest {
  MOVIQAXIS_typ* axis;     // 0
  uint16_t ErrorID;        // 4: out
  uint16_t expected_type;  // 6
  CyclicWriteEntry entries[mcCYC_ENTRIES];  // 8
  uint8_t step;            // 188: the caller starts at mcCYC_STEP_WRITE_CONFIGURE
  uint8_t cycl_token;      // 189
  uint8_t par_list_token;  // 190
  uint8_t movement_list;   // 191
};
static_assert(sizeof(CyclicWriteRequest) == 192);
static_assert(offsetof(CyclicWriteRequest, ErrorID) == 4);
static_assert(offsetof(CyclicWriteRequest, expected_type) == 6);
static_assert(offsetof(CyclicWriteRequest, entries) == 8);
static_assert(offsetof(CyclicWriteRequest, step) == 188);
static_assert(offsetof(CyclicWriteRequest, cycl_token) == 189);
static_assert(offsetof(CyclicWriteRequest, par_list_token) == 190);
static_assert(offsetof(CyclicWriteRequest, movement_list) == 191);

// The FB number goes with the parameter list; it also selects the Enable
// handling, the movement-owner check and the type check.
uint16_t CyclicReadInit(CyclicChannelRequest* request, uint16_t fb_number);
uint16_t CyclicWriteInit(CyclicWriteRequest* request, uint16_t fb_number);
// The axis channel's write slot of that index, or null (no object, or an
// index beyond the channel's write slots).
CyclicWriteSlot* cyclic_write_slot(McObj* obj, uint8_t index);

}  // namespace mc
