// The encoder's position-error compensation table (pienc.h).
#include "drive/ident/pienc.h"

#include <cfloat>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/sim_hw.h"
#include "drive/runtime/vtr_malloc.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr uint16_t kModeMax = 7;
// The index selects a term, so valid values run from 0 to 4.
constexpr int32_t kIndexMax = static_cast<int32_t>(kPiencTerms) - 1;
constexpr float kSlopeFactor = 0.0625f;
// The angle step for a term with f = 1: at point 256 it gives a quarter turn, pi/2.
constexpr float kRadPerPoint = 6.2831855f / static_cast<float>(kPiencPoints);
constexpr uint32_t kTableBytes = kPiencPoints * sizeof(float);

PiencGen& gen() { return glax->pienc; }

void refuse(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

// Row-major lookup: row 2, column 1 is element 2 * 3 + 1 = 7. It doesn't test `comp_coef`, so
// callers must know the table exists.
float* coef(EncoderInterface* enc, uint32_t row, uint32_t column) {
  return &enc->comp_coef[row * kPiencColumns + column];
}

// Call only while the state is idle, since `g.el` is the axis' single list element.
void start_generator(EncoderInterface* enc) {
  PiencGen& g = gen();
  g.state = kPiencAlloc;
  g.pos = 0;
  enter_cycsysfct(&g.el, &pienc_lut_gen, enc);
}

void stop_generator() {
  PiencGen& g = gen();
  g.state = kPiencIdle;
  delete_cycsysfct(&g.el);
}

}  // namespace

// The coefficients stay, so the tables can be rebuilt without writing the parameters again.
void pienc_lut_free_mem(EncoderInterface* enc) {
  vtr_free(enc->comp_table);
  vtr_free(enc->comp_slope);
  enc->comp_table = nullptr;
  enc->comp_slope = nullptr;
}

// An existing table is kept, so selecting another index doesn't lose the terms already entered.
uint16_t pienc_start_matrix_alloc(EncoderInterface* enc) {
  if (enc->comp_coef != nullptr) return 0;
  enc->comp_coef = static_cast<float*>(safe_calloc(kPiencTerms * kPiencColumns, sizeof(float)));
  if (enc->comp_coef != nullptr) return 0;
  pmod_write_error_resp(kErrNoMemory, nullptr);
  return kErrNoMemory;
}

uint16_t pienc_check_matrix_alloc(EncoderInterface* enc) {
  if (enc->comp_coef != nullptr) return 0;
  // The information names the index ParID because writing it is what allocates the table.
  refuse(kErrParMissing, id::enc1_data_idx);
  return kErrParMissing;
}

uint16_t pienc_wr_comp_mode(EncoderInterface* enc, uint16_t mode) {
  if (check_range_ui4(mode, 0, kModeMax) != 0) return resp_error_no;
  PiencGen& g = gen();
  if ((mode & kPiencModeOn) != 0) {
    if (const uint16_t e = pienc_check_matrix_alloc(enc); e != 0) return e;
    // A valid table, or one being built, is kept.
    if ((enc->comp_mode & kPiencModeOn) == 0 && g.state == kPiencIdle) start_generator(enc);
  } else {
    // Off also ends a build under way, so that it cannot switch the
    // correction on behind the user's back.
    if (g.state != kPiencIdle) stop_generator();
    pienc_lut_free_mem(enc);
    enc->comp_mode = static_cast<uint16_t>(enc->comp_mode & ~kPiencModeOn);
  }
  // Only the option bit is copied from the request. The on bit stays as it is, because a requested
  // build sets it itself once the tables are complete.
  enc->comp_mode = static_cast<uint16_t>((enc->comp_mode & ~kPiencModeOption) | (mode & kPiencModeOption));
  if ((mode & kPiencModeInvalid) != 0) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return kErrOutsideRange;
  }
  return 0;
}

uint16_t pienc_wr_dat_idx(EncoderInterface* enc, int32_t index) {
  if (check_range_i4(index, 0, kIndexMax) != 0) return resp_error_no;
  enc->comp_idx = index;
  return pienc_start_matrix_alloc(enc);
}

