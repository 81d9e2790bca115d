// MC_Reset (see mc_reset.h).
#include "mc_reset.h"

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_power.h"

namespace mc {

namespace {

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

bool errors_listed(const MOVIQAXIS_typ* a) {
  return a->err.errors != 0 || a->err.warnings != 0 || a->err.fb_errors != 0;
}

// The state an axis leaves Errorstop for.
uint16_t state_after_errorstop(const MOVIQAXIS_typ* a, const McObj* obj) {
  if (real_axis(a) && a->ctrl_on == 0) return mcSTATE_DISABLED;
  return obj->pending_state == mcSTATE_STOPPING ? mcSTATE_STOPPING : mcSTATE_STANDSTILL;
}

McStep acknowledge(McBlockFrame& f, MC_Reset_typ* p) {
  McCheckSingle q{};
  q.latched = p->latched;
  q.axis = p->Axis;
  q.flags = mcCHK_AXIS_CHANGED;
  switch (block_admit(f, q)) {
    case McAdmit::kStay:
      p->Busy = 1;
      return McStep::kWait;
    case McAdmit::kRefused: return McStep::kNext;
    case McAdmit::kAdmitted: break;
  }
  MOVIQAXIS_typ* a = p->latched;
  McObj* obj = mc_obj_of(a);
  // The drive is still braking for the stop that led to Errorstop.
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP && a->move_subject == mcMOVE_STOPPING) {
    p->Busy = 1;
    return McStep::kWait;
  }
  if (errors_listed(a)) {
    // One acknowledgement per call; one the manager refuses is sent again
    // in the next call while the list is not empty.
    (void)McNcaction(a, mcSUBJECT_ERROR, mcACTION_ACKNOWLEDGE, mcFB_RESET);
    p->Busy = 1;
    return McStep::kWait;
  }
  // The state and owner are written under the object lock, so that a block
  // of a higher-priority task that is inside its locked section does not
  // lose its own update to them.
  if (lockMcObj(obj) == 0) {
    p->Busy = 1;
    return McStep::kWait;
  }
  p->Done = 1;
  p->state = mcRESET_DONE;
  const bool in_errorstop = obj->PLCopenAxisState == mcSTATE_ERRORSTOP;
  if (in_errorstop) obj->owner_fb = 0;
  if (checkNWStatus(a, a, &p->Busy, &p->error, &p->error_id, &p->state, &p->Done) == 0) {
    obj->PLCopenAxisState = mcSTATE_ERRORSTOP;
    f.event = McTraceFbError;
  } else {
    if (in_errorstop) obj->PLCopenAxisState = state_after_errorstop(a, obj);
    f.event = McTraceFbExecuted;
  }
  unlockMcObj(obj);
  return McStep::kWait;
}

McStep step(McBlockFrame& f, void* instance) {
  auto* p = static_cast<MC_Reset_typ*>(instance);
  if (mc_obj_of(p->latched) == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  switch (p->state) {
    case mcRESET_ACKNOWLEDGE:
      return acknowledge(f, p);
    case mcRESET_DONE:
      // Done is held while Execute stays TRUE.
      if (p->Execute != 0) {
        p->Done = 1;
      } else {
        p->state = mcRESET_IDLE;
      }
      return McStep::kWait;
    default:
      // A state this block never sets: start again from idle.
      p->state = mcRESET_IDLE;
      return McStep::kWait;
  }
}

constexpr McBlockOps kOps{nullptr, step};

}  // namespace

}  // namespace mc

extern "C" void MC_Reset(MC_Reset_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // The block starts whenever Execute is TRUE in its idle state (its done
  // and error states hold until Execute falls), so the frame's edge is the
  // level of Execute.
  uint8_t prev_execute = 0;
  uint8_t edge = 0;
  McBlockFrame f;
  bind_block_fields(f, p);
  f.fb_number = mcFB_RESET;
  f.net_check = mcNET_CHECK_BY_BLOCK;  // only when the reset completes
  f.trigger = p->Execute;
  f.prev_trigger = &prev_execute;
  f.edge_latch = &edge;
  f.done = &p->Done;
  run_block_frame(f, kOps, p);
}
