// The controller parameters an autotuning run may change: the record that
// holds their values from before the run (saved) and the values the run
// leaves (working), its save and its write-back.
//
// Both copies lie in one block that the background memory request
// provides. The save fills the saved copy from the present values; a run
// changes the working copy where it tuned something; the write-back writes
// the working copy, one internal write per drive cycle.
#pragma once

#include <cstdint>

namespace drv {

// The parameters, in the record's order.
inline constexpr uint32_t kTuneSavedCount = 73;

struct TuneSavedParams {
  uint32_t value[kTuneSavedCount];  // each ParID's value, f32 as its bits
};
static_assert(sizeof(TuneSavedParams) == 292);

// The record's slot of `parid`; -1 for a ParID it does not hold.
int32_t tune_saved_index(uint16_t parid);
// The ParID of slot i.
uint16_t tune_saved_parid(uint32_t i);
// Slot values of a copy.
float tune_saved_f32(const TuneSavedParams& p, uint16_t parid);
uint32_t tune_saved_u32(const TuneSavedParams& p, uint16_t parid);
void tune_set_f32(TuneSavedParams& p, uint16_t parid, float v);
void tune_set_u32(TuneSavedParams& p, uint16_t parid, uint32_t v);

// Internal writes of the autotuning (the ParID's own handler checks and
// applies the value); a refusal goes into the error FIFO with the refusing
// handler's number and information, and the caller goes on.
void tune_write_r4(uint16_t parid, float v);
void tune_write_ui1(uint16_t parid, uint8_t v);
void tune_write_ui2(uint16_t parid, uint16_t v);
// The speed controller's actual-speed filter time (ParID 283), s.
void tune_write_filter_time(float t);
// Enters a handler's refusal (0: none) into the error FIFO.
void tune_report_refusal(uint16_t error);

// Background step: both copies from the memory request, the saved copy
// filled from the present values, the data-saved flag set; without memory
// 1009 into the error FIFO and nothing saved.
void tune_save_data();
// Background step: the recording freed; with the restore flag and the
// data-saved flag set, the saved copy over the working copy.
void tune_restore_data();
// Background step: the block given back, both copy pointers cleared.
void tune_free();

// Cyclic: the write-back of the working copy, one ParID per call; 0 while
// it runs, 1 at its end (at once when no sequence ran or nothing was
// saved).
int32_t tune_restore_data2();

}  // namespace drv
