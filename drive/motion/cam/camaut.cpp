// The cam automat's cycle, start, restart, start values and the entry
// functions of every state: the cam at once, the base state, the end state
// and the entries through a compensation gear with its online sections.
#include "drive/motion/cam/camaut.h"

#include <cmath>
#include <cstdint>

#include "drive/motion/spf_profile.h"
#include "drive/motion/vax.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

constexpr float kEps = 1.1920929e-7f;
constexpr int32_t kLongSection = 0x3FFFFFFF;  // the base state without end event
constexpr int32_t kEndStateFactor = 0x3FFFFFFF;
constexpr uint32_t kDefaultInterval = 0x1000000;

// Values of the automat being stepped (scratch: recomputed every step).
float y_k2_f;      // effective slave factor of the actual state
double ma_v1_ta;   // master increments of the old and new source at a switch
double ma_v2_ta;
double comp_k_1;   // slave slope at the start and at the end of a compensation
double comp_k_n;

// What the entry functions read of the state that is left.
struct CamAutTransition {
  uint8_t old_state;
  uint8_t firing_bit;
  int32_t master_len;  // of the old state's cam
  float y_k2_f;
  CamPos slave_dist;   // of the old state's cam
  float inv_master_factor;
  int32_t cam_type;
  const CamPoly* polys;
  int32_t poly_count;
  const CamAutStateRec* state;
  int32_t leadin_master;  // of the old section, when it is a compensation
  float leadin_slave;
};
CamAutTransition o_st;

constexpr int32_t wadd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wsub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t trunc_i32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The truncated integer part of the fraction moves into the integer.
CamPos norm(int32_t integer, float fraction) {
  const int32_t whole = trunc_i32(fraction);
  return {wadd(integer, whole), fraction - static_cast<float>(whole)};
}
CamPos add(CamPos a, CamPos b) { return norm(wadd(a.integer, b.integer), a.fraction + b.fraction); }
CamPos sub(CamPos a, CamPos b) { return norm(wsub(a.integer, b.integer), a.fraction - b.fraction); }
double diff(CamPos a, CamPos b) {
  return static_cast<double>(wsub(a.integer, b.integer)) + static_cast<double>(a.fraction - b.fraction);
}
CamPos add_f64(CamPos a, double d) {
  const int32_t whole = trunc_i32(d);
  return norm(wadd(a.integer, whole), a.fraction + static_cast<float>(d - whole));
}
// A negative fraction borrows 1 from the integer (after a lead-in).
CamPos borrow(CamPos p) {
  if (p.fraction < 0.0f) return {wsub(p.integer, 1), p.fraction + 1.0f};
  return p;
}
double as_f64(CamPos p) { return static_cast<double>(p.integer) + static_cast<double>(p.fraction); }

CamPos src_pos(const PosSourcePtrs& s) { return {*s.integer, *s.fraction}; }
CamPos src_pos(const IntFloSource& s) { return {s.integer.value(), *s.fraction}; }

bool is_virtual(const CamAutomat& a) { return &a == &glax->camaut[kCamAutVirtual]; }

// The once-per-kind error report.
void report(CamAutomat& a, uint16_t number, uint16_t kind) {
  if ((a.sec.report_mask & kind) == 0) return;
  const uint32_t info = static_cast<uint32_t>(a.act_state);
  if (is_virtual(a)) {
    pmod_write_error_fifo_vax1(number, &info);
  } else if ((a.status & kCamAutDrives) != 0 || (a.sec.message_mode & kMsgAlwaysReport) != 0) {
    pmod_write_error_fifo(number, &info);
  } else {
    return;
  }
  a.sec.report_mask = static_cast<uint16_t>(a.sec.report_mask & ~kind);
}

bool and_complete(const CamAutomat& a) {
  const uint32_t m = a.sec.state->and_mask;
  return (a.event_status & m) == m;
}

void raise(CamAutomat& a, uint8_t bit) {
  a.event_status |= 1u << bit;
  if (and_complete(a)) a.event_status |= 1u << kEvBitAnd;
}

float effective_factor(const CamAutomat& a, int32_t slave_factor) {
  const float k = static_cast<float>(slave_factor);
  if (a.factor_from_parid == 0) return k;
  return k * (static_cast<float>(a.factor_src.integer.value()) + *a.factor_src.fraction);
}

bool linear_profile(const CamPolyData* p) {
  return p == special_mod_list[0] || p == special_mod_list[1];
}

double eval(const CamAutomat& a, const CamPoly* polys, int32_t count, double x) {
  return diff_poly_polys(&a, polys, count, x, nullptr);
}

// Section functions: the slave position is the slave offset plus a value.
void cyc_linear_function(CamAutomat* a) {
  double w = a->w;
  if (w < 0.0 && (a->sec.function_mode & kFctNegativeX) == 0) w = 0.0;
  a->slave = add_f64(a->slave_off, static_cast<double>(y_k2_f) * w / a->sec.master_factor);
}
void cyc_cam_function(CamAutomat* a) {
  const double x = a->w / a->sec.master_factor;
  a->slave = add_f64(a->slave_off, static_cast<double>(y_k2_f) * poly_function(a, x));
}

// The section becomes the state's cam.
void section_to_cam(CamAutomat& a) {
  CamAutSection& s = a.sec;
  s.polys = s.profile->poly;
  s.poly_count = s.profile->poly_count;
  s.fct = linear_profile(s.profile) ? cyc_linear_function : cyc_cam_function;
  a.cam_type = kCamTypeCam;
  s.master_len = {s.cam_master_len, 0.0f};
  s.slave_dist = s.cam_slave;
}

void recompute_w(CamAutomat& a) { a.w = diff(a.master, a.master_off); }

void refresh_slot_copy(CamAutomat& a) {
  for (unsigned k = 0; k < kCamAutSlotCopy; ++k) a.slot_copy[k] = glax->cam_data.slot[k];
  a.slot_refresh = 0;
}

