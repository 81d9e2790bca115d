// The two-mass load models (2, 4 and 0x8000): the motor (mass 1) drives a
// second mass through an elastic, damped coupling, with static and viscous
// friction on both masses and, for model 0x8000, a backlash gap in the
// coupling. All quantities are referred to the motor side: J2' = J2 i²,
// c' = c i², d' = d i².
//
// The continuous model is discretised once, in the axis' background slot;
// its matrices come through the background memory request, which the
// cyclic step machine serves meanwhile, and error 6065 is shown until it
// has ended. Each sample of the simulated speed encoder then advances the
// discrete state by one step, with the sticking and breaking away of both
// masses under their static friction.
#include <cmath>
#include <numbers>

#include "drive/control/ctrl_state.h"
#include "drive/control/encoder/encoder.h"
#include "drive/control/load_sim.h"
#include "drive/ident/ctrl_design.h"
#include "drive/ident/matrix.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/service_par.h"

namespace drv {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kEps = 1.1920929e-7f;
constexpr float kMinOutputSampleTime = 0.0002f;  // s: below this the sample's revolutions stay
constexpr uint32_t kInitStepLoadSim = 2;         // bit of the initialisation word
constexpr uint32_t kInitRunning = 2;             // initialisation result while the construction runs

LoadSimRecord& ls() { return glax->load_sim; }

bool pending(uint32_t state) { return state == kLoadSimStateTwoMassRequested || state == kLoadSimStateTwoMassBuilding; }

// The initialisation bit and, when no other initialisation runs, 6065.
void init_flags_clear() {
  CtrlRecord& c = glax->ctrl;
  c.init_step_word &= ~kInitStepLoadSim;
  if (c.init_step_word == 0) ctrl_error_clr(kCtrlErrInitActive);
}

void leave_list(LoadSimRecord& r) {
  delete_cycsysfct(&r.init_el);
  r.init_el.function = nullptr;
}

// ---- construction (background) ----

void fill(Matrix m, const float* v) {
  for (int32_t i = 0; i < m.rows; ++i)
    for (int32_t j = 0; j < m.cols; ++j) m.row[i][j] = v[i * m.cols + j];
}

// Ad and Bd stored, with the correction that keeps a constant speed of both
// masses constant when neither has viscous friction.
void store(TwoMassMatrices& s, Matrix ad, Matrix bd, bool frictionless, const float (&y)[6]) {
  if (frictionless) {
    ad.row[1][1] = 1.0f - ad.row[1][2];
    ad.row[2][2] = 1.0f - ad.row[2][1];
  }
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) s.ad[i * 3 + j] = ad.row[i][j];
    for (int32_t j = 0; j < 2; ++j) s.bd[i * 2 + j] = bd.row[i][j];
  }
  for (int k = 0; k < 6; ++k) s.y[k] = y[k];
  s.e[0] = s.e[1] = 0.0f;
}

// The construction; the initialisation result.
uint32_t construct(LoadSimRecord& r) {
  const float i = r.gear_ratio;
  const float i2 = i * i;
  const float j1 = r.inertia1;
  const float j2 = r.inertia2 * i2;
  const float c = r.stiffness * i2;
  const float d = r.damping * i2;
  const float beta2 = r.viscous_friction2 * i2 / kTwoPi;
  const float beta1 = r.viscous_friction1 / kTwoPi;
  const float t = r.t;
  const bool frictionless = r.viscous_friction1 == 0.0f && r.viscous_friction2 == 0.0f;
  Matrix a{3, 3, nullptr};
  Matrix b{3, 2, nullptr};
  Matrix ad{3, 3, nullptr};
  Matrix bd{3, 2, nullptr};
  Matrix* list[] = {&a, &b, &ad, &bd};
  void* space = matrix_space_alloc(list, 4);
  if (space == nullptr) return kLoadSimStateInitFailed;
  const float bv[6] = {0.0f, 0.0f, 0.0f, -1.0f / j2, 1.0f / j1, 0.0f};
  fill(b, bv);
  const float coupled[9] = {0.0f, -1.0f, 1.0f, c / j2, -(beta2 + d) / j2, d / j2, -c / j1, d / j1, -(d + beta1) / j1};
  fill(a, coupled);
  uint32_t result = kLoadSimStateTwoMass;
  if (discretize_system(ad, bd, a, b, t) != kDiscretizeDone) {
    result = kLoadSimStateInitFailed;
  } else {
    const float y[6] = {0.0f, 0.0f, t / kTwoPi, c, -d, d};
    store(r.coupled, ad, bd, frictionless, y);
    if (r.model == kLoadSimTwoMassBacklash) {
      const float apart[9] = {0.0f, -1.0f, 1.0f, 0.0f, -beta2 / j2, 0.0f, 0.0f, 0.0f, -beta1 / j1};
      fill(a, apart);
      fill(b, bv);
      if (discretize_system(ad, bd, a, b, t) != kDiscretizeDone) {
        result = kLoadSimStateInitFailed;
      } else {
        const float y_apart[6] = {0.0f, 0.0f, t / kTwoPi, 0.0f, 0.0f, 0.0f};
        store(r.decoupled, ad, bd, frictionless, y_apart);
        result = kLoadSimStateTwoMassBacklash;
      }
    }
  }
  matrix_space_free(space);
  return result;
}

