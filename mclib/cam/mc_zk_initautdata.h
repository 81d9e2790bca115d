// MC_ZK_InitAutData (FB 76): loads an application's CamAutConfig into the
// cam automat of a slave axis (real or virtual): the global parameters,
// one state, one event or all states with their events, in as many
// parameter lists as needed. With Force off only what differs from the
// axis's CamAutParShadow is sent, so a repeated load costs only the
// changes; with a LockMode the drive takes all changes at one moment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_camaut.h"
#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_INIT_AUT_DATA = 76;

// The instance (2116 bytes).
struct MC_ZK_InitAutData_typ {
  MOVIQAXIS_typ* Slave;         // 0: input
  uint8_t GlobalIndex;          // 4: input: 0 load the global parameters, 253 leave them out
  uint8_t StateIndex;           // 5: input: 0..14 that state only, 255 all states
  uint8_t EventIndex;           // 6: input: 0..4 that event, 253 no events, 254 events only, 255 all
  uint8_t StatesPerCall;        // 7: input: 0 no limit, 1..14 used states per call
  uint8_t LockMode;             // 8: input: online-change lock 0, 1 or 2
  uint8_t Force;                // 9: input: non-zero sends every value
  uint8_t reserved10[2];
  const void* DataAddress;      // 12: input: the application's CamAutConfig
  uint16_t ErrorID;             // 16: output
  uint8_t reserved18[2];
  MOVIQAXIS_typ* LatchedMaster;  // 20
  MOVIQAXIS_typ* LatchedSlave;   // 24
  uint8_t LatchedExecute;       // 28
  uint8_t DoneInternal;         // 29
  uint8_t BusyInternal;         // 30
  uint8_t ErrorInternal;        // 31
  uint16_t ErrorNumber;         // 32
  uint8_t LatchedGlobalIndex;   // 34
  uint8_t LatchedStateIndex;    // 35
  uint8_t LatchedEventIndex;    // 36
  uint8_t LatchedStatesPerCall;  // 37
  uint8_t LatchedLockMode;      // 38
  uint8_t LockSent;             // 39 (placed here): a list with the lock entry went out
  mc::CamAutConfig Config;      // 40: copy taken at the start of a load
  uint8_t MasterParListToken;   // 2092
  uint8_t SlaveParListToken;    // 2093
  uint8_t LatchedForce;         // 2094
  uint8_t ReceiveChannel;       // 2095: of the master channel, 0..4
  uint8_t MsiStep;              // 2096: step of the master channel set-up
  uint8_t SendIndex;            // 2097 (placed here): of the master channel, 0..2
  uint16_t EntryIndex;          // 2098: next free ParList entry
  uint8_t ObjLockHeld;          // 2100
  uint8_t StatesCounter;        // 2101: used states handled since the last pause
  uint8_t StateInProgress;      // 2102
  uint8_t EventInProgress;      // 2103
  uint8_t EntriesMade;          // 2104: an entry was made for the state in progress
  uint8_t ResetFirst;           // 2105
  uint8_t StateSelectorWritten;  // 2106
  uint8_t ShadowResetPending;   // 2107: 10 while the reset list is under way
  uint8_t StateAfterTransfer;   // 2108
  uint8_t Step;                 // 2109
  uint8_t SendLockToken;        // 2110
  uint8_t ReceiveLockToken;     // 2111
  uint8_t Execute;              // 2112: input
  uint8_t Done;                 // 2113: output
  uint8_t Busy;                 // 2114: output
  uint8_t Error;                // 2115: output
};
static_assert(sizeof(MC_ZK_InitAutData_typ) == 2116);
static_assert(offsetof(MC_ZK_InitAutData_typ, DataAddress) == 12);
static_assert(offsetof(MC_ZK_InitAutData_typ, ErrorID) == 16);
static_assert(offsetof(MC_ZK_InitAutData_typ, LatchedMaster) == 20);
static_assert(offsetof(MC_ZK_InitAutData_typ, ErrorNumber) == 32);
static_assert(offsetof(MC_ZK_InitAutData_typ, Config) == 40);
static_assert(offsetof(MC_ZK_InitAutData_typ, MasterParListToken) == 2092);
static_assert(offsetof(MC_ZK_InitAutData_typ, EntryIndex) == 2098);
static_assert(offsetof(MC_ZK_InitAutData_typ, Step) == 2109);
static_assert(offsetof(MC_ZK_InitAutData_typ, Execute) == 2112);
static_assert(offsetof(MC_ZK_InitAutData_typ, Error) == 2115);

extern "C" __attribute__((visibility("default"))) void MC_ZK_InitAutData(MC_ZK_InitAutData_typ* b);
