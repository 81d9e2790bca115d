// The encoderless control's transition parameters and their ParIDs.
#include "drive/control/observer.h"

#include <cmath>
#include <limits>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kEps = 1.1920929e-7f;
constexpr float kMax = std::numeric_limits<float>::max();
// The inverse transition zone of a zone of 0.
constexpr float kZoneInvOfZero = 8388608.0f;

ElcTransition& elc() { return glax->obs.elc; }

// The first weight is 1 only while both the level and the zone are 0.
void level_zone_weight(ElcTransition& e) { e.weight[0] = e.level == 0.0f && e.zone == 0.0f ? 1.0f : 0.0f; }

void slfo_para_wr(ParIdWrRec* rec) {
  ElcTransition& e = elc();
  const float v = rec_f32(rec);
  switch (rec->parid) {
    case id::elc_transition_level:
      if (check_range_fl(v, 0.0f, kMax) != 0) return;
      e.level = v;
      level_zone_weight(e);
      return;
    case id::elc_transition_zone:
      if (check_range_fl(v, 0.0f, kMax) != 0) return;
      e.zone = v;
      level_zone_weight(e);
      e.zone_inv = v > kEps ? 1.0f / v : kZoneInvOfZero;
      return;
    case id::elc_transition_time:
      if (check_range_fl(v, 0.0f, 1.0f) != 0) return;
      e.time = v;
      if (v < kEps) {
        e.weight[0] = 0.0f;
        e.weight[1] = 1.0f;
        e.rate = 1.0f;
      } else {
        e.weight[0] = 1.0f;
        e.weight[1] = 0.0f;
        e.rate = 0.5f * tc_cycle_time / v;
      }
      return;
    case id::elc_stall_stop_time: {
      if (check_range_fl(v, 0.0f, kMax) != 0) return;
      const float cycles = tc_cycle_time > 0.0f ? std::floor(v / tc_cycle_time) : 0.0f;
      e.stop_cycles = cycles < 4294967040.0f ? static_cast<uint32_t>(cycles) : 4294967040u;
      e.stop_time = static_cast<float>(e.stop_cycles) * tc_cycle_time;
      e.stop_count = 0;
      return;
    }
    default:
      pmod_write_error_resp(kErrInvalidParId, nullptr);
      return;
  }
}

#define AX(member) offsetof(DrvAxisRecord, obs.elc.member)
const ParIdBinding kBindings[] = {
    {id::elc_transition_level, AX(level), &slfo_para_wr},
    {id::elc_transition_zone, AX(zone), &slfo_para_wr},
    {id::elc_transition_time, AX(time), &slfo_para_wr},
    {id::elc_stall_stop_time, AX(stop_time), &slfo_para_wr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> observer_bindings() { return kBindings; }

void init_slfoc_first() {
  ElcTransition& e = elc();
  e.level = e.zone = e.time = 0.0f;
  e.weight[0] = e.weight[1] = e.rate = 1.0f;
  e.zone_inv = 1.0f;
  e.stop_time = 0.0f;
  e.stop_cycles = e.stop_count = 0;
  glax->obs.slip.slip_factor = 0.0f;
}

}  // namespace drv
