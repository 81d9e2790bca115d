// cam_coupling: a program of the default cell that couples the first
// drive's real axis (the slave) to the same drive's virtual axis (the
// master) through the drive's cam automat, one step after the other:
//
// - it computes a cam profile in its own memory from three sections over
//   one master period (MC_ZK_CalcCamFromSections: a rise, a dwell and a
//   return, each a modified sine or a straight line) and downloads it into
//   a cam data slot of the drive (MC_ZK_DownloadCamProfileData);
// - it powers and homes both axes and programs the automat of the slave
//   from its CamAutConfig with MC_ZK_AutControl: state 0 waits for the
//   master's interval start (ncS_START), state 1 is the cam, entered through
//   a compensation gear (mode 30) and entered again that way each time its
//   repetition count runs out (ncCOUNT); Signal1 leads at the end of a cam
//   through a speed compensation (mode 36) into state 2, the linear cam,
//   which at its end leads into state 3, the same linear cam entered
//   without a compensation;
// - it moves the master at a velocity (MC_MoveVelocity), starts the
//   automat, sets Signal1 after the cams, lets the slave run on the linear
//   cam, stops the automat (the block halts the slave), halts the master,
//   disables the block and powers both axes off.
//
// Before it powers the axes it sets up cyclic read channels of the slave:
// the five values of the axis trace (set position, set speed, set and
// actual q-current, lag error, see example::TraceValues) once per rotation
// into <slave>_trace, and the automat's set position and relative master
// distance in every record, so that both arrive from the same drive cycle,
// and its slave offset once per rotation. The process variable <slave>_camaut (CamTraceValues,
// when the project declares it; moviq-vc's --trace records it) gets them
// every cycle with the master position and the automat's actual state and
// cam type from MC_ZK_AutControl; the process variable cam_profile (when
// declared) holds the computed profile, so that the trace can be checked
// against it. Inside a cam state the automat's set position is the slave
// offset plus the profile value at the relative master distance.
//
// Each time a step is reached it writes one logbook row: the step, the
// slave's PLCopen state, the master position, the automat's set position,
// the slave's actual position, the automat's state and cam type, the
// relative master distance, the largest lag error so far and the axis's
// lag stop limit. A block that fails ends the program with its ErrorID.
//
// To change the example, change the profile, the states and the master
// velocity below (the cell's axes count one drive unit per unit).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mc_basis_move.h"
#include "mc_camaut.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_autcontrol.h"
#include "mc_zk_cam_calc.h"
#include "mc_zk_cam_download.h"
#include "mc_zk_cyclic.h"
#include "moviq/cam_poly_data.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/pv.h"
#include "program_support.h"

