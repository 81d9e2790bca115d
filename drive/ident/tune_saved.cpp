// The autotuning's record of saved controller parameters, its save and its
// write-back.
#include "drive/ident/tune_saved.h"

#include <bit>
#include <cstring>

#include "drive/control/sctrl.h"
#include "drive/ident/pident.h"
#include "drive/ident/tune_trace.h"
#include "drive/runtime/blk_transfer.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/error_fifo.h"
#include "drive/runtime/parid_msg.h"
#include "drive/runtime/parid_tab.h"
#include "drive/runtime/service_par.h"

namespace drv {

namespace {

namespace id = parid::id;

// Keeps the controller parameters of an axis across a tuning run. tune_save_data reads them into a
// saved and a working copy, the tuning steps change the working copy through the tune_set
// functions, and tune_restore_data2 writes that copy back one parameter per call.
// tune_restore_data comes before the write-back and can discard the tuned values; tune_free comes
// last, since it releases both copies. One table fixes place and width of a value in the record, a
// second one the order of writing.
enum Kind : uint8_t { kF32, kU8, kU16 };
// A value is held as 32 raw bits whatever its type; kind tells at which width the ParID is read
// and written.
struct Slot {
  uint16_t parid;
  Kind kind;
};

// The record's order.
constexpr Slot kSlots[] = {
    {id::ctrl_mode, kU8},
    {id::pctrl_prop_amp, kF32},
    {id::pctrl_int_action_time, kF32},
    {id::pctrl_prediction_time, kF32},
    {id::pctrl_total_delay_time, kF32},
    {id::pctrl_max_prop_action, kF32},
    {id::pctrl_max_int_action, kF32},
    {id::sctrl_prop_amp, kF32},
    {id::sctrl_int_action_time, kF32},
    {id::sctrl_filter_tc, kF32},
    {id::isq_filter1_type, kU16},
    {id::isq_filter1_a0, kF32},
    {id::isq_filter1_a1, kF32},
    {id::isq_filter1_b0, kF32},
    {id::isq_filter1_b1, kF32},
    {id::isq_filter1_b2, kF32},
    {id::isq_filter1_parid_c0, kU16},
    {id::isq_filter1_parid_c1, kU16},
    {id::isq_filter2_type, kU16},
    {id::isq_filter2_a0, kF32},
    {id::isq_filter2_a1, kF32},
    {id::isq_filter2_b0, kF32},
    {id::isq_filter2_b1, kF32},
    {id::isq_filter2_b2, kF32},
    {id::isq_filter2_parid_c0, kU16},
    {id::isq_filter2_parid_c1, kU16},
    {id::isq_filter3_type, kU16},
    {id::isq_filter3_a0, kF32},
    {id::isq_filter3_a1, kF32},
    {id::isq_filter3_b0, kF32},
    {id::isq_filter3_b1, kF32},
    {id::isq_filter3_b2, kF32},
    {id::isq_filter3_parid_c0, kU16},
    {id::isq_filter3_parid_c1, kU16},
    {id::ff_load_torque, kF32},
    {id::ff_torque_pos_dir, kF32},
    {id::ff_torque_neg_dir, kF32},
    {id::ff_speed_torque_factor, kF32},
    {id::ff_inertia, kF32},
    {id::ff_acc_filter_tc, kF32},
    {id::ff_friction_c0, kF32},
    {id::ff_friction_c1, kF32},
    {id::ff_friction_c2, kF32},
    {id::lim_max_speed_pos_dir, kF32},
    {id::lim_max_speed_neg_dir, kF32},
    {id::lim_max_acc_pos_dir, kF32},
    {id::lim_max_dec_pos_dir, kF32},
    {id::lim_max_acc_neg_dir, kF32},
    {id::lim_max_dec_neg_dir, kF32},
    {id::lim_jolt_time, kF32},
    {id::lim_wait_time_target_pos_reached, kF32},
    {id::lim_lag_err_warning, kF32},
    {id::lim_lag_err_stop_move, kF32},
    {id::basis_speed_pos_dir, kF32},
    {id::basis_speed_neg_dir, kF32},
    {id::basis_acc_pos_dir, kF32},
    {id::basis_dec_pos_dir, kF32},
    {id::basis_acc_neg_dir, kF32},
    {id::basis_dec_neg_dir, kF32},
    {id::sctrl_parid_additive_set_val, kU16},
    {id::cctrl_additive_set_val_parid, kU16},
    {id::brake_mode, kU16},
    {id::cctrl_additive_torque, kF32},
    {id::ff_mode, kU16},
    {id::mb_inertia1, kF32},
    {id::mb_inertia2, kF32},
    {id::mb_stiffness_coupling, kF32},
    {id::mb_damping_coupling, kF32},
    {id::mb_viscous_friction1, kF32},
    {id::mb_viscous_friction2, kF32},
    {id::mb_feedback_mode, kU16},
    {id::mb_mixing_ratio_speed, kF32},
    {id::mb_prop_amp_speed, kF32},
};
// Ties the table to the size of the record, whose values are indexed by row. A new parameter needs
// a row here, one in kWriteBack and a higher count.
static_assert(sizeof kSlots / sizeof kSlots[0] == kTuneSavedCount);

// The write-back's order: each set-current filter's coefficients before
// its type, so that the filter never runs with a new type on old
// coefficients.
constexpr uint16_t kWriteBack[] = {
    id::pctrl_prop_amp,
    id::pctrl_int_action_time,
    id::pctrl_prediction_time,
    id::pctrl_total_delay_time,
    id::pctrl_max_prop_action,
    id::pctrl_max_int_action,
    id::ctrl_mode,
    id::sctrl_prop_amp,
    id::sctrl_int_action_time,
    id::sctrl_filter_tc,
    id::isq_filter1_a0,
    id::isq_filter1_a1,
    id::isq_filter1_b0,
    id::isq_filter1_b1,
    id::isq_filter1_b2,
    id::isq_filter1_parid_c0,
    id::isq_filter1_parid_c1,
    id::isq_filter1_type,
    id::isq_filter2_a0,
    id::isq_filter2_a1,
    id::isq_filter2_b0,
    id::isq_filter2_b1,
    id::isq_filter2_b2,
    id::isq_filter2_parid_c0,
    id::isq_filter2_parid_c1,
    id::isq_filter2_type,
    id::isq_filter3_a0,
    id::isq_filter3_a1,
    id::isq_filter3_b0,
    id::isq_filter3_b1,
    id::isq_filter3_b2,
    id::isq_filter3_parid_c0,
    id::isq_filter3_parid_c1,
    id::isq_filter3_type,
    id::ff_load_torque,
    id::ff_torque_pos_dir,
    id::ff_torque_neg_dir,
    id::ff_speed_torque_factor,
    id::ff_inertia,
    id::ff_acc_filter_tc,
    id::lim_max_speed_pos_dir,
    id::lim_max_speed_neg_dir,
    id::lim_max_acc_pos_dir,
    id::lim_max_dec_pos_dir,
    id::lim_max_acc_neg_dir,
    id::lim_max_dec_neg_dir,
    id::lim_jolt_time,
    id::lim_wait_time_target_pos_reached,
    id::lim_lag_err_warning,
    id::lim_lag_err_stop_move,
    id::basis_speed_pos_dir,
    id::basis_speed_neg_dir,
    id::basis_acc_pos_dir,
    id::basis_dec_pos_dir,
    id::basis_acc_neg_dir,
    id::basis_dec_neg_dir,
    id::sctrl_parid_additive_set_val,
    id::cctrl_additive_set_val_parid,
    id::brake_mode,
    id::cctrl_additive_torque,
    id::ff_mode,
    id::mb_inertia1,
    id::mb_inertia2,
    id::mb_stiffness_coupling,
    id::mb_damping_coupling,
    id::mb_viscous_friction1,
    id::mb_viscous_friction2,
    id::ff_friction_c0,
    id::ff_friction_c1,
    id::ff_friction_c2,
    id::mb_mixing_ratio_speed,
    id::mb_prop_amp_speed,
    id::mb_feedback_mode,
};
static_assert(sizeof kWriteBack / sizeof kWriteBack[0] == kTuneSavedCount);

// Set while the model-based controller initialises (ParID 178).
// The model-based inertias and stiffness are written back only from this
// magnitude on: a model with a zero mass or spring is no model.
constexpr float kMinModelValue = 1.1920929e-7f;  // 2^-23

TuneState& tune() { return glax->tune; }

// The ParID must be in kSlots: the -1 of a failed search would become 4294967295 as an index. The
// callers' ParIDs come from kWriteBack, so its entries have to appear in both tables.
const Slot& slot_of(uint16_t parid) { return kSlots[static_cast<uint32_t>(tune_saved_index(parid))]; }

// One internal write of a saved value at its ParID's width.
void write_value(uint16_t parid, uint32_t bits) {
  // The filter time has a write function of its own and leaves before the switch; its kind in
  // kSlots serves the reading alone.
  if (parid == id::sctrl_filter_tc) {
    tune_write_filter_time(std::bit_cast<float>(bits));
    return;
  }
  switch (slot_of(parid).kind) {
    case kF32: tune_write_r4(parid, std::bit_cast<float>(bits)); break;
    case kU8: tune_write_ui1(parid, static_cast<uint8_t>(bits)); break;
    case kU16: tune_write_ui2(parid, static_cast<uint16_t>(bits)); break;
  }
}

// A slot's present value, read at its ParID's width.
uint32_t present_value(const Slot& s) {
  switch (s.kind) {
    case kU8: return parid_row_u8(s.parid);
    case kU16: return parid_row_u16(s.parid);
    case kF32: break;
  }
  // A float is fetched as its bit pattern, without conversion, so the write-back can return
  // exactly what was read.
  return parid_row_u32(s.parid);
}

// The values that must reach kMinModelValue to be written. Damping and viscous friction are not
// among them, because 0 is a usable value there.
bool model_value(uint16_t parid) {
  return parid == id::mb_inertia1 || parid == id::mb_inertia2 || parid == id::mb_stiffness_coupling;
}

}  // namespace

// A refusal goes to the error memory and nothing is returned, so a sequence of writes carries on
// after it. The additional information is that of the latest write and has to be fetched before
// another one follows.
void tune_report_refusal(uint16_t error) {
  if (error == 0) return;
  const uint32_t info = resp_error_add_info;
  pmod_write_error_fifo(error, &info);
}
void tune_write_r4(uint16_t parid, float v) { tune_report_refusal(prdwr_r4(parid, v)); }
void tune_write_ui1(uint16_t parid, uint8_t v) { tune_report_refusal(prdwr_ui1(parid, v)); }
void tune_write_ui2(uint16_t parid, uint16_t v) { tune_report_refusal(prdwr_ui2(parid, v)); }
void tune_write_filter_time(float t) {
  // Cleared first, so that a refusal is not reported with the information of an earlier write.
  resp_error_no = 0;
  resp_error_add_info = 0;
  tune_report_refusal(intern_wr_sctrl_ti_fil(t, true));
}

int32_t tune_saved_index(uint16_t parid) {
  for (uint32_t i = 0; i < kTuneSavedCount; ++i)
    if (kSlots[i].parid == parid) return static_cast<int32_t>(i);
  return -1;
}

uint16_t tune_saved_parid(uint32_t i) { return i < kTuneSavedCount ? kSlots[i].parid : 0; }

// A ParID outside the record reads as 0, which looks the same as a stored 0; tune_set_u32 ignores
// such a ParID.
uint32_t tune_saved_u32(const TuneSavedParams& p, uint16_t parid) {
  const int32_t i = tune_saved_index(parid);
  return i < 0 ? 0 : p.value[i];
}
float tune_saved_f32(const TuneSavedParams& p, uint16_t parid) { return std::bit_cast<float>(tune_saved_u32(p, parid)); }
void tune_set_u32(TuneSavedParams& p, uint16_t parid, uint32_t v) {
  const int32_t i = tune_saved_index(parid);
  if (i >= 0) p.value[i] = v;
}
// Stores the bit pattern, not the rounded number: 0.5 is kept as 0x3F000000, which tune_saved_f32
// turns back into 0.5.
void tune_set_f32(TuneSavedParams& p, uint16_t parid, float v) { tune_set_u32(p, parid, std::bit_cast<uint32_t>(v)); }

void tune_save_data() {
  TuneState& t = tune();
  // One block holds both copies, so they are obtained and released together, and saved is the
  // pointer to free. An earlier block must have gone through tune_free, because its pointer is
  // overwritten here.
  void* block = lowlevel_malloc(2 * sizeof(TuneSavedParams));
  if (block == nullptr) {
    pmod_write_error_fifo(kErrNoMemory, nullptr);
    glax->background_hook = &drv_empty_fct;
    return;
  }
  t.saved = static_cast<TuneSavedParams*>(block);
  t.working = t.saved + 1;
  for (uint32_t i = 0; i < kTuneSavedCount; ++i) t.saved->value[i] = present_value(kSlots[i]);
  // The working copy starts as the saved one: a run changes only what it
  // tuned.
  std::memcpy(t.working, t.saved, sizeof(TuneSavedParams));
  // Set after both copies are filled, since tune_restore_data and tune_restore_data2 take it as
  // proof that the values exist.
  t.data_saved = 1;
  glax->background_hook = &drv_empty_fct;
}

void tune_restore_data() {
  TuneState& t = tune();
  free_trc_data(&t.ch1, &t.ch2);
  // With restore set, the tuned values are overwritten and the write-back returns the drive to its
  // saved parameters; otherwise the working copy stays as tuned.
  if (t.restore != 0 && t.data_saved != 0 && t.saved != nullptr && t.working != nullptr)
    std::memcpy(t.working, t.saved, sizeof(TuneSavedParams));
  glax->background_hook = &drv_empty_fct;
}

void tune_free() {
  TuneState& t = tune();
  if (t.saved != nullptr) lowlevel_free(t.saved);
  // The null pointers make later steps such as pi_end_mech_sys_par skip their copying. The
  // write-back must be finished by now, as it reads the working copy.
  t.saved = nullptr;
  t.working = nullptr;
  t.data_saved = 0;
  glax->background_hook = &drv_empty_fct;
}

// To be called again until it returns 1. sub_step is the index into kWriteBack and has to be 0 at
// the first call; spreading the writes over calls keeps a single call short.
int32_t tune_restore_data2() {
  TuneState& t = tune();
  // Nothing to write back: no sequence changed anything, or nothing was
  // saved to write.
  if (t.seq_running == 0 || t.working == nullptr || t.data_saved == 0) return 1;
  if (t.sub_step < kTuneSavedCount) {
    const uint16_t parid = kWriteBack[t.sub_step];
    const uint32_t bits = tune_saved_u32(*t.working, parid);
    // The negated comparison skips 0, negative values and NaN alike; the ParID then keeps its
    // present value. An axis with no two-mass model, its inertias at 0, passes through here
    // without a refused write.
    const bool skip = model_value(parid) && !(std::bit_cast<float>(bits) >= kMinModelValue);
    if (!skip) write_value(parid, bits);
    ++t.sub_step;
    return 0;
  }
  // After the last value the sequence waits for the model-based controller to initialise. sub_step
  // stays at the count meanwhile, so repeated calls write nothing twice.
  if ((parid_row_u32(id::status_general_bits) & kGeneralBitMbInit) != 0) return 0;
  // Leaves sub_step ready for the next sequence; with seq_running at 0 a further call returns 1 at
  // once.
  t.sub_step = 0;
  t.seq_running = 0;
  return 1;
}

}  // namespace drv
