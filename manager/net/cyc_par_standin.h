// Stand-in until the issue "Node frames and parameter channels: the manager
// talks to simulated drives" replaces it: the cyclic parameter channel of a
// module's channel, through which the object commands send one ParID request
// at a time and read its answer, and the cyclic data the drive sends every
// cycle (its status word and monitor values), which the cycle hook reads.
//
// The request and its answer lie in the channel's NcCycParRequest. There are
// no node frames yet: a drive can be plugged in (a test's scripted drive);
// without one the channel behaves as towards a drive that never answers, so
// every request ends with the time-out error.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_CYC_TIMEOUT_READ = 32010;   // drive not responding to a read
inline constexpr uint16_t ncERR_CYC_TIMEOUT_WRITE = 32011;  // drive not responding to a write
inline constexpr uint16_t ncERR_CYC_READ_BUSY = 32206;      // read request while awaiting an answer
inline constexpr uint16_t ncERR_CYC_WRITE_BUSY = 32207;     // write request while awaiting an answer
inline constexpr uint16_t ncCYC_ERROR_ANSWER = 0xFFFF;      // answer ParID of an error answer

inline constexpr uint8_t ncACCESS_READ = 0;
inline constexpr uint8_t ncACCESS_WRITE = 1;

// The drive side of the channel. `request` takes the request that went out;
// `answer` is asked once per call of cyc_par_resp and answers 1 when it has
// filled the answer ParID and data (0xFFFF with error number and information
// for an error answer), 0 while the drive has not answered.
struct NcCycParDrive {
  void (*request)(void* context, NcModRecord* module, uint8_t channel,
                  const NcCycParRequest* request);
  uint8_t (*answer)(void* context, NcModRecord* module, uint8_t channel,
                    NcCycParRequest* request);
  void* context;
};

// Plugs `drive` in for every channel; null unplugs it.
void cyc_par_set_drive(const NcCycParDrive* drive);

// Sends the ParID and data placed in the channel's request: 0 when the
// request is on its way (outstanding), 1 when an answer is still awaited,
// `error` then holding the request's ParID and 32206 (read) or 32207 (write).
uint16_t cyc_par_requ(NcModRecord* module, NcErrRecord* error, uint8_t access, uint8_t obj_type,
                      uint8_t channel);

// 1 while the answer has not arrived and the module's answer time-out (in
// manager cycles) has not run out; else 0 with the request no longer
// outstanding: an error answer leaves {request ParID, error number,
// information} in `error`, a time-out {request ParID, 32010 read or 32011
// write, the time-out in µs}; the answer's data stay in the request.
uint16_t cyc_par_resp(NcModRecord* module, NcErrRecord* error, uint8_t channel);

// The module's answer time-out in manager cycles (at least 1).
uint32_t cyc_par_timeout_cycles(const NcModRecord* module);

// The cyclic data of one channel from the drive (20 bytes, as in the
// from-drive frame): the status word, then the monitor bytes of the axis and
// those of the virtual axis.
struct NcCycFrDrvData {
  uint32_t status;            // 0
  uint8_t monitor_axis[8];    // 4..11
  uint8_t monitor_vaxis[8];   // 12..19
};
static_assert(sizeof(NcCycFrDrvData) == 20);

// Where the cyclic data come from until the node frames carry them: a test
// plugs a source in. `frames` answers the module's counter of received
// cyclic frames; `read` fills the channel's data and answers 1, or 0 when
// there are none.
struct NcCycDataSource {
  uint32_t (*frames)(void* context, const NcModRecord* module);
  uint8_t (*read)(void* context, const NcModRecord* module, uint8_t channel,
                  NcCycFrDrvData* data);
  void* context;
};

// Plugs `source` in for every module; null unplugs it.
void cyc_data_set_source(const NcCycDataSource* source);
// The module's counter of received cyclic frames (0 without a source).
uint32_t cyc_frames_received(const NcModRecord* module);
// The channel's latest cyclic data: 1 filled, 0 none.
uint8_t cyc_from_drive_data(const NcModRecord* module, uint8_t channel, NcCycFrDrvData* data);

}  // namespace man
