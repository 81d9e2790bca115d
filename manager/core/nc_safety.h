// The safety product's side of the manager: the safety action entry (slot 2
// of every object's action table), through which the safety product's OS
// service learns an axis's name and reads its channel's safety data bit by
// bit, and the reader of the safety logbook "$safety", which enters each
// safety error of a drive into the named axis's error list and into its
// module's network trace.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

// Answers of the safety action entry.
inline constexpr uint16_t ncSKR_ERR_HANDLE = 10721;       // no object, or its self pointer is wrong
inline constexpr uint16_t ncSKR_ERR_NO_DRIVE = 10712;     // mapping: the channel has no mapped axis
inline constexpr uint16_t ncSKR_ERR_KIND = 10723;         // kind not 1..7
inline constexpr uint16_t ncSKR_ERR_TYPE = 10724;         // the object is not an axis
inline constexpr uint16_t ncSKR_ERR_NO_ENTRY = 10726;     // the block has no cyclic entry
inline constexpr uint16_t ncSKR_ERR_NO_ANSWER = 10729;    // answer address null
inline constexpr uint16_t ncSKR_ERR_NO_RECORD = 10731;    // the axis holds no object record
inline constexpr uint16_t ncSKR_ERR_SIZE = 10732;         // answer size not the kind's
inline constexpr uint16_t ncSKR_ERR_NOT_INIT = 10733;     // the axis's network is not initialised
inline constexpr uint16_t ncSKR_ERR_NETWORK = 10734;      // the axis is not on POWERLINK
inline constexpr uint16_t ncSKR_ERR_LENGTH = 10735;       // the block's data length is not the kind's
inline constexpr uint16_t ncSKR_ERR_SUB_KIND = 10736;     // the block's sub-kind is not the kind's

// Safety errors of the logbook are entered as 35000 + their offset.
inline constexpr uint16_t ncSAFETY_ERR_BASE = 35000;
// The one safety error that is never entered.
inline constexpr uint16_t ncSAFETY_ERR_NOT_ENTERED = 35241;

// Logbook entry layout, as the OS logbook delivers it.
inline constexpr uint32_t ncSLOG_TEXT_OFFSET = 16;  // u32 text offset, counted from ncSLOG_DATA
inline constexpr uint32_t ncSLOG_TEXT_LENGTH = 20;  // u32 text length, 0 no text
inline constexpr uint32_t ncSLOG_EVENT = 40;        // u32 event identifier
inline constexpr uint32_t ncSLOG_DATA = 88;         // the entry's data
inline constexpr uint32_t ncSLOG_CODE = 13;         // data: u16 safety error code
inline constexpr uint32_t ncSLOG_CHANNEL = 15;      // data: u16 axis channel, 1-based
inline constexpr uint32_t ncSLOG_INFO = 17;         // data: u32 error information
inline constexpr uint32_t ncSLOG_ENTRY_SIZE = 1024;

// The safety action entry, answer sizes of kinds 1..7 in bytes.
inline constexpr uint32_t ncSKR_ANSWER_SIZE[8] = {0, 4, 24, 40, 32, 44, 36, 48};

// Slot 2 of the action table. `object` is an NC object record whose user
// structure is a POWERLINK axis. Kind 1 writes the axis name over the text
// of the channel's safety area and answers the area's address (a u32);
// kinds 2..7 answer the channel's SekOUT or SekIN data, each data byte as
// eight bytes 0 or 1, bit 0 first, and some bytes as they are. 0, or one of
// the ncSKR_ERR_* answers (or a block's mapping error). Runs in the
// caller's task without a lock.
uint16_t skr_action_hw(void* object, uint32_t kind, void* answer, uint32_t size);

// Reads every entry of the safety logbook behind the last one read up to
// the current index the cycle hook saw, enters the safety errors, and then
// clears the pending mark of the hook's poll. The idle task runs it for
// message 251.
void read_safety_logger(NcList* list);

// One entry in the list's entry buffer: when its text names a module (and
// perhaps an axis), its error is entered.
void transfer_sekura_logger_error_to_axis(NcList* list, const uint8_t* entry);

// The module and axis named by a data point's text of `length` bytes
// ("<interface>.ST<node>.SS<channel>:" or "<interface>.ST<node>.Sekuron1:",
// the channel then from the entry's data): both null when the text names
// none; the axis null for channel 0 (the whole module).
void get_NcObjects_for_OzLogEntry(NcList* list, const char* text, size_t length,
                                  const uint8_t* data, NcModRecord** module, NcObjRecord** axis);

// The error offset of a safety error from the manager's safety error table
// (a binary search by (code low byte) × 65536 + information low 16 bits):
// 0xFFFF when the table is missing or holds no such key.
uint16_t Sekura_error_new_from_table(const NcList* list, uint8_t code_low, uint16_t info_low);

// Enters the safety error of an entry's data into the axis, or without one
// into every axis of the module that has a safety block, and writes it into
// the module's network trace.
void write_sekura_logger_error(NcList* list, NcModRecord* module, NcObjRecord* axis,
                               const uint8_t* data);

}  // namespace man
