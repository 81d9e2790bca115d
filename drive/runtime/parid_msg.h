// The drive's parameter message protocol: the state of the request being
// served and its error answer.
#pragma once

#include <cstdint>

namespace drv {

// Error number and information of the request being served (0: none).
extern uint16_t resp_error_no;
extern uint32_t resp_error_add_info;

// Records an error of the request being served (information from the 4
// bytes at `info`, 0 without them) and, while a request is served, answers
// it with the error.
void pmod_write_error_resp(uint16_t error, const void* info);

}  // namespace drv
