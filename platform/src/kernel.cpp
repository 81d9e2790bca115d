// Scheduler, tasks, task classes and the harness side of the kernel.
#include "kernel.h"
#include "io_modules_state.h"
#include "websvc_state.h"

#include "oz/fileio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace oz {
namespace {

// Runs the tasks of the virtual controller on host threads of their own, but lets one go on at a
// time by passing a baton under mutex_. pass_baton_locked wakes due tasks, picks the ready one
// with the highest priority or, if there is none, moves the virtual clock to the next wake-up.
// wait_baton_locked holds a thread until its turn comes. The harness constructs the kernel, calls
// boot once and then run, which lends the baton to the tasks until the time is up or its predicate
// holds. A task class is itself a task that loops over inputs, programs and outputs.
Kernel* g_kernel = nullptr;
// Null on threads that are no task, which is how run and switch_point_locked recognise the
// harness.
thread_local Task* t_self = nullptr;

// Host stack of every task thread. Sanitized builds need far more.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kHostStack = 8u << 20;
#else
constexpr size_t kHostStack = 2u << 20;
#endif

// Cyclic priority of task class n: class 1 highest, all above ordinary tasks.
constexpr uint32_t class_priority(uint32_t n) { return 200 - (n - 1) * 10; }

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "virtual controller: %s\n", what);
  std::abort();
}

}  // namespace

bool valid_name(const char* name) {
  // An empty name is refused like a null one; the limit does not count the terminating zero.
  if (name == nullptr || name[0] == '\0') return false;
  return std::strlen(name) <= RTK_NAME_MAX;
}

Kernel* Kernel::instance() { return g_kernel; }

Kernel::Kernel(const ControllerConfig& config, uint64_t start_us, DeviceMemory* memory)
    : device_memory(memory), config_(config), start_us_(start_us) {
  // thread_main and class_entry reach the kernel through g_kernel, so a second one would mix up
  // the tasks of both.
  if (g_kernel != nullptr) fatal("only one controller may exist at a time");
  usec_now_.store(usec_counter(), std::memory_order_relaxed);
  pthread_mutex_init(&mutex_, nullptr);
  pthread_cond_init(&harness_cv_, nullptr);
  // Keeps the harness and the task threads on the processor in use now. The old mask is saved
  // first for the destructor to restore; if a step fails, pinning is left out.
  if (config_.single_cpu) {
    const int cpu = sched_getcpu();
    if (cpu >= 0 &&
        pthread_getaffinity_np(pthread_self(), sizeof harness_cpus_, &harness_cpus_) == 0) {
      CPU_ZERO(&cpu_);
      CPU_SET(cpu, &cpu_);
      pinned_ = pthread_setaffinity_np(pthread_self(), sizeof cpu_, &cpu_) == 0;
    }
  }
  init_context.name = "(init)";
  // Must be set before the first task is created, because the new thread reads it.
  g_kernel = this;
  std::memcpy(anchor_.data() + OZ_ANCHOR_VERSION, config_.os_version.data(), 4);
  std::memcpy(anchor_.data() + OZ_ANCHOR_SIMULATION, &config_.simulation_mark, 2);
  anchor_[OZ_ANCHOR_INACTIVE] = config_.manager_inactive;
  anchor_ptr_ = anchor_.data();
  register_os_symbols(symbols);
  set_now_locked(start_us);
  for (uint32_t n = 1; n <= OZ_TASKCLASS_COUNT; ++n) {
    const TaskClassConfig& c = config_.task_classes[n];
    // A cycle time of 0 means the class is not configured; its slot stays null and task_class
    // returns null for it.
    if (c.cycle_us == 0) continue;
    auto tc = std::make_unique<TaskClass>();
    tc->number = n;
    tc->config = c;
    tc->priority = class_priority(n);
    classes_[n] = std::move(tc);
  }
  lock();
  for (uint32_t n = 1; n <= OZ_TASKCLASS_COUNT; ++n) {
    if (!classes_[n]) continue;
    char name[16];
    std::snprintf(name, sizeof name, "Cyclic #%u", n);
    RTK_IDENT id = 0;
    // The threads start here but their tasks stay in the created state until boot makes them
    // ready. Passing the class as owner also exempts them from planned faults and from
    // delete_task.
    if (create_task_locked(name, classes_[n]->priority, &Kernel::class_entry, classes_[n].get(),
                           classes_[n].get(), &id) != RTK_OK) {
      fatal("cannot create a task-class task");
    }
  }
  unlock();
  for (const PlkInterfaceConfig& i : config_.powerlink) {
    // A refused interface is logged and skipped with its nodes, and the controller still comes up.
    if (!add_plk_interface(i)) {
      const std::string text = "POWERLINK interface " + i.name + " refused";
      KernelGuard g(this);
      log_locked(LogSource::controller, 0, 0, 1, text.c_str());
      continue;
    }
    for (const PlkNodeConfig& n : i.nodes) {
      if (n.device_module.empty()) continue;
      std::string why;
      if (!make_plk_device(i.bus, n, &why)) {
        const std::string text = "POWERLINK node " + i.name + ".ST" + std::to_string(n.node) +
                                 ": " + why;
        KernelGuard g(this);
        log_locked(LogSource::controller, 0, 0, 1, text.substr(0, 120).c_str());
      }
    }
  }
  set_plk_time_available(config_.plk_time_available);
}

