// Start-up and shutdown of the motion manager (see nc_man_init.h).
#include "nc_man_init.h"

#include <cstdio>
#include <cstring>

#include "anchor_element.h"
#include "dgx_motion.h"
#include "nc_parval.h"
#include "moviq/byte_access.h"
#include "nc_config.h"
#include "nc_err_rec.h"
#include "nc_errors.h"
#include "nc_etx_module.h"
#include "nc_hook.h"
#include "nc_idle_task.h"
#include "nc_initpar.h"
#include "nc_list.h"
#include "nc_module.h"
#include "nc_services.h"
#include "nc_vtr_par.h"
#include "nclink.h"
#include "net_pdo.h"
#include "cam_transfer_task.h"
#include "netcyc.h"
#include "net_phase.h"
#include "net_trace.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/memory.h"
#include "oz/modstore.h"
#include "oz/plk.h"
#include "oz/rtk.h"
#include "oz_binding.h"
#include "plk_binding.h"
#include "text_utils.h"

namespace man {

namespace {

constexpr const char* kManagerText = "MOVIQMAN";
constexpr uint32_t kOwnerInfo = 128;
constexpr uint16_t kSimulationMark = 3;
constexpr uint32_t kSystemMemory = 1;
constexpr uint32_t kIdleStack = 0x4000;
constexpr uint8_t kLinkClass = 3;
constexpr uint8_t kSilent = 0;
constexpr uint8_t kMcTaskCount = 8;

// Net-trace information entries of the start-up.
constexpr uint16_t kTraceSimulation = 110;
constexpr uint16_t kTraceStart = 0xFF95;
constexpr uint16_t kTraceNoVtrPar = 0xFF9A;
constexpr uint8_t kTraceGlobal = 2;

// plAction 26 asks for the POWERLINK time.
constexpr uint32_t kPlkTimeAction = 26;
constexpr uint32_t kPlkTimeBuffer = 40;
constexpr const char* kSysTimeChannel = "%ID.SYSTIME";

// Offsets in the extra drive-over-I/O task record (NcList byte 5136): the
// task record, then its system time, cycle time and tolerance.
constexpr uint32_t kKpdTaskCycle = 36;
constexpr uint32_t kKpdTaskMaxCycle = 40;

// The manager's critical sections in creation order, with their errors.
struct CritSectionSpec {
  const char* name;
  NcCritSectionIndex index;
  // `exists` becomes the manager error when a section of this name is already there, with info 0.
  // `create` is used when the creation fails, and then the RTK status goes along as the info.
  uint16_t exists;
  uint16_t create;
};
constexpr CritSectionSpec kCritSections[] = {
    {"MoviqCmdSema", ncCRIT_CMD_SEMA, 32502, 32503},
    {"MoviqNetTrCritS", ncCRIT_NET_TRACE, 32509, 32510},
    {"MoviqGlVarCritS", ncCRIT_GLVAR, 32513, 32514},
    {"MoviqNwcCritS", ncCRIT_NWC, 32515, 32516},
};

// Module globals: the NcList of this load, and the severity of the init
// entry's logger entry (a warning after "no axis configured").
NcList* g_nc_list = nullptr;
uint8_t g_init_abort_warning = 0;
// Keeps the data access's entries out of the network trace.
uint8_t g_data_trace_suppressed = 0;

uint8_t* anchor_block() { return *GetRpsAnchorAddress(0); }

void log(uint16_t event, uint32_t info, const char* text) {
  ER_write_string(event, info, ncSEV_ERROR, 0, text);
}
void log_info(uint32_t info, const char* text, uint8_t severity = ncSEV_INFO) {
  ER_write_string(ncEV_INFO, info, severity, 0, text);
}

// The ParID comes from the list's `empty_error`, so the list must have been built before. A later
// call overwrites an earlier one; callers therefore return right after reporting. A nonzero
// `man_error` makes phase 1 skip its task steps and hand the error to the modules.
void set_man_error(NcList* list, uint16_t error, uint16_t info = 0) {
  list->man_error = error;
  list->man_error_info = info;
  list->man_error_par_id = list->empty_error.par_id;
}

bool simulation_target() {
  return moviq::get_u16le(anchor_block() + OZ_ANCHOR_SIMULATION) == kSimulationMark;
}

// A task name of a prefix and a task class.
void name_task(NcTaskRec* record, const char* prefix, unsigned number) {
  // The names of the manager fit; a longer one would be cut.
  if (std::snprintf(record->name, sizeof record->name, "%s%u", prefix, number & 0xFFu) < 0) {
    record->name[0] = 0;
  }
}

// The sections of a module image that lies in memory (the nested text
// module): 0 with the address and length of section `s`, else 1.
uint16_t nested_section(const uint8_t* module, uint32_t module_length, uint32_t s,
                        const uint8_t** data, uint32_t* length) {
  // The length is tested before the count in byte 13 and the offset table are read. A module with
  // `count` sections needs count + 1 offsets: with 11 sections the table takes 48 bytes behind the
  // header, and the image must be at least that long.
  if (module_length < MO_IMAGE_HEADER_SIZE) return 1;
  const uint32_t count = module[13];
  if (s >= count || MO_IMAGE_HEADER_SIZE + 4 * (count + 1) > module_length) return 1;
  const uint8_t* table = module + MO_IMAGE_HEADER_SIZE;
  const uint32_t start = moviq::get_u32be(table + 4 * s);
  // A section has no length of its own; it ends where the next one starts, which is why the table
  // has one offset more than there are sections. The offsets are big-endian and count from the
  // start of the module.
  const uint32_t end = moviq::get_u32be(table + 4 * (s + 1));
  // Without the first test `end - start` would wrap to a huge length. Equal offsets pass and give
  // an empty section with result 0, so callers that read the data must check the length
  // themselves.
  if (start > end || end > module_length) return 1;
  *data = module + start;
  *length = end - start;
  return 0;
}

// Reads the text module of the manager's own module into the NcList: its
// last section holds the nested module with the ParID descriptors (1), the
// error-info descriptors (2), the tables of sections 3, 6, 4 and 5 and the
// built-in English texts (7..10).
void read_text_module(NcList* list, const char* name) {
  // Section 0 is read just to find out whether the module can be read; its data and length are not
  // used further. On each early return the text pointers of the list stay null from the zeroing,
  // and the start-up goes on.
  void* outer = nullptr;
  uint32_t outer_length = 0;
  if (MO_read(name, 0, &outer, &outer_length) != 0 || outer == nullptr) return;
  const uint8_t count = static_cast<const uint8_t*>(list->man_module)[13];
  // With a single section, the last one would be section 0 itself, which is not the text module.
  // With a count of 5 the nested module is taken from section 4.
  if (count < 2) return;
  void* text = nullptr;
  uint32_t text_length = 0;
  if (MO_read(name, count - 1u, &text, &text_length) != 0 || text == nullptr) return;
  const auto* nested = static_cast<const uint8_t*>(text);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  // A descriptor table is taken only when its entries lie inside its section.
  auto descriptors = [&](uint32_t section, const uint8_t** table, uint32_t* table_length) {
    // The order of the tests matters: the length must cover the descriptor header before
    // `nc_desc_count` reads it. The product is computed in 32 bits. A table that fails leaves its
    // pointer and length in the list unchanged.
    if (nested_section(nested, text_length, section, &data, &length) != 0 ||
        length < ncDESC_HEADER_SIZE ||
        ncDESC_HEADER_SIZE + ncDESC_ENTRY_SIZE * uint32_t{nc_desc_count(data)} > length) {
      return;
    }
    *table = data;
    *table_length = length;
  };
  descriptors(1, &list->par_desc, &list->par_desc_length);
  nc_list_init_pardatlen(list);
  descriptors(2, &list->err_desc, &list->err_desc_length);
  struct Target {
    uint32_t section;
    const uint8_t** data;
    uint32_t* length;
  };
  // These sections are checked for their bounds alone, not for their contents. Each one stands for
  // itself: a missing section leaves its own pointer null and its length 0, and the remaining ones
  // are still taken.
  const Target targets[] = {
      {3, &list->text_section3, &list->text_section3_length},
      {6, &list->text_section6, &list->text_section6_length},
      {4, &list->text_section4, &list->text_section4_length},
      {5, &list->text_section5, &list->text_section5_length},
      {7, &list->builtin_err_index, &list->builtin_err_index_length},
      {8, &list->builtin_err_pool, &list->builtin_err_pool_length},
      {9, &list->builtin_par_index, &list->builtin_par_index_length},
      {10, &list->builtin_par_pool, &list->builtin_par_pool_length},
  };
  for (const Target& t : targets) {
    if (nested_section(nested, text_length, t.section, &data, &length) == 0) {
      *t.data = data;
      *t.length = length;
    }
  }
}

// The extra task class of the drive-over-I/O interfaces: 0, or 10530.
uint16_t init_kpd_task_class(NcList* list) {
  const uint8_t other = list->kpd_class_other;
  // Class 0 means that no extra task is wanted, which counts as success; the task record then
  // stays zero.
  if (other == 0) return 0;
  // `kpd_task` is a raw byte area whose start serves as an ordinary task record, so the task
  // functions can work on it. The cycle values written below lie behind that record at bytes 36
  // and 40.
  auto* record = static_cast<NcTaskRec*>(static_cast<void*>(list->kpd_task));
  record->task_class = other;
  char text[64];
  if (list->kpd_cfg[0].task_class != 0 && list->kpd_cfg[0].if_count != 0) {
    std::snprintf(text, sizeof text, "MOVIQKPD: TaskClassNumber = %u",
                  unsigned{list->kpd_cfg[0].task_class});
    log_info(0, text);
  }
  // When both configurations have interfaces, a second drive module is needed beside the first,
  // and it is made by copying `moviqkpd` under the name `moviqkpd2`. The result of the copy goes
  // into the logger entry as its info and does not stop the start-up.
  if (list->kpd_cfg[0].if_count != 0 && list->kpd_cfg[1].if_count != 0) {
    std::snprintf(text, sizeof text, "MOVIQKPD2: TaskClassNumber = %u", unsigned{other});
    log_info(0, text);
    if (list->oz.CopyZkmModuleByName != nullptr) {
      log_info(list->oz.CopyZkmModuleByName("moviqkpd", "moviqkpd2"), "CopyZkModule(moviqkpd)");
    }
  }
  uint32_t cycle = 0;
  uint32_t max_cycle = 0;
  if (nc_get_taskclass_info(other, &cycle, &max_cycle) != 0) return ncINIT_FAILED;
  moviq::put_u32le(list->kpd_task + kKpdTaskCycle, cycle);
  moviq::put_u32le(list->kpd_task + kKpdTaskMaxCycle, max_cycle);
  return 0;
}

// Phase 0, steps from the FIFO on: a failure sets the manager error.
void create_os_objects(NcList* list) {
  RTK_IDENT ident = 0;
  // Result 0 of the ident query means that the name is already taken, which is an error here. The
  // same reading holds for the idle task and the critical sections below.
  if (RtkGetFifoIdent(ncMSG_FIFO_NAME, &ident) == 0) return set_man_error(list, ncERR_FIFO_EXISTS);
  const uint32_t size = ncIDLE_FIFO_BYTES_PER_MODULE * list->module_count;
  uint16_t status = RtkCreateFifo(ncMSG_FIFO_NAME, size, 0, &ident);
  if (status != 0) return set_man_error(list, ncERR_FIFO_CREATE, status);
  list->msg_fifo = ident;
  // From here on `nc_man_list()` returns the list. This comes before the idle task is created, so
  // code running in that task finds it set. If the FIFO step fails, the pointer stays null until
  // phase 1 fetches the published list.
  g_nc_list = list;

  std::snprintf(list->idle_task.name, sizeof list->idle_task.name, "%s", ncIDLE_TASK_NAME);
  if (RtkGetIdent(ncIDLE_TASK_NAME, &ident) == 0) {
    return set_man_error(list, ncERR_IDLE_TASK_EXISTS);
  }
  uint16_t priority = list->prio_idle_task;
  char text[64];
  // 0 means "not configured" and takes the default without a warning. A value below the default is
  // raised to it. A value above the maximum also falls back to the default, not to the maximum.
  // The last two cases each log a warning.
  if (priority == 0) {
    priority = ncIDLE_PRIO_DEFAULT;
  } else if (priority < ncIDLE_PRIO_DEFAULT) {
    priority = ncIDLE_PRIO_DEFAULT;
    std::snprintf(text, sizeof text, "PrioNcIdleTask < %u => %u", unsigned{ncIDLE_PRIO_DEFAULT},
                  unsigned{ncIDLE_PRIO_DEFAULT});
    log_info(0, text, ncSEV_WARNING);
  } else if (priority > ncIDLE_PRIO_MAX) {
    priority = ncIDLE_PRIO_DEFAULT;
    std::snprintf(text, sizeof text, "PrioNcIdleTask > 220 => %u", unsigned{ncIDLE_PRIO_DEFAULT});
    log_info(0, text, ncSEV_WARNING);
  }
  // The task gets the list as its argument, so the list must stay allocated as long as the task
  // exists.
  status =
      RtkCreateTask(ncIDLE_TASK_NAME, priority, kIdleStack, kIdleStack, 0, &nc_man, list, &ident);
  if (status != 0) return set_man_error(list, ncERR_IDLE_TASK_CREATE, status);
  list->idle_task.ident = ident;

  // The loop ends at the first failure. Sections created up to then are already entered in
  // `crit_sections`, and the others stay 0, which is how `nc_man_exit` knows which ones to delete.
  for (const CritSectionSpec& c : kCritSections) {
    if (RtkGetCriticalSectionIdent(c.name, &ident) == 0) return set_man_error(list, c.exists);
    status = RtkCreateCriticalSection(c.name, &ident);
    if (status != 0) return set_man_error(list, c.create, status);
    list->crit_sections[c.index] = ident;
  }
}

// Installs `function` as a dynamic cyclic program of the class when the OS
// offers them, else `task` as a task: 0 or 10530.
uint16_t install_cyclic(NcList* list, uint8_t task_class, NcTaskRec* record,
                        void (*function)(void*), void (*task)(void*)) {
  // The list is passed twice: as the list to work on and as the argument that the cyclic function
  // later receives. Whatever nonzero status the installation gives, the caller sees
  // `ncINIT_FAILED`. The record's name must be set beforehand, because the task branch uses it in
  // its error text.
  if (list->oz.dyn_programs != 0) {
    return nc_task_function_install_cyp(list, task_class, record, function, list, 0) == 0
               ? 0
               : ncINIT_FAILED;
  }
  if (nc_task_install(task_class, record, task, list) == 0) return 0;
  char text[64];
  std::snprintf(text, sizeof text, "%s: Installation", record->name);
  log(ncEV_ERROR, 0, text);
  return ncINIT_FAILED;
}

// Phase 1, step 5: the hook and the link task, and the modules' timing.
uint16_t install_tasks(NcList* list) {
  // This record just gets its name here; the task itself is not installed in this function. The
  // names of the hook and link records are likewise set before their installation.
  std::snprintf(list->sios_task.name, sizeof list->sios_task.name, "MoviqNetCycSIOS");
  name_task(&list->hook_task, "MoviqCyclicTC", list->man_class);
  if (install_cyclic(list, list->man_class, &list->hook_task, &nc_appl_task_TK_begin_funct,
                     &nc_appl_task_TK_begin) != 0) {
    return ncINIT_FAILED;
  }
  uint32_t cycle = 0;
  uint32_t max_cycle = 0;
  if (nc_get_taskclass_info(list->man_class, &cycle, &max_cycle) != 0) return ncINIT_FAILED;
  // Every module gets the timing of the manager's own task class, since the hook installed above
  // runs in that class. The link task below runs in class 3 and has no part in these values.
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    init_tk_values(m, cycle, max_cycle);
  }
  list->tc_times[0].cycle_time_us = cycle;
  list->tc_times[0].task_class = list->man_class;
  list->man_max_cycle_us = max_cycle;
  std::snprintf(list->link_task.name, sizeof list->link_task.name, "MoviqNcLinkTask");
  return install_cyclic(list, kLinkClass, &list->link_task, &nc_link_task_TK_begin_funct,
                        &nc_link_task_TK_begin);
}

// Phase 1, step 6: the I/O scheduler's network cycle and the cam transfer.
uint16_t decide_scheduler(NcList* list) {
  // Collects the mode in two bits: 1 for the network cycle, 2 for the cam transfer. With the
  // net-cycle bit clear, a usable scheduler, `parallel_cam` set and no library, the mode is 2;
  // with the library present it is 3. Without a usable scheduler it ends as 0, even if the control
  // word asks for the net cycle.
  const uint32_t w = list->man_ctrl;
  uint8_t mode = 0;
  bool scheduler = false;
  if ((w & ncMANCTRL_SIOS_NET_CYCLE) != 0) mode |= 1;
  // The conditions are tested from left to right, so the scheduler functions are fetched only when
  // the binding is not switched off and `plGetNodeInfo` was found. Phase 1 must therefore look up
  // that function before it comes here.
  if ((w & ncMANCTRL_NO_SIOS_BINDING) == 0 && list->plk_functions[ncPLK_GET_NODE_INFO] != nullptr &&
      NcNetCyc_SIOS_GetOzFunct(list) == 0) {
    scheduler = true;
    if (list->parallel_cam != 0) mode |= 2;
    if (list->library_present != 0) mode |= 1;
  }
  const uint8_t images =
      static_cast<uint8_t>((w & ncMANCTRL_SIOS_IMAGE_COUNT) >> ncMANCTRL_SIOS_IMAGE_SHIFT);
  // An image count of 0 in the control word stands for the default of 2.
  list->sios_mode[1] = images == 0 ? 2 : images;
  if (!scheduler) mode = 0;
  list->sios_mode[0] = mode;
  if (mode != 0) {
    // A missing tick function and a tick of 0 are treated alike: the scheduler cannot be used in
    // the chosen mode, and phase 1 fails. In mode 0 the tick is not asked for at all.
    list->sios_tick = list->oz.siosGetTickUsec != nullptr ? list->oz.siosGetTickUsec() : 0;
    if (list->sios_tick == 0) {
      log(ncEV_ERROR, 0, "SiosGetTickUsec returned 0");
      log(ncEV_ERROR, 0, "MoviqNetCycSIOS: Install error");
      return ncINIT_FAILED;
    }
  }
  bool plk_module = false;
  for (const NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->if_code == ncIF_CODE_BASE + ncIF_POWERLINK) plk_module = true;
  }
  // The cam task is needed only with parallel transfer and at least one POWERLINK module.
  // Otherwise the function ends successfully and leaves `parallel_cam` as it is.
  if (list->parallel_cam == 0 || !plk_module) return 0;
  char text[64];
  if (scheduler) {
    std::snprintf(list->cam_task.name, sizeof list->cam_task.name, "MoviqCamTrfTsk");
    if (CamTransfer_TaskInstall(list) != 0) {
      std::snprintf(text, sizeof text, "%s: Install error", list->cam_task.name);
      log(ncEV_ERROR, 0, text);
      return ncINIT_FAILED;
    }
    std::snprintf(text, sizeof text, "%s: Install OK", list->cam_task.name);
    log_info(0, text);
    return 0;
  }
  // Without the scheduler the request is withdrawn rather than treated as an error, so that code
  // testing `parallel_cam` later does not count on the missing task.
  list->parallel_cam = 0;
  log_info(0, "Parallel transfer of CAM data not possible");
  return 0;
}

