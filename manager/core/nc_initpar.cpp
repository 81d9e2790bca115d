// Init-parameter modules.
#include "nc_initpar.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_constants.h"
#include "moviq/nc_data_module.h"
#include "nc_err_rec.h"
#include "nc_errors.h"
#include "nc_module.h"
#include "oz_binding.h"

namespace man {

namespace {

// Brings init-parameter modules into the user structures of the objects they are meant for.
// read_initpar_mod walks the modules and finds targets in two ways, by the address in the module's
// own header and by the module name in the deployment records. Both ways lead through enter_into
// to enter_initpar_dat, which checks the data and copies its blocks; enter_into then notes the
// module and may keep it as a template. Errors end up in the record of the object concerned, and a
// last pass reports named modules that did not arrive.
constexpr uint8_t kVaxisInitByAddress = 2;

// Keeps at most 11 characters and is always terminated, because the whole field is zeroed first: a
// 12-character name loses its last one. A null name gives an empty field.
void copy_module_name(char (&destination)[12], const char* name) {
  std::memset(destination, 0, sizeof destination);
  if (name == nullptr) return;
  for (uint32_t i = 0; i + 1 < sizeof destination && name[i] != '\0'; ++i) destination[i] = name[i];
}

// True when the deployment text names exactly this module.
bool names_module(const NcDeplText& text, const char* name) {
  if (!nc_depl_text_given(text)) return false;
  const size_t n = std::strlen(name);
  // The lengths must agree too, so "ax1" does not match a text "ax10".
  return text.length == n && std::memcmp(text.text, name, n) == 0;
}

// Only axes and virtual axes have a template; callers must expect null for other types.
NcInitParTemplate* template_of(NcList* list, uint16_t type) {
  if (type == ncAXIS) return &list->init_par_templates[ncIPAR_TPL_AXIS];
  if (type == ncV_AXIS) return &list->init_par_templates[ncIPAR_TPL_VAXIS];
  return nullptr;
}

NcModRecord* find_module(NcList* list, uint16_t if_code, uint8_t node, uint8_t if_index) {
  NcModRecord* m = list->first_module;
  // The walk stops at the end of the chain or at the count, whichever comes first.
  for (uint32_t i = 0; m != nullptr && i < list->module_count; ++i, m = m->next) {
    if (m->if_code == if_code && m->node == node && m->if_index == if_index) return m;
  }
  return nullptr;
}

NcObjRecord* find_object(NcModRecord* module, uint16_t type, uint16_t channel) {
  // Accepts null so that the result of find_module can be passed on unchecked.
  if (module == nullptr) return nullptr;
  NcObjRecord* o = module->first_object;
  for (uint32_t i = 0; o != nullptr && i < module->obj_count; ++i, o = o->next) {
    if (o->type == type && o->channel == channel) return o;
  }
  return nullptr;
}

// The first module entered into an object of the type is kept as a copy,
// from the module's start to the end of its section 2.
void keep_template(NcList* list, uint16_t type, const NcModProperties& module, const uint8_t* data,
                   uint32_t length) {
  NcInitParTemplate* t = template_of(list, type);
  // One attempt per type: after a copy, or after memory ran out, later modules are ignored here.
  if (t == nullptr || (t->flags & (ncIPAR_TPL_COPY | ncIPAR_TPL_NO_MEMORY)) != 0) return;
  if (module.address == nullptr || data < module.address) return;
  const auto data_offset = static_cast<uint32_t>(data - module.address);
  // With section 2 starting 64 bytes into the module and 200 bytes long, 264 bytes are copied and
  // data_offset is 64.
  const uint32_t size = data_offset + length;
  void* copy = nullptr;
  if (ncMemAlloc(size, &copy) != 0) {
    t->flags |= ncIPAR_TPL_NO_MEMORY;
    return;
  }
  std::memcpy(copy, module.address, size);
  // The template takes over the allocated copy; the COPY flag follows only once all fields
  // describe it.
  t->module = static_cast<uint8_t*>(copy);
  t->length = size;
  t->section_length = length;
  t->data_offset = data_offset;
  t->flags |= ncIPAR_TPL_COPY;
}

void enter_into(NcList* list, NcObjRecord* object, const NcModProperties& module,
                const uint8_t* data, uint32_t length) {
  NcErrRecord error{};
  // A refused module ends here, so it changes neither the request nor the template.
  if (enter_initpar_dat(list, object, &error, data, length, module.name) != 0) {
    write_err_rec(object, &error);
    return;
  }
  if (object->init_par_request != nullptr) {
    auto* request = static_cast<NcInitParRequest*>(object->init_par_request);
    copy_module_name(request->name, module.name);
    request->ident = module.data_obj_id;
  }
  // The channel is tested because it indexes the module's channel array.
  if (object->type == ncV_AXIS && object->module != nullptr && object->channel < ncMOD_CHANNELS) {
    object->module->channels[object->channel].vaxis_init_par = kVaxisInitByAddress;
  }
  keep_template(list, object->type, module, data, length);
}

// Checks the block list from `position`; 0 when every block lies inside the
// module data and the user structure, else the error with the position of
// the first block that does not.
NcErrRecord check_blocks(const uint8_t* data, uint32_t length, uint32_t position,
                         uint32_t user_size) {
  for (;;) {
    // The first comparison keeps the subtraction from wrapping below zero. Two bytes are enough
    // here, since the closing zero count has no offset after it.
    if (position > length || length - position < 2) return {0, ncERR_INITPAR_BOUNDS, position};
    const uint16_t n = moviq::get_u16le(data + position);
    if (n == 0) return {0, 0, 0};
    if (length - position < ncIPAR_BLOCK_HEADER + uint32_t{n})
      return {0, ncERR_INITPAR_BOUNDS, position};
    const uint16_t offset = moviq::get_u16le(data + position + 2);
    // Added in 32 bits, so the sum cannot wrap. With a user structure of 100 bytes, offset 90
    // takes 10 bytes but not 11.
    if (uint32_t{offset} + n > user_size) return {0, ncERR_INITPAR_BOUNDS, position};
    position += ncIPAR_BLOCK_HEADER + n;
  }
}

}  // namespace

uint16_t enter_initpar_dat(NcList* list, NcObjRecord* object, NcErrRecord* error,
                           const uint8_t* data, uint32_t length, const char* module_name) {
  NcErrRecord local{};
  // Callers may pass no error record; the local one then takes the writes.
  NcErrRecord& e = error != nullptr ? *error : local;
  e = NcErrRecord{};
  if (list == nullptr || object == nullptr) return 1;
  // Entered before the checks, so a refused module is not reported a second time as never entered
  // by the last pass of read_initpar_mod.
  copy_module_name(object->init_par_name, module_name);
  auto refuse = [&e](uint16_t number, uint32_t info) {
    e = NcErrRecord{0, number, info};
    return uint16_t{1};
  };
  // The length is tested first because the checks below read header bytes directly.
  if (data == nullptr || length < ncIPAR_HEADER_END) return refuse(ncERR_INITPAR_BOUNDS, 0);
  if (data[ncIPAR_HARDWARE] != ncIPAR_HARDWARE_MANAGER) {
    return refuse(ncERR_INITPAR_HARDWARE, data[ncIPAR_HARDWARE]);
  }
  if (data[ncIPAR_OBJ_TYPE] != object->type)
    return refuse(ncERR_INITPAR_TYPE, data[ncIPAR_OBJ_TYPE]);
  // The version is stored big-endian, unlike the offsets and counts, which are little-endian.
  const uint16_t version = moviq::get_u16be(data + ncIPAR_VERSION);
  // Only the generation bits have to agree; other version bits may differ.
  if ((version & ncVERSION_GENERATION_MASK) != (list->man_version & ncVERSION_GENERATION_MASK)) {
    return refuse(ncERR_INITPAR_VERSION, version);
  }
  const uint32_t list_offset = moviq::get_u32le(data + ncIPAR_LIST_OFFSET);
  // Limits the offset before the header size is added to it. A start that still lies past the end
  // is caught by check_blocks.
  if (list_offset > length) return refuse(ncERR_INITPAR_BOUNDS, list_offset);
  const uint32_t first = ncIPAR_HEADER + list_offset;
  if (object->user == nullptr) return refuse(ncERR_INITPAR_BOUNDS, first);
  // The whole list is checked before the first byte is copied, so a refused module leaves the user
  // structure unchanged.
  const NcErrRecord checked = check_blocks(data, length, first, object->user_size);
  if (checked.error != 0) {
    e = checked;
    return 1;
  }
  auto* user = static_cast<uint8_t*>(object->user);
  // Walks the list again without bounds tests and relies on check_blocks having passed with the
  // same start. Where blocks overlap, the later one wins.
  for (uint32_t position = first;;) {
    const uint16_t n = moviq::get_u16le(data + position);
    if (n == 0) break;
    const uint16_t offset = moviq::get_u16le(data + position + 2);
    std::memcpy(user + offset, data + position + ncIPAR_BLOCK_HEADER, n);
    position += ncIPAR_BLOCK_HEADER + n;
  }
  if (NcInitParTemplate* t = template_of(list, object->type)) t->flags |= ncIPAR_TPL_ENTERED;
  return 0;
}

void read_initpar_mod(NcList* list) {
  if (list == nullptr) return;
  // Both cursors carry the search position from one call to the next and must not be reset inside
  // the loop.
  uint32_t cursor = 0;
  MO_HANDLE handle_cursor = 0;
  NcModProperties module;
  while (search_next_nc_mod(&list->oz, ncMOD_KIND_INIT_PAR, 0, &cursor, &handle_cursor, &module) ==
         0) {
    void* section = nullptr;
    uint32_t length = 0;
    // The length test makes sure that the hardware byte read next lies inside the section.
    if (MO_read(module.name, ncIPAR_SECTION, &section, &length) != 0 || section == nullptr ||
        length <= ncIPAR_HARDWARE) {
      continue;
    }
    const auto* data = static_cast<const uint8_t*>(section);
    // Modules for other hardware are skipped silently here, before enter_initpar_dat would record
    // an error for them.
    if (data[ncIPAR_HARDWARE] != ncIPAR_HARDWARE_MANAGER) continue;

    // 1. A module that names its object itself.
    if (length > ncIPAR_NODE && data[ncIPAR_NODE] != 0) {
      NcModRecord* m = find_module(list, moviq::get_u16le(data + ncIPAR_IF_CODE), data[ncIPAR_NODE],
                                   data[ncIPAR_IF_INDEX]);
      NcObjRecord* o = find_object(m, data[ncIPAR_OBJ_TYPE], data[ncIPAR_CHANNEL]);
      if (o != nullptr) {
        // The object also has a deployment record: this is noted as an error, yet the module is
        // still entered.
        if (o->depl != nullptr) {
          const NcErrRecord also{0, ncERR_INITPAR_ALSO_DEPL, 0};
          write_err_rec(o, &also);
        }
        enter_into(list, o, module, data, length);
      }
    }
    // 2. Every object whose deployment record names the module.
    for (uint32_t i = 0; list->depl != nullptr && i < list->depl_count; ++i) {
      NcDeplRecord& r = list->depl[i];
      // No early exit: one module may be named by several records and is entered into each of
      // their objects.
      if (r.object != nullptr && names_module(r.init_par_module, module.name)) {
        enter_into(list, r.object, module, data, length);
      }
    }
  }
  // 4. Named modules that reached no object.
  for (uint32_t i = 0; list->depl != nullptr && i < list->depl_count; ++i) {
    NcDeplRecord& r = list->depl[i];
    if (r.object == nullptr || !nc_depl_text_given(r.init_par_module)) continue;
    // Compares with the name of the last module tried on the object, whether it was accepted or
    // refused.
    if (!names_module(r.init_par_module, r.object->init_par_name)) {
      const NcErrRecord none{0, ncERR_INITPAR_NOT_ENTERED, 0};
      write_err_rec(r.object, &none);
    }
  }
}

}  // namespace man
