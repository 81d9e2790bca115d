// The cam automat's cycle, start, restart, start values and the entry
// functions of the cam states, the base state and the end state.
#include "drive/motion/cam/camaut.h"

#include <cmath>
#include <cstdint>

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
double old_value_at(const CamAutomat& a, double d) {
  if (o_st.cam_type == kCamTypeComp) return eval(a, a.comp_profile, kCompSections, d);
  return static_cast<double>(o_st.y_k2_f) *
         eval(a, o_st.polys, o_st.poly_count, d * static_cast<double>(o_st.inv_master_factor));
}

void lead_in(CamAutomat& a) {
  const int32_t l = a.sec.state->lead_in < a.sec.cam_master_len ? a.sec.state->lead_in : a.sec.cam_master_len;
  if (l <= 0) return;
  const double y = static_cast<double>(y_k2_f) *
                   eval(a, a.sec.polys, a.sec.poly_count, static_cast<double>(l) / a.sec.master_factor);
  a.master_off = borrow(sub(a.master_off, {l, 0.0f}));
  a.slave_off = borrow(add_f64(a.slave_off, -y));
}

// Reference of the state that is left, before the new one is loaded.
void fill_o_st(CamAutomat& a) {
  const CamAutSection& s = a.sec;
  o_st = {static_cast<uint8_t>(a.act_state), kEvBitUnused, s.cam_master_len, y_k2_f, s.cam_slave,
          s.inv_master_factor, a.cam_type, s.polys, s.poly_count, s.state};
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

uint16_t init_camaut_start(CamAutomat* a) {
  CamAutomat& A = *a;
  const unsigned n = A.start_state;
  CamAutStateRec& st = A.state[n];
  // Starting inside a compensation needs an online entry mode, which no
  // state has yet: the start is refused before anything changes.
  if (A.rel_start < 0) {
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
  if (n == 0) {
    base_section(A);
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
