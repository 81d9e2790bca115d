// Parameter sequences: lists of parameter writes that the drive keeps under
// a number 1..10 and runs on one command.
//
// - MC_ZK_DownloadParSequ (FB 7) has the manager download a sequence into
//   the axis's drive (6 bytes per entry). The library then knows the
//   sequence (its entry count in the drive channel's table) until the drive
//   restarts or the sequence is downloaded again.
// - MC_ZK_InitParSequ (FB 16) has the drive run a downloaded sequence: the
//   real axis's or the virtual axis's, as `Axis` gives it. It is Done when
//   the drive reports the sequence processed.
//
// Both take the address of a sequence descriptor in application memory:
// bytes 0..11 are not read; u32 data length in bytes at 12, the address of
// the entries at 16, 12 bytes not used at 20, the sequence number (u16) at
// 32, 2 bytes at 34 (sent as 0), the entry format (u16) at 36 (0 8-byte
// entries, 1 and 2 12-byte, 3 16-byte; MC_ZK_InitParSequ sends 0). The
// descriptor's bytes go to the manager in the axis object's data-block
// request, which the block holds (its semaphore) from the request to the
// manager's answer; a table download or cam profile of the same axis waits
// meanwhile.
//
// Errors: 29257 without descriptor; 29261 for a number outside 1..10, and
// in MC_ZK_InitParSequ for a sequence the library has not downloaded; 29253
// and 29254 when the manager or the drive could not download or run the
// sequence (the reason is in the axis's error list); 29208 when `Axis`
// changes while the manager works.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_data_object_index.h"
#include "moviq/moviq_axis.h"

// MC_ZK_DownloadParSequ (40 bytes).
struct MC_ZK_DownloadParSequ_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  const void* DataAddress;      // 4: input: the sequence descriptor
  uint16_t ErrorID;             // 8: output
  uint8_t reserved10[2];
  MOVIQAXIS_typ* LatchedAxis;   // 12
  const void* LatchedDataAddress;  // 16
  uint16_t ErrorNumber;         // 20
  uint8_t SemaphoreToken;       // 22: 0 while the block holds no request
  uint8_t reserved23[9];
  uint8_t LatchedIndex;         // 32: sequence number - 1
  uint8_t Step;                 // 33
  uint8_t Execute;              // 34: input
  uint8_t Done;                 // 35: output
  uint8_t Busy;                 // 36: output
  uint8_t Error;                // 37: output
  uint8_t DoneInternal;         // 38
  uint8_t ErrorInternal;        // 39
};
static_assert(sizeof(MC_ZK_DownloadParSequ_typ) == 40);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, DataAddress) == 4);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, ErrorID) == 8);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, LatchedDataAddress) == 16);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, ErrorNumber) == 20);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, SemaphoreToken) == 22);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, LatchedIndex) == 32);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, Step) == 33);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, Execute) == 34);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, Done) == 35);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, Error) == 37);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, DoneInternal) == 38);
static_assert(offsetof(MC_ZK_DownloadParSequ_typ, ErrorInternal) == 39);

// MC_ZK_InitParSequ (48 bytes).
struct MC_ZK_InitParSequ_typ {
  MOVIQAXIS_typ* Axis;          // 0: input
  const void* DataAddress;      // 4: input: the sequence descriptor
  uint16_t ErrorID;             // 8: output
  uint8_t reserved10[2];
  MOVIQAXIS_typ* LatchedAxis;   // 12
  const void* LatchedDataAddress;  // 16
  uint8_t reserved20[8];
  uint16_t ErrorNumber;         // 28
  uint8_t reserved30[6];
  uint8_t LatchedIndex;         // 36: sequence number - 1
  uint8_t reserved37[3];
  uint8_t Step;                 // 40
  uint8_t SemaphoreToken;       // 41
  uint8_t Execute;              // 42: input
  uint8_t Done;                 // 43: output
  uint8_t Busy;                 // 44: output
  uint8_t Error;                // 45: output
  uint8_t ErrorInternal;        // 46
  uint8_t reserved47;
};
static_assert(sizeof(MC_ZK_InitParSequ_typ) == 48);
static_assert(offsetof(MC_ZK_InitParSequ_typ, LatchedAxis) == 12);
static_assert(offsetof(MC_ZK_InitParSequ_typ, LatchedDataAddress) == 16);
static_assert(offsetof(MC_ZK_InitParSequ_typ, ErrorNumber) == 28);
static_assert(offsetof(MC_ZK_InitParSequ_typ, LatchedIndex) == 36);
static_assert(offsetof(MC_ZK_InitParSequ_typ, Step) == 40);
static_assert(offsetof(MC_ZK_InitParSequ_typ, SemaphoreToken) == 41);
static_assert(offsetof(MC_ZK_InitParSequ_typ, Execute) == 42);
static_assert(offsetof(MC_ZK_InitParSequ_typ, Done) == 43);
static_assert(offsetof(MC_ZK_InitParSequ_typ, Error) == 45);
static_assert(offsetof(MC_ZK_InitParSequ_typ, ErrorInternal) == 46);

// The sequence descriptor as the blocks read it (40 bytes).
struct MC_ZK_ParSequ_typ {
  uint8_t not_read[12];   // 0: the application's own
  uint32_t length;        // 12: bytes of the entries
  const void* entries;    // 16
  uint8_t unused20[12];
  uint16_t number;        // 32: 1..10
  uint16_t option;        // 34
  uint16_t format;        // 36: entry format
  uint8_t reserved38[2];
};
static_assert(sizeof(MC_ZK_ParSequ_typ) == 40);
static_assert(offsetof(MC_ZK_ParSequ_typ, length) == 12);
static_assert(offsetof(MC_ZK_ParSequ_typ, entries) == 16);
static_assert(offsetof(MC_ZK_ParSequ_typ, number) == 32);
static_assert(offsetof(MC_ZK_ParSequ_typ, format) == 36);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_DownloadParSequ(
    MC_ZK_DownloadParSequ_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_InitParSequ(MC_ZK_InitParSequ_typ* instance);
}

namespace mc {

inline constexpr uint16_t mcFB_DOWNLOAD_PAR_SEQU = 7;
inline constexpr uint16_t mcFB_INIT_PAR_SEQU = 16;

inline constexpr uint16_t mcPAR_SEQUENCES = 10;
inline constexpr uint32_t mcPAR_SEQU_ENTRY_BYTES = 6;  // per entry in the drive

// "Error downloading the parameter sequence"
inline constexpr uint16_t mcERR_PAR_SEQU_DOWNLOAD = 29253;
// "Error initializing the parameter sequence "
inline constexpr uint16_t mcERR_PAR_SEQU_INIT = 29254;

// The blocks' steps.
enum McParSequStep : uint8_t {
  mcPSQ_IDLE = 0,
  mcPSQ_START = 1,  // waiting to hand the sequence to the manager
  mcPSQ_WAIT = 2,   // waiting for the manager
  mcPSQ_DONE = 3,
  mcPSQ_ERROR = 255,
};

}  // namespace mc
