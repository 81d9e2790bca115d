// The write blocks of one axis (see mc_write.h).
#include "mc_write.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "mc_axis_startup.h"
#include "mc_basis_move.h"
#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_globals.h"
#include "mc_override.h"
#include "mc_units.h"

namespace mc {

namespace {

bool real_axis(const MOVIQAXIS_typ* a) { return a->obj_type == ncAXIS; }

void put_ax_f32(MOVIQAXIS_typ* a, uint32_t offset, float v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}
void put_ax_i32(MOVIQAXIS_typ* a, uint32_t offset, int32_t v) {
  std::memcpy(reinterpret_cast<uint8_t*>(a) + offset, &v, sizeof v);
}
float ax_f32(const MOVIQAXIS_typ* a, uint32_t offset) {
  float v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}

// The byte a setting value rounds to (add 0.5, truncate); callers have
// checked the range.
uint8_t rounded_byte(float v) { return static_cast<uint8_t>(v + 0.5f); }

bool in(float v, float low, float high) { return v >= low && v < high; }

// The fields both list-sending blocks work with.
struct WriteFields {
  uint16_t fb;
  MOVIQAXIS_typ* axis;
  MOVIQAXIS_typ** latched;
  uint16_t* internal;
  uint8_t* state;
  uint8_t* token;
  uint8_t execute;
  uint8_t* busy;
  uint8_t* execute_seen;
  uint8_t* error_flag;
  uint16_t event = 0;
};

McStep write_fail(WriteFields& w, uint16_t error_id) {
  *w.internal = error_id;
  *w.error_flag = 1;
  *w.busy = 0;
  *w.state = mcWR_ERROR;
  w.event = McTraceFbError;
  return McStep::kNext;
}

void release_list(WriteFields& w) {
  if (*w.token == 0) return;
  if (McObj* obj = mc_obj_of(*w.latched); obj != nullptr) unlockMcObjParArray(obj, *w.token);
  *w.token = 0;
}

// CheckFunctSingle of a working state: kStay, kRefused (failed), kAdmitted.
McAdmit write_admit(WriteFields& w, uint32_t flags) {
  McCheckSingle r{};
  r.latched = *w.latched;
  r.axis = w.axis;
  r.flags = flags;
  if (CheckFunctSingle(&r) == 0) return McAdmit::kStay;
  if (r.result != 0) {
    write_fail(w, r.result);
    return McAdmit::kRefused;
  }
  return McAdmit::kAdmitted;
}

// The checks of state 1 before a block's own work: the axis unchanged and
// started up, and no new rising edge of Execute (which starts over with
// the new inputs). A step to return with, or none to go on.
template <class Instance>
std::optional<McStep> send_checks(WriteFields& w, Instance* p) {
  p->Busy = 1;
  switch (write_admit(w, mcCHK_AXIS_CHANGED | mcCHK_STARTUP)) {
    case McAdmit::kStay:
      return McStep::kWait;
    case McAdmit::kRefused:
      return McStep::kNext;
    case McAdmit::kAdmitted:
      break;
  }
  if (p->ExecuteSeen == 0 && p->Execute != 0) {
    p->State = mcWR_IDLE;
    return McStep::kNext;
  }
  return std::nullopt;
}

// The error state: the list lock given back; held until Execute falls.
template <class Instance>
McStep write_error_state(WriteFields& w, Instance* p) {
  p->Busy = 0;
  release_list(w);
  if (p->Execute != 0) return McStep::kWait;
  p->InternalErrorID = 0;
  p->ErrorFlag = 0;
  p->State = mcWR_IDLE;
  return McStep::kWait;
}

// Takes the list and the object lock for a new list: false (nothing held)
// while the list or a lock is busy.
bool take_list(WriteFields& w, McObj* obj) {
  if (!par_list_free(obj)) return false;
  if (lockMcObjParArray(obj, w.token) == 0) return false;
  if (lockMcObj(obj) == 0) {
    release_list(w);
    return false;
  }
  return true;
}

// Sends the list built with `count` entries; the object lock is given back.
// On acceptance the block waits for the drive, else it tries again.
McStep send_list(WriteFields& w, McObj* obj, uint16_t count, uint16_t format) {
  const uint16_t r = send_par_list(*w.latched, obj, count, format, 0, 0, w.fb);
  unlockMcObj(obj);
  if (r != 0) {
    release_list(w);
    return McStep::kWait;
  }
  *w.state = mcWR_WAIT_DRIVE;
  return McStep::kWait;
}

// The outcome of the list in state 2: 1 done, 0 wait, -1 failed (the drive
// refused an entry, or the manager refused the whole list, after which no
// answer comes and the command must end).
int list_outcome(McObj* obj) {
  if (lockMcObj(obj) == 0) return 0;
  const ParList& l = obj->par_list;
  int r = 0;
  if (l.done == 1) {
    r = 1;
  } else if (l.error == 1 || l.refused == 1) {
    r = -1;
  }
  unlockMcObj(obj);
  return r;
}

// ---- MC_WriteParameter ----

using WP = MC_WriteParameter_typ;

// A list number's value has no drive-unit form (NaN, infinite, or beyond
// what the drive unit takes).
constexpr uint32_t kNoDriveValue = 0xFFFFFFFF;

// The drive-unit value of a value the drive has accepted.
float scaled(const McObj* obj, float v) {
  float dv = 0.0f;
  (void)rate_to_drive(v, obj->modulo, &dv);
  return dv;
}

struct ParEntry {
  uint8_t role;
  uint8_t length;  // 1, 4
  uint32_t bits;   // the value, little-endian in the low bytes
  ParShadow* shadow;
};

uint32_t bits_of(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The entries of a list number: count 0 for a number that is not served,
// kNoDriveValue for a value that cannot be sent.
uint32_t list_entries(McObj* obj, int16_t number, float v, ParEntry (&e)[2]) {
  float dv = 0.0f;
  const bool rate = rate_to_drive(v, obj->modulo, &dv);
  switch (number) {
    case 7: case 9: case 13: case 15: case 1001: case 1002: case 1003: case 1004: case 1005:
    case 1006:
      if (!rate) return kNoDriveValue;
      break;
    case 16:
      if (!std::isfinite(obj->max_acc_appl / v)) return kNoDriveValue;
      break;
    default:
      break;
  }
  switch (number) {
    case 2:
    case 3: {
      int32_t units = 0;
      if (!position_to_drive(v, obj->modulo, &units)) return kNoDriveValue;
      e[0] = {number == 2 ? mcROLE_SW_END_POS : mcROLE_SW_END_NEG, 4,
              static_cast<uint32_t>(units), nullptr};
      return 1;
    }
    case 7:
      e[0] = {mcROLE_LAG_LIMIT, 4, bits_of(dv), nullptr};
      return 1;
    case 9:
      e[0] = {mcROLE_SPEED_POS, 4, bits_of(dv), reinterpret_cast<ParShadow*>(&obj->speed_limit_pos)};
      e[1] = {mcROLE_SPEED_NEG, 4, bits_of(dv), reinterpret_cast<ParShadow*>(&obj->speed_limit_neg)};
      return 2;
    case 13:
      e[0] = {mcROLE_ACC_POS, 4, bits_of(dv), nullptr};
      e[1] = {mcROLE_ACC_NEG, 4, bits_of(dv), nullptr};
      return 2;
    case 15:
      e[0] = {mcROLE_DEC_POS, 4, bits_of(dv), nullptr};
      e[1] = {mcROLE_DEC_NEG, 4, bits_of(dv), nullptr};
      return 2;
    case 16:
      e[0] = {mcROLE_JOLT_TIME, 4, bits_of(obj->max_acc_appl / v), nullptr};
      return 1;
    case 1001: case 1002: case 1003: case 1004: case 1005: case 1006: {
      const uint8_t role = mcAX_BASIS_MOVE_ROLES[number - mcPAR_BASIS_FIRST];
      e[0] = {role, 4, bits_of(dv), reinterpret_cast<ParShadow*>(&basis_shadow_of(obj, role))};
      return 1;
    }
    case mcPAR_IGNORE_SW_ENDS:
      e[0] = {1, 1, rounded_byte(v), nullptr};
      return 1;
    default:
      return 0;
  }
}

// What the axis keeps once the drive has accepted the list.
void store_accepted(MOVIQAXIS_typ* a, McObj* obj, int16_t number, float v) {
  const float dv = scaled(obj, v);
  const McModuloData& m = obj->modulo;
  switch (number) {
    case 2:
      obj->sw_limit_pos = v;
      put_ax_i32(a, mcAX_SW_END_POS, to_drive_units(v, m.factor, m.half_inv_factor));
      break;
    case 3:
      obj->sw_limit_neg = v;
      put_ax_i32(a, mcAX_SW_END_NEG, to_drive_units(v, m.factor, m.half_inv_factor));
      break;
    case 7:
      obj->max_pos_lag = v;
      put_ax_f32(a, mcAX_LAG_STOP, dv);
      break;
    case 9:
      obj->max_vel_sys = obj->max_vel_appl = v;
      put_ax_f32(a, mcAX_MAX_SPEED_POS, dv);
      put_ax_f32(a, mcAX_MAX_SPEED_NEG, dv);
      obj->speed_limit_pos = obj->speed_limit_neg = dv;
      break;
    case 13:
      obj->max_acc_sys = obj->max_acc_appl = v;
      put_ax_f32(a, mcAX_MAX_ACC_POS, dv);
      put_ax_f32(a, mcAX_MAX_ACC_NEG, dv);
      break;
    case 15:
      obj->max_dec_sys = obj->max_dec_appl = v;
      put_ax_f32(a, mcAX_MAX_DEC_POS, dv);
      put_ax_f32(a, mcAX_MAX_DEC_NEG, dv);
      break;
    case 16:
      obj->max_jerk = v;
      put_ax_f32(a, mcAX_JOLT_TIME, ax_f32(a, mcAX_MAX_ACC_POS) / dv);
      break;
    case 1001: case 1002: case 1003: case 1004: case 1005: case 1006: {
      const auto i = static_cast<uint32_t>(number - mcPAR_BASIS_FIRST);
      obj->basis_move[i] = v;
      put_ax_f32(a, mcAX_BASIS_MOVE + 4 * i, dv);
      break;
    }
    case mcPAR_IGNORE_SW_ENDS:
      obj->sw_ends_ignored = rounded_byte(v);
      break;
    default:
      break;
  }
}

// The override (1000): stored under both locks, without a list.
void store_override(MOVIQAXIS_typ* a, McObj* obj, float v) {
  if (obj->PLCopenAxisState != mcSTATE_CYCLIC_NO_OVERRIDE) {
    obj->velocity_override = v;
    a->override_a = override_word(v / 10000.0f);
  }
  obj->override_vel = v / 10000.0f;
}

// Settings the block checks and stores at once: 1 done (state set), 0 not
// such a setting, else the ErrorID.
uint16_t setting_at_once(WP* p, McObj* obj) {
  const float v = p->LatchedValue;
  const bool virt = !real_axis(p->LatchedAxis);
  switch (p->LatchedParameterNumber) {
    case mcPAR_TOLERANCE:
      if (obj->par_id_table[mcROLE_TOLERANCE] == 0) return mcERR_PARAMETER_NUMBER;
      if (!(v >= 0.0f) || !finite_input(v)) return mcERR_PARAMETER_VALUE;
      obj->tolerance = v;
      return 1;
    case mcPAR_INTERPOLATION_ZK:
    case mcPAR_INTERPOLATION:
      if (!in(v, -0.5f, 4.5f) || in(v, 2.5f, 3.5f)) return mcERR_PARAMETER_VALUE;
      (p->LatchedParameterNumber == mcPAR_INTERPOLATION_ZK ? obj->param_byte2 : obj->param_byte1) =
          rounded_byte(v);
      return 1;
    case mcPAR_MOVEMENT_MODE:
      if (!in(v, 0.5f, 2.5f) && !in(v, 254.5f, 255.5f)) return mcERR_PARAMETER_VALUE;
      if (virt && rounded_byte(v) == 1) return mcERR_PARAMETER_VALUE;
      obj->limit_subst_mode = rounded_byte(v);
      return 1;
    case mcPAR_STOP_CONFIG:
      if (!in(v, -0.5f, 3.5f) && !in(v, 254.5f, 255.5f)) return mcERR_PARAMETER_VALUE;
      obj->stop_config = rounded_byte(v);
      return 1;
    default:
      return 0;
  }
}

// The range checks of the list numbers and the override.
uint16_t check_value(const WP* p, const McObj* obj) {
  const float v = p->LatchedValue;
  switch (p->LatchedParameterNumber) {
    case mcPAR_OVERRIDE:
      return v >= 0.0f && v <= mcOVERRIDE_MAX ? 0 : uint16_t{mcERR_PARAMETER_VALUE};
    case 16:
      return v > 0.0f && finite_input(v) ? 0 : uint16_t{mcERR_PARAMETER_VALUE};
    case mcPAR_IGNORE_SW_ENDS: {
      if (!in(v, -0.5f, 3.5f)) return mcERR_PARAMETER_VALUE;
      const uint8_t b = rounded_byte(v);
      if (obj->modulo.period != 0 && b != 1 && b != 3) return mcERR_PARAMETER_VALUE;
      return 0;
    }
    default:
      return 0;
  }
}

McStep wp_send(WriteFields& w, WP* p) {
  if (const auto stop = send_checks(w, p); stop.has_value()) return *stop;
  McObj* obj = mc_obj_of(p->LatchedAxis);
  const uint16_t now = setting_at_once(p, obj);
  if (now == 1) {
    p->DoneFlag = 1;
    p->Busy = 0;
    p->State = mcWR_PARAMETER_DONE;
    w.event = McTraceFbExecuted;
    return McStep::kNext;
  }
  if (now != 0) return write_fail(w, now);
  const uint16_t e = check_value(p, obj);
  if (e != 0) return write_fail(w, e);

  ParEntry entries[2] = {};
  const uint32_t n = list_entries(obj, p->LatchedParameterNumber, p->LatchedValue, entries);
  if (n == kNoDriveValue) return write_fail(w, mcERR_PARAMETER_VALUE);
  if (n != 0 && obj->par_id_table[entries[0].role] == 0) return write_fail(w, mcERR_PARAMETER_NUMBER);
  if (!take_list(w, obj)) return McStep::kWait;
  if (p->LatchedParameterNumber == mcPAR_OVERRIDE) {
    store_override(p->LatchedAxis, obj, p->LatchedValue);
    unlockMcObj(obj);
    release_list(w);
    p->DoneFlag = 1;
    p->Busy = 0;
    p->State = mcWR_PARAMETER_DONE;
    return McStep::kNext;
  }
  if (n == 0) {
    unlockMcObj(obj);
    release_list(w);
    return write_fail(w, mcERR_PARAMETER_NUMBER);
  }
  uint16_t count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const ParEntry& pe = entries[i];
    const uint16_t par_id = obj->par_id_table[pe.role];
    if (pe.shadow != nullptr) {
      enterNewParamValueToParListForce(obj, &count, &pe.bits, pe.shadow, pe.length, par_id, 1);
    } else {
      enterParListCommand(obj, &count, &pe.bits, pe.length, par_id);
    }
  }
  return send_list(w, obj, count, mcPARLIST_FORMAT_SHADOW);
}

McStep wp_wait(WriteFields& w, WP* p) {
  p->Busy = 1;
  if (p->Axis != p->LatchedAxis) return write_fail(w, mcERR_AXIS_CHANGED);
  McObj* obj = mc_obj_of(p->LatchedAxis);
  if (obj == nullptr) return write_fail(w, mcERR_AXIS_INVALID);
  const int outcome = list_outcome(obj);
  if (outcome == 0) return McStep::kWait;
  if (outcome < 0) return write_fail(w, mcERR_PARAMETER_VALUE);
  release_list(w);
  store_accepted(p->LatchedAxis, obj, p->LatchedParameterNumber, p->LatchedValue);
  p->DoneFlag = 1;
  p->Busy = 0;
  p->State = mcWR_PARAMETER_DONE;
  return McStep::kNext;
}

McStep wp_step(WriteFields& w, WP* p) {
  switch (p->State) {
    case mcWR_IDLE:
      p->DoneFlag = 0;
      if (p->Execute == 0) return McStep::kWait;
      p->ExecuteSeen = 1;
      if (uint16_t e = 0; axisValid(p->Axis, p->LatchedAxis, &e) == 0) return write_fail(w, e);
      p->LatchedAxis = p->Axis;
      p->LatchedParameterNumber = p->ParameterNumber;
      p->LatchedValue = p->Value;
      p->InternalErrorID = 0;
      p->ErrorFlag = 0;
      p->Busy = 1;
      p->State = mcWR_SEND;
      return McStep::kNext;
    case mcWR_SEND:
      return wp_send(w, p);
    case mcWR_WAIT_DRIVE:
      return wp_wait(w, p);
    case mcWR_PARAMETER_DONE:
      if (p->Execute != 0) {
        p->Done = p->DoneFlag;
        return McStep::kWait;
      }
      p->DoneFlag = 0;
      p->State = mcWR_IDLE;
      return McStep::kNext;
    case mcWR_ERROR:
    default:
      return write_error_state(w, p);
  }
}

// ---- MC_WriteDigitalOutput ----

using WDO = MC_WriteDigitalOutput_typ;

// The configuration mask of the output pair of output n (1..10), a u16 as
// the drive's output-configuration ParID takes it (0x300 at most).
uint16_t pair_mask(uint8_t n) { return static_cast<uint16_t>(0x3u << (2u * ((n - 1u) / 2u))); }

McStep wdo_send(WriteFields& w, WDO* p) {
  if (const auto stop = send_checks(w, p); stop.has_value()) return *stop;
  McObj* obj = mc_obj_of(p->LatchedAxis);
  if (!take_list(w, obj)) return McStep::kWait;
  const auto kind = static_cast<uint8_t>(p->LatchedAxis->hw_kind);
  const uint8_t n = p->LatchedNumber;
  uint16_t count = 0;
  if ((kind == 5 || kind == 6) && n >= 1 && n <= 4) {
    const uint8_t encoder_type = 2;
    enterParListCommand(obj, &count, &encoder_type, 1, mcPARID_ENCODER1_TYPE);
  }
  if (kind != 12) {
    const uint16_t mask = pair_mask(n);
    enterParListCommand(obj, &count, &mask, sizeof mask,
                        static_cast<uint16_t>(mcPARID_DIO_SET_OUT_CONFIG + p->LatchedSlot));
  }
  p->BitMask = static_cast<uint16_t>(1u << (n - 1u));
  const uint16_t command = p->LatchedValue != 0 ? mcPARID_DIO_SET_OUTPUTS : mcPARID_DIO_CLEAR_OUTPUTS;
  enterParListCommand(obj, &count, &p->BitMask, 2, static_cast<uint16_t>(command + p->LatchedSlot));
  return send_list(w, obj, count, mcPARLIST_FORMAT_NO_SHADOW);
}

McStep wdo_step(WriteFields& w, WDO* p) {
  switch (p->State) {
    case mcWR_IDLE:
      p->DoneFlag = 0;
      p->ErrorFlag = 0;
      p->InternalErrorID = 0;
      if (p->Execute == 0) return McStep::kWait;
      p->ExecuteSeen = 1;
      if (uint16_t e = 0; axisValid(p->Axis, p->LatchedAxis, &e) == 0) return write_fail(w, e);
      p->LatchedAxis = p->Axis;
      if (!io_reference_valid(static_cast<uint8_t>(p->LatchedAxis->hw_kind), p->IO, true)) {
        return write_fail(w, mcERR_INVALID_INPUT);
      }
      p->LatchedSlot = p->IO.IOSlot;
      p->LatchedNumber = p->IO.IONumber;
      p->LatchedValue = p->Value != 0 ? 1 : 0;
      p->Busy = 1;
      p->State = mcWR_SEND;
      return McStep::kNext;
    case mcWR_SEND:
      return wdo_send(w, p);
    case mcWR_WAIT_DRIVE: {
      p->Busy = 1;
      const McAdmit admit = write_admit(w, mcCHK_AXIS_CHANGED);
      if (admit == McAdmit::kStay) return McStep::kWait;
      if (admit == McAdmit::kRefused) return McStep::kNext;
      McObj* obj = mc_obj_of(p->LatchedAxis);
      const int outcome = list_outcome(obj);
      if (outcome == 0) return McStep::kWait;
      if (outcome < 0) return write_fail(w, mcERR_DRIVE_ERRORSTOP);
      release_list(w);
      p->DoneFlag = 1;
      p->Busy = 0;
      p->State = mcWR_OUTPUT_DONE;
      return McStep::kNext;
    }
    case mcWR_OUTPUT_DONE:
      if (write_admit(w, mcCHK_AXIS_CHANGED) == McAdmit::kRefused) return McStep::kNext;
      if (p->Execute != 0) {
        p->Done = p->DoneFlag;
        return McStep::kWait;
      }
      p->DoneFlag = 0;
      p->ErrorFlag = 0;
      p->InternalErrorID = 0;
      p->State = mcWR_IDLE;
      return McStep::kNext;
    case mcWR_ERROR:
    default:
      if (p->Execute == 0) {
        p->DoneFlag = 0;
        p->Done = 0;
      }
      return write_error_state(w, p);
  }
}

template <class Instance, class Step>
void run_write(WriteFields& w, Instance* p, Step step) {
  constexpr int kMaxPasses = 16;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(w, p) == McStep::kWait) break;
  }
  const uint8_t before = p->State;
  if (checkNWStatus(p->LatchedAxis, p->LatchedAxis, &p->Busy, &p->ErrorFlag, &p->InternalErrorID,
                    &p->State, &p->Busy) == 0 &&
      before != mcWR_ERROR) {
    w.event = McTraceFbError;
  }
  if (w.event != 0) {
    writeNetTraceInfo(w.event | (uint32_t{w.fb} << 16), p->LatchedAxis, p->InternalErrorID);
  }
}