// Loads state n from the active set into the section.
void load_state(CamAutomat& a, unsigned n) {
  CamAutStateRec& st = a.state[n];
  const CamAutStatePar& p = a.active->state[n];
  CamAutSection& s = a.sec;
  s.master_factor = p.master_factor > 0 ? p.master_factor : 1;
  s.inv_master_factor = 1.0f / static_cast<float>(s.master_factor);
  s.slave_factor = p.slave_factor;
  s.profile = *st.profile != nullptr ? *st.profile : special_mod_list[0];
  a.act_cam_index = st.cam_index;
  const int64_t len = int64_t{s.master_factor} * s.profile->x_period;
  s.cam_master_len = len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
  y_k2_f = effective_factor(a, s.slave_factor);
  if (a.factor_from_parid == 0) {
    const int64_t y = int64_t{s.slave_factor} * s.profile->y_period;
    s.cam_slave = {y > INT32_MAX ? INT32_MAX : (y < INT32_MIN ? INT32_MIN : static_cast<int32_t>(y)), 0.0f};
  } else {
    s.cam_slave = add_f64({0, 0.0f}, static_cast<double>(y_k2_f) * s.profile->y_period);
  }
  s.comp_master = p.comp_master;
  s.comp_slave = p.comp_slave;
  if (st.repetitions == 0) st.repetitions = p.initial_count;
  s.state = &st;
  a.act_state = static_cast<int32_t>(n);
}

// The base state's own section: the slave stands at the slave offset.
void base_section(CamAutomat& a) {
  CamAutSection& s = a.sec;
  const bool end_event = (a.state[0].event_mask & (1u << kEvBitEndOfState)) != 0;
  s.cam_master_len = end_event ? 0 : kLongSection;
  s.master_len = {s.cam_master_len, 0.0f};
  s.cam_slave = s.slave_dist = {0, 0.0f};
  s.slave_factor = 0;
  y_k2_f = 0.0f;
  s.master_factor = 1;
  s.inv_master_factor = 1.0f;
  a.master_off = a.master;
  s.profile = special_mod_list[0];
  s.polys = s.profile->poly;
  s.poly_count = s.profile->poly_count;
  a.act_cam_index = 0;
  s.fct = cyc_linear_function;
  a.cam_type = kCamTypeCam;
}

// The master changes to source n; the relative master distance continues
// scaled by the ratio of the two masters' increments.
void switch_ma_id(CamAutomat& a, uint16_t n) {
  const CamAutMaster& m = a.master_src[n];
  const double i_old = diff(a.master, a.prev_master);
  const CamPos new_master = add(src_pos(m.src), src_pos(a.add_master));
  const double i_new = diff(new_master, m.cand);
  const double d_old = diff(a.master, a.master_off);
  a.master_off = std::fabs(i_old) < kEps ? new_master : add_f64(new_master, -(i_new / i_old) * d_old);
  a.sec.source = n;
  a.act_master = m.src;
  a.master = new_master;
  ma_v1_ta = i_old;
  ma_v2_ta = i_new;
}

void switch_if_needed(CamAutomat& a) {
  const auto n = static_cast<uint16_t>(a.sec.state->source);
  if (n != a.sec.source) switch_ma_id(a, n);
}

// Where the master was when the firing event came.
CamPos get_ma_latchpos(const CamAutomat& a) {
  const uint8_t bit = o_st.firing_bit;
  const uint32_t and_mask = o_st.state->and_mask;
  if (bit == kEvBitTrigger1) return {a.master_latch1, 0.0f};
  if (bit == kEvBitTrigger2) return {a.master_latch2, 0.0f};
  if (bit == kEvBitAnd && and_mask == 0x180) {
    const int64_t mid = int64_t{a.master_latch1} + (int64_t{a.master_latch2} - a.master_latch1) / 2;
    return {static_cast<int32_t>(mid), 0.0f};
  }
  const bool grid = (bit == kEvBitAnd && (and_mask & (1u << kEvBitStart)) != 0) || bit == kEvBitStart ||
                    (bit >= kEvBitRelStart1 && bit <= kEvBitRelStart1 + 3);
  if (grid && static_cast<uint16_t>(a.state[0].source) == a.sec.source) {
    if (bit >= kEvBitRelStart1 && bit <= kEvBitRelStart1 + 3)
      return norm(wadd(a.base.integer, a.mark[bit - kEvBitRelStart1 + 1].threshold), a.base.fraction);
    return a.base;
  }
  return a.master;
}

// The old section at relative master distance d.
// The old section at relative master distance d, and its slope there
// (slave units per master unit) unless `slope` is null.
double old_value_at(const CamAutomat& a, double d, double* slope = nullptr) {
  if (o_st.cam_type == kCamTypeComp) return diff_poly_polys(&a, o_st.polys, o_st.poly_count, d, slope);
  const double k = o_st.y_k2_f;
  const double inv_m = o_st.inv_master_factor;
  const double y = k * diff_poly_polys(&a, o_st.polys, o_st.poly_count, d * inv_m, slope);
  if (slope != nullptr) *slope *= k * inv_m;
  return y;
}

void lead_in(CamAutomat& a) {
  const int32_t l = a.sec.state->lead_in < a.sec.cam_master_len ? a.sec.state->lead_in : a.sec.cam_master_len;
  if (l <= 0) return;
  const double y = static_cast<double>(y_k2_f) *
                   eval(a, a.sec.polys, a.sec.poly_count, static_cast<double>(l) / a.sec.master_factor);
  a.master_off = borrow(sub(a.master_off, {l, 0.0f}));
  a.slave_off = borrow(add_f64(a.slave_off, -y));
}

// ---- Entry through a compensation gear ----

constexpr int32_t kOnlineLength = 0x7FFFFFFF;  // the online sections end only by their own rule
constexpr float kOnlineLengthFrac = 3.4028235e38f;
constexpr double kStandingSlope = 1.1920928955078125e-7;  // 2^-23: the slope while the master stands

void cyc_comp_function(CamAutomat* a) {
  a->slave = add_f64(a->slave_off, diff_poly_polys(a, a->sec.polys, a->sec.poly_count, a->w, nullptr));
}
void cyc_onl_v_function(CamAutomat* a);
void cyc_onl_masl_abs_function(CamAutomat* a);

bool at_end(const CamAutomat& a) { return (a.event_status & (1u << kEvBitEndOfState)) != 0; }

// The new state's cam at x (its own master units) and its slope per master
// unit of the automat.
double new_cam_at(const CamAutomat& a, double l, double* slope) {
  const CamAutSection& s = a.sec;
  const double y = static_cast<double>(y_k2_f) *
                   diff_poly_polys(&a, s.profile->poly, s.profile->poly_count, l / s.master_factor, slope);
  if (slope != nullptr) *slope *= static_cast<double>(y_k2_f) / s.master_factor;
  return y;
}
// The new cam's slope at its start: its first polynomial's a1.
double new_cam_slope0(const CamAutomat& a) {
  return static_cast<double>(y_k2_f) * a.sec.profile->poly[0].a[1] / a.sec.master_factor;
}

