// Cam profiles into the drive cam data slots and into cam data objects:
// MC_ZK_DownloadCamProfileObj (FB 6) sends a named cam data object,
// MC_ZK_DownloadCamProfileData (FB 5) a CamPolyData in controller memory,
// into slot 1..20 of the drive of an axis; MC_ZK_SaveCamProfileObj (FB 116)
// stores a CamPolyData from memory as a named cam data object.
//
// Both downloads run the engine DownloadCam: it takes the axis's
// CamDownloadRequest (its DownloadLock serialises every user of the
// request), hands the transfer to the manager (subject 282, action 339) and
// after a confirmed transfer records the slot's new content in the drive
// channel's CamTableSlot: the marker, the mode and both periods for a
// profile from memory, the name and the mode for a named object. A failed
// transfer (the drive's format error is in the axis's error list) ends with
// 29222 and leaves the slot record as it was. A name that does not fit the
// slot record (10 characters) is refused, never cut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_frame.h"
#include "moviq/moviq_axis.h"

inline constexpr uint16_t mcFB_DOWNLOAD_CAM_DATA = 5;
inline constexpr uint16_t mcFB_DOWNLOAD_CAM_OBJ = 6;

// MC_ZK_DownloadCamProfileObj's instance (56 bytes).
struct MC_ZK_DownloadCamProfileObj_typ {
  MOVIQAXIS_typ* Axis;         // 0: input
  char DataObjectName[14];     // 4: input: the cam data object, at most 10 characters
  uint16_t Index;              // 18: input: slot 1..20
  uint16_t ErrorID;            // 20: output
  uint8_t reserved22[2];
  MOVIQAXIS_typ* LatchedAxis;  // 24
  char LatchedName[12];        // 28
  uint16_t LatchedIndex;       // 40
  uint16_t ErrorNumber;        // 42
  uint8_t Step;                // 44: 0 idle, 1 send, 2 wait, 3 done, 255 error
  uint8_t Token;               // 45: of the request's DownloadLock
  uint8_t Execute;             // 46: input
  uint8_t Mode;                // 47: input: stored in the slot record
  uint8_t Done;                // 48: output
  uint8_t Busy;                // 49: output
  uint8_t Error;               // 50: output
  uint8_t ErrorLatch;          // 51
  uint8_t LatchedMode;         // 52
  uint8_t reserved53[3];
};
static_assert(sizeof(MC_ZK_DownloadCamProfileObj_typ) == 56);
static_assert(offsetof(MC_ZK_DownloadCamProfileObj_typ, Index) == 18);
static_assert(offsetof(MC_ZK_DownloadCamProfileObj_typ, LatchedAxis) == 24);
static_assert(offsetof(MC_ZK_DownloadCamProfileObj_typ, LatchedIndex) == 40);
static_assert(offsetof(MC_ZK_DownloadCamProfileObj_typ, Step) == 44);
static_assert(offsetof(MC_ZK_DownloadCamProfileObj_typ, Execute) == 46);
static_assert(offsetof(MC_ZK_DownloadCamProfileObj_typ, Error) == 50);
static_assert(offsetof(MC_ZK_DownloadCamProfileObj_typ, LatchedMode) == 52);

// MC_ZK_DownloadCamProfileData's instance (36 bytes).
struct MC_ZK_DownloadCamProfileData_typ {
  MOVIQAXIS_typ* Axis;              // 0: input
  const void* DataAddress;          // 4: input: the CamPolyData in memory
  uint16_t Index;                   // 8: input: slot 1..20; bit 15 is ignored
  uint16_t ErrorID;                 // 10: output
  MOVIQAXIS_typ* LatchedAxis;       // 12
  const void* LatchedDataAddress;   // 16
  uint16_t LatchedIndex;            // 20: with bit 15 as given
  uint16_t ErrorNumber;             // 22
  uint8_t Step;                     // 24
  uint8_t Token;                    // 25
  uint8_t Execute;                  // 26: input
  uint8_t Mode;                     // 27: input
  uint8_t Done;                     // 28: output
  uint8_t Busy;                     // 29: output
  uint8_t Error;                    // 30: output
  uint8_t ErrorLatch;               // 31
  uint8_t LatchedMode;              // 32
  uint8_t reserved33[3];
};
static_assert(sizeof(MC_ZK_DownloadCamProfileData_typ) == 36);
static_assert(offsetof(MC_ZK_DownloadCamProfileData_typ, Index) == 8);
static_assert(offsetof(MC_ZK_DownloadCamProfileData_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ZK_DownloadCamProfileData_typ, LatchedIndex) == 20);
static_assert(offsetof(MC_ZK_DownloadCamProfileData_typ, Step) == 24);
static_assert(offsetof(MC_ZK_DownloadCamProfileData_typ, Execute) == 26);
static_assert(offsetof(MC_ZK_DownloadCamProfileData_typ, Error) == 30);
static_assert(offsetof(MC_ZK_DownloadCamProfileData_typ, LatchedMode) == 32);

