// The shared cam automat programming procedure (see mc_camaut.h).
#include "mc_camaut.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "mc_axis_startup.h"
#include "moviq/byte_access.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_units.h"

namespace mc {

namespace {

// The cyclic position masters 1..5 of the drive's network coupling, by the
// receive channel 0..4.
constexpr uint16_t kReceiveMaster[5] = {542, 543, 548, 902, 903};

// Clamps instead of wrapping, so a 64-bit position past either end of the int32_t range becomes
// the nearest limit.
int32_t saturate_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A product that overflowed to infinity becomes the largest finite float. NaN fails both
// comparisons and would pass through, so camaut_rate rejects non-finite input before it
// multiplies.
float saturate_rate(float v) {
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return v;
}

// The drive takes a compensation speed up to one drive-unit range (2^31)
// per drive cycle. Checked against a cycle of 4 ms, so that no drive
// cycle up to that refuses a speed a loader let through.
constexpr float kCompSpeedBound = 2147483648.0f / 0.004f;
// The least compensation acceleration and the longest jolt time the drive
// takes; the largest lead-in and minimum master compensation distance.
constexpr float kLeastAcceleration = 1.1920929e-7f;
constexpr float kLongestJoltTime = 10.0f;
constexpr int32_t kLargestDistance = 0x7FFFFFFE;
constexpr uint16_t kLastCamSlot = 14;
constexpr uint16_t kZeroProfile = 0xFFFE;
constexpr uint16_t kLinearProfile = 0xFFFF;

// Both ends are inclusive, and a NaN gives false because its comparisons fail.
bool in_range(float v, float low, float high) { return v >= low && v <= high; }

}  // namespace

// Expects values already converted to drive units; camaut_config_state_valid does that conversion
// and ends here.
bool camaut_state_drive_valid(const CamAutStateDrive& v) {
  // Slots 0 to 14 pass, as do the two special values at the top of the 16-bit range; 15 to 0xFFFD
  // is refused.
  const bool cam_index = v.cam_index <= kLastCamSlot || v.cam_index == kZeroProfile ||
                         v.cam_index == kLinearProfile;
  const bool comp_mode = v.comp_mode == 0 || (v.comp_mode >= 30 && v.comp_mode <= 40);
  if (!cam_index || !comp_mode || v.master_factor < 1 || v.master_factor > kLargestDistance ||
      v.rel_entry < 0 || v.rel_entry > kLargestDistance) {
    return false;
  }
  // With the limits off, their fields are not looked at, so whatever they hold cannot make the
  // state invalid.
  if (!v.limits) return true;
  // The lowest speed may be negative while the highest may not. Both accelerations need at least
  // kLeastAcceleration, so zero is refused.
  return v.min_master_comp >= 0 && v.min_master_comp <= kLargestDistance &&
         in_range(v.vmin, -kCompSpeedBound, kCompSpeedBound) &&
         in_range(v.vmax, 0.0f, kCompSpeedBound) && in_range(v.acc1, kLeastAcceleration, FLT_MAX) &&
         in_range(v.acc2, kLeastAcceleration, FLT_MAX) && in_range(v.jolt, 0.0f, kLongestJoltTime);
}

// Fills a drive-unit copy of the state step by step and passes it to camaut_state_drive_valid.
// Fields belonging to a skipped step keep the initial values of CamAutStateDrive. The conversions
// are the same ones used when the list is built, so both refuse the same non-finite inputs.
bool camaut_config_state_valid(const CamAutConfigState& s, const McObj* master,
                               const McObj* slave, bool unconverted, bool comp_sent) {
  CamAutStateDrive v;
  v.cam_index = s.CamDataIndex;
  v.master_factor = s.MasterFactor;
  v.comp_mode = s.CompMode;
  if (comp_sent) {
    // The master and slave compensation distances have no range of their own in the drive check;
    // converting them into a scratch variable just proves that they are finite.
    int32_t unused = 0;
    if (!camaut_distance(s.MasterCompDistance, master, unconverted, &unused) ||
        !camaut_distance(s.SlaveCompDistance, slave, false, &unused) ||
        !camaut_distance(s.RelEntryDistance, master, unconverted, &v.rel_entry)) {
      return false;
    }
    v.limits = s.CompLimitsUsed != 0;
  }
  if (v.limits) {
    v.jolt = s.CompJoltTime;
    int32_t unused = 0;
    // Master distances follow the unconverted flag, while slave values are scaled by the slave
    // axis in either case.
    if (!camaut_distance(s.MinMasterCompDistance, master, unconverted, &v.min_master_comp) ||
        !camaut_distance(s.MinSlaveCompDistance, slave, false, &unused) ||
        !camaut_distance(s.MaxSlaveCompDistance, slave, false, &unused) ||
        !camaut_rate(s.MinSlaveCompVelocity, slave, false, &v.vmin) ||
        !camaut_rate(s.MaxSlaveCompVelocity, slave, false, &v.vmax) ||
        !camaut_rate(s.MaxSlaveCompAccel1, slave, false, &v.acc1) ||
        !camaut_rate(s.MaxSlaveCompAccel2, slave, false, &v.acc2) || !finite_input(v.jolt)) {
      return false;
    }
  }
  return camaut_state_drive_valid(v);
}

// Returns false and leaves *out untouched for a non-finite value. With unconverted set, the factor
// is 1 and the rounding term 0.5, and axis is not dereferenced.
bool camaut_distance(float v, const McObj* axis, bool unconverted, int32_t* out) {
  if (!finite_input(v)) return false;
  *out = unconverted ? to_drive_units(v, 1, 0.5f)
                     : to_drive_units(v, axis->modulo.factor, axis->modulo.half_inv_factor);
  return true;
}

// The rounding term is added before scaling, so it must be in user units: half_inv_factor with an
// axis factor, 0.5 with factor 1. For example, an unconverted 2.7 reaches f32_to_u32 as 3.2.
bool camaut_interval(float v, const McObj* master, bool unconverted, uint32_t* out) {
  if (!finite_input(v)) return false;
  const float f = unconverted ? 1.0f : static_cast<float>(master->modulo.factor);
  const float r = unconverted ? 0.5f : master->modulo.half_inv_factor;
  *out = f32_to_u32((v + r) * f);
  return true;
}

// Speeds and accelerations are scaled without a rounding term because they stay floats. An
// overflowing product ends at FLT_MAX, which still passes the inclusive acceleration limit in
// camaut_state_drive_valid.
bool camaut_rate(float v, const McObj* axis, bool unconverted, float* out) {
  if (!finite_input(v)) return false;
  *out = unconverted ? v : saturate_rate(v * static_cast<float>(axis->modulo.factor));
  return true;
}

bool camaut_start_position(const CamAutConfig& c, const McObj* master,
                           const MOVIQAXIS_typ* master_axis, bool unconverted, int32_t* out) {
  // The drive-unit position is the starting value; without the mcCA_START_DRIVE_UNITS flag it is
  // overwritten by the converted StartPosition. Either one then goes through the period shift.
  int32_t pos = c.StartPositionDrive;
  if ((c.StartMode & mcCA_START_DRIVE_UNITS) == 0 &&
      !camaut_distance(c.StartPosition, master, unconverted, &pos)) {
    return false;
  }
  *out = camaut_period_start(pos, master, master_axis, unconverted);
  return true;
}

int32_t camaut_period_start(int32_t pos, const McObj* master, const MOVIQAXIS_typ* master_axis,
                            bool unconverted) {
  const int32_t period = master->modulo.period;
  // Without a positive period there is nothing to step by, and the early return also keeps the
  // division below from dividing by zero. The position then comes back without the period offset.
  if (unconverted || period <= 0) return pos;
  // The first value of pos + base + k x period at or above the actual
  // position, in 64 bits so that no addition wraps.
  int64_t x = int64_t{pos} + master->modulo.act_period_offset;
  // The four position bytes are assembled as little-endian unsigned, then reinterpreted as signed
  // so that negative positions compare correctly.
  const auto act = static_cast<int32_t>(
      moviq::get_u32le(reinterpret_cast<const uint8_t*>(master_axis) + mcAX_MON_POSITION));
  // Rounds the number of missing periods up. With period 1000, offset 5000 and pos 200, x is 5200;
  // for an actual position of 7300 the gap is 2100, (2100 + 999) / 1000 gives 3, and x becomes
  // 8200. An x already at or above the actual position stays as it is.
  if (x < act) x += (act - x + period - 1) / period * period;
  return saturate_i32(x);
}

// Compares the drive address rather than the pointers, so two axis structures describing the same
// channel count as equal.
bool same_drive_channel(const MOVIQAXIS_typ* a, const MOVIQAXIS_typ* b) {
  return a->network_type == b->network_type && a->if_index == b->if_index &&
         a->node == b->node && a->channel == b->channel;
}

// On the same channel the source is a parameter of that channel: the caller's ID if given, else
// the first entry of the master's ID table. Otherwise it is the cyclic master for the receive
// channel, for example 548 for channel 2. A result of 0 means no source was found.
uint16_t camaut_master_source(const MOVIQAXIS_typ* master, const MOVIQAXIS_typ* slave,
                              uint16_t master_par_id, uint8_t receive_channel) {
  if (same_drive_channel(master, slave)) {
    if (master_par_id != 0) return master_par_id;
    const McObj* m = mc_obj_of(master);
    return m != nullptr ? m->par_id_table[0] : 0;
  }
  return receive_channel < 5 ? kReceiveMaster[receive_channel] : 0;
}

// Runs one step of the master transfer. The progress lives in the variables c points to, so the
// caller must pass the same ones again while the result is mcMSI_BUSY. *error is written only when
// mcMSI_FAILED is returned.
uint16_t camaut_master_channel(MOVIQAXIS_typ* master, MOVIQAXIS_typ* slave, uint16_t par_id,
                               uint8_t execute, uint8_t latched_execute,
                               const CamAutMasterChannel& c, uint16_t fb_number, uint16_t* error) {
  MasterSendRequest r{};
  r.master = master;
  r.slave = slave;
  r.par_id = par_id;
  r.step = *c.step;
  r.send_index = *c.send_index;
  r.receive_index = *c.receive_index;
  r.master_list_token = *c.master_list_token;
  r.slave_list_token = *c.slave_list_token;
  r.send_token = *c.send_token;
  r.receive_token = *c.receive_token;
  r.command = execute;
  r.latched_command = latched_execute;
  // The command counter is optional; its presence marks the request as a movement list and also
  // lets an abort reach the caller below.
  if (c.command_counter != nullptr) {
    r.movement_list = 1;
    r.cmd_counter = *c.command_counter;
  }
  // The step, indexes and tokens are copied back before the result is examined, so that
  // camaut_master_release sees tokens acquired during this very call.
  const uint16_t result = MasterSendInit(&r, fb_number);
  *c.step = r.step;
  *c.send_index = r.send_index;
  *c.receive_index = r.receive_index;
  *c.master_list_token = r.master_list_token;
  *c.slave_list_token = r.slave_list_token;
  *c.send_token = r.send_token;
  *c.receive_token = r.receive_token;
  switch (result) {
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
    case mcMSI_RESTART:
    case mcMSI_BUSY:
      return result;
    case mcMSI_FAILED:
      *error = r.error_id;
      return mcMSI_FAILED;
    case mcMSI_ABORTED:
      // An abort is passed on if the caller can handle it; otherwise it is treated like a refusal,
      // which releases the tokens and reports a list transfer error.
      if (c.command_counter != nullptr || c.refusal_aborts) return mcMSI_ABORTED;
      [[fallthrough]];
    default:
      // Refused by the drive's list (CAN): the block reports the transfer.
      camaut_master_release(master, slave, c);
      *error = mcERR_PAR_LIST_TRANSFER;
      return mcMSI_FAILED;
  }
}

// A zero token means that nothing is held. All four are cleared at the end, so a repeated call
// unlocks nothing twice.
void camaut_master_release(MOVIQAXIS_typ* master, MOVIQAXIS_typ* slave,
                           const CamAutMasterChannel& c) {
  if (*c.master_list_token != 0) {
    if (McObj* m = mc_obj_of(master)) unlockMcObjParArray(m, *c.master_list_token);
  }
  if (*c.slave_list_token != 0) {
    if (McObj* s = mc_obj_of(slave)) unlockMcObjParArray(s, *c.slave_list_token);
  }
  if (*c.send_token != 0) unlockPositionSend(master, *c.send_token);
  if (*c.receive_token != 0) unlockPositionReceive(slave, *c.receive_token);
  *c.master_list_token = *c.slave_list_token = *c.send_token = *c.receive_token = 0;
}

bool CamAutList::value(uint8_t role, const void* v, uint8_t length, void* shadow) {
  return value_forced(role, v, length, shadow, force_ != 0);
}

// True only if the entry was added to the list; any other outcome gives false.
bool CamAutList::value_forced(uint8_t role, const void* v, uint8_t length, void* shadow,
                              bool forced) {
  return enterNewParamValueToParListForce(obj_, count_, v, static_cast<ParShadow*>(shadow), length,
                                          obj_->par_id_table[role], forced ? 1 : 0) ==
         mcENTER_ADDED;
}

// Passes no shadow, so neither a stored value nor the force flag plays a part.
void CamAutList::direct(uint8_t role, uint8_t v) { direct_value(role, &v, sizeof v); }

void CamAutList::direct_value(uint8_t role, const void* v, uint8_t length) {
  enterParListCommand(obj_, count_, v, length, obj_->par_id_table[role]);
}

void camaut_additive_entry(CamAutList& l, uint8_t role, uint16_t v, uint16_t* shadow,
                           bool forced) {
  // A zero must not replace a source in the shadow that is_shift_output recognises, so no entry is
  // made, even when forced. A nonzero value goes on to the normal path.
  if (v == 0 && is_shift_output(*shadow)) return;
  l.value_forced(role, &v, sizeof v, shadow, forced);
}

// On success both the parameter array and the object are locked, and the caller must go on to
// camaut_send_list, which drops the object lock. If the object lock fails, the array lock is given
// back, so no half-taken state remains.
bool camaut_take_list(McObj* obj, uint8_t* token) {
  if (!par_list_free(obj)) return false;
  if (lockMcObjParArray(obj, token) == 0) return false;
  if (lockMcObj(obj) == 0) {
    unlockMcObjParArray(obj, *token);
    *token = 0;
    return false;
  }
  return true;
}

void camaut_release_list(McObj* obj, uint8_t* token) {
  if (*token != 0) unlockMcObjParArray(obj, *token);
  *token = 0;
}

bool camaut_send_list(MOVIQAXIS_typ* axis, McObj* obj, uint8_t* token, uint16_t count,
                      uint16_t format, uint16_t fb_number, uint16_t action) {
  const uint16_t r =
      send_par_list(axis, obj, count, format, mcPARLIST_TAIL, 0, fb_number, action);
  // The object lock ends here whether or not the send worked. The array token is kept after a
  // successful send, until camaut_poll_list sees the end of the transfer.
  unlockMcObj(obj);
  if (r != 0) {
    camaut_release_list(obj, token);
    return false;
  }
  obj->CamAutDataFB = fb_number;
  return true;
}

CamAutListEnd camaut_poll_list(McObj* obj, uint8_t* token) {
  // A busy object counts as pending, so the caller simply polls again.
  if (lockMcObj(obj) == 0) return CamAutListEnd::kPending;
  const ParList& pl = obj->par_list;
  CamAutListEnd end = CamAutListEnd::kPending;
  if (pl.done != 0) {
    end = CamAutListEnd::kDone;
  } else if (pl.error != 0 || pl.refused != 0) {
    end = CamAutListEnd::kRefused;
  }
  // The token is given up on success and on refusal alike; while pending it must stay held because
  // the list is still in use.
  if (end != CamAutListEnd::kPending) camaut_release_list(obj, token);
  unlockMcObj(obj);
  return end;
}

namespace {

// The eight compensation limits of a state in drive units.
struct CompLimits {
  int32_t min_master = 0;
  int32_t min_slave = 0;
  int32_t max_slave = 0;
  float vmin = 0.0f;
  float vmax = 0.0f;
  float acc1 = 0.0f;
  float acc2 = 0.0f;
  float jolt = 0.0f;
};

void comp_limit_entries(CamAutList& l, const CompLimits& v, CamAutShadowState& sh) {
  l.value(mcROLE_CA_MIN_MASTER_COMP, v.min_master, &sh.min_master_comp);
  l.value(mcROLE_CA_MIN_SLAVE_COMP, v.min_slave, &sh.min_slave_comp);
  l.value(mcROLE_CA_MAX_SLAVE_COMP, v.max_slave, &sh.max_slave_comp);
  l.value(mcROLE_CA_MIN_VEL, v.vmin, &sh.min_slave_vel);
  l.value(mcROLE_CA_MAX_VEL, v.vmax, &sh.max_slave_vel);
  l.value(mcROLE_CA_MAX_ACC1, v.acc1, &sh.max_slave_acc1);
  l.value(mcROLE_CA_MAX_ACC2, v.acc2, &sh.max_slave_acc2);
  l.value(mcROLE_CA_JOLT_TIME, v.jolt, &sh.jolt_time);
}

}  // namespace

// Converts every limit before entering the first one, so a non-finite input returns an error with
// the list and the shadows unchanged.
uint16_t camaut_state_limits(CamAutList& l, const McObj* master, const CamAutConfigState& s,
                             CamAutShadowState& sh, bool unconverted) {
  const McObj* slave = l.obj();
  CompLimits v;
  if (!camaut_distance(s.MinMasterCompDistance, master, unconverted, &v.min_master) ||
      !camaut_distance(s.MinSlaveCompDistance, slave, false, &v.min_slave) ||
      !camaut_distance(s.MaxSlaveCompDistance, slave, false, &v.max_slave) ||
      !camaut_rate(s.MinSlaveCompVelocity, slave, false, &v.vmin) ||
      !camaut_rate(s.MaxSlaveCompVelocity, slave, false, &v.vmax) ||
      !camaut_rate(s.MaxSlaveCompAccel1, slave, false, &v.acc1) ||
      !camaut_rate(s.MaxSlaveCompAccel2, slave, false, &v.acc2) || !finite_input(s.CompJoltTime)) {
    return mcERR_INVALID_INPUT;
  }
  v.jolt = s.CompJoltTime;
  comp_limit_entries(l, v, sh);
  return 0;
}

// limits_sent remembers whether this state's own limits were entered. Limits in use are entered
// and set the flag; once they are switched off, defaults are entered one time and the flag is
// cleared; a state that never used them adds nothing.
uint16_t camaut_comp_limits(CamAutList& l, const McObj* master, const MOVIQAXIS_typ* slave_axis,
                            const CamAutConfigState& s, CamAutShadowState& sh) {
  if (s.CompLimitsUsed != 0) {
    // A nonzero StateMasterParID makes the master distance go out unscaled.
    const uint16_t e = camaut_state_limits(l, master, s, sh, s.StateMasterParID != 0);
    if (e == 0) sh.limits_sent = 1;
    return e;
  }
  if (sh.limits_sent == 0) return 0;
  // Distances, lowest speed and jolt time come from the first state of the default image,
  // whichever state is being reset.
  const CamAutShadowState d = camaut_default_image().state[0];
  CompLimits v;
  v.min_master = d.min_master_comp;
  v.min_slave = d.min_slave_comp;
  v.max_slave = d.max_slave_comp;
  v.vmin = d.min_slave_vel;
  v.jolt = d.jolt_time;
  // The highest speed and the acceleration come from the slave axis instead of the image, and one
  // acceleration serves for both limits.
  cam_axis_limits(l.obj(), slave_axis, &v.vmax, &v.acc1);
  v.acc2 = v.acc1;
  sh.limits_sent = 0;
  comp_limit_entries(l, v, sh);
  return 0;
}

}  // namespace mc
