// The arithmetic of the cyclic set-value moves (see mc_cyclic_move.h).
#include "mc_cyclic_move.h"

#include <cmath>
#include <cstring>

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
