// The temperature and load models of an axis: the power stage's junction
// and heatsink temperatures, its peak and continuous current loads and its
// power load, the motor's thermal model and temperature sensor, and the
// braking resistor. Each model sets warning, stop and switch-off bits in the
// temperature status word (ParID 376); the stop and switch-off bits become
// controller error bits 0x1 and 0x400000, whose stop responses the
// controller owns.
//
// Every model stage runs twice in sixteen drive cycles (slow slots n and
// n + 8), so all filter factors use the model period Tp = 8 x cycle time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// Bits of the temperature status word (ParID 376).
inline constexpr uint32_t kTempHeatsinkStop = 0x1;
inline constexpr uint32_t kTempMotorSensorStop = 0x2;
inline constexpr uint32_t kTempMotorModelStop = 0x4;
inline constexpr uint32_t kTempJunctionStop = 0x8;
inline constexpr uint32_t kTempBleederStop = 0x10;
inline constexpr uint32_t kTempPeakStop = 0x20;
inline constexpr uint32_t kTempContStop = 0x40;
inline constexpr uint32_t kTempPowerStop = 0x80;
inline constexpr uint32_t kTempHeatsinkAbove = 0x100;
inline constexpr uint32_t kTempHeatsinkBelow = 0x200;
inline constexpr uint32_t kTempMotorNotConnected = 0x400;
inline constexpr uint32_t kTempMotorShort = 0x800;
inline constexpr uint32_t kTempHeatsinkOff = 0x1000;
inline constexpr uint32_t kTempMotorSensorOff = 0x2000;
inline constexpr uint32_t kTempMotorModelOff = 0x4000;
inline constexpr uint32_t kTempJunctionOff = 0x8000;
inline constexpr uint32_t kTempBleederOff = 0x10000;
inline constexpr uint32_t kTempPeakOff = 0x20000;
inline constexpr uint32_t kTempContOff = 0x40000;
inline constexpr uint32_t kTempPowerOff = 0x80000;
inline constexpr uint32_t kTempHeatsinkWarn = 0x100000;
inline constexpr uint32_t kTempMotorSensorWarn = 0x200000;
inline constexpr uint32_t kTempMotorModelWarn = 0x400000;
inline constexpr uint32_t kTempJunctionWarn = 0x800000;
inline constexpr uint32_t kTempBleederWarn = 0x1000000;
inline constexpr uint32_t kTempPeakWarn = 0x2000000;
inline constexpr uint32_t kTempContWarn = 0x4000000;
inline constexpr uint32_t kTempPowerWarn = 0x8000000;
inline constexpr uint32_t kTempStopMask = 0x10000eff;
inline constexpr uint32_t kTempSwitchOffMask = 0x200ff000;

// Drive errors and warnings of the models.
inline constexpr uint16_t kErrHeatsinkStop = 9000;
inline constexpr uint16_t kErrHeatsinkOff = 9001;
inline constexpr uint16_t kErrHeatsinkSensor = 9003;
inline constexpr uint16_t kErrMotorSensorStop = 9010;
inline constexpr uint16_t kErrMotorSensorOff = 9011;
inline constexpr uint16_t kErrMotorSensorOpen = 9012;
inline constexpr uint16_t kErrMotorSensorShort = 9013;
inline constexpr uint16_t kErrJunctionStop = 9030;
inline constexpr uint16_t kErrJunctionOff = 9031;
inline constexpr uint16_t kErrBleederStop = 9040;
inline constexpr uint16_t kErrBleederOff = 9041;
inline constexpr uint16_t kErrPeakStop = 9050;
inline constexpr uint16_t kErrPeakOff = 9051;
inline constexpr uint16_t kErrContStop = 9060;
inline constexpr uint16_t kErrContOff = 9061;
inline constexpr uint16_t kErrMotorModelStop = 9070;
inline constexpr uint16_t kErrMotorModelOff = 9071;
inline constexpr uint16_t kErrPowerStop = 9075;
inline constexpr uint16_t kErrPowerOff = 9076;
inline constexpr uint16_t kErrEncTempInvalid = 9090;
inline constexpr uint16_t kErrEncTempStop = 9089;
inline constexpr uint16_t kWarnHeatsink = 41001;
inline constexpr uint16_t kWarnHeatsinkSensor = 41002;
inline constexpr uint16_t kWarnMotorSensor = 41011;
inline constexpr uint16_t kWarnJunction = 41031;
inline constexpr uint16_t kWarnBleeder = 41041;
inline constexpr uint16_t kWarnPeak = 41051;
inline constexpr uint16_t kWarnCont = 41061;
inline constexpr uint16_t kWarnMotorModel = 41070;
inline constexpr uint16_t kWarnPower = 41075;
inline constexpr uint16_t kWarnEncTemp = 41089;

