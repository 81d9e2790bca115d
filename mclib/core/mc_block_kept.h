// The frame's fields of the network set-up blocks, which keep their
// internal copies under these names: Execute, State, LatchedExecute
// (Execute as the block took it), edge (a rising Execute not yet taken),
// ErrorID, Error, ErrorNumber, ErrorKept, Done, DoneKept and Busy. The
// caller adds its axis, latched axis and parameter-list token.
#pragma once

#include <cstdint>

#include "mc_block_frame.h"

namespace mc {

template <class Instance>
void bind_kept_fields(McBlockFrame& f, Instance* b, uint16_t fb_number, uint8_t finished) {
  f.fb_number = fb_number;
  f.finished_state = finished;
  f.trigger = b->Execute;
  f.state = &b->State;
  f.prev_trigger = &b->LatchedExecute;
  f.edge_latch = &b->edge;
  f.error_id = &b->ErrorID;
  f.error = &b->Error;
  f.error_id_copy = &b->ErrorNumber;
  f.error_copy = &b->ErrorKept;
  f.done = &b->Done;
  f.done_copy = &b->DoneKept;
  f.busy = &b->Busy;
}

}  // namespace mc
