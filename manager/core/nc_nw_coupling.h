// The network-coupling commands of an axis or virtual axis: 415 sets what
// a drive sends on a master channel (action 352) or which other axis's
// send data a drive takes as master position (action 353, through the
// broadcast frame when the two sit on different interfaces), 416 reserves
// a data point in the broadcast frame of the object's interface
// (action 354).
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_NWC_SEND_CHANNEL = 32270;  // master channel not 1..3
inline constexpr uint16_t ncERR_NWC_RECV_SLOT = 32271;     // receive slot not 1..5
inline constexpr uint16_t ncERR_NWC_NOT_SENT = 32272;      // no send slot for that master channel
inline constexpr uint16_t ncERR_NWC_SENDER = 32273;        // the sender's handle is no axis
inline constexpr uint16_t ncERR_NWC_SEND_PARID = 32278;    // send ParID 0
inline constexpr uint16_t ncERR_NWC_NO_DATA = 32279;       // no data record
inline constexpr uint16_t ncERR_BRC_DP_CLASS = 32283;      // 354 outside the manager's class
inline constexpr uint16_t ncERR_BRC_DP_KPD_CLASS = 32290;  // 354 outside the drive-over-I/O class

// The coupling record of actions 352 and 353 (bytes).
inline constexpr uint32_t ncNWC_DONE = 0;        // u8
inline constexpr uint32_t ncNWC_ERROR = 1;       // u8
inline constexpr uint32_t ncNWC_ANSWER = 2;      // u16: the position ParID of a receive slot
inline constexpr uint32_t ncNWC_SENDER = 4;      // u32: address of the sender's handle word
inline constexpr uint32_t ncNWC_SEND_PARID = 8;  // u16: what a drive sends (352)
inline constexpr uint32_t ncNWC_MASTER = 10;     // u8: master channel 1..3 of the sender
inline constexpr uint32_t ncNWC_SLOT = 11;       // u8: receive slot 1..5 (353)
inline constexpr uint32_t ncNWC_IPL_MODE = 12;   // u8: interpolation mode, 255 unchanged
inline constexpr uint8_t ncNWC_IPL_UNCHANGED = 255;

// The broadcast data-point record of action 354 (bytes).
inline constexpr uint32_t ncBRC_DONE = 0;        // u8
inline constexpr uint32_t ncBRC_ERROR = 1;       // u8
inline constexpr uint32_t ncBRC_NODE = 3;        // u8
inline constexpr uint32_t ncBRC_OFFSET = 4;      // u32: byte offset in the frame
inline constexpr uint32_t ncBRC_BIT_OFFSET = 8;  // u16
inline constexpr uint32_t ncBRC_BITS = 10;       // u16: 64
inline constexpr uint32_t ncBRC_CLASS = 12;      // u8
inline constexpr uint32_t ncBRC_IF_CODE = 14;    // u16: data type of the interface's slots
inline constexpr uint32_t ncBRC_IF_FRAME = 16;   // u32: address of the interface's frame
inline constexpr uint32_t ncBRC_IF_CYCLE = 20;   // u32: broadcast cycle, µs

// The coupling request of a command (32 bytes, NcModRecord::nwc_request
// per object), cleared when the command starts.
struct NcNwcRequest {
  uint8_t* data;           // 0: the coupling or data-point record
  uint16_t send_par_id;    // 4: 484, 485, 494
  uint16_t sender;         // 6: channel × 256 + node
  uint8_t non_standard;    // 8: the receiver reads a bit offset
  uint8_t multi_cycle;     // 9
  uint16_t source_node;    // 10: node of the configure entry
  uint16_t bit_offset;     // 12
  uint16_t data_type;      // 14
  uint32_t receive_cycle;  // 16: µs
  uint16_t config_par_id;  // 20: 593, 594, 595, 904, 905
  uint16_t ipl_par_id;     // 22: 602, 603, 604, 906, 907
  uint16_t pos_par_id;     // 24: 542, 543, 548, 902, 903
  uint8_t reserved26[2];
  uint8_t* brc_record;  // 28: data-point record (354)
};
static_assert(sizeof(NcNwcRequest) == 32);
static_assert(offsetof(NcNwcRequest, send_par_id) == 4);
static_assert(offsetof(NcNwcRequest, sender) == 6);
static_assert(offsetof(NcNwcRequest, source_node) == 10);
static_assert(offsetof(NcNwcRequest, receive_cycle) == 16);
static_assert(offsetof(NcNwcRequest, pos_par_id) == 24);
static_assert(offsetof(NcNwcRequest, brc_record) == 28);

// Commands 415 (argument 352 or 353) and 416: 1 continue, 0 ended.
uint8_t cmd_vtr_par_nw_coupl(NcModRecord* module, NcObjRecord* object);
uint8_t cmd_vtr_par_brc_dp(NcModRecord* module, NcObjRecord* object);

}  // namespace man
