// jog_inputs: an application program that jogs the first axis of the
// default cell from two buttons and forces the inputs of its drive. It runs
// in the cell's 10 ms task class and goes through its steps one after the
// other, pressing and releasing the jog buttons itself, as an operator
// would at a control panel:
//
// - it enables forcing of the drive's reference switch and trigger 1 (drive
//   ParID 184 'Digital inputs: Force enable bits', written through the
//   manager's ParID service), forces both TRUE with MC_ZK_SetHardwareInputs
//   and reads the drive's switch and trigger states back (ParIDs 460 and
//   463);
// - it powers the axis (MC_Power), jogs it at a speed for a while with
//   MC_ZK_JogVelocity and releases the button, so that the axis halts;
// - it jogs it with MC_ZK_JogLimitPosition to the upper and then to the
//   lower limit, holding each button until the block reports LimitReached;
// - it jogs it with MC_ZK_JogTargetPosition to a target within the axis's
//   period in the direction of the pressed button;
// - it releases the forced inputs, disables forcing and powers the axis off.
//
// Each time a step is reached it writes one logbook row: the step, the
// axis's PLCopen state, its set and actual position, its actual velocity,
// and the outputs of the block of that step. A block that fails ends the
// program with its ErrorID. To change the example, change the speeds,
// limits and target below (user units: one drive unit per unit).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mc_hw_inputs.h"
#include "mc_jog.h"
#include "mc_list.h"
#include "mc_power.h"
#include "moviq/moviq_axis.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "program_support.h"

namespace {

using example::bind;
using example::state_name;

// ---- what the example does ----
// The cell's axes allow 50,000 units/s and 500,000 units/s^2.
constexpr float kJogSpeed = 20000.0f;       // units/s
constexpr float kJogRamp = 250000.0f;       // units/s^2, acceleration and deceleration
constexpr uint32_t kJogCycles = 50;         // cycles the velocity jog is held (10 ms each)
constexpr float kLowerLimit = 0.0f;         // units
constexpr float kUpperLimit = 40000.0f;     // units
constexpr float kTarget = 25000.0f;         // units, within the axis period
// The inputs forced: the reference switch (bit 0) and trigger 1 (bit 3).
// Trigger 2 (bit 4) is the drive's quick-stop input: forcing it TRUE would
// stop the axis.
constexpr uint8_t kForcedInputs = 0x01 | 0x08;

constexpr const char* kAxisName = "gAxis01";
constexpr uint8_t kAccessLookUp = 0x40;  // ncaccess: the object's user structure only
constexpr uint16_t kSubjectParId = 165;  // the manager's ParID service
constexpr uint16_t kActionWrite = 264;
constexpr uint16_t kActionRead = 265;
constexpr uint16_t kAnswerFailed = 0xFFFF;
constexpr uint16_t kParRefSwitch = 460;  // 'Digital inputs: Status reference switch'
constexpr uint16_t kParTrigger1 = 463;   // 'Digital inputs: Status trigger1'

constexpr uint16_t kEvent = 10561;  // logbook event "information"
constexpr uint8_t kInformation = 3;
constexpr uint8_t kError = 1;

enum Step : uint8_t {
  kStartUp,       // the axis started up by the library: Disabled
  kForceEnable,   // forcing enabled for the reference switch and trigger 1
  kForce,         // both forced TRUE
  kReadSwitch,    // the drive's reference switch read back
  kReadTrigger,   // the drive's trigger 1 read back
  kPowerOn,       // the controller on: Standstill
  kJogVelocity,   // jogging at the speed, held for a while
  kJogRelease,    // the button released: the axis halted
  kJogUpper,      // the limit jog held to the upper limit
  kJogLower,      // the limit jog held to the lower limit
  kJogTarget,     // the target jog at its target
  kUnforce,       // the forced inputs released
  kForceDisable,  // forcing disabled
  kPowerOff,      // the controller off: Disabled
  kFinished,
};

constexpr const char* kStepNames[] = {
    "start-up",     "force on",  "force",       "read switch", "read trigger",
    "power on",     "jog",       "jog release", "jog upper",   "jog lower",
    "jog target",   "unforce",   "force off",   "power off",   "finished"};

struct Blocks {
  void (*power)(MC_Power_typ*) = nullptr;
  void (*jog_velocity)(MC_ZK_JogVelocity_typ*) = nullptr;
  void (*jog_limit)(MC_ZK_JogLimitPosition_typ*) = nullptr;
  void (*jog_target)(MC_ZK_JogTargetPosition_typ*) = nullptr;
  void (*set_inputs)(MC_ZK_SetHardwareInputs_typ*) = nullptr;
};

struct Program {
  Blocks fb;
  MOVIQAXIS_typ* axis = nullptr;
  MC_Power_typ power{};
  MC_ZK_JogVelocity_typ jog{};
  MC_ZK_JogLimitPosition_typ limit{};
  MC_ZK_JogTargetPosition_typ target{};
  MC_ZK_SetHardwareInputs_typ inputs{};
  // The program's own ParID request through the manager's service.
  bool request_sent = false;
  uint8_t force_enable = 0;
  int32_t read_value = 0;
  int32_t switch_state = 0;
  int32_t trigger_state = 0;
  uint8_t step = kStartUp;
  uint32_t cycles_in_step = 0;
};

Program g;

bool bind_blocks() {
  return bind("MC_Power", &g.fb.power) && bind("MC_ZK_JogVelocity", &g.fb.jog_velocity) &&
         bind("MC_ZK_JogLimitPosition", &g.fb.jog_limit) &&
         bind("MC_ZK_JogTargetPosition", &g.fb.jog_target) &&
         bind("MC_ZK_SetHardwareInputs", &g.fb.set_inputs);
}

bool find_axis() {
  uint32_t user = 0;
  if (ncaccess(kAccessLookUp, kAxisName, &user) != 0 || user == 0) return false;
  g.axis = reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(user));
  return true;
}

