// Error and parameter texts: the text tables of error-text modules and of
// the manager's built-in texts, the text elements the manager chains into
// its NcList (one per error-text module), and the descriptor tables that
// say, per error number and per ParID, how a record's information is shown.
//
// Tables and descriptors are byte formats (little-endian, unaligned): read
// them through the accessors below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/byte_access.h"

// A text table: a 6-byte header {u16 entry count, u32 pool length}, then
// `count` index entries of 6 bytes {u16 key, u24 offset of the text in the
// pool, u8 offset of the info text behind the text (0 none)}, keys ascending,
// the last key 65535. The pool holds zero-terminated texts.
inline constexpr uint32_t ncETX_HEADER_SIZE = 6;
inline constexpr uint32_t ncETX_ENTRY_SIZE = 6;
inline constexpr uint16_t ncETX_LAST_KEY = 0xFFFF;

inline uint16_t nc_etx_count(const uint8_t* table) { return moviq::get_u16le(table); }
inline uint32_t nc_etx_pool_length(const uint8_t* table) { return moviq::get_u32le(table + 2); }
// Entry i of the entries that follow a table header.
inline uint16_t nc_etx_key(const uint8_t* entries, uint32_t i) {
  return moviq::get_u16le(entries + ncETX_ENTRY_SIZE * i);
}
inline uint32_t nc_etx_text_offset(const uint8_t* entries, uint32_t i) {
  const uint8_t* e = entries + ncETX_ENTRY_SIZE * i;
  return uint32_t{e[2]} | (uint32_t{e[3]} << 8) | (uint32_t{e[4]} << 16);
}
inline uint8_t nc_etx_info_offset(const uint8_t* entries, uint32_t i) {
  return entries[ncETX_ENTRY_SIZE * i + 5];
}

// A descriptor table (ParIDs, error numbers): u16 count (a power of two),
// then `count` entries of 4 bytes {u16 key, u8 type, u8 further byte}, keys
// ascending, padding entries with key 0xFFFF. Entry i describes the same key
// as entry i of the matching text table.
inline constexpr uint32_t ncDESC_HEADER_SIZE = 2;
inline constexpr uint32_t ncDESC_ENTRY_SIZE = 4;
inline uint16_t nc_desc_count(const uint8_t* table) { return moviq::get_u16le(table); }
inline uint16_t nc_desc_key(const uint8_t* table, uint32_t i) {
  return moviq::get_u16le(table + ncDESC_HEADER_SIZE + ncDESC_ENTRY_SIZE * i);
}
inline uint8_t nc_desc_type(const uint8_t* table, uint32_t i) {
  return table[ncDESC_HEADER_SIZE + ncDESC_ENTRY_SIZE * i + 2];
}

// A text element (44 bytes): one error-text module (or the built-in set),
// chained through `next`. An element whose module was refused keeps its
// init error and information and no tables.
struct NcEtxEle {
  char name[12];             // 0: module name, zero-terminated
  uint16_t init_error;       // 12: 0, or why the module was refused
  uint16_t init_info;        // 14
  NcEtxEle* next;            // 16
  const uint8_t* err_index;  // 20: index entries of the error texts (behind the table header)
  const uint8_t* err_pool;   // 24: error text pool
  uint16_t err_count;        // 28: error index entries
  uint8_t reserved30[2];
  const uint8_t* par_index;  // 32: index entries of the ParID texts
  const uint8_t* par_pool;   // 36: ParID text pool
  uint16_t par_count;        // 40: ParID index entries; 0: no parameter names
  uint8_t reserved42[2];
};
static_assert(sizeof(NcEtxEle) == 44);
static_assert(offsetof(NcEtxEle, name) == 0);
static_assert(offsetof(NcEtxEle, init_error) == 12);
static_assert(offsetof(NcEtxEle, init_info) == 14);
static_assert(offsetof(NcEtxEle, next) == 16);
static_assert(offsetof(NcEtxEle, err_index) == 20);
static_assert(offsetof(NcEtxEle, err_pool) == 24);
static_assert(offsetof(NcEtxEle, err_count) == 28);
static_assert(offsetof(NcEtxEle, par_index) == 32);
static_assert(offsetof(NcEtxEle, par_pool) == 36);
static_assert(offsetof(NcEtxEle, par_count) == 40);

// Sections of an error-text module: 1 error index, 2 error pool, 3 ParID
// index, 4 ParID pool.
inline constexpr uint32_t ncETX_SECTION_ERR_INDEX = 1;
inline constexpr uint32_t ncETX_SECTION_ERR_POOL = 2;
inline constexpr uint32_t ncETX_SECTION_PAR_INDEX = 3;
inline constexpr uint32_t ncETX_SECTION_PAR_POOL = 4;
