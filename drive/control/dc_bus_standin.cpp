// Stand-in until "Drive firmware: load simulation and DC bus": the DC bus is
// not modelled. It stands at its nominal voltage (ParID 390, or the fixed
// value of the simulated power stage while none is written), is identified
// at once at switch-on, and its limiter leaves the q current free.
#include "drive/control/dc_bus.h"

#include <cfloat>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {
constexpr float kSimulatedUdc = 800.4449f;  // V, the fixed-value power stage
}  // namespace

void init_udc_mod_first() {}
void init_udc_ax_first() {
  parid_put_row_f32(parid::id::dcbus_limiter_upper_current_limit, FLT_MAX);
  parid_put_row_f32(parid::id::dcbus_limiter_lower_current_limit, -FLT_MAX);
}
void udc_cycle() {}
void udc_ax_timint() {}
uint16_t udc_ident_wait() { return 0; }
float udc_voltage() {
  const float nominal = parid_row_f32(parid::id::dcbus_nominal_volt);
  return nominal > 0.0f ? nominal : kSimulatedUdc;
}

}  // namespace drv
