// The repetitive speed controller: its start and stop, the set-up of the
// Bessel filter and the period over five drive cycles, the learning and
// feed-forward step of every speed-loop sample, and its ParIDs.
#include "drive/control/rc_ctrl.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include "drive/control/sctrl.h"
#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/fb/fctblk.h"
#include "drive/runtime/vtr_malloc.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr uint16_t kCmdStart = 258;
constexpr uint16_t kCmdStop = 259;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kTwo32 = 4294967296.0f;
// The third-order Bessel low-pass 1 / (1 + a s + 0.4 a^2 s^2 + a^3 s^3 / 15)
// with a = kBesselDelay / (2 pi f_cutoff): a is its delay at low frequencies.
constexpr float kBesselDelay = 1.7556796f;
constexpr uint8_t kBesselOrder = 3;
constexpr uint8_t kInitStagePeriod = 4;
constexpr float kCutoffMin = 10.0f;  // Hz
constexpr uint32_t kFilterOrderMin = 2;
constexpr uint32_t kFilterOrderMax = 31;
constexpr uint32_t kFilterTypeMax = 1;
constexpr uint32_t kSourceMask = 0xF;
constexpr uint32_t kSourceMax = kRcSourceTime;
constexpr uint32_t kModeHighNibbleMax = 1;
constexpr uint32_t kModeAllowed = 0xFF;
// The defaults of the axis start-up.
constexpr float kCutoffDefault = 100.0f;   // Hz
constexpr float kPredictDefault = 0.0008f;  // s
// The period bounds: increments (or samples) of one period, and the ratio
// of revolutions of a position period. A period is counted in a 32-bit
// signed accumulator, so it holds at least one and at most 2^31 - 1 counts.
constexpr float kPeriodMin = 1.0f;
constexpr float kPeriodMax = 2147483520.0f;  // the largest f32 below 2^31
constexpr float kRatioMin = 0.01f;
constexpr float kMsPerSecond = 0.001f;
// The fade-in: the first period learns for 1.25 periods, the fade-in
// takes one (in 1/65536 of the period).
constexpr int32_t kFirstPeriodAmp = 81919;
constexpr int32_t kFadeInAmp = 65535;
constexpr float kInvAmpUnit = 1.0f / 65536.0f;
constexpr uint32_t kQuarterPeriod = 1u << 30;
// Skipped cells filled per step at most.
constexpr uint32_t kFillMax = 10;
constexpr float kMinAdvanceFactor = 4.0f;

RepetitiveControl& rcd() { return glax->rc; }

bool setup_listed(const RepetitiveControl& r) { return r.init_el.function != nullptr; }
bool running(const RepetitiveControl& r) { return r.state != kRcStateOff || setup_listed(r); }

// A configuration write while the controller learns or sets up: 6064.
bool refused_while_running() {
  if (!running(rcd())) return false;
  pmod_write_error_resp(kErrRcActive, nullptr);
  return true;
}

void clear_sctrl_bits() { glax->sctrl.addon_flags &= ~kSctrlAddonRcAny; }

// A non-negative phase advance as a 32-bit fraction, modulo the period.
uint32_t frac32(float x) {
  if (!(x >= 0.0f)) return 0;
  if (x < kTwo32) return static_cast<uint32_t>(x);
  return static_cast<uint32_t>(std::fmod(static_cast<double>(x), 4294967296.0));
}

void free_table(RepetitiveControl& r) {
  if (r.table != nullptr) vtr_free(r.table);
  r.table = nullptr;
}

// ---- start and stop ----

void rc_start() {
  RepetitiveControl& r = rcd();
  if (r.res == 0) {
    const uint32_t info = id::rc_resolution;
    pmod_write_error_resp(kErrParMissing, &info);
    return;
  }
  if (setup_listed(r)) {
    r.init_stage = 0;  // the set-up starts over
    return;
  }
  r.state = kRcStateOff;
  clear_sctrl_bits();
  r.init_stage = 0;
  enter_cycsysfct(&r.init_el, &rc_init, nullptr);
}

void rc_stop() {
  RepetitiveControl& r = rcd();
  // A set-up still running would start the controller after the stop.
  delete_cycsysfct(&r.init_el);
  r.state = kRcStateOff;
  r.pos_mode = 0;
  clear_sctrl_bits();
}

