// MC_Power (see mc_power.h).
#include "mc_power.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"

namespace mc {

namespace {

enum PowerState : uint8_t {
  kIdle = 0,
  kSwitchOn = 1,
  kWaitController = 2,
  kOn = 3,
  kTakeAxis = 4,
  kStop = 5,
  kWaitOff = 7,
  kError = 255,
};

constexpr int kMaxPasses = 16;
constexpr uint32_t kAxBasisDecPos = 772;  // f32, drive units/s^2

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

uint16_t off_state_of(const MOVIQAXIS_typ* a) {
  return real_axis(a) ? mcSTATE_DISABLED : mcSTATE_STANDSTILL;
}

uint8_t axis_byte(const MOVIQAXIS_typ* a, uint32_t offset) {
  return reinterpret_cast<const uint8_t*>(a)[offset];
}

bool setup_active(const MOVIQAXIS_typ* a) {
  uint16_t kind = 0;
  std::memcpy(&kind, reinterpret_cast<const uint8_t*>(a) + mcAX_SETUP_KIND, sizeof kind);
  return axis_byte(a, mcAX_SETUP_ACTIVE) != 0 || kind != 0;
}

uint8_t* axis_data(const MOVIQAXIS_typ* a) {
  return a->nc_obj != nullptr ? static_cast<uint8_t*>(a->nc_obj->data) : nullptr;
}

uint32_t time_word() {
  const NcList* l = globals().nc_list;
  return l != nullptr ? l->os_time_word : 0;
}

// A time-out measured on the NcList time word: the elapsed units exceed the
// limit. A unit word of 0 never times out (the state stays as it is).
bool timed_out(uint32_t start, uint32_t limit_us) {
  const NcList* l = globals().nc_list;
  if (l == nullptr || l->value40 == 0) return false;
  return l->os_time_word - start > limit_us / l->value40;
}

struct PowerCall {
  MC_Power_typ* p;
  McObj* obj = nullptr;  // of the latched axis
  bool entered_error = false;
};

void fail(PowerCall& c, uint16_t error_id) {
  c.p->error_id = error_id;
  c.p->state = kError;
  c.entered_error = true;
}

// What a pass of the state loop did.
enum class Pass : uint8_t {
  kWait,  // the loop ends
  kNext,  // the state changed: the loop runs again
  kEnd,   // the call ends at once, the outputs as they are
};

Pass step(PowerCall& c) {
  MC_Power_typ* p = c.p;
  MOVIQAXIS_typ* a = p->latched;
  McObj* obj = c.obj;
  const uint8_t before = p->state;
  switch (p->state) {
    case kIdle: {
      uint16_t error_id = 0;
      if (p->Enable == 0) {
        if (axisValid(p->Axis, p->latched, &error_id) == 0) return Pass::kWait;
        p->latched = a = p->Axis;
        if (a->test_area.excl_status == 1) return Pass::kWait;
        if (a->ctrl_on == 1 && a->net_initialised == 1 && !setup_active(a)) {
          c.obj = mc_obj_of(a);
          p->off_state = off_state_of(a);
          p->state = kStop;
          return Pass::kNext;
        }
        p->error_id = 0;
        p->error = 0;
        return Pass::kWait;
      }
      if (axisValid(p->Axis, p->latched, &error_id) == 0) {
        fail(c, error_id);
        return Pass::kNext;
      }
      p->latched = a = p->Axis;
      c.obj = obj = mc_obj_of(a);
      const uint16_t done = initDone(a);
      if (done == 0) {  // the start-up still runs
        p->Busy = 1;
        return Pass::kEnd;
      }
      if (done >= mcERR_FB_FIRST) {  // the start-up failed
        p->error = 1;
        p->Error = 1;
        p->Busy = 0;
        p->state = kError;
        p->error_id = done;
        p->ErrorID = done;
        return Pass::kEnd;
      }
      p->off_state = off_state_of(a);
      if (obj->PLCopenAxisState > p->off_state) {
        fail(c, mcERR_AXIS_STATE);
        return Pass::kNext;
      }
      p->Busy = 1;
      p->error = 0;
      p->error_id = 0;
      p->start_time = time_word();
      p->state = kSwitchOn;
      return Pass::kNext;
    }
    case kSwitchOn: {
      if (p->Enable == 0) {
        p->state = kIdle;
        return Pass::kNext;
      }
      if (p->Axis != a) {
        fail(c, mcERR_AXIS_CHANGED);
        return Pass::kNext;
      }
      p->Busy = 1;
      if (a->ctrl_on == 1) {
        p->state = kOn;
        return Pass::kNext;
      }
      if (a->drive_ready == 0) {
        if (!timed_out(p->start_time, mcPOWER_READY_TIMEOUT_US)) return Pass::kWait;
        // The drive stayed not ready: Errorstop, and the switch-on is still
        // sent once.
        obj->PLCopenAxisState = mcSTATE_ERRORSTOP;
        fail(c, mcERR_DRIVE_NOT_READY);
        p->Busy = 0;
      }
      const uint16_t result =
          McNcaction(a, mcSUBJECT_CONTROLLER, mcACTION_CONTROLLER_ON, mcFB_POWER);
      if (result != 0 || p->state == kError) return p->state != before ? Pass::kNext : Pass::kWait;
      p->start_time = time_word();
      p->state = kWaitController;
      return Pass::kNext;
    }
    case kWaitController:
      if (p->Axis != a) {
        fail(c, mcERR_AXIS_CHANGED);
        return Pass::kNext;
      }
      if (p->Enable == 0) {
        p->state = kTakeAxis;
        return Pass::kNext;
      }
      p->Busy = 1;
      if (a->ctrl_on == 1) {
        obj->cmd_vel = 0.0f;
        obj->cmd_pos = obj->modulo.act_user_pos;
        if (obj->PLCopenAxisState == mcSTATE_DISABLED) obj->PLCopenAxisState = mcSTATE_STANDSTILL;
        obj->enabled = 1;
        p->state = kOn;
        return Pass::kNext;
      }
      if (a->drive_ready == 0) {
        obj->enabled = 1;
        fail(c, mcERR_DRIVE_NOT_READY);
        return Pass::kNext;
      }
      if (timed_out(p->start_time, mcPOWER_CONTROLLER_TIMEOUT_US)) {
        obj->enabled = 1;
        fail(c, mcERR_DRIVE_ERROR);
        return Pass::kNext;
      }
      return Pass::kWait;
    case kOn:
      if (p->Axis != a) {
        fail(c, mcERR_AXIS_CHANGED);
        return Pass::kNext;
      }
      p->Busy = 1;
      if (p->Enable != 0) {
        if (a->ctrl_on != 0) {
          p->Status = 1;
          return Pass::kWait;
        }
        fail(c, obj->PLCopenAxisState == mcSTATE_STOPPING ? mcERR_AXIS_LOST : mcERR_DRIVE_ERROR);
        return Pass::kNext;
      }
      if (obj->PLCopenAxisState != mcSTATE_ERRORSTOP) obj->PLCopenAxisState = mcSTATE_STOPPING;
      p->state = kTakeAxis;
      return Pass::kNext;
    case kTakeAxis:
      p->Status = 1;
      p->Busy = 1;
      if (lockMcObj(obj) == 0) return Pass::kWait;
      // Taking the axis over: a move block that owned it now sees that it
      // lost it and reports CommandAborted.
      obj->owner_fb = mcFB_POWER;
      obj->last_cmd_fb = mcFB_POWER;
      ++obj->owner_counter;
      obj->cmd_counter = obj->owner_counter;
      if (obj->PLCopenAxisState != mcSTATE_ERRORSTOP && a->ctrl_on != 0) {
        const uint16_t s = a->move_subject != 0 ? mcSTATE_STOPPING : mcSTATE_STANDSTILL;
        obj->PLCopenAxisState = s;
        obj->pending_state = s;
      }
      p->state = kStop;
      unlockMcObj(obj);
      return Pass::kNext;
    case kStop: {
      p->Status = 1;
      p->Busy = 1;
      if (lockMcObj(obj) == 0) return Pass::kWait;
      if (LockStopConfig(a) == 0) {
        unlockMcObj(obj);
        return Pass::kWait;
      }
      uint8_t* d = axis_data(a);
      if (!real_axis(a)) {
        std::memcpy(d + mcAXDATA_STOP_PARAM, reinterpret_cast<const uint8_t*>(a) + kAxBasisDecPos,
                    sizeof(float));
      }
      d[mcAXDATA_STOP_VARIANT] = 1;
      const uint16_t result = McNcaction(a, mcSUBJECT_MOVE_STOP, mcACTION_MOVE_STOP, mcFB_POWER);
      unlockMcObj(obj);
      if (result != 0) {
        UnlockStopConfig(a);
        return Pass::kWait;
      }
      obj->enabled = 0;
      p->state = kWaitOff;
      return Pass::kNext;
    }
    case kWaitOff:
      if (!real_axis(a) && a->move_subject == 0) a->ctrl_on = 0;
      if (a->ctrl_on != 0 || a->move_subject != 0) {
        p->Status = 1;
        p->Busy = 1;
        return Pass::kWait;
      }
      if (lockMcObj(obj) == 0) return Pass::kWait;
      if (obj->PLCopenAxisState != mcSTATE_ERRORSTOP) obj->PLCopenAxisState = p->off_state;
      obj->owner_fb = 0;
      obj->owner_counter = 0;
      p->state = kIdle;
      unlockMcObj(obj);
      return Pass::kNext;
    case kError: {
      p->Busy = 0;
      if (p->Enable != 0) return Pass::kWait;
      p->error = 0;
      p->error_id = 0;
      uint16_t error_id = 0;
      if (axisValid(p->Axis, p->latched, &error_id) == 0 || a == nullptr || obj == nullptr) {
        p->state = kIdle;
        return Pass::kNext;
      }
      if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
        obj->enabled = 0;
        p->state = kIdle;
        return Pass::kNext;
      }
      if (a->ctrl_on == 1 && a->net_initialised == 1) {
        obj->PLCopenAxisState = mcSTATE_STOPPING;
        p->state = kTakeAxis;
        return Pass::kNext;
      }
      if ((real_axis(a) && obj->PLCopenAxisState != mcSTATE_STOPPING) ||
          (!real_axis(a) && obj->enabled != 0)) {
        obj->PLCopenAxisState = p->off_state;
      }
      obj->enabled = 0;
      p->state = kIdle;
      return Pass::kNext;
    }
    default:
      // A state this block never sets: start again from idle.
      p->state = kIdle;
      return Pass::kNext;
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_Power(MC_Power_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  PowerCall c{p};
  const uint8_t before = p->state;
  if (checkNWStatus(p->latched, p->latched, &p->Busy, &p->error, &p->error_id, &p->state,
                    &p->Status) == 0 &&
      before != kError) {
    c.entered_error = true;
  }
  p->Status = 0;
  p->Busy = 0;
  c.obj = mc_obj_of(p->latched);
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const Pass r = step(c);
    if (r == Pass::kEnd) return;
    if (r == Pass::kWait) break;
  }
  p->ErrorID = p->error_id;
  if (c.entered_error) trace_block_event(McTraceFbError, mcFB_POWER, p->latched, p->error_id);
  if (p->error_id != 0) {
    p->Status = 0;
    p->Busy = 0;
    p->error = 1;
    p->Error = 1;
  } else {
    p->Error = p->error;
  }
}
