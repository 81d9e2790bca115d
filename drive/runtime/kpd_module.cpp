// What the frames of both drive-module builds share: registration with the
// motion manager, the module-wide state, the memory of the records, the
// start's common steps and the node look-up. Each build's start, axis
// creation and cycle are its own (sim_module.cpp here, kpd/ for the
// drive-over-I/O build).
#include "drive/runtime/kpd_module.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "drive/runtime/comm_cycle.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/vtr_malloc.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/pv.h"

namespace drv {

DrvAxisRecord* glax = nullptr;
DrvAxisRecord* glob_ax = nullptr;
KpdNodeCom* glob_kpd_ptr = nullptr;

KpdNcCfg* pKPD_NcCfg = nullptr;
KpdIfCfg kpd_if_cfg{};
KpdLoggerFct logger_wr_fct = &ER_write_string;
uint32_t tc_cycle_time_us = 0;
float tc_cycle_time = 0.0f;
float inv_tc_cycle_time = 0.0f;
uint32_t sys_time = 0;
uint32_t pctrl_sys_time = 0;
uint32_t network_sys_time = 0;
uint8_t kpd_cycle_active = 0;
int32_t low_prior_sw0_cycle = 0;
int32_t low_prior_sw0_max_cycle = 0;
uint8_t cycle_time_error = 0;
RTK_IDENT backtaskIdent = 0;

void kpd_write_log(uint32_t info, uint8_t severity, const char* text) {
  logger_wr_fct(kKpdLogEvent, info, severity, 0, text);
}

namespace {

// The configuration look-up logs before a logger is known.
constexpr uint16_t kEventError = 10560;
constexpr uint8_t kSeverityError = kKpdLogError;
constexpr uint8_t kSeverityWarning = kKpdLogWarning;

// ncalloc's answer while there is no motion configuration.
constexpr uint16_t kNoMotionConfig = 10690;
// The manager's services: interface 0x8000, node 0xFFFF.
constexpr uint16_t kManagerInterface = 0x8000;
constexpr uint16_t kManagerNode = 0xFFFF;

// Error answers of the node look-up.
constexpr uint16_t kErrNoAxis = 1013;

// Zeroed memory (0x8000) from the OS's ordinary pool.
constexpr uint32_t kGlobMemoryFlags = 0x8003;

// Heap: a base and a share per node.
constexpr uint64_t kHeapBase = 25600;
constexpr uint64_t kHeapPerNode = 10240;

using QmxGetKpdCfgPtr = uint16_t (*)(uint16_t identifier, uint16_t index, uint32_t* record);
using NcAllocFct = uint16_t (*)(uint16_t interface_code, uint16_t node, uint16_t type,
                                uint16_t index, uint32_t* result);

// The record the init entry registered the start function in.
KpdNcCfg* registered_cfg = nullptr;

uint32_t no_time_stamp() { return 0; }

}  // namespace

KpdNcCfg* kpdCfgPtr(uint16_t identifier, uint16_t phase) {
  void* function = nullptr;
  uint32_t record = 0;
  uint16_t status = 0;
  const char* failure = nullptr;
  if (SystemGotSearch("qmxGetKpdCfgPtr", &function) == 0 && function != nullptr) {
    status = reinterpret_cast<QmxGetKpdCfgPtr>(function)(identifier, phase, &record);
    failure = ": Error when accessing VtrDrv NcConfig";
  } else if (SystemGotSearch("ncalloc", &function) == 0 && function != nullptr) {
    status = reinterpret_cast<NcAllocFct>(function)(kManagerInterface, kManagerNode, identifier,
                                                    phase, &record);
    failure = ": Error when accessing MOVIQMAN NcConfig";
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "%s%s", kLogPrefix,
                  ": NcConfig access function not available");
    ER_write_string(kEventError, 0, kSeverityWarning, 0, text);
    return nullptr;
  }
  if (status == 0) return reinterpret_cast<KpdNcCfg*>(static_cast<uintptr_t>(record));
  if (status != kNoMotionConfig) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%s", kLogPrefix, failure);
    ER_write_string(kEventError, status, kSeverityWarning, 0, text);
  }
  return nullptr;
}

