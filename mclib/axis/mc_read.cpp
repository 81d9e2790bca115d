// The read blocks of one axis (see mc_read.h), but MC_ReadAxisError.
#include "mc_read.h"

#include <cstring>
#include <iterator>

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_read_frame.h"

namespace mc {

namespace {

// Decides which requests an object may serve: the torque block, the boolean parameters and
// parameter 1016 are refused for an object of another type.
bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

// A ParID of 0 stands for a role the object does not have; an object without a table has none of
// them.
uint16_t role_par_id(const McObj* obj, uint8_t role) {
  return obj->par_id_table != nullptr ? obj->par_id_table[role] : 0;
}

// ---- position and velocity ----

enum : uint8_t { kValueReading = 1 };

// Busy and Valid are set anew in each reading call, because ReadValueStruct clears them before the
// step runs.
McStep value_step(ReadFrame& f, ReadValueRecord* r, uint16_t fb) {
  if (*f.state != kValueReading) return read_fail(f, mcERR_INVALID_INPUT);
  if (!read_working(f)) return McStep::kNext;
  const McObj* obj = mc_obj_of(r->LatchedAxis);
  if (obj == nullptr) return read_fail(f, mcERR_AXIS_INVALID);
  r->Busy = 1;
  r->Valid = 1;
  if (fb == mcFB_READ_POSITION) {
    r->Position = obj->modulo.act_user_pos;
    // A pending position is still put out, but with Valid at 0, so the caller can tell it from a
    // settled one.
    if (obj->position_pending != 0) r->Valid = 0;
  } else {
    r->Velocity = obj->act_vel;
  }
  return McStep::kWait;
}

// ---- the cyclic channel of the torque and digital I/O reads ----

// The fields of a block that reads one ParID through a cyclic channel.
struct ChannelFields {
  uint16_t* image_offset;
  uint8_t* slot_info;
  uint8_t* cyclic_token;
  uint8_t* par_list_token;
};

// One call of the channel set-up (states 6..8); `reading` is the state
// the block reads in once the channel carries the value.
McStep channel_setup(ReadFrame& f, const ChannelFields& c, uint16_t par_id, uint8_t size,
                     uint8_t reading) {
  // Enable goes to the set-up, which gives its entries back when it falls;
  // a list it has sent is followed to its answer first.
  if (f.axis != *f.latched) return read_fail(f, mcERR_AXIS_CHANGED);
  // The set-up works on a copy of the block's fields. Whatever it changes is copied back before
  // the answer is looked at, so the next call resumes with the right step and tokens.
  CyclicChannelRequest q{};
  // The check above has just shown that the Axis input is still the latched axis, so one value
  // serves both fields.
  q.axis_input = *f.latched;
  q.axis = *f.latched;
  q.ErrorID = *f.internal;
  q.step = *f.state;
  q.entries[0].par_id = par_id;
  q.entries[0].size = size;
  // Offset and record go in as pointers into the block instance, so the set-up's results outlive
  // this request and are there for the later reading calls.
  q.entries[0].image_offset = c.image_offset;
  q.entries[0].record = c.slot_info;
  q.cycl_token = *c.cyclic_token;
  q.par_list_token = *c.par_list_token;
  q.enable = f.enable;
  q.latched_command = 1;  // no Execute to restart on
  q.busy = *f.busy;
  q.error = *f.error_flag;
  const uint16_t answer = CyclicReadInit(&q, f.fb);
  *f.internal = q.ErrorID;
  *f.error_flag = q.error;
  *f.busy = q.busy;
  *f.state = q.step;
  *c.cyclic_token = q.cycl_token;
  *c.par_list_token = q.par_list_token;
  // The answer is judged after the copy back, so the states set here replace the step the set-up
  // left.
  switch (answer) {
    case mcCYC_READY:
      *f.state = reading;
      f.event = McTraceFbExecuted;
      return McStep::kNext;
    case mcCYC_ERROR:
      return read_fail(f, q.ErrorID);
    case mcCYC_RELEASED:
      *f.state = mcFB_IDLE;
      return McStep::kNext;
    case mcCYC_REFUSED:
      // The set-up gave back its entries and locks; the block ends with the
      // list's error rather than trying the same refused list for ever.
      return read_fail(f, mcERR_PAR_LIST_TRANSFER);
    // Any other answer means the set-up is still under way; its step is already stored in State.
    default:
      return McStep::kWait;
  }
}

// The error state gives back the locks a set-up may still hold.
void release_channel_locks(MOVIQAXIS_typ* latched, const ChannelFields& c) {
  McObj* obj = mc_obj_of(latched);
  // Without an axis object there is nothing to unlock through, and the tokens keep their values.
  if (obj == nullptr) return;
  // A token of 0 means that lock is not held. The two are tested separately because one can be
  // held without the other, and both are zeroed afterwards so that a second pass unlocks nothing
  // twice.
  if (*c.par_list_token != 0) unlockMcObjParArray(obj, *c.par_list_token);
  if (*c.cyclic_token != 0) unlockCyclData(obj->mc_mod, *c.cyclic_token);
  *c.par_list_token = 0;
  *c.cyclic_token = 0;
}

// Both ends of the range belong to the set-up. The reading states of the channel blocks must stay
// outside it, or they would be taken for set-up steps.
bool in_setup(uint8_t state) {
  return state >= mcCYC_STEP_READ_CONFIGURE && state <= mcCYC_STEP_READ_WAIT_TELEGRAM;
}

// The value at `offset` of the channel's read image, or false when it does
// not lie inside the image.
bool image_value(const MOVIQAXIS_typ* axis, uint16_t offset, void* out, uint32_t size) {
  const McObj* obj = mc_obj_of(axis);
  // The sum is formed in 32 bits, so a large offset cannot wrap: 65535 + 4 gives 65539 and is
  // refused. A value that ends exactly at the end of the image is accepted.
  if (obj == nullptr || obj->mc_mod == nullptr || offset + size > mcREAD_IMAGE_SIZE) return false;
  // Copied bytewise because the offset need not be aligned for the type of the value.
  std::memcpy(out, &obj->mc_mod->read_image[offset], size);
  return true;
}

// Read by the channel blocks once the set-up has answered ready; channel_setup receives the value
// as its `reading` argument.
enum : uint8_t { kTorqueReading = 10, kDioReading = 200 };

// ---- numeric parameters ----

enum : uint8_t {
  // Numbers held in the axis object stay in state 3. Number 1015 goes from 3 to 1, where the drive
  // read is issued, to 2, where its answer is awaited, and to 4, where the answer is shown.
  kParStartRead = 1,
  kParWaitDrive = 2,
  kParReading = 3,
  kParDriveShown = 4,
};

// Reinterprets the bit pattern and does not convert the number: 0x3F800000 gives 1.0, not
// 1065353216.0. The copy avoids the undefined behaviour of a pointer cast.
float f32_of_bits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The value of a parameter number the axis object or structure holds: 0
// with the value, else the ErrorID; `drive_read` is set for 1015.
uint16_t parameter_value(const MOVIQAXIS_typ* a, const McObj* o, int16_t number, float* value,
                         bool* drive_read) {
  // Tells whether the axis offers the parameter at all; the ParID itself is not used here.
  auto role = [o](uint8_t r) { return role_par_id(o, r) != 0; };
  auto copy = [value](float v) {
    *value = v;
    return uint16_t{0};
  };
  // The value comes from the axis object even here; the role only decides between the value and
  // mcERR_PARAMETER_NUMBER.
  auto from_role = [&](uint8_t r, float v) { return role(r) ? copy(v) : uint16_t{mcERR_PARAMETER_NUMBER}; };
  switch (number) {
    case 1: return copy(o->cmd_pos);
    case 2: return from_role(mcROLE_SW_END_POS, o->sw_limit_pos);
    case 3: return from_role(mcROLE_SW_END_NEG, o->sw_limit_neg);
    case 7: return from_role(mcROLE_LAG_LIMIT, o->max_pos_lag);
    case 8: return copy(o->max_vel_sys);
    case 9: return from_role(mcROLE_SPEED_POS, o->max_vel_appl);
    case 10: return copy(o->act_vel);
    // The override counts in ten-thousandths: a cmd_vel of 200 with an override of 5000 gives 100,
    // and 10000 leaves the speed unchanged.
    case 11: return copy(o->cmd_vel * o->velocity_override / 10000.0f);
    case 12: return copy(o->max_acc_sys);
    case 13: return from_role(mcROLE_ACC_POS, o->max_acc_appl);
    case 14: return copy(o->max_dec_sys);
    case 15: return from_role(mcROLE_DEC_POS, o->max_dec_appl);
    case 16: return from_role(mcROLE_JOLT_TIME, o->max_jerk);
    // Gives the override in its raw scale, so half speed reads as 5000 here, while number 11 has
    // it already worked in.
    case mcPAR_OVERRIDE: return from_role(mcROLE_OVERRIDE, o->velocity_override);
    case 1001: case 1002: case 1003: case 1004: case 1005: case 1006: {
      // Roles 14, 15, 16, 18, 17, 19: the axis structure's order of the
      // basis-move parameters.
      static constexpr uint8_t kRoles[6] = {14, 15, 16, 18, 17, 19};
      // The case labels keep the index within 0..5. Number 1004 gives index 3, hence role 18 and
      // basis_move[3]; number 1005 gives role 17, as the roles are not in rising order.
      const auto i = static_cast<uint32_t>(number - mcPAR_BASIS_FIRST);
      return from_role(kRoles[i], o->basis_move[i]);
    }
    case 1007: return copy(static_cast<float>(o->units_factor));
    case 1008: return copy(static_cast<float>(o->period));
    case mcPAR_TOLERANCE: return from_role(mcROLE_TOLERANCE, o->tolerance);
    case mcPAR_INTERPOLATION_ZK: return copy(o->param_byte2);
    case mcPAR_INTERPOLATION: return copy(o->param_byte1);
    case mcPAR_MOVEMENT_MODE: return copy(o->limit_subst_mode);
    case mcPAR_STOP_CONFIG: return copy(o->stop_config);
    case mcPAR_IGNORE_SW_ENDS: return copy(o->sw_ends_ignored);
    case mcPAR_TORQUE_LIMIT_ACC:
      // The 0 returned below comes without a value, so the caller must look at drive_read before
      // it uses either.
      if (!role(mcROLE_TORQUE_LIMIT_ACC)) return mcERR_PARAMETER_NUMBER;
      *drive_read = true;
      return 0;
    case 1016:
      if (!real_axis(a)) return mcERR_PARAMETER_NUMBER;
      // param_zero holds the bits of a float in an integer field, so a plain cast would give a
      // wrong number.
      return copy(f32_of_bits(o->param_zero));
    case 1017:
    case 1018: {
      constexpr uint16_t kNetCan = 0;
      if (a->network_type == kNetCan) return mcERR_PARAMETER_NUMBER;
      *value = static_cast<float>(number == 1017 ? o->mod_cycle_us : o->mod_cycle_total_us);
      // The value has been written in both cases; mcREAD_NOT_VALID lets the caller show it without
      // setting Valid.
      return a->net_initialised == 1 ? 0 : mcREAD_NOT_VALID;
    }
    default:
      // 4..6 are boolean parameters; 1019 and 1020 name an auxiliary record
      // of the NC object that this system does not keep.
      return mcERR_PARAMETER_NUMBER;
  }
}

// State 1: the drive read of 1015 is issued once the axis and its list lock
// allow it. It is followed to its answer even when Enable has fallen, so
// that the list lock taken for it is always given back.
McStep parameter_start_read(ReadFrame& f, MC_ReadParameter_typ* p) {
  MOVIQAXIS_typ* a = p->LatchedAxis;
  McObj* obj = mc_obj_of(a);
  if (obj == nullptr) return read_fail(f, mcERR_AXIS_INVALID);
  if (p->Enable == 0) {
    p->InternalErrorID = 0;
    p->ErrorFlag = 0;
    p->State = mcFB_IDLE;
  }
  p->Busy = 1;
  // None of these conditions is an error. The step waits and tests them again on a later call.
  const bool ready = obj->startup_done != 0 && a->drive_ready != 0 && par_list_free(obj);
  // The lock is tried only when everything else is ready, so a waiting block does not hold the
  // list against others.
  if (!ready || lockMcObjParArray(obj, &p->ParListToken) == 0) return McStep::kWait;
  // The request record and read_area belong to the axis and not to this block, so they are filled
  // only after the lock is taken.
  a->request.data = obj->read_area;
  a->request.par_id = role_par_id(obj, mcROLE_TORQUE_LIMIT_ACC);
  // The answer is recognised by the status, so a value left from an earlier read of the same ParID
  // would pass for the new answer if it were not cleared.
  a->request.status = 0;
  // A nonzero result means the request was not taken up. The lock goes back at once and the state
  // does not advance to the wait.
  if (McNcaction(a, mcSUBJECT_READ_PARID, mcACTION_READ_PARID, mcFB_READ_PARAMETER) != 0) {
    unlockMcObjParArray(obj, p->ParListToken);
    p->ParListToken = 0;
    return McStep::kWait;
  }
  p->State = kParWaitDrive;
  return McStep::kWait;
}

McStep parameter_wait_drive(ReadFrame& f, MC_ReadParameter_typ* p) {
  MOVIQAXIS_typ* a = p->LatchedAxis;
  McObj* obj = mc_obj_of(a);
  if (obj == nullptr) return read_fail(f, mcERR_AXIS_INVALID);
  p->Busy = 1;
  constexpr uint16_t kReadFailed = 0xFFFF;
  // The drive read is complete when the status shows the requested ParID. A ParID of 0 is excluded
  // because it would match the cleared status at once.
  if (a->request.status == a->request.par_id && a->request.par_id != 0) {
    // The lock is given back before Enable is looked at, so both ways out of this branch leave it
    // free.
    unlockMcObjParArray(obj, p->ParListToken);
    p->ParListToken = 0;
    // An answer that arrives after Enable has fallen is dropped and the block goes idle without
    // showing it.
    if (p->Enable == 0) {
      p->Busy = 0;
      p->State = mcFB_IDLE;
      return McStep::kNext;
    }
    p->State = kParDriveShown;
    return McStep::kNext;
  }
  if (a->request.status == kReadFailed) {
    unlockMcObjParArray(obj, p->ParListToken);
    p->ParListToken = 0;
    // With Enable gone, a failed read ends quietly in idle; only a block still enabled reports the
    // error.
    if (p->Enable == 0) {
      p->Busy = 0;
      p->State = mcFB_IDLE;
      return McStep::kNext;
    }
    return read_fail(f, mcERR_DRIVE_ERRORSTOP);
  }
  return McStep::kWait;
}

McStep parameter_step(ReadFrame& f, MC_ReadParameter_typ* p) {
  // The two drive-read states are served ahead of read_working, so its test cannot end the block
  // while a request is out and the list lock is held.
  switch (p->State) {
    case kParStartRead:
      return parameter_start_read(f, p);
    case kParWaitDrive:
      return parameter_wait_drive(f, p);
    default:
      break;
  }
  if (!read_working(f)) return McStep::kNext;
  const McObj* obj = mc_obj_of(p->LatchedAxis);
  if (obj == nullptr) return read_fail(f, mcERR_AXIS_INVALID);
  if (p->State == kParDriveShown) {
    // ParameterNumber is not latched. When the application changes it while the drive's value is
    // shown, the block returns to idle and does not present the old value under the new number.
    if (p->ParameterNumber != mcPAR_TORQUE_LIMIT_ACC) {
      p->State = mcFB_IDLE;
      return McStep::kNext;
    }
    p->Busy = 1;
    p->Valid = 1;
    // The drive's answer is taken as the bytes of a float, without conversion or scaling.
    std::memcpy(&p->Value, obj->read_area, sizeof p->Value);
    return McStep::kWait;
  }
  if (p->State != kParReading) return read_fail(f, mcERR_INVALID_INPUT);
  float value = 0.0f;
  bool drive_read = false;
  // The number is looked up again in each reading call, so a changed number or value shows at the
  // next call.
  const uint16_t e = parameter_value(p->LatchedAxis, obj, p->ParameterNumber, &value, &drive_read);
  p->Busy = 1;
  // Tested before the result code, because 1015 returns 0 without having set a value.
  if (drive_read) {
    p->State = kParStartRead;
    return McStep::kNext;
  }
  // The value is shown, but Valid stays 0 and no error is raised; the block stays in its state and
  // looks again.
  if (e == mcREAD_NOT_VALID) {
    p->Value = value;
    return McStep::kWait;
  }
  if (e != 0) return read_fail(f, e);
  p->Value = value;
  p->Valid = 1;
  return McStep::kWait;
}

// ---- status ----

void clear_status_flags(MC_ReadStatus_typ* p) {
  // All eight are cleared ahead of each evaluation, so that at most one state flag is set
  // afterwards.
  p->ErrorStop = p->Disabled = p->Stopping = p->StandStill = 0;
  p->DiscreteMotion = p->ContinuousMotion = p->SynchronizedMotion = p->Homing = 0;
}

}  // namespace

// Number 0 is refused in every case and no number above 10 passes. read_digital relies on this
// when it shifts by the number minus 1. As an example, slot 3 with number 9 on a kind under the
// default is valid as an output but not as an input.
bool io_reference_valid(uint8_t hw_kind, McIORef ref, bool output) {
  const uint8_t n = ref.IONumber;
  switch (hw_kind) {
    case 5: case 6: case 9:
      return ref.IOSlot == 1 && (output ? n >= 1 && n <= 8 : n >= 7 && n <= 8);
    case 12:
      return ref.IOSlot == 1 && n >= 1 && n <= 10;
    default:
      return ref.IOSlot >= 2 && ref.IOSlot <= 4 && n >= 1 && n <= (output ? 10 : 8);
  }
}

void ReadValueStruct(ReadValueRecord* r, uint16_t fb) {
  ReadFrame f = read_frame(fb, r);
  // A quiet call returns before the outputs are cleared, so they keep what they showed.
  if (read_quiet(f)) return;
  read_net_check(f);
  // Outputs are cleared first and set again only by a successful step, so a failing call shows no
  // stale value.
  r->Valid = 0;
  r->Busy = 0;
  r->Position = 0.0f;
  r->Velocity = 0.0f;
  // No admission check of its own is given, and the block starts in the one state value_step
  // accepts.
  const ReadOps ops{nullptr, true, kValueReading};
  read_run(f, ops, [&](ReadFrame& g) { return value_step(g, r, fb); });
  read_end(f);
}

}  // namespace mc

