// first_motion: the application program of the main job. It runs in the
// cell's 10 ms task class and drives the two axes of the default cell with
// the PLCopen blocks of the function-block library, one step after the
// other: it powers both axes, homes them (MC_Home, the drive's direct
// homing: the actual position becomes the home position), moves the first
// to two absolute targets while the second runs at a velocity, halts the
// second, stops and holds both, releases them and powers them off.
//
// Before it powers the axes it sets up cyclic read channels of each drive
// (MC_ZK_InitCyclicRead) for the position controller's set position, set
// speed and lag error and the current controller's set and actual
// q-current. The library's cyclic processing copies them as they arrive into
// the process variable <axis>_trace (when the project declares it, see
// TraceValues; moviq-vc's --trace records it) and the program keeps the
// largest lag error of each axis.
//
// Each time a step is reached it writes one logbook row per axis: the step,
// the axis's PLCopen state, its set position and velocity (commanded by the
// blocks) and its actual ones (from the drive), the largest lag error so
// far and the lag error that stops a movement (the axis's limit), and the
// Done (Status, InVelocity), Busy and Error outputs of the blocks on that
// axis. A block that fails ends the program with its ErrorID.
//
// The blocks are found by their exported names, as an application finds
// them in the controller's symbol table, and the axes by their names in the
// deployment table. To change the example, change the targets, speeds and
// ramps below (user units: the demo's axes count one drive unit per unit).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_stop.h"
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

// ---- what the example does ----
// The cell's axes allow 50,000 units/s and 500,000 units/s^2.
constexpr float kFirstTarget = 60000.0f;     // units
constexpr float kLastTarget = 20000.0f;      // units
constexpr float kMoveVelocity = 40000.0f;    // units/s
constexpr float kSecondVelocity = 20000.0f;  // units/s
constexpr float kAcceleration = 250000.0f;   // units/s^2, also the decelerations
// MC_Home's HomingMode 1: the drive's direct homing, at this position.
constexpr uint8_t kHomingDirect = 1;
constexpr float kHomePosition = 0.0f;        // units
// The way to a target within the axis's period: 103, the shortest one.
constexpr uint8_t kShortestWay = 103;
constexpr uint32_t kHoldCycles = 20;  // cycles the stopped axes are held (10 ms each)
// Cycles the read channels may take to be set up: a set-up that the drive
// refuses ends without an error of its block and would never be Done.
constexpr uint32_t kReadSetupCycles = 200;

constexpr const char* kAxisNames[2] = {"gAxis01", "gAxis02"};

constexpr ReadChannel kReads[] = {{113, kTypeI32, offsetof(TraceValues, set_pos)},
                                  {114, kTypeF32, offsetof(TraceValues, set_vel)},
                                  {213, kTypeF32, offsetof(TraceValues, set_iq)},
                                  {214, kTypeF32, offsetof(TraceValues, act_iq)},
                                  {112, kTypeF32, offsetof(TraceValues, lag)}};
constexpr size_t kReadCount = sizeof kReads / sizeof kReads[0];

enum Step : uint8_t {
  kStartUp,    // both axes started up by the library: Disabled, their read channels set up
  kPowerOn,    // both controllers on: Standstill
  kHome,       // both axes homed at the home position: Standstill
  kFirstMove,  // the first axis at its first target, the second at its velocity
  kLastMove,   // the first axis at its last target
  kHalt,       // the second axis halted
  kStop,       // both axes stopped and held in Stopping
  kRelease,    // both axes given back: Standstill
  kPowerOff,   // both controllers off: Disabled
  kFinished,
};

constexpr const char* kStepNames[] = {"start-up", "power on", "home",      "first move",
                                      "last move", "halt",     "stop",      "release",
                                      "power off", "finished"};

struct Blocks {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  void (*move_velocity)(MC_MoveVelocity_typ*) = nullptr;
  void (*halt)(MC_Halt_typ*) = nullptr;
  void (*stop)(MC_Stop_typ*) = nullptr;
  void (*home)(MC_Home_typ*) = nullptr;
  void (*init_read)(MC_ZK_InitCyclicRead_typ*) = nullptr;
};

struct Program {
  Blocks fb;
  MOVIQAXIS_typ* axis[2] = {};
  MC_Power_typ power[2] = {};
  MC_Stop_typ stop[2] = {};
  MC_Home_typ home[2] = {};
  MC_MoveAbsolute_typ move{};      // first axis
  MC_MoveVelocity_typ velocity{};  // second axis
  MC_Halt_typ halt{};              // second axis
  MC_ZK_InitCyclicRead_typ read[2][kReadCount] = {};
  TraceValues own[2] = {};  // where the values go without the process variable
  TraceValues* values[2] = {};
  float lag_max[2] = {};  // drive units
  uint8_t step = kStartUp;
  uint32_t cycles_in_step = 0;
};

Program g;

