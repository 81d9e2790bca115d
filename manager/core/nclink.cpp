// The NC-test link's initialisation (see nclink.h).
#include "nclink.h"

#include <cstdio>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_idle_msg.h"
#include "nc_action.h"
#include "nc_crit_section.h"
#include "nc_idle_task.h"
#include "net_trace.h"
#include "moviq/nc_cfg.h"
#include "oz/anchor.h"
#include "oz/logger.h"
#include "oz/memory.h"

namespace man {

namespace {

constexpr uint32_t kSystemMemory = 1;

constexpr uint8_t kQueued = 0x01;
constexpr uint8_t kResetMark = 0x02;
constexpr uint8_t kKeepSemaphore = 0x04;
constexpr uint16_t kModObjRequestKept = 0x0003;  // request bits 0 and 1
constexpr uint16_t kTraceOrdinary = 0xFFB5;
constexpr uint16_t kTraceHighPriority = 0xFFB6;
constexpr uint32_t kModuleObjects = 3;  // the last objects of a module

// Enters a running record into the trace when its pair changed, then
// remembers the pair (a module object's idle record with pending flags 0).
void report(NcModRecord* m, const NcObjRecord* o, NcCmdRecord* r, uint16_t id, bool running,
            bool module_object) {
  if (running && (r->pending != r->reported_pending || r->command != r->reported_command)) {
    uint8_t value[4];
    moviq::put_u32le(value, uint32_t{r->pending} + 1000u * r->command);
    write_info_net_trace_pardat4B(m, ntKIND_NODE, static_cast<uint8_t>(o->type),
                                  static_cast<uint8_t>(o->channel), id, value);
  }
  r->reported_pending = running || !module_object ? r->pending : 0;
  r->reported_command = r->command;
}

constexpr uint8_t kFlagCopy = 0x01;          // NcObjRecord flags: exclusive mode with copy
constexpr uint32_t kExclusiveWait = 400;      // OS time words (10-ms ticks)
constexpr uint16_t kSwitchOn = 1;
constexpr uint16_t kSwitchOff = 2;
constexpr uint16_t kStatusOn = 1;
constexpr uint16_t kStatusOff = 2;
constexpr uint16_t kStatusSwitching = 3;
constexpr uint16_t kRunAgain = 0xFFFF;
constexpr uint16_t kErrNotExclusive = 10910;

uint32_t os_time_now() {
  uint8_t* const* anchor = GetRpsAnchorAddress(0);
  return anchor != nullptr && *anchor != nullptr ? moviq::get_u32le(*anchor + OZ_ANCHOR_TIME_WORD)
                                                 : 0;
}

bool wait_passed(const NcObjRecord* o, uint32_t now) { return now - o->test_time > kExclusiveWait; }

constexpr uint16_t kErrNoSlot = 10911;
constexpr uint16_t kErrSlotNotFound = 10912;
constexpr uint16_t kSwitchFailed = 0xFFFF;
constexpr uint8_t kBlockNcTest = 0x80;  // NcObjRecord block byte: opened by the NC test
constexpr uint32_t kAxisObjects = 6;    // a module's axes and virtual axes come first

MOVIQAXIS_typ* slot(NcTestLinkCtrl* c, uint32_t i) {
  return reinterpret_cast<MOVIQAXIS_typ*>(c->slots[i]);
}

// The slot that holds the structure, or ncTL_SLOTS when none does.
uint32_t slot_of(NcTestLinkCtrl* c, const void* s) {
  for (uint32_t i = 0; i < ncTL_SLOTS; ++i) {
    if (slot(c, i) == s) return i;
  }
  return ncTL_SLOTS;
}

// An object the tool takes without a deployment record counts as in use.
void mark_in_use(NcObjRecord* o) {
  if (o->depl != nullptr || o->module == nullptr) return;
  const NcCritGuard guard(o->module->nc_list, ncCRIT_GLVAR);
  if (o->in_use == 0) {
    o->in_use = 1;
    ++o->module->in_use;
  }
}

// The NC action of the test area; a busy answer is run again by a later scan.
void run_request(NcObjRecord* o, NcTestArea* area) {
  const uint16_t answer = MotionComp_ncaction_hw(o, area->subject, area->action);
  area->cmd_response = answer;
  area->cmd_request = answer == ncACT_BUSY ? kRunAgain : 0;
}

// The start of a switch-off: a moving axis is stopped first (unless the
// no-stop option is set) and the switch waits for the end of its movement.
enum class OffStep { End, Wait, Go };
OffStep stop_for_off(NcObjRecord* o, MOVIQAXIS_typ* s, uint32_t now, bool stamp) {
  NcTestArea& a = s->test_area;
  const bool moving = s->move_subject != 0;
  if (a.excl_status != kStatusSwitching) {
    if (nc_test_off_move_abort(o, s->test_no_stop, moving ? 1 : 0) != 0) return OffStep::End;
    a.excl_status = kStatusSwitching;
    if (stamp) o->test_time = now;
  }
  return moving && s->test_no_stop == 0 ? OffStep::Wait : OffStep::Go;
}

// Exclusive mode without copy: on after the wait; off after the stop, the
// end of the movement (unless the no-stop option is set) and the wait.
// False when the service ends here.
bool switch_without_copy(NcObjRecord* o, MOVIQAXIS_typ* s, uint32_t now) {
  NcTestArea& a = s->test_area;
  if (a.switch_cmd == kSwitchOn) {
    if (a.excl_status != kStatusSwitching) {
      a.structure = s;
      a.excl_status = kStatusSwitching;
      o->test_time = now;
    } else if (wait_passed(o, now)) {
      o->test_time = 0;
      a.excl_status = kStatusOn;
      a.switch_cmd = 0;
    }
    return true;
  }
  const OffStep step = stop_for_off(o, s, now, true);
  if (step == OffStep::End) return false;
  if (step == OffStep::Go && wait_passed(o, now)) {
    o->test_time = 0;
    a.excl_status = kStatusOff;
    a.switch_cmd = 0;
  }
  return true;
}

// Switch-on with copy, first service: the axis structure is copied into the
// lowest free slot, which the cycle hook then puts in place of the
// application's structure. False when the service ends here.
bool copy_into_slot(NcTestLinkCtrl* c, NcObjRecord* o, MOVIQAXIS_typ* s) {
  NcTestArea& a = s->test_area;
  uint32_t i = 0;
  while (i < ncTL_SLOTS && c->slot_used[i] != 0) ++i;
  if (i == ncTL_SLOTS) {
    a.excl_status = kErrNoSlot;
    a.switch_cmd = kSwitchFailed;
    return false;
  }
  c->slot_used[i] = 1;
  MOVIQAXIS_typ* copy = slot(c, i);
  a.structure = copy;
  o->test_parked = copy;
  o->flags = static_cast<uint8_t>(o->flags | kFlagCopy);
  std::memcpy(copy, s, sizeof *copy);
  copy->test_area.excl_status = kStatusSwitching;
  a.excl_status = kStatusSwitching;
  o->test_switch = kSwitchOn;
  if (o->module != nullptr) ++o->module->nc_link_switch_waiting;
  return true;
}

// Switch-on with copy, after the swap (S is the slot): on.
void copy_switched_on(NcObjRecord* o, MOVIQAXIS_typ* s, bool refresh) {
  const auto* parked = static_cast<const MOVIQAXIS_typ*>(o->test_parked);
  if (refresh && parked != nullptr && parked != s) std::memcpy(s, parked, sizeof *s);
  NcTestArea& a = s->test_area;
  a.structure = s;
  a.excl_status = kStatusOn;
  a.switch_cmd = 0;
  write_log_nc_test_exclusive_state(o->module, s, "ON");
}

// The end of the exclusive mode with copy, the application's structure in
// place again: the slot is freed, and the axis is off.
void end_copy(NcTestLinkCtrl* c, NcObjRecord* o, MOVIQAXIS_typ* s) {
  if ((o->flags & kFlagCopy) != 0) {
    const uint32_t i = slot_of(c, o->test_parked);
    if (i < ncTL_SLOTS) c->slot_used[i] = 0;
    o->test_parked = nullptr;
    o->flags = static_cast<uint8_t>(o->flags & ~kFlagCopy);
  }
  s->test_area.excl_status = kStatusOff;
  write_log_nc_test_exclusive_state(o->module, s, "OFF");
}

// Switch-off with copy. While S is the slot: the stop and the end of the
// movement, then the status goes back into the parked application's
// structure and the hook swaps the structures back. The slot stays taken
// until then: the manager still works on it until the swap. With the
// application's structure in place again: off, and the slot is freed.
bool switch_off_with_copy(NcTestLinkCtrl* c, NcObjRecord* o, MOVIQAXIS_typ* s, uint32_t now) {
  NcTestArea& a = s->test_area;
  if (a.structure == s) {
    const OffStep step = stop_for_off(o, s, now, false);
    if (step == OffStep::End) return false;
    if (step == OffStep::Wait) return true;
    if (slot_of(c, s) == ncTL_SLOTS) {
      a.excl_status = kErrSlotNotFound;
      a.switch_cmd = kSwitchFailed;
      return false;
    }
    copy_ax_status(static_cast<MOVIQAXIS_typ*>(o->test_parked), s);
    o->test_switch = kSwitchOff;
    if (o->module != nullptr) ++o->module->nc_link_switch_waiting;
    return true;
  }
  end_copy(c, o, s);
  a.switch_cmd = 0;
  return true;
}

// Switch-on with copy. An axis switched on again after the swap back but
// before the last service of its switch-off (S is the application's
// structure, not a slot) ends that switch-off first, so that the copy is
// never written over the application's structure.
// False when the service ends here.
bool switch_on_with_copy(NcTestLinkCtrl* c, NcObjRecord* o, MOVIQAXIS_typ* s, bool refresh) {
  if ((o->flags & kFlagCopy) != 0 && slot_of(c, s) == ncTL_SLOTS) end_copy(c, o, s);
  if ((o->flags & kFlagCopy) == 0) return copy_into_slot(c, o, s);
  copy_switched_on(o, s, refresh);
  return true;
}

bool switch_with_copy(NcTestLinkCtrl* c, NcObjRecord* o, MOVIQAXIS_typ* s, uint32_t now) {
  if (s->test_area.switch_cmd == kSwitchOff) return switch_off_with_copy(c, o, s, now);
  return switch_on_with_copy(c, o, s, true);
}

uint32_t object_count(const NcList* list) {
  uint32_t n = 0;
  for (const NcObjRecord* o = list->first_object; o != nullptr; o = o->next) ++n;
  return n;
}

void fill_entry(uint8_t* entry, const NcObjRecord* o) {
  moviq::put_u16le(entry + ncTLE_TYPE, o->type);
  entry[ncTLE_CHANNEL] = static_cast<uint8_t>(o->channel);
  if (const NcModRecord* m = o->module; m != nullptr) {
    entry[ncTLE_NODE] = m->node;
    entry[ncTLE_IF_INDEX] = m->if_index;
    moviq::put_u16le(entry + ncTLE_IF_CODE, m->if_code);
    if (m->cfg_error != 0) moviq::put_u16le(entry + ncTLE_CFG_ERROR, ncTL_CFG_ERROR);
  }
  moviq::put_ptr_le(entry + ncTLE_USER, o->user);
  // The name is kept with its terminator in 12 bytes; the entry takes the
  // first 10 of them, cut without a terminator when it is longer.
  std::memcpy(entry + ncTLE_NAME, o->init_par_name, ncTLE_NAME_SIZE);
}

}  // namespace

void nclink_init(NcList* list) {
  if (list == nullptr) return;
  uint8_t* const block = list->test_link;
  if (moviq::get_u32le(block + ncTLB_DATA) != 0 || moviq::get_u16le(block + ncTLB_ERROR) != 0) {
    return;
  }
  const uint32_t n = object_count(list);
  if (n == 0) {
    moviq::put_u16le(block + ncTLB_ERROR, ncTL_ERR_NO_OBJECTS);
    return;
  }
  const uint32_t size = ncTLD_ENTRY_SIZE * n + ncTLD_HEAD_AND_CTRL;
  void* memory = nullptr;
  const uint16_t status = SM_malloc(kSystemMemory, size, &memory);
  if (status != 0 || memory == nullptr) {
    moviq::put_u16le(block + ncTLB_OS_STATUS, status);
    moviq::put_u16le(block + ncTLB_ERROR, ncTL_ERR_NO_MEMORY);
    return;
  }
  auto* data = static_cast<uint8_t*>(memory);
  std::memset(data, 0, size);

  auto* ctrl = reinterpret_cast<NcTestLinkCtrl*>(data + 12 + ncTLD_ENTRY_SIZE * n);
  ctrl->cursor = list->first_object;
  ctrl->first = list->first_object;
  for (NcObjRecord* o = list->first_object; o != nullptr; o = o->next) ctrl->last = o;
  moviq::put_u16le(data + ncTLD_COUNT, static_cast<uint16_t>(n));

  uint8_t* entry = data + ncTLD_ENTRIES;
  for (NcObjRecord* o = list->first_object; o != nullptr; o = o->next, entry += ncTLD_ENTRY_SIZE) {
    o->link_entry = entry;
    fill_entry(entry, o);
  }

  moviq::put_u16le(data + ncTLD_VERSION, list->man_version);
  if (list->man_error != 0) moviq::put_u16le(data + ncTLD_MAN_ERROR, ncTL_CFG_ERROR);

  // Published last, the marks after the addresses: a tool that sees the
  // marks finds complete link data.
  moviq::put_ptr_le(block + ncTLB_CTRL, ctrl);
  moviq::put_ptr_le(block + ncTLB_DATA, data);
  moviq::put_u16le(block + ncTLB_MARK1, ncTLB_MARK1_VALUE);
  moviq::put_u16le(block + ncTLB_MARK2, ncTLB_MARK2_VALUE);
}

void ResetCommand(NcCmdRecord* r) {
  if (r->semaphore == 0) return;
  if (r->pending != 0) {
    r->pending = 0;
    r->step = 0;
  } else {
    r->pending = kResetMark;
  }
}

void ResetCommandModObj(NcCmdRecord* r) {
  if (r->semaphore == 0) return;
  if (r->pending == 0) {
    r->pending = kResetMark;
  } else {
    r->pending = static_cast<uint8_t>(r->pending | kKeepSemaphore);
  }
}

uint8_t TestCommand(NcCmdRecord* r) {
  if ((r->pending & kResetMark) == 0) return 0;
  if ((r->pending & kQueued) != 0) {
    // Reset-marked and queued: the reset ends the record; not running.
    r->pending = 0;
    r->step = 0;
    return 0;
  }
  return 1;
}

uint8_t TestCommandModObj(NcCmdRecord* r) {
  if ((r->pending & kResetMark) == 0) return r->pending != 0 ? 1 : 0;
  return TestCommand(r);
}

void ResetCommandNcMod(NcModRecord* m) {
  if (m == nullptr) return;
  const NcCritGuard guard(m->nc_list, ncCRIT_GLVAR);
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; i < m->obj_count && o != nullptr; ++i, o = o->next) {
    const bool module_object = i + kModuleObjects >= m->obj_count;
    if (module_object && o->user != nullptr) {
      auto* user = static_cast<NcModuleObj*>(o->user);
      user->request = static_cast<uint16_t>(user->request & kModObjRequestKept);
    }
    if (o->retry_on_busy == 0) continue;
    if (module_object) {
      ResetCommandModObj(&o->cmd);
      ResetCommandModObj(&o->hprio);
    } else {
      ResetCommand(&o->cmd);
      ResetCommand(&o->hprio);
    }
  }
}

