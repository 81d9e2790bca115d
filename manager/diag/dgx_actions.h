// The web diagnostics' actions that take an input text or act on the
// manager: the exit function (action 1), the network-trace save (5) and
// the start and stop of the parameter trace (8, 9). Each runs in the diagnostics task
// and answers with an error number (0 done); a release request stops at
// once, as these actions hold no answer.
#pragma once

#include <cstdint>

#include "dgx_motion.h"

namespace man {

// Action 1: the exit function the manager calls with its argument when it
// exits. Only a function the diagnostics service handed over by its typed
// call is taken: the request's "PtrFunction" must be its address (else
// 32761) and "PtrFunctionPar" non-zero (else 32760). The stored function is
// cleared first, and set only when both are sound.
uint16_t DgxMotionAction_DefineExitFunction(NcList* list, uint32_t ident, bool release,
                                            const uint8_t* request);

// Action 5: the network trace saved as an NC data module named by the
// clock's "DDhhmmss" key with the suffix "_h". Recording goes on as before
// the save. A failure fills `error` (the save's errors).
uint16_t DgxMotionAction_SaveNetTrace(NcList* list, uint32_t ident, bool release,
                                      NcErrRecord* error);

inline constexpr uint16_t ncDGX_ERR_NC_ACTION = 32743;
inline constexpr uint16_t ncDGX_ERR_NO_TRACE_CONFIG = 32744;
inline constexpr uint16_t ncDGX_ERR_APP_TRACE = 32745;
inline constexpr uint16_t ncDGX_ERR_OWN_TRACE = 32746;

// Action 8: the diagnostics' trace object starts its trace of the loaded
// configuration, saved at its end as a data module with a generated name.
// 32744 without a loaded configuration, 32746 while its own trace runs,
// 32745 while the application's runs, 32743 when the start is refused.
uint16_t DgxMotionAction_StartParTrace(NcList* list, const DgxMotionState& state, uint32_t ident,
                                       bool release);
inline constexpr uint16_t ncDGX_ERR_DATA_ADDRESS = 32747;
inline constexpr uint16_t ncDGX_ERR_DATA_LENGTH = 32748;
inline constexpr uint16_t ncDGX_ERR_NAME_LONG = 32749;
inline constexpr uint16_t ncDGX_ERR_NAME_MISSING = 32750;
inline constexpr uint16_t ncDGX_ERR_FILE_NAME = 32751;
inline constexpr uint32_t ncDGX_MODULE_NAME_MAX = 10;

// Action 6: a trace configuration data module (NC module type 32) named
// "ZkModName" from the ".mtc" text the service handed over: "DataAddress"
// must lie in a buffer it handed over by its typed call (else 32747) and
// "DataLen" stay inside it (else 32748); the text is copied during the
// action. Behind the start tag of its "Trace" element the element
// <FileDescription Name="FileName" /> (escaped) is inserted. 32751 without
// "FileName", 32750 without "ZkModName", 32749 for more than 10 characters,
// the ".mtc" start errors and the module's errors (into `error`).
uint16_t DgxMotionAction_CreateParTraceConfig(NcList* list, uint32_t ident, bool release,
                                              const uint8_t* request, NcErrRecord* error);
// Action 7: reads the trace configuration module "ZkModName" (NC module
// type 32) into the diagnostics' trace object and remembers its name. 32750
// / 32749 as for action 6, 32746 while that trace records, 32131 + the
// look-up's reason, the ".mtc" errors (into `error`); the object keeps its
// configuration unless the whole text was valid.
uint16_t DgxMotionAction_LoadParTraceConfig(NcList* list, DgxMotionState& s, uint32_t ident,
                                            bool release, const uint8_t* request,
                                            NcErrRecord* error);
// Action 9: stops the running trace; 32743 when the stop is refused.
uint16_t DgxMotionAction_StopParTrace(NcList* list, uint32_t ident, bool release);

}  // namespace man
