// The cyclic data blocks: direct use of a drive channel's cyclic telegram
// by an application.
//
// - MC_ZK_InitCyclicRead (FB 11) and MC_ZK_InitCyclicWrite (FB 12), Execute
//   blocks, set a channel up and end Done; from then on the library's
//   cyclic processing fills DataAddress every time the value arrives, or
//   sends the value at DataAddress every cycle. The channel stays.
// - MC_ZK_CyclicRead (FB 69) and MC_ZK_CyclicWrite (FB 70), Enable blocks,
//   set a channel up and then copy the value themselves on every call while
//   Enable is TRUE. The slot stays when Enable falls.
// - MC_ZK_CyclicReadDataInfo (FB 98) shows how the channel's read telegram
//   is occupied and how often each record comes.
//
// A set-up that the drive refuses leaves its block in its error state with
// Busy, Done (Valid) and Error FALSE and no ErrorID, until Execute or Enable
// falls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/moviq_axis.h"

// MC_ZK_InitCyclicRead (56 bytes).
struct MC_ZK_InitCyclicRead_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint16_t ParID;              // 4: input
  uint8_t reserved6[2];
  void* DataAddress;           // 8: input: variable that receives the value
  uint16_t DataType;           // 12: input: type code, high byte the length of type 10; 0xFFFF any
  uint16_t Mode;               // 14: input: 0 once per rotation, 1 every cycle
  uint16_t ErrorID;            // 16: output
  uint8_t CyclToken;           // 18
  uint8_t ParListToken;        // 19
  MOVIQAXIS_typ* LatchedAxis;  // 20
  uint16_t LatchedParID;       // 24
  uint8_t reserved26[2];
  void* LatchedDataAddress;    // 28
  uint16_t LatchedDataType;    // 32
  uint16_t LatchedMode;        // 34
  uint16_t ErrorNumber;        // 36
  uint16_t ImageOffset;        // 38
  uint8_t reserved40[5];
  uint8_t Record;              // 45
  uint8_t edge;                // 46: a rising Execute not yet taken (not placed by the layout)
  uint8_t reserved47;
  uint8_t State;               // 48
  uint8_t Execute;             // 49: input
  uint8_t Done;                // 50: output
  uint8_t Busy;                // 51: output
  uint8_t Error;               // 52: output
  uint8_t LatchedExecute;      // 53
  uint8_t DoneKept;            // 54
  uint8_t ErrorKept;           // 55
};
static_assert(sizeof(MC_ZK_InitCyclicRead_typ) == 56);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, ParID) == 4);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, DataAddress) == 8);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, DataType) == 12);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, Mode) == 14);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, ErrorID) == 16);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, CyclToken) == 18);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, ParListToken) == 19);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, LatchedAxis) == 20);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, LatchedParID) == 24);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, LatchedDataAddress) == 28);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, LatchedDataType) == 32);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, LatchedMode) == 34);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, ErrorNumber) == 36);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, ImageOffset) == 38);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, Record) == 45);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, State) == 48);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, Execute) == 49);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, Done) == 50);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, Busy) == 51);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, Error) == 52);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, LatchedExecute) == 53);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, DoneKept) == 54);
static_assert(offsetof(MC_ZK_InitCyclicRead_typ, ErrorKept) == 55);

// MC_ZK_InitCyclicWrite (52 bytes).
struct MC_ZK_InitCyclicWrite_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint16_t ParID;              // 4: input
  uint8_t reserved6[2];
  void* DataAddress;           // 8: input: variable whose value is sent
  uint16_t DataType;           // 12: input
  uint8_t reserved14[2];
  uint16_t ErrorID;            // 16: output
  uint8_t CyclToken;           // 18
  uint8_t ParListToken;        // 19
  MOVIQAXIS_typ* LatchedAxis;  // 20
  uint16_t LatchedParID;       // 24
  uint8_t reserved26[2];
  void* LatchedDataAddress;    // 28
  uint16_t LatchedDataType;    // 32
  uint8_t edge;                // 34: a rising Execute not yet taken (not placed by the layout)
  uint8_t reserved35[5];
  uint16_t ErrorNumber;        // 40
  uint8_t SlotIndex;           // 42
  uint8_t EntrySize;           // 43
  uint8_t State;               // 44
  uint8_t Execute;             // 45: input
  uint8_t Done;                // 46: output
  uint8_t Busy;                // 47: output
  uint8_t Error;               // 48: output
  uint8_t LatchedExecute;      // 49
  uint8_t DoneKept;            // 50
  uint8_t ErrorKept;           // 51
};
static_assert(sizeof(MC_ZK_InitCyclicWrite_typ) == 52);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, DataAddress) == 8);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, DataType) == 12);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, ErrorID) == 16);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, CyclToken) == 18);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, ParListToken) == 19);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, LatchedAxis) == 20);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, LatchedParID) == 24);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, LatchedDataAddress) == 28);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, LatchedDataType) == 32);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, ErrorNumber) == 40);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, SlotIndex) == 42);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, EntrySize) == 43);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, State) == 44);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, Execute) == 45);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, Done) == 46);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, Busy) == 47);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, Error) == 48);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, LatchedExecute) == 49);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, DoneKept) == 50);
static_assert(offsetof(MC_ZK_InitCyclicWrite_typ, ErrorKept) == 51);

