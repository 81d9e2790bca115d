// The controller error word of a drive-over-I/O axis: the sources enter and
// remove their bits, an error while the controller is on is reported and
// stops the axis, and the middle-rate task follows the position encoder's
// error. The switch-on is refused while an error is pending.
#include <cstdint>

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "kpd/kpd_init.h"
#include "kpd/kpd_pv.h"

namespace drv {

namespace {

// "Current axis configuration only possible in simulation mode"
constexpr uint16_t kErrKpdSimulationOnly = 31260;

void report(uint16_t number) {
  const uint32_t info = 0;
  pmod_write_error_fifo(number, &info);
}

bool controller_on() { return glax->sgen.ctrl_status != 0; }

}  // namespace

void ctrl_error_info(uint32_t bits) {
  if ((bits & kCtrlErrLoadEncoder) != 0) report(kErrLoadEncoder);
  if ((bits & kCtrlErrQuickstop) != 0) report(kErrQuickstop);
  // The brake of this build reports nothing of its own (kCtrlErrBrake).
}

void ctrl_error_set(uint32_t bits) {
  if (bits == 0) return;
  CtrlRecord& c = glax->ctrl;
  if (controller_on()) {
    const uint32_t fresh = bits & ~c.error_word;
    if (fresh != 0) ctrl_error_info(fresh);
    // An encoder error stops by drive ramp; the other errors, except the
    // quickstop and the bit without response, stop by the error stop.
    if ((bits & kCtrlErrLoadEncoder) != 0) {
      init_emergency_ramp(glax->stop_ramp.err_code);
    } else if ((bits & ~(kCtrlErrQuickstop | kCtrlErrNoResponse)) != 0) {
      init_emergency_stop(glax->stop_ramp.err_code, 1);
    }
  }
  glax->sgen.drive_ready = 0;
  c.error_word |= bits;
}

void ctrl_error_clr(uint32_t bits) {
  CtrlRecord& c = glax->ctrl;
  c.error_word &= ~bits;
  if (c.error_word == 0) glax->sgen.drive_ready = kDriveReady;
}

uint16_t ctrl_chk_error() {
  if (glax->kpd.HwPvMissing != 0 && glax->pctrl.simulation == 0) {
    report(kErrKpdSimulationOnly);
    return 1;
  }
  CtrlRecord& c = glax->ctrl;
  if (c.enc_monitoring_off == 0) {
    // An encoder 2 that the axis does not have keeps its error flag and its
    // mark: it would report 31220 at every switch-on.
    glax->enc.itf[0].reported[0] = 0;
    if (glob_kpd_ptr->if_records[kIfEnc2] != nullptr) glax->enc.itf[1].reported[0] = 0;
  }
  if (glax->enc.itf[0].err_state != 0) {
    report(kErrLoadEncoder);
    return 1;
  }
  if (c.error_word != 0) {
    ctrl_error_info(c.error_word);
    return 1;
  }
  return 0;
}

void ctrl_task_middle() {
  kpd_report_encoder_errors();
  CtrlRecord& c = glax->ctrl;
  if (c.enc_monitoring_off != 0) return;
  const bool enc_error = glax->enc.pos_enc != nullptr && glax->enc.pos_enc->err_state != 0;
  if (c.load_enc_latch != 0) {
    if (!enc_error) {
      ctrl_error_clr(kCtrlErrLoadEncoder);
      c.load_enc_latch = 0;
    }
  } else if (enc_error) {
    ctrl_error_set(kCtrlErrLoadEncoder);
    c.load_enc_latch = 1;
  }
}

}  // namespace drv
