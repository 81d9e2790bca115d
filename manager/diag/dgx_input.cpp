// The input texts of the web diagnostics' requests (see dgx_input.h).
#include "dgx_input.h"

#include <cstring>

#include "dgx_motion.h"
#include "moviq/byte_access.h"
#include "xml_reader.h"

namespace man {

void nc_xml_unescape(char* text) {
  struct Entity {
    const char* name;
    char c;
  };
  static constexpr Entity kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  char* out = text;
  for (const char* p = text; *p != 0;) {
    bool replaced = false;
    for (const Entity& e : kEntities) {
      const size_t n = std::strlen(e.name);
      if (std::strncmp(p, e.name, n) == 0) {
        *out++ = e.c;
        p += n;
        replaced = true;
        break;
      }
    }
    if (!replaced) *out++ = *p++;
  }
  *out = 0;
}

uint16_t DgxMotion_ReadInput(const uint8_t* request, const char* element, DgxInputAttr* attrs,
                             size_t count) {
  const auto* text = moviq::address_from_word<const char>(moviq::get_u32le(request + ncDGX_REQ_INPUT));
  const uint32_t length = moviq::get_u32le(request + ncDGX_REQ_INPUT_LENGTH);
  if (text == nullptr) return ncDGX_ERR_INPUT_ADDRESS;
  if (length == 0) return ncDGX_ERR_INPUT_LENGTH;
  // A length that runs past the end of the address space has no text.
  if (length > UINTPTR_MAX - reinterpret_cast<uintptr_t>(text)) return ncDGX_ERR_INPUT_OPEN;
  NcXmlState state_memory{};
  NcXmlState* x = nc_xmlMemOpen(text, length, &state_memory, sizeof state_memory);
  if (x == nullptr) return ncDGX_ERR_INPUT_OPEN;
  char name[ncDGX_ATTR_SIZE + 1];
  if (nc_xmlElOpenNext_GetName(x, name, sizeof name) != 0) return ncDGX_ERR_INPUT_NO_ELEMENT;
  // A name longer than the buffer is cut, so it can never equal the action's.
  if (std::strcmp(name, element) != 0) return ncDGX_ERR_INPUT_ELEMENT;
  char value[ncDGX_ATTR_SIZE + 1];
  int32_t value_length = 0;
  const char* value_at = nullptr;
  while (nc_xmlAttrNext_GetData(x, name, sizeof name, value, sizeof value, &value_length,
                                &value_at) == 0) {
    for (size_t i = 0; i < count; ++i) {
      DgxInputAttr& a = attrs[i];
      if (std::strcmp(name, a.name) != 0) continue;
      a.given = value_at != nullptr;
      a.too_long = value_length > static_cast<int32_t>(ncDGX_ATTR_SIZE);
      std::memcpy(a.value, value, sizeof a.value);
      if (a.too_long) a.value[0] = 0;
      nc_xml_unescape(a.value);
    }
    // A faulty value ends the start tag: what follows cannot be trusted.
    if (value_at == nullptr) break;
  }
  return 0;
}

}  // namespace man
