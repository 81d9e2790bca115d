// Stand-in until "Drive firmware: two-mass load model and model-based feed
// forward and feedback" lands: the model-based feed forward is not built.
// Its parameters are checked as the feed-forward mode needs; its speed part
// gives no torque feed forward and leaves the speed feed forward and the set
// position as they are.
#include "drive/control/mbctrl.h"

#include "drive/runtime/parid_tab.h"
#include "parid/catalogue.h"

namespace drv {

namespace {

constexpr float kEps = 1.1920929e-7f;
constexpr uint16_t kCheckedParIds[] = {parid::id::mb_stiffness_coupling, parid::id::mb_inertia1,
                                       parid::id::mb_inertia2};

}  // namespace

uint16_t check_mbctrl_par() {
  for (const uint16_t parid : kCheckedParIds) {
    if (!(parid_row_f32(parid) >= kEps)) {
      const uint32_t info = parid;
      pmod_write_error_resp(kErrNeededTooLow, &info);
      return 1;
    }
  }
  return 0;
}

void mbctrl_ff_init() {}
void set_delay_ffctrl_mbctrl(uint32_t) {}

void lreg_ffctrl_mbctrl(float*, PosPair*, PosPair*) { parid_put_row_f32(parid::id::ff_set_stator_current, 0.0f); }

}  // namespace drv
