// The pieces the gear coupling blocks share: the automat roles and codes
// of their programs, the list locks, the record selectors with the selector
// rule, the event slots, and the shadows of a first coupling.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_coupling_stop.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_move_list.h"
#include "mc_shift_reset.h"
#include "mc_units.h"
#include "moviq/nc_constants.h"

namespace mc::gear {

// Automat roles besides those of mc_camaut.h.
constexpr uint8_t kRoleSetSignal = 61;
constexpr uint8_t kRoleResetSignal = 62;
constexpr uint8_t kRoleActualState = 79;
constexpr uint8_t kRoleFunctionMode = 96;

// Automat values of the gear program.
constexpr uint16_t kCamZero = 0xFFFE;    // the built-in zero profile
constexpr uint16_t kCamLinear = 0xFFFF;  // the built-in linear profile
constexpr uint8_t kCompModeGear = 39;
constexpr uint8_t kEventSignal1 = 91;
constexpr uint8_t kEventSignal2 = 92;
constexpr uint8_t kEventIntervalEnd = 12;
constexpr uint8_t kEventIntervalBack = 13;
constexpr uint32_t kActionTakeValues = 1;
constexpr uint8_t kSignal1 = 1;          // re-synchronise through the compensation
constexpr uint8_t kSignal2 = 2;          // straight into the gear state
constexpr uint8_t kAllSignals = 15;
constexpr uint32_t kFunctionMode = 2;
constexpr uint16_t kCmdStart = 260;
constexpr uint16_t kCmdStop = 261;
constexpr uint8_t kLockOnline = 2;
constexpr uint8_t kLockOff = 0;

constexpr float kStandstill = 0.5f;  // drive units/s

inline bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }
inline float speed_of(const MOVIQAXIS_typ* a) { return axis_f32(a, mcAX_ACT_VELOCITY); }

template <class Block>
inline bool take_locks(Block* b, McObj* s) {
  if (!par_list_free(s)) return false;
  if (lockMcObjParArray(s, &b->SlaveParListToken) == 0) return false;
  if (lockMcObj(s) == 0) {
    unlockMcObjParArray(s, b->SlaveParListToken);
    b->SlaveParListToken = 0;
    return false;
  }
  return true;
}

template <class Block>
inline void release_list(Block* b, McObj* s) {
  if (b->SlaveParListToken != 0) unlockMcObjParArray(s, b->SlaveParListToken);
  b->SlaveParListToken = 0;
}

// Role 54: the maximum master speed, at least 0.5.
template <class Block>
inline float master_vmax(const Block* b) {
  if (b->MasterVelocityLimit > kStandstill) return b->MasterVelocityLimit;
  if (b->LatchedMasterParID == 0 && speed_of(b->LatchedMaster) > kStandstill) {
    return speed_of(b->LatchedMaster);
  }
  return kStandstill;
}

template <class Block>
inline bool master_moves(const Block* b) {
  return b->LatchedMasterParID == 0 && speed_of(b->LatchedMaster) >= kStandstill;
}
template <class Block>
inline bool slave_moves(const Block* b) { return speed_of(b->LatchedSlave) >= kStandstill; }

// A record selector (role 63 or 64) that is taken back again when none of
// the changed-value entries that follow it for that record was added.
class Selector {
 public:
  Selector(CamAutList& l, uint8_t role, uint8_t index) : l_(l), mark_(l.count()) {
    l.direct(role, index);
    after_ = l.count();
  }
  // Ends the record: true when it added something.
  bool close() {
    if (l_.count() == after_ && after_ != mark_) {
      l_.drop();
      return false;
    }
    return l_.count() != mark_;
  }

 private:
  CamAutList& l_;
  uint16_t mark_;
  uint16_t after_;
};

// The values of an event slot.
inline void event_values(CamAutList& l, CamAutShadowEvent& sh, uint8_t type, uint8_t next,
                         const uint8_t* attribute, const uint32_t* action) {
  l.value(mcROLE_CA_EVENT_TYPE, type, &sh.type);
  if (attribute != nullptr) l.value(mcROLE_CA_EVENT_ATTR, *attribute, &sh.attribute);
  if (action != nullptr) l.value(mcROLE_CA_EVENT_ACTION, *action, &sh.action);
  l.value(mcROLE_CA_NEXT_STATE, next, &sh.next_state);
}

