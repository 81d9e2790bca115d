// MC_ZK_ResetAutPar and MC_ZK_ReadAutPosition (see mc_zk_autreset.h).
#include "mc_zk_autreset.h"

#include "mc_block_frame.h"
#include "mc_camaut.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_list_engine.h"
#include "mc_parid_service.h"

namespace mc {

namespace {

// ---- MC_ZK_ResetAutPar ----

using Reset = MC_ZK_ResetAutPar_typ;

constexpr uint8_t kNone = 253;
constexpr uint8_t kAllStates = 255;
// Synchronized motion, in which the automat may be running; cyclic position
// mode (2053) is the one that allows a reset.
constexpr uint16_t kSyncFirst = 2048;
constexpr uint16_t kSyncLast = 2303;
constexpr uint16_t kCyclicPosition = 2053;

enum ResetStep : uint8_t {
  kWaitInit = 5,
  kBuild = 10,
  kWait = 20,
  kDone = 30,
};

bool reset_inputs_valid(uint8_t global, uint8_t state) {
  if (global != 0 && global != kNone) return false;
  if (global == kNone && state == kNone) return false;
  return state < mcCAMAUT_STATES || state == kAllStates || state == kNone;
}

uint16_t reset_start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Reset*>(instance);
  const McObj* obj = mc_obj_of(b->LatchedAxis);
  const uint16_t state = obj->PLCopenAxisState;
  if (state >= kSyncFirst && state <= kSyncLast && state != kCyclicPosition) {
    return mcERR_AXIS_STATE;
  }
  if (!reset_inputs_valid(b->GlobalIndex, b->StateIndex)) return mcERR_INVALID_INPUT;
  b->LatchedGlobalIndex = b->GlobalIndex;
  b->LatchedStateIndex = b->StateIndex;
  b->BusyInternal = 1;
  *f.state = kWaitInit;
  return 0;
}

// The reset parts of the shadow as the default image has them, and the
// entries of role 95: 255 for the global part, then the states.
void reset_entries(CamAutList& l, const Reset* b, McObj* obj) {
  CamAutParShadow fallback{};
  const CamAutParShadow* image = reinterpret_cast<const CamAutParShadow*>(obj->default_image);
  if (image == nullptr) {
    fallback = camaut_default_image();
    image = &fallback;
  }
  CamAutParShadow& sh = obj->cam_shadow;
  if (b->LatchedGlobalIndex == 0) {
    sh.global = image->global;
    l.direct(mcROLE_CA_RESET, mcCA_RESET_GLOBAL);
  }
  const uint8_t s = b->LatchedStateIndex;
  if (s == kAllStates) {
    for (uint8_t i = 0; i < mcCAMAUT_STATES; ++i) {
      sh.state[i] = image->state[i];
      l.direct(mcROLE_CA_RESET, i);
    }
  } else if (s < mcCAMAUT_STATES) {
    sh.state[s] = image->state[s];
    l.direct(mcROLE_CA_RESET, s);
  }
}

McStep reset_step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Reset*>(instance);
  McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  b->BusyInternal = 1;
  switch (b->Step) {
    case kWaitInit: {
      if (block_restart_on_edge(f)) return McStep::kNext;
      const uint16_t done = initDone(b->LatchedAxis);
      if (done == 0) return McStep::kWait;
      if (done != 1) return block_fail(f, done);
      b->Step = kBuild;
      return McStep::kNext;
    }
    case kBuild: {
      if (!camaut_take_list(obj, &b->ParListToken)) return McStep::kWait;
      obj->CamAutDataFB = mcFB_RESET_AUT_PAR;
      uint16_t count = 0;
      CamAutList l(obj, &count, 1);
      reset_entries(l, b, obj);
      if (camaut_send_list(b->LatchedAxis, obj, &b->ParListToken, count,
                           mcPARLIST_FORMAT_NO_SHADOW, mcFB_RESET_AUT_PAR,
                           mcACTION_PAR_LIST_LIB)) {
        b->Step = kWait;
      }
      return McStep::kWait;
    }
    case kWait:
      switch (camaut_poll_list(obj, &b->ParListToken)) {
        case CamAutListEnd::kPending:
          return McStep::kWait;
        case CamAutListEnd::kDone:
          return block_finish(f);
        case CamAutListEnd::kRefused:
          break;
      }
      // The drive refused the reset (while the automat runs): the shadow
      // keeps the default values it was given.
      block_fail(f, mcERR_INVALID_INPUT);
      return McStep::kWait;
    default:
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

constexpr McBlockOps kResetOps{reset_start, reset_step};

// ---- MC_ZK_ReadAutPosition ----

using ReadPos = MC_ZK_ReadAutPosition_typ;

// The set position in user units: on a modulo axis the distance from the
// whole-period base reduced into [0, period).
float user_position(const McObj* obj, int32_t raw) {
  const McModuloData& m = obj->modulo;
  int64_t d = raw;
  if (m.period != 0) {
    d = (int64_t{raw} - m.act_period_offset) % m.period;
    if (d < 0) d += m.period;
  }
  return static_cast<float>(d) * m.inv_factor;
}

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_ResetAutPar(MC_ZK_ResetAutPar_typ* b) {
  if (b == nullptr) return;
  mc::McBlockFrame f;
  mc::bind_internal_fields(f, b, mcFB_RESET_AUT_PAR, mc::kDone, b->Axis, &b->LatchedAxis,
                           &b->BusyInternal);
  mc::run_block_frame(f, mc::kResetOps, b);
  b->Busy = b->BusyInternal;
}

extern "C" void MC_ZK_ReadAutPosition(MC_ZK_ReadAutPosition_typ* b) {
  using namespace mc;
  if (b == nullptr) return;
  if (b->Execute == 0 && b->Done == 0 && b->Busy == 0 && b->Error == 0) return;
  b->DataAddress = &b->RawValue;
  ParIDRequest r{};
  copy_engine_fields(r, *b);
  r.DataAddress = r.LatchedDataAddress = b->DataAddress;
  r.ExecuteLatch = b->LatchedExecute;
  // The engine is done exactly while it is in its done step.
  r.DoneInternal = b->Step == mcPARID_DONE ? 1 : 0;
  ReadWriteParID(&r, mcFB_READ_AUT_POSITION);
  copy_engine_fields(*b, r);
  b->LatchedExecute = r.ExecuteLatch;
  const McObj* obj = mc_obj_of(b->LatchedAxis);
  b->Position = b->Done != 0 && obj != nullptr ? user_position(obj, b->RawValue) : 0.0f;
}
