// Stand-in of the diagnostics services not built yet (see diag_standin.h).
#include "diag_standin.h"

#include "nc_action.h"
#include "nc_errors.h"

namespace man {

void mutrc_standin_command(NcMultiAxTraceWork* work, uint16_t command) {
  if (work != nullptr && command != 0) work->cmd_error = NcErrRecord{0, ncERR_ACT_ACTION, command};
}

}  // namespace man
