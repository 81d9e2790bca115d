// The drive's parameter message protocol: the record a write handler
// receives, the state of the request being served, the read and write
// dispatch through the ParID table, the error answer, the internal write of
// firmware code and the range checks every write handler uses.
//
// A message is a u16 ParID followed by its data bytes; its answer has the
// same shape, with ParID 0xFFFF and {u16 error number, u32 information} for
// an error answer. All values are little endian. Requests are served one at
// a time in the cyclic context for the axis `glax` points to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "parid/catalogue.h"
#include "parid/drive_table.h"

namespace drv {

using parid::ParIdAttr;
using parid::ParIdDataType;

// Error numbers of the protocol and of the shared range checks.
inline constexpr uint16_t kErrInvalidParId = 1;      // "Invalid parameter ID"
inline constexpr uint16_t kErrReadOnly = 3;          // "Write access for a read-only parameter"
inline constexpr uint16_t kErrWriteOnly = 4;         // "Read access for a write-only parameter"
inline constexpr uint16_t kErrUploadOpen = 8;        // "Data block read access already initialized"
inline constexpr uint16_t kErrAboveMaxFl = 40;       // "Value of parameter higher than maximum value"
inline constexpr uint16_t kErrAboveMaxU = 41;
inline constexpr uint16_t kErrAboveMaxI = 42;
inline constexpr uint16_t kErrBelowMinFl = 52;       // "Value of parameter lower than minimum value"
inline constexpr uint16_t kErrBelowMinU = 53;
inline constexpr uint16_t kErrBelowMinI = 54;
inline constexpr uint16_t kErrNeededTooHigh = 70;    // "Value of a necessary parameter too high"
inline constexpr uint16_t kErrNeededTooLow = 71;     // "Value of a necessary parameter too low"
inline constexpr uint16_t kErrInvalidFloat = 73;     // "Invalid R4 floating point format"
inline constexpr uint16_t kErrOutsideRange = 1002;   // "Parameter outside the valid range"
inline constexpr uint16_t kErrControllerOn = 1003;   // "Parameter cannot be written while loop control is active"
// The warning answered after a value outside its range was limited and
// applied.
inline constexpr uint16_t kWarnLimited = 36001;      // "Parameter limited to valid range"

// The ParID field of an error answer and the data bytes it carries.
inline constexpr uint16_t kErrorAnswerParId = 0xFFFF;
inline constexpr uint16_t kErrorAnswerBytes = 6;

// Answer capacity in data bytes of the two parameter channels.
inline constexpr uint16_t kCycCapacity = 6;
inline constexpr uint16_t kAcycCapacity = 252;
// Bytes of an ordinary acyclic answer.
inline constexpr uint16_t kAcycDefaultSize = 10;

// Value slots of a write record: one per value, a group one per member.
inline constexpr unsigned kWrRecSlots = 4;

// What a write handler receives. A converter fills only its type's width of
// a slot (the rest of the slot is 0); handlers read only that width. A
// before-read call passes no record.
struct ParIdWrRec {
  uint16_t parid;
  uint8_t unused2[2];
  uint8_t slot[kWrRecSlots][4];
  // Behind the slots, for a function-block parameter: its instance and
  // parameter index.
  void* fb_instance;
  uint16_t fb_par_index;
  uint8_t unused26[2];
};
static_assert(offsetof(ParIdWrRec, slot) == 4);
static_assert(sizeof(ParIdWrRec) == 28);

// Slot values of a record.
uint8_t rec_u8(const ParIdWrRec* rec, unsigned slot = 0);
uint16_t rec_u16(const ParIdWrRec* rec, unsigned slot = 0);
uint32_t rec_u32(const ParIdWrRec* rec, unsigned slot = 0);
int32_t rec_i32(const ParIdWrRec* rec, unsigned slot = 0);
float rec_f32(const ParIdWrRec* rec, unsigned slot = 0);
void rec_put_u32(ParIdWrRec* rec, unsigned slot, uint32_t value);

// ---- state of the request being served (module-wide) ----

extern uint16_t cob_parid;              // ParID of the request
extern const uint8_t* cob_rd_dat_base;  // the request data (behind its ParID)
extern uint16_t cob_rd_dat_size;        // bytes of the request data
extern const uint8_t* cob_rd_dat_ptr;   // next byte of the request data
extern uint16_t cob_rd_dat_len;         // request data bytes from cob_rd_dat_ptr on
extern uint8_t* cob_wr_dat_ptr;         // next byte of the answer data
extern uint8_t write_resp_error;        // 1 while msg_rd / msg_wr run
extern uint16_t resp_error_no;          // error of the current request, 0 = none
extern uint32_t resp_error_add_info;    // its additional information
extern uint16_t acycsend_size;          // bytes of an acyclic answer: kAcycDefaultSize unless an upload sets it

// Serves one request for the current axis with an answer capacity of
// `capacity` data bytes (kCycCapacity or kAcycCapacity): the request is its
// u16 ParID followed by `data_len` data bytes; `answer` receives the u16
// ParID (0xFFFF for an error) and the answer data, and must hold 2 +
// max(capacity, 6) bytes. The answer's data length.
uint16_t serve_parid_msg(const uint8_t* request, uint16_t data_len, bool write, uint8_t* answer,
                         uint16_t capacity);

// The controller is on (above its error state) or a position-control
// movement is active: writes without attribute bit 15 are refused.
bool loop_control_active();

// Serve a write or read of `parid` with the message state set up.
void msg_wr(uint16_t parid);
void msg_rd(uint16_t parid);

// Calls the write handler of `parid` with a record whose value slots the
// caller has filled (no conversion, no controller-on check); 0, or the
// error number (1 for an undefined or function-block ParID, 3 read-only),
// which also goes into resp_error_no.
uint16_t internal_parid_wr(uint16_t parid, ParIdWrRec* rec);

// Records an error of the current request (information from the 4 bytes at
// `info`, 0 without them) and, while a request is served, answers it with
// the error in place of any answer data.
void pmod_write_error_resp(uint16_t error, const void* info);

// Range checks: 0 when the value is valid, else 1 after the error answer.
// Unsigned: above 41 (info max), below 53 (info min). Signed: 42 / 54.
// Float: 73 for an invalid value (infinite, NaN, denormal), then 40 / 52.
uint16_t check_range_ui4(uint32_t value, uint32_t min, uint32_t max);
uint16_t check_range_i4(int32_t value, int32_t min, int32_t max);
uint16_t check_range_fl(float value, float min, float max);
// For a value that another parameter needs: above 70, below 71, with that
// parameter `parid` as information (the float check answers 73 first).
uint16_t check_range_ui4_par(uint16_t parid, uint32_t value, uint32_t min, uint32_t max);
uint16_t check_range_fl_par(uint16_t parid, float value, float min, float max);
// For a module whose range checks answer one error number of its own (the
// limit crossed as information; an invalid float still answers 73).
uint16_t check_range_ui4_err(uint16_t error, uint32_t value, uint32_t min, uint32_t max);
uint16_t check_range_i4_err(uint16_t error, int32_t value, int32_t min, int32_t max);
uint16_t check_range_fl_err(uint16_t error, float value, float min, float max);
// Whether an f32 is usable: not infinite, not NaN, not denormal (0 is).
bool valid_float(float value);

}  // namespace drv