// Phase 1, step 7: a safety product older than the manager.
void check_safety_version(NcList* list) {
  NcModProperties sekura{};
  // A target without the safety product is fine, and so is one with an equal or newer version.
  // Only a strictly older version sets the manager error.
  if (get_ncmod_properties_by_name(&list->oz, "Sekura", &sekura) != 0) return;
  if (sekura.version >= list->man_version) return;
  char version[ncVERSION_TEXT_SIZE + 1];
  nc_version_to_string(list->man_version, version);
  char text[64];
  std::snprintf(text, sizeof text, "MOVIQMAN: Sekura version < %s", version);
  log(ncEV_ERROR, 0, text);
  set_man_error(list, ncERR_SAFETY_VERSION);
}

// Phase 1, step 8: the safety logbook, when asked for and a safety module
// is mapped.
void init_safety_logbook(NcList* list) {
  if (list->cfg_safety == 0 || list->safety_points == 0) return;
  NcOzFunctTable& oz = list->oz;
  bind_oz_function("_OzLogGetInfo", oz.OzLogGetInfo, ncSEV_WARNING);
  bind_oz_function("_OzLogRead", oz.OzLogRead, ncSEV_WARNING);
  bind_oz_function("_OzLogWrite", oz.OzLogWrite, ncSEV_WARNING);
  // All three functions are needed together. A failure in this function is logged and marks the
  // logbook as not available, but it neither fails phase 1 nor sets the manager error.
  if (oz.OzLogGetInfo == nullptr || oz.OzLogRead == nullptr || oz.OzLogWrite == nullptr) {
    list->safety_log_available = 0;
    log(ncEV_ERROR, 0, "OzLog function not available");
    return;
  }
  uint32_t ident = 0;
  uint32_t index = 0;
  const uint16_t status = oz.OzLogGetInfo("$safety", &ident, &index);
  if (status != 0) {
    list->safety_log_available = 0;
    log(ncEV_ERROR, status, "Error OzLogInfo(\"$safety\",...)");
    return;
  }
  list->safety_log_available = 1;
  list->safety_log_ident = ident;
  // Both indices start at the index the logbook reports now, so at start-up there is no distance
  // between them.
  list->safety_current_index = index;
  list->safety_last_index = index;
  log_info(index, "Sekura Logger StartIndex");
  log_info(index, "Sekura Logger errors into axis structure = Yes");
}