// The old state ended: the offsets move to the end of its cam.
void change_state_end_onlycomp(CamAutomat& a) {
  a.master_off = norm(wadd(a.master_off.integer, o_st.master_len), a.master_off.fraction);
  a.slave_off = add(a.slave_off, o_st.slave_dist);
  double slope = 0.0;
  const double x_end = o_st.poly_count > 0 ? o_st.polys[o_st.poly_count - 1].x_end : 0.0;
  diff_poly_polys(&a, o_st.polys, o_st.poly_count, x_end, &slope);
  comp_k_1 = static_cast<double>(o_st.y_k2_f) * o_st.inv_master_factor * slope;
  comp_k_n = new_cam_slope0(a);
}

// The relative master distance d in the old section at the transition and
// the rest of the old state behind it (master and slave): a compensation
// that was interrupted still has the old state's cam behind it.
struct OldRest {
  double d;
  double master;
  double slave;
};
OldRest old_rest_inside(CamAutomat& a) {
  if (o_st.old_state == 0) {
    a.master_off = get_ma_latchpos(a);
    return {0.0, 0.0, 0.0};
  }
  OldRest r{a.w, as_f64(a.sec.master_len) - a.w, 0.0};
  if (o_st.cam_type == kCamTypeComp) {
    // The compensation ends its lead-in into the old cam.
    r.master += o_st.master_len - o_st.leadin_master;
    r.slave += as_f64(a.sec.slave_dist) - static_cast<double>(o_st.leadin_slave);
  }
  return r;
}

// Inside the old state: the compensation (master distance ma, slave
// distance *sy so far) starts here and ends where it would have ended had
// the transition come at the end of the old state.
void change_state_within_onlycomp(CamAutomat& a, double ma, double* sx, double* sy) {
  const OldRest r = old_rest_inside(a);
  comp_k_n = new_cam_slope0(a);
  double slope = 0.0;
  const double y_d = old_value_at(a, r.d, &slope);
  comp_k_1 = slope;
  *sx = ma + r.master;
  *sy += r.slave - y_d;
  a.master_off = add_f64(a.master_off, r.d);
  a.slave_off = add_f64(a.slave_off, y_d);
}

// Inside the old state, the compensation starting at the master latch
// position with the distances as given.
void change_state_within_onlycomp_direct(CamAutomat& a) {
  const CamPos x_l = get_ma_latchpos(a);
  const double d = o_st.old_state == 0 ? 0.0 : diff(x_l, a.master_off);
  double slope = 0.0;
  const double y_d = old_value_at(a, d, &slope);
  comp_k_1 = slope;
  comp_k_n = new_cam_slope0(a);
  a.master_off = x_l;
  a.slave_off = add_f64(a.slave_off, y_d);
}

void end_or_direct(CamAutomat& a) {
  if (at_end(a)) {
    change_state_end_onlycomp(a);
  } else {
    change_state_within_onlycomp_direct(a);
  }
}

// The compensation ends l into the new cam, l at most one cam master
// length. The direct form keeps the section's distances.
void chg_st_leadin_direct(CamAutomat& a) {
  CamAutSection& s = a.sec;
  const int32_t l = s.state->lead_in < s.cam_master_len ? s.state->lead_in : s.cam_master_len;
  if (l <= 0) return;
  double slope = 0.0;
  const double y = new_cam_at(a, l, &slope);
  s.leadin_master = l;
  s.leadin_slave = static_cast<float>(y);
  comp_k_n = slope;
}
void chg_st_leadin(CamAutomat& a, double* sx, double* sy) {
  chg_st_leadin_direct(a);
  *sx += a.sec.leadin_master;
  *sy += static_cast<double>(a.sec.leadin_slave);
}

double master_speed(double increment) { return std::fmax(0.1, increment * static_cast<double>(inv_tc_cycle_time)); }

// The master speeds of the old and the new master source (a master switch
// when they differ) into the compensation data with the slopes.
void select_ma_v(CamAutomat& a) {
  CamAutSection& s = a.sec;
  double v_old = 0.0;
  double v_new = 0.0;
  const auto n = static_cast<uint16_t>(s.state->source);
  if (n == s.source) {
    v_old = v_new = s.source == 0 ? static_cast<double>(a.active->max_master_speed)
                                  : master_speed(diff(a.master, a.prev_master));
  } else {
    switch_ma_id(a, n);
    v_old = master_speed(ma_v1_ta);
    v_new = master_speed(ma_v2_ta);
  }
  CamAutCompData& c = s.state->comp;
  c.vs = static_cast<float>(v_old * comp_k_1);
  c.ve = static_cast<float>(comp_k_n * v_new);
  c.vm = static_cast<float>(v_new);
}

void section_to_comp(CamAutomat& a, int32_t count, CamAutSectionFct fct) {
  a.sec.polys = a.comp_profile;
  a.sec.poly_count = count;
  a.sec.fct = fct;
  a.cam_type = kCamTypeComp;
}

void set_section(CamAutomat& a, double sx, double sy) {
  a.sec.master_len = add_f64({0, 0.0f}, sx);
  a.sec.slave_dist = add_f64({0, 0.0f}, sy);
}

// The seven-section compensation over the distances, clamped to the
// state's limits (each clamp a warning); a failed plan is reported and run
// as computed.
void calc_compgear(CamAutomat& a, double sx, double sy) {
  section_to_comp(a, kCompSections, cyc_comp_function);
  const CamAutStateRec& st = *a.sec.state;
  if (sx < st.min_comp_master) {
    report(a, kErrCompMasterMin, kReportMasterMin);
    sx = st.min_comp_master;
  }
  if (sy < st.min_comp_slave) {
    report(a, kErrCompSlaveMin, kReportSlaveMin);
    sy = st.min_comp_slave;
  } else if (sy > st.max_comp_slave) {
    report(a, kErrCompSlaveMax, kReportSlaveMax);
    sy = st.max_comp_slave;
  }
  CamAutCompData& c = a.sec.state->comp;
  c.sx = static_cast<float>(sx);
  c.sy = static_cast<float>(sy);
  select_ma_v(a);
  if (init_compgear(&c, a.comp_profile) != kCompOk) report(a, a.sec.comp_error, kReportComp);
  set_section(a, sx, sy);
}

