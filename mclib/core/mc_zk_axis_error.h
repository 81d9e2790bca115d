// The error-list blocks of the maker set:
//
// - MC_ZK_ReadAxisError (FB 105), Enable: goes through the error list of an
//   axis, or with Axis 0xFFFFFFFF of the network-global object, one record
//   at a time, with the record's text in the application's buffer when a
//   text mode is chosen, and acknowledges the shown record on a rising edge
//   of Acknowledge (modes 2 and 3: every record on one edge).
// - MC_ZK_AxisErrorCollector (FB 104), Enable: condenses the error state of
//   one axis, or with Axis 0xFFFFFFFF of all axes and the network, into
//   four flags.
// - MC_ZK_GetErrorText (FB 77), Execute: has the manager build the text of
//   any error record into the application's buffer, through the library's
//   one text request record, which its token lock hands to one caller at a
//   time.
//
// A text buffer is cleared only as it was taken: the latched address with
// the latched length, never an address of 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_frame.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_list.h"

// Axis input that stands for the network-global object (all drives).
inline MOVIQAXIS_typ* const mcAXIS_NET_GLOBAL =
    reinterpret_cast<MOVIQAXIS_typ*>(static_cast<uintptr_t>(0xFFFFFFFFu));

// The text settings of a request as a block latches them (28 bytes).
struct McTextSettings {
  uint16_t Format;      // 0: 0..3, the manager's line format bits
  uint16_t Columns;     // 2: bytes per line
  uint16_t DataLength;  // 4: bytes of the buffer
  uint8_t reserved6[2];
  char* DataAddress;    // 8: the buffer
  char Name[16];        // 12: the error-text module, at most 11 characters
};
static_assert(sizeof(McTextSettings) == 28);
static_assert(offsetof(McTextSettings, DataAddress) == 8);
static_assert(offsetof(McTextSettings, Name) == 12);

// MC_ZK_ReadAxisError (132 bytes).
struct MC_ZK_ReadAxisError_typ {
  MOVIQAXIS_typ* Axis;              // 0: 0xFFFFFFFF: the network-global object
  uint16_t Mode;                    // 4: 0, 2 without text; 1, 3 with text; 2, 3 acknowledge all
  uint8_t reserved6[2];
  uint16_t Format;                  // 8
  uint16_t Columns;                 // 10
  uint16_t DataLength;              // 12
  uint8_t reserved14[2];
  char* DataAddress;                // 16
  char DataObjectName[16];          // 20: at most 11 characters used
  uint16_t ErrorID;                 // 36: output
  uint8_t reserved38[2];
  mc::McErrorView ErrorRecord;      // 40: output
  uint16_t FunctionBlockErrorCount;  // 52: output
  uint16_t AxisErrorCount;          // 54: output
  uint16_t AxisWarningCount;        // 56: output
  uint8_t reserved58[2];
  MOVIQAXIS_typ* LatchedAxis;       // 60
  uint8_t ValidFlag;                // 64
  uint8_t BusyFlag;                 // 65
  uint8_t ErrorFlag;                // 66
  uint8_t reserved67;
  uint16_t InternalErrorID;         // 68
  uint16_t State;                   // 70
  NcErrSection* Section;            // 72: the error section of the latched object
  uint16_t LatchedMode;             // 76
  uint8_t AckLatch;                 // 78: the rising edge of Acknowledge was taken
  uint8_t RecordFlag;               // 79
  uint8_t AckAll;                   // 80: acknowledge the following records without an edge
  uint8_t reserved81[3];
  McTextSettings Latched;           // 84
  mc::McErrorView Record;           // 112
  uint8_t Enable;                   // 124
  uint8_t Acknowledge;              // 125
  uint8_t Valid;                    // 126: output
  uint8_t Busy;                     // 127: output
  uint8_t Error;                    // 128: output
  uint8_t RecordAvailable;          // 129: output
  uint8_t reserved130[2];
};
static_assert(sizeof(MC_ZK_ReadAxisError_typ) == 132);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Mode) == 4);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Format) == 8);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Columns) == 10);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, DataLength) == 12);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, DataAddress) == 16);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, DataObjectName) == 20);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, ErrorID) == 36);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, ErrorRecord) == 40);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, FunctionBlockErrorCount) == 52);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, AxisErrorCount) == 54);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, AxisWarningCount) == 56);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, LatchedAxis) == 60);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, ValidFlag) == 64);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, ErrorFlag) == 66);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, InternalErrorID) == 68);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, State) == 70);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Section) == 72);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, LatchedMode) == 76);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, AckLatch) == 78);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, RecordFlag) == 79);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, AckAll) == 80);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Latched) == 84);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Record) == 112);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Enable) == 124);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Acknowledge) == 125);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Valid) == 126);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Busy) == 127);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, Error) == 128);
static_assert(offsetof(MC_ZK_ReadAxisError_typ, RecordAvailable) == 129);

