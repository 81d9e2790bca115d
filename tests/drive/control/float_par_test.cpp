// NaN and infinite values written to the drive's f32 ParIDs, with the
// controller off and on: every ParID with a range refuses them with an error
// answer, and no ParID takes them into its variable, so the value in force
// stays and the axis does not move.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "drive/motion/pctrl.h"
#include "drive/runtime/parid_standin.h"
#include "encoder_drive.h"

namespace {

using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr std::array<float, 3> kNonFinite = {std::numeric_limits<float>::quiet_NaN(),
                                             std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity()};

// ParIDs without a range that answer an invalid value without an error:
// the commanded stops and halts of 1027, 1065 and 1066 take it as "with the
// axis's own deceleration", and encoder settings that the simulated encoder
// does not use store nothing.
constexpr std::array<uint16_t, 25> kWithoutRange = {
    951, 952, 1027, 1048, 1065, 1066, 1175, 1176, 1177, 1305, 1404, 1405, 1406,
    1407, 1408, 1409, 1521, 1532, 1533, 1556, 1576, 1584, 1647, 1648, 1649};

bool without_range(uint16_t parid) {
  return std::find(kWithoutRange.begin(), kWithoutRange.end(), parid) != kWithoutRange.end();
}

// The writable f32 ParIDs of the modules built (not the stand-in rows),
// those writable while the controller is on when `controller_on`.
std::vector<uint16_t> float_parids(bool controller_on) {
  std::vector<uint16_t> out;
  for (uint16_t p = 1; p < drv::kParIdTabSize - 1; ++p) {
    const drv::ParIdTabEntry& e = drv::parid_tab[p];
    if (drv::ParIdAttr::type(e.attr) != drv::ParIdDataType::f32) continue;
    if ((e.attr & drv::ParIdAttr::writable) == 0 || e.handler == &drv::standin_wr_value) continue;
    if (controller_on && (e.attr & drv::ParIdAttr::write_on) == 0) continue;
    out.push_back(p);
  }
  return out;
}

class FloatPar : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(1051, u16le(32)), 0);  // init parameters complete
  }
  void switch_on() {
    ASSERT_EQ(err(id::ctrl_cmd, u16le(drv::kCtrlCmdOn)), 0);
    for (int i = 0; i < 3; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, drv::kPctrlActive);
  }
  int32_t set_position() const { return axis->sgen.spf.out_pos; }

  void sweep(bool controller_on) {
    const std::vector<uint16_t> parids = float_parids(controller_on);
    ASSERT_GT(parids.size(), 100u);
    const int32_t position = set_position();
    for (const uint16_t p : parids) {
      for (const float v : kNonFinite) {
        SCOPED_TRACE(testing::Message() << "ParID " << p << " value " << v);
        uint8_t* variable = var(p);
        const uint32_t before = variable != nullptr ? moviq::get_u32le(variable) : 0;
        const uint16_t error = err(p, f32le(v));
        if (!without_range(p)) {
          EXPECT_NE(error, 0);
        }
        if (variable != nullptr) {
          EXPECT_EQ(moviq::get_u32le(variable), before);
        }
        for (int i = 0; i < 2; ++i) cycle();
        EXPECT_EQ(set_position(), position);
      }
    }
  }
};

TEST_F(FloatPar, NoF32ParIdTakesANaNOrInfiniteValueWithTheControllerOff) { sweep(false); }

TEST_F(FloatPar, NoF32ParIdTakesANaNOrInfiniteValueWithTheControllerOn) {
  ASSERT_NO_FATAL_FAILURE(switch_on());
  sweep(true);
  EXPECT_EQ(axis->pctrl.state, drv::kPctrlActive);
}

// The movement commands whose speed is an f32 member of a group refuse an
// invalid speed with 73 and do not start.
TEST_F(FloatPar, SpeedMovesRefuseAnInvalidSpeed) {
  ASSERT_NO_FATAL_FAILURE(switch_on());
  for (const uint16_t command : {id::basis_start_pos_dir, id::basis_start_neg_dir}) {
    for (const float v : kNonFinite) {
      SCOPED_TRACE(testing::Message() << "ParID " << command << " speed " << v);
      EXPECT_EQ(err(command, drvtest::cat(f32le(v), u16le(0))), drv::kErrInvalidFloat);
      for (int i = 0; i < 5; ++i) cycle();
      EXPECT_EQ(axis->sgen.spf.out_speed, 0.0f);
    }
  }
}

}  // namespace
