// MC_ZK_InitReceiveNetworkEnc (FB number 141): feeds the virtual encoder of
// the axis's drive from datapoints that another station sends on the
// controller's POWERLINK interface. The block looks the datapoints up in the
// POWERLINK stack (plAction 21: station, bit offset, data type), gives each
// a receive channel of the drive (one that already receives the same data,
// or a free one, configured by one parameter list) and then sends the
// virtual encoder its scaling, its cycle time and filters, the channels'
// cyclic-position ParIDs as its inputs and last its mode. PositionParID is
// then the encoder's filtered position, 1379.
//
// Modes: 1 and 4 take Position1 and optionally Position2; 2 Position1; 3
// Position1, Position3 and Input3. Time and Status are optional in every
// mode. The drive needs the network hardware (axis byte 78 above 0 as a
// signed byte) and a real axis on POWERLINK (network type 1); the interface
// must carry its cyclic data in the task class of the drive module's
// POWERLINK data (plAction 7 against NC action 403/0xFFFE).
//
// States: 2 waits for the axis start-up and checks the inputs (the block's
// start), 1 looks the datapoints up, 3 takes the receive channels and sends
// their list, 4 waits for it, 5 sends the encoder's list, 6 waits for it,
// 7 done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

// The inputs at bytes 4..75 of the instance, as the block latches them at
// bytes 88..159.
struct McNetEncInputs {
  uint8_t Mode;               // 4: 1..4
  uint8_t reserved5[3];
  const char* Interface;      // 8: the interface's configured name ("IF3")
  const char* Position1;      // 12: required
  const char* Position2;      // 16: modes 1 and 4 only
  const char* Position3;      // 20: mode 3 only, required there
  const char* Input3;         // 24: mode 3 only, required there
  const char* Time;           // 28: optional
  const char* Status;         // 32: optional
  uint32_t IncrementsPerRev;  // 36: ParID 1330
  uint32_t RangeHigh;         // 40: ParID 1309
  uint32_t RangeLow;          // 44: ParID 1308
  uint32_t Units;             // 48: ParID 1323
  uint32_t EncoderRevs;       // 52: ParID 1324
  uint8_t CountDirection;     // 56: ParID 1325
  uint8_t reserved57[3];
  float MaxCycleTime;         // 60: s; ParID 1311 in µs
  uint8_t Option1;            // 64: 1 adds 0x800 to the mode word
  uint8_t Option2;            // 65: 1 adds 0x100 to the mode word
  uint8_t reserved66[2];
  float FilterTime;           // 68: ParID 1315
  float ExtrapolationTime;    // 72: ParID 1316
};
static_assert(sizeof(McNetEncInputs) == 72);

// A datapoint as the block found it (12 bytes).
struct McNetEncDatapoint {
  const char* name;      // 0: null when the input names none
  uint16_t data_type;    // 4: as the receive channel takes it
  uint16_t bit_offset;   // 6
  uint8_t channel;       // 8: receive channel index 0..4, 255 none
  uint8_t reserved9[3];
};
static_assert(sizeof(McNetEncDatapoint) == 12);

// The instance as the application declares it (248 bytes).
struct MC_ZK_InitReceiveNetworkEnc_typ {
  MOVIQAXIS_typ* Axis;        // 0
  uint8_t Mode;               // 4
  uint8_t reserved5[3];
  const char* Interface;      // 8
  const char* Position1;      // 12
  const char* Position2;      // 16
  const char* Position3;      // 20
  const char* Input3;         // 24
  const char* Time;           // 28
  const char* Status;         // 32
  uint32_t IncrementsPerRev;  // 36
  uint32_t RangeHigh;         // 40
  uint32_t RangeLow;          // 44
  uint32_t Units;             // 48
  uint32_t EncoderRevs;       // 52
  uint8_t CountDirection;     // 56
  uint8_t reserved57[3];
  float MaxCycleTime;         // 60
  uint8_t Option1;            // 64
  uint8_t Option2;            // 65
  uint8_t reserved66[2];
  float FilterTime;           // 68
  float ExtrapolationTime;    // 72
  uint16_t ErrorID;           // 76: output
  uint16_t PositionParID;     // 78: output, 1379 while Done
  MOVIQAXIS_typ* LatchedAxis;  // 80
  uint8_t LatchedExecute;     // 84
  uint8_t edge;               // 85: a rising Execute not yet taken
  uint8_t reserved86[2];
  McNetEncInputs Latched;     // 88..159
  uint8_t DoneKept;           // 160
  uint8_t BusyKept;           // 161
  uint8_t ErrorKept;          // 162
  uint8_t State;              // 163
  uint16_t ErrorNumber;       // 164
  uint16_t PositionParIDKept;  // 166
  uint8_t ParListToken;       // 168
  uint8_t ReceiveLockToken;   // 169
  uint8_t Station;            // 170: the datapoints' station
  uint8_t reserved171;
  // 172: position 1, position 2, time, status, position 3, input 3.
  McNetEncDatapoint Datapoints[6];
  uint8_t Execute;            // 244
  uint8_t Done;               // 245: output
  uint8_t Busy;               // 246: output
  uint8_t Error;              // 247: output
};
static_assert(sizeof(MC_ZK_InitReceiveNetworkEnc_typ) == 248);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Mode) == 4);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Interface) == 8);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Position1) == 12);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Status) == 32);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, IncrementsPerRev) == 36);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, EncoderRevs) == 52);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, CountDirection) == 56);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, MaxCycleTime) == 60);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Option1) == 64);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Option2) == 65);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, FilterTime) == 68);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, ExtrapolationTime) == 72);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, ErrorID) == 76);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, PositionParID) == 78);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, LatchedAxis) == 80);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, LatchedExecute) == 84);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Latched) == 88);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, DoneKept) == 160);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, State) == 163);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, ErrorNumber) == 164);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, PositionParIDKept) == 166);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, ParListToken) == 168);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, ReceiveLockToken) == 169);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Station) == 170);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Datapoints) == 172);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Execute) == 244);
static_assert(offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Error) == 247);
static_assert(offsetof(McNetEncInputs, Interface) + 4 ==
              offsetof(MC_ZK_InitReceiveNetworkEnc_typ, Interface));
static_assert(offsetof(McNetEncInputs, ExtrapolationTime) + 4 ==
              offsetof(MC_ZK_InitReceiveNetworkEnc_typ, ExtrapolationTime));

extern "C" __attribute__((visibility("default"))) void MC_ZK_InitReceiveNetworkEnc(
    MC_ZK_InitReceiveNetworkEnc_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_INIT_RECEIVE_NETWORK_ENC = 141;
// The virtual encoder's filtered position.
inline constexpr uint16_t mcNETENC_POSITION_PARID = 1379;

// The data type a receive channel takes for a datapoint's configured type.
uint16_t netenc_channel_type(uint16_t datapoint_type);
// The encoder's cycle-time limit in µs for MaxCycleTime in seconds, rounded
// to the nearest µs (negative values give 0).
uint32_t netenc_cycle_time_us(float seconds);

}  // namespace mc
