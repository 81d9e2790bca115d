// The simulated hardware identity of a started drive and the firmware's
// numeric and text routines.
#include "drive/runtime/sim_hw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>

#include "drive/control/pwm.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"
#include "started_drive.h"

namespace {

using drvtest::Bytes;
namespace id = parid::id;

class SimHw : public drvtest::StartedDrive {
 protected:
  float f32_var(uint16_t parid) {
    return std::bit_cast<float>(moviq::get_u32le(drv::parid_var_ptr(parid)));
  }
  uint32_t ctrl_error_word() { return moviq::get_u32le(drv::parid_var_ptr(id::ctrl_error_word)); }
};

TEST_F(SimHw, StartedDriveHasItsPowerStageIdentity) {
  // Without EEPROM data the power stage reads version 0: the table's last row.
  EXPECT_EQ(drv::vantor_id, drv::lst_data_tab[drv::kLstDataRows - 1].model_id);
  EXPECT_EQ(read(id::inverter_num_power_stages).data, Bytes{1});
  EXPECT_EQ(read(id::num_module_slots).data,
            Bytes{static_cast<uint8_t>(drv::lst_data_tab[drv::kLstDataRows - 1].slots)});
  EXPECT_EQ(ctrl_error_word() & drv::kCtrlErrPowerStage, 0u);
  EXPECT_EQ(axis->power_stage.kind[0], 1);
  EXPECT_EQ(axis->power_stage.kind[1], 2);
  EXPECT_EQ(std::bit_cast<float>(axis->power_stage.word[6]), 20000.0f);
  EXPECT_EQ(std::bit_cast<float>(axis->power_stage.word[18]), 103.0f);
  // The start puts the axis into simulation, which opens the brake and the
  // main relay outputs.
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg] & (drv::kFpgaBrake | drv::kFpgaMainRelay), 0u);
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaInputReg], 0x1000u);
}

TEST_F(SimHw, PowerStageDataComeFromTheRecordAndTheMatchingRows) {
  const drv::LstDataRow& row = drv::lst_data_tab[0];
  drv::dcd.field[1] = 16;
  drv::dcd.field[2] = static_cast<uint32_t>(row.min_version1);
  drv::dcd.field[3] = static_cast<uint32_t>(row.min_version2);
  drv::dcd.field[4] = 5;
  drv::eprom_put_f32(drv::dcd, 10, 8.0f);   // rated current
  drv::eprom_put_f32(drv::dcd, 11, 20.0f);  // peak current
  drv::dcd_init();
  EXPECT_EQ(drv::vantor_id, row.model_id);
  EXPECT_EQ(drv::vantor_lst_id, 16u * 1000000u + 16u * 10000u + 40u * 100u + 5u);
  EXPECT_EQ(drv::dcd.field[62], row.data[3]);
  EXPECT_EQ(drv::eprom_field_f32(drv::dcd, 63), row.udc_limit);
  EXPECT_EQ(drv::dcd.field[65], row.slots);
  EXPECT_EQ(drv::dcd.field[7], 9u);
  EXPECT_FLOAT_EQ(drv::eprom_field_f32(drv::dcd, 56), 0.064f);
  // The junction row of that model.
  EXPECT_EQ(drv::eprom_field_f32(drv::dcd, 39), drv::junc_model_tab[1].coefficient[0]);
  EXPECT_EQ(axis->power_stage.word[0], row.data[3]);
  EXPECT_EQ(std::bit_cast<float>(axis->power_stage.word[1]), 8.0f);
  EXPECT_FLOAT_EQ(f32_var(id::inverter_peak_current), 20.0f * 0.70710677f);
  EXPECT_EQ(f32_var(id::inverter_rated_current), 8.0f);
}

TEST_F(SimHw, MissingIdentitySetsTheControllerErrorBit) {
  drv::dcd.field[2] = 0xFFFF;  // no EEPROM image: -1 as a version
  drv::dcd_init();
  EXPECT_EQ(drv::vantor_id, 0u);
  EXPECT_EQ(drv::slot_no, 0);
  EXPECT_EQ(drv::eprom_field_f32(drv::dcd, 39), 0.0f);  // junction row 0
  EXPECT_EQ(ctrl_error_word() & drv::kCtrlErrPowerStage, drv::kCtrlErrPowerStage);
}

