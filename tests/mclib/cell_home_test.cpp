// Homing in the virtual controller: the default cell with the library and a
// test program in the 10 ms task class that homes the first axis (and its
// virtual axis) with MC_Home through the manager and the simulated drive,
// and keeps the axis's endless-position record in a remanent process
// variable of the controller. The record survives a power cycle of the controller; with one
// damaged copy it restores the axis from the other, with both damaged the
// restore fails and leaves the record as it is.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_axis_startup.h"
#include "mc_endless_pos.h"
#include "mc_frame.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/pv.h"
#include "oz/vc.h"

namespace {

using fixtures::axis_i32;
using fixtures::bind_block;

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr uint8_t kAccessLookUp = 0x40;
constexpr const char* kRecordName = "gAxis01_endless";
constexpr int32_t kPeriod = 8000000;  // drive units

// The default cell with the library and a position period for the first
// axis (HomingMode 7 moves the axis's position within its period).
std::string home_store() {
  const std::string axis = "Name=\"gAxis01\"";
  return cfgtest::cell_store(
      "home", {{"project.cfg", "deliverable moviqman\n", "deliverable moviqman\ndeliverable moviq_mc\n"},
               {"moviqmap.xml", axis,
                axis + " PLCopen_ModPos=\"" + std::to_string(kPeriod) + ",1\""}});
}

MOVIQAXIS_typ* axis_named(const char* name) {
  uint32_t user = 0;
  if (ncaccess(kAccessLookUp, name, &user) != 0) return nullptr;
  return reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
}

// The test program: MC_Power and MC_Home on the first axis, MC_Home on its
// virtual axis, and the registration and check of the axis's record.
struct App {
  MOVIQAXIS_typ* axis = nullptr;
  MOVIQAXIS_typ* vaxis = nullptr;
  uint8_t* record = nullptr;  // the remanent variable
  void (*power)(MC_Power_typ*) = nullptr;
  void (*home)(MC_Home_typ*) = nullptr;
  void (*init_endless)(MC_ZK_InitEndlessPosition_typ*) = nullptr;
  void (*check_endless)(MC_ZK_CheckEndlessPosition_typ*) = nullptr;
  MC_Power_typ pwr{};
  MC_Home_typ hm{};
  MC_Home_typ vhm{};
  MC_ZK_InitEndlessPosition_typ ini{};
  MC_ZK_CheckEndlessPosition_typ chk{};
  // Runs in the program's first cycle before the blocks.
  std::function<void()> once;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    home = bind_block<decltype(home)>("MC_Home");
    init_endless = bind_block<decltype(init_endless)>("MC_ZK_InitEndlessPosition");
    check_endless = bind_block<decltype(check_endless)>("MC_ZK_CheckEndlessPosition");
    void* address = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(PVx_access(kRecordName, &address, &size, nullptr), 0);
    EXPECT_EQ(size, mcENDLESS_RECORD_SIZE);
    record = static_cast<uint8_t*>(address);
    axis = axis_named("gAxis01");
    vaxis = axis_named("gVAxis01");
  }
  void cyclic() {
    if (axis == nullptr || power == nullptr || home == nullptr) return;
    if (once) {
      once();
      once = nullptr;
    }
    pwr.Axis = hm.Axis = ini.Axis = chk.Axis = axis;
    vhm.Axis = vaxis;
    ini.DataAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    power(&pwr);
    init_endless(&ini);
    check_endless(&chk);
    home(&hm);
    home(&vhm);
  }
  const mc::McObj* obj(const MOVIQAXIS_typ* a) const {
    return static_cast<const mc::McObj*>(a->nc_obj->mc_obj);
  }
};

class CellHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string store = home_store();
    ASSERT_FALSE(store.empty());
    controller_ = cfgtest::boot_until_operating(store, &list_, [this](oz::Controller& c) {
      // The application's remanent memory for the first axis's record.
      c.add_variable(kRecordName, mcENDLESS_RECORD_SIZE, 1, true);
      c.add_program(
          kAppTaskClass, "Home", [this] { app_.cyclic(); }, [this] { app_.init(); });
    });
    ASSERT_NE(list_, nullptr);
    ASSERT_NO_FATAL_FAILURE(axis_ready());
  }
  // The axis started up (Disabled) and its controller switched on.
  void axis_ready() {
    ASSERT_NE(app_.axis, nullptr);
    ASSERT_NE(app_.home, nullptr);
    ASSERT_TRUE(run_until([this] { return state() == mc::mcSTATE_DISABLED; }, 5000000))
        << "PLCopenAxisState " << state() << ", McInitState " << app_.obj(app_.axis)->McInitState;
    app_.pwr.Enable = 1;
    ASSERT_TRUE(run_until([this] { return app_.pwr.Status != 0 || app_.pwr.Error != 0; }, 2000000));
    ASSERT_EQ(app_.pwr.Error, 0) << app_.pwr.ErrorID;
  }
  bool run_until(const std::function<bool()>& done, uint64_t limit_us) {
    return controller_->run_until(done, limit_us);
  }
  uint16_t state() const { return app_.obj(app_.axis)->PLCopenAxisState; }
  int32_t actual(const MOVIQAXIS_typ* a) const { return axis_i32(a, mc::mcAX_MON_POSITION); }
  // Homes in `mode` at `position`: Done (true) or not, the ErrorID kept in
  // last_error_.
  bool home(MC_Home_typ& h, uint8_t mode, float position) {
    h.HomingMode = mode;
    h.Position = position;
    h.Execute = 1;
    const bool ended =
        run_until([&h] { return h.Done != 0 || h.Error != 0 || h.CommandAborted != 0; }, 3000000);
    const bool done = ended && h.Done != 0;
    last_error_ = h.ErrorID;
    h.Execute = 0;
    controller_->run_cycles(kAppTaskClass, 2);
    return done;
  }
  // The registered record as MC_ZK_CheckEndlessPosition sees it.
  bool record_valid() {
    app_.chk.Execute = 1;
    controller_->run_cycles(kAppTaskClass, 2);
    EXPECT_EQ(app_.chk.Done, 1);
    EXPECT_EQ(app_.chk.IsRegistered, 1);
    const bool valid = app_.chk.DataValid != 0;
    app_.chk.Execute = 0;
    controller_->run_cycles(kAppTaskClass, 2);
    return valid;
  }
  void register_record() {
    app_.ini.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.ini.Done != 0 || app_.ini.Error != 0; }, 1000000));
    ASSERT_EQ(app_.ini.Error, 0) << app_.ini.ErrorID;
    app_.ini.Execute = 0;
    controller_->run_cycles(kAppTaskClass, 2);
  }

  std::unique_ptr<oz::Controller> controller_;
  NcList* list_ = nullptr;
  App app_;
  uint16_t last_error_ = 0;
};

// The modes that need no switch of the simulated axis end with the axis
// homed at the given position: with the controller on the drive's direct
// and absolute modes (HomingModes 1, 4, 6 and 0, the axis's configured
// homing), with the controller off also HomingMode 12, whose drive
// initialisation of the homing parameters the drive accepts only then.
TEST_F(CellHome, TheAxisIsHomedAtTheGivenPosition) {
  struct Case {
    uint8_t mode;
    float position;
    bool controller_on;
    int32_t homed_at;
  };
  // HomingMode 12 homes at the axis structure's own homing position, here
  // the one HomingMode 0 left.
  for (const Case c : {Case{1, 1500.0f, true, 1500}, Case{4, -2500.0f, true, -2500},
                       Case{6, 100.0f, true, 100}, Case{0, 10.0f, true, 10},
                       Case{12, 20.0f, false, 10}, Case{1, 0.0f, false, 0}}) {
    if (!c.controller_on && app_.pwr.Enable != 0) {
      app_.pwr.Enable = 0;
      ASSERT_TRUE(run_until([this] { return state() == mc::mcSTATE_DISABLED; }, 2000000));
    }
    ASSERT_TRUE(home(app_.hm, c.mode, c.position))
        << int{c.mode} << ": ErrorID " << last_error_ << ", drive error "
        << app_.axis->err.displayed.error << " ParID " << app_.axis->err.displayed.par_id;
    EXPECT_EQ(app_.axis->homed, 1) << int{c.mode};
    EXPECT_EQ(actual(app_.axis), c.homed_at) << int{c.mode};
    EXPECT_EQ(state(), c.controller_on ? mc::mcSTATE_STANDSTILL : mc::mcSTATE_DISABLED)
        << int{c.mode};
    EXPECT_EQ(app_.obj(app_.axis)->McInitState, mc::mcINIT_RUNNING) << int{c.mode};
  }
}

