// The encoder interfaces of a started drive: start values and the standard
// encoder, status bits that set the error state, the error delay, the
// simulated encoder fed through the load simulation's position function,
// reference-pulse supervision, distance-coded marks, the commutation offset
// and the parameter handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "drive/control/load_sim.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "encoder_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kUserI4 = 584;  // a user variable: the external position the tests set

class Encoder : public drvtest::EncoderDrive {};

// ---- start-up ----

TEST_F(Encoder, StartsWithEncoder1AsStandardEncoder) {
  const drv::DrvEncoders& e = axis->enc;
  for (unsigned i = 0; i < drv::kEncInterfaces; ++i) {
    EXPECT_EQ(e.itf[i].number, static_cast<int32_t>(i + 1));
    EXPECT_EQ(e.itf[i].incr, 67108864);
    EXPECT_EQ(e.itf[i].units, 10000u);
    EXPECT_EQ(e.itf[i].reported[0], 1);
  }
  EXPECT_EQ(e.pos_enc, &e.itf[0]);
  EXPECT_EQ(e.speed_enc, &e.itf[0]);
  EXPECT_EQ(e.pctrl_act_parid, id::enc1_act_pos);
  EXPECT_FLOAT_EQ(e.itf[0].sample_time, 0.0005f);
  EXPECT_FLOAT_EQ(e.itf[1].sample_time, 0.001f);
  EXPECT_EQ(read_u32(id::enc1_serial_resolution), 0x4000u);
  EXPECT_EQ(read_u32(id::enc2_absolute_resolution), 67108864u);
}

TEST_F(Encoder, OnlyEncoder3TypedBecomesTheStandardEncoder) {
  axis->enc.itf[2].type = 5;
  drv::enc_get_std();
  const drv::DrvEncoders& e = axis->enc;
  EXPECT_EQ(e.pos_enc, &e.itf[2]);
  EXPECT_EQ(e.motor_enc, &e.itf[2]);
  EXPECT_EQ(e.pctrl_act_parid, id::enc3_act_pos);
  EXPECT_EQ(e.vctrl_act_parid_saved, id::enc3_act_pos);
  EXPECT_FLOAT_EQ(e.itf[2].sample_time, 0.0005f);
  EXPECT_FLOAT_EQ(e.itf[0].sample_time, 0.001f);
  // With Encoder2 typed as well, the first typed one wins.
  axis->enc.itf[1].type = 1;
  drv::enc_get_std();
  EXPECT_EQ(e.pos_enc, &e.itf[1]);
}

// ---- status bits and the error state ----

class EncoderErrors : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    run_schedule();
    enc(0).err_mask = 0x10;  // as a module marks its error bits
    enc(0).home_valid = 1;
    enc(0).home_valid_status = drv::kHomeValidStatus;
    enc(0).commut_valid = 1;
  }
};

TEST_F(EncoderErrors, InjectedStatusBitsSetTheErrorStateAndInvalidateHoming) {
  enc(0).status = 0x20;  // not an error bit
  cycle();
  EXPECT_EQ(enc(0).err_state, 0);
  EXPECT_EQ(enc(0).home_valid, 1u);
  enc(0).status = 0x30;
  cycle();
  EXPECT_EQ(enc(0).err_state, 1);
  EXPECT_EQ(enc(0).home_valid, 0u);
  EXPECT_EQ(enc(0).home_valid_status, 0u);
  EXPECT_EQ(enc(0).commut_valid, 0);
  EXPECT_EQ(read_u32(id::enc1_err_state), 1u);
  EXPECT_EQ(read_u32(id::enc1_home_pos_valid_status), 0u);
  // Not read while in error: the position stands.
  const int32_t stood = enc(0).act_int;
  enc(0).raw_pos += 1000000;
  cycle();
  EXPECT_EQ(enc(0).act_int, stood);
  // Recovery restarts the position from the revolution count.
  enc(0).status = 0;
  cycle();
  EXPECT_EQ(enc(0).err_state, 0);
  EXPECT_EQ(enc(0).homing_offset, 0);
  EXPECT_EQ(enc(0).act_int, static_cast<int32_t>(std::trunc((enc(0).raw_pos) * 10000.0 / 67108864.0)));
  // Reporting into the error FIFO is the controller's: nothing entered here.
  EXPECT_TRUE(fifo_errors().empty());
}

