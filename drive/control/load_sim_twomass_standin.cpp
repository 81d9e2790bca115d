// Stand-in until "Drive firmware: two-mass load model and model-based feed
// forward and feedback" lands: there is no two-mass load model. Its
// initialisation ends at once as failed, as a failed discretisation would:
// error 6075 and no model, so the simulated axis does not move.
#include "drive/control/load_sim.h"

#include "drive/runtime/drv_axis.h"

namespace drv {

void load_sim_twomass_start() {
  pmod_write_error_fifo(kErrLoadSimInitFailed, nullptr);
  glax->load_sim.state = kLoadSimStateNone;
}

}  // namespace drv
