// Requests for the parameters of the drive function blocks (ParIDs from 1800
// up), which the ParID table does not hold: their read and write, and the
// completion of a function-block data-block download.
#pragma once

#include <cstdint>

namespace drv {

// Serve a write or read of a function-block ParID with the message state
// set up (parid_msg.h).
void msg_wr_fctblk(uint16_t parid);
void msg_rd_fctblk(uint16_t parid);
// Takes over the completed download of the current axis (its completion
// flag set) for the function-block parameter it was opened for.
void fctblk_download_complete();

}  // namespace drv