namespace {

using example::bind;
using example::kLogError;
using example::kLogInformation;
using example::kTypeF32;
using example::kTypeI32;
using example::ReadChannel;
using example::state_name;
using example::TraceValues;

// What the program writes into <slave>_camaut every cycle (20 bytes, little
// endian): the layout moviq-vc's --trace records.
struct CamTraceValues {
  int32_t master_pos;  // the master's actual position, drive units
  int32_t aut_set_pos; // the automat's set position (ParID 771), drive units
  int32_t slave_off;   // the automat's slave offset (ParID 620), drive units
  float rel_master;    // the relative master distance in the state (ParID 1075)
  uint8_t state;       // ActualStateIndex of MC_ZK_AutControl
  uint8_t cam_type;    // ActualCamType: 0 cam, 1 compensation gear
  uint8_t reserved[2];
};
static_assert(sizeof(CamTraceValues) == 20);
static_assert(offsetof(CamTraceValues, rel_master) == 12);
static_assert(offsetof(CamTraceValues, state) == 16);

// ---- what the example does ----
// The profile over one master period of 8000 units: a rise by 3000 units
// in the first 3200, a dwell to 4800, the return to 0 by 8000.
constexpr float kMasterPeriod = 8000.0f;
constexpr float kRiseEnd = 3200.0f;
constexpr float kDwellEnd = 4800.0f;
constexpr float kLift = 3000.0f;
constexpr uint16_t kCamSlot = 1;  // the drive's cam data slot
// The master (the virtual axis allows 10,000 units/s): one cam per second.
constexpr float kMasterVelocity = 8000.0f;   // units/s
constexpr float kMasterAccel = 40000.0f;     // units/s^2, also its deceleration
constexpr float kSlaveDecel = 200000.0f;     // units/s^2, the block's halts
// The compensation gear into the cam: the slave moves 1000 units while the
// master moves 2000.
constexpr float kEntryMaster = 2000.0f;
constexpr float kEntrySlave = 1000.0f;
constexpr uint16_t kRepeats = 2;  // cams between two entries through the gear
constexpr uint16_t kLinearCam = 0xFFFF;
// The linear state: the slave at half the master's speed (slave/master
// factors), reached through a speed compensation.
constexpr int32_t kLinearMaster = 2000;
constexpr int32_t kLinearSlave = 1000;
constexpr uint8_t kCompGear = 30;
constexpr uint8_t kSpeedComp = 36;
// Event types and attributes of the automat.
constexpr uint8_t kEventStart = 10;    // ncS_START: the master's interval start
constexpr uint8_t kEventCount = 11;    // ncCOUNT: the repetition count ran out
constexpr uint8_t kEventSignal1 = 91;  // ncSIGNAL1
constexpr uint8_t kEventEndOfState = 12;  // ncST_END
constexpr uint8_t kAtEndOfState = 12;  // the transition waits for the state's end
constexpr uint8_t kHomingDirect = 1;
constexpr uint32_t kCamsBeforeSignal = 2;  // entries through the gear before Signal1
constexpr uint32_t kLinearCycles = 100;   // cycles on the linear cam (10 ms each)
constexpr uint32_t kReadSetupCycles = 200;

constexpr const char* kSlaveName = "gAxis01";
constexpr const char* kMasterName = "gVAxis01";

constexpr ReadChannel kReads[] = {{113, kTypeI32, offsetof(TraceValues, set_pos)},
                                  {114, kTypeF32, offsetof(TraceValues, set_vel)},
                                  {213, kTypeF32, offsetof(TraceValues, set_iq)},
                                  {214, kTypeF32, offsetof(TraceValues, act_iq)},
                                  {112, kTypeF32, offsetof(TraceValues, lag)}};
constexpr size_t kReadCount = sizeof kReads / sizeof kReads[0];
// The automat's values: its set position and the relative master distance
// in every record (MC_ZK_InitCyclicRead's Mode 1), so that both arrive from
// the same drive cycle; the slave offset, which changes only where a
// section begins, once per rotation (the read telegram has no room for it
// in every record besides the library's own values).
struct AutRead {
  uint16_t par_id;
  uint16_t type;
  uint16_t mode;
  size_t offset;  // in CamTraceValues
};
constexpr uint16_t kEveryRecord = 1;
constexpr AutRead kAutReads[] = {
    {771, kTypeI32, kEveryRecord, offsetof(CamTraceValues, aut_set_pos)},
    {1075, kTypeF32, kEveryRecord, offsetof(CamTraceValues, rel_master)},
    {620, kTypeI32, example::kOncePerRotation, offsetof(CamTraceValues, slave_off)}};
constexpr size_t kAutReadCount = sizeof kAutReads / sizeof kAutReads[0];

enum Step : uint8_t {
  kStartUp,   // both axes started up by the library, the read channels set up
  kCompute,   // the profile computed in the program's memory
  kPowerOn,   // both controllers on
  kHome,      // both axes homed at 0
  kDownload,  // the profile in the drive's cam data slot
  kEnable,    // MC_ZK_AutControl Valid
  kProgram,   // the automat programmed: InitDone
  kMaster,    // the master at its velocity
  kStart,     // the automat started: the slave in SynchronizedMotion, state 0
  kCams,      // the cams, entered through the gear more than once
  kLinear,    // after Signal1: the slave on the linear cam (state 3)
  kStop,      // the automat stopped, the slave halted: Standstill
  kHalt,      // the master halted
  kDisable,   // MC_ZK_AutControl disabled
  kPowerOff,  // both controllers off
  kFinished,
};

constexpr const char* kStepNames[] = {"start-up", "compute", "power on", "home",  "download",
                                      "enable",   "program", "master",   "start", "cams",
                                      "linear",   "stop",    "halt",     "disable",
                                      "power off", "finished"};

struct Blocks {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*home)(MC_Home_typ*) = nullptr;
  void (*move_velocity)(MC_MoveVelocity_typ*) = nullptr;
  void (*halt)(MC_Halt_typ*) = nullptr;
  void (*calc)(MC_ZK_CalcCamFromSections_typ*) = nullptr;
  void (*download)(MC_ZK_DownloadCamProfileData_typ*) = nullptr;
  void (*aut_control)(MC_ZK_AutControl_typ*) = nullptr;
  void (*init_read)(MC_ZK_InitCyclicRead_typ*) = nullptr;
};

