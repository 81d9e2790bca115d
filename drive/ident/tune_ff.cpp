// The autotuning's feed-forward identification from recorded test moves.
#include "drive/ident/tune_ff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drive/ident/linalg.h"
#include "drive/ident/matrix.h"
#include "drive/ident/pident.h"
#include "drive/ident/tune_par.h"
#include "drive/ident/tune_places.h"
#include "drive/ident/tune_saved.h"
#include "drive/ident/tune_trace.h"
#include "drive/motion/pctrl_ff.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

namespace id = parid::id;

// Fits a drive's feed-forward parameters (inertia, speed torque factor, friction and load torque)
// by least squares in two ways that share one state record per axis. With trial moves,
// tune_init_ff picks the torque limit and first acceleration, tune_trace_ff allocates the
// recording, tune_calc_ff fits it in one batch, with tune_ff_friction_model after it for a
// reversal, and tune_end_ff copies the results to the working parameters. With a moving
// application, tune_ff_passive_start, one tune_ff_passive_update per cycle and tune_ff_passive_end
// do a recursive fit instead. Failures are reported through quality and quality_info of the axis.
constexpr float kEps = kMathEps;
constexpr float kTwoPi = 6.28318531f;
constexpr uint32_t kWordBoth = 0x8000;
constexpr uint32_t kWordPositive = 0x8001;
constexpr uint8_t kCtrlModeFeedForward = 33;
constexpr float kFfDelay = 0.0004f;  // s, prediction and total delay time
constexpr float kSqrtHalf = 0.70710677f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kInvTwoPi = 0.15915494f;
constexpr float kFirstTrialShare = 0.001f;  // the first trial's share of the torque limit's acceleration
constexpr float kTrialWaitMax = 0.5f;       // s

// Results and run state per axis.
struct FfState {
  TuneFfResult result;
  TuneFfTrial trial;
  TuneFfRls rls;
};
TunePlaces<FfState> places;

// theta (m) := the least-squares solution of the rows x m system whose row
// k `row(k, x, &y)` fills; false when memory or the rank is missing.
template <typename Row>
bool least_squares(int32_t rows, int32_t m, Row row, float* theta) {
  Matrix x = _matrix(rows, m);
  Matrix y = _matrix(rows, 1);
  Matrix p = _matrix(m, rows);
  Matrix th = _matrix(m, 1);
  bool done = false;
  if (x.row != nullptr && y.row != nullptr && p.row != nullptr && th.row != nullptr) {
    // Rows are filled once each and in rising k; tune_ff_friction_model carries a filter state
    // from row to row and depends on that order.
    for (int32_t k = 0; k < rows; ++k) row(k, x.row[k], &y.row[k][0]);
    MathStatus status = 0;
    if (pinvM(p, x, &status) == kMatrixDone) {
      multM_fast(th, p, y);
      done = true;
      for (int32_t i = 0; i < m; ++i) {
        theta[i] = th.row[i][0];
        // theta may already be partly overwritten when a value is not finite, so callers may use
        // it only when true comes back.
        done = done && std::isfinite(theta[i]);
      }
    }
  }
  mfree(&th);
  mfree(&p);
  mfree(&y);
  mfree(&x);
  return done;
}

}  // namespace

