// MC_ZK_VelocityControl (see mc_velocity_control.h).
#include "mc_velocity_control.h"

#include <cstring>

#include "mc_basis_move.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_modulo.h"
#include "mc_move_list.h"
#include "mc_power.h"
#include "mc_stop.h"
#include "mc_units.h"
#include "mc_vkl.h"

namespace mc {

namespace {

using VC = MC_ZK_VelocityControl_typ;

// Drive ParIDs the block writes.
constexpr uint16_t kParPredictionTime = 102;
// This ParID and those of the set speed, the actual speed, the constant zero and the peak torque
// are sent below as values: each is written into another parameter that names its source.
constexpr uint16_t kParSetPosition = 113;
constexpr uint16_t kParSetSpeed = 114;
constexpr uint16_t kParActEncParID = 230;
constexpr uint16_t kParActSpeed = 251;
constexpr uint16_t kParGain = 253;
constexpr uint16_t kParIntegralTime = 255;
constexpr uint16_t kParAdditiveParID = 288;
constexpr uint16_t kParConstZero = 292;
constexpr uint16_t kParPeakTorque = 54;
constexpr uint16_t kParStartCyclicSpeed = 641;
constexpr uint16_t kParCyclicSpeedParID = 643;
constexpr uint16_t kParMonitorIndex = 787;
constexpr uint16_t kParMonitorParID = 788;
constexpr uint16_t kParFilterC0ParID = 826;
constexpr uint16_t kParFilterC1ParID = 829;
constexpr uint16_t kParFilterType = 1032;
constexpr uint16_t kParFilterA0 = 1035;
constexpr uint16_t kParFilterA1 = 1038;
constexpr uint16_t kFilterOff = 0;
constexpr uint16_t kFilterFeedForward = 8;
constexpr uint16_t kStartCyclicSpeed = 260;
constexpr uint16_t kArithMultiplyAdd = 4;

// Drive block parameters: the variable block's three values, the
// arithmetic block's mode, inputs, real output and factor.
constexpr uint8_t kVarValue1 = 4;
constexpr uint8_t kVarValue2 = 5;
constexpr uint8_t kVarValue3 = 6;
constexpr uint8_t kArithMode = 0;
constexpr uint8_t kArithInput1 = 1;
constexpr uint8_t kArithInput2 = 2;
constexpr uint8_t kArithOutput = 5;
constexpr uint8_t kArithFactor = 6;

// Axis-structure bytes of the load scaling: the count direction (255
// inverse), the units per load revolution U and the motor revolutions per
// load revolution R.
constexpr uint32_t kAxCountDirection = 360;
constexpr uint32_t kAxUnitsPerLoadRev = 364;
constexpr uint32_t kAxRevsPerLoadRev = 368;

constexpr uint16_t kNetCan = 0;
constexpr uint8_t kHwDrive = 1;
constexpr uint8_t kHwSimulated = 129;
constexpr uint8_t kSimComplete = 2;  // complete simulation (axis byte 95)
constexpr uint8_t kSubstThreshold255 = 255;

// A state loop that has not settled after this many passes ends the call.
constexpr int kMaxPasses = 16;

// kWait ends the work of this call and keeps the step for the next one; kNext runs the step now
// selected within the same call.
enum class Pass : uint8_t { kWait, kNext };

// Wrapper built anew for each call: p refers to the caller's instance, which keeps the step and
// the lock tokens between calls, while event is forgotten when the call returns.
struct Vc {
  VC& p;
  uint16_t event = 0;  // the event traced at the end of the call
};

// Goes by the latched axis, not the Axis input, so that locks are given back on the axis they were
// taken on even if the input has changed since.
McObj* obj_of(const Vc& v) { return mc_obj_of(v.p.latched); }

uint32_t ax_u32(const MOVIQAXIS_typ* a, uint32_t offset) {
  uint32_t v;
  // The copy avoids reading a uint32_t through a cast byte pointer, which would break the aliasing
  // and alignment rules.
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(a) + offset, sizeof v);
  return v;
}
bool inverse(const MOVIQAXIS_typ* a) {
  return reinterpret_cast<const uint8_t*>(a)[kAxCountDirection] == mcCOUNT_DIR_NEGATIVE;
}

uint16_t var_par(const VC& p, uint8_t k) {
  return VklParID(mcVKL_VAR, static_cast<uint8_t>(p.var_slot), k);
}
uint16_t arith_par(const VC& p, uint8_t k) {
  return VklParID(mcVKL_ARITH, static_cast<uint8_t>(p.arith_slot), k);
}

void release_list(Vc& v) {
  // Token 0 means that no list lock is held. The token is cleared in every case, so a second call
  // does nothing.
  if (v.p.list_token != 0) {
    if (McObj* obj = obj_of(v); obj != nullptr) unlockMcObjParArray(obj, v.p.list_token);
  }
  v.p.list_token = 0;
}

// Gives back whatever the block still holds and can be called at any step, since each token is
// tested first and zeroed afterwards. It leaves the step alone; the caller sets it.
void release_all(Vc& v) {
  VC& p = v.p;
  release_list(v);
  if (McObj* obj = obj_of(v); obj != nullptr) {
    if (p.cycl_token != 0) unlockCyclData(obj->mc_mod, p.cycl_token);
    if (p.sem_token != 0) UnlockSemaphore(obj->mc_mod->vel_ctrl_semaphore, p.sem_token);
  }
  p.cycl_token = 0;
  p.sem_token = 0;
}

// Ends the run without a stop of the axis. The locks are not freed here: kNext leads on to
// stopped(), which releases them and holds the error until Enable falls.
Pass fail(Vc& v, uint16_t error_id) {
  v.p.error_id = error_id;
  v.p.error = 1;
  v.p.busy = 0;
  v.p.step = mcVC_ERROR;
  v.event = McTraceFbError;
  return Pass::kNext;
}

// An error while speed control runs (or is set up) is shown after the stop
// and the write-back.
Pass stop_then_fail(Vc& v, uint16_t error_id) {
  // The first error is kept if another follows during the stop. error_id stays 0 until stop() or
  // end() copies stop_error into it, so the Error output does not rise before then.
  if (v.p.stop_error == 0) v.p.stop_error = error_id;
  v.p.step = mcVC_STOP;
  return Pass::kNext;
}

// Goes through the same three functions as a normal stop, but under step numbers of its own, with
// aborted already set.
Pass taken_over(Vc& v) {
  v.p.aborted = 1;
  v.p.busy = 0;
  v.p.step = mcVC_TAKEN_OVER;
  v.event = McTraceFbAborted;
  return Pass::kNext;
}

// ---- the values ----

// The three cyclic values and the scaled ramps from the inputs: false when
// an input is NaN or infinite or the axis's load scaling divides by 0, so
// that nothing infinite is ever sent.
bool compute_values(VC& p, const McObj* obj, bool ramps) {
  const MOVIQAXIS_typ* a = p.latched;
  const McModuloData& m = obj->modulo;
  const auto u = static_cast<float>(ax_u32(a, kAxUnitsPerLoadRev));
  const auto rv = static_cast<float>(ax_u32(a, kAxRevsPerLoadRev));
  if (u == 0.0f || rv == 0.0f) return false;
  float v1 = 0.0f, add = 0.0f;
  if (!rate_to_drive(p.CyclicVelocity, m, &v1) || !rate_to_drive(p.AdditiveVelocity, m, &add) ||
      !finite_input(p.AdditiveTorque)) {
    return false;
  }
  const float sign = inverse(a) ? -1.0f : 1.0f;
  // Converts load units to motor revolutions. With add = 100, U = 10 and R = 5 the result is 50,
  // or -50 with an inverse count direction. A finite add can still overflow in the product, hence
  // the check that follows.
  const float v2 = sign * add * rv / u;
  if (!finite_input(v2)) return false;
  // The ramps are recomputed at the start, at the falling Enable and at a restart. In normal
  // running they stay as they were, so a changed Acceleration has no effect there.
  if (ramps) {
    float acc = 0.0f, dec = 0.0f;
    if (!rate_to_drive(p.Acceleration, m, &acc) || !rate_to_drive(p.Deceleration, m, &dec)) {
      return false;
    }
    p.acceleration = acc;
    p.deceleration = dec;
  }
  // The results are stored after the last check has passed, so a false return leaves the previous
  // good set complete. value1 keeps the sign of rate_to_drive; the additive speed and the torque
  // get the sign of the count direction here.
  p.value1 = v1;
  p.additive = sign * add;
  p.value2 = v2;
  p.value3 = sign * p.AdditiveTorque;
  return true;
}

// The arithmetic block's factor: the axis's units per motor revolution,
// signed for the count direction.
float speed_factor(const MOVIQAXIS_typ* a) {
  const auto u = static_cast<float>(ax_u32(a, kAxUnitsPerLoadRev));
  const auto rv = static_cast<float>(ax_u32(a, kAxRevsPerLoadRev));
  // The inverse of the ratio in compute_values: U = 360 and R = 4 give 90, or -90 with an inverse
  // count direction. A zero R gives the factor 0 instead of a division by zero.
  const float k = rv != 0.0f ? u / rv : 0.0f;
  return inverse(a) ? -k : k;
}

void put_slot(McMod* mod, uint8_t slot, float value) {
  // The float goes into the slot as raw bytes. An index outside the table is ignored without a
  // report.
  if (slot < mcWRITE_SLOTS) std::memcpy(mod->write_slots[slot].value, &value, sizeof value);
}

// The order of the slots must match the order of the entries in channels(), which is where the
// slot indices are assigned.
void copy_values(const VC& p, McMod* mod) {
  put_slot(mod, p.slot[0], p.value1);
  put_slot(mod, p.slot[1], p.value2);
  put_slot(mod, p.slot[2], p.value3);
}

// running() calls this too, so a NaN in an input that is not sent cyclically, such as Acceleration
// or SpeedGain, also ends speed control.
bool finite_inputs(const VC& p) {
  return finite_input(p.CyclicVelocity) && finite_input(p.AdditiveVelocity) &&
         finite_input(p.AdditiveTorque) && finite_input(p.Acceleration) &&
         finite_input(p.Deceleration) && finite_input(p.SpeedGain) &&
         finite_input(p.SpeedIntegralTime);
}

// ---- step 0 ----

uint16_t admission(Vc& v, McObj* obj) {
  VC& p = v.p;
  const MOVIQAXIS_typ* a = p.latched;
  // The semaphore admits one instance per module and is taken before the other checks. If one of
  // those fails it stays held until stopped() releases it by its token.
  if (LockSemaphore(obj->mc_mod->vel_ctrl_semaphore, &p.sem_token) == 0) {
    // Cleared so that the later release_all does not unlock a semaphore that another instance
    // holds.
    p.sem_token = 0;
    return mcERR_INSTANCE_ACTIVE;
  }
  if (obj->PLCopenAxisState != mcSTATE_STANDSTILL) return mcERR_AXIS_STATE;
  if (a->network_type == kNetCan) return mcERR_NOT_ON_CAN;
  if (a->obj_type != ncAXIS) return mcERR_AXIS_TYPE;
  if (!(a->hw_byte == kHwDrive || (a->hw_byte == kHwSimulated && a->sim_kind == kSimComplete))) {
    return mcERR_AXIS_TYPE;
  }
  // A load scaling without units or revolutions has no speed conversion.
  if (ax_u32(a, kAxUnitsPerLoadRev) == 0 || ax_u32(a, kAxRevsPerLoadRev) == 0) {
    return mcERR_AXIS_TYPE;
  }
  // compute_values has to run before the threshold test below, because that test uses the
  // converted ramps it stores.
  if (!finite_inputs(p) || !compute_values(p, obj, true)) return mcERR_INVALID_INPUT;
  if (obj->limit_subst_mode == kSubstThreshold255 &&
      (!(p.acceleration > mcSUBST_ACCEL) || !(p.deceleration > mcSUBST_ACCEL))) {
    return mcERR_INVALID_INPUT;
  }
  if (p.TorqueMode != mcVC_TORQUE_PEAK_SCALED && p.TorqueMode != mcVC_TORQUE_DIRECT) {
    return mcERR_INVALID_INPUT;
  }
  return 0;
}

// Clears the results of the last run on every pass, then starts a new run if Enable is set. When
// the object lock is busy the step stays idle, so the next call begins again from the top with
// nothing held.
Pass idle(Vc& v) {
  VC& p = v.p;
  p.active = p.busy = p.gains_set = p.stop_started = 0;
  p.enable = 0;
  p.aborted = p.error = 0;
  p.error_id = 0;
  p.stop_error = 0;
  if (p.Enable == 0) return Pass::kWait;
  uint16_t error_id = 0;
  if (axisValid(p.Axis, p.latched, &error_id) == 0) return fail(v, error_id);
  // Must come before obj_of, which looks up the object through latched.
  p.latched = p.Axis;
  p.busy = 1;
  McObj* obj = obj_of(v);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const uint16_t e = admission(v, obj);
  // Announces the coming state while the object is locked. list_done clears it once the start has
  // gone through, and wait_list clears it when a list fails or is refused.
  if (e == 0) obj->pending_state = mcSTATE_VELOCITY_CONTROL;
  unlockMcObj(obj);
  if (e != 0) return fail(v, e);
  // The torque mode is fixed for the whole run, and running() compares the input with this copy.
  // The gains are copied so that a list is built from one consistent pair.
  p.torque_mode = p.TorqueMode;
  p.set_gains = p.SetGains != 0 ? 1 : 0;
  p.enable = p.Enable;
  p.gain = p.SpeedGain;
  p.integral_time = p.SpeedIntegralTime;
  p.step = mcVC_READ;
  return Pass::kNext;
}

// ---- the lists ----

// The checks before each list of the set-up: 0 go on; else the pass.
bool admitted(Vc& v, const McObj* obj, Pass* out) {
  // While active is 0 speed control has not started, so an error can be shown at once; after that
  // the axis has to be stopped first.
  const uint16_t s = obj->PLCopenAxisState;
  if (s == mcSTATE_ERRORSTOP) {
    *out = v.p.active != 0 ? stop_then_fail(v, mcERR_CONTINUOUS_MOVE)
                           : fail(v, mcERR_CONTINUOUS_MOVE);
    return false;
  }
  if (v.p.latched->obj_type == ncAXIS && obj->enabled == 0) {
    *out = v.p.active != 0 ? stop_then_fail(v, mcERR_MOVE_NOT_ALLOWED)
                           : fail(v, mcERR_MOVE_NOT_ALLOWED);
    return false;
  }
  // These states are treated as a take-over by something else, so they give CommandAborted and no
  // error number.
  if (s == mcSTATE_STOPPING || s == mcSTATE_DISABLED || s == 768) {
    *out = taken_over(v);
    return false;
  }
  return true;
}

// Takes the ParList lock (once the list is free) and the McObj lock.
bool take_locks(Vc& v, McObj* obj) {
  // Lock order is list first, then object. If the object is busy the list lock is given back, so a
  // failed attempt holds nothing until the next call.
  if (!par_list_free(obj) || lockMcObjParArray(obj, &v.p.list_token) == 0) return false;
  if (lockMcObj(obj) == 0) {
    release_list(v);
    return false;
  }
  return true;
}

// Sends the list built (the locks held) and waits for it in step 290.
Pass send(Vc& v, McObj* obj, uint16_t count, uint16_t format, uint16_t flags, uint16_t next) {
  VC& p = v.p;
  const uint16_t r = send_par_list(p.latched, obj, count, format, flags, 0, mcFB_VELOCITY_CONTROL,
                                   mcACTION_PAR_LIST_LIB);
  // The object lock covers the building and sending of the list. The list lock is kept beyond
  // that, until wait_list has seen the outcome.
  unlockMcObj(obj);
  // The step has not changed yet, so the next call builds the same list again with the values
  // current at that time.
  if (r != 0) {
    release_list(v);
    return Pass::kWait;
  }
  // list_done needs to know which step sent the list, because p.step is about to become the common
  // waiting step.
  p.list_step = p.step;
  p.next_step = next;
  p.step = mcVC_WAIT_LIST;
  return Pass::kWait;
}

template <class T>
void cmd(ListBuild& l, uint16_t id, T value) {
  // The type of the argument sets the data length: a uint8_t sends 1 byte, a uint16_t 2 and a
  // float 4. This is why callers write uint8_t{0} or uint16_t{0} and not a plain 0.
  l.command(id, &value, sizeof value);
}

// Fetches the four drive values that later steps overwrite, so that write_back can restore them.
// If Enable has already fallen, nothing needs restoring and the block returns to idle after
// freeing the semaphore.
Pass read_values(Vc& v) {
  VC& p = v.p;
  McObj* obj = obj_of(v);
  if (p.Enable == 0) {
    UnlockSemaphore(obj->mc_mod->vel_ctrl_semaphore, p.sem_token);
    p.sem_token = 0;
    p.step = mcVC_IDLE;
    return Pass::kNext;
  }
  Pass out{};
  if (!admitted(v, obj, &out)) return out;
  if (!take_locks(v, obj)) return Pass::kWait;
  // The targets are fields of the block instance, since the values are needed again many calls
  // later. A non-zero read_230 also tells stop() and the entry function that there is something to
  // restore.
  const McReadRequest reads[] = {{kParActEncParID, &p.read_230},
                                 {kParGain, &p.read_253},
                                 {kParIntegralTime, &p.read_255},
                                 {kParPredictionTime, &p.read_102}};
  const uint16_t r = send_read_list(p.latched, obj, reads, 4, mcFB_VELOCITY_CONTROL);
  unlockMcObj(obj);
  if (r != 0) {
    release_list(v);
    return Pass::kWait;
  }
  p.list_step = p.step;
  p.next_step = mcVC_DRIVE_BLOCKS;
  p.step = mcVC_WAIT_LIST;
  return Pass::kWait;
}

bool created(const MOVIQAXIS_typ* a, uint16_t kind, uint16_t slot) {
  VklResourceTable t{};
  return SelectVklResource(a, kind, &t) == 0 && slot < mcVKL_SLOTS && t.owners->created[slot] != 0;
}
// Called from list_done after the drive has accepted the list. If the list fails, the flag stays
// clear and the next attempt sends the create commands again.
void mark_created(const MOVIQAXIS_typ* a, uint16_t kind, uint16_t slot) {
  VklResourceTable t{};
  if (SelectVklResource(a, kind, &t) == 0 && slot < mcVKL_SLOTS) t.owners->created[slot] = 1;
}

Pass drive_blocks(Vc& v) {
  VC& p = v.p;
  McObj* obj = obj_of(v);
  Pass out{};
  if (!admitted(v, obj, &out)) return out;
  if (!take_locks(v, obj)) return Pass::kWait;
  // Third lock, nested inside list and object. It covers the slot allocation alone and is released
  // before the result is looked at.
  if (lockMcModVkl(obj->mc_mod) == 0) {
    unlockMcObj(obj);
    release_list(v);
    return Pass::kWait;
  }
  uint8_t var = 0, arith = 0;
  uint16_t e = VklFindAlloc(nullptr, p.latched, mcFB_VELOCITY_CONTROL, mcVKL_VAR, 1, &var);
  if (e == 0) e = VklFindAlloc(nullptr, p.latched, mcFB_VELOCITY_CONTROL, mcVKL_ARITH, 1, &arith);
  unlockMcModVkl(obj->mc_mod);
  if (e != 0) {
    unlockMcObj(obj);
    release_list(v);
    return fail(v, e);
  }
  p.var_slot = var;
  p.arith_slot = arith;
  ListBuild l{obj};
  if (!created(p.latched, mcVKL_VAR, p.var_slot)) cmd(l, mcPARID_FB_CREATE, var_par(p, kVarValue1));
  if (!created(p.latched, mcVKL_ARITH, p.arith_slot)) {
    cmd(l, mcPARID_FB_CREATE, arith_par(p, kArithMode));
    // The new block is set to mode 0, then connected to its inputs, and gets its working mode
    // last, so it does not work with half its inputs assigned.
    cmd(l, arith_par(p, kArithMode), uint16_t{0});
    cmd(l, arith_par(p, kArithInput1), kParActSpeed);
    cmd(l, arith_par(p, kArithInput2), kParConstZero);
    cmd(l, arith_par(p, kArithMode), kArithMultiplyAdd);
  }
  // The factor and the monitor values are sent on every run: the write-back
  // of the last run gave the monitor its set position and speed again.
  cmd(l, arith_par(p, kArithFactor), speed_factor(p.latched));
  // Index and ParID are written in pairs: the index selects the monitor entry that the next write
  // fills, so the order matters. Entry 0 gets the encoder source read earlier, because configure()
  // points the drive's own setting at the set position.
  cmd(l, kParMonitorIndex, uint8_t{0});
  cmd(l, kParMonitorParID, p.read_230);
  cmd(l, kParMonitorIndex, uint8_t{1});
  cmd(l, kParMonitorParID, arith_par(p, kArithOutput));
  return send(v, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_MOVEMENT, mcVC_CHANNELS);
}

// Runs for both channel steps. CyclicWriteInit works on the request, and its step and tokens are
// copied back before the result is examined, so that locks it took or gave up are known on the
// error paths too.
Pass channels(Vc& v) {
  VC& p = v.p;
  CyclicWriteRequest q{};
  q.axis = p.latched;
  q.step = static_cast<uint8_t>(p.step);
  q.cycl_token = p.cycl_token;
  q.par_list_token = p.list_token;
  q.movement_list = 1;
  constexpr uint8_t kParams[3] = {kVarValue1, kVarValue2, kVarValue3};
  for (int i = 0; i < 3; ++i) {
    q.entries[i].par_id = var_par(p, kParams[i]);
    q.entries[i].size = 4;
    q.entries[i].slot_index = &p.slot[i];
  }
  const uint16_t r = CyclicWriteInit(&q, mcFB_VELOCITY_CONTROL);
  p.step = q.step;
  p.cycl_token = q.cycl_token;
  p.list_token = q.par_list_token;
  if (r == mcCYC_ERROR) {
    p.var_slot = 0;
    return fail(v, q.ErrorID);
  }
  if (r == mcCYC_REFUSED) {
    // error_id stays 0 here, and stopped() therefore reports an abort and not an error.
    p.aborted = 1;
    p.busy = 0;
    p.step = mcVC_ERROR;
    v.event = McTraceFbAborted;
    return Pass::kNext;
  }
  if (r != mcCYC_READY) return Pass::kWait;
  // Fills the slots before speed control is configured and started, so the cyclic data already
  // holds the current inputs by then.
  copy_values(p, obj_of(v)->mc_mod);
  p.step = mcVC_CONFIGURE;
  return Pass::kNext;
}

Pass configure(Vc& v) {
  VC& p = v.p;
  McObj* obj = obj_of(v);
  Pass out{};
  if (!admitted(v, obj, &out)) return out;
  if (!take_locks(v, obj)) return Pass::kWait;
  ListBuild l{obj};
  // Still set when write_back restarts speed control during a stop. The speed sources, prediction
  // time and encoder source are then in place from the first start and are not sent again.
  const bool running = p.active != 0;
  if (!running) {
    cmd(l, kParCyclicSpeedParID, var_par(p, kVarValue1));
    cmd(l, kParAdditiveParID, var_par(p, kVarValue2));
    cmd(l, kParFilterA0, 0.0f);
    cmd(l, kParFilterA1, 0.0f);
  }
  // The filter is switched off before its sources change; start() switches it on again.
  cmd(l, kParFilterType, kFilterOff);
  // The two modes use the sources crosswise: peak-scaled puts the torque value on C0 and the peak
  // torque on C1, direct puts 0 on C0 and the torque value on C1.
  if (p.torque_mode == mcVC_TORQUE_PEAK_SCALED) {
    cmd(l, kParFilterC1ParID, kParPeakTorque);
    cmd(l, kParFilterC0ParID, var_par(p, kVarValue3));
  } else {
    cmd(l, kParFilterC0ParID, uint16_t{0});
    cmd(l, kParFilterC1ParID, var_par(p, kVarValue3));
  }
  if (!running) {
    const float prediction = obj->mod_entry != nullptr ? obj->mod_entry->drive_cycle_s : 0.0f;
    cmd(l, kParPredictionTime, prediction);
    cmd(l, kParActEncParID, kParSetPosition);
  }
  // Without SetGains the drive keeps the gains it has.
  if (p.set_gains != 0) {
    cmd(l, kParGain, p.gain);
    cmd(l, kParIntegralTime, p.integral_time);
  }
  return send(v, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_MOVEMENT, mcVC_START);
}

Pass start(Vc& v) {
  VC& p = v.p;
  // The drive's parameters have been changed by now, so a fallen Enable goes through the stop and
  // write-back and not straight to idle.
  if (p.Enable == 0) {
    p.step = mcVC_STOP;
    return Pass::kNext;
  }
  McObj* obj = obj_of(v);
  Pass out{};
  if (!admitted(v, obj, &out)) return out;
  if (!take_locks(v, obj)) return Pass::kWait;
  // The speed bounds come from the axis's limit values, while the ramps come from the converted
  // inputs.
  const MoveRates lim = axis_rates(p.latched, mcAX_LIMIT_VALUES);
  const MoveRates k = move_rates(obj, p.latched, 0.0f, p.acceleration, p.deceleration, true);
  ListBuild l{obj};
  l.role_f32(mcROLE_BASIS_SPEED_POS, lim.v_pos);
  l.role_f32(mcROLE_BASIS_SPEED_NEG, lim.v_neg);
  l.role_f32(mcROLE_BASIS_ACC_POS, k.a_pos);
  l.role_f32(mcROLE_BASIS_DEC_POS, k.d_pos);
  l.role_f32(mcROLE_BASIS_ACC_NEG, k.a_neg);
  l.role_f32(mcROLE_BASIS_DEC_NEG, k.d_neg);
  // The list carries the first set speed itself, and in direct mode the torque too. The filter and
  // the start command stand last, after everything they depend on.
  cmd(l, var_par(p, kVarValue1), p.value1);
  if (p.torque_mode == mcVC_TORQUE_DIRECT) cmd(l, var_par(p, kVarValue3), p.value3);
  cmd(l, kParFilterType, kFilterFeedForward);
  cmd(l, kParStartCyclicSpeed, kStartCyclicSpeed);
  return send(v, obj, l.count, mcPARLIST_FORMAT_SHADOW, mcPARLIST_MOVEMENT, mcVC_RUNNING);
}

void list_done(Vc& v, McObj* obj) {
  VC& p = v.p;
  switch (p.list_step) {
    case mcVC_DRIVE_BLOCKS:
      mark_created(p.latched, mcVKL_VAR, p.var_slot);
      mark_created(p.latched, mcVKL_ARITH, p.arith_slot);
      break;
    case mcVC_CONFIGURE:
      if (p.set_gains != 0) p.gains_set = 1;
      break;
    case mcVC_START: {
      // The axis may have begun to stop while the list was under way. Ownership is then not
      // claimed, and running() sees the foreign state and goes to the stop.
      const uint16_t s = obj->PLCopenAxisState;
      if (s != mcSTATE_STOPPING && s != mcSTATE_ERRORSTOP) {
        obj->PLCopenAxisState = mcSTATE_VELOCITY_CONTROL;
        obj->owner_fb = mcFB_VELOCITY_CONTROL;
        obj->last_cmd_fb = mcFB_VELOCITY_CONTROL;
        obj->pending_state = 0;
        // Object and instance get the same new number: a command counter of 7 becomes 8, and both
        // owner counters read 8.
        obj->owner_counter = ++obj->cmd_counter;
        p.owner_counter = obj->owner_counter;
        p.active = 1;
      }
      break;
    }
    case mcVC_GAINS:
      p.gains_set = 1;
      break;
    default:
      break;
  }
}

Pass wait_list(Vc& v) {
  VC& p = v.p;
  McObj* obj = obj_of(v);
  // The lock is needed because list_done changes the state and owner of the object. If none of the
  // three flags is set, the step stays and the next call looks again.
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const ParList& l = obj->par_list;
  Pass out = Pass::kWait;
  if (l.done != 0) {
    release_list(v);
    list_done(v, obj);
    p.step = p.next_step;
    out = Pass::kNext;
  } else if (l.error != 0) {
    release_list(v);
    obj->pending_state = 0;
    out = stop_then_fail(v, mcERR_INVALID_INPUT);
  } else if (l.refused != 0) {
    release_list(v);
    obj->pending_state = 0;
    p.step = mcVC_STOP;
    v.event = McTraceFbAborted;
    out = Pass::kNext;
  }
  unlockMcObj(obj);
  return out;
}

// ---- running ----

Pass running(Vc& v) {
  VC& p = v.p;
  McObj* obj = obj_of(v);
  if (p.Enable == 0) {
    // Picks up the present Deceleration for the stop. The result is ignored on purpose: with
    // invalid inputs the earlier ramps remain and the stop uses those.
    compute_values(p, obj, true);
    p.enable = 0;
    p.step = mcVC_STOP;
    return Pass::kNext;
  }
  // A value that cannot be sent stops speed control; the last good values
  // stay in the drive until the stop.
  if (!finite_inputs(p) || !compute_values(p, obj, false)) {
    return stop_then_fail(v, mcERR_INVALID_INPUT);
  }
  // In normal running new set values travel through the slots alone, with no parameter list, so
  // they can change on every call.
  copy_values(p, obj->mc_mod);
  p.set_gains = p.SetGains != 0 ? 1 : 0;
  const uint16_t s = obj->PLCopenAxisState;
  if (s == mcSTATE_ERRORSTOP) return stop_then_fail(v, mcERR_CONTINUOUS_MOVE);
  if (s != mcSTATE_VELOCITY_CONTROL) {
    p.step = mcVC_STOP;
    return Pass::kNext;
  }
  if (p.TorqueMode != p.torque_mode) return stop_then_fail(v, mcERR_INPUT_CHANGED);
  p.active = 1;
  // Re-arms the gains: they are sent once per rise of SetGains. New gain values are ignored while
  // it stays on, until it has been off for a call.
  if (p.set_gains == 0) p.gains_set = 0;
  if (p.Enable != 1) {
    p.step = mcVC_STOP;
    return Pass::kNext;
  }
  if (p.set_gains != 0 && p.gains_set == 0) {
    p.gain = p.SpeedGain;
    p.integral_time = p.SpeedIntegralTime;
    p.step = mcVC_GAINS;
    return Pass::kNext;
  }
  return Pass::kWait;
}

Pass gains(Vc& v) {
  VC& p = v.p;
  if (p.Enable == 0) {
    p.step = mcVC_STOP;
    return Pass::kNext;
  }
  McObj* obj = obj_of(v);
  Pass out{};
  if (!admitted(v, obj, &out)) return out;
  if (!take_locks(v, obj)) return Pass::kWait;
  ListBuild l{obj};
  cmd(l, kParGain, p.gain);
  cmd(l, kParIntegralTime, p.integral_time);
  // Returns to running through the waiting step, and list_done sets gains_set, which keeps
  // running() from sending them again.
  return send(v, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, mcVC_RUNNING);
}

// ---- the stop and the write-back (300..302 and 310..312) ----

bool to_report(const VC& p) { return p.aborted != 0 || p.error_id != 0 || p.stop_error != 0; }

Pass stop(Vc& v) {
  VC& p = v.p;
  if (p.read_230 == 0) {
    // Nothing changed in the drive yet.
    release_list(v);
    if (!to_report(p)) {
      release_all(v);
      p.step = mcVC_IDLE;
      return Pass::kNext;
    }
    // No write-back follows here, so the stored error is moved to error_id now and not in end().
    if (p.stop_error != 0 && p.error_id == 0) p.error_id = p.stop_error;
    p.step = mcVC_ERROR;
    return Pass::kNext;
  }
  McObj* obj = obj_of(v);
  p.stop_started = 1;
  // The three values are cleared in stages: the additive speed now, the cyclic speed once the stop
  // movement has ended, and the torque in end().
  p.value2 = 0.0f;
  copy_values(p, obj->mc_mod);
  // With the power block as owner or the axis in error stop, no stop command is sent; the step
  // moves on to the write-back in the same call.
  if (obj->owner_fb == mcFB_POWER || obj->PLCopenAxisState == mcSTATE_ERRORSTOP) {
    ++p.step;
    return Pass::kNext;
  }
  MOVIQAXIS_typ* a = p.latched;
  if (lockMcObj(obj) == 0) return Pass::kWait;
  if (LockStopConfig(a) == 0) {
    unlockMcObj(obj);
    return Pass::kWait;
  }
  // CopyDecelLimit works on a local copy, so p.deceleration keeps the converted input.
  float d = p.deceleration;
  CopyDecelLimit(a, &d);
  auto* data = static_cast<uint8_t*>(a->nc_obj->data);
  std::memcpy(data + mcAXDATA_STOP_PARAM, &d, sizeof d);
  data[mcAXDATA_STOP_VARIANT] = mcSTOP_VARIANT_PARAM;
  const uint16_t r = McNcaction(a, mcSUBJECT_MOVE_STOP, mcACTION_MOVE_STOP, mcFB_VELOCITY_CONTROL);
  unlockMcObj(obj);
  if (r != 0) {
    // The stop settings are unlocked here because no stop was issued. After a successful command
    // this function leaves them locked.
    UnlockStopConfig(a);
    return Pass::kWait;
  }
  ++p.step;
  return Pass::kWait;
}

Pass write_back(Vc& v) {
  VC& p = v.p;
  McObj* obj = obj_of(v);
  // The parameters must not be restored while a movement is still active, as the stop runs with
  // the present configuration.
  if (p.latched->move_subject != 0) return Pass::kWait;
  // A restart is allowed only if there is nothing to report and the axis is still in velocity
  // control. If the inputs are invalid, the code falls through and finishes the write-back.
  if (p.Enable != 0 && !to_report(p) && obj->PLCopenAxisState == mcSTATE_VELOCITY_CONTROL) {
    // Enabled again while stopping: speed control starts again.
    if (compute_values(p, obj, true)) {
      p.enable = p.Enable;
      p.set_gains = p.SetGains != 0 ? 1 : 0;
      p.gain = p.SpeedGain;
      p.integral_time = p.SpeedIntegralTime;
      p.stop_started = 0;
      copy_values(p, obj->mc_mod);
      p.step = mcVC_CONFIGURE;
      return Pass::kNext;
    }
  }
  p.value1 = 0.0f;
  copy_values(p, obj->mc_mod);
  if (!take_locks(v, obj)) return Pass::kWait;
  ListBuild l{obj};
  // The filter goes off before its two sources are removed. Then come the values saved by
  // read_values, and finally the monitor's set position and set speed.
  cmd(l, kParFilterType, kFilterOff);
  cmd(l, kParFilterC0ParID, uint16_t{0});
  cmd(l, kParFilterC1ParID, uint16_t{0});
  cmd(l, kParGain, p.read_253);
  cmd(l, kParIntegralTime, p.read_255);
  cmd(l, kParPredictionTime, p.read_102);
  cmd(l, kParActEncParID, p.read_230);
  cmd(l, kParMonitorIndex, uint8_t{0});
  cmd(l, kParMonitorParID, kParSetPosition);
  cmd(l, kParMonitorIndex, uint8_t{1});
  cmd(l, kParMonitorParID, kParSetSpeed);
  return send(v, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL,
              static_cast<uint16_t>(p.step + 1));
}

Pass end(Vc& v) {
  VC& p = v.p;
  McObj* obj = obj_of(v);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  p.active = p.busy = p.gains_set = p.stop_started = 0;
  p.value3 = 0.0f;
  copy_values(p, obj->mc_mod);
  // A state set by another block in the meantime is left as it is, together with its owner.
  if (p.latched->ctrl_on != 0 && obj->PLCopenAxisState == mcSTATE_VELOCITY_CONTROL) {
    obj->PLCopenAxisState = mcSTATE_STANDSTILL;
    obj->owner_fb = 0;
  }
  if (p.stop_error != 0 && p.error_id == 0) p.error_id = p.stop_error;
  unlockMcObj(obj);
  // The semaphore is freed so that another instance can start. The cyclic data token is kept on
  // the normal path and handed to CyclicWriteInit on the next run.
  if (p.sem_token != 0) UnlockSemaphore(obj->mc_mod->vel_ctrl_semaphore, p.sem_token);
  p.sem_token = 0;
  if (p.error_id != 0) {
    p.error = 1;
    p.step = mcVC_ERROR;
    v.event = McTraceFbError;
  } else if (p.Enable != 0 && p.Enable == p.enable) {
    // Another block took the axis while Enable stayed TRUE.
    p.step = mcVC_ERROR;
    if (p.aborted == 0) v.event = McTraceFbAborted;
  } else {
    p.aborted = 0;
    p.step = mcVC_IDLE;
  }
  return Pass::kNext;
}

// ---- step 255 ----

Pass stopped(Vc& v) {
  VC& p = v.p;
  p.value1 = p.additive = p.value2 = p.value3 = 0.0f;
  p.acceleration = p.deceleration = p.gain = p.integral_time = 0.0f;
  p.enable = p.torque_mode = p.set_gains = 0;
  p.read_253 = p.read_255 = p.read_102 = 0;
  p.read_230 = 0;
  p.stop_error = 0;
  p.active = p.busy = p.gains_set = p.stop_started = 0;
  if (obj_of(v) != nullptr) release_all(v);
  // Arriving here without an error number means that the run was aborted.
  if (p.error_id == 0) p.aborted = 1;
  if (p.Enable != 0) return Pass::kWait;
  p.aborted = p.error = 0;
  p.error_id = 0;
  p.step = mcVC_IDLE;
  return Pass::kNext;
}

Pass step(Vc& v) {
  VC& p = v.p;
  const uint16_t s = p.step;
  if (s >= 1 && s <= mcVC_GAINS) {
    McCheckSingle c{};
    c.latched = p.latched;
    c.axis = p.Axis;
    // The start-up and homing checks are made once, before the first list; the later steps test
    // for a changed axis alone.
    c.flags = s == mcVC_READ ? mcCHK_AXIS_CHANGED | mcCHK_STARTUP | mcCHK_HOMED : mcCHK_AXIS_CHANGED;
    if (CheckFunctSingle(&c) == 0) return Pass::kWait;
    if (c.result != 0) {
      // A running axis is stopped in order. If a stop has already started or the axis is not
      // active, the locks are freed and the error is shown directly.
      if (p.active != 0 && p.stop_started == 0) return stop_then_fail(v, c.result);
      release_all(v);
      return fail(v, c.result);
    }
  }
  switch (s) {
    case mcVC_IDLE: return idle(v);
    case mcVC_READ: return read_values(v);
    case mcVC_DRIVE_BLOCKS: return drive_blocks(v);
    case mcVC_CHANNELS:
    case mcVC_CHANNELS_WAIT: return channels(v);
    case mcVC_CONFIGURE: return configure(v);
    case mcVC_START: return start(v);
    case mcVC_RUNNING: return running(v);
    case mcVC_GAINS: return gains(v);
    case mcVC_WAIT_LIST: return wait_list(v);
    case mcVC_TAKEN_OVER:
    case mcVC_STOP: return stop(v);
    case mcVC_TAKEN_OVER + 1:
    case mcVC_STOP + 1: return write_back(v);
    case mcVC_TAKEN_OVER + 2:
    case mcVC_STOP + 2: return end(v);
    case mcVC_ERROR: return stopped(v);
    default:
      // An unknown step number frees everything and restarts from idle on the next call.
      release_all(v);
      p.step = mcVC_IDLE;
      return Pass::kWait;
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_VelocityControl(MC_ZK_VelocityControl_typ* p) {
  using namespace mc;
  if (p == nullptr) return;
  // Skips the work while the block is idle with nothing to show. Busy keeps the calls effective
  // after Enable has fallen, so that the stop and write-back can finish.
  if (p->Enable == 0 && p->Busy == 0 && p->CommandAborted == 0 && p->Error == 0) return;
  Vc v{*p};
  if (p->aborted == 0 && p->latched != nullptr) {
    uint8_t state = 0;
    if (checkNWStatus(p->latched, p->latched, &p->busy, &p->error, &p->error_id, &state,
                      &p->active) == 0) {
      McObj* obj = mc_obj_of(p->latched);
      // The drive's parameters are written back when the axis starts up again.
      if (obj != nullptr && p->read_230 != 0 && obj->mc_mod->vel_ctrl_restore == 0) {
        // stopped() will clear the saved values in this same call, so they are copied to the
        // module first. The restore flag protects a set that is already waiting there from being
        // overwritten.
        McMod* mod = obj->mc_mod;
        mod->saved_vel_ctrl[0] = p->read_253;
        mod->saved_vel_ctrl[1] = p->read_255;
        mod->saved_vel_ctrl[2] = p->read_102;
        mod->saved_vel_ctrl_230 = p->read_230;
        mod->vel_ctrl_restore = 1;
      }
      // The event is set on entry to the error step alone, otherwise a lasting fault would be
      // traced on every call.
      if (p->step != mcVC_ERROR) v.event = McTraceFbError;
      p->step = mcVC_ERROR;
    }
  }
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(v) == Pass::kWait) break;
  }
  // An error overrides busy and active, whichever step it came from.
  if (p->error_id != 0) {
    p->busy = 0;
    p->active = 0;
    p->error = 1;
  }
  // The outputs are written once, after the loop, so the caller does not see the states passed
  // through within a call.
  p->ErrorID = p->error_id;
  p->Active = p->active;
  p->Busy = p->busy;
  p->CommandAborted = p->aborted;
  p->Error = p->error;
  p->GainsSet = p->gains_set;
  if (v.event != 0) trace_block_event(v.event, mcFB_VELOCITY_CONTROL, p->latched, p->error_id);
}
