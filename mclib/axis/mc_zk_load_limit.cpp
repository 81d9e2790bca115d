// MC_ZK_LimitLoad and MC_ZK_LimitLoadCam (see mc_load_limit.h): one step
// machine; the blocks differ in their drive blocks, their input checks, the
// entries of their lists and how an Update edge finds the changes.
#include <cstring>

#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_load_limit.h"
#include "mc_move_list.h"
#include "mc_torque_values.h"
#include "mc_units.h"
#include "mc_velocity_control.h"
#include "mc_vkl.h"

namespace mc {

namespace {

constexpr uint8_t kFirstList = 6;  // ListNextState of the first list: the status channel follows
constexpr uint8_t kVariableParameter = 4;  // R4 variable 0 of the variable block
constexpr uint16_t kMaxCamDataIndex = 20;
constexpr uint16_t kActualPosition = 111;  // the position controller's actual position
constexpr int kMaxPasses = 16;

// States of the extended blocks.
enum ZkState : uint8_t {
  kIdle = 0,
  kSend = 1,
  kListWait = 2,
  kChannel = 6,  // 6..8
  kActive = 15,
  kSwitchOff = 18,
  kError = 255,
};

// Parameters of the drive's curve block.
enum CurveParameter : uint8_t {
  kCurveMode = 0,
  kCurveInput = 1,
  kCurveIndex = 2,
  kCurveOutput = 8,
  kCurveInputFactor = 10,
  kCurveOutputFactor = 11,
};
constexpr uint16_t kCurveOff = 0;
constexpr uint16_t kCurveOn = 1;
constexpr uint16_t kCurveOnPeriodic = 2;

enum class Pass : uint8_t { kWait, kNext };

template <class Instance>
struct Call {
  Instance* p;
  uint16_t event = 0;
};

void put_u16(ListBuild& l, uint16_t id, uint16_t v) { l.command(id, &v, sizeof v); }
void put_i32(ListBuild& l, uint16_t id, int32_t v) { l.command(id, &v, sizeof v); }
void put_f32(ListBuild& l, uint16_t id, float v) { l.command(id, &v, sizeof v); }

// ---- what differs: MC_ZK_LimitLoad ----

using Zk = MC_ZK_LimitLoad_typ;

constexpr uint16_t fb_of(const Zk*) { return mcFB_ZK_LIMIT_LOAD; }
constexpr uint16_t vkl_kind(const Zk*) { return mcVKL_VAR; }
constexpr uint16_t vkl_count(const Zk*) { return 1; }
// The variable block is shared with MC_LimitLoad: held under its FB number.
constexpr uint16_t vkl_fb(const Zk*) { return mcFB_LIMIT_LOAD; }
uint16_t& slot_of(Zk* p) { return p->VarSlot; }
// The ParID that creates the drive block of a slot.
uint16_t create_par_id(const Zk*, uint8_t slot) { return VklParID(mcVKL_VAR, slot, kVariableParameter); }

float load_input(const Zk* p, int k) {
  const float v[4] = {p->LoadPosAccel, p->LoadPosDecel, p->LoadNegAccel, p->LoadNegDecel};
  return v[k];
}
uint16_t par_id_input(const Zk* p, int k) {
  const uint16_t v[4] = {p->LoadPosAccelParID, p->LoadPosDecelParID, p->LoadNegAccelParID, p->LoadNegDecelParID};
  return v[k];
}

void start_latch(Zk* p) {
  p->ChangeMask = 0xFF;
  for (int k = 0; k < 4; ++k) {
    p->LatchedParIDs[k] = par_id_input(p, k);
    if (p->LatchedParIDs[k] != 0) p->ChangeMask &= static_cast<uint8_t>(~(1u << k));
  }
}

// The values' error (a limit that is negative or no number), 0 none;
// true when it is shown at once before the first list.
uint16_t input_error(const Zk* p, bool* before_first_at_once) {
  *before_first_at_once = true;
  for (int k = 0; k < 4; ++k) {
    const float v = load_input(p, k);
    if (!finite_input(v) || v < 0.0f) return mcERR_INVALID_INPUT;
  }
  return 0;
}

// The limiter ParID that input k feeds, swapped between the directions for
// an inverse count direction.
uint16_t limiter_of(const Zk* p, int k) {
  constexpr uint16_t normal[4] = {mcPAR_TL_T1_POS, mcPAR_TL_T2_POS, mcPAR_TL_T1_NEG, mcPAR_TL_T2_NEG};
  constexpr uint16_t inverse[4] = {mcPAR_TL_T1_NEG, mcPAR_TL_T2_NEG, mcPAR_TL_T1_POS, mcPAR_TL_T2_POS};
  return inverse_count_direction(p->LatchedAxis) ? inverse[k] : normal[k];
}

uint16_t variable_of(const Zk* p, int k) {
  return VklParID(mcVKL_VAR, static_cast<uint8_t>(p->VarSlot), static_cast<uint8_t>(kVariableParameter + k));
}

// The entries of the limits: changed values into their variables, then the
// changed sources in the limiter's fixed order. False when there are none.
bool limit_entries(ListBuild& l, Zk* p, const McObj*) {
  for (int k = 0; k < 4; ++k) {
    if ((p->ChangeMask & (1u << k)) != 0) put_f32(l, variable_of(p, k), load_input(p, k));
  }
  constexpr uint16_t order[4] = {mcPAR_TL_T1_POS, mcPAR_TL_T2_POS, mcPAR_TL_T1_NEG, mcPAR_TL_T2_NEG};
  for (uint16_t limiter : order) {
    for (int k = 0; k < 4; ++k) {
      if (limiter_of(p, k) != limiter || (p->ChangeMask & (0x10u << k)) == 0) continue;
      const uint16_t source = par_id_input(p, k) != 0 ? par_id_input(p, k) : variable_of(p, k);
      put_u16(l, limiter, source);
    }
  }
  return p->ChangeMask != 0;
}

void latch_sent(Zk* p) {
  for (int k = 0; k < 4; ++k) {
    p->LatchedLoads[k] = load_input(p, k);
    p->LatchedParIDs[k] = par_id_input(p, k);
  }
}

void switch_off_entries(ListBuild& l, const Zk*) {
  put_u16(l, mcPAR_TL_T1_POS, mcTL_DEFAULT_T1_POS);
  put_u16(l, mcPAR_TL_T2_POS, mcTL_DEFAULT_T2_POS);
  put_u16(l, mcPAR_TL_T1_NEG, mcTL_DEFAULT_T1_NEG);
  put_u16(l, mcPAR_TL_T2_NEG, mcTL_DEFAULT_T2_NEG);
}

// An Update edge: the changes become the next list's entries; true when
// there are any.
bool update_edge(Zk* p) {
  uint8_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    const uint16_t id = par_id_input(p, k);
    if (id == 0 && (load_input(p, k) != p->LatchedLoads[k] || p->LatchedParIDs[k] != 0)) {
      mask |= static_cast<uint8_t>(1u << k);
    }
    if (id != p->LatchedParIDs[k]) mask |= static_cast<uint8_t>(0x10u << k);
  }
  p->ChangeMask = mask;
  return mask != 0;
}

void clear_latched(Zk* p) {
  std::memset(p->LatchedLoads, 0, sizeof p->LatchedLoads);
  std::memset(p->LatchedParIDs, 0, sizeof p->LatchedParIDs);
}

// ---- what differs: MC_ZK_LimitLoadCam ----

using Cam = MC_ZK_LimitLoadCam_typ;

constexpr uint16_t fb_of(const Cam*) { return mcFB_ZK_LIMIT_LOAD_CAM; }
constexpr uint16_t vkl_kind(const Cam*) { return mcVKL_CURVE; }
constexpr uint16_t vkl_count(const Cam*) { return 2; }
constexpr uint16_t vkl_fb(const Cam*) { return mcFB_ZK_LIMIT_LOAD_CAM; }
uint16_t& slot_of(Cam* p) { return p->CurveSlot; }
uint16_t create_par_id(const Cam*, uint8_t slot) { return VklParID(mcVKL_CURVE, slot, kCurveMode); }

void start_latch(Cam*) {}

// A cam data index beyond the drive's records or a negative input factor:
// shown after a switch-off list, also before the first list.
uint16_t input_error(const Cam* p, bool* before_first_at_once) {
  *before_first_at_once = false;
  if (p->PosCamDataIndex > kMaxCamDataIndex || p->NegCamDataIndex > kMaxCamDataIndex) {
    return mcERR_DATA_OBJECT_INDEX;
  }
  if (p->PosInputFactor < 0 || p->NegInputFactor < 0) return mcERR_INVALID_INPUT;
  return 0;
}

struct Curve {
  uint16_t index, latched_index;
  int32_t input, latched_input;
  int32_t output, latched_output;
  uint8_t slot;
};
Curve pos_curve(const Cam* p) {
  return {p->PosCamDataIndex, p->LatchedPosIndex, p->PosInputFactor, p->LatchedPosInput,
          p->PosOutputFactor, p->LatchedPosOutput, static_cast<uint8_t>(p->CurveSlot)};
}
Curve neg_curve(const Cam* p) {
  return {p->NegCamDataIndex, p->LatchedNegIndex, p->NegInputFactor, p->LatchedNegInput,
          p->NegOutputFactor, p->LatchedNegOutput, static_cast<uint8_t>(p->CurveSlot + 1)};
}

// A changed curve's parameters: switched off, its input, its changed data
// (all of it in the first list: a curve block created for an earlier block
// may still hold that block's values), switched on again.
void curve_entries(ListBuild& l, const Curve& c, bool first, bool periodic) {
  if (c.index == 0) return;
  if (!first && c.index == c.latched_index && c.input == c.latched_input && c.output == c.latched_output) return;
  put_u16(l, VklParID(mcVKL_CURVE, c.slot, kCurveMode), kCurveOff);
  put_u16(l, VklParID(mcVKL_CURVE, c.slot, kCurveInput), kActualPosition);
  if (first || c.index != c.latched_index) put_u16(l, VklParID(mcVKL_CURVE, c.slot, kCurveIndex), c.index);
  if (first || c.input != c.latched_input) put_i32(l, VklParID(mcVKL_CURVE, c.slot, kCurveInputFactor), c.input);
  if (first || c.output != c.latched_output) {
    put_i32(l, VklParID(mcVKL_CURVE, c.slot, kCurveOutputFactor), c.output);
  }
  put_u16(l, VklParID(mcVKL_CURVE, c.slot, kCurveMode), periodic ? kCurveOnPeriodic : kCurveOn);
}

// The limiter source a curve gives: its output, or the default back once
// its cam data index became 0.
uint16_t curve_source(const Curve& c, uint16_t default_source) {
  return c.index != 0 ? VklParID(mcVKL_CURVE, c.slot, kCurveOutput) : default_source;
}

bool limit_entries(ListBuild& l, Cam* p, const McObj* obj) {
  const bool inverse = inverse_count_direction(p->LatchedAxis);
  const Curve pos = pos_curve(p);
  const Curve neg = neg_curve(p);
  const Curve& feeds_t1_pos = inverse ? neg : pos;
  const Curve& feeds_t1_neg = inverse ? pos : neg;
  p->ChangeMask = 0;
  if (feeds_t1_pos.index != 0 || feeds_t1_pos.latched_index != 0) p->ChangeMask |= 0x30;
  if (feeds_t1_neg.index != 0 || feeds_t1_neg.latched_index != 0) p->ChangeMask |= 0xC0;
  const bool first = p->ListNextState == kFirstList;
  const bool periodic = obj->modulo.period != 0;
  curve_entries(l, pos, first, periodic);
  curve_entries(l, neg, first, periodic);
  if ((p->ChangeMask & 0x30) != 0) put_u16(l, mcPAR_TL_T1_POS, curve_source(feeds_t1_pos, mcTL_DEFAULT_T1_POS));
  if ((p->ChangeMask & 0xC0) != 0) put_u16(l, mcPAR_TL_T1_NEG, curve_source(feeds_t1_neg, mcTL_DEFAULT_T1_NEG));
  return l.count != 0;
}

void latch_sent(Cam* p) {
  p->LatchedPosIndex = p->PosCamDataIndex;
  p->LatchedNegIndex = p->NegCamDataIndex;
  p->LatchedPosInput = p->PosInputFactor;
  p->LatchedPosOutput = p->PosOutputFactor;
  p->LatchedNegInput = p->NegInputFactor;
  p->LatchedNegOutput = p->NegOutputFactor;
}

void switch_off_entries(ListBuild& l, const Cam* p) {
  if ((p->ChangeMask & 0x30) != 0) put_u16(l, mcPAR_TL_T1_POS, mcTL_DEFAULT_T1_POS);
  if ((p->ChangeMask & 0xC0) != 0) put_u16(l, mcPAR_TL_T1_NEG, mcTL_DEFAULT_T1_NEG);
}

// The changes are found when the list is built.
bool update_edge(Cam*) { return true; }

void clear_latched(Cam* p) {
  p->LatchedPosIndex = p->LatchedNegIndex = 0;
  p->LatchedPosInput = p->LatchedPosOutput = p->LatchedNegInput = p->LatchedNegOutput = 0;
}

// ---- the shared step machine ----

template <class I>
McObj* obj_of(const I* p) {
  return mc_obj_of(p->LatchedAxis);
}

template <class I>
void release_locks(I* p) {
  release_torque_locks(p->LatchedAxis, &p->ParListToken, &p->CyclicToken);
}

template <class I>
Pass fail(Call<I>& c, uint16_t error_id) {
  I* p = c.p;
  release_locks(p);
  p->InternalErrorID = error_id;
  p->ErrorFlag = 1;
  p->BusyFlag = 0;
  p->State = kError;
  c.event = McTraceFbError;
  return Pass::kNext;
}

// An error once a list may have set limits: the switch-off list first.
template <class I>
Pass park(I* p, uint16_t error_id) {
  release_locks(p);
  if (p->PendingErrorID == 0) p->PendingErrorID = error_id;
  p->ListNextState = kError;
  p->State = kSwitchOff;
  return Pass::kNext;
}

template <class I>
Pass idle(Call<I>& c) {
  I* p = c.p;
  p->BusyFlag = p->ActiveFlag = p->LimitFlag = p->ErrorFlag = 0;
  p->InternalErrorID = p->PendingErrorID = 0;
  p->UpdateSeen = p->UpdateDoneFlag = p->ChangeMask = 0;
  clear_latched(p);
  if (p->Enable == 0) return Pass::kWait;
  const uint16_t admit = load_limit_admit(p->Axis, &p->LatchedAxis, &p->BusyFlag);
  if (admit == mcLL_ADMIT_STAY) return Pass::kWait;
  if (admit != 0) return fail(c, admit);
  const McObj* obj = obj_of(p);
  if (obj->LoadLimitUse != 0) return fail(c, mcERR_INSTANCE_ACTIVE);
  if (p->Mode > 1) return fail(c, mcERR_INVALID_INPUT);
  p->LatchedMode = p->Mode;
  p->UpdateSeen = p->Update != 0 ? 1 : 0;
  p->ListNextState = kFirstList;
  start_latch(p);
  p->State = kSend;
  return Pass::kNext;
}

// Before the first list: the block's drive blocks found or allocated; false
// while a lock is busy or after the block ended with the error.
template <class I>
bool take_slots(Call<I>& c, McObj* obj, bool* ended) {
  I* p = c.p;
  if (lockMcModVkl(obj->mc_mod) == 0) return false;
  uint8_t slot = 0;
  const uint16_t e = VklFindAlloc(nullptr, p->LatchedAxis, vkl_fb(p), vkl_kind(p), vkl_count(p), &slot);
  unlockMcModVkl(obj->mc_mod);
  if (e != 0) {
    slot_of(p) = 0;
    fail(c, e);
    *ended = true;
    return false;
  }
  slot_of(p) = slot;
  return true;
}

template <class I>
bool slot_created(const I* p, uint8_t slot) {
  VklResourceTable table{};
  return SelectVklResource(p->LatchedAxis, vkl_kind(p), &table) == 0 && slot < mcVKL_SLOTS &&
         table.owners->created[slot] != 0;
}

template <class I>
Pass send(Call<I>& c) {
  I* p = c.p;
  const bool first = p->ListNextState == kFirstList;
  if (p->Enable == 0) {
    if (first) {
      p->State = kIdle;
      return Pass::kNext;
    }
    p->ListNextState = kIdle;
    p->State = kSwitchOff;
    return Pass::kNext;
  }
  bool at_once = false;
  if (const uint16_t e = input_error(p, &at_once); e != 0) {
    if (first && at_once) return fail(c, e);
    return park(p, e);
  }
  McObj* obj = obj_of(p);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  if (first) {
    bool ended = false;
    if (!take_slots(c, obj, &ended)) {
      unlockMcObj(obj);
      release_locks(p);
      return ended ? Pass::kNext : Pass::kWait;
    }
  }
  ListBuild l{obj};
  if (first) {
    for (uint16_t k = 0; k < vkl_count(p); ++k) {
      const auto slot = static_cast<uint8_t>(slot_of(p) + k);
      if (!slot_created(p, slot)) put_u16(l, mcPARID_FB_CREATE, create_par_id(p, slot));
    }
    if (p->LatchedMode == 1) {
      put_u16(l, mcPAR_TL_INTERNAL, 0);
      put_u16(l, mcPAR_TL_ADD_CURRENT, mcTL_FEED_FORWARD_CURRENT);
    }
  }
  const bool limits = limit_entries(l, p, obj);
  if (first) put_u16(l, mcPAR_TL_MODE, mcTL_MODE_ON);
  if (!first && !limits) {
    // Nothing changed: the update is done without a list.
    unlockMcObj(obj);
    release_locks(p);
    p->UpdateDoneFlag = 1;
    p->State = kActive;
    return Pass::kWait;
  }
  const uint16_t result = send_torque_list(p->LatchedAxis, l, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, fb_of(p));
  if (result != 0) {
    unlockMcObj(obj);
    release_locks(p);
    return Pass::kWait;
  }
  obj->LoadLimitUse = mcLLU_BOTH;
  latch_sent(p);
  unlockMcObj(obj);
  p->State = kListWait;
  return Pass::kWait;
}

template <class I>
Pass list_wait(Call<I>& c) {
  I* p = c.p;
  McObj* obj = obj_of(p);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  const ParList& list = obj->par_list;
  Pass pass = Pass::kWait;
  if (list.done == 1) {
    release_locks(p);
    if (p->ListNextState == kFirstList) {
      VklResourceTable table{};
      if (SelectVklResource(p->LatchedAxis, vkl_kind(p), &table) == 0) {
        for (uint16_t k = 0; k < vkl_count(p); ++k) {
          const uint32_t slot = slot_of(p) + k;
          if (slot < mcVKL_SLOTS && table.owners->axis[slot] == p->LatchedAxis &&
              table.use->fb[slot] == vkl_fb(p) && table.owners->created[slot] == 0) {
            table.owners->created[slot] = 1;
          }
        }
      }
    }
    p->State = p->ListNextState;
    if (p->UpdateSeen != 0) p->UpdateDoneFlag = 1;
    if (p->ListNextState == kError) {
      const uint16_t e = p->PendingErrorID;
      p->PendingErrorID = 0;
      unlockMcObj(obj);
      return fail(c, e != 0 ? e : uint16_t{mcERR_PAR_LIST_TRANSFER});
    }
    pass = Pass::kNext;
  } else if (list.error == 1 || list.refused == 1) {
    // A failing switch-off list is sent again until the drive takes it.
    unlockMcObj(obj);
    return park(p, mcERR_PAR_LIST_TRANSFER);
  }
  unlockMcObj(obj);
  return pass;
}

template <class I>
Pass channel(Call<I>& c) {
  I* p = c.p;
  uint8_t aborted = 0;
  uint16_t error_id = 0;
  const TorqueChannel ch{p->LatchedAxis,   mcPAR_TL_STATUS, 2,
                         &p->State,        &error_id,
                         &p->BusyFlag,     &p->ErrorFlag,
                         &aborted,         &p->CyclicToken,
                         &p->ParListToken, &p->ImageOffset,
                         &p->SlotInfo,     0,
                         0,                1,
                         p->Enable};
  switch (torque_channel_setup(ch, fb_of(p))) {
    case mcCYC_READY:
      // The set-up ends its own busy; the block stays busy while enabled.
      p->BusyFlag = 1;
      p->State = kActive;
      return Pass::kNext;
    case mcCYC_ERROR:
    case mcCYC_REFUSED:
    case mcCYC_RELEASED:
      // The set-up has shown its error already; the limits go off first.
      return park(p, error_id != 0 ? error_id : uint16_t{mcERR_PAR_LIST_TRANSFER});
    default:
      return Pass::kWait;
  }
}

template <class I>
Pass active(Call<I>& c) {
  I* p = c.p;
  if (p->Enable == 0) {
    p->ActiveFlag = 0;
    p->InternalErrorID = 0;
    p->ListNextState = kIdle;
    p->State = kSwitchOff;
    return Pass::kNext;
  }
  p->ActiveFlag = 1;
  p->LimitFlag = (status_word(obj_of(p), p->ImageOffset) & 0xFF) != 0 ? 1 : 0;
  if (p->Update == 0) {
    p->UpdateSeen = p->UpdateDoneFlag = 0;
    return Pass::kWait;
  }
  if (p->UpdateSeen != 0) return Pass::kWait;
  p->UpdateSeen = 1;
  p->UpdateDoneFlag = 0;
  if (!update_edge(p)) {
    p->UpdateDoneFlag = 1;
    return Pass::kWait;
  }
  p->ListNextState = kActive;
  p->State = kSend;
  return Pass::kNext;
}

template <class I>
Pass switch_off(Call<I>& c) {
  I* p = c.p;
  p->ActiveFlag = p->LimitFlag = p->UpdateDoneFlag = 0;
  McObj* obj = obj_of(p);
  if (!take_list_locks(obj, &p->ParListToken)) return Pass::kWait;
  ListBuild l{obj};
  if (p->LatchedMode == 1) {
    put_u16(l, mcPAR_TL_INTERNAL, mcTL_FEED_FORWARD_CURRENT);
    put_u16(l, mcPAR_TL_ADD_CURRENT, 0);
  }
  switch_off_entries(l, p);
  put_u16(l, mcPAR_TL_MODE, mcTL_MODE_OFF);
  const uint16_t result = send_torque_list(p->LatchedAxis, l, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, fb_of(p));
  if (result != 0) {
    unlockMcObj(obj);
    release_locks(p);
    return Pass::kWait;
  }
  obj->LoadLimitUse = 0;
  unlockMcObj(obj);
  p->State = kListWait;
  return Pass::kWait;
}

template <class I>
Pass ended(Call<I>& c) {
  I* p = c.p;
  release_locks(p);
  p->BusyFlag = p->ActiveFlag = p->LimitFlag = p->UpdateDoneFlag = 0;
  if (p->Enable == 0 && c.event == 0) {
    p->ErrorFlag = 0;
    p->PendingErrorID = p->InternalErrorID = 0;
    p->State = kIdle;
  }
  return Pass::kWait;
}

// The axis check of the states 1..15: before the first list an error ends
// the block at once, afterwards the limits are switched off first.
template <class I>
Pass monitor(Call<I>& c) {
  I* p = c.p;
  McCheckSingle q{};
  q.latched = p->LatchedAxis;
  q.axis = p->Axis;
  q.flags = mcCHK_AXIS_CHANGED;
  if (CheckFunctSingle(&q) == 0) return Pass::kWait;
  if (q.result == 0) return Pass::kNext;
  if (p->State == kSend && p->ListNextState == kFirstList) {
    fail(c, q.result);
  } else {
    p->ActiveFlag = 0;
    park(p, q.result);
  }
  return Pass::kWait;
}

template <class I>
Pass step(Call<I>& c) {
  I* p = c.p;
  const uint8_t s = p->State;
  const bool checked = s == kSend || (s >= kChannel && s <= kChannel + 2) || s == kActive;
  if (checked && monitor(c) == Pass::kWait) return p->State != s ? Pass::kNext : Pass::kWait;
  switch (s) {
    case kIdle: return idle(c);
    case kSend: return send(c);
    case kListWait: return list_wait(c);
    case kChannel:
    case kChannel + 1:
    case kChannel + 2: return channel(c);
    case kActive: return active(c);
    case kSwitchOff: return switch_off(c);
    case kError: return ended(c);
    default:
      release_locks(p);
      p->State = kIdle;
      return Pass::kNext;
  }
}

template <class I>
uint16_t steps(I* p, uint16_t event) {
  Call<I> c{p, event};
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (step(c) == Pass::kWait) break;
  }
  return c.event;
}

template <class I>
void lost(I* p) {
  release_locks(p);
}

template <class I>
void run(I* p) {
  run_load_limit<I>(p, fb_of(p), steps<I>, lost<I>);
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_LimitLoad(MC_ZK_LimitLoad_typ* p) { mc::run(p); }
extern "C" void MC_ZK_LimitLoadCam(MC_ZK_LimitLoadCam_typ* p) { mc::run(p); }
