// The simulation build's start, axis creation and cycle, and its background
// task that runs slow per-axis work.
#include <cstdint>
#include <cstdio>

#include "drive/runtime/comm_cycle.h"
#include "drive/runtime/fb/io_eprom.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/lca_schedule.h"
#include "oz/rtk.h"

namespace drv {

namespace {

// The background task's name; a load that runs a drive on a POWERLINK
// node names it by its node number instead.
char back_task_name[16] = "VtrSimBack";
constexpr uint32_t kBackTaskPriority = 8;
constexpr uint32_t kBackTaskStack = 8192;
constexpr uint32_t kBackTaskPeriodUs = 100000;

// One pass of the background task: every axis's background hook, unless a
// cycle is running.
void background_pass() {
  if (kpd_cycle_active != 0) return;
  for (uint16_t i = 0; i < kpd_if_cfg.if_count; ++i) {
    KpdIfRec& rec = kpd_if_cfg.ifs[i];
    for (uint16_t n = 0; n < rec.node_count; ++n) {
      glob_ax = rec.nodes[0].axis;
      glob_kpd_ptr = &rec.nodes[n];
      glax = rec.nodes[n].axis;
      glax->background_hook();
    }
  }
}

void background_task(void*) {
  for (;;) {
    background_pass();
    RtkSleepTaskUsec(kBackTaskPeriodUs);
  }
}

uint16_t start_module(KpdNcCfg* cfg) {
  uint16_t result = kpd_start_records(cfg);
  if (result != kpdSTART_OK) return result;
  result = kpd_start_time(cfg);
  if (result != kpdSTART_OK) return result;

  for (uint16_t i = 0; i < kpd_if_cfg.if_count; ++i) {
    if (kpd_init_function(&kpd_if_cfg.ifs[i]) != 0) return kpdSTART_AXIS_INIT;
  }

  cfg->cyclic = &kpd_cyclic;

  RTK_IDENT ident = 0;
  const uint16_t status = RtkCreateTask(back_task_name, kBackTaskPriority, kBackTaskStack, 0, 0,
                                        &background_task, nullptr, &ident);
  if (status != 0) {
    kpd_write_log(status, kKpdLogError, "Background Task create error(status)");
  } else {
    backtaskIdent = ident;
  }
  return kpdSTART_OK;
}

}  // namespace

uint16_t kpd_init_function(KpdIfRec* if_rec) {
  return kpd_init_if_nodes(if_rec, [](KpdNodeCom*, const KpdNodeDesc*) -> uint16_t {
    init_axis_hooks();
    init_bsys();
    return 0;
  });
}

uint16_t ncKpdStart(KpdNcCfg* cfg) {
  eprom_set_node_hardware(nullptr);
  return start_module(cfg);
}

uint16_t ncKpdNodeStart(KpdNcCfg* cfg, const KpdNodeHardware* hardware) {
  const uint16_t node =
      cfg != nullptr && cfg->if_count != 0 && cfg->ifs != nullptr && cfg->ifs[0].nodes != nullptr
          ? cfg->ifs[0].nodes[0].node_number
          : 0;
  std::snprintf(back_task_name, sizeof back_task_name, "VtrNode%u", unsigned{node});
  // A power-stage model the firmware does not know: no axis can be set up.
  if (!eprom_set_node_hardware(hardware)) return kpdSTART_AXIS_INIT;
  return start_module(cfg);
}

void kpd_cyclic() {
  const uint32_t t0 = kpd_if_cfg.time_stamp();
  sys_time = *kpd_if_cfg.sys_time;
  pctrl_sys_time = sys_time;
  network_sys_time = sys_time;
  kpd_cycle_active = 1;
  // A background step that this cycle pre-empted goes on with its own axis.
  DrvAxisRecord* const saved_glax = glax;
  DrvAxisRecord* const saved_glob_ax = glob_ax;
  KpdNodeCom* const saved_kpd_ptr = glob_kpd_ptr;

  for (uint16_t i = 0; i < kpd_if_cfg.if_count; ++i) {
    KpdIfRec& rec = kpd_if_cfg.ifs[i];
    if (rec.node_count == 0) continue;
    glob_ax = rec.nodes[0].axis;
    for (uint16_t n = 0; n < rec.node_count; ++n) {
      KpdNodeCom& com = rec.nodes[n];
      glax = com.axis;
      glob_kpd_ptr = &com;
      kpd_com_cycle_start(&com);
      lca_interrupt_handler();
      kpd_com_cycle_end(&com);
    }
  }

  kpd_cycle_time_check(t0);

  glax = saved_glax;
  glob_ax = saved_glob_ax;
  glob_kpd_ptr = saved_kpd_ptr;
  kpd_cycle_active = 0;
}

}  // namespace drv

extern "C" uint16_t MOVIQKPD_node_start(KpdNcCfg* cfg, const drv::KpdNodeHardware* hardware) {
  return drv::ncKpdNodeStart(cfg, hardware);
}
