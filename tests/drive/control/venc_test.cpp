// The virtual encoder on a started drive: its mode switches and refusals,
// the work record on an exhausted heap, the 32-bit wrap correction, the
// position input in increments, the encoderless blend with observer values
// the tests supply, homing, and on the closed loop the reference it follows
// over a move and across the 32-bit wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "closed_loop_drive.h"
#include "drive/control/encoder/venc.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive_heap.h"
#include "encoder_drive.h"

namespace {

using drvtest::Bytes;
using drvtest::f32le;
using drvtest::i32le;
using drvtest::u16le;
using drvtest::u32le;
namespace id = parid::id;

constexpr uint16_t kUserI4 = 584;  // a user variable: the input the tests write
constexpr float kPi = std::numbers::pi_v<float>;

class VirtualEncoder : public drvtest::EncoderDrive {
 protected:
  drv::EncoderInterface& venc() { return axis->enc.virt; }
  drv::VencRecord& rec() { return axis->enc.venc; }
  drv::VencWork& work() { return *axis->enc.venc.work; }
  // One run of the encoder (it runs twice per drive cycle) and its
  // position step; the drive in PLC simulation runs neither itself.
  void run_once() {
    drv::glax = axis;
    venc().read[0](&venc());
  }
  void drive_cycle() {
    run_once();
    drv::encod0_position_step();
    run_once();
  }
  uint16_t set_mode(uint32_t mode) { return err(id::venc_mode, u32le(mode)); }
  uint16_t last_error() {
    const auto e = fifo_entries();
    return e.empty() ? 0 : e.back().number;
  }
  uint32_t last_info() {
    const auto e = fifo_entries();
    return e.empty() ? 0 : e.back().info;
  }
};

// ---- mode switches ----

struct ModeCase {
  uint32_t mode;
  uint16_t error;  // 0 accepted
};

TEST_F(VirtualEncoder, ModeSwitchesAndRefusals) {
  constexpr ModeCase kCases[] = {
      {0, 0},          {1, 0},           {0x101, 0},       {0x201, 0},
      {0x401, 0},      {0x701, 0},       {0x801, 1002},    {2, 1002},
      {0x102, 1002},   {0x202, 0},       {10, 0},          {0x10A, 0},
      {0x20A, 1002},   {20, 0},          {0x814, 0},       {0xF14, 0},
      {0x1014, 1002},  {21, 0},          {0x815, 0},       {30, 0},
      {0x11E, 1002},   {112, 0},         {50, 0},          {0x232, 0},
      {0x432, 1002},   {5, 1002},        {0x100, 1002},    {0xF0000, 1002},
  };
  for (const ModeCase& c : kCases) {
    ASSERT_EQ(set_mode(0), 0);
    const drvtest::Answer a = cwrite(id::venc_mode, u32le(c.mode));
    EXPECT_EQ(a.error(), c.error) << std::hex << c.mode;
    EXPECT_EQ(read_u32(id::venc_mode), c.error == 0 ? c.mode : 0u) << std::hex << c.mode;
  }
  // Above the range: a range error, the mode unchanged.
  EXPECT_NE(set_mode(0xF0001), 0);
  EXPECT_EQ(read_u32(id::venc_mode), 0u);
}

TEST_F(VirtualEncoder, RefusalsNameTheirParameter) {
  // An induction motor cannot follow the reference.
  axis->motor.active.type = drv::kMotorTypeIm;
  drvtest::Answer a = cwrite(id::venc_mode, u32le(1));
  EXPECT_EQ(a.error(), drv::kErrOutsideRange);
  EXPECT_EQ(a.info(), id::motor_type);
  axis->motor.active.type = 2;
  // An observer's value as the input: refused by modes 20, 21 and 50.
  for (const uint16_t input : {id::pos_obs1_flux_angle, id::pos_obs2_flux_angle, id::pos_obs1_speed, id::pos_obs2_speed}) {
    ASSERT_EQ(err(id::venc_parid_input_val, u16le(input)), 0);
    for (const uint32_t mode : {20u, 21u, 50u}) {
      a = cwrite(id::venc_mode, u32le(mode));
      EXPECT_EQ(a.error(), drv::kErrOutsideRange) << input << " " << mode;
      EXPECT_EQ(a.info(), id::venc_parid_input_val) << input << " " << mode;
      EXPECT_EQ(read_u32(id::venc_mode), 0u);
    }
  }
  // Mode 50 with a flux-angle observer.
  ASSERT_EQ(err(id::venc_parid_input_val, u16le(0)), 0);
  ASSERT_EQ(drv::encod0_set_elc_in_parid(id::pos_obs1_flux_angle), 0);
  a = cwrite(id::venc_mode, u32le(50));
  EXPECT_EQ(a.error(), drv::kErrOutsideRange);
  EXPECT_EQ(a.info(), id::pos_obs2_mode);
}

TEST_F(VirtualEncoder, WritingInputStatusOrIncrementsDropsToMode0) {
  const struct {
    uint16_t parid;
    Bytes value;
  } kWrites[] = {
      {id::venc_parid_input_val, u16le(kUserI4)},
      {id::venc_parid_status, u16le(id::fb_constant_zero)},
      {id::venc_increments_per_motor_rev, u32le(4096)},
  };
  for (const auto& w : kWrites) {
    ASSERT_EQ(set_mode(20), 0);
    ASSERT_EQ(err(w.parid, w.value), 0) << w.parid;
    EXPECT_EQ(read_u32(id::venc_mode), 0u) << w.parid;
    EXPECT_EQ(venc().err_state, 1) << w.parid;
    EXPECT_EQ(cread(w.parid).data, (Bytes{w.value[0], w.value[1], 0, 0, 0, 0})) << w.parid;
  }
  EXPECT_EQ(venc().incr, 4096);
}

TEST_F(VirtualEncoder, CreatedOnFirstUseWithItsDefaults) {
  EXPECT_EQ(rec().work, nullptr);
  EXPECT_EQ(read_u32(id::venc_scaling_units), 10000u);  // the common start value
  ASSERT_EQ(err(id::venc_max_cycle_time, u32le(800)), 0);
  ASSERT_NE(rec().work, nullptr);
  EXPECT_EQ(venc().type, 99);
  EXPECT_EQ(venc().units, 1000u);
  EXPECT_EQ(venc().incr, 0x80000);
  EXPECT_EQ(read_u32(id::venc_parid_status), id::fb_constant_one);
  EXPECT_EQ(read_u32(id::venc_max_cycle_time), 800u);
  // The stores check their ranges.
  for (const auto& [parid, value] : {std::pair{id::venc_max_cycle_time, u32le(399)},
                                     std::pair{id::venc_max_cycle_time, u32le(16383)},
                                     std::pair{id::venc_range_enc_pos_high_word, u32le(0x20000000)},
                                     std::pair{id::venc_internal_1551, f32le(0.0f)},
                                     std::pair{id::venc_internal_1551, f32le(NAN)},
                                     std::pair{id::venc_internal_1553, f32le(1.5f)},
                                     std::pair{id::venc_internal_1553, f32le(INFINITY)}})
    EXPECT_NE(err(parid, value), 0) << parid;
  EXPECT_EQ(read_u32(id::venc_max_cycle_time), 800u);
  EXPECT_EQ(err(id::venc_internal_1553, f32le(0.5f)), 0);
  EXPECT_EQ(rec().limit[2], 0.5f);
}

TEST_F(VirtualEncoder, WithoutHeapRoomNothingHappens) {
  {
    const drvtest::HeapExhausted full(*vc);
    EXPECT_EQ(set_mode(1), 0);  // the error goes into the FIFO
    EXPECT_EQ(rec().work, nullptr);
    EXPECT_EQ(rec().mode, 0u);
    EXPECT_EQ(last_error(), drv::kErrNoMemory);
    // Not an encoder position either.
    drv::EncoderInterface* enc = nullptr;
    EXPECT_EQ(drv::get_encoder_ptr(&enc, id::venc_act_pos), 0);
    EXPECT_EQ(err(id::venc_scaling_units, u32le(360)), 0);
    EXPECT_EQ(venc().units, 10000u);
  }
  EXPECT_EQ(set_mode(1), 0);
  EXPECT_NE(rec().work, nullptr);
  EXPECT_EQ(rec().mode, 1u);
}

// ---- the 32-bit wrap correction ----

TEST_F(VirtualEncoder, WrapCorrectionIsTheExactRemainder) {
  const struct {
    uint32_t units, revs;
    int32_t whole;
    float fraction;
  } kCases[] = {
      {360, 1, 256, 0.0f},       // single precision would give 152
      {1000, 1, 296, 0.0f},
      {10000, 3, 629, 1.0f / 3.0f},  // 2^32 mod 10000 = 7296, less two encoder revolutions
      {65536, 1, 0, 0.0f},
      {1, 1, 0, 0.0f},
  };
  for (const auto& c : kCases) {
    ASSERT_EQ(err(id::venc_scaling_units, u32le(c.units)), 0);
    ASSERT_EQ(err(id::venc_scaling_enc_rev, u32le(c.revs)), 0);
    EXPECT_EQ(rec().wrap_corr_int, c.whole) << c.units;
    EXPECT_NEAR(rec().wrap_corr_frac, c.fraction, 1e-6f) << c.units;
    EXPECT_EQ(rec().wrap_acc_int, 0);
  }
}

// ---- position input in increments ----

class VirtualEncoderIncr : public VirtualEncoder {
 protected:
  void SetUp() override {
    VirtualEncoder::SetUp();
    ASSERT_EQ(err(id::venc_increments_per_motor_rev, u32le(kIncr)), 0);
    ASSERT_EQ(err(id::venc_parid_status, u16le(id::fb_constant_zero)), 0);
    ASSERT_EQ(err(id::venc_parid_input_val, u16le(kUserI4)), 0);
    input(kStart);
  }
  void input(int32_t value) { ASSERT_EQ(err(kUserI4, i32le(value)), 0); }
  static constexpr int32_t kIncr = 4000;
  static constexpr int32_t kStart = 3000;
};

TEST_F(VirtualEncoderIncr, FollowsTheInputAndTakesHalfDifferencesOnOddRuns) {
  ASSERT_EQ(set_mode(10), 0);
  EXPECT_EQ(venc().raw_pos, kStart);
  // Steps of 100 increments per cycle, through the wrap of the revolution.
  int32_t value = kStart;
  for (int k = 0; k < 20; ++k) {
    value = (value + 100) % kIncr;
    input(value);
    run_once();  // odd: the half difference
    EXPECT_EQ(venc().raw_pos, value);
    EXPECT_EQ(venc().pos_diff, 50) << k;
    drv::encod0_position_step();
    run_once();  // even: the value, the difference kept
    EXPECT_EQ(venc().raw_pos, value);
  }
  // 20 x 100 increments of 4000 per 1000 units.
  EXPECT_EQ(venc().act_int, static_cast<int32_t>((kStart + 2000) / 4));
  EXPECT_EQ(venc().err_state, 0);
}

TEST_F(VirtualEncoderIncr, ExtrapolatesByHalfTheLastChange) {
  ASSERT_EQ(set_mode(0x10A), 0);
  input(kStart + 200);
  run_once();
  EXPECT_EQ(work().in[0].incr, kStart + 300);  // advanced by half the change
  EXPECT_EQ(venc().pos_diff, 100);
  run_once();
  EXPECT_EQ(work().in[0].incr, kStart + 200);  // the input itself
  // The half difference is wrapped at a quarter revolution: the input
  // passes the end of the revolution by 20 increments.
  input(kIncr - 10);
  run_once();
  run_once();
  input(10);
  run_once();
  EXPECT_EQ(work().in[0].half_diff, 10);
  EXPECT_EQ(work().in[0].incr, 20);
}

TEST_F(VirtualEncoderIncr, TheStatusParIdSetsTheErrorState) {
  ASSERT_EQ(err(id::venc_parid_status, u16le(kUserI4)), 0);
  ASSERT_EQ(err(id::venc_parid_input_val, u16le(0)), 0);
  ASSERT_EQ(set_mode(10), 0);
  input(0x4);  // an error bit
  drv::encod0_position_step();
  EXPECT_EQ(venc().err_state, 1);
  drv::ctrl_enc_error_check();
  EXPECT_EQ(last_error(), drv::kErrVencErrorState);
  EXPECT_EQ(last_info(), 0x4u);
  input(0x380);  // bits 0x80, 0x100, 0x200 are no errors
  drv::encod0_position_step();
  EXPECT_EQ(venc().err_state, 0);
}

// ---- homing ----

TEST_F(VirtualEncoderIncr, HomingByItsCommandSetsHomeValid) {
  ASSERT_EQ(set_mode(10), 0);
  drive_cycle();
  EXPECT_EQ(read_u32(id::venc_home_pos_valid), 0u);
  ASSERT_EQ(err(id::venc_cmd_start_homing, homing(5000, drv::kEncHomingModeDirect, 0)), 0);
  EXPECT_EQ(read_u32(id::venc_home_pos_valid), 1u);
  EXPECT_EQ(venc().act_int, 5000 + kStart / 4);
  // Forbidden bits are refused and leave it unhomed.
  EXPECT_EQ(err(id::venc_cmd_start_homing, homing(0, drv::kEncHomingModeDirect, 1)), drv::kErrOutsideRange);
  EXPECT_EQ(read_u32(id::venc_home_pos_valid), 0u);
  // As the position encoder it is homed with the axis, not by itself.
  axis->enc.pos_enc = &venc();
  EXPECT_EQ(err(id::venc_cmd_start_homing, homing(0, drv::kEncHomingModeDirect, 0)), drv::kErrIsPosEncoder);
}

// ---- encoderless blend, with observer values the tests supply ----

class VirtualEncoderElc : public VirtualEncoder {
 protected:
  void SetUp() override {
    VirtualEncoder::SetUp();
    axis->motor.active.pole_pairs = kPoles;
    ASSERT_EQ(drv::encod0_set_elc_in_parid(id::pos_obs1_flux_angle), 0);
    drv::encod0_set_elc_enable_ptr(&enable);
  }
  void observer_angle(float rad) { std::memcpy(var(id::pos_obs1_flux_angle), &rad, sizeof rad); }
  void set_f32(uint16_t parid, float v) { std::memcpy(var(parid), &v, sizeof v); }
  // The reference: the loop active, the reference pair set.
  void reference(int32_t units) {
    rec().loop_active = 1;
    drv::encod0_publish_reference(units, 0.0f);
  }
  void speed(float rev_per_s) { axis->sctrl.sum_set_speeds = rev_per_s; }
  static constexpr uint8_t kPoles = 4;
  uint32_t enable = 0;
};

TEST_F(VirtualEncoderElc, BlendFactorFollowsTheSpeed) {
  ASSERT_EQ(set_mode(20), 0);
  const float level = 10.0f / kPoles;
  const float zone = 5.0f / kPoles;
  EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::elc_transition_level)), level);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(read_u32(id::elc_transition_zone)), zone);
  // Without a transition time: linear between the level and level + zone.
  set_f32(id::elc_transition_time, 0.0f);
  const struct {
    float speed, blend;
  } kLinear[] = {{0.0f, 0.0f}, {level, 0.0f}, {level + 0.25f * zone, 0.25f}, {level + zone, 1.0f}, {-2.0f * level, 1.0f}};
  for (const auto& c : kLinear) {
    reference(0);
    observer_angle(work().in[0].angle);
    speed(c.speed);
    run_once();
    EXPECT_NEAR(rec().blend, c.blend, 1e-5f) << c.speed;
    EXPECT_NEAR(std::bit_cast<float>(read_u32(id::elc_transition)), c.blend, 1e-5f);
  }
  // With a transition time: a ramp of (tc/2)/time per run, up above
  // level + zone, down below the level, held in between.
  set_f32(id::elc_transition_time, 0.01f);
  speed(0.0f);
  for (int k = 0; k < 100; ++k) run_once();
  ASSERT_EQ(rec().blend, 0.0f);
  const float step = 0.5f * drv::tc_cycle_time / 0.01f;
  speed(level + 2.0f * zone);
  for (int k = 1; k <= 5; ++k) {
    run_once();
    EXPECT_NEAR(rec().blend, k * step, 1e-5f);
  }
  speed(level + 0.5f * zone);
  run_once();
  EXPECT_NEAR(rec().blend, 6 * step, 1e-5f);
  speed(0.5f * level);
  run_once();
  EXPECT_NEAR(rec().blend, 5 * step, 1e-5f);
}

