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

// One row of the safety error table: a safety error code's low byte and
// the low 16 bits of its information (code × 65536 + information) select
// the offset of the error entered, 35000 + offset.
struct NcSafetyErrorKey {
  uint32_t key;
  uint16_t offset;
};

// The manager's safety error table, ascending by key. Codes not in it are
// entered with their low byte as the offset.
std::span<const NcSafetyErrorKey> nc_safety_error_table();

}  // namespace man
