// Parameter sequences, parameter-table data objects and init-parameter
// modules in the default cell, run by an application program through the
// library's blocks: a sequence downloaded into the first axis's drive and
// run there changes the drive's parameters (also on the virtual axis); a
// sequence never downloaded is refused; a table data object of the project
// goes into the drive; the axis's groups saved into a new init-parameter
// module and loaded back bring a changed limit back on the drive and into
// the library's copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_list.h"
#include "mc_zk_axis_par.h"
#include "mc_zk_parlist.h"
#include "mc_zk_parsequ.h"
#include "module_fixtures.h"
#include "moviq/moviq_axis.h"
#include "oz/dataobj.h"

namespace {

using fixtures::bind_block;

constexpr uint16_t kSpeedPos = 161;  // f32: basis movements' speed +
constexpr uint16_t kSpeedNeg = 162;  // f32
constexpr uint16_t kAccPos = 163;    // f32
constexpr uint16_t kLimitSpeedPos = 119;  // f32: the limits' speed +
constexpr uint32_t kAxLimitSpeedPos = 376;  // its value in the axis structure
constexpr uint32_t kInitParModule = 12;     // NC module type of init-parameter modules

// The blocks under test, called by the program once per cycle.
struct Blocks {
  decltype(&MC_ZK_DownloadParSequ) download = nullptr;
  decltype(&MC_ZK_InitParSequ) init = nullptr;
  decltype(&MC_ZK_InitParTabObj) table = nullptr;
  decltype(&MC_ZK_SaveAxisPar) save = nullptr;
  decltype(&MC_ZK_LoadAxisPar) load = nullptr;
  decltype(&MC_ZK_InitAxisSubjectPar) subject = nullptr;
  MC_ZK_DownloadParSequ_typ dl{};
  MC_ZK_InitParSequ_typ in{};
  MC_ZK_InitParTabObj_typ tab{};
  MC_ZK_SaveAxisPar_typ sv{};
  MC_ZK_LoadAxisPar_typ ld{};
  MC_ZK_InitAxisSubjectPar_typ is{};
  std::function<void()> once;

