// couplings: the gear and cam couplings of the default cell. It runs in the
// cell's 10 ms task class: the first drive's virtual axis gVAxis01 runs at a
// constant velocity as master, and the real axis gAxis02 on the second drive
// channel is coupled to it with MC_GearIn, first 2:3 (the slave moves two
// units for every three of the master), then, with a new rising Execute,
// 1:1 on the fly; MC_GearOut ends the coupling and the slave goes on at its
// speed. Then MC_CamTableSelect puts the project's cam profile "camS" (a
// lift of 400 units over 1,000 master units, smooth at both ends) into a cam
// slot of the slave's drive, and MC_CamIn couples the slave to the master
// through it, periodic, relative to where both stand (the slave first moves
// back to its start position, the profile starts a little ahead of the
// master); MC_CamOut ends the coupling and the slave goes on at its speed.
// Then MC_ZK_GearIn couples the moving slave 2:3 again, an Update
// edge changes the ratio to 1:1 while in gear, and Execute FALSE stops the
// slave through the automat's own stop state (CouplingOptions bit 2).
// Last, MC_GearInPos couples the standing slave 2:3 so that it reaches its
// sync position (5000 units ahead of where it stands) in the cycle the
// master passes its own (12,000 units ahead of the master), catching up
// over the master's last 6000 units before it.
//
// Before it switches the slave on, the program sets up the master position
// channel from the master's drive channel to the slave's
// (MC_ZK_InitMasterParIDTransfer; the drive takes its send configuration
// only while its controller is off, and MC_GearIn needs the slave switched
// on, so it finds the channel set up) and cyclic read channels of the
// master's and the slave's set positions (ParIDs 412 and 428), which the
// library copies every cycle into the process variables gVAxis01_trace and
// gAxis02_trace (moviq-vc --trace records them as <axis>_set_pos).
//
// It writes a logbook row when a step is reached and every 250 ms while the
// axes are coupled or the slave stops, and in the cycle the master passes
// MC_GearInPos's master sync position: the step, both axes' PLCopen states
// and set positions (drive units), the outputs of the step's coupling
// block (InGear, or InSync for MC_CamIn and MC_GearInPos; Busy,
// CommandAborted, Error, ErrorID: MC_GearIn up to the gear out, MC_CamIn
// from the cam select to the cam out) and of MC_GearOut (Done, Busy, Error,
// ErrorID), and the number of MC_CamIn's EndOfProfile pulses so far; and
// the sync positions in drive units when MC_GearInPos starts. A block that
// fails ends the program with its ErrorID.
//
// To change the example, change the ratios, the cam's factors, the master's
// speed, the sync distances or the cycles each step holds below.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mc_basis_move.h"
#include "mc_cam_in.h"
#include "mc_cam_table_select.h"
#include "mc_gear_in.h"
#include "mc_gear_in_pos.h"
#include "mc_gear_out.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_gear_in.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_master_transfer.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/pv.h"
#include "program_support.h"