struct Program {
  Blocks fb;
  MOVIQAXIS_typ* slave = nullptr;
  MOVIQAXIS_typ* master = nullptr;
  MC_Power_typ power[2] = {};  // slave, master
  MC_Home_typ home[2] = {};
  MC_MoveVelocity_typ velocity{};
  MC_Halt_typ halt{};
  MC_ZK_CalcCamFromSections_typ calc{};
  MC_ZK_DownloadCamProfileData_typ download{};
  MC_ZK_AutControl_typ control{};
  MC_ZK_InitCyclicRead_typ read[kReadCount] = {};
  MC_ZK_InitCyclicRead_typ aut_read[kAutReadCount] = {};
  mc::CamSectionPoint sections[4] = {};
  CamPolyData own_profile{};
  CamPolyData* profile = nullptr;
  mc::CamAutConfig config{};
  TraceValues own_values{};
  TraceValues* values = nullptr;
  CamTraceValues own_cam{};
  CamTraceValues* cam = nullptr;
  float lag_max = 0.0f;  // drive units
  uint8_t last_cam_type = 0;
  uint32_t gear_entries = 0;  // compensation gear into the cam, ended
  uint8_t step = kStartUp;
  uint32_t cycles_in_step = 0;
};

Program g;

bool bind_blocks() {
  return bind("MC_Power", &g.fb.power) && bind("MC_Home", &g.fb.home) &&
         bind("MC_MoveVelocity", &g.fb.move_velocity) && bind("MC_Halt", &g.fb.halt) &&
         bind("MC_ZK_CalcCamFromSections", &g.fb.calc) &&
         bind("MC_ZK_DownloadCamProfileData", &g.fb.download) &&
         bind("MC_ZK_AutControl", &g.fb.aut_control) &&
         bind("MC_ZK_InitCyclicRead", &g.fb.init_read);
}

template <class T>
T* variable(const char* name, T* own) {
  void* address = nullptr;
  uint32_t size = 0;
  if (PVx_access(name, &address, &size, nullptr) == 0 && address != nullptr && size >= sizeof(T)) {
    return static_cast<T*>(address);
  }
  return own;
}

bool find_axes() {
  g.slave = example::find_axis(kSlaveName);
  g.master = example::find_axis(kMasterName);
  if (g.slave == nullptr || g.master == nullptr) return false;
  g.values = example::trace_values(kSlaveName, &g.own_values);
  char name[64];
  std::snprintf(name, sizeof name, "%s_camaut", kSlaveName);
  g.cam = variable(name, &g.own_cam);
  g.profile = variable("cam_profile", &g.own_profile);
  return true;
}

// The three sections of the profile, the list ended by a point without law.
void make_sections() {
  mc::CamSectionPoint* p = g.sections;
  p[0].MasterPos = 0.0f;
  p[0].SlavePos = 0.0f;
  p[0].Law = mc::camLAW_MOD_SINE;
  p[1].MasterPos = kRiseEnd;
  p[1].SlavePos = kLift;
  p[1].Law = mc::camLAW_LINE;
  p[2].MasterPos = kDwellEnd;
  p[2].SlavePos = kLift;
  p[2].Law = mc::camLAW_MOD_SINE;
  p[3].MasterPos = kMasterPeriod;
  p[3].SlavePos = 0.0f;
  p[3].Law = mc::camLAW_END;
}

