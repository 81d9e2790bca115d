// The safety action entry and the safety logbook reader (see nc_safety.h).
#include "nc_safety.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/moviq_axis.h"
#include "moviq/nc_cfg.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_depl.h"
#include "nc_action.h"
#include "nc_err_rec.h"
#include "net_trace.h"

namespace man {

namespace {

// What kinds 2..7 answer from which block.
struct SkrKind {
  bool input;        // the SekIN block, else SekOUT
  uint8_t sub_kind;  // the block's sub-kind
  uint16_t length;   // its data length (kind 3 also takes 9)
};
// Indexed by kind. Entries 0 and 1 stay blank because skr_action_hw refuses 0 and answers 1 before
// check_block. Kind 5, for example, needs a SekIN block of sub-kind 2 with 10 data bytes.
constexpr SkrKind kKinds[8] = {
    {}, {}, {false, 0, 3}, {true, 0, 10}, {false, 2, 4}, {true, 2, 10}, {false, 3, 4}, {true, 3, 12},
};

constexpr uint16_t kAxisNetPowerlink = 1;
constexpr size_t kAxisNameMax = 47;

// The answer of a block that kind `k` may read: 0 or its error.
uint16_t check_block(const NcChanSafety& area, uint32_t k) {
  const SkrKind& kind = kKinds[k];
  const uint8_t created = kind.input ? area.in_created : area.out_created;
  const uint16_t error = kind.input ? area.in_error : area.out_error;
  const uint8_t sub_kind = kind.input ? area.in_sub_kind : area.out_sub_kind;
  const uint16_t length = kind.input ? area.in_length : area.out_length;
  // A block that was not created reports its own recorded error first; the general no-entry error
  // stands in only when none was recorded.
  if (created == 0) return error != 0 ? error : ncSKR_ERR_NO_ENTRY;
  if (sub_kind != kind.sub_kind) return ncSKR_ERR_SUB_KIND;
  const bool length_ok = length == kind.length || (k == 3 && length == 9);
  return length_ok ? 0 : ncSKR_ERR_LENGTH;
}

// Relies on check_block having matched the block's length to the kind, since the fixed offsets and
// sizes below are not checked again.
void fill_answer(const NcChanSafety& area, uint32_t kind, uint8_t* answer) {
  switch (kind) {
    case 2:
      copy_bits_into_bytes(area.out_data, answer, 3);
      break;
    case 3:
      copy_bits_into_bytes(area.in_data, answer, 3);
      // Each source byte has eight answer bytes: the first three take 0..23, this tenth data byte
      // takes 24..31, and unexpanded bytes start at 32. A block of length 9 has no such byte, so
      // 24..31 are not written.
      if (area.in_length == 10) copy_bits_into_bytes(area.in_data + 9, answer + 24, 1);
      answer[32] = area.in_data[3];
      answer[33] = area.in_data[4];
      std::memcpy(answer + 36, area.in_data + 5, 4);
      break;
    case 4:
    case 6:
      copy_bits_into_bytes(area.out_data, answer, 4);
      break;
    case 5:
      copy_bits_into_bytes(area.in_data, answer, 4);
      std::memcpy(answer + 32, area.in_data + 4, 6);
      break;
    case 7:
      copy_bits_into_bytes(area.in_data, answer, 4);
      std::memcpy(answer + 32, area.in_data + 4, 8);
      break;
    default:
      break;
  }
}

// Up to three decimal digits at text[*at]; 0 without a digit.
uint16_t read_digits(const char* text, size_t length, size_t* at) {
  uint16_t value = 0;
  // Stopping after three digits keeps the value at 999 or less. A fourth digit stays unread, so
  // the caller's next follows() does not match.
  for (int n = 0; n < 3 && *at < length && text[*at] >= '0' && text[*at] <= '9'; ++n) {
    value = static_cast<uint16_t>(10 * value + (text[*at] - '0'));
    ++*at;
  }
  return value;
}

// Whether `word` follows at text[*at]; moves behind it when it does.
bool follows(const char* text, size_t length, size_t* at, const char* word) {
  const size_t n = std::strlen(word);
  // The subtraction is unsigned and needs *at <= length; this holds because *at only moves over
  // characters already found inside the text.
  if (length - *at < n || std::memcmp(text + *at, word, n) != 0) return false;
  *at += n;
  return true;
}

// The POWERLINK interface whose name, followed by ".ST", starts the text:
// its index, or -1; *at behind ".ST".
int find_interface(const NcList* list, const char* text, size_t length, size_t* at) {
  const NcCfgIfSummary& s = list->interfaces;
  if (s.plk_table == nullptr) return -1;
  for (uint16_t i = 0; i < s.plk_count; ++i) {
    const char* name = reinterpret_cast<const char*>(s.plk_table + i * ncCFG_PLK_IF.record_size);
    size_t n = 0;
    while (n < ncCFG_PLK_IF.name_size && name[n] != 0) ++n;
    // An empty name would match the start of any text, so it is skipped.
    if (n == 0 || n > length || std::memcmp(text, name, n) != 0) continue;
    size_t p = n;
    // Requiring ".ST" directly behind the name keeps a name from matching a longer one: "IF1" does
    // not take "IF10.ST5". The position is tried in p, so *at is unchanged when the search goes
    // on.
    if (!follows(text, length, &p, ".ST")) continue;
    *at = p;
    return i;
  }
  return -1;
}

bool has_safety_block(const NcModRecord* m, uint16_t channel) {
  if (channel >= ncMOD_CHANNELS || m->safety == nullptr) return false;
  const NcChanSafety& area = m->safety[channel];
  return area.out_length != 0 || area.in_length != 0;
}

}  // namespace

// Returns 0 or an error number. The checks run from the handle inwards, each one guarding what the
// next reads; kind is checked before size because it indexes the size table.
uint16_t skr_action_hw(void* object, uint32_t kind, void* answer, uint32_t size) {
  if (answer == nullptr) return ncSKR_ERR_NO_ANSWER;
  auto* obj = static_cast<NcObjRecord*>(object);
  // The OS hands over whatever the caller named: a record that is not an
  // object's handle is refused before anything behind it is read.
  if (obj == nullptr || obj->self != obj || obj->user == nullptr) return ncSKR_ERR_HANDLE;
  auto* axis = static_cast<MOVIQAXIS_typ*>(obj->user);
  if (axis->obj_type != ncAXIS) return ncSKR_ERR_TYPE;
  if (axis->network_type != kAxisNetPowerlink) return ncSKR_ERR_NETWORK;
  const NcObjRecord* record = axis->setup_handle1;
  if (record == nullptr) return ncSKR_ERR_NO_RECORD;
  if (kind < 1 || kind > 7) return ncSKR_ERR_KIND;
  if (size != ncSKR_ANSWER_SIZE[kind]) return ncSKR_ERR_SIZE;
  NcModRecord* m = record->module;
  if (m == nullptr || m->safety == nullptr || record->channel >= ncMOD_CHANNELS) {
    return ncSKR_ERR_NO_RECORD;
  }
  NcChanSafety& area = m->safety[record->channel];
  auto* out = static_cast<uint8_t*>(answer);
  // Kind 1 copies the axis name into the channel's area and answers with the area's address as
  // four bytes. It comes before the net_initialised check, so it also works on an axis whose
  // network is not initialised yet.
  if (kind == 1) {
    size_t n = 0;
    while (n < kAxisNameMax && axis->name[n] != 0) ++n;
    std::memcpy(area.text, axis->name, n);
    area.text[n] = 0;
    moviq::put_u32le(out, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&area)));
    return 0;
  }
  if (axis->net_initialised == 0) return ncSKR_ERR_NOT_INIT;
  if (const uint16_t error = check_block(area, kind); error != 0) return error;
  fill_answer(area, kind, out);
  return 0;
}

