// The tables that the generator writes from the catalogue (parid_tables.cpp),
// as the library's sources see them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parid/catalogue.h"
#include "parid/drive_table.h"

namespace parid::detail {

inline constexpr std::uint8_t kNoGroup = 0xFF;

struct Row {
  std::uint16_t number;
  Kind kind;
  ParIdDataType type;
  std::uint8_t length;
  std::uint8_t group;   // index into kGroups, kNoGroup for a ParID that is no group
  std::uint16_t owner;  // index into kOwners
  std::uint32_t attr;   // ParIdAttr word
  const char* name;
  const char* text;
};

struct Group {
  std::uint16_t parid;
  std::uint8_t count;
  std::uint16_t member[4];
};

struct FctBlkTypeRow {
  std::uint16_t first;       // index of parameter 0 in kFctBlkParAttr
  std::uint8_t parameters;   // 0 for a type without a table
  const char* name;
  const char* prefix;
};

extern const Row kRows[kRowCount];               // ascending by number
extern const Group kGroups[kGroupCount];         // ascending by group ParID
extern const char* const kOwners[kOwnerCount];
extern const FctBlkTypeRow kFctBlkTypes[kFctBlkTypeCount];
extern const std::uint32_t kFctBlkParAttr[kFctBlkParCount];
extern const std::uint32_t kParIdAttrRows[drv::kParIdTabSize];
extern const std::uint32_t kKpdParIdAttrRows[drv::kKpdParIdTabSize];
extern const drv::ParIdGroup kIdGrpTab[kGroupCount];

}  // namespace parid::detail
