// The MC task-class functions (see mc_taskclass.h).
#include "mc_taskclass.h"

#include <cstdio>

#include "drive_ident.h"
#include "moviq/nc_depl.h"
#include "moviq/net_trace.h"
#include "nc_errors.h"
#include "nc_hook.h"
#include "nc_idle_task.h"
#include "net_if.h"
#include "net_trace.h"
#include "oz/logger.h"
#include "oz/taskclass.h"

namespace man {

namespace {

constexpr uint32_t kNotANumber = 0xFFFFFFFF;
constexpr uint8_t kObjAxis = 0;   // objects 0..2: the axes of channels 0..2
constexpr uint8_t kObjVAxis = 3;  // objects 3..5: their virtual axes

// A decimal text of at most `length` characters; kNotANumber for anything
// else (a sign, other characters, an overflow).
uint32_t decimal(const char* text, uint32_t length) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < length && text[i] != 0; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9' || v > 0xFFFFFFFu) return kNotANumber;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

void fail(NcErrRecord* error, uint16_t number, uint32_t info) {
  error->error = number;
  error->info = info;
}

}  // namespace

void get_NcObj_tc_CycDat_PLCopen(NcModRecord* module, const NcObjRecord* object, uint32_t* value,
                                 uint8_t* found) {
  *found = 0;
  const auto* r = static_cast<const NcDeplRecord*>(object->depl);
  if (r == nullptr || !nc_depl_text_given(r->cyclic_class) || r->cyclic_class.length == 0) return;
  *value = decimal(r->cyclic_class.text, r->cyclic_class.length);
  write_info_net_trace(module, static_cast<uint8_t>(object->type),
                       static_cast<uint8_t>(object->channel), ntiTASK_CLASS,
                       static_cast<uint16_t>(*value), 0, 0);
  *found = 1;
}

uint16_t init_mc_taskclass_function(NcModRecord* module, uint8_t channel, NcErrRecord* error,
                                    uint8_t* class_out) {
  uint8_t dummy = 0;
  if (class_out == nullptr) class_out = &dummy;
  NcList* list = module->nc_list;
  uint32_t real = 0;
  uint32_t virt = 0;
  uint8_t real_found = 0;
  uint8_t virt_found = 0;
  get_NcObj_tc_CycDat_PLCopen(module, &module->first_object[kObjAxis + channel], &real,
                              &real_found);
  get_NcObj_tc_CycDat_PLCopen(module, &module->first_object[kObjVAxis + channel], &virt,
                              &virt_found);
  if (real_found != 0 && virt_found != 0 && real != virt) {
    fail(error, ncERR_PLCOPEN_TC_AXES, channel + 1u);
    return 1;
  }
  const uint8_t given = real_found | virt_found;
  const uint32_t value = real_found != 0 ? real : virt;
  if (given != 0 && value > ncPLCOPEN_TC_MAX) {
    fail(error, ncERR_PLCOPEN_TC_RANGE, ncPLCOPEN_TC_MAX);
    return 1;
  }
  const uint8_t c = given != 0 ? static_cast<uint8_t>(value) : net_if(module).plcopen_class;
  if (c == list->man_class) {
    *class_out = 0;
    return 0;
  }
  *class_out = c;
  if (c == 0) return 0;
  if (virtual_if(module) == ncVIRTUAL_IF_SIM) {
    fail(error, ncERR_SIM_TC_NOT_MANAGER, c);
    return 1;
  }
  NcMcTaskRec& rec = list->mc_task_recs[c - 1];
  if (list->tc_times[c].cycle_time_us == 0) {
    char text[ER_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%s: PLCopen_CyclicData activated", rec.task.name);
    ER_write_string(ncEV_INFO, 0, ncSEV_INFO, 0, text);
    if (install_mc_taskclass_function(list, c, error) != 0) return 1;
  }
  rec.lib_pair = &list->tc_fn;
  return 0;
}

uint16_t install_mc_taskclass_function(NcList* list, uint8_t task_class, NcErrRecord* error) {
  if (list == nullptr || task_class < 1 || task_class > OZ_TASKCLASS_COUNT) {
    if (list != nullptr && error != nullptr) *error = list->empty_error;
    return 1;
  }
  if (list->tc_times[task_class].cycle_time_us != 0) return 0;
  uint32_t cycle = 0;
  const uint16_t status = GetTaskclassCycleTime(task_class, &cycle);
  if (status != 0 || cycle == 0) {
    fail(error, ncERR_TC_CYCLE_TIME, status);
    return 1;
  }
  NcMcTaskRec& rec = list->mc_task_recs[task_class - 1];
  if (list->oz.dyn_programs != 0) {
    if (nc_task_function_install_cyp(list, task_class, &rec.task, &mc_cyc_us_task_TK_begin_funct,
                                     &rec, 0) != 0) {
      fail(error, ncERR_MC_TASK_CREATE, 0);
      return 1;
    }
  } else if (nc_task_install(task_class, &rec.task, &mc_cyc_us_task_TK_begin, &rec) != 0) {
    char text[ER_TEXT_MAX + 1];
    std::snprintf(text, sizeof text, "%s: Installation", rec.task.name);
    ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, text);
    fail(error, ncERR_MC_TASK_CREATE, 0);
    return 1;
  }
  list->tc_times[task_class].cycle_time_us = cycle;
  return 0;
}

}  // namespace man