void read_safety_logger(NcList* list) {
  if (list == nullptr) return;
  const auto read = list->oz.OzLogRead;
  // Without the log or its read function the index stays where it is, so the entries are still due
  // at a later call; the pending flag is cleared all the same.
  if (list->safety_log_available != 0 && read != nullptr) {
    while (list->safety_last_index < list->safety_current_index) {
      // Advanced before the read, so the loop ends even when reads fail. With last 5 and current
      // 8, entries 6, 7 and 8 are read.
      ++list->safety_last_index;
      uint32_t unused[3] = {};
      std::memset(list->safety_entry, 0, sizeof list->safety_entry);
      if (read(list->safety_log_ident, list->safety_last_index, list->safety_entry,
               sizeof list->safety_entry, 1, &unused[0], &unused[1], &unused[2]) != 0) {
        continue;  // an entry that cannot be read is skipped for good
      }
      // The low byte is masked off, so 0x1C407 counts as 0x1C400.
      const uint32_t event = moviq::get_u32le(list->safety_entry + ncSLOG_EVENT) & ~0xFFu;
      if (event == 0x1C400 || event == 0x1C800) {
        transfer_sekura_logger_error_to_axis(list, list->safety_entry);
      }
    }
  }
  list->safety_msg_pending = 0;
}

