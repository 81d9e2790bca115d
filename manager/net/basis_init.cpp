// The basis initialisation of all drive modules (see basis_init.h).
#include "basis_init.h"

#include <cstring>

#include "boot_cyc_par.h"
#include "boot_state.h"
#include "drive_hw_info.h"
#include "drive_ident.h"
#include "drive_par_tables.h"
#include "kpd_extra_task.h"
#include "kpd_node_if.h"
#include "mc_taskclass.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_dbl_module.h"
#include "nc_errors.h"
#include "nc_hook.h"
#include "nc_idle_task.h"
#include "nc_module.h"
#include "ncsys_transfer.h"
#include "net_if.h"
#include "net_init.h"
#include "net_phase.h"
#include "net_trace.h"
#include "netcyc_task.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/modstore.h"
#include "oz/rtk.h"
#include "oz/taskclass.h"

namespace man {

namespace {

constexpr uint32_t kModeFirst = ncMAN_INIT_REQUESTED;  // 10
constexpr uint32_t kModeAll = ncMAN_REPEAT_INIT_9;     // 9
constexpr uint8_t kTargetKeepOperational = ncMAN_REPEAT_INIT_8;

constexpr uint32_t kManCtrlNoReset = 0x2;     // NcManCtrl: no SW reset, no boot-state-16 check
constexpr uint32_t kManCtrlResetAgain = 0x4;  // NcManCtrl: reset drives already in 16 again
constexpr uint32_t kBootReadPauseTicks = 500;  // 5 s between two rounds of the first read
constexpr uint8_t kSkipInTarget = 1;
constexpr uint8_t kAllDrives = 0;  // not only drives with a pending transfer

// The cyclic network-init function stops a module's commands from step 1000
// and reports 1200 when they are stopped.
constexpr uint16_t kCycNetInitStop = 1000;
constexpr uint16_t kCycNetInitStopped = 1200;

// Global network-trace identities of the manager.
constexpr uint16_t kTraceManModule = 0xFFC5;
constexpr uint16_t kTraceManVersion = 1010;
constexpr uint16_t kTraceManDate = 1011;
constexpr uint16_t kTraceManClass = 0xFFCE;
constexpr uint16_t kTraceManCycle = 0xFFCD;
constexpr uint16_t kTraceManTolerance = 0xFFCC;
constexpr uint16_t kTraceOsAnchor = 0xFFC9;
constexpr uint16_t kTraceSiosTick = 0xFFCA;
constexpr uint16_t kTraceTc1Displacement = 0xFFA5;
constexpr uint16_t kTraceTc1Synchron = 0xFFA6;
constexpr uint32_t kManDateOffset = 7;  // the date in the manager module's header

// Task-mask bits: bit 0 the network-cycle task of the I/O scheduler, bit c
// the MC task-class task of class c (1..3).
constexpr uint16_t kMaskNetCycSios = 0x1;
constexpr uint8_t kSiosModeCam = 0x2;  // scheduler mode: the parallel cam transfer
constexpr uint8_t kMcTaskClassLast = 3;

void trace_global_4b(NcList* list, uint16_t id, uint32_t value) {
  write_global_info_net_trace_4B(list, id, value);
}

bool excluded_by_action(const NcModRecord* m) { return m->netinit_excluded != 0; }

// A global step that failed: each module it concerns takes the record as
// its working record and becomes failed, unless it has failed before.
void take_global_error(NcModRecord* m, const NcErrRecord& error) {
  NcModStartup& s = m->startup;
  if (s.init_error != 0) return;
  s.init_err_rec = error;
  s.init_error = 1;
}

// The manager's identity in the global trace (first start only).
void trace_manager_identity(NcList* list) {
  if (list->man_module != nullptr) {
    trace_global_4b(list, kTraceManModule, moviq::get_u32le(list->man_module));
  }
  write_info_net_trace(&list->global_module, 0, 0, kTraceManVersion, list->man_version, 0, 0);
  if (list->man_module != nullptr) {
    write_info_net_trace_pardat6B(&list->global_module, ntKIND_GLOBAL, 0, 0, kTraceManDate,
                                  list->man_module + kManDateOffset);
  }
  write_info_net_trace_pardat1B(&list->global_module, ntKIND_GLOBAL, 0, 0, kTraceManClass,
                                list->man_class);
  trace_global_4b(list, kTraceManCycle, list->tc_times[0].cycle_time_us);
  trace_global_4b(list, kTraceManTolerance, list->man_max_cycle_us);
  if (uint8_t** anchor = GetRpsAnchorAddress(0); anchor != nullptr && *anchor != nullptr) {
    trace_global_4b(list, kTraceOsAnchor, moviq::get_u32le(*anchor));
  }
  if (list->oz.siosGetTickUsec != nullptr) {
    trace_global_4b(list, kTraceSiosTick, list->oz.siosGetTickUsec());
  }
}

// Which tasks the modules' network outputs need.
uint16_t task_mask(const NcList* list) {
  uint16_t mask = 0;
  for (const NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->own_output_class == 0) continue;
    if (m->output_class <= kMcTaskClassLast) mask |= static_cast<uint16_t>(1u << m->output_class);
  }
  return mask;
}

// A task that could not be installed: every module whose network output
// was to run in it loses that task and takes the error.
void drop_output_class(NcList* list, uint8_t output_class, const NcErrRecord& error) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->own_output_class == 0 || m->output_class != output_class) continue;
    m->own_output_class = 0;
    m->output_class = 0;
    NcModNetIf& net = net_if(m);
    if (net.netcyc_class == output_class) net.netcyc_on = 0;
    take_global_error(m, error);
  }
}

