// The cam automat's ParIDs. Every parameter has a real-axis and a
// virtual-axis number; one handler serves both and works on the automat of
// the number it was called with.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "drive/motion/cam/camaut.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

namespace {

namespace id = parid::id;

// Lower bound for parameters that must be strictly positive. It keeps zero out of values used as
// divisors, such as the accelerations in camaut_wr_acc1 and camaut_wr_acc2.
constexpr float kEps = 1.1920929e-7f;
// One below the largest int32_t, so a value accepted against this bound can still be incremented
// by one without overflowing.
constexpr int32_t kI4Max = 0x7FFFFFFE;

// The virtual-axis numbers of the automat's parameter pairs.
constexpr uint16_t kVirtualIds[] = {
    id::vax_camaut_reset_par, id::vax_camaut_idx_start_state, id::vax_camaut_rel_start_distance_master_cam,
    id::vax_camaut_master, id::vax_camaut_start_pos_master, id::vax_camaut_start_interval_master,
    id::vax_camaut_max_speed_master, id::vax_camaut_idx_par_rec_one_state, id::vax_camaut_idx_par_rec_one_event,
    id::vax_camaut_idx_cam_data_one_state, id::vax_camaut_comp_mode, id::vax_camaut_comp_distance_master,
    id::vax_camaut_comp_distance_slave, id::vax_camaut_event_type, id::vax_camaut_event_attribute,
    id::vax_camaut_idx_next_state, id::vax_camaut_set_signal, id::vax_camaut_reset_signal,
    id::vax_camaut_mult_factor_master, id::vax_camaut_mult_factor_slave,
    id::vax_camaut_initial_state_repetitions, id::vax_camaut_state_repetitions,
    id::vax_camaut_min_comp_distance_master, id::vax_camaut_online_change_lock,
    id::vax_camaut_action_at_state_transition, id::vax_camaut_additive_master, id::vax_camaut_additive_slave,
    id::vax_camaut_trigger1_delay_time, id::vax_camaut_trigger2_delay_time,
    id::vax_camaut_parid_latch_val_slave, id::vax_camaut_min_comp_distance_slave,
    id::vax_camaut_max_comp_distance_slave, id::vax_camaut_parid_event, id::vax_camaut_min_speed_slave_comp,
    id::vax_camaut_parid_master, id::vax_camaut_jolt_time_slave_comp, id::vax_camaut_max_speed_slave_comp,
    id::vax_camaut_max_acc_slave_comp_phase1, id::vax_camaut_max_acc_slave_comp_phase2,
    id::vax_camaut_check_par_rec_one_state, id::vax_camaut_parid_mult_factor_slave,
    id::vax_camaut_control_bits_message_mode, id::vax_camaut_control_bits_function_mode,
    id::vax_camaut_mode_event_type_ncs_start, id::vax_camaut_parid1_event, id::vax_camaut_parid2_event,
    id::vax_camaut_parid3_event, id::vax_camaut_parid4_event, id::vax_camaut_rel_entry_distance_master_cam,
    id::vax_camaut_idx_rel_start_pos_master_interval, id::vax_camaut_rel_start_pos_master_interval,
};

// The lookup decides by list membership alone: a number not found in kVirtualIds selects the real
// automat. A new virtual-axis parameter therefore needs an entry there as well as in kBindings,
// otherwise its writes would change the real axis' automat.
CamAutomat& aut(const ParIdWrRec* rec) {
  const bool vax = std::find(std::begin(kVirtualIds), std::end(kVirtualIds), rec->parid) != std::end(kVirtualIds);
  return glax->camaut[vax ? kCamAutVirtual : kCamAutReal];
}

// The response call gets the address of the by-value parameter, so that pointer is good only for
// the duration of the call.
void answer(uint16_t error, uint32_t info) { pmod_write_error_resp(error, &info); }

// Structure writes are refused while the automat drives the axis.
bool refused_active(const CamAutomat& a) {
  // The test also sends the error response, so a caller that gets true must return without
  // answering again.
  if ((a.status & kCamAutDrives) == 0) return false;
  pmod_write_error_resp(kErrAutActive, nullptr);
  return true;
}

// The double-buffered values go into both sets, or only into the shadow
// set while the online lock is set.
template <typename F>
void for_sets(CamAutomat& a, F f) {
  // With the lock at 0 both sets receive the same value. With the lock set, the active set keeps
  // its old value and the two differ from this write on.
  f(*a.shadow);
  if (a.lock == 0) f(*a.active);
}

// Selects the record by write_state, the index last accepted by camaut_wr_state_index. Records
// exist once per state, not once per set, so writes through here ignore the online lock.
CamAutStateRec& wr_state(CamAutomat& a) { return a.state[a.write_state]; }
// Counterpart of wr_state for the double-buffered values: the same state index, but inside the set
// that for_sets hands in.
CamAutStatePar& par_of(CamAutParSet& s, const CamAutomat& a) { return s.state[a.write_state]; }

CamPos pos_of(const PosSourcePtrs& s) { return {*s.integer, *s.fraction}; }
CamPos pos_of(const IntFloSource& s) { return {s.integer.value(), *s.fraction}; }
// Signed distance from one position to another. The integer parts are subtracted unsigned, so the
// result stays right across the int32 wrap: from 2147483647 to -2147483648 is +1, not about
// -4.29e9. The fractions are added afterwards: from 7 + 0.75 to 10 + 0.25 gives 3 - 0.5 = 2.5.
double jump_of(CamPos to, CamPos from) {
  return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(to.integer) -
                                                  static_cast<uint32_t>(from.integer))) +
         static_cast<double>(to.fraction - from.fraction);
}
// Shifts a position by a distance and carries whole units out of the fraction. For 7 + 0.75 moved
// by 2.5, whole is 2, f becomes 1.25, wi is 1, and the result is 10 + 0.25. The integer sum wraps
// like the position counters do. The fraction can come out negative: 3 + 0.25 moved by -1.5 is 2 -
// 0.25. The whole part of d must fit in int32_t, because the conversion is undefined otherwise.
CamPos moved(CamPos p, double d) {
  const double whole = std::trunc(d);
  float f = p.fraction + static_cast<float>(d - whole);
  const auto wi = static_cast<int32_t>(std::trunc(f));
  f -= static_cast<float>(wi);
  return {static_cast<int32_t>(static_cast<uint32_t>(p.integer) + static_cast<uint32_t>(static_cast<int32_t>(whole)) +
                               static_cast<uint32_t>(wi)),
          f};
}