void transfer_sekura_logger_error_to_axis(NcList* list, const uint8_t* entry) {
  const uint32_t length = moviq::get_u32le(entry + ncSLOG_TEXT_LENGTH);
  if (length == 0) return;
  // The text stays inside the entry buffer, however long the entry says it is.
  const uint32_t offset = moviq::get_u32le(entry + ncSLOG_TEXT_OFFSET);
  const uint32_t room = ncSLOG_ENTRY_SIZE - ncSLOG_DATA;
  // Must come before the subtraction below: with offset < room, room - offset is at least 1 and
  // cannot wrap.
  if (offset >= room) return;
  const uint32_t usable = length < room - offset ? length : room - offset;
  const auto* text = reinterpret_cast<const char*>(entry + ncSLOG_DATA + offset);
  NcModRecord* module = nullptr;
  NcObjRecord* axis = nullptr;
  // Both results null drops the entry, a module alone addresses its axes as a group, and both
  // together address one axis.
  get_NcObjects_for_OzLogEntry(list, text, usable, entry + ncSLOG_DATA, &module, &axis);
  if (module != nullptr) write_sekura_logger_error(list, module, axis, entry + ncSLOG_DATA);
}

// Parses "<interface>.ST<node>" followed by ".SS<channel>:" or ".Sekuron1:". If an interface is
// named "IF3", "IF3.ST5.SS2:" gives node 5 and the axis on object channel 1. Any mismatch leaves
// both results null.
void get_NcObjects_for_OzLogEntry(NcList* list, const char* text, size_t length,
                                  const uint8_t* data, NcModRecord** module, NcObjRecord** axis) {
  *module = nullptr;
  *axis = nullptr;
  size_t at = 0;
  const int i = find_interface(list, text, length, &at);
  if (i < 0) return;
  const uint16_t node = read_digits(text, length, &at);
  uint16_t channel = 0;
  if (follows(text, length, &at, ".SS")) {
    channel = read_digits(text, length, &at);
  } else if (follows(text, length, &at, ".Sekuron1")) {
    // This form has no channel in its text, so the number comes from the entry's data.
    channel = moviq::get_u16le(data + ncSLOG_CHANNEL);
  } else {
    return;
  }
  if (!follows(text, length, &at, ":")) return;
  NcModRecord* m = list->first_module;
  while (m != nullptr && !(m->if_code == (ncIF_CODE_BASE | ncIF_POWERLINK) && m->node == node &&
                           m->if_index == i)) {
    m = m->next;
  }
  if (m == nullptr) return;
  // Channel 0 means the whole module: the module is returned without an axis.
  if (channel == 0) {
    *module = m;
    return;
  }
  NcObjRecord* o = m->first_object;
  for (uint16_t k = 0; o != nullptr && k < m->obj_count; ++k, o = o->next) {
    // Channels count from 1 in the log and from 0 in the objects. If no mapped axis fits, the
    // module is not returned either, so the error is not spread over the other axes.
    if (o->type == ncAXIS && o->channel == channel - 1u && o->mapped != 0) {
      *module = m;
      *axis = o;
      return;
    }
  }
}

