// Stand-in until "Drive firmware: stop ramps and emergency stops": no ramp is
// run; a stop only counts the request and keeps its arguments in the axis'
// stand-in record.
#include "drive/motion/stop_ramp.h"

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

}  // namespace drv
