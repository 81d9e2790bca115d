// Module images: the byte form of a module (layout in oz/modstore.h).
#include "oz/image.h"

#include <cstring>

namespace oz::image {

namespace {

// Builds, checks and reads the byte form of a module: a 32-byte header, a table of section starts,
// the sections, then one checksum word per group of data words. build lays this out from a
// ModuleSpec and finishes with write_checksums; parse goes the other way and hands out a
// ModuleView once header, table and checksums have passed. The three checksum functions start from
// checked_data_end, so they need a finished header and table. The 32-bit numbers in the image are
// big-endian.
constexpr uint8_t kMagic0 = 0x2B;
constexpr uint8_t kMagic1 = 0x97;
constexpr uint8_t kFormat = 2;
constexpr uint8_t kHeaderMark = 0x40;  // header byte 26
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kNameOffset = 4;
constexpr uint32_t kSectionCountOffset = 13;
constexpr uint32_t kTotalLengthOffset = 14;
constexpr uint32_t kTableOffset = 32;

// The 6-bit code of a name character, 0 for a character names may not hold.
uint32_t zk_code(char c) {
  // 'a' gives 1, 'A' 27, '0' 53 and '_' 63, so the 63 allowed characters use up the codes and 0
  // stays free as padding.
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a') + 1;
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A') + 27;
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0') + 53;
  if (c == '_') return 63;
  return 0;
}

// Undoes zk_code, so the ranges here and there must change together: code 28 gives 'A' + 1 = 'B'.
char zk_char(uint32_t code) {
  if (code >= 1 && code <= 26) return static_cast<char>('a' + (code - 1));
  if (code >= 27 && code <= 52) return static_cast<char>('A' + (code - 27));
  if (code >= 53 && code <= 62) return static_cast<char>('0' + (code - 53));
  return '_';  // 63; code 0 is handled by the caller
}

// 45 becomes 48, and 48 stays 48.
uint32_t round_up4(uint32_t v) { return (v + 3u) & ~3u; }

// The u32 sum of the big-endian words [first, first + count) of an image.
uint32_t word_sum(const uint8_t* image, uint32_t first, uint32_t count) {
  uint32_t sum = 0;
  // first and count are in words, not bytes, and the caller keeps them inside the image. The sum
  // may wrap, which the checksums rely on.
  for (uint32_t w = first; w < first + count; ++w) sum += get_u32be(image + 4u * w);
  return sum;
}

void set_error(std::string* error, const char* text) {
  if (error != nullptr) *error = text;
}

// The data end of an image whose header and section table lie inside
// `length` bytes and agree with its total length; 0 when they do not.
uint32_t checked_data_end(const uint8_t* image, uint32_t length) {
  if (image == nullptr || length < kHeaderSize) return 0;
  if (image[0] != kMagic0 || image[1] != kMagic1) return 0;
  const uint32_t n = image[kSectionCountOffset];
  // The table holds n starts and then the data end as one more entry: n = 3 takes 16 bytes and
  // ends at offset 48.
  const uint32_t table_end = kTableOffset + 4u * (n + 1u);
  if (n == 0 || table_end > length) return 0;
  const uint32_t total = get_u32be(image + kTotalLengthOffset);
  const uint32_t data_end = get_u32be(image + kTableOffset + 4u * n);
  // total may be smaller than length, so bytes behind the image are tolerated.
  if (total > length || data_end < table_end || data_end % 4u != 0) return 0;
  // The comparison comes first because the unsigned subtraction would wrap if data_end were beyond
  // total.
  if (data_end > total || total - data_end != checksum_bytes(data_end)) return 0;
  return data_end;
}

}  // namespace

// parse fills nc_info when section 0 has at least kSection0Size bytes; with a shorter one this is
// the byte the view started with.
uint8_t ModuleView::kind() const { return nc_info[0]; }

uint32_t checksum_bytes(uint32_t data_end) {
  const uint32_t words = data_end / 4u + (data_end % 4u != 0 ? 1u : 0u);
  // Rounds up, so a last group that is not full still gets its own word.
  return 4u * ((words + kChecksumGroupWords - 1u) / kChecksumGroupWords);
}

// Stores the negated sum of each group, so that the group and its word add up to 0 modulo 2^32: a
// group summing to 5 gets 0xFFFFFFFB. The header lies in the summed data, so a later change to it
// needs new checksums too.
bool write_checksums(uint8_t* image, uint32_t length) {
  const uint32_t data_end = checked_data_end(image, length);
  if (data_end == 0) return false;
  const uint32_t words = data_end / 4u;
  for (uint32_t first = 0, g = 0; first < words; first += kChecksumGroupWords, ++g) {
    const uint32_t count = words - first < kChecksumGroupWords ? words - first : kChecksumGroupWords;
    put_u32be(image + data_end + 4u * g, 0u - word_sum(image, first, count));
  }
  return true;
}

bool checksums_ok(const uint8_t* image, uint32_t length) {
  const uint32_t data_end = checked_data_end(image, length);
  if (data_end == 0) return false;
  const uint32_t words = data_end / 4u;
  for (uint32_t first = 0, g = 0; first < words; first += kChecksumGroupWords, ++g) {
    const uint32_t count = words - first < kChecksumGroupWords ? words - first : kChecksumGroupWords;
    if (word_sum(image, first, count) + get_u32be(image + data_end + 4u * g) != 0) return false;
  }
  return true;
}

// from and to are byte offsets, to exclusive. Recomputes the groups that the range touches and
// leaves the other checksum words as they are.
bool refresh_checksums(uint8_t* image, uint32_t length, uint32_t from, uint32_t to) {
  const uint32_t data_end = checked_data_end(image, length);
  if (data_end == 0 || from > to || to > data_end) return false;
  // Needed before the loop: with from and to both 0, to - 1 would wrap to the largest number.
  if (from == to) return true;
  const uint32_t words = data_end / 4u;
  const uint32_t group_bytes = 4u * kChecksumGroupWords;
  // to - 1 is the last changed byte. A range that ends exactly on a group border therefore leaves
  // the next group alone.
  for (uint32_t g = from / group_bytes; g <= (to - 1u) / group_bytes; ++g) {
    const uint32_t first = g * kChecksumGroupWords;
    const uint32_t left = words - first;
    const uint32_t count = left < kChecksumGroupWords ? left : kChecksumGroupWords;
    put_u32be(image + data_end + 4u * g, 0u - word_sum(image, first, count));
  }
  return true;
}

bool valid_name(const std::string& name) {
  // Ten characters of 6 bits take 60 of the 64 bits that to_zk fills.
  if (name.empty() || name.size() > 10) return false;
  for (char c : name) {
    if (zk_code(c) == 0) return false;
  }
  return true;
}

bool to_zk(const std::string& name, uint8_t zk[8]) {
  if (zk == nullptr || !valid_name(name)) return false;
  uint64_t v = 0;
  // The first character goes to the top six bits, the tenth to bits 9 to 4. The name "a" is 1 <<
  // 58, which makes the first byte 0x04 and the others 0.
  for (size_t i = 0; i < name.size(); ++i) v |= uint64_t{zk_code(name[i])} << (58u - 6u * i);
  for (int b = 0; b < 8; ++b) zk[b] = static_cast<uint8_t>(v >> (56 - 8 * b));
  return true;
}

// Returns an empty string for bytes that hold no well-formed name. Eight zero bytes also give an
// empty string, so a caller can take empty as bad.
std::string from_zk(const uint8_t zk[8]) {
  if (zk == nullptr) return {};
  uint64_t v = 0;
  for (int b = 0; b < 8; ++b) v = (v << 8) | zk[b];
  // Ten codes leave the low four bits unused; to_zk writes them as 0.
  if ((v & 0xFu) != 0) return {};
  std::string name;
  bool ended = false;
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t code = static_cast<uint32_t>(v >> (58u - 6u * i)) & 0x3Fu;
    if (code == 0) {
      ended = true;
    } else if (ended) {
      return {};  // a character behind the padding
    } else {
      name.push_back(zk_char(code));
    }
  }
  return name;
}

