// The virtual axis of a drive: a second set value generator beside the real
// axis' one, without position controller, encoder, limit switches or SW
// ends. Its output position (ParID 412) is a master for couplings. The
// schedule calls its state function (word 0 of the axis record) once per
// position sub-cycle, before the real axis' generator.
//
// It steps its own jerk-limited profile and reuses the real axis' profile
// code, period, event start and stop-event bit on its own records. Speeds
// and accelerations are kept as written (units/s, units/s²) and converted to
// per cycle when a movement starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/error_fifo.h"
#include "parid/drive_table.h"

namespace drv {

// Status bits of the virtual axis, in the real axis' generator status word
// (ORed into ParID 179).
inline constexpr uint32_t kVaxStatusTargetReached = 0x400000;
inline constexpr uint32_t kVaxStatusMoveActive = 0x800000;
inline constexpr uint32_t kVaxStatusStopEvent = 0x1000000;
// Its 'movement active' word while a movement runs.
inline constexpr int32_t kVaxMoveActiveWord = 0x800000;
// Status bits of its error FIFO.
inline constexpr uint32_t kVaxErrorPendingMask = 0x4000;
inline constexpr uint32_t kVaxWarningPendingMask = 0x8000;

// The move type of a movement stop.
inline constexpr uint16_t kVaxMoveStop = 176;

inline constexpr uint16_t kErrVaxHomingMoveActive = 5018;  // "Homing procedure not possible: Movement active"

inline constexpr unsigned kVaxStopConfigs = 4;

struct VaxRecord {
  SpfProfile spf;  // output position ParID 412, jolt time ParID 415
  SgenCommonRecord common;  // period, event start, stop-event bit
  int32_t abs_target;  // ParID 1418
  float abs_target_frac;
  ErrorFifo error_fifo;    // ParIDs 630, 631, 632
  int32_t v_override;      // ParID 783
  int32_t a_override;      // ParID 784
  float basis[6];          // ParIDs 404-409
  int32_t target_pos;      // ParID 410
  int32_t rel_distance;    // ParID 411
  float speed;             // ParID 413, units/s
  uint8_t stop_index;      // ParID 624
  uint8_t sw_end_mode;     // ParID 799: 1, or 3 (cam automat output through the profile)
  uint16_t state;          // kSgenStopped or kSgenActive
  const int32_t* cyc_target_int;  // ParID 781 sources
  const float* cyc_target_frac;
  const float* cyc_speed;         // ParID 644 source
  uint16_t move_type;
  uint8_t extrapolate_req;  // the cyclic position target is extrapolated (779)
  uint8_t unused;
  SgenMoveParams move;      // per cycle, before override
  float v_override_factor;
  float a_override_factor;
  uint8_t stop_ramp[kVaxStopConfigs];  // ramp code 10 or 11 per stop configuration
};
static_assert(offsetof(VaxRecord, spf) % 8 == 0);

// Start values of the virtual axis.
void init_vax1_first();

// The registrations of the virtual axis' ParIDs.
std::span<const ParIdBinding> vax_bindings();

// Stops a running movement with ramp 10, the stop-event bit set: for a
// network error and an aborted cam automat.
void abort_movement_vax1();
// The virtual cam automat's abort callback: reason 1 is an abort on error.
void vax1_cam_abortfct(uint16_t reason);

// Writes into the current axis' virtual-axis error FIFO.
void pmod_write_error_fifo_vax1(uint16_t number, const void* info);
// Before-read handler of ParID 632: the oldest entry.
void pmod_rd_error_rec_vax1(ParIdWrRec* rec);

namespace vax {

// State functions, the schedule's word 0.
void state_stopped_fct();
void state_active_spf_fct();
// The virtual cam automat drives the output (move type 502).
void state_active_aut_fct();

// The common start of a movement: 0 started, 1 refused (answered).
uint16_t init_nachlauffunktion_f(uint16_t move_type, bool use_filter);
// Stops a running movement with ramp code 10 or 11 and deceleration
// `dec` (units/s²; 0: the basis decelerations), with the stop-event bit
// when `event` is set.
void init_movement_stop(bool event, uint8_t ramp, float dec);

}  // namespace vax

}  // namespace drv
