// Stand-in of the network interfaces and channels (see net_if_standin.h).
#include "net_if_standin.h"

#include <cstdio>

namespace man {

uint16_t nc_net_Init_PDO_Mapping(NcModRecord* /*module*/, NcErrRecord* /*error*/) { return 0; }

uint16_t install_mc_taskclass_function(NcList* list, uint8_t task_class, NcErrRecord* error) {
  if (list == nullptr || task_class < 1 || task_class > 8) {
    if (error != nullptr && list != nullptr) *error = list->empty_error;
    return 1;
  }
  list->mc_task_recs[task_class - 1].task.task_class = task_class;
  return 0;
}

uint8_t safety_module_mapped(const NcList* /*list*/) { return 0; }

uint16_t CamTransfer_TaskInstall(NcList* /*list*/) { return 1; }

void NcNetCyc_NcMod_Funct(NcList* /*list*/, NcModRecord* /*module*/) {}
void NcNetCyc_Global_Funct(NcList* /*list*/, uint8_t /*task_class*/) {}
void extra_KPD_task_TK_begin_funct(void* /*kpd_extra*/, uint8_t /*hook*/) {}

uint16_t NcNetCyc_SIOS_GetOzFunct(NcList* /*list*/) { return 1; }

}  // namespace man
