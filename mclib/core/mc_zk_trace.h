// The trace blocks: the application's control of the manager's two traces.
//
// - MC_ZK_NetTrace (FB 78), Execute: starts (258), stops (259), resets (320)
//   and saves (341) the network trace on the network-global object, and sets
//   (4437) or clears (4416) its kept start index; done once the object shows
//   the commanded state, or, for a save, once the manager reports its end.
// - MC_ZK_ParTrace (FB 80), Execute: starts (260), stops (261), saves (341)
//   the multi-axis parameter trace, or starts it with an upload at its end
//   (601), on the multi-axis trace object.
// - MC_ZK_ParTraceConfig (FB 102), Execute: saves (341) the parameter
//   trace's configuration from an application record, or loads (276) it into
//   that record.
// - MC_ZK_ReadNetTraceStatus (FB 79) and MC_ZK_ReadParTraceStatus (FB 81),
//   Enable: show the network trace's running byte or the parameter trace's
//   state byte, read on every call.
//
// Each trace object has one lock byte, kept in the McList's reserved area: a
// block holds it from a request that writes the object (its save request or
// configuration) until the manager has finished it, so that one block at a
// time uses them; every other block stays Busy and tries again. A block
// releases the lock exactly once for each time it took it; the parameter
// trace's stop takes none. Before they send, the parameter-trace blocks
// acknowledge the trace object's errors, one per call.
//
// The names of a save (the data object or file and the device) have up to
// 31 characters; a longer one is refused with 29217, never cut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_frame.h"
#include "moviq/nc_list.h"