bool bind_blocks() {
  return bind("MC_Power", &g.fb.power) && bind("MC_MoveAbsolute", &g.fb.move_absolute) &&
         bind("MC_MoveVelocity", &g.fb.move_velocity) && bind("MC_Halt", &g.fb.halt) &&
         bind("MC_Stop", &g.fb.stop) && bind("MC_Home", &g.fb.home) &&
         bind("MC_ZK_InitCyclicRead", &g.fb.init_read);
}

bool find_axes() {
  for (int i = 0; i < 2; ++i) {
    g.axis[i] = example::find_axis(kAxisNames[i]);
    if (g.axis[i] == nullptr) return false;
    g.values[i] = example::trace_values(kAxisNames[i], &g.own[i]);
  }
  return true;
}

const mc::McObj* axis_object(int i) { return example::axis_object(g.axis[i]); }
uint16_t axis_state(int i) { return axis_state(g.axis[i]); }

void log_text(uint8_t severity, const char* text) {
  example::log_row(g.step, severity, text);
}

// Done (or Status, InVelocity), Busy and Error of a block, as "D B E".
void flags(char* out, size_t size, const char* name, uint8_t done, uint8_t busy, uint8_t error) {
  std::snprintf(out, size, " %s %u %u %u", name, unsigned{done}, unsigned{busy},
                unsigned{error});
}

void log_axis(int i) {
  const MOVIQAXIS_typ* a = g.axis[i];
  const mc::McObj* obj = axis_object(i);
  if (a == nullptr || obj == nullptr) return;
  int32_t act_pos = 0;
  float act_vel = 0.0f;
  std::memcpy(&act_pos, a->monitor, sizeof act_pos);
  std::memcpy(&act_vel, a->monitor + 4, sizeof act_vel);
  const float factor = static_cast<float>(obj->modulo.factor != 0 ? obj->modulo.factor : 1);
  const float lag_limit = example::lag_stop_limit(a);
  char blocks[128];
  size_t n = 0;
  auto add = [&](const char* name, uint8_t done, uint8_t busy, uint8_t error) {
    flags(blocks + n, sizeof blocks - n, name, done, busy, error);
    n += std::strlen(blocks + n);
  };
  const MC_Power_typ& p = g.power[i];
  add("Power", p.Status, p.Busy, p.Error);
  add("Home", g.home[i].Done, g.home[i].Busy, g.home[i].Error);
  if (i == 0) {
    add("MoveAbs", g.move.Done, g.move.Busy, g.move.Error);
  } else {
    add("MoveVel", g.velocity.InVelocity, g.velocity.Busy, g.velocity.Error);
    add("Halt", g.halt.Done, g.halt.Busy, g.halt.Error);
  }
  add("Stop", g.stop[i].Done, g.stop[i].Busy, g.stop[i].Error);
  char row[ER_TEXT_MAX];
  std::snprintf(row, sizeof row, "%-10s %-7s %-16s %11.1f %11.1f %10.1f %10.1f %7.1f %6.0f |%s",
                kStepNames[g.step], kAxisNames[i], state_name(axis_state(i)), obj->cmd_pos,
                static_cast<float>(act_pos) / factor, obj->cmd_vel, act_vel / factor, g.lag_max[i],
                lag_limit, blocks);
  log_text(kLogInformation, row);
}

void reached() {
  log_axis(0);
  log_axis(1);
  ++g.step;
  g.cycles_in_step = 0;
}

