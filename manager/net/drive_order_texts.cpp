// The neutral product data of the drives' components (see
// drive_order_texts.h).
#include "drive_order_texts.h"

#include <array>
#include <cstddef>

namespace man {

namespace {

constexpr VtrOrderTextTable make_table() {
  VtrOrderTextTable t{};
  const VtrOrderText products[] = {
      {1020, "VD1-A1020-00"},
      {1021, "VD1-A1021-00"},
      {1100, "VD1-C1100-00"},
      {4711, "VD1-P4711-01"},
      {20000, "VD1-X20000-00"},
  };
  for (uint32_t i = 0; i < ncORDER_TEXT_ENTRIES; ++i) t.entries[i].product_code = ncORDER_TEXT_NONE;
  for (const VtrOrderText& p : products) t.entries[t.count++] = p;
  return t;
}

constexpr VtrOrderTextTable kTable = make_table();

constexpr std::array<const char*, ncDRIVE_FAMILIES> kPatterns = {
    "VD1-G####-00", "VDG-G####-00", "VDM-G###-00", "VDT-G###-00"};

}  // namespace

const VtrOrderTextTable& vtr_order_text_table() { return kTable; }

const VtrOrderText* vtr_find_order_text(const VtrOrderTextTable& table, uint32_t product_code) {
  const uint32_t n = table.count < ncORDER_TEXT_ENTRIES ? table.count : ncORDER_TEXT_ENTRIES;
  uint32_t low = 0;
  uint32_t high = n;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (table.entries[mid].product_code < product_code) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low < n && table.entries[low].product_code == product_code) return &table.entries[low];
  return nullptr;
}

int vtr_drive_family(uint32_t vantor_id) {
  switch (vantor_id) {
    case 1: return 0;
    case 4: case 5: case 6: case 8: case 9: return 1;
    case 7: return 2;
    case 12: return 3;
    default: return -1;
  }
}

const char* vtr_family_pattern(int family) {
  if (family < 0 || family >= ncDRIVE_FAMILIES) return nullptr;
  return kPatterns[static_cast<size_t>(family)];
}

}  // namespace man