// The automat's program: see the head of this file.
void make_config() {
  mc::CamAutConfig& c = g.config;
  c = mc::CamAutConfig{};
  c.Master = g.master;
  c.StartState = 0;
  c.StartPosition = 0.0f;
  c.StartInterval = kMasterPeriod;
  c.MaxMasterVelocity = 2.0f * kMasterVelocity;
  c.State[0].Event[0] = {kEventStart, 0, {}, 0, 1, {}};
  mc::CamAutConfigState& cam = c.State[1];
  cam.CamDataIndex = kCamSlot;
  cam.MasterFactor = 1;
  cam.SlaveFactor = 1;
  cam.CompMode = kCompGear;
  cam.MasterCompDistance = kEntryMaster;
  cam.SlaveCompDistance = kEntrySlave;
  cam.RepeatCountInit = kRepeats;
  cam.Event[0] = {kEventSignal1, kAtEndOfState, {}, 0, 2, {}};
  cam.Event[1] = {kEventCount, 0, {}, 0, 1, {}};
  mc::CamAutConfigState& linear = c.State[2];
  linear.CamDataIndex = kLinearCam;
  linear.MasterFactor = kLinearMaster;
  linear.SlaveFactor = kLinearSlave;
  linear.CompMode = kSpeedComp;
  linear.MasterCompDistance = kEntryMaster;
  linear.Event[0] = {kEventEndOfState, 0, {}, 0, 3, {}};
  // State 3 continues the linear cam without a compensation: a state that
  // ends enters itself again through its own entry, and a speed
  // compensation at the speed already reached would be one of no length.
  mc::CamAutConfigState& on = c.State[3];
  on.CamDataIndex = kLinearCam;
  on.MasterFactor = kLinearMaster;
  on.SlaveFactor = kLinearSlave;
}

void log_text(uint8_t severity, const char* text) { example::log_row(g.step, severity, text); }

void log_row() {
  const mc::McObj* obj = example::axis_object(g.slave);
  if (obj == nullptr) return;
  int32_t act_pos = 0;
  std::memcpy(&act_pos, g.slave->monitor, sizeof act_pos);
  const CamTraceValues& c = *g.cam;
  const MC_ZK_AutControl_typ& b = g.control;
  char row[ER_TEXT_MAX];
  std::snprintf(row, sizeof row,
                "%-9s %-18s %9ld %9ld %9ld %5u %3u %9.1f %7.1f %6.0f | AutControl %u %u %u %u",
                kStepNames[g.step], state_name(obj->PLCopenAxisState),
                static_cast<long>(c.master_pos), static_cast<long>(c.aut_set_pos),
                static_cast<long>(act_pos), unsigned{c.state}, unsigned{c.cam_type},
                static_cast<double>(c.rel_master), static_cast<double>(g.lag_max),
                static_cast<double>(example::lag_stop_limit(g.slave)), unsigned{b.Valid},
                unsigned{b.InitDone}, unsigned{b.Busy}, unsigned{b.Error});
  log_text(kLogInformation, row);
}

void reached() {
  log_row();
  ++g.step;
  g.cycles_in_step = 0;
}