// Phase 1, step 11: the manager error goes into every module's objects and
// becomes its configuration error.
void distribute_man_error(NcList* list) {
  // The fields are in the order ParID, error, info. The objects of each module receive the record
  // through `write_err_rec_all`; the module's own copy is set afterwards, and its scratch error is
  // put back to the empty one.
  const NcErrRecord record{list->man_error_par_id, list->man_error, list->man_error_info};
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    write_err_rec_all(m, &record, 0, 1);
    m->cfg_error = record.error;
    m->cfg_error_info = record.info;
    m->cfg_error_par_id = record.par_id;
    m->scratch_error = m->empty_error;
  }
}

}  // namespace

NcList* nc_man_list() { return g_nc_list; }

// Compares the three digits first and the leading letter only when they are equal, ignoring its
// case. Against "V282", "V279" gives 0 and "A300" gives 1, because 300 beats 282 whatever the
// letter. "v282" gives 1, while "U282" gives 0. Both texts need at least four characters.
uint16_t OZ_has_min_version(const char* version, const char* reference) {
  const int rest = std::strncmp(version + 1, reference + 1, 3);
  if (rest != 0) return rest > 0 ? 1 : 0;
  auto upper = [](char c) {
    return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  };
  return upper(version[0]) >= upper(reference[0]) ? 1 : 0;
}

