// Stand-in until "Drive firmware: stop ramps and emergency stops": no ramp is
// run; a stop only counts the request and keeps its arguments in the axis'
// stand-in record. A stop in PLC simulation mode and the take-over ramp end
// at once: the set value generator's speed and acceleration become 0.
#include "drive/motion/stop_ramp.h"

#include "drive/control/ctrl_state.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

void init_emergency_stop(uint32_t ramp_code, uint32_t switch_off) {
  StopRampStandin& s = glax->stop_ramp;
  ++s.stop_requests;
  s.stop_code = ramp_code;
  s.stop_switch_off = switch_off;
}

void init_emergency_ramp(uint32_t ramp_code) {
  StopRampStandin& s = glax->stop_ramp;
  ++s.ramp_requests;
  s.ramp_code = ramp_code;
}

void simulation_emergency_ramp() {
  SgenRecord& g = glax->sgen;
  g.spf.out_speed = 0.0f;
  g.spf.out_acc = 0.0f;
  glax->stop_ramp.standstill = 1;
  g.common.move_active = 0;
  g.status &= ~kStatusMoveActive;
  ctrl_state_off();
  glax->pctrl.state = kPctrlOff;
}

void stop_ctrl_on() {
  SgenRecord& g = glax->sgen;
  g.spf.out_speed = 0.0f;
  g.spf.out_acc = 0.0f;
  glax->pctrl.takeover_done = 1;
}

}  // namespace drv
