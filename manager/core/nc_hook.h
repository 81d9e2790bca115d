// The manager's cyclic work: the hook of the manager's task class, the MC
// task-class tasks of the other classes and the link task of class 3.
//
// The hook runs once per cycle of the manager's class: it keeps the system
// time and the cycle counter, drives NcManState, and in the operating state
// serves every module (network supervision, the exchange with the drive,
// the channel scheduler of the object commands, the status and error copy
// into the axis structures). It then calls the library's cycle-begin
// function and the drive modules' cyclic functions. Within one cycle the
// manager writes this cycle's commands first, the library then does its
// cycle-begin work, and the simulated drives answer; the answers are read in
// the next cycle.
//
// Everything long (basis initialisation, NetworkInit, texts, logbook) is
// posted to the idle task; per channel at most two ordinary and two
// high-priority commands advance per cycle.
#pragma once

#include <cstdint>

#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"

namespace man {

// The library's cycle-begin function (NcList byte 20) with its argument.
using NcCycleBeginFn = void (*)(uint32_t argument);

// A {function, argument} pair as it lies in the NcList.
struct NcPairSlot {
  void* function;
  uint32_t argument;
};
static_assert(sizeof(NcPairSlot) == 8);

// Counted objects per channel and cycle whose ordinary or high-priority
// command step runs.
inline constexpr uint32_t ncSCHED_STEPS_PER_CYCLE = 2;

// Error numbers of the hook.
inline constexpr uint16_t ncERR_CYC_DATA_TIMEOUT = 32189;  // cyclic frames missed
inline constexpr uint16_t ncERR_CHANNEL_NOT_CONFIGURED = 32178;
inline constexpr uint16_t ncERR_AXIS_VAR_WORD0 = 32240;  // word 0 is not the object record
inline constexpr uint16_t ncERR_BASIS_INIT_FAILED = 64013;

// Limit of the age of the network trace since its last reset (µs).
inline constexpr uint32_t ncTRACE_AGE_LIMIT = 0x7F000000;

// Profiling events of the hook.
inline constexpr uint32_t ncPROF_CYCLE_BEGIN = 0x8001;
inline constexpr uint32_t ncPROF_KPD = 0x8002;
inline constexpr uint32_t ncPROF_SIM = 0x8003;
inline constexpr uint32_t ncPROF_SAFETY = 0x8004;

// The hook as a dynamic cyclic program (argument: the NcList), and as a
// task subscribed to its class: one cycle per event 1.
void nc_appl_task_TK_begin_funct(void* nc_list);
void nc_appl_task_TK_begin(void* nc_list);
// The link task of class 3, both forms.
void nc_link_task_TK_begin_funct(void* nc_list);
void nc_link_task_TK_begin(void* nc_list);
// The MC task-class task of a class other than the manager's (argument: its
// record in the NcList), both forms.
void mc_cyc_us_task_TK_begin_funct(void* mc_task_rec);
void mc_cyc_us_task_TK_begin(void* mc_task_rec);

// Per cycle of an operating module: the frame watch, its channels, the
// channel check of objects that wait for it.
void TK_begin(NcList* list, NcModRecord* module);
// One channel: status copy, commands, status bits into the axis structures,
// automatic commands, PLCopen state, module-object commands.
void TK_begin_channel(NcList* list, NcModRecord* module, uint8_t channel);
// The automatic network initialisation of a module at network phase 0 or 1.
void TK_begin_net_init(NcList* list, NcModRecord* module);

// The PLCopen state of an axis structure into its byte 1224: the library's
// registered state word when there is one, else the manager's own
// derivation.
void set_PLCopen_AxState(MOVIQAXIS_typ* axis, void* data);

// Enters the record into `object`, or without an object into every axis and
// virtual axis of the module, and into the network trace.
void write_err_rec_into_NcObjects_and_NetTrace(NcModRecord* module, const NcErrRecord* record,
                                               NcObjRecord* object);

// Clears the initialised bytes of the object's user structure and the low 7
// parameter-group bits.
void DeleteInitStatusAxObj(NcObjRecord* object);
// The same for the module's axes and virtual axes; also clears bytes 94 and
// 442 of the virtual axes.
void NetworkInit_ResetUserStatusNcMod(NcModRecord* module);
// Does nothing and returns its argument.
uint32_t DeleteInitStatusModObj(uint32_t argument);

}  // namespace man