namespace mc {

inline constexpr uint16_t mcFB_NET_TRACE = 78;
inline constexpr uint16_t mcFB_READ_NET_TRACE_STATUS = 79;
inline constexpr uint16_t mcFB_PAR_TRACE = 80;
inline constexpr uint16_t mcFB_READ_PAR_TRACE_STATUS = 81;
inline constexpr uint16_t mcFB_PAR_TRACE_CONFIG = 102;

inline constexpr uint16_t mcSUBJECT_NET_TRACE = 404;
inline constexpr uint16_t mcSUBJECT_PAR_TRACE = 304;
inline constexpr uint16_t mcSUBJECT_TRACE_CONFIG = 305;

// Commands.
inline constexpr uint16_t mcTRC_NET_START = 258;
inline constexpr uint16_t mcTRC_NET_STOP = 259;
inline constexpr uint16_t mcTRC_NET_RESET = 320;
inline constexpr uint16_t mcTRC_SAVE = 341;
inline constexpr uint16_t mcTRC_NET_CLEAR_KEPT = 4416;
inline constexpr uint16_t mcTRC_NET_KEEP_START = 4437;
inline constexpr uint16_t mcTRC_PAR_START = 260;
inline constexpr uint16_t mcTRC_PAR_STOP = 261;
inline constexpr uint16_t mcTRC_PAR_START_UPLOAD = 601;
inline constexpr uint16_t mcTRC_CONFIG_LOAD = 276;

// Results of the helpers.
inline constexpr uint16_t mcTRC_OK = 0;
inline constexpr uint16_t mcTRC_WAIT = 0xFFFE;   // busy or not finished: try again next call
inline constexpr uint16_t mcTRC_FAILED = 0xFFFF;  // refused, or the manager's error

inline constexpr uint32_t mcTRC_NAME_CHARS = 31;
inline constexpr uint32_t mcTRC_CONFIG_SIZE = 832;
inline constexpr uint32_t mcTRC_CONFIG_RECORD_SIZE = 840;
inline constexpr uint32_t mcTRC_CONFIG_IN_RECORD = 8;

// The parameter-trace state byte: 0 idle, 1..19 running, 20 started, 21
// held while the other trace slot's trace runs.
inline constexpr uint8_t mcTRC_STATE_LAST_ACTIVE = 19;
inline constexpr uint8_t mcTRC_STATE_HELD = 21;

// The trace lock bytes, at the start of the McList's reserved area.
struct McTraceLocks {
  uint8_t net_trace;  // 0: the network-global object's
  uint8_t par_trace;  // 1: the multi-axis trace object's
  uint8_t reserved2[14];
};
static_assert(sizeof(McTraceLocks) == mcRESERVED_AREA_SIZE);
static_assert(offsetof(McTraceLocks, net_trace) == 0);
static_assert(offsetof(McTraceLocks, par_trace) == 1);

// A trace object's save request, the same in both objects: its start word,
// the manager's done and error bytes, name and device (terminated), format
// (0 data object, 1 and 2 file) and option.
struct McTraceRequest {
  uint32_t start;    // 0
  uint8_t done;      // 4
  uint8_t error;     // 5
  uint8_t reserved6[2];
  char name[32];     // 8
  char device[32];   // 40
  uint16_t format;   // 72
  uint16_t option;   // 74
};
static_assert(sizeof(McTraceRequest) == 76);
static_assert(offsetof(McTraceRequest, name) == 8);
static_assert(offsetof(McTraceRequest, device) == 40);
static_assert(offsetof(McTraceRequest, format) == 72);
static_assert(offsetof(McTraceRequest, option) == 74);
static_assert(offsetof(ncNET_GLOBAL, save_done) - offsetof(ncNET_GLOBAL, save_request) == 4);
static_assert(offsetof(ncNET_GLOBAL, save_name) - offsetof(ncNET_GLOBAL, save_request) == 8);
static_assert(offsetof(ncNET_GLOBAL, save_device) - offsetof(ncNET_GLOBAL, save_request) == 40);
static_assert(offsetof(ncNET_GLOBAL, save_kind) - offsetof(ncNET_GLOBAL, save_request) == 72);
static_assert(offsetof(ncNET_GLOBAL, save_format) - offsetof(ncNET_GLOBAL, save_request) == 74);
static_assert(offsetof(NcMultiAxTraceObj, save_done) - offsetof(NcMultiAxTraceObj, save_request) == 4);
static_assert(offsetof(NcMultiAxTraceObj, save_name) - offsetof(NcMultiAxTraceObj, save_request) == 8);
static_assert(offsetof(NcMultiAxTraceObj, save_device) - offsetof(NcMultiAxTraceObj, save_request) ==
              40);
static_assert(offsetof(NcMultiAxTraceObj, save_kind) - offsetof(NcMultiAxTraceObj, save_request) ==
              72);
static_assert(offsetof(NcMultiAxTraceObj, save_format) - offsetof(NcMultiAxTraceObj, save_request) ==
              74);
static_assert(offsetof(ncNET_GLOBAL, save_error_record) == 176);
static_assert(offsetof(ncNET_GLOBAL, err) == 184);
static_assert(offsetof(NcMultiAxTraceObj, err) + offsetof(NcErrSection, displayed) == 1008);

// The save parameters of an application (72 bytes).
struct McTraceSave {
  char Name[34];     // 0: up to 31 characters, terminated
  uint16_t Format;   // 34: 0 data object, 1 and 2 file
  uint16_t Option;   // 36: 0 (the parameter trace: 1 and 2 chart data into a file)
  char Device[34];   // 38: up to 31 characters, terminated
};
static_assert(sizeof(McTraceSave) == 72);
static_assert(offsetof(McTraceSave, Format) == 34);
static_assert(offsetof(McTraceSave, Option) == 36);
static_assert(offsetof(McTraceSave, Device) == 38);

// The save parameters with the word that must be 0 (80 bytes).
struct McTraceSaveParams {
  McTraceSave Save;  // 0
  uint32_t Zero;     // 72: must be 0
  uint8_t reserved76[4];
};
static_assert(sizeof(McTraceSaveParams) == 80);
static_assert(offsetof(McTraceSaveParams, Zero) == 72);

// The parameter trace's parameters: save parameters and configuration
// (912 bytes).
struct McParTraceParams {
  McTraceSaveParams Params;                // 0
  uint8_t Configuration[mcTRC_CONFIG_SIZE];  // 80
};
static_assert(sizeof(McParTraceParams) == 912);
static_assert(offsetof(McParTraceParams, Configuration) == 80);

// The trace object of an FB number (78 the network-global object, 80 and
// 102 the multi-axis trace object; 0 for other FB numbers or an object not
// bound), with its save request, error counters, error record and lock
// byte; the out-parameters may be null.
void* GetTracePointers(uint16_t fb_number, McTraceRequest** request, NcErrSection** counters,
                       NcErrRecord** record, uint8_t** lock);
// Acknowledges the trace object's oldest error (subject 1, action 257, FB
// number 0) when its counters show one: 0 when none is left, else 0xFFFE.
uint16_t AckTraceErrors(uint16_t fb_number);
// Takes the trace's lock, writes the save parameters into the object's save
// request and has the manager save the trace (404 or 304 with 341): 0
// accepted (the lock stays taken); 0xFFFE the lock or the manager is busy;
// 0xFFFF the parameters or the request were refused. The lock is released
// on every result but 0.
uint16_t SaveTrace(const McTraceSave* save, uint16_t fb_number);
// The end of a save, upload or configuration transfer: 0 done, 0xFFFF
// failed (the manager's error record in `record`, with its type), both with
// the lock released; 0xFFFE not finished.
uint16_t GetTraceDatObjStatus(McErrorView* record, uint16_t fb_number);

// The name and device fit the save request (at most 31 characters each).
// Format and option go to the manager as they are: it checks them against
// the kind of trace and enters its error, which the block shows in
// ErrorRecord.
bool trace_save_valid(const McTraceSave& save);

}  // namespace mc

