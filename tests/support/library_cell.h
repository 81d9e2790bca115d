// The default cell with the function-block library, for tests whose
// application program calls blocks on the first axis: the cell's project
// with the library added, built into a store and booted until the manager
// operates, the test's program in the cell's 10 ms class, and the first axis
// ("gAxis01") once the library's start-up has brought it to Disabled.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cell_fixture.h"
#include "mc_frame.h"
#include "mc_list.h"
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
    uint32_t user = 0;
    constexpr uint8_t kAccessLookUp = 0x40;
    ASSERT_EQ(ncaccess(kAccessLookUp, "gAxis01", &user), 0);
    axis_ = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    obj_ = static_cast<mc::McObj*>(axis_->nc_obj->mc_obj);
    ASSERT_TRUE(run_until([this] { return obj_->PLCopenAxisState == mc::mcSTATE_DISABLED; }, 5000000))
        << "McInitState " << obj_->McInitState;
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
