// Data modules and files (see nc_datmod.h).
#include "nc_datmod.h"

#include <cstring>

#include "moviq/byte_access.h"
#include "nc_module.h"
#include "nc_parval.h"
#include "oz/fileio.h"
#include "oz/modstore.h"

namespace man {

namespace {

constexpr uint32_t kGroupWords = 127;  // words per checksum word
constexpr uint8_t kSections = 3;
constexpr uint8_t kInfoAttributeDefault = 0x80;
constexpr uint32_t kInfoVersion = 8;  // info bytes 8, 9: the manager version, big-endian
constexpr uint8_t kInfoByte5 = 2;
constexpr uint32_t kDataSectionDefault = 2;
constexpr uint32_t kStampText = 24;
constexpr uint64_t kMaxDataLength = 0x7FFFFFFF;  // "_YYYYMMDD_hhmmsscc" and its terminator

uint16_t fail(NcErrRecord* error, uint16_t number, uint32_t info) {
  if (error != nullptr) {
    error->error = number;
    error->info = info;
  }
  return 1;
}

// A file-library call repeated while it answers busy. The library finishes
// within the calling task, so the repetition ends.
template <class Call>
uint16_t file_call(Call call) {
  uint16_t status;
  do {
    status = call();
  } while (status == FILE_BUSY);
  return status;
}

uint32_t data_end(uint32_t data_length) { return (ncDATMOD_DATA + data_length + 3) & ~3u; }

// The file name: name, optional time stamp, suffix; false when it would be
// longer than a file name may be (refused, never cut).
bool file_name(const char* name, uint8_t time_stamp, const char* suffix,
               char (&out)[ncFILE_NAME_MAX + 1]) {
  char stamp[kStampText] = "";
  if (time_stamp != 0) {
    NcDateTime dt;
    nc_get_date_time(&dt);
    nc_file_date_time_string(stamp, sizeof stamp, &dt);
  }
  const size_t n = strnlen(name, ncFILE_NAME_MAX + 1);
  const size_t s = std::strlen(stamp);
  const size_t x = suffix != nullptr ? strnlen(suffix, ncFILE_NAME_MAX + 1) : 0;
  if (n + s + x > ncFILE_NAME_MAX) return false;
  std::memcpy(out, name, n);
  std::memcpy(out + n, stamp, s);
  if (x != 0) std::memcpy(out + n + s, suffix, x);
  out[n + s + x] = 0;
  return true;
}

bool empty(const char* text) { return text == nullptr || text[0] == 0; }

}  // namespace

void ncdatmod_manager_info(uint8_t (&info)[ncDATMOD_INFO_SIZE], uint8_t type, uint16_t man_version) {
  std::memset(info, 0, sizeof info);
  info[0] = type;
  info[1] = kInfoAttributeDefault;
  moviq::put_u16be(info + kInfoVersion, man_version);
}

uint32_t ncdatmod_length(uint32_t data_length) {
  const uint32_t end = data_end(data_length);
  const uint32_t groups = (end / 4 + kGroupWords - 1) / kGroupWords;
  return end + 4 * groups;
}

uint16_t zkmod_checksum_and_install(NcList* list, uint8_t* module, uint32_t* ident,
                                    NcErrRecord* error) {
  const uint32_t total = moviq::get_u32be(module + 14);
  MO_chk_checksum(module, 1);
  MO_chk_checksum(module, 1);
  const uint16_t flushed = ZkmFlushModuleMemory(module, total);
  if (flushed != 0) return fail(error, ncERR_DATMOD_FLUSH, flushed);
  const NcOzFunctTable& oz = list->oz;
  if (oz.older_mo_interface != 0) {
    if (oz.ZK_install == nullptr) return fail(error, ncERR_DATMOD_INSTALL, 0);
    uint32_t index = 0;
    const uint16_t status = oz.ZK_install(module, &index);
    if (status != 0) return fail(error, ncERR_DATMOD_INSTALL, status);
    if (ident != nullptr) *ident = index + 1;
    return 0;
  }
  if (oz.ZK_installEx == nullptr || oz.moHandleToDataObjId == nullptr) {
    return fail(error, ncERR_DATMOD_INSTALL, 0);
  }
  MO_HANDLE handle = 0;
  const uint16_t status = oz.ZK_installEx(module, 0, &handle);
  if (status != 0) return fail(error, ncERR_DATMOD_INSTALL, status);
  if (ident != nullptr) *ident = oz.moHandleToDataObjId(handle);
  return 0;
}

uint16_t ncdatmod_create(NcList* list, const uint8_t* info, const char* name, uint32_t length1,
                         const void* data1, uint32_t length2, const void* data2, uint8_t** data,
                         uint32_t* ident, NcErrRecord* error, uint16_t attribute,
                         uint32_t memory_type) {
  uint8_t zk[8] = {};
  const uint16_t converted = conv_asc2zkstr(name, zk);
  if (converted != 0) return fail(error, ncERR_DATMOD_NAME, converted);
  if (data1 == nullptr) length1 = 0;
  // Lengths that no module memory could hold are refused before they wrap.
  if (uint64_t{length1} + length2 > kMaxDataLength) return fail(error, ncERR_DATMOD_MEMORY, 0);
  const uint32_t data_length = length1 + length2;
  const uint32_t total = ncdatmod_length(data_length);
  auto* module = static_cast<uint8_t*>(ZkmAllocModuleMemory(total, memory_type));
  if (module == nullptr) return fail(error, ncERR_DATMOD_MEMORY, total);
  std::memset(module, 0, total);

  NcDateTime now;
  nc_get_date_time(&now);
  uint8_t date[ncDATE_T5_BYTES];
  nc_pack_date_time_t5(&now, date);
  const uint32_t end = data_end(data_length);
  module[0] = 0x2B;
  module[1] = 0x97;
  module[2] = MO_TYPE_NC_DATA;
  module[3] = 2;
  std::memcpy(module + 4, zk, sizeof zk);
  module[13] = kSections;
  moviq::put_u32be(module + 14, total);
  module[26] = 0x40;
  const uint8_t type = info != nullptr ? info[0] : 0;
  moviq::put_u32be(module + 32, ncDATMOD_SECTION0);
  moviq::put_u32be(module + 36, ncDATMOD_DATA);
  moviq::put_u32be(module + 40, type == ncDATMOD_TYPE_SECTION1 ? end : ncDATMOD_DATA);
  moviq::put_u32be(module + 44, end);
  module[48] = static_cast<uint8_t>(attribute >> 8);
  std::memcpy(module + 49, date, sizeof date);
  module[54] = static_cast<uint8_t>(attribute);
  std::memcpy(module + 55, date, sizeof date);
  if (info != nullptr) std::memcpy(module + ncDATMOD_INFO, info, ncDATMOD_INFO_SIZE);
  if (module[ncDATMOD_INFO + 1] == 0) module[ncDATMOD_INFO + 1] = kInfoAttributeDefault;
  module[ncDATMOD_INFO + 5] = kInfoByte5;
  if (length1 != 0) std::memcpy(module + ncDATMOD_DATA, data1, length1);
  if (length2 != 0 && data2 != nullptr) {
    std::memcpy(module + ncDATMOD_DATA + length1, data2, length2);
  }

  if (zkmod_checksum_and_install(list, module, ident, error) != 0) {
    ZkmFreeModuleMemory(module);
    return 1;
  }
  if (data != nullptr) *data = module + ncDATMOD_DATA;
  return 0;
}

uint16_t nc_get_datobj_data(NcList* list, NcErrRecord* error, const char* name, uint8_t kind,
                            const char* device, const char* suffix, uint8_t type,
                            const uint8_t** module, uint32_t* memory_type, uint8_t** data,
                            uint32_t* length) {
  if (kind == ncDATOBJ_MODULE) {
    NcErrRecord found{};
    const uint8_t* section = nullptr;
    uint32_t section_length = 0;
    NcModProperties properties{};
    const uint32_t number = type == ncDATMOD_TYPE_SECTION1 ? 1 : kDataSectionDefault;
    if (search_nc_mod(&list->oz, name, type, &found, number, &section, &section_length,
                      &properties) != 0) {
      return fail(error, static_cast<uint16_t>(ncERR_DATMOD_NOT_FOUND + found.error), found.info);
    }
    if (module != nullptr) *module = properties.address;
    if (memory_type != nullptr) *memory_type = properties.mem_type;
    *data = const_cast<uint8_t*>(section);
    *length = section_length;
    return 0;
  }
  if (kind != ncDATOBJ_FILE) return fail(error, ncERR_DATOBJ_KIND, kind);
  const NcFileIoFunct& f = list->file_functions;
  if (f.available == 0 || f.FileOpen == nullptr || f.FileRead == nullptr ||
      f.FileClose == nullptr) {
    return fail(error, ncERR_FILE_NO_LIBRARY, 0);
  }
  if (empty(device)) return fail(error, ncERR_FILE_NO_DEVICE, 0);
  if (empty(name)) return fail(error, ncERR_FILE_NO_NAME, 0);
  char file[ncFILE_NAME_MAX + 1];
  if (!file_name(name, 0, suffix, file)) return fail(error, ncERR_FILE_OPEN, FILE_ERR_BAD_NAME);
  uint32_t id = 0;
  uint32_t size = 0;
  uint16_t status =
      file_call([&] { return f.FileOpen(device, file, FILE_MODE_READ, &id, &size); });
  if (status != 0) return fail(error, ncERR_FILE_OPEN, status);
  auto* memory = static_cast<uint8_t*>(ZkmAllocModuleMemory(size != 0 ? size : 1,
                                                            MO_MEMTYPE_MODULE));
  if (memory == nullptr) {
    file_call([&] { return f.FileClose(id); });
    return fail(error, ncERR_DATMOD_MEMORY, size);
  }
  if (size != 0) {
    status = file_call([&] { return f.FileRead(id, 0, memory, size); });
    if (status != 0) {
      ZkmFreeModuleMemory(memory);
      file_call([&] { return f.FileClose(id); });
      return fail(error, ncERR_FILE_READ, status);
    }
  }
  status = file_call([&] { return f.FileClose(id); });
  if (status != 0) {
    ZkmFreeModuleMemory(memory);
    return fail(error, ncERR_FILE_CLOSE, status);
  }
  if (module != nullptr) *module = nullptr;
  if (memory_type != nullptr) *memory_type = MO_MEMTYPE_MODULE;
  *data = memory;
  *length = size;
  return 0;
}

uint16_t nc_file_create_new_file(NcList* list, const char* name, const char* device,
                                 const char* suffix, uint8_t time_stamp, uint32_t* file,
                                 NcErrRecord* error) {
  const NcFileIoFunct& f = list->file_functions;
  if (f.available == 0 || f.FileCreate == nullptr || f.FileOpen == nullptr ||
      f.FileClose == nullptr || f.FileDelete == nullptr) {
    return fail(error, ncERR_FILE_NO_LIBRARY, 0);
  }
  if (empty(device)) return fail(error, ncERR_FILE_NO_DEVICE, 0);
  if (empty(name)) return fail(error, ncERR_FILE_NO_NAME, 0);
  char path[ncFILE_NAME_MAX + 1];
  if (!file_name(name, time_stamp, suffix, path)) {
    return fail(error, ncERR_FILE_CREATE, FILE_ERR_BAD_NAME);
  }
  uint32_t id = 0;
  if (file_call([&] { return f.FileOpen(device, path, FILE_MODE_READ, &id, nullptr); }) == 0) {
    const uint16_t closed = file_call([&] { return f.FileClose(id); });
    if (closed != 0) return fail(error, ncERR_FILE_CLOSE, closed);
    const uint16_t deleted = file_call([&] { return f.FileDelete(device, path); });
    if (deleted != 0) return fail(error, ncERR_FILE_DELETE, deleted);
  }
  const uint16_t created = file_call([&] { return f.FileCreate(device, path, &id); });
  if (created != 0) return fail(error, ncERR_FILE_CREATE, created);
  *file = id;
  return 0;
}

uint16_t nc_file_write(NcList* list, uint32_t file, uint32_t length1, const void* data1,
                       uint32_t length2, const void* data2, uint32_t offset, NcErrRecord* error) {
  const NcFileIoFunct& f = list->file_functions;
  if (f.available == 0 || f.FileWrite == nullptr) return fail(error, ncERR_FILE_NO_LIBRARY, 0);
  if (data1 != nullptr && length1 != 0) {
    const uint16_t s = file_call([&] { return f.FileWrite(file, offset, data1, length1); });
    if (s != 0) return fail(error, ncERR_FILE_WRITE, s);
    offset += length1;
  }
  if (data2 != nullptr && length2 != 0) {
    const uint16_t s = file_call([&] { return f.FileWrite(file, offset, data2, length2); });
    if (s != 0) return fail(error, ncERR_FILE_WRITE, s);
  }
  return 0;
}

uint16_t nc_file_close(NcList* list, uint32_t file, NcErrRecord* error) {
  const NcFileIoFunct& f = list->file_functions;
  if (f.available == 0 || f.FileClose == nullptr) return fail(error, ncERR_FILE_NO_LIBRARY, 0);
  const uint16_t s = file_call([&] { return f.FileClose(file); });
  return s != 0 ? fail(error, ncERR_FILE_CLOSE, s) : 0;
}

uint16_t nc_file_create(NcList* list, const char* name, const char* device, const char* suffix,
                        uint8_t time_stamp, uint32_t length1, const void* data1, uint32_t length2,
                        const void* data2, NcErrRecord* error) {
  uint32_t file = 0;
  if (nc_file_create_new_file(list, name, device, suffix, time_stamp, &file, error) != 0) {
    return 1;
  }
  NcErrRecord write_error{};
  const uint16_t written =
      nc_file_write(list, file, length1, data1, length2, data2, 0, &write_error);
  const uint16_t closed = nc_file_close(list, file, error);
  if (written != 0) {
    // The write error is the one reported.
    if (error != nullptr) {
      error->error = write_error.error;
      error->info = write_error.info;
    }
    return 1;
  }
  return closed;
}

uint16_t nc_file_write_buffered(NcList* list, NcErrRecord* error, uint32_t file, uint32_t length,
                                const void* data, uint32_t* file_offset, uint32_t* buffer_fill,
                                uint32_t buffer_size, uint8_t* buffer) {
  if (buffer == nullptr || buffer_size == 0) {
    if (nc_file_write(list, file, length, data, 0, nullptr, *file_offset, error) != 0) return 1;
    *file_offset += length;
    return 0;
  }
  if (length > buffer_size) return fail(error, ncERR_FILE_WRITE, length);
  if (*buffer_fill + length > buffer_size) {
    if (nc_file_write(list, file, *buffer_fill, buffer, 0, nullptr, *file_offset, error) != 0) {
      return 1;
    }
    *file_offset += *buffer_fill;
    *buffer_fill = 0;
  }
  if (length != 0) std::memcpy(buffer + *buffer_fill, data, length);
  *buffer_fill += length;
  return 0;
}

uint16_t ncdatmod_replace_ok(NcList* list, const char* name, uint8_t type, NcErrRecord* error) {
  NcModProperties existing{};
  if (get_ncmod_properties_by_name(&list->oz, name, &existing) != 0 || existing.address == 0) {
    return 0;
  }
  if (existing.type != MO_TYPE_NC_DATA) return fail(error, ncERR_DATMOD_NOT_NC, 0);
  NcErrRecord found{};
  const uint8_t* section = nullptr;
  uint32_t section_length = 0;
  NcModProperties p{};
  if (search_nc_mod(&list->oz, name, type, &found, 0, &section, &section_length, &p) != 0) {
    if (found.error == ncSEARCH_KIND) return fail(error, ncERR_DATMOD_TYPE, found.info);
    if (found.error == ncSEARCH_HEADER) return fail(error, ncERR_DATMOD_TYPE_UNREADABLE, found.info);
  }
  return 0;
}

uint16_t rzt_cmd_create_datmo(NcList* list, uint32_t request_word, NcObjRecord* /*object*/,
                              NcErrRecord* error) {
  auto* request = moviq::address_from_word<NcDatObjRequest>(request_word);
  if (request == nullptr) return fail(error, ncERR_DATOBJ_REQUEST, 0);
  char name[sizeof request->name + 1];
  std::memcpy(name, request->name, sizeof request->name);
  name[sizeof request->name] = 0;
  if (name[0] == 0) return fail(error, ncERR_DATOBJ_NAME, 0);
  if (request->data == nullptr) return fail(error, ncERR_DATOBJ_DATA, 0);
  if (request->length == 0) return fail(error, ncERR_DATOBJ_LENGTH, 0);

  if (ncdatmod_replace_ok(list, name, request->type, error) != 0) return 1;
  uint8_t info[ncDATMOD_INFO_SIZE] = {};
  info[0] = request->type;
  info[1] = static_cast<uint8_t>(request->attribute >> 8);
  info[8] = 16;
  uint8_t* data = nullptr;
  uint32_t ident = 0;
  if (ncdatmod_create(list, info, name, request->length, request->data, 0, nullptr, &data, &ident,
                      error, request->header_attribute, MO_MEMTYPE_MODULE) != 0) {
    return 1;
  }
  request->ident = ident;
  request->done = 1;
  return 0;
}

}  // namespace man
