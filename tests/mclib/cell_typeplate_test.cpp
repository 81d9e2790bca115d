// Motor data from a type plate in the default cell in complete simulation:
// an application program writes a synchronous motor's type-plate values
// through MC_ZK_WriteParID with the axis off, starts the calculation (mode
// 2), waits for the run to end, reads the quality and the new motor data
// with MC_ZK_ReadParID, then switches the axis on and moves it on the new
// motor. An impossible type plate ends the run with 10100 and leaves the
// axis on its old motor. The expected motor data come from
// tests/drive/ident/typeplate_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "mc_reset.h"
#include "mc_zk_parid.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::axis_f32;
using fixtures::axis_i32;
using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr uint16_t kTypeU8 = 5;
constexpr uint16_t kTypeU16 = 6;
constexpr uint16_t kTypeF32 = 8;
constexpr uint16_t kErrQuality = 10100;

// Drive ParIDs the program uses.
constexpr uint16_t kMotorType = 975;
constexpr uint16_t kPolePairs = 976;
constexpr uint16_t kTorqueConstant = 984;
constexpr uint16_t kIdentMode = 995;
constexpr uint16_t kIdentState = 996;
constexpr uint16_t kIdentCmd = 997;
constexpr uint16_t kIdentQuality = 998;
constexpr uint16_t kIdentStart = 258;
constexpr uint8_t kTypePlateMode = 2;

struct FloatValue {
  uint16_t parid;
  float value;
};
// A 4-pole-pair servo motor the drive's inverter can feed.
constexpr FloatValue kTypePlate[] = {
    {986, 4.0f}, {977, 330.0f}, {979, 3000.0f}, {982, 4.4f}, {983, 15.0f}, {987, 16.0f},
};
// Its motor data (typeplate_reference.py).
constexpr FloatValue kMotorData[] = {
    {60, 10.4268226f}, {61, 0.0530723506f}, {55, 1.1f}, {49, 66.506f}, {53, 4.4f}, {54, 15.0f},
    {58, 16.0f}, {57, 4.0f}, {48, 330.0f}, {50, 3000.0f}, {51, 6000.0f}, {52, 4.4f},
};

struct App {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Reset) reset = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_WriteParID) write = nullptr;
  decltype(&MC_ZK_ReadParID) read = nullptr;
  MC_Power_typ pwr{};
  MC_Reset_typ rst{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_WriteParID_typ wr{};
  MC_ZK_ReadParID_typ rd{};

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    reset = bind_block<decltype(reset)>("MC_Reset");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    write = bind_block<decltype(write)>("MC_ZK_WriteParID");
    read = bind_block<decltype(read)>("MC_ZK_ReadParID");
  }
  void cyclic() {
    if (axis == nullptr || read == nullptr) return;
    pwr.Axis = rst.Axis = abs.Axis = wr.Axis = rd.Axis = axis;
    power(&pwr);
    reset(&rst);
    move_absolute(&abs);
    write(&wr);
    read(&rd);
  }
};

class CellTypePlate : public fixtures::LibraryCellTest {
 protected:
  void SetUp() override {
    boot_cell_store(cfgtest::complete_sim_store("typeplate", kPeriod), "TypePlate", [this] { app_.init(); },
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
  void give_synchronous_motor() {
    ASSERT_EQ(write(kMotorType, uint16_t{2}, kTypeU16), 0);
    ASSERT_EQ(write(kPolePairs, uint8_t{4}, kTypeU8), 0);
    for (const FloatValue& v : kTypePlate) ASSERT_EQ(write(v.parid, v.value, kTypeF32), 0) << v.parid;
  }
  // Starts the type-plate calculation and waits until the run has ended:
  // its quality.
  float calculate() {
    EXPECT_EQ(write(kIdentMode, kTypePlateMode, kTypeU8), 0);
    EXPECT_EQ(write(kIdentCmd, kIdentStart, kTypeU16), 0);
    for (int i = 0; i < 50 && read<uint8_t>(kIdentState, kTypeU8) != 0; ++i) run_until([] { return false; }, 20000);
    EXPECT_EQ(read<uint8_t>(kIdentState, kTypeU8), 0);
    return read<float>(kIdentQuality, kTypeF32);
  }
  uint32_t listed(uint16_t error) const {
    uint32_t n = 0;
    for (const NcErrFifoEntry& e : axis_->nc_obj->err_fifo.entries) n += e.record.error == error ? 1 : 0;
    return n;
  }
  // Switches the axis on and moves it two revolutions at full speed: the
  // distance it covered, in drive units.
  float power_on_and_move() {
    if (obj_->PLCopenAxisState == mc::mcSTATE_ERRORSTOP) {
      EXPECT_EQ(run_block(app_.rst), 0);
    }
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

TEST_F(CellTypePlate, TheAxisMovesOnTheMotorOfItsTypePlate) {
  ASSERT_NO_FATAL_FAILURE(give_synchronous_motor());
  EXPECT_EQ(calculate(), 100.0f);
  EXPECT_EQ(listed(kErrQuality), 0u);
  EXPECT_EQ(read<uint8_t>(47, kTypeU8), 4);
  for (const FloatValue& v : kMotorData) EXPECT_NEAR(read<float>(v.parid, kTypeF32), v.value, 1e-4f * v.value) << v.parid;
  EXPECT_NEAR(power_on_and_move(), 20000.0f, 1.0f);
  EXPECT_EQ(axis_->err.displayed.error, 0);
}

TEST_F(CellTypePlate, AnImpossibleTypePlateLeavesTheAxisOnItsOldMotor) {
  const float rs = read<float>(60, kTypeF32);
  const float ls = read<float>(61, kTypeF32);
  const uint8_t pole_pairs = read<uint8_t>(47, kTypeU8);
  ASSERT_NO_FATAL_FAILURE(give_synchronous_motor());
  // A torque constant whose back-EMF at rated speed is above the phase
  // voltage.
  ASSERT_EQ(write(kTorqueConstant, 10.0f, kTypeF32), 0);
  EXPECT_EQ(calculate(), 0.0f);
  EXPECT_TRUE(run_until([this] { return listed(kErrQuality) != 0; }));
  EXPECT_EQ(read<float>(60, kTypeF32), rs);
  EXPECT_EQ(read<float>(61, kTypeF32), ls);
  EXPECT_EQ(read<uint8_t>(47, kTypeU8), pole_pairs);
  EXPECT_NEAR(power_on_and_move(), 20000.0f, 1.0f);
}

}  // namespace
