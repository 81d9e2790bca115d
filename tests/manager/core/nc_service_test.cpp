// The ParID service command against a scripted drive: reads and writes as
// value and as text, data blocks in 6-byte segments for values over 6
// bytes, and the refusals (ParID 0, reserved ParIDs, no data address, texts
// that do not convert, drive error answers).
#include "nc_service.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "nc_command.h"
#include "nc_list_fixture.h"
#include "nc_parval.h"
#include "par_desc_fixture.h"
#include "scripted_drive.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::DriveAnswer;
using fixtures::ParDesc;
using fixtures::ScriptedDrive;

constexpr uint16_t kU16 = 106;
constexpr uint16_t kF32 = 108;
constexpr uint16_t kBytes12 = 112;
constexpr uint16_t kBytes13 = 119;
constexpr uint16_t kRead = 265 | man::ncSVC_LIBRARY_BIT;  // as the dispatcher queues reads
constexpr uint16_t kWrite = 264;

class ParIdService : public ::testing::Test {
 protected:
  ParIdService() {
    module()->cycle_time_us = 1000;
    module()->timeout_us = 4000;
    table_ = fixtures::par_desc_table(
        {{kU16, 6, 0}, {kF32, 8, 0}, {kBytes12, 10, 12}, {kBytes13, 11, 13}, {0x0C00, 6, 0}}, {});
    fixtures::set_par_desc(fx_.list(), table_);
  }
  NcModRecord* module() { return fx_.module(0); }
  NcObjRecord* object() { return fx_.object(0, ncAXIS, 0); }
  NcRequestRecord& request() { return fx_.axis(0, ncAXIS, 0)->request; }

  // Queues the command with the request the caller set, latched as the
  // dispatcher latches it, and runs it to its end.
  int run(uint16_t command, uint16_t action) {
    NcObjRecord* o = object();
    request().status = 0xFFFE;
    std::memcpy(o->request_copy, &request(), sizeof(NcRequestRecord));
    o->cmd = {};
    o->cmd.command = command;
    o->cmd.argument = action;
    int cycles = 0;
    while (man::cmd_service(module(), o) != 0 && cycles < 100) ++cycles;
    return cycles;
  }
  std::vector<NcErrRecord> errors() { return fixtures::error_list(object()); }

  fixtures::NcListFixture fx_{{fixtures::FixtureModule{}}};
  ScriptedDrive drive_;
  Bytes table_;
};

TEST_F(ParIdService, WritesAValueAndReadsItAsText) {
  uint8_t value[2] = {0x34, 0x12};
  request().data = value;
  request().par_id = kU16;
  run(man::ncCMD_SERVICE, kWrite);
  ASSERT_EQ(drive_.sent().size(), 1u);
  EXPECT_EQ(drive_.sent()[0].par_id, kU16);
  EXPECT_EQ(drive_.sent()[0].access, 1);
  EXPECT_EQ(drive_.sent()[0].data, (Bytes{0x34, 0x12}));
  EXPECT_EQ(request().status, kU16);

  float f = 1.5f;
  std::array<uint8_t, 6> answer{};
  std::memcpy(answer.data(), &f, 4);
  drive_.answer_par_id(kF32, DriveAnswer::echo(answer));
  request().data = nullptr;
  request().par_id = kF32;
  run(man::ncCMD_SERVICE_TEXT, kRead);
  EXPECT_STREQ(request().text, "1.5");
  EXPECT_EQ(request().status, kF32);
  EXPECT_EQ(drive_.sent().back().access, 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ParIdService, ReadsAValueInItsOwnLengthAndWritesAText) {
  drive_.answer_par_id(kU16, DriveAnswer::echo({0x10, 0x00, 0xAA, 0xBB, 0xCC, 0xDD}));
  uint8_t value[6] = {0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
  request().data = value;
  request().par_id = kU16;
  run(man::ncCMD_SERVICE, kRead);
  EXPECT_EQ(Bytes(value, value + 6), (Bytes{0x10, 0x00, 0x55, 0x55, 0x55, 0x55}));

  std::strcpy(request().text, "0x10");
  request().data = nullptr;
  run(man::ncCMD_SERVICE_TEXT, kWrite);
  EXPECT_EQ(drive_.sent().back().par_id, kU16);
  EXPECT_EQ(drive_.sent().back().data, (Bytes{16, 0}));
  EXPECT_EQ(request().status, kU16);
}

TEST_F(ParIdService, AValueOverSixBytesIsWrittenInSegments) {
  uint8_t value[12];
  for (uint8_t i = 0; i < 12; ++i) value[i] = static_cast<uint8_t>(0xA0 + i);
  request().data = value;
  request().par_id = kBytes12;
  run(man::ncCMD_SERVICE, kWrite);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{kBytes12, 1070, 1071}));
  EXPECT_EQ(drive_.sent()[0].data, (Bytes{12, 0, 0, 0}));
  EXPECT_EQ(drive_.sent()[1].data, Bytes(value, value + 6));
  EXPECT_EQ(drive_.sent()[2].data, Bytes(value + 6, value + 12));
  EXPECT_EQ(request().status, kBytes12);
}

