// The process-variable interfaces of a drive-over-I/O axis (see kpd_pv.h).
#include "kpd/kpd_pv.h"

#include <cstring>

#include "drive/motion/act_pos.h"
#include "drive/motion/stop_ramp.h"
#include "drive/runtime/dig_in.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/service_par.h"
#include "kpd/kpd_init.h"
#include "kpd/kpd_out.h"
#include "moviq/byte_access.h"
#include "oz/pv.h"

namespace drv {

namespace {

// A byte that reads 0 for the inputs a simulated or absent interface does
// not have, and one that takes the outputs nobody reads.
const uint8_t kZeroByte = 0;
uint8_t dummy_output_byte = 0;

// A name field of the configuration variable, terminated within its bound.
struct PvName {
  char text[kHwPvNameSize + 1];
};

PvName name_field(const uint8_t* hw_pv, unsigned index) {
  PvName n{};
  const char* field = reinterpret_cast<const char*>(hw_pv + kHwPvNamesAt + index * kHwPvNameSize);
  // A name may fill its field without a terminator. strnlen stops at the field's end, and the
  // zeroed extra byte of n.text ends the string.
  std::memcpy(n.text, field, strnlen(field, kHwPvNameSize));
  return n;
}

// A type refusal: one logger line with the type as information.
uint16_t refuse_type(uint16_t type, const char* text) {
  kpd_write_log(type, kKpdLogError, text);
  return kPvBindError;
}

// The binding's lines for a variable of the wrong size: its size is the
// information (no look-up status, and wider than one).
void log_size_error(const char* text, const char* name, uint32_t size, uint16_t node) {
  kpd_write_log(node, kKpdLogError, "NodeNr of Axis NC Object");
  kpd_write_log(0, kKpdLogError, name);
  kpd_write_log(size, kKpdLogError, text);
}

// The named variable of an interface: its bytes, when it exists as one
// element of `size` bytes; else the binding's log lines and null.
uint8_t* interface_variable(const char* name, uint32_t size, uint16_t node,
                            const char* missing_text, const char* size_text) {
  void* address = nullptr;
  uint32_t found_size = 0;
  uint32_t dimension = 0;
  // Fills address, size and dimension, which are used below only after a status of 0.
  const uint16_t status = PVx_access(name, &address, &found_size, &dimension);
  if (status != 0) {
    write_log_kpd_init_pv_error(missing_text, name, status, node);
    return nullptr;
  }
  // A variable declared as an array does not have the interface's layout.
  if (dimension != 1 || found_size != size) {
    log_size_error(size_text, name, found_size, node);
    return nullptr;
  }
  return static_cast<uint8_t*>(address);
}

// The binding functions set only the pointers that their type has, and later code tells the
// variants apart by null tests (counter16, latch16, out32). A new record therefore has to arrive
// zeroed.
template <typename T>
uint16_t alloc_record(T** out) {
  return kpd_alloc_records(out, 1);
}

EncoderInterface* encoder(unsigned index) { return &glax->enc.itf[index]; }

// The bound record of an encoder of the current node, or null.
KpdEncIf* enc_if_of(const EncoderInterface* enc) {
  KpdNodeCom* com = glob_kpd_ptr;
  if (com == nullptr || com->axis != glax) return nullptr;
  for (unsigned i : {kIfEnc1, kIfEnc2}) {
    // The hook marks a bound counter variable. An encoder that is off or simulated does not have
    // it, so the parameter and range functions leave such an encoder alone.
    if (com->if_hooks[i] == &kpd_cyc_EncIf && enc == &glax->enc.itf[i]) {
      return static_cast<KpdEncIf*>(com->if_records[i]);
    }
  }
  return nullptr;
}

// Both widths are read unsigned and widened to 64 bits, so the difference of two 32-bit readings
// keeps its sign and cannot overflow.
int64_t read_counter(const KpdEncIf& e) {
  return e.counter16 != nullptr ? int64_t{moviq::get_u16le(e.counter16)}
                                : int64_t{moviq::get_u32le(e.counter32)};
}

// `value` brought into [0, n).
int64_t modulo(int64_t value, int64_t n) {
  // The remainder in C++ takes the sign of the dividend: -3 % 10 is -3, which becomes 7 here. n
  // must be positive.
  const int64_t r = value % n;
  return r < 0 ? r + n : r;
}

// The stop of a hardware error: the ramp after a drive error (ParID 197).
void error_stop_ramp() { init_emergency_ramp(glax->stop_ramp.err_code); }

void report(uint16_t number, uint32_t info) { pmod_write_error_fifo(number, &info); }

// ---- digital-input states ----

int32_t* input_status(uint32_t bit) {
  SgenRecord& g = glax->sgen;
  switch (bit) {
    case kDinRefSwitch: return &g.ref_switch;
    case kDinPosEndSwitch: return &g.pos_limit_switch;
    case kDinNegEndSwitch: return &g.neg_limit_switch;
    case kDinTrigger1: return &g.trigger1;
    // Takes any bit that is not listed above, so callers must pass only the five input bits.
    default: return &g.trigger2;
  }
}

void set_status_bit(uint32_t bit, bool on) {
  uint32_t& word = glax->sgen.status;
  word = on ? (word | bit) : (word & ~bit);
}

// An input's state from its level and active level (ParID 186); the
// previous state, for the edge.
bool input_active(uint32_t bit, uint8_t level) {
  // With the bit set in active_level a nonzero level is active; with the bit clear a level of 0 is
  // active.
  return (level != 0) == ((glax->din.active_level & bit) != 0);
}

// A forced input keeps its state: the edge detection, the input reading and the edge times all
// leave it untouched.
bool forced(uint32_t bit) { return (glax->din.force_enable & bit) != 0; }

// The state field holds the bit value itself, not 1, and the status word carries the same bit.
// Both are set here together so that they cannot disagree.
void set_input_state(uint32_t bit, bool active) {
  *input_status(bit) = active ? static_cast<int32_t>(bit) : 0;
  set_status_bit(bit, active);
}

uint16_t edge_detection(KpdTrigIf* t, uint16_t trigger, uint32_t bit) {
  t->pending = kEdgeNone;
  // pending is already cleared at this point, so a digital trigger that is forced records no edge
  // time either.
  if (forced(bit)) return trigger;
  // Must be read before set_input_state below, which overwrites this same field with the new
  // state.
  const bool was_active = *input_status(bit) != 0;
  const bool active = input_active(bit, *t->level);
  if (active && !was_active) t->pending = kEdgeRising;
  if (!active && was_active) t->pending = kEdgeFalling;
  set_input_state(bit, active);
  return trigger;
}

// A trigger of type 0: its state follows the constant level, no edge time.
void trigger1_level_hook(void* record) { kpd_EdgeDedection_TrigIf1(static_cast<KpdTrigIf*>(record)); }
void trigger2_level_hook(void* record) { kpd_EdgeDedection_TrigIf2(static_cast<KpdTrigIf*>(record)); }

uint32_t trigger_bit(uint16_t trigger) { return trigger == 1 ? kDinTrigger1 : kDinTrigger2; }

// The full time of a 16-bit µs stamp taken within half the 16-bit range of
// the system time.
uint32_t full_time(uint16_t stamp) {
  const uint32_t now = sys_time;
  // The 16-bit difference read as signed allows stamps on both sides of now. Example: at now =
  // 70000 a stamp of 65000 lies 5000 behind and gives 65000, while a stamp of 4564 lies 100 ahead
  // and gives 70100.
  const auto behind = static_cast<int16_t>(static_cast<uint16_t>(now - stamp));
  return now - static_cast<uint32_t>(static_cast<int32_t>(behind));
}

// ---- bindings ----

uint16_t bind_encoder_variable(unsigned index, uint16_t node, uint16_t type, const char* name) {
  const bool wide = type == kEncTypeCounter32;
  uint8_t* pv = interface_variable(name, wide ? kEncPvSize32 : kEncPvSize16, node,
                                   "PVx_access: AX_HwPv/EncIf-PV", "Error (Size): AX_HwPv/EncIf-PV");
  // The variable is checked before the record is allocated, so a refused variable uses up no
  // record.
  if (pv == nullptr) return kPvBindError;
  KpdEncIf* e = nullptr;
  if (const uint16_t status = alloc_record(&e); status != 0) return status;
  e->life = pv;
  e->status = pv + 1;
  e->stamp = pv + 2;
  // Only the pointers of one width are set. read_counter and the latch calculation take the width
  // from whichever pointer is not null.
  if (wide) {
    e->counter32 = pv + 4;
    e->latch32 = pv + 8;
    e->latch_count = pv + 12;
  } else {
    e->counter16 = pv + 4;
    e->latch16 = pv + 6;
    e->latch_count = pv + 8;
  }
  // The number of counts after which the counter starts again, here the full width of its type;
  // kpd_set_range_EncIf can replace it later.
  e->range = wide ? int64_t{1} << 32 : int64_t{1} << 16;
  e->half_range = e->range / 2;
  // A fifth of the cycle either way: with a cycle of 2000 µs the stamp may advance by 1600 to 2400
  // µs.
  e->stamp_tolerance = static_cast<int32_t>(tc_cycle_time_us / 5);
  e->type = type;
  // Lets a module whose first life sign is 0 count as alive in the first cycle.
  e->prev_life = 0xFF;
  // A latch already counted when the axis starts is no new one.
  e->prev_latch_count = *e->latch_count;
  EncoderInterface* enc = encoder(index);
  e->enc = enc;
  KpdNodeCom* com = glob_kpd_ptr;
  com->if_records[index] = e;
  // From here on enc_if_of finds the record, so changes of range and scaling reach it.
  com->if_hooks[index] = &kpd_cyc_EncIf;
  enc->err_mask = kEncIfErrorMask;
  enc->error_report = &kpd_error_info_EncIf;
  enc_set_inc(enc, kKpdEncIncrements);
  return 0;
}

// Into the configuration variable's fields, or the simulated set-up.
struct HwPvConfig {
  uint16_t type[kIfCount];
  PvName name[kIfCount];
};

}  // namespace

// ---- binding ----

void kpd_init_simEncIf1() {
  EncoderInterface* enc = encoder(0);
  enc_set_inc(enc, kKpdEncIncrements);
  enc_clear_error_state(enc);
}

uint16_t kpd_pv_init_EncIf(unsigned index, uint16_t node, uint16_t type, const char* name) {
  switch (type) {
    case kIfTypeOff:
      // Encoder 1 without a counter takes its position from the drive.
      if (index == 0) enc_clear_error_state(encoder(0));
      return 0;
    case kIfTypeSimulated:
      // Only encoder 1 has a simulated set-up. For encoder 2 this type has the same effect as
      // being switched off: no record and no hook.
      if (index == 0) kpd_init_simEncIf1();
      return 0;
    case kEncTypeCounter16:
    case kEncTypeCounter32:
      return bind_encoder_variable(index, node, type, name);
    default: return refuse_type(type, "KPD - Unknown EncIf_Typ");
  }
}

void kpd_init_simDrvIf(KpdDrvIf* drv) {
  // The constant byte lets read_dig_input follow the pointer without asking whether the drive is
  // real.
  drv->input = &kZeroByte;
  drv->brake = &dummy_output_byte;
  kpd_set_drive_functions(glob_kpd_ptr, kIfTypeSimulated);
  // ReadInput recognises a simulated drive by this hook and returns before it reads any input.
  glob_kpd_ptr->lreg_hook = &kpd_lreg_simulation_cycle;
}

uint16_t kpd_pv_init_DrvIf(uint16_t node, uint16_t type, const char* name) {
  if (type == kIfTypeOff) return refuse_type(type, "KPD - DrvIf_Typ ncOFF is not possible");
  // The range test relies on the four stepper types having consecutive numbers.
  const bool known = (type >= kDrvTypeStepper16 && type <= kDrvTypeStepperEnc32) ||
                     type == kDrvTypeServo || type == kIfTypeSimulated;
  if (!known) return refuse_type(type, "KPD - Unknown DrvIf_Typ");
  uint8_t* pv = nullptr;
  if (type != kIfTypeSimulated) {
    pv = interface_variable(name, kDrvPvSize, node, "PVx_access: AX_HwPv/DrvIf-PV",
                            "Error (Size): AX_HwPv/DrvIf-PV");
    if (pv == nullptr) return kPvBindError;
  }
  KpdDrvIf* d = nullptr;
  if (const uint16_t status = alloc_record(&d); status != 0) return status;
  d->type = type;
  d->prev_life = 0xFF;
  KpdNodeCom* com = glob_kpd_ptr;
  com->if_records[kIfDrv] = d;
  if (type == kIfTypeSimulated) {
    kpd_init_simDrvIf(d);
    return 0;
  }
  // The servo counts as narrow: its signed 16-bit speed value goes out through out16.
  const bool wide = type == kDrvTypeStepper32 || type == kDrvTypeStepperEnc32;
  d->life = pv;
  d->drv_ok = pv + 1;
  d->stamp = pv + 2;
  if (wide) {
    d->out32 = pv + 4;
  } else {
    d->out16 = pv + 4;
  }
  // The four single bytes follow directly after the output value, which ends at byte 8 when it is
  // 32 bits wide and at byte 6 when it is 16 bits wide.
  const unsigned bytes_at = wide ? 8 : 6;
  d->boost = pv + bytes_at;
  d->standstill = pv + bytes_at + 1;
  d->input = pv + bytes_at + 2;
  d->brake = pv + bytes_at + 3;
  // The hook also marks a real drive: kpd_arm_supervision arms the record only when it finds this
  // function here.
  com->if_hooks[kIfDrv] = &kpd_cyc_DrvIf;
  com->lreg_hook = &kpd_lreg_std_cycle;
  kpd_set_drive_functions(com, type);
  return 0;
}

uint16_t kpd_pv_init_TrigIf(unsigned index, uint16_t node, uint16_t type, const char* name) {
  const unsigned slot = index == 0 ? kIfTrig1 : kIfTrig2;
  const bool stamped = type == kTrigTypeStamped;
  if (type != kIfTypeOff && type != kTrigTypeStamped && type != kTrigTypeDigital) {
    return refuse_type(type, "KPD - Unknown TrigIf_Typ");
  }
  uint8_t* pv = nullptr;
  if (type != kIfTypeOff) {
    pv = interface_variable(name, stamped ? kTrigPvSizeStamped : kTrigPvSizeDigital, node,
                            "PVx_access: AX_HwPv/TrigIf-PV", "Error (Size): AX_HwPv/TrigIf-PV");
    if (pv == nullptr) return kPvBindError;
  }
  KpdTrigIf* t = nullptr;
  if (const uint16_t status = alloc_record(&t); status != 0) return status;
  t->edge = index == 0 ? &kpd_EdgeDedection_TrigIf1 : &kpd_EdgeDedection_TrigIf2;
  t->pending = kEdgeNone;
  t->prev_life = 0xFF;
  KpdNodeCom* com = glob_kpd_ptr;
  com->if_records[slot] = t;
  if (type == kIfTypeOff) {
    // A constant 0 leaves the trigger inactive when the input is active high, but makes it active
    // when the input is active low.
    t->level = &kZeroByte;
    com->if_hooks[slot] = index == 0 ? &trigger1_level_hook : &trigger2_level_hook;
    return 0;
  }
  t->life = pv;
  if (stamped) {
    t->rising_count = pv + 1;
    t->falling_count = pv + 2;
    t->level = pv + 3;
    t->rising_stamp = pv + 4;
    t->falling_stamp = pv + 6;
    // Edges counted before the axis starts are not reported.
    t->prev_rising = *t->rising_count;
    t->prev_falling = *t->falling_count;
    t->edge_time = &kpd_TriggerFunction;
  } else {
    t->level = pv + 1;
    // The variable has no edge stamps, so the time of an edge is the system time of the cycle that
    // sees it.
    t->edge_time = &kpd_TriggerDIGinFunction;
  }
  com->if_hooks[slot] = &kpd_cyc_TrigIf;
  return 0;
}

void kpd_init_simDiDoIf(KpdDiDoIf* dido) {
  // These signs never change, which does no harm: without the cyclic hook the record is not armed
  // and nobody compares them.
  for (const uint8_t*& life : dido->life) life = &kZeroByte;
  dido->drive_ready = &kZeroByte;
  dido->pos_limit = &kZeroByte;
  dido->neg_limit = &kZeroByte;
  dido->ref_switch = &kZeroByte;
  dido->enable = &dummy_output_byte;
}

uint16_t kpd_pv_init_DiDoIf(uint16_t node, uint16_t type, const char* name) {
  if (type == kIfTypeOff) return refuse_type(type, "KPD - DiDoIf_Typ ncOFF is not possible");
  if (type != kDiDoTypeModule && type != kIfTypeSimulated) {
    return refuse_type(type, "KPD - Unknown DiDoIf_Typ");
  }
  uint8_t* pv = nullptr;
  if (type == kDiDoTypeModule) {
    pv = interface_variable(name, kDiDoPvSize, node, "PVx_access: AX_HwPv/DiDoIf-PV",
                            "Error (Size): AX_HwPv/DiDoIf-PV");
    if (pv == nullptr) return kPvBindError;
  }
  KpdDiDoIf* d = nullptr;
  if (const uint16_t status = alloc_record(&d); status != 0) return status;
  KpdNodeCom* com = glob_kpd_ptr;
  com->if_records[kIfDiDo] = d;
  if (type == kIfTypeSimulated) {
    kpd_init_simDiDoIf(d);
    return 0;
  }
  for (unsigned i = 0; i < kDiDoLifeSigns; ++i) d->life[i] = pv + i;
  d->drive_ready = pv + 5;
  d->pos_limit = pv + 6;
  d->neg_limit = pv + 7;
  d->ref_switch = pv + 8;
  d->enable = pv + 9;
  com->if_hooks[kIfDiDo] = &kpd_cyc_DiDoIf;
  return 0;
}

// Reads the interface types and names from the variable called like the node, then binds the
// interfaces one after another and stops at the first failure. The binding functions work on
// glob_kpd_ptr and glax instead of com, so both must already stand on this node and its axis.
uint16_t kpd_init_hw_pv(KpdNodeCom* com, const KpdNodeDesc* desc) {
  const uint16_t node = com->node_number;
  char pv_name[kpdNODE_NAME_SIZE + 1] = {};
  std::memcpy(pv_name, desc->name, strnlen(desc->name, kpdNODE_NAME_SIZE));
  // Zeroed, so that without a configuration variable encoder 2 and both triggers keep type 0.
  HwPvConfig c{};
  void* address = nullptr;
  uint32_t size = 0;
  uint32_t dimension = 0;
  // A missing variable is no error and leads to the simulated set-up. One that exists with the
  // wrong shape ends the binding.
  if (PVx_access(pv_name, &address, &size, &dimension) == 0) {
    if (dimension != 1) {
      write_log_kpd_init_pv_error("AX_HwPv may not be an array", pv_name, 0, node);
      return kPvBindError;
    }
    if (size != kHwPvSize) {
      log_size_error("Size AX_HwPv (byte)", pv_name, size, node);
      return kPvBindError;
    }
    const auto* hw_pv = static_cast<const uint8_t*>(address);
    for (unsigned i = 0; i < kIfCount; ++i) {
      c.type[i] = moviq::get_u16le(hw_pv + kHwPvTypesAt + 2 * i);
      c.name[i] = name_field(hw_pv, i);
    }
  } else {
    // No configuration: encoder 1, the drive and the digital I/O simulated.
    c.type[kIfEnc1] = kIfTypeSimulated;
    c.type[kIfDrv] = kIfTypeSimulated;
    c.type[kIfDiDo] = kIfTypeSimulated;
    glax->kpd.HwPvMissing = 1;
  }
  uint16_t status = kpd_pv_init_EncIf(0, node, c.type[kIfEnc1], c.name[kIfEnc1].text);
  if (status == 0) status = kpd_pv_init_EncIf(1, node, c.type[kIfEnc2], c.name[kIfEnc2].text);
  if (status == 0) status = kpd_pv_init_DrvIf(node, c.type[kIfDrv], c.name[kIfDrv].text);
  if (status == 0) status = kpd_pv_init_TrigIf(0, node, c.type[kIfTrig1], c.name[kIfTrig1].text);
  if (status == 0) status = kpd_pv_init_TrigIf(1, node, c.type[kIfTrig2], c.name[kIfTrig2].text);
  if (status == 0) status = kpd_pv_init_DiDoIf(node, c.type[kIfDiDo], c.name[kIfDiDo].text);
  return status;
}

// ---- encoders ----

void kpd_cyc_EncIf(void* record) {
  // The module is judged first and the position is advanced afterwards whatever the verdict, so a
  // disturbed cycle does not lose counts. The error check comes last, when all state bits are
  // known.
  KpdEncIf& e = *static_cast<KpdEncIf*>(record);
  EncoderInterface* enc = e.enc;
  const uint8_t life = *e.life;
  const uint16_t stamp = moviq::get_u16le(e.stamp);
  uint32_t state = 0;
  if (life == e.prev_life) {
    state = kEncIfModuleNotOk;
  } else {
    // The stamp step as an unsigned 16-bit difference: a cycle of up to
    // 65,535 µs shows in it; from there on the check is off.
    const auto step = static_cast<int32_t>(static_cast<uint16_t>(stamp - e.prev_stamp));
    // Example: a stamp going from 65000 to 1464 is a step of 2000 µs, because the 16-bit
    // difference carries over the wrap.
    const auto cycle = static_cast<int32_t>(tc_cycle_time_us);
    const bool stamp_ok = tc_cycle_time_us >= kStampCheckCycleLimit ||
                          (step >= cycle - e.stamp_tolerance && step <= cycle + e.stamp_tolerance);
    if (*e.status != 1 || !stamp_ok) state = kEncIfDisturbed;
  }
  e.wrap = 0;
  // In simulation simulate_pos moves the encoder, so the real counter must not move it as well.
  if (glax->pctrl.simulation == 0) {
    const int64_t counter = read_counter(e);
    // A difference of more than half the range is taken as a wrap. Example with 65536: from 65530
    // to 4 gives -65526, corrected to +10 with wrap 1; the way back gives -10 with wrap -1.
    int64_t delta = counter - e.prev_counter;
    if (delta > e.half_range) {
      delta -= e.range;
      e.wrap = -1;
    } else if (delta < -e.half_range) {
      delta += e.range;
      e.wrap = 1;
    }
    e.prev_counter = counter;
    // Half a revolution or more is too large (compared doubled, so that an
    // odd count per revolution or a count of 1 has its true half).
    if (2 * (delta < 0 ? -delta : delta) >= int64_t{enc->incr}) state |= kEncIfStepTooLarge;
    // The position within the revolution with the revolutions it carries.
    const int64_t incr = enc->incr;
    // Example with 1000 counts per revolution: raw position 5 and delta -20 give -15, so 985
    // within the revolution and (-15 - 985) / 1000 = -1 revolution. Subtracting the inner position
    // first makes the division exact in both directions.
    const int64_t pos = int64_t{enc->raw_pos} + delta;
    const int64_t within = modulo(pos, incr);
    int64_t revs = enc->rev_count + (pos - within) / incr;
    // A partial revolution at the end of the range gets a number of its own: 65536 counts at 1000
    // per revolution make 65 whole ones and a rest, so 66.
    const int64_t per_range = e.revs_per_range + (e.has_remainder != 0 ? 1 : 0);
    // Revolutions are numbered within one counter range. With 16384 counts per revolution there
    // are 4 in 65536: a forward wrap takes 4 back to 0, a backward one takes -1 to 3. The limits
    // hold the result within 0..per_range - 1 when the range is no whole multiple.
    if (e.wrap > 0) {
      revs = revs - per_range < 0 ? 0 : revs - per_range;
    } else if (e.wrap < 0) {
      revs = revs + per_range < per_range - 1 ? revs + per_range : per_range - 1;
    }
    enc->raw_pos = static_cast<int32_t>(within);
    enc->rev_count = static_cast<int32_t>(revs);
    enc->pos_diff = static_cast<int32_t>(delta);
    enc->counter = static_cast<int32_t>(static_cast<uint32_t>(enc->counter) + static_cast<uint32_t>(delta));
    // A new latch: the reference position is the position the counter had
    // at the latch.
    const uint8_t latches = *e.latch_count;
    // Any change of the 8-bit count means a new latch, so its own wrap from 255 to 0 needs no
    // special case.
    if (latches != e.prev_latch_count) {
      e.prev_latch_count = latches;
      // The difference is cut to the counter's width and read as signed, so a wrap between latch
      // and now does not matter: counter 4 and latch 65530 are 10 counts apart. With the inner
      // position at 4 and 1000 counts per revolution the mark is at 994.
      const int64_t since_latch =
          e.latch16 != nullptr
              ? int64_t{static_cast<int16_t>(static_cast<uint16_t>(counter - moviq::get_u16le(e.latch16)))}
              : int64_t{static_cast<int32_t>(static_cast<uint32_t>(counter - moviq::get_u32le(e.latch32)))};
      enc->mark_raw = static_cast<int32_t>(modulo(within - since_latch, incr));
      // ReadInput recognises a new reference mark by this count changing, not by its value.
      enc->mark_count = static_cast<int32_t>(static_cast<uint32_t>(enc->mark_count) + 1u);
    }
  }
  if (enc->simulated == 0) {
    // The interface's own error bits are replaced each cycle, so a condition that has gone also
    // leaves the word; the other bits stay.
    enc->status = (enc->status & ~kEncIfErrorMask) | state;
    enc->error_check(enc);
  }
  // Kept up to date in simulation as well, so that the next comparison spans one cycle and not the
  // whole simulated time.
  e.prev_life = life;
  e.prev_stamp = stamp;
}

void kpd_calc_parameter_EncIf(EncoderInterface* enc) {
  KpdEncIf* e = enc_if_of(enc);
  if (e == nullptr || enc->incr <= 0) return;
  const int64_t incr = enc->incr;
  // At least 1, for an encoder whose revolution has more counts than the counter's range.
  e->revs_per_range = e->range / incr < 1 ? 1 : e->range / incr;
  e->has_remainder = e->range % incr != 0 ? 1 : 0;
  e->half_range = e->range / 2;
  e->wrap = 0;
  // The position belongs to the simulation then; only the range values above are renewed.
  if (glax->pctrl.simulation != 0) return;
  int64_t counter = read_counter(*e);
  // The 16-bit counter counts as signed, the 32-bit one as unsigned.
  const int64_t value = e->counter16 != nullptr ? int64_t{static_cast<int16_t>(counter)} : counter;
  // Starts the position afresh from the absolute reading. Example: a 16-bit counter at 65530
  // counts as -6, which with 1000 counts per revolution is revolution -1 at 994.
  const int64_t within = modulo(value, incr);
  enc->rev_count = static_cast<int32_t>((value - within) / incr);
  enc->raw_pos = static_cast<int32_t>(within);
  // Stores the unsigned reading, not the signed value, because kpd_cyc_EncIf forms its difference
  // from unsigned readings.
  e->prev_counter = counter;
}

void kpd_set_range_EncIf(EncoderInterface* enc, uint32_t range) {
  KpdEncIf* e = enc_if_of(enc);
  if (e == nullptr) return;
  // 0 stands for the full 32-bit range, since 2^32 itself does not fit into the parameter. The
  // values derived from the range are renewed by the call below.
  e->range = range == 0 ? int64_t{1} << 32 : int64_t{range};
  kpd_calc_parameter_EncIf(enc);
}

void kpd_error_info_EncIf(EncoderInterface* enc, uint32_t, uint32_t) {
  const uint32_t info = static_cast<uint32_t>(enc->number);
  const uint32_t state = enc->status_flags;
  // The bits are tested independently, so one call can enter several errors, each with the
  // encoder's number as information.
  if ((state & kEncIfModuleNotOk) != 0) report(kErrEncIfModule, info);
  if ((state & kEncIfDisturbed) != 0) report(kErrEncDisturbed, info);
  if ((state & kEncIfStepTooLarge) != 0) report(kErrEncStep, info);
}

void kpd_report_encoder_errors() {
  for (unsigned i : {kIfEnc1, kIfEnc2}) {
    EncoderInterface* enc = encoder(i);
    // reported[0] limits the entries to one set per error; it is not cleared here.
    if (enc->err_state == 0 || enc->reported[0] != 0) continue;
    enc->reported[0] = 1;
    enc->error_report(enc, 0, 0);
  }
}

// ---- drive ----

void kpd_cyc_DrvIf(void* record) {
  KpdDrvIf& d = *static_cast<KpdDrvIf*>(record);
  const uint8_t life = *d.life;
  if (life == d.prev_life) {
    // A life sign that stands still matters only while armed. Disarming along with the report
    // gives one error and one stop ramp, not one in each following cycle.
    if (d.armed != 0) {
      d.armed = 0;
      report(kErrDrvIfModule, 0);
      error_stop_ramp();
    }
  } else if (*d.drv_ok != 1 && d.armed != 0 && glax->pctrl.state == kPctrlActive) {
    d.armed = 0;
    report(kErrDrvIfNotOk, 0);
    error_stop_ramp();
  }
  // The drive gets the low 16 bits of the time at which the output is to take effect, also while
  // disarmed. Example: 65000 plus a delay of 4000 is 69000, sent as 3464.
  const uint32_t stamp = sys_time + static_cast<uint32_t>(glax->kpd.setpos_out_delay_us);
  moviq::put_u16le(d.stamp, static_cast<uint16_t>(stamp));
  *d.brake = glax->kpd.brake.out;
  d.prev_life = life;
}

// ---- triggers ----

uint16_t kpd_EdgeDedection_TrigIf1(KpdTrigIf* trig) { return edge_detection(trig, 1, kDinTrigger1); }
uint16_t kpd_EdgeDedection_TrigIf2(KpdTrigIf* trig) { return edge_detection(trig, 2, kDinTrigger2); }

void kpd_cyc_TrigIf(void* record) {
  KpdTrigIf& t = *static_cast<KpdTrigIf*>(record);
  const uint8_t life = *t.life;
  if (life != t.prev_life) {
    const uint16_t trigger = t.edge(&t);
    // Must follow the edge detection, which sets the pending edge that the digital variant reads.
    t.edge_time(&t, trigger);
  } else if (t.armed != 0) {
    t.armed = 0;
    // The record has no trigger number of its own; its edge function tells which trigger it
    // belongs to.
    report(kErrTrigIfModule, t.edge == &kpd_EdgeDedection_TrigIf1 ? 1u : 2u);
    error_stop_ramp();
  }
  t.prev_life = life;
}

void kpd_TriggerDIGinFunction(KpdTrigIf* trig, uint16_t trigger) {
  if (trig->pending != kEdgeNone) get_trigger_time(trigger, trig->pending, sys_time);
}

void kpd_TriggerFunction(KpdTrigIf* trig, uint16_t trigger) {
  const uint8_t rising = *trig->rising_count;
  const uint8_t falling = *trig->falling_count;
  // Works on the edge counts and not on the level, so a pulse that rises and falls between two
  // cycles still gives both times. Several edges of one kind in that span give a single time, from
  // the stamp present now.
  if (rising != trig->prev_rising) {
    get_trigger_time(trigger, kEdgeRising, full_time(moviq::get_u16le(trig->rising_stamp)));
  }
  if (falling != trig->prev_falling) {
    get_trigger_time(trigger, kEdgeFalling, full_time(moviq::get_u16le(trig->falling_stamp)));
  }
  trig->prev_rising = rising;
  trig->prev_falling = falling;
}

void get_trigger_time(uint16_t trigger, uint8_t edge, uint32_t time) {
  if (trigger != 1 && trigger != 2) return;
  const uint32_t bit = trigger_bit(trigger);
  // Needed here too, because the stamped variant calls this function without regard to what the
  // edge detection found.
  if (forced(bit)) return;
  // Edge 0 is the input becoming active: a rising edge for an input that
  // is active high.
  const bool active_high = (glax->din.active_level & bit) != 0;
  const bool rising_slot = (edge == kEdgeRising) == active_high;
  const unsigned first = trigger == 1 ? kEdgeTrig1Rising : kEdgeTrig2Rising;
  // The falling slot of a trigger lies directly behind its rising slot.
  uint32_t& slot = glax->din.edge_time[first + (rising_slot ? 0 : 1)];
  // Every edge changes its slot.
  slot = time == slot ? time + 1 : time;
}

// ---- digital I/O ----

void kpd_cyc_DiDoIf(void* record) {
  KpdDiDoIf& d = *static_cast<KpdDiDoIf*>(record);
  if (d.armed != 0) {
    bool alive = true;
    // All life signs must have changed since the last cycle; a single one standing still counts as
    // a failed module.
    for (unsigned i = 0; i < kDiDoLifeSigns; ++i) alive = alive && *d.life[i] != d.prev_life[i];
    if (!alive) {
      d.armed = 0;
      report(kErrDiDoIfModule, 0);
      // A failed module leads to the emergency stop, whereas a missing ready signal below leads to
      // the ramp used for drive errors.
      init_emergency_stop(glax->stop_ramp.err_code, 1);
    } else if (*d.drive_ready != 1 && glax->pctrl.state == kPctrlActive) {
      d.armed = 0;
      report(kErrDiDoDriveNotReady, 0);
      error_stop_ramp();
    }
  }
  // Copied while disarmed as well, so the first armed cycle compares with the cycle just before
  // it.
  for (unsigned i = 0; i < kDiDoLifeSigns; ++i) d.prev_life[i] = *d.life[i];
}

void read_dig_input(KpdNodeCom* com) {
  const auto* dido = static_cast<const KpdDiDoIf*>(com->if_records[kIfDiDo]);
  if (dido != nullptr) {
    const struct {
      uint32_t bit;
      const uint8_t* level;
    } inputs[] = {{kDinRefSwitch, dido->ref_switch},
                  {kDinPosEndSwitch, dido->pos_limit},
                  {kDinNegEndSwitch, dido->neg_limit}};
    for (const auto& in : inputs) {
      // The trigger inputs are absent from this list because edge_detection sets their states and
      // needs the previous ones.
      if (!forced(in.bit)) set_input_state(in.bit, input_active(in.bit, *in.level));
    }
  }
  const auto* drv = static_cast<const KpdDrvIf*>(com->if_records[kIfDrv]);
  if (drv != nullptr) set_status_bit(kStatusDriveInput, *drv->input != 0);
}

// ---- supervision ----

void kpd_arm_supervision(KpdNodeCom* com) {
  // Simulated and switched-off interfaces have records too, but not these hooks, and so stay
  // unarmed. The encoders have no part in this; their errors go through error_check and
  // kpd_report_encoder_errors.
  if (com->if_hooks[kIfDrv] == &kpd_cyc_DrvIf) static_cast<KpdDrvIf*>(com->if_records[kIfDrv])->armed = 1;
  for (unsigned i : {kIfTrig1, kIfTrig2}) {
    if (com->if_hooks[i] == &kpd_cyc_TrigIf) static_cast<KpdTrigIf*>(com->if_records[i])->armed = 1;
  }
  if (com->if_hooks[kIfDiDo] == &kpd_cyc_DiDoIf) {
    static_cast<KpdDiDoIf*>(com->if_records[kIfDiDo])->armed = 1;
  }
}

void kpd_disarm_supervision(KpdNodeCom* com) {
  // A test for the record is enough here, since clearing the flag of an interface that was never
  // armed changes nothing.
  if (auto* d = static_cast<KpdDrvIf*>(com->if_records[kIfDrv])) d->armed = 0;
  for (unsigned i : {kIfTrig1, kIfTrig2}) {
    if (auto* t = static_cast<KpdTrigIf*>(com->if_records[i])) t->armed = 0;
  }
  if (auto* d = static_cast<KpdDiDoIf*>(com->if_records[kIfDiDo])) d->armed = 0;
}

}  // namespace drv
