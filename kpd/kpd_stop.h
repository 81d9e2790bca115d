// The stops of a drive-over-I/O axis. A stop that cannot keep the position
// loop runs as a drive ramp: the position controller goes to its stopping
// state with the drive-ramp flag, and the node's emergency-ramp function
// brings the drive to standstill without position control; code 50 switches
// the controller off at once. The build's init_emergency_ramp (declared in
// drive/motion/stop_ramp.h) is kpd_stop.cpp's.
#pragma once

namespace drv {

struct KpdNodeCom;

// The simulated drive's ramp: the input set position brakes from the set
// speed (ParID 114) with the axis-limit deceleration of its direction, as
// the stepper's ramp does; at its end the controller is off, the
// ramp-finished flag is set and the state is 0.
void EmergencyRampSimulate(KpdNodeCom* com);
// The state after the controller has gone off at once (code 50, ParID 717):
// 0, or 1 on an axis without its configuration, whose simulated hook then
// brings the set position to rest.
void kpd_state_after_off_at_once(KpdNodeCom* com);

}  // namespace drv
