// Simulated I/O modules: an encoder module, a servo drive with analogue
// speed input, a stepper drive, a digital-I/O module and a trigger module,
// each bound to a process variable with the layout the drive-over-I/O
// interfaces read.
//
// Before each cycle of its task class a module writes its inputs (life
// sign, status, counter, and an encoder's or trigger's µs stamp of the
// sample on the system-time clock, RtkReadUsecCounter); after the cycle it
// takes its outputs. A drive
// module's motor moves by its output: a servo at output / 32767 x its speed
// at full output, behind a first-order lag; a stepper follows its step
// count. An encoder module counts the motor of the drive module it names.
// Drives move before the encoders read them, so an encoder's sample is the
// motor's position at the cycle start.
//
// Variable layouts (bytes, little-endian):
//   encoder16 (12): 0 life sign, 1 status, 2 stamp u16, 4 counter u16,
//                   6 latch u16, 8 latch count u8
//   encoder32 (16): 0 life sign, 1 status, 2 stamp u16, 4 counter u32,
//                   8 latch u32, 12 latch count u8
//   servo, stepper16 (12): 0 life sign, 1 DrvOK, 2 the set value's time
//                   stamp u16 (an output), 4 output i16 / step count u16,
//                   6 boost, 7 standstill, 8 drive input, 9 brake
//   stepper32 (12): as stepper16 with a u32 step count at 4 and the four
//                   bytes from 8
//   dido (12):      0..4 life signs, 5 drive ready, 6 positive limit,
//                   7 negative limit, 8 reference switch, 9 enable output
//   trigger (8):    0 life sign, 1 rising count, 2 falling count, 3 level,
//                   4 rising stamp u16, 6 falling stamp u16
//
// Modules stay through a power cycle (their variables are bound again by
// name at the next cycle). They do only what an axis needs of its I/O.
#pragma once

#include <cstdint>
#include <string>

namespace oz {

class Controller;

enum class IoModuleKind : uint8_t { encoder16, encoder32, servo, stepper16, stepper32, dido, trigger };

struct IoModuleConfig {
  IoModuleKind kind = IoModuleKind::dido;
  std::string variable;  // made with the kind's size when the controller has none
  uint32_t task_class = 0;
  // Encoder: the variable of the drive module whose motor it counts (none:
  // it stands still), and its increments per motor unit.
  std::string motor;
  double increments_per_unit = 1.0;
  // Servo: motor units/s at output 32767, and the time constant of the
  // speed's lag (0: none), µs.
  double full_speed = 100000.0;
  uint32_t lag_us = 0;
};

// The variable size of a kind.
uint32_t io_module_size(IoModuleKind kind);
// The kind of a name ("encoder16", "servo", ...); false for another.
bool io_module_kind(const std::string& name, IoModuleKind* kind);

// Adds a module (before or after boot): false and *error for a variable
// already bound to a module, a task class that is not configured, an
// encoder's motor that is no drive module added before it, a number out of
// range, or a variable of another size.
bool add_io_module(Controller& controller, const IoModuleConfig& config, std::string* error);

// The faults and the switches a test sets on a module; each holds until
// changed.
struct IoModuleFaults {
  bool life_sign_frozen = false;  // every life sign stops
  bool drv_ok_dropped = false;    // a drive module's DrvOK 0
  bool drive_ready_dropped = false;  // a digital-I/O module's drive-ready 0
  bool status_cleared = false;    // an encoder module's status 0
};
// False when no module is bound to `variable`.
bool set_io_module_faults(Controller& controller, const std::string& variable, const IoModuleFaults& faults);
// A trigger module's level (an edge counts and stamps at the next cycle).
bool set_io_trigger_level(Controller& controller, const std::string& variable, bool level);
// A drive module's motor position in motor units; false without one.
bool io_motor_position(Controller& controller, const std::string& variable, double* units);

// The host CPU time the modules have taken (their inputs and outputs), and
// the module cycles it covers (one per module and cycle of its class).
struct IoModuleStats {
  uint64_t module_cycles = 0;
  uint64_t cpu_ns = 0;
};
IoModuleStats io_module_stats(Controller& controller);

}  // namespace oz
