// MC_Stop (see mc_stop.h).
#include "mc_stop.h"

#include <cstring>

#include "mc_basis_move.h"
#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_power.h"
#include "mc_units.h"

namespace mc {

namespace {

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

// The axis is no longer this block's: MC_Power took it over (switching
// off), another command counted past this block's, or the axis is Disabled.
bool axis_lost(const MC_Stop_typ* p, const McObj* obj) {
  return obj->owner_fb == mcFB_POWER || obj->owner_counter != p->counter ||
         obj->PLCopenAxisState == mcSTATE_DISABLED;
}

void clear_pending_stop(McObj* obj) {
  if (obj->pending_state == mcSTATE_STOPPING) obj->pending_state = 0;
}

uint16_t start(McBlockFrame& f, void* instance) {
  auto* p = static_cast<MC_Stop_typ*>(instance);
  (void)f;
  const McObj* obj = mc_obj_of(p->latched);
  if (!rate_to_drive(p->Deceleration, obj->modulo, &p->deceleration)) return mcERR_INVALID_INPUT;
  CopyDecelLimit(p->latched, &p->deceleration);
  // Another MC_Stop holds the axis stopped.
  if (obj->owner_fb == mcFB_STOP && obj->owner_counter != p->counter) {
    return mcERR_MOVE_NOT_ALLOWED;
  }
  p->state = mcSTOP_TAKE_AXIS;
  return 0;
}

McStep take_axis(McBlockFrame& f, MC_Stop_typ* p, McObj* obj) {
  McCheckSingle q{};
  q.latched = p->latched;
  q.axis = p->Axis;
  q.flags = mcCHK_AXIS_CHANGED | mcCHK_STARTUP;
  switch (block_admit(f, q)) {
    case McAdmit::kStay: return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  if (lockMcObj(obj) == 0) return McStep::kWait;
  const uint16_t s = obj->PLCopenAxisState;
  if (s < mcSTATE_STANDSTILL || s == mcSTATE_VELOCITY_CONTROL ||
      obj->pending_state == mcSTATE_VELOCITY_CONTROL) {
    unlockMcObj(obj);
    return block_fail(f, mcERR_MOVE_NOT_ALLOWED);
  }
  obj->owner_fb = mcFB_STOP;
  obj->last_cmd_fb = mcFB_STOP;
  ++obj->owner_counter;
  p->counter = obj->owner_counter;
  obj->cmd_counter = obj->owner_counter;
  if (s != mcSTATE_ERRORSTOP) obj->PLCopenAxisState = mcSTATE_STOPPING;
  obj->pending_state = mcSTATE_STOPPING;
  p->state = mcSTOP_COMMAND;
  unlockMcObj(obj);
  return McStep::kNext;
}

McStep stop_command(MC_Stop_typ* p, McObj* obj) {
  MOVIQAXIS_typ* a = p->latched;
  if (lockMcObj(obj) == 0) return McStep::kWait;
  if (LockStopConfig(a) == 0) {
    unlockMcObj(obj);
    return McStep::kWait;
  }
  auto* d = static_cast<uint8_t*>(a->nc_obj->data);
  const uint8_t index = obj->stop_config;
  if (index == mcSTOP_CONFIG_BLOCK_DECEL) {
    std::memcpy(d + mcAXDATA_STOP_PARAM, &p->deceleration, sizeof p->deceleration);
    d[mcAXDATA_STOP_VARIANT] = mcSTOP_VARIANT_PARAM;
  } else {
    constexpr float kNone = 0.0f;
    std::memcpy(d + mcAXDATA_STOP_PARAM, &kNone, sizeof kNone);
    d[mcAXDATA_STOP_VARIANT] = 0;
    reinterpret_cast<uint8_t*>(a)[mcAX_STOP_CONFIG_INDEX] = index;
    // A stop configuration that switches the controller off leaves a real
    // axis no longer enabled for movements.
    if (index < mcSTOP_CONFIG_COUNT && real_axis(a) && a->start_pairs[index].second == 0) {
      obj->enabled = 0;
    }
  }
  const uint16_t result = McNcaction(a, mcSUBJECT_MOVE_STOP, mcACTION_MOVE_STOP, mcFB_STOP);
  if (result != 0) {
    // Refused: no error, the stop is sent again in the next call.
    UnlockStopConfig(a);
  } else {
    obj->cmd_vel = 0.0f;
    p->state = mcSTOP_WAIT_STANDSTILL;
  }
  unlockMcObj(obj);
  return McStep::kWait;
}

McStep wait_standstill(MC_Stop_typ* p, McObj* obj) {
  const MOVIQAXIS_typ* a = p->latched;
  if (axis_lost(p, obj)) {
    p->aborted = 1;
    p->Busy = 0;
    p->state = mcSTOP_HOLDING;
    clear_pending_stop(obj);
    writeNetTraceInfo(McTraceFbAborted | (uint32_t{mcFB_STOP} << 16), a,
                      p->error_id | (uint32_t{mcFB_POWER} << 16));
    return McStep::kWait;
  }
  // An axis that stays enabled is stopped when its movement ended; one that
  // the stop configuration left not enabled also when its controller is off.
  const bool stands =
      a->move_subject == 0 && (obj->enabled == 1 || a->ctrl_on == 0);
  if (!stands) return McStep::kWait;
  p->Done = 1;
  p->Busy = 0;
  p->state = mcSTOP_HOLDING;
  return McStep::kWait;
}

// Gives the axis back when it is still this block's stopped axis.
void release_axis(MC_Stop_typ* p, McObj* obj) {
  const MOVIQAXIS_typ* a = p->latched;
  if (obj->PLCopenAxisState == mcSTATE_STOPPING && obj->owner_counter == p->counter) {
    obj->PLCopenAxisState =
        a->ctrl_on != 0 || !real_axis(a) ? mcSTATE_STANDSTILL : mcSTATE_DISABLED;
    obj->owner_fb = 0;
    obj->owner_counter = 0;
    obj->last_cmd_fb = 0;
    obj->cmd_counter = 0;
    obj->cmd_vel = 0.0f;
    obj->cmd_pos = obj->modulo.act_user_pos;
  }
}

McStep holding(McBlockFrame& f, MC_Stop_typ* p, McObj* obj) {
  const bool new_edge = *f.edge_latch != 0;
  if ((p->Execute == 0 || new_edge) && lockMcObj(obj) != 0) {
    release_axis(p, obj);
    unlockMcObj(obj);
    p->Done = 0;
    clear_pending_stop(obj);
    p->aborted = 0;
    p->state = mcSTOP_IDLE;
    return new_edge ? McStep::kNext : McStep::kWait;
  }
  if (axis_lost(p, obj)) {
    p->aborted = 1;
  } else {
    p->Done = 1;
  }
  return McStep::kWait;
}

McStep step(McBlockFrame& f, void* instance) {
  auto* p = static_cast<MC_Stop_typ*>(instance);
  McObj* obj = mc_obj_of(p->latched);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  switch (p->state) {
    case mcSTOP_TAKE_AXIS:
    case mcSTOP_COMMAND:
    case mcSTOP_WAIT_STANDSTILL:
      // Execute fell during the stop and rose again: a new stop.
      if (block_restart_on_edge(f)) return McStep::kNext;
      p->Busy = 1;
      if (p->state == mcSTOP_TAKE_AXIS) return take_axis(f, p, obj);
      if (p->state == mcSTOP_COMMAND) return stop_command(p, obj);
      return wait_standstill(p, obj);
    case mcSTOP_HOLDING:
      return holding(f, p, obj);
    default:
      // A state this block never sets: start again from idle.
      p->state = mcSTOP_IDLE;
      return McStep::kWait;
  }
}

constexpr McBlockOps kOps{start, step};

}  // namespace

}  // namespace mc

extern "C" void MC_Stop(MC_Stop_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // The block starts on the level of Execute in its idle state; the edge is
  // Execute TRUE while Execute seen is still clear.
  uint8_t edge = 0;
  McBlockFrame f;
  bind_block_fields(f, p);
  f.fb_number = mcFB_STOP;
  f.net_check = mcNET_CHECK_UNTRACED;
  f.trigger = p->Execute;
  f.prev_trigger = &p->execute_seen;
  f.edge_latch = &edge;
  f.done = &p->Done;
  f.active = &p->Busy;  // the network check ends a busy stop
  f.aborted = &p->CommandAborted;
  f.aborted_copy = &p->aborted;
  run_block_frame(f, kOps, p);
  p->CommandAborted = p->aborted;
}