// q is the set speed in load revolutions per second, M the torque the
// fitted model leaves unexplained and Z the position (Simpson's rule from
// Z_0 = 0), for k = 0 .. n - 2.
void tune_ff_friction_model(const float* speed, const float* torque, int32_t n, float h, TuneFfResult& r) {
  // Precondition: pos_enc is not null (tune_calc_ff tests it before the call) and r already holds
  // J, b, T0, F+ and F-.
  const EncoderInterface* enc = glax->enc.pos_enc;
  const float units = static_cast<float>(enc->units);
  const float f_sum = r.f_neg + r.f_pos;
  // A friction sum near 0 has to stop here, since the row targets below are divided by it.
  if (n < 4 || !(units > 0.0f) || std::fabs(f_sum) < kEps) return;
  const float dir = static_cast<float>(enc->dir);
  const int32_t last = n - 2;
  Matrix work = _matrix(2, n);
  if (work.row == nullptr) return;
  float* res = work.row[0];
  float* z = work.row[1];
  const auto q = [&](int32_t k) { return speed[k] / units; };
  for (int32_t k = 0; k <= last; ++k) {
    res[k] = dir * torque[k] - kTwoPi / h * (q(k + 1) - q(k)) * r.j - q(k) * r.b - r.t0;
    // The step from k - 1 to k takes half of Simpson's rule over two samples, hence h / 6: at a
    // steady 1 rev/s the bracket is 6 and z grows by h revolutions, times units_per_rev.
    z[k] = k == 0 ? 0.0f : z[k - 1] + h / 6.0f * (q(k - 1) + 4.0f * q(k) + q(k + 1)) * enc->units_per_rev;
  }
  int32_t rev = -1;
  // The search for the reversal starts after the first quarter of the recording; rev stays -1 when
  // the speed does not turn negative from there on.
  for (int32_t k = n / 4; k <= last && rev < 0; ++k)
    if (q(k) < -kEps) rev = k;
  // e ends the fall of M after the reversal (its first rise, or the
  // smallest M when it rises at once); o is the last k of that fall still
  // within 1.1 F- (searched over the fall only: later, once the axis is at
  // rest again, M comes back up, and o past e would leave no model).
  int32_t o = rev - 1;
  int32_t e = rev;
  if (rev >= 0) {
    while (e < last && res[e] >= res[e + 1]) ++e;
    if (e == rev)
      for (int32_t k = rev; k <= last; ++k)
        if (res[k] < res[e]) e = k;
    for (int32_t k = rev; k <= e; ++k)
      if (res[k] >= -1.1f * r.f_neg) o = k;
  }
  // rev < e - 1 gives at least three rows for the three unknowns, and o < e at least one row past
  // o.
  if (rev >= 0 && rev < e - 1 && o < e) {
    const bool coarse = h > 0.002f;
    // In both cases lambda is 1 - h / c2 and beta is h / c2 with the c2 stored below, a
    // first-order lag of time c2. At h = 0.0005 these are 0.75, 0.25 and 0.002; at h = 0.004 they
    // are 0.5, 0.5 and 0.008.
    const float lambda = coarse ? 0.5f : 1.0f - h / 0.002f;
    const float beta = coarse ? 0.5f : h / 0.002f;
    // The rows in order: w carries from one row to the next.
    float w = 0.0f;
    float theta[3] = {};
    const bool done = least_squares(e - rev + 1, 3, [&](int32_t i, float* x, float* y) {
      const int32_t k = rev + i;
      // Scales M from the band -F- .. F+ to 0 .. 2: with F+ = F- = 2 Nm, M = -2 gives 0, M = 0
      // gives 1 and M = 2 gives 2.
      const float target = 2.0f * (r.f_neg + res[k]) / f_sum;
      if (k > o) {
        x[0] = 0.0f, x[1] = 0.0f, x[2] = w;
        *y = target;
        w = lambda * w;
      } else {
        // The position counts from the start of the recording, not from the reversal; the -1
        // column takes up that offset, and its theta[1] is not kept.
        x[0] = z[k], x[1] = -1.0f, x[2] = w;
        *y = target - 1.0f;
        // w is advanced after its use, so row k sees the lagged speed of the rows before it.
        w = beta * (z[k] - (k > 0 ? z[k - 1] : 0.0f)) / h + lambda * w;
      }
    }, theta);
    if (done) {
      r.c0 = std::max(theta[0], 0.0f);
      r.c1 = r.c0 < kEps ? 0.0f : std::max(theta[2], 0.0f);
      if (r.c0 < kEps) r.c0 = 0.0f;
      r.c2 = coarse ? 2.0f * h : 0.002f;
    }
  }
  mfree(&work);
}

