// Stand-in of the NC-test link (see nclink_standin.h).
#include "nclink_standin.h"

namespace man {

void nclink_init(NcList* /*list*/) {}
void nclink_cmd_exe(NcList* /*list*/) {}

}  // namespace man
