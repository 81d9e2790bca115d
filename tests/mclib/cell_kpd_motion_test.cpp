// Drive-over-I/O axes in the default cell, end to end: the cell with a
// drive-over-I/O interface (node 3, the servo axis gKpdAxis03, node 4, the
// stepper axis gKpdAxis04, in the manager's class) whose encoders, drives
// and digital I/O are the virtual controller's simulated I/O modules
// (io-module lines of the project); the application program fills the
// axes' AX_HwPv at its init and moves them with MC_Power, MC_Home and
// MC_MoveAbsolute. Also: a frozen drive during a move, with and without
// the holding brake, a start-up parameter the drive refuses, and the
// multi-axis trace of the servo axis sampled on its cycle time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "dgx_client.h"
#include "kpd_cell.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_reset.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/fileio.h"
#include "oz/io_modules.h"
#include "oz/pv.h"

namespace {

using fixtures::bind_block;

// The servo's holding brake, switched by its drive (mode 77), with the
// delays of ParIDs 44 (engaging) and 45 (releasing): a drive-parameter
// table of its node.
constexpr float kBrakeEngagingDelay = 0.02f;  // s
const char kBrakeTable[] =
    "<VantorParameterTable>\n"
    "  <Parameter ID=\"90\" Value=\"77\"/>\n"
    "  <Parameter ID=\"44\" Value=\"0.02\"/>\n"
    "  <Parameter ID=\"45\" Value=\"0.01\"/>\n"
    "</VantorParameterTable>\n";

// The cell with both drive-over-I/O axes, as they are, with the servo's
// drive switching its holding brake, or with the servo axis deployed
// without init parameters.
enum class Cell { kPlain, kBraked, kServoWithoutInitParameters };
std::string kpd_cell_store(Cell cell) {
  std::vector<cfgtest::CellEdit> variant;
  std::vector<cfgtest::CellFile> files;
  if (cell == Cell::kBraked) {
    variant = {{"moviqmap.xml", "NodeNumber=\"3\" Channel=\"1\"",
                "NodeNumber=\"3\" Channel=\"1\" VantorParameterModule=\"kpdbrake\""},
               {"project.cfg", "init-parameters ipax axis.ipar\n",
                "init-parameters ipax axis.ipar\ndrive-parameters kpdbrake kpdbrake.xml\n"}};
    files = {{"kpdbrake.xml", kBrakeTable}};
  } else if (cell == Cell::kServoWithoutInitParameters) {
    variant = {{"moviqmap.xml", "NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\"",
                "NodeNumber=\"3\" Channel=\"1\""}};
  }
  const char* names[] = {"kpd_motion_cell", "kpd_motion_brake_cell", "kpd_motion_no_ipar_cell"};
  return kpdcell::kpd_cell_store(names[static_cast<int>(cell)], variant, files);
}

class KpdMotionCell : public fixtures::LibraryCellTest {
 protected:
  struct App {
    decltype(&MC_Power) power = nullptr;
    decltype(&MC_Home) home = nullptr;
    decltype(&MC_MoveAbsolute) move = nullptr;
    decltype(&MC_Reset) reset = nullptr;
    MOVIQAXIS_typ* axis = nullptr;
    MC_Power_typ pwr{};
    MC_Home_typ hm{};
    MC_MoveAbsolute_typ mv{};
    MC_Reset_typ rst{};
    std::function<void()> once;  // run by the program in its next cycle
  };
  // Boots the cell with the program.
  void boot(Cell cell) {
    App& a = app_;
    boot_cell_store(
        kpd_cell_store(cell), "KpdMove",
        [&a] {
          kpdcell::fill_hw_pv(3, 120);  // a servo
          kpdcell::fill_hw_pv(4, 110);  // a stepper with an encoder on its motor
          a.power = bind_block<decltype(a.power)>("MC_Power");
          a.home = bind_block<decltype(a.home)>("MC_Home");
          a.move = bind_block<decltype(a.move)>("MC_MoveAbsolute");
          a.reset = bind_block<decltype(a.reset)>("MC_Reset");
        },
        [&a] {
          if (a.once) {
            auto f = std::move(a.once);
            a.once = nullptr;
            f();
          }
          if (a.axis == nullptr || a.reset == nullptr) return;
          a.pwr.Axis = a.hm.Axis = a.mv.Axis = a.rst.Axis = a.axis;
          a.power(&a.pwr);
          a.home(&a.hm);
          a.move(&a.mv);
          a.reset(&a.rst);
        });
  }
  // Boots the cell, switches the drive-over-I/O servo axis on and homes it.
  void boot_and_power(Cell cell = Cell::kPlain) {
    ASSERT_NO_FATAL_FAILURE(boot(cell));
    App& a = app_;
    ASSERT_NE(controller_, nullptr);
    MOVIQAXIS_typ* axis = disabled_axis("gKpdAxis03");
    ASSERT_NE(axis, nullptr) << controller_->logbook_text();
    a.axis = axis;
    power_on_and_home(a.pwr, a.hm);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "MC_Power " << a.pwr.Status << "/" << a.pwr.ErrorID << ", axis error "
                    << axis->err.displayed.error << " ParID " << axis->err.displayed.par_id << " info "
                    << axis->err.displayed.info;
    }
    a.mv.Velocity = 20000.0f;
    a.mv.Acceleration = a.mv.Deceleration = 200000.0f;
  }
  uint16_t state() const { return static_cast<const mc::McObj*>(app_.axis->nc_obj->mc_obj)->PLCopenAxisState; }
  void freeze_servo_drive() {
    oz::IoModuleFaults frozen;
    frozen.life_sign_frozen = true;
    ASSERT_TRUE(oz::set_io_module_faults(*controller_, "Kpd3Drv", frozen));
  }
  // The servo's drive frozen during a move: the axis in Errorstop with the
  // drive interface's module error, the move ended without Done; with the
  // module alive again MC_Reset leaves Errorstop and MC_Power switches the
  // axis on again.
  void expect_errorstop_until_reset() {
    App& a = app_;
    ASSERT_TRUE(run_until([this] { return state() == mc::mcSTATE_ERRORSTOP; })) << state();
    ASSERT_TRUE(run_until([&a] { return a.axis->err.errors != 0 && a.axis->ctrl_on == 0; }));
    EXPECT_EQ(a.axis->err.displayed.error, 31249);  // the drive interface's module is not OK
    // The move ends without Done (aborted by the axis's error stop).
    EXPECT_TRUE(run_until([&a] { return a.mv.Error != 0 || a.mv.CommandAborted != 0; }))
        << "Busy " << int{a.mv.Busy} << " Done " << int{a.mv.Done};
    EXPECT_EQ(a.mv.Error + a.mv.CommandAborted, 1);
    EXPECT_EQ(a.mv.Done, 0);
    a.mv.Execute = 0;

    ASSERT_TRUE(oz::set_io_module_faults(*controller_, "Kpd3Drv", oz::IoModuleFaults{}));
    a.rst.Execute = 1;
    ASSERT_TRUE(run_until([&a] { return a.rst.Done != 0 || a.rst.Error != 0; }));
    EXPECT_EQ(a.rst.Error, 0) << a.rst.ErrorID;
    EXPECT_EQ(a.axis->err.errors, 0);
    EXPECT_EQ(state(), mc::mcSTATE_DISABLED);
    a.rst.Execute = 0;
    // MC_Power reported the controller that went off as its error until
    // its Enable goes FALSE; enabled again, it switches the axis on.
    a.pwr.Enable = 0;
    ASSERT_TRUE(run_until([&a] { return a.pwr.Error == 0 && a.pwr.Status == 0; }));
    a.pwr.Enable = 1;
    ASSERT_TRUE(run_until([&a] { return a.pwr.Status != 0 || a.pwr.Error != 0; }));
    EXPECT_EQ(a.pwr.Error, 0) << a.pwr.ErrorID;
  }
  // The program starts a multi-axis trace of the servo axis's set and
  // actual position with upload into the ".bin" file `name`, triggered when
  // its set position is above `threshold`; the trace object.
  NcMultiAxTraceObj* start_trace(float tracing, float sampling, float threshold, const char* name) {
    App& a = app_;
    NcObjRecord* trace = list_->trace_obj;
    if (trace == nullptr) return nullptr;
    auto* t = static_cast<NcMultiAxTraceObj*>(trace->user);
    auto* b = reinterpret_cast<uint8_t*>(t);
    const auto f32 = [b](uint32_t at, float v) { std::memcpy(b + at, &v, 4); };
    uint16_t answer = 0xFFFF;
    bool ran = false;
    a.once = [&] {
      f32(96, tracing);
      f32(100, sampling);
      moviq::put_u32le(b + 112, moviq::address_word(a.axis));
      moviq::put_u16le(b + 116, 113);
      b[118] = 40;  // above the threshold
      f32(120, threshold);
      for (uint32_t i = 0; i < 2; ++i) {
        moviq::put_u32le(b + 128 + 8 * i, moviq::address_word(a.axis));
        moviq::put_u16le(b + 128 + 8 * i + 4, i == 0 ? 113 : 111);
      }
      std::strcpy(t->save_name, name);
      std::strcpy(t->save_device, "C:");
      t->save_kind = 1;
      t->save_format = 0;
      constexpr uint16_t kStartWithUpload = 601;
      answer = ncaction(trace, 304, kStartWithUpload);
      ran = true;
    };
    EXPECT_TRUE(run_until([&ran] { return ran; }));
    EXPECT_EQ(answer, 0);
    return answer == 0 ? t : nullptr;
  }
  // The saved file once the trace object reports the save.
  std::vector<uint8_t> saved(NcMultiAxTraceObj* t, const char* file) {
    EXPECT_TRUE(run_until([t] { return t->save_done != 0 || t->save_error != 0; }, 5000000));
    EXPECT_EQ(t->save_error, 0) << trace_work(t)->cmd_error.error;
    std::ifstream in(oz::file_device_folder("C:") + "/" + file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  App app_;
};

TEST_F(KpdMotionCell, AServoAxisMovesThroughItsIoModules) {
  App& a = app_;
  ASSERT_NO_FATAL_FAILURE(boot_and_power());
  MOVIQAXIS_typ* axis = a.axis;
  for (float target : {30000.0f, 5000.0f}) {
    SCOPED_TRACE(target);
    a.mv.Position = target;
    EXPECT_EQ(run_block(a.mv), 0);
    // The monitor's position (axis units, one per increment of the
    // encoder on the motor) and the motor itself.
    const auto monitor = static_cast<int32_t>(moviq::get_u32le(axis->monitor));
    EXPECT_NEAR(monitor, target, 5.0f);
    double motor = 0.0;
    ASSERT_TRUE(oz::io_motor_position(*controller_, "Kpd3Drv", &motor));
    EXPECT_NEAR(motor, target, 5.0);
  }
  a.pwr.Enable = 0;
  EXPECT_TRUE(run_until([&a] { return a.pwr.Status == 0; }));
}

// The web diagnostics list the drive-over-I/O axes with their interface
// and drive, and show the powered servo axis's status.
TEST_F(KpdMotionCell, TheWebDiagnosticsShowDriveOverIoAxesWithTheirDrive) {
  ASSERT_NO_FATAL_FAILURE(boot_and_power());
  fixtures::DgxClient client(*controller_);
  ASSERT_EQ(client.open(), 0);
  const fixtures::DgxAnswer objects = client.exchange(0, 2);
  ASSERT_EQ(objects.status, 0) << objects.error;
  static const std::regex kIdent("Ident=\"0x[0-9A-F]{8}\"");
  const std::string text = std::regex_replace(objects.text, kIdent, "Ident=\"\"");
  for (const char* node : {"3", "4"}) {
    const std::string object = std::string("<NcObject Name=\"gKpdAxis0") + node +
                               "\" InterfaceName=\"KPD1\" InterfaceType=\"KPD\" Type=\"ncAXIS\" "
                               "NodeNumber=\"" + node +
                               "\" Channel=\"1\" NcSwId=\"MOVIQ\" Ident=\"\" HwNameDrive=\"VANTOR KPD\" />";
    EXPECT_NE(text.find(object), std::string::npos) << text;
  }
  const size_t at = objects.text.find("Name=\"gKpdAxis03\"");
  ASSERT_NE(at, std::string::npos);
  const size_t ident_at = objects.text.find("Ident=\"", at) + 7;
  const auto ident = static_cast<uint32_t>(std::stoul(objects.text.substr(ident_at, 10), nullptr, 16));
  const fixtures::DgxAnswer info = client.exchange(ident, 3);
  ASSERT_EQ(info.status, 0) << info.error;
  EXPECT_EQ(info.text.rfind("<DGX_Motion_AxisInfo Name=\"gKpdAxis03\" Drive=\"VANTOR KPD\"> "
                            "<Status HomingOK=\"1\" ControllerON=\"1\" SimulationON=\"0\" ",
                            0),
            0u)
      << info.text;
}

// The multi-axis trace of the servo axis's set and actual position: its
// drive samples on the cycle time (400 us here), so the sampling time
// asked for is taken as the nearest whole number of cycles.
TEST_F(KpdMotionCell, TheMultiAxisTraceSamplesADriveOverIoAxisOnItsCycleTime) {
  ASSERT_NO_FATAL_FAILURE(boot_and_power());
  // 0.0013 s: 3.25 cycles; at once.
  NcMultiAxTraceObj* t = start_trace(0.012f, 0.0013f, -1.0e9f, "kpdtrace");
  ASSERT_NE(t, nullptr);
  const std::vector<uint8_t> file = saved(t, "kpdtrace.bin");
  ASSERT_GE(file.size(), 96u + 60u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 48)), "gKpdAxis03");
  const uint8_t* block = file.data() + 96;
  float sampling = 0;
  std::memcpy(&sampling, block + 4, 4);
  EXPECT_FLOAT_EQ(sampling, 0.0012f);  // 3 cycles
  const uint32_t count = moviq::get_u32le(block);
  EXPECT_GE(count, 9u);
  EXPECT_EQ(file.size(), 96u + 60u + 8u * count);
}