// The timeout is the longest allowed cycle plus two normal cycles. With a cycle time of 800 us and
// a maximum of 1600 us it is 3200 us, and the 100 ms count is 100000 / 800 + 1 = 126. The added 1
// makes the count cover at least 100 ms when the division leaves a rest.
void init_tk_values(NcModRecord* module, uint32_t cycle_time_us, uint32_t max_cycle_time_us) {
  module->cycle_time_us = cycle_time_us;
  module->max_cycle_time_us = max_cycle_time_us;
  module->timeout_us = max_cycle_time_us + 2 * cycle_time_us;
  // A class without cycle time leaves the count as it was.
  if (cycle_time_us != 0) module->cycles_100ms = static_cast<uint16_t>(100000 / cycle_time_us + 1);
}

void nwc_init_global_timing_conditions(NcList* list) {
  using PlAction = decltype(&plAction);
  using PlCECreate = decltype(&plCECreate);
  // The list keeps the POWERLINK functions as untyped pointers; they are cast back to the declared
  // types before the call. If either is null, the function falls through to the end and the hook
  // keeps the time.
  auto action = reinterpret_cast<PlAction>(list->plk_functions[ncPLK_ACTION]);
  auto create = reinterpret_cast<PlCECreate>(list->plk_functions[ncPLK_CECREATE]);
  uint8_t buffer[kPlkTimeBuffer] = {};
  // The action call is a probe: the buffer is not evaluated, and any status other than "not
  // implemented" counts as support for the time.
  if (action != nullptr && create != nullptr &&
      action(0, kPlkTimeAction, buffer, sizeof buffer) != PLK_ERR_NOT_IMPLEMENTED) {
    uint32_t handle = 0;
    // The channel is given the address of `sys_time_us` inside the list, so the list must not move
    // or be freed while the channel exists.
    const uint16_t status = create(kSysTimeChannel, &list->sys_time_us, list->man_class, &handle);
    if (status == 0) return;  // the OS keeps the system time up to date
    // On a simulation target a missing time channel is not worth an entry; the fallback to the
    // hook is the same.
    if (!simulation_target()) {
      char text[64];
      std::snprintf(text, sizeof text, "plCECreate(%s)=%u", kSysTimeChannel, unsigned{status});
      log_info(0, text);
    }
  }
  list->hook_keeps_time = 1;
}

