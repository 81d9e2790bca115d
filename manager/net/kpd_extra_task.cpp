// The extra drive-over-I/O task (see kpd_extra_task.h).
#include "kpd_extra_task.h"

#include <cstdio>

#include "kpd_node_if.h"
#include "mc_taskclass.h"
#include "nc_errors.h"
#include "oz/logger.h"
#include "oz/plk.h"
#include "oz/rtk.h"
#include "plk_binding.h"

namespace man {

namespace {

constexpr uint8_t kSiosTiming = 0x1;  // scheduler mode: the I/O scheduler times the controller
constexpr uint8_t kHookBegin = 0x1;
constexpr uint8_t kHookEnd = 0x2;

// Steps back from the record embedded in the NcList to the list around it, so the pointer must be
// the address of that list's own kpd_task; a copy of the record would give a wrong list.
NcList* list_of_extra(void* kpd_extra) {
  return reinterpret_cast<NcList*>(static_cast<uint8_t*>(kpd_extra) - offsetof(NcList, kpd_task));
}

}  // namespace

KpdExtraTask* kpd_extra_task(NcList* list) {
  return reinterpret_cast<KpdExtraTask*>(list->kpd_task);
}

void extra_KPD_task_install(NcList* list) {
  if (list == nullptr) return;
  KpdExtraTask& rec = *kpd_extra_task(list);
  const uint8_t c = rec.task.task_class;
  rec.error = list->empty_error;
  // A handle left from an earlier call skips the creation, so installing again makes no second
  // channel element. The failure path sets the handle to 0, which lets a later call try again.
  if ((list->sios_mode[0] & kSiosTiming) == 0 && rec.sys_time_handle == 0) {
    static constexpr char kName[] = "%ID.SYSTIME";
    const auto create = plk_function(list, ncPLK_CECREATE, &plCECreate);
    const uint16_t st = create != nullptr ? create(kName, &rec.sys_time, c, &rec.sys_time_handle)
                                          : uint16_t{PLK_ERR_NOT_IMPLEMENTED};
    if (st != 0) {
      char text[ER_TEXT_MAX + 1];
      std::snprintf(text, sizeof text, "plCECreate(%s)=%u for tc_no=%u", kName, unsigned{st},
                    unsigned{c});
      ER_write_string(ncEV_ERROR, 0, ncSEV_INFO, 0, text);
      rec.sys_time_handle = 0;
      rec.error.error = ncERR_KPD_START;
      return;
    }
  }
  if (install_mc_taskclass_function(list, c, &rec.error) != 0) return;
  // Task classes count from 1 and the records from 0, so class 3 uses entry 2; the index is formed
  // only after the installation has returned 0.
  NcMcTaskRec& task = list->mc_task_recs[c - 1];
  task.lib_pair = &list->tc_fn;
  task.kpd_extra = &rec;
}

void extra_KPD_task_TK_begin_funct(void* kpd_extra, uint8_t hook) {
  if (kpd_extra == nullptr) return;
  NcList* list = list_of_extra(kpd_extra);
  KpdExtraTask& rec = *static_cast<KpdExtraTask*>(kpd_extra);
  // Taken only when the I/O scheduler does the timing; in the other mode sys_time was handed to
  // plCECreate at installation and is left alone here.
  if ((hook & kHookBegin) != 0 && (list->sios_mode[0] & kSiosTiming) != 0) {
    rec.sys_time = list->oz.siosGetTimeUsec != nullptr ? list->oz.siosGetTimeUsec()
                                                       : RtkReadUsecCounter();
  }
  if ((hook & kHookEnd) == 0) return;
  for (KpdNcCfg& cfg : list->kpd_cfg) {
    // Records of the manager's own class are skipped, as are those whose cyclic pointer a failed
    // start has cleared.
    if (cfg.task_class == rec.task.task_class && cfg.task_class != list->man_class &&
        cfg.cyclic != nullptr) {
      cfg.cyclic();
    }
  }
}

}  // namespace man
