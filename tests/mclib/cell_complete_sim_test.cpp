// The default cell in complete simulation: the drives of the first node run
// their position, speed and current loops on the simulated motor and load,
// with the cell's controller gains and lag limits from its init parameters.
// An application program powers the first axis and moves it to a target
// with the library's blocks; the axis's actual position comes back from the
// drive's encoder, not from the set position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr int32_t kPeriod = 8000000;   // drive units
constexpr uint8_t kAccessLookUp = 0x40;  // ncaccess: the object's user structure only

// The complete-simulation cell with `axis_ipar` edits of its axis init
// parameters.
std::string complete_sim_store(const std::string& name, std::vector<cfgtest::CellEdit> axis_ipar = {}) {
  return cfgtest::complete_sim_store(name, kPeriod, axis_ipar);
}

using fixtures::axis_f32;
using fixtures::axis_i32;

// The application: MC_Power and MC_MoveAbsolute on the first axis, called
// once per cycle, and the largest monitor speed it saw.
struct App {
  MOVIQAXIS_typ* axis = nullptr;
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  float fastest = 0.0f;  // units/s

  void init() {
    power = fixtures::bind_block<decltype(power)>("MC_Power");
    move_absolute = fixtures::bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
  }
  void cyclic() {
    if (axis == nullptr || power == nullptr) return;
    pwr.Axis = abs.Axis = axis;
    power(&pwr);
    move_absolute(&abs);
    fastest = std::fmax(fastest, std::fabs(axis_f32(axis, 1108)));
  }
};

class CellCompleteSim : public ::testing::Test {
 protected:
  void boot(const std::string& store) {
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      c.add_program(
          kAppTaskClass, "Motion", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NE(app_.power, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis01", &user), 0);
    app_.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    ASSERT_NE(app_.axis, nullptr);
    ASSERT_TRUE(controller_->run_until([this] { return obj()->PLCopenAxisState == mc::mcSTATE_DISABLED; },
                                       5000000))
        << "PLCopenAxisState " << obj()->PLCopenAxisState << ", axis error "
        << app_.axis->err.displayed.error << "\n"
        << controller_->logbook_text();
  }
  const mc::McObj* obj() const { return static_cast<const mc::McObj*>(app_.axis->nc_obj->mc_obj); }
  float factor() const { return static_cast<float>(obj()->modulo.factor); }
  void power_on() {
    app_.pwr.Enable = 1;
    ASSERT_TRUE(controller_->run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; },
                                       2000000));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
    ASSERT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  }
  // A move of `units` drive units at the axis's full speed and acceleration,
  // run until the block ends.
  void move_by(int32_t units) {
    const float target = static_cast<float>(axis_i32(app_.axis, 1104) + units) / factor();
    app_.abs.Position = target;
    app_.abs.Velocity = axis_f32(app_.axis, 376) / factor();
    app_.abs.Acceleration = axis_f32(app_.axis, 384) / factor();
    app_.abs.Deceleration = axis_f32(app_.axis, 388) / factor();
    app_.abs.Execute = 1;
    ASSERT_TRUE(controller_->run_until(
        [this] { return app_.abs.Done != 0 || app_.abs.Error != 0 || app_.abs.CommandAborted != 0; },
        5000000));
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
};

// Ten revolutions at full speed: the simulated motor turns the load to the
// target, and the drive's lag supervision (stop limit ParID 98) never stops
// the move.
TEST_F(CellCompleteSim, AMoveAtFullSpeedEndsAtItsTargetWithTheLagErrorWithinItsLimit) {
  ASSERT_NO_FATAL_FAILURE(boot(complete_sim_store("complete_sim")));
  ASSERT_NO_FATAL_FAILURE(power_on());
  const int32_t start = axis_i32(app_.axis, 1104);
  const int32_t distance = 100000;  // ten revolutions
  ASSERT_NO_FATAL_FAILURE(move_by(distance));
  ASSERT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID << " axis error " << app_.axis->err.displayed.error
                               << " ParID " << app_.axis->err.displayed.par_id << " info "
                               << app_.axis->err.displayed.info << "\n" << controller_->logbook_text();
  EXPECT_EQ(app_.abs.Done, 1);
  EXPECT_EQ(app_.axis->err.displayed.error, 0);
  EXPECT_EQ(obj()->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(app_.axis->in_position, 1);
  // The actual position the drive's encoder reports, at rest on the target.
  EXPECT_NEAR(static_cast<float>(axis_i32(app_.axis, 1104) - start), static_cast<float>(distance), 1.0f);
  controller_->run_until([] { return false; }, 100000);  // 100 ms at rest
  EXPECT_NEAR(axis_f32(app_.axis, 1108), 0.0f, 1.0f);
  EXPECT_NEAR(app_.fastest, axis_f32(app_.axis, 376), 0.02f * axis_f32(app_.axis, 376));
}

// The supervision is live, and the lag real: with a stop limit far below the
// loop's lag the same move is stopped with a drive error (in PLC simulation
// the actual position follows the set position, and no lag would arise).
TEST_F(CellCompleteSim, ALagStopLimitBelowTheLoopsLagStopsTheMove) {
  ASSERT_NO_FATAL_FAILURE(boot(complete_sim_store(
      "complete_sim_tight", {{"axis.ipar", "f32 424 = 500 ", "f32 424 = 0.5 "}})));
  ASSERT_NO_FATAL_FAILURE(power_on());
  ASSERT_NO_FATAL_FAILURE(move_by(100000));
  EXPECT_EQ(app_.abs.Done, 0);
  EXPECT_NE(app_.abs.Error, 0);
  EXPECT_NE(app_.axis->err.displayed.error, 0);
}

}  // namespace
