// A drive-over-I/O servo axis in the default cell, end to end: the cell
// with a drive-over-I/O interface (node 3, gKpdAxis03, in the manager's
// class) whose encoder, servo drive and digital I/O are the virtual
// controller's simulated I/O modules (io-module lines of the project); the
// application program fills the axis's AX_HwPv at its init and moves the
// axis with MC_Power, MC_Home and MC_MoveAbsolute.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "oz/io_modules.h"
#include "oz/pv.h"

namespace {

using fixtures::bind_block;

std::string kpd_cell_store() {
  return cfgtest::cell_store(
      "kpd_motion_cell",
      std::vector<cfgtest::CellEdit>{
          {"nc_config.xml", "<Powerlink Name=\"IF1\"/>",
           "<Powerlink Name=\"IF1\"/>\n  <DriveOverIo Name=\"KPD1\" TaskClass=\"0\"/>"},
          {"moviqmap.xml", "</NcDeployment>",
           "  <NcObject Type=\"ncAXIS\" Name=\"gKpdAxis03\" InterfaceType=\"KPD\" "
           "InterfaceName=\"KPD1\" NodeNumber=\"3\" Channel=\"1\" InitParameterModule=\"ipax\"/>\n</NcDeployment>"},
          {"project.cfg", "simulation-mark 3\n", "simulation-mark 0\n"},
          {"project.cfg", "deliverable moviqsim\n",
           "deliverable moviqsim\ndeliverable moviqkpd\ndeliverable moviq_mc\n"
           "variable gKpdAxis03_HW 256\n"
           "io-module servo Kpd3Drv class 1 full-speed 100000\n"
           "io-module encoder16 Kpd3Enc class 1 motor Kpd3Drv\n"
           "io-module dido Kpd3DiDo class 1\n"}});
}

// The axis's interfaces: encoder 1 (16-bit), the servo drive, the digital
// I/O; encoder 2 and the triggers off. The cell's init parameters leave the
// digital inputs active low, so the limit and reference switches are wired
// normally closed: free, they read 1 (bytes 6..8 of the digital I/O).
void fill_hw_pv() {
  void* address = nullptr;
  if (PVx_access("Kpd3DiDo", &address, nullptr, nullptr) != 0) return;
  std::memset(static_cast<uint8_t*>(address) + 6, 1, 3);
  if (PVx_access("gKpdAxis03_HW", &address, nullptr, nullptr) != 0) return;
  auto* b = static_cast<uint8_t*>(address);
  const uint16_t types[6] = {100, 0, 120, 0, 0, 140};
  const char* names[6] = {"Kpd3Enc", "", "Kpd3Drv", "", "", "Kpd3DiDo"};
  for (unsigned k = 0; k < 6; ++k) {
    moviq::put_u16le(b + 2 * k, types[k]);
    std::memcpy(b + 12 + 34 * k, names[k], std::strlen(names[k]));
  }
}

class KpdMotionCell : public fixtures::LibraryCellTest {
 protected:
  struct App {
    decltype(&MC_Power) power = nullptr;
    decltype(&MC_Home) home = nullptr;
    decltype(&MC_MoveAbsolute) move = nullptr;
    MOVIQAXIS_typ* axis = nullptr;
    MC_Power_typ pwr{};
    MC_Home_typ hm{};
    MC_MoveAbsolute_typ mv{};
  };
  App app_;
};

TEST_F(KpdMotionCell, AServoAxisMovesThroughItsIoModules) {
  App& a = app_;
  boot_cell_store(
      kpd_cell_store(), "KpdMove",
      [&a] {
        fill_hw_pv();
        a.power = bind_block<decltype(a.power)>("MC_Power");
        a.home = bind_block<decltype(a.home)>("MC_Home");
        a.move = bind_block<decltype(a.move)>("MC_MoveAbsolute");
      },
      [&a] {
        if (a.axis == nullptr || a.move == nullptr) return;
        a.pwr.Axis = a.hm.Axis = a.mv.Axis = a.axis;
        a.power(&a.pwr);
        a.home(&a.hm);
        a.move(&a.mv);
      });
  MOVIQAXIS_typ* axis = disabled_axis("gKpdAxis03");
  ASSERT_NE(axis, nullptr) << controller_->logbook_text();
  a.axis = axis;
  power_on_and_home(a.pwr, a.hm);
  if (HasFatalFailure()) {
    ADD_FAILURE() << "MC_Power " << a.pwr.Status << "/" << a.pwr.ErrorID << ", axis error "
                  << axis->err.displayed.error << " ParID " << axis->err.displayed.par_id << " info "
                  << axis->err.displayed.info;
    return;
  }
  a.mv.Velocity = 20000.0f;
  a.mv.Acceleration = a.mv.Deceleration = 200000.0f;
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

}  // namespace