// MC_ZK_NetTrace (212 bytes).
struct MC_ZK_NetTrace_typ {
  uint16_t Command;                     // 0: input
  uint8_t reserved2[2];
  mc::McTraceSaveParams Parameters;     // 4: input
  uint16_t ErrorID;                     // 84: output
  uint8_t reserved86[2];
  mc::McErrorView ErrorRecord;          // 88: output
  uint8_t ExecuteLatch;                 // 100
  uint8_t reserved101;
  uint16_t LatchedCommand;              // 102
  mc::McTraceSaveParams LatchedParameters;  // 104
  uint8_t DoneInternal;                 // 184
  uint8_t BusyInternal;                 // 185
  uint8_t ErrorInternal;                // 186
  uint8_t reserved187;
  uint16_t ErrorNumber;                 // 188
  uint8_t reserved190[2];
  mc::McErrorView ErrorRecordInternal;  // 192
  uint8_t Step;                         // 204
  uint8_t reserved205[3];
  uint8_t Execute;                      // 208: input
  uint8_t Done;                         // 209: output
  uint8_t Busy;                         // 210: output
  uint8_t Error;                        // 211: output
};
static_assert(sizeof(MC_ZK_NetTrace_typ) == 212);
static_assert(offsetof(MC_ZK_NetTrace_typ, Parameters) == 4);
static_assert(offsetof(MC_ZK_NetTrace_typ, ErrorID) == 84);
static_assert(offsetof(MC_ZK_NetTrace_typ, ErrorRecord) == 88);
static_assert(offsetof(MC_ZK_NetTrace_typ, ExecuteLatch) == 100);
static_assert(offsetof(MC_ZK_NetTrace_typ, LatchedCommand) == 102);
static_assert(offsetof(MC_ZK_NetTrace_typ, LatchedParameters) == 104);
static_assert(offsetof(MC_ZK_NetTrace_typ, DoneInternal) == 184);
static_assert(offsetof(MC_ZK_NetTrace_typ, ErrorNumber) == 188);
static_assert(offsetof(MC_ZK_NetTrace_typ, ErrorRecordInternal) == 192);
static_assert(offsetof(MC_ZK_NetTrace_typ, Step) == 204);
static_assert(offsetof(MC_ZK_NetTrace_typ, Execute) == 208);
static_assert(offsetof(MC_ZK_NetTrace_typ, Error) == 211);

