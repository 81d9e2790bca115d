// Stand-in of the network cycle (see netcyc_standin.h).
#include "netcyc_standin.h"

namespace man {

void NcNetCyc_NcMod_Funct(NcList* /*list*/, NcModRecord* /*module*/) {}
void NcNetCyc_Global_Funct(NcList* /*list*/, uint8_t /*task_class*/) {}
void extra_KPD_task_TK_begin_funct(void* /*kpd_extra*/, uint8_t /*hook*/) {}

uint16_t NcNetCyc_SIOS_GetOzFunct(NcList* /*list*/) { return 1; }

}  // namespace man