TuneFfResult* tune_ff_result() {
  FfState* p = places.current();
  return p != nullptr ? &p->result : nullptr;
}

TuneFfTrial* tune_ff_trial() {
  FfState* p = places.current();
  return p != nullptr ? &p->trial : nullptr;
}

TuneFfRls* tune_ff_rls() {
  FfState* p = places.current();
  return p != nullptr ? &p->rls : nullptr;
}

namespace {

constexpr uint32_t kWordPassiveBoth = 0x8008;
constexpr uint32_t kWordPassiveNegative = 0x800A;
constexpr float kRlsStart = 1000.0f;  // the covariance's diagonal at the start

// Acceleration (rad/s^2) and speed (rev/s) of the set speed in units/s.
void motion_regressors(float v, float v_prev, float* phi) {
  const EncoderInterface* enc = glax->enc.pos_enc;
  const float r = enc != nullptr ? enc->revs_per_unit : 0.0f;
  phi[0] = kTwoPi * r * (v - v_prev) * inv_tc_cycle_time;
  phi[1] = v * r;
}
float count_dir() {
  const EncoderInterface* enc = glax->enc.pos_enc;
  return enc != nullptr && enc->dir < 0 ? -1.0f : 1.0f;
}
// At most one of the two columns is nonzero, and neither at standstill. The negative one holds -1,
// so friction against the motion gives a positive torque in both.
void signs_both(float v, float* phi) {
  const float d = v * count_dir();
  phi[2] = d > kEps ? 1.0f : 0.0f;
  phi[3] = d < -kEps ? -1.0f : 0.0f;
}

// Stores a result into its ParID's variable, past its write handler.
void store(uint16_t parid, float v) {
  if (uint8_t* p = parid_var_ptr(parid)) std::memcpy(p, &v, sizeof v);
}

}  // namespace

void ff_passive_calc_in1(float v, float v_prev, float* phi) {
  motion_regressors(v, v_prev, phi);
  signs_both(v, phi);
  // The constant must stay the last regressor: tune_ff_passive_end reads the load torque from
  // theta[n - 1].
  phi[4] = 1.0f;
}
// The friction column is 1 for either way of moving, so theta[2] carries the sign of the torque;
// tune_ff_passive_end resolves it from the mode word and the counting direction.
void ff_passive_calc_in2(float v, float v_prev, float* phi) {
  motion_regressors(v, v_prev, phi);
  phi[2] = std::fabs(v) > kEps ? 1.0f : 0.0f;
  phi[3] = 1.0f;
}
void ff_passive_calc_in3(float v, float v_prev, float* phi) {
  motion_regressors(v, v_prev, phi);
  signs_both(v, phi);
}
void ff_passive_calc_in4(float v, float v_prev, float* phi) {
  motion_regressors(v, v_prev, phi);
  phi[2] = std::fabs(v) > kEps ? 1.0f : 0.0f;
}

bool tune_ff_passive_start() {
  TuneFfRls* rls = tune_ff_rls();
  if (rls == nullptr) return false;
  const TuneState& t = glax->tune;
  const bool both = t.mode_word == kWordPassiveBoth;
  const bool offset = (t.options & kTuneOptLoadFirst) != 0;
  *rls = TuneFfRls{};
  if (offset) {
    rls->regressor = both ? &ff_passive_calc_in1 : &ff_passive_calc_in2;
    rls->n = both ? 5 : 4;
  } else {
    rls->regressor = both ? &ff_passive_calc_in3 : &ff_passive_calc_in4;
    rls->n = both ? 4 : 3;
  }
  // The rows of p keep a stride of 5 for any n: with n = 3 the diagonal is p[0], p[6] and p[12].
  for (uint32_t i = 0; i < rls->n; ++i) rls->p[i * 5 + i] = kRlsStart;
  // Starting from the present speed keeps the first acceleration from being a jump from 0.
  rls->v_prev = parid_row_f32(id::pctrl_set_speed);
  glax->pident.trace_var1 = -1.0f;
  return true;
}

