// Data-block transfer: values longer than one message travel in segments.
// A read of a block ParID opens an upload and answers its total length; the
// bytes then come with reads of 1060 (a segment) and 1061 (the last
// segment). A write of a block ParID with the total length opens a download;
// the bytes go with writes of 1070 and 1071 (the last). Segments carry 6
// bytes on the cyclic channel and up to 252 on the acyclic one; 1060/1070
// only while more than one segment remains, else 1061/1071. Any protocol
// error closes the transfer it concerns. One upload and one download may be
// open per axis. Bytes beyond a block's end (the filler of its last
// segment) are 0 in both directions.
#pragma once

#include <cstdint>

#include "drive/runtime/parid_msg.h"

namespace drv {

inline constexpr uint16_t kErrDownloadOpen = 9;         // "Data block write access already initialized"
inline constexpr uint16_t kErrUploadNotOpen = 10;       // "Data block read access not initialized"
inline constexpr uint16_t kErrDownloadNotOpen = 11;     // "Data block write access not initialized"
inline constexpr uint16_t kErrUploadAlreadyLast = 16;   // "The data segment is already the last when reading the data block"
inline constexpr uint16_t kErrDownloadAlreadyLast = 17; // "The data segment is already the last when writing the data block"
inline constexpr uint16_t kErrUploadNotLast = 18;       // "The data segment is not yet the last when reading the data block"
inline constexpr uint16_t kErrDownloadNotLast = 19;     // "The data segment is not yet the last when writing the data block"
inline constexpr uint16_t kErrBlockLength = 68;         // "Data block length invalid"
inline constexpr uint16_t kErrNoMemory = 1009;          // "Error during memory allocation"

// The open-upload mark of a function-block upload.
inline constexpr uint16_t kFctBlkUploadMark = 10256;
// ParIDs from here on are function-block parameters.
inline constexpr uint16_t kFirstFctBlkTypeParId = 3072;

// Offset of a group's first segment in an acyclic download request.
inline constexpr uint16_t kGroupSegmentOffset = 12;

// Called when an upload's cursor reaches its source end: sets the next
// source (cursor and end) of the upload.
struct ParIdBlockTransfer;
using UploadRefillFct = void (*)(ParIdBlockTransfer* blk);

// What a block ParID's handler is called for during a download.
inline constexpr uint8_t kDownloadIdle = 0;
inline constexpr uint8_t kDownloadCheckLength = 1;  // before the download opens: check the length
inline constexpr uint8_t kDownloadComplete = 2;     // the block is in the download buffer

struct ParIdBlockTransfer {
  // Upload.
  uint16_t up_parid;          // ParID of the open upload, 0 = none
  uint8_t unused2[2];
  uint32_t up_remaining;      // bytes still to send
  uint32_t up_unread;         // bytes of the block not yet taken from the source
  const uint8_t* up_cursor;   // next source byte
  const uint8_t* up_end;      // source end; null: the source holds the whole block
  UploadRefillFct up_refill;  // null: none
  uint32_t up_byte_buffer;    // cyclic path: bytes of the word being sent
  uint32_t up_byte_count;     // cyclic path: 3 at the start, so that the first byte fetches a word
  // Download.
  uint16_t dl_parid;          // ParID of the open download, 0 = none
  uint16_t dl_fb_target;      // function-block parameter the download is for
  uint32_t dl_total;          // total length
  uint32_t dl_remaining;      // bytes still to receive
  uint8_t* dl_buffer;         // from vtr_malloc, the length rounded up to 4
  uint8_t* dl_cursor;         // next word to fill
  uint32_t dl_collector;      // cyclic path: bytes of the word being collected
  uint32_t dl_bit_count;      // cyclic path: bits collected
  uint16_t dl_fb_done;        // 1 when a function-block download is complete
  uint8_t dl_stage;           // kDownload*: what the target's handler is called for
  uint8_t unused59;
  ParIdWrRec dl_rec;          // the record of the write that opened the download
  uint16_t capacity;          // answer capacity of the request being served
  uint8_t unused90[2];
};

// Module-wide diagnosis data, readable as a data block through ParID 1000.
extern uint32_t diagnosis_data;

// Prepares an upload of `total` bytes from `source` for the current axis:
// with a refill function the source ends after `chunk` bytes (0: no end).
void init_upload_parid(UploadRefillFct refill, uint32_t total, const void* source,
                       uint32_t chunk = 0);
// Opens a download for a block ParID: 0, or the error answered (9, the
// handler's length error, 1009). `entry` is the target's row, `rec` the
// write's record (its ParID is the target's).
uint16_t init_dat_block_download(const ParIdTabEntry* entry, uint32_t total,
                                 const ParIdWrRec* rec);
// The same for a function-block data-block parameter (the request's ParID).
uint16_t init_download_fctblk(uint32_t total);
// Opens a function-block upload and answers its u32 total length itself.
void init_upload_fctblk(UploadRefillFct refill, uint32_t total, const void* source,
                        uint32_t chunk = 0);

// Handlers of the segment and abort ParIDs.
void msg_rd_block_segm(ParIdWrRec* rec);       // 1060
void msg_rd_block_last_segm(ParIdWrRec* rec);  // 1061
void msg_wr_block_segm(ParIdWrRec* rec);       // 1070, 1071
void msg_wr_cmd_rd_block_abort(ParIdWrRec* rec);  // 1062
void msg_wr_cmd_wr_block_abort(ParIdWrRec* rec);  // 1072
void pmod_wr_diagnosis_data(ParIdWrRec* rec);     // 1000, before a read

// Segment copying for the current axis.
void upload_parid();
void netw_upload_dat_block();
// The acyclic segment from data offset `offset` of the request: 0, or 1002
// when the request does not carry it.
uint16_t netw_download_dat_block(uint16_t offset);

// The download of the current axis, for a block ParID's handler: the stage
// it is called for, and the block (valid at kDownloadComplete).
uint8_t blk_download_stage();
const uint8_t* blk_download_data();
uint32_t blk_download_length();
// Takes the completed block over from the transfer (valid at
// kDownloadComplete): the buffer, now the caller's to free, and the transfer
// no longer frees it when it closes.
uint8_t* blk_download_take();

}  // namespace drv