TEST_F(ParIdService, AValueOverSixBytesIsReadInSegments) {
  drive_.answer_next(DriveAnswer::echo({13, 0, 0, 0, 0, 0}));
  drive_.answer_next(DriveAnswer::echo({1, 2, 3, 4, 5, 6}));
  drive_.answer_next(DriveAnswer::echo({7, 8, 9, 10, 11, 12}));
  drive_.answer_next(DriveAnswer::echo({13, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  uint8_t value[16];
  std::memset(value, 0x55, sizeof value);
  request().data = value;
  request().par_id = kBytes13;
  run(man::ncCMD_SERVICE, kRead);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{kBytes13, 1060, 1060, 1061}));
  EXPECT_EQ(Bytes(value, value + 16),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0x55, 0x55, 0x55}));
  EXPECT_EQ(request().status, kBytes13);

  // As text the block becomes the answer text.
  drive_.clear_sent();
  drive_.answer_next(DriveAnswer::echo({13, 0, 0, 0, 0, 0}));
  drive_.answer_next(DriveAnswer::echo({'a', 'b', 'c', 'd', 'e', 'f'}));
  drive_.answer_next(DriveAnswer::echo({'g', 'h', 'i', 'j', 'k', 'l'}));
  drive_.answer_next(DriveAnswer::echo({'m', 0, 0, 0, 0, 0}));
  run(man::ncCMD_SERVICE_TEXT, kRead);
  EXPECT_STREQ(request().text, "abcdefghijklm");
}

struct RefusalCase {
  const char* name;
  uint16_t command;
  uint16_t action;
  uint16_t par_id;
  bool data;
  const char* text;
  NcErrRecord error;
  size_t sent;
};

class Refusals : public ParIdService, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, EndWithTheErrorAndTheErrorAnswer) {
  const RefusalCase& c = GetParam();
  uint8_t value[8] = {};
  request().data = c.data ? value : nullptr;
  request().par_id = c.par_id;
  std::strcpy(request().text, c.text);
  module()->reserved_par_ids = 0;
  run(c.command, c.action);
  EXPECT_EQ(drive_.sent().size(), c.sent);
  EXPECT_EQ(request().status, 0xFFFF);
  const std::vector<NcErrRecord> e = errors();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].error, c.error.error);
  EXPECT_EQ(e[0].par_id, c.error.par_id);
}

const RefusalCase kRefusals[] = {
    {"par_id_zero", man::ncCMD_SERVICE, kRead, 0, true, "", {0, 32066, 0}, 0},
    {"reserved_without_library_bit", man::ncCMD_SERVICE, kWrite, 0x8400, true, "",
     {0x8400, 32191, 0}, 0},
    {"no_data_address", man::ncCMD_SERVICE, kRead, kU16, false, "", {kU16, 32063, 0}, 0},
    {"text_not_convertible", man::ncCMD_SERVICE_TEXT, kWrite, kU16, false, "abc",
     {kU16, 32064, 0}, 0},
    {"text_par_id_without_descriptor", man::ncCMD_SERVICE_TEXT, kRead, 2000, false, "",
     {2000, 32067, 0}, 1},
};

INSTANTIATE_TEST_SUITE_P(Service, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ParIdService, AReservedParIdPassesWithTheLibraryBitOrTheModulesSwitch) {
  uint8_t value[2] = {1, 0};
  request().data = value;
  request().par_id = 0x8400;
  run(man::ncCMD_SERVICE, kWrite | man::ncSVC_LIBRARY_BIT);
  EXPECT_EQ(drive_.sent_par_ids(), std::vector<uint16_t>{0x8400});
  EXPECT_EQ(request().status, 0x8400);
  module()->reserved_par_ids = 1;
  run(man::ncCMD_SERVICE, kWrite);
  EXPECT_EQ(drive_.sent().size(), 2u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(ParIdService, ADriveErrorAnswerIsEnteredAndEndsTheCommand) {
  drive_.answer_next(DriveAnswer::echo({12, 0, 0, 0, 0, 0}));
  drive_.answer_next(DriveAnswer::fail(1002, 77));
  uint8_t value[12] = {};
  request().data = value;
  request().par_id = kBytes12;
  run(man::ncCMD_SERVICE, kWrite);
  EXPECT_EQ(drive_.sent_par_ids(), (std::vector<uint16_t>{kBytes12, 1070}));
  EXPECT_EQ(request().status, 0xFFFF);
  const std::vector<NcErrRecord> e = errors();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].error, 1002);
  EXPECT_EQ(e[0].info, 77u);
  EXPECT_EQ(module()->channels[0].svc_remaining, 0u);
}

}  // namespace
