// The function-block frame (see mc_frame.h).
#include "mc_frame.h"

#include <cstring>
#include <limits>

#include "mc_globals.h"
#include "oz/memory.h"

namespace mc {

namespace {
// Supplies what function blocks share: tests that an axis input is usable, admission checks by
// axis state, byte locks and small conversions. axisValid vets an axis pointer against the
// manager's object list before reading through its header. mc_obj_of then leads from the structure
// to the library's axis object, which the later checks and the position locks work on.
// CheckFunctSingle and CheckFunctMulti return 0 for "ask again" and 1 for "decided", with the
// ErrorID, or 0 for admitted, in the request's result. The named lock functions mostly just choose
// a lock byte, and for token locks its token byte, for the common try-lock routines.
constexpr uint8_t kHeaderOwner = 0x80;
constexpr uint16_t kFbPhasing = 36;
constexpr uint16_t kFbZkPhasing = 59;

// 254 gives 255 and 255 gives 1. A value comes round again after 255 takes, so a token identifies
// its holder only for that long.
uint8_t next_token(uint8_t t) { return t == 255 ? 1 : static_cast<uint8_t>(t + 1); }

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

// The start-up check of flags 0x2, 0x40000, 0x80000: false = not done yet.
bool startup_check(const MOVIQAXIS_typ* axis, uint16_t* result) {
  // initDone answers 0 for pending, 1 for done or an ErrorID from 29200 up. Only an ErrorID is
  // stored, so a caller that cleared *result beforehand can read 0 there as success.
  const uint16_t d = initDone(axis);
  if (d == 0) return false;
  if (d >= mcERR_FB_FIRST) *result = d;
  return true;
}

// The object type is not compared, so the real and the virtual axis of one channel count as the
// same channel.
bool same_channel(const MOVIQAXIS_typ* a, const MOVIQAXIS_typ* b) {
  return a->network_type == b->network_type && a->if_index == b->if_index && a->node == b->node &&
         a->channel == b->channel;
}

// The slot is tested before it is used as an index: 0 to 2 are looked up, and 3 or more counts as
// inactive.
bool send_channel_active(const McMod* mod, uint8_t slot) {
  return mod != nullptr && slot < 3 && mod->master_send[slot].active != 0;
}
}  // namespace

namespace {
// The axis input 0xFFFFFFFF names the network-global object (all axes) in
// the blocks that take it; it is never an axis structure.
bool all_axes(const MOVIQAXIS_typ* axis) {
  return reinterpret_cast<uintptr_t>(axis) == 0xFFFFFFFFu;
}

// Addresses at which no axis structure can lie: the lowest 64 KiB, which
// is never mapped, an address not aligned as the structure is, or one whose
// structure would run past the end of the address space. An Axis input
// holding one (a number passed where an address belongs) is refused before
// anything is read behind it.
bool no_structure_at(const MOVIQAXIS_typ* axis) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(axis);
  // The last test subtracts the structure size from the highest address. Adding the size to the
  // address instead could wrap to a small number and let a structure at the very end pass.
  return a < 0x10000u || a % alignof(MOVIQAXIS_typ) != 0 ||
         a > std::numeric_limits<uintptr_t>::max() - sizeof(MOVIQAXIS_typ);
}
}  // namespace

// Follows structure, header and object link. It does not search the manager's list, so a pointer
// that came from an application must have passed axisValid first. The result is also null while
// link_object has not linked the header.
McObj* mc_obj_of(const MOVIQAXIS_typ* axis) {
  if (axis == nullptr || all_axes(axis) || no_structure_at(axis) || axis->nc_obj == nullptr) {
    return nullptr;
  }
  return static_cast<McObj*>(axis->nc_obj->mc_obj);
}

namespace {

// The manager's object whose user structure is `axis`, or null: the header
// that a structure names is only read through once it is the header of
// that structure, so that an address an application made up, or the
// address of some other variable, is refused without following a pointer
// taken from it.
const NcObjRecord* listed_object(const NcList& list, const MOVIQAXIS_typ* axis) {
  // Compares addresses only; nothing is read through axis here, which is why axisValid may call
  // this with an address it does not know yet.
  for (const NcObjRecord* o = list.first_object; o != nullptr; o = o->next) {
    if (o->user == axis) return o;
  }
  return nullptr;
}

}  // namespace

