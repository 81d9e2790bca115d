// The arithmetic of the cyclic set-value moves (see mc_cyclic_move.h).
#include "mc_cyclic_move.h"

#include <cmath>
#include <cstring>
#include <span>

#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_cyclic_slots.h"
#include "mc_engine_wrapper.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_override.h"
#include "mc_power.h"
#include "mc_units.h"
#include "mc_vkl.h"
#include "moviq/nc_list.h"

namespace mc {

namespace {

// The cyclic move that configured a receive channel is kept in the
// channel's two spare bytes (offset 2); the other blocks that register a
// channel clear them.
static_assert(sizeof(MasterReceiveChannel::reserved2) == sizeof(uint16_t));

bool cyclic_fb(uint16_t fb) {
  return fb == mcFB_MOVE_CYCLIC_POSITION || fb == mcFB_MOVE_CYCLIC_VELOCITY ||
         fb == mcFB_MOVE_CYCLIC_POSITION_EXT || fb == mcFB_MOVE_CYCLIC_VELOCITY_EXT;
}

int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

// A value that the axis replaces: small, or no number at all.
bool small(float v, float limit) { return !(v > limit); }

// 2^31 as an f32: the first value beyond the i32 range.
constexpr float kI32Limit = 2147483648.0f;

}  // namespace

bool cyclic_position_to_drive(int32_t whole_units, float real_units, uint32_t factor,
                              CyclicDrivePosition* out) {
  if (!std::isfinite(real_units)) return false;
  const float scaled = real_units * static_cast<float>(factor);
  if (!(scaled < kI32Limit && scaled > -kI32Limit)) return false;
  const int32_t truncated = static_cast<int32_t>(scaled);
  const uint32_t whole_scaled = static_cast<uint32_t>(whole_units) * factor;
  out->whole = wrap_add(truncated, static_cast<int32_t>(whole_scaled));
  out->fraction = scaled - static_cast<float>(truncated);
  return true;
}

bool cyclic_direction(const McObj* obj, uint8_t direction, uint8_t* out) {
  if (direction > 2) return false;
  *out = direction == 2 ? (obj->last_act_vel < 0.0f ? 1 : 0) : direction;
  return true;
}

bool cyclic_speed_to_drive(float velocity, uint32_t factor, uint8_t direction, float* out) {
  const float scaled = velocity * static_cast<float>(factor);
  if (!std::isfinite(scaled)) return false;
  *out = direction == 1 ? -scaled : scaled;
  return true;
}

int32_t cyclic_unwrap(McModuloData& m, int32_t whole) {
  const int32_t period = m.period;
  if (period == 0 || m.modulo_overflow != 0) return whole;
  if (whole < -1 || static_cast<int64_t>(whole) >= static_cast<int64_t>(period) + 1) {
    m.modulo_overflow = 1;
    return whole;
  }
  const int32_t half = static_cast<int32_t>(static_cast<uint32_t>(period) / 2u);
  const int32_t d = wrap_sub(whole, m.act_pos_in_period);
  int32_t k = m.act_period_offset;
  if (d >= half) {
    k = wrap_sub(k, period);
  } else if (d < -half) {
    k = wrap_add(k, period);
  }
  return wrap_add(whole, k);
}

MoveRates cyclic_move_rates(const McObj* obj, const MOVIQAXIS_typ* axis, float v, float acc,
                            float dec, bool position_move) {
  const bool real = real_axis(axis);
  const uint8_t mode = obj->limit_subst_mode;
  const bool limits = mode == 1 || (mode != 2 && real);
  const MoveRates s = axis_rates(axis, limits ? mcAX_LIMIT_VALUES : mcAX_BASIS_VALUES);
  MoveRates k{v, v, acc, acc, dec, dec};
  if (!position_move) {
    const MoveRates max = axis_rates(axis, real ? mcAX_LIMIT_VALUES : mcAX_BASIS_VALUES);
    k.v_pos = max.v_pos;
    k.v_neg = max.v_neg;
  } else if (small(v, mcSUBST_SPEED)) {
    k.v_pos = s.v_pos;
    k.v_neg = s.v_neg;
  }
  if (small(acc, mcSUBST_ACCEL)) {
    k.a_pos = s.a_pos;
    k.a_neg = s.a_neg;
  }
  if (small(dec, mcSUBST_ACCEL)) {
    k.d_pos = s.d_pos;
    k.d_neg = s.d_neg;
  }
  return k;
}

float cyclic_stop_deceleration(const MOVIQAXIS_typ* axis, float dec) {
  if (real_axis(axis)) {
    const float limit = axis_f32(axis, mcAX_LIMIT_VALUES.d_pos);
    return small(dec, mcSUBST_ACCEL) || dec > limit ? limit : dec;
  }
  return small(dec, mcSUBST_ACCEL) ? axis_f32(axis, mcAX_BASIS_VALUES.d_pos) : dec;
}

uint16_t cyclic_receive_owner_fb(const MasterReceiveChannel& c) {
  uint16_t fb;
  std::memcpy(&fb, c.reserved2, sizeof fb);
  return cyclic_fb(fb) ? fb : 0;
}

bool find_cyclic_receive_channel(const McMod& mod, const MOVIQAXIS_typ* axis,
                                 CyclicReceiveChoice* out) {
  for (uint8_t i = 0; i < kCyclicReceiveChannels; ++i) {
    const MasterReceiveChannel& c = mod.master_receive[i];
    if (axis != nullptr && c.master == axis && cyclic_receive_owner_fb(c) != 0) {
      *out = CyclicReceiveChoice{i, true};
      return true;
    }
  }
  for (uint8_t i = 0; i < kCyclicReceiveChannels; ++i) {
    if (mod.master_receive[i].master == nullptr) {
      *out = CyclicReceiveChoice{i, false};
      return true;
    }
  }
  return false;
}

void register_cyclic_receive_channel(McMod& mod, uint8_t index, MOVIQAXIS_typ* axis,
                                     uint16_t fb_number) {
  if (index >= kCyclicReceiveChannels) return;
  MasterReceiveChannel& c = mod.master_receive[index];
  c.master = axis;
  c.par_id = 0;
  c.configured = 1;
  std::memcpy(c.reserved2, &fb_number, sizeof fb_number);
}

}  // namespace mc

