// MC_ZK_OffsetVelocity (see mc_zk_offset_velocity.h).
#include "mc_zk_offset_velocity.h"

#include <cmath>
#include <cstring>

#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_shift_engine.h"
#include "mc_shift_frame.h"
#include "mc_units.h"

namespace mc {

namespace {

using Block = MC_ZK_OffsetVelocity_typ;
using namespace shift_frame;

// The speed and the acceleration in the slave's drive units; false, nothing
// changed, when an input or its conversion is not a finite number or the
// acceleration is negative (a maximum acceleration the drive cannot take).
bool converted(const Block* b, float* speed, float* acc) {
  const auto f = static_cast<float>(b->UnitsFactor);
  const float v = b->Velocity * f;
  const float a = b->Acceleration * f;
  if (!finite_input(b->Velocity) || !finite_input(b->Acceleration) || !finite_input(v) ||
      !finite_input(a) || a < 0.0f) {
    return false;
  }
  *speed = v;
  *acc = a;
  return true;
}

// State 0: the images cleared; with Enable the checks, the claim of the
// slave's offset record (mode word 0, so a coupling start resets the
// offset), the speeds and the latched ParIDs.
Next step_idle(Block* b) {
  b->ValidInternal = b->BusyInternal = b->ErrorInternal = b->AtSpeedInternal = 0;
  b->ErrorNumber = b->PendingError = 0;
  b->SpeedUnits = b->AccelerationUnits = b->LastSpeed = 0.0f;
  b->LatchedAxisState = 0;
  b->BlockStarted = 0;
  b->Stale = 0;
  Next next = Next::kEnd;
  if (!idle_enable(b, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  b->UnitsFactor = s->units_factor == 0 ? 1 : s->units_factor;
  float speed = 0.0f;
  float acc = 0.0f;
  if (!converted(b, &speed, &acc)) return fail(b, mcERR_INVALID_INPUT);
  if (lockMcObj(s) == 0) return Next::kEnd;
  const uint16_t error = shift_claim(s, mcFB_ZK_OFFSET_VELOCITY, 0, 0, 0, &b->ShiftToken);
  unlockMcObj(s);
  if (error != 0) return fail(b, error);
  b->SpeedUnits = speed;
  b->AccelerationUnits = acc;
  b->LatchedVelocityParID = b->VelocityParID;
  b->LatchedPositiveParID = b->PositiveParID;
  b->LatchedNegativeParID = b->NegativeParID;
  b->BusyInternal = 1;
  b->State = mcSHIFT_CREATE;
  return Next::kRun;
}

constexpr uint16_t kFb = mcFB_ZK_OFFSET_VELOCITY;
constexpr uint8_t kWrite = 9;  // 9, 10: the write set-up's own steps
constexpr uint8_t kRunning = 20;
constexpr uint8_t kSend = 30;
constexpr uint8_t kStatusConstSpeed = 3;
constexpr float kChange = 1.0f / 8388608.0f;  // 2^-23: smaller changes are not sent
constexpr uint16_t kCmpMode = 4;
constexpr uint16_t kCmpResult = 5;
constexpr uint16_t kCmpNonZero = 5;  // 1 below and above the threshold 0
constexpr uint8_t kBitMode = 0;
constexpr uint8_t kBitOperandA = 1;
constexpr uint8_t kBitOperandB = 9;
constexpr uint8_t kBitInput = 17;
constexpr uint8_t kBitResult = 27;
constexpr uint16_t kBitPack = 4;
constexpr uint8_t kArithMode = 0;
constexpr uint8_t kArithInput1 = 1;
constexpr uint8_t kArithInput2 = 2;
constexpr uint8_t kArithResult = 5;
constexpr uint16_t kArithMultiply = 3;
constexpr uint8_t kMuxMode = 0;
constexpr uint8_t kMuxSelector = 1;
constexpr uint8_t kMuxSelectorMax = 2;
constexpr uint8_t kMuxOutput = 4;  // "FB MUX: Output value R4"
constexpr uint8_t kMuxInput0 = 7;
constexpr uint16_t kMuxPlain = 1;
constexpr uint8_t kVarFactor = 8;  // the variable's I2 word: -1
constexpr uint16_t kConstantZero = 292;  // "Function block: Constant zero"

template <typename T>
void cmd(McObj* s, uint16_t* count, uint16_t par_id, T v) {
  enterParListCommand(s, count, &v, sizeof v, par_id);
}

bool triggered(const Block* b) {
  return b->LatchedPositiveParID != 0 || b->LatchedNegativeParID != 0;
}
uint16_t profile_par(const Block* b, uint8_t p) {
  return VklParID(mcVKL_MPGEN, static_cast<uint8_t>(b->ProfileSlot), p);
}
uint16_t var_speed(const Block* b) {
  return VklParID(mcVKL_VAR, static_cast<uint8_t>(b->VarSlot), mcSHIFT_VAR_SPEED);
}

// A drive block of the network: created unless the drive has it already.
void create_once(const Block* b, McObj* s, uint16_t* count, uint16_t kind, uint16_t slot) {
  if (VklCreated(b->LatchedAxis, kind, slot)) return;
  cmd(s, count, mcPARID_FB_CREATE, VklParID(kind, static_cast<uint8_t>(slot), 0));
}

// The network's slots (the variable when it carries the speed or the
// factor -1) marked created once the drive took the list that created them.
void mark_created(const Block* b) {
  const bool own_speed = b->LatchedVelocityParID == 0;
  if (own_speed || triggered(b)) VklMarkCreated(b->LatchedAxis, mcVKL_VAR, b->VarSlot);
  if (!triggered(b)) return;
  VklMarkCreated(b->LatchedAxis, mcVKL_CMP, b->CmpSlot);
  VklMarkCreated(b->LatchedAxis, mcVKL_CMP, b->CmpSlot + 1);
  VklMarkCreated(b->LatchedAxis, mcVKL_BIT, b->BitSlot);
  VklMarkCreated(b->LatchedAxis, mcVKL_ARITH, b->ArithSlot);
  VklMarkCreated(b->LatchedAxis, mcVKL_MUX, b->MuxSlot);
}

// The network's drive blocks found or allocated (under the Vkl lock the
// caller holds): the variable unless VelocityParID alone gives the speed;
// with a trigger the comparator pair, the bit, arithmetic and multiplexer
// blocks; always the profile block (held under FB 58, as MC_ZK_Offset's).
uint16_t allocate(Block* b) {
  const MOVIQAXIS_typ* a = b->LatchedAxis;
  uint8_t var = 0, cmp = 0, bit = 0, arith = 0, mux = 0, profile = 0;
  uint16_t error = 0;
  if (b->LatchedVelocityParID == 0 || triggered(b)) {
    error = VklFindAlloc(nullptr, a, kFb, mcVKL_VAR, 1, &var);
  }
  if (error == 0 && triggered(b)) {
    error = VklFindAlloc(nullptr, a, kFb, mcVKL_CMP, 2, &cmp);
    if (error == 0) error = VklFindAlloc(nullptr, a, kFb, mcVKL_BIT, 1, &bit);
    if (error == 0) error = VklFindAlloc(nullptr, a, kFb, mcVKL_ARITH, 1, &arith);
    if (error == 0) error = VklFindAlloc(nullptr, a, kFb, mcVKL_MUX, 1, &mux);
  }
  if (error == 0) error = VklFindAlloc(nullptr, a, mcFB_ZK_OFFSET, mcVKL_MPGEN, 1, &profile);
  if (error != 0) return error;
  b->VarSlot = var;
  b->CmpSlot = cmp;
  b->BitSlot = bit;
  b->ArithSlot = arith;
  b->MuxSlot = mux;
  b->ProfileSlot = profile;
  return 0;
}

// The trigger network: each comparator 1 while its trigger is not 0, the
// bit block packs them into 1 (positive alone), 2 (negative alone) or 0 and
// 3, and the multiplexer selects 0, the speed, the speed x -1 or 0. The
// profile block takes the multiplexer's REAL output: an R4 speed source
// reaches it whole.
void network_entries(Block* b, McObj* s, uint16_t* count) {
  const auto cmp = [&](uint16_t k, uint8_t p) {
    return VklParID(mcVKL_CMP, static_cast<uint8_t>(b->CmpSlot + k), p);
  };
  const auto bit = [&](uint8_t p) { return VklParID(mcVKL_BIT, static_cast<uint8_t>(b->BitSlot), p); };
  const auto arith = [&](uint8_t p) {
    return VklParID(mcVKL_ARITH, static_cast<uint8_t>(b->ArithSlot), p);
  };
  const auto mux = [&](uint8_t p) { return VklParID(mcVKL_MUX, static_cast<uint8_t>(b->MuxSlot), p); };
  const uint16_t triggers[2] = {b->LatchedPositiveParID, b->LatchedNegativeParID};
  for (uint16_t k = 0; k < 2; ++k) {
    create_once(b, s, count, mcVKL_CMP, b->CmpSlot + k);
    cmd(s, count, cmp(k, 0), triggers[k] != 0 ? triggers[k] : kConstantZero);
    cmd(s, count, cmp(k, kCmpMode), kCmpNonZero);
  }
  create_once(b, s, count, mcVKL_BIT, b->BitSlot);
  cmd(s, count, bit(kBitOperandA), uint32_t{1});
  cmd(s, count, bit(kBitOperandA + 1), uint32_t{1});
  cmd(s, count, bit(kBitOperandB), uint32_t{0});
  cmd(s, count, bit(kBitOperandB + 1), uint32_t{1});
  cmd(s, count, bit(kBitInput), cmp(0, kCmpResult));
  cmd(s, count, bit(kBitInput + 1), cmp(1, kCmpResult));
  cmd(s, count, bit(kBitMode), kBitPack);
  const uint16_t speed = b->LatchedVelocityParID != 0 ? b->LatchedVelocityParID : var_speed(b);
  create_once(b, s, count, mcVKL_ARITH, b->ArithSlot);
  if (b->LatchedVelocityParID == 0) cmd(s, count, var_speed(b), b->SpeedUnits);
  cmd(s, count, arith(kArithInput1), speed);
  const uint16_t factor = VklParID(mcVKL_VAR, static_cast<uint8_t>(b->VarSlot), kVarFactor);
  cmd(s, count, factor, int16_t{-1});
  cmd(s, count, arith(kArithInput2), factor);
  cmd(s, count, arith(kArithMode), kArithMultiply);
  create_once(b, s, count, mcVKL_MUX, b->MuxSlot);
  cmd(s, count, mux(kMuxSelector), bit(kBitResult));
  cmd(s, count, mux(kMuxSelectorMax), uint16_t{3});
  cmd(s, count, mux(kMuxInput0), kConstantZero);
  cmd(s, count, mux(kMuxInput0 + 1), speed);
  cmd(s, count, mux(kMuxInput0 + 2), arith(kArithResult));
  cmd(s, count, mux(kMuxInput0 + 3), kConstantZero);
  cmd(s, count, mux(kMuxMode), kMuxPlain);
}

// State 1: Enable FALSE gives the record back. Otherwise the drive blocks
// found or allocated, the network created (once) and wired, the profile
// block created with its speed source and limits and, on a coupled slave,
// started in the velocity mode on the automat's additive slave input.
Next step_create(Block* b) {
  if (b->Enable == 0) return give_back(b, kFb);
  Next next = Next::kEnd;
  if (!checked(b, 0, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (!take_create_locks(b, s)) return Next::kEnd;
  const uint16_t error = allocate(b);
  unlockMcModVkl(s->mc_mod);
  if (error != 0) {
    unlockMcObj(s);
    release_list(b, s);
    return fail(b, error);
  }
  uint16_t count = 0;
  if (b->LatchedVelocityParID == 0 || triggered(b)) create_once(b, s, &count, mcVKL_VAR, b->VarSlot);
  if (triggered(b)) network_entries(b, s, &count);
  uint16_t speed_source = var_speed(b);
  if (triggered(b)) {
    speed_source = VklParID(mcVKL_MUX, static_cast<uint8_t>(b->MuxSlot), kMuxOutput);
  } else if (b->LatchedVelocityParID != 0) {
    speed_source = b->LatchedVelocityParID;
  }
  cmd(s, &count, mcPARID_FB_CREATE, profile_par(b, mcSHIFT_PAR_MODE));
  cmd(s, &count, profile_par(b, mcSHIFT_PAR_MODE), uint16_t{0});
  cmd(s, &count, profile_par(b, mcSHIFT_PAR_SPEED_PARID), speed_source);
  cmd(s, &count, profile_par(b, mcSHIFT_PAR_MASTER_PARID), uint16_t{0});
  cmd(s, &count, profile_par(b, mcSHIFT_PAR_MAX_ACC), b->AccelerationUnits);
  cmd(s, &count, profile_par(b, mcSHIFT_PAR_MAX_SPEED), s->speed_limit_pos);
  if (coupled(s)) {
    b->LatchedAxisState = s->PLCopenAxisState;
    b->BlockStarted = 1;
    shift_additive_entry(s, kFb, static_cast<uint8_t>(b->ProfileSlot), &count);
    cmd(s, &count, profile_par(b, mcSHIFT_PAR_MODE), uint16_t{mcSHIFT_PROFILE_VELOCITY});
  }
  return hand_over(b, s, count, mcPARLIST_FORMAT_SHADOW, 0, kFb, kCyclicRead);
}

// The speed into the variable's write slot, while the slot carries it.
void write_speed(const Block* b, McObj* s, float speed) {
  if (b->LatchedVelocityParID != 0) return;
  CyclicWriteSlot* w = cyclic_write_slot(s, static_cast<uint8_t>(b->WriteSlot));
  if (w == nullptr || w->par_id != var_speed(b)) return;
  std::memcpy(w->value, &speed, sizeof speed);
}

// States 9, 10: the variable's speed in the drive's cyclic write telegram.
Next step_write(Block* b) {
  Next next = Next::kEnd;
  if (!checked(b, 0, &next)) return next;
  CyclicWriteRequest q{};
  q.axis = b->LatchedAxis;
  q.step = b->State;
  q.cycl_token = b->CyclicToken;
  q.par_list_token = b->ParListToken;
  // The set-up gives the slot in its first step: kept across its calls.
  auto slot = static_cast<uint8_t>(b->WriteSlot);
  q.entries[0].par_id = var_speed(b);
  q.entries[0].size = 4;
  q.entries[0].slot_index = &slot;
  const uint16_t answer = CyclicWriteInit(&q, kFb);
  b->State = q.step;
  b->CyclicToken = q.cycl_token;
  b->ParListToken = q.par_list_token;
  b->WriteSlot = slot;
  switch (answer) {
    case mcCYC_READY:
      writeNetTraceInfo(McTraceFbExecuted | (uint32_t{kFb} << 16), b->LatchedAxis, 0);
      b->State = kRunning;
      return Next::kRun;
    case mcCYC_ERROR:
      return stop_for(b, q.ErrorID != 0 ? q.ErrorID : uint16_t{mcERR_INVALID_INPUT});
    case mcCYC_REFUSED:
      // Waiting would wait for ever: the drive refused the write list.
      return stop_for(b, mcERR_INVALID_INPUT);
    default:
      return Next::kEnd;
  }
}

// State 20: the speed runs. The block follows the coupling (stopped at its
// end, started again on its return), shows AtVelocity on constant speed in
// an image newer than the last speed change, sends a new acceleration and
// writes the speed every cycle.
Next step_running(Block* b) {
  Next next = Next::kEnd;
  if (!checked(b, 0, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  if (b->Enable == 0) {
    b->NextState = mcSHIFT_IDLE;
    b->State = kStop;
    return Next::kRun;
  }
  const McMod* mod = s->mc_mod;
  if (!coupled(s)) {
    b->ValidInternal = b->AtSpeedInternal = 0;
    if (s->PLCopenAxisState <= 2048 && b->LatchedAxisState >= kCoupledFirst) {
      b->LatchedAxisState = 0;
      b->NextState = kDecoupled;
      b->State = kStop;
      return Next::kRun;
    }
  } else {
    b->LatchedAxisState = s->PLCopenAxisState;
    const uint8_t status = block_status(b, s);
    if (status == 0 && b->BlockStarted == 0) {
      b->NextState = kRunning;
      b->State = kSend;
      return Next::kRun;
    }
    b->ValidInternal = 1;
    b->BlockStarted = 1;
    if (b->Stale != 0 && mod != nullptr &&
        static_cast<int8_t>(static_cast<uint8_t>(mod->last_counter_echoed - mod->records_in_use -
                                                 b->ExpectedCounter)) >= 0) {
      b->Stale = 0;
    }
    b->AtSpeedInternal = status == kStatusConstSpeed && b->Stale == 0 ? 1 : 0;
  }
  float speed = 0.0f;
  float acc = 0.0f;
  if (!converted(b, &speed, &acc)) return stop_for(b, mcERR_INVALID_INPUT);
  if (std::fabs(acc - b->AccelerationUnits) > kChange) {
    b->AccelerationUnits = acc;
    b->NextState = kRunning;
    b->State = kSend;
    return Next::kRun;
  }
  if (b->LatchedVelocityParID == 0) {
    b->SpeedUnits = speed;
    write_speed(b, s, speed);
    if (std::fabs(speed - b->LastSpeed) > kChange) {
      b->AtSpeedInternal = 0;
      b->Stale = 1;
      b->ExpectedCounter = static_cast<uint8_t>((mod != nullptr ? mod->last_counter_echoed : 0) + 1);
    }
    b->LastSpeed = speed;
  }
  return Next::kEnd;
}

// State 30: the acceleration, the additive input and, on a coupled slave
// whose block is not started, the velocity mode. A block is never started
// while the slave is not coupled: the automat would take its travel in at
// the coupling's return.
Next step_send(Block* b) {
  Next next = Next::kEnd;
  if (!checked(b, 0, &next)) return next;
  McObj* s = mc_obj_of(b->LatchedAxis);
  write_speed(b, s, b->SpeedUnits);
  if (!take_list(b, s)) return Next::kEnd;
  uint16_t count = 0;
  cmd(s, &count, profile_par(b, mcSHIFT_PAR_MAX_ACC), b->AccelerationUnits);
  shift_additive_entry(s, kFb, static_cast<uint8_t>(b->ProfileSlot), &count);
  if (coupled(s) && block_status(b, s) == 0 && b->BlockStarted == 0) {
    b->BlockStarted = 1;
    cmd(s, &count, profile_par(b, mcSHIFT_PAR_MODE), uint16_t{mcSHIFT_PROFILE_VELOCITY});
  }
  return hand_over(b, s, count, mcPARLIST_FORMAT_SHADOW, 1, kFb, b->NextState);
}

// State 40: the speed source to 0 and the profile block to mode 0; the
// offset stays where it is. A speed of the block's own on a coupled slave
// first ramps down to 0 at the block's acceleration: mode 0 at speed would
// stop the slave's offset within one drive cycle, beyond the drive's stop
// limit.
Next step_stop(Block* b) {
  McObj* s = mc_obj_of(b->LatchedAxis);
  write_speed(b, s, 0.0f);
  b->SpeedUnits = 0.0f;
  if (b->LatchedVelocityParID == 0 && coupled(s) && block_status(b, s) > kStatusAtTarget) {
    return Next::kEnd;
  }
  if (!take_list(b, s)) return Next::kEnd;
  uint16_t count = 0;
  cmd(s, &count, profile_par(b, mcSHIFT_PAR_MODE), uint16_t{0});
  return hand_over(b, s, count, mcPARLIST_FORMAT_NO_SHADOW, 0, kFb, b->NextState);
}

// State 150: the answer to the list; the speed keeps going to the drive
// while enabled, and the created network is marked once the drive took it.
Next step_wait(Block* b) {
  if (b->Enable != 0) write_speed(b, mc_obj_of(b->LatchedAxis), b->SpeedUnits);
  const uint8_t after = b->NextState;
  const Next next = step_wait_list(b, kFb);
  if (b->State == kCyclicRead && after == kCyclicRead) mark_created(b);
  return next;
}

Next step(Block* b) {
  switch (b->State) {
    case mcSHIFT_IDLE:
      return step_idle(b);
    case mcSHIFT_CREATE:
      return step_create(b);
    case kCyclicRead:
    case kCyclicRead + 1:
    case kCyclicRead + 2:
      return step_cyclic_read(b, kFb, 0, b->LatchedVelocityParID != 0 ? kRunning : kWrite);
    case kWrite:
    case kWrite + 1:
      return step_write(b);
    case kRunning:
      return step_running(b);
    case kSend:
      return step_send(b);
    case kStop:
      return step_stop(b);
    case kDecoupled:
      return step_wait_block(b, kRunning);
    case kWaitList:
      return step_wait(b);
    case mcSHIFT_ERROR:
      b->BlockStarted = 0;
      return step_error(b, kFb);
    default:
      return Next::kEnd;
  }
}

}  // namespace

uint16_t OffsetVelocityFunction(MC_ZK_OffsetVelocity_typ* b) {
  return shift_frame::run(b, mcFB_ZK_OFFSET_VELOCITY, &b->ActualOffset, step);
}

}  // namespace mc

extern "C" void MC_ZK_OffsetVelocity(MC_ZK_OffsetVelocity_typ* instance) {
  if (instance->Enable == 0 && instance->Busy == 0 && instance->Error == 0) return;
  mc::OffsetVelocityFunction(instance);
}