void tune_ff_passive_update() {
  TuneFfRls* rls = tune_ff_rls();
  if (rls == nullptr || rls->regressor == nullptr) return;
  const float v = parid_row_f32(id::pctrl_set_speed);
  const float y = parid_row_f32(id::motor_torque);
  const uint32_t n = rls->n;
  float phi[5] = {};
  rls->regressor(v, rls->v_prev, phi);
  bool finite = std::isfinite(y);
  for (uint32_t i = 0; i < n; ++i) finite = finite && std::isfinite(phi[i]);
  if (finite) {
    float k[5] = {};
    for (uint32_t i = 0; i < n; ++i)
      for (uint32_t j = 0; j < n; ++j) k[i] += rls->p[i * 5 + j] * phi[j];
    float s = 1.0f;
    // e is the error of the old theta and must be complete before the loop below changes theta.
    float e = y;
    for (uint32_t i = 0; i < n; ++i) {
      s += phi[i] * k[i];
      e -= rls->theta[i] * phi[i];
    }
    if (std::fabs(s) < kEps) s = s < 0.0f ? -kEps : kEps;
    for (uint32_t i = 0; i < n; ++i) {
      const float g = k[i] / s;
      // P loses k k^T / s without a forgetting factor, so early and late cycles count alike. With
      // one active regressor of 1 and y = 2, the first update has k = 1000 and s = 1001 and moves
      // that theta to 1.998.
      for (uint32_t j = 0; j < n; ++j) rls->p[i * 5 + j] -= g * k[j];
      rls->theta[i] += g * e;
      rls->phi[i] = phi[i];
    }
  }
  // Kept for a skipped cycle too, so the next difference still spans one cycle; a speed that is
  // not finite therefore also costs the following cycle.
  rls->v_prev = v;
  glax->pident.trace_var1 = v;
  glax->pident.trace_var2 = y;
}

void tune_ff_passive_end() {
  PidentState& pi = glax->pident;
  const TuneState& t = glax->tune;
  const TuneFfRls* rls = tune_ff_rls();
  bool finite = rls != nullptr;
  for (uint32_t i = 0; finite && i < rls->n; ++i) finite = std::isfinite(rls->theta[i]);
  if (!finite || !(rls->theta[0] > 0.0f)) {
    pi.quality = 0.0f;
    pi.quality_info = kTuneInfoFfInertia;
    return;
  }
  const float* th = rls->theta;
  const bool positive_count = count_dir() > 0.0f;
  float f_pos = 0.0f, f_neg = 0.0f;
  if (t.mode_word == kWordPassiveBoth) {
    f_pos = th[2];
    f_neg = th[3];
  } else if (t.mode_word == kWordPassiveNegative) {
    f_pos = positive_count ? 0.0f : th[2];
    f_neg = positive_count ? -th[2] : 0.0f;
  } else {
    f_pos = positive_count ? th[2] : 0.0f;
    f_neg = positive_count ? 0.0f : -th[2];
  }
  store(id::ff_inertia, th[0]);
  store(id::ff_speed_torque_factor, std::max(th[1], 0.0f));
  store(id::ff_load_torque, (t.options & kTuneOptLoadFirst) != 0 ? std::max(th[rls->n - 1], 0.0f) : 0.0f);
  store(id::ff_torque_pos_dir, std::max(f_pos, 0.0f));
  store(id::ff_torque_neg_dir, std::max(f_neg, 0.0f));
  pi.trace_var2 = 1.0f;
  pi.quality = 100.0f;
}