Kernel::~Kernel() {
  // Joins the task threads first, so that nothing below is taken away from a running task.
  shutdown();
  release_plk_devices();
  io_modules_take(this);  // a power cycle has taken them already
  close_file_library(this);  // after the exits, which may still use files
  websvc_reset();            // after the exits, which may still call them
  for (auto& [address, a] : allocations_) std::free(reinterpret_cast<void*>(address));
  for (auto& [id, t] : tasks_) pthread_cond_destroy(&t->cv);
  if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof harness_cpus_, &harness_cpus_);
  pthread_cond_destroy(&harness_cv_);
  pthread_mutex_destroy(&mutex_);
  // Cleared last, so Kernel::instance still answers while the exits and the clean-up above run.
  g_kernel = nullptr;
}

void Kernel::shutdown() {
  if (booted_) {
    // Exit entries in reverse order of the modules, phase 1 then phase 0.
    for (uint32_t phase : {1u, 0u}) {
      // The test comes before the decrement, so the unsigned index starts at the last module and
      // an empty list is skipped.
      for (size_t i = modules_.size(); i-- > 0;) {
        // Exits are called without the kernel lock, on the thread that shuts down.
        const ModuleEntry exit = modules_[i].exit;
        if (exit) exit(phase);
      }
    }
  }
  lock();
  for (auto& [id, t] : tasks_) {
    // The flag ends the loop in wait_baton_locked, whose longjmp takes the thread back to
    // thread_main and out.
    t->killed = true;
    pthread_cond_signal(&t->cv);
  }
  unlock();
  for (auto& [id, t] : tasks_) {
    // Done without the lock, since an ending thread takes it once more in thread_main.
    if (t->has_thread) pthread_join(t->thread, nullptr);
  }
}

void Kernel::lock() { pthread_mutex_lock(&mutex_); }
void Kernel::unlock() { pthread_mutex_unlock(&mutex_); }

Task* Kernel::self() const { return t_self; }

// Keeps three copies of the time together: now_, the atomic microsecond counter and the tick word
// in the anchor. Changing now_ directly would leave the other two behind.
void Kernel::set_now_locked(uint64_t t) {
  now_ = t;
  usec_now_.store(usec_counter(), std::memory_order_relaxed);
  const uint32_t word = static_cast<uint32_t>(now_ / RTK_TICK_USEC);
  std::memcpy(anchor_.data() + OZ_ANCHOR_TIME_WORD, &word, 4);
}

uint32_t Kernel::os_time_word() const {
  uint32_t word = 0;
  std::memcpy(&word, anchor_.data() + OZ_ANCHOR_TIME_WORD, 4);
  return word;
}

