// The drive parameters of net phase 70 on a scripted drive: the
// configuration's records of a channel (with the version rule and long
// values in segments), then the tables its objects name, with the waits
// and errors that a table can cause. Every wait runs in simulated time.
#include "drive_par_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "drive_init_state.h"
#include "log_lines.h"
#include "module_fixtures.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_list_fixture.h"
#include "nc_vtr_par.h"
#include "net_phase.h"
#include "oz/vc.h"
#include "oz_binding.h"
#include "par_desc_fixture.h"
#include "scripted_drive.h"

namespace {

using fixtures::Bytes;
using fixtures::DriveAnswer;
using fixtures::FixtureModule;
using fixtures::NcListFixture;

constexpr uint8_t kTypeU32 = 7;
constexpr uint8_t kTypeF32 = 8;

class VtrParInit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(man::InitOzFunct(&fx_.list()->oz), 0);
    NcModRecord* m = module();
    m->startup.channel_enabled[0] = 1;
    m->cycle_time_us = 10000;
    man::drive_init(m).ident.nc_sys.version = 0x5082;
    fixtures::set_par_desc(fx_.list(), descriptors_);
    std::snprintf(fx_.axis(0, ncAXIS, 0)->name, sizeof(MOVIQAXIS_typ::name), "gAxis");
  }
  NcModRecord* module() { return fx_.module(0); }
  NcObjRecord* axis() { return fx_.object(0, ncAXIS, 0); }

  void install(const Bytes& image) {
    std::string message;
    ASSERT_TRUE(vc_.install_module(image, &message)) << message;
  }
  void install_table(const std::string& name, const std::vector<fixtures::VtrParam>& params) {
    install(fixtures::vtr_par_table_image(name, fixtures::vtr_par_xml(params)));
  }
  // The axis names `list` as its tables.
  void name_tables(const std::string& list) {
    table_list_ = list;
    NcDeplRecord* r = fx_.add_depl(axis(), "");
    r->vtr_par_module = {table_list_.c_str(), static_cast<uint32_t>(table_list_.size())};
  }
  // The requests the drive received, as {ParID, data length}.
  std::vector<std::pair<uint16_t, size_t>> sent() const {
    std::vector<std::pair<uint16_t, size_t>> out;
    for (const fixtures::SentRequest& r : drive_.sent()) out.emplace_back(r.par_id, r.data.size());
    return out;
  }

  oz::Controller vc_;
  NcListFixture fx_{{FixtureModule{0x8001, 1, 0}}};
  std::vector<uint8_t> descriptors_ =
      fixtures::par_desc_table({{121, kTypeF32, 0}, {1179, kTypeU32, 0}, {0x8400, kTypeU32, 0}}, {});
  fixtures::ScriptedDrive drive_;
  std::string table_list_;
};

TEST_F(VtrParInit, TheConfigurationRecordsGoFirstAndLongValuesInSegments) {
  Bytes list = fixtures::vtr_cfg_record(1179, {1, 2, 3, 4});
  const Bytes newer = fixtures::vtr_cfg_record(120, {9, 9, 9, 9}, 0x5090);
  const Bytes eight = fixtures::vtr_cfg_record(1000, {1, 2, 3, 4, 5, 6, 7, 8});
  list.insert(list.end(), newer.begin(), newer.end());
  list.insert(list.end(), eight.begin(), eight.end());
  list.insert(list.end(), {0, 0});
  fixtures::NcCfgSpec plan;
  plan.plk = {{"IF1", {1}}};
  install(fixtures::nc_cfg_image(fixtures::nc_cfg_section(plan), 0x5082,
                                 fixtures::vtr_cfg_section({{0, 1, 0, list}})));
  ASSERT_EQ(man::read_p_cfg_vtr_par(fx_.list()), 0);
  man::VtrParInit_transfer_par_NcMod(module());
  // The record for a newer drive is passed over; eight bytes go as the
  // length, then six and the last two.
  EXPECT_EQ(sent(), (std::vector<std::pair<uint16_t, size_t>>{
                        {1179, 4}, {1000, 4}, {1070, 6}, {1071, 2}}));
  EXPECT_EQ(drive_.sent()[1].data, (std::vector<uint8_t>{8, 0, 0, 0}));
  EXPECT_EQ(drive_.sent()[3].data, (std::vector<uint8_t>{7, 8}));
  EXPECT_TRUE(fixtures::error_list(axis()).empty());
}

TEST_F(VtrParInit, TablesAreSentInTheirOrderAndEmptyNamesArePassedOver) {
  install_table("tabA", {{121, "2.5", ""}, {1179, "7", "0x5090"}});
  install_table("tabB", {{1179, "300", ""}});
  name_tables(",tabA,,tabB,");
  man::VtrParInit_transfer_par_NcMod(module());
  // Each table starts with the look at the encoder bit; the parameter for a
  // newer drive is not sent.
  EXPECT_EQ(sent(), (std::vector<std::pair<uint16_t, size_t>>{
                        {178, 0}, {121, 4}, {178, 0}, {1179, 4}}));
  EXPECT_EQ(drive_.sent()[3].data, (std::vector<uint8_t>{44, 1, 0, 0}));
  EXPECT_TRUE(fixtures::error_list(axis()).empty());
}

TEST_F(VtrParInit, AMissingTableIsLoggedAndEndsTheTablesOfItsObject) {
  install_table("tabB", {{1179, "300", ""}});
  name_tables("missing,tabB");
  man::VtrParInit_transfer_par_NcMod(module());
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(fixtures::error_list(axis()), (std::vector<NcErrRecord>{{0, 32144, 0}, {0, 32145, 0}}));
  EXPECT_EQ(fixtures::log_lines(vc_),
            (std::vector<fixtures::LogLine>{
                {10560, 0, 1, "NC object 'gAxis': Vantor Parameter table 'missing' caused an error"}}));
}

