// The writer of the web diagnostics' XML answers: single-line texts written
// into a buffer of known size, never beyond it, or only measured (no
// buffer). Attribute values are escaped (&, <, > and "), so that a name
// from the deployment cannot break an answer.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace man {

class DgxXml {
 public:
  // Measures only.
  DgxXml() = default;
  // Writes into `out` of `capacity` bytes (terminated, cut at capacity - 1).
  DgxXml(char* out, uint32_t capacity) : out_(out), capacity_(capacity) {
    if (out_ != nullptr && capacity_ != 0) out_[0] = 0;
  }

  void raw(const char* text) { raw(text, std::strlen(text)); }
  void raw(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) put(text[i]);
  }
  // `n` characters of `text` (up to a terminator), escaped.
  void escaped(const char* text, size_t n) {
    for (size_t i = 0; i < n && text[i] != 0; ++i) {
      switch (text[i]) {
        case '&': raw("&amp;", 5); break;
        case '<': raw("&lt;", 4); break;
        case '>': raw("&gt;", 4); break;
        case '"': raw("&quot;", 6); break;
        default: put(text[i]);
      }
    }
  }
  // ` name="value"` with the first `n` characters of the value escaped.
  void attr(const char* name, const char* value, size_t n) {
    put(' ');
    raw(name);
    raw("=\"", 2);
    escaped(value, n);
    put('"');
  }
  void attr(const char* name, const char* value) { attr(name, value, std::strlen(value)); }
  // ` name="value"` of a number or other text that needs no escaping.
  __attribute__((format(printf, 3, 4))) void attr_f(const char* name, const char* format, ...) {
    char value[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(value, sizeof value, format, args);
    va_end(args);
    attr(name, value);
  }

  // Characters of the whole text (also those that did not fit).
  uint32_t length() const { return length_; }

  // The escaped length of the first `n` characters of `text`.
  static uint32_t escaped_length(const char* text, size_t n) {
    DgxXml m;
    m.escaped(text, n);
    return m.length();
  }

 private:
  void put(char c) {
    if (out_ != nullptr && length_ + 1 < capacity_) {
      out_[length_] = c;
      out_[length_ + 1] = 0;
    }
    ++length_;
  }

  char* out_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t length_ = 0;
};

}  // namespace man
