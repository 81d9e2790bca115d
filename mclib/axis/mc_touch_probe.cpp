// MC_TouchProbe and MC_AbortTrigger (see mc_touch_probe.h).
#include "mc_touch_probe.h"

#include <cstring>

#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_jog.h"
#include "mc_modulo.h"
#include "mc_move_list.h"
#include "mc_units.h"
#include "mc_vkl.h"

namespace mc {

namespace {

constexpr uint8_t kSourceTrigger1 = 20;
constexpr uint8_t kSourceTrigger2 = 22;
constexpr uint8_t kPositionSet = 10;
constexpr uint8_t kPositionActual = 11;
// These are roles, not ParIDs: send_latch_list looks up the ParID for the axis through the list
// builder.
constexpr uint8_t kRoleActualPosition = 109;
constexpr uint8_t kRoleSetPosition = 110;
constexpr uint8_t kProbes = 8;

// Latch block parameters and values.
constexpr uint8_t kLatchMode = 0;
constexpr uint8_t kLatchInput = 1;
constexpr uint8_t kLatchEvent = 2;
constexpr uint8_t kLatchEventType = 3;
constexpr uint8_t kLatchResult = 12;
constexpr uint16_t kModeOff = 0;
constexpr uint16_t kModeEveryEvent = 4;  // no window in the drive: every event latched

// The preset of the latch result: a value no latch near the axis gives.
constexpr uint32_t kResultPreset = 0x7FFFFFFFu;
// The first drive instance of the resource slots: a trigger slot keeps
// 8 + slot, so that 0 stays "no latch block".
constexpr uint16_t kInstanceBase = 8;
// The tag is one byte, and the counter stops at this value instead of wrapping, so a tag is not
// handed out twice.
constexpr uint8_t kLastOwnerTag = 255;
// Bounds the state changes within one call, so a chain of kNext answers cannot hold up the control
// task.
constexpr int kMaxPasses = 16;

// kNext runs the state just entered within the same call; kWait ends the call and leaves the state
// for the next one.
enum class Pass : uint8_t { kWait, kNext };

// Built anew for each call, so error_now and event describe the current call alone, while
// everything that must last sits in the instance.
struct Probe {
  MC_TouchProbe_typ& p;
  bool error_now = false;  // an error arose in this call
  uint16_t event = 0;      // the event traced at the end of the call
};

McObj* obj_of(const Probe& t) { return mc_obj_of(t.p.LatchedAxis); }

// ProbeID counts from 1, so the caller must have checked the range 1 to 8 first; 0 would index
// before the table.
uint8_t* trigger_slot(McMod* mod, uint8_t probe_id) { return mod->trigger_slots[probe_id - 1]; }
// The instance number lies in the slot's first two bytes, low byte first: 9 is stored as 9, 0.
uint16_t slot_instance(const uint8_t* s) { return static_cast<uint16_t>(s[0] | s[1] << 8); }
void set_slot_instance(uint8_t* s, uint16_t v) {
  s[0] = static_cast<uint8_t>(v);
  s[1] = static_cast<uint8_t>(v >> 8);
}

// A rising edge: the entry function clears ExecuteSeen in a call with Execute low, and start sets
// it again. Later states use this to drop the running job and start over with the new inputs.
bool new_command(const MC_TouchProbe_typ& p) { return p.Execute != 0 && p.ExecuteSeen == 0; }

uint16_t latch_par(uint16_t instance, uint8_t parameter) {
  // Turns the stored instance back into the resource slot, so instance 10 addresses slot 2. The
  // instance must be at least 8.
  return VklParID(mcVKL_LATCH, static_cast<uint8_t>(instance - kInstanceBase), parameter);
}

void release_list(Probe& t) {
  if (McObj* obj = obj_of(t); obj != nullptr && t.p.ParListToken != 0) {
    unlockMcObjParArray(obj, t.p.ParListToken);
  }
  t.p.ParListToken = 0;
}

void release_locks(Probe& t) {
  release_list(t);
  if (McObj* obj = obj_of(t); obj != nullptr && t.p.CyclicToken != 0) {
    unlockCyclData(obj->mc_mod, t.p.CyclicToken);
  }
  t.p.CyclicToken = 0;
}

// Enters the error state without giving back the locks; error_state does that in a later call. The
// kNext answer lets error_state run at once, where error_now keeps the error visible for this
// call.
Pass fail(Probe& t, uint16_t error_id) {
  t.p.InternalErrorID = error_id;
  t.p.ErrorFlag = 1;
  t.p.BusyFlag = 0;
  t.p.State = mcTP_ERROR;
  t.error_now = true;
  t.event = McTraceFbError;
  return Pass::kNext;
}

// The trigger slot of the latched ProbeID, or null while none is latched.
uint8_t* own_slot(const Probe& t) {
  McObj* obj = obj_of(t);
  const uint8_t id = t.p.LatchedTrigger.ProbeID;
  // The ProbeID is 0 until a first start has passed its checks, so an error in that start finds no
  // slot.
  if (obj == nullptr || id < 1 || id > kProbes) return nullptr;
  return trigger_slot(obj->mc_mod, id);
}

// ---- state 0: the start ----

bool trigger_valid(const McTriggerInput& in, const McTriggerInput& last) {
  // An instance stays with the ProbeID of its first accepted start. The reset in error_state
  // leaves the ProbeID alone, so a different one is still refused after an error.
  return (in.TriggerSource == kSourceTrigger1 || in.TriggerSource == kSourceTrigger2) &&
         in.Edge <= 1 && (in.PositionSource == kPositionSet || in.PositionSource == kPositionActual) &&
         in.ProbeID >= 1 && in.ProbeID <= kProbes &&
         (last.ProbeID == 0 || last.ProbeID == in.ProbeID);
}

// A window bound in drive units: 0, or why it cannot be used. A bound
// outside the i32 range cannot lie in any window.
uint16_t window_bound(const MC_TouchProbe_typ& p, float value, const McModuloData& m,
                      int32_t* out) {
  if (!finite_input(value)) return mcERR_INVALID_INPUT;
  if (position_to_drive(value, m, out)) return 0;
  // Without WindowOnly the bounds take no part in the decision in window, so an unusable bound
  // does not stop the start there.
  if (p.WindowOnly != 0) return mcERR_PROBE_WINDOW;
  *out = f32_to_i32(value * static_cast<float>(m.factor));
  return 0;
}

Pass start(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  p.DoneFlag = p.BusyFlag = p.AbortedFlag = p.ErrorFlag = 0;
  p.InternalErrorID = 0;
  if (p.Execute == 0 || p.ExecuteSeen != 0) return Pass::kWait;
  // Set before the checks, so a start that fails is not repeated in each call while Execute stays
  // high.
  p.ExecuteSeen = 1;
  uint16_t error_id = 0;
  if (axisValid(p.Axis, p.LatchedAxis, &error_id) == 0) return fail(t, error_id);
  p.LatchedAxis = p.Axis;
  McObj* obj = obj_of(t);
  const McTriggerInput in = p.TriggerInput;
  McTriggerInput& last = p.LatchedTrigger;
  if (!trigger_valid(in, last)) return fail(t, mcERR_TRIGGER_INPUT);
  const McModuloData& m = obj->modulo;
  if (const uint16_t e = window_bound(p, p.FirstPosition, m, &p.WindowStart); e != 0) {
    return fail(t, e);
  }
  if (const uint16_t e = window_bound(p, p.LastPosition, m, &p.WindowEnd); e != 0) {
    return fail(t, e);
  }
  // On a modulo axis the latch is compared after reduction to the period, so the bounds must lie
  // in the same range. With a period of 3600, 3599 is accepted and 3600 is not. A first bound
  // above the last one is allowed and means a window across the period's end.
  if (p.WindowOnly != 0 && m.period != 0) {
    const auto inside = [&](int32_t x) { return x >= 0 && x < m.period; };
    if (!inside(p.WindowStart) || !inside(p.WindowEnd)) return fail(t, mcERR_PROBE_WINDOW);
  }
  // The marks add up until a list carried them to the drive, so that a
  // start that failed before does not lose a change.
  if (in.TriggerSource != last.TriggerSource) p.SourceChanged = 1;
  if (in.Edge != last.Edge) p.EdgeChanged = 1;
  if (in.PositionSource != last.PositionSource) p.PositionSourceChanged = 1;
  // Must come after the three comparisons, which need the old trigger input to find what changed.
  last = in;
  p.WindowOnlyLatched = p.WindowOnly;
  // Claims the trigger slot, even from another probe. That probe finds a foreign tag in
  // frame_checks and reports CommandAborted.
  trigger_slot(obj->mc_mod, in.ProbeID)[mcTRIGGER_OWNER] = p.OwnerTag;
  p.BusyFlag = 1;
  p.State = mcTP_LATCH_BLOCK;
  return Pass::kNext;
}

// ---- state 1: the latch block and its list ----

void mark_all_changed(MC_TouchProbe_typ& p) {
  // Used when the block is new or last carried another owner's settings: the differences to this
  // instance's own last input then say nothing about what the drive holds.
  p.SourceChanged = p.EdgeChanged = p.PositionSourceChanged = 1;
}

// The slot's latch block (under the drive-block lock): 0, or the resource
// error (the slot then freed). *create: the list must create the block.
uint16_t latch_block(Probe& t, uint8_t* slot, bool* create) {
  MC_TouchProbe_typ& p = t.p;
  McMod* mod = obj_of(t)->mc_mod;
  VklResourceTable table{};
  if (const uint16_t r = SelectVklResource(p.LatchedAxis, mcVKL_LATCH, &table); r != 0) return r;
  uint16_t instance = slot_instance(slot);
  // The slot already has a latch block from an earlier start, possibly by another instance, so it
  // is taken over instead of allocating a second one.
  if (instance >= kInstanceBase && instance < kInstanceBase + mcVKL_SLOTS) {
    if (p.OwnerTag == 0) {
      // A tag of the channel's counter: exhaustion is sticky as in the
      // resource allocation.
      uint8_t& counter = mod->owner_tag_counter;
      // A counter of 253 hands out 254. The next request raises it to 255 and fails, and later
      // ones fail on the first comparison without counting further.
      if (counter == kLastOwnerTag || ++counter == kLastOwnerTag) {
        slot[mcTRIGGER_OWNER] = mcTRIGGER_FREE;
        return mcERR_VKL_NOT_FREE;
      }
      p.OwnerTag = counter;
    }
    slot[mcTRIGGER_OWNER] = p.OwnerTag;
    const uint16_t s = instance - kInstanceBase;
    // A different tag on the resource means another owner configured the block last, so the
    // complete configuration has to be sent again.
    if (table.use->tag[s] != p.OwnerTag) {
      table.use->tag[s] = p.OwnerTag;
      mark_all_changed(p);
    }
    *create = false;
    return 0;
  }
  uint8_t first = 0;
  if (const uint16_t r = VklFindAlloc(&p.OwnerTag, p.LatchedAxis, mcFB_TOUCH_PROBE, mcVKL_LATCH,
                                      1, &first);
      r != 0) {
    // Instance 0 means no latch block, so the next start allocates again instead of using a stale
    // number.
    set_slot_instance(slot, 0);
    return r;
  }
  instance = static_cast<uint16_t>(kInstanceBase + first);
  set_slot_instance(slot, instance);
  slot[mcTRIGGER_OWNER] = p.OwnerTag;
  *create = !VklCreated(p.LatchedAxis, mcVKL_LATCH, first);
  if (*create) mark_all_changed(p);
  return 0;
}

void u16_command(ListBuild& l, uint16_t id, uint16_t value) { l.command(id, &value, sizeof value); }

// Builds and sends the list; the ParList and object locks are held.
Pass send_latch_list(Probe& t, McObj* obj, uint8_t* slot) {
  MC_TouchProbe_typ& p = t.p;
  if (lockMcModVkl(obj->mc_mod) == 0) return Pass::kWait;
  bool create = false;
  const uint16_t err = latch_block(t, slot, &create);
  unlockMcModVkl(obj->mc_mod);
  if (err != 0) {
    release_list(t);
    return fail(t, err);
  }
  const uint16_t instance = slot_instance(slot);
  // Has to be evaluated after latch_block, which sets the marks when the block is new or changes
  // owner.
  const bool changed = p.SourceChanged != 0 || p.EdgeChanged != 0 || p.PositionSourceChanged != 0;
  ListBuild l{obj};
  // An existing block is switched off before its parameters change, and the matching entry at the
  // end of the list switches it on again. With nothing changed the block keeps running and just
  // the result is preset.
  if (create) {
    u16_command(l, mcPARID_FB_CREATE, latch_par(instance, kLatchMode));
  } else if (changed) {
    u16_command(l, latch_par(instance, kLatchMode), kModeOff);
  }
  const McTriggerInput& in = p.LatchedTrigger;
  if (p.PositionSourceChanged != 0) {
    const uint8_t role = in.PositionSource == kPositionActual ? kRoleActualPosition : kRoleSetPosition;
    // The latch block is given the ParID of the position to record, not a position value.
    u16_command(l, latch_par(instance, kLatchInput), l.par_id(role));
  }
  if (p.SourceChanged != 0) {
    u16_command(l, latch_par(instance, kLatchEvent),
                in.TriggerSource == kSourceTrigger1 ? mcPARID_TRIGGER1_STATUS
                                                    : mcPARID_TRIGGER2_STATUS);
  }
  if (p.EdgeChanged != 0) l.command(latch_par(instance, kLatchEventType), &in.Edge, 1);
  uint32_t actual = 0;
  std::memcpy(&actual, reinterpret_cast<const uint8_t*>(p.LatchedAxis) + mcAX_ACT_POSITION,
              sizeof actual);
  // Puts the preset about half the 32-bit range away from the present position, so a real latch
  // can be told from it. At position 1000 the preset is -2147482647. The subtraction is unsigned
  // because it may wrap.
  p.LastRaw = static_cast<int32_t>(actual - kResultPreset);
  // The drive's result and LastRaw get the same value; wait_latch recognises a latch by the two
  // becoming different.
  l.command(latch_par(instance, kLatchResult), &p.LastRaw, sizeof p.LastRaw);
  // Comes last, so that the block starts latching with its new input, event and preset in place.
  if (create || changed) u16_command(l, latch_par(instance, kLatchMode), kModeEveryEvent);
  if (l.full) {
    release_list(t);
    return fail(t, mcERR_INVALID_INPUT);
  }
  const uint16_t result = send_par_list(p.LatchedAxis, obj, l.count, mcPARLIST_FORMAT_NO_SHADOW,
                                        mcPARLIST_TAIL, 0, mcFB_TOUCH_PROBE, mcACTION_PAR_LIST_LIB);
  // The list was not taken. The state stays as it is, so the next call looks for a latch block
  // again and builds a new list.
  if (result != 0) {
    release_list(t);
    set_slot_instance(slot, 0);
    return Pass::kWait;
  }
  // The list lock stays held from here until wait_list sees the end of the transfer; the object
  // lock is given back by latch_list.
  p.State = mcTP_WAIT_LIST;
  return Pass::kWait;
}

Pass latch_list(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  if (new_command(p)) {
    p.State = mcTP_IDLE;
    return Pass::kNext;
  }
  McObj* obj = obj_of(t);
  // The list must be free before its lock is tried, and the object lock comes last. If that one is
  // not available the list lock goes back, so that other blocks can use the list meanwhile.
  if (!par_list_free(obj)) return Pass::kWait;
  if (lockMcObjParArray(obj, &p.ParListToken) == 0) return Pass::kWait;
  if (lockMcObj(obj) == 0) {
    release_list(t);
    return Pass::kWait;
  }
  // The slot exists here, because start reaches this state only after a valid ProbeID has been
  // latched.
  const Pass pass = send_latch_list(t, obj, own_slot(t));
  unlockMcObj(obj);
  return pass;
}

// ---- state 2: the list's result ----

Pass wait_list(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  McObj* obj = obj_of(t);
  if (lockMcObj(obj) == 0) return Pass::kWait;
  uint8_t* slot = own_slot(t);
  const ParList& pl = obj->par_list;
  Pass pass = Pass::kWait;
  // The change marks stay set on a failed transfer, so the next start sends the same settings
  // again. The slot loses its instance and its owner.
  if (pl.error != 0 || pl.refused != 0) {
    release_list(t);
    set_slot_instance(slot, 0);
    slot[mcTRIGGER_OWNER] = mcTRIGGER_FREE;
    pass = fail(t, mcERR_PAR_LIST_TRANSFER);
  } else if (pl.done != 0) {
    const uint16_t instance = slot_instance(slot);
    // Recorded only once the transfer is done; from then on latch_block finds the block existing
    // and its list has no create entry.
    if (instance >= kInstanceBase) VklMarkCreated(p.LatchedAxis, mcVKL_LATCH, instance - kInstanceBase);
    // The marks fall only now, when the drive has the settings.
    p.SourceChanged = p.EdgeChanged = p.PositionSourceChanged = 0;
    release_list(t);
    p.State = mcTP_CHANNEL;
    pass = Pass::kNext;
  }
  unlockMcObj(obj);
  return pass;
}

// ---- states 6 to 9: the read channel of the latch result ----

Pass channel(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  McObj* obj = obj_of(t);
  McMod* mod = obj->mc_mod;
  const uint16_t instance = slot_instance(own_slot(t));
  // CyclicReadInit works on a request filled from the instance. Step and tokens are copied back
  // after the call, while the image offset and the read phase are written through pointers.
  CyclicChannelRequest q{};
  q.axis_input = p.Axis;
  q.axis = p.LatchedAxis;
  q.ErrorID = p.InternalErrorID;
  q.step = p.State;
  q.entries[0].par_id = latch_par(instance, kLatchResult);
  q.entries[0].size = 4;
  q.entries[0].image_offset = &p.ImageOffset;
  q.entries[0].record = &p.ReadPhase;
  q.cycl_token = p.CyclicToken;
  q.par_list_token = p.ParListToken;
  q.command = p.Execute;
  q.latched_command = p.ExecuteSeen;
  q.busy = p.BusyFlag;
  const uint8_t step_before = p.State;
  const uint16_t answer = CyclicReadInit(&q, mcFB_TOUCH_PROBE);
  p.State = q.step;
  p.CyclicToken = q.cycl_token;
  p.ParListToken = q.par_list_token;
  switch (answer) {
    case mcCYC_READY:
      // Ready without ever leaving the configure step means that no new read entry had to be set
      // up.
      if (step_before == mcCYC_STEP_READ_CONFIGURE && q.step == mcCYC_STEP_READ_CONFIGURE) {
        // The result was read already: its image may still show the value
        // from before the preset. Wait for a whole rotation of the records.
        p.FreshCount = static_cast<uint8_t>(mod->records_in_use + mod->last_counter_echoed);
        p.State = mcTP_FRESH;
      } else {
        p.State = mcTP_WAIT_LATCH;
      }
      return Pass::kNext;
    case mcCYC_RESTART:
      p.State = mcTP_IDLE;
      return Pass::kNext;
    case mcCYC_ERROR:
      return fail(t, q.ErrorID);
    case mcCYC_BUSY:
      return Pass::kWait;
    // A refused request is not an error, and the instance stays busy.
    default:
      // Refused: the set-up starts again next call.
      p.State = mcTP_CHANNEL;
      return Pass::kWait;
  }
}

Pass fresh(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  if (new_command(p)) {
    p.State = mcTP_IDLE;
    return Pass::kNext;
  }
  const McMod* mod = obj_of(t)->mc_mod;
  // The sign of the 8-bit distance tells before from after across the wrap. For a target of 2, a
  // counter of 1 gives -1 and waits, and 2 gives 0 and goes on.
  if (static_cast<int8_t>(static_cast<uint8_t>(mod->last_counter_echoed - p.FreshCount)) < 0) {
    return Pass::kWait;
  }
  p.State = mcTP_WAIT_LATCH;
  return Pass::kNext;
}

// ---- states 10 and 11: the latch and the window ----

// The trigger slot goes back when it still carries the probe's tag.
void free_own_slot(const Probe& t) {
  // The tag is compared first, so a slot that another probe has claimed in the meantime is not
  // taken from it.
  if (uint8_t* slot = own_slot(t); slot != nullptr && slot[mcTRIGGER_OWNER] == t.p.OwnerTag) {
    slot[mcTRIGGER_OWNER] = mcTRIGGER_FREE;
  }
}

Pass wait_latch(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  const McObj* obj = obj_of(t);
  const McMod* mod = obj->mc_mod;
  // Starting from the last value makes an offset outside the read image look like no latch.
  int32_t raw = p.LastRaw;
  if (p.ImageOffset + sizeof raw <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&raw, &mod->read_image[p.ImageOffset], sizeof raw);
  }
  if (raw == p.LastRaw) return Pass::kWait;
  // Remembering the value keeps a latch outside the window from being evaluated again in the next
  // call.
  p.LastRaw = raw;
  const McModuloData& m = obj->modulo;
  // The subtraction runs unsigned, so positions near the ends of the 32-bit range wrap in a
  // defined way.
  const auto within = static_cast<int32_t>(static_cast<uint32_t>(raw) -
                                           static_cast<uint32_t>(m.act_period_offset));
  // With a period of 3600 and a period offset of 7200, a raw latch of 7500 gives 300, the same
  // range in which start checked the window bounds.
  p.LatchedUnits = m.period != 0 ? reduce_to_period(within, m.period) : within;
  p.State = mcTP_WINDOW;
  return Pass::kNext;
}

Pass window(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  if (new_command(p)) {
    p.State = mcTP_IDLE;
    return Pass::kNext;
  }
  if (p.WindowOnlyLatched != 0) {
    const int32_t x = p.LatchedUnits;
    // Both bounds belong to the window. If the start lies above the end, the window runs across
    // the period's end: from 3000 to 600, positions 3300 and 100 are inside and 1500 is outside.
    const bool inside = p.WindowStart <= p.WindowEnd ? x >= p.WindowStart && x <= p.WindowEnd
                                                     : x >= p.WindowStart || x <= p.WindowEnd;
    if (!inside) {
      // The drive latches every event, so a latch outside the window is dropped here and the probe
      // waits for the next one.
      p.State = mcTP_WAIT_LATCH;
      return Pass::kWait;
    }
  }
  p.RecordedPosition = static_cast<float>(p.LatchedUnits) * obj_of(t)->modulo.inv_factor;
  p.DoneFlag = 1;
  p.State = mcTP_FINISHED;
  free_own_slot(t);
  return Pass::kWait;  // Done shows for at least this call
}

// ---- states 200 and 255 ----

Pass finished(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  // Repeating this in each call does no harm: once the slot is free or has another owner, the tag
  // comparison fails.
  free_own_slot(t);
  // The state is left when Execute is low or has risen again. kNext then runs start in the same
  // call, so a new command loses no cycle.
  if ((p.Execute == 0 || new_command(p)) && !t.error_now) {
    p.DoneFlag = p.AbortedFlag = 0;
    p.State = mcTP_IDLE;
    return Pass::kNext;
  }
  if (p.AbortedFlag == 0) {
    p.DoneFlag = 1;
    // The entry function clears the output before each call, so the position is written again for
    // as long as Done shows.
    p.RecordedPosition = static_cast<float>(p.LatchedUnits) * obj_of(t)->modulo.inv_factor;
  }
  return Pass::kWait;
}

Pass error_state(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  // The error shows for at least the call in which it arose.
  if (t.error_now) return Pass::kWait;
  // Locks that the failing state still held go back here, one call after the error arose.
  if (mc_obj_of(p.LatchedAxis) != nullptr) release_locks(t);
  if (p.Execute != 0) return Pass::kWait;
  p.InternalErrorID = 0;
  p.ErrorFlag = 0;
  p.State = mcTP_IDLE;
  // The next start configures the latch block again.
  p.LatchedTrigger.TriggerSource = 0;
  // An edge of 255 and sources of 0 are never accepted as input, so each comparison in the next
  // start finds a change and sets its mark.
  p.LatchedTrigger.Edge = 255;
  p.LatchedTrigger.PositionSource = 0;
  return Pass::kWait;
}

Pass step(Probe& t) {
  switch (t.p.State) {
    case mcTP_IDLE: return start(t);
    case mcTP_LATCH_BLOCK: return latch_list(t);
    case mcTP_WAIT_LIST: return wait_list(t);
    case mcCYC_STEP_READ_CONFIGURE:
    case mcCYC_STEP_READ_WAIT_LIST:
    case mcCYC_STEP_READ_WAIT_TELEGRAM: return channel(t);
    case mcTP_FRESH: return fresh(t);
    case mcTP_WAIT_LATCH: return wait_latch(t);
    case mcTP_WINDOW: return window(t);
    case mcTP_FINISHED: return finished(t);
    case mcTP_ERROR: return error_state(t);
    // An unknown state gives back what is held and starts from idle in the next call.
    default:
      release_locks(t);
      t.p.State = mcTP_IDLE;
      return Pass::kWait;
  }
}

// The frame's checks of states 1..254. false ends the call.
bool frame_checks(Probe& t) {
  MC_TouchProbe_typ& p = t.p;
  McCheckSingle c{};
  c.latched = p.LatchedAxis;
  c.axis = p.Axis;
  // The startup check is asked for only in the state that builds the latch list; the later states
  // test just for a changed axis.
  c.flags = p.State == mcTP_LATCH_BLOCK ? mcCHK_AXIS_CHANGED | mcCHK_STARTUP : mcCHK_AXIS_CHANGED;
  if (CheckFunctSingle(&c) == 0) return false;
  if (c.result != 0) {
    release_locks(t);
    fail(t, c.result);
    // True although the check failed: the state is now the error state, and its step has to run in
    // this call.
    return true;
  }
  // A finished probe has given its slot back, so the owner comparison below would wrongly report
  // an abort.
  if (p.State == mcTP_FINISHED) return true;
  McObj* obj = obj_of(t);
  if (lockMcObj(obj) == 0) return false;
  const uint8_t* slot = own_slot(t);
  // The tag changes when another probe claims the slot in start or when MC_AbortTrigger frees it.
  // This comparison is how the probe learns of either.
  if (slot != nullptr && slot[mcTRIGGER_OWNER] != p.OwnerTag) {
    p.BusyFlag = p.DoneFlag = 0;
    p.AbortedFlag = 1;
    release_list(t);
    p.State = mcTP_FINISHED;
    t.event = McTraceFbAborted;
    unlockMcObj(obj);
    return false;  // CommandAborted shows for at least this call
  }
  unlockMcObj(obj);
  return true;
}

void touch_probe(MC_TouchProbe_typ* instance) {
  Probe t{*instance};
  MC_TouchProbe_typ& p = *instance;
  bool run = true;
  // Idle has no latched job to check, and the error state must not be overwritten by a second
  // error.
  if (p.State != mcTP_IDLE && p.State != mcTP_ERROR) run = frame_checks(t);
  for (int pass = 0; run && pass < kMaxPasses; ++pass) {
    if (step(t) == Pass::kWait) break;
  }
  // Skipped after an abort, so that a network error does not replace CommandAborted.
  if (p.AbortedFlag == 0 &&
      checkNWStatus(p.LatchedAxis, p.LatchedAxis, &p.BusyFlag, &p.ErrorFlag, &p.InternalErrorID,
                    &p.State, nullptr) == 0) {
    release_locks(t);
    t.event = McTraceFbError;
  }
  if (t.event != 0) {
    const uint8_t* slot = own_slot(t);
    // Tells who ended the probe: a free slot is traced with the number of the abort block, a slot
    // with an owner with that of the touch probe. An event raised before a ProbeID was latched
    // counts as free as well.
    const bool free = slot == nullptr || slot[mcTRIGGER_OWNER] == mcTRIGGER_FREE;
    trace_block_event(t.event, free ? mcFB_ABORT_TRIGGER : mcFB_TOUCH_PROBE, p.LatchedAxis,
                      p.InternalErrorID);
  }
  if (p.InternalErrorID != 0) p.ErrorFlag = 1;
  // Busy gives way to the three end outputs, so it never shows together with one of them.
  if (p.DoneFlag != 0 || p.ErrorFlag != 0 || p.AbortedFlag != 0) p.BusyFlag = 0;
  p.Busy = p.BusyFlag;
  p.Done = p.DoneFlag;
  p.CommandAborted = p.AbortedFlag;
  p.Error = p.ErrorFlag;
  p.ErrorID = p.ErrorFlag != 0 ? p.InternalErrorID : 0;
}

// ---- MC_AbortTrigger ----

void abort_trigger(MC_AbortTrigger_typ& p) {
  // Runs in four states: 0 waits for Execute, 1 checks and frees the slot, 10 holds Done and 255
  // holds the error, both until Execute falls.
  uint16_t event = 0;
  switch (p.State) {
    case 0: {
      if (p.Execute == 0) break;
      p.DoneFlag = p.ErrorFlag = 0;
      p.InternalErrorID = 0;
      uint16_t error_id = 0;
      if (axisValid(p.Axis, p.LatchedAxis, &error_id) == 0) {
        p.InternalErrorID = error_id;
        p.State = 255;
        event = McTraceFbError;
        break;
      }
      p.LatchedAxis = p.Axis;
      p.State = 1;
      // The trigger is dealt with in the same call, so state 1 is kept across calls only when the
      // check below is not ready.
      [[fallthrough]];
    }
    case 1: {
      McCheckSingle c{};
      c.latched = p.LatchedAxis;
      c.axis = p.Axis;
      c.flags = mcCHK_AXIS_CHANGED | mcCHK_STARTUP;
      // Leaves the state at 1, which shows as Busy below, and the check is repeated in the next
      // call.
      if (CheckFunctSingle(&c) == 0) break;
      const uint8_t id = p.TriggerInput.ProbeID;
      uint16_t error_id = c.result;
      // Must come before trigger_slot, which subtracts 1 from the ProbeID without testing it.
      if (error_id == 0 && (id < 1 || id > kProbes)) error_id = mcERR_TRIGGER_INPUT;
      if (error_id == 0) {
        uint8_t* slot = trigger_slot(mc_obj_of(p.LatchedAxis)->mc_mod, id);
        if (slot[mcTRIGGER_OWNER] != mcTRIGGER_FREE) {
          // Nothing is sent to the drive. Freeing the owner byte is enough, because the probe
          // compares it with its own tag in its next call and ends as aborted.
          slot[mcTRIGGER_OWNER] = mcTRIGGER_FREE;
          p.DoneFlag = 1;
          p.State = 10;
          event = McTraceFbExecuted;
          break;
        }
        error_id = mcERR_PROBE_NOT_ENABLED;
      }
      p.InternalErrorID = error_id;
      p.State = 255;
      event = McTraceFbError;
      break;
    }
    case 10:
      if (p.Execute == 0) {
        p.DoneFlag = 0;
        p.State = 0;
      }
      break;
    default:
      if (p.Execute == 0) {
        p.ErrorFlag = 0;
        p.InternalErrorID = 0;
        p.State = 0;
      }
      break;
  }
  uint8_t busy = p.State == 1 ? 1 : 0;
  // The network check gets a copy of the state, which is taken over only if the check reports an
  // error.
  uint8_t state = p.State;
  if (checkNWStatus(p.LatchedAxis, p.LatchedAxis, &busy, &p.ErrorFlag, &p.InternalErrorID, &state,
                    nullptr) == 0) {
    p.State = state;
    event = McTraceFbError;
  }
  if (event != 0) trace_block_event(event, mcFB_ABORT_TRIGGER, p.LatchedAxis, p.InternalErrorID);
  p.ErrorID = p.InternalErrorID;
  if (p.ErrorID != 0) {
    p.ErrorFlag = 1;
    p.DoneFlag = 0;
    busy = 0;
  }
  p.Busy = busy;
  p.Done = p.DoneFlag;
  p.Error = p.ErrorFlag;
}

}  // namespace

}  // namespace mc

