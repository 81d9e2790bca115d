// Stand-in of the diagnostics services not built yet (see diag_standin.h).
#include "diag_standin.h"

#include "nc_errors.h"
#include "nc_msg_text.h"

namespace man {

void DgxMotionInit(NcList* list) {
  if (list == nullptr) return;
  if (nc_etx_install_builtin(list) != 0) list->man_error = ncERR_ETX_MEMORY;
}

void rzt_mutrc_command_execute(NcList* /*list*/, uint32_t object, uint32_t /*structure*/) {
  constexpr uint8_t kStepDone = 2;
  constexpr uint16_t kCmdRefused = 604;
  auto* o = reinterpret_cast<NcObjRecord*>(static_cast<uintptr_t>(object));
  if (o == nullptr) return;
  if (o->cmd.command == kCmdRefused && o->user != nullptr) {
    trace_work(o->user)->cmd_error = NcErrRecord{0, o->cmd.argument, 0};
  }
  o->cmd.step = kStepDone;
}

}  // namespace man
