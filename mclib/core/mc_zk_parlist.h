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
// MC_ZK_InitParTabObj (FB 17) has the manager download a parameter-table
// data object of the project, given by its name, into the axis's drive. The
// name goes to the manager in the axis object's data-block request, which
// the block holds (its semaphore) from the request to the manager's answer;
// a cam profile download or a parameter sequence of the same axis waits
// meanwhile. A name that is empty, or does not fit the request's 12-byte
// name field with its terminator (12 characters or more), is refused with
// 29260 (never cut: a cut name could find another object). A download the
// manager could not carry out ends with 29251; its reason is in the axis's
// error list.
//
// InitParTabList is the engine of the three blocks; each fills its working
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

// MC_ZK_InitParTabObj (48 bytes).
struct MC_ZK_InitParTabObj_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  char DataObjectName[14];      // 4: input: the table's name
  uint16_t ErrorID;             // 18: output
  MOVIQAXIS_typ* LatchedAxis;   // 20
  char LatchedName[14];         // 24
  uint16_t ErrorNumber;         // 38
  uint8_t SemaphoreToken;       // 40: 0 while the block holds no request
  uint8_t Step;                 // 41
  uint8_t Execute;              // 42: input
  uint8_t Done;                 // 43: output
  uint8_t Busy;                 // 44: output
  uint8_t Error;                // 45: output
  uint8_t ErrorInternal;        // 46
  uint8_t reserved47;
};
static_assert(sizeof(MC_ZK_InitParTabObj_typ) == 48);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, DataObjectName) == 4);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, ErrorID) == 18);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, LatchedAxis) == 20);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, LatchedName) == 24);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, ErrorNumber) == 38);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, SemaphoreToken) == 40);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, Step) == 41);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, Execute) == 42);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, Done) == 43);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, Error) == 45);
static_assert(offsetof(MC_ZK_InitParTabObj_typ, ErrorInternal) == 46);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_InitParTabObj(MC_ZK_InitParTabObj_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_InitParList(MC_ZK_InitParList_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_ReadParList(MC_ZK_ReadParList_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_INIT_PAR_LIST = 15;
inline constexpr uint16_t mcFB_READ_PAR_LIST = 148;
inline constexpr uint16_t mcFB_INIT_PAR_TAB_OBJ = 17;

// "Error initializing the parameter list"
inline constexpr uint16_t mcERR_PAR_LIST_INIT = 29252;
// "Error downloading the VANTOR parameter table"
inline constexpr uint16_t mcERR_PAR_TABLE_DOWNLOAD = 29251;
// "No data object name specified"
inline constexpr uint16_t mcERR_NO_OBJECT_NAME = 29260;

// The data-object name field of a block's instance, and what the manager's
// name fields take: 11 characters and the terminator.
inline constexpr uint32_t mcOBJECT_NAME_FIELD = 14;
inline constexpr uint32_t mcOBJECT_NAME_MAX = 11;
// The length of a data-object name of an instance, 0 when it is empty or
// does not fit the manager's fields (it is then refused, never cut).
uint32_t object_name_length(const char (&name)[mcOBJECT_NAME_FIELD]);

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
  void* DataAddress;           // input (FB 15, 148)
  MOVIQAXIS_typ* LatchedAxis;
  void* LatchedDataAddress;
  char Name[mcOBJECT_NAME_FIELD];         // input (FB 17)
  char LatchedName[mcOBJECT_NAME_FIELD];
  uint16_t ErrorID;            // output
  uint16_t ErrorNumber;
  uint8_t Step;
  uint8_t ParListToken;
  uint8_t SemaphoreToken;      // FB 17: the data-block request's
  uint8_t Execute;             // input
  uint8_t Done;                // output
  uint8_t Busy;                // output
  uint8_t Error;               // output
  uint8_t ErrorInternal;
};

// One call of the engine for FB 15, 17 or 148.
void InitParTabList(ParTabListRequest* request, uint16_t fb_number);

// The entry size of a list format the manager knows, 0 for any other.
uint32_t par_list_entry_size(uint16_t format);

}  // namespace mc
