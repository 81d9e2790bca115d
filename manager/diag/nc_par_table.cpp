// Drive-parameter tables and the setup save (see nc_par_table.h).
#include "nc_par_table.h"

#include <cstring>

#include "acyc_par_channel.h"
#include "drive_init_state.h"
#include "drive_par_tables.h"
#include "moviq/byte_access.h"
#include "nc_cmd_record.h"
#include "nc_datmod.h"
#include "nc_init_par_save.h"
#include "nc_group_init.h"
#include "nc_mod_command.h"
#include "nc_module.h"
#include "nc_parval.h"
#include "nc_vtr_par.h"
#include "oz/modstore.h"

namespace man {

namespace {

constexpr uint8_t kWrite = 1;
constexpr uint8_t kRead = 0;
constexpr uint16_t kSourceFile = 1;
constexpr uint32_t kPlainMax = 6;        // bytes of a value written or read as it is
constexpr uint32_t kTextPerParameter = 20;  // the first guess of a value text's length
constexpr uint8_t kTypeBlockFirst = 13;
constexpr uint8_t kTypeBlockLast = 14;
constexpr uint32_t kValueText = 64;

uint16_t fail(NcErrRecord* error, uint16_t number, uint32_t info, uint16_t par_id = 0) {
  *error = NcErrRecord{par_id, number, info};
  return 1;
}

uint16_t drive_version(const NcModRecord* m) { return drive_init(m).ident.nc_sys.version; }

bool reserved(const NcDblJob& j, uint16_t par_id) {
  return par_id >= ncVTR_RESERVED_FIRST && par_id <= ncVTR_RESERVED_LAST && j.request->library == 0 &&
         j.module->reserved_par_ids == 0;
}

uint8_t par_type(const NcList* list, uint16_t par_id) {
  const uint8_t* d = ptr_par_desc(list->par_desc, par_id);
  return d != nullptr ? desc_type(d) : 0;
}

// A name field as a terminated text: false when it fills its field.
bool field_text(const uint8_t* s, uint32_t at, uint32_t size, char* out) {
  const auto* text = reinterpret_cast<const char*>(s + at);
  const size_t n = strnlen(text, size);
  if (n == size) return false;
  std::memcpy(out, text, n);
  out[n] = 0;
  return true;
}

// Where a table comes from or goes to, and its text once read.
struct TableSource {
  char name[ncDBS_FIELD] = {};
  char device[ncDBS_FIELD] = {};
  bool file = false;
  bool section = false;  // the module object's data-block section, else a descriptor
  const char* text = nullptr;
  uint32_t length = 0;
  const uint8_t* module = nullptr;
  uint32_t memory_type = MO_MEMTYPE_NONE;
  uint8_t* file_data = nullptr;  // freed at the end
  ~TableSource() {
    if (file_data != nullptr) ZkmFreeModuleMemory(file_data);
  }
};

uint16_t read_named(const NcDblJob& j, TableSource* t) {
  uint8_t* data = nullptr;
  if (nc_get_datobj_data(j.list, j.error, t->name, t->file ? ncDATOBJ_FILE : ncDATOBJ_MODULE,
                         t->device, "", ncMOD_KIND_VTR_PAR, &t->module, &t->memory_type, &data,
                         &t->length) != 0) {
    return 1;
  }
  if (t->file) t->file_data = data;
  t->text = reinterpret_cast<const char*>(data);
  return 0;
}

// The source of a download (`upload` false) or the template of an upload.
uint16_t table_source(const NcDblJob& j, bool upload, TableSource* t) {
  const NcDataBlockRequest* q = j.request;
  if (q->setup != nullptr) {
    const uint8_t* s = q->setup;
    t->section = true;
    if (s[ncDBS_NAME] == 0) return fail(j.error, ncERR_DBL_NEED_NAME, 0);
    const uint16_t kind = moviq::get_u16le(s + ncDBS_KIND);
    if (kind > kSourceFile) return fail(j.error, ncERR_DATOBJ_KIND, kind);
    if (!field_text(s, ncDBS_NAME, ncDBS_FIELD, t->name) ||
        !field_text(s, ncDBS_DEVICE, ncDBS_FIELD, t->device)) {
      return fail(j.error, ncERR_DATOBJ_NAME, 0);
    }
    t->file = kind == kSourceFile;
    return read_named(j, t);
  }
  const uint8_t* d = q->data;
  if (d == nullptr) return fail(j.error, ncERR_DBL_NO_RECORD, 0);
  const uint32_t address = moviq::get_u32le(d + ncDBD_DATA);
  if (d[ncDBD_NAME] != 0) {
    if (address != 0) return fail(j.error, ncERR_DBL_NAME_OR_DATA, 0);
    if (!field_text(d, ncDBD_NAME, ncDBD_NAME_SIZE, t->name)) return fail(j.error, ncERR_DATOBJ_NAME, 0);
    return read_named(j, t);
  }
  if (upload) return fail(j.error, address != 0 ? ncERR_DBL_NAME_OR_DATA : ncERR_DBL_NEED_NAME, 0);
  if (address == 0) return fail(j.error, ncERR_DBL_NO_DATA, 0);
  t->length = moviq::get_u32le(d + ncDBD_DATA_LENGTH);
  if (t->length == 0) return fail(j.error, ncERR_DBL_NO_LENGTH, 0);
  t->text = moviq::address_from_word<const char>(address);
  return 0;
}

void report(const NcDblJob& j, const TableSource& t, uint32_t count, uint32_t ident,
            const uint8_t* data) {
  if (t.section) {
    uint8_t* s = j.request->setup;
    moviq::put_u32le(s + ncDBS_LENGTH, count);
    if (!t.file) {
      moviq::put_u32le(s + ncDBS_IDENT, ident);
      moviq::put_ptr_le(s + ncDBS_MOD_DATA, data);
    }
    s[ncDBS_DONE] = 1;
    return;
  }
  uint8_t* d = j.request->data;
  moviq::put_u32le(d + ncDBD_LENGTH, count);
  d[ncDBD_DONE] = 1;
}

// ---- download ----

uint16_t write_parameter(const NcDblJob& j, uint16_t par_id, const uint8_t* value, uint16_t n) {
  if (n > kPlainMax) return dbl_write_block(j, par_id, value, n);
  std::memcpy(acyc_request_data(j.module), value, n);
  return dbl_request(j, par_id, kWrite, n, 0);
}

uint16_t convert(const NcDblJob& j, const NcVtrParTable& t, uint8_t* value, uint16_t* n) {
  if (convert_text_to_wr_dat(j.list, t.par_id, t.value, sizeof t.value, value,
                             ncVTR_LONG_VALUE_MAX, n) != 0) {
    return fail(j.error, ncERR_VTR_TEXT_CONVERSION, t.par_id, t.par_id);
  }
  return 0;
}

uint16_t download_execute(const NcDblJob& j, const char* text, uint32_t length, uint32_t* count) {
  NcVtrParTable t{};
  if (init_xml_vtr_par(&t, text, length, j.error) != 0) return 1;
  for (;;) {
    const int32_t r = rd_next_xml_vtr_par(&t, j.error);
    if (r == 0) return 0;
    if (r < 0) return 1;
    if (t.version_from > drive_version(j.module)) continue;
    if (reserved(j, t.par_id)) {
      return fail(j.error, ncERR_VTR_RESERVED_PAR_ID, ncVTR_RESERVED_INFO, t.par_id);
    }
    uint8_t value[ncVTR_LONG_VALUE_MAX] = {};
    uint16_t n = 0;
    if (convert(j, t, value, &n) != 0 || write_parameter(j, t.par_id, value, n) != 0) return 1;
    ++*count;
  }
}

// ---- upload ----

// The new table text in module memory, grown as the values come.
class TextOut {
 public:
  explicit TextOut(NcErrRecord* error) : error_(error) {}
  ~TextOut() {
    if (data_ != nullptr) ZkmFreeModuleMemory(data_);
  }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  uint16_t reserve(uint32_t size) {
    if (size <= size_) return 0;
    auto* grown = static_cast<char*>(ZkmAllocModuleMemory(size != 0 ? size : 1, MO_MEMTYPE_MODULE));
    if (grown == nullptr) return fail(error_, ncERR_DATMOD_MEMORY, size);
    if (fill_ != 0) std::memcpy(grown, data_, fill_);
    if (data_ != nullptr) ZkmFreeModuleMemory(data_);
    data_ = grown;
    size_ = size;
    return 0;
  }
  uint16_t put(const char* text, uint32_t n) {
    if (n == 0) return 0;
    if (fill_ + n > size_ && reserve(fill_ + n > 2 * size_ ? fill_ + n : 2 * size_) != 0) return 1;
    std::memcpy(data_ + fill_, text, n);
    fill_ += n;
    return 0;
  }
  const char* data() const { return data_; }
  uint32_t length() const { return fill_; }

