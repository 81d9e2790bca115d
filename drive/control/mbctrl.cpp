// The model-based feed forward and feedback (see mbctrl.h): the parameters,
// the feed-forward coefficients and steps, the observer set-up and step.
#include "drive/control/mbctrl.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/sctrl.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/service_par.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kEps = 1.1920929e-7f;
// This is exactly 1 / kEps, so the inverse gain stops growing at this value instead of dividing by
// a gain near 0.
constexpr float kInvGainZero = 8388608.0f;  // the inverse of a gain not above kEps
constexpr uint16_t kFbOff = 0;
constexpr uint16_t kFbObserver = 3;

// The observer design's settings.
constexpr float kDesign[5] = {0.01f, 0.01f, 0.01f, 0.001f, 10.0f};
constexpr uint8_t kDesignCfg[3] = {2, 0, 3};
constexpr uint16_t kDesignMode = 4611;

// Copy and design each put one function into the background slot; the -ing state after each waits
// until the slot is free again. The run is 1, 2, 3, 4, 5 and back to 0.
enum InitState : uint32_t {
  kInitIdle = 0,
  kInitCopy = 1,
  kInitCopying = 2,
  kInitDesign = 3,
  kInitDesigning = 4,
  kInitEnd = 5,
};

ModelBasedControl& mb() { return glax->mbctrl; }
float revs_per_unit() { return glax->enc.speed_enc->revs_per_unit; }

// The drive cycle time and the inverses the feed forward uses.
void cycle_times() {
  ModelBasedControl& m = glax->mbctrl;
  m.tc = tc_cycle_time;
  m.tc_inv = inv_tc_cycle_time;
  // 0 stands in for the inverse when the cycle time is not positive, which avoids the division.
  m.tc3_inv = tc_cycle_time > 0.0f ? 1.0f / (3.0f * tc_cycle_time) : 0.0f;
}

void general_bits(uint32_t set, uint32_t clear) {
  uint8_t* p = parid_var_ptr(id::status_general_bits);
  if (p == nullptr) return;
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  // Clearing comes before setting, so a bit given in both masks ends up set.
  v = (v & ~clear) | set;
  std::memcpy(p, &v, sizeof v);
}
bool general_bit(uint32_t bit) { return (parid_row_u32(id::status_general_bits) & bit) != 0; }

// The speed controller's gain: the model-based pair or its own.
void speed_gain_model_based() {
  // The gain and its inverse change together, because a mix of the two pairs would make them
  // contradict each other.
  SpeedCtrlData& s = glax->sctrl;
  s.kp_eff = mb().kv_mb;
  s.inv_kp_eff = mb().kv_mb_inv;
}
void speed_gain_own() {
  SpeedCtrlData& s = glax->sctrl;
  s.kp_eff = s.kp;
  s.inv_kp_eff = s.inv_kp;
}

PosPair moved(PosPair p, float delta) {
  spf_pos_add(&p.integer, &p.fraction, delta);
  return p;
}

// ---- the feed-forward steps ----

struct Speeds {
  float x1;  // last cycle's set speed
  float a;   // smoothed speed
  float b;   // acceleration term
  float j;   // jerk term
};

// Step 1 and 2 of both variants: the shift of the set speeds.
Speeds shift(float x) {
  ModelBasedControl& m = mb();
  PctrlFfRecord& f = glax->pctrl_ff;
  // Both old speeds are read before the history moves on. The results are centred on the previous
  // cycle: speeds 8, 10, 12 give a = 5 + 0.25 * 20 = 10, b = 2h and j = 0.
  const float x1 = f.v_prev;
  const float x2 = m.x_prev2;
  m.x_prev2 = x1;
  f.v_prev = x;
  const float h = m.tc_inv;
  return {x1, 0.5f * x1 + 0.25f * (x2 + x), 0.5f * h * (x - x2), h * h * (x2 + x - 2.0f * x1)};
}

