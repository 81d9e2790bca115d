// Drives on POWERLINK nodes, end to end: the default cell with its second
// simulated drive replaced by two drives on POWERLINK nodes (a one-channel
// and a two-channel drive), each its own device in the virtual controller
// with its own load of the drive firmware behind its boot loader. The
// manager identifies them over the network and brings every module to phase
// 90, entering the drives' type plates into the OS hardware tree, which it
// dumps before and after; an application program powers every axis and
// moves it to a target. On node 4's first axis, whose power stage measures
// its output power, MC_ZK_PowerMeter measures a move.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "mc_basis_move.h"
#include "mc_frame.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_power_meter.h"
#include "power_meter_cell.h"
#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_list.h"
#include "oz/fileio.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kAppTaskClass = 3;  // the cell's 10 ms class
constexpr int32_t kPeriod = 8000000;   // drive units
constexpr const char* kAxes[] = {"gAxis01", "gAxis03", "gAxis41", "gAxis42"};
constexpr size_t kAxisCount = 4;

std::string plk_object(const char* name, const char* node, const char* channel) {
  return std::string("  <NcObject Type=\"ncAXIS\" Name=\"") + name +
         "\" InterfaceType=\"Powerlink\" InterfaceName=\"IF1\" NodeNumber=\"" + node +
         "\" Channel=\"" + channel + "\" InitParameterModule=\"ipax\" PLCopen_ModPos=\"" +
         std::to_string(kPeriod) + ",1\"/>\n";
}

// `node4` adds words to node 4's line.
std::string plk_drives_store(const std::string& name, const std::string& node4 = "") {
  const std::string node2 =
      "  <NcObject Type=\"ncAXIS\" Name=\"gAxis02\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"2\" Channel=\"1\" VantorSimulation=\"STANDARD\" "
      "InitParameterModule=\"ipax\"/>\n"
      "  <NcObject Type=\"ncV_AXIS\" Name=\"gVAxis02\" InterfaceType=\"Powerlink\" "
      "InterfaceName=\"IF1\" NodeNumber=\"2\" Channel=\"1\" VantorSimulation=\"STANDARD\" "
      "InitParameterModule=\"ipvax\"/>\n";
  const std::string axis1 = "Name=\"gAxis01\"";
  return cfgtest::cell_store(
      name,
      {{"project.cfg", "simulation-mark 3", "simulation-mark 0"},
       {"project.cfg", "taskclass 3 cycle 10ms\n",
        "taskclass 3 cycle 10ms\n"
        "powerlink IF1 bus 1 cycle 400us\n"
        "plk-node IF1 3 input 76 output 32 device moviqnode.so vantor 4 hw 2 ncsys 0x5085\n"
        "plk-node IF1 4 input 152 output 64 device moviqnode.so channels 2 vantor 8 hw 3 "
        "ncsys 0x5086 no-ident power-stage 808 power-stages 3 product-code 8123 serial 4567 "
        "card 0 4321 777 card 1 4322 778 motor 0 MT0012345678A0 MOTOR-A motor 1 MT0087654321 "
        "MOTOR-B" + node4 + "\n"},
       {"project.cfg", "deliverable moviqman\n", "deliverable moviqman\ndeliverable moviq_mc\n"},
       {"moviqmap.xml", axis1, axis1 + " PLCopen_ModPos=\"" + std::to_string(kPeriod) + ",1\""},
       // The manager dumps the OS hardware tree before and after it enters
       // the drives' type plates.
       {"moviqmap.xml", "Type=\"ncMANAGER\" Name=\"gMoviqMan\"",
        "Type=\"ncMANAGER\" Name=\"gMoviqMan\" NcManCtrl=\"200000\""},
       {"moviqmap.xml", node2,
        plk_object("gAxis03", "3", "1") + plk_object("gAxis41", "4", "1") +
            plk_object("gAxis42", "4", "2")}});
}

using fixtures::axis_f32;
using fixtures::axis_i32;
using fixtures::find_axis;

struct AxisApp {
  MOVIQAXIS_typ* axis = nullptr;
  MC_Power_typ pwr{};
  MC_MoveAbsolute_typ abs{};
};

struct App {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  std::array<AxisApp, kAxisCount> axes{};
  void init() {
    power = fixtures::bind_block<decltype(power)>("MC_Power");
    move_absolute = fixtures::bind_block<decltype(move_absolute)>("MC_MoveAbsolute");
  }
  void cyclic() {
    if (power == nullptr || move_absolute == nullptr) return;
    for (AxisApp& a : axes) {
      if (a.axis == nullptr) continue;
      a.pwr.Axis = a.abs.Axis = a.axis;
      power(&a.pwr);
      move_absolute(&a.abs);
    }
  }
};

