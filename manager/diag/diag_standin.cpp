// Stand-in of the diagnostics services not built yet (see diag_standin.h).
#include "diag_standin.h"

#include "nc_action.h"
#include "nc_errors.h"

namespace man {

namespace {
constexpr uint16_t kInvalidActionId = 32767;
}  // namespace

void mutrc_standin_command(NcMultiAxTraceWork* work, uint16_t command) {
  if (work != nullptr && command != 0) work->cmd_error = NcErrRecord{0, ncERR_ACT_ACTION, command};
}

uint16_t dgx_standin_action(uint32_t) { return kInvalidActionId; }

}  // namespace man
