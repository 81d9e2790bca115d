// The inverter characteristic (mode 3), and a data check with the motor
// model, in the default cell in complete simulation: an application program, with the axis off, starts the run
// through MC_ZK_WriteParID, watches the run's state, step, status and
// quality with MC_ZK_ReadParID until it has ended, reads the inverter
// values, and then switches the axis on and moves it with every setting the
// run changed back as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "mc_zk_parid.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::axis_f32;
using fixtures::axis_i32;
using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint16_t kTypeU8 = 5;
constexpr uint16_t kTypeU16 = 6;
constexpr uint16_t kTypeU32 = 7;
constexpr uint16_t kTypeF32 = 8;
constexpr uint16_t kErrQuality = 10100;

// Drive ParIDs the program uses.
constexpr uint16_t kIdentMode = 995;
constexpr uint16_t kIdentState = 996;
constexpr uint16_t kIdentCmd = 997;
constexpr uint16_t kIdentQuality = 998;
constexpr uint16_t kIdentStep = 964;
constexpr uint16_t kIdentStatus = 994;
constexpr uint16_t kIdentErrors = 965;
constexpr uint16_t kIdentSubMode = 1125;
constexpr uint16_t kIdentMask = 1280;
constexpr uint16_t kDAxisInd = 1282;
constexpr uint16_t kInverterAmp = 992;
constexpr uint16_t kInverterExp = 993;
constexpr uint16_t kIdentStart = 258;
constexpr uint8_t kInverterMode = 3;
constexpr uint16_t kSimModel = 660;            // load simulation model
constexpr uint16_t kSimStaticFriction = 662;   // Nm
constexpr uint16_t kSimSingleMass = 1;

// The settings the run changes and puts back.
constexpr uint16_t kFloatSettings[] = {347, 817, 818, 1298, 1299};

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_WriteParID) write = nullptr;
  decltype(&MC_ZK_ReadParID) read = nullptr;
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_WriteParID_typ wr{};
  MC_ZK_ReadParID_typ rd{};
  bool powered = false;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    write = bind_block<decltype(write)>("MC_ZK_WriteParID");
    read = bind_block<decltype(read)>("MC_ZK_ReadParID");
  }
  void cyclic() {
    if (axis == nullptr || read == nullptr) return;
    pwr.Axis = abs.Axis = wr.Axis = rd.Axis = axis;
    // MC_Power, disabled, would switch the controller off again and so
    // abort the run: the program calls it once it moves the axis.
    if (powered) power(&pwr);
    move_absolute(&abs);
    write(&wr);
    read(&rd);
  }
};