// The three-section speed change of `type`: the distances it computes are
// the section's, checked against the limits only by warnings.
void v_comp(CamAutomat& a, uint16_t type) {
  end_or_direct(a);
  chg_st_leadin_direct(a);
  select_ma_v(a);
  CamAutSection& s = a.sec;
  CamAutCompData& c = s.state->comp;
  if (type == kCompVMasterDist) c.sx = static_cast<float>(s.comp_master);
  if (type == kCompVSlaveDist) c.sy = static_cast<float>(s.comp_slave);
  if (init_compgear_v(&c, type, a.comp_profile) != kCompOk) report(a, s.comp_error, kReportComp);
  // The profile's own end, so that the slave hands over to the cam where
  // the profile arrives.
  const double sx = a.comp_profile[kCompSectionsV - 1].x_end;
  const double sy = a.comp_profile[kCompSectionsV].a[0];
  section_to_comp(a, kCompSectionsV, cyc_comp_function);
  set_section(a, sx, sy);
  const CamAutStateRec& st = *s.state;
  if (sx < st.min_comp_master) report(a, kErrCompMasterMin, kReportMasterMin);
  if (sy < st.min_comp_slave) {
    report(a, kErrCompSlaveMin, kReportSlaveMin);
  } else if (sy > st.max_comp_slave) {
    report(a, kErrCompSlaveMax, kReportSlaveMax);
  }
}

// The online ramp toward the target slope: acceleration limit per cycle
// and its change per cycle from phase 1's acceleration and the jolt time.
void init_compgear_onl_v(CamAutomat& a) {
  const CamAutCompData& c = a.sec.state->comp;
  const float tc = tc_cycle_time;
  a.onl_dv_max = c.a1 * tc * tc;
  a.onl_ddv_max = c.tj < tc ? a.onl_dv_max : tc * a.onl_dv_max / c.tj;
  // The profile is the straight line through the reached point with the
  // present slope (polynomials 0 and 1, split there); the third holds the
  // target slope (a1) and is never evaluated.
  a.comp_profile[0] = CamPoly{{0, 0, 0, 0, 0, 0, 0}, 0.0f, 0};
  a.comp_profile[1] = CamPoly{{0, 0, 0, 0, 0, 0, 0}, kOnlineLengthFrac, 0};
  a.comp_profile[2] = CamPoly{{0, static_cast<float>(comp_k_n), 0, 0, 0, 0, 0}, kOnlineLengthFrac, 0};
  a.onl_prev_valid = 0;
  section_to_comp(a, 2, cyc_onl_v_function);
  a.sec.master_len = {kOnlineLength, 0.0f};
  a.sec.slave_dist = {0, 0.0f};
}

void cyc_onl_v_function(CamAutomat* a) {
  CamAutomat& A = *a;
  const double dm = diff(A.master, A.prev_master);
  const float target = A.comp_profile[2].a[1];
  const float g = static_cast<float>(dm) * target;
  const float j = A.onl_ddv_max;
  const float dv = g - A.onl_inc;
  if (A.onl_prev_valid != 0 && std::fabs(dv) < j) {
    // Arrived: the section ends here and the cam continues next cycle.
    A.onl_inc = g;
    A.onl_inc_change = 0.0f;
    A.slave = add_f64(A.slave, g);
    A.sec.master_len = add_f64({0, 0.0f}, A.w);
    A.sec.slave_dist = sub(A.slave, A.slave_off);
  } else {
    float s = std::copysign(spf_a_ta2_jolt(dv, j), dv);
    if (A.onl_prev_valid != 0) s += g - A.onl_target_prev;
    s = std::fmax(-A.onl_dv_max, std::fmin(A.onl_dv_max, s));
    const float change = std::fmax(-j, std::fmin(j, s - A.onl_inc_change));
    A.onl_inc_change += change;
    A.onl_inc += A.onl_inc_change;
    A.slave = add_f64(A.slave, A.onl_inc);
  }
  A.onl_target_prev = g;
  A.onl_prev_valid = 1;
  // The straight line through the reached point.
  const double y = diff(A.slave, A.slave_off);
  const double slope = dm != 0.0 ? A.onl_inc / dm : static_cast<double>(target);
  A.comp_profile[0].a[0] = static_cast<float>(y - slope * A.w);
  A.comp_profile[0].a[1] = static_cast<float>(slope);
  A.comp_profile[0].x_end = static_cast<float>(A.w);
  A.comp_profile[1].a[0] = static_cast<float>(y);
  A.comp_profile[1].a[1] = static_cast<float>(slope);
}

// Mode 40 from a start inside the compensation: the slave moves on by the
// plan of the previous cycle, and the gear to the absolute targets is
// planned again from the point reached.
void cyc_onl_masl_abs_function(CamAutomat* a) {
  CamAutomat& A = *a;
  const double dm = diff(A.master, A.prev_master);
  const double inc = A.onl_prev_valid == 0 ? static_cast<double>(A.onl_inc) : diff_poly_polys(a, A.sec.polys, A.sec.poly_count, A.w, nullptr);
  A.slave = add_f64(A.slave, inc);
  A.onl_inc = static_cast<float>(inc);
  A.master_off = A.master;
  A.slave_off = A.slave;
  if (A.onl_prev_valid != 0) {
    CamAutSection& s = A.sec;
    comp_k_1 = dm != 0.0 ? inc / dm : kStandingSlope;
    comp_k_n = new_cam_slope0(A);
    if (s.leadin_master != 0) {
      double slope = 0.0;
      new_cam_at(A, s.leadin_master, &slope);
      comp_k_n = slope;
    }
    calc_compgear(A, diff({s.comp_master, 0.0f}, A.master), diff({s.comp_slave, 0.0f}, A.slave));
    s.fct = cyc_onl_masl_abs_function;
  }
  A.onl_prev_valid = 1;
  recompute_w(A);
}

// The slave latch: of trigger 1 or 2, their mean for an AND over both,
// else the slave latch source.
double slave_latch(const CamAutomat& a) {
  const uint8_t bit = o_st.firing_bit;
  if (bit == kEvBitTrigger1) return a.slave_latch1;
  if (bit == kEvBitTrigger2) return a.slave_latch2;
  if (bit == kEvBitAnd && o_st.state->and_mask == 0x180)
    return static_cast<double>(a.slave_latch1) + (static_cast<double>(a.slave_latch2) - a.slave_latch1) / 2.0;
  return a.slave_latch_src.value();
}

// The latched master of the firing event: an event input's own latch, else
// the master latch position.
CamPos event_master_latch(const CamAutomat& a) {
  const uint8_t bit = o_st.firing_bit;
  if (bit >= kEvBitInput1 && bit < kEvBitInput1 + kCamAutEventInputs) return a.input[bit - kEvBitInput1].latch;
  return get_ma_latchpos(a);
}

// The slave distances of the old and new cams, halved (cam middle to cam
// middle).
double half_cams_slave(const CamAutomat& a) {
  return (as_f64(o_st.slave_dist) + as_f64(a.sec.cam_slave)) / 2.0;
}
double half_cams_master(const CamAutomat& a) {
  return static_cast<double>((int64_t{o_st.master_len} + a.sec.cam_master_len) / 2);
}

}  // namespace

