// Reader of the ParID catalogue (parids.txt): parses every line, checks it on
// its own and against the others, and keeps the entries for the table writer.
// Every refusal names the file and line, as a compiler does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parid::gen {

enum class Kind : std::uint8_t { drive = 0, fctblk = 1, kpd = 2, network = 3 };

// Flag positions of the attr column, in column order "rwocpahx".
enum Flag : std::uint16_t {
  kFlagRead = 1u << 0,
  kFlagWrite = 1u << 1,
  kFlagWriteOn = 1u << 2,
  kFlagCyclic = 1u << 3,
  kFlagPosPair = 1u << 4,
  kFlagAxisRel = 1u << 5,
  kFlagReadHandler = 1u << 6,
  kFlagBit17 = 1u << 7,
};

struct Entry {
  int line = 0;
  std::uint16_t number = 0;
  Kind kind = Kind::drive;
  std::string name;
  std::uint8_t type = 0;
  std::uint8_t length = 0;
  std::uint16_t flags = 0;
  std::vector<std::uint16_t> members;
  std::string owner;
  std::string text;
};

struct FctBlkType {
  int line = 0;
  unsigned type = 0;
  std::string name;
  unsigned parameters = 0;
  std::string prefix;
};

struct Catalogue {
  std::vector<Entry> entries;        // ascending by number after a successful read
  std::vector<FctBlkType> fctblk_types;  // ascending by type
};

// Reads catalogue text; `path` only names the source in the messages.
// Returns the messages ("path:line: message"); none means the catalogue is
// sound and `out` holds it.
std::vector<std::string> read_catalogue(std::string_view path, std::string_view text, Catalogue& out);

// Value length that a data type has in a message, or -1 when the length is
// given by the entry (types 10, 11, 12).
int fixed_length(unsigned type);

}  // namespace parid::gen