class CellInverterIdent : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    boot_cell_store(cfgtest::complete_sim_store("inverter", kPeriod), "Inverter", [this] { app_.init(); },
                    [this] { app_.cyclic(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(app_.read, nullptr);
    app_.axis = axis_;
  }
  template <class T>
  uint16_t write(uint16_t parid, T value, uint16_t type) {
    static T variable;
    variable = value;
    app_.wr.ParID = parid;
    app_.wr.DataAddress = &variable;
    app_.wr.DataType = type;
    return run_block(app_.wr);
  }
  template <class T>
  T read(uint16_t parid, uint16_t type) {
    static T variable;
    variable = T{};
    app_.rd.ParID = parid;
    app_.rd.DataAddress = &variable;
    app_.rd.DataType = type;
    EXPECT_EQ(run_block(app_.rd), 0) << parid;
    return variable;
  }
  uint32_t listed(uint16_t error) const {
    uint32_t n = 0;
    for (const NcErrFifoEntry& e : axis_->nc_obj->err_fifo.entries) n += e.record.error == error ? 1 : 0;
    return n;
  }
  // Switches the axis on and moves it two revolutions at full speed: the
  // distance it covered, in drive units.
  float power_on_and_move() {
    power_on(app_.pwr);
    const float factor = static_cast<float>(obj_->modulo.factor);
    const int32_t start = axis_i32(axis_, 1104);
    app_.abs.Position = static_cast<float>(start + 20000) / factor;
    app_.abs.Velocity = axis_f32(axis_, 376) / factor;
    app_.abs.Acceleration = axis_f32(axis_, 384) / factor;
    app_.abs.Deceleration = axis_f32(axis_, 388) / factor;
    app_.abs.Execute = 1;
    EXPECT_TRUE(run_until([this] { return app_.abs.Done || app_.abs.Error || app_.abs.CommandAborted; }, 5000000));
    EXPECT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID << " axis error " << axis_->err.displayed.error;
    EXPECT_EQ(app_.abs.Done, 1);
    app_.abs.Execute = 0;
    return static_cast<float>(axis_i32(axis_, 1104) - start);
  }

  App app_;
};

TEST_F(CellInverterIdent, TheAxisMovesWithItsSettingsUnchanged) {
  // The measurement is at standstill: the load's static friction holds the
  // rotor against the test currents' torque.
  ASSERT_EQ(write(kSimStaticFriction, 1.0e4f, kTypeF32), 0);
  ASSERT_EQ(write(kSimModel, kSimSingleMass, kTypeU16), 0);
  std::vector<float> before;
  for (const uint16_t p : kFloatSettings) before.push_back(read<float>(p, kTypeF32));
  const uint8_t ctrl_mode = read<uint8_t>(328, kTypeU8);
  const uint32_t observer_bits = read<uint32_t>(1354, kTypeU32);

  ASSERT_EQ(write(kIdentMode, kInverterMode, kTypeU8), 0);
  ASSERT_EQ(write(kIdentCmd, kIdentStart, kTypeU16), 0);
  std::set<uint32_t> steps;
  bool active_seen = false;
  for (int i = 0; i < 2000 && read<uint8_t>(kIdentState, kTypeU8) != 0; ++i) {
    steps.insert(read<uint32_t>(kIdentStep, kTypeU32));
    active_seen |= (read<uint32_t>(kIdentStatus, kTypeU32) & 0x1) != 0;
    run_until([] { return false; }, 20000);
  }
  ASSERT_EQ(read<uint8_t>(kIdentState, kTypeU8), 0);
  EXPECT_TRUE(active_seen);
  // The voltage limit's and the inverter's measurements ran.
  EXPECT_EQ(steps.count(16), 1u);
  EXPECT_EQ(steps.count(19), 1u);
  EXPECT_EQ(read<uint32_t>(kIdentStatus, kTypeU32), 0u);
  EXPECT_EQ(read<float>(kIdentQuality, kTypeF32), 100.0f);
  EXPECT_EQ(listed(kErrQuality), 0u);
  // The simulated inverter has no voltage error of its own.
  EXPECT_EQ(read<float>(kInverterAmp, kTypeF32), 0.0f);
  EXPECT_EQ(read<float>(kInverterExp, kTypeF32), 0.0f);

  for (size_t k = 0; k < std::size(kFloatSettings); ++k)
    EXPECT_EQ(read<float>(kFloatSettings[k], kTypeF32), before[k]) << kFloatSettings[k];
  EXPECT_EQ(read<uint8_t>(328, kTypeU8), ctrl_mode);
  EXPECT_EQ(read<uint32_t>(1354, kTypeU32), observer_bits);
  ASSERT_EQ(write(kSimStaticFriction, 0.0f, kTypeF32), 0);
  ASSERT_EQ(write(kSimModel, uint16_t{0}, kTypeU16), 0);
  app_.powered = true;
  EXPECT_NEAR(power_on_and_move(), 20000.0f, 1.0f);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

// The data check (10/12) of the cell's synchronous motor with its d-axis
// model after the voltage limit and the inverter characteristic: the
// simulated drive's model is its own motor data, kept as they were (not
// doubled), and the run ends with the recorded step replayed.
TEST_F(CellInverterIdent, TheDataCheckOfTheSynchronousModel) {
  ASSERT_EQ(write(kSimStaticFriction, 1.0e4f, kTypeF32), 0);
  ASSERT_EQ(write(kSimModel, kSimSingleMass, kTypeU16), 0);
  ASSERT_EQ(read<float>(78, kTypeF32), 0.0f);  // a synchronous motor
  const float rs = read<float>(60, kTypeF32), ls = read<float>(61, kTypeF32);
  std::vector<float> before;
  for (const uint16_t p : kFloatSettings) before.push_back(read<float>(p, kTypeF32));
  ASSERT_EQ(write(kIdentMode, uint8_t{10}, kTypeU8), 0);
  ASSERT_EQ(write(kIdentSubMode, uint32_t{12}, kTypeU32), 0);
  ASSERT_EQ(write(kIdentMask, uint32_t{0x119}, kTypeU32), 0);
  ASSERT_EQ(write(kIdentCmd, kIdentStart, kTypeU16), 0);
  std::set<uint32_t> steps;
  for (int i = 0; i < 6000 && read<uint8_t>(kIdentState, kTypeU8) != 0; ++i) {
    steps.insert(read<uint32_t>(kIdentStep, kTypeU32));
    run_until([] { return false; }, 20000);
  }
  ASSERT_EQ(read<uint8_t>(kIdentState, kTypeU8), 0);
  // The model's measurement and its replay ran.
  EXPECT_EQ(steps.count(33), 1u);
  EXPECT_EQ(steps.count(34), 1u);
  EXPECT_EQ(read<uint32_t>(kIdentStatus, kTypeU32), 0u);
  EXPECT_EQ(read<uint32_t>(kIdentErrors, kTypeU32), 0u);
  EXPECT_GE(read<float>(kIdentQuality, kTypeF32), 75.0f);
  EXPECT_EQ(listed(kErrQuality), 0u);
  EXPECT_EQ(read<float>(60, kTypeF32), rs);
  EXPECT_EQ(read<float>(61, kTypeF32), ls);
  EXPECT_EQ(read<float>(kDAxisInd, kTypeF32), ls);
  for (size_t k = 0; k < std::size(kFloatSettings); ++k)
    EXPECT_EQ(read<float>(kFloatSettings[k], kTypeF32), before[k]) << kFloatSettings[k];
}

}  // namespace
