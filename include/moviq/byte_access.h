// Byte helpers for multi-byte values in byte formats: fields that are not
// aligned (anchor element, configuration module, NC object directory) and
// fields that are big-endian (module section table, init-parameter version,
// data-block target ParID). Records never cast a byte pointer to a wider type.
#pragma once

#include <cstdint>

namespace moviq {

inline uint16_t get_u16le(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_u32le(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t get_u16be(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t get_u32be(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void put_u16le(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void put_u16be(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void put_u32be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Addresses in byte formats are 32-bit little-endian words: the product is
// ILP32 code, so an address fits a u32 exactly.
static_assert(sizeof(void*) == 4, "the product is built as 32-bit code");

inline uint32_t address_word(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
template <typename T = uint8_t>
T* address_from_word(uint32_t word) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

inline void put_ptr_le(uint8_t* p, const void* address) { put_u32le(p, address_word(address)); }
template <typename T = uint8_t>
T* get_ptr_le(const uint8_t* p) {
  return address_from_word<T>(get_u32le(p));
}

// A function's entry address as a word, and back. Function and data
// pointers are both 32 bits on every target of the product.
template <typename Fn>
uint32_t entry_word(Fn fn) {
  static_assert(sizeof(Fn) == 4);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fn));
}
template <typename Fn>
Fn entry_from_word(uint32_t word) {
  static_assert(sizeof(Fn) == 4);
  return reinterpret_cast<Fn>(static_cast<uintptr_t>(word));
}

}  // namespace moviq