void Kernel::charge_quantum_locked() { set_now_locked(now_ + config_.quantum_us); }

void Kernel::switch_point_locked(bool yield) {
  Task* me = t_self;
  // The harness has no task to switch away from.
  if (me == nullptr) return;
  charge_quantum_locked();
  // A new sequence number puts the task behind others of its priority. Without yield it keeps its
  // place and gives way to higher priorities alone.
  if (yield) me->ready_seq = ++seq_;
  dispatch_locked(me);
}

// Puts the task to sleep and returns the result given by whoever wakes it. The wait must be filled
// in before the dispatch, because other tasks run and look at it from then on.
uint16_t Kernel::block_locked(Task* task, WaitKind kind, uint32_t object, uint64_t wake_at) {
  task->state = TaskState::blocked;
  ++blocked_by_kind_[static_cast<size_t>(kind)];
  // next_wake_ must not be later than the earliest wake-up, or release_timers_locked would skip a
  // due task.
  next_wake_ = std::min(next_wake_, wake_at);
  task->wait = kind;
  task->wait_object = object;
  task->wait_seq = ++seq_;
  task->wake_at = wake_at;
  task->wait_result = RTK_OK;
  dispatch_locked(task);
  return task->wait_result;
}

void Kernel::make_ready_locked(Task* task, uint16_t result) {
  // Needs the old wait kind, so it comes before the fields are reset.
  if (task->state == TaskState::blocked) --blocked_by_kind_[static_cast<size_t>(task->wait)];
  task->state = TaskState::ready;
  task->wait = WaitKind::none;
  task->wake_at = kNever;
  task->wait_result = result;
  // Queues the task behind those of its priority that are ready already.
  task->ready_seq = ++seq_;
}

uint64_t Kernel::deadline_locked(uint32_t timeout_ticks) const {
  if (timeout_ticks == RTK_NO_TIMEOUT) return kNever;
  // Widened before the multiplication, so a long timeout does not overflow 32 bits. A timeout of 0
  // gives the present time and is due at the next release.
  return now_ + static_cast<uint64_t>(timeout_ticks) * RTK_TICK_USEC;
}

// Finds the waiter but does not wake it. With priorities 5, 9, 9 and wait_seq 1, 7, 4 the third is
// chosen: priority first, then the longest wait.
Task* Kernel::first_waiter_locked(WaitKind kind, uint32_t object) {
  Task* best = nullptr;
  if (blocked_by_kind_[static_cast<size_t>(kind)] == 0) return nullptr;
  for (Task* t : task_order_) {
    if (t->state != TaskState::blocked || t->wait != kind || t->wait_object != object) continue;
    if (best == nullptr || t->priority > best->priority ||
        (t->priority == best->priority && t->wait_seq < best->wait_seq)) {
      best = t;
    }
  }
  return best;
}

// Tasks become ready in the order of task_order_, which settles who goes first among equal
// priorities.
void Kernel::wake_all_waiters_locked(WaitKind kind, uint32_t object, uint16_t result) {
  if (blocked_by_kind_[static_cast<size_t>(kind)] == 0) return;
  for (Task* t : task_order_) {
    if (t->state == TaskState::blocked && t->wait == kind && t->wait_object == object) {
      make_ready_locked(t, result);
    }
  }
}

void Kernel::release_timers_locked() {
  // Saves the scan while nothing can be due. next_wake_ may be too early when its task was woken
  // another way; the scan then just finds the right value.
  if (now_ < next_wake_) return;
  uint64_t next = kNever;
  for (Task* t : task_order_) {
    if (t->state != TaskState::blocked) continue;
    if (t->wake_at > now_) {
      next = std::min(next, t->wake_at);
      continue;
    }
    // For a sleeper the time running out is the expected end; for other waits it is a timeout.
    make_ready_locked(t, t->wait == WaitKind::sleep ? RTK_OK : RTK_ERR_TIMEOUT);
  }
  next_wake_ = next;
}