// ---- global parameters ----

void camaut_wr_start_state(ParIdWrRec* rec) {
  const uint8_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, kCamAutLastState) == 0) aut(rec).start_state = v;
}

void camaut_wr_master(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  PosSourcePtrs src{};
  // The source is resolved into a local first, so an unknown ParID leaves the automat on its old
  // master.
  if (get_ax_pos_ptr(&src, rec_u16(rec)) != 0) return;
  CamAutMaster& m = a.master_src[0];
  // The offsets move by the jump between the old and the new master, so
  // that the relative master distance is unchanged.
  const double jump = jump_of(pos_of(src), pos_of(m.src));
  // The jump above had to be read while m.src still held the old source; after this assignment the
  // old position is gone. If the old master stands at 1000 and the new one at 1600, everything
  // below moves by 600.
  m.src = src;
  m.parid = rec_u16(rec);
  m.cand = moved(m.cand, jump);
  // Source 0 is the global master. If the running state follows one of the other sources, its
  // offset and positions do not depend on this parameter and must stay put.
  if (a.sec.source == 0) {
    a.master_off = moved(a.master_off, jump);
    a.master = moved(a.master, jump);
    a.prev_master = moved(a.prev_master, jump);
    a.act_master = src;
  }
  // The interval base belongs to state 0's source, which can differ from the running state's
  // source, hence a separate test.
  if (a.state[0].source == 0) {
    a.base = moved(a.base, jump);
    a.interval_master = src;
  }
}

void camaut_wr_start_pos(ParIdWrRec* rec) { aut(rec).master_start = rec_i32(rec); }

void camaut_wr_interval(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 1, kI4Max) != 0) return;
  // The interval must not become shorter than a start position already set inside it. With a mark
  // at 5000, writing 4000 is refused and 5000 is reported as the lowest value possible.
  for (unsigned k = 1; k < kCamAutMarks; ++k) {
    if (static_cast<int64_t>(v) < a.mark[k].threshold) {
      answer(kErrBelowMinI, static_cast<uint32_t>(a.mark[k].threshold));
      return;
    }
  }
  // Mark 0 carries the interval length itself, both as threshold and as increment;
  // camaut_wr_mark_pos uses the increment as the upper limit for the other marks.
  a.mark[0].threshold = a.mark[0].increment = static_cast<int32_t>(v);
}

void camaut_wr_max_master_speed(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kEps, FLT_MAX) != 0) return;
  for_sets(aut(rec), [v](CamAutParSet& s) { s.max_master_speed = v; });
}

void camaut_wr_lock(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  // Writing the value already in force does nothing, so it neither changes switch_mode nor copies
  // the sets again.
  if (check_range_ui4(v, 0, 2) != 0 || v == a.lock) return;
  if (v != 0) {
    a.switch_mode = v;
    // After a switch the shadow set holds older values than the active one. It is brought up to
    // date before the lock takes hold, so that a later write to a single parameter changes only
    // that parameter. With an active speed of 300 and a shadow speed of 200, the shadow starts the
    // locked phase at 300. Clearing the lock copies nothing.
    if (a.sets_switched != 0) {
      a.shadow->max_master_speed = a.active->max_master_speed;
      for (unsigned n = 0; n <= kCamAutLastState; ++n) a.shadow->state[n] = a.active->state[n];
      a.sets_switched = 0;
    }
  }
  a.lock = v;
}

void camaut_wr_rel_start(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  // -1 is the only negative value accepted.
  if (check_range_i4(v, -1, kI4Max) == 0) aut(rec).rel_start = v;
}

