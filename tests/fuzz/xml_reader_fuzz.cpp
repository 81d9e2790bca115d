// The manager's in-place XML reader on any text: every element, attribute
// and value it hands out lies inside the text, and a walk over the whole
// text ends.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "xml_reader.h"

namespace {

constexpr int kDepthMax = 24;

// Opens, reads and closes the elements of the current level and below.
void walk(man::NcXmlState* s, int depth, size_t* budget) {
  while (*budget > 0) {
    --*budget;
    const char* name = nullptr;
    const int32_t n = man::nc_xmlElOpenNext(s, &name);
    if (n <= 0) return;
    fuzz::touch(name, static_cast<size_t>(n));
    for (;;) {
      const char* attr = nullptr;
      const int32_t a = man::nc_xmlAttrNext(s, &attr);
      if (a <= 0) break;
      fuzz::touch(attr, static_cast<size_t>(a));
      const char* value = nullptr;
      const int32_t v = man::nc_xmlAttrText(s, &value);
      if (v < 0) break;
      fuzz::touch(value, static_cast<size_t>(v));
    }
    if (const char* after = man::nc_xmlElAct_PtrAfterLineEnd(s)) fuzz::touch(after - 1, 1);
    if (depth < kDepthMax) walk(s, depth + 1, budget);
    if (man::nc_xmlElClose(s) != 0) return;
  }
}

// The copying forms, with buffers that are often too small.
void copy_walk(const char* text, uint32_t length) {
  man::NcXmlState state;
  man::NcXmlState* s = man::nc_xmlMemOpen(text, length, &state, sizeof state);
  char name[8];
  char attr[6];
  char value[10];
  for (uint32_t k = 0; k <= length && man::nc_xmlElOpenNext_GetName(s, name, sizeof name) == 0;
       ++k) {
    int32_t value_length = 0;
    const char* value_at = nullptr;
    for (uint32_t i = 0; i <= length && man::nc_xmlAttrNext_GetData(s, attr, sizeof attr, value,
                                                                    sizeof value, &value_length,
                                                                    &value_at) == 0;
         ++i) {
      if (value_at != nullptr) fuzz::touch(value_at, static_cast<size_t>(value_length));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const auto* text = reinterpret_cast<const char*>(data);
  const auto length = static_cast<uint32_t>(size);
  man::NcXmlState state;
  man::NcXmlState* s = man::nc_xmlMemOpen(text, length, &state, sizeof state);
  size_t budget = size + 1;
  walk(s, 0, &budget);
  copy_walk(text, length);
  return 0;
}
