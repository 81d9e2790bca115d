// The process-variable interfaces of a drive-over-I/O axis.
//
// An axis reaches its hardware only through process variables that the
// application maps onto I/O modules: up to two encoders, one drive, up to
// two trigger inputs and one digital I/O module. The axis's configuration
// variable (its node descriptor's name, 256 bytes) names the type and the
// variable of each; at start every interface is bound to its variable, and
// every cycle its hook copies the inputs into the firmware's records, checks
// that the module is alive (its life sign changes every cycle) and reports
// hardware errors. Type 1000 is simulated and needs no variable.
//
// The variables' bytes are read and written in place, little-endian, through
// byte pointers into them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "drive/control/encoder/encoder.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

// ---- the configuration variable ----

inline constexpr uint32_t kHwPvSize = 256;
inline constexpr unsigned kHwPvNameSize = 34;  // need not be terminated
inline constexpr unsigned kHwPvTypesAt = 0;   // six u16 types
inline constexpr unsigned kHwPvNamesAt = 12;  // six names

// Interface types (0 is "off").
inline constexpr uint16_t kIfTypeOff = 0;
inline constexpr uint16_t kEncTypeCounter16 = 100;
inline constexpr uint16_t kEncTypeCounter32 = 101;
inline constexpr uint16_t kDrvTypeStepper16 = 110;
inline constexpr uint16_t kDrvTypeStepper32 = 111;
inline constexpr uint16_t kDrvTypeStepperEnc16 = 112;
inline constexpr uint16_t kDrvTypeStepperEnc32 = 113;
inline constexpr uint16_t kDrvTypeServo = 120;
inline constexpr uint16_t kTrigTypeStamped = 130;
inline constexpr uint16_t kTrigTypeDigital = 131;
inline constexpr uint16_t kDiDoTypeModule = 140;
inline constexpr uint16_t kIfTypeSimulated = 1000;

// Sizes of the interface variables.
inline constexpr uint32_t kEncPvSize16 = 12;
inline constexpr uint32_t kEncPvSize32 = 16;
inline constexpr uint32_t kDrvPvSize = 12;
inline constexpr uint32_t kTrigPvSizeStamped = 8;
inline constexpr uint32_t kTrigPvSizeDigital = 4;
inline constexpr uint32_t kDiDoPvSize = 12;

// A binding's refusal (logged by the binding).
inline constexpr uint16_t kPvBindError = 2;

// Encoder increments per revolution of a simulated or newly bound encoder.
inline constexpr uint32_t kKpdEncIncrements = 10000;
// Task-class cycles from which on a 16-bit time-stamp step cannot show the
// cycle: the encoders' time-stamp check is off.
inline constexpr uint32_t kStampCheckCycleLimit = 65536;

// Error-state bits of an encoder interface (the low bits of its status).
inline constexpr uint32_t kEncIfModuleNotOk = 0x1;  // life sign frozen
inline constexpr uint32_t kEncIfDisturbed = 0x2;    // module status or time stamp
inline constexpr uint32_t kEncIfStepTooLarge = 0x4;
inline constexpr uint32_t kEncIfErrorMask = 0x7;

// Drive errors of the interfaces.
inline constexpr uint16_t kErrEncNotConfigured = 31220;  // "Encoder error: Encoder not configured"
inline constexpr uint16_t kErrEncDisturbed = 31221;      // "Encoder error: Cable disturbance or signal disturbance"
inline constexpr uint16_t kErrEncIfModule = 31224;       // "Encoder Interface: HW Module not OK"
inline constexpr uint16_t kErrEncStep = 7033;            // "Encoder: Incremental position step too large"
inline constexpr uint16_t kErrDrvIfModule = 31249;       // "Drive Interface: HW Module not OK"
inline constexpr uint16_t kErrDrvIfNotOk = 31247;        // "Drive Interface: DrvOK not set from HW Module"
inline constexpr uint16_t kErrTrigIfModule = 31248;      // "Trigger Interface: HW Module not OK"
inline constexpr uint16_t kErrDiDoIfModule = 31250;      // "Di/Do Interface: HW Module not OK"
inline constexpr uint16_t kErrDiDoDriveNotReady = 31201; // "Di/Do Interface: Drive not ready"

// Digital-input status bit that mirrors the drive's input byte.
inline constexpr uint32_t kStatusDriveInput = 0x20;

// A trigger's pending edge.
inline constexpr uint8_t kEdgeRising = 0;
inline constexpr uint8_t kEdgeFalling = 1;
inline constexpr uint8_t kEdgeNone = 0xFF;

// ---- interface records ----

struct KpdEncIf {
  // Into the variable; the pointers of the other counter width stay null.
  const uint8_t* life;
  const uint8_t* status;
  const uint8_t* stamp;
  const uint8_t* counter16;
  const uint8_t* counter32;
  const uint8_t* latch16;
  const uint8_t* latch32;
  const uint8_t* latch_count;
  int64_t range;       // counter values: 2^16 or 2^32
  int64_t half_range;
  int64_t prev_counter;
  int64_t revs_per_range;  // at least 1
  int32_t wrap;        // of this cycle: +1, -1 or 0
  int32_t stamp_tolerance;  // µs
  EncoderInterface* enc;
  uint16_t type;
  uint8_t prev_life;   // 0xFF at start
  uint8_t prev_latch_count;
  uint16_t prev_stamp;
  uint8_t has_remainder;  // the range is not a whole number of revolutions
  uint8_t unused83[5];
};

