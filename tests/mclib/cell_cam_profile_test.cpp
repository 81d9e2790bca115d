// Cam profiles end to end in the default cell: an application program
// downloads a profile from its own memory and a named profile that the
// project carries into drive cam data slots of the first axis with the
// library's blocks, and reads each slot back through ParID 500; a profile
// the drive refuses ends with 29222 and the drive's format error 5304; a
// profile the program computed from sections is stored as computed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_zk_cam_calc.h"
#include "mc_zk_cam_download.h"
#include "moviq/byte_access.h"
#include "moviq/cam_poly_data.h"
#include "oz/dataobj.h"

namespace {

// The data-block section of the axis structure.
constexpr uint32_t kDone = 224;
constexpr uint32_t kLength = 228;
constexpr uint32_t kParId = 306;
constexpr uint32_t kIndex1Par = 308;
constexpr uint32_t kIndex1 = 310;
constexpr uint32_t kBufLength = 316;
constexpr uint32_t kBuf = 320;

// The project's named profile: four straight pieces, 0 .. 400 over 1000.
constexpr const char* kProfileSource =
    "master-period 1000\n"
    "slave-period 400\n"
    "poly 0 0.4 0 0 0 0 0 250\n"
    "poly 100 0.4 0 0 0 0 0 500\n"
    "poly 200 0.4 0 0 0 0 0 750\n"
    "poly 300 0.4 0 0 0 0 0 1000\n";

class CellCamProfiles : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    const std::string store = cfgtest::cell_store(
        "cell_cam", {{"project.cfg", "deliverable moviqman\n",
                      "deliverable moviqman\ndeliverable moviq_mc\ncam-profile camP lift.cam\n"},
                     {"lift.cam", "", kProfileSource}});
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(store, "cell_cam", [] {}, [this] {
      if (data_ != nullptr) data_fn_(data_);
      if (obj_block_ != nullptr) obj_fn_(obj_block_);
      if (once_) {
        auto f = std::move(once_);
        once_ = nullptr;
        f();
      }
    }));
    data_fn_ = fixtures::bind_block<decltype(data_fn_)>("MC_ZK_DownloadCamProfileData");
    obj_fn_ = fixtures::bind_block<decltype(obj_fn_)>("MC_ZK_DownloadCamProfileObj");
    ASSERT_NE(data_fn_, nullptr);
    ASSERT_NE(obj_fn_, nullptr);
  }
  uint8_t* section() { return reinterpret_cast<uint8_t*>(axis_); }
  const mc::CamTableSlot& slot(uint16_t n) const { return obj_->mc_mod->cam_table_slots[n - 1]; }

  // Slot `index` read from the drive through ParID 500 into memory.
  std::vector<uint8_t> read_slot(uint16_t index) {
    std::vector<uint8_t> buffer(4700, 0xEE);
    moviq::put_u16le(section() + kParId, 500);
    moviq::put_u16le(section() + kIndex1Par, 501);
    moviq::put_u16le(section() + kIndex1, index);
    moviq::put_u32le(section() + kBuf, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data())));
    moviq::put_u32le(section() + kBufLength, static_cast<uint32_t>(buffer.size()));
    section()[kDone] = 0;
    uint16_t answer = 0xFFFF;
    once_ = [&] {
      axis_->request.data = nullptr;
      answer = ncaction(axis_->nc_obj, 162, 265);
    };
    EXPECT_TRUE(run_until([&] { return answer != 0xFFFF; }));
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(run_until([&] { return section()[kDone] != 0; }, 3000000))
        << axis_->err.displayed.error;
    buffer.resize(moviq::get_u32le(section() + kLength));
    return buffer;
  }
  // A profile of 16 straight pieces over 3600 in the program's memory.
  void make_profile() {
    profile_.x_period = 3600;
    profile_.y_period = 1000;
    profile_.poly_count = 16;
    for (int i = 0; i < 16; ++i) {
      profile_.poly[i].a[0] = 62.5f * static_cast<float>(i);
      profile_.poly[i].a[1] = 62.5f / 225.0f;
      profile_.poly[i].x_end = 225.0f * static_cast<float>(i + 1);
    }
  }

  void (*data_fn_)(MC_ZK_DownloadCamProfileData_typ*) = nullptr;
  void (*obj_fn_)(MC_ZK_DownloadCamProfileObj_typ*) = nullptr;
  MC_ZK_DownloadCamProfileData_typ* data_ = nullptr;
  MC_ZK_DownloadCamProfileObj_typ* obj_block_ = nullptr;
  std::function<void()> once_;
  CamPolyDataN<16> profile_{};
};