// ---- the engine ----

namespace mc {

static_assert(mcOBJ_BRC_DP + sizeof(BrcDpRequest) == mcOBJ_NW_COUPLING);
static_assert(mcOBJ_BRC_DP >= offsetof(McObj, reserved4840));
static_assert(mcOBJ_BRC_DP % alignof(BrcDpRequest) == 0);

BrcDpRequest* brc_dp_request(McObj* obj) {
  return reinterpret_cast<BrcDpRequest*>(reinterpret_cast<uint8_t*>(obj) + mcOBJ_BRC_DP);
}

namespace {

// Drive ParIDs of the configuration and start lists.
constexpr uint16_t kParDpDataType = 923;
constexpr uint16_t kParDpBitOffset = 922;
constexpr uint16_t kParConstZero = 292;

// Roles of the McParIDTable the blocks use besides the basis-move ones.
constexpr uint8_t kRoleMovementStop = 26;
constexpr uint8_t kRoleHalt = mcROLE_HALT;
constexpr uint8_t kRolePositionSource = 33;
constexpr uint8_t kRoleStartPosition = 34;
constexpr uint8_t kRoleSpeedSource = 35;
constexpr uint8_t kRoleStartSpeed = 36;

// Parameters of the drive's arithmetic block: the operation (1 adds), the
// two inputs, the sum as a position pair and as a real value.
constexpr uint8_t kArithOperation = 0;
constexpr uint8_t kArithInput1 = 1;
constexpr uint8_t kArithInput2 = 2;
constexpr uint8_t kArithPositionSum = 3;
constexpr uint8_t kArithRealSum = 5;
constexpr uint16_t kArithAdd = 1;

// The start command's values: the set values from the next cycle on (2),
// or with StartMode (3).
constexpr uint16_t kStartPlain = 2;
constexpr uint16_t kStartMode = 3;

constexpr uint16_t kNetCan = 0;
constexpr uint8_t kMaxInterpolationMode = 4;
constexpr uint8_t kMaxDirection = 2;

// A state loop that has not settled after this many passes ends the call.
constexpr int kMaxPasses = 24;

// The FB numbers whose drive block a cyclic move reuses, in search order.
constexpr uint16_t kSharedFbs[] = {mcFB_MOVE_CYCLIC_VELOCITY, mcFB_MOVE_CYCLIC_VELOCITY_EXT,
                                   mcFB_MOVE_CYCLIC_POSITION_EXT};

enum class Pass : uint8_t { kWait, kNext };

struct Cy {
  CyclicMoveRecord& r;
  uint16_t fb;
  uint16_t event = 0;  // the event traced at the end of the call
};

McObj* obj_of(const Cy& c) { return mc_obj_of(c.r.latched); }
bool position_move(const Cy& c) {
  return c.fb == mcFB_MOVE_CYCLIC_POSITION || c.fb == mcFB_MOVE_CYCLIC_POSITION_EXT;
}
bool ext_move(const Cy& c) {
  return c.fb == mcFB_MOVE_CYCLIC_POSITION_EXT || c.fb == mcFB_MOVE_CYCLIC_VELOCITY_EXT;
}
// The drive's arithmetic block sits between the set value and the drive.
bool uses_drive_block(const Cy& c) { return !position_move(c) || c.r.add_par_id != 0; }
bool own_set_values(const Cy& c) { return c.r.set_value_par_id == 0; }
bool overrides_ignored(const Cy& c) {
  return c.fb == mcFB_MOVE_CYCLIC_POSITION_EXT && c.r.ignore_override != 0;
}
uint16_t arith_par(const Cy& c, uint8_t p) {
  return VklParID(mcVKL_ARITH, static_cast<uint8_t>(c.r.slot), p);
}

MasterReceiveChannel* channel_of(const Cy& c) {
  McObj* obj = obj_of(c);
  if (obj == nullptr || obj->mc_mod == nullptr || c.r.channel >= kCyclicReceiveChannels) {
    return nullptr;
  }
  return &obj->mc_mod->master_receive[c.r.channel];
}

void release_list(Cy& c) {
  if (c.r.list_token != 0) {
    if (McObj* obj = obj_of(c); obj != nullptr) unlockMcObjParArray(obj, c.r.list_token);
  }
  c.r.list_token = 0;
}

void release_receive(Cy& c) {
  if (c.r.receive_token != 0 && c.r.latched != nullptr) {
    unlockPositionReceive(c.r.latched, c.r.receive_token);
  }
  c.r.receive_token = 0;
}

// A free receive channel this move took but has not registered yet goes
// back, so that it does not stay taken without a configuration.
// The channel is held from its search in step 1 (while the receive lock is
// held there) until the configuration list registers it.
bool holds_unregistered_channel(const Cy& c, uint8_t step) {
  if (!own_set_values(c)) return false;
  return (step == mcCYM_ADMIT && c.r.receive_token != 0) || step == mcCYM_DATAPOINT ||
         step == mcCYM_CONFIGURE || step == mcCYM_WAIT_CONFIGURE;
}

void give_back_channel(Cy& c, uint8_t step) {
  if (!holds_unregistered_channel(c, step)) return;
  MasterReceiveChannel* ch = channel_of(c);
  if (ch != nullptr && ch->master == c.r.latched && ch->configured == 0 &&
      cyclic_receive_owner_fb(*ch) == 0) {
    ch->master = nullptr;
  }
}

void restore_override(Cy& c) {
  if (!overrides_ignored(c)) return;
  if (McObj* obj = obj_of(c); obj != nullptr) {
    SetOverride(c.r.latched, obj->override_vel, obj->override_acc);
  }
}

Pass fail(Cy& c, uint16_t error_id) {
  CyclicMoveRecord& r = c.r;
  give_back_channel(c, r.step);
  release_list(c);
  release_receive(c);
  // Once, when the move had started (the axis is the latched one then).
  if (r.step != mcCYM_IDLE && r.step != mcCYM_ERROR) restore_override(c);
  r.error_id = error_id;
  r.error = 1;
  r.busy = 0;
  r.active = 0;
  r.step = mcCYM_ERROR;
  c.event = McTraceFbError;
  return Pass::kNext;
}

Pass taken_over(Cy& c) {
  CyclicMoveRecord& r = c.r;
  give_back_channel(c, r.step);
  release_list(c);
  release_receive(c);
  r.cyclic_par_id = 0;
  r.active = 0;
  r.busy = 0;
  r.aborted = 1;
  r.step = mcCYM_TAKEN_OVER;
  c.event = McTraceFbAborted;
  restore_override(c);
  return Pass::kWait;
}

bool lost_command(const Cy& c, const McObj* obj) {
  return obj->last_cmd_fb != c.fb || obj->cmd_counter != c.r.counter;
}

// The claim of the axis: pending state, FB of last command and command
// counter, under the axis object's lock (false while it is busy).
bool claim(Cy& c, McObj* obj, bool locked) {
  if (!locked && lockMcObj(obj) == 0) return false;
  if (overrides_ignored(c)) {
    SetOverride(c.r.latched, 1.0f, 1.0f);
    obj->pending_state = mcSTATE_CYCLIC_NO_OVERRIDE;
  } else {
    obj->pending_state = mcSTATE_CONTINUOUS;
  }
  obj->last_cmd_fb = c.fb;
  ++obj->cmd_counter;
  c.r.counter = obj->cmd_counter;
  if (!locked) unlockMcObj(obj);
  return true;
}

// ---- the set values ----

// The set value from the current inputs: false when it has no drive value
// (no number, or beyond the i32 range of drive units).
bool compute_set_value(Cy& c, const McObj* obj) {
  CyclicMoveRecord& r = c.r;
  const uint32_t f = obj->modulo.factor;
  if (position_move(c)) {
    CyclicDrivePosition d{};
    if (!cyclic_position_to_drive(r.CyclicPositionInt, r.CyclicPositionReal, f, &d)) return false;
    r.whole = d.whole;
    r.fraction = d.fraction;
    return true;
  }
  return cyclic_speed_to_drive(r.Velocity, f, r.direction, &r.velocity);
}

// Writes the set value into the broadcast datapoint of the receive channel.
void write_datapoint(Cy& c, McObj* obj) {
  if (!own_set_values(c)) return;
  const MasterReceiveChannel* ch = channel_of(c);
  if (ch == nullptr || ch->datapoint == 0) return;
  uint8_t value[8];
  if (position_move(c)) {
    const int32_t whole = cyclic_unwrap(obj->modulo, c.r.whole);
    std::memcpy(value, &whole, 4);
    std::memcpy(value + 4, &c.r.fraction, 4);
  } else {
    const int32_t zero = 0;
    std::memcpy(value, &zero, 4);
    std::memcpy(value + 4, &c.r.velocity, 4);
  }
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(ch->datapoint)), value, sizeof value);
}

