// The OS functions the motion manager finds by name at start-up, so that one
// build runs on OS versions that lack some of them. Every entry is 0 when the
// OS does not offer the function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "oz/dataobj.h"
#include "oz/dateconv.h"
#include "oz/fileio.h"
#include "oz/logbook.h"
#include "oz/modstore.h"
#include "oz/sios.h"
#include "oz/taskclass.h"

// The table of OS functions, built in the configuration summary at start-up
// and copied into the NcList (192 bytes).
struct NcOzFunctTable {
  uint8_t older_mo_interface;  // 1: the older module-store interface is used
  uint8_t dyn_programs;        // 1: dynamic cyclic programs can be created
  uint8_t reserved2[2];
  uint32_t sched_4[3];            // 4..15: scheduler functions (network binder)
  uint32_t sched_notify_release;  // 16: scheduler notification release (network binder)
  uint32_t sched_20[5];           // 20..39: scheduler and task-class functions (network binder)
  decltype(&oz_siosGetTimeStamp) siosGetTimeStamp;              // 40
  decltype(&oz_TcGetCurrentProgramId) TcGetCurrentProgramId;    // 44, required
  decltype(&oz_cypGetTcNo) cypGetTcNo;                          // 48, required
  decltype(&oz_siosClockGetTime) siosClockGetTime;              // 52
  decltype(&DT_TO_DTStructure) DT_TO_DTStructure_fn;            // 56, global function
  decltype(&DTStructure_TO_DT) DTStructure_TO_DT_fn;            // 60, global function
  decltype(&oz_cypCreateDynamicProg) cypCreateDynamicProg;      // 64
  decltype(&oz_cypCreateDynamicProgEx) cypCreateDynamicProgEx;  // 68, preferred
  decltype(&oz_cypDeleteDynamicProg) cypDeleteDynamicProg;      // 72
  decltype(&oz_UserLogEvent) UserLogEvent;                      // 76, profiling of the hook
  decltype(&oz_siosGetTimeUsec) siosGetTimeUsec;                // 80
  decltype(&oz_siosGetTickUsec) siosGetTickUsec;                // 84
  decltype(&oz_TcNo2Name) TcNo2Name;                            // 88
  decltype(&oz_TcGetHandle) TcGetHandle;                        // 92
  decltype(&oz_TcInfoGetCycleOutputReleaseDisplacement)
      TcInfoGetCycleOutputReleaseDisplacement;            // 96
  decltype(&oz_OZRegDirectGetLong) OZRegDirectGetLong;    // 100
  decltype(&oz_OzLogGetInfo) OzLogGetInfo;                // 104, bound in phase 1
  decltype(&oz_OzLogRead) OzLogRead;                      // 108, bound in phase 1
  decltype(&oz_OzLogWrite) OzLogWrite;                    // 112, bound in phase 1
  decltype(&oz_CopyZkmModuleByName) CopyZkmModuleByName;  // 116
  // Older module-store interface.
  decltype(&oz_SS_get_tab) SS_get_tab;            // 120
  decltype(&oz_ZK_install) ZK_install;            // 124
  decltype(&oz_MO_modul_search) MO_modul_search;  // 128
  // Newer module-store interface.
  decltype(&oz_moGetFirst) moGetFirst;                    // 132
  decltype(&oz_moGetNext) moGetNext;                      // 136
  decltype(&oz_moFindByName) moFindByName;                // 140
  decltype(&oz_moHandleToDataObjId) moHandleToDataObjId;  // 144
  decltype(&oz_moGetNameRef) moGetNameRef;                // 148
  decltype(&oz_moGetModulePtr) moGetModulePtr;            // 152
  decltype(&oz_moGetType) moGetType;                      // 156
  decltype(&oz_moGetMemType) moGetMemType;                // 160
  decltype(&oz_moAttach) moAttach;                        // 164
  decltype(&oz_moDetach) moDetach;                        // 168
  decltype(&oz_moOffset) moOffset;                        // 172
  decltype(&oz_moReadS) moReadS;                          // 176
  decltype(&oz_moGetVersion) moGetVersion;                // 180
  decltype(&oz_moGetRevision) moGetRevision;              // 184
  decltype(&oz_ZK_installEx) ZK_installEx;                // 188
};

