// Maximum torque per current (see mtpc.h).
#include "drive/control/mtpc.h"

#include <algorithm>
#include <cmath>

#include "drive/control/ctrl_state.h"
#include "drive/control/flux.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

namespace {

// Builds current tables for a salient synchronous motor and replaces the current references from
// them. Rows are the torque command expressed as a q current, columns the speed; column 0 holds
// the least current for the torque, and the later columns continue from it into field weakening.
// An init call requests a computation, a cyclic step machine hands it to the single background
// hook, and the finished state lets mtpc_refset use the result. The two computations have separate
// machines, and the speed columns wait for a pending column 0.
constexpr float kEps = 1.1920929e-7f;
constexpr float kTwoPi = 6.2831853f;
constexpr float kInvSqrt3 = 0.57735026f;
constexpr float kLast = static_cast<float>(kMtpcGrid - 1);
constexpr int kWalkSteps = 500;
constexpr float kWalkDivisor = 4000.0f;
constexpr uint16_t kMotorTypeInduction = 1;

MtpcTables& mt() { return glax->mtpc; }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// a / b, or 0 when b is zero or the quotient is not finite.
float div_or_zero(float a, float b) {
  if (b == 0.0f) return 0.0f;
  const float q = a / b;
  return std::isfinite(q) ? q : 0.0f;
}

// A salient synchronous motor with usable data.
bool qualifies() {
  const CtrlRecord& c = glax->ctrl;
  if (parid_row_u16(parid::id::motor_type) == kMotorTypeInduction) return false;
  // These values become divisors in the table computations, so zero must not get past here.
  if (c.pole_pairs <= 0.0f || c.torque_const <= 0.0f || c.max_current <= 0.0f || c.flux_per_amp <= 0.0f) return false;
  return c.ld_lq_diff < -kEps && c.ld > 0.0f;
}

// The error stays until steps() finds the whole init word zero, so another init step's bit keeps
// it raised.
void init_active() {
  glax->ctrl.init_step_word |= kInitStepMtpc;
  ctrl_error_set(kCtrlErrInitActive);
}

// A request or computation under way goes through kMtpcRestart, where steps() first releases the
// hook.
uint32_t start_state(uint32_t state) { return state == kMtpcIdle || state == kMtpcDone ? kMtpcRequested : kMtpcRestart; }

// The background functions: each computes once per hand-over, and marks
// its machine done only when no restart has handed the slot over again
// meanwhile.
template <uint32_t MtpcTables::*State, uint32_t MtpcTables::*Run, void (*Compute)()>
void background_fct() {
  MtpcTables& m = mt();
  if (m.*State != kMtpcComputing) return;
  // The state alone cannot show a restart, because it may be kMtpcComputing again for a newer
  // hand-over. If run was 4 here and is 5 after Compute, the old result is not marked done.
  const uint32_t run = m.*Run;
  Compute();
  if (m.*Run == run && m.*State == kMtpcComputing) m.*State = kMtpcDone;
}

void compute_mtpc();
void compute_fw();
// steps() also compares the hook with these addresses, so a machine releases only its own
// hand-over.
constexpr StepFct kMtpcBackground = &background_fct<&MtpcTables::mtpc_state, &MtpcTables::mtpc_run, &compute_mtpc>;
constexpr StepFct kFwBackground = &background_fct<&MtpcTables::fw_state, &MtpcTables::fw_run, &compute_fw>;

// One step of a step machine on its own state, element and computation.
void steps(uint32_t& state, uint32_t& run, CycFctEl& el, StepFct background, bool may_start) {
  DrvAxisRecord& ax = *glax;
  switch (state) {
    case kMtpcRequested:
      // The hook is a single slot; while other work occupies it, the request stays pending and is
      // tried again on the next call.
      if (may_start && ax.background_hook == &drv_empty_fct) {
        // The run count and state must be set before the hook, since the background function
        // returns at once unless its state is kMtpcComputing.
        ++run;
        state = kMtpcComputing;
        ax.background_hook = background;
      }
      break;
    case kMtpcDone:
      if (ax.background_hook == background) ax.background_hook = &drv_empty_fct;
      ax.ctrl.init_step_word &= ~kInitStepMtpc;
      if (ax.ctrl.init_step_word == 0) ctrl_error_clr(kCtrlErrInitActive);
      delete_cycsysfct(&el);
      el.function = nullptr;
      break;
    case kMtpcRestart:
      // Start over with the new data; a computation still in progress ends
      // without marking this machine done.
      if (ax.background_hook == background) ax.background_hook = &drv_empty_fct;
      state = kMtpcRequested;
      break;
    default:
      break;
  }
}

// The table point of row `j` at column `c`, interpolated over the rows.
float row_lerp(const float (&tab)[kMtpcGrid][kMtpcGrid], unsigned k, float u, unsigned c) {
  // In the last row both points coincide, so no row beyond the table is read.
  return lerp(tab[k][c], tab[std::min(k + 1, kMtpcGrid - 1)][c], u);
}

}  // namespace