void start_interfaces(NcList* list, NcErrRecord& cur) {
  for (uint16_t i = 0; i < list->interfaces.plk_count; ++i) {
    if (nc_net_if_init(list, i, &cur) != 0) {
      for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
        if (m->if_code == ncIF_CODE_BASE + ncIF_POWERLINK && m->if_index == i) {
          take_global_error(m, cur);
        }
      }
    }
    cur = list->empty_error;
  }
}

void install_tasks(NcList* list, NcErrRecord& cur) {
  const uint16_t mask = task_mask(list);
  if ((mask & kMaskNetCycSios) != 0) {
    if (NcNetCyc_SIOS_TaskInstall(list) == 0) {
      ER_write_string(ncEV_INFO, list->sios_tick, ncSEV_INFO, 0, "MoviqNetCycSIOS: Install OK");
      // With the parallel cam transfer in the scheduler's mode, the task now
      // runs its control each network cycle instead of the manager's cycle.
      list->cam_in_sios = (list->sios_mode[0] & kSiosModeCam) != 0 ? 1 : 0;
    } else {
      ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, "MoviqNetCycSIOS: Install error");
      cur = NcErrRecord{list->empty_error.par_id, ncERR_MC_TASK_CREATE, list->empty_error.info};
      drop_output_class(list, 0, cur);
      cur = list->empty_error;
    }
  }
  for (uint8_t c = 1; c <= kMcTaskClassLast; ++c) {
    if ((mask & (1u << c)) == 0) continue;
    if (install_mc_taskclass_function(list, c, &cur) == 0) {
      list->mc_task_recs[c - 1].net_list = list;
    } else {
      drop_output_class(list, c, cur);
    }
    cur = list->empty_error;
  }
}

// The simulation module: its interfaces, its start, and the identity of
// every simulated drive.
void start_simulation(NcList* list, NcErrRecord& cur) {
  KpdNcCfg& cfg = list->sim_cfg;
  if (cfg.node_count == 0) return;
  cur = list->empty_error;
  cfg.task_class = list->man_class;
  cfg.cycle_time_us = list->tc_times[0].cycle_time_us;
  cfg.tolerance_us = list->man_max_cycle_us;
  cfg.sys_time = &list->sys_time_us;
  NcModProperties sim{};
  if (get_ncmod_properties_by_name(&list->oz, "moviqsim", &sim) == 0 && cfg.ifs != nullptr) {
    SimNodeBuffers* block = sim_node_buffers(&cfg);
    for (uint16_t i = 0; i < cfg.if_count; ++i) {
      SIM_IF_Init(list, block, static_cast<uint8_t>(i), &cfg, &cfg.ifs[i]);
    }
  } else {
    ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, "SIM object 'moviqsim' does not exist");
    cur.error = ncERR_SIM_MODULE_MISSING;
  }
  if (cur.error == 0) cur.error = KPD_CallStartFunction(list, &cfg, "MOVIQSIM");
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (virtual_if(m) != ncVIRTUAL_IF_SIM) continue;
    if (cur.error == 0) {
      KPD_Node_InitNcSysModDat(m, &m->startup.init_err_rec, sim.version, ncVANTOR_ID_SIMULATED,
                               sim.handle);
    } else {
      take_global_error(m, cur);
    }
  }
  cur = list->empty_error;
}