const mc::McObj* axis_object() {
  return g.axis->nc_obj != nullptr ? static_cast<const mc::McObj*>(g.axis->nc_obj->mc_obj)
                                   : nullptr;
}

uint16_t axis_state() {
  const mc::McObj* obj = axis_object();
  return obj != nullptr ? obj->PLCopenAxisState : 0;
}

void log_text(uint8_t severity, const char* text) {
  ER_write_string(kEvent, g.step, severity, 0, text);
}

// The outputs of the block the step works with.
void block_outputs(char* out, size_t size) {
  switch (g.step) {
    case kForceEnable:
    case kForceDisable:
      std::snprintf(out, size, "force enable bits %u", unsigned{g.force_enable});
      break;
    case kForce:
    case kUnforce:
      std::snprintf(out, size, "SetHardwareInputs force value %u written, Valid %u",
                    unsigned{g.inputs.ForceValue}, unsigned{g.inputs.Valid});
      break;
    case kReadSwitch:
      std::snprintf(out, size, "reference switch %ld", static_cast<long>(g.switch_state));
      break;
    case kReadTrigger:
      std::snprintf(out, size, "trigger 1 %ld", static_cast<long>(g.trigger_state));
      break;
    case kJogVelocity:
    case kJogRelease:
      std::snprintf(out, size, "JogVelocity Ready %u Jogging %u", unsigned{g.jog.Ready},
                    unsigned{g.jog.Jogging});
      break;
    case kJogUpper:
    case kJogLower:
      std::snprintf(out, size, "JogLimitPosition Jogging %u LimitReached %u",
                    unsigned{g.limit.Jogging}, unsigned{g.limit.LimitReached});
      break;
    case kJogTarget:
      std::snprintf(out, size, "JogTargetPosition MovingToTarget %u TargetReached %u",
                    unsigned{g.target.MovingToTarget}, unsigned{g.target.TargetReached});
      break;
    default:
      std::snprintf(out, size, "Power Status %u", unsigned{g.power.Status});
      break;
  }
}

void log_step() {
  const mc::McObj* obj = axis_object();
  int32_t act_pos = 0;
  float act_vel = 0.0f;
  std::memcpy(&act_pos, g.axis->monitor, sizeof act_pos);
  std::memcpy(&act_vel, g.axis->monitor + 4, sizeof act_vel);
  const float factor = static_cast<float>(obj->modulo.factor != 0 ? obj->modulo.factor : 1);
  char outputs[96];
  block_outputs(outputs, sizeof outputs);
  char row[ER_TEXT_MAX];
  std::snprintf(row, sizeof row, "%-12s %-16s %10.1f %10.1f %10.1f | %s", kStepNames[g.step],
                state_name(axis_state()), obj->cmd_pos, static_cast<float>(act_pos) / factor,
                act_vel / factor, outputs);
  log_text(kInformation, row);
}

void reached() {
  log_step();
  ++g.step;
  g.cycles_in_step = 0;
  g.request_sent = false;
}

// A ParID request through the manager's ParID service: true once the
// drive answered; *failed when it refused.
bool par_id_request(uint16_t action, uint16_t par_id, void* data, bool* failed) {
  NcRequestRecord& r = g.axis->request;
  if (!g.request_sent) {
    r.par_id = par_id;
    r.data = data;
    r.status = 0;
    if (ncaction(g.axis->nc_obj, kSubjectParId, action) != 0) return false;  // next cycle
    g.request_sent = true;
    return false;
  }
  if (r.status == kAnswerFailed) {
    *failed = true;
    return true;
  }
  return r.status == par_id;
}

template <class Jog>
void set_ramps(Jog& j) {
  j.Velocity = kJogSpeed;
  j.Acceleration = j.Deceleration = kJogRamp;
}

