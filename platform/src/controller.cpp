// The harness face of the kernel.
#include "kernel.h"

namespace oz {

static_assert(sizeof(void*) == 4, "the virtual controller runs ILP32 code");

namespace {
Controller* g_controller = nullptr;
}

Controller::Controller(const ControllerConfig& config)
    : kernel_(std::make_unique<Kernel>(config)) {
  g_controller = this;
}

Controller::~Controller() {
  kernel_.reset();
  g_controller = nullptr;
}

Controller* Controller::current() { return g_controller; }

void Controller::add_module(std::string name, ModuleEntry init, ModuleEntry exit) {
  kernel_->add_module(Module{std::move(name), std::move(init), std::move(exit)});
}

uint32_t Controller::add_program(uint32_t task_class, std::string name, ProgramEntry cyclic,
                                 ProgramEntry init) {
  return kernel_->add_application_program(task_class, std::move(name), std::move(cyclic),
                                          std::move(init));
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
const ControllerConfig& Controller::config() const { return kernel_->config(); }

std::vector<LogEntry> Controller::logbook() const { return kernel_->logbook(); }
uint64_t Controller::logbook_overwritten() const { return kernel_->logbook_overwritten(); }
std::string Controller::logbook_text() const {
  return format_logbook(kernel_->logbook(), kernel_->logbook_overwritten());
}

Kernel& Controller::kernel() { return *kernel_; }

}  // namespace oz
