/*
 * Checks the catalogue's lookup functions against literal expectations, and then every row against
 * the rules that tie its fields together. find() takes only the number under which a row is
 * stored, whereas lookup() also maps a block ParID of another instance to its instance 0 row; at()
 * walks the rows in ascending number order. The row check uses FctBlkParIdDecode to count the
 * parameters of each block type, so it leans on the encoding that the round-trip test pins down.
 * The tests share constant data only and can run in any order.
 */
#include "parid/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using parid::Kind;
using parid::ParIdAttr;
using parid::ParIdDataType;

constexpr std::uint32_t R = ParIdAttr::readable;
constexpr std::uint32_t W = ParIdAttr::writable;
constexpr std::uint32_t ON = ParIdAttr::write_on;
constexpr std::uint32_t CYC = ParIdAttr::cyclic;
constexpr std::uint32_t PAIR = ParIdAttr::pos_pair;
constexpr std::uint32_t AXIS = ParIdAttr::axis_rel;
constexpr std::uint32_t RDH = ParIdAttr::read_handler;
constexpr std::uint32_t FLAG_BITS = ~(ParIdAttr::type_mask | ParIdAttr::length_mask);

struct Known {
  std::uint16_t parid;
  Kind kind;
  ParIdDataType type;
  // In bytes. A group counts its members: 115 has 6, from the i32 159 (4) and the u16 419 (2).
  unsigned length;
  std::uint32_t flags;  // the attribute word without type and length
  const char* owner;
  const char* text;
};

// A cross-section of the catalogue: commands, groups, segments, data blocks,
// texts, position pairs, function-block and drive-over-I/O parameters, and a
// parameter of the real drives only.
const Known kKnown[] = {
    {115, Kind::drive, ParIdDataType::group, 6, W | ON | CYC, "drive/motion",
     "Basis movements: Start movement with absolute target position"},
    {183, Kind::drive, ParIdDataType::group, 6, R | RDH, "drive/runtime", "Messages: Error record from drive"},
    {159, Kind::drive, ParIdDataType::i32, 4, R | AXIS, "drive/motion", "Basis movements: Target position"},
    {191, Kind::drive, ParIdDataType::none, 0, W | ON | CYC, "drive/motion", "Basis movements: Halt"},
    {1060, Kind::drive, ParIdDataType::segment, 6, R, "drive/runtime", "Data block transfer: Read data block segment"},
    {1070, Kind::drive, ParIdDataType::segment, 6, W | ON | CYC, "drive/runtime",
     "Data block transfer: Write data block segment"},
    {500, Kind::drive, ParIdDataType::data_block, 4, R | W | ON | AXIS | RDH, "drive/motion", "Cam automat: Cam polynomial data"},
    {1100, Kind::drive, ParIdDataType::data_block, 4, R | RDH, "drive/runtime", "Trace: Data"},
    {40, Kind::drive, ParIdDataType::bytes, 32, R | W | AXIS, "drive/control", "Motor: Order text"},
    {111, Kind::drive, ParIdDataType::i32, 4, R | PAIR | AXIS, "drive/motion",
     "CTRL Position controller: Actual position"},
    {130, Kind::drive, ParIdDataType::f32, 4, R | AXIS, "drive/motion",
     "CTRL Position controller: Actual position fractional part"},
    {93, Kind::drive, ParIdDataType::u16, 2, W | ON | CYC, "drive/motion", "CTRL Controller: Command"},
    {119, Kind::drive, ParIdDataType::f32, 4, R | W | ON | ParIdAttr::bit17 | AXIS, "drive/motion",
     "Limit values: Maximum speed in positive direction"},
    {1052, Kind::drive, ParIdDataType::u16, 2, R | AXIS, "drive/runtime", "System administration: Boot State"},
    {12808, Kind::fctblk, ParIdDataType::u32, 4, R | W | ON | CYC, "drive/runtime", "FB BIT: Operand a1"},
    {3608, Kind::fctblk, ParIdDataType::i32, 4, R | ON | CYC | PAIR, "drive/runtime", "FB ARITH: Result value I4"},
    {10256, Kind::fctblk, ParIdDataType::data_block, 4, R | W | ON | CYC | RDH, "drive/runtime", "FB EPROM: Data block"},
    {64201, Kind::kpd, ParIdDataType::f32, 4, R | W | ON | CYC | AXIS, "kpd",
     "Servo drive adjustment: Velocity at maximum output value"},
    {1011, Kind::network, ParIdDataType::date_time, 5, R, "manager/net", "System administration: Module: Date and time"},
    {1438, Kind::network, ParIdDataType::data_block, 4, R, "manager/net",
     "System administration: VANTOR identification data"},
};