void pienc_rd_dat_a(EncoderInterface* enc, uint32_t column) {
  if (column >= kPiencColumns) return;
  // The read-back is 0 while no coefficients are allocated.
  enc->comp_readback[column] = enc->comp_coef != nullptr ? *coef(enc, static_cast<uint32_t>(enc->comp_idx), column) : 0.0f;
}

uint16_t pienc_wr_dat_a(EncoderInterface* enc, uint32_t column, float value) {
  if (column >= kPiencColumns) {
    pmod_write_error_resp(kErrInvalidParId, nullptr);
    return kErrInvalidParId;
  }
  if ((enc->comp_mode & kPiencModeOn) != 0) {
    refuse(kErrParMissing, id::enc1_comp_mode);
    return kErrParMissing;
  }
  if (const uint16_t e = pienc_check_matrix_alloc(enc); e != 0) return e;
  if (check_range_fl(value, -FLT_MAX, FLT_MAX) != 0) return resp_error_no;
  *coef(enc, static_cast<uint32_t>(enc->comp_idx), column) = value;
  return 0;
}

// Each call handles one entry to keep the cycle load small. A full build takes 3074 calls: 1 to
// allocate, 1024 each to clear, sum and form slopes, and 1 to leave the list.
void pienc_lut_gen(void* argument) {
  auto* enc = static_cast<EncoderInterface*>(argument);
  PiencGen& g = gen();
  switch (g.state) {
    case kPiencAlloc:
      enc->comp_table = static_cast<float*>(vtr_malloc(kTableBytes));
      enc->comp_slope = static_cast<float*>(vtr_malloc(kTableBytes));
      if (enc->comp_table == nullptr || enc->comp_slope == nullptr) {
        pienc_lut_free_mem(enc);
        // The build runs after the mode write has returned, so the error goes to the FIFO instead
        // of a response.
        pmod_write_error_fifo(kErrNoMemory, nullptr);
        g.state = kPiencEnd;
        return;
      }
      g.pos = 0;
      g.state = kPiencClear;
      return;
    case kPiencClear:
      // The sum state adds to the stored entry, so it must start from zero.
      enc->comp_table[g.pos] = 0.0f;
      enc->comp_slope[g.pos] = 0.0f;
      if (++g.pos == kPiencPoints) {
        g.pos = 0;
        g.state = kPiencSum;
      }
      return;
    case kPiencSum: {
      float sum = enc->comp_table[g.pos];
      for (uint32_t j = 0; j < kPiencTerms; ++j) {
        float s = 0.0f;
        float c = 0.0f;
        // With f = 2 at point 128 the angle is 128 * 2 * 2 pi / 1024 = pi/2, so the term adds -B.
        sincos_fast(static_cast<float>(g.pos) * *coef(enc, j, 0) * kRadPerPoint, &s, &c);
        sum += *coef(enc, j, 1) * c - *coef(enc, j, 2) * s;
      }
      enc->comp_table[g.pos] = sum;
      if (++g.pos == kPiencPoints) {
        // Slopes start at 1 because each call fills the entry before `pos`.
        g.pos = 1;
        g.state = kPiencSlope;
      }
      return;
    }
    case kPiencSlope:
      if (g.pos < kPiencPoints) {
        // Entries 0.50 and 0.66 give a slope of 0.16 * 0.0625 = 0.01.
        enc->comp_slope[g.pos - 1] = (enc->comp_table[g.pos] - enc->comp_table[g.pos - 1]) * kSlopeFactor;
        ++g.pos;
        return;
      }
      // The last point has no successor, so its slope leads back to entry 0, closing the period.
      enc->comp_slope[kPiencPoints - 1] = (enc->comp_table[0] - enc->comp_table[kPiencPoints - 1]) * kSlopeFactor;
      // Set only now, so the bit never announces a half-built table.
      enc->comp_mode = static_cast<uint16_t>(enc->comp_mode | kPiencModeOn);
      g.state = kPiencEnd;
      return;
    default:
      // The end state lands here one call later, which removes the element and makes a new start
      // possible.
      stop_generator();
      return;
  }
}

}  // namespace drv