void camaut_wr_add_master(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  IntFloSource src{};
  if (get_intflo_ptr(&src, rec_u16(rec)) != 0) return;
  // As with the master, the difference has to be formed before the old additive source is
  // overwritten.
  const double jump = jump_of(pos_of(src), pos_of(a.add_master));
  a.add_master = src;
  a.add_master_parid = rec_u16(rec);
  a.master_off = moved(a.master_off, jump);
  a.master = moved(a.master, jump);
  a.prev_master = moved(a.prev_master, jump);
  // The additive value is part of every master's position, not just the running one's, so the
  // candidates of all sources move along. camaut_wr_master moves only the candidate of source 0.
  for (CamAutMaster& m : a.master_src) m.cand = moved(m.cand, jump);
}

void camaut_wr_add_slave(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  IntFloSource src{};
  if (get_intflo_ptr(&src, rec_u16(rec)) != 0) return;
  const double jump = jump_of(pos_of(src), pos_of(a.add_slave));
  a.add_slave = src;
  a.add_slave_parid = rec_u16(rec);
  // The offset moves against the jump, which keeps the sum of additive value and offset constant.
  // If the additive value goes from 100 to 150, an offset of 30 becomes -20 and the sum stays 130.
  a.slave_off = moved(a.slave_off, -jump);
}

void camaut_wr_trigger_delay(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, -20000, 20000) != 0) return;
  // One handler serves both triggers. A number that is not one of the two trigger 1 numbers goes
  // to trigger 2.
  const bool first = rec->parid == id::camaut_trigger1_delay_time || rec->parid == id::vax_camaut_trigger1_delay_time;
  (first ? a.trig1_delay : a.trig2_delay) = v;
}

void camaut_wr_slave_latch(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  if (check_set_id_ptr_rd(ParIdDataType::f32, rec_u16(rec), &a.slave_latch_parid, &a.slave_latch_src, nullptr) ==
      nullptr)
    return;
  // Seeds the previous value from the new source, so that no value of the old source is left to
  // compare against.
  a.slave_latch_prev = a.slave_latch_src.value();
}

// Watches one event input and reacts only to a change from zero to non-zero. The sequence 0, 5, 7,
// 0, 3 gives events at 5 and 3; the step from 5 to 7 is none, and the 0 merely arms the input
// again.
void event_input_fct(void* argument) {
  CamAutEventInput& in = *static_cast<CamAutEventInput*>(argument);
  const int32_t v = in.watched.value();
  if (v != in.last && in.last == 0) {
    CamAutomat& a = *in.owner;
    a.event_status |= 1u << in.bit;
    // The combined event needs all bits of the running state's mask at once, so it has to be
    // tested again after each new bit.
    const uint32_t m = a.sec.state->and_mask;
    if ((a.event_status & m) == m) a.event_status |= 1u << kEvBitAnd;
    // Keeps the master position at which the edge was seen, separately for each input.
    in.latch = a.master;
  }
  // Must be updated on every call, not only on an edge; otherwise the return to zero would go
  // unnoticed and the next edge would be lost.
  in.last = v;
}

void camaut_wr_event_input(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  unsigned k = 0;
  // The unnumbered event ParID and the first numbered one share input 0, so the later write
  // replaces the earlier one.
  switch (rec->parid) {
    case id::camaut_parid_event:
    case id::vax_camaut_parid_event: k = 0; break;
    default:
      // The index is the distance to the first number of the block, so the third input gets 2.
      // This needs the four numbers of each axis to be consecutive and the virtual block to lie
      // above the real one.
      k = rec->parid >= id::vax_camaut_parid1_event ? rec->parid - id::vax_camaut_parid1_event
                                                    : rec->parid - id::camaut_parid1_event;
      break;
  }
  CamAutEventInput& in = a.input[k];
  if (check_set_id_ptr_rd(ParIdDataType::f32, rec_u16(rec), &in.parid, &in.watched, nullptr) != nullptr)
    in.last = in.watched.value();
  // The cyclic call keeps the address of this input as its argument, so the input record must stay
  // where it is in the automat.
  enter_cycsysfct(&in.el, event_input_fct, &in);
}

void camaut_wr_factor_parid(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint16_t p = rec_u16(rec);
  // ParID 0 is not looked up. It detaches the factor from any parameter by binding the constant
  // sources and clearing factor_from_parid.
  if (p == 0) {
    a.factor_src = {i4_word_source(&dummy_one), &dummy_r4_zero};
    a.factor_from_parid = 0;
  } else {
    IntFloSource src{};
    if (get_intflo_ptr(&src, p) != 0) return;
    a.factor_src = src;
    a.factor_from_parid = 1;
  }
  // Stored last, so a number refused above leaves source, flag and ParID as they were and still
  // matching.
  a.factor_parid = p;
}

void camaut_wr_message_mode(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 0, 3) != 0) return;
  a.sec.message_mode = v;
  // The error code is derived here once, so any other place that changes message_mode has to set
  // comp_error along with it.
  a.sec.comp_error = (v & kMsgCompError37113) != 0 ? kErrCompLimits2 : kErrCompLimits;
}

void camaut_wr_function_mode(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint32_t v = rec_u32(rec);
  // The activity test comes first in the condition. If it refuses, the range check is skipped and
  // the write gets one error response instead of two.
  if (refused_active(a) || check_range_ui4(v, 0, 7) != 0) return;
  a.sec.function_mode = v;
}

void camaut_wr_ncs_start_mode(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (refused_active(a) || check_range_ui4(v, 0, 1) != 0) return;
  a.sec.ncs_start_mode = v;
}