TEST_F(VirtualEncoderElc, ObserverAngleOffAtTheStartOfTheTransitionIsAnError) {
  ASSERT_EQ(set_mode(20), 0);
  set_f32(id::elc_transition_time, 0.0f);
  reference(0);
  speed(0.0f);
  drive_cycle();
  ASSERT_EQ(venc().err_state, 0);
  // The observer lies more than pi/2 from the reference angle.
  observer_angle(std::fmod(work().in[0].angle + 0.6f * kPi, 2.0f * kPi));
  speed(100.0f);
  run_once();
  EXPECT_EQ(venc().status & drv::kVencStatusTransition, drv::kVencStatusTransition);
  drv::encod0_position_step();
  EXPECT_EQ(venc().err_state, 1);
  drv::ctrl_enc_error_check();
  EXPECT_EQ(last_error(), drv::kErrVencTransition);
  // Within pi/2 it is taken over without an error.
  ASSERT_EQ(set_mode(0), 0);
  ASSERT_EQ(set_mode(20), 0);
  set_f32(id::elc_transition_time, 0.0f);
  reference(0);
  speed(0.0f);
  drive_cycle();
  drive_cycle();
  observer_angle(std::fmod(work().in[0].angle + 0.4f * kPi, 2.0f * kPi));
  speed(100.0f);
  run_once();
  EXPECT_EQ(venc().status & (drv::kVencStatusTransition | drv::kVencStatusStall), 0u);
}