using namespace mc;

namespace {

// The two instance types differ in the name of their value field, so member pointers pick it on
// both sides. The instance is copied into the record, worked on there and copied back, except for
// the inputs Axis and Enable.
template <class Instance>
void read_value_block(Instance* p, uint16_t fb, float Instance::*value, float ReadValueRecord::*field) {
  ReadValueRecord r{};
  r.Axis = p->Axis;
  r.ErrorID = p->ErrorID;
  // The present output goes in as well: ReadValueStruct may return early, and the copy back would
  // otherwise overwrite the output with 0.
  r.*field = p->*value;
  r.LatchedAxis = p->LatchedAxis;
  r.State = p->State;
  r.InternalErrorID = p->InternalErrorID;
  r.Enable = p->Enable;
  r.Valid = p->Valid;
  r.Busy = p->Busy;
  r.Error = p->Error;
  r.ErrorFlag = p->ErrorFlag;
  ReadValueStruct(&r, fb);
  p->ErrorID = r.ErrorID;
  p->*value = r.*field;
  p->LatchedAxis = r.LatchedAxis;
  p->State = r.State;
  p->InternalErrorID = r.InternalErrorID;
  p->Valid = r.Valid;
  p->Busy = r.Busy;
  p->Error = r.Error;
  p->ErrorFlag = r.ErrorFlag;
}

}  // namespace

