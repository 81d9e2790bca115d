// The block types of the drive, placed in the type table.
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/fb/io_eprom.h"

namespace drv {

void fctblk_place_types() { io_eprom_place_types(); }

}  // namespace drv
