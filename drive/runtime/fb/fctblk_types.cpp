// The block types of the drive, placed in the type table.
#include "drive/runtime/fb/arith_blocks.h"
#include "drive/runtime/fb/camcon_block.h"
#include "drive/runtime/fb/compare_blocks.h"
#include "drive/runtime/fb/ctrl_block.h"
#include "drive/runtime/fb/curve_block.h"
#include "drive/runtime/fb/dynsys_block.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/fb/filter_block.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/fb/latch_block.h"
#include "drive/runtime/fb/logic_blocks.h"
#include "drive/runtime/fb/mpgen_block.h"
#include "drive/runtime/fb/mux_block.h"
#include "drive/runtime/fb/pid_block.h"
#include "drive/runtime/fb/queue_blocks.h"

namespace drv {

// Fills the drive's type table by having each block family place its own types, io_eprom and
// filter among them. The function takes no arguments and returns no result. init_eprom_fub runs it
// ahead of its first fctblk_create. A new family needs its header included above and one more call
// in this list.
void fctblk_place_types() {
  logic_blocks_place_types();
  arith_blocks_place_types();
  io_eprom_place_types();
  filter_block_place_types();
  compare_blocks_place_types();
  queue_blocks_place_types();
  mux_block_place_types();
  pid_block_place_types();
  dynsys_block_place_types();
  mpgen_block_place_types();
  curve_block_place_types();
  latch_block_place_types();
  camcon_block_place_types();
  ctrl_block_place_types();
}

}  // namespace drv
