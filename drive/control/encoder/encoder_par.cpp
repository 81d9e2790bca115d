// The ParIDs of the encoder interfaces Encoder1..3. Each parameter has one
// ParID per interface; its handler serves the three and picks the interface
// by the ParID it was called with. A handler hands the value to a function
// slot of the interface, stores it, calls an operation of the interface, or
// does nothing (the write is accepted and the variable read back keeps its
// value).
#include <array>
#include <cstddef>

#include "drive/control/encoder/encoder.h"
#include "drive/runtime/drv_axis.h"

namespace drv {

namespace {

namespace id = parid::id;

// The ID indexes diag_table directly, so the limit is the last index and not the entry count. With
// a table of n entries the IDs 0 to n-1 pass.
constexpr uint32_t kDiagIdMax = kEncDiagEntries - 1;
// This is 8 s. Both 0, which switches the delay off, and the limit itself are accepted by
// ios_wr_err_delay_time.
constexpr int32_t kErrDelayMax = 8000000;  // µs
constexpr float kRefSysLenScale = 6.5536e-5f;

// The ParIDs of one parameter on Encoder1, Encoder2 and Encoder3 (0: the
// interface has none).
using EncIds = std::array<uint16_t, kEncInterfaces>;

// Every parameter whose handler picks the interface by the ParID.
constexpr EncIds kPerInterface[] = {
    {id::enc1_increments_per_rev, id::enc2_increments_per_rev, id::enc3_increments_per_rev},
    {id::enc1_absolute_measuring_range, id::enc2_absolute_measuring_range, id::enc3_absolute_measuring_range},
    {id::enc1_type, id::enc2_type, id::enc3_type},
    {id::enc1_lines_per_rev, id::enc2_lines_per_rev, id::enc3_lines_per_rev},
    {id::enc1_ignore_check, id::enc2_ignore_check, id::enc3_ignore_check},
    {id::enc1_serial_pos_phase_shift, id::enc2_serial_pos_phase_shift, id::enc3_serial_pos_phase_shift},
    {id::enc1_baud_rate, id::enc2_baud_rate, id::enc3_baud_rate},
    {id::enc1_inc_mode, id::enc2_inc_mode, id::enc3_inc_mode},
    {id::enc1_maximal_expected_output_freq, id::enc2_maximal_expected_output_freq, 0},
    {id::enc1_output_stage, id::enc2_output_stage, 0},
    {id::enc1_enc_cmd, id::enc2_enc_cmd, id::enc3_enc_cmd},
    {id::enc1_inc_ref_pulse_check_mode, id::enc2_inc_ref_pulse_check_mode, id::enc3_inc_ref_pulse_check_mode},
    {id::enc1_inc_ref_pulse_interval, id::enc2_inc_ref_pulse_interval, id::enc3_inc_ref_pulse_interval},
    {id::enc1_inc_ref_pulse_width, id::enc2_inc_ref_pulse_width, id::enc3_inc_ref_pulse_width},
    {id::enc1_inc_ref_pulse_check_window, id::enc2_inc_ref_pulse_check_window, id::enc3_inc_ref_pulse_check_window},
    {id::enc1_dcm_basic_distance, id::enc2_dcm_basic_distance, id::enc3_dcm_basic_distance},
    {id::enc1_dcm_distance_difference, id::enc2_dcm_distance_difference, id::enc3_dcm_distance_difference},
    {id::enc1_emulation_output_parid, id::enc2_emulation_output_parid, id::enc3_emulation_output_parid},
    {id::enc1_emulation_offset, id::enc2_emulation_offset, id::enc3_emulation_offset},
    {id::enc1_diagnosis_id, id::enc2_diagnosis_id, id::enc3_diagnosis_id},
};

// ParID -> 1 + interface index, 0 for the ParIDs of no interface.
constexpr auto kInterfaceOf = [] {
  // The array is indexed by ParID and filled at compile time. An entry of kPerInterface at or
  // above kFirstFctBlkParId would index past its end, which a constant expression does not allow,
  // so such a mistake stops the build.
  std::array<uint8_t, kFirstFctBlkParId> map{};
  for (const EncIds& ids : kPerInterface)
    for (unsigned i = 0; i < kEncInterfaces; ++i)
      if (ids[i] != 0) map[ids[i]] = static_cast<uint8_t>(i + 1);
  return map;
}();

// Looks the interface up by ParID: enc3_type is stored as 3 and gives itf[2]. A ParID that
// kPerInterface does not list falls back to itf[0], so a new handler that uses this function needs
// its ParIDs in that table, or writes for Encoder2 and 3 would land on Encoder1.
EncoderInterface* enc_of(const ParIdWrRec* rec) {
  // The range test has to come before the lookup, because the map ends at kFirstFctBlkParId.
  const uint8_t k = rec->parid < kFirstFctBlkParId ? kInterfaceOf[rec->parid] : 0;
  return &glax->enc.itf[k != 0 ? k - 1 : 0];
}
// Serves the parameters that have a ParID on Encoder1 alone. They are not in kPerInterface, so the
// interface is named here instead of being left to the fallback of enc_of.
EncoderInterface* enc1() { return &glax->enc.itf[0]; }

// ---- slot calls ----

void slot_call(ParIdWrRec* rec, EncoderInterface* enc, EncParFct EncoderInterface::*slot) {
  (enc->*slot)(enc, rec_u32(rec));
}

// slot_call reads the slot from the interface at the time of the write, so the function installed
// there at that moment decides what the value does. The value goes over as an unsigned 32-bit word
// without a range check, and the slot has to hold a function. These handlers store nothing
// themselves.
void ios_wr_scale_encod_incr(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_inc); }
void ios_wr_abs_range(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_abs_range); }
void ios_wr_type(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_type); }
void ios_wr_lines(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_lines); }
void ios_wr_ignore_check(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_ignore_check); }
void ios_wr_phase_shift(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_phase_shift); }
void ios_wr_baud_rate(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_baud_rate); }
void ios_wr_inc_mode(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_inc_mode); }
// The rows of this handler and of ios_wr_output_stage have no ParID for Encoder3, so enc_of yields
// itf[0] or itf[1] here.
void ios_wr_max_freq(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_max_freq); }
void ios_wr_output_stage(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::set_output_stage); }
void ios_wr_enc_cmd(ParIdWrRec* rec) { slot_call(rec, enc_of(rec), &EncoderInterface::enc_command); }
// The four slots from here on are called on Encoder1 whatever the ParID. A second ParID in one of
// their rows would still act on itf[0].
void ios_wr_err_mode(ParIdWrRec* rec) { slot_call(rec, enc1(), &EncoderInterface::set_err_mode); }
void ios_wr_adc1_offset(ParIdWrRec* rec) { slot_call(rec, enc1(), &EncoderInterface::set_adc1_offset); }
void ios_wr_adc2_offset(ParIdWrRec* rec) { slot_call(rec, enc1(), &EncoderInterface::set_adc2_offset); }
void ios_wr_adc1_gain(ParIdWrRec* rec) { slot_call(rec, enc1(), &EncoderInterface::set_adc1_gain); }

