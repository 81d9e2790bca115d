// The command machine of the multi-axis trace objects (the application's
// and, when the web diagnostics keep one, theirs), called once per manager
// cycle from the cycle hook. It passes the trace's network command to the
// command bytes of the traced channels' to-drive frames, hands the object's
// ordinary commands (600..611) to the idle task as idle message 11 and
// never waits for them: the idle task sets the step to 2 and leaves its
// error in the object's working state. It also turns the object's request
// flags into commands: a stop into 601, the status poll into 605.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint8_t ncMTRC_NET_RESET = 1;    // clear the trace bits of the channels
inline constexpr uint8_t ncMTRC_NET_START = 2;    // set their start bit, then ...
inline constexpr uint8_t ncMTRC_NET_TRIGGER = 3;  // ... their trigger bit
inline constexpr uint8_t ncFRAME_TRACE_START = 0x40;  // command byte bits of a to-drive frame
inline constexpr uint8_t ncFRAME_TRACE_TRIGGER = 0x80;
inline constexpr uint32_t ncSTATUS_TRACE_STARTED = 0x40;  // in the from-drive status word

// One cycle of every trace object's machine, inside "MoviqGlVarCritS".
void mutrc_command_execute(NcList* list);
// One cycle of the machine of trace object `object`.
void mutrc_obj_command_execute(NcList* list, NcObjRecord* object);

}  // namespace man
