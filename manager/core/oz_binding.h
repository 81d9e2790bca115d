// Binding of OS functions by name, and the small operations over the OS
// module store and system memory that the manager builds on.
//
// The manager links against only a few OS services; everything else is
// found by name at start-up, so that one build runs on OS versions that lack
// some services. The look-up functions default to the OS's own
// (SystemGotSearch for global functions, sysSymFindByName for OS symbols).
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "moviq/nc_oz_funct.h"
#include "oz/anchor.h"
#include "oz/modstore.h"

namespace man {

// An OS look-up of a name: 0 and the address, else a status.
using OzSymbolLookup = uint16_t (*)(const char* name, void** address);

struct OzLookup {
  OzSymbolLookup global;  // global function table
  OzSymbolLookup os;      // OS symbol table
};
inline constexpr OzLookup kOzLookup{&SystemGotSearch, &sysSymFindByName};

// 0 found, 1 missing (*address 0). Missing with severity 1 logs
// (10560, status, 1, 0, "\"name\" (see info)"), with severity 2
// (10561, status, 2, 0, same text); other severities are silent.
uint16_t get_p_global_function(const char* name, void** address, uint8_t severity,
                               OzSymbolLookup lookup = &SystemGotSearch);
// 0 found, 1 missing (*address 0). Missing with severity 1 logs
// (10560, 0, 1, 0, name), with severity 2 (10561, 0, 2, 0, name).
uint16_t get_p_oz_function(const char* name, void** address, uint8_t severity,
                           OzSymbolLookup lookup = &sysSymFindByName);

// The same, storing into a typed entry.
template <typename Fn>
uint16_t bind_global_function(const char* name, Fn& entry, uint8_t severity,
                              OzSymbolLookup lookup = &SystemGotSearch) {
  void* address = nullptr;
  const uint16_t r = get_p_global_function(name, &address, severity, lookup);
  entry = reinterpret_cast<Fn>(address);
  return r;
}
template <typename Fn>
uint16_t bind_oz_function(const char* name, Fn& entry, uint8_t severity,
                          OzSymbolLookup lookup = &sysSymFindByName) {
  void* address = nullptr;
  const uint16_t r = get_p_oz_function(name, &address, severity, lookup);
  entry = reinterpret_cast<Fn>(address);
  return r;
}

// Masks of the module-store sets: newer set bit i for entry i (i = 0..14,
// "_moGetFirst" .. "_ZK_installEx"); older set 1 "_ZK_install",
// 2 "_SS_get_tab", 4 "_MO_modul_search".
inline constexpr uint32_t ncMO_NEWER_SET_COUNT = 15;
inline constexpr uint32_t ncMO_OLDER_SET_COUNT = 3;

// Bind the newer / older module-store set silently; 1 when any function of
// the set is missing (its bit in *mask), else 0.
uint16_t InitOzFunct_DatObj_New(NcOzFunctTable* table, uint32_t* mask,
                                OzSymbolLookup lookup = &sysSymFindByName);
uint16_t InitOzFunct_DatObj_Old(NcOzFunctTable* table, uint32_t* mask,
                                OzSymbolLookup lookup = &sysSymFindByName);

// Fills the OS function table: 0 bound, 1 failed (both module-store sets
// incomplete, or a required task-class function missing).
uint16_t InitOzFunct(NcOzFunctTable* table, const OzLookup& lookup = kOzLookup);

// Binds "ncda_wr" into the NcList (byte 5008; logged when missing): 0 or 1.
uint16_t nc_read_ncda_fun(NcList* list, OzSymbolLookup lookup = &SystemGotSearch);

// Binds the seven file functions into the NcList's file block (byte 4976)
// silently in their order, stops at the first missing one and sets the
// available byte only when all seven were found.
void nc_read_fileio_fun(NcList* list, OzSymbolLookup lookup = &SystemGotSearch);

// 9 - class for task classes 1..8, else 0.
uint8_t nc_taskclass_priority(uint8_t task_class);

// System memory (kind 1): 0, or -1 when the allocation fails (*memory null).
int32_t ncMemAlloc(uint32_t size, void** memory);
void ncMemFree(void* memory, uint32_t size);

// A module of the module store as the manager handles it (3 words): the OS
// function table, the module's handle of the newer interface (0 when the
// older interface is used) and its memory address (older interface).
struct NcMoHandle {
  const NcOzFunctTable* functions;
  MO_HANDLE handle;
  const uint8_t* address;
};
static_assert(sizeof(NcMoHandle) == 12);

// "_moAttach" / "_moDetach" for a newer-interface handle; 1 without one.
uint16_t ncMoAttach(const NcMoHandle* module, uint32_t argument);
uint16_t ncMoDetach(const NcMoHandle* module);
// Reads `length` bytes at `offset` of the module: "_moReadS" with a newer
// handle, else a copy from the module's address (result `length`); -1
// without either.
int32_t ncMoRead(const NcMoHandle* module, void* destination, uint32_t offset, uint32_t length);

// base + offset.
const uint8_t* ptrMoHeaderData(const uint8_t* base, uint32_t offset);
// module + offset + the section's offset (big-endian u32 in the section
// table at byte 32 of the module).
const uint8_t* ptrMoSectionData(const uint8_t* module, uint8_t section, uint32_t offset);

}  // namespace man
