// Parameter lists that an application holds in controller memory:
//
// - MC_ZK_InitParList (FB 15) has the manager write the list's values into
//   the axis's drive, one ParID after the other.
// - MC_ZK_ReadParList (FB 148) has the manager read the values of the
//   list's ParIDs from the drive into the list's entries (or, for entries
//   that give an address, into the variables they point to).
//
// The application's list is a record whose bytes 12..39 are laid out as a
// parameter-list header from its length on: u32 length of the entry area in
// bytes at 12, u32 address of the first entry at 16, the tail count (u16) at
// 32, the flags (u16) at 34 and the entry format (u16) at 36 (0: 8-byte
// entries {ParID, 2 bytes, address of the value}; 1 and 2: 12-byte entries;
// 3: 16-byte entries; 254 and 255: 20-byte entries). Bytes 0..11 are not
// read. The block copies those 28 bytes over the axis object's own list
// header, which it holds for the manager until the list is done; the
// entries stay where the application has them, and must stay untouched
// until the block is Done. A list of more entries than the axis object's
// list holds (134), or one with flag 0x8000 whose count of trailing entries
// (the command tail) exceeds its entries, is refused with 29217. The
// manager checks everything else (entry format, length, values) and enters
// its reasons into the axis's error list: the block then ends with 29252
// (write) or 29217 (read).
//
// InitParTabList is the engine of both blocks; each fills its working
// record from its instance, calls it and copies the record back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"
#include "moviq/par_list.h"

// MC_ZK_InitParList and MC_ZK_ReadParList (32 bytes).
struct MC_ZK_InitParList_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  void* DataAddress;            // 4: input: the application's parameter list
  uint16_t ErrorID;             // 8: output
  uint8_t ParListToken;         // 10: 0 while the block holds no list lock
  uint8_t reserved11;
  uint16_t ErrorNumber;         // 12
  uint8_t reserved14[2];
  MOVIQAXIS_typ* LatchedAxis;   // 16
  void* LatchedDataAddress;     // 20
  uint8_t Step;                 // 24
  uint8_t Execute;              // 25: input
  uint8_t Done;                 // 26: output
  uint8_t Busy;                 // 27: output
  uint8_t Error;                // 28: output
  uint8_t ErrorInternal;        // 29
  uint8_t reserved30[2];
};
static_assert(sizeof(MC_ZK_InitParList_typ) == 32);
static_assert(offsetof(MC_ZK_InitParList_typ, DataAddress) == 4);
static_assert(offsetof(MC_ZK_InitParList_typ, ErrorID) == 8);
static_assert(offsetof(MC_ZK_InitParList_typ, ParListToken) == 10);
static_assert(offsetof(MC_ZK_InitParList_typ, ErrorNumber) == 12);
static_assert(offsetof(MC_ZK_InitParList_typ, LatchedAxis) == 16);
static_assert(offsetof(MC_ZK_InitParList_typ, LatchedDataAddress) == 20);
static_assert(offsetof(MC_ZK_InitParList_typ, Step) == 24);
static_assert(offsetof(MC_ZK_InitParList_typ, Execute) == 25);
static_assert(offsetof(MC_ZK_InitParList_typ, Done) == 26);
static_assert(offsetof(MC_ZK_InitParList_typ, Busy) == 27);
static_assert(offsetof(MC_ZK_InitParList_typ, Error) == 28);
static_assert(offsetof(MC_ZK_InitParList_typ, ErrorInternal) == 29);
using MC_ZK_ReadParList_typ = MC_ZK_InitParList_typ;

// The application's parameter list as the blocks read it (40 bytes).
struct MC_ZK_ParList_typ {
  uint8_t not_read[12];   // 0: the application's own
  uint32_t length;        // 12: bytes of the entry area
  void* first_entry;      // 16
  uint8_t reserved20[12];
  uint16_t tail_count;    // 32
  uint16_t flags;         // 34
  uint16_t format;        // 36: entry format
  uint8_t reserved38[2];
};
static_assert(sizeof(MC_ZK_ParList_typ) == 40);
static_assert(offsetof(MC_ZK_ParList_typ, length) == 12);
static_assert(offsetof(MC_ZK_ParList_typ, first_entry) == 16);
static_assert(offsetof(MC_ZK_ParList_typ, tail_count) == 32);
static_assert(offsetof(MC_ZK_ParList_typ, flags) == 34);
static_assert(offsetof(MC_ZK_ParList_typ, format) == 36);

// An entry of format 0: the ParID and the address of its value (8 bytes).
struct MC_ZK_ParListAddressEntry_typ {
  uint16_t ParID;  // 0
  uint8_t reserved2[2];
  void* Value;     // 4: the application variable, of the ParID's length
};
static_assert(sizeof(MC_ZK_ParListAddressEntry_typ) == 8);
static_assert(offsetof(MC_ZK_ParListAddressEntry_typ, Value) == 4);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_InitParList(MC_ZK_InitParList_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_ReadParList(MC_ZK_ReadParList_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_INIT_PAR_LIST = 15;
inline constexpr uint16_t mcFB_READ_PAR_LIST = 148;

// "Error initializing the parameter list"
inline constexpr uint16_t mcERR_PAR_LIST_INIT = 29252;

// Where the application's list keeps the header bytes the block copies.
inline constexpr uint32_t mcAPP_LIST_HEADER_FIRST = offsetof(MC_ZK_ParList_typ, length);
inline constexpr uint32_t mcAPP_LIST_HEADER_BYTES = sizeof(MC_ZK_ParList_typ) - mcAPP_LIST_HEADER_FIRST;
static_assert(mcAPP_LIST_HEADER_BYTES == 28 &&
              mcAPP_LIST_HEADER_FIRST == offsetof(ParList, length));

// The engine's steps.
enum McParTabListStep : uint8_t {
  mcPTL_IDLE = 0,
  mcPTL_START = 1,  // waiting to hand the list to the manager
  mcPTL_WAIT = 2,   // waiting for the manager
  mcPTL_DONE = 3,
  mcPTL_ERROR = 255,
};

// The engine's working record.
struct ParTabListRequest {
  MOVIQAXIS_typ* Axis;         // input
  void* DataAddress;           // input
  MOVIQAXIS_typ* LatchedAxis;
  void* LatchedDataAddress;
  uint16_t ErrorID;            // output
  uint16_t ErrorNumber;
  uint8_t Step;
  uint8_t ParListToken;
  uint8_t Execute;             // input
  uint8_t Done;                // output
  uint8_t Busy;                // output
  uint8_t Error;               // output
  uint8_t ErrorInternal;
};

// One call of the engine for FB 15 or 148.
void InitParTabList(ParTabListRequest* request, uint16_t fb_number);

// The entry size of a list format the manager knows, 0 for any other.
uint32_t par_list_entry_size(uint16_t format);

}  // namespace mc
