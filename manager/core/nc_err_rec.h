// Error records of the NC objects and the manager's FIFOs of fixed-size
// records.
//
// Every error that concerns an NC object becomes an NcErrRecord in the
// object's error list: one record displayed in the error section of its user
// structure and up to 20 behind it in the object's error FIFO, each with its
// OS clock time stamp. The application acknowledges the displayed record,
// which brings the next one forward. The section's counters tell how many
// errors, warnings and function-block errors the list holds. A record that
// arrives while the FIFO is full is lost; the loss is shown as the record
// {0, 32037, 0} at the next acknowledgement. The FIFO, the counters and the
// displayed record change only under "MoviqGlVarCritS".
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "moviq/nc_object.h"

namespace man {

// Error classes by number.
inline constexpr uint16_t ncERR_FB_FIRST = 29200;  // function-block errors 29200..29699
inline constexpr uint16_t ncERR_FB_LAST = 29699;
inline constexpr uint16_t ncERR_WARNING_BIT = 0x8000;  // warnings

// Error numbers of the error lists.
inline constexpr uint16_t ncERR_MASTER_ENCODER = 1008;  // master for network coupling deactivated
inline constexpr uint16_t ncERR_FIFO_OVERFLOW = 32037;  // error message(s) lost (FIFO overflow)

// Answers of EnterErrorRecord.
inline constexpr uint16_t ncERR_HANDLE_INVALID = 10721;  // null address or wrong self pointer
inline constexpr uint16_t ncERR_NO_ERR_SECTION = 10724;
inline constexpr uint16_t ncERR_RECORD_NULL = 10729;
inline constexpr uint16_t ncERR_RECORD_EMPTY = 10730;  // error number 0
inline constexpr uint16_t ncERR_HANDLE_NULL = 10731;

// An empty FIFO of `count` entries of `entry_size` bytes behind its header.
// The offsets are 16-bit: a FIFO is cut to the entries they can reach.
void nc_fifo_init(NcFifo* fifo, uint16_t entry_size, uint32_t count);

// 1 when the FIFO is full. Otherwise 0, *entry the place to fill and *next
// the write offset the caller stores once the entry is filled; the full bit
// is set already when that offset reaches the read offset.
uint16_t nc_fifo_get_p_wr_data(NcFifo* fifo, uint8_t** entry, uint16_t* next);
// 1 when the FIFO is empty. Otherwise 0, *entry the oldest entry and *next
// the read offset the caller stores (clearing the state word) once taken.
uint16_t nc_fifo_get_p_rd_data(NcFifo* fifo, uint8_t** entry, uint16_t* next);

// Enters the record into the object's error list and the module's network
// trace. Always 0.
uint16_t write_err_rec(NcObjRecord* object, const NcErrRecord* record);

// Acknowledges the displayed record of the object (NC action subject 1,
// action 257): the next record, the overflow record 32037 or, with an empty
// FIFO, {0, 0, 0} and all counters cleared. Nothing when the list is empty.
void nc_err_rec_acknowledge(NcObjRecord* object);

// The entry for the function-block library (ncalloc 0xFFF5): enters `record`
// into the object whose handle word is at `handle`. 0, or 10721 null address
// or wrong self pointer, 10731 null handle, 10724 object without error
// section, 10729 null record, 10730 error number 0.
uint16_t EnterErrorRecord(NcList* list, NcObjRecord* const* handle, const NcErrRecord* record);

// Enters the record into every mapped axis and virtual axis of the module
// (not its module objects), skipping those done by an earlier call. 1 when
// `retry` is set and an object could not take it (call again later), else 0;
// with `trace` set the record also goes once into the module's network trace.
uint16_t write_err_rec_all(NcModRecord* module, const NcErrRecord* record, uint8_t retry,
                           uint8_t trace);

// Enters the command error record of the object's channel into the object
// and resets it to the module's empty record: 0, or 1 for an object outside
// the module's channels (nothing entered).
uint16_t write_and_clear_ncobj_cmd_err_rec(NcModRecord* module, NcObjRecord* object);
// Puts `error` and `par_id` into that command error record (keeping its
// information), then enters and resets it as above.
uint16_t write_err_rec_cmd(NcModRecord* module, NcObjRecord* object, uint16_t error,
                           uint16_t par_id);

}  // namespace man
