// The default cell's coupling programs in complete simulation: the first
// drive's virtual axis ("gVAxis01") runs at a constant velocity as master
// and a real axis follows it as slave. The program part they share calls
// MC_Power and MC_Home of the slave and MC_Power and MC_MoveVelocity of the
// master, and reads both set positions every cycle; the test part boots the
// cell and starts the master.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"

namespace fixtures {

inline constexpr uint16_t kRealSetPosition = 428;
inline constexpr uint16_t kVirtualSetPosition = 412;

struct GearCellAxes {
  MOVIQAXIS_typ* master = nullptr;
  MOVIQAXIS_typ* slave = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Home) home = nullptr;
  decltype(&MC_MoveVelocity) move_velocity = nullptr;
  decltype(&MC_ZK_InitCyclicRead) init_read = nullptr;
  MC_Power_typ pwr{};
  MC_Power_typ vpwr{};
  MC_Home_typ hm{};
  MC_MoveVelocity_typ vel{};
  MC_ZK_InitCyclicRead_typ read[2]{};
  bool reading = false;
  int32_t master_pos = 0;  // set positions, drive units
  int32_t slave_pos = 0;

  void bind() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    move_velocity = bind_block<decltype(move_velocity)>("MC_MoveVelocity");
    init_read = bind_block<decltype(init_read)>("MC_ZK_InitCyclicRead");
  }
  // The slave's and the master's own blocks, once the axes are known.
  void drive_axes() {
    pwr.Axis = hm.Axis = slave;
    power(&pwr);
    home(&hm);
    vpwr.Axis = vel.Axis = master;
    power(&vpwr);
    move_velocity(&vel);
  }
  // Both set positions, every cycle once `reading` is set.
  void read_positions() {
    if (!reading) return;
    constexpr uint16_t kTypeI32 = 4;
    int32_t* targets[2] = {&master_pos, &slave_pos};
    MOVIQAXIS_typ* axes[2] = {master, slave};
    const uint16_t ids[2] = {kVirtualSetPosition, kRealSetPosition};
    for (int i = 0; i < 2; ++i) {
      MC_ZK_InitCyclicRead_typ& r = read[i];
      r.Axis = axes[i];
      r.ParID = ids[i];
      r.DataAddress = targets[i];
      r.DataType = kTypeI32;
      r.Mode = 1;  // every cycle
      r.Execute = 1;
      init_read(&r);
    }
  }
};

class GearCellTest : public LibraryCellTest {
 protected:
  // Boots the cell's store with the program `name` and finds the master;
  // the slave is the first axis unless `slave` names another.
  void boot_gear_cell(const std::string& store, const std::string& name, GearCellAxes& axes,
                      const std::function<void()>& init, const std::function<void()>& cyclic,
                      const char* slave = nullptr) {
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(store, name, init, cyclic));
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(0x40, "gVAxis01", &user), 0);
    axes.master = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    axes.slave = slave != nullptr ? disabled_axis(slave) : axis_;
    ASSERT_NE(axes.slave, nullptr);
  }
  // Reads both set positions, switches the slave on, homes it, and starts
  // the master at `speed` (drive units/s).
  void start_master(GearCellAxes& axes, float speed) {
    axes.reading = true;
    ASSERT_NO_FATAL_FAILURE(await_cyclic_reads(axes.read));
    ASSERT_NO_FATAL_FAILURE(power_on_and_home(axes.pwr, axes.hm));
    ASSERT_NO_FATAL_FAILURE(power_on(axes.vpwr));
    MC_MoveVelocity_typ& v = axes.vel;
    v.Velocity = speed;
    v.Acceleration = v.Deceleration = 100000.0f;
    v.Execute = 1;
    ASSERT_TRUE(run_until([&v] { return v.InVelocity != 0 || v.Error != 0; }));
    ASSERT_EQ(v.ErrorID, 0);
  }
};

}  // namespace fixtures
