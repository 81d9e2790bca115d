// Controller states, error responses and current references.
#pragma once

namespace drv {

// Start values of the controller; installs the speed controller step.
void init_ctrl_var();
// The slow controller task of the position sub-cycle.
void ctrl_cycle_low();
// The middle-rate controller task (every second cycle).
void ctrl_task_middle();
// The low-rate controller task (every eighth cycle).
void ctrl_task_low();
// The torque and current references of the speed path.
void ref_gen();

}  // namespace drv
