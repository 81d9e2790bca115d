// Bad inputs and misuse of the blocks on the axes that are not simulated
// servo axes, in the virtual controller (bad_input_cell.h): the first
// drive's virtual axis, standing, and the servo of a drive-over-I/O
// interface, switched on and homed; and the manager's objects that are no
// axis given as a block's axis. A block the axis kind cannot serve ends
// with its error at once, a NaN, infinite or impossible value is refused,
// a bad command while a move runs leaves the move alone, and the axis
// neither moves nor changes its state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bad_input_cell.h"
#include "kpd_cell.h"
#include "mc_basis_move.h"
#include "mc_endless_pos.h"
#include "mc_frame.h"
#include "mc_cam_in.h"
#include "mc_gear_in.h"
#include "mc_gear_in_pos.h"
#include "mc_home.h"
#include "mc_home_vtr_encoder.h"
#include "mc_hw_inputs.h"
#include "mc_load_limit.h"
#include "mc_override.h"
#include "mc_read.h"
#include "mc_reset.h"
#include "mc_simulation.h"
#include "mc_stop.h"
#include "mc_torque.h"
#include "mc_velocity_control.h"
#include "mc_write.h"
#include "mc_zk_axis_error.h"
#include "mc_zk_axis_status.h"
#include "mc_zk_brake.h"
#include "mc_zk_gear_in.h"
#include "mc_zk_mech_pos_dev_comp.h"
#include "mc_zk_network_enc.h"
#include "mc_zk_parid.h"
#include "mc_zk_power_meter.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "moviq/nc_object.h"