// The ErrorID of the first block that failed, 0 when none did.
uint16_t first_error(const char** block) {
  for (const MC_ZK_InitCyclicRead_typ& r : g.read) {
    if (r.Error != 0) {
      *block = "MC_ZK_InitCyclicRead(trace)";
      return r.ErrorID;
    }
  }
  for (const MC_ZK_InitCyclicRead_typ& r : g.aut_read) {
    if (r.Error != 0) {
      *block = "MC_ZK_InitCyclicRead(automat)";
      return r.ErrorID;
    }
  }
  struct Out {
    const char* name;
    uint8_t error;
    uint16_t id;
  };
  const Out outs[] = {{"MC_Power(gAxis01)", g.power[0].Error, g.power[0].ErrorID},
                      {"MC_Power(gVAxis01)", g.power[1].Error, g.power[1].ErrorID},
                      {"MC_Home(gAxis01)", g.home[0].Error, g.home[0].ErrorID},
                      {"MC_Home(gVAxis01)", g.home[1].Error, g.home[1].ErrorID},
                      {"MC_MoveVelocity", g.velocity.Error, g.velocity.ErrorID},
                      {"MC_Halt", g.halt.Error, g.halt.ErrorID},
                      {"MC_ZK_CalcCamFromSections", g.calc.Error, g.calc.ErrorID},
                      {"MC_ZK_DownloadCamProfileData", g.download.Error, g.download.ErrorID},
                      {"MC_ZK_AutControl", g.control.Error, g.control.ErrorID}};
  for (const Out& o : outs) {
    if (o.error != 0) {
      *block = o.name;
      return o.id;
    }
  }
  return 0;
}

bool set_up_aut_reads() {
  bool done = true;
  for (size_t k = 0; k < kAutReadCount; ++k) {
    MC_ZK_InitCyclicRead_typ& r = g.aut_read[k];
    r.ParID = kAutReads[k].par_id;
    r.DataType = kAutReads[k].type;
    r.Mode = kAutReads[k].mode;
    r.DataAddress = reinterpret_cast<uint8_t*>(g.cam) + kAutReads[k].offset;
    r.Execute = 1;
    done = done && r.Done != 0;
  }
  return done;
}

uint16_t slave_state() { return example::axis_state(g.slave); }

// Sets the inputs of this step; true when the step's goal is reached.
bool run_step() {
  MC_ZK_AutControl_typ& c = g.control;
  switch (g.step) {
    case kStartUp: {
      if (slave_state() != 256 || example::axis_object(g.master) == nullptr) {
        g.cycles_in_step = 0;
        return false;
      }
      const bool trace = example::set_up_reads(g.read, kReads, kReadCount, g.values);
      return set_up_aut_reads() && trace;
    }
    case kCompute:
      make_sections();
      g.calc.Sections = g.sections;
      g.calc.CamData = g.profile;
      g.calc.Execute = 1;
      return g.calc.Done != 0;
    case kPowerOn:
      g.power[0].Enable = g.power[1].Enable = 1;
      return g.power[0].Status != 0 && g.power[1].Status != 0;
    case kHome:
      for (MC_Home_typ& h : g.home) {
        h.HomingMode = kHomingDirect;
        h.Position = 0.0f;
        h.Execute = 1;
      }
      return g.home[0].Done != 0 && g.home[1].Done != 0;
    case kDownload:
      g.home[0].Execute = g.home[1].Execute = 0;
      g.download.DataAddress = g.profile;
      g.download.Index = kCamSlot;
      g.download.Execute = 1;
      return g.download.Done != 0;
    case kEnable:
      g.download.Execute = 0;
      c.Deceleration = kSlaveDecel;
      c.Enable = 1;
      return c.Valid != 0;
    case kProgram:
      make_config();
      c.DataAddress = &g.config;
      c.InitData = 1;
      return c.InitDone != 0;
    case kMaster:
      c.InitData = 0;
      g.velocity.Velocity = kMasterVelocity;
      g.velocity.Acceleration = g.velocity.Deceleration = kMasterAccel;
      g.velocity.Execute = 1;
      return g.velocity.InVelocity != 0;
    case kStart:
      c.Start = 1;
      return c.Busy != 0 && example::axis_state(g.slave) >= 2048;
    case kCams:
      return g.gear_entries >= kCamsBeforeSignal;
    case kLinear:
      c.Signal[0] = 1;
      if (c.ActualStateIndex != 3) {
        g.cycles_in_step = 0;
        return false;
      }
      return g.cycles_in_step >= kLinearCycles;
    case kStop:
      c.Signal[0] = 0;
      c.Start = 0;
      c.Stop = 1;
      return g.cycles_in_step > 1 && slave_state() == 512;
    case kHalt:
      c.Stop = 0;
      g.velocity.Execute = 0;
      g.halt.Deceleration = kMasterAccel;
      g.halt.Execute = 1;
      return g.halt.Done != 0;
    case kDisable:
      g.halt.Execute = 0;
      c.Enable = 0;
      return c.Valid == 0 && c.Busy == 0;
    case kPowerOff:
      g.power[0].Enable = g.power[1].Enable = 0;
      return slave_state() == 256 && g.power[0].Busy == 0 && g.power[1].Busy == 0;
    default:
      return false;
  }
}

