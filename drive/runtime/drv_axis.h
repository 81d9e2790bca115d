// The drive firmware's per-axis record and the pointers through which all
// firmware code reaches per-axis state.
//
// Every computation in the firmware is for one axis at a time: `glax` points
// to the axis being computed, `glob_ax` to the first axis of its interface
// and `glob_kpd_ptr` to its node's communication record. The record is
// internal to the firmware; each firmware module owns and describes its own
// sub-record inside it. Axis records are allocated zeroed, one array per
// interface, and never freed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drive/control/brake.h"
#include "drive/control/ctrl_state.h"
#include "drive/control/dc_bus.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/flux.h"
#include "drive/control/hwt_refgen.h"
#include "drive/control/induction_stop.h"
#include "drive/control/mtpc.h"
#include "drive/control/observer.h"
#include "drive/control/power_meter.h"
#include "drive/control/ireg.h"
#include "drive/control/isq_filter.h"
#include "drive/control/isq_ripple.h"
#include "drive/control/load_sim.h"
#include "drive/control/mbctrl.h"
#include "drive/control/motor/motor_data.h"
#include "drive/control/motor/phasing.h"
#include "drive/control/rc_ctrl.h"
#include "drive/control/sctrl.h"
#include "drive/control/temp_model.h"
#include "drive/control/torque.h"
#include "drive/control/udc_ctrl.h"
#include "drive/control/uf_ctrl.h"
#include "drive/ident/pident.h"
#include "drive/ident/pienc.h"
#include "drive/ident/siggen.h"
#include "drive/ident/typeplate.h"
#include "drive/ident/tune_par.h"
#include "drive/motion/cam/cam_data.h"
#include "drive/motion/cam/camaut.h"
#include "drive/motion/homing.h"
#include "drive/motion/pbc.h"
#include "drive/motion/pctrl.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/motion/vax.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/drv_trace.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/master_channel.h"
#include "drive/runtime/par_sequ.h"
#include "drive/runtime/service_par.h"
#include "drive/runtime/drv_variant.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/parid_standin.h"
#include "drive/runtime/sim_hw.h"
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
#include "kpd/kpd_axis.h"
#endif

