// Drive parameters of the configuration and drive-parameter tables in XML.
#include "nc_vtr_par.h"

#include <cstdlib>
#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_cfg.h"
#include "nc_config.h"
#include "nc_errors.h"
#include "text_utils.h"

namespace man {

namespace {

constexpr uint32_t kAttrNameSize = 50;   // names up to 49 characters
constexpr uint32_t kAttrValueSize = 80;  // values up to 79 characters

void set_manager_error(NcList* list, uint16_t error, uint32_t info) {
  list->man_error = error;
  list->man_error_info = static_cast<uint16_t>(info);
  list->man_error_par_id = 0;
}

NcModRecord* module_at(NcList* list, uint8_t if_index, uint8_t node) {
  NcModRecord* m = list->first_module;
  for (uint32_t i = 0; m != nullptr && i < list->module_count; ++i, m = m->next) {
    if (m->if_index == if_index && m->node == node) return m;
  }
  return nullptr;
}

bool is_name(const char* name, int32_t length, const char* wanted) {
  return length > 0 && text_string_compare(name, wanted, static_cast<uint32_t>(length)) == 0;
}

// One channel entry whose list has parameters: its module and channel.
struct ChannelList {
  NcModRecord* module;
  uint8_t channel;
  const uint8_t* list;
};

// Checks one entry at `at`: 0 (sound; *out set when the list is not empty)
// or the manager error with its information.
NcErrRecord check_entry(NcList* list, const uint8_t* data, uint32_t length, uint32_t at,
                        ChannelList* out) {
  *out = ChannelList{};
  const uint32_t offset = moviq::get_u32le(data + at + ncVTR_CFG_OFFSET);
  if (offset >= length || length - offset < 2) return {0, ncERR_VTR_CFG_OFFSET, offset};
  if (moviq::get_u16le(data + offset) == 0) return {0, 0, 0};
  const uint8_t if_index = data[at + ncVTR_CFG_IF_INDEX];
  const uint8_t node = data[at + ncVTR_CFG_NODE];
  NcModRecord* module = module_at(list, if_index, node);
  if (module == nullptr) return {0, ncERR_VTR_CFG_MODULE, uint32_t{if_index} * 256 + node};
  const uint8_t channel = data[at + ncVTR_CFG_CHANNEL];
  if (channel >= ncMOD_CHANNELS) return {0, ncERR_VTR_CFG_CHANNEL, channel};
  *out = ChannelList{module, channel, data + offset};
  return {0, 0, 0};
}

}  // namespace

uint16_t read_p_cfg_vtr_par(NcList* list) {
  if (list == nullptr) return 1;
  void* section = nullptr;
  uint32_t length = 0;
  const uint16_t status = MO_read(ncCFG_MODULE_NAME, ncVTR_CFG_SECTION, &section, &length);
  if (status != 0) {
    set_manager_error(list, ncERR_VTR_CFG_READ, status);
    return 1;
  }
  const auto* data = static_cast<const uint8_t*>(section);
  if (data == nullptr || length < ncVTR_CFG_ENTRY_SIZE || data[ncVTR_CFG_NODE] == 0) return 0;

  // Every entry is checked before any channel is pointed to its list.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t at = 0;; at += ncVTR_CFG_ENTRY_SIZE) {
      if (length - at < ncVTR_CFG_ENTRY_SIZE) {  // the table runs off the section
        set_manager_error(list, ncERR_VTR_CFG_END, 0);
        return 1;
      }
      if (data[at + ncVTR_CFG_NODE] == 0) {
        if (moviq::get_u32le(data + at + ncVTR_CFG_OFFSET) == 0) {
          set_manager_error(list, ncERR_VTR_CFG_END, 0);
          return 1;
        }
        break;
      }
      ChannelList entry;
      const NcErrRecord e = check_entry(list, data, length, at, &entry);
      if (e.error != 0) {
        set_manager_error(list, e.error, e.info);
        return 1;
      }
      if (pass == 1 && entry.module != nullptr) {
        entry.module->channels[entry.channel].vtr_par_list = entry.list;
      }
    }
  }
  list->vtr_par_cfg = data;
  list->vtr_par_cfg_length = length;
  return 0;
}

uint16_t vtr_par_desc_valid(const uint8_t* record, const uint8_t* section_end, uint16_t data_length,
                            uint16_t limit, NcErrRecord* error) {
  NcErrRecord local{};
  NcErrRecord& e = error != nullptr ? *error : local;
  if (record == nullptr || section_end == nullptr || record > section_end ||
      static_cast<uint32_t>(section_end - record) < ncVTR_PAR_HEADER_SIZE + data_length + 2u) {
    e = NcErrRecord{0, ncERR_VTR_PAR_RECORD, 0};
    return 0;
  }
  if (data_length > limit) {
    e = NcErrRecord{0, ncERR_VTR_PAR_LENGTH, limit};
    return 0;
  }
  return 1;
}

