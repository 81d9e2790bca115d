// A ParID descriptor table built by hand for tests: entries {key, type,
// further} (keys ascending) padded with key 0xFFFF to a power of two above
// their count, then the groups (four member entry indices each), set into an
// NcList with its length.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/nc_list.h"

namespace fixtures {

struct ParDesc {
  uint16_t key;
  uint8_t type;
  uint8_t further;  // fixed length of types 10, 11; group number of type 12
};

inline std::vector<uint8_t> par_desc_table(const std::vector<ParDesc>& entries,
                                           const std::vector<std::array<uint16_t, 4>>& groups) {
  uint32_t count = 1;
  while (count <= entries.size()) count *= 2;
  std::vector<uint8_t> b(2 + 4 * count + 8 * groups.size(), 0);
  moviq::put_u16le(b.data(), static_cast<uint16_t>(count));
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* e = b.data() + 2 + 4 * i;
    const ParDesc d = i < entries.size() ? entries[i] : ParDesc{0xFFFF, 0, 0};
    moviq::put_u16le(e, d.key);
    e[2] = d.type;
    e[3] = d.further;
  }
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t k = 0; k < 4; ++k) {
      moviq::put_u16le(b.data() + 2 + 4 * count + 8 * g + 2 * k, groups[g][k]);
    }
  }
  return b;
}

inline void set_par_desc(NcList* list, const std::vector<uint8_t>& table) {
  list->par_desc = table.data();
  list->par_desc_length = static_cast<uint32_t>(table.size());
}

}  // namespace fixtures
