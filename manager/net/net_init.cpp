// The network initialisation of one module (see net_init.h).
#include "net_init.h"

#include "boot_cyc_par.h"
#include "boot_state.h"
#include "drive_hw_info.h"
#include "drive_ident.h"
#include "drive_init_state.h"
#include "drive_par_tables.h"
#include "mc_taskclass.h"
#include "moviq/nc_constants.h"
#include "nc_dbl_module.h"
#include "ncsys_transfer.h"
#include "net_if.h"
#include "net_phase.h"
#include "net_trace.h"

namespace man {

namespace {

constexpr uint32_t kManCtrlResetAgain = 0x4;  // NcManCtrl: reset drives already in 16 again
constexpr uint8_t kSkipInTarget = 1;
constexpr uint16_t kDefaultPercent = 10000;  // 100.00 %
constexpr uint32_t kNoStatus = 0xFFFFFFFF;
constexpr uint8_t kFrameSendPositions = 52;  // from-drive frame: 24 bytes of send positions
constexpr uint8_t kFrameSendPositionsLength = 24;
constexpr uint8_t kFrameMonitors = 16;  // from-drive frame: 16 bytes of monitor values
constexpr uint8_t kFrameMonitorsLength = 16;

bool is_start_step(uint32_t step) {
  switch (step) {
    case ncNIS_BOOT_READ: case ncNIS_RESET: case ncNIS_IDENT: case ncNIS_OS_CHECK:
    case ncNIS_OS_START: case ncNIS_CYCLIC: case ncNIS_SYNC: case ncNIS_PARAMETERS:
    case ncNIS_HW_INFO: case ncNIS_OPERATIONAL:
      return true;
    default:
      return false;
  }
}

// Step 900: a drive that ran before is only checked again.
uint16_t recheck(NcModRecord* m, NcErrRecord* e) {
  WaitForState_NcMod(m, WaitPlkCycCommEnable, 0);
  WaitDriveSynchron(m, nc_ticks_now());
  if (WaitNcSysParEnable(m, e, nc_ticks_now()) != 0) return 1;
  if (BootCycPar_ReadParTestCycComm(m, e) != 0) return 1;
  VtrHwInfo_NcMod(m);
  set_net_phase(m, ncNET_PHASE_OPERATIONAL);
  return 0;
}

// Step 200 of a POWERLINK module: what the drive is and holds.
uint16_t identify_plk_drive(NcModRecord* m, NcErrRecord* e) {
  NcModIdent& id = drive_init(m).ident;
  if (read_vantor_ident_data(m, 0) != 0) {
    if (abort_drv_block_access(m, e) != 0) return 1;
    if (read_drv_sysmod_dat(m, ncPAR_MOD_BSL, &id.bsl, e) != 0) {
      id.bsl.error = *e;
      return 1;
    }
    if (read_drv_sysmod_dat(m, ncPAR_MOD_NC_SYS, &id.nc_sys, e) != 0) {
      id.nc_sys.error = *e;
      return 1;
    }
  }
  return init_ncmod_max_channel(m, e);
}

uint8_t node_task_class(const NcModRecord* m) {
  return virtual_if(m) == ncVIRTUAL_IF_SIM ? m->sim_class : m->nc_list->kpd_cfg[0].task_class;
}

uint32_t virtual_cycle_time(const NcModRecord* m) {
  const NcList* list = m->nc_list;
  return virtual_if(m) == ncVIRTUAL_IF_SIM ? list->sim_cfg.cycle_time_us
                                           : list->kpd_cfg[0].cycle_time_us;
}

// The four cyclic-data descriptors of a channel with extended cyclic data.
void set_cyc_data_descs(NcModRecord* m, uint8_t c, uint8_t task_class) {
  NcCycDataDesc* d = drive_init(m).cyc_op.desc[c];
  NcChanFrames& f = m->frames[c];
  uint8_t* fr_drv = reinterpret_cast<uint8_t*>(&f.fr_drv);
  const struct {
    uint8_t* address;
    uint8_t length;
  } parts[ncCYC_DATA_DESCS] = {
      {f.cyc_ext, kpdCYC_DATA_EXT_TO_DRV},
      {f.cyc_ext + kpdCYC_DATA_EXT_TO_DRV, kpdCYC_DATA_EXT_FR_DRV},
      {fr_drv + kFrameSendPositions, kFrameSendPositionsLength},
      {fr_drv + kFrameMonitors, kFrameMonitorsLength},
  };
  for (uint32_t i = 0; i < ncCYC_DATA_DESCS; ++i) {
    d[i] = NcCycDataDesc{};
    d[i].valid = 1;
    d[i].address = parts[i].address;
    d[i].length = parts[i].length;
    d[i].task_class = task_class;
  }
}

// Tells the function-block library where channel c's cyclic user data and
// monitor data lie: the node's buffer of extended cyclic data when the
// channel has one, else the cyclic data in the node frames.
void publish_lib_cyc_cfg(NcModRecord* m, uint8_t c, uint8_t task_class) {
  NcModCycCfg& cfg = m->cyc_cfg[c];
  NcChanFrames& f = m->frames[c];
  const bool ext = m->channels[c].cyc_data_ext != 0 && f.cyc_ext != nullptr;
  cfg.to_drv_configured = 1;
  cfg.to_drv_error = 0;
  cfg.to_drv_data = ext ? f.cyc_ext : f.to_drv_cyc;
  cfg.to_drv_length = ext ? kpdCYC_DATA_EXT_TO_DRV : kpdCYC_DATA_IN_FRAME;
  cfg.fr_drv_configured = 1;
  cfg.fr_drv_error = 0;
  cfg.fr_drv_data = ext ? f.cyc_ext + kpdCYC_DATA_EXT_TO_DRV : f.fr_drv.cyc_data;
  cfg.fr_drv_length = ext ? kpdCYC_DATA_EXT_FR_DRV : kpdCYC_DATA_IN_FRAME;
  cfg.task_class = static_cast<int8_t>(task_class);
  cfg.monitor_served = task_class != 0 ? 1 : 0;
  cfg.monitor_data = reinterpret_cast<const uint8_t*>(&f.fr_drv) + kFrameMonitors;
  cfg.monitor_length = kFrameMonitorsLength;
  // The drive's send positions always travel in its from-drive frame.
  cfg.drv2drv_created = 1;
  cfg.drv2drv_length = kFrameSendPositionsLength;
  cfg.drv2drv_data = reinterpret_cast<const uint8_t*>(&f.fr_drv) + kFrameSendPositions;
}

// The same for a POWERLINK drive: the cyclic entries carry the node frames
// cyclic and monitor data to and from the images, in the class that the
// channel's PLCopen data run in; a part the mapping leaves out is not
// configured.
void publish_plk_cyc_cfg(NcModRecord* m) {
  const NcModNetIf& n = net_if(m);
  for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
    const NcChanImage& ch = n.chan[c];
    if (ch.enabled == 0) continue;
    NcModCycCfg& cfg = m->cyc_cfg[c];
    NcChanFrames& f = m->frames[c];
    const uint16_t to = ch.q[ncQ_CYC_DATA].length;
    const uint16_t fr = ch.i[ncI_CYC_DATA].length;
    const uint16_t mon = ch.i[ncI_MONITOR].length;
    cfg.to_drv_configured = to != 0 ? 1 : 0;
    cfg.to_drv_error = 0;
    cfg.to_drv_data = f.to_drv_cyc;
    cfg.to_drv_length = static_cast<uint8_t>(to < kpdCYC_DATA_IN_FRAME ? to : kpdCYC_DATA_IN_FRAME);
    cfg.fr_drv_configured = fr != 0 ? 1 : 0;
    cfg.fr_drv_error = 0;
    cfg.fr_drv_data = f.fr_drv.cyc_data;
    cfg.fr_drv_length = static_cast<uint8_t>(fr < kpdCYC_DATA_IN_FRAME ? fr : kpdCYC_DATA_IN_FRAME);
    cfg.task_class = static_cast<int8_t>(ch.plcopen_class);
    cfg.monitor_served = ch.plcopen_class != 0 ? 1 : 0;
    cfg.monitor_data = reinterpret_cast<const uint8_t*>(&f.fr_drv) + kFrameMonitors;
    cfg.monitor_length = static_cast<uint8_t>(mon < kFrameMonitorsLength ? mon : kFrameMonitorsLength);
    // The drive-to-drive entry exists once the mapping gives the channel's
    // send positions a length; without it address and length stay 0.
    const uint16_t send = send_positions_length(ch);
    const bool created = send != 0 && ch.handles[ncCE_DRV2DRV] != 0;
    cfg.drv2drv_created = created ? 1 : 0;
    cfg.drv2drv_length =
        created ? static_cast<uint8_t>(send < kFrameSendPositionsLength ? send : kFrameSendPositionsLength) : 0;
    cfg.drv2drv_data =
        created ? reinterpret_cast<const uint8_t*>(&f.fr_drv) + kFrameSendPositions : nullptr;
  }
}

// The channels of the module that take part in its cyclic operation.
uint8_t cyclic_channels(const NcModRecord* m) {
  return m->startup.max_channel < ncMOD_CHANNELS ? m->startup.max_channel
                                                 : static_cast<uint8_t>(ncMOD_CHANNELS);
}

// The timing of the module's cyclic operation as the library reads it.
void publish_lib_timing(NcModRecord* m, const NcModCycOperation& op) {
  m->lib_cycle_us = op.net_cycle_time_us;
  m->lib_cycle_multiple = op.multiplex;
  m->lib_timing_kind = 0;
}

}  // namespace

