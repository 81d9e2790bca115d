// Init parameters saved and loaded (see nc_init_par_save.h).
#include "nc_init_par_save.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_data_module.h"
#include "nc_datmod.h"
#include "nc_initpar.h"
#include "nc_module.h"
#include "oz/modstore.h"

namespace man {

namespace {

constexpr uint8_t kManagerObject = 0x80;
// Header bytes of a module made from a template: interface index and
// channel 0xFF, node 0 (the module addresses no object itself).
constexpr uint8_t kAnyIndex = 0xFF;

uint16_t fail(NcErrRecord* error, uint16_t number, uint32_t info) {
  *error = NcErrRecord{0, number, info};
  return 1;
}

NcInitParRequest* request_of(NcObjRecord* o) {
  return static_cast<NcInitParRequest*>(o->init_par_request);
}

// The request's module name as a terminated text; false when there is none
// or it fills its field.
bool request_name(NcObjRecord* o, char (&name)[sizeof(NcInitParRequest::name)]) {
  const NcInitParRequest* r = request_of(o);
  if (r == nullptr) return false;
  const size_t n = strnlen(r->name, sizeof r->name);
  if (n == 0 || n == sizeof r->name) return false;
  std::memcpy(name, r->name, n);
  name[n] = 0;
  return true;
}

const NcInitParTemplate* template_of(const NcList* list, uint16_t type) {
  if (type == ncAXIS) return &list->init_par_templates[ncIPAR_TPL_AXIS];
  if (type == ncV_AXIS) return &list->init_par_templates[ncIPAR_TPL_VAXIS];
  return nullptr;
}

// The existing module of the name as template: 0 with its section 2 (or no
// module: *found false), else 1 with the error.
uint16_t existing_template(NcList* list, NcObjRecord* o, const char* name, bool* found,
                           const uint8_t** data, uint32_t* length, uint32_t* memory_type,
                           NcErrRecord* error) {
  *found = false;
  NcModProperties p{};
  if (get_ncmod_properties_by_name(&list->oz, name, &p) != 0 || p.address == nullptr) return 0;
  NcErrRecord why{};
  NcModProperties props{};
  if (search_nc_mod(&list->oz, name, ncMOD_KIND_INIT_PARAMS, &why, ncIPAR_SECTION, data, length,
                    &props) != 0) {
    switch (why.error) {
      case ncSEARCH_NOT_NC_DATA:
      case ncSEARCH_KIND:
        return fail(error, ncERR_IPAR_NOT_IPAR, why.info);
      case ncSEARCH_HEADER:
        return fail(error, ncERR_DATMOD_TYPE_UNREADABLE, why.info);
      case ncSEARCH_SECTION:
        return fail(error, ncERR_DATMOD_NO_ADDRESS, why.info);
      default:
        return fail(error, ncERR_DATMOD_EMPTY, ncIPAR_SECTION);
    }
  }
  if (*length < ncIPAR_HEADER_END) return fail(error, ncERR_DATMOD_EMPTY, ncIPAR_SECTION);
  if ((*data)[ncIPAR_HARDWARE] != o->owner) {
    return fail(error, ncERR_IPAR_HW_ID, (*data)[ncIPAR_HARDWARE]);
  }
  if ((*data)[ncIPAR_OBJ_TYPE] != o->type) {
    return fail(error, ncERR_IPAR_OBJ_TYPE, (*data)[ncIPAR_OBJ_TYPE]);
  }
  *memory_type = p.mem_type != MO_MEMTYPE_NONE ? p.mem_type : MO_MEMTYPE_MODULE;
  *found = true;
  return 0;
}

// Fills every record of `data` with the bytes of `source` that lie in the
// record and in [from, to); records stop at a zero length or where they
// would leave the section or the object's structure.
void fill_records(uint8_t* data, uint32_t length, const uint8_t* source, uint32_t from,
                  uint32_t to) {
  uint32_t at = ncIPAR_HEADER + (moviq::get_u32le(data + ncIPAR_LIST_OFFSET) & 0xFFFF);
  while (at <= length && length - at >= ncIPAR_BLOCK_HEADER) {
    const uint16_t n = moviq::get_u16le(data + at);
    if (n == 0 || length - at - ncIPAR_BLOCK_HEADER < n) return;
    const uint16_t offset = moviq::get_u16le(data + at + 2);
    const NcIparCopy c = get_ipar_copy_shift(offset, n, from, to);
    if (c.length != 0) {
      std::memcpy(data + at + ncIPAR_BLOCK_HEADER + (c.start - offset), source + c.start, c.length);
    }
    at += ncIPAR_BLOCK_HEADER + n;
  }
}

}  // namespace

NcIparCopy get_ipar_copy_shift(uint32_t record, uint32_t length, uint32_t from, uint32_t to) {
  const uint32_t start = record > from ? record : from;
  const uint32_t end = record + length < to ? record + length : to;
  if (end <= start) return {start, 0, 0};
  return {start, end - start, start - record};
}

uint16_t rzt_cmd_save_init_par_range(NcList* list, NcObjRecord* o, const char* name,
                                     const uint8_t* source, uint32_t from, uint32_t to,
                                     bool require_existing, uint32_t* ident, NcErrRecord* error) {
  if (list == nullptr || o == nullptr || source == nullptr) return fail(error, ncERR_DATMOD_NOT_FOUND, 0);
  // Never beyond the object's structure.
  if (to > o->user_size) to = o->user_size;
  bool found = false;
  const uint8_t* tpl = nullptr;
  uint32_t length = 0;
  uint32_t memory_type = MO_MEMTYPE_MODULE;
  if (existing_template(list, o, name, &found, &tpl, &length, &memory_type, error) != 0) return 1;
  bool from_template = false;
  if (!found) {
    if (require_existing || o->owner != kManagerObject) return fail(error, ncERR_DATMOD_NOT_FOUND, 0);
    const NcInitParTemplate* t = template_of(list, o->type);
    if (t == nullptr) return fail(error, ncERR_IPAR_OBJ_KIND, o->type);
    if ((t->flags & ncIPAR_TPL_NO_MEMORY) != 0) return fail(error, ncERR_IPAR_TEMPLATE_MEMORY, t->status);
    if ((t->flags & ncIPAR_TPL_COPY) == 0 || t->module == nullptr || t->section_length < ncIPAR_HEADER_END) {
      return fail(error, ncERR_IPAR_NO_TEMPLATE, o->type);
    }
    tpl = t->module + t->data_offset;
    length = t->section_length;
    from_template = true;
  }
  auto* copy = static_cast<uint8_t*>(ZkmAllocModuleMemory(length, MO_MEMTYPE_MODULE));
  if (copy == nullptr) return fail(error, ncERR_DATMOD_MEMORY, length);
  std::memcpy(copy, tpl, length);
  if (from_template) {
    copy[ncIPAR_IF_INDEX] = kAnyIndex;
    copy[ncIPAR_CHANNEL] = kAnyIndex;
    copy[ncIPAR_NODE] = 0;
  }
  fill_records(copy, length, source, from, to);
  uint8_t info[ncDATMOD_INFO_SIZE];
  ncdatmod_manager_info(info, ncMOD_KIND_INIT_PARAMS, list->man_version);
  uint8_t* data = nullptr;
  const uint16_t result = ncdatmod_create(list, info, name, length, copy, 0, nullptr, &data, ident,
                                          error, ncDATMOD_ATTRIBUTE, memory_type);
  ZkmFreeModuleMemory(copy);
  return result;
}

void rzt_cmd_save_init_par(NcList* list, NcObjRecord* o) {
  if (list == nullptr || o == nullptr) return;
  char name[sizeof(NcInitParRequest::name)];
  if (!request_name(o, name)) {
    o->idle_error = NcErrRecord{0, ncERR_FILE_NO_NAME, 0};
    return;
  }
  uint32_t ident = 0;
  NcErrRecord error{};
  if (rzt_cmd_save_init_par_range(list, o, name, static_cast<const uint8_t*>(o->user), 0,
                                  o->user_size, false, &ident, &error) != 0) {
    o->idle_error = error;
    return;
  }
  request_of(o)->ident = ident;
}

void rzt_cmd_load_init_par(NcList* list, NcObjRecord* o) {
  if (list == nullptr || o == nullptr) return;
  char name[sizeof(NcInitParRequest::name)];
  if (!request_name(o, name)) {
    o->idle_error = NcErrRecord{0, ncERR_FILE_NO_NAME, 0};
    return;
  }
  NcErrRecord why{};
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  NcModProperties props{};
  if (search_nc_mod(&list->oz, name, ncMOD_KIND_INIT_PARAMS, &why, ncIPAR_SECTION, &data, &length,
                    &props) != 0) {
    o->idle_error = NcErrRecord{0, static_cast<uint16_t>(ncERR_DATMOD_NOT_FOUND + why.error), why.info};
    return;
  }
  NcErrRecord error{};
  if (enter_initpar_dat(list, o, &error, data, length, name) != 0) {
    o->idle_error = error;
    return;
  }
  request_of(o)->ident = props.data_obj_id;
}

}  // namespace man