// ---- stores and operations ----

void ios_wr_ref_width(ParIdWrRec* rec) { enc_of(rec)->ref.width = rec_u32(rec); }
// Like the width, the window is stored as it comes: no range check and no follow-up call, so code
// that uses it has to cope with 0 and with large values.
void ios_wr_ref_window(ParIdWrRec* rec) { enc_of(rec)->ref.window = rec_u32(rec); }
// The mode is taken as 16 bits, the interval in the next handler as 32 bits. Both go through an
// operation rather than a plain store, so do not replace them by an assignment to the ref fields.
void ios_wr_ref_chk_mode(ParIdWrRec* rec) { ref_chk_mode_set(enc_of(rec), rec_u16(rec)); }
void ios_wr_ref_interval(ParIdWrRec* rec) { ref_chk_interval_set(enc_of(rec), rec_u32(rec)); }
void ios_wr_dcm_distance(ParIdWrRec* rec) { encod_dcm_distance_set(enc_of(rec), rec_u32(rec)); }
// The difference is read as signed while the basic distance is read as unsigned, so a negative
// difference arrives with its sign.
void ios_wr_dcm_diff(ParIdWrRec* rec) { encod_dcm_diff_set(enc_of(rec), rec_i32(rec)); }
void ios_wr_dcm_mode(ParIdWrRec* rec) { encod_ref_dcm_mode(enc1(), rec_u16(rec)); }
void ios_wr_out_parid(ParIdWrRec* rec) { enc_out_parid(enc_of(rec), rec_u16(rec)); }
// The offset is signed, whereas the ParID in the handler above is an unsigned 16-bit number.
void ios_wr_out_offset(ParIdWrRec* rec) { enc_out_offset(enc_of(rec), rec_i32(rec)); }
void ios_wr_commut_offset(ParIdWrRec* rec) { enc_set_commut_offset(enc1(), rec_f32(rec)); }

