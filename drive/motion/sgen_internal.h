// What the generator's state machine and its ParID handlers share inside
// the motion module.
#pragma once

#include <cstdint>

#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// The generator of the current axis.
inline SgenRecord& gen() { return glax->sgen; }

// Answers `error` to the request being served: 1.
inline uint16_t refuse(uint16_t error) {
  pmod_write_error_resp(error, nullptr);
  return 1;
}

// Converts accelerations to per cycle².
inline float tc2() { return tc_cycle_time * tc_cycle_time; }

// Speeds of at most 2^31 units per cycle, in units/s: a position pair takes
// at most that in one cycle's step.
inline float speed_max() { return 2147483648.0f * inv_tc_cycle_time; }

// Move types whose parameters the overrides and records do not change.
inline bool is_special_move(uint16_t type) {
  return type == kMovePctrlCycPos || type == kMoveHomingSpeed || type == kMoveCamAutomat;
}

// A profile follows a cam automat's output as a cyclic position target,
// extrapolated, from its present speed.
inline void spf_follow_cam_output(SpfProfile& p, const CamPos& out) {
  p.target_speed = 0.0f;
  p.cmd_speed = 0.0f;
  p.target_pos = out.integer;
  p.target_pos_frac = out.fraction;
  p.target_int = &out.integer;
  p.target_frac = &out.fraction;
  p.mode = kSpfModeTarget;
  p.extrapolate = 1;
  p.hold = 2;
  p.prof_speed = p.out_speed;
  p.move_type = kSpfMoveCycPos;
  p.settle = 0;
}

// A movement starts: 'movement active', status 0x800, event start disarmed.
void sgen_set_status_moving(SgenRecord& g);

// Loads a profile's limits from per-cycle move parameters with the speed
// and acceleration override factors.
void load_profile_limits(SpfProfile& p, const SgenMoveParams& m, float vf, float af);
// The jerk filter of a start: with `use_filter` it continues (or restarts
// from the set position when `running` is false or it is off) and settles
// over its window; without, the profile takes over the set position and
// speed unfiltered.
void start_jerk_filter(SpfProfile& p, bool running, bool use_filter);
// A new override factor on a running movement's profile: speed limits and
// commanded speed, or accelerations and decelerations.
void override_profile_speeds(SpfProfile& p, const SgenMoveParams& m, float f);
void override_profile_accelerations(SpfProfile& p, const SgenMoveParams& m, float f);

}  // namespace drv
