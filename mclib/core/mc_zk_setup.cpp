// The drive setup blocks and their engine (see mc_zk_setup.h).
#include "mc_zk_setup.h"

#include <cstring>

#include "mc_axis_startup.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_units.h"
#include "moviq/byte_access.h"

namespace mc {

namespace {

// One field of a block's record and its place in the setup area. Length 0
// marks the controller's float, which the drive takes as an integer.
struct FieldMap {
  // Byte offset in the block's record; `to` is an offset from the start of the axis structure.
  // Both sides are raw bytes, so an entry must match the record's layout exactly.
  uint8_t from;
  uint16_t to;
  uint8_t length;
};

constexpr uint8_t kFloatToInt = 0;

// Copied entry by entry, not as one block, because the two layouts differ: the bytes at 100 and
// 101 land swapped at 865 and 864. The name in front of offset 72 has no entry; copy_to_area
// writes it separately.
constexpr FieldMap kInduction[] = {
    {72, 836, 2},  {76, 840, 4},  {80, 844, 4},  {84, 848, 4},  {88, 852, 4},  {92, 856, 4},
    {96, 860, 4},  {100, 865, 1}, {101, 864, 1}, {104, 868, 4}, {108, 872, 4}, {112, 876, 4},
    {116, 880, 4}, {120, 884, 4}, {124, 888, 4}, {128, 892, 4}, {132, 896, 4}, {136, 900, 4},
    {140, 904, 4}, {144, 908, 4}, {148, 912, 4}};
constexpr FieldMap kSynchron[] = {
    {72, 924, 2},  {76, 928, 4},  {80, 932, 4},  {84, 936, 4},  {88, 940, 4},
    {92, 926, 1},  {100, 944, 4}, {96, 948, 4},  {104, 952, 4}, {108, 956, 1},
    {112, 960, 4}, {116, 964, 4}, {120, 968, 4}, {124, 972, 4}, {128, 976, 4},
    {132, 980, 4}, {136, 984, 4}, {140, 988, 4}};
constexpr FieldMap kPhasing[] = {{72, 1004, 2}, {76, 1008, 4}, {80, 1012, 4}};
// The ripple's u16 at 74 gives only its low byte.
constexpr FieldMap kRipple[] = {{72, 1080, 2}, {74, 1083, 1}, {76, 1084, 4}, {80, 1088, 4}};
constexpr FieldMap kController[] = {
    {72, 1020, 2}, {74, 1022, 1}, {75, 1023, 1},  {76, 1024, 4},  {80, 1028, 4},
    {84, 1032, kFloatToInt},      {88, 1036, 4},  {92, 1040, 4},  {96, 1044, 4},
    {100, 1048, 4}, {104, 1052, 4}, {108, 1056, 2}, {112, 1060, 4}, {116, 1064, 4},
    {120, 1068, 4}};

// What distinguishes one block from another for the engine. `done`, `error` and `result` are byte
// offsets in the axis structure, not values.
struct SetupKind {
  uint16_t fb;
  uint16_t kind;          // the subject is 0x4000 + kind
  uint16_t running_kind;  // the kind the setup area shows while it runs
  uint32_t record_size;   // 0: the record is the name alone
  const FieldMap* map;
  uint32_t fields;
  uint16_t done;
  uint16_t error;
  uint16_t result;  // 0: none
};

// Takes the length from the array type, so a row's `fields` follows its table when entries are
// added or removed.
template <size_t N>
constexpr uint32_t count(const FieldMap (&)[N]) {
  return N;
}

// A subject comes from the kind: 141 gives 0x4000 + 0x8D = 0x408D. The setup from tables has kind
// 0, so its subject equals the bare one that a stop uses, and it watches the same done and error
// bytes as a save.
constexpr SetupKind kKinds[] = {
    {mcFB_SETUP_INDUCTION, 141, 141, 152, kInduction, count(kInduction), 830, 831, 832},
    {mcFB_SETUP_SYNCHRON, 142, 142, 144, kSynchron, count(kSynchron), 918, 919, 920},
    {mcFB_SETUP_PHASING, 143, 143, 84, kPhasing, count(kPhasing), 994, 995, 996},
    {mcFB_SETUP_ISQ_RIPPLE, 144, 144, 84, kRipple, count(kRipple), 1074, 1075, 1076},
    {mcFB_SETUP_CONTROLLER, 105, 105, 124, kController, count(kController), 1018, 1019, 0},
    {mcFB_SETUP_FROM_TABLES, 0, 1, 0, nullptr, 0, mcAX_SETUP_SAVE_DONE, mcAX_SETUP_SAVE_ERROR, 0},
};

// Directly behind the phasing's u32 result, which fills 996..999.
constexpr uint32_t kPhasingResultByte = 1000;
constexpr uint16_t kCtrlModeFirstBeside = 36;
constexpr uint16_t kCtrlModeLastBeside = 38;

// Null for an FB number without a row; SetupFun then returns before it touches the working record.
const SetupKind* kind_of(uint16_t fb) {
  for (const SetupKind& k : kKinds) {
    if (k.fb == fb) return &k;
  }
  return nullptr;
}

// Context of a single SetupFun call, handed to each step. What must survive until the next call
// belongs in the instance's internals, not here.
struct Call {
  SetupWork& w;
  const SetupKind& k;
  uint16_t event = 0;  // the trace event noted in this call

