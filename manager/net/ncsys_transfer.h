// The transfer of the drives' boot loaders and NC operating systems: the
// controller carries them in the OS modules "moviqbsl" (kind 1) and
// "moviqsys" (kind 2); after the drives were reset into their boot loaders
// the manager compares what each POWERLINK drive holds with what the
// module offers and downloads, burns and verifies every module that
// differs, over the acyclic channel of each drive, or with the segments
// sent once per POWERLINK interface on its broadcast channel when every
// drive can take them. Runs in the idle task and blocks it meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"
#include "oz_binding.h"

namespace man {

inline constexpr uint8_t ncSYSMOD_KIND_BSL = 1;
inline constexpr uint8_t ncSYSMOD_KIND_NC_SYS = 2;

inline constexpr uint16_t ncPAR_MOD_BURN = 1053;

inline constexpr uint16_t ncERR_TRF_NO_DATA_BEFORE = 32020;
inline constexpr uint16_t ncERR_TRF_NO_DATA_AFTER = 32021;
inline constexpr uint16_t ncERR_TRF_ABORT = 32022;
inline constexpr uint16_t ncERR_TRF_BOOT_READ = 32023;
inline constexpr uint16_t ncERR_TRF_BOOT_STATE = 32025;
inline constexpr uint16_t ncERR_TRF_INIT = 32026;
inline constexpr uint16_t ncERR_TRF_SEND = 32027;
inline constexpr uint16_t ncERR_TRF_RESPONSE = 32029;
inline constexpr uint16_t ncERR_TRF_BURN_CMD = 32030;
inline constexpr uint16_t ncERR_TRF_BURN_READ = 32031;
inline constexpr uint16_t ncERR_TRF_BURN = 32032;
inline constexpr uint16_t ncERR_TRF_BURN_TIMEOUT = 32033;
inline constexpr uint16_t ncERR_TRF_RESET_BEFORE = 32034;
inline constexpr uint16_t ncERR_TRF_RESET_AFTER = 32035;
inline constexpr uint16_t ncERR_TRF_DIFFERENT = 32036;
inline constexpr uint16_t ncERR_TRF_BSL_NO_MODULE = 32233;
inline constexpr uint16_t ncERR_TRF_SYS_NO_MODULE = 32234;
inline constexpr uint16_t ncERR_TRF_SYS_VERSION = 32397;
inline constexpr uint16_t ncERR_TRF_BSL_READ = 32430;
inline constexpr uint16_t ncERR_TRF_SYS_READ = 32431;

inline constexpr uint16_t ncTRACE_NCSYS_BLOCK = 0xFFC4;  // block type of the top header
inline constexpr uint16_t ncTRACE_NCSYS_BROADCAST = 0xFFA4;
inline constexpr uint16_t ncNCSYS_BURN_TIMEOUT_TICKS = 9000;  // 90 s
inline constexpr uint32_t ncNCSYS_BURN_POLL_TICKS = 50;
// A drive takes broadcast segments when its NC system (or, without one,
// its boot loader) is newer than this.
inline constexpr uint16_t ncNCSYS_BROADCAST_MIN = 0x230F;

struct NcSysModAccess;

// One module for the drives, as found in the OS module (36 bytes).
struct NcSysModDesc {
  NcSysModAccess* access;  // 0
  uint32_t offset;         // 4: of its header block in the OS module's data
  uint32_t length;         // 8: bytes sent, its header block included
  uint16_t par_id;         // 12: download ParID
  uint16_t version;        // 14
  uint8_t date[5];         // 16
  uint8_t hw_type;         // 21: hardware type code
  uint8_t hw_version;      // 22: hardware version code
  uint8_t vantor_exact;    // 23: VANTOR ID of type code 255
  uint8_t vantor_lo;       // 24
  uint8_t vantor_hi;       // 25
  uint8_t hwv_lo;          // 26
  uint8_t hwv_hi;          // 27
  uint16_t pending;        // 28: drives still to receive it
  uint8_t reserved30[6];
};
static_assert(sizeof(NcSysModDesc) == 36);
static_assert(offsetof(NcSysModDesc, par_id) == 12);
static_assert(offsetof(NcSysModDesc, date) == 16);
static_assert(offsetof(NcSysModDesc, pending) == 28);

// The OS module being transferred (40 bytes).
struct NcSysModAccess {
  NcMoHandle module;     // 0: functions, handle (newer interface) or address
  uint32_t base;         // 12: where its data (section 1) start in the module
  uint32_t limit;        // 16: bytes of its data; nothing behind them is read
  uint8_t kind;          // 20: 1 or 2
  uint8_t desc_count;    // 21
  uint16_t version;      // 22: of its 'O' header
  uint16_t pending;      // 24: drives with a pending module
  uint8_t attached;      // 26: the module was attached here
  uint8_t reserved27;
  NcSysModDesc* desc;    // 28: desc_count descriptors
  NcErrRecord error;     // 32: module-level error
};
static_assert(sizeof(NcSysModAccess) == 40);
static_assert(offsetof(NcSysModAccess, base) == 12);
static_assert(offsetof(NcSysModAccess, desc) == 28);
static_assert(offsetof(NcSysModAccess, error) == 32);

// NcList::ncsys_transfer (56 bytes).
struct NcSysTransfer {
  uint16_t par_kind;          // 0: 1001 or 1002
  uint8_t phase_base;         // 2: 30 or 40
  uint8_t kinds_found;        // 3: bit value 1 "moviqbsl", 2 "moviqsys"
  uint8_t need_any;           // 4: some drive needs a module
  uint8_t reset_after_dl;     // 5: always 1
  uint8_t reset_allowed;      // 6: SW reset after a download allowed (configuration)
  uint8_t broadcast_cfg;      // 7: broadcast download configured
  uint8_t broadcast_active;   // 8
  uint8_t broadcast_sequence; // 9: shared by all interfaces
  uint16_t burn_timeout;      // 10: ticks
  NcModRecord* target;        // 12: the single drive (NetworkInit), null for all
  NcSysModAccess access;      // 16
};
static_assert(sizeof(NcSysTransfer) == 56);
static_assert(sizeof(NcSysTransfer) <= sizeof(NcList::ncsys_transfer));
static_assert(offsetof(NcSysTransfer, target) == 12);
static_assert(offsetof(NcSysTransfer, access) == 16);
static_assert(offsetof(NcList, ncsys_transfer) % 4 == 0);

// NcModRecord::ncsys_transfer (24 bytes): a drive's part in the transfer.
struct NcModOsTransfer {
  NcSysModDesc* pending;  // 0: PendingNcSysMod, the module it is to receive
  uint8_t received;       // 4: NcSysTrfPending, it received data in this transfer
  uint8_t reserved5[3];
  NcErrRecord error;      // 8: NcSysTrfErrRec, its outcome (error 0: fine)
  NcErrRecord detail;     // 16: NcSysTrfDetailRec, the request that failed
};
static_assert(sizeof(NcModOsTransfer) == sizeof(NcModRecord::ncsys_transfer));
static_assert(offsetof(NcModOsTransfer, error) == 8);
static_assert(offsetof(NcModOsTransfer, detail) == 16);
static_assert(offsetof(NcModRecord, ncsys_transfer) % 4 == 0);

inline NcSysTransfer& ncsys_transfer(NcList* list) {
  return *reinterpret_cast<NcSysTransfer*>(list->ncsys_transfer);
}
inline NcModOsTransfer& ncsys_transfer(NcModRecord* module) {
  return *reinterpret_cast<NcModOsTransfer*>(module->ncsys_transfer);
}

// Transfers the OS module `name` of `kind` (1 "moviqbsl", 2 "moviqsys")
// into every POWERLINK drive that takes part, or only into the single
// target set before (ncsys_transfer_single). Every drive's outcome is in
// its NcModOsTransfer::error, already entered into its objects; a
// module-level error also in the transfer's access record. A module that
// does not exist, or whose headers cannot all be read, is transferred to
// nobody without an error. The single target is cleared at the end.
void transfer_ncsysmod(NcList* list, const char* name, uint8_t kind);
// The single drive of the next transfer (NetworkInit of one module).
inline void ncsys_transfer_single(NcList* list, NcModRecord* module) {
  ncsys_transfer(list).target = module;
}

}  // namespace man
