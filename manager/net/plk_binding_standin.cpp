// Stand-in of the POWERLINK binding (see plk_binding_standin.h).
#include "plk_binding_standin.h"

#include "oz_binding.h"

namespace man {

namespace {
// The names bound by nc_net_read_plk_fkt; "plGetNodeInfo" is bound in phase 1.
constexpr const char* kPlkNames[] = {"plConfig",     "plCECreate",  "plCEDelete", "plState",
                                     "plAction",     "plAcycOpen",  "plAcycClose", "plAcycRead",
                                     "plAcycInvite", "plAcycWrite"};
constexpr uint8_t kSilent = 0;
}  // namespace

uint16_t nc_net_read_plk_fkt(NcList* list) {
  uint32_t i = 0;
  for (const char* name : kPlkNames) {
    if (get_p_global_function(name, &list->plk_functions[i], kSilent) != 0) break;
    ++i;
  }
  return 0;
}

}  // namespace man
