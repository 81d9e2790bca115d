// The drive's side of the exchange with the manager's frames, once per cycle
// and node: the to-drive side before the sub-cycles (cyclic parameter
// request, cyclic to-drive data, master channels, acyclic mailbox) and the
// from-drive side after them (status word, monitor values, cyclic from-drive
// data, master send positions).
#pragma once

#include "drive/runtime/kpd_module.h"

namespace drv {

// Copies the node descriptor's six buffer pointers into the node's record
// and its two cyclic-data capacities into the node's axis record.
void kpd_init_com(KpdNodeCom* com, const KpdNodeDesc* desc);
// The to-drive side of the node, before its sub-cycles.
void kpd_com_cycle_start(KpdNodeCom* com);
// The from-drive side of the node, after its sub-cycles.
void kpd_com_cycle_end(KpdNodeCom* com);

}  // namespace drv
