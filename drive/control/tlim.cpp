// The torque limiter: four torque limits with their overrides, or four
// ParID sources, into the positive and negative q-current limits once per
// drive cycle, and the limiter's ParIDs.
#include <algorithm>
#include <cstddef>

#include "drive/control/ctrl_state.h"
#include "drive/control/torque.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr uint32_t kOverrideMax = 200;  // %
constexpr uint32_t kOverrideFull = 100;  // %
constexpr float kPercent = 0.01f;
// Leaves room for rounding: a torque equal to max_torque, converted back into a current, must not
// count as above the maximum.
constexpr float kMaxIsqMargin = 1.001f;
// The current scaling factor of the current loop: the simulated drive does
// not scale its currents.
constexpr float kCurrentScale = 1.0f;
// Bits of the mode-2 status (ParID 1481): the last limited set current sat
// exactly at a limit.
constexpr uint32_t kStatusT1Pos = 0x1;
constexpr uint32_t kStatusT1Neg = 0x2;
constexpr uint32_t kStatusT2Pos = 0x4;
constexpr uint32_t kStatusT2Neg = 0x8;

// The order must match the entry indices, since init_tlim_first pairs element i with entry i.
constexpr uint16_t kTorqueParId[kTlimEntries] = {id::tlim_max_acc_torque_pos_dir, id::tlim_max_acc_torque_neg_dir,
                                                 id::tlim_max_dec_torque_pos_dir, id::tlim_max_dec_torque_neg_dir};

TorqueLimiter& tl() { return glax->tlim; }

// The braking share of the speed controller's proportional part (A): the
// actual speed times the gain in use.
float braking_current() { return glax->sctrl.act_speed * glax->sctrl.kp_eff; }

// Both limits from the entries' q currents and the braking share c: at
// standstill the acceleration limits, growing with |c| while the torque
// brakes the motion up to the deceleration limit of that direction, and
// always capped by the opposite direction's deceleration limit.
void set_limits(TorqueLimiter& t, float k) {
  const float c = braking_current();
  const TorqueLimitEntry* e = t.limits;
  // With 10 A for acceleration and 15 A for the opposite deceleration, c = -3 gives 13 A, c = -8
  // is capped at 15 A and a positive c leaves 10 A. Both limits are stored as positive amounts;
  // the sign of the negative direction is applied where they are used.
  t.pos_limit = k * std::min(e[kTlimT1Pos].isq_limit + std::max(-c, 0.0f), e[kTlimT2Neg].isq_limit);
  t.neg_limit = k * std::min(e[kTlimT1Neg].isq_limit + std::max(c, 0.0f), e[kTlimT2Pos].isq_limit);
}

// Adapters to the signature of the cyclic function list; the argument is unused because the
// limiter is found through glax.
void tlim_cycle_1_el(void*) { tlim_cycle_1(); }
void tlim_cycle_2_el(void*) { tlim_cycle_2(); }

// ---- ParID handlers ----

void wr_tlim_mode(ParIdWrRec* rec) {
  const uint32_t v = rec_u16(rec);
  if (check_range_ui4(v, kTlimOff, kTlimSources) != 0) return;
  TorqueLimiter& t = tl();
  // A single list element serves both cycle functions, so it is taken out before it is entered
  // again with another one.
  delete_cycfct_el(&t.cyc_el);
  switch (v) {
    case kTlimOff:
      t.status = 0;
      // No cycle function runs in this mode, so the limits are written once here and stay at the
      // drive's q-current limit.
      t.pos_limit = t.neg_limit = glax->ctrl.q_current_limit;
      break;
    case kTlimFixed:
      t.status = 0;
      enter_cycsysfct_front(&t.cyc_el, &tlim_cycle_1_el, nullptr);
      break;
    default:
      // The status is not cleared here because tlim_cycle_2 rewrites it in each run.
      enter_cycsysfct_front(&t.cyc_el, &tlim_cycle_2_el, nullptr);
      break;
  }
  t.mode = v;
}

// Torque and override are written through separate ParIDs but limit as a product, so this handler
// checks the new torque with the stored override, and the next one does the reverse.
template <unsigned Entry>
void wr_lim_torque(ParIdWrRec* rec) {
  TorqueLimitEntry& e = tl().limits[Entry];
  para_wr_tlim_ovr_trq(&e, e.override_pct, rec_f32(rec));
}