void camaut_wr_mark_index(ParIdWrRec* rec) {
  const uint8_t v = rec_u8(rec);
  // Index 0 is refused because mark 0 holds the interval length, which has its own parameter.
  if (check_range_ui4(v, 1, kCamAutMarks - 1) == 0) aut(rec).write_mark = v;
}

void camaut_wr_mark_pos(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const unsigned k = a.write_mark;
  const int32_t v = rec_i32(rec);
  // Marks must not lie before their predecessor; the first may start at 0. With mark 1 at 2000 and
  // an interval of 10000, mark 2 accepts 2000 to 10000.
  const int32_t low = k == 1 ? 0 : a.mark[k - 1].threshold;
  if (check_range_i4(v, low, a.mark[0].increment) != 0) return;
  a.mark[k].threshold = v;
  // Writing a mark also hooks it into the list behind its predecessor, so a mark only becomes
  // reachable from mark 0 once all marks before it have been written too.
  a.mark[k - 1].next = &a.mark[k];
}

// ---- state parameters ----

void camaut_wr_state_index(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (v > kCamAutLastState) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  // The index and the two pointers belong together: the event handlers work through wr_event and
  // would change an event of the previous state if it were not moved here. The event index itself
  // is kept across the change of state.
  a.write_state = v;
  a.wr_state = &a.state[v];
  a.wr_event = &a.state[v].event[a.write_event];
}

void camaut_wr_cam_index(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  CamAutStateRec& st = wr_state(a);
  const uint16_t v = rec_u16(rec);
  // State 0 accepts no cam, only index 0.
  if (a.write_state == 0 && v != 0) {
    answer(kErrCamDataState0, v);
    return;
  }
  switch (v) {
    // Index 0 only marks the state as having no cam, which camaut_wr_check_state then reports; the
    // profile pointer is left as it is.
    case 0: break;
    case kCamIndexLinear: st.profile = &special_mod_list[1]; break;
    case kCamIndexZero: st.profile = &special_mod_list[0]; break;
    default: {
      if (v > kCamAutSlotLast) {
        answer(kErrAboveMaxU, kCamAutSlotLast);
        return;
      }
      const CamPolyData* slot = glax->cam_data.slot[v];
      if (slot == nullptr) {
        answer(kErrCamDataMissing, v);
        return;
      }
      // A slot is taken over at its first use by this automat, and an entry already present is
      // kept. The profile points at the entry in slot_copy, not at the data, so changing that
      // entry changes the cam of every state that uses the slot.
      if (a.slot_copy[v] == nullptr) a.slot_copy[v] = slot;
      st.profile = &a.slot_copy[v];
      break;
    }
  }
  // Reached only when the index was accepted, so a refused write leaves both profile and index
  // unchanged.
  st.cam_index = v;
}

// The entry of a state: its cam at once (0), or through a compensation gear
// (30..40, not for state 0).
void camaut_wr_comp_mode(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (refused_active(a)) return;
  // A mode without an entry function yields nullptr and is refused. State 0 is limited to the
  // plain cam mode before the lookup is even made.
  const CamAutEntryFct entry = a.write_state == 0 && v != kCompModeCam ? nullptr : camaut_entry_of_mode(v);
  if (entry == nullptr) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  CamAutStateRec& st = wr_state(a);
  st.comp_mode = v;
  // State 0 does not use the entry function that belongs to the mode; it is always entered through
  // change_state_to_base.
  st.entry = a.write_state == 0 ? change_state_to_base : entry;
}

void camaut_wr_comp_master(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const int32_t v = rec_i32(rec);
  // The state index is applied inside each set, so the same state is written in the shadow set
  // and, without the lock, in the active set.
  for_sets(a, [&](CamAutParSet& s) { par_of(s, a).comp_master = v; });
}

void camaut_wr_comp_slave(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const int32_t v = rec_i32(rec);
  for_sets(a, [&](CamAutParSet& s) { par_of(s, a).comp_slave = v; });
}

void camaut_wr_master_factor(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const int32_t v = rec_i32(rec);
  // Zero and negative values are refused here, whereas the slave factor below takes the whole
  // int32 range, including 0 and negative factors.
  if (check_range_i4(v, 1, kI4Max) != 0) return;
  for_sets(a, [&](CamAutParSet& s) { par_of(s, a).master_factor = v; });
}

void camaut_wr_slave_factor(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const int32_t v = rec_i32(rec);
  for_sets(a, [&](CamAutParSet& s) { par_of(s, a).slave_factor = v; });
}

void camaut_wr_initial_count(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint16_t v = rec_u16(rec);
  // With a 16-bit value this refuses just the 0.
  if (check_range_ui4(v, 1, 0xFFFF) != 0) return;
  for_sets(a, [&](CamAutParSet& s) { par_of(s, a).initial_count = v; });
}

// Unlike the initial count, this value lives in the state record: it is not double-buffered, and 0
// is accepted.
void camaut_wr_count(ParIdWrRec* rec) { wr_state(aut(rec)).repetitions = rec_u16(rec); }

void camaut_wr_min_comp_master(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, 0, kI4Max) == 0) wr_state(aut(rec)).min_comp_master = v;
}