void tune_init_ff() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  PidentState& pi = ax.pident;
  ax.background_hook = &drv_empty_fct;
  TuneFfTrial* tr = tune_ff_trial();
  float j = std::max(parid_row_f32(id::motor_inertia), t.estimated_inertia);
  if (!(j > kEps)) j = kEps;
  t.estimated_inertia = j;
  if (tr == nullptr) {
    pi.quality = 0.0f;
    pi.quality_info = kTuneInfoFfInertia;
    return;
  }
  *tr = TuneFfTrial{};
  const float rated = std::min(parid_row_f32(id::motor_rated_current), parid_row_f32(id::inverter_rated_current));
  tr->torque_limit = t.max_percent_current * 0.01f * parid_row_f32(id::motor_torque_constant) * kSqrtHalf * kSqrt2 * rated;
  float a = t.acceleration;
  if (a == 0.0f && tune_run_encoderless()) {
    a = std::min(std::min(parid_row_f32(id::lim_max_acc_pos_dir), parid_row_f32(id::lim_max_dec_pos_dir)),
                 std::min(parid_row_f32(id::lim_max_acc_neg_dir), parid_row_f32(id::lim_max_dec_neg_dir)));
  } else if (a == 0.0f) {
    const float units_per_rev = ax.enc.pos_enc != nullptr ? ax.enc.pos_enc->units_per_rev : 0.0f;
    // 10 Nm on 0.01 kg m^2 give 1000 rad/s^2 or 159 rev/s^2; at 360 units per revolution the first
    // trial takes 57.3 of about 57300 units/s^2.
    a = tr->torque_limit * units_per_rev * kInvTwoPi / j * kFirstTrialShare;
  }
  t.accel = a;
  tr->saved_accel = a;
  tr->distance = t.max_move_distance;
  tr->recording = t.acceleration != 0.0f ? 1 : 0;
  pi.iteration = 0;
  t.trace_fn = &trace_with_par;
  pi.trace_var1 = 0.0f;
  pi.trace_var2 = 0.0f;
  pi.quality = 100.0f;
}

void tune_trace_ff() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  TuneFfTrial* tr = tune_ff_trial();
  free_trc_data(&t.ch1, &t.ch2);
  if (tr == nullptr) {
    ax.pident.quality = 0.0f;
    ax.pident.quality_info = kTuneInfoFfInertia;
    ax.background_hook = &drv_empty_fct;
    return;
  }
  TuneFfMove m{t.speed, t.accel, tr->distance};
  calc_trace_par_ff(m);
  if (ax.pident.quality == 0.0f) return;
  t.speed = m.v;
  tr->distance = m.distance;
  // The pause equals the acceleration time up to 0.5 s: 100 units/s at 1000 units/s^2 waits 0.1 s,
  // at 100 units/s^2 0.5 s instead of 1 s.
  tr->wait = std::min(m.v / m.a, kTrialWaitMax);
  if (alloc_trc_data(&t.ch1, &t.ch2, static_cast<int32_t>(t.n_samples)) != 0) {
    ax.pident.quality = 0.0f;
    ax.pident.quality_info = kTuneInfoFfInertia;
  }
}

