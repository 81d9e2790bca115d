// The temperature models: sixteen steps, step n in slow slot n.
#pragma once

#include <cstdint>

namespace drv {

// Start values of the temperature models of the axis.
void init_temp_ax_first();
// The power-stage load model after a change of the DC-bus nominal voltage.
void temp_inv_load_udc_init();
// The motor temperature model into (1) and out of (0) simulation.
void temp_motor_simu_onoff(uint32_t on);
// Temperature step 0.
void temp_cycle_0();
// Temperature step 1.
void temp_cycle_1();
// Temperature step 2.
void temp_cycle_2();
// Temperature step 3.
void temp_cycle_3();
// Temperature step 4.
void temp_cycle_4();
// Temperature step 5.
void temp_cycle_5();
// Temperature step 6.
void temp_cycle_6();
// Temperature step 7.
void temp_cycle_7();
// Temperature step 8.
void temp_cycle_8();
// Temperature step 9.
void temp_cycle_9();
// Temperature step 10.
void temp_cycle_10();
// Temperature step 11.
void temp_cycle_11();
// Temperature step 12.
void temp_cycle_12();
// Temperature step 13.
void temp_cycle_13();
// Temperature step 14.
void temp_cycle_14();
// Temperature step 15.
void temp_cycle_15();

}  // namespace drv