Task* Kernel::pick_locked() {
  Task* best = nullptr;
  for (Task* t : task_order_) {
    if (t->state != TaskState::ready) continue;
    if (best == nullptr || t->priority > best->priority ||
        (t->priority == best->priority && t->ready_seq < best->ready_seq)) {
      best = t;
    }
  }
  return best;
}

// Looks through the tasks instead of trusting next_wake_, which may be too early. kNever means
// nobody waits for a time.
uint64_t Kernel::earliest_wake_locked() {
  uint64_t t = kNever;
  for (Task* task : task_order_) {
    if (task->state == TaskState::blocked) t = std::min(t, task->wake_at);
  }
  return t;
}

// Chooses who runs next; a null next gives the baton to the harness. Each pass releases timers
// first, because the clock may have moved in the pass before.
void Kernel::pass_baton_locked() {
  Task* next = nullptr;
  for (;;) {
    release_timers_locked();
    // Time is up or no run is active. Ready tasks keep their state and are picked in the next run.
    if (!in_run_ || now_ >= run_end_) break;
    if (done_ != nullptr) {
      // The baton holder is the only one running: the predicate may read
      // anything and call the harness accessors.
      unlock();
      const bool held = (*done_)();
      lock();
      if (held) {
        done_held_ = true;
        break;
      }
    }
    next = pick_locked();
    if (next != nullptr) break;
    const uint64_t wake = earliest_wake_locked();
    // Nothing happens before the end of the run, so the clock goes there and the sleepers stay
    // blocked: at 1000 with run end 5000 and the next wake-up at 7000 it stops at 5000. A wake-up
    // at 3000 would move it to 3000 and loop.
    if (wake == kNever || wake >= run_end_) {
      set_now_locked(std::max(now_, run_end_));
      break;
    }
    set_now_locked(wake);
  }
  // Set under the mutex before the signal. The waiting loops test running_, so a signal that comes
  // early or for no reason does no harm.
  running_ = next;
  if (next != nullptr) {
    pthread_cond_signal(&next->cv);
  } else {
    pthread_cond_signal(&harness_cv_);
  }
}

// Null stands for the harness, which waits until no task holds the baton.
void Kernel::wait_baton_locked(Task* me) {
  if (me == nullptr) {
    while (running_ != nullptr) pthread_cond_wait(&harness_cv_, &mutex_);
    return;
  }
  while (running_ != me && !me->killed) pthread_cond_wait(&me->cv, &mutex_);
  if (me->killed) {
    // The jump skips the normal way out, and thread_main locks again behind it, so the mutex must
    // be free by then.
    unlock();
    std::longjmp(me->exit_jump, 1);
  }
}

void* Kernel::thread_main(void* arg) {
  Task* const t = static_cast<Task*>(arg);
  Kernel* const k = g_kernel;
  t_self = t;
  // Returns 0 at first and 1 after a longjmp, which then skips the entry. The frame stays alive
  // while the entry runs, so the jump has a valid target.
  if (setjmp(t->exit_jump) == 0) {
    k->lock();
    k->wait_baton_locked(t);
    k->unlock();
    t->entry(t->argument);
  }
  // The task's entry returned, or the task was deleted while it waited.
  k->lock();
  t->state = TaskState::dead;
  t->wait = WaitKind::none;
  // A task whose entry returned or that deleted itself still holds the baton and must pass it on.
  // One deleted while waiting does not hold it.
  if (k->running_ == t) k->pass_baton_locked();
  k->unlock();
  return nullptr;
}

