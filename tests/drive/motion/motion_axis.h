// A bare simulated axis for the motion modules: heap, error FIFO, cyclic
// list and the set value generator's start values, with a 1 ms cycle.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/vtr_malloc.h"
#include "kpd_test_config.h"
#include "oz/vc.h"

namespace drvtest {

class MotionAxis : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_drive_module();
    vc = std::make_unique<oz::Controller>();
    ASSERT_EQ(drv::init_vtr_malloc(heap_size()), 0);
    drv::tc_cycle_time_us = 1000;
    drv::tc_cycle_time = 0.001f;
    drv::inv_tc_cycle_time = 1000.0f;
    axis = std::make_unique<drv::DrvAxisRecord>();
    drv::glax = axis.get();
    drv::init_error_fifo(&axis->msgs.error_fifo, drv::kErrorPendingMask, drv::kWarningPendingMask,
                         &axis->msgs.error_status_word);
    drv::init_cycfct_list(&axis->cycfct);
    axis->enc.pos_enc = &axis->enc.itf[0];  // the position encoder, not homed
    drv::init_sgen_first();
    drv::resp_error_no = 0;
  }
  void TearDown() override { drv::glax = nullptr; }
  virtual uint32_t heap_size() const { return 65536; }

  drv::SgenRecord& g() { return axis->sgen; }
  drv::SpfProfile& spf() { return axis->sgen.spf; }

  // The numbers in the axis' error FIFO, oldest first.
  std::vector<uint16_t> fifo_numbers() const {
    const drv::ErrorFifo& f = axis->msgs.error_fifo;
    std::vector<uint16_t> out;
    const unsigned count = f.error_count + f.warning_count;
    for (unsigned i = 0; i < count; ++i) {
      out.push_back(f.entry[(f.read_index + i) % drv::kErrorFifoEntries].number);
    }
    return out;
  }

  std::unique_ptr<oz::Controller> vc;
  std::unique_ptr<drv::DrvAxisRecord> axis;
};

}  // namespace drvtest
