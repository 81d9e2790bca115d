// The drive setup blocks in the default cell in complete simulation, run
// by an application program: MC_ZK_SetupSynchronMotor computes the
// synchronous motor's data from its type plate on the Disabled axis (state
// 769 while it runs, a parameter write of the program waiting meanwhile,
// Done and the axis Disabled at its end) and saves them into a
// drive-parameter table; a type plate that lacks a value ends with 29299;
// while a whole identification runs a read is served and a write waits, and
// a second block's stop aborts it; MC_ZK_SetupMotorPhasing phases the motor
// and shows its two results; MC_ZK_SetupFromParTabObj applies a table's
// values; MC_ZK_SetupIsqRipple measures the motor's torque ripple; with
// the axis on, MC_ZK_SetupController in mode 37 is admitted and leaves the
// state alone while phasing is refused in Standstill, and it learns the
// feed forward from the program's move until command 282 ends it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "mc_zk_setup.h"
#include "module_fixtures.h"
#include "moviq/byte_access.h"
#include "oz/dataobj.h"
#include "parid_cell.h"

namespace {

constexpr uint16_t kTypeF32 = fixtures::kParIdTypeF32;
constexpr uint16_t kTypeU8 = fixtures::kParIdTypeU8;
constexpr uint16_t kTypeI32 = 4;
constexpr uint16_t kUserVariable = 584;  // a drive function block's i32 variable
constexpr uint16_t kSubTypePlate = 11;
constexpr uint16_t kSubWholeRun = 10;
constexpr uint16_t kStateSetup = 769;
constexpr uint16_t kSubRippleSearch = 20;  // the ripple measured, its harmonics searched
constexpr uint32_t kRippleDataValid = 0x4;  // status bit of the harmonic table

struct RecordValue {
  uint32_t at;  // in the record
  float value;
};
// A 4-pole-pair servo motor the drive's inverter can feed, at the places of
// the record: 977 at 76, 986 at 80, 979 at 84, 982 at 88, 987 at 96, 983
// at 100.
constexpr RecordValue kTypePlate[] = {{76, 330.0f}, {80, 4.0f},  {84, 3000.0f},
                                      {88, 4.4f},   {96, 16.0f}, {100, 15.0f}};

class CellSetup : public fixtures::ParIdCellTest {
 protected:
  void SetUp() override {
    app_.each_cycle = [this] {
      if (synchron_ == nullptr) {
        synchron_ = fixtures::bind_block<decltype(synchron_)>("MC_ZK_SetupSynchronMotor");
        ctrl_block_ = fixtures::bind_block<decltype(ctrl_block_)>("MC_ZK_SetupController");
        phasing_ = fixtures::bind_block<decltype(phasing_)>("MC_ZK_SetupMotorPhasing");
        tables_ = fixtures::bind_block<decltype(tables_)>("MC_ZK_SetupFromParTabObj");
        ripple_block_ = fixtures::bind_block<decltype(ripple_block_)>("MC_ZK_SetupIsqRipple");
      }
      if (app_.axis == nullptr || synchron_ == nullptr) return;
      sync_.Axis = ctrl_.Axis = phase_.Axis = app_.axis;
      // What the program's ParID blocks showed while the setup held the axis.
      if (obj_->PLCopenAxisState == kStateSetup) {
        write_done_in_setup_ |= app_.wr.Done;
        write_busy_in_setup_ |= app_.wr.Busy;

      }
      synchron_(&sync_);
      ctrl_block_(&ctrl_);
      phasing_(&phase_);
      tab_.Axis = app_.axis;
      tables_(&tab_);
      ripple_.Axis = app_.axis;
      ripple_block_(&ripple_);
    };
    boot("setupblocks", "SetupBlocks");
  }
  void type_plate(uint8_t* record) {
    std::strcpy(reinterpret_cast<char*>(record), "syncmot");
    moviq::put_u16le(record + 72, kSubTypePlate);
    record[92] = 4;  // pole pairs
    for (const RecordValue& v : kTypePlate) std::memcpy(record + v.at, &v.value, sizeof v.value);
  }
  // The program starts the identification from the type plate with the
  // sub-mode and a parameter write in the same cycle, the setup block
  // first; the setup holds the axis.
  void start_with_a_write(uint16_t sub_mode) {
    auto* record = reinterpret_cast<uint8_t*>(&sync_.Parameters);
    type_plate(record);
    moviq::put_u16le(record + 72, sub_mode);
    static float rated = 0.0f;
    rated = 4.4f;
    app_.wr.ParID = 982;
    app_.wr.DataAddress = &rated;
    app_.wr.DataType = kTypeF32;
    in_program([this] {
      sync_.Command = 260;
      sync_.Execute = 1;
      app_.wr.Execute = 1;
    });
    ASSERT_TRUE(run_until([this] { return obj_->PLCopenAxisState == kStateSetup; }));
  }
  // A drive-parameter table data object with the values {ParID, text}.
  void install_table(const char* name, std::initializer_list<std::pair<uint16_t, const char*>> values) {
    std::string xml = "<?xml version=\"1.0\"?>\n<VantorParameterTable>\n";
    for (const auto& [par_id, value] : values) {
      xml += "  <Parameter ID=\"" + std::to_string(par_id) + "\" Value=\"" + value + "\"/>\n";
    }
    xml += "</VantorParameterTable>\n";
    std::string why;
    ASSERT_TRUE(controller_->install_module(fixtures::vtr_par_table_image(name, xml), &why)) << why;
  }
  template <class Block>
  bool run_setup(Block& b) {
    return run_until([&b] { return b.Done || b.Error || b.CommandAborted; }, 120000000);
  }