uint16_t kpd_alloc_glob_memory(void** out, uint32_t size) {
  const uint16_t status = RtkAllocateMemory(size, kGlobMemoryFlags, out);
  if (status != 0) {
    kpd_write_log(status, kSeverityError, "Error RtkAllocateMemory");
    *out = nullptr;
  }
  return status;
}

uint16_t kpd_alloc_glob_array(void** out, uint32_t count, uint32_t size) {
  const uint64_t bytes = uint64_t{count} * size;
  if (bytes > UINT32_MAX) {
    *out = nullptr;
    kpd_write_log(RTK_ERR_NO_MEMORY, kSeverityError, "Error RtkAllocateMemory");
    return RTK_ERR_NO_MEMORY;
  }
  return kpd_alloc_glob_memory(out, static_cast<uint32_t>(bytes));
}

uint16_t kpd_init_if_nodes(KpdIfRec* if_rec, KpdNodeFinish finish) {
  const uint16_t count = if_rec->node_count;
  if_rec->nodes = nullptr;
  if (count == 0) return 0;
  const KpdNodeDesc* descs = if_rec->desc->nodes;
  if (descs == nullptr) return RTK_ERR_PARAM;  // nodes without descriptors
  KpdNodeCom* nodes = nullptr;
  DrvAxisRecord* axes = nullptr;
  uint16_t status = kpd_alloc_records(&nodes, count);
  if (status != 0) return status;
  status = kpd_alloc_records(&axes, count);
  if (status != 0) return status;
  glob_ax = axes;
  if_rec->nodes = nodes;
  for (uint32_t i = 0; i < count; ++i) {
    KpdNodeCom& com = nodes[i];
    const KpdNodeDesc& desc = descs[i];
    glax = &axes[i];
    com.axis = glax;
    com.if_rec = if_rec;
    glob_kpd_ptr = &com;
    const uint16_t node = desc.node_number;
    if (node < kNodeMapSize && i < kNodeMapAxes) {
      if_rec->node_map[node] = static_cast<uint8_t>(i + 1);
    }
    com.node_number = node;
    kpd_init_com(&com, &desc);
    for (uint32_t k = 0; k < kIfCount; ++k) {
      com.if_records[k] = nullptr;
      com.if_hooks[k] = &drv_empty_arg_fct;
    }
    status = finish(&com, &desc);
    if (status != 0) return status;
  }
  return 0;
}

uint16_t kpd_start_records(KpdNcCfg* cfg) {
  pKPD_NcCfg = cfg;
  if (cfg == nullptr) return kpdSTART_NO_RECORD;
  const uint16_t if_count = cfg->if_count;
  logger_wr_fct = cfg->logger != nullptr ? cfg->logger : &ER_write_string;
  if (if_count != 0 && cfg->ifs == nullptr)
    return kpdSTART_NO_RECORD;  // interfaces without descriptors
  // Every axis initialiser may read and write ParIDs.
  if (init_parid_tab() != 0) return kpdSTART_NO_MEMORY;

  KpdIfRec* ifs = nullptr;
  if (if_count != 0 && kpd_alloc_records(&ifs, if_count) != 0) return kpdSTART_NO_MEMORY;
  kpd_if_cfg.if_count = if_count;
  kpd_if_cfg.ifs = ifs;
  uint64_t total_nodes = 0;
  for (uint16_t i = 0; i < if_count; ++i) {
    ifs[i].desc = &cfg->ifs[i];
    ifs[i].node_count = ifs[i].desc->node_count;
    total_nodes += ifs[i].node_count;
  }

  const uint64_t heap_size = kHeapBase + kHeapPerNode * total_nodes;
  if (init_vtr_malloc(static_cast<uint32_t>(heap_size < UINT32_MAX ? heap_size : UINT32_MAX)) !=
      0) {
    kpd_write_log(1, kSeverityError, "Error init AllocateMemory");
    return kpdSTART_NO_MEMORY;
  }
  return kpdSTART_OK;
}