void camaut_wr_min_comp_slave(ParIdWrRec* rec) { wr_state(aut(rec)).min_comp_slave = rec_i32(rec); }
void camaut_wr_max_comp_slave(ParIdWrRec* rec) { wr_state(aut(rec)).max_comp_slave = rec_i32(rec); }

// A distance of 2^31 per cycle expressed as a speed. With inv_tc_cycle_time at 1000 the limit is
// about 2.147e12.
float speed_bound() { return 2147483648.0f * inv_tc_cycle_time; }

void camaut_wr_min_speed(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  // The minimum speed may be negative, while the maximum speed below starts at 0. The two are not
  // compared with each other here.
  if (check_range_fl(v, -speed_bound(), speed_bound()) == 0) wr_state(aut(rec)).comp.vmin = v;
}

void camaut_wr_max_speed(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, speed_bound()) == 0) wr_state(aut(rec)).comp.vmax = v;
}

void camaut_wr_acc1(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kEps, FLT_MAX) != 0) return;
  CamAutCompData& c = wr_state(aut(rec)).comp;
  c.a1 = v;
  c.inv_a1 = 1.0f / v;
  // r is the ratio of the two accelerations, and both handlers refresh it so that the order of
  // writing does not matter. As long as a2 is not yet set, 1 stands in and avoids a division by
  // zero. Writing 200 here and then 50 for phase 2 gives first 1, then 4.
  c.r = c.a2 > 0.0f ? v / c.a2 : 1.0f;
}

void camaut_wr_acc2(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, kEps, FLT_MAX) != 0) return;
  CamAutCompData& c = wr_state(aut(rec)).comp;
  c.a2 = v;
  // No guard is needed for the division, since the range check has already kept v at kEps or
  // above.
  c.r = c.a1 / v;
}

void camaut_wr_jolt_time(ParIdWrRec* rec) {
  const float v = rec_f32(rec);
  if (check_range_fl(v, 0.0f, 10.0f) == 0) wr_state(aut(rec)).comp.tj = v;
}

void camaut_wr_lead_in(ParIdWrRec* rec) {
  const int32_t v = rec_i32(rec);
  if (check_range_i4(v, 0, kI4Max) == 0) wr_state(aut(rec)).lead_in = v;
}

// Every state takes the source that has its master ParID, or the next free
// one; state 0's source is the interval master.
void assign_sources(CamAutomat& a) {
  for (unsigned k = 1; k < kCamAutMasters; ++k) {
    a.master_src[k].parid = 0;
    a.master_src[k].src = {&dummy_zero, &dummy_r4_zero, &dummy_zero};
  }
  const CamPos add_m = pos_of(a.add_master);
  for (unsigned n = 0; n <= kCamAutLastState; ++n) {
    CamAutStateRec& st = a.state[n];
    st.source = 0;
    // Master ParID 0 means that the state has no master of its own and follows the global one,
    // source 0.
    if (st.master_parid == 0) continue;
    for (unsigned k = 1; k < kCamAutMasters; ++k) {
      CamAutMaster& m = a.master_src[k];
      // Sources fill from the front without gaps, so the first free one proves that the ParID is
      // not held further back.
      if (m.parid != 0 && m.parid != st.master_parid) continue;
      if (m.parid == 0) {
        m.parid = st.master_parid;
        m.src = st.master;
        // The distance from zero turns the master's position into a shift, which makes the
        // candidate the sum of additive master and master position.
        m.cand = moved(add_m, jump_of(pos_of(st.master), {0, 0.0f}));
      }
      st.source = static_cast<int16_t>(k);
      break;
    }
  }
  // Both are copies of a source, not references to it, and would keep pointing at the old
  // assignment if they were not renewed here.
  a.interval_master = a.master_src[a.state[0].source].src;
  a.act_master = a.master_src[a.sec.source].src;
}

void camaut_wr_state_master(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  if (refused_active(a)) return;
  const uint16_t p = rec_u16(rec);
  PosSourcePtrs src{&dummy_zero, &dummy_r4_zero, &dummy_zero};
  if (p != 0 && get_ax_pos_ptr(&src, p) != 0) return;
  // At most three further masters over all states; a refused write leaves
  // the state's master as it was.
  uint16_t seen[kCamAutStates] = {};
  unsigned count = 0;
  for (unsigned n = 0; n <= kCamAutLastState; ++n) {
    // Counts as if the write had already been made. With 500, 700 and 900 in use, writing 800 to
    // the only state with 900 still gives three masters and passes; if another state also uses
    // 900, there would be four and the write is refused.
    const uint16_t q = n == a.write_state ? p : a.state[n].master_parid;
    if (q != 0 && std::find(seen, seen + count, q) == seen + count) seen[count++] = q;
  }
  if (count > kCamAutMasters - 1) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  CamAutStateRec& st = wr_state(a);
  st.master_parid = p;
  st.master = src;
  assign_sources(a);
}

// ---- event parameters ----

void camaut_wr_event_index(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, kCamAutEventSlots - 1) != 0) return;
  a.write_event = v;
  // Points into the state currently selected for writing, so the state index should be set before
  // event parameters are written.
  a.wr_event = &wr_state(a).event[v];
}

