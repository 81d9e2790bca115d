// Stand-in (not scheduled): no image, block or slot is set up.
#include "drive/runtime/fb/io_eprom.h"

namespace drv {

void eprom_file_read() {}
void init_eprom_fub() {}
void init_ios_var() {}
void slot_init() {}

}  // namespace drv