// Through the idle task, then sent in parallel segment by segment in the
// manager's cycle (a module whose network output has a class of its own).
TEST_F(CellCamProfiles, AProfileFromMemoryIsInTheSlotAndInTheSlotRecord) {
  make_profile();
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "in parallel" : "through the idle task");
    const uint16_t index = parallel ? 20 : 17;
    if (parallel) {
      NcModRecord* m = axis_->nc_obj->module;
      m->own_output_class = 1;
      m->output_class = list_->man_class;
    }
    const uint32_t parallel_before = list_->cam_transfers[1];
    MC_ZK_DownloadCamProfileData_typ b{};
    b.Axis = axis_;
    b.DataAddress = &profile_;
    b.Index = index;
    b.Mode = 1;
    data_ = &b;
    ASSERT_EQ(run_block(b), 0);
    data_ = nullptr;
    EXPECT_EQ(list_->cam_transfers[1] - parallel_before, parallel ? 1u : 0u);
    const std::vector<uint8_t> back = read_slot(index);
    ASSERT_EQ(back.size(), cam_poly_data_size(16));
    EXPECT_EQ(std::memcmp(back.data(), &profile_, back.size()), 0);
    EXPECT_EQ(slot(index).Name[0], 1);
    EXPECT_EQ(slot(index).Mode, 1);
    EXPECT_EQ(slot(index).MasterPeriod, 3600);
    EXPECT_EQ(slot(index).SlavePeriod, 1000);
  }
}

TEST_F(CellCamProfiles, TheProjectsNamedProfileIsInTheSlot) {
  MC_ZK_DownloadCamProfileObj_typ b{};
  b.Axis = axis_;
  std::strcpy(b.DataObjectName, "camP");
  b.Index = 18;
  b.Mode = 2;
  obj_block_ = &b;
  ASSERT_EQ(run_block(b), 0);
  uint32_t ident = 0;
  ASSERT_EQ(ncda_id(27, "camP", &ident), 0);
  void* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ncda_inf(ident, &data, &length, nullptr), 0);
  ASSERT_EQ(length, cam_poly_data_size(4));
  const std::vector<uint8_t> back = read_slot(18);
  ASSERT_EQ(back.size(), length);
  EXPECT_EQ(std::memcmp(back.data(), data, length), 0);
  EXPECT_STREQ(slot(18).Name, "camP");
  EXPECT_EQ(slot(18).Mode, 2);
}

// Every law in one profile of 128 polynomials, computed by the library's
// block in the program's memory: the drive stores it without a format error
// and reads it back unchanged.
TEST_F(CellCamProfiles, AProfileComputedFromSectionsIsStoredAsComputed) {
  auto calc = fixtures::bind_block<void (*)(MC_ZK_CalcCamFromSections_typ*)>("MC_ZK_CalcCamFromSections");
  ASSERT_NE(calc, nullptr);
  std::vector<mc::CamSectionPoint> points(14);
  const uint16_t laws[13] = {1, 2, 3, 4, 5, 6, 7, 6, 6, 6, 6, 6, 6};  // 1+2+4+1+4+10+6+60 = 88
  for (int i = 0; i < 14; ++i) {
    points[i].MasterPos = 250.0f * static_cast<float>(i);
    points[i].SlavePos = 40.0f * static_cast<float>(i) + (i % 2 == 0 ? 0.0f : 15.0f);
    points[i].Law = i < 13 ? laws[i] : 0;
  }
  // Four more trapezoid sections in the last 250 units (the 40 to 128).
  points[13].Law = 6;
  for (int i = 14; i < 18; ++i) {
    mc::CamSectionPoint p{};
    p.MasterPos = 250.0f * 13 + 62.5f * static_cast<float>(i - 13);
    p.SlavePos = 40.0f * 13 + 10.0f * static_cast<float>(i - 13);
    p.Law = i < 17 ? 6 : 0;
    points.push_back(p);
  }
  CamPolyData profile{};
  MC_ZK_CalcCamFromSections_typ c{};
  c.Sections = points.data();
  c.CamData = &profile;
  c.Execute = 1;
  calc(&c);
  ASSERT_EQ(c.Done, 1) << c.ErrorID << " at " << c.ErrorIndex;
  ASSERT_EQ(profile.poly_count, 128);
  const uint8_t errors = axis_->err.errors;
  MC_ZK_DownloadCamProfileData_typ b{};
  b.Axis = axis_;
  b.DataAddress = &profile;
  b.Index = 16;
  data_ = &b;
  ASSERT_EQ(run_block(b), 0);
  data_ = nullptr;
  EXPECT_EQ(axis_->err.errors, errors) << axis_->err.displayed.error;
  const std::vector<uint8_t> back = read_slot(16);
  ASSERT_EQ(back.size(), cam_poly_data_size(128));
  EXPECT_EQ(std::memcmp(back.data(), &profile, back.size()), 0);
  EXPECT_EQ(slot(16).MasterPeriod, 3500);
  EXPECT_EQ(slot(16).SlavePeriod, 560);
}