// Binary search over a u32 count and 8-byte entries, each a u32 key with its u16 result at offset
// 4. The keys must ascend. Code 0x12 with info 0x0034 gives key 0x120034; 0xFFFF means not found.
uint16_t Sekura_error_new_from_table(const NcList* list, uint8_t code_low, uint16_t info_low) {
  const uint8_t* table = list->text_section5;
  const uint32_t size = list->text_section5_length;
  if (table == nullptr || size < 4) return 0xFFFF;
  uint32_t count = moviq::get_u32le(table);
  // A section of 20 bytes, for example, holds at most (20 - 4) / 8 = 2 entries, whatever its count
  // says.
  if (count > (size - 4) / 8) count = (size - 4) / 8;  // only entries inside the table
  const uint32_t key = uint32_t{code_low} * 65536u + info_low;
  int32_t low = 0;
  int32_t high = static_cast<int32_t>(count) - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const uint8_t* e = table + 4 + 8 * static_cast<uint32_t>(middle);
    const uint32_t k = moviq::get_u32le(e);
    if (k == key) return moviq::get_u16le(e + 4);
    if (key < k) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return 0xFFFF;
}

void write_sekura_logger_error(NcList* list, NcModRecord* module, NcObjRecord* axis,
                               const uint8_t* data) {
  const uint16_t code = moviq::get_u16le(data + ncSLOG_CODE);
  const uint32_t info = moviq::get_u32le(data + ncSLOG_INFO);
  const auto low = static_cast<uint8_t>(code & 0xFF);
  uint16_t offset = 0;
  // Codes below 0xC500 go through the table and fall back to their low byte; the others skip it
  // and are shifted by 256. Thus 0xC405 without a table entry gives offset 5, and 0xC502 gives
  // 258.
  if (code < 0xC500) {
    offset = Sekura_error_new_from_table(list, low, static_cast<uint16_t>(info & 0xFFFF));
    if (offset == 0xFFFF) offset = low;
  } else {
    offset = static_cast<uint16_t>(low + 256);
  }
  const auto number = static_cast<uint16_t>(ncSAFETY_ERR_BASE + offset);
  // This number is dropped entirely, with neither an error record nor a trace entry.
  if (number == ncSAFETY_ERR_NOT_ENTERED) return;
  NcErrRecord record = module->empty_error;
  record.par_id = 0;
  record.error = number;
  record.info = info;
  if (axis != nullptr) {
    write_err_rec(axis, &record);
  } else {
    NcObjRecord* o = module->first_object;
    for (uint16_t k = 0; o != nullptr && k < module->obj_count; ++k, o = o->next) {
      // Without a single axis, the error goes to each mapped axis whose channel has safety data in
      // either direction.
      if (o->type == ncAXIS && o->mapped != 0 && has_safety_block(module, o->channel)) {
        write_err_rec(o, &record);
      }
    }
  }
  // The trace gets one entry per error, however many axes took the record; type and channel are 0
  // when no single axis is meant.
  uint8_t entry[8];
  moviq::put_u16le(entry, ntERR_PAR_ID);
  moviq::put_u16le(entry + 2, number);
  moviq::put_u32le(entry + 4, info);
  wr_net_trace(module, module->trace_ids[ncTRID_MAN_ERROR], entry, 0, 0,
               axis != nullptr ? static_cast<uint8_t>(axis->type) : 0,
               axis != nullptr ? static_cast<uint8_t>(axis->channel) : 0);
}

}  // namespace man
