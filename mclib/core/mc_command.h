// The command path of the function blocks: NC actions on an axis through
// the manager's library entry, parameter lists that carry only the values
// that differ from what the drive last accepted, and the trace of block
// events.
#pragma once

#include <cstdint>

#include "mc_list.h"

namespace mc {

inline constexpr uint16_t mcERR_NO_ACTION_ENTRY = 10720;
inline constexpr uint16_t mcERR_HEADER_INVALID = 10721;
inline constexpr uint16_t mcNC_RETRY = 1;
// "Internal error: Error transferring the parameter list "
inline constexpr uint16_t mcERR_PAR_LIST_TRANSFER = 29230;
// "Drive error. Call MC_(ZK_)ReadAxisError for details"
inline constexpr uint16_t mcERR_DRIVE_ERRORSTOP = 29226;

inline constexpr uint16_t mcSUBJECT_PAR_LIST = 567;
inline constexpr uint16_t mcACTION_PAR_LIST = 512;
// Subject 1: the object's error list; 257 acknowledges the displayed record.
inline constexpr uint16_t mcSUBJECT_ERROR = 1;
inline constexpr uint16_t mcACTION_ACKNOWLEDGE = 257;
inline constexpr uint16_t mcSUBJECT_READ_PARID = 165;
inline constexpr uint16_t mcACTION_READ_PARID = 265;

inline constexpr uint16_t mcPARLIST_FORMAT_SHADOW = 255;     // the manager refreshes the shadows
inline constexpr uint16_t mcPARLIST_FORMAT_NO_SHADOW = 254;
inline constexpr uint16_t mcPARLIST_MOVEMENT = 0x4000;
inline constexpr uint16_t mcPARLIST_TAIL = 0x8000;

// Results of the enter operations.
enum McEnterResult : uint8_t {
  mcENTER_EQUAL = 0,  // the value equals its shadow: nothing written
  mcENTER_ADDED = 1,
  mcENTER_FULL = 2,   // the list already holds its 134 entries: nothing written
};

// Block trace events.
enum McTraceEvent : uint16_t {
  McTraceFbError = 65470,
  McTraceFbAborted = 65471,
  McTraceFbExecuted = 65495,
};

// Hands subject, action and FB number to the manager's library entry of the
// axis's module: 0 accepted, 1 try again next cycle, 10721 the axis's NC
// object header is damaged, 10720 no library entry, else the manager's error.
uint16_t McNcaction(MOVIQAXIS_typ* axis, uint16_t subject, uint16_t action, uint16_t fb_number);
// The same for an NC object given by its header (the network-global object).
uint16_t McNcactionHeader(NcObjRecord* header, uint16_t subject, uint16_t action,
                          uint16_t fb_number);

// Adds an entry at index *count when the value differs from its shadow
// (lengths 1, 2 and 4 compared as unsigned integers, others byte by byte);
// the shadow itself is not changed. A value longer than the 8 value bytes,
// or an entry beyond the list's 134, is never written.
uint8_t enterNewParamValueToParList(McObj* obj, uint16_t* count, const void* value,
                                    ParShadow* shadow, uint8_t length, uint16_t par_id);
uint8_t enterNewParamValueToParListForce(McObj* obj, uint16_t* count, const void* value,
                                         ParShadow* shadow, uint8_t length, uint16_t par_id,
                                         uint8_t force);
// A command entry (no shadow) at index *count; mcENTER_FULL when no room.
uint8_t enterParListCommand(McObj* obj, uint16_t* count, const void* value, uint8_t length,
                            uint16_t par_id);

// The list may be built: the manager is through with the last one
// (par_list_idle) and no drive setup holds the axis.
bool par_list_free(const McObj* obj);
// Fills the header for count entries and hands the list to the manager
// (subject 567, action 512, or the library's 2560, which may carry the
// library's reserved ParIDs); the McNcaction result.
inline constexpr uint16_t mcACTION_PAR_LIST_LIB = 2560;  // 512 + 0x800
uint16_t send_par_list(MOVIQAXIS_typ* axis, McObj* obj, uint16_t count, uint16_t format,
                       uint16_t flags, uint16_t tail_count, uint16_t fb_number,
                       uint16_t action = mcACTION_PAR_LIST);

// A read list (format 0): up to `count` ParIDs whose values the manager
// reads from the drive into the given addresses (subject 567, action 2313),
// kept in the axis object's list area. Each destination takes the ParID's
// data length. The McNcaction result.
struct McReadRequest {
  uint16_t par_id;
  void* destination;
};
inline constexpr uint16_t mcACTION_PAR_LIST_READ_LIB = 2313;  // 265 + 0x800
uint16_t send_read_list(MOVIQAXIS_typ* axis, McObj* obj, const McReadRequest* reads,
                        uint16_t count, uint16_t fb_number);

// Asks the manager for the value of a drive ParID (subject 165, action 265):
// the ParID goes into the axis structure's requested ParID and the axis
// object's read area becomes the command data address, where the value
// arrives. The caller holds the object lock. The McNcaction result.
uint16_t request_par_id_read(MOVIQAXIS_typ* axis, McObj* obj, uint16_t par_id,
                             uint16_t fb_number);
// The read has been answered: the answered ParID is the requested one.
bool par_id_read_answered(const MOVIQAXIS_typ* axis);

// "Wrong data type for specified ParID"
inline constexpr uint16_t mcERR_DATA_TYPE = 29241;
// The data type code whose expected type carries the byte length in its high
// byte (fixed-length bytes).
inline constexpr uint16_t mcTYPE_BYTES = 10;

// Asks the manager for a drive ParID's data type and byte length from its
// descriptor table (subject 165, action 268, answered in the same call; 0xFFFF
// and 0xFFFF for a ParID it does not know): the ParID goes into the axis
// structure's requested ParID. The McNcaction result; type and length are set
// when it is 0.
uint16_t request_par_id_info(MOVIQAXIS_typ* axis, uint16_t par_id, uint16_t* type,
                             uint16_t* length);
// An expected data type (the type code in the low byte, for fixed-length
// bytes the length in the high byte) matches the ParID's type and length.
bool par_id_type_matches(uint16_t expected, uint16_t type, uint16_t length);
// The list may be built as far as the manager is concerned: it is through
// with the last one (reads need no more; writes also wait for a drive setup).
bool par_list_idle(const McObj* obj);

// Records a block event in the manager's network trace, and an error also
// in the axis's error list (the network-global object's without an axis).
void writeNetTraceInfo(uint32_t event_fb, const MOVIQAXIS_typ* axis, uint32_t info);
// The trace of a block's event: the event with the block's FB number, the
// axis, and the ErrorID with the FB number that owns the axis now.
void trace_block_event(uint16_t event, uint16_t fb_number, const MOVIQAXIS_typ* axis,
                       uint16_t error_id);

}  // namespace mc