// Each interface shows the diagnosis entry chosen by its own ID.
void ios_wr_diag_id(ParIdWrRec* rec) {
  const uint32_t value = rec_u32(rec);
  // A refused ID leaves diag_id and selected_diag as they were, so the two still belong together.
  // The check also has to precede the narrowing to 8 bits: 256 would otherwise turn into entry 0.
  if (check_range_ui4(value, 0, kDiagIdMax) != 0) return;
  EncoderInterface* enc = enc_of(rec);
  enc->diag_id = static_cast<uint8_t>(value);
  // Indexed with the checked value. The selection is made for the interface that was written to,
  // while the row for reading selected_diag exists for Encoder1.
  enc->selected_diag = enc->diag_table[value];
}

// A delay lets an error wait before it sets the error state.
void ios_wr_err_delay_time(ParIdWrRec* rec) {
  const int32_t value = rec_i32(rec);
  // A negative delay or one above the limit returns before any field changes, so the time, the
  // counter, the mask bit and the check function stay consistent.
  if (check_range_i4(value, 0, kErrDelayMax) != 0) return;
  EncoderInterface* enc = enc1();
  enc->err_delay_time = value;
  // The counter restarts with each accepted write. A count collected under the old delay would
  // otherwise shorten the new one.
  enc->err_delay_count = 0;
  // The mask bit and the check function are switched as a pair: a delay of 500 sets the filter bit
  // and installs encod_error_check_delay, and a delay of 0 clears the bit and installs
  // encod_error_check.
  if (value != 0) {
    enc->err_mask |= kEncStatusErrorFilter;
    enc->error_check = &encod_error_check_delay;
  } else {
    // Clears the filter bit alone, so the other bits of the mask survive.
    enc->err_mask &= ~kEncStatusErrorFilter;
    enc->error_check = &encod_error_check;
  }
}

// Keeps the value twice: the raw word, which is the variable read back through the ParID, and a
// scaled float. Code that changes ref_sys_len elsewhere has to renew the float as well.
void ios_wr_ref_sys_len(ParIdWrRec* rec) {
  EncoderInterface* enc = enc1();
  enc->ref_sys_len = rec_u32(rec);
  // Example: a raw value of 1000000 gives 65.536. The conversion to float keeps 24 significant
  // bits, so raw values above 16777216 may be rounded here while ref_sys_len stays exact.
  enc->ref_sys_len_f = static_cast<float>(enc->ref_sys_len) * kRefSysLenScale;
}

// Parameters that only an encoder module would use.
void ios_wr_no_action(ParIdWrRec*) {}

// ---- the rows ----

constexpr uintptr_t enc_at(unsigned i, std::size_t field) {
  // The result is a byte offset from the start of DrvAxisRecord and not an address. It adds the
  // place of the encoder block, of the interface array in it, of i whole interfaces and of the
  // field. For i = 0 the third term vanishes.
  return offsetof(DrvAxisRecord, enc) + offsetof(DrvEncoders, itf) + i * sizeof(EncoderInterface) + field;
}
// Takes nested members and array elements too, such as ref.mode or diag_value[1]. It is undefined
// again right after the table.
#define FIELD(member) offsetof(EncoderInterface, member)

// One parameter on the three interfaces: its ParIDs, the interface field
// that is its variable, its handler (none for a read-only value).
struct EncRow {
  // Position i in this array belongs to itf[i]. A 0 produces no binding, so the placeholder must
  // stay in its place and the IDs behind it must not move up.
  EncIds ids;
  // Either an offset within EncoderInterface or one of the two markers below. Offset 0 is a valid
  // field, which is why 0 cannot serve as a marker.
  std::size_t field;
  ParIdWrHandler handler;
};
constexpr std::size_t kNoField = SIZE_MAX;     // not in the axis record: the table's own
// Both markers sit at the top of the size_t range, where no member offset can lie, so they cannot
// be confused with a field.
constexpr std::size_t kBlockLength = SIZE_MAX - 1;  // the module-wide data-block length below

// The length of the serial data blocks: no block is kept, so it reads 0.
uint32_t serial_block_length = 0;

