// kpd_motion: the application program of the drive-over-I/O example. It
// runs in the 10 ms task class and moves two axes whose drives are other
// makers' devices on I/O modules: gKpdAxis03, a servo drive with analogue
// speed input, a 16-bit encoder on its motor and a digital-I/O module, and
// gKpdAxis04, a stepper drive with a 16-bit step count and an encoder on
// its motor, also with a digital-I/O module.
//
// At its init, before the manager starts the drive-over-I/O nodes, it names
// each axis's I/O modules in the axis's process variable AX_HwPv (the
// interface types and the modules' variables); the drive binds them when it
// starts. In its cycles it sets up cyclic read channels of each drive
// (MC_ZK_InitCyclicRead) for the position controller's set position, set
// speed and lag error, copied into <axis>_trace (moviq-vc's --trace records
// it), powers both axes (MC_Power: the drive enables itself through its
// digital I/O and waits for its ready signals), homes them (MC_Home, the
// drive's direct homing at 0), moves each to two absolute targets
// (MC_MoveAbsolute) and powers them off.
//
// Each time a step is reached it writes one logbook row per axis: the
// step, the axis's PLCopen state, its set position (commanded by the
// blocks) and its actual one (the encoder's), the largest lag error so far
// and the lag error that stops a movement (the axis's limit), and the Done
// (Status), Busy and Error outputs of its blocks. A block that fails ends
// the program with its ErrorID.
//
// To change the example, change the targets, speeds and ramps below (the
// axes' init parameters allow 50,000 units/s and 500,000 units/s^2).
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/pv.h"
#include "program_support.h"

namespace {

using example::axis_state;
using example::bind;
using example::kLogError;
using example::kLogInformation;
using example::kTypeF32;
using example::kTypeI32;
using example::ReadChannel;
using example::state_name;
using example::TraceValues;

constexpr int kAxes = 2;

// ---- what the example does ----
struct AxisPlan {
  const char* name;
  const char* modules;  // the prefix of its I/O modules' variables
  uint16_t drive_type;  // 120 servo with analogue speed input, 110 stepper
  float targets[2];     // units
  float velocity;       // units/s
  float acceleration;   // units/s^2, also the deceleration
};
constexpr AxisPlan kPlan[kAxes] = {
    {"gKpdAxis03", "Kpd3", 120, {30000.0f, 5000.0f}, 20000.0f, 200000.0f},
    // The stepper's second target lies beyond its 16-bit step count
    // (2 steps per unit) from the start: the count wraps on the way.
    {"gKpdAxis04", "Kpd4", 110, {-12000.0f, 40000.0f}, 40000.0f, 200000.0f},
};
// MC_Home's HomingMode 1: the drive's direct homing, at this position.
constexpr uint8_t kHomingDirect = 1;
constexpr float kHomePosition = 0.0f;  // units
// Cycles the read channels may take to be set up: a set-up that the drive
// refuses ends without an error of its block and would never be Done.
constexpr uint32_t kReadSetupCycles = 200;
constexpr uint16_t kErrorstop = 1024;  // PLCopen state

// AX_HwPv: six u16 interface types (encoder 1, encoder 2, drive, trigger 1,
// trigger 2, digital I/O; 0 none), then six 34-byte variable names.
constexpr size_t kHwPvInterfaces = 6;
constexpr size_t kHwPvNames = 12;
constexpr size_t kHwPvNameSize = 34;
constexpr uint16_t kEncoder16 = 100;
constexpr uint16_t kDigitalIo = 140;

// The drive values the cyclic read channels bring into <axis>_trace. These
// drives have no current loop: the q-currents stay 0.
constexpr ReadChannel kReads[] = {{113, kTypeI32, offsetof(TraceValues, set_pos)},
                                  {114, kTypeF32, offsetof(TraceValues, set_vel)},
                                  {112, kTypeF32, offsetof(TraceValues, lag)}};
constexpr size_t kReadCount = sizeof kReads / sizeof kReads[0];

enum Step : uint8_t {
  kStartUp,     // both axes started up by the library: Disabled, their read channels set up
  kPowerOn,     // both controllers on: Standstill
  kHome,        // both axes homed at the home position: Standstill
  kFirstMove,   // both axes at their first target
  kSecondMove,  // both axes at their second target
  kPowerOff,    // both controllers off: Disabled
  kFinished,
};

constexpr const char* kStepNames[] = {"start-up",    "power on",  "home",    "first move",
                                      "second move", "power off", "finished"};

struct Blocks {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  void (*home)(MC_Home_typ*) = nullptr;
  void (*init_read)(MC_ZK_InitCyclicRead_typ*) = nullptr;
};

struct Program {
  Blocks fb;
  MOVIQAXIS_typ* axis[kAxes] = {};
  MC_Power_typ power[kAxes] = {};
  MC_Home_typ home[kAxes] = {};
  MC_MoveAbsolute_typ move[kAxes] = {};
  MC_ZK_InitCyclicRead_typ read[kAxes][kReadCount] = {};
  TraceValues own[kAxes] = {};  // where the values go without the process variable
  TraceValues* values[kAxes] = {};
  float lag_max[kAxes] = {};  // drive units
  uint8_t step = kStartUp;
  uint32_t cycles_in_step = 0;
};

Program g;

void log_text(uint8_t severity, const char* text) {
  example::log_row(g.step, severity, text);
}

// Names the axis's I/O modules in its AX_HwPv: encoder 1, the drive and
// the digital I/O; encoder 2 and the triggers are not used.
bool fill_hw_pv(const AxisPlan& plan) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_HW", plan.name);
  void* address = nullptr;
  uint32_t size = 0;
  if (PVx_access(name, &address, &size, nullptr) != 0 || address == nullptr ||
      size < kHwPvNames + kHwPvInterfaces * kHwPvNameSize) {
    return false;
  }
  auto* pv = static_cast<uint8_t*>(address);
  std::memset(pv, 0, kHwPvNames + kHwPvInterfaces * kHwPvNameSize);
  const uint16_t types[kHwPvInterfaces] = {kEncoder16, 0, plan.drive_type, 0, 0, kDigitalIo};
  const char* suffixes[kHwPvInterfaces] = {"Enc", "", "Drv", "", "", "DiDo"};
  for (size_t k = 0; k < kHwPvInterfaces; ++k) {
    pv[2 * k] = static_cast<uint8_t>(types[k]);
    pv[2 * k + 1] = static_cast<uint8_t>(types[k] >> 8);
    if (types[k] != 0) {
      std::snprintf(reinterpret_cast<char*>(pv + kHwPvNames + kHwPvNameSize * k), kHwPvNameSize,
                    "%s%s", plan.modules, suffixes[k]);
    }
  }
  return true;
}

