// Data-block modules: NC data modules (kind 15, sub-kind 128) whose data are
// written into a drive during its network start-up.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "acyc_par_channel.h"

namespace man {

// ParIDs of a segmented data-block write.
inline constexpr uint16_t ncPAR_DBL_WRITE_SEGMENT = 1070;  // more segments follow
inline constexpr uint16_t ncPAR_DBL_WRITE_LAST = 1071;     // the last segment
inline constexpr uint16_t ncDBL_SEGMENT = 252;             // bytes per segment request

// Writes every data-block module made for the module's node into its drive:
// the data length (u32) to the module's target ParID, then the data in
// 252-byte segments, the last one filled with zeros behind the data. Nothing
// is written until a drive has answered in the manager's cycle. 0, or 1 when
// a request failed (the error record holds why).
// The blocking acyclic request the transfer sends each piece with (its data
// already in the module's request message).
using NcAcycRequest = uint16_t (*)(NcModRecord* module, NcErrRecord* error, uint16_t par_id,
                                   uint8_t kind, uint16_t data_length, uint16_t response_length,
                                   uint8_t requester, uint8_t channel, uint8_t max_retries);

uint16_t transfer_dbl_mod_dat(NcList* nc_list, NcModRecord* module, NcErrRecord* error,
                              NcAcycRequest request = &acyc_requ_wait_resp);

}  // namespace man
