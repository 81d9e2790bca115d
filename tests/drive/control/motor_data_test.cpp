// Motor data on a started drive: the motor ParIDs with their checks and the
// missing-parameter list, the precedence of the drive's own record over the
// selected motor table, the dataset selection, the switch-on check, and the
// binary motor table (sizes, encoding, round trip and refusals), each axis
// with motor data of its own.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "drive/control/ctrl_state.h"
#include "drive/control/motor/motor_data.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "encoder_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::u16le;
namespace id = parid::id;

constexpr uint16_t kCheckCmd = 340;  // ParID 81: check the motor data
constexpr unsigned kEntryCompat = 1, kEntryVendor = 3, kEntryThermalTc = 50, kEntryAmbient = 51,
                   kEntryEncAttribute = 52;

bool missing(const drv::MotorData& m, unsigned entry) { return ((m.missing[entry / 32] >> (entry % 32)) & 1u) != 0; }

class Motor : public drvtest::EncoderDrive {
 protected:
  drv::MotorRecord& m() { return axis->motor; }
  float f32(uint16_t parid) { return std::bit_cast<float>(read_u32(parid)); }
  drvtest::Answer check() { return cwrite(id::motor_cmd, u16le(kCheckCmd)); }

  // The binary table of the active data.
  std::vector<uint16_t> table_of_active() {
    std::vector<uint16_t> words(drv::mot_tab_bin_size.new_format / 2);
    drv::MotorBinWriter w{};
    drv::oem2bin_init(w, words);
    uint16_t r = 0;
    while ((r = drv::oem2bin_iter(w)) == 0) {
    }
    EXPECT_EQ(r, 1);
    words.resize(words[0] / 2u);
    return words;
  }
  uint16_t load(std::span<const uint16_t> words, drv::MotorData& target) {
    drv::MotorBinReader rd{};
    uint16_t r = drv::bin2oem_init(rd, words, target);
    while (r == 0) r = drv::bin2oem_iter(rd);
    return r;
  }
};

// ---- ParIDs, checks and the missing list ----

TEST_F(Motor, TheActiveDataStartWithTheDrivesOwnValues) {
  EXPECT_EQ(read_u32(id::motor_type), 2u);
  EXPECT_EQ(read_u32(id::motor_pole_pairs), 3u);
  EXPECT_EQ(f32(id::motor_rated_volt), 330.0f);
  EXPECT_EQ(f32(id::motor_peak_current), 18.0f);
  EXPECT_EQ(read_u32(id::motor_sw_compatibility), 0x201u);
  // The drive starts simulated: nothing is missing and the commutation
  // offset is known.
  EXPECT_EQ(f32(id::motor_commutation_offset), 0.0f);
  EXPECT_EQ(check().parid, id::motor_cmd);
}

TEST_F(Motor, WritingTheTypePresetsAndMarksTheRequiredParametersMissing) {
  ASSERT_EQ(err(id::motor_magnetic_saliency_ratio, f32le(0.5f)), 0);
  ASSERT_EQ(err(id::motor_num_phases, Bytes{2}), 0);
  ASSERT_EQ(err(id::motor_rated_current, f32le(7.0f)), 0);
  ASSERT_EQ(err(id::motor_type, u16le(1)), 0);
  EXPECT_EQ(f32(id::motor_magnetic_saliency_ratio), 1.0f);
  EXPECT_EQ(read_u32(id::motor_num_phases), 3u);
  EXPECT_EQ(f32(id::motor_rotor_res), 1.1920929e-7f);
  EXPECT_EQ(f32(id::motor_rated_current), 7.0f);  // not a preset value
  // Every parameter an induction motor needs is missing again; the first
  // after the type is the compatibility.
  drvtest::Answer a = check();
  EXPECT_EQ(a.error(), drv::kErrMotorData);
  EXPECT_EQ(a.info(), id::motor_sw_compatibility);
  EXPECT_EQ(drv::controller_switch(1, drv::kCtrlCmdOn), 1);
  EXPECT_EQ(drv::resp_error_no, drv::kErrMotorData);
  // Compatibility 0x203: what came later is optional, the thermal time
  // constant (0x203) stays required.
  ASSERT_EQ(err(id::motor_sw_compatibility, u16le(0x203)), 0);
  const drv::MotorData& act = m().active;
  EXPECT_FALSE(missing(act, kEntryCompat));
  EXPECT_FALSE(missing(act, kEntryVendor));
  EXPECT_FALSE(missing(act, kEntryAmbient));
  EXPECT_FALSE(missing(act, kEntryEncAttribute));
  EXPECT_TRUE(missing(act, kEntryThermalTc));
  a = check();
  EXPECT_EQ(a.info(), id::brake_rated_current);
  ASSERT_EQ(err(id::brake_rated_current, f32le(0.0f)), 0);
  EXPECT_EQ(check().info(), id::brake_rated_torque);
}