void change_state_to_onlycomp(CamAutomat* a) {
  CamAutomat& A = *a;
  double sx = A.sec.comp_master;
  double sy = A.sec.comp_slave;
  if (at_end(A)) {
    change_state_end_onlycomp(A);
  } else {
    sy += as_f64(o_st.slave_dist);
    change_state_within_onlycomp(A, A.sec.comp_master, &sx, &sy);
  }
  chg_st_leadin(A, &sx, &sy);
  calc_compgear(A, sx, sy);
}

void change_state_to_withcam(CamAutomat* a) {
  CamAutomat& A = *a;
  const double e = A.sec.comp_slave - half_cams_slave(A);
  const double h = A.sec.comp_master - half_cams_master(A);
  double sx = h;
  double sy = e;
  if (at_end(A)) {
    change_state_end_onlycomp(A);
  } else {
    sy += as_f64(o_st.slave_dist);
    change_state_within_onlycomp(A, h, &sx, &sy);
  }
  chg_st_leadin(A, &sx, &sy);
  calc_compgear(A, sx, sy);
}

void change_state_to_ma_latchpos(CamAutomat* a) {
  CamAutomat& A = *a;
  const double e = A.sec.comp_slave - half_cams_slave(A);
  const double half_new = static_cast<double>(A.sec.cam_master_len / 2);
  const CamPos latch = event_master_latch(A);
  double sx = 0.0;
  double sy = e;
  if (at_end(A)) {
    change_state_end_onlycomp(A);
  } else {
    sy += as_f64(o_st.slave_dist);
    const OldRest r = old_rest_inside(A);
    comp_k_n = new_cam_slope0(A);
    double slope = 0.0;
    const double y_d = old_value_at(A, r.d, &slope);
    comp_k_1 = slope;
    sy += r.slave - y_d;
    A.master_off = A.master;
    A.slave_off = add_f64(A.slave_off, y_d);
  }
  // The middle of the new cam lies at the latch plus the master distance.
  sx = A.sec.comp_master + diff(latch, A.master_off) - half_new;
  chg_st_leadin(A, &sx, &sy);
  calc_compgear(A, sx, sy);
}

void change_state_to_sl_abs(CamAutomat* a) {
  CamAutomat& A = *a;
  double sx = A.sec.comp_master;
  double sy = 0.0;
  if (at_end(A)) {
    change_state_end_onlycomp(A);
  } else {
    change_state_within_onlycomp(A, A.sec.comp_master, &sx, &sy);
  }
  sy = diff({A.sec.comp_slave, 0.0f}, A.slave_off);
  chg_st_leadin(A, &sx, &sy);
  calc_compgear(A, sx, sy);
}

void change_state_to_sl_latchpos(CamAutomat* a) {
  CamAutomat& A = *a;
  const double latch = slave_latch(A);
  const double c = A.sec.comp_master - half_cams_master(A);
  double sx = c;
  double sy = 0.0;
  if (at_end(A)) {
    change_state_end_onlycomp(A);
  } else {
    change_state_within_onlycomp(A, c, &sx, &sy);
  }
  // The middle of the new cam lies at the slave latch plus the slave
  // distance.
  sy = latch + A.sec.comp_slave - as_f64(A.slave_off) - as_f64(A.add_slave_start) - as_f64(A.sec.cam_slave) / 2.0;
  comp_k_n = new_cam_slope0(A);
  chg_st_leadin(A, &sx, &sy);
  calc_compgear(A, sx, sy);
}

void change_state_to_onlycomp_direct(CamAutomat* a) {
  CamAutomat& A = *a;
  end_or_direct(A);
  chg_st_leadin_direct(A);
  calc_compgear(A, A.sec.comp_master, A.sec.comp_slave);
}

void change_state_to_v_comp_a(CamAutomat* a) { v_comp(*a, kCompVAcceleration); }
void change_state_to_v_comp_x(CamAutomat* a) { v_comp(*a, kCompVMasterDist); }
void change_state_to_v_comp_y(CamAutomat* a) { v_comp(*a, kCompVSlaveDist); }

void change_state_to_onl_v(CamAutomat* a) {
  CamAutomat& A = *a;
  const double dm_old = diff(A.master, A.prev_master);
  const uint16_t source = A.sec.source;
  end_or_direct(A);
  chg_st_leadin_direct(A);
  switch_if_needed(A);
  // The slave continues with its present increment.
  A.onl_inc = static_cast<float>(comp_k_1 * (A.sec.source == source ? dm_old : ma_v1_ta));
  A.onl_inc_change = 0.0f;
  init_compgear_onl_v(A);
}

void change_state_to_masl_abs(CamAutomat* a) {
  CamAutomat& A = *a;
  double sx = 0.0;
  double sy = 0.0;
  if (at_end(A)) {
    change_state_end_onlycomp(A);
  } else {
    change_state_within_onlycomp(A, A.sec.comp_master, &sx, &sy);
  }
  sx = diff({A.sec.comp_master, 0.0f}, A.master_off);
  sy = diff({A.sec.comp_slave, 0.0f}, A.slave_off);
  chg_st_leadin(A, &sx, &sy);
  calc_compgear(A, sx, sy);
}

CamAutEntryFct camaut_entry_of_mode(uint8_t mode) {
  switch (mode) {
    case kCompModeCam: return change_state_to_cam;
    case 30: return change_state_to_onlycomp;
    case 31: return change_state_to_withcam;
    case 32: return change_state_to_ma_latchpos;
    case 33: return change_state_to_sl_abs;
    case 34: return change_state_to_sl_latchpos;
    case 35: return change_state_to_onlycomp_direct;
    case 36: return change_state_to_v_comp_a;
    case 37: return change_state_to_v_comp_x;
    case 38: return change_state_to_v_comp_y;
    case 39: return change_state_to_onl_v;
    case 40: return change_state_to_masl_abs;
    default: return nullptr;
  }
}

