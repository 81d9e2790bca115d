// The digital inputs of an axis: switch sources, forcing, active levels,
// edge time stamps, the quick-stop input and the trigger-event codes.
#include "drive/runtime/dig_in.h"

#include <cstddef>

#include "drive/control/ctrl_state.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/cyc_data.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/drv_math.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/kpd_module.h"

namespace drv {

namespace {

constexpr uint8_t kInputBitsMax = 31;
// The trigger ParIDs name the input values 1..4 of DIO block instance 1.
constexpr uint16_t kTriggerParIds[] = {5681, 5689, 5697, 5705};

DigInRecord& din() { return glax->din; }

// The status word of input `bit` (one of kDin*).
int32_t* status_of(uint32_t bit) {
  SgenRecord& g = glax->sgen;
  switch (bit) {
    case kDinRefSwitch: return &g.ref_switch;
    case kDinPosEndSwitch: return &g.pos_limit_switch;
    case kDinNegEndSwitch: return &g.neg_limit_switch;
    case kDinTrigger1: return &g.trigger1;
    default: return &g.trigger2;
  }
}

// A new edge stamp: the drive time, one more when that is the stamp the
// edge already has, so that two edges never share a stamp.
void stamp(unsigned edge) {
  uint32_t& t = din().edge_time[edge];
  const uint32_t now = pctrl_sys_time;
  t = now == t ? now + 1 : now;
}

// The rising and falling stamps of an input, or none (end switches).
bool edge_stamps_of(uint32_t bit, unsigned* rising) {
  switch (bit) {
    case kDinRefSwitch: *rising = kEdgeRefRising; return true;
    case kDinTrigger1: *rising = kEdgeTrig1Rising; return true;
    case kDinTrigger2: *rising = kEdgeTrig2Rising; return true;
    default: return false;
  }
}

// Stores an input's status with its bit in the axis status word, and
// stamps the edge of an input that has stamps.
void set_input(uint32_t bit, uint32_t value) {
  *status_of(bit) = static_cast<int32_t>(value);
  uint32_t& word = glax->sgen.status;
  word = value != 0 ? (word | bit) : (word & ~bit);
  unsigned rising = 0;
  if (edge_stamps_of(bit, &rising)) stamp(value != 0 ? rising : rising + 1);
}

bool source_non_zero(const DinSwitch& s) {
  for (unsigned i = 0; i < s.width; ++i)
    if (s.source[i] != 0) return true;
  return false;
}

// One switch from its source: a changed status is stored.
void switch_from_source(unsigned index, uint32_t bit) {
  const DinSwitch& s = din().sw[index];
  const uint32_t value = source_non_zero(s) ? s.value_set : s.value_clear;
  if (static_cast<int32_t>(value) != *status_of(bit)) set_input(bit, value);
}

constexpr CycFct kSwitchFct[kDinSwitches] = {&reference_switch_id_fct, &pos_limit_switch_id_fct,
                                             &neg_limit_switch_id_fct};

// The value pairs of the switches from the active level bits.
void set_level_pairs(uint8_t level) {
  for (unsigned i = 0; i < kDinSwitches; ++i) {
    DinSwitch& s = din().sw[i];
    const uint32_t bit = 1u << i;
    const bool active_high = (level & bit) != 0;
    s.value_set = active_high ? bit : 0;
    s.value_clear = active_high ? 0 : bit;
  }
}

uint16_t refuse_range() {
  pmod_write_error_resp(kErrOutsideRange, nullptr);
  return 1;
}

// ---- ParID handlers ----

void pmod_wr_dig_in_force_enable(ParIdWrRec* rec) {
  const uint8_t v = rec_u8(rec);
  if (v > kInputBitsMax) {
    refuse_range();
    return;
  }
  din().force_enable = v;
  // The drive-over-I/O build's inputs come from the axis's interfaces,
  // which skip the forced ones: the bits are only stored.
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_SIM
  update_switch_fct_ptr();
  update_forced_dig_input();
#endif
}

void pmod_wr_cmd_dig_in_force(ParIdWrRec* rec) {
  const uint8_t v = rec_u8(rec);
  if (v > kInputBitsMax) {
    refuse_range();
    return;
  }
  din().force_function = v;
  update_forced_dig_input();
}

void pmod_wr_dig_in_active_level(ParIdWrRec* rec) {
  const uint8_t v = rec_u8(rec);
  if (v > kInputBitsMax) {
    refuse_range();
    return;
  }
  din().active_level = v;
  set_level_pairs(v);
}

void pmod_wr_dig_in_quickstop_enable(ParIdWrRec* rec) { set_quickstop_ptr(rec_u8(rec)); }

void set_switch_source(unsigned index, ParIdWrRec* rec) {
  DinSwitch& s = din().sw[index];
  const uint8_t* source = nullptr;
  uint32_t attr = 0;
  if (check_set_id_ptr_rd(ParIdDataType::f32, rec_u16(rec), &s.parid, &source, &attr) == nullptr) return;
  s.source = source;
  const unsigned width = rec_u16(rec) == 0 ? sizeof(int32_t) : parid::scalar_width(ParIdAttr::type(attr));
  s.width = static_cast<uint8_t>(width);
  update_switch_fct_ptr();
}

void pmod_wr_reference_switch_parid(ParIdWrRec* rec) { set_switch_source(0, rec); }
void pmod_wr_pos_limit_switch_parid(ParIdWrRec* rec) { set_switch_source(1, rec); }
void pmod_wr_neg_limit_switch_parid(ParIdWrRec* rec) { set_switch_source(2, rec); }

void pmod_wr_trigger_parid(ParIdWrRec* rec) {
  const uint16_t v = rec_u16(rec);
  uint8_t index = 0;
  bool valid = v == 0;
  for (uint8_t i = 0; i < 4 && !valid; ++i) {
    if (kTriggerParIds[i] == v) {
      index = i;
      valid = true;
    }
  }
  if (!valid) {
    refuse_range();
    return;
  }
  const unsigned t = rec->parid == parid::id::din_parid_trigger1 ? 0 : 1;
  din().trigger_parid[t] = v;
  din().trigger_index[t] = index;
}

#define AX(member) offsetof(DrvAxisRecord, member)

namespace id = parid::id;

const ParIdBinding kBindings[] = {
    {id::din_force_enable_bits, AX(din.force_enable), &pmod_wr_dig_in_force_enable},
    {id::din_force_function, AX(din.force_function), &pmod_wr_cmd_dig_in_force},
    {id::din_active_level_bits, AX(din.active_level), &pmod_wr_dig_in_active_level},
    {id::din_quickstop_enable_bits, AX(din.quickstop_bits), &pmod_wr_dig_in_quickstop_enable},
    {id::din_parid_reference_switch, AX(din.sw[0].parid), &pmod_wr_reference_switch_parid},
    {id::din_parid_pos_end_switch, AX(din.sw[1].parid), &pmod_wr_pos_limit_switch_parid},
    {id::din_parid_neg_end_switch, AX(din.sw[2].parid), &pmod_wr_neg_limit_switch_parid},
    {id::din_parid_trigger1, AX(din.trigger_parid[0]), &pmod_wr_trigger_parid},
    {id::din_parid_trigger2, AX(din.trigger_parid[1]), &pmod_wr_trigger_parid},
    {id::din_status_reference_switch, AX(sgen.ref_switch), nullptr},
    {id::din_status_pos_end_switch, AX(sgen.pos_limit_switch), nullptr},
    {id::din_status_neg_end_switch, AX(sgen.neg_limit_switch), nullptr},
    {id::din_status_trigger1, AX(sgen.trigger1), nullptr},
    {id::din_status_trigger2, AX(sgen.trigger2), nullptr},
    {id::din_time_rising_edge_trigger1, AX(din.edge_time[kEdgeTrig1Rising]), nullptr},
    {id::din_time_falling_edge_trigger1, AX(din.edge_time[kEdgeTrig1Falling]), nullptr},
    {id::din_time_rising_edge_trigger2, AX(din.edge_time[kEdgeTrig2Rising]), nullptr},
    {id::din_time_falling_edge_trigger2, AX(din.edge_time[kEdgeTrig2Falling]), nullptr},
};

#undef AX

}  // namespace

std::span<const ParIdBinding> dig_in_bindings() { return kBindings; }

void init_pmod_digio_first() {
  // The cyclic list has just been built empty: no element of the inputs is
  // listed, all inputs are inactive.
  DigInRecord& d = din();
  d = DigInRecord{};
  SgenRecord& g = glax->sgen;
  g.ref_switch = g.pos_limit_switch = g.neg_limit_switch = g.trigger1 = g.trigger2 = 0;
  g.status &= ~kDinAllInputs;
  d.active_level = kDinActiveLevelDefault;
  set_level_pairs(kDinActiveLevelDefault);
  for (DinSwitch& s : d.sw) {
    s.source = reinterpret_cast<const uint8_t*>(&dummy_zero);
    s.width = sizeof(int32_t);
    s.parid = 0;
  }
  d.quickstop_source = &dummy_zero;
  set_quickstop_ptr(kDinQuickstopDefault);
  glax->sgen.enable_input = kDinStatusEnableStart;
}

void update_forced_dig_input() {
  const DigInRecord& d = din();
  for (uint32_t bit = 1; bit <= kDinTrigger2; bit <<= 1) {
    if ((d.force_enable & bit) == 0) continue;
    const uint32_t value = (d.force_function & bit) != 0 ? bit : 0;
    const bool end_switch = bit == kDinPosEndSwitch || bit == kDinNegEndSwitch;
    if (end_switch || static_cast<int32_t>(value) != *status_of(bit)) set_input(bit, value);
  }
}

void update_switch_fct_ptr() {
  DigInRecord& d = din();
  for (unsigned i = 0; i < kDinSwitches; ++i) {
    DinSwitch& s = d.sw[i];
    const bool forced = (d.force_enable & (1u << i)) != 0;
    if (forced || s.parid == 0) {
      delete_cycsysfct(&s.el);
    } else {
      enter_cycsysfct_front(&s.el, kSwitchFct[i], nullptr);
    }
  }
}

void reference_switch_id_fct(void* /*argument*/) { switch_from_source(0, kDinRefSwitch); }
void pos_limit_switch_id_fct(void* /*argument*/) { switch_from_source(1, kDinPosEndSwitch); }
void neg_limit_switch_id_fct(void* /*argument*/) { switch_from_source(2, kDinNegEndSwitch); }

uint16_t set_quickstop_ptr(uint8_t bits) {
  DigInRecord& d = din();
  if (bits == 0) {
    d.quickstop_source = &dummy_zero;
    d.quickstop_bits = 0;
    quickstop_cyc_fct(nullptr);
    delete_cycsysfct(&d.quickstop_el);
    return 0;
  }
  if ((bits & (bits - 1u)) != 0 || bits > kDinTrigger2) return refuse_range();
  d.quickstop_source = status_of(bits);
  d.quickstop_bits = bits;
  enter_cycsysfct(&d.quickstop_el, &quickstop_cyc_fct, nullptr);
  return 0;
}

void quickstop_cyc_fct(void* /*argument*/) {
  DigInRecord& d = din();
  const int32_t v = *d.quickstop_source;
  if (v == d.quickstop_last) return;
  d.quickstop_last = v;
  if (v == 0) {
    ctrl_error_clr(kCtrlErrQuickstop);
    return;
  }
#if MOVIQ_DRIVE_VARIANT == MOVIQ_DRIVE_KPD
  // The drive-over-I/O axis stops with its quickstop ramp and reports the
  // input in its controller's error word.
  init_emergency_stop(glax->stop_ramp.quickstop_code, 1);
  ctrl_error_set(kCtrlErrQuickstop);
#else
  // A PLC-simulated axis that is on reports the input itself; everywhere
  // else the controller's error word reports its new bit.
  const bool reported = glax->sched.plc_simulation != 0 && glax->sgen.ctrl_status != 0;
  if (reported) pmod_write_error_fifo(kErrQuickstopInput, nullptr);
  init_emergency_stop(glax->stop_ramp.quickstop_code, 1);
  if (reported) {
    glax->ctrl.error_word |= kCtrlErrQuickstop;
  } else {
    ctrl_error_set(kCtrlErrQuickstop);
  }
#endif
}

uint16_t set_trig_ts_ptr(const uint32_t** out, int32_t code) {
  const uint32_t* stamp_word = nullptr;
  switch (code) {
    case kTrigNone: break;
    case kTrig1Rising: stamp_word = &din().edge_time[kEdgeTrig1Rising]; break;
    case kTrig1Falling: stamp_word = &din().edge_time[kEdgeTrig1Falling]; break;
    case kTrig2Rising: stamp_word = &din().edge_time[kEdgeTrig2Rising]; break;
    case kTrig2Falling: stamp_word = &din().edge_time[kEdgeTrig2Falling]; break;
    case kTrigRefRising: stamp_word = &din().edge_time[kEdgeRefRising]; break;
    case kTrigRefFalling: stamp_word = &din().edge_time[kEdgeRefFalling]; break;
    default:
      pmod_write_error_resp(kErrTriggerEvent, nullptr);
      return 1;
  }
  if (out != nullptr) *out = stamp_word;
  return 0;
}

int32_t get_trig_latch_pos(uint32_t time_stamp) {
  const PctrlRecord& pc = glax->pctrl;
  const float dt = static_cast<float>(static_cast<int32_t>(time_stamp - pctrl_sys_time));  // µs
  const int32_t moved = f32_to_i32_sat(pc.act_frac + dt * pc.act_speed * 1e-6f);
  return static_cast<int32_t>(static_cast<uint32_t>(pc.act_int) + static_cast<uint32_t>(moved));
}

}  // namespace drv
