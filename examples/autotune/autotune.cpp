// autotune: an application program that tunes the first axis of the
// default cell through drive parameters and shows what the tuning changes
// in a move. It runs in the cell's 10 ms task class:
//
// - it sets up a cyclic read channel of the drive's lag error (ParID 112,
//   every cycle, into the lag field of the process variable gAxis01_trace
//   that moviq-vc's --trace records) and writes low gains to the speed and
//   the position controller (ParIDs 253 and 100, MC_ZK_WriteParID);
// - it powers the axis (MC_Power), moves it by the move distance at the
//   speed and acceleration below (MC_MoveAbsolute) and keeps the largest
//   lag error during the move and in the settling time after it;
// - it powers the axis off and tunes the speed controller (identification
//   mode 30, sub-mode 2: ParIDs 995, 1125 and the start command 258 on
//   997), waits until the identification state (ParID 996) falls to 0 and
//   reads the quality (ParID 998) and the gains written, then tunes the
//   position controller the same way (sub-mode 1);
// - it repeats the move back with the tuned gains;
// - it loads the simulated axis (more inertia, Coulomb and viscous
//   friction: the load simulation's ParIDs 660..663), homes it where it
//   stands (MC_Home, the drive's direct homing: the feed-forward run needs
//   a referenced axis), moves it out again,
//   identifies its feed forward by test moves (sub-mode 32 with ParID 1103
//   the test distance; the run writes the inertia, friction and speed
//   torque factor and switches the controller to feed forward, ParID 328 =
//   33) and moves it back with the feed forward;
// - it writes the comparison of the moves to the logbook.
//
// Each step writes a logbook row with the axis's PLCopen state; a block
// that fails or a tuning run with a quality below 100 ends the program with
// its error.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "mc_basis_move.h"
#include "mc_home.h"
#include "mc_list.h"
#include "mc_power.h"
#include "mc_zk_cyclic.h"
#include "mc_zk_parid.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/pv.h"
#include "program_support.h"