extern "C" void MC_ReadActualPosition(MC_ReadActualPosition_typ* p) {
  if (p == nullptr) return;
  read_value_block(p, mcFB_READ_POSITION, &MC_ReadActualPosition_typ::Position,
                   &ReadValueRecord::Position);
}

extern "C" void MC_ReadActualVelocity(MC_ReadActualVelocity_typ* p) {
  if (p == nullptr) return;
  read_value_block(p, mcFB_READ_VELOCITY, &MC_ReadActualVelocity_typ::Velocity,
                   &ReadValueRecord::Velocity);
}

extern "C" void MC_ReadActualTorque(MC_ReadActualTorque_typ* p) {
  if (p == nullptr) return;
  ReadFrame f = read_frame(mcFB_READ_TORQUE, p);
  if (read_quiet(f)) return;
  p->Torque = 0.0f;
  read_net_check(f);
  p->Valid = 0;
  p->Busy = 0;
  const ChannelFields c{&p->ImageOffset, &p->SlotInfo, &p->CyclicToken, &p->ParListToken};
  // Runs on the latched axis and lets only an ncAXIS object start a channel set-up.
  const ReadOps ops{[](ReadFrame& g) -> uint16_t {
                      return real_axis(*g.latched) ? 0 : uint16_t{mcERR_AXIS_TYPE};
                    },
                    true, mcCYC_STEP_READ_CONFIGURE};
  read_run(f, ops, [&](ReadFrame& g) {
    // The set-up comes before read_working because it must see a fallen Enable itself in order to
    // give back its channel entries.
    if (in_setup(p->State)) {
      const McObj* obj = mc_obj_of(p->LatchedAxis);
      if (obj == nullptr) return read_fail(g, mcERR_AXIS_INVALID);
      // The size of 4 bytes must match the float copied out of the image below.
      return channel_setup(g, c, role_par_id(obj, mcROLE_MOTOR_TORQUE), 4, kTorqueReading);
    }
    if (p->State != kTorqueReading) return read_fail(g, mcERR_INVALID_INPUT);
    if (!read_working(g)) return McStep::kNext;
    float torque = 0.0f;
    // ImageOffset was filled by the set-up; the bounds check turns an offset outside the image
    // into an error.
    if (!image_value(p->LatchedAxis, p->ImageOffset, &torque, sizeof torque)) {
      return read_fail(g, mcERR_INVALID_INPUT);
    }
    p->Torque = torque;
    p->Valid = 1;
    p->Busy = 1;
    return McStep::kWait;
  }, [&] { release_channel_locks(p->LatchedAxis, c); });
  read_end(f);
}

