// Drive parameter values, their texts, and date and time (see nc_parval.h).
#include "nc_parval.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_etx.h"
#include "oz/rtk.h"

namespace man {

namespace {

constexpr uint16_t kFbFirst = 0x0C00;     // first drive function-block ParID
constexpr uint16_t kFbLast = 0xF7FF;      // last one
constexpr uint16_t kFbLibFirst = 0x8400;  // instances as the library numbers them
constexpr uint16_t kFbLibOffset = 0x7800;
constexpr uint16_t kFbInstanceBits = 0x0007;
constexpr uint32_t kGroupSize = 4;  // members per group
constexpr uint32_t kDateBits = 40;

// One described value: its type and further byte.
struct Desc {
  uint8_t type;
  uint8_t further;
};

const uint8_t* entry_at(const uint8_t* table, uint32_t index) {
  return table + ncDESC_HEADER_SIZE + ncDESC_ENTRY_SIZE * index;
}

// The member descriptors of group `group`: up to four, the count returned;
// 0 when the group lies outside the descriptor section or names an entry
// that does not exist.
uint32_t group_members(const NcList* list, uint8_t group, Desc (&members)[kGroupSize]) {
  const uint8_t* table = list->par_desc;
  if (table == nullptr) return 0;
  const uint32_t count = nc_desc_count(table);
  const uint32_t at = ncDESC_HEADER_SIZE + ncDESC_ENTRY_SIZE * count + 2 * kGroupSize * group;
  if (at + 2 * kGroupSize > list->par_desc_length) return 0;
  uint32_t n = 0;
  for (; n < kGroupSize; ++n) {
    const uint16_t index = moviq::get_u16le(table + at + 2 * n);
    if (index == 0) break;
    if (index >= count) return 0;
    const uint8_t* e = entry_at(table, index);
    members[n] = {desc_type(e), desc_further(e)};
  }
  return n;
}

bool find_desc(const NcList* list, uint16_t par_id, Desc* out) {
  if (list == nullptr || list->par_desc == nullptr) return false;
  const uint8_t* e = ptr_par_desc(list->par_desc, par_id);
  if (e == nullptr) return false;
  *out = {desc_type(e), desc_further(e)};
  return true;
}

// Bytes of one member or scalar value; `copied` tells whether a copy or
// text conversion of it carries bytes (types 0, 12 and 15 and above do not).
uint32_t scalar_length(const Desc& d) {
  switch (d.type) {
    case ncPT_BYTE:
    case ncPT_I8:
    case ncPT_U8:
      return 1;
    case ncPT_I16:
    case ncPT_U16:
      return 2;
    case ncPT_I32:
    case ncPT_U32:
    case ncPT_F32:
    case ncPT_BLOCK:
    case ncPT_BLOCK14:
      return 4;
    case ncPT_DATE_TIME:
      return ncDATE_T5_BYTES;
    case ncPT_BYTES:
    case ncPT_SEGMENT:
      return d.further;
    default:
      return 0;
  }
}

uint32_t value_length(const NcList* list, const Desc& d) {
  if (d.type != ncPT_GROUP) return scalar_length(d);
  Desc members[kGroupSize];
  const uint32_t n = group_members(list, d.further, members);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += scalar_length(members[i]);
  return sum;
}

uint32_t get_le(const uint8_t* data, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{data[i]} << (8 * i);
  return v;
}
void put_le(uint8_t* data, uint32_t bytes, uint32_t v) {
  for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(v >> (8 * i));
}
int32_t sign_extend(uint32_t v, uint32_t bytes) {
  const uint32_t shift = 32 - 8 * bytes;
  return static_cast<int32_t>(v << shift) >> shift;
}

// A bounded text writer: appends and keeps the text terminated; what does
// not fit is cut.
struct TextOut {
  char* text;
  uint32_t size;
  uint32_t used = 0;
  void put(const char* s, uint32_t n) {
    if (size == 0) return;
    for (uint32_t i = 0; i < n && used + 1 < size; ++i) text[used++] = s[i];
    text[used] = 0;
  }
  __attribute__((format(printf, 2, 3))) void format(const char* fmt, ...) {
    char piece[48];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(piece, sizeof piece, fmt, args);
    va_end(args);
    if (n > 0) put(piece, static_cast<uint32_t>(n) < sizeof piece ? n : sizeof piece - 1);
  }
};

// Text of one scalar value; false when the type has no text.
bool scalar_to_text(const Desc& d, const uint8_t* data, TextOut& out) {
  const uint32_t n = scalar_length(d);
  switch (d.type) {
    case ncPT_BYTE:
    case ncPT_U8:
    case ncPT_U16:
    case ncPT_U32:
    case ncPT_BLOCK:
    case ncPT_BLOCK14:
      out.format("%lu", static_cast<unsigned long>(get_le(data, n)));
      return true;
    case ncPT_I8:
    case ncPT_I16:
    case ncPT_I32:
      out.format("%ld", static_cast<long>(sign_extend(get_le(data, n), n)));
      return true;
    case ncPT_F32: {
      float f;
      const uint32_t bits = get_le(data, 4);
      std::memcpy(&f, &bits, sizeof f);
      out.format("%.8g", static_cast<double>(f));
      return true;
    }
    case ncPT_DATE_TIME: {
      NcDateTime dt;
      unpack_date_time_t5(data, &dt);
      out.format("%u/%02u/%02u,%02u:%02u:%02u.%02u", unsigned{dt.year}, unsigned{dt.month},
                 unsigned{dt.day}, unsigned{dt.hour}, unsigned{dt.minute}, unsigned{dt.second},
                 unsigned{dt.hundredths});
      return true;
    }
    default:
      return false;
  }
}

// An integer text: hexadecimal after "0x" (either case), else decimal with
// an optional sign; the value wraps to 32 bits and is later cut to the
// type's size. The position behind the number, or null without a digit.
const char* parse_integer(const char* p, uint32_t* value) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t v = 0;
  const char* start = p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    start = p;
    for (;; ++p) {
      const char c = *p;
      uint32_t digit;
      if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
      else break;
      v = v * 16 + digit;
    }
  } else {
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  if (p == start) return nullptr;
  *value = negative ? 0u - v : v;
  return p;
}

// One scalar from the text at `p` into `data`: the position behind it, or
// null when the type cannot be written from a text or no number stands.
const char* text_to_scalar(const Desc& d, const char* p, uint8_t* data) {
  const uint32_t n = scalar_length(d);
  switch (d.type) {
    case ncPT_BYTE:
    case ncPT_I8:
    case ncPT_I16:
    case ncPT_I32:
    case ncPT_U8:
    case ncPT_U16:
    case ncPT_U32:
    case ncPT_BLOCK:
    case ncPT_BLOCK14: {
      uint32_t v = 0;
      const char* end = parse_integer(p, &v);
      if (end != nullptr) put_le(data, n, v);
      return end;
    }
    case ncPT_F32: {
      char* end = nullptr;
      const float f = std::strtof(p, &end);
      if (end == p) return nullptr;
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      put_le(data, 4, bits);
      return end;
    }
    default:
      return nullptr;
  }
}

bool fixed_bytes(const Desc& d) { return d.type == ncPT_BYTES || d.type == ncPT_SEGMENT; }

// The longest text a value is written from (a drive-parameter table's value).
constexpr size_t kTextToBinMax = 79;

}  // namespace

