/*
 * Answers queries about ParIDs from constant generated tables, by number, position or name.
 * Queries by number use a binary search over rows sorted ascending, and a hit becomes a value
 * whose strings and member list still point into those tables. Function-block numbers are first
 * decoded and mapped to instance 0 by `lookup`, while `find` and `members` take the number as it
 * is.
 */
#include "parid/catalogue.h"

#include <algorithm>

#include "tables.h"

namespace parid {
namespace {

ParIdInfo info(const detail::Row& row) {
  std::span<const std::uint16_t> members;
  if (row.group != detail::kNoGroup) {
    const auto& g = detail::kGroups[row.group];
    members = std::span<const std::uint16_t>(g.member, g.count);
  }
  return ParIdInfo{row.number, row.kind, row.type, row.length, row.attr,
                   row.name, row.text, detail::kOwners[row.owner], members};
}

const detail::Row* find_row(std::uint16_t parid) {
  const auto* first = std::begin(detail::kRows);
  const auto* last = std::end(detail::kRows);
  const auto* it = std::lower_bound(first, last, parid,
                                    [](const detail::Row& r, std::uint16_t n) { return r.number < n; });
  return it != last && it->number == parid ? it : nullptr;
}

}  // namespace

std::size_t count() { return detail::kRowCount; }

// The index is not range-checked; it must be below count().
ParIdInfo at(std::size_t index) { return info(detail::kRows[index]); }

std::optional<ParIdInfo> find(std::uint16_t parid) {
  if (const auto* row = find_row(parid)) return info(*row);
  return std::nullopt;
}

std::optional<ParIdInfo> lookup(std::uint16_t parid) {
  const auto ref = FctBlkParIdDecode(parid);
  if (ref.valid) return find(FctBlkParId(ref.type, ref.parameter, 0));
  return find(parid);
}

// Rows are sorted by number, not by name, so this scans them in order and the first match wins.
std::optional<std::uint16_t> by_name(std::string_view name) {
  for (const auto& row : detail::kRows) {
    if (name == row.name) return row.number;
  }
  return std::nullopt;
}

std::span<const std::uint16_t> members(std::uint16_t parid) {
  const auto* row = find_row(parid);
  return row ? info(*row).members : std::span<const std::uint16_t>{};
}

FctBlkRef FctBlkParIdDecode(std::uint16_t parid) {
  FctBlkRef ref{false, 0, 0, 0};
  if (parid < kFctBlkFirstParId || parid > kFctBlkLastParId) return ref;
  // The upper bank leaves the low nine bits unchanged, so only the type needs it subtracted.
  // Example: 33809 gives n = 3089, hence type 6, parameter 2 and instance 1 + 8 = 9.
  const bool upper = parid >= kFctBlkFirstParId + kFctBlkUpperBank;
  const unsigned n = upper ? parid - kFctBlkUpperBank : parid;
  ref.type = static_cast<std::uint8_t>(n >> 9);
  ref.parameter = static_cast<std::uint8_t>((parid >> 3) & 63u);
  ref.instance = static_cast<std::uint8_t>((parid & 7u) + (upper ? 8u : 0u));
  // The type test must come first because it guards the table index: 15360 decodes to type 30. The
  // other fields stay filled even when `valid` is false.
  ref.valid = ref.type < kFctBlkTypeCount && ref.parameter < detail::kFctBlkTypes[ref.type].parameters;
  return ref;
}

unsigned fctblk_parameter_count(unsigned type) {
  return type < kFctBlkTypeCount ? detail::kFctBlkTypes[type].parameters : 0;
}

std::string_view fctblk_type_name(unsigned type) {
  return type < kFctBlkTypeCount ? detail::kFctBlkTypes[type].name : "";
}

std::string_view fctblk_text_prefix(unsigned type) {
  return type < kFctBlkTypeCount ? detail::kFctBlkTypes[type].prefix : "";
}

}  // namespace parid
