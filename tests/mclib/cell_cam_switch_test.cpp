// The digital cam switches in the default cell in complete simulation: the
// first drive's virtual axis runs at a constant velocity as master, and a
// cam switch on the second drive (moved to channel 2 of node 1, so that it
// reads the first drive's frames) switches that drive's digital output
// over the master position channel. The program reads, every cycle, the
// master position as the second drive receives it (ParID 542) and the
// output word of its digital-I/O block: the output goes on and off where
// the master passes the programmed positions, the on edge earlier by the
// on-delay times the master speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cell_app.h"
#include "cell_fixture.h"
#include "library_cell.h"
#include "mc_basis_move.h"
#include "mc_digital_cam_switch.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_digital_cam_switch.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"

namespace {

using fixtures::bind_block;

constexpr int32_t kPeriod = 8000000;  // drive units of the first axis
constexpr uint16_t kTypeI32 = 4;
constexpr uint16_t kReceivedMaster = 542;
constexpr uint16_t kDioOutputs1 = 5641;  // output word of digital-I/O block 1
constexpr int8_t kHwKindSlot1 = 9;       // digital I/O on slot 1
constexpr uint8_t kChannel = 5;          // bit 4 of the output word
constexpr float kMasterSpeed = 12000.0f;  // units/s
constexpr float kInterval = 20000.0f;     // units
constexpr float kFirstOn = 6000.0f;
constexpr float kLastOn = 10000.0f;
constexpr uint32_t kOnDelayMs = 100;
constexpr double kDriveCycle = 0.0004;  // s

struct Sample {
  int32_t master;  // as the second drive receives it
  bool on;
};

struct App {
  MOVIQAXIS_typ* master = nullptr;
  MOVIQAXIS_typ* slave = nullptr;
  decltype(&MC_Power) power = nullptr;
  decltype(&MC_MoveVelocity) move_velocity = nullptr;
  decltype(&MC_DigitalCamSwitch) cam_switch = nullptr;
  decltype(&MC_ZK_DigitalCamSwitch) zk_cam_switch = nullptr;
  decltype(&MC_ZK_InitCyclicRead) init_read = nullptr;
  MC_Power_typ vpwr{};
  MC_MoveVelocity_typ vel{};
  MC_DigitalCamSwitch_typ dcs{};
  MC_ZK_DigitalCamSwitch_typ zk{};
  MC_ZK_InitCyclicRead_typ read[2]{};
  bool reading = false;
  int32_t master_pos = 0;
  uint32_t outputs = 0;
  bool recording = false;
  bool track_on_seen = false;  // the maker's switch showed its track on
  std::vector<Sample> samples;