namespace {

using example::bind;
using example::state_name;

// ---- what the example does ----
constexpr float kLowSpeedGain = 1.0f;      // A/(rev/s), ParID 253
constexpr float kLowPositionGain = 20.0f;  // 1/s, ParID 100
constexpr float kDistance = 40000.0f;      // units: four revolutions
constexpr float kVelocity = 40000.0f;      // units/s
constexpr float kAcceleration = 250000.0f; // units/s^2, also the deceleration
constexpr uint32_t kSettleCycles = 30;     // cycles after a move in which the lag error is watched
// The load of the feed-forward part (the load simulation, single mass).
constexpr float kLoadInertia = 0.004f;    // kg m^2, ParID 661
constexpr float kLoadCoulomb = 0.1f;      // Nm, ParID 662
constexpr float kLoadViscous = 0.02f;     // Nm per rev/s, ParID 663
constexpr float kFfDistance = 40000.0f;   // units, ParID 1103: the feed-forward test moves at most
// MC_Home's HomingMode 1: the drive's direct homing, at this position.
constexpr uint8_t kHomingDirect = 1;
constexpr float kHomePosition = 0.0f;  // units: where the axis stands after the move back
// The way to a target within the axis's period: 103, the shortest one.
constexpr uint8_t kShortestWay = 103;

constexpr const char* kAxisName = "gAxis01";
constexpr uint8_t kAccessLookUp = 0x40;  // ncaccess: the object's user structure only
constexpr uint16_t kAnyType = 0xFFFF;    // the ParID blocks: no type check
constexpr uint16_t kEveryCycle = 1;      // MC_ZK_InitCyclicRead's Mode
constexpr uint16_t kTypeF32 = 8;
// The drive's identification ParIDs.
constexpr uint16_t kParIdentMode = 995;
constexpr uint16_t kParIdentState = 996;
constexpr uint16_t kParIdentCmd = 997;
constexpr uint16_t kParIdentQuality = 998;
constexpr uint16_t kParSubMode = 1125;
constexpr uint16_t kParSpeedGain = 253;
constexpr uint16_t kParPositionGain = 100;
constexpr uint16_t kParLag = 112;
constexpr uint16_t kParSimModel = 660;
constexpr uint16_t kParSimInertia = 661;
constexpr uint16_t kParSimCoulomb = 662;
constexpr uint16_t kParSimViscous = 663;
constexpr uint16_t kParTuneDistance = 1103;
constexpr uint16_t kParFfInertia = 301;
constexpr uint16_t kSimSingleMass = 1;
constexpr uint8_t kModeTuning = 30;
constexpr uint16_t kCmdStart = 258;
constexpr uint32_t kSubSpeed = 2;
constexpr uint32_t kSubPosition = 1;
constexpr uint32_t kSubFeedForward = 32;

constexpr uint16_t kEvent = 10561;  // logbook event "information"
constexpr uint8_t kInformation = 3;
constexpr uint8_t kError = 1;

enum Step : uint8_t {
  kStartUp,      // the axis Disabled, the lag error's read channel set up
  kLowGains,     // the low gains written
  kPowerOn,      // the controller on: Standstill
  kMoveBefore,   // the move with the low gains, and its settling time
  kPowerOff,     // the controller off: Disabled
  kTuneSpeed,    // the speed controller tuned
  kTunePosition, // the position controller tuned
  kPowerOnAgain, // the controller on again
  kMoveAfter,    // the move back with the tuned gains, and its settling time
  kPowerOffLoad, // the controller off: Disabled
  kLoad,         // the load simulation's inertia and friction written
  kPowerOnLoad,  // the controller on again
  kHome,         // homed where it stands
  kMoveLoaded,   // the move out with the load, and its settling time
  kPowerOffFf,   // the controller off: Disabled
  kTuneFf,       // the feed forward identified by test moves
  kPowerOnFf,    // the controller on again
  kMoveFf,       // the move back with the feed forward, and its settling time
  kPowerOffEnd,  // the controller off: Disabled
  kFinished,
};

constexpr const char* kStepNames[] = {"start-up",  "low gains", "power on", "move",      "power off", "tune speed",
                                      "tune pos",  "power on",  "move",     "power off", "load",      "power on",
                                      "home",      "move",      "power off", "tune ff",  "power on",  "move",
                                      "power off", "finished"};
static_assert(sizeof kStepNames / sizeof kStepNames[0] == kFinished + 1);

// The lag field of the trace record moviq-vc records (20 bytes: set
// position, set speed, set and actual q-current, lag error).
constexpr size_t kTraceSize = 20;
constexpr size_t kTraceLag = 16;

struct Blocks {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*home)(MC_Home_typ*) = nullptr;
  void (*move_absolute)(MC_MoveAbsolute_typ*) = nullptr;
  void (*write_parid)(MC_ZK_WriteParID_typ*) = nullptr;
  void (*read_parid)(MC_ZK_ReadParID_typ*) = nullptr;
  void (*init_read)(MC_ZK_InitCyclicRead_typ*) = nullptr;
};

// One move's lag errors: the largest during the move and in the settling
// time after it.
struct MoveLag {
  float moving = 0.0f;
  float settling = 0.0f;
};

struct Program {
  Blocks fb;
  MOVIQAXIS_typ* axis = nullptr;
  MC_Power_typ power{};
  MC_MoveAbsolute_typ move{};
  MC_Home_typ home{};
  MC_ZK_WriteParID_typ write{};
  MC_ZK_ReadParID_typ read{};
  MC_ZK_InitCyclicRead_typ lag_read{};
  uint8_t own_trace[kTraceSize] = {};  // without the process variable
  uint8_t* trace = own_trace;
  uint8_t sub = 0;       // request within a step
  uint32_t value = 0;    // what a ParID request writes or reads (little-endian, any length up to 4)
  uint32_t settle = 0;   // cycles since the move was done
  MoveLag lag[4];        // before and after the tuning; loaded without and with feed forward
  float gain = 0.0f;     // the gain the last tuning run wrote
  uint16_t states_seen = 0;  // PLCopen states the axis showed during the tuning, one bit per state / 256
  uint8_t step = kStartUp;
  bool failed = false;
};

