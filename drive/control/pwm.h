// PWM, modulation and the simulated power-stage registers.
//
// The d/q stator voltages of the current loop become three phase voltages
// (space-vector modulation by min-max zero-sequence injection), corrected
// for the inverter's voltage error, and then the compare values of a
// centre-aligned PWM with two compare registers per phase. The inverter of
// the simulated drive is the register block `simu_fpga`.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/parid_msg.h"

namespace drv {

// The register block of the simulated power stage, one for the whole
// module: 32-bit registers, indexed by byte offset / 4.
inline constexpr unsigned kSimuFpgaRegisters = 64;
extern uint32_t simu_fpga[kSimuFpgaRegisters];
static_assert(sizeof simu_fpga == 256);
inline constexpr unsigned kFpgaCompareReg = 12 / 4;    // phase k: compare A at 12 + 8k, B at 16 + 8k
inline constexpr unsigned kFpgaChopperReg = 36 / 4;    // brake-chopper duty
inline constexpr unsigned kFpgaTurnOnDelayReg = 44 / 4;  // counts
inline constexpr unsigned kFpgaPwmCtrlReg = 52 / 4;    // log2(N) | 0x40
inline constexpr unsigned kFpgaUdcReg = 64 / 4;        // DC-bus measurement
inline constexpr unsigned kFpgaOutputReg = 72 / 4;     // LEDs, main relay, holding brake
inline constexpr unsigned kFpgaInputReg = 76 / 4;      // inputs and read-back of the outputs
inline constexpr uint32_t kFpgaReadyLed = 0x10;
inline constexpr uint32_t kFpgaErrorLed = 0x80;
inline constexpr uint32_t kFpgaCtrlEnableInput = 0x1000;
// The bits of the output register (ready LED, main relay, error LED,
// holding brake), which the input register reads back.
inline constexpr uint32_t kFpgaOutputBits = 0x10 | 0x20 | 0x80 | 0x100;
inline constexpr uint32_t kFpgaPwmCtrlBase = 0x40;

// Writes the output register as every writer does: the read-back of the
// input register with the bits `clear` cleared and `set` set. The simulated
// stage then reads the outputs back into the input register, as the power
// stage does, so that the next writer keeps them.
void fpga_write_outputs(uint32_t clear, uint32_t set);

// Inverter errors.
inline constexpr uint16_t kErrIregCycleTime = 9302;  // "Current controller: Cycle time invalid"

// The PWM constants of an axis (in its current-loop record), derived from
// the switching frequency by `pwm_init`, so that a current sample needs
// only one multiplication and comparisons per phase.
struct PwmData {
  uint32_t period;      // P = 1000 N - 2 counts
  float half_period;    // P / 2
  float max_compare;    // 1000 N - 3
  float h;              // P >> 1
  float q;              // P >> 2
  float h_minus_1, h_plus_1, h_plus_2;
  float q3;             // 3 Q
  float d_max;          // counts: the largest turn-on delay
  float gain;           // counts per V: (P / 2) / DC-bus voltage
  float udc;            // V, the DC-bus voltage of the gain
  float inv_amp_factor; // ParID 817
  float inv_exponent;   // ParID 818
  uint8_t inv_active;   // 1 while ParID 818 > 0
  uint8_t unused57[3];
};
static_assert(sizeof(PwmData) == 60);

// Start values of the PWM.
void init_pwm_var();
// Switch the PWM of the current axis on and off.
void pwm_on();
void pwm_off();
// The switching frequency `f` (Hz): the current sampling of the current
// loop and the PWM constants.
void pwm_init(float f);
// The DC-bus voltage (V) that the voltage-to-counts gain follows.
void pwm_set_udc(float udc);
// After a change of the speed-loop cycle: the switching frequency and the
// current-sampling factor of that cycle, then the PWM constants.
void set_ictrl_cycle_time();
// The modulation of the stator voltages, the compare values of one current
// sample, the short-circuit pattern and the turn-on delay (x in [0, 1]).
void get_phases_stator_voltage();
void pwm_cyc();
void pwm_sc(float x);
void pwm_tondel(float x);

std::span<const ParIdBinding> pwm_bindings();

}  // namespace drv
