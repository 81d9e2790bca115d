// Drive parameter values: the ParID and error-info descriptors, binary
// values and their texts by data type, and the manager's date and time (the
// clock reading, the packed 5-byte form of type-9 values, time-stamp texts).
//
// The descriptors are those of the NcList (ParIDs: `par_desc`, error
// numbers: `err_desc`): u16 count, then entries {u16 key, u8 type, u8
// further}; for ParIDs the type is the ParIdDataType and the further byte the
// fixed length of types 10 and 11 or the group number of type 12. The group
// table lies behind the entries: group g is four u16 entry indices 8 x g
// bytes behind the last entry, the first 0 ends it.
#pragma once

#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_TEXT_TO_BIN = 32064;     // text to binary not possible for the type
inline constexpr uint16_t ncERR_BIN_TO_TEXT = 32065;     // binary to text not possible for the type
inline constexpr uint16_t ncERR_TEXT_PAR_ID = 32067;     // ParID without descriptor (text option)
inline constexpr uint16_t ncPAR_LEN_UNKNOWN = 0xFFFF;    // length of a ParID without descriptor

// The data types the conversions distinguish (ParIdDataType values).
enum NcParType : uint8_t {
  ncPT_NONE = 0,
  ncPT_BYTE = 1,
  ncPT_I8 = 2,
  ncPT_I16 = 3,
  ncPT_I32 = 4,
  ncPT_U8 = 5,
  ncPT_U16 = 6,
  ncPT_U32 = 7,
  ncPT_F32 = 8,
  ncPT_DATE_TIME = 9,
  ncPT_BYTES = 10,
  ncPT_SEGMENT = 11,
  ncPT_GROUP = 12,
  ncPT_BLOCK = 13,
  ncPT_BLOCK14 = 14,
  ncPT_FIRST_UNCONVERTIBLE = 15,
  ncPT_EIGHT_BYTES = 17,
};

// Bytes of a value on the parameter channel.
inline constexpr uint32_t ncPAR_CHANNEL_BYTES = 6;

// --- Descriptor look-ups -------------------------------------------------

// The search of the manager's tables: `count` entries (a power of two)
// ascending by `key_at(i)`; the probe starts at count / 2 - 1 and moves by
// halving steps, so every entry but the last is reachable. The index of
// `key`, or -1.
template <class Key, class KeyAt>
int32_t nc_power2_search(uint32_t count, Key key, KeyAt key_at) {
  uint32_t step = count / 2;
  if (step == 0) return -1;
  uint32_t i = step - 1;
  while (key_at(i) != key) {
    step /= 2;
    if (step == 0) return -1;
    if (key < key_at(i)) i -= step;
    else i += step;
  }
  return static_cast<int32_t>(i);
}

// The descriptor of `key` in a descriptor table, or null.
const uint8_t* desc_search(const uint8_t* table, uint16_t key);
// The descriptor of a ParID; every instance of a drive function-block
// parameter finds the descriptor of instance 0.
const uint8_t* ptr_par_desc(const uint8_t* table, uint16_t par_id);
const uint8_t* ptr_errinf_desc(const uint8_t* table, uint16_t error);
// The index of a found entry in its table.
uint32_t desc_index(const uint8_t* table, const uint8_t* entry);
inline uint8_t desc_type(const uint8_t* entry) { return entry[2]; }
inline uint8_t desc_further(const uint8_t* entry) { return entry[3]; }

// --- Values and texts ------------------------------------------------------

// The value's text (bounded by `text_size`, terminated; a longer text is
// cut) and the data bytes it took: 0, 32067 or 32065.
uint16_t convert_rd_dat_to_text(const NcList* list, uint16_t par_id, const uint8_t* data,
                                char* text, uint32_t text_size, uint16_t* length);
// The binary value of a text of at most `text_size` characters (it ends at
// its terminator or there; a field filled to its end needs none) and its
// length, at most `data_size` bytes written: 0, 32067 or 32064 (also for a
// text without a number, or one longer than any value's text).
uint16_t convert_text_to_wr_dat(const NcList* list, uint16_t par_id, const char* text,
                                uint32_t text_size, uint8_t* data, uint32_t data_size,
                                uint16_t* length);
// Copies the value in its type's length (types 10 and 11 above 6 bytes: the
// length only; groups member by member; no descriptor: 6 bytes; types 15 and
// above: nothing, the length unchanged).
void copy_service_par_dat(const NcList* list, uint16_t par_id, const uint8_t* source,
                          uint8_t* destination, uint16_t* length);
// The value's length in bytes; 0xFFFF without descriptor.
uint16_t len_par_dat(const NcList* list, uint16_t par_id);
// {u16 type, u16 length} at `answer` (little-endian); {0xFFFF, 0xFFFF}
// without descriptor; for types 15 and above the length is left as it is.
void info_par_dat(NcList* list, uint16_t par_id, uint8_t* answer);
// Scalar ParIDs (types 1..8 and 17), whose service reads may stay out of
// the network trace.
bool parid_ok_for_NoNetTrace(const NcList* list, uint16_t par_id);
// The data lengths of ParIDs 0..3071 into the NcList (byte 516): 0 for
// ParIDs without descriptor, lengths above 255 as 255.
void nc_list_init_pardatlen(NcList* list);

// --- Date and time ---------------------------------------------------------

struct NcDateTime {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;  // the clock's milliseconds / 10
};
static_assert(sizeof(NcDateTime) == 8);

inline constexpr uint32_t ncDATE_T5_BYTES = 5;

void nc_get_date_time(NcDateTime* out);
// 40-bit big-endian field: 7 year, 4 month, 5 day, 5 hour, 6 minute, 6
// second, 7 hundredths; the year as year - 1900 up to 2027, else year - 2000.
void nc_pack_date_time_t5(const NcDateTime* in, uint8_t* out);
void nc_get_date_time_t5(uint8_t* out);
// A 7-bit year above 89 is 1900 + year, else 2000 + year.
void unpack_date_time_t5(const uint8_t* in, NcDateTime* out);
// "_YYYYMMDD_hhmmsscc" (bounded by `size`).
void nc_file_date_time_string(char* text, uint32_t size, const NcDateTime* dt);
// "DDhhmmss" of the current clock followed by `suffix` (bounded by `size`).
void nc_ZkModDefaultNameDateTimeKey(char* text, uint32_t size, const char* suffix);

}  // namespace man
