// MC_CamTableSelect (FB 25): makes a named cam data object available to
// MC_CamIn. It chooses one of the slave drive's cam data slots 1..14 (the
// first empty one, or one that already holds a download of the same name
// with the same Periodic value; a slot loaded from controller memory never
// matches, slots 15..20 stay for the download blocks), has the manager send
// the object into it through the slave's CamDownloadRequest (subject 282,
// action 339) and, once the transfer is confirmed, records the name and
// Periodic (as it stands then) in the slot's CamTableSlot and returns the
// slot as CamTableID, which is 0 outside the done state. A name that the
// slot record cannot hold whole (10 characters) is refused with 29217,
// never cut: a cut name could match another object's slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_CAM_TABLE_SELECT = 25;
inline constexpr uint16_t mcCAM_TABLE_SELECT_SLOTS = 14;  // slots 1..14

struct MC_CamTableSelect_typ {     // 64 bytes
  MOVIQAXIS_typ* Master;           // 0: input: latched at the start, not used otherwise
  MOVIQAXIS_typ* Slave;            // 4: input
  char CamTable[14];               // 8: input: the cam data object, at most 10 characters
  uint16_t ErrorID;                // 22: output
  uint8_t CamTableID;              // 24: output: slot 1..14 once Done, else 0
  uint8_t reserved25[3];
  MOVIQAXIS_typ* LatchedMaster;    // 28
  MOVIQAXIS_typ* LatchedSlave;     // 32
  char LatchedName[14];            // 36
  uint16_t InternalErrorID;        // 50
  uint8_t State;                   // 52: 0 idle, 1 choose and send, 2 wait, 3 done, 255 error
  uint8_t Token;                   // 53: of the slave's DownloadLock
  uint8_t Execute;                 // 54: input
  uint8_t Periodic;                // 55: input: the slot's mode, 1 periodic, 0 single
  uint8_t Done;                    // 56: output
  uint8_t Busy;                    // 57: output
  uint8_t Error;                   // 58: output
  uint8_t LatchedPeriodic;         // 59
  uint8_t ErrorLatch;              // 60: keeps Error until Execute falls
  uint8_t reserved61[3];
};
static_assert(sizeof(MC_CamTableSelect_typ) == 64);
static_assert(offsetof(MC_CamTableSelect_typ, CamTable) == 8);
static_assert(offsetof(MC_CamTableSelect_typ, ErrorID) == 22);
static_assert(offsetof(MC_CamTableSelect_typ, CamTableID) == 24);
static_assert(offsetof(MC_CamTableSelect_typ, LatchedMaster) == 28);
static_assert(offsetof(MC_CamTableSelect_typ, LatchedName) == 36);
static_assert(offsetof(MC_CamTableSelect_typ, InternalErrorID) == 50);
static_assert(offsetof(MC_CamTableSelect_typ, State) == 52);
static_assert(offsetof(MC_CamTableSelect_typ, Execute) == 54);
static_assert(offsetof(MC_CamTableSelect_typ, Done) == 56);
static_assert(offsetof(MC_CamTableSelect_typ, LatchedPeriodic) == 59);
static_assert(offsetof(MC_CamTableSelect_typ, ErrorLatch) == 60);

extern "C" {
__attribute__((visibility("default"))) void MC_CamTableSelect(MC_CamTableSelect_typ* instance);
}
