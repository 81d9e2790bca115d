// The drive's side of the exchange with the manager's frames, once per cycle
// and node: the to-drive side before the sub-cycles (cyclic parameter
// request, cyclic to-drive data, master channels, acyclic mailbox) and the
// from-drive side after them (status word, monitor values, cyclic from-drive
// data, master send positions). Ownership of each buffer passes with the
// toggle byte, the mailbox's pending and valid words and the counter byte.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/kpd_module.h"

namespace drv {

inline constexpr uint16_t kErrMasterEncoder = 1008;  // "Master for network coupling deactivated - Encoder error"
// Bit of ParID 178 and of the axis status word set by the frame layout.
inline constexpr uint32_t kGeneralBitsNetwork = 0x1;
inline constexpr uint32_t kStatusNetwork = 0x100000;

// Copies the node descriptor's six buffer pointers into the node's record
// and its two cyclic-data capacities into the node's axis record.
void kpd_init_com(KpdNodeCom* com, const KpdNodeDesc* desc);
// The to-drive side of the node, before its sub-cycles.
void kpd_com_cycle_start(KpdNodeCom* com);
// The from-drive side of the node, after its sub-cycles.
void kpd_com_cycle_end(KpdNodeCom* com);
// Serves one cyclic parameter request; the echo is written last.
void vtr_bsys_msg_cyc(const CycFrameToDrv* to_drv, CycFrameFrDrv* fr_drv);
// Serves one acyclic request of `length` message bytes: the response's
// length in bytes.
uint32_t vtr_bsys_msg_acyc(const uint8_t* request, uint32_t length, uint8_t* response);
// The frame layout ParIDs of the current axis.
void init_netw_first();


}  // namespace drv