struct KpdDrvIf {
  uint8_t* life;
  uint8_t* drv_ok;
  uint8_t* stamp;
  uint8_t* out16;
  uint8_t* out32;
  uint8_t* boost;
  uint8_t* standstill;
  const uint8_t* input;
  uint8_t* brake;
  uint16_t type;
  int16_t armed;  // supervision armed by the switch-on
  uint8_t prev_life;  // 0xFF at start
  uint8_t unused41;
  int16_t stepper_state;
};

struct KpdTrigIf;
// Edge detection: the trigger number (1 or 2); the time of an edge.
using KpdEdgeFct = uint16_t (*)(KpdTrigIf* trig);
using KpdEdgeTimeFct = void (*)(KpdTrigIf* trig, uint16_t trigger);

struct KpdTrigIf {
  const uint8_t* life;
  const uint8_t* rising_count;
  const uint8_t* falling_count;
  const uint8_t* rising_stamp;
  const uint8_t* falling_stamp;
  const uint8_t* level;
  KpdEdgeFct edge;
  KpdEdgeTimeFct edge_time;
  uint8_t pending;  // kEdge*
  uint8_t unused33;
  int16_t armed;
  uint8_t prev_life;  // 0xFF at start
  uint8_t prev_rising;
  uint8_t prev_falling;
  uint8_t unused39;
};

inline constexpr unsigned kDiDoLifeSigns = 5;
struct KpdDiDoIf {
  const uint8_t* life[kDiDoLifeSigns];
  const uint8_t* pos_limit;
  const uint8_t* neg_limit;
  const uint8_t* drive_ready;
  uint8_t* enable;
  const uint8_t* ref_switch;
  int16_t armed;
  uint8_t prev_life[kDiDoLifeSigns];  // 0 at start
  uint8_t unused47;
};

// The byte layouts of the records are pinned for 32-bit targets.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(KpdEncIf) == 88);
static_assert(offsetof(KpdEncIf, range) == 32);
static_assert(offsetof(KpdEncIf, wrap) == 64);
static_assert(sizeof(KpdDrvIf) == 44);
static_assert(sizeof(KpdTrigIf) == 40);
static_assert(sizeof(KpdDiDoIf) == 48);
#endif

// ---- binding ----

// The node's configuration variable looked up by the descriptor's name and
// its six interfaces bound in order (encoder 1, encoder 2, drive, trigger 1,
// trigger 2, digital I/O), with glax and glob_kpd_ptr on the node: 0, or the
// first binding's error (kPvBindError, or the allocation's status).
uint16_t kpd_init_hw_pv(KpdNodeCom* com, const KpdNodeDesc* desc);

uint16_t kpd_pv_init_EncIf(unsigned index, uint16_t node, uint16_t type, const char* name);
uint16_t kpd_pv_init_DrvIf(uint16_t node, uint16_t type, const char* name);
uint16_t kpd_pv_init_TrigIf(unsigned index, uint16_t node, uint16_t type, const char* name);
uint16_t kpd_pv_init_DiDoIf(uint16_t node, uint16_t type, const char* name);

void kpd_init_simEncIf1();
void kpd_init_simDrvIf(KpdDrvIf* drv);
void kpd_init_simDiDoIf(KpdDiDoIf* dido);

// ---- cyclic hooks ----

void kpd_cyc_EncIf(void* record);
void kpd_cyc_DrvIf(void* record);
void kpd_cyc_TrigIf(void* record);
void kpd_cyc_DiDoIf(void* record);
uint16_t kpd_EdgeDedection_TrigIf1(KpdTrigIf* trig);
uint16_t kpd_EdgeDedection_TrigIf2(KpdTrigIf* trig);
void kpd_TriggerFunction(KpdTrigIf* trig, uint16_t trigger);
void kpd_TriggerDIGinFunction(KpdTrigIf* trig, uint16_t trigger);
// Stores an edge time of trigger 1 or 2 (ParIDs 789..792).
void get_trigger_time(uint16_t trigger, uint8_t edge, uint32_t time);

// The reference and limit switches into the digital-input states, and the
// drive's input byte into status bit 0x20.
void read_dig_input(KpdNodeCom* com);

// The encoder record's interface range re-derived, and the counter split
// into revolutions and position (when not simulated), as the base of the
// next step.
void kpd_calc_parameter_EncIf(EncoderInterface* enc);
// A bound encoder's counter range set to `range` counts (0: 2^32) and
// re-derived; nothing for an encoder without a variable.
void kpd_set_range_EncIf(EncoderInterface* enc, uint32_t range);
// The error-report function of a bound encoder: its error-state bits as
// 31224, 31221 and 7033.
void kpd_error_info_EncIf(EncoderInterface* enc, uint32_t a, uint32_t b);

// Each encoder's error reported once through its report function, while
// its mark is clear.
void kpd_report_encoder_errors();

// The switch-on's arming of the drive, trigger and digital-I/O supervision
// of a node, and the switch-off's disarming.
void kpd_arm_supervision(KpdNodeCom* com);
void kpd_disarm_supervision(KpdNodeCom* com);

}  // namespace drv
