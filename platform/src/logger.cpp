// The OS logger and the controller's logbook.
#include <cinttypes>
#include <cstdio>

#include "kernel.h"
#include "oz/logger.h"
#include "oz/store.h"

namespace oz {

void Kernel::log_locked(LogSource source, uint16_t event, uint32_t info, uint8_t severity,
                        const char* text) {
  LogEntry e{now_, source, event, info, severity, {}};
  if (text != nullptr) {
    size_t n = 0;
    while (n < ER_TEXT_MAX && text[n] != '\0') ++n;
    e.text.assign(text, n);
  }
  if (config_.log_capacity == 0) {
    log_overwritten_++;
    return;
  }
  if (log_.size() >= config_.log_capacity) {
    log_.pop_front();
    log_overwritten_++;
  }
  log_.push_back(std::move(e));
}

std::vector<LogEntry> Kernel::logbook() {
  KernelGuard g(this);
  return {log_.begin(), log_.end()};
}

uint64_t Kernel::logbook_overwritten() {
  KernelGuard g(this);
  return log_overwritten_;
}

std::string format_logbook(const std::vector<LogEntry>& entries, uint64_t overwritten) {
  std::string out = "    time [s]  event        info  sev  text\n";
  char line[64];
  if (overwritten != 0) {
    std::snprintf(line, sizeof line, "(%" PRIu64 " older entries overwritten)\n", overwritten);
    out += line;
  }
  // Texts may carry bytes from modules and drives: shown printable, one line each.
  for (const LogEntry& e : entries) {
    std::snprintf(line, sizeof line, "%5" PRIu64 ".%06" PRIu64 "  %5u  %10" PRIu32 "  %3u  ",
                  e.time_us / 1000000, e.time_us % 1000000, static_cast<unsigned>(e.event), e.info,
                  static_cast<unsigned>(e.severity));
    out += line;
    out += printable(e.text);
    out += '\n';
  }
  return out;
}

}  // namespace oz

namespace {

uint16_t log(oz::LogSource source, uint16_t event, uint32_t info, uint8_t severity,
             const char* text) {
  oz::Kernel* k = oz::Kernel::instance();
  if (k == nullptr) return RTK_ERR_NOT_CONFIGURED;
  oz::KernelGuard g(k);
  k->log_locked(source, event, info, severity, text);
  return RTK_OK;
}

}  // namespace

extern "C" {

uint16_t ER_write_string(uint16_t event, uint32_t info, uint8_t severity, uint32_t /*reserved*/,
                         const char* text) {
  return log(oz::LogSource::ER_write_string, event, info, severity, text);
}

uint16_t ERRxwarning(uint16_t number, uint32_t info, const char* text) {
  return log(oz::LogSource::ERRxwarning, number, info, 2, text);
}

uint16_t ERRxfatal(uint16_t number, uint32_t info, const char* text) {
  return log(oz::LogSource::ERRxfatal, number, info, 1, text);
}

uint16_t ERR_warning(uint16_t number, uint32_t info) {
  return log(oz::LogSource::ERR_warning, number, info, 2, nullptr);
}

}  // extern "C"
