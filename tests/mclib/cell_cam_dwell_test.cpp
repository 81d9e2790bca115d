// MC_ZK_CamDwell and MC_ZK_AutoCamDwell in the default cell in complete
// simulation, run by an application program: the first drive's virtual
// axis runs at a constant velocity as master, its real axis follows in the
// cam-dwell pattern. The set positions of both are read every cycle: the
// slave stands, to the drive unit, while the master travels the dwell
// distance between passes, follows a smooth lift profile (selected into a
// slot of the drive) in the passes, and leaves as the exit rule says (at once past ExitPosition, else
// at the end of the pass); with MC_ZK_AutoCamDwell each move advances the
// slave by exactly SlaveDistance.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "cell_fixture.h"
#include "gear_cell.h"
#include "mc_cam_table_select.h"
#include "mc_list.h"
#include "mc_zk_parid.h"
#include "mc_zk_auto_cam_dwell.h"
#include "mc_zk_cam_dwell.h"
#include "moviq/moviq_axis.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units
constexpr float kMasterSpeed = 12000.0f;  // drive units/s

// A lift of 400 over 1000: y = 400 (3 t^2 - 2 t^3), t = x / 1000. Its slope
// is 0 at both ends, so that the slave stops into the dwell and starts out
// of it without a jump in speed.
constexpr const char* kProfileSource =
    "master-period 1000\n"
    "slave-period 400\n"
    "poly 0 0 0.0012 -8e-7 0 0 0 1000\n";

struct Sample {
  int32_t master;  // set positions, drive units
  int32_t slave;
  uint8_t in_cam;  // InCam, or InCompensation
  uint8_t in_dwell;
  uint8_t automat;  // the automat's actual state as the drive sends it
};

struct App : fixtures::GearCellAxes {
  decltype(&MC_ZK_CamDwell) cam_dwell = nullptr;
  decltype(&MC_ZK_AutoCamDwell) auto_dwell = nullptr;
  decltype(&MC_CamTableSelect) select = nullptr;
  decltype(&MC_ZK_WriteParID) write = nullptr;
  MC_CamTableSelect_typ sel{};
  MC_ZK_WriteParID_typ wr{};
  MC_ZK_CamDwell_typ cd{};
  MC_ZK_AutoCamDwell_typ ad{};
  bool use_auto = false;
  bool recording = false;
  std::vector<Sample> samples;

  void init() {
    bind();
    cam_dwell = bind_block<decltype(cam_dwell)>("MC_ZK_CamDwell");
    auto_dwell = bind_block<decltype(auto_dwell)>("MC_ZK_AutoCamDwell");
    select = bind_block<decltype(select)>("MC_CamTableSelect");
    write = bind_block<decltype(write)>("MC_ZK_WriteParID");
  }
  void cyclic() {
    if (slave == nullptr || cam_dwell == nullptr || auto_dwell == nullptr) return;
    drive_axes();
    sel.Master = master;
    sel.Slave = slave;
    select(&sel);
    wr.Axis = slave;
    write(&wr);
    cam_dwell(&cd);
    auto_dwell(&ad);
    if (!reading) return;
    read_positions();
    if (recording) {
      const auto* o = static_cast<const mc::McObj*>(slave->nc_obj->mc_obj);
      const uint8_t state = o->mc_mod->read_image[use_auto ? ad.StateSlotOffset : cd.StateSlotOffset];
      samples.push_back(use_auto ? Sample{master_pos, slave_pos, ad.InCompensation, ad.InDwell, state}
                                 : Sample{master_pos, slave_pos, cd.InCam, cd.InDwell, state});
    }
  }
};

