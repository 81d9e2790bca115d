// PWM, modulation and the simulated power-stage registers.
#pragma once

#include <cstdint>

namespace drv {

// The register block of the simulated power stage, one for the whole
// module: 32-bit registers, indexed by byte offset / 4.
inline constexpr unsigned kSimuFpgaRegisters = 64;
extern uint32_t simu_fpga[kSimuFpgaRegisters];
inline constexpr unsigned kFpgaOutputReg = 72 / 4;     // LEDs, main relay, holding brake
inline constexpr unsigned kFpgaInputReg = 76 / 4;      // inputs and read-back of the outputs
inline constexpr uint32_t kFpgaReadyLed = 0x10;
inline constexpr uint32_t kFpgaErrorLed = 0x80;
inline constexpr uint32_t kFpgaCtrlEnableInput = 0x1000;

// Start values of the PWM.
void init_pwm_var();
// Switch the PWM of the current axis on and off.
void pwm_on();
void pwm_off();
// The switching frequency `f` (Hz): the current sampling of the current
// loop and the PWM constants.
void pwm_init(float f);
// The modulation of the stator voltages, the compare values of one current
// sample, the short-circuit pattern and the turn-on delay (x in [0, 1]).
void get_phases_stator_voltage();
void pwm_cyc();
void pwm_sc(float x);
void pwm_tondel(float x);

}  // namespace drv
