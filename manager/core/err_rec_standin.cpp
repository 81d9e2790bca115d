// Stand-in of the error-record entry (see err_rec_standin.h).
#include "err_rec_standin.h"

namespace man {

namespace {

constexpr uint16_t kFbErrorFirst = 29200;
constexpr uint16_t kFbErrorLast = 29699;
constexpr uint16_t kWarningBit = 0x8000;

// The number range is tested first and lies below 0x8000, so the classes cannot overlap: 29300
// counts as fb_errors, 0x8001 as a warning, 29700 as an error.
void count(NcErrSection* section, uint16_t error) {
  if (error >= kFbErrorFirst && error <= kFbErrorLast) {
    ++section->fb_errors;
  } else if ((error & kWarningBit) != 0) {
    ++section->warnings;
  } else {
    ++section->errors;
  }
}

// Queues the record behind the displayed one; false when the FIFO is not
// set up or full (the overflow is marked).
bool queue(NcErrFifo* fifo, const NcErrRecord& record) {
  NcFifo& h = fifo->header;
  if (h.entry_size != sizeof(NcErrFifoEntry) || h.end_offset != sizeof(NcErrFifo) ||
      h.wr_offset < sizeof(NcFifo) || h.wr_offset >= h.end_offset) {
    return false;
  }
  if ((h.state & ncFIFO_FULL) != 0) {
    h.state |= ncFIFO_LOST;
    return false;
  }
  // Offsets count bytes from the start of the FIFO, header included: a write offset of header plus
  // two entries gives index 2.
  const uint32_t index = (h.wr_offset - sizeof(NcFifo)) / sizeof(NcErrFifoEntry);
  fifo->entries[index] = NcErrFifoEntry{record, 0, 0};
  uint16_t next = static_cast<uint16_t>(h.wr_offset + h.entry_size);
  if (next >= h.end_offset) next = sizeof(NcFifo);
  // Equal offsets alone are ambiguous, since an empty FIFO has them too; the flag tells a full one
  // apart.
  if (next == h.rd_offset) h.state |= ncFIFO_FULL;
  h.wr_offset = next;
  return true;
}

}  // namespace

// A record that cannot be queued is not counted either, so the counters cover just the displayed
// and the queued records.
uint16_t write_err_rec(NcObjRecord* object, const NcErrRecord* record) {
  if (object == nullptr || record == nullptr || object->err_section == nullptr) return 0;
  NcErrSection* section = object->err_section;
  if (section->errors == 0 && section->warnings == 0 && section->fb_errors == 0) {
    section->displayed = *record;
  } else if (!queue(&object->err_fifo, *record)) {
    return 0;
  }
  count(section, record->error);
  return 0;
}

void nc_fifo_init(NcFifo* fifo, uint16_t entry_size, uint32_t count) {
  if (fifo == nullptr) return;
  constexpr uint32_t kHeader = sizeof(NcFifo);
  constexpr uint32_t kOffsetMax = 0xFFFF;
  // The limit is found by division, so the product below fits 16 bits; the zero test keeps the
  // division defined.
  if (entry_size != 0 && count > (kOffsetMax - kHeader) / entry_size) {
    count = (kOffsetMax - kHeader) / entry_size;
  }
  *fifo = NcFifo{};
  fifo->wr_offset = kHeader;
  fifo->rd_offset = kHeader;
  fifo->end_offset = static_cast<uint16_t>(kHeader + entry_size * count);
  fifo->entry_size = entry_size;
}

}  // namespace man
