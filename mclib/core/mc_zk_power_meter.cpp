// The power meter's work on the read telegram (see mc_zk_power_meter.h).
#include "mc_zk_power_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "mc_channel_setup.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_cyclic_slots.h"
#include "mc_frame.h"

namespace mc {

namespace {

// The results in output order, and the order in which they are placed.
constexpr uint16_t kResultParIds[mcPM_RESULTS] = {
    mcPM_CYCLE_TIME,    mcPM_MEAN_ACTIVE, mcPM_MEAN_REACTIVE, mcPM_MAX_ACTIVE,
    mcPM_MIN_ACTIVE,    mcPM_CONSUMED,    mcPM_PRODUCED};
constexpr uint8_t kPlaceOrder[mcPM_RESULTS] = {0, 1, 4, 3, 2, 5, 6};  // 1142, 1144..1149

constexpr uint8_t kCounterSize = 2;
constexpr uint8_t kResultSize = 4;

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
    const CyclicRecordCount& c = count(r);
    return c.two_byte < max_two && used(r) + 2 <= per_record &&
           uint32_t{c.bytes_used} + 9 < mod->read_capacity;
  }
  // A further result fits: at most two four-byte entries so far, the bytes
  // used below the capacity minus 7, and a free slot.
  bool result_fits(uint32_t r) const {
    const CyclicRecordCount& c = count(r);
    return c.four_byte <= 2 && uint32_t{c.bytes_used} + 7 < mod->read_capacity &&
           used(r) < per_record;
  }
};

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
  const bool own_set = b->ResultsPlaced == mcPM_RESULTS;
  uint32_t entries = 0;
  uint8_t copies = 0;
  uint16_t offsets[mcPM_RESULTS] = {};
  uint8_t records[mcPM_RESULTS] = {};
  uint8_t seen = 0;  // bit i: result i found
  uint16_t copy_offsets[mcPM_COUNTER_COPIES] = {};
  uint8_t copy_records[mcPM_COUNTER_COPIES] = {};
  for (uint32_t r = 0; r < l.records; ++r) {
    const CyclicReadSlot* s = l.slots(r);
    for (uint32_t k = 0; k < l.per_record && s[k].par_id != 0; ++k) {
      const uint16_t p = s[k].par_id;
      if (p == mcPM_COUNTER) {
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
  uint8_t position = 0;
  const uint16_t e = CycReadPMAlloc(b->LatchedAxis, par_id, size, r, offset, &position);
  if (e != 0) return e;
  return add_layout(l, b, r, position, par_id) ? 0 : mcERR_CYC_CONFIG;
}

// The value of a REAL result as the i32 output shows it: truncated toward
// zero, limited to the i32 range; a value that is not a number shows 0.
int32_t to_i32(float v) {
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
  const bool timed = mode <= 5;
  if (timed && (interval_ms < 20 || interval_ms > 60000)) return mcERR_INVALID_INPUT;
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
  forget_entries(b);
  for (uint32_t r = 0; r < l.records; ++r) {
    const uint8_t rec = static_cast<uint8_t>(r);
    const bool last = r + 1 == l.records;
    if (last && b->ResultsPlaced < mcPM_RESULTS) return mcERR_CYC_READ_FULL;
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
      if (e == mcERR_CYC_SIZE) break;
      if (e != 0) return e;
      b->ResultRecord[i] = rec;
      ++b->ResultsPlaced;
    }
  }
  return b->ResultsPlaced == mcPM_RESULTS ? 0 : mcERR_CYC_READ_FULL;
}

void powerMeterFree(MC_ZK_PowerMeter_typ* b) {
  // A record's slots are searched up to the first free one, so each
  // record's entries go back last placed first.
  const uint8_t results = std::min(b->ResultsPlaced, mcPM_RESULTS);
  const uint8_t copies = std::min(b->CopyCount, mcPM_COUNTER_COPIES);
  for (uint32_t r = mcREAD_RECORDS; r-- > 0;) {
    for (uint8_t n = results; n-- > 0;) {
      const uint8_t i = kPlaceOrder[n];
      if (b->ResultRecord[i] == r) CycReadPMDeAlloc(b->LatchedAxis, b->ResultRecord[i], kResultParIds[i]);
    }
    for (uint8_t n = copies; n-- > 0;) {
      if (b->CopyRecord[n] == r) CycReadPMDeAlloc(b->LatchedAxis, b->CopyRecord[n], mcPM_COUNTER);
    }
  }
  forget_entries(b);
}

uint16_t powerMeterRotationCheck(MC_ZK_PowerMeter_typ* b) {
  const McObj* obj = cyclic_channel_obj(b->LatchedAxis);
  if (obj == nullptr) return mcERR_CYC_CONFIG;
  const uint64_t rotation =
      uint64_t{b->TaskCycleTime} * obj->mc_mod->records_in_use * obj->mc_mod->divisor;
  b->RotationTime = static_cast<uint32_t>(std::min<uint64_t>(rotation, UINT32_MAX));
  return rotation < uint64_t{b->LatchedIntervalTime} * 1000 ? 0 : mcERR_PM_INTERVAL_SMALL;
}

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
    if (i == 0) {
      std::memcpy(&cycle_time, image + b->ResultOffset[i], kResultSize);
    } else {
      std::memcpy(&v[i], image + b->ResultOffset[i], kResultSize);
    }
  }
  const uint32_t old = b->KeptCounter;
  b->KeptCounter = counter;
  b->KeptCycleTime = cycle_time / 1000;
  b->KeptMeanActive = to_i32(v[1]);
  b->KeptMeanReactive = to_i32(v[2]);
  b->KeptMaxActive = to_i32(v[3]);
  b->KeptMinActive = to_i32(v[4]);
  b->KeptConsumed = v[5];
  b->KeptProduced = v[6];
  b->KeptEnergy = v[5] - v[6];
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

}  // namespace mc