// Start of section `section` of the OS module `name`, 0 when it has none.
uintptr_t section_start(const char* name, uint32_t section) {
  void* address = nullptr;
  uint32_t length = 0;
  if (MO_read(name, section, &address, &length) != 0) return 0;
  return reinterpret_cast<uintptr_t>(address);
}

// The code of the two drive-over-I/O modules: the starts of their
// sections 1 and 2, which bracket the loaded code.
struct KpdCode {
  uintptr_t kpd1 = 0;
  uintptr_t kpd1_end = 0;
  uintptr_t kpd2 = 0;
  uintptr_t kpd2_end = 0;
  bool both() const { return kpd1 != 0 && kpd2 != 0; }
};

KpdStartFct relocate(KpdStartFct start, uintptr_t from, uintptr_t to) {
  if (start == nullptr) return nullptr;
  return reinterpret_cast<KpdStartFct>(reinterpret_cast<uintptr_t>(start) - from + to);
}

// Both copies register their start function in the first record, so the
// one there may be the copy's: it is moved into "moviqkpd"; the second
// record gets the same function moved into "moviqkpd2".
void relocate_start_functions(NcList* list, const KpdCode& code) {
  KpdNcCfg& first = list->kpd_cfg[0];
  const auto at = reinterpret_cast<uintptr_t>(first.start);
  if (code.both() && at > code.kpd2 && at < code.kpd2_end) {
    first.start = relocate(first.start, code.kpd2, code.kpd1);
  }
  if (list->kpd_cfg[1].node_count != 0) {
    list->kpd_cfg[1].start = code.both() ? relocate(first.start, code.kpd1, code.kpd2) : nullptr;
  }
}

bool has_kpd_nodes(const NcList* list, const KpdNcCfg& cfg) {
  for (const NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (kpd_node_of(list, &cfg, m)) return true;
  }
  return false;
}

// One drive-over-I/O record: the extra task when its class has one, the
// class's times, the interfaces and the start of its copy of the drive
// module, and the identity of every module of the record; without the
// drive module, or when a step fails, each of them takes the error. The
// first record runs in the manager's class with "moviqkpd"; the second,
// in the other class, with "moviqkpd2" beside it, or with "moviqkpd" when
// it is the only one.
void start_kpd_record(NcList* list, uint8_t index, NcErrRecord& cur) {
  KpdNcCfg& cfg = list->kpd_cfg[index];
  if (!has_kpd_nodes(list, cfg)) return;
  const bool copy = index == 1 && has_kpd_nodes(list, list->kpd_cfg[0]);
  const char* module = copy ? "moviqkpd2" : "moviqkpd";
  cur = list->empty_error;
  if (index == 1 && copy == false) cfg.start = list->kpd_cfg[0].start;
  KpdExtraTask& extra = *kpd_extra_task(list);
  if (list->kpd_class_other != 0 && cfg.task_class == list->kpd_class_other) {
    extra_KPD_task_install(list);
    cur = extra.error;
  }
  uint32_t cycle_us = 0;
  uint32_t tolerance_us = 0;
  if (cur.error == 0) cur.error = nc_get_taskclass_info(cfg.task_class, &cycle_us, &tolerance_us);
  NcModProperties kpd{};
  if (cur.error == 0) {
    cfg.cycle_time_us = cycle_us;
    cfg.tolerance_us = tolerance_us;
    if (get_ncmod_properties_by_name(&list->oz, module, &kpd) != 0) {
      if (copy) {
        ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, "Library moviqkpd2 does not exist");
        cur.error = ncERR_KPD_START;
      } else {
        ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, "KPD object 'moviqkpd' does not exist");
        cur.error = ncERR_KPD_MODULE_MISSING;
      }
    } else {
      const KpdNodeBlock block = kpd_node_block(list);
      const uint16_t first = index == 0 ? 0 : list->kpd_cfg[0].if_count;
      for (uint16_t i = 0; i < cfg.if_count; ++i) {
        KPD_IF_Init(list, block, static_cast<uint8_t>(first + i), &cfg, &cfg.ifs[i]);
      }
      cur.error = KPD_CallStartFunction(list, &cfg, copy ? "MOVIQKPD2" : "MOVIQKPD");
    }
  }
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!kpd_node_of(list, &cfg, m)) continue;
    if (cur.error == 0) {
      KPD_Node_InitNcSysModDat(m, &m->startup.init_err_rec, kpd.version, ncVANTOR_ID_KPD,
                               kpd.handle);
    } else {
      take_global_error(m, cur);
    }
  }
  cur = list->empty_error;
}