  McSetupInternals& in() { return w.In; }
  McObj* obj() { return mc_obj_of(w.In.LatchedAxis); }
  uint8_t* area() { return reinterpret_cast<uint8_t*>(w.In.LatchedAxis); }
  bool controller() const { return k.fb == mcFB_SETUP_CONTROLLER; }
  uint16_t subject() const { return static_cast<uint16_t>(mcSUBJECT_SETUP + k.kind); }
  // step_idle sets the latch and SetupFun clears it when Execute is 0, so in a later step this
  // means that Execute has dropped and come back since the command was taken.
  bool rising_edge() const { return w.Execute != 0 && w.In.ExecuteLatch == 0; }
  // A controller setup in mode 36..38 runs beside the application's moves.
  bool beside(const uint8_t* record) const {
    if (!controller()) return false;
    const uint16_t mode = moviq::get_u16le(record + mcSETUP_NAME_AREA);
    return mode >= kCtrlModeFirstBeside && mode <= kCtrlModeLastBeside;
  }
  // Either sign counts: the setup area is free when both the active byte and the running kind are
  // 0.
  bool active() {
    const uint8_t* a = area();
    return a[mcAX_SETUP_ACTIVE] != 0 || moviq::get_u16le(a + mcAX_SETUP_KIND) != 0;
  }
  uint16_t running_kind() { return moviq::get_u16le(area() + mcAX_SETUP_KIND); }

