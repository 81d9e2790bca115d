// A drive-over-I/O module started with one node whose configuration
// variable (AX_HwPv) and interface variables the test makes before the
// start, as a project makes them; the test then plays the I/O modules by
// writing the variables' bytes between cycles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "drive/runtime/error_fifo.h"
#include "kpd/kpd_pv.h"
#include "moviq/byte_access.h"
#include "started_drive.h"

namespace kpdtest {

constexpr char kHwPvName[] = "Axis3_HW";
constexpr uint16_t kNode = 3;

struct Interface {
  uint16_t type;
  const char* name;
};

// An axis's configuration: every interface simulated or off unless given.
struct HwPv {
  Interface itf[drv::kIfCount] = {{1000, ""}, {0, ""}, {1000, ""}, {0, ""}, {0, ""}, {1000, ""}};
};

struct Error {
  uint16_t number;
  uint32_t info;
  bool operator==(const Error&) const = default;
};
inline void PrintTo(const Error& e, std::ostream* os) { *os << e.number << "/" << e.info; }

class KpdPv : public drvtest::StartedDrive {
 protected:
  void SetUp() override {}

  // The start with the variables made before it; the start's answer.
  uint16_t start_with(const HwPv* hw_pv, uint32_t cycle_us = 1000, uint32_t hw_pv_size = 256,
                      uint32_t hw_pv_dimension = 1) {
    variables_ = {};
    manager.reset();
    vc.reset();
    config.reset();
    drvtest::reset_drive_module();
    config = std::make_unique<drvtest::TestKpdConfig>(std::vector<std::vector<uint16_t>>{{kNode}}, cycle_us);
    oz::ControllerConfig controller;
    controller.task_classes[1].cycle_us = cycle_us;
    vc = std::make_unique<oz::Controller>(controller);
    manager = std::make_unique<drvtest::FakeManager>(*vc, &config->cfg);
    vc->add_module(
        "moviqkpd", [](uint32_t phase) { MOVIQKPD_init(phase); },
        [](uint32_t phase) { MOVIQKPD_exit(phase); });
    vc->boot();
    // The variables with their initial values, as a project makes them.
    std::memcpy(config->nodes[0][0].name, kHwPvName, sizeof kHwPvName);
    for (const Pending& p : pending_) {
      auto* made = static_cast<uint8_t*>(vc->add_variable(p.name, p.size, p.dimension));
      EXPECT_NE(made, nullptr) << p.name;
      if (made == nullptr) return 0xFFFF;
      if (!p.start.empty()) {
        std::memcpy(made, p.start.data(), std::min<size_t>(p.start.size(), p.size));
      }
      variables_.push_back({p.name, made});
    }
    if (hw_pv != nullptr) {
      auto* made = static_cast<uint8_t*>(vc->add_variable(kHwPvName, hw_pv_size, hw_pv_dimension));
      EXPECT_NE(made, nullptr);
      if (made == nullptr) return 0xFFFF;
      for (unsigned i = 0; i < drv::kIfCount; ++i) {
        moviq::put_u16le(made + 2 * i, hw_pv->itf[i].type);
        // Names fill their 34 bytes without a terminator where they are
        // that long.
        std::memcpy(made + 12 + 34 * i, hw_pv->itf[i].name, std::strlen(hw_pv->itf[i].name));
      }
    }
    const uint16_t result = config->cfg.start(&config->cfg);
    if (result == kpdSTART_OK) {
      com = &drv::kpd_if_cfg.ifs[0].nodes[0];
      axis = com->axis;
      drv::glax = axis;
      drv::glob_kpd_ptr = com;
    }
    return result;
  }
  // A variable made before the start, with its first bytes.
  void variable(const std::string& name, uint32_t size, uint32_t dimension = 1,
                std::vector<uint8_t> start = {}) {
    pending_.push_back({name, size, dimension, std::move(start)});
  }
  uint8_t* bytes(const std::string& name) {
    for (const auto& v : variables_)
      if (v.name == name) return v.bytes;
    ADD_FAILURE() << name;
    return nullptr;
  }

  // Puts a request into the node's cyclic frame, a write of `data` (its
  // first 6 bytes) or a read; the drive answers it in its next cycle.
  void cyclic_request(bool write, uint16_t parid, const drvtest::Bytes& data = {}) {
    CycFrameToDrv& f = config->buffers[0][0].to_drv;
    std::memset(f.data, 0, sizeof f.data);
    if (!data.empty()) std::memcpy(f.data, data.data(), data.size() < 6 ? data.size() : 6);
    f.par_id = parid;
    f.command = write ? 1 : 0;
    f.toggle = static_cast<uint8_t>(f.toggle + 1);
  }
  // The answer in the node's cyclic frame.
  drvtest::Answer cyclic_answer() const {
    const CycFrameFrDrv& a = config->buffers[0][0].fr_drv;
    return {a.par_id, drvtest::Bytes(a.data, a.data + 6)};
  }

  // One cycle at system time `now`.
  void cycle(uint32_t now) {
    config->system_time_us = now;
    config->cfg.cyclic();
    drv::glax = axis;
    drv::glob_kpd_ptr = com;
  }

  std::vector<Error> errors() {
    std::vector<Error> out;
    drv::ErrorFifo& fifo = axis->msgs.error_fifo;
    for (;;) {
      drv::read_error_fifo(&fifo);
      if (fifo.cur_number == 0) return out;
      out.push_back({static_cast<uint16_t>(fifo.cur_number), static_cast<uint32_t>(fifo.cur_info)});
    }
  }
  std::vector<oz::LogEntry> module_lines() {
    std::vector<oz::LogEntry> lines;
    for (const oz::LogEntry& e : vc->logbook())
      if (e.event == 0) lines.push_back(e);
    return lines;
  }

  struct Pending {
    std::string name;
    uint32_t size, dimension;
    std::vector<uint8_t> start;
  };
  struct Made {
    std::string name;
    uint8_t* bytes;
  };
  std::vector<Pending> pending_;
  std::vector<Made> variables_;
  drv::KpdNodeCom* com = nullptr;
};

}  // namespace kpdtest