template <unsigned Entry>
void wr_lim_override(ParIdWrRec* rec) {
  TorqueLimitEntry& e = tl().limits[Entry];
  para_wr_tlim_ovr_trq(&e, rec_u8(rec), e.torque);
}

// The group of the four overrides: all four pass on copies, or none changes.
void wr_lim_t_ovr_grp(ParIdWrRec* rec) {
  TorqueLimiter& t = tl();
  TorqueLimitEntry copies[kTlimEntries];
  std::copy(std::begin(t.limits), std::end(t.limits), std::begin(copies));
  for (unsigned i = 0; i < kTlimEntries; ++i)
    if (para_wr_tlim_ovr_trq(&copies[i], rec_u8(rec, i), copies[i].torque) != 0) return;
  std::copy(std::begin(copies), std::end(copies), std::begin(t.limits));
}

void wr_tlim_isq_add_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const float* src = nullptr;
  // The pointer is looked up once at the write, which spares the cyclic code a search. A failed
  // lookup keeps the former source.
  if (get_r4_ptr_rd(&src, parid) != 0) return;
  tl().add_src = src;
  tl().add_parid = parid;
}

template <unsigned Entry>
void wr_lim_parid(ParIdWrRec* rec) {
  const uint16_t parid = rec_u16(rec);
  const float* src = nullptr;
  if (get_r4_ptr_rd(&src, parid) != 0) return;
  tl().src_ptr[Entry] = src;
  tl().src_parid[Entry] = parid;
}