void mtpc_init() {
  if (!qualifies()) return;
  MtpcTables& m = mt();
  init_active();
  // This must leave the idle or done state before the speed columns' machine runs, or they would
  // start from the old column 0.
  m.mtpc_state = start_state(m.mtpc_state);
  enter_cycsysfct(&m.mtpc_steps_el, &mtpc_init_steps, nullptr);
  mtpc_fw_init_fct();
}

void mtpc_fw_init() {
  if (qualifies()) mtpc_fw_init_fct();
}

void mtpc_fw_init_fct() {
  MtpcTables& m = mt();
  const CtrlRecord& c = glax->ctrl;
  const FluxCtrlData& f = glax->flux;
  // Until compute_fw sets this again, mtpc_refset falls back to column 0.
  m.fw_valid = 0;
  const float kph = glax->ireg.volt_util;
  const float udc = glax->udc.nominal;
  const float ulim = f.fw_udc;
  const float psi = c.flux_per_amp;
  m.spd_max = div_or_zero(ulim * kph, c.flux);
  m.flux_min = div_or_zero(kph * udc * c.flux / kTwoPi, c.pole_pairs * ulim * kInvSqrt3);
  // Coefficients of the curve of greatest torque for a given flux: id * id + 2 * fw_a * id + fw_b
  // = fw_c * iq * iq.
  m.fw_a = div_or_zero(0.5f * psi * (c.ld_lq_diff + c.ld), c.ld * c.ld_lq_diff);
  m.fw_b = div_or_zero(psi * psi, c.ld * c.ld_lq_diff);
  m.fw_c = div_or_zero(c.lq * c.lq, c.ld * c.ld);
  init_active();
  m.fw_state = start_state(m.fw_state);
  enter_cycsysfct(&m.fw_steps_el, &mtpc_fw_init_steps, nullptr);
}

void mtpc_init_steps(void*) { steps(mt().mtpc_state, mt().mtpc_run, mt().mtpc_steps_el, kMtpcBackground, true); }
// The field-weakening columns start from column 0: they wait for a pending
// maximum-torque-per-current computation.
void mtpc_fw_init_steps(void*) {
  MtpcTables& m = mt();
  const bool column0_ready = m.mtpc_state == kMtpcIdle || m.mtpc_state == kMtpcDone;
  steps(m.fw_state, m.fw_run, m.fw_steps_el, kFwBackground, column0_ready);
}

void mtpc_init_background() { kMtpcBackground(); }
void mtpc_fw_init_background() { kFwBackground(); }