  decltype(&MC_ZK_SetupSynchronMotor) synchron_ = nullptr;
  decltype(&MC_ZK_SetupController) ctrl_block_ = nullptr;
  decltype(&MC_ZK_SetupMotorPhasing) phasing_ = nullptr;
  decltype(&MC_ZK_SetupFromParTabObj) tables_ = nullptr;
  decltype(&MC_ZK_SetupIsqRipple) ripple_block_ = nullptr;
  uint8_t write_done_in_setup_ = 0;
  uint8_t write_busy_in_setup_ = 0;
  MC_ZK_SetupSynchronMotor_typ sync_{};
  MC_ZK_SetupController_typ ctrl_{};
  MC_ZK_SetupMotorPhasing_typ phase_{};
  MC_ZK_SetupFromParTabObj_typ tab_{};
  MC_ZK_SetupIsqRipple_typ ripple_{};
};

TEST_F(CellSetup, AMotorIdentificationHoldsTheAxisUntilItsEndAndItsResultIsSaved) {
  // An earlier run's result word: the identification gives no value of its
  // own, so the block shows 0.
  moviq::put_u32le(reinterpret_cast<uint8_t*>(axis_) + 920, 0xDEADBEEF);
  ASSERT_NO_FATAL_FAILURE(start_with_a_write(kSubTypePlate));
  EXPECT_EQ(obj_->owner_fb, 129);
  EXPECT_EQ(obj_->setup_semaphore[0], 1);
  ASSERT_TRUE(run_setup(sync_));
  EXPECT_EQ(sync_.ErrorID, 0);
  ASSERT_EQ(sync_.Done, 1);
  EXPECT_EQ(sync_.SetupResult, 0u);
  EXPECT_EQ(obj_->PLCopenAxisState, 256);
  EXPECT_EQ(obj_->setup_semaphore[0], 0);
  // Meanwhile the write waited; it goes through once the setup ended.
  EXPECT_EQ(write_busy_in_setup_, 1);
  EXPECT_EQ(write_done_in_setup_, 0);
  EXPECT_TRUE(run_until([this] { return app_.wr.Done || app_.wr.Error; }));
  EXPECT_EQ(app_.wr.ErrorID, 0);
  app_.wr.Execute = 0;
  EXPECT_EQ(read<uint8_t>(47, kTypeU8), 4);
  sync_.Execute = 0;
  ASSERT_TRUE(run_until([this] { return sync_.Done == 0; }));
  // The save of the result into the table of the record's name.
  ASSERT_NO_FATAL_FAILURE(install_table("syncmot", {{kUserVariable, "0"}}));
  sync_.Command = 341;
  sync_.Execute = 1;
  ASSERT_TRUE(run_setup(sync_));
  EXPECT_EQ(sync_.ErrorID, 0);
  EXPECT_EQ(sync_.Done, 1);
  uint32_t ident = 0;
  ASSERT_EQ(ncda_id(16, "syncmot", &ident), 0);
  EXPECT_NE(sync_.SaveResult, 0u);
  EXPECT_EQ(sync_.SaveResult, ident);
}

TEST_F(CellSetup, ThePhasingOfTheSynchronousMotorShowsItsResults) {
  moviq::put_u16le(reinterpret_cast<uint8_t*>(&phase_.Parameters) + 72, 31);
  phase_.Command = 260;
  phase_.Execute = 1;
  ASSERT_TRUE(run_setup(phase_));
  EXPECT_EQ(phase_.ErrorID, 0);
  ASSERT_EQ(phase_.Done, 1);
  const auto* a = reinterpret_cast<const uint8_t*>(axis_);
  EXPECT_EQ(phase_.PhasingResultWord, moviq::get_u32le(a + 996));
  EXPECT_EQ(phase_.PhasingResultByte, a[1000]);
  EXPECT_EQ(phase_.PhasingResultByte, read<uint8_t>(47, kTypeU8));
  EXPECT_EQ(obj_->PLCopenAxisState, 256);
}

TEST_F(CellSetup, ASetupFromAParameterTableAppliesItsValues) {
  ASSERT_EQ(write(kUserVariable, int32_t{5}, kTypeI32), 0);
  // The table holds a value of its own and the drive's setup to run: the
  // motor data from the type plate it gives.
  ASSERT_NO_FATAL_FAILURE(install_table(
      "settab", {{kUserVariable, "123"}, {975, "2"}, {976, "4"}, {986, "4.0"}, {977, "330.0"},
                 {979, "3000.0"}, {982, "4.4"}, {983, "15.0"}, {987, "16.0"}, {995, "2"}}));
  std::strcpy(tab_.DataObjectName, "settab");
  tab_.Command = 260;
  tab_.Execute = 1;
  ASSERT_TRUE(run_setup(tab_));
  EXPECT_EQ(tab_.ErrorID, 0);
  EXPECT_EQ(tab_.Done, 1);
  EXPECT_EQ(obj_->PLCopenAxisState, 256);
  EXPECT_EQ(read<int32_t>(kUserVariable, kTypeI32), 123);
}

TEST_F(CellSetup, ASecondBlocksStopAbortsARunningIdentification) {
  ASSERT_NO_FATAL_FAILURE(start_with_a_write(kSubWholeRun));
  run_until([] { return false; }, 500000);
  ASSERT_EQ(sync_.Busy, 1);
  // While it runs a read is served and the write waits.
  EXPECT_EQ(read<uint8_t>(47, kTypeU8), 4);
  EXPECT_EQ(obj_->PLCopenAxisState, kStateSetup);
  EXPECT_EQ(app_.wr.Busy, 1);
  EXPECT_EQ(write_done_in_setup_, 0);
  ctrl_.Command = 261;
  ctrl_.Execute = 1;
  ASSERT_TRUE(run_setup(sync_));
  EXPECT_EQ(sync_.CommandAborted, 1);
  EXPECT_EQ(sync_.Error, 0);
  ASSERT_TRUE(run_setup(ctrl_));
  EXPECT_EQ(ctrl_.Done, 1) << ctrl_.ErrorID;
  EXPECT_EQ(obj_->PLCopenAxisState, 256);
  EXPECT_EQ(obj_->setup_semaphore[0], 0);
  EXPECT_TRUE(run_until([this] { return app_.wr.Done || app_.wr.Error; }));
  EXPECT_EQ(app_.wr.ErrorID, 0);
}

TEST_F(CellSetup, ATypePlateThatLacksAValueEndsWithTheSetupError) {
  auto* record = reinterpret_cast<uint8_t*>(&sync_.Parameters);
  type_plate(record);
  std::memset(record + 100, 0, 4);  // no rated current
  sync_.Command = 260;
  sync_.Execute = 1;
  ASSERT_TRUE(run_setup(sync_));
  EXPECT_EQ(sync_.ErrorID, 29299);
  EXPECT_EQ(obj_->PLCopenAxisState, 256);
  EXPECT_EQ(obj_->setup_semaphore[0], 0);
}

TEST_F(CellSetup, InStandstillTheControllerSetupInMode37IsAdmittedAndPhasingIsRefused) {
  app_.powered = true;
  ASSERT_NO_FATAL_FAILURE(power_on(app_.pwr));
  ASSERT_TRUE(run_until([this] { return obj_->PLCopenAxisState == 512; }));
  phase_.Command = 260;
  phase_.Execute = 1;
  ASSERT_TRUE(run_setup(phase_));
  EXPECT_EQ(phase_.ErrorID, 29238);
  ctrl_.Parameters.Mode = 37;
  ctrl_.Command = 260;
  ctrl_.Execute = 1;
  // Admitted in Standstill: the start reaches the manager, the state stays.
  ASSERT_TRUE(run_until([this] { return moviq::get_u16le(reinterpret_cast<uint8_t*>(axis_) + 806) == 105 ||
                                        ctrl_.Error || ctrl_.Done; }));
  EXPECT_NE(ctrl_.ErrorID, 29238);
  EXPECT_EQ(obj_->PLCopenAxisState, 512);
  ASSERT_TRUE(run_setup(ctrl_));
  EXPECT_EQ(obj_->PLCopenAxisState, 512);
  EXPECT_EQ(obj_->owner_fb, 0);
}

// The passive feed-forward identification (mode 37, positive direction)
// learns from the program's own moves with the controller on: its start is
// done once the drive took the setup, command 282 ends it with the drive's
// results; 282 without a running controller setup is refused.
TEST_F(CellSetup, TheControllerSetupInMode37LearnsFromTheProgramsMovesUntilCommand282) {
  // What the drive's passive identification needs: a prediction time of
  // at most one drive cycle and feed-forward mode 0.
  ASSERT_EQ(write(102, 0.0002f, kTypeF32), 0);
  ASSERT_EQ(write(1393, uint16_t{0}, fixtures::kParIdTypeU16), 0);
  ASSERT_EQ(read_f32(301), 0.0f);  // no feed-forward inertia yet
  app_.powered = true;
  ASSERT_NO_FATAL_FAILURE(power_on(app_.pwr));
  ASSERT_TRUE(run_until([this] { return obj_->PLCopenAxisState == 512; }));
  const auto* a = reinterpret_cast<const uint8_t*>(axis_);
  // The block's next command, on a new edge: its ErrorID.
  auto give = [this](uint16_t command) {
    ctrl_.Execute = 0;
    EXPECT_TRUE(run_until([this] { return ctrl_.Done == 0 && ctrl_.Error == 0; }));
    ctrl_.Command = command;
    ctrl_.Execute = 1;
    EXPECT_TRUE(run_setup(ctrl_));
    return ctrl_.ErrorID;
  };
  EXPECT_EQ(give(282), 29217);

  ctrl_.Parameters.Mode = 37;
  // The run's limits: half the rated current (1101) and a lag error of
  // one unit (1104).
  const float half = 50.0f;
  const float lag = 1.0f;
  std::memcpy(ctrl_.Parameters.Parameters + 0, &half, sizeof half);
  std::memcpy(ctrl_.Parameters.Parameters + 12, &lag, sizeof lag);
  EXPECT_EQ(give(260), 0) << axis_->err.displayed.error;
  ASSERT_EQ(ctrl_.Done, 1);
  EXPECT_EQ(a[805], 1);
  EXPECT_EQ(moviq::get_u16le(a + 806), 105);  // still running in the drive
  EXPECT_EQ(obj_->PLCopenAxisState, 512);
  EXPECT_EQ(obj_->owner_fb, 0);
  EXPECT_EQ(obj_->setup_semaphore[0], 0);

  EXPECT_GT(power_on_and_move(), 0.0f);
  EXPECT_EQ(moviq::get_u16le(a + 806), 105);
  EXPECT_EQ(give(282), 0) << axis_->err.displayed.error;
  EXPECT_EQ(ctrl_.Done, 1);
  EXPECT_EQ(a[1018], 1);
  EXPECT_EQ(a[804], 0);
  EXPECT_EQ(moviq::get_u16le(a + 806), 0);
  EXPECT_EQ(obj_->PLCopenAxisState, 512);
  // The drive's results: the inertia learnt from the move, full quality.
  EXPECT_GT(read_f32(301), 0.0f);
  EXPECT_EQ(read_f32(998), 100.0f);
}

}  // namespace

