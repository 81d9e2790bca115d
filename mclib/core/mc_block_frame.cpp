// The frame of Execute-type and Enable-type blocks (see mc_block_frame.h).
#include "mc_block_frame.h"

#include "mc_command.h"

namespace mc {

namespace {

// A state loop that has not settled after this many passes is a block that
// moves between states without end; the call ends there.
constexpr int kMaxPasses = 16;

void set(uint8_t* field, uint8_t value) {
  if (field != nullptr) *field = value;
}

bool is_set(const uint8_t* field) { return field != nullptr && *field != 0; }

bool quiet(const McBlockFrame& f) {
  return f.trigger == 0 && !is_set(f.done) && !is_set(f.busy) && !is_set(f.active) &&
         !is_set(f.aborted) && !is_set(f.error);
}

McStep idle(McBlockFrame& f, const McBlockOps& ops, void* instance) {
  if (*f.edge_latch == 0) return McStep::kWait;
  *f.prev_trigger = f.trigger;
  *f.edge_latch = 0;
  set(f.done_copy, 0);
  set(f.aborted_copy, 0);
  *f.error_copy = 0;
  *f.error_id_copy = 0;
  uint16_t error_id = 0;
  if (axisValid(f.axis, *f.latched, &error_id) == 0) return block_fail(f, error_id);
  *f.latched = f.axis;
  if (ops.start == nullptr) {
    *f.state = 1;
    return McStep::kNext;
  }
  error_id = ops.start(f, instance);
  if (error_id != 0) return block_fail(f, error_id);
  return McStep::kNext;
}

void leave(McBlockFrame& f, const McBlockOps& ops, void* instance) {
  if (ops.leave != nullptr) ops.leave(f, instance);
}

McStep finished(McBlockFrame& f, const McBlockOps& ops, void* instance) {
  if (*f.edge_latch != 0) {
    leave(f, ops, instance);
    *f.state = mcFB_IDLE;
    return McStep::kNext;
  }
  if (f.trigger != 0) {
    set(f.done, f.done_copy != nullptr ? *f.done_copy : 0);
    set(f.aborted, f.aborted_copy != nullptr ? *f.aborted_copy : 0);
    return McStep::kWait;
  }
  leave(f, ops, instance);
  block_disable(f);
  return McStep::kWait;
}

McStep error_state(McBlockFrame& f, const McBlockOps& ops, void* instance) {
  set(f.done, 0);
  set(f.busy, 0);
  set(f.active, 0);
  set(f.aborted, 0);
  // Release the ParList lock if the block still holds it; the token is
  // then forgotten, so that a later holder of the same token value is never
  // released by this instance.
  if (f.par_list_token != nullptr && *f.par_list_token != 0) {
    if (McObj* obj = mc_obj_of(*f.latched); obj != nullptr) {
      unlockMcObjParArray(obj, *f.par_list_token);
    }
    *f.par_list_token = 0;
  }
  if (f.trigger != 0) return McStep::kWait;
  leave(f, ops, instance);
  *f.error_copy = 0;
  *f.error_id_copy = 0;
  *f.state = mcFB_IDLE;
  return McStep::kWait;
}

}  // namespace

void run_block_frame(McBlockFrame& f, const McBlockOps& ops, void* instance) {
  f.event = 0;
  f.aborted_now = 0;
  if (quiet(f)) return;
  set(f.busy, 0);
  if (f.clear_done != 0) set(f.done, 0);
  if (f.trigger != 0) {
    if (*f.prev_trigger == 0) *f.edge_latch = 1;
  } else {
    *f.prev_trigger = 0;
  }

  for (int pass = 0; pass < kMaxPasses; ++pass) {
    McStep s = McStep::kWait;
    if (*f.state == mcFB_IDLE) {
      s = idle(f, ops, instance);
    } else if (*f.state == mcFB_ERROR) {
      s = error_state(f, ops, instance);
    } else if (*f.state == f.finished_state) {
      s = finished(f, ops, instance);
    } else {
      s = ops.step(f, instance);
    }
    if (s == McStep::kWait) break;
  }

  MOVIQAXIS_typ* latched = *f.latched;
  if (f.aborted_now == 0 && f.net_check != mcNET_CHECK_BY_BLOCK) {
    MOVIQAXIS_typ* second =
        f.latched_master != nullptr && *f.latched_master != nullptr ? *f.latched_master : latched;
    const uint8_t before = *f.state;
    if (checkNWStatus(latched, second, f.busy, f.error_copy, f.error_id_copy, f.state,
                      f.active) == 0 &&
        before != mcFB_ERROR && f.net_check == mcNET_CHECK_TRACED) {
      f.event = McTraceFbError;
    }
  }
  if (f.event != 0) trace_block_event(f.event, f.fb_number, latched, *f.error_id_copy);
  *f.error_id = *f.error_id_copy;
  *f.error = *f.error_copy;
}

McStep block_fail(McBlockFrame& f, uint16_t error_id) {
  *f.error_id_copy = error_id;
  *f.error_copy = 1;
  set(f.busy, 0);
  *f.state = mcFB_ERROR;
  f.event = McTraceFbError;
  return McStep::kNext;
}

McStep block_finish(McBlockFrame& f, uint16_t event) {
  set(f.done_copy, 1);
  set(f.busy, 0);
  *f.state = f.finished_state;
  if (event != 0) f.event = event;
  return McStep::kNext;
}

McStep block_abort(McBlockFrame& f) {
  set(f.aborted_copy, 1);
  set(f.busy, 0);
  set(f.active, 0);
  *f.state = f.finished_state;
  f.event = McTraceFbAborted;
  f.aborted_now = 1;
  return McStep::kNext;
}

bool block_restart_on_edge(McBlockFrame& f) {
  if (*f.edge_latch == 0) return false;
  *f.state = mcFB_IDLE;
  return true;
}

McStep block_disable(McBlockFrame& f) {
  set(f.done, 0);
  set(f.done_copy, 0);
  set(f.busy, 0);
  set(f.active, 0);
  set(f.aborted, 0);
  set(f.aborted_copy, 0);
  *f.error_copy = 0;
  *f.error_id_copy = 0;
  *f.state = mcFB_IDLE;
  return McStep::kWait;
}

namespace {
McAdmit admit(McBlockFrame& f, uint8_t answer, uint16_t result) {
  if (answer == 0) return McAdmit::kStay;
  if (result != 0) {
    block_fail(f, result);
    return McAdmit::kRefused;
  }
  return McAdmit::kAdmitted;
}
}  // namespace

McAdmit block_admit(McBlockFrame& f, McCheckSingle& r) {
  const uint8_t answer = CheckFunctSingle(&r);
  return admit(f, answer, r.result);
}

McAdmit block_admit(McBlockFrame& f, uint32_t flags) {
  McCheckSingle r{};
  r.latched = *f.latched;
  r.axis = f.axis;
  r.flags = flags;
  return block_admit(f, r);
}

McAdmit block_admit_multi(McBlockFrame& f, McCheckMulti& r) {
  const uint8_t answer = CheckFunctMulti(&r);
  return admit(f, answer, r.result);
}

}  // namespace mc
