// A drive-over-I/O axis switched through ParID 93 in the node's cyclic
// frame: an axis with a 16-bit encoder, a servo drive and a digital I/O
// module whose life signs the test advances every cycle, as the I/O modules
// do.
#pragma once

#include <gtest/gtest.h>


#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/service_par.h"
#include "kpd_pv_fixture.h"

namespace kpdtest {

using drvtest::Answer;
using drvtest::Bytes;
using drvtest::f32le;

constexpr uint16_t kCtrlCmd = 93;
constexpr uint16_t kBrakeMode = 90;
constexpr uint16_t kBrakeEngage = 44;
constexpr uint16_t kBrakeRelease = 45;
constexpr uint16_t kPowerOff = 717;

class KpdCtrlState : public KpdPv {
 protected:
  // `drive_type`: 120 servo, 110..113 stepper.
  void start_axis(bool drive_simulated = false, uint16_t drive_type = 120) {
    pending_.clear();
    kpdtest::HwPv hw;
    hw.itf[drv::kIfEnc1] = {100, "Enc1"};
    hw.itf[drv::kIfDrv] = drive_simulated ? kpdtest::Interface{1000, ""} : kpdtest::Interface{drive_type, "Drv"};
    hw.itf[drv::kIfDiDo] = drive_simulated ? kpdtest::Interface{1000, ""} : kpdtest::Interface{140, "DiDo"};
    variable("Enc1", 12);
    if (!drive_simulated) {
      variable("Drv", 12);
      variable("DiDo", 12);
    }
    ASSERT_EQ(start_with(&hw), kpdSTART_OK);
    axis->svc.boot_state = drv::kBootStateOperational;  // the manager's init parameters are in
    simulated_ = drive_simulated;
    ticks(3);  // the encoder's first samples
  }
  // The I/O modules' inputs: life signs advanced, the encoder's status and
  // time stamp, DrvOK and drive-ready.
  void tick() {
    now_ += 1000;
    if (!variables_.empty()) {
      uint8_t* enc = bytes("Enc1");
      if (!enc_frozen_) ++enc[0];
      enc[1] = 1;
      moviq::put_u16le(enc + 2, static_cast<uint16_t>(now_));
    }
    if (!simulated_) {
      uint8_t* drv = bytes("Drv");
      uint8_t* dido = bytes("DiDo");
      if (!drv_frozen_) ++drv[0];
      for (unsigned i = 0; i < 5; ++i) ++dido[i];
      drv[1] = drv_ok_;
      dido[5] = drive_ready_;
    }
    cycle(now_);
  }
  void ticks(unsigned n) {
    for (unsigned i = 0; i < n; ++i) tick();
  }
  // One request in the node's cyclic frame, answered in the next cycle.
  Answer cwrite(uint16_t parid, const Bytes& data) {
    cyclic_request(true, parid, data);
    tick();
    return cyclic_answer();
  }
  // Switched on without a brake: active in the second cycle.
  void switch_on() {
    ASSERT_EQ(command(258).error(), 0);
    ticks(2);
    ASSERT_EQ(state(), drv::kPctrlActive);
  }
  Answer command(uint16_t value) {
    return cwrite(kCtrlCmd, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
  }
  uint16_t state() const { return axis->pctrl.state; }
  int32_t ctrl_status() const { return axis->sgen.ctrl_status; }
  uint8_t enable() { return bytes("DiDo")[9]; }
  drv::KpdDrvIf* drv_if() { return static_cast<drv::KpdDrvIf*>(com->if_records[drv::kIfDrv]); }

  bool simulated_ = false;
  bool enc_frozen_ = false;
  bool drv_frozen_ = false;
  uint8_t drv_ok_ = 1;
  uint8_t drive_ready_ = 1;
  uint32_t now_ = 0;
};

}  // namespace kpdtest
