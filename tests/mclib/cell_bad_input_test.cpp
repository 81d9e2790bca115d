// Bad inputs of the single-axis, drive and cam automat loader blocks, in
// the virtual controller (bad_input_cell.h). A NaN or infinite REAL input,
// and a move that could never end, are refused by the block with its error
// at once: the axis neither moves nor changes its state, and the block is
// ready again once Execute (or Enable) falls.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "bad_input_cell.h"
#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_cyclic_move.h"
#include "mc_event_move.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_home_vtr_encoder.h"
#include "mc_hw_inputs.h"
#include "mc_jog.h"
#include "mc_list.h"
#include "mc_load_limit.h"
#include "mc_override.h"
#include "mc_power.h"
#include "mc_read.h"
#include "mc_reset.h"
#include "mc_simulation.h"
#include "mc_endless_pos.h"
#include "mc_stop.h"
#include "mc_torque.h"
#include "mc_touch_probe.h"
#include "mc_velocity_control.h"
#include "mc_write.h"
#include "mc_zk_axis_error.h"
#include "mc_zk_axis_par.h"
#include "mc_zk_axis_status.h"
#include "mc_zk_brake.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_autreset.h"
#include "mc_zk_initautdata.h"
#include "mc_zk_initautrecord.h"
#include "mc_zk_initmodpos.h"
#include "mc_zk_master_transfer.h"
#include "mc_zk_network_enc.h"
#include "mc_zk_parid.h"
#include "mc_zk_parlist.h"
#include "mc_zk_parsequ.h"
#include "mc_zk_power_meter.h"
#include "mc_zk_receive_network_data.h"
#include "mc_zk_send_parid.h"
#include "mc_save_datmod.h"
#include "mc_zk_trace.h"
#include "mc_zk_transfer_info.h"
#include "mc_zk_sent_value.h"
#include "mc_zk_setup.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace {

using namespace badinput;

constexpr uint16_t kParameterError = mc::mcERR_PARAMETER_VALUE;  // 29219

class CellBadInput : public BadInputCell {};

TEST_F(CellBadInput, NaNAndInfiniteInputsOfTheMoveBlocksAreRefused) {
  using Abs = MC_MoveAbsolute_typ;
  using Add = MC_MoveAdditive_typ;
  using AbsT = MC_ZK_MoveAbsoluteTriggStop_typ;
  using AddT = MC_ZK_MoveAdditiveTriggStop_typ;
  using VelT = MC_ZK_MoveVelocityTriggStop_typ;
  const float here = user_position();
  std::vector<Case> cases;
  non_finite_move_cases(cases, here);
  move_cases<MC_Halt_typ>(cases, "MC_Halt", {{"Deceleration", &MC_Halt_typ::Deceleration}},
                          kNonFinite, here);
  move_cases<AbsT>(cases, "MC_ZK_MoveAbsoluteTriggStop",
                   {{"Position", &AbsT::Position}, {"Velocity", &AbsT::Velocity},
                    {"Acceleration", &AbsT::Acceleration}, {"Deceleration", &AbsT::Deceleration},
                    {"RestDistance", &AbsT::RestDistance}},
                   kNonFinite, here);
  move_cases<AddT>(cases, "MC_ZK_MoveAdditiveTriggStop",
                   {{"Distance", &AddT::Distance}, {"Velocity", &AddT::Velocity},
                    {"Acceleration", &AddT::Acceleration}, {"Deceleration", &AddT::Deceleration},
                    {"RestDistance", &AddT::RestDistance}},
                   kNonFinite, here);
  move_cases<VelT>(cases, "MC_ZK_MoveVelocityTriggStop",
                   {{"Velocity", &VelT::Velocity}, {"Acceleration", &VelT::Acceleration},
                    {"Deceleration", &VelT::Deceleration}, {"RestDistance", &VelT::RestDistance}},
                   kNonFinite, here);
  // Targets and distances beyond the drive's i32 range of drive units.
  move_cases<Abs>(cases, "MC_MoveAbsolute", {{"Position", &Abs::Position}}, {1e12f, -1e12f},
                  here);
  move_cases<Add>(cases, "MC_MoveAdditive", {{"Distance", &Add::Distance}}, {1e12f, -1e12f},
                  here);
  expect_refused(cases);
}

TEST_F(CellBadInput, MovesThatCouldNeverEndAreRefused) {
  std::vector<Case> cases;
  endless_move_cases(cases, user_position());
  expect_refused(cases);
}

TEST_F(CellBadInput, NaNAndInfiniteInputsOfTheOtherBlocksAreRefused) {
  std::vector<Case> cases;
  add_cases<MC_Stop_typ>(cases, "MC_Stop", {{"Deceleration", &MC_Stop_typ::Deceleration}},
                         kNonFinite, kRangeError, [](MC_Stop_typ& p) { p.Deceleration = kRamp; });
  add_cases<MC_Home_typ>(cases, "MC_Home", {{"Position", &MC_Home_typ::Position}}, kNonFinite,
                         kRangeError, [](MC_Home_typ& p) { p.HomingMode = 1; });
  // Homing modes the drive does not have; a position beyond the drive's
  // range.
  add_cases<MC_Home_typ, uint8_t>(cases, "MC_Home", {{"HomingMode", &MC_Home_typ::HomingMode}},
                                  {15, 255}, kRangeError, [](MC_Home_typ&) {});
  add_cases<MC_Home_typ>(cases, "MC_Home", {{"Position", &MC_Home_typ::Position}}, {1e12f, -1e12f},
                         kRangeError, [](MC_Home_typ& p) { p.HomingMode = 1; });
  // A negative period, or one longer than the drive takes: the axis keeps
  // its own.
  add_cases<MC_ZK_InitModPos_typ, int32_t>(
      cases, "MC_ZK_InitModPos", {{"Period", &MC_ZK_InitModPos_typ::Period}},
      {-1000, 0x40000001, INT32_MAX},
      kRangeError, [](MC_ZK_InitModPos_typ& p) { p.Factor = 1; });
  // No ParID, or a send channel the drive does not have.
  add_cases<MC_ZK_InitSendParID_typ, uint16_t>(
      cases, "MC_ZK_InitSendParID", {{"ParID", &MC_ZK_InitSendParID_typ::ParID}}, {0},
      kRangeError, [](MC_ZK_InitSendParID_typ&) {});
  add_cases<MC_ZK_InitSendParID_typ, uint8_t>(
      cases, "MC_ZK_InitSendParID",
      {{"SendChannel", &MC_ZK_InitSendParID_typ::SendChannel}}, {4, 255}, kRangeError,
      [](MC_ZK_InitSendParID_typ& p) { p.ParID = 1111; });
  // A receive set-up: a mode, send channel or receive channel the drive
  // does not have, or neither a ParID nor a send channel.
  using Irp = MC_ZK_InitReceiveParID_typ;
  add_cases<Irp, uint8_t>(cases, "MC_ZK_InitReceiveParID",
                          {{"InterpolationMode", &Irp::InterpolationMode},
                           {"SendChannel", &Irp::SendChannel},
                           {"ReceiveChannel", &Irp::ReceiveChannel}},
                          {6, 255}, kRangeError, [](Irp& p) { p.ParID = 1111; });
  add_cases<Irp, uint16_t>(cases, "MC_ZK_InitReceiveParID", {{"ParID", &Irp::ParID}}, {0},
                           kRangeError, [](Irp&) {});
  add_cases<MC_SetOverride_typ>(cases, "MC_SetOverride",
                                {{"VelFactor", &MC_SetOverride_typ::VelFactor},
                                 {"AccFactor", &MC_SetOverride_typ::AccFactor}},
                                kNonFinite, kRangeError, [](MC_SetOverride_typ& p) {
                                  p.VelFactor = p.AccFactor = 1.0f;
                                });
  for (int16_t number : {2, 3, 7, 9, 13, 15, 16, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1009,
                         1010, 1011, 1012, 1013, 1014}) {
    add_cases<MC_WriteParameter_typ>(
        cases, "MC_WriteParameter " + std::to_string(number),
        {{"Value", &MC_WriteParameter_typ::Value}}, kNonFinite, kParameterError,
        [number](MC_WriteParameter_typ& p) { p.ParameterNumber = number; });
  }
  const int32_t period = app_.obj()->modulo.period;
  expect_refused(cases);
  EXPECT_EQ(app_.obj()->modulo.period, period);
  EXPECT_EQ(app_.axis->override_a, 10000);
  EXPECT_EQ(app_.axis->override_b, 10000);
}