bool bind_blocks() {
  return bind("MC_Power", &g.fb.power) && bind("MC_MoveAbsolute", &g.fb.move_absolute) &&
         bind("MC_Home", &g.fb.home) && bind("MC_ZK_InitCyclicRead", &g.fb.init_read);
}

bool find_axes() {
  for (int i = 0; i < kAxes; ++i) {
    g.axis[i] = example::find_axis(kPlan[i].name);
    if (g.axis[i] == nullptr) return false;
    g.values[i] = example::trace_values(kPlan[i].name, &g.own[i]);
  }
  return true;
}

const mc::McObj* axis_object(int i) { return example::axis_object(g.axis[i]); }
uint16_t axis_state(int i) { return axis_state(g.axis[i]); }

void log_axis(int i) {
  const MOVIQAXIS_typ* a = g.axis[i];
  const mc::McObj* obj = axis_object(i);
  if (a == nullptr || obj == nullptr) return;
  int32_t act_pos = 0;
  std::memcpy(&act_pos, a->monitor, sizeof act_pos);
  const float lag_limit = example::lag_stop_limit(a);
  const MC_Power_typ& p = g.power[i];
  const MC_Home_typ& h = g.home[i];
  const MC_MoveAbsolute_typ& m = g.move[i];
  char row[ER_TEXT_MAX];
  std::snprintf(row, sizeof row,
                "%-11s %-10s %-16s %9.1f %9" PRId32 " %7.1f %6.0f | Power %u %u %u Home %u %u %u "
                "MoveAbs %u %u %u",
                kStepNames[g.step], kPlan[i].name, state_name(axis_state(i)), obj->cmd_pos,
                act_pos, g.lag_max[i], lag_limit, unsigned{p.Status}, unsigned{p.Busy},
                unsigned{p.Error}, unsigned{h.Done}, unsigned{h.Busy}, unsigned{h.Error},
                unsigned{m.Done}, unsigned{m.Busy}, unsigned{m.Error});
  log_text(kLogInformation, row);
}

void reached() {
  for (int i = 0; i < kAxes; ++i) log_axis(i);
  ++g.step;
  g.cycles_in_step = 0;
}

void finish_with_error(const char* text) {
  for (int i = 0; i < kAxes; ++i) log_axis(i);
  log_text(kLogError, text);
  g.step = kFinished;
}

// The ErrorID of the first block that failed, 0 when none did.
uint16_t first_error(const char** block, int* axis) {
  for (int i = 0; i < kAxes; ++i) {
    *axis = i;
    for (const MC_ZK_InitCyclicRead_typ& r : g.read[i]) {
      if (r.Error != 0) {
        *block = "MC_ZK_InitCyclicRead";
        return r.ErrorID;
      }
    }
    const struct {
      const char* name;
      uint8_t error;
      uint16_t id;
    } outs[] = {{"MC_Power", g.power[i].Error, g.power[i].ErrorID},
                {"MC_Home", g.home[i].Error, g.home[i].ErrorID},
                {"MC_MoveAbsolute", g.move[i].Error, g.move[i].ErrorID}};
    for (const auto& o : outs) {
      if (o.error != 0) {
        *block = o.name;
        return o.id;
      }
    }
  }
  return 0;
}