namespace {

// Reference of the state that is left, before the new one is loaded.
void fill_o_st(CamAutomat& a) {
  const CamAutSection& s = a.sec;
  o_st = {static_cast<uint8_t>(a.act_state), kEvBitUnused, s.cam_master_len, y_k2_f, s.cam_slave,
          s.inv_master_factor, a.cam_type, s.polys, s.poly_count, s.state, s.leadin_master, s.leadin_slave};
}

// Event slots that may fire: the first whose bit is set and that counts
// at once or together with the end of the state.
const CamAutEvent* find_event(const CamAutomat& a) {
  for (const CamAutEvent& e : o_st.state->event) {
    if (e.bit == kEvBitUnused) continue;
    const bool set = (a.event_status & (1u << e.bit)) != 0;
    const bool end = (a.event_status & (1u << kEvBitEndOfState)) != 0;
    if (set && (e.attribute == kEvAttrAtOnce || end)) return &e;
  }
  return nullptr;
}

void switch_sets(CamAutomat& a, uint8_t action) {
  if (a.switch_mode == 0) {
    if (a.slot_refresh != 0) refresh_slot_copy(a);
    return;
  }
  if (a.lock != 0 || !(a.switch_mode == 1 || (a.switch_mode == 2 && action == 1))) return;
  CamAutParSet* t = a.active;
  a.active = a.shadow;
  a.shadow = t;
  a.switch_mode = 0;
  a.sets_switched = 1;
  if (a.slot_refresh != 0) refresh_slot_copy(a);
}

void change_state(CamAutomat& a) {
  const CamAutStateRec* old = a.sec.state;
  // An online ramp is cut where it is: the section ends at this cycle's
  // master, where its line through the reached point puts the slave.
  if (a.sec.fct == cyc_onl_v_function) {
    a.sec.master_len = add_f64({0, 0.0f}, a.w);
    a.sec.slave_dist = add_f64({0, 0.0f}, diff_poly_polys(&a, a.sec.polys, a.sec.poly_count, a.w, nullptr));
  }
  fill_o_st(a);
  const CamAutEvent* e = find_event(a);
  unsigned next = static_cast<unsigned>(o_st.old_state);
  uint8_t action = 0;
  if (e != nullptr) {
    next = e->next;
    action = e->action;
    o_st.firing_bit = e->bit;
  }
  switch_sets(a, action);
  load_state(a, next);
  a.sec.leadin_master = 0;
  a.sec.leadin_slave = 0.0f;
  a.state[next].entry(&a);
  const CamAutStateRec& st = a.state[next];
  if (st.trig1 != old->trig1) a.trig1_last = *st.trig1;
  if (st.trig2 != old->trig2) a.trig2_last = *st.trig2;
  if (o_st.firing_bit == kEvBitAnd) {
    a.event_status = (a.event_status & kEvSignals) & ~old->and_mask;
  } else {
    a.event_status = (a.event_status & kEvSignals) & ~(o_st.firing_bit < 32 ? 1u << o_st.firing_bit : 0u);
  }
  ++a.transitions;
  recompute_w(a);
}

// A trigger edge: its event and the master and slave positions at the
// edge, extrapolated from this cycle's increments over the signed time
// from the position-control cycle to the edge (64-bit products).
void poll_trigger(CamAutomat& a, const uint32_t* source, uint32_t& last, int32_t delay, uint8_t bit,
                  int32_t& master_latch, int32_t& slave_latch, int32_t s) {
  const uint32_t stamp = *source;
  if (stamp == last) return;
  last = stamp;
  raise(a, bit);
  const int64_t dt = static_cast<int32_t>(stamp + static_cast<uint32_t>(delay) - pctrl_sys_time);
  const int64_t cycle = tc_cycle_time_us != 0 ? tc_cycle_time_us : 1;
  const int64_t dm = wsub(a.master.integer, a.prev_master.integer);
  const int64_t ds = wsub(s, a.slave_latch_prev);
  master_latch = static_cast<int32_t>(a.master.integer + dm * dt / cycle);
  slave_latch = static_cast<int32_t>(s + ds * dt / cycle);
}

// A start inside the compensation of an online mode: the slave continues
// with the generator's speed (and, in mode 39, its acceleration).
void start_online(CamAutomat& A, const SpfProfile* gen) {
  section_to_cam(A);
  A.master_off = A.master;
  comp_k_n = new_cam_slope0(A);
  chg_st_leadin_direct(A);
  A.onl_inc = gen != nullptr ? gen->out_speed : 0.0f;
  if (A.sec.state->comp_mode == kCompModeOnlV) {
    A.onl_inc_change = gen != nullptr ? gen->out_acc : 0.0f;
    init_compgear_onl_v(A);
    return;
  }
  A.sec.master_len = {kOnlineLength, kOnlineLengthFrac};
  A.sec.slave_dist = {0, 0.0f};
  const float slope = A.onl_inc * inv_tc_cycle_time / A.active->max_master_speed;
  A.comp_profile[0] = CamPoly{{0, slope, 0, 0, 0, 0, 0}, kOnlineLengthFrac, 0};
  A.onl_prev_valid = 0;
  section_to_comp(A, 1, cyc_onl_masl_abs_function);
}

}  // namespace

const CamPolyData* const special_mod_list[2] = {as_cam_poly_data(zero_mod), as_cam_poly_data(one_mod)};

void calc_x_offs(CamAutomat* a) {
  const CamPos m = src_pos(a->interval_master);
  const int64_t p = int64_t{m.integer} + (m.fraction > 0.0f ? 1 : 0);
  int64_t s = a->master_start;
  const int64_t interval = a->mark[0].increment > 0 ? a->mark[0].increment : 1;
  if (p - s > 0) s = s + interval * ((p - s - 1) / interval + 1);
  const CamPos add_m = src_pos(a->add_master);
  a->base = {wadd(static_cast<int32_t>(s - interval), add_m.integer), add_m.fraction};
  a->cur_mark = &a->mark[0];
}

void change_state_to_cam(CamAutomat* a) {
  CamAutomat& A = *a;
  bool enter_at_end = false;
  if ((A.event_status & (1u << kEvBitEndOfState)) != 0) {
    A.master_off = norm(wadd(A.master_off.integer, o_st.master_len), A.master_off.fraction);
    A.slave_off = add(A.slave_off, o_st.slave_dist);
    switch_if_needed(A);
  } else if ((A.event_status & (1u << kEvBitBackwards)) != 0) {
    switch_if_needed(A);
    enter_at_end = true;
  } else {
    const CamPos x_l = get_ma_latchpos(A);
    const double d = o_st.old_state == 0 ? 0.0 : diff(x_l, A.master_off);
    A.slave_off = add_f64(A.slave_off, old_value_at(A, d));
    A.master_off = x_l;
    switch_if_needed(A);
    const bool backwards = diff(A.master, A.prev_master) < 0.0;
    enter_at_end = (A.sec.function_mode & kFctBackwardsCam) == 0 && backwards;
  }
  if (enter_at_end && A.sec.state->lead_in == 0) {
    A.master_off = norm(wsub(A.master_off.integer, A.sec.cam_master_len), A.master_off.fraction);
    A.slave_off = sub(A.slave_off, A.sec.cam_slave);
  }
  section_to_cam(A);
  lead_in(A);
}

