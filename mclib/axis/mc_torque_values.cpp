// What the torque control blocks share (see mc_torque_values.h).
#include "mc_torque_values.h"

#include <cstring>

#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr uint8_t kHwRealDrive = 1;
constexpr uint8_t kHwDriveOnController = 129;
constexpr uint8_t kSimComplete = 2;
constexpr float kInvalidReal = 4294967296.0f;  // 2^32: no set value has it
constexpr uint16_t kInvalidParID = 0xFFFE;

// Copying the bytes out keeps the read valid whatever the alignment of the offset is, and the
// structure needs no typed member at that place.
uint32_t axis_u32(const MOVIQAXIS_typ* a, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

ParShadow* as_shadow(void* p) { return reinterpret_cast<ParShadow*>(p); }

}  // namespace

bool torque_axis_admitted(const MOVIQAXIS_typ* a) {
  if (a->obj_type != ncAXIS) return false;
  return a->hw_byte == kHwRealDrive || (a->hw_byte == kHwDriveOnController && a->sim_kind == kSimComplete);
}

bool torque_state_admitted(uint16_t s) {
  return s == mcSTATE_DISABLED || s == mcSTATE_STANDSTILL || (s >= mcSTATE_DISCRETE && s <= mcSTATE_DISCRETE_2) ||
         s == mcSTATE_CONTINUOUS || s == mcSTATE_CONTINUOUS_2 || s == mcSTATE_TORQUE_CONTROL ||
         (s >= 2048 && s <= 2053) || s == 2304;
}

// The chained assignment and the loop leave the shadows of the two event roles as they are. Call
// this before the list is built, because the entries are compared with the shadows while they are
// added.
void invalidate_torque_shadows(McObj* obj) {
  TorqueShadows& t = obj->torque_shadow;
  t.set_value = t.ramp = t.lower_limit = t.upper_limit = t.limit_ramp = kInvalidReal;
  t.set_parid = kInvalidParID;
  for (float& d : obj->torque_dec_shadow) d = kInvalidReal;
}

void invalidate_after_restart(McObj* obj, const MOVIQAXIS_typ* a) {
  if (a->net_initialised == 1 && obj->restart_copy == 1) invalidate_torque_shadows(obj);
}

bool inverse_count_direction(const MOVIQAXIS_typ* a) {
  return reinterpret_cast<const uint8_t*>(a)[mcAX_COUNT_DIR] == mcCOUNT_DIR_INVERSE;
}

// Both words carry two 16-bit halves: event 5 of block 0x0102 gives 0x01020005. Without an axis
// object the upper half of the second word is 0.
void trace_torque_event(uint16_t event, uint16_t fb, const MOVIQAXIS_typ* axis, uint16_t error_id) {
  const McObj* obj = mc_obj_of(axis);
  const uint32_t last = obj != nullptr ? obj->last_cmd_fb : 0;
  writeNetTraceInfo(event | (uint32_t{fb} << 16), axis, error_id | (last << 16));
}

bool motor_scale(const McObj* obj, const MOVIQAXIS_typ* a, MotorScale* out) {
  const uint32_t ru = axis_u32(a, mcAX_UNITS_PER_REV);
  const uint32_t rm = axis_u32(a, mcAX_MOTOR_REVS);
  // Ru is a divisor, and with Rm at 0 the factor would be 0 and motor_to_drive would divide by it.
  // Here out is still untouched.
  if (ru == 0 || rm == 0) return false;
  out->drive = static_cast<float>(rm) / static_cast<float>(ru);
  out->user = static_cast<float>(obj->modulo.factor) * out->drive;
  // With Ru = 4, Rm = 1 and a modulo factor of 10, drive is 0.25 and user is 2.5. A factor that
  // makes user zero, negative or infinite is refused too, but out has then been written, so
  // callers must go by the result.
  return finite_input(out->user) && out->user > 0.0f;
}

bool to_motor(float value, float factor, float* out) {
  if (!finite_input(value)) return false;
  const float v = value * factor;
  // The product is checked as well as the input: 3e38 times 2 exceeds the float range and becomes
  // infinite. On failure the caller's variable keeps its old value.
  if (!finite_input(v)) return false;
  *out = v;
  return true;
}

float limit_acceleration(const McObj* obj, const MOVIQAXIS_typ* a, const MotorScale& s, float acc) {
  const float max = axis_f32(a, mcAX_LIMIT_VALUES.a_pos);
  const float drive = acc * static_cast<float>(obj->modulo.factor);
  // The comparison is made in drive units, the unit of the axis limit, and the winner is then
  // scaled to motor units. With a limit of 1000, a factor of 10 and s.drive = 0.5, an input of 50
  // gives 250, while 200 and 0 both give 500.
  return (acc <= 0.0f || drive > max ? max : drive) * s.drive;
}

float motor_to_drive(float value, const MotorScale& s) { return value / s.drive; }

ParShadow* torque_shadow(McObj* obj, uint16_t id) {
  TorqueShadows& t = obj->torque_shadow;
  switch (id) {
    case mcPAR_TQ_DEC_POS: return as_shadow(&obj->torque_dec_shadow[0]);
    case mcPAR_TQ_DEC_NEG: return as_shadow(&obj->torque_dec_shadow[1]);
    case mcPAR_TQ_SET_PARID: return as_shadow(&t.set_parid);
    case mcPAR_TQ_SET_VALUE: return as_shadow(&t.set_value);
    case mcPAR_TQ_RAMP: return as_shadow(&t.ramp);
    case mcPAR_TQ_LOWER: return as_shadow(&t.lower_limit);
    case mcPAR_TQ_UPPER: return as_shadow(&t.upper_limit);
    case mcPAR_TQ_LIMIT_RAMP: return as_shadow(&t.limit_ramp);
    default: break;
  }
  // These two ParIDs come from the axis object's table at run time, so they cannot be case labels.
  // Null tells the list builder that the parameter has no torque shadow.
  if (id == obj->par_id_table[mcROLE_EVENT_PARID]) return as_shadow(&t.event_parid);
  if (id == obj->par_id_table[mcROLE_EVENT_COMMAND]) return as_shadow(&t.event_cmd);
  return nullptr;
}