TEST_F(EncoderErrors, ErrorDelayHoldsTheErrorStateOffUntilItElapses) {
  ASSERT_EQ(err(id::enc1_err_delay_time, i32le(16000)), 0);  // two checks of 8 ms
  EXPECT_NE(enc(0).err_mask & drv::kEncStatusErrorFilter, 0u);
  enc(0).reported[0] = 0;
  enc(0).status = 0x10;
  cycle();
  EXPECT_EQ(enc(0).err_state, 0);
  EXPECT_NE(enc(0).status & drv::kEncStatusErrorFilter, 0u);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kWarnEncErrorFilter});
  cycle();
  EXPECT_EQ(enc(0).err_state, 0);
  cycle();
  EXPECT_EQ(enc(0).err_state, 1);
  EXPECT_EQ(enc(0).status & drv::kEncStatusErrorFilter, 0u);
  EXPECT_EQ(enc(0).home_valid, 0u);
  // The delay set back to 0 restores the plain check.
  ASSERT_EQ(err(id::enc1_err_delay_time, i32le(0)), 0);
  EXPECT_EQ(enc(0).err_mask & drv::kEncStatusErrorFilter, 0u);
  EXPECT_EQ(err(id::enc1_err_delay_time, i32le(8000001)), drv::kErrAboveMaxI);
}

TEST_F(EncoderErrors, AnErrorThatClearsWithinTheDelayNeverSetsTheState) {
  ASSERT_EQ(err(id::enc1_err_delay_time, i32le(16000)), 0);
  enc(0).status = 0x10;
  cycle();
  enc(0).status = 0;
  cycle();
  EXPECT_EQ(enc(0).err_state, 0);
  EXPECT_EQ(enc(0).err_delay_count, 0);
  EXPECT_EQ(enc(0).status & drv::kEncStatusErrorFilter, 0u);
}

// ---- the simulated encoder ----

TEST_F(Encoder, SimulatedSpeedEncoderFollowsTheLoadSimulationExactly) {
  run_schedule();
  ASSERT_EQ(err(id::enc1_increments_per_rev, u32le(10000)), 0);
  ASSERT_EQ(err(id::enc1_load_scaling_units, u32le(1000)), 0);
  ASSERT_EQ(err(id::enc1_load_scaling_enc_rev, u32le(7)), 0);
  enc(0).err_state = 1;
  drv::enc_simu_on(&enc(0));
  EXPECT_EQ(enc(0).err_state, 0);
  EXPECT_EQ(enc(0).simulated, 1);
  EXPECT_EQ(enc(1).read[0], enc(1).module_read[0]);
  // The load simulation follows an external motor position (a user
  // variable, within the revolution) that moves 3002 increments per cycle:
  // two samples per cycle of 1501 increments (the position is read once per
  // cycle, so a cycle moves less than half a revolution), for 10000 cycles
  // forward and as many back. A last cycle without movement brings the
  // encoder onto the external position.
  ASSERT_EQ(err(kUserI4, u32le(0)), 0);
  ASSERT_EQ(err(id::sim_mode_parid_motor_pos, u16le(kUserI4)), 0);
  ASSERT_EQ(err(id::sim_mode_model, u16le(drv::kLoadSimExternal)), 0);
  int32_t source = 0;
  const auto move = [&](int32_t step) {
    source = ((source + step) % 10000 + 10000) % 10000;
    set_u32(kUserI4, static_cast<uint32_t>(source));
    cycle();
  };
  for (int i = 0; i < 10000; ++i) move(3002);
  move(0);
  // The last sample of the cycle came after the position was read.
  drv::read_act_position(&enc(0));
  const int64_t forward = int64_t{2} * 10000 * 1501;  // increments
  EXPECT_EQ(enc(0).counter, static_cast<int32_t>(forward));
  const int64_t tenths = forward * 1000 / 7;  // units x increments per revolution
  EXPECT_EQ(enc(0).act_int, static_cast<int32_t>(tenths / 10000));
  for (int i = 0; i < 10000; ++i) move(-3002);
  move(0);
  drv::read_act_position(&enc(0));
  EXPECT_EQ(enc(0).act_int, 0);
  EXPECT_EQ(enc(0).acc_units, 0);
  EXPECT_EQ(enc(0).acc_rem, 0);
  // Simulation off: back in the error state with the module's reads.
  drv::enc_simu_off(&enc(0), 0);
  EXPECT_EQ(enc(0).err_state, 1);
  EXPECT_EQ(enc(0).simulated, 0);
  EXPECT_EQ(enc(0).read[0], enc(0).module_read[0]);
}

// ---- reference-pulse supervision ----