void tune_calc_ff() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  TuneFfResult* res = tune_ff_result();
  const EncoderInterface* enc = ax.enc.pos_enc;
  const int32_t n = t.ch1.row != nullptr && t.ch2.row != nullptr ? t.ch1.cols : 0;
  const float h = t.ts;
  const bool both = t.mode_word == kWordBoth;
  const int32_t m = both ? 4 : 3;
  bool done = false;
  if (res != nullptr) {
    TuneFfResult& r = *res;
    r = TuneFfResult{};
    // n samples give n - 1 rows (the acceleration takes the next sample).
    if (enc != nullptr && n - 1 >= m && h > 0.0f && std::isfinite(h)) {
      const float* speed = t.ch1.row[0];
      const float* torque = t.ch2.row[0];
      const float rpu = enc->revs_per_unit;
      if ((t.options & kTuneOptLoadFirst) != 0) {
        float sum = 0.0f;
        for (int32_t k = 0; k < n; ++k) sum += torque[k];
        // T0 is the mean torque, not a fitted column; the rows below subtract it, so it must be
        // set before the fit.
        r.t0 = sum / static_cast<float>(n);
      }
      float theta[4] = {};
      done = least_squares(n - 1, m, [&](int32_t k, float* x, float* y) {
        const float u = speed[k] * rpu;
        x[0] = kTwoPi * (speed[k + 1] * rpu - u) / h;
        x[1] = u;
        if (both) {
          x[2] = u > kEps ? 1.0f : 0.0f;
          x[3] = u < -kEps ? -1.0f : 0.0f;
        } else {
          x[2] = std::fabs(u) > kEps ? 1.0f : 0.0f;
        }
        *y = torque[k] - r.t0;
      }, theta);
      if (done) {
        r.j = std::max(theta[0], 0.0f);
        r.b = std::max(theta[1], 0.0f);
        // The columns follow the sign of the raw set speed, so for an encoder that counts
        // backwards positive and negative friction change places. The passive regressors apply
        // that sign themselves.
        const bool positive_count = enc->dir >= 0;
        if (both) {
          r.f_pos = std::max(positive_count ? theta[2] : theta[3], 0.0f);
          r.f_neg = std::max(positive_count ? theta[3] : theta[2], 0.0f);
        } else {
          const float c = std::fabs(theta[2]);
          const bool to_pos = (t.mode_word == kWordPositive) == positive_count;
          r.f_pos = to_pos ? c : 0.0f;
          r.f_neg = to_pos ? 0.0f : c;
        }
        // Runs last because it subtracts the fitted terms in r. Its failure leaves c0 at 0 without
        // clearing done; tune_end_ff reports it.
        if (both && parid_row_u16(id::ff_mode) == kFfModeMaxwell) tune_ff_friction_model(speed, torque, n, h, r);
      } else {
        r = TuneFfResult{};
      }
    }
  }
  if (!done) {
    ax.pident.quality = 0.0f;
    ax.pident.quality_info = kTuneInfoFfInertia;
  }
  ax.background_hook = &drv_empty_fct;
}

void tune_end_ff() {
  DrvAxisRecord& ax = *glax;
  TuneState& t = ax.tune;
  const TuneFfResult* res = tune_ff_result();
  const TuneFfResult r = res != nullptr ? *res : TuneFfResult{};
  if (t.saved != nullptr && t.working != nullptr) {
    TuneSavedParams& w = *t.working;
    // The whole saved set goes first; copying it later would undo the results. The writes happen
    // even after a failure, with whatever r holds.
    w = *t.saved;
    tune_set_u32(w, id::ctrl_mode, kCtrlModeFeedForward);
    tune_set_f32(w, id::pctrl_prediction_time, kFfDelay);
    tune_set_f32(w, id::pctrl_total_delay_time, kFfDelay);
    tune_set_f32(w, id::ff_load_torque, r.t0);
    tune_set_f32(w, id::ff_torque_pos_dir, r.f_pos);
    tune_set_f32(w, id::ff_torque_neg_dir, r.f_neg);
    tune_set_f32(w, id::ff_speed_torque_factor, r.b);
    tune_set_f32(w, id::ff_inertia, r.j);
    tune_set_f32(w, id::ff_friction_c0, r.c0);
    tune_set_f32(w, id::ff_friction_c1, r.c1);
    tune_set_f32(w, id::ff_friction_c2, r.c2);
  }
  if (!(r.j > 0.0f && ax.pident.quality == 100.0f)) {
    // A failure before (a move too short, no memory) keeps its reason.
    if (!(ax.pident.quality == 0.0f && ax.pident.quality_info != 0)) ax.pident.quality_info = kTuneInfoFfInertia;
    ax.pident.quality = 0.0f;
  }
  // This test comes last, so in feed-forward mode 2 a missing c0 sets the final reason; that
  // includes one-way runs, for which tune_calc_ff fits no friction model.
  if (parid_row_u16(id::ff_mode) == kFfModeMaxwell && r.c0 < kEps) {
    ax.pident.quality = 0.0f;
    ax.pident.quality_info = kTuneInfoFfFriction;
  }
  ax.background_hook = &drv_empty_fct;
}

}  // namespace drv
