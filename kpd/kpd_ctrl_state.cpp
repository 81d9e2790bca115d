// The controller states of a drive-over-I/O axis. The position controller's
// state (ParID 1413) runs 0 -> (258) 3 -> (ready, brake released) 5 ->
// (259) 1 -> (brake engaged) 0; a switch-on that does not see DrvOK and the
// digital I/O's drive-ready within 3 s returns to 0 with 31247 / 31201.
//
// A stop that gives up the position loop runs in state 2 as a drive ramp
// (kpd_stop.h). The closed loop itself is kpd_loop.cpp's.
#include "kpd/kpd_ctrl_state.h"

#include <cstring>

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"
#include "kpd/kpd_brake.h"
#include "kpd/kpd_init.h"
#include "kpd/kpd_loop.h"
#include "kpd/kpd_out.h"
#include "kpd/kpd_pv.h"
#include "kpd/kpd_resync.h"
#include "kpd/kpd_stop.h"
#include "parid/generated.h"

namespace drv {

namespace {

bool sim_mode() { return glax->pctrl.simulation != 0; }

void set_enable(KpdNodeCom* com, uint8_t value) {
  if (com->if_hooks[kIfDiDo] != &kpd_cyc_DiDoIf) return;
  *static_cast<KpdDiDoIf*>(com->if_records[kIfDiDo])->enable = value;
}

void report(uint16_t number) {
  const uint32_t info = 0;
  pmod_write_error_fifo(number, &info);
}

// The output at standstill: speed 0, the output function.
void zero_output(KpdNodeCom* com) {
  com->out.SpeedOut = 0.0f;
  com->out.OutputFn(com);
}

void switch_on_wait_ready(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  copy_act_to_set(com);
  bool drv_ok = true;
  bool drive_ready = true;
  if (!sim_mode()) {
    if (com->if_hooks[kIfDrv] == &kpd_cyc_DrvIf) {
      drv_ok = *static_cast<KpdDrvIf*>(com->if_records[kIfDrv])->drv_ok != 0;
    }
    if (com->if_hooks[kIfDiDo] == &kpd_cyc_DiDoIf) {
      drive_ready = *static_cast<KpdDiDoIf*>(com->if_records[kIfDiDo])->drive_ready != 0;
    }
  }
  zero_output(com);
  if (!drv_ok || !drive_ready) {
    if (o.SwitchOnWait > 0) --o.SwitchOnWait;
    if (o.SwitchOnWait != 0) return;
    if (!drv_ok) report(kErrKpdDrvOkMissing);
    if (!drive_ready) report(kErrKpdDriveNotReady);
    ctrl_state_off();
    glax->pctrl.state = kPctrlOff;
    return;
  }
  brake_off();
  glax->pctrl.integrator = 0.0f;
  o.LoopCorr = {0, 0.0f};
  o.PredPrev = {glax->pctrl.act_int, glax->pctrl.act_frac};
  // The delay line starts full of the set position, which is the actual
  // one, and its held values stand still until it has filled.
  glax->pctrl.increment = 0.0f;
  kpd_init_fifo();
  o.SwitchOnStep = kKpdStepWaitBrake;
}

}  // namespace

void copy_act_to_set(KpdNodeCom* com) {
  copy_act2set();
  KpdDriveOut& o = com->out;
  const PctrlRecord& c = glax->pctrl;
  // A pair {whole, fraction}: the whole part wraps like the positions.
  o.PosOffset = {static_cast<int32_t>(static_cast<uint32_t>(c.act_int) - static_cast<uint32_t>(o.OutPos.integer)),
                 c.act_frac - o.OutPos.fraction};
}

// ---- switching (called by the shared firmware's ParID 93 and stops) ----

void ctrl_state_on() {
  KpdNodeCom* com = glob_kpd_ptr;
  KpdDriveOut& o = com->out;
  // In whole µs: 3.0f / 0.001f truncates to 2,999 cycles.
  o.SwitchOnWait = tc_cycle_time_us != 0 ? kKpdSwitchOnWaitUs / tc_cycle_time_us : 0;
  if (!sim_mode()) set_enable(com, 1);
  o.SwitchOnStep = kKpdStepWaitReady;
  o.DriveRamp = 0;
  o.RampFinished = 0;
  glax->pctrl.state = kPctrlWaitSpeedCtrl;
  if (!sim_mode()) kpd_arm_supervision(com);
}

void ctrl_state_off() {
  KpdNodeCom* com = glob_kpd_ptr;
  if (!sim_mode()) set_enable(com, 0);
  glax->sgen.ctrl_status = 0;
  kpd_disarm_supervision(com);
  brake_on();
}

void ctrl_state_delay_off() { brake_on(); }

void kpd_lreg_controller_off() {
  if (uint8_t* p = parid_var_ptr(parid::id::basis_event_start_status)) std::memset(p, 0, sizeof(int32_t));
  ctrl_state_delay_off();
  if (glax->pctrl.state != kPctrlOff) glax->pctrl.state = kPctrlSwitchingOff;
}

void ctrl_wr_cmd_ctrl_off_brake_on(ParIdWrRec*) {
  ctrl_state_off();
  stop_sgen_movement();
  kpd_state_after_off_at_once(glob_kpd_ptr);
}

// ---- position-loop hooks ----

void kpd_lreg_std_cycle(KpdNodeCom* com) {
  PctrlRecord& c = glax->pctrl;
  KpdDriveOut& o = com->out;
  switch (c.state) {
    case kPctrlOff:
      copy_act_to_set(com);
      zero_output(com);
      break;
    case kPctrlSwitchingOff:
      if (wait_brake_on() != 0 && o.SwitchOnStep != kKpdStepWaitReady) {
        // After a drive ramp the loop stays open while the brake engages.
        if (o.DriveRamp != 0) {
          copy_act_to_set(com);
          zero_output(com);
        } else {
          lreg_cycle_loop_active(com);
        }
      } else {
        ctrl_state_off();
        o.DriveRamp = 0;
        c.state = kPctrlOff;
      }
      break;
    case kPctrlStopRamp:
      if (o.DriveRamp != 0) {
        o.EmergencyRampFn(com);
        o.OutputFn(com);
        // The set positions (113, 428/1049 and the profile generator's
        // 1186) follow the actual one.
        copy_act_to_set(com);
      } else {
        emergency_stop();
        lreg_cycle_loop_active(com);
      }
      break;
    case kPctrlWaitSpeedCtrl:
      if (o.SwitchOnStep == kKpdStepWaitReady) {
        switch_on_wait_ready(com);
      } else {
        lreg_cycle_loop_active(com);
        if (wait_brake_off() == 0) {
          c.state = kPctrlActive;
          glax->sgen.ctrl_status = kKpdCtrlStatusOn;
        }
      }
      break;
    case kPctrlActive:
      lreg_cycle_loop_active(com);
      break;
    default:
      break;
  }
}

void kpd_lreg_simulation_cycle(KpdNodeCom* com) {
  PctrlRecord& c = glax->pctrl;
  switch (c.state) {
    case kPctrlSwitchingOff:
      if (com->out.RampFinished != 0) {
        ctrl_state_off();
        c.state = kPctrlOff;
      } else {
        EmergencyRampSimulate(com);
      }
      break;
    case kPctrlStopRamp:
      if (com->out.DriveRamp != 0) {
        EmergencyRampSimulate(com);
      } else {
        emergency_stop();
      }
      break;
    case kPctrlWaitSpeedCtrl:
      c.state = kPctrlActive;
      glax->sgen.ctrl_status = kKpdCtrlStatusOn;
      break;
    default:
      break;
  }
  SgenRecord& g = glax->sgen;
  c.set_speed = c.act_speed = g.spf.out_speed * inv_tc_cycle_time;
  c.set_int = c.act_int = g.spf.out_pos;
  c.set_frac = c.act_frac = g.spf.out_frac;
  EncoderInterface& enc1 = glax->enc.itf[0];
  enc1.act_int = g.spf.out_pos;
  enc1.act_frac = g.spf.out_frac;
}

}  // namespace drv