// The speed feed forward with its delay and filter, the delayed set
// position into p2, the loop's own set position into p1.
void finish(float a_speed, float x1, float u, float* v_ff, PosPair* p2, PosPair* p1) {
  ModelBasedControl& m = mb();
  PctrlFfRecord& f = glax->pctrl_ff;
  // `d_spd` is a delay as a fraction of a cycle: at 0.3 the value lies 30 % of the way back from
  // this cycle's speed to the last one. The first-order filter then works on that delayed speed.
  const float v = (a_speed - (a_speed - m.spd_prev) * m.d_spd) * f.spd_k1 + f.spd_k2 * f.v_filt;
  m.spd_prev = a_speed;
  f.v_filt = v;
  *v_ff = v;
  // The set position is copied first because both outputs start from it and `*p1` is overwritten
  // at the end.
  const PosPair p = *p1;
  // Without a valid previous position the present one is taken, so dp is 0 and the first delayed
  // position equals the set position instead of jumping.
  if (m.pos_valid == 0) {
    m.pos_prev = p;
    m.pos_valid = 1;
  }
  const float dp = spf_pos_diff(p.integer, p.fraction, m.pos_prev.integer, m.pos_prev.fraction);
  m.pos_prev = p;
  *p2 = moved(p, -m.d_pos * dp);
  *p1 = moved(p, -x1 * m.tc * 0.5f + u);
}

float additive_torque(const PctrlFfRecord& f) {
  return static_cast<float>(*f.load_int) + *f.load_frac;
}

// ---- the observer set-up (background parts) ----

void mbctrl_init_par() {
  // The observer works on its own copy of the parameters. A later ParID write therefore does not
  // reach it until the feedback mode is written again and this set-up is repeated.
  ModelBasedControl& m = mb();
  MbObserver& o = m.obs;
  o.stiff = m.stiff;
  o.damp = m.damp;
  o.j1 = m.j1;
  o.j2 = m.j2;
  o.visc1 = m.visc1_rev;
  o.visc2 = m.visc2_rev;
  o.kt = glax->ctrl.torque_const;
  o.state = o.x;
  for (float& v : o.x) v = 0.0f;
  o.ts = glax->sctrl.cycle_time;
  o.inv_ts = o.ts > 0.0f ? 1.0f / o.ts : 0.0f;
  for (int k = 0; k < 5; ++k) o.design[k] = kDesign[k];
  o.mix = m.mix;
  o.p1629 = m.p1629;
  for (int k = 0; k < 3; ++k) o.cfg[k] = kDesignCfg[k];
  o.mode = kDesignMode;
  // The slot is released last, since the step machine takes the empty hook as the sign that the
  // copy is complete.
  glax->background_hook = &drv_empty_fct;
}

void mbctrl_design() {
  dynsys_fb_init(&mb().obs);
  glax->background_hook = &drv_empty_fct;
}

void mbctrl_init_steps(void*) {
  // Memory requests are served on every pass, before the state is looked at, so that background
  // work waiting for memory can go on.
  execute_memory_cycle();
  ModelBasedControl& m = mb();
  DrvAxisRecord& ax = *glax;
  // Sampled once per pass: a state that posts work returns at once, and its completion is seen on
  // a later pass at the earliest. A slot held by other background work also just delays the start.
  const bool free = ax.background_hook == &drv_empty_fct;
  switch (m.init_state) {
    case kInitCopy:
      if (!free) return;
      ax.background_hook = &mbctrl_init_par;
      m.init_state = kInitCopying;
      return;
    case kInitCopying:
      if (free) m.init_state = kInitDesign;
      return;
    case kInitDesign:
      if (!free) return;
      // Overwrites the result of an earlier design, so an old success cannot be mistaken for the
      // end of this one.
      m.obs.result = kObsDesignRequested;
      ax.background_hook = &mbctrl_design;
      m.init_state = kInitDesigning;
      return;
    case kInitDesigning:
      if (!free) return;
      // Only a finished design installs the cyclic step. `fb_first` starts at 0 so that the step
      // itself switches the speed gain in its first running cycle. On failure the hook stays
      // empty, as the mode write left it.
      if (m.obs.result == kObsDesignDone) {
        m.fb_hook = &mbctrl_fb_cyc;
        m.fb_first = 0;
        m.fb_on = 1;
      } else {
        const uint32_t info = m.obs.result;
        pmod_write_error_fifo(kErrDynsysDesign, &info);
        general_bits(kGeneralBitMbFailed, 0);
      }
      m.init_state = kInitEnd;
      return;
    default:
      // The initialisation bit falls only after the element has left the cyclic list. Until then
      // mode writes are refused, so the element cannot be entered twice.
      delete_cycsysfct(&m.init_el);
      m.init_el.function = nullptr;
      m.init_state = kInitIdle;
      general_bits(0, kGeneralBitMbInit);
      return;
  }
}

// ---- ParIDs ----

float value_of(ParIdWrRec* rec) { return rec_f32(rec); }

template <float ModelBasedControl::*Field>
void wr_range(ParIdWrRec* rec, float lo, float hi) {
  const float v = value_of(rec);
  if (check_range_fl(v, lo, hi) != 0) return;
  mb().*Field = v;
}

