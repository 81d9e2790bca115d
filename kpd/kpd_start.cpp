// The drive-over-I/O build's start, axis creation and cycle. The module has
// no background task: everything runs in the manager's call of the cyclic
// function, one node after the other.
#include <cstdint>
#include <cstdio>

#include "drive/control/encoder/encoder.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/vax.h"
#include "drive/runtime/comm_cycle.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/drv_trace.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/service_par.h"
#include "kpd/kpd_brake.h"
#include "kpd/kpd_init.h"
#include "kpd/kpd_out.h"
#include "kpd/kpd_pv.h"

namespace drv {

// Do-nothing target for hooks that are switched off: kpd_cyclic calls vax_state_fct and
// trace_state without a null test, so such a hook has to point here and must not be null.
void drv_empty_fct() {}
void drv_empty_arg_fct(void*) {}

namespace {

// The text of a tolerance refusal; its x becomes the task class's digit.
constexpr char kToleranceText[] = "Cyclic#x: Tolerance must be zero";
// Index of the x in the text: "Cyclic#" fills 0 to 6, so a changed prefix needs a new index.
constexpr unsigned kToleranceDigit = 7;

// The per-axis initialisers, in the order each sees the results of those
// before it.
void init_axis_modules() {
  init_pmod_first();
  kpd_init_lreg_first(glob_kpd_ptr);
  eprom_file_read();
  init_brake_var();
  init_eprom_fub();
  init_netw_first();
  init_trac_first();
  init_sgen_first();
  init_vax1_first();
  init_lreg_first();
  init_msg_first();
}

// The hooks of the shared firmware that this build does not run.
void init_kpd_axis_hooks() {
  DrvAxisRecord& ax = *glax;
  ax.vax_state_fct = &drv_empty_fct;
  ax.sched.speed_enc_read = {nullptr, &drv_empty_arg_fct};
  ax.sched.speed_ctrl = &drv_empty_fct;
  ax.sched.flux = &drv_empty_fct;
  ax.sched.motor_model = &drv_empty_fct;
  ax.sched.observer = &drv_empty_fct;
  ax.sched.ident_tune = &drv_empty_fct;
  ax.sched.tune_trace = &drv_empty_fct;
  ax.sched.trace_state = &drv_empty_fct;
  ax.background_hook = &drv_empty_fct;
}

}  // namespace

uint16_t kpd_init_function(KpdIfRec* if_rec) {
  return kpd_init_if_nodes(if_rec, [](KpdNodeCom* com, const KpdNodeDesc* desc) -> uint16_t {
    // kpd_cyclic calls lreg_hook without a null test, so the node has a callable target before the
    // first step that can fail.
    com->lreg_hook = &kpd_lreg_none;
    kpd_set_drive_functions(com, kIfTypeOff);
    init_kpd_axis_hooks();
    init_enc_first();
    const uint16_t status = kpd_init_hw_pv(com, desc);
    if (status != 0) return status;
    init_axis_modules();
    return 0;
  });
}

uint16_t ncKpdStart(KpdNcCfg* cfg) {
  uint16_t result = kpd_start_records(cfg);
  if (result != kpdSTART_OK) return result;
  if (cfg->tolerance_us != 0) {
    char text[sizeof kToleranceText];
    std::snprintf(text, sizeof text, "%s", kToleranceText);
    // The slot holds one character, hence the remainder: class 3 gives "Cyclic#3", class 12 would
    // show as 2.
    text[kToleranceDigit] = static_cast<char>('0' + cfg->task_class % 10);
    kpd_write_log(cfg->task_class, kKpdLogError, text);
    return kpdSTART_TOLERANCE;
  }
  result = kpd_start_time(cfg);
  if (result != kpdSTART_OK) return result;
  if (tc_cycle_time_us >= kStampCheckCycleLimit) {
    kpd_write_log(tc_cycle_time_us, kKpdLogWarning,
                  "Encoder time stamp check off: cycle of 65536 us or more");
  }
  for (uint16_t i = 0; i < kpd_if_cfg.if_count; ++i) {
    if (kpd_init_function(&kpd_if_cfg.ifs[i]) != 0) return kpdSTART_AXIS_INIT;
  }
  // Assigned last: a start that fails at one of the steps above returns without having handed over
  // the cyclic function.
  cfg->cyclic = &kpd_cyclic;
  return kpdSTART_OK;
}

void kpd_cyclic() {
  // Taken before anything else, so that the check at the end measures the whole pass over the
  // interfaces.
  const uint32_t t0 = kpd_if_cfg.time_stamp();
  // The time is read once and copied, so the nodes handled in this pass work with the same value.
  sys_time = *kpd_if_cfg.sys_time;
  pctrl_sys_time = sys_time;
  network_sys_time = sys_time;
  kpd_cycle_active = 1;
  for (uint16_t i = 0; i < kpd_if_cfg.if_count; ++i) {
    KpdIfRec& rec = kpd_if_cfg.ifs[i];
    // Tested before nodes[0] is touched, since an interface without nodes has no first axis.
    if (rec.node_count == 0) continue;
    // Stays on the interface's first axis for the whole inner loop, while glax moves on with the
    // node.
    glob_ax = rec.nodes[0].axis;
    for (uint16_t n = 0; n < rec.node_count; ++n) {
      KpdNodeCom& com = rec.nodes[n];
      // Functions such as sgen_cycle take no argument and init_axis_modules hands on glob_kpd_ptr,
      // so both globals must name the current node before its first hook runs.
      glob_kpd_ptr = &com;
      glax = com.axis;
      com.if_hooks[kIfEnc1](com.if_records[kIfEnc1]);
      com.if_hooks[kIfEnc2](com.if_records[kIfEnc2]);
      ReadInput(&com);
      com.if_hooks[kIfDiDo](com.if_records[kIfDiDo]);
      com.if_hooks[kIfTrig1](com.if_records[kIfTrig1]);
      com.if_hooks[kIfTrig2](com.if_records[kIfTrig2]);
      kpd_com_cycle_start(&com);
      execute_cycfctlist();
      glax->vax_state_fct();
      sgen_cycle();
      // The order carries the data: encoder and input hooks come before the set-value generator,
      // and the drive hook follows lreg_hook so that it sees this cycle's result.
      com.lreg_hook(&com);
      com.if_hooks[kIfDrv](com.if_records[kIfDrv]);
      ctrl_task_middle();
      kpd_com_cycle_end(&com);
      glax->sched.trace_state();
    }
  }
  kpd_cycle_time_check(t0);
  kpd_cycle_active = 0;
}

}  // namespace drv
