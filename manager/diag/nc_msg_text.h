// Error texts: an error record becomes an optional line naming the
// parameter concerned, the error text, and an info line that gives the
// record's information with its meaning. The texts come from the text
// elements of the NcList (one per error-text module, and the built-in
// English set "$$DgxEtxEn" at the end of the chain); the error-info and
// ParID descriptors say how the information is shown.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"
#include "moviq/nc_msg_text.h"

namespace man {

inline constexpr char ncETX_BUILTIN_NAME[] = "$$DgxEtxEn";

// The request modes of message_text_export.
enum NcMsgTextMode : uint32_t {
  ncMSG_MODE_NOW = 0,   // in the caller's task
  ncMSG_MODE_IDLE = 1,  // posted to the idle task; the caller polls lines and status
};

// The entry the function-block library calls (ncalloc index 0xFFF8).
void message_text_export(NcList* list, NcMsgTextRequest* request, uint32_t mode);
// Fills the request's buffer; never waits.
void message_text(NcList* list, NcMsgTextRequest* request);
// The idle task's message 4 {request, copy}: without a copy the request is
// served in place; with one (the copy an object keeps of its error section)
// the copy is served and its lines and status are copied back into the
// request.
void message_text_idle(NcList* list, uint32_t request, uint32_t in_object);

// The rendered info value (bounded by `size`): 0, or 1 when the type cannot
// be rendered. With `fb_flag`, info type 6 of a function-block error gives
// the function block's name (its number when it has none).
uint16_t info_value_to_text(const NcErrRecord* record, char* text, uint32_t size,
                            uint8_t info_type, bool fb_flag);

const McFbInfoRec* ptr_mc_fb_info_rec(const McFbInfoBinDat* table, uint32_t fb_number);
// The first element of exactly this name (compared within 12 characters).
NcEtxEle* ptr_etx_ele(NcList* list, const char* name);
// The function-block name table of the manager.
const McFbInfoBinDat* mc_fb_info_bin_dat();

// Hangs the built-in English set at the end of the element chain from the
// tables of the manager's text module. Tables that do not pass the checks
// of error-text modules leave the element with their refusal as init error.
// 0, or 1 when the element could not be allocated.
uint16_t nc_etx_install_builtin(NcList* list);

// The line grid of a request's buffer.
struct NcMsgLineCursor {
  char* buffer;
  uint32_t length;      // bytes of the buffer
  uint16_t columns;
  uint16_t format;
  uint32_t line_start;  // offset of the current line
  uint16_t pos;         // position in the current line
  uint16_t width;       // width of the current line
  uint16_t lines;       // lines written
};

void msg_cursor_init(NcMsgLineCursor* cursor, const NcMsgTextRequest* request);
// 0 when the text was placed (the line stays open), 1 when the buffer is full.
uint16_t copy_msg_text(const NcMsgTextRequest* request, const char* text,
                       NcMsgLineCursor* cursor);
// Closes the current line (pads it with blanks) and moves to the next.
void next_msg_line(NcMsgLineCursor* cursor);

}  // namespace man