void start_kpd(NcList* list, NcErrRecord& cur) {
  KpdCode code;
  code.kpd1 = section_start("moviqkpd", 1);
  code.kpd1_end = section_start("moviqkpd", 2);
  code.kpd2 = section_start("moviqkpd2", 1);
  code.kpd2_end = section_start("moviqkpd2", 2);
  if (has_kpd_nodes(list, list->kpd_cfg[0])) relocate_start_functions(list, code);
  start_kpd_record(list, 0, cur);
  start_kpd_record(list, 1, cur);
}

// What the network needs, once after start-up.
void global_setup(NcList* list) {
  NcErrRecord cur = list->empty_error;
  KPD_NcCfg_SpecialPar_Info(list);
  start_interfaces(list, cur);
  install_tasks(list, cur);
  start_kpd(list, cur);
  start_simulation(list, cur);
}

// The first boot-state read, repeated every 5 s while drives are
// waited for and none has answered.
void read_boot_states(NcList* list) {
  set_global_phase(list, ncNET_PHASE_BOOT);
  for (;;) {
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      NcModStartup& s = m->startup;
      if (s.init_excluded == 0) set_net_phase(m, ncNET_PHASE_BOOT);
      if (s.boot_retry != 0) {
        s.boot_retry = 0;
        s.init_err_rec = m->empty_error;
      }
    }
    ReadBootStateAllNcMod(list, ncBOOT_TIMEOUT_TICKS, ncBOOT_READ_ALL);
    if (list->wait_for_drives == 0 || list->startup.boot_answer_any != 0) return;
    nc_wait_ticks(kBootReadPauseTicks);
  }
}

// Every drive into its boot loader.
void sw_reset(NcList* list) {
  if ((list->man_ctrl & kManCtrlNoReset) != 0) return;
  if ((list->man_ctrl & kManCtrlResetAgain) != 0) {
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (!module_left_out(m) && m->boot_state == ncBOOT_STATE_LOADER) {
        m->boot_state = ncBOOT_STATE_RESET_AGAIN;
      }
    }
  }
  ChangeBootStateAllNcMod(list, ncBOOT_STATE_LOADER, kAllDrives, kSkipInTarget);
  if (list->startup.boot_change_any != 0) {
    ReadBootStateAllNcMod(list, ncBOOT_TIMEOUT_TICKS, ncBOOT_READ_ASKED);
    ReadBootStateAllNcMod(list, ncBOOT_TIMEOUT_TICKS, ncBOOT_READ_NOT_ASKED);
  }
}

// The modules that failed so far leave the run in net phase 0.
void drop_failed_modules(NcList* list) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->keep_operational != 0 || !module_left_out(m)) continue;
    if (!excluded_by_action(m)) set_net_phase(m, ncNET_PHASE_DOWN);
    if (m->startup.init_err_rec.error != 0) m->boot_state = ncBOOT_STATE_NONE;
  }
}

// The drives' operating systems and their fit to the manager.
void check_operating_systems(NcList* list) {
  // A drive that failed a transfer drops out; the transfer has entered its
  // error.
  const struct {
    const char* name;
    uint8_t kind;
  } modules[] = {{"moviqbsl", ncSYSMOD_KIND_BSL}, {"moviqsys", ncSYSMOD_KIND_NC_SYS}};
  for (const auto& os : modules) {
    transfer_ncsysmod(list, os.name, os.kind);
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      if (module_left_out(m) || ncsys_transfer(m).error.error == 0) continue;
      m->startup.init_err_rec = {0, ncERR_ALREADY_ENTERED, 0};
    }
  }
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (module_left_out(m)) continue;
    NcErrRecord* e = &m->startup.init_err_rec;
    if (ncsys_error(list, m, e) == 0 && plk_PDO_Mapping_defined_ok(m, e) != 0) {
      m->ni_step_reached = ncNIS_OS_START;
    }
  }
}