// Rebuilds the state's masks from all its event slots. It has to run after each change of an
// event's type or attribute, since the cyclic handlers test the masks and not the slots.
void derive_masks(CamAutStateRec& st) {
  st.event_mask = 0;
  st.check_mask = kCheckMaskAlways;
  // Without a combined event all 32 bits are demanded, which keeps the event from being raised by
  // ordinary status bits.
  st.and_mask = 0xFFFFFFFF;
  for (unsigned k = 0; k < kCamAutEventSlots; ++k) {
    const CamAutEvent& e = st.event[k];
    if (e.bit == kEvBitUnused) continue;
    st.event_mask |= 1u << e.bit;
    if (e.attribute == kEvAttrAtOnce) st.check_mask |= 1u << e.bit;
    // A combined event joins the two slots that follow it. Placed in slot 0, with bits 3 and 5 in
    // slots 1 and 2, it gives the mask 0x28. The index test keeps the access inside the slot
    // array.
    if (e.bit == kEvBitAnd && k + 2 < kCamAutEventSlots)
      st.and_mask = (1u << st.event[k + 1].bit) | (1u << st.event[k + 2].bit);
  }
  // States without a trigger event read a constant instead of a time stamp, so a source bound
  // earlier does not linger after its event is removed.
  const auto* zero = reinterpret_cast<const uint32_t*>(&dummy_zero);
  if ((st.event_mask & (1u << kEvBitTrigger1)) == 0) st.trig1 = zero;
  if ((st.event_mask & (1u << kEvBitTrigger2)) == 0) st.trig2 = zero;
}

// The internal bit of an event type, or -1.
int event_bit(uint8_t type, unsigned slot) {
  if (type == 0) return kEvBitUnused;
  // Blocks of four consecutive types map onto four consecutive bits; type 93, for instance, gives
  // bit 2.
  if (type >= 91 && type <= 94) return type - 91;
  if (type >= 16 && type <= 19) return kEvBitInput1 + (type - 16);
  if (type >= 41 && type <= 44) return kEvBitRelStart1 + (type - 41);
  switch (type) {
    case 12: return kEvBitEndOfState;
    case 11: return kEvBitCount;
    case 10: return kEvBitStart;
    case 20:
    case 21: return kEvBitTrigger1;
    case 22:
    case 23: return kEvBitTrigger2;
    case 13: return kEvBitBackwards;
    // The combined event needs two slots after it, so the later slots refuse it.
    case 15: return slot <= 2 ? kEvBitAnd : -1;
    default: return -1;
  }
}

void camaut_wr_event_type(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (refused_active(a)) return;
  const int bit = event_bit(v, a.write_event);
  if (bit < 0) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  CamAutStateRec& st = wr_state(a);
  // Types 20 and 21 bind the state's first trigger source, 22 and 23 the second. Each state has
  // one pointer per trigger, so two slots with types 20 and 21 share the source written last. If
  // binding fails, the slot keeps its old type.
  if (v >= 20 && v <= 23 && set_trig_ts_ptr(v <= 21 ? &st.trig1 : &st.trig2, v) != 0) return;
  a.wr_event->bit = static_cast<uint8_t>(bit);
  // The new bit must be in the slot by now, because derive_masks would otherwise see no trigger
  // event and replace the source just bound with the constant.
  derive_masks(st);
}

void camaut_wr_event_attribute(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (refused_active(a)) return;
  if (v != kEvAttrAtOnce && v != kEvAttrWithEnd) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  a.wr_event->attribute = v;
  // The attribute decides whether the event's bit enters check_mask, so the masks have to follow.
  derive_masks(wr_state(a));
}

void camaut_wr_next_state(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  // The idle number is translated to the internal end state before the range check, which covers
  // only the ordinary states.
  if (v == kCamAutIdle) {
    a.wr_event->next = kCamAutEndState;
    return;
  }
  if (check_range_ui4(v, 0, kCamAutLastState) == 0) a.wr_event->next = v;
}

void camaut_wr_action(ParIdWrRec* rec) {
  const uint32_t v = rec_u32(rec);
  if (check_range_ui4(v, 0, 1) == 0) aut(rec).wr_event->action = static_cast<uint8_t>(v);
}

// ---- commands, signals, checks ----

void camaut_wr_reset(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (refused_active(a)) return;
  if (v == kCamAutIdle) {
    // Only the real axis' automat is aborted, and this happens before its parameters are
    // initialised. The virtual one goes straight to initialisation.
    if (&a == &glax->camaut[kCamAutReal]) a.abort(kAbortEnd);
    init_glob_para(&a);
    return;
  }
  // A state number resets just that state and leaves the global parameters and the other states
  // alone.
  if (check_range_ui4(v, 0, kCamAutLastState) == 0) init_state_para(&a, v);
}

void camaut_wr_signal(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (v > kEvSignals) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  const uint32_t m = a.sec.state->and_mask;
  if (rec->parid == id::camaut_set_signal || rec->parid == id::vax_camaut_set_signal) {
    // The value is a mask, so one write can set several signals. With a running state's mask of
    // 0x05 and status 0x01, writing 4 completes 0x05 and raises the combined event as well.
    a.event_status |= v;
    if ((a.event_status & m) == m) a.event_status |= 1u << kEvBitAnd;
  } else {
    a.event_status &= ~static_cast<uint32_t>(v);
    if ((a.event_status & m) == 0) a.event_status &= ~(1u << kEvBitAnd);
  }
}