uint16_t Kernel::create_task_locked(const char* name, uint32_t priority, RtkTaskEntry entry,
                                    void* argument, TaskClass* own_class, RTK_IDENT* ident) {
  if (!valid_name(name) || entry == nullptr || ident == nullptr || priority == 0 ||
      priority > 255) {
    return RTK_ERR_PARAM;
  }
  // Dead tasks do not count, so a name is free again after its task has ended.
  if (find_task_by_name_locked(name) != nullptr) return RTK_ERR_EXISTS;
  if (own_class == nullptr && fault_locked("task-create", name)) return RTK_ERR_NO_MEMORY;
  auto task = std::make_unique<Task>();
  task->ident = next_ident_locked();
  task->name = name;
  task->priority = priority;
  task->entry = entry;
  task->argument = argument;
  task->own_class = own_class;
  pthread_cond_init(&task->cv, nullptr);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStack);
  if (pinned_) pthread_attr_setaffinity_np(&attr, sizeof cpu_, &cpu_);
  // The caller holds the kernel lock, so the new thread stops at its first lock until the task is
  // entered in the tables below.
  const int rc = pthread_create(&task->thread, &attr, &Kernel::thread_main, task.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    pthread_cond_destroy(&task->cv);
    return RTK_ERR_NO_MEMORY;
  }
  task->has_thread = true;
  // Before boot the task stays in the created state, and boot makes it ready later.
  if (booted_) make_ready_locked(task.get(), RTK_OK);
  *ident = task->ident;
  // Keeps the list sorted by ident.
  task_order_.insert(std::upper_bound(task_order_.begin(), task_order_.end(), task->ident,
                                      [](RTK_IDENT id, const Task* t) { return id < t->ident; }),
                     task.get());
  tasks_[task->ident] = std::move(task);
  return RTK_OK;
}

Task* Kernel::find_task_locked(RTK_IDENT ident) {
  auto it = tasks_.find(ident);
  // A dead task stays in tasks_, because its thread is still to be joined, but lookups treat it as
  // gone.
  if (it == tasks_.end() || it->second->state == TaskState::dead) return nullptr;
  return it->second.get();
}

Task* Kernel::find_task_by_name_locked(const char* name) {
  for (auto& [id, t] : tasks_) {
    if (t->state != TaskState::dead && t->name == name) return t.get();
  }
  return nullptr;
}

uint16_t Kernel::delete_task(RTK_IDENT ident) {
  lock();
  Task* t = find_task_locked(ident);
  // Task-class tasks belong to the kernel and cannot be deleted.
  if (t == nullptr || t->own_class != nullptr) {
    unlock();
    return t == nullptr ? RTK_ERR_NOT_FOUND : RTK_ERR_PARAM;
  }
  t->killed = true;
  // A task that deletes itself does not return from here; it jumps back to thread_main, which
  // marks it dead and passes the baton on.
  if (t == t_self) {
    unlock();
    std::longjmp(t->exit_jump, 1);
  }
  // This path does not go through make_ready_locked, so the count of blocked tasks is corrected
  // here.
  if (t->state == TaskState::blocked) --blocked_by_kind_[static_cast<size_t>(t->wait)];
  t->state = TaskState::dead;
  t->wait = WaitKind::none;
  pthread_cond_signal(&t->cv);
  unlock();
  return RTK_OK;
}

void Kernel::post_event_locked(Task* task, uint32_t events) {
  if (task == nullptr || task->state == TaskState::dead) return;
  // Events collect in the task even when it is not waiting for them.
  task->events |= events;
  if (task->state == TaskState::blocked && task->wait == WaitKind::event &&
      (task->events & task->wait_object) != 0) {
    make_ready_locked(task, RTK_OK);
  }
}

// ---- task classes ----

TaskClass* Kernel::task_class(uint32_t number) {
  // Classes are numbered from 1.
  if (number == 0 || number > OZ_TASKCLASS_COUNT) return nullptr;
  return classes_[number].get();
}

uint32_t Kernel::add_program_locked(std::unique_ptr<Program> program) {
  TaskClass* tc = task_class(program->task_class);
  // An id of 0 tells the caller that the class is not configured.
  if (tc == nullptr) return 0;
  program->id = next_program_++;
  Program* p = program.get();
  // programs_ owns the program; the class lists hold plain pointers into it.
  programs_[p->id] = std::move(program);
  (p->dynamic ? tc->dynamic_programs : tc->application_programs).push_back(p);
  return p->id;
}

Program* Kernel::find_program_locked(uint32_t id) {
  auto it = programs_.find(id);
  if (it == programs_.end() || it->second->deleted) return nullptr;
  return it->second.get();
}

