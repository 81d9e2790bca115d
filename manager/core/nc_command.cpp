// The object command machine (see nc_command.h).
#include "nc_command.h"

#include <cstring>

#include "cyc_par_channel.h"
#include "nc_service.h"
#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "nc_cmd_record.h"
#include "nc_cmd_tables.h"
#include "nc_err_rec.h"
#include "nc_idle_task.h"
#include "nc_group_init.h"
#include "nc_nw_coupling.h"
#include "nc_par_list.h"
#include "oz/rtk.h"

namespace man {

namespace {

// Results of one call of a command function: kContinue asks to be called again with the same
// record, kEnded means the command is over, whether it succeeded or failed.
constexpr uint8_t kEnded = 0;
constexpr uint8_t kContinue = 1;
// The values 0 and 1 matter: the multi-read commands pack them into the lowest bit of their step
// byte with c.step % 2.
constexpr uint8_t kStepSend = 0;
constexpr uint8_t kStepAnswer = 1;

constexpr uint16_t kMoveBitTrigger = 0x2000;  // subject bit: stop after trigger
// Has an effect in move_mode only together with kMoveBitTrigger.
constexpr uint16_t kMoveBitMode2 = 0x1000;

// The axis structure is addressed as raw bytes with the ncAX_ offsets; runnable() has ruled out a
// null pointer before a command function is dispatched.
uint8_t* axis_bytes(NcObjRecord* o) { return static_cast<uint8_t*>(o->user); }
// Indexes without a check; the range of o->channel is tested in runnable().
NcModChannelArea& chan(NcModRecord* m, const NcObjRecord* o) { return m->channels[o->channel]; }
NcCycParRequest& request(NcModRecord* m, const NcObjRecord* o) {
  return chan(m, o).cyc_request;
}
NcChanStatus& status(NcModRecord* m, const NcObjRecord* o) { return m->status[o->channel]; }
bool is_vaxis(const NcObjRecord* o) { return o->type == ncV_AXIS; }
bool in_mask(uint8_t mask, const NcObjRecord* o) { return (mask & o->channel_mask) != 0; }
void clear_bit(uint8_t& mask, const NcObjRecord* o) {
  // The complement is computed as int, so the result is cut back to the eight bits of the mask.
  mask = static_cast<uint8_t>(mask & ~o->channel_mask);
}

// Only axes and virtual axes with their data record, on a channel of the
// module, have a command machine.
bool runnable(const NcModRecord* m, const NcObjRecord* o) {
  // Both dispatchers call this first, so the command functions use user, data and channel without
  // testing them again.
  return m != nullptr && o != nullptr && o->user != nullptr && o->data != nullptr &&
         o->channel < ncMOD_CHANNELS && (o->type == ncAXIS || o->type == ncV_AXIS);
}

// Subject 0x2000 gives 1 and 0x3000 gives 2; 0x1000 gives 0, because the mode bit alone starts no
// trigger stop.
uint8_t move_mode(uint16_t subject) {
  if ((subject & kMoveBitTrigger) == 0) return 0;
  return (subject & kMoveBitMode2) != 0 ? 2 : 1;
}

// Puts the ParID and the data of `write` into the channel's request.
void build_request(NcCycParRequest& r, const NcWriteSpec& write, NcObjRecord* o,
                   uint16_t argument) {
  const uint8_t* a = axis_bytes(o);
  const NcAxisData* d = axis_data(o);
  // Counts the bytes really stored and becomes the request length, so it can't run past the
  // buffer.
  uint8_t n = 0;
  auto put = [&r, &n](uint8_t b) {
    // Bytes beyond the request buffer are dropped without an error, so a table entry must fit into
    // r.data.
    if (n < sizeof r.data) r.data[n++] = b;
  };
  // The break of kEnd leaves the switch, not the loop: such a piece adds no bytes and the loop
  // still walks the rest of the array.
  for (const NcDataPiece& p : write.data) {
    switch (p.src) {
      case NcDataSrc::kEnd:
        break;
      case NcDataSrc::kArgument:
        // Low byte first: argument 0x0109 goes out as 09 01.
        put(static_cast<uint8_t>(argument));
        put(static_cast<uint8_t>(argument >> 8));
        break;
      case NcDataSrc::kAxisBytes:
        for (uint8_t i = 0; i < p.length; ++i) put(a[p.at + i]);
        break;
      // Packs five input bytes into one, the first into bit 0. Just the value 1 sets a bit, so the
      // bytes 1, 0, 1, 0, 0 give 0x05.
      case NcDataSrc::kInputBits: {
        uint8_t bits = 0;
        for (uint8_t k = 0; k < 5; ++k) {
          if (a[p.at + k] == 1) bits = static_cast<uint8_t>(bits | (1u << k));
        }
        put(bits);
        break;
      }
      case NcDataSrc::kConst:
        // For a constant the offset field itself carries the value, of which the low eight bits
        // are sent.
        put(static_cast<uint8_t>(p.at));
        break;
      case NcDataSrc::kMoveMode:
        put(move_mode(argument));
        break;
      case NcDataSrc::kStopParam:
        for (uint8_t b : d->stop_param) put(b);
        break;
    }
  }
  r.par_id = write.par_id;
  r.length = n;
}

// The common step pattern. Step 0: `fill` puts ParID and data into the
// channel's request and it is sent (step := 1). Step 1: the answer is
// awaited. While another request of the channel awaits its answer, the
// request is not touched (that answer still belongs to it) and the channel
// refuses. kFailed: the channel's command error record holds the error (a
// refused request, an error answer or a time-out); kDone: the answer is in
// the channel's request.
enum class Outcome : uint8_t { kBusy, kFailed, kDone };

template <class Fill>
Outcome request_step(NcModRecord* m, NcObjRecord* o, uint8_t& step, uint8_t access, Fill fill) {
  // The step byte is passed in by reference because its owner differs: the ordinary record, the
  // high-priority record, or a local copy in commands that chain several reads.
  NcModChannelArea& c = chan(m, o);
  NcCycParRequest& r = c.cyc_request;
  if (step == kStepSend) {
    // The buffer is shared by all requests of the channel, so it is filled only while no answer is
    // due into it.
    if (r.outstanding == 0) fill(r);
    if (cyc_par_requ(m, &c.cmd_error, access, static_cast<uint8_t>(o->type),
                     static_cast<uint8_t>(o->channel)) != 0) {
      // The step stays at kStepSend here, since nothing was sent.
      return Outcome::kFailed;
    }
    // The step moves on only after the request was accepted; the answer is looked for from the
    // next call on.
    step = kStepAnswer;
    return Outcome::kBusy;
  }
  // With no request outstanding any more, the response call is skipped and the error record alone
  // decides the outcome.
  if (r.outstanding != 0 && cyc_par_resp(m, &c.cmd_error, static_cast<uint8_t>(o->channel)) != 0) {
    return Outcome::kBusy;
  }
  // The step is left at kStepAnswer. A caller that wants to send another request has to set it
  // back itself, as run_sub and the chained reads do.
  return c.cmd_error.error != 0 ? Outcome::kFailed : Outcome::kDone;
}

Outcome write_step(NcModRecord* m, NcObjRecord* o, uint8_t& step, const NcWriteSpec& write,
                   uint16_t argument) {
  // Capturing `write` by reference is fine because the lambda is called, if at all, before
  // request_step returns.
  return request_step(m, o, step, ncACCESS_WRITE, [&write, o, argument](NcCycParRequest& r) {
    build_request(r, write, o, argument);
  });
}

Outcome read_step(NcModRecord* m, NcObjRecord* o, uint8_t& step, uint16_t par_id) {
  return request_step(m, o, step, ncACCESS_READ, [par_id](NcCycParRequest& r) {
    r.par_id = par_id;
    // A read carries no data, and the buffer may still hold the length of an earlier write.
    r.length = 0;
  });
}

// Enters the channel's command error record into the object and clears it.
void enter_error(NcModRecord* m, NcObjRecord* o) { write_and_clear_ncobj_cmd_err_rec(m, o); }

bool is_timeout(uint16_t error) {
  return error == ncERR_CYC_TIMEOUT_READ || error == ncERR_CYC_TIMEOUT_WRITE;
}

// Puts the saved subject and detail back into the axis structure, so that it doesn't go on showing
// a movement or stop that failed.
void restore_move_subject(NcObjRecord* o) {
  uint8_t* a = axis_bytes(o);
  const NcAxisData* d = axis_data(o);
  moviq::put_u16le(a + ncAX_MOVE_SUBJECT, d->saved_move_subject);
  moviq::put_u16le(a + ncAX_MOVE_DETAIL, d->saved_move_detail);
}

// Runs `command` with `argument` as a sub-command of the object's ordinary
// command; the step byte is shared and cleared when the sub-command ends.
template <class Step>
uint8_t run_sub(NcObjRecord* o, uint16_t command, uint16_t argument, Step step) {
  // cmd_write and cmd_init take their work from o->cmd, so command and argument are exchanged for
  // the duration of one call and put back afterwards. The dispatcher thus finds the outer command
  // again next time and comes back here. The mode is not exchanged; the outer command uses it to
  // remember its phase.
  NcCmdRecord& c = o->cmd;
  const uint16_t own_command = c.command;
  const uint16_t own_argument = c.argument;
  c.command = command;
  c.argument = argument;
  const uint8_t result = step();
  c.command = own_command;
  c.argument = own_argument;
  // The outer command's next phase must begin by sending; with the step left at kStepAnswer it
  // would take the finished request for its own.
  if (result == kEnded) c.step = kStepSend;
  return result;
}

// Returns null for a command without an entry, which cmd_write treats as ended.
const NcCmdWriteEntry* find_write(uint16_t command) {
  for (const NcCmdWriteEntry& e : ncCMD_WRITE_TABLE) {
    if (e.command == command) return &e;
  }
  return nullptr;
}

const NcMoveEntry* find_move(uint16_t command, uint16_t type, uint16_t subject) {
  for (const NcMoveEntry& e : ncMOVE_TABLE) {
    // The subject must match exactly, flag bits included: an argument of 0x2000 plus a subject
    // doesn't find the entry of the plain subject.
    if (e.command == command && e.obj_type == type && e.subject == subject) return &e;
  }
  return nullptr;
}

// What a write does when it has succeeded or failed.
void write_done(NcModRecord* m, NcObjRecord* o, bool ok) {
  uint8_t* a = axis_bytes(o);
  NcAxisData* d = axis_data(o);
  const bool plcopen = m->plcopen_mode != 0;
  switch (o->cmd.command) {
    case ncCMD_SIMULATION:
      // Sets one of the two flags to 1 and leaves the other as it is.
      if (plcopen) (ok ? d->sim_done : d->init_error) = 1;
      break;
    case ncCMD_STOP_AFTER_TRIGGER:
      if (ok) {
        // move_init_phase reads this byte to learn whether the sub-command succeeded; a failure
        // leaves it unchanged.
        a[ncAX_TRIGGER_STOP_INITIALISED] = 1;
      } else if (plcopen) {
        d->init_error = 1;
      }
      break;
    case ncCMD_COMMAND_ERROR:
      a[ok ? ncAX_CMD_ERROR_DONE : ncAX_CMD_ERROR_ERROR] = 1;
      break;
    default:
      break;
  }
}

// The mask update at the end of a movement start: a stop that was requested
// in the meantime keeps the acknowledgement for itself.
uint8_t move_end(NcModRecord* m, NcObjRecord* o, bool restore) {
  NcChanStatus& s = status(m, o);
  // Neither the acknowledgement nor the saved subject is touched in this case: stop_end sets the
  // acknowledgement when the stop is through.
  if (in_mask(s.stop_requested, o)) {
    clear_bit(s.start_pending, o);
    return kEnded;
  }
  // Set by callers whose movement did not start; after a successful start the new subject must
  // stay in place.
  if (restore) restore_move_subject(o);
  s.move_acknowledged = static_cast<uint8_t>(s.move_acknowledged | o->channel_mask);
  clear_bit(s.start_pending, o);
  return kEnded;
}

// The initialisation phases of a movement started with command mode 1.
uint8_t move_init_phase(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  const uint8_t* a = axis_bytes(o);
  // The phases run through c.mode: ncCMD_MODE_INIT_FIRST, then ncCMD_MODE_GROUP_INIT, then
  // ncCMD_MODE_PLAIN, in which cmd_move sends the movement itself. Each change of mode also resets
  // the step, so the next phase starts with a request.
  if (c.mode == ncCMD_MODE_INIT_FIRST) {
    // The trigger stop has to be set up in the drive before the movement; homing, virtual axes and
    // subjects without the trigger bit go straight on to the group initialisation.
    if (c.command == ncCMD_BASIS_MOVE && !is_vaxis(o) && (c.argument & kMoveBitTrigger) != 0) {
      if (run_sub(o, ncCMD_STOP_AFTER_TRIGGER, c.argument, [m, o] { return cmd_write(m, o); }) !=
          kEnded) {
        return kContinue;
      }
      // run_sub reports only that the write ended, not how. The byte set by write_done tells
      // success, and without it the movement is given up.
      if (a[ncAX_TRIGGER_STOP_INITIALISED] == 0) return move_end(m, o, true);
    }
    c.mode = ncCMD_MODE_GROUP_INIT;
    c.step = kStepSend;
    return kContinue;
  }
  const bool homing = c.command == ncCMD_HOMING;
  const uint16_t group = homing ? ncCMD_INIT_HOMING : ncCMD_INIT_BASIS_MOVE;
  if (run_sub(o, group, c.argument, [m, o] { return cmd_init(m, o, 1); }) != kEnded) {
    return kContinue;
  }
  // As with the trigger stop, the initialised byte is the result of the group; 0 ends the command
  // before any movement is sent.
  if (a[homing ? ncAX_HOMING_INITIALISED : ncAX_BASIS_INITIALISED] == 0) {
    return move_end(m, o, true);
  }
  c.mode = ncCMD_MODE_PLAIN;
  c.step = kStepSend;
  return kContinue;
}

// The end of a stop, halt or setup stop.
uint8_t stop_end(NcModRecord* m, NcObjRecord* o) {
  NcChanStatus& s = status(m, o);
  // A setup stop belongs to the setup and not to a movement, so the movement masks stay untouched.
  if (o->hprio.command == ncCMD_SETUP_STOP) {
    clear_bit(chan(m, o).setup_stop_requested, o);
    return kEnded;
  }
  s.move_acknowledged = static_cast<uint8_t>(s.move_acknowledged | o->channel_mask);
  clear_bit(s.stop_requested, o);
  // Also withdraws a start that has not been sent yet: cmd_move finds its bit gone and ends
  // without a request.
  clear_bit(s.start_pending, o);
  // Only a stop uses up the variant and the lock; a halt leaves them as they are.
  if (o->hprio.command == ncCMD_STOP) {
    NcAxisData* d = axis_data(o);
    d->stop_variant = 0;
    d->commanded_stop = 0;
    d->stop_conf_lock = 0;
  }
  return kEnded;
}

// Chooses the request for a stop. Variant 0 is the plain stop; otherwise a real axis takes the
// quick stop for odd values and the stop with parameters for even ones, so 3 gives
// ncQUICKSTOP_AXIS and 2 gives ncSTOP_PARAM_AXIS. Null means that there is nothing to send, as for
// a halt of a virtual axis.
const NcWriteSpec* stop_write(const NcObjRecord* o, uint8_t variant) {
  const bool vaxis = is_vaxis(o);
  switch (o->hprio.command) {
    case ncCMD_STOP:
      if (variant == 0) return vaxis ? &ncSTOP_VAXIS : &ncSTOP_AXIS;
      if (vaxis) return &ncSTOP_PARAM_VAXIS;
      return (variant & 1) != 0 ? &ncQUICKSTOP_AXIS : &ncSTOP_PARAM_AXIS;
    case ncCMD_HALT:
      return vaxis ? nullptr : &ncHALT_AXIS;
    case ncCMD_SETUP_STOP:
      return vaxis ? nullptr : &ncSETUP_STOP_AXIS;
    default:
      return nullptr;
  }
}

constexpr uint16_t kSimRead = 265;      // read the simulation parameters back
constexpr uint16_t kSimWriteOn = 770;   // write them and switch the simulation on
constexpr uint16_t kSimBitMass = 0x200;

// Appends an entry whose value comes from (and returns to) the axis structure.
void list_add(NcInitList& list, NcObjRecord* o, const NcListParam& p) {
  // The entry points into the axis structure itself, so the structure has to stay in place until
  // the list has been worked through.
  nc_init_list_add(&list, p.par_id, p.length, axis_bytes(o) + p.at);
}

// Appends an entry with a fixed u16 value.
void list_add_u16(NcInitList& list, uint16_t par_id, uint16_t value) {
  nc_init_list_value(&list, par_id, 2, value);
}

// The simulation list of command 8 in its order.
void build_sim_list(NcInitList& list, NcObjRecord* o, uint16_t argument) {
  list = {};
  // Preset to success; after the run, anything but 1 is taken as a failure.
  list.result = 1;
  const uint8_t model = axis_bytes(o)[ncAX_SIM_MODEL];
  const bool all = argument == kSimRead;
  // kSimWriteOn is 770 = 0x302 and so contains this bit. With model 2 it yields load, mass,
  // coupling, model and the switch-on; with model 4 the gearbox entries come in after the
  // coupling. Model 0 leaves out all three groups. kSimRead, 265 = 0x109, lacks the bit but takes
  // every group through `all`.
  const bool by_model = (argument & kSimBitMass) != 0;
  list_add(list, o, ncSIM_ADDITIVE_LOAD);
  if (all || (by_model && model != 0)) {
    for (const NcListParam& p : ncSIM_MASS1) list_add(list, o, p);
    if (all || (by_model && (model == 2 || model == 4))) {
      for (const NcListParam& p : ncSIM_COUPLING) list_add(list, o, p);
    }
    if (all || (by_model && (model == 3 || model == 4))) {
      for (const NcListParam& p : ncSIM_GEARBOX) list_add(list, o, p);
    }
  }
  list_add(list, o, ncSIM_MODEL);
  // Placed last, so that the simulation parameters stand ahead of the switch-on in the list.
  if (argument == kSimWriteOn) list_add_u16(list, ncPAR_SIMULATION_CMD, ncCTRL_ON);
}

}  // namespace

uint8_t cmd_simulation_init(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  NcInitList& list = chan(m, o).init_list;
  // The list is built once and its execution starts in the same call; later calls skip this and
  // carry on with the list kept in the channel area.
  if (c.step == kStepSend) {
    build_sim_list(list, o, c.argument);
    c.step = kStepAnswer;
  }
  const uint8_t mode = m->plcopen_mode != 0 ? 3 : 0;
  // The same list serves both directions: a read fills the axis structure, a write sends from it.
  const uint8_t more = c.argument == kSimRead ? par_read_execute(m, o, &list, mode)
                                              : par_init_execute(m, o, &list, mode);
  if (more != kEnded) return kContinue;
  axis_bytes(o)[ncAX_SIM_INITIALISED] = list.result;
  if (m->plcopen_mode != 0) {
    NcAxisData* d = axis_data(o);
    (list.result == 1 ? d->sim_done : d->init_error) = 1;
  }
  return kEnded;
}

// Returns 1 if the caller now holds the semaphore, and 0 if it was taken, the pointer is null or
// the critical section could not be entered. A crit_section of 0 means no locking, so the caller
// must then exclude other tasks itself.
uint8_t sem_alloc(uint8_t* semaphore, uint32_t crit_section) {
  if (semaphore == nullptr) return 0;
  if (crit_section != 0 && RtkEnterCriticalSection(crit_section) != 0) return 0;
  uint8_t taken = 0;
  // Test and set stand inside the critical section; otherwise two tasks could both see 0 and both
  // take it.
  if (*semaphore == 0) {
    *semaphore = 1;
    taken = 1;
  }
  // Left on both paths, whether or not the semaphore was free.
  if (crit_section != 0) RtkLeaveCriticalSection(crit_section);
  return taken;
}

uint8_t cmd_write(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  const NcCmdWriteEntry* e = find_write(c.command);
  if (e == nullptr) return kEnded;
  const NcWriteSpec& write = is_vaxis(o) ? e->vaxis : e->axis;
  // A ParID of 0 in the table marks a command without a request.
  if (c.step == kStepSend && write.par_id == 0) {
    // The virtual axis has no drive request for these: the manager keeps
    // the state itself.
    uint8_t* a = axis_bytes(o);
    // Any argument other than ncCTRL_ON counts as off.
    const uint8_t on = c.argument == ncCTRL_ON ? 1 : 0;
    if (is_vaxis(o) && c.command == ncCMD_SIMULATION) a[ncAX_SIM_ON] = on;
    if (is_vaxis(o) && c.command == ncCMD_CONTROLLER) a[ncAX_CTRL_ON] = on;
    return kEnded;
  }
  switch (write_step(m, o, c.step, write, c.argument)) {
    case Outcome::kBusy:
      return kContinue;
    case Outcome::kFailed:
      // The flags tell the outcome to the user side and to a surrounding sub-command; the error
      // itself goes into the object's record through enter_error.
      write_done(m, o, false);
      enter_error(m, o);
      return kEnded;
    case Outcome::kDone:
      write_done(m, o, true);
      return kEnded;
  }
  return kEnded;
}

uint8_t cmd_read(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  NcChanStatus& s = status(m, o);
  const uint32_t bits = is_vaxis(o) ? (ncSTAT_VAXIS_ERROR | ncSTAT_VAXIS_WARNING)
                                    : (ncSTAT_AXIS_ERROR | ncSTAT_AXIS_WARNING);
  // Without a pending error or warning there is nothing to ask for. The test applies only before
  // sending, so a request under way is still finished when the bits disappear meanwhile.
  if (c.step == kStepSend && (s.status & bits) == 0) return kEnded;
  NcErrRecord& e = chan(m, o).cmd_error;
  switch (read_step(m, o, c.step,
                    is_vaxis(o) ? ncPAR_ERROR_RECORD_VAXIS : ncPAR_ERROR_RECORD_AXIS)) {
    case Outcome::kBusy:
      return kContinue;
    case Outcome::kFailed: {
      // A drive that does not answer is not asked again by the hook.
      const bool timeout = is_timeout(e.error);
      enter_error(m, o);
      // With the bits gone, the test at the top ends the next call before it sends anything.
      if (timeout) s.status &= ~bits;
      return kEnded;
    }
    case Outcome::kDone:
      break;
  }
  const NcCycParRequest& r = request(m, o);
  // The answer holds the error number in bytes 0 and 1 and the additional information in bytes 2
  // to 5, both low byte first.
  e.error = moviq::get_u16le(r.answer);
  if (e.error == 0) {
    // No error in the drive's record: the channel record is reset and nothing is entered into the
    // object.
    e = m->empty_error;
    return kEnded;
  }
  e.info = moviq::get_u32le(r.answer + 2);
  NcAxisData* d = axis_data(o);
  // The drive has aborted a parameter sequence that cmd_par_sequ_init started. The waiting state
  // is ended here, and the sequence record, if there is one, gets its error byte.
  if (e.error == ncERR_SEQU_ABORTED && d->sequ_waiting != 0) {
    if (d->par_sequ != nullptr) d->par_sequ[ncSEQU_ERROR] = 1;
    d->sequ_busy = 0;
    d->sequ_waiting = 0;
  }
  enter_error(m, o);
  return kEnded;
}

uint8_t cmd_move(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  NcChanStatus& s = status(m, o);
  if (c.mode == ncCMD_MODE_INIT_FIRST || c.mode == ncCMD_MODE_GROUP_INIT) {
    if (!in_mask(s.start_pending, o)) return kEnded;  // a stop took over
    return move_init_phase(m, o);
  }
  const NcMoveEntry* e =
      find_move(c.command, o->type, c.command == ncCMD_HOMING ? 0 : c.argument);
  if (c.step == kStepSend) {
    // Checked only before sending. Once the request is out, its answer is awaited even if a stop
    // arrives, and move_end then leaves the acknowledgement to that stop.
    if (!in_mask(s.start_pending, o)) return kEnded;
    // No request exists for this subject and object type, so the command ends like a failed start,
    // but without an error entry.
    if (e == nullptr) return move_end(m, o, true);
  }
  if (e == nullptr) return kEnded;
  switch (write_step(m, o, c.step, e->write, c.argument)) {
    case Outcome::kBusy:
      return kContinue;
    case Outcome::kFailed:
      enter_error(m, o);
      return move_end(m, o, true);
    case Outcome::kDone:
      break;
  }
  if (c.command == ncCMD_HOMING) {
    uint8_t* a = axis_bytes(o);
    // A virtual axis is homed as soon as the request is answered. A real axis has merely started,
    // so its homing status is set to wait, and cmd_read_homing_status sets the homed byte later.
    if (is_vaxis(o)) {
      moviq::put_u16le(a + ncAX_MOVE_SUBJECT, 0);
      a[ncAX_HOMED] = 1;
    } else {
      axis_data(o)->homing_status = ncHOMING_WAIT_DONE_BIT;
    }
  }
  return move_end(m, o, false);
}

uint8_t cmd_read_homing_status(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  // Two steps per read: the step byte counts reads in its upper bits.
  const size_t index = c.step / 2;
  if (index >= ncHOMING_RESULT_READS.size()) return kEnded;
  const NcReadEntry& read = ncHOMING_RESULT_READS[index];
  uint8_t sub_step = c.step % 2;
  const Outcome outcome = read_step(m, o, sub_step, read.par_id);
  // Written back before the outcome is looked at, so that a request just sent is found in its
  // answer step next time.
  c.step = static_cast<uint8_t>(index * 2 + sub_step);
  switch (outcome) {
    case Outcome::kBusy:
      return kContinue;
    case Outcome::kFailed:
      enter_error(m, o);
      return kEnded;
    case Outcome::kDone:
      break;
  }
  // Four answer bytes are copied unchanged to the offset given in the read table.
  std::memcpy(axis_bytes(o) + read.target, request(m, o).answer, 4);
  if (index + 1 < ncHOMING_RESULT_READS.size()) {
    // Moves to the send step of the next read: after index 0 the step goes from 1 to 2.
    c.step = static_cast<uint8_t>((index + 1) * 2);
    return kContinue;
  }
  // Reached only after the last read succeeded. A failed read ends the command earlier and leaves
  // homed byte and status as they were.
  axis_bytes(o)[ncAX_HOMED] = 1;
  axis_data(o)->homing_status = 0;
  return kEnded;
}

uint8_t cmd_action_error(NcModRecord* m, NcObjRecord* o) {
  // The argument is the error number itself; going through the channel record lets it take the
  // same way into the object as a drive error.
  chan(m, o).cmd_error.error = o->cmd.argument;
  enter_error(m, o);
  return kEnded;
}

uint8_t cmd_par_sequ_init(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  NcAxisData* d = axis_data(o);
  // Needed before sending, because the fill function below reads the index through this pointer.
  if (c.step == kStepSend && d->par_sequ == nullptr) {
    write_err_rec_cmd(m, o, ncERR_SEQU_NO_RECORD, ncPAR_SEQU_INIT_AXIS);
    d->sequ_busy = 0;
    return kEnded;
  }
  const Outcome outcome = request_step(m, o, c.step, ncACCESS_WRITE, [o, d](NcCycParRequest& r) {
    r.par_id = is_vaxis(o) ? ncPAR_SEQU_INIT_VAXIS : ncPAR_SEQU_INIT_AXIS;
    // The two index bytes are copied in the order in which the record stores them.
    r.data[0] = d->par_sequ[ncSEQU_INDEX];
    r.data[1] = d->par_sequ[ncSEQU_INDEX + 1];
    r.length = 2;
  });
  switch (outcome) {
    case Outcome::kBusy:
      return kContinue;
    case Outcome::kFailed:
      enter_error(m, o);
      d->sequ_busy = 0;
      return kEnded;
    case Outcome::kDone:
      // The answer only confirms the start of the sequence. sequ_busy therefore stays as it is,
      // while a failure clears it at once.
      d->sequ_waiting = 1;
      d->sequ_countdown = 1;
      return kEnded;
  }
  return kEnded;
}

uint8_t cmd_contr_init_sw_on(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  // Two phases kept in c.mode: first the controller parameters are initialised, then the
  // controller is switched on.
  if (c.mode == ncCMD_MODE_PLAIN) {
    if (run_sub(o, ncCMD_INIT_CONTROLLER, c.argument, [m, o] { return cmd_init(m, o, 1); }) !=
        kEnded) {
      return kContinue;
    }
    // The initialisation failed, so the controller is not switched on.
    if (axis_bytes(o)[ncAX_CTRL_INITIALISED] == 0) return kEnded;
    c.mode = 1;
    return kContinue;
  }
  if (c.mode == 1) {
    // Runs as an ordinary controller command with ncCTRL_ON, including the handling of a virtual
    // axis without a request.
    return run_sub(o, ncCMD_CONTROLLER, ncCTRL_ON, [m, o] { return cmd_write(m, o); });
  }
  return kEnded;
}

namespace {

constexpr uint16_t kPidentCommand = 997;   // parameter identification: command
constexpr uint16_t kPidentStart = 260;
constexpr uint16_t kPidentState = 1126;    // state bits
constexpr uint16_t kPidentQuality = 998;   // f32
// The state bits are tested in this order. With none of the three set, the identification has
// finished and its quality is read next.
constexpr uint32_t kPidentRunning = 0x1;
constexpr uint32_t kPidentFailed = 0x2;
constexpr uint32_t kPidentCancelled = 0x4;
// Set when a controller setup starts with override_copy at -1, and removed again in pident_end.
constexpr uint8_t kSetupFlagOverride = 0x02;
constexpr uint16_t kKindDrive = 1;
constexpr uint16_t kKindBasisMove = 3;
constexpr uint16_t kKindController = 105;
constexpr uint16_t kKindPhasing = 143;

const NcSetupKind* setup_kind(uint16_t kind) {
  for (const NcSetupKind& k : ncSETUP_KINDS) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

uint8_t* setup_section(NcObjRecord* o) { return nc_setup_section(o); }

// Marks the kind failed in the setup section: error byte set, result 0.
void setup_kind_failed(uint8_t* section, const NcSetupKind& k) {
  section[k.error] = 1;
  // An offset of 0 in the kind table means that the kind has no such field; the mode and result32
  // offsets are treated the same way.
  if (k.result != 0) moviq::put_u16le(section + k.result, 0);
}

void setup_section_idle(uint8_t* section) {
  section[ncSETUP_CMD_ACTIVE] = 0;
  moviq::put_u16le(section + ncSETUP_KIND, 0);
}

void append_setup_list(NcObjRecord* o, NcInitList& list, uint16_t kind) {
  switch (kind) {
    case kKindDrive:
      // For this kind the list is the start command alone, without setup parameters.
      return list_add_u16(list, kPidentCommand, kPidentStart);
    case kKindBasisMove:
      return init_setup_bewegung_parameter(o, &list);
    case kKindController:
      return init_setup_regler_parameter(o, &list);
    case 141:
      return init_setup_motor_asynchron_parameter(o, &list);
    case 142:
      return init_setup_motor_synchron_parameter(o, &list);
    case kKindPhasing:
      return init_setup_motor_phasing_parameters(o, &list);
    case 144:
      return init_setup_isq_ripple_parameter(o, &list);
    default:
      return;
  }
}

// The common end of an identification that command 414 followed.
uint8_t pident_end(NcObjRecord* o, const NcSetupKind* k) {
  // Clears the setup state in both the axis data and the section, so that cmd_ax_setup accepts a
  // new setup. `k` may be null if the stored kind isn't in the table.
  NcAxisData* d = axis_data(o);
  uint8_t* section = setup_section(o);
  if (k != nullptr && k->result != 0) moviq::put_u16le(section + k->result, 0);
  section[ncSETUP_CMD_ACTIVE] = 0;
  section[ncSETUP_SAVED] = 0;
  moviq::put_u16le(section + ncSETUP_KIND, 0);
  d->setup_kind = 0;
  d->setup_result = 0;
  d->setup_argument = 0;
  d->pident_traced = -1;
  d->pident_state = 0;
  // The section was fetched above, before this pointer is dropped; cmd_ax_setup_save falls back to
  // the axis bytes while it is null.
  d->setup_section = nullptr;
  d->setup_flags = static_cast<uint8_t>(d->setup_flags & ~kSetupFlagOverride);
  d->setup_running = 0;
  return kEnded;
}

}  // namespace

// Step 0 checks the request, 1 posts the idle message if the mode asks for it, 2 waits for the
// idle task, 3 evaluates its result, 4 completes the parameter list and 5 sends it. The list lives
// in the channel area and is carried from step to step.
uint8_t cmd_ax_setup(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  NcAxisData* d = axis_data(o);
  uint8_t* section = setup_section(o);
  NcModChannelArea& ch = chan(m, o);
  const NcSetupKind* k = setup_kind(c.argument);
  switch (c.step) {
    case 0:
      if (k == nullptr) return kEnded;
      // One setup or save at a time per axis. The section is made to show the active one; a
      // request for another kind is marked failed, while a repeat of the same kind gets the stored
      // result again.
      if (d->setup_running != 0 || d->setup_save != 0) {
        write_err_rec_cmd(m, o, ncERR_SETUP_ACTIVE, 0);
        section[ncSETUP_CMD_ACTIVE] = static_cast<uint8_t>(d->setup_running | d->setup_save);
        moviq::put_u16le(section + ncSETUP_KIND, d->setup_kind);
        if (d->setup_kind != c.argument) {
          setup_kind_failed(section, *k);
        } else if (k->result != 0) {
          moviq::put_u16le(section + k->result, d->setup_result);
        }
        return kEnded;
      }
      // Kinds with a mode field need a mode other than 0 before they may start.
      if (k->mode != 0 && moviq::get_u16le(section + k->mode) == 0) {
        write_err_rec_cmd(m, o, ncERR_SETUP_MODE_ZERO, 0);
        d->setup_kind = 0;
        d->setup_result = 0;
        setup_section_idle(section);
        setup_kind_failed(section, *k);
        return kEnded;
      }
      // Emptied before the idle message, which passes on the list's address; step 4 appends to
      // what the list holds by then.
      ch.init_list = {};
      ch.init_list.result = 1;
      c.step = 1;
      return kContinue;
    case 1: {
      if (c.mode != ncCMD_MODE_IDLE_FIRST) {
        c.step = 4;
        return kContinue;
      }
      // The setup module's initial parameters are read by the idle task,
      // which sets the step to 3 when done.
      c.step = 2;
      // The step is already 2 when the message goes out. Set afterwards, it could overwrite the 3
      // of the idle task, and the command would wait in step 2 for good.
      const NcIdleMsg msg{ncIDLE_SETUP_INIT_PAR, moviq::address_word(o),
                          moviq::address_word(section), moviq::address_word(&ch.init_list)};
      const uint16_t posted = nc_idle_msg_post(m->nc_list, msg);
      if (posted != 0) {
        // A failed post is stored like an error of the idle task, so that step 3 handles both in
        // one place.
        o->idle_error = {0, ncERR_IDLE_POST, posted};
        c.step = 3;
      }
      return kContinue;
    }
    case 2:
      return kContinue;
    case 3:
      if (o->idle_error.error != 0) {
        write_err_rec(o, &o->idle_error);
        // Cleared after being entered, or the next setup would find the old error in step 3.
        o->idle_error = {};
        setup_section_idle(section);
        if (k != nullptr) setup_kind_failed(section, *k);
        return kEnded;
      }
      c.step = 4;
      return kContinue;
    case 4:
      if (k == nullptr) return kEnded;
      append_setup_list(o, ch.init_list, c.argument);
      if (c.argument == kKindController && section[ncSETUP_CTRL_OPTION] == 1) {
        // Marks the override as not yet copied; step 5 turns this into the flag once the list has
        // succeeded.
        d->override_copy = -1;
      }
      d->drive_cycles = m->drive_cycles;
      d->setup_kind = c.argument;
      c.step = 5;
      return kContinue;
    case 5: {
      if (par_init_execute(m, o, &ch.init_list, 3) != kEnded) return kContinue;
      if (ch.init_list.result == 1) {
        d->setup_running = 1;
        // The first poll of the identification state is put off by the module's number of drive
        // cycles.
        d->poll_countdown = d->drive_cycles;
        // Kept so that a repeated command can be given the same result in step 0.
        if (k != nullptr && k->result != 0) d->setup_result = moviq::get_u16le(section + k->result);
        if (c.argument == kKindController && d->override_copy == -1) {
          d->setup_flags = static_cast<uint8_t>(d->setup_flags | kSetupFlagOverride);
        }
        section[ncSETUP_SAVED] = 1;
      } else if (in_mask(ch.setup_start_pending, o)) {
        d->setup_kind = 0;
        d->setup_result = 0;
        setup_section_idle(section);
        if (k != nullptr) setup_kind_failed(section, *k);
      } else {
        d->setup_running = 1;
      }
      clear_bit(ch.setup_start_pending, o);
      return kEnded;
    }
    default:
      clear_bit(ch.setup_start_pending, o);
      return kEnded;
  }
}

uint8_t cmd_read_pident_state(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& c = o->cmd;
  NcAxisData* d = axis_data(o);
  uint8_t* section = setup_section(o);
  const NcSetupKind* k = setup_kind(d->setup_kind);
  NcInitList& list = chan(m, o).init_list;
  const NcCycParRequest& r = request(m, o);
  // Steps 0/1 read the state bits, 2/3 the quality, 4 reads the results back.
  if (c.step <= 3) {
    uint8_t sub_step = c.step % 2;
    const uint16_t par_id = c.step < 2 ? kPidentState : kPidentQuality;
    const Outcome outcome = read_step(m, o, sub_step, par_id);
    // The bit of value 2 tells the two reads apart and is kept: sending the quality read takes the
    // step from 2 to 3.
    c.step = static_cast<uint8_t>((c.step & 2) + sub_step);
    if (outcome == Outcome::kBusy) return kContinue;
    if (outcome == Outcome::kFailed) {
      // The setup stays marked as running, since a failed read says nothing about the
      // identification itself.
      enter_error(m, o);
      return kEnded;
    }
    if (par_id == kPidentState) {
      d->pident_state = moviq::get_u32le(r.answer);
      if (static_cast<int32_t>(d->pident_state) != d->pident_traced) {
        d->pident_traced = static_cast<int32_t>(d->pident_state);
      }
      if ((d->pident_state & kPidentRunning) != 0) {
        // Not finished yet: the countdown is reloaded and the command ends, so the channel is free
        // until the next poll.
        d->poll_countdown = d->drive_cycles;
        return kEnded;
      }
      if ((d->pident_state & (kPidentFailed | kPidentCancelled)) == 0) {
        c.step = 2;
        return kContinue;
      }
    } else {
      float quality = 0.0f;
      std::memcpy(&quality, r.answer, sizeof quality);
      // A quality of 0 is turned into the failed state, so that the last step sets the error byte
      // just as for a failure reported by the drive.
      if (quality == 0.0f) {
        d->pident_state = kPidentFailed;
      } else {
        list = {};
        // Prepared once here, because step 4 may be called many times while the list is being
        // read. Kinds without results to read back leave it empty.
        list.result = 1;
        if (d->setup_kind == kKindController) init_setup_regler_read_parameter(o, &list);
        if (d->setup_kind == kKindPhasing) init_setup_motor_phasing_read_parameter(o, &list);
        if (d->setup_kind == kKindBasisMove) init_setup_bewegung_read_parameter(o, &list);
      }
    }
    c.step = 4;
    return kContinue;  // the answer was this call's step
  }
  if (k == nullptr) return pident_end(o, k);
  // The failed bit is tested first and wins over a cancel. A state of exactly kPidentCancelled
  // sets neither the done nor the error byte.
  if ((d->pident_state & kPidentFailed) != 0) {
    section[k->error] = 1;
  } else if (d->pident_state != kPidentCancelled) {
    if (d->setup_kind == kKindDrive) {
      section[k->done] = 1;
    } else if (d->setup_kind == kKindBasisMove || d->setup_kind == kKindController ||
               d->setup_kind == kKindPhasing) {
      // The step stays at 4 until the list has been read; only then do its results decide between
      // done and error.
      if (par_read_execute(m, o, &list, 3) != kEnded) return kContinue;
      section[list.result == 1 ? k->done : k->error] = 1;
    } else {
      // The motor and ripple identifications: done, no result value.
      section[k->done] = 1;
      if (k->result32 != 0) moviq::put_u32le(section + k->result32, 0);
    }
  }
  return pident_end(o, k);
}

uint8_t cmd_ax_setup_save(NcModRecord* m, NcObjRecord* o) {
  NcAxisData* d = axis_data(o);
  uint8_t* section = d->setup_section != nullptr ? d->setup_section : axis_bytes(o);
  // Nothing is written to the drive here: the command leaves a request with the module object and
  // ends at once.
  if (d->setup_running == 0 && d->setup_save == 0) {
    // The channel's module object carries the save out.
    NcObjRecord* mod = m->first_object;
    // The count limits the walk as well as the null pointer, so a list linked into a ring can't
    // hold up the caller.
    for (uint32_t i = 0; mod != nullptr && i < ncMOD_OBJECTS; ++i, mod = mod->next) {
      if (mod->type == ncMODULE && mod->channel == o->channel && mod->user != nullptr) {
        auto* user = static_cast<NcModuleObj*>(mod->user);
        // Added by OR so that other requests waiting in the same word are kept.
        user->request = static_cast<uint16_t>(user->request | ncMODOBJ_REQ_SETUP_SAVE);
        break;
      }
    }
    // From here on cmd_ax_setup and a further save are refused with ncERR_SETUP_ACTIVE.
    d->setup_save = 1;
    // The kind of the setup to save: the running one, else, once it has
    // ended and the section shows none, the kind the save names.
    const uint16_t shown = moviq::get_u16le(section + ncSETUP_KIND);
    d->setup_kind = shown != 0 ? shown : o->cmd.argument;
    d->setup_argument = o->cmd.argument;
    return kEnded;
  }
  write_err_rec_cmd(m, o, ncERR_SETUP_ACTIVE, 0);
  section[ncSETUP_CMD_ACTIVE] = static_cast<uint8_t>(d->setup_running | d->setup_save);
  section[ncSETUP_SAVED] = 1;
  moviq::put_u16le(section + ncSETUP_KIND, d->setup_kind);
  return kEnded;
}

uint8_t hprio_cmd_move_stop(NcModRecord* m, NcObjRecord* o) {
  // Works on its own record, so a stop can run while an ordinary command is in the middle of its
  // steps. Both share the channel's request buffer, which request_step guards.
  NcCmdRecord& h = o->hprio;
  const NcWriteSpec* write = stop_write(o, axis_data(o)->stop_variant);
  // Nothing to send for this object type: the stop counts as carried out at once.
  if (write == nullptr) return stop_end(m, o);
  switch (write_step(m, o, h.step, *write, h.argument)) {
    case Outcome::kBusy:
      return kContinue;
    case Outcome::kFailed:
      enter_error(m, o);
      // Even a failed stop goes through stop_end, so that the request bits are cleared and the
      // axis can take new commands.
      restore_move_subject(o);
      return stop_end(m, o);
    case Outcome::kDone:
      return stop_end(m, o);
  }
  return kEnded;
}

uint8_t hprio_cmd_set_t_nw_ctrl(NcModRecord* m, NcObjRecord* o) {
  NcCmdRecord& h = o->hprio;
  switch (write_step(m, o, h.step, ncLIVE_SIGN, h.argument)) {
    case Outcome::kBusy:
      return kContinue;
    case Outcome::kFailed:
      enter_error(m, o);
      return kEnded;
    case Outcome::kDone:
      // Cleared only on success; after an error the request remains set.
      m->nw_ctrl_request = 0;
      return kEnded;
  }
  return kEnded;
}

// Carries out one step of the object's ordinary command and never waits inside. The caller repeats
// the call while it gets kContinue; the record keeps step and mode in between.
uint8_t command_execute(NcModRecord* m, NcObjRecord* o) {
  if (!runnable(m, o)) return kEnded;
  const uint16_t command = o->cmd.command;
  // Relies on the group initialisations having consecutive command numbers from ncCMD_INIT_LIMITS
  // to ncCMD_INIT_HOMING.
  if (command >= ncCMD_INIT_LIMITS && command <= ncCMD_INIT_HOMING) return cmd_init(m, o, 0);
  switch (command) {
    case ncCMD_SIMULATION_INIT:
      return cmd_simulation_init(m, o);
    case ncCMD_SIMULATION:
    case ncCMD_CONTROLLER:
    case ncCMD_DIG_IN_FORCE:
    case ncCMD_OVERRIDE:
    case ncCMD_STOP_AFTER_TRIGGER:
    case ncCMD_COMMAND_ERROR:
    case ncCMD_CTRL_SETUP:
      return cmd_write(m, o);
    case ncCMD_READ_ERROR:
      return cmd_read(m, o);
    case ncCMD_HOMING:
    case ncCMD_BASIS_MOVE:
      return cmd_move(m, o);
    case ncCMD_SERVICE:
    case ncCMD_SERVICE_TEXT:
      return cmd_service(m, o);
    case ncCMD_GLOBAL_INIT:
      return cmd_global_init(m, o);
    case ncCMD_HOMING_STATUS:
      return cmd_read_homing_status(m, o);
    case ncCMD_ACTION_ERROR:
      return cmd_action_error(m, o);
    case ncCMD_PAR_SEQU_INIT:
      return cmd_par_sequ_init(m, o);
    case ncCMD_PAR_LIST_INIT:
      return cmd_par_list_init(m, o);
    case ncCMD_GLOBAL_SAVE:
      return cmd_global_save(m, o);
    case ncCMD_PAR_LIST_READ:
      return cmd_par_list_read(m, o);
    case ncCMD_CONTR_INIT_SW_ON:
      return cmd_contr_init_sw_on(m, o);
    case ncCMD_AX_SETUP:
      return cmd_ax_setup(m, o);
    case ncCMD_AX_SETUP_SAVE:
      return cmd_ax_setup_save(m, o);
    case ncCMD_PIDENT_STATE:
      return cmd_read_pident_state(m, o);
    case ncCMD_NW_COUPLING:
      return cmd_vtr_par_nw_coupl(m, o);
    case ncCMD_BROADCAST_DP:
      return cmd_vtr_par_brc_dp(m, o);
    default:
      // An unknown command ends at once and without an error entry, so it can't block the object.
      return kEnded;
  }
}

// The counterpart for o->hprio, with its own step byte; it accepts the stop commands and the live
// sign, and ends anything else at once.
uint8_t hprio_command_execute(NcModRecord* m, NcObjRecord* o) {
  if (!runnable(m, o)) return kEnded;
  switch (o->hprio.command) {
    case ncCMD_STOP:
    case ncCMD_HALT:
    case ncCMD_SETUP_STOP:
      return hprio_cmd_move_stop(m, o);
    case ncCMD_NW_LIVE_SIGN:
      return hprio_cmd_set_t_nw_ctrl(m, o);
    default:
      return kEnded;
  }
}

}  // namespace man