// Sets the inputs of this step; true when its goal is reached, *failed
// when a request the program issued itself was refused.
bool run_step(bool* failed) {
  switch (g.step) {
    case kStartUp:
      return axis_state() == 256;
    case kForceEnable:
      g.force_enable = kForcedInputs;
      return par_id_request(kActionWrite, mc::mcPARID_DIN_FORCE_ENABLE, &g.force_enable, failed);
    case kForce:
      g.inputs.ReferenceSwitch = 1;
      g.inputs.Trigger1 = 1;
      g.inputs.Enable = 1;
      return g.inputs.Written != 0;
    case kReadSwitch:
      if (!par_id_request(kActionRead, kParRefSwitch, &g.read_value, failed)) return false;
      g.switch_state = g.read_value;
      return true;
    case kReadTrigger:
      if (!par_id_request(kActionRead, kParTrigger1, &g.read_value, failed)) return false;
      g.trigger_state = g.read_value;
      return true;
    case kPowerOn:
      g.power.Enable = 1;
      return g.power.Status != 0;
    case kJogVelocity:
      set_ramps(g.jog);
      g.jog.Enable = 1;
      g.jog.JogPositive = 1;
      if (g.jog.Jogging == 0) g.cycles_in_step = 0;
      return g.cycles_in_step >= kJogCycles;
    case kJogRelease:
      g.jog.JogPositive = 0;
      return g.jog.Jogging == 0 && axis_state() == 512;
    case kJogUpper:
      g.jog.Enable = 0;
      set_ramps(g.limit);
      g.limit.FirstPosition = kLowerLimit;
      g.limit.LastPosition = kUpperLimit;
      g.limit.Enable = 1;
      g.limit.JogPositive = 1;
      return g.limit.LimitReached != 0;
    case kJogLower:
      g.limit.JogPositive = 0;
      g.limit.JogNegative = g.cycles_in_step > 1 ? 1 : 0;  // released, then the other button
      return g.limit.JogNegative != 0 && g.limit.LimitReached != 0;
    case kJogTarget:
      g.limit.JogNegative = 0;
      g.limit.Enable = 0;
      set_ramps(g.target);
      g.target.TargetPosition = kTarget;
      g.target.MoveToTarget = 1;
      g.target.Enable = 1;
      g.target.JogPositive = 1;
      return g.target.TargetReached != 0;
    case kUnforce:
      g.target.JogPositive = 0;
      g.target.Enable = 0;
      g.inputs.ReferenceSwitch = 0;
      g.inputs.Trigger1 = 0;
      return g.cycles_in_step > 0 && g.inputs.Written != 0;
    case kForceDisable:
      g.inputs.Enable = 0;
      g.force_enable = 0;
      return par_id_request(kActionWrite, mc::mcPARID_DIN_FORCE_ENABLE, &g.force_enable, failed);
    case kPowerOff:
      g.power.Enable = 0;
      return axis_state() == 256 && g.power.Busy == 0;
    default:
      return false;
  }
}

void call_blocks() {
  g.power.Axis = g.jog.Axis = g.limit.Axis = g.target.Axis = g.inputs.Axis = g.axis;
  g.fb.power(&g.power);
  g.fb.jog_velocity(&g.jog);
  g.fb.jog_limit(&g.limit);
  g.fb.jog_target(&g.target);
  g.fb.set_inputs(&g.inputs);
}

// The ErrorID of the first block that failed, 0 when none did.
uint16_t first_error(const char** block) {
  struct Out {
    const char* name;
    uint8_t error;
    uint16_t id;
  };
  const Out outs[] = {{"MC_Power", g.power.Error, g.power.ErrorID},
                      {"MC_ZK_JogVelocity", g.jog.Error, g.jog.ErrorID},
                      {"MC_ZK_JogLimitPosition", g.limit.Error, g.limit.ErrorID},
                      {"MC_ZK_JogTargetPosition", g.target.Error, g.target.ErrorID},
                      {"MC_ZK_SetHardwareInputs", g.inputs.Error, g.inputs.ErrorID}};
  for (const Out& o : outs) {
    if (o.error != 0) {
      *block = o.name;
      return o.id;
    }
  }
  return 0;
}

}  // namespace

extern "C" void moviq_program_init(void) {
  g = Program{};
  log_text(kInformation, "jog_inputs: started");
  char header[ER_TEXT_MAX];
  std::snprintf(header, sizeof header, "%-12s %-16s %10s %10s %10s | %s", "step", "PLCopen state",
                "set pos", "act pos", "act vel", "block outputs");
  log_text(kInformation, header);
}

extern "C" void moviq_program_cyclic(void) {
  if (g.step == kFinished) return;
  if (g.fb.set_inputs == nullptr && !bind_blocks()) return;  // the last one bound
  if (g.axis == nullptr && !find_axis()) return;
  bool failed = false;
  const bool goal = run_step(&failed);
  call_blocks();
  ++g.cycles_in_step;
  const char* block = nullptr;
  const uint16_t error_id = first_error(&block);
  if (error_id != 0 || failed) {
    log_step();
    char text[ER_TEXT_MAX];
    if (error_id != 0) {
      std::snprintf(text, sizeof text, "jog_inputs: %s failed with ErrorID %u in step %s", block,
                    unsigned{error_id}, kStepNames[g.step]);
    } else {
      std::snprintf(text, sizeof text, "jog_inputs: the drive refused the ParID in step %s",
                    kStepNames[g.step]);
    }
    log_text(kError, text);
    g.step = kFinished;
    return;
  }
  if (goal) {
    reached();
    if (g.step == kFinished) log_text(kInformation, "jog_inputs: finished");
  }
}