// The trace of a move: triggered when the set position passes 15000, its
// first sample is there, and the actual position ends at the target.
TEST_F(KpdMotionCell, TheMultiAxisTraceOfAMoveStartsAtTheTriggerAndEndsAtTheTarget) {
  App& a = app_;
  ASSERT_NO_FATAL_FAILURE(boot_and_power());
  NcMultiAxTraceObj* t = start_trace(1.6f, 0.02f, 15000.0f, "kpdmove");
  ASSERT_NE(t, nullptr);
  run_until([] { return false; }, 100000);  // 100 ms: the drive waits for its trigger
  a.mv.Position = 30000.0f;
  EXPECT_EQ(run_block(a.mv), 0);
  const std::vector<uint8_t> file = saved(t, "kpdmove.bin");
  ASSERT_GE(file.size(), 96u + 60u + 16u);
  const uint8_t* block = file.data() + 96;
  const uint32_t count = moviq::get_u32le(block);
  ASSERT_EQ(file.size(), 96u + 60u + 8u * count);
  const auto value = [block](uint32_t sample, uint32_t channel) {
    return static_cast<int32_t>(moviq::get_u32le(block + 60 + 8 * sample + 4 * channel));
  };
  // One cycle at full speed moves the set position by 8 units.
  EXPECT_GE(value(0, 0), 15000);
  EXPECT_LT(value(0, 0), 15010);
  EXPECT_NEAR(value(count - 1, 0), 30000, 1);
  EXPECT_NEAR(value(count - 1, 1), 30000, 5);
}