const mc::McObj* obj(const MOVIQAXIS_typ* a) {
  return static_cast<const mc::McObj*>(a->nc_obj->mc_obj);
}

struct CellRun {
  std::string logbook;
  std::vector<float> reached;
};

// Boots the store, brings every axis up, powers them and moves each to
// its own target.
void run_cell(const std::string& store, CellRun* out) {
  App app;
  NcList* list = nullptr;
  std::string error;
  std::unique_ptr<oz::Controller> c = oz::Controller::load_store(store, &error);
  ASSERT_NE(c, nullptr) << error;
  c->add_program(kAppTaskClass, "PlkMove", [&] { app.cyclic(); }, [&] { app.init(); });
  c->boot();
  EXPECT_TRUE(c->init_failures().empty());
  list = cfgtest::published_list(*c);
  ASSERT_NE(list, nullptr);
  // The drives on the network boot through their boot loaders first.
  ASSERT_TRUE(c->run_until([list] { return list->man_state == ncMAN_OPERATING; }, 10000000))
      << c->logbook_text();
  for (size_t i = 0; i < kAxisCount; ++i) {
    app.axes[i].axis = find_axis(list, kAxes[i]);
    ASSERT_NE(app.axes[i].axis, nullptr) << kAxes[i];
  }
  ASSERT_TRUE(c->run_until(
      [&] {
        for (const AxisApp& a : app.axes) {
          if (obj(a.axis)->PLCopenAxisState != mc::mcSTATE_DISABLED) return false;
        }
        return true;
      },
      20000000))
      << c->logbook_text();
  // Every module at phase 90; the POWERLINK drives carry what identified them.
  // Every object of such a drive carries its VANTOR ID and hardware
  // version (bytes 78 and 79, valid at 76) and its NC-system version (10).
  struct Expect {
    uint8_t node;
    uint8_t vantor_id;
    uint8_t hw_version;
    uint16_t nc_sys;
  };
  for (const Expect& e : {Expect{3, 4, 2, 0x5085}, Expect{4, 8, 3, 0x5086}}) {
    const NcModRecord* m = list->first_module;
    while (m != nullptr && m->node != e.node) m = m->next;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->net_phase, ncNET_PHASE_OPERATIONAL) << int{e.node};
    EXPECT_EQ(m->startup.vantor_id, e.vantor_id) << int{e.node};
    // The first channel's drive-to-drive send data: its three send
    // positions in the from-drive frame.
    const NcModCycCfg& cyc = m->cyc_cfg[0];
    EXPECT_EQ(cyc.drv2drv_created, 1) << int{e.node};
    EXPECT_EQ(cyc.drv2drv_length, 24) << int{e.node};
    EXPECT_EQ(cyc.drv2drv_data, reinterpret_cast<const uint8_t*>(&m->frames[0].fr_drv) + 52)
        << int{e.node};
    const NcObjRecord* o = m->first_object;
    for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) {
      const auto* u = static_cast<const uint8_t*>(o->user);
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u[76], 1) << int{e.node} << " object " << i;
      EXPECT_EQ(u[78], e.vantor_id) << int{e.node} << " object " << i;
      EXPECT_EQ(u[79], e.hw_version) << int{e.node} << " object " << i;
      EXPECT_EQ(moviq::get_u16le(u + 10), e.nc_sys) << int{e.node} << " object " << i;
    }
  }
  {
    // Node 4's type plates: its controller board, and the motors of its two
    // channels (three power stages, but no more motors than channels).
    const NcModRecord* m = list->first_module;
    while (m != nullptr && m->node != 4) m = m->next;
    ASSERT_NE(m, nullptr);
    const auto* u = static_cast<const uint8_t*>(m->first_object->user);
    const auto text = [m](uint32_t at) { return std::string(reinterpret_cast<const char*>(m->hw_info + at)); };
    // Product type (the firmware's controller board), power stages, product
    // code and serial number in every object.
    const NcObjRecord* o = m->first_object;
    for (uint32_t i = 0; o != nullptr && i < ncMOD_OBJECTS; ++i, o = o->next) {
      const auto* v = static_cast<const uint8_t*>(o->user);
      EXPECT_EQ(std::vector<uint8_t>(v + 80, v + 82), (std::vector<uint8_t>{129, 3}));
      EXPECT_EQ(moviq::get_u32le(v + 84), 8123u);
      EXPECT_EQ(moviq::get_u32le(v + 88), 4567u);
    }
    EXPECT_EQ(u[76], 1);
    EXPECT_EQ(text(24), "81230004567");
    EXPECT_EQ(text(52 + 20), "43210000777");       // the card in slot 0
    EXPECT_EQ(text(52 + 44 + 20), "43220000778");  // and in slot 1
    EXPECT_FALSE(text(52).empty());
    EXPECT_EQ(text(228), "MOTOR-A");
    EXPECT_EQ(text(228 + 36), "MT0012345678");
    EXPECT_EQ(text(228 + 56), "A0");
    EXPECT_EQ(text(228 + 60), "MOTOR-B");
    EXPECT_EQ(text(228 + 60 + 36), "MT0087654321");
    EXPECT_EQ(text(228 + 120), "");  // no third channel: no third motor asked
  }
  {
    const std::filesystem::path device = oz::file_device_folder("C:");
    const auto read = [&](const char* name) {
      std::ifstream f(device / name);
      return std::string(std::istreambuf_iterator<char>(f), {});
    };
    // The tree before the plates were entered, and after: node 4's drive
    // entry with its attributes in order, its two motors (no third, though
    // the drive has three power stages) and its two cards.
    EXPECT_EQ(read("OzHwTree00.txt"), "hardware tree: 0 nodes\n");
    const std::string after = read("OzHwTree01.txt");
    EXPECT_EQ(after.rfind("hardware tree: 10 nodes\n", 0), 0u) << after;
    for (const char* entry :
         {"  IF1.ST4 product 0x00001FBB\n"
          "    BarCode_String = 81230004567\n"
          "    PluggedOrderNumber = MOVIQ controller b\n"
          "    FirmwareVersion_String = 5.08.6\n",
          "    Serial_Number = 4567\n"
          "    PlugModuleSuppressWarning = 1\n"
          "    IF1.ST4.VANTORdirect1 product 0x00000001\n"
          "      BarCode_String = MT0012345678\n"
          "      PluggedOrderNumber = MOTOR-A\n"
          "      HardwareRevision_String = A0\n"
          "      Serial_Number = 12345678\n"
          "      DgxType = 2\n"
          "    IF1.ST4.VANTORdirect2 product 0x00000001\n"
          "      BarCode_String = MT0087654321\n"
          "      PluggedOrderNumber = MOTOR-B\n"
          "      DgxType = 2\n"
          "    IF1.ST4.VANTORgrid1 product 0x000010E1\n"
          "      BarCode_String = 43210000777\n",
          "    IF1.ST4.VANTORgrid2 product 0x000010E2\n"
          "      BarCode_String = 43220000778\n",
          "  IF1.ST3 product 0x00001F41\n"}) {
      EXPECT_NE(after.find(entry), std::string::npos) << entry << "\n" << after;
    }
    EXPECT_EQ(after.find("VANTORdirect3"), std::string::npos) << after;
  }
  for (AxisApp& a : app.axes) a.pwr.Enable = 1;
  ASSERT_TRUE(c->run_until(
      [&] {
        for (const AxisApp& a : app.axes) {
          if (a.pwr.Status == 0 && a.pwr.Error == 0) return false;
        }
        return true;
      },
      3000000))
      << [&] {
           std::string t;
           for (size_t i = 0; i < kAxisCount; ++i) {
             const AxisApp& a = app.axes[i];
             t += std::string(kAxes[i]) + " busy " + std::to_string(a.pwr.Busy) + " status " +
                  std::to_string(a.pwr.Status) + " state " +
                  std::to_string(obj(a.axis)->PLCopenAxisState) + " ctrl_on " +
                  std::to_string(a.axis->ctrl_on) + "\n";
           }
           return t + c->logbook_text();
         }();
  for (size_t i = 0; i < kAxisCount; ++i) {
    AxisApp& a = app.axes[i];
    ASSERT_EQ(a.pwr.Error, 0) << kAxes[i] << " " << a.pwr.ErrorID;
    const float factor = static_cast<float>(obj(a.axis)->modulo.factor);
    a.abs.Position = 1000.0f * static_cast<float>(i + 1) / factor;
    a.abs.Velocity = 0.25f * axis_f32(a.axis, 376) / factor;
    a.abs.Acceleration = 0.5f * axis_f32(a.axis, 384) / factor;
    a.abs.Deceleration = a.abs.Acceleration;
    a.abs.Execute = 1;
  }
  ASSERT_TRUE(c->run_until(
      [&] {
        for (const AxisApp& a : app.axes) {
          if (a.abs.Done == 0 && a.abs.Error == 0) return false;
        }
        return true;
      },
      5000000));
  for (size_t i = 0; i < kAxisCount; ++i) {
    const AxisApp& a = app.axes[i];
    EXPECT_EQ(a.abs.Error, 0) << kAxes[i] << " " << a.abs.ErrorID;
    const float factor = static_cast<float>(obj(a.axis)->modulo.factor);
    out->reached.push_back(static_cast<float>(axis_i32(a.axis, 1104)) / factor);
    EXPECT_NEAR(out->reached.back(), a.abs.Position, 2.0f / factor) << kAxes[i];
  }
  out->logbook = c->logbook_text();
}