// The drives' operating systems start.
void start_operating_systems(NcList* list) {
  set_global_phase(list, ncNET_PHASE_OS_START);
  ChangeBootStateAllNcMod(list, ncBOOT_STATE_OPERATING, kAllDrives, kSkipInTarget);
  if (list->startup.boot_change_any != 0) {
    ReadBootStateAllNcMod(list, ncBOOT_TIMEOUT_TICKS, ncBOOT_READ_ALL);
  }
  TestBootStateAllNcMod(list, ncBOOT_STATE_OPERATING);
  WaitForState_AllNcMod(list, WaitPlkCycCommEnable, 0);
  WaitNcSysParEnableAllNcMod(list);
}

// Enters the whole network and every module still in the run into
// `phase` at NetworkInit step `step`; `each` then works on the module.
template <typename Each>
void enter_stage(NcList* list, uint8_t phase, uint16_t step, Each each) {
  set_global_phase(list, phase);
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (module_left_out(m)) continue;
    m->ni_step_reached = step;
    set_net_phase(m, phase);
    each(m);
  }
}

// Cyclic operation, the manager's defaults and synchronisation.
void start_cyclic_operation(NcList* list) {
  enter_stage(list, ncNET_PHASE_CYCLIC_START, ncNIS_CYCLIC, [](NcModRecord* m) {
    if (NetworkInit_InitCyclicPlkOperation(m, &m->startup.init_err_rec) == 0) {
      NetworkInit_InitNcManDefaultValues(m);
      m->ni_step_reached = ncNIS_SYNC;
    }
  });
  WaitDriveSynchronAllNcMod(list);
  BootCycPar_InitVantorDefaultValues_AllNcMod(list);
}

// Data blocks and drive-parameter tables.
void transfer_parameters(NcList* list) {
  enter_stage(list, ncNET_PHASE_PAR_TRANSFER, ncNIS_PARAMETERS, [list](NcModRecord* m) {
    transfer_dbl_mod_dat(list, m, &m->startup.init_err_rec);
  });
  VtrParInit_transfer_par_AllNcMod(list);
  WaitNcSysParEnableAllNcMod(list);
}

// Hardware information.
void collect_hw_info(NcList* list) {
  enter_stage(list, ncNET_PHASE_AFTER_TRANSFER, ncNIS_HW_INFO, [](NcModRecord*) {});
  VtrHwInfo_AllNcMod(list);
}

// The final phase of every module.
void final_phases(NcList* list) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->keep_operational != 0) continue;
    const NcModStartup& s = m->startup;
    if (!module_left_out(m)) {
      m->ni_step_reached = ncNIS_OPERATIONAL;
      set_net_phase(m, ncNET_PHASE_OPERATIONAL);
    } else if (s.init_excluded != 0 && !excluded_by_action(m)) {
      set_net_phase(m, ncNET_PHASE_DOWN);
      m->boot_state = ncBOOT_STATE_NONE;
    }
  }
}

// The modules that failed in this run hand their working record to the
// manager's check after the basis initialisation, which enters it into the
// module's objects and traces the abort; the module is down from here on.
void hand_over_errors(NcList* list) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    NcModStartup& s = m->startup;
    if (m->keep_operational != 0 || s.init_err_rec.error == 0) continue;
    if (m->net_phase != ncNET_PHASE_DOWN) set_net_phase(m, ncNET_PHASE_DOWN);
    m->basis_init_error = s.init_err_rec;
    s.init_err_rec = m->empty_error;
  }
}

// The run after the identity traces (see BasisInitExecute).
void execute_steps(NcList* list, uint32_t mode) {
  if (list->man_error != 0) return;
  if (mode == kModeFirst) global_setup(list);
  if (mode == kModeAll) list->ncsys_check = 0;
  // A module switched off by the NC action takes no part.
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (excluded_by_action(m)) m->startup.init_excluded = 1;
  }
  nc_net_GetPlActionIdentAllNcMod(list);
  nc_net_AcycOpenAllNcMod(list);
  read_boot_states(list);
  SetNetInitReachedStepAllNcMod(list, ncNIS_RESET);
  TestVantorResetAfterNcSysDL_AllNcMod(list);
  sw_reset(list);
  // The module data: POWERLINK drives that can take it are read over the
  // cyclic channel side by side, the others over the acyclic channel (pass
  // 0); pass 1 reads what the cyclic read left over.
  BootCycPar_GetNcSysModDat_Enable_AllNcMod(list);
  GetNcSysModDat_Acyclic_AllNcMod(list, 0);
  BootCycPar_GetNcSysModDat_AllNcMod(list);
  GetNcSysModDat_Acyclic_AllNcMod(list, 1);
  drop_failed_modules(list);
  if (list->ncsys_check == 0) return;
  check_operating_systems(list);
  start_operating_systems(list);
  start_cyclic_operation(list);
  transfer_parameters(list);
  collect_hw_info(list);
  final_phases(list);
}

}  // namespace

