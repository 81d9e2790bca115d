// Stand-in until the issue "Node frames and parameter channels: the manager
// talks to simulated drives" replaces it: the acyclic parameter request that the
// data-block transfer makes. There is no acyclic channel yet, so the request
// behaves as towards a drive that never answers.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Sends `length` bytes of `data` to (direction 1) or asks them from
// (direction 0) ParID `par_id` over the module's acyclic channel and waits
// for the answer: 0 answered, 1 failed with the error record filled.
using NcAcycRequest = uint16_t (*)(NcModRecord* module, NcErrRecord* error, uint16_t par_id,
                                   uint8_t direction, uint16_t length, uint8_t data_kind,
                                   uint32_t argument7, uint32_t argument8, uint32_t argument9,
                                   const uint8_t* data);

// Answers 1 with {ParID, 32205 write time-out / 32204 read time-out, 0}.
uint16_t acyc_requ_wait_resp(NcModRecord* module, NcErrRecord* error, uint16_t par_id,
                             uint8_t direction, uint16_t length, uint8_t data_kind,
                             uint32_t argument7, uint32_t argument8, uint32_t argument9,
                             const uint8_t* data);

}  // namespace man