TEST(ParIdCatalogue, KnownParIdsHaveTheirTypeLengthAndAttributes) {
  for (const auto& k : kKnown) {
    SCOPED_TRACE(k.parid);
    const auto info = parid::find(k.parid);
    // An empty optional must end the test here, because the lines below dereference it.
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, k.kind);
    EXPECT_EQ(info->type, k.type);
    EXPECT_EQ(info->length, k.length);
    EXPECT_EQ(ParIdAttr::type(info->attr), k.type);
    EXPECT_EQ(info->attr & FLAG_BITS, k.flags);
    EXPECT_EQ(info->owner, k.owner);
    EXPECT_EQ(info->text, k.text);
  }
}

// Order counts, and it is not always ascending: 432 lists 501 before 500, and 544 lists 751 before
// 750.
TEST(ParIdCatalogue, GroupsListTheirMembersInOrder) {
  const std::map<std::uint16_t, std::vector<std::uint16_t>> groups = {
      {115, {159, 419}},          {116, {117, 118}},      {167, {152, 156, 157}},
      {183, {180, 181}},          {343, {344, 346, 374, 375}}, {432, {501, 500}},
      {544, {751, 750}},          {593, {591, 592}},      {632, {630, 631}},
      {1414, {152, 156, 157}},
  };
  for (const auto& [parid, expected] : groups) {
    SCOPED_TRACE(parid);
    const auto m = parid::members(parid);
    EXPECT_EQ(std::vector<std::uint16_t>(m.begin(), m.end()), expected);
  }
  // A ParID that is no group and a number that is no ParID both give an empty list, so an empty
  // result does not tell the two apart.
  EXPECT_TRUE(parid::members(159).empty());
  EXPECT_TRUE(parid::members(0).empty());
}

TEST(ParIdCatalogue, UnknownNumbersAreRefused) {
  // Undefined drive rows, the closing row, an unused drive-over-I/O slot, the
  // manager's closing text key, block ParIDs of no type and of a parameter
  // beyond the type's count.
  for (std::uint16_t parid : {0, 1799, 1800, 2048, 15360, 33791, 64200, 64210, 65535}) {
    SCOPED_TRACE(parid);
    EXPECT_FALSE(parid::find(parid).has_value());
    EXPECT_FALSE(parid::lookup(parid).has_value());
  }
  // The number is 13 x 512 + 6 x 8 = 6704, well formed but one parameter past the last.
  EXPECT_FALSE(parid::lookup(parid::FctBlkParId(13, 6, 0)).has_value());  // cmp has parameters 0..5
  EXPECT_FALSE(parid::by_name("no_such_parameter").has_value());
}

TEST(ParIdCatalogue, AnyInstanceOfABlockParameterFindsItsEntry) {
  // Instance 9 of "FB CMP: window" (type 13, parameter 2) and instance 3 of
  // "FB LOGIC: Mode".
  const struct {
    std::uint16_t parid;
    // Number of the instance 0 row. In the first case instance 9 gives 13 x 512 + 2 x 8 + 1 +
    // 0x7800 = 37393, and the row is 13 x 512 + 2 x 8 = 6672.
    std::uint16_t entry;
  } cases[] = {{parid::FctBlkParId(13, 2, 9), 6672}, {parid::FctBlkParId(6, 0, 3), 3072},
               {parid::FctBlkParId(29, 10, 15), 14928}, {parid::FctBlkParId(20, 2, 0), 10256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parid);
    // Unless the case is already instance 0, as the last one is, find() must miss the number: only
    // lookup() normalises the instance.
    EXPECT_FALSE(c.parid != c.entry && parid::find(c.parid).has_value());
    const auto info = parid::lookup(c.parid);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->number, c.entry);
  }
}

