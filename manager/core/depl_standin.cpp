// Stand-in of the deployment reader (see depl_standin.h).
#include "depl_standin.h"

namespace man {

int32_t count_nc_obj_depl(NcCfgSummary* /*summary*/) { return 0; }

uint16_t read_nc_depl(NcCfgSummary* /*summary*/) { return 0; }

}  // namespace man