#define AX(member) offsetof(DrvAxisRecord, tlim.member)
const ParIdBinding kBindings[] = {
    {id::tlim_mode, AX(mode), &wr_tlim_mode},
    {id::tlim_status, AX(status), nullptr},
    {id::tlim_output_current, AX(out_current), nullptr},
    {id::tlim_pos_current_limit, AX(pos_limit), nullptr},
    {id::tlim_neg_current_limit, AX(neg_limit), nullptr},
    {id::tlim_max_acc_torque_pos_dir, AX(limits[kTlimT1Pos].torque), &wr_lim_torque<kTlimT1Pos>},
    {id::tlim_max_acc_torque_neg_dir, AX(limits[kTlimT1Neg].torque), &wr_lim_torque<kTlimT1Neg>},
    {id::tlim_max_dec_torque_pos_dir, AX(limits[kTlimT2Pos].torque), &wr_lim_torque<kTlimT2Pos>},
    {id::tlim_max_dec_torque_neg_dir, AX(limits[kTlimT2Neg].torque), &wr_lim_torque<kTlimT2Neg>},
    {id::tlim_override_t1_pos, AX(limits[kTlimT1Pos].override_pct), &wr_lim_override<kTlimT1Pos>},
    {id::tlim_override_t1_neg, AX(limits[kTlimT1Neg].override_pct), &wr_lim_override<kTlimT1Neg>},
    {id::tlim_override_t2_pos, AX(limits[kTlimT2Pos].override_pct), &wr_lim_override<kTlimT2Pos>},
    {id::tlim_override_t2_neg, AX(limits[kTlimT2Neg].override_pct), &wr_lim_override<kTlimT2Neg>},
    {id::tlim_override, 0, &wr_lim_t_ovr_grp},
    {id::tlim_parid_additive_output_current, AX(add_parid), &wr_tlim_isq_add_parid},
    {id::tlim_parid_lim_t1_pos, AX(src_parid[kTlimT1Pos]), &wr_lim_parid<kTlimT1Pos>},
    {id::tlim_parid_lim_t1_neg, AX(src_parid[kTlimT1Neg]), &wr_lim_parid<kTlimT1Neg>},
    {id::tlim_parid_lim_t2_pos, AX(src_parid[kTlimT2Pos]), &wr_lim_parid<kTlimT2Pos>},
    {id::tlim_parid_lim_t2_neg, AX(src_parid[kTlimT2Neg]), &wr_lim_parid<kTlimT2Neg>},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> tlim_bindings() { return kBindings; }

// Gives the source pointers valid targets before a cycle can read them: each entry points to its
// own torque, and the additive current to a constant zero. Starts in the mode with fixed limits.
void init_tlim_first() {
  TorqueLimiter& t = tl();
  for (unsigned i = 0; i < kTlimEntries; ++i) {
    t.src_ptr[i] = &t.limits[i].torque;
    t.src_parid[i] = kTorqueParId[i];
  }
  t.add_src = &dummy_r4_zero;
  t.add_parid = 0;
  t.mode = kTlimFixed;
  enter_cycsysfct_front(&t.cyc_el, &tlim_cycle_1_el, nullptr);
}

// Sets the four entries to the largest permitted torque at 100 % override. It needs max_current
// and the motor's peak torque to be set, and replaces torques written earlier.
void ctrl_init_tlim() {
  TorqueLimiter& t = tl();
  const float ipk = glax->ctrl.max_current;
  t.max_isq = kMaxIsqMargin * ipk;
  t.max_torque = tctrans_trq(ipk);
  TorqueLimitEntry& e = t.limits[kTlimT1Pos];
  e.override_pct = kOverrideFull;
  e.torque = std::min(t.max_torque, parid_row_f32(id::motor_peak_torque));
  e.eff_torque = e.torque * static_cast<float>(kOverrideFull) * kPercent;
  e.isq_limit = tctrans_isq(e.eff_torque);
  for (unsigned i = 1; i < kTlimEntries; ++i) t.limits[i] = e;
}

// Checks a torque with its override and stores the result in the given entry; returns 0 on success
// and 1 after an error response. Nothing in the entry changes before the last check has passed.
// With a torque of 10, an override of 150 % and a peak of 12, the effective 15 is refused and the
// peak is reported as the bound.
uint16_t para_wr_tlim_ovr_trq(TorqueLimitEntry* entry, uint32_t override_pct, float torque) {
  TorqueLimiter& t = tl();
  if (!valid_float(torque)) {
    pmod_write_error_resp(kErrInvalidFloat, nullptr);
    return 1;
  }
  const float eff = static_cast<float>(override_pct) * torque * kPercent;
  float isq = tctrans_isq(eff);
  if (override_pct > kOverrideMax) {
    pmod_write_error_resp(kErrAboveMaxU, &kOverrideMax);
    return 1;
  }
  if (eff < 0.0f) {
    const uint32_t zero = 0;
    pmod_write_error_resp(kErrBelowMinFl, &zero);
    return 1;
  }
  const float peak = parid_row_f32(id::motor_peak_torque);
  if (eff > peak) {
    pmod_write_error_resp(kErrTorqueAbovePeak, &peak);
    return 1;
  }
  // A torque that the motor allows but the drive cannot supply is accepted: the current is capped
  // and a warning is entered, while torque and eff_torque keep the requested values.
  if (isq > t.max_isq) {
    isq = glax->ctrl.max_current;
    pmod_write_error_fifo(kWarnTlimAboveMax, &t.max_torque);
  }
  entry->override_pct = override_pct;
  entry->torque = torque;
  entry->eff_torque = eff;
  entry->isq_limit = isq;
  return 0;
}

void tlim_cycle_1() {
  TorqueLimiter& t = tl();
  set_limits(t, kCurrentScale);
}

// The status has to be formed before the limits are refreshed, since out_current is compared for
// exact equality with the limits of the previous run. The sources are then read anew, so a changed
// torque takes effect in this cycle.
void tlim_cycle_2() {
  TorqueLimiter& t = tl();
  const TorqueLimitEntry* e = t.limits;
  const float out = t.out_current;
  uint32_t status = 0;
  if (out == e[kTlimT1Pos].isq_limit) status |= kStatusT1Pos;
  if (out == -e[kTlimT1Neg].isq_limit) status |= kStatusT1Neg;
  if (out == -e[kTlimT2Pos].isq_limit) status |= kStatusT2Pos;
  if (out == e[kTlimT2Neg].isq_limit) status |= kStatusT2Neg;
  t.status = status;
  for (unsigned i = 0; i < kTlimEntries; ++i) t.limits[i].isq_limit = kCurrentScale * tctrans_isq(*t.src_ptr[i]);
  // The factor is 1 because the entries were already scaled in the line above; passing
  // kCurrentScale again would apply it twice.
  set_limits(t, 1.0f);
}

// Reads the source at the moment of the call, so init_tlim_first must have run; until a ParID is
// bound the result is the constant zero.
float tlim_add_current() { return *tl().add_src; }

}  // namespace drv
