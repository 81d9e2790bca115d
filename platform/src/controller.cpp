// The harness face of the kernel.
#include "kernel.h"
#include "io_modules_state.h"
#include "oz/image.h"
#include "oz/store.h"

namespace oz {

static_assert(sizeof(void*) == 4, "the virtual controller runs ILP32 code");

namespace {
Controller* g_controller = nullptr;
}  // namespace

Controller::Controller(const ControllerConfig& config)
    : config_(config),
      files_(std::make_unique<RunFolder>()),
      kernel_(std::make_unique<Kernel>(config, 0)) {
  kernel_->file_root = files_->path();
  g_controller = this;
}

Controller::~Controller() {
  kernel_.reset();
  g_controller = nullptr;
}

Controller* Controller::current() { return g_controller; }

void Controller::record(bool data_module, std::function<void(Controller&)> step) {
  if (!replaying_) setup_.push_back(SetupStep{data_module, std::move(step)});
}

void Controller::add_module(std::string name, ModuleEntry init, ModuleEntry exit) {
  record(false, [name, init, exit](Controller& c) { c.add_module(name, init, exit); });
  kernel_->add_module(Module{std::move(name), std::move(init), std::move(exit)});
}

uint32_t Controller::add_program(uint32_t task_class, std::string name, ProgramEntry cyclic,
                                 ProgramEntry init) {
  record(false, [task_class, name, cyclic, init](Controller& c) {
    c.add_program(task_class, name, cyclic, init);
  });
  return kernel_->add_application_program(task_class, std::move(name), std::move(cyclic),
                                          std::move(init));
}

bool Controller::add_code_module(const std::vector<uint8_t>& image, const std::string& library,
                                 uint32_t task_class, std::string* error) {
  record(false, [image, library, task_class](Controller& c) {
    std::string e;
    if (!c.add_code_module(image, library, task_class, &e)) c.load_failures_.push_back(e);
  });
  std::string e;
  if (kernel_->load_code_module(image.data(), static_cast<uint32_t>(image.size()), library,
                                task_class, &e) == nullptr) {
    if (error != nullptr) *error = e;
    return false;
  }
  return true;
}

void Controller::remove_symbol(const std::string& name, SymbolTable table) {
  record(false, [name, table](Controller& c) { c.remove_symbol(name, table); });
  KernelGuard g(kernel_.get());
  auto it = kernel_->symbols.find(name);
  if (it == kernel_->symbols.end()) return;
  if (table != SymbolTable::os_symbols) it->second.in_global_functions = false;
  if (table != SymbolTable::global_functions) it->second.in_os_symbols = false;
}

void Controller::inject_fault(const std::string& point, uint32_t count, uint32_t skip) {
  record(false, [point, count, skip](Controller& c) { c.inject_fault(point, count, skip); });
  KernelGuard g(kernel_.get());
  kernel_->faults[point] = FaultPlan{skip, count};
}

uint8_t* Controller::anchor_block() { return kernel_->anchor_block(); }

std::vector<std::string> Controller::init_failures() const {
  std::vector<std::string> all = load_failures_;
  const auto& init = kernel_->init_failures();
  all.insert(all.end(), init.begin(), init.end());
  return all;
}

std::unique_ptr<Controller> Controller::load_store(const std::string& folder,
                                                   std::string* error) {
  StoreDescription store;
  if (!read_store_folder(folder, &store, error)) return nullptr;
  auto c = std::make_unique<Controller>(store.controller);
  const std::string& cfg = store.config_file;
  for (const StoreModule& m : store.modules) {
    const std::string where = cfg + ":" + std::to_string(m.line) + ": ";
    std::vector<uint8_t> bytes;
    std::string why;
    if (!m.program.empty()) {
      image::ModuleSpec plan;
      plan.name = m.program;
      plan.type = 'X';
      plan.sections = {{}, {}};
      image::build(plan, &bytes, &why);
    } else if (!read_regular_file(m.image, kModuleImageMax, &bytes, &why)) {
      *error = printable(where + why);
      return nullptr;
    }
    const bool ok = m.library.empty() ? c->install_module(bytes, &why)
                                      : c->add_code_module(bytes, m.library, m.task_class, &why);
    if (!ok) {
      *error = printable(where + why);
      return nullptr;
    }
  }
  for (const StoreVariable& v : store.variables) {
    if (c->add_variable(v.name, v.size, v.dimension, v.remanent) == nullptr) {
      *error = printable(cfg + ":" + std::to_string(v.line) + ": variable " + v.name +
                         " cannot be made");
      return nullptr;
    }
  }
  for (const std::string& name : store.logbooks) c->add_logbook(name);
  for (const StoreIoModule& m : store.io_modules) {
    std::string why;
    if (!add_io_module(*c, m.config, &why)) {
      *error = printable(cfg + ":" + std::to_string(m.line) + ": " + why);
      return nullptr;
    }
  }
  return c;
}

void Controller::power_cycle() {
  // What the controller keeps: the data modules of its store as they are
  // now, remanent variables, logbooks, the logger and the time.
  std::vector<std::vector<uint8_t>> data_modules;
  for (LoadedModule* m : kernel_->modules.installed()) {
    if (m->library == nullptr) data_modules.emplace_back(m->image, m->image + m->length);
  }
  const auto remanent = remanent_bytes(kernel_->services);
  auto logbooks = std::move(kernel_->services.logbooks);
  std::deque<LogEntry> log;
  uint64_t overwritten = 0;
  kernel_->take_log(&log, &overwritten);
  const uint64_t now = kernel_->now();
  // What the network's devices keep (their flash), filled as they go, the
  // last time as the old kernel releases them.
  if (device_memory_ == nullptr) device_memory_ = std::make_unique<DeviceMemory>();
  kernel_->device_memory = device_memory_.get();

  // The simulated I/O modules, with their motors where they are.
  std::unique_ptr<IoModules> io = io_modules_take(kernel_.get());
  kernel_.reset();
  kernel_ = std::make_unique<Kernel>(config_, now, device_memory_.get());
  io_modules_put(kernel_.get(), std::move(io));
  kernel_->file_root = files_->path();
  kernel_->put_log(std::move(log), overwritten);
  {
    KernelGuard g(kernel_.get());
    kernel_->log_locked(LogSource::controller, 0, 0, 3, "controller: power cycle");
    std::string ignored;
    for (const auto& image : data_modules) {
      kernel_->modules.install_copy(image.data(), static_cast<uint32_t>(image.size()), &ignored);
    }
    kernel_->services.logbooks = std::move(logbooks);
  }
  load_failures_.clear();
  replaying_ = true;
  for (SetupStep& s : setup_) {
    if (!s.data_module) s.step(*this);
  }
  replaying_ = false;
  restore_remanent(kernel_->services, remanent);
  boot();
}

void Controller::boot() { kernel_->boot(); }
bool Controller::booted() const { return kernel_->booted(); }

void Controller::run_for(uint64_t us) { kernel_->run(us, nullptr); }

bool Controller::run_until(const std::function<bool()>& done, uint64_t limit_us) {
  if (done()) return true;
  return kernel_->run(limit_us, &done);
}

bool Controller::run_cycles(uint32_t task_class, uint64_t cycles) {
  if (kernel_->task_class(task_class) == nullptr) return false;
  const uint64_t target = cycle_stats(task_class).cycles + cycles;
  const uint64_t cycle = kernel_->config().task_classes[task_class].cycle_us;
  // Generous limit: a class that cannot finish its cycles stops the run.
  const uint64_t limit = (cycles + 2) * cycle * 4 + 1000000;
  return run_until([&] { return cycle_stats(task_class).cycles >= target; }, limit);
}

uint64_t Controller::now_us() const { return kernel_->now(); }
uint32_t Controller::os_time_word() const { return kernel_->os_time_word(); }
CycleStats Controller::cycle_stats(uint32_t task_class) const {
  return kernel_->cycle_stats(task_class);
}
uint64_t Controller::io_ticks() const {
  KernelGuard g(kernel_.get());
  return kernel_->io.ticks;
}

uint64_t Controller::io_late_ticks() const {
  KernelGuard g(kernel_.get());
  return kernel_->io.late;
}

const ControllerConfig& Controller::config() const { return kernel_->config(); }

std::vector<LogEntry> Controller::logbook() const { return kernel_->logbook(); }
uint64_t Controller::logbook_overwritten() const { return kernel_->logbook_overwritten(); }
std::string Controller::logbook_text() const {
  return format_logbook(kernel_->logbook(), kernel_->logbook_overwritten());
}

Kernel& Controller::kernel() { return *kernel_; }

}  // namespace oz
