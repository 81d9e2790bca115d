// Stand-in (not scheduled): no image, block or slot is set up. Slot start-up
// only initialises the encoder interfaces and chooses the standard encoder,
// with no module fitted in any slot. Of the power stage's image only the
// rated and peak current are given, those of the simulated power stage
// (8 A rms rated, 20 A rms peak), so that the power-stage data the start-up
// derives let a drive in complete simulation drive current into its motor.
#include "drive/control/encoder/encoder.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/sim_hw.h"

namespace drv {

namespace {
constexpr float kSimRatedCurrent = 8.0f;         // A rms
constexpr float kSimPeakCurrent = 28.284271f;    // A amplitude: 20 A rms
}  // namespace

void eprom_file_read() {
  eprom_put_f32(dcd, kFieldRatedCurrent, kSimRatedCurrent);
  eprom_put_f32(dcd, kFieldPeakCurrent, kSimPeakCurrent);
}
void init_eprom_fub() {}
void init_ios_var() {}
void slot_init() {
  init_enc_first();
  enc_get_std();
}

}  // namespace drv
