/*
 * Checks the manager's two constant tables, descriptors and texts, against the catalogue. All
 * three share one index: catalogue row i is descriptor i and text i, so a single search in the
 * descriptors also finds the text. Group members are stored as descriptor indexes too, so a ParID
 * inserted before them shifts their values. manager_search repeats the lookup that depends on the
 * table's power-of-two size, rising keys and padding.
 */
#include "parid/manager_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "parid/catalogue.h"

namespace {

const man::NcParDescTable& desc = man::kNcParDescTable;
const man::NcParTextTable& texts = man::kNcParTextTable;

// Reads n bytes stored lowest first, starting from the top one: 0x73 0x00 gives 115.
unsigned le(const std::uint8_t* p, int n) {
  unsigned v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The search the manager runs over the descriptor table: halve the step from
// count / 2, probing entry step - 1 first. Returns the entry index or -1.
int manager_search(std::uint16_t key) {
  // With count 8 the probe starts at 3, moves by 2 to 1 or 5, and then by 1 to 0, 2, 4 or 6. A
  // power of two thus keeps the probe inside the table, and the last entry is never reached, so a
  // real ParID there would not be found.
  unsigned step = desc.count / 2;
  if (step == 0) return -1;
  unsigned probe = step - 1;
  while (desc.entry[probe].key != key) {
    step /= 2;
    if (step == 0) return -1;
    probe = key < desc.entry[probe].key ? probe - step : probe + step;
  }
  return static_cast<int>(probe);
}

std::string_view text_at(unsigned index) {
  // The view ends at the first NUL, so each text in the pool must be terminated.
  const unsigned offset = le(texts.entry[index].text_offset, 3);
  return std::string_view(&texts.pool[offset]);
}

TEST(ManagerParIdTables, DescriptorTableHasTheSearchableLayout) {
  const std::size_t n = le(texts.header.count, 2);
  ASSERT_EQ(n, man::kNcParTextCount);
  ASSERT_EQ(n, parid::count() + 1);
  EXPECT_EQ(desc.count, man::kNcParDescCount);
  EXPECT_EQ(desc.count & (desc.count - 1), 0u);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (i > 0) {
      EXPECT_LT(desc.entry[i - 1].key, desc.entry[i].key);
    }
  }
  // Starts at n - 1 because the last text key has no descriptor. Padding has to sort above the
  // real keys, or a probe that lands in it would steer the search the wrong way.
  for (std::size_t i = n - 1; i < desc.count; ++i) {
    EXPECT_EQ(desc.entry[i].key, man::kNcParDescPadKey) << i;
  }
}

TEST(ManagerParIdTables, EveryParIdHasItsDescriptorAndText) {
  for (std::size_t i = 0; i < parid::count(); ++i) {
    const auto row = parid::at(i);
    SCOPED_TRACE(row.number);
    const int index = manager_search(row.number);
    ASSERT_EQ(index, static_cast<int>(i));
    const auto& d = desc.entry[index];
    EXPECT_EQ(d.type, static_cast<unsigned>(row.type));
    if (row.type == parid::ParIdDataType::bytes || row.type == parid::ParIdDataType::segment) {
      // The meaning of further depends on the type: the length here, the group's row number for a
      // group, otherwise 0.
      EXPECT_EQ(d.further, row.length);
    } else if (row.type != parid::ParIdDataType::group) {
      EXPECT_EQ(d.further, 0);
    }
    EXPECT_EQ(le(texts.entry[index].key, 2), row.number);
    EXPECT_EQ(texts.entry[index].info_offset, 0);
    EXPECT_EQ(text_at(static_cast<unsigned>(index)), row.text);
  }
  EXPECT_EQ(manager_search(1799), -1);
  EXPECT_EQ(manager_search(3073), -1);  // an instance other than 0 is normalised by the manager first
}

TEST(ManagerParIdTables, TextTableEndsWithTheErrorResponseKey) {
  const unsigned last = man::kNcParTextCount - 1;
  EXPECT_EQ(le(texts.entry[last].key, 2), 65535u);
  EXPECT_EQ(text_at(last), "Messages: Error response");
  const unsigned pool_length = le(texts.header.pool_length, 4);
  EXPECT_EQ(pool_length, man::kNcParTextPoolLength);
  EXPECT_EQ(texts.pool[pool_length - 1], '\0');
  EXPECT_EQ(le(texts.entry[last].text_offset, 3) + std::strlen("Messages: Error response") + 1, pool_length);
}

TEST(ManagerParIdTables, GroupsNameTheirMembersByDescriptorIndex) {
  std::size_t groups = 0;
  for (std::size_t i = 0; i < parid::count(); ++i) {
    const auto row = parid::at(i);
    if (row.type != parid::ParIdDataType::group) continue;
    SCOPED_TRACE(row.number);
    const unsigned g = desc.entry[i].further;
    ASSERT_LT(g, man::kNcParGroupCount);
    for (std::size_t k = 0; k < man::kNcParGroupSize; ++k) {
      const std::uint16_t index = desc.group[g][k];
      if (k < row.members.size()) {
        // Index 0 marks an empty slot, so the first descriptor can never be a member; the
        // catalogue reader refuses a group that names the first ParID.
        ASSERT_NE(index, 0);
        EXPECT_EQ(desc.entry[index].key, row.members[k]);
      } else {
        EXPECT_EQ(index, 0);
      }
    }
    ++groups;
  }
  EXPECT_EQ(groups, man::kNcParGroupCount);
  // 115 = {159 target position, 419 mode}: an i32 and a u16, 6 bytes.
  const unsigned g115 = desc.entry[manager_search(115)].further;
  EXPECT_EQ(desc.entry[desc.group[g115][0]].key, 159);
  EXPECT_EQ(desc.entry[desc.group[g115][0]].type, 4);
  EXPECT_EQ(desc.entry[desc.group[g115][1]].key, 419);
  EXPECT_EQ(desc.entry[desc.group[g115][1]].type, 6);
}

}  // namespace