uint8_t TestCommandNcMod(NcModRecord* m) {
  if (m == nullptr) return 0;
  const NcCritGuard guard(m->nc_list, ncCRIT_GLVAR);
  uint8_t running = 0;
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; i < m->obj_count && o != nullptr; ++i, o = o->next) {
    const bool module_object = i + kModuleObjects >= m->obj_count;
    const auto test = module_object ? &TestCommandModObj : &TestCommand;
    const bool ordinary = test(&o->cmd) != 0;
    report(m, o, &o->cmd, kTraceOrdinary, ordinary, module_object);
    const bool hprio = test(&o->hprio) != 0;
    report(m, o, &o->hprio, kTraceHighPriority, hprio, module_object);
    if (ordinary || hprio) running = 1;
  }
  return running;
}

NcTestArea* nclink_test_area(const NcObjRecord* o) {
  if (o == nullptr || o->user == nullptr) return nullptr;
  switch (o->type) {
    case ncAXIS:
    case ncV_AXIS:
      return &static_cast<MOVIQAXIS_typ*>(o->user)->test_area;
    case ncMODULE:
      return &static_cast<NcModuleObj*>(o->user)->test_area;
    case ncMULTI_AX_TRACE:
      return &static_cast<NcMultiAxTraceObj*>(o->user)->test_area;
    default:
      return nullptr;
  }
}

