// The default cell with the function-block library, for tests whose
// application program calls blocks on the first axis: the cell's project
// with the library added, built into a store and booted until the manager
// operates, the test's program in the cell's 10 ms class, and the first axis
// ("gAxis01") once the library's start-up has brought it to Disabled.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cell_fixture.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"
#include "oz/anchor.h"
#include "oz/vc.h"

namespace fixtures {

class LibraryCellTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class

  // Boots the cell (its store in the scratch folders `name`_...) with the
  // program `name`; a fatal failure when the first axis does not come up.
  void boot_library_cell(const std::string& name, const std::function<void()>& init,
                         const std::function<void()>& cyclic) {
    boot_cell_store(cfgtest::cell_store(name, "project.cfg", "deliverable moviqman\n",
                                        "deliverable moviqman\ndeliverable moviq_mc\n"),
                    name, init, cyclic);
  }
  // The same with a store of the cell built with the library (such as
  // cfgtest::complete_sim_store's).
  void boot_cell_store(const std::string& store, const std::string& name, const std::function<void()>& init,
                       const std::function<void()>& cyclic) {
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [&](oz::Controller& c) {
      c.add_program(kAppTaskClass, name, cyclic, init);
    });
    ASSERT_NE(list_, nullptr);
    axis_ = disabled_axis("gAxis01");
    ASSERT_NE(axis_, nullptr);
    obj_ = static_cast<mc::McObj*>(axis_->nc_obj->mc_obj);
  }
  // The axis `name` once the library's start-up has brought it to Disabled;
  // null after a failure.
  MOVIQAXIS_typ* disabled_axis(const char* name) {
    uint32_t user = 0;
    constexpr uint8_t kAccessLookUp = 0x40;
    if (ncaccess(kAccessLookUp, name, &user) != 0) {
      ADD_FAILURE() << name << " not found";
      return nullptr;
    }
    auto* axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    const auto* obj = static_cast<const mc::McObj*>(axis->nc_obj->mc_obj);
    if (!run_until([obj] { return obj->PLCopenAxisState == mc::mcSTATE_DISABLED; }, 5000000)) {
      ADD_FAILURE() << name << ": McInitState " << obj->McInitState << ", error " << axis->err.displayed.error;
      return nullptr;
    }
    return axis;
  }
  // Waits until the program's cyclic read channels are set up, each
  // without error.
  template <size_t N>
  void await_cyclic_reads(const MC_ZK_InitCyclicRead_typ (&reads)[N]) {
    ASSERT_TRUE(run_until([&reads] {
      return std::all_of(std::begin(reads), std::end(reads),
                         [](const MC_ZK_InitCyclicRead_typ& r) { return r.Done != 0 || r.Error != 0; });
    }));
    for (const MC_ZK_InitCyclicRead_typ& r : reads) ASSERT_EQ(r.ErrorID, 0) << r.ParID;
  }
  // Switches the program's MC_Power on and waits until the axis is on.
  void power_on(MC_Power_typ& pwr) {
    pwr.Enable = 1;
    ASSERT_TRUE(run_until([&pwr] { return pwr.Status != 0 || pwr.Error != 0; }));
    ASSERT_EQ(pwr.Error, 0) << pwr.ErrorID;
  }
  // Switches the axis on with the program's MC_Power and homes it where it
  // stands (direct homing to 0) with its MC_Home, the program calling both
  // every cycle; a fatal failure when either ends with an error.
  void power_on_and_home(MC_Power_typ& pwr, MC_Home_typ& hm) {
    ASSERT_NO_FATAL_FAILURE(power_on(pwr));
    hm.HomingMode = 1;
    hm.Position = 0.0f;
    hm.Execute = 1;
    ASSERT_TRUE(run_until([&hm] { return hm.Done != 0 || hm.Error != 0; }, 3000000));
    ASSERT_EQ(hm.ErrorID, 0);
    hm.Execute = 0;
  }
  // Runs an execute-driven block of the program until it ends: its ErrorID, 0 when Done.
  template <class Block>
  uint16_t run_block(Block& b) {
    b.Execute = 1;
    EXPECT_TRUE(run_until([&b] { return b.Done || b.Error; }));
    const uint16_t result = b.Error ? b.ErrorID : 0;
    b.Execute = 0;
    EXPECT_TRUE(run_until([&b] { return !b.Done && !b.Error && !b.Busy; }));
    return result;
  }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us = 2000000) {
    return controller_->run_until(done, limit_us);
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  MOVIQAXIS_typ* axis_ = nullptr;
  mc::McObj* obj_ = nullptr;
};

}  // namespace fixtures
