#include "recording_steps.h"

#include <cstring>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/encoder/encoder.h"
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
#include "drive/motion/act_pos.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/vax.h"
#include "drive/runtime/comm_cycle.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/drv_trace.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/master_channel.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/service_par.h"
#include "drive/runtime/sim_hw.h"

namespace drvtest {

std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}

std::vector<std::string> call_names() {
  std::vector<std::string> names;
  for (const Call& c : calls()) names.push_back(c.name);
  return names;
}

void note(const char* name) {
  calls().push_back({name, drv::glax, drv::glob_ax, drv::glob_kpd_ptr});
}

namespace {

void hook_speed_enc_read(void*) { note("speed_enc_read"); }
void hook_speed_ctrl() { note("speed_ctrl"); }
void hook_flux() { note("flux"); }
void hook_motor_model() { note("motor_model"); }
void hook_observer() { note("observer"); }
void hook_ident_tune() { note("ident_tune"); }
void hook_tune_trace() { note("tune_trace"); }
void hook_trace_state() { note("trace_state"); }
void hook_vax_state() { note("vax_state"); }

}  // namespace

void install_recording_hooks(drv::DrvAxisRecord* axis) {
  axis->vax_state_fct = &hook_vax_state;
  axis->sched.speed_enc_read = {nullptr, &hook_speed_enc_read};
  axis->sched.speed_ctrl = &hook_speed_ctrl;
  axis->sched.flux = &hook_flux;
  axis->sched.motor_model = &hook_motor_model;
  axis->sched.observer = &hook_observer;
  axis->sched.ident_tune = &hook_ident_tune;
  axis->sched.tune_trace = &hook_tune_trace;
  axis->sched.trace_state = &hook_trace_state;
}

}  // namespace drvtest

using drvtest::note;

#define RECORDING_STEP(name) \
  void name() { note(#name); }

namespace drv {

// Communication cycle: the buffer pointers are taken over as the frame needs them.
void kpd_init_com(KpdNodeCom* com, const KpdNodeDesc* desc) {
  note("kpd_init_com");
  com->to_drv = desc->to_drv;
  com->fr_drv = desc->fr_drv;
}
void kpd_com_cycle_start(KpdNodeCom*) { note("kpd_com_cycle_start"); }
void kpd_com_cycle_end(KpdNodeCom*) { note("kpd_com_cycle_end"); }

// The ParID table is not used by the frame's own steps.
uint16_t init_parid_tab() { return 0; }

uint16_t resp_error_no = 0;
uint32_t resp_error_add_info = 0;
void pmod_write_error_resp(uint16_t error, const void* info) {
  resp_error_no = error;
  resp_error_add_info = 0;
  if (info != nullptr) std::memcpy(&resp_error_add_info, info, sizeof resp_error_add_info);
}

// Cycle steps.
RECORDING_STEP(execute_cycfctlist)
RECORDING_STEP(sgen_cycle)
RECORDING_STEP(pctrl_cycle)
RECORDING_STEP(pctrl_simulation_cycle)
RECORDING_STEP(cyclic_low_prio_input)
RECORDING_STEP(ctrl_cycle_low)
RECORDING_STEP(ctrl_task_middle)
RECORDING_STEP(ctrl_task_low)
RECORDING_STEP(ref_gen)
RECORDING_STEP(get_enc_speed)
RECORDING_STEP(ictrl_timint)
RECORDING_STEP(enc_pos_loop_read)
RECORDING_STEP(udc_cycle)
RECORDING_STEP(udc_ax_timint)
RECORDING_STEP(brake_task)
RECORDING_STEP(temp_cycle_0)
RECORDING_STEP(temp_cycle_1)
RECORDING_STEP(temp_cycle_2)
RECORDING_STEP(temp_cycle_3)
RECORDING_STEP(temp_cycle_4)
RECORDING_STEP(temp_cycle_5)
RECORDING_STEP(temp_cycle_6)
RECORDING_STEP(temp_cycle_7)
RECORDING_STEP(temp_cycle_8)
RECORDING_STEP(temp_cycle_9)
RECORDING_STEP(temp_cycle_10)
RECORDING_STEP(temp_cycle_11)
RECORDING_STEP(temp_cycle_12)
RECORDING_STEP(temp_cycle_13)
RECORDING_STEP(temp_cycle_14)
RECORDING_STEP(temp_cycle_15)

// Initialisers.
RECORDING_STEP(init_target_first)
RECORDING_STEP(lca_init)
RECORDING_STEP(eprom_file_read)
RECORDING_STEP(init_eprom_fub)
RECORDING_STEP(init_pmod_first)
RECORDING_STEP(dcd_init)
RECORDING_STEP(init_udc_mod_first)
RECORDING_STEP(init_ctrl_var)
RECORDING_STEP(init_sctrl_first)
RECORDING_STEP(init_pwm_var)
RECORDING_STEP(init_ireg_var)
RECORDING_STEP(init_ufc_var)
RECORDING_STEP(init_motor_mod_first)
RECORDING_STEP(init_ios_var)
RECORDING_STEP(slot_init)
RECORDING_STEP(init_udc_ax_first)
RECORDING_STEP(init_motor_first)
RECORDING_STEP(init_brake_ax_first)
RECORDING_STEP(init_trac_first)
RECORDING_STEP(init_sgen_first)
RECORDING_STEP(init_vax1_first)
RECORDING_STEP(init_lreg_first)
RECORDING_STEP(init_ireg_first)
RECORDING_STEP(init_temp_ax_first)
RECORDING_STEP(init_signalgen)
RECORDING_STEP(init_msg_first)
RECORDING_STEP(init_pident_first)
RECORDING_STEP(init_isq_ripple_first)
RECORDING_STEP(init_slfoc_first)
RECORDING_STEP(init_tctrl_first)
RECORDING_STEP(init_tlim_first)
RECORDING_STEP(init_pmet_first)

// The module start's node hardware: the built-in images of the stubbed
// EEPROM reader stay.
bool eprom_set_node_hardware(const KpdNodeHardware* /*hardware*/) { return true; }

void init_plc_simulation_mode(uint32_t mode) {
  note(mode == 1 ? "init_plc_simulation_mode(1)" : "init_plc_simulation_mode(other)");
  glax->sched.plc_simulation = mode == 1 ? 1 : 0;
}

}  // namespace drv
