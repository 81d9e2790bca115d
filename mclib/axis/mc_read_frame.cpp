// The call skeleton of the read blocks (see mc_read_frame.h).
#include "mc_read_frame.h"

#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

bool read_quiet(const ReadFrame& f) {
  return f.enable == 0 && *f.valid == 0 && *f.busy == 0 && *f.error == 0;
}

void read_net_check(ReadFrame& f) {
  const uint8_t before = *f.state;
  if (checkNWStatus(*f.latched, *f.latched, f.busy, f.error_flag, f.internal, f.state, f.valid) ==
          0 &&
      before != mcFB_ERROR) {
    f.event = McTraceFbError;
  }
}

McStep read_fail(ReadFrame& f, uint16_t error_id) {
  *f.internal = error_id;
  *f.error_flag = 1;
  *f.busy = 0;
  *f.state = mcFB_ERROR;
  f.event = McTraceFbError;
  return McStep::kNext;
}

bool read_working(ReadFrame& f) {
  if (f.enable == 0) {
    *f.state = mcFB_IDLE;
    return false;
  }
  if (f.axis != *f.latched) {
    read_fail(f, mcERR_AXIS_CHANGED);
    return false;
  }
  return true;
}

McStep read_idle(ReadFrame& f, const ReadOps& ops) {
  if (f.enable == 0) return McStep::kWait;
  uint16_t e = 0;
  if (axisValid(f.axis, *f.latched, &e) == 0) return read_fail(f, e);
  *f.latched = f.axis;
  *f.internal = 0;
  *f.error_flag = 0;
  *f.busy = 1;
  if (ops.admit != nullptr) {
    e = ops.admit(f);
    if (e != 0) return read_fail(f, e);
  }
  if (ops.startup) {
    const uint16_t done = initDone(*f.latched);
    if (done == 0) return McStep::kWait;  // the start-up repeats next call
    if (done >= mcERR_FB_FIRST) {
      // A failed start-up of the axis is shown, not traced.
      *f.internal = done;
      *f.error_flag = 1;
      *f.busy = 0;
      *f.state = mcFB_ERROR;
      return McStep::kNext;
    }
  }
  *f.state = ops.first;
  f.event = McTraceFbExecuted;
  return McStep::kNext;
}

McStep read_error_state(ReadFrame& f) {
  *f.busy = 0;
  if (f.enable != 0) return McStep::kWait;
  *f.internal = 0;
  *f.error_flag = 0;
  *f.state = mcFB_IDLE;
  return McStep::kNext;
}

void read_end(ReadFrame& f) {
  if (f.event != 0) {
    writeNetTraceInfo(f.event | (uint32_t{f.fb} << 16), *f.latched, *f.internal);
  }
  *f.error_id = *f.internal;
  if (*f.internal != 0) {
    *f.error_flag = 1;
    *f.error = 1;
    *f.busy = 0;
  } else {
    *f.error = *f.error_flag;
  }
}

}  // namespace mc