TEST_F(CellHome, TheVirtualAxisIsHomedAtTheGivenPosition) {
  ASSERT_TRUE(home(app_.vhm, 1, 777.0f)) << app_.vhm.ErrorID;
  EXPECT_EQ(app_.vaxis->homed, 1);
  EXPECT_EQ(actual(app_.vaxis), 777);
  EXPECT_EQ(app_.obj(app_.vaxis)->PLCopenAxisState, mc::mcSTATE_STANDSTILL);
}

// HomingMode 7: the library moves the period offset so that the axis
// object's position becomes the home position, and has the drive take the
// new offset (which it accepts with the controller off); the axis state
// stays as it was.
TEST_F(CellHome, ModeSevenSetsTheAxisPositionInTheLibrary) {
  ASSERT_TRUE(home(app_.hm, 1, 100.0f)) << last_error_;
  app_.pwr.Enable = 0;
  ASSERT_TRUE(run_until([this] { return state() == mc::mcSTATE_DISABLED; }, 2000000));
  ASSERT_TRUE(home(app_.hm, 7, 40.0f))
      << last_error_ << ", drive error " << app_.axis->err.displayed.error << " ParID "
      << app_.axis->err.displayed.par_id;
  EXPECT_EQ(app_.obj(app_.axis)->modulo.act_pos_in_period, 40);
  EXPECT_EQ(actual(app_.axis), 100);
  EXPECT_EQ(state(), mc::mcSTATE_DISABLED);
}

// The record is written by the homing and kept up to date; after a power
// cycle it restores the axis, from copy 2 when copy 1 was damaged.
TEST_F(CellHome, TheRecordRestoresTheAxisAfterAPowerCycle) {
  ASSERT_NO_FATAL_FAILURE(register_record());
  ASSERT_TRUE(home(app_.hm, 1, 3000.0f)) << app_.hm.ErrorID << " state " << int{app_.hm.State};
  controller_->run_cycles(kAppTaskClass, 5);
  ASSERT_TRUE(record_valid());
  EXPECT_EQ(static_cast<int32_t>(moviq::get_u32le(app_.record)), 3000);
  std::array<uint8_t, mcENDLESS_RECORD_SIZE> saved{};
  std::memcpy(saved.data(), app_.record, saved.size());

  // Switched off and on; before the program registers the record again,
  // its copy 1 is damaged.
  app_ = App{};
  app_.once = [this] { app_.record[2] ^= 0x5A; };
  controller_->power_cycle();
  list_ = cfgtest::published_list(*controller_);
  ASSERT_NE(list_, nullptr);
  ASSERT_NO_FATAL_FAILURE(axis_ready());
  EXPECT_EQ(app_.axis->homed, 0) << "the drive restarted unhomed";
  ASSERT_NO_FATAL_FAILURE(register_record());
  EXPECT_EQ(std::memcmp(app_.record, saved.data(), saved.size()), 0)
      << "the registration repaired copy 1 from copy 2";
  ASSERT_TRUE(home(app_.hm, 11, 0.0f)) << app_.hm.ErrorID << " state " << int{app_.hm.State};
  EXPECT_EQ(app_.axis->homed, 1);
  EXPECT_EQ(actual(app_.axis), 3000);
  EXPECT_EQ(state(), mc::mcSTATE_STANDSTILL);
}

TEST_F(CellHome, ARecordWithBothCopiesDamagedDoesNotRestore) {
  ASSERT_NO_FATAL_FAILURE(register_record());
  ASSERT_TRUE(home(app_.hm, 1, 3000.0f)) << app_.hm.ErrorID;
  controller_->run_cycles(kAppTaskClass, 5);

  app_ = App{};
  app_.once = [this] {
    app_.record[2] ^= 0x5A;
    app_.record[22] ^= 0x5A;
  };
  controller_->power_cycle();
  list_ = cfgtest::published_list(*controller_);
  ASSERT_NE(list_, nullptr);
  ASSERT_NO_FATAL_FAILURE(axis_ready());
  std::array<uint8_t, mcENDLESS_RECORD_SIZE> damaged{};
  std::memcpy(damaged.data(), app_.record, damaged.size());
  ASSERT_NO_FATAL_FAILURE(register_record());
  EXPECT_FALSE(record_valid());
  EXPECT_FALSE(home(app_.hm, 11, 0.0f));
  EXPECT_EQ(last_error_, mc::mcERR_PERMANENT_VARIABLE);
  EXPECT_EQ(std::memcmp(app_.record, damaged.data(), damaged.size()), 0) << "nothing written";
  EXPECT_EQ(app_.axis->homed, 0);
}

}  // namespace
