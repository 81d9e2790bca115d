// The axis-parameter initialisation blocks and their engine (see
// mc_zk_axis_par.h).
#include "mc_zk_axis_par.h"

#include <cstring>

#include "mc_axis_startup.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_init.h"
#include "mc_list_engine.h"
#include "mc_zk_parlist.h"
#include "moviq/byte_access.h"

namespace mc {

namespace {

constexpr uint32_t kNoMove = mcCHK_NO_MOVEMENT;
constexpr uint32_t kOffNoMove = mcCHK_CONTROLLER_OFF | mcCHK_NO_MOVEMENT;

constexpr McAxisParGroup kGroups[] = {
    {ncSUBJECT_LIMITS, offsetof(MOVIQAXIS_typ, limits_initialised), kNoMove},
    {ncSUBJECT_GLOBAL, offsetof(MOVIQAXIS_typ, global_initialised), kOffNoMove},
    {ncSUBJECT_DIG_IN, offsetof(MOVIQAXIS_typ, dig_in_initialised), mcCHK_REAL_AXIS | kOffNoMove},
    {ncSUBJECT_ENCODER_IF, offsetof(MOVIQAXIS_typ, enc_if_initialised),
     mcCHK_REAL_AXIS | kOffNoMove},
    {ncSUBJECT_CONTROLLER, offsetof(MOVIQAXIS_typ, ctrl_initialised), mcCHK_REAL_AXIS},
    {ncSUBJECT_HOMING, offsetof(MOVIQAXIS_typ, homing_initialised),
     mcCHK_REAL_AXIS | mcCHK_NOT_HOMING},
    {ncSUBJECT_BASIS_MOVE, offsetof(MOVIQAXIS_typ, basis_move_initialised), 0},
    {mcSUBJECT_TRIGGER_STOP, offsetof(MOVIQAXIS_typ, trigger_stop_initialised), mcCHK_REAL_AXIS},
    {ncSUBJECT_STOP_CONF, offsetof(MOVIQAXIS_typ, stop_conf_initialised), kOffNoMove},
};

// The global initialisation of MC_ZK_InitAxisPar, admitted in Disabled (a
// virtual axis also in Standstill).
constexpr McAxisParGroup kGlobalInit{ncSUBJECT_GLOBAL, offsetof(MOVIQAXIS_typ, global_initialised),
                                     mcCHK_DISABLED_OR_STANDSTILL};

// The shadow value of the basis movements after a failed initialisation:
// no drive holds it, so the next move sends its values again.
constexpr float kBasisShadowUnknown = -1.0f;
constexpr uint32_t kTriggerShadowOffset = 0x7FFFFFFFu;

// The save and the load of an init-parameter module: all groups, shown
// done in the axis's init-parameter request.
constexpr McAxisParGroup kSaveLoad{
    ncSUBJECT_GLOBAL,
    offsetof(MOVIQAXIS_typ, init_par_request) + offsetof(NcInitParRequest, done), 0};

using Call = ListEngineCall<AxisParRequest>;

bool save_or_load(const Call& c) {
  return c.fb == mcFB_SAVE_AXIS_PAR || c.fb == mcFB_LOAD_AXIS_PAR;
}

// The group the block initialises: MC_ZK_InitAxisPar's global one, the
// module's of a save or load, or the latched subject's.
const McAxisParGroup* group_of(const Call& c) {
  if (c.fb == mcFB_INIT_AXIS_PAR) return &kGlobalInit;
  if (save_or_load(c)) return &kSaveLoad;
  return axis_par_group(c.r.LatchedSubject);
}

uint16_t subject_of(const Call& c) { return group_of(c)->subject; }

// A save sends nothing to the drive: the copies stay as they are.
bool refreshes_basis_move(const Call& c) {
  const uint16_t s = subject_of(c);
  return c.fb != mcFB_SAVE_AXIS_PAR && (s == ncSUBJECT_GLOBAL || s == ncSUBJECT_BASIS_MOVE);
}
bool refreshes_limits(const Call& c) {
  const uint16_t s = subject_of(c);
  return c.fb != mcFB_SAVE_AXIS_PAR && (s == ncSUBJECT_GLOBAL || s == ncSUBJECT_LIMITS);
}

uint16_t failure_of(const Call& c) {
  switch (c.fb) {
    case mcFB_INIT_AXIS_PAR: return mcERR_GLOBAL_INIT_FAILED;
    case mcFB_SAVE_AXIS_PAR: return mcERR_INIT_MODULE_SAVE;
    case mcFB_LOAD_AXIS_PAR: return mcERR_INIT_MODULE_LOAD;
    default: return mcERR_GROUP_INIT_FAILED;
  }
}
bool trigger_stop(const Call& c) { return subject_of(c) == mcSUBJECT_TRIGGER_STOP; }

// The done byte of the group in the axis structure and the manager's
// initialisation-error byte of the object. Both are taken from the latched
// axis each time, never from the addresses kept in the instance.
const uint8_t* done_byte(const Call& c) {
  return reinterpret_cast<const uint8_t*>(c.r.LatchedAxis) + group_of(c)->done_offset;
}
const uint8_t* error_byte(const Call& c) {
  if (save_or_load(c)) return &c.r.LatchedAxis->init_par_request.error;
  const auto* data = static_cast<const uint8_t*>(c.r.LatchedAxis->nc_obj->data);
  return data != nullptr ? data + mcAXDATA_INIT_ERROR : nullptr;
}

void step_idle(Call& c) {
  AxisParRequest& r = c.r;
  r.ErrorInternal = 0;
  r.ErrorNumber = 0;
  if (c.fb == mcFB_SAVE_AXIS_PAR) r.DataObjectIdent = 0;
  if (r.Execute == 0) return;
  uint16_t error = 0;
  if (axisValid(r.Axis, r.LatchedAxis, &error) == 0) return c.raise(error);
  r.LatchedAxis = r.Axis;
  if (save_or_load(c)) {
    const uint32_t n = object_name_length(r.Name);
    if (n == 0) return c.raise(mcERR_NO_OBJECT_NAME);
    std::memset(r.LatchedName, 0, sizeof r.LatchedName);
    std::memcpy(r.LatchedName, r.Name, n);
  }
  if (c.fb == mcFB_INIT_AXIS_SUBJECT_PAR) {
    if (axis_par_group(r.Subject) == nullptr) return c.raise(mcERR_SUBJECT);
    r.LatchedSubject = r.Subject;
  }
  r.CheckFlags = group_of(c)->checks;
  r.DoneByte = done_byte(c);
  r.ErrorByte = error_byte(c);
  r.Busy = 1;
  r.Step = mcAXP_SEND;
}

void step_send(Call& c) {
  AxisParRequest& r = c.r;
  r.Busy = 1;
  if (!c.admitted(mcCHK_AXIS_CHANGED | mcCHK_STARTUP | group_of(c)->checks)) return;
  MOVIQAXIS_typ* axis = r.LatchedAxis;
  McObj* obj = mc_obj_of(axis);
  if (!par_list_free(obj)) return;
  if (lockMcObjParArray(obj, &r.ParListToken) == 0) return;
  uint16_t action = ncACTION_INIT;
  if (save_or_load(c)) {
    char(&name)[sizeof axis->init_par_request.name] = axis->init_par_request.name;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, r.LatchedName, strnlen(r.LatchedName, mcOBJECT_NAME_MAX));
    action = c.fb == mcFB_SAVE_AXIS_PAR ? uint16_t{ncACTION_SAVE} : mcACTION_LOAD_INIT;
  }
  if (McNcaction(axis, subject_of(c), action, c.fb) != 0) return c.release();
  r.Step = mcAXP_WAIT;
}

// The axis object's copies and shadows after the drive took the group.
void refresh(const Call& c, McObj* obj) {
  const MOVIQAXIS_typ* axis = c.r.LatchedAxis;
  if (refreshes_basis_move(c)) {
    setPLCopenBasisMove(obj, axis);
    init_basis_shadows(obj, axis);
  }
  if (refreshes_limits(c)) init_limit_copies(obj, axis);
  if (trigger_stop(c)) {
    const auto* a = reinterpret_cast<const uint8_t*>(axis);
    moviq::put_u32le(obj->stop_trigger_shadow, moviq::get_u32le(a + mcAX_TRIGGER_REST));
    obj->stop_trigger_shadow[4] = a[mcAX_TRIGGER_SOURCE];
  }
}

// The shadows after the drive refused the group.
void forget_shadows(const Call& c, McObj* obj) {
  if (refreshes_basis_move(c)) {
    for (float& s : obj->basis_shadow) s = kBasisShadowUnknown;
  }
  if (trigger_stop(c)) {
    const uint32_t rest = moviq::get_u32le(obj->stop_trigger_shadow);
    moviq::put_u32le(obj->stop_trigger_shadow, rest + kTriggerShadowOffset);
    obj->stop_trigger_shadow[4] = 0;
  }
}

// The block's own changes of the axis object are made under its object
// lock. A lock that another block holds delays them to a later call rather
// than dropping them: a shadow that missed the drive's new value would keep
// a later move from sending it.
void step_wait(Call& c) {
  AxisParRequest& r = c.r;
  if (!c.admitted(mcCHK_AXIS_CHANGED)) return;
  McObj* obj = mc_obj_of(r.LatchedAxis);
  const uint8_t* error = error_byte(c);
  bool done = *done_byte(c) == 1;
  bool failed = !done && error != nullptr && *error == 1;
  if (c.fb == mcFB_LOAD_AXIS_PAR) {
    // The manager reports the module entered, then initialises the groups:
    // the load is done when both are, and failed when either failed.
    const MOVIQAXIS_typ* a = r.LatchedAxis;
    const auto* data = static_cast<const uint8_t*>(a->nc_obj->data);
    const bool init_failed = data != nullptr && data[mcAXDATA_INIT_ERROR] == 1;
    failed = failed || (done && init_failed);
    done = done && a->global_initialised == 1 && !failed;
  }
  if (!done && !failed) {
    r.Busy = 1;
    return;
  }
  const bool changes = done ? refreshes_basis_move(c) || refreshes_limits(c) || trigger_stop(c)
                            : refreshes_basis_move(c) || trigger_stop(c);
  if (changes) {
    if (lockMcObj(obj) == 0) {
      r.Busy = 1;
      return;
    }
    if (done) {
      refresh(c, obj);
    } else {
      forget_shadows(c, obj);
    }
    unlockMcObj(obj);
  }
  if (failed) return c.raise(failure_of(c));
  if (c.fb == mcFB_SAVE_AXIS_PAR) r.DataObjectIdent = r.LatchedAxis->init_par_request.ident;
  c.release();
  r.Done = 1;
  r.Step = mcAXP_DONE;
}


template <class Block>
AxisParRequest request_of(const Block& b) {
  AxisParRequest r{};
  copy_engine_fields(r, b);
  r.DoneByte = b.DoneByte;
  r.ErrorByte = b.ErrorByte;
  return r;
}

template <class Block>
void take_back(Block* b, const AxisParRequest& r) {
  copy_engine_fields(*b, r);
  b->DoneByte = r.DoneByte;
  b->ErrorByte = r.ErrorByte;
}

template <class Block>
bool quiet(const Block& b) {
  return b.Execute == 0 && b.Done == 0 && b.Busy == 0 && b.Error == 0;
}

void one_step(Call& c) {
  switch (c.r.Step) {
    case mcAXP_IDLE: step_idle(c); break;
    case mcAXP_SEND: step_send(c); break;
    case mcAXP_WAIT: step_wait(c); break;
    case mcAXP_DONE: c.finished_step(); break;
    case mcAXP_ERROR: c.error_step(); break;
    default: c.raise(mcERR_INVALID_INPUT); break;
  }
}

}  // namespace

