// Stand-in of the basis initialisation (see basis_init_standin.h).
#include "basis_init_standin.h"

#include "drive_ident.h"
#include "kpd_node_if.h"
#include "nc_module.h"
#include "oz/rtk.h"

namespace man {

namespace {

// Completes the simulation record's descriptors and starts its module, once:
// a record whose first node already has its frames was done before.
void start_simulation(NcList* list) {
  KpdNcCfg& cfg = list->sim_cfg;
  if (cfg.ifs == nullptr || cfg.node_count == 0 || cfg.ifs[0].nodes == nullptr ||
      cfg.ifs[0].nodes[0].to_drv != nullptr) {
    return;
  }
  if (cfg.cycle_time_us == 0) cfg.cycle_time_us = list->tc_times[0].cycle_time_us;
  SimNodeBuffers* block = sim_node_buffers(&cfg);
  for (uint16_t i = 0; i < cfg.if_count; ++i) {
    SIM_IF_Init(list, block, static_cast<uint8_t>(i), &cfg, &cfg.ifs[i]);
  }
  KPD_NcCfg_SpecialPar_Info(list);
  KPD_CallStartFunction(list, &cfg, "moviqsim");
  // Each simulated module takes its drive's identity from the module.
  NcModProperties sim{};
  if (get_ncmod_properties_by_name(&list->oz, "moviqsim", &sim) != 0) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (virtual_if(m) != ncVIRTUAL_IF_SIM) continue;
    KPD_Node_InitNcSysModDat(m, &m->startup.init_err_rec, sim.version, ncVANTOR_ID_SIMULATED,
                             sim.handle);
  }
}

}  // namespace

void BasisInitExecute(NcList* list, uint32_t /*from*/) {
  if (list != nullptr) start_simulation(list);
  RtkSleepTaskUsec(0);
}
void BasisInitEpilogue(NcList* /*list*/, uint32_t /*from*/) {}

uint8_t BasisInitPrologue(NcModRecord* /*module*/, uint8_t /*target_state*/) { return 0; }

}  // namespace man