namespace {

// The direction is a template parameter because ReadOps takes a plain function, which cannot carry
// a captured flag. Input and output blocks share one struct, so a single cast serves both.
template <bool Output>
uint16_t admit_io(ReadFrame& f) {
  auto* p = static_cast<MC_ReadDigitalInput_typ*>(f.instance);
  if (!io_reference_valid(static_cast<uint8_t>((*f.latched)->hw_kind), p->IO, Output)) {
    return mcERR_INVALID_INPUT;
  }
  // Slot and number are kept for the whole run; a later change of the IO input does not affect a
  // channel that is already set up.
  p->LatchedSlot = p->IO.IOSlot;
  p->LatchedNumber = p->IO.IONumber;
  return 0;
}

void read_digital(MC_ReadDigitalInput_typ* p, uint16_t fb) {
  const bool output = fb == mcFB_READ_DIGITAL_OUTPUT;
  ReadFrame f = read_frame(fb, p);
  if (read_quiet(f)) return;
  read_net_check(f);
  p->Value = 0;
  p->Valid = 0;
  p->Busy = 0;
  p->Error = 0;
  p->ErrorID = 0;
  // An error held from the last run is dropped once the block is idle, since the end of this
  // function copies it to the outputs.
  if (p->State == mcFB_IDLE) {
    p->InternalErrorID = 0;
    p->ErrorFlag = 0;
  }
  const ChannelFields c{&p->ImageOffset, &p->SlotInfo, &p->CyclicToken, &p->ParListToken};
  // The reference is checked and latched before the start-up check.
  const ReadOps ops{output ? &admit_io<true> : &admit_io<false>, true, mcCYC_STEP_READ_CONFIGURE};
  // admit_io gets only the frame and finds the block through this pointer, so it must be set
  // before read_run.
  f.instance = p;
  read_run(f, ops, [&](ReadFrame& g) {
    if (in_setup(p->State)) {
      const uint16_t base = output ? mcPARID_DIO_OUTPUTS : mcPARID_DIO_INPUTS;
      // The slot selects the ParID: slot 2 gives 5634 for inputs and 5642 for outputs. The whole
      // 16-bit word is read, hence 2 bytes.
      return channel_setup(g, c, static_cast<uint16_t>(base + p->LatchedSlot), 2, kDioReading);
    }
    if (p->State != kDioReading) return read_fail(g, mcERR_INVALID_INPUT);
    if (!read_working(g)) return McStep::kNext;
    p->Busy = 1;
    const McObj* obj = mc_obj_of(p->LatchedAxis);
    if (obj == nullptr) return read_fail(g, mcERR_AXIS_INVALID);
    // While the main state of the axis is 0 the block stays busy without a valid value, and the
    // image is not read.
    if ((obj->PLCopenAxisState >> 8) == 0) return McStep::kWait;
    // Numbers count from 1 and bits from 0: number 7 gives the mask 0x0040. A raw word of 0x0041
    // then yields 1, and 0x0001 yields 0.
    p->BitMask = static_cast<uint16_t>(1u << (p->LatchedNumber - 1));
    uint16_t raw = 0;
    if (!image_value(p->LatchedAxis, p->ImageOffset, &raw, sizeof raw)) {
      return read_fail(g, mcERR_INVALID_INPUT);
    }
    p->RawValue = raw;
    p->Value = (raw & p->BitMask) != 0 ? 1 : 0;
    p->Valid = 1;
    return McStep::kWait;
  }, [&] { release_channel_locks(p->LatchedAxis, c); });
  read_end(f);
  // Error and ErrorID were cleared on entry, so the held error is written out here, after
  // read_end, and decides what the application sees.
  p->Error = p->ErrorFlag;
  p->ErrorID = p->InternalErrorID;
}

}  // namespace

