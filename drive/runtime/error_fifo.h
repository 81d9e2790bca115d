// The drive's error FIFO: errors and warnings that a drive detects on its
// own (not as the answer to a request) are queued per axis. Two status bits
// announce that an error or a warning is pending; the manager reads the
// records one by one through ParID 183 until the bits clear. A number with
// bit 15 set is a warning, below 0x8000 an error. The virtual axis has a
// FIFO of the same form with its own masks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drv {

inline constexpr uint16_t kErrorFifoEntries = 16;
inline constexpr uint16_t kErrFifoOverflow = 1001;  // "Error-FIFO overflow"
inline constexpr uint16_t kWarningBit = 0x8000;

// Status bits of the real axis' FIFO.
inline constexpr uint32_t kErrorPendingMask = 0x10000;
inline constexpr uint32_t kWarningPendingMask = 0x20000;

struct ErrorFifoEntry {
  uint16_t number;
  uint8_t unused2[2];
  uint32_t info;
};

struct ErrorFifo {
  uint32_t error_mask;           // status bit of a pending error
  uint32_t warning_mask;         // status bit of a pending warning
  uint32_t active_error_mask;    // error_mask while errors are pending, else 0
  uint32_t active_warning_mask;  // warning_mask while warnings are pending, else 0
  uint16_t write_index;          // 0..15
  uint16_t read_index;           // 0..15
  uint16_t error_count;          // errors pending
  uint16_t warning_count;        // warnings pending
  uint8_t overflow;              // 1: full, reports are dropped until one is read
  uint8_t unused25[3];
  uint32_t cur_number;           // the last record taken out (ParID 180)
  int32_t cur_info;              // its information (ParID 181)
  ErrorFifoEntry entry[kErrorFifoEntries];
  uint32_t* status_word;         // the status word the pending bits are ORed into
};

// What the axis keeps of its messages.
struct DrvMessages {
  ErrorFifo error_fifo;        // the real axis' FIFO
  uint32_t error_status_word;  // pending bits, from which the cyclic status is composed
};

// Sets a FIFO up empty with its two status bits and the word they go into.
void init_error_fifo(ErrorFifo* fifo, uint32_t error_mask, uint32_t warning_mask,
                     uint32_t* status_word);

// Queues a report (information from the 4 bytes at `info`, 0 without).
void write_error_fifo(ErrorFifo* fifo, uint16_t number, const void* info);
// The same for the current axis' real-axis FIFO.
void pmod_write_error_fifo(uint16_t number, const void* info);

// Takes the oldest entry into the current record (number 0 when empty).
void read_error_fifo(ErrorFifo* fifo);
// Before-read handler of ParID 183: the same for the current axis.
struct ParIdWrRec;
void pmod_rd_error_rec(ParIdWrRec* rec);

}  // namespace drv