// The torque blocks refuse a torque, ramp, speed limit, acceleration or
// time limit that is no number, a negative ramp, a speed limit against the
// torque's direction, an empty window and modes they do not have, before
// anything goes to the drive.
TEST_F(CellBadInput, BadInputsOfTheTorqueBlocksAreRefused) {
  using Tc = MC_TorqueControl_typ;
  using Zk = MC_ZK_TorqueControl_typ;
  const auto good_tc = [](Tc& p) {
    p.Torque = 0.1f;
    p.Velocity = 10.0f;
    p.Acceleration = 100.0f;
  };
  const auto good_zk = [](Zk& p) {
    p.Torque = 0.1f;
    p.SpeedLimitMax = 10.0f;
    p.SpeedLimitMin = -10.0f;
    p.Acceleration = 100.0f;
  };
  std::vector<Case> cases;
  add_cases<Tc>(cases, "MC_TorqueControl",
                {{"Torque", &Tc::Torque}, {"TorqueRamp", &Tc::TorqueRamp}, {"Velocity", &Tc::Velocity},
                 {"Acceleration", &Tc::Acceleration}},
                kNonFinite, kRangeError, good_tc);
  add_cases<Tc>(cases, "MC_TorqueControl", {{"TorqueRamp", &Tc::TorqueRamp}, {"Velocity", &Tc::Velocity}},
                {-1.0f}, kRangeError, good_tc);
  add_cases<Zk>(cases, "MC_ZK_TorqueControl",
                {{"Torque", &Zk::Torque}, {"TorqueRamp", &Zk::TorqueRamp}, {"SpeedLimitMax", &Zk::SpeedLimitMax},
                 {"SpeedLimitMin", &Zk::SpeedLimitMin}, {"Acceleration", &Zk::Acceleration},
                 {"TimeLimit", &Zk::TimeLimit}},
                kNonFinite, kRangeError, good_zk);
  add_cases<Zk>(cases, "MC_ZK_TorqueControl", {{"TorqueRamp", &Zk::TorqueRamp}, {"TimeLimit", &Zk::TimeLimit}},
                {-1.0f}, kRangeError, good_zk);
  add_cases<Zk>(cases, "MC_ZK_TorqueControl", {{"TimeLimit", &Zk::TimeLimit}}, {3601.0f}, kRangeError,
                good_zk);
  add_cases<Zk>(cases, "MC_ZK_TorqueControl", {{"SpeedLimitMin", &Zk::SpeedLimitMin}}, {10.0f, 20.0f},
                kRangeError, good_zk);
  add_cases<Zk, uint16_t>(cases, "MC_ZK_TorqueControl", {{"Mode", &Zk::Mode}}, {6, 16, 0xFFFF}, kRangeError,
                          good_zk);
  expect_refused(cases);
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

// The event moves refuse before anything reaches the drive: no comparator
// is armed on the event variable, the axis stays in Standstill.
TEST_F(CellBadInput, BadInputsOfTheEventMovesAreRefused) {
  using Abs = MC_ZK_EventMoveAbsolute_typ;
  using Add = MC_ZK_EventMoveAdditive_typ;
  using Vel = MC_ZK_EventMoveVelocity_typ;
  constexpr uint16_t kUserI4 = 584;
  const float here = user_position();
  const auto good = [here](auto& p) {
    good_move(p, here);
    p.EventParID = kUserI4;
    p.Mode = 1;
  };
  std::vector<Case> cases;
  add_cases<Abs>(cases, "MC_ZK_EventMoveAbsolute",
                 {{"Position", &Abs::Position}, {"Velocity", &Abs::Velocity},
                  {"Acceleration", &Abs::Acceleration}, {"Deceleration", &Abs::Deceleration}},
                 kNonFinite, kRangeError, good);
  add_cases<Add>(cases, "MC_ZK_EventMoveAdditive",
                 {{"Distance", &Add::Distance}, {"Velocity", &Add::Velocity},
                  {"Acceleration", &Add::Acceleration}, {"Deceleration", &Add::Deceleration}},
                 kNonFinite, kRangeError, good);
  add_cases<Vel>(cases, "MC_ZK_EventMoveVelocity",
                 {{"Velocity", &Vel::Velocity}, {"Acceleration", &Vel::Acceleration},
                  {"Deceleration", &Vel::Deceleration}},
                 kNonFinite, kRangeError, good);
  // Out of range: a target beyond the drive's i32 range, a speed that
  // would never reach it, a negative speed, modes and directions unknown.
  add_cases<Abs>(cases, "MC_ZK_EventMoveAbsolute", {{"Position", &Abs::Position}}, {1e12f, -1e12f},
                 kRangeError, good);
  add_cases<Add>(cases, "MC_ZK_EventMoveAdditive", {{"Distance", &Add::Distance}}, {1e12f, -1e12f},
                 kRangeError, good);
  add_cases<Add>(cases, "MC_ZK_EventMoveAdditive", {{"Velocity", &Add::Velocity}}, {0.0f, -kSpeed},
                 kRangeError, good);
  add_cases<Vel>(cases, "MC_ZK_EventMoveVelocity", {{"Velocity", &Vel::Velocity}}, {-kSpeed}, kRangeError,
                 good);
  add_cases<Abs, uint16_t>(cases, "MC_ZK_EventMoveAbsolute", {{"Mode", &Abs::Mode}}, {0, 4}, kRangeError, good);
  add_cases<Vel, uint16_t>(cases, "MC_ZK_EventMoveVelocity", {{"Mode", &Vel::Mode}}, {2}, kRangeError, good);
  add_cases<Abs, uint8_t>(cases, "MC_ZK_EventMoveAbsolute", {{"Direction", &Abs::Direction}}, {9},
                          kRangeError, good);
  add_cases<Vel, uint8_t>(cases, "MC_ZK_EventMoveVelocity", {{"Direction", &Vel::Direction}}, {3},
                          kRangeError, good);
  add_cases<Add, uint8_t>(cases, "MC_ZK_EventMoveAdditive", {{"EventCompare", &Add::EventCompare}}, {2},
                          kRangeError, good);
  // No event ParID, one the drive does not have, the error answer's ParID.
  add_cases<Abs, uint16_t>(cases, "MC_ZK_EventMoveAbsolute", {{"EventParID", &Abs::EventParID}},
                           {0, 1799, 0xFFFF}, kRangeError, good);
  add_cases<Vel, uint16_t>(cases, "MC_ZK_EventMoveVelocity", {{"EventParID", &Vel::EventParID}},
                           {0, 1799, 0xFFFF}, kRangeError, good);
  expect_refused(cases);
}

// The touch probes check their inputs at their start, before they touch
// the drive: MC_TouchProbe a window bound that is not finite, whether a
// window is used or not, and with a window a bound outside the axis's
// period.
TEST_F(CellBadInput, BadInputsOfTheTouchProbesAreRefused) {
  using Tp = MC_TouchProbe_typ;
  const auto good = [](Tp& p) { p.TriggerInput = {20, 0, 11, 1}; };
  const auto windowed = [](Tp& p) {
    p.TriggerInput = {20, 0, 11, 1};
    p.WindowOnly = 1;
  };
  std::vector<Case> cases;
  add_cases<Tp>(cases, "MC_TouchProbe", {{"FirstPosition", &Tp::FirstPosition}, {"LastPosition", &Tp::LastPosition}},
                kNonFinite, kRangeError, good);
  add_cases<Tp>(cases, "MC_TouchProbe WindowOnly",
                {{"FirstPosition", &Tp::FirstPosition}, {"LastPosition", &Tp::LastPosition}}, kNonFinite,
                kRangeError, windowed);
  add_cases<Tp>(cases, "MC_TouchProbe WindowOnly",
                {{"FirstPosition", &Tp::FirstPosition}, {"LastPosition", &Tp::LastPosition}}, {-1.0f, 1e9f},
                mc::mcERR_PROBE_WINDOW, windowed);
  // The continuous probe: every REAL input, its edge modes and widths, a
  // negative period.
  using Zk = MC_ZK_TouchProbe_typ;
  const auto zk_good = [](Zk& p) {
    p.TriggerParID = 463;
    p.PositionParID = 111;
    p.Period = 1000.0f;
  };
  add_cases<Zk>(cases, "MC_ZK_TouchProbe",
                {{"MinWidth", &Zk::MinWidth}, {"MaxWidth", &Zk::MaxWidth}, {"Period", &Zk::Period},
                 {"WindowOffset", &Zk::WindowOffset}, {"ExpectedPosition", &Zk::ExpectedPosition},
                 {"Parameter16", &Zk::Parameter16}, {"Parameter17", &Zk::Parameter17}},
                kNonFinite, kRangeError, zk_good);
  add_cases<Zk>(cases, "MC_ZK_TouchProbe", {{"Period", &Zk::Period}}, {-1000.0f, 1e12f}, kRangeError, zk_good);
  add_cases<Zk, uint8_t>(cases, "MC_ZK_TouchProbe", {{"Mode", &Zk::Mode}}, {2, 5}, mc::mcERR_TRIGGER_INPUT,
                         zk_good);
  expect_refused(cases);
}

// The encoder homing refuses its inputs at the start: a Position that is
// not finite or beyond the encoder's 32-bit range, a HomingMode it does not
// have, an Encoder the drive's hardware (type 129 here) does not have.
TEST_F(CellBadInput, BadInputsOfTheEncoderHomingAreRefused) {
  using He = MC_ZK_HomeVtrEncoder_typ;
  const auto good = [](He& p) {
    p.Encoder = 3;
    p.HomingMode = 1;
  };
  std::vector<Case> cases;
  add_cases<He>(cases, "MC_ZK_HomeVtrEncoder", {{"Position", &He::Position}}, kNonFinite, kRangeError, good);
  add_cases<He>(cases, "MC_ZK_HomeVtrEncoder", {{"Position", &He::Position}}, {3e9f, -3e9f}, kRangeError, good);
  add_cases<He, uint8_t>(cases, "MC_ZK_HomeVtrEncoder", {{"HomingMode", &He::HomingMode}}, {0, 2, 12, 255},
                         kRangeError, good);
  add_cases<He, uint8_t>(cases, "MC_ZK_HomeVtrEncoder", {{"Encoder", &He::Encoder}}, {0, 5, 255}, kRangeError,
                         good);
  expect_refused(cases);
}

// Speed control refuses at its start: nothing is read from or sent to the
// drive, the axis stays in Standstill.
TEST_F(CellBadInput, BadInputsOfVelocityControlAreRefused) {
  using VC = MC_ZK_VelocityControl_typ;
  const auto good = [](VC& p) {
    p.CyclicVelocity = kSpeed;
    p.TorqueMode = mc::mcVC_TORQUE_PEAK_SCALED;
    p.Acceleration = p.Deceleration = kRamp;
    p.SpeedGain = 1.0f;
    p.SpeedIntegralTime = 0.01f;
  };
  std::vector<Case> cases;
  add_cases<VC>(cases, "MC_ZK_VelocityControl",
                {{"CyclicVelocity", &VC::CyclicVelocity}, {"AdditiveVelocity", &VC::AdditiveVelocity},
                 {"AdditiveTorque", &VC::AdditiveTorque}, {"Acceleration", &VC::Acceleration},
                 {"Deceleration", &VC::Deceleration}, {"SpeedGain", &VC::SpeedGain},
                 {"SpeedIntegralTime", &VC::SpeedIntegralTime}},
                kNonFinite, kRangeError, good);
  // Ramps the drive could not run (0.1 units/s^2 and below), a torque mode
  // unknown.
  add_cases<VC>(cases, "MC_ZK_VelocityControl",
                {{"Acceleration", &VC::Acceleration}, {"Deceleration", &VC::Deceleration}},
                {0.1f, 0.0f, -kRamp}, kRangeError, good);
  add_cases<VC, uint8_t>(cases, "MC_ZK_VelocityControl", {{"TorqueMode", &VC::TorqueMode}}, {0, 33},
                         kRangeError, good);
  expect_refused(cases);
}

// The load-limit blocks refuse a limit that is negative or no number, a
// direction or mode they do not have, before the limiter is touched: no
// share of it stays taken.
TEST_F(CellBadInput, BadInputsOfTheLoadLimitsAreRefused) {
  using LL = MC_LimitLoad_typ;
  using ZK = MC_ZK_LimitLoad_typ;
  const auto good_ll = [](LL& p) { p.Load = 1.0f; };
  const auto good_zk = [](ZK& p) { p.LoadPosAccel = p.LoadPosDecel = p.LoadNegAccel = p.LoadNegDecel = 1.0f; };
  std::vector<Case> cases;
  add_cases<LL>(cases, "MC_LimitLoad", {{"Load", &LL::Load}}, kNonFinite, kRangeError, good_ll);
  add_cases<LL>(cases, "MC_LimitLoad", {{"Load", &LL::Load}}, {-1.0f}, kRangeError, good_ll);
  add_cases<LL, uint8_t>(cases, "MC_LimitLoad", {{"Direction", &LL::Direction}}, {3}, kRangeError, good_ll);
  const std::initializer_list<std::pair<const char*, float ZK::*>> loads = {
      {"LoadPosAccel", &ZK::LoadPosAccel},
      {"LoadPosDecel", &ZK::LoadPosDecel},
      {"LoadNegAccel", &ZK::LoadNegAccel},
      {"LoadNegDecel", &ZK::LoadNegDecel}};
  add_cases<ZK>(cases, "MC_ZK_LimitLoad", loads, kNonFinite, kRangeError, good_zk);
  add_cases<ZK>(cases, "MC_ZK_LimitLoad", loads, {-1.0f}, kRangeError, good_zk);
  add_cases<ZK, uint8_t>(cases, "MC_ZK_LimitLoad", {{"Mode", &ZK::Mode}}, {2}, kRangeError, good_zk);
  expect_refused(cases);
  EXPECT_EQ(app_.obj()->LoadLimitUse, 0);
}

TEST_F(CellBadInput, AGoodMoveAfterTheRefusalsReachesItsTarget) {
  std::vector<Case> cases;
  move_cases<MC_MoveAbsolute_typ>(cases, "MC_MoveAbsolute",
                                  {{"Position", &MC_MoveAbsolute_typ::Position}}, {kNaN},
                                  user_position());
  expect_refused(cases);
  const float target = user_position() + 2000.0f;
  MC_MoveAbsolute_typ move{};
  move.Axis = app_.axis;
  move.Position = target;
  move.Velocity = kSpeed;
  move.Acceleration = move.Deceleration = kRamp;
  move.Execute = 1;
  auto fn = bind_block<void (*)(MC_MoveAbsolute_typ*)>("MC_MoveAbsolute");
  app_.block = [fn, &move] { fn(&move); };
  ASSERT_TRUE(run_until([&move] { return move.Done != 0 || move.Error != 0; }, 3000000));
  EXPECT_EQ(move.Error, 0) << move.ErrorID;
  EXPECT_NEAR(user_position(), target, 1.0f);
  app_.block = nullptr;
}

// A cyclic write of a REAL variable that holds NaN or an infinite value is
// refused, and the drive keeps the value it had (read back through a read
// channel of the same ParID).
TEST_F(CellBadInput, ACyclicWriteOfANaNIsRefusedAndTheDriveKeepsItsValue) {
  constexpr uint16_t kUserR4a = 586;  // drive: user R4 variables, without a range
  constexpr uint16_t kUserR4b = 587;
  constexpr uint16_t kTypeReal = 8;
  float out = 12.5f;
  float in = 0.0f;
  float in_b = 0.0f;
  float init_out = kNaN;
  MC_ZK_CyclicWrite_typ write{};
  MC_ZK_InitCyclicRead_typ read{};
  MC_ZK_InitCyclicRead_typ read_b{};
  MC_ZK_InitCyclicWrite_typ init_write{};
  auto write_fn = bind_block<decltype(&MC_ZK_CyclicWrite)>("MC_ZK_CyclicWrite");
  auto read_fn = bind_block<decltype(&MC_ZK_InitCyclicRead)>("MC_ZK_InitCyclicRead");
  auto init_write_fn = bind_block<decltype(&MC_ZK_InitCyclicWrite)>("MC_ZK_InitCyclicWrite");
  write.Axis = read.Axis = read_b.Axis = init_write.Axis = app_.axis;
  write.ParID = read.ParID = kUserR4a;
  read_b.ParID = init_write.ParID = kUserR4b;
  write.DataAddress = &out;
  read.DataAddress = &in;
  read_b.DataAddress = &in_b;
  init_write.DataAddress = &init_out;
  write.DataType = read.DataType = read_b.DataType = kTypeReal;
  init_write.DataType = 0xFFFF;  // any type: the drive's type decides
  write.Enable = read.Execute = read_b.Execute = 1;
  app_.block = [&] {
    write_fn(&write);
    read_fn(&read);
    read_fn(&read_b);
    init_write_fn(&init_write);
  };
  ASSERT_TRUE(run_until([&] { return in == 12.5f; }, 2000000))
      << write.ErrorID << " " << read.ErrorID << " " << in;
  EXPECT_EQ(write.Valid, 1);
  for (const float bad : kNonFinite) {
    SCOPED_TRACE(bad);
    out = bad;
    run_cycles(10);
    EXPECT_EQ(write.Error, 1);
    EXPECT_EQ(write.ErrorID, kRangeError);
    EXPECT_EQ(write.Valid, 0);
    EXPECT_EQ(in, 12.5f);
    write.Enable = 0;
    run_cycles(2);
    EXPECT_EQ(write.Error, 0);
    out = 12.5f;
    write.Enable = 1;
    run_cycles(5);
    EXPECT_EQ(write.Valid, 1);
  }
  // The set-up of a channel from a REAL variable that holds NaN: refused,
  // and nothing is taken from the variable.
  init_write.Execute = 1;
  ASSERT_TRUE(run_until([&] { return init_write.Done != 0 || init_write.Error != 0; }, 2000000));
  EXPECT_EQ(init_write.Error, 1);
  EXPECT_EQ(init_write.ErrorID, kRangeError);
  run_cycles(10);
  EXPECT_EQ(read_b.Error, 0) << read_b.ErrorID;
  EXPECT_EQ(in_b, 0.0f);
  app_.block = nullptr;
}

// MC_ZK_InitAutData with a configuration that holds a NaN or an infinite
// REAL (global part, or a state that is loaded): refused with 29217 before
// anything is sent to the drive.
TEST_F(CellBadInput, NaNAndInfiniteRealsOfACamAutomatConfigurationAreRefused) {
  using Cfg = mc::CamAutConfig;
  using St = mc::CamAutConfigState;
  const std::pair<const char*, float Cfg::*> globals[] = {
      {"StartPosition", &Cfg::StartPosition},     {"StartInterval", &Cfg::StartInterval},
      {"Reserved", &Cfg::Reserved},               {"RelStartDistance", &Cfg::RelStartDistance},
      {"MaxMasterVelocity", &Cfg::MaxMasterVelocity}};
  const std::pair<const char*, float St::*> states[] = {
      {"MasterCompDistance", &St::MasterCompDistance},
      {"SlaveCompDistance", &St::SlaveCompDistance},
      {"RelEntryDistance", &St::RelEntryDistance},
      {"MinMasterCompDistance", &St::MinMasterCompDistance},
      {"MinSlaveCompDistance", &St::MinSlaveCompDistance},
      {"MaxSlaveCompDistance", &St::MaxSlaveCompDistance},
      {"MinSlaveCompVelocity", &St::MinSlaveCompVelocity},
      {"MaxSlaveCompVelocity", &St::MaxSlaveCompVelocity},
      {"MaxSlaveCompAccel1", &St::MaxSlaveCompAccel1},
      {"MaxSlaveCompAccel2", &St::MaxSlaveCompAccel2},
      {"CompJoltTime", &St::CompJoltTime}};
  auto config_case = [](const std::string& name, std::function<void(Cfg&)> bad) {
    auto p = std::make_shared<MC_ZK_InitAutData_typ>();
    auto cfg = std::make_shared<Cfg>();
    Case c;
    c.name = "MC_ZK_InitAutData " + name;
    c.error = kRangeError;
    c.start = [p, cfg, bad](App& app) {
      *p = MC_ZK_InitAutData_typ{};
      *cfg = Cfg{};
      cfg->Master = app.axis;
      // A state the drive takes but for the one bad value.
      cfg->State[1].CamDataIndex = 1;
      cfg->State[1].MasterFactor = 1;
      cfg->State[1].CompMode = 30;
      cfg->State[1].CompLimitsUsed = 1;
      cfg->State[1].MaxSlaveCompAccel1 = cfg->State[1].MaxSlaveCompAccel2 = 1.0f;
      bad(*cfg);
      p->Slave = app.axis;
      p->StateIndex = 255;
      p->EventIndex = 255;
      p->DataAddress = cfg.get();
      p->Execute = 1;
      auto fn = bind_block<void (*)(MC_ZK_InitAutData_typ*)>("MC_ZK_InitAutData");
      app.block = [fn, p] { fn(p.get()); };
    };
    c.outputs = [p] { return outputs_of(*p); };
    c.release = [p] { p->Execute = 0; };
    return c;
  };
  std::vector<Case> cases;
  for (const float v : kNonFinite) {
    const std::string text = "=" + std::to_string(v);
    for (const auto& g : globals) {
      float Cfg::*field = g.second;
      cases.push_back(config_case(g.first + text, [field, v](Cfg& c) { c.*field = v; }));
    }
    for (uint8_t i = 0; i < 4; ++i) {
      cases.push_back(config_case("RelStartPosition[" + std::to_string(i + 1) + "]" + text,
                                  [i, v](Cfg& c) { c.RelStartPosition[i] = v; }));
    }
    for (const auto& st : states) {
      float St::*field = st.second;
      cases.push_back(config_case(std::string("State[1].") + st.first + text,
                                  [field, v](Cfg& c) { c.State[1].*field = v; }));
    }
  }
  expect_refused(cases);
}

// The single-record loaders with a NaN or infinite REAL input, or a
// CompLimitsUsed other than 0 or 1, and the parameter reset with an index
// it does not know: refused with 29217 before anything is sent.
template <class T>
Case loader_case(const std::string& name, const char* symbol, std::function<void(T&)> bad) {
  auto p = std::make_shared<T>();
  Case c;
  c.name = std::string(symbol) + " " + name;
  c.error = kRangeError;
  c.start = [p, bad, symbol](App& app) {
    *p = T{};
    p->Slave = app.axis;
    p->Master = app.axis;
    bad(*p);
    p->Execute = 1;
    auto fn = bind_block<void (*)(T*)>(symbol);
    app.block = [fn, p] { fn(p.get()); };
  };
  c.outputs = [p] { return outputs_of(*p); };
  c.release = [p] { p->Execute = 0; };
  return c;
}

TEST_F(CellBadInput, BadInputsOfTheCamAutomatLoadersAndResetAreRefused) {
  using Par = MC_ZK_InitAutPar_typ;
  using St = MC_ZK_InitAutState_typ;
  using Rst = MC_ZK_ResetAutPar_typ;
  std::vector<Case> cases;
  for (const float v : kNonFinite) {
    const std::string text = "=" + std::to_string(v);
    for (const auto& in : std::initializer_list<std::pair<const char*, float Par::*>>{
             {"StartPosition", &Par::StartPosition},
             {"StartInterval", &Par::StartInterval},
             {"RelStartDistance", &Par::RelStartDistance},
             {"MaxMasterVelocity", &Par::MaxMasterVelocity}}) {
      float Par::*field = in.second;
      cases.push_back(loader_case<Par>(in.first + text, "MC_ZK_InitAutPar",
                                       [field, v](Par& p) { p.*field = v; }));
    }
    for (const auto& in : std::initializer_list<std::pair<const char*, float St::*>>{
             {"MasterCompDistance", &St::MasterCompDistance},
             {"SlaveCompDistance", &St::SlaveCompDistance},
             {"MinMasterCompDistance", &St::MinMasterCompDistance},
             {"MinSlaveCompDistance", &St::MinSlaveCompDistance},
             {"MaxSlaveCompDistance", &St::MaxSlaveCompDistance},
             {"MinSlaveCompVelocity", &St::MinSlaveCompVelocity},
             {"MaxSlaveCompVelocity", &St::MaxSlaveCompVelocity},
             {"MaxSlaveCompAccel1", &St::MaxSlaveCompAccel1},
             {"MaxSlaveCompAccel2", &St::MaxSlaveCompAccel2},
             {"CompJoltTime", &St::CompJoltTime}}) {
      float St::*field = in.second;
      cases.push_back(loader_case<St>(in.first + text, "MC_ZK_InitAutState", [field, v](St& p) {
        p.StateIndex = 1;
        p.CompLimitsUsed = 1;
        p.*field = v;
      }));
    }
  }
  for (const uint8_t used : {2, 255}) {
    cases.push_back(loader_case<St>("CompLimitsUsed=" + std::to_string(used), "MC_ZK_InitAutState",
                                    [used](St& p) { p.CompLimitsUsed = used; }));
  }
  add_cases<Rst, uint8_t>(cases, "MC_ZK_ResetAutPar", {{"GlobalIndex", &Rst::GlobalIndex}},
                          {1, 252, 254, 255}, kRangeError, [](Rst& p) { p.StateIndex = 3; });
  add_cases<Rst, uint8_t>(cases, "MC_ZK_ResetAutPar", {{"StateIndex", &Rst::StateIndex}},
                          {15, 252, 254}, kRangeError, [](Rst& p) { p.GlobalIndex = 0; });
  add_cases<Rst, uint8_t>(cases, "MC_ZK_ResetAutPar none", {{"StateIndex", &Rst::StateIndex}},
                          {253}, kRangeError, [](Rst& p) { p.GlobalIndex = 253; });
  expect_refused(cases);
}

// The cyclic set-value moves refuse before the axis is claimed: no
// datapoint, no list, the axis stays in Standstill.
TEST_F(CellBadInput, BadInputsOfTheCyclicMovesAreRefused) {
  using P = MC_ZK_MoveCyclicPosition_typ;
  using PX = MC_ZK_MoveCyclicPositionExt_typ;
  using V = MC_ZK_MoveCyclicVelocity_typ;
  using VX = MC_ZK_MoveCyclicVelocityExt_typ;
  const auto good = [](auto&) {};
  std::vector<Case> cases;
  add_cases<P>(cases, "MC_ZK_MoveCyclicPosition",
               {{"CyclicPositionReal", &P::CyclicPositionReal}, {"Velocity", &P::Velocity},
                {"Acceleration", &P::Acceleration}, {"Deceleration", &P::Deceleration}},
               kNonFinite, kRangeError, good);
  add_cases<PX>(cases, "MC_ZK_MoveCyclicPositionExt",
                {{"CyclicPositionReal", &PX::CyclicPositionReal}, {"Velocity", &PX::Velocity},
                 {"Acceleration", &PX::Acceleration}, {"Deceleration", &PX::Deceleration}},
                kNonFinite, kRangeError, good);
  add_cases<V>(cases, "MC_ZK_MoveCyclicVelocity",
               {{"CyclicVelocity", &V::CyclicVelocity}, {"Acceleration", &V::Acceleration},
                {"Deceleration", &V::Deceleration}},
               kNonFinite, kRangeError, good);
  add_cases<VX>(cases, "MC_ZK_MoveCyclicVelocityExt",
                {{"CyclicVelocity", &VX::CyclicVelocity}, {"Acceleration", &VX::Acceleration},
                 {"Deceleration", &VX::Deceleration}},
                kNonFinite, kRangeError, good);
  // Out of range: a set position beyond the drive's i32 range, directions
  // and interpolation modes unknown.
  add_cases<P>(cases, "MC_ZK_MoveCyclicPosition", {{"CyclicPositionReal", &P::CyclicPositionReal}},
               {1e12f, -1e12f}, kRangeError, good);
  add_cases<V, uint8_t>(cases, "MC_ZK_MoveCyclicVelocity", {{"Direction", &V::Direction}}, {3, 255},
                        kRangeError, good);
  add_cases<VX, uint8_t>(cases, "MC_ZK_MoveCyclicVelocityExt", {{"Direction", &VX::Direction}}, {3},
                         kRangeError, good);
  add_cases<PX, uint8_t>(cases, "MC_ZK_MoveCyclicPositionExt",
                         {{"InterpolationMode", &PX::InterpolationMode}}, {5, 255}, kRangeError,
                         good);
  add_cases<VX, uint8_t>(cases, "MC_ZK_MoveCyclicVelocityExt",
                         {{"InterpolationMode", &VX::InterpolationMode}}, {5}, kRangeError, good);
  expect_refused(cases);
}

// The jog blocks check speed, ramps, limits and target when a button is
// pressed, before anything is sent: the axis stays in Standstill.
TEST_F(CellBadInput, BadInputsOfTheJogBlocksAreRefused) {
  using JV = MC_ZK_JogVelocity_typ;
  using JL = MC_ZK_JogLimitPosition_typ;
  using JT = MC_ZK_JogTargetPosition_typ;
  const float here = user_position();
  const auto ramps = [](auto& p) {
    p.Velocity = kSpeed;
    p.Acceleration = p.Deceleration = kRamp;
    p.JogPositive = 1;
  };
  const auto good_jl = [ramps, here](JL& p) {
    ramps(p);
    p.FirstPosition = here - 100.0f;
    p.LastPosition = here + 100.0f;
  };
  const auto good_jt = [ramps](JT& p) {
    ramps(p);
    p.MoveToTarget = 1;
    p.TargetPosition = 0.0f;
  };
  std::vector<Case> cases;
  add_cases<JV>(cases, "MC_ZK_JogVelocity",
                {{"Velocity", &JV::Velocity}, {"Acceleration", &JV::Acceleration},
                 {"Deceleration", &JV::Deceleration}},
                kNonFinite, kRangeError, [ramps](JV& p) { ramps(p); });
  add_cases<JL>(cases, "MC_ZK_JogLimitPosition",
                {{"Velocity", &JL::Velocity}, {"Acceleration", &JL::Acceleration},
                 {"Deceleration", &JL::Deceleration}, {"FirstPosition", &JL::FirstPosition},
                 {"LastPosition", &JL::LastPosition}},
                kNonFinite, kRangeError, good_jl);
  // Limits beyond the drive's i32 range of drive units.
  add_cases<JL>(cases, "MC_ZK_JogLimitPosition", {{"FirstPosition", &JL::FirstPosition}}, {-1e12f},
                kRangeError, good_jl);
  add_cases<JL>(cases, "MC_ZK_JogLimitPosition", {{"LastPosition", &JL::LastPosition}}, {1e12f},
                kRangeError, good_jl);
  // A speed against the button's direction, ramps the drive could not run.
  add_cases<JV>(cases, "MC_ZK_JogVelocity", {{"Velocity", &JV::Velocity}}, {-kSpeed}, kRangeError,
                [ramps](JV& p) { ramps(p); });
  add_cases<JV>(cases, "MC_ZK_JogVelocity",
                {{"Acceleration", &JV::Acceleration}, {"Deceleration", &JV::Deceleration}},
                {0.0f, -kRamp}, kRangeError, [ramps](JV& p) { ramps(p); });
  // The lower limit on or above the upper one.
  add_cases<JL>(cases, "MC_ZK_JogLimitPosition", {{"FirstPosition", &JL::FirstPosition}},
                {here + 100.0f, here + 1000.0f}, kRangeError, good_jl);
  add_cases<JT>(cases, "MC_ZK_JogTargetPosition",
                {{"Velocity", &JT::Velocity}, {"Acceleration", &JT::Acceleration},
                 {"Deceleration", &JT::Deceleration}, {"TargetPosition", &JT::TargetPosition}},
                kNonFinite, kRangeError, good_jt);
  // A target outside the axis's period.
  add_cases<JT>(cases, "MC_ZK_JogTargetPosition", {{"TargetPosition", &JT::TargetPosition}},
                {-1.0f, 1e9f}, mc::mcERR_OUTSIDE_PERIOD, good_jt);
  expect_refused(cases);
}

// The brake blocks refuse a command they do not have and test parameters
// that are negative, no number or a test too short for the drive (on a
// drive that reports a brake: hardware byte 1).
TEST_F(CellBadInput, BadInputsOfTheBrakeBlocksAreRefused) {
  using BO = MC_ZK_BrakeOperation_typ;
  using BC = MC_ZK_BrakeControl_typ;
  const uint8_t hw_byte = app_.axis->hw_byte;
  app_.axis->hw_byte = 1;
  constexpr uint8_t kWriteTestParameters = 2;
  const auto good_bc = [](BC& p) {
    p.Command = kWriteTestParameters;
    p.TestTorque = 1.0f;
    p.TestDuration = 0.5f;
    p.PositionErrorLimit = 1.0f;
  };
  std::vector<Case> cases;
  add_cases<BO, uint8_t>(cases, "MC_ZK_BrakeOperation", {{"Command", &BO::Command}}, {2, 255},
                         kRangeError, [](BO&) {});
  add_cases<BC, uint8_t>(cases, "MC_ZK_BrakeControl", {{"Command", &BC::Command}},
                         {3, 5, 7, 12, 17, 255}, kRangeError, good_bc);
  add_cases<BC>(cases, "MC_ZK_BrakeControl",
                {{"TestTorque", &BC::TestTorque}, {"TestDuration", &BC::TestDuration},
                 {"PositionErrorLimit", &BC::PositionErrorLimit}},
                kNonFinite, kRangeError, good_bc);
  add_cases<BC>(cases, "MC_ZK_BrakeControl",
                {{"TestTorque", &BC::TestTorque}, {"TestDuration", &BC::TestDuration},
                 {"PositionErrorLimit", &BC::PositionErrorLimit}},
                {-1.0f}, kRangeError, good_bc);
  add_cases<BC>(cases, "MC_ZK_BrakeControl", {{"TestDuration", &BC::TestDuration}},
                {0.0005f, 0.0008f}, kRangeError, good_bc);
  expect_refused(cases);
  app_.axis->hw_byte = hw_byte;
}

// The power meter refuses modes it does not have and observation periods
// outside 20..60000 ms, on a drive that has a power meter.
TEST_F(CellBadInput, BadInputsOfThePowerMeterAreRefused) {
  using PM = MC_ZK_PowerMeter_typ;
  constexpr int8_t kHwKindWithPowerMeter = 9;
  const int8_t kind = app_.axis->hw_kind;
  app_.axis->hw_kind = kHwKindWithPowerMeter;
  const auto good = [](PM& p) {
    p.Mode = 1;
    p.IntervalTime = 1000;
  };
  std::vector<Case> cases;
  add_cases<PM, uint8_t>(cases, "MC_ZK_PowerMeter", {{"Mode", &PM::Mode}},
                         {0, 3, 6, 7, 8, 11, 14, 255}, kRangeError, good);
  add_cases<PM, uint16_t>(cases, "MC_ZK_PowerMeter", {{"IntervalTime", &PM::IntervalTime}},
                          {0, 19, 60001, 0xFFFF}, kRangeError, good);
  expect_refused(cases);
  app_.axis->hw_kind = kind;
}

// The simulation switch and the endless-position records: a Mode the block
// does not have, no record address, an encoder the drive does not have.
TEST_F(CellBadInput, BadInputsOfTheSimulationAndEndlessPositionBlocksAreRefused) {
  using Sim = MC_ZK_Simulation_typ;
  using Iep = MC_ZK_InitEndlessPosition_typ;
  using Iev = MC_ZK_InitEndlessPosVtrEnc_typ;
  static uint8_t record[64] = {};
  const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
  std::vector<Case> cases;
  add_cases<Sim, uint16_t>(cases, "MC_ZK_Simulation", {{"Mode", &Sim::Mode}},
                           {0, 1, 257, 260, 1000, 0xFFFF}, kRangeError, [](Sim&) {});
  // The second simulation-on variant on hardware whose type has bit 7 set
  // (129 here).
  add_cases<Sim, uint16_t>(cases, "MC_ZK_Simulation", {{"Mode", &Sim::Mode}}, {1282}, kRangeError,
                           [](Sim&) {});
  add_cases<Iep, uint32_t>(cases, "MC_ZK_InitEndlessPosition", {{"DataAddress", &Iep::DataAddress}},
                           {0}, kRangeError, [](Iep&) {});
  add_cases<Iev, uint32_t>(cases, "MC_ZK_InitEndlessPosVtrEnc",
                           {{"DataAddress", &Iev::DataAddress}}, {0}, kRangeError, [](Iev&) {});
  add_cases<Iev, uint8_t>(cases, "MC_ZK_InitEndlessPosVtrEnc", {{"Encoder", &Iev::Encoder}},
                          {5, 255}, kRangeError, [address](Iev& p) { p.DataAddress = address; });
  expect_refused(cases);
}

// The reads and writes of parameters and digital I/O: a parameter number
// the block does not serve, a value out of its range, an I/O reference the
// drive does not have.
TEST_F(CellBadInput, BadNumbersAndReferencesOfTheParameterAndIOBlocksAreRefused) {
  using RP = MC_ReadParameter_typ;
  using RB = MC_ReadBoolParameter_typ;
  using WP = MC_WriteParameter_typ;
  using DI = MC_ReadDigitalInput_typ;
  using DO = MC_ReadDigitalOutput_typ;
  using WO = MC_WriteDigitalOutput_typ;
  constexpr uint16_t kNumberError = mc::mcERR_PARAMETER_NUMBER;
  std::vector<Case> cases;
  add_cases<RP, int16_t>(cases, "MC_ReadParameter", {{"ParameterNumber", &RP::ParameterNumber}},
                         {-1, 0, 4, 17, 999, 1021, 0x7FFF}, kNumberError, [](RP&) {});
  add_cases<WP, int16_t>(cases, "MC_WriteParameter", {{"ParameterNumber", &WP::ParameterNumber}},
                         {-1, 0, 1, 4, 1007, 1015, 0x7FFF}, kNumberError,
                         [](WP& p) { p.Value = 1.0f; });
  // Values out of the range of their number.
  const std::pair<int16_t, std::vector<float>> ranges[] = {
      {1000, {-1.0f, 20000.5f}}, {1009, {-1.0f}},         {1010, {-0.6f, 3.0f, 4.5f}},
      {1011, {2.5f, 5.0f}},      {1012, {0.0f, 2.6f, 255.5f}}, {1013, {3.5f, 254.0f}},
      {1014, {-0.6f, 2.0f, 4.0f}}, {16, {0.0f, -1.0f}},
      // Software end positions beyond the drive's i32 range; negative limits.
      {2, {1e12f, -1e12f}},      {3, {1e12f, -1e12f}},   {7, {-1.0f}},
      {9, {-1.0f}},              {13, {-1.0f}},          {15, {-1.0f}},
      {1001, {-1.0f}},           {1002, {-1.0f}},        {1003, {-1.0f}},
      {1004, {-1.0f}},           {1005, {-1.0f}},        {1006, {-1.0f}}};
  for (const auto& range : ranges) {
    const int16_t number = range.first;
    for (const float v : range.second) {
      cases.push_back(block_case<WP, float>("MC_WriteParameter " + std::to_string(number), "Value",
                                            &WP::Value, v, kParameterError,
                                            [number](WP& p) { p.ParameterNumber = number; }));
    }
  }
  add_cases<RB, int16_t>(cases, "MC_ReadBoolParameter",
                         {{"ParameterNumber", &RB::ParameterNumber}}, {-1, 0, 1, 999, 0x7FFF},
                         kNumberError, [](RB&) {});
  for (const McIORef io : {McIORef{0, 1}, McIORef{5, 1}, McIORef{2, 0}, McIORef{2, 11},
                           McIORef{255, 255}}) {
    add_cases<DI, McIORef>(cases, "MC_ReadDigitalInput", {{"IO", &DI::IO}}, {io},
                           kRangeError, [](DI&) {});
    add_cases<DO, McIORef>(cases, "MC_ReadDigitalOutput", {{"IO", &DO::IO}}, {io},
                           kRangeError, [](DO&) {});
    add_cases<WO, McIORef>(cases, "MC_WriteDigitalOutput", {{"IO", &WO::IO}}, {io},
                           kRangeError, [](WO& p) { p.Value = 1; });
  }
  expect_refused(cases);
}

// The ParID blocks and cyclic channels: no variable for the value, no
// ParID or one the drive does not know, a type that does not fit the
// ParID, a read mode they do not have.
TEST_F(CellBadInput, BadInputsOfTheParIDBlocksAreRefused) {
  using R = MC_ZK_ReadParID_typ;
  using W = MC_ZK_WriteParID_typ;
  using Info = MC_ZK_GetParIDInfo_typ;
  constexpr uint16_t kSpeedLimit = 161;  // f32
  constexpr uint16_t kTypeReal = 8;
  constexpr uint16_t kTypeI32 = 4;
  static float value = 100.0f;
  const auto good = [](auto& p) {
    p.ParID = kSpeedLimit;
    p.DataAddress = &value;
    p.DataType = kTypeReal;
  };
  std::vector<Case> cases;
  add_cases<R, void*>(cases, "MC_ZK_ReadParID", {{"DataAddress", &R::DataAddress}}, {nullptr},
                      mc::mcERR_DATA_ADDRESS, good);
  add_cases<W, void*>(cases, "MC_ZK_WriteParID", {{"DataAddress", &W::DataAddress}}, {nullptr},
                      mc::mcERR_DATA_ADDRESS, good);
  add_cases<R, uint16_t>(cases, "MC_ZK_ReadParID", {{"DataType", &R::DataType}}, {kTypeI32, 0, 99},
                         mc::mcERR_DATA_TYPE, good);
  add_cases<W, uint16_t>(cases, "MC_ZK_WriteParID", {{"DataType", &W::DataType}}, {kTypeI32, 0, 99},
                         mc::mcERR_DATA_TYPE, good);
  add_cases<Info, uint16_t>(cases, "MC_ZK_GetParIDInfo", {{"ParID", &Info::ParID}}, {0, 1799, 64251, 0xFFFF},
                            kRangeError, [](Info&) {});
  // 0xFFFF is the ParID of the drive's error answer, never a parameter.
  for (const uint16_t type : {kTypeReal, uint16_t{0xFFFF}}) {
    const auto any_type = [good, type](auto& p) {
      good(p);
      p.DataType = type;
    };
    add_cases<R, uint16_t>(cases, "MC_ZK_ReadParID type " + std::to_string(type), {{"ParID", &R::ParID}},
                           {0xFFFF}, kRangeError, any_type);
    add_cases<W, uint16_t>(cases, "MC_ZK_WriteParID type " + std::to_string(type), {{"ParID", &W::ParID}},
                           {0xFFFF}, kRangeError, any_type);
  }
  add_cases<MC_ZK_ReadParIDText_typ, uint16_t>(cases, "MC_ZK_ReadParIDText",
                                               {{"ParID", &MC_ZK_ReadParIDText_typ::ParID}}, {0xFFFF},
                                               kRangeError, [](auto&) {});
  add_cases<MC_ZK_WriteParIDText_typ, uint16_t>(cases, "MC_ZK_WriteParIDText",
                                                {{"ParID", &MC_ZK_WriteParIDText_typ::ParID}}, {0xFFFF},
                                                kRangeError, [](MC_ZK_WriteParIDText_typ& p) {
                                                  std::snprintf(p.DataText, sizeof p.DataText, "1");
                                                });
  // The cyclic channels of the same ParID: no variable, a read mode they
  // do not have.
  using ICR = MC_ZK_InitCyclicRead_typ;
  using CR = MC_ZK_CyclicRead_typ;
  using ICW = MC_ZK_InitCyclicWrite_typ;
  using CW = MC_ZK_CyclicWrite_typ;
  add_cases<ICR, void*>(cases, "MC_ZK_InitCyclicRead", {{"DataAddress", &ICR::DataAddress}}, {nullptr},
                        mc::mcERR_DATA_ADDRESS, good);
  add_cases<CR, void*>(cases, "MC_ZK_CyclicRead", {{"DataAddress", &CR::DataAddress}}, {nullptr},
                       mc::mcERR_DATA_ADDRESS, good);
  add_cases<ICW, void*>(cases, "MC_ZK_InitCyclicWrite", {{"DataAddress", &ICW::DataAddress}}, {nullptr},
                        mc::mcERR_DATA_ADDRESS, good);
  add_cases<CW, void*>(cases, "MC_ZK_CyclicWrite", {{"DataAddress", &CW::DataAddress}}, {nullptr},
                       mc::mcERR_DATA_ADDRESS, good);
  add_cases<ICR, uint16_t>(cases, "MC_ZK_InitCyclicRead", {{"Mode", &ICR::Mode}}, {2, 0xFFFF}, kRangeError,
                           good);
  add_cases<CR, uint16_t>(cases, "MC_ZK_CyclicRead", {{"Mode", &CR::Mode}}, {2, 0xFFFF}, kRangeError, good);
  expect_refused(cases);
}

// A REAL ParID written with NaN or an infinite value, as a variable or as
// text, is refused by the drive (29226, its reason in the axis's error
// list), and the drive keeps the value it had.
TEST_F(CellBadInput, AParIDWriteOfANaNIsRefusedAndTheDriveKeepsItsValue) {
  constexpr uint16_t kUserR4 = 586;  // drive: a user R4 variable, without a range
  constexpr uint16_t kTypeReal = 8;
  constexpr uint16_t kDriveError = mc::mcERR_DRIVE_ERRORSTOP;
  auto write_fn = bind_block<decltype(&MC_ZK_WriteParID)>("MC_ZK_WriteParID");
  auto text_fn = bind_block<decltype(&MC_ZK_WriteParIDText)>("MC_ZK_WriteParIDText");
  auto read_fn = bind_block<decltype(&MC_ZK_ReadParID)>("MC_ZK_ReadParID");
  float out = 12.5f;
  float in = 0.0f;
  MC_ZK_WriteParID_typ write{};
  MC_ZK_WriteParIDText_typ text{};
  MC_ZK_ReadParID_typ read{};
  write.Axis = text.Axis = read.Axis = app_.axis;
  write.ParID = text.ParID = read.ParID = kUserR4;
  write.DataAddress = &out;
  read.DataAddress = &in;
  write.DataType = read.DataType = kTypeReal;
  app_.block = [&] {
    write_fn(&write);
    text_fn(&text);
    read_fn(&read);
  };
  const auto read_back = [&] {
    read.Execute = 0;
    run_cycles(1);
    read.Execute = 1;
    EXPECT_TRUE(run_until([&] { return read.Done != 0 || read.Error != 0; }, 2000000));
    EXPECT_EQ(read.Error, 0) << read.ErrorID;
    return in;
  };
  write.Execute = 1;
  ASSERT_TRUE(run_until([&] { return write.Done != 0 || write.Error != 0; }, 2000000));
  ASSERT_EQ(write.Error, 0) << write.ErrorID;
  write.Execute = 0;
  ASSERT_EQ(read_back(), 12.5f);
  for (const float bad : kNonFinite) {
    SCOPED_TRACE(bad);
    out = bad;
    write.Execute = 1;
    ASSERT_TRUE(run_until([&] { return write.Done != 0 || write.Error != 0; }, 2000000));
    EXPECT_EQ(write.Error, 1);
    EXPECT_EQ(write.ErrorID, kDriveError);
    write.Execute = 0;
    run_cycles(2);
    EXPECT_EQ(write.Error, 0);
    EXPECT_EQ(read_back(), 12.5f);
  }
  for (const char* bad : {"nan", "inf", "-inf", "1e999"}) {
    SCOPED_TRACE(bad);
    std::snprintf(text.DataText, sizeof text.DataText, "%s", bad);
    text.Execute = 1;
    ASSERT_TRUE(run_until([&] { return text.Done != 0 || text.Error != 0; }, 2000000));
    EXPECT_EQ(text.Error, 1);
    EXPECT_EQ(text.ErrorID, kDriveError);
    text.Execute = 0;
    run_cycles(2);
    EXPECT_EQ(read_back(), 12.5f);
  }
  app_.block = nullptr;
}

// The parameter lists, tables and sequences: no list or descriptor, a
// table without a name, a sequence number outside 1..10; the axis
// parameter blocks: a group they do not have, a module without a name.
TEST_F(CellBadInput, BadInputsOfTheParameterListAndAxisParameterBlocksAreRefused) {
  using IPL = MC_ZK_InitParList_typ;
  using RPL = MC_ZK_ReadParList_typ;
  using Tab = MC_ZK_InitParTabObj_typ;
  using DS = MC_ZK_DownloadParSequ_typ;
  using IS = MC_ZK_InitParSequ_typ;
  using Sub = MC_ZK_InitAxisSubjectPar_typ;
  std::vector<Case> cases;
  add_cases<IPL, void*>(cases, "MC_ZK_InitParList", {{"DataAddress", &IPL::DataAddress}}, {nullptr},
                        mc::mcERR_DATA_ADDRESS, [](IPL&) {});
  add_cases<RPL, void*>(cases, "MC_ZK_ReadParList", {{"DataAddress", &RPL::DataAddress}}, {nullptr},
                        mc::mcERR_DATA_ADDRESS, [](RPL&) {});
  add_cases<DS, const void*>(cases, "MC_ZK_DownloadParSequ", {{"DataAddress", &DS::DataAddress}},
                             {nullptr}, mc::mcERR_DATA_ADDRESS, [](DS&) {});
  add_cases<IS, const void*>(cases, "MC_ZK_InitParSequ", {{"DataAddress", &IS::DataAddress}},
                             {nullptr}, mc::mcERR_DATA_ADDRESS, [](IS&) {});
  static MC_ZK_ParSequ_typ sequences[3] = {};
  static uint8_t entries[20] = {};
  for (size_t i = 0; i < 3; ++i) {
    MC_ZK_ParSequ_typ& q = sequences[i];
    q.number = std::array<uint16_t, 3>{0, 11, 0xFFFF}[i];
    q.length = sizeof entries;
    q.entries = entries;
    q.format = 255;
    const void* descriptor = &q;
    add_cases<DS, const void*>(cases, "MC_ZK_DownloadParSequ number " + std::to_string(q.number),
                               {{"DataAddress", &DS::DataAddress}}, {descriptor},
                               mc::mcERR_DATA_OBJECT_INDEX, [](DS&) {});
    add_cases<IS, const void*>(cases, "MC_ZK_InitParSequ number " + std::to_string(q.number),
                               {{"DataAddress", &IS::DataAddress}}, {descriptor},
                               mc::mcERR_DATA_OBJECT_INDEX, [](IS&) {});
  }
  // No name, or one too long for the request's name field.
  for (const char* name : {"", "ABCDEFGHIJKL"}) {
    cases.push_back(setup_case<Tab>("MC_ZK_InitParTabObj", std::string("name \"") + name + "\"",
                                    mc::mcERR_NO_OBJECT_NAME, [name](Tab& p) {
                                      std::snprintf(p.DataObjectName, sizeof p.DataObjectName, "%s", name);
                                    }));
  }
  add_cases<Sub, uint16_t>(cases, "MC_ZK_InitAxisSubjectPar", {{"Subject", &Sub::Subject}},
                           {0, 1, 9999, 0xFFFF}, mc::mcERR_SUBJECT, [](Sub&) {});
  cases.push_back(setup_case<MC_ZK_LoadAxisPar_typ>("MC_ZK_LoadAxisPar", "no name",
                                                    mc::mcERR_NO_OBJECT_NAME,
                                                    [](MC_ZK_LoadAxisPar_typ&) {}));
  cases.push_back(setup_case<MC_ZK_SaveAxisPar_typ>("MC_ZK_SaveAxisPar", "no name",
                                                    mc::mcERR_NO_OBJECT_NAME,
                                                    [](MC_ZK_SaveAxisPar_typ&) {}));
  expect_refused(cases);
}

// The diagnostic blocks: a mode or text setting they do not have, no text
// buffer or one of length 0, no text module, no status record, a network
// command the axis does not take.
// The setup blocks: commands they do not know, 282 on any but the
// controller setup, the controller's option bytes and its float that is no
// number, and names that do not fit. The saves (341) need no axis state.
template <class T>
void setup_command_cases(std::vector<Case>& cases, const char* block, bool controller) {
  add_cases<T, uint16_t>(cases, block, {{"Command", &T::Command}}, {0, 259, 262, 0xFFFF},
                         mc::mcERR_INVALID_INPUT, [](T&) {});
  if (!controller) {
    add_cases<T, uint16_t>(cases, block, {{"Command", &T::Command}}, {282}, mc::mcERR_INVALID_INPUT,
                           [](T&) {});
  }
}

template <class T>
void setup_name_case(std::vector<Case>& cases, const char* block) {
  cases.push_back(setup_case<T>(block, "name of 20 characters", mc::mcERR_INVALID_INPUT, [](T& p) {
    p.Command = 341;
    std::memset(p.Parameters.DataObjectName, 'n', 20);
  }));
}

TEST_F(CellBadInput, BadInputsOfTheSetupBlocksAreRefused) {
  std::vector<Case> cases;
  setup_command_cases<MC_ZK_SetupInductionMotor_typ>(cases, "MC_ZK_SetupInductionMotor", false);
  setup_command_cases<MC_ZK_SetupSynchronMotor_typ>(cases, "MC_ZK_SetupSynchronMotor", false);
  setup_command_cases<MC_ZK_SetupMotorPhasing_typ>(cases, "MC_ZK_SetupMotorPhasing", false);
  setup_command_cases<MC_ZK_SetupIsqRipple_typ>(cases, "MC_ZK_SetupIsqRipple", false);
  setup_command_cases<MC_ZK_SetupController_typ>(cases, "MC_ZK_SetupController", true);
  setup_command_cases<MC_ZK_SetupFromParTabObj_typ>(cases, "MC_ZK_SetupFromParTabObj", false);
  setup_name_case<MC_ZK_SetupInductionMotor_typ>(cases, "MC_ZK_SetupInductionMotor");
  setup_name_case<MC_ZK_SetupSynchronMotor_typ>(cases, "MC_ZK_SetupSynchronMotor");
  setup_name_case<MC_ZK_SetupMotorPhasing_typ>(cases, "MC_ZK_SetupMotorPhasing");
  setup_name_case<MC_ZK_SetupIsqRipple_typ>(cases, "MC_ZK_SetupIsqRipple");
  setup_name_case<MC_ZK_SetupController_typ>(cases, "MC_ZK_SetupController");
  using Tab = MC_ZK_SetupFromParTabObj_typ;
  cases.push_back(setup_case<Tab>("MC_ZK_SetupFromParTabObj", "unterminated name",
                                  mc::mcERR_INVALID_INPUT, [](Tab& p) {
                                    p.Command = 341;
                                    std::memset(p.DataObjectName, 'n', sizeof p.DataObjectName);
                                  }));
  using Ctrl = MC_ZK_SetupController_typ;
  for (const float v : {kNaN, kInf, -kInf}) {
    cases.push_back(setup_case<Ctrl>("MC_ZK_SetupController", "float at 84 = " + std::to_string(v),
                                     mc::mcERR_INVALID_INPUT, [v](Ctrl& p) {
                                       p.Command = 341;
                                       std::memcpy(p.Parameters.Parameters + 8, &v, sizeof v);
                                     }));
  }
  for (const uint16_t command : {260, 261, 282, 341}) {
    cases.push_back(setup_case<Ctrl>("MC_ZK_SetupController", "option 2, command " + std::to_string(command),
                                     mc::mcERR_INVALID_INPUT, [command](Ctrl& p) {
                                       p.Command = command;
                                       p.Parameters.Option2 = 2;
                                     }));
  }
  expect_refused(cases);
}

TEST_F(CellBadInput, BadInputsOfTheDiagnosticBlocksAreRefused) {
  using RAE = MC_ZK_ReadAxisError_typ;
  using GET = MC_ZK_GetErrorText_typ;
  using RDS = MC_ZK_ReadDriveStatus_typ;
  using NI = MC_ZK_NetworkInit_typ;
  static char buffer[200] = {};
  const auto with_text = [](auto& p) {
    if constexpr (requires { p.Mode; }) p.Mode = 1;
    p.Format = 0;
    p.Columns = 80;
    p.DataLength = sizeof buffer;
    p.DataAddress = buffer;
    std::snprintf(p.DataObjectName, sizeof p.DataObjectName, "%s", "$$DgxEtxEn");
  };
  std::vector<Case> cases;
  add_cases<RAE, uint16_t>(cases, "MC_ZK_ReadAxisError", {{"Mode", &RAE::Mode}}, {4, 255, 0xFFFF},
                           kRangeError, [](RAE&) {});
  add_cases<RAE, uint16_t>(cases, "MC_ZK_ReadAxisError",
                           {{"Columns", &RAE::Columns}}, {0}, kRangeError, with_text);
  add_cases<RAE, uint16_t>(cases, "MC_ZK_ReadAxisError", {{"Format", &RAE::Format}}, {4, 0xFFFF},
                           kRangeError, with_text);
  add_cases<RAE, char*>(cases, "MC_ZK_ReadAxisError", {{"DataAddress", &RAE::DataAddress}},
                        {nullptr}, mc::mcERR_DATA_ADDRESS, with_text);
  add_cases<RAE, uint16_t>(cases, "MC_ZK_ReadAxisError", {{"DataLength", &RAE::DataLength}}, {0},
                           mc::mcERR_DATA_LENGTH, with_text);
  add_cases<GET, char*>(cases, "MC_ZK_GetErrorText", {{"DataAddress", &GET::DataAddress}},
                        {nullptr}, mc::mcERR_DATA_ADDRESS, with_text);
  add_cases<GET, uint16_t>(cases, "MC_ZK_GetErrorText", {{"DataLength", &GET::DataLength}}, {0},
                           mc::mcERR_DATA_LENGTH, with_text);
  cases.push_back(setup_case<GET>("MC_ZK_GetErrorText", "no module name", mc::mcERR_NO_DATA_OBJECT,
                                  [with_text](GET& p) {
                                    with_text(p);
                                    p.DataObjectName[0] = 0;
                                  }));
  add_cases<RDS, uint8_t*>(cases, "MC_ZK_ReadDriveStatus", {{"DataAddress", &RDS::DataAddress}},
                           {nullptr}, mc::mcERR_DATA_ADDRESS, [](RDS&) {});
  // 2 starts the basis initialisation of all drives only.
  add_cases<NI, uint16_t>(cases, "MC_ZK_NetworkInit", {{"Command", &NI::Command}},
                          {0, 2, 259, 262, 0xFFFF}, kRangeError, [](NI&) {});
  expect_refused(cases);
  EXPECT_EQ(buffer[0], 0);
}

// The network receive blocks: modes, channels and interpolation modes they
// do not have, no ParID and no channel, a ParID to transfer that is none, a
// REAL setting that is no number (the network encoder on a drive of
// hardware kind 1).
TEST_F(CellBadInput, BadInputsOfTheNetworkReceiveBlocksAreRefused) {
  const int8_t kind = app_.axis->hw_kind;
  app_.axis->hw_kind = 1;
  using Enc = MC_ZK_InitReceiveNetworkEnc_typ;
  using Data = MC_ZK_InitReceiveNetworkData_typ;
  using OnPlc = MC_ZK_ReceiveParIDOnPLC_typ;
  const auto good_enc = [](Enc& p) {
    p.Mode = 1;
    p.Interface = "IF1";
    p.Position1 = "Encoder01";
    p.MaxCycleTime = 0.0025f;
  };
  std::vector<Case> cases;
  add_cases<Enc>(cases, "MC_ZK_InitReceiveNetworkEnc",
                 {{"MaxCycleTime", &Enc::MaxCycleTime}, {"FilterTime", &Enc::FilterTime},
                  {"ExtrapolationTime", &Enc::ExtrapolationTime}},
                 kNonFinite, kRangeError, good_enc);
  add_cases<Enc, uint8_t>(cases, "MC_ZK_InitReceiveNetworkEnc", {{"Mode", &Enc::Mode}}, {0, 5, 255},
                          kRangeError, good_enc);
  add_cases<Data, uint8_t>(cases, "MC_ZK_InitReceiveNetworkData",
                           {{"InterpolationMode", &Data::InterpolationMode},
                            {"ReceiveChannel", &Data::ReceiveChannel}},
                           {6, 255}, kRangeError, [](Data& p) { p.Station = 1; });
  add_cases<OnPlc, uint8_t>(cases, "MC_ZK_ReceiveParIDOnPLC",
                            {{"Mode", &OnPlc::Mode}, {"SendChannel", &OnPlc::SendChannel}},
                            {4, 255}, kRangeError, [](OnPlc& p) { p.ParID = 1111; });
  add_cases<OnPlc, uint16_t>(cases, "MC_ZK_ReceiveParIDOnPLC", {{"ParID", &OnPlc::ParID}}, {0},
                             kRangeError, [](OnPlc&) {});
  // The second axis's set position to the first axis on a receive channel
  // the drive does not have.
  using Mt = MC_ZK_InitMasterParIDTransfer_typ;
  uint32_t user = 0;
  ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis02", &user), 0);
  auto* master = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
  add_cases<Mt, uint8_t>(cases, "MC_ZK_InitMasterParIDTransfer", {{"SlaveChannel", &Mt::SlaveChannel}},
                         {6, 255}, kRangeError, [this, master](Mt& p) {
                           p.Master = master;
                           p.Slave = app_.axis;
                         });
  // The error answer's ParID as the value to transfer; between the axes of
  // one drive (the first drive's virtual axis as master), where no list goes
  // to a drive, also a ParID that no drive has.
  add_cases<Mt, uint16_t>(cases, "MC_ZK_InitMasterParIDTransfer", {{"MasterParID", &Mt::MasterParID}},
                          {0xFFFF}, kRangeError, [this, master](Mt& p) {
                            p.Master = master;
                            p.Slave = app_.axis;
                          });
  add_cases<Mt, uint16_t>(cases, "MC_ZK_InitMasterParIDTransfer one drive",
                          {{"MasterParID", &Mt::MasterParID}}, {1799, 0xFFFF}, kRangeError, [](Mt&) {});
  // A master that is an address of no variable at all.
  auto* stray = reinterpret_cast<MOVIQAXIS_typ*>(uintptr_t{0x1000});
  add_cases<Mt, MOVIQAXIS_typ*>(cases, "MC_ZK_InitMasterParIDTransfer", {{"Master", &Mt::Master}},
                                {stray}, mc::mcERR_AXIS_INVALID, [](Mt&) {});
  add_cases<MC_ZK_InitReceiveParID_typ, MOVIQAXIS_typ*>(
      cases, "MC_ZK_InitReceiveParID", {{"Master", &MC_ZK_InitReceiveParID_typ::Master}}, {stray},
      mc::mcERR_AXIS_INVALID, [](MC_ZK_InitReceiveParID_typ& p) { p.ParID = 1111; });
  expect_refused(cases);
  app_.axis->hw_kind = kind;
}

// No axis, an axis structure the manager never handed out (all zeros), one
// whose record is not the manager's, or a number that cannot be the address
// of a structure: every block refuses it at its start, before it reads
// anything behind the reference.
template <class T>
void invalid_axis_cases(std::vector<Case>& out, const char* block) {
  static MOVIQAXIS_typ zeros{};
  static MOVIQAXIS_typ foreign{};
  static NcObjRecord record{};
  foreign.nc_obj = &record;
  const auto set_axis = [](T& p, MOVIQAXIS_typ* axis) {
    if constexpr (requires { p.Axis; }) {
      p.Axis = axis;
    } else {
      p.Slave = axis;
    }
  };
  out.push_back(setup_case<T>(block, "Axis=0", mc::mcERR_AXIS_INVALID,
                              [set_axis](T& p) { set_axis(p, nullptr); }));
  out.push_back(setup_case<T>(block, "Axis=zeros", mc::mcERR_AXIS_STRUCT,
                              [set_axis](T& p) { set_axis(p, &zeros); }));
  out.push_back(setup_case<T>(block, "Axis=foreign", mc::mcERR_AXIS_INVALID,
                              [set_axis](T& p) { set_axis(p, &foreign); }));
  // A number where the address belongs: in the lowest page, or not aligned
  // as a structure. Refused without reading behind it (no crash).
  for (const uintptr_t number : {uintptr_t{0x1000}, uintptr_t{0x10000001}}) {
    out.push_back(setup_case<T>(block, "Axis=" + std::to_string(number), mc::mcERR_AXIS_INVALID,
                                [set_axis, number](T& p) {
                                  set_axis(p, reinterpret_cast<MOVIQAXIS_typ*>(number));
                                }));
  }
}

TEST_F(CellBadInput, InvalidAxisReferencesAreRefusedByEveryBlock) {
  std::vector<Case> cases;
#define MOVIQ_AXIS_CASES(block) invalid_axis_cases<block##_typ>(cases, #block)
  MOVIQ_AXIS_CASES(MC_Power);
  MOVIQ_AXIS_CASES(MC_Reset);
  MOVIQ_AXIS_CASES(MC_Stop);
  MOVIQ_AXIS_CASES(MC_Halt);
  MOVIQ_AXIS_CASES(MC_Home);
  MOVIQ_AXIS_CASES(MC_MoveAbsolute);
  MOVIQ_AXIS_CASES(MC_MoveAdditive);
  MOVIQ_AXIS_CASES(MC_MoveVelocity);
  MOVIQ_AXIS_CASES(MC_ZK_MoveAbsoluteTriggStop);
  MOVIQ_AXIS_CASES(MC_ZK_MoveAdditiveTriggStop);
  MOVIQ_AXIS_CASES(MC_ZK_MoveVelocityTriggStop);
  MOVIQ_AXIS_CASES(MC_ZK_EventMoveAbsolute);
  MOVIQ_AXIS_CASES(MC_ZK_EventMoveAdditive);
  MOVIQ_AXIS_CASES(MC_ZK_EventMoveVelocity);
  MOVIQ_AXIS_CASES(MC_ZK_JogVelocity);
  MOVIQ_AXIS_CASES(MC_ZK_JogLimitPosition);
  MOVIQ_AXIS_CASES(MC_ZK_JogTargetPosition);
  MOVIQ_AXIS_CASES(MC_SetOverride);
  MOVIQ_AXIS_CASES(MC_TorqueControl);
  MOVIQ_AXIS_CASES(MC_ZK_TorqueControl);
  MOVIQ_AXIS_CASES(MC_ZK_VelocityControl);
  MOVIQ_AXIS_CASES(MC_LimitLoad);
  MOVIQ_AXIS_CASES(MC_ZK_LimitLoad);
  MOVIQ_AXIS_CASES(MC_ZK_LimitLoadCam);
  MOVIQ_AXIS_CASES(MC_TouchProbe);
  MOVIQ_AXIS_CASES(MC_AbortTrigger);
  MOVIQ_AXIS_CASES(MC_ZK_TouchProbe);
  MOVIQ_AXIS_CASES(MC_ZK_HomeVtrEncoder);
  MOVIQ_AXIS_CASES(MC_ZK_SetHardwareInputs);
  MOVIQ_AXIS_CASES(MC_ZK_Simulation);
  MOVIQ_AXIS_CASES(MC_ZK_InitModPos);
  MOVIQ_AXIS_CASES(MC_ZK_InitEndlessPosition);
  MOVIQ_AXIS_CASES(MC_ZK_InitEndlessPosVtrEnc);
  MOVIQ_AXIS_CASES(MC_ZK_CheckEndlessPosition);
  MOVIQ_AXIS_CASES(MC_ReadActualPosition);
  MOVIQ_AXIS_CASES(MC_ReadActualVelocity);
  MOVIQ_AXIS_CASES(MC_ReadActualTorque);
  MOVIQ_AXIS_CASES(MC_ReadAxisError);
  MOVIQ_AXIS_CASES(MC_ReadBoolParameter);
  MOVIQ_AXIS_CASES(MC_ReadDigitalInput);
  MOVIQ_AXIS_CASES(MC_ReadDigitalOutput);
  MOVIQ_AXIS_CASES(MC_ReadParameter);
  MOVIQ_AXIS_CASES(MC_ReadStatus);
  MOVIQ_AXIS_CASES(MC_WriteParameter);
  MOVIQ_AXIS_CASES(MC_WriteBoolParameter);
  MOVIQ_AXIS_CASES(MC_WriteDigitalOutput);
  MOVIQ_AXIS_CASES(MC_ZK_ReadAxisError);
  MOVIQ_AXIS_CASES(MC_ZK_AxisErrorCollector);
  MOVIQ_AXIS_CASES(MC_ZK_ReadDriveStatus);
  MOVIQ_AXIS_CASES(MC_ZK_GetHardwareInfo);
  MOVIQ_AXIS_CASES(MC_ZK_CommandError);
  MOVIQ_AXIS_CASES(MC_ZK_NetworkInit);
  MOVIQ_AXIS_CASES(MC_ZK_InitAxisPar);
  MOVIQ_AXIS_CASES(MC_ZK_InitAxisSubjectPar);
  MOVIQ_AXIS_CASES(MC_ZK_LoadAxisPar);
  MOVIQ_AXIS_CASES(MC_ZK_SaveAxisPar);
  MOVIQ_AXIS_CASES(MC_ZK_BrakeOperation);
  MOVIQ_AXIS_CASES(MC_ZK_BrakeControl);
  MOVIQ_AXIS_CASES(MC_ZK_ConfigPowerStageCheck);
  MOVIQ_AXIS_CASES(MC_ZK_PowerMeter);
  MOVIQ_AXIS_CASES(MC_ZK_ReadParID);
  MOVIQ_AXIS_CASES(MC_ZK_WriteParID);
  MOVIQ_AXIS_CASES(MC_ZK_ReadParIDText);
  MOVIQ_AXIS_CASES(MC_ZK_WriteParIDText);
  MOVIQ_AXIS_CASES(MC_ZK_InitParList);
  MOVIQ_AXIS_CASES(MC_ZK_ReadParList);
  MOVIQ_AXIS_CASES(MC_ZK_InitParTabObj);
  MOVIQ_AXIS_CASES(MC_ZK_DownloadParSequ);
  MOVIQ_AXIS_CASES(MC_ZK_InitParSequ);
  MOVIQ_AXIS_CASES(MC_ZK_InitCyclicRead);
  MOVIQ_AXIS_CASES(MC_ZK_InitCyclicWrite);
  MOVIQ_AXIS_CASES(MC_ZK_CyclicRead);
  MOVIQ_AXIS_CASES(MC_ZK_CyclicWrite);
  MOVIQ_AXIS_CASES(MC_ZK_CyclicReadDataInfo);
  MOVIQ_AXIS_CASES(MC_ZK_CyclicReadDataInfo);
  MOVIQ_AXIS_CASES(MC_ZK_InitSendParID);
  MOVIQ_AXIS_CASES(MC_ZK_InitReceiveParID);
  MOVIQ_AXIS_CASES(MC_ZK_InitMasterParIDTransfer);
  MOVIQ_AXIS_CASES(MC_ZK_InitReceiveNetworkData);
  MOVIQ_AXIS_CASES(MC_ZK_InitReceiveNetworkEnc);
  MOVIQ_AXIS_CASES(MC_ZK_ReceiveParIDOnPLC);
  MOVIQ_AXIS_CASES(MC_ZK_ReadCyclicPosition);
  MOVIQ_AXIS_CASES(MC_ZK_GetParIDTransferInfo);
  MOVIQ_AXIS_CASES(MC_ZK_SetupInductionMotor);
  MOVIQ_AXIS_CASES(MC_ZK_SetupSynchronMotor);
  MOVIQ_AXIS_CASES(MC_ZK_SetupMotorPhasing);
  MOVIQ_AXIS_CASES(MC_ZK_SetupIsqRipple);
  MOVIQ_AXIS_CASES(MC_ZK_SetupController);
  MOVIQ_AXIS_CASES(MC_ZK_SetupFromParTabObj);
#undef MOVIQ_AXIS_CASES
  expect_refused(cases);
}

// An application parameter list that the manager cannot carry out: a REAL
// value that is NaN or infinite, an entry without a value address, a list
// without entries. The write ends with 29252, the read with 29217, and the
// drive keeps the value it had.
TEST_F(CellBadInput, BadApplicationParameterListsAreRefusedAndTheDriveKeepsItsValue) {
  constexpr uint16_t kUserR4 = 586;  // drive: a user R4 variable, without a range
  constexpr uint16_t kListWriteError = 29252;
  constexpr uint16_t kTypeReal = 8;
  auto init_fn = bind_block<decltype(&MC_ZK_InitParList)>("MC_ZK_InitParList");
  auto read_list_fn = bind_block<decltype(&MC_ZK_ReadParList)>("MC_ZK_ReadParList");
  auto read_fn = bind_block<decltype(&MC_ZK_ReadParID)>("MC_ZK_ReadParID");
  float value = 12.5f;
  float in = 0.0f;
  MC_ZK_ParListAddressEntry_typ entry{};
  entry.ParID = kUserR4;
  entry.Value = &value;
  MC_ZK_ParList_typ list{};
  list.length = sizeof entry;
  list.first_entry = &entry;
  MC_ZK_InitParList_typ write{};
  MC_ZK_ReadParList_typ read_list{};
  MC_ZK_ReadParID_typ read{};
  write.Axis = read_list.Axis = read.Axis = app_.axis;
  write.DataAddress = read_list.DataAddress = &list;
  read.ParID = kUserR4;
  read.DataAddress = &in;
  read.DataType = kTypeReal;
  app_.block = [&] {
    init_fn(&write);
    read_list_fn(&read_list);
    read_fn(&read);
  };
  const auto run = [this](auto& block) {
    block.Execute = 1;
    EXPECT_TRUE(run_until([&block] { return block.Done != 0 || block.Error != 0; }, 2000000));
    const uint16_t error = block.Error != 0 ? block.ErrorID : 0;
    block.Execute = 0;
    run_cycles(2);
    return error;
  };
  ASSERT_EQ(run(write), 0);
  struct BadList {
    const char* name;
    std::function<void()> spoil;
    bool for_read;
  };
  const BadList bad_lists[] = {
      {"NaN", [&] { value = kNaN; }, false},
      {"infinite", [&] { value = -kInf; }, false},
      {"no value address", [&] { entry.Value = nullptr; }, true},
      {"no entries", [&] { list.first_entry = nullptr; }, true},
  };
  for (const BadList& b : bad_lists) {
    SCOPED_TRACE(b.name);
    b.spoil();
    EXPECT_EQ(run(write), kListWriteError);
    if (b.for_read) {
      EXPECT_EQ(run(read_list), kRangeError);
    }
    value = 12.5f;
    entry.Value = &value;
    list.first_entry = &entry;
    ASSERT_EQ(run(read), 0);
    EXPECT_EQ(in, 12.5f);
  }
  app_.block = nullptr;
}

// A new Execute edge with a NaN target while a move runs: the new command is
// refused with 29217, the running move is not changed and ends at its own
// target.
TEST_F(CellBadInput, ANaNTargetGivenWhileAMoveRunsIsRefusedAndTheMoveEndsAtItsTarget) {
  auto fn = bind_block<decltype(&MC_MoveAbsolute)>("MC_MoveAbsolute");
  const float target = user_position() + 3000.0f;
  MC_MoveAbsolute_typ move{};
  move.Axis = app_.axis;
  move.Position = target;
  move.Velocity = kSpeed;
  move.Acceleration = move.Deceleration = kRamp;
  move.Execute = 1;
  app_.block = [fn, &move] { fn(&move); };
  ASSERT_TRUE(run_until([this] { return std::fabs(axis_f32(app_.axis, kAxActVelocity)) > 100.0f; },
                        1000000));
  move.Execute = 0;
  run_cycles(1);
  move.Position = kNaN;
  move.Execute = 1;
  run_cycles(3);
  EXPECT_EQ(move.Error, 1);
  EXPECT_EQ(move.ErrorID, kRangeError);
  ASSERT_TRUE(run_until([this] { return std::fabs(axis_f32(app_.axis, kAxActVelocity)) < 1.0f; },
                        3000000));
  EXPECT_NEAR(user_position(), target, 1.0f);
  app_.block = nullptr;
}

// A jog whose speed or ramp becomes NaN or infinite while the button is
// held halts the axis, then shows 29217.
TEST_F(CellBadInput, AJogWhoseInputsBecomeNoNumberWhileJoggingHaltsTheAxis) {
  using JV = MC_ZK_JogVelocity_typ;
  auto fn = bind_block<decltype(&MC_ZK_JogVelocity)>("MC_ZK_JogVelocity");
  for (float JV::*input : {&JV::Velocity, &JV::Acceleration, &JV::Deceleration}) {
    for (const float bad : {kNaN, kInf}) {
      JV jog{};
      jog.Axis = app_.axis;
      jog.Velocity = kSpeed;
      jog.Acceleration = jog.Deceleration = kRamp;
      jog.Enable = 1;
      jog.JogPositive = 1;
      app_.block = [fn, &jog] { fn(&jog); };
      ASSERT_TRUE(run_until([&jog] { return jog.Jogging != 0 || jog.Error != 0; }, 1000000));
      ASSERT_EQ(jog.Error, 0) << jog.ErrorID;
      run_cycles(10);
      jog.*input = bad;
      ASSERT_TRUE(run_until([&jog] { return jog.Error != 0; }, 3000000));
      EXPECT_EQ(jog.ErrorID, kRangeError);
      EXPECT_NEAR(axis_f32(app_.axis, kAxActVelocity), 0.0f, 1.0f);
      EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
      jog.Enable = jog.JogPositive = 0;
      run_cycles(2);
      EXPECT_EQ(jog.Error, 0);
      app_.block = nullptr;
    }
  }
}

// 0xFFFF, the ParID of the drive's error answer, given as the ParID of a
// cyclic channel or of a value sent between drives: refused, never served
// (29240: no value of that size; 29226: the drive refused it).
TEST_F(CellBadInput, TheErrorAnswerParIDIsRefusedAsAParameter) {
  constexpr uint16_t kNoParID = 0xFFFF;
  constexpr uint16_t kNoCyclicSize = 29240;
  constexpr uint16_t kDriveError = mc::mcERR_DRIVE_ERRORSTOP;
  static float value = 0.0f;
  const auto variable = [](auto& p) {
    p.DataAddress = &value;
    p.DataType = 0xFFFF;
  };
  std::vector<Case> cases;
  add_cases<MC_ZK_InitCyclicRead_typ, uint16_t>(cases, "MC_ZK_InitCyclicRead",
                                                {{"ParID", &MC_ZK_InitCyclicRead_typ::ParID}}, {kNoParID},
                                                kNoCyclicSize, variable);
  add_cases<MC_ZK_CyclicRead_typ, uint16_t>(cases, "MC_ZK_CyclicRead", {{"ParID", &MC_ZK_CyclicRead_typ::ParID}},
                                            {kNoParID}, kNoCyclicSize, variable);
  add_cases<MC_ZK_InitCyclicWrite_typ, uint16_t>(cases, "MC_ZK_InitCyclicWrite",
                                                 {{"ParID", &MC_ZK_InitCyclicWrite_typ::ParID}}, {kNoParID},
                                                 kNoCyclicSize, variable);
  add_cases<MC_ZK_CyclicWrite_typ, uint16_t>(cases, "MC_ZK_CyclicWrite",
                                             {{"ParID", &MC_ZK_CyclicWrite_typ::ParID}}, {kNoParID},
                                             kNoCyclicSize, variable);
  add_cases<MC_ZK_InitSendParID_typ, uint16_t>(cases, "MC_ZK_InitSendParID",
                                               {{"ParID", &MC_ZK_InitSendParID_typ::ParID}}, {kNoParID},
                                               kDriveError, [](auto&) {});
  add_cases<MC_ZK_ReceiveParIDOnPLC_typ, uint16_t>(cases, "MC_ZK_ReceiveParIDOnPLC",
                                                   {{"ParID", &MC_ZK_ReceiveParIDOnPLC_typ::ParID}}, {kNoParID},
                                                   kRangeError, [](auto&) {});
  add_cases<MC_ZK_ReadCyclicPosition_typ, uint16_t>(cases, "MC_ZK_ReadCyclicPosition",
                                                    {{"ParID", &MC_ZK_ReadCyclicPosition_typ::ParID}},
                                                    {kNoParID}, kDriveError, [](auto&) {});
  expect_refused(cases);
}

// ParIDs that name where a drive block takes its input from: one the drive
// does not have, or the error answer's ParID, is refused before the axis
// or a drive block is taken.
TEST_F(CellBadInput, SourceParIDsTheDriveDoesNotHaveAreRefused) {
  constexpr uint16_t kListError = 29230;
  const int8_t kind = app_.axis->hw_kind;
  app_.axis->hw_kind = 9;  // a drive with a power meter
  const float here = user_position();
  const auto good_event = [here](auto& p) {
    good_move(p, here);
    p.EventParID = 584;
    p.Mode = 1;
  };
  using Tp = MC_ZK_TouchProbe_typ;
  using Add = MC_ZK_EventMoveAdditive_typ;
  using Vel = MC_ZK_EventMoveVelocity_typ;
  using ZK = MC_ZK_LimitLoad_typ;
  using PM = MC_ZK_PowerMeter_typ;
  const auto tp_good = [](Tp& p) {
    p.TriggerParID = 463;
    p.PositionParID = 111;
    p.Period = 1000.0f;
  };
  std::vector<Case> cases;
  for (const uint16_t bad : {uint16_t{1799}, uint16_t{0xFFFF}}) {
    add_cases<Tp, uint16_t>(cases, "MC_ZK_TouchProbe",
                            {{"TriggerParID", &Tp::TriggerParID}, {"PositionParID", &Tp::PositionParID}},
                            {bad}, kRangeError, tp_good);
    add_cases<Add, uint16_t>(cases, "MC_ZK_EventMoveAdditive", {{"DistanceParID", &Add::DistanceParID}},
                             {bad}, kRangeError, good_event);
    add_cases<Vel, uint16_t>(cases, "MC_ZK_EventMoveVelocity", {{"VelocityParID", &Vel::VelocityParID}},
                             {bad}, kRangeError, good_event);
    // The limiter's source is refused by the drive with the block's list:
    // 29230, the limits switched off again.
    add_cases<ZK, uint16_t>(cases, "MC_ZK_LimitLoad",
                            {{"LoadPosAccelParID", &ZK::LoadPosAccelParID},
                             {"LoadNegDecelParID", &ZK::LoadNegDecelParID}},
                            {bad}, kListError, [](ZK& p) {
                              p.LoadPosAccel = p.LoadPosDecel = p.LoadNegAccel = p.LoadNegDecel = 1.0f;
                            });
    add_cases<PM, uint16_t>(cases, "MC_ZK_PowerMeter", {{"TriggerParID", &PM::TriggerParID}}, {bad},
                            kRangeError, [](PM& p) {
                              p.Mode = 1;
                              p.IntervalTime = 1000;
                            });
  }
  expect_refused(cases);
  EXPECT_EQ(app_.obj()->LoadLimitUse, 0);
  app_.axis->hw_kind = kind;
}

// New inputs that are no number or out of range, taken with InitData while
// torque control runs, switch torque control off and then show 29217; the
// axis is not driven by them.
TEST_F(CellBadInput, BadInputsTakenWithInitDataWhileInTorqueControlSwitchItOff) {
  using Zk = MC_ZK_TorqueControl_typ;
  auto fn = bind_block<decltype(&MC_ZK_TorqueControl)>("MC_ZK_TorqueControl");
  struct Bad {
    float Zk::*input;
    float value;
  };
  const Bad bads[] = {{&Zk::Torque, kNaN},         {&Zk::Torque, kInf},
                      {&Zk::SpeedLimitMax, kNaN},  {&Zk::SpeedLimitMin, -kInf},
                      {&Zk::Acceleration, kNaN},   {&Zk::TorqueRamp, -1.0f},
                      {&Zk::TimeLimit, kNaN},      {&Zk::SpeedLimitMin, 20.0f}};
  for (const Bad& bad : bads) {
    SCOPED_TRACE(bad.value);
    Zk tq{};
    tq.Axis = app_.axis;
    tq.Torque = 0.1f;
    tq.SpeedLimitMax = 10.0f;
    tq.SpeedLimitMin = -10.0f;
    tq.Acceleration = 100.0f;
    tq.Enable = 1;
    tq.Start = 1;
    app_.block = [fn, &tq] { fn(&tq); };
    ASSERT_TRUE(run_until([this, &tq] { return app_.state() == mc::mcSTATE_TORQUE_CONTROL || tq.Error != 0; },
                          1000000));
    ASSERT_EQ(tq.Error, 0) << tq.ErrorID;
    run_cycles(20);
    tq.*bad.input = bad.value;
    tq.InitData = 1;
    ASSERT_TRUE(run_until([&tq] { return tq.Error != 0; }, 2000000));
    EXPECT_EQ(tq.ErrorID, kRangeError);
    EXPECT_NE(app_.state(), mc::mcSTATE_TORQUE_CONTROL);
    EXPECT_LE(std::fabs(axis_f32(app_.axis, kAxActVelocity)), 20.0f);
    tq.Enable = tq.InitData = tq.Start = 0;
    ASSERT_TRUE(run_until([&tq] { return tq.Error == 0 && tq.Busy == 0; }, 1000000));
    ASSERT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_STANDSTILL; }, 2000000))
        << app_.state();
    app_.block = nullptr;
  }
}