uint32_t Kernel::add_application_program(uint32_t task_class, std::string name,
                                         ProgramEntry cyclic, ProgramEntry init) {
  auto p = std::make_unique<Program>();
  p->task_class = task_class;
  p->name = std::move(name);
  p->cyclic = std::move(cyclic);
  p->init = std::move(init);
  KernelGuard g(this);
  return add_program_locked(std::move(p));
}

void Kernel::class_entry(void* arg) { g_kernel->class_loop(static_cast<TaskClass*>(arg)); }

void Kernel::run_programs_locked(Task* me, std::vector<Program*>& programs) {
  // Programs added during the cycle run from the next cycle on.
  const size_t count = programs.size();
  for (size_t i = 0; i < count; ++i) {
    // Read by index, since a program that adds another may make the vector move its contents.
    Program* p = programs[i];
    if (p->deleted) continue;
    me->current_program = p->id;
    // The program runs unlocked so that the services it calls can take the lock.
    unlock();
    if (p->dynamic) {
      p->function(p->argument);
    } else {
      p->cyclic();
    }
    lock();
    me->current_program = 0;
    switch_point_locked(false);  // the end of a cyclic step
  }
  // Deleted programs are dropped after the loop, where no index can shift under it.
  std::erase_if(programs, [](const Program* p) { return p->deleted; });
}

void Kernel::end_cycle_locked(TaskClass* tc, uint64_t due, uint64_t start) {
  const uint64_t cycle = tc->config.cycle_us;
  const uint64_t end = now_;
  // Measured on the virtual clock, so the time of tasks that ran in between is included.
  const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(end - start, UINT32_MAX));
  CycleStats& s = tc->stats;
  s.min_run_us = s.cycles == 0 ? run : std::min(s.min_run_us, run);
  s.max_run_us = std::max(s.max_run_us, run);
  s.total_run_us += run;
  s.cycles++;
  // With due 50000, cycle 10000 and tolerance 2000 an end at 62000 passes and 62001 is a
  // violation.
  if (end > due + cycle + tc->config.tolerance_us) {
    s.violations++;
    // Violations are all counted, but the class writes one log entry for the first.
    if (!tc->violation_logged) {
      tc->violation_logged = true;
      char text[80];
      std::snprintf(text, sizeof text, "Cyclic #%u: cycle time violation (see info)", tc->number);
      log_locked(LogSource::controller, 0, static_cast<uint32_t>(end - due), 2, text);
    }
  }
  uint64_t next = due + cycle;
  // Drops whole cycles that were missed but stays on the original time grid. Due 50000, cycle
  // 10000 and end 85000 give next 60000, lost 2 and next_due 80000, so the following cycle starts
  // late but at once.
  if (end >= next + cycle) {
    const uint64_t lost = (end - next) / cycle;
    s.skipped += lost;
    next += lost * cycle;
  }
  tc->next_due = next;
}

// The loop has no exit of its own; it is left by the longjmp in wait_baton_locked. The lock is
// held through the cycle except where run_programs_locked calls a program or the baton goes
// elsewhere.
void Kernel::class_loop(TaskClass* tc) {
  Task* const me = t_self;
  lock();
  for (;;) {
    // A class that is behind goes straight into its next cycle.
    if (tc->next_due > now_) block_locked(me, WaitKind::sleep, 0, tc->next_due);
    const uint64_t due = tc->next_due;
    // May be later than due when other tasks held the baton at that moment.
    const uint64_t start = now_;
    plk_devices_cycle_locked(this, tc->number);  // the stations answer the last outputs
    plk_cycle_start_locked(this, tc->number);  // inputs before anything of the class runs
    io_cycle_start_locked(this, tc->number);
    // A subscriber that has ended is looked up as null, which post_event_locked ignores.
    for (const Subscription& s : tc->subscriptions) post_event_locked(find_task_locked(s.task), s.event);
    // Subscribed tasks of the class's priority run before its programs.
    switch_point_locked(true);
    run_programs_locked(me, tc->dynamic_programs);
    run_programs_locked(me, tc->application_programs);
    plk_cycle_end_locked(this, tc->number);  // outputs after the class's programs
    io_cycle_end_locked(this, tc->number);
    end_cycle_locked(tc, due, start);
  }
}