namespace drv {

struct KpdNodeCom;

// A firmware step that works on the current axis.
using StepFct = void (*)();
// A step that takes an argument, with that argument.
struct ArgHook {
  void* argument;
  void (*function)(void* argument);
};

// The function of a hook that no module has installed: does nothing.
void drv_empty_fct();
void drv_empty_arg_fct(void* argument);

// Controller cycle-time modes: how often the speed path runs per cycle.
inline constexpr uint32_t kCycleTimeModeStandard = 0;  // sub-cycles 1 and 5
inline constexpr uint32_t kCycleTimeModeFast4 = 1;     // sub-cycles 1, 3, 5, 7
inline constexpr uint32_t kCycleTimeModeFast8 = 2;     // every sub-cycle
inline constexpr uint32_t kCycleTimeModeSlow = 3;      // sub-cycle 5 only; 1 reads the encoder

// What the sub-cycle schedule counts, reads and calls for one axis. An
// unused hook holds the empty function.
struct DrvSchedule {
  uint32_t sub_cycle_count;  // +1 after each of the eight sub-cycles
  uint32_t slow_slot_count;  // +1 per position sub-cycle; low 4 bits select the slow slot
  uint32_t cycle_time_mode;  // kCycleTimeMode*, set by the position controller's ParIDs
  uint8_t plc_simulation;    // non-zero: PLC simulation mode (set values only)
  uint8_t unused13[3];
  ArgHook speed_enc_read;  // reads the speed encoder
  StepFct speed_ctrl;      // the speed controller step
  StepFct flux;            // flux step (set by the controller structure selection)
  StepFct motor_model;     // motor-model step of sub-cycle 7 (likewise)
  StepFct observer;        // position observers, sub-cycles 0 and 4
  StepFct ident_tune;      // identification/tuning step, sub-cycles 3 and 7
  StepFct tune_trace;      // identification/tuning trace step, end of each speed path
  StepFct trace_state;     // drive trace state function, after every sub-cycle
};

// Memory request of background code, served by the cyclic context.
inline constexpr uint32_t kMemRequestNone = 0;
inline constexpr uint32_t kMemRequestAllocate = 1;
inline constexpr uint32_t kMemRequestFree = 2;
struct DrvMemRequest {
  uint32_t code;  // kMemRequest*
  uint32_t size;  // bytes to allocate
  void* pointer;  // result of an allocation, or the chunk to free
};

// A master send slot: the source of a position that the drive sends to
// other nodes; off while its ParID is 0 (configured by the master channels).
struct DrvSendSlot {
  const int32_t* integer;
  const float* fraction;
  const int32_t* enc_error;  // non-zero: the source's encoder has an error (its own flag's width)
  uint32_t parid;
};

inline constexpr unsigned kSendSlots = 3;

// What the communication cycle keeps per axis.
struct DrvCom {
  uint8_t to_drv_cyc_capacity;  // bytes of the to-drive cyclic data (from the node descriptor)
  uint8_t fr_drv_cyc_capacity;  // bytes of the from-drive cyclic data
  uint8_t fr_drv_record_index;  // active from-drive record, 0..7
  uint8_t command_byte;         // ParID 1069: byte 10 of the to-drive frame
  uint32_t to_drv_counter;      // ParID 909: last to-drive counter applied
  // The frame layout announced to the manager (bit offsets, ParIDs 1004,
  // 1006, 1005, 1008, 1007, 947).
  uint16_t request_bit_offset;
  uint16_t to_drv_bit_offset;
  uint16_t response_bit_offset;
  uint16_t monitor_bit_offset;
  uint16_t fr_drv_bit_offset;
  uint16_t send_bit_offset;
  DrvSendSlot send[kSendSlots];
};

// The axis record. The drive-over-I/O build has no control loops, motor,
// power stage, load model or identification, and ends with its own block
// (kpd/kpd_axis.h).
struct DrvAxisRecord {
  // Word 0: the state function of the drive's virtual axis, called once per
  // position sub-cycle.
  StepFct vax_state_fct;
  DrvSchedule sched;
  // Called by the background task; the empty function unless a background
  // calculation runs.
  StepFct background_hook;
  // The work item of the calculation in the background slot (the block
  // instance whose calculation it is); null while the slot is free.
  void* background_arg;
  DrvMemRequest mem_request;
  // Bytes of the matrices of the axis' background calculations that are
  // made and not yet freed (matrix spaces and the FFT's work area are not
  // counted).
  uint32_t matrix_bytes;
  DrvCom com;
  DrvCycData cyc;              // cyclic ParID lists and monitors
  CycFctList cycfct;           // the cyclic function list
  DrvFctBlkTab fctblk;         // function-block instances
  DrvService svc;              // service ParIDs
  DrvMessages msgs;            // error FIFO and status word
  ParIdBlockTransfer blk;      // data-block transfer state
  DrvPowerStageData power_stage;
  SgenRecord sgen;  // set value generator and its profile
  VaxRecord vax;    // the virtual axis
  DrvEncoders enc;  // encoder interfaces and their actual positions
  PctrlRecord pctrl;  // position controller
  CtrlRecord ctrl;  // controller states, error word and current references
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  SpeedCtrlData sctrl;   // speed controller
  CurrentCtrlData ireg;  // current loop
  FluxCtrlData flux;     // flux control and field weakening
  MtpcTables mtpc;       // maximum torque per current
  MotorRecord motor;     // motor data and the motor tables
#endif
  StopRampRecord stop_ramp;  // the running stop and the stop parameters
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  LoadSimRecord load_sim;    // the load simulation
  UdcAxis udc;               // the axis' DC-bus values
  UdcCtrlAxis udc_ctrl;      // the DC-bus voltage controller and its limiter
  TorqueCurrentTransform tctrans;  // torque and q current
  TorqueLimiter tlim;              // the torque limiter
  IsqFilters isq_filters;          // the set-current filters
  BrakeRecord brake;               // the holding brake and its test
  TempModel temp;                  // the temperature and load models
  PowerMeterData pmet;             // the power meter
  InductionStopData istop;         // the induction stop
  ModelBasedControl mbctrl;        // the model-based feed forward and feedback
#endif
  PctrlFfRecord pctrl_ff;          // the position controller's feed forward
  DrvIoSlots ios;                  // the plug-in slots
  DigInRecord din;                 // the digital inputs and the quick stop
  HomingRecord refp;               // the homing procedure
  CamDataSlots cam_data;           // the cam data slots
  CamAutomat camaut[kCamAutomats];  // the cam automats of the real and the virtual axis
  TorqueControl tctrl;             // the torque control mode
  UfControl uf;                    // U/f control
  ObserverArea obs;                // the observers and the slip compensation
  HwTestRefGen hwt;                // the test references of the controller's test modes
  PhasingData phasing;             // the phasing of a synchronous motor
  RepetitiveControl rc;            // the repetitive speed control
  PbcRecord pbc;                   // the pitch error and backlash compensation
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  SigGenState siggen;              // the signal generator
  PidentState pident;              // the parameter identification
  IsqRipple isq_ripple;            // the torque-ripple measurement and compensation
  PiencGen pienc;                  // the encoder compensation table's generator
  PimotTypePlate pimot;            // the type-plate values and the motor identification's status
  TuneState tune;                  // the autotuning
#endif
  MasterChannels netcpl;           // the master channels of the network coupling
  ParSequRecord parseq;            // the parameter sequences and their runners
  DrvTraceRecord trace;            // the drive trace and its 32 KiB ring
  // Values of the ParID rows whose modules are not built yet (last, as it
  // shrinks while modules take their rows over).
  ParIdStandinStore standin;
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  KpdAxisBlock kpd;  // the drive-over-I/O block
#endif
};
static_assert(offsetof(DrvAxisRecord, vax_state_fct) == 0);

// The axis being computed, the first axis of its interface, and its node.
extern DrvAxisRecord* glax;
extern DrvAxisRecord* glob_ax;
extern KpdNodeCom* glob_kpd_ptr;

}  // namespace drv
