// Parameter lists in the manager: the commands 406 (write a ParList to the
// drive) and 408 (read its ParIDs back), queued by the dispatcher for
// subject 567. A list is checked, then sent one entry per request over the
// channel's cyclic parameter channel, each request waiting for the drive's
// answer. The outcome goes into the list's header: entries transferred and
// the done, error or refused byte; errors go into the object's error list;
// entries of format 255 copy each accepted value into their ParShadow.
//
// The channel's cursor (NcParListCursor) follows the list. The entries'
// values are converted and sized by the ParID descriptors. While a
// high-priority command is queued on the channel a list step gives way:
// it clears the channel's ordinary-command-active byte and returns 1; a
// movement list that a stop overtakes ends with its refused byte.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "moviq/par_list.h"

namespace man {

// Where an entry of a parameter list keeps its parts, and each format's
// entry size and text field (bytes of the text with its terminator, 0 for
// the binary formats).
inline constexpr uint32_t ncPARLIST_AT_VALUE = 4;    // formats 0 (its address), 2, 254, 255
inline constexpr uint32_t ncPARLIST_AT_TEXT = 2;     // formats 1, 3
inline constexpr uint32_t ncPARLIST_AT_SHADOW = 12;  // formats 254, 255
inline constexpr uint32_t ncPARLIST_AT_LENGTH = 16;
struct NcParListFormat {
  uint16_t format;
  uint16_t entry_size;
  uint16_t text_field;
};
// The description of an entry format, null for a format not known.
const NcParListFormat* par_list_format(uint16_t format);

inline constexpr uint16_t ncERR_PL_NO_LIST = 32180;       // no list
inline constexpr uint16_t ncERR_PL_NO_ENTRIES = 32181;    // first-entry address zero
inline constexpr uint16_t ncERR_PL_LENGTH_ZERO = 32182;   // length 0
inline constexpr uint16_t ncERR_PL_LENGTH = 32183;        // length below one entry
inline constexpr uint16_t ncERR_PL_FORMAT = 32184;        // entry format not known
inline constexpr uint16_t ncERR_PL_TOO_LONG = 32185;      // value longer than 6 bytes
inline constexpr uint16_t ncERR_PL_TEXT_LONG = 32177;     // text without terminator in its field
inline constexpr uint16_t ncERR_PL_TEXT_INVALID = 32179;  // text not convertible
inline constexpr uint16_t ncERR_PL_NO_VALUE = 32236;      // format-0 entry without value address

// The list check: 0 with the entry size, or 32180..32184 (32183 also for an
// entry area that would run past the end of the address space).
uint16_t par_list_input_ok(const uint8_t* list, uint16_t* entry_size);

// Command 406 and command 408 (1 continue, 0 ended). The list is the data
// address of the object's latched request record.
uint8_t cmd_par_list_init(NcModRecord* module, NcObjRecord* object);
uint8_t cmd_par_list_read(NcModRecord* module, NcObjRecord* object);

}  // namespace man