// Values are stored without recalculating the feed-forward coefficients; those change when
// `mbctrl_ff_init` runs again. The stop variant reads inertias and friction directly and follows a
// write at once.
void mbctrl_para_wr(ParIdWrRec* rec) {
  ModelBasedControl& m = mb();
  switch (rec->parid) {
    case id::mb_prop_amp_speed: {
      const float v = value_of(rec);
      if (check_range_fl_err(kErrOutsideRange, v, 0.0f, FLT_MAX) != 0) return;
      m.kv_mb = v;
      m.kv_mb_inv = v > kEps ? 1.0f / v : kInvGainZero;
      // The speed controller runs on it only while the observer has made its
      // switch (controller state 16).
      if (m.fb_mode == kFbObserver && m.fb_first != 0) speed_gain_model_based();
      return;
    }
    case id::mb_inertia1: wr_range<&ModelBasedControl::j1>(rec, kEps, 1000.0f); return;
    case id::mb_inertia2: wr_range<&ModelBasedControl::j2>(rec, kEps, 1000.0f); return;
    case id::mb_stiffness_coupling: {
      const float v = value_of(rec);
      // The lower limit kEps keeps the inverse below finite.
      if (check_range_fl(v, kEps, 5000000.0f) != 0) return;
      m.stiff = v;
      m.stiff_inv = 1.0f / v;
      return;
    }
    case id::mb_damping_coupling: wr_range<&ModelBasedControl::damp>(rec, 0.0f, 5000.0f); return;
    case id::mb_viscous_friction1:
    case id::mb_viscous_friction2: {
      const float v = value_of(rec);
      if (check_range_fl(v, 0.0f, 1000.0f) != 0) return;
      if (rec->parid == id::mb_viscous_friction1) {
        m.visc1 = v;
        m.visc1_rev = v / kTwoPi;
      } else {
        m.visc2 = v;
        // The parameter is in Nm per rev/s, the second copy in Nm per rad/s: 6.2832 becomes about
        // 1.0. The stop ramp uses the first, the coefficients and the observer the second.
        m.visc2_rev = v / kTwoPi;
      }
      return;
    }
    case id::mb_mixing_ratio_speed: wr_range<&ModelBasedControl::mix>(rec, 0.0f, 1.0f); return;
    case id::mb_internal_1629: wr_range<&ModelBasedControl::p1629>(rec, -2.0f, 2.0f); return;
    case id::mb_feedback_mode: {
      const uint16_t v = rec_u16(rec);
      // Only writing 0 while the mode is already 0 skips the movement check. Writing 3 over 3 does
      // not, because it restarts the whole set-up.
      if ((v != m.fb_mode || v != 0) && check_wr_move_active() != 0) return;
      if (general_bit(kGeneralBitMbInit)) {
        const uint32_t info = glax->ctrl.init_step_word;
        pmod_write_error_resp(kErrInitActive, &info);
        return;
      }
      if (check_range_ui4(v, kFbOff, kFbObserver) != 0) return;
      // The range check lets 1 and 2 through, so they are refused here.
      if (v != kFbOff && v != kFbObserver) {
        pmod_write_error_resp(kErrOutsideRange, nullptr);
        return;
      }
      if (v == kFbObserver && check_mbctrl_par() != 0) return;
      m.fb_mode = v;
      general_bits(0, kGeneralBitMbFailed);
      // The cyclic step is unhooked before a new set-up overwrites the observer's data.
      m.fb_hook = &drv_empty_fct;
      m.fb_on = 0;
      // With the hook gone the cyclic step can no longer give the gain back, so it is done here.
      if (m.fb_first != 0) {
        m.fb_first = 0;
        speed_gain_own();
      }
      m.isq_src = &dummy_r4_zero;
      if (v == kFbObserver) {
        general_bits(kGeneralBitMbInit, 0);
        // The start state is set before the element enters the list, so the first pass already
        // finds work.
        m.init_state = kInitCopy;
        enter_cycsysfct(&m.init_el, &mbctrl_init_steps, nullptr);
      }
      return;
    }
    default:
      pmod_write_error_resp(kErrInvalidParId, nullptr);
      return;
  }
}