// Returns 1 with *error_id 0, or 0 with the reason. The order matters: each test makes the reads
// of the next one permissible, from the bare address through the list to the header and the object
// behind it.
uint8_t axisValid(MOVIQAXIS_typ* axis, MOVIQAXIS_typ* latched, uint16_t* error_id) {
  const McGlobals& g = globals();
  *error_id = 0;
  auto invalid = [error_id](uint16_t e) {
    *error_id = e;
    return uint8_t{0};
  };
  if (axis == nullptr || all_axes(axis) || no_structure_at(axis)) {
    return invalid(mcERR_AXIS_INVALID);
  }
  // An axis that the block has already latched skips the list search and the header tests, so they
  // run only when the input is new. A null latch cannot match, as a null axis was refused above.
  if (axis == latched) return 1;
  if (g.nc_list == nullptr) return invalid(mcERR_GLOBAL_INIT);
  // A structure the manager did not hand out is not read through: its first
  // word only when it can be read at all (a stray value could fault the
  // controller), and a header it names is never followed.
  const NcObjRecord* listed = listed_object(*g.nc_list, axis);
  if (listed == nullptr) {
    // The && reads nc_obj only after SM_readable has agreed. A readable structure with an empty
    // header gives 29489, any other unlisted address 29200.
    const bool without_header = SM_readable(axis, sizeof axis->nc_obj) != 0 && axis->nc_obj == nullptr;
    return invalid(without_header ? mcERR_AXIS_STRUCT : mcERR_AXIS_INVALID);
  }
  NcObjRecord* h = axis->nc_obj;
  if (h == nullptr) return invalid(mcERR_AXIS_STRUCT);
  // The comparison with the listed record comes first and ends the test on a mismatch, so user,
  // self and owner are read only from a record that the manager's list holds.
  if (h != listed || h->user != axis || h->self != h || h->owner != kHeaderOwner) {
    return invalid(mcERR_AXIS_INVALID);
  }
  // Tested after the structure, so that with a bound list a bad address still gets 29200 or 29489,
  // while a proper axis gets 29490 when the start has failed.
  if (g.failed != 0) return invalid(mcERR_GLOBAL_INIT);
  const auto* obj = static_cast<const McObj*>(h->mc_obj);
  // excluded lies in the McMod that the real and the virtual axis of a channel share, so
  // link_object excluding one of them makes both invalid here.
  if (obj == nullptr || h->channel_exists == 0 || obj->mc_mod == nullptr ||
      obj->mc_mod->excluded != 0) {
    return invalid(mcERR_AXIS_INVALID);
  }
  return 1;
}

// The order of the arguments matters. If a is not on CAN, b may be on any network; if a is on CAN,
// b must be on CAN with the same interface index. A CAN axis on interface 0 and one on interface 1
// give 0.
uint8_t axesLinkable(const MOVIQAXIS_typ* a, const MOVIQAXIS_typ* b) {
  if (a == nullptr || b == nullptr) return 0;
  constexpr uint16_t kCan = 0;
  if (a->network_type != kCan) return 1;
  return b->network_type == kCan && b->if_index == a->if_index ? 1 : 0;
}

// An ErrorID in McInitState goes before startup_done. An axis without an object gives 0, the same
// answer as a start-up still running.
uint16_t initDone(const MOVIQAXIS_typ* axis) {
  const McObj* obj = mc_obj_of(axis);
  if (obj == nullptr) return 0;
  if (obj->McInitState >= mcERR_FB_FIRST) return obj->McInitState;
  return obj->startup_done != 0 ? 1 : 0;
}

