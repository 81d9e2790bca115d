// Stand-in until "Drive firmware: motor data and PWM": there are no motor
// tables. The axis start writes the drive's own start values of the motor
// data into their ParID rows and derives the controller's motor values from
// them; nothing else of the motor data is kept.
#include "drive/control/motor/motor_data.h"

#include <cstdint>

#include "drive/control/ctrl_state.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_tab.h"
#include "moviq/byte_access.h"

namespace drv {

namespace {

namespace id = parid::id;

struct F32Start {
  uint16_t parid;
  float value;
};

constexpr F32Start kF32Start[] = {
    {id::motor_rated_volt, 330.0f},        // V
    {id::motor_volt_constant, 65.0f},      // V per 1000 rpm
    {id::motor_rated_speed, 5000.0f},      // rpm
    {id::motor_max_speed, 12000.0f},       // rpm
    {id::motor_stall_torque, 5.0f},        // Nm
    {id::motor_rated_torque, 4.0f},        // Nm
    {id::motor_peak_torque, 15.0f},        // Nm
    {id::motor_torque_constant, 1.0f},     // Nm/A
    {id::motor_stall_current, 5.0f},       // A
    {id::motor_rated_current, 4.0f},       // A
    {id::motor_peak_current, 18.0f},       // A
    {id::motor_phase_cross_section, 0.5f}, // mm²
    {id::motor_stator_res, 20.0f},         // ohm
    {id::motor_stator_ind, 0.01f},         // H
    {id::motor_inertia, 0.002f},           // kg m²
    {id::motor_limit_temp, 140.0f},        // °C
    {id::motor_commutation_offset, 1000000.0f},
    {id::motor_magnetic_saliency_ratio, 1.0f},
};

void put_u8(uint16_t parid, uint8_t value) {
  uint8_t* p = parid_var_ptr(parid);
  if (p != nullptr) *p = value;
}

void put_u16(uint16_t parid, uint16_t value) {
  uint8_t* p = parid_var_ptr(parid);
  if (p != nullptr) moviq::put_u16le(p, value);
}

}  // namespace

void init_motor_mod_first() {}

void init_motor_first() {
  put_u16(id::motor_type, 2);
  put_u16(id::motor_sw_compatibility, 0x201);
  put_u8(id::motor_winding_connection, 1);
  put_u8(id::motor_num_phases, 3);
  put_u8(id::motor_pole_pairs, 3);
  for (const F32Start& s : kF32Start) parid_put_row_f32(s.parid, s.value);
  ctrl_motor_init();
}

}  // namespace drv