void nclink_cmd_tst(NcList* list) {
  NcTestLinkCtrl* ctrl = nclink_ctrl(list);
  uint8_t* data = nclink_data(list);
  if (ctrl == nullptr || data == nullptr || ctrl->posted != 0) return;
  const uint16_t n = moviq::get_u16le(data + ncTLD_COUNT);
  NcObjRecord* o = ctrl->cursor != nullptr ? ctrl->cursor : ctrl->first;
  for (uint16_t i = 0; i < n && o != nullptr; ++i) {
    NcObjRecord* const next = o->next != nullptr ? o->next : ctrl->first;
    const NcTestArea* area = nclink_test_area(o);
    if (area != nullptr && (area->switch_cmd != 0 || area->cmd_request != 0)) {
      ctrl->current = o;
      ctrl->cursor = next;
      if (list->man_state < ncMAN_OPERATING) {
        nclink_cmd_exe_during_BasisInit(list);
        return;
      }
      ctrl->posted = 1;
      const uint16_t status = nc_idle_msg_post(list, NcIdleMsg{ncIDLE_LINK_CMD, 0, 0, 0});
      moviq::put_u16le(data + ncTLD_POST_STATUS, status);
      if (status != 0) {
        moviq::put_u16le(data + ncTLD_POST_ERROR, ncTL_ERR_POST);
        ctrl->posted = 0;
      }
      return;
    }
    o = next;
  }
}