TEST_F(VtrParInit, ANameLongerThanAnyModuleNameIsNotCutToAnotherOne) {
  install_table("tabA", {{121, "2.5", ""}});
  name_tables("tabAtabAtabAtabAtabA");
  man::VtrParInit_transfer_par_NcMod(module());
  EXPECT_TRUE(drive_.sent().empty());
  EXPECT_EQ(fixtures::error_list(axis()), (std::vector<NcErrRecord>{{0, 32144, 0}, {0, 32145, 0}}));
}

TEST_F(VtrParInit, LibraryParIdsAreRefused) {
  install_table("tabA", {{0x8400, "1", ""}, {121, "2.5", ""}});
  name_tables("tabA");
  man::VtrParInit_transfer_par_NcMod(module());
  EXPECT_EQ(sent(), (std::vector<std::pair<uint16_t, size_t>>{{178, 0}}));
  EXPECT_EQ(fixtures::error_list(axis()),
            (std::vector<NcErrRecord>{{0, 32144, 0}, {0x8400, 32191, 3}}));
}

TEST_F(VtrParInit, AnErrorAnswerIsEnteredAndTheTableGoesOn) {
  install_table("tabA", {{121, "2.5", ""}, {1179, "3", ""}});
  name_tables("tabA");
  drive_.answer_par_id(121, DriveAnswer::fail(1003, 5));
  man::VtrParInit_transfer_par_NcMod(module());
  EXPECT_EQ(sent(), (std::vector<std::pair<uint16_t, size_t>>{{178, 0}, {121, 4}, {1179, 4}}));
  EXPECT_EQ(fixtures::error_list(axis()),
            (std::vector<NcErrRecord>{{0, 32144, 0}, {121, 1003, 5}}));
}

TEST_F(VtrParInit, ADriveThatKeepsInitialisingItsEncoderDelaysTheTableBy150s) {
  install_table("tabA", {{121, "2.5", ""}});
  name_tables("tabA");
  drive_.answer_par_id(178, DriveAnswer::echo({0x20, 0, 0, 0, 0, 0}));
  const uint32_t start = man::nc_ticks_now();
  man::VtrParInit_transfer_par_NcMod(module());
  const uint32_t ticks = man::nc_ticks_now() - start;
  EXPECT_GE(ticks, man::ncENCODER_INIT_TIMEOUT_TICKS);
  EXPECT_LT(ticks, man::ncENCODER_INIT_TIMEOUT_TICKS + 10);
  EXPECT_EQ(sent().back(), (std::pair<uint16_t, size_t>{121, 4}));
  EXPECT_EQ(fixtures::error_list(axis()), (std::vector<NcErrRecord>{{0, 64011, 0}}));
}

TEST_F(VtrParInit, AChannelWithoutAnswerEndsWithItsError) {
  install_table("tabA", {{121, "2.5", ""}, {1179, "3", ""}});
  name_tables("tabA");
  drive_.answer_par_id(121, DriveAnswer::silent());
  // One step per manager cycle, as the idle task runs it.
  man::VtrParInit_clear(module());
  uint32_t steps = 0;
  while (man::VtrParInit_transfer_par_channel(module(), 0) != 0 && steps < 1000) {
    ++fx_.list()->cycle_counter;
    ++steps;
  }
  EXPECT_LT(steps, 1000u);
  EXPECT_EQ(sent(), (std::vector<std::pair<uint16_t, size_t>>{{178, 0}, {121, 4}}));
  const std::vector<NcErrRecord> errors = fixtures::error_list(axis());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error, 32011);
}

// Two modules side by side; a module that failed its initialisation and a
// disabled channel are left out.
TEST(VtrParInitAll, OnlyModulesThatTakePartGetTheirTables) {
  oz::Controller vc;
  NcListFixture fx({FixtureModule{0x8001, 1, 0}, FixtureModule{0x8001, 2, 0}});
  ASSERT_EQ(man::InitOzFunct(&fx.list()->oz), 0);
  const std::vector<uint8_t> descriptors = fixtures::par_desc_table({{1179, kTypeU32, 0}}, {});
  fixtures::set_par_desc(fx.list(), descriptors);
  std::string message;
  ASSERT_TRUE(vc.install_module(
      fixtures::vtr_par_table_image("tabA", fixtures::vtr_par_xml({{1179, "5", ""}})), &message));
  const std::string list = "tabA";
  for (size_t i = 0; i < 2; ++i) {
    NcModRecord* m = fx.module(i);
    m->cycle_time_us = 1000;
    m->startup.channel_enabled[0] = 1;
    man::drive_init(m).ident.nc_sys.version = 0x5082;
    for (const uint16_t type : {ncAXIS, ncV_AXIS}) {
      NcDeplRecord* r = fx.add_depl(fx.object(i, type, type == ncAXIS ? 0 : 1), "");
      r->vtr_par_module = {list.c_str(), static_cast<uint32_t>(list.size())};
    }
  }
  fx.module(1)->startup.init_error = 1;
  fixtures::ScriptedDrive drive;
  man::VtrParInit_transfer_par_AllNcMod(fx.list());
  // Module 0's axis on channel 0 only; its virtual axis is on channel 1,
  // which the drive does not have.
  std::vector<uint16_t> expected = {178, 1179};
  EXPECT_EQ(drive.sent_par_ids(), expected);
}

}  // namespace