uint16_t init_xml_vtr_par(const char* text, uint32_t length, NcErrRecord* error, NcXmlState* reader,
                          NcXmlState** state) {
  NcErrRecord local{};
  NcErrRecord& e = error != nullptr ? *error : local;
  e = NcErrRecord{};
  if (state != nullptr) *state = nullptr;
  NcXmlState* s = nc_xmlMemOpen(text, length, reader, sizeof(NcXmlState));
  if (s == nullptr) {
    e.error = ncERR_XML_OPEN;
    return 1;
  }
  const char* name = nullptr;
  const int32_t n = nc_xmlElOpenNext(s, &name);
  if (n <= 0) {
    e.error = ncERR_XML_NO_ELEMENT;
    return 1;
  }
  if (!is_name(name, n, "VantorParameters") && !is_name(name, n, "VantorParameterTable")) {
    e.error = ncERR_XML_ROOT;
    return 1;
  }
  if (state != nullptr) *state = s;
  return 0;
}

uint16_t init_xml_vtr_par(NcVtrParTable* table, const char* text, uint32_t length,
                          NcErrRecord* error) {
  if (table == nullptr) return 1;
  *table = NcVtrParTable{};
  table->text = text;
  table->length = length;
  return init_xml_vtr_par(text, length, error, &table->reader, nullptr);
}

int32_t rd_next_xml_vtr_par(NcVtrParTable* t, NcErrRecord* error) {
  NcErrRecord local{};
  NcErrRecord& e = error != nullptr ? *error : local;
  e = NcErrRecord{};
  if (t == nullptr) return -1;
  auto fail = [&e](uint16_t number, uint32_t info) {
    e = NcErrRecord{0, number, info};
    return int32_t{-1};
  };
  for (;;) {
    const char* name = nullptr;
    const int32_t n = nc_xmlElOpenNext(&t->reader, &name);
    if (n < 0) return fail(ncERR_XML_OPEN, t->count + 1);
    if (n == 0) {  // the enclosing element ends
      if (t->group_depth == 0) return 0;
      if (nc_xmlElClose(&t->reader) != 0) return fail(ncERR_XML_OPEN, t->count + 1);
      --t->group_depth;
      continue;
    }
    if (!is_name(name, n, "Parameter")) {  // a group: read what it holds
      if (t->group_depth >= ncVTR_PAR_GROUP_DEPTH_MAX) {
        return fail(ncERR_XML_NESTING, ncVTR_PAR_GROUP_DEPTH_MAX);
      }
      ++t->group_depth;
      continue;
    }

    bool has_id = false;
    bool has_value = false;
    bool disabled = false;
    t->par_id = 0;
    t->value[0] = '\0';
    t->version_from = 0;
    t->value_position = 0;
    t->value_length = 0;
    char attr[kAttrNameSize];
    char value[kAttrValueSize];
    int32_t value_length = 0;
    const char* value_text = nullptr;
    while (nc_xmlAttrNext_GetData(&t->reader, attr, sizeof attr, value, sizeof value, &value_length,
                                  &value_text) == 0) {
      if (std::strcmp(attr, "ID") == 0) {
        has_id = value_text != nullptr;
        t->par_id = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
      } else if (std::strcmp(attr, "Value") == 0) {
        has_value = value_text != nullptr;
        text_string_copy(value, t->value, static_cast<uint32_t>(std::strlen(value)),
                         sizeof t->value);
        t->value_length = static_cast<uint32_t>(value_length);
        t->value_position = value_text != nullptr
                                ? static_cast<uint32_t>(value_text - t->text) + t->value_length
                                : 0;
      } else if (std::strcmp(attr, "VersionFrom") == 0) {
        t->version_from = nc_text_to_ulong(value);
      } else if (std::strcmp(attr, "Disabled") == 0) {
        nc_strupr(value);
        disabled = std::strcmp(value, "TRUE") == 0;
      }
    }
    if (nc_xmlElClose(&t->reader) != 0) return fail(ncERR_XML_OPEN, t->count + 1);
    if (disabled) continue;
    if (!has_id) return fail(ncERR_XML_NO_ID, t->count + 1);
    if (!has_value) return fail(ncERR_XML_NO_VALUE, t->count + 1);
    ++t->count;
    return 1;
  }
}

}  // namespace man
