// Logger events and error numbers of the manager core.
#pragma once

#include <cstdint>

namespace man {

// Logger events (ER_write_string).
inline constexpr uint16_t ncEV_ERROR = 10560;
inline constexpr uint16_t ncEV_INFO = 10561;
inline constexpr uint16_t ncEV_MO_FUNCTION_MISSING = 10760;  // a module-store function is missing

// Logger severities.
inline constexpr uint8_t ncSEV_ERROR = 1;
inline constexpr uint8_t ncSEV_WARNING = 2;
inline constexpr uint8_t ncSEV_INFO = 3;

// Error numbers.
inline constexpr uint16_t ncERR_ANCHOR_REVISION = 10501;  // first chain element of another revision
inline constexpr uint16_t ncERR_NO_MEMORY = 10522;
inline constexpr uint16_t ncERR_NOT_INITIALISED = 10530;  // start-up failed; manager not published
inline constexpr uint16_t ncERR_CHAIN_EMPTY = 10650;
inline constexpr uint16_t ncERR_NO_ELEMENT = 10651;  // no chain element of the manager

}  // namespace man