// The trace blocks: a must-be-zero word that is set, a command the trace
// does not have, a save name or device beyond 31 characters or without an
// end, no configuration record. Each is refused before the trace's lock is
// taken: a network-trace stop afterwards is done at once.
TEST_F(CellBadInput, BadInputsOfTheTraceBlocksAreRefused) {
  using Nt = MC_ZK_NetTrace_typ;
  using Pt = MC_ZK_ParTrace_typ;
  using Pc = MC_ZK_ParTraceConfig_typ;
  using Rn = MC_ZK_ReadNetTraceStatus_typ;
  using Rp = MC_ZK_ReadParTraceStatus_typ;
  static uint8_t record[mc::mcTRC_CONFIG_RECORD_SIZE] = {};
  struct Name {
    const char* what;
    std::function<void(mc::McTraceSave&)> set;
  };
  const Name names[] = {
      {"Name of 32", [](mc::McTraceSave& s) { std::memset(s.Name, 'A', 32); }},
      {"Name without an end", [](mc::McTraceSave& s) { std::memset(s.Name, 'A', sizeof s.Name); }},
      {"Device of 32", [](mc::McTraceSave& s) { std::memset(s.Device, 'D', 32); }},
      {"Device without an end",
       [](mc::McTraceSave& s) { std::memset(s.Device, 'D', sizeof s.Device); }},
  };
  const auto named = [](mc::McTraceSave& s) {
    std::strcpy(s.Name, "trace");
    s.Format = 1;
  };
  std::vector<Case> cases;
  add_cases<Nt, uint16_t>(cases, "MC_ZK_NetTrace", {{"Command", &Nt::Command}}, {0, 1, 0xFFFF},
                          kRangeError, [](Nt&) {});
  add_cases<Pt, uint16_t>(cases, "MC_ZK_ParTrace", {{"Command", &Pt::Command}},
                          {0, 258, 262, 0xFFFF}, kRangeError, [](Pt&) {});
  add_cases<Pc, uint16_t>(cases, "MC_ZK_ParTraceConfig", {{"Command", &Pc::Command}},
                          {0, 260, 0xFFFF}, kRangeError, [named](Pc& p) {
                            p.DataAddress = record;
                            named(p.Parameters);
                          });
  cases.push_back(setup_case<Pc>("MC_ZK_ParTraceConfig", "DataAddress=0", mc::mcERR_DATA_ADDRESS,
                                 [named](Pc& p) {
                                   p.Command = mc::mcTRC_SAVE;
                                   named(p.Parameters);
                                 }));
  for (const uint16_t command : {mc::mcTRC_NET_START, mc::mcTRC_SAVE}) {
    cases.push_back(setup_case<Nt>("MC_ZK_NetTrace", "Zero=1 Command=" + std::to_string(command),
                                   kRangeError, [command](Nt& p) {
                                     p.Command = command;
                                     p.Parameters.Zero = 1;
                                   }));
  }
  cases.push_back(setup_case<Pt>("MC_ZK_ParTrace", "Zero=1", kRangeError, [](Pt& p) {
    p.Command = mc::mcTRC_PAR_START;
    p.Parameters.Params.Zero = 1;
  }));
  cases.push_back(setup_case<Rn>("MC_ZK_ReadNetTraceStatus", "Zero=1", kRangeError,
                                 [](Rn& p) { p.Parameters.Zero = 1; }));
  cases.push_back(setup_case<Rp>("MC_ZK_ReadParTraceStatus", "Zero=1", kRangeError,
                                 [](Rp& p) { p.Parameters.Params.Zero = 0x80000000u; }));
  for (const Name& n : names) {
    cases.push_back(setup_case<Nt>("MC_ZK_NetTrace", std::string("save ") + n.what, kRangeError,
                                   [named, n](Nt& p) {
                                     p.Command = mc::mcTRC_SAVE;
                                     named(p.Parameters.Save);
                                     n.set(p.Parameters.Save);
                                   }));
    for (const uint16_t command : {mc::mcTRC_SAVE, mc::mcTRC_PAR_START_UPLOAD}) {
      cases.push_back(setup_case<Pt>("MC_ZK_ParTrace",
                                     std::to_string(command) + " " + n.what, kRangeError,
                                     [named, n, command](Pt& p) {
                                       p.Command = command;
                                       named(p.Parameters.Params.Save);
                                       n.set(p.Parameters.Params.Save);
                                     }));
    }
    for (const uint16_t command : {mc::mcTRC_SAVE, mc::mcTRC_CONFIG_LOAD}) {
      cases.push_back(setup_case<Pc>("MC_ZK_ParTraceConfig",
                                     std::to_string(command) + " " + n.what, kRangeError,
                                     [named, n, command](Pc& p) {
                                       p.Command = command;
                                       p.DataAddress = record;
                                       named(p.Parameters);
                                       n.set(p.Parameters);
                                     }));
    }
  }
  expect_refused(cases);
  // A format or an option the manager refuses for the kind of trace: the
  // save ends with its error record.
  std::vector<Case> saves;
  for (const uint16_t bad : {uint16_t{3}, uint16_t{0xFFFF}}) {
    const std::string v = std::to_string(bad);
    saves.push_back(setup_case<Nt>("MC_ZK_NetTrace", "save Format=" + v, mc::mcERR_SEE_ERROR_RECORD,
                                   [named, bad](Nt& p) {
                                     p.Command = mc::mcTRC_SAVE;
                                     named(p.Parameters.Save);
                                     p.Parameters.Save.Format = bad;
                                   }));
    saves.push_back(setup_case<Nt>("MC_ZK_NetTrace", "save Option=" + v, mc::mcERR_SEE_ERROR_RECORD,
                                   [named, bad](Nt& p) {
                                     p.Command = mc::mcTRC_SAVE;
                                     named(p.Parameters.Save);
                                     p.Parameters.Save.Option = bad;
                                   }));
  }
  expect_refused(saves, 1000000);
  // No lock was left taken: a stop of the network trace is done.
  auto net_trace = bind_block<decltype(&MC_ZK_NetTrace)>("MC_ZK_NetTrace");
  Nt stop{};
  stop.Command = mc::mcTRC_NET_STOP;
  stop.Execute = 1;
  app_.block = [net_trace, &stop] { net_trace(&stop); };
  EXPECT_TRUE(run_until([&stop] { return stop.Done != 0 || stop.Error != 0; }, 1000000));
  EXPECT_EQ(stop.Error, 0) << stop.ErrorID;
  EXPECT_EQ(stop.Done, 1);
  app_.block = nullptr;
}

