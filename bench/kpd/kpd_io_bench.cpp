// 1, 50 and 200 drive-over-I/O servo axes at 1 ms, each with its encoder,
// drive and digital-I/O module simulated by the virtual controller, moving
// back and forth between two targets. A program of the axes' task class runs
// the drive module's cycle as the manager does; the counters give the host
// CPU time per axis and cycle of the drive module (drive_us) and of the I/O
// modules (io_us, all three of an axis), the allocations made inside the
// drive module's cycles, and the cycles measured.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/counting_new.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/service_par.h"
#include "kpd_test_config.h"
#include "moviq/byte_access.h"
#include "oz/io_modules.h"
#include "oz/rtk.h"
#include "oz/vc.h"

namespace {

constexpr uint32_t kCycleUs = 1000;
constexpr int32_t kTargets[2] = {20000, -20000};

uint64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// One ParID write of up to 6 bytes to the current axis; its error number
// (0: accepted).
uint16_t write(uint16_t parid, const uint8_t* data, unsigned length) {
  uint8_t message[2 + drv::kCycCapacity] = {static_cast<uint8_t>(parid), static_cast<uint8_t>(parid >> 8)};
  std::memcpy(message + 2, data, length < drv::kCycCapacity ? length : drv::kCycCapacity);
  uint8_t answer[2 + drv::kAcycCapacity] = {};
  drv::serve_parid_msg(message, drv::kCycCapacity, true, answer, drv::kCycCapacity);
  const uint16_t id = static_cast<uint16_t>(answer[0] | answer[1] << 8);
  return id == 0xFFFF ? static_cast<uint16_t>(answer[2] | answer[3] << 8) : 0;
}
uint16_t write_u(uint16_t parid, uint32_t value, unsigned length) {
  uint8_t b[4];
  moviq::put_u32le(b, value);
  return write(parid, b, length);
}
uint16_t write_f(uint16_t parid, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return write_u(parid, bits, 4);
}

class Cell {
 public:
  explicit Cell(unsigned axes) {
    std::vector<uint16_t> nodes;
    for (unsigned i = 0; i < axes; ++i) nodes.push_back(static_cast<uint16_t>(i + 1));
    drvtest::reset_drive_module();
    config_ = std::make_unique<drvtest::TestKpdConfig>(std::vector<std::vector<uint16_t>>{nodes}, kCycleUs);
    oz::ControllerConfig c;
    c.task_classes[1].cycle_us = kCycleUs;
    c.memory_limit = 1024u << 20;
    vc_ = std::make_unique<oz::Controller>(c);
    manager_ = std::make_unique<drvtest::FakeManager>(*vc_, &config_->cfg);
    vc_->add_module("moviqkpd", [](uint32_t phase) { MOVIQKPD_init(phase); },
                    [](uint32_t phase) { MOVIQKPD_exit(phase); });
    vc_->add_program(1, "kpdcycle", [this] {
      if (!started_) return;
      config_->system_time_us = RtkReadUsecCounter();
      const uint64_t a0 = bench::allocations;
      const uint64_t t0 = thread_cpu_ns();
      config_->cfg.cyclic();
      drive_ns_ += thread_cpu_ns() - t0;
      allocations_ += bench::allocations - a0;
      ++cycles_;
    });
    vc_->boot();
    for (unsigned i = 0; i < axes; ++i) add_axis(i);
    ok_ = config_->cfg.start(&config_->cfg) == kpdSTART_OK;
    if (!ok_) return;
    for (unsigned i = 0; i < axes; ++i) {
      drv::glax = drv::kpd_if_cfg.ifs[0].nodes[i].axis;
      drv::glob_kpd_ptr = &drv::kpd_if_cfg.ifs[0].nodes[i];
      drv::glax->svc.boot_state = drv::kBootStateOperational;
      ok_ = ok_ && write_u(106, 10000, 4) == 0 && write_u(128, 1, 1) == 0 &&
            write_f(161, 20000.0f) == 0 && write_f(162, 20000.0f) == 0 && write_f(102, 0.002f) == 0 &&
            write_f(98, 1000.0f) == 0;
    }
    started_ = true;
    vc_->run_cycles(1, 5);
    for (unsigned i = 0; i < axes; ++i) {
      select(i);
      ok_ = ok_ && write_u(93, 258, 2) == 0;
    }
    vc_->run_cycles(1, 5);
  }
  bool ok() const { return ok_; }
  // Runs `cycles`, starting the next move of every axis that has stopped.
  void run(unsigned cycles) {
    for (size_t i = 0; i < next_.size(); ++i) {
      select(static_cast<unsigned>(i));
      if (drv::glax->pctrl.state == 5 && drv::glax->sgen.state == drv::kSgenStopped) {
        uint8_t m[6] = {};
        moviq::put_u32le(m, static_cast<uint32_t>(kTargets[next_[i]]));
        if (write(115, m, sizeof m) == 0) next_[i] ^= 1;
      }
    }
    vc_->run_cycles(1, cycles);
  }
  void reset_counts() {
    drive_ns_ = 0;
    cycles_ = 0;
    allocations_ = 0;
    io_start_ = oz::io_module_stats(*vc_);
  }
  double drive_us_per_axis_cycle() const { return 1e-3 * drive_ns_ / (double(cycles_) * next_.size()); }
  double io_us_per_axis_cycle() {
    const oz::IoModuleStats s = oz::io_module_stats(*vc_);
    return 1e-3 * double(s.cpu_ns - io_start_.cpu_ns) / (double(cycles_) * next_.size());
  }
  uint64_t cycles() const { return cycles_; }
  uint64_t allocations() const { return allocations_; }
  int32_t position(unsigned i) { return drv::kpd_if_cfg.ifs[0].nodes[i].axis->pctrl.act_int; }