// MC_ZK_ParTrace (1876 bytes).
struct MC_ZK_ParTrace_typ {
  uint16_t Command;                     // 0: input
  uint8_t reserved2[2];
  mc::McParTraceParams Parameters;      // 4: input: save parameters, then the configuration
  uint16_t ErrorID;                     // 916: output
  uint8_t reserved918[2];
  mc::McErrorView ErrorRecord;          // 920: output
  uint8_t ExecuteLatch;                 // 932
  uint8_t reserved933;
  uint16_t LatchedCommand;              // 934
  mc::McParTraceParams LatchedParameters;  // 936
  uint8_t DoneInternal;                 // 1848
  uint8_t BusyInternal;                 // 1849
  uint8_t ErrorInternal;                // 1850
  uint8_t reserved1851;
  uint16_t ErrorNumber;                 // 1852
  uint8_t reserved1854[2];
  mc::McErrorView ErrorRecordInternal;  // 1856
  uint8_t UploadSeen;                   // 1868: the trace was seen running during 601
  uint8_t Step;                         // 1869
  uint8_t reserved1870[2];
  uint8_t Execute;                      // 1872: input
  uint8_t Done;                         // 1873: output
  uint8_t Busy;                         // 1874: output
  uint8_t Error;                        // 1875: output
};
static_assert(sizeof(MC_ZK_ParTrace_typ) == 1876);
static_assert(offsetof(MC_ZK_ParTrace_typ, ErrorID) == 916);
static_assert(offsetof(MC_ZK_ParTrace_typ, ErrorRecord) == 920);
static_assert(offsetof(MC_ZK_ParTrace_typ, ExecuteLatch) == 932);
static_assert(offsetof(MC_ZK_ParTrace_typ, LatchedCommand) == 934);
static_assert(offsetof(MC_ZK_ParTrace_typ, LatchedParameters) == 936);
static_assert(offsetof(MC_ZK_ParTrace_typ, DoneInternal) == 1848);
static_assert(offsetof(MC_ZK_ParTrace_typ, ErrorNumber) == 1852);
static_assert(offsetof(MC_ZK_ParTrace_typ, ErrorRecordInternal) == 1856);
static_assert(offsetof(MC_ZK_ParTrace_typ, UploadSeen) == 1868);
static_assert(offsetof(MC_ZK_ParTrace_typ, Execute) == 1872);
static_assert(offsetof(MC_ZK_ParTrace_typ, Error) == 1875);

// MC_ZK_ParTraceConfig (1044 bytes). DataAddress: an 840-byte record, u32 at
// 0 and the 832-byte configuration at 8.
struct MC_ZK_ParTraceConfig_typ {
  uint16_t Command;                     // 0: input
  uint8_t reserved2[2];
  uint8_t* DataAddress;                 // 4: input
  mc::McTraceSave Parameters;           // 8: input
  uint16_t ErrorID;                     // 80: output
  uint8_t reserved82[2];
  mc::McErrorView ErrorRecord;          // 84: output
  uint8_t ExecuteLatch;                 // 96
  uint8_t reserved97;
  uint16_t LatchedCommand;              // 98
  uint8_t* LatchedAddress;              // 100
  uint8_t LatchedRecord[mc::mcTRC_CONFIG_RECORD_SIZE];  // 104
  mc::McTraceSave LatchedParameters;    // 944
  uint8_t DoneInternal;                 // 1016
  uint8_t BusyInternal;                 // 1017
  uint8_t ErrorInternal;                // 1018
  uint8_t reserved1019;
  uint16_t ErrorNumber;                 // 1020
  uint8_t reserved1022[2];
  mc::McErrorView ErrorRecordInternal;  // 1024
  uint8_t Step;                         // 1036
  uint8_t reserved1037[3];
  uint8_t Execute;                      // 1040: input
  uint8_t Done;                         // 1041: output
  uint8_t Busy;                         // 1042: output
  uint8_t Error;                        // 1043: output
};
static_assert(sizeof(MC_ZK_ParTraceConfig_typ) == 1044);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, DataAddress) == 4);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, Parameters) == 8);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, ErrorID) == 80);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, ErrorRecord) == 84);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, ExecuteLatch) == 96);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, LatchedCommand) == 98);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, LatchedAddress) == 100);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, LatchedRecord) == 104);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, LatchedParameters) == 944);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, DoneInternal) == 1016);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, ErrorNumber) == 1020);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, ErrorRecordInternal) == 1024);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, Execute) == 1040);
static_assert(offsetof(MC_ZK_ParTraceConfig_typ, Error) == 1043);