  void bind() {
    download = bind_block<decltype(download)>("MC_ZK_DownloadParSequ");
    init = bind_block<decltype(init)>("MC_ZK_InitParSequ");
    table = bind_block<decltype(table)>("MC_ZK_InitParTabObj");
    save = bind_block<decltype(save)>("MC_ZK_SaveAxisPar");
    load = bind_block<decltype(load)>("MC_ZK_LoadAxisPar");
    subject = bind_block<decltype(subject)>("MC_ZK_InitAxisSubjectPar");
  }
  void cyclic() {
    if (once) {
      auto f = std::move(once);
      once = nullptr;
      f();
    }
    if (subject == nullptr || dl.Axis == nullptr) return;
    download(&dl);
    init(&in);
    table(&tab);
    save(&sv);
    load(&ld);
    subject(&is);
  }
};

// An entry of format 0 (the value at an address) and of format 2 (the
// value in the entry).
struct AddressEntry {
  uint16_t par_id;
  uint8_t reserved[2];
  const void* value;
};
struct ValueEntry {
  uint16_t par_id;
  uint8_t reserved[2];
  uint8_t value[8];
};

class CellParSequ : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_library_cell("cell_parsequ", [this] { app_.bind(); },
                                              [this] { app_.cyclic(); }));
    ASSERT_NE(app_.subject, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(0x40, "gVAxis01", &user), 0);
    vaxis_ = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    on(axis_);
  }
  void on(MOVIQAXIS_typ* a) {
    app_.once = [this, a] {
      app_.dl.Axis = app_.in.Axis = app_.tab.Axis = app_.sv.Axis = app_.ld.Axis = app_.is.Axis = a;
    };
    ASSERT_TRUE(run_until([this] { return app_.once == nullptr; }));
  }
  uint32_t drive_value(MOVIQAXIS_typ* a, uint16_t par_id) {
    return fixtures::read_drive_par_id(
        a, par_id, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  float drive_f32(MOVIQAXIS_typ* a, uint16_t par_id) {
    const uint32_t w = drive_value(a, par_id);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
  static ValueEntry value_entry(uint16_t par_id, float v) {
    ValueEntry e{};
    e.par_id = par_id;
    std::memcpy(e.value, &v, sizeof v);
    return e;
  }
  // Downloads sequence `number` (entries of `format`) and runs it: the
  // download's and the initialisation's ErrorIDs.
  std::pair<uint16_t, uint16_t> download_and_run(const void* entries, uint32_t length,
                                                 uint16_t number, uint16_t format) {
    MC_ZK_ParSequ_typ d{};
    d.length = length;
    d.entries = entries;
    d.number = number;
    d.format = format;
    app_.dl.DataAddress = app_.in.DataAddress = &d;
    const uint16_t downloaded = run_block(app_.dl);
    const uint16_t ran = downloaded == 0 ? run_block(app_.in) : 0xFFFF;
    return {downloaded, ran};
  }
  mc::McObj* obj_of(MOVIQAXIS_typ* a) { return static_cast<mc::McObj*>(a->nc_obj->mc_obj); }

  Blocks app_;
  MOVIQAXIS_typ* vaxis_ = nullptr;
};

TEST_F(CellParSequ, ASequenceDownloadedAndRunChangesTheDrivesParameters) {
  // Format 0: the values at addresses of the application.
  const float speed_pos = 12345.0f, speed_neg = 23456.0f;
  const AddressEntry by_address[2] = {{kSpeedPos, {}, &speed_pos}, {kSpeedNeg, {}, &speed_neg}};
  EXPECT_EQ(download_and_run(by_address, sizeof by_address, 3, 0), std::make_pair(uint16_t{0}, uint16_t{0}));
  EXPECT_EQ(obj_->mc_mod->par_sequ_table[2], 2);
  EXPECT_EQ(drive_f32(axis_, kSpeedPos), 12345.0f);
  EXPECT_EQ(drive_f32(axis_, kSpeedNeg), 23456.0f);

  // Format 2: the values in the entries, a sequence of its own.
  const ValueEntry in_entries[3] = {value_entry(kSpeedPos, 3456.0f), value_entry(kSpeedNeg, 4567.0f),
                                    value_entry(kAccPos, 98765.0f)};
  EXPECT_EQ(download_and_run(in_entries, sizeof in_entries, 7, 2), std::make_pair(uint16_t{0}, uint16_t{0}));
  EXPECT_EQ(obj_->mc_mod->par_sequ_table[6], 3);
  EXPECT_EQ(drive_f32(axis_, kSpeedPos), 3456.0f);
  EXPECT_EQ(drive_f32(axis_, kAccPos), 98765.0f);

  // Sequence 3 is still in the drive: running it again brings its values.
  MC_ZK_ParSequ_typ d{};
  d.number = 3;
  app_.in.DataAddress = &d;
  EXPECT_EQ(run_block(app_.in), 0);
  EXPECT_EQ(drive_f32(axis_, kSpeedPos), 12345.0f);
}

TEST_F(CellParSequ, TheVirtualAxisDownloadsAndRunsItsOwnSequence) {
  ASSERT_NO_FATAL_FAILURE(on(vaxis_));
  const ValueEntry entries[2] = {value_entry(kSpeedPos, 7777.0f), value_entry(kSpeedNeg, 8888.0f)};
  EXPECT_EQ(download_and_run(entries, sizeof entries, 5, 2), std::make_pair(uint16_t{0}, uint16_t{0}));
  EXPECT_EQ(obj_of(vaxis_)->mc_mod->par_sequ_table[4], 2);
  EXPECT_EQ(drive_f32(vaxis_, kSpeedPos), 7777.0f);
  EXPECT_EQ(drive_f32(vaxis_, kSpeedNeg), 8888.0f);
}

TEST_F(CellParSequ, ASequenceNeverDownloadedIsRefused) {
  MC_ZK_ParSequ_typ d{};
  d.number = 3;
  app_.in.DataAddress = &d;
  EXPECT_EQ(run_block(app_.in), 29261);
  // A download the manager refuses (no entries) ends with the block's
  // error, its reason in the axis's error list.
  d.length = 0;
  d.entries = &d;
  app_.dl.DataAddress = &d;
  const uint32_t before = axis_->err.errors;
  EXPECT_EQ(run_block(app_.dl), 29253);
  EXPECT_GT(axis_->err.errors, before);
  EXPECT_EQ(obj_->mc_mod->par_sequ_table[2], 0);
}

TEST_F(CellParSequ, AParameterTableOfTheProjectGoesIntoTheDrive) {
  std::string why;
  ASSERT_TRUE(controller_->install_module(
      fixtures::vtr_par_table_image("ax1tab", "<?xml version=\"1.0\"?>\n<VantorParameterTable>\n"
                                              "  <Parameter ID=\"161\" Value=\"4321.5\"/>\n"
                                              "  <Parameter ID=\"162\" Value=\"1234\"/>\n"
                                              "</VantorParameterTable>\n"),
      &why))
      << why;
  std::strcpy(app_.tab.DataObjectName, "ax1tab");
  EXPECT_EQ(run_block(app_.tab), 0) << axis_->err.displayed.error;
  EXPECT_EQ(drive_f32(axis_, kSpeedPos), 4321.5f);
  EXPECT_EQ(drive_f32(axis_, kSpeedNeg), 1234.0f);
  // A table the project does not have.
  std::strcpy(app_.tab.DataObjectName, "nosuchtab");
  EXPECT_EQ(run_block(app_.tab), 29251);
}

TEST_F(CellParSequ, TheGroupsSavedAndLoadedBringAChangedLimitBack) {
  float limit = 0;
  std::memcpy(&limit, reinterpret_cast<const uint8_t*>(axis_) + kAxLimitSpeedPos, sizeof limit);
  ASSERT_GT(limit, 0.0f);
  const float copy = obj_->speed_limit_pos;

  std::strcpy(app_.sv.DataObjectName, "ax1ipar");
  app_.sv.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.sv.Done != 0 || app_.sv.Error != 0; }));
  ASSERT_EQ(app_.sv.ErrorID, 0) << axis_->err.displayed.error;
  uint32_t ident = 0;
  ASSERT_EQ(ncda_id(kInitParModule, "ax1ipar", &ident), 0);
  EXPECT_EQ(app_.sv.DataObjectIdent, ident);
  app_.sv.Execute = 0;
  ASSERT_TRUE(run_until([this] { return app_.sv.Done == 0; }));
  EXPECT_EQ(app_.sv.DataObjectIdent, 0u);

  // The limit changed on the drive and in the library's copies.
  const float changed = limit / 2;
  app_.once = [this, changed] {
    std::memcpy(reinterpret_cast<uint8_t*>(axis_) + kAxLimitSpeedPos, &changed, sizeof changed);
  };
  app_.is.Subject = 2;
  ASSERT_EQ(run_block(app_.is), 0);
  ASSERT_EQ(drive_f32(axis_, kLimitSpeedPos), changed);
  ASSERT_NE(obj_->speed_limit_pos, copy);

  std::strcpy(app_.ld.DataObjectName, "ax1ipar");
  EXPECT_EQ(run_block(app_.ld), 0) << axis_->err.displayed.error;
  float entered = 0;
  std::memcpy(&entered, reinterpret_cast<const uint8_t*>(axis_) + kAxLimitSpeedPos, sizeof entered);
  EXPECT_EQ(entered, limit);
  EXPECT_EQ(drive_f32(axis_, kLimitSpeedPos), limit);
  EXPECT_EQ(obj_->speed_limit_pos, copy);
  EXPECT_STREQ(axis_->init_par_request.name, "ax1ipar");

  // A module the project does not have.
  std::strcpy(app_.ld.DataObjectName, "nosuchipar");
  EXPECT_EQ(run_block(app_.ld), 29270);
}

}  // namespace
