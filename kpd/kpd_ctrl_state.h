// The controller states of a drive-over-I/O axis: switching the drive on and
// off through the digital I/O and drive variables, waiting for the drive's
// ready signals and the holding brake, and the position-loop hooks that step
// the states once per cycle (kpd_init.h declares the hooks).
#pragma once

#include <cstdint>

namespace drv {

struct KpdNodeCom;
struct ParIdWrRec;

// The switch-on's wait for the drive's ready signals: 3 s, µs.
inline constexpr uint32_t kKpdSwitchOnWaitUs = 3000000;
// Switch-on steps (KpdDriveOut::SwitchOnStep).
inline constexpr uint16_t kKpdStepWaitReady = 1;
inline constexpr uint16_t kKpdStepWaitBrake = 2;
// ParID 465 while the controller is active.
inline constexpr int32_t kKpdCtrlStatusOn = 0x100;

// Errors of the switch-on.
inline constexpr uint16_t kErrKpdDrvOkMissing = 31247;
inline constexpr uint16_t kErrKpdDriveNotReady = 31201;

// The output held at standstill with the set position on the actual one
// (controller off).
void copy_act_to_set(KpdNodeCom* com);
// ParID 93 = 259: the brake engages (when the controller switches it) and
// a controller that is not off goes to switching off (state 1).
void kpd_lreg_controller_off();
// ParID 717: the controller off at once, the brake engaging (when the
// controller switches it), the set value generator stopped.
void ctrl_wr_cmd_ctrl_off_brake_on(ParIdWrRec* rec);

}  // namespace drv
