// The cam couplings of the default cell in complete simulation: the
// project's profile "camS" (a lift of 400 over 1000 master units), the
// slave gAxis02 on a drive channel of its own (each simulated node is an
// interface of its own and a drive reads its own interface only, so the
// second axis moves to channel 2 of node 1), the master position channel
// from the first drive's virtual axis set up while the slave's controller
// is still off, then the slave switched on and homed and the master
// started. The program part adds MC_CamTableSelect and the channel's
// MC_ZK_InitMasterParIDTransfer to the gear cell's blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cell_fixture.h"
#include "gear_cell.h"
#include "mc_cam_table_select.h"
#include "mc_zk_master_transfer.h"

namespace fixtures {

inline constexpr int32_t kCamCellPeriod = 8000000;      // drive units
inline constexpr float kCamCellMasterSpeed = 12000.0f;  // drive units/s

// A lift of 400 over 1000: y = 400 (3 t^2 - 2 t^3), t = x / 1000. Its slope
// is 0 at both ends, so that the slave, standing at the start, follows
// without a jump in speed and the periodic profile joins without one.
inline constexpr const char* kSmoothProfile =
    "master-period 1000\n"
    "slave-period 400\n"
    "poly 0 0 0.0012 -8e-7 0 0 0 1000\n";
inline constexpr int32_t kSmoothMaster = 1000;
inline constexpr int32_t kSmoothSlave = 400;

struct CamCellAxes : GearCellAxes {
  decltype(&MC_CamTableSelect) select = nullptr;
  decltype(&MC_ZK_InitMasterParIDTransfer) transfer = nullptr;
  MC_ZK_InitMasterParIDTransfer_typ link{};
  MC_CamTableSelect_typ sel{};

  void bind_cam() {
    bind();
    select = bind_block<decltype(select)>("MC_CamTableSelect");
    transfer = bind_block<decltype(transfer)>("MC_ZK_InitMasterParIDTransfer");
  }
  void select_cam() {
    sel.Master = master;
    sel.Slave = slave;
    select(&sel);
  }
  void keep_link() {
    link.Master = master;
    link.Slave = slave;
    transfer(&link);
  }
};

class CamCellTest : public GearCellTest {
 protected:
  // Boots the cell with the program `name`, sets up the master channel
  // and starts the master.
  void boot_cam_cell(const std::string& name, CamCellAxes& axes, const std::function<void()>& init,
                     const std::function<void()>& cyclic) {
    const std::vector<cfgtest::CellEdit> edits = {
        {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
        {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
        {"project.cfg", "deliverable moviq_mc\n", "deliverable moviq_mc\ncam-profile camS smooth.cam\n"},
        {"smooth.cam", "", kSmoothProfile}};
    ASSERT_NO_FATAL_FAILURE(boot_gear_cell(
        cfgtest::complete_sim_store("cam_network", kCamCellPeriod, edits), name, axes, init,
        cyclic, "gAxis02"));
    ASSERT_NE(axes.select, nullptr);
    ASSERT_NE(axes.transfer, nullptr);
    axes.link.Execute = 1;
    ASSERT_TRUE(run_until([&axes] { return axes.link.Done != 0 || axes.link.Error != 0; }, 3000000));
    ASSERT_EQ(axes.link.ErrorID, 0);
    ASSERT_NO_FATAL_FAILURE(start_master(axes, kCamCellMasterSpeed));
  }
  // Selects camS into a slot of the slave's drive: the slot.
  uint8_t select_smooth(CamCellAxes& axes, uint8_t periodic) {
    MC_CamTableSelect_typ& s = axes.sel;
    std::strcpy(s.CamTable, "camS");
    s.Periodic = periodic;
    s.Execute = 1;
    EXPECT_TRUE(run_until([&s] { return s.Done != 0 || s.Error != 0; }, 3000000));
    EXPECT_EQ(s.ErrorID, 0);
    const uint8_t id = s.CamTableID;
    s.Execute = 0;
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
    return id;
  }
};

}  // namespace fixtures