  // May be called on any way out, held or not, since a token of 0 does nothing. The token is
  // cleared even if the axis object is gone, so it can't be used for a second unlock.
  void release() {
    if (w.In.SemaphoreToken == 0) return;
    if (McObj* o = obj(); o != nullptr) UnlockSemaphore(o->setup_semaphore, w.In.SemaphoreToken);
    w.In.SemaphoreToken = 0;
  }
  // The setup mark 769 of this block goes back to Disabled, and the block
  // gives up its ownership of the axis.
  void unmark() {
    // Touches just what mark() set: a state other than 769 stays, and so does the ownership of
    // another FB.
    McObj* o = obj();
    if (o == nullptr) return;
    if (o->PLCopenAxisState == mcAXSTATE_SETUP) o->PLCopenAxisState = mcAXSTATE_DISABLED;
    if (o->owner_fb == k.fb) o->owner_fb = 0;
  }
  // ErrorStop and Stopping take precedence and are not overwritten. The axis object is used
  // without a null check, so callers must have a valid latched axis.
  void mark() {
    McObj* o = obj();
    const uint16_t s = o->PLCopenAxisState;
    if (s == mcAXSTATE_ERRORSTOP || s == mcAXSTATE_STOPPING) return;
    o->PLCopenAxisState = mcAXSTATE_SETUP;
    o->owner_fb = k.fb;
  }
  // Ends the command with an error. The semaphore goes back first, and the number stays in the
  // internals until step_idle clears it, so the error remains visible on later calls while Execute
  // is held.
  void raise(uint16_t error) {
    release();
    w.In.ErrorInternal = 1;
    w.In.ErrorNumber = error;
    w.In.BusyInternal = 0;
    w.In.Step = mcSETUP_ERROR;
    event = McTraceFbError;
  }
  void done() {
    release();
    w.In.DoneInternal = 1;
    w.In.BusyInternal = 0;
    w.In.Step = mcSETUP_ENDED;
  }
  void aborted() {
    release();
    w.In.AbortedInternal = 1;
    w.In.BusyInternal = 0;
    w.In.Step = mcSETUP_ENDED;
    event = McTraceFbAborted;
  }
};

// The name at the start of the record ends within its field and has at
// most 19 characters.
bool name_fits(const uint8_t* record, uint32_t field) {
  // strnlen gives `field` when there is no terminator, so n < field demands one. In the 14-byte
  // name field of the setup from tables this allows 13 characters; in the 72-byte area the limit
  // of 19 decides.
  const auto* name = reinterpret_cast<const char*>(record);
  const size_t n = strnlen(name, field);
  return n < field && n <= mcSETUP_NAME_MAX;
}

// The record's values that the setup area takes: a float that is NaN or
// infinite cannot be given to the drive.
bool record_valid(const Call& c, const uint8_t* record) {
  // A record size of 0 marks the setup from tables, whose name field is shorter. Other parameters
  // are passed on as bytes without a check here.
  const uint32_t field = c.k.record_size == 0 ? mcSETUP_TABLE_NAME_FIELD : mcSETUP_NAME_AREA;
  if (!name_fits(record, field)) return false;
  for (uint32_t i = 0; i < c.k.fields; ++i) {
    if (c.k.map[i].length == kFloatToInt && !finite_real_at(record + c.k.map[i].from)) return false;
  }
  return true;
}

// Writes into the area shared by the setups of the axis, so step_send calls it while holding both
// the setup semaphore and the object lock.
void copy_to_area(Call& c) {
  uint8_t* a = c.area();
  const uint8_t* r = c.w.LatchedRecord;
  for (uint32_t i = 0; i < c.k.fields; ++i) {
    const FieldMap& f = c.k.map[i];
    if (f.length == kFloatToInt) {
      float v = 0.0f;
      std::memcpy(&v, r + f.from, sizeof v);
      moviq::put_u32le(a + f.to, static_cast<uint32_t>(f32_to_i32(v)));
    } else {
      std::memcpy(a + f.to, r + f.from, f.length);
    }
  }
  // The name with its terminator only: the area behind a short name holds
  // the induction motor's done byte and result.
  const size_t n = strnlen(reinterpret_cast<const char*>(r), mcSETUP_NAME_MAX);
  std::memcpy(a + mcAX_SETUP_NAME, r, n);
  // A name of 4 characters fills 816..819 with its zero at 820; one of 19 puts the zero at 835,
  // the last byte before the induction motor's mode word at 836.
  a[mcAX_SETUP_NAME + n] = 0;
}

// Clears the results of the previous command, then checks the inputs and chooses the first working
// step. A refused command ends in raise() with nothing sent to the manager.
void step_idle(Call& c) {
  McSetupInternals& in = c.in();
  SetupWork& w = c.w;
  in.DoneInternal = 0;
  in.BusyInternal = 0;
  in.AbortedInternal = 0;
  in.ErrorInternal = 0;
  in.ErrorNumber = 0;
  in.SetupResult = 0;
  in.SaveResult = 0;
  in.PhasingResultByte = 0;
  w.PhasingWordInternal = 0;
  if (w.Execute == 0) return;
  // Set before the checks so that a refused command counts as taken too. Otherwise step_ended
  // would go back to idle and the same command would be tried and refused again while Execute
  // stays on.
  in.ExecuteLatch = 1;
  uint16_t error = 0;
  if (axisValid(w.Axis, in.LatchedAxis, &error) == 0) return c.raise(error);
  in.LatchedAxis = w.Axis;
  const uint16_t cmd = w.Command;
  const bool known = cmd == mcSETUP_START || cmd == mcSETUP_STOP || cmd == mcSETUP_SAVE ||
                     (cmd == mcSETUP_NEXT_STEP && c.controller());
  if (!known) return c.raise(mcERR_INVALID_INPUT);
  if (c.controller()) {
    // Stands before the commands are told apart, so it applies to 261 and 282 as well as to start
    // and save.
    const auto& p = *reinterpret_cast<const McSetupControllerPar*>(w.Record);
    if (p.Option1 > 1 || p.Option2 > 1) return c.raise(mcERR_INVALID_INPUT);
  }
  in.LatchedCommand = cmd;
  in.BusyInternal = 1;
  // A stop needs neither the record nor the setup semaphore. The block whose procedure is running
  // holds that semaphore until its end, so a stop that waited for it would come too late.
  if (cmd == mcSETUP_STOP) {
    in.Step = mcSETUP_SEND_STOP;
    return;
  }
  if (cmd == mcSETUP_NEXT_STEP) {
    in.Step = mcSETUP_SEND_NEXT;
    return;
  }
  // Applies to a start alone; a save is accepted in other axis states.
  if (cmd == mcSETUP_START && !c.beside(w.Record) &&
      c.obj()->PLCopenAxisState != mcAXSTATE_DISABLED) {
    return c.raise(mcERR_AXIS_STATE);
  }
  if (!record_valid(c, w.Record)) return c.raise(mcERR_INVALID_INPUT);
  // From here on the copy counts: sending may take several calls, and the application may change
  // its record meanwhile.
  std::memcpy(w.LatchedRecord, w.Record, sizeof w.LatchedRecord);
  in.Step = mcSETUP_SEND;
}

// Repeated on each call until the command is accepted; until then the step stays the same and the
// block stays Busy. Each failed attempt gives the semaphore back, so none is held between
// attempts.
void step_send(Call& c) {
  McSetupInternals& in = c.in();
  // Nothing has been sent yet, so a new Execute simply starts over with the present inputs.
  if (c.rising_edge()) {
    in.Step = mcSETUP_IDLE;
    return;
  }
  // 0 means not ready yet, 1 ready; any other value is passed on as the error number.
  const uint16_t init = initDone(in.LatchedAxis);
  if (init == 0) return;
  if (init != 1) return c.raise(init);
  McObj* obj = c.obj();
  if (LockSemaphore(obj->setup_semaphore, &in.SemaphoreToken) == 0) {
    // release() takes a token other than 0 as a held semaphore, so a failed lock must leave 0.
    in.SemaphoreToken = 0;
    return;
  }
  if (lockMcObj(obj) == 0) return c.release();
  // The parameters must be in the area before the command goes out that makes use of them.
  copy_to_area(c);
  // Not accepted: both locks go back and the next call tries again. On success the semaphore stays
  // held until done(), raise() or aborted().
  if (McNcaction(in.LatchedAxis, c.subject(), in.LatchedCommand, c.k.fb) != 0) {
    c.release();
    unlockMcObj(obj);
    return;
  }
  if (in.LatchedCommand == mcSETUP_START) {
    in.Step = mcSETUP_RUNNING;
    if (!c.beside(c.w.LatchedRecord)) c.mark();
  } else {
    in.Step = mcSETUP_SAVING;
  }
  unlockMcObj(obj);
}

// With no setup active there is nothing to send, and step_stopping can finish in the same call.
// Otherwise the bare subject without a kind goes out, so the stop reaches whichever setup runs.
void step_send_stop(Call& c) {
  McObj* obj = c.obj();
  if (!c.active()) {
    c.unmark();
    c.in().Step = mcSETUP_STOPPING;
    return;
  }
  if (lockMcObj(obj) == 0) return;
  if (McNcaction(c.in().LatchedAxis, mcSUBJECT_SETUP, mcSETUP_STOP, c.k.fb) == 0) {
    c.unmark();
    c.in().Step = mcSETUP_STOPPING;
  }
  unlockMcObj(obj);
}

// The controller setup beside the application's moves: done once the
// manager sent its parameters to the drive.
void watch_beside(Call& c) {
  const uint8_t* a = c.area();
  // Looked at first: once the list is sent the block is done, even if the setup itself is still
  // running.
  if (a[mcAX_SETUP_LIST_SENT] == 1) return c.done();
  if (a[c.k.error] == 1) return c.raise(mcERR_SETUP_FAILED);
  if (!c.active()) return c.aborted();
}

// Judges a running procedure by the kind shown in the area and by the block's own result bytes.
// For the induction motor, kind 141 means still running; kind 0 with byte 830 at 1 means done,
// with the result read at 832. The caller holds the object lock.
void watch(Call& c) {
  const uint8_t* a = c.area();
  const uint16_t kind = c.running_kind();
  const bool done = a[c.k.done] == 1;
  const bool failed = a[c.k.error] == 1;
  // A procedure stopped, or ended without a result of either kind.
  if (kind == mcSETUP_STOP || (a[mcAX_SETUP_ACTIVE] == 0 && !done && !failed)) {
    c.unmark();
    return c.aborted();
  }
  // Marks again on each call, so the axis returns to 769 if its state was changed while the
  // procedure runs.
  if (kind == c.k.running_kind) return c.mark();
  // The area shows some other kind: wait without marking the axis until it reads 0.
  if (kind != 0) return;
  c.unmark();
  if (done) {
    McSetupInternals& in = c.in();
    if (c.k.result != 0) in.SetupResult = moviq::get_u32le(a + c.k.result);
    if (c.k.fb == mcFB_SETUP_PHASING) {
      // Kept beside the internals because the 24-byte internal record has room for the quality
      // byte but not for this word.
      c.w.PhasingWordInternal = in.SetupResult;
      in.PhasingResultByte = a[kPhasingResultByte];
    }
    return c.done();
  }
  if (failed) return c.raise(mcERR_SETUP_FAILED);
}

// The branches share one unlock at the end, so nothing between may return from this function
// itself.
void step_running(Call& c) {
  McObj* obj = c.obj();
  if (lockMcObj(obj) == 0) return;
  // A new Execute with 261 on the same instance: going back to idle lets the next pass take the
  // stop as an ordinary command. A new Execute with another command is ignored while the procedure
  // runs.
  if (c.rising_edge() && c.w.Command == mcSETUP_STOP) {
    c.release();
    c.in().Step = mcSETUP_IDLE;
  } else if (c.beside(c.w.LatchedRecord)) {
    watch_beside(c);
  } else {
    watch(c);
  }
  unlockMcObj(obj);
}

void step_saving(Call& c) {
  const uint8_t* a = c.area();
  // The result bytes count only after the running kind has gone back to 0.
  if (c.running_kind() != 0) return;
  if (a[mcAX_SETUP_SAVE_DONE] == 1) {
    c.in().SaveResult = moviq::get_u32le(a + mcAX_SETUP_SAVE_RESULT);
    return c.done();
  }
  if (a[mcAX_SETUP_SAVE_ERROR] == 1) return c.raise(mcERR_SETUP_FAILED);
  // A save that ended without either byte would keep the block waiting
  // for ever.
  if (a[mcAX_SETUP_ACTIVE] == 0) return c.aborted();
}

// For the block that sent the stop, the end of the procedure is success, unless the error byte of
// its own kind is set. The block whose procedure was stopped reports CommandAborted instead.
void step_stopping(Call& c) {
  McObj* obj = c.obj();
  if (lockMcObj(obj) == 0) return;
  if (!c.active()) {
    c.unmark();
    if (c.area()[c.k.error] == 1) {
      c.raise(mcERR_SETUP_FAILED);
    } else {
      c.done();
    }
  }
  unlockMcObj(obj);
}

void step_send_next(Call& c) {
  McObj* obj = c.obj();
  if (lockMcObj(obj) == 0) return;
  const uint16_t result = McNcaction(c.in().LatchedAxis, c.subject(), mcSETUP_NEXT_STEP, c.k.fb);
  // Answers other than 0 and 10737 leave the step unchanged, so the request is sent again on the
  // next call.
  if (result == 0) {
    c.in().Step = mcSETUP_WAIT_NEXT;
  } else if (result == mcERR_NO_CTRL_SETUP) {
    c.raise(mcERR_INVALID_INPUT);
  }
  unlockMcObj(obj);
}

void step_wait_next(Call& c) {
  const uint8_t* a = c.area();
  if (a[mcAX_SETUP_ACTIVE] != 0) return;
  if (a[c.k.done] == 1) return c.done();
  if (a[c.k.error] == 1) return c.raise(mcERR_SETUP_FAILED);
  c.aborted();
}

// Keeps the result until Execute drops. If Execute dropped and rose again, the cleared latch lets
// idle take the new command.
void step_ended(Call& c) {
  McSetupInternals& in = c.in();
  in.BusyInternal = 0;
  c.release();
  if (c.w.Execute != 0 && in.ExecuteLatch != 0) return;
  in.Step = mcSETUP_IDLE;
}

void one_step(Call& c) {
  switch (c.in().Step) {
    case mcSETUP_IDLE: step_idle(c); break;
    case mcSETUP_SEND: step_send(c); break;
    case mcSETUP_SEND_STOP: step_send_stop(c); break;
    case mcSETUP_RUNNING: step_running(c); break;
    case mcSETUP_SAVING: step_saving(c); break;
    case mcSETUP_STOPPING: step_stopping(c); break;
    case mcSETUP_SEND_NEXT: step_send_next(c); break;
    case mcSETUP_WAIT_NEXT: step_wait_next(c); break;
    case mcSETUP_ENDED:
    case mcSETUP_ERROR: step_ended(c); break;
    default: c.raise(mcERR_INVALID_INPUT); break;
  }
}

}  // namespace

// Runs one call of the state machine: clears the outputs, steps until nothing changes, then fills
// the outputs from the internals. Error excludes CommandAborted, and either leaves Done, Busy and
// the results at 0.
void SetupFun(SetupWork* work, uint16_t fb_number) {
  const SetupKind* k = kind_of(fb_number);
  if (work == nullptr || k == nullptr) return;
  Call c{*work, *k};
  SetupWork& w = c.w;
  McSetupInternals& in = w.In;
  w.Busy = 0;
  w.Done = 0;
  w.CommandAborted = 0;
  w.Error = 0;
  w.ErrorID = 0;
  w.SetupResult = 0;
  w.SaveResult = 0;
  w.PhasingResultByte = 0;
  w.PhasingResultWord = 0;
  // Must come before the steps, which tell a new Execute by this latch.
  if (w.Execute == 0) in.ExecuteLatch = 0;
  // A working step needs the axis it latched; one that lost it ends.
  if (in.Step != mcSETUP_IDLE && in.Step != mcSETUP_ENDED && in.Step != mcSETUP_ERROR &&
      c.obj() == nullptr) {
    c.raise(mcERR_AXIS_INVALID);
  }
  // Lets quick steps follow each other in one call: a stop with nothing running goes idle, send
  // stop, stopping, ended, and the fourth pass sees no change and leaves. The limit keeps a call
  // finite should steps ever lead in a circle.
  constexpr int kMaxPasses = 8;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const uint8_t before = in.Step;
    one_step(c);
    if (in.Step == before) break;
  }
  if (c.event != 0) {
    // The FB number goes in the upper 16 bits and the event in the lower: an abort of FB 87 gives
    // 0x0057FFBF.
    writeNetTraceInfo(c.event | (uint32_t{k->fb} << 16), in.LatchedAxis, in.ErrorNumber);
  }
  if (in.ErrorNumber != 0 || in.ErrorInternal != 0) {
    w.Error = 1;
    w.ErrorID = in.ErrorNumber;
    return;
  }
  if (in.AbortedInternal != 0) {
    w.CommandAborted = 1;
    return;
  }
  w.Done = in.DoneInternal;
  w.Busy = in.BusyInternal;
  w.SetupResult = in.SetupResult;
  w.SaveResult = in.SaveResult;
  w.PhasingResultByte = in.PhasingResultByte;
  w.PhasingResultWord = w.PhasingWordInternal;
}

}  // namespace mc

