// Parameter lists in the manager (see nc_par_list.h).
#include "nc_par_list.h"

#include <cstdint>
#include <cstring>

#include "cyc_par_channel.h"
#include "moviq/byte_access.h"
#include "nc_cmd_record.h"
#include "nc_cmd_tables.h"
#include "nc_err_rec.h"
#include "nc_parval.h"
#include "nc_service.h"

namespace man {

namespace {

constexpr uint8_t kEnded = 0;
constexpr uint8_t kContinue = 1;
constexpr uint8_t kEntrySend = 0;
constexpr uint8_t kEntryAnswer = 1;
constexpr uint8_t kCmdFirst = 0;
constexpr uint8_t kCmdSending = 2;
constexpr uint16_t kWarningBit = 0x8000;
constexpr uint8_t kShadowBytes = sizeof(ParShadow::value);

constexpr NcParListFormat kFormats[] = {
    {ncPARLIST_F_ADDRESS, 8, 0},  {ncPARLIST_F_TEXT10, 12, 10}, {ncPARLIST_F_VALUE, 12, 0},
    {ncPARLIST_F_TEXT14, 16, 14}, {ncPARLIST_F_ENTRY, 20, 0},   {ncPARLIST_F_SHADOW, 20, 0},
};

uint8_t* as_pointer(uint32_t word) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(word)); }

// The work of one call: module, object, channel and the list in hand.
struct ListStep {
  NcModRecord* m;
  NcObjRecord* o;
  NcModChannelArea& chan;
  NcChanStatus& status;
  NcParListCursor& cursor;
  uint8_t* list;  // the header, or null
};

ListStep step_of(NcModRecord* m, NcObjRecord* o) {
  const auto* latched = static_cast<const NcRequestRecord*>(o->request_copy);
  NcModChannelArea& chan = m->channels[o->channel];
  return {m, o, chan, m->status[o->channel], chan.par_list,
          latched != nullptr ? static_cast<uint8_t*>(latched->data) : nullptr};
}

bool in_mask(uint8_t mask, const NcObjRecord* o) { return (mask & o->channel_mask) != 0; }
void set_bit(uint8_t& mask, const NcObjRecord* o) {
  mask = static_cast<uint8_t>(mask | o->channel_mask);
}
void clear_bit(uint8_t& mask, const NcObjRecord* o) {
  mask = static_cast<uint8_t>(mask & ~o->channel_mask);
}

bool movement_list(const uint8_t* list) {
  return (moviq::get_u16le(list + ncPARLIST_FLAGS) & ncPARLIST_MOVEMENT) != 0;
}

void restore_move_subject(NcObjRecord* o) {
  uint8_t* a = static_cast<uint8_t*>(o->user);
  const NcAxisData* d = axis_data(o);
  moviq::put_u16le(a + ncAX_MOVE_SUBJECT, d->saved_move_subject);
  moviq::put_u16le(a + ncAX_MOVE_DETAIL, d->saved_move_detail);
}

// A movement that ends without the list being sent through: it is
// acknowledged unless a stop has taken it over (the stop acknowledges).
void movement_not_started(ListStep& s) {
  if (!in_mask(s.status.stop_requested, s.o)) {
    restore_move_subject(s.o);
    set_bit(s.status.move_acknowledged, s.o);
  }
  clear_bit(s.status.start_pending, s.o);
}

// The end of a movement list that was worked through.
void movement_end(ListStep& s) {
  if (in_mask(s.status.start_pending, s.o)) {
    set_bit(s.status.move_acknowledged, s.o);
  } else if (!in_mask(s.status.stop_requested, s.o)) {
    restore_move_subject(s.o);
    set_bit(s.status.move_acknowledged, s.o);
  }
  clear_bit(s.status.start_pending, s.o);
}

// The first step of both commands: the list is checked and the cursor set
// up. False when the list was refused (the error entered, its error byte
// set where there is a list).
bool start_list(ListStep& s) {
  uint16_t entry_size = 0;
  const uint16_t error = par_list_input_ok(s.list, &entry_size);
  if (error != 0) {
    const NcErrRecord record{0, error, 0};
    write_err_rec(s.o, &record);
    if (s.list != nullptr) s.list[ncPARLIST_ERROR] = 1;
    return false;
  }
  uint8_t* first = as_pointer(moviq::get_u32le(s.list + ncPARLIST_FIRST));
  const uint32_t length = moviq::get_u32le(s.list + ncPARLIST_LENGTH);
  NcParListCursor& c = s.cursor;
  c.entries_done = 0;
  c.step = kEntrySend;
  c.result = 1;
  c.done_byte = s.list + ncPARLIST_DONE;
  c.current = first;
  c.last = first + (length - entry_size);
  c.entry_size = entry_size;
  c.reserved_ok = (s.o->cmd.argument & ncSVC_LIBRARY_BIT) != 0 || s.m->reserved_par_ids != 0;
  return true;
}

