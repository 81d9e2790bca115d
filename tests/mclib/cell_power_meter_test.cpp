// MC_ZK_PowerMeter in the default cell. The cell's simulated drives have no
// power meter (their hardware kind is 129), so the block ends with 29235
// without sending anything to the drive: the drive's meter stays off and
// the read telegram holds none of its entries. With the axis's hardware
// kind set to one the gate admits, the configuration goes through the
// manager to the drive firmware: the drive takes the period, the trigger
// ParID of the variable block the block created and the drive mode, the
// read telegram carries the meter's entries, a Trigger change reaches the
// variable block and the stop switches the meter off; the modes with drive
// mode 2 are refused by the drive. (The simulated power stage does not
// measure, so no period ends and no result set is shown.)
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_list.h"
#include "mc_zk_power_meter.h"
#include "power_meter_cell.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

class CellPowerMeter : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(boot_library_cell(
        "power_meter", [this] { meter_ = bind_block<decltype(meter_)>("MC_ZK_PowerMeter"); },
        [this] {
          if (meter_ == nullptr) return;
          if (once_) {
            auto f = std::move(once_);
            once_ = nullptr;
            f();
          }
          pm_.Axis = axis_;
          meter_(&pm_);
        }));
    ASSERT_NE(meter_, nullptr);
  }
  uint32_t drive_value(uint16_t par_id) {
    return fixtures::read_drive_par_id(
        axis_, par_id, [this](std::function<void()> f) { once_ = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }

  decltype(&MC_ZK_PowerMeter) meter_ = nullptr;
  MC_ZK_PowerMeter_typ pm_{};
  std::function<void()> once_;
};

TEST_F(CellPowerMeter, ASimulatedDriveIsRefusedAndNothingIsSent) {
  const uint32_t period = drive_value(mcPM_PERIOD);
  EXPECT_EQ(static_cast<uint8_t>(axis_->hw_kind), 129);
  pm_.Mode = 1;
  pm_.IntervalTime = 100;
  pm_.Enable = 1;
  ASSERT_TRUE(run_until([this] { return pm_.Error != 0; }));
  EXPECT_EQ(pm_.ErrorID, 29235);
  EXPECT_EQ(pm_.Busy, 0);
  EXPECT_EQ(pm_.Valid, 0);
  EXPECT_EQ(drive_value(mcPM_MODE) & 0xFF, 0u);  // one byte
  EXPECT_EQ(drive_value(mcPM_PERIOD), period);
  for (const mc::CyclicReadSlot& s : obj_->mc_mod->read_slots) {
    EXPECT_TRUE(s.par_id < mcPM_MODE || s.par_id > mcPM_PRODUCED) << s.par_id;
  }
  EXPECT_EQ(obj_->mc_mod->power_meter_lock, 0);

  // Enable FALSE clears the error.
  pm_.Enable = 0;
  ASSERT_TRUE(run_until([this] { return pm_.Error == 0; }));
  EXPECT_EQ(pm_.ErrorID, 0);
}

TEST_F(CellPowerMeter, OnADriveTheGateAdmitsTheConfigurationReachesTheDrive) {
  constexpr int8_t kMeterKind = 5;
  axis_->hw_kind = kMeterKind;
  pm_.Mode = 1;
  pm_.IntervalTime = 100;
  pm_.Enable = 1;
  ASSERT_TRUE(run_until([this] { return pm_.State == mc::mcPMS_MEASURE || pm_.Error != 0; }, 3000000))
      << int{pm_.State};
  ASSERT_EQ(pm_.ErrorID, 0);
  EXPECT_EQ(pm_.Busy, 1);
  // The variable block's (drive type 8) parameter 8 of its slot.
  const auto trigger = static_cast<uint16_t>(0x7800 + 512 * 8 + 8 * 8 + pm_.VarBlockSlot);
  EXPECT_EQ(drive_value(mcPM_PERIOD), 100000u);
  EXPECT_EQ(drive_value(mcPM_TRIGGER) & 0xFFFF, trigger);
  uint32_t entries = 0;
  for (const mc::CyclicReadSlot& s : obj_->mc_mod->read_slots) {
    if (s.par_id >= mcPM_CYCLE_TIME && s.par_id <= mcPM_PRODUCED) {
      ++entries;
      EXPECT_EQ(s.confirmed, 1) << s.par_id;
    }
  }
  EXPECT_GE(entries, 8u);
  EXPECT_EQ(obj_->mc_mod->power_meter_lock, 1);

  pm_.Trigger = 1;
  ASSERT_TRUE(run_until([this] { return pm_.State == mc::mcPMS_MEASURE && pm_.TriggerSent == 1; }));
  EXPECT_EQ(drive_value(trigger) & 0xFFFF, 1u);
  EXPECT_EQ(pm_.Error, 0);
  EXPECT_EQ(pm_.Valid, 0);  // no period ends on the simulated power stage

  pm_.Enable = 0;
  ASSERT_TRUE(run_until([this] { return pm_.Busy == 0; }));
  EXPECT_EQ(pm_.Error, 0);
  EXPECT_EQ(drive_value(mcPM_MODE) & 0xFF, 0u);
  EXPECT_EQ(obj_->mc_mod->power_meter_lock, 0);

  // Drive mode 2: the drive takes only 0 and 1.
  fixtures::expect_drive_mode_2_refused(
      &pm_, obj_, [this](const std::function<bool()>& done, uint64_t us) { return run_until(done, us); });
}

}  // namespace
