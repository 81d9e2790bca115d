// The per-cycle work on the cyclic drive data of every drive channel: the
// from-drive telegram matched to the read record it carries and copied into
// the channel's read image and the blocks' variables, the record wanted
// next named, every write slot written into the to-drive telegram, and the
// monitor data turned into the axis's modulo position and actual velocity.
//
// The from-drive telegram answers a to-drive telegram of some cycles before:
// its counter is the drive's echo of that telegram's counter. A ring of the
// last 16 requests {counter sent, record asked for} tells which record an
// echoed counter carries; an echo that is not in the ring is not used.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

// The task-class entry that the manager's MC task-class tasks call every
// cycle with their class: serves the channels whose cyclic data that class
// serves. The second word is the McList.
void TcFunctCyclicPlkData(uint32_t task_class, uint32_t mc_list);

// The telegram work of one channel of a module entry; runs every divisor-th
// call.
void ProcessCyclicPlkData(uint16_t channel, McModEntry* entry);
// The monitor data of one channel into its axis and virtual axis objects.
void ProcessMonitorData(uint16_t channel, McModEntry* entry, NcObjRecord* header);

}  // namespace mc
