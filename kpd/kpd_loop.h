// The closed position loop of a drive-over-I/O axis: the set-position delay
// line (the position controller's ring, ParIDs 102 and 103), the feed
// forward from its two taps, the lag-error supervision (ParIDs 98, 99) and
// the output position that the drive output takes.
#pragma once

#include "kpd/kpd_out.h"

namespace drv {

struct KpdNodeCom;

// One step of the closed loop of a node (controller switching on, active,
// or stopping under position control).
void lreg_cycle_loop_active(KpdNodeCom* com);

}  // namespace drv