void nwc_init_tc1_output_synchron(NcList* list) {
  if (list == nullptr || list->oz.siosGetTickUsec == nullptr) return;
  uint32_t cycle = 0;
  if (GetTaskclassCycleTime(1, &cycle) != 0 || cycle == 0) return;
  const uint32_t tick = list->oz.siosGetTickUsec();
  uint32_t displacement = 0;
  if (list->oz.TcInfoGetCycleOutputReleaseDisplacement != nullptr) {
    if (list->oz.TcNo2Name == nullptr || list->oz.TcGetHandle == nullptr) return;
    char name[32] = {};
    if (list->oz.TcNo2Name(1, name) == nullptr) return;
    const uint32_t handle = list->oz.TcGetHandle(name);
    if (handle == 0) return;
    displacement = list->oz.TcInfoGetCycleOutputReleaseDisplacement(handle);
  } else if (list->oz.OZRegDirectGetLong == nullptr ||
             list->oz.OZRegDirectGetLong("CYCLICSYSTEM/TASKCLASSES/TC#1/OutputDisplacement",
                                         &displacement) != 0) {
    return;
  }
  // A displacement beyond the cycle releases the outputs at the cycle's start.
  const uint32_t release = displacement < cycle ? cycle - displacement : 0;
  list->tc1_output_synchron = tick >= release ? 1 : 0;
  trace_global_4b(list, kTraceTc1Displacement, displacement);
  write_info_net_trace_pardat1B(&list->global_module, ntKIND_GLOBAL, 0, 0, kTraceTc1Synchron,
                                list->tc1_output_synchron);
}

void BasisInitExecute(NcList* list, uint32_t mode) {
  if (list == nullptr) return;
  if (mode == kModeFirst) {
    trace_manager_identity(list);
    if ((list->sios_mode[0] & 1) != 0 && list->man_class == 1) nwc_init_tc1_output_synchron(list);
  }
  execute_steps(list, mode);
  hand_over_errors(list);
}

void BasisInitEpilogue(NcList* list, uint32_t mode) {
  if (list == nullptr) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!excluded_by_action(m)) continue;
    m->startup.init_excluded = 0;
    m->netinit_excluded = 0;
    set_net_phase(m, ncNET_PHASE_DOWN);
    m->acyc.lock = 0;
  }
  if (mode == kModeFirst) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->prologue_state != ncPROLOGUE_OUT) {
      if (m->keep_operational != 0) {
        m->keep_operational = 0;
        m->startup.init_excluded = 0;
        set_net_phase(m, ncNET_PHASE_OPERATIONAL);
      }
      m->ni_step = 0;
      m->ni_restart = 0;
      m->ni_wait = 5u * m->cycles_100ms;
    }
  }
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    m->prologue_state = ncPROLOGUE_IDLE;
  }
}

uint8_t BasisInitPrologue(NcModRecord* module, uint8_t target_state) {
  if (module == nullptr) return 0;
  NcModStartup& s = module->startup;
  switch (module->prologue_state) {
    case ncPROLOGUE_OUT:
      return 0;
    case ncPROLOGUE_TAKES_PART:
      return module->ni_step == kCycNetInitStopped ? 0 : 1;
    default:
      break;
  }
  if (s.init_error != 0) {
    module->prologue_state = ncPROLOGUE_OUT;
    return 0;
  }
  module->was_operational = s.operational;
  if (target_state == kTargetKeepOperational && module->was_operational != 0 &&
      s.init_excluded == 0) {
    s.init_excluded = 1;
    module->keep_operational = 1;
  } else if (s.init_excluded != 0 && module->keep_operational == 0) {
    module->prologue_state = ncPROLOGUE_OUT;
    return 0;
  }
  s.init_err_rec = module->empty_error;
  module->prologue_state = ncPROLOGUE_TAKES_PART;
  module->ni_step = kCycNetInitStop;
  // Net phase 1 lets the cyclic network-init function stop the commands.
  set_net_phase(module, ncNET_PHASE_CONFIGURED);
  NetworkInit_ResetUserStatusNcMod(module);
  return 1;
}

}  // namespace man
