// Error records and record FIFOs (see nc_err_rec.h).
#include "nc_err_rec.h"

#include <cstring>

#include "nc_crit_section.h"
#include "net_trace.h"

namespace man {

namespace {

// Keeps an error list for each object: one displayed record, a ring FIFO of waiting ones and three
// class counters over both. write_err_rec is the common way in for the single-object, module-wide
// and command-error calls; it stores the record in the FIFO and moves it straight to the display
// when the list was empty. nc_err_rec_acknowledge works from the other end and brings the next
// record forward. The two FIFO access functions take no lock and leave storing the new offset to
// their caller, so both list functions hold the critical section around the whole exchange.
constexpr uint16_t kFifoHeader = sizeof(NcFifo);

// The counters decide this, not the FIFO offsets: a single displayed record leaves the FIFO empty
// while the list still holds one error.
bool list_empty(const NcErrSection& s) { return s.errors == 0 && s.warnings == 0 && s.fb_errors == 0; }

// The two tests cannot both match, since 29200..29699 lies below 0x8000. So 29300 counts as a
// function-block error, 0x8001 as a warning and 1008 as an error.
uint8_t* class_counter(NcErrSection& s, uint16_t error) {
  if (error >= ncERR_FB_FIRST && error <= ncERR_FB_LAST) return &s.fb_errors;
  if ((error & ncERR_WARNING_BIT) != 0) return &s.warnings;
  return &s.errors;
}

// The error FIFO is used only in the form the list build gives it, so that a
// damaged header can never move an entry outside the object record.
bool err_fifo_sound(const NcFifo& h) {
  // The entry size is compared first, so the modulo further on never divides by zero.
  return h.entry_size == sizeof(NcErrFifoEntry) && h.end_offset == sizeof(NcErrFifo) &&
         h.wr_offset >= kFifoHeader && h.wr_offset < h.end_offset && h.rd_offset >= kFifoHeader &&
         h.rd_offset < h.end_offset && (h.wr_offset - kFifoHeader) % h.entry_size == 0 &&
         (h.rd_offset - kFifoHeader) % h.entry_size == 0;
}

// The stamp stays 0/0 when there is no clock function or it fails; the record is entered all the
// same.
void time_stamp(const NcObjRecord* object, uint32_t* seconds, uint32_t* nanoseconds) {
  *seconds = 0;
  *nanoseconds = 0;
  const NcList* list = object->module != nullptr ? object->module->nc_list : nullptr;
  if (list == nullptr || list->oz.siosClockGetTime == nullptr) return;
  SIOS_CLOCK_TIME t{};
  if (list->oz.siosClockGetTime(&t) != 0) return;
  *seconds = t.seconds;
  *nanoseconds = t.nanoseconds;
}

const NcList* list_of(const NcObjRecord* object) {
  return object->module != nullptr ? object->module->nc_list : nullptr;
}

}  // namespace

void nc_fifo_init(NcFifo* fifo, uint16_t entry_size, uint32_t count) {
  if (fifo == nullptr) return;
  constexpr uint32_t kOffsetMax = 0xFFFF;
  // Dividing instead of multiplying keeps a huge count from overflowing the test. If the header
  // took 12 bytes, for example, entries of 100 bytes would be cut to 655.
  if (entry_size != 0 && count > (kOffsetMax - kFifoHeader) / entry_size) {
    count = (kOffsetMax - kFifoHeader) / entry_size;
  }
  *fifo = NcFifo{};
  // Equal offsets with a clear state word mean empty; equal offsets with the full bit mean full.
  // That is why every entry can be used and none is kept free as a gap.
  fifo->wr_offset = kFifoHeader;
  fifo->rd_offset = kFifoHeader;
  fifo->end_offset = static_cast<uint16_t>(kFifoHeader + entry_size * count);
  fifo->entry_size = entry_size;
}

uint16_t nc_fifo_get_p_wr_data(NcFifo* fifo, uint8_t** entry, uint16_t* next) {
  if ((fifo->state & ncFIFO_FULL) != 0) return 1;
  *entry = reinterpret_cast<uint8_t*>(fifo) + fifo->wr_offset;
  uint16_t n = static_cast<uint16_t>(fifo->wr_offset + fifo->entry_size);
  if (n >= fifo->end_offset) n = kFifoHeader;
  // With two entries the first call leaves the offsets apart; the second wraps to the header,
  // meets the read offset and sets the bit, so a third call is refused.
  if (n == fifo->rd_offset) fifo->state |= ncFIFO_FULL;
  *next = n;
  return 0;
}

uint16_t nc_fifo_get_p_rd_data(NcFifo* fifo, uint8_t** entry, uint16_t* next) {
  // The FIFO itself is not changed here: until the caller stores the new offset, a repeated call
  // gives the same entry.
  if (fifo->rd_offset == fifo->wr_offset && (fifo->state & ncFIFO_FULL) == 0) return 1;
  *entry = reinterpret_cast<uint8_t*>(fifo) + fifo->rd_offset;
  uint16_t n = static_cast<uint16_t>(fifo->rd_offset + fifo->entry_size);
  if (n >= fifo->end_offset) n = kFifoHeader;
  *next = n;
  return 0;
}

uint16_t write_err_rec(NcObjRecord* object, const NcErrRecord* record) {
  if (object == nullptr || record == nullptr) return 0;
  const NcErrRecord r = *record;  // the caller's record may be reset while we work
  NcModRecord* module = object->module;

  // 1. A master of the network coupling lost its encoder: flag it for the coupling.
  if (r.error == ncERR_MASTER_ENCODER && module != nullptr && object->channel < ncMOD_CHANNELS) {
    // Only the low byte of the information names the master, counted from 1: 3 sets element 2 of
    // the channel's row. Other values are ignored, which keeps the index inside 0..7.
    const uint32_t master = r.info & 0xFF;
    if (master >= 1 && master <= 8) module->master_error[object->channel][master - 1] = 1;
  }
  // 2. The network trace, before the list's critical section.
  write_ncman_err_net_trace(module, &r, static_cast<uint8_t>(object->type),
                            static_cast<uint8_t>(object->channel));
  // An object without an error section has already left its trace entry and master flag; it just
  // has no list to fill.
  NcErrSection* section = object->err_section;
  if (section == nullptr) return 0;

  // 3. The list.
  NcCritGuard guard(list_of(object), ncCRIT_GLVAR);
  NcFifo& fifo = object->err_fifo.header;
  uint8_t* place = nullptr;
  uint16_t next = 0;
  // The header is checked before the FIFO call, so no address is ever formed from offsets that
  // failed the check.
  if (!err_fifo_sound(fifo) || nc_fifo_get_p_wr_data(&fifo, &place, &next) != 0) {
    fifo.state |= ncFIFO_LOST;  // the record is lost; the counters stay
    return 0;
  }
  NcErrFifoEntry e{r, 0, 0};
  time_stamp(object, &e.seconds, &e.nanoseconds);
  std::memcpy(place, &e, sizeof e);
  // The offset moves on only after the entry is complete.
  fifo.wr_offset = next;
  // This must be tested before the counter goes up, or the list would never look empty. The read
  // offset skips the entry just written, since it is already displayed and would otherwise be
  // shown twice; both offsets are then equal with a clear state, which means an empty FIFO.
  if (list_empty(*section)) {
    section->displayed = r;
    fifo.rd_offset = next;
    fifo.state = 0;
  }
  ++*class_counter(*section, r.error);
  return 0;
}

void nc_err_rec_acknowledge(NcObjRecord* object) {
  if (object == nullptr || object->err_section == nullptr) return;
  NcErrSection& s = *object->err_section;
  NcCritGuard guard(list_of(object), ncCRIT_GLVAR);
  if (list_empty(s)) return;
  uint8_t* counter = class_counter(s, s.displayed.error);
  // Without the test a counter at 0 would wrap to 255 and the list would not look empty again.
  if (*counter != 0) --*counter;  // the application may have changed the displayed record

  NcFifo& fifo = object->err_fifo.header;
  // The loss is shown ahead of the records still waiting. Offsets and full bit stay, so those
  // follow at later acknowledgements. 32037 belongs to the error class, hence the errors counter,
  // which its own acknowledgement takes down again.
  if ((fifo.state & ncFIFO_LOST) != 0) {
    s.displayed = NcErrRecord{0, ncERR_FIFO_OVERFLOW, 0};
    fifo.state = static_cast<uint16_t>(fifo.state & ~ncFIFO_LOST);
    ++s.errors;
    return;
  }
  uint8_t* entry = nullptr;
  uint16_t next = 0;
  // With nothing left to show, all counters are forced to 0, which also removes any drift from a
  // displayed record changed by the application.
  if (!err_fifo_sound(fifo) || nc_fifo_get_p_rd_data(&fifo, &entry, &next) != 0) {
    s.displayed = NcErrRecord{};
    s.errors = 0;
    s.warnings = 0;
    s.fb_errors = 0;
    s.reserved3 = 0;
    return;
  }
  // Only the record at the start of the entry is taken; its time stamp stays behind in the FIFO.
  std::memcpy(&s.displayed, entry, sizeof s.displayed);
  fifo.rd_offset = next;
  // One entry has just become free, so the full bit cannot hold any more, and the lost bit was
  // dealt with above.
  fifo.state = 0;
}

// The checks run here because write_err_rec answers 0 for a null object or a missing section too,
// and the caller would not learn of it.
uint16_t EnterErrorRecord(NcList* /*list*/, NcObjRecord* const* handle, const NcErrRecord* record) {
  if (handle == nullptr) return ncERR_HANDLE_INVALID;
  NcObjRecord* object = *handle;
  if (object == nullptr) return ncERR_HANDLE_NULL;
  if (object->self != object) return ncERR_HANDLE_INVALID;
  if (object->err_section == nullptr) return ncERR_NO_ERR_SECTION;
  if (record == nullptr) return ncERR_RECORD_NULL;
  if (record->error == 0) return ncERR_RECORD_EMPTY;
  return write_err_rec(object, record);
}

uint16_t write_err_rec_all(NcModRecord* module, const NcErrRecord* record, uint8_t retry,
                           uint8_t trace) {
  if (module == nullptr || record == nullptr || module->first_object == nullptr) return 0;
  constexpr uint32_t kModuleObjects = 3;  // the last three objects of a module
  constexpr uint32_t kMaskBits = 32;
  module->err_distributing = 1;
  // The comparison guards the unsigned subtraction: 10 objects give 7 to serve, 2 give none
  // instead of a huge number.
  const uint32_t count = module->obj_count > kModuleObjects ? module->obj_count - kModuleObjects : 0;
  // Each object owns one bit of a 32-bit mask, and a shift by 32 or more would be undefined.
  for (uint32_t i = 0; i < count && i < kMaskBits; ++i) {
    NcObjRecord* o = &module->first_object[i];
    const uint32_t bit = uint32_t{1} << i;
    if (o->mapped == 0 || (module->err_done_mask & bit) != 0) continue;
    module->err_tried_mask |= bit;
    if (write_err_rec(o, record) == 0) module->err_done_mask |= bit;
  }
  if (retry != 0 && module->err_done_mask != module->err_tried_mask) return 1;
  module->err_done_mask = 0;
  module->err_tried_mask = 0;
  module->err_distributing = 0;
  if (trace != 0) write_ncman_err_net_trace(module, record, 0, 0);
  return 0;
}

uint16_t write_and_clear_ncobj_cmd_err_rec(NcModRecord* module, NcObjRecord* object) {
  if (module == nullptr || object == nullptr || object->channel >= ncMOD_CHANNELS) return 1;
  NcErrRecord& cmd = module->channels[object->channel].cmd_error;
  write_err_rec(object, &cmd);
  // The reset comes after the entry, so the next error of this channel starts from the empty
  // record.
  cmd = module->empty_error;
  return 0;
}

uint16_t write_err_rec_cmd(NcModRecord* module, NcObjRecord* object, uint16_t error,
                           uint16_t par_id) {
  if (module == nullptr || object == nullptr || object->channel >= ncMOD_CHANNELS) return 1;
  NcErrRecord& cmd = module->channels[object->channel].cmd_error;
  cmd.error = error;
  cmd.par_id = par_id;
  return write_and_clear_ncobj_cmd_err_rec(module, object);
}

}  // namespace man