extern "C" void MC_ReadDigitalInput(MC_ReadDigitalInput_typ* p) {
  if (p != nullptr) read_digital(p, mcFB_READ_DIGITAL_INPUT);
}

extern "C" void MC_ReadDigitalOutput(MC_ReadDigitalOutput_typ* p) {
  if (p != nullptr) read_digital(p, mcFB_READ_DIGITAL_OUTPUT);
}

extern "C" void MC_ReadBoolParameter(MC_ReadBoolParameter_typ* p) {
  if (p == nullptr) return;
  ReadFrame f = read_frame(mcFB_READ_BOOL_PARAMETER, p);
  if (read_quiet(f)) return;
  read_net_check(f);
  p->Valid = 0;
  p->Busy = 0;
  p->Value = 0;
  const ReadOps ops{nullptr, true, kValueReading};
  read_run(f, ops, [&](ReadFrame& g) {
    if (p->State != kValueReading) return read_fail(g, mcERR_INVALID_INPUT);
    if (!read_working(g)) return McStep::kNext;
    const McObj* obj = mc_obj_of(p->LatchedAxis);
    if (obj == nullptr) return read_fail(g, mcERR_AXIS_INVALID);
    if (!real_axis(p->LatchedAxis)) return read_fail(g, mcERR_PARAMETER_NUMBER);
    // Any nonzero setting reads as 1. The number is taken from the input in each call, so changing
    // it to an unsupported one while enabled ends in an error.
    switch (p->ParameterNumber) {
      case 4: p->Value = obj->enable_limit_pos != 0 ? 1 : 0; break;
      case 5: p->Value = obj->enable_limit_neg != 0 ? 1 : 0; break;
      case 6: p->Value = obj->enable_lag != 0 ? 1 : 0; break;
      default: return read_fail(g, mcERR_PARAMETER_NUMBER);
    }
    p->Valid = 1;
    p->Busy = 1;
    return McStep::kWait;
  });
  read_end(f);
}

