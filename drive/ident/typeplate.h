// Motor data from a motor's type-plate values: the values a user reads off
// the type plate (ParIDs 971..993, 1281, 1283), each remembering that it was
// given, and the calculation that turns them into a complete motor data
// record, for an induction motor (stator and rotor resistance, leakage and
// mutual inductance, pole pairs, rated frequency, currents and torques) or a
// synchronous motor (stator resistance and inductance, torque and voltage
// constants).
//
// The calculation runs alone (mode 2, or mode 10 with sub-mode 11: one
// background calculation, then the run ends; an impossible type plate
// restores the old motor data and ends with 10100), or as the first method
// of a motor identification (`pimot_calc`).
#pragma once

#include <cstdint>
#include <span>

#include "drive/control/motor/motor_data.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "parid/drive_table.h"

namespace drv {

inline constexpr uint16_t kErrIdentParMissing = 10000;  // "Identification parameter(s) missing"

// Given-bits of the type-plate values.
inline constexpr uint32_t kTpMotorType = 0x1;          // ParID 975
inline constexpr uint32_t kTpPolePairs = 0x2;          // 976
inline constexpr uint32_t kTpRatedVolt = 0x4;          // 977
inline constexpr uint32_t kTpVoltConstant = 0x8;       // 978
inline constexpr uint32_t kTpRatedSpeed = 0x10;        // 979
inline constexpr uint32_t kTpMaxSpeed = 0x20;          // 980
inline constexpr uint32_t kTpStallTorque = 0x40;       // 981
inline constexpr uint32_t kTpRatedTorque = 0x80;       // 982
inline constexpr uint32_t kTpPeakTorque = 0x100;       // 983
inline constexpr uint32_t kTpTorqueConstant = 0x200;   // 984
inline constexpr uint32_t kTpStallCurrent = 0x400;     // 985
inline constexpr uint32_t kTpRatedCurrent = 0x800;     // 986
inline constexpr uint32_t kTpPeakCurrent = 0x1000;     // 987
inline constexpr uint32_t kTpMagnetizing = 0x2000;     // 988
inline constexpr uint32_t kTpPowerFactor = 0x4000;     // 989
inline constexpr uint32_t kTpRatedFreq = 0x8000;       // 990
inline constexpr uint32_t kTpCrossSection = 0x10000;   // 974
inline constexpr uint32_t kTpReducedCurrent = 0x20000; // 972
inline constexpr uint32_t kTpInverterAmp = 0x40000;    // 992
inline constexpr uint32_t kTpInverterExp = 0x80000;    // 993
inline constexpr uint32_t kTpElectricalTc = 0x100000;  // 1281

// Bits of the motor identification's status (`PimotStatus`, ParID 994).
inline constexpr uint32_t kPimotActive = 0x1;
inline constexpr uint32_t kPimotMeasureFailed = 0x2;
inline constexpr uint32_t kPimotMethodFailed = 0x4;

// Error bit of a type plate the calculation cannot turn into motor data
// (ParID 965).
inline constexpr uint32_t kPidentErrTypePlate = 0x20;
// Step of the motor identification that a failed method goes on with.
inline constexpr uint32_t kPimotStepFailed = 101;
// Method bit of the type-plate calculation (ParID 1280).
inline constexpr uint32_t kPimotMethodTypePlate = 0x2;

// The type-plate values of an axis (`PimotTypePlate`), the status of the
// motor identification and the copy of the motor data taken at the start of
// a run. Units: V, rpm, Nm, A, Hz, mm^2, s.
struct PimotTypePlate {
  uint32_t given;            // kTp* bits of the values written
  uint32_t status;           // ParID 994: kPimot* bits
  uint16_t motor_type;       // ParID 975: 1 induction, 2 synchronous
  uint8_t pole_pairs;        // ParID 976
  uint8_t phase;             // ParID 991: the measured phase, 1..3
  float rated_volt;          // ParID 977
  float volt_constant;       // ParID 978, V per 1000 rpm
  float rated_speed;         // ParID 979
  float max_speed;           // ParID 980
  float stall_torque;        // ParID 981
  float rated_torque;        // ParID 982
  float peak_torque;         // ParID 983
  float torque_constant;     // ParID 984, Nm/A
  float stall_current;       // ParID 985
  float rated_current;       // ParID 986
  float peak_current;        // ParID 987
  float magnetizing_current; // ParID 988
  float power_factor;        // ParID 989
  float rated_freq;          // ParID 990
  float cross_section;       // ParID 974
  float reduced_current;     // ParID 972, % of the magnetising current
  float inverter_amp;        // ParID 992
  float inverter_exp;        // ParID 993
  float electrical_tc;       // ParID 1281
  float tripping_time;       // ParID 1283
  float mutual_ind_reduced;  // ParID 971 (result), %
  float d_axis_ind;          // ParID 1282 (result), H
  MotorData saved;           // the motor data at the start of the run
  CycFctEl wait_el;          // the stand-alone run waiting for the background slot
};

// Write handler of the type-plate ParIDs: a value in range is stored and
// its bit set; a refused one is neither stored nor changes its bit.
void pimo_para_wr(ParIdWrRec* rec);
// The first type-plate ParID that a motor identification or the
// calculation needs and that was not given, or 0.
uint16_t pi_check_motor_para();
// The calculation into the active motor data: 0 done, 1 failed (status bit
// 2 and error bit 0x20; what was written so far stays).
int32_t pimot_typeplate_calc();
// The stand-alone run's background calculation.
void pimot_calculation();
// The stand-alone run while another calculation holds the background slot:
// enters the calculation once the slot is free, ends the run on an abort.
void pimot_calc_wait(void* argument);
// The motor identification's background calculation of its first method.
void pimot_calc();

std::span<const ParIdBinding> typeplate_bindings();

}  // namespace drv