// Instances 0..7 are type x 512 + parameter x 8 + instance. Instances 8..15 form a second bank
// that repeats the first 0x7800 higher: type 6, instance 8 is 3072 + 0x7800 = 0x8400, and type 29,
// parameter 10, instance 15 is 14848 + 80 + 7 + 0x7800.
TEST(ParIdCatalogue, FctBlkParIdEncodesAndDecodes) {
  const struct {
    unsigned type, parameter, instance;
    std::uint16_t parid;
  } cases[] = {
      {6, 0, 0, 3072},  {13, 0, 3, 6659},  {13, 1, 3, 6667}, {6, 0, 8, 0x8400},
      {13, 0, 8, 0x8400 + 13 * 512 - 3072}, {29, 10, 7, 14935}, {29, 10, 15, 14935 + 0x7800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parid);
    EXPECT_EQ(parid::FctBlkParId(c.type, c.parameter, c.instance), c.parid);
    const auto ref = parid::FctBlkParIdDecode(c.parid);
    EXPECT_TRUE(ref.valid);
    EXPECT_EQ(ref.type, c.type);
    EXPECT_EQ(ref.parameter, c.parameter);
    EXPECT_EQ(ref.instance, c.instance);
  }
  // Every parameter of every type, in both banks, round-trips.
  for (unsigned type = 0; type < parid::kFctBlkTypeCount; ++type) {
    // A type without parameters, such as 0..5, skips this loop, so only numbers of existing
    // parameters are encoded.
    for (unsigned p = 0; p < parid::fctblk_parameter_count(type); ++p) {
      for (unsigned inst = 0; inst < parid::kFctBlkInstances; ++inst) {
        const auto ref = parid::FctBlkParIdDecode(parid::FctBlkParId(type, p, inst));
        ASSERT_TRUE(ref.valid);
        ASSERT_EQ(ref.type, type);
        ASSERT_EQ(ref.parameter, p);
        ASSERT_EQ(ref.instance, inst);
      }
    }
  }
  // The edges of the banks are among these: 3071 lies just below type 6, 15360 = 30 x 512 just
  // above type 29, and 33791 = 0x8400 - 1 just below the second bank.
  for (std::uint16_t bad : {0, 1799, 2048, 3071, 15360, 33791, 0xF800, 64201}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parid::FctBlkParIdDecode(bad).valid);
  }
}

TEST(ParIdCatalogue, BlockTypesHaveTheirParameterCounts) {
  const std::map<unsigned, std::pair<unsigned, std::string>> types = {
      {6, {6, "logic"}},   {7, {8, "arith"}},   {8, {16, "var"}},    {9, {5, "evwr"}},    {10, {19, "mpgen"}},
      {11, {56, "dio"}},   {12, {34, "aio"}},   {13, {6, "cmp"}},    {14, {5, "delay"}},  {15, {11, "pid"}},
      {16, {26, "curve"}}, {17, {8, "ipl"}},    {18, {17, "varith"}}, {19, {19, "latch"}}, {20, {10, "eprom"}},
      {21, {19, "camcon"}}, {22, {25, "mux"}},  {23, {11, "fifo"}},  {24, {7, "minmax"}}, {25, {35, "bit"}},
      {26, {39, "ctrl"}},  {27, {11, "count"}}, {28, {21, "dynsys"}}, {29, {11, "filter"}},
  };
  // Walks the type numbers rather than the map, so a type that gains parameters without being
  // listed here fails too.
  for (unsigned type = 0; type < parid::kFctBlkTypeCount; ++type) {
    SCOPED_TRACE(type);
    const auto it = types.find(type);
    EXPECT_EQ(parid::fctblk_parameter_count(type), it == types.end() ? 0u : it->second.first);
    EXPECT_EQ(parid::fctblk_type_name(type), it == types.end() ? "" : it->second.second);
  }
  EXPECT_EQ(parid::fctblk_text_prefix(16), "FB CURVE:");
}