// The checks run in a fixed order and the first failure decides the ErrorID. A return of 1 alone
// does not mean admitted: the caller must look at result as well.
uint8_t CheckFunctSingle(McCheckSingle* r) {
  r->result = 0;
  const uint32_t f = r->flags;
  const MOVIQAXIS_typ* a = r->latched;
  const McObj* obj = mc_obj_of(a);
  if (a == nullptr || obj == nullptr) {
    r->result = mcERR_AXIS_INVALID;
    return 1;
  }
  auto fail = [r](uint16_t e) {
    r->result = e;
    return uint8_t{1};
  };
  if ((f & mcCHK_AXIS_CHANGED) && r->axis != r->latched) return fail(mcERR_AXIS_CHANGED);
  if (f & mcCHK_STARTUP) {
    // While the start-up is pending the remaining checks are not run, since their answers would
    // rest on an axis that is not ready. The caller gets 0 and repeats the request.
    if (!startup_check(a, &r->result)) return 0;
    if (r->result != 0) return 1;
  }
  const bool real = real_axis(a);
  if ((f & mcCHK_CONTROLLER_ON) && real && a->ctrl_on != 1) return fail(mcERR_CONTROLLER_OFF);
  // A virtual axis passes the controller and homing checks untested. On a real axis a non-zero
  // sw_ends_ignored waives homing.
  if ((f & mcCHK_HOMED) && real && a->homed != 1 && obj->sw_ends_ignored == 0) {
    return fail(mcERR_NOT_HOMED);
  }
  if (f & mcCHK_DISABLED_OR_STANDSTILL) {
    // The states are compared by size: state 512 is refused on a real axis (limit 256) and
    // accepted on a virtual one (limit 512), while Errorstop, 1024, is refused on both.
    const uint16_t limit = real ? mcSTATE_DISABLED : mcSTATE_STANDSTILL;
    if (obj->PLCopenAxisState > limit) return fail(mcERR_AXIS_STATE);
  }
  if ((f & mcCHK_REAL_AXIS) && a->obj_type == ncV_AXIS) return fail(mcERR_AXIS_TYPE);
  if ((f & mcCHK_CONTROLLER_OFF) && a->ctrl_on != 0) return fail(mcERR_AXIS_STATE);
  if ((f & mcCHK_NO_MOVEMENT) && a->move_subject != 0) return fail(mcERR_AXIS_STATE);
  if ((f & mcCHK_NOT_HOMING) && a->move_subject == mcMOVE_HOMING) return fail(mcERR_AXIS_STATE);
  constexpr uint32_t kInputFlags[3] = {mcCHK_INPUT1, mcCHK_INPUT2, mcCHK_INPUT3};
  for (uint32_t i = 0; i < 3; ++i) {
    // Each pair holds the present input and the copy latched earlier; a flagged input that differs
    // from its copy ends the command with 29275.
    if ((f & kInputFlags[i]) && r->input[i][0] != r->input[i][1]) return fail(mcERR_INPUT_CHANGED);
  }
  if ((f & mcCHK_SEND_CHANNEL) && !send_channel_active(obj->mc_mod, r->slot)) {
    return fail(mcERR_SEND_CHANNEL_LOST);
  }
  return 1;
}