TEST_F(VirtualEncoderElc, StallWithEnableBit2) {
  ASSERT_EQ(set_mode(20), 0);
  enable = drv::kVencEnableStall;
  rec().stall_limit = 6;
  speed(0.0f);  // the reference moves below the transition level: a stall
  int32_t position = 0;
  for (int k = 0; k < 4 && (venc().status & drv::kVencStatusStall) == 0; ++k) {
    position += 10;
    reference(position);
    run_once();
    run_once();
  }
  EXPECT_EQ(venc().status & drv::kVencStatusStall, drv::kVencStatusStall);
  drv::encod0_position_step();
  drv::ctrl_enc_error_check();
  EXPECT_EQ(last_error(), drv::kErrVencStall);
  EXPECT_EQ(last_info() & drv::kVencStatusStall, drv::kVencStatusStall);
}

TEST_F(VirtualEncoderElc, LeavingTheFullObserverTakesTheLagOffset) {
  ASSERT_EQ(set_mode(20), 0);
  set_f32(id::elc_transition_time, 0.0f);
  reference(0);
  speed(0.0f);
  drive_cycle();
  observer_angle(work().in[0].angle);
  speed(100.0f);
  run_once();
  ASSERT_EQ(rec().blend, 1.0f);
  axis->pctrl.set_int = 1200;
  axis->pctrl.set_frac = 0.25f;
  axis->pctrl.act_int = 1000;
  axis->pctrl.act_frac = 0.0f;
  speed(10.0f / kPoles + 2.5f / kPoles);  // half way: b = 0.5
  run_once();
  EXPECT_NEAR(rec().blend, 0.5f, 1e-5f);
  EXPECT_EQ(rec().lag_off_int, 200);
  EXPECT_FLOAT_EQ(rec().lag_off_frac, 0.25f);
  // The loop stops: the lag offset moves into the position offset.
  rec().loop_active = 0;
  run_once();
  EXPECT_EQ(rec().lag_off_int, 0);
  EXPECT_EQ(rec().pos_off_int, 200);
  EXPECT_EQ(rec().blend, 0.0f);
}