Program g;

bool bind_blocks() {
  return bind("MC_Power", &g.fb.power) && bind("MC_Home", &g.fb.home) && bind("MC_MoveAbsolute", &g.fb.move_absolute) &&
         bind("MC_ZK_WriteParID", &g.fb.write_parid) && bind("MC_ZK_ReadParID", &g.fb.read_parid) &&
         bind("MC_ZK_InitCyclicRead", &g.fb.init_read);
}

bool find_axis() {
  uint32_t user = 0;
  if (ncaccess(kAccessLookUp, kAxisName, &user) != 0 || user == 0) return false;
  g.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
  void* address = nullptr;
  uint32_t size = 0;
  if (PVx_access("gAxis01_trace", &address, &size, nullptr) == 0 && address != nullptr && size >= kTraceSize) {
    g.trace = static_cast<uint8_t*>(address);
  }
  return true;
}

uint16_t axis_state() {
  const mc::McObj* obj = g.axis->nc_obj != nullptr ? static_cast<const mc::McObj*>(g.axis->nc_obj->mc_obj) : nullptr;
  return obj != nullptr ? obj->PLCopenAxisState : 0;
}

float lag() {
  float v = 0.0f;
  std::memcpy(&v, g.trace + kTraceLag, sizeof v);
  return v;
}

void log_text(uint8_t severity, const char* text) { ER_write_string(kEvent, g.step, severity, 0, text); }

void log_row(const char* what) {
  char row[ER_TEXT_MAX];
  std::snprintf(row, sizeof row, "%-10s %-16s %s", kStepNames[g.step], state_name(axis_state()), what);
  log_text(kInformation, row);
}

void fail(const char* what, unsigned code) {
  char row[ER_TEXT_MAX];
  std::snprintf(row, sizeof row, "autotune: %s failed (%u) in step %s", what, code, kStepNames[g.step]);
  log_text(kError, row);
  g.failed = true;
}

// One ParID request of the block `b` (write or read), Execute held until
// Done or Error and dropped in the call after: true in the cycle it ended.
template <class Block>
bool request(Block& b, void (*fn)(Block*), uint16_t parid, bool* ok) {
  if (b.Execute != 0 && (b.Done != 0 || b.Error != 0)) {
    *ok = b.Error == 0;
    if (!*ok) fail(fn == g.fb.write_parid ? "MC_ZK_WriteParID" : "MC_ZK_ReadParID", b.ErrorID);
    b.Execute = 0;
    fn(&b);
    return true;
  }
  b.Axis = g.axis;
  b.ParID = parid;
  b.DataAddress = &g.value;
  b.DataType = kAnyType;
  b.Execute = 1;
  fn(&b);
  return false;
}
bool write_parid(uint16_t parid, uint32_t v) {
  bool ok = false;
  g.value = v;
  return request(g.write, g.fb.write_parid, parid, &ok) && ok;
}
bool write_f32(uint16_t parid, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return write_parid(parid, bits);
}
bool read_parid(uint16_t parid) {
  bool ok = false;
  if (g.read.Execute == 0) g.value = 0;  // the ParID may be shorter than the variable
  return request(g.read, g.fb.read_parid, parid, &ok) && ok;
}
float value_f32() {
  float v = 0.0f;
  std::memcpy(&v, &g.value, sizeof v);
  return v;
}

// The requests of one step, one after the other (`g.sub`): each returns
// true when it has ended; the step's goal when the last has.
bool in_turn(std::initializer_list<bool (*)()> requests) {
  size_t i = 0;
  for (bool (*r)() : requests) {
    if (i++ != g.sub) continue;
    if (!r()) return false;
    ++g.sub;
    return g.sub == requests.size();
  }
  return true;
}

