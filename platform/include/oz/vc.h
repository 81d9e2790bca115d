// The virtual controller: the harness through which tests and tools build a
// controller, boot it through its init phases and run it in simulated time.
//
// One controller exists at a time in a process (the OS services are plain
// functions). While the harness runs it, the controller's tasks run one at a
// time on host threads that pass one baton; between runs every task is
// parked, so the harness may read and change anything.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oz/plk.h"
#include "oz/taskclass.h"

namespace oz {

struct TaskClassConfig {
  uint32_t cycle_us = 0;      // 0: the class is not configured
  uint32_t tolerance_us = 0;  // allowed lateness of a cycle end before it counts as a violation
  uint32_t output_displacement_us = 0;
};

struct CalendarTime {
  uint16_t year = 2027;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
};

struct ControllerConfig {
  std::array<TaskClassConfig, OZ_TASKCLASS_COUNT + 1> task_classes{};  // index 1..8
  uint32_t quantum_us = 1;           // cost of each call that may wait
  uint32_t usec_counter_start = 0;   // RtkReadUsecCounter at boot (to test wrap-around)
  CalendarTime clock_start{};        // real-time clock at boot
  uint32_t log_capacity = 10000;     // logbook entries kept; older ones are overwritten
  uint64_t memory_limit = 256u << 20;  // bytes all OS allocators together may hand out
  // Keeps the harness and every task thread on the CPU the controller was
  // made on: the baton then passes between threads of one core, several
  // times faster than across cores. Simulated results are the same either way.
  bool single_cpu = true;
  // The I/O scheduler's tick; 0: no I/O scheduler ("_siosGetTickUsec" answers 0).
  uint32_t io_tick_us = 1000;
  // The OS anchor block.
  std::array<char, 4> os_version{'V', '2', '9', '0'};
  uint16_t simulation_mark = 3;  // 3: a simulation target
  uint8_t manager_inactive = 0;  // anchor byte 21
  // Keys and values of the OS registry ("_OZRegDirectGetLong").
  std::map<std::string, uint32_t> registry;
  // POWERLINK interfaces (their state scripts start when the controller is
  // made and again at each power cycle) and whether there is POWERLINK time.
  std::vector<PlkInterfaceConfig> powerlink;
  bool plk_time_available = false;
};

// The two tables that functions are bound from by name.
enum class SymbolTable : uint8_t {
  global_functions,  // SystemGotSearch
  os_symbols,        // sysSymFindByName
  both
};

struct ProfilingEventRecord {
  uint64_t time_us;
  uint32_t kind;
  uint32_t event;
};

enum class LogSource : uint8_t { ER_write_string, ERRxwarning, ERRxfatal, ERR_warning, controller };

struct LogEntry {
  uint64_t time_us;  // simulated time since boot
  LogSource source;
  uint16_t event;    // event, or error number for the ERR* calls
  uint32_t info;
  uint8_t severity;  // 1 error, 2 warning, 3 information
  std::string text;
};

struct CycleStats {
  uint64_t cycles = 0;      // completed cycles
  uint64_t violations = 0;  // cycles that ended later than cycle time + tolerance
  uint64_t skipped = 0;     // cycle starts lost to late cycles
  uint32_t min_run_us = 0;  // simulated run time of a cycle, start to end
  uint32_t max_run_us = 0;
  uint64_t total_run_us = 0;
};

using ModuleEntry = std::function<void(uint32_t phase)>;
using ProgramEntry = std::function<void()>;

class Kernel;
class RunFolder;
struct DeviceMemory;

class Controller {
 public:
  explicit Controller(const ControllerConfig& config = {});
  ~Controller();  // calls the exit entries (reverse order), ends every task, frees all memory
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // The controller whose OS services are being called, or null.
  static Controller* current();

  // A module with init and exit entries; boot() calls every init with phase
  // 0, then every init with phase 1, in the order the modules were added.
  void add_module(std::string name, ModuleEntry init, ModuleEntry exit = {});
  // An application program of a task class: `init` runs once after the
  // init phases, `cyclic` once per cycle of the class. Returns its program id.
  uint32_t add_program(uint32_t task_class, std::string name, ProgramEntry cyclic,
                       ProgramEntry init = {});

  // Runs the init phases, then starts the tasks and task classes.
  void boot();
  bool booted() const;

  // A controller described by a store folder (oz/store.h describes its
  // form): its task classes, anchor block, modules, programs and variables.
  // Null and *error naming the file and what is wrong when it cannot be read.
  static std::unique_ptr<Controller> load_store(const std::string& folder, std::string* error);

