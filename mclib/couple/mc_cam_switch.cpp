// The cam-controller programming of the digital cam switches.
#include "mc_cam_switch.h"

#include <cmath>

#include "mc_command.h"
#include "mc_frame.h"
#include "mc_read.h"
#include "mc_vkl.h"

namespace mc {

namespace {

// Nothing here checks an id against the width of its value, so the helper must match the type that
// CamconPar lists for the parameter.
void u8_entry(ListBuild& l, uint16_t id, uint8_t v) { l.command(id, &v, sizeof v); }
void u16_entry(ListBuild& l, uint16_t id, uint16_t v) { l.command(id, &v, sizeof v); }
void i32_entry(ListBuild& l, uint16_t id, int32_t v) { l.command(id, &v, sizeof v); }
void f32_entry(ListBuild& l, uint16_t id, float v) { l.command(id, &v, sizeof v); }

// A user value in drive units, as the drive takes it.
float drive_units(float v, uint32_t factor) { return v * static_cast<float>(factor); }

}  // namespace

// Works from the most specific source to the least: the caller's period, then the master's own,
// then none. A zero or negative period is not an error and falls through to the master's. On an
// error return *out may already be partly written.
uint16_t cam_switch_timing(const McObj& master, float period, CamSwitchTiming* out) {
  if (!std::isfinite(period)) return mcERR_INVALID_INPUT;
  const McModuloData& m = master.modulo;
  // Added as unsigned, so that a sum beyond the i32 range wraps instead of being undefined signed
  // overflow.
  const int32_t period_start = static_cast<int32_t>(static_cast<uint32_t>(m.period) +
                                                    static_cast<uint32_t>(m.act_period_offset));
  out->selection_mode = mcCAMCON_SELECT_AT_BOUNDARY;
  if (period > m.inv_factor) {
    // Half a unit is added before truncation, which rounds to the nearest drive unit: with factor
    // 1000 and half_inv_factor 0.0005, a period of 2.5 gives trunc(2500.5) = 2500.
    const double units = std::trunc((static_cast<double>(period) + m.half_inv_factor) *
                                    static_cast<double>(m.factor));
    // Beyond the i32 range the drive would get a wrapped interval.
    if (units > 2147483647.0) return mcERR_INVALID_INPUT;
    out->interval = static_cast<int32_t>(units);
    out->start = m.period != 0 ? period_start : 0;
  } else if (m.period != 0) {
    out->interval = m.period;
    out->start = period_start;
  } else {
    out->interval = mcCAMCON_NO_PERIOD;
    out->start = 0;
    out->selection_mode = mcCAMCON_SELECT_AT_ONCE;
  }
  return 0;
}

// Stops at the same terminator as switch_point_count, so leftovers behind it cannot cause an
// error. A NaN last-on position compares unequal to 0, so it does not end the list but is caught
// here.
uint16_t check_switch_points(const float* first, const float* last, uint16_t max_points,
                             uint32_t factor) {
  for (uint16_t i = 0; i < max_points && last[i] != 0.0f; ++i) {
    if (!std::isfinite(drive_units(first[i], factor)) ||
        !std::isfinite(drive_units(last[i], factor))) {
      return mcERR_INVALID_INPUT;
    }
  }
  return 0;
}

uint16_t switch_point_count(const float* last, uint16_t max_points) {
  uint16_t n = 0;
  while (n < max_points && last[n] != 0.0f) ++n;
  return n;
}

// Writes a record in pieces when one list cannot hold it: the returned index is the `from` of the
// next call, and the record is complete once it equals switch_point_count.
uint16_t switch_point_run(ListBuild& l, uint16_t slot, const float* first, const float* last,
                          uint16_t from, uint16_t max_points, uint32_t factor,
                          uint16_t list_limit) {
  const uint16_t end = switch_point_count(last, max_points);
  uint16_t i = from;
  // The limit is tested before a point and not within it, so a point's three entries stay in one
  // list. A list holding exactly list_limit entries still takes another point: with a limit of 10
  // it can grow to 13, and the buffer needs that room.
  for (; i < end && l.count <= list_limit; ++i) {
    // The index goes first because it names the point that the two positions after it belong to.
    // The drive counts points from 1, the arrays from 0.
    u16_entry(l, camcon_par(slot, kCamconIndex), static_cast<uint16_t>(i + 1));
    f32_entry(l, camcon_par(slot, kCamconFirst), drive_units(first[i], factor));
    f32_entry(l, camcon_par(slot, kCamconLast), drive_units(last[i], factor));
  }
  return i;
}

void switch_point_entries(ListBuild& l, uint16_t slot, const float* first, const float* last,
                          uint16_t max_points, uint32_t factor) {
  const uint16_t n = switch_point_run(l, slot, first, last, 0, max_points, factor, 0xFFFF);
  // With last = {20, 40, 0} and max_points 8, points 1 and 2 are written, then count 2. An empty
  // record writes only count 0.
  if (n < max_points) u16_entry(l, camcon_par(slot, kCamconCount), n);
}

uint16_t master_drive_position(const McObj& master, float position, int32_t* out) {
  const double units = std::round(static_cast<double>(position) * master.modulo.factor);
  // The finite test is needed beside the range tests, since a NaN compares false with both limits
  // and would reach the cast.
  if (!std::isfinite(units) || units > 2147483647.0 || units < -2147483648.0) {
    return mcERR_INVALID_INPUT;
  }
  *out = static_cast<int32_t>(units);
  return 0;
}

// On success both locks are held: the object lock until post_switch_list, the ParList lock until
// switch_list_answer or release_switch_list. On false neither stays held, so the caller can simply
// try again in a later call.
bool take_switch_list(McObj* o, uint8_t* token) {
  if (!par_list_free(o)) return false;
  if (lockMcObjParArray(o, token) == 0) return false;
  if (lockMcObj(o) == 0) {
    release_switch_list(o, token);
    return false;
  }
  return true;
}

// A token of 0 means no lock is held, so calling this twice does no harm. The token is cleared
// even when there is no object.
void release_switch_list(McObj* o, uint8_t* token) {
  if (o != nullptr && *token != 0) unlockMcObjParArray(o, *token);
  *token = 0;
}

uint16_t post_switch_list(MOVIQAXIS_typ* axis, McObj* o, uint16_t count, uint16_t count_word,
                          uint16_t fb) {
  const uint16_t r = send_par_list(axis, o, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL,
                                   count_word, fb, mcACTION_PAR_LIST_LIB);
  // The object lock goes back whatever the result, but the ParList lock stays with the token. A
  // caller that gives up after a failed send has to release it itself.
  unlockMcObj(o);
  return r;
}

int switch_list_answer(McObj* o, uint8_t* token) {
  // A refused object lock reads as "not yet", so the caller just polls again.
  if (lockMcObj(o) == 0) return 0;
  const ParList& pl = o->par_list;
  int answer = 0;
  if (pl.done != 0) {
    answer = 1;
  } else if (pl.error != 0 || pl.refused != 0) {
    answer = -1;
  }
  // While the answer is open the token is kept, so that the list stays reserved until its result
  // has been read.
  if (answer != 0) release_switch_list(o, token);
  unlockMcObj(o);
  return answer;
}

// Only the hysteresis needs a check: the delays are whole milliseconds and always convert to
// finite seconds.
uint16_t check_track_options(float hysteresis, uint32_t factor) {
  return std::isfinite(drive_units(hysteresis, factor)) ? 0 : mcERR_INVALID_INPUT;
}

void track_option_entries(ListBuild& l, uint16_t slot, uint32_t on_ms, uint32_t off_ms,
                          float hysteresis, uint32_t factor) {
  f32_entry(l, camcon_par(slot, kCamconOnDelay), static_cast<float>(on_ms) / 1000.0f);
  f32_entry(l, camcon_par(slot, kCamconOffDelay), static_cast<float>(off_ms) / 1000.0f);
  f32_entry(l, camcon_par(slot, kCamconHysteresis), drive_units(hysteresis, factor));
}

void select_record_entries(ListBuild& l, uint16_t slot, uint8_t record, uint8_t selection_mode) {
  u8_entry(l, camcon_par(slot, kCamconSelectionMode), selection_mode);
  u8_entry(l, camcon_par(slot, kCamconRecordSelected), record);
}

void camcon_config_entries(ListBuild& l, const CamSwitchSetup& s) {
  u16_entry(l, camcon_par(s.slot, kCamconMode), mcCAMCON_OFF);
  u16_entry(l, camcon_par(s.slot, kCamconInput), s.input_par_id);
  i32_entry(l, camcon_par(s.slot, kCamconStart), s.timing.start);
  i32_entry(l, camcon_par(s.slot, kCamconInterval), s.timing.interval);
  track_option_entries(l, s.slot, s.on_ms, s.off_ms, s.hysteresis, s.factor);
  for (uint8_t r = 0; r < mcCAMCON_RECORDS; ++r) {
    // The record number directs the count that follows to that record, so the two entries must
    // stay paired and in this order.
    u8_entry(l, camcon_par(s.slot, kCamconRecordWritten), r);
    u16_entry(l, camcon_par(s.slot, kCamconCount), s.max_points);
  }
  // The loop leaves record 4 as the one being written; without this entry the switch points would
  // land there instead of in record 0.
  u8_entry(l, camcon_par(s.slot, kCamconRecordWritten), 0);
  switch_point_entries(l, s.slot, s.first, s.last, s.max_points, s.factor);
  select_record_entries(l, s.slot, 0, s.timing.selection_mode);
  u16_entry(l, camcon_par(s.slot, kCamconMode), s.mode);
}

void camcon_record_entries(ListBuild& l, uint16_t slot, uint8_t record, const float* first,
                           const float* last, uint16_t max_points, uint32_t factor,
                           uint8_t selection_mode) {
  u8_entry(l, camcon_par(slot, kCamconSelectionMode), mcCAMCON_SELECT_PLAIN);
  u8_entry(l, camcon_par(slot, kCamconRecordWritten), record);
  switch_point_entries(l, slot, first, last, max_points, factor);
  select_record_entries(l, slot, record, selection_mode);
}

// The result is never the active record, so the points in use are not overwritten. Written 1 with
// active 2 gives 3; written 2 with active 3 gives 4; written 3 with active 0 gives 1. Record 4 is
// used only when record 3 is next in turn but active.
uint8_t next_switch_record(uint8_t written, uint8_t active) {
  const auto after = [](uint8_t r) { return static_cast<uint8_t>(r >= 3 ? 0 : r + 1); };
  const uint8_t next = after(written);
  if (next != active) return next;
  return next == 3 ? 4 : after(next);
}

void cam_switch_output_config_entries(ListBuild& l, uint8_t hw_kind, uint8_t module,
                                      uint8_t channel) {
  if ((hw_kind == 5 || hw_kind == 6 || hw_kind == 9) && channel >= 1 && channel <= 4) {
    u8_entry(l, mcPARID_ENCODER1_TYPE, 2);
  }
  // The mask is written even when it is 0 for a channel outside 1..10, so the channel must be
  // checked before.
  if (hw_kind != 12) {
    u16_entry(l, static_cast<uint16_t>(mcPARID_DIO_SET_OUT_CONFIG + module),
              cam_switch_output_mask(channel));
  }
}

void cam_switch_wiring_entries(ListBuild& l, const CamSwitchWiring& w) {
  constexpr uint8_t kLogicMode = 0, kLogicIn1 = 1, kLogicIn2 = 2, kLogicResult = 3;
  constexpr uint16_t kBothInputs = 8;  // truth table: 1 only for input 1 and input 2 non-zero
  // A block is created by the ParID of its parameter 0. All three creations precede the entries
  // that write to the blocks or refer to them.
  u16_entry(l, mcPARID_FB_CREATE, camcon_par(w.camcon_slot, kCamconMode));
  u16_entry(l, mcPARID_FB_CREATE, logic_par(w.logic_slot, kLogicMode));
  u16_entry(l, mcPARID_FB_CREATE, variable_par(w.variable_slot, 0));
  cam_switch_output_config_entries(l, w.hw_kind, w.module, w.channel);
  u16_entry(l, cam_switch_output_par(w.module, w.channel), logic_par(w.logic_slot, kLogicResult));
  u16_entry(l, logic_par(w.logic_slot, kLogicIn1), camcon_par(w.camcon_slot, kCamconValue));
  u16_entry(l, logic_par(w.logic_slot, kLogicIn2), variable_par(w.variable_slot, 0));
  // The logic mode follows both input connections, so the block starts combining only once its
  // inputs are wired.
  u16_entry(l, logic_par(w.logic_slot, kLogicMode), kBothInputs);
  i32_entry(l, variable_par(w.variable_slot, 0), static_cast<int32_t>(w.enable_mask));
}

void camcon_off_entries(ListBuild& l, uint16_t slot, uint8_t module, uint8_t channel) {
  u16_entry(l, camcon_par(slot, kCamconMode), mcCAMCON_OFF);
  u8_entry(l, camcon_par(slot, kCamconValue), 0);
  u16_entry(l, cam_switch_output_par(module, channel), mcPARID_CONSTANT_ZERO);
}

uint16_t cam_switch_output_mask(uint8_t channel) {
  if (channel < 1 || channel > 10) return 0;
  // Neighbouring channels share a pair of bits through the integer division: channels 1 and 2 give
  // 0x3, channel 5 gives 0x3 << 4 = 0x30, channels 9 and 10 give 0x300.
  return static_cast<uint16_t>(0x3u << (2 * ((channel - 1) / 2)));
}

}  // namespace mc