namespace {

using example::bind;
using example::state_name;

// ---- what the example does ----
constexpr float kMasterVelocity = 10000.0f;   // units/s of the master
constexpr float kAcceleration = 100000.0f;    // units/s^2, master and compensation
constexpr int16_t kFirstNumerator = 2;        // slave side
constexpr uint16_t kFirstDenominator = 3;     // master side
constexpr int16_t kSecondNumerator = 1;
constexpr uint16_t kSecondDenominator = 1;
constexpr float kCamMasterScaling = 1.0f;     // one profile pass per 1,000 master units
constexpr float kCamSlaveScaling = 2.0f;      // twice the profile's lift of 400
constexpr float kCamMasterOffset = 3000.0f;   // the profile starts 3,000 units ahead of the master
constexpr uint8_t kCamRelative = 1;           // MC_CamIn's StartMode 1
constexpr uint32_t kCoupledCycles = 100;      // 10 ms cycles each ratio and the cam are held
constexpr uint32_t kAfterGearOutCycles = 50;  // cycles the decoupled slave is watched
constexpr uint32_t kStoppedCycles = 50;       // cycles the stopped slave is watched
// MC_ZK_GearIn's CouplingOptions bit 2: Execute FALSE stops the slave in
// the automat's own stop state.
constexpr uint8_t kStopInAutomat = 0x4;
// MC_GearInPos: the sync positions ahead of the axes, the master's
// distance the slave catches up over, the slave's limits meanwhile.
constexpr int32_t kMasterSyncAhead = 12000;   // master units
constexpr int32_t kSlaveSyncAhead = 5000;     // slave units
constexpr float kMasterStartDistance = 6000.0f;
constexpr float kCatchUpVelocity = 40000.0f;  // slave units/s
constexpr float kCatchUpAcceleration = 400000.0f;
constexpr uint8_t kSyncForward = 4;           // SyncMode 4: the modulo slave moves forward
constexpr uint32_t kRowCycles = 25;           // a logbook row every 250 ms while coupled
// MC_Home's HomingMode 1: the drive's direct homing, at position 0.
constexpr uint8_t kHomingDirect = 1;
// Cycles the set-ups may take: one the drive refuses would never end.
constexpr uint32_t kSetupCycles = 300;

constexpr const char* kMasterName = "gVAxis01";
constexpr const char* kSlaveName = "gAxis02";
constexpr uint16_t kMasterSetPosition = 412;  // a virtual axis's set position
constexpr uint16_t kSlaveSetPosition = 428;   // the position controller's reference
constexpr uint16_t kTypeI32 = 4;
constexpr uint16_t kEveryCycle = 1;  // MC_ZK_InitCyclicRead's Mode 1

constexpr uint16_t kEvent = 10561;  // logbook event "information"
constexpr uint8_t kInformation = 3;
constexpr uint8_t kError = 1;
constexpr uint8_t kAccessLookUp = 0x40;  // ncaccess: the object's user structure only

enum Step : uint8_t {
  kStartUp,     // the slave started up by the library, the channels set up
  kPowerOn,     // master and slave switched on
  kHome,        // the slave homed where it stands
  kMasterRuns,  // the master at its velocity
  kFirstRatio,  // the slave in gear 2:3, held
  kSecondRatio, // the ratio changed to 1:1 on the fly, held
  kGearOut,     // MC_GearOut done, the slave goes on at its speed
  kCamSelect,   // the cam profile in a cam slot of the slave's drive
  kCamIn,       // the slave on the cam, held
  kCamOut,      // MC_CamOut done, the slave goes on at its speed
  kZkFirst,     // MC_ZK_GearIn in gear 2:3, held
  kZkUpdate,    // its Update to 1:1 done and in gear again, held
  kZkStop,      // Execute FALSE: the automat's stop state, the slave stands
  kSync,        // MC_GearInPos in sync, held
  kFinished,
};
constexpr const char* kStepNames[] = {"start-up",   "power on",  "home",     "master runs",
                                      "ratio 2:3",  "ratio 1:1", "gear out", "cam select",
                                      "cam in",     "cam out",   "zk 2:3",   "zk 1:1",
                                      "zk stop",    "sync",      "finished"};
static_assert(sizeof kStepNames / sizeof kStepNames[0] == kFinished + 1);

struct Blocks {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*home)(MC_Home_typ*) = nullptr;
  void (*move_velocity)(MC_MoveVelocity_typ*) = nullptr;
  void (*gear_in)(MC_GearIn_typ*) = nullptr;
  void (*gear_out)(MC_GearOut_typ*) = nullptr;
  void (*cam_select)(MC_CamTableSelect_typ*) = nullptr;
  void (*cam_in)(MC_CamIn_typ*) = nullptr;
  void (*cam_out)(MC_CamOut_typ*) = nullptr;
  void (*zk_gear_in)(MC_ZK_GearIn_typ*) = nullptr;
  void (*gear_in_pos)(MC_GearInPos_typ*) = nullptr;
  void (*transfer)(MC_ZK_InitMasterParIDTransfer_typ*) = nullptr;
  void (*init_read)(MC_ZK_InitCyclicRead_typ*) = nullptr;
};