template <class Instance>
WriteFields write_fields(uint16_t fb, Instance* p) {
  return WriteFields{fb, p->Axis, &p->LatchedAxis, &p->InternalErrorID, &p->State,
                     &p->ParListToken, p->Execute, &p->Busy, &p->ExecuteSeen, &p->ErrorFlag};
}

}  // namespace

}  // namespace mc

using namespace mc;

extern "C" void MC_WriteParameter(MC_WriteParameter_typ* p) {
  if (p == nullptr) return;
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  if (p->Execute == 0) p->ExecuteSeen = 0;
  p->Done = 0;
  p->Busy = 0;
  WriteFields w = write_fields(mcFB_WRITE_PARAMETER, p);
  run_write(w, p, wp_step);
  p->ErrorID = p->InternalErrorID;
  if (p->InternalErrorID != 0) {
    p->DoneFlag = 0;
    p->Done = 0;
    p->Busy = 0;
    p->ErrorFlag = 1;
    p->Error = 1;
  } else {
    p->Done = p->DoneFlag;
    p->Error = p->ErrorFlag;
  }
}

extern "C" void MC_WriteDigitalOutput(MC_WriteDigitalOutput_typ* p) {
  if (p == nullptr) return;
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  if (p->Execute == 0) p->ExecuteSeen = 0;
  p->Done = 0;
  p->Busy = 0;
  p->Error = 0;
  p->ErrorID = 0;
  WriteFields w = write_fields(mcFB_WRITE_DIGITAL_OUTPUT, p);
  run_write(w, p, wdo_step);
  p->Error = p->ErrorFlag;
  p->ErrorID = p->InternalErrorID;
}

