// What the generator's state machine and its ParID handlers share inside
// the motion module.
#pragma once

#include <cstdint>

#include "drive/motion/sgen.h"
#include "drive/runtime/drv_axis.h"
#include "drive/runtime/kpd_module.h"
#include "drive/runtime/parid_msg.h"

namespace drv {

// The generator of the current axis.
inline SgenRecord& gen() { return glax->sgen; }

// Answers `error` to the request being served: 1.
inline uint16_t refuse(uint16_t error) {
  pmod_write_error_resp(error, nullptr);
  return 1;
}

// Converts accelerations to per cycle².
inline float tc2() { return tc_cycle_time * tc_cycle_time; }

// Move types whose parameters the overrides and records do not change.
inline bool is_special_move(uint16_t type) {
  return type == kMovePctrlCycPos || type == kMoveHomingSpeed || type == kMoveCamAutomat;
}

// A movement starts: 'movement active', status 0x800, event start disarmed.
void sgen_set_status_moving(SgenRecord& g);

}  // namespace drv