// Works like CheckFunctSingle for a master and a slave: changed inputs first, then the start-up of
// both axes, then the slave's state and last the master's send channel.
uint8_t CheckFunctMulti(McCheckMulti* r) {
  r->result = 0;
  const uint32_t f = r->flags;
  auto fail = [r](uint16_t e) {
    r->result = e;
    return uint8_t{1};
  };
  if (f & mcCHK_MASTER) {
    if (r->master_par_id != r->latched_master_par_id) return fail(mcERR_MASTER_PARID_CHANGED);
    // Without a master input the slave axis itself is expected as master, so the latched master
    // must then equal the latched slave.
    const MOVIQAXIS_typ* expected = r->master != nullptr ? r->master : r->latched_slave;
    if (expected != r->latched_master) return fail(mcERR_AXIS_CHANGED);
  }
  if ((f & mcCHK_SLAVE) && r->slave != r->latched_slave) return fail(mcERR_AXIS_CHANGED);
  if (f & mcCHK_MASTER_STARTUP) {
    if (!startup_check(r->latched_master, &r->result)) return 0;
    if (r->result != 0) return 1;
  }
  if (f & mcCHK_SLAVE_STARTUP) {
    if (!startup_check(r->latched_slave, &r->result)) return 0;
    if (r->result != 0) return 1;
  }
  const MOVIQAXIS_typ* s = r->latched_slave;
  const McObj* so = mc_obj_of(s);
  // The slave must have an axis object even when no slave flag is set.
  if (s == nullptr || so == nullptr) return fail(mcERR_AXIS_INVALID);
  if ((f & mcCHK_SLAVE_CONTROLLER_ON) && real_axis(s) && s->ctrl_on != 1) {
    return fail(mcERR_CONTROLLER_OFF);
  }
  if ((f & mcCHK_SLAVE_HOMED) && real_axis(s) && s->homed != 1 && so->sw_ends_ignored == 0) {
    return fail(mcERR_NOT_HOMED);
  }
  if (f & mcCHK_SEND_CHANNEL) {
    const MOVIQAXIS_typ* m = r->latched_master;
    const McObj* mo = mc_obj_of(m);
    if (m == nullptr || mo == nullptr) return fail(mcERR_AXIS_INVALID);
    // A master on the slave's own channel needs no active send channel, so the test is left out
    // for it.
    if (!same_channel(m, s)) {
      constexpr uint16_t kCan = 0;
      bool active = false;
      if (m->network_type == kCan) {
        const McList* ml = mo->mc_list;
        // On CAN the send channels lie in the record of the network, otherwise in the McMod of the
        // master's channel. The interface index and the slot are checked before they index the
        // tables; one out of range counts as inactive.
        if (ml != nullptr && m->if_index < ml->can_net_count && r->slot < 3) {
          active = ml->net_if_eles[m->if_index].send_channels[r->slot][2] != 0;
        }
      } else {
        active = send_channel_active(mo->mc_mod, r->slot);
      }
      if (!active) return fail(mcERR_SEND_CHANNEL_LOST);
    }
  }
  return 1;
}

uint8_t checkNWStatus(const MOVIQAXIS_typ* axis1, const MOVIQAXIS_typ* axis2, uint8_t* busy,
                      uint8_t* error, uint16_t* error_id, uint8_t* state, uint8_t* active) {
  // An idle block is left as it is. The third condition keeps the error standing: the first loss
  // clears busy and active, so without it the next call would return 1 although the network is
  // still down.
  const bool working = *busy != 0 || (active != nullptr && *active != 0) ||
                       *error_id == mcERR_NETWORK_LOST;
  if (!working) return 1;
  auto lost = [](const MOVIQAXIS_typ* a) {
    const McObj* obj = mc_obj_of(a);
    // An axis whose state is still 0, as link_object leaves it, does not count as lost. An axis
    // without an object does not either, so a block with one axis may pass null for the other.
    return obj != nullptr && obj->PLCopenAxisState != 0 && a->net_initialised == 0;
  };
  if (!lost(axis1) && !lost(axis2)) return 1;
  *busy = 0;
  if (active != nullptr) *active = 0;
  *error = 1;
  *error_id = mcERR_NETWORK_LOST;
  *state = 255;
  return 0;
}

// Block 20 gives 29216, block 23 gives 29229, and a number not listed gives 29215.
uint16_t errorstop_error(uint16_t fb) {
  switch (fb) {
    case 20: case 24: case 29: case 35: case 84: case 92: case 118: case 120: case 124:
    case 125:
      return mcERR_CONTINUOUS_MOVE;
    case 23: case 27: case 64: case 65: case 94:
      return mcERR_SYNC_MOVE;
    default:
      return mcERR_DISCRETE_MOVE;
  }
}

// Only the step from 0 to 1 takes the lock. A held byte goes from 1 to 2 and is put back to 1; 255
// would wrap to 0, which is not 1 either, and is restored.
uint8_t try_lock(uint8_t* lock) {
  const uint8_t old = *lock;
  *lock = static_cast<uint8_t>(old + 1);
  if (*lock == 1) return 1;
  *lock = old;
  return 0;
}

uint8_t unlock(uint8_t* lock) {
  if (*lock == 0) return 0;
  --*lock;
  return 1;
}

uint8_t try_lock_token(uint8_t* lock, uint8_t* token_byte, uint8_t* token) {
  // The token byte moves on only after the lock is won, so an attempt that finds it busy leaves
  // the holder's token valid. With 7 stored, a successful take gives the new holder 8.
  if (try_lock(lock) == 0) return 0;
  *token_byte = next_token(*token_byte);
  *token = *token_byte;
  return 1;
}