const uint8_t* desc_search(const uint8_t* table, uint16_t key) {
  if (table == nullptr) return nullptr;
  const int32_t i = nc_power2_search(nc_desc_count(table), key,
                                     [table](uint32_t k) { return nc_desc_key(table, k); });
  return i < 0 ? nullptr : entry_at(table, static_cast<uint32_t>(i));
}

const uint8_t* ptr_par_desc(const uint8_t* table, uint16_t par_id) {
  if (par_id >= kFbFirst && par_id <= kFbLast) {
    par_id = static_cast<uint16_t>(par_id & ~kFbInstanceBits);
    if (par_id >= kFbLibFirst) par_id = static_cast<uint16_t>(par_id - kFbLibOffset);
  }
  return desc_search(table, par_id);
}

const uint8_t* ptr_errinf_desc(const uint8_t* table, uint16_t error) {
  return desc_search(table, error);
}

uint32_t desc_index(const uint8_t* table, const uint8_t* entry) {
  return static_cast<uint32_t>(entry - table - ncDESC_HEADER_SIZE) / ncDESC_ENTRY_SIZE;
}

uint16_t convert_rd_dat_to_text(const NcList* list, uint16_t par_id, const uint8_t* data,
                                char* text, uint32_t text_size, uint16_t* length) {
  Desc d;
  if (!find_desc(list, par_id, &d)) return ncERR_TEXT_PAR_ID;
  TextOut out{text, text_size};
  out.put("", 0);
  uint32_t used = 0;
  if (d.type == ncPT_NONE) {
    // A command without data: an empty text.
  } else if (fixed_bytes(d)) {
    if (d.further > ncPAR_CHANNEL_BYTES) return ncERR_BIN_TO_TEXT;
    out.put(reinterpret_cast<const char*>(data), d.further);
    used = d.further;
  } else if (d.type == ncPT_GROUP) {
    Desc members[kGroupSize];
    const uint32_t n = group_members(list, d.further, members);
    if (n == 0) return ncERR_BIN_TO_TEXT;
    for (uint32_t i = 0; i < n; ++i) {
      if (members[i].type == ncPT_DATE_TIME) return ncERR_BIN_TO_TEXT;
      if (i != 0) out.put(" ", 1);
      if (!scalar_to_text(members[i], data + used, out)) return ncERR_BIN_TO_TEXT;
      used += scalar_length(members[i]);
    }
  } else {
    if (!scalar_to_text(d, data, out)) return ncERR_BIN_TO_TEXT;
    used = scalar_length(d);
  }
  if (length != nullptr) *length = static_cast<uint16_t>(used);
  return 0;
}

