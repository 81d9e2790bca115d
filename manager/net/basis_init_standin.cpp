// Stand-in of the basis initialisation (see basis_init_standin.h).
#include "basis_init_standin.h"

#include "oz/rtk.h"

namespace man {

void BasisInitExecute(NcList* /*list*/, uint32_t /*from*/) { RtkSleepTaskUsec(0); }
void BasisInitEpilogue(NcList* /*list*/, uint32_t /*from*/) {}

uint8_t BasisInitPrologue(NcModRecord* /*module*/, uint8_t /*target_state*/) { return 0; }

}  // namespace man