// Every row is sound: the attribute word carries the row's type, the length
// fits the type, groups are made of existing non-group members whose lengths
// add up, and every number lies where its kind says.
TEST(ParIdCatalogue, EveryRowIsConsistent) {
  std::set<std::string_view> names;
  std::uint16_t previous = 0;
  std::map<unsigned, unsigned> block_parameters;
  for (std::size_t i = 0; i < parid::count(); ++i) {
    const auto row = parid::at(i);
    SCOPED_TRACE(row.number);
    // Strictly ascending also rules out duplicates. The manager's descriptor table is expected in
    // this same order, with row i at index i.
    if (i > 0) {
      EXPECT_LT(previous, row.number);
    }
    previous = row.number;
    EXPECT_EQ(ParIdAttr::type(row.attr), row.type);
    EXPECT_TRUE(names.insert(row.name).second);
    // by_name returns an optional, and an empty one never equals a number, so a name that is not
    // found fails here.
    EXPECT_EQ(parid::by_name(row.name), row.number);
    EXPECT_FALSE(row.text.empty());
    EXPECT_FALSE(row.owner.empty());

    // Used by the default case alone, which also takes type none: ParID 191 has length 0, so the
    // width for none must be 0.
    const unsigned width = parid::scalar_width(row.type);
    switch (row.type) {
      case ParIdDataType::bytes:
      case ParIdDataType::segment:
        EXPECT_GE(row.length, 1u);
        // These two types carry their length in the attribute word as well, and both copies must
        // agree; for groups and scalars that field is 0.
        EXPECT_EQ(ParIdAttr::fixed_length(row.attr), row.length);
        break;
      case ParIdDataType::group: {
        ASSERT_FALSE(row.members.empty());
        // The drive stores a group as a row of member numbers closed by a 0 in the fifth place at
        // the latest, which leaves room for four.
        EXPECT_LE(row.members.size(), 4u);
        unsigned sum = 0;
        for (auto m : row.members) {
          const auto member = parid::find(m);
          ASSERT_TRUE(member.has_value()) << "member " << m;
          EXPECT_NE(member->type, ParIdDataType::group);
          EXPECT_EQ(member->kind, row.kind);
          sum += member->length;
        }
        EXPECT_EQ(row.length, sum);
        EXPECT_EQ(ParIdAttr::fixed_length(row.attr), 0u);
        break;
      }
      case ParIdDataType::date_time: EXPECT_EQ(row.length, 5u); break;
      case ParIdDataType::data_block:
      case ParIdDataType::data_block_14: EXPECT_EQ(row.length, 4u); break;
      default:
        EXPECT_EQ(row.length, width);
        EXPECT_EQ(ParIdAttr::fixed_length(row.attr), 0u);
        break;
    }
    if (row.type != ParIdDataType::group) {
      EXPECT_TRUE(row.members.empty());
    }
    // The flag sits on the whole part of a position pair: 111 is the i32 with the flag, and its
    // fractional part 130 is an f32 without it.
    if (row.attr & ParIdAttr::pos_pair) {
      EXPECT_EQ(row.type, ParIdDataType::i32);
    }

    switch (row.kind) {
      case Kind::drive:
      // Drive and network rows share this range, so the number alone does not tell which of the
      // two a ParID is.
      case Kind::network: EXPECT_LT(row.number, 1800); break;
      case Kind::kpd:
        EXPECT_GE(row.number, 64200);
        EXPECT_LE(row.number, 64250);
        break;
      case Kind::fctblk: {
        const auto ref = parid::FctBlkParIdDecode(row.number);
        EXPECT_TRUE(ref.valid);
        EXPECT_EQ(ref.instance, 0);
        // Writable-while-on and cyclic are required even where the plain write flag is absent, as
        // in the result value 3608.
        EXPECT_EQ(row.attr & (ON | CYC), ON | CYC);
        EXPECT_EQ(row.attr & AXIS, 0u);
        // Numbers are unique and have to be instance 0, so each row counts a different parameter.
        ++block_parameters[ref.type];
        break;
      }
    }
  }
  for (unsigned type = 0; type < parid::kFctBlkTypeCount; ++type) {
    // operator[] adds a 0 for a type that had no rows, which is the count expected of types 0..5.
    EXPECT_EQ(block_parameters[type], parid::fctblk_parameter_count(type)) << "type " << type;
  }
}

// Three routes to one ParID have to agree: the constant, the literal number and the lookup by
// name.
TEST(ParIdCatalogue, NamedConstantsAreTheCataloguedNumbers) {
  EXPECT_EQ(parid::id::basis_start_absolute, 115);
  EXPECT_EQ(parid::id::msg_error_record, 183);
  EXPECT_EQ(parid::by_name("basis_start_absolute"), 115);
  EXPECT_EQ(parid::find(parid::id::camaut_cam_poly_data)->type, ParIdDataType::data_block);
}

}  // namespace