uint8_t unlock_token(uint8_t* lock, const uint8_t* token_byte, uint8_t token) {
  // The token byte keeps its value after a release. The test of the lock byte is what stops a
  // second release with the same token.
  if (token == 0 || token != *token_byte || *lock == 0) return 0;
  --*lock;
  return 1;
}

uint8_t try_lock_renewable(uint8_t* lock, uint8_t* token_byte, uint8_t* token) {
  // Taken when free, or when the caller shows the current token. A renewal sets the byte to 1
  // instead of counting up, so one unlock is enough however often it was renewed. It also hands
  // out a new token: after a renewal from 8 to 9, 8 no longer unlocks.
  if (try_lock(lock) != 0 || (*token != 0 && *token == *token_byte)) {
    *lock = 1;
    *token_byte = next_token(*token_byte);
    *token = *token_byte;
    return 1;
  }
  return 0;
}

uint8_t lockMcObj(McObj* o) { return try_lock(&o->obj_lock); }
uint8_t unlockMcObj(McObj* o) { return unlock(&o->obj_lock); }
uint8_t lockMcObjParArray(McObj* o, uint8_t* t) {
  return try_lock_token(&o->par_list_lock, &o->par_list_token, t);
}
uint8_t unlockMcObjParArray(McObj* o, uint8_t t) {
  return unlock_token(&o->par_list_lock, &o->par_list_token, t);
}
uint8_t lockMcModVkl(McMod* m) { return try_lock(&m->vkl_lock); }
uint8_t unlockMcModVkl(McMod* m) { return unlock(&m->vkl_lock); }
uint8_t lockTrcObj(uint8_t* l) { return try_lock(l); }
uint8_t unlockTrcObj(uint8_t* l) { return unlock(l); }
uint8_t lockCamInSync(uint8_t* l) {
  if (*l != 0) return 0;
  *l = 1;
  return 1;
}
uint8_t unlockCamInSync(uint8_t* l) { return unlock(l); }
// s points to two neighbouring bytes, the lock and then the token last handed out; equ_sys is used
// the same way below.
uint8_t LockSemaphore(uint8_t* s, uint8_t* t) { return try_lock_token(&s[0], &s[1], t); }
uint8_t UnlockSemaphore(uint8_t* s, uint8_t t) { return unlock_token(&s[0], &s[1], t); }
uint8_t lockMcEquSys(McList* l, uint8_t* t) { return try_lock_token(&l->equ_sys[0], &l->equ_sys[1], t); }
uint8_t unlockMcEquSys(McList* l, uint8_t t) {
  return unlock_token(&l->equ_sys[0], &l->equ_sys[1], t);
}
uint8_t lockPowerMeter(McMod* m, uint8_t* t) {
  return try_lock_token(&m->power_meter_lock, &m->power_meter_token, t);
}
uint8_t unlockPowerMeter(McMod* m, uint8_t t) {
  return unlock_token(&m->power_meter_lock, &m->power_meter_token, t);
}
uint8_t lockCyclData(McMod* m, uint8_t* t) { return try_lock_token(&m->cycl_lock, &m->cycl_token, t); }
uint8_t unlockCyclData(McMod* m, uint8_t t) {
  return unlock_token(&m->cycl_lock, &m->cycl_token, t);
}
uint8_t lockMcObjMsgRecord(McList* l, uint8_t* t) {
  return try_lock_token(&l->msg_text->lock, &l->msg_text->token, t);
}
uint8_t unlockMcObjMsgRecord(McList* l, uint8_t t) {
  return unlock_token(&l->msg_text->lock, &l->msg_text->token, t);
}

// Phase and offset shifts have separate locks, so one of each can be held on the same axis at the
// same time.
uint8_t lockShiftFB(McObj* o, uint16_t fb, uint8_t* t) {
  const bool phase = fb == kFbPhasing || fb == kFbZkPhasing;
  return phase ? try_lock_token(&o->phase_lock, &o->phase_token, t)
               : try_lock_token(&o->offset_lock, &o->offset_token, t);
}