struct Program {
  Blocks fb;
  MOVIQAXIS_typ* master = nullptr;
  MOVIQAXIS_typ* slave = nullptr;
  MC_Power_typ master_power{};
  MC_Power_typ slave_power{};
  MC_Home_typ home{};
  MC_MoveVelocity_typ velocity{};
  MC_GearIn_typ gear_in{};
  MC_GearOut_typ gear_out{};
  MC_CamTableSelect_typ cam_select{};
  MC_CamIn_typ cam_in{};
  MC_CamOut_typ cam_out{};
  uint8_t cam_table_id = 0;
  uint32_t profile_ends = 0;  // EndOfProfile pulses
  MC_ZK_GearIn_typ zk{};
  MC_GearInPos_typ sync{};
  MC_ZK_InitMasterParIDTransfer_typ channel{};
  MC_ZK_InitCyclicRead_typ read[2] = {};
  int32_t own[2] = {};        // where the set positions go without the process variables
  int32_t* set_pos[2] = {};   // master, slave
  uint8_t step = kStartUp;
  uint32_t cycles_in_step = 0;
  int32_t master_sync = 0;  // MC_GearInPos's sync positions, drive units
  int32_t slave_sync = 0;
  bool passed = false;      // the master passed its sync position
  bool row_now = false;     // a logbook row in this cycle
};

Program g;

bool bind_blocks() {
  return bind("MC_Power", &g.fb.power) && bind("MC_Home", &g.fb.home) &&
         bind("MC_MoveVelocity", &g.fb.move_velocity) && bind("MC_GearIn", &g.fb.gear_in) &&
         bind("MC_GearOut", &g.fb.gear_out) && bind("MC_CamTableSelect", &g.fb.cam_select) &&
         bind("MC_CamIn", &g.fb.cam_in) && bind("MC_CamOut", &g.fb.cam_out) &&
         bind("MC_ZK_GearIn", &g.fb.zk_gear_in) && bind("MC_GearInPos", &g.fb.gear_in_pos) &&
         bind("MC_ZK_InitMasterParIDTransfer", &g.fb.transfer) &&
         bind("MC_ZK_InitCyclicRead", &g.fb.init_read);
}

// The process variable <axis>_trace when the project declares it, else the
// program's own value.
int32_t* trace_value(const char* axis, int32_t* own) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_trace", axis);
  void* address = nullptr;
  uint32_t size = 0;
  if (PVx_access(name, &address, &size, nullptr) == 0 && address != nullptr &&
      size >= sizeof(int32_t)) {
    return static_cast<int32_t*>(address);
  }
  return own;
}

MOVIQAXIS_typ* find_axis(const char* name) {
  uint32_t user = 0;
  if (ncaccess(kAccessLookUp, name, &user) != 0 || user == 0) return nullptr;
  return reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
}

bool find_axes() {
  g.master = find_axis(kMasterName);
  g.slave = find_axis(kSlaveName);
  g.set_pos[0] = trace_value(kMasterName, &g.own[0]);
  g.set_pos[1] = trace_value(kSlaveName, &g.own[1]);
  return g.master != nullptr && g.slave != nullptr;
}

uint16_t axis_state(const MOVIQAXIS_typ* a) {
  const auto* obj = a != nullptr && a->nc_obj != nullptr
                        ? static_cast<const mc::McObj*>(a->nc_obj->mc_obj)
                        : nullptr;
  return obj != nullptr ? obj->PLCopenAxisState : 0;
}

void log_text(uint8_t severity, const char* text) {
  ER_write_string(kEvent, g.step, severity, 0, text);
}

// The outputs of the step's coupling block.
struct Coupled {
  uint8_t in_gear, busy, aborted, error;
  uint16_t id;
};
Coupled coupled() {
  if (g.step >= kSync) {
    const MC_GearInPos_typ& b = g.sync;
    return {b.InSync, b.Busy, b.CommandAborted, b.Error, b.ErrorID};
  }
  if (g.step >= kZkFirst) {
    const MC_ZK_GearIn_typ& b = g.zk;
    return {b.InGear, b.Busy, b.CommandAborted, b.Error, b.ErrorID};
  }
  if (g.step >= kCamSelect) {
    const MC_CamIn_typ& b = g.cam_in;
    return {b.InSync, b.Busy, b.CommandAborted, b.Error, b.ErrorID};
  }
  const MC_GearIn_typ& b = g.gear_in;
  return {b.InGear, b.Busy, b.CommandAborted, b.Error, b.ErrorID};
}

