// The DC bus.
#pragma once

namespace drv {

// Module-wide DC-bus start values.
void init_udc_mod_first();
// DC-bus start values of the axis.
void init_udc_ax_first();
// The DC-bus step of slow slots 1 and 9.
void udc_cycle();
// The DC-bus axis step of sub-cycles 3 and 7.
void udc_ax_timint();

}  // namespace drv