uint8_t unlockShiftFB(McObj* o, uint16_t fb, uint8_t t) {
  const bool phase = fb == kFbPhasing || fb == kFbZkPhasing;
  if (phase) {
    // The owner entry is cleared only when the token fitted, so a stale unlock cannot wipe the
    // entry of the present holder. The return value is 1 in either case.
    if (unlock_token(&o->phase_lock, &o->phase_token, t) != 0) o->phase_owner = 0;
  } else if (unlock_token(&o->offset_lock, &o->offset_token, t) != 0) {
    o->offset_owner = 0;
  }
  return 1;
}

namespace {
// The send (or receive) lock and token of an axis's master position channels.
bool position_lock_bytes(const MOVIQAXIS_typ* axis, bool send, uint8_t** lock, uint8_t** token) {
  // On false the two output pointers are left untouched, and position_lock and position_unlock
  // answer 0, which a caller cannot tell from a busy lock or a wrong token.
  McObj* obj = mc_obj_of(axis);
  if (obj == nullptr || obj->mc_mod == nullptr) return false;
  constexpr uint16_t kCan = 0;
  if (axis->network_type == kCan) {
    McList* ml = obj->mc_list;
    if (ml == nullptr || axis->if_index >= ml->can_net_count) return false;
    McNetIfEle& ne = ml->net_if_eles[axis->if_index];
    *lock = send ? &ne.send_lock : &ne.receive_lock;
    *token = send ? &ne.send_token : &ne.receive_token;
  } else {
    McMod* mod = obj->mc_mod;
    *lock = send ? &mod->send_lock : &mod->receive_lock;
    *token = send ? &mod->send_token : &mod->receive_token;
  }
  return true;
}

uint8_t position_lock(const MOVIQAXIS_typ* axis, bool send, uint8_t* token) {
  uint8_t *lock = nullptr, *token_byte = nullptr;
  if (!position_lock_bytes(axis, send, &lock, &token_byte)) return 0;
  return try_lock_renewable(lock, token_byte, token);
}

uint8_t position_unlock(const MOVIQAXIS_typ* axis, bool send, uint8_t token) {
  uint8_t *lock = nullptr, *token_byte = nullptr;
  if (!position_lock_bytes(axis, send, &lock, &token_byte)) return 0;
  return unlock_token(lock, token_byte, token);
}
}  // namespace

uint8_t lockPositionSend(const MOVIQAXIS_typ* a, uint8_t* t) { return position_lock(a, true, t); }
uint8_t unlockPositionSend(const MOVIQAXIS_typ* a, uint8_t t) { return position_unlock(a, true, t); }
uint8_t lockPositionReceive(const MOVIQAXIS_typ* a, uint8_t* t) { return position_lock(a, false, t); }
uint8_t unlockPositionReceive(const MOVIQAXIS_typ* a, uint8_t t) {
  return position_unlock(a, false, t);
}

namespace {
// The manager's object data record of an axis, or null.
uint8_t* axis_data(const MOVIQAXIS_typ* axis) {
  // Tests for null only, unlike mc_obj_of, so the axis must already have passed axisValid; the
  // all-axes value must not get here.
  if (axis == nullptr || axis->nc_obj == nullptr) return nullptr;
  return static_cast<uint8_t*>(axis->nc_obj->data);
}
}  // namespace

uint8_t LockStopConfig(const MOVIQAXIS_typ* axis) {
  uint8_t* d = axis_data(axis);
  if (d == nullptr || d[mcAXDATA_STOP_BUSY] != 0) return 0;
  return try_lock(&d[mcAXDATA_STOP_LOCK]);
}

uint8_t UnlockStopConfig(const MOVIQAXIS_typ* axis) {
  // There is no token and the manager's stop byte is not looked at, so only the block that took
  // the lock may release it.
  uint8_t* d = axis_data(axis);
  return d != nullptr ? unlock(&d[mcAXDATA_STOP_LOCK]) : 0;
}

