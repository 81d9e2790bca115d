// MC_ZK_AutControl (FB 3): the enable-type block through which an
// application owns the cam automat of one slave axis. While enabled it
// resets the automat's signals and online-change lock, reads the automat
// status, the actual state and its cam type cyclically, turns Start, Stop
// and Restart edges into automat commands, the levels of Signal1..Signal4
// into set and reset masks and a change of ParLock into the lock, and
// halts the slave when it stops the automat, when it is disabled while the
// automat runs under it, and after errors.
//
// A rising edge of InitData copies the application's CamAutConfig into the
// instance and programs the whole automat from that copy: the master
// channel, the global parameters, then each used state with its events,
// one state per list and every value forced. A start in torque control
// leaves torque control first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_camaut.h"
#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_AUT_CONTROL = 3;

// Where a cyclic read channel of the block put its value.
struct McAutReadSlot {
  uint16_t image_offset;  // 0: position in the channel's read image
  uint8_t record;         // 2
  uint8_t position;       // 3
};
static_assert(sizeof(McAutReadSlot) == 4);

// The instance (2148 bytes).
struct MC_ZK_AutControl_typ {
  MOVIQAXIS_typ* Slave;          // 0: input
  uint8_t ParLock;               // 4: input: online-change lock 0..2
  uint8_t reserved5[3];
  float Deceleration;            // 8: input: user units/s^2, every halt of the block
  const void* DataAddress;       // 12: input: the application's CamAutConfig
  uint16_t ErrorID;              // 16: output
  uint8_t ActualStateIndex;      // 18: output
  uint8_t ActualCamType;         // 19: output
  MOVIQAXIS_typ* LatchedSlave;   // 20
  uint8_t LatchedParLock;        // 24
  uint8_t CyclicToken;           // 25
  uint8_t SendLockToken;         // 26 (placed here): of the master channel
  uint8_t ReceiveLockToken;      // 27 (placed here): of the master channel
  float ScaledDeceleration;      // 28: drive units/s^2
  mc::CamAutConfig Config;       // 32: copy taken at the rising edge of InitData
  MOVIQAXIS_typ* LatchedMaster;  // 2084
  uint16_t ErrorNumber;          // 2088
  uint16_t PendingError;         // 2090: held while the stop path runs
  uint8_t SetMask;               // 2092
  uint8_t ResetMask;             // 2093
  uint16_t Command;              // 2094: automat command of the next list, 0 none
  uint8_t StateInProgress;       // 2096
  uint8_t reserved2097;
  McAutReadSlot Read[3];         // 2098: roles 78, 79, 80
  uint8_t MasterParListToken;    // 2110
  uint8_t SendChannel;           // 2111
  uint8_t ReceiveChannel;        // 2112
  uint8_t Step;                  // 2113
  uint8_t SlaveParListToken;     // 2114
  uint8_t CommandCounter;        // 2115: owner counter after the last start or restart
  uint8_t MsiStep;               // 2116
  uint8_t Enable;                // 2117: input
  uint8_t Signal[4];             // 2118: inputs Signal1..Signal4
  uint8_t Start;                 // 2122: input
  uint8_t Stop;                  // 2123: input
  uint8_t Restart;               // 2124: input
  uint8_t InitData;              // 2125: input
  uint8_t Valid;                 // 2126: output
  uint8_t Busy;                  // 2127: output
  uint8_t Error;                 // 2128: output
  uint8_t InitDone;              // 2129: output
  uint8_t Running;               // 2130: the automat status read is above 2
  uint8_t LockChanged;           // 2131
  uint8_t PrevSignal[4];         // 2132
  uint8_t StartLatch;            // 2136
  uint8_t StartPending;          // 2137
  uint8_t StopLatch;             // 2138
  uint8_t StopPending;           // 2139
  uint8_t RestartLatch;          // 2140
  uint8_t RestartPending;        // 2141
  uint8_t InitLatch;             // 2142
  uint8_t InitPending;           // 2143
  uint8_t ErrorInternal;         // 2144
  uint8_t CyclicReady;           // 2145
  uint8_t BusyInternal;          // 2146
  uint8_t reserved2147;
};
static_assert(sizeof(MC_ZK_AutControl_typ) == 2148);
static_assert(offsetof(MC_ZK_AutControl_typ, Deceleration) == 8);
static_assert(offsetof(MC_ZK_AutControl_typ, DataAddress) == 12);
static_assert(offsetof(MC_ZK_AutControl_typ, ErrorID) == 16);
static_assert(offsetof(MC_ZK_AutControl_typ, LatchedSlave) == 20);
static_assert(offsetof(MC_ZK_AutControl_typ, ScaledDeceleration) == 28);
static_assert(offsetof(MC_ZK_AutControl_typ, Config) == 32);
static_assert(offsetof(MC_ZK_AutControl_typ, LatchedMaster) == 2084);
static_assert(offsetof(MC_ZK_AutControl_typ, Command) == 2094);
static_assert(offsetof(MC_ZK_AutControl_typ, Read) == 2098);
static_assert(offsetof(MC_ZK_AutControl_typ, Step) == 2113);
static_assert(offsetof(MC_ZK_AutControl_typ, Enable) == 2117);
static_assert(offsetof(MC_ZK_AutControl_typ, Valid) == 2126);
static_assert(offsetof(MC_ZK_AutControl_typ, StartLatch) == 2136);
static_assert(offsetof(MC_ZK_AutControl_typ, BusyInternal) == 2146);

extern "C" __attribute__((visibility("default"))) void MC_ZK_AutControl(MC_ZK_AutControl_typ* b);
