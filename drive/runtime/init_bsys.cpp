// The initialisation order of one axis: each module's initialiser sees the
// results of those before it.
#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/ireg.h"
#include "drive/control/isq_ripple.h"
#include "drive/control/motor/motor_data.h"
#include "drive/control/observer.h"
#include "drive/control/power_meter.h"
#include "drive/control/pwm.h"
#include "drive/control/sctrl.h"
#include "drive/control/temp_model.h"
#include "drive/control/torque.h"
#include "drive/control/uf_ctrl.h"
#include "drive/ident/ident.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/vax.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/drv_trace.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/lca_schedule.h"
#include "drive/runtime/master_channel.h"
#include "drive/runtime/service_par.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

void init_bsys() {
  glax->sched.sub_cycle_count = 0;
  glax->sched.slow_slot_count = 0;

  // Communication, simulated hardware and parameter module.
  init_target_first();
  lca_init();
  eprom_file_read();
  init_eprom_fub();
  init_pmod_first();
  dcd_init();

  // DC bus, controller, power stage, motor, I/O slots and brake.
  init_udc_mod_first();
  init_ctrl_var();
  init_sctrl_first();
  init_pwm_var();
  init_ireg_var();
  init_ufc_var();
  init_motor_mod_first();
  init_ios_var();
  slot_init();
  init_udc_ax_first();
  init_motor_first();
  init_brake_ax_first();

  // Trace, motion, loops, models, cyclic data and identification.
  init_trac_first();
  init_sgen_first();
  init_vax1_first();
  init_lreg_first();
  init_ireg_first();
  init_temp_ax_first();
  init_signalgen();
  init_msg_first();
  init_pident_first();
  init_isq_ripple_first();
  init_slfoc_first();
  init_tctrl_first();
  init_tlim_first();
  init_pmet_first();

  // Every simulated axis starts in PLC simulation mode.
  init_plc_simulation_mode(1);
}

}  // namespace drv
