// MC_GearOut (FB 29) and MC_CamOut (FB 24): the end of a gear or a cam
// coupling. The slave leaves the cam automat and goes on as an ordinary
// movement at the speed it has at that moment. Both are thin wrappers of the
// basis move engine, which admits FB 29 only in a gear coupling (2049) and
// FB 24 only in a cam coupling (2050). They have no CommandAborted output:
// a slave taken by another block shows Error with 29268.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_list.h"

struct MC_GearOut_typ {             // FB 29 (and FB 24), 25 bytes used
  MOVIQAXIS_typ* Slave;             // 0
  uint16_t ErrorID;                 // 4
  uint8_t reserved6[2];
  MOVIQAXIS_typ* LatchedSlave;      // 8
  uint16_t InternalErrorID;         // 12
  uint8_t State;                    // 14
  uint8_t ParListToken;             // 15
  uint8_t CommandCounter;           // 16
  uint8_t Execute;                  // 17
  uint8_t Done;                     // 18
  uint8_t Busy;                     // 19
  uint8_t Error;                    // 20
  uint8_t ExecuteLatch;             // 21: Execute of the previous call
  uint8_t DoneInternal;             // 22
  uint8_t ErrorInternal;            // 23
  uint8_t EdgePending;              // 24: a rising edge the engine has not taken yet
  uint8_t reserved25[3];
};
static_assert(sizeof(MC_GearOut_typ) == 28);
static_assert(offsetof(MC_GearOut_typ, ErrorID) == 4);
static_assert(offsetof(MC_GearOut_typ, LatchedSlave) == 8);
static_assert(offsetof(MC_GearOut_typ, InternalErrorID) == 12);
static_assert(offsetof(MC_GearOut_typ, State) == 14);
static_assert(offsetof(MC_GearOut_typ, CommandCounter) == 16);
static_assert(offsetof(MC_GearOut_typ, Execute) == 17);
static_assert(offsetof(MC_GearOut_typ, Error) == 20);
static_assert(offsetof(MC_GearOut_typ, ErrorInternal) == 23);
static_assert(offsetof(MC_GearOut_typ, EdgePending) == 24);

// The same layout.
typedef MC_GearOut_typ MC_CamOut_typ;

extern "C" {
__attribute__((visibility("default"))) void MC_GearOut(MC_GearOut_typ* instance);
__attribute__((visibility("default"))) void MC_CamOut(MC_CamOut_typ* instance);
}