// ---- step 0: the start ----

bool finite_inputs(const CyclicMoveRecord& r) {
  return finite_input(r.CyclicPositionReal) && finite_input(r.Velocity) &&
         finite_input(r.Acceleration) && finite_input(r.Deceleration);
}

Pass idle(Cy& c) {
  CyclicMoveRecord& r = c.r;
  r.active = r.busy = r.aborted = r.error = 0;
  r.error_id = 0;
  r.retries = 0;
  if (r.Enable == 0) return Pass::kWait;
  uint16_t error_id = 0;
  if (axisValid(r.Axis, r.latched, &error_id) == 0) return fail(c, error_id);
  r.latched = r.Axis;
  r.set_value_par_id = r.SetValueParID;
  r.add_par_id = ext_move(c) ? r.AddParID : 0;
  if (r.latched->network_type == kNetCan) return fail(c, mcERR_NOT_ON_CAN);
  if (!position_move(c) && r.Direction > kMaxDirection) return fail(c, mcERR_INVALID_INPUT);
  McObj* obj = obj_of(c);
  // Every REAL input must be a number; a set value or ramp without a drive
  // value is refused before the axis is claimed.
  if (!finite_inputs(r)) return fail(c, mcERR_INVALID_INPUT);
  const McModuloData& m = obj->modulo;
  if (!rate_to_drive(r.Acceleration, m, &r.acceleration) ||
      !rate_to_drive(r.Deceleration, m, &r.deceleration)) {
    return fail(c, mcERR_INVALID_INPUT);
  }
  if (position_move(c)) {
    if (!rate_to_drive(r.Velocity, m, &r.velocity)) return fail(c, mcERR_INVALID_INPUT);
  } else {
    cyclic_direction(obj, r.Direction, &r.direction);
  }
  if (!compute_set_value(c, obj)) return fail(c, mcERR_INVALID_INPUT);
  r.start_mode = r.StartMode != 0 ? 1 : 0;
  r.ignore_override = r.IgnoreOverride != 0 ? 1 : 0;
  r.stop_mode = r.StopMode != 0 ? 1 : 0;
  r.cyclic_par_id = 0;
  r.busy = 1;
  r.step = mcCYM_ADMIT;
  return Pass::kNext;
}

// ---- step 1: admission and the receive channel ----

bool admitted(uint16_t s) {
  return s == mcSTATE_STANDSTILL || s == mcSTATE_DISCRETE || s == mcSTATE_HALT ||
         s == mcSTATE_DISCRETE_2 || s == mcSTATE_CONTINUOUS || s == mcSTATE_CONTINUOUS_2 ||
         s == mcSTATE_TORQUE_CONTROL || s == mcSTATE_CYCLIC_NO_OVERRIDE;
}

