// The motor's temperature model end to end in the default cell in complete
// simulation, run by an application program through the library: an axis
// held against a constant load torque above its rated current, with a small
// phase cross section so that the model heats within seconds, first warns
// (41070), then stops with 9070 and the library shows Errorstop; once the
// model has cooled MC_Reset leaves Errorstop.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_reset.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_object.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr float kAppCycle = 0.01f;    // s
constexpr uint16_t kTorqueConstant = 55;     // Nm per A rms
constexpr uint16_t kRatedCurrent = 57;       // A rms
constexpr uint16_t kCrossSection = 59;       // mm²
constexpr uint16_t kLimitTemp = 74;          // °C
constexpr uint16_t kModelMode = 373;
constexpr uint16_t kModelTemp = 393;         // °C
constexpr uint16_t kModelLoad = 342;         // %
constexpr uint16_t kStatusWord = 376;
constexpr uint16_t kAdditiveLoadParId = 664; // the load simulation's additive-load source
constexpr uint16_t kUserR4 = 586;            // a user variable of the drive
constexpr uint16_t kWarnModel = 41070;
constexpr uint16_t kStopModel = 9070;

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Reset) reset = nullptr;
  MC_Power_typ pwr{};
  MC_Reset_typ rst{};
  std::function<void()> once;  // runs in the program's cycle before the blocks
  // The program cycle in which the warning and the stop first stood in the
  // axis's error list (0: not yet).
  uint32_t cycles = 0;
  uint32_t warned = 0;
  uint32_t stopped = 0;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    reset = bind_block<decltype(reset)>("MC_Reset");
  }
  void cyclic() {
    if (axis == nullptr || reset == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = rst.Axis = axis;
    power(&pwr);
    reset(&rst);
    ++cycles;
    for (const NcErrFifoEntry& e : axis->nc_obj->err_fifo.entries) {
      if (e.record.error == kWarnModel && warned == 0) warned = cycles;
      if (e.record.error == kStopModel && stopped == 0) stopped = cycles;
    }
  }
};

class CellTempModel : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("temp_model", kPeriod), "TempModel",
                                            [this] { app_.init(); }, [this] { app_.cyclic(); }));
    ASSERT_NE(app_.reset, nullptr);
    app_.axis = axis_;
  }
  uint32_t read(uint16_t parid) {
    return fixtures::read_drive_par_id(
        axis_, parid, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  float read_f32(uint16_t parid) { return std::bit_cast<float>(read(parid)); }
  bool write(uint16_t parid, uint32_t value) {
    return fixtures::write_drive_par_id(
        axis_, parid, value, [this](std::function<void()> f) { app_.once = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  bool write_f32(uint16_t parid, float value) { return write(parid, std::bit_cast<uint32_t>(value)); }
  void run_for(float seconds) {
    controller_->run_cycles(kAppTaskClass, static_cast<uint64_t>(seconds / kAppCycle));
  }
  uint16_t state() const { return obj_->PLCopenAxisState; }

  App app_;
};

TEST_F(CellTempModel, AnOverloadedAxisWarnsThenStopsInErrorstopAndMcResetLeavesItOnceCooled) {
  // The model's configuration, written while the controller is off: one
  // time constant, a limit of 110 °C, a small cross section.
  ASSERT_TRUE(write(kModelMode, 1));
  ASSERT_TRUE(write_f32(kLimitTemp, 110.0f));
  ASSERT_TRUE(write_f32(kCrossSection, 0.05f));
  ASSERT_TRUE(write(kAdditiveLoadParId, kUserR4));
  const float in = read_f32(kRatedCurrent);
  const float kt = read_f32(kTorqueConstant);
  ASSERT_GT(in, 0.0f);
  ASSERT_GT(kt, 0.0f);
  ASSERT_NO_FATAL_FAILURE(power_on(app_.pwr));
  ASSERT_EQ(state(), mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(read(kStatusWord), 0u);

  // Held against 1.5 x the rated torque.
  ASSERT_TRUE(write_f32(kUserR4, 1.5f * in * kt));
  ASSERT_TRUE(run_until([this] { return state() == mc::mcSTATE_ERRORSTOP; }, 60000000))
      << "model " << read_f32(kModelTemp) << " °C";
  ASSERT_TRUE(run_until([this] { return app_.stopped != 0; }, 1000000));
  ASSERT_NE(app_.warned, 0u);
  EXPECT_LT(app_.warned, app_.stopped);
  EXPECT_EQ(axis_->err.displayed.error, kWarnModel);
  // The one-time-constant model: 30 °C + load x (110 - 30) / 100; read
  // after the stop, when the model already cools.
  const float load = read_f32(kModelLoad);
  EXPECT_GT(load, 90.0f);
  EXPECT_NEAR(read_f32(kModelTemp), 30.0f + load * 0.8f, 0.5f);

  // Without the load the model cools below its clearing level (0.9 of the
  // span above 30 °C); then MC_Reset leaves Errorstop.
  ASSERT_TRUE(write_f32(kUserR4, 0.0f));
  for (int k = 0; k < 120 && read_f32(kModelTemp) >= 30.0f + 0.9f * 80.0f; ++k) run_for(0.5f);
  run_for(0.2f);
  ASSERT_LT(read_f32(kModelTemp), 30.0f + 0.9f * 80.0f);
  EXPECT_EQ(read(kStatusWord) & 0x400004u, 0u);
  app_.rst.Execute = 1;
  ASSERT_TRUE(run_until([this] { return app_.rst.Done != 0 || app_.rst.Error != 0; }, 2000000));
  EXPECT_EQ(app_.rst.Error, 0) << app_.rst.ErrorID;
  EXPECT_NE(state(), mc::mcSTATE_ERRORSTOP);
  EXPECT_EQ(axis_->err.errors, 0);
  app_.rst.Execute = 0;
}

}  // namespace