TEST_F(SimHw, InvalidEepromDataAreReportedInTheFifo) {
  drv::dcd_eprom_error = 3;
  drv::dcd_init();
  drv::dcd_eprom_error = 0;
  const drvtest::Answer a = read(id::msg_error_record);
  EXPECT_EQ(a.data, drvtest::cat(drvtest::u16le(drv::kErrEpromData), drvtest::u32le(3)));
  EXPECT_EQ(ctrl_error_word() & drv::kCtrlErrPowerStage, drv::kCtrlErrPowerStage);
}

TEST_F(SimHw, LedsKeepTheOtherOutputBits) {
  drv::simu_fpga[drv::kFpgaInputReg] = 0x1000 | 0x100 | 0x90;
  drv::lca_error_on_ready_off();
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg], 0x1000u | 0x100 | 0x80);
  drv::lca_error_off_ready_on();
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg], 0x1000u | 0x100 | 0x10);
  drv::lca_error_ready_off();
  EXPECT_EQ(drv::simu_fpga[drv::kFpgaOutputReg], 0x1000u | 0x100);
}

TEST(SimHwMath, SinCosFollowsTheTurnWithinItsFit) {
  float s = 0, c = 0;
  drv::sincos_fast(0.0f, &s, &c);
  EXPECT_FLOAT_EQ(s, -0.0000627f);
  EXPECT_FLOAT_EQ(c, 1.0000052f);
  double worst = 0;
  for (int i = -2000; i <= 2000; ++i) {
    const float angle = static_cast<float>(i) * 0.01f;
    drv::sincos_fast(angle, &s, &c);
    worst = std::max({worst, std::fabs(s - std::sin(double{angle})), std::fabs(c - std::cos(double{angle}))});
    float c2 = 0;
    drv::cos_fast(angle, &c2);
    EXPECT_EQ(c2, c);
  }
  EXPECT_LT(worst, 7.0e-5);
  // A negative angle is the angle plus one turn.
  float s1 = 0, c1 = 0, s2 = 0, c2 = 0;
  drv::sincos_fast(-1.0f, &s1, &c1);
  drv::sincos_fast(-1.0f + 2.0f * std::numbers::pi_v<float>, &s2, &c2);
  EXPECT_NEAR(s1, s2, 1e-5);
  EXPECT_NEAR(c1, c2, 1e-5);
}

TEST(SimHwMath, AtanCoversAllQuadrantsOfItsRange) {
  EXPECT_NEAR(drv::atan_fast(1, 1), 0.7854f, 1e-4);
  EXPECT_EQ(drv::atan_fast(1, 0), 1.5707964f);
  EXPECT_EQ(drv::atan_fast(0, 0), 0.0f);
  EXPECT_NEAR(drv::atan_fast(-2, 1), -1.107f, 1e-3);
  for (int i = -50; i <= 50; ++i) {
    const float t = static_cast<float>(i) * 0.2f;
    EXPECT_NEAR(drv::atan_fast(t, 1.0f), std::atan(t), 2e-4) << t;
  }
}

TEST(SimHwMath, IntegerAndTextRoutines) {
  EXPECT_EQ(drv::fast_log2(1), 0);
  EXPECT_EQ(drv::fast_log2(0x80000000u), 31);
  EXPECT_EQ(drv::fast_log2(0), -1);
  EXPECT_EQ(drv::fast_log2(0x300), 9);
  struct Text {
    const char* text;
    uint32_t limit;
    uint32_t value;
  };
  for (const Text t : {Text{"123x", 10, 123}, Text{"1A", 10, 1}, Text{"ff", 2, 255},
                       Text{"fff", 2, 255}, Text{"12345", 3, 123}, Text{"x1", 5, 0},
                       Text{"", 5, 0}}) {
    EXPECT_EQ(drv::str2dec(t.text, t.limit), t.value) << t.text;
  }
  EXPECT_EQ(drv::ishex('b'), 11);
  EXPECT_EQ(drv::ishex('G'), -1);
  EXPECT_EQ(drv::dec2hex(0x2024), 2024);
  EXPECT_EQ(drv::dec2hex(0x1A), 0);
  EXPECT_EQ(drv::dec2hex(0), 0);
  EXPECT_EQ(drv::dec2hex(-5), 0);
  EXPECT_EQ(drv::dec2hex(0x7999999), 7999999);
}

TEST_F(SimHw, SafeCallocZeroesWholeWordsAndRefusesOverflow) {
  auto* block = static_cast<uint8_t*>(drv::safe_calloc(3, 3));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(drv::safe_calloc(0x10000, 0x10000), nullptr);
  EXPECT_EQ(drv::safe_calloc(0, 4), nullptr);
}

}  // namespace
