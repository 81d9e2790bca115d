// The ParID catalogue as the code sees it: data type, length, attributes,
// name, text, owner and group members of every drive parameter that the
// manager or the drive firmware knows, generated from parids/parids.txt.
//
// Kinds of ParIDs:
// - drive rows (0..1799): the drive firmware's ParID table;
// - function-block parameters (3072..63487): catalogued once, as instance 0;
//   every instance of a parameter shares that entry (`lookup` finds it);
// - drive-over-I/O rows (64200..64250): the second table of the
//   drive-over-I/O build;
// - network parameters: parameters of the real drives that only the manager
//   reads or writes; the simulated drive has no row for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "parid/generated.h"

namespace parid {

// The data type code of a ParID.
enum class ParIdDataType : std::uint8_t {
  none = 0,         // pure command, no data
  byte = 1,         // one byte
  sbyte = 2,        // signed byte
  i16 = 3,
  i32 = 4,
  u8 = 5,
  u16 = 6,
  u32 = 7,
  f32 = 8,
  date_time = 9,    // packed date and time, 5 bytes
  bytes = 10,       // fixed-length byte string (length in the attribute word)
  segment = 11,     // data-block segment (length in the attribute word)
  group = 12,       // ParID group: its members in order
  data_block = 13,  // data block: the value is the u32 total length
  data_block_14 = 14,
  unconvertible_15 = 15,
  unconvertible_16 = 16,
  eight_bytes = 17,
};

// The attribute word of a ParID: bit layout of the drive's ParID table.
struct ParIdAttr {
  static constexpr std::uint32_t readable = 1u << 0;
  static constexpr std::uint32_t writable = 1u << 1;
  static constexpr unsigned type_shift = 2;           // bits 2-7: ParIdDataType
  static constexpr std::uint32_t type_mask = 0x3Fu << type_shift;
  static constexpr unsigned length_shift = 8;         // bits 8-13: fixed length of types 10, 11
  static constexpr std::uint32_t length_mask = 0x3Fu << length_shift;
  static constexpr std::uint32_t read_handler = 1u << 14;  // handler also runs before a read
  static constexpr std::uint32_t write_on = 1u << 15;      // writable while the controller is on
  static constexpr std::uint32_t cyclic = 1u << 16;        // cyclically writable
  static constexpr std::uint32_t bit17 = 1u << 17;         // kept in the table, not evaluated
  static constexpr std::uint32_t pos_pair = 1u << 18;      // i32 whole part, f32 fraction behind it
  static constexpr std::uint32_t axis_rel = 1u << 19;      // variable address is an axis-record offset

  static constexpr ParIdDataType type(std::uint32_t attr) {
    return static_cast<ParIdDataType>((attr & type_mask) >> type_shift);
  }
  static constexpr unsigned fixed_length(std::uint32_t attr) { return (attr & length_mask) >> length_shift; }
};

enum class Kind : std::uint8_t { drive = 0, fctblk = 1, kpd = 2, network = 3 };

struct ParIdInfo {
  std::uint16_t number;        // the catalogued ParID (instance 0 for a block parameter)
  Kind kind;
  ParIdDataType type;
  std::uint8_t length;         // bytes of the value in one message
  std::uint32_t attr;          // ParIdAttr word
  std::string_view name;       // lower_snake_case, as in parid::id
  std::string_view text;       // the manager's parameter text
  std::string_view owner;      // code module that owns it, e.g. "drive/motion"
  std::span<const std::uint16_t> members;  // group members in order (type 12)
};

// Value width in bytes of a scalar type in a message (types 1..8: 1, 1, 2,
// 4, 1, 2, 4, 4; type 17: 8); 0 for the others.
constexpr unsigned scalar_width(ParIdDataType type) {
  switch (type) {
    case ParIdDataType::byte: case ParIdDataType::sbyte: case ParIdDataType::u8: return 1;
    case ParIdDataType::i16: case ParIdDataType::u16: return 2;
    case ParIdDataType::i32: case ParIdDataType::u32: case ParIdDataType::f32: return 4;
    case ParIdDataType::eight_bytes: return 8;
    default: return 0;
  }
}

// Number of catalogued ParIDs and the i-th of them, ascending by number.
std::size_t count();
ParIdInfo at(std::size_t index);

// The catalogue entry of exactly this number, if any.
std::optional<ParIdInfo> find(std::uint16_t parid);

// As `find`, but a ParID of any instance of a function-block parameter finds
// the parameter's entry (the entry of instance 0).
std::optional<ParIdInfo> lookup(std::uint16_t parid);

// The ParID of a catalogued name.
std::optional<std::uint16_t> by_name(std::string_view name);

// Members of a group ParID in order; empty for any other ParID.
std::span<const std::uint16_t> members(std::uint16_t parid);

// Drive function-block parameters.
inline constexpr unsigned kFctBlkTypeCount = 30;      // types 0..29; 0..5 have no table
inline constexpr unsigned kFctBlkInstances = 16;
inline constexpr std::uint16_t kFctBlkFirstParId = 3072;   // type 6, parameter 0, instance 0
inline constexpr std::uint16_t kFctBlkLastParId = 63487;   // 0xF7FF
inline constexpr std::uint16_t kFctBlkUpperBank = 0x7800;  // added for instances 8..15

// ParID of parameter `parameter` of instance `instance` of block type `type`:
// type x 512 + parameter x 8 + instance, instances 8..15 lie 0x7800 higher.
constexpr std::uint16_t FctBlkParId(unsigned type, unsigned parameter, unsigned instance) {
  const unsigned base = type * 512u + parameter * 8u + (instance & 7u);
  return static_cast<std::uint16_t>(instance >= 8 ? base + kFctBlkUpperBank : base);
}

struct FctBlkRef {
  bool valid;               // a catalogued block type and a parameter inside it
  std::uint8_t type;
  std::uint8_t parameter;
  std::uint8_t instance;    // 0..15
};

// Decodes a function-block parameter's ParID; `valid` is false for a number
// outside 3072..63487, a type without a parameter table, or a parameter
// number not below the type's parameter count.
FctBlkRef FctBlkParIdDecode(std::uint16_t parid);

// Parameter count, name and text prefix of a block type (0 and empty for a
// type without a table).
unsigned fctblk_parameter_count(unsigned type);
std::string_view fctblk_type_name(unsigned type);
std::string_view fctblk_text_prefix(unsigned type);

}  // namespace parid
