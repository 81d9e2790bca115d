// The cam-transfer task (see cam_transfer_task.h).
#include "cam_transfer_task.h"

#include <cstdio>

#include "nc_errors.h"
#include "nc_mod_command.h"
#include "oz/logger.h"
#include "oz/rtk.h"
#include "oz/taskclass.h"

namespace man {

namespace {

constexpr uint32_t kWaitForever = 0xFFFFFFFF;

uint16_t install_error(uint32_t status, const char* text) {
  ER_write_string(ncEV_ERROR, status, ncSEV_ERROR, 0, text);
  return 1;
}

void profile(const NcList* list, uint32_t id) {
  if (list->oz.UserLogEvent != nullptr) list->oz.UserLogEvent(1, id, 0, 0);
}

}  // namespace

uint16_t CamTransfer_TaskInstall(NcList* list) {
  if (list == nullptr) return 1;
  const uint8_t task_class = list->cfg_byte21 != 0 ? list->cfg_byte21 : list->man_class;
  char class_name[32] = {};
  if (list->oz.TcNo2Name == nullptr || list->oz.TcNo2Name(task_class, class_name) == nullptr) {
    return install_error(0, "TcNo2Name returned NULL");
  }
  const uint32_t handle = list->oz.TcGetHandle != nullptr ? list->oz.TcGetHandle(class_name) : 0;
  if (handle == 0) return install_error(0, "TcGetHandle returned NULL");
  const uint32_t priority = oz_TcInfoGetCyclicPriority(handle);
  RTK_IDENT fifo = 0;
  if (const uint16_t s = RtkCreateFifo(ncCAM_FIFO_NAME, ncCAM_FIFO_SIZE, 0, &fifo); s != 0) {
    return install_error(s, "CreateFifo MoviqCamTrfFifo");
  }
  NcTaskRec& task = list->cam_task;
  char text[64];
  RTK_IDENT existing = 0;
  if (RtkGetIdent(task.name, &existing) == 0) {
    RtkDeleteFifo(fifo);
    std::snprintf(text, sizeof text, "%s already exists", task.name);
    return install_error(0, text);
  }
  list->cam_fifo = fifo;
  RTK_IDENT ident = 0;
  const uint16_t s = RtkCreateTask(task.name, priority > 0 ? priority - 1 : 0, ncCAM_TASK_STACK,
                                   ncCAM_TASK_STACK, 0, &CamTransfer_Task, list, &ident);
  if (s != 0) {
    list->cam_fifo = 0;
    RtkDeleteFifo(fifo);
    std::snprintf(text, sizeof text, "CreateTask %s error", task.name);
    return install_error(s, text);
  }
  task.task_class = task_class;
  task.ident = ident;
  return 0;
}

void CamTransfer_Task(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  for (;;) {
    uint32_t message = 0;
    if (RtkReadFifo(list->cam_fifo, &message, sizeof message, kWaitForever) != 0) return;
    profile(list, ncPROF_CAM_TASK_BEGIN);
    transfer_cam_parallel_task_pass(list);
    profile(list, ncPROF_CAM_TASK_END);
    list->cam_task_woken = 0;
  }
}

}  // namespace man