void call_blocks() {
  MOVIQAXIS_typ* axes[2] = {g.slave, g.master};
  for (int i = 0; i < 2; ++i) {
    g.power[i].Axis = g.home[i].Axis = axes[i];
    g.fb.power(&g.power[i]);
    g.fb.home(&g.home[i]);
  }
  g.velocity.Axis = g.halt.Axis = g.master;
  g.fb.move_velocity(&g.velocity);
  g.fb.halt(&g.halt);
  g.fb.calc(&g.calc);
  g.download.Axis = g.slave;
  g.fb.download(&g.download);
  g.control.Slave = g.slave;
  g.fb.aut_control(&g.control);
  // The values in every record first, while each record has room.
  for (MC_ZK_InitCyclicRead_typ& r : g.aut_read) {
    r.Axis = g.slave;
    g.fb.init_read(&r);
  }
  for (MC_ZK_InitCyclicRead_typ& r : g.read) {
    r.Axis = g.slave;
    g.fb.init_read(&r);
  }
}

// The values of this cycle into the trace, the lag error and the ended
// compensation gears.
void note() {
  CamTraceValues& c = *g.cam;
  std::memcpy(&c.master_pos, g.master->monitor, sizeof c.master_pos);
  c.state = g.control.ActualStateIndex;
  c.cam_type = g.control.ActualCamType;
  if (g.control.Busy != 0 && c.state == 1 && g.last_cam_type == 1 && c.cam_type == 0) {
    ++g.gear_entries;
  }
  g.last_cam_type = c.cam_type;
  if (std::fabs(g.values->lag) > g.lag_max) g.lag_max = std::fabs(g.values->lag);
}

}  // namespace

extern "C" void moviq_program_init(void) {
  g = Program{};
  log_text(kLogInformation, "cam_coupling: started");
  char header[ER_TEXT_MAX];
  std::snprintf(header, sizeof header, "%-9s %-18s %9s %9s %9s %5s %3s %9s %7s %6s | %s", "step",
                "slave state", "master", "aut set", "act pos", "state", "cam", "rel mast",
                "lag max", "limit", "block Valid InitDone Busy Error");
  log_text(kLogInformation, header);
}

extern "C" void moviq_program_cyclic(void) {
  if (g.step == kFinished) return;
  if (g.fb.init_read == nullptr && !bind_blocks()) return;  // the last one bound
  if (g.master == nullptr && !find_axes()) return;
  const bool goal = run_step();
  call_blocks();
  note();
  ++g.cycles_in_step;
  const char* block = nullptr;
  if (const uint16_t error_id = first_error(&block); error_id != 0) {
    log_row();
    char text[ER_TEXT_MAX];
    std::snprintf(text, sizeof text, "cam_coupling: %s failed with ErrorID %u in step %s", block,
                  unsigned{error_id}, kStepNames[g.step]);
    log_text(kLogError, text);
    g.step = kFinished;
    return;
  }
  if (!goal && g.step == kStartUp && g.cycles_in_step > kReadSetupCycles) {
    log_row();
    log_text(kLogError, "cam_coupling: the cyclic read channels were not set up in 2 s");
    g.step = kFinished;
    return;
  }
  if (goal) {
    reached();
    if (g.step == kFinished) log_text(kLogInformation, "cam_coupling: finished");
  }
}