bool torque_f32(ListBuild& l, uint16_t id, float v, uint8_t force) {
  // The entry count before and after shows whether the builder added the value, which it may leave
  // out when the shadow already holds it.
  const uint16_t before = l.count;
  l.value(id, &v, sizeof v, torque_shadow(l.obj, id), force);
  return l.count != before;
}

bool torque_u16(ListBuild& l, uint16_t id, uint16_t v) {
  const uint16_t before = l.count;
  l.value(id, &v, sizeof v, torque_shadow(l.obj, id));
  return l.count != before;
}

void decelerations_back(ListBuild& l, const MOVIQAXIS_typ* a, uint8_t force) {
  torque_f32(l, mcPAR_TQ_DEC_POS, axis_f32(a, mcAX_LIMIT_VALUES.d_pos), force);
  torque_f32(l, mcPAR_TQ_DEC_NEG, axis_f32(a, mcAX_LIMIT_VALUES.d_neg), force);
}

void decelerations(ListBuild& l, float d) {
  torque_f32(l, mcPAR_TQ_DEC_POS, d);
  torque_f32(l, mcPAR_TQ_DEC_NEG, d);
}

void torque_command(ListBuild& l, uint16_t command) {
  l.command(mcPAR_TQ_COMMAND, &command, sizeof command);
}

uint16_t status_word(const McObj* obj, uint16_t offset) {
  // The sum is formed in 32 bits, so an offset of 65535 gives 65537 and fails the check. The 0
  // returned here reads as no status bit set.
  if (obj->mc_mod == nullptr || uint32_t{offset} + 2 > mcREAD_IMAGE_SIZE) return 0;
  uint16_t w;
  std::memcpy(&w, &obj->mc_mod->read_image[offset], sizeof w);
  return w;
}

uint8_t cyclic_counter(const McObj* obj) {
  return obj->mc_mod != nullptr ? obj->mc_mod->last_counter_echoed : 0;
}

bool torque_response_due(const McObj* obj, uint8_t sent) {
  if (obj->mc_mod == nullptr) return true;
  // The counter wraps at 256, so the distance is taken modulo 256 and its sign decides. With sent
  // = 250 and 8 records, a counter of 1 gives 255, which is -1 and not yet due; a counter of 2
  // gives 0 and is due.
  const auto d = static_cast<uint8_t>(cyclic_counter(obj) - obj->mc_mod->records_in_use - sent);
  return static_cast<int8_t>(d) >= 0;
}

// The request works on copies of the block's fields, except for image_offset and slot_info, which
// are passed on as pointers.
uint16_t torque_channel_setup(const TorqueChannel& c, uint16_t fb) {
  CyclicChannelRequest q{};
  q.axis_input = c.axis;
  q.axis = c.axis;
  q.ErrorID = *c.error_id;
  q.step = *c.state;
  q.cmd_counter = c.owner_count;
  q.entries[0].par_id = c.par_id;
  q.entries[0].size = c.size;
  q.entries[0].image_offset = c.image_offset;
  q.entries[0].record = c.slot_info;
  q.cycl_token = *c.cyclic_token;
  q.par_list_token = *c.par_list_token;
  q.command = c.command;
  q.latched_command = c.latched_command;
  q.enable = c.enable;
  q.busy = *c.busy;
  q.error = *c.error;
  q.aborted = *c.aborted;
  // The fields are copied back whatever the answer is: a token taken during the call would
  // otherwise be lost and its lock could not be given back.
  const uint16_t answer = CyclicReadInit(&q, fb);
  *c.error_id = q.ErrorID;
  *c.busy = q.busy;
  *c.error = q.error;
  *c.aborted = q.aborted;
  *c.state = q.step;
  *c.cyclic_token = q.cycl_token;
  *c.par_list_token = q.par_list_token;
  return answer;
}

// Tokens of 0 mean nothing is held, so a second call does nothing. Both are cleared even when the
// axis has no object.
void release_torque_locks(MOVIQAXIS_typ* axis, uint8_t* par_list_token, uint8_t* cyclic_token) {
  McObj* obj = mc_obj_of(axis);
  if (obj != nullptr) {
    if (*par_list_token != 0) unlockMcObjParArray(obj, *par_list_token);
    if (*cyclic_token != 0 && obj->mc_mod != nullptr) unlockCyclData(obj->mc_mod, *cyclic_token);
  }
  *par_list_token = 0;
  *cyclic_token = 0;
}

bool take_list_locks(McObj* obj, uint8_t* token) {
  // The list is tested first, so no lock is tried while it is still in use. The order is list
  // lock, then object lock; if the second fails the first goes back, and the caller can simply try
  // again in its next call.
  if (!par_list_free(obj) || lockMcObjParArray(obj, token) == 0) return false;
  if (lockMcObj(obj) == 0) {
    unlockMcObjParArray(obj, *token);
    *token = 0;
    return false;
  }
  return true;
}

uint16_t send_torque_list(MOVIQAXIS_typ* axis, const ListBuild& l, uint16_t format, uint16_t flags,
                          uint16_t fb) {
  return send_par_list(axis, l.obj, l.count, format, flags, 0, fb, mcACTION_PAR_LIST_LIB);
}

}  // namespace mc