const McAxisParGroup* axis_par_group(uint16_t subject) {
  for (const McAxisParGroup& g : kGroups) {
    if (g.subject == subject) return &g;
  }
  return nullptr;
}

void SaveLoadInitAxisPar(AxisParRequest* request, uint16_t fb_number) {
  Call c{*request, fb_number};
  AxisParRequest& r = c.r;
  r.Busy = 0;
  r.Done = 0;
  // A subject that the instance lost since it was latched is no group.
  if ((r.Step == mcAXP_SEND || r.Step == mcAXP_WAIT) && group_of(c) == nullptr) {
    c.raise(mcERR_SUBJECT);
  }
  c.run_steps(&one_step);
  c.network_lost();
  c.end_of_call();
}

}  // namespace mc

extern "C" void MC_ZK_InitAxisPar(MC_ZK_InitAxisPar_typ* b) {
  if (b == nullptr || mc::quiet(*b)) return;
  mc::AxisParRequest r = mc::request_of(*b);
  mc::SaveLoadInitAxisPar(&r, mc::mcFB_INIT_AXIS_PAR);
  mc::take_back(b, r);
}

namespace mc {
namespace {

template <class Block>
void module_block(Block* b, uint16_t fb, uint32_t* ident) {
  if (quiet(*b)) return;
  AxisParRequest r = request_of(*b);
  std::memcpy(r.Name, b->DataObjectName, sizeof r.Name);
  std::memcpy(r.LatchedName, b->LatchedName, sizeof r.LatchedName);
  if (ident != nullptr) r.DataObjectIdent = *ident;
  SaveLoadInitAxisPar(&r, fb);
  take_back(b, r);
  std::memcpy(b->LatchedName, r.LatchedName, sizeof b->LatchedName);
  if (ident != nullptr) *ident = r.DataObjectIdent;
}

}  // namespace
}  // namespace mc

extern "C" void MC_ZK_SaveAxisPar(MC_ZK_SaveAxisPar_typ* b) {
  if (b != nullptr) mc::module_block(b, mc::mcFB_SAVE_AXIS_PAR, &b->DataObjectIdent);
}

extern "C" void MC_ZK_LoadAxisPar(MC_ZK_LoadAxisPar_typ* b) {
  if (b != nullptr) mc::module_block(b, mc::mcFB_LOAD_AXIS_PAR, nullptr);
}

extern "C" void MC_ZK_InitAxisSubjectPar(MC_ZK_InitAxisSubjectPar_typ* b) {
  if (b == nullptr || mc::quiet(*b)) return;
  mc::AxisParRequest r = mc::request_of(*b);
  r.Subject = b->Subject;
  r.LatchedSubject = b->LatchedSubject;
  r.CheckFlags = b->CheckFlags;
  mc::SaveLoadInitAxisPar(&r, mc::mcFB_INIT_AXIS_SUBJECT_PAR);
  mc::take_back(b, r);
  b->LatchedSubject = r.LatchedSubject;
  b->CheckFlags = r.CheckFlags;
}