// Profiles of 128 polynomials computed from 1000 points by the library's
// block, in its own equation-system workspace: the drive stores them
// without a format error and reads them back unchanged.
TEST_F(CellCamProfiles, ProfilesComputedFromPointsAreStoredAsComputed) {
  auto calc = fixtures::bind_block<void (*)(MC_ZK_CalcCamFromPoints_typ*)>("MC_ZK_CalcCamFromPoints");
  ASSERT_NE(calc, nullptr);
  std::vector<float> y(1000);
  for (int i = 0; i < 1000; ++i) {
    const double t = i / 999.0;
    y[i] = i == 999 ? 300.0f : static_cast<float>(300 * t - 30 * std::sin(6.283185307179586 * t));
  }
  uint16_t slot_index = 16;
  for (uint8_t mode : {1, 4}) {
    SCOPED_TRACE(static_cast<int>(mode));
    CamPolyData profile{};
    MC_ZK_CalcCamFromPoints_typ c{};
    c.SlavePositions = y.data();
    c.PointCount = 1000;
    c.CamData = &profile;
    c.Options.InterpolationMode = mode;
    c.Options.MasterPeriod = 3600;
    c.Options.StartSlope = c.Options.EndSlope = 0.0f;
    c.Execute = 1;
    calc(&c);
    ASSERT_EQ(c.Done, 1) << c.ErrorID;
    ASSERT_EQ(profile.poly_count, 128);
    const uint8_t errors = axis_->err.errors;
    MC_ZK_DownloadCamProfileData_typ b{};
    b.Axis = axis_;
    b.DataAddress = &profile;
    b.Index = slot_index;
    data_ = &b;
    ASSERT_EQ(run_block(b), 0);
    data_ = nullptr;
    EXPECT_EQ(axis_->err.errors, errors) << axis_->err.displayed.error;
    const std::vector<uint8_t> back = read_slot(slot_index);
    ASSERT_EQ(back.size(), cam_poly_data_size(128));
    EXPECT_EQ(std::memcmp(back.data(), &profile, back.size()), 0);
    EXPECT_EQ(slot(slot_index).MasterPeriod, 3600);
    EXPECT_EQ(slot(slot_index).SlavePeriod, 300);
    ++slot_index;
  }
}

TEST_F(CellCamProfiles, AProfileTheDriveRefusesEndsWith29222) {
  make_profile();
  profile_.poly[15].reserved = 1;  // the drive's format error 9
  MC_ZK_DownloadCamProfileData_typ b{};
  b.Axis = axis_;
  b.DataAddress = &profile_;
  b.Index = 19;
  data_ = &b;
  EXPECT_EQ(run_block(b), 29222);
  EXPECT_EQ(slot(19).Name[0], 0);  // unchanged
  EXPECT_EQ(axis_->err.displayed.error, 5304);
  EXPECT_EQ(axis_->err.displayed.info, 9u);
}

}  // namespace