uint16_t kpd_start_time(KpdNcCfg* cfg) {
  tc_cycle_time_us = cfg->cycle_time_us;
  tc_cycle_time = static_cast<float>(tc_cycle_time_us) / 1000000.0f;
  if (tc_cycle_time_us != 0) inv_tc_cycle_time = 1.0f / tc_cycle_time;

  if (cfg->sys_time == nullptr) return kpdSTART_NO_SYS_TIME;
  kpd_if_cfg.sys_time = cfg->sys_time;
  sys_time = *cfg->sys_time;
  pctrl_sys_time = sys_time;

  void* time_stamp = nullptr;
  kpd_if_cfg.time_stamp =
      sysSymFindByName("_siosGetTimeStamp", &time_stamp) == 0 && time_stamp != nullptr
          ? reinterpret_cast<TimeStampFct>(time_stamp)
          : &no_time_stamp;
  return kpdSTART_OK;
}

void kpd_cycle_time_check(uint32_t t0) {
  low_prior_sw0_cycle = static_cast<int32_t>(kpd_if_cfg.time_stamp() - t0);
  if (low_prior_sw0_cycle > low_prior_sw0_max_cycle) low_prior_sw0_max_cycle = low_prior_sw0_cycle;
  if (int64_t{low_prior_sw0_max_cycle} > int64_t{tc_cycle_time_us} && cycle_time_error == 0) {
    cycle_time_error = 1;
    kpd_write_log(static_cast<uint32_t>(low_prior_sw0_max_cycle), kSeverityWarning,
              "Maximum cycle time exceeded - CPU load too high");
  }
}

uint8_t station_to_axis_number(uint16_t node) {
  if (node >= kNodeMapSize) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return 0;
  }
  const KpdIfRec* rec = glob_kpd_ptr != nullptr ? glob_kpd_ptr->if_rec : nullptr;
  const uint8_t entry = rec != nullptr ? rec->node_map[node] : 0;
  if (entry == 0 || entry > rec->node_count) {
    const uint32_t info = node;
    pmod_write_error_resp(kErrNoAxis, &info);
    return 0;
  }
  return entry;
}

uint8_t channel_to_axis_number(uint16_t channel_type) {
  const uint32_t base = channel_type == 1 ? 0 : channel_type == 2 ? 256 : 512;
  const KpdIfRec* rec = glob_kpd_ptr != nullptr ? glob_kpd_ptr->if_rec : nullptr;
  const uint32_t index = base + (glob_kpd_ptr != nullptr ? (glob_kpd_ptr->node_number & 0xFFu) : 0);
  const uint8_t entry = rec != nullptr && index < kNodeMapSize ? rec->node_map[index] : 0;
  if (entry == 0 || entry > rec->node_count) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return 0;
  }
  return entry;
}

void write_log_kpd_init_pv_error(const char* data, const char* name, uint16_t status,
                                 uint16_t node) {
  kpd_write_log(node, kSeverityError, "NodeNr of Axis NC Object");
  kpd_write_log(0, kSeverityError, name != nullptr ? name : "");
  if (status == PV_ERR_NOT_FOUND) kpd_write_log(0, kSeverityError, "PV not found");
  kpd_write_log(status, kSeverityError, data != nullptr ? data : "");
}

}  // namespace drv

extern "C" uint32_t MOVIQKPD_init(uint32_t phase) {
  if (phase != 1) return 0;
  KpdNcCfg* cfg = drv::kpdCfgPtr(drv::kCfgIdentifier, static_cast<uint16_t>(phase));
  if (cfg == nullptr) return 0;
  cfg->mark = kpdCFG_MARK;
  cfg->start = &drv::ncKpdStart;
  drv::registered_cfg = cfg;
  return 0;
}

extern "C" uint32_t MOVIQKPD_exit(uint32_t) {
  // The manager calls a slot only while it is set: clear them first.
  for (KpdNcCfg* cfg : {drv::registered_cfg, drv::pKPD_NcCfg}) {
    if (cfg == nullptr) continue;
    cfg->start = nullptr;
    cfg->cyclic = nullptr;
  }
  drv::registered_cfg = nullptr;
  drv::pKPD_NcCfg = nullptr;
  if (drv::backtaskIdent != 0) {
    RtkDeleteTask(drv::backtaskIdent);
    drv::backtaskIdent = 0;
  }
  return 0;
}
