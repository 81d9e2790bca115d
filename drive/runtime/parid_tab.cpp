// The drive's ParID table: the catalogue's rows with the variables and
// handlers of the modules built, the stand-in store for the rows no module
// registers.
#include "drive/runtime/parid_tab.h"

#include <array>
#include <bit>
#include <initializer_list>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/encoder/venc.h"
#include "drive/control/flux.h"
#include "drive/control/hwt_refgen.h"
#include "drive/control/induction_stop.h"
#include "drive/control/motor/phasing.h"
#include "drive/control/ireg.h"
#include "drive/control/power_meter.h"
#include "drive/control/temp_model.h"
#include "drive/control/udc_ctrl.h"
#include "drive/control/isq_filter.h"
#include "drive/control/isq_ripple.h"
#include "drive/control/load_sim.h"
#include "drive/control/motor/motor_data.h"
#include "drive/control/observer.h"
#include "drive/control/pwm.h"
#include "drive/control/rc_ctrl.h"
#include "drive/control/sctrl.h"
#include "drive/control/torque.h"
#include "drive/control/uf_ctrl.h"
#include "drive/ident/pident.h"
#include "drive/ident/siggen.h"
#include "drive/ident/typeplate.h"
#include "drive/ident/tune_par.h"
#include "drive/motion/act_pos.h"
#include "drive/motion/cam/cam_data.h"
#include "drive/motion/cam/camaut.h"
#include "drive/motion/homing.h"
#include "drive/motion/pbc.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/motion/vax.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/drv_trace.h"
#include "drive/runtime/master_channel.h"
#include "drive/runtime/par_sequ.h"
#include "drive/runtime/parid_standin.h"
#include "moviq/byte_access.h"
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
#include "kpd/kpd_brake.h"
#include "kpd/kpd_ctrl.h"
#include "kpd/kpd_parid.h"
#endif

namespace drv {

ParIdTabEntry parid_tab[kParIdTabSize];
uint32_t nil_buf = 0;

uint16_t init_parid_tab() {
  const std::span<ParIdTabEntry, kParIdTabSize> tab(parid_tab);
  parid_tab_init(tab, reinterpret_cast<uintptr_t>(&nil_buf));
  static std::array<bool, kParIdTabSize> bound;
  bound.fill(false);
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  for (const std::span<const ParIdBinding> bindings :
       {error_fifo_bindings(), blk_transfer_bindings(), sim_hw_bindings(),
        tctrl_bindings(), pbc_bindings(), hwt_refgen_bindings(), phasing_bindings(), rc_bindings(),
        comm_cycle_bindings(), cyc_data_bindings(), service_par_bindings(),
        sgen_cmd_bindings(), sgen_par_bindings(), enc_par_bindings(), venc_par_bindings(), act_pos_bindings(),
        ctrl_bindings(), sctrl_bindings(), ireg_bindings(), flux_bindings(), pwm_bindings(), motor_bindings(), pctrl_bindings(), stop_ramp_bindings(), vax_bindings(),
        udc_bindings(), udc_ctrl_bindings(), induction_stop_bindings(), load_sim_bindings(), mbctrl_bindings(), tctrans_bindings(), tlim_bindings(), uf_bindings(), observer_bindings(), isq_filter_bindings(),
        brake_bindings(), temp_bindings(), temp_motor_bindings(), bleeder_bindings(), pmet_bindings(), pctrl_ff_bindings(), dig_in_bindings(), homing_bindings(),
        io_eprom_bindings(), cam_data_bindings(), camaut_bindings(), siggen_bindings(), pident_bindings(), isq_ripple_bindings(),
        typeplate_bindings(), tune_bindings(),
        master_channel_bindings(), par_sequ_bindings(), drv_trace_bindings()}) {
#else
  // The drive-over-I/O build: no control loops, motor, power stage, load
  // model, identification, virtual encoder, model-based feed forward or
  // compensation in the speed loop; its own brake and control-loop rows.
  for (const std::span<const ParIdBinding> bindings :
       {error_fifo_bindings(), blk_transfer_bindings(), sim_hw_bindings(),
        comm_cycle_bindings(), cyc_data_bindings(), service_par_bindings(),
        sgen_cmd_bindings(), sgen_par_bindings(), enc_par_bindings(), act_pos_bindings(),
        pctrl_bindings(), stop_ramp_bindings(), vax_bindings(), dig_in_bindings(), homing_bindings(),
        io_eprom_bindings(), cam_data_bindings(), camaut_bindings(),
        master_channel_bindings(), par_sequ_bindings(), drv_trace_bindings(),
        kpd_brake_bindings(), kpd_ctrl_bindings()}) {
#endif
    if (parid_tab_attach(tab, bindings).has_value()) return 1;
    for (const ParIdBinding& b : bindings) bound[b.parid] = true;
  }
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  if (init_kpd_parid_tab() != 0) return 1;
#endif
  return standin_place_rows(bound);
}

uint8_t* parid_var_ptr(uint16_t parid) {
  if (parid >= kFirstFctBlkParId) return nullptr;
  const ParIdTabEntry& e = parid_tab[parid];
  if ((e.attr & ParIdAttr::axis_rel) != 0) {
    return glax != nullptr ? reinterpret_cast<uint8_t*>(glax) + e.variable : nullptr;
  }
  return reinterpret_cast<uint8_t*>(e.variable);
}

uint8_t parid_row_u8(uint16_t parid) {
  const uint8_t* p = parid_var_ptr(parid);
  return p != nullptr ? *p : 0;
}

uint16_t parid_row_u16(uint16_t parid) {
  const uint8_t* p = parid_var_ptr(parid);
  return p != nullptr ? moviq::get_u16le(p) : 0;
}

uint32_t parid_row_u32(uint16_t parid) {
  const uint8_t* p = parid_var_ptr(parid);
  return p != nullptr ? moviq::get_u32le(p) : 0;
}

float parid_row_f32(uint16_t parid) { return std::bit_cast<float>(parid_row_u32(parid)); }

void parid_put_row_f32(uint16_t parid, float value) {
  uint8_t* p = parid_var_ptr(parid);
  if (p != nullptr) moviq::put_u32le(p, std::bit_cast<uint32_t>(value));
}

}  // namespace drv