// MC_ZK_CyclicRead (52 bytes).
struct MC_ZK_CyclicRead_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint16_t ParID;              // 4: input
  uint8_t reserved6[2];
  void* DataAddress;           // 8: input; a new non-zero address moves the copying
  uint16_t DataType;           // 12: input
  uint16_t Mode;               // 14: input: 0 or 1
  uint16_t ErrorID;            // 16: output
  uint8_t reserved18[2];
  MOVIQAXIS_typ* LatchedAxis;  // 20
  uint8_t ValidKept;           // 24
  uint8_t BusyKept;            // 25
  uint8_t ErrorKept;           // 26
  uint8_t ParListToken;        // 27
  uint16_t ErrorNumber;        // 28
  uint16_t LatchedParID;       // 30
  void* LatchedDataAddress;    // 32
  uint16_t LatchedDataType;    // 36
  uint16_t LatchedMode;        // 38
  uint16_t ImageOffset;        // 40
  uint8_t Record;              // 42
  uint8_t Position;            // 43
  uint8_t State;               // 44
  uint8_t CyclToken;           // 45
  uint8_t edge;                // 46: a rising Enable not yet taken (not placed by the layout)
  uint8_t LatchedEnable;       // 47: (not placed by the layout)
  uint8_t Enable;              // 48: input
  uint8_t Valid;               // 49: output
  uint8_t Busy;                // 50: output
  uint8_t Error;               // 51: output
};
static_assert(sizeof(MC_ZK_CyclicRead_typ) == 52);
static_assert(offsetof(MC_ZK_CyclicRead_typ, Mode) == 14);
static_assert(offsetof(MC_ZK_CyclicRead_typ, ErrorID) == 16);
static_assert(offsetof(MC_ZK_CyclicRead_typ, LatchedAxis) == 20);
static_assert(offsetof(MC_ZK_CyclicRead_typ, ValidKept) == 24);
static_assert(offsetof(MC_ZK_CyclicRead_typ, ParListToken) == 27);
static_assert(offsetof(MC_ZK_CyclicRead_typ, ErrorNumber) == 28);
static_assert(offsetof(MC_ZK_CyclicRead_typ, LatchedParID) == 30);
static_assert(offsetof(MC_ZK_CyclicRead_typ, LatchedDataAddress) == 32);
static_assert(offsetof(MC_ZK_CyclicRead_typ, LatchedDataType) == 36);
static_assert(offsetof(MC_ZK_CyclicRead_typ, LatchedMode) == 38);
static_assert(offsetof(MC_ZK_CyclicRead_typ, ImageOffset) == 40);
static_assert(offsetof(MC_ZK_CyclicRead_typ, Record) == 42);
static_assert(offsetof(MC_ZK_CyclicRead_typ, Position) == 43);
static_assert(offsetof(MC_ZK_CyclicRead_typ, State) == 44);
static_assert(offsetof(MC_ZK_CyclicRead_typ, CyclToken) == 45);
static_assert(offsetof(MC_ZK_CyclicRead_typ, Enable) == 48);
static_assert(offsetof(MC_ZK_CyclicRead_typ, Valid) == 49);
static_assert(offsetof(MC_ZK_CyclicRead_typ, Busy) == 50);
static_assert(offsetof(MC_ZK_CyclicRead_typ, Error) == 51);

// MC_ZK_CyclicWrite (52 bytes).
struct MC_ZK_CyclicWrite_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint16_t ParID;              // 4: input
  uint8_t reserved6[2];
  void* DataAddress;           // 8: input; a new non-zero address moves the copying
  uint16_t DataType;           // 12: input
  uint16_t Mode;               // 14: input: 256 also writes straight into the telegram
  uint16_t ErrorID;            // 16: output
  uint8_t reserved18[2];
  MOVIQAXIS_typ* LatchedAxis;  // 20
  uint8_t ValidKept;           // 24
  uint8_t BusyKept;            // 25
  uint8_t ErrorKept;           // 26
  uint8_t ParListToken;        // 27
  uint16_t ErrorNumber;        // 28
  uint16_t LatchedParID;       // 30
  void* LatchedDataAddress;    // 32
  uint16_t LatchedDataType;    // 36
  uint16_t LatchedMode;        // 38
  uint8_t SlotIndex;           // 40
  uint8_t State;               // 41
  uint8_t EntrySize;           // 42
  uint8_t CyclToken;           // 43
  uint8_t edge;                // 44: a rising Enable not yet taken (not placed by the layout)
  uint8_t LatchedEnable;       // 45: (not placed by the layout)
  uint8_t reserved46[2];
  uint8_t Enable;              // 48: input
  uint8_t Valid;               // 49: output
  uint8_t Busy;                // 50: output
  uint8_t Error;               // 51: output
};
static_assert(sizeof(MC_ZK_CyclicWrite_typ) == 52);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, Mode) == 14);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, ErrorID) == 16);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, LatchedAxis) == 20);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, ValidKept) == 24);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, ParListToken) == 27);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, ErrorNumber) == 28);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, LatchedParID) == 30);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, LatchedDataAddress) == 32);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, LatchedDataType) == 36);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, LatchedMode) == 38);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, SlotIndex) == 40);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, State) == 41);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, EntrySize) == 42);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, CyclToken) == 43);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, Enable) == 48);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, Valid) == 49);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, Busy) == 50);
static_assert(offsetof(MC_ZK_CyclicWrite_typ, Error) == 51);

