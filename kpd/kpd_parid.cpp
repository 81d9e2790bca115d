// The drive-over-I/O build's ParIDs 64200..64250 (see kpd_parid.h).
#include "kpd/kpd_parid.h"

#include <cstddef>

#include "drive/motion/pctrl.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "kpd/kpd_out.h"
#include "kpd/kpd_pv.h"
#include "parid/generated.h"

namespace drv {

ParIdTabEntry kpd_parid_tab[kKpdParIdTabSize];

namespace {

namespace id = parid::id;

// The smallest velocity at the largest servo output: below it the scale
// would leave the f32 range.
constexpr float kServoMaxOutputMin = 1.1920929e-7f;
constexpr uint32_t kStepScalingMax = 2147483647;
constexpr uint8_t kDriveModeMax = 1;
constexpr uint8_t kDriveModeRebased = 1;

KpdAxisBlock& kb() { return glax->kpd; }

// The node being served, when it is the current axis's.
KpdNodeCom* node() {
  // glob_kpd_ptr can stand on a node of another axis than glax. The handlers then get null here,
  // so they store the axis value without touching the output state of the wrong node.
  KpdNodeCom* com = glob_kpd_ptr;
  return com != nullptr && com->axis == glax ? com : nullptr;
}

// The stored value keeps the number as written, while the encoder's record takes it through
// kpd_set_range_EncIf. For an encoder without a bound counter variable that call returns early,
// and only the stored value changes.
void set_range(ParIdWrRec* rec, unsigned index) {
  const uint32_t range = rec_u32(rec);
  kb().enc_range[index] = range;
  kpd_set_range_EncIf(&glax->enc.itf[index], range);
}

// The bindings hold offsets into the axis record, not addresses, so one table serves each axis;
// kpd_parid_var_ptr adds glax for the entries marked axis_rel.
#define AX(member) offsetof(DrvAxisRecord, kpd.member)
const ParIdBinding kBindings[] = {
    {id::kpd_servo_velocity_max_output, AX(servo_max_output), &kpd_wr_servo_max_output},
    {id::kpd_enc1_range, AX(enc_range[0]), &kpd_wr_enc_measurement_length},
    {id::kpd_stepper_steps_per_motor_rev, AX(step_steps), &kpd_wr_drive_if},
    {id::kpd_stepper_units_per_motor_revs, AX(step_units), &kpd_wr_drive_if},
    {id::kpd_stepper_motor_revs, AX(step_revs), &kpd_wr_drive_if},
    {id::kpd_enc2_range, AX(enc_range[1]), &kpd_wr_enc2_measurement_length},
    {id::kpd_setpos_out_delay_us, AX(setpos_out_delay_us), &cmParId_PARID_SETPOS_OUT_DELAY_US},
    {id::kpd_drive_mode, AX(drive_mode), &kpd_wr_drive_mode},
};
#undef AX

}  // namespace

uint16_t init_kpd_parid_tab() {
  const std::span<ParIdTabEntry, kKpdParIdTabSize> tab(kpd_parid_tab);
  // The address of nil_buf marks an entry without a variable, and kpd_parid_var_ptr turns exactly
  // that address into null. The table must be filled before the bindings are attached to it.
  kpd_parid_tab_init(tab, reinterpret_cast<uintptr_t>(&nil_buf));
  return kpd_parid_tab_attach(tab, kBindings).has_value() ? 1 : 0;
}

uint8_t* kpd_parid_var_ptr(uint16_t parid) {
  if (!kpd_parid_in_range(parid)) return nullptr;
  const ParIdTabEntry& e = kpd_parid_entry(parid);
  if (e.variable == reinterpret_cast<uintptr_t>(&nil_buf)) return nullptr;
  if ((e.attr & ParIdAttr::axis_rel) != 0) {
    return glax != nullptr ? reinterpret_cast<uint8_t*>(glax) + e.variable : nullptr;
  }
  return reinterpret_cast<uint8_t*>(e.variable);
}

void kpd_wr_servo_max_output(ParIdWrRec* rec) {
  const float value = rec_f32(rec);
  if (!valid_float(value)) {
    pmod_write_error_resp(kErrInvalidFloat, nullptr);
    return;
  }
  if (value <= kServoMaxOutputMin) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  kb().servo_max_output = value;
  // WriteOutputServo multiplies by this derived scale and does not look at servo_max_output, so
  // both must change together. Example: 65534 units/s gives 0.5, and a set speed of 1000 units/s
  // becomes 500 counts.
  if (KpdNodeCom* com = node()) com->out.OutScale = static_cast<float>(kServoOutMax) / value;
}

void kpd_wr_enc_measurement_length(ParIdWrRec* rec) { set_range(rec, 0); }
void kpd_wr_enc2_measurement_length(ParIdWrRec* rec) { set_range(rec, 1); }

void kpd_wr_drive_if(ParIdWrRec* rec) {
  KpdAxisBlock& k = kb();
  uint32_t* target = nullptr;
  switch (rec->parid) {
    case id::kpd_stepper_steps_per_motor_rev: target = &k.step_steps; break;
    case id::kpd_stepper_units_per_motor_revs: target = &k.step_units; break;
    case id::kpd_stepper_motor_revs: target = &k.step_revs; break;
    default: pmod_write_error_resp(kErrInvalidParId, nullptr); return;
  }
  const uint32_t value = rec_u32(rec);
  // The check stands before the store because kpd_set_step_scaling divides by units and by revs: a
  // 0 in either must not reach the axis block.
  if (check_range_ui4(value, 1, kStepScalingMax) != 0) return;
  *target = value;
  if (KpdNodeCom* com = node()) {
    // A write of one value recalculates the whole scaling from all three. Example: 200 steps, 1000
    // units and 3 revolutions give 0.6 steps per unit and 333 whole units per revolution with
    // remainder 1.
    kpd_set_step_scaling(&com->out, k.step_steps, k.step_units, k.step_revs);
    // WriteOutputSmOhneOffset compares this count with the one it last saw and re-bases its
    // reference when they differ.
    ++com->out.ScalingChangeCount;
  }
}

void cmParId_PARID_SETPOS_OUT_DELAY_US(ParIdWrRec* rec) {
  const int32_t value = rec_i32(rec);
  // The default replaces the negative number in the stored value itself, so kpd_cyc_DrvIf can add
  // the field to the system time without a test.
  kb().setpos_out_delay_us = value < 0 ? kpd_out_delay_default_us() : value;
}

void kpd_wr_drive_mode(ParIdWrRec* rec) {
  const uint8_t mode = rec_u8(rec);
  if (mode > kDriveModeMax) {
    pmod_write_error_resp(kErrOutsideRange, nullptr);
    return;
  }
  KpdNodeCom* com = node();
  const auto* d = com != nullptr ? static_cast<const KpdDrvIf*>(com->if_records[kIfDrv]) : nullptr;
  const bool plain_stepper =
      d != nullptr && (d->type == kDrvTypeStepper16 || d->type == kDrvTypeStepper32);
  // Once mode 1 is set, each further write is refused, even one of 0 or 1 again, until
  // kpd_init_drive_out clears the mode. A write of 0 before that is accepted and changes nothing.
  if (!plain_stepper || kb().drive_mode != 0) {
    pmod_write_error_resp(kErrKpdDriveMode, nullptr);
    return;
  }
  if (mode == kDriveModeRebased) {
    KpdDriveOut& o = com->out;
    o.OutputFn = &WriteOutputSmOhneOffset;
    // The output position counts from encoder 1's offset.
    o.PosOffsetInt = &glax->enc.itf[0].homing_offset;
    o.PosOffsetFrac = &glax->enc.itf[0].frac_offset;
    // Forces a re-base at the first call of the new output function, even when encoder 1's scaling
    // has not changed.
    ++o.ScalingChangeCount;
  }
  kb().drive_mode = mode;
}

}  // namespace drv