// Changes nothing in the automat; the result is solely the error response, and the first problem
// found ends the check. Only the given state and its direct successors are looked at, so a
// complete check takes one write per state.
void camaut_wr_check_state(ParIdWrRec* rec) {
  CamAutomat& a = aut(rec);
  const uint8_t v = rec_u8(rec);
  if (check_range_ui4(v, 0, kCamAutLastState) != 0) return;
  const CamAutStateRec& st = a.state[v];
  if (st.cam_index == 0) {
    answer(kErrNoValidCamData, v);
    return;
  }
  for (const CamAutEvent& e : st.event) {
    if (e.bit == kEvBitUnused) continue;
    const CamAutStateRec& next = a.state[e.next];
    if (next.cam_index == 0) {
      answer(kErrNextNotInit, e.next);
      return;
    }
    // A backwards event may lead only to a state entered directly with its cam, not through a
    // compensation gear.
    if (next.comp_mode != kCompModeCam && e.bit == kEvBitBackwards) {
      answer(kErrEventForComp, e.next);
      return;
    }
  }
}

// Offsets are counted from the start of the axis record, so each variable in the table must be a
// member of DrvAxisRecord.
#define AX(member) offsetof(DrvAxisRecord, member)
// A parameter pair with its variable in each automat, or without one.
#define PAIR_VAR(real, virt, member, handler) \
  {id::real, AX(camaut[kCamAutReal].member), handler}, {id::virt, AX(camaut[kCamAutVirtual].member), handler}
// Offset 0 stands for a parameter without a variable of its own; such a write works through the
// handler alone.
#define PAIR(real, virt, handler) {id::real, 0, handler}, {id::virt, 0, handler}

