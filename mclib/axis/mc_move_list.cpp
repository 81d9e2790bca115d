// Building a movement's parameter list (see mc_move_list.h).
#include "mc_move_list.h"

#include <cstring>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_units.h"

namespace mc {

namespace {
constexpr uint16_t kParTorqueDecPos = 1180;
constexpr uint16_t kParTorqueDecNeg = 1181;
constexpr uint16_t kParTorqueCommand = 1380;
constexpr uint16_t kTorqueCommandOff = 259;
}  // namespace

float axis_f32(const MOVIQAXIS_typ* a, uint32_t offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

MoveRates axis_rates(const MOVIQAXIS_typ* a, const AxisValues& at) {
  return {axis_f32(a, at.v_pos), axis_f32(a, at.v_neg), axis_f32(a, at.a_pos),
          axis_f32(a, at.a_neg), axis_f32(a, at.d_pos), axis_f32(a, at.d_neg)};
}

bool substitutes(const McObj* obj) {
  return obj->limit_subst_mode == 1 || obj->limit_subst_mode == 2;
}

MoveRates move_rates(const McObj* obj, const MOVIQAXIS_typ* a, float v, float acc, float dec,
                     bool keep_speed) {
  MoveRates k{v, v, acc, acc, dec, dec};
  if (!substitutes(obj)) return k;
  const MoveRates s =
      axis_rates(a, obj->limit_subst_mode == 1 ? mcAX_LIMIT_VALUES : mcAX_BASIS_VALUES);
  if (v <= mcSUBST_SPEED && !keep_speed) {
    k.v_pos = s.v_pos;
    k.v_neg = s.v_neg;
  }
  if (acc <= mcSUBST_ACCEL) {
    k.a_pos = s.a_pos;
    k.a_neg = s.a_neg;
  }
  if (dec <= mcSUBST_ACCEL) {
    k.d_pos = s.d_pos;
    k.d_neg = s.d_neg;
  }
  return k;
}

uint16_t check_move_inputs(const McObj* obj, float v, float acc, float dec, bool needs_speed) {
  if (!finite_input(v) || !finite_input(acc) || !finite_input(dec)) return mcERR_INVALID_INPUT;
  if (substitutes(obj)) return 0;
  if (needs_speed && !(v > 0.0f)) return mcERR_INVALID_INPUT;
  if (!(acc > 0.0f) || !(dec > 0.0f)) return mcERR_INVALID_INPUT;
  return 0;
}

ParShadow* ListBuild::shadow(uint8_t role) {
  return reinterpret_cast<ParShadow*>(&basis_shadow_of(obj, role));
}

void ListBuild::value(uint16_t id, const void* v, uint8_t length, ParShadow* s, uint8_t force) {
  if (enterNewParamValueToParListForce(obj, &count, v, s, length, id, force) == mcENTER_FULL) {
    full = true;
  }
}

void ListBuild::role_f32(uint8_t role, float v) { value(par_id(role), &v, sizeof v, shadow(role)); }

void ListBuild::command(uint16_t id, const void* v, uint8_t length) {
  if (enterParListCommand(obj, &count, v, length, id) == mcENTER_FULL) full = true;
}

void move_speeds(ListBuild& l, const MoveRates& k) {
  l.role_f32(mcROLE_BASIS_SPEED_POS, l.obj->speed_limit_pos == 0.0f ? 0.0f : k.v_pos);
  l.role_f32(mcROLE_BASIS_SPEED_NEG, l.obj->speed_limit_neg == 0.0f ? 0.0f : k.v_neg);
  l.role_f32(mcROLE_BASIS_ACC_POS, k.a_pos);
  l.role_f32(mcROLE_BASIS_DEC_POS, k.d_pos);
  l.role_f32(mcROLE_BASIS_ACC_NEG, k.a_neg);
  l.role_f32(mcROLE_BASIS_DEC_NEG, k.d_neg);
}

void leave_torque_control(ListBuild& l, const MOVIQAXIS_typ* a, float deceleration) {
  float d = deceleration;
  CopyDecelLimit(a, &d);
  // Each ParID's shadow is its own 4-byte value of the pair.
  ParShadow* sh[2] = {reinterpret_cast<ParShadow*>(&l.obj->torque_dec_shadow[0]),
                      reinterpret_cast<ParShadow*>(&l.obj->torque_dec_shadow[1])};
  l.value(kParTorqueDecPos, &d, sizeof d, sh[0]);
  l.value(kParTorqueDecNeg, &d, sizeof d, sh[1]);
  l.command(kParTorqueCommand, &kTorqueCommandOff, sizeof kTorqueCommandOff);
  const MoveRates lim = axis_rates(a, mcAX_LIMIT_VALUES);
  l.value(kParTorqueDecPos, &lim.d_pos, sizeof lim.d_pos, sh[0], 1);
  l.value(kParTorqueDecNeg, &lim.d_neg, sizeof lim.d_neg, sh[1], 1);
}

}  // namespace mc
