// Internal state of the virtual controller: one simulated CPU.
//
// Every OS task is a host thread. A single baton (`running_`) says which one
// may run; all others wait on their own condition variable. The baton moves
// only inside kernel calls, under `mutex_`, so the program order of the
// simulated controller is the same on every run. Time is simulated: it
// advances by one quantum at each switch point and jumps to the next timer
// when every task waits.
//
// Functions named *_locked expect `mutex_` to be held. Functions that may
// wait never keep an RAII guard on their frame: a task that is deleted while
// it waits leaves its frames by longjmp back to its thread's start.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/rtk.h"
#include "oz/taskclass.h"
#include "oz/vc.h"
#include "modstore.h"
#include "services.h"
#include "plk_state.h"
#include "sios.h"

namespace oz {

constexpr uint64_t kNever = UINT64_MAX;

enum class TaskState : uint8_t { created, ready, blocked, dead };
enum class WaitKind : uint8_t { none, sleep, event, fifo, critical_section, semaphore };

struct TaskClass;

struct Task {
  RTK_IDENT ident = 0;
  std::string name;
  uint32_t priority = 0;
  RtkTaskEntry entry = nullptr;
  void* argument = nullptr;
  TaskClass* own_class = nullptr;  // set for the task that runs a task class

  TaskState state = TaskState::created;
  uint64_t ready_seq = 0;  // order among ready tasks of equal priority
  WaitKind wait = WaitKind::none;
  uint32_t wait_object = 0;  // identifier, or the event mask for event waits
  uint64_t wait_seq = 0;     // order among waiters of one object
  uint64_t wake_at = kNever;
  uint16_t wait_result = RTK_OK;
  uint32_t events = 0;
  uint32_t current_program = 0;

  bool killed = false;
  bool has_thread = false;
  pthread_t thread{};
  pthread_cond_t cv{};
  std::jmp_buf exit_jump{};
};

struct Program {
  uint32_t id = 0;
  uint32_t task_class = 0;
  std::string name;
  bool dynamic = false;
  bool deleted = false;
  CypProgram function = nullptr;  // dynamic programs
  void* argument = nullptr;
  ProgramEntry cyclic;            // application programs
  ProgramEntry init;
};

struct Subscription {
  uint32_t handle = 0;
  RTK_IDENT task = 0;
  uint32_t event = 0;
};

struct TaskClass {
  uint32_t number = 0;
  TaskClassConfig config;
  uint32_t priority = 0;
  Task* task = nullptr;
  uint64_t next_due = 0;
  std::vector<Subscription> subscriptions;
  std::vector<Program*> dynamic_programs;
  std::vector<Program*> application_programs;
  CycleStats stats;
  bool violation_logged = false;
};

struct Fifo {
  std::string name;
  std::vector<uint8_t> ring;
  uint32_t head = 0;   // next byte to read
  uint32_t count = 0;  // bytes held
};

struct CriticalSection {
  std::string name;
  Task* owner = nullptr;
  uint32_t depth = 0;
};

struct Semaphore {
  std::string name;
  uint32_t count = 0;
};

enum class MemorySource : uint8_t { rtk, sm, tmp };

struct Allocation {
  uint32_t size;
  MemorySource source;
};

struct Module {
  std::string name;
  ModuleEntry init;
  ModuleEntry exit;
};

// A fault on purpose: after `skip` calls that pass, the next `count` calls
// of a fault point fail.
struct FaultPlan {
  uint32_t skip = 0;
  uint32_t count = 0;
};

// An OS name that functions are bound by, and the tables that hold it.
struct Symbol {
  void* address = nullptr;
  bool in_global_functions = true;  // SystemGotSearch
  bool in_os_symbols = true;        // sysSymFindByName
};

// A folder of this controller's own (copies of the code modules it loads),
// removed with the controller.
class RunFolder {
 public:
  RunFolder() = default;
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  // The folder, made on first use; empty when it cannot be made.
  const std::string& path();
  // The first copy made in the folder of each library, by the library.
  std::map<std::string, std::string> first_copies;

 private:
  std::string path_;
};

// What the devices made from device modules keep through a power cycle of
// the controller (a drive's flash), by bus and node.
struct DeviceMemory {
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> kept;
};

class Kernel {
 public:
  // `device_memory` (the controller's, it outlives the kernel): handed to
  // the devices made for its nodes, refilled by the devices as they go
  // (null: nothing is kept).
  Kernel(const ControllerConfig& config, uint64_t start_us, DeviceMemory* device_memory = nullptr);
  ~Kernel();

  static Kernel* instance();

  // ---- locking ----
  void lock();
  void unlock();