uint8_t interpolation_mode(const Cy& c, const McObj* obj) {
  switch (c.fb) {
    case mcFB_MOVE_CYCLIC_POSITION: return obj->param_byte2;
    case mcFB_MOVE_CYCLIC_VELOCITY: return obj->param_byte1;
    default: return c.r.ipl_mode;
  }
}

// The task class the datapoint is asked for: the manager's, whose network
// cycle sends the frame. (The manager takes 0 as the caller's class, which
// it refuses for any class but its own, so that a block in an application
// task would never get its datapoint.)
uint8_t datapoint_class(const MOVIQAXIS_typ* a) {
  const NcObjRecord* o = a->nc_obj;
  if (o == nullptr || o->module == nullptr || o->module->nc_list == nullptr) return 0;
  return o->module->nc_list->man_class;
}

// Asks the manager for the broadcast datapoint (the ParList lock is held).
Pass request_datapoint(Cy& c, McObj* obj) {
  CyclicMoveRecord& r = c.r;
  if (lockMcObj(obj) == 0) {
    give_back_channel(c, c.r.step);
    release_list(c);
    release_receive(c);
    return Pass::kWait;
  }
  BrcDpRequest* q = brc_dp_request(obj);
  q->task_class = datapoint_class(r.latched);
  r.latched->request.data = q;
  if (McNcaction(r.latched, mcSUBJECT_NW_COUPLING, mcACTION_BRC_DP, c.fb) == 0) {
    r.step = mcCYM_DATAPOINT;
  } else {
    release_list(c);
  }
  claim(c, obj, true);
  unlockMcObj(obj);
  return Pass::kWait;
}

Pass admit(Cy& c) {
  CyclicMoveRecord& r = c.r;
  McCheckSingle chk{};
  chk.latched = r.latched;
  chk.axis = r.Axis;
  chk.flags = mcCHK_AXIS_CHANGED | mcCHK_STARTUP | mcCHK_CONTROLLER_ON | mcCHK_HOMED;
  if (CheckFunctSingle(&chk) == 0) return Pass::kWait;
  if (chk.result != 0) return fail(c, chk.result);
  McObj* obj = obj_of(c);
  if (!admitted(obj->PLCopenAxisState)) return fail(c, mcERR_MOVE_NOT_ALLOWED);
  if (!own_set_values(c)) {
    if (!claim(c, obj, false)) return Pass::kWait;
    r.step = mcCYM_CONFIGURE;
    return Pass::kNext;
  }
  if (ext_move(c) && r.InterpolationMode > kMaxInterpolationMode) {
    return fail(c, mcERR_INVALID_INPUT);
  }
  r.ipl_mode = r.InterpolationMode;
  McMod* mod = obj->mc_mod;
  if (r.receive_token == 0) {
    if (!compute_set_value(c, obj)) return fail(c, mcERR_INVALID_INPUT);
    if (lockPositionReceive(r.latched, &r.receive_token) == 0) {
      r.receive_token = 0;
      claim(c, obj, false);
      return Pass::kWait;
    }
    CyclicReceiveChoice choice{};
    if (!find_cyclic_receive_channel(*mod, r.latched, &choice)) {
      release_receive(c);
      return fail(c, mcERR_RECEIVE_FULL);
    }
    r.channel = choice.index;
    if (choice.reuse) {
      release_receive(c);
      if (!claim(c, obj, false)) return Pass::kWait;
      r.step = mcCYM_CONFIGURE;
      return Pass::kNext;
    }
    // Taken at once, so that no other block of the drive channel takes the
    // same channel while this one is being configured.
    mod->master_receive[r.channel].master = r.latched;
    mod->master_receive[r.channel].configured = 0;
  }
  if (!par_list_free(obj) || lockMcObjParArray(obj, &r.list_token) == 0) {
    r.list_token = 0;
    return Pass::kWait;
  }
  return request_datapoint(c, obj);
}

// ---- step 13: the datapoint ----

Pass datapoint(Cy& c) {
  McObj* obj = obj_of(c);
  const BrcDpRequest* q = brc_dp_request(obj);
  if (q->done != 0) {
    MasterReceiveChannel* ch = channel_of(c);
    if (ch != nullptr) {
      ch->station = q->station;
      ch->datapoint = q->frame != 0 ? q->frame + q->offset : 0;
      ch->bit_offset = q->bit_offset;
      ch->data_type = q->data_type;
    }
    release_receive(c);
    release_list(c);
    c.r.step = mcCYM_CONFIGURE;
    return Pass::kNext;
  }
  if (q->error != 0) return fail(c, mcERR_DRIVE_ERRORSTOP);
  return Pass::kWait;
}

// ---- step 2: the configuration list ----

// The drive-block resource of the axis: one a cyclic velocity move or
// position move with AddParID holds already, else a new one. 0, or the
// resource error.
uint16_t find_or_alloc(Cy& c) {
  uint8_t first = 0;
  for (const uint16_t fb : kSharedFbs) {
    const uint16_t e = VklFind(nullptr, c.r.latched, fb, mcVKL_ARITH, 1, &first);
    if (e == 0) {
      c.r.slot = first;
      return 0;
    }
    if (e != mcVKL_NOT_HELD) return e;
  }
  const uint16_t e = VklAlloc(nullptr, c.r.latched, c.fb, mcVKL_ARITH, 1, &first);
  if (e == 0) c.r.slot = first;
  return e;
}

template <class T>
void command(ListBuild& l, uint16_t id, T v) {
  l.command(id, &v, sizeof v);
}

