// A chain of drive function blocks in the default cell in complete
// simulation, configured by the project: the cell's example table
// examples/cell/drive_blocks.xml, named for the first axis, creates and
// wires on its drive a comparator window on the actual position, a counter
// of the window's entries, and the lag error formed from set and actual
// position by an arithmetic block and smoothed by a low pass. An
// application program homes the axis, moves it through the window and back
// with MC_MoveAbsolute, and reads the chain's outputs and the drive's own
// lag error through cyclic read channels (MC_ZK_InitCyclicRead); they are
// checked against what the axis did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_i32;
using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;   // drive units
constexpr uint8_t kShortestWay = 103;
constexpr uint16_t kTypeU32 = 7;
constexpr uint16_t kTypeR4 = 8;

// The window of the example table: 10000 +- 1000 units.
constexpr int32_t kWindowLow = 9000;
constexpr int32_t kWindowHigh = 11000;

// The values the program reads: the counter's result, the difference of
// set and actual position, its low pass, and the drive's lag error.
enum Channel : unsigned { kCount, kDifference, kFiltered, kLag, kChannels };
constexpr uint16_t kChannelParIds[kChannels] = {13880, 3624, 14928, 112};
constexpr uint16_t kChannelTypes[kChannels] = {kTypeU32, kTypeR4, kTypeR4, kTypeR4};

struct Sample {
  int32_t position;  // the axis's actual position, drive units
  uint32_t count;
  float difference, filtered, lag;  // units
};

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_InitCyclicRead) init_read = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_InitCyclicRead_typ read[kChannels]{};
  uint32_t count = 0;
  float values[kChannels]{};
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    init_read = bind_block<decltype(init_read)>("MC_ZK_InitCyclicRead");
  }
  void cyclic() {
    if (axis == nullptr || init_read == nullptr) return;
    pwr.Axis = hm.Axis = abs.Axis = axis;
    power(&pwr);
    home(&hm);
    move_absolute(&abs);
    for (unsigned c = 0; c < kChannels; ++c) {
      MC_ZK_InitCyclicRead_typ& r = read[c];
      r.Axis = axis;
      r.ParID = kChannelParIds[c];
      r.DataAddress = c == kCount ? static_cast<void*>(&count) : static_cast<void*>(&values[c]);
      r.DataType = kChannelTypes[c];
      r.Mode = 1;  // every cycle
      r.Execute = 1;
      init_read(&r);
    }
    if (recording) {
      samples.push_back(
          {axis_i32(axis, mc::mcAX_MON_POSITION), count, values[kDifference], values[kFiltered], values[kLag]});
    }
  }
};

class CellDriveBlocks : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(
        cfgtest::complete_sim_store(
            "drive_blocks", kPeriod,
            {{"project.cfg", "init-parameters ipvax vaxis.ipar\n",
              "init-parameters ipvax vaxis.ipar\ndrive-parameters fbchain drive_blocks.xml\n"},
             {"moviqmap.xml", "Name=\"gAxis01\"", "Name=\"gAxis01\" VantorParameterModule=\"fbchain\""}}),
        "DriveBlocks", [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.init_read, nullptr);
    app_.axis = axis_;
    ASSERT_NO_FATAL_FAILURE(await_cyclic_reads(app_.read));
    ASSERT_NO_FATAL_FAILURE(power_on_and_home(app_.pwr, app_.hm));
  }
  void move_to(float target) {
    app_.abs.Position = target;
    app_.abs.Velocity = 20000.0f;
    app_.abs.Acceleration = app_.abs.Deceleration = 200000.0f;
    app_.abs.Direction = kShortestWay;
    app_.abs.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.abs.Done != 0 || app_.abs.Error != 0; }, 5000000));
    ASSERT_EQ(app_.abs.ErrorID, 0);
    app_.abs.Execute = 0;
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
  }

  App app_;
};

// The count is the number of times the axis entered the window, as its
// sampled actual position shows; the difference of set and actual position
// is the drive's lag error, and its low pass follows it.
TEST_F(CellDriveBlocks, TheChainCountsTheWindowsEntriesAndFollowsTheLagError) {
  ASSERT_NO_FATAL_FAILURE(move_to(0.0f));
  EXPECT_EQ(app_.count, 0u);
  app_.recording = true;
  const float targets[] = {20000.0f, 0.0f, 20000.0f};
  for (unsigned k = 0; k < 3; ++k) {
    ASSERT_NO_FATAL_FAILURE(move_to(targets[k]));
    EXPECT_EQ(app_.count, k + 1) << "after move " << k;
  }
  app_.recording = false;
  const std::vector<Sample>& s = app_.samples;
  ASSERT_GT(s.size(), 200u);

  unsigned entries = 0;
  bool inside = false;
  for (const Sample& x : s) {
    const bool now = x.position >= kWindowLow && x.position <= kWindowHigh;
    if (now && !inside) ++entries;
    inside = now;
  }
  EXPECT_EQ(entries, 3u);
  EXPECT_EQ(s.back().count, entries);

  float largest_lag = 0.0f;
  float largest_gap = 0.0f;
  for (const Sample& x : s) {
    EXPECT_NEAR(x.difference, x.lag, 1e-3f + 1e-4f * std::fabs(x.lag));
    largest_lag = std::max(largest_lag, std::fabs(x.lag));
    largest_gap = std::max(largest_gap, std::fabs(x.filtered - x.lag));
  }
  // The lag arises where the axis speeds up and slows down (a few units:
  // the drive feeds the set speed forward); the low pass, 3 ms slow, stays
  // close to it and on its side.
  EXPECT_GT(largest_lag, 1.0f) << "a lag the low pass can follow";
  EXPECT_LT(largest_gap, 0.3f * largest_lag);
  for (const Sample& x : s) {
    if (std::fabs(x.lag) > 0.5f * largest_lag) {
      EXPECT_GT(x.filtered * x.lag, 0.0f) << x.position;
    }
  }
  // At rest both come back to 0.
  ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 50));
  EXPECT_NEAR(app_.values[kLag], 0.0f, 0.01f);
  EXPECT_NEAR(app_.values[kFiltered], 0.0f, 0.01f);
  EXPECT_EQ(app_.count, 3u);
  EXPECT_EQ(app_.axis->err.displayed.error, 0);
  EXPECT_EQ(app_.pwr.Error, 0);
}

}  // namespace