// A move of every axis to its target `k`, with a rising Execute: true when
// both are Done.
bool move_to(size_t k) {
  bool done = true;
  for (int i = 0; i < kAxes; ++i) {
    MC_MoveAbsolute_typ& m = g.move[i];
    m.Position = kPlan[i].targets[k];
    m.Velocity = kPlan[i].velocity;
    m.Acceleration = m.Deceleration = kPlan[i].acceleration;
    m.Execute = g.cycles_in_step > 0 ? 1 : 0;
    done = done && g.cycles_in_step > 1 && m.Done != 0;
  }
  return done;
}

// Sets the inputs of this step; true when the step's goal is reached.
bool run_step() {
  switch (g.step) {
    case kStartUp: {
      for (int i = 0; i < kAxes; ++i) {
        if (axis_state(i) == kErrorstop) {
          // The drive refused a parameter of the axis's start-up.
          const MOVIQAXIS_typ* a = g.axis[i];
          char text[ER_TEXT_MAX];
          std::snprintf(text, sizeof text,
                        "kpd_motion: %s failed its start-up with error %u, ParID %u, info %" PRIu32,
                        kPlan[i].name, unsigned{a->err.displayed.error},
                        unsigned{a->err.displayed.par_id}, a->err.displayed.info);
          finish_with_error(text);
          return false;
        }
      }
      if (axis_state(0) != 256 || axis_state(1) != 256) {
        g.cycles_in_step = 0;  // the read channels' time starts with the axes'
        return false;
      }
      bool done = true;
      for (int i = 0; i < kAxes; ++i) {
        done = example::set_up_reads(g.read[i], kReads, kReadCount, g.values[i]) && done;
      }
      return done;
    }
    case kPowerOn:
      g.power[0].Enable = g.power[1].Enable = 1;
      return g.power[0].Status != 0 && g.power[1].Status != 0;
    case kHome:
      for (MC_Home_typ& h : g.home) {
        h.HomingMode = kHomingDirect;
        h.Position = kHomePosition;
        h.Execute = 1;
      }
      return g.home[0].Done != 0 && g.home[1].Done != 0;
    case kFirstMove:
      g.home[0].Execute = g.home[1].Execute = 0;
      return move_to(0);
    case kSecondMove:
      return move_to(1);
    case kPowerOff:
      g.move[0].Execute = g.move[1].Execute = 0;
      g.power[0].Enable = g.power[1].Enable = 0;
      return axis_state(0) == 256 && axis_state(1) == 256 && g.power[0].Busy == 0 &&
             g.power[1].Busy == 0;
    default:
      return false;
  }
}

void call_blocks() {
  for (int i = 0; i < kAxes; ++i) {
    g.power[i].Axis = g.home[i].Axis = g.move[i].Axis = g.axis[i];
    g.fb.power(&g.power[i]);
    g.fb.home(&g.home[i]);
    g.fb.move_absolute(&g.move[i]);
    for (MC_ZK_InitCyclicRead_typ& r : g.read[i]) {
      r.Axis = g.axis[i];
      g.fb.init_read(&r);
    }
  }
}

void note_lag() {
  for (int i = 0; i < kAxes; ++i) {
    if (g.values[i] != nullptr && std::fabs(g.values[i]->lag) > g.lag_max[i]) {
      g.lag_max[i] = std::fabs(g.values[i]->lag);
    }
  }
}

}  // namespace

extern "C" void moviq_program_init(void) {
  g = Program{};
  log_text(kLogInformation, "kpd_motion: started");
  for (const AxisPlan& plan : kPlan) {
    if (!fill_hw_pv(plan)) {
      char text[ER_TEXT_MAX];
      std::snprintf(text, sizeof text, "kpd_motion: no process variable %s_HW", plan.name);
      log_text(kLogError, text);
    }
  }
  char header[ER_TEXT_MAX];
  std::snprintf(header, sizeof header, "%-11s %-10s %-16s %9s %9s %7s %6s | %s", "step", "axis",
                "PLCopen state", "set pos", "act pos", "lag max", "limit",
                "block Done/Status Busy Error");
  log_text(kLogInformation, header);
}

extern "C" void moviq_program_cyclic(void) {
  if (g.step == kFinished) return;
  if (g.fb.init_read == nullptr && !bind_blocks()) return;  // the last one bound
  if (g.axis[kAxes - 1] == nullptr && !find_axes()) return;
  const bool goal = run_step();
  call_blocks();
  note_lag();
  ++g.cycles_in_step;
  const char* block = nullptr;
  int axis = 0;
  if (const uint16_t error_id = first_error(&block, &axis); error_id != 0) {
    char text[ER_TEXT_MAX];
    std::snprintf(text, sizeof text, "kpd_motion: %s(%s) failed with ErrorID %u in step %s", block,
                  kPlan[axis].name, unsigned{error_id}, kStepNames[g.step]);
    finish_with_error(text);
    return;
  }
  if (!goal && g.step == kStartUp && g.cycles_in_step > kReadSetupCycles) {
    finish_with_error("kpd_motion: the cyclic read channels were not set up in 2 s");
    return;
  }
  if (goal) {
    reached();
    if (g.step == kFinished) log_text(kLogInformation, "kpd_motion: finished");
  }
}