  void init() {
    power = bind_block<decltype(power)>("MC_Power");
    move_velocity = bind_block<decltype(move_velocity)>("MC_MoveVelocity");
    cam_switch = bind_block<decltype(cam_switch)>("MC_DigitalCamSwitch");
    zk_cam_switch = bind_block<decltype(zk_cam_switch)>("MC_ZK_DigitalCamSwitch");
    init_read = bind_block<decltype(init_read)>("MC_ZK_InitCyclicRead");
  }
  void cyclic() {
    if (slave == nullptr || cam_switch == nullptr) return;
    vpwr.Axis = vel.Axis = master;
    power(&vpwr);
    move_velocity(&vel);
    cam_switch(&dcs);
    zk_cam_switch(&zk);
    if (zk.TrackState != 0) track_on_seen = true;
    if (!reading) return;
    void* targets[2] = {&master_pos, &outputs};
    const uint16_t ids[2] = {kReceivedMaster, kDioOutputs1};
    const uint16_t types[2] = {kTypeI32, 0xFFFF};
    for (int i = 0; i < 2; ++i) {
      MC_ZK_InitCyclicRead_typ& r = read[i];
      r.Axis = slave;
      r.ParID = ids[i];
      r.DataAddress = targets[i];
      r.DataType = types[i];
      r.Mode = 1;  // every cycle
      r.Execute = 1;
      init_read(&r);
    }
    if (recording) samples.push_back({master_pos, (outputs & (1u << (kChannel - 1))) != 0});
  }
};

class CellCamSwitch : public fixtures::LibraryCellTest {
 protected:
  void boot() {
    const std::vector<cfgtest::CellEdit> edits = {
        {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""},
        {"moviqmap.xml", "NodeNumber=\"2\" Channel=\"1\"", "NodeNumber=\"1\" Channel=\"2\""}};
    ASSERT_NO_FATAL_FAILURE(boot_cell_store(cfgtest::complete_sim_store("cam_switch", kPeriod, edits),
                                            "CamSwitch", [this] { app_.init(); },
                                            [this] { app_.cyclic(); }));
    ASSERT_NE(app_.cam_switch, nullptr);
    ASSERT_NE(app_.zk_cam_switch, nullptr);
    uint32_t user = 0;
    ASSERT_EQ(ncaccess(0x40, "gVAxis01", &user), 0);
    app_.master = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
    app_.slave = disabled_axis("gAxis02");
    ASSERT_NE(app_.slave, nullptr);
    app_.slave->hw_kind = kHwKindSlot1;
    factor_ = static_cast<const mc::McObj*>(app_.master->nc_obj->mc_obj)->modulo.factor;
  }
  void start_master() {
    app_.reading = true;
    ASSERT_NO_FATAL_FAILURE(await_cyclic_reads(app_.read));
    ASSERT_NO_FATAL_FAILURE(power_on(app_.vpwr));
    app_.vel.Velocity = kMasterSpeed;
    app_.vel.Acceleration = app_.vel.Deceleration = 100000.0f;
    app_.vel.Execute = 1;
    ASSERT_TRUE(run_until([this] { return app_.vel.InVelocity != 0 || app_.vel.Error != 0; }));
    ASSERT_EQ(app_.vel.ErrorID, 0);
  }
  // Records `intervals` intervals of master travel.
  std::vector<Sample> record(float intervals = 1.5f) {
    app_.samples.clear();
    app_.recording = true;
    const uint32_t cycles = static_cast<uint32_t>(intervals * kInterval / kMasterSpeed * 100.0f);
    EXPECT_TRUE(controller_->run_cycles(kAppTaskClass, cycles));
    app_.recording = false;
    return app_.samples;
  }
  // Each edge lies between the master positions of the samples around it
  // (within one drive cycle of travel), at the expected position in the
  // interval.
  void expect_edges(const std::vector<Sample>& s, double on_at, double off_at) {
    const double interval = static_cast<double>(kInterval) * factor_;
    const double travel = kMasterSpeed * factor_ * kDriveCycle;
    int ons = 0;
    int offs = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i].on == s[i - 1].on) continue;
      const double expected = (s[i].on ? on_at : off_at) * factor_;
      const double before = std::fmod(static_cast<double>(s[i - 1].master), interval);
      double after = std::fmod(static_cast<double>(s[i].master), interval);
      if (after < before) after += interval;
      EXPECT_GE(expected, before - travel) << (s[i].on ? "on" : "off") << " edge at sample " << i;
      EXPECT_LE(expected, after + travel) << (s[i].on ? "on" : "off") << " edge at sample " << i;
      (s[i].on ? ons : offs)++;
    }
    EXPECT_GE(ons, 1);
    EXPECT_GE(offs, 1);
  }

  // The master runs: the output goes on before the first-on position by the
  // on-delay's travel and off at the last-on position.
  void expect_switching() {
    ASSERT_NO_FATAL_FAILURE(start_master());
    const std::vector<Sample> s = record();
    const double lead = kMasterSpeed * kOnDelayMs / 1000.0;  // user units
    expect_edges(s, kFirstOn - lead, kLastOn);
  }
  void expect_output_off() {
    ASSERT_TRUE(controller_->run_cycles(kAppTaskClass, 5));
    EXPECT_EQ(app_.outputs & (1u << (kChannel - 1)), 0u);
  }

  App app_;
  uint32_t factor_ = 1;
};