static_assert(sizeof(NcOzFunctTable) == 192);
static_assert(offsetof(NcOzFunctTable, older_mo_interface) == 0);
static_assert(offsetof(NcOzFunctTable, dyn_programs) == 1);
static_assert(offsetof(NcOzFunctTable, sched_notify_release) == 16);
static_assert(offsetof(NcOzFunctTable, siosGetTimeStamp) == 40);
static_assert(offsetof(NcOzFunctTable, TcGetCurrentProgramId) == 44);
static_assert(offsetof(NcOzFunctTable, cypGetTcNo) == 48);
static_assert(offsetof(NcOzFunctTable, siosClockGetTime) == 52);
static_assert(offsetof(NcOzFunctTable, DT_TO_DTStructure_fn) == 56);
static_assert(offsetof(NcOzFunctTable, DTStructure_TO_DT_fn) == 60);
static_assert(offsetof(NcOzFunctTable, cypCreateDynamicProg) == 64);
static_assert(offsetof(NcOzFunctTable, cypCreateDynamicProgEx) == 68);
static_assert(offsetof(NcOzFunctTable, cypDeleteDynamicProg) == 72);
static_assert(offsetof(NcOzFunctTable, UserLogEvent) == 76);
static_assert(offsetof(NcOzFunctTable, siosGetTimeUsec) == 80);
static_assert(offsetof(NcOzFunctTable, siosGetTickUsec) == 84);
static_assert(offsetof(NcOzFunctTable, TcNo2Name) == 88);
static_assert(offsetof(NcOzFunctTable, TcGetHandle) == 92);
static_assert(offsetof(NcOzFunctTable, TcInfoGetCycleOutputReleaseDisplacement) == 96);
static_assert(offsetof(NcOzFunctTable, OZRegDirectGetLong) == 100);
static_assert(offsetof(NcOzFunctTable, OzLogGetInfo) == 104);
static_assert(offsetof(NcOzFunctTable, OzLogRead) == 108);
static_assert(offsetof(NcOzFunctTable, OzLogWrite) == 112);
static_assert(offsetof(NcOzFunctTable, CopyZkmModuleByName) == 116);
static_assert(offsetof(NcOzFunctTable, SS_get_tab) == 120);
static_assert(offsetof(NcOzFunctTable, ZK_install) == 124);
static_assert(offsetof(NcOzFunctTable, MO_modul_search) == 128);
static_assert(offsetof(NcOzFunctTable, moGetFirst) == 132);
static_assert(offsetof(NcOzFunctTable, moGetNext) == 136);
static_assert(offsetof(NcOzFunctTable, moFindByName) == 140);
static_assert(offsetof(NcOzFunctTable, moHandleToDataObjId) == 144);
static_assert(offsetof(NcOzFunctTable, moGetNameRef) == 148);
static_assert(offsetof(NcOzFunctTable, moGetModulePtr) == 152);
static_assert(offsetof(NcOzFunctTable, moGetType) == 156);
static_assert(offsetof(NcOzFunctTable, moGetMemType) == 160);
static_assert(offsetof(NcOzFunctTable, moAttach) == 164);
static_assert(offsetof(NcOzFunctTable, moDetach) == 168);
static_assert(offsetof(NcOzFunctTable, moOffset) == 172);
static_assert(offsetof(NcOzFunctTable, moReadS) == 176);
static_assert(offsetof(NcOzFunctTable, moGetVersion) == 180);
static_assert(offsetof(NcOzFunctTable, moGetRevision) == 184);
static_assert(offsetof(NcOzFunctTable, ZK_installEx) == 188);

// The file functions of the OS's file library, bound by name into the NcList
// (its bytes 4976..5007): a byte that says all seven exist, then the seven
// entries in binding order.
struct NcFileIoFunct {
  uint8_t available;  // 0: 1 when all seven were found
  uint8_t reserved1[3];
  decltype(&::FileCreate) FileCreate;  // 4
  decltype(&::FileOpen) FileOpen;      // 8
  decltype(&::FileClose) FileClose;    // 12
  decltype(&::FileRead) FileRead;      // 16
  decltype(&::FileWrite) FileWrite;    // 20
  decltype(&::FileCopy) FileCopy;      // 24
  decltype(&::FileDelete) FileDelete;  // 28
};

static_assert(sizeof(NcFileIoFunct) == 32);
static_assert(offsetof(NcFileIoFunct, available) == 0);
static_assert(offsetof(NcFileIoFunct, FileCreate) == 4);
static_assert(offsetof(NcFileIoFunct, FileCopy) == 24);
static_assert(offsetof(NcFileIoFunct, FileDelete) == 28);

// The data-object write function bound by name ("ncda_wr", NcList byte 5008).
using NcDaWrFn = decltype(&ncda_wr);
