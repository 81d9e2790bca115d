// Stand-in of the network initialisation of one module (see netinit_standin.h).
#include "netinit_standin.h"

namespace man {

uint16_t NetworkInit(NcModRecord* module, NcErrRecord* error, uint32_t /*start_step*/) {
  if (module != nullptr && error != nullptr) *error = module->empty_error;
  return 1;
}

}  // namespace man
