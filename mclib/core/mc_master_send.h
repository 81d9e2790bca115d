// Master position send and receive channels: the engine that sets up a
// drive to send a value (usually a master axis's set position) to other
// drives every cycle and the slave's drive to receive it, and the look-up
// of a value already being sent.
//
// On POWERLINK (every network type but 0) the sending drive is configured by
// NC action 568/352 on the master axis with the axis object's coupling
// request as its data; the manager fills done or error. The drive channel's
// three send channels are kept in its McMod. On CAN (network type 0) the
// send channels belong to the network and the drive is configured by a
// one-entry parameter list (ParID 484, 485 or 494 = the value sent); a CAN
// slave needs no receive configuration.
//
// The receive side on the slave's drive is configured by NC action 568/353
// on the slave axis; ReceiveNetworkDataInit configures a receive channel for
// the data of another station by a parameter list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"
#include "moviq/nc_list.h"

namespace mc {

inline constexpr uint16_t mcERR_SEND_CONFIG = 29226;   // the manager refused the configuration
inline constexpr uint16_t mcERR_SEND_FULL = 29227;     // no drive-to-drive data, or all channels used
inline constexpr uint16_t mcERR_RECEIVE_FULL = 29228;  // all five receive channels configured
inline constexpr uint16_t mcERR_SEND_TAKEN = 29262;    // a named send channel sends another value
inline constexpr uint16_t mcERR_RECEIVE_TAKEN = 29263;  // a named channel carries another value
inline constexpr uint16_t mcSUBJECT_NW_COUPLING = 568;
inline constexpr uint16_t mcACTION_NW_SEND = 352;
inline constexpr uint16_t mcACTION_NW_RECEIVE = 353;

// The record actions 568/352 and 568/353 read (16 bytes): the axis
// structure's command-data pointer points at it during the action.
struct NwCouplingRequest {
  uint8_t done;           // 0: set by the manager
  uint8_t error;          // 1: set by the manager
  uint8_t reserved2[2];   // 2: (the manager's answer word)
  MOVIQAXIS_typ* master;  // 4: master axis (353)
  uint16_t par_id;        // 8: ParID to send (352)
  uint8_t send_channel;   // 10: 1..3
  uint8_t receive_channel;  // 11: 1..5 (353)
  uint8_t extra;          // 12: interpolation mode, 255 none (353)
  uint8_t reserved13[3];
};
static_assert(sizeof(NwCouplingRequest) == 16);
static_assert(offsetof(NwCouplingRequest, master) == 4);
static_assert(offsetof(NwCouplingRequest, par_id) == 8);
static_assert(offsetof(NwCouplingRequest, send_channel) == 10);
static_assert(offsetof(NwCouplingRequest, receive_channel) == 11);
static_assert(offsetof(NwCouplingRequest, extra) == 12);

// The axis object's coupling request sits in the last 16 bytes of its
// data-block request area (McObj 4928..4943), in the unused bytes behind the
// download request and its semaphore (44 bytes from 4792) and the shift
// records' flags (4836..4839).
inline constexpr uint32_t mcOBJ_NW_COUPLING = 4928;
static_assert(offsetof(McObj, reserved4840) + sizeof(McObj::reserved4840) ==
              mcOBJ_NW_COUPLING + sizeof(NwCouplingRequest));
static_assert(mcOBJ_NW_COUPLING >= offsetof(McObj, reserved4840));
NwCouplingRequest* nw_coupling_request(McObj* obj);

// The drive-to-drive send data of the axis's drive channel as the manager
// publishes them in the channel's cyclic record; null when unknown.
const NcModCycCfg* drv_send_cfg(const McObj* obj);

// A send channel of a CAN network (8 bytes; three per McNetIfEle).
struct CanSendChannel {
  uint16_t par_id;        // 0: the value sent, 0 free
  uint8_t active;         // 2
  uint8_t reserved3;
  MOVIQAXIS_typ* master;  // 4
};
static_assert(sizeof(CanSendChannel) == 8);
static_assert(sizeof(McNetIfEle::send_channels) == 3 * sizeof(CanSendChannel));
// The CAN network's send channels of an axis, null when it has none.
CanSendChannel* can_send_channels(const MOVIQAXIS_typ* axis);
// The drive's ParIDs of the send data of master 1, 2 and 3.
inline constexpr uint16_t kCanSendParIDs[3] = {484, 485, 494};

// Steps of the engine.
inline constexpr uint8_t mcMSI_STEP_SEND = 2;
inline constexpr uint8_t mcMSI_STEP_RECEIVE = 3;
inline constexpr uint8_t mcMSI_STEP_WAIT_SEND = 4;
inline constexpr uint8_t mcMSI_STEP_WAIT_RECEIVE = 5;

// Results of the engine.
inline constexpr uint16_t mcMSI_DONE = 0;
inline constexpr uint16_t mcMSI_RESTART = 1;
inline constexpr uint16_t mcMSI_SAME_CHANNEL = 2;
inline constexpr uint16_t mcMSI_ABORTED = 3;
inline constexpr uint16_t mcMSI_RELEASED = 4;
inline constexpr uint16_t mcMSI_BUSY = 0xFFFE;
inline constexpr uint16_t mcMSI_FAILED = 0xFFFF;

// The work record of the engine: the caller fills it from its instance
// before each call and takes the outputs back.
struct MasterSendRequest {
  uint8_t send_channel;     // 0 any; 1..3 named (FB numbers 111 and 112)
  uint8_t receive_channel;  // 0 any; 1..5 named (FB numbers 13 and 112)
  MOVIQAXIS_typ* master;
  MOVIQAXIS_typ* slave;
  uint16_t par_id;          // 0: the master's role 0
  uint16_t error_id;        // out
  uint16_t receive_par_id;  // out
  uint8_t send_index;       // out, 0..2
  uint8_t receive_index;    // out, 0..4
  uint8_t step;
  uint8_t cmd_counter;
  uint8_t master_list_token;
  uint8_t slave_list_token;
  uint8_t send_token;
  uint8_t receive_token;
  uint8_t extra;
  uint8_t command;          // the block's Execute
  uint8_t enable;           // the block's Enable
  uint8_t busy;             // out
  uint8_t aborted;          // out
  uint8_t latched_command;
  uint8_t error;            // out
  uint8_t movement_list;
  uint8_t aborted2;         // out
  uint8_t send_only;
  uint8_t receive_only;
};

uint16_t MasterSendInit(MasterSendRequest* r, uint16_t fb_number);

// Channel number 1..3 of an active send channel of the axis's drive channel
// that sends this ParID, 0 if none.
uint8_t FindMasterSendChannel(const MOVIQAXIS_typ* axis, uint16_t par_id);

// The work record of ReceiveNetworkDataInit: data of another station (not
// a master axis) received on a receive channel of the axis's drive channel.
struct ReceiveNetworkRequest {
  uint16_t bit_offset;      // of the data in the frame
  uint16_t data_type;
  uint8_t station;          // the sender's station number
  uint8_t receive_channel;  // 0 any; 1..5 named
  MOVIQAXIS_typ* axis;
  uint16_t error_id;        // out
  uint8_t receive_index;    // out, 0..4
  uint8_t step;             // 3 configure, 5 wait
  uint8_t list_token;
  uint8_t receive_token;
  uint8_t mode;             // interpolation mode
  uint8_t busy;             // out
};

// 0 done, 0xFFFE busy, 0xFFFF error (ErrorID; every lock released).
uint16_t ReceiveNetworkDataInit(ReceiveNetworkRequest* r, uint16_t fb_number);

inline constexpr uint16_t mcFB_INIT_MASTER_TRANSFER = 13;
inline constexpr uint16_t mcFB_INIT_SEND_PARID = 111;
inline constexpr uint16_t mcFB_INIT_RECEIVE_PARID = 112;
inline constexpr uint16_t mcFB_INIT_RECEIVE_NETWORK_DATA = 115;

}  // namespace mc
