// The call skeleton shared by the Enable-type read blocks: the quiet return,
// the network check, the idle state that accepts the axis, the working-state
// checks, the error state held until Enable falls, and the outputs and trace
// at the end of the call. Each block supplies its working states.
#pragma once

#include <cstdint>

#include "mc_block_frame.h"
#include "mc_list.h"

namespace mc {

// What a parameter read answers for a value that is shown but not valid
// (not an ErrorID).
inline constexpr uint16_t mcREAD_NOT_VALID = 1;

// The fields of a read block's instance.
struct ReadFrame {
  uint16_t fb;
  MOVIQAXIS_typ* axis;  // the Axis input of this call
  MOVIQAXIS_typ** latched;
  uint16_t* internal;  // InternalErrorID
  uint8_t* state;
  uint8_t enable;
  uint8_t* valid;
  uint8_t* busy;
  uint8_t* error;
  uint8_t* error_flag;
  uint16_t* error_id;
  void* instance = nullptr;
  uint16_t event = 0;  // traced at the end of the call
};

// The frame of an instance that keeps the fields under their usual names.
template <class Instance>
ReadFrame read_frame(uint16_t fb, Instance* p) {
  return ReadFrame{fb,        p->Axis,   &p->LatchedAxis, &p->InternalErrorID,
                   &p->State, p->Enable, &p->Valid,       &p->Busy,
                   &p->Error, &p->ErrorFlag, &p->ErrorID};
}

// The block's idle state: its admission check after the axis was accepted
// (an ErrorID, 0 admitted; null none), whether it waits for the axis
// start-up, and its first working state.
struct ReadOps {
  uint16_t (*admit)(ReadFrame& f);
  bool startup;
  uint8_t first;
};

// Enable, Valid, Busy and Error all FALSE: the call leaves the instance as it is.
bool read_quiet(const ReadFrame& f);
// The network check on the latched axis; a loss is traced once.
void read_net_check(ReadFrame& f);
// The block enters its error state with the ErrorID (traced).
McStep read_fail(ReadFrame& f, uint16_t error_id);
// The checks of every working state: Enable FALSE returns to idle, another
// Axis input fails with 29208. True when the state may go on.
bool read_working(ReadFrame& f);
McStep read_idle(ReadFrame& f, const ReadOps& ops);
McStep read_error_state(ReadFrame& f);
// The outputs of the call, and its trace event.
void read_end(ReadFrame& f);

// Runs the states of one call: a state that changes the state lets the new
// one run in the same call. `release` gives back what the block may hold
// before its error state runs.
template <class Step, class Release>
void read_run(ReadFrame& f, const ReadOps& ops, Step&& step, Release&& release) {
  constexpr int kMaxPasses = 16;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    McStep s = McStep::kWait;
    if (*f.state == mcFB_IDLE) {
      s = read_idle(f, ops);
    } else if (*f.state == mcFB_ERROR) {
      release();
      s = read_error_state(f);
    } else {
      s = step(f);
    }
    if (s == McStep::kWait) break;
  }
}

template <class Step>
void read_run(ReadFrame& f, const ReadOps& ops, Step&& step) {
  read_run(f, ops, step, [] {});
}

}  // namespace mc
