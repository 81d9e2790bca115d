// Parameter lists: the records through which a function block (or an IEC
// program) hands a list of drive ParID values to the manager in one NC
// action (subject 567), and the shadows of the values the drive accepted.
//
// The list belongs to its owner for the whole command; the manager reads its
// header and entries while the command runs and writes only the outcome:
// entries transferred, the done, error and refused bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// The copy of the value a drive last accepted for one ParID role. A role
// narrower than 8 bytes uses only its first bytes: the manager copies the
// entry's value length into it, never more than the 8 value bytes of an
// entry.
struct ParShadow {
  uint8_t value[8];  // 0: little-endian, the role's width used
};
static_assert(sizeof(ParShadow) == 8);
static_assert(offsetof(ParShadow, value) == 0);

// One entry of formats 254 and 255 (20 bytes).
struct ParListEntry {
  uint16_t par_id;  // 0: 0 is not a valid ParID
  uint8_t reserved2[2];
  uint8_t value[8];    // 4: little-endian, 1 to 8 bytes used; group members one after the other
  ParShadow* shadow;   // 12: the entry's shadow, 0 for command entries
  uint8_t length;      // 16: value length in bytes (used for the shadow copy)
  uint8_t reserved17[3];
};
static_assert(sizeof(ParListEntry) == 20);
static_assert(offsetof(ParListEntry, par_id) == 0);
static_assert(offsetof(ParListEntry, value) == 4);
static_assert(offsetof(ParListEntry, shadow) == 12);
static_assert(offsetof(ParListEntry, length) == 16);

inline constexpr uint32_t ncPARLIST_MAX_ENTRIES = 134;

// The parameter list of an axis object: the 40-byte header the manager reads
// and writes, followed by the entries. Other owners may give a header alone
// with their entries elsewhere (the first-entry address).
struct ParList {
  uint32_t transferred;  // 0: entries transferred when the list has been worked through
  uint8_t done;          // 4: 1 all entries were accepted
  uint8_t reserved5;     // 5: cleared when a list is accepted
  uint8_t error;         // 6: 1 an entry failed (its error is in the object's error list)
  uint8_t refused;       // 7: 1 a stop overtook the movement list before it was sent
  uint8_t reserved8[4];
  uint32_t length;       // 12: bytes of the entry area
  void* first_entry;     // 16: the first entry
  uint8_t reserved20[12];
  uint16_t tail_count;   // 32: the last tail_count entries form the command tail (flag 0x8000)
  uint16_t flags;        // 34: ParListFlags
  uint16_t format;       // 36: ParListFormat
  uint8_t reserved38[2];
  ParListEntry entries[ncPARLIST_MAX_ENTRIES];  // 40
};
static_assert(sizeof(ParList) == 40 + 20 * ncPARLIST_MAX_ENTRIES);
static_assert(offsetof(ParList, transferred) == 0);
static_assert(offsetof(ParList, done) == 4);
static_assert(offsetof(ParList, reserved5) == 5);
static_assert(offsetof(ParList, error) == 6);
static_assert(offsetof(ParList, refused) == 7);
static_assert(offsetof(ParList, length) == 12);
static_assert(offsetof(ParList, first_entry) == 16);
static_assert(offsetof(ParList, tail_count) == 32);
static_assert(offsetof(ParList, flags) == 34);
static_assert(offsetof(ParList, format) == 36);
static_assert(offsetof(ParList, entries) == 40);

// Byte offsets of the header, for code that reads a header given by address.
inline constexpr uint32_t ncPARLIST_HEADER_SIZE = offsetof(ParList, entries);
inline constexpr uint32_t ncPARLIST_TRANSFERRED = offsetof(ParList, transferred);
inline constexpr uint32_t ncPARLIST_DONE = offsetof(ParList, done);
inline constexpr uint32_t ncPARLIST_ERROR = offsetof(ParList, error);
inline constexpr uint32_t ncPARLIST_REFUSED = offsetof(ParList, refused);
inline constexpr uint32_t ncPARLIST_LENGTH = offsetof(ParList, length);
inline constexpr uint32_t ncPARLIST_FIRST = offsetof(ParList, first_entry);
inline constexpr uint32_t ncPARLIST_TAIL_COUNT = offsetof(ParList, tail_count);
inline constexpr uint32_t ncPARLIST_FLAGS = offsetof(ParList, flags);
inline constexpr uint32_t ncPARLIST_FORMAT = offsetof(ParList, format);

enum ParListFlags : uint16_t {
  ncPARLIST_MOVEMENT = 0x4000,  // the list starts a movement
  ncPARLIST_TAIL = 0x8000,      // the last tail_count entries must be sent together
};

// Entry formats: entry size, where the ParID and the value lie.
enum ParListFormat : uint16_t {
  ncPARLIST_F_ADDRESS = 0,   // 8 bytes: u16 ParID, 2 reserved, u32 address of the value
  ncPARLIST_F_TEXT10 = 1,    // 12 bytes: u16 ParID, text of at most 9 characters and a terminator
  ncPARLIST_F_VALUE = 2,     // 12 bytes: u16 ParID, 2 reserved, value bytes
  ncPARLIST_F_TEXT14 = 3,    // 16 bytes: u16 ParID, text of at most 13 characters and a terminator
  ncPARLIST_F_ENTRY = 254,   // 20-byte ParListEntry, shadows not refreshed
  ncPARLIST_F_SHADOW = 255,  // 20-byte ParListEntry, accepted values copied into the shadows
};