class CellCamDwell : public fixtures::GearCellTest {
 protected:
  void SetUp() override {
    const std::vector<cfgtest::CellEdit> edits = {
        {"project.cfg", "deliverable moviq_mc\n", "deliverable moviq_mc\ncam-profile camS smooth.cam\n"},
        {"smooth.cam", "", kProfileSource}};
    ASSERT_NO_FATAL_FAILURE(boot_gear_cell(cfgtest::complete_sim_store("cam_dwell", kPeriod, edits),
                                           "CamDwell", app_, [this] { app_.init(); },
                                           [this] { app_.cyclic(); }));
    ASSERT_NE(app_.cam_dwell, nullptr);
    ASSERT_NE(app_.auto_dwell, nullptr);
    ASSERT_NO_FATAL_FAILURE(start_master(app_, kMasterSpeed));
  }
  // Selects camS into a slot of the slave's drive: the slot.
  uint8_t select() {
    MC_CamTableSelect_typ& s = app_.sel;
    std::strcpy(s.CamTable, "camS");
    s.Periodic = 1;
    s.Execute = 1;
    EXPECT_TRUE(run_until([&s] { return s.Done != 0 || s.Error != 0; }, 3000000));
    EXPECT_EQ(s.ErrorID, 0);
    const uint8_t id = s.CamTableID;
    s.Execute = 0;
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, 2));
    return id;
  }
  const mc::McObj* obj(const MOVIQAXIS_typ* a) const {
    return static_cast<const mc::McObj*>(a->nc_obj->mc_obj);
  }
  float master_units(int32_t drive) const {
    return static_cast<float>(drive) / static_cast<float>(obj(app_.master)->modulo.factor);
  }
  float slave_units(int32_t drive) const {
    return static_cast<float>(drive) / static_cast<float>(obj(app_.slave)->modulo.factor);
  }
  App app_;
};

// The dwell levels of a recording: the slave's position in each run of
// samples in the dwell, with the master's travel over that run; the slave
// must not move in a run.
struct Dwell {
  int32_t slave;
  int32_t master_travel;
};
std::vector<Dwell> dwells(const std::vector<Sample>& samples) {
  std::vector<Dwell> out;
  size_t i = 0;
  while (i < samples.size()) {
    if (samples[i].in_dwell == 0) {
      ++i;
      continue;
    }
    const size_t first = i;
    while (i < samples.size() && samples[i].in_dwell != 0) {
      EXPECT_EQ(samples[i].slave, samples[first].slave) << "the slave stands in the dwell";
      ++i;
    }
    // The master's travel from the last sample before the run to the
    // first after it covers the dwell.
    const int32_t from = samples[first > 0 ? first - 1 : first].master;
    const int32_t to = samples[i < samples.size() ? i : i - 1].master;
    out.push_back({samples[first].slave, to - from});
  }
  return out;
}

constexpr int32_t kPerCycle = 120;  // the master's travel per application cycle
constexpr int32_t kDwell = 3000;    // master drive units
constexpr int32_t kPass = 4000;     // the cam's (or move's) master distance
constexpr int32_t kRise = 800;      // the slave's advance per pass

class CellCamDwellRun : public CellCamDwell {
 protected:
  // MC_ZK_CamDwell with the lift selected into a slot: a pass over 4000
  // master drive units lifting the slave by 800; the exit position in
  // master drive units.
  MC_ZK_CamDwell_typ& cam(int32_t exit_position) {
    MC_ZK_CamDwell_typ& c = app_.cd;
    c.CamTableID = select();
    c.MasterFactor = 4.0f;
    c.SlaveFactor = 2.0f;
    c.ExitPosition = master_units(exit_position);
    return c;
  }
  // Couples, enters, and runs four passes with their dwells.
  template <class Block>
  void enter_and_run(Block& c, const std::function<void()>& enter = nullptr) {
    c.Master = app_.master;
    c.Slave = app_.slave;
    c.LeadInMasterDistance = master_units(2000);
    c.LeadInSlaveDistance = slave_units(500);
    c.LeadOutMasterDistance = master_units(2000);
    c.LeadOutSlaveDistance = slave_units(300);
    c.DwellDistance = master_units(kDwell);
    c.MasterStartPosition = master_units(app_.master_pos + 6000);
    c.MasterMaxVelocity = master_units(20000);
    c.Enable = 1;
    ASSERT_TRUE(run_until([&c] { return c.Active != 0 || c.Error != 0; }, 3000000)) << int{c.State};
    ASSERT_EQ(c.ErrorID, 0) << "slave error " << app_.slave->err.displayed.error;
    EXPECT_EQ(c.InSync, 0) << "the automat waits for the entry";
    app_.recording = true;
    if (enter) {
      enter();
    } else {
      c.EnterCam = 1;
    }
    ASSERT_TRUE(run_until([this] { return dwells(app_.samples).size() >= 4; }, 5000000));
    ASSERT_EQ(c.ErrorID, 0) << "slave error " << app_.slave->err.displayed.error;
    const std::vector<Dwell> d = dwells(app_.samples);
    for (size_t i = 0; i + 1 < d.size(); ++i) {
      EXPECT_EQ(d[i + 1].slave - d[i].slave, kRise) << "pass " << i;
      EXPECT_GE(d[i].master_travel, kDwell) << "dwell " << i;
      EXPECT_LE(d[i].master_travel, kDwell + 2 * kPerCycle) << "dwell " << i;
    }
  }
  // The master at the start of the next pass (the first cycle in it).
  template <class Block>
  int32_t next_pass(Block& c) {
    EXPECT_TRUE(run_until([&c] { return c.InDwell != 0; }, 3000000));
    EXPECT_TRUE(run_until([&c] { return c.InDwell == 0; }, 3000000));
    return app_.master_pos;
  }
  // The exit requested `at` into a pass: the master's distance into the
  // pass when it ended, and the slave at rest afterwards.
  template <class Block>
  int32_t exit_at(Block& c, int32_t at, const std::function<void()>& exit = nullptr) {
    const int32_t start = next_pass(c);
    EXPECT_TRUE(run_until([&] { return app_.master_pos - start >= at; }, 3000000));
    if (exit) {
      exit();
    } else {
      c.ExitCam = 1;
    }
    EXPECT_TRUE(run_until([this] { return app_.samples.back().automat == 4; }, 3000000));
    const int32_t left = app_.master_pos - start;
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, 150));
    const std::vector<Sample>& s = app_.samples;
    EXPECT_EQ(s.back().slave, s[s.size() - 50].slave) << "the slave at rest";
    EXPECT_EQ(c.Active, 1) << "the automat waits for the next entry";
    EXPECT_EQ(c.InSync, 0);
    return left;
  }
};

