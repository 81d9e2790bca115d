/*
 * Checks the drive's ParID tables against the catalogue they have to match, and then the steps
 * that make them usable at run time. The attribute words are looked up by number; parid_tab_init
 * copies them into a table the caller owns and gives each row a default variable or, for a group,
 * its member row; parid_tab_attach then adds handlers and variables. Init has to come first, since
 * it writes the same variable fields that attach overwrites.
 */
#include "parid/drive_table.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "parid/catalogue.h"

namespace {

using parid::ParIdAttr;

void handler_a(drv::ParIdWrRec*) {}
void handler_b(drv::ParIdWrRec*) {}

// The drive's rows are exactly the catalogue's drive ParIDs: every catalogued
// drive ParID has its attribute word in its row, every other row is empty.
TEST(DriveParIdTable, RowsAreTheCataloguedDriveParIds) {
  std::set<unsigned> drive;
  std::set<unsigned> kpd;
  for (std::size_t i = 0; i < parid::count(); ++i) {
    const auto row = parid::at(i);
    if (row.kind == parid::Kind::drive) {
      drive.insert(row.number);
      EXPECT_EQ(drv::parid_attr(row.number), row.attr) << row.number;
    }
    if (row.kind == parid::Kind::kpd) {
      kpd.insert(row.number);
      EXPECT_EQ(drv::kpd_parid_attr(row.number), row.attr) << row.number;
    }
    if (row.kind == parid::Kind::fctblk) {
      // Block attributes are asked for by type and parameter, without an instance, so the number
      // is decoded first.
      const auto ref = parid::FctBlkParIdDecode(row.number);
      EXPECT_EQ(drv::fctblk_par_attr(ref.type, ref.parameter), row.attr) << row.number;
    }
  }
  const auto rows = drv::parid_attr_rows();
  for (unsigned parid = 0; parid < drv::kParIdTabSize; ++parid) {
    if (!drive.count(parid)) {
      // The reverse direction: the loop above would not notice a row that is filled though the
      // catalogue has no such drive ParID.
      EXPECT_EQ(rows[parid], 0u) << parid;
    }
  }
  for (unsigned parid = drv::kKpdFirstParId; parid < drv::kKpdFirstParId + drv::kKpdParIdTabSize; ++parid) {
    if (!kpd.count(parid)) {
      EXPECT_EQ(drv::kpd_parid_attr(static_cast<std::uint16_t>(parid)), 0u) << parid;
    }
  }
  EXPECT_EQ(drv::parid_attr(1800), 0u);       // the closing entry
  EXPECT_EQ(drv::parid_attr(3072), 0u);       // block parameters are not table rows
  EXPECT_EQ(drv::parid_attr(1438), 0u);       // a parameter of the real drives only
  EXPECT_EQ(drv::kpd_parid_attr(64199), 0u);
  EXPECT_EQ(drv::fctblk_par_attr(6, 6), 0u);  // logic has six parameters
  EXPECT_EQ(drv::fctblk_par_attr(5, 0), 0u);  // types 0..5 have no table
  EXPECT_EQ(drv::fctblk_par_attr(30, 0), 0u);
}

TEST(DriveParIdTable, AttributeBit17MarksItsFourteenParIds) {
  const std::set<unsigned> marked = {98, 100, 102, 103, 119, 120, 121, 122, 123, 124, 125, 186, 253, 255};
  for (unsigned parid = 0; parid < drv::kParIdTabSize; ++parid) {
    // Runs over the whole table, so a stray mark fails as well as a missing one.
    EXPECT_EQ((drv::parid_attr(static_cast<std::uint16_t>(parid)) & ParIdAttr::bit17) != 0, marked.count(parid) == 1)
        << parid;
  }
}

TEST(DriveParIdTable, InitFillsRowsAndPointsGroupsAtTheirRows) {
  // static keeps the large table off the stack and lets its rows start out as zero.
  static std::array<drv::ParIdTabEntry, drv::kParIdTabSize> tab;
  static std::uint32_t nil_buf;
  const auto nil = reinterpret_cast<std::uintptr_t>(&nil_buf);
  drv::parid_tab_init(tab, nil);

  EXPECT_EQ(tab[0].attr, 0u);
  // A row that is no group starts with the nil address handed to init, not with a null pointer.
  EXPECT_EQ(tab[0].variable, nil);
  EXPECT_EQ(tab[0].handler, nullptr);
  EXPECT_EQ(tab[111].attr, drv::parid_attr(111));
  EXPECT_EQ(tab[111].variable, nil);

  // A group's variable is its row of member ParIDs, ended by 0.
  const struct {
    std::uint16_t group;
    std::array<std::uint16_t, 5> members;
  } groups[] = {{115, {159, 419, 0}}, {343, {344, 346, 374, 375, 0}}, {167, {152, 156, 157, 0}}};
  for (const auto& [group, members] : groups) {
    SCOPED_TRACE(group);
    const auto* row = drv::parid_group(group);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(tab[group].variable, reinterpret_cast<std::uintptr_t>(row));
    for (std::size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(row->member[i], members[i]);
    }
  }
  EXPECT_EQ(drv::parid_group(159), nullptr);
  for (const auto& row : drv::id_grp_tab()) {
    unsigned n = 0;
    while (n < 4 && row.member[n] != 0) ++n;
    // n stops at 4 at the latest, so for a full row such as 343 this reads the fifth number.
    EXPECT_EQ(row.member[n], 0) << "a group row ends with 0";
  }
}

TEST(DriveParIdTable, AttachBindsOnlyRowsThatExist) {
  static std::array<drv::ParIdTabEntry, drv::kParIdTabSize> tab;
  static std::int32_t target_pos;
  drv::parid_tab_init(tab, 0);

  // A 0 for the variable means keep what init stored: 115 gets its handler and still points at its
  // member row.
  const drv::ParIdBinding good[] = {{115, 0, handler_a}, {159, reinterpret_cast<std::uintptr_t>(&target_pos), nullptr}};
  // Success is an empty optional; on refusal it holds the offending ParID.
  EXPECT_FALSE(drv::parid_tab_attach(tab, good).has_value());
  EXPECT_EQ(tab[115].handler, handler_a);
  EXPECT_EQ(tab[115].variable, reinterpret_cast<std::uintptr_t>(drv::parid_group(115)));  // kept
  EXPECT_EQ(tab[159].variable, reinterpret_cast<std::uintptr_t>(&target_pos));

  // ParID 1 has no row, 1438 is a real drive's parameter and 3072 a block
  // parameter: each refuses the whole registration.
  for (std::uint16_t missing : {1, 1438, 3072}) {
    SCOPED_TRACE(missing);
    const drv::ParIdBinding bad[] = {{93, 0, handler_b}, {missing, 0, handler_b}};
    EXPECT_EQ(drv::parid_tab_attach(tab, bad), missing);
    // The valid 93 comes before the missing ParID in the list, so its handler staying null shows
    // that a refusal leaves no part of the list applied.
    EXPECT_EQ(tab[93].handler, nullptr);
  }

  static std::array<drv::ParIdTabEntry, drv::kKpdParIdTabSize> kpd;
  drv::kpd_parid_tab_init(kpd, 0);
  // Rows count from 64200, so 64201 is row 1.
  EXPECT_EQ(kpd[1].attr, drv::kpd_parid_attr(64201));
  const drv::ParIdBinding kpd_good[] = {{64201, 0, handler_a}};
  EXPECT_FALSE(drv::kpd_parid_tab_attach(kpd, kpd_good).has_value());
  EXPECT_EQ(kpd[1].handler, handler_a);
  const drv::ParIdBinding kpd_bad[] = {{64210, 0, handler_a}};
  EXPECT_EQ(drv::kpd_parid_tab_attach(kpd, kpd_bad), 64210);
}

}  // namespace
