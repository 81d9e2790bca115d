// Resynchronising the set positions of a drive-over-I/O axis: the delay
// line refilled at switch-on, the set position taken from the actual one
// (ParID 93 = 279), and the drive-over-I/O set positions shifted with the
// axis's positions. The output position (OutPos) does not move with any of
// them: the drive stays where it is.
#pragma once

#include <cstdint>

namespace drv {

// The delay line restarts: the write pointer at its start, the prediction
// tap n_pred entries after it, both taps on their held values until they
// have wrapped once (drive/motion/pctrl.cpp, with the line).
void kpd_reset_delay_line();
// The set positions (ParIDs 428/1049 and 1186) and the delay line's held
// values from the position controller's set position (ParID 113); the
// delay line restarts.
void kpd_init_fifo();
// The position controller's actual position becomes the actual and set
// position everywhere; the delay line restarts, shifted by the difference;
// the integral and the position law's correction are cleared.
void s_act_to_s_set_kpd();
// The predicted set position of the previous cycle moves by (whole,
// fraction); the output offset follows, so that the output position stays.
void delta_sollpos_fifo(int32_t whole, float fraction);
// The drive-over-I/O set positions move with a shift of the axis's
// positions (homing, reference offset).
void lreg_delta_position_kpd(int32_t whole, float fraction);

}  // namespace drv