void log_row() {
  const Coupled in = coupled();
  const MC_GearOut_typ& out = g.gear_out;
  char row[ER_TEXT_MAX];
  std::snprintf(row, sizeof row,
                "%-11s %-18s %11ld %-18s %11ld | %u %u %u %u %5u | %u %u %u %5u | %3lu",
                kStepNames[g.step], state_name(axis_state(g.master)), long{*g.set_pos[0]},
                state_name(axis_state(g.slave)), long{*g.set_pos[1]}, unsigned{in.in_gear},
                unsigned{in.busy}, unsigned{in.aborted}, unsigned{in.error},
                unsigned{in.id}, unsigned{out.Done}, unsigned{out.Busy},
                unsigned{out.Error}, unsigned{out.ErrorID},
                static_cast<unsigned long>(g.profile_ends));
  log_text(kInformation, row);
}

// The ErrorID of the first block that failed, 0 when none did.
uint16_t first_error(const char** block) {
  struct Out {
    const char* name;
    uint8_t error;
    uint16_t id;
  };
  const Out outs[] = {{"MC_ZK_InitMasterParIDTransfer", g.channel.Error, g.channel.ErrorID},
                      {"MC_ZK_InitCyclicRead(gVAxis01)", g.read[0].Error, g.read[0].ErrorID},
                      {"MC_ZK_InitCyclicRead(gAxis02)", g.read[1].Error, g.read[1].ErrorID},
                      {"MC_Power(gVAxis01)", g.master_power.Error, g.master_power.ErrorID},
                      {"MC_Power(gAxis02)", g.slave_power.Error, g.slave_power.ErrorID},
                      {"MC_Home", g.home.Error, g.home.ErrorID},
                      {"MC_MoveVelocity", g.velocity.Error, g.velocity.ErrorID},
                      {"MC_GearIn", g.gear_in.Error, g.gear_in.ErrorID},
                      {"MC_GearOut", g.gear_out.Error, g.gear_out.ErrorID},
                      {"MC_CamTableSelect", g.cam_select.Error, g.cam_select.ErrorID},
                      {"MC_CamIn", g.cam_in.Error, g.cam_in.ErrorID},
                      {"MC_CamOut", g.cam_out.Error, g.cam_out.ErrorID},
                      {"MC_ZK_GearIn", g.zk.Error, g.zk.ErrorID},
                      {"MC_GearInPos", g.sync.Error, g.sync.ErrorID}};
  for (const Out& o : outs) {
    if (o.error != 0) {
      *block = o.name;
      return o.id;
    }
  }
  return 0;
}

