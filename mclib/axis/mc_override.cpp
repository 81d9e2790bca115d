// The override (see mc_override.h).
#include "mc_override.h"

#include <cmath>

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

uint16_t override_word(float factor) {
  const double w = static_cast<double>(factor) * 10000.0 + 0.5;
  if (std::isnan(w) || w <= 0.0) return 0;
  if (w >= 65535.0) return UINT16_MAX;
  return static_cast<uint16_t>(w);
}

void SetOverride(MOVIQAXIS_typ* axis, float vel_factor, float acc_factor) {
  if (axis == nullptr) return;
  // Two separate word stores: the manager compares all four bytes with the
  // override it sent last, so a change may reach the drive in two steps.
  axis->override_a = override_word(vel_factor);  // velocity
  axis->override_b = override_word(acc_factor);  // acceleration
  if (McObj* obj = mc_obj_of(axis); obj != nullptr) {
    obj->velocity_override = vel_factor * 10000.0f;
  }
}

namespace {

// The factors as the block accepts them; a NaN fails the inclusion test.
bool factors_valid(float vel, float acc) {
  const auto v = static_cast<double>(vel);
  const auto a = static_cast<double>(acc);
  return v >= mcOVR_VEL_MIN && v <= mcOVR_MAX && a >= mcOVR_ACC_MIN && a <= mcOVR_MAX;
}

uint16_t start(McBlockFrame& f, void* instance) {
  auto* p = static_cast<MC_SetOverride_typ*>(instance);
  p->Busy = 1;
  const uint16_t done = initDone(p->latched);
  if (done == 0) return 0;  // the axis start-up still runs: Busy alone, nothing traced
  if (done >= mcERR_FB_FIRST) {
    // The start-up failed: the block shows its number without a trace.
    p->error = 1;
    p->error_id = done;
    p->Busy = 0;
    p->state = mcOVR_ERROR;
    return 0;
  }
  p->state = mcOVR_ENABLED;
  f.event = McTraceFbExecuted;
  return 0;
}

McStep enabled(McBlockFrame& f, MC_SetOverride_typ* p) {
  if (p->Enable == 0) return block_disable(f);
  if (p->Axis != p->latched) return block_fail(f, mcERR_AXIS_CHANGED);
  if (!factors_valid(p->VelFactor, p->AccFactor)) return block_fail(f, mcERR_INVALID_INPUT);
  McObj* obj = mc_obj_of(p->latched);
  if (obj->PLCopenAxisState == mcSTATE_CYCLIC_NO_OVERRIDE) {
    SetOverride(p->latched, 1.0f, 1.0f);
    p->applied_vel = 1.0f;
    p->applied_acc = 1.0f;
  } else {
    SetOverride(p->latched, p->VelFactor, p->AccFactor);
    p->applied_vel = p->VelFactor;
    p->applied_acc = p->AccFactor;
  }
  obj->override_vel = p->VelFactor;
  obj->override_acc = p->AccFactor;
  p->Busy = 1;
  p->Enabled = 1;
  return McStep::kWait;
}

McStep step(McBlockFrame& f, void* instance) {
  auto* p = static_cast<MC_SetOverride_typ*>(instance);
  if (mc_obj_of(p->latched) == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  if (p->state == mcOVR_ENABLED) return enabled(f, p);
  // A state this block never sets: start again from idle.
  p->state = mcOVR_IDLE;
  return McStep::kWait;
}

constexpr McBlockOps kOps{start, step};

}  // namespace

}  // namespace mc

extern "C" void MC_SetOverride(MC_SetOverride_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // The network is checked before the state loop, with Enabled as the
  // active output; a lost network is traced as the block's error.
  const uint8_t before = p->state;
  const bool lost = checkNWStatus(p->latched, p->latched, &p->Busy, &p->error, &p->error_id,
                                  &p->state, &p->Enabled) == 0 &&
                    before != mcOVR_ERROR;
  // The block works on the level of Enable in its idle state.
  uint8_t prev_enable = 0;
  uint8_t edge = 0;
  McBlockFrame f;
  bind_block_fields(f, p);
  f.fb_number = mcFB_SET_OVERRIDE;
  f.kind = mcFRAME_ENABLE;
  f.net_check = mcNET_CHECK_BY_BLOCK;
  f.trigger = p->Enable;
  f.prev_trigger = &prev_enable;
  f.edge_latch = &edge;
  f.done = &p->Enabled;
  run_block_frame(f, kOps, p);
  if (lost) {
    writeNetTraceInfo(McTraceFbError | (uint32_t{mcFB_SET_OVERRIDE} << 16), p->latched,
                      p->error_id);
  }
}
