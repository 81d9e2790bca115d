// Stand-in of the network-cycle task installation (see netcyc_task_standin.h).
#include "netcyc_task_standin.h"

namespace man {

uint16_t NcNetCyc_SIOS_TaskInstall(NcList* /*list*/) { return 1; }

}  // namespace man
