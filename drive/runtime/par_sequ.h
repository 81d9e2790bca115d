// Parameter sequences: lists of ParID writes that the controller downloads
// into the drive once (ParIDs 750, 751, 544) and later starts with one
// command (752 for the real axis, 636 for the virtual axis). A started
// sequence writes one parameter per cycle from the system segment of the
// cyclic list, exactly as if it had come through the cyclic parameter
// channel, and sets its runner's status bit in the axis status word (ParID
// 179) when all its records are written.
//
// The sequence data are a stream of little-endian records, each starting
// with a non-zero u16 ParID: a short record (6 bytes: ParID, 4 data bytes)
// when the u16 behind it is not 0, else a long record (12 bytes: ParID, 4
// data bytes, the u16 0, 2 more data bytes, 2 filler bytes).
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/fb/cycfct_list.h"
#include "drive/runtime/parid_tab.h"

namespace drv {

inline constexpr uint16_t kParSequences = 10;  // indexes 1..10

inline constexpr uint16_t kErrParSequAborted = 7402;  // "Processing of parameter sequence aborted: Write error"
inline constexpr uint16_t kErrParSequActive = 7403;   // "Processing of parameter sequence is still active"
inline constexpr uint16_t kErrParSequMissing = 7404;  // "Parameter sequence not available at index"
inline constexpr uint16_t kErrParSequUploadMissing = 5300;  // "Data block for upload is not available"

// Status bits of the two runners in the axis status word.
inline constexpr uint32_t kParSequStatusReal = 0x2000;
inline constexpr uint32_t kParSequStatusVax = 0x80;

// Record sizes.
inline constexpr uint32_t kParSequShortRecord = 6;
inline constexpr uint32_t kParSequLongRecord = 12;

// One stored sequence: a heap block that the sequence owns, or none.
struct ParSequEntry {
  uint8_t* data;
  uint32_t length;  // bytes
};

// A runner executes one sequence at a time.
struct ParSequRunner {
  uint16_t count;         // records written
  uint16_t active_index;  // 0 = idle
  const uint8_t* next;    // the next record
  uint32_t remaining;     // bytes from `next` to the sequence's end
  uint32_t status_mask;   // kParSequStatusReal or kParSequStatusVax
  CycFctEl el;            // in the system segment while running
  // The parameter message being written: ParID and 6 data bytes (a short
  // record leaves the last two of the previous message in place).
  uint8_t message[8];
  // The error FIFO of the runner's axis (real or virtual).
  void (*write_error)(uint16_t number, const void* info);
};

inline constexpr unsigned kParSequRunnerReal = 0;
inline constexpr unsigned kParSequRunnerVax = 1;

struct ParSequRecord {
  ParSequEntry seq[kParSequences + 1];  // indexed 1..10; 0 unused
  uint16_t index;                       // ParID 751: selected for download and upload
  uint8_t unused90[2];
  uint32_t dl_length;                   // ParID 750's value: the last download's length
  ParSequRunner runner[2];  // kParSequRunner*
};

// Start values: selected index 1, the runners idle with their status masks
// (called by the set value generator's start-up). The stored sequences stay.
void init_parseq_first();

// Starts sequence `index` on `runner`: 0, or 1 after the error answer
// (41/53, 7403, 7404).
uint16_t start_par_sequ_obj(ParSequRunner* runner, uint32_t index);
// The runner's cyclic function: one record per cycle.
void wr_para_record_sequ_obj(void* argument);
// A download of ParID 750 or 544 at its length check or its completion.
void download_par_sequ_data();

// The ParID rows of the parameter sequences.
std::span<const ParIdBinding> par_sequ_bindings();

}  // namespace drv
