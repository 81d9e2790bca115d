// The ParID service engine and the ParID information (see mc_parid_service.h).
#include "mc_parid_service.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"

namespace mc {

namespace {

constexpr uint16_t kSubjectParStructParId = 16;
// A state loop that has not settled after this many passes ends the call.
constexpr int kMaxPasses = 8;

bool is_write(uint16_t fb) {
  return fb == mcFB_WRITE_PARID || fb == mcFB_READ_AUT_POSITION || fb == mcFB_WRITE_PARID_TEXT;
}
bool needs_address(uint16_t fb) {
  return fb == mcFB_READ_PARID || fb == mcFB_WRITE_PARID || fb == mcFB_READ_AUT_POSITION;
}
bool type_checked(uint16_t fb) { return fb == mcFB_READ_PARID || fb == mcFB_WRITE_PARID; }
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

struct Call {
  ParIDRequest& r;
  uint16_t fb;
  bool raised = false;  // an error was raised in this call
};

// Gives back the parameter-list lock the block holds and forgets the token,
// so that a later holder of the same token value is never released by it.
void release(ParIDRequest& r) {
  if (r.ParListToken == 0) return;
  if (McObj* obj = mc_obj_of(r.LatchedAxis); obj != nullptr) {
    unlockMcObjParArray(obj, r.ParListToken);
  }
  r.ParListToken = 0;
}

// The block ends in its error state. A list lock it holds is given back at
// once, so that a block that is not called again after its error leaves the
// axis's ParID path free.
void raise(Call& c, uint16_t error) {
  release(c.r);
  c.r.ErrorInternal = 1;
  c.r.ErrorNumber = error;
  c.r.Busy = 0;
  c.r.Step = mcPARID_ERROR;
  c.raised = true;
}

// The network of the latched axis is down: checkNWStatus ends the block.
bool network_lost(Call& c) {
  ParIDRequest& r = c.r;
  if (checkNWStatus(r.LatchedAxis, r.LatchedAxis, &r.Busy, &r.ErrorInternal, &r.ErrorNumber,
                    &r.Step, nullptr) != 0) {
    return false;
  }
  release(r);
  c.raised = true;
  return true;
}

void step_idle(Call& c) {
  ParIDRequest& r = c.r;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  if (r.Execute == 0) return;
  r.ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(r.Axis, r.LatchedAxis, &error) == 0) return raise(c, error);
  r.LatchedAxis = r.Axis;
  if (needs_address(c.fb) && r.DataAddress == nullptr) return raise(c, mcERR_DATA_ADDRESS);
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
    raise(c, done);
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
  if (r.Axis != r.LatchedAxis) return raise(c, mcERR_AXIS_CHANGED);
  if (network_lost(c)) return;
  MOVIQAXIS_typ* axis = r.LatchedAxis;
  McObj* obj = mc_obj_of(axis);
  if (obj == nullptr) return raise(c, mcERR_AXIS_INVALID);
  if (!may_start(c, obj)) return;
  uint16_t par_id = r.LatchedParID;
  if (type_checked(c.fb)) {
    uint16_t type = 0;
    uint16_t length = 0;
    if (request_par_id_info(axis, r.LatchedParID, &type, &length) != 0) return release(r);
    if (!check_off(r.LatchedDataType) && !par_id_type_matches(r.LatchedDataType, type, length)) {
      return raise(c, mcERR_DATA_TYPE);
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
    return release(r);
  }
  r.Step = mcPARID_ANSWER;
}

void step_answer(Call& c) {
  ParIDRequest& r = c.r;
  if (r.Axis != r.LatchedAxis) return raise(c, mcERR_AXIS_CHANGED);
  r.Busy = 1;
  if (network_lost(c)) return;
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
    return release(r);
  }
  // The drive's or the manager's own error is in the axis's error list.
  if (answer == mcPARID_FAILED) return raise(c, mcERR_DRIVE_ERRORSTOP);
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
  release(r);
  if (r.Execute != 0) return;
  r.DoneInternal = 0;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  r.Step = mcPARID_IDLE;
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
  // The steps run for as long as one changes the step and no error was raised.
  for (int pass = 0; pass < kMaxPasses && !c.raised; ++pass) {
    const uint8_t before = r.Step;
    switch (r.Step) {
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
        raise(c, mcERR_INVALID_INPUT);
        break;
    }
    if (r.Step == before) break;
  }
  if (c.raised) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{fb_number} << 16), r.LatchedAxis,
                      r.ErrorNumber);
  }
  r.Error = r.ErrorInternal;
  r.ErrorID = r.ErrorNumber;
}

uint16_t GetParIDInfo(NcList* list, ParIDInfoRecord* info, uint16_t fb_number) {
  const McParStructFn entry = globals().McNcaction_pParStruct;
  if (entry == nullptr || list == nullptr) return mcERR_GLOBAL_INIT;
  return entry(list, info, 0, kSubjectParStructParId, ncACTION_INFO, fb_number);
}

}  // namespace mc
