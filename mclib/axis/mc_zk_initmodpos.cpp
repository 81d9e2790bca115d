// MC_ZK_InitModPos (see mc_zk_initmodpos.h).
#include "mc_zk_initmodpos.h"

#include <cstring>

#include "mc_block_frame.h"
#include "mc_command.h"
#include "mc_frame.h"
#include "mc_init.h"
#include "mc_modulo.h"

namespace mc {

namespace {

using Instance = MC_ZK_InitModPos_typ;

// The axis takes the new factor and period: the modulo record, the limits in
// user units and the copies. The caller holds the object lock.
void apply(McObj* obj, const Instance* b) {
  McModuloData& m = obj->modulo;
  const auto* axis = static_cast<const MOVIQAXIS_typ*>(obj->nc_obj->user);
  if (b->LatchedPeriod != m.period) {
    m.period = b->LatchedPeriod;
    int32_t raw;  // the raw position of the axis structure's monitor data
    std::memcpy(&raw, axis->monitor, sizeof raw);
    ModuloInit(&m, raw);
  }
  m.factor = b->LatchedFactor;
  m.inv_factor = static_cast<float>(1.0 / static_cast<double>(b->LatchedFactor));
  m.inv_factor_f64 = 1.0 / static_cast<double>(b->LatchedFactor);
  m.half_inv_factor = m.inv_factor * 0.5f;

  // The limits in user units follow the new factor; what the applications
  // set on the axis object (limit switches, substitution mode, stop
  // configuration, overrides) and the actual velocity stay as they are.
  struct Kept {
    uint8_t limit_pos, limit_neg, lag, subst_mode;
    float act_vel, cmd_vel, velocity_override;
    uint8_t byte2, byte1, stop_config;
    uint32_t zero;
  };
  const Kept kept{obj->enable_limit_pos, obj->enable_limit_neg, obj->enable_lag,
                  obj->limit_subst_mode, obj->act_vel, obj->cmd_vel, obj->velocity_override,
                  obj->param_byte2, obj->param_byte1, obj->stop_config, obj->param_zero};
  setPLCopenParameters(obj, axis);
  obj->enable_limit_pos = kept.limit_pos;
  obj->enable_limit_neg = kept.limit_neg;
  obj->enable_lag = kept.lag;
  obj->limit_subst_mode = kept.subst_mode;
  obj->act_vel = kept.act_vel;
  obj->cmd_vel = kept.cmd_vel;
  obj->velocity_override = kept.velocity_override;
  obj->param_byte2 = kept.byte2;
  obj->param_byte1 = kept.byte1;
  obj->stop_config = kept.stop_config;
  obj->param_zero = kept.zero;

  obj->units_factor = m.factor;
  obj->period = m.period;
  obj->sw_ends_ignored = m.period != 0 || axis->obj_type == ncV_AXIS ? 1 : 0;
}

uint16_t start(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  const McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj->PLCopenAxisState > mcSTATE_STANDSTILL) return mcERR_AXIS_STATE;
  // A negative period has no positions within it; the drive takes periods
  // up to 2^30 units and would refuse a longer one in the list.
  constexpr int32_t kLongestPeriod = 0x40000000;
  if (b->Period < 0 || b->Period > kLongestPeriod) return mcERR_INVALID_INPUT;
  b->LatchedPeriod = b->Period;
  b->LatchedFactor = b->Factor != 0 ? b->Factor : 1;
  b->Busy = 1;
  *f.state = mcIMP_SEND;
  return 0;
}

// Fills and sends the list; kNext when the state changed.
McStep send(McBlockFrame& f, Instance* b, McObj* obj) {
  if (!par_list_free(obj) || lockMcObjParArray(obj, &b->ParListToken) == 0) return McStep::kWait;
  if (lockMcObj(obj) == 0) {
    unlockMcObjParArray(obj, b->ParListToken);
    b->ParListToken = 0;
    return McStep::kWait;
  }
  MOVIQAXIS_typ* axis = b->LatchedAxis;
  const bool virtual_axis = axis->obj_type == ncV_AXIS;
  const uint16_t ignore_sw_ends = obj->par_id_table[mcROLE_IGNORE_SW_ENDS];
  uint16_t count = 0;
  if (b->LatchedPeriod != 0) {
    const uint8_t on = 1;
    enterParListCommand(obj, &count, &b->LatchedPeriod, 4, obj->par_id_table[mcROLE_PERIOD]);
    enterParListCommand(obj, &count, &on, 1, ignore_sw_ends);
  } else if (!virtual_axis) {
    const uint8_t off = 0;
    enterParListCommand(obj, &count, &off, 1, ignore_sw_ends);
  }
  if (count == 0) {  // a virtual axis without period: nothing for the drive
    unlockMcObj(obj);
    unlockMcObjParArray(obj, b->ParListToken);
    b->ParListToken = 0;
    *f.state = mcIMP_APPLY;
    return McStep::kNext;
  }
  const uint16_t sent = send_par_list(axis, obj, count, mcPARLIST_FORMAT_NO_SHADOW, mcPARLIST_TAIL,
                                      0, mcFB_INIT_MOD_POS);
  unlockMcObj(obj);
  if (sent != 0) {  // the manager cannot take it now: again next call
    unlockMcObjParArray(obj, b->ParListToken);
    b->ParListToken = 0;
    return McStep::kWait;
  }
  *f.state = mcIMP_WAIT_LIST;
  return McStep::kWait;
}

McStep step(McBlockFrame& f, void* instance) {
  auto* b = static_cast<Instance*>(instance);
  McObj* obj = mc_obj_of(b->LatchedAxis);
  if (obj == nullptr) return block_fail(f, mcERR_AXIS_INVALID);
  switch (b->State) {
    case mcIMP_SEND: {
      if (block_restart_on_edge(f)) return McStep::kNext;
      b->Busy = 1;
      McCheckSingle r{};
      r.latched = b->LatchedAxis;
      r.axis = b->Axis;
      r.flags = mcCHK_STARTUP;
      switch (block_admit(f, r)) {
        case McAdmit::kStay: return McStep::kWait;
        case McAdmit::kRefused: return McStep::kNext;
        case McAdmit::kAdmitted: break;
      }
      if (b->Axis != b->LatchedAxis) return block_fail(f, mcERR_AXIS_CHANGED);
      return send(f, b, obj);
    }
    case mcIMP_WAIT_LIST: {
      b->Busy = 1;
      if (lockMcObj(obj) == 0) return McStep::kWait;
      const ParList& l = obj->par_list;
      McStep s = McStep::kWait;
      if (l.done != 0) {
        unlockMcObjParArray(obj, b->ParListToken);
        b->ParListToken = 0;
        *f.state = mcIMP_APPLY;
        s = McStep::kNext;
      } else if (l.error != 0 || l.refused != 0) {
        unlockMcObjParArray(obj, b->ParListToken);
        b->ParListToken = 0;
        s = block_fail(f, mcERR_PAR_LIST_TRANSFER);
      }
      unlockMcObj(obj);
      return s;
    }
    case mcIMP_APPLY:
      b->Busy = 1;
      if (lockMcObj(obj) == 0) return McStep::kWait;
      apply(obj, b);
      unlockMcObj(obj);
      return block_finish(f);
    default:
      return block_fail(f, mcERR_INVALID_INPUT);
  }
}

constexpr McBlockOps kOps{start, step};

}  // namespace

}  // namespace mc

extern "C" void MC_ZK_InitModPos(MC_ZK_InitModPos_typ* b) {
  mc::McBlockFrame f;
  f.fb_number = mc::mcFB_INIT_MOD_POS;
  f.finished_state = mc::mcIMP_DONE;
  f.axis = b->Axis;
  f.trigger = b->Execute;
  f.latched = &b->LatchedAxis;
  f.state = &b->State;
  f.prev_trigger = &b->ExecuteSeen;
  f.edge_latch = &b->edge;
  f.error_id = &b->ErrorID;
  f.error = &b->Error;
  f.error_id_copy = &b->InternalErrorID;
  f.error_copy = &b->ErrorFlag;
  f.done = &b->Done;
  f.done_copy = &b->done_flag;
  f.busy = &b->Busy;
  f.par_list_token = &b->ParListToken;
  mc::run_block_frame(f, mc::kOps, b);
}