// Phase 0. A nonzero result makes `nc_man_init` log the failure and reset the anchor element.
// Result 0 does not mean that everything worked: an inactive target and errors kept in the list
// also return 0. The steps build on each other, from the OS functions through the configuration to
// the published list.
uint16_t nc_man_init_sys1() {
  g_nc_list = nullptr;
  g_init_abort_warning = 0;
  g_data_trace_suppressed = 0;
  uint8_t* const anchor = anchor_block();

  // 1..3: the OS, its functions, the manager's module and no drive manager beside it.
  if (OZ_has_min_version(reinterpret_cast<const char*>(anchor + OZ_ANCHOR_VERSION), "V282") == 0) {
    log(ncEV_ERROR, 0, "MOVIQMAN: PRX OZ < V2.82");
    return ncINIT_FAILED;
  }
  NcCfgSummary summary{};
  // The function table is collected in the summary first, because the module queries below need it
  // before there is a list. It is copied into the list once that is allocated.
  if (InitOzFunct(&summary.oz) != 0) {
    log(ncEV_ERROR, 0, "OZ functions not available");
    return ncINIT_FAILED;
  }
  NcModProperties manager{};
  if (get_ncmod_properties_by_name(&summary.oz, "moviqman", &manager) != 0) {
    log(ncERR_MODULE_MISSING, kOwnerInfo, kManagerText);
    return ncINIT_FAILED;
  }
  NcModProperties other{};
  if (get_ncmod_properties_by_name(&summary.oz, "QmxVtrDrv", &other) == 0) {
    log(ncEV_ERROR, kOwnerInfo, "\"moviqman\" and \"QmxVtrDrv\" exist on target");
    return ncINIT_FAILED;
  }

  // 4..7: the anchor element, the target, the library.
  reset_nc_list_ele();
  // The element is reset before this test, so an inactive target does not keep the entry of an
  // earlier load.
  if (anchor[OZ_ANCHOR_INACTIVE] != 0) return 0;
  NcAnchorElement* element = nullptr;
  const uint16_t installed = install_nc_list_ele(&element);
  if (installed != 0) {
    log(installed, kOwnerInfo, kManagerText);
    return ncINIT_FAILED;
  }
  if (simulation_target()) summary.simulation_target = 1;
  NcModProperties library{};
  if (get_ncmod_properties_by_name(&summary.oz, "moviq_mc", &library) == 0) {
    summary.library_present = 1;
  }

  // 8, 9: the configuration and the deployment.
  uint8_t* cfg = nullptr;
  uint32_t cfg_length = 0;
  NcCfgError error{};
  const uint16_t read = read_nc_cfg(&manager, &cfg, &error, &summary, &cfg_length);
  if (read != ncCFG_OK) {
    uint8_t severity = ncSEV_ERROR;
    // A configuration without an axis still ends the start-up, but as a warning. The flag carries
    // this to `nc_man_init`, which writes the final entry after this function has returned.
    if (read == ncCFG_NO_AXIS) {
      severity = ncSEV_WARNING;
      g_init_abort_warning = 1;
    }
    if (error.info != 0) ER_write_string(ncERR_CFG_INFO, error.info, severity, 0, kManagerText);
    if (error.error != 0) ER_write_string(ncERR_CFG_ERROR, error.error, severity, 0, kManagerText);
    return ncINIT_FAILED;
  }
  if (summary.interfaces.plk_count == 0 && summary.interfaces.kpd_count == 0) {
    log(ncERR_CFG_ERROR, ncERR_NO_PLK_NO_KPD, kManagerText);
    return ncINIT_FAILED;
  }

  // 10..14: the NcList.
  const uint32_t size = nc_list_size(cfg, &summary);
  void* memory = nullptr;
  if (SM_malloc(kSystemMemory, size, &memory) != 0 || memory == nullptr) {
    log(ncERR_NO_MEMORY, size, kManagerText);
    return ncINIT_FAILED;
  }
  // Much of the later code relies on this zeroing: null pointers and idents of 0 mean "not there",
  // and `man_error` 0 means "no error". `nc_list_init` also requires a zeroed block.
  std::memset(memory, 0, size);
  auto* list = static_cast<NcList*>(memory);
  list->size = size;
  list->oz = summary.oz;
  list->man_version = manager.version;
  list->man_module = manager.address;
  void* section0 = nullptr;
  uint32_t section0_length = 0;
  // A failed read is tolerated here: the pointer stays null and the start-up goes on.
  if (MO_read(manager.name, 0, &section0, &section0_length) == 0) {
    list->man_section0 = static_cast<const uint8_t*>(section0);
  }
  if (nc_list_init(list, cfg, &summary) != ncLIST_OK) {
    log(ncERR_NO_MEMORY, size, kManagerText);
    return ncINIT_FAILED;
  }
  // What the NC-test tool reads of the list in the link block.
  moviq::put_u16le(list->test_link + ncTLB_VERSION, list->man_version);
  // The link block stores the address of the configuration, not a copy, so the configuration data
  // must stay in memory after this function returns.
  moviq::put_ptr_le(list->test_link + ncTLB_CFG_DATA, cfg);
  moviq::put_u32le(list->test_link + ncTLB_CFG_LENGTH, cfg_length);
  // This mark is set after the version, address and length, so they are in place once it reads 1.
  list->test_link[ncTLB_LIST_BUILT] = 1;
  if (init_kpd_task_class(list) != 0) return ncINIT_FAILED;

  // 15..18: trace entries of the start, profiling, the MC task records.
  if (summary.simulation_target != 0) {
    log_info(0, "OZsim: VANTOR Simulation");
    write_global_info_net_trace(list, nullptr, kTraceGlobal, kTraceSimulation, 0, 0, 0);
  }
  g_data_trace_suppressed = 1;
  if (list->first_module != nullptr) {
    write_info_net_trace(list->first_module, 0, 0, kTraceStart, 0, 0, 0);
  }
  // Without the profiling bit the pointer is cleared in the list's own copy of the function table,
  // so profiling through the list is off even when the OS offers the function.
  if ((list->man_ctrl & ncMANCTRL_PROFILING) == 0) list->oz.UserLogEvent = nullptr;
  // Classes count from 1 and the records from 0: record 0 becomes "MoviqMcCycTC1" and record 7
  // "MoviqMcCycTC8".
  for (uint8_t c = 1; c <= kMcTaskCount; ++c) {
    name_task(&list->mc_task_recs[c - 1].task, "MoviqMcCycTC", c);
  }

  // 19..21: simulation record, POWERLINK, init parameters; publication.
  if (Init_SIM_NcCfg(list) != 0 || nc_net_read_plk_fkt(list) != 0) return ncINIT_FAILED;
  read_initpar_mod(list);
  nc_obj_init_after_read_initpar_mod(list);
  // From here on others can find the list through the anchor, and phase 1 depends on it. The
  // publication therefore waits until the objects and their start values are set up; the texts and
  // OS objects follow later.
  publish_nc_list_ele(element, list, list->test_link, &ncalloc_hw, &ncaccess_hw);

  // 22, 23: texts.
  read_text_module(list, manager.name);
  // Returns 0 on purpose: `ncINIT_FAILED` would reset the element, while this way the list stays
  // published and phase 1 still runs. The FIFO, idle task and critical sections are then not
  // created.
  if (read_nc_etx(list) != 0) return 0;

  // 24..27: FIFO, idle task, critical sections; drive parameters, web diagnostics.
  create_os_objects(list);
  // The error stays in the list and is passed on to the modules by phase 1. The drive parameters
  // and web diagnostics are left out in this case.
  if (list->man_error != 0) return 0;
  if (summary.vtr_par_cfg_disabled != 0) {
    write_global_info_net_trace(list, nullptr, kTraceGlobal, kTraceNoVtrPar,
                                summary.vtr_par_cfg_disabled, 0, 0);
  } else {
    read_p_cfg_vtr_par(list);
  }
  DgxMotionInit(list);
  return 0;
}

