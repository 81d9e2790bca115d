// The ParID service engine and the ParID information (see mc_parid_service.h).
#include "mc_parid_service.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_list_engine.h"

namespace mc {

namespace {

constexpr uint16_t kSubjectParStructParId = 16;

bool is_write(uint16_t fb) {
  return fb == mcFB_WRITE_PARID || fb == mcFB_READ_AUT_POSITION || fb == mcFB_WRITE_PARID_TEXT;
}
bool needs_address(uint16_t fb) {
  return fb == mcFB_READ_PARID || fb == mcFB_WRITE_PARID || fb == mcFB_READ_AUT_POSITION;
}
bool type_checked(uint16_t fb) { return fb == mcFB_READ_PARID || fb == mcFB_WRITE_PARID; }
// The ParID input is sent as it is (the set-position read takes its ParID
// from the axis's table).
bool takes_par_id(uint16_t fb) { return fb != mcFB_READ_AUT_POSITION; }
bool check_off(uint16_t data_type) {
  return data_type == mcPARID_TYPE_ANY || data_type == mcPARID_TYPE_ANY_UNTRACED;
}

// The NC action of subject 165 that serves the block.
uint16_t service_action(uint16_t fb, uint16_t data_type) {
  switch (fb) {
    case mcFB_WRITE_PARID:
      return ncACTION_WRITE;
    case mcFB_READ_PARID_TEXT:
      return ncACTION_READ | ncDATA_TEXT;
    case mcFB_WRITE_PARID_TEXT:
      return ncACTION_WRITE | ncDATA_TEXT;
    case mcFB_READ_PARID:
      if (data_type == mcPARID_TYPE_ANY_UNTRACED) return ncACTION_READ | ncACTION_OPT_NO_TRACE;
      return ncACTION_READ;
    default:
      return ncACTION_READ;
  }
}

using Call = ListEngineCall<ParIDRequest>;

void step_idle(Call& c) {
  ParIDRequest& r = c.r;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  if (r.Execute == 0) return;
  r.ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(r.Axis, r.LatchedAxis, &error) == 0) return c.raise(error);
  r.LatchedAxis = r.Axis;
  if (needs_address(c.fb) && r.DataAddress == nullptr) return c.raise(mcERR_DATA_ADDRESS);
  // 0xFFFF is the ParID of a failed request's answer, never a parameter: a
  // request for it would end as if it had been served.
  if (takes_par_id(c.fb) && r.ParID == mcPARID_FAILED) return c.raise(mcERR_INVALID_INPUT);
  r.LatchedParID = r.ParID;
  r.LatchedDataAddress = r.DataAddress;
  r.LatchedDataType = r.DataType;
  r.Busy = 1;
  r.Step = mcPARID_START;
}

// Everything the start of a request waits for: the axis start-up, the
// channel's cyclic telegram, the manager through with the axis's last list,
// for writes no drive setup holding the axis, and the list lock.
bool may_start(Call& c, McObj* obj) {
  const uint16_t done = initDone(c.r.LatchedAxis);
  if (done >= mcERR_FB_FIRST) {
    c.raise(done);
    return false;
  }
  if (done == 0 || obj->mc_mod == nullptr || obj->mc_mod->cyclic_running == 0) return false;
  if (!par_list_idle(obj)) return false;
  if (is_write(c.fb) && obj->setup_semaphore[0] != 0) return false;
  return lockMcObjParArray(obj, &c.r.ParListToken) != 0;
}

void step_start(Call& c) {
  ParIDRequest& r = c.r;
  if (r.ExecuteLatch == 0 && r.Execute != 0) {
    // A new rising edge before the request could start: its inputs are taken.
    r.Step = mcPARID_IDLE;
    return;
  }
  r.Busy = 1;
  if (r.Axis != r.LatchedAxis) return c.raise(mcERR_AXIS_CHANGED);
  if (c.network_lost()) return;
  MOVIQAXIS_typ* axis = r.LatchedAxis;
  McObj* obj = mc_obj_of(axis);
  if (obj == nullptr) return c.raise(mcERR_AXIS_INVALID);
  if (!may_start(c, obj)) return;
  uint16_t par_id = r.LatchedParID;
  if (type_checked(c.fb)) {
    uint16_t type = 0;
    uint16_t length = 0;
    if (request_par_id_info(axis, r.LatchedParID, &type, &length) != 0) return c.release();
    if (!check_off(r.LatchedDataType) && !par_id_type_matches(r.LatchedDataType, type, length)) {
      return c.raise(mcERR_DATA_TYPE);
    }
    axis->request.data = r.LatchedDataAddress;
  } else if (c.fb == mcFB_WRITE_PARID_TEXT) {
    std::memcpy(axis->request.text, r.Text, sizeof axis->request.text);
  } else if (c.fb == mcFB_READ_AUT_POSITION) {
    axis->request.data = r.LatchedDataAddress;
    par_id = obj->par_id_table != nullptr ? obj->par_id_table[mcROLE_AUT_SET_POSITION] : 0;
  }
  axis->request.par_id = par_id;
  axis->request.status = 0;
  if (McNcaction(axis, ncSUBJECT_SERVICE, service_action(c.fb, r.LatchedDataType), c.fb) != 0) {
    return c.release();
  }
  r.Step = mcPARID_ANSWER;
}

void step_answer(Call& c) {
  ParIDRequest& r = c.r;
  if (r.Axis != r.LatchedAxis) return c.raise(mcERR_AXIS_CHANGED);
  r.Busy = 1;
  if (c.network_lost()) return;
  const MOVIQAXIS_typ* axis = r.LatchedAxis;
  const uint16_t answer = axis->request.status;
  if (answer == 0) return;
  if (answer == axis->request.par_id) {
    r.Busy = 0;
    r.DoneInternal = 1;
    r.Done = 1;
    r.Step = mcPARID_DONE;
    if (c.fb == mcFB_READ_PARID_TEXT) {
      std::memcpy(r.Text, axis->request.text, mcPARID_TEXT_CHARS);
      r.Text[mcPARID_TEXT_CHARS] = 0;
    }
    return c.release();
  }
  // The drive's or the manager's own error is in the axis's error list.
  if (answer == mcPARID_FAILED) return c.raise(mcERR_DRIVE_ERRORSTOP);
}

void step_done(Call& c) {
  ParIDRequest& r = c.r;
  if (r.Execute != 0 && r.ExecuteLatch != 0) {
    r.Done = r.DoneInternal;
    return;
  }
  r.DoneInternal = 0;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  if (c.fb == mcFB_READ_PARID_TEXT) std::memset(r.Text, 0, sizeof r.Text);
  r.Step = mcPARID_IDLE;
}

void step_error(Call& c) {
  ParIDRequest& r = c.r;
  c.release();
  if (r.Execute != 0) return;
  r.DoneInternal = 0;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  r.Step = mcPARID_IDLE;
}

void one_step(Call& c) {
  switch (c.r.Step) {
    case mcPARID_IDLE:
      step_idle(c);
      break;
    case mcPARID_START:
      step_start(c);
      break;
    case mcPARID_ANSWER:
      step_answer(c);
      break;
    case mcPARID_DONE:
      step_done(c);
      break;
    case mcPARID_ERROR:
      step_error(c);
      break;
    default:
      c.raise(mcERR_INVALID_INPUT);
      break;
  }
}

}  // namespace

void ReadWriteParID(ParIDRequest* request, uint16_t fb_number) {
  Call c{*request, fb_number};
  ParIDRequest& r = c.r;
  if (r.Execute == 0) r.ExecuteLatch = 0;
  r.Done = 0;
  r.Busy = 0;
  r.Error = 0;
  r.ErrorID = 0;
  c.run_steps(&one_step);
  c.end_of_call();
}

uint16_t GetParIDInfo(NcList* list, ParIDInfoRecord* info, uint16_t fb_number) {
  const McParStructFn entry = globals().McNcaction_pParStruct;
  if (entry == nullptr || list == nullptr) return mcERR_GLOBAL_INIT;
  return entry(list, info, 0, kSubjectParStructParId, ncACTION_INFO, fb_number);
}

}  // namespace mc
