// The power meter's work on the read telegram (see mc_zk_power_meter.h).
#include "mc_zk_power_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "mc_block_frame.h"
#include "mc_channel_setup.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_cyclic_slots.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_vkl.h"

namespace mc {

namespace {

// The results in output order, and the order in which they are placed.
constexpr uint16_t kResultParIds[mcPM_RESULTS] = {
    mcPM_CYCLE_TIME,    mcPM_MEAN_ACTIVE, mcPM_MEAN_REACTIVE, mcPM_MAX_ACTIVE,
    mcPM_MIN_ACTIVE,    mcPM_CONSUMED,    mcPM_PRODUCED};
// Each element is an index into kResultParIds, so the results are placed in ascending ParID order
// although the outputs are kept in another. The third one placed is index 4, ParID 1145, and the
// fifth is index 2, ParID 1147. powerMeterFree walks the same table backwards, so a change here
// changes both directions.
constexpr uint8_t kPlaceOrder[mcPM_RESULTS] = {0, 1, 4, 3, 2, 5, 6};  // 1142, 1144..1149

constexpr uint8_t kCounterSize = 2;
constexpr uint8_t kResultSize = 4;

// Gives -1 for a ParID that is not a result. The counter 1143 is one of these, so the search has
// to test for it separately.
int32_t result_index(uint16_t par_id) {
  for (int32_t i = 0; i < mcPM_RESULTS; ++i) {
    if (kResultParIds[i] == par_id) return i;
  }
  return -1;
}

// The read layout of the channel, bounded by what the McMod holds.
struct Layout {
  McObj* obj = nullptr;
  McMod* mod = nullptr;
  uint32_t records = 0;
  uint32_t per_record = 0;
  uint32_t max_two = 0;