  // Installs a module image into the module store (before or after boot).
  bool install_module(const std::vector<uint8_t>& image, std::string* error);
  // Installs a code module: its image and the shared object that holds its
  // code. Its init and exit entries ("__ZUK__ENTRY_INIT__",
  // "__ZUK__ENTRY_EXIT__", phase argument) are called like those of
  // add_module; a program module (type 'X') instead exports
  // "moviq_program_cyclic" and optionally "moviq_program_init" and runs in
  // `task_class`.
  bool add_code_module(const std::vector<uint8_t>& image, const std::string& library,
                       uint32_t task_class, std::string* error);

  // Makes OS services fail on purpose: after `skip` calls of `point` that
  // pass, the next `count` calls fail with the service's own failure status.
  // Points: "memory" (every allocator: RtkAllocateMemory, SM_malloc,
  // TMP_alloc, ZkmAllocModuleMemory), "task-create", "fifo-create",
  // "fifo-write", "critical-section-create", "critical-section-enter",
  // "semaphore-create", and the file library's "file-open", "file-create",
  // "file-read", "file-write", "file-close", "file-delete" and "file-busy"
  // (the operation answers 0xFFFF busy instead, then goes on), "file-copy",
  // "fopen" (the dump stream), and the POWERLINK stand-in's "plk-cecreate",
  // "plk-acyc-open", "plk-acyc-write" and "plk-acyc-read". A point of a
  // named object may name it: "fifo-write:MoviqMsgFifo",
  // "critical-section-enter:MoviqGlVarCritS", "task-create:MoviqNcIdleTask".
  void inject_fault(const std::string& point, uint32_t count = 1, uint32_t skip = 0);

  // Removes a name from a symbol table, as an older OS would lack it.
  void remove_symbol(const std::string& name, SymbolTable table = SymbolTable::both);

  // A process variable (zeroed). A remanent one keeps its bytes through a
  // power cycle. The address is valid until the next power cycle.
  void* add_variable(const std::string& name, uint32_t size, uint32_t dimension = 1,
                     bool remanent = false);
  // A named OS logbook, and an entry written into it as another product would.
  uint32_t add_logbook(const std::string& name);
  bool write_logbook(const std::string& name, const std::vector<uint8_t>& entry);
  std::vector<ProfilingEventRecord> profiling_events() const;

  // The OS anchor block (OZ_ANCHOR_BLOCK_SIZE bytes, oz/anchor.h).
  uint8_t* anchor_block();

  // Switches the controller off and on: exit entries, every task ended, all
  // memory freed and every code module loaded afresh; then the init phases
  // run again. Kept: remanent variables, the modules of the module store
  // (also those installed while running), the files of the file devices,
  // logbooks, the logger's entries and simulated time, which goes on.
  void power_cycle();

  // Runs simulated time forward by `us`.
  void run_for(uint64_t us);
  // Runs until `done` holds (checked at every task switch point and cycle
  // end) or `limit_us` has passed; true when `done` held.
  bool run_until(const std::function<bool()>& done, uint64_t limit_us);
  // Runs until `task_class` has completed `cycles` more cycles.
  bool run_cycles(uint32_t task_class, uint64_t cycles);

  uint64_t now_us() const;
  uint32_t os_time_word() const;  // the OS 10 ms tick counter
  CycleStats cycle_stats(uint32_t task_class) const;
  // I/O scheduler ticks so far, and those whose consumer was not ready.
  uint64_t io_ticks() const;
  uint64_t io_late_ticks() const;
  const ControllerConfig& config() const;

  // The logbook, oldest first, and how many older entries were overwritten.
  std::vector<LogEntry> logbook() const;
  uint64_t logbook_overwritten() const;
  // The logbook as text: one line per entry with its simulated time stamp.
  std::string logbook_text() const;

  // What failed while the modules were loaded or initialised: a code module
  // that could not be loaded, or an init entry that answered non-zero.
  std::vector<std::string> init_failures() const;

  Kernel& kernel();

 private:
  // Setup calls are kept so that a power cycle can make them again on the
  // new controller; data-module installs are carried by the store itself.
  struct SetupStep {
    bool data_module;
    std::function<void(Controller&)> step;
  };
  void record(bool data_module, std::function<void(Controller&)> step);

  ControllerConfig config_;
  std::unique_ptr<RunFolder> files_;  // the file devices; kept through power cycles
  // What the network's devices keep (their flash) through power cycles;
  // declared before the kernel, which writes into it as it ends.
  std::unique_ptr<DeviceMemory> device_memory_;
  std::unique_ptr<Kernel> kernel_;
  std::vector<SetupStep> setup_;
  bool replaying_ = false;
  std::vector<std::string> load_failures_;
};

// Parses a simulated duration: a number with the unit s, ms or us ("1.5s",
// "250ms", "100us"); a bare number is seconds. False for anything else.
bool parse_duration(const std::string& text, uint64_t* us);

}  // namespace oz
