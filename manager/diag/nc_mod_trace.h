// The ordinary commands of a channel's module object, run by the idle task
// (idle message 3): the channel's parameter trace in the drive, configured
// from the object's trace section and started (600), stopped (601), its
// status polled (605) and its data uploaded into the double buffer of the
// trace upload (602, then 603 once per buffer), and a refused action (604).
// Before every drive request the queued high-priority commands are run, so
// that a long upload does not hold them up.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "nc_dbl_module.h"

namespace man {

enum NcModTraceCmd : uint16_t {
  ncMODCMD_TRACE_START = 600,
  ncMODCMD_TRACE_STOP = 601,
  ncMODCMD_TRACE_UPLOAD = 602,
  ncMODCMD_TRACE_DATA = 603,
  ncMODCMD_TRACE_REFUSED = 604,
  ncMODCMD_TRACE_STATUS = 605,
};

// ParIDs of the drive's trace and the drive requests the trace commands
// send (a warning answer counts as success).
namespace trace_par {
enum : uint16_t {
  kStatus = 129,
  kTriggerParId = 131,
  kTriggerEvent = 132,
  kThreshold = 133,
  kWindow = 134,
  kTestParId = 135,
  kTestType = 136,
  kCommand = 137,
  kTestIndex = 140,
  kRecTime = 141,
  kSampleTime = 142,
  kDelay = 143,
  kTestAddress = 451,
  kTriggerAddress = 458,
  kSegment = 1060,
  kLastSegment = 1061,
  kReadAbort = 1062,
  kData = 1100,
};
inline constexpr uint8_t kWrite = 1;
inline constexpr uint8_t kRead = 0;
inline constexpr uint8_t kRequester = 0;
inline constexpr uint8_t kRetries = 3;
inline constexpr uint16_t kWarningBit = 0x8000;
inline constexpr uint16_t kCmdStop = 261;
}  // namespace trace_par

// Idle message 3 {3, module record, object record, user structure}: runs
// the object's command; every command ends with the command step 2, its
// error (if any) in the object's command error record.
void rzt_command_execute(NcList* list, uint32_t module, uint32_t object, uint32_t argument,
                         NcAcycRequest send = &acyc_requ_wait_resp);

}  // namespace man
