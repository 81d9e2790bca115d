// The input texts of the web diagnostics' requests: the XML text the
// request record names (address at byte 20, length at 24), whose first
// element is the action's, with the attributes the action reads. Names and
// values are read into buffers of 80 characters; a longer value is marked,
// never cut, so that the action refuses it; unknown attributes are ignored.
// Values come with the five XML entities turned back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace man {

inline constexpr uint32_t ncDGX_ATTR_SIZE = 80;

inline constexpr uint16_t ncDGX_ERR_EXIT_ARG = 32760;
inline constexpr uint16_t ncDGX_ERR_EXIT_FUNCTION = 32761;
inline constexpr uint16_t ncDGX_ERR_INPUT_ELEMENT = 32762;
inline constexpr uint16_t ncDGX_ERR_INPUT_NO_ELEMENT = 32763;
inline constexpr uint16_t ncDGX_ERR_INPUT_OPEN = 32764;
inline constexpr uint16_t ncDGX_ERR_INPUT_LENGTH = 32765;
inline constexpr uint16_t ncDGX_ERR_INPUT_ADDRESS = 32766;

// One attribute the action reads.
// The five XML entities turned back into their characters, in place; any
// other '&' stays as it is.
void nc_xml_unescape(char* text);

struct DgxInputAttr {
  const char* name;
  bool given = false;
  bool too_long = false;  // longer than ncDGX_ATTR_SIZE characters
  char value[ncDGX_ATTR_SIZE + 1] = {};
};

// Opens the request's input text and reads the attributes of its first
// element, which must be `element`: 0, or 32766 no address, 32765 length 0,
// 32764 the reader cannot start, 32763 no element, 32762 another element.
uint16_t DgxMotion_ReadInput(const uint8_t* request, const char* element, DgxInputAttr* attrs,
                             size_t count);

}  // namespace man
