// The stop by drive ramp of a drive-over-I/O axis and the simulated drive's
// ramp.
#include "kpd/kpd_stop.h"

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "kpd/kpd_out.h"

namespace drv {

namespace {

// The error stop's code: the controller off at once.
constexpr uint32_t kRampCodeOffAtOnce = 50;

}  // namespace

void init_emergency_ramp(uint32_t ramp_code) {
  PctrlRecord& c = glax->pctrl;
  SgenRecord& g = glax->sgen;
  StopRampRecord& s = glax->stop_ramp;
  KpdDriveOut& o = glob_kpd_ptr->out;
  if (c.state == kPctrlOff) return;
  if (ramp_code == kRampCodeOffAtOnce) {
    ctrl_state_off();
    c.lag_error = 0.0f;
    c.integrator = 0.0f;
    stop_sgen_movement();
    if (s.commanded == 0) init_abort_drive_event_bit(&g.common);
    kpd_state_after_off_at_once(glob_kpd_ptr);
    return;
  }
  if (c.state == kPctrlStopRamp && o.DriveRamp != 0) return;
  c.lag_error = 0.0f;
  c.integrator = 0.0f;
  stop_sgen_movement();
  g.common.move_active = kMoveActiveWord;
  g.status |= kStatusMoveActive;
  // Every drive ramp starts from the drive's present output, also after a
  // ramp that another stop cut short.
  o.RampInit = 1;
  o.DriveRamp = 1;
  // The shared stop start sees a running speed ramp and leaves it alone.
  s.code = static_cast<int32_t>(ramp_code);
  s.kind = kStopKindSpeedRamp;
  c.state = kPctrlStopRamp;
}

void kpd_state_after_off_at_once(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  o.DriveRamp = 0;
  if (glax->kpd.HwPvMissing != 0) {
    o.RampFinished = 0;
    o.RampInit = 1;
    glax->pctrl.state = kPctrlSwitchingOff;
  } else {
    glax->pctrl.state = kPctrlOff;
  }
}

void EmergencyRampSimulate(KpdNodeCom* com) {
  KpdDriveOut& o = com->out;
  SgenRecord& g = glax->sgen;
  SpfProfile& p = g.spf;
  if (o.RampInit != 0) {
    const float v = glax->pctrl.set_speed;
    o.RampDecel = v >= 0.0f ? -g.d_max_pos * tc_cycle_time : g.d_max_neg * tc_cycle_time;
    o.RampSpeed = v;
    o.RampInit = 0;
  }
  float v = o.RampSpeed + o.RampDecel;
  // The ramp runs while the speed keeps the sign of the motion.
  const bool goes_on = (o.RampSpeed > 0.0f && v > 0.0f) || (o.RampSpeed < 0.0f && v < 0.0f);
  if (!goes_on) v = 0.0f;
  o.RampSpeed = v;
  p.out_speed = v * tc_cycle_time;
  p.out_acc = 0.0f;
  spf_pos_add(&p.prof_pos, &p.prof_frac, p.out_speed);
  p.out_pos = p.prof_pos;
  p.out_frac = p.prof_frac;
  if (goes_on) return;
  g.common.move_active = 0;
  g.status &= ~(kStatusLagWarning | kStatusMoveActive);
  o.RampInit = 1;
  o.DriveRamp = 0;
  ctrl_state_off();
  o.RampFinished = 1;
  glax->pctrl.state = kPctrlOff;
}

}  // namespace drv
