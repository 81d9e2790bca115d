// Stand-in until "Drive firmware: ParID table and message protocol, error
// FIFO, data-block transfer, simulated hardware identity": an error is only
// recorded for the caller to test; no answer is written, since no request is
// served yet.
#include <cstring>

#include "drive/runtime/parid_msg.h"

namespace drv {

uint16_t resp_error_no = 0;
uint32_t resp_error_add_info = 0;

void pmod_write_error_resp(uint16_t error, const void* info) {
  resp_error_no = error;
  resp_error_add_info = 0;
  if (info != nullptr) std::memcpy(&resp_error_add_info, info, sizeof resp_error_add_info);
}

}  // namespace drv
