// SaveDatModFun: the engine with which a block has the manager create a cam
// data object (NC data object type 27) from a cam profile (CamPolyData) in
// controller memory. The block fills the engine's record from its instance,
// calls it once per cycle and copies the record back.
//
// The library's one data-object request record (in the McList) carries the
// request to the manager; its semaphore gives it to one block at a time,
// from the request until the manager's answer. The manager creates the
// object in its idle task and reports the object's ident, or an error record
// that the engine shows in ErrorRecord with ErrorID 29295.
//
// The object's name has up to 15 characters (a longer one is refused with
// 29217, never cut); its index is 0..9999 (sent in BCD); the profile holds
// 1..128 polynomials, 12 + 36 bytes each (any other count is refused with
// 29217). The profile must stay unchanged until the engine is Done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mc_frame.h"

namespace mc {

inline constexpr uint16_t mcFB_SAVE_CAM_PROFILE_OBJ = 116;
// "An error has occurred. For details, see 'ErrorRecord' output "
inline constexpr uint16_t mcERR_SEE_ERROR_RECORD = 29295;

inline constexpr uint16_t mcDATOBJ_TYPE_CAM = 27;  // CamDataObject
inline constexpr uint16_t mcDATOBJ_OPTION = 0x8000;
inline constexpr uint16_t mcDATOBJ_INDEX_LIMIT = 10000;  // indices 0..9999
inline constexpr uint32_t mcDATOBJ_NAME_CHARS = 15;

// The data-object request record of the McList (68 bytes), read and
// answered by the manager's data-module creation.
struct McDataObjRequest {
  uint32_t ident;          // 0: answer: ident of the created object
  uint8_t done;            // 4: answer
  uint8_t error;           // 5: answer
  uint8_t reserved6[2];
  uint16_t error_par_id;   // 8: answer: the error record {ParID, number, information}
  uint16_t error_number;   // 10
  uint32_t error_info;     // 12
  char name[32];           // 16: name of the new object, terminated
  uint16_t type;           // 48: NC data object type
  uint8_t reserved50[2];
  uint16_t option;         // 52
  uint16_t index_bcd;      // 54: data-object index in BCD
  uint32_t length;         // 56: bytes
  const void* data;        // 60
  uint8_t semaphore[2];    // 64: {count, token}
  uint8_t reserved66[2];
};
static_assert(sizeof(McDataObjRequest) == mcDATA_OBJ_RECORD_SIZE);
static_assert(offsetof(McDataObjRequest, done) == 4);
static_assert(offsetof(McDataObjRequest, error) == 5);
static_assert(offsetof(McDataObjRequest, error_number) == 10);
static_assert(offsetof(McDataObjRequest, error_info) == 12);
static_assert(offsetof(McDataObjRequest, name) == 16);
static_assert(offsetof(McDataObjRequest, type) == 48);
static_assert(offsetof(McDataObjRequest, option) == 52);
static_assert(offsetof(McDataObjRequest, index_bcd) == 54);
static_assert(offsetof(McDataObjRequest, length) == 56);
static_assert(offsetof(McDataObjRequest, data) == 60);
static_assert(offsetof(McDataObjRequest, semaphore) == 64);

// The engine's steps.
enum McSaveDatModStep : uint8_t {
  mcSDM_IDLE = 0,
  mcSDM_LOCK = 10,   // waiting for the request semaphore
  mcSDM_WAIT = 20,   // waiting for the manager
  mcSDM_DONE = 200,
  mcSDM_ERROR = 255,
};

// The engine's record (100 bytes).
struct SaveDatModRecord {
  char Name[16];                  // 0: input: name of the new data object
  const void* DataAddress;        // 16: input: the CamPolyData
  uint16_t Index;                 // 20: input: data-object index 0..9999
  uint8_t reserved22[2];
  McErrorView ErrorRecord;        // 24: output
  uint32_t DataObjectIdent;       // 36: output
  uint16_t ErrorID;               // 40: output
  uint8_t reserved42[2];
  McErrorView ErrorRecordInternal;  // 44
  char LatchedName[16];           // 56
  const void* LatchedDataAddress;  // 72
  uint32_t Length;                // 76: bytes of the profile
  uint32_t Ident;                 // 80
  uint16_t LatchedIndex;          // 84
  uint16_t ErrorNumber;           // 86
  uint8_t Step;                   // 88
  uint8_t Token;                  // 89: the request semaphore's
  uint16_t IndexBcd;              // 90
  uint8_t Execute;                // 92: input
  uint8_t Done;                   // 93: output
  uint8_t Busy;                   // 94: output
  uint8_t Error;                  // 95: output
  uint8_t ExecuteLatch;           // 96
  uint8_t DoneInternal;           // 97
  uint8_t BusyInternal;           // 98
  uint8_t ErrorInternal;          // 99
};
static_assert(sizeof(SaveDatModRecord) == 100);
static_assert(offsetof(SaveDatModRecord, DataAddress) == 16);
static_assert(offsetof(SaveDatModRecord, Index) == 20);
static_assert(offsetof(SaveDatModRecord, ErrorRecord) == 24);
static_assert(offsetof(SaveDatModRecord, DataObjectIdent) == 36);
static_assert(offsetof(SaveDatModRecord, ErrorID) == 40);
static_assert(offsetof(SaveDatModRecord, ErrorRecordInternal) == 44);
static_assert(offsetof(SaveDatModRecord, LatchedName) == 56);
static_assert(offsetof(SaveDatModRecord, LatchedDataAddress) == 72);
static_assert(offsetof(SaveDatModRecord, Length) == 76);
static_assert(offsetof(SaveDatModRecord, Ident) == 80);
static_assert(offsetof(SaveDatModRecord, LatchedIndex) == 84);
static_assert(offsetof(SaveDatModRecord, ErrorNumber) == 86);
static_assert(offsetof(SaveDatModRecord, Step) == 88);
static_assert(offsetof(SaveDatModRecord, Token) == 89);
static_assert(offsetof(SaveDatModRecord, IndexBcd) == 90);
static_assert(offsetof(SaveDatModRecord, Execute) == 92);
static_assert(offsetof(SaveDatModRecord, Done) == 93);
static_assert(offsetof(SaveDatModRecord, Error) == 95);
static_assert(offsetof(SaveDatModRecord, ExecuteLatch) == 96);
static_assert(offsetof(SaveDatModRecord, ErrorInternal) == 99);

// One call of the engine; the FB number marks its trace entries (the
// request to the manager always carries FB number 116).
void SaveDatModFun(SaveDatModRecord* record, uint16_t fb_number);

}  // namespace mc