  // ---- scheduling (mutex held) ----
  Task* self() const;  // the calling task, null outside tasks
  void set_now_locked(uint64_t t);
  void charge_quantum_locked();
  // A switch point of the calling task: costs a quantum and lets a
  // higher-priority ready task run; with `yield` also the ready tasks of
  // equal priority. Outside tasks it does nothing.
  void switch_point_locked(bool yield);
  // Blocks the calling task until it is woken or `wake_at` passes; returns
  // the wake result (RTK_OK, RTK_ERR_TIMEOUT, RTK_ERR_DELETED).
  uint16_t block_locked(Task* task, WaitKind kind, uint32_t object, uint64_t wake_at);
  void make_ready_locked(Task* task, uint16_t result);
  uint64_t deadline_locked(uint32_t timeout_ticks) const;
  // The highest-priority waiter of an object, or null.
  Task* first_waiter_locked(WaitKind kind, uint32_t object);
  void wake_all_waiters_locked(WaitKind kind, uint32_t object, uint16_t result);

  // ---- tasks ----
  uint16_t create_task_locked(const char* name, uint32_t priority, RtkTaskEntry entry,
                              void* argument, TaskClass* own_class, RTK_IDENT* ident);
  Task* find_task_locked(RTK_IDENT ident);
  Task* find_task_by_name_locked(const char* name);
  uint16_t delete_task(RTK_IDENT ident);  // takes the mutex itself
  void post_event_locked(Task* task, uint32_t events);

  // ---- objects ----
  RTK_IDENT next_ident_locked() { return next_ident_++; }
  std::map<RTK_IDENT, Fifo> fifos;
  std::map<RTK_IDENT, CriticalSection> critical_sections;
  std::map<RTK_IDENT, Semaphore> semaphores;
  Task init_context;  // owner of critical sections entered outside tasks

  // ---- module store, variables, logbooks ----
  RunFolder run_folder;  // declared before `modules`: outlives the loaded libraries
  // A separate load of a shared object (a fresh copy in the run folder):
  // its handle, or null with *error. Kept until the kernel goes.
  void* load_library_copy(const std::string& library, std::string* error);
  // Devices made from device modules at the start, and their release.
  bool make_plk_device(uint32_t bus, const PlkNodeConfig& node, std::string* error);
  void release_plk_devices();
  std::vector<void*> library_copies;
  struct MadeDevice {
    uint32_t bus;
    uint32_t node;
    PlkDevice device;
  };
  std::vector<MadeDevice> made_devices;
  DeviceMemory* device_memory = nullptr;
  // Where the file library keeps its devices: a folder of the controller
  // that outlives power cycles; empty: inside the run folder.
  std::string file_root;
  ModuleStore modules;
  Services services;
  IoScheduler io;
  PlkState plk;

  // ---- code modules ----
  // Installs a code module from its image and shared object (copied into the
  // run folder and loaded there, so every load has its own globals) and
  // registers its entries. Null and *error when it cannot be loaded.
  LoadedModule* load_code_module(const uint8_t* image, uint32_t length, const std::string& library,
                                 uint32_t task_class, std::string* error);
  // A second load of a loaded code module under another name.
  uint16_t copy_module(const char* source, const char* destination);
  const std::vector<std::string>& init_failures() const { return init_failures_; }
  void record_init_failure(const std::string& what) { init_failures_.push_back(what); }

  // ---- I/O scheduler ----
  void io_scheduler_loop();  // body of the scheduler task

  // ---- faults on purpose ----
  // True when this call of `point` is to fail (oz/vc.h lists the points).
  // A point with a name ("fifo-write:MoviqMsgFifo") is asked as the plain
  // point and as the named one. Without planned faults the question costs
  // no allocation, as the cyclic paths that ask it must not allocate.
  bool fault_locked(const char* point);
  bool fault_locked(const char* point, const char* name);
  std::map<std::string, FaultPlan, std::less<>> faults;

  // ---- symbols and anchor block ----
  std::map<std::string, Symbol> symbols;
  uint16_t find_symbol(const char* name, bool global_table, void** address);
  uint8_t* anchor_block() { return anchor_.data(); }
  uint8_t** anchor_pointer() { return &anchor_ptr_; }

  // ---- memory ----
  uint16_t allocate_locked(uint32_t size, MemorySource source, bool zeroed, void** memory);
  uint16_t free_locked(void* memory, MemorySource source, uint32_t size, bool check_size);

  // ---- task classes and programs ----
  TaskClass* task_class(uint32_t number);  // null when not configured
  bool task_class_exists(uint32_t number) { return task_class(number) != nullptr; }
  uint32_t add_program_locked(std::unique_ptr<Program> program);
  Program* find_program_locked(uint32_t id);
  uint32_t next_subscription_handle_locked() { return next_subscription_++; }

  // ---- logbook ----
  void log_locked(LogSource source, uint16_t event, uint32_t info, uint8_t severity,
                  const char* text);

