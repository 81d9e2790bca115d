// Master channels and network receive interpolation of an axis (network
// coupling).
//
// Each axis has five receive channels. A channel takes one of the three
// master send positions that another node publishes in its from-drive frame,
// or a receive data point anywhere in a frame (the other node's frame or the
// interface's broadcast area), optionally with a time stamp, and turns the
// received values into a position (ParIDs 542, 543, 548, 902, 903) that
// every position input can use; the channel's state (714, 715, 716, 948,
// 949) is that position's error flag. Values that arrive less often than
// every drive cycle (a data point with its own cycle time) are interpolated
// linearly, parabolically or in third order; a received value whose fraction
// is not a finite number is not taken. The three send slots of the
// axis (DrvCom::send, ParIDs 484, 485, 494) publish positions of its own.
#pragma once

#include <cstdint>
#include <span>

#include "drive/runtime/parid_tab.h"

namespace drv {

struct KpdNodeCom;

inline constexpr unsigned kMasterChannels = 5;

// Channel states (ParIDs 714...): receiving, not configured, timed out.
inline constexpr uint32_t kMaStateReceiving = 0;
inline constexpr uint32_t kMaStateNotConfigured = 3;
inline constexpr uint32_t kMaStateTimeOut = 5;

// Source slots: the sender's master send position 1..3, or a data point.
inline constexpr uint16_t kMaSlotDataPoint = 255;

// Interpolation modes (ParIDs 602...).
inline constexpr uint32_t kIplNone = 0;
inline constexpr uint32_t kIplLinear = 1;
inline constexpr uint32_t kIplParabolic = 2;
inline constexpr uint32_t kIplThirdOrder = 4;

// Data-point data types (ParID 923): integers without fraction, a position
// pair, a position pair with a sequence stamp, with a time stamp.
inline constexpr uint16_t kDpTypeI4 = 4;
inline constexpr uint16_t kDpTypeU1 = 5;
inline constexpr uint16_t kDpTypeU2 = 6;
inline constexpr uint16_t kDpTypeU4 = 7;
inline constexpr uint16_t kDpTypePos = 64;
inline constexpr uint16_t kDpTypePosSeq = 65;
inline constexpr uint16_t kDpTypePosTime = 66;

// Highest bit offset of a data point in another node's frame.
inline constexpr uint16_t kDpBitOffsetMax = 12000;

// Bit of ParID 178 that reports a network failure.
inline constexpr uint32_t kGeneralBitsNetworkFailure = 0x10;

struct MasterChannel;
// Called on each new value of a channel with a time-stamp source.
using NetRecvIplFct = void (*)(MasterChannel* ch);

// One receive channel. The sources are byte addresses in a frame (a data
// point may lie at any byte offset), read little endian.
struct MasterChannel {
  uint8_t active;        // the communication cycle processes the channel
  uint8_t unused1;
  uint16_t source_slot;  // 0..2 the sender's send position, kMaSlotDataPoint
  uint16_t sender_node;  // as configured; 0 = the interface's broadcast area
  uint16_t data_type;    // 0 for send positions, else ParID 923's at configuration
  uint32_t mask;         // of the received integer
  int32_t recv_int;      // the last new value
  float recv_frac;
  int32_t pos_int;       // the output, ParIDs 542... (a position pair)
  float pos_frac;
  float speed;  // units per cycle
  float acc;    // units per cycle²
  uint32_t lost_count;  // cycles without a new value
  uint32_t state;       // kMaState*, ParIDs 714...
  uint32_t ipl_mode;    // kIpl*, ParIDs 602...
  uint32_t lost_limit;  // cycles
  float k;              // drive cycle time / the values' cycle time
  float c3;             // (3 - k) / 2
  NetRecvIplFct ipl_fct;
  const uint8_t* src_int;    // i32
  const uint8_t* src_frac;   // f32; null for the integer data types (fraction 0)
  const uint8_t* src_stamp;  // u16; null without a time stamp
  uint16_t last_stamp;
  uint8_t unused78[2];
};
static_assert(offsetof(MasterChannel, pos_frac) == offsetof(MasterChannel, pos_int) + 4);
static_assert(sizeof(MasterChannel) == 80);

// What the axis keeps of its network coupling.
struct MasterChannels {
  MasterChannel ch[kMasterChannels];
  uint16_t dp_bit_offset;      // ParID 922
  uint16_t dp_data_type;       // ParID 923
  uint32_t dp_cycle_time;      // ParID 1183, µs
  uint32_t cycle_time_factor;  // ParID 626 (kept; the simulated binding does not use it)
  uint32_t live_sign_time;     // ParID 189
  uint8_t live_sign_active;    // network monitoring on
  uint8_t unused417;
  uint16_t station;            // ParID 591: the last channel configuration's sender
  uint16_t master_parid;       // ParID 592: and its master ParID
  uint8_t unused422[2];
};
static_assert(sizeof(MasterChannels) == 424);

// Start values of the master channels of the axis.
void init_target_first();

// One cycle of an active receive channel (the communication cycle's start).
void get_cyclic_data(MasterChannel* ch);
// Binds a channel, whose source slot is set, to node `node`'s frame (0: the
// interface's broadcast area) and starts it: 0, or 1 after the error answer
// (70 with info 922 for a data point outside the frame, 1002 / 1013 for a
// node without an axis). The channel is changed only on success.
uint16_t netw_config_ma_station(uint16_t node, MasterChannel* ch);

// Interpolation mode `mode` for channel `ch`: 0, or 1 after 1002.
uint16_t set_ipl_mode(uint32_t mode, MasterChannel* ch);
// Binds send slot `slot` (0..2) to position ParID `parid` (0: off): 0, or 1
// after the error answer.
uint16_t set_cyclic_send(uint16_t parid, unsigned slot);
// The interpolation functions, called on each new value.
void interpolate_net_recv0(MasterChannel* ch);
void interpolate_net_recv1(MasterChannel* ch);
void interpolate_net_recv2(MasterChannel* ch);
void interpolate_net_recv4(MasterChannel* ch);

// The network error response: controller error bit 256 and the virtual
// axis' movement aborted.
void network_error_response();

// The state word of the channel whose position `parid` is (542...), as the
// error flag of that position source; null for any other ParID.
const int32_t* master_channel_error_flag(uint16_t parid);

// The ParID rows of the master channels.
std::span<const ParIdBinding> master_channel_bindings();

}  // namespace drv