// The sensor value that means "not valid".
inline constexpr float kTempNotValid = 1000000.0f;

// Motor temperature model modes (ParID 373).
inline constexpr uint16_t kMotorModelAuto = 0xFFFF;
inline constexpr uint16_t kMotorModelMaxMode = 4;

// Motor sensor sequence states.
inline constexpr int16_t kSensStart = 0;
inline constexpr int16_t kSensDelay = 1;
inline constexpr int16_t kSensInitial = 2;
inline constexpr int16_t kSensConvert = 3;
inline constexpr int16_t kSensLimits = 4;
inline constexpr int16_t kSensEncoder = 5;
inline constexpr int16_t kSensStatus = 6;
inline constexpr int16_t kSensSimulation = 7;

// Sensor status flags.
inline constexpr uint16_t kSensFlagWarn = 0x1;
inline constexpr uint16_t kSensFlagEncWarn = 0x2;
inline constexpr uint16_t kSensFlagStop = 0x10;
inline constexpr uint16_t kSensFlagEncStop = 0x20;
inline constexpr uint16_t kSensFlagOff = 0x100;
inline constexpr uint16_t kSensFlagEncInvalid = 0x2000;

inline constexpr unsigned kTempSegments = 7;

// The model states of the motor of one encoder interface: the active
// motor's model runs on the working states of MotorThermalModel; the others
// keep theirs here and only decay.
struct MotorThermalStates {
  uint16_t mode;           // 0..4
  uint16_t unused2;
  float decay;             // winding (mode 1: the model's) decay per period
  float rise;              // mode 1: (limit - 30) / 100
  float housing_decay;     // per period
  float x[3];
  float x_h;
};