TEST(CellPlkDrives, EveryAxisMovesAndTwoRunsGiveTheSameLogbook) {
  const std::string store = plk_drives_store("plk_drives");
  ASSERT_FALSE(store.empty());
  CellRun first;
  CellRun second;
  ASSERT_NO_FATAL_FAILURE(run_cell(store, &first));
  ASSERT_NO_FATAL_FAILURE(run_cell(store, &second));
  EXPECT_EQ(first.logbook, second.logbook);
  EXPECT_EQ(first.reached, second.reached);
}

// MC_ZK_PowerMeter on node 4's first axis: its line gives the drive a
// hardware identity the block's gate admits (VANTOR ID 8) and a power stage
// that measures its output power (kind 0), and it runs in complete
// simulation. An application program powers
// the axis and moves it while the block measures; the block's result set is
// the one the drive computed for the same period, and its mean active power
// agrees with the period's energies. The modes with drive mode 2 are
// refused by the drive.
class CellPlkPowerMeter : public ::testing::Test {
 protected:
  void SetUp() override {
    // In complete simulation the drive runs its current loop, whose output
    // power the meter integrates.
    const std::string store =
        plk_drives_store("plk_power_meter", " power-stage-kind 0 simulation 2");
    ASSERT_FALSE(store.empty());
    std::string error;
    c_ = oz::Controller::load_store(store, &error);
    ASSERT_NE(c_, nullptr) << error;
    c_->add_program(
        kAppTaskClass, "PlkMeter",
        [this] {
          if (meter_ == nullptr || axis_ == nullptr) return;
          if (once_) {
            auto f = std::move(once_);
            once_ = nullptr;
            f();
          }
          pwr_.Axis = abs_.Axis = pm_.Axis = axis_;
          power_(&pwr_);
          move_absolute_(&abs_);
          meter_(&pm_);
          if (on_cycle_) on_cycle_();
        },
        [this] {
          power_ = fixtures::bind_block<decltype(power_)>("MC_Power");
          move_absolute_ = fixtures::bind_block<decltype(move_absolute_)>("MC_MoveAbsolute");
          meter_ = fixtures::bind_block<decltype(meter_)>("MC_ZK_PowerMeter");
        });
    c_->boot();
    EXPECT_TRUE(c_->init_failures().empty());
    NcList* list = cfgtest::published_list(*c_);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(run_until([list] { return list->man_state == ncMAN_OPERATING; }, 10000000))
        << c_->logbook_text();
    ASSERT_NE(power_, nullptr);
    ASSERT_NE(move_absolute_, nullptr);
    ASSERT_NE(meter_, nullptr);
    axis_ = fixtures::find_axis(list, "gAxis41");
    ASSERT_NE(axis_, nullptr);
    ASSERT_TRUE(run_until([this] { return obj(axis_)->PLCopenAxisState == mc::mcSTATE_DISABLED; },
                          20000000))
        << c_->logbook_text();
    EXPECT_EQ(static_cast<uint8_t>(axis_->hw_kind), 8);
  }

