// The drive parameters of net phase 70: every enabled drive channel gets,
// over its cyclic parameter slot, first the parameters the NC
// configuration holds for it, then those of the drive-parameter tables
// that the deployment names for the channel's NC objects
// ("VantorParameterModule", a list of NC data modules separated by ',').
// Values of 7 bytes or more go as the ParID with their length, then in
// 6-byte segments. Errors are entered into the object concerned and the
// transfer goes on; only a refused request or a missing answer ends a
// channel. All channels of all modules progress side by side in the idle
// task while the cyclic task carries the requests.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncPAR_BLOCK_WRITE_SEGMENT = 1070;  // "Write data block segment"
inline constexpr uint16_t ncPAR_BLOCK_WRITE_LAST = 1071;     // "Write last data block segment"
inline constexpr uint8_t ncMOD_KIND_VTR_PAR = 16;            // drive-parameter table
inline constexpr uint32_t ncVTR_TABLE_SECTION = 2;           // its XML text
inline constexpr uint32_t ncENCODER_INIT_TIMEOUT_TICKS = 15000;  // 150 s
inline constexpr uint32_t ncGENERAL_ENCODER_INIT = 0x20;     // ParID 178: encoder initialising

inline constexpr uint16_t ncERR_VTR_TABLE = 32144;          // a table caused an error
inline constexpr uint16_t ncERR_VTR_TABLE_MISSING = 32145;  // + the finder's reason 0..5
inline constexpr uint16_t ncERR_VTR_TEXT_CONVERSION = 32156;
inline constexpr uint16_t ncERR_VTR_RESERVED_PAR_ID = 32191;
inline constexpr uint32_t ncVTR_RESERVED_INFO = 3;
inline constexpr uint16_t ncERR_ENCODER_INIT_TIMEOUT = 64011;
inline constexpr uint16_t ncVTR_RESERVED_FIRST = 0x8400;  // the function-block library's ParIDs
inline constexpr uint16_t ncVTR_RESERVED_LAST = 0xF7FF;

// States of a channel's transfer.
enum VtrParTransferState : uint8_t {
  vtrPREPARE = 0,
  vtrSEND = 1,
  vtrANSWER = 2,
  vtrDONE = 5,
  vtrPAR_ERROR = 10,    // a parameter or table was refused
  vtrDRIVE_ERROR = 11,  // the drive answered with an error
  vtrREFUSED = 15,      // the channel refused the request
  vtrNO_ANSWER = 16,    // no valid answer
};

// Clears the three channels' transfer states of the module.
void VtrParInit_clear(NcModRecord* module);
// One step of a channel: 1 call again, 0 the channel is done.
uint16_t VtrParInit_transfer_par_channel(NcModRecord* module, uint8_t channel);
// The next request of the channel: 1 one is ready (or an error is in
// `error`), 0 no more.
uint16_t VtrParInit_get_next_par(NcModRecord* module, NcErrRecord* error, uint8_t channel);
uint16_t VtrParInit_get_next_cfg_par(NcModRecord* module, NcErrRecord* error, uint8_t channel);
uint16_t VtrParInit_get_next_vtr_par(NcModRecord* module, NcErrRecord* error, uint8_t channel);
// Blocking, until every channel is done: one module, and all modules that
// take part.
void VtrParInit_transfer_par_NcMod(NcModRecord* module);
void VtrParInit_transfer_par_AllNcMod(NcList* list);

}  // namespace man
