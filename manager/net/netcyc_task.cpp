// The network-cycle task on the I/O scheduler (see netcyc_task.h).
#include "netcyc_task.h"

#include <cstdio>
#include <cstring>

#include "moviq/nc_constants.h"
#include "nc_errors.h"
#include "nc_mod_command.h"
#include "net_if.h"
#include "netcyc.h"
#include "oz/logger.h"
#include "oz/rtk.h"
#include "oz/sios.h"
#include "oz/taskclass.h"

namespace man {

namespace {

// The NcList whose task the scheduler's callbacks serve (one manager).
NcList* g_list = nullptr;

using TakeMutex = decltype(&oz_siosTakeDataTypeMutex);
using ReleaseMutex = decltype(&oz_siosReleaseDataTypeMutex);
using Activate = decltype(&oz_siosActivateNotification);
using Subscribe = decltype(&oz_siosSubscribeNotification);
using Unsubscribe = decltype(&oz_siosUnsubscribeNotification);
using ConsumerAlloc = decltype(&oz_imgConsumerAlloc);
using ConsumerAct = decltype(&oz_imgConsumerAct);
using CyclicPriority = decltype(&oz_TcInfoGetCyclicPriority);

// The function table keeps the scheduler's functions as 32-bit address words. A word of 0 becomes
// a null pointer, which the callers test for before they call.
template <typename F>
F bound(uint32_t word) {
  return reinterpret_cast<F>(static_cast<uintptr_t>(word));
}

// Answers 1 after the logbook line, so a caller can return the result directly as its own failure.
uint16_t install_error(const char* text) {
  ER_write_string(ncEV_ERROR, 0, ncSEV_ERROR, 0, text);
  return 1;
}

// What an installation that failed had made is taken back, so that the
// manager runs without the network cycle as if none had been tried.
void undo(NcList* list) {
  // The subscription goes first, because its callbacks release the semaphores that are deleted
  // below. Each handle is tested and then cleared, so this works after a failure at any step and
  // can be repeated.
  if (list->sios_notify != 0 && list->oz.sched_notify_release != 0) {
    bound<Unsubscribe>(list->oz.sched_notify_release)(list->sios_notify);
  }
  list->sios_notify = 0;
  if (list->sios_task.ident != 0) RtkDeleteTask(list->sios_task.ident);
  list->sios_task.ident = 0;
  if (list->sios_start_sema != 0) RtkDeleteSemaphore(list->sios_start_sema);
  if (list->sios_outrel_sema != 0) RtkDeleteSemaphore(list->sios_outrel_sema);
  list->sios_start_sema = 0;
  list->sios_outrel_sema = 0;
  list->sios_consumer = nullptr;
  // The callbacks answer 0 from here on. Another list that has taken the place in the meantime
  // keeps it.
  if (g_list == list) g_list = nullptr;
}

uint16_t fail(NcList* list, const char* text) {
  undo(list);
  return install_error(text);
}

bool is_plk_module(const NcModRecord* m) { return m->if_code == ncIF_CODE_BASE + ncIF_POWERLINK; }

// The module's node images, found once; a module without them is skipped.
void find_images(NcList* list, NcModRecord* m) {
  SIOS_NODE_IMAGE image{};
  if (m->netcyc_images == nullptr) return;
  // When the scheduler has no image for this bus and node, the module's record stays as it was.
  if (oz_imgConsumerNodeImage(list->sios_consumer, net_if(m).bus, m->node, &image) != 0) return;
  *m->netcyc_images = {image.input, image.input_size, image.output, image.output_size};
}

// A frame part from an image into a frame, and back; a slice that does
// not lie inside the image or is longer than the part is not copied.
bool slice_fits(const NcImageSlice& slice, uint32_t room, uint32_t image_size) {
  // The offset is widened to 32 bits before the addition, so the end cannot wrap. For a 12-byte
  // part and a 32-byte image, offset 20 with length 12 ends at 32 and is copied; offset 21 ends at
  // 33 and is not.
  return slice.length != 0 && slice.length <= room &&
         uint32_t{slice.offset} + slice.length <= image_size;
}
void copy_in(uint8_t* part, uint32_t room, const NcNetCycImages& img, const NcImageSlice& slice) {
  if (slice_fits(slice, room, img.input_size)) std::memcpy(part, img.input + slice.offset, slice.length);
}
void copy_out(const uint8_t* part, uint32_t room, const NcNetCycImages& img,
              const NcImageSlice& slice) {
  if (slice_fits(slice, room, img.output_size)) {
    std::memcpy(img.output + slice.offset, part, slice.length);
  }
}

// Modules whose network cycle runs in task class 1 to 3 are left out, so this task does not touch
// their frames.
bool netcyc_module(const NcModRecord* m) {
  return net_if(m).netcyc_on != 0 && net_if(m).netcyc_class == 0;
}

}  // namespace

uint16_t NcNetCyc_SIOS_TaskInstall(NcList* list) {
  if (list == nullptr) return 1;
  NcOzFunctTable& oz = list->oz;
  char text[64];
  // This path must not go through fail(), which would take down the installation that is running.
  if (list->sios_task.ident != 0 || list->sios_notify != 0) {
    // Installed already: the running installation stays as it is.
    std::snprintf(text, sizeof text, "%s already exists", list->sios_task.name);
    return install_error(text);
  }
  // Both semaphores start at 0, so the new task blocks until the scheduler's first start callback.
  // On an error the handle is set to 0, so that undo() does not delete a semaphore that was never
  // created.
  if (RtkCreateSemaphore(ncSIOS_START_SEMA, 0, &list->sios_start_sema) != 0) {
    list->sios_start_sema = 0;
    return fail(list, "Create MoviqSiosStartSema");
  }
  if (RtkCreateSemaphore(ncSIOS_OUTREL_SEMA, 0, &list->sios_outrel_sema) != 0) {
    list->sios_outrel_sema = 0;
    return fail(list, "Create MoviqSiosOutRelSema");
  }
  const auto alloc = bound<ConsumerAlloc>(oz.sched_20[ncSIOS_CONSUMER_ALLOC]);
  list->sios_consumer = alloc != nullptr ? alloc(ncSIOS_CONSUMER) : nullptr;
  if (list->sios_consumer == nullptr) return fail(list, "ImgConsumerAlloc returned NULL");
  // The callbacks have no argument and find their list here, so it is set before they are
  // subscribed.
  g_list = list;
  const auto subscribe = bound<Subscribe>(oz.sched_20[ncSIOS_SUBSCRIBE]);
  list->sios_notify = subscribe != nullptr
                          ? subscribe(ncSIOS_CONSUMER, &NcNetCyc_SIOS_StartCB,
                                      &NcNetCyc_SIOS_ReadyCB, &NcNetCyc_SIOS_RelOutCB)
                          : 0;
  if (list->sios_notify == 0) return fail(list, "SiosSubscribeNotification error");
  char class_name[32] = {};
  // The task's priority is derived from task class 1: number to name, name to handle, handle to
  // cyclic priority.
  if (oz.TcNo2Name == nullptr || oz.TcNo2Name(1, class_name) == nullptr) {
    return fail(list, "TcNo2Name returned NULL");
  }
  const uint32_t handle = oz.TcGetHandle != nullptr ? oz.TcGetHandle(class_name) : 0;
  if (handle == 0) return fail(list, "TcGetHandle returned NULL");
  const auto cyclic_priority = bound<CyclicPriority>(oz.sched_20[ncSIOS_CYCLIC_PRIORITY]);
  const uint32_t priority = cyclic_priority != nullptr ? cyclic_priority(handle) : 0;
  NcTaskRec& task = list->sios_task;
  RTK_IDENT existing = 0;
  // A result of 0 means that a task of this name exists already. The record's ident is still 0 at
  // this point, so undo() leaves that task alone.
  if (RtkGetIdent(task.name, &existing) == 0) {
    std::snprintf(text, sizeof text, "%s already exists", task.name);
    return fail(list, text);
  }
  RTK_IDENT ident = 0;
  if (RtkCreateTask(task.name, priority + ncSIOS_PRIORITY_ABOVE, ncSIOS_TASK_STACK,
                    ncSIOS_TASK_STACK, 0, &NcNetCyc_SIOS_Task, list, &ident) != 0) {
    std::snprintf(text, sizeof text, "CreateTask %s error", task.name);
    return fail(list, text);
  }
  task.ident = ident;
  task.task_class = 0;
  // Set before the activation, so that the ready callback answers 1 for the first tick, when no
  // earlier work is pending.
  list->sios_ready = 1;
  const auto activate = bound<Activate>(oz.sched_20[ncSIOS_ACTIVATE]);
  if (activate == nullptr || activate(list->sios_notify) != 0) {
    return fail(list, "SiosActivateNotification error");
  }
  // A tick of 0 counts as a failure, even though the notification is active by now; fail()
  // releases it again.
  list->sios_tick = oz.siosGetTickUsec != nullptr ? oz.siosGetTickUsec() : 0;
  if (list->sios_tick == 0) return fail(list, "SiosGetTickUsec returned 0");
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (is_plk_module(m)) find_images(list, m);
  }
  // Set as the last step, so no failed installation turns the network cycle on and undo() has no
  // flag to clear.
  list->net_flags |= ncNET_FLAG_NETCYC;
  return 0;
}