// The end of the set-up: 0, or the error entered when the period is out of
// its bounds (the controller then stays off).
uint16_t period_setup(RepetitiveControl& r) {
  const CtrlRecord& c = glax->ctrl;
  const float f_sl = c.inv_sctrl_cycle_time;  // speed-loop samples per second
  const uint32_t source = r.mode & kSourceMask;
  float period = 0.0f;
  if (source == kRcSourceTime) {
    period = static_cast<float>(r.par1) * kMsPerSecond * f_sl;
    if (period < kPeriodMin || period > kPeriodMax) {
      const uint32_t info = id::rc_par1;
      pmod_write_error_fifo(period < kPeriodMin ? kErrNeededTooLow : kErrNeededTooHigh, &info);
      return 1;
    }
    r.src = &dummy_one;
  } else {
    DrvEncoders& e = glax->enc;
    const EncoderInterface* enc = source == kRcSourceMotorEnc ? e.motor_enc
                                  : source == kRcSourcePosEnc ? e.pos_enc
                                                              : &e.itf[2];
    const float ratio = static_cast<float>(r.par2) / static_cast<float>(r.par1);
    period = static_cast<float>(enc->incr) * ratio;
    uint32_t info = id::rc_par2;
    uint16_t error = 0;
    if (period > kPeriodMax) error = kErrNeededTooHigh;
    if (period < kPeriodMin) error = kErrNeededTooLow;
    if (error == 0 && ratio < kRatioMin) {
      info = id::rc_par1;
      error = kErrNeededTooLow;
    }
    if (error != 0) {
      pmod_write_error_fifo(error, &info);
      return error;
    }
    r.src = &enc->pos_diff;
  }
  r.period = f32_to_i32_sat(period);
  r.scale16 = 65535.0f / static_cast<float>(r.period);
  // The delay and the lead as period fractions per count of the source:
  // times the samples per second over the counts per period.
  const float w = f_sl / static_cast<float>(r.period);
  r.lead = w * r.delay + r.t_predict * kTwo32 * w;
  r.delay = w * r.delay;
  return 0;
}

}  // namespace

// ---- ParID handlers ----

namespace {

void rc_wr_cmd(ParIdWrRec* rec) {
  switch (rec_u16(rec)) {
    case kCmdStart:
      rc_start();
      break;
    case kCmdStop:
      rc_stop();
      break;
    default:
      pmod_write_error_resp(kErrOutsideRange, nullptr);
      break;
  }
}

void rc_wr_time_or_speed(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, FLT_MAX) != 0) return;
  if (rec->parid == id::rc_prediction_time) {
    rcd().t_predict = v;
  } else {
    rcd().speed_min = v;
  }
}

void rc_wr_cutoff(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kCutoffMin, 0.5f * glax->ctrl.inv_sctrl_cycle_time) == 0) rcd().f_cutoff = v;
}

void rc_wr_filter_order(ParIdWrRec* rec) {
  const uint8_t v = rec_u8(rec);
  if (check_range_ui4(v, kFilterOrderMin, kFilterOrderMax) == 0) rcd().filt_order = v;
}

void rc_wr_filter_type(ParIdWrRec* rec) {
  if (refused_while_running()) return;
  const uint8_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, kFilterTypeMax) == 0) rcd().filt_type = v;
}

void rc_wr_resolution(ParIdWrRec* rec) {
  if (refused_while_running()) return;
  const uint16_t v = rec_u16(rec);
  if (check_range_ui4(v, 0, kRcResolutionMax) != 0) return;
  RepetitiveControl& r = rcd();
  if (v == 0) {
    free_table(r);
    r.res = 0;
    return;
  }
  if (check_range_ui4(v, kRcResolutionMin, kRcResolutionMax) != 0) return;
  if (v == r.res && r.table != nullptr) return;  // a table of this size stays
  free_table(r);
  const uint32_t bytes = 4u << v;
  r.table = static_cast<float*>(vtr_malloc(bytes));
  if (r.table == nullptr) {
    r.res = 0;
    pmod_write_error_fifo(kErrNoMemory, nullptr);
    pmod_write_error_resp(kErrNoMemory, nullptr);
    return;
  }
  std::memset(r.table, 0, bytes);
  r.res = v;
}

void rc_wr_par(ParIdWrRec* rec) {
  if (refused_while_running()) return;
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 1, UINT32_MAX) != 0) return;
  if (rec->parid == id::rc_par1) {
    rcd().par1 = v;
  } else {
    rcd().par2 = v;
  }
}

void rc_wr_mode(ParIdWrRec* rec) {
  if (refused_while_running()) return;
  const uint32_t v = rec_u32(rec);
  if ((v & ~kModeAllowed) != 0 || ((v >> 4) & 0xFu) > kModeHighNibbleMax || (v & kSourceMask) > kSourceMax) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  rcd().mode = v;
}

