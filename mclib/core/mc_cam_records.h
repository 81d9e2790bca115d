// The library's records of cam profiles in the drives: what it last put
// into each of a drive channel's twenty cam data slots (CamTableSlot, in the
// McMod), and the per-axis request with which a block has the manager send
// a profile into a slot (CamDownloadRequest, in the McObj; the manager reads
// it through the axis structure's data pointer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mc {

inline constexpr uint16_t mcCAM_SLOTS = 20;           // drive cam data slots 1..20
inline constexpr uint32_t mcCAM_SLOT_NAME_SIZE = 11;  // 10 characters and the terminator
inline constexpr uint32_t mcCAM_REQUEST_NAME_SIZE = 12;
// First name byte of a slot that holds a profile from controller memory.
inline constexpr uint8_t mcCAM_SLOT_FROM_MEMORY = 1;

// One drive cam data slot as the library filled it (20 bytes; zero: never
// used).
struct CamTableSlot {
  char Name[mcCAM_SLOT_NAME_SIZE];  // 0: cam data object last downloaded, or the marker 1
  uint8_t Mode;                     // 11: mode byte given with the download
  int32_t MasterPeriod;             // 12: profile master units; valid with the marker
  int32_t SlavePeriod;              // 16: profile slave units; valid with the marker
};
static_assert(sizeof(CamTableSlot) == 20);
static_assert(offsetof(CamTableSlot, Mode) == 11);
static_assert(offsetof(CamTableSlot, MasterPeriod) == 12);
static_assert(offsetof(CamTableSlot, SlavePeriod) == 16);

// The axis object's data-block request (44 bytes): what the manager
// downloads into the drive for a block (a cam profile into a slot, a
// parameter sequence, a parameter-table data object given by name), with its
// semaphore DownloadLock, which the block holds from its request to the
// manager's answer. The manager clears the result fields when it accepts the
// action and sets one of the flags at the end; the named object is sent when
// ObjectName is not empty, else DataLength bytes from DataAddress.
struct CamDownloadRequest {
  uint32_t TransferredLength;  // 0: answer: bytes sent
  uint8_t InitDoneFlag;        // 4: answer: a parameter sequence's initialisation is done
  uint8_t DoneFlag;            // 5: answer: the transfer ended well
  uint8_t ErrorFlag;           // 6: answer: the transfer failed (the error is in the axis's list)
  uint8_t reserved7;
  uint32_t reserved8;
  uint32_t DataLength;         // 12: bytes of the data in memory
  const void* DataAddress;     // 16: the data in memory, 0 for a named object
  char ObjectName[mcCAM_REQUEST_NAME_SIZE];  // 20: the data object, empty for memory
  uint16_t SlotIndex;          // 32: drive cam data slot 1..20, or a sequence's number 1..10
  uint16_t Flags;              // 34: bit 0: without slot index (0 here); a sequence's option
  uint16_t Format;             // 36: a parameter sequence's entry format
  uint8_t reserved38[2];
  uint8_t DownloadLock[2];     // 40: {count, token} of the request's users
  uint8_t reserved42[2];
};
static_assert(sizeof(CamDownloadRequest) == 44);
static_assert(offsetof(CamDownloadRequest, InitDoneFlag) == 4);
static_assert(offsetof(CamDownloadRequest, DoneFlag) == 5);
static_assert(offsetof(CamDownloadRequest, ErrorFlag) == 6);
static_assert(offsetof(CamDownloadRequest, DataLength) == 12);
static_assert(offsetof(CamDownloadRequest, DataAddress) == 16);
static_assert(offsetof(CamDownloadRequest, ObjectName) == 20);
static_assert(offsetof(CamDownloadRequest, SlotIndex) == 32);
static_assert(offsetof(CamDownloadRequest, Flags) == 34);
static_assert(offsetof(CamDownloadRequest, Format) == 36);
static_assert(offsetof(CamDownloadRequest, DownloadLock) == 40);

}  // namespace mc