uint16_t convert_text_to_wr_dat(const NcList* list, uint16_t par_id, const char* field,
                                uint32_t text_size, uint8_t* data, uint32_t data_size,
                                uint16_t* length) {
  Desc d;
  if (!find_desc(list, par_id, &d)) return ncERR_TEXT_PAR_ID;
  // The parsers below read up to a terminator: they get a terminated copy.
  char text[kTextToBinMax + 1];
  const size_t n_text = strnlen(field, text_size);
  if (n_text > kTextToBinMax) return ncERR_TEXT_TO_BIN;
  std::memcpy(text, field, n_text);
  text[n_text] = 0;
  uint32_t used = 0;
  if (d.type == ncPT_NONE) {
    // Nothing to write.
  } else if (fixed_bytes(d)) {
    if (d.further > ncPAR_CHANNEL_BYTES || d.further > data_size) return ncERR_TEXT_TO_BIN;
    // The bytes as they stand; behind the text's end they are zeros.
    const size_t n = strnlen(text, d.further);
    std::memset(data, 0, d.further);
    std::memcpy(data, text, n);
    used = d.further;
  } else if (d.type == ncPT_GROUP) {
    Desc members[kGroupSize];
    const uint32_t n = group_members(list, d.further, members);
    if (n == 0) return ncERR_TEXT_TO_BIN;
    const char* p = text;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t size = scalar_length(members[i]);
      if (used + size > data_size) return ncERR_TEXT_TO_BIN;
      if (i != 0) {
        if (*p == 0) return ncERR_TEXT_TO_BIN;
        ++p;  // one separator character
      }
      p = text_to_scalar(members[i], p, data + used);
      if (p == nullptr) return ncERR_TEXT_TO_BIN;
      used += size;
    }
  } else {
    const uint32_t size = scalar_length(d);
    if (size > data_size || text_to_scalar(d, text, data) == nullptr) return ncERR_TEXT_TO_BIN;
    used = size;
  }
  if (length != nullptr) *length = static_cast<uint16_t>(used);
  return 0;
}

void copy_service_par_dat(const NcList* list, uint16_t par_id, const uint8_t* source,
                          uint8_t* destination, uint16_t* length) {
  Desc d;
  if (!find_desc(list, par_id, &d)) {
    std::memcpy(destination, source, ncPAR_CHANNEL_BYTES);
    *length = ncPAR_CHANNEL_BYTES;
    return;
  }
  if (d.type >= ncPT_FIRST_UNCONVERTIBLE) return;
  if (fixed_bytes(d) && d.further > ncPAR_CHANNEL_BYTES) {
    *length = d.further;
    return;
  }
  const uint32_t n = value_length(list, d);
  // A group's members lie back to back, so member by member is one copy.
  std::memcpy(destination, source, n);
  *length = static_cast<uint16_t>(n);
}

uint16_t len_par_dat(const NcList* list, uint16_t par_id) {
  Desc d;
  if (!find_desc(list, par_id, &d)) return ncPAR_LEN_UNKNOWN;
  return static_cast<uint16_t>(value_length(list, d));
}

