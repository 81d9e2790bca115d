// Stand-in of the network phases (see net_phase_standin.h).
#include "net_phase_standin.h"

#include "net_trace.h"
#include "oz/rtk.h"

namespace man {

namespace {
// Records a module's phase after tracing it and sleeps in 10-ms ticks, while the network start,
// the binding and the node state answer with fixed values.
constexpr uint16_t kTracePhase = 0xFFA9;
constexpr uint32_t kTickUs = 10000;
}  // namespace

void set_net_phase(NcModRecord* module, uint8_t phase) {
  if (module == nullptr) return;
  write_info_net_trace(module, 0, 0, kTracePhase, phase, 0, 0);
  module->net_phase = phase;
}

// The product is formed in 32 bits, which holds up to 429496 ticks, about 71 minutes.
void nc_wait_ticks(uint32_t ticks) { RtkSleepTaskUsec(ticks * kTickUs); }

uint16_t NetworkInit(NcModRecord* module, NcErrRecord* error, uint32_t /*start_step*/) {
  if (module != nullptr && error != nullptr) *error = module->empty_error;
  return 1;
}

uint16_t NcNetCyc_SIOS_GetOzFunct(NcList* /*list*/) { return 1; }

uint8_t get_plState_NcMod(const NcModRecord* /*module*/) { return 0; }

}  // namespace man
