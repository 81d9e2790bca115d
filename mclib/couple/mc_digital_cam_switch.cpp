// MC_DigitalCamSwitch (see mc_digital_cam_switch.h).
#include "mc_digital_cam_switch.h"

#include <cstring>

#include "mc_cam_switch.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_cyclic_channels.h"
#include "mc_frame.h"
#include "mc_master_send.h"
#include "mc_move_list.h"
#include "mc_read.h"
#include "mc_vkl.h"

namespace mc {

namespace {

using Block = MC_DigitalCamSwitch_typ;

constexpr uint16_t kFb = mcFB_DIGITAL_CAM_SWITCH;
constexpr uint16_t kPoints = 16;
constexpr uint32_t kChecks = mcCHK_MASTER | mcCHK_SLAVE | mcCHK_MASTER_STARTUP | mcCHK_SLAVE_STARTUP;

using Next = SwitchNext;
using Call = SwitchCall<Block>;
static_assert(mcCAMSWITCH_ERROR_STEP == mcDCS_ERROR);

McObj* output_obj(const Block* b) { return mc_obj_of(b->LatchedOutputAxis); }
uint32_t master_factor(const Block* b) { return mc_obj_of(b->LatchedMaster)->modulo.factor; }

Next fail(Call& c, uint16_t error) { return switch_fail(c, error); }

// An error once lists may have reached the drive: the output goes off first.
Next fail_switched(Call& c, uint16_t error) {
  return switch_fail_after_off(c, error, mcDCS_SWITCH_OFF);
}

void release_list(Block* b) { release_switch_list(output_obj(b), &b->OutputListToken); }

void release_locks(Block* b) {
  release_list(b);
  if (McObj* m = mc_obj_of(b->LatchedMaster); m != nullptr && b->MasterListToken != 0) {
    unlockMcObjParArray(m, b->MasterListToken);
  }
  b->MasterListToken = 0;
  if (McObj* o = output_obj(b); o != nullptr && b->CyclicToken != 0) {
    unlockCyclData(o->mc_mod, b->CyclicToken);
  }
  b->CyclicToken = 0;
}

// The switch positions, period and track options as the lists would carry
// them: 0, or mcERR_INVALID_INPUT.
uint16_t check_inputs(const Block* b, const McCamSwitches& s, const McCamTrackOptions& t) {
  CamSwitchTiming timing{};
  const McObj* m = mc_obj_of(b->LatchedMaster);
  if (const uint16_t e = cam_switch_timing(*m, s.Period, &timing); e != 0) return e;
  if (const uint16_t e = check_switch_points(s.FirstOnPosition, s.LastOnPosition, kPoints,
                                             m->modulo.factor);
      e != 0) {
    return e;
  }
  return check_track_options(t.Hysteresis, m->modulo.factor);
}

// Step 0: the axes, the output and the inputs latched.
Next step_idle(Call& c) {
  Block* b = c.b;
  b->BusyInternal = b->ErrorInternal = 0;
  b->ErrorNumber = b->PendingError = 0;
  b->Configured = b->SwitchesRunning = b->OptionsRunning = b->RecordPending = 0;
  b->SwitchesUpdated = b->TrackOptionsUpdated = 0;
  if (b->Enable == 0) return Next::kEnd;
  uint16_t error = 0;
  if (axisValid(b->Outputs.Axis, b->LatchedOutputAxis, &error) == 0) return fail(c, error);
  if (axisValid(b->Axis, b->LatchedMaster, &error) == 0) return fail(c, error);
  b->LatchedOutputAxis = b->Outputs.Axis;
  b->LatchedMaster = b->Axis;
  b->SwitchCopy = b->Switches;
  const McCamSwitchOutput& out = b->Outputs;
  if (!io_reference_valid(static_cast<uint8_t>(b->LatchedOutputAxis->hw_kind),
                          McIORef{out.Module, out.Channel}, true)) {
    return fail(c, mcERR_INVALID_INPUT);
  }
  b->LatchedOutputs = b->Outputs;
  b->LatchedOptions = b->TrackOptions;
  b->LatchedMask = b->EnableMask;
  for (MOVIQAXIS_typ* axis : {b->LatchedMaster, b->LatchedOutputAxis}) {
    const uint16_t done = initDone(axis);
    if (done == 0) {
      b->BusyInternal = 1;
      return Next::kEnd;
    }
    if (done != 1) return fail(c, done);
  }
  // Nothing NaN or beyond the float range reaches the drive.
  if (const uint16_t e = check_inputs(b, b->SwitchCopy, b->LatchedOptions); e != 0) {
    return fail(c, e);
  }
  b->BusyInternal = 1;
  b->Step = mcDCS_MASTER_CHANNEL;
  return Next::kRun;
}

// Steps 2..5: the master position reaches the output's drive.
Next step_master_channel(Call& c) {
  Block* b = c.b;
  uint16_t error = 0;
  switch (cam_switch_master_send(b, b->LatchedOutputAxis, &b->OutputListToken, 0, kFb, &error)) {
    case mcMSI_RELEASED:
      b->Step = mcDCS_IDLE;
      return Next::kRun;
    case mcMSI_DONE:
    case mcMSI_SAME_CHANNEL:
      b->Step = mcDCS_CONFIGURE;
      return Next::kRun;
    case mcMSI_FAILED:
      return fail(c, error);
    default:
      return Next::kEnd;
  }
}

// Takes the ParList of the output's drive and its object lock; false when
// a lock is refused (the step is repeated next call).
bool take_list(Block* b, McObj* o) { return take_switch_list(o, &b->OutputListToken); }

// Sends the built list; false when the action was refused (locks given back).
bool send(Block* b, McObj* o, const ListBuild& l, uint16_t count_word) {
  if (post_switch_list(b->LatchedOutputAxis, o, l.count, count_word, kFb) != 0) {
    release_list(b);
    return false;
  }
  return true;
}

uint16_t alloc_blocks(Block* b) {
  uint16_t* slots[] = {&b->CamconSlot, &b->LogicSlot, &b->VariableSlot};
  const uint16_t kinds[] = {mcVKL_CAMCON, mcVKL_LOGIC, mcVKL_VAR};
  for (int i = 0; i < 3; ++i) {
    uint8_t first = 0;
    const uint16_t r = VklFindAlloc(&b->OwnerTag, b->LatchedOutputAxis, kFb, kinds[i], 1, &first);
    if (r != 0) return r;
    *slots[i] = first;
  }
  return 0;
}

// Step 9: the drive blocks, the wiring and the first configuration.
Next step_configure(Call& c) {
  Block* b = c.b;
  McObj* o = output_obj(b);
  if (!take_list(b, o)) return Next::kEnd;
  if (lockMcModVkl(o->mc_mod) == 0) {
    unlockMcObj(o);
    release_list(b);
    return Next::kEnd;
  }
  const uint16_t error = alloc_blocks(b);
  unlockMcModVkl(o->mc_mod);
  if (error != 0) {
    unlockMcObj(o);
    release_list(b);
    return fail(c, error);
  }
  const McCamSwitchOutput& out = b->LatchedOutputs;
  ListBuild l{o};
  cam_switch_wiring_entries(l, CamSwitchWiring{b->CamconSlot, b->LogicSlot, b->VariableSlot,
                                               static_cast<uint8_t>(b->LatchedOutputAxis->hw_kind),
                                               out.Module, out.Channel, b->LatchedMask});
  CamSwitchTiming timing{};
  cam_switch_timing(*mc_obj_of(b->LatchedMaster), b->SwitchCopy.Period, &timing);
  b->SelectionMode = timing.selection_mode;
  const McCamTrackOptions& t = b->LatchedOptions;
  const uint16_t input = camaut_master_source(b->LatchedMaster, b->LatchedOutputAxis, 0,
                                              b->MasterChannelKind);
  camcon_config_entries(l, CamSwitchSetup{b->CamconSlot, input, timing, t.OnCompensation,
                                          t.OffCompensation, t.Hysteresis, master_factor(b),
                                          b->SwitchCopy.FirstOnPosition,
                                          b->SwitchCopy.LastOnPosition, kPoints,
                                          mcCAMCON_POSITION});
  if (l.full) {
    unlockMcObj(o);
    release_list(b);
    return fail(c, mcERR_INVALID_INPUT);
  }
  if (!send(b, o, l, 1)) return Next::kEnd;
  b->WrittenRecord = b->ConfirmedRecord = 0;
  b->SentMask = b->LatchedMask;
  b->Step = mcDCS_CONFIGURE_WAIT;
  return Next::kEnd;
}

// The answer to a sent list: 1 done, -1 failed, 0 not yet. The ParList
// lock goes back with the answer.
int list_answer(Block* b) { return switch_list_answer(output_obj(b), &b->OutputListToken); }

// Step 10: the configuration, or the enable mask.
Next step_configure_wait(Call& c) {
  Block* b = c.b;
  const int answer = list_answer(b);
  if (answer == 0) return Next::kEnd;
  if (answer < 0) return fail_switched(c, mcERR_INVALID_INPUT);
  const bool first = b->Configured == 0;
  b->Configured = 1;
  b->Step = first ? mcDCS_CYCLIC_READ : mcDCS_WORKING;
  return Next::kRun;
}

// An error during the read set-up: the configuration is in the drive, so
// the set-up's locks go back and the output goes off before the error shows.
Next fail_reading(Call& c, uint16_t error) {
  release_locks(c.b);
  return fail_switched(c, error);
}

// Steps 6..8: the cyclic read of the active record.
Next step_cyclic_read(Call& c) {
  Block* b = c.b;
  const SwitchReadItem items[] = {
      {camcon_par(b->CamconSlot, kCamconActiveRecord), &b->ReadOffset, &b->ReadRecord}};
  uint16_t error = 0;
  const uint16_t answer =
      cam_switch_cyclic_read(b, b->LatchedOutputAxis, &b->OutputListToken, items, kFb, &error);
  return switch_read_answer(c, answer, error, mcDCS_WORKING, mcDCS_SWITCH_OFF, &release_locks);
}

uint8_t active_record(const Block* b) {
  const McMod* mod = output_obj(b)->mc_mod;
  return b->ReadOffset < mcREAD_IMAGE_SIZE ? mod->read_image[b->ReadOffset] : b->ConfirmedRecord;
}

// Step 11: the switch works; changes are taken here.
Next step_working(Call& c) {
  Block* b = c.b;
  if (b->Enable == 0) {
    b->Step = mcDCS_SWITCH_OFF;
    // A running track-options update is completed first.
    if (b->OptionsRunning != 0 && b->TrackOptionsUpdated == 0) b->Step = mcDCS_UPDATE;
    return Next::kRun;
  }
  const uint8_t active = active_record(b);
  if (b->EnableMask != b->SentMask) {
    b->Step = mcDCS_MASK;
  } else if (b->UpdateSwitches != 0 && b->SwitchesRunning == 0) {
    if (const uint16_t e = check_inputs(b, b->Switches, b->LatchedOptions); e != 0) {
      return fail_switched(c, e);
    }
    b->SwitchCopy = b->Switches;
    b->WrittenRecord = next_switch_record(b->WrittenRecord, active);
    b->SwitchesRunning = b->RecordPending = 1;
    b->SwitchesUpdated = 0;
    b->Step = mcDCS_UPDATE;
  } else if (b->UpdateTrackOptions != 0 && b->OptionsRunning == 0) {
    if (const uint16_t e = check_inputs(b, b->SwitchCopy, b->TrackOptions); e != 0) {
      return fail_switched(c, e);
    }
    b->LatchedOptions = b->TrackOptions;
    b->OptionsRunning = 1;
    b->TrackOptionsUpdated = 0;
  }
  if (b->OptionsRunning != 0 && b->TrackOptionsUpdated == 0) b->Step = mcDCS_UPDATE;
  if (b->SwitchesRunning != 0 && active == b->WrittenRecord && active != b->ConfirmedRecord) {
    b->ConfirmedRecord = active;
    b->SwitchesUpdated = 1;
  } else {
    if (b->UpdateSwitches == 0) b->SwitchesRunning = b->SwitchesUpdated = 0;
    if (b->UpdateTrackOptions == 0) b->OptionsRunning = b->TrackOptionsUpdated = 0;
  }
  return b->Step == mcDCS_WORKING ? Next::kEnd : Next::kRun;
}

// Step 12: the enable mask alone.
Next step_mask(Call& c) {
  Block* b = c.b;
  McObj* o = output_obj(b);
  if (!take_list(b, o)) {
    b->Step = mcDCS_WORKING;
    return Next::kEnd;
  }
  ListBuild l{o};
  const uint32_t mask = b->EnableMask;
  l.command(variable_par(b->VariableSlot, 0), &mask, sizeof mask);
  if (!send(b, o, l, 0)) {
    b->Step = mcDCS_WORKING;
    return Next::kEnd;
  }
  b->SentMask = mask;
  b->Step = mcDCS_CONFIGURE_WAIT;
  return Next::kEnd;
}

// Step 15: new track options and/or a new switch record.
Next step_update(Call& c) {
  Block* b = c.b;
  McObj* o = output_obj(b);
  if (!take_list(b, o)) return Next::kEnd;
  ListBuild l{o};
  const uint32_t factor = master_factor(b);
  // Each part goes once: options already taken and a record already sent
  // are not repeated by the other update.
  const bool options = b->OptionsRunning != 0 && b->TrackOptionsUpdated == 0;
  if (options) {
    const McCamTrackOptions& t = b->LatchedOptions;
    track_option_entries(l, b->CamconSlot, t.OnCompensation, t.OffCompensation, t.Hysteresis,
                         factor);
  }
  const bool record = b->RecordPending != 0;
  if (record) {
    camcon_record_entries(l, b->CamconSlot, b->WrittenRecord, b->SwitchCopy.FirstOnPosition,
                          b->SwitchCopy.LastOnPosition, kPoints, factor, b->SelectionMode);
  }
  if (!send(b, o, l, record ? 1 : 0)) return Next::kEnd;
  b->RecordPending = 0;
  b->Step = mcDCS_UPDATE_WAIT;
  return Next::kEnd;
}

// Step 16: the update's answer.
Next step_update_wait(Call& c) {
  Block* b = c.b;
  if (b->Axis != b->LatchedMaster) {
    // The switch-off list follows once the manager is through with this one.
    release_list(b);
    b->SwitchesRunning = b->OptionsRunning = b->RecordPending = 0;
    return fail_switched(c, mcERR_AXIS_CHANGED);
  }
  const int answer = list_answer(b);
  if (answer == 0) return Next::kEnd;
  if (answer < 0) {
    b->SwitchesRunning = b->OptionsRunning = b->RecordPending = 0;
    return fail_switched(c, mcERR_INVALID_INPUT);
  }
  if (b->OptionsRunning != 0) b->TrackOptionsUpdated = 1;
  b->Step = mcDCS_WORKING;
  return Next::kRun;
}

// Step 13: the output off and disconnected.
Next step_switch_off(Call& c) {
  Block* b = c.b;
  McObj* o = output_obj(b);
  if (!take_list(b, o)) return Next::kEnd;
  ListBuild l{o};
  camcon_off_entries(l, b->CamconSlot, b->LatchedOutputs.Module, b->LatchedOutputs.Channel);
  if (!send(b, o, l, 0)) return Next::kEnd;
  b->SentMask = b->EnableMask;
  b->Step = mcDCS_SWITCH_OFF_WAIT;
  return Next::kEnd;
}

// Step 14: the switch-off's answer.
Next step_switch_off_wait(Call& c) {
  Block* b = c.b;
  if (b->Axis != b->LatchedMaster) {
    release_list(b);
    return fail(c, mcERR_AXIS_CHANGED);
  }
  const int answer = list_answer(b);
  if (answer == 0) return Next::kEnd;
  if (answer < 0) return fail(c, mcERR_PAR_LIST_TRANSFER);
  b->BusyInternal = 0;
  b->Configured = 0;
  if (b->PendingError != 0) return fail(c, b->PendingError);
  b->Step = mcDCS_IDLE;
  return Next::kRun;
}

Next step_error(const Call& c) {
  release_locks(c.b);
  return switch_error_step(c);
}

bool before_check(uint8_t step) { return step >= 1 && step <= mcDCS_WORKING; }

Next run_step(Call& c) {
  Block* b = c.b;
  const uint8_t step = b->Step;
  if (step == mcDCS_IDLE) return step_idle(c);
  if (step == mcDCS_ERROR) return step_error(c);
  if (before_check(step)) {
    McCheckMulti r{};
    r.latched_slave = b->LatchedOutputAxis;
    r.slave = b->Outputs.Axis;
    r.latched_master = b->LatchedMaster;
    r.master = b->Axis;
    r.flags = step == mcDCS_WORKING ? kChecks | mcCHK_SEND_CHANNEL : kChecks;
    r.slot = b->MasterChannel;
    if (CheckFunctMulti(&r) == 0) return Next::kEnd;
    if (r.result != 0) {
      if (step == mcDCS_CONFIGURE_WAIT || step == mcDCS_WORKING) {
        return fail_switched(c, r.result);
      }
      if (step >= mcDCS_CYCLIC_READ && step <= mcCYC_STEP_READ_WAIT_TELEGRAM) {
        return fail_reading(c, r.result);
      }
      return fail(c, r.result);
    }
  }
  if (step >= mcDCS_MASTER_CHANNEL && step <= mcMSI_STEP_WAIT_RECEIVE) {
    return step_master_channel(c);
  }
  if (step >= mcDCS_CYCLIC_READ && step <= mcCYC_STEP_READ_WAIT_TELEGRAM) {
    return step_cyclic_read(c);
  }
  switch (step) {
    case mcDCS_CONFIGURE: return step_configure(c);
    case mcDCS_CONFIGURE_WAIT: return step_configure_wait(c);
    case mcDCS_WORKING: return step_working(c);
    case mcDCS_MASK: return step_mask(c);
    case mcDCS_UPDATE: return step_update(c);
    case mcDCS_UPDATE_WAIT: return step_update_wait(c);
    case mcDCS_SWITCH_OFF: return step_switch_off(c);
    case mcDCS_SWITCH_OFF_WAIT: return step_switch_off_wait(c);
    default:
      release_locks(b);
      return fail(c, mcERR_INVALID_INPUT);
  }
}

}  // namespace

}  // namespace mc

extern "C" void MC_DigitalCamSwitch(MC_DigitalCamSwitch_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  if (!run_switch_frame(b, b->LatchedOutputAxis, kFb, &release_locks, &run_step)) return;
  const uint8_t s = b->Step;
  b->InOperation = b->Configured != 0 && s >= mcDCS_CONFIGURE && s != mcDCS_ERROR;
  b->Busy = b->BusyInternal;
  b->Error = b->ErrorInternal;
  b->ErrorID = b->ErrorNumber;
}
