// The default cell in complete simulation with an application program that
// reaches the first axis' drive through MC_ZK_WriteParID and
// MC_ZK_ReadParID, and afterwards switches the axis on with MC_Power
// (MC_Reset first when it is in ErrorStop) and moves it with
// MC_MoveAbsolute.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "cell_app.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "mc_reset.h"
#include "mc_zk_parid.h"
#include "moviq/moviq_axis.h"

namespace fixtures {

// Data types of the ParID blocks.
inline constexpr uint16_t kParIdTypeU8 = 5;
inline constexpr uint16_t kParIdTypeU16 = 6;
inline constexpr uint16_t kParIdTypeU32 = 7;
inline constexpr uint16_t kParIdTypeF32 = 8;

struct ParIdApp {
  MOVIQAXIS_typ* axis = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_Reset) reset = nullptr;
  decltype(&MC_MoveAbsolute) move_absolute = nullptr;
  decltype(&MC_ZK_WriteParID) write = nullptr;
  decltype(&MC_ZK_ReadParID) read = nullptr;
  MC_Power_typ pwr{};
  MC_Reset_typ rst{};
  MC_MoveAbsolute_typ abs{};
  MC_ZK_WriteParID_typ wr{};
  MC_ZK_ReadParID_typ rd{};
  // MC_Power, disabled, would switch the controller off again and so abort
  // an identification run: the program calls it once it moves the axis.
  bool powered = false;
  std::function<void()> once;  // run in the program's next cycle
  std::function<void()> each_cycle;  // run in every cycle of the program

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    reset = bind_block<decltype(reset)>("MC_Reset");
    move_absolute = bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
    write = bind_block<decltype(write)>("MC_ZK_WriteParID");
    read = bind_block<decltype(read)>("MC_ZK_ReadParID");
  }
  void cyclic() {
    if (once) {
      auto f = std::move(once);
      once = nullptr;
      f();
    }
    if (each_cycle) each_cycle();
    if (axis == nullptr || read == nullptr) return;
    pwr.Axis = rst.Axis = abs.Axis = wr.Axis = rd.Axis = axis;
    if (powered) power(&pwr);
    reset(&rst);
    move_absolute(&abs);
    write(&wr);
    read(&rd);
  }
};

class ParIdCellTest : public LibraryCellTest {
 protected:
  static constexpr int32_t kPeriod = 8000000;  // drive units

  // Boots the cell's complete-simulation store (scratch folders `store`_...)
  // with the program `program`.
  void boot(const std::string& store, const std::string& program) {
    boot_cell_store(cfgtest::complete_sim_store(store, kPeriod), program, [this] { app_.init(); },
                    [this] { app_.cyclic(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(app_.read, nullptr);
    app_.axis = axis_;
  }
  template <class T>
  uint16_t write(uint16_t parid, T value, uint16_t type) {
    static T variable;
    variable = value;
    app_.wr.ParID = parid;
    app_.wr.DataAddress = &variable;
    app_.wr.DataType = type;
    return run_block(app_.wr);
  }
  template <class T>
  T read(uint16_t parid, uint16_t type) {
    static T variable;
    variable = T{};
    app_.rd.ParID = parid;
    app_.rd.DataAddress = &variable;
    app_.rd.DataType = type;
    EXPECT_EQ(run_block(app_.rd), 0) << parid;
    return variable;
  }
  float read_f32(uint16_t parid) { return read<float>(parid, kParIdTypeF32); }
  // The program runs `f` in its next cycle.
  void in_program(std::function<void()> f) {
    bool ran = false;
    app_.once = [&ran, f = std::move(f)] {
      f();
      ran = true;
    };
    ASSERT_TRUE(run_until([&ran] { return ran; }));
  }
  // How often the axis' error list holds `error`.
  uint32_t listed(uint16_t error) const {
    uint32_t n = 0;
    for (const NcErrFifoEntry& e : axis_->nc_obj->err_fifo.entries) n += e.record.error == error ? 1 : 0;
    return n;
  }
  // Switches the axis on and moves it two revolutions at full speed: the
  // distance it covered, in drive units.
  float power_on_and_move() {
    if (obj_->PLCopenAxisState == mc::mcSTATE_ERRORSTOP) {
      EXPECT_EQ(run_block(app_.rst), 0);
    }
    app_.powered = true;
    power_on(app_.pwr);
    const float factor = static_cast<float>(obj_->modulo.factor);
    const int32_t start = axis_i32(axis_, 1104);
    app_.abs.Position = static_cast<float>(start + 20000) / factor;
    app_.abs.Velocity = axis_f32(axis_, 376) / factor;
    app_.abs.Acceleration = axis_f32(axis_, 384) / factor;
    app_.abs.Deceleration = axis_f32(axis_, 388) / factor;
    app_.abs.Execute = 1;
    EXPECT_TRUE(run_until([this] { return app_.abs.Done || app_.abs.Error || app_.abs.CommandAborted; }, 5000000));
    EXPECT_EQ(app_.abs.Error, 0) << app_.abs.ErrorID << " axis error " << axis_->err.displayed.error;
    EXPECT_EQ(app_.abs.Done, 1);
    app_.abs.Execute = 0;
    return static_cast<float>(axis_i32(axis_, 1104) - start);
  }

  ParIdApp app_;
};

}  // namespace fixtures