void nclink_cmd_exe(NcList* list) {
  NcTestLinkCtrl* ctrl = nclink_ctrl(list);
  if (ctrl == nullptr) return;
  if (const NcObjRecord* o = ctrl->current; o != nullptr && o->test_switch == 0) {
    switch (o->type) {
      case ncAXIS:
      case ncV_AXIS:
        exec_ax_cmd(ctrl);
        break;
      case ncMODULE:
        exec_mod_cmd(ctrl);
        break;
      case ncMULTI_AX_TRACE:
        exec_mutrc_cmd(ctrl);
        break;
      default:
        break;
    }
  }
  ctrl->posted = 0;
}

void nclink_cmd_exe_during_BasisInit(NcList* list) {
  NcTestLinkCtrl* ctrl = nclink_ctrl(list);
  if (ctrl == nullptr) return;
  const NcObjRecord* o = ctrl->current;
  if (o == nullptr || o->test_switch != 0 || (o->type != ncAXIS && o->type != ncV_AXIS)) return;
  exec_ax_cmd_during_BasisInit(ctrl);
}

void exec_mod_cmd(NcTestLinkCtrl* ctrl) {
  NcObjRecord* o = ctrl->current;
  NcTestArea* area = nclink_test_area(o);
  if (area == nullptr || area->cmd_request == 0) return;
  run_request(o, area);
}