void change_state_to_base(CamAutomat* a) {
  change_state_to_cam(a);
  if (a->sec.ncs_start_mode == 0) calc_x_offs(a);
  base_section(*a);
}

void change_state_to_terminate(CamAutomat* a) {
  change_state_to_cam(a);
  a->abort(kAbortEnd);
}

void init_glob_para(CamAutomat* a) {
  a->status = 0;
  a->start_state = 0;
  a->rel_start = 0;
  const PosSourcePtrs zero{&dummy_zero, &dummy_r4_zero, &dummy_zero};
  for (CamAutMaster& m : a->master_src) m = CamAutMaster{{0, 0.0f}, zero, 0, {}};
  a->act_master = zero;
  a->interval_master = zero;
  a->add_master = {kI4SourceZero, &dummy_r4_zero};
  a->add_slave = {kI4SourceZero, &dummy_r4_zero};
  a->add_master_parid = a->add_slave_parid = 0;
  a->factor_src = {i4_word_source(&dummy_one), &dummy_r4_zero};
  a->factor_from_parid = 0;
  a->factor_parid = 0;
  for (CamAutEventInput& in : a->input) {
    delete_cycsysfct(&in.el);
    in.watched = kI4SourceZero;
    in.last = 0;
    in.parid = 0;
  }
  a->slave_latch_src = kI4SourceZero;
  a->slave_latch_parid = 0;
  a->slave_latch_prev = 0;
  for (unsigned k = 0; k < kCamAutMarks; ++k) {
    a->mark[k].threshold = k == 0 ? static_cast<int32_t>(kDefaultInterval) : 0;
    a->mark[k].increment = k == 0 ? static_cast<int32_t>(kDefaultInterval) : 0;
    a->mark[k].next = &a->mark[0];
  }
  a->cur_mark = &a->mark[0];
  a->write_mark = 1;
  a->active = &a->par[0];
  a->shadow = &a->par[1];
  a->par[0].max_master_speed = a->par[1].max_master_speed = 1.0f;
  a->write_state = 0;
  a->write_event = 0;
  a->wr_state = &a->state[0];
  a->wr_event = &a->state[0].event[0];
  a->act_state = kCamAutIdle;
  a->cam_type = kCamTypeCam;
  a->lock = 0;
  a->switch_mode = 0;
  a->sets_switched = 0;
  a->trig1_delay = a->trig2_delay = 0;
  a->transitions = 0;
  a->sec.function_mode = 0;
  a->sec.ncs_start_mode = 0;
  a->pos_shift = 0;
  a->master_off = a->slave_off = {0, 0.0f};
  a->w = 0.0;
  a->w_f32 = 0.0f;
}

void init_state_para(CamAutomat* a, unsigned n) {
  CamAutStateRec& st = a->state[n];
  const auto* zero_stamp = reinterpret_cast<const uint32_t*>(&dummy_zero);
  st.source = 0;
  st.master_parid = 0;
  st.master = {&dummy_zero, &dummy_r4_zero, &dummy_zero};
  st.cam_index = n == 0 ? kCamIndexZero : 0;
  st.profile = &special_mod_list[n == 0 ? 0 : 1];
  st.repetitions = 0;
  st.comp.vmin = 0.0f;
  st.comp.r = 1.0f;
  st.comp.tj = 0.0f;
  st.min_comp_master = 1;
  st.min_comp_slave = -2147483647;
  st.max_comp_slave = 2147483647;
  st.trig1 = st.trig2 = zero_stamp;
  st.event_mask = 0;
  st.check_mask = kCheckMaskAlways;
  st.and_mask = 0xFFFFFFFF;
  st.entry = n == 0 ? change_state_to_base : change_state_to_cam;
  st.comp_mode = kCompModeCam;
  st.lead_in = 0;
  for (CamAutEvent& e : st.event) e = {kEvBitUnused, 0, kEvAttrAtOnce, 0};
  for (CamAutParSet& s : a->par) s.state[n] = {1, 1, 0, 0, 0, {}};
}

void init_camaut_first(CamAutomat* a) {
  a->sec.comp_error = kErrCompLimits;
  a->mark[0].bits = 1u << kEvBitStart;
  for (unsigned k = 1; k < kCamAutMarks; ++k) a->mark[k].bits = 1u << (kEvBitRelStart1 + k - 1);
  for (unsigned k = 0; k < kCamAutEventInputs; ++k) {
    a->input[k].owner = a;
    a->input[k].bit = static_cast<uint8_t>(kEvBitInput1 + k);
  }
  init_glob_para(a);
  for (unsigned n = 0; n < kCamAutStates; ++n) init_state_para(a, n);
  CamAutStateRec& end = a->state[kCamAutEndState];
  end.entry = change_state_to_terminate;
  end.cam_index = kCamIndexLinear;
  end.profile = &special_mod_list[1];
  end.repetitions = 0xFFFF;
  for (CamAutParSet& s : a->par) {
    s.state[kCamAutEndState].master_factor = kEndStateFactor;
    s.state[kCamAutEndState].slave_factor = 0;
  }
  a->sec.state = &a->state[0];
  a->sec.profile = special_mod_list[0];
  a->sec.polys = zero_mod.poly;
  a->sec.poly_count = zero_mod.poly_count;
  a->sec.fct = cyc_linear_function;
  a->sec.master_factor = 1;
  a->sec.inv_master_factor = 1.0f;
}

void init_camaut_axlim(CamAutomat* a, float v_max, float a_max) {
  if ((a->sec.function_mode & kFctKeepLimits) != 0) return;
  for (CamAutStateRec& st : a->state) {
    st.comp.vmax = v_max;
    st.comp.a1 = a_max;
    st.comp.a2 = a_max;
    st.comp.inv_a1 = 1.0f / a_max;
    st.comp.r = 1.0f;
  }
}