TEST_F(CellCamSwitch, TheOutputOfTheSecondDriveFollowsTheMasterOfTheFirst) {
  ASSERT_NO_FATAL_FAILURE(boot());
  MC_DigitalCamSwitch_typ& d = app_.dcs;
  d.Axis = app_.master;
  d.Outputs = {app_.slave, 1, kChannel, {}};
  d.Switches.Period = kInterval;
  d.Switches.FirstOnPosition[0] = kFirstOn;
  d.Switches.LastOnPosition[0] = kLastOn;
  d.TrackOptions.OnCompensation = kOnDelayMs;
  d.EnableMask = 1;
  d.Enable = 1;
  ASSERT_TRUE(run_until([&d] { return d.InOperation != 0 || d.Error != 0; }, 3000000));
  ASSERT_EQ(d.ErrorID, 0) << "slave error " << app_.slave->err.displayed.error;
  ASSERT_NO_FATAL_FAILURE(expect_switching());
  // New positions go into the next record, which the drive takes at the
  // next interval boundary: the handshake follows the drive's active record.
  d.Switches.FirstOnPosition[0] = 12000.0f;
  d.Switches.LastOnPosition[0] = 14000.0f;
  d.UpdateSwitches = 1;
  ASSERT_TRUE(run_until([&d] { return d.SwitchesUpdated != 0 || d.Error != 0; }, 3000000));
  EXPECT_EQ(d.ErrorID, 0);
  d.UpdateSwitches = 0;
  d.Enable = 0;
  ASSERT_TRUE(run_until([&d] { return d.Busy == 0; }, 3000000));
  EXPECT_EQ(d.Error, 0);
  ASSERT_NO_FATAL_FAILURE(expect_output_off());
}

TEST_F(CellCamSwitch, TheMakersSwitchOnTheSecondDriveFollowsTheMasterOfTheFirst) {
  ASSERT_NO_FATAL_FAILURE(boot());
  MC_ZK_DigitalCamSwitch_typ& z = app_.zk;
  z.Master = app_.master;
  z.Slave = app_.slave;
  z.Module = 1;
  z.Channel = kChannel;
  z.Period = kInterval;
  z.Records[0].FirstOnPosition[0] = kFirstOn;
  z.Records[0].LastOnPosition[0] = kLastOn;
  z.OnCompensation = static_cast<float>(kOnDelayMs) / 1000.0f;
  z.EnableOutput = 1;
  z.ReadTrackState = 1;
  z.Enable = 1;
  ASSERT_TRUE(run_until([&z] { return z.Valid != 0 || z.Error != 0; }, 3000000));
  ASSERT_EQ(z.ErrorID, 0) << "slave error " << app_.slave->err.displayed.error;
  ASSERT_NO_FATAL_FAILURE(expect_switching());
  EXPECT_TRUE(app_.track_on_seen) << "the packed switch states read back";

  // Record 1 loaded with other positions and selected: the old record
  // switches up to the next interval boundary, the new one from there on.
  constexpr float kNewFirst = 12000.0f;
  constexpr float kNewLast = 14000.0f;
  z.Records[1].FirstOnPosition[0] = kNewFirst;
  z.Records[1].LastOnPosition[0] = kNewLast;
  z.RecordIndex = 1;
  z.LoadRecord = 1;
  ASSERT_TRUE(run_until([&z] { return z.RecordLoaded != 0 || z.Error != 0; }));
  ASSERT_EQ(z.ErrorID, 0);
  z.SelectRecord = 1;
  ASSERT_TRUE(run_until([&z] { return z.RecordSelected != 0 || z.Error != 0; }));
  ASSERT_EQ(z.ErrorID, 0);
  const std::vector<Sample> s = record(2.2f);
  const double interval = static_cast<double>(kInterval) * factor_;
  size_t boundary = 1;
  while (boundary < s.size() &&
         std::fmod(s[boundary].master, interval) >= std::fmod(s[boundary - 1].master, interval)) {
    ++boundary;
  }
  ASSERT_LT(boundary, s.size());
  const std::vector<Sample> before(s.begin(), s.begin() + static_cast<long>(boundary));
  const std::vector<Sample> after(s.begin() + static_cast<long>(boundary - 1), s.end());
  const double lead = kMasterSpeed * kOnDelayMs / 1000.0;
  for (size_t i = 1; i < before.size(); ++i) {
    if (before[i].on == before[i - 1].on) continue;
    const double at = std::fmod(before[i].master, interval);
    EXPECT_TRUE(std::fabs(at - (before[i].on ? kFirstOn - lead : kLastOn) * factor_) <
                kMasterSpeed * factor_ * 0.02)
        << "an edge of record 0 before the boundary at " << at;
  }
  expect_edges(after, kNewFirst - lead, kNewLast);
  EXPECT_EQ(z.ActiveRecord, 1);
  z.LoadRecord = z.SelectRecord = 0;

  z.Enable = 0;
  ASSERT_TRUE(run_until([&z] { return z.Busy == 0; }, 3000000));
  EXPECT_EQ(z.Error, 0);
  ASSERT_NO_FATAL_FAILURE(expect_output_off());
}

}  // namespace