namespace {
// Decelerations in the axis structure (f32, drive units/s^2).
constexpr uint32_t kAxMaxDecPos = 388;
constexpr uint32_t kAxMaxDecNeg = 396;
constexpr uint32_t kAxBasisDecPos = 772;
constexpr uint32_t kAxBasisDecNeg = 780;

float axis_f32(const MOVIQAXIS_typ* axis, uint32_t offset) {
  float f;
  // Copies the bytes, since the field is reached by its offset and not through a member of type
  // float.
  std::memcpy(&f, reinterpret_cast<const uint8_t*>(axis) + offset, sizeof f);
  return f;
}
}  // namespace

// Chooses two offsets by mode, kind of axis and direction, then applies them. With mode 2, a real
// axis and a negative velocity, 0.05 is replaced by the value at 780, while 900 against a limit of
// 500 at 396 becomes 500.
uint8_t CopyDecelLimit(const MOVIQAXIS_typ* axis, float* d) {
  const McObj* obj = mc_obj_of(axis);
  if (obj == nullptr) return 1;
  // A velocity of exactly 0 counts as the positive direction.
  const bool negative = obj->last_act_vel < 0.0f;
  const bool real = real_axis(axis);
  uint32_t small_from = 0;  // where a deceleration of 0.1 or less comes from
  uint32_t limit_from = 0;  // the limit a larger one is clamped to, 0 none
  switch (obj->limit_subst_mode) {
    case 255:
      small_from = real ? kAxMaxDecPos : kAxBasisDecPos;
      // Offset 0 serves as "no limit", so on a virtual axis a larger deceleration stays as given.
      // This mode does not look at the direction.
      limit_from = real ? kAxMaxDecPos : 0;
      break;
    case 1:
      small_from = limit_from = negative ? kAxMaxDecNeg : kAxMaxDecPos;
      break;
    case 2:
      small_from = negative ? kAxBasisDecNeg : kAxBasisDecPos;
      limit_from = !real ? 0 : negative ? kAxMaxDecNeg : kAxMaxDecPos;
      break;
    default:
      return 1;
  }
  // The threshold itself counts as not given. A substituted value is not clamped afterwards,
  // because the limit is tested only in the other branch.
  if (*d <= mcDECEL_THRESHOLD) {
    *d = axis_f32(axis, small_from);
  } else if (limit_from != 0 && *d > axis_f32(axis, limit_from)) {
    *d = axis_f32(axis, limit_from);
  }
  return 1;
}

void GetErrorType(McErrorView* r) {
  constexpr uint16_t kFbLast = 29699;
  // The block range ends below 0x8000, so the two tests cannot overlap: 29265 gives 2, 0x8001
  // gives 1 and 10600 gives 0.
  if (r->error >= mcERR_FB_FIRST && r->error <= kFbLast) {
    r->type = 2;
  } else {
    r->type = (r->error & 0x8000) != 0 ? 1 : 0;
  }
}

// If either value is NaN the comparison is false and b is returned.
double min(double a, double b) { return a < b ? a : b; }

uint32_t dec2hex(uint16_t n) {
  uint32_t r = 0;
  for (uint32_t shift = 0; n != 0; shift += 4, n = static_cast<uint16_t>(n / 10)) {
    // Each decimal digit gets four bits, the lowest first: 1234 places 4, 3, 2 and 1 at shifts 0,
    // 4, 8 and 12. 65535 becomes 0x65535, which is why the result is wider than the input.
    r |= static_cast<uint32_t>(n % 10) << shift;
  }
  return r;
}

uint8_t IsGlobalPointerAvailable(uint16_t kind) {
  const McGlobals& g = globals();
  const McList* ml = g.mc_list;
  // A failed start answers 0 for each kind, even where the pointer asked for had been bound before
  // the failure.
  if (ml == nullptr || g.failed != 0 || g.nc_list == nullptr) return 0;
  switch (kind) {
    case 0: return 1;
    case 1: return ml->msg_text != nullptr && ml->msg_text->message_text_export != nullptr ? 1 : 0;
    case 11: return ml->trace_obj != nullptr ? 1 : 0;
    case 12: return ml->net_global != nullptr ? 1 : 0;
    case 301: return ml->data_obj_request != nullptr ? 1 : 0;
    default: return 0;
  }
}

}  // namespace mc