// One event slot under its own event selector.
inline void event(CamAutList& l, CamAutShadowState& st, uint8_t slot, uint8_t type, uint8_t next,
                  const uint8_t* attribute = nullptr, const uint32_t* action = nullptr) {
  Selector sel(l, mcROLE_CA_EVENT_SELECT, slot);
  event_values(l, st.event[slot], type, next, attribute, action);
  sel.close();
}

// The factors of a state.
template <class Block>
inline void factors(CamAutList& l, const Block* b, CamAutShadowState& st) {
  l.value(mcROLE_CA_MASTER_FACTOR, b->MasterFactor, &st.master_factor);
  l.value(mcROLE_CA_SLAVE_FACTOR, b->SlaveFactor, &st.slave_factor);
}

// The shadows of a first coupling after another block's automat list: the
// global values and states 0..last as the drive's reset leaves them.
inline void reload_shadows(McObj* s, const MOVIQAXIS_typ* slave, uint8_t last) {
  CamAutParShadow fallback{};
  const auto* image = reinterpret_cast<const CamAutParShadow*>(s->default_image);
  if (image == nullptr) {
    fallback = camaut_default_image();
    image = &fallback;
  }
  CamAutParShadow& sh = s->cam_shadow;
  sh.global = image->global;
  float speed = 0.0f;
  float acc = 0.0f;
  cam_axis_limits(s, slave, &speed, &acc);
  for (uint8_t i = 0; i <= last; ++i) {
    sh.state[i] = image->state[i];
    sh.state[i].max_slave_vel = speed;
    sh.state[i].max_slave_acc1 = acc;
    sh.state[i].max_slave_acc2 = acc;
  }
}

inline uint8_t actual_state(const McObj* s, uint16_t offset) {
  if (s->mc_mod == nullptr || offset >= mcREAD_IMAGE_SIZE) return 0;
  return s->mc_mod->read_image[offset];
}

// The call's trace entry (`trace` 0: none) with the block's number, its
// error and the slave's last commanding block.
inline void write_call_trace(uint16_t trace, uint16_t fb, MOVIQAXIS_typ* slave, uint16_t error) {
  if (trace == 0) return;
  const McObj* s = mc_obj_of(slave);
  const uint32_t last = s != nullptr ? s->last_cmd_fb : 0;
  writeNetTraceInfo(trace | (uint32_t{fb} << 16), slave, error | (last << 16));
}

// The axes check of a block's step with the step's flag word.
template <class Block>
McCheckMulti check_request(const Block* b, uint32_t flags) {
  McCheckMulti r{};
  r.latched_slave = b->LatchedSlave;
  r.slave = b->Slave;
  r.latched_master = b->LatchedMaster;
  r.master = b->Master;
  r.master_par_id = b->MasterParID;
  r.latched_master_par_id = b->LatchedMasterParID;
  r.flags = flags;
  r.slot = b->SendChannelIndex;
  return r;
}

// A further automat value of the cyclic read: its role, its size and where
// the set-up leaves its place in the read image and its record.
struct AutomatRead {
  uint8_t role, size;
  uint16_t* offset;
  uint8_t* record;
};

// One step of the cyclic read of the automat's actual state (role 79) and
// the `n_more` values of `more` after it: the read set-up's answer, its
// step, tokens and ErrorID kept in the block's fields.
template <class Block>
uint16_t read_automat_state(Block* b, McObj* s, uint16_t fb, uint8_t command, uint8_t latched,
                            uint8_t enable, uint8_t busy, uint16_t* error,
                            const AutomatRead* more = nullptr, size_t n_more = 0) {
  CyclicChannelRequest q{};
  q.axis_input = b->Slave;
  q.axis = b->LatchedSlave;
  q.ErrorID = b->InternalErrorID;
  q.expected_type = mcCYC_ANY_TYPE;
  q.step = b->State;
  q.cmd_counter = b->CommandCounter;
  q.entries[0].par_id = s->par_id_table[kRoleActualState];
  q.entries[0].size = 1;
  q.entries[0].image_offset = &b->StateSlotOffset;
  q.entries[0].record = &b->StateSlotIndex;
  for (size_t i = 0; i < n_more && i + 1 < mcCYC_ENTRIES; ++i) {
    q.entries[i + 1].par_id = s->par_id_table[more[i].role];
    q.entries[i + 1].size = more[i].size;
    q.entries[i + 1].image_offset = more[i].offset;
    q.entries[i + 1].record = more[i].record;
  }
  q.cycl_token = b->CyclicLockToken;
  q.par_list_token = b->SlaveParListToken;
  q.command = command;
  q.enable = enable;
  q.busy = busy;
  q.latched_command = latched;
  q.movement_list = 1;
  const uint16_t answer = CyclicReadInit(&q, fb);
  b->State = q.step;
  b->CyclicLockToken = q.cycl_token;
  b->SlaveParListToken = q.par_list_token;
  *error = q.ErrorID;
  return answer;
}

