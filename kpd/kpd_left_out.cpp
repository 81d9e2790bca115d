// The controller functions that the shared firmware calls and that the
// drive-over-I/O build leaves out with the control loops. The drive
// controller's error state and mode switch, its two-encoder monitor, the
// motor's braking at the end of an emergency stop and the speed
// controller's cycle time and inverse speed have no counterpart here (this
// build has no drive controller state, no motor and no speed loop; its own
// controller states and error word are in kpd_ctrl_state.cpp and
// kpd_ctrl_error.cpp): they stay empty. So do the model-based feed forward
// of the position controller (the build has no motor model to feed
// forward from; its settings accept only 0, kpd_ctrl.cpp) and the motor
// model's encoder position (a simulated drive-over-I/O encoder runs on the
// module's own plant, kpd_sim_switch.cpp).
#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/induction_stop.h"
#include "drive/control/ireg.h"
#include "drive/control/load_sim.h"
#include "drive/control/sctrl.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/runtime/drv_axis.h"
#include "parid/generated.h"

namespace drv {

// ---- controller states ----

void ctrl_state_error() {}
void check_two_encoder_monitor() {}
uint16_t controller_switch(uint32_t, uint32_t) { return 0; }
void init_emergency_end(uint32_t) {}
void set_sctrl_cycle_time(float) {}
float inverse_ctrl_speed() { return 0.0f; }

EncoderInterface* encoder_of_pos_parid(uint16_t parid) {
  if (parid == parid::id::enc1_act_pos) return &glax->enc.itf[0];
  if (parid == parid::id::enc2_act_pos) return &glax->enc.itf[1];
  return nullptr;
}

// ---- feed forward and encoder simulation ----

void lreg_ffctrl_standard(float*, PosPair*, PosPair*) {}
void lreg_ffctrl_fric_standard(float) {}
void init_ffctrl_first() {}
void ffctrl_clear_states() {}
void ffctrl_set_reference(PosPair) {}
void get_sim_pos(EncoderInterface*) {}

}  // namespace drv