// MC_ZK_AxisErrorCollector (28 bytes).
struct MC_ZK_AxisErrorCollector_typ {
  MOVIQAXIS_typ* Axis;         // 0: 0xFFFFFFFF: all axes and the network
  uint16_t ErrorID;            // 4: output
  uint8_t reserved6[2];
  MOVIQAXIS_typ* LatchedAxis;  // 8
  uint8_t ValidFlag;           // 12
  uint8_t BusyFlag;            // 13
  uint8_t ErrorFlag;           // 14
  uint8_t reserved15;
  uint16_t InternalErrorID;    // 16
  uint16_t State;              // 18
  uint8_t Enable;              // 20
  uint8_t Valid;               // 21: output
  uint8_t Busy;                // 22: output
  uint8_t Error;               // 23: output
  uint8_t FunctionBlockError;  // 24: output
  uint8_t AxisError;           // 25: output
  uint8_t AxisWarning;         // 26: output
  uint8_t ErrorStop;           // 27: output
};
static_assert(sizeof(MC_ZK_AxisErrorCollector_typ) == 28);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, ErrorID) == 4);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, LatchedAxis) == 8);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, ValidFlag) == 12);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, InternalErrorID) == 16);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, State) == 18);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, Enable) == 20);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, Valid) == 21);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, FunctionBlockError) == 24);
static_assert(offsetof(MC_ZK_AxisErrorCollector_typ, ErrorStop) == 27);

// MC_ZK_GetErrorText (100 bytes).
struct MC_ZK_GetErrorText_typ {
  uint16_t Format;              // 0
  uint16_t Columns;             // 2
  uint16_t DataLength;          // 4
  uint8_t reserved6[2];
  char* DataAddress;            // 8
  char DataObjectName[16];      // 12: at most 11 characters used
  mc::McErrorView ErrorRecord;  // 28: input: the record whose text is built
  uint16_t ErrorID;             // 40: output
  uint8_t reserved42[2];
  uint8_t ExecuteSeen;          // 44: Execute of the previous call
  uint8_t RecordToken;          // 45: token of the library's text request record
  uint8_t edge;                 // 46 (placed here): a rising Execute not yet taken
  uint8_t State;                // 47 (placed here)
  McTextSettings Latched;       // 48
  mc::McErrorView LatchedRecord;  // 76
  uint8_t DoneFlag;             // 88
  uint8_t BusyFlag;             // 89
  uint8_t ErrorFlag;            // 90
  uint8_t reserved91;
  uint16_t InternalErrorID;     // 92
  uint8_t reserved94[2];
  uint8_t Execute;              // 96
  uint8_t Done;                 // 97: output
  uint8_t Busy;                 // 98: output
  uint8_t Error;                // 99: output
};
static_assert(sizeof(MC_ZK_GetErrorText_typ) == 100);
static_assert(offsetof(MC_ZK_GetErrorText_typ, DataLength) == 4);
static_assert(offsetof(MC_ZK_GetErrorText_typ, DataAddress) == 8);
static_assert(offsetof(MC_ZK_GetErrorText_typ, DataObjectName) == 12);
static_assert(offsetof(MC_ZK_GetErrorText_typ, ErrorRecord) == 28);
static_assert(offsetof(MC_ZK_GetErrorText_typ, ErrorID) == 40);
static_assert(offsetof(MC_ZK_GetErrorText_typ, ExecuteSeen) == 44);
static_assert(offsetof(MC_ZK_GetErrorText_typ, RecordToken) == 45);
static_assert(offsetof(MC_ZK_GetErrorText_typ, Latched) == 48);
static_assert(offsetof(MC_ZK_GetErrorText_typ, LatchedRecord) == 76);
static_assert(offsetof(MC_ZK_GetErrorText_typ, DoneFlag) == 88);
static_assert(offsetof(MC_ZK_GetErrorText_typ, InternalErrorID) == 92);
static_assert(offsetof(MC_ZK_GetErrorText_typ, Execute) == 96);
static_assert(offsetof(MC_ZK_GetErrorText_typ, Error) == 99);

extern "C" __attribute__((visibility("default"))) void MC_ZK_ReadAxisError(
    MC_ZK_ReadAxisError_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_AxisErrorCollector(
    MC_ZK_AxisErrorCollector_typ* instance);
extern "C" __attribute__((visibility("default"))) void MC_ZK_GetErrorText(
    MC_ZK_GetErrorText_typ* instance);

namespace mc {

inline constexpr uint16_t mcFB_GET_ERROR_TEXT = 77;
inline constexpr uint16_t mcFB_AXIS_ERROR_COLLECTOR = 104;
inline constexpr uint16_t mcFB_ZK_READ_AXIS_ERROR = 105;

// ErrorIDs of the error-text requests.
enum McErrorTextError : uint16_t {
  mcERR_NO_DATA_OBJECT = 29260,  // "No data object name specified"
  mcERR_DATA_LENGTH = 29293,     // "Specified data length is 0 or too low"
  mcERR_NO_ERROR_TEXT = 29294,   // "Not able to determine error text. ..."
};

// Subject 1, action 271: the text of the displayed record into the error
// section's buffer.
inline constexpr uint16_t mcACTION_ERROR_TEXT = 271;

// The longest error-text module name a request holds.
inline constexpr uint32_t mcTEXT_NAME_CHARS = 11;

// States of MC_ZK_ReadAxisError.
enum McZkReadAxisErrorState : uint16_t {
  mcZRAE_IDLE = 0,
  mcZRAE_LOOKING = 10,
  mcZRAE_TEXT = 20,
  mcZRAE_SHOWN = 30,
  mcZRAE_CLEARING = 50,
  mcZRAE_ERROR = 255,
};

// The network-global object's user structure, null while it is not bound.
ncNET_GLOBAL* net_global_object();

}  // namespace mc
