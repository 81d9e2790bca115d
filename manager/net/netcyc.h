// The network cycle ("NetCyc"): when a POWERLINK interface runs faster than
// the manager's task class, a channel's parameter list goes to the drive at
// the network rate. Each network cycle the channel checks the answers that
// have come in and sends the next entries; several requests may be in
// flight, told apart by the toggle byte (16 slots by its low 4 bits). At
// most 15 requests are ever unanswered, so that a slot is never used again
// while its answer may still come.
//
// The cycle runs in the I/O-scheduler task "MoviqNetCycSIOS" (class 0, see
// netcyc_task.h) or in an MC task-class task (classes 1..3), never together
// with the ordinary command path of the same channel.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_NETCYC_TIMEOUT = 32251;     // no answer within the time-out
inline constexpr uint16_t ncERR_NETCYC_UNEXPECTED = 32252;  // answer with an invalid echo
inline constexpr uint8_t ncNETCYC_MAX_UNANSWERED = ncNETCYC_SLOTS - 1;
inline constexpr uint8_t ncNETCYC_STALE_ECHOES = 2;  // older answers that are ignored
inline constexpr uint8_t ncNET_FLAG_NETCYC = 0x01;    // NcList net_flags: the network cycle is on

// Where the bound scheduler functions are kept in the NcList's function
// table (besides "_siosGetTickUsec", "_TcNo2Name" and "_TcGetHandle", which
// have slots of their own, and "_siosUnsubscribeNotification", the
// notification release).
enum NcSiosWord : uint8_t {
  ncSIOS_TAKE_MUTEX = 0,  // sched_4
  ncSIOS_RELEASE_MUTEX = 1,
  ncSIOS_CHECK_CYCLE_TIME = 2,
  ncSIOS_ACTIVATE = 0,  // sched_20
  ncSIOS_SUBSCRIBE = 1,
  ncSIOS_CONSUMER_ALLOC = 2,
  ncSIOS_CONSUMER_ACT = 3,
  ncSIOS_CYCLIC_PRIORITY = 4,
};

// Binds the I/O scheduler's and the task classes' functions by name, in
// order, stopping at the first that is missing: 0 all bound, 1 not.
uint16_t NcNetCyc_SIOS_GetOzFunct(NcList* list);

// Runs the network cycle of every module whose network cycle runs in
// `task_class` (0 the I/O-scheduler task), while the network cycle is on.
void NcNetCyc_Global_Funct(NcList* list, uint8_t task_class);
// The network cycle of one module: each of its channels in the network cycle.
void NcNetCyc_NcMod_Funct(NcList* list, NcModRecord* module);
void NcNetCyc_NcChannel_Funct(NcModRecord* module, uint8_t channel);
// Sends the channel's next entry: 0, or the entry's error (in the channel's
// error record with the entry's ParID).
uint16_t NcNetCyc_ParRequ(NcModRecord* module, uint8_t channel);
// Takes the answers that have come in: 0 the list is finished (or ended by
// an error), 1 answers are still awaited.
uint16_t NcNetCyc_ParResp(NcModRecord* module, uint8_t channel);
// True when the drive's toggle echo changed since last seen (the new echo is
// traced and remembered).
bool NcNetCyc_TestNewParResp(NcModRecord* module, uint8_t channel);

// Hands a list to a channel's network cycle: the entries from `first` up to
// and including `last` in `format` (entry size by format), the object that
// receives its error. 0 started; 1 the channel is not in the network cycle,
// is busy or the format is not known.
uint16_t NcNetCyc_StartList(NcModRecord* module, uint8_t channel, NcObjRecord* object,
                            uint8_t* first, uint8_t* last, uint16_t format, uint8_t reserved_ok);

}  // namespace man
