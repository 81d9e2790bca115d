// The closed position loop of a drive-over-I/O axis, once per cycle:
//   the input set position enters the delay line; the delay tap (n_total
//   cycles ago) is the loop's set position, the prediction tap (n_total -
//   n_pred cycles ago) what the output runs ahead with; their difference over
//   the prediction time is the speed feed forward. The lag error against the
//   actual position sets the warning bit above ParID 99 and stops the axis
//   above ParID 98 (4007). The drive type's position law gives the output
//   speed, whose integral corrects the predicted output position.
#include "kpd/kpd_loop.h"

#include <cmath>
#include <cstdint>

#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

// a - b in units.
float diff(KpdPos a, KpdPos b) {
  return static_cast<float>(i32_wrap_sub(a.integer, b.integer)) + (a.fraction - b.fraction);
}

// `p` + `units`, the whole units carried (fraction in [0, 1)).
KpdPos plus(KpdPos p, float units) {
  const float f = p.fraction + units;
  const float whole = std::floor(f);
  return {i32_wrap_add(p.integer, f32_to_i32_sat(whole)), f - whole};
}

KpdPos to_kpd(PosPair p) { return {p.integer, p.fraction}; }

// The next entry of a tap. While the line fills the tap gives its held
// value, which runs on with the set speed of the reset: a value that stood
// still would stop the set position and then jump it by n_total cycles'
// travel when the line is reset during a move.
KpdPos tap(PctrlReader& r) {
  const PctrlRecord& c = glax->pctrl;
  r.index = r.index + 1 < c.ring_len ? r.index + 1 : 0;
  if (r.index == 0) r.filling = 0;
  if (r.filling == 0) return to_kpd(c.ring[r.index]);
  const KpdPos held = to_kpd(r.extrapolation);
  const KpdPos next = plus(held, c.increment);
  r.extrapolation = {next.integer, next.fraction};
  return held;
}

void line_write(KpdPos p) {
  PctrlRecord& c = glax->pctrl;
  c.ring[c.writer] = {p.integer, p.fraction};
  c.writer = c.writer + 1 < c.ring_len ? c.writer + 1 : 0;
}

void supervise_lag(PctrlRecord& c) {
  const float e = std::fabs(c.lag_error);
  SgenRecord& g = glax->sgen;
  if (e > c.lag_warning) {
    g.status |= kStatusLagWarning;
  } else {
    g.status &= ~kStatusLagWarning;
  }
  if (e > c.lag_stop) {
    pmod_write_error_fifo(kErrLagStop, &c.lag_error);
    init_emergency_ramp(glax->stop_ramp.err_code);
  }
}

}  // namespace

void lreg_cycle_loop_active(KpdNodeCom* com) {
  PctrlRecord& c = glax->pctrl;
  KpdDriveOut& o = com->out;
  const SpfProfile& in = glax->sgen.spf;
  line_write({in.out_pos, in.out_frac});
  const KpdPos delay = tap(c.reader1);
  const KpdPos pred = tap(c.reader2);
  c.v_ff = o.FeedFwdFactor * c.inv_t_predict * diff(pred, delay);
  c.set_speed = diff(delay, {c.set_int, c.set_frac}) * inv_tc_cycle_time;
  c.set_int = delay.integer;
  c.set_frac = delay.fraction;
  c.lag_error = diff(delay, {c.act_int, c.act_frac});
  supervise_lag(c);
  o.StepThisCycle = diff(pred, o.PredPrev);
  o.PredPrev = pred;
  o.PositionLawFn(com);
  o.LoopCorr = plus(o.LoopCorr, o.SpeedOut * tc_cycle_time);
  const int32_t whole = i32_wrap_sub(i32_wrap_add(pred.integer, o.LoopCorr.integer), *o.PosOffsetInt);
  o.OutPos = plus({whole, 0.0f}, pred.fraction + o.LoopCorr.fraction - *o.PosOffsetFrac);
  o.OutputFn(com);
}

}  // namespace drv