// The receive channel's entries: where the drive finds the datapoint.
void receive_entries(Cy& c, ListBuild& l, const McObj* obj) {
  const MasterReceiveChannel* ch = channel_of(c);
  if (ch == nullptr) return;
  // The manager's datapoints carry no value behind the set value, so the
  // drive needs no receive cycle of its own for them.
  command(l, kParDpDataType, ch->data_type);
  command(l, kParDpBitOffset, ch->bit_offset);
  command(l, kCyclicInterpolationParIDs[c.r.channel], interpolation_mode(c, obj));
  const uint16_t station[2] = {ch->station, kParDpBitOffset};
  l.command(kCyclicStationParIDs[c.r.channel], station, sizeof station);
}

void limit_entries(Cy& c, ListBuild& l, McObj* obj) {
  CyclicMoveRecord& r = c.r;
  const MoveRates k = cyclic_move_rates(obj, r.latched, r.velocity, r.acceleration,
                                        r.deceleration, position_move(c));
  if (position_move(c)) {
    move_speeds(l, k);
  } else {
    l.role_f32(mcROLE_BASIS_SPEED_POS, k.v_pos);
    l.role_f32(mcROLE_BASIS_SPEED_NEG, k.v_neg);
    l.role_f32(mcROLE_BASIS_ACC_POS, k.a_pos);
    l.role_f32(mcROLE_BASIS_DEC_POS, k.d_pos);
    l.role_f32(mcROLE_BASIS_ACC_NEG, k.a_neg);
    l.role_f32(mcROLE_BASIS_DEC_NEG, k.d_neg);
  }
  if (obj->PLCopenAxisState == mcSTATE_TORQUE_CONTROL) leave_torque_control(l, r.latched, k.d_pos);
}

// Builds and sends the configuration list; the axis object's and the
// ParList locks are held.
Pass send_configuration(Cy& c, McObj* obj) {
  CyclicMoveRecord& r = c.r;
  ListBuild l{obj};
  if (uses_drive_block(c)) {
    if (lockMcModVkl(obj->mc_mod) == 0) {
      release_list(c);
      return Pass::kWait;
    }
    const uint16_t err = find_or_alloc(c);
    unlockMcModVkl(obj->mc_mod);
    if (err != 0) return fail(c, err);
    command(l, mcPARID_FB_CREATE, arith_par(c, kArithOperation));
    command(l, arith_par(c, kArithOperation), kArithAdd);
    command(l, arith_par(c, kArithInput2), r.add_par_id != 0 ? r.add_par_id : kParConstZero);
  }
  if (own_set_values(c)) receive_entries(c, l, obj);
  limit_entries(c, l, obj);
  if (l.full) return fail(c, mcERR_INVALID_INPUT);
  if (l.count == 0) {
    release_list(c);
    r.step = mcCYM_START;
    return Pass::kNext;
  }
  if (send_par_list(r.latched, obj, l.count, mcPARLIST_FORMAT_SHADOW, mcPARLIST_TAIL, 0, c.fb,
                    mcACTION_PAR_LIST_LIB) != 0) {
    release_list(c);
    return Pass::kWait;
  }
  write_datapoint(c, obj);
  r.step = mcCYM_WAIT_CONFIGURE;
  return Pass::kWait;
}

// The ParList and the axis object's locks for a list: false (none held)
// while either is busy.
bool take_list_locks(Cy& c, McObj* obj) {
  if (c.r.list_token == 0) {
    if (!par_list_free(obj) || lockMcObjParArray(obj, &c.r.list_token) == 0) {
      c.r.list_token = 0;
      return false;
    }
  }
  if (lockMcObj(obj) == 0) {
    release_list(c);
    return false;
  }
  return true;
}

Pass configure(Cy& c) {
  McObj* obj = obj_of(c);
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) return fail(c, mcERR_CONTINUOUS_MOVE);
  if (lost_command(c, obj)) return taken_over(c);
  if (!take_list_locks(c, obj)) return Pass::kWait;
  const Pass p = send_configuration(c, obj);
  unlockMcObj(obj);
  return p;
}

// ---- steps 3 and 7: a list's result ----

// CheckFunctSingle with the axis-changed check: false when the move failed.
bool axis_unchanged(Cy& c) {
  McCheckSingle chk{};
  chk.latched = c.r.latched;
  chk.axis = c.r.Axis;
  chk.flags = mcCHK_AXIS_CHANGED;
  CheckFunctSingle(&chk);
  if (chk.result == 0) return true;
  fail(c, chk.result);
  return false;
}

// The list sent in step 3 or 7 was refused: another command overtook it.
Pass list_refused(Cy& c) {
  release_list(c);
  c.r.aborted = 1;
  c.r.busy = 0;
  c.r.step = mcCYM_ACTIVE;
  c.event = McTraceFbAborted;
  return Pass::kNext;
}

// The configuration list is through: the receive channel is the axis's
// from now on, its error status is read next.
Pass configured(Cy& c, McObj* obj) {
  CyclicMoveRecord& r = c.r;
  r.retries = 0;
  if (!own_set_values(c)) {
    r.step = mcCYM_START;
    return Pass::kNext;
  }
  register_cyclic_receive_channel(*obj->mc_mod, static_cast<uint8_t>(r.channel), r.latched, c.fb);
  r.step = mcCYM_READ_STATUS;
  return Pass::kNext;
}

// The start command is through: the drive follows the set values.
Pass started(Cy& c, McObj* obj) {
  CyclicMoveRecord& r = c.r;
  r.active = 1;
  obj->owner_counter = r.counter;
  obj->owner_fb = c.fb;
  obj->PLCopenAxisState = overrides_ignored(c) ? mcSTATE_CYCLIC_NO_OVERRIDE : mcSTATE_CONTINUOUS;
  r.step = mcCYM_ACTIVE;
  return Pass::kNext;
}