// One step of the master position channel's set-up on the block's fields:
// the engine's answer (mcMSI_*), its error number into *error.
template <class Block>
uint16_t master_channel_step(Block* b, uint16_t fb, uint16_t* error) {
  const CamAutMasterChannel channel{&b->State,           &b->SendChannelIndex,
                                    &b->ReceiveChannelIndex, &b->MasterParListToken,
                                    &b->SlaveParListToken, &b->SendLockToken,
                                    &b->ReceiveLockToken,  &b->CommandCounter};
  return camaut_master_channel(b->LatchedMaster, b->LatchedSlave, b->LatchedMasterParID,
                               b->Execute, b->ExecuteLatch, channel, fb, error);
}

// The start program of a coupling: the locks, the shift reset, the list
// from `build`, sent. True when the manager took it (the slave's automat
// data then belong to `fb`); false: the block tries again next cycle.
template <class Block, class Build>
bool send_start_program(Block* b, McObj* s, uint16_t fb, Build build) {
  if (!take_locks(b, s)) return false;
  uint16_t count = 0;
  if (ResetPhaseAndOffsetShift(b->LatchedSlave, &count) != 0) {
    unlockMcObj(s);
    release_list(b, s);
    return false;
  }
  build(&count);
  const uint16_t r = send_par_list(b->LatchedSlave, s, count, mcPARLIST_FORMAT_SHADOW,
                                   mcPARLIST_MOVEMENT, 0, fb, mcACTION_PAR_LIST_LIB);
  unlockMcObj(s);
  if (r != 0) {
    release_list(b, s);
    return false;
  }
  s->cam_master.MasterAxis = b->LatchedMaster;
  s->CamAutDataFB = fb;
  return true;
}

// The position send and receive locks of the master channel go back.
template <class Block>
void release_position_locks(Block* b) {
  if (b->SendLockToken != 0) unlockPositionSend(b->LatchedMaster, b->SendLockToken);
  if (b->ReceiveLockToken != 0) unlockPositionReceive(b->LatchedSlave, b->ReceiveLockToken);
  b->SendLockToken = b->ReceiveLockToken = 0;
}

// The locks a failed block may still hold go back: the master's and the
// slave's lists and the cyclic data.
template <class Block>
void release_held_locks(Block* b) {
  uint16_t error = 0;
  McObj* m = mc_obj_of(b->LatchedMaster);
  if (m != nullptr && axisValid(b->LatchedMaster, b->LatchedMaster, &error) != 0 &&
      b->MasterParListToken != 0) {
    unlockMcObjParArray(m, b->MasterParListToken);
    b->MasterParListToken = 0;
  }
  McObj* s = mc_obj_of(b->LatchedSlave);
  if (s != nullptr && axisValid(b->LatchedSlave, b->LatchedSlave, &error) != 0) {
    release_list(b, s);
    if (b->CyclicLockToken != 0 && s->mc_mod != nullptr) unlockCyclData(s->mc_mod, b->CyclicLockToken);
    b->CyclicLockToken = 0;
  }
}

// One step of the coupling stop after an error (the stop's own steps kept
// in the block's state): true when the stop ended, the block then in its
// error state 255 with the pending error (or the stop's own).
template <class Block>
bool coupling_stop_step(Block* b, uint16_t fb) {
  CouplingStopRequest r{};
  r.Axis = b->LatchedSlave;
  r.Step = b->State;
  r.ParListToken = b->SlaveParListToken;
  r.CommandCounter = b->CommandCounter;
  const uint16_t result = StopCoupling(&r, fb);
  b->Busy = r.Busy;
  b->SlaveParListToken = r.ParListToken;
  b->State = r.Step;
  b->InternalErrorID = r.ErrorID;
  if (result == 0) {
    b->InternalErrorID = b->PendingErrorID;
    b->PendingErrorID = 0;
  } else if (result != mcSTOP_FAILED) {
    return false;
  }
  b->ErrorInternal = 1;
  b->Busy = 0;
  b->State = 255;
  return true;
}

}  // namespace mc::gear
