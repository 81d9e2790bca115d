// The slot operations of the cyclic telegram (see mc_cyclic_slots.h).
#include "mc_cyclic_slots.h"

#include <algorithm>

#include "mc_frame.h"
#include "mc_list.h"

namespace mc {
namespace {

// Hands out, shares, confirms and frees the places of ParIDs in one drive channel's telegram. The
// operations reach the tables through ReadTables or WriteTables, which clamp the layout's numbers
// to the array sizes. A slot with ParID 0 is free, and the counts kept beside the slots must
// change together with them, because later placements depend on both. An entry is allocated first
// and confirmed by the matching Valid call; from then on CyclicReadDealloc and CyclicWriteDealloc
// leave it in place and still answer 0.
constexpr uint16_t kNetCan = 0;
constexpr uint32_t kCanRecordBytes = 8;
constexpr uint32_t kCanRecords = 8;

bool valid_size(uint8_t size) { return size == 1 || size == 2 || size == 4; }

// The read tables of the axis's channel with the numbers of its layout,
// bounded by what the McMod holds.
struct ReadTables {
  McMod* mod = nullptr;
  uint32_t records = 0;
  uint32_t per_record = 0;
  uint32_t stride = 0;
  uint32_t max_one = 0;
  uint32_t max_two = 0;