extern "C" void MC_ReadParameter(MC_ReadParameter_typ* p) {
  if (p == nullptr) return;
  ReadFrame f = read_frame(mcFB_READ_PARAMETER, p);
  if (read_quiet(f)) return;
  read_net_check(f);
  p->Value = 0.0f;
  p->Valid = 0;
  p->Busy = 0;
  // The block starts in the reading state for all numbers; parameter_step turns to the drive read
  // only once it finds 1015.
  const ReadOps ops{nullptr, false, kParReading};
  read_run(f, ops, [&](ReadFrame& g) { return parameter_step(g, p); },
           [&] {
             // A read still held when the block failed gives its lock back.
             if (p->ParListToken == 0) return;
             // The unlock needs the axis object, but the token is cleared either way, so the lock
             // is not given back twice.
             if (McObj* obj = mc_obj_of(p->LatchedAxis); obj != nullptr) {
               unlockMcObjParArray(obj, p->ParListToken);
             }
             p->ParListToken = 0;
           });
  read_end(f);
}

extern "C" void MC_ReadStatus(MC_ReadStatus_typ* p) {
  if (p == nullptr) return;
  ReadFrame f = read_frame(mcFB_READ_STATUS, p);
  if (read_quiet(f)) return;
  p->Valid = 0;
  p->Busy = 0;
  clear_status_flags(p);
  uint16_t shown = 0;  // 29218 for this call only
  const ReadOps ops{nullptr, false, kValueReading};
  read_run(f, ops, [&](ReadFrame& g) {
    if (p->State != kValueReading) return read_fail(g, mcERR_INVALID_INPUT);
    if (!read_working(g)) return McStep::kNext;
    const McObj* obj = mc_obj_of(p->LatchedAxis);
    if (obj == nullptr) return read_fail(g, mcERR_AXIS_INVALID);
    p->Busy = 1;
    // Indexed by the high byte of PLCopenAxisState: 0x0200 gives 2 and sets StandStill. Entry 0
    // has no output of its own, so Valid is set there with all flags at 0.
    uint8_t* const flags[] = {nullptr,           &p->Disabled,       &p->StandStill,
                              &p->Homing,        &p->ErrorStop,      &p->Stopping,
                              &p->DiscreteMotion, &p->ContinuousMotion, &p->SynchronizedMotion};
    const unsigned main_state = obj->PLCopenAxisState >> 8;
    // The table has nine entries, so a main state of 9 or more is unknown and must not be used as
    // an index.
    if (main_state >= std::size(flags)) {
      // This does not go through read_fail, so the block keeps its state and evaluates the axis
      // state again at the next call.
      shown = mcERR_UNKNOWN_STATE;
      return McStep::kWait;
    }
    if (flags[main_state] != nullptr) *flags[main_state] = 1;
    p->Valid = 1;
    return McStep::kWait;
  });
  read_end(f);
  // Written after read_end so that its handling of the error outputs does not replace this error.
  if (shown != 0) {
    p->Error = 1;
    p->ErrorID = shown;
  }
}