uint16_t nc_test_off_move_abort(NcObjRecord* o, uint8_t no_stop, uint8_t moving) {
  if (no_stop != 0 || moving == 0) return 0;
  return MotionComp_ncaction_hw(o, ncSUBJECT_MOVE_STOP, ncACTION_STOP);
}

void exec_ax_cmd(NcTestLinkCtrl* ctrl) {
  NcObjRecord* o = ctrl->current;
  if (o == nullptr || o->user == nullptr) return;
  auto* s = static_cast<MOVIQAXIS_typ*>(o->user);
  NcTestArea& a = s->test_area;
  const uint32_t now = os_time_now();
  if (a.switch_cmd == kSwitchOn) mark_in_use(o);
  if (a.switch_cmd == kSwitchOn || a.switch_cmd == kSwitchOff) {
    const bool served = s->test_excl_no_copy != 0 ? switch_without_copy(o, s, now)
                                                  : switch_with_copy(ctrl, o, s, now);
    if (!served) return;
  }
  if (a.cmd_request == 0) return;
  if (s->test_excl_no_copy == 0 && (o->flags & kFlagCopy) == 0) {
    a.cmd_response = kErrNotExclusive;  // the request stays
    return;
  }
  run_request(o, &a);
}

void exec_ax_cmd_during_BasisInit(NcTestLinkCtrl* ctrl) {
  NcObjRecord* o = ctrl->current;
  if (o == nullptr || o->user == nullptr) return;
  auto* s = static_cast<MOVIQAXIS_typ*>(o->user);
  const uint16_t sw = s->test_area.switch_cmd;
  if (sw == kSwitchOn) mark_in_use(o);
  if (s->test_excl_no_copy != 0) {
    if (sw == kSwitchOn || sw == kSwitchOff) switch_without_copy(o, s, os_time_now());
  } else if (sw == kSwitchOn) {
    switch_on_with_copy(ctrl, o, s, false);  // after the swap: without refreshing the copy
  }
  // A switch-off with copy waits for the operating state.
}