class RefPulse : public drvtest::EncoderDrive {
 protected:
  void SetUp() override {
    EncoderDrive::SetUp();
    ASSERT_EQ(err(id::enc1_inc_ref_pulse_interval, u32le(1000)), 0);
    ASSERT_EQ(err(id::enc1_inc_ref_pulse_check_window, u32le(10)), 0);
    ASSERT_EQ(err(id::enc1_inc_ref_pulse_width, u32le(100)), 0);
  }
  // Moves the counter by `steps` of 100 increments, one per check step, with
  // a mark where the counter passes `mark_at` (every `interval` from 0).
  void move(int steps, int32_t interval, int32_t mark_offset = 0) {
    drv::EncoderInterface& e = enc(0);
    for (int i = 0; i < steps; ++i) {
      const int32_t from = e.counter;
      e.counter += 100;
      for (int32_t m = (from / interval) * interval + mark_offset; m <= e.counter; m += interval) {
        if (m <= from) continue;
        ++e.mark_count;
        e.mark_counter = m;
      }
      drv::enc_check_cycle();
    }
  }
  bool ref_error() const { return (axis->enc.itf[0].status & drv::kEncStatusRefError) != 0; }
};

TEST_F(RefPulse, MarksAtTheirIntervalAreNoError) {
  ASSERT_EQ(err(id::enc1_inc_ref_pulse_check_mode, u16le(1)), 0);
  move(200, 1000);
  EXPECT_FALSE(ref_error());
  EXPECT_EQ(static_cast<int32_t>(read_u32(id::enc1_inc_ref_pulse_interval_err)), 0);
  // A mark seen on its other edge, one pulse width off, is no error either.
  move(100, 1000, 100);
  EXPECT_FALSE(ref_error());
}

TEST_F(RefPulse, AMissingMarkSetsTheErrorBitAndRestartsTheCheck) {
  ASSERT_EQ(err(id::enc1_inc_ref_pulse_check_mode, u16le(1)), 0);
  move(30, 1000);
  ASSERT_FALSE(ref_error());
  // No marks any more: 1010 increments past the last mark is the limit.
  move(10, 1000000);
  EXPECT_FALSE(ref_error());
  move(1, 1000000);
  EXPECT_TRUE(ref_error());
  EXPECT_EQ(enc(0).ref.check, &drv::enc_inc_ref_chk_start);
}

TEST_F(RefPulse, AMisplacedMarkIsAnErrorAndASmallOffsetIsCorrectedStepByStep) {
  ASSERT_EQ(err(id::enc1_inc_ref_pulse_check_mode, u16le(1)), 0);
  move(20, 1000);
  move(10, 1000, 50);  // the marks now lie 50 increments late
  EXPECT_TRUE(ref_error());

  enc(0).status = 0;
  ASSERT_EQ(err(id::enc1_inc_ref_pulse_check_mode, u16le(2)), 0);
  move(20, 1000);
  move(1, 1000, 3);  // 3 increments late: within the window
  EXPECT_FALSE(ref_error());
  EXPECT_EQ(static_cast<int32_t>(read_u32(id::enc1_inc_ref_pulse_interval_err)), 3);
  // Mode 2 moves the deviation in one increment per step.
  int32_t moved = 0;
  for (int i = 0; i < 9; ++i) {
    move(1, 1000000);
    EXPECT_LE(std::abs(enc(0).ref.correction_step), 1);
    moved += enc(0).ref.correction_step;
  }
  EXPECT_EQ(moved, 3);
  EXPECT_EQ(enc(0).ref.pending, 0);
  EXPECT_EQ(err(id::enc1_inc_ref_pulse_check_mode, u16le(3)), drv::kErrAboveMaxU);
  EXPECT_EQ(err(id::enc2_inc_ref_pulse_interval, u32le(0)), drv::kErrBelowMinU);
}

// ---- distance-coded marks ----