#define AX(member) offsetof(DrvAxisRecord, mbctrl.member)
// The rows share one write function because a plain store would leave the inverses and the
// converted friction values stale.
const ParIdBinding kBindings[] = {
    {id::mb_prop_amp_speed, AX(kv_mb), &mbctrl_para_wr},
    {id::mb_inertia1, AX(j1), &mbctrl_para_wr},
    {id::mb_inertia2, AX(j2), &mbctrl_para_wr},
    {id::mb_stiffness_coupling, AX(stiff), &mbctrl_para_wr},
    {id::mb_damping_coupling, AX(damp), &mbctrl_para_wr},
    {id::mb_viscous_friction1, AX(visc1), &mbctrl_para_wr},
    {id::mb_viscous_friction2, AX(visc2), &mbctrl_para_wr},
    {id::mb_mixing_ratio_speed, AX(mix), &mbctrl_para_wr},
    {id::mb_internal_1629, AX(p1629), &mbctrl_para_wr},
    {id::mb_feedback_mode, AX(fb_mode), &mbctrl_para_wr},
};
#undef AX

}  // namespace

std::span<const ParIdBinding> mbctrl_bindings() { return kBindings; }

uint16_t check_mbctrl_par() {
  const ModelBasedControl& m = mb();
  const struct {
    uint16_t parid;
    float value;
  } checked[] = {{id::mb_stiffness_coupling, m.stiff}, {id::mb_inertia1, m.j1}, {id::mb_inertia2, m.j2}};
  for (const auto& c : checked) {
    // The negated comparison also catches NaN. The first value that is too low ends the check, and
    // its ParID goes out as the error information.
    if (!(c.value >= kEps)) {
      const uint32_t info = c.parid;
      pmod_write_error_resp(kErrNeededTooLow, &info);
      return 1;
    }
  }
  return 0;
}

void init_mbctrl_first() {
  ModelBasedControl& m = mb();
  cycle_times();
  m.kv_mb_inv = kInvGainZero;
  // An inverse of 0 drops each term with the coupling's compliance in `mbctrl_ff_init`, leaving
  // the two masses rigidly joined.
  m.stiff_inv = m.stiff >= kEps ? 1.0f / m.stiff : 0.0f;
  m.fb_hook = &drv_empty_fct;
  m.isq_src = &dummy_r4_zero;
  set_delay_ffctrl_mbctrl(glax->sched.cycle_time_mode);
}

void set_delay_ffctrl_mbctrl(uint32_t cycle_time_mode) {
  ModelBasedControl& m = mb();
  cycle_times();
  const float tc = m.tc;
  if (!(tc > 0.0f)) return;
  // Times become fractions of a cycle: with tc = 1 ms, mode 0 gives `d_pos` = 0.2 and `d_spd` =
  // 0.3. In modes 1 and 2 `d_pos` is negative, so `finish` moves the position ahead rather than
  // back. An unknown mode keeps the old values.
  switch (cycle_time_mode) {
    case 1:
      m.d_pos = -1e-4f / tc;
      m.d_spd = 5e-4f / tc;
      return;
    case 2:
      m.d_pos = -1.5e-4f / tc;
      m.d_spd = 4.5e-4f / tc;
      return;
    case 0:
    case 3:
      m.d_pos = 2e-4f / tc;
      m.d_spd = 3e-4f / tc;
      return;
    default:
      return;
  }
}

void mbctrl_ff_init() {
  ModelBasedControl& m = mb();
  cycle_times();
  const float a = m.stiff_inv, c = m.damp, e = m.j1, f = m.j2, g = m.visc1_rev, b = m.visc2_rev;
  const float h = m.tc_inv, tc = m.tc, mm = m.tc3_inv;
  const float o = 2.0f * tc * mm;
  const float m1 = mm * tc;
  // For a positive cycle time m1 is 1/3 and o is 2/3, so the filter weights are 1/3 and 2/3. Their
  // sum of 1 passes a constant speed unchanged; a step from 0 to 9 gives 6, then 8.
  m.k_f1 = o - m1;
  m.k_f2 = 2.0f * m1;
  const float c1 = a * c;
  const float r = b * a;
  const float t = h * f * a;
  const float l = c1 + r - tc - t;
  m.k_u1 = o * l;
  const float u = c1 * h - t * h + r * h - 1.0f;
  m.k_o2 = -o * u;
  const float a1 = h * (e * r + (e + f) * c1 + g * f * a - e * t);
  const float h1 = h * (e + f + c1 * (g + b) + g * r - a1);
  m.k_t2 = o * (g + b - h1);
  m.k_u2 = t + m1 * l;
  // `k_o1` and `k_o2` cancel, so the speed correction vanishes once the speed is constant.
  m.k_o1 = u - m1 * u;
  m.k_o3 = t;
  // `k_t1` and `k_t2` add up to g + b: at constant speed only the viscous friction of both masses
  // remains as model torque.
  m.k_t1 = h1 + m1 * (g + b - h1);
  m.k_t3 = a1;
  m.k_t4 = e * t;
  // Converts position units to radians. Only the torque coefficients need it, as the others yield
  // speeds and positions in units.
  const float v = kTwoPi * revs_per_unit();
  m.k_t1 *= v;
  m.k_t2 *= v;
  m.k_t3 *= v;
  m.k_t4 *= v;
}

