// Stand-in until "Drive firmware: communication cycle, function-block
// framework, cyclic data configuration, service ParIDs": no function block
// exists yet, so every function-block ParID is answered as invalid and a
// completed function-block download is dropped.
#include "drive/runtime/fb/fctblk_msg.h"

#include "drive/runtime/parid_msg.h"

namespace drv {

void msg_wr_fctblk(uint16_t) { pmod_write_error_resp(kErrInvalidParId, nullptr); }

void msg_rd_fctblk(uint16_t) { pmod_write_error_resp(kErrInvalidParId, nullptr); }

void fctblk_download_complete() {}

}  // namespace drv