  // ---- harness ----
  void add_module(Module module) { modules_.push_back(std::move(module)); }
  uint32_t add_application_program(uint32_t task_class, std::string name, ProgramEntry cyclic,
                                   ProgramEntry init);
  void boot();
  bool run(uint64_t duration_us, const std::function<bool()>* done);
  bool booted() const { return booted_; }

  uint64_t now() const { return now_; }
  // Bytes the OS allocators have handed out and not yet taken back.
  uint64_t allocated_bytes() const { return allocated_bytes_; }
  uint32_t os_time_word() const;
  // Seconds since 1970-01-01 UTC of the real-time clock now.
  uint64_t clock_seconds() const;
  uint32_t usec_counter() const { return static_cast<uint32_t>(config_.usec_counter_start + now_); }
  // The same without the mutex: the drives' cycles read it many times.
  uint32_t usec_counter_unlocked() const { return usec_now_.load(std::memory_order_relaxed); }
  const ControllerConfig& config() const { return config_; }
  CycleStats cycle_stats(uint32_t task_class);
  std::vector<LogEntry> logbook();
  uint64_t logbook_overwritten();
  // Moves the logger's entries out of / into the kernel (power cycle).
  void take_log(std::deque<LogEntry>* entries, uint64_t* overwritten);
  void put_log(std::deque<LogEntry> entries, uint64_t overwritten);

 private:
  static void* thread_main(void* task);
  void class_loop(TaskClass* task_class);
  static void class_entry(void* task_class);
  void run_programs_locked(Task* me, std::vector<Program*>& programs);
  void end_cycle_locked(TaskClass* tc, uint64_t due, uint64_t start);
  void release_timers_locked();
  Task* pick_locked();
  uint64_t earliest_wake_locked();
  // Moves the baton to the next runner (a task, or the harness when the run
  // is over); does not wait.
  void pass_baton_locked();
  // Waits until the baton comes back to `me` (null: the harness).
  void wait_baton_locked(Task* me);
  void dispatch_locked(Task* me) {
    pass_baton_locked();
    wait_baton_locked(me);
  }
  void shutdown();

  ControllerConfig config_;
  pthread_mutex_t mutex_{};
  bool pinned_ = false;
  cpu_set_t cpu_{};            // the one CPU of all threads when pinned
  cpu_set_t harness_cpus_{};   // the harness thread's CPUs before pinning
  pthread_cond_t harness_cv_{};
  Task* running_ = nullptr;  // null: the harness holds the baton
  bool harness_waiting_ = false;

  uint64_t now_ = 0;
  std::atomic<uint32_t> usec_now_{0};  // usec_counter(), kept by set_now_locked
  uint64_t start_us_ = 0;  // simulated time at which this kernel was made
  std::array<uint8_t, OZ_ANCHOR_BLOCK_SIZE> anchor_{};
  uint8_t* anchor_ptr_ = nullptr;
  std::vector<std::string> init_failures_;
  uint64_t seq_ = 0;
  RTK_IDENT next_ident_ = 1;
  uint32_t next_program_ = 1;
  uint32_t next_subscription_ = 1;

  bool booted_ = false;
  bool in_run_ = false;
  uint64_t run_end_ = 0;
  const std::function<bool()>* done_ = nullptr;
  bool done_held_ = false;

  std::map<RTK_IDENT, std::unique_ptr<Task>> tasks_;
  // The scheduler's walks: the tasks of tasks_ in its order (by identifier),
  // dead ones included, as a flat list; the tasks blocked per wait kind; and
  // a time no blocked task's wake-up lies before, so that a dispatch with no
  // timer due and a release with no waiter do not walk every task.
  std::vector<Task*> task_order_;
  std::array<uint32_t, 6> blocked_by_kind_{};
  uint64_t next_wake_ = kNever;
  std::array<std::unique_ptr<TaskClass>, OZ_TASKCLASS_COUNT + 1> classes_{};
  std::map<uint32_t, std::unique_ptr<Program>> programs_;
  std::vector<Module> modules_;

  std::map<uintptr_t, Allocation> allocations_;
  uint64_t allocated_bytes_ = 0;

  std::deque<LogEntry> log_;
  uint64_t log_overwritten_ = 0;
};

// Holds the kernel mutex for the scope of a call that never waits.
class KernelGuard {
 public:
  explicit KernelGuard(Kernel* k) : k_(k) { k_->lock(); }
  ~KernelGuard() { k_->unlock(); }
  KernelGuard(const KernelGuard&) = delete;
  KernelGuard& operator=(const KernelGuard&) = delete;

 private:
  Kernel* k_;
};

// Fills the symbol tables with every OS function bound by name.
void register_os_symbols(std::map<std::string, Symbol>& symbols);

std::string format_logbook(const std::vector<LogEntry>& entries, uint64_t overwritten);

// True when `name` is a valid object name (1..RTK_NAME_MAX characters).
bool valid_name(const char* name);

}  // namespace oz
