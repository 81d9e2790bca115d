// The set-up of a drive channel's cyclic telegram, one step per manager
// cycle: the channel's timing and divisor, the restore lists after a lost
// velocity control or torque limiter, the checks of the telegram
// configuration the network initialisation made, the record-request entry
// of the to-drive telegram, and, once it runs, the cyclic data processing of
// channels served in the manager's task class.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

// Channel set-up states.
enum McChannelStep : uint16_t {
  mcCHAN_IDLE = 0,
  mcCHAN_RESTORE_SEND = 4,
  mcCHAN_RESTORE_WAIT = 5,
  mcCHAN_CHECK = 6,
  mcCHAN_RECORD_REQUEST = 7,
  mcCHAN_RECORD_REQUEST_WAIT = 8,
  mcCHAN_RUNNING = 9,
  mcCHAN_FAILED = 255,
};

inline constexpr uint16_t mcPARID_RECORD_REQUEST = 234;  // read record wanted next
inline constexpr uint16_t mcPARID_WRITE_INDEX = 232;     // index of a write entry
inline constexpr uint16_t mcPARID_WRITE_PARID = 207;     // ParID the drive takes from there

// What a channel's step asks of the channel pass.
enum class McChannelNext : uint8_t {
  next,          // go on with the following channel
  end_here,      // end the cycle's work; the same channel comes next cycle
  end_advanced,  // end the cycle's work; the following channel comes next cycle
};

// One step of channel `channel` of module entry `entry`.
McChannelNext channel_setup_step(McModEntry* entry, uint16_t channel, McMod* mod);

}  // namespace mc
