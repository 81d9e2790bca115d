// The sub-cycle schedule of one axis and the order in which its firmware
// modules are initialised.
//
// A hardware servo drive runs its loops in nested interrupt levels; the
// simulated drive reproduces that inside one call per node and cycle: eight
// sub-cycles, each followed by the current-loop step, with the position
// sub-cycle (3) carrying one of sixteen slow slots in turn.
#pragma once

#include <array>

#include "drive/runtime/drv_axis.h"

namespace drv {

// One cycle of the current axis (glax).
void lca_interrupt_handler();

// The eight sub-cycles, in schedule order.
void int_fct0();
void int_fct1();
void int_fct2();
void int_fct3();
void int_fct4();
void int_fct5();
void int_fct6();
void int_fct7();
extern const std::array<StepFct, 8> task_list;

// The sixteen slow slots, one per cycle in turn.
void sw_irq_fct0();
void sw_irq_fct1();
void sw_irq_fct2();
void sw_irq_fct3();
void sw_irq_fct4();
void sw_irq_fct5();
void sw_irq_fct6();
void sw_irq_fct7();
void sw_irq_fct8();
void sw_irq_fct9();
void sw_irq_fct10();
void sw_irq_fct11();
void sw_irq_fct12();
void sw_irq_fct13();
void sw_irq_fct14();
void sw_irq_fct15();
extern const std::array<StepFct, 16> sw_irq0_task_list;

// The speed path of the fast cycle-time modes: speed encoder, speed, speed
// controller, torque and current reference, tuning trace, then the flux step.
void fast_ctrl_cycle();

// Puts the empty function into every hook of the current axis, so that a
// hook no module installs does nothing.
void init_axis_hooks();

// Initialises every firmware module of the current axis, in their order.
void init_bsys();

}  // namespace drv
