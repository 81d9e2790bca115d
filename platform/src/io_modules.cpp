// The simulated I/O modules: their inputs before and outputs after each
// cycle of their task class.
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

#include "io_modules_state.h"
#include "kernel.h"
#include "oz/io_modules.h"
#include "oz/vc.h"

namespace oz {

namespace {

// Plays the part of the I/O hardware. Before the programs of a task class run,
// io_cycle_start_locked writes life signs, time stamps, counts and status into the variables of
// its modules; afterwards io_cycle_end_locked picks up the outputs that drive the motors. Inputs
// therefore show the effect of the outputs of the cycle before. Modules are kept per kernel in a
// registry and find their variable on their first cycle. Cycle and harness functions work under
// the kernel lock, while registry_mutex guards the map alone.
constexpr double kFullOutput = 32767.0;

// Low byte first: 0x1234 is stored as 0x34, 0x12. Higher bits are dropped, which is how a 32-bit
// count wraps for a 16-bit encoder.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
uint32_t get16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t get32(const uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

bool is_drive(IoModuleKind k) {
  return k == IoModuleKind::servo || k == IoModuleKind::stepper16 || k == IoModuleKind::stepper32;
}

// The modules of each kernel (one in a process at a time, but tests make
// one after the other).
std::mutex registry_mutex;
std::map<const Kernel*, std::unique_ptr<IoModules>>& registry() {
  static std::map<const Kernel*, std::unique_ptr<IoModules>> r;
  return r;
}

// The pointer is used after registry_mutex is released. It holds until io_modules_take removes the
// set, because other insertions into the map do not move the object.
IoModules* modules_of(const Kernel& k, bool make) {
  std::lock_guard<std::mutex> g(registry_mutex);
  auto& r = registry();
  auto it = r.find(&k);
  if (it != r.end()) return it->second.get();
  if (!make) return nullptr;
  return r.emplace(&k, std::make_unique<IoModules>()).first->second.get();
}

// Callers hold the kernel lock. The pointer outlives later additions, since the list owns its
// modules through unique_ptr.
IoModule* find(const Kernel& k, const std::string& variable) {
  IoModules* io = modules_of(k, false);
  if (io == nullptr) return nullptr;
  for (auto& m : io->modules) {
    if (m->config.variable == variable) return m.get();
  }
  return nullptr;
}

// The variable at the first cycle after a boot; a missing or wrong-sized
// one is logged once and leaves the module idle.
bool bind_locked(Kernel* k, IoModule& m) {
  // A set pointer doubles as the mark for "bound". Both this and bind_failed last until
  // io_modules_put clears them.
  if (m.bytes != nullptr) return true;
  if (m.bind_failed) return false;
  ProcessVariable* v = find_variable(k->services, m.config.variable.c_str());
  const uint32_t size = io_module_size(m.config.kind);
  if (v == nullptr || v->bytes.size() != size || v->dimension != 1) {
    m.bind_failed = true;
    const std::string text = "I/O module " + m.config.variable + ": no variable of " + std::to_string(size) +
                             " bytes";
    k->log_locked(LogSource::controller, 0, 0, 1, text.c_str());
    return false;
  }
  // Points into the variable's own storage, so that vector must not be resized while the module is
  // bound.
  m.bytes = v->bytes.data();
  uint32_t cycle_us = 0;
  if (const TaskClass* tc = k->task_class(m.config.task_class)) cycle_us = tc->config.cycle_us;
  m.cycle_s = cycle_us * 1e-6;
  // The share of the remaining speed difference made up per cycle: a cycle as long as the lag
  // gives 1 - 1/e, about 0.632. A lag of 0 would divide by zero and instead means the target is
  // reached at once.
  m.lag_factor = m.config.lag_us == 0 ? 1.0 : 1.0 - std::exp(-static_cast<double>(cycle_us) / m.config.lag_us);
  return true;
}

// Counts the processor time of the calling thread, so both readings of a difference must come from
// the same thread.
uint64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// A wrapped counter of the motor position.
uint32_t counts(const IoModule& enc) {
  const double motor = enc.motor_of != nullptr ? enc.motor_of->motor : 0.0;
  // Rounds to the nearest count, also below zero: -1.2 gives floor(-0.7) = -1.
  const double c = std::floor(motor * enc.config.increments_per_unit + 0.5);
  // Far beyond any counter: the low bits of a 64-bit count.
  const double limit = 9.0e18;
  // Converting a double outside the range of int64_t is undefined, so the value is limited first.
  const int64_t whole = static_cast<int64_t>(std::fmax(-limit, std::fmin(limit, c)));
  // Keeps the low 32 bits, so counting down from 0 goes to 0xFFFFFFFF as in a real counter.
  return static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

void drive_inputs(IoModule& m) {
  uint8_t* b = m.bytes;
  if (m.config.kind == IoModuleKind::servo) {
    // output was taken at the end of the previous cycle; 32767 asks for full_speed and a negative
    // value for the other direction.
    const double target = static_cast<double>(m.output) / kFullOutput * m.config.full_speed;
    // With a factor of 0.632 and a target of 100 the speed goes 0, 63.2, 86.5 and on towards 100.
    m.speed += (target - m.speed) * m.lag_factor;
    // Uses the new speed for the whole cycle: 50 units/s over 10 ms adds 0.5 units. Steppers are
    // moved in stepper_output instead.
    m.motor += m.speed * m.cycle_s;
  }
  // A one-byte counter that goes from 255 back to 0.
  if (!m.faults.life_sign_frozen) ++b[0];
  b[1] = m.faults.drv_ok_dropped ? 0 : 1;
}

void inputs(IoModule& m, uint16_t stamp) {
  uint8_t* b = m.bytes;
  switch (m.config.kind) {
    case IoModuleKind::encoder16:
    case IoModuleKind::encoder32:
      if (!m.faults.life_sign_frozen) ++b[0];
      b[1] = m.faults.status_cleared ? 0 : 1;
      put16(b + 2, stamp);
      if (m.config.kind == IoModuleKind::encoder16) {
        put16(b + 4, counts(m));
      } else {
        put32(b + 4, counts(m));
      }
      break;
    case IoModuleKind::servo:
    case IoModuleKind::stepper16:
    case IoModuleKind::stepper32:
      drive_inputs(m);
      break;
    case IoModuleKind::dido:
      if (!m.faults.life_sign_frozen) {
        for (unsigned i = 0; i < 5; ++i) ++b[i];
      }
      b[5] = m.faults.drive_ready_dropped ? 0 : 1;
      break;
    case IoModuleKind::trigger:
      if (!m.faults.life_sign_frozen) ++b[0];
      // Compares with the level last written, so an edge is counted once. A level that is switched
      // and switched back between two cycles leaves no trace.
      if (m.level != m.level_written) {
        // Byte 1 counts rising and byte 2 falling edges; their stamps are at 4 and 6.
        ++b[m.level ? 1 : 2];
        put16(b + (m.level ? 4 : 6), stamp);
        b[3] = m.level ? 1 : 0;
        m.level_written = m.level;
      }
      break;
  }
}

// A stepper's motor follows the change of its step count.
void stepper_output(IoModule& m) {
  const bool wide = m.config.kind == IoModuleKind::stepper32;
  const uint32_t steps = wide ? get32(m.bytes + 4) : get16(m.bytes + 4);
  // The first reading after binding just sets the base, otherwise the motor would jump by whatever
  // count is already there.
  if (m.steps_seen_valid) {
    // Subtracting in the counter's own width follows its wrap: 16-bit steps from 65535 to 2 give
    // +3. A 16-bit change of 32768 or more in one cycle reads as a backward move.
    const int32_t change = wide ? static_cast<int32_t>(steps - m.steps_seen)
                                : static_cast<int16_t>(static_cast<uint16_t>(steps - m.steps_seen));
    m.motor += change;
  }
  m.steps_seen = steps;
  m.steps_seen_valid = true;
}

}  // namespace

uint32_t io_module_size(IoModuleKind kind) {
  switch (kind) {
    case IoModuleKind::encoder32: return 16;
    case IoModuleKind::trigger: return 8;
    default: return 12;
  }
}

// Leaves *kind alone for an unknown name.
bool io_module_kind(const std::string& name, IoModuleKind* kind) {
  static const struct {
    const char* name;
    IoModuleKind kind;
  } kKinds[] = {{"encoder16", IoModuleKind::encoder16}, {"encoder32", IoModuleKind::encoder32},
                {"servo", IoModuleKind::servo},         {"stepper16", IoModuleKind::stepper16},
                {"stepper32", IoModuleKind::stepper32}, {"dido", IoModuleKind::dido},
                {"trigger", IoModuleKind::trigger}};
  for (const auto& k : kKinds) {
    if (name == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

// Works in two locked stretches, with controller.add_variable called between them while the kernel
// is unlocked. error must not be null, since failures write to it directly.
bool add_io_module(Controller& controller, const IoModuleConfig& config, std::string* error) {
  Kernel& k = controller.kernel();
  const std::string who = "I/O module " + config.variable + ": ";
  const uint32_t size = io_module_size(config.kind);
  IoModule* motor = nullptr;
  {
    KernelGuard g(&k);
    if (find(k, config.variable) != nullptr) {
      *error = who + "the variable has a module already";
      return false;
    }
    if (!k.task_class_exists(config.task_class)) {
      *error = who + "task class " + std::to_string(config.task_class) + " is not configured";
      return false;
    }
    const bool encoder = config.kind == IoModuleKind::encoder16 || config.kind == IoModuleKind::encoder32;
    if (encoder && !config.motor.empty()) {
      // Modules run in the order added, so in a shared task class an encoder sees the position its
      // servo reached in the same cycle.
      motor = find(k, config.motor);
      if (motor == nullptr || !is_drive(motor->config.kind)) {
        *error = who + "motor " + config.motor + " is no drive module added before it";
        return false;
      }
    }
    if (!std::isfinite(config.increments_per_unit) || !std::isfinite(config.full_speed) ||
        std::fabs(config.increments_per_unit) > 1.0e9 || std::fabs(config.full_speed) > 1.0e9) {
      *error = who + "a number out of range";
      return false;
    }
    // An existing variable is shared if it has the size that bind_locked will ask for.
    if (ProcessVariable* v = find_variable(k.services, config.variable.c_str())) {
      if (v->bytes.size() != size || v->dimension != 1) {
        *error = who + "the variable has " + std::to_string(v->bytes.size()) + " bytes, the module " +
                 std::to_string(size);
        return false;
      }
    }
  }
  // Null is no failure by itself: the variable may exist already, which the second lookup tells.
  if (controller.add_variable(config.variable, size) == nullptr) {
    KernelGuard g(&k);
    if (find_variable(k.services, config.variable.c_str()) == nullptr) {
      *error = who + "the variable cannot be made";
      return false;
    }
  }
  KernelGuard g(&k);
  auto m = std::make_unique<IoModule>();
  m->config = config;
  m->motor_of = motor;
  modules_of(k, true)->modules.push_back(std::move(m));
  return true;
}

bool set_io_module_faults(Controller& controller, const std::string& variable, const IoModuleFaults& faults) {
  Kernel& k = controller.kernel();
  KernelGuard g(&k);
  IoModule* m = find(k, variable);
  if (m == nullptr) return false;
  m->faults = faults;
  return true;
}

bool set_io_trigger_level(Controller& controller, const std::string& variable, bool level) {
  Kernel& k = controller.kernel();
  KernelGuard g(&k);
  IoModule* m = find(k, variable);
  if (m == nullptr || m->config.kind != IoModuleKind::trigger) return false;
  // Just notes the level; inputs turns it into an edge at the module's next cycle.
  m->level = level;
  return true;
}

bool io_motor_position(Controller& controller, const std::string& variable, double* units) {
  Kernel& k = controller.kernel();
  KernelGuard g(&k);
  const IoModule* m = find(k, variable);
  if (m == nullptr || !is_drive(m->config.kind)) return false;
  *units = m->motor;
  return true;
}

void io_cycle_start_locked(Kernel* kernel, uint32_t task_class) {
  IoModules* io = modules_of(*kernel, false);
  if (io == nullptr) return;
  const uint64_t t0 = thread_cpu_ns();
  // Taken once, so modules of the same cycle carry the same stamp.
  const auto stamp = static_cast<uint16_t>(kernel->usec_counter());
  for (auto& m : io->modules) {
    // The class is tested first, so a module is bound in a cycle of its own class.
    if (m->config.task_class != task_class || !bind_locked(kernel, *m)) continue;
    inputs(*m, stamp);
    ++io->stats.module_cycles;
  }
  io->stats.cpu_ns += thread_cpu_ns() - t0;
}

void io_cycle_end_locked(Kernel* kernel, uint32_t task_class) {
  IoModules* io = modules_of(*kernel, false);
  if (io == nullptr) return;
  const uint64_t t0 = thread_cpu_ns();
  for (auto& m : io->modules) {
    // Unbound modules are passed over here; binding belongs to the cycle start.
    if (m->config.task_class != task_class || m->bytes == nullptr) continue;
    switch (m->config.kind) {
      case IoModuleKind::servo:
        // The cast to int16_t brings back the sign: 0x8001 is -32767, full speed backwards.
        m->output = static_cast<int16_t>(get16(m->bytes + 4));
        break;
      case IoModuleKind::stepper16:
      case IoModuleKind::stepper32:
        stepper_output(*m);
        break;
      default:
        break;
    }
  }
  io->stats.cpu_ns += thread_cpu_ns() - t0;
}

IoModuleStats io_module_stats(Controller& controller) {
  Kernel& k = controller.kernel();
  KernelGuard g(&k);
  const IoModules* io = modules_of(k, false);
  return io != nullptr ? io->stats : IoModuleStats{};
}

// Hands over ownership and removes the entry, so a caller that ignores the result destroys the
// modules. Until io_modules_put, their bytes pointers still refer to the old kernel's variables.
std::unique_ptr<IoModules> io_modules_take(const Kernel* kernel) {
  std::lock_guard<std::mutex> g(registry_mutex);
  auto& r = registry();
  auto it = r.find(kernel);
  if (it == r.end()) return nullptr;
  std::unique_ptr<IoModules> io = std::move(it->second);
  r.erase(it);
  return io;
}

// Clears what was tied to the old kernel's variables, including the step base, so that a restarted
// step count does not move the motor. Position, speed and faults carry over.
void io_modules_put(const Kernel* kernel, std::unique_ptr<IoModules> io) {
  if (io == nullptr) return;
  for (auto& m : io->modules) {
    m->bytes = nullptr;
    m->bind_failed = false;
    m->steps_seen_valid = false;
  }
  std::lock_guard<std::mutex> g(registry_mutex);
  registry()[kernel] = std::move(io);
}

}  // namespace oz