namespace {

void compute_mtpc() {
  MtpcTables& m = mt();
  const CtrlRecord& c = glax->ctrl;
  const float p = c.pole_pairs, kt = c.torque_const, ipk = c.max_current;
  const float psi = c.flux_per_amp, dl = c.ld_lq_diff;
  // Solves the torque equation for the q current: iq = flux_eff * command / (psi + dl * id).
  // compute_fw uses it to hold the torque while id changes.
  m.flux_eff = kt * 2.0f / (3.0f * p);
  float id[kMtpcGrid], iq[kMtpcGrid], t[kMtpcGrid];
  m.trq_max = 0.0f;
  for (unsigned i = 0; i < kMtpcGrid; ++i) {
    iq[i] = static_cast<float>(i) * ipk / static_cast<float>(kMtpcGrid);
    // With psi 0.08, dl -0.001 and iq 30, h is 1.25 and id is -10. If kt is 0.12 * p, t is 33.75:
    // the reluctance torque makes 30 A act like a command of 33.75.
    const float h = std::sqrt(1.0f + 4.0f * dl * dl * iq[i] * iq[i] / (psi * psi));
    id[i] = -0.5f * psi / dl * (1.0f - h);
    t[i] = 0.75f * p * psi * iq[i] * (1.0f + h) / kt;
    // The amplitude grows with i, so the last sample within the current limit sets the table's
    // end.
    if (std::sqrt(iq[i] * iq[i] + id[i] * id[i]) <= ipk) m.trq_max = t[i];
  }
  m.row_inv_step = div_or_zero(kLast, m.trq_max);
  // Commands and samples both rise, so k never has to go back and one pass turns t(iq) into
  // currents at evenly spaced commands.
  unsigned k = 1;
  for (unsigned j = 0; j < kMtpcGrid; ++j) {
    m.trq_grid[j] = static_cast<float>(j) * m.trq_max / kLast;
    while (k < kMtpcGrid - 1 && !(t[k] > m.trq_grid[j])) ++k;
    const float u = div_or_zero(m.trq_grid[j] - t[k - 1], t[k] - t[k - 1]);
    m.id_tab[j][0] = lerp(id[k - 1], id[k], u);
    m.iq_tab[j][0] = lerp(iq[k - 1], iq[k], u);
  }
}

void compute_fw() {
  MtpcTables& m = mt();
  const CtrlRecord& c = glax->ctrl;
  const float p = c.pole_pairs, ipk = c.max_current, psi = c.flux_per_amp;
  const float ld = c.ld, lq = c.lq, dl = c.ld_lq_diff;
  const float ku = glax->flux.reserve;
  const float u_ph = glax->udc.nominal * glax->ireg.volt_util;
  m.col_inv_step = div_or_zero(kLast, m.spd_max);
  for (unsigned col = 0; col < kMtpcGrid; ++col) m.spd_grid[col] = static_cast<float>(col) * m.spd_max / kLast;
  float w[kMtpcGrid];
  auto flux_of = [&](float id, float iq) { return std::sqrt((psi + ld * id) * (psi + ld * id) + (lq * iq) * (lq * iq)); };
  auto boundary = [&](float id, float iq) {
    return m.fw_a + id + std::sqrt(std::max(m.fw_a * m.fw_a - m.fw_b + m.fw_c * iq * iq, 0.0f));
  };
  for (unsigned j = 0; j < kMtpcGrid; ++j) {
    // The working point is carried from column to column, so each speed continues the walk where
    // the previous one ended.
    float id = m.id_tab[j][0], iq = m.iq_tab[j][0];
    float psi_s = flux_of(id, iq);
    for (unsigned col = 1; col < kMtpcGrid; ++col) {
      const float omega = m.spd_grid[col] * p * kTwoPi;
      // The flux the voltage allows falls with speed; the reserve factor lowers it and flux_min
      // bounds it from below.
      const float psi_a = std::max(div_or_zero(ku * u_ph, omega), m.flux_min);
      psi_s = flux_of(id, iq);
      float mb = boundary(id, iq);
      float amp = std::sqrt(id * id + iq * iq);
      if (psi_a < psi_s && mb >= 0.0f && amp <= ipk) {
        for (int s = 0; s < kWalkSteps; ++s) {
          // At most 500 steps of 1/4000 of the maximum current move id by one eighth of that
          // current per column.
          id -= ipk / kWalkDivisor;
          // Keeps the row's torque: with psi 0.08, dl -0.001 and flux_eff * command 2.7, moving id
          // from -10 to -20 lowers iq from 30 to 27.
          iq = div_or_zero(m.flux_eff * m.trq_grid[j], psi + dl * id);
          psi_s = flux_of(id, iq);
          amp = std::sqrt(id * id + iq * iq);
          mb = boundary(id, iq);
          if (mb < 0.0f || amp > ipk || psi_s <= psi_a) break;
        }
      }
      m.id_tab[j][col] = id;
      m.iq_tab[j][col] = iq;
    }
    // The speed at which the row's final flux takes the full voltage u_ph; below, it gives the
    // torque limit of each column.
    w[j] = div_or_zero(u_ph, kTwoPi * p * psi_s);
  }
  const float derate_span = m.spd_max * (1.0f - ku);
  for (unsigned col = 0; col < kMtpcGrid; ++col) {
    const float n = m.spd_grid[col];
    unsigned r = kMtpcGrid - 1;
    for (unsigned i = 1; i < kMtpcGrid - 1; ++i) {
      if (w[i] < n) {
        r = i;
        break;
      }
    }
    // Fades the torque out towards spd_max: with spd_max 100 and ku 0.9, the factor is 1 up to 90,
    // 0.5 at 95 and 0 at 100.
    const float f = ku >= 0.9999999f ? 0.0f : std::clamp(div_or_zero(m.spd_max - n, derate_span), 0.0f, 1.0f);
    // Nearly equal speeds would make the interpolation's divisor vanish, so the row's own command
    // is taken.
    if (std::fabs(w[r] - w[r - 1]) < 0.01f * m.spd_max) {
      m.col_trq_max[col] = std::min(f * m.trq_grid[r], m.trq_max);
    } else {
      const float t = lerp(m.trq_grid[r - 1], m.trq_grid[r], (n - w[r - 1]) / (w[r] - w[r - 1]));
      const float v = std::min(f * t, m.trq_max);
      // A speed above w[0] can extrapolate to a negative command, which becomes 0.
      m.col_trq_max[col] = v > 0.0f ? v : 0.0f;
    }
  }
  // Set last, so the speed columns are used only once they are filled.
  m.fw_valid = 1;
}

}  // namespace