// Blocks called with good values until their list is out, and never again:
// the axis's parameter list stays taken by an instance nobody calls. Once the manager is done with it, the holding is given up
// after ten seconds, and a halt given afterwards runs to its end (the axis
// is brought to a stop whatever the abandoned block started).
TEST_F(CellBadInput, ABlockNoLongerCalledWhileItsListIsOutHoldsTheListOnlyForAWhile) {
  const float here = user_position();
  const auto with = [here](auto& p, const App&) { good_move(p, here); };
  std::vector<Case> cases;
  cases.push_back(custom_case<MC_MoveAdditive_typ>("MC_MoveAdditive", "MC_MoveAdditive", 0, with));
  cases.push_back(custom_case<MC_MoveVelocity_typ>("MC_MoveVelocity", "MC_MoveVelocity", 0, with));
  cases.push_back(custom_case<MC_ZK_JogVelocity_typ>("MC_ZK_JogVelocity", "MC_ZK_JogVelocity", 0,
                                                     [](auto& p, const App&) {
                                                       p.Velocity = kSpeed;
                                                       p.Acceleration = p.Deceleration = kRamp;
                                                       p.JogPositive = 1;
                                                     }));
  cases.push_back(custom_case<MC_ZK_InitModPos_typ>("MC_ZK_InitModPos", "MC_ZK_InitModPos", 0,
                                                    [this](auto& p, const App&) {
                                                      p.Period = app_.obj()->modulo.period;
                                                      p.Factor = 1;
                                                    }));
  cases.push_back(custom_case<MC_ZK_EventMoveVelocity_typ>("MC_ZK_EventMoveVelocity",
                                                           "MC_ZK_EventMoveVelocity", 0,
                                                           [with](auto& p, const App& app) {
                                                             with(p, app);
                                                             p.EventParID = 584;
                                                             p.Mode = 1;
                                                           }));
  auto halt_fn = bind_block<decltype(&MC_Halt)>("MC_Halt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.start(app_);
    ASSERT_TRUE(run_until([this] { return app_.obj()->par_list_lock != 0; }, 100000));
    app_.block = nullptr;
    run_cycles(100);
    MC_Halt_typ halt{};
    halt.Axis = app_.axis;
    halt.Deceleration = kRamp;
    halt.Execute = 1;
    app_.block = [halt_fn, &halt] { halt_fn(&halt); };
    run_cycles(100);
    EXPECT_EQ(halt.Busy, 1);  // the list is still taken
    EXPECT_TRUE(run_until([&halt] { return halt.Done != 0 || halt.Error != 0; }, 12000000));
    EXPECT_EQ(halt.Done, 1);
    EXPECT_EQ(halt.Error, 0) << halt.ErrorID;
    EXPECT_NEAR(axis_f32(app_.axis, kAxActVelocity), 0.0f, 1.0f);
    EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
    halt.Execute = 0;
    run_cycles(2);
    app_.block = nullptr;
  }
}

}  // namespace