// The result of the configuration or start list: `done` runs once it is
// through with the axis neither in Errorstop nor stopping.
Pass list_result(Cy& c, McObj* obj, Pass (*done)(Cy&, McObj*)) {
  const ParList& pl = obj->par_list;
  if (pl.done != 0) {
    release_list(c);
    const uint16_t s = obj->PLCopenAxisState;
    if (s == mcSTATE_ERRORSTOP) return fail(c, mcERR_DRIVE_ERRORSTOP);
    if (s == mcSTATE_STOPPING) {
      c.r.step = mcCYM_ACTIVE;
      return Pass::kNext;
    }
    return done(c, obj);
  }
  if (pl.error != 0) return fail(c, mcERR_PAR_LIST_TRANSFER);
  if (pl.refused != 0) return list_refused(c);
  return Pass::kWait;
}

Pass wait_list(Cy& c) {
  if (!axis_unchanged(c)) return Pass::kNext;
  McObj* obj = obj_of(c);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const Pass p = list_result(c, obj, c.r.step == mcCYM_WAIT_CONFIGURE ? configured : started);
  unlockMcObj(obj);
  return p;
}

// ---- steps 4 and 5: the receive channel's error status ----

// The checks of steps 4 and 6: false when the move failed or was taken over.
bool still_commanded(Cy& c, McObj* obj) {
  if (!axis_unchanged(c)) return false;
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    fail(c, mcERR_CONTINUOUS_MOVE);
    return false;
  }
  if (lost_command(c, obj)) {
    taken_over(c);
    return false;
  }
  return true;
}

Pass read_status(Cy& c) {
  CyclicMoveRecord& r = c.r;
  McObj* obj = obj_of(c);
  if (!still_commanded(c, obj)) return r.step == mcCYM_ERROR ? Pass::kNext : Pass::kWait;
  if (!take_list_locks(c, obj)) return Pass::kWait;
  r.latched->request.status = 0;
  const uint16_t result =
      request_par_id_read(r.latched, obj, kCyclicErrorStatusParIDs[r.channel], c.fb);
  unlockMcObj(obj);
  if (result != 0) {
    release_list(c);
    return Pass::kWait;
  }
  r.step = mcCYM_WAIT_STATUS;
  return Pass::kWait;
}

Pass wait_status(Cy& c) {
  CyclicMoveRecord& r = c.r;
  const MOVIQAXIS_typ* a = r.latched;
  if (a->request.status == 0) return Pass::kWait;
  release_list(c);
  if (a->request.status != kCyclicErrorStatusParIDs[r.channel]) {
    return fail(c, mcERR_DRIVE_ERRORSTOP);
  }
  if (obj_of(c)->read_area[0] == 0) {
    r.step = mcCYM_START;
    return Pass::kNext;
  }
  if (r.retries >= mcCYM_STATUS_RETRIES) return fail(c, mcERR_CYC_CONFIG);
  ++r.retries;
  r.step = mcCYM_READ_STATUS;
  return Pass::kNext;
}

// ---- step 6: the start command ----

Pass send_start(Cy& c, McObj* obj) {
  CyclicMoveRecord& r = c.r;
  ListBuild l{obj};
  const uint16_t source =
      own_set_values(c) ? kCyclicPositionParIDs[r.channel] : r.set_value_par_id;
  const uint16_t start = r.start_mode != 0 ? kStartMode : kStartPlain;
  if (position_move(c)) {
    if (r.add_par_id == 0) {
      command(l, l.par_id(kRolePositionSource), source);
    } else {
      command(l, arith_par(c, kArithInput1), source);
      command(l, l.par_id(kRolePositionSource), arith_par(c, kArithPositionSum));
    }
    command(l, l.par_id(kRoleStartPosition), start);
  } else {
    command(l, arith_par(c, kArithInput1), source);
    command(l, l.par_id(kRoleSpeedSource), arith_par(c, kArithRealSum));
    command(l, l.par_id(kRoleStartSpeed), start);
  }
  if (send_par_list(r.latched, obj, l.count, mcPARLIST_FORMAT_SHADOW, mcPARLIST_MOVEMENT, 0, c.fb,
                    mcACTION_PAR_LIST_LIB) != 0) {
    release_list(c);
    return Pass::kWait;
  }
  r.cyclic_par_id = source;
  write_datapoint(c, obj);
  r.step = mcCYM_WAIT_START;
  return Pass::kWait;
}

Pass start(Cy& c) {
  McObj* obj = obj_of(c);
  if (!still_commanded(c, obj)) return c.r.step == mcCYM_ERROR ? Pass::kNext : Pass::kWait;
  if (!take_list_locks(c, obj)) return Pass::kWait;
  const Pass p = send_start(c, obj);
  unlockMcObj(obj);
  return p;
}

// ---- step 11: active ----

Pass active(Cy& c) {
  CyclicMoveRecord& r = c.r;
  if (r.Enable == 0) {
    r.active = 0;
    r.aborted = 0;
    r.cyclic_par_id = 0;
    r.step = mcCYM_STOP;
    return Pass::kNext;
  }
  McObj* obj = obj_of(c);
  // A set value without a drive value is never sent: the drive keeps the
  // last one and the move ends with the error.
  if (own_set_values(c) && !compute_set_value(c, obj)) return fail(c, mcERR_INVALID_INPUT);
  if (lockMcObj(obj) != 0) {
    if (obj->owner_fb != c.fb || obj->owner_counter != r.counter) {
      unlockMcObj(obj);
      return taken_over(c);
    }
    if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
      obj->owner_fb = 0;
      unlockMcObj(obj);
      return fail(c, mcERR_CONTINUOUS_MOVE);
    }
    unlockMcObj(obj);
  }
  write_datapoint(c, obj);
  return Pass::kWait;
}

// ---- steps 8, 9 and 10: the stop ----