namespace {

using namespace badinput;

constexpr uint16_t kAxisType = mc::mcERR_AXIS_TYPE;  // 29235

// Bad commands given while a move of the test's axis runs.
class KindsCell : public BadInputCell {
 protected:
  void expect_bad_commands_leave_the_move_alone();
};

// The first servo axis, as the other bad-input cells have it.
class CellBadInput : public KindsCell {};

// The virtual axis of the first drive, standing, the first servo axis its
// master where a block takes one.
class CellBadInputVirtual : public KindsCell {
 protected:
  void SetUp() override { boot("bad_input_virtual", "gVAxis01", "gAxis01"); }
};

// The servo axis of the drive-over-I/O interface switched on and homed
// where it stands, the first drive's virtual axis its master.
class CellBadInputKpd : public KindsCell {
 protected:
  virtual const char* kpd_axis() const { return "gKpdAxis03"; }
  void SetUp() override {
    boot_store(kpdcell::kpd_cell_store("bad_input_kpd", {}, {}), kpd_axis(), "gVAxis01", [] {
      kpdcell::fill_hw_pv(3, 120);
      kpdcell::fill_hw_pv(4, 110);
    });
    if (HasFatalFailure()) return;
    auto home = std::make_shared<MC_Home_typ>();
    auto fn = fixtures::bind_block<void (*)(MC_Home_typ*)>("MC_Home");
    home->Axis = app_.axis;
    home->HomingMode = 1;
    home->Execute = 1;
    app_.block = [fn, home] { fn(home.get()); };
    ASSERT_TRUE(run_until([home] { return home->Done != 0 || home->Error != 0; }, 3000000));
    ASSERT_EQ(home->ErrorID, 0);
    home->Execute = 0;
    run_cycles(2);
    app_.block = nullptr;
  }
};

// The first drive's virtual axis, standing, coupled to the servo of the
// drive-over-I/O interface as its master.
class CellBadInputKpdMaster : public KindsCell {
 protected:
  void SetUp() override {
    boot_store(kpdcell::kpd_cell_store("bad_input_kpd_master", {}, {}), "gVAxis01", "gKpdAxis03", [] {
      kpdcell::fill_hw_pv(3, 120);
      kpdcell::fill_hw_pv(4, 110);
    });
  }
};

// Good inputs of the gear and cam couplings with the test's master.
void good_coupling(MC_GearIn_typ& p) {
  p.RatioNumerator = 1;
  p.RatioDenominator = 1;
  p.Acceleration = p.Deceleration = kRamp;
  p.MasterMaxVelocity = 1000.0f;
}
void good_coupling(MC_ZK_GearIn_typ& p) {
  p.RatioNumerator = 1;
  p.RatioDenominator = 1;
  p.Acceleration = p.Deceleration = kRamp;
}
void good_coupling(MC_GearInPos_typ& p) {
  p.RatioNumerator = 1;
  p.RatioDenominator = 1;
  p.MasterSyncPosition = 1000.0f;
  p.SlaveSyncPosition = 100.0f;
  p.SyncMode = 3;
  p.MasterStartDistance = 500.0f;
  p.Velocity = kSpeed;
  p.Acceleration = kRamp;
  p.MasterMaxVelocity = 1000.0f;
}
void good_coupling(MC_CamIn_typ& p) {
  p.MasterScaling = p.SlaveScaling = 1.0f;
  p.CamTableID = 255;  // the built-in linear profile
}

// A network encoder on the first interface, with good values.
Case network_encoder_case(uint16_t error) {
  return setup_case<MC_ZK_InitReceiveNetworkEnc_typ>("MC_ZK_InitReceiveNetworkEnc", "", error,
                                                     [](MC_ZK_InitReceiveNetworkEnc_typ& p) {
                                                       p.Mode = 1;
                                                       p.Interface = "IF1";
                                                       p.Position1 = "Encoder01";
                                                       p.MaxCycleTime = 0.0025f;
                                                     });
}

// What only a drive's own axis has: its hardware, its encoders, its power
// stage, its torque. Each block with good values ends with the axis-type
// error on the virtual axis.
std::vector<Case> drive_only_cases(float here) {
  std::vector<Case> cases;
  cases.push_back(setup_case<MC_ZK_MoveAbsoluteTriggStop_typ>(
      "MC_ZK_MoveAbsoluteTriggStop", "", kAxisType,
      [here](MC_ZK_MoveAbsoluteTriggStop_typ& p) { good_move(p, here); }));
  cases.push_back(setup_case<MC_ZK_MoveAdditiveTriggStop_typ>(
      "MC_ZK_MoveAdditiveTriggStop", "", kAxisType,
      [here](MC_ZK_MoveAdditiveTriggStop_typ& p) { good_move(p, here); }));
  cases.push_back(setup_case<MC_ZK_MoveVelocityTriggStop_typ>(
      "MC_ZK_MoveVelocityTriggStop", "", kAxisType,
      [here](MC_ZK_MoveVelocityTriggStop_typ& p) { good_move(p, here); }));
  cases.push_back(setup_case<MC_TorqueControl_typ>("MC_TorqueControl", "", kAxisType,
                                                   [](MC_TorqueControl_typ& p) {
                                                     p.Torque = 0.1f;
                                                     p.Velocity = 10.0f;
                                                     p.Acceleration = 100.0f;
                                                   }));
  cases.push_back(setup_case<MC_ZK_TorqueControl_typ>("MC_ZK_TorqueControl", "", kAxisType,
                                                      [](MC_ZK_TorqueControl_typ& p) {
                                                        p.Torque = 0.1f;
                                                        p.SpeedLimitMax = 10.0f;
                                                        p.SpeedLimitMin = -10.0f;
                                                        p.Acceleration = 100.0f;
                                                      }));
  cases.push_back(setup_case<MC_ReadActualTorque_typ>("MC_ReadActualTorque", "", kAxisType,
                                                      [](MC_ReadActualTorque_typ&) {}));
  cases.push_back(setup_case<MC_ZK_VelocityControl_typ>(
      "MC_ZK_VelocityControl", "", kAxisType, [](MC_ZK_VelocityControl_typ& p) {
        p.CyclicVelocity = kSpeed;
        p.TorqueMode = mc::mcVC_TORQUE_PEAK_SCALED;
        p.Acceleration = p.Deceleration = kRamp;
        p.SpeedGain = 1.0f;
        p.SpeedIntegralTime = 0.01f;
      }));
  cases.push_back(setup_case<MC_LimitLoad_typ>("MC_LimitLoad", "", kAxisType,
                                               [](MC_LimitLoad_typ& p) { p.Load = 1.0f; }));
  cases.push_back(setup_case<MC_ZK_LimitLoad_typ>("MC_ZK_LimitLoad", "", kAxisType, [](MC_ZK_LimitLoad_typ& p) {
    p.LoadPosAccel = p.LoadPosDecel = p.LoadNegAccel = p.LoadNegDecel = 1.0f;
  }));
  cases.push_back(setup_case<MC_ZK_HomeVtrEncoder_typ>("MC_ZK_HomeVtrEncoder", "", kAxisType,
                                                       [](MC_ZK_HomeVtrEncoder_typ& p) {
                                                         p.Encoder = 3;
                                                         p.HomingMode = 1;
                                                       }));
  cases.push_back(setup_case<MC_ZK_InitEndlessPosVtrEnc_typ>(
      "MC_ZK_InitEndlessPosVtrEnc", "", kAxisType, [](MC_ZK_InitEndlessPosVtrEnc_typ& p) { p.Encoder = 1; }));
  cases.push_back(setup_case<MC_ZK_SetHardwareInputs_typ>("MC_ZK_SetHardwareInputs", "", kAxisType,
                                                          [](MC_ZK_SetHardwareInputs_typ&) {}));
  cases.push_back(setup_case<MC_ZK_Simulation_typ>("MC_ZK_Simulation", "", kAxisType,
                                                   [](MC_ZK_Simulation_typ& p) { p.Mode = mc::mcSIM_READ; }));
  cases.push_back(setup_case<MC_ZK_BrakeOperation_typ>("MC_ZK_BrakeOperation", "", kAxisType,
                                                       [](MC_ZK_BrakeOperation_typ& p) { p.Command = 1; }));
  cases.push_back(setup_case<MC_ZK_BrakeControl_typ>("MC_ZK_BrakeControl", "", kAxisType,
                                                     [](MC_ZK_BrakeControl_typ& p) { p.Command = 1; }));
  cases.push_back(setup_case<MC_ZK_ConfigPowerStageCheck_typ>("MC_ZK_ConfigPowerStageCheck", "", kAxisType,
                                                              [](MC_ZK_ConfigPowerStageCheck_typ&) {}));
  cases.push_back(setup_case<MC_ZK_NetworkInit_typ>("MC_ZK_NetworkInit", "", kAxisType,
                                                    [](MC_ZK_NetworkInit_typ& p) { p.Command = 260; }));
  cases.push_back(setup_case<MC_ZK_PowerMeter_typ>("MC_ZK_PowerMeter", "", kAxisType, [](MC_ZK_PowerMeter_typ& p) {
    p.Mode = 1;
    p.IntervalTime = 100;
  }));
  cases.push_back(setup_case<MC_ZK_MechPosDeviationComp_typ>(
      "MC_ZK_MechPosDeviationComp", "", kAxisType, [](MC_ZK_MechPosDeviationComp_typ& p) { p.Mode = 1; }));
  return cases;
}

TEST_F(CellBadInputVirtual, BlocksOnlyARealAxisServesEndWithTheAxisTypeError) {
  std::vector<Case> cases = drive_only_cases(user_position());
  cases.push_back(network_encoder_case(kAxisType));
  expect_refused(cases);
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

// The moves, the stops, homing and the override of the test's axis, which
// take its own limits and scaling (a virtual axis has its own): a value
// that is no number, a move that could never end and a target beyond the
// drive's range are refused all the same.
std::vector<Case> bad_move_cases(float here) {
  using Abs = MC_MoveAbsolute_typ;
  using Add = MC_MoveAdditive_typ;
  std::vector<Case> cases;
  non_finite_move_cases(cases, here);
  endless_move_cases(cases, here);
  move_cases<Abs>(cases, "MC_MoveAbsolute", {{"Position", &Abs::Position}}, {1e12f, -1e12f, 1e30f}, here);
  move_cases<Add>(cases, "MC_MoveAdditive", {{"Distance", &Add::Distance}}, {1e12f, -1e12f, 1e30f}, here);
  move_cases<MC_Halt_typ>(cases, "MC_Halt", {{"Deceleration", &MC_Halt_typ::Deceleration}}, kNonFinite, here);
  add_cases<MC_Stop_typ>(cases, "MC_Stop", {{"Deceleration", &MC_Stop_typ::Deceleration}}, kNonFinite,
                         kRangeError, [](MC_Stop_typ& p) { p.Deceleration = kRamp; });
  add_cases<MC_Home_typ>(cases, "MC_Home", {{"Position", &MC_Home_typ::Position}},
                         {kNaN, kInf, -kInf, 1e12f, -1e12f}, kRangeError, [](MC_Home_typ& p) { p.HomingMode = 1; });
  add_cases<MC_Home_typ, uint8_t>(cases, "MC_Home", {{"HomingMode", &MC_Home_typ::HomingMode}}, {15, 255},
                                  kRangeError, [](MC_Home_typ&) {});
  add_cases<MC_SetOverride_typ>(cases, "MC_SetOverride",
                                {{"VelFactor", &MC_SetOverride_typ::VelFactor},
                                 {"AccFactor", &MC_SetOverride_typ::AccFactor}},
                                kNonFinite, kRangeError,
                                [](MC_SetOverride_typ& p) { p.VelFactor = p.AccFactor = 1.0f; });
  return cases;
}

TEST_F(CellBadInputVirtual, BadValuesOfTheMovesStopsAndHomingAreRefused) {
  expect_refused(bad_move_cases(user_position()));
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
  EXPECT_EQ(app_.axis->override_a, 10000);
  EXPECT_EQ(app_.axis->override_b, 10000);
}

// The parameter and ParID blocks on the test's axis: numbers it does not
// serve, values that are no number, ParIDs the drive does not have.
std::vector<Case> bad_parameter_cases(bool virtual_axis) {
  using RP = MC_ReadParameter_typ;
  using WP = MC_WriteParameter_typ;
  using R = MC_ZK_ReadParID_typ;
  using W = MC_ZK_WriteParID_typ;
  constexpr uint16_t kTypeReal = 8;
  static float value = 100.0f;
  std::vector<Case> cases;
  add_cases<RP, int16_t>(cases, "MC_ReadParameter", {{"ParameterNumber", &RP::ParameterNumber}},
                         {-1, 0, 4, 999, 0x7FFF}, mc::mcERR_PARAMETER_NUMBER, [](RP&) {});
  add_cases<WP, int16_t>(cases, "MC_WriteParameter", {{"ParameterNumber", &WP::ParameterNumber}},
                         {-1, 0, 1, 4, 0x7FFF}, mc::mcERR_PARAMETER_NUMBER, [](WP& p) { p.Value = 1.0f; });
  std::vector<int16_t> numbers = {2, 3, 7, 9, 13, 15, 16, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1010, 1011,
                                  1012, 1013, 1014};
  // 1009 needs a ParID the virtual axis does not have.
  if (virtual_axis) {
    add_cases<WP, int16_t>(cases, "MC_WriteParameter", {{"ParameterNumber", &WP::ParameterNumber}}, {1009},
                           mc::mcERR_PARAMETER_NUMBER, [](WP& p) { p.Value = 1.0f; });
  } else {
    numbers.push_back(1009);
  }
  for (int16_t number : numbers) {
    add_cases<WP>(cases, "MC_WriteParameter " + std::to_string(number), {{"Value", &WP::Value}},
                  {kNaN, kInf, -kInf}, mc::mcERR_PARAMETER_VALUE, [number](WP& p) { p.ParameterNumber = number; });
  }
  const auto good = [](auto& p) {
    p.ParID = 161;
    p.DataAddress = &value;
    p.DataType = kTypeReal;
  };
  add_cases<R, void*>(cases, "MC_ZK_ReadParID", {{"DataAddress", &R::DataAddress}}, {nullptr},
                      mc::mcERR_DATA_ADDRESS, good);
  add_cases<W, void*>(cases, "MC_ZK_WriteParID", {{"DataAddress", &W::DataAddress}}, {nullptr},
                      mc::mcERR_DATA_ADDRESS, good);
  add_cases<R, uint16_t>(cases, "MC_ZK_ReadParID", {{"ParID", &R::ParID}}, {0xFFFF}, kRangeError, good);
  add_cases<W, uint16_t>(cases, "MC_ZK_WriteParID", {{"ParID", &W::ParID}}, {0xFFFF}, kRangeError, good);
  return cases;
}

TEST_F(CellBadInputVirtual, BadNumbersAndValuesOfTheParameterBlocksAreRefused) {
  expect_refused(bad_parameter_cases(true));
}

// Where the blocks given an object that is no axis would keep a value.
float g_value = 0.0f;
uint8_t g_status[16];

// A block given `bad` as its axis, with good values from `fill`.
template <class T, class F>
Case on_object(MOVIQAXIS_typ* bad, const std::string& what, const char* block, F fill) {
  return custom_case<T>(std::string(block) + " " + what, block, mc::mcERR_AXIS_INVALID, [bad, fill](T& p, const App&) {
    fill(p);
    p.Axis = bad;
  });
}

// The manager's objects that are not axes (the module objects, the
// multi-axis trace object, the network-global object) and the number for
// all drives given as a block's axis: refused as no axis before anything
// is read through them, the cell's axis untouched.
TEST_F(CellBadInput, ObjectsThatAreNoAxisAreRefusedAsAxis) {
  std::vector<std::pair<std::string, MOVIQAXIS_typ*>> objects;
  for (const NcObjRecord* o = list_->first_object; o != nullptr; o = o->next) {
    if (o->type != ncAXIS && o->type != ncV_AXIS && o->user != nullptr) {
      objects.emplace_back("type " + std::to_string(o->type) + "." + std::to_string(o->channel),
                           static_cast<MOVIQAXIS_typ*>(o->user));
    }
  }
  ASSERT_NE(list_->net_global, nullptr);
  objects.emplace_back("network-global", static_cast<MOVIQAXIS_typ*>(list_->net_global));
  ASSERT_GE(objects.size(), 3u);
  // The number that stands for all drives in the blocks that take it.
  objects.emplace_back("all drives", mcAXIS_NET_GLOBAL);
  const float here = user_position();
  std::vector<Case> cases;
  const auto none = [](auto&) {};
  for (const auto& object : objects) {
    const std::string& what = object.first;
    MOVIQAXIS_typ* const bad = object.second;
    cases.push_back(on_object<MC_Power_typ>(bad, what, "MC_Power", none));
    cases.push_back(on_object<MC_Home_typ>(bad, what, "MC_Home", [](auto& p) { p.HomingMode = 1; }));
    cases.push_back(on_object<MC_MoveAbsolute_typ>(bad, what, "MC_MoveAbsolute", [here](auto& p) { good_move(p, here); }));
    cases.push_back(on_object<MC_MoveVelocity_typ>(bad, what, "MC_MoveVelocity", [here](auto& p) { good_move(p, here); }));
    cases.push_back(on_object<MC_Stop_typ>(bad, what, "MC_Stop", [](auto& p) { p.Deceleration = kRamp; }));
    cases.push_back(on_object<MC_Reset_typ>(bad, what, "MC_Reset", none));
    cases.push_back(on_object<MC_ReadStatus_typ>(bad, what, "MC_ReadStatus", none));
    cases.push_back(on_object<MC_ReadActualPosition_typ>(bad, what, "MC_ReadActualPosition", none));
    cases.push_back(on_object<MC_ReadParameter_typ>(bad, what, "MC_ReadParameter", [](auto& p) { p.ParameterNumber = 9; }));
    cases.push_back(on_object<MC_WriteParameter_typ>(bad, what, "MC_WriteParameter", [](auto& p) {
      p.ParameterNumber = 9;
      p.Value = 1000.0f;
    }));
    cases.push_back(on_object<MC_SetOverride_typ>(bad, what, "MC_SetOverride",
                                                  [](auto& p) { p.VelFactor = p.AccFactor = 1.0f; }));
    const auto par_id = [](auto& p) {
      p.ParID = 161;
      p.DataAddress = &g_value;
      p.DataType = 8;
    };
    cases.push_back(on_object<MC_ZK_ReadParID_typ>(bad, what, "MC_ZK_ReadParID", par_id));
    cases.push_back(on_object<MC_ZK_WriteParID_typ>(bad, what, "MC_ZK_WriteParID", par_id));
    cases.push_back(on_object<MC_TorqueControl_typ>(bad, what, "MC_TorqueControl", [](auto& p) {
      p.Torque = 0.1f;
      p.Velocity = 10.0f;
      p.Acceleration = 100.0f;
    }));
    cases.push_back(on_object<MC_ZK_BrakeControl_typ>(bad, what, "MC_ZK_BrakeControl", [](auto& p) { p.Command = 1; }));
    cases.push_back(on_object<MC_ZK_PowerMeter_typ>(bad, what, "MC_ZK_PowerMeter", [](auto& p) {
      p.Mode = 1;
      p.IntervalTime = 100;
    }));
    cases.push_back(on_object<MC_ZK_ReadDriveStatus_typ>(
        bad, what, "MC_ZK_ReadDriveStatus", [](auto& p) { p.DataAddress = g_status; }));
    cases.push_back(on_object<MC_ZK_GetHardwareInfo_typ>(bad, what, "MC_ZK_GetHardwareInfo", none));
    // As a coupling's slave and as its master.
    for (const bool as_master : {false, true}) {
      cases.push_back(custom_case<MC_GearIn_typ>(
          std::string("MC_GearIn ") + (as_master ? "Master " : "Slave ") + what, "MC_GearIn", mc::mcERR_AXIS_INVALID,
          [bad, as_master](MC_GearIn_typ& p, const App&) {
            good_coupling(p);
            (as_master ? p.Master : p.Slave) = bad;
          }));
    }
    // The blocks that take all drives take the number as such.
    if (bad == mcAXIS_NET_GLOBAL) continue;
    cases.push_back(on_object<MC_ZK_NetworkInit_typ>(bad, what, "MC_ZK_NetworkInit", [](auto& p) { p.Command = 260; }));
    cases.push_back(on_object<MC_ZK_ReadAxisError_typ>(bad, what, "MC_ZK_ReadAxisError", none));
    cases.push_back(on_object<MC_ZK_AxisErrorCollector_typ>(bad, what, "MC_ZK_AxisErrorCollector", none));
  }
  expect_refused(cases);
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

// The blocks that take all drives and the network-global object: a
// command or mode they do not have, a text buffer that is missing or too
// short. Nothing is sent, no axis leaves its state.
TEST_F(CellBadInput, BadInputsOfTheBlocksOnAllDrivesAreRefused) {
  using NI = MC_ZK_NetworkInit_typ;
  using RE = MC_ZK_ReadAxisError_typ;
  static char text[80];
  std::vector<Case> cases;
  for (MOVIQAXIS_typ* const target : {mcAXIS_NET_GLOBAL, app_.axis}) {
    const bool all = target == mcAXIS_NET_GLOBAL;
    const std::string what = all ? " all drives" : " axis";
    // Stopping an initialisation is for one axis, the basis
    // initialisation for all drives.
    add_cases<NI, uint16_t>(cases, "MC_ZK_NetworkInit" + what, {{"Command", &NI::Command}},
                            {0, uint16_t(all ? 261 : 2), 259, 0xFFFF}, kRangeError,
                            [target](NI& p) { p.Axis = target; });
    const auto text_mode = [target](RE& p) {
      p.Axis = target;
      p.Mode = 1;
      p.Columns = 40;
      p.DataLength = sizeof text;
      p.DataAddress = text;
    };
    add_cases<RE, uint16_t>(cases, "MC_ZK_ReadAxisError" + what, {{"Mode", &RE::Mode}}, {4, 0xFFFF}, kRangeError,
                            text_mode);
    add_cases<RE, uint16_t>(cases, "MC_ZK_ReadAxisError" + what, {{"Format", &RE::Format}}, {4, 0xFFFF},
                            kRangeError, text_mode);
    add_cases<RE, uint16_t>(cases, "MC_ZK_ReadAxisError" + what, {{"Columns", &RE::Columns}}, {0}, kRangeError,
                            text_mode);
    add_cases<RE, uint16_t>(cases, "MC_ZK_ReadAxisError" + what, {{"DataLength", &RE::DataLength}}, {0},
                            mc::mcERR_DATA_LENGTH, text_mode);
    add_cases<RE, char*>(cases, "MC_ZK_ReadAxisError" + what, {{"DataAddress", &RE::DataAddress}}, {nullptr},
                         mc::mcERR_DATA_ADDRESS, text_mode);
  }
  expect_refused(cases);
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

// A second block with a bad value on the axis while a move runs, and the
// running move's own block triggered again with a NaN target: each is
// refused with its error within a few cycles, the move goes on and ends
// at its own target.
void KindsCell::expect_bad_commands_leave_the_move_alone() {
  using Abs = MC_MoveAbsolute_typ;
  auto fn = fixtures::bind_block<decltype(&MC_MoveAbsolute)>("MC_MoveAbsolute");
  const float target = user_position() + 20000.0f;
  auto move = std::make_shared<Abs>();
  move->Axis = app_.axis;
  move->Position = target;
  move->Velocity = kSpeed;
  move->Acceleration = move->Deceleration = kRamp;
  move->Execute = 1;
  app_.background = [fn, move] { fn(move.get()); };
  ASSERT_TRUE(run_until([this] { return std::fabs(axis_f32(app_.axis, kAxActVelocity)) > 100.0f; }, 1000000));
  const float here = user_position();
  std::vector<Case> cases;
  add_cases<Abs>(cases, "MC_MoveAbsolute", {{"Position", &Abs::Position}}, {kNaN}, kRangeError,
                 [here](Abs& p) { good_move(p, here); });
  add_cases<MC_MoveAdditive_typ>(cases, "MC_MoveAdditive", {{"Distance", &MC_MoveAdditive_typ::Distance}}, {kInf},
                                 kRangeError, [here](MC_MoveAdditive_typ& p) { good_move(p, here); });
  add_cases<MC_MoveVelocity_typ>(cases, "MC_MoveVelocity", {{"Velocity", &MC_MoveVelocity_typ::Velocity}}, {kNaN},
                                 kRangeError, [here](MC_MoveVelocity_typ& p) { good_move(p, here); });
  add_cases<MC_Halt_typ>(cases, "MC_Halt", {{"Deceleration", &MC_Halt_typ::Deceleration}}, {kNaN}, kRangeError,
                         [here](MC_Halt_typ& p) { good_move(p, here); });
  add_cases<MC_Stop_typ>(cases, "MC_Stop", {{"Deceleration", &MC_Stop_typ::Deceleration}}, {-kInf}, kRangeError,
                         [](MC_Stop_typ&) {});
  add_cases<MC_SetOverride_typ>(cases, "MC_SetOverride", {{"VelFactor", &MC_SetOverride_typ::VelFactor}}, {kNaN},
                                kRangeError, [](MC_SetOverride_typ& p) { p.AccFactor = 1.0f; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.start(app_);
    run_cycles(3);
    const Outputs o = c.outputs();
    EXPECT_EQ(o.error, 1);
    EXPECT_EQ(o.error_id, c.error);
    EXPECT_EQ(o.done + o.busy, 0);
    EXPECT_EQ(move->Busy, 1);
    c.release();
    run_cycles(1);
    app_.block = nullptr;
  }
  // The move's own block again, with a target that is no number.
  expect_new_edge_refused(*move, &Abs::Position);
  EXPECT_GT(std::fabs(axis_f32(app_.axis, kAxActVelocity)), 100.0f);
  // The drive reports the end of the move once it stands at its target.
  ASSERT_TRUE(run_until([this] { return app_.state() == mc::mcSTATE_STANDSTILL; }, 5000000)) << app_.state();
  EXPECT_NEAR(user_position(), target, 1.0f);
  EXPECT_NEAR(axis_f32(app_.axis, kAxActVelocity), 0.0f, 1.0f);
  EXPECT_EQ(app_.axis->override_a, 10000);
}

TEST_F(CellBadInputVirtual, BadCommandsWhileAMoveRunsAreRefusedAndTheMoveEndsAtItsTarget) {
  expect_bad_commands_leave_the_move_alone();
}

TEST_F(CellBadInputKpd, BadCommandsWhileAMoveRunsAreRefusedAndTheMoveEndsAtItsTarget) {
  expect_bad_commands_leave_the_move_alone();
}


// The servo of the drive-over-I/O interface has no torque, speed or load
// control, no power meter, no drive encoders of its own and no power
// stage to check: each ends with its error; the homing of an encoder the
// drive does not have and the brake commands of its network's power stage
// are bad inputs; a network encoder needs a POWERLINK axis.
std::vector<Case> kpd_drive_only_cases(float here) {
  std::vector<Case> cases;
  for (Case& c : drive_only_cases(here)) {
    const std::string& n = c.name;
    if (n.find("TorqueControl") != std::string::npos || n.find("VelocityControl") != std::string::npos ||
        n.find("LimitLoad") != std::string::npos || n.find("EndlessPosVtrEnc") != std::string::npos ||
        n.find("PowerStageCheck") != std::string::npos || n.find("PowerMeter") != std::string::npos) {
      cases.push_back(std::move(c));
    }
  }
  EXPECT_EQ(cases.size(), 8u);
  add_cases<MC_ZK_HomeVtrEncoder_typ, uint8_t>(cases, "MC_ZK_HomeVtrEncoder",
                                                {{"Encoder", &MC_ZK_HomeVtrEncoder_typ::Encoder}}, {1, 3, 4},
                                                kRangeError, [](MC_ZK_HomeVtrEncoder_typ& p) { p.HomingMode = 1; });
  add_cases<MC_ZK_BrakeControl_typ, uint8_t>(cases, "MC_ZK_BrakeControl",
                                              {{"Command", &MC_ZK_BrakeControl_typ::Command}}, {2, 4, 6},
                                              kRangeError, [](MC_ZK_BrakeControl_typ&) {});
  cases.push_back(network_encoder_case(mc::mcERR_NOT_ON_CAN));
  return cases;
}

TEST_F(CellBadInputKpd, BlocksTheDriveCannotServeEndWithTheirError) {
  expect_refused(kpd_drive_only_cases(user_position()));
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

TEST_F(CellBadInputKpd, BadValuesOfTheMovesStopsAndHomingAreRefused) {
  expect_refused(bad_move_cases(user_position()));
  EXPECT_EQ(app_.axis->override_a, 10000);
}

TEST_F(CellBadInputKpd, BadNumbersAndValuesOfTheParameterBlocksAreRefused) {
  expect_refused(bad_parameter_cases(false));
}

// The couplings of the test's axis as slave with a value that is no
// number or a ratio without master side.
std::vector<Case> bad_coupling_cases() {
  using Gi = MC_GearIn_typ;
  using Zk = MC_ZK_GearIn_typ;
  using Gp = MC_GearInPos_typ;
  using Ci = MC_CamIn_typ;
  const auto good = [](auto& p) { good_coupling(p); };
  std::vector<Case> cases;
  add_cases<Gi>(cases, "MC_GearIn",
                {{"Acceleration", &Gi::Acceleration}, {"Deceleration", &Gi::Deceleration},
                 {"MasterMaxVelocity", &Gi::MasterMaxVelocity}},
                {kNaN, kInf}, kRangeError, good);
  add_cases<Gi, uint16_t>(cases, "MC_GearIn", {{"RatioDenominator", &Gi::RatioDenominator}}, {0}, kRangeError, good);
  add_cases<Zk>(cases, "MC_ZK_GearIn", {{"Acceleration", &Zk::Acceleration}, {"MasterMaxVelocity", &Zk::MasterMaxVelocity}},
                {kNaN, -kInf}, kRangeError, good);
  add_cases<Gp>(cases, "MC_GearInPos",
                {{"MasterSyncPosition", &Gp::MasterSyncPosition}, {"SlaveSyncPosition", &Gp::SlaveSyncPosition},
                 {"MasterStartDistance", &Gp::MasterStartDistance}, {"Velocity", &Gp::Velocity}},
                {kNaN, kInf}, kRangeError, good);
  add_cases<Gp, uint16_t>(cases, "MC_GearInPos", {{"RatioDenominator", &Gp::RatioDenominator}}, {0}, kRangeError,
                          good);
  add_cases<Ci>(cases, "MC_CamIn",
                {{"MasterOffset", &Ci::MasterOffset}, {"SlaveOffset", &Ci::SlaveOffset},
                 {"MasterScaling", &Ci::MasterScaling}, {"SlaveScaling", &Ci::SlaveScaling}},
                {kNaN, -kInf}, kRangeError, good);
  add_cases<Ci>(cases, "MC_CamIn", {{"MasterScaling", &Ci::MasterScaling}}, {0.0f}, kRangeError, good);
  return cases;
}

// The virtual axis as slave of the first servo, and as slave of the
// drive-over-I/O servo: bad values are refused before the coupling is set
// up.
TEST_F(CellBadInputVirtual, BadValuesOfItsCouplingsAreRefused) {
  expect_refused(bad_coupling_cases());
}

TEST_F(CellBadInputKpdMaster, BadValuesOfTheCouplingsOfItsSlaveAreRefused) {
  expect_refused(bad_coupling_cases());
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

// The drive-over-I/O servo as slave: bad values are refused by the block;
// with good values its drive, which has no coupling, refuses the coupling
// and the block ends with the drive's error, the servo standing where it
// was.
TEST_F(CellBadInputKpd, ItsCouplingsAreRefusedWithBadValuesAndByItsDrive) {
  expect_refused(bad_coupling_cases());
  std::vector<Case> cases;
  const auto good = [](auto& p, const App&) { good_coupling(p); };
  constexpr uint16_t kDrive = mc::mcERR_DRIVE_ERRORSTOP;
  cases.push_back(custom_case<MC_GearIn_typ>("MC_GearIn", "MC_GearIn", kDrive, good));
  cases.push_back(custom_case<MC_ZK_GearIn_typ>("MC_ZK_GearIn", "MC_ZK_GearIn", kDrive, good));
  cases.push_back(custom_case<MC_GearInPos_typ>("MC_GearInPos", "MC_GearInPos", kDrive, good));
  cases.push_back(custom_case<MC_CamIn_typ>("MC_CamIn", "MC_CamIn", kDrive, good));
  expect_refused(cases, 3000000);
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

// The stepper of the drive-over-I/O interface (another drive type) refuses
// the same.
class CellBadInputKpdStepper : public CellBadInputKpd {
 protected:
  const char* kpd_axis() const override { return "gKpdAxis04"; }
};

TEST_F(CellBadInputKpdStepper, BlocksTheDriveCannotServeAndBadValuesAreRefused) {
  const float here = user_position();
  std::vector<Case> cases = kpd_drive_only_cases(here);
  for (Case& c : bad_move_cases(here)) cases.push_back(std::move(c));
  for (Case& c : bad_coupling_cases()) cases.push_back(std::move(c));
  expect_refused(cases);
  EXPECT_EQ(app_.state(), mc::mcSTATE_STANDSTILL);
}

}  // namespace