// MC_ZK_ReadNetTraceStatus (92 bytes).
struct MC_ZK_ReadNetTraceStatus_typ {
  mc::McTraceSaveParams Parameters;  // 0: input; only its word at 72 is read (must be 0)
  uint16_t ErrorID;                  // 80: output
  uint8_t TraceStatus;               // 82: output
  uint8_t reserved83;
  uint16_t ErrorNumber;              // 84
  uint8_t Step;                      // 86
  uint8_t Enable;                    // 87: input
  uint8_t Valid;                     // 88: output
  uint8_t Busy;                      // 89: output
  uint8_t Error;                     // 90: output
  uint8_t ErrorInternal;             // 91
};
static_assert(sizeof(MC_ZK_ReadNetTraceStatus_typ) == 92);
static_assert(offsetof(MC_ZK_ReadNetTraceStatus_typ, ErrorID) == 80);
static_assert(offsetof(MC_ZK_ReadNetTraceStatus_typ, TraceStatus) == 82);
static_assert(offsetof(MC_ZK_ReadNetTraceStatus_typ, ErrorNumber) == 84);
static_assert(offsetof(MC_ZK_ReadNetTraceStatus_typ, Step) == 86);
static_assert(offsetof(MC_ZK_ReadNetTraceStatus_typ, Enable) == 87);
static_assert(offsetof(MC_ZK_ReadNetTraceStatus_typ, Valid) == 88);
static_assert(offsetof(MC_ZK_ReadNetTraceStatus_typ, ErrorInternal) == 91);

// MC_ZK_ReadParTraceStatus (924 bytes).
struct MC_ZK_ReadParTraceStatus_typ {
  mc::McParTraceParams Parameters;  // 0: input; only its word at 72 is read (must be 0)
  uint16_t ErrorID;                 // 912: output
  uint8_t TraceStatus;              // 914: output
  uint8_t reserved915;
  uint16_t ErrorNumber;             // 916
  uint8_t Step;                     // 918
  uint8_t Enable;                   // 919: input
  uint8_t Valid;                    // 920: output
  uint8_t Busy;                     // 921: output
  uint8_t Error;                    // 922: output
  uint8_t ErrorInternal;            // 923
};
static_assert(sizeof(MC_ZK_ReadParTraceStatus_typ) == 924);
static_assert(offsetof(MC_ZK_ReadParTraceStatus_typ, ErrorID) == 912);
static_assert(offsetof(MC_ZK_ReadParTraceStatus_typ, TraceStatus) == 914);
static_assert(offsetof(MC_ZK_ReadParTraceStatus_typ, ErrorNumber) == 916);
static_assert(offsetof(MC_ZK_ReadParTraceStatus_typ, Step) == 918);
static_assert(offsetof(MC_ZK_ReadParTraceStatus_typ, Enable) == 919);
static_assert(offsetof(MC_ZK_ReadParTraceStatus_typ, Valid) == 920);
static_assert(offsetof(MC_ZK_ReadParTraceStatus_typ, ErrorInternal) == 923);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_NetTrace(MC_ZK_NetTrace_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_ParTrace(MC_ZK_ParTrace_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_ParTraceConfig(
    MC_ZK_ParTraceConfig_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_ReadNetTraceStatus(
    MC_ZK_ReadNetTraceStatus_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_ReadParTraceStatus(
    MC_ZK_ReadParTraceStatus_typ* instance);
}
