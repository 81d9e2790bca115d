// Stand-in of the NC-test link's service (see nclink_standin.h).
#include "nclink_standin.h"

namespace man {

void nclink_cmd_exe(NcList* /*list*/) {}
void nclink_cmd_tst(NcList* /*list*/) {}

}  // namespace man