// The cell's module has two axes: its drive heap's segments are smaller
// than the whole work area of the recording's 4096-point transform.
TEST_F(CellSetup, TheTorqueRippleIdentificationOfTheSynchronousMotorRunsToItsEnd) {
  auto* record = reinterpret_cast<uint8_t*>(&ripple_.Parameters);
  moviq::put_u16le(record + 72, kSubRippleSearch);
  const float speed = 0.08f * 10000.0f / 4.0f;  // a slow move: 4 pole pairs
  std::memcpy(record + 80, &speed, sizeof speed);
  ripple_.Command = 260;
  ripple_.Execute = 1;
  ASSERT_TRUE(run_until([this] { return obj_->PLCopenAxisState == kStateSetup; }));
  EXPECT_EQ(obj_->owner_fb, 101);
  ASSERT_TRUE(run_setup(ripple_));
  EXPECT_EQ(ripple_.ErrorID, 0) << axis_->err.displayed.error;
  EXPECT_EQ(ripple_.Done, 1) << axis_->err.displayed.error;
  EXPECT_EQ(obj_->PLCopenAxisState, 256);
  EXPECT_EQ(obj_->setup_semaphore[0], 0);
  // The drive kept the measured harmonics.
  EXPECT_NE(read<uint32_t>(879, fixtures::kParIdTypeU32) & kRippleDataValid, 0u);
}