// ---- per sample ----

struct Step {
  const TwoMassMatrices& m;
  float theta, w2, w1;  // the state, θ without the backlash offset
  float tau_c;          // coupling torque
  float tau_l;          // load torque
  float f2;             // static friction of mass 2
};
struct Next {
  float theta, w2, w1;
};

float ad(const Step& s, int i, int j) { return s.m.ad[i * 3 + j]; }
float bd(const Step& s, int i, int j) { return s.m.bd[i * 2 + j]; }
float safe_div(float n, float d) { return d != 0.0f ? n / d : 0.0f; }

// x' = Ad x + Bd u.
Next calc_fulldiff_eq(const Step& s, float u0, float u1) {
  Next n{};
  const float x[3] = {s.theta, s.w2, s.w1};
  float* out[3] = {&n.theta, &n.w2, &n.w1};
  for (int i = 0; i < 3; ++i)
    *out[i] = ad(s, i, 0) * x[0] + ad(s, i, 1) * x[1] + ad(s, i, 2) * x[2] + bd(s, i, 0) * u0 + bd(s, i, 1) * u1;
  return n;
}

// The load torque on a moving mass 2 with its friction, and whether mass 2
// stops in this step rather than turn back. 0: mass 2 stands and is held.
int moving_load(const Step& s, float* u1) {
  if (s.w2 > kEps) {
    *u1 = s.tau_l + s.f2;
    return 1;
  }
  if (s.w2 < -kEps) {
    *u1 = s.tau_l - s.f2;
    return -1;
  }
  if (s.tau_c - s.tau_l > s.f2) {
    *u1 = s.tau_l + s.f2;
    return 2;
  }
  if (s.tau_c - s.tau_l < -s.f2) {
    *u1 = s.tau_l - s.f2;
    return -2;
  }
  return 0;
}

// Mass 2 was moving forwards (backwards) and would turn back although the
// coupling cannot drive it past its friction: it stops.
void stop_mass2(const Step& s, int dir, float u1, Next& n) {
  if (dir == 1 && n.w2 < -kEps && s.tau_c - u1 > -2.0f * s.f2) n.w2 = 0.0f;
  if (dir == -1 && n.w2 > kEps && s.tau_c - u1 < 2.0f * s.f2) n.w2 = 0.0f;
}

// The full step with motor torque u0.
Next stateupdate(const Step& s, float u0) {
  float u1 = 0.0f;
  const int dir = moving_load(s, &u1);
  if (dir != 0) {
    Next n = calc_fulldiff_eq(s, u0, u1);
    stop_mass2(s, dir, u1, n);
    return n;
  }
  // Mass 2 held: the load torque h that keeps ω2 at 0.
  const float h = -safe_div(ad(s, 1, 0) * s.theta + ad(s, 1, 2) * s.w1 + bd(s, 1, 0) * u0, bd(s, 1, 1));
  Next n{};
  n.theta = ad(s, 0, 0) * s.theta + ad(s, 0, 2) * s.w1 + bd(s, 0, 0) * u0 + bd(s, 0, 1) * h;
  n.w1 = ad(s, 2, 0) * s.theta + ad(s, 2, 2) * s.w1 + bd(s, 2, 0) * u0 + bd(s, 2, 1) * h;
  return n;
}

// The reduced step with the motor held by its static friction.
Next calc_reddiff_eq(const Step& s) {
  float u1 = 0.0f;
  const int dir = moving_load(s, &u1);
  Next n{};
  if (dir == 0) {
    n.theta = s.theta;  // both masses held
    return n;
  }
  // The motor torque I that keeps ω1 at 0.
  const float m = -safe_div(ad(s, 2, 0) * s.theta + ad(s, 2, 1) * s.w2 + bd(s, 2, 1) * u1, bd(s, 2, 0));
  n.theta = ad(s, 0, 0) * s.theta + ad(s, 0, 1) * s.w2 + bd(s, 0, 0) * m + bd(s, 0, 1) * u1;
  n.w2 = ad(s, 1, 0) * s.theta + ad(s, 1, 1) * s.w2 + bd(s, 1, 0) * m + bd(s, 1, 1) * u1;
  stop_mass2(s, dir, u1, n);
  return n;
}

float source_value(const int32_t* integer, const float* fraction) {
  float v = 0.0f;
  if (integer != nullptr) v += static_cast<float>(*integer);
  if (fraction != nullptr) v += *fraction;
  return v;
}

}  // namespace

// ---- the step machine ----

void load_sim_twomass_start() {
  LoadSimRecord& r = ls();
  r.state = kLoadSimStateTwoMassRequested;
  glax->ctrl.init_step_word |= kInitStepLoadSim;
  ctrl_error_set(kCtrlErrInitActive);
  enter_cycsysfct(&r.init_el, &load_sim_init_steps, nullptr);
}