void mtpc_refset() {
  CtrlRecord& c = glax->ctrl;
  MtpcTables& m = mt();
  if (c.state <= 12 || m.active == 0 || m.mtpc_state != kMtpcDone) return;
  m.isq_in = c.isq;
  m.isd_in = c.isd;
  const float isq = c.isq;
  const float x_in = std::fabs(isq);
  const FluxCtrlData& f = glax->flux;
  const bool fw = m.fw_valid != 0 && f.fw_configured != 0 && (f.mode & kFluxModeLawMask) == kFluxModeMtpc;
  if (!fw) {
    if (x_in > m.trq_max) {
      c.isd = m.id_tab[kMtpcGrid - 1][0];
      c.isq = isq > 0.0f ? m.iq_tab[kMtpcGrid - 1][0] : -m.iq_tab[kMtpcGrid - 1][0];
      return;
    }
    const auto k = std::min(static_cast<unsigned>(x_in * m.row_inv_step), kMtpcGrid - 1);
    const float u = (x_in - m.trq_grid[k]) * m.row_inv_step;
    // The minimum keeps a d current that is already more negative than the table's.
    c.isd = std::min(c.isd, row_lerp(m.id_tab, k, u, 0));
    const float iqt = row_lerp(m.iq_tab, k, u, 0);
    c.isq = isq > 0.0f ? iqt : -iqt;
    return;
  }
  const float n = std::fabs(glax->sctrl.act_speed);
  unsigned col = 0;
  float v = 0.0f;
  if (n >= m.spd_grid[kMtpcGrid - 1]) {
    m.trq_limit = 0.0f;
    // The last column is reached as the upper neighbour with v = 1, so col + 1 stays inside the
    // table.
    col = kMtpcGrid - 2;
    v = 1.0f;
  } else {
    col = std::min(static_cast<unsigned>(n * m.col_inv_step), kMtpcGrid - 2);
    v = (n - m.spd_grid[col]) * m.col_inv_step;
    m.trq_limit = std::min(m.trq_max, lerp(m.col_trq_max[col], m.col_trq_max[col + 1], v));
  }
  const float x = std::min(x_in, m.trq_limit);
  const auto k = std::min(static_cast<unsigned>(x * m.row_inv_step), kMtpcGrid - 1);
  const float u = (x - m.trq_grid[k]) * m.row_inv_step;
  const float idt = lerp(row_lerp(m.id_tab, k, u, col), row_lerp(m.id_tab, k, u, col + 1), v);
  const float iqt = lerp(row_lerp(m.iq_tab, k, u, col), row_lerp(m.iq_tab, k, u, col + 1), v);
  c.isd = std::min(c.isd, idt);
  c.isq = isq >= 0.0f ? iqt : -iqt;
  // Adds the d current's voltage at this speed, so it must follow the new c.isd; a negative
  // current lowers the sum.
  glax->ireg.emf_voltage += c.isd * c.ld * c.pole_pairs * n * kTwoPi;
}

void mtpc_activate() { mt().active = 1; }
void mtpc_off() { mt().active = 0; }

bool mtpc_active() { return mt().active != 0; }
// The DC link voltage enters only the speed columns, so column 0 is kept.
void mtpc_udc_init() { mtpc_fw_init(); }

}  // namespace drv
