// Stand-in of the cycle hook and the link task (see nc_hook_standin.h).
#include "nc_hook_standin.h"

#include "oz/rtk.h"

namespace man {

namespace {
constexpr uint32_t kCycleEvent = 1;
constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

// Runs `cycle` once per event 1 of the calling task, which `record` names.
void task_loop(NcList* list, const NcTaskRec& record, void (*cycle)(void*)) {
  RTK_IDENT self = 0;
  if (RtkGetIdent(record.name, &self) != 0) return;
  for (;;) {
    if (RtkReceiveTaskEvent(self, kCycleEvent, kNoTimeout) == 0) cycle(list);
  }
}
}  // namespace

void nc_appl_task_TK_begin_funct(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  if (list == nullptr) return;
  if (list->hook_keeps_time != 0) list->sys_time_us = RtkReadUsecCounter();
  ++list->cycle_counter;
}

void nc_appl_task_TK_begin(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  task_loop(list, list->hook_task, &nc_appl_task_TK_begin_funct);
}

void nc_link_task_TK_begin_funct(void* /*nc_list*/) {}

void nc_link_task_TK_begin(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  task_loop(list, list->link_task, &nc_link_task_TK_begin_funct);
}

}  // namespace man