extern "C" void MC_WriteBoolParameter(MC_WriteBoolParameter_typ* p) {
  if (p == nullptr) return;
  if (p->Execute == 0 && p->Busy == 0 && p->Error == 0) return;
  p->Busy = 0;
  p->Done = 0;
  bool check_network = true;
  switch (p->State) {
    case mcWR_IDLE: {
      if (p->Execute == 0) break;
      uint16_t e = 0;
      if (axisValid(p->Axis, p->LatchedAxis, &e) == 0) {
        p->Error = 1;
        p->ErrorID = e;
        p->State = mcWR_ERROR;
        break;
      }
      p->Busy = 1;
      p->LatchedAxis = p->Axis;
      p->LatchedParameterNumber = p->ParameterNumber;
      p->State = mcWR_SEND;
      break;
    }
    case mcWR_SEND: {
      const uint16_t done = initDone(p->LatchedAxis);
      if (done == 0) {
        p->Busy = 1;
        check_network = false;
        break;
      }
      p->Error = 1;
      p->State = mcWR_ERROR;
      if (done >= mcERR_FB_FIRST) {
        p->ErrorID = done;
        check_network = false;
        break;
      }
      // No boolean parameter can be written. The refusal goes to the
      // network trace only, not into the axis error list.
      p->ErrorID = mcERR_PARAMETER_NUMBER;
      const McGlobals& g = globals();
      if (g.NetTraceInfo_MC_FB != nullptr) {
        constexpr uint8_t kKindObject = 0;
        constexpr uint8_t kKindGlobal = 2;
        NcObjRecord* const* handle = p->LatchedAxis != nullptr ? &p->LatchedAxis->nc_obj : nullptr;
        g.NetTraceInfo_MC_FB(g.nc_list, handle, handle != nullptr ? kKindObject : kKindGlobal,
                             McTraceFbError, mcFB_WRITE_BOOL_PARAMETER, mcERR_PARAMETER_NUMBER, 0);
      }
      break;
    }
    default:
      if (p->Execute != 0) break;
      p->Error = 0;
      p->ErrorID = 0;
      p->State = mcWR_IDLE;
      break;
  }
  if (check_network) {
    checkNWStatus(p->LatchedAxis, p->LatchedAxis, &p->Busy, &p->Error, &p->ErrorID, &p->State,
                  &p->Busy);
  }
}