// MC_ZK_SaveCamProfileObj's instance (96 bytes).
struct MC_ZK_SaveCamProfileObj_typ {
  char DataObjectName[16];         // 0: input: at most 15 characters
  const void* DataAddress;         // 16: input: the CamPolyData in memory
  uint16_t Version;                // 20: input: 0..9999
  uint16_t ErrorID;                // 22: output
  mc::McErrorView ErrorRecord;     // 24: output
  uint32_t DataObjectIdent;        // 36: output
  uint8_t ExecuteLatch;            // 40
  uint8_t DoneInternal;            // 41
  uint16_t LatchedVersion;         // 42
  char LatchedName[16];            // 44
  const void* LatchedDataAddress;  // 60
  uint32_t DataLength;             // 64: bytes
  uint8_t BusyInternal;            // 68
  uint8_t ErrorInternal;           // 69
  uint16_t ErrorNumber;            // 70
  mc::McErrorView ErrorRecordInternal;  // 72
  uint32_t Ident;                  // 84
  uint8_t Step;                    // 88: 0 idle, 10 send, 20 wait, 200 done, 255 error
  uint8_t Token;                   // 89
  uint16_t BcdVersion;             // 90: Version in BCD (1234 is 0x1234)
  uint8_t Execute;                 // 92: input
  uint8_t Done;                    // 93: output
  uint8_t Busy;                    // 94: output
  uint8_t Error;                   // 95: output
};
static_assert(sizeof(MC_ZK_SaveCamProfileObj_typ) == 96);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, Version) == 20);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, ErrorRecord) == 24);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, DataObjectIdent) == 36);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, LatchedVersion) == 42);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, LatchedDataAddress) == 60);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, ErrorRecordInternal) == 72);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, Step) == 88);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, BcdVersion) == 90);
static_assert(offsetof(MC_ZK_SaveCamProfileObj_typ, Execute) == 92);

namespace mc {

// The engine's steps.
enum DownloadCamStep : uint8_t {
  mcDLC_IDLE = 0,
  mcDLC_SEND = 1,
  mcDLC_WAIT = 2,
  mcDLC_DONE = 3,
  mcDLC_ERROR = 255,
};

// The working record of both download blocks.
struct DownloadCamRecord {
  MOVIQAXIS_typ* Axis;
  MOVIQAXIS_typ* LatchedAxis;
  const char* Name;        // the object variant's input (14 bytes)
  const void* DataAddress;  // the memory variant's input
  char LatchedName[12];
  const void* LatchedDataAddress;
  uint16_t Index;
  uint16_t LatchedIndex;
  uint16_t ErrorID;
  uint16_t ErrorNumber;
  uint8_t Step;
  uint8_t Token;
  uint8_t Execute;
  uint8_t Mode;
  uint8_t LatchedMode;
  uint8_t Done;
  uint8_t Busy;
  uint8_t Error;
  uint8_t ErrorLatch;
};

// One call of the download state machine; FB number 5 sends from memory,
// 6 a named object.
void DownloadCam(DownloadCamRecord* record, uint16_t fb_number);

}  // namespace mc

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_DownloadCamProfileObj(
    MC_ZK_DownloadCamProfileObj_typ* b);
__attribute__((visibility("default"))) void MC_ZK_DownloadCamProfileData(
    MC_ZK_DownloadCamProfileData_typ* b);
__attribute__((visibility("default"))) void MC_ZK_SaveCamProfileObj(MC_ZK_SaveCamProfileObj_typ* b);
}