  const CyclicReadSlot* slots(uint32_t r) const { return &mod->read_slots[r * per_record]; }
  const CyclicRecordCount& count(uint32_t r) const { return mod->record_counts[r]; }
  uint32_t used(uint32_t r) const {
    const CyclicRecordCount& c = count(r);
    return uint32_t{c.one_byte} + c.two_byte + c.four_byte;
  }
  // A copy of 1143 fits: room for a two-byte entry, two free slots, and the
  // bytes used plus 9 stay below the capacity.
  bool copy_fits(uint32_t r) const {
    // The copy takes one of the two free slots and the other is left for a result, so a record
    // does not end up with a copy that has nothing beside it to vouch for.
    const CyclicRecordCount& c = count(r);
    return c.two_byte < max_two && used(r) + 2 <= per_record &&
           uint32_t{c.bytes_used} + 9 < mod->read_capacity;
  }
  // A further result fits: at most two four-byte entries so far, the bytes
  // used below the capacity minus 7, and a free slot.
  bool result_fits(uint32_t r) const {
    // Tested again before each result, because every entry placed changes what the record can
    // still hold. As the limit is two entries before placing, a record ends with at most three
    // four-byte entries, whoever placed them.
    const CyclicRecordCount& c = count(r);
    return c.four_byte <= 2 && uint32_t{c.bytes_used} + 7 < mod->read_capacity &&
           used(r) < per_record;
  }
};

// Both counts from the layout are cut to the array sizes: records x per_record stays within
// mcREAD_SLOTS, so slots(r)[k] is in range for every r and k below them. No records gives no slots
// either, which also avoids a division by zero.
bool layout_of(const MOVIQAXIS_typ* axis, Layout* l) {
  McObj* obj = cyclic_channel_obj(axis);
  if (obj == nullptr) return false;
  const uint8_t* cl = obj->mod_entry->cyc_layout;
  l->obj = obj;
  l->mod = obj->mc_mod;
  l->records = std::min<uint32_t>(cl[mcLAYOUT_RECORDS], mcREAD_RECORDS);
  l->per_record = l->records == 0 ? 0 : std::min<uint32_t>(cl[mcLAYOUT_SLOTS_PER_RECORD],
                                                           mcREAD_SLOTS / l->records);
  l->max_two = cl[mcLAYOUT_MAX_TWO_BYTE];
  return true;
}

// Clears the instance's notes and leaves the telegram as it is. The offset and record arrays keep
// old values, so they may be read only up to CopyCount and ResultsPlaced.
void forget_entries(MC_ZK_PowerMeter_typ* b) {
  b->CopyCount = 0;
  b->ResultsPlaced = 0;
  b->PlacingIndex = 0;
  b->TakenOver = 0;
}

// What the search of the read telegram found: nothing, a set the instance
// takes over (noted), or entries it may not use (nothing noted).
enum class Found : uint8_t { kNone, kTakenOver, kIncomplete };

Found search(MC_ZK_PowerMeter_typ* b, const Layout& l) {
  // Read before anything is noted: a full count left from an earlier run means that this instance
  // had a complete set when it last stopped.
  const bool own_set = b->ResultsPlaced == mcPM_RESULTS;
  uint32_t entries = 0;
  uint8_t copies = 0;
  // The places are gathered in local arrays and copied to the instance once the set has been
  // accepted, so a refused set leaves the notes untouched.
  uint16_t offsets[mcPM_RESULTS] = {};
  uint8_t records[mcPM_RESULTS] = {};
  uint8_t seen = 0;  // bit i: result i found
  uint16_t copy_offsets[mcPM_COUNTER_COPIES] = {};
  uint8_t copy_records[mcPM_COUNTER_COPIES] = {};
  for (uint32_t r = 0; r < l.records; ++r) {
    const CyclicReadSlot* s = l.slots(r);
    for (uint32_t k = 0; k < l.per_record; ++k) {
      const uint16_t p = s[k].par_id;
      if (p == 0) continue;
      if (p == mcPM_COUNTER) {
        // Copies beyond the eighth still count as entries, but their places are not noted.
        ++entries;
        if (copies < mcPM_COUNTER_COPIES) {
          copy_offsets[copies] = s[k].image_offset;
          copy_records[copies] = static_cast<uint8_t>(r);
          ++copies;
        }
      } else if (const int32_t i = result_index(p); i >= 0) {
        ++entries;
        offsets[i] = s[k].image_offset;
        records[i] = static_cast<uint8_t>(r);
        seen = static_cast<uint8_t>(seen | (1u << i));
      }
    }
  }
  if (entries == 0) return Found::kNone;
  // A set without every result or without a counter copy cannot be read
  // back consistently, whoever left it.
  const bool complete = seen == (1u << mcPM_RESULTS) - 1 && copies != 0;
  // The smallest complete set has 8 entries, seven results and one counter copy. That is enough
  // for the instance's own set. A set from elsewhere needs at least one entry more, for example
  // seven results and two copies.
  if (!complete || (!own_set && entries <= 8)) return Found::kIncomplete;
  std::copy(std::begin(offsets), std::end(offsets), b->ResultOffset);
  std::copy(std::begin(records), std::end(records), b->ResultRecord);
  std::copy(std::begin(copy_offsets), std::end(copy_offsets), b->CopyOffset);
  std::copy(std::begin(copy_records), std::end(copy_records), b->CopyRecord);
  b->CopyCount = copies;
  b->ResultsPlaced = mcPM_RESULTS;
  b->TakenOver = 1;
  return Found::kTakenOver;
}

// Describes one telegram entry to the drive as three list entries: record, position, then ParID.
// The chain stops at the first one that cannot be entered.
bool add_layout(const Layout& l, MC_ZK_PowerMeter_typ* b, uint8_t record, uint8_t position,
                uint16_t par_id) {
  uint16_t* n = &b->ParListCount;
  return enterParListCommand(l.obj, n, &record, 1, mcPARID_RECORD_REQUEST) == mcENTER_ADDED &&
         enterParListCommand(l.obj, n, &position, 1, mcPARID_READ_ENTRY) == mcENTER_ADDED &&
         enterParListCommand(l.obj, n, &par_id, 2, mcPARID_READ_PARID) == mcENTER_ADDED;
}

// Places one entry into record r and lists it; 0, or the error.
uint16_t place_one(MC_ZK_PowerMeter_typ* b, const Layout& l, uint8_t r, uint16_t par_id,
                   uint8_t size, uint16_t* offset) {
  // The allocation comes first because it yields the position that the list entries have to name.
  uint8_t position = 0;
  const uint16_t e = CycReadPMAlloc(b->LatchedAxis, par_id, size, r, offset, &position);
  if (e != 0) return e;
  return add_layout(l, b, r, position, par_id) ? 0 : mcERR_CYC_CONFIG;
}

// The value of a REAL result as the i32 output shows it: truncated toward
// zero, limited to the i32 range; a value that is not a number shows 0.
int32_t to_i32(float v) {
  // The order of the tests matters. NaN fails both comparisons below and would reach the cast,
  // which is undefined for it. As a float, 2147483647 becomes 2147483648, so >= catches every
  // value that is too large for the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

uint16_t powerMeterMode(uint8_t mode, uint16_t interval_ms, McPowerMeterMode* out) {
  switch (mode) {
    case 1: case 2: case 4: case 5: case 9: case 10: case 12: case 13:
      break;
    default:
      return mcERR_INVALID_INPUT;
  }
  // Past the switch, up to 5 means 1, 2, 4 or 5. In the other modes the interval is ignored, so a
  // value outside the limits is no error there.
  const bool timed = mode <= 5;
  if (timed && (interval_ms < 20 || interval_ms > 60000)) return mcERR_INVALID_INPUT;
  // Mode 13 becomes 5 and then 2; mode 12 becomes 4 and then 1; mode 9 becomes 1. Nothing is
  // written to out when an input is refused.
  uint8_t m = mode > 8 ? static_cast<uint8_t>(mode - 8) : mode;
  if (m > 3) m = static_cast<uint8_t>(m - 3);
  out->drive_mode = m;
  out->period_us = timed ? uint32_t{interval_ms} * 1000 : 600000000u;
  out->cyclic = mode == 1 || mode == 2 || mode == 9 || mode == 10;
  return 0;
}

uint16_t powerMeterPlace(MC_ZK_PowerMeter_typ* b) {
  Layout l;
  if (!layout_of(b->LatchedAxis, &l)) return mcERR_CYC_CONFIG;
  // The list starts anew here. After a take-over it stays empty, and the configuration entries
  // that follow are then the whole list.
  b->ParListCount = 0;
  switch (search(b, l)) {
    case Found::kTakenOver:
      return 0;
    case Found::kIncomplete:
      forget_entries(b);
      return mcERR_CYC_READ_FULL;
    case Found::kNone:
      break;
  }
  // The telegram holds none of the meter's entries at this point, so notes from an earlier run are
  // out of date and must not lead to a later free.
  forget_entries(b);
  for (uint32_t r = 0; r < l.records; ++r) {
    const uint8_t rec = static_cast<uint8_t>(r);
    const bool last = r + 1 == l.records;
    // Results have to be complete before the last record is reached. Where a record takes three
    // results, seven need three records (3 + 3 + 1) and a fourth as the last. A layout with a
    // single record ends here at once with nothing placed.
    if (last && b->ResultsPlaced < mcPM_RESULTS) return mcERR_CYC_READ_FULL;
    // A record without a counter copy gets no results either, since powerMeterTake could not tell
    // which period its data belongs to.
    if (!l.copy_fits(r) || b->CopyCount >= mcPM_COUNTER_COPIES) continue;
    uint16_t offset = 0;
    if (const uint16_t e = place_one(b, l, rec, mcPM_COUNTER, kCounterSize, &offset); e != 0) {
      if (e == mcERR_CYC_SIZE) continue;  // no image room: the record takes nothing
      return e;
    }
    b->CopyOffset[b->CopyCount] = offset;
    b->CopyRecord[b->CopyCount] = rec;
    ++b->CopyCount;
    while (b->ResultsPlaced < mcPM_RESULTS && l.result_fits(r)) {
      const uint8_t i = kPlaceOrder[b->ResultsPlaced];
      b->PlacingIndex = b->ResultsPlaced;
      const uint16_t e = place_one(b, l, rec, kResultParIds[i], kResultSize, &b->ResultOffset[i]);
      // The record has no more image room. The result is tried again in the next record, as
      // ResultsPlaced has not moved on.
      if (e == mcERR_CYC_SIZE) break;
      if (e != 0) return e;
      b->ResultRecord[i] = rec;
      ++b->ResultsPlaced;
    }
  }
  // Also covers a layout without records, where the loop does not run and nothing has been placed.
  return b->ResultsPlaced == mcPM_RESULTS ? 0 : mcERR_CYC_READ_FULL;
}

void powerMeterFree(MC_ZK_PowerMeter_typ* b) {
  // Each record's entries go back last placed first, so that the record's
  // data ends where it did before the meter's entries were placed.
  const uint8_t results = std::min(b->ResultsPlaced, mcPM_RESULTS);
  // Limits the noted counts to the array sizes. With both at 0 the loops free nothing, so a call
  // without a set does no harm.
  const uint8_t copies = std::min(b->CopyCount, mcPM_COUNTER_COPIES);
  for (uint32_t r = mcREAD_RECORDS; r-- > 0;) {
    for (uint8_t n = results; n-- > 0;) {
      const uint8_t i = kPlaceOrder[n];
      if (b->ResultRecord[i] == r) CycReadPMDeAlloc(b->LatchedAxis, b->ResultRecord[i], kResultParIds[i]);
    }
    // Within a record the copy was placed ahead of the results, so it goes back after them.
    for (uint8_t n = copies; n-- > 0;) {
      if (b->CopyRecord[n] == r) CycReadPMDeAlloc(b->LatchedAxis, b->CopyRecord[n], mcPM_COUNTER);
    }
  }
  forget_entries(b);
}

uint16_t powerMeterRotationCheck(MC_ZK_PowerMeter_typ* b) {
  const McObj* obj = cyclic_channel_obj(b->LatchedAxis);
  if (obj == nullptr) return mcERR_CYC_CONFIG;
  // The first factor is widened so that the product is formed in 64 bits. For example, a 1000 µs
  // task, 4 records and a divisor of 2 give 8000 µs, which passes with an IntervalTime of 20 ms
  // (20000 µs).
  const uint64_t rotation =
      uint64_t{b->TaskCycleTime} * obj->mc_mod->records_in_use * obj->mc_mod->divisor;
  // The displayed time is limited to 32 bits, while the comparison below uses the full value. A
  // rotation equal to the interval is refused as well.
  b->RotationTime = static_cast<uint32_t>(std::min<uint64_t>(rotation, UINT32_MAX));
  return rotation < uint64_t{b->LatchedIntervalTime} * 1000 ? 0 : mcERR_PM_INTERVAL_SMALL;
}

// Everything is read and checked before the first kept value is written. On false the old set and
// the old counter stay whole, and the next call tries the same period again.
bool powerMeterTake(MC_ZK_PowerMeter_typ* b) {
  const McObj* obj = cyclic_channel_obj(b->LatchedAxis);
  if (obj == nullptr || b->CopyCount == 0 || b->ResultsPlaced != mcPM_RESULTS) return false;
  const uint8_t* image = obj->mc_mod->read_image;
  auto in_image = [](uint16_t offset, uint32_t size) { return offset + size <= mcREAD_IMAGE_SIZE; };
  uint16_t counter = 0;
  for (uint8_t n = 0; n < b->CopyCount && n < mcPM_COUNTER_COPIES; ++n) {
    if (!in_image(b->CopyOffset[n], kCounterSize)) return false;
    uint16_t c = 0;
    std::memcpy(&c, image + b->CopyOffset[n], kCounterSize);
    if (n == 0) {
      if (c == b->KeptCounter) return false;
      counter = c;
    } else if (c != counter) {
      return false;  // the new period has not reached every record yet
    }
  }
  int32_t cycle_time = 0;
  float v[mcPM_RESULTS] = {};
  for (uint8_t i = 0; i < mcPM_RESULTS; ++i) {
    if (!in_image(b->ResultOffset[i], kResultSize)) return false;
    // Result 0, the cycle time, is an integer on the drive; the others are floats. Copying the
    // bytes avoids any demand on the alignment of the offsets.
    if (i == 0) {
      std::memcpy(&cycle_time, image + b->ResultOffset[i], kResultSize);
    } else {
      std::memcpy(&v[i], image + b->ResultOffset[i], kResultSize);
    }
  }
  const uint32_t old = b->KeptCounter;
  b->KeptCounter = counter;
  // From µs to ms, with the fraction dropped: 1999 µs shows as 1.
  b->KeptCycleTime = cycle_time / 1000;
  b->KeptMeanActive = to_i32(v[1]);
  b->KeptMeanReactive = to_i32(v[2]);
  b->KeptMaxActive = to_i32(v[3]);
  b->KeptMinActive = to_i32(v[4]);
  b->KeptConsumed = v[5];
  b->KeptProduced = v[6];
  b->KeptEnergy = v[5] - v[6];
  // A counter of 0 or 1 is taken as the beginning of a measurement, so the sum of lost periods
  // starts again.
  if (counter <= 1) {
    b->LostCyclesKept = 0;
  } else {
    // The counter is a u16 on the drive: the step is taken modulo 2^16, the
    // sum stops at its largest value.
    const uint16_t lost = static_cast<uint16_t>(counter - old - 1);
    b->LostCyclesKept = static_cast<uint16_t>(
        std::min<uint32_t>(uint32_t{b->LostCyclesKept} + lost, UINT16_MAX));
  }
  b->ValidKept = 1;
  return true;
}

namespace {

using PM = MC_ZK_PowerMeter_typ;

constexpr uint16_t kNetCan = 0;
// Drive hardware kinds (axis byte 78) whose drives have a power meter.
constexpr uint8_t kMeterKinds[] = {5, 6, 8, 9};
// The drive blocks' parameters the block uses.
constexpr uint8_t kVarTrigger = 8;   // the variable block's 16-bit variable
constexpr uint8_t kCmpInput = 0;     // the comparator's watched ParID
constexpr uint8_t kCmpMode = 4;
constexpr uint8_t kCmpResult = 5;
constexpr uint16_t kCmpRising = 2;   // comparator modes by TriggerEdge
constexpr uint16_t kCmpAny = 4;
constexpr uint16_t kRetry = 1;       // McNcaction: try again next cycle

// Needs the same set of modes as McPowerMeterMode::cyclic: start uses that flag to choose the
// placing, and the later states ask this function.
bool cyclic_mode(uint8_t mode) { return mode == 1 || mode == 2 || mode == 9 || mode == 10; }
bool timed_cyclic_mode(uint8_t mode) { return mode == 1 || mode == 2; }

bool has_meter(const MOVIQAXIS_typ* a) {
  const auto kind = static_cast<uint8_t>(a->hw_kind);
  return std::find(std::begin(kMeterKinds), std::end(kMeterKinds), kind) != std::end(kMeterKinds);
}

// The cycle time of the task class that serves the channel's cyclic data
// (the manager's class on CAN).
uint32_t task_cycle_us(const MOVIQAXIS_typ* a, const McObj* obj) {
  uint32_t k = 0;
  if (a->network_type != kNetCan && obj->mod_entry != nullptr && obj->mod_entry->nc_mod != nullptr) {
    const auto channel = static_cast<uint32_t>(obj->mc_mod - obj->mod_entry->first_mc_mod);
    if (channel < ncMOD_CHANNELS) {
      const int8_t tc = obj->mod_entry->nc_mod->cyc_cfg[channel].task_class;
      k = tc > 0 ? static_cast<uint32_t>(tc) : 0;
    }
  }
  const NcList* list = globals().nc_list;
  return list != nullptr && k < std::size(list->tc_times) ? list->tc_times[k].cycle_time_us : 0;
}

// The block enters its error state with the error (traced).
McStep fail(PM* b, uint16_t error) {
  b->ErrorNumber = error;
  b->ErrorKept = 1;
  b->BusyKept = 0;
  b->ValidKept = 0;
  b->State = mcPMS_ERROR;
  trace_block_event(McTraceFbError, mcFB_POWER_METER, b->LatchedAxis, error);
  return McStep::kNext;
}

McStep go(PM* b, uint8_t state) {
  b->State = state;
  return McStep::kNext;
}

// A token of 0 means that the lock is not held. Clearing it after the release lets several states
// call this for the same lock without unlocking twice; the two helpers below work alike.
void release_list(McObj* obj, uint8_t* token) {
  if (*token != 0) unlockMcObjParArray(obj, *token);
  *token = 0;
}
void release_cycl(McObj* obj, uint8_t* token) {
  if (*token != 0) unlockCyclData(obj->mc_mod, *token);
  *token = 0;
}
void release_meter(McObj* obj, uint8_t* token) {
  if (*token != 0) unlockPowerMeter(obj->mc_mod, *token);
  *token = 0;
}

// The list of the axis, taken for this block (kept when held already);
// false while it is busy.
bool take_list(McObj* obj, uint8_t* token) {
  return *token != 0 || (par_list_free(obj) && lockMcObjParArray(obj, token) != 0);
}

enum class Outcome : uint8_t { kWait, kDone, kFailed };

// The flags are read under the object lock. When the lock is not free, the answer is the same as
// for a list still under way, so the caller asks again in the next call.
Outcome outcome(McObj* obj) {
  if (lockMcObj(obj) == 0) return Outcome::kWait;
  const ParList& l = obj->par_list;
  Outcome r = Outcome::kWait;
  if (l.done == 1) {
    r = Outcome::kDone;
  } else if (l.error == 1 || l.refused == 1) {
    r = Outcome::kFailed;
  }
  unlockMcObj(obj);
  return r;
}

uint16_t send(PM* b, McObj* obj, uint16_t count) {
  return send_par_list(b->LatchedAxis, obj, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, 1,
                       mcFB_POWER_METER, mcACTION_PAR_LIST_LIB);
}

// ---- state 0 ----

McStep start(PM* b) {
  if (b->Enable == 0) {
    b->BusyKept = 0;
    b->ValidKept = 0;
    return McStep::kWait;
  }
  uint16_t e = 0;
  // The new axis is checked against the one of the previous run, so LatchedAxis may be overwritten
  // only afterwards.
  if (axisValid(b->Axis, b->LatchedAxis, &e) == 0) return fail(b, e);
  b->LatchedAxis = b->Axis;
  // Set before the wait for the axis. With Busy shown, the block is still processed after Enable
  // goes FALSE, instead of returning early at its entry.
  b->BusyKept = 1;
  const uint16_t ready = initDone(b->LatchedAxis);
  // Values from mcERR_FB_FIRST up are errors and 0 means not ready yet; any other value lets the
  // start go on.
  if (ready >= mcERR_FB_FIRST) return fail(b, ready);
  if (ready == 0) return McStep::kWait;
  if (!has_meter(b->LatchedAxis)) return fail(b, mcERR_AXIS_TYPE);
  McPowerMeterMode m{};
  if (const uint16_t me = powerMeterMode(b->Mode, b->IntervalTime, &m); me != 0) return fail(b, me);
  b->LatchedMode = b->Mode;
  b->LatchedIntervalTime = b->IntervalTime;
  b->LatchedTriggerParID = b->TriggerParID;
  // Without a TriggerParID the edge has no effect. It is latched as 0, and changed_while_measuring
  // does the same, so changing the unused input does not stop the measurement.
  b->LatchedTriggerEdge = b->TriggerParID != 0 ? b->TriggerEdge : 0;
  b->TaskCycleTime = task_cycle_us(b->LatchedAxis, mc_obj_of(b->LatchedAxis));
  b->ValidKept = 0;
  b->ErrorNumber = 0;
  // Must be 0 here, because mcPMS_STOP and the clean-up use it to decide between the error state
  // and idle.
  b->CleanupErrorNumber = 0;
  b->ParListCount = 0;
  return go(b, m.cyclic ? mcPMS_PLACE : mcPMS_CONFIGURE);
}

// ---- state 6 ----

McStep place(PM* b, McObj* obj) {
  if (b->Axis != b->LatchedAxis) return fail(b, mcERR_AXIS_CHANGED);
  // The list lock is held from here until the drive has answered in state 9, since the layout
  // entries and the configuration go out as one list. On a wait the tokens already taken are kept
  // for the next call.
  if (!take_list(obj, &b->ParListToken)) return McStep::kWait;
  if (b->CyclToken == 0 && lockCyclData(obj->mc_mod, &b->CyclToken) == 0) return McStep::kWait;
  if (const uint16_t e = powerMeterPlace(b); e != 0) {
    // What was placed is freed by the clean-up; a refused set in place was
    // not noted, so nothing of it is freed.
    b->CleanupErrorNumber = e;
    return go(b, mcPMS_CLEANUP);
  }
  return go(b, mcPMS_CONFIGURE);
}

// ---- state 1 ----

// The drive block and the meter's settings, after the entries of the
// read telegram; false when the list is full.
bool configuration_list(PM* b, McObj* obj, uint8_t slot) {
  McPowerMeterMode m{};
  // The result needs no check: start accepted the same mode and interval before latching them.
  powerMeterMode(b->LatchedMode, b->LatchedIntervalTime, &m);
  uint16_t* n = &b->ParListCount;
  auto entry = [&](uint16_t par_id, const void* v, uint8_t length) {
    return enterParListCommand(obj, n, v, length, par_id) == mcENTER_ADDED;
  };
  bool ok = true;
  // Either way the drive block is created before its parameters are written and before it is named
  // as the trigger. The drive's mode comes last, after the trigger and the period.
  if (b->LatchedTriggerParID == 0) {
    const uint16_t create = VklParID(mcVKL_VAR, slot, 0);
    const uint16_t source = VklParID(mcVKL_VAR, slot, kVarTrigger);
    ok = entry(mcPARID_FB_CREATE, &create, 2) && entry(mcPM_TRIGGER, &source, 2);
  } else {
    const uint16_t create = VklParID(mcVKL_CMP, slot, kCmpInput);
    const uint16_t cmp_mode = b->LatchedTriggerEdge == 0 ? kCmpAny : kCmpRising;
    const uint16_t source = VklParID(mcVKL_CMP, slot, kCmpResult);
    ok = entry(mcPARID_FB_CREATE, &create, 2) &&
         entry(VklParID(mcVKL_CMP, slot, kCmpMode), &cmp_mode, 2) &&
         entry(VklParID(mcVKL_CMP, slot, kCmpInput), &b->LatchedTriggerParID, 2) &&
         entry(mcPM_TRIGGER, &source, 2);
  }
  return ok && entry(mcPM_PERIOD, &m.period_us, 4) && entry(mcPM_MODE, &m.drive_mode, 1);
}

McStep configure(PM* b, McObj* obj) {
  if (b->Enable == 0) return go(b, mcPMS_CLEANUP);
  const bool cyclic = cyclic_mode(b->LatchedMode);
  // Modes without cyclic results skip the placing state, so they take the list here and start it
  // empty. In the cyclic modes ParListCount already includes the layout entries and must not be
  // reset.
  if (!cyclic && b->ParListToken == 0) {
    if (!take_list(obj, &b->ParListToken)) return McStep::kWait;
    b->ParListCount = 0;
  }
  if (lockMcObj(obj) == 0) return McStep::kWait;
  if (b->PowerMeterToken == 0 && lockPowerMeter(obj->mc_mod, &b->PowerMeterToken) == 0) {
    unlockMcObj(obj);
    // The set found in place belongs to the meter that runs: it is not
    // freed.
    if (b->TakenOver != 0) {
      // With the counts at 0, the clean-up finds nothing to free and leaves the running meter's
      // telegram entries alone.
      b->CopyCount = 0;
      b->ResultsPlaced = 0;
      b->TakenOver = 0;
    }
    b->CleanupErrorNumber = mcERR_PM_BUSY;
    return go(b, mcPMS_CLEANUP);
  }
  if (lockMcModVkl(obj->mc_mod) == 0) {
    unlockMcObj(obj);
    // The list, cyclic and meter tokens stay with the instance; the next call passes over those
    // steps and tries this lock again.
    return McStep::kWait;
  }
  const uint16_t kind = b->LatchedTriggerParID == 0 ? mcVKL_VAR : mcVKL_CMP;
  uint8_t slot = 0;
  const uint16_t e = VklFindAlloc(nullptr, b->LatchedAxis, mcFB_POWER_METER, kind, 1, &slot);
  unlockMcModVkl(obj->mc_mod);
  if (e != 0) {
    unlockMcObj(obj);
    b->CleanupErrorNumber = e;
    return go(b, mcPMS_CLEANUP);
  }
  (kind == mcVKL_VAR ? b->VarBlockSlot : b->CmpBlockSlot) = slot;
  if (!configuration_list(b, obj, slot)) {
    unlockMcObj(obj);
    b->CleanupErrorNumber = mcERR_CYC_CONFIG;
    return go(b, mcPMS_CLEANUP);
  }
  const uint16_t r = send(b, obj, b->ParListCount);
  unlockMcObj(obj);
  if (r == 0) return go(b, mcPMS_CONFIGURED);
  release_list(obj, &b->ParListToken);
  // A retry is no error: with 0 the clean-up ends in idle, and a block still enabled starts again
  // from there. Any other refusal is reported after the clean-up.
  b->CleanupErrorNumber = r == kRetry ? 0 : uint16_t{mcERR_INVALID_INPUT};
  return go(b, mcPMS_CLEANUP);
}

// ---- state 9 ----

// Marks the block's entries confirmed, each in its own record; 29244 when
// one is not there. The first and last slot of the entries are noted.
uint16_t validate(PM* b, const McObj* obj) {
  McMod* mod = obj->mc_mod;
  const uint8_t* cl = obj->mod_entry->cyc_layout;
  const uint32_t records = std::min<uint32_t>(cl[mcLAYOUT_RECORDS], mcREAD_RECORDS);
  const uint32_t per_record =
      records == 0 ? 0 : std::min<uint32_t>(cl[mcLAYOUT_SLOTS_PER_RECORD], mcREAD_SLOTS / records);
  uint32_t first = UINT32_MAX;
  uint32_t last = 0;
  auto confirm = [&](uint8_t r, uint16_t par_id) {
    // A record number outside the layout ends the loop before the first access and counts as not
    // found.
    for (uint32_t k = 0; r < records && k < per_record; ++k) {
      CyclicReadSlot& s = mod->read_slots[r * per_record + k];
      if (s.par_id == 0 || s.par_id != par_id) continue;
      s.confirmed = 1;
      first = std::min(first, r * per_record + k);
      last = std::max(last, r * per_record + k);
      return true;
    }
    return false;
  };
  // An incomplete set is refused first, so at least one slot has been confirmed when first and
  // last are stored. Both are indices over the whole slot array, not within a record.
  bool ok = b->ResultsPlaced == mcPM_RESULTS && b->CopyCount != 0;
  for (uint8_t n = 0; ok && n < b->CopyCount && n < mcPM_COUNTER_COPIES; ++n) {
    ok = confirm(b->CopyRecord[n], mcPM_COUNTER);
  }
  for (uint8_t i = 0; ok && i < mcPM_RESULTS; ++i) ok = confirm(b->ResultRecord[i], kResultParIds[i]);
  if (!ok) return mcERR_CYC_CONFIG;
  b->FirstSlot = static_cast<uint8_t>(first);
  b->LastSlot = static_cast<uint8_t>(last);
  return 0;
}

// The block's list has been done; otherwise *step is the wait, or the
// failure (29217) with the list lock given back.
bool list_done(PM* b, McObj* obj, McStep* step) {
  switch (outcome(obj)) {
    case Outcome::kWait:
      *step = McStep::kWait;
      return false;
    case Outcome::kFailed:
      release_list(obj, &b->ParListToken);
      *step = fail(b, mcERR_INVALID_INPUT);
      return false;
    case Outcome::kDone:
      break;
  }
  return true;
}

McStep configured(PM* b, McObj* obj) {
  if (McStep s = McStep::kWait; !list_done(b, obj, &s)) return s;
  uint16_t e = 0;
  // Entries taken over were not part of the list just sent, so there is nothing new to confirm.
  if (cyclic_mode(b->LatchedMode) && b->TakenOver == 0) e = validate(b, obj);
  release_list(obj, &b->ParListToken);
  release_cycl(obj, &b->CyclToken);
  if (e != 0) {
    b->CleanupErrorNumber = e;
    // The drive has already accepted the configuration, so the way to the error leads through the
    // stop, which switches the meter off, and not through the clean-up.
    return go(b, mcPMS_STOP);
  }
  return go(b, mcPMS_MEASURE);
}

// ---- states 2, 3, 4 and 11 ----

// An input that set the measurement up, or the axis, changed while Enable
// stays TRUE: the results shown would not be those of the inputs.
uint16_t changed_while_measuring(const PM* b) {
  if (b->Axis != b->LatchedAxis) return mcERR_AXIS_CHANGED;
  const uint8_t edge = b->TriggerParID != 0 ? b->TriggerEdge : 0;
  if (b->Mode != b->LatchedMode || b->IntervalTime != b->LatchedIntervalTime ||
      b->TriggerParID != b->LatchedTriggerParID || edge != b->LatchedTriggerEdge) {
    return mcERR_INPUT_CHANGED;
  }
  return 0;
}

McStep measure(PM* b, McObj* obj) {
  if (b->Enable == 0) return go(b, mcPMS_STOP);
  // The meter is switched off before the error shows.
  if (const uint16_t e = changed_while_measuring(b); e != 0) {
    b->CleanupErrorNumber = e;
    b->ValidKept = 0;
    return go(b, mcPMS_STOP);
  }
  // Both directions of Trigger are sent. The value is noted before sending, so retries repeat that
  // same value, and a different level is noticed on return to this state.
  if (b->LatchedTriggerParID == 0 && b->Trigger != b->TriggerSent) {
    b->TriggerSent = b->Trigger;
    return go(b, mcPMS_TRIGGER);
  }
  const uint8_t mode = b->LatchedMode;
  if (!cyclic_mode(mode)) return McStep::kWait;
  // Checked in each pass through this state, but not for modes 9 and 10, whose period is fixed at
  // 600 s and does not come from IntervalTime.
  if (timed_cyclic_mode(mode)) {
    if (const uint16_t e = powerMeterRotationCheck(b); e != 0) {
      b->CleanupErrorNumber = e;
      return go(b, mcPMS_STOP);
    }
  }
  // The return value is not needed: without a new set the kept results and ValidKept simply stay
  // as they are.
  powerMeterTake(b);
  // Comes after the take, so a set taken in this call does not show as valid either. Valid returns
  // with the next set that is taken once the condition has gone.
  if (obj->PLCopenAxisState <= mcSTATE_DISABLED && b->LatchedAxis->hw_byte == 0) b->ValidKept = 0;
  return McStep::kWait;
}

// A one-entry list; accepted: state 11, with `next` to follow.
McStep send_one(PM* b, McObj* obj, uint16_t par_id, const void* value, uint8_t length,
                uint8_t next, bool stop) {
  if (!take_list(obj, &b->ParListToken)) return McStep::kWait;
  if (lockMcObj(obj) == 0) {
    // Given back so that other users of the axis are not held up; the state does not change, so
    // the whole step is repeated in the next call.
    release_list(obj, &b->ParListToken);
    return McStep::kWait;
  }
  uint16_t count = 0;
  enterParListCommand(obj, &count, value, length, par_id);
  const uint16_t r = send(b, obj, count);
  unlockMcObj(obj);
  if (r != 0) {
    release_list(obj, &b->ParListToken);
    return r == kRetry ? McStep::kWait : fail(b, mcERR_INVALID_INPUT);
  }
  // The meter's lock goes back as soon as the stop has been accepted, without waiting for the list
  // to finish.
  if (stop) release_meter(obj, &b->PowerMeterToken);
  b->StateAfterList = next;
  return go(b, mcPMS_LIST_END);
}

McStep list_end(PM* b, McObj* obj) {
  if (McStep s = McStep::kWait; !list_done(b, obj, &s)) return s;
  release_list(obj, &b->ParListToken);
  if (b->StateAfterList == mcPMS_ERROR) return fail(b, b->CleanupErrorNumber);
  // The regular stop leaves CopyCount and ResultsPlaced as they are. The next start recognises its
  // own set in the telegram by them.
  if (b->StateAfterList == mcPMS_IDLE) {
    b->BusyKept = 0;
    b->ValidKept = 0;
  }
  return go(b, b->StateAfterList);
}

// ---- states 10 and 255 ----

McStep cleanup(PM* b, McObj* obj) {
  const bool noted = b->CopyCount != 0 || b->ResultsPlaced != 0;
  // Freeing entries needs the cyclic-data lock. When nothing is noted, the clean-up goes on
  // without waiting for it.
  if (noted && b->CyclToken == 0 && lockCyclData(obj->mc_mod, &b->CyclToken) == 0) {
    return McStep::kWait;
  }
  powerMeterFree(b);
  const uint16_t e = b->CleanupErrorNumber;
  b->CleanupErrorNumber = 0;
  release_cycl(obj, &b->CyclToken);
  // The list and meter locks may still be held here; in_error gives them back.
  if (e != 0) return fail(b, e);
  release_list(obj, &b->ParListToken);
  release_meter(obj, &b->PowerMeterToken);
  b->BusyKept = 0;
  b->ValidKept = 0;
  return go(b, mcPMS_IDLE);
}

McStep in_error(PM* b) {
  if (McObj* obj = mc_obj_of(b->LatchedAxis); obj != nullptr && obj->mc_mod != nullptr) {
    release_list(obj, &b->ParListToken);
    release_meter(obj, &b->PowerMeterToken);
    release_cycl(obj, &b->CyclToken);
  }
  b->BusyKept = 0;
  b->ValidKept = 0;
  // The error stays until Enable goes FALSE. That is the acknowledgement, and the block can be
  // started again afterwards.
  if (b->Enable != 0) return McStep::kWait;
  b->ErrorNumber = 0;
  b->ErrorKept = 0;
  return go(b, mcPMS_IDLE);
}

McStep step(PM* b) {
  // Idle and error come before the channel lookup: in idle no axis may have been latched yet, and
  // an error has to be acknowledged even when the channel cannot be found.
  if (b->State == mcPMS_IDLE) return start(b);
  if (b->State == mcPMS_ERROR) return in_error(b);
  McObj* obj = cyclic_channel_obj(b->LatchedAxis);
  if (obj == nullptr) return fail(b, mcERR_AXIS_INVALID);
  switch (b->State) {
    case mcPMS_PLACE:
      return place(b, obj);
    case mcPMS_CONFIGURE:
      return configure(b, obj);
    case mcPMS_CONFIGURED:
      return configured(b, obj);
    case mcPMS_MEASURE:
      return measure(b, obj);
    case mcPMS_TRIGGER: {
      // Widened to 16 bits because the variable on the drive is written with a length of 2.
      const uint16_t value = b->TriggerSent;
      return send_one(b, obj, VklParID(mcVKL_VAR, static_cast<uint8_t>(b->VarBlockSlot), kVarTrigger),
                      &value, 2, mcPMS_MEASURE, false);
    }
    case mcPMS_STOP: {
      const uint8_t off = 0;
      const uint8_t next = b->CleanupErrorNumber != 0 ? mcPMS_ERROR : mcPMS_IDLE;
      return send_one(b, obj, mcPM_MODE, &off, 1, next, true);
    }
    case mcPMS_LIST_END:
      return list_end(b, obj);
    case mcPMS_CLEANUP:
      return cleanup(b, obj);
    default:
      return fail(b, mcERR_INVALID_INPUT);
  }
}

// Runs after clear_outputs, so returning early on an error leaves zeros in the results, while the
// error outputs are written in either case.
void show_outputs(PM* b) {
  b->ErrorID = b->ErrorNumber;
  b->Error = b->ErrorKept;
  b->Busy = b->BusyKept;
  const bool error = b->ErrorKept != 0;
  b->Valid = error ? 0 : b->ValidKept;
  if (error) return;  // the results stay 0
  b->CycleCounter = b->KeptCounter;
  b->CycleTime = b->KeptCycleTime;
  b->MeanActivePower = b->KeptMeanActive;
  b->MeanReactivePower = b->KeptMeanReactive;
  b->MaxActivePower = b->KeptMaxActive;
  b->MinActivePower = b->KeptMinActive;
  b->ConsumedEnergy = b->KeptConsumed;
  b->ProducedEnergy = b->KeptProduced;
  b->Energy = b->KeptEnergy;
  b->LostCycles = b->LostCyclesKept;
}

void clear_outputs(PM* b) {
  b->Valid = 0;
  b->Busy = 0;
  b->Error = 0;
  b->CycleCounter = 0;
  b->CycleTime = 0;
  b->MeanActivePower = 0;
  b->MeanReactivePower = 0;
  b->MaxActivePower = 0;
  b->MinActivePower = 0;
  b->ConsumedEnergy = 0.0f;
  b->ProducedEnergy = 0.0f;
  b->Energy = 0.0f;
  b->LostCycles = 0;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_PowerMeter(MC_ZK_PowerMeter_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  // A block that is off and has shown neither Busy nor Error does nothing, so its outputs keep the
  // values of the last call.
  if (b->Enable == 0 && b->Busy == 0 && b->Error == 0) return;
  // b->Error still holds the output of the previous call, so a network error is traced when it
  // appears and not again while it is shown. For this the test must come before clear_outputs.
  if (checkNWStatus(b->LatchedAxis, nullptr, &b->BusyKept, &b->ErrorKept, &b->ErrorNumber,
                    &b->State, nullptr) == 0 &&
      b->Error == 0) {
    trace_block_event(McTraceFbError, mcFB_POWER_METER, b->LatchedAxis, b->ErrorNumber);
  }
  clear_outputs(b);
  // Lets several states run in one call but limits them. A send that keeps asking for a retry
  // would otherwise circle through configuration, clean-up, idle and start without reaching a
  // wait.
  constexpr int kMaxPasses = 16;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(b) == McStep::kWait) break;
  }
  show_outputs(b);
}