struct Refusal {
  const char* name;
  uint16_t parid;
  Bytes value;
  uint16_t error;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class MotorRefusal : public Motor, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MotorRefusal, KeepsTheOldValue) {
  const Refusal& r = GetParam();
  const uint32_t before = read_u32(r.parid);
  EXPECT_EQ(cwrite(r.parid, r.value).error(), r.error);
  EXPECT_EQ(read_u32(r.parid), before);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, MotorRefusal,
    ::testing::Values(Refusal{"pole_pairs_0", id::motor_pole_pairs, Bytes{0}, drv::kErrOutsideRange},
                      Refusal{"type_5", id::motor_type, u16le(5), drv::kErrOutsideRange},
                      Refusal{"compatibility_511", id::motor_sw_compatibility, u16le(511), drv::kErrOutsideRange},
                      Refusal{"current_direction_7", id::motor_rot_dir_current, Bytes{7}, drv::kErrOutsideRange},
                      Refusal{"saliency_1_5", id::motor_magnetic_saliency_ratio, f32le(1.5f), drv::kErrAboveMaxFl},
                      Refusal{"limit_temp_below_ambient_10", id::motor_limit_temp, f32le(49.0f), drv::kErrBelowMinFl},
                      Refusal{"peak_current_tiny", id::motor_peak_current, f32le(0.0005f), drv::kErrBelowMinFl},
                      Refusal{"brake_resistance_1", id::brake_res, f32le(1.0f), drv::kErrAboveMaxFl},
                      Refusal{"brake_type_2", id::brake_type, u16le(2), drv::kErrOutsideRange},
                      Refusal{"phases_4", id::motor_num_phases, Bytes{4}, drv::kErrAboveMaxU},
                      Refusal{"temp_model_2_without_time_constant", id::motor_temp_model_mode, u16le(2),
                              drv::kErrOutsideRange},
                      Refusal{"rated_speed_nan", id::motor_rated_speed, drvtest::u32le(0x7FC00000),
                              drv::kErrInvalidFloat}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Motor, ASynchronousValueOfAnInductionMotorIsIgnored) {
  ASSERT_EQ(err(id::motor_type, u16le(1)), 0);
  const float before = f32(id::motor_torque_constant);
  EXPECT_EQ(err(id::motor_torque_constant, f32le(3.0f)), 0);
  EXPECT_EQ(f32(id::motor_torque_constant), before);
}

TEST_F(Motor, OutOfSimulationEverythingIsMissingUntilWritten) {
  drv::ctrl_init_sim_off();
  EXPECT_EQ(f32(id::motor_commutation_offset), drv::kCommutOffsetUnknown);
  const drvtest::Answer a = check();
  EXPECT_EQ(a.error(), drv::kErrMotorData);
  EXPECT_EQ(a.info(), id::motor_type);
  drv::ctrl_init_sim_on();
  EXPECT_EQ(check().parid, id::motor_cmd);
}

// ---- the selected table and the drive's own record ----

TEST_F(Motor, AValueWrittenByItsParIdWinsOverALaterTableLoad) {
  drv::MotorData& s = *m().selected;
  ASSERT_EQ(m().selected, &m().table[0]);  // dataset index 0: the motor encoder's table
  m().active.rated_current = 9.0f;
  m().active.peak_current = 20.0f;
  const std::vector<uint16_t> table = table_of_active();
  // The drive's own record has no type: the table fills in.
  ASSERT_EQ(load(table, s), 1);
  EXPECT_EQ(f32(id::motor_rated_current), 9.0f);
  ASSERT_EQ(err(id::motor_rated_current, f32le(7.0f)), 0);
  m().active.rated_current = 9.0f;  // the table's values this time
  m().active.peak_current = 21.0f;
  const std::vector<uint16_t> table2 = table_of_active();
  ASSERT_EQ(load(table2, s), 1);
  EXPECT_EQ(f32(id::motor_rated_current), 7.0f);
  EXPECT_EQ(f32(id::motor_peak_current), 21.0f);
  EXPECT_EQ(s.rated_current, 9.0f);  // the table keeps its own value
}

TEST_F(Motor, AnUndeterminedOwnCommutationOffsetTakesTheTables) {
  ASSERT_EQ(err(id::motor_commutation_offset, f32le(drv::kCommutOffsetUnknown)), 0);
  EXPECT_EQ(f32(id::motor_commutation_offset), drv::kCommutOffsetUnknown);
  m().active.commutation_offset = 0.5f;
  const std::vector<uint16_t> table = table_of_active();
  ASSERT_EQ(load(table, *m().selected), 1);
  EXPECT_EQ(f32(id::motor_commutation_offset), 0.5f);
  // A determined own offset wins.
  ASSERT_EQ(err(id::motor_commutation_offset, f32le(0.25f)), 0);
  ASSERT_EQ(load(table, *m().selected), 1);
  EXPECT_EQ(f32(id::motor_commutation_offset), 0.25f);
}

TEST_F(Motor, TheDatasetIndexSelectsAnEncodersTable) {
  const std::vector<uint16_t> table = table_of_active();
  m().table[1].rated_current = 3.5f;
  ASSERT_EQ(err(id::motor_rated_current, f32le(6.0f)), 0);
  ASSERT_EQ(err(id::motor_dataset_idx, u16le(2)), 0);
  EXPECT_EQ(read_u32(id::motor_dataset_idx), 2u);
  EXPECT_EQ(f32(id::motor_rated_current), 3.5f);
  // The old table took the active data with it.
  EXPECT_EQ(m().table[0].rated_current, 6.0f);
  EXPECT_EQ(err(id::motor_dataset_idx, u16le(4)), drv::kErrAboveMaxU);
  // A table being loaded cannot be selected.
  drv::MotorBinReader rd{};
  ASSERT_EQ(drv::bin2oem_init(rd, table, m().table[2]), 0);
  const drvtest::Answer a = cwrite(id::motor_dataset_idx, u16le(3));
  EXPECT_EQ(a.error(), drv::kErrEncDataTransfer);
  EXPECT_EQ(a.info(), 3u);
  EXPECT_EQ(read_u32(id::motor_dataset_idx), 2u);
  EXPECT_EQ(m().selected, &m().table[1]);
}

// ---- the binary table ----

TEST_F(Motor, TheDefaultsGiveTablesOfBothSizes) {
  EXPECT_EQ(drv::mot_tab_bin_size.old_format, 232u);
  EXPECT_EQ(drv::mot_tab_bin_size.new_format, 298u);
  const std::vector<uint16_t> old_table = table_of_active();
  ASSERT_EQ(old_table.size(), 116u);
  EXPECT_EQ(old_table[0], 232u);
  EXPECT_EQ(old_table[1], 2u);       // type
  EXPECT_EQ(old_table[2], 0x201u);   // compatibility
  EXPECT_EQ(old_table[40], 1u);      // winding connection
  EXPECT_EQ(old_table[41], 3u);      // pole pairs
  EXPECT_EQ(old_table[42], 5280u);   // rated voltage 330 V x 2^4
  EXPECT_EQ(old_table[44], 5000u);   // rated speed
  EXPECT_EQ(old_table[49], 4096u);   // torque constant 1 x 2^12
  // Type 4 writes the new format: 32-bit values, low word first.
  m().active.type = 4;
  const std::vector<uint16_t> new_table = table_of_active();
  ASSERT_EQ(new_table.size(), 149u);
  EXPECT_EQ(new_table[0], 298u);
  EXPECT_EQ(new_table[1], 4u);
}

TEST_F(Motor, ATableLoadsBackIntoARecord) {
  m().active.rated_current = 4.25f;
  m().active.stator_res = 3.5f;
  m().active.pole_pairs = 5;
  const std::vector<uint16_t> table = table_of_active();
  drv::MotorData& t = m().table[2];
  ASSERT_EQ(load(table, t), 1);
  EXPECT_EQ(t.bin_loading, 0);
  EXPECT_EQ(t.rated_current, 4.25f);
  EXPECT_EQ(t.stator_res, 3.5f);
  EXPECT_EQ(t.pole_pairs, 5);
  EXPECT_EQ(t.rated_volt, 330.0f);
  EXPECT_EQ(t.missing[0] | t.missing[1] | t.missing[2], 0u);
  // A table that is not selected leaves the active data alone.
  EXPECT_EQ(m().selected, &m().table[0]);
}

TEST_F(Motor, AValueTheTableCannotHoldIsRefusedWithItsParId) {
  m().active.rated_speed = 70000.0f;  // rpm, above the 16-bit field
  std::vector<uint16_t> words(drv::mot_tab_bin_size.old_format / 2);
  drv::MotorBinWriter w{};
  drv::oem2bin_init(w, words);
  uint16_t r = 0;
  while ((r = drv::oem2bin_iter(w)) == 0) {
  }
  EXPECT_EQ(r, 2);
  EXPECT_EQ(drv::resp_error_no, drv::kErrMotorData);
  EXPECT_EQ(drv::resp_error_add_info, id::motor_rated_speed);
}

struct BadTable {
  const char* name;
  size_t keep_words;    // of the 116 words of the old-format table
  uint16_t size_word;   // 0: unchanged
  uint32_t info;
};
void PrintTo(const BadTable& b, std::ostream* os) { *os << b.name; }

class MotorBadTable : public Motor, public ::testing::WithParamInterface<BadTable> {};

TEST_P(MotorBadTable, IsRefusedBeforeAnythingIsStored) {
  const BadTable& b = GetParam();
  m().active.rated_current = 4.25f;
  std::vector<uint16_t> table = table_of_active();
  table.resize(b.keep_words);
  if (b.size_word != 0) table[0] = b.size_word;
  drv::MotorData& t = m().table[1];
  const float before = t.rated_current;
  drv::MotorBinReader rd{};
  EXPECT_EQ(drv::bin2oem_init(rd, table, t), 2);
  EXPECT_EQ(drv::resp_error_no, drv::kErrMotorData);
  EXPECT_EQ(drv::resp_error_add_info, b.info);
  EXPECT_EQ(t.bin_loading, 0);
  EXPECT_EQ(drv::bin2oem_iter(rd), 2);
  EXPECT_EQ(t.rated_current, before);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, MotorBadTable,
    ::testing::Values(BadTable{"empty", 0, 0, id::motor_type},
                      BadTable{"size_word_of_the_other_format", 116, 298, id::motor_type},
                      BadTable{"odd_size_word", 116, 231, id::motor_type},
                      BadTable{"cut_in_the_order_text", 20, 0, id::motor_order_text},
                      BadTable{"last_value_cut", 114, 0, id::motor_max_dcbus_volt}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- two axes ----

class TwoMotors : public Motor {
 protected:
  void SetUp() override {
    start({{1, 2}});
    other = drv::kpd_if_cfg.ifs[0].nodes[1].axis;
    ASSERT_NE(other, nullptr);
  }
  drv::DrvAxisRecord* other = nullptr;
};

TEST_F(TwoMotors, EachAxisHasItsOwnMotorDataAndTables) {
  ASSERT_EQ(cwrite(id::motor_rated_current, f32le(2.5f), 1).parid, id::motor_rated_current);
  EXPECT_EQ(other->motor.active.rated_current, 2.5f);
  EXPECT_EQ(axis->motor.active.rated_current, 4.0f);
  // A table loaded into the second axis' selected table changes only it.
  axis->motor.active.peak_current = 11.0f;
  const std::vector<uint16_t> table = table_of_active();
  drv::glax = other;
  ASSERT_EQ(load(table, *other->motor.selected), 1);
  drv::glax = axis;
  EXPECT_EQ(other->motor.active.peak_current, 11.0f);
  EXPECT_EQ(axis->motor.table[0].peak_current, 11.0f);  // saved by the writer, this axis only
  EXPECT_EQ(other->motor.table[0].peak_current, 11.0f);
  EXPECT_EQ(axis->motor.table[1].peak_current, 18.0f);
  ASSERT_EQ(cwrite(id::motor_dataset_idx, u16le(3), 1).parid, id::motor_dataset_idx);
  EXPECT_EQ(other->motor.selected, &other->motor.table[2]);
  EXPECT_EQ(axis->motor.selected, &axis->motor.table[0]);
}

}  // namespace