extern "C" void MC_TouchProbe(MC_TouchProbe_typ* p) {
  if (p == nullptr) return;
  // A falling Execute does not end a running probe: Busy from the last call keeps it being
  // processed until it finishes. With Execute low and no output set there is nothing to do.
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->CommandAborted == 0 && p->Error == 0) {
    return;
  }
  // Arms the next rising edge. It needs at least one call with Execute low between two commands.
  if (p->Execute == 0) p->ExecuteSeen = 0;
  p->Done = p->Busy = p->CommandAborted = p->Error = 0;
  p->ErrorID = 0;
  p->RecordedPosition = 0.0f;
  mc::touch_probe(p);
}

extern "C" void MC_AbortTrigger(MC_AbortTrigger_typ* p) {
  if (p == nullptr) return;
  // With Execute low the block is still called while an output shows, since the states need that
  // call to clear it.
  if (p->Execute == 0 && p->Done == 0 && p->Busy == 0 && p->Error == 0) return;
  mc::abort_trigger(*p);
}

// ---- MC_ZK_TouchProbe ----

namespace mc {

namespace {

// Latch block parameters the continuous probe sets besides those above.
constexpr uint8_t kLatchMinWidth = 4;
constexpr uint8_t kLatchMaxWidth = 5;
constexpr uint8_t kLatchWindowPos = 7;
constexpr uint8_t kLatchInterval = 8;
constexpr uint8_t kLatchElongation = 9;
constexpr uint8_t kLatchDelay = 10;
constexpr uint8_t kLatchSecond = 13;
constexpr uint8_t kLatchEventCounter = 15;
constexpr uint8_t kLatchWindow1 = 16;
constexpr uint8_t kLatchWindow2 = 17;
constexpr uint8_t kLatchLatchCounter = 18;
// The bit block that packs the two counters into one word.
constexpr uint8_t kBitMode = 0;
constexpr uint8_t kBitMaskA = 1;
constexpr uint8_t kBitMaskB = 2;
constexpr uint8_t kBitShiftA = 9;
constexpr uint8_t kBitShiftB = 10;
constexpr uint8_t kBitInputA = 17;
constexpr uint8_t kBitInputB = 18;
constexpr uint8_t kBitWord = 26;
constexpr uint16_t kBitModeOn = 4;

// A width up to about this size counts as not set, so a tiny remainder of a calculation does not
// select a width check.
constexpr float kWidthEpsilon = 1.0f / 8388608.0f;  // 2^-23
constexpr int32_t kNoPeriodInterval = 0x7FFFFFFF;
constexpr int32_t kMaxDistance = 0x3FFFFFFF;
// These two flags are evaluated in this block and taken out of the mode word that goes to the
// drive.
constexpr uint16_t kPeriodMask = mcZTP_TRACK_PERIOD | mcZTP_AXIS_PERIOD;

enum class ZPass : uint8_t { kWait, kNext };

using Zk = MC_ZK_TouchProbe_typ;

McObj* zobj(const Zk& p) { return mc_obj_of(p.LatchedAxis); }
bool has_period(const Zk& p) { return p.PeriodUnits != 0; }

uint16_t zlatch(const Zk& p, uint8_t parameter) {
  // LatchIndex is the plain slot number from VklFindAlloc, without the base of 8 that the trigger
  // slots add.
  return VklParID(mcVKL_LATCH, static_cast<uint8_t>(p.LatchIndex), parameter);
}
uint16_t zbit(const Zk& p, uint8_t parameter) {
  return VklParID(mcVKL_BIT, static_cast<uint8_t>(p.BitIndex), parameter);
}

void zrelease(Zk& p) {
  if (McObj* obj = zobj(p); obj != nullptr) {
    if (p.ParListToken != 0) unlockMcObjParArray(obj, p.ParListToken);
    if (p.CyclicToken != 0) unlockCyclData(obj->mc_mod, p.CyclicToken);
  }
  p.ParListToken = 0;
  p.CyclicToken = 0;
}

ZPass zfail(Zk& p, uint16_t error_id, uint16_t* event) {
  p.InternalErrorID = error_id;
  p.ErrorFlag = 1;
  p.BusyFlag = 0;
  p.ValidFlag = 0;
  p.State = mcZTP_ERROR;
  *event = McTraceFbError;
  return ZPass::kNext;
}

// The counts start at 0 together with the drive's own two counters, which zblocks sets to 0.
// zrunning relies on both sides starting equal.
void clear_running(Zk& p) {
  p.RunPosition = 0.0f;
  p.RunRaw = 0;
  p.RunSecond = 0.0f;
  p.RunLatchCount = 0;
  p.RunEventCount = 0;
}

// Period + 0.5 truncated, for a period already checked.
int32_t period_units(float period) { return f32_to_i32(period + 0.5f); }

// The inputs: 0, or why they cannot be used. Every REAL input must be
// finite; a period must be a non-negative drive-unit value.
uint16_t check_zk_inputs(const Zk& p) {
  for (const float v : {p.MinWidth, p.MaxWidth, p.Period, p.WindowOffset, p.ExpectedPosition,
                        p.Parameter16, p.Parameter17}) {
    if (!finite_input(v)) return mcERR_INVALID_INPUT;
  }
  // 2147483520 is the largest float below 2^31. Staying under it leaves room for the 0.5 that is
  // added before the conversion to 32 bits.
  if (!(p.Period >= 0.0f && p.Period < 2147483520.0f)) return mcERR_INVALID_INPUT;
  const bool min_set = p.MinWidth >= kWidthEpsilon;
  const bool max_set = p.MaxWidth >= kWidthEpsilon;
  switch (p.Mode) {
    case 0:
      // In mode 0 a maximum that is not set does not limit the minimum, so a minimum alone is
      // accepted.
      if (p.MaxWidth > kWidthEpsilon && p.MinWidth > p.MaxWidth) return mcERR_TRIGGER_INPUT;
      break;
    case 5:
      // Mode 5 needs a width, and it then also passes the comparison of mode 1. A minimum of 10
      // with a maximum of 0 is therefore refused in modes 1 and 5.
      if (!min_set && !max_set) return mcERR_TRIGGER_INPUT;
      [[fallthrough]];
    case 1:
      if (p.MinWidth > p.MaxWidth) return mcERR_TRIGGER_INPUT;
      break;
    default:
      return mcERR_TRIGGER_INPUT;
  }
  return 0;
}

bool axis_period_source(const Zk& p) {
  // The axis period fits only certain position sources: three ParIDs on an axis and one on other
  // objects. zstart refuses the flag for the rest.
  if (p.LatchedAxis->obj_type == ncAXIS) {
    return p.PositionParID == 111 || p.PositionParID == 113 || p.PositionParID == 428;
  }
  return p.PositionParID == 412;
}

ZPass zstart(Zk& p, uint16_t* event) {
  p.ValidFlag = p.BusyFlag = p.ErrorFlag = 0;
  p.InternalErrorID = 0;
  p.ReadPending = 0;
  clear_running(p);
  if (p.Enable == 0) return ZPass::kWait;
  uint16_t error_id = 0;
  if (axisValid(p.Axis, p.LatchedAxis, &error_id) == 0) return zfail(p, error_id, event);
  p.LatchedAxis = p.Axis;
  if (const uint16_t e = check_zk_inputs(p); e != 0) return zfail(p, e, event);
  // Copies the inputs as one block starting at TriggerParID, so it depends on the order of the
  // members in the instance structure.
  std::memcpy(p.LatchedInputs, &p.TriggerParID, sizeof p.LatchedInputs);
  const McModuloData& m = zobj(p)->modulo;
  p.PeriodUnits = period_units(p.Period);
  // Rounds to the nearest unit on both sides of zero: 2.5 becomes 3 and -2.5 becomes -3.
  p.WindowOffsetUnits = f32_to_i32(p.WindowOffset >= 0.0f ? p.WindowOffset + 0.5f : p.WindowOffset - 0.5f);
  p.ExpectedUnits = f32_to_i32(p.ExpectedPosition + 0.5f);
  p.TrackPeriod = (p.Flags & mcZTP_TRACK_PERIOD) != 0 ? 1 : 0;
  p.AxisPeriod = 0;
  if ((p.Flags & mcZTP_AXIS_PERIOD) != 0) {
    if (!axis_period_source(p)) return zfail(p, mcERR_INVALID_INPUT, event);
    p.AxisPeriod = 1;
    // Replaces the value made from the Period input by the axis's own modulo period, which is in
    // drive units already.
    p.PeriodUnits = m.period;
  }
  p.LatchedFlags = static_cast<uint16_t>(p.Flags & ~kPeriodMask);
  // The window repeats with the period, so it cannot be set up when the period is 0.
  if ((p.Flags & mcZTP_NO_WINDOW) == 0 && p.PeriodUnits == 0) return zfail(p, mcERR_NO_PERIOD, event);
  p.BusyFlag = 1;
  p.State = mcZTP_BLOCKS;
  return ZPass::kNext;
}

void i32_command(ListBuild& l, uint16_t id, int32_t v) { l.command(id, &v, sizeof v); }
void u8_command(ListBuild& l, uint16_t id, uint8_t v) { l.command(id, &v, 1); }

// The latch block's event type and its width parameters.
void edge_entries(const Zk& p, ListBuild& l) {
  const bool min_set = p.MinWidth > kWidthEpsilon;
  const bool max_set = p.MaxWidth > kWidthEpsilon;
  uint8_t code = 0;
  if (!min_set && !max_set) {
    code = p.Mode == 0 ? 0 : 1;
    u8_command(l, zlatch(p, kLatchEventType), code);
    return;
  }
  // A minimum alone gives 4 whatever the mode; otherwise modes 0, 1 and 5 give 2, 3 and 5. Mode 1
  // with both widths and CodeOffset16 set ends at 3 + 16 = 19.
  code = min_set && !max_set ? 4 : p.Mode == 0 ? 2 : p.Mode == 1 ? 3 : 5;
  if (p.CodeOffset16 != 0) code = static_cast<uint8_t>(code + 16);
  u8_command(l, zlatch(p, kLatchEventType), code);
  i32_command(l, zlatch(p, kLatchMinWidth), f32_to_i32(p.MinWidth + 0.5f));
  // The remainder strips the offset of 16, so 4 and 20 both leave out the maximum width, while 19
  // gives 3 and sends it.
  if (code % 16 != 4) i32_command(l, zlatch(p, kLatchMaxWidth), f32_to_i32(p.MaxWidth + 0.5f));
}

int32_t interval(const Zk& p) {
  // A period of 3600 with a window offset of 100 gives 3700. The sum is unsigned, so an extreme
  // offset wraps in a defined way.
  return has_period(p) ? static_cast<int32_t>(static_cast<uint32_t>(p.PeriodUnits) +
                                              static_cast<uint32_t>(p.WindowOffsetUnits))
                       : kNoPeriodInterval;
}

// `tail`: the entries at the end that form the command tail (the start
// list's command word).
ZPass send_zk_list(Zk& p, ListBuild& l, uint8_t next, uint16_t tail = 0) {
  if (l.full) {
    zrelease(p);
    return ZPass::kWait;
  }
  // If the list is not taken, the locks go back and the state stays, so the calling state builds
  // its list again in the next call.
  if (send_par_list(p.LatchedAxis, l.obj, l.count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL, tail,
                    mcFB_ZK_TOUCH_PROBE, mcACTION_PAR_LIST_LIB) != 0) {
    zrelease(p);
    return ZPass::kWait;
  }
  // The waiting state is shared by the lists of several states, so the state to go on with is kept
  // in the instance. The list lock stays held until zlist_wait releases it.
  p.NextState = next;
  p.State = mcZTP_LIST_WAIT;
  return ZPass::kWait;
}

// Takes the ParList lock and the object lock; false: busy, nothing held.
bool take_list(Zk& p, McObj* obj) {
  if (!par_list_free(obj) || lockMcObjParArray(obj, &p.ParListToken) == 0) return false;
  if (lockMcObj(obj) == 0) {
    zrelease(p);
    return false;
  }
  return true;
}

ZPass zblocks(Zk& p, uint16_t* event) {
  if (p.Enable == 0) {
    p.State = mcZTP_IDLE;
    return ZPass::kNext;
  }
  McObj* obj = zobj(p);
  if (!take_list(p, obj)) return ZPass::kWait;
  // The third lock guards the allocation of drive blocks. If it is not available, the two locks
  // already held go back.
  if (lockMcModVkl(obj->mc_mod) == 0) {
    unlockMcObj(obj);
    zrelease(p);
    return ZPass::kWait;
  }
  uint8_t latch_slot = 0;
  uint8_t bit_slot = 0;
  uint16_t err = VklFindAlloc(&p.OwnerTag, p.LatchedAxis, mcFB_ZK_TOUCH_PROBE, mcVKL_LATCH, 1, &latch_slot);
  // Tried only after the latch block was obtained, and with the same owner tag, so both blocks
  // belong to this instance.
  if (err == 0) err = VklFindAlloc(&p.OwnerTag, p.LatchedAxis, mcFB_ZK_TOUCH_PROBE, mcVKL_BIT, 1, &bit_slot);
  unlockMcModVkl(obj->mc_mod);
  if (err != 0) {
    unlockMcObj(obj);
    zrelease(p);
    return zfail(p, err, event);
  }
  p.LatchIndex = latch_slot;
  p.BitIndex = bit_slot;
  ListBuild l{obj};
  if (!VklCreated(p.LatchedAxis, mcVKL_LATCH, p.LatchIndex)) {
    u16_command(l, mcPARID_FB_CREATE, zlatch(p, kLatchMode));
  }
  // The latch block is off while it is configured. It is switched on by zprobe_start, after the
  // channel and the start position are ready.
  u16_command(l, zlatch(p, kLatchMode), kModeOff);
  u8_command(l, zlatch(p, kLatchEventCounter), 0);
  u8_command(l, zlatch(p, kLatchLatchCounter), 0);
  u16_command(l, zlatch(p, kLatchInput), p.PositionParID);
  u16_command(l, zlatch(p, kLatchEvent), p.TriggerParID);
  i32_command(l, zlatch(p, kLatchDelay), p.Parameter10);
  edge_entries(p, l);
  if ((p.Flags & mcZTP_NO_WINDOW) == 0) {
    i32_command(l, zlatch(p, kLatchWindow1), f32_to_i32(p.Parameter16));
    i32_command(l, zlatch(p, kLatchWindow2), f32_to_i32(p.Parameter17));
    i32_command(l, zlatch(p, kLatchInterval), interval(p));
    // The interval was lengthened by the window offset, and this entry carries the same offset
    // negated: an offset of 100 is sent as -100. Subtracting from an unsigned 0 also covers the
    // smallest 32-bit value.
    i32_command(l, zlatch(p, kLatchElongation),
                static_cast<int32_t>(0u - static_cast<uint32_t>(p.WindowOffsetUnits)));
  }
  i32_command(l, zlatch(p, kLatchResult), 0);
  // The bit block is configured once, in the list that creates it; later starts find it created
  // and leave it alone.
  if (!VklCreated(p.LatchedAxis, mcVKL_BIT, p.BitIndex)) {
    u16_command(l, mcPARID_FB_CREATE, zbit(p, kBitMode));
    i32_command(l, zbit(p, kBitMaskA), 255);
    i32_command(l, zbit(p, kBitMaskB), 255);
    i32_command(l, zbit(p, kBitShiftA), 0);
    // Both counters are masked to 8 bits and the second moves up by 8, so 3 events and 2 latches
    // make 0x0203. zrunning takes the word apart in the same way, so the two places must change
    // together.
    i32_command(l, zbit(p, kBitShiftB), 8);
    u16_command(l, zbit(p, kBitInputA), zlatch(p, kLatchEventCounter));
    u16_command(l, zbit(p, kBitInputB), zlatch(p, kLatchLatchCounter));
    u16_command(l, zbit(p, kBitMode), kBitModeOn);
  }
  const ZPass pass = send_zk_list(p, l, mcZTP_CHANNEL);
  unlockMcObj(obj);
  return pass;
}

ZPass zlist_wait(Zk& p, uint16_t* event) {
  McObj* obj = zobj(p);
  if (lockMcObj(obj) == 0) return ZPass::kWait;
  const ParList& pl = obj->par_list;
  ZPass pass = ZPass::kWait;
  if (pl.done != 0) {
    // This also runs after the read and period lists, where it merely confirms the marks: those
    // lists can follow only after the block list is done.
    VklMarkCreated(p.LatchedAxis, mcVKL_LATCH, p.LatchIndex);
    VklMarkCreated(p.LatchedAxis, mcVKL_BIT, p.BitIndex);
    zrelease(p);
    p.State = p.NextState;
    pass = ZPass::kNext;
  } else if (pl.error != 0 || pl.refused != 0) {
    zrelease(p);
    // The values of a failed read must not be evaluated by a later pass through zrunning.
    p.ReadPending = 0;
    pass = zfail(p, mcERR_INVALID_INPUT, event);
  }
  unlockMcObj(obj);
  return pass;
}

ZPass zchannel(Zk& p, uint16_t* event) {
  CyclicChannelRequest q{};
  q.axis_input = p.Axis;
  q.axis = p.LatchedAxis;
  q.ErrorID = p.InternalErrorID;
  q.step = p.State;
  // One word carries both counters, so the cyclic telegram needs a single entry of two bytes.
  q.entries[0].par_id = zbit(p, kBitWord);
  q.entries[0].size = 2;
  q.entries[0].image_offset = &p.ImageOffset;
  q.cycl_token = p.CyclicToken;
  q.par_list_token = p.ParListToken;
  // This block is level controlled, so the channel set-up gets Enable where MC_TouchProbe passes
  // Execute and ExecuteSeen. Its released answer leads back to idle.
  q.enable = p.Enable;
  q.busy = p.BusyFlag;
  const uint16_t answer = CyclicReadInit(&q, mcFB_ZK_TOUCH_PROBE);
  p.State = q.step;
  p.CyclicToken = q.cycl_token;
  p.ParListToken = q.par_list_token;
  switch (answer) {
    case mcCYC_READY:
      p.State = mcZTP_TYPE;
      return ZPass::kNext;
    case mcCYC_RELEASED:
      p.State = mcZTP_IDLE;
      return ZPass::kNext;
    case mcCYC_ERROR:
      return zfail(p, q.ErrorID, event);
    case mcCYC_BUSY:
      return ZPass::kWait;
    default:
      p.State = mcZTP_CHANNEL;
      return ZPass::kWait;
  }
}

ZPass ztype(Zk& p) {
  if (p.Enable == 0) {
    p.State = mcZTP_IDLE;
    return ZPass::kNext;
  }
  McObj* obj = zobj(p);
  if (!par_list_free(obj)) return ZPass::kWait;
  uint16_t type = 0;
  uint16_t length = 0;
  // A type of 0 means the data type is not known yet. The state stays and the question is put
  // again in the next call.
  if (request_par_id_info(p.LatchedAxis, p.PositionParID, &type, &length) != 0 || type == 0) {
    return ZPass::kWait;
  }
  p.SourceType = type;
  p.State = mcZTP_READ;
  return ZPass::kNext;
}

ZPass zread(Zk& p, uint16_t* event) {
  if (p.SourceType < 1 || p.SourceType > 8) return zfail(p, mcERR_INVALID_INPUT, event);
  McObj* obj = zobj(p);
  if (lockMcObj(obj) == 0) return ZPass::kWait;
  // Cleared before the request goes out, so a status other than 0 seen in zread_wait belongs to
  // this read.
  p.LatchedAxis->request.status = 0;
  const uint16_t r = request_par_id_read(p.LatchedAxis, obj, p.PositionParID, mcFB_ZK_TOUCH_PROBE);
  unlockMcObj(obj);
  if (r != 0) return ZPass::kWait;
  p.State = mcZTP_READ_WAIT;
  return ZPass::kWait;
}

// The value read, widened by its data type.
int32_t widened(const uint8_t* v, uint16_t type) {
  // The type decides the sign: a byte of 0xFF becomes 255 for types 1 and 5 but -1 for type 2.
  // Types without a case of their own are taken as four bytes.
  switch (type) {
    case 1:
    case 5: return v[0];
    case 2: return static_cast<int8_t>(v[0]);
    case 3: return static_cast<int16_t>(v[0] | v[1] << 8);
    case 6: return static_cast<uint16_t>(v[0] | v[1] << 8);
    case 8: {
      float f = 0.0f;
      std::memcpy(&f, v, sizeof f);
      return f32_to_i32(f);
    }
    default: {
      int32_t i = 0;
      std::memcpy(&i, v, sizeof i);
      return i;
    }
  }
}

ZPass zread_wait(Zk& p, uint16_t* event) {
  const uint16_t answer = p.LatchedAxis->request.status;
  if (answer == 0) return ZPass::kWait;
  // The status carries the ParID that was answered, so another number means the value is not the
  // one asked for.
  if (answer != p.PositionParID) return zfail(p, mcERR_INVALID_INPUT, event);
  p.SourceValue = widened(zobj(p)->read_area, p.SourceType);
  p.State = mcZTP_START;
  return ZPass::kNext;
}

// x remainder y truncated toward zero, y non-zero; no overflow for
// x = INT32_MIN, y = -1.
int32_t trunc_rem(int32_t x, int32_t y) {
  return static_cast<int32_t>(static_cast<int64_t>(x) % static_cast<int64_t>(y));
}

ZPass zprobe_start(Zk& p) {
  if (p.Enable == 0) {
    p.State = mcZTP_IDLE;
    return ZPass::kNext;
  }
  McObj* obj = zobj(p);
  if (p.AxisPeriod != 0) {
    p.PeriodBase = obj->modulo.act_period_offset;
  } else if (has_period(p)) {
    const int32_t r = trunc_rem(p.SourceValue, p.PeriodUnits);
    p.PeriodBase = static_cast<int32_t>(static_cast<int64_t>(p.SourceValue) - r);
    // The remainder has the sign of the value, so negative positions need one more period to reach
    // the start of theirs. With a period of 3600, 7500 gives a base of 7200 and -100 gives -3600.
    if (r < 0) p.PeriodBase = static_cast<int32_t>(int64_t{p.PeriodBase} - p.PeriodUnits);
  } else {
    p.PeriodBase = 0;
  }
  if (!take_list(p, obj)) return ZPass::kWait;
  ListBuild l{obj};
  if ((p.Flags & mcZTP_NO_EXPECTED) == 0) {
    // The input is a position within the period and the drive needs an absolute one: 500 with a
    // base of 7200 becomes 7700. The sum is formed in 64 bits.
    const int64_t expected = has_period(p) ? int64_t{p.ExpectedUnits} + p.PeriodBase : p.ExpectedUnits;
    i32_command(l, zlatch(p, kLatchWindowPos), static_cast<int32_t>(expected));
  }
  // The mode word switches the latch on, so it is the last entry, and the 1 passed to send_zk_list
  // marks it as the command tail.
  u16_command(l, zlatch(p, kLatchMode), p.LatchedFlags);
  const ZPass pass = send_zk_list(p, l, mcZTP_RUNNING, 1);
  unlockMcObj(obj);
  return pass;
}

// A new latch with its values read: the position within the period.
ZPass evaluate(Zk& p, uint16_t* event) {
  if (has_period(p)) {
    const int64_t d = int64_t{p.LatchedValue} - p.PeriodBase;
    // Beyond about a quarter of the 32-bit range from the base the result is reported as an error.
    if (d > kMaxDistance || d < -kMaxDistance) return zfail(p, mcERR_PROBE_OUTPUT, event);
    const auto r = static_cast<int32_t>(d % p.PeriodUnits);
    // Moves the base along with the axis, so the distance of the next latch stays small. With a
    // base of 7200 and a period of 3600, a latch at 11100 has a remainder of 300, so the position
    // is 300 and the new base 14400.
    p.PeriodBase = static_cast<int32_t>(int64_t{p.PeriodUnits} + p.LatchedValue - r);
    // A latch below the base has a negative remainder: -100 becomes 3500.
    p.RunPosition = static_cast<float>(r < 0 ? r + p.PeriodUnits : r);
  } else {
    p.RunPosition = static_cast<float>(p.LatchedValue);
  }
  p.RunRaw = p.LatchedValue;
  p.RunSecond = static_cast<float>(p.SecondValue);
  ++p.RunLatchCount;
  p.ReadPending = 0;
  // kWait stands for success here; zrunning recognises a failure by the kNext that zfail returns.
  return ZPass::kWait;
}

ZPass zrunning(Zk& p, uint16_t* event) {
  if (p.Enable == 0) {
    p.State = mcZTP_IDLE;
    return ZPass::kNext;
  }
  McObj* obj = zobj(p);
  p.ValidFlag = 1;
  uint16_t word = 0;
  if (p.ImageOffset + sizeof word <= mcREAD_IMAGE_SIZE) {
    std::memcpy(&word, &obj->mc_mod->read_image[p.ImageOffset], sizeof word);
  }
  const auto latches = static_cast<uint8_t>(word >> 8);
  const auto events = static_cast<uint8_t>(word);
  // The drive's counter has 8 bits, so only the low byte of the own count is compared. The count
  // rises by one per evaluated latch, so a lead of two leads to two reads.
  if (latches != static_cast<uint8_t>(p.RunLatchCount)) {
    // First pass: fetch the latched values by list. zread_latch sets ReadPending, and when the
    // list is done this state runs again and evaluates them.
    if (p.ReadPending == 0) {
      p.State = mcZTP_READ_LATCH;
      return ZPass::kNext;
    }
    if (evaluate(p, event) == ZPass::kNext) return ZPass::kNext;
  }
  // Catches up by one per call, so a jump of three events needs three calls to show in full.
  if (events != static_cast<uint8_t>(p.RunEventCount)) ++p.RunEventCount;
  if (p.TrackPeriod != 0) {
    const int32_t now = p.AxisPeriod != 0 ? obj->modulo.period : period_units(p.Period);
    if (now != p.PeriodUnits && finite_input(p.Period) && p.Period >= 0.0f) {
      if (p.AxisPeriod != 0 && now == 0) return zfail(p, mcERR_NO_PERIOD, event);
      p.PeriodUnits = now;
      // The base belongs to the old period, so it is taken again from the axis together with the
      // new one.
      if (p.AxisPeriod != 0) p.PeriodBase = obj->modulo.act_period_offset;
      p.State = mcZTP_PERIOD;
      return ZPass::kNext;
    }
  }
  return ZPass::kWait;
}

ZPass zread_latch(Zk& p) {
  McObj* obj = zobj(p);
  if (!take_list(p, obj)) return ZPass::kWait;
  // Position and second value are requested in one list and written into the instance, which must
  // stay in place until the list has ended.
  const McReadRequest reads[2] = {{zlatch(p, kLatchResult), &p.LatchedValue},
                                  {zlatch(p, kLatchSecond), &p.SecondValue}};
  const uint16_t r = send_read_list(p.LatchedAxis, obj, reads, 2, mcFB_ZK_TOUCH_PROBE);
  unlockMcObj(obj);
  if (r != 0) {
    zrelease(p);
    return ZPass::kWait;
  }
  // Set only after the list was taken; otherwise zrunning would evaluate the values of the
  // previous latch.
  p.ReadPending = 1;
  p.NextState = mcZTP_RUNNING;
  p.State = mcZTP_LIST_WAIT;
  return ZPass::kWait;
}

ZPass zperiod(Zk& p) {
  McObj* obj = zobj(p);
  if (!take_list(p, obj)) return ZPass::kWait;
  ListBuild l{obj};
  // Of the window entries only the interval depends on the period, so the others need not be sent
  // again.
  i32_command(l, zlatch(p, kLatchInterval), interval(p));
  const ZPass pass = send_zk_list(p, l, mcZTP_RUNNING);
  unlockMcObj(obj);
  return pass;
}

ZPass zerror(Zk& p, bool error_now) {
  clear_running(p);
  p.ValidFlag = p.BusyFlag = 0;
  p.ErrorFlag = 1;
  // In the call in which the error arose the block stops here, so the error shows once even if
  // Enable is already low.
  if (error_now) return ZPass::kWait;
  if (mc_obj_of(p.LatchedAxis) != nullptr) zrelease(p);
  if (p.Enable != 0) return ZPass::kWait;
  p.ErrorFlag = 0;
  p.InternalErrorID = 0;
  p.State = mcZTP_IDLE;
  return ZPass::kWait;
}

ZPass zstep(Zk& p, uint16_t* event, bool error_now) {
  switch (p.State) {
    case mcZTP_IDLE: return zstart(p, event);
    case mcZTP_BLOCKS: return zblocks(p, event);
    case mcZTP_LIST_WAIT: return zlist_wait(p, event);
    case mcCYC_STEP_READ_CONFIGURE:
    case mcCYC_STEP_READ_WAIT_LIST:
    case mcCYC_STEP_READ_WAIT_TELEGRAM: return zchannel(p, event);
    case mcZTP_TYPE: return ztype(p);
    case mcZTP_READ: return zread(p, event);
    case mcZTP_READ_WAIT: return zread_wait(p, event);
    case mcZTP_START: return zprobe_start(p);
    case mcZTP_RUNNING: return zrunning(p, event);
    case mcZTP_READ_LATCH: return zread_latch(p);
    case mcZTP_PERIOD: return zperiod(p);
    case mcZTP_ERROR: return zerror(p, error_now);
    default:
      zrelease(p);
      p.State = mcZTP_IDLE;
      return ZPass::kWait;
  }
}

void zk_touch_probe(Zk& p) {
  uint16_t event = 0;
  bool run = true;
  // Idle and the error state have no running job to check. While the answer to the read request is
  // outstanding the check is left out too.
  if (p.State != mcZTP_IDLE && p.State != mcZTP_READ_WAIT && p.State != mcZTP_ERROR) {
    McCheckSingle c{};
    c.latched = p.LatchedAxis;
    c.axis = p.Axis;
    c.flags = p.State == mcZTP_BLOCKS ? mcCHK_AXIS_CHANGED | mcCHK_STARTUP : mcCHK_AXIS_CHANGED;
    if (CheckFunctSingle(&c) == 0) {
      run = false;
    } else if (c.result != 0) {
      zrelease(p);
      zfail(p, c.result, &event);
    }
  }
  // The event tells an error raised by the check just above from one that was there before the
  // call; only the older one may be cleared at once.
  const bool error_before = p.State == mcZTP_ERROR && event == 0;
  for (int pass = 0; run && pass < kMaxPasses; ++pass) {
    const bool error_now = p.State == mcZTP_ERROR && !error_before;
    if (zstep(p, &event, error_now) == ZPass::kWait) break;
  }
  if (event != 0) trace_block_event(event, mcFB_ZK_TOUCH_PROBE, p.LatchedAxis, p.InternalErrorID);
  p.Valid = p.ValidFlag;
  p.Busy = p.BusyFlag;
  p.Error = p.ErrorFlag;
  p.ErrorID = p.InternalErrorID;
  // The entry function has cleared the outputs, so the running values are copied in each call,
  // also when no new latch arrived.
  p.RecordedPosition = p.RunPosition;
  p.RecordedRaw = p.RunRaw;
  p.RecordedSecond = p.RunSecond;
  p.LatchCount = p.RunLatchCount;
  p.EventCount = p.RunEventCount;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_TouchProbe(MC_ZK_TouchProbe_typ* p) {
  if (p == nullptr) return;
  // Busy or Error still showing keeps the block running after Enable falls, until it has reached
  // idle and cleared them.
  if (p->Enable == 0 && p->Busy == 0 && p->Error == 0) return;
  uint8_t busy = p->BusyFlag;
  uint8_t state = p->State;
  // Comes before the state machine, so a network error is already the current state when the steps
  // run. Busy and state are passed as copies and taken over only if the check fails.
  if (mc::checkNWStatus(p->LatchedAxis, p->LatchedAxis, &busy, &p->ErrorFlag, &p->InternalErrorID, &state,
                    &p->ValidFlag) == 0) {
    p->BusyFlag = busy;
    p->State = state;
  }
  p->Valid = p->Busy = p->Error = 0;
  p->RecordedPosition = 0.0f;
  p->RecordedRaw = 0;
  p->RecordedSecond = 0.0f;
  p->LatchCount = p->EventCount = 0;
  mc::zk_touch_probe(*p);
}