// Sets the inputs of this step; true when the step's goal is reached.
bool run_step() {
  MC_GearIn_typ& in = g.gear_in;
  switch (g.step) {
    case kStartUp: {
      // The slave starts Disabled, the virtual master at Standstill.
      if (axis_state(g.slave) != 256 || axis_state(g.master) == 0) {
        g.cycles_in_step = 0;  // the set-ups' time starts with the axes'
        return false;
      }
      g.channel.Execute = 1;
      const uint16_t ids[2] = {kMasterSetPosition, kSlaveSetPosition};
      for (int i = 0; i < 2; ++i) {
        MC_ZK_InitCyclicRead_typ& r = g.read[i];
        r.ParID = ids[i];
        r.DataType = kTypeI32;
        r.Mode = kEveryCycle;
        r.DataAddress = g.set_pos[i];
        r.Execute = 1;
      }
      return g.channel.Done != 0 && g.read[0].Done != 0 && g.read[1].Done != 0;
    }
    case kPowerOn:
      g.master_power.Enable = g.slave_power.Enable = 1;
      return g.master_power.Status != 0 && g.slave_power.Status != 0;
    case kHome:
      g.home.HomingMode = kHomingDirect;
      g.home.Position = 0.0f;
      g.home.Execute = 1;
      return g.home.Done != 0 && g.slave->homed == 1;
    case kMasterRuns:
      g.home.Execute = 0;
      g.velocity.Velocity = kMasterVelocity;
      g.velocity.Acceleration = g.velocity.Deceleration = kAcceleration;
      g.velocity.Execute = 1;
      return g.velocity.InVelocity != 0;
    case kFirstRatio:
      in.RatioNumerator = kFirstNumerator;
      in.RatioDenominator = kFirstDenominator;
      in.Acceleration = kAcceleration;
      in.Execute = 1;
      if (in.InGear == 0) g.cycles_in_step = 0;
      return g.cycles_in_step >= kCoupledCycles;
    case kSecondRatio:
      // A new rising Execute with the new ratio.
      in.Execute = g.cycles_in_step > 0 ? 1 : 0;
      in.RatioNumerator = kSecondNumerator;
      in.RatioDenominator = kSecondDenominator;
      if (g.cycles_in_step > 1 && in.InGear == 0) g.cycles_in_step = 1;
      return g.cycles_in_step >= kCoupledCycles;
    case kGearOut:
      g.gear_out.Execute = 1;
      if (g.gear_out.Done == 0) g.cycles_in_step = 0;
      return g.cycles_in_step >= kAfterGearOutCycles;
    case kCamSelect:
      in.Execute = 0;
      g.gear_out.Execute = 0;
      std::snprintf(g.cam_select.CamTable, sizeof g.cam_select.CamTable, "%s", "camS");
      g.cam_select.Periodic = 1;
      g.cam_select.Execute = 1;
      if (g.cam_select.Done == 0) return false;
      g.cam_table_id = g.cam_select.CamTableID;  // 0 again once Execute falls
      return true;
    case kCamIn: {
      g.cam_select.Execute = 0;
      MC_CamIn_typ& c = g.cam_in;
      c.MasterOffset = kCamMasterOffset;
      c.MasterScaling = kCamMasterScaling;
      c.SlaveScaling = kCamSlaveScaling;
      c.StartMode = kCamRelative;
      c.CamTableID = g.cam_table_id;
      c.Execute = 1;
      if (c.InSync == 0) g.cycles_in_step = 0;
      return g.cycles_in_step >= kCoupledCycles;
    }
    case kCamOut:
      g.cam_out.Execute = 1;
      if (g.cam_out.Done == 0) g.cycles_in_step = 0;
      return g.cycles_in_step >= kAfterGearOutCycles;
    case kZkFirst: {
      // The slave, moving on from the cam, coupled again by the maker's gear
      // coupling.
      MC_ZK_GearIn_typ& z = g.zk;
      g.cam_in.Execute = 0;
      g.cam_out.Execute = 0;
      z.RatioNumerator = kFirstNumerator;
      z.RatioDenominator = kFirstDenominator;
      z.Acceleration = z.Deceleration = kAcceleration;
      z.CouplingOptions = kStopInAutomat;
      z.Execute = 1;
      if (z.InGear == 0) g.cycles_in_step = 0;
      return g.cycles_in_step >= kCoupledCycles;
    }
    case kZkUpdate: {
      // The new ratio by an Update edge; held once in gear again.
      MC_ZK_GearIn_typ& z = g.zk;
      z.RatioNumerator = kSecondNumerator;
      z.RatioDenominator = kSecondDenominator;
      z.Update = 1;
      if (z.UpdateDone == 0 || z.InGear == 0) g.cycles_in_step = 0;
      return g.cycles_in_step >= kCoupledCycles;
    }
    case kZkStop:
      g.zk.Update = 0;
      g.zk.Execute = 0;
      if (g.zk.Busy != 0 || axis_state(g.slave) != 512) g.cycles_in_step = 0;
      return g.cycles_in_step >= kStoppedCycles;
    case kSync: {
      MC_GearInPos_typ& s = g.sync;
      if (s.Execute == 0) {
        // The sync positions ahead of where the axes are now.
        g.master_sync = *g.set_pos[0] + kMasterSyncAhead;
        g.slave_sync = *g.set_pos[1] + kSlaveSyncAhead;
        s.RatioNumerator = kFirstNumerator;
        s.RatioDenominator = kFirstDenominator;
        s.MasterSyncPosition = static_cast<float>(g.master_sync);
        s.SlaveSyncPosition = static_cast<float>(g.slave_sync);
        s.SyncMode = kSyncForward;
        s.MasterStartDistance = kMasterStartDistance;
        s.Velocity = kCatchUpVelocity;
        s.Acceleration = kCatchUpAcceleration;
        s.Execute = 1;
        char text[ER_TEXT_MAX];
        std::snprintf(text, sizeof text, "couplings: sync at master %ld slave %ld",
                      long{g.master_sync}, long{g.slave_sync});
        log_text(kInformation, text);
      }
      // A row in the cycle the master passes its sync position.
      if (!g.passed && static_cast<int32_t>(static_cast<uint32_t>(*g.set_pos[0]) -
                                            static_cast<uint32_t>(g.master_sync)) >= 0) {
        g.passed = g.row_now = true;
      }
      if (s.InSync == 0) g.cycles_in_step = 0;
      return g.cycles_in_step >= kCoupledCycles;
    }
    default:
      return false;
  }
}