void lreg_ffctrl_mbctrl(float* v_ff, PosPair* p2, PosPair* p1) {
  // The stop variant shifts the speed history itself, so the branch must come before `shift` or
  // the history would move twice in one cycle.
  if (glax->pctrl.state == kPctrlStopRamp) {
    lreg_ffctrl_mbctrl_stop(v_ff, p2, p1);
    return;
  }
  ModelBasedControl& m = mb();
  PctrlFfRecord& f = glax->pctrl_ff;
  const Speeds s = shift(*v_ff);
  f.torque_ff = s.a * m.k_t1 + m.flt_a * m.k_t2 + s.b * m.k_t3 + s.j * m.k_t4 + additive_torque(f);
  // Torque, speed and position terms all use the filter value of the previous cycle, so it is kept
  // before the update.
  const float flt_old = m.flt_a;
  m.flt_a = s.a * m.k_f2 + m.flt_a * m.k_f1;
  const float o = s.a * m.k_o1 + flt_old * m.k_o2 + s.b * m.k_o3;
  const float u = s.a * m.k_u2 + flt_old * m.k_u1;
  // With the observer on, the speed correction is weighted by 1 - mix: a mix of 0.25 leaves 75 %
  // of it, a mix of 1 none.
  const float a_speed = m.fb_mode == kFbObserver ? s.a + (1.0f - m.mix) * o + u * m.p1629 * glax->pctrl.kv : s.a + o;
  finish(a_speed, s.x1, u, v_ff, p2, p1);
}

void lreg_ffctrl_mbctrl_stop(float* v_ff, PosPair* p2, PosPair* p1) {
  ModelBasedControl& m = mb();
  PctrlFfRecord& f = glax->pctrl_ff;
  const float x = *v_ff;
  // Read before `shift` overwrites it, for the acceleration over two cycles.
  const float x2 = m.x_prev2;
  const Speeds s = shift(x);
  const float sc = revs_per_unit();
  // Both masses count as one rigid body here. The friction values are per rev/s, so only the
  // inertia term needs the factor 2π.
  f.torque_ff = (m.j1 + m.j2) * 0.5f * m.tc_inv * (x - x2) * kTwoPi * sc + (m.visc1 + m.visc2) * s.a * sc;
  finish(s.a, s.x1, 0.0f, v_ff, p2, p1);
}

// Fills the whole speed history with v, so a next set speed of v gives no acceleration or jerk
// term and finds the filter settled.
void mbctrl_init_after_stop(float v) {
  ModelBasedControl& m = mb();
  m.spd_prev = v;
  glax->pctrl_ff.v_prev = v;
  m.x_prev2 = v;
  m.flt_a = v;
  m.pos_valid = 0;
}

void mbctrl_fb_cyc() {
  ModelBasedControl& m = mb();
  DrvAxisRecord& ax = *glax;
  if (ax.ctrl.state == kCtrlStateRunning) {
    // `fb_first` latches the switch, so gain and current source change only on entering or leaving
    // the running state. Outside it the observer keeps stepping with a current of 0.
    if (m.fb_first == 0) {
      m.fb_first = 1;
      speed_gain_model_based();
      m.isq_src = &ax.ireg.isq;
    }
  } else if (m.fb_first != 0) {
    m.fb_first = 0;
    speed_gain_own();
    m.isq_src = &dummy_r4_zero;
  }
  MbObserver& o = m.obs;
  const float u[2] = {*m.isq_src, ax.sctrl.raw_speed};
  // The new state is collected apart, because each of the four rows needs the old state complete.
  float xn[4];
  for (int i = 0; i < 4; ++i) {
    float v = o.bm[i * 2] * u[0] + o.bm[i * 2 + 1] * u[1];
    for (int j = 0; j < 4; ++j) v += o.am[i * 4 + j] * o.x[j];
    xn[i] = v;
  }
  float y = o.dm[0] * u[0] + o.dm[1] * u[1];
  // The output is formed from the new state, not from the one the step started with.
  for (int j = 0; j < 4; ++j) y += o.cm[j] * xn[j];
  for (int j = 0; j < 4; ++j) o.x[j] = xn[j];
  m.n_corr = y;
}

}  // namespace drv
