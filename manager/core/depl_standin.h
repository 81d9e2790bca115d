// Stand-in until the issue "Manager: deployment tables": the two entries of
// the deployment reader that the configuration reader calls. No deployment
// module is read yet: the count is 0 and the reader finds no records.
#pragma once

#include <cstdint>

#include "moviq/nc_cfg.h"

namespace man {

// Number of "NcObject" elements of all deployment modules, or -1.
int32_t count_nc_obj_depl(NcCfgSummary* summary);
// Reads the deployment records into the summary: 0, or 1 after logging.
uint16_t read_nc_depl(NcCfgSummary* summary);

}  // namespace man
