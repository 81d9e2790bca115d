// Data modules and files: NC data modules built in module memory, checksummed
// and installed into the OS module store; data objects read back from a
// module or a file; and the file operations of the OS file library, each
// repeated while the library answers busy. Every operation reports through
// the caller's error record and returns 1 on failure, 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moviq/nc_list.h"

namespace man {

inline constexpr uint16_t ncERR_DATMOD_NOT_FOUND = 32131;  // + search_nc_mod's reason 0..5
inline constexpr uint16_t ncERR_DATMOD_NOT_NC = 32132;
inline constexpr uint16_t ncERR_DATMOD_TYPE = 32133;
inline constexpr uint16_t ncERR_DATMOD_TYPE_UNREADABLE = 32134;
inline constexpr uint16_t ncERR_DATMOD_NAME = 32172;
inline constexpr uint16_t ncERR_DATMOD_MEMORY = 32173;
inline constexpr uint16_t ncERR_DATMOD_FLUSH = 32174;
inline constexpr uint16_t ncERR_DATMOD_INSTALL = 32175;
inline constexpr uint16_t ncERR_FILE_NO_NAME = 32401;
inline constexpr uint16_t ncERR_FILE_OPEN = 32402;
inline constexpr uint16_t ncERR_FILE_READ = 32405;
inline constexpr uint16_t ncERR_FILE_CREATE = 32406;
inline constexpr uint16_t ncERR_FILE_WRITE = 32407;
inline constexpr uint16_t ncERR_FILE_CLOSE = 32408;
inline constexpr uint16_t ncERR_FILE_DELETE = 32409;
inline constexpr uint16_t ncERR_DATOBJ_KIND = 32410;
inline constexpr uint16_t ncERR_DATOBJ_REQUEST = 32411;
inline constexpr uint16_t ncERR_DATOBJ_NAME = 32412;
inline constexpr uint16_t ncERR_DATOBJ_DATA = 32413;
inline constexpr uint16_t ncERR_DATOBJ_LENGTH = 32414;
inline constexpr uint16_t ncERR_FILE_NO_DEVICE = 32415;
inline constexpr uint16_t ncERR_FILE_NO_LIBRARY = 32416;
inline constexpr uint16_t ncERR_DATMOD_WRITE = 32417;  // ncda_wr failed (information: its status)

// Layout of a data module as the manager builds it (offsets in the image).
inline constexpr uint32_t ncDATMOD_SECTION0 = 48;
inline constexpr uint32_t ncDATMOD_DATA = 88;  // section 1 (and 2): the data
inline constexpr uint32_t ncDATMOD_INFO = 76;  // the NC module information (12 bytes)
inline constexpr uint32_t ncDATMOD_INFO_SIZE = 12;
inline constexpr uint16_t ncDATMOD_ATTRIBUTE = 4096;  // the attribute word of manager modules
inline constexpr uint8_t ncDATMOD_TYPE_SECTION1 = 20;  // data in section 1 instead of 2
// The data objects of nc_get_datobj_data.
enum NcDatObjKind : uint8_t { ncDATOBJ_MODULE = 0, ncDATOBJ_FILE = 1 };
inline constexpr uint32_t ncFILE_NAME_MAX = 127;  // name, time stamp and suffix together

// The NC module information of a data module the manager writes: `type`,
// the attribute byte 0x80 and the manager version (bytes 8, 9, big-endian).
void ncdatmod_manager_info(uint8_t (&info)[ncDATMOD_INFO_SIZE], uint8_t type, uint16_t man_version);

// The total length of a module with `data_length` bytes behind the header:
// the data end plus 4 checksum bytes per started group of 127 words.
uint32_t ncdatmod_length(uint32_t data_length);

// A data module `name` whose data are data1 followed by data2, installed;
// without data2 its length2 bytes are reserved (zero) for later writes
// (ncda_wr). The data and the identifier go to *data and *ident.
uint16_t ncdatmod_create(NcList* list, const uint8_t* info, const char* name, uint32_t length1,
                         const void* data1, uint32_t length2, const void* data2, uint8_t** data,
                         uint32_t* ident, NcErrRecord* error, uint16_t attribute,
                         uint32_t memory_type);
// A module that already bears `name` would be replaced by a new data module
// of `type`: it must be an NC data module (32132) whose header is readable
// (32134) and of that type (32133, information: wanted type x 256 + found
// type). 0 when there is none or it may be replaced, else 1.
uint16_t ncdatmod_replace_ok(NcList* list, const char* name, uint8_t type, NcErrRecord* error);
uint16_t zkmod_checksum_and_install(NcList* list, uint8_t* module, uint32_t* ident,
                                    NcErrRecord* error);
// kind 0: the data section of the NC data module `name` of `type` (module
// memory type in `memory_type`); kind 1: the file name + suffix of `device`
// read into fresh module memory, which the caller frees after use.
uint16_t nc_get_datobj_data(NcList* list, NcErrRecord* error, const char* name, uint8_t kind,
                            const char* device, const char* suffix, uint8_t type,
                            const uint8_t** module, uint32_t* memory_type, uint8_t** data,
                            uint32_t* length);

uint16_t nc_file_create_new_file(NcList* list, const char* name, const char* device,
                                 const char* suffix, uint8_t time_stamp, uint32_t* file,
                                 NcErrRecord* error);
uint16_t nc_file_write(NcList* list, uint32_t file, uint32_t length1, const void* data1,
                       uint32_t length2, const void* data2, uint32_t offset, NcErrRecord* error);
uint16_t nc_file_close(NcList* list, uint32_t file, NcErrRecord* error);
uint16_t nc_file_create(NcList* list, const char* name, const char* device, const char* suffix,
                        uint8_t time_stamp, uint32_t length1, const void* data1, uint32_t length2,
                        const void* data2, NcErrRecord* error);
// Without a buffer the piece is written at once; else it is gathered in the
// buffer, which is written first when the piece does not fit. A piece is at
// most the buffer's size.
uint16_t nc_file_write_buffered(NcList* list, NcErrRecord* error, uint32_t file, uint32_t length,
                                const void* data, uint32_t* file_offset, uint32_t* buffer_fill,
                                uint32_t buffer_size, uint8_t* buffer);

// The data-object request of idle message 13 (filled by the library).
struct NcDatObjRequest {
  uint32_t ident;         // 0: data object identifier (result)
  uint8_t done;           // 4 (result)
  uint8_t reserved5[11];  // 5..15: the idle task's error bytes
  char name[32];          // 16
  uint8_t type;           // 48: NC module type
  uint8_t reserved49[3];
  uint16_t attribute;     // 52: high byte = info byte 1 (0 gives 0x80)
  uint16_t header_attribute;  // 54: attribute word of the module header
  uint32_t length;        // 56
  const void* data;       // 60
};
static_assert(sizeof(NcDatObjRequest) == 64);
static_assert(offsetof(NcDatObjRequest, done) == 4);
static_assert(offsetof(NcDatObjRequest, name) == 16);
static_assert(offsetof(NcDatObjRequest, type) == 48);
static_assert(offsetof(NcDatObjRequest, attribute) == 52);
static_assert(offsetof(NcDatObjRequest, header_attribute) == 54);
static_assert(offsetof(NcDatObjRequest, length) == 56);
static_assert(offsetof(NcDatObjRequest, data) == 60);

// Idle message 13: a data module from the request's data.
uint16_t rzt_cmd_create_datmo(NcList* list, uint32_t request, NcObjRecord* object,
                              NcErrRecord* error);

}  // namespace man
