// The product data that names the drives' components: the order texts of
// the oldest drive family by product code, and one order-number pattern per
// drive family for components whose order text the drive does not give.
// The data is neutral configuration of the product data's form (listed in
// the README); only the form is fixed.
#pragma once

#include <cstdint>

namespace man {

inline constexpr uint32_t ncORDER_TEXT_ENTRIES = 128;
inline constexpr uint32_t ncORDER_TEXT_CHARS = 20;
inline constexpr uint32_t ncORDER_TEXT_NONE = 0xFFFFFFFF;  // code of the entries beyond the last

struct VtrOrderText {
  uint32_t product_code;
  char text[ncORDER_TEXT_CHARS];  // not terminated when it is 20 characters long
};
static_assert(sizeof(VtrOrderText) == 24);

// Sorted by product code; the entries beyond `count` have code 0xFFFFFFFF.
struct VtrOrderTextTable {
  uint32_t count;
  VtrOrderText entries[ncORDER_TEXT_ENTRIES];
};
static_assert(sizeof(VtrOrderTextTable) == 4 + 24 * ncORDER_TEXT_ENTRIES);

const VtrOrderTextTable& vtr_order_text_table();

// The order text of `product_code` in `table`, null when it has none.
const VtrOrderText* vtr_find_order_text(const VtrOrderTextTable& table, uint32_t product_code);

// The drive families by VANTOR ID: 0 (1), 1 (4, 5, 6, 8, 9), 2 (7), 3 (12);
// -1 for any other.
int vtr_drive_family(uint32_t vantor_id);
inline constexpr int ncDRIVE_FAMILIES = 4;

// The order-number pattern of a family: its one numeric field is the run
// of '#', filled with the number, zero-padded to the run's length.
const char* vtr_family_pattern(int family);

}  // namespace man
