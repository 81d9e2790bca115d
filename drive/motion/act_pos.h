// The actual position of an encoder interface in units.
//
// An interface's raw position within the revolution becomes its actual
// position pair {i32 whole units, f32 fraction} without drift: wraps of the
// raw position count revolutions into an integer units accumulator and a
// remainder in 1/R units (U units per load revolution, R encoder revolutions
// per load revolution), so that only the share within one revolution and the
// remainder pass through floats. A homing offset, an optional tracking
// filter and a compensation offset follow.
#pragma once

#include <cstdint>
#include <span>

#include "drive/control/encoder/encoder.h"

namespace drv {

// Drive errors of the encoder homing.
inline constexpr uint16_t kErrHomingEncoderError = 5034;  // "Homing procedure not possible: Encoder error"
inline constexpr uint16_t kErrIsPosEncoder = 67;          // the interface is the position encoder

inline constexpr uint32_t kHomeValidStatus = 0x200;
inline constexpr uint8_t kEncHomingWaitRef = 0x08;  // homing bit 3: wait for a reference pulse
inline constexpr uint8_t kEncHomingModeRef = 0;     // at the reference (or at once)
inline constexpr uint8_t kEncHomingModeDirect = 5;

// A position pair.
struct PosPair {
  int32_t integer;
  float fraction;
};

// Position-encoder inputs of the current axis, once per cycle before the
// position controller.
void cyclic_low_prio_input();

void read_act_position(EncoderInterface* enc);
void ink_einh_berechnung(EncoderInterface* enc);
void get_pos_revo_sum(EncoderInterface* enc);
void set_pos_revo_sum(PosPair pos);
PosPair pos_inc2unit(const EncoderInterface* enc, int32_t revolutions, int32_t increments);
void lreg23_delta_position(EncoderInterface* enc, PosPair distance);
PosPair encod_ref_delta_pos(const EncoderInterface* enc);
// Homing of the axis: the position encoder's position and the whole
// position chain move by `delta`.
void lreg_delta_position(PosPair delta);
// Absolute homing: the position encoder's homing offset becomes `offset`;
// with `fold` a position outside the counting-range window (the position
// controller's, set by homing) is brought into it by one counting range.
// The chain follows the new position.
void lreg_init_abs_pos_offs(int32_t offset, bool fold);
// 0 started or done, else the error (answered).
uint16_t cmd_encod_homing(int32_t position, uint8_t mode, uint8_t bits, EncoderInterface* enc,
                          CycFctEl* element);
void enc123_homing_cyclic_action(void* enc);

void init_fremdachs_pll_32(PosPair input, EncPosFilter* filter);
PosPair fremdachs_pll_32(PosPair input, EncPosFilter* filter);

// 0 when the interface's scaling and filter may be written now; else 1003
// answered.
uint16_t check_encod_wr(const EncoderInterface* enc);
uint16_t encod_scale_rev(EncoderInterface* enc, uint32_t revs);
uint16_t encod_scale_units(EncoderInterface* enc, uint32_t units);
uint16_t encod_count_dir(EncoderInterface* enc, uint8_t value);
uint16_t encod_s_filter_t10(EncoderInterface* enc, float t10);
uint16_t encod_s_filter_te(EncoderInterface* enc, float te);

// The ParID rows of the actual positions, scaling, filters and homing.
std::span<const ParIdBinding> act_pos_bindings();

}  // namespace drv
