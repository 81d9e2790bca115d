// MC_ZK_OffsetZone (see mc_zk_offset_zone.h).
#include "mc_zk_offset_zone.h"

#include <cmath>
#include <cstring>

#include "mc_cyclic_move.h"
#include "mc_frame.h"
#include "mc_shift_engine.h"
#include "mc_shift_frame.h"
#include "mc_units.h"

namespace mc {

namespace {

constexpr float kTwoPow31 = 2147483648.0f;
constexpr int64_t kIntervalMax = 0x7FFFFFFE;  // the drive's largest master interval

static_assert(mcOBJ_OFFSET_ZONE_SHADOWS + sizeof(OffsetZoneShadows) <= mcOBJ_BRC_DP);

}  // namespace

OffsetZoneShadows* offset_zone_shadows(McObj* obj) {
  return reinterpret_cast<OffsetZoneShadows*>(reinterpret_cast<uint8_t*>(obj) +
                                              mcOBJ_OFFSET_ZONE_SHADOWS);
}

uint16_t offset_zone_master(const McObj* slave, uint16_t source, uint16_t set_value_par_id,
                            OffsetZoneMaster* out) {
  const McObj* zone_master = slave;
  if (source == mcSHIFT_SOURCE_MASTER) {
    if (slave->cam_master.MasterParID != 0) {
      *out = OffsetZoneMaster{};
      return 0;
    }
    MOVIQAXIS_typ* m = slave->cam_master.MasterAxis;
    uint16_t error = 0;
    if (m == nullptr || axisValid(m, m, &error) == 0) return mcERR_INVALID_INPUT;
    zone_master = mc_obj_of(m);
  }
  const uint32_t f = zone_master->units_factor == 0 ? 1 : zone_master->units_factor;
  out->factor = f;
  out->rounding = 0.5f / static_cast<float>(f);
  const bool own_period = source == mcSHIFT_SOURCE_MASTER || set_value_par_id == 0;
  out->period = own_period && zone_master->period > 0 ? zone_master->period : 0;
  return 0;
}

uint16_t offset_zone_of(float zone_start, float zone_end, float interval,
                        const OffsetZoneMaster& master, OffsetZone* out) {
  if (!finite_input(zone_start) || !finite_input(zone_end) || !finite_input(interval)) {
    return mcERR_INVALID_INPUT;
  }
  const float f = static_cast<float>(master.factor == 0 ? 1 : master.factor);
  int64_t length = 0;
  if (interval == 0.0f && master.period > 0) {
    length = master.period;
  } else {
    // In REAL arithmetic, as the controller does; cut towards zero.
    const float units = std::trunc((interval + master.rounding) * f);
    if (!(std::fabs(units) < kTwoPow31)) return mcERR_INVALID_INPUT;
    length = static_cast<int64_t>(units);
  }
  if (length < 1 || length > kIntervalMax) return mcERR_INVALID_INPUT;
  const float start = zone_start * f;
  float end = zone_end * f;
  const auto i = static_cast<float>(length);
  if (start < 0.0f || start > i || i < end - start) return mcERR_INVALID_INPUT;
  if (start >= end) end += i;
  // The drive takes zone positions of 0..2^31 only.
  if (end < 0.0f || end > kTwoPow31) return mcERR_INVALID_INPUT;
  out->interval = static_cast<int32_t>(length);
  out->start = start;
  out->end = end;
  return 0;
}

namespace {

using Block = MC_ZK_OffsetZone_typ;
using namespace shift_frame;

constexpr uint8_t kReady = 20;
constexpr uint8_t kSend = 30;

ShiftSend send_of(const Block* b) {
  ShiftSend q;
  q.slot = static_cast<uint8_t>(b->ProfileSlot);
  q.var_slot = static_cast<uint8_t>(b->VarSlot);
  q.profile = mcSHIFT_PROFILE_ZONE;
  q.set_value_par_id = b->LatchedSetValueParID;
  return q;
}

// The speeds, accelerations, the interval and the zone must be finite
// numbers; they are converted when sent. A shift without speed or
// acceleration could never end (the drive refuses them as the profile
// block's limits): they are refused when taken, also while the block runs.
bool finite_inputs(const Block* b) {
  return finite_input(b->Velocity) && finite_input(b->Acceleration) &&
         finite_input(b->MasterMaxVelocity) && finite_input(b->MasterInterval) &&
         finite_input(b->ZoneStart) && finite_input(b->ZoneEnd) && b->Velocity != 0.0f &&
         b->Acceleration > 0.0f;
}

// State 0: the checks, the claim of the slave's offset record and the
// latched inputs.
Next step_idle(Block* b) {
  Next next = Next::kEnd;
  if (!idle_start(b, &next)) return next;
  if (b->ShiftMode > kShiftModeMax ||
      (b->Mode != 0 && b->Mode != mcSHIFT_SOURCE_MASTER) || !finite_inputs(b)) {
    return fail(b, mcERR_INVALID_INPUT);
  }
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (lockMcObj(s) == 0) return Next::kEnd;
  const uint16_t error = shift_claim(s, mcFB_ZK_OFFSET_ZONE, b->ShiftMode, b->SetValueParID, b->Mode,
                      &b->ShiftToken);
  unlockMcObj(s);
  if (error != 0) return fail(b, error);
  b->LatchedSetValueParID = b->SetValueParID;
  b->LatchedMasterMaxVelocity = b->MasterMaxVelocity;
  b->LatchedMasterInterval = b->MasterInterval;
  b->LatchedMode = b->Mode;
  b->LatchedShiftMode = b->ShiftMode;
  b->LatchedVelocity = b->Velocity;
  b->LatchedAcceleration = b->Acceleration;
  b->BusyInternal = 1;
  b->State = mcSHIFT_CREATE;
  return Next::kRun;
}

// State 1: the drive blocks as for MC_ZK_Offset (the profile block is the
// one held under FB 58). The shadows are made to match no value, so the
// first list after the creation sends every limit and the zone: another
// shift block may have written them in the meantime.
Next step_create(Block* b) {
  if (b->Enable == 0) return give_back(b, mcFB_ZK_OFFSET_ZONE);
  std::memset(offset_zone_shadows(mc_obj_of(b->LatchedAxis)), 0xFF, sizeof(OffsetZoneShadows));
  return shift_frame::step_create(b, mcFB_ZK_OFFSET_ZONE, mcFB_ZK_OFFSET, mcSHIFT_PROFILE_ZONE,
                                  b->LatchedMode);
}

// The zone master's factor and term, and the slave's units, while coupled.
// False for a master axis that is not valid.
bool units_of(Block* b, const McObj* s) {
  const uint32_t f = b->LatchedSetValueParID != 0 || s->units_factor == 0 ? 1 : s->units_factor;
  b->UnitsFactor = f;
  b->RoundingTerm = 0.5f / static_cast<float>(f);
  OffsetZoneMaster m;
  if (offset_zone_master(s, b->LatchedMode, b->LatchedSetValueParID, &m) != 0) return false;
  b->MasterFactor = m.factor;
  b->MasterRoundingTerm = m.rounding;
  return true;
}

// State 20: the shift is ready; it follows the coupling and starts a shift
// on a StartShift edge.
Next step_ready(Block* b) {
  Next next = Next::kEnd;
  if (!checked(b, b->LatchedMode, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (b->Enable == 0) {
    if (b->StartShift == 0) b->StartLatch = 0;
    b->NextState = mcSHIFT_IDLE;
    b->State = kStop;
    return Next::kRun;
  }
  const uint8_t status = block_status(b, s);
  if (!coupled(s)) {
    b->ValidInternal = b->DoneInternal = 0;
    b->UnitsFactor = 1;
    b->RoundingTerm = 0.5f;
    if (b->StartShift != 0) b->StartLatch = 1;
    return decoupling(b, s) ? Next::kRun : Next::kEnd;
  }
  b->LatchedAxisState = s->PLCopenAxisState;
  if (!units_of(b, s)) return stop_for(b, mcERR_INVALID_INPUT);
  if (status == 0 && b->BlockStarted == 0) {
    b->NextState = kReady;
    b->State = kSend;
    return Next::kRun;
  }
  b->ValidInternal = 1;
  if (status > kStatusAtTarget) {
    b->BlockStarted = status;
    if (b->LatchedSetValueParID != 0) b->DoneInternal = 0;
  } else if (status == kStatusAtTarget && b->BlockStarted > kStatusAtTarget &&
             (block_output(b, s) == b->Target || b->LatchedSetValueParID != 0)) {
    b->DoneInternal = 1;
    b->BlockStarted = 1;
    return Next::kEnd;
  }
  if (!finite_inputs(b)) return stop_for(b, mcERR_INVALID_INPUT);
  b->LatchedVelocity = b->Velocity;
  b->LatchedAcceleration = b->Acceleration;
  if (b->StartShift != 0 && b->StartLatch == 0) {
    if (b->LatchedSetValueParID == 0) {
      int32_t amount = 0;
      if (shift_drive_units(b->Shift, b->UnitsFactor, b->RoundingTerm, &amount) != 0) {
        return stop_for(b, mcERR_INVALID_INPUT);
      }
      const int64_t target =
          (b->LatchedShiftMode & 1) != 0 ? int64_t{b->Target} + amount : amount;
      if (target < INT32_MIN || target > INT32_MAX) return stop_for(b, mcERR_INVALID_INPUT);
      b->Target = static_cast<int32_t>(target);
    }
    b->DoneInternal = 0;
    b->StartLatch = b->StartPending = 1;
    b->LatchedMasterMaxVelocity = b->MasterMaxVelocity;
    b->LatchedMasterInterval = b->MasterInterval;
    b->NextState = kReady;
    b->State = kSend;
    return Next::kRun;
  }
  if (b->StartShift == 0) b->StartLatch = b->StartedInternal = 0;
  return Next::kEnd;
}

// The maximum master speed in the zone master's drive units/s: the input
// when above 0.5, else the ParID master's maximum, else the master's (or for
// source 0 the slave's) present speed, at least 0.5. False without a valid
// master axis.
bool master_speed_of(const Block* b, const McObj* s, float* out) {
  if (b->LatchedMasterMaxVelocity > kDefaultMasterSpeed) {
    *out = b->LatchedMasterMaxVelocity * static_cast<float>(b->MasterFactor);
    return true;
  }
  const MOVIQAXIS_typ* speed_of = b->LatchedAxis;
  if (b->LatchedMode == mcSHIFT_SOURCE_MASTER) {
    if (s->cam_master.MasterParID != 0) {
      *out = s->cam_master.MasterVmax;
      return true;
    }
    speed_of = master_axis(s);
    if (speed_of == nullptr) return false;
  }
  *out = std::fmax(kDefaultMasterSpeed, std::fabs(axis_f32(speed_of, mcAX_ACT_VELOCITY)));
  return true;
}

template <typename T>
void changed(McObj* s, uint16_t* count, uint8_t slot, uint8_t par, T v, ParShadow* shadow) {
  enterNewParamValueToParList(s, count, &v, shadow, sizeof v, VklParID(mcVKL_MPGEN, slot, par));
}

// State 30: the limits and the zone (each when changed), the new target
// and, at the first start, the profile block's initial target, master
// ParID and zone mode.
Next step_send(Block* b) {
  Next next = Next::kEnd;
  if (!checked(b, b->LatchedMode, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_list(b, s)) return Next::kEnd;
  auto refuse = [&](uint16_t error) {
    unlockMcObj(s);
    release_list(b, s);
    return stop_for(b, error);
  };
  float master_speed = 0.0f;
  if (!master_speed_of(b, s, &master_speed)) return refuse(kNoMaster);
  const auto f = static_cast<float>(b->UnitsFactor);
  const float max_acc = b->LatchedAcceleration * f;
  const float max_speed = std::fabs(b->LatchedVelocity) * f;
  OffsetZoneMaster m;
  OffsetZone zone;
  if (!finite_input(master_speed) || !finite_input(max_acc) || !finite_input(max_speed) ||
      offset_zone_master(s, b->LatchedMode, b->LatchedSetValueParID, &m) != 0 ||
      offset_zone_of(b->ZoneStart, b->ZoneEnd, b->LatchedMasterInterval, m, &zone) != 0) {
    return refuse(mcERR_INVALID_INPUT);
  }
  b->ZoneStartUnits = zone.start;
  b->ZoneEndUnits = zone.end;
  ShiftSend q = send_of(b);
  q.start_latch = b->StartLatch != 0;
  q.first_start = block_status(b, s) == 0 && b->BlockStarted == 0;
  q.output = block_output(b, s);
  if (q.first_start) {
    if (b->LatchedMode == 0) {
      q.master_par_id = s->par_id_table[kRoleSlavePosition];
    } else if (s->cam_master.MasterParID != 0 && s->cam_master.MasterAxis == b->LatchedAxis) {
      q.master_par_id = s->cam_master.MasterParID;
    } else {
      if (master_axis(s) == nullptr) return refuse(mcERR_INVALID_INPUT);
      q.master_par_id = s->cam_master.MasterSource;
    }
  }
  OffsetZoneShadows* sh = offset_zone_shadows(s);
  uint16_t count = 0;
  changed(s, &count, q.slot, mcSHIFT_PAR_MASTER_SPEED, master_speed, &sh->master_speed);
  changed(s, &count, q.slot, mcSHIFT_PAR_MAX_ACC, max_acc, &sh->max_acc);
  changed(s, &count, q.slot, mcSHIFT_PAR_MAX_SPEED, max_speed, &sh->max_speed);
  changed(s, &count, q.slot, mcSHIFT_PAR_ZONE_START, zone.start, &sh->zone_start);
  changed(s, &count, q.slot, mcSHIFT_PAR_ZONE_END, zone.end, &sh->zone_end);
  changed(s, &count, q.slot, mcSHIFT_PAR_INTERVAL, zone.interval, &sh->interval);
  shift_start_entries(s, mcFB_ZK_OFFSET_ZONE, q, &b->Target, &b->BlockStarted, &s->offset_reset,
                      &count);
  return hand_over(b, s, count, mcPARLIST_FORMAT_SHADOW, 1, mcFB_ZK_OFFSET_ZONE, b->NextState);
}

Next step(Block* b) {
  constexpr uint16_t fb = mcFB_ZK_OFFSET_ZONE;
  switch (b->State) {
    case mcSHIFT_IDLE:
      return step_idle(b);
    case mcSHIFT_CREATE:
      return step_create(b);
    case kCyclicRead:
    case kCyclicRead + 1:
    case kCyclicRead + 2:
      return step_cyclic_read(b, fb, b->LatchedMode, kReady);
    case kReady:
      return step_ready(b);
    case kSend:
      return step_send(b);
    case kStop:
      return step_stop(b, fb, send_of(b), &b->ActualOffset);
    case kDecoupled:
      return step_decoupled(b, fb, send_of(b), b->LatchedMode);
    case kWaitBlock:
      return step_wait_block(b, kReady);
    case kWaitList:
      return step_wait_list(b, fb);
    case mcSHIFT_ERROR:
      return step_error(b, fb);
    default:
      return Next::kEnd;
  }
}

}  // namespace

uint16_t OffsetZoneFunction(MC_ZK_OffsetZone_typ* b) {
  return shift_frame::run(b, mcFB_ZK_OFFSET_ZONE, &b->ActualOffset, step);
}

}  // namespace mc

extern "C" void MC_ZK_OffsetZone(MC_ZK_OffsetZone_typ* instance) {
  if (instance->Enable == 0 && instance->Busy == 0 && instance->Error == 0) return;
  mc::OffsetZoneFunction(instance);
}