TEST_F(Encoder, DistanceCodedMarks) {
  // Only an interface of type 2 has them.
  EXPECT_EQ(err(id::enc1_dcm_mode, u16le(1)), drv::kErrEncNotSupported);
  EXPECT_EQ(err(id::enc1_dcm_mode, u16le(4)), drv::kErrAboveMaxU);
  EXPECT_EQ(err(id::enc1_dcm_basic_distance, u32le(1001)), drv::kErrOutsideRange);
  ASSERT_EQ(err(id::enc1_dcm_basic_distance, u32le(1000)), 0);
  EXPECT_EQ(err(id::enc2_dcm_distance_difference, i32le(0)), drv::kErrOutsideRange);
  EXPECT_EQ(err(id::enc3_dcm_distance_difference, i32le(0x10000000)), drv::kErrAboveMaxI);

  drv::EncoderInterface& e = enc(0);
  e.dcm_latch[0] = 4000;  // a mark distance equal to the basic distance
  e.dcm_latch[1] = 0;
  EXPECT_EQ(drv::encod_dcm_check(&e), 2);
  EXPECT_EQ(fifo_errors(), std::vector<uint16_t>{drv::kErrEncDcmDistance});
  e.dcm_latch[0] = 3996;
  EXPECT_EQ(drv::encod_dcm_check(&e), 0);
  e.type = 2;
  ASSERT_EQ(err(id::enc1_dcm_mode, u16le(1)), 0);
  EXPECT_EQ(drv::encod_dcm_check(&e), 1);
  e.dcm_latch[0] = 4000;
  EXPECT_EQ(drv::encod_dcm_check(&e), 0);
  // Odd distances are allowed outside mode 0.
  EXPECT_EQ(err(id::enc1_dcm_basic_distance, u32le(1001)), 0);
}

TEST_F(Encoder, DistanceCodedPositionDecodes) {
  drv::EncoderInterface& e = enc(0);
  e.dcm.basic_distance = 1000;
  e.dcm.distance_diff = 1;
  // Marks 1002 lines apart: r = (2004 - 1000) / 1 = 1004.
  EXPECT_EQ(drv::decode_abs_pos(&e, 1002), 500 * (1004 - 2) + 1002);
  EXPECT_EQ(drv::decode_abs_pos(&e, -1002), 500 * (1004 - 2));
  ASSERT_EQ(err(id::enc1_increments_per_rev, u32le(4096)), 0);
  e.dcm_latch[0] = 4 * 1002;
  e.dcm_latch[1] = 0;
  const drv::EncRevInc p = drv::encod_dcm_abs_pos(&e);
  const int32_t lines = 500 * 1002 + 1002;
  EXPECT_EQ(p.revs, lines / 1024);
  EXPECT_EQ(p.incr, (lines % 1024) << 2);
}

// ---- commutation offset ----

TEST_F(Encoder, CommutationOffset) {
  EXPECT_EQ(err(id::enc1_commutation_offset, f32le(7.0f)), drv::kErrAboveMaxFl);
  EXPECT_EQ(enc(0).commut_valid, 0);
  ASSERT_EQ(err(id::enc1_commutation_offset, f32le(1.0f)), 0);
  EXPECT_FLOAT_EQ(enc(0).commut_offset, 1.0f);
  EXPECT_EQ(enc(0).commut_valid, 1);
  *var(id::motor_rot_dir_current) = 255;
  ASSERT_EQ(err(id::enc1_commutation_offset, f32le(0.0f)), 0);
  EXPECT_FLOAT_EQ(enc(0).commut_offset, -std::numbers::pi_v<float>);
  // While the motor's offset is not a number, nothing happens.
  set_u32(id::motor_commutation_offset, 0x7FC00000);
  ASSERT_EQ(err(id::enc1_commutation_offset, f32le(2.0f)), 0);
  EXPECT_FLOAT_EQ(enc(0).commut_offset, -std::numbers::pi_v<float>);
}

// ---- parameter handlers ----

TEST_F(Encoder, IncrementsPerRevolution) {
  EXPECT_EQ(err(id::enc1_increments_per_rev, u32le(0)), drv::kErrBelowMinU);
  EXPECT_EQ(enc(0).incr, 67108864);
  ASSERT_EQ(err(id::enc2_increments_per_rev, u32le(4096)), 0);
  EXPECT_EQ(enc(1).incr, 4096);
  EXPECT_EQ(read_u32(id::enc2_increments_per_rev), 4096u);
  EXPECT_EQ(read_u32(id::enc2_lines_per_rev), 1024u);
  EXPECT_EQ(enc(0).incr, 67108864);
  ASSERT_EQ(drv::enc_set_inc(&enc(2), 1), 0);
  EXPECT_EQ(enc(2).half_incr, 0);
  EXPECT_EQ(enc(2).quarter_incr, 0);
}

TEST_F(Encoder, PolePairsAreAcceptedWithoutEffectAndReadTheLines) {
  ASSERT_EQ(err(id::enc3_increments_per_rev, u32le(4 * 0x105)), 0);
  ASSERT_EQ(err(id::enc3_resolver_pole_pairs, Bytes{9}), 0);
  EXPECT_EQ(enc(2).lines, 0x105u);
  EXPECT_EQ(read_u32(id::enc3_resolver_pole_pairs), 0x05u);
}