Pass send_stop(Cy& c, McObj* obj) {
  CyclicMoveRecord& r = c.r;
  ListBuild l{obj};
  const float dec = cyclic_stop_deceleration(r.latched, r.deceleration);
  command(l, l.par_id(r.stop_mode != 0 ? kRoleMovementStop : kRoleHalt), dec);
  if (send_par_list(r.latched, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_MOVEMENT, 0,
                    c.fb, mcACTION_PAR_LIST) != 0) {
    release_list(c);
    return Pass::kWait;
  }
  obj->pending_state = mcSTATE_STANDSTILL;
  obj->last_cmd_fb = c.fb;
  r.step = mcCYM_WAIT_STOP;
  return Pass::kWait;
}

Pass stop(Cy& c) {
  CyclicMoveRecord& r = c.r;
  McObj* obj = obj_of(c);
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    r.step = mcCYM_END;
    return Pass::kNext;
  }
  if (obj->owner_fb != c.fb) {
    r.error = 0;
    r.error_id = 0;
    r.step = mcCYM_END;
    return Pass::kNext;
  }
  if (!take_list_locks(c, obj)) return Pass::kWait;
  const Pass p = send_stop(c, obj);
  unlockMcObj(obj);
  return p;
}

Pass wait_stop(Cy& c) {
  CyclicMoveRecord& r = c.r;
  McObj* obj = obj_of(c);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const ParList& pl = obj->par_list;
  Pass p = Pass::kWait;
  if (pl.done != 0) {
    release_list(c);
    const uint16_t s = obj->PLCopenAxisState;
    if (s != mcSTATE_STOPPING && s != mcSTATE_ERRORSTOP) {
      obj->owner_counter = r.counter;
      obj->owner_fb = c.fb;
      r.step = mcCYM_STANDSTILL;
    } else {
      r.step = mcCYM_END;
    }
    p = Pass::kNext;
  } else if (pl.error != 0) {
    release_list(c);
    r.step = mcCYM_STANDSTILL;
    p = Pass::kNext;
  } else if (pl.refused != 0) {
    release_list(c);
    r.busy = 0;
    r.step = mcCYM_END;
    p = Pass::kNext;
  }
  unlockMcObj(obj);
  return p;
}

Pass standstill(Cy& c) {
  CyclicMoveRecord& r = c.r;
  McObj* obj = obj_of(c);
  if (obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    r.step = mcCYM_END;
    return Pass::kNext;
  }
  if (r.latched->move_subject == 0) {
    const uint16_t s = obj->PLCopenAxisState;
    if (s == mcSTATE_CYCLIC_NO_OVERRIDE || s == mcSTATE_CONTINUOUS) {
      obj->PLCopenAxisState = mcSTATE_STANDSTILL;
    }
  } else if (obj->owner_counter == r.counter) {
    return Pass::kWait;
  }
  r.error = 0;
  r.error_id = 0;
  r.busy = 0;
  r.step = mcCYM_END;
  return Pass::kNext;
}

// ---- steps 12, 14 and 255 ----

Pass after_takeover(Cy& c) {
  if (c.r.Enable != 0) return Pass::kWait;
  c.r.aborted = 0;
  c.r.step = mcCYM_IDLE;
  return Pass::kNext;
}

Pass end(Cy& c) {
  restore_override(c);
  c.r.step = mcCYM_IDLE;
  return Pass::kNext;
}

Pass error_state(Cy& c) {
  CyclicMoveRecord& r = c.r;
  uint16_t ignored = 0;
  if (r.latched != nullptr && axisValid(r.latched, r.latched, &ignored) != 0) {
    release_list(c);
    release_receive(c);
  }
  r.busy = 0;
  if (r.Enable != 0) return Pass::kWait;
  r.cyclic_par_id = 0;
  r.error_id = 0;
  r.error = 0;
  r.step = mcCYM_IDLE;
  return Pass::kNext;
}

Pass step(Cy& c) {
  switch (c.r.step) {
    case mcCYM_IDLE: return idle(c);
    case mcCYM_ADMIT: return admit(c);
    case mcCYM_CONFIGURE: return configure(c);
    case mcCYM_WAIT_CONFIGURE:
    case mcCYM_WAIT_START: return wait_list(c);
    case mcCYM_READ_STATUS: return read_status(c);
    case mcCYM_WAIT_STATUS: return wait_status(c);
    case mcCYM_START: return start(c);
    case mcCYM_STOP: return stop(c);
    case mcCYM_WAIT_STOP: return wait_stop(c);
    case mcCYM_STANDSTILL: return standstill(c);
    case mcCYM_ACTIVE: return active(c);
    case mcCYM_TAKEN_OVER: return after_takeover(c);
    case mcCYM_DATAPOINT: return datapoint(c);
    case mcCYM_END: return end(c);
    case mcCYM_ERROR: return error_state(c);
    default:
      // A step the engine never sets: the block starts again.
      release_list(c);
      release_receive(c);
      c.r.step = mcCYM_IDLE;
      return Pass::kWait;
  }
}

}  // namespace

void CyclicMove(CyclicMoveRecord* record, uint16_t fb_number) {
  if (record == nullptr) return;
  CyclicMoveRecord& r = *record;
  Cy c{r, fb_number};
  const uint8_t first_step = r.step;
  if (r.aborted == 0 && r.busy != 0 &&
      checkNWStatus(r.latched, r.latched, &r.busy, &r.error, &r.error_id, &r.step, &r.active) ==
          0) {
    give_back_channel(c, first_step);
    release_list(c);
    release_receive(c);
    if (first_step != mcCYM_IDLE && first_step != mcCYM_ERROR) restore_override(c);
    r.busy = 0;
    r.error = 1;
    r.step = mcCYM_ERROR;
    c.event = McTraceFbError;
  }
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(c) == Pass::kWait) break;
  }
  if (r.error_id != 0) {
    r.busy = 0;
    r.active = 0;
    r.error = 1;
  }
  r.Active = r.active;
  r.Busy = r.busy;
  r.CommandAborted = r.aborted;
  r.Error = r.error;
  r.ErrorID = r.error_id;
  r.CyclicParID = r.cyclic_par_id;
  if (c.event != 0) trace_block_event(c.event, fb_number, r.latched, r.error_id);
}

}  // namespace mc

