#include "mc_coupling_stop.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_move_list.h"

namespace mc {

namespace {

constexpr uint8_t kRoleResetSignal = 62;
constexpr uint8_t kResetAllSignals = 15;  // signals 1..4
constexpr uint16_t kFbCamIn = 23;
constexpr uint16_t kFbGearIn = 27;
constexpr uint16_t kSynchronizedHigh = 8;  // PLCopenAxisState 2048..2303

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

// The slave's stop deceleration, unconverted: the axis limit (ParID 122) of
// a real axis, the basis-move deceleration (164/407) of any other.
float stop_deceleration(const MOVIQAXIS_typ* a) {
  return axis_f32(a, real_axis(a) ? mcAX_LIMIT_VALUES.d_pos : mcAX_BASIS_VALUES.d_pos);
}

uint16_t send(CouplingStopRequest& r, McObj* obj, uint16_t fb) {
  MOVIQAXIS_typ* a = r.Axis;
  r.Busy = 1;
  if (!par_list_free(obj)) return mcSTOP_BUSY;
  if (lockMcObjParArray(obj, &r.ParListToken) == 0) return mcSTOP_BUSY;
  if (lockMcObj(obj) == 0) {
    unlockMcObjParArray(obj, r.ParListToken);
    return mcSTOP_BUSY;
  }
  uint16_t count = 0;
  if (fb == kFbCamIn || fb == kFbGearIn) {
    const uint8_t signals = kResetAllSignals;
    enterParListCommand(obj, &count, &signals, sizeof signals, obj->par_id_table[kRoleResetSignal]);
  }
  // The halt: the deceleration and a zero mode byte after it.
  uint8_t halt[mcMOVE_COMMAND_BYTES] = {};
  const float d = stop_deceleration(a);
  std::memcpy(halt, &d, sizeof d);
  enterParListCommand(obj, &count, halt, sizeof halt, obj->par_id_table[mcROLE_HALT]);
  const uint16_t result = send_par_list(a, obj, count, mcPARLIST_FORMAT_NO_SHADOW,
                                        mcPARLIST_MOVEMENT, 0, fb);
  unlockMcObj(obj);
  if (result != 0) {
    unlockMcObjParArray(obj, r.ParListToken);
    return mcSTOP_BUSY;
  }
  r.Step = mcSTOP_WAIT_LIST;
  return mcSTOP_BUSY;
}

uint16_t wait_list(CouplingStopRequest& r, McObj* obj) {
  r.Busy = 1;
  if (lockMcObj(obj) == 0) return mcSTOP_BUSY;
  const ParList& l = obj->par_list;
  uint16_t result = mcSTOP_BUSY;
  if (l.done == 1) {
    unlockMcObjParArray(obj, r.ParListToken);
    r.Step = mcSTOP_WAIT_STANDSTILL;
  } else if (l.error == 1) {
    unlockMcObjParArray(obj, r.ParListToken);
    r.ErrorID = mcERR_PAR_LIST_TRANSFER;
    result = mcSTOP_FAILED;
  } else if (l.refused == 1) {
    // A later movement command took the list over.
    unlockMcObjParArray(obj, r.ParListToken);
    result = 0;
  }
  unlockMcObj(obj);
  return result;
}

uint16_t wait_standstill(CouplingStopRequest& r, McObj* obj) {
  r.Busy = 1;
  if (r.Axis->move_subject != 0) {
    if (obj->owner_counter == r.CommandCounter && obj->PLCopenAxisState != mcSTATE_ERRORSTOP) {
      return mcSTOP_BUSY;
    }
    r.Busy = 0;
    return 0;
  }
  if ((obj->PLCopenAxisState >> 8) == kSynchronizedHigh) obj->PLCopenAxisState = mcSTATE_STANDSTILL;
  r.Busy = 0;
  return 0;
}

}  // namespace

uint16_t StopCoupling(CouplingStopRequest* request, uint16_t fb_number) {
  if (request == nullptr) return mcSTOP_BUSY;
  CouplingStopRequest& r = *request;
  McObj* obj = mc_obj_of(r.Axis);
  if (obj == nullptr) return mcSTOP_BUSY;
  switch (r.Step) {
    case mcSTOP_SEND: return send(r, obj, fb_number);
    case mcSTOP_WAIT_LIST: return wait_list(r, obj);
    case mcSTOP_WAIT_STANDSTILL: return wait_standstill(r, obj);
    default: return mcSTOP_BUSY;
  }
}

}  // namespace mc