namespace {

// The fields every instance shares with the working record, either way.
template <class Block>
mc::SetupWork work_of(const Block& b) {
  // Zeroed first, because a block's record may be shorter than the 152-byte fields and the engine
  // latches them at full length.
  mc::SetupWork w{};
  w.Axis = b.Axis;
  w.Command = b.Command;
  w.In = b.Internal;
  w.Execute = b.Execute;
  return w;
}

// The latched record and the phasing outputs are not covered; the callers copy those back
// themselves.
template <class Block>
void take_back(Block* b, const mc::SetupWork& w) {
  b->Internal = w.In;
  b->ErrorID = w.ErrorID;
  b->SetupResult = w.SetupResult;
  b->SaveResult = w.SaveResult;
  b->Done = w.Done;
  b->Busy = w.Busy;
  b->CommandAborted = w.CommandAborted;
  b->Error = w.Error;
}

// A block with a record of its own.
template <class Block>
mc::SetupWork record_block(Block* b, uint16_t fb, uint32_t* phasing_word = nullptr) {
  // Copies the instance in, runs the engine and copies it back. The latched record must travel
  // both ways, since the engine keeps nothing between calls. The sizes come from the block's own
  // record type, so all must fit the 152 bytes of the working record.
  mc::SetupWork w = work_of(*b);
  std::memcpy(w.Record, &b->Parameters, sizeof b->Parameters);
  std::memcpy(w.LatchedRecord, &b->LatchedParameters, sizeof b->LatchedParameters);
  // This word lies outside the internals, so work_of doesn't bring it along; without it the
  // phasing result would be lost after the call that produced it.
  if (phasing_word != nullptr) w.PhasingWordInternal = *phasing_word;
  mc::SetupFun(&w, fb);
  std::memcpy(&b->LatchedParameters, w.LatchedRecord, sizeof b->LatchedParameters);
  if (phasing_word != nullptr) *phasing_word = w.PhasingWordInternal;
  take_back(b, w);
  return w;
}

}  // namespace

