// The cyclic parameter channel: every drive channel has one parameter slot
// in its cyclic frames. One ParID request of at most 6 data bytes goes to
// the drive in the to-drive frame (ParID, data, command, then the toggle),
// and the drive answers in the from-drive frame, the toggle echo written
// last; an answer is seen at the earliest in the next manager cycle. The
// same functions serve simulated and drive-over-I/O nodes (whose frames the
// drive module serves in the manager's cycle) and POWERLINK drives (whose
// frames the cyclic images carry).
//
// The slot is the channel's NcCycParRequest (requested ParID and data,
// outstanding flag, answer ParID and data, cycles elapsed) and the head of
// the channel's frames block (requester, command base, deferred-trace flag,
// request cycle). Below network phase 90 the idle task owns the slot, from
// phase 90 the cyclic task.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_CYC_TIMEOUT_READ = 32010;   // drive not responding to a read
inline constexpr uint16_t ncERR_CYC_TIMEOUT_WRITE = 32011;  // drive not responding to a write
inline constexpr uint16_t ncERR_CYC_READ_BUSY = 32206;      // read while an answer is awaited
inline constexpr uint16_t ncERR_CYC_WRITE_BUSY = 32207;     // write while an answer is awaited
inline constexpr uint16_t ncCYC_ERROR_ANSWER = 0xFFFF;      // answer ParID of an error answer

inline constexpr uint8_t ncACCESS_READ = 0;
inline constexpr uint8_t ncACCESS_WRITE = 1;

// Sends the ParID and data placed in the channel's request (kind 0 read, 1
// write; `requester` is traced with it): 0 sent, 1 refused because a request
// is still outstanding, `error` then {requested ParID, 32206 read or 32207
// write, 0} and the outstanding request stays valid.
uint16_t cyc_par_requ(NcModRecord* module, NcErrRecord* error, uint8_t kind, uint8_t requester,
                      uint8_t channel);

// Checks for the answer once per cycle: 1 while it has not arrived and no
// more than the module's cyclic time-out (in cycles) has passed; else 0 and
// the request is no longer outstanding. The answer ParID tells the result:
// the requested ParID (answer data in the request), 0xFFFF an error answer
// (`error` {requested ParID, drive error, drive information}), 0 a time-out
// (`error` {requested ParID, 32010 read or 32011 write, time-out in µs}).
uint16_t cyc_par_resp(NcModRecord* module, NcErrRecord* error, uint8_t channel);

// A drive that answers outside the manager's cycle: a test's drive double
// that serves the channel's frames the moment a request went out
// (`answer_check` 0) and before each answer check (1). Null removes it; the
// manager itself never sets one.
struct NcCycNodeServer {
  void (*serve)(void* context, NcModRecord* module, uint8_t channel, uint8_t answer_check);
  void* context;
};
void cyc_par_set_node_server(const NcCycNodeServer* server);

}  // namespace man
