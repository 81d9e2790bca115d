// The DC bus.
#pragma once

#include <cstdint>

namespace drv {

// Module-wide DC-bus start values.
void init_udc_mod_first();
// DC-bus start values of the axis.
void init_udc_ax_first();
// The DC-bus step of slow slots 1 and 9.
void udc_cycle();
// The DC-bus axis step of sub-cycles 3 and 7.
void udc_ax_timint();
// 1 while the DC bus is not yet identified at switch-on, then 0.
uint16_t udc_ident_wait();
// The DC-bus voltage (V).
float udc_voltage();

}  // namespace drv
