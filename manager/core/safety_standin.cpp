// Stand-in of the safety logbook (see safety_standin.h).
#include "safety_standin.h"

namespace man {

void read_safety_logger(NcList* /*list*/) {}

}  // namespace man