uint32_t NcNetCyc_SIOS_StartCB() {
  NcList* list = g_list;
  if (list == nullptr) return 0;
  const auto act = bound<ConsumerAct>(list->oz.sched_20[ncSIOS_CONSUMER_ACT]);
  if (act != nullptr) act(list->sios_consumer);
  // Cleared before the semaphore is released: the task could otherwise run at once and set it to
  // 1, and this line would then overwrite the finished state with 0.
  list->sios_ready = 0;
  // The kernel's 0 for success is turned into the callback's 1.
  return RtkReleaseSemaphore(list->sios_start_sema) == 0 ? 1 : 0;
}

uint32_t NcNetCyc_SIOS_ReadyCB() { return g_list != nullptr ? g_list->sios_ready : 0; }

uint32_t NcNetCyc_SIOS_RelOutCB() {
  NcList* list = g_list;
  if (list == nullptr) return 0;
  return RtkReleaseSemaphore(list->sios_outrel_sema) == 0 ? 1 : 0;
}

void NcNetCyc_SIOS_CopyInput(NcList* list) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->netcyc_images == nullptr) continue;
    const NcNetCycImages& img = *m->netcyc_images;
    if (img.input == nullptr || !netcyc_module(m)) continue;
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
      if (m->netcyc[c].enabled == 0) continue;
      const NcChanImage& layout = net_if(m).chan[c];
      // The answer frame is filled as 32 bytes: 0 to 11 the answer, 12 to 15 the status, 16 to 31
      // the monitor data. A slice shorter than its part fills only the beginning, and the
      // remaining bytes keep their earlier values.
      auto* fr = reinterpret_cast<uint8_t*>(&m->frames[c].fr_drv);
      copy_in(fr, 12, img, layout.i[ncI_ANSWER]);
      copy_in(fr + 12, 4, img, layout.i[ncI_STATUS]);
      copy_in(fr + 16, 16, img, layout.i[ncI_MONITOR]);
    }
  }
}