// The observers' encoderless d set current (ParID 1337's source, by default
// ParID 1338) is handed on to the flux control by its share 1 - b while the
// virtual encoder is the speed encoder, and not at all otherwise.
TEST_F(VirtualEncoderElc, HandsTheEncoderlessDCurrentOnByItsShare) {
  ASSERT_EQ(set_mode(20), 0);
  set_f32(id::elc_transition_time, 0.0f);
  ASSERT_EQ(err(id::elc_set_current_direct, f32le(2.5f)), 0);
  axis->enc.speed_enc = &venc();
  reference(0);
  observer_angle(work().in[0].angle);
  const float level = 10.0f / kPoles;
  const float zone = 5.0f / kPoles;
  const struct {
    float speed, share;
  } kShares[] = {{0.0f, 1.0f}, {level + 0.25f * zone, 0.75f}, {level + zone, 0.0f}};
  for (const auto& c : kShares) {
    speed(c.speed);
    run_once();
    EXPECT_NEAR(rec().flux_obs_add, 2.5f * c.share, 1e-5f) << c.speed;
  }
  // Another source.
  ASSERT_EQ(err(id::fb_user_r4_variable1, f32le(-1.5f)), 0);
  ASSERT_EQ(err(id::elc_parid_set_current_direct, u16le(id::fb_user_r4_variable1)), 0);
  speed(0.0f);
  run_once();
  EXPECT_FLOAT_EQ(rec().flux_obs_add, -1.5f);
  // Not the speed encoder: nothing.
  axis->enc.speed_enc = &axis->enc.itf[0];
  run_once();
  EXPECT_EQ(rec().flux_obs_add, 0.0f);
}