// The drive module stops its life sign during a move: the drive reports
// its module error, which the axis shows in its error list in Errorstop;
// with the module alive again MC_Reset leaves Errorstop and the axis is
// switched on again.
TEST_F(KpdMotionCell, AFrozenDriveDuringAMoveIsErrorstopUntilMcReset) {
  App& a = app_;
  ASSERT_NO_FATAL_FAILURE(boot_and_power());
  a.mv.Position = 30000.0f;
  a.mv.Execute = 1;
  ASSERT_TRUE(run_until([&a] { return a.mv.Busy != 0 && std::abs(static_cast<int32_t>(moviq::get_u32le(a.axis->monitor))) > 5000; }));
  ASSERT_NO_FATAL_FAILURE(freeze_servo_drive());
  expect_errorstop_until_reset();
}

// The same with the servo's brake switched by its drive (mode 77): the
// drive ramps its output to standstill with the controller still enabled
// and the brake released, engages the brake at the ramp's end, holds the
// controller through ParID 44's delay and only then takes the enable
// away (controller states 2, 1, 0), seen on the I/O modules' variables
// cycle by cycle; the axis is in Errorstop until MC_Reset.
TEST_F(KpdMotionCell, ABrakedServoRampsToStandstillThenEngagesItsBrakeWhenItsDriveFreezes) {
  App& a = app_;
  ASSERT_NO_FATAL_FAILURE(boot_and_power(Cell::kBraked));
  void* address = nullptr;
  ASSERT_EQ(PVx_access("Kpd3Drv", &address, nullptr, nullptr), 0);
  const auto* drive = static_cast<const uint8_t*>(address);
  ASSERT_EQ(PVx_access("Kpd3DiDo", &address, nullptr, nullptr), 0);
  const auto* dido = static_cast<const uint8_t*>(address);
  auto output = [drive] { return static_cast<int16_t>(moviq::get_u16le(drive + 4)); };
  constexpr unsigned kBrake = 9;   // the drive variable's brake byte: 1 released
  constexpr unsigned kEnable = 9;  // the digital I/O's enable output
  a.mv.Position = 30000.0f;
  a.mv.Execute = 1;
  ASSERT_TRUE(run_until([&a] { return a.mv.Busy != 0 && static_cast<int32_t>(moviq::get_u32le(a.axis->monitor)) > 5000; }));
  ASSERT_EQ(drive[kBrake], 1);
  ASSERT_EQ(dido[kEnable], 1);
  const int16_t moving = output();
  ASSERT_GT(moving, 1000);  // about 20,000 of 100,000 units/s at full output

  ASSERT_NO_FATAL_FAILURE(freeze_servo_drive());
  // One row per cycle of the interface's class (400 us) until the enable
  // goes.
  struct Cycle {
    int16_t output;
    uint8_t brake;
    uint8_t enable;
  };
  std::vector<Cycle> cycles;
  for (unsigned i = 0; i < 2500 && (cycles.empty() || cycles.back().enable != 0); ++i) {
    ASSERT_TRUE(controller_->run_cycles(1, 1));
    cycles.push_back({output(), drive[kBrake], dido[kEnable]});
  }
  ASSERT_EQ(cycles.back().enable, 0) << "the enable stayed on";
  auto first = [&cycles](auto pred) {
    return static_cast<size_t>(std::find_if(cycles.begin(), cycles.end(), pred) - cycles.begin());
  };
  const size_t ramp = first([moving](const Cycle& c) { return c.output < moving; });
  const size_t at_rest = first([](const Cycle& c) { return c.output == 0; });
  const size_t engaged = first([](const Cycle& c) { return c.brake == 0; });
  const size_t off = cycles.size() - 1;
  // The ramp, once the drive has seen its life sign stand (within two
  // cycles): the output falls every cycle, brake released, enable on.
  EXPECT_LE(ramp, 2u);
  ASSERT_GT(at_rest, ramp + 3);
  for (size_t i = 0; i < at_rest; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cycles[i].output < (i == 0 ? moving : cycles[i - 1].output), i >= ramp);
    EXPECT_GT(cycles[i].output, 0);
    EXPECT_EQ(cycles[i].brake, 1);
    EXPECT_EQ(cycles[i].enable, 1);
  }
  // At rest the brake engages at once and the controller holds through
  // the brake's engaging delay (50 cycles), output 0, before it goes off.
  EXPECT_LE(engaged, at_rest + 1);
  const auto hold_cycles = static_cast<double>(off - engaged);
  EXPECT_NEAR(hold_cycles, kBrakeEngagingDelay / 0.0004f, 2.0);
  for (size_t i = at_rest; i < cycles.size(); ++i) {
    EXPECT_EQ(cycles[i].output, 0) << i;
    EXPECT_EQ(cycles[i].brake, i < engaged ? 1 : 0) << i;
    EXPECT_EQ(cycles[i].enable, i < off ? 1 : 0) << i;
  }
  expect_errorstop_until_reset();
  // Switched on again: the brake released.
  EXPECT_TRUE(run_until([drive] { return drive[kBrake] == 1; }));
}