 private:
  NcErrRecord* error_;
  char* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t fill_ = 0;
};

// The drive's value of one parameter as its Value text.
uint16_t value_from_drive(const NcDblJob& j, uint16_t par_id, TextOut& out) {
  const uint8_t type = par_type(j.list, par_id);
  const uint16_t n = len_par_dat(j.list, par_id);
  if (type >= kTypeBlockFirst && type <= kTypeBlockLast) {
    uint32_t length = 0;
    if (dbl_read_block_length(j, par_id, &length) != 0) return 1;
    auto* block = static_cast<uint8_t*>(ZkmAllocModuleMemory(length != 0 ? length : 1, MO_MEMTYPE_MODULE));
    if (block == nullptr) return fail(j.error, ncERR_DATMOD_MEMORY, length);
    uint16_t result = dbl_read_segments(j, block, length);
    if (result == 0) result = out.put(reinterpret_cast<const char*>(block), length);
    ZkmFreeModuleMemory(block);
    return result;
  }
  if (n == ncPAR_LEN_UNKNOWN || n > kPlainMax) {
    return fail(j.error, ncERR_VTR_TEXT_CONVERSION, par_id, par_id);
  }
  if (dbl_request(j, par_id, kRead, 0, n) != 0) return 1;
  char text[kValueText] = {};
  uint16_t used = 0;
  if (convert_rd_dat_to_text(j.list, par_id, acyc_response_data(j.module), text, sizeof text,
                             &used) != 0) {
    return fail(j.error, ncERR_VTR_TEXT_CONVERSION, par_id, par_id);
  }
  return out.put(text, static_cast<uint32_t>(strnlen(text, sizeof text)));
}

uint16_t upload_execute(const NcDblJob& j, const char* text, uint32_t length, TextOut& out,
                        uint32_t* count) {
  NcVtrParTable t{};
  if (init_xml_vtr_par(&t, text, length, j.error) != 0) return 1;
  uint32_t parameters = 0;
  uint32_t value_bytes = 0;
  for (int32_t r = rd_next_xml_vtr_par(&t, j.error); r != 0; r = rd_next_xml_vtr_par(&t, j.error)) {
    if (r < 0) return 1;
    ++parameters;
    value_bytes += t.value_length;
  }
  const uint64_t first = uint64_t{length} + kTextPerParameter * uint64_t{parameters};
  if (out.reserve(static_cast<uint32_t>(first > value_bytes ? first - value_bytes : length)) != 0) {
    return 1;
  }
  if (init_xml_vtr_par(&t, text, length, j.error) != 0) return 1;
  uint32_t copied = 0;
  for (;;) {
    const int32_t r = rd_next_xml_vtr_par(&t, j.error);
    if (r < 0) return 1;
    if (r == 0) break;
    if (t.value_position > length || t.value_length > t.value_position ||
        t.value_position - t.value_length < copied) {
      return fail(j.error, ncERR_VTR_TABLE, t.par_id, t.par_id);  // never copy outside the text
    }
    const uint32_t value_start = t.value_position - t.value_length;
    if (out.put(text + copied, value_start - copied) != 0) return 1;
    copied = t.value_position;
    if (reserved(j, t.par_id)) {
      return fail(j.error, ncERR_VTR_RESERVED_PAR_ID, ncVTR_RESERVED_INFO, t.par_id);
    }
    ++*count;
    const bool keep = t.version_from > drive_version(j.module) || t.par_id == ncPAR_RIPPLE_INDEX;
    if (t.par_id == ncPAR_RIPPLE_INDEX && t.version_from <= drive_version(j.module)) {
      // The index selects the values read after it; its text stays.
      uint8_t value[ncVTR_LONG_VALUE_MAX] = {};
      uint16_t n = 0;
      if (convert(j, t, value, &n) != 0 || write_parameter(j, t.par_id, value, n) != 0) return 1;
    }
    if (keep) {
      if (out.put(text + value_start, t.value_length) != 0) return 1;
    } else if (value_from_drive(j, t.par_id, out) != 0) {
      return 1;
    }
  }
  return out.put(text + copied, length - copied);
}

// Writes the new text under the template's name.
uint16_t write_table(const NcDblJob& j, const TableSource& t, const TextOut& out, uint32_t* ident,
                     uint8_t** data) {
  if (t.file) {
    return nc_file_create(j.list, t.name, t.device, "", 0, out.length(), out.data(), 0, nullptr,
                          j.error);
  }
  uint8_t info[ncDATMOD_INFO_SIZE] = {};
  info[0] = ncMOD_KIND_VTR_PAR;
  info[8] = ncMOD_KIND_VTR_PAR;
  const uint32_t memory = t.memory_type != MO_MEMTYPE_NONE ? t.memory_type : MO_MEMTYPE_MODULE;
  return ncdatmod_create(j.list, info, t.name, out.length(), out.data(), 0, nullptr, data, ident,
                         j.error, ncDATMOD_ATTRIBUTE, memory);
}

}  // namespace

uint16_t rzt_cmd_xml_vtr_par_download(const NcDblJob& j) {
  TableSource t;
  if (table_source(j, false, &t) != 0) return 1;
  uint32_t count = 0;
  if (download_execute(j, t.text, t.length, &count) != 0) return 1;
  report(j, t, count, 0, nullptr);
  if (t.section && !t.file) {
    moviq::put_u32le(j.request->setup + ncDBS_IDENT, moviq::address_word(t.module));
    moviq::put_ptr_le(j.request->setup + ncDBS_MOD_DATA, t.text);
  }
  return 0;
}

uint16_t rzt_cmd_xml_vtr_par_upload(const NcDblJob& j) {
  TableSource t;
  if (table_source(j, true, &t) != 0) return 1;
  TextOut out(j.error);
  uint32_t count = 0;
  if (upload_execute(j, t.text, t.length, out, &count) != 0) return 1;
  uint32_t ident = 0;
  uint8_t* data = nullptr;
  if (write_table(j, t, out, &ident, &data) != 0) return 1;
  report(j, t, count, ident, data);
  return 0;
}

// ---- the setup save ----

namespace {

constexpr uint16_t kModeDriveSetup = 1;
constexpr uint16_t kModeBasis = 3;
constexpr uint16_t kModeController = 105;
constexpr uint16_t kModeAsync = 141;
constexpr uint16_t kModeSync = 142;
constexpr uint16_t kModePhasing = 143;
constexpr uint16_t kModeRipple = 144;
constexpr uint32_t kBasisFrom = 400;
constexpr uint32_t kBasisTo = 404;
constexpr uint32_t kControllerFrom = 440;
constexpr uint32_t kControllerTo = 648;

// The configuration's own table of a setup mode, or false.
bool builtin_table(const NcList* list, uint16_t mode, const char** text, uint32_t* length) {
  const uint8_t* t = nullptr;
  uint32_t n = 0;
  if (mode == kModeAsync) {
    t = list->text_section3;
    n = list->text_section3_length;
  } else if (mode == kModeSync) {
    t = list->text_section6;
    n = list->text_section6_length;
  } else if (mode == kModeRipple) {
    t = list->text_section4;
    n = list->text_section4_length;
  }
  if (t == nullptr || n == 0) return false;
  *text = reinterpret_cast<const char*>(t);
  *length = n;
  return true;
}

// The setup's table name: the field up to its terminator; a field without
// one is taken with all its bytes (a name no module has).
using SetupName = char[ncSETUP_TABLE_NAME_SIZE + 1];
void setup_table_name(const uint8_t* section, SetupName& name) {
  std::memcpy(name, section + ncSETUP_TABLE_NAME, ncSETUP_TABLE_NAME_SIZE);
  name[ncSETUP_TABLE_NAME_SIZE] = 0;
}

uint16_t save_setup_table(const NcDblJob& j, const char* name, uint16_t mode, uint32_t* ident) {
  TableSource t;
  static_assert(sizeof t.name > ncSETUP_TABLE_NAME_SIZE);
  std::memcpy(t.name, name, strnlen(name, ncSETUP_TABLE_NAME_SIZE));
  NcErrRecord why{};
  const uint8_t* data = nullptr;
  NcModProperties props{};
  if (search_nc_mod(&j.list->oz, name, ncMOD_KIND_VTR_PAR, &why, ncVTR_TABLE_SECTION, &data,
                    &t.length, &props) == 0) {
    t.text = reinterpret_cast<const char*>(data);
    t.memory_type = props.mem_type;
  } else if (why.error != ncSEARCH_NOT_FOUND || mode == kModeDriveSetup || mode == kModePhasing ||
             !builtin_table(j.list, mode, &t.text, &t.length)) {
    return fail(j.error, static_cast<uint16_t>(ncERR_VTR_TABLE_MISSING + why.error), why.info);
  }
  TextOut out(j.error);
  uint32_t count = 0;
  if (upload_execute(j, t.text, t.length, out, &count) != 0) return 1;
  if (count == 0) return fail(j.error, ncERR_VTR_NO_PARAMETERS, 0);
  uint8_t* written = nullptr;
  return write_table(j, t, out, ident, &written);
}

}  // namespace

void rzt_save_setup_parameters(NcList* list, NcModRecord* m, NcObjRecord* M, NcAcycRequest send) {
  if (list == nullptr || m == nullptr || M == nullptr || M->user == nullptr) return;
  auto* u = static_cast<NcModuleObj*>(M->user);
  NcObjRecord* axis = u->nc_obj368;
  if (axis == nullptr || axis->data == nullptr || axis->user == nullptr) return;
  uint8_t* section = nc_setup_section(axis);
  NcDataBlockRequest library{};
  library.library = 0;
  const NcDblJob j{list, m, &library, &u->hprio_error, static_cast<uint8_t>(M->channel), send, axis};
  SetupName name;
  setup_table_name(section, name);
  if (name[0] == 0) {
    fail(j.error, ncERR_FILE_NO_NAME, 0);
    return;
  }
  const uint16_t mode = axis_data(axis)->setup_kind;
  uint32_t ident = 0;
  uint16_t result = 0;
  switch (mode) {
    case kModeDriveSetup:
    case kModeAsync:
    case kModeSync:
    case kModePhasing:
    case kModeRipple:
      result = save_setup_table(j, name, mode, &ident);
      break;
    case kModeBasis:
      result = rzt_cmd_save_init_par_range(list, axis, name, section, kBasisFrom, kBasisTo, false,
                                           &ident, j.error);
      break;
    case kModeController:
      result = rzt_cmd_save_init_par_range(list, axis, name, section, kControllerFrom,
                                           kControllerTo, false, &ident, j.error);
      break;
    default:
      return;  // nothing to save
  }
  if (result != 0) return;
  moviq::put_u32le(section + ncSETUP_SAVE_RESULT, ident);
  section[ncSETUP_DONE1] = 1;
}

// ---- the setup's initial parameters ----

void rzt_cmd_setup_ini_vpt_par(NcList* list, NcObjRecord* o, uint32_t section_word,
                               uint32_t init_list_word) {
  const uint8_t* section = moviq::address_from_word<const uint8_t>(section_word);
  auto* init = moviq::address_from_word<NcInitList>(init_list_word);
  if (list == nullptr || o == nullptr || o->module == nullptr || section == nullptr ||
      init == nullptr) {
    return;
  }
  NcErrRecord* error = &o->idle_error;
  SetupName name;
  setup_table_name(section, name);
  if (name[0] == 0) {
    fail(error, ncERR_FILE_NO_NAME, 0);
    return;
  }
  NcErrRecord why{};
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  NcModProperties props{};
  if (search_nc_mod(&list->oz, name, ncMOD_KIND_VTR_PAR, &why, ncVTR_TABLE_SECTION, &data, &length,
                    &props) != 0) {
    fail(error, static_cast<uint16_t>(ncERR_VTR_TABLE_MISSING + why.error), why.info);
    return;
  }
  NcVtrParTable t{};
  if (init_xml_vtr_par(&t, reinterpret_cast<const char*>(data), length, error) != 0) return;
  const NcModRecord* m = o->module;
  uint32_t records = 0;
  for (;;) {
    const int32_t r = rd_next_xml_vtr_par(&t, error);
    if (r <= 0) return;
    if (t.version_from > drive_version(m)) continue;
    if (t.par_id >= ncVTR_RESERVED_FIRST && t.par_id <= ncVTR_RESERVED_LAST &&
        m->reserved_par_ids == 0) {
      fail(error, ncERR_VTR_RESERVED_PAR_ID, ncVTR_RESERVED_INFO, t.par_id);
      return;
    }
    if (records >= ncSETUP_INIT_RECORDS_MAX) {
      fail(error, ncERR_SETUP_TOO_MANY, ncSETUP_INIT_RECORDS_MAX);
      return;
    }
    uint8_t value[ncVTR_LONG_VALUE_MAX] = {};
    uint16_t n = 0;
    if (convert_text_to_wr_dat(list, t.par_id, t.value, sizeof t.value, value, sizeof value, &n) !=
        0) {
      fail(error, ncERR_VTR_TEXT_CONVERSION, t.par_id, t.par_id);
      return;
    }
    // The record's ParID follows the value at byte 4.
    if (n > ncSETUP_INIT_VALUE_MAX) {
      fail(error, ncERR_SETUP_VALUE_LONG, t.par_id, t.par_id);
      return;
    }
    NcInitListEntry* e = nc_init_list_append(init, t.par_id, static_cast<uint8_t>(n));
    if (e == nullptr) {
      fail(error, ncERR_SETUP_TOO_MANY, records);
      return;
    }
    std::memcpy(e->value, value, n);
    ++records;
  }
}

}  // namespace man
