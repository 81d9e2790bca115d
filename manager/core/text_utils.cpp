// Text and number utilities of the manager.
#include "text_utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace man {

namespace {

void copy_bounded(char* destination, uint32_t size, const char* source, uint32_t length) {
  if (destination == nullptr || size == 0) return;
  const uint32_t n = (source == nullptr) ? 0 : (length < size - 1 ? length : size - 1);
  if (n > 0) std::memmove(destination, source, n);
  destination[n] = '\0';
}

}  // namespace

void copy_nc_xml_text_to_string(const NcXmlTextRef& text, char* buffer, uint32_t size) {
  copy_bounded(buffer, size, text.text, text.length);
}

int nc_xml_txt_compare(const NcXmlTextRef& a, const NcXmlTextRef& b) {
  if (a.length != b.length) return 1;
  if (a.length == 0) return 0;
  if (a.text == nullptr || b.text == nullptr) return 1;
  return std::memcmp(a.text, b.text, a.length) == 0 ? 0 : 1;
}

void text_string_copy(const char* source, char* destination, uint32_t length, uint32_t size) {
  copy_bounded(destination, size, source, length);
}

int text_string_compare(const char* text, const char* string, uint32_t length) {
  if (string == nullptr || (text == nullptr && length > 0)) return 1;
  for (uint32_t i = 0; i < length; ++i) {
    if (string[i] == '\0' || string[i] != text[i]) return 1;
  }
  return string[length] == '\0' ? 0 : 1;
}

const char* string_copy_until_separator(char* destination, uint32_t size, const char* position,
                                        const char* end, char separator, bool skip_leading,
                                        bool drop_trailing) {
  if (destination != nullptr && size > 0) destination[0] = '\0';
  if (position == nullptr || end == nullptr) return nullptr;
  if (skip_leading) {
    while (position < end && *position == ' ') ++position;
  }
  if (position >= end) return nullptr;
  // The field is scanned to its separator even when the destination is too
  // small for it, so that the position returned is always right.
  const char* p = position;
  while (p < end && *p != separator) ++p;
  uint32_t length = static_cast<uint32_t>(p - position);
  if (drop_trailing) {
    while (length > 0 && position[length - 1] == ' ') --length;
  }
  copy_bounded(destination, size, position, length);
  return p < end ? p : nullptr;
}

void strcat_number_and_string(char* destination, uint32_t size, uint32_t number,
                              const char* string) {
  if (destination == nullptr || size == 0) return;
  const size_t used = strnlen(destination, size);
  if (used >= size) {
    destination[size - 1] = '\0';
    return;
  }
  std::snprintf(destination + used, size - used, "%lu%s", static_cast<unsigned long>(number),
                string == nullptr ? "" : string);
}

void nc_strupr(char* string) {
  if (string == nullptr) return;
  for (char* p = string; *p != '\0'; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
}

uint32_t nc_text_to_ulong(const char* string) {
  if (string == nullptr) return 0;
  const int base = (string[0] == '0' && (string[1] == 'x' || string[1] == 'X')) ? 16 : 10;
  return static_cast<uint32_t>(std::strtoul(string, nullptr, base));
}

uint16_t nc_text_to_UINT(const char* string) {
  return static_cast<uint16_t>(nc_text_to_ulong(string));
}

float nc_text_to_REAL(const char* string) {
  if (string == nullptr) return 0.0f;
  return static_cast<float>(std::strtod(string, nullptr));
}

void nc_version_to_string(uint16_t version, char* buffer) {
  if (buffer == nullptr) return;
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(version));
  std::snprintf(buffer, ncVERSION_TEXT_SIZE, "%c.%c%c.%c", digits[0], digits[1], digits[2],
                digits[3]);
}

}  // namespace man