// The stepper axis beside it: switched on, homed and moved there and back
// by its own blocks, its motor following the step count.
TEST_F(KpdMotionCell, AStepperAxisMovesThroughItsIoModules) {
  ASSERT_NO_FATAL_FAILURE(boot_and_power());
  MOVIQAXIS_typ* axis = disabled_axis("gKpdAxis04");
  ASSERT_NE(axis, nullptr);
  App& a = app_;
  a.axis = axis;  // the program's blocks now work on the stepper
  a.pwr = MC_Power_typ{};
  a.hm = MC_Home_typ{};
  power_on_and_home(a.pwr, a.hm);
  ASSERT_FALSE(HasFatalFailure()) << "axis error " << axis->err.displayed.error;
  a.mv.Velocity = 40000.0f;  // the way to 40000 within the block's wait
  for (float target : {-12000.0f, 40000.0f}) {  // 40000: beyond the 16-bit step count from the start
    SCOPED_TRACE(target);
    a.mv.Position = target;
    EXPECT_EQ(run_block(a.mv), 0);
    EXPECT_NEAR(static_cast<int32_t>(moviq::get_u32le(axis->monitor)), target, 2.0f);
    double motor = 0.0;
    ASSERT_TRUE(oz::io_motor_position(*controller_, "Kpd4Drv", &motor));
    EXPECT_NEAR(motor, target, 2.0);
  }
}

