// The in-place XML reader of the manager.
#include "xml_reader.h"

#include <cstring>

namespace man {

namespace {

// The character at p, or the terminator when p is not inside [start, end).
char char_at(const NcXmlState* s, const char* p) {
  return (p >= s->start && p < s->end) ? *p : '\0';
}

// A '/' at p that forms "</" or "/>".
bool is_closing_slash(const NcXmlState* s, const char* p) {
  return char_at(s, p - 1) == '<' || char_at(s, p + 1) == '>';
}

// Copies `length` characters, cut to size - 1, and terminates; nothing for a
// buffer without room for the terminator.
void copy_cut(char* buffer, uint32_t size, const char* text, uint32_t length) {
  if (buffer == nullptr || size == 0) return;
  const uint32_t n = (text == nullptr) ? 0 : (length < size - 1 ? length : size - 1);
  if (n > 0) std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

bool nc_xml_is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool nc_xml_is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

NcXmlState* nc_xmlMemOpen(const char* text, uint32_t length, void* state, uint32_t state_size) {
  if (state == nullptr || state_size < sizeof(NcXmlState) || text == nullptr) return nullptr;
  NcXmlState* s = static_cast<NcXmlState*>(state);
  s->depth = 0;
  s->nesting = 0;
  s->start = text;
  s->pos = text;
  s->end = text + length;
  return s;
}

int nc_xmlEleBegin(const char* p, const char* end) {
  if (p == nullptr || end == nullptr || p + 1 >= end) return 0;
  const char next = p[1];
  return (p[0] == '<' && (nc_xml_is_letter(next) || next == ':' || next == '_' || next == '`')) ? 1
                                                                                                : 0;
}

int32_t nc_xmlElOpenNext(NcXmlState* state, const char** name) {
  if (name != nullptr) *name = nullptr;
  if (state == nullptr) return 0;
  const char* p = state->pos;
  for (;; ++p) {
    if (p >= state->end) return 0;
    if (nc_xmlEleBegin(p, state->end)) break;
    if (*p == '/' && is_closing_slash(state, p)) return 0;  // the enclosing element ends
  }
  // The name runs from behind the '<' to the first blank or '>'; a "/>"
  // right behind the name closes an empty element and is not part of it.
  const char* first = p + 1;
  const char* q = first;
  for (;; ++q) {
    if (q >= state->end) {
      state->pos = state->end;
      return -1;
    }
    if (nc_xml_is_blank(*q) || *q == '>') break;
    if (*q == '/' && char_at(state, q + 1) == '>') break;
  }
  state->pos = q;
  if (name != nullptr) *name = first;
  state->depth = static_cast<int16_t>(state->depth + 1);
  return static_cast<int32_t>(q - first);
}

int nc_xmlElOpenNext_GetName(NcXmlState* state, char* buffer, uint32_t size) {
  const char* name = nullptr;
  const int32_t n = nc_xmlElOpenNext(state, &name);
  if (n < 1) return 1;
  copy_cut(buffer, size, name, static_cast<uint32_t>(n));
  return 0;
}

int nc_xmlElClose(NcXmlState* state) {
  if (state == nullptr || state->depth == 0) return -1;
  // Comments, processing instructions and quoted values are not recognised:
  // a '<' or '/' inside them counts like any other.
  for (const char* p = state->pos; p < state->end; ++p) {
    if (*p == '<' && nc_xml_is_letter(char_at(state, p + 1))) {
      state->nesting = static_cast<int16_t>(state->nesting + 1);
    } else if (*p == '/' && is_closing_slash(state, p)) {
      if (state->nesting > 0) {
        state->nesting = static_cast<int16_t>(state->nesting - 1);
      } else {
        state->pos = p + 1;
        state->depth = static_cast<int16_t>(state->depth - 1);
        return 0;
      }
    }
  }
  state->pos = state->end;
  return -2;
}

int32_t nc_xmlAttrNext(NcXmlState* state, const char** name) {
  if (name != nullptr) *name = nullptr;
  if (state == nullptr) return -1;
  const char* p = state->pos;
  while (p < state->end && nc_xml_is_blank(*p)) ++p;
  if (p >= state->end) {
    state->pos = state->end;
    return -1;
  }
  if (*p == '>' || (*p == '/' && char_at(state, p + 1) == '>')) return 0;
  if (name != nullptr) *name = p;
  const char* q = p;
  while (q < state->end && !nc_xml_is_blank(*q) && *q != '=') ++q;
  state->pos = q;
  if (q >= state->end) return -2;
  return static_cast<int32_t>(q - p);  // 0 for a name starting with '='
}

int32_t nc_xmlAttrText(NcXmlState* state, const char** value) {
  if (value != nullptr) *value = nullptr;
  if (state == nullptr) return -1;
  const char* p = state->pos;
  while (p < state->end && nc_xml_is_blank(*p)) ++p;
  state->pos = p;
  if (p >= state->end) return -1;
  if (*p != '=') return -2;
  ++p;
  while (p < state->end && nc_xml_is_blank(*p)) ++p;
  state->pos = p;
  if (p >= state->end) return -3;
  const char quote = *p;
  if (quote != '\'' && quote != '"') return -4;
  const char* first = p + 1;
  const char* q = first;
  while (q < state->end && *q != quote) ++q;
  if (q >= state->end) {
    state->pos = state->end;
    return -5;
  }
  state->pos = q + 1;
  if (value != nullptr) *value = first;
  return static_cast<int32_t>(q - first);
}

int nc_xmlAttrNext_GetData(NcXmlState* state, char* name_buffer, uint32_t name_size,
                           char* value_buffer, uint32_t value_size, int32_t* value_length,
                           const char** value) {
  const char* name = nullptr;
  const int32_t n = nc_xmlAttrNext(state, &name);
  if (n < 1) return 1;
  copy_cut(name_buffer, name_size, name, static_cast<uint32_t>(n));
  const char* v = nullptr;
  const int32_t len = nc_xmlAttrText(state, &v);
  copy_cut(value_buffer, value_size, v, len > 0 ? static_cast<uint32_t>(len) : 0u);
  if (value_length != nullptr) *value_length = len > 0 ? len : 0;
  if (value != nullptr) *value = len >= 0 ? v : nullptr;
  return 0;
}

const char* nc_xmlElAct_PtrAfterLineEnd(const NcXmlState* state) {
  if (state == nullptr) return nullptr;
  for (const char* p = state->pos; p < state->end; ++p) {
    if (*p == '>') return p + 1;
  }
  return nullptr;
}

}  // namespace man