// Rows refer to kPerInterface by position, so an entry inserted in the middle there shifts the
// ParIDs of the rows after it; append new ones or renumber here. Rows whose handler ignores the
// ParID list their IDs directly. Parameters without a variable of their own point at par_zero, and
// two rows may share a variable, as the line count and the resolver pole pairs do.
constexpr EncRow kRows[] = {
    // Slot calls.
    {kPerInterface[0], FIELD(incr_written), &ios_wr_scale_encod_incr},
    {kPerInterface[1], FIELD(abs_range_revs), &ios_wr_abs_range},
    {kPerInterface[2], FIELD(type), &ios_wr_type},
    {kPerInterface[3], FIELD(lines), &ios_wr_lines},
    {kPerInterface[4], FIELD(ignore_check), &ios_wr_ignore_check},
    {kPerInterface[5], FIELD(par_zero), &ios_wr_phase_shift},
    {kPerInterface[6], FIELD(par_zero), &ios_wr_baud_rate},
    {kPerInterface[7], FIELD(par_zero), &ios_wr_inc_mode},
    {kPerInterface[8], FIELD(par_zero), &ios_wr_max_freq},
    {kPerInterface[9], FIELD(par_zero), &ios_wr_output_stage},
    {kPerInterface[10], kNoField, &ios_wr_enc_cmd},
    {{id::enc1_err_mode, 0, 0}, FIELD(par_zero), &ios_wr_err_mode},
    {{id::enc1_adc1_offset, 0, 0}, FIELD(par_zero), &ios_wr_adc1_offset},
    {{id::enc1_adc2_offset, 0, 0}, FIELD(par_zero), &ios_wr_adc2_offset},
    {{id::enc1_adc1_gain, 0, 0}, FIELD(par_zero), &ios_wr_adc1_gain},
    // Stores and operations.
    {kPerInterface[11], FIELD(ref.mode), &ios_wr_ref_chk_mode},
    {kPerInterface[12], FIELD(ref.interval), &ios_wr_ref_interval},
    {kPerInterface[13], FIELD(ref.width), &ios_wr_ref_width},
    {kPerInterface[14], FIELD(ref.window), &ios_wr_ref_window},
    {kPerInterface[15], FIELD(dcm.basic_distance), &ios_wr_dcm_distance},
    {kPerInterface[16], FIELD(dcm.distance_diff), &ios_wr_dcm_diff},
    {{id::enc1_dcm_mode, 0, 0}, FIELD(dcm.mode), &ios_wr_dcm_mode},
    {kPerInterface[17], FIELD(emu_parid), &ios_wr_out_parid},
    {kPerInterface[18], FIELD(emu_offset), &ios_wr_out_offset},
    {kPerInterface[19], FIELD(diag_id), &ios_wr_diag_id},
    {{id::enc1_commutation_offset, 0, 0}, FIELD(commut_offset), &ios_wr_commut_offset},
    {{id::enc1_ref_system_length, 0, 0}, FIELD(ref_sys_len), &ios_wr_ref_sys_len},
    {{id::enc1_err_delay_time, 0, 0}, FIELD(err_delay_time), &ios_wr_err_delay_time},
    // No action.
    {{id::enc1_serial_data_block, id::enc2_serial_data_block, id::enc3_serial_data_block}, kBlockLength, &ios_wr_no_action},
    {{id::enc1_resolver_pole_pairs, id::enc2_resolver_pole_pairs, id::enc3_resolver_pole_pairs}, FIELD(lines), &ios_wr_no_action},
    {{id::enc1_resolver_transmission_ratio, id::enc2_resolver_transmission_ratio, id::enc3_resolver_transmission_ratio}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_internal_272, id::enc2_internal_273, id::enc3_internal_274}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_internal_269, id::enc2_internal_270, id::enc3_internal_271}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_mode, id::enc2_mode, id::enc3_mode}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_crc_polynomial, id::enc2_crc_polynomial, id::enc3_crc_polynomial}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_ssi_num_data_bits, id::enc2_ssi_num_data_bits, id::enc3_ssi_num_data_bits}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_ssi_data_code, id::enc2_ssi_data_code, id::enc3_ssi_data_code}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_ssi_parity_check, id::enc2_ssi_parity_check, id::enc3_ssi_parity_check}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_ssi_num_leading_zeros, id::enc2_ssi_num_leading_zeros, id::enc3_ssi_num_leading_zeros}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_ssi_num_trailing_bits, id::enc2_ssi_num_trailing_bits, id::enc3_ssi_num_trailing_bits}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_ssi_content_idx, id::enc2_ssi_content_idx, id::enc3_ssi_content_idx}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_ssi_content_type, id::enc2_ssi_content_type, id::enc3_ssi_content_type}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_serial_resolution, id::enc2_serial_resolution, id::enc3_serial_resolution}, FIELD(serial_resolution), &ios_wr_no_action},
    {{id::enc1_comp_mode, id::enc2_comp_mode, 0}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_data_idx, id::enc2_data_idx, 0}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_data_par_a0, id::enc2_data_par_a0, 0}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_data_par_a1, id::enc2_data_par_a1, 0}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_data_par_a2, id::enc2_data_par_a2, 0}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_signal_amplitude_upper_limit, id::enc2_signal_amplitude_upper_limit, id::enc3_signal_amplitude_upper_limit}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_signal_amplitude_lower_limit, id::enc2_signal_amplitude_lower_limit, id::enc3_signal_amplitude_lower_limit}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_max_speed_vor_serial_pos, id::enc2_max_speed_vor_serial_pos, id::enc3_max_speed_vor_serial_pos}, FIELD(par_zero), &ios_wr_no_action},
    {{id::enc1_absolute_resolution, id::enc2_absolute_resolution, id::enc3_absolute_resolution}, FIELD(abs_resolution), &ios_wr_no_action},
    {{id::enc1_supply_volt, id::enc2_supply_volt, 0}, FIELD(par_zero), &ios_wr_no_action},
    {{0, id::enc2_line_res_enc_power_supply, 0}, FIELD(par_zero), &ios_wr_no_action},
    // Values read from the interface.
    {{id::enc1_status, 0, 0}, FIELD(status), nullptr},
    {{id::enc1_err_state, 0, 0}, FIELD(err_state), nullptr},
    {{id::enc1_raw_pos, 0, 0}, FIELD(raw_pos), nullptr},
    {{id::enc1_pos_difference_per_sample, 0, 0}, FIELD(pos_diff), nullptr},
    {{id::enc1_inc_ref_pulse_state, 0, 0}, FIELD(ref_state), nullptr},
    {{id::enc1_inc_ref_pulse_interval_err, 0, 0}, FIELD(ref.interval_err), nullptr},
    {{id::enc1_selected_diagnosis, 0, 0}, FIELD(selected_diag), nullptr},
    {{id::enc1_diagnosis_value1, 0, 0}, FIELD(diag_value[0]), nullptr},
    {{id::enc1_diagnosis_value2, 0, 0}, FIELD(diag_value[1]), nullptr},
    {{id::enc1_diagnosis_value3, 0, 0}, FIELD(diag_value[2]), nullptr},
    {{id::enc1_temp, 0, 0}, FIELD(temperature), nullptr},
    {{id::enc1_err_count, 0, 0}, FIELD(err_count), nullptr},
};