uint16_t list_format(const ListStep& s) { return moviq::get_u16le(s.list + ncPARLIST_FORMAT); }
uint16_t entry_par_id(const ListStep& s) { return moviq::get_u16le(s.cursor.current); }

// The list has been worked through: done := result, transferred := count.
uint8_t complete(ListStep& s) {
  *s.cursor.done_byte = s.cursor.result;
  moviq::put_u32le(s.list + ncPARLIST_TRANSFERRED, s.cursor.entries_done);
  return kEnded;
}

// The entry was accepted: on to the next one, or the list is complete.
uint8_t next_entry(ListStep& s) {
  ++s.cursor.entries_done;
  s.cursor.current += s.cursor.entry_size;
  s.cursor.step = kEntrySend;
  return s.cursor.current > s.cursor.last ? complete(s) : kContinue;
}

// The channel's command error record goes into the object; the list failed.
uint8_t fail(ListStep& s) {
  write_and_clear_ncobj_cmd_err_rec(s.m, s.o);
  s.list[ncPARLIST_ERROR] = 1;
  return kEnded;
}

uint8_t fail_with(ListStep& s, uint16_t error, uint32_t info) {
  s.chan.cmd_error = {entry_par_id(s), error, info};
  return fail(s);
}

// The value of the current entry into the channel's request, converted by
// the ParID's descriptor: 0, or the error number.
uint16_t fill_value(ListStep& s, const NcParListFormat& f, NcCycParRequest& r) {
  const NcList* list = s.m->nc_list;
  const uint16_t par_id = entry_par_id(s);
  const uint8_t* e = s.cursor.current;
  uint16_t length = 0;
  if (f.text_field != 0) {
    const char* text = reinterpret_cast<const char*>(e + ncPARLIST_AT_TEXT);
    if (std::memchr(text, 0, f.text_field) == nullptr) return ncERR_PL_TEXT_LONG;
    uint8_t value[8] = {};
    if (convert_text_to_wr_dat(list, par_id, text, f.text_field, value, sizeof value, &length) != 0) {
      return ncERR_PL_TEXT_INVALID;
    }
    if (length > ncPAR_CHANNEL_BYTES) return ncERR_PL_TOO_LONG;
    std::memcpy(r.data, value, length);
  } else {
    const uint8_t* source = e + ncPARLIST_AT_VALUE;
    if (f.format == ncPARLIST_F_ADDRESS) {
      source = as_pointer(moviq::get_u32le(e + ncPARLIST_AT_VALUE));
      if (source == nullptr) return ncERR_PL_NO_VALUE;
    }
    // The length is known before anything is read: a value the channel
    // cannot carry is refused without reading past the entry's value.
    const uint16_t known = len_par_dat(list, par_id);
    if (known != ncPAR_LEN_UNKNOWN && known > ncPAR_CHANNEL_BYTES) return ncERR_PL_TOO_LONG;
    copy_service_par_dat(list, par_id, source, r.data, &length);
    if (length > ncPAR_CHANNEL_BYTES) return ncERR_PL_TOO_LONG;
  }
  r.par_id = par_id;
  r.length = static_cast<uint8_t>(length);
  return 0;
}

// A high-priority command queued on the channel runs first: the step gives
// way (1), unless a stop has overtaken the list's movement: then the list
// ends refused (0).
uint8_t give_way(ListStep& s) {
  s.chan.cmd_active = 0;
  if (in_mask(s.status.stop_requested, s.o) && in_mask(s.status.start_pending, s.o)) {
    s.list[ncPARLIST_REFUSED] = 1;
    clear_bit(s.status.start_pending, s.o);
    return kEnded;
  }
  return kContinue;
}