// The motor's thermal model and its temperature sensor.
struct MotorThermalModel {
  float sensor_temp;       // °C, ParID 381
  float sensor_max;        // °C, ParID 385
  float sensor_res_copy;   // ohm, ParID 1554
  uint16_t res_parid;      // ParID 1158
  uint16_t flags;          // kSensFlag*
  const float* res_src;    // the resistance the sensor reads
  const float* res_bound;  // the variable of ParID 1158
  float sensor_res;        // ohm, ParID 1157 (the default source)
  int16_t seq_state;       // kSens*
  int16_t next_state;
  uint32_t kind;           // 0..4
  float off_temp;          // °C: 1.15 x stop
  float stop_temp;         // °C
  float warn_temp;         // °C: 0.95 x stop
  float clear_temp;        // °C: 0.9 x stop
  float upper_res;         // ohm
  float open_res;          // ohm: not connected
  float switch_res;        // ohm
  float short_res;         // ohm
  float lower_res;         // ohm
  float inv_step;          // 1/ohm
  float offset[kTempSegments];  // °C
  float slope[kTempSegments];   // °C/ohm
  int32_t delay;           // sensor steps left before the first reading
  uint16_t mode;           // ParID 373 as written (0xFFFF automatic)
  uint16_t active_mode;    // 0..4
  float temp;              // °C, ParID 393
  float temp_max;          // °C, ParID 394
  float load;              // %, ParID 342
  float load_max;          // %, ParID 352
  float ambient;           // °C, ParID 668
  float i2;                // A²: mean square current amplitude of the period
  float limit_temp;        // °C, ParID 1172
  float model_off_temp;    // °C
  float model_warn_temp;   // °C
  float model_clear_temp;  // °C
  float ref_square;        // A²
  float tau;               // s
  float decay;             // mode 1: 1 - Tp/tau
  float load_factor;       // mode 1: 50 / reference square
  float rise_factor;       // mode 1: (limit - 30) / 100
  float winding_factor;    // modes 2, 3: Tp/tau_w
  float housing_factor;    // modes 2, 3: Tp/tau_m
  float ambient_corr;      // mode 2 with a table sensor
  float k1, k2, k3, k4;
  float ambient_corr_active;  // the ambient correction in use (0 until the sensor is read)
  float x[3];              // phase states (x_c is ParID 1217)
  float x_h;               // housing state, ParID 1218
  float speed_sum;         // rev/s: the speed samples of the period
  uint32_t speed_count;
  // Thermal network (mode 4).
  uint16_t ref_source;     // ParID 1210: 0 ambient, 1 ParID 861, 2 encoder, 3 sensor
  uint16_t unused_ref;
  float hot_res;           // ohm: stator resistance at the limit temperature
  float loss_linear;       // W per rev/s
  float loss_quadratic;    // W per (rev/s)²: ParID 1490
  float net_a1;            // Tp/(R1 C1)
  float net_winding;       // Rh Tp / C1
  float net_a2;            // Tp/(R1 C2)
  float net_b2;            // Tp/(R2 C2)
  float net_housing;       // 1 - b2 - a2 x phases
  float net_speed_lin;     // Tp/C2 x linear loss
  float net_speed_quad;    // Tp/C2 x quadratic loss
  float net_r1, net_r2;    // K/W
  float ref_value;         // °C: ParID 861, the reference of source 1
  float speed_pred_sum;    // rev/s: the prediction's speed sum
  uint32_t active_itf;     // the encoder interface whose motor is active (0..2)
  MotorThermalStates itf[3];
};

// The power stage's models, the status word and the prediction values.
struct TempModel {
  uint32_t status;          // ParID 376
  uint32_t prev_status;
  uint32_t new_bits;
  float heatsink_temp;      // °C, ParID 380
  float heatsink_max;       // °C, ParID 384
  float heatsink_limit;     // °C, ParID 841
  float heatsink_ambient;   // °C, ParID 669
  float junction_temp;      // °C, ParID 382
  float junction_max;       // °C, ParID 386
  float junction_limit;     // °C, ParID 842
  float junction_loss;      // W, ParID 315
  float loss_acc;           // W: the losses of the period so far
  float junction_rise_max;  // K: largest junction-to-heatsink difference
  float junction_rise_per_period;  // K, ParID 1550
  float junction_current_limit;    // A amplitude, read by the reference generation
  float junction_current_limit_neg;
  float junction_gain;      // A/K
  float e4;                 // decay of the junction stage per period
  float r4;                 // K/W
  float kc;                 // W per A x compare count: conduction
  float ks;                 // W per sample: switching
  float kd;                 // W per A sample: current-dependent switching
  float ta[3], tb[3];       // °C: the two semiconductor paths of each phase
  float peak_load;          // %, ParID 379
  float peak_load_max;      // %, ParID 388
  float peak_factor;
  float cont_load;          // %, ParID 377
  float cont_load_max;      // %, ParID 378
  float cont_factor;
  float power_load;         // %, ParID 670
  float power_load_max;     // %, ParID 671
  float power_factor;
  float rated_power;        // W, ParID 16
  float rated_current;      // A, ParID 17
  float peak_current;       // A, ParID 18
  int32_t obs_time;         // µs, ParID 830: the prediction's observation time
  int32_t obs_period;       // µs, ParID 831
  uint32_t pred_counter;    // ParID 832
  uint32_t pred_samples;    // model periods summed for the prediction
  // Junction structure 1: per phase the four semiconductor losses (W), their
  // stage states (K) and the case temperatures of the two half bridges.
  uint32_t structure;       // 1 or 4
  float k[8];               // loss coefficients K1..K8
  float e1, e2, e3;         // stage decays
  float g1, g2;             // stage gains (K/W)
  float r1d, r2d;           // direct resistances (K/W)
  float r3g;                // case gain R3 (1 - e3)
  float loss[3][4];
  float z[3][4];
  float tcase[3][2];
  // The temperature prediction (ParIDs 391, 392, 833..840).
  uint32_t pred_mode;       // ParID 391
  uint16_t trigger_parid;   // ParID 392
  uint16_t pred_state;      // 0..3
  I4Source trigger;
  int32_t trigger_prev;
  CycFctEl pred_el;
  float ms_pred_sum[3];     // A²: the phases' mean squares
  float power_pred_sum;
  float loss_pred_sum;      // W: the junction losses
  float bleeder_pred_sum;   // W
  float ms_avg[3];
  float speed_avg, power_avg, loss_avg, bleeder_avg;
  float pred_heatsink;      // °C, ParID 833
  float pred_junction;      // °C, ParID 834
  float pred_motor_load;    // %, ParID 836
  float pred_motor_temp;    // °C, ParID 837
  float pred_cont_load;     // %, ParID 838
  float pred_peak_load;     // %, ParID 839
  float pred_power_load;    // %, ParID 840
  MotorThermalModel motor;
};
static_assert(offsetof(TempModel, status) == 0);
static_assert(sizeof(TempModel) % 4 == 0);

