// Stand-in of the operating-system transfer (see ncsys_transfer_standin.h).
#include "ncsys_transfer_standin.h"

namespace man {

uint16_t transfer_ncsysmod(NcList* /*list*/, NcModRecord* /*target*/, const char* /*name*/,
                           uint8_t /*kind*/, NcErrRecord* /*error*/) {
  return 0;
}

}  // namespace man