uint16_t NetworkInit_InitCyclicPlkOperation(NcModRecord* m, NcErrRecord* e) {
  NcModCycOperation& op = drive_init(m).cyc_op;
  if (virtual_if(m) == ncVIRTUAL_IF_PLK) {
    if (nc_net_CECreate_NcMod(m, e) != 0 || nc_net_properties_NcMod(m, e) != 0) return 1;
    publish_plk_cyc_cfg(m);
    op.net_cycle_time_us = m->cycle_time_us;
    op.multiplex = 1;
    publish_lib_timing(m, op);
    m->channels_cyclic = cyclic_channels(m);
    if (m->net_phase >= ncNET_PHASE_OS_START) {
      write_info_net_trace_pardat1B(m, ntKIND_NODE, 0, 0, ncTRACE_MULTIPLEXED, 0);
    }
    return 0;
  }
  op.multiplex = 1;
  op.own_output_task = 0;
  op.net_cycle_time_us = virtual_cycle_time(m);
  publish_lib_timing(m, op);
  if (m->net_phase < ncNET_PHASE_OS_START) return 0;
  const uint8_t channels = cyclic_channels(m);
  m->channels_cyclic = channels;
  if (virtual_if(m) == ncVIRTUAL_IF_SIM) {
    for (uint8_t c = 0; c < channels; ++c) {
      if (init_mc_taskclass_function(m, c, e) != 0) return 1;
    }
  }
  const uint8_t node_class = node_task_class(m);
  const uint8_t task_class = node_class != m->task_class ? node_class : 0;
  for (uint8_t c = 0; c < channels; ++c) {
    if (m->channels[c].cyc_data_ext != 0 && m->frames[c].cyc_ext != nullptr) {
      set_cyc_data_descs(m, c, task_class);
    }
    publish_lib_cyc_cfg(m, c, task_class);
  }
  return 0;
}