  bool run_until(const std::function<bool()>& done, uint64_t us = 2000000) {
    return c_->run_until(done, us);
  }
  uint32_t drive_value(uint16_t par_id) {
    return fixtures::read_drive_par_id(
        axis_, par_id, [this](std::function<void()> f) { once_ = std::move(f); },
        [this](const std::function<bool()>& done) { return run_until(done); });
  }
  static float f32(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  std::unique_ptr<oz::Controller> c_;
  MOVIQAXIS_typ* axis_ = nullptr;
  void (*power_)(MC_Power_typ*) = nullptr;
  void (*move_absolute_)(MC_MoveAbsolute_typ*) = nullptr;
  decltype(&MC_ZK_PowerMeter) meter_ = nullptr;
  MC_Power_typ pwr_{};
  MC_MoveAbsolute_typ abs_{};
  MC_ZK_PowerMeter_typ pm_{};
  std::function<void()> once_;
  std::function<void()> on_cycle_;
};

TEST_F(CellPlkPowerMeter, TheMeanActivePowerOfAMoveIsTheDrivesOwn) {
  pwr_.Enable = 1;
  ASSERT_TRUE(run_until([this] { return pwr_.Status != 0 || pwr_.Error != 0; }, 3000000))
      << c_->logbook_text();
  ASSERT_EQ(pwr_.Error, 0) << pwr_.ErrorID;

  pm_.Mode = 1;
  pm_.IntervalTime = 200;
  pm_.Enable = 1;
  ASSERT_TRUE(run_until([this] { return pm_.State == mc::mcPMS_MEASURE || pm_.Error != 0; }, 3000000))
      << int{pm_.State};
  ASSERT_EQ(pm_.ErrorID, 0);

  // A move of two seconds at most of the axis's speed.
  const float factor = static_cast<float>(obj(axis_)->modulo.factor);
  abs_.Velocity = 0.9f * fixtures::axis_f32(axis_, 376) / factor;
  abs_.Acceleration = fixtures::axis_f32(axis_, 384) / factor;
  abs_.Deceleration = abs_.Acceleration;
  abs_.Position = 2.0f * abs_.Velocity;
  abs_.Execute = 1;

  // The first set shown while the axis accelerates or runs: the meter is
  // stopped at once, so that the drive keeps that period's figures.
  MC_ZK_PowerMeter_typ shown{};
  on_cycle_ = [this, &shown] {
    if (pm_.Valid != 0 && pm_.CycleCounter >= 2 && abs_.Busy != 0 && shown.Valid == 0) {
      shown = pm_;
      pm_.Enable = 0;
    }
  };
  ASSERT_TRUE(run_until([&] { return shown.Valid != 0 || abs_.Error != 0 || abs_.Done != 0; }, 10000000))
      << c_->logbook_text();
  on_cycle_ = nullptr;
  ASSERT_NE(shown.Valid, 0) << "no period ended during the move; error " << abs_.ErrorID;
  ASSERT_TRUE(run_until([this] { return pm_.Busy == 0; }));
  EXPECT_EQ(pm_.Error, 0) << pm_.ErrorID;

  // The drive's own figures of the same period.
  ASSERT_EQ(drive_value(mcPM_COUNTER) & 0xFFFF, shown.CycleCounter);
  const float mean = f32(drive_value(mcPM_MEAN_ACTIVE));
  EXPECT_NE(mean, 0.0f);  // the moving axis draws power
  // The block shows whole watts, cut towards zero.
  EXPECT_EQ(shown.MeanActivePower, static_cast<int32_t>(mean)) << mean;
  EXPECT_EQ(shown.MinActivePower, static_cast<int32_t>(f32(drive_value(mcPM_MIN_ACTIVE))));
  EXPECT_EQ(shown.MaxActivePower, static_cast<int32_t>(f32(drive_value(mcPM_MAX_ACTIVE))));
  EXPECT_FLOAT_EQ(shown.ConsumedEnergy, f32(drive_value(mcPM_CONSUMED)));
  EXPECT_FLOAT_EQ(shown.ProducedEnergy, f32(drive_value(mcPM_PRODUCED)));
  EXPECT_LE(shown.MinActivePower, shown.MeanActivePower);
  EXPECT_GE(shown.MaxActivePower, shown.MeanActivePower);
  // The drive's mean active power over the period is the net energy the
  // block shows over its cycle time (W = J / s; energy the drive produces
  // counts positive in its mean).
  ASSERT_GT(shown.CycleTime, 0);
  const float from_energy = -shown.Energy * 1000.0f / static_cast<float>(shown.CycleTime);
  EXPECT_NEAR(mean, from_energy, 0.02f * std::fabs(mean)) << shown.Energy;
  EXPECT_EQ(shown.LostCycles, 0);

  // Drive mode 2: the drive on the node takes only 0 and 1.
  fixtures::expect_drive_mode_2_refused(
      &pm_, obj(axis_), [this](const std::function<bool()>& done, uint64_t us) { return run_until(done, us); });
}

}  // namespace