// What the drive refuses of the library's axis start-up is the axis's
// start-up error: without init parameters the servo axis keeps the
// library's acceleration limit 0 (ParID 121), below the least this build
// takes, 2^-23 (the information); the stepper beside it starts up.
TEST_F(KpdMotionCell, ARefusedStartUpParameterIsTheAxisStartUpError) {
  ASSERT_NO_FATAL_FAILURE(boot(Cell::kServoWithoutInitParameters));
  uint32_t user = 0;
  constexpr uint8_t kAccessLookUp = 0x40;
  ASSERT_EQ(ncaccess(kAccessLookUp, "gKpdAxis03", &user), 0);
  const auto* axis = reinterpret_cast<const MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
  const auto* obj = static_cast<const mc::McObj*>(axis->nc_obj->mc_obj);
  ASSERT_TRUE(run_until([obj] { return obj->PLCopenAxisState == mc::mcSTATE_ERRORSTOP; }, 5000000))
      << obj->PLCopenAxisState;
  EXPECT_EQ(obj->McInitState, 29490);
  EXPECT_EQ(axis->err.displayed.error, 1002);
  EXPECT_EQ(axis->err.displayed.par_id, 121);
  EXPECT_EQ(axis->err.displayed.info, 0x34000000u);
  EXPECT_EQ(moviq::get_u32le(axis->limits + (384 - offsetof(MOVIQAXIS_typ, limits))), 0u);  // ParID 121
  EXPECT_NE(disabled_axis("gKpdAxis04"), nullptr);
}

}  // namespace
