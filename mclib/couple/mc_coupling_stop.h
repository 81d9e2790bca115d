// The stop of a coupling whose block fails while coupled: one parameter
// list resets the cam automat's four signals (cam and gear couplings,
// FB numbers 23 and 27) and halts the slave with its stop deceleration;
// then the engine waits until the drive has taken the list and the slave
// stands, or another command has taken the slave over.
//
// The engine keeps no state of its own: the step lives in the calling
// block's state byte (200 on entry) and comes in a request on every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

namespace mc {

struct CouplingStopRequest {
  MOVIQAXIS_typ* Axis;     // 0: the coupled slave
  uint16_t ErrorID;        // 4: out, 29230 on a failed list; the caller clears it
  uint8_t Step;            // 6: 200 send, 201 wait for the list, 202 wait for standstill
  uint8_t ParListToken;    // 7: the slave's ParList lock, held from 200 to 201
  uint8_t CommandCounter;  // 8: the slave's command counter at the caller's claim
  uint8_t Busy;            // 9: out; the caller clears it
  uint8_t reserved10[2];
};
static_assert(sizeof(CouplingStopRequest) == 12);
static_assert(offsetof(CouplingStopRequest, ErrorID) == 4);
static_assert(offsetof(CouplingStopRequest, Step) == 6);
static_assert(offsetof(CouplingStopRequest, CommandCounter) == 8);
static_assert(offsetof(CouplingStopRequest, Busy) == 9);

inline constexpr uint8_t mcSTOP_SEND = 200;
inline constexpr uint8_t mcSTOP_WAIT_LIST = 201;
inline constexpr uint8_t mcSTOP_WAIT_STANDSTILL = 202;

inline constexpr uint16_t mcSTOP_BUSY = 0xFFFE;   // call again next cycle
inline constexpr uint16_t mcSTOP_FAILED = 0xFFFF;  // ErrorID holds 29230

// 0 when the slave stands, was taken over, went to Errorstop or the list was
// taken over by a later movement; mcSTOP_BUSY; mcSTOP_FAILED. A null request
// or a step outside 200..202 returns mcSTOP_BUSY and changes nothing.
uint16_t StopCoupling(CouplingStopRequest* request, uint16_t fb_number);

}  // namespace mc
