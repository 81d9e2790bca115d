// Data blocks moved between the manager and a drive over the module's
// acyclic parameter channel, in the idle task (module command 606): a
// download opens with a write of the block ParID (or, for cam data and
// parameter sequences from an object's descriptor, with the block's first
// frame), goes on with 1070 segments and ends with 1071; an upload opens
// with a read of the block ParID, which answers the total length, and reads
// 1060 segments and the last with 1061. Every segment request carries 252
// bytes; behind the data it is zeros. Answers with bit 15 set (warnings) do
// not stop a transfer.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "nc_cmd_record.h"
#include "drive_ident.h"
#include "nc_dbl_module.h"

namespace man {

inline constexpr uint16_t ncERR_DBL_NAME_OR_DATA = 32140;   // a data-module name and an address
inline constexpr uint16_t ncERR_SEQU_FORMAT = 32141;        // invalid entry format
inline constexpr uint16_t ncERR_SEQU_TEXT_PAR = 32142;      // ID or type invalid (text format)
inline constexpr uint16_t ncERR_SEQU_TOO_LONG = 32143;      // value longer than 6 bytes
inline constexpr uint16_t ncERR_SEQU_TEXT_LENGTH = 32176;   // text too long for its field
inline constexpr uint16_t ncERR_SEQU_RESERVED = 32191;      // reserved for the library
inline constexpr uint16_t ncERR_SEQU_NO_VALUE = 32235;      // value address zero
inline constexpr uint16_t ncERR_DBL_NO_NAME = 32322;        // the data object name is zero
inline constexpr uint16_t ncERR_DBL_PAR_TYPE = 32323;       // the block ParID is no data block
inline constexpr uint16_t ncERR_DBL_INDEX1 = 32324;         // index ParID 1 invalid
inline constexpr uint16_t ncERR_DBL_INDEX2 = 32325;         // index ParID 2 invalid
inline constexpr uint16_t ncERR_DBL_NO_BUFFER = 32326;      // buffer address zero
inline constexpr uint16_t ncERR_DBL_NO_BUFFER_LENGTH = 32327;  // buffer length zero
inline constexpr uint16_t ncERR_DBL_BUFFER_SHORT = 32328;   // buffer shorter than the block
inline constexpr uint16_t ncERR_DBL_DATMOD_WRITE = 32417;   // writing into an NC data module

// ParIDs of the transfers.
inline constexpr uint16_t ncPAR_CAM_DATA = 500;        // cam data block
inline constexpr uint16_t ncPAR_CAM_INDEX = 501;       // its index ParID
inline constexpr uint16_t ncPAR_SEQU_DATA = 544;       // parameter sequence: index and data
inline constexpr uint16_t ncDRV_ERR_WRITE_OPEN = 9;  // block write access already initialised

// NC module types of blocks read from drives.
inline constexpr uint8_t ncMOD_KIND_CAM = 27;
inline constexpr uint8_t ncMOD_KIND_DATA_BLOCK = 33;

// The data-block section of a structure (subjects 162 and 563).
inline constexpr uint32_t ncDBS_DONE = 224;         // u8
inline constexpr uint32_t ncDBS_LENGTH = 228;       // u32 bytes transferred
inline constexpr uint32_t ncDBS_IDENT = 232;        // u32 data module written or read
inline constexpr uint32_t ncDBS_MOD_DATA = 236;     // its data
inline constexpr uint32_t ncDBS_DEVICE = 240;       // char[32] file device
inline constexpr uint32_t ncDBS_NAME = 272;         // char[32] data object or file name
inline constexpr uint32_t ncDBS_KIND = 304;         // u16 0 NC data module, 1 file
inline constexpr uint32_t ncDBS_PAR_ID = 306;       // u16 block ParID
inline constexpr uint32_t ncDBS_INDEX1_PAR = 308;   // u16, 0 none
inline constexpr uint32_t ncDBS_INDEX1 = 310;       // u16
inline constexpr uint32_t ncDBS_INDEX2_PAR = 312;   // u16, 0 none
inline constexpr uint32_t ncDBS_INDEX2 = 314;       // u16
inline constexpr uint32_t ncDBS_BUF_LENGTH = 316;   // u32 (upload into memory)
inline constexpr uint32_t ncDBS_BUF = 320;          // address (upload into memory)
inline constexpr uint32_t ncDBS_FIELD = 32;         // size of the name fields

// The data-block descriptor of an object (cam data, parameter sequences).
inline constexpr uint32_t ncDBD_LENGTH = 0;    // u32 bytes sent (result)
inline constexpr uint32_t ncDBD_DONE = 5;      // u8 (result)
inline constexpr uint32_t ncDBD_ERROR = 6;     // u8 (result)
inline constexpr uint32_t ncDBD_DATA_LENGTH = 12;  // u32
inline constexpr uint32_t ncDBD_DATA = 16;     // data address
inline constexpr uint32_t ncDBD_NAME = 20;     // char[12] data object name
inline constexpr uint32_t ncDBD_NAME_SIZE = 12;
inline constexpr uint32_t ncDBD_INDEX = 32;    // u16 block index
inline constexpr uint32_t ncDBD_OPTIONS = 34;  // u16 bit 0: no index check
inline constexpr uint32_t ncDBD_FORMAT = 36;   // u16 sequence entry format

// The request of a data-block command: the module object's request and
// where its errors go.
struct NcDblJob {
  NcList* list;
  NcModRecord* module;
  NcDataBlockRequest* request;
  NcErrRecord* error;       // the high-priority error record of the module object
  uint8_t channel;          // of the acyclic requests
  NcAcycRequest send;       // the blocking acyclic request
  const NcObjRecord* requester = nullptr;  // names the network-trace entries of a sequence
};

// Kind 1: from the section of the structure (data module or file) or from
// the descriptor (cam data 500, parameter sequence 750). 0, or 1 with the
// error record filled.
uint16_t rzt_cmd_dat_block_download(const NcDblJob& job);
// Kinds 6 and 7: into a data module or file, or into the caller's memory.
uint16_t rzt_cmd_dat_block_upload(const NcDblJob& job);

// Building blocks of the transfers, shared with the drive-parameter tables:
// one request (a warning answer counts as success); a long value opened with
// its ParID and u32 length and sent in 252-byte segments; a block read into
// `out` (at most `capacity` bytes; a longer block is refused with 32328 and
// the drive's read closed). 0, or 1 with the job's error record filled.
uint16_t dbl_request(const NcDblJob& job, uint16_t par_id, uint8_t kind, uint16_t length,
                     uint16_t response_length);
uint16_t dbl_write_block(const NcDblJob& job, uint16_t par_id, const uint8_t* data,
                         uint32_t length);
uint16_t dbl_read_block_length(const NcDblJob& job, uint16_t par_id, uint32_t* length);
uint16_t dbl_read_segments(const NcDblJob& job, uint8_t* out, uint32_t length);

// Idle message 6: runs the records of the high-priority FIFO, each ending
// with its object's high-priority step 2; it stops at a record whose module
// pauses its cyclic data (hprio_paused), which stays queued.
void rzt_hprio_command_execute(NcList* list, NcAcycRequest send = &acyc_requ_wait_resp);
// Idle message 15: an upload (command 606, kinds 6 and 7) of the module
// object; then its high-priority step is 2 in every case.
void rzt_hprio_command_not_in_fifo_execute(NcList* list, uint32_t module, uint32_t object,
                                           uint32_t argument,
                                           NcAcycRequest send = &acyc_requ_wait_resp);

}  // namespace man