// Mode 21 takes the observer (b = 1) on its odd runs while the transition
// source (ParID 1318, by default the constant zero) is positive.
TEST_F(VirtualEncoderElc, Mode21TakesTheObserverWhileTheTransitionSourceIsPositive) {
  ASSERT_EQ(set_mode(21), 0);
  reference(0);
  run_once();
  run_once();
  EXPECT_EQ(rec().blend, 0.0f);
  ASSERT_EQ(err(id::elc_parid_transition, u16le(kUserI4)), 0);
  for (const auto& [value, blend] : {std::pair{1, 1.0f}, std::pair{0, 0.0f}, std::pair{7, 1.0f}, std::pair{-1, 0.0f}}) {
    ASSERT_EQ(err(kUserI4, i32le(value)), 0);
    run_once();
    run_once();
    EXPECT_EQ(rec().blend, blend) << value;
  }
}

// ---- following the position controller's reference on the closed loop ----

class VirtualEncoderLoop : public drvtest::ClosedLoopDrive {
 protected:
  drv::EncoderInterface& venc() { return axis->enc.virt; }
  drv::VencRecord& rec() { return axis->enc.venc; }
  void controller(bool on) {
    ASSERT_EQ(err(id::ctrl_cmd, u16le(on ? drv::kCtrlCmdOn : drv::kCtrlCmdOff)), 0);
    const uint16_t state = on ? drv::kPctrlActive : drv::kPctrlOff;
    for (int i = 0; i < 1000 && axis->pctrl.state != state; ++i) cycle();
    ASSERT_EQ(axis->pctrl.state, state);
  }
  // Runs `n` cycles: the virtual encoder's position is the reference the
  // loop published the cycle before, exactly; its raw increments move with
  // it, without a jump. Returns the largest increment step of a run.
  int32_t follow(int n) {
    int32_t largest = 0;
    for (int i = 0; i < n; ++i) {
      const int32_t ref_int = rec().ref_int;
      const float ref_frac = rec().ref_frac;
      const int32_t raw = venc().raw_pos;
      cycle();
      EXPECT_EQ(venc().act_int, ref_int) << i;
      EXPECT_EQ(venc().act_frac, ref_frac) << i;
      int64_t step = int64_t{venc().raw_pos} - raw;
      if (step > venc().half_incr) step -= venc().incr;
      if (step < -venc().half_incr) step += venc().incr;
      largest = std::max(largest, static_cast<int32_t>(std::llabs(step)));
    }
    return largest;
  }
};

