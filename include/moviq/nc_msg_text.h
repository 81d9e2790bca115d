// The message-text request: what a caller (the function-block library, an
// object's error section, the web diagnostics) hands the manager to turn an
// error record into lines of text, and the function-block name table the
// info lines use. The request is filled by the library, so its layout is
// fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_object.h"

// Results of a request (status, byte 14).
enum NcMsgTextStatus : int16_t {
  ncMSG_OK = 0,             // in progress or done
  ncMSG_NO_BUFFER = 1,      // no text buffer
  ncMSG_SHORT_BUFFER = 2,   // buffer shorter than ncMSG_MIN_BUFFER bytes
  ncMSG_DIAGNOSTIC = 3,     // a diagnostic text stands in the buffer
};
inline constexpr uint16_t ncMSG_MIN_BUFFER = 40;
inline constexpr uint16_t ncMSG_MIN_COLUMNS = 4;

// Format bits (byte 16).
inline constexpr uint16_t ncMSG_FMT_TERMINATED = 0x1;  // each line is a zero-terminated string
inline constexpr uint16_t ncMSG_FMT_WRAP = 0x2;        // wrap at blanks

struct NcMsgTextRequest {
  uint32_t reserved0;      // 0
  NcErrRecord record;      // 4: used when `external` is null
  uint16_t lines;          // 12: lines written (result; non-zero: done)
  int16_t status;          // 14: NcMsgTextStatus
  uint16_t format;         // 16: ncMSG_FMT_* bits
  uint16_t columns;        // 18: bytes per line, at least 4
  char element[12];        // 20: text element name; empty: the built-in set
  uint16_t buffer_length;  // 32: bytes, at least `columns`
  uint16_t spare;          // 34
  char* buffer;            // 36
  const NcErrRecord* external;  // 40: the record, or null
  uint32_t reserved44;     // 44
};
static_assert(sizeof(NcMsgTextRequest) == 48);
static_assert(offsetof(NcMsgTextRequest, record) == 4);
static_assert(offsetof(NcMsgTextRequest, lines) == 12);
static_assert(offsetof(NcMsgTextRequest, status) == 14);
static_assert(offsetof(NcMsgTextRequest, format) == 16);
static_assert(offsetof(NcMsgTextRequest, columns) == 18);
static_assert(offsetof(NcMsgTextRequest, element) == 20);
static_assert(offsetof(NcMsgTextRequest, buffer_length) == 32);
static_assert(offsetof(NcMsgTextRequest, buffer) == 36);
static_assert(offsetof(NcMsgTextRequest, external) == 40);
static_assert(offsetof(NcMsgTextRequest, reserved44) == 44);

// How the info of an error record is shown (type byte of the error-info
// descriptor). Types 1, 9..14 and 17 and above are not renderable.
enum NcErrInfoType : uint8_t {
  ncINFO_NONE = 0,
  ncINFO_I8 = 2,           // first info byte, signed
  ncINFO_I16 = 3,          // low half of the info word
  ncINFO_I32 = 4,
  ncINFO_U8 = 5,
  ncINFO_U16 = 6,          // for function-block errors: the function block's name
  ncINFO_U32 = 7,
  ncINFO_F32 = 8,          // the four info bytes
  ncINFO_PARID_VALUE = 15,  // a value of the record's ParID, in that ParID's data type
  ncINFO_PARID = 16,        // a ParID number followed by its name
};

// Function-block errors whose u16 info is a function-block number.
inline constexpr uint16_t ncERR_FB_FIRST = 29200;
inline constexpr uint16_t ncERR_FB_LAST = 29699;

// The function-block name table MC_FB_INFO_BIN_DAT: u32 count, then `count`
// records ascending by FB number; unused records carry 0xFFFFFFFF.
struct McFbInfoRec {
  uint32_t number;  // 0
  char name[40];    // 4
};
static_assert(sizeof(McFbInfoRec) == 44);
static_assert(offsetof(McFbInfoRec, name) == 4);

inline constexpr uint32_t ncMC_FB_INFO_COUNT = 256;
inline constexpr uint32_t ncMC_FB_NAMED = 149;  // FB numbers 1..149

struct McFbInfoBinDat {
  uint32_t count;                        // 0: 256
  McFbInfoRec rec[ncMC_FB_INFO_COUNT];   // 4
};
static_assert(sizeof(McFbInfoBinDat) == 4 + 44 * ncMC_FB_INFO_COUNT);