#undef FIELD

// Counts the ParIDs that are not 0, which gives the array below its exact size: a row with a
// placeholder for Encoder3 adds 2, a row for Encoder1 alone adds 1.
constexpr std::size_t kBindingCount = [] {
  std::size_t n = 0;
  for (const EncRow& row : kRows)
    for (const uint16_t parid : row.ids) n += parid != 0 ? 1 : 0;
  return n;
}();

// The result has three forms: 0 for no variable, an absolute address for the shared block length,
// and otherwise an offset into the axis record. The markers are tested first because adding them
// to an offset would wrap around to a plausible but wrong value.
uintptr_t variable_of(const EncRow& row, unsigned i) {
  if (row.field == kNoField) return 0;
  // The three interfaces get the same address here, so the index i plays no part.
  if (row.field == kBlockLength) return reinterpret_cast<uintptr_t>(&serial_block_length);
  return enc_at(i, row.field);
}

// Because of the address cast in variable_of this table is no constant expression and may be
// filled only at program start. Static initialisers of other source files should therefore not
// rely on it.
const auto kBindings = [] {
  std::array<ParIdBinding, kBindingCount> out{};
  std::size_t n = 0;
  // Walks the rows in the same way and with the same test as kBindingCount, so n ends at the array
  // size. A change to one of the two loops needs the same change in the other.
  for (const EncRow& row : kRows)
    for (unsigned i = 0; i < kEncInterfaces; ++i)
      if (row.ids[i] != 0) out[n++] = {row.ids[i], variable_of(row, i), row.handler};
  return out;
}();

}  // namespace

// The span refers to the static table and owns nothing. It stays valid for the life of the
// program, and the bindings come in row order, with the interfaces in ascending order within a
// row.
std::span<const ParIdBinding> enc_par_bindings() { return kBindings; }

}  // namespace drv
