// The binding of the POWERLINK functions (see plk_binding.h).
#include "plk_binding.h"

#include "oz_binding.h"

namespace man {

namespace {
// The position in this table is the index into plk_functions, so the order must match
// NcPlkFunction: plAction, the fifth name, lands in entry 4, ncPLK_ACTION.
constexpr const char* kPlkNames[] = {"plConfig",     "plCECreate",  "plCEDelete", "plState",
                                     "plAction",     "plAcycOpen",  "plAcycClose", "plAcycRead",
                                     "plAcycInvite", "plAcycWrite"};
constexpr uint8_t kSilent = 0;
}  // namespace

uint16_t nc_net_read_plk_fkt(NcList* list) {
  uint16_t missing = 0;
  uint32_t i = 0;
  for (const char* name : kPlkNames) {
    if (get_p_global_function(name, &list->plk_functions[i], kSilent) != 0 ||
        list->plk_functions[i] == nullptr) {
      // Clears whatever a failed lookup left, so that plk_function() returns null here.
      list->plk_functions[i] = nullptr;
      missing = 1;
    }
    ++i;
  }
  return missing;
}

}  // namespace man