void NetworkInit_InitNcManDefaultValues(NcModRecord* m) {
  m->cyc_missed = 0;
  NcManCmdDefaults* d = drive_init(m).cmd_defaults;
  for (uint32_t k = 0; k < 2 * ncMOD_CHANNELS; ++k) {
    d[k].value[0] = kDefaultPercent;
    d[k].value[1] = kDefaultPercent;
    d[k].value[2] = 0;
    d[k].value[3] = 0;
    if (k < ncMOD_CHANNELS) d[k].flag = 1;
  }
  m->startup.last_status_word = kNoStatus;
  for (uint32_t c = 0; c < ncMOD_CHANNELS; ++c) m->status[c].previous = kNoStatus;
}

void SetNetInitReachedStepAllNcMod(NcList* list, uint16_t step) {
  if (list == nullptr) return;
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (!module_left_out(m)) m->ni_step_reached = step;
  }
}

uint16_t NetworkInit(NcList* list, NcModRecord* m, NcErrRecord* e, uint32_t start_step) {
  if (list == nullptr || m == nullptr || e == nullptr) return 1;
  if (start_step == ncNIS_RECHECK) return recheck(m, e);
  if (!is_start_step(start_step)) return 0;
  NcModStartup& s = m->startup;
  NcModIdent& id = drive_init(m).ident;
  const bool plk = virtual_if(m) == ncVIRTUAL_IF_PLK;
  auto reached = [&](uint16_t step) {
    if (start_step > step) return false;
    m->ni_step_reached = step;
    return true;
  };

  if (reached(ncNIS_BOOT_READ)) {
    m->boot_state = 0;
    if (ReadBootStateStepFunction(m, e) != 0) return 1;
  }
  if (reached(ncNIS_RESET)) {
    delete_vtr_hw_inf_nc_mod(m);
    // Only a POWERLINK drive can have been downloaded and burnt; simulated
    // and drive-over-I/O nodes do not know the burn status.
    if (plk && list->startup.sw_reset_after_dl == 0 &&
        TestVantorResetAfterNcSysDL_NcMod(m, e) != 0) {
      return 1;
    }
    if ((id.module_ctrl & ncMODCTRL_NO_RESET) != 0) {
      if (ReadBootStateStepFunction(m, e) != 0) return 1;
    } else {
      if ((list->man_ctrl & kManCtrlResetAgain) != 0 && m->boot_state == ncBOOT_STATE_LOADER) {
        m->boot_state = ncBOOT_STATE_RESET_AGAIN;
      }
      if (ChangeBootState(m, e, ncBOOT_STATE_LOADER, 0, kSkipInTarget) != 0) return 1;
    }
    list->ncsys_check = 1;
    set_net_phase(m, ncNET_PHASE_BOOT_OPERATING);
  }
  if (reached(ncNIS_IDENT)) {
    s.boot_state_at_init = m->boot_state;
    // A virtual node's module data were set by the start of its drive module.
    if (plk && identify_plk_drive(m, e) != 0) return 1;
  }
  if (reached(ncNIS_OS_CHECK)) {
    if (plk) {
      // A failed transfer has entered its error into the module's objects.
      ncsys_transfer_single(list, m);
      transfer_ncsysmod(list, "moviqbsl", ncSYSMOD_KIND_BSL);
      if (ncsys_transfer(m).error.error != 0) return 1;
      ncsys_transfer_single(list, m);
      transfer_ncsysmod(list, "moviqsys", ncSYSMOD_KIND_NC_SYS);
      if (ncsys_transfer(m).error.error != 0) return 1;
    }
    if (ncsys_error(list, m, e) != 0) return 1;
    if (plk_PDO_Mapping_defined_ok(m, e) == 0) return 1;
  }
  if (reached(ncNIS_OS_START)) {
    if (ChangeBootState(m, e, ncBOOT_STATE_OPERATING, 0, kSkipInTarget) != 0) return 1;
  }
  if (reached(ncNIS_CYCLIC)) {
    s.boot_state_at_init = m->boot_state;
    WaitForState_NcMod(m, WaitPlkCycCommEnable, 0);
    s.last_general_status = kNoStatus;
    if (WaitNcSysParEnable(m, e, nc_ticks_now()) != 0) return 1;
    set_net_phase(m, ncNET_PHASE_CYCLIC_START);
    if (NetworkInit_InitCyclicPlkOperation(m, e) != 0) return 1;
    NetworkInit_InitNcManDefaultValues(m);
  }
  if (reached(ncNIS_SYNC)) {
    WaitDriveSynchron(m, nc_ticks_now());
    BootCycPar_InitVantorDefaultValues_NcMod(m, e);
    if (e->error != 0) return 1;
  }
  if (reached(ncNIS_PARAMETERS)) {
    set_net_phase(m, ncNET_PHASE_PAR_TRANSFER);
    if (transfer_dbl_mod_dat(list, m, e) != 0) return 1;
    VtrParInit_transfer_par_NcMod(m);
    if (WaitNcSysParEnable(m, e, nc_ticks_now()) != 0) return 1;
  }
  if (reached(ncNIS_HW_INFO)) {
    set_net_phase(m, ncNET_PHASE_AFTER_TRANSFER);
    VtrHwInfo_NcMod(m);
  }
  m->ni_step_reached = ncNIS_OPERATIONAL;
  set_net_phase(m, ncNET_PHASE_OPERATIONAL);
  return 0;
}

}  // namespace man