void info_par_dat(NcList* list, uint16_t par_id, uint8_t* answer) {
  Desc d;
  if (!find_desc(list, par_id, &d)) {
    moviq::put_u16le(answer, ncPAR_LEN_UNKNOWN);
    moviq::put_u16le(answer + 2, ncPAR_LEN_UNKNOWN);
    return;
  }
  moviq::put_u16le(answer, d.type);
  if (d.type >= ncPT_FIRST_UNCONVERTIBLE) return;
  moviq::put_u16le(answer + 2, static_cast<uint16_t>(value_length(list, d)));
}

bool parid_ok_for_NoNetTrace(const NcList* list, uint16_t par_id) {
  Desc d;
  if (!find_desc(list, par_id, &d)) return false;
  return (d.type >= ncPT_BYTE && d.type <= ncPT_F32) || d.type == ncPT_EIGHT_BYTES;
}

void nc_list_init_pardatlen(NcList* list) {
  for (uint32_t p = 0; p < ncLIST_PARDATLEN_COUNT; ++p) {
    const uint16_t n = len_par_dat(list, static_cast<uint16_t>(p));
    list->par_dat_len[p] = n == ncPAR_LEN_UNKNOWN ? 0 : static_cast<uint8_t>(n > 255 ? 255 : n);
  }
}

void nc_get_date_time(NcDateTime* out) {
  RTK_TIME clock{};
  RtkGetRealTimeClock(&clock);
  *out = {clock.year,   clock.month,  clock.day,
          clock.hour,   clock.minute, clock.second,
          static_cast<uint8_t>(clock.millisecond / 10)};
}

void nc_pack_date_time_t5(const NcDateTime* in, uint8_t* out) {
  const uint32_t year = in->year >= 1900 && in->year - 1900u <= 127 ? in->year - 1900u
                                                                     : in->year - 2000u;
  struct Field {
    uint32_t value;
    uint32_t bits;
  };
  const Field fields[] = {{year, 7},       {in->month, 4},  {in->day, 5},       {in->hour, 5},
                          {in->minute, 6}, {in->second, 6}, {in->hundredths, 7}};
  uint64_t packed = 0;
  for (const Field& f : fields) packed = (packed << f.bits) | (f.value & ((1u << f.bits) - 1));
  for (uint32_t i = 0; i < ncDATE_T5_BYTES; ++i) {
    out[i] = static_cast<uint8_t>(packed >> (kDateBits - 8 * (i + 1)));
  }
}

void nc_get_date_time_t5(uint8_t* out) {
  NcDateTime dt;
  nc_get_date_time(&dt);
  nc_pack_date_time_t5(&dt, out);
}

void unpack_date_time_t5(const uint8_t* in, NcDateTime* out) {
  uint64_t packed = 0;
  for (uint32_t i = 0; i < ncDATE_T5_BYTES; ++i) packed = (packed << 8) | in[i];
  auto take = [&packed](uint32_t shift, uint32_t bits) {
    return static_cast<uint8_t>((packed >> shift) & ((1u << bits) - 1));
  };
  const uint8_t year = take(33, 7);
  out->year = static_cast<uint16_t>(year > 89 ? 1900 + year : 2000 + year);
  out->month = take(29, 4);
  out->day = take(24, 5);
  out->hour = take(19, 5);
  out->minute = take(13, 6);
  out->second = take(7, 6);
  out->hundredths = take(0, 7);
}

void nc_file_date_time_string(char* text, uint32_t size, const NcDateTime* dt) {
  if (size == 0) return;
  if (std::snprintf(text, size, "_%u%02u%02u_%02u%02u%02u%02u", unsigned{dt->year},
                    unsigned{dt->month}, unsigned{dt->day}, unsigned{dt->hour},
                    unsigned{dt->minute}, unsigned{dt->second}, unsigned{dt->hundredths}) < 0) {
    text[0] = 0;
  }
}

void nc_ZkModDefaultNameDateTimeKey(char* text, uint32_t size, const char* suffix) {
  if (size == 0) return;
  NcDateTime dt;
  nc_get_date_time(&dt);
  if (std::snprintf(text, size, "%02u%02u%02u%02u%s", unsigned{dt.day}, unsigned{dt.hour},
                    unsigned{dt.minute}, unsigned{dt.second}, suffix != nullptr ? suffix : "") <
      0) {
    text[0] = 0;
  }
}

}  // namespace man
