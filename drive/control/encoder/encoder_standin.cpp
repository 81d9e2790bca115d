// Stand-in until "Drive firmware: encoder interfaces and actual position":
// there is no encoder to read.
#include "drive/control/encoder/encoder.h"

namespace drv {

void enc_pos_loop_read() {}

}  // namespace drv