// ---- harness ----

void Kernel::boot() {
  if (booted_) fatal("the controller is booted already");
  // Modules added during phase 0 (copies) take part in phase 1. Entries are
  // copied out before the call: an init may add modules.
  const size_t phase0_count = modules_.size();
  for (size_t i = 0; i < phase0_count; ++i) {
    const ModuleEntry init = modules_[i].init;
    if (init) init(0);
  }
  // The size is read on each pass, so modules added during the loop are reached too.
  for (size_t i = 0; i < modules_.size(); ++i) {
    const ModuleEntry init = modules_[i].init;
    if (init) init(1);
  }
  std::vector<Program*> inits;
  lock();
  for (auto& [id, p] : programs_) {
    // Collected first because an init may change programs_. A program added by one of these inits
    // does not get its own init called.
    if (!p->dynamic && p->init) inits.push_back(p.get());
  }
  unlock();
  for (Program* p : inits) p->init();
  lock();
  // From here on create_task_locked makes new tasks ready itself.
  booted_ = true;
  // Tasks created during the init phases start now, in creation order; the
  // task classes all become due at once.
  for (auto& [id, t] : tasks_) {
    if (t->state == TaskState::created) make_ready_locked(t.get(), RTK_OK);
  }
  for (auto& tc : classes_) {
    // Nothing runs yet; the first cycles start with the first run.
    if (tc) tc->next_due = now_;
  }
  unlock();
}

bool Kernel::fault_locked(const char* point) {
  if (faults.empty()) return false;
  auto it = faults.find(std::string_view(point));
  if (it == faults.end()) return false;
  FaultPlan& f = it->second;
  // skip lets that many calls through before count calls fail: skip 2 and count 1 fail the third
  // call alone.
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.count == 0) return false;
  --f.count;
  return true;
}

bool Kernel::fault_locked(const char* point, const char* name) {
  if (faults.empty()) return false;
  // The plan for the bare point goes first and uses up its skips even when it does not fire. A
  // plan such as "task-create:abc" is asked after that.
  if (fault_locked(point)) return true;
  return name != nullptr && fault_locked((std::string(point) + ":" + name).c_str());
}

void Kernel::take_log(std::deque<LogEntry>* entries, uint64_t* overwritten) {
  KernelGuard g(this);
  *entries = std::move(log_);
  *overwritten = log_overwritten_;
  // A moved-from deque has no promised contents, so it is emptied explicitly.
  log_.clear();
  log_overwritten_ = 0;
}

void Kernel::put_log(std::deque<LogEntry> entries, uint64_t overwritten) {
  KernelGuard g(this);
  log_ = std::move(entries);
  log_overwritten_ = overwritten;
  // Keeps the newest entries and counts the dropped ones as overwritten.
  while (log_.size() > config_.log_capacity) {
    log_.pop_front();
    log_overwritten_++;
  }
}

// Returns true when the predicate ended the run and false when the time ran out.
bool Kernel::run(uint64_t duration_us, const std::function<bool()>* done) {
  if (!booted_) fatal("run before boot");
  // in_run_ also stops a predicate from starting a run inside a run.
  if (t_self != nullptr || in_run_) fatal("the controller is run from the harness only");
  lock();
  in_run_ = true;
  run_end_ = now_ + duration_us;
  done_ = done;
  done_held_ = false;
  dispatch_locked(nullptr);
  in_run_ = false;
  // done_ points to the caller's function, which may be gone after the return.
  done_ = nullptr;
  const bool held = done_held_;
  unlock();
  return held;
}

CycleStats Kernel::cycle_stats(uint32_t number) {
  KernelGuard g(this);
  TaskClass* tc = task_class(number);
  // Returns a copy, and default statistics for a class that is not configured.
  return tc ? tc->stats : CycleStats{};
}

}  // namespace oz
