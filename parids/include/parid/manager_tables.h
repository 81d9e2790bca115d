// The manager's ParID tables, generated from the catalogue: the descriptor
// table (`NcParDescTable`) and the parameter text table of the built-in
// English set, parallel to each other entry by entry.
//
// Descriptor table: u16 count (a power of two), then count entries of 4 bytes
// {u16 key, u8 type, u8 further}, keys ascending, the entries past the last
// catalogued ParID with key 0xFFFF. The type byte is the ParID's
// ParIdDataType; the further byte is the fixed length of types 10 and 11 and
// the group number of type 12 (0 otherwise). Directly behind the entries lie
// the groups, four u16 each: group g starts 8 x g bytes behind the last
// entry; each non-zero u16 is the index of a member's descriptor entry, the
// first zero ends the group.
//
// Parameter text table (the layout of an error-text module's sections): a
// 6-byte header {u16 entry count, u32 pool length}, then count index entries
// of 6 bytes {u16 key, u24 little-endian offset of the text in the pool, u8
// info-text offset (0: parameter texts have none)}, keys ascending, the last
// key 65535; then the pool of zero-terminated texts. Entry i of the text
// table has the key of descriptor entry i; every descriptor entry from the
// text table's last index on carries key 0xFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parid/generated.h"

namespace man {

struct NcParDesc {
  std::uint16_t key;
  std::uint8_t type;
  std::uint8_t further;
};
static_assert(sizeof(NcParDesc) == 4);
static_assert(offsetof(NcParDesc, key) == 0);
static_assert(offsetof(NcParDesc, type) == 2);
static_assert(offsetof(NcParDesc, further) == 3);

inline constexpr std::uint16_t kNcParDescPadKey = 0xFFFF;
inline constexpr std::size_t kNcParGroupSize = 4;

struct NcParDescTable {
  std::uint16_t count;
  NcParDesc entry[kNcParDescCount];
  std::uint16_t group[kNcParGroupCount][kNcParGroupSize];
};
static_assert(offsetof(NcParDescTable, entry) == 2);
static_assert(offsetof(NcParDescTable, group) == 2 + 4 * kNcParDescCount);
static_assert(sizeof(NcParDescTable) == 2 + 4 * kNcParDescCount + 8 * kNcParGroupCount);
static_assert((kNcParDescCount & (kNcParDescCount - 1)) == 0, "the descriptor search needs a power-of-two count");
static_assert(kNcParDescCount >= kNcParTextCount);

// Header and index entry of a text table; multi-byte fields are little-endian
// and unaligned, so they are kept as bytes.
struct NcEtxHeader {
  std::uint8_t count[2];
  std::uint8_t pool_length[4];
};
struct NcEtxEntry {
  std::uint8_t key[2];
  std::uint8_t text_offset[3];
  std::uint8_t info_offset;
};
static_assert(sizeof(NcEtxHeader) == 6);
static_assert(sizeof(NcEtxEntry) == 6);
static_assert(offsetof(NcEtxEntry, text_offset) == 2);
static_assert(offsetof(NcEtxEntry, info_offset) == 5);

struct NcParTextTable {
  NcEtxHeader header;
  NcEtxEntry entry[kNcParTextCount];
  char pool[kNcParTextPoolLength];
};
static_assert(offsetof(NcParTextTable, entry) == 6);
static_assert(offsetof(NcParTextTable, pool) == 6 + 6 * kNcParTextCount);
static_assert(sizeof(NcParTextTable) == 6 + 6 * kNcParTextCount + kNcParTextPoolLength);

extern const NcParDescTable kNcParDescTable;
extern const NcParTextTable kNcParTextTable;

}  // namespace man
