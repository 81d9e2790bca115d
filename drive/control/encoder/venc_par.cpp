// The ParIDs of the virtual encoder: its mode, inputs, increments, range,
// limits and reference-pulse parameters, its actual and filtered positions,
// and its load scaling, filter and homing. Every handler first creates the
// encoder's work record; when the drive heap has no room for it, error 1009
// goes into the error FIFO and the write has no effect.
#include <cfloat>
#include <cstddef>

#include "drive/control/encoder/venc.h"
#include "drive/motion/act_pos.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

namespace {

namespace id = parid::id;

constexpr uint32_t kRangeHighMax = 0x1FFFFFFF;
constexpr int32_t kCycleTimeMin = 400;    // µs
constexpr int32_t kCycleTimeMax = 16382;  // µs

// Null means only that the work record could not be had: the interface itself is a member of the
// axis record and has no allocation of its own. That is why handlers that write solely to
// `VencRecord` still test this pointer and then drop it.
EncoderInterface* created() { return encod0_work() != nullptr ? &glax->enc.virt : nullptr; }
VencRecord& vr() { return glax->enc.venc; }

void ios_wr_encod0_mode(ParIdWrRec* rec) { encod0_mode(rec_u32(rec)); }
// Inputs are numbered from 1, while the stored array starts at 0: input 4, the time, is read back
// from `in_parid[3]` in the table below. The result of the setter is dropped in these handlers, so
// nothing here reacts to a refused write.
void ios_wr_encod0_in_parid(ParIdWrRec* rec) { encod0_in_parid(rec_u16(rec), 1); }
void ios_wr_encod0_in_parid_pos1(ParIdWrRec* rec) { encod0_in_parid(rec_u16(rec), 2); }
void ios_wr_encod0_in_parid_pos2(ParIdWrRec* rec) { encod0_in_parid(rec_u16(rec), 3); }
void ios_wr_encod0_in_parid_time(ParIdWrRec* rec) { encod0_in_parid(rec_u16(rec), 4); }
void ios_wr_encod0_status_parid(ParIdWrRec* rec) { encod0_status_parid(rec_u16(rec)); }
void ios_wr_encod0_scale_incr(ParIdWrRec* rec) { encod0_set_inc(rec_u32(rec)); }

// No range check, because every 32-bit value is a valid low word; the high word is limited to 29
// bits.
void ios_wr_encod0_range_low(ParIdWrRec* rec) {
  if (created() != nullptr) vr().range_low = rec_u32(rec);
}
void ios_wr_encod0_range_high(ParIdWrRec* rec) {
  // The record is created before the value is checked, so even a refused value leaves a work
  // record behind. The range keeps its old value in that case.
  if (created() == nullptr || check_range_ui4(rec_u32(rec), 0, kRangeHighMax) != 0) return;
  vr().range_high = rec_u32(rec);
}
void ios_wr_encod0_max_cycle_time(ParIdWrRec* rec) {
  if (created() == nullptr || check_range_i4(rec_i32(rec), kCycleTimeMin, kCycleTimeMax) != 0) return;
  vr().max_cycle_time = rec_i32(rec);
}

// One instance per limit, so the index is fixed at compile time and the handler need not look at
// the ParID. Limits 0 and 1 must be positive, limit 2 is a fraction: 1.5 is accepted by the first
// two and refused by the third, and 0.5 is accepted by all three.
template <unsigned kIndex>
void ios_wr_encod0_limit(ParIdWrRec* rec) {
  const float value = rec_f32(rec);
  const bool fraction = kIndex == 2;
  if (created() == nullptr || check_range_fl(value, fraction ? 0.0f : FLT_EPSILON, fraction ? 1.0f : FLT_MAX) != 0)
    return;
  vr().limit[kIndex] = value;
}

void ios_wr_encod0_ref_chk_mode(ParIdWrRec* rec) {
  if (EncoderInterface* enc = created()) ref_chk_mode_set(enc, rec_u16(rec));
}
void ios_wr_encod0_ref_window(ParIdWrRec* rec) {
  // Window and width are stored as received, without a range check. Check mode and interval go
  // through shared functions instead, so a direct store to those two fields would bypass whatever
  // these functions do.
  if (EncoderInterface* enc = created()) enc->ref.window = rec_u32(rec);
}
void ios_wr_encod0_ref_width(ParIdWrRec* rec) {
  if (EncoderInterface* enc = created()) enc->ref.width = rec_u32(rec);
}
void ios_wr_encod0_ref_interval(ParIdWrRec* rec) {
  if (EncoderInterface* enc = created()) ref_chk_interval_set(enc, rec_u32(rec));
}

// ---- load scaling, filter and homing ----

void lreg_wr_scale_encod0_units(ParIdWrRec* rec) {
  // From here on the handlers only pick the interface; checking and storing the value is left to
  // the `encod_` functions, which take the interface as an argument.
  if (EncoderInterface* enc = created()) encod_scale_units(enc, rec_u32(rec));
}
void lreg_wr_scale_encod0_rev(ParIdWrRec* rec) {
  if (EncoderInterface* enc = created()) encod_scale_rev(enc, rec_u32(rec));
}
void lreg_wr_encod0_count_dir(ParIdWrRec* rec) {
  if (EncoderInterface* enc = created()) encod_count_dir(enc, rec_u8(rec, 0));
}
void lreg_wr_encod0_s_filter_t10(ParIdWrRec* rec) {
  if (EncoderInterface* enc = created()) encod_s_filter_t10(enc, rec_f32(rec));
}
void lreg_wr_encod0_s_filter_te(ParIdWrRec* rec) {
  if (EncoderInterface* enc = created()) encod_s_filter_te(enc, rec_f32(rec));
}
void lreg_wr_encod0_cmd_homing(ParIdWrRec* rec) {
  EncoderInterface* enc = created();
  if (enc == nullptr) return;
  // Homing is refused while this interface is the active position encoder. The error answer
  // carries a ParID number as its additional information; the number lives on the stack, so the
  // pointer is valid only until the handler returns.
  if (enc == glax->enc.pos_enc) {
    const uint32_t info = id::pctrl_act_enc_pos_parid;
    pmod_write_error_resp(kErrIsPosEncoder, &info);
    return;
  }
  // The command has three elements: a signed 32-bit value at index 0 and two bytes at indices 1
  // and 2. The homing element handed over belongs to the interface, so it outlives this call.
  cmd_encod_homing(rec_i32(rec, 0), rec_u8(rec, 1), rec_u8(rec, 2), enc, &enc->homing_el);
}

// Both macros add up the path from the start of the axis record, through `enc`, to the member. An
// offset has to name the field its handler stores to; otherwise a write would succeed and a read
// would still show another value.
#define VIRT(member) (offsetof(DrvAxisRecord, enc) + offsetof(DrvEncoders, virt) + offsetof(EncoderInterface, member))
#define VENC(member) (offsetof(DrvAxisRecord, enc) + offsetof(DrvEncoders, venc) + offsetof(VencRecord, member))

// Rows with a null handler are values the drive forms itself, such as the positions and the blend.
// The homing command is the opposite case: it has a handler but no value of its own, hence the
// offset 0.
const ParIdBinding kBindings[] = {
    {id::venc_mode, VENC(mode), &ios_wr_encod0_mode},
    {id::venc_parid_input_val, VENC(in_parid[0]), &ios_wr_encod0_in_parid},
    {id::venc_parid_input_val_pos_1, VENC(in_parid[1]), &ios_wr_encod0_in_parid_pos1},
    {id::venc_parid_input_val_pos_2, VENC(in_parid[2]), &ios_wr_encod0_in_parid_pos2},
    {id::venc_parid_input_val_time, VENC(in_parid[3]), &ios_wr_encod0_in_parid_time},
    {id::venc_parid_status, VENC(status_parid), &ios_wr_encod0_status_parid},
    {id::venc_increments_per_motor_rev, VIRT(incr_written), &ios_wr_encod0_scale_incr},
    {id::venc_range_enc_pos_low_word, VENC(range_low), &ios_wr_encod0_range_low},
    {id::venc_range_enc_pos_high_word, VENC(range_high), &ios_wr_encod0_range_high},
    {id::venc_max_cycle_time, VENC(max_cycle_time), &ios_wr_encod0_max_cycle_time},
    {id::venc_internal_1551, VENC(limit[0]), &ios_wr_encod0_limit<0>},
    {id::venc_internal_1552, VENC(limit[1]), &ios_wr_encod0_limit<1>},
    {id::venc_internal_1553, VENC(limit[2]), &ios_wr_encod0_limit<2>},
    {id::venc_inc_ref_pulse_check_mode, VIRT(ref.mode), &ios_wr_encod0_ref_chk_mode},
    {id::venc_inc_ref_pulse_check_window, VIRT(ref.window), &ios_wr_encod0_ref_window},
    {id::venc_inc_ref_pulse_width, VIRT(ref.width), &ios_wr_encod0_ref_width},
    {id::venc_inc_ref_pulse_interval, VIRT(ref.interval), &ios_wr_encod0_ref_interval},
    {id::venc_act_pos, VIRT(act_int), nullptr},
    {id::venc_filtered_act_pos, VIRT(filt_int), nullptr},
    {id::venc_home_pos_valid, VIRT(home_valid), nullptr},
    {id::elc_transition, VENC(blend), nullptr},
    {id::venc_scaling_units, VIRT(units), &lreg_wr_scale_encod0_units},
    {id::venc_scaling_enc_rev, VIRT(revs), &lreg_wr_scale_encod0_rev},
    {id::venc_scaling_count_dir, VIRT(count_dir), &lreg_wr_encod0_count_dir},
    {id::venc_pos_filter_tc, VIRT(filter.t10), &lreg_wr_encod0_s_filter_t10},
    {id::venc_pos_filter_extrapolation_time, VIRT(filter.te), &lreg_wr_encod0_s_filter_te},
    {id::venc_cmd_start_homing, 0, &lreg_wr_encod0_cmd_homing},
};

#undef VIRT
#undef VENC

}  // namespace

// The span refers to a table with static storage, so callers may keep it.
std::span<const ParIdBinding> venc_par_bindings() { return kBindings; }

}  // namespace drv
