// The controller block (see ctrl_block.h).
#include "drive/runtime/fb/ctrl_block.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "drive/runtime/drv_math.h"
#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "parid/catalogue.h"

namespace drv {

namespace {

// The last output is parameter 23 + 15 = 38, so the block has 39 parameter words, counted from 0.
inline constexpr unsigned kCtrlParameters = 39;

enum CtrlPar : unsigned {
  kCtMode = 0,
  kCtIndex = 1,
  kCtValueI4 = 2,
  kCtValueR4 = 3,
  kCtInParId = 4,
  kCtControl = 5,
  kCtInR4 = 6,   // ..13
  kCtInI2 = 14,  // ..21
  kCtStatus = 22,
  kCtOut = 23,  // ..38
};

// ctrl_wr_mode accepts only 1 and 2, so kCtOff cannot be written back once a mode has been chosen.
enum CtrlMode : uint32_t { kCtOff = 0, kCtPq2 = 1, kCtProtect = 2 };

constexpr unsigned kInputs = 8;
constexpr unsigned kOutputs = 16;
constexpr unsigned kIntList = 3;
// 12 common entries and 10 sets of 13 values: 12 + 10 * 13 = 142. A change of kSets, kSetSize or
// kSetBase must be carried over here.
constexpr unsigned kRealList = 142;
constexpr unsigned kParIdList = 10;
constexpr unsigned kSets = 10;
constexpr unsigned kSetSize = 13;
constexpr unsigned kSetBase = 12;
constexpr float kR4Max = std::numeric_limits<float>::max();
constexpr float kTiny = 1.1754944e-38f;
constexpr float kEps = 1.1920929e-7f;
// Large enough to never limit, yet 60 times this value is still a finite float in the limit
// calculations of the cycle.
constexpr float kNoHeadroom = 1e30f;  // speed headroom without a speed controller gain

// Control word bits.
constexpr uint32_t kCwOn = 0x1;
constexpr uint32_t kCwPressure = 0x2;
constexpr uint32_t kCwNegative = 0x4;
constexpr uint32_t kCwZero = 0x8;
constexpr uint32_t kCwMaster = 0x10;
constexpr uint32_t kCwArmed = 0x20;
constexpr uint32_t kCwSwitchNow = 0x40;
constexpr unsigned kCwSetShift = 12;

// Status word bits.
constexpr uint32_t kStOn = 0x1;
constexpr uint32_t kStPressureLimits = 0x2;
constexpr uint32_t kStMinPressure = 0x4;
constexpr uint32_t kStNotch = 0x8;
constexpr uint32_t kStByPressure = 0x10;
constexpr uint32_t kStByPosition = 0x20;
constexpr uint32_t kStByTrigger = 0x40;

// cont_type bits.
constexpr uint32_t kCtMinOff = 0x1;
constexpr uint32_t kCtSwoPressure = 0x2;
constexpr uint32_t kCtSwoPosition = 0x4;
constexpr uint32_t kCtSwoTrigger = 0x8;
constexpr uint32_t kCtDownwards = 0x10;
constexpr uint32_t kCtPactR4 = 0x20;
// This bit wins over kCtPactR4 in the cycle; kCtPactI16 matters only when neither of the two is
// set.
constexpr uint32_t kCtPactInput = 0x40;
constexpr uint32_t kCtPactI16 = 0x80;

// PQ2 lists.
enum Pq2Int : unsigned { kContType = 0, kExtProtMode = 1, kPSet2 = 2 };
enum Pq2Real : unsigned {
  kScal = 0,
  kOffs = 1,
  kTp1 = 2,
  kSlaveGear = 3,
  kPminSet = 4,
  kNlc = 5,
  kNmax = 6,
  kDnDown = 7,
  kDnUp = 8,
  kPactTh = 9,
  kExtTh = 10,
  kTSwitchOver = 11,
};
enum Pq2SetEntry : unsigned {
  kKp = 0,
  kTi = 1,
  kTd = 2,
  kT1 = 3,
  kKpMpc = 4,
  kTiMpc = 5,
  kTdMpc = 6,
  kT1Mpc = 7,
  kWNum = 8,
  kDNum = 9,
  kWDen = 10,
  kDDen = 11,
  kNRev = 12,
};
enum Pq2ParId : unsigned {
  kPactParId = 0,
  kExtNmaxParId = 1,
  kExtTriggerParId = 2,
  kTriggerParId = 3,
  kKpSwoParId = 4,
  kTnSwoParId = 5,
  kTvSwoParId = 6,
  kT1SwoParId = 7,
  kPactR4ParId = 8,
  kMasterParId = 9,
};

// PROTECT list.
enum ProtectReal : unsigned {
  kScLoad0 = 0,  // ..6: the scales of the seven loads
  kNomSpeed = 7,
  kMaxSpeed = 8,
  kBorderSpeed = 9,
  kNomTorque = 10,
  kMaxTorque = 11,
  kBorderTorque = 12,
  kNomTorqueJunc = 13,
  kBorderTorqueJunc = 14,
  kTempAmbient = 15,
};
constexpr unsigned kProtectReal = 16;
constexpr unsigned kProtectParIds = 7;
constexpr unsigned kJunction = 6;

// The PID values of one parameter set as the controller uses them.
struct PidValues {
  float kp;
  float tc_ti;     // TC / ti, 0 without integral action
  // Kept ready so that clc_pset_DT1PI_PQ2 can solve the controller for its pressure set without a
  // division.
  float inv_gain;  // 1 / (kp (1 + TC / ti))
  float td_tc;     // td / TC
  float a1, b1;    // derivative filter
};

struct Biquad {
  float b0, b1, b2, a1, a2;
};

struct Line {
  float k, o;  // limit = o + k L
};

struct CtrlBlock {
  // Raw 32-bit words, integer or R4 depending on the parameter; the R4 ones go through par_f32 and
  // put_f32, which keep the bits instead of converting the number.
  uint32_t par[kCtrlParameters];
  CycFctEl el;
  // Each pointer starts at the constant zero, so the cyclic functions read through it without a
  // null check.
  const float* in_r4[kParIdList];  // by input-ParID list index
  I4Source in_i4[kParIdList];
  IntFloSource master;
  uint32_t ilist[kIntList];
  float rlist[kRealList];
  // PQ2: derived values.
  float ps2;          // second pressure set, scaled
  float pa, pb;       // actual-pressure filter
  float inv_t_swo;    // 1 / t_switch_over
  uint32_t n_swo;     // ramp cycles
  PidValues set;      // of the active set
  PidValues eff;      // in effect (the set's or the switch-over values)
  float tc_ti_mpc, td_tc_mpc, a1m, b1m;
  Biquad notch;
  // PQ2: state.
  float pf, pf_prev, pf_prev_pc;  // filtered pressure; last cycle's; last cycle's with pressure control on
  int32_t x_prev;                 // external position of the last cycle
  float d, i_part, dm, im;
  float z1, z2;
  float pse;
  float slope;
  uint32_t ramping;
  uint32_t ramp_count;
  uint32_t flags;      // kStByPressure / kStByPosition / kStByTrigger
  uint32_t switched;   // the switched-over state remembered while idle
  uint32_t swo_values; // the PID values in effect come from the switch-over ParIDs
  // PROTECT.
  Line speed, torque, junc;
  // Bound at mode 1: current limits, speed controller output and gain.
  const float* lim_pos;
  const float* lim_neg;
  const float* iq;
  const float* kv;
};
static_assert(offsetof(CtrlBlock, el) == 4 * kCtrlParameters);
static_assert(sizeof(CtrlBlock) <= 0x7FF);

CtrlBlock* ct_of(ParIdWrRec* rec) { return static_cast<CtrlBlock*>(rec->fb_instance); }
float par_f32(const CtrlBlock* b, unsigned p) { return std::bit_cast<float>(b->par[p]); }
void put_f32(CtrlBlock* b, unsigned p, float v) { b->par[p] = std::bit_cast<uint32_t>(v); }
float out(const CtrlBlock* b, unsigned k) { return par_f32(b, kCtOut + k); }
void put_out(CtrlBlock* b, unsigned k, float v) { put_f32(b, kCtOut + k, v); }
uint32_t control(const CtrlBlock* b) { return b->par[kCtControl]; }
unsigned active_set(const CtrlBlock* b) { return (control(b) >> kCwSetShift) & 0xF; }
float set_value(const CtrlBlock* b, unsigned s, unsigned k) { return b->rlist[kSetBase + kSetSize * s + k]; }
// The entered cyclic function is itself the run state; no separate flag has to be kept in step
// with it.
bool running(const CtrlBlock* b) { return b->el.function != &dummy_fct; }

// The information of 67 (the mode's ParID) and 70 (the index's ParID).
uint32_t info_of(const ParIdWrRec* rec, unsigned p) {
  return static_cast<uint32_t>(parid::FctBlkParId(kFbTypeCtrl, p, 0)) + (rec->parid & 7u);
}
void error_with(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

// A reciprocal; 0 for a denominator below the smallest normal float.
float recip(float num, float den) { return den < kTiny ? 0.0f : num / den; }

// First-order filter coefficients of time t: a = TC / t, b = 1 - a, or no
// filtering for t <= TC.
void filter_coeffs(float t, float* a, float* b) {
  // A time of 0 also ends here, so the division below is not reached with it. Example for the
  // other branch: t = 4 TC gives a = 0.25 and b = 0.75.
  if (t <= tc_cycle_time) {
    *a = 1.0f;
    *b = 0.0f;
  } else {
    *a = tc_cycle_time / t;
    *b = 1.0f - *a;
  }
}

// ti = 0 gives tc_ti = 0 and so no integral action; kp = 0 gives inv_gain = 0 instead of an
// infinite value.
PidValues pid_values(float kp, float ti, float td, float t1) {
  PidValues v{};
  v.kp = kp;
  v.tc_ti = recip(tc_cycle_time, ti);
  v.inv_gain = recip(1.0f, kp * (1.0f + v.tc_ti));
  v.td_tc = td * inv_tc_cycle_time;
  filter_coeffs(t1, &v.a1, &v.b1);
  return v;
}

// The notch filter by the bilinear transform, unity gain at zero frequency.
Biquad calc_coeffs_biquad(float wn, float dn, float wd, float dd) {
  // Without both frequencies the filter is the identity, which also avoids dividing by wn * wn
  // below.
  if (!(wn > 0.0f) || !(wd > 0.0f)) return {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const float t = tc_cycle_time;
  const float g = t * t * wd * wd;
  const float k = 4.0f * t * dd * wd;
  const float h = g + k + 4.0f;
  const float m = t * t * wn * wn;
  const float e = 4.0f * t * dn * wn;
  const float a = wn * wn * h;
  const float w2 = wd * wd;
  // The three b coefficients add up to 4 g / h, and so does 1 + a1 + a2; this equality is what
  // keeps a constant speed unchanged by the filter.
  return {(m + e + 4.0f) * w2 / a, 2.0f * (m - 4.0f) * w2 / a, (m - e + 4.0f) * w2 / a, 2.0f * (g - 4.0f) / h,
          (g - k + 4.0f) / h};
}

void derive_notch(CtrlBlock* b, unsigned s) {
  b->notch = calc_coeffs_biquad(set_value(b, s, kWNum), set_value(b, s, kDNum), set_value(b, s, kWDen),
                                set_value(b, s, kDDen));
  // The cycle skips a notch that is off, so states left from earlier would otherwise enter the
  // speed when the filter is switched on again.
  if (!(set_value(b, s, kWNum) > 0.0f) || !(set_value(b, s, kWDen) > 0.0f)) b->z1 = b->z2 = 0.0f;
}

// Every derived value of set s.
void derive_set(CtrlBlock* b, unsigned s) {
  b->set = pid_values(set_value(b, s, kKp), set_value(b, s, kTi), set_value(b, s, kTd), set_value(b, s, kT1));
  // While the switch-over values are in effect only b->set is renewed; the cycle copies it to
  // b->eff on the way back.
  if (b->swo_values == 0) b->eff = b->set;
  b->tc_ti_mpc = recip(tc_cycle_time, set_value(b, s, kTiMpc));
  b->td_tc_mpc = set_value(b, s, kTdMpc) * inv_tc_cycle_time;
  filter_coeffs(set_value(b, s, kT1Mpc), &b->a1m, &b->b1m);
  derive_notch(b, s);
}

// Same scaling as the pressure inputs. It depends on three list entries and is called after a
// write to each, so their order does not matter. Example: raw 500, offset 100, scale 0.5 give 200.
void derive_ps2(CtrlBlock* b) {
  b->ps2 = (static_cast<float>(static_cast<int32_t>(b->ilist[kPSet2])) - b->rlist[kOffs]) * b->rlist[kScal];
}

// Runs when mode 1 is chosen. List writes are refused before that, so filter times written later
// replace the unfiltered defaults set here (a = 1, b = 0).
void reset_switch_over(CtrlBlock* b) {
  b->ramping = 0;
  b->ramp_count = 0;
  b->flags = 0;
  b->switched = 0;
  b->swo_values = 0;
  b->pa = 1.0f;
  b->pb = 0.0f;
  b->set.a1 = b->eff.a1 = 1.0f;
  b->set.b1 = b->eff.b1 = 0.0f;
}

// ---- PQ2 ----

// The speed headroom of the speed controller up to its current limits, as
// speed (1/s) up (h+) and down (h-).
void headroom(const CtrlBlock* b, float* up, float* down) {
  const float kv = *b->kv;
  if (std::fabs(kv) < kTiny) {
    *up = kNoHeadroom;
    *down = -kNoHeadroom;
    return;
  }
  // lim_neg is used as a magnitude. Example with ip = 10, in = 8, iq = 4, kv = 2: up = 3 and down
  // = -6. With kCwNegative the drive turns the other way, the limits swap roles, and the result is
  // up = 6 and down = -3.
  const float ip = *b->lim_pos, in = *b->lim_neg, iq = *b->iq;
  if ((control(b) & kCwNegative) != 0) {
    *up = (in + iq) / kv;
    *down = (iq - ip) / kv;
  } else {
    *up = (ip - iq) / kv;
    *down = (-in - iq) / kv;
  }
}

// The largest speed change of one cycle, in 1/min, from a ramp in 1/s per second: 10 with a cycle
// of 0.001 s gives 0.6. The callers take a step of 0 as no ramp.
float step_of(const CtrlBlock* b, unsigned k) { return b->rlist[k] * tc_cycle_time * 60.0f; }

// The pressure set at which the controller gives its last speed: the
// switch-over starts from there.
float clc_pset_DT1PI_PQ2(const CtrlBlock* b) {
  // Solves out0 = i_part + kp (1 + TC / ti) e for the error e, then adds pf and d back. Example:
  // out0 = 50, i_part = 30, kp = 4, TC / ti = 0.25 give e = 20 * 0.2 = 4. It uses b->eff, so new
  // PID values must be in place before the call.
  return b->d + b->pf + (out(b, 0) - b->i_part) * b->eff.inv_gain;
}

// The speed n passes from the base through the pressure controller, the minimum-pressure
// controller, the notch and the ramps into output 0. Output 0 is also the memory of the last
// speed: it is read at the start and written at the end, and the limits in between depend on that
// order.
void pqcont2_cycl_fct(void* argument) {
  auto* b = static_cast<CtrlBlock*>(argument);
  const uint32_t cw = control(b);
  const uint32_t ct = b->ilist[kContType];
  // pq2_wr_control refuses set numbers from 10 up before it starts this function, so s stays
  // inside the real list.
  const unsigned s = active_set(b);
  const float scal = b->rlist[kScal], offs = b->rlist[kOffs];
  // 1. The actual pressure, filtered.
  float p = 0.0f;
  if ((ct & kCtPactInput) != 0) {
    p = (static_cast<float>(static_cast<int32_t>(b->par[kCtInI2 + 1])) - offs) * scal;
  } else if ((ct & kCtPactR4) != 0) {
    p = *b->in_r4[kPactR4ParId];
  } else {
    int32_t raw = b->in_i4[kPactParId].value();
    // Takes the low 16 bits as a signed number: 65535 becomes -1.
    if ((ct & kCtPactI16) != 0) raw = static_cast<int16_t>(raw);
    p = (static_cast<float>(raw) - offs) * scal;
  }
  // Done before the exit for kCwZero, so the filter keeps following the pressure while the outputs
  // are forced to 0.
  b->pf = b->pb * b->pf + b->pa * p;
  put_out(b, 4, b->pf);
  // 2. The pressure set.
  const float ps = (static_cast<float>(static_cast<int32_t>(b->par[kCtInI2])) - offs) * scal;
  // 3. Outputs forced to 0.
  if ((cw & kCwZero) != 0) {
    // Output 0 is the last speed as well, so the speed ramps start from 0 once the bit is taken
    // away.
    for (unsigned k = 0; k < 4; ++k) put_out(b, k, 0.0f);
    put_out(b, 8, ps);
    return;
  }
  const float out0 = out(b, 0);
  const float ext_nmax = *b->in_r4[kExtNmaxParId];
  const bool ext_prot = (b->ilist[kExtProtMode] & 1u) != 0;
  const float nrev = set_value(b, s, kNRev);
  const float nff = par_f32(b, kCtInR4 + 1);
  const float up_step = step_of(b, kDnUp), down_step = step_of(b, kDnDown);
  // 4. The speed base.
  float nb = par_f32(b, kCtInR4);
  if ((cw & kCwMaster) != 0)
    nb = (static_cast<float>(b->master.integer.value()) + *b->master.fraction) * b->rlist[kSlaveGear];
  // nrev is 0 or negative by the range check on its entry, so it bounds the reverse speed: a base
  // of -50 with nrev = -10 becomes -10. The external maximum comes after it and can lower the base
  // further.
  nb = std::fmax(nb, nrev);
  if (ext_prot) nb = std::fmin(nb, ext_nmax);
  float hup = 0.0f, hdown = 0.0f;
  headroom(b, &hup, &hdown);
  const int32_t x = b->in_i4[kExtTriggerParId].value();
  float n = nb;
  if ((cw & kCwPressure) == 0) {
    // 5. The speed passes through.
    put_out(b, 2, 0.0f);
    put_out(b, 3, 0.0f);
    b->par[kCtStatus] &= ~kStPressureLimits;
  } else {
    // 6.1 The derivative part.
    b->d = b->eff.a1 * b->eff.td_tc * (b->pf - b->pf_prev) + b->eff.b1 * b->d;
    // The derivative comes from the pressure, not from the error, so a step of the pressure set
    // does not kick the speed through this part.
    put_out(b, 3, b->d);
    // 6.2 The position crossing.
    const auto th = static_cast<int32_t>(std::trunc(b->rlist[kExtTh]));
    // The threshold itself belongs to the lower side, so each crossing counts once. With th = 100,
    // going from 99 to 100 is no upward event but 100 to 101 is; going down, 101 to 100 already
    // counts.
    const bool upward = b->x_prev <= th && th < x;
    const bool downward = x <= th && th < b->x_prev;
    const bool pos_event = (ct & kCtSwoPosition) != 0 && ((ct & kCtDownwards) == 0 ? upward : downward);
    // 6.3 The switch flags, kept while the switch-over is armed.
    if ((cw & kCwArmed) == 0) {
      b->flags = 0;
    } else if (b->flags == 0) {
      // Only the first cause is kept: pressure is tested before position, position before the
      // trigger. The flag then holds until the switch-over is disarmed.
      const float th_p = b->rlist[kPactTh];
      if ((ct & kCtSwoPressure) != 0 && b->pf > th_p && b->pf_prev_pc <= th_p) {
        b->flags = kStByPressure;
      } else if (pos_event) {
        b->flags = kStByPosition;
      } else if ((ct & kCtSwoTrigger) != 0 && b->in_i4[kTriggerParId].value() != 0) {
        b->flags = kStByTrigger;
      }
    }
    b->par[kCtStatus] = (b->par[kCtStatus] & ~(kStByPressure | kStByPosition | kStByTrigger)) | b->flags;
    // kCwSwitchNow acts only together with kCwArmed and sets no flag, so the status word names no
    // cause for it.
    const bool switched = b->flags != 0 || (cw & (kCwArmed | kCwSwitchNow)) == (kCwArmed | kCwSwitchNow);
    // The binding of the proportional gain alone decides whether all four switch-over values are
    // used.
    const bool swo_bound = b->in_r4[kKpSwoParId] != &dummy_r4_zero;
    // 6.4 Back from the switch-over: the set's values again.
    if (!switched && b->switched != 0 && swo_bound) {
      // Writes to the active set went on updating b->set meanwhile, so its newest values come into
      // effect.
      b->eff = b->set;
      b->swo_values = 0;
    }
    // 6.5 The pressure set and its ramp to the second set value.
    if (b->ramping == 0) {
      // Outside a ramp the input pressure set applies, also from the cycle after a ramp has ended.
      b->pse = ps;
      if (switched && b->switched == 0) {
        if (swo_bound) {
          // Must come before clc_pset_DT1PI_PQ2 below: the start pressure has to fit the new
          // gains, or the speed would jump at the switch-over.
          b->eff = pid_values(*b->in_r4[kKpSwoParId], *b->in_r4[kTnSwoParId], *b->in_r4[kTvSwoParId],
                              *b->in_r4[kT1SwoParId]);
          b->swo_values = 1;
        }
        put_out(b, 6, b->pf);
        put_out(b, 7, static_cast<float>(x));
        b->pse = clc_pset_DT1PI_PQ2(b);
        // Pressure per second: from 80 to 50 in 0.5 s gives -60.
        b->slope = (b->ps2 - b->pse) * b->inv_t_swo;
        float dt = 0.0f;
        const float dp = b->pf - b->pf_prev_pc;
        if (b->flags == kStByPressure && std::fabs(dp) > kTiny) {
          // The time since the crossing inside this cycle, by linear interpolation. Example: 90 in
          // the last cycle, 110 now and a threshold of 95 give 15 / 20 = 0.75 cycles. For a
          // trigger or kCwSwitchNow dt stays 0.
          dt = (b->pf - b->rlist[kPactTh]) * tc_cycle_time / dp;
        } else if (b->flags == kStByPosition && x != b->x_prev) {
          // The same interpolation on positions; the wrapping subtraction keeps the differences
          // right when the position counter overflows.
          dt = static_cast<float>(i32_wrap_sub(x, th)) * tc_cycle_time /
               static_cast<float>(i32_wrap_sub(x, b->x_prev));
        }
        put_out(b, 5, dt);
        // Moves the start along the ramp by the time already gone since the crossing.
        b->pse += b->slope * dt;
        b->ramping = 1;
        b->ramp_count = 0;
      }
      if (b->ramping == 0) b->switched = switched ? 1u : 0u;
      else b->switched = 1;
    } else if (++b->ramp_count < b->n_swo) {
      b->pse += b->slope * tc_cycle_time;
    } else {
      // Set directly, so neither rounding nor the dt correction leaves a remainder. With n_swo =
      // 4, three cycles add a step and the fourth one ends here.
      b->pse = b->ps2;
      b->ramping = 0;
    }
    put_out(b, 8, b->pse);
    // 6.6 The PID.
    const float e = b->pse - b->pf - b->d;
    const float pp = b->eff.kp * e;
    // Only a proposal; it becomes the stored integral part after the clamp below.
    float ip = b->i_part + b->eff.kp * b->eff.tc_ti * e;
    const float nl = b->pse * b->rlist[kNlc];
    // 6.7 Anti-windup within the speed and current limits.
    const float nlim = up_step > 0.0f ? std::fmin(nb, out0 + up_step) : nb;
    // The first term is the integral part that just brings the speed to nlim: 100 - 70 - 5 - 5 =
    // 20 for pp = 70, nl = 5 and nff = 5. The second follows from the current headroom, converted
    // from 1/s to 1/min. With upper never below 0 and lower never above it, the window always
    // contains 0.
    const float upper = std::fmax(0.0f, std::fmin(nlim - pp - nl - nff, out0 + 60.0f * hup - pp));
    const float lower = std::fmin(0.0f, std::fmax(-nl - nff, out0 + 60.0f * hdown - pp));
    ip = std::fmin(std::fmax(ip, lower), upper);
    b->i_part = ip;
    put_out(b, 2, ip);
    // 6.8 The speed, limited by the base.
    n = pp + ip + nl + nff;
    // The bit tells that the pressure controller, not the speed base, sets the speed.
    if (n < nb) b->par[kCtStatus] |= kStPressureLimits;
    else b->par[kCtStatus] &= ~kStPressureLimits;
    n = std::fmax(std::fmin(n, nb), nrev);
    // Updated only under pressure control, so a rise over the threshold while it was off still
    // counts as a crossing in the first cycle with it on.
    b->pf_prev_pc = b->pf;
  }
  // 7. The minimum-pressure controller.
  if ((ct & kCtMinOff) == 0) {
    // This controller also works with kCwPressure off, on top of the speed base passed through.
    b->dm = b->a1m * b->td_tc_mpc * (b->pf - b->pf_prev) + b->b1m * b->dm;
    const float em = b->rlist[kPminSet] - b->pf - b->dm;
    const float kpm = set_value(b, s, kKpMpc);
    const float pm = kpm * em;
    float im = b->im + kpm * b->tc_ti_mpc * em;
    const float nmx = ext_prot ? std::fmin(b->rlist[kNmax], ext_nmax) : b->rlist[kNmax];
    float limit = up_step > 0.0f ? std::fmin(nmx, out0 + up_step) : nmx;
    limit = std::fmin(limit, out0 + 60.0f * hup);
    // The integral part may fill only the room left between n + pm and the limit, and never goes
    // negative: the controller can add speed but not take it away.
    im = std::fmax(0.0f, std::fmin(im, limit - n - pm));
    b->im = im;
    const float add = std::fmax(0.0f, pm + im);
    put_out(b, 9, add);
    // The maximum also caps the speed when nothing was added.
    n = std::fmin(n + add, nmx);
    if (add > kEps) b->par[kCtStatus] |= kStMinPressure;
    else b->par[kCtStatus] &= ~kStMinPressure;
  } else {
    put_out(b, 9, 0.0f);
    b->par[kCtStatus] &= ~kStMinPressure;
  }
  // 8. The notch filter.
  if (set_value(b, s, kWNum) > 0.0f && set_value(b, s, kWDen) > 0.0f) {
    b->par[kCtStatus] |= kStNotch;
    const Biquad& q = b->notch;
    const float y = q.b0 * n + b->z1;
    // Both updates need the old state, so it is saved before z1 is overwritten. The products with
    // b0 replace the output: (b1 - a1 b0) n - a1 z1 equals b1 n - a1 y.
    const float z1 = b->z1;
    b->z1 = b->z2 + (q.b1 - q.a1 * q.b0) * n - q.a1 * z1;
    b->z2 = (q.b2 - q.a2 * q.b0) * n - q.a2 * z1;
    n = y;
  } else {
    b->par[kCtStatus] &= ~kStNotch;
  }
  // 9. The speed ramps.
  if (up_step > 0.0f && n - out0 > up_step) {
    // The ramps come after the notch, so its overshoot cannot exceed the step of a cycle. Example:
    // last speed 100, step 5, wanted 120 gives 105.
    n = out0 + up_step;
  } else if (down_step > 0.0f && n - out0 < -down_step) {
    n = out0 - down_step;
  }
  put_out(b, 0, n);
  // From 1/min to 1/s, with the sign of the direction; output 0 keeps the speed without that sign.
  put_out(b, 1, n * ((cw & kCwNegative) != 0 ? -0.016666668f : 0.016666668f));
  // Stored last because the derivative parts and the position crossing above compare with the
  // values of the previous cycle.
  b->pf_prev = b->pf;
  b->x_prev = x;
}

// ---- PROTECT ----

// The line through (border, maximum) and (100, nominal); flat at the
// maximum from a border of 99.9 % on.
Line protect_clc_kd(float max, float nom, float border) {
  // Keeps border - 100 well away from 0 in the division below.
  if (border >= 99.9f) return {0.0f, max};
  // Example: maximum 150, nominal 100, border 80 give k = -2.5 and o = 350, so a load of 90 allows
  // 125.
  const float k = (max - nom) / (border - 100.0f);
  return {k, max - border * k};
}

void protect_lines(CtrlBlock* b) {
  const float* r = b->rlist;
  b->speed = protect_clc_kd(r[kMaxSpeed], r[kNomSpeed], r[kBorderSpeed]);
  b->torque = protect_clc_kd(r[kMaxTorque], r[kNomTorque], r[kBorderTorque]);
  b->junc = protect_clc_kd(r[kMaxTorque], r[kNomTorqueJunc], r[kBorderTorqueJunc]);
}

// A load as the status word codes it: 100 % and more read 2046.
uint32_t load_code(float load) {
  // A load of 50 gives 1023.5 and reads 1023. The negated comparison below also sends NaN to 0.
  const float x = load * 20.47f;
  if (!(x > 0.0f)) return 0;
  return x <= 2046.9998779f ? static_cast<uint32_t>(x) : 2046u;
}

// Turns the seven loads into a speed limit from the highest load and a torque limit from the lower
// of two lines. The junction has its own torque line, which is evaluated even when another load is
// the highest.
void protect_cycl_fct(void* argument) {
  auto* b = static_cast<CtrlBlock*>(argument);
  const float* r = b->rlist;
  float load[kProtectParIds];
  for (unsigned k = 0; k < kProtectParIds; ++k) {
    const float v = *b->in_r4[k];
    // The first three loads are scaled as they come, the others as a rise over the ambient
    // temperature. Example: 85 at an ambient of 25 with scale 1.5 gives 90.
    load[k] = (k < 3 ? v : v - r[kTempAmbient]) * r[kScLoad0 + k];
  }
  unsigned top = 0;
  // With equal loads the lower index stays.
  for (unsigned k = 1; k < kProtectParIds; ++k)
    if (load[k] > load[top]) top = k;
  const float l = load[top];
  // Holds the peak load; it goes back to 0 when the controller is switched off and its outputs are
  // cleared.
  put_out(b, 4, std::fmax(out(b, 4), l));
  // Below the border the line runs above the maximum, so it is cut there.
  put_out(b, 0, std::fmin(b->speed.o + b->speed.k * l, r[kMaxSpeed]));
  const float t = std::fmin(b->torque.o + b->torque.k * l, r[kMaxTorque]);
  const float tj = std::fmin(b->junc.o + b->junc.k * load[kJunction], r[kMaxTorque]);
  put_out(b, 5, tj);
  put_out(b, 2, l);
  put_out(b, 3, static_cast<float>(top));
  put_out(b, 6, load[kJunction]);
  // The load number stands from bit 12 up, the load code from bit 1; at most 2 * 2046 = 4092, the
  // code cannot reach the number. Load 2 at 50 gives 8192 + 2046 = 10238. The junction is named
  // when its line gives the lower torque.
  const uint32_t coded = t > tj ? kJunction * 4096u + 2u * load_code(load[kJunction]) : top * 4096u + 2u * load_code(l);
  // Bit 0 is kept because it is the on bit, which the control word handler owns.
  b->par[kCtStatus] = (b->par[kCtStatus] & 1u) | (coded & 0x7FFEu);
  const auto factor = static_cast<float>(static_cast<int32_t>(b->par[kCtInI2]));
  // The factor is a percentage: limits of 120 and 100 with a factor of 50 give 50.
  put_out(b, 1, std::fmin(t, tj) * factor * 0.01f);
}

// ---- list entries ----

// 0, or 1 after the range error.
uint16_t check_nonneg(float v) { return check_range_fl(v, 0.0f, kR4Max); }
uint16_t check_finite(float v) { return check_range_fl(v, -kR4Max, kR4Max); }

void pq2_wr_real(CtrlBlock* b, unsigned index, float v) {
  if (index < kSetBase) {
    const bool checked = index != kScal && index != kOffs && index != kExtTh;
    // A refused value leaves the old entry and everything derived from it as they were.
    if ((checked ? check_nonneg(v) : check_finite(v)) != 0) return;
    b->rlist[index] = v;
    switch (index) {
      case kScal:
      case kOffs: derive_ps2(b); break;
      case kTp1: filter_coeffs(v, &b->pa, &b->pb); break;
      case kTSwitchOver: {
        // A time below one cycle is raised to one cycle and stored that way, so the reciprocal
        // stays finite and the window shows the time really used.
        const float t = v < tc_cycle_time ? tc_cycle_time : v;
        b->rlist[index] = t;
        b->inv_t_swo = 1.0f / t;
        b->n_swo = static_cast<uint32_t>(f32_to_i32_sat(t * inv_tc_cycle_time));
        break;
      }
      default: break;
    }
    return;
  }
  // Example: index 40 is 28 past the base, so it is set 2, entry 2 (kTd).
  const unsigned s = (index - kSetBase) / kSetSize;
  const unsigned k = (index - kSetBase) % kSetSize;
  if ((k == kNRev ? check_range_fl(v, -kR4Max, 0.0f) : check_nonneg(v)) != 0) return;
  b->rlist[index] = v;
  // An inactive set is only stored; derive_set works out its values when the control word selects
  // it.
  if (s != active_set(b)) return;
  switch (k) {
    case kKp:
    case kTi:
    case kTd:
    case kT1:
      b->set = pid_values(set_value(b, s, kKp), set_value(b, s, kTi), set_value(b, s, kTd), set_value(b, s, kT1));
      // Values taken from the switch-over ParIDs stay in effect.
      if (b->swo_values == 0) b->eff = b->set;
      break;
    case kTiMpc: b->tc_ti_mpc = recip(tc_cycle_time, v); break;
    case kTdMpc: b->td_tc_mpc = v * inv_tc_cycle_time; break;
    case kT1Mpc: filter_coeffs(v, &b->a1m, &b->b1m); break;
    // The last of the four notch entries takes the whole group over; the other three reach the
    // coefficients with this write or with a change of set.
    case kDDen: derive_notch(b, s); break;
    default: break;
  }
}

void protect_wr_real(CtrlBlock* b, unsigned index, float v) {
  const bool nonneg = index <= kJunction || index == kTempAmbient;
  if ((nonneg ? check_nonneg(v) : check_finite(v)) != 0) return;
  b->rlist[index] = v;
  // All three lines are renewed because the maximum torque belongs to two of them.
  protect_lines(b);
}

// An input-ParID list entry; ParID 0 binds the constant zero.
void pq2_wr_parid(CtrlBlock* b, unsigned index, uint16_t parid) {
  // The source bits are read at the time of the write, so cont_type has to be written before the
  // ParIDs of the actual pressure.
  const uint32_t ct = b->ilist[kContType];
  switch (index) {
    case kPactParId:
      if ((ct & (kCtPactR4 | kCtPactInput)) != 0) parid = 0;
      get_i4_ptr_rd(&b->in_i4[index], parid);
      break;
    case kExtTriggerParId:
    case kTriggerParId: get_i4_ptr_rd(&b->in_i4[index], parid); break;
    case kPactR4ParId:
      if ((ct & (kCtPactR4 | kCtPactInput)) != kCtPactR4) parid = 0;
      get_r4_ptr_rd(&b->in_r4[index], parid);
      break;
    case kMasterParId: get_intflo_ptr(&b->master, parid); break;
    default: get_r4_ptr_rd(&b->in_r4[index], parid); break;
  }
}

// ---- windows ----

unsigned list_length(const CtrlBlock* b, unsigned window) {
  const bool pq2 = b->par[kCtMode] == kCtPq2;
  switch (window) {
    // PROTECT has no integer list; length 0 makes ctrl_wr_window refuse every write to this
    // window.
    case kCtValueI4: return pq2 ? kIntList : 0;
    case kCtValueR4: return pq2 ? kRealList : kProtectReal;
    default: return pq2 ? kParIdList : kProtectParIds;
  }
}

void load_windows(CtrlBlock* b, unsigned index) {
  // The index may run past the shorter list, which then shows its last entry: index 100 shows
  // integer entry 2.
  b->par[kCtValueI4] = b->ilist[index < kIntList ? index : kIntList - 1];
  put_f32(b, kCtValueR4, b->rlist[index < kRealList ? index : kRealList - 1]);
}

// 0 with a mode chosen, else 1 after 67.
uint16_t refuse_without_mode(const ParIdWrRec* rec, const CtrlBlock* b) {
  if (b->par[kCtMode] != kCtOff) return 0;
  error_with(kErrFbParMissing, info_of(rec, kCtMode));
  return 1;
}

void ctrl_wr_idx(ParIdWrRec* rec) {
  CtrlBlock* b = ct_of(rec);
  if (refuse_without_mode(rec, b) != 0) return;
  const uint32_t v = rec_u16(rec);
  // The bound is the longest list in either mode; the length of the list actually written is
  // checked in ctrl_wr_window.
  if (check_range_ui4(v, 0, kRealList - 1) != 0) return;
  b->par[kCtIndex] = v;
  load_windows(b, v);
}

// A write through one of the windows: the entry, the window reloaded, the
// index moved on whatever the entry's handler answered.
void ctrl_wr_window(ParIdWrRec* rec) {
  CtrlBlock* b = ct_of(rec);
  if (refuse_without_mode(rec, b) != 0) return;
  const unsigned window = rec->fb_par_index;
  const unsigned len = list_length(b, window);
  const unsigned index = b->par[kCtIndex];
  if (index >= len) {
    error_with(kErrNeededTooHigh, info_of(rec, kCtIndex));
    return;
  }
  const bool pq2 = b->par[kCtMode] == kCtPq2;
  if (window == kCtValueI4) {
    b->ilist[index] = static_cast<uint32_t>(rec_i32(rec));
    if (index == kPSet2) derive_ps2(b);
  } else if (window == kCtValueR4) {
    if (pq2) pq2_wr_real(b, index, rec_f32(rec));
    else protect_wr_real(b, index, rec_f32(rec));
  } else if (pq2) {
    pq2_wr_parid(b, index, rec_u16(rec));
  } else {
    get_r4_ptr_rd(&b->in_r4[index], rec_u16(rec));
  }
  // Shows what is stored, so after a refused value the old one reads back. The windows stay on
  // this entry although the index moves on below.
  load_windows(b, index);
  // A whole list can be written with repeated writes to one window; after the last entry the index
  // starts again at 0.
  b->par[kCtIndex] = index + 1 < len ? index + 1 : 0;
}

// ---- mode, control and inputs ----

void pq2_wr_control(CtrlBlock* b, uint32_t cw) {
  if (((cw >> kCwSetShift) & 0xF) >= kSets) {
    pmod_write_error_resp(kErrFbParMissing, nullptr);
    return;
  }
  const unsigned before = active_set(b);
  b->par[kCtControl] = cw;
  if (!running(b)) {
    b->par[kCtStatus] |= kStOn;
    b->el.function = &pqcont2_cycl_fct;
  }
  // Writes to the active set keep its derived values current, so they are worked out here only
  // when the set number changes.
  if (active_set(b) != before) derive_set(b, active_set(b));
}

void protect_wr_control(CtrlBlock* b, uint32_t cw) {
  b->par[kCtControl] = cw;
  if (!running(b)) {
    b->par[kCtStatus] |= kStOn;
    b->el.function = &protect_cycl_fct;
  }
}

void ctrl_wr_control(ParIdWrRec* rec) {
  CtrlBlock* b = ct_of(rec);
  const uint32_t cw = rec_u16(rec);
  if ((cw & kCwOn) == 0) {
    // Only the on bit is cleared; the set number stays, so later list writes still know the active
    // set. Switching off is accepted even without a mode.
    b->par[kCtControl] &= ~kCwOn;
    b->par[kCtStatus] &= ~kStOn;
    for (unsigned k = 0; k < kOutputs; ++k) put_out(b, k, 0.0f);
    b->el.function = &dummy_fct;
    return;
  }
  if (b->par[kCtMode] == kCtOff) {
    pmod_write_error_resp(kErrFbParMissing, nullptr);
    return;
  }
  if (b->par[kCtMode] == kCtPq2) pq2_wr_control(b, cw);
  else protect_wr_control(b, cw);
}

void ctrl_wr_mode(ParIdWrRec* rec) {
  CtrlBlock* b = ct_of(rec);
  // The mode selects the meaning of the lists and the cyclic function, so it may change only while
  // the block is off.
  if (running(b)) {
    pmod_write_error_resp(kErrFbActive, nullptr);
    return;
  }
  const uint32_t mode = rec_u32(rec);
  if (mode != kCtPq2 && mode != kCtProtect) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  if (mode == kCtPq2) {
    reset_switch_over(b);
    const float** sources[] = {&b->lim_pos, &b->lim_neg, &b->iq, &b->kv};
    const uint16_t parids[] = {parid::id::tlim_pos_current_limit, parid::id::tlim_neg_current_limit,
                               parid::id::sctrl_manipulated_var, parid::id::sctrl_prop_amp};
    for (unsigned k = 0; k < 4; ++k)
      if (get_r4_ptr_rd(sources[k], parids[k]) != 0) return;
  } else {
    protect_lines(b);
  }
  b->par[kCtMode] = mode;
}

// Real inputs: any valid R4.
void ctrl_wr_in_r4(ParIdWrRec* rec) {
  CtrlBlock* b = ct_of(rec);
  if (refuse_without_mode(rec, b) != 0) return;
  const float v = rec_f32(rec);
  if (check_finite(v) == 0) put_f32(b, rec->fb_par_index, v);
}

// Integer inputs: PQ2's pressure set and actual pressure and PROTECT's
// torque factor as they come, the others only 0.
void ctrl_wr_in_i2(ParIdWrRec* rec) {
  CtrlBlock* b = ct_of(rec);
  if (refuse_without_mode(rec, b) != 0) return;
  // Sign-extended into the 32-bit word, because the cyclic functions read the whole word as a
  // signed integer.
  const auto v = static_cast<int16_t>(rec_u16(rec));
  const unsigned k = rec->fb_par_index - kCtInI2;
  // PQ2 uses the first two integer inputs, PROTECT only the first.
  const bool free = b->par[kCtMode] == kCtPq2 ? k < 2 : k == 0;
  if (!free && check_range_i4(v, 0, 0) != 0) return;
  b->par[rec->fb_par_index] = static_cast<uint32_t>(int32_t{v});
}

void ctrl_init_fct(void* instance) {
  auto* b = static_cast<CtrlBlock*>(instance);
  for (unsigned k = 0; k < kParIdList; ++k) {
    b->in_r4[k] = &dummy_r4_zero;
    b->in_i4[k] = kI4SourceZero;
  }
  b->master = {kI4SourceZero, &dummy_r4_zero};
  b->lim_pos = b->lim_neg = b->iq = b->kv = &dummy_r4_zero;
  b->pa = 1.0f;
  b->inv_t_swo = 0.0f;
  b->notch = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // Entered with the empty function, so the block counts as not running until the control word
  // switches it on.
  enter_cycfct_el(&b->el, &dummy_fct, b);
}

ParIdWrHandler ctrl_handler(unsigned p) {
  if (p == kCtMode) return &ctrl_wr_mode;
  if (p == kCtIndex) return &ctrl_wr_idx;
  if (p >= kCtValueI4 && p <= kCtInParId) return &ctrl_wr_window;
  if (p == kCtControl) return &ctrl_wr_control;
  if (p >= kCtInR4 && p < kCtInR4 + kInputs) return &ctrl_wr_in_r4;
  if (p >= kCtInI2 && p < kCtInI2 + kInputs) return &ctrl_wr_in_i2;
  // The status word and the outputs have no write handler; the block itself sets them.
  return nullptr;
}

FctBlkParInfo ctrl_parinfo[kCtrlParameters];

constexpr FctBlkInfo kCtrlInfo{ctrl_parinfo, &ctrl_init_fct, fctblk_type_attr(kCtrlParameters, sizeof(CtrlBlock))};

}  // namespace

void ctrl_block_place_types() {
  // The parameter table is filled before the type table points to it.
  fctblk_fill_parinfo(ctrl_parinfo, kCtrlParameters, kFbTypeCtrl, &ctrl_handler);
  fctblk_info_tab[kFbTypeCtrl] = &kCtrlInfo;
}

}  // namespace drv