void NcNetCyc_SIOS_CopyOutput(NcList* list) {
  for (NcModRecord* m = list->first_module; m != nullptr; m = m->next) {
    if (m->netcyc_images == nullptr) continue;
    const NcNetCycImages& img = *m->netcyc_images;
    if (img.output == nullptr || !netcyc_module(m)) continue;
    for (uint8_t c = 0; c < ncMOD_CHANNELS; ++c) {
      if (m->netcyc[c].enabled == 0) continue;
      const auto* to = reinterpret_cast<const uint8_t*>(&m->frames[c].to_drv);
      // Only the first 12 bytes of the outgoing frame, the request, are written by this task.
      copy_out(to, 12, img, net_if(m).chan[c].q[ncQ_REQUEST]);
    }
  }
}

void NcNetCyc_SIOS_Task(void* nc_list) {
  auto* list = static_cast<NcList*>(nc_list);
  // Looked up once, before the loop, so the functions must be bound before the task is created.
  const auto take = bound<TakeMutex>(list->oz.sched_4[ncSIOS_TAKE_MUTEX]);
  const auto release = bound<ReleaseMutex>(list->oz.sched_4[ncSIOS_RELEASE_MUTEX]);
  for (;;) {
    // Any result but 0 ends the task instead of letting it spin through the loop without waiting.
    if (RtkAcquireSemaphore(list->sios_start_sema, RTK_NO_TIMEOUT) != 0) return;
    NcNetCyc_SIOS_CopyInput(list);
    NcNetCyc_Global_Funct(list, 0);
    // The requests are already prepared in the frames, but the output images may be written only
    // after the scheduler's release.
    if (RtkAcquireSemaphore(list->sios_outrel_sema, RTK_NO_TIMEOUT) != 0) return;
    // The mutex covers just the output copy, not the network cycle's computation.
    if (take != nullptr) take();
    NcNetCyc_SIOS_CopyOutput(list);
    if (release != nullptr) release();
    // Only now does the ready callback answer 1 again. The cam transfer comes afterwards, so its
    // run time does not delay that answer.
    list->sios_ready = 1;
    if (list->cam_in_sios != 0) transfer_cam_parallel_control(list);
  }
}

}  // namespace man