// Phase 1. It works on the list published by phase 0. An error of a single module stays with that
// module, a manager error goes to all of them, and a nonzero result ends the whole start-up.
uint16_t nc_man_init_sys2() {
  // 1, 2: the published NcList.
  if (anchor_block()[OZ_ANCHOR_INACTIVE] != 0) return 0;
  NcList* list = nullptr;
  // Without a published list, for instance after a failed phase 0, there is nothing to do. Phase 0
  // has already logged its failure, so this returns 0 without a second entry.
  if (get_p_nc_list(&list) != 0) return 0;
  g_nc_list = list;
  get_p_global_function("plGetNodeInfo", &list->plk_functions[ncPLK_GET_NODE_INFO], kSilent);

  // 3: PDO mapping per module.
  if (list->man_error == 0) {
    for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
      // A module that already has a configuration error keeps it, since a failed mapping would
      // overwrite the first cause. A module whose mapping fails here does not stop the others.
      if (m->cfg_error != 0) continue;
      NcErrRecord e = m->empty_error;
      if (nc_net_Init_PDO_Mapping(m, &e) != 0) {
        m->cfg_error = e.error;
        m->cfg_error_info = e.info;
        m->cfg_error_par_id = e.par_id;
        m->scratch_error = m->empty_error;
      }
    }
  }

  // 4: data objects, files, the NC-test link.
  if (nc_read_ncda_fun(list) != 0) return ncINIT_FAILED;
  nc_read_fileio_fun(list);
  list->test_link[ncTLB_PHASE1] = 1;
  nclink_init(list);
  list->link_init = 1;
  moviq::put_u16le(list->test_link + ncTLB_REQUEST, 0);

  // 5..9: tasks, scheduler, safety product, time channel.
  if (list->man_error == 0 && install_tasks(list) != 0) return ncINIT_FAILED;
  if (list->man_error == 0 && decide_scheduler(list) != 0) return ncINIT_FAILED;
  if (list->man_error == 0) check_safety_version(list);
  if (list->man_error == 0) init_safety_logbook(list);
  if (list->man_error == 0) nwc_init_global_timing_conditions(list);

  // 10, 11: the first network phase of every module.
  if (list->man_error != 0) {
    distribute_man_error(list);
    return 0;
  }
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->cfg_error != 0) {
      const NcErrRecord record{m->cfg_error_par_id, m->cfg_error, m->cfg_error_info};
      write_err_rec_all(m, &record, 0, 1);
      set_net_phase(m, ncNET_PHASE_DOWN);
    } else {
      // A module without an error also stays down when its `basis_off` is set; otherwise it starts
      // in the configured phase.
      set_net_phase(m, m->network_init.basis_off != 0 ? ncNET_PHASE_DOWN : ncNET_PHASE_CONFIGURED);
    }
  }
  return 0;
}

