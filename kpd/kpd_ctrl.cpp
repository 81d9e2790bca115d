// The drive-over-I/O build's rows of the control loops it does not have, and
// its controller's power-off row.
#include "kpd/kpd_ctrl.h"

#include <cfloat>
#include <cstddef>

#include "drive/control/encoder/venc.h"
#include "drive/control/torque.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/parid_msg.h"
#include "kpd/kpd_ctrl_state.h"
#include "parid/generated.h"

namespace drv {

namespace {

namespace id = parid::id;

// A loop value without a loop: a usable number is accepted and changes
// nothing; an infinite, undefined or denormal one is refused as anywhere.
void accept_and_ignore(ParIdWrRec* rec) { check_range_fl(rec_f32(rec), -FLT_MAX, FLT_MAX); }

// Settings of the model-based feed forward, the current filters and the
// speed-error monitoring, which this build does not have: only 0 (off) is
// accepted, and it changes nothing.
void only_zero_u16(ParIdWrRec* rec) {
  if (rec_u16(rec) != 0) pmod_write_error_resp(kErrOutsideRange, nullptr);
}
void only_zero_u32(ParIdWrRec* rec) {
  if (rec_u32(rec) != 0) pmod_write_error_resp(kErrOutsideRange, nullptr);
}
void only_zero_f32(ParIdWrRec* rec) {
  if (!(rec_f32(rec) == 0.0f)) pmod_write_error_resp(kErrOutsideRange, nullptr);
}

constexpr uintptr_t kNoLoopValue = offsetof(DrvAxisRecord, kpd.no_loop_value);
const ParIdBinding kBindings[] = {
    {id::ff_parid_inertia, kNoLoopValue, &only_zero_u16},
    {id::ff_parid_load_torque, kNoLoopValue, &only_zero_u16},
    {id::ff_inertia, kNoLoopValue, &only_zero_f32},
    {id::ff_torque_pos_dir, kNoLoopValue, &only_zero_f32},
    {id::ff_torque_neg_dir, kNoLoopValue, &only_zero_f32},
    {id::ff_speed_torque_factor, kNoLoopValue, &only_zero_f32},
    {id::ff_load_torque, kNoLoopValue, &only_zero_f32},
    {id::ff_acc_filter_tc, kNoLoopValue, &only_zero_f32},
    {id::isq_filter1_type, kNoLoopValue, &only_zero_u16},
    {id::isq_filter2_type, kNoLoopValue, &only_zero_u16},
    {id::isq_filter3_type, kNoLoopValue, &only_zero_u16},
    {id::lim_speed_err_monitoring_mode, kNoLoopValue, &only_zero_u32},
    {id::sctrl_prop_amp, kNoLoopValue, &wr_sctrl_kv},
    {id::sctrl_int_action_time, kNoLoopValue, &wr_sctrl_tn},
    {id::sctrl_filter_tc, kNoLoopValue, &wr_sctrl_ti_fil},
    {id::lim_speed_err_stop_move, kNoLoopValue, &wr_axlim_dv_stop},
    {id::ctrl_power_off, 0, &ctrl_wr_cmd_ctrl_off_brake_on},
    // 0x80000 while the controller's error word is empty.
    {id::status_drive_ready, offsetof(DrvAxisRecord, sgen.drive_ready), nullptr},
};

}  // namespace

void wr_sctrl_kv(ParIdWrRec* rec) { accept_and_ignore(rec); }
void wr_sctrl_tn(ParIdWrRec* rec) { accept_and_ignore(rec); }
void wr_sctrl_ti_fil(ParIdWrRec* rec) { accept_and_ignore(rec); }
void wr_axlim_dv_stop(ParIdWrRec* rec) { accept_and_ignore(rec); }

uint16_t motor_check_initpara() { return 0; }

// No torque control: the position loop commands the drive.
void tctrl_off() {}
bool tctrl_active() { return false; }

// No virtual encoder: there is no motor model to follow.
VencWork* encod0_work() { return nullptr; }
void encod0_run() {}
void encod0_position_step() {}
void encod0_publish_reference(int32_t, float) {}
void encod0_loop_stopped(int32_t, float) {}
void encod0_wrap_correction(EncoderInterface*) {}

std::span<const ParIdBinding> kpd_ctrl_bindings() { return kBindings; }

}  // namespace drv