TEST_F(VirtualEncoderLoop, FollowsTheReferenceOverAMoveAndAcrossThe32BitWrap) {
  // 360 units per revolution: 2^32 is no multiple of it.
  controller(false);
  ASSERT_EQ(err(id::venc_scaling_units, u32le(360)), 0);
  controller(true);
  ASSERT_EQ(err(id::venc_mode, u32le(1)), 0);
  // The axis homed just below the 32-bit wrap, its SW end positions ignored.
  ASSERT_EQ(err(id::lim_ignore_sw_end_pos, Bytes{1}), 0);
  drv::glax = axis;
  drv::lreg_delta_position({0x7FFFFFFF - 20000 - axis->pctrl.act_int, 0.0f});
  cycle();
  ASSERT_EQ(err(id::basis_start_pos_dir, drvtest::cat(f32le(drvtest::cell::kMaxSpeed), u16le(0))), 0);
  // 50000 units/s: 20 units per cycle, 20 x 2^19 / 360 increments.
  const int32_t per_cycle = static_cast<int32_t>(20.0 * 0x80000 / 360.0) + 2;
  EXPECT_LE(follow(2500), per_cycle);
  EXPECT_LT(venc().act_int, -2147483647 + 30000);  // past the wrap
  EXPECT_EQ(venc().filt_int, venc().act_int);  // no filter set: the filtered position is the actual one
  EXPECT_NE(rec().wrap_acc_int, 0);
}

TEST_F(VirtualEncoderLoop, LoopOffClearsTheFlagsUnlessKept) {
  for (const uint32_t mode : {1u, 0x201u, 0x401u, 0x601u}) {
    ASSERT_EQ(err(id::venc_mode, u32le(0)), 0);
    ASSERT_EQ(err(id::venc_mode, u32le(mode)), 0);
    cycle();
    venc().commut_valid = 1;
    venc().home_valid = 1;
    controller(false);
    cycle();
    EXPECT_EQ(venc().commut_valid, (mode & 0x400) != 0 ? 1 : 0) << std::hex << mode;
    EXPECT_EQ(venc().home_valid, (mode & 0x200) != 0 ? 1u : 0u) << std::hex << mode;
    controller(true);
  }
}

}  // namespace
