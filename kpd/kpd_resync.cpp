// Resynchronising the set positions of a drive-over-I/O axis.
#include "kpd/kpd_resync.h"

#include "drive/motion/pctrl.h"
#include "drive/motion/sgen.h"
#include "drive/motion/spf_profile.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "kpd/kpd_out.h"

namespace drv {

namespace {

// {whole, fraction} pairs: the whole part wraps like the positions, the
// fraction carries into it.
KpdPos pos_sum(KpdPos a, KpdPos b) {
  KpdPos r{static_cast<int32_t>(static_cast<uint32_t>(a.integer) + static_cast<uint32_t>(b.integer)), a.fraction};
  spf_pos_add(&r.integer, &r.fraction, b.fraction);
  return r;
}
KpdPos pos_minus(KpdPos a, KpdPos b) { return pos_sum(a, {static_cast<int32_t>(0u - static_cast<uint32_t>(b.integer)), -b.fraction}); }

// The set positions of the chain and the delay line's held values at `p`,
// the line restarted.
void restart_line_at(KpdPos p) {
  PctrlRecord& c = glax->pctrl;
  SpfProfile& s = glax->sgen.spf;
  s.out_pos = s.prof_pos = p.integer;
  s.out_frac = s.prof_frac = p.fraction;
  c.reader1.extrapolation = c.reader2.extrapolation = {p.integer, p.fraction};
  kpd_reset_delay_line();
}

}  // namespace

void kpd_init_fifo() {
  const PctrlRecord& c = glax->pctrl;
  restart_line_at({c.set_int, c.set_frac});
}

void s_act_to_s_set_kpd() {
  PctrlRecord& c = glax->pctrl;
  const SpfProfile& s = glax->sgen.spf;
  const KpdPos act{*c.act_src_int, *c.act_src_frac};
  const KpdPos delta = pos_minus(act, {s.out_pos, s.out_frac});
  c.act_int = c.set_int = act.integer;
  c.act_frac = c.set_frac = act.fraction;
  restart_line_at(act);
  c.integrator = 0.0f;
  c.lag_error = 0.0f;
  glob_kpd_ptr->out.LoopCorr = {0, 0.0f};
  delta_sollpos_fifo(delta.integer, delta.fraction);
}

void delta_sollpos_fifo(int32_t whole, float fraction) {
  if (glob_kpd_ptr == nullptr) return;  // before the first node is set up
  KpdDriveOut& o = glob_kpd_ptr->out;
  o.PredPrev = pos_sum(o.PredPrev, {whole, fraction});
  // OutPos = prediction + LoopCorr - PosOffset: with the prediction at
  // PredPrev the output stays where it is.
  o.PosOffset = pos_minus(pos_sum(o.PredPrev, o.LoopCorr), o.OutPos);
}

void lreg_delta_position_kpd(int32_t whole, float fraction) { delta_sollpos_fifo(whole, fraction); }

}  // namespace drv
