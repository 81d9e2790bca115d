// The manager's built-in English error texts: one row per error number with
// the way its information is shown (NcErrInfoType) and the meaning of that
// information. The configuration tool builds the error text table and the
// error-info descriptor table of the manager's text module from these rows
// (entry i of one describes the same number as entry i of the other).
#pragma once

#include <cstdint>
#include <span>

namespace man {

struct NcErrorText {
  uint16_t number;
  uint8_t info_type;  // NcErrInfoType
  const char* text;
  const char* info;   // the meaning of the information value, "" for none
};

// Ascending by number; the last row is 65535.
std::span<const NcErrorText> nc_error_texts();

}  // namespace man
