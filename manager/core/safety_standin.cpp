// Stand-in of the safety logbook (see safety_standin.h).
#include "safety_standin.h"

namespace man {

void read_safety_logger(NcList* list) {
  if (list != nullptr) list->safety_msg_pending = 0;
}

}  // namespace man