void exec_mutrc_cmd(NcTestLinkCtrl* ctrl) { exec_mod_cmd(ctrl); }

void NcLink_switch(NcModRecord* m) {
  if (m == nullptr || m->netinit_running != 0) return;
  NcObjRecord* o = m->first_object;
  for (uint32_t i = 0; i < kAxisObjects && o != nullptr && m->nc_link_switch_waiting != 0;
       ++i, o = o->next) {
    if (o->test_switch == 0) continue;
    // A command that runs keeps the structure in place for now.
    if (o->retry_on_busy != 0 && (o->cmd.semaphore != 0 || o->hprio.semaphore != 0)) continue;
    if (o->test_parked != nullptr) {
      void* const user = o->test_parked;
      o->test_parked = o->user;
      o->user = user;
      if (o->type == ncAXIS || o->type == ncV_AXIS) {
        auto* s = static_cast<MOVIQAXIS_typ*>(user);
        o->err_section = &s->err;
        o->init_par_request = &s->init_par_request;
        o->request = &s->request;
      }
    }
    if (o->test_switch == kSwitchOn) {
      // The tool's commands are taken even while the network is not ready.
      if (o->retry_on_busy == 0) {
        o->retry_on_busy = 1;
        o->cmd.semaphore = 0;
        o->hprio.semaphore = 0;
        o->block = static_cast<uint8_t>(o->block | kBlockNcTest);
      }
    } else if ((o->block & kBlockNcTest) != 0) {
      o->retry_on_busy = 0;
      o->block = static_cast<uint8_t>(o->block & ~kBlockNcTest);
      o->cmd.semaphore = 1;
      o->hprio.semaphore = 1;
    }
    --m->nc_link_switch_waiting;
    o->test_switch = 0;
  }
}