// A tuning run of sub-mode Sub: mode, sub-mode, start, then the state
// read until it falls, the quality, and the gain (ParID Gain) written.
template <uint32_t Sub, uint16_t Gain>
bool tune() {
  g.states_seen |= static_cast<uint16_t>(1u << ((axis_state() / 256) & 15));
  return in_turn({[] { return write_parid(kParIdentMode, kModeTuning); },
                  [] { return write_parid(kParSubMode, Sub); },
                  [] { return write_parid(kParIdentCmd, kCmdStart); },
                  [] { return read_parid(kParIdentState) && g.value == 0; },
                  [] {
                    if (!read_parid(kParIdentQuality)) return false;
                    if (value_f32() != 100.0f) fail("the tuning run", static_cast<unsigned>(value_f32()));
                    return true;
                  },
                  [] {
                    if (!read_parid(Gain)) return false;
                    g.gain = value_f32();
                    return true;
                  }});
}

// The feed-forward run: the test distance, mode, sub-mode 32, start, the
// state read until it falls, the quality, and the inertia (ParID 301).
bool tune_feed_forward() {
  g.states_seen |= static_cast<uint16_t>(1u << ((axis_state() / 256) & 15));
  return in_turn({[] { return write_f32(kParTuneDistance, kFfDistance); },
                  [] { return write_parid(kParIdentMode, kModeTuning); },
                  [] { return write_parid(kParSubMode, kSubFeedForward); },
                  [] { return write_parid(kParIdentCmd, kCmdStart); },
                  [] { return read_parid(kParIdentState) && g.value == 0; },
                  [] {
                    if (!read_parid(kParIdentQuality)) return false;
                    if (value_f32() != 100.0f) fail("the feed-forward run", static_cast<unsigned>(value_f32()));
                    return true;
                  },
                  [] {
                    if (!read_parid(kParFfInertia)) return false;
                    g.gain = value_f32();
                    return true;
                  }});
}

// A move by the distance from where the axis stands; the largest lag
// error while it runs and in the settling time after Done.
bool move(MoveLag& l, float target) {
  MC_MoveAbsolute_typ& mv = g.move;
  mv.Position = target;
  mv.Direction = kShortestWay;
  mv.Velocity = kVelocity;
  mv.Acceleration = mv.Deceleration = kAcceleration;
  mv.Execute = 1;
  if (mv.Done == 0) {
    l.moving = std::fmax(l.moving, std::fabs(lag()));
    return false;
  }
  l.settling = std::fmax(l.settling, std::fabs(lag()));
  if (++g.settle < kSettleCycles) return false;
  mv.Execute = 0;
  g.settle = 0;
  return true;
}

// Sets the inputs of this step; true when the step's goal is reached.
bool run_step() {
  switch (g.step) {
    case kStartUp: {
      if (axis_state() != 256) return false;
      MC_ZK_InitCyclicRead_typ& r = g.lag_read;
      r.Axis = g.axis;
      r.ParID = kParLag;
      r.DataType = kTypeF32;
      r.Mode = kEveryCycle;
      r.DataAddress = g.trace + kTraceLag;
      r.Execute = 1;
      g.fb.init_read(&r);
      if (r.Error != 0) fail("MC_ZK_InitCyclicRead", r.ErrorID);
      return r.Done != 0;
    }
    case kLowGains:
      return in_turn({[] { return write_f32(kParSpeedGain, kLowSpeedGain); },
                      [] { return write_f32(kParPositionGain, kLowPositionGain); }});
    case kPowerOn:
    case kPowerOnAgain:
      g.power.Enable = 1;
      return g.power.Status != 0;
    case kPowerOnLoad:
    case kPowerOnFf:
      g.power.Enable = 1;
      return g.power.Status != 0;
    case kMoveBefore: return move(g.lag[0], kDistance);
    case kMoveAfter: return move(g.lag[1], 0.0f);
    case kHome:
      g.home.HomingMode = kHomingDirect;
      g.home.Position = kHomePosition;
      g.home.Execute = 1;
      return g.home.Done != 0 && g.axis->homed == 1;
    case kMoveLoaded:
      g.home.Execute = 0;
      return move(g.lag[2], kDistance);
    case kMoveFf: return move(g.lag[3], 0.0f);
    case kLoad:
      return in_turn({[] { return write_f32(kParSimInertia, kLoadInertia); },
                      [] { return write_f32(kParSimCoulomb, kLoadCoulomb); },
                      [] { return write_f32(kParSimViscous, kLoadViscous); },
                      [] { return write_parid(kParSimModel, kSimSingleMass); }});
    case kTuneFf: return tune_feed_forward();
    case kPowerOff:
    case kPowerOffLoad:
    case kPowerOffFf:
    case kPowerOffEnd:
      g.power.Enable = 0;
      return axis_state() == 256 && g.power.Busy == 0;
    case kTuneSpeed: return tune<kSubSpeed, kParSpeedGain>();
    case kTunePosition: return tune<kSubPosition, kParPositionGain>();
    default: return false;
  }
}

