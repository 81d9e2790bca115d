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

#include "parid_cell.h"

namespace {

using fixtures::kParIdTypeF32;
using fixtures::kParIdTypeU16;
using fixtures::kParIdTypeU8;
constexpr uint16_t kTypeU8 = kParIdTypeU8;
constexpr uint16_t kTypeU16 = kParIdTypeU16;
constexpr uint16_t kTypeF32 = kParIdTypeF32;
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

class CellTypePlate : public fixtures::ParIdCellTest {
 protected:
  void SetUp() override { boot("typeplate", "TypePlate"); }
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
