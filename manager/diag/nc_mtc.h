// The ".mtc" text of a trace configuration: the check of its start that
// every reader of it makes first.
#pragma once

#include <cstdint>

#include "xml_reader.h"

namespace man {

inline constexpr uint16_t ncERR_MTC_XML_INIT = 32151;    // the reader cannot start
inline constexpr uint16_t ncERR_MTC_NO_ELEMENT = 32418;  // no XML element
inline constexpr uint16_t ncERR_MTC_ELEMENTS = 32419;    // elements invalid or in wrong order
inline constexpr uint32_t ncMTC_MIN_LENGTH = 16;
inline constexpr uint8_t ncMTC_MODULE_TYPE = 32;  // NC module type of a trace configuration

// Opens `text` (`length` bytes) in `state` and its first element, which
// must be "Trace": 0, or 32151 (shorter than 16 bytes, or no text), 32418,
// 32419. The state then stands inside the element's start tag.
uint16_t init_xml_mtc(const char* text, uint32_t length, NcXmlState* state);

}  // namespace man