extern "C" void MC_ZK_SetupInductionMotor(MC_ZK_SetupInductionMotor_typ* b) {
  if (b != nullptr) (void)record_block(b, mc::mcFB_SETUP_INDUCTION);
}

extern "C" void MC_ZK_SetupSynchronMotor(MC_ZK_SetupSynchronMotor_typ* b) {
  if (b != nullptr) (void)record_block(b, mc::mcFB_SETUP_SYNCHRON);
}

extern "C" void MC_ZK_SetupIsqRipple(MC_ZK_SetupIsqRipple_typ* b) {
  if (b != nullptr) (void)record_block(b, mc::mcFB_SETUP_ISQ_RIPPLE);
}

extern "C" void MC_ZK_SetupController(MC_ZK_SetupController_typ* b) {
  if (b != nullptr) (void)record_block(b, mc::mcFB_SETUP_CONTROLLER);
}

extern "C" void MC_ZK_SetupMotorPhasing(MC_ZK_SetupMotorPhasing_typ* b) {
  if (b == nullptr) return;
  const mc::SetupWork w = record_block(b, mc::mcFB_SETUP_PHASING, &b->PhasingResultWordInternal);
  b->PhasingResultByte = w.PhasingResultByte;
  b->PhasingResultWord = w.PhasingResultWord;
}

// Does its own copying because its record is a bare 14-byte name instead of a Parameters
// structure.
extern "C" void MC_ZK_SetupFromParTabObj(MC_ZK_SetupFromParTabObj_typ* b) {
  if (b == nullptr) return;
  mc::SetupWork w = work_of(*b);
  std::memcpy(w.Record, b->DataObjectName, sizeof b->DataObjectName);
  std::memcpy(w.LatchedRecord, b->LatchedName, sizeof b->LatchedName);
  mc::SetupFun(&w, mc::mcFB_SETUP_FROM_TABLES);
  std::memcpy(b->LatchedName, w.LatchedRecord, sizeof b->LatchedName);
  take_back(b, w);
}