#define AX(member) offsetof(DrvAxisRecord, member)
const ParIdBinding kBindings[] = {
    {id::rc_cmd, 0, &rc_wr_cmd},
    {id::rc_prediction_time, AX(rc.t_predict), &rc_wr_time_or_speed},
    {id::rc_min_speed, AX(rc.speed_min), &rc_wr_time_or_speed},
    {id::rc_cutoff_freq, AX(rc.f_cutoff), &rc_wr_cutoff},
    {id::rc_filter_order, AX(rc.filt_order), &rc_wr_filter_order},
    {id::rc_state, AX(rc.state), nullptr},
    {id::rc_filter_type, AX(rc.filt_type), &rc_wr_filter_type},
    {id::rc_resolution, AX(rc.res), &rc_wr_resolution},
    {id::rc_output, AX(rc.output), nullptr},
    {id::rc_par1, AX(rc.par1), &rc_wr_par},
    {id::rc_par2, AX(rc.par2), &rc_wr_par},
    {id::rc_mode, AX(rc.mode), &rc_wr_mode},
};
#undef AX

// ---- the step ----

// The cells skipped since the last step take the value of the cell before
// them, in the direction of motion.
void fill_skipped(RepetitiveControl& r, uint32_t i, bool forward) {
  const uint32_t mask = (1u << r.res) - 1u;
  uint32_t j = r.idx_last & mask;
  for (uint32_t n = 0; n < kFillMax; ++n) {
    const uint32_t next = (forward ? j + 1u : j - 1u) & mask;
    if (next == i) return;
    r.table[next] = r.table[j];
    j = next;
  }
}

float filter_step(RepetitiveControl& r) {
  float y = r.fb0 * r.f_in + r.fb1 * r.fx1 + r.fb2 * r.fx2 + r.fb3 * r.fx3 - r.fa1 * r.fy3 - r.fa2 * r.fy2 -
            r.fa3 * r.fy1;
  const TorqueLimiter& tl = glax->tlim;
  y = std::clamp(y, -tl.neg_limit, tl.pos_limit);
  r.fx3 = r.fx2;
  r.fx2 = r.fx1;
  r.fx1 = r.f_in;
  r.fy1 = r.fy2;
  r.fy2 = r.fy3;
  r.fy3 = y;
  return y;
}

}  // namespace

std::span<const ParIdBinding> rc_bindings() { return kBindings; }

void init_rc_var() {
  RepetitiveControl& r = rcd();
  r.f_cutoff = kCutoffDefault;
  r.t_predict = kPredictDefault;
  r.par1 = r.par2 = 1;
}

void rc_init(void*) {
  RepetitiveControl& r = rcd();
  const float ts = glax->ctrl.sctrl_cycle_time;
  const float a = kBesselDelay / (kTwoPi * r.f_cutoff);
  const float e = 2.0f * a;
  const float c = 1.6f * a * a;
  const float f = a * a * a / 15.0f;
  const float ts2 = ts * ts;
  const float ts3 = ts2 * ts;
  switch (r.init_stage) {
    case 0:
      r.coef_tmp = 1.0f / (ts3 + ts2 * e + ts * c + 8.0f * f);
      r.fb0 = ts3 * r.coef_tmp;
      break;
    case 1:
      r.fb1 = 3.0f * r.fb0;
      r.fa1 = (ts2 * e + 3.0f * ts3 - ts * c - 24.0f * f) * r.coef_tmp;
      break;
    case 2:
      r.fb2 = 3.0f * r.fb0;
      r.fa2 = (3.0f * ts3 - ts2 * e - ts * c + 24.0f * f) * r.coef_tmp;
      break;
    case 3:
      r.fb3 = r.fb0;
      r.fa3 = (ts3 - ts2 * e + ts * c - 8.0f * f) * r.coef_tmp;
      break;
    default: {
      // The numerator from the denominator as the filter holds it: in f32
      // the sum 1 + fa1 + fa2 + fa3 is small against its terms at low
      // cut-off frequencies and short samples, and a DC gain off 1 would
      // grow in the learning loop from pass to pass. The sum of four f32 in
      // double is exact.
      const double den = 1.0 + static_cast<double>(r.fa1) + static_cast<double>(r.fa2) + static_cast<double>(r.fa3);
      r.fb0 = r.fb3 = static_cast<float>(den / 8.0);
      r.fb1 = r.fb2 = 3.0f * r.fb0;
      r.delay = a * kTwo32;
      r.filt_order = kBesselOrder;
      delete_cycsysfct(&r.init_el);
      r.init_stage = 0;
      if (period_setup(r) != 0) return;
      r.pos_last = 0;
      r.pos_acc = 0;
      r.output = 0.0f;
      r.idx_last = r.rd_out = r.rd_learn = 0;
      r.hyst_lo = r.hyst_hi = 0;
      r.hyst_width = kQuarterPeriod;
      r.shift = static_cast<uint8_t>(32 - r.res);
      r.cell = 1u << r.shift;
      r.min_adv = 1u + static_cast<uint32_t>(f32_to_i32_sat(static_cast<float>(r.cell) * kMinAdvanceFactor *
                                                             r.f_cutoff * ts));
      if ((r.mode & kRcModePosition) != 0) {
        r.pos_mode = 1;
        glax->sctrl.addon_flags |= kSctrlAddonRcPos;
      } else {
        r.pos_mode = 0;
        glax->sctrl.addon_flags |= kSctrlAddonRc;
      }
      r.state = kRcStateStart;
      return;
    }
  }
  if (r.init_stage < kInitStagePeriod) ++r.init_stage;
}

