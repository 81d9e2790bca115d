// A started simulated drive on which a test runs a calculation the way the
// drive runs its background calculations: the drive cycle runs in task class
// 1 of the virtual controller (as the manager's cycle hook calls it), a
// cyclic function of the axis serves the memory request once per drive cycle
// (as the step machines of the background calculations do), and the
// calculation itself runs in the axis' background slot on the drive's
// background task "VtrSimBack".
//
// The server keeps the chunks it handed out, so that a test sees what a
// calculation leaves behind, and can make one chosen allocation request fail
// through the controller's memory fault point: with the heap full, the heap
// then finds no room and the OS no new segment.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "drive/ident/matrix.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/lca_schedule.h"
#include "drive/runtime/vtr_malloc.h"
#include "frame_drive.h"

namespace drvtest {

class BackgroundCalc : public FrameDrive {
 protected:
  void SetUp() override {
    start(node_numbers());
    vc->add_program(1, "drive cycle", [this] {
      config->system_time_us += config->cfg.cycle_time_us;
      config->cfg.cyclic();
    });
    drv::glax = axis;
    drv::enter_cycfct_el(&server_, &serve, this);
  }
  // Every calculation freed what it made.
  void TearDown() override {
    EXPECT_EQ(axis->matrix_bytes, 0u);
    EXPECT_EQ(outstanding(), 0u);
    current_ = nullptr;
  }
  // The nodes of the started drive; `axis` is the first one's.
  virtual std::vector<std::vector<uint16_t>> node_numbers() const { return {{1}}; }

  // Runs `calc` once in the axis' background slot; false when it did not
  // end within `limit_us` of simulated time.
  bool run(std::function<void()> calc, uint64_t limit_us = 600000000) {
    calc_ = std::move(calc);
    done_ = false;
    current_ = this;
    axis->background_hook = &background_step;
    const bool ended = vc->run_until([this] { return done_; }, limit_us);
    drv::glax = axis;
    return ended;
  }

  // ---- for use inside a calculation ----
 public:
  // Allocation requests counted from here on; the `fail_at`-th fails (0:
  // none).
  void arm(uint32_t fail_at = 0) {
    counted_ = 0;
    fail_at_ = fail_at;
  }
  uint32_t allocations() const { return counted_; }
  // Chunks handed out and not yet returned.
  size_t outstanding() const { return live_.size(); }

  // Error numbers in the error FIFO since the last call, which empties it.
 protected:
  std::vector<uint16_t> take_errors() {
    std::vector<uint16_t> errors = fifo_errors();
    drv::init_error_fifo(&axis->msgs.error_fifo, drv::kErrorPendingMask, drv::kWarningPendingMask,
                         &axis->msgs.error_status_word);
    return errors;
  }

  // What a routine left behind when one of its allocations failed.
  struct FailedRun {
    uint32_t fail_at;
    int32_t result;
    std::vector<uint16_t> errors;
    uint32_t matrix_bytes;  // change of matrix_bytes
    size_t outstanding;     // change of the chunks handed out
  };

  // Calls `routine` once with every allocation served, then again once per
  // allocation it asked for, with that one failing. Inside a calculation.
  std::vector<FailedRun> with_each_allocation_failing(const std::function<int32_t()>& routine) {
    arm();
    routine();
    const uint32_t asked = allocations();
    take_errors();
    std::vector<FailedRun> runs;
    for (uint32_t k = 1; k <= asked; ++k) {
      const uint32_t bytes = axis->matrix_bytes;
      const size_t live = outstanding();
      arm(k);
      const int32_t result = routine();
      arm();
      runs.push_back({k, result, take_errors(), axis->matrix_bytes - bytes, outstanding() - live});
    }
    return runs;
  }

  // Every failed run ended with `failed`, one error 1009 and nothing kept.
  static void expect_clean_failures(const std::vector<FailedRun>& runs, int32_t failed) {
    ASSERT_FALSE(runs.empty());
    for (const FailedRun& r : runs) {
      SCOPED_TRACE("allocation " + std::to_string(r.fail_at) + " failing");
      EXPECT_EQ(r.result, failed);
      EXPECT_EQ(r.errors, std::vector<uint16_t>{drv::kErrNoMemory});
      EXPECT_EQ(r.matrix_bytes, 0u);
      EXPECT_EQ(r.outstanding, 0u);
    }
  }

  // The values of a matrix, row after row.
  static std::vector<float> values(drv::Matrix m) {
    std::vector<float> v;
    for (int32_t i = 0; i < m.rows; ++i)
      for (int32_t j = 0; j < m.cols; ++j) v.push_back(m.row[i][j]);
    return v;
  }
  // A matrix made by `_matrix` with these rows (inside a calculation).
  static drv::Matrix make(std::initializer_list<std::initializer_list<float>> rows) {
    const int32_t cols = rows.size() == 0 ? 0 : static_cast<int32_t>(rows.begin()->size());
    drv::Matrix m = drv::_matrix(static_cast<int32_t>(rows.size()), cols);
    int32_t i = 0;
    for (const auto& r : rows) {
      int32_t j = 0;
      for (float v : r) m.row[i][j++] = v;
      ++i;
    }
    return m;
  }
  static drv::Matrix make(int32_t rows, int32_t cols, const std::vector<float>& v) {
    drv::Matrix m = drv::_matrix(rows, cols);
    for (int32_t i = 0; i < rows; ++i)
      for (int32_t j = 0; j < cols; ++j) m.row[i][j] = v[static_cast<size_t>(i * cols + j)];
    return m;
  }

 private:
  static void background_step() {
    BackgroundCalc* self = current_;
    self->calc_();
    drv::glax->background_hook = &drv::drv_empty_fct;
    self->done_ = true;
  }

  static void serve(void* argument) { static_cast<BackgroundCalc*>(argument)->serve_request(); }

  void serve_request() {
    drv::DrvMemRequest& r = axis->mem_request;
    const uint32_t code = std::atomic_ref<uint32_t>(r.code).load(std::memory_order_acquire);
    if (code == drv::kMemRequestFree) {
      EXPECT_TRUE(r.pointer == nullptr || live_.erase(r.pointer) == 1) << "freed a chunk not handed out";
    } else if (code == drv::kMemRequestAllocate && ++counted_ == fail_at_) {
      serve_without_room();
      return;
    }
    drv::execute_memory_cycle();
    if (code == drv::kMemRequestAllocate && r.pointer != nullptr) live_.insert(r.pointer);
  }

  // Serves the pending allocation with the heap full and the OS out of
  // memory, then gives the room back.
  void serve_without_room() {
    vc->inject_fault("memory", UINT32_MAX);
    std::vector<void*> fill;
    for (uint32_t size = drv::segment_size; size >= 4; size /= 2)
      while (void* p = drv::vtr_malloc(size)) fill.push_back(p);
    drv::execute_memory_cycle();
    vc->inject_fault("memory", 0);
    for (void* p : fill) drv::vtr_free(p);
  }

  static inline BackgroundCalc* current_ = nullptr;
  std::function<void()> calc_;
  bool done_ = false;
  drv::CycFctEl server_{};
  uint32_t counted_ = 0;
  uint32_t fail_at_ = 0;
  std::set<void*> live_;
};

}  // namespace drvtest
