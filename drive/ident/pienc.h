// The position-error compensation table of an encoder: up to five harmonic
// terms {f, A, B} describe an encoder's position error over one signal
// period; from them a 1024-point correction table with a table of slopes is
// built, one entry per drive cycle, by a system cyclic function.
//
// These are the operations behind the compensation ParIDs of encoder 1
// (1173 mode, 1174 index, 1175..1177 parameters A0..A2) for an encoder
// interface that binds them; the simulated encoder interface answers those
// ParIDs without effect, so no table is built there.
#pragma once

#include <cstdint>

#include "drive/control/encoder/encoder.h"
#include "drive/runtime/fb/cycfct_list.h"

namespace drv {

inline constexpr uint32_t kPiencPoints = 1024;
inline constexpr uint32_t kPiencTerms = 5;
inline constexpr uint32_t kPiencColumns = 3;  // f, A, B

// Bits of the compensation mode (ParID 1173).
inline constexpr uint16_t kPiencModeOn = 0x1;      // table valid and correction on
inline constexpr uint16_t kPiencModeInvalid = 0x2;  // refused
inline constexpr uint16_t kPiencModeOption = 0x4;   // stored

// States of the table generator.
inline constexpr uint32_t kPiencIdle = 0;
inline constexpr uint32_t kPiencAlloc = 1;
inline constexpr uint32_t kPiencClear = 2;
inline constexpr uint32_t kPiencSum = 3;
inline constexpr uint32_t kPiencSlope = 4;
inline constexpr uint32_t kPiencEnd = 5;

// The generator of an axis.
struct PiencGen {
  uint32_t state;  // kPienc*
  uint32_t pos;    // the entry the next step works on
  CycFctEl el;     // its element in the system cyclic list
};

// ParID 1173: 0 accepted, else the error answered.
uint16_t pienc_wr_comp_mode(EncoderInterface* enc, uint16_t mode);
// ParID 1174.
uint16_t pienc_wr_dat_idx(EncoderInterface* enc, int32_t index);
// Before a read of ParIDs 1175..1177 (column 0..2): the read-back value.
void pienc_rd_dat_a(EncoderInterface* enc, uint32_t column);
// A write of ParIDs 1175..1177.
uint16_t pienc_wr_dat_a(EncoderInterface* enc, uint32_t column, float value);

// The generator step, the system cyclic function (argument: the encoder).
void pienc_lut_gen(void* argument);
// Frees the correction and slope tables.
void pienc_lut_free_mem(EncoderInterface* enc);
// The coefficient table, zeroed: 0, or 1009 answered.
uint16_t pienc_start_matrix_alloc(EncoderInterface* enc);
// 0 when there is a coefficient table, else 67 with information 1174.
uint16_t pienc_check_matrix_alloc(EncoderInterface* enc);

}  // namespace drv
