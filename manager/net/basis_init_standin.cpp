// Stand-in of the basis initialisation (see basis_init_standin.h).
#include "basis_init_standin.h"

namespace man {

void BasisInitExecute(NcList* /*list*/, uint32_t /*from*/) {}
void BasisInitEpilogue(NcList* /*list*/, uint32_t /*from*/) {}

}  // namespace man
