// State of the simulated I/O modules of one controller (oz/io_modules.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "oz/io_modules.h"

namespace oz {

class Kernel;

struct IoModule {
  IoModuleConfig config;
  IoModuleFaults faults;
  uint8_t* bytes = nullptr;  // bound at the first cycle after each boot
  bool bind_failed = false;
  // Drives: the motor in motor units, the servo's speed (units/s), the
  // output taken after the last cycle and, for a stepper, the step count
  // it last took (to follow its wrap).
  double motor = 0.0;
  double speed = 0.0;
  int32_t output = 0;
  uint32_t steps_seen = 0;
  bool steps_seen_valid = false;
  double lag_factor = 1.0;  // 1 - exp(-cycle / lag)
  double cycle_s = 0.0;
  IoModule* motor_of = nullptr;  // an encoder's drive module
  // Trigger: the level set and the level last written.
  bool level = false;
  bool level_written = false;
};

struct IoModules {
  // In the order added: a drive before the encoders that count its motor.
  std::vector<std::unique_ptr<IoModule>> modules;
  IoModuleStats stats;
};

// Called by the task class with the kernel locked: the inputs before the
// class's programs, the outputs after them.
void io_cycle_start_locked(Kernel* kernel, uint32_t task_class);
void io_cycle_end_locked(Kernel* kernel, uint32_t task_class);
// A power cycle hands the modules of the old kernel to the new one, which
// binds their variables anew; an ending kernel drops its modules.
std::unique_ptr<IoModules> io_modules_take(const Kernel* kernel);
void io_modules_put(const Kernel* kernel, std::unique_ptr<IoModules> modules);

}  // namespace oz
