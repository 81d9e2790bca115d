// Finding OS modules through either module-store interface.
#include "nc_module.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "moviq/nc_data_module.h"
#include "oz_binding.h"

namespace man {

namespace {

// Entry fields of the OS module table (older interface).
constexpr uint32_t kEntryName = 4;      // ZK form
constexpr uint32_t kEntryType = 13;     // 0: free slot
constexpr uint32_t kEntryAddress = 16;  // u32
constexpr uint32_t kEntryVersion = 30;
constexpr uint32_t kEntryRevision = 31;
constexpr uint32_t kEntryMinSize = 32;

void copy_name(char (&destination)[12], const char* source) {
  std::memset(destination, 0, sizeof destination);
  if (source == nullptr) return;
  for (uint32_t i = 0; i + 1 < sizeof destination && source[i] != '\0'; ++i) {
    destination[i] = source[i];
  }
}

// The module table of the older interface; false when the OS gives none
// that the manager can read.
struct ModuleTable {
  const uint8_t* start = nullptr;
  uint32_t count = 0;
  uint32_t entry_size = 0;
};
bool module_table(const NcOzFunctTable* t, ModuleTable* table) {
  if (t->SS_get_tab == nullptr) return false;
  void* start = nullptr;
  if (t->SS_get_tab(SS_MODULE_TABLE, &start, &table->count, &table->entry_size) != 0 ||
      start == nullptr || table->entry_size < kEntryMinSize) {
    return false;
  }
  table->start = static_cast<const uint8_t*>(start);
  return true;
}

uint16_t properties_from_entry(const uint8_t* entry, uint32_t index, NcModProperties* p) {
  if (entry[kEntryType] == 0) return MO_ERR_NOT_FOUND;
  p->address = moviq::get_ptr_le<const uint8_t>(entry + kEntryAddress);
  p->handle = 0;
  p->data_obj_id = index + 1;
  char name[MO_NAME_MAX + 1] = {};
  conv_zkstr2asc(entry + kEntryName, name);
  copy_name(p->name, name);
  p->version = static_cast<uint16_t>((entry[kEntryVersion] << 8) | entry[kEntryRevision]);
  p->type = entry[kEntryType];
  p->mem_type = static_cast<uint8_t>(MEM_gettyp(p->address));
  return 0;
}

// Kind and sub-kind of a module, read through the newer interface.
bool read_kind_newer(const NcOzFunctTable* t, MO_HANDLE handle, uint8_t info[2]) {
  const NcMoHandle module{t, handle, nullptr};
  if (t->moOffset == nullptr || ncMoAttach(&module, 0) != 0) return false;
  const int32_t section0 = t->moOffset(handle, 0);
  const bool read = section0 >= 0 &&
                    ncMoRead(&module, info, static_cast<uint32_t>(section0) + ncMOD_INFO, 2) == 2;
  ncMoDetach(&module);
  return read;
}

bool kind_matches(const uint8_t info[2], uint8_t kind, uint8_t sub_kind) {
  return info[0] == kind && (sub_kind == 0 || info[1] == sub_kind);
}

}  // namespace

uint16_t get_ncmod_properties_by_handle(const NcOzFunctTable* t, uint32_t handle,
                                        NcModProperties* p) {
  if (p == nullptr) return RTK_ERR_PARAM;
  *p = NcModProperties{};
  if (t == nullptr) return MO_ERR_NOT_FOUND;
  if (t->older_mo_interface != 0) {
    ModuleTable table;
    if (!module_table(t, &table)) return MO_ERR_NOT_FOUND;
    const uint32_t start = moviq::address_word(table.start);
    if (handle < start) return MO_ERR_NOT_FOUND;
    const uint32_t offset = handle - start;
    if (offset % table.entry_size != 0 || offset / table.entry_size >= table.count) {
      return MO_ERR_NOT_FOUND;
    }
    const uint32_t index = offset / table.entry_size;
    const uint16_t status = properties_from_entry(table.start + offset, index, p);
    if (status != 0) *p = NcModProperties{};
    return status;
  }
  if (t->moGetModulePtr == nullptr || t->moGetType == nullptr || t->moGetMemType == nullptr ||
      t->moHandleToDataObjId == nullptr || t->moGetVersion == nullptr ||
      t->moGetRevision == nullptr || t->moGetNameRef == nullptr) {
    return MO_ERR_NOT_FOUND;
  }
  const void* address = t->moGetModulePtr(handle, 0, 28);
  if (address == nullptr) return MO_ERR_NOT_FOUND;
  p->address = static_cast<const uint8_t*>(address);
  p->handle = handle;
  p->mem_type = static_cast<uint8_t>(t->moGetMemType(handle));
  p->data_obj_id = t->moHandleToDataObjId(handle);
  p->type = static_cast<uint8_t>(t->moGetType(handle));
  p->version = static_cast<uint16_t>(((t->moGetVersion(handle) & 0xFF) << 8) |
                                     (t->moGetRevision(handle) & 0xFF));
  copy_name(p->name, t->moGetNameRef(handle));
  return 0;
}

uint16_t get_ncmod_properties_by_name(const NcOzFunctTable* t, const char* name,
                                      NcModProperties* p) {
  if (p == nullptr) return RTK_ERR_PARAM;
  *p = NcModProperties{};
  if (t == nullptr || name == nullptr) return MO_ERR_NOT_FOUND;
  uint32_t handle = 0;
  uint16_t status = MO_ERR_NOT_FOUND;
  if (t->older_mo_interface != 0) {
    if (t->MO_modul_search != nullptr) status = t->MO_modul_search(name, &handle);
  } else if (t->moFindByName != nullptr) {
    MO_HANDLE h = 0;
    status = t->moFindByName(name, &h);
    handle = h;
  }
  if (status != 0) return status;
  return get_ncmod_properties_by_handle(t, handle, p);
}

uint16_t search_nc_mod(const NcOzFunctTable* t, const char* name, uint8_t kind, NcErrRecord* error,
                       uint32_t section, const uint8_t** data, uint32_t* length,
                       NcModProperties* properties) {
  NcErrRecord local{};
  NcErrRecord& e = error != nullptr ? *error : local;
  e = NcErrRecord{};
  if (data != nullptr) *data = nullptr;
  if (length != nullptr) *length = 0;
  NcModProperties local_properties;
  NcModProperties& p = properties != nullptr ? *properties : local_properties;
  auto refuse = [&e](uint16_t reason, uint32_t detail) {
    e.error = reason;
    e.info = detail;
    return uint16_t{1};
  };

  if (get_ncmod_properties_by_name(t, name, &p) != 0) return refuse(ncSEARCH_NOT_FOUND, 0);
  if (p.type != ncMOD_TYPE_NC_DATA) return refuse(ncSEARCH_NOT_NC_DATA, 0);
  void* header = nullptr;
  uint32_t header_length = 0;
  uint16_t status = MO_read(name, 0, &header, &header_length);
  if (status != 0) return refuse(ncSEARCH_HEADER, status);
  if (header == nullptr || header_length < ncMOD_INFO + 2)
    return refuse(ncSEARCH_HEADER, MO_ERR_RANGE);
  const uint8_t found = static_cast<const uint8_t*>(header)[ncMOD_INFO];
  if (found != kind) return refuse(ncSEARCH_KIND, uint32_t{kind} * 256 + found);
  void* section_data = nullptr;
  uint32_t section_length = 0;
  status = MO_read(name, section, &section_data, &section_length);
  if (status != 0) return refuse(ncSEARCH_SECTION, status);
  if (section_length == 0 || section_data == nullptr)
    return refuse(ncSEARCH_SECTION_EMPTY, section);
  if (data != nullptr) *data = static_cast<const uint8_t*>(section_data);
  if (length != nullptr) *length = section_length;
  return 0;
}

uint16_t search_next_nc_mod(const NcOzFunctTable* t, uint8_t kind, uint8_t sub_kind,
                            uint32_t* cursor, MO_HANDLE* handle_cursor, NcModProperties* p) {
  if (t == nullptr || cursor == nullptr || handle_cursor == nullptr || p == nullptr) return 1;
  if (t->older_mo_interface != 0) {
    ModuleTable table;
    if (!module_table(t, &table)) return 1;
    for (uint32_t index = *cursor; index < table.count; ++index) {
      const uint8_t* entry = table.start + index * table.entry_size;
      *cursor = index + 1;
      if (entry[kEntryType] != ncMOD_TYPE_NC_DATA) continue;
      const uint8_t* module = moviq::get_ptr_le<const uint8_t>(entry + kEntryAddress);
      if (module == nullptr) continue;
      const uint8_t* info = ptrMoSectionData(module, 0, ncMOD_INFO);
      const uint8_t kinds[2] = {info[0], info[1]};
      if (!kind_matches(kinds, kind, sub_kind)) continue;
      if (get_ncmod_properties_by_handle(t, moviq::address_word(entry), p) == 0) return 0;
    }
    return 1;
  }
  if (t->moGetFirst == nullptr || t->moGetNext == nullptr || t->moGetType == nullptr) return 1;
  for (;;) {
    MO_HANDLE next = 0;
    const uint16_t status =
        *handle_cursor == 0 ? t->moGetFirst(&next) : t->moGetNext(*handle_cursor, &next);
    if (status != 0 || next == 0) return 1;
    *handle_cursor = next;
    if (t->moGetType(next) != ncMOD_TYPE_NC_DATA) continue;
    uint8_t info[2] = {};
    if (!read_kind_newer(t, next, info) || !kind_matches(info, kind, sub_kind)) continue;
    if (get_ncmod_properties_by_handle(t, next, p) == 0) return 0;
  }
}

}  // namespace man
