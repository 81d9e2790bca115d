// The sub-cycle schedule of one axis.
//
// The speed path (speed encoder, speed, speed controller, reference, tuning
// trace) runs twice per cycle in the standard mode, four times in mode 1,
// eight times in mode 2 and once in mode 3. Flux control steps once per
// speed-loop cycle, so the flux step follows every run of the speed path; the
// current loop follows every sub-cycle.
#include "drive/runtime/lca_schedule.h"

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/ireg.h"
#include "drive/control/sctrl.h"
#include "drive/control/temp_model.h"
#include "drive/motion/act_pos.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/fb/cycfct_list.h"

namespace drv {

namespace {

uint32_t mode() { return glax->sched.cycle_time_mode; }
bool fast_mode() { return mode() == kCycleTimeModeFast4 || mode() == kCycleTimeModeFast8; }

void read_speed_encoder() {
  const ArgHook& hook = glax->sched.speed_enc_read;
  hook.function(hook.argument);
}

// The speed path after its encoder read.
void speed_path_after_read() {
  get_enc_speed();
  glax->sched.speed_ctrl();
  ref_gen();
  glax->sched.tune_trace();
  glax->sched.flux();
}

}  // namespace

void fast_ctrl_cycle() {
  read_speed_encoder();
  speed_path_after_read();
}

void int_fct0() {
  if (mode() == kCycleTimeModeFast8) fast_ctrl_cycle();
  glax->sched.observer();
}

void int_fct1() {
  read_speed_encoder();
  if (mode() != kCycleTimeModeSlow) speed_path_after_read();
}

void int_fct2() {
  if (mode() == kCycleTimeModeFast8) fast_ctrl_cycle();
}

// The position sub-cycle.
void int_fct3() {
  cyclic_low_prio_input();
  pctrl_cycle();
  ctrl_cycle_low();
  sw_irq0_task_list[glax->sched.slow_slot_count & 0xF]();
  ++glax->sched.slow_slot_count;
  execute_cycfctlist();
  glax->vax_state_fct();
  sgen_cycle();
  if (fast_mode()) fast_ctrl_cycle();
  udc_ax_timint();
  glax->sched.ident_tune();
}

void int_fct4() { int_fct0(); }

void int_fct5() {
  enc_pos_loop_read();
  speed_path_after_read();
}

void int_fct6() {
  // Outside mode 2 the flux step has already run with this cycle's speed paths.
  if (mode() == kCycleTimeModeFast8) fast_ctrl_cycle();
}

void int_fct7() {
  if (fast_mode()) fast_ctrl_cycle();
  glax->sched.motor_model();
  udc_ax_timint();
  glax->sched.ident_tune();
}

const std::array<StepFct, 8> task_list = {&int_fct0, &int_fct1, &int_fct2, &int_fct3,
                                          &int_fct4, &int_fct5, &int_fct6, &int_fct7};

// Slow slots: the middle-rate controller task and the brake task every second
// cycle, the low-rate controller task and the DC-bus step every eighth, one
// temperature step every cycle.
void sw_irq_fct0() {
  ctrl_task_middle();
  temp_cycle_0();
  brake_task();
}
void sw_irq_fct1() {
  udc_cycle();
  temp_cycle_1();
}
void sw_irq_fct2() {
  ctrl_task_middle();
  temp_cycle_2();
  brake_task();
}
void sw_irq_fct3() { temp_cycle_3(); }
void sw_irq_fct4() {
  ctrl_task_middle();
  temp_cycle_4();
  brake_task();
}
void sw_irq_fct5() { temp_cycle_5(); }
void sw_irq_fct6() {
  ctrl_task_middle();
  temp_cycle_6();
  brake_task();
  ctrl_task_low();
}
void sw_irq_fct7() { temp_cycle_7(); }
void sw_irq_fct8() {
  ctrl_task_middle();
  temp_cycle_8();
  brake_task();
}
void sw_irq_fct9() {
  udc_cycle();
  temp_cycle_9();
}
void sw_irq_fct10() {
  ctrl_task_middle();
  temp_cycle_10();
  brake_task();
}
void sw_irq_fct11() { temp_cycle_11(); }
void sw_irq_fct12() {
  ctrl_task_middle();
  temp_cycle_12();
  brake_task();
}
void sw_irq_fct13() { temp_cycle_13(); }
void sw_irq_fct14() {
  ctrl_task_middle();
  temp_cycle_14();
  brake_task();
  ctrl_task_low();
}
void sw_irq_fct15() { temp_cycle_15(); }

const std::array<StepFct, 16> sw_irq0_task_list = {
    &sw_irq_fct0,  &sw_irq_fct1,  &sw_irq_fct2,  &sw_irq_fct3, &sw_irq_fct4,  &sw_irq_fct5,
    &sw_irq_fct6,  &sw_irq_fct7,  &sw_irq_fct8,  &sw_irq_fct9, &sw_irq_fct10, &sw_irq_fct11,
    &sw_irq_fct12, &sw_irq_fct13, &sw_irq_fct14, &sw_irq_fct15};

void lca_interrupt_handler() {
  if (glax->sched.plc_simulation != 0) {
    // Set values only: no loops, no sub-cycles, no slow slots.
    execute_cycfctlist();
    glax->vax_state_fct();
    sgen_cycle();
    pctrl_simulation_cycle();
    glax->sched.trace_state();
    return;
  }
  for (const StepFct sub_cycle : task_list) {
    sub_cycle();
    ictrl_timint();
    glax->sched.trace_state();
    ++glax->sched.sub_cycle_count;
  }
}

void drv_empty_fct() {}
void drv_empty_arg_fct(void*) {}

void init_axis_hooks() {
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

}  // namespace drv
