// The drive's error FIFO and its ParIDs 180, 181 and 183.
#include "drive/runtime/error_fifo.h"

#include <cstring>

#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

namespace {

// Queues errors and warnings in a ring and keeps one status bit per class raised while reports of
// that class wait. Writing fills the slot at write_index and reading empties the slot at
// read_index; equal indices can mean empty or full, and the overflow flag tells the two apart. A
// read copies the entry into cur_number and cur_info, where the bindings pick it up. The count of
// each class decides when its status bit may fall.
uint16_t next_index(uint16_t index) { return static_cast<uint16_t>((index + 1u) % kErrorFifoEntries); }

bool is_warning(uint16_t number) { return (number & kWarningBit) != 0; }

void clear_status(const ErrorFifo* fifo, uint32_t mask) {
  // Without a status word the bits go nowhere, but the active masks in the FIFO still show what is
  // pending.
  if (fifo->status_word != nullptr) *fifo->status_word &= ~mask;
}

void set_status(const ErrorFifo* fifo, uint32_t mask) {
  if (fifo->status_word != nullptr) *fifo->status_word |= mask;
}

constexpr ParIdBinding kBindings[] = {
    {parid::id::msg_error_number, offsetof(DrvAxisRecord, msgs.error_fifo.cur_number), nullptr},
    {parid::id::msg_additional_error_info, offsetof(DrvAxisRecord, msgs.error_fifo.cur_info),
     nullptr},
    {parid::id::msg_error_record, 0, &pmod_rd_error_rec},
};

}  // namespace

std::span<const ParIdBinding> error_fifo_bindings() { return kBindings; }

void init_error_fifo(ErrorFifo* fifo, uint32_t error_mask, uint32_t warning_mask,
                     uint32_t* status_word) {
  *fifo = ErrorFifo{};
  fifo->error_mask = error_mask;
  fifo->warning_mask = warning_mask;
  fifo->status_word = status_word;
}

void write_error_fifo(ErrorFifo* fifo, uint16_t number, const void* info) {
  if (fifo->overflow != 0) return;  // full: dropped until one entry is read
  ErrorFifoEntry& entry = fifo->entry[fifo->write_index];
  entry.number = number;
  entry.info = 0;
  if (info != nullptr) std::memcpy(&entry.info, info, sizeof entry.info);
  // With read_index 0, the sixteenth unread report lands in slot 15 and next_index gives 0, so its
  // number becomes 1001. All slots are then used and the indices are equal.
  if (fifo->read_index == next_index(fifo->write_index)) {
    fifo->overflow = 1;
    entry.number = kErrFifoOverflow;  // the information stays
  }
  fifo->write_index = next_index(fifo->write_index);
  // The entry counts by the number it holds, so the overflow entry counts as
  // the error it is read as.
  if (is_warning(entry.number)) {
    ++fifo->warning_count;
    fifo->active_warning_mask = fifo->warning_mask;
    set_status(fifo, fifo->warning_mask);
  } else {
    ++fifo->error_count;
    fifo->active_error_mask = fifo->error_mask;
    set_status(fifo, fifo->error_mask);
  }
}

void pmod_write_error_fifo(uint16_t number, const void* info) {
  write_error_fifo(&glax->msgs.error_fifo, number, info);
}

void read_error_fifo(ErrorFifo* fifo) {
  // Equal indices with overflow set mean a full ring, which has to be read on below.
  if (fifo->read_index == fifo->write_index && fifo->overflow == 0) {
    fifo->cur_number = 0;
    fifo->cur_info = 0;
    fifo->error_count = 0;
    fifo->active_error_mask = 0;
    fifo->active_warning_mask = 0;
    clear_status(fifo, fifo->error_mask | fifo->warning_mask);
    return;
  }
  const ErrorFifoEntry& entry = fifo->entry[fifo->read_index];
  fifo->cur_number = entry.number;
  fifo->cur_info = static_cast<int32_t>(entry.info);
  fifo->read_index = next_index(fifo->read_index);
  fifo->overflow = 0;
  // The class comes from the stored number, as in writing, so an entry lowers the count it raised.
  // With two errors queued, the first read leaves the error bit set and the second clears it.
  uint16_t& count = is_warning(entry.number) ? fifo->warning_count : fifo->error_count;
  if (count > 0) --count;
  if (count == 0) {
    if (is_warning(entry.number)) {
      fifo->active_warning_mask = 0;
      clear_status(fifo, fifo->warning_mask);
    } else {
      fifo->active_error_mask = 0;
      clear_status(fifo, fifo->error_mask);
    }
  }
}

void pmod_rd_error_rec(ParIdWrRec*) { read_error_fifo(&glax->msgs.error_fifo); }

}  // namespace drv