TEST_F(Encoder, SlotsWithoutAModuleAcceptAndKeepTheValue) {
  for (const uint16_t parid : {id::enc1_type, id::enc2_ignore_check, id::enc3_lines_per_rev}) {
    const uint32_t before = read_u32(parid);
    EXPECT_EQ(err(parid, u32le(3)), 0) << parid;
    EXPECT_EQ(read_u32(parid), before) << parid;
  }
  for (const uint16_t parid : {id::enc1_ssi_num_data_bits, id::enc2_crc_polynomial, id::enc1_baud_rate}) {
    EXPECT_EQ(err(parid, u32le(3)), 0) << parid;
    EXPECT_EQ(read_u32(parid), 0u) << parid;
  }
}

TEST_F(Encoder, EachInterfaceShowsTheDiagnosisOfItsOwnId) {
  for (unsigned i = 0; i < drv::kEncInterfaces; ++i)
    for (unsigned k = 0; k < drv::kEncDiagEntries; ++k)
      enc(i).diag_table[k] = static_cast<uint8_t>(10 * i + k);
  ASSERT_EQ(err(id::enc1_diagnosis_id, Bytes{16}), 0);
  ASSERT_EQ(err(id::enc2_diagnosis_id, Bytes{3}), 0);
  const drvtest::Answer refused = cwrite(id::enc3_diagnosis_id, Bytes{17});
  EXPECT_EQ(refused.error(), drv::kErrAboveMaxU);
  EXPECT_EQ(refused.info(), 16u);
  EXPECT_EQ(read_u32(id::enc1_selected_diagnosis), 16u);
  EXPECT_EQ(enc(1).selected_diag, 13);
  EXPECT_EQ(enc(2).diag_id, 0);
}

TEST_F(Encoder, ReferenceSystemLengthKeepsItsScaledValue) {
  ASSERT_EQ(err(id::enc1_ref_system_length, u32le(100000)), 0);
  EXPECT_EQ(read_u32(id::enc1_ref_system_length), 100000u);
  EXPECT_FLOAT_EQ(enc(0).ref_sys_len_f, 100000.0f * 6.5536e-5f);
}

TEST_F(Encoder, EmulationFollowsAPositionParIdAndRefusesOthers) {
  uint16_t no_row = 1;
  while (drv::parid_tab[no_row].attr != 0) ++no_row;
  EXPECT_NE(err(id::enc1_emulation_output_parid, u16le(no_row)), 0);
  EXPECT_EQ(enc(0).emu_parid, 0);
  ASSERT_EQ(err(id::enc2_emulation_output_parid, u16le(id::enc1_act_pos)), 0);
  EXPECT_EQ(enc(1).emu_parid, id::enc1_act_pos);
  EXPECT_EQ(enc(1).emu_src_int, &enc(0).act_int);
}

TEST_F(Encoder, EmulatedInterfaceTakesTheSourcePosition) {
  ASSERT_EQ(err(id::enc2_increments_per_rev, u32le(4096)), 0);
  ASSERT_EQ(err(id::enc2_load_scaling_enc_rev, u32le(3)), 0);
  advance(enc(0), int64_t{7} * enc(0).incr + 12345678);
  ASSERT_EQ(err(id::enc2_emulation_offset, i32le(-100)), 0);
  ASSERT_EQ(err(id::enc2_emulation_output_parid, u16le(id::enc1_act_pos)), 0);
  // Within one increment of Encoder2 (10000 / (3 x 4096) units).
  const double source = enc(0).act_int + static_cast<double>(enc(0).act_frac) - 100.0;
  const double emulated = enc(1).act_int + static_cast<double>(enc(1).act_frac);
  EXPECT_NEAR(emulated, source, 10000.0 / (3 * 4096));
  EXPECT_EQ(enc(1).emu_counter_word & 0xFu, static_cast<uint32_t>(enc(1).raw_pos) & 0xFu);
}

TEST_F(Encoder, APositionSourceOfAnInterfaceWatchesItsErrorState) {
  drv::PosSourcePtrs src{};
  ASSERT_EQ(drv::get_ax_pos_ptr(&src, id::enc2_act_pos), 0);
  EXPECT_EQ(src.integer, &enc(1).act_int);
  EXPECT_EQ(src.enc_error, &enc(1).err_state);
  ASSERT_EQ(drv::get_ax_pos_ptr(&src, id::enc1_filtered_act_pos), 0);
  EXPECT_EQ(src.enc_error, &enc(0).err_state);
  ASSERT_EQ(drv::get_ax_pos_ptr(&src, id::pctrl_act_pos), 0);
  EXPECT_EQ(*src.enc_error, 0);
}

}  // namespace