void log_comparison() {
  char row[ER_TEXT_MAX];
  std::snprintf(row, sizeof row, "lag error (units) before: %.1f moving, %.1f settling; after: %.1f moving, %.1f settling",
                g.lag[0].moving, g.lag[0].settling, g.lag[1].moving, g.lag[1].settling);
  log_text(kInformation, row);
  std::snprintf(row, sizeof row, "lag error (units) loaded: %.1f moving, %.1f settling; with feed forward: %.1f moving, %.1f settling",
                g.lag[2].moving, g.lag[2].settling, g.lag[3].moving, g.lag[3].settling);
  log_text(kInformation, row);
  std::snprintf(row, sizeof row, "PLCopen states during the tuning:");
  for (unsigned s = 0; s < 16; ++s) {
    if ((g.states_seen & (1u << s)) == 0) continue;
    const size_t n = std::strlen(row);
    std::snprintf(row + n, sizeof row - n, " %s", state_name(static_cast<uint16_t>(s * 256)));
  }
  log_text(kInformation, row);
}

}  // namespace

extern "C" void moviq_program_init(void) {
  g = Program{};
  log_text(kInformation, "autotune: started");
}

extern "C" void moviq_program_cyclic(void) {
  if (g.step == kFinished || g.failed) return;
  if (g.fb.init_read == nullptr && !bind_blocks()) return;
  if (g.axis == nullptr && !find_axis()) return;
  const bool goal = run_step();
  g.power.Axis = g.move.Axis = g.home.Axis = g.axis;
  if (g.step != kTuneSpeed && g.step != kTunePosition && g.step != kTuneFf) g.fb.power(&g.power);
  g.fb.move_absolute(&g.move);
  g.fb.home(&g.home);
  if (g.power.Error != 0) fail("MC_Power", g.power.ErrorID);
  if (g.home.Error != 0) fail("MC_Home", g.home.ErrorID);
  if (g.move.Error != 0) fail("MC_MoveAbsolute", g.move.ErrorID);
  if (g.failed || !goal) return;
  char what[96] = "";
  if (g.step == kMoveBefore || g.step == kMoveAfter || g.step == kMoveLoaded || g.step == kMoveFf) {
    const MoveLag& l = g.lag[g.step == kMoveBefore ? 0 : g.step == kMoveAfter ? 1 : g.step == kMoveLoaded ? 2 : 3];
    std::snprintf(what, sizeof what, "lag max %.1f moving, %.1f settling", l.moving, l.settling);
  } else if (g.step == kTuneSpeed) {
    std::snprintf(what, sizeof what, "speed gain %.2f A/(rev/s)", g.gain);
  } else if (g.step == kTunePosition) {
    std::snprintf(what, sizeof what, "position gain %.1f 1/s", g.gain);
  } else if (g.step == kTuneFf) {
    std::snprintf(what, sizeof what, "feed-forward inertia %.5f kg m^2", g.gain);
  }
  log_row(what);
  g.sub = 0;
  ++g.step;
  if (g.step == kFinished) log_comparison();
}