// Ties each parameter number to its variable and its write handler; rows with a null handler name
// only a variable. Handlers shared by several rows tell them apart by the ParID in the write
// record, so adding a row for one of them means checking its number tests too.
const ParIdBinding kBindings[] = {
    PAIR(camaut_reset_par, vax_camaut_reset_par, &camaut_wr_reset),
    PAIR(camaut_idx_start_state, vax_camaut_idx_start_state, &camaut_wr_start_state),
    PAIR(camaut_master, vax_camaut_master, &camaut_wr_master),
    PAIR(camaut_start_pos_master, vax_camaut_start_pos_master, &camaut_wr_start_pos),
    PAIR(camaut_start_interval_master, vax_camaut_start_interval_master, &camaut_wr_interval),
    // The real axis' row is axis-relative: its variable is set A's value.
    {id::camaut_max_speed_master, AX(camaut[kCamAutReal].par[0].max_master_speed), &camaut_wr_max_master_speed},
    {id::vax_camaut_max_speed_master, 0, &camaut_wr_max_master_speed},
    PAIR(camaut_idx_par_rec_one_state, vax_camaut_idx_par_rec_one_state, &camaut_wr_state_index),
    PAIR(camaut_idx_par_rec_one_event, vax_camaut_idx_par_rec_one_event, &camaut_wr_event_index),
    PAIR(camaut_idx_cam_data_one_state, vax_camaut_idx_cam_data_one_state, &camaut_wr_cam_index),
    PAIR(camaut_comp_mode, vax_camaut_comp_mode, &camaut_wr_comp_mode),
    PAIR(camaut_comp_distance_master, vax_camaut_comp_distance_master, &camaut_wr_comp_master),
    PAIR(camaut_comp_distance_slave, vax_camaut_comp_distance_slave, &camaut_wr_comp_slave),
    PAIR(camaut_event_type, vax_camaut_event_type, &camaut_wr_event_type),
    PAIR(camaut_event_attribute, vax_camaut_event_attribute, &camaut_wr_event_attribute),
    PAIR(camaut_idx_next_state, vax_camaut_idx_next_state, &camaut_wr_next_state),
    PAIR(camaut_set_signal, vax_camaut_set_signal, &camaut_wr_signal),
    PAIR(camaut_reset_signal, vax_camaut_reset_signal, &camaut_wr_signal),
    PAIR(camaut_mult_factor_master, vax_camaut_mult_factor_master, &camaut_wr_master_factor),
    PAIR(camaut_mult_factor_slave, vax_camaut_mult_factor_slave, &camaut_wr_slave_factor),
    PAIR(camaut_initial_state_repetitions, vax_camaut_initial_state_repetitions, &camaut_wr_initial_count),
    PAIR(camaut_state_repetitions, vax_camaut_state_repetitions, &camaut_wr_count),
    PAIR(camaut_min_comp_distance_master, vax_camaut_min_comp_distance_master, &camaut_wr_min_comp_master),
    PAIR_VAR(camaut_online_change_lock, vax_camaut_online_change_lock, lock, &camaut_wr_lock),
    PAIR(camaut_action_at_state_transition, vax_camaut_action_at_state_transition, &camaut_wr_action),
    PAIR(camaut_rel_start_distance_master_cam, vax_camaut_rel_start_distance_master_cam, &camaut_wr_rel_start),
    PAIR(camaut_additive_master, vax_camaut_additive_master, &camaut_wr_add_master),
    PAIR(camaut_additive_slave, vax_camaut_additive_slave, &camaut_wr_add_slave),
    PAIR_VAR(camaut_trigger1_delay_time, vax_camaut_trigger1_delay_time, trig1_delay, &camaut_wr_trigger_delay),
    PAIR_VAR(camaut_trigger2_delay_time, vax_camaut_trigger2_delay_time, trig2_delay, &camaut_wr_trigger_delay),
    PAIR(camaut_parid_latch_val_slave, vax_camaut_parid_latch_val_slave, &camaut_wr_slave_latch),
    PAIR(camaut_min_comp_distance_slave, vax_camaut_min_comp_distance_slave, &camaut_wr_min_comp_slave),
    PAIR(camaut_max_comp_distance_slave, vax_camaut_max_comp_distance_slave, &camaut_wr_max_comp_slave),
    PAIR(camaut_parid_event, vax_camaut_parid_event, &camaut_wr_event_input),
    PAIR(camaut_min_speed_slave_comp, vax_camaut_min_speed_slave_comp, &camaut_wr_min_speed),
    PAIR(camaut_parid_master, vax_camaut_parid_master, &camaut_wr_state_master),
    PAIR(camaut_jolt_time_slave_comp, vax_camaut_jolt_time_slave_comp, &camaut_wr_jolt_time),
    PAIR(camaut_max_speed_slave_comp, vax_camaut_max_speed_slave_comp, &camaut_wr_max_speed),
    PAIR(camaut_max_acc_slave_comp_phase1, vax_camaut_max_acc_slave_comp_phase1, &camaut_wr_acc1),
    PAIR(camaut_max_acc_slave_comp_phase2, vax_camaut_max_acc_slave_comp_phase2, &camaut_wr_acc2),
    PAIR(camaut_check_par_rec_one_state, vax_camaut_check_par_rec_one_state, &camaut_wr_check_state),
    PAIR(camaut_parid_mult_factor_slave, vax_camaut_parid_mult_factor_slave, &camaut_wr_factor_parid),
    PAIR_VAR(camaut_control_bits_message_mode, vax_camaut_control_bits_message_mode, sec.message_mode,
             &camaut_wr_message_mode),
    PAIR_VAR(camaut_control_bits_function_mode, vax_camaut_control_bits_function_mode, sec.function_mode,
             &camaut_wr_function_mode),
    PAIR_VAR(camaut_mode_event_type_ncs_start, vax_camaut_mode_event_type_ncs_start, sec.ncs_start_mode,
             &camaut_wr_ncs_start_mode),
    PAIR(camaut_parid1_event, vax_camaut_parid1_event, &camaut_wr_event_input),
    PAIR(camaut_parid2_event, vax_camaut_parid2_event, &camaut_wr_event_input),
    PAIR(camaut_parid3_event, vax_camaut_parid3_event, &camaut_wr_event_input),
    PAIR(camaut_parid4_event, vax_camaut_parid4_event, &camaut_wr_event_input),
    PAIR(camaut_rel_entry_distance_master_cam, vax_camaut_rel_entry_distance_master_cam, &camaut_wr_lead_in),
    PAIR(camaut_idx_rel_start_pos_master_interval, vax_camaut_idx_rel_start_pos_master_interval,
         &camaut_wr_mark_index),
    PAIR(camaut_rel_start_pos_master_interval, vax_camaut_rel_start_pos_master_interval, &camaut_wr_mark_pos),
    // Status.
    PAIR_VAR(camaut_idx_act_state, vax_camaut_idx_act_state, act_state, nullptr),
    PAIR_VAR(camaut_cam_type_act_state, vax_camaut_cam_type_act_state, cam_type, nullptr),
    PAIR_VAR(camaut_cam_offset_master, vax_camaut_cam_offset_master, master_off.integer, nullptr),
    PAIR_VAR(camaut_cam_offset_slave, vax_camaut_cam_offset_slave, slave_off.integer, nullptr),
    PAIR_VAR(camaut_state_transition_count, vax_camaut_state_transition_count, transitions, nullptr),
    PAIR_VAR(camaut_idx_cam_data_act_state, vax_camaut_idx_cam_data_act_state, act_cam_index, nullptr),
    PAIR_VAR(camaut_event_status_bits, vax_camaut_event_status_bits, event_status, nullptr),
    PAIR_VAR(camaut_status, vax_camaut_status, status, nullptr),
    PAIR_VAR(camaut_pos_slave, vax_camaut_pos_slave, slave.integer, nullptr),
    PAIR_VAR(camaut_rel_distance_master_cam, vax_camaut_rel_distance_master_cam, w_f32, nullptr),
    {id::camaut_set_pos, AX(camaut[kCamAutReal].set.integer), nullptr},
    {id::camaut_pos_shift_at_start, AX(camaut[kCamAutReal].pos_shift), nullptr},
};

#undef PAIR
#undef PAIR_VAR
#undef AX

}  // namespace

// The span refers to a constant table with static lifetime, so callers may keep it without
// copying.
std::span<const ParIdBinding> camaut_bindings() { return kBindings; }

}  // namespace drv