 private:
  void select(unsigned i) {
    drv::glob_kpd_ptr = &drv::kpd_if_cfg.ifs[0].nodes[i];
    drv::glax = drv::glob_kpd_ptr->axis;
  }
  void add_axis(unsigned i) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "Ax%03u", i + 1);
    const std::string p = prefix;
    std::string error;
    const oz::IoModuleConfig modules[] = {
        {oz::IoModuleKind::servo, p + "_Drv", 1, "", 1.0, 100000.0, 0},
        {oz::IoModuleKind::encoder16, p + "_Enc", 1, p + "_Drv", 1.0, 0.0, 0},
        {oz::IoModuleKind::dido, p + "_DiDo", 1, "", 1.0, 0.0, 0},
    };
    for (const oz::IoModuleConfig& m : modules) {
      if (!oz::add_io_module(*vc_, m, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        ok_ = false;
      }
    }
    const std::string hw = p + "_HW";
    auto* b = static_cast<uint8_t*>(vc_->add_variable(hw, 256));
    std::snprintf(config_->nodes[0][i].name, sizeof config_->nodes[0][i].name, "%s", hw.c_str());
    // Encoder 1 (16-bit), drive (servo), digital I/O; triggers and encoder 2 off.
    const uint16_t types[6] = {100, 0, 120, 0, 0, 140};
    const std::string names[6] = {p + "_Enc", "", p + "_Drv", "", "", p + "_DiDo"};
    for (unsigned k = 0; k < 6; ++k) {
      moviq::put_u16le(b + 2 * k, types[k]);
      std::memcpy(b + 12 + 34 * k, names[k].data(), names[k].size());
    }
    next_.push_back(0);
  }

  std::unique_ptr<drvtest::TestKpdConfig> config_;
  std::unique_ptr<oz::Controller> vc_;
  std::unique_ptr<drvtest::FakeManager> manager_;
  std::vector<uint8_t> next_;
  bool ok_ = true;
  bool started_ = false;
  uint64_t drive_ns_ = 0;
  uint64_t cycles_ = 0;
  uint64_t allocations_ = 0;
  oz::IoModuleStats io_start_{};
};

void BM_KpdAxesThroughIoModules(benchmark::State& state) {
  const auto axes = static_cast<unsigned>(state.range(0));
  Cell cell(axes);
  if (!cell.ok()) {
    state.SkipWithError("the axes did not start");
    return;
  }
  cell.reset_counts();
  for (auto _ : state) cell.run(100);
  state.counters["drive_us"] = cell.drive_us_per_axis_cycle();
  state.counters["io_us"] = cell.io_us_per_axis_cycle();
  state.counters["cycles"] = static_cast<double>(cell.cycles());
  state.counters["allocations"] = static_cast<double>(cell.allocations());
  state.counters["ax1_pos"] = cell.position(0);
}
BENCHMARK(BM_KpdAxesThroughIoModules)->Arg(1)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