// The ErrorID of the first block that failed, 0 when none did.
uint16_t first_error(const char** block) {
  struct Out {
    const char* name;
    uint8_t error;
    uint16_t id;
  };
  for (int i = 0; i < 2; ++i) {
    for (const MC_ZK_InitCyclicRead_typ& r : g.read[i]) {
      if (r.Error != 0) {
        *block = i == 0 ? "MC_ZK_InitCyclicRead(gAxis01)" : "MC_ZK_InitCyclicRead(gAxis02)";
        return r.ErrorID;
      }
    }
  }
  const Out outs[] = {{"MC_Power(gAxis01)", g.power[0].Error, g.power[0].ErrorID},
                      {"MC_Power(gAxis02)", g.power[1].Error, g.power[1].ErrorID},
                      {"MC_Home(gAxis01)", g.home[0].Error, g.home[0].ErrorID},
                      {"MC_Home(gAxis02)", g.home[1].Error, g.home[1].ErrorID},
                      {"MC_MoveAbsolute", g.move.Error, g.move.ErrorID},
                      {"MC_MoveVelocity", g.velocity.Error, g.velocity.ErrorID},
                      {"MC_Halt", g.halt.Error, g.halt.ErrorID},
                      {"MC_Stop(gAxis01)", g.stop[0].Error, g.stop[0].ErrorID},
                      {"MC_Stop(gAxis02)", g.stop[1].Error, g.stop[1].ErrorID}};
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
  MC_MoveAbsolute_typ& mv = g.move;
  switch (g.step) {
    case kStartUp: {
      if (axis_state(0) != 256 || axis_state(1) != 256) {
        g.cycles_in_step = 0;  // the read channels' time starts with the axes'
        return false;
      }
      const bool first = example::set_up_reads(g.read[0], kReads, kReadCount, g.values[0]);
      return example::set_up_reads(g.read[1], kReads, kReadCount, g.values[1]) && first;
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
      return g.home[0].Done != 0 && g.home[1].Done != 0 && g.axis[0]->homed == 1 &&
             g.axis[1]->homed == 1;
    case kFirstMove:
      g.home[0].Execute = g.home[1].Execute = 0;
      mv.Position = kFirstTarget;
      mv.Direction = kShortestWay;
      mv.Velocity = kMoveVelocity;
      mv.Acceleration = mv.Deceleration = kAcceleration;
      mv.Execute = 1;
      g.velocity.Velocity = kSecondVelocity;
      g.velocity.Acceleration = g.velocity.Deceleration = kAcceleration;
      g.velocity.Execute = 1;
      return mv.Done != 0 && g.velocity.InVelocity != 0;
    case kLastMove:
      // A new rising Execute with the new target.
      mv.Execute = g.cycles_in_step > 0 ? 1 : 0;
      mv.Position = kLastTarget;
      return g.cycles_in_step > 1 && mv.Done != 0;
    case kHalt:
      g.halt.Deceleration = kAcceleration;
      g.halt.Execute = 1;
      return g.halt.Done != 0;
    case kStop:
      for (MC_Stop_typ& s : g.stop) {
        s.Deceleration = kAcceleration;
        s.Execute = 1;
      }
      if (g.stop[0].Done == 0 || g.stop[1].Done == 0) {
        g.cycles_in_step = 0;
        return false;
      }
      return g.cycles_in_step >= kHoldCycles;
    case kRelease:
      g.stop[0].Execute = g.stop[1].Execute = 0;
      mv.Execute = g.velocity.Execute = g.halt.Execute = 0;
      return axis_state(0) == 512 && axis_state(1) == 512;
    case kPowerOff:
      g.power[0].Enable = g.power[1].Enable = 0;
      return axis_state(0) == 256 && axis_state(1) == 256 && g.power[0].Busy == 0 &&
             g.power[1].Busy == 0;
    default:
      return false;
  }
}

void call_blocks() {
  for (int i = 0; i < 2; ++i) {
    g.power[i].Axis = g.stop[i].Axis = g.home[i].Axis = g.axis[i];
    g.fb.power(&g.power[i]);
    g.fb.home(&g.home[i]);
  }
  g.move.Axis = g.axis[0];
  g.velocity.Axis = g.halt.Axis = g.axis[1];
  g.fb.move_absolute(&g.move);
  g.fb.move_velocity(&g.velocity);
  g.fb.halt(&g.halt);
  g.fb.stop(&g.stop[0]);
  g.fb.stop(&g.stop[1]);
  for (int i = 0; i < 2; ++i) {
    for (MC_ZK_InitCyclicRead_typ& r : g.read[i]) {
      r.Axis = g.axis[i];
      g.fb.init_read(&r);
    }
  }
}

void note_lag() {
  for (int i = 0; i < 2; ++i) {
    if (g.values[i] != nullptr && std::fabs(g.values[i]->lag) > g.lag_max[i]) {
      g.lag_max[i] = std::fabs(g.values[i]->lag);
    }
  }
}

}  // namespace

extern "C" void moviq_program_init(void) {
  g = Program{};
  log_text(kLogInformation, "first_motion: started");
  char header[ER_TEXT_MAX];
  std::snprintf(header, sizeof header, "%-10s %-7s %-16s %11s %11s %10s %10s %7s %6s | %s", "step",
                "axis", "PLCopen state", "set pos", "act pos", "set vel", "act vel", "lag max",
                "limit", "block Done/Status/InVelocity Busy Error");
  log_text(kLogInformation, header);
}

extern "C" void moviq_program_cyclic(void) {
  if (g.step == kFinished) return;
  if (g.fb.init_read == nullptr && !bind_blocks()) return;  // the last one bound
  if (g.axis[1] == nullptr && !find_axes()) return;
  const bool goal = run_step();
  call_blocks();
  note_lag();
  ++g.cycles_in_step;
  const char* block = nullptr;
  if (const uint16_t error_id = first_error(&block); error_id != 0) {
    log_axis(0);
    log_axis(1);
    char text[ER_TEXT_MAX];
    std::snprintf(text, sizeof text, "first_motion: %s failed with ErrorID %u in step %s", block,
                  unsigned{error_id}, kStepNames[g.step]);
    log_text(kLogError, text);
    g.step = kFinished;
    return;
  }
  if (!goal && g.step == kStartUp && g.cycles_in_step > kReadSetupCycles) {
    log_axis(0);
    log_axis(1);
    log_text(kLogError, "first_motion: the cyclic read channels were not set up in 2 s");
    g.step = kFinished;
    return;
  }
  if (goal) {
    reached();
    if (g.step == kFinished) log_text(kLogInformation, "first_motion: finished");
  }
}
