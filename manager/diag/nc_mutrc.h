// The multi-axis trace's ordinary commands, run by the idle task (idle
// message 11): the channel traces of the trace object's data points and
// trigger are collected, each channel's module object is taken for the
// trace, every drive is configured and started (600), the drives are
// stopped (601) and their status is polled (605). A refused action (604)
// enters its argument as the command's error.
//
// The data-point and trigger pointers come from the application: each is
// looked up among the manager's object records before it is used.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "nc_dbl_module.h"

namespace man {

enum NcMultiAxTraceCmd : uint16_t {
  ncMTRCCMD_START = 600,
  ncMTRCCMD_STOP = 601,
  ncMTRCCMD_REFUSED = 604,
  ncMTRCCMD_STATUS = 605,
  ncMTRCCMD_UPLOAD = 609,
  ncMTRCCMD_CONFIG_LOAD = 610,
  ncMTRCCMD_CONFIG_SAVE = 611,
};

// Errors of the multi-axis trace.
inline constexpr uint16_t ncERR_MTRC_NO_DATA = 32259;
inline constexpr uint16_t ncERR_MTRC_NO_POINT = 32260;
inline constexpr uint16_t ncERR_MTRC_TRIGGER = 32261;
inline constexpr uint16_t ncERR_MTRC_POINT = 32262;
// For a data point the allocation errors are one higher.
inline constexpr uint16_t ncERR_MTRC_NOT_ENABLED = 32263;
inline constexpr uint16_t ncERR_MTRC_ACTIVE = 32265;
inline constexpr uint16_t ncERR_MTRC_BUSY = 32267;
inline constexpr uint16_t ncERR_MTRC_TOO_MANY = 32269;

// Layout of the configuration in the trace object.
inline constexpr uint32_t ncMTRC_REC_TIME_AT = 96;
inline constexpr uint32_t ncMTRC_SAMPLE_TIME_AT = 100;
inline constexpr uint32_t ncMTRC_DELAY_AT = 104;
inline constexpr uint32_t ncMTRC_NET_DELAY_AT = 108;
inline constexpr uint32_t ncMTRC_TRIGGER_OBJ_AT = 112;
inline constexpr uint32_t ncMTRC_TRIGGER_PAR_AT = 116;
inline constexpr uint32_t ncMTRC_TRIGGER_EVENT_AT = 118;
inline constexpr uint32_t ncMTRC_WINDOW_AT = 124;
inline constexpr uint32_t ncMTRC_POINTS_AT = 128;  // 100 x {u32 object, u16 ParID, u16}
inline constexpr uint32_t ncMTRC_POINTS = 100;
inline constexpr uint32_t ncMTRC_POINTS_PER_CHANNEL = 10;

// Module-object trace flag: the channel is taken by a multi-axis trace.
inline constexpr uint8_t ncMTF_MULTI_AXIS = 0x08;
// Status polls of a started trace: every this many manager cycles.
inline constexpr uint16_t ncMTRC_POLL_CYCLES = 10;

// Idle message 11 {11, trace object record, its user structure}: runs the
// object's command and ends it with step 2, its error (if any) in the
// object's working state.
void rzt_mutrc_command_execute(NcList* list, uint32_t object, uint32_t structure,
                               NcAcycRequest send = &acyc_requ_wait_resp);

}  // namespace man
