// Module images: building, reading and checking the byte form of a module
// (the layout is described in oz/modstore.h). Used by the module store, the
// configuration tool and tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace oz::image {

constexpr uint32_t kSection0Size = 40;    // header information
constexpr uint32_t kNcInfoOffset = 28;    // NC module information inside section 0
constexpr uint32_t kChecksumGroupWords = 127;

struct ModuleSpec {
  std::string name;                       // 1..10 characters a-z A-Z 0-9 _
  uint8_t type = 'F';
  uint8_t version = 0;
  uint8_t revision = 0;
  uint16_t attribute = 4096;              // section 0 bytes 0 (high) and 6 (low)
  std::array<uint8_t, 5> date{};          // packed creation date, section 0 bytes 1..5 and 7..11
  std::array<uint8_t, 12> nc_info{};      // section 0 bytes 28..39: kind, sub-kind, ...
  std::vector<std::vector<uint8_t>> sections;  // sections 1..n-1; section 0 is built
};

// The parsed header of an image.
struct ModuleView {
  std::string name;
  uint8_t type = 0;
  uint8_t version = 0;
  uint8_t revision = 0;
  uint32_t total_length = 0;   // checksum words included
  uint32_t data_end = 0;
  std::vector<uint32_t> section_start;   // n entries
  std::vector<uint32_t> section_length;  // n entries
  std::array<uint8_t, 12> nc_info{};     // section 0 bytes 28..39 (zeros when section 0 is shorter)
  uint8_t kind() const;                  // NC module information byte 0 (0 without section 0)
};

// Builds an image with its checksum words; false and *error for a bad name
// or a plan that does not fit the format.
bool build(const ModuleSpec& plan, std::vector<uint8_t>* image, std::string* error);
// Reads and checks an image of `length` bytes: magic, name, lengths, a
// section table that rises inside the image, and the checksum words.
bool parse(const uint8_t* image, uint32_t length, ModuleView* view, std::string* error);

// Checksum words: the image before the data end is read as big-endian u32
// words in groups of kChecksumGroupWords (the last group may be shorter).
// Behind the data end each group has one big-endian word, the two's
// complement of the u32 sum of the group's words, so that a group's words
// and its checksum word add up to 0 (mod 2^32).
//
// Number of checksum bytes behind a data end.
uint32_t checksum_bytes(uint32_t data_end);
// Writes / checks the checksum words of an image whose header holds its data
// end (section table) and total length.
bool write_checksums(uint8_t* image, uint32_t length);
bool checksums_ok(const uint8_t* image, uint32_t length);
// Rewrites the checksum words of the groups that bytes [from, to) of the
// image lie in, after those bytes were changed in place; false as
// write_checksums does, or when the range is not inside the data.
bool refresh_checksums(uint8_t* image, uint32_t length, uint32_t from, uint32_t to);

// Module names and their 8-byte ZK form.
bool valid_name(const std::string& name);
bool to_zk(const std::string& name, uint8_t zk[8]);
std::string from_zk(const uint8_t zk[8]);  // "" for an invalid form

// Big-endian byte helpers.
inline uint32_t get_u32be(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline void put_u32be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace oz::image
