// Stand-in (not scheduled): no image, block or slot is set up. Slot start-up
// only initialises the encoder interfaces and chooses the standard encoder,
// with no module fitted in any slot.
#include "drive/control/encoder/encoder.h"
#include "drive/runtime/fb/io_eprom.h"

namespace drv {

void eprom_file_read() {}
void init_eprom_fub() {}
void init_ios_var() {}
void slot_init() {
  init_enc_first();
  enc_get_std();
}

}  // namespace drv