// The cam passes with the dwells between them; an exit request past
// ExitPosition leaves the pass at once.
TEST_F(CellCamDwellRun, CamDwellPassesDwellsAndLeavesAtOnce) {
  MC_ZK_CamDwell_typ& c = cam(1000);
  ASSERT_NO_FATAL_FAILURE(enter_and_run(c));
  EXPECT_LE(exit_at(c, 2000), 2000 + 3 * kPerCycle) << "at once";
}

// Before ExitPosition the exit waits for the end of the pass.
TEST_F(CellCamDwellRun, CamDwellLeavesAtTheEndOfThePass) {
  MC_ZK_CamDwell_typ& c = cam(3900);
  ASSERT_NO_FATAL_FAILURE(enter_and_run(c));
  const int32_t left = exit_at(c, 2000);
  EXPECT_GE(left, kPass - 2 * kPerCycle) << "at the end of the pass";
  EXPECT_LE(left, kPass + 3 * kPerCycle);
}

// Entry and exit by the drive's ParIDs turning non-zero: the user
// variables of the slave's drive, written by the application.
TEST_F(CellCamDwellRun, CamDwellEntersAndLeavesByParID) {
  constexpr uint16_t kEnterVariable = 584;  // "Function block: User I4 variable1"
  constexpr uint16_t kExitVariable = 585;   // "Function block: User I4 variable2"
  MC_ZK_CamDwell_typ& c = cam(1000);
  c.EnterCamParID = kEnterVariable;
  c.ExitCamParID = kExitVariable;
  const auto set = [this](uint16_t par_id) {
    static int32_t one = 1;
    app_.wr.ParID = par_id;
    app_.wr.DataAddress = &one;
    app_.wr.DataType = 4;  // DINT
    EXPECT_EQ(run_block(app_.wr), 0);
  };
  ASSERT_NO_FATAL_FAILURE(enter_and_run(c, [&] { set(kEnterVariable); }));
  EXPECT_EQ(c.EnterCam + c.ExitCam, 0);
  const int32_t left = exit_at(c, 2000, [&] { set(kExitVariable); });
  EXPECT_GE(left, 2000);
  EXPECT_LE(left, kPass - 2 * kPerCycle) << "at once, not at the end of the pass";
}

// MC_ZK_AutoCamDwell: each move advances the slave by exactly
// SlaveDistance; the exit leaves the move at once.
TEST_F(CellCamDwellRun, AutoCamDwellMovesBySlaveDistance) {
  app_.use_auto = true;
  MC_ZK_AutoCamDwell_typ& c = app_.ad;
  c.MasterDistance = master_units(kPass);
  c.SlaveDistance = slave_units(kRise);
  ASSERT_NO_FATAL_FAILURE(enter_and_run(c));
  EXPECT_LE(exit_at(c, 2000), 2000 + 3 * kPerCycle) << "at once";
}

}  // namespace
