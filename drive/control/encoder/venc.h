// The virtual encoder: the axis' fourth encoder interface, without
// hardware. By its mode (ParID 1320) it forms a raw position and a position
// difference per sample from the position controller's reference, from a
// position ParID in increments, or, for encoderless control, from the
// reference blended with an observer's electrical flux angle or speed. Its
// actual and filtered positions (ParIDs 1322, 1379) are then formed as every
// interface's (drive/motion/act_pos.h).
//
// The interface record is `DrvEncoders::virt`; the virtual encoder's own
// parameters sit beside it in `DrvEncoders::venc`, and its work record is
// taken from the drive heap on first use. It runs twice per drive cycle
// (sub-cycles 1 and 5); the odd runs take the differences.
#pragma once

#include <cstdint>
#include <span>

#include "drive/control/encoder/encoder.h"

namespace drv {

// Drive errors of the virtual encoder.
inline constexpr uint16_t kErrVencErrorState = 7059;  // "Virtual Encoder: Error state"
inline constexpr uint16_t kErrVencTransition = 7060;  // "Virtual Encoder: Transition error"
inline constexpr uint16_t kErrVencStall = 7061;       // "Virtual Encoder: stall detection"

// Mode (ParID 1320): the low byte is the mode, the bits above are options.
inline constexpr uint32_t kVencModeOff = 0;
inline constexpr uint32_t kVencModeRef = 1;        // follows the position controller's reference
inline constexpr uint32_t kVencModeRefPlain = 2;   // the reference without steps (only as 0x202)
inline constexpr uint32_t kVencModeIncr = 10;      // a position ParID in increments
inline constexpr uint32_t kVencModeElcAngle = 20;  // reference blended with a flux-angle observer
inline constexpr uint32_t kVencModeElcLssm = 21;   // the same for linear synchronous motors
inline constexpr uint32_t kVencModeNone30 = 30;    // accepted, nothing installed
inline constexpr uint32_t kVencModeElcSpeed = 50;  // reference blended with a speed observer
inline constexpr uint32_t kVencModeNone112 = 112;  // accepted, nothing installed
inline constexpr uint32_t kVencOptExtrapolate = 0x100;  // mode 10: extrapolate the input
inline constexpr uint32_t kVencOptKeepHome = 0x200;     // home position kept when the loop stops
inline constexpr uint32_t kVencOptKeepCommut = 0x400;   // commutation offset kept when the loop stops
inline constexpr uint32_t kVencOptLoopSpeed = 0x800;    // modes 20/21: transition by the loop set speed
inline constexpr uint32_t kVencModeMax = 0xF0000;

// Status bits of the virtual encoder (its flags): every bit but 0x80, 0x100
// and 0x200 is an error.
inline constexpr uint32_t kVencStatusTransition = 0x1;
inline constexpr uint32_t kVencStatusStall = 0x2;
inline constexpr uint32_t kVencErrMask = 0xFFFFFC7F;
inline constexpr uint32_t kVencEnableStall = 0x4;  // enable word bit 2: stalls are errors

struct VencWork;
using VencStep = void (*)(VencWork* w);

// One input of the work record (the reference or the observer side).
struct VencInput {
  int32_t incr;          // position in increments, [0, I)
  int32_t prev;          // the value at the last odd run
  int32_t half_diff;     // half its change since then, increments
  int32_t prev_raw;      // raw position of the transfer at the last odd run
  float angle_odd;       // electrical angle at the last odd run, rad
  float angle;           // electrical angle, rad [0, 2 pi)
  float half_angle_incr; // half the angle change since the last odd run, rad
  int32_t elec_revs;     // electrical revolutions
  int32_t enc_revs;      // encoder revolutions within the load revolution
  int32_t load_revs;     // load revolutions
  int32_t pos32;         // the 32-bit position the increments come from
  float angle_incr;      // angle change of the last run, rad
  uint32_t unused48[2];
};
static_assert(sizeof(VencInput) == 56);

// The work record, taken from the drive heap on first use.
struct VencWork {
  EncoderInterface* itf;
  VencStep input_step;
  VencStep observer_step;
  VencStep transfer_step;
  EncFct pos_input;          // the actual position while no observer is blended
  EncFct act_position;       // the actual-position function
  const float* obs_src;      // flux angle (rad) or speed (rev/s) of the observer
  float incr_per_rad;        // I / (2 pi)
  int32_t incr_pole;         // I x pole pairs
  float filt_k;              // input filter factors: k and 1 - k
  float filt_k1;
  const uint32_t* enable;    // enable word; bit 2 allows stall errors
  VencInput in[2];           // 0 the reference side, 1 the observer side
  int32_t obs_sum;           // observer-side position, increments modulo I x p
  int32_t obs_prev_incr;     // the blended angle in increments at the previous run
  float filt_incr;           // filtered increment (mode 21)
  uint8_t reentry;           // the transition starts anew (first run with b > 0)
  uint8_t full_obs;          // the blend reached the full observer
  uint8_t first_obs;         // the next observer step is its first
  uint8_t ctrl_off_done;     // the loop-off step ran since the loop stopped
  uint32_t change_seen;      // the scaling change counter last seen
  uint8_t obs_was_active;    // mode 50: the observer was blended in the previous run
  uint8_t unused181[3];
  uint32_t unused184[58];
};
static_assert(sizeof(VencWork) == 416);

// `init_encod0_first`: creates the work record and sets the defaults; 0,
// or 1 after error 1009 in the error FIFO.
uint16_t init_encod0_first();
// The work record, created when missing; null when it could not be had.
VencWork* encod0_work();

// ParID 1320: 0, or the error answered.
uint16_t encod0_mode(uint32_t value);
uint16_t encod0_switch_mode(VencWork* w, uint32_t value);
// Inputs 1..4 (ParIDs 1327, 1312..1314), the status ParID and the
// increments: mode 0 first when a mode is active.
uint16_t encod0_in_parid(uint16_t parid, unsigned input);
uint16_t encod0_status_parid(uint16_t parid);
uint16_t encod0_set_inc(uint32_t increments);
uint16_t encod0_set_elc_in_filter(float time);
uint16_t encod0_set_elc_in_parid(uint16_t parid);
void encod0_set_elc_enable_ptr(const uint32_t* enable);
// 1 in the encoderless modes 20, 21 and 50.
uint16_t encod0_elc_mode(const EncoderInterface* enc);
// Binds the source pair (428: the position controller's reference) and sets
// the encoder so that its position follows it.
uint16_t encod0_out_parid(uint16_t parid);

// The 32-bit wrap correction after a scaling change of the virtual encoder.
void encod0_wrap_correction(EncoderInterface* enc);

// Cyclic: the two runs per drive cycle, and the position step (monitor and
// actual position) before the position controller.
void encod0_run();
void encod0_position_step();
// The position controller's side: the reference it publishes and its lag
// offset; the loop stopping.
void encod0_publish_reference(int32_t integer, float fraction);
void encod0_loop_stopped(int32_t integer, float fraction);

// The ParID rows of the virtual encoder.
std::span<const ParIdBinding> venc_par_bindings();

}  // namespace drv
