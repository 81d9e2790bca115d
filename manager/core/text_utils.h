// Text and number utilities shared by the configuration readers, the object
// list and the diagnostics. Every copy is bounded by its destination: a text
// that does not fit is cut and always terminated.
#pragma once

#include <cstdint>

#include "xml_reader.h"

namespace man {

// Copies the referenced characters, cut to size - 1, and a terminating zero.
void copy_nc_xml_text_to_string(const NcXmlTextRef& text, char* buffer, uint32_t size);

// 0 when both references have the same length and the same characters.
int nc_xml_txt_compare(const NcXmlTextRef& a, const NcXmlTextRef& b);

// Copies `length` characters of `source`, cut to size - 1, and a terminating zero.
void text_string_copy(const char* source, char* destination, uint32_t length, uint32_t size);

// 0 when the first `length` characters of `text` equal `string` and the
// string ends right after them.
int text_string_compare(const char* text, const char* string, uint32_t length);

// Copies the field from `position` up to `separator` or `end` (exclusive)
// into `destination` (cut to size - 1, terminated); leading and trailing
// spaces are dropped when asked. Returns the position of the separator, or
// null when the end was reached without one.
const char* string_copy_until_separator(char* destination, uint32_t size, const char* position,
                                        const char* end, char separator, bool skip_leading,
                                        bool drop_trailing);

// Appends the number in decimal and then the string, within a destination of
// `size` bytes (cut and terminated when it does not fit).
void strcat_number_and_string(char* destination, uint32_t size, uint32_t number,
                              const char* string);

// Lower-case letters a..z become upper case, in place; null is accepted.
void nc_strupr(char* string);

// Hexadecimal when the text starts with 0 followed by x or X, else decimal;
// the usual rules of strtoul (leading blanks and a sign accepted, the number
// ends at the first character that does not fit). Null gives 0.
uint32_t nc_text_to_ulong(const char* string);
// The same, cut to u16.
uint16_t nc_text_to_UINT(const char* string);
// f32 of strtod; null gives 0.
float nc_text_to_REAL(const char* string);

// The version as "%c.%c%c.%c" of its four hexadecimal digits: 0x1109 gives
// "1.10.9". The buffer holds at least 7 bytes.
inline constexpr uint32_t ncVERSION_TEXT_SIZE = 7;
void nc_version_to_string(uint16_t version, char* buffer);

}  // namespace man
