// Simulation mode of a drive-over-I/O axis: switching it on and off and the
// encoder checks that it suspends.
#include "kpd/kpd_sim_switch.h"

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "kpd/kpd_out.h"
#include "kpd/kpd_pv.h"

namespace drv {

namespace {

void switch_on() {
  if (glax->pctrl.simulation != 0) return;  // a second switch-on would overwrite the saved state
  glax->pctrl.simulation = 1;
  ctrl_init_sim_on();
}

void switch_off() {
  if (glax->pctrl.simulation == 0) return;
  glax->pctrl.simulation = 0;
  ctrl_init_sim_off();
}

}  // namespace

void kpd_sim_command(uint16_t command) {
  KpdDriveOut& o = glob_kpd_ptr->out;
  switch (command) {
    case kSimModePlc:
    case kSimModeComplete:
      o.SimCommand = static_cast<uint8_t>(command);
      switch_on();
      break;
    case kSimModeStatusOn:
      if (o.SimCommand == 0) switch_on();
      break;
    case kSimModeStatusOff:
      if (o.SimCommand == 0) switch_off();
      break;
    default:
      break;
  }
}

void ctrl_init_sim_on() {
  KpdDriveOut& o = glob_kpd_ptr->out;
  // The drive variable keeps its last step output; the stepper's output
  // state goes on in simulation and comes back when the mode ends.
  o.SimStepSave = {o.OutPos, o.RefPos, o.StepBase, o.RefRemainder};
  EncoderInterface& enc1 = glax->enc.itf[0];
  enc_simu_on(&enc1);
  ctrl_enc_chk();
  enc1.act_int = 0;
  enc1.act_frac = 0.0f;
}

void ctrl_init_sim_off() {
  KpdNodeCom* com = glob_kpd_ptr;
  KpdDriveOut& o = com->out;
  o.OutPos = o.SimStepSave.out_pos;
  o.RefPos = o.SimStepSave.ref_pos;
  o.StepBase = o.SimStepSave.step_base;
  o.RefRemainder = o.SimStepSave.ref_remainder;
  EncoderInterface& enc1 = glax->enc.itf[0];
  enc_simu_off(&enc1, 0);
  // Without a variable nothing would ever clear its error.
  if (com->if_hooks[kIfEnc1] != &kpd_cyc_EncIf) enc1.err_state = 0;
  ctrl_enc_chk();
}

void ctrl_enc_chk() {
  CtrlRecord& c = glax->ctrl;
  if (glax->pctrl.simulation == 0) {
    c.enc_monitoring_off = 0;
    return;
  }
  c.enc_monitoring_off = 1;
  c.load_enc_latch = 0;
  ctrl_error_clr(kCtrlErrLoadEncoder | kCtrlErrSpeedEncoder);
}

}  // namespace drv