// The caller gets 0 in every case; a failure shows in the logger and in the reset anchor element.
// Phases other than 0 and 1 do nothing.
uint32_t nc_man_init(uint32_t phase) {
  uint16_t r = 0;
  if (phase == 0) r = nc_man_init_sys1();
  if (phase == 1) r = nc_man_init_sys2();
  if (r != 0) {
    ER_write_string(r, kOwnerInfo, g_init_abort_warning != 0 ? ncSEV_WARNING : ncSEV_ERROR, 0,
                    kManagerText);
    reset_nc_list_ele();
  }
  return 0;
}

// Undoes the start-up. The list is found through the anchor element and not through `g_nc_list`.
// Without an element or a list there is nothing to take down, and the function returns 0.
uint32_t nc_man_exit() {
  NcAnchorElement* element = nullptr;
  NcAnchorElement* previous = nullptr;
  if (get_p_nc_list_ele(&element, &previous) != 0 || element == nullptr) return 0;
  // The element holds the list's address as a 32-bit little-endian number, which is widened and
  // turned back into a pointer.
  auto* list =
      reinterpret_cast<NcList*>(static_cast<uintptr_t>(moviq::get_u32le(element->nc_list)));
  if (list == nullptr) return 0;
  nc_task_delete(list, &list->link_task);
  nc_task_delete(list, &list->hook_task);
  nc_task_delete(list, &list->idle_task);
  // The notification is released before the scheduler task is deleted. Its release function is
  // kept as a plain number in the function table, hence the cast; both numbers must be nonzero for
  // the call.
  if (list->sios_notify != 0 && list->oz.sched_notify_release != 0) {
    using Release = uint16_t (*)(uint32_t);
    reinterpret_cast<Release>(static_cast<uintptr_t>(list->oz.sched_notify_release))(
        list->sios_notify);
    list->sios_notify = 0;
  }
  nc_task_delete(list, &list->sios_task);
  for (NcMcTaskRec& mc : list->mc_task_recs) nc_task_delete(list, &mc.task);
  nc_task_delete(list, &list->web_task);
  // The FIFO goes after the task that belongs to it, and the ident is cleared so that it cannot be
  // deleted twice.
  if (list->web_fifo != 0) {
    RtkDeleteFifo(list->web_fifo);
    list->web_fifo = 0;
  }
  if (list->web_exit_fn != nullptr) {
    using WebExit = void (*)(uint32_t);
    reinterpret_cast<WebExit>(list->web_exit_fn)(list->web_exit_arg);
  }
  nc_task_delete(list, &list->cam_task);
  nc_task_delete(list, static_cast<NcTaskRec*>(static_cast<void*>(list->kpd_task)));
  // The FIFO and the critical sections go with their tasks, so that a later
  // load of the manager can create them again.
  if (list->msg_fifo != 0) {
    RtkDeleteFifo(list->msg_fifo);
    list->msg_fifo = 0;
  }
  for (uint32_t& section : list->crit_sections) {
    // An ident of 0 marks a section that was not created, for example because phase 0 stopped
    // before it.
    if (section != 0) RtkDeleteCriticalSection(section);
    section = 0;
  }
  // The element is released last, because the list was reached through it and is used up to this
  // point.
  release_nc_list_ele();
  if (g_nc_list == list) g_nc_list = nullptr;
  return 0;
}

}  // namespace man
