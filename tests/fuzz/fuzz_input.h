// How the fuzz targets read their input, and how the seed maker writes it.
//
// A target whose reader takes several pieces (the sections of a module, a
// selector and a text) reads its input as pieces, each a u32 length (little
// endian) followed by that many bytes; a length past the end takes the rest,
// and missing pieces are empty. The mutations then keep most inputs well
// formed enough to reach the readers behind the framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "oz/vc.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

inline std::vector<Bytes> pieces_of(const uint8_t* data, size_t size, size_t count) {
  std::vector<Bytes> pieces(count);
  size_t at = 0;
  for (Bytes& piece : pieces) {
    if (size - at < 4) break;
    const uint32_t length = uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 |
                            uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24;
    at += 4;
    const size_t n = length < size - at ? length : size - at;
    piece.assign(data + at, data + at + n);
    at += n;
  }
  return pieces;
}

inline Bytes framed(const std::vector<Bytes>& pieces) {
  Bytes out;
  for (const Bytes& p : pieces) {
    const auto n = static_cast<uint32_t>(p.size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// A controller for one input: its tasks may run on any processor (the
// fuzzer runs one input after the other, and a busy machine's processor
// that a controller pins itself to would make every input wait for it).
inline oz::ControllerConfig any_cpu() {
  oz::ControllerConfig config;
  config.single_cpu = false;
  return config;
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A file of the source tree that a target starts from (the default cell's).
inline std::string source_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) __builtin_trap();  // a target without its fixed part fuzzes nothing
  return text.str();
}

// Where touch() leaves what it read, so that the reads are not left out.
inline volatile uint8_t touched;

// Reads every byte of a range the reader handed out, so that the address
// sanitizer sees a pointer or length that leaves the input.
inline void touch(const void* p, size_t n) {
  const auto* b = static_cast<const volatile uint8_t*>(p);
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  touched = sum;
}

}  // namespace fuzz