void call_blocks() {
  g.channel.Master = g.master;
  g.channel.Slave = g.slave;
  g.fb.transfer(&g.channel);
  g.read[0].Axis = g.master;
  g.read[1].Axis = g.slave;
  for (MC_ZK_InitCyclicRead_typ& r : g.read) g.fb.init_read(&r);
  g.master_power.Axis = g.velocity.Axis = g.master;
  g.slave_power.Axis = g.home.Axis = g.slave;
  g.fb.power(&g.master_power);
  g.fb.power(&g.slave_power);
  g.fb.home(&g.home);
  g.fb.move_velocity(&g.velocity);
  g.gear_in.Master = g.master;
  g.gear_in.Slave = g.gear_out.Slave = g.slave;
  g.fb.gear_in(&g.gear_in);
  g.fb.gear_out(&g.gear_out);
  g.cam_select.Master = g.cam_in.Master = g.master;
  g.cam_select.Slave = g.cam_in.Slave = g.cam_out.Slave = g.slave;
  g.fb.cam_select(&g.cam_select);
  g.fb.cam_in(&g.cam_in);
  g.fb.cam_out(&g.cam_out);
  if (g.cam_in.EndOfProfile != 0) ++g.profile_ends;
  g.zk.Master = g.sync.Master = g.master;
  g.zk.Slave = g.sync.Slave = g.slave;
  g.fb.zk_gear_in(&g.zk);
  g.fb.gear_in_pos(&g.sync);
}

}  // namespace

extern "C" void moviq_program_init(void) {
  g = Program{};
  log_text(kInformation, "couplings: started");
  char header[ER_TEXT_MAX];
  std::snprintf(header, sizeof header, "%-11s %-18s %11s %-18s %11s | %s | %s | %s", "step",
                "gVAxis01 state", "set pos", "gAxis02 state", "set pos",
                "coupling InGear/InSync Busy Aborted Error ID", "GearOut Done Busy Error ID",
                "Ends");
  log_text(kInformation, header);
}

extern "C" void moviq_program_cyclic(void) {
  if (g.step == kFinished) return;
  if (g.fb.init_read == nullptr && !bind_blocks()) return;  // the last one bound
  if (g.slave == nullptr && !find_axes()) return;
  const uint8_t step = g.step;
  const bool goal = run_step();
  call_blocks();
  ++g.cycles_in_step;
  const char* block = nullptr;
  if (const uint16_t error_id = first_error(&block); error_id != 0) {
    log_row();
    char text[ER_TEXT_MAX];
    std::snprintf(text, sizeof text, "couplings: %s failed with ErrorID %u in step %s", block,
                  unsigned{error_id}, kStepNames[g.step]);
    log_text(kError, text);
    g.step = kFinished;
    return;
  }
  if (!goal && g.step <= kHome && g.cycles_in_step > kSetupCycles) {
    log_row();
    log_text(kError, "couplings: the step did not end in 3 s");
    g.step = kFinished;
    return;
  }
  if (goal) {
    log_row();
    ++g.step;
    g.cycles_in_step = 0;
    if (g.step == kFinished) log_text(kInformation, "couplings: finished");
  } else if (g.row_now || (step >= kFirstRatio && g.cycles_in_step % kRowCycles == 0)) {
    log_row();
  }
  g.row_now = false;
}