// ---- the wrappers ----

namespace {

using mc::FieldCopy;
using mc::widths_match;

#define MC_KEEP(T, name) MC_KEEP_FIELD(T, CyclicMoveRecord, name)
#define MC_KEEP_AS(T, iname, rname) MC_KEEP_FIELD_AS(T, CyclicMoveRecord, iname, rname)

// The fields all four instances keep under the record's names.
#define MC_CYCLIC_COMMON(T)                                                               \
  MC_KEEP(T, Axis), MC_KEEP(T, Acceleration), MC_KEEP(T, Deceleration),                   \
      MC_KEEP(T, SetValueParID), MC_KEEP(T, ErrorID), MC_KEEP(T, CyclicParID),            \
      MC_KEEP(T, latched), MC_KEEP(T, velocity), MC_KEEP(T, acceleration),                \
      MC_KEEP(T, deceleration), MC_KEEP(T, set_value_par_id), MC_KEEP(T, active),         \
      MC_KEEP(T, busy), MC_KEEP(T, aborted), MC_KEEP(T, error), MC_KEEP(T, error_id),     \
      MC_KEEP(T, cyclic_par_id), MC_KEEP(T, channel), MC_KEEP(T, retries),                \
      MC_KEEP(T, receive_token), MC_KEEP(T, list_token), MC_KEEP(T, counter),             \
      MC_KEEP(T, step), MC_KEEP(T, Enable), MC_KEEP(T, Active), MC_KEEP(T, Busy),         \
      MC_KEEP(T, CommandAborted), MC_KEEP(T, Error)

// The block returns at once while Enable, Busy, CommandAborted and Error
// are all FALSE (Active is not looked at).
bool quiet(const CyclicMoveRecord& r) {
  return r.Enable == 0 && r.Busy == 0 && r.CommandAborted == 0 && r.Error == 0;
}

void run_wrapper(void* instance, std::span<const FieldCopy> map, uint16_t fb) {
  mc::run_engine_wrapper<CyclicMoveRecord>(instance, map, quiet, mc::CyclicMove, fb);
}

using CP = MC_ZK_MoveCyclicPosition_typ;
constexpr FieldCopy kPosition[] = {
    MC_CYCLIC_COMMON(CP),          MC_KEEP(CP, CyclicPositionInt),
    MC_KEEP(CP, CyclicPositionReal), MC_KEEP(CP, Velocity),
    MC_KEEP(CP, whole),            MC_KEEP(CP, fraction)};
static_assert(widths_match(kPosition));

using CPX = MC_ZK_MoveCyclicPositionExt_typ;
constexpr FieldCopy kPositionExt[] = {
    MC_CYCLIC_COMMON(CPX),          MC_KEEP(CPX, CyclicPositionInt),
    MC_KEEP(CPX, CyclicPositionReal), MC_KEEP(CPX, InterpolationMode),
    MC_KEEP(CPX, Velocity),         MC_KEEP(CPX, AddParID),
    MC_KEEP(CPX, StartMode),        MC_KEEP(CPX, IgnoreOverride),
    MC_KEEP(CPX, StopMode),         MC_KEEP(CPX, whole),
    MC_KEEP(CPX, fraction),         MC_KEEP(CPX, add_par_id),
    MC_KEEP(CPX, start_mode),       MC_KEEP(CPX, ignore_override),
    MC_KEEP(CPX, stop_mode),        MC_KEEP(CPX, ipl_mode),
    MC_KEEP(CPX, slot)};
static_assert(widths_match(kPositionExt));

using CV = MC_ZK_MoveCyclicVelocity_typ;
constexpr FieldCopy kVelocity[] = {
    MC_CYCLIC_COMMON(CV), MC_KEEP_AS(CV, CyclicVelocity, Velocity), MC_KEEP(CV, Direction),
    MC_KEEP(CV, direction), MC_KEEP(CV, slot)};
static_assert(widths_match(kVelocity));

using CVX = MC_ZK_MoveCyclicVelocityExt_typ;
constexpr FieldCopy kVelocityExt[] = {
    MC_CYCLIC_COMMON(CVX),          MC_KEEP_AS(CVX, CyclicVelocity, Velocity),
    MC_KEEP(CVX, Direction),        MC_KEEP(CVX, InterpolationMode),
    MC_KEEP(CVX, AddParID),         MC_KEEP(CVX, StartMode),
    MC_KEEP(CVX, StopMode),         MC_KEEP(CVX, add_par_id),
    MC_KEEP(CVX, start_mode),       MC_KEEP(CVX, stop_mode),
    MC_KEEP(CVX, direction),        MC_KEEP(CVX, ipl_mode),
    MC_KEEP(CVX, slot)};
static_assert(widths_match(kVelocityExt));

#undef MC_CYCLIC_COMMON
#undef MC_KEEP_AS
#undef MC_KEEP

}  // namespace

extern "C" void MC_ZK_MoveCyclicPosition(MC_ZK_MoveCyclicPosition_typ* p) {
  run_wrapper(p, kPosition, mc::mcFB_MOVE_CYCLIC_POSITION);
}
extern "C" void MC_ZK_MoveCyclicPositionExt(MC_ZK_MoveCyclicPositionExt_typ* p) {
  run_wrapper(p, kPositionExt, mc::mcFB_MOVE_CYCLIC_POSITION_EXT);
}
extern "C" void MC_ZK_MoveCyclicVelocity(MC_ZK_MoveCyclicVelocity_typ* p) {
  run_wrapper(p, kVelocity, mc::mcFB_MOVE_CYCLIC_VELOCITY);
}
extern "C" void MC_ZK_MoveCyclicVelocityExt(MC_ZK_MoveCyclicVelocityExt_typ* p) {
  run_wrapper(p, kVelocityExt, mc::mcFB_MOVE_CYCLIC_VELOCITY_EXT);
}
