// The manager's in-place XML reader: it works on a text in memory, hands out
// pointers into the text and lengths, never allocates, never unescapes and
// never validates. Its lenient rules decide which deployment tables,
// drive-parameter tables and web-diagnostics requests are accepted.
//
// The reader never reads outside the text it was given: the character at
// start + length is never read; the end counts as a terminator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace man {

// Reader state, owned by the caller (16 bytes).
struct NcXmlState {
  int16_t depth;    // elements opened with nc_xmlElOpenNext and not yet closed
  int16_t nesting;  // used while skipping to the end of an element
  const char* start;
  const char* pos;
  const char* end;  // start + length, exclusive
};
static_assert(sizeof(NcXmlState) == 16);
static_assert(offsetof(NcXmlState, depth) == 0);
static_assert(offsetof(NcXmlState, nesting) == 2);
static_assert(offsetof(NcXmlState, start) == 4);
static_assert(offsetof(NcXmlState, pos) == 8);
static_assert(offsetof(NcXmlState, end) == 12);

// A stretch of the XML text; not terminated.
struct NcXmlTextRef {
  const char* text;
  uint32_t length;
};
static_assert(sizeof(NcXmlTextRef) == 8);

// Letters a..z, A..Z; blanks: space, tab, line feed, carriage return,
// vertical tab, form feed.
bool nc_xml_is_letter(char c);
bool nc_xml_is_blank(char c);

// The state, or null when the state record is smaller than 16 bytes (or a
// pointer is null). Start and position at the text, end at text + length.
NcXmlState* nc_xmlMemOpen(const char* text, uint32_t length, void* state, uint32_t state_size);

// 1 when p points to '<' followed by a letter, ':', '_' or '`' (both inside
// [p, end)), else 0.
int nc_xmlEleBegin(const char* p, const char* end);

// Length of the next element's name (> 0; the position is then on the blank,
// '>' or "/>" behind the name and the depth is one more), 0 when the
// enclosing element ends first or the text ends (position unchanged), -1 when
// the text ends inside the name.
int32_t nc_xmlElOpenNext(NcXmlState* state, const char** name);

// 0 when an element was opened (its name copied, cut to size - 1 and
// terminated), 1 when none.
int nc_xmlElOpenNext_GetName(NcXmlState* state, char* buffer, uint32_t size);

// Skips to the end of the current element: 0 done (position behind the
// closing '/'), -1 no element open, -2 the text ends first.
int nc_xmlElClose(NcXmlState* state);

// Length of the next attribute name (> 0), 0 at the end of the start tag
// (position unchanged), -1 or -2 when the text ends.
int32_t nc_xmlAttrNext(NcXmlState* state, const char** name);

// Length of the attribute's value (0 for an empty value; position behind the
// closing quote): -1 text ends before '=', -2 no '=', -3 text ends before the
// value, -4 value not quoted, -5 no closing quote.
int32_t nc_xmlAttrText(NcXmlState* state, const char** value);

// 0 when an attribute was read: its name and value copied, each cut to its
// buffer's size - 1 and terminated; *value_length the value's length (0 for
// an empty or faulty value) and *value the pointer to it (null for a faulty
// value), each when asked. 1 when the start tag has no further attribute.
int nc_xmlAttrNext_GetData(NcXmlState* state, char* name_buffer, uint32_t name_size,
                           char* value_buffer, uint32_t value_size, int32_t* value_length,
                           const char** value);

// Pointer just behind the next '>' (the end of the current start tag), null
// when the text ends first.
const char* nc_xmlElAct_PtrAfterLineEnd(const NcXmlState* state);

}  // namespace man