// The answer of a read stored in the current entry by its format: 0 or the
// error number.
uint16_t store_answer(ListStep& s, const NcParListFormat& f, const NcCycParRequest& r) {
  const NcList* list = s.m->nc_list;
  const uint16_t par_id = entry_par_id(s);
  uint8_t* e = s.cursor.current;
  if (f.text_field != 0) {
    char text[32] = {};
    uint16_t used = 0;
    if (convert_rd_dat_to_text(list, par_id, r.answer, text, sizeof text, &used) != 0) {
      return ncERR_PL_TEXT_INVALID;
    }
    const size_t n = std::strlen(text);
    if (n >= f.text_field) return ncERR_PL_TEXT_LONG;
    std::memcpy(e + ncPARLIST_AT_TEXT, text, n + 1);
    return 0;
  }
  const uint16_t length = len_par_dat(list, par_id);  // checked at the request: 0..6
  uint8_t* target = f.format == ncPARLIST_F_ADDRESS ? as_pointer(moviq::get_u32le(e + ncPARLIST_AT_VALUE))
                                                    : e + ncPARLIST_AT_VALUE;
  if (target != nullptr) std::memcpy(target, r.answer, length);
  return 0;
}

// What a written entry does with its answer: the shadow of a format-255
// entry takes the accepted value.
uint8_t write_answered(ListStep& s, const NcParListFormat& f) {
  if (s.chan.cmd_error.error != 0) return fail(s);
  const uint8_t* e = s.cursor.current;
  uint8_t* shadow =
      f.format == ncPARLIST_F_SHADOW ? as_pointer(moviq::get_u32le(e + ncPARLIST_AT_SHADOW)) : nullptr;
  if (shadow != nullptr) {
    const uint8_t n = e[ncPARLIST_AT_LENGTH] < kShadowBytes ? e[ncPARLIST_AT_LENGTH] : kShadowBytes;
    std::memcpy(shadow, e + ncPARLIST_AT_VALUE, n);
  }
  return next_entry(s);
}

// What a read entry does with its answer: a warning the drive answered does
// not stop the list; a time-out (no answer ParID) or an error does.
uint8_t read_answered(ListStep& s, const NcParListFormat& f) {
  const NcCycParRequest& r = s.chan.cyc_request;
  const uint16_t error = s.chan.cmd_error.error;
  if (error != 0) {
    const bool go_on = (error & kWarningBit) != 0 && r.answer_par_id != 0;
    if (!go_on) return fail(s);
    write_and_clear_ncobj_cmd_err_rec(s.m, s.o);
  }
  if (const uint16_t stored = store_answer(s, f, r); stored != 0) {
    return fail_with(s, stored, s.cursor.entries_done);
  }
  return next_entry(s);
}

// The request of a written entry: its converted value (0, or the error).
uint16_t write_request(ListStep& s, const NcParListFormat& f, NcCycParRequest& r) {
  return fill_value(s, f, r);
}

// The request of a read entry: the ParID alone, when its value fits.
uint16_t read_request(ListStep& s, const NcParListFormat& f, NcCycParRequest& r) {
  const uint16_t par_id = entry_par_id(s);
  if (f.format == ncPARLIST_F_ADDRESS && moviq::get_u32le(s.cursor.current + ncPARLIST_AT_VALUE) == 0) {
    return ncERR_PL_NO_VALUE;
  }
  if (len_par_dat(s.m->nc_list, par_id) > ncPAR_CHANNEL_BYTES) return ncERR_PL_TOO_LONG;
  r.par_id = par_id;
  r.length = 0;
  return 0;
}

// The two directions of a list: the access, the high-priority rule, how a
// request is made and how its answer is taken.
struct Direction {
  uint8_t access;
  bool stop_refuses;  // a stop overtaking a movement ends the list refused
  uint16_t (*request)(ListStep&, const NcParListFormat&, NcCycParRequest&);
  uint8_t (*answered)(ListStep&, const NcParListFormat&);
};
constexpr Direction kWriting{ncACCESS_WRITE, true, &write_request, &write_answered};
constexpr Direction kReading{ncACCESS_READ, false, &read_request, &read_answered};

