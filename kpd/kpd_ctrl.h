// What the drive-over-I/O build has in place of the control loops and the
// motor: the loop ParIDs it accepts without effect, the switch-on check of
// motor data that it does not have, and (in kpd_ctrl.cpp, declared with the
// modules they stand for) no torque control and no virtual encoder.
#pragma once

#include <cstdint>
#include <span>

#include "parid/drive_table.h"

namespace drv {

struct ParIdWrRec;

// Speed-controller gain (253), integral time (255), set-value filter (283)
// and the stop's speed limit (1150): accepted and ignored.
void wr_sctrl_kv(ParIdWrRec* rec);
void wr_sctrl_tn(ParIdWrRec* rec);
void wr_sctrl_ti_fil(ParIdWrRec* rec);
void wr_axlim_dv_stop(ParIdWrRec* rec);

// There are no motor data to check before switching on: always 0.
uint16_t motor_check_initpara();

std::span<const ParIdBinding> kpd_ctrl_bindings();

}  // namespace drv