// Start values of the temperature models of the axis.
void init_temp_ax_first();
// The power load factor after a change of the DC-bus nominal voltage.
void temp_inv_load_udc_init();
// The motor temperature model into (1) and out of (0) simulation.
void temp_motor_simu_onoff(uint32_t on);
// The sixteen temperature steps, step n in slow slot n.
void temp_cycle_0();
void temp_cycle_1();
void temp_cycle_2();
void temp_cycle_3();
void temp_cycle_4();
void temp_cycle_5();
void temp_cycle_6();
void temp_cycle_7();
void temp_cycle_8();
void temp_cycle_9();
void temp_cycle_10();
void temp_cycle_11();
void temp_cycle_12();
void temp_cycle_13();
void temp_cycle_14();
void temp_cycle_15();
// The reports of controller error bits 0x1 (stop) and 0x400000 (switch-off).
void temp_alarm_info();
void temp_gau_info();
// The junction model's loss coefficients after a change of the switching
// frequency or the current sampling.
void temp_junc_pv_init();
// The junction stage's current limit (A amplitude, positive).
float temp_junction_current_limit();
// The prediction's cyclic function while ParID 391 is 1.
void tpred_cycle(void* argument);

// ---- the motor model (temp_motor.cpp) ----
void temp_motor_init();
void load_motor_init();
void temp_motor_model_autoconfig();
// The motor model step of encoder interface `itf`'s motor (slots 1/9, 3/11,
// 5/13): the full model for the active motor, decay for the others; without
// an argument the active motor's.
void load_motor_model_cycle(unsigned itf);
void load_motor_model_cycle();
void temp_motor_cycle();
void temp_motor_info();
void temp_motor_alarm_info();
void temp_motor_gau_info();
void temp_motor_routing_init();
// The motor model's prediction (ParIDs 836, 837) from the averaged mean
// squares and speed of the observation.
void temp_motor_model_pred_fct();
// Sensor conversion of a resistance (ohm) by the configured sensor kind.
float temp_motor_resi2temp_convert(float r);
uint16_t check_motor_tempsens_type_ok(uint16_t type);

// ---- the braking resistor (bleeder.cpp) ----
void temp_bleeder_cycle();
// The bleeder's switch-off limit (°C) and temperature (°C).
float bleeder_off_temp();
float bleeder_temp();
// The bleeder's power of the last period (W) and its predicted temperature
// from an average power (ParID 835).
float bleeder_period_power();
void bleeder_predict(float ambient, float avg_power);

std::span<const ParIdBinding> temp_bindings();
std::span<const ParIdBinding> temp_motor_bindings();
std::span<const ParIdBinding> bleeder_bindings();

}  // namespace drv