// One read record as MC_ZK_CyclicReadDataInfo shows it (40 bytes).
struct MC_ZK_CyclicRecordInfo {
  uint16_t BytesUsed;        // 0
  uint8_t reserved2[2];
  uint8_t OneByteEntries;    // 4
  uint8_t TwoByteEntries;    // 5
  uint8_t FourByteEntries;   // 6
  uint8_t reserved7;
  uint16_t ParID[12];        // 8: the record's slots in order, 0 free
  uint8_t reserved32[8];
};
static_assert(sizeof(MC_ZK_CyclicRecordInfo) == 40);
static_assert(offsetof(MC_ZK_CyclicRecordInfo, OneByteEntries) == 4);
static_assert(offsetof(MC_ZK_CyclicRecordInfo, ParID) == 8);

// MC_ZK_CyclicReadDataInfo (368 bytes).
struct MC_ZK_CyclicReadDataInfo_typ {
  MOVIQAXIS_typ* Axis;         // 0
  uint16_t ErrorID;            // 4: output
  uint16_t NumberOfRecords;    // 6: output: read records in use
  uint16_t NumberOfEntries;    // 8: output: read slots allocated
  uint8_t reserved10[2];
  uint32_t RecordCycleTime;    // 12: output: time between two records, unit of the class cycle time
  uint32_t RotationTime;       // 16: output: RecordCycleTime x NumberOfRecords
  uint16_t LastRecord;         // 20: output: record requested last
  MC_ZK_CyclicRecordInfo Records[8];  // 22: output, per record in use
  uint8_t reserved342[2];
  MOVIQAXIS_typ* LatchedAxis;  // 344
  uint8_t ValidKept;           // 348
  uint8_t BusyKept;            // 349
  uint8_t ErrorKept;           // 350
  uint8_t TaskClass;           // 351: task-class index of the channel's cyclic data
  uint16_t ErrorNumber;        // 352
  uint8_t State;               // 354: (u16, high byte always 0)
  uint8_t StateHigh;           // 355
  uint8_t CyclToken;           // 356
  uint8_t edge;                // 357: a rising Enable not yet taken (not placed by the layout)
  uint8_t LatchedEnable;       // 358: (not placed by the layout)
  uint8_t reserved359;
  uint32_t CycleTime;          // 360: cycle time of that task class
  uint8_t Enable;              // 364: input
  uint8_t Valid;               // 365: output
  uint8_t Busy;                // 366: output
  uint8_t Error;               // 367: output
};
static_assert(sizeof(MC_ZK_CyclicReadDataInfo_typ) == 368);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, NumberOfRecords) == 6);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, NumberOfEntries) == 8);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, RecordCycleTime) == 12);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, RotationTime) == 16);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, LastRecord) == 20);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, Records) == 22);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, LatchedAxis) == 344);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, ValidKept) == 348);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, TaskClass) == 351);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, ErrorNumber) == 352);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, State) == 354);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, CyclToken) == 356);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, CycleTime) == 360);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, Enable) == 364);
static_assert(offsetof(MC_ZK_CyclicReadDataInfo_typ, Error) == 367);

extern "C" {
__attribute__((visibility("default"))) void MC_ZK_InitCyclicRead(
    MC_ZK_InitCyclicRead_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_InitCyclicWrite(
    MC_ZK_InitCyclicWrite_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_CyclicRead(MC_ZK_CyclicRead_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_CyclicWrite(MC_ZK_CyclicWrite_typ* instance);
__attribute__((visibility("default"))) void MC_ZK_CyclicReadDataInfo(
    MC_ZK_CyclicReadDataInfo_typ* instance);
}

namespace mc {

// MC_ZK_CyclicWrite's Mode that also writes the value straight into the
// to-drive telegram.
inline constexpr uint16_t mcCYC_WRITE_AT_ONCE = 256;

// Block states besides the set-up steps of mc_cyclic_channels.h.
enum McCyclicBlockState : uint8_t {
  mcCYCB_WAIT_INIT = 1,   // Enable reader: waiting for the axis start-up
  mcCYCB_READING = 10,    // MC_ZK_CyclicRead copies
  mcCYCB_INFO_WAIT = 10,  // MC_ZK_CyclicReadDataInfo waits for the axis start-up
  mcCYCB_INFO = 20,       // MC_ZK_CyclicReadDataInfo shows the occupation
  mcCYCB_READY = 30,      // set-up done: Done, or MC_ZK_CyclicWrite copies
};

}  // namespace mc