namespace {

using namespace badinput;

// An Enable block that shows a value keeps the ParID, type and mode it set
// up: one of them changed while Enable stays TRUE is refused with 29275
// (it would otherwise go on showing Valid for the old ParID), and the
// block is ready again once Enable falls.
TEST_F(CellBadInput, InputsThatNameTheValueChangedWhileEnabledAreRefused) {
  using CR = MC_ZK_CyclicRead_typ;
  using CW = MC_ZK_CyclicWrite_typ;
  using OnPlc = MC_ZK_ReceiveParIDOnPLC_typ;
  constexpr uint16_t kSpeedLimit = 161;  // f32
  constexpr uint16_t kUserR4 = 586;
  constexpr uint16_t kTypeReal = 8;
  static float in = 0.0f;
  static float out = 5.0f;
  struct Change {
    std::string name;
    std::function<void(App&)> start;   // the block enabled with good inputs
    std::function<Outputs()> outputs;
    std::function<void()> change;      // one input changed
    std::function<void()> release;     // Enable FALSE
  };
  const auto cyclic = [](auto block, const char* symbol, uint16_t par_id, float* data) {
    using T = std::remove_pointer_t<decltype(block)>;
    return [block, symbol, par_id, data](App& app) {
      *block = T{};
      block->Axis = app.axis;
      block->ParID = par_id;
      block->DataAddress = data;
      block->DataType = kTypeReal;
      block->Enable = 1;
      auto fn = bind_block<void (*)(T*)>(symbol);
      app.block = [fn, block] { fn(block); };
    };
  };
  std::vector<Change> changes;
  const auto add = [&changes](const std::string& name, auto block, std::function<void(App&)> start,
                              std::function<void()> change) {
    changes.push_back({name, start, [block] { return outputs_of(*block); }, change,
                       [block] { block->Enable = 0; }});
  };
  auto read = std::make_shared<CR>();
  auto write = std::make_shared<CW>();
  auto on_plc = std::make_shared<OnPlc>();
  const auto read_start = cyclic(read.get(), "MC_ZK_CyclicRead", kSpeedLimit, &in);
  const auto write_start = cyclic(write.get(), "MC_ZK_CyclicWrite", kUserR4, &out);
  add("MC_ZK_CyclicRead ParID", read, read_start, [read] { read->ParID = kUserR4; });
  add("MC_ZK_CyclicRead DataType", read, read_start, [read] { read->DataType = 0xFFFF; });
  add("MC_ZK_CyclicRead Mode", read, read_start, [read] { read->Mode = 1; });
  add("MC_ZK_CyclicWrite ParID", write, write_start, [write] { write->ParID = kUserR4 + 1; });
  add("MC_ZK_CyclicWrite DataType", write, write_start, [write] { write->DataType = 4; });
  add("MC_ZK_CyclicWrite Mode", write, write_start, [write] { write->Mode = 256; });
  const auto on_plc_start = [on_plc](App& app) {
    *on_plc = OnPlc{};
    on_plc->Axis = app.axis;
    on_plc->SendChannel = 1;
    on_plc->Enable = 1;
    auto fn = bind_block<void (*)(OnPlc*)>("MC_ZK_ReceiveParIDOnPLC");
    app.block = [fn, on_plc] { fn(on_plc.get()); };
  };
  add("MC_ZK_ReceiveParIDOnPLC ParID", on_plc, on_plc_start, [on_plc] { on_plc->ParID = 1111; });
  add("MC_ZK_ReceiveParIDOnPLC Mode", on_plc, on_plc_start, [on_plc] { on_plc->Mode = 1; });
  add("MC_ZK_ReceiveParIDOnPLC SendChannel", on_plc, on_plc_start,
      [on_plc] { on_plc->SendChannel = 2; });
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.start(app_);
    ASSERT_TRUE(run_until([&c] { return c.outputs().done != 0 || c.outputs().error != 0; }, 2000000));
    ASSERT_EQ(c.outputs().error, 0) << c.outputs().error_id;
    c.change();
    run_cycles(3);
    const Outputs o = c.outputs();
    EXPECT_EQ(o.error, 1);
    EXPECT_EQ(o.error_id, mc::mcERR_INPUT_CHANGED);
    EXPECT_EQ(o.done, 0);
    EXPECT_EQ(o.busy, 0);
    c.release();
    run_cycles(2);
    EXPECT_EQ(c.outputs().error, 0);
    app_.block = nullptr;
  }
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

}  // namespace