// Refuses a bad plan before it touches *image, so a failed call leaves the old contents in place.
bool build(const ModuleSpec& plan, std::vector<uint8_t>* image, std::string* error) {
  if (image == nullptr) {
    set_error(error, "no output image");
    return false;
  }
  if (!valid_name(plan.name)) {
    set_error(error, "module name must have 1..10 characters a-z A-Z 0-9 _");
    return false;
  }
  // The section count is one byte: 254 sections and the header information make 255.
  if (plan.sections.size() > 254) {
    set_error(error, "too many sections (at most 254 besides the header information)");
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(plan.sections.size()) + 1u;
  const uint32_t table_end = kTableOffset + 4u * (n + 1u);
  // Section starts, computed in 64 bits so that a plan too large for the
  // format is refused instead of wrapping.
  std::vector<uint32_t> starts;
  uint64_t end = uint64_t{table_end} + kSection0Size;
  // starts[0] belongs to the header information, so section i of the plan has its start in
  // starts[i + 1].
  starts.push_back(table_end);
  for (const auto& s : plan.sections) {
    starts.push_back(static_cast<uint32_t>(end));
    end += s.size();
    // Tested after each section, so the cast at the top of the next pass cannot cut the value off.
    // The limit also leaves room in 32 bits for the rounding and the checksum words.
    if (end > 0x7FFF0000u) {
      set_error(error, "sections too large for a module image");
      return false;
    }
  }
  // Sections are packed without gaps and just the end is rounded, so parse counts the padding to
  // the last section: 5 bytes from an aligned start read back as 8.
  const uint32_t data_end = round_up4(static_cast<uint32_t>(end));
  const uint32_t total = data_end + checksum_bytes(data_end);

  std::vector<uint8_t>& out = *image;
  out.assign(total, 0);
  out[0] = kMagic0;
  out[1] = kMagic1;
  out[2] = plan.type;
  out[3] = kFormat;
  to_zk(plan.name, out.data() + kNameOffset);
  out[kSectionCountOffset] = static_cast<uint8_t>(n);
  put_u32be(out.data() + kTotalLengthOffset, total);
  out[18] = plan.version;
  out[19] = plan.revision;
  out[26] = kHeaderMark;
  for (uint32_t i = 0; i < n; ++i) put_u32be(out.data() + kTableOffset + 4u * i, starts[i]);
  put_u32be(out.data() + kTableOffset + 4u * n, data_end);

  uint8_t* info = out.data() + table_end;
  info[0] = static_cast<uint8_t>(plan.attribute >> 8);
  std::memcpy(info + 1, plan.date.data(), plan.date.size());
  info[6] = static_cast<uint8_t>(plan.attribute);
  std::memcpy(info + 7, plan.date.data(), plan.date.size());
  std::memcpy(info + kNcInfoOffset, plan.nc_info.data(), plan.nc_info.size());
  for (size_t i = 0; i < plan.sections.size(); ++i) {
    // An empty vector may have a null data(), which memcpy must not get even for zero bytes.
    if (!plan.sections[i].empty()) {
      std::memcpy(out.data() + starts[i + 1], plan.sections[i].data(), plan.sections[i].size());
    }
  }
  // Comes last because the sums cover the header, the table and the sections.
  write_checksums(out.data(), total);
  return true;
}

// Sets *view on success alone. view may be null when the caller just wants the image checked.
bool parse(const uint8_t* image, uint32_t length, ModuleView* view, std::string* error) {
  if (image == nullptr || length < kHeaderSize) {
    set_error(error, "image shorter than its header");
    return false;
  }
  if (image[0] != kMagic0 || image[1] != kMagic1) {
    set_error(error, "not a module image (magic)");
    return false;
  }
  std::string name = from_zk(image + kNameOffset);
  if (name.empty()) {
    set_error(error, "bad module name");
    return false;
  }
  const uint32_t n = image[kSectionCountOffset];
  if (n == 0) {
    set_error(error, "no sections");
    return false;
  }
  const uint32_t table_end = kTableOffset + 4u * (n + 1u);
  const uint32_t total = get_u32be(image + kTotalLengthOffset);
  if (table_end > length || table_end > total) {
    set_error(error, "section table outside the image");
    return false;
  }
  if (total > length) {
    set_error(error, "total length beyond the image");
    return false;
  }
  const uint32_t data_end = get_u32be(image + kTableOffset + 4u * n);
  if (data_end % 4u != 0 || data_end > total || total - data_end != checksum_bytes(data_end)) {
    set_error(error, "data end and total length do not agree");
    return false;
  }
  ModuleView v;
  v.name = std::move(name);
  v.type = image[2];
  v.version = image[18];
  v.revision = image[19];
  v.total_length = total;
  v.data_end = data_end;
  uint32_t previous = table_end;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t start = get_u32be(image + kTableOffset + 4u * i);
    // Equal starts are allowed and mean an empty section.
    if (start < previous || start > data_end) {
      set_error(error, "section starts not rising inside the data");
      return false;
    }
    v.section_start.push_back(start);
    previous = start;
  }
  for (uint32_t i = 0; i < n; ++i) {
    // A length is the distance to the next start: starts 48, 80, 80 with data end 96 give 32, 0
    // and 16.
    const uint32_t next = i + 1 < n ? v.section_start[i + 1] : data_end;
    v.section_length.push_back(next - v.section_start[i]);
  }
  if (!checksums_ok(image, length)) {
    set_error(error, "checksum words wrong");
    return false;
  }
  // Copying from a shorter section 0 would take bytes of the section behind it.
  if (v.section_length[0] >= kSection0Size) {
    std::memcpy(v.nc_info.data(), image + v.section_start[0] + kNcInfoOffset, v.nc_info.size());
  }
  if (view != nullptr) *view = std::move(v);
  return true;
}

}  // namespace oz::image