  // Records lie back to back: with 8 slots per record, record 2 starts at slot 16. r must be below
  // records.
  CyclicReadSlot* slots(uint32_t r) const { return &mod->read_slots[r * per_record]; }
  CyclicRecordCount& count(uint32_t r) const { return mod->record_counts[r]; }
  uint32_t used(uint32_t r) const {
    const CyclicRecordCount& c = count(r);
    return uint32_t{c.one_byte} + c.two_byte + c.four_byte;
  }
  // Index of the ParID in record r, or -1. A slot given back in the middle
  // of a record leaves a free slot before entries that stay.
  int32_t find(uint32_t r, uint16_t par_id) const {
    // The test against 0 keeps a search for ParID 0 from matching a free slot.
    const CyclicReadSlot* s = slots(r);
    for (uint32_t k = 0; k < per_record; ++k) {
      if (s[k].par_id != 0 && s[k].par_id == par_id) return static_cast<int32_t>(k);
    }
    return -1;
  }
  // The index after the last entry of record r, and the end of its entries
  // in the record's data. The drive keeps an entry the library gave back
  // until its place is written again, and ends the record's list at the
  // entry written last: a new entry therefore goes after the last one, in
  // the data after the last one's, never into a free slot before them.
  uint32_t end(uint32_t r) const {
    // Entries in slots 0 and 2 with slot 1 free give 3.
    const CyclicReadSlot* s = slots(r);
    uint32_t n = 0;
    for (uint32_t k = 0; k < per_record; ++k) {
      if (s[k].par_id != 0) n = k + 1;
    }
    return n;
  }
  uint32_t frame_end(uint32_t r) const {
    // Takes the highest end, not the sum of the sizes: 4 bytes at position 0 and 2 bytes at
    // position 6 end at 8, although only 6 bytes are in use.
    const CyclicReadSlot* s = slots(r);
    uint32_t n = 0;
    for (uint32_t k = 0; k < per_record; ++k) {
      if (s[k].par_id != 0) n = std::max<uint32_t>(n, uint32_t{s[k].frame_pos} + s[k].size);
    }
    return n;
  }
};

bool read_tables(const MOVIQAXIS_typ* axis, ReadTables* t) {
  const McObj* obj = cyclic_channel_obj(axis);
  if (obj == nullptr) return false;
  const uint8_t* l = obj->mod_entry->cyc_layout;
  t->mod = obj->mc_mod;
  t->records = std::min<uint32_t>(l[mcLAYOUT_RECORDS], mcREAD_RECORDS);
  // Each record gets at most an equal share of the slots, and below of the image bytes, so the
  // last record still ends inside both arrays. A layout with no records gives 0 here instead of a
  // division by zero.
  t->per_record = t->records == 0 ? 0 : std::min<uint32_t>(l[mcLAYOUT_SLOTS_PER_RECORD],
                                                           mcREAD_SLOTS / t->records);
  t->stride = std::min<uint32_t>(l[mcLAYOUT_IMAGE_STRIDE],
                                 t->records == 0 ? 0 : mcREAD_IMAGE_SIZE / t->records);
  t->max_one = l[mcLAYOUT_MAX_ONE_BYTE];
  t->max_two = l[mcLAYOUT_MAX_TWO_BYTE];
  return true;
}

// The record has room for an entry of this size.
bool fits(const ReadTables& t, uint32_t r, uint8_t size) {
  // Four-byte entries have no limit of their own; only the slot count and the byte capacity hold
  // them back. This counts entries, while place() needs room after the last one, so a record with
  // gaps can pass here and still be refused there.
  const CyclicRecordCount& c = t.count(r);
  if (size == 1 && c.one_byte >= t.max_one) return false;
  if (size == 2 && c.two_byte >= t.max_two) return false;
  if (t.used(r) >= t.per_record) return false;
  return uint32_t{c.bytes_used} + size <= t.mod->read_capacity;
}

// The lowest image position of record r that is a multiple of the size and
// overlaps none of the record's entries; -1 when the record's image area
// has no such room.
int32_t image_position(const ReadTables& t, uint32_t r, uint8_t size) {
  // Unlike the position in the telegram, gaps in the image are reused. With one byte at 0 and four
  // bytes at 4, a two-byte entry tries 0, overlaps, and gets 2. Stepping by the size keeps the
  // position aligned within the record's area.
  const CyclicReadSlot* s = t.slots(r);
  for (uint32_t p = 0; p + size <= t.stride; p += size) {
    bool free = true;
    for (uint32_t k = 0; k < t.per_record && free; ++k) {
      if (s[k].par_id == 0) continue;
      const uint32_t q = s[k].image_offset - r * t.stride;
      free = p + size <= q || q + s[k].size <= p;
    }
    if (free) return static_cast<int32_t>(p);
  }
  return -1;
}

// Places an entry after the last one of record r: its slot index, or -1
// when the record has no slot, data or image room left.
int32_t place(const ReadTables& t, uint32_t r, uint16_t par_id, uint8_t size, void* destination) {
  // All refusals come before the first write, so a failed placement leaves the slots and counts as
  // they were.
  const uint32_t k = t.end(r);
  const uint32_t frame_pos = t.frame_end(r);
  if (k >= t.per_record || frame_pos + size > t.mod->read_capacity) return -1;
  const int32_t p = image_position(t, r, size);
  if (p < 0) return -1;
  CyclicRecordCount& c = t.count(r);
  CyclicReadSlot& s = t.slots(r)[k];
  s = CyclicReadSlot{};
  s.par_id = par_id;
  s.frame_pos = static_cast<uint16_t>(frame_pos);
  s.image_offset = static_cast<uint16_t>(r * t.stride + static_cast<uint32_t>(p));
  s.size = size;
  s.destination = destination;
  if (size == 1) ++c.one_byte;
  if (size == 2) ++c.two_byte;
  if (size == 4) ++c.four_byte;
  c.bytes_used = static_cast<uint8_t>(c.bytes_used + size);
  return static_cast<int32_t>(k);
}

// Opens record r for the rotation when it is beyond the records in use.
void open_record(McMod* mod, CyclicReadSlot* s, uint32_t r) {
  // The mark on the slot lets release() shrink the rotation again: opening record 1 raises
  // records_in_use from 1 to 2, and freeing that slot brings it back to 1.
  if (mod->records_in_use > r) return;
  s->opened_record = 1;
  mod->records_in_use = static_cast<uint8_t>(r + 1);
}

// Gives slot k of record r back; 29240 for a slot of a size it cannot have.
uint16_t release(const ReadTables& t, uint32_t r, uint32_t k) {
  CyclicReadSlot& s = t.slots(r)[k];
  CyclicRecordCount& c = t.count(r);
  uint8_t* counter = s.size == 1 ? &c.one_byte : s.size == 2 ? &c.two_byte
                   : s.size == 4 ? &c.four_byte : nullptr;
  // Nothing has been changed yet at this point, so the slot and its counts stay as they are.
  if (counter == nullptr) return mcERR_CYC_SIZE;
  if (*counter != 0) --*counter;
  c.bytes_used = c.bytes_used >= s.size ? static_cast<uint8_t>(c.bytes_used - s.size) : 0;
  if (s.opened_record != 0 && t.mod->records_in_use != 0) --t.mod->records_in_use;
  s = CyclicReadSlot{};
  return 0;
}

// Stops at zero, where a plain decrement would wrap to 255.
void count_down(uint8_t* n) {
  if (*n != 0) --*n;
}

// The write side: the slot table and the entry sizes by byte position,
// which on a CAN axis lie in the drive's CAN record of its network.
struct WriteTables {
  McMod* mod = nullptr;
  uint32_t slot_count = 0;
  // Holds an entry's size at its first byte and 0 where no entry starts: two bytes at 0 followed
  // by four bytes at 2 give sizes[0] = 2 and sizes[2] = 4.
  uint8_t* sizes = nullptr;
  uint32_t capacity = 0;
};

bool write_tables(const MOVIQAXIS_typ* axis, WriteTables* t) {
  const McObj* obj = cyclic_channel_obj(axis);
  if (obj == nullptr) return false;
  const uint8_t* l = obj->mod_entry->cyc_layout;
  t->mod = obj->mc_mod;
  t->slot_count = std::min<uint32_t>(l[mcLAYOUT_WRITE_SLOTS], mcWRITE_SLOTS);
  if (axis->network_type != kNetCan) {
    t->sizes = t->mod->entry_sizes;
    t->capacity = std::min<uint32_t>(t->mod->write_capacity, mcWRITE_POSITIONS);
    return true;
  }
  const McList* ml = obj->mc_list;
  const NcModRecord* nc_mod = obj->mod_entry->nc_mod;
  // Both indices select a row in the network's tables and are checked before use. CyclicWriteAlloc
  // reports a failure here as a full list, the other write operations as a configuration error.
  if (ml == nullptr || nc_mod == nullptr || nc_mod->if_index >= ml->can_net_count ||
      t->mod->can_record_index >= kCanRecords) {
    return false;
  }
  t->sizes = ml->net_if_eles[nc_mod->if_index].requests[t->mod->can_record_index];
  t->capacity = std::min<uint32_t>(l[mcLAYOUT_WRITE_BYTES], kCanRecordBytes);
  return true;
}

}  // namespace

// Checks the links that read_tables and write_tables then follow without a test of their own. The
// module record nc_mod is not among them, so the CAN branch of write_tables checks it itself.
McObj* cyclic_channel_obj(const MOVIQAXIS_typ* axis) {
  McObj* obj = mc_obj_of(axis);
  if (obj == nullptr || obj->mc_mod == nullptr || obj->mod_entry == nullptr ||
      obj->mod_entry->cyc_layout == nullptr) {
    return nullptr;
  }
  return obj;
}

// In the rotating mode an entry already present is shared; otherwise the first record with room
// takes a new one. With mcCYC_EVERY_RECORD the ParID must sit in all records or in none before the
// call, and *record is left unwritten. The output pointers must not be null. A new entry reports
// confirmed as 0, which tells the caller that the drive has yet to be set up for it.
uint16_t CyclicReadAlloc(MOVIQAXIS_typ* axis, uint16_t par_id, uint8_t size, void* destination,
                         uint16_t* image_offset, uint8_t* record, uint8_t* position,
                         uint8_t* confirmed, uint16_t mode) {
  if (!valid_size(size)) return mcERR_CYC_SIZE;
  *image_offset = 0;
  *confirmed = 0;
  ReadTables t;
  if (!read_tables(axis, &t)) return mcERR_CYC_CONFIG;
  if (mode != mcCYC_EVERY_RECORD) {
    for (uint32_t r = 0; r < t.records && t.count(r).bytes_used != 0; ++r) {
      const int32_t k = t.find(r, par_id);
      if (k < 0) continue;
      CyclicReadSlot& s = t.slots(r)[k];
      *image_offset = s.image_offset;
      *record = static_cast<uint8_t>(r);
      *position = static_cast<uint8_t>(k);
      *confirmed = s.confirmed;
      // A null destination keeps the one registered earlier, so a caller that only wants the image
      // offset does not cut off another's copy.
      if (destination != nullptr) s.destination = destination;
      return 0;
    }
    for (uint32_t r = 0; r < t.records; ++r) {
      if (!fits(t, r, size)) continue;
      const int32_t k = place(t, r, par_id, size, destination);
      // A record can pass fits() and still lack room behind its last entry or in its image area,
      // so the search goes on with the next record.
      if (k < 0) continue;
      CyclicReadSlot& s = t.slots(r)[k];
      open_record(t.mod, &s, r);
      *record = static_cast<uint8_t>(r);
      *position = static_cast<uint8_t>(k);
      *image_offset = s.image_offset;
      ++t.mod->read_slots_allocated;
      return 0;
    }
    return mcERR_CYC_READ_FULL;
  }

  uint32_t holding = 0;
  const CyclicReadSlot* first = nullptr;
  int32_t first_index = 0;
  for (uint32_t r = 0; r < t.records; ++r) {
    const int32_t k = t.find(r, par_id);
    if (k < 0) continue;
    if (first == nullptr) {
      first = &t.slots(r)[k];
      first_index = k;
    }
    ++holding;
  }
  // A ParID held by, say, one of four records was placed for the rotation and cannot be turned
  // into an every-record entry.
  if (holding != 0 && holding < t.records) return mcERR_CYC_READ_MODE;
  if (holding != 0) {
    *confirmed = first->confirmed;
    *image_offset = first->image_offset;
    *position = static_cast<uint8_t>(first_index);
    return 0;
  }
  if (t.records == 0) return mcERR_CYC_READ_FULL;
  for (uint32_t r = 0; r < t.records; ++r) {
    if (!fits(t, r, size)) return mcERR_CYC_READ_FULL;
    const int32_t k = place(t, r, par_id, size, destination);
    if (k < 0) return mcERR_CYC_READ_FULL;
    if (r == 0) {
      CyclicReadSlot& s = t.slots(0)[k];
      // One record in the rotation is enough here, because whichever record arrives carries the
      // entry.
      if (t.mod->records_in_use == 0) {
        s.opened_record = 1;
        t.mod->records_in_use = 1;
      }
      *image_offset = s.image_offset;
      *position = static_cast<uint8_t>(k);
    }
  }
  // Counts once for the ParID, though it took a slot in each record; CyclicReadDealloc likewise
  // counts down once after the last of them.
  ++t.mod->read_slots_allocated;
  return 0;
}

// Frees one entry, or one per record with mcCYC_EVERY_RECORD. It expects records filled from 0
// upwards: meeting an empty record before enough entries are freed answers 29244.
uint16_t CyclicReadDealloc(MOVIQAXIS_typ* axis, uint16_t par_id, uint16_t mode) {
  ReadTables t;
  if (!read_tables(axis, &t)) return mcERR_CYC_CONFIG;
  if (t.records == 0) return 0;
  if (t.count(0).bytes_used == 0) return mcERR_CYC_CONFIG;
  const uint32_t wanted = mode == mcCYC_EVERY_RECORD ? t.records : 1;
  uint32_t freed = 0;
  for (uint32_t r = 0; r < t.records; ++r) {
    if (t.used(r) == 0) return mcERR_CYC_CONFIG;
    const int32_t k = t.find(r, par_id);
    if (k < 0) continue;
    const CyclicReadSlot* s = t.slots(r);
    if (s[k].confirmed != 0) return 0;
    // Of three adjacent entries only the last can be given back here; the first two answer 29244.
    // CycReadPMDeAlloc has no such test.
    if (static_cast<uint32_t>(k) + 1 < t.per_record && s[k + 1].par_id != 0) {
      return mcERR_CYC_CONFIG;
    }
    if (const uint16_t e = release(t, r, static_cast<uint32_t>(k)); e != 0) return e;
    if (++freed >= wanted) {
      count_down(&t.mod->read_slots_allocated);
      return 0;
    }
  }
  // A ParID that no record holds counts as already given back.
  return 0;
}

// Mode 0 confirms the first entry found, any other mode needs one in each record. Confirming is
// what makes receive_record copy the value on into the destination, so call it only once the drive
// really carries the entry. If too few entries are found the answer is 29244, but those already
// met stay confirmed.
uint16_t CyclicReadValid(MOVIQAXIS_typ* axis, uint16_t par_id, uint16_t mode) {
  ReadTables t;
  if (!read_tables(axis, &t)) return mcERR_CYC_CONFIG;
  if (t.records == 0 || t.count(0).bytes_used == 0) return mcERR_CYC_CONFIG;
  const uint32_t wanted = mode == 0 ? 1 : t.records;
  uint32_t found = 0;
  for (uint32_t r = 0; r < t.records; ++r) {
    if (t.used(r) == 0) return mcERR_CYC_CONFIG;
    CyclicReadSlot* s = t.slots(r);
    for (uint32_t k = 0; k < t.per_record; ++k) {
      if (s[k].par_id == 0 || s[k].par_id != par_id) continue;
      s[k].confirmed = 1;
      if (++found >= wanted) return 0;
    }
  }
  return mcERR_CYC_CONFIG;
}

// The write list has no gaps: the search ends at the first free slot, which then takes the new
// entry. An entry already present is shared, and a null source leaves its earlier source in place.
uint16_t CyclicWriteAlloc(MOVIQAXIS_typ* axis, uint16_t par_id, uint8_t size, void* source,
                          uint8_t* slot_index, uint8_t* confirmed) {
  if (!valid_size(size)) return mcERR_CYC_SIZE;
  *confirmed = 0;
  WriteTables t;
  if (!write_tables(axis, &t)) return mcERR_CYC_WRITE_FULL;
  if (t.slot_count == 0) return mcERR_CYC_WRITE_FULL;
  CyclicWriteSlot* slots = t.mod->write_slots;
  uint32_t k = 0;
  for (; k < t.slot_count && slots[k].par_id != 0; ++k) {
    if (slots[k].par_id != par_id) continue;
    *slot_index = static_cast<uint8_t>(k);
    *confirmed = slots[k].confirmed;
    if (source != nullptr) slots[k].source = source;
    return 0;
  }
  if (k >= t.slot_count || t.capacity == 0) return mcERR_CYC_WRITE_FULL;
  // The sizes serve as hops to the first free byte. With sizes[0] = 2 and sizes[2] = 4 the walk
  // goes 0, 2, 6; at a capacity of 8 a two-byte entry still fits there, while a four-byte one
  // would end at 10 and is refused.
  uint32_t pos = 0;
  while (pos < t.capacity && t.sizes[pos] != 0) pos += t.sizes[pos];
  if (pos >= t.capacity || pos + size > t.capacity) return mcERR_CYC_WRITE_FULL;
  CyclicWriteSlot& s = slots[k];
  s = CyclicWriteSlot{};
  s.par_id = par_id;
  s.source = source;
  s.position = pos;
  // The slot itself stores no size; send_slots looks it up by position in the McMod's entry_sizes.
  t.sizes[pos] = size;
  t.mod->write_slots_in_use = static_cast<uint8_t>(k + 1);
  *slot_index = static_cast<uint8_t>(k);
  return 0;
}

uint16_t CyclicWriteDealloc(MOVIQAXIS_typ* axis, uint16_t par_id) {
  WriteTables t;
  if (!write_tables(axis, &t)) return mcERR_CYC_CONFIG;
  if (t.slot_count == 0) return 0;
  CyclicWriteSlot* slots = t.mod->write_slots;
  for (uint32_t k = 0; k < t.slot_count; ++k) {
    if (slots[k].par_id == 0) return mcERR_CYC_CONFIG;
    if (slots[k].par_id != par_id) continue;
    if (slots[k].confirmed != 0) return 0;
    // Only the last entry may go, because the searches here and send_slots stop at the first free
    // slot and would miss whatever follows it.
    if (k + 1 < t.slot_count && slots[k + 1].par_id != 0) return mcERR_CYC_CONFIG;
    // The zero ends the walk in CyclicWriteAlloc at this byte, so the next new entry takes this
    // place again.
    if (slots[k].position < t.capacity) t.sizes[slots[k].position] = 0;
    slots[k] = CyclicWriteSlot{};
    count_down(&t.mod->write_slots_in_use);
    return 0;
  }
  return 0;
}

// For a slot without a source, confirming is what lets send_slots write its stored value; a slot
// with a source is sent either way.
uint16_t CyclicWriteValid(MOVIQAXIS_typ* axis, uint16_t par_id) {
  WriteTables t;
  if (!write_tables(axis, &t) || t.slot_count == 0) return mcERR_CYC_CONFIG;
  CyclicWriteSlot* slots = t.mod->write_slots;
  for (uint32_t k = 0; k < t.slot_count && slots[k].par_id != 0; ++k) {
    if (slots[k].par_id != par_id) continue;
    slots[k].confirmed = 1;
    return 0;
  }
  return mcERR_CYC_CONFIG;
}

// Does not look for an existing entry, so it never shares one, and it registers no destination:
// the value is only available in the read image. Size, record and placement failures all answer
// 29240.
uint16_t CycReadPMAlloc(MOVIQAXIS_typ* axis, uint16_t par_id, uint8_t size, uint8_t record,
                        uint16_t* image_offset, uint8_t* position) {
  if (!valid_size(size)) return mcERR_CYC_SIZE;
  ReadTables t;
  if (!read_tables(axis, &t) || record >= t.records) return mcERR_CYC_SIZE;
  const int32_t k = place(t, record, par_id, size, nullptr);
  if (k < 0) return mcERR_CYC_SIZE;
  CyclicReadSlot& s = t.slots(record)[k];
  open_record(t.mod, &s, record);
  ++t.mod->read_slots_allocated;
  *image_offset = s.image_offset;
  *position = static_cast<uint8_t>(k);
  return 0;
}

// Frees the entry even when it is confirmed or has others behind it. This can leave a free slot in
// the middle of a record, which is why find(), end() and frame_end() look at all slots instead of
// stopping at the first free one.
uint16_t CycReadPMDeAlloc(MOVIQAXIS_typ* axis, uint8_t record, uint16_t par_id) {
  ReadTables t;
  if (!read_tables(axis, &t) || record >= t.records) return mcERR_CYC_SIZE;
  const int32_t k = t.find(record, par_id);
  if (k < 0) return 0;
  if (const uint16_t e = release(t, record, static_cast<uint32_t>(k)); e != 0) return e;
  count_down(&t.mod->read_slots_allocated);
  return 0;
}

}  // namespace mc