namespace {

// The status fields of an axis structure that the application's structure
// takes back from the copy at the end of the exclusive mode: {offset, bytes}.
struct FieldRange {
  uint16_t at;
  uint16_t size;
};
constexpr FieldRange kStatusFields[] = {
    {94, 1},    {148, 1},   {324, 1},   {356, 1},   {372, 1},  {440, 1},   {652, 1},
    {688, 1},   {744, 1},   {784, 1},   {172, 4},   {176, 2},  {178, 2},   {328, 8},
    {442, 1},   {648, 2},   {650, 2},   {692, 1},   {748, 1},  {696, 4},   {804, 1},
    {806, 2},   {808, 8},   {828, 8},   {916, 8},   {992, 12}, {1016, 4},  {1072, 8},
    {1116, 48}, {1168, 48},
};

constexpr uint16_t kEvNcTest = 10561;
constexpr uint8_t kSevInfo = 3;

// The module's interface name from the POWERLINK or the drive-over-I/O table.
void module_if_name(const NcModRecord* m, char* out, size_t size) {
  out[0] = 0;
  const NcList* list = m->nc_list;
  if (list == nullptr || size == 0) return;
  const NcCfgIfSummary& s = list->interfaces;
  const bool plk = m->if_code == 0x8001;
  const uint8_t* table = plk ? s.plk_table : s.kpd_table;
  const uint32_t count = plk ? s.plk_count : s.kpd_count;
  const NcCfgIfLayout& layout = plk ? ncCFG_PLK_IF : ncCFG_KPD_IF;
  if (table == nullptr || m->if_index >= count) return;
  const char* name = reinterpret_cast<const char*>(table + m->if_index * layout.record_size);
  size_t n = 0;
  while (n < layout.name_size && n + 1 < size && name[n] != 0) ++n;
  std::memcpy(out, name, n);
  out[n] = 0;
}

}  // namespace

void copy_ax_status(MOVIQAXIS_typ* destination, const MOVIQAXIS_typ* source) {
  if (destination == nullptr || source == nullptr || destination == source) return;
  auto* d = reinterpret_cast<uint8_t*>(destination);
  const auto* from = reinterpret_cast<const uint8_t*>(source);
  for (const FieldRange& f : kStatusFields) std::memcpy(d + f.at, from + f.at, f.size);
}

void write_log_nc_test_exclusive_state(const NcModRecord* m, const MOVIQAXIS_typ* s,
                                       const char* mode) {
  if (m == nullptr || s == nullptr || mode == nullptr) return;
  char name[sizeof s->name + 1];
  if (s->name[0] != 0) {
    std::memcpy(name, s->name, sizeof s->name);
    name[sizeof s->name] = 0;
  } else {
    char if_name[ncCFG_PLK_IF.name_size + 1];
    module_if_name(m, if_name, sizeof if_name);
    std::snprintf(name, sizeof name, s->obj_type == ncAXIS ? "%s.ST%u_Axis%u" : "%s.ST%u_VAxis%u",
                  if_name, unsigned{m->node}, s->channel + 1u);
  }
  char text[128];
  std::snprintf(text, sizeof text, "%s: NC Test Exclusive Mode %s", name, mode);
  ER_write_string(kEvNcTest, 0, kSevInfo, 0, text);
}

uint8_t nclink_data_present(const NcList* list) {
  return list != nullptr && moviq::get_u32le(list->test_link + ncTLB_DATA) != 0 ? 1 : 0;
}

uint8_t* nclink_data(const NcList* list) {
  return list == nullptr ? nullptr : moviq::get_ptr_le(list->test_link + ncTLB_DATA);
}

NcTestLinkCtrl* nclink_ctrl(const NcList* list) {
  return list == nullptr ? nullptr : moviq::get_ptr_le<NcTestLinkCtrl>(list->test_link + ncTLB_CTRL);
}

}  // namespace man
