// What the step engines share that hold an axis's parameter-list lock from
// the start of their request to its end (the ParID service, the parameter
// lists, the axis-parameter initialisation): giving the lock back, ending in
// the error state, the admission check of a working state, the network
// check and the end of a call.
//
// An engine's working record names its fields Axis, LatchedAxis, Step,
// ParListToken, ErrorNumber, ErrorInternal, Busy, Error and ErrorID.
#pragma once

#include <cstdint>

#include "mc_command.h"
#include "mc_frame.h"

namespace mc {

inline constexpr uint8_t mcENGINE_ERROR_STEP = 255;

template <class Record>
struct ListEngineCall {
  Record& r;
  uint16_t fb;
  bool raised = false;  // an error was raised in this call

  // Gives back the list lock the engine holds and forgets the token, so that
  // a later holder of the same token value is never released by it.
  void release() {
    if (r.ParListToken == 0) return;
    if (McObj* obj = mc_obj_of(r.LatchedAxis); obj != nullptr) {
      unlockMcObjParArray(obj, r.ParListToken);
    }
    r.ParListToken = 0;
  }

  // The engine ends in its error state with the error. A list lock it holds
  // is given back at once, so that an engine that is not called again after
  // its error leaves the axis free.
  void raise(uint16_t error) {
    release();
    r.ErrorInternal = 1;
    r.ErrorNumber = error;
    r.Busy = 0;
    r.Step = mcENGINE_ERROR_STEP;
    raised = true;
  }

  // The admission check of a working state with the flags: true admitted;
  // false while the axis start-up runs (the engine keeps its step), or after
  // the engine ended with the check's error.
  bool admitted(uint32_t flags) {
    McCheckSingle q{};
    q.latched = r.LatchedAxis;
    q.axis = r.Axis;
    q.flags = flags;
    if (CheckFunctSingle(&q) == 0) return false;
    if (q.result != 0) {
      raise(q.result);
      return false;
    }
    return true;
  }

  // The network of the latched axis is down: checkNWStatus ended the engine
  // (29265) and its list lock is given back.
  bool network_lost() {
    if (checkNWStatus(r.LatchedAxis, r.LatchedAxis, &r.Busy, &r.ErrorInternal, &r.ErrorNumber,
                      &r.Step, nullptr) != 0) {
      return false;
    }
    release();
    raised = true;
    return true;
  }

  // Runs one step of the engine at a time for as long as a step changes the
  // step and no error was raised.
  void run_steps(void (*one_step)(ListEngineCall&)) {
    constexpr int kMaxPasses = 8;
    for (int pass = 0; pass < kMaxPasses && !raised; ++pass) {
      const uint8_t before = r.Step;
      one_step(*this);
      if (r.Step == before) break;
    }
  }

  // The finished step: Done shows while Execute stays TRUE; when Execute
  // falls the engine returns to idle (step 0).
  void finished_step() {
    r.Busy = 0;
    r.ErrorInternal = 0;
    r.ErrorNumber = 0;
    if (r.Execute != 0) {
      r.Done = 1;
      return;
    }
    r.Done = 0;
    r.Step = 0;
  }

  // The error step: the error shows while Execute stays TRUE; when Execute
  // falls it is cleared and the engine returns to idle.
  void error_step() {
    r.Busy = 0;
    release();
    if (r.Execute != 0) return;
    r.ErrorInternal = 0;
    r.ErrorNumber = 0;
    r.Step = 0;
  }

  // The end of a call: an error raised in it is traced (and entered into the
  // axis's error list), and ErrorID and Error show the engine's error.
  void end_of_call() {
    if (raised) {
      writeNetTraceInfo(McTraceFbError | (uint32_t{fb} << 16), r.LatchedAxis, r.ErrorNumber);
    }
    r.ErrorID = r.ErrorNumber;
    r.Error = r.ErrorNumber != 0 ? 1 : r.ErrorInternal;
  }
};

// Copies the fields that a block's instance and its engine's working record
// share by name, either way (the inputs go back unchanged).
template <class To, class From>
void copy_engine_fields(To& to, const From& from) {
  to.Axis = from.Axis;
  to.LatchedAxis = from.LatchedAxis;
  to.ErrorID = from.ErrorID;
  to.ErrorNumber = from.ErrorNumber;
  to.Step = from.Step;
  to.ParListToken = from.ParListToken;
  to.Execute = from.Execute;
  to.Done = from.Done;
  to.Busy = from.Busy;
  to.Error = from.Error;
  to.ErrorInternal = from.ErrorInternal;
}

}  // namespace mc