float rc_cyc(float x) {
  RepetitiveControl& r = rcd();
  if (r.table == nullptr || r.period <= 0) return 0.0f;
  // 1. The phase within the period, as a 32-bit fraction, and its cell.
  const int32_t b = *r.src;
  int32_t acc = i32_wrap_add(r.pos_acc, b);
  if (acc >= r.period) {
    acc -= r.period;
  } else if (acc < 0) {
    acc += r.period;
  }
  // More than a period in one sample: the remainder.
  if (acc < 0 || acc >= r.period) {
    acc %= r.period;
    if (acc < 0) acc += r.period;
  }
  r.pos_acc = acc;
  const uint32_t g = static_cast<uint32_t>(f32_to_i32_sat(static_cast<float>(acc) * r.scale16)) << 16;
  const uint32_t i = g >> r.shift;

  // 2. The direction, with a quarter period of hysteresis, and the cells
  // read ahead of the phase.
  uint32_t h = 0;
  const auto fb = static_cast<float>(b);
  const auto fcell = static_cast<float>(r.cell);
  if (static_cast<int32_t>(g - r.hyst_hi) > 0) {
    fill_skipped(r, i, true);
    r.hyst_hi = g;
    r.hyst_lo = g - r.hyst_width;
    r.rd_out = (g + frac32(std::max(fb * r.lead, fcell))) >> r.shift;
    r.rd_learn = (g + frac32(std::max(fb * r.delay, fcell))) >> r.shift;
    h = g - r.pos_last;
  } else if (static_cast<int32_t>(g - r.hyst_lo) < 0) {
    fill_skipped(r, i, false);
    r.hyst_lo = g;
    r.hyst_hi = g + r.hyst_width;
    r.rd_out = (g - frac32(std::max(-fb * r.lead, fcell))) >> r.shift;
    r.rd_learn = (g - frac32(std::max(-fb * r.delay, fcell))) >> r.shift;
    h = r.pos_last - g;
  }

  // 3. Too slow: pause.
  if (std::fabs(glax->sctrl.act_speed) < r.speed_min) {
    r.pos_last = g;
    r.state = kRcStatePaused;
    return r.output;
  }

  // 4. Learning, fading in and feeding forward.
  switch (r.state) {
    case kRcStateStart:
      r.amp = 0;
      r.state = kRcStateFirstPeriod;
      r.output = 0.0f;
      r.f_in = x;
      break;
    case kRcStateFirstPeriod:
      if (h < r.min_adv) return 0.0f;
      r.amp += static_cast<int32_t>(g - r.pos_last) >> 16;
      if (std::abs(r.amp) > kFirstPeriodAmp) {
        r.amp = 0;
        r.state = kRcStateFadeIn;
      }
      r.f_in = x;
      break;
    case kRcStateFadeIn: {
      const float o = static_cast<float>(std::abs(r.amp)) * kInvAmpUnit;
      r.output = o * r.table[r.rd_out];
      if (h < r.min_adv) return r.output;
      r.f_in = x + o * r.table[r.rd_learn];
      r.amp += static_cast<int32_t>(g - r.pos_last) >> 16;
      if (std::abs(r.amp) > kFadeInAmp) r.state = kRcStateRunning;
      break;
    }
    case kRcStateRunning:
      r.output = r.table[r.rd_out];
      if (h < r.min_adv) return r.output;
      r.f_in = x + r.table[r.rd_learn];
      break;
    case kRcStatePaused:
      r.state = r.state_prev;
      return r.output;
    default:
      break;
  }

  // 5. The filtered correction of this cell.
  r.table[i] = filter_step(r);

  // 6.
  r.pos_last = g;
  r.state_prev = r.state;
  r.idx_last = i;
  return r.output;
}

}  // namespace drv
