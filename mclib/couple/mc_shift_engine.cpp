#include "mc_shift_engine.h"

#include <cmath>

#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_vkl.h"

namespace mc {

namespace {
constexpr uint16_t kErrInvalidInput = 29217;  // "Invalid input parameter"
constexpr uint16_t kErrPhaseBusy = 29276;     // "A phase shift is already in progress"
constexpr uint16_t kErrOffsetBusy = 29277;    // "A offset shift is already in progress"
constexpr uint16_t kFbPhasing = 36;
constexpr uint16_t kFbZkPhasing = 59;
constexpr uint16_t kCoupledFirst = 2049;
constexpr uint16_t kCoupledLast = 2051;
constexpr uint16_t kShiftModeMax = 3;
constexpr uint16_t kShiftModeKept = 2;
constexpr float kTwoPow31 = 2147483648.0f;

template <typename T>
void command(McObj* obj, uint16_t* count, uint16_t par_id, T v) {
  enterParListCommand(obj, count, &v, sizeof v, par_id);
}
uint16_t profile_par(uint8_t slot, uint8_t p) { return VklParID(mcVKL_MPGEN, slot, p); }
}  // namespace

bool shift_is_phase(uint16_t fb_number) {
  return fb_number == kFbPhasing || fb_number == kFbZkPhasing;
}

uint16_t shift_drive_units(float x, uint32_t factor, float rounding, int32_t* out) {
  if (!std::isfinite(x)) return kErrInvalidInput;
  const float f = static_cast<float>(factor);
  const float v = std::trunc(x > 0.0f ? (x + rounding) * f : (x - rounding) * f);
  if (!(v >= -kTwoPow31 && v < kTwoPow31)) return kErrInvalidInput;
  *out = static_cast<int32_t>(v);
  return 0;
}

uint16_t shift_profile_of(uint16_t fb_number, uint16_t mode, uint8_t* profile, uint16_t* source) {
  const bool phase = shift_is_phase(fb_number);
  const bool plain = mode >= 1 && mode <= 4;
  const bool over_master = !phase && (mode == 258 || mode == 259);
  if (!plain && !over_master) return kErrInvalidInput;
  *profile = static_cast<uint8_t>(mode & 0xFF);
  *source = phase ? mcSHIFT_SOURCE_MASTER : static_cast<uint16_t>(mode & 0xFF00);
  return 0;
}

uint16_t shift_claim(McObj* obj, uint16_t fb_number, uint16_t shift_mode,
                     uint16_t set_value_par_id, uint16_t mode, uint8_t* token) {
  if (shift_mode > kShiftModeMax) return kErrInvalidInput;
  const bool phase = shift_is_phase(fb_number);
  if (lockShiftFB(obj, fb_number, token) == 0) return phase ? kErrPhaseBusy : kErrOffsetBusy;
  const uint16_t word =
      set_value_par_id == 0 || (mode & mcSHIFT_PROFILE_VELOCITY) != 0 ? shift_mode : kShiftModeKept;
  (phase ? obj->phase_owner : obj->offset_owner) = word;
  if (obj->PLCopenAxisState < kCoupledFirst || obj->PLCopenAxisState > kCoupledLast) {
    (phase ? obj->phase_prepared : obj->offset_prepared) = 1;
  }
  return 0;
}

void shift_additive_entry(McObj* obj, uint16_t fb_number, uint8_t slot, uint16_t* count) {
  const bool phase = shift_is_phase(fb_number);
  CamAutShadowGlobal& sh = obj->cam_shadow.global;
  const uint16_t output = VklParID(mcVKL_MPGEN, slot, mcSHIFT_PAR_OUTPUT);
  const uint8_t role = phase ? mcROLE_CA_ADD_MASTER : mcROLE_CA_ADD_SLAVE;
  enterNewParamValueToParList(obj, count, &output,
                              reinterpret_cast<ParShadow*>(phase ? &sh.add_master : &sh.add_slave),
                              sizeof output, obj->par_id_table[role]);
}

void shift_create_entries(McObj* obj, uint16_t fb_number, uint8_t slot, uint8_t var_slot,
                          uint16_t set_value_par_id, uint8_t profile, uint16_t* count) {
  const uint16_t block = VklParID(mcVKL_MPGEN, slot, mcSHIFT_PAR_MODE);
  command<uint16_t>(obj, count, mcPARID_FB_CREATE, block);
  command<uint16_t>(obj, count, block, 0);
  const uint16_t target_par = VklParID(mcVKL_MPGEN, slot, mcSHIFT_PAR_TARGET_PARID);
  const uint16_t speed_par = VklParID(mcVKL_MPGEN, slot, mcSHIFT_PAR_SPEED_PARID);
  if (set_value_par_id != 0) {
    command<uint16_t>(obj, count, profile == mcSHIFT_PROFILE_VELOCITY ? speed_par : target_par,
                set_value_par_id);
  } else {
    const uint16_t var_target = VklParID(mcVKL_VAR, var_slot, mcSHIFT_VAR_TARGET);
    command<uint16_t>(obj, count, mcPARID_FB_CREATE, var_target);
    command<uint16_t>(obj, count, target_par, var_target);
    if (profile != mcSHIFT_PROFILE_ZONE) {
      command<uint16_t>(obj, count, speed_par, VklParID(mcVKL_VAR, var_slot, mcSHIFT_VAR_SPEED));
    }
  }
  shift_additive_entry(obj, fb_number, slot, count);
}

void shift_send_entries(McObj* obj, uint16_t fb_number, const ShiftSend& s, int32_t* target,
                        uint8_t* block_started, uint8_t* reset, uint16_t* count) {
  if (s.profile == 2 || s.profile == 3) {
    command(obj, count, profile_par(s.slot, mcSHIFT_PAR_MASTER_SPEED), s.master_speed);
  }
  command(obj, count, profile_par(s.slot, mcSHIFT_PAR_MAX_ACC), s.max_acc);
  command(obj, count, profile_par(s.slot, mcSHIFT_PAR_MAX_SPEED), std::fabs(s.max_speed));
  shift_start_entries(obj, fb_number, s, target, block_started, reset, count);
}

void shift_start_entries(McObj* obj, uint16_t fb_number, const ShiftSend& s, int32_t* target,
                         uint8_t* block_started, uint8_t* reset, uint16_t* count) {
  const bool over_master = s.profile == 2 || s.profile == 3 || s.profile == mcSHIFT_PROFILE_ZONE;
  const bool own_target = s.set_value_par_id == 0;
  shift_additive_entry(obj, fb_number, s.slot, count);
  if (s.profile == 3 && (s.start_latch || !own_target)) {
    command(obj, count, profile_par(s.slot, mcSHIFT_PAR_MASTER_DISTANCE), s.master_distance);
  }
  if (own_target && *block_started != 0) {
    if (s.start_latch) {
      *block_started = 2;
      command(obj, count, VklParID(mcVKL_VAR, s.var_slot, mcSHIFT_VAR_TARGET), *target);
    }
    if (s.velocity_latch) {
      *block_started = 2;
      command(obj, count, VklParID(mcVKL_VAR, s.var_slot, mcSHIFT_VAR_SPEED), s.speed);
    }
  }
  if (!s.first_start || *block_started != 0) return;
  *block_started = 1;
  if (s.profile != mcSHIFT_PROFILE_VELOCITY && own_target) {
    const int32_t initial = *reset != 0 ? 0 : s.output;
    *reset = 0;
    command(obj, count, VklParID(mcVKL_VAR, s.var_slot, mcSHIFT_VAR_TARGET), initial);
    *target = initial;
  }
  command(obj, count, profile_par(s.slot, mcSHIFT_PAR_MASTER_PARID),
          over_master ? s.master_par_id : uint16_t{0});
  command(obj, count, profile_par(s.slot, mcSHIFT_PAR_MODE), uint16_t{s.profile});
}

void shift_stop_entries(McObj* obj, const ShiftSend& s, bool remove, int32_t* target,
                        uint16_t* count) {
  command(obj, count, profile_par(s.slot, mcSHIFT_PAR_MODE), uint16_t{0});
  if (s.set_value_par_id != 0) return;
  if (s.profile == mcSHIFT_PROFILE_VELOCITY) {
    command(obj, count, VklParID(mcVKL_VAR, s.var_slot, mcSHIFT_VAR_SPEED), 0.0f);
  } else if (remove) {
    *target = 0;
    command(obj, count, profile_par(s.slot, mcSHIFT_PAR_TARGET), int32_t{0});
    command(obj, count, VklParID(mcVKL_VAR, s.var_slot, mcSHIFT_VAR_TARGET), int32_t{0});
  }
}

}  // namespace mc