// One request of a list: its answer taken, or the current entry sent.
uint8_t list_execute(ListStep& s, const Direction& d) {
  const NcParListFormat* f = par_list_format(list_format(s));
  NcParListCursor& c = s.cursor;
  NcCycParRequest& r = s.chan.cyc_request;
  const uint8_t channel = static_cast<uint8_t>(s.o->channel);
  if (c.step == kEntryAnswer) {
    if (r.outstanding != 0 && cyc_par_resp(s.m, &s.chan.cmd_error, channel) != 0) return kContinue;
    // The answer is in; a format the owner changed meanwhile ends the list.
    if (f == nullptr) return fail_with(s, ncERR_PL_FORMAT, c.entries_done);
    return d.answered(s, *f);
  }
  if (c.current > c.last) return complete(s);
  if (f == nullptr) return fail_with(s, ncERR_PL_FORMAT, c.entries_done);
  if (s.chan.hprio_queued != 0) {
    if (d.stop_refuses) return give_way(s);
    s.chan.cmd_active = 0;
    return kContinue;
  }
  if (!c.reserved_ok && nc_par_id_refused(s.m, entry_par_id(s), 0)) {
    return fail_with(s, ncERR_SVC_RESERVED, 1);
  }
  // The request of another object of the channel may still await its
  // answer: it is left as it is and the channel refuses this one.
  if (r.outstanding == 0) {
    if (const uint16_t error = d.request(s, *f, r); error != 0) {
      return fail_with(s, error, c.entries_done);
    }
  }
  if (cyc_par_requ(s.m, &s.chan.cmd_error, d.access, static_cast<uint8_t>(s.o->type), channel) !=
      0) {
    return fail(s);
  }
  c.step = kEntryAnswer;
  return kContinue;
}

// Sending entries of a list being written, and of one being read back.
uint8_t par_list_init_execute(ListStep& s) { return list_execute(s, kWriting); }
uint8_t par_list_read_execute(ListStep& s) { return list_execute(s, kReading); }

bool runnable(const NcModRecord* m, const NcObjRecord* o) {
  return m != nullptr && o != nullptr && o->user != nullptr && o->data != nullptr &&
         o->channel < ncMOD_CHANNELS;
}

}  // namespace

uint16_t par_list_input_ok(const uint8_t* list, uint16_t* entry_size) {
  if (list == nullptr) return ncERR_PL_NO_LIST;
  const uint32_t first = moviq::get_u32le(list + ncPARLIST_FIRST);
  if (first == 0) return ncERR_PL_NO_ENTRIES;
  const uint32_t length = moviq::get_u32le(list + ncPARLIST_LENGTH);
  if (length == 0) return ncERR_PL_LENGTH_ZERO;
  const NcParListFormat* f = par_list_format(moviq::get_u16le(list + ncPARLIST_FORMAT));
  if (f == nullptr) return ncERR_PL_FORMAT;
  if (length < f->entry_size) return ncERR_PL_LENGTH;
  // An entry area that would run past the end of the address space is a
  // damaged length: its last entry would wrap before the first.
  if (length > UINT32_MAX - first) return ncERR_PL_LENGTH;
  *entry_size = f->entry_size;
  return 0;
}

uint8_t cmd_par_list_init(NcModRecord* m, NcObjRecord* o) {
  if (!runnable(m, o)) return kEnded;
  ListStep s = step_of(m, o);
  NcCmdRecord& cmd = o->cmd;
  if (cmd.step == kCmdFirst) {
    const bool movement = s.list != nullptr && movement_list(s.list);
    if (!start_list(s)) {
      if (movement) movement_not_started(s);
      return kEnded;
    }
    if (movement && !in_mask(s.status.start_pending, o)) {
      // A stop took over between the action and this step.
      s.list[ncPARLIST_REFUSED] = 1;
      return kEnded;
    }
    cmd.step = kCmdSending;
  }
  const uint8_t more = s.list[ncPARLIST_ERROR] != 0 ? kEnded : par_list_init_execute(s);
  if (more != kEnded) return kContinue;
  if (movement_list(s.list)) movement_end(s);
  return kEnded;
}

uint8_t cmd_par_list_read(NcModRecord* m, NcObjRecord* o) {
  if (!runnable(m, o)) return kEnded;
  ListStep s = step_of(m, o);
  NcCmdRecord& cmd = o->cmd;
  if (cmd.step == kCmdFirst) {
    if (!start_list(s)) return kEnded;
    cmd.step = kCmdSending;
  }
  return par_list_read_execute(s);
}

const NcParListFormat* par_list_format(uint16_t format) {
  for (const NcParListFormat& f : kFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

}  // namespace man