void load_sim_twomass_drop() {
  LoadSimRecord& r = ls();
  if (r.init_el.function == nullptr || r.init_dropped != 0 || !pending(r.state)) return;
  // A construction that runs cannot be stopped: it ends on its own, its
  // memory requests still served, and its result is not taken.
  if (glax->background_hook == &load_sim_initialize) {
    r.init_dropped = 1;
  } else {
    leave_list(r);
  }
  r.state = kLoadSimStateNone;
  init_flags_clear();
}

void load_sim_init_steps(void*) {
  LoadSimRecord& r = ls();
  DrvAxisRecord& ax = *glax;
  if (r.init_dropped != 0) {
    if (ax.background_hook == &load_sim_initialize) {
      execute_memory_cycle();
      return;
    }
    r.init_dropped = 0;
    if (r.state != kLoadSimStateTwoMassRequested) {
      leave_list(r);
      return;
    }
  }
  switch (r.state) {
    case kLoadSimStateTwoMassRequested:
      if (ax.background_hook != &drv_empty_fct) return;
      r.init_result = kInitRunning;
      ax.background_hook = &load_sim_initialize;
      r.state = kLoadSimStateTwoMassBuilding;
      return;
    case kLoadSimStateTwoMassBuilding:
      if (ax.background_hook == &load_sim_initialize) {
        execute_memory_cycle();
        return;
      }
      r.state = r.init_result;
      return;
    case kLoadSimStateTwoMass:
    case kLoadSimStateTwoMassBacklash:
      init_flags_clear();
      leave_list(r);
      r.active = r.state == kLoadSimStateTwoMassBacklash ? &r.decoupled : &r.coupled;
      r.model_fct = &sim_load_cyc_twomass;
      return;
    case kLoadSimStateInitFailed: {
      init_flags_clear();
      leave_list(r);
      const uint32_t info = 0;
      pmod_write_error_fifo(kErrLoadSimInitFailed, &info);
      r.state = kLoadSimStateNone;
      r.model_fct = nullptr;
      return;
    }
    default:
      return;
  }
}

void load_sim_initialize() {
  DrvAxisRecord* const ax = glax;
  const uint32_t result = construct(ax->load_sim);
  glax = ax;
  ax->load_sim.init_result = result;
  ax->background_hook = &drv_empty_fct;
}

void sim_load_cyc_twomass() {
  LoadSimRecord& r = ls();
  const EncoderInterface& enc = *glax->enc.speed_enc;
  const float tau_l = source_value(r.add_load_int, r.add_load_frac) * r.gear_ratio;
  float theta = r.theta;
  float offset = 0.0f;
  if (r.state == kLoadSimStateTwoMassBacklash) {
    const float k = kTwoPi * enc.revs_per_unit * static_cast<float>(enc.dir);
    const float gap_pos = source_value(r.backlash_pos_int, r.backlash_pos_frac) * k;
    const float gap_neg = source_value(r.backlash_neg_int, r.backlash_neg_frac) * k;
    if (theta > gap_pos) {
      offset = gap_pos;
      r.active = &r.coupled;
    } else if (theta < -gap_neg) {
      offset = -gap_neg;
      r.active = &r.coupled;
    } else {
      r.active = &r.decoupled;
    }
    theta -= offset;
  }
  r.backlash_offset = offset;
  const float f1 = r.static_friction1 + r.brake_torque;
  const float f2 = std::fabs(r.gear_ratio) * r.static_friction2;
  r.twomass_static1 = f1;
  r.twomass_static2 = f2;
  const TwoMassMatrices& m = *r.active;
  const float tau_c = m.y[3] * theta + m.y[4] * r.omega2 + m.y[5] * r.omega1;
  r.coupling_torque = tau_c;
  const float n_old = r.omega1 * r.t / kTwoPi;
  const Step s{m, theta, r.omega2, r.omega1, tau_c, tau_l, f2};
  const float tm = glax->ireg.torque;
  Next n{};
  if (s.w1 > kEps) {
    n = stateupdate(s, tm - f1);
    if (n.w1 < kEps && tm - tau_c > -f1) n.w1 = 0.0f;
  } else if (s.w1 < -kEps) {
    n = stateupdate(s, tm + f1);
    if (n.w1 > -kEps && tm - tau_c < f1) n.w1 = 0.0f;
  } else if (tm - tau_c > f1) {
    n = stateupdate(s, tm - f1);
  } else if (tm - tau_c < -f1) {
    n = stateupdate(s, tm + f1);
  } else {
    n = calc_reddiff_eq(s);
  }
  r.torsion = (offset + theta) * enc.units_per_rev / kTwoPi;
  r.speed2 = r.omega2 / kTwoPi;
  r.theta = offset + n.theta;
  r.omega2 = n.w2;
  r.omega1 = n.w1;
  const float revs = r.t > kMinOutputSampleTime ? n.w1 * r.t / kTwoPi : n_old;
  r.revs_per_sample = revs;
  load_sim_increments(revs, r.speed2 * r.t);
}

}  // namespace drv