uint16_t init_camaut_start(CamAutomat* a, const SpfProfile* gen) {
  CamAutomat& A = *a;
  const unsigned n = A.start_state;
  CamAutStateRec& st = A.state[n];
  // Starting inside a compensation needs an online entry mode: else the
  // start is refused before anything changes.
  const bool online = st.comp_mode == kCompModeOnlV || st.comp_mode == kCompModeMaSlAbs;
  if (A.rel_start < 0 && (n == 0 || !online)) {
    const uint32_t info = parid::id::camaut_comp_mode;
    pmod_write_error_resp(kErrStartRange, &info);
    return 1;
  }
  refresh_slot_copy(A);
  for (unsigned k = 0; k <= kCamAutLastState; ++k) A.state[k].repetitions = 0;
  A.sec.source = static_cast<uint16_t>(st.source);
  const CamAutMaster& m = A.master_src[A.sec.source];
  A.act_master = m.src;
  if (*m.src.enc_error != 0) reset_ax_pos_enc_error(m.parid);
  A.master = add(src_pos(A.act_master), src_pos(A.add_master));
  A.prev_master = A.master;
  A.add_slave_start = src_pos(A.add_slave);
  A.slave_off = sub(A.set, A.add_slave_start);
  calc_x_offs(a);
  load_state(A, n);
  A.sec.leadin_master = 0;
  A.sec.leadin_slave = 0.0f;
  if (n == 0) {
    base_section(A);
  } else if (A.rel_start < 0) {
    start_online(A, gen);
  } else {
    section_to_cam(A);
    const int32_t d = A.rel_start < A.sec.cam_master_len ? A.rel_start : A.sec.cam_master_len;
    A.master_off = norm(wsub(A.master.integer, d), A.master.fraction);
    const double y = static_cast<double>(y_k2_f) *
                     eval(A, A.sec.polys, A.sec.poly_count, static_cast<double>(d) / A.sec.master_factor);
    A.slave_off = add_f64(A.slave_off, -y);
  }
  A.slave = add_f64(A.slave_off, 0.0);
  A.trig1_last = *st.trig1;
  A.trig2_last = *st.trig2;
  A.slave_latch_prev = A.slave_latch_src.value();
  for (CamAutEventInput& in : A.input) in.last = in.watched.value();
  A.event_status &= kEvSignals;
  A.sec.report_mask = 0xFFFF;
  A.sec.change_counter = 0;
  A.transitions = 0;
  A.first_cycle = 1;
  recompute_w(A);
  return 0;
}

void init_camaut_restart(CamAutomat* a, int32_t set_int, float set_frac) {
  const CamPos p{set_int, set_frac};
  a->slave_off = add(a->slave_off, sub(p, a->set));
  a->set = p;
  const CamAutMaster& m = a->master_src[a->sec.source];
  if (*a->act_master.enc_error != 0) reset_ax_pos_enc_error(m.parid);
  a->sec.report_mask = 0xFFFF;
  a->sec.change_counter = 0;
}

void camaut_cycle(void* automat) {
  CamAutomat& a = *static_cast<CamAutomat*>(automat);
  CamAutSection& s = a.sec;
  // 1. The master's encoder or its set positions failed.
  const int32_t enc = *a.act_master.enc_error;
  if (enc != 0) {
    if (enc == 1) {
      report(a, kErrEncoder, kReportEncoder);
    } else {
      report(a, kErrSetPosMissing, kReportSetPosMissing);
    }
    a.abort(kAbortError);
    return;
  }
  // 2., 3.
  a.prev_master = a.master;
  a.master = add(src_pos(a.act_master), src_pos(a.add_master));
  y_k2_f = effective_factor(a, s.slave_factor);
  // 4. Trigger edges.
  const int32_t sl = a.slave_latch_src.value();
  poll_trigger(a, s.state->trig1, a.trig1_last, a.trig1_delay, kEvBitTrigger1, a.master_latch1, a.slave_latch1, sl);
  poll_trigger(a, s.state->trig2, a.trig2_last, a.trig2_delay, kEvBitTrigger2, a.master_latch2, a.slave_latch2, sl);
  a.slave_latch_prev = sl;
  // 5. Interval marks.
  const double r = diff(add(src_pos(a.interval_master), src_pos(a.add_master)), a.base);
  if (r >= static_cast<double>(a.cur_mark->threshold)) {
    a.base.integer = wadd(a.base.integer, a.cur_mark->increment);
    a.event_status |= a.cur_mark->bits;
    if (and_complete(a)) a.event_status |= 1u << kEvBitAnd;
    a.cur_mark = a.cur_mark->next;
  }
  // 6.-9. The relative master distance against the section.
  recompute_w(a);
  const bool base_state = a.act_state == 0;
  const bool base_end_event = (a.state[0].event_mask & (1u << kEvBitEndOfState)) != 0;
  if (a.w >= as_f64(s.master_len)) {
    if (s.change_counter >= 4) {
      report(a, kErrTooManyChanges, kReportTooManyChanges);
      a.abort(kAbortError);
      return;
    }
    ++s.change_counter;
    if (a.cam_type == kCamTypeComp) {
      a.master_off = add(a.master_off, s.master_len);
      a.slave_off = add(a.slave_off, s.slave_dist);
      if (s.leadin_master != 0 || s.leadin_slave != 0.0f) {
        a.master_off = borrow(sub(a.master_off, {s.leadin_master, 0.0f}));
        a.slave_off = borrow(add_f64(a.slave_off, -static_cast<double>(s.leadin_slave)));
      }
      section_to_cam(a);
    } else if (!base_state || base_end_event) {
      raise(a, kEvBitEndOfState);
      CamAutStateRec& st = *s.state;
      st.repetitions = static_cast<uint16_t>(st.repetitions - 1);
      if (st.repetitions == 0) raise(a, kEvBitCount);
    } else {
      a.master_off = add(a.master_off, s.master_len);
    }
    recompute_w(a);
  } else if (a.w >= 0.0) {
    s.change_counter = 0;
  } else if (!base_state) {
    if ((s.state->event_mask & (1u << kEvBitBackwards)) != 0) {
      if (s.change_counter <= -4) {
        report(a, kErrTooManyChanges, kReportTooManyChanges);
        a.abort(kAbortError);
        return;
      }
      --s.change_counter;
      raise(a, kEvBitBackwards);
    } else {
      s.change_counter = 0;
      if ((s.function_mode & kFctNegativeX) == 0) a.w = 0.0;
    }
  } else if (base_end_event) {
    raise(a, kEvBitEndOfState);
  } else {
    a.w = 0.0;
  }
  // 10. One state change at most.
  if ((a.event_status & s.state->check_mask) != 0 && a.first_cycle == 0) change_state(a);
  // 11., 12.
  s.fct(&a);
  a.set = add(a.slave, src_pos(a.add_slave));
  a.w_f32 = static_cast<float>(a.w);
  // 13. Candidate positions of the master sources.
  for (unsigned k = 0; k < kCamAutMasters; ++k) {
    CamAutMaster& m = a.master_src[k];
    if (k != 0 && m.parid == 0) break;
    m.cand = add(src_pos(a.add_master), src_pos(m.src));
  }
  a.first_cycle = 0;
}

}  // namespace drv
