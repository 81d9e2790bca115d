// The library's globals: the McList and NcList it is bound to, whether its
// start failed, and the manager entries it bound at its start.
#pragma once

#include <cstdint>

#include "mc_list.h"
#include "moviq/nc_list.h"

namespace mc {

// Result and log numbers of the library start.
inline constexpr uint16_t mcERR_NO_MANAGER = 10690;   // no NC configuration: no warning
inline constexpr uint16_t mcERR_MANAGER_IN_ERROR = 10600;
inline constexpr uint16_t mcERR_INIT_ABORTED = 29498;  // "MOVIQ_MC library: Initialization aborted"
inline constexpr uint16_t mcLOG_INIT_DETAIL = 29499;   // the reason, as text
inline constexpr uint16_t mcLOG_PERIOD = 10561;
inline constexpr uint32_t mcINIT_WARNING_INFO = 128;

inline constexpr uint16_t mcNC_LIST_REV = 2;
inline constexpr uint16_t mcMAN_VERSION_MIN = 0x1109;
inline constexpr uint16_t mcMAN_VERSION_FAMILY = 0x5080;
inline constexpr uint16_t mcNET_GLOBAL_SIZE = 232;
inline constexpr uint16_t mcTRACE_OBJ_SIZE = 1100;

// The manager entries bound at start.
using McTraceFn = void (*)(NcList* list, NcObjRecord* const* handle, uint8_t kind, uint16_t event,
                           uint16_t fb_number, uint32_t info, uint32_t reserved);
using McEnterErrorFn = uint16_t (*)(NcList* list, NcObjRecord* const* handle,
                                    const NcErrRecord* record);
using McParStructFn = uint16_t (*)(NcList* list, void* request, uint32_t value, uint16_t subject,
                                   uint16_t action, uint16_t fb_number);

struct McGlobals {
  McList* mc_list = nullptr;
  NcList* nc_list = nullptr;
  uint8_t failed = 0;            // the start failed: blocks get 29490, the cycle work does nothing
  uint16_t ncalloc_status = 0;   // status of the last ncalloc
  McTraceFn NetTraceInfo_MC_FB = nullptr;
  McEnterErrorFn EnterErrorRecord = nullptr;
  McParStructFn McNcaction_pParStruct = nullptr;
};

McGlobals& globals();

}  // namespace mc
