// The slot tables of a drive channel's cyclic telegram: how a ParID gets,
// shares and gives back a place in the read records from the drive or in
// the write list to the drive. A slot stays once the drive is known to carry
// it (confirmed); a later request for the same ParID shares it. Only a drive
// restart empties the tables (the axis start-up clears them).
//
// Every operation answers 0 or an error number. The callers hold the
// channel's cyclic-data lock (lockCyclData) while they change the tables.
#pragma once

#include <cstdint>

#include "mc_list.h"
#include "moviq/moviq_axis.h"

namespace mc {

// The axis object of an axis whose channel and telegram layout are known,
// or null.
McObj* cyclic_channel_obj(const MOVIQAXIS_typ* axis);

enum McCyclicSlotError : uint16_t {
  mcERR_CYC_SIZE = 29240,         // "The specified ParID cannot be used due to the data type size"
  mcERR_CYC_READ_FULL = 29242,    // "Cyclic read data full"
  mcERR_CYC_CONFIG = 29244,       // "Internal error while configuring cyclic data "
  mcERR_CYC_WRITE_FULL = 29264,   // "Cyclic write data full"
  mcERR_CYC_READ_MODE = 29305,    // "ParID cannot be read with the specified mode"
};

// Mode 1: the ParID sits in every read record and arrives every cycle;
// mode 0: it sits in one record and arrives once per rotation.
inline constexpr uint16_t mcCYC_EVERY_RECORD = 1;

uint16_t CyclicReadAlloc(MOVIQAXIS_typ* axis, uint16_t par_id, uint8_t size, void* destination,
                         uint16_t* image_offset, uint8_t* record, uint8_t* position,
                         uint8_t* confirmed, uint16_t mode);
uint16_t CyclicReadDealloc(MOVIQAXIS_typ* axis, uint16_t par_id, uint16_t mode);
uint16_t CyclicReadValid(MOVIQAXIS_typ* axis, uint16_t par_id, uint16_t mode);
uint16_t CyclicWriteAlloc(MOVIQAXIS_typ* axis, uint16_t par_id, uint8_t size, void* source,
                          uint8_t* slot_index, uint8_t* confirmed);
uint16_t CyclicWriteDealloc(MOVIQAXIS_typ* axis, uint16_t par_id);
uint16_t CyclicWriteValid(MOVIQAXIS_typ* axis, uint16_t par_id);
// The power meter's own placement: into the given record, without the fit
// checks of CyclicReadAlloc (the caller checks the record's room).
uint16_t CycReadPMAlloc(MOVIQAXIS_typ* axis, uint16_t par_id, uint8_t size, uint8_t record,
                        uint16_t* image_offset, uint8_t* position);
uint16_t CycReadPMDeAlloc(MOVIQAXIS_typ* axis, uint8_t record, uint16_t par_id);

}  // namespace mc
